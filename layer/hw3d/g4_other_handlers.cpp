// The generation-4 handlers whose words the register layout leaves to this
// driver (render targets, blending, texture binding, border colour,
// viewport and scissor, vertex format, streams, index buffer, vertex
// shader, query and flush state), the kind-5 fixed-function handlers, the
// empty handlers, and the routine of every handler number.
#include <algorithm>
#include <initializer_list>

#include "layer/context/ctx_hw3d.h"
#include "layer/hw3d/dirty_ids.h"
#include "layer/hw3d/g3_state.h"
#include "layer/hw3d/g4_convert.h"
#include "layer/hw3d/g4_handlers.h"
#include "layer/hw3d/g4_handlers_internal.h"
#include "layer/surface/surface_object.h"

namespace g4h {

// Render target 0's surface words (1870); the targets' formats decide the
// colour-write, dither and alpha-test words and the depth binding the depth
// words: a changed binding re-runs them.
void RenderTarget(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    c.s->render_target_format = hw->render_target[0] ? hw->render_target[0]->format : 0;
    G4WriteSurfaceWords(c.s, c.img, nivra::kG4WordRenderTarget, hw->render_target[0]);
    Hw3DMarkStateDirty(hw, HwStateDepthEnable, 0);
    for (ULONG t = 0; t < kHw3DRenderTargets; ++t)
        if (hw->render_target[t]) Hw3DMarkStateDirty(hw, HwStateColorWrite, t);
    Hw3DMarkStateDirty(hw, HwStateDither, 0);
    Hw3DMarkStateDirty(hw, HwStateAlphaTestEnable, 0);
}

// A blend factor (1-15) or operation (1-5) as the engine defines it; a
// value it has no code for (a state never set) takes the Direct3D default
// of its place: source ONE, destination ZERO, operation ADD.
constexpr ULONG kFactorZero = 1, kFactorOne = 2, kFactorLast = 15, kOpAdd = 1, kOpLast = 5;
ULONG FactorCode(ULONG v, ULONG fallback) { return v >= kFactorZero && v <= kFactorLast ? v : fallback; }
ULONG OpCode(ULONG v) { return v >= kOpAdd && v <= kOpLast ? v : kOpAdd; }

// Word 52: source and destination factors, operation, enable and the
// separate alpha factors; words 53 and 54 the blend factor; the blend mode
// in bits 0-3 of word 2130 (0 off, 1 plain, 6 separate alpha).
void Blend(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    const ULONG* rs = hw->render_state;
    const bool on = rs[kRsAlphaBlendEnable] != 0;
    const bool separate = on && rs[kRsSeparateAlphaBlend] != 0 && hw->chip_kind != 5;
    const ULONG word = FactorCode(rs[kRsSrcBlend], kFactorOne) | (FactorCode(rs[kRsDestBlend], kFactorZero) << 4) |
                       (OpCode(rs[kRsBlendOp]) << 8) | ((on ? 1u : 0u) << 11) |
                       (FactorCode(rs[kRsSrcBlendAlpha], kFactorOne) << 12) |
                       (FactorCode(rs[kRsDestBlendAlpha], kFactorZero) << 16) | (OpCode(rs[kRsBlendOpAlpha]) << 20) |
                       ((separate ? 1u : 0u) << 23);
    G4SetField(c.img, 52, 0, 24, word);
    G4SetField(c.img, 53, 0, 24, rs[kRsBlendFactor] & kG4ValueMask);
    G4SetField(c.img, 54, 0, 8, rs[kRsBlendFactor] >> 24);
    G4SetField(c.img, 2130, 0, 4, !on ? 0 : separate ? 6 : 1);
    for (ULONG w : {52u, 53u, 54u, 2130u}) G4MarkWord(c.s, w);
}

// The texture words of sampler s: level 0 as a surface, the level count and
// the address and pitch of each further level.
void TextureWords(const Ctx& c, ULONG s, const SurfaceObject* t) {
    G4WriteSurfaceWords(c.s, c.img, nivra::G4SamplerWord(s, nivra::kG4SamplerTexture), t);
    ULONG levels = 0;
    if (G4InVideoMemory(t)) {
        levels = 1;
        for (ULONG l = 1; l < nivra::kG4MaxLevels && l < t->level_count; ++l) {
            const SurfaceObject* level = G4TextureLevel(t, l);
            if (!G4InVideoMemory(level)) break;
            const ULONG first = nivra::G4SamplerWord(s, nivra::G4SamplerLevelWord(l));
            G4WriteAddressWords(c.s, c.img, first, level->video_offset);
            G4SetField(c.img, first + nivra::kG4SurfPitch, 0, 24, level->pitch_bytes & kG4ValueMask);
            G4MarkWord(c.s, first + nivra::kG4SurfPitch);
            levels = l + 1;
        }
    }
    const ULONG count = nivra::G4SamplerWord(s, nivra::kG4SamplerLevels);
    G4SetField(c.img, count, 0, 4, levels);
    G4MarkWord(c.s, count);
    // A cube map: its faces at one stride from face 0 (the sixths of its
    // allocation), which face 0's level words and the stride give; each
    // sampled level finds its faces through its face references. Faces
    // elsewhere, or not referenced, are a cube map the engine cannot address.
    ULONG kind = nivra::kG4SamplerKind2d;
    uint64_t stride = 0;
    if (levels && (t->kind_flags & kSurfKindCubeMap)) {
        kind = nivra::kG4SamplerKindCubeApart;
        const SurfaceObject* face1 = GetSurfaceFaceSurface(t, 1);
        if (face1 && face1->video_offset > t->video_offset) {
            stride = face1->video_offset - t->video_offset;
            kind = nivra::kG4SamplerKindCube;
        }
        for (ULONG l = 0; l < levels && kind == nivra::kG4SamplerKindCube; ++l) {
            const SurfaceObject* level = G4TextureLevel(t, l);
            for (ULONG f = 0; f < kSurfFaceSlots && kind == nivra::kG4SamplerKindCube; ++f) {
                const SurfaceObject* face = level ? GetSurfaceFaceSurface(level, f) : nullptr;
                if (!face || face->video_offset != level->video_offset + f * stride)
                    kind = nivra::kG4SamplerKindCubeApart, stride = 0;
            }
        }
    }
    // A volume: its depth and the rows of a slice of level 0, the levels'
    // rows those halved (else a volume the engine cannot address).
    ULONG depth = 0;
    if (levels && (t->kind_flags & kSurfKindVolume)) {
        kind = nivra::kG4SamplerKindVolume;
        depth = (t->depth ? t->depth : 1) & nivra::kG4SamplerDepthBits;
        const ULONG rows = t->aligned_height ? t->aligned_height : t->height;
        stride = rows;
        for (ULONG l = 0; l < levels; ++l) {
            const SurfaceObject* level = G4TextureLevel(t, l);
            const ULONG want = std::max<ULONG>(1, (rows + (1u << l) - 1) >> l);
            if (!level || (level->aligned_height ? level->aligned_height : level->height) != want)
                kind = nivra::kG4SamplerKindCubeApart, depth = 0, stride = 0;
        }
    }
    const ULONG kw = nivra::G4SamplerWord(s, nivra::kG4SamplerKind);
    G4SetField(c.img, kw, 0, 24, kind | depth << nivra::kG4SamplerDepthShift);
    G4SetField(c.img, kw + 1, 0, 24, static_cast<ULONG>(stride) & kG4ValueMask);
    G4SetField(c.img, kw + 2, 0, 24, static_cast<ULONG>(stride >> 24) & kG4ValueMask);
    for (ULONG k = 0; k < 3; ++k) G4MarkWord(c.s, kw + k);
}

// A sampler's texture decides its level and filter words; the sRGB read is
// bit 25 of the stage's second texture-state word.
void Texture(ULONG, ULONG s, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c || s >= kG4Samplers) return;
    ULONG& w = c.s->tex.word[2 * s + 1];
    w = (w & ~(1u << 25)) | ((hw->stage_state[s][29] ? 1u : 0u) << 25);
    c.s->tex.dirty = 1;
    Hw3DMarkStateDirty(hw, HwStateMipLodBias, s);
    Hw3DMarkStateDirty(hw, HwStateMagFilter, s);
    if (s < nivra::kG4EngineSamplers) TextureWords(c, s, hw->sampler_texture[s]);
}

// Words 3 and 4 of the sampler's block: the colour's low 24 bits and alpha.
void BorderColor(ULONG, ULONG s, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c || s >= kG4Samplers) return;
    const ULONG color = hw->stage_state[s][kTssBorderColor];
    const ULONG w = G4LodWord(s) + 3;
    G4SetField(c.img, w, 0, 24, color & kG4ValueMask);
    G4SetField(c.img, w + 1, 0, 8, color >> 24);
    G4MarkWord(c.s, w);
    G4MarkWord(c.s, w + 1);
}

// Viewport and scissor: 16 words from 1839, sent as a block of kind 69.
void Viewport(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    const Hw3DViewport& v = hw->viewport;
    const ULONG values[kG4ViewportWords] = {
        v.x, v.y, v.width, v.height,
        StateFloatMantissaToFixed(FloatBits(v.min_z), 15), StateFloatMantissaToFixed(FloatBits(v.max_z), 15),
        hw->render_state[kRsScissorTestEnable] ? 1u : 0u, hw->scissor[0], hw->scissor[1], hw->scissor[2],
        hw->scissor[3], 0, 0, 0, 0, 0};
    for (ULONG i = 0; i < kG4ViewportWords; ++i) G4SetField(c.img, kG4ViewportFirst + i, 0, 24, values[i]);
    for (ULONG i = 0; i < c.s->block_count; ++i)
        if (c.s->block[i].kind == 69) return;  // already queued
    G4QueueBlock(c.s, 69, kG4ViewportWords, 0, nullptr);
}

// Word 2: bit 0 flat shading, bits 4-5 the fill mode.
void VertexFormat(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    G4SetField(c.img, 2, 0, 1, hw->render_state[kRsShadeMode] == 1 ? 1 : 0);
    G4SetField(c.img, 2, 4, 2, hw->render_state[kRsFillMode] & 3);
    G4MarkWord(c.s, 2);
}

// Word 1820: the mask of streams with a buffer.
void VertexStreams(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    ULONG mask = 0;
    for (ULONG i = 0; i < kHw3DStreams; ++i)
        if (hw->stream_buffer[i]) mask |= 1u << i;
    G4SetField(c.img, 1820, 0, 16, mask);
    G4MarkWord(c.s, 1820);
}

// Word 1821 bit 0: an index buffer is bound.
void IndexBuffer(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    G4SetField(c.img, 1821, 0, 1, hw->index_buffer ? 1 : 0);
    G4MarkWord(c.s, 1821);
}

// Word 1822: bit 0 a vertex shader runs in software, bit 1 point sprites.
void VertexShader(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c) return;
    G4SetField(c.img, 1822, 0, 1, hw->machine ? 1 : 0);
    G4SetField(c.img, 1822, 1, 1, hw->render_state[kRsPointSpriteEnable] ? 1 : 0);
    G4MarkWord(c.s, 1822);
}

// The flush requests of the texture-state image are answered once.
void QueryState(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    if (G4State* s = G4Of(hw)) s->tex.flush_query = 0;
}
void EngineFlush(ULONG, ULONG, Hw3DContext* hw, const DirtyStateTable*) {
    if (G4State* s = G4Of(hw)) s->tex.flush_engine = 0;
}

// Kind 5 takes the fixed-function vertex state in hardware: the handler of
// each number writes the render state of each of its ids into word
// 2150 + id.
ULONG K5RenderStateOf(ULONG id) {
    switch (id) {
    case HwStateFogStart: return kRsFogStart;
    case HwStateFogEnd: return kRsFogEnd;
    case HwStateFogDensity: return kRsFogDensity;
    case HwStateClipping: return 136;
    case HwStateLighting: return 137;
    case HwStateAmbient: return 139;
    case HwStateFogVertexMode: return 140;
    case HwStateColorVertex: return 141;
    case HwStateLocalViewer: return 142;
    case HwStateNormalize: return 143;
    case HwStateMaterialSource1: return 145;
    case HwStateMaterialSource2: return 146;
    case HwStateMaterialSource3: return 147;
    case HwStateVertexBlend: return 151;
    case HwStateClipPlaneEnable: return 152;
    case HwStatePointScaleEnable: return 157;
    case HwStatePointScaleA: return 158;
    case HwStatePointScaleB: return 159;
    case HwStatePointScaleC: return 160;
    default: return 0;
    }
}
constexpr ULONG kK5WordBase = 2150;

void K5RenderState(ULONG id, ULONG, Hw3DContext* hw, const DirtyStateTable* table) {
    Ctx c(hw);
    if (!c || !table || id >= kHw3DStateIds) return;
    const ULONG number = table->entry[id].handler_id;
    for (ULONG j = 0; j < kHw3DStateIds && kK5WordBase + j < kG4RegImageWords; ++j) {
        if (table->entry[j].handler_id != number) continue;
        const ULONG rs = K5RenderStateOf(j);
        G4SetField(c.img, kK5WordBase + j, 0, 24, rs ? hw->render_state[rs] & kG4ValueMask : 0);
        G4MarkWord(c.s, kK5WordBase + j);
    }
}

// Kind 5: the fog range and density go to the fixed-function vertex words
// and, for table fog, to the pixel side's fog words as on the other kinds.
void K5FogRange(ULONG id, ULONG sub, Hw3DContext* hw, const DirtyStateTable* table) {
    K5RenderState(id, sub, hw, table);
    FogRange(id, sub, hw, table);
}
void K5FogDensity(ULONG id, ULONG sub, Hw3DContext* hw, const DirtyStateTable* table) {
    K5RenderState(id, sub, hw, table);
    FogDensity(id, sub, hw, table);
}

// Kind 5: the stage's texture-coordinate index in its map word.
void K5TexCoordIndex(ULONG, ULONG s, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c || s >= 8) return;
    G4SetField(c.img, 179 + 49 * s, 0, 3, hw->stage_state[s][kTssTexCoordIndex] & 7);
    c.s->dirty.map[s] |= 0x1000000;
    c.s->dirty.map_pending = 1;
}

void StateNoOp(ULONG, ULONG, Hw3DContext*, const DirtyStateTable*) {}
void StateNoOpG4(ULONG, ULONG, Hw3DContext*, const DirtyStateTable*) {}
void StateNoOpK5(ULONG, ULONG, Hw3DContext*, const DirtyStateTable*) {}
// Generation 5 has no register image of this build's layout: its handlers
// keep their numbers (and so their coalescing) and write nothing.
void G5Pending(ULONG, ULONG, Hw3DContext*, const DirtyStateTable*) {}

}  // namespace g4h

StateEmitFn Hw3DHandlerRoutine(ULONG handler) {
    using namespace g4h;
    if (handler >= kHG5RenderTarget && handler <= kHG5IndexBuffer) return G5Pending;
    if (handler >= kHG3RenderTargets && handler < kHw3DHandlerCount) return Gen3HandlerRoutine(handler);
    if (handler >= kHK5Id31 && handler <= kHK5VertexShader) {
        if (handler == kHK5TexCoordIndex) return K5TexCoordIndex;
        if (handler == kHK5TexTransform) return K5TexTransform;
        if (handler == kHK5VertexShader) return VertexShader;
        if (handler == kHK5FogRange) return K5FogRange;
        if (handler == kHK5FogDensity) return K5FogDensity;
        return K5RenderState;
    }
    switch (handler) {
    case kHNoOp: return StateNoOp;
    case kHNoOpG4: return StateNoOpG4;
    case kHNoOpK5: return StateNoOpK5;
    case kHG4RenderTarget: return RenderTarget;
    case kHG4DepthEnable: return DepthEnable;
    case kHG4FillMode: return FillMode;
    case kHG4VertexFormat: return VertexFormat;
    case kHG4LinePattern: return LinePattern;
    case kHG4AlphaTestEnable: return AlphaTestEnable;
    case kHG4Blend: return Blend;
    case kHG4CullMode: return CullMode;
    case kHG4DepthFunc: return DepthFunc;
    case kHG4AlphaTest: return AlphaTest;
    case kHG4Dither: return Dither;
    case kHG4FogEnable: return FogEnable;
    case kHG4SpecularEnable: return SpecularEnable;
    case kHG4FogColor: return FogColor;
    case kHG4FogTableMode: return FogTableMode;
    case kHG4FogRange: return FogRange;
    case kHG4FogDensity: return FogDensity;
    case kHG4ControlFlag0: return ControlFlag0;
    case kHG4EdgeAntialias: return EdgeAntialias;
    case kHG4TextureFlags: return TextureFlags;
    case kHG4DepthBias: return DepthBias;
    case kHG4Stencil: return Stencil;
    case kHG4ColorKey: return ColorKey;
    case kHG4Wrap: return Wrap;
    case kHG4PointSize: return PointSize;
    case kHG4PointSprite: return PointSprite;
    case kHG4ColorWrite: return ColorWrite;
    case kHG4Viewport: return Viewport;
    case kHG4Texture: return Texture;
    case kHG4ColorOp: return ColorOp;
    case kHG4ColorArg1: return ColorArg1;
    case kHG4ColorArg2: return ColorArg2;
    case kHG4AlphaOp: return AlphaOp;
    case kHG4AlphaArg1: return AlphaArg1;
    case kHG4AlphaArg2: return AlphaArg2;
    case kHG4BumpEnvMat: return BumpEnvMat;
    case kHG4Address: return Address;
    case kHG4BorderColor: return BorderColor;
    case kHG4Filter: return Filter;
    case kHG4LodBias: return LodBias;
    case kHG4BumpEnvLum: return BumpEnvLum;
    case kHG4TexTransform: return TexTransform;
    case kHG4ColorArg0: return ColorArg0;
    case kHG4AlphaArg0: return AlphaArg0;
    case kHG4TexEnvRgbScale: return TexEnvRgbScale;
    case kHG4TexEnvAlphaScale: return TexEnvAlphaScale;
    case kHG4TexEnvCombine: return TexEnvCombine;
    case kHG4TexEnvColor: return TexEnvColor;
    case kHG4VertexStreams: return VertexStreams;
    case kHG4IndexBuffer: return IndexBuffer;
    case kHG4VertexShader: return VertexShader;
    case kHG4ControlFlag1: return ControlFlag1;
    case kHG4StipplePattern: return StipplePattern;
    case kHG4QueryState: return QueryState;
    case kHG4EngineFlush: return EngineFlush;
    default: return StateEmitNoOp;
    }
}
