// Render and texture-stage state handlers.
#include "UserModeDX/front/render_state.h"

#include <cstring>
#include <initializer_list>

#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/render_targets.h"
#include "UserModeDX/front/resources.h"
#include "UserModeDX/front/streams.h"
#include "UserModeDX/front/state_record.h"
#include "UserModeDX/front/scene_word.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/hw3d/dirty_ids.h"
#include "layer/core/options.h"
#include "layer/surface/format_codes.h"

namespace {

// Applies render states, texture-stage states, viewport, depth range and scissor to the 3D context
// and marks the hardware state ids that they touch. The two array entry points offer each record
// to the state recorder first and apply only what it does not take. ApplyRenderState then sorts a
// state by table into plain, special or ignored, and hands the others to D3dSetFfRenderState.
// Changes that matter to the fixed-function vertex and pixel programs are also copied into
// d->ff_vertex and d->ff_pixel with their own change masks, and either record may be absent.
float AsFloat(ULONG v) {
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

// The id sits in the low 16 bits and the index above it: id 42 with index 3 becomes 0x3002A.
void Mark(Hw3DContext* hw, ULONG id, ULONG bit = 0) { D3dMarkHwStateDirty(hw, id | (bit << 16)); }

// Stores a changed value and marks its id; true when it changed.
bool StoreMark(Hw3DContext* hw, ULONG* slot, ULONG value, ULONG id, ULONG bit = 0) {
    // An unchanged value costs no mark, and the false result lets callers skip their own follow-up
    // work too.
    if (*slot == value) return false;
    *slot = value;
    Mark(hw, id, bit);
    return true;
}

// ---- render states ----

// Row flags of the plain render states.
constexpr ULONG kFloat = 0x1;       // a float: NaN dropped
// A blend factor: values 20 and above dropped, and so are the others the
// device's blend caps do not advertise (0 and 16-19), which the engine has
// no factor for.
constexpr ULONG kBlend = 0x2;
constexpr ULONG kFogChange = 0x4;   // vertex change mask 0x20
constexpr ULONG kFogParam = 0x8;    // vertex parameter mask 0x200000
constexpr ULONG kPointParam = 0x10; // vertex parameter mask 0x80000
// Specular feeds bit 1 of the vertex key, vertex change mask 0x4 and pixel stage 0.
constexpr ULONG kSpecular = 0x20;
constexpr ULONG kBlendOp = 0x40;    // a blend operation: values outside 1-5 dropped
constexpr ULONG kFirstBlendFactor = 1, kLastBlendFactor = 15;  // ZERO .. INVBLENDFACTOR
constexpr ULONG kFirstBlendOp = 1, kLastBlendOp = 5;            // ADD .. MAX

// `bit` tells apart states that share one id: WRAP3 marks HwStateWrap with index 3.
struct PlainState {
    ULONG state;
    UCHAR id;
    UCHAR bit;
    UCHAR flags;
};
// Each state number here must stay below 210, because RenderTables uses it as an index without a
// check.
constexpr PlainState kPlainStates[] = {
    {D3DRS_FILLMODE, HwStateFillMode, 0, 0},
    {D3DRS_SHADEMODE, HwStateShadeMode, 0, 0},
    {D3DRS_LINEPATTERN, HwStateLinePattern, 0, 0},
    {D3DRS_ZWRITEENABLE, HwStateDepthWrite, 0, 0},
    {D3DRS_ALPHATESTENABLE, HwStateAlphaTestEnable, 0, 0},
    {D3DRS_LASTPIXEL, HwStateLastPixel, 0, 0},
    {D3DRS_SRCBLEND, HwStateSrcBlend, 0, kBlend},
    {D3DRS_DESTBLEND, HwStateDestBlend, 0, kBlend},
    {D3DRS_ZFUNC, HwStateDepthFunc, 0, 0},
    {D3DRS_ALPHAREF, HwStateAlphaRef, 0, 0},
    {D3DRS_ALPHAFUNC, HwStateAlphaFunc, 0, 0},
    {D3DRS_DITHERENABLE, HwStateDither, 0, 0},
    {D3DRS_ALPHABLENDENABLE, HwStateAlphaBlendEnable, 0, 0},
    {D3DRS_FOGENABLE, HwStateFogEnable, 0, kFogChange},
    {D3DRS_SPECULARENABLE, HwStateSpecularEnable, 0, kSpecular},
    {D3DRS_FOGCOLOR, HwStateFogColor, 0, 0},
    {D3DRS_FOGTABLEMODE, HwStateFogTableMode, 0, kFogChange},
    {D3DRS_FOGSTART, HwStateFogStart, 0, kFloat | kFogParam},
    {D3DRS_FOGEND, HwStateFogEnd, 0, kFloat | kFogParam},
    {D3DRS_FOGDENSITY, HwStateFogDensity, 0, kFloat | kFogParam},
    {D3DRS_EDGEANTIALIAS, HwStateEdgeAntialias, 0, 0},
    {D3DRS_ZBIAS, HwStateDepthBiasLegacy, 0, 0},
    {D3DRS_STENCILENABLE, HwStateStencilEnable, 0, 0},
    {D3DRS_STENCILFAIL, HwStateStencilFail, 0, 0},
    {D3DRS_STENCILZFAIL, HwStateStencilDepthFail, 0, 0},
    {D3DRS_STENCILPASS, HwStateStencilPass, 0, 0},
    {D3DRS_STENCILFUNC, HwStateStencilFunc, 0, 0},
    {D3DRS_STENCILREF, HwStateStencilRef, 0, 0},
    {D3DRS_STENCILMASK, HwStateStencilMask, 0, 0},
    {D3DRS_STENCILWRITEMASK, HwStateStencilWriteMask, 0, 0},
    {D3DRS_WRAP0, HwStateWrap, 0, 0},
    {D3DRS_WRAP1, HwStateWrap, 1, 0},
    {D3DRS_WRAP2, HwStateWrap, 2, 0},
    {D3DRS_WRAP3, HwStateWrap, 3, 0},
    {D3DRS_WRAP4, HwStateWrap, 4, 0},
    {D3DRS_WRAP5, HwStateWrap, 5, 0},
    {D3DRS_WRAP6, HwStateWrap, 6, 0},
    {D3DRS_WRAP7, HwStateWrap, 7, 0},
    {D3DRS_CLIPPING, HwStateClipping, 0, 0},
    {D3DRS_POINTSIZE, HwStatePointSize, 0, kFloat | kPointParam},
    {D3DRS_POINTSIZE_MIN, HwStatePointSizeMin, 0, kFloat},
    {D3DRS_POINTSPRITEENABLE, HwStatePointSprite, 0, 0},
    {D3DRS_POINTSIZE_MAX, HwStatePointSizeMax, 0, kFloat},
    {D3DRS_COLORWRITEENABLE, HwStateColorWrite, 0, 0},
    {D3DRS_BLENDOP, HwStateBlendOp, 0, kBlendOp},
    {D3DRS_SCISSORTESTENABLE, HwStateScissorEnable, 0, 0},
    {D3DRS_SLOPESCALEDEPTHBIAS, HwStateSlopeScaleDepthBias, 0, 0},
    {D3DRS_ANTIALIASEDLINEENABLE, HwStateAntialiasedLine, 0, 0},
    {D3DRS_TWOSIDEDSTENCILMODE, HwStateTwoSidedStencil, 0, 0},
    {D3DRS_CCW_STENCILFAIL, HwStateCcwStencilFail, 0, 0},
    {D3DRS_CCW_STENCILZFAIL, HwStateCcwStencilDepthFail, 0, 0},
    {D3DRS_CCW_STENCILPASS, HwStateCcwStencilPass, 0, 0},
    {D3DRS_CCW_STENCILFUNC, HwStateCcwStencilFunc, 0, 0},
    {D3DRS_COLORWRITEENABLE1, HwStateColorWrite, 1, 0},
    {D3DRS_COLORWRITEENABLE2, HwStateColorWrite, 2, 0},
    {D3DRS_COLORWRITEENABLE3, HwStateColorWrite, 3, 0},
    {D3DRS_BLENDFACTOR, HwStateBlendFactor, 0, 0},
    {D3DRS_DEPTHBIAS, HwStateDepthBias, 0, 0},
    {D3DRS_SRGBWRITEENABLE, HwStateSrgbWrite, 0, 0},
    {D3DRS_SEPARATEALPHABLENDENABLE, HwStateSeparateAlphaBlend, 0, 0},
    {D3DRS_SRCBLENDALPHA, HwStateSrcBlendAlpha, 0, kBlend},
    {D3DRS_DESTBLENDALPHA, HwStateDestBlendAlpha, 0, kBlend},
    {D3DRS_BLENDOPALPHA, HwStateBlendOpAlpha, 0, kBlendOp},
};

// Direct lookup by state number, so sorting a state needs no search. `plain` points into
// kPlainStates, which lives as long as the program.
struct RenderTables {
    const PlainState* plain[210] = {};
    bool ignored[210] = {};
    bool special[210] = {};
    RenderTables() {
        for (const PlainState& p : kPlainStates) plain[p.state] = &p;
        for (ULONG s : {4, 11, 12, 13, 30, 31, 32, 33, 39, 138, 153, 161, 162, 163, 164, 165}) ignored[s] = true;
        for (ULONG s : {1, 2, 3, 5, 6, 7, 17, 18, 21, 22, 41, 43, 44, 45, 46, 60, 62}) special[s] = true;
    }
};
const RenderTables& Tables() {
    // Built on the first call and shared by all devices; nothing changes it afterwards.
    static const RenderTables t;
    return t;
}

// Texture-stage state numbers.
constexpr ULONG kTssTextureMap = 0, kTssColorOp = 1, kTssAlphaOp = 4, kTssAddressU = 13, kTssAddressV = 14;
constexpr ULONG kTssBorder = 15, kTssMag = 16, kTssMin = 17, kTssMip = 18, kTssLodBias = 19;
constexpr ULONG kTssColorArg1 = 2, kTssColorArg2 = 3, kTssAlphaArg1 = 5, kTssAlphaArg2 = 6;
constexpr ULONG kIdTexture = 87;

// Uses the public entry point, so the recorder also sees the change, as a stage state of stage 0.
void SetStageZero(D3dDevice* d, ULONG state, ULONG value) {
    const D3DDDIARG_TEXTURESTAGESTATE r = {0, state, value};
    D3dSetTextureStageStates(d, &r, 1);
}

// The layer is told in both cases, after scene_word has been settled.
void SceneCapture(D3dDevice* d, Hw3DContext* hw, ULONG value) {
    if (value) {
        hw->scene_word = D3dSceneWord();
    } else {
        hw->scene_word = 0;
        D3dSetSceneWord(0);
    }
    CtxNotifyRenderState(d->layer, 62, value);
}

ULONG ForcedSrgb(D3dDevice* d, ULONG value) {
    // Option 0 forces the state off, 1 forces it on, and other values let the application's choice
    // through, as does a missing options record.
    const ULONG option = d->layer && d->layer->options ? d->layer->options->NivraDW_PerPixelGamma : 0x80000000u;
    return option == 0 ? 0 : option == 1 ? 1 : value;
}

// Handles the states that do more than fill their own slot. Several are older names for stage 0
// settings and land in stage_state[0], where the texture-stage path finds the same value.
void ApplySpecial(D3dDevice* d, Hw3DContext* hw, ULONG state, ULONG value) {
    ULONG* rs = hw->render_state;
    switch (state) {
    case 1:  // TEXTUREHANDLE
        if (hw->stage_state[0][kTssTextureMap] != value) SetStageZero(d, kTssTextureMap, value);
        break;
    case 2: rs[2] = value; break;  // ANTIALIAS
    case 3:                          // TEXTUREADDRESS
        rs[3] = value;
        StoreMark(hw, &hw->stage_state[0][kTssAddressU], value & 7, 100);
        StoreMark(hw, &hw->stage_state[0][kTssAddressV], value & 7, 101);
        break;
    case 5:
    case 6: {  // WRAPU, WRAPV: bit 0 or 1 of WRAP0, always marked
        rs[state] = value;
        const ULONG bit = state == 5 ? 1u : 2u;
        // From 0, WRAPU on gives 1 and WRAPV on then gives 3; WRAPU off leaves 2. The other bits
        // of WRAP0 are kept.
        rs[128] = value ? (rs[128] | bit) : (rs[128] & ~bit);
        Mark(hw, 42);
        break;
    }
    case 7:  // ZENABLE
        // Switching off leaves rs[7] alone, so it still holds the last nonzero mode. Going 1, 0, 1
        // marks id 3 on each switch but id 4 not at all, since the mode never changed.
        if (!value) {
            if (hw->depth_enable) {
                hw->depth_enable = 0;
                Mark(hw, 3);
            }
            break;
        }
        if (!hw->depth_enable) {
            hw->depth_enable = 1;
            Mark(hw, 3);
        }
        StoreMark(hw, &rs[7], value, 4);
        break;
    case 17: D3dSetLegacyTextureMag(d, value); break;
    case 18: D3dSetLegacyTextureMin(d, value); break;
    case 21: D3dSetLegacyTextureMapBlend(d, value); break;
    // A cull mode outside 1-3 is replaced by 1 rather than dropped.
    case 22: StoreMark(hw, &rs[22], value >= 1 && value <= 3 ? value : 1, 13); break;  // CULLMODE
    case 41:  // COLORKEYENABLE
        if (d->ff_pixel && d->ff_pixel->colorkey_enable != value) {
            d->ff_pixel->colorkey_enable = value;
            hw->colorkey_enable = value != 0;
            // The key setting concerns all eight pixel stages, so each is flagged for both the
            // stage mask and the colour key.
            d->ff_pixel->stage_mask = 0xFF;
            d->ff_pixel->ps.colour_key_dirty = 0xFF;
        }
        break;
    case 43: StoreMark(hw, &hw->stage_state[0][kTssBorder], value, 102); break;
    case 44: StoreMark(hw, &hw->stage_state[0][kTssAddressU], value, 100); break;
    case 45: StoreMark(hw, &hw->stage_state[0][kTssAddressV], value, 101); break;
    case 46: StoreMark(hw, &hw->stage_state[0][kTssLodBias], value, 106); break;
    case 60:  // TEXTUREFACTOR: the layer's fixed-function pixel program reads it too
        hw->render_state[60] = value;
        if (d->ff_pixel && d->ff_pixel->texture_factor != value) {
            d->ff_pixel->texture_factor = value;
            d->ff_pixel->word |= 1u << 24;
        }
        break;
    case 62: SceneCapture(d, hw, value); break;
    default: break;
    }
}

void ApplyRenderState(D3dDevice* d, ULONG state, ULONG value) {
    Hw3DContext* hw = d->hw3d;
    if (!hw) return;
    const RenderTables& t = Tables();
    // The range test must come first, since the tables end at 209. A number found in no table may
    // still be a vertex-processing state.
    if (state > 209 || (!t.plain[state] && !t.special[state] && !t.ignored[state])) {
        D3dSetFfRenderState(d, state, value);
        return;
    }
    if (t.ignored[state]) return;
    if (t.special[state]) {
        ApplySpecial(d, hw, state, value);
        return;
    }
    const PlainState& p = *t.plain[state];
    if ((p.flags & kFloat) && D3dIsNaNBits(value)) return;
    if ((p.flags & kBlend) && (value < kFirstBlendFactor || value > kLastBlendFactor)) return;
    if ((p.flags & kBlendOp) && (value < kFirstBlendOp || value > kLastBlendOp)) return;
    // Forced before the comparison below, so the stored value is the one in effect, and repeated
    // requests for another value mark nothing.
    if (state == 194) value = ForcedSrgb(d, value);
    // The fixed-function copies below are touched only when the stored value really changed.
    if (!StoreMark(hw, &hw->render_state[state], value, p.id, p.bit)) return;
    if (D3dFfVertexState* v = d->ff_vertex) {
        if (p.flags & kFogChange) v->change_mask |= 0x20;
        if (p.flags & kFogParam) v->ff.dirty[1] |= 0x200000;
        if (p.flags & kPointParam) v->ff.dirty[1] |= 0x80000;
        float f = 0.0f;
        // The state word carries the bits of a float, so they are copied, not converted. Only the
        // fog and point size lines below use the result.
        std::memcpy(&f, &value, sizeof f);
        if (state == D3DRS_FOGSTART) v->hw_values.fog_start = f;
        if (state == D3DRS_FOGEND) v->hw_values.fog_end = f;
        if (state == D3DRS_FOGDENSITY) v->hw_values.fog_density = f;
        if (state == D3DRS_POINTSIZE) v->hw_values.point_size = f;
        if (p.flags & kSpecular) {
            // The low bit of the value becomes bit 1 of the key; the bits that D3dSetFfRenderState
            // owns are kept.
            v->key = (v->key & ~2u) | ((value & 1) << 1);
            v->change_mask |= 0x4;
        }
    }
    if ((p.flags & kSpecular) && d->ff_pixel) d->ff_pixel->stage_mask |= 1;
}

// ---- texture-stage states ----

// The generated programs' per-stage source words: the key nibble
// (generation code, transform on for counts 1-4; a count outside that range
// leaves the coordinates untransformed) and the transform-count code.
void SyncFfStage(D3dFfVertexState* v, ULONG r, const ULONG* st) {  // st[11] TEXCOORDINDEX, st[24] TEXTURETRANSFORMFLAGS
    // The packed words have room for kFfStages only; a higher stage would shift into nothing
    // valid.
    if (r >= kFfStages) return;
    FfVertexState& ff = v->ff;
    // 0x100 is the projection flag, not part of the count: 0x102 is a count of 2.
    const ULONG count = st[24] & ~0x100u;
    const ULONG nibble = (v->texgen[r] & 0xEu) | (count >= 1 && count <= 4 ? 1u : 0u);
    // Each stage owns four bits. Stage 2 with texgen 4 and count 2 gives nibble 5, placed as
    // 0x500.
    ff.stage_nibbles = (ff.stage_nibbles & ~(0xFu << (4 * r))) | (nibble << (4 * r));
    // Two bits per stage hold the count code, so a code must not exceed 3; the
    // TEXTURETRANSFORMFLAGS case stores count - 1 for that reason.
    ff.stage_codes = (ff.stage_codes & ~(3u << (2 * r))) | (ULONG{v->count_code[r]} << (2 * r));
    ff.stage_texcoord_index[r] = st[11];
    ff.stage_transform_flags[r] = st[24];
}

// Only the low three bits count, and 6 and 7 fall back to 1 (wrap): 9 gives 1, 7 gives 1, 4 stays
// 4.
ULONG AddressClamp(ULONG v) {
    v &= 7;
    return v >= 6 ? 1 : v;
}

// An argument is a selector (low four bits, 0-6) with modifier bits
// (0x10, 0x20): a value with either part out of range is dropped.
bool ValidArgument(ULONG v) { return (v & ~0xFu) <= 0x30 && (v & 0xF) <= 6; }

constexpr ULONG kSurfParamSpecialTexture = 48;

// A texture of a block-compressed format, by its layer format code.
bool IsCompressed(D3dDevice* d, SurfaceObject* s) {
    return LfIsBlockCompressed(D3dSurfParam(d->layer, s, kSurfParamFormat));
}

// Gives null for handle 0, for an unknown resource and for one without surfaces; otherwise the
// resource's first surface.
SurfaceObject* SurfaceOfHandle(D3dDevice* d, ULONG handle) {
    if (!handle) return nullptr;
    D3dResource* r = D3dGetResource(d, handle);
    if (D3dIsNullOrInvalidPtr(r) || r->count == 0) return nullptr;
    return D3dResourceSurface(r, 0);
}

// The mask covers eight stages; higher records, among them the vertex samplers, have no bit.
void StageMask(D3dDevice* d, ULONG record) {
    if (d->ff_pixel && record < 8) d->ff_pixel->stage_mask |= 1u << record;
}

void SetTextureMap(D3dDevice* d, Hw3DContext* hw, ULONG record, ULONG value) {
    ULONG* slot = &hw->stage_state[record][kTssTextureMap];
    // Only null over null is skipped. A repeated nonzero handle is looked up again, because the
    // surface behind it may have changed.
    if (value == 0 && *slot == 0) return;
    *slot = value;
    SurfaceObject* s = SurfaceOfHandle(d, value);
    if (record < 8 && d->ff_pixel) {
        const ULONG bit = 1u << record;
        // The compressed bit is kept only for these version indexes and follows real surfaces:
        // unbinding leaves it, and binding a texture of the other sort flips it.
        if (d->version_index <= 2 && s) {
            const bool compressed = IsCompressed(d, s);
            if (compressed != ((d->ff_pixel->compressed & bit) != 0)) {
                d->ff_pixel->compressed ^= bit;
                d->ff_pixel->stage_mask |= bit;
            }
        }
        if (s && D3dSurfParam(d->layer, s, kSurfParamSpecialTexture)) d->ff_pixel->special_texture_mask |= bit;
        if ((s == nullptr) != (d->stage_surface[record] == nullptr)) d->ff_pixel->stage_mask |= bit;
        // A new texture may bring another kind or colour key.
        if (s != d->stage_surface[record]) {
            d->ff_pixel->stage_mask |= bit;
            d->ff_pixel->ps.colour_key_dirty |= bit;
        }
    }
    // Stored only now, since the tests above compare the new surface with the old one.
    // D3dUnbindSurface searches this array to find the stages that use a surface.
    d->stage_surface[record] = s;
    // The layer's handlers and its after-draw stamp read the texture of
    // each pixel sampler from the 3D context.
    if (record < kHw3DSamplers) hw->sampler_texture[record] = s;
    Mark(hw, kIdTexture, record);
}

// `r` is a record index from D3dStageRecord, not the application's stage number. Values out of
// range are dropped for operations and arguments but folded into range for address modes and the
// mip filter.
void ApplyStageState(D3dDevice* d, ULONG r, ULONG state, ULONG value) {
    Hw3DContext* hw = d->hw3d;
    if (!hw) return;
    ULONG* st = hw->stage_state[r];
    // Vertex sampler records have no fixed-function coordinates, so they get no vertex record
    // here.
    D3dFfVertexState* v = r < kHw3DTextureStages ? d->ff_vertex : nullptr;
    D3dFfPixelState* px = d->ff_pixel;
    // The guard keeps the shift inside the 16 stage bits; other records get an empty mask.
    const ULONG bit16 = r < 16 ? 1u << r : 0;
    switch (state) {
    case 0: SetTextureMap(d, hw, r, value); return;
    case 1:
    case 4:
        // Operations run from 1 to 26; a bad one leaves the previous operation in force.
        if (value < 1 || value > 26 || st[state] == value) return;
        st[state] = value;
        StageMask(d, r);
        return;
    case 2: case 3: case 5: case 6: case 26: case 27:
        if (!ValidArgument(value) || st[state] == value) return;
        st[state] = value;
        StageMask(d, r);
        return;
    case 7: case 8: case 9: case 10:  // bump matrix, compared as floats
        // As floats, 0.0 and -0.0 are equal, so swapping them stores nothing. NaN has to be
        // refused separately, because it never compares equal.
        if (D3dIsNaNBits(value) || AsFloat(st[state]) == AsFloat(value)) return;
        st[state] = value;
        if (px) px->bump_matrix_mask |= bit16;
        // States 7 to 10 map to ids 94 to 97.
        Mark(hw, 94 + (state - 7), r);
        return;
    case 11:  // TEXCOORDINDEX
        if (!StoreMark(hw, &st[state], value, 98, r)) return;
        if (v) {
            const ULONG high = value >> 16;
            // The high half picks the generation mode, with 1 and 2 swapped in the code used here.
            // Value 0x00020001 means coordinate set 1 and code 1; an unknown mode gives 0.
            const UCHAR gen = high == 1 ? 2 : high == 2 ? 1 : high == 3 ? 3 : high == 4 ? 4 : 0;
            v->texcoord_index[r] = static_cast<UCHAR>(value & 7);
            // Bit 0 belongs to the transform flag, so it is kept and the code goes above it.
            v->texgen[r] = static_cast<UCHAR>((v->texgen[r] & 1) | (gen << 1));
            v->change_mask |= 0x400;
            // Must follow the texgen update, because the packed nibble is built from it.
            SyncFfStage(v, r, st);
        }
        StageMask(d, r);
        return;
    case 12:  // ADDRESS
        // One legacy state sets both directions, each with its own id, so only the one that
        // changed is marked.
        StoreMark(hw, &st[kTssAddressU], AddressClamp(value), 100, r);
        StoreMark(hw, &st[kTssAddressV], AddressClamp(value), 101, r);
        return;
    case 13: StoreMark(hw, &st[state], AddressClamp(value), 100, r); return;
    case 14: StoreMark(hw, &st[state], AddressClamp(value), 101, r); return;
    case 25: StoreMark(hw, &st[state], AddressClamp(value), 112, r); return;
    case 15: StoreMark(hw, &st[state], value, 102, r); return;
    case 16: StoreMark(hw, &st[state], value, 103, r); return;
    case 17: StoreMark(hw, &st[state], value, 104, r); return;
    // Mip filter values above 3 are lowered to 3.
    case 18: StoreMark(hw, &st[state], value > 3 ? 3 : value, 105, r); return;
    case 19: case 20: case 21: StoreMark(hw, &st[state], value, 106 + (state - 19), r); return;
    case 22: case 23:
        if (D3dIsNaNBits(value) || !StoreMark(hw, &st[state], value, 109 + (state - 22), r)) return;
        if (px) px->word |= bit16;
        return;
    case 24: {  // TEXTURETRANSFORMFLAGS
        if (!StoreMark(hw, &st[state], value, 111, r)) return;
        const ULONG count = value & ~0x100u;
        if (v) {
            v->texgen[r] = static_cast<UCHAR>((v->texgen[r] & ~1u) | (count != 0 ? 1 : 0));
            // 0x103 is a count of 3 and gives code 2. A count of 5 gives code 0, and SyncFfStage
            // then leaves the transform bit of the nibble off.
            v->count_code[r] = static_cast<UCHAR>(count >= 1 && count <= 4 ? count - 1 : 0);
            v->change_mask |= 0x800;
            SyncFfStage(v, r, st);
        }
        StageMask(d, r);
        return;
    }
    case 28:
        if (st[state] == value) return;
        st[state] = value;
        StageMask(d, r);
        return;
    case 29: case 30: StoreMark(hw, &st[state], value, 117 + (state - 29), r); return;
    case 32:
        // No hardware id is marked for this state; the pixel record's mask alone carries the
        // change.
        if (st[state] == value) return;
        st[state] = value;
        if (px) px->texture_constant_mask |= bit16;
        return;
    case 33:
        // States 33 and 34 share id 28 and count only on stage 0. This one is stored inverted, so
        // 0 becomes 1 and anything else becomes 0.
        if (r == 0) StoreMark(hw, &st[state], value == 0 ? 1 : 0, 28);
        return;
    case 34:
        if (r == 0) StoreMark(hw, &st[state], value, 28);
        return;
    default: return;  // 31 DMAPOFFSET
    }
}

}  // namespace

// Turns the application's stage number into a record index. Texture stages map to themselves and
// vertex samplers follow straight behind: kD3dVertexSamplerStage + 1 becomes kHw3DTextureStages +
// 1. For numbers in neither range it returns false and leaves *record alone.
bool D3dStageRecord(ULONG stage, ULONG* record) {
    if (stage < kHw3DTextureStages) {
        *record = stage;
        return true;
    }
    if (stage >= kD3dVertexSamplerStage && stage < kD3dVertexSamplerStage + kD3dVertexSamplers) {
        *record = kHw3DTextureStages + (stage - kD3dVertexSamplerStage);
        return true;
    }
    return false;
}

// Records are handled in array order, so the last of several values for one state wins.
void D3dSetRenderStates(D3dDevice* d, const D3DDDIARG_RENDERSTATE* records, ULONG count) {
    if (!d || !records) return;
    for (ULONG i = 0; i < count; ++i) {
        if (D3dRecordRenderState(d, records[i].State, records[i].Value)) continue;
        ApplyRenderState(d, records[i].State, records[i].Value);
    }
}

void D3dSetTextureStageStates(D3dDevice* d, const D3DDDIARG_TEXTURESTAGESTATE* records, ULONG count) {
    if (!d || !records) return;
    for (ULONG i = 0; i < count; ++i) {
        ULONG r = 0;
        // Both checks come before the recorder and the handlers, which use the state and record
        // numbers as indexes.
        if (records[i].State >= kD3dStageStates || !D3dStageRecord(records[i].Stage, &r)) continue;
        if (D3dRecordStageState(d, r, records[i].State, records[i].Value)) continue;
        ApplyStageState(d, r, records[i].State, records[i].Value);
    }
}

namespace {

// The generated programs' record keeps its own copy of each
// vertex-processing state.
void CopyToFfRecord(D3dFfVertexState* v, ULONG state, ULONG value) {
    FfVertexState& ff = v->ff;
    float f = 0.0f;
    std::memcpy(&f, &value, sizeof f);
    // State numbers with no field here, such as 140, fall through; their caller still keeps them
    // in its own array.
    switch (state) {
    case 48: ff.range_fog = value; break;
    case 137: ff.lighting = value; break;
    case 139: ff.ambient = value; break;
    case 141: ff.colour_vertex = value; break;
    case 142: ff.local_viewer = value; break;
    case 143: ff.normalize_normals = value; break;
    case 145: ff.diffuse_source = value; break;
    case 146: ff.specular_source = value; break;
    case 147: ff.ambient_source = value; break;
    case 148: ff.emissive_source = value; break;
    case 151: ff.vertex_blend = value; break;
    case 152: v->hw_values.clip_plane_enable = value; break;
    case 157: ff.point_scale_enable = value; break;
    case 158: ff.point_scale_a = f; break;
    case 159: ff.point_scale_b = f; break;
    case 160: ff.point_scale_c = f; break;
    case 167: ff.indexed_blend = value; break;
    case 170: ff.tween_factor = f; break;
    default: break;
    }
}

}  // namespace

// Each state picks its marks: `change` goes to change_mask, `param` to ff.dirty[1] and `matrix` to
// ff.dirty[0]. Without a vertex record nothing is stored, not even in the 3D context.
void D3dSetFfRenderState(D3dDevice* d, ULONG state, ULONG value) {
    D3dFfVertexState* v = d ? d->ff_vertex : nullptr;
    Hw3DContext* hw = d ? d->hw3d : nullptr;
    if (!v || state >= 256) return;
    ULONG change = 0, param = 0;
    ULONG matrix = 0;
    switch (state) {
    case 48: change = 0x20; break;
    case 137: change = 0x80; break;
    case 139: matrix = 0x1000000; param = 0x100; break;
    case 140: change = 0x20; break;
    case 141: change = 0x80; break;
    case 142: change = 0x10; break;
    case 143: change = 0x8; break;
    case 145: case 146: case 147: case 148: change = 0x80; break;
    case 151:
        // One to three blend weights mark 0x33, 0x77 or 0xFF in ff.dirty[0]. The values 255
        // (tweening) and 256 (zero weights) are kept without such a mark, and the rest count as 0.
        change = 0x100;
        if (value == 1) matrix = 0x33;
        else if (value == 2) matrix = 0x77;
        else if (value == 3) matrix = 0xFF;
        else if (value != 255 && value != 256) value = 0;
        break;
    case 152: matrix = 0x4000000; break;
    case 157: change = 0x40; break;
    case 158: case 159: case 160:
        if (D3dIsNaNBits(value)) return;
        param = 0x100000;
        break;
    case 167: break;
    case 170:
        if (D3dIsNaNBits(value)) return;
        param = 0x200;
        break;
    default: return;
    }
    // Copied before the comparison, so the programs' record is brought into line even when the
    // value repeats.
    CopyToFfRecord(v, state, value);
    if (v->render_state[state] == value) return;
    v->render_state[state] = value;
    v->change_mask |= change;
    v->ff.dirty[1] |= param;
    v->ff.dirty[0] |= matrix;
    // Lighting takes key bit 0, normalising bit 2 and the local viewer bit 3, so local viewer 1
    // adds 8. Bit 1 is the specular bit set by ApplyRenderState.
    const ULONG bit = value & 1;
    if (state == 137) v->key = (v->key & ~1u) | bit;
    if (state == 142) v->key = (v->key & ~8u) | (bit << 3);
    if (state == 143) v->key = (v->key & ~4u) | (bit << 2);
    if (hw && state == 140) StoreMark(hw, &hw->render_state[140], value, 46);
    else if (hw && state == 152) StoreMark(hw, &hw->render_state[152], value, 57);
    // The software vertex pipeline reads these states from the 3D
    // context's copy; they have no chip state word of their own.
    else if (hw) hw->render_state[state] = value;
}

// Numbers 1-256 are states; 257-512 switch an override for the state 256 lower. While an override
// is on, new values for that state are skipped. The result is always 0.
ULONG D3dSetRenderStatesBatch(D3dDevice* d, const D3DDDIARG_RENDERSTATE* records, ULONG count, ULONG* state_array) {
    if (!d || !records) return 0;
    D3DDDIARG_RENDERSTATE batch[256];
    ULONG n = 0;
    for (ULONG i = 0; i < count; ++i) {
        const ULONG s = records[i].State;
        if (s < 1 || s > 512) continue;
        if (s > 256) {
            // Number 263 gives b = 6, the same bit that state 7 tests below as 7 - 1.
            const ULONG b = s - 257;
            if (records[i].Value)
                d->rs_override[b / 32] |= 1u << (b % 32);
            else
                d->rs_override[b / 32] &= ~(1u << (b % 32));
            continue;
        }
        const ULONG b = s - 1;
        if (d->rs_override[b / 32] & (1u << (b % 32))) continue;
        // The index reaches 256, so the caller's array needs 257 entries. Overridden states never
        // get here and keep their old value in it.
        if (state_array) state_array[s] = records[i].Value;
        batch[n++] = records[i];
        // A full batch is sent at once and refilled, so any count works and the order is kept.
        if (n == 256) {
            D3dSetRenderStates(d, batch, n);
            n = 0;
        }
    }
    if (n) D3dSetRenderStates(d, batch, n);
    return 0;
}

// Must run before the surface is freed. Each stage showing it is cleared through the normal
// texture path first, so the fixed-function masks follow.
void D3dUnbindSurface(D3dDevice* d, SurfaceObject* surface) {
    if (!d || !surface) return;
    for (ULONG r = 0; r < kHw3DStageRecords; ++r) {
        if (d->stage_surface[r] != surface) continue;
        // The reverse of D3dStageRecord: records past the texture stages turn back into vertex
        // sampler numbers.
        const ULONG stage = r < kHw3DTextureStages ? r : kD3dVertexSamplerStage + (r - kHw3DTextureStages);
        const D3DDDIARG_TEXTURESTAGESTATE rec = {stage, kTssTextureMap, 0};
        D3dSetTextureStageStates(d, &rec, 1);
        // While a block is recorded the record above lands in it: the stage
        // still lets go of the surface, which is about to be freed.
        if (d->stage_surface[r] == surface && d->hw3d) {
            d->hw3d->stage_state[r][kTssTextureMap] = 0;
            d->stage_surface[r] = nullptr;
            if (r < kHw3DSamplers) d->hw3d->sampler_texture[r] = nullptr;
            Mark(d->hw3d, kIdTexture, r);
        }
    }
    // Never left pointing at a freed surface: the targets, the depth
    // buffer, the streams and the index buffer let go of it too.
    D3dUnbindTargetSurface(d, surface);
    D3dUnbindBufferSurface(d, surface);
}

void D3dSetViewport(D3dDevice* d, ULONG x, ULONG y, ULONG width, ULONG height) {
    Hw3DContext* hw = d ? d->hw3d : nullptr;
    if (!hw) return;
    Hw3DViewport& vp = hw->viewport;
    // Setting the same rectangle again costs nothing; the depth range is compared separately in
    // D3dSetZRange.
    if (vp.x == x && vp.y == y && vp.width == width && vp.height == height) return;
    vp.x = x;
    vp.y = y;
    vp.width = width;
    vp.height = height;
    Mark(hw, 139);
    hw->change_word |= 0x300;
    hw->vp_dirty |= kHw3DVpDirtyViewport;
    if (d->ff_vertex) {
        // The same mask that a point size change raises; the vertex record also keeps its own copy
        // of the height.
        d->ff_vertex->ff.dirty[1] |= 0x80000;
        d->ff_vertex->hw_values.viewport_height = height;
    }
}

void D3dSetZRange(D3dDevice* d, float min_z, float max_z) {
    Hw3DContext* hw = d ? d->hw3d : nullptr;
    if (!hw) return;
    // A NaN compares unequal, so it is always stored.
    if (hw->viewport.min_z == min_z && hw->viewport.max_z == max_z) return;
    hw->viewport.min_z = min_z;
    hw->viewport.max_z = max_z;
    // Shares id 139 with the rectangle, since both are parts of one viewport.
    Mark(hw, 139);
    hw->change_word |= 0x300;
    hw->vp_dirty |= kHw3DVpDirtyViewport;
}

void D3dUpdateWInfo(D3dDevice* d, float w_near, float w_far) {
    Hw3DContext* hw = d ? d->hw3d : nullptr;
    // Needs both values to match; a NaN never does, so it is stored and marked each time.
    if (!hw || (hw->w_info[0] == w_near && hw->w_info[1] == w_far)) return;
    hw->w_info[0] = w_near;
    hw->w_info[1] = w_far;
    Mark(hw, 138);
}

void D3dSetScissorRect(D3dDevice* d, const D3DDDI_RECT& rect) {
    Hw3DContext* hw = d ? d->hw3d : nullptr;
    if (!hw) return;
    // Nothing is compared here, so every call marks the scissor id. The order is left, top, right,
    // bottom, not a width and height.
    hw->scissor[0] = static_cast<ULONG>(rect.left);
    hw->scissor[1] = static_cast<ULONG>(rect.top);
    hw->scissor[2] = static_cast<ULONG>(rect.right);
    hw->scissor[3] = static_cast<ULONG>(rect.bottom);
    Mark(hw, 73);
}

void D3dSetLegacyTextureMag(D3dDevice* d, ULONG value) {
    Hw3DContext* hw = d ? d->hw3d : nullptr;
    if (!hw) return;
    // 1 stays point sampling and every other value becomes linear.
    hw->stage_state[0][kTssMag] = value == 1 ? 1 : 2;
    Mark(hw, 103);
}

void D3dSetLegacyTextureMin(D3dDevice* d, ULONG value) {
    Hw3DContext* hw = d ? d->hw3d : nullptr;
    if (!hw) return;
    // Each legacy value packs a minify and a mip filter: 4 gives {2, 1}, linear with point mips,
    // and 5 gives {1, 2}, point with linear mips. Outside 1-6 both filters stay as they were.
    static constexpr UCHAR kMin[6][2] = {{1, 0}, {2, 0}, {1, 1}, {2, 1}, {1, 2}, {2, 2}};
    if (value >= 1 && value <= 6) {
        hw->stage_state[0][kTssMin] = kMin[value - 1][0];
        hw->stage_state[0][kTssMip] = kMin[value - 1][1];
    }
    Mark(hw, 104);
    Mark(hw, 105);
}

void D3dSetLegacyTextureMapBlend(D3dDevice* d, ULONG value) {
    Hw3DContext* hw = d ? d->hw3d : nullptr;
    if (!hw) return;
    // Operation 1 disables stage 1, so the legacy blend is worked out by stage 0 alone.
    hw->stage_state[1][kTssColorOp] = 1;
    Mark(hw, 88, 1);
    ULONG* st = hw->stage_state[0];
    ULONG color = 0, alpha = 0;
    switch (value) {
    case 2: case 6: color = 4; alpha = 0x7FFFFFFF; break;  // modulate: the legacy alpha rule
    case 3: color = 13; alpha = 3; break;
    case 4: color = 4; alpha = 4; break;
    case 8: color = 7; alpha = 3; break;
    default: break;
    }
    // Argument 2 is the texture; the second arguments set below to 0 are the diffuse colour.
    st[kTssColorArg1] = st[kTssAlphaArg1] = 2;
    if (color) {
        st[kTssColorOp] = color;
        st[kTssAlphaOp] = alpha;
        st[kTssColorArg2] = st[kTssAlphaArg2] = 0;
        // Ids 88 to 93 cover both operations and all four arguments of stage 0.
        for (ULONG id = 88; id <= 93; ++id) Mark(hw, id);
        return;
    }
    // Other values select the first argument, the plain texture. The second arguments are not
    // written, so their ids 90 and 93 are left out.
    st[kTssColorOp] = st[kTssAlphaOp] = 2;
    for (ULONG id : {88, 89, 91, 92}) Mark(hw, id);
}
