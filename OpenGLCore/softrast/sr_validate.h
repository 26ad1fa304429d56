// Software state validation: the changed GL state becomes the software mode
// word and the chosen functions (per-fragment chain, span and line stage
// lists, point, line and triangle functions, depth-test index, alpha-test
// table). The rasterizers call what was chosen without testing state.
#pragma once
#include <cstdint>

#include "OpenGLCore/softrast/sr_state.h"

void __glSoftValidate(GlContext* ctx);
// Whether anything the software state depends on changed since it validated.
bool __glSoftNeedsValidation(const GlContext* ctx);

void __glSoftPickFragmentFns(GlContext* ctx);
void __glSoftPickSpanStages(GlContext* ctx);
void __glSoftPickPointFn(GlContext* ctx);
void __glSoftPickLineFns(GlContext* ctx);
void __glSoftPickTriangleFns(GlContext* ctx);
void __glSoftPickTextureFunctions(GlContext* ctx);
void __glSoftPickFogFn(GlContext* ctx);
void __glSoftPickBlend(GlContext* ctx);
void __glSoftChooseDepthTest(GlContext* ctx);
// 0 after GL_OUT_OF_MEMORY when the table could not be allocated.
int __glSoftBuildAlphaTable(GlContext* ctx);
void __glSoftBuildStencilTables(GlContext* ctx);
void __glSoftRevalidateBufferRecords(GlContext* ctx);
void __glSoftRepickColorStores(GlContext* ctx);

// The alpha-table index of an alpha in buffer units, clamped to the table.
uint32_t __glSoftAlphaIndex(const SoftRasterState* s, float alpha);

// ---- per-fragment functions ----
void __glSoftFragClip(GlContext*, SoftColorBuffer*, const SoftFragment*);
void __glSoftFragClipAlpha(GlContext*, SoftColorBuffer*, const SoftFragment*);
void __glSoftFragClipStencil(GlContext*, SoftColorBuffer*, const SoftFragment*);
void __glSoftFragClipAlphaStencil(GlContext*, SoftColorBuffer*, const SoftFragment*);
void __glSoftFragClipDepth(GlContext*, SoftColorBuffer*, const SoftFragment*);
void __glSoftFragClipAlphaDepth(GlContext*, SoftColorBuffer*, const SoftFragment*);
void __glSoftFragClipStencilDepth(GlContext*, SoftColorBuffer*, const SoftFragment*);
void __glSoftFragClipAlphaStencilDepth(GlContext*, SoftColorBuffer*, const SoftFragment*);
extern const SoftFragmentFn __glSoftFragmentTestTable[8];
void __glSoftStoreFrontAndBack(GlContext*, SoftColorBuffer*, const SoftFragment*);
void __glSoftStoreNothing(GlContext*, SoftColorBuffer*, const SoftFragment*);

// ---- the rasterizers' entries (they report their calls to the recorder) ----
void __glSoftStoreFragment(GlContext*, SoftColorBuffer*, const SoftFragment*);  // a colour record's store
void __glSoftPixelFragment(GlContext*, SoftColorBuffer*, const SoftFragment*);
void __glSoftFogFragment(GlContext*, SoftColorBuffer*, const SoftFragment*);
void __glSoftPointSmooth(GlContext*, SoftVertex*);
void __glSoftPointOnePixel(GlContext*, SoftVertex*);
void __glSoftPointOnePixelTextured(GlContext*, SoftVertex*);
void __glSoftPointWide(GlContext*, SoftVertex*);
void __glSoftLineAliased(GlContext*, SoftVertex*, SoftVertex*);
void __glSoftLineSmooth(GlContext*, SoftVertex*, SoftVertex*);
void __glSoftLineFogFlat(GlContext*, SoftVertex*, SoftVertex*);
void __glSoftLineFogSmooth(GlContext*, SoftVertex*, SoftVertex*);
void __glSoftFillTriangle(GlContext*, SoftVertex*, SoftVertex*, SoftVertex*);
void __glSoftFillTriangleSmooth(GlContext*, SoftVertex*, SoftVertex*, SoftVertex*);
void __glSoftTriangleFogFlat(GlContext*, SoftVertex*, SoftVertex*, SoftVertex*);
void __glSoftTriangleFogSmooth(GlContext*, SoftVertex*, SoftVertex*, SoftVertex*);
void __glSoftNoTriangle(GlContext*, SoftVertex*, SoftVertex*, SoftVertex*);

// Span stages and drivers (unmasked, masked).
#define SOFT_STAGES(X)                                                                                             \
    X(SpanRectTest) X(SpanStipple) X(SpanStipplePartial) X(SpanStencil) X(SpanStencilMasked) X(SpanDepthStencil)  \
    X(SpanDepthStencilMasked) X(SpanStencilPass) X(SpanStencilPassMasked) X(SpanDepth) X(SpanDepthMasked)         \
    X(SpanColorSmooth) X(SpanColorFlat) X(SpanTexture) X(SpanTextureMasked) X(SpanSpecularAdd) X(SpanAlphaTest)   \
    X(SpanAlphaTestMasked) X(SpanStore) X(SpanStoreMasked) X(SpanOneBuffer) X(SpanFrontAndBack) X(NothingStage)   \
    X(LineStipple) X(LineRectTest) X(LineRectTestMasked) X(LineStencilTest) X(LineStencilTestMasked)              \
    X(LineStencilPassOp) X(LineStencilPassOpMasked) X(LineDepthStencilOp) X(LineDepthStencilOpMasked)             \
    X(LineDepthTest) X(LineDepthTestMasked) X(LineCoverage) X(LineCoverageMasked) X(LineStore) X(LineStoreMasked) \
    X(LineStore16Dither) X(LineStore16DitherMasked) X(LineStore16) X(LineStore16Masked) X(LineStore16Flat)        \
    X(LineStore16FlatMasked) X(LineWidePasses) X(LineWidePassesMasked) X(LineFrontAndBack)                        \
    X(LineFrontAndBackMasked) X(LineRun) X(LineRun3)
#define SOFT_DECLARE_STAGE(name) uint8_t __glSoft##name(GlContext* ctx);
SOFT_STAGES(SOFT_DECLARE_STAGE)
#undef SOFT_DECLARE_STAGE
