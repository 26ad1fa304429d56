// What the generation-4 handler sources share: the context view and the
// handler routines by name.
#pragma once
#include "layer/hw3d/g4_state.h"

namespace g4h {

// The generation-4 block and register image of a context; false when the
// context has none (a handler then does nothing).
struct Ctx {
    // Both pointers are borrowed: the view frees nothing and can be built anew in each handler.
    G4State* s;
    ULONG* img;
    // Handlers build the view before any test of hw and read hw only after the view tests true, so
    // that one check must come first.
    explicit Ctx(Hw3DContext* hw) : s(G4Of(hw)), img(G4Image(hw)) {}
    // Both parts are required, since handlers use the image and the block's marks together.
    explicit operator bool() const { return s && img; }
};

// One signature for all lets Hw3DHandlerRoutine return any of them as a StateEmitFn. The sub value
// is a render target, sampler or stage index where a handler has several; id and table matter to
// handlers such as K5RenderState, which serves many ids.
#define NIVRA_G4_HANDLER(name) void name(ULONG id, ULONG sub, Hw3DContext* hw, const DirtyStateTable* table)
NIVRA_G4_HANDLER(RenderTarget);
NIVRA_G4_HANDLER(DepthEnable);
NIVRA_G4_HANDLER(FillMode);
NIVRA_G4_HANDLER(VertexFormat);
NIVRA_G4_HANDLER(LinePattern);
NIVRA_G4_HANDLER(AlphaTestEnable);
NIVRA_G4_HANDLER(Blend);
NIVRA_G4_HANDLER(CullMode);
NIVRA_G4_HANDLER(DepthFunc);
NIVRA_G4_HANDLER(AlphaTest);
NIVRA_G4_HANDLER(Dither);
NIVRA_G4_HANDLER(FogEnable);
NIVRA_G4_HANDLER(SpecularEnable);
NIVRA_G4_HANDLER(FogColor);
NIVRA_G4_HANDLER(FogTableMode);
NIVRA_G4_HANDLER(FogRange);
NIVRA_G4_HANDLER(FogDensity);
NIVRA_G4_HANDLER(ControlFlag0);
NIVRA_G4_HANDLER(EdgeAntialias);
NIVRA_G4_HANDLER(TextureFlags);
NIVRA_G4_HANDLER(DepthBias);
NIVRA_G4_HANDLER(Stencil);
NIVRA_G4_HANDLER(ColorKey);
NIVRA_G4_HANDLER(Wrap);
NIVRA_G4_HANDLER(PointSize);
NIVRA_G4_HANDLER(PointSprite);
NIVRA_G4_HANDLER(ColorWrite);
NIVRA_G4_HANDLER(Viewport);
NIVRA_G4_HANDLER(Texture);
NIVRA_G4_HANDLER(ColorOp);
NIVRA_G4_HANDLER(ColorArg1);
NIVRA_G4_HANDLER(ColorArg2);
NIVRA_G4_HANDLER(AlphaOp);
NIVRA_G4_HANDLER(AlphaArg1);
NIVRA_G4_HANDLER(AlphaArg2);
NIVRA_G4_HANDLER(BumpEnvMat);
NIVRA_G4_HANDLER(Address);
NIVRA_G4_HANDLER(BorderColor);
NIVRA_G4_HANDLER(Filter);
NIVRA_G4_HANDLER(LodBias);
NIVRA_G4_HANDLER(BumpEnvLum);
NIVRA_G4_HANDLER(TexTransform);
NIVRA_G4_HANDLER(ColorArg0);
NIVRA_G4_HANDLER(AlphaArg0);
NIVRA_G4_HANDLER(TexEnvRgbScale);
NIVRA_G4_HANDLER(TexEnvAlphaScale);
NIVRA_G4_HANDLER(TexEnvCombine);
NIVRA_G4_HANDLER(TexEnvColor);
NIVRA_G4_HANDLER(VertexStreams);
NIVRA_G4_HANDLER(IndexBuffer);
NIVRA_G4_HANDLER(VertexShader);
NIVRA_G4_HANDLER(ControlFlag1);
NIVRA_G4_HANDLER(StipplePattern);
NIVRA_G4_HANDLER(QueryState);
NIVRA_G4_HANDLER(EngineFlush);
NIVRA_G4_HANDLER(K5TexTransform);
NIVRA_G4_HANDLER(K5TexCoordIndex);
NIVRA_G4_HANDLER(K5RenderState);
NIVRA_G4_HANDLER(StateNoOp);
NIVRA_G4_HANDLER(StateNoOpG4);
NIVRA_G4_HANDLER(StateNoOpK5);
// Returned for the whole range of generation-5 handler numbers.
NIVRA_G4_HANDLER(G5Pending);
#undef NIVRA_G4_HANDLER

// A plain predicate and not a handler, so it is declared without the macro.
bool PointSampledFormat(ULONG format);

}  // namespace g4h
