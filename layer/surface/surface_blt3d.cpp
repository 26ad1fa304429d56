// The blit through the 3D engine: one textured quad drawn in the surface
// manager's private 3D context. The draw and the shader set-up go through
// the sub-object table's draw and shader services (the surface code does
// not include the draw paths, which include it).
#include "layer/surface/surface_blt3d.h"

#include <algorithm>
#include <cstring>

#include "layer/context/ctx_hw3d.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/surface/surface_blt.h"
#include "layer/surface/surface_internal.h"

namespace {

// The draw paths' non-indexed draw request, word for word (the draw
// services take it by pointer).
struct QuadDrawRequest {
    // Blt3DDrawQuad hands this record over through a reinterpret_cast to DrawRequest, so the order
    // and width of the fields are the contract: a field added, moved or resized here shifts every
    // later word the draw service reads. The record starts zeroed, and the fields Blt3DDrawQuad
    // does not set stay 0.
    ULONG start;
    ULONG primitive_count;
    ULONG edge_flags;
    ULONG zero3;
    const void* vertices;
    ULONG start_is_offset;
    ULONG notification;
    ULONG one;
    ULONG zero9;
    ULONG writer_word;
    ULONG zero11[2];
};

// In a fan every vertex after the second closes one triangle, so the quad's four corners give the
// two primitives the draw asks for.
constexpr ULONG kPrimTriangleFan = 6;
constexpr ULONG kNoEdgeFlags = 0xFFFFFFFF;
constexpr ULONG kHw3DModeBlit = 18;
constexpr ULONG kKindDirect3D = 4;
constexpr ULONG kPrepareFlush = 2, kPrepareOne = 1;
constexpr ULONG kRotationCodeShift = 8;

// Render states by their Direct3D numbers.
enum : ULONG {
    kZEnable = 7, kFillMode = 8, kShadeMode = 9, kZWriteEnable = 14, kAlphaTestEnable = 15, kLastPixel = 16,
    kSrcBlend = 19, kDestBlend = 20, kCullMode = 22, kAlphaRef = 24, kAlphaFunc = 25, kDitherEnable = 26,
    kAlphaBlendEnable = 27, kFogEnable = 28, kSpecularEnable = 29, kFogColor = 34, kFogTableMode = 35,
    kFogStart = 36, kFogEnd = 37, kFogDensity = 38, kStencilEnable = 52, kClipping = 136,
    kPointSpriteEnable = 156, kColorWriteEnable = 168, kBlendOp = 171,
};
constexpr ULONG kAllChannels = 0xF;  // red, green, blue and alpha
// Dirty-state ids of the draw.
enum : ULONG {
    kIdRenderTarget = 2, kIdBlendOff = 18, kIdTargetFlag = 17, kIdViewport = 73, kIdTargetWord = 72,
    kIdForced82 = 82, kIdSampler = 87, kIdDepthRange = 139, kIdFirst = 192, kIdFill71 = 71,
};
constexpr ULONG kSourceIds[] = {87, 88, 91, 103, 104, 105};
// Sampler states by their Direct3D numbers, the clamp address and their ids.
enum : ULONG { kTssAddressU = 13, kTssAddressV = 14, kTssMagFilter = 16, kTssMinFilter = 17, kTssMipFilter = 18 };
constexpr ULONG kAddressClamp = 3;
constexpr ULONG kAddressIds[] = {100, 101};
constexpr ULONG kDefaultIds[] = {28, 69, 6, 4, 14, 33, 34, 35, 36, 38, 39, 41, 42, 24, 25, 182, 138, 10, 20, 37,
                                 44, 9, 17, 29, 46, 22, 23, 21, 19, 15, 50, 43, 88, 89, 90, 91, 92, 93, 98, 100,
                                 101, 103, 104, 105, 107, 108, 112, 117};

// The render states are ULONG slots, so a float state is kept as its bit pattern, not converted to
// an integer: 1.0f is stored as 0x3F800000, where a plain cast would store 1.
ULONG FloatBits(float f) {
    ULONG u;
    std::memcpy(&u, &f, 4);
    return u;
}

const LayerSubObjects* Subs(LayerContext* ctx) { return ctx ? ctx->subobjects : nullptr; }

// A D3D vertex element: stream, offset, type, method, usage, usage index.
struct VertexElement {
    // Eight bytes in the layout of D3DVERTEXELEMENT9. An array of them goes to CreateVertexDecl as
    // it stands, so no padding may creep in.
    uint16_t stream, offset;
    uint8_t type, method, usage, usage_index;
};
constexpr uint8_t kDeclFloat4 = 3, kDeclFloat2 = 1, kDeclUnused = 17;
constexpr uint8_t kUsagePositionT = 9, kUsageTexcoord = 5;

}  // namespace

// Writes into whatever context is current, so the private one has to be made current first.
// Blt3DEngineDraw calls it only when it creates that context; later requests start from these
// values plus whatever earlier requests left there.
void Blt3DSetDefaults(LayerContext* ctx) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    if (!hw) return;
    ULONG* rs = hw->render_state;
    for (ULONG id : {kZEnable, kZWriteEnable, kStencilEnable, kAlphaBlendEnable, kAlphaTestEnable, kAlphaRef,
                     kFogEnable, kFogColor, kFogTableMode, kFogStart, kSpecularEnable, kLastPixel, kDitherEnable,
                     kPointSpriteEnable})
        rs[id] = 0;
    // Source factor one, destination factor zero and the add operation: the result is the source
    // colour alone, even if blending were switched on.
    rs[kSrcBlend] = 2;
    rs[kDestBlend] = 1;
    rs[kBlendOp] = 1;
    rs[kAlphaFunc] = 8;
    // No culling, so the quad is drawn whichever way its corners wind.
    rs[kCullMode] = 1;
    rs[kFogEnd] = rs[kFogDensity] = FloatBits(1.0f);
    rs[kClipping] = 1;
    rs[kFillMode] = 3;
    rs[kShadeMode] = 3;
    rs[kColorWriteEnable] = kAllChannels;  // dirty id 69: every channel written
    hw->depth_enable = 0;
    // Storing into the array tells nobody of the change; each id has to be marked for the new
    // values to be picked up.
    for (ULONG id : kDefaultIds) Hw3DMarkStateDirty(hw, id, 0);
}

// Needs a target and a surface manager, which Blt3DEngineDraw has checked. It swaps the first
// sampler word of each source surface, so Blt3DRestoreSourceFlags must follow, also when this
// returns a failure: the swap comes before the steps that can fail.
LayerStatus Blt3DSetShadersAndTextures(LayerContext* ctx, Blt3DRequest* r) {
    Hw3DContext* hw = ctx->current_3d;
    // The request's count is held to 16 because the source array, the declaration below and the
    // packed vertices are sized for that many.
    const ULONG count = std::min<ULONG>(r->source_count, kBlt3DMaxSources);
    for (ULONG i = 0; i < count && i < kHw3DSamplers; ++i) {
        hw->sampler_texture[i] = r->sources[i].surface;
        if (r->filter) {
            ULONG* st = hw->stage_state[i];
            st[kTssMagFilter] = st[kTssMinFilter] = r->filter;
            // Mip filter 0 is D3DTEXF_NONE: only one level is sampled. Clamping keeps linear
            // filtering at the quad's border from blending in texels of the opposite edge.
            st[kTssMipFilter] = 0;
            st[kTssAddressU] = st[kTssAddressV] = kAddressClamp;
            for (ULONG id : kAddressIds) Hw3DMarkStateDirty(hw, id, i);
        }
        if (r->sources[i].surface) {
            // The saved word lives in the request itself, so the same request object has to reach
            // Blt3DRestoreSourceFlags.
            r->sources[i].saved_flags = r->sources[i].surface->sampler_words[0];
            r->sources[i].surface->sampler_words[0] = r->sources[i].sampler_state;
        }
        for (ULONG id : kSourceIds) Hw3DMarkStateDirty(hw, id, i);
    }
    hw->render_target[0] = r->target;
    Hw3DMarkStateDirty(hw, kIdRenderTarget, 0);
    const LONG whole[4] = {0, 0, static_cast<LONG>(r->target->width), static_cast<LONG>(r->target->height)};
    // Blt3DBuildQuad makes the same choice of rectangle. The two must agree, or the quad would be
    // drawn outside its own viewport.
    const LONG* tr = r->target_rect && !r->whole_target ? r->target_rect : whole;
    // The viewport takes origin and size, the scissor below the edges themselves. A rectangle of
    // 10, 20, 110, 70 gives a viewport at 10, 20 of 100 by 50.
    hw->viewport = {static_cast<ULONG>(tr[0]), static_cast<ULONG>(tr[1]), static_cast<ULONG>(tr[2] - tr[0]),
                    static_cast<ULONG>(tr[3] - tr[1]), 0.0f, 1.0f};
    for (int i = 0; i < 4; ++i) hw->scissor[i] = static_cast<ULONG>(tr[i]);
    Hw3DMarkStateDirty(hw, kIdViewport, 0);
    Hw3DMarkStateDirty(hw, kIdDepthRange, 0);

    const LayerSubObjects* subs = Subs(ctx);
    const ShaderServices* sh = subs ? subs->shaders : nullptr;
    SurfaceManager* sm = ctx->surface_manager;
    // The vertex declaration of the selector, made once.
    if (sh && sh->CreateVertexDecl && sh->SetVertexDecl) {
        // A declaration handle is odd and positive; the private context's
        // handles are its own, apart from the application's.
        const LONG handle = static_cast<LONG>(2 * (r->vs_selector & 0xFF) + 1);
        const ULONG bit = 1u << (r->vs_selector & 31);
        VertexElement decl[kBlt3DMaxSources + 2] = {};
        // The quad's corners are target pixels (x, y, z, 1/w): pre-transformed.
        decl[0] = {0, 0, kDeclFloat4, 0, kUsagePositionT, 0};
        // The position fills the first 16 bytes and each coordinate pair 8 more, so source 2
        // starts at byte 32. Blt3DDrawQuad packs its floats to these offsets; change both
        // together.
        for (ULONG i = 0; i < count; ++i)
            decl[i + 1] = {0, static_cast<uint16_t>(16 + 8 * i), kDeclFloat2, 0, kUsageTexcoord, static_cast<uint8_t>(i)};
        decl[count + 1] = {0xFF, 0, kDeclUnused, 0, 0, 0};
        // The declaration is created from the source count of the first request with this selector
        // and reused afterwards, so a selector has to stand for one source count.
        if (!(sm->blit3d_state[0] & bit)) {
            const ScCreateRecord rec = {handle, decl, count + 2};
            // The bit is still clear here, so a later request tries the creation again.
            if (sh->CreateVertexDecl(ctx, &rec) != 0) return kLayerFailed;
            sm->blit3d_state[0] |= bit;
        }
        const ScHandleRecord set = {handle};
        sh->SetVertexDecl(ctx, &set);
    }
    // The pixel program of the index, made once and set unless current.
    if (r->ps_tokens && sh && sh->CreatePixelShader && sh->SetPixelShader) {
        // Program handles are negative, which keeps them apart from the positive declaration
        // handles: index 3 gives -0x203, that is -515.
        const LONG handle = -static_cast<LONG>(0x200 + (r->ps_index & 0xFF));
        const ULONG bit = 1u << (r->ps_index & 31);
        if (!(sm->blit3d_state[1] & bit)) {
            const ScCreateRecord rec = {handle, r->ps_tokens, r->ps_length};
            if (sh->CreatePixelShader(ctx, &rec) != 0) return kLayerFailed;
            sm->blit3d_state[1] |= bit;
        }
        // Word 2 remembers the program last set in the private context, and it is updated only
        // after the set succeeds, so a failed set is not taken for current next time.
        if ((r->flags & kBlt3DReloadProgram) || sm->blit3d_state[2] != static_cast<ULONG>(handle)) {
            const ScHandleRecord set = {handle};
            if (sh->SetPixelShader(ctx, &set) != 0) return kLayerFailed;
            sm->blit3d_state[2] = static_cast<ULONG>(handle);
        }
    }
    // The blit program's constants: their values into the constant store,
    // then the change noted.
    if (r->constants && r->constant_count && sh) {
        // Counted in constants of four floats, not in floats: a count of 3 reads 12 floats.
        const ULONG count = std::min<ULONG>(r->constant_count, kBlt3DMaxConstants);
        if (sh->StorePixelConstants) sh->StorePixelConstants(ctx, 0, count, r->constants);
        if (sh->ConstantsChanged) sh->ConstantsChanged(ctx, 0, 0, count);
    }
    return kLayerOk;
}

void Blt3DBuildQuad(LayerContext* ctx, const Blt3DRequest* r, Blt3DVertex v[4]) {
    (void)ctx;
    std::memset(v, 0, 4 * sizeof(Blt3DVertex));
    const LONG whole[4] = {0, 0, static_cast<LONG>(r->target->width), static_cast<LONG>(r->target->height)};
    const LONG* tr = r->target_rect && !r->whole_target ? r->target_rect : whole;
    // Corners run left top, right top, right bottom, left bottom, the order a fan needs to cover
    // the rectangle without crossing itself.
    const float xs[4] = {static_cast<float>(tr[0]), static_cast<float>(tr[2]), static_cast<float>(tr[2]),
                         static_cast<float>(tr[0])};
    const float ys[4] = {static_cast<float>(tr[1]), static_cast<float>(tr[1]), static_cast<float>(tr[3]),
                         static_cast<float>(tr[3])};
    for (int k = 0; k < 4; ++k) {
        v[k].x = xs[k];
        v[k].y = ys[k];
        // The fourth component is 1/w for pre-transformed vertices; 1 on every corner means no
        // perspective, so texture coordinates run evenly across the quad. z stays 0 from the
        // memset.
        v[k].w = 1.0f;
        for (ULONG i = 0; i < std::min<ULONG>(r->source_count, kBlt3DMaxSources); ++i) {
            const float* t = r->sources[i].rect;
            // Corners 0 and 3 are the left edge, 0 and 1 the top edge, matching the order of xs
            // and ys.
            v[k].uv[i][0] = (k == 0 || k == 3) ? t[0] : t[2];
            v[k].uv[i][1] = (k < 2) ? t[1] : t[3];
        }
    }
}

LayerStatus Blt3DDrawQuad(LayerContext* ctx, const Blt3DRequest* r, Blt3DVertex v[4]) {
    const LayerSubObjects* subs = Subs(ctx);
    if (!subs || !subs->draws || !subs->draws->DrawPrimitive2) return kLayerFailed;
    // The vertices as the declaration lays them out: the position, then
    // one coordinate pair per source.
    const ULONG sources = std::min<ULONG>(r->source_count, kBlt3DMaxSources);
    // Blt3DVertex always has room for 16 pairs, while the declaration describes only those in use,
    // so the vertices are repacked. One source gives 6 floats, a stride of 24 bytes.
    const ULONG floats = 4 + 2 * sources;
    float packed[4 * (4 + 2 * kBlt3DMaxSources)];
    for (ULONG k = 0; k < 4; ++k) {
        float* p = packed + k * floats;
        p[0] = v[k].x, p[1] = v[k].y, p[2] = v[k].z, p[3] = v[k].w;
        for (ULONG i = 0; i < sources; ++i) p[4 + 2 * i] = v[k].uv[i][0], p[5 + 2 * i] = v[k].uv[i][1];
    }
    QuadDrawRequest d = {};
    d.primitive_count = 2;
    d.edge_flags = kNoEdgeFlags;
    // The request points at a local array, so the draw service must have taken the vertices by the
    // time it returns.
    d.vertices = packed;
    d.start_is_offset = 1;
    d.one = 1;
    d.writer_word = r->whole_target ? 2 : 1;  // the quad mode
    const ULONG st = subs->draws->DrawPrimitive2(ctx, kPrimTriangleFan, reinterpret_cast<DrawRequest*>(&d));
    return st == 0 ? kLayerOk : kLayerFailed;
}

void Blt3DRestoreSourceFlags(LayerContext* ctx, Blt3DRequest* r) {
    (void)ctx;
    for (ULONG i = 0; i < std::min<ULONG>(r->source_count, kBlt3DMaxSources); ++i)
        if (r->sources[i].surface) r->sources[i].surface->sampler_words[0] = r->sources[i].saved_flags;
}

// Borrows the current-context slot, the target's row units, the sources' sampler words and the
// blend state, and puts each back at the end. Once the private context exists, set-up and draw
// failures run on to that common ending; a new early return would leave the borrowed values
// changed.
LayerStatus Blt3DEngineDraw(LayerContext* ctx, Blt3DRequest* r) {
    if (!ctx || !r || !r->target || !ctx->surface_manager) return kLayerFailed;
    SurfaceManager* sm = ctx->surface_manager;
    Hw3DContext* previous = ctx->current_3d;
    if (!sm->blit3d_context) {
        Hw3DContext* hw = nullptr;
        if (CtxCreateHw3DContext(ctx, &hw) != kLayerOk || !hw) {
            // The creation may already have changed the current context, so the caller's is put
            // back before giving up.
            CtxSetCurrentHw3DContext(ctx, previous);
            return kLayerFailed;
        }
        sm->blit3d_context = hw;
        hw->linked_mode = 0;
        CtxSetHw3DMode(hw, kHw3DModeBlit);
        CtxLinkHw3DContext(ctx, hw);
        // Has to precede Blt3DSetDefaults, which writes to the current context.
        CtxSetCurrentHw3DContext(ctx, hw);
        const ULONG kind = ctx->kind;
        ctx->kind = kKindDirect3D;
        Blt3DSetDefaults(ctx);
        ctx->kind = kind;
    } else {
        CtxSetCurrentHw3DContext(ctx, sm->blit3d_context);
    }
    Hw3DContext* hw = sm->blit3d_context;
    // The private context runs with the engine state of the context it interrupts, or 0 if none
    // was current.
    CtxSetEngineState(ctx, previous ? previous->engine_state : 0);
    CtxPrepareEngine(ctx, kPrepareFlush);

    SurfaceObject* t = r->target;
    Hw3DMarkStateDirty(hw, kIdTargetFlag, (t->kind_flags2 & kSurf2Retarget16) ? 1 : 0);
    const ULONG units = t->tiles_per_row;
    // Either bit of kBlt3DRotate is enough, and the surface's rotation code must not be zero. A
    // height of 1080 gives 1143 >> 7 = 8, then 8 * 2 + 1 = 17.
    if ((r->flags & kBlt3DRotate) && !(r->flags & kBlt3DRotateKeep) && ((t->layout_bits >> kRotationCodeShift) & 0xFF))
        t->tiles_per_row = ((t->height + 63) >> 7) * 2 + 1;
    Hw3DMarkStateDirty(hw, kIdFirst, 0);
    if (r->flags & kBlt3DForce82) Hw3DMarkStateDirty(hw, kIdForced82, 0);
    // Saved because the private context outlives the request: a blend state left at 0 would carry
    // over to the next one.
    const ULONG blend = hw->render_state[kAlphaBlendEnable];
    if (r->flags & kBlt3DNoBlend) {
        hw->render_state[kAlphaBlendEnable] = 0;
        for (ULONG id : {kIdBlendOff, kIdFill71, kIdTargetFlag}) Hw3DMarkStateDirty(hw, id, 0);
    }

    LayerStatus result = Blt3DSetShadersAndTextures(ctx, r);
    if (result == kLayerOk) {
        Blt3DVertex v[4];
        Blt3DBuildQuad(ctx, r, v);
        result = Blt3DDrawQuad(ctx, r, v);
    }

    CtxPrepareEngine(ctx, kPrepareFlush);
    // The flag is a mask of three bits, any of which asks for this second step.
    if (r->flags & kBlt3DPrepareAfter) CtxPrepareEngine(ctx, kPrepareOne);
    Blt3DRestoreSourceFlags(ctx, r);
    hw->render_state[kAlphaBlendEnable] = blend;
    t->tiles_per_row = units;
    // The private context lives on after the request, so its pointers to the target and the
    // sources are cleared; otherwise they could outlast the surfaces.
    hw->render_target[0] = nullptr;
    Hw3DMarkStateDirty(hw, kIdTargetWord, 0);
    // The same bounds as in Blt3DSetShadersAndTextures, so the slots emptied are exactly those it
    // filled.
    for (ULONG i = 0; i < std::min<ULONG>(r->source_count, kBlt3DMaxSources) && i < kHw3DSamplers; ++i) {
        hw->sampler_texture[i] = nullptr;
        Hw3DMarkStateDirty(hw, kIdSampler, i);
    }
    CtxSetCurrentHw3DContext(ctx, previous);
    return result == kLayerOk ? kLayerOk : kLayerFailed;
}
