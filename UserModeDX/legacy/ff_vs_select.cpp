/*
 * Picks, builds and binds the generated vertex program for each fixed-function draw.
 * D3dFfValidateVertexProgram compares the draw's format, primitive type and stage count with the
 * record, brings the key up to date, and looks the key up in a ring of cached nodes; a miss
 * assembles a program and creates it in the layer. It then binds the node's handle if it differs
 * from the bound one, sets the texture-coordinate maps and uploads dirty constants. Application
 * shaders and pre-transformed vertices return early, before the key is updated.
 */
#include "UserModeDX/legacy/ff_vs_select.h"

#include <cstring>

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/front/shaders.h"
#include "UserModeDX/legacy/ff_cache_ring.h"
#include "UserModeDX/legacy/ff_vertex_state.h"
#include "UserModeDX/legacy/ff_vs_assemble.h"
#include "UserModeDX/legacy/ff_vs_key.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/subobjects.h"
#include "layer/shader/objects/shader_objects.h"

namespace {

constexpr ULONG kPointList = 1;
constexpr ULONG kIdentityMap = 0x76543210;

const ShaderServices* Services(LayerContext* ctx) {
    return ctx && ctx->subobjects ? ctx->subobjects->shaders : nullptr;
}

// Generated handles are negative and are translated for the layer: -3 becomes 6, while 0 stays 0
// and stands for no generated program.
void Bind(FfVertexState* s, LayerContext* ctx, LONG handle) {
    const ScHandleRecord r = {D3dFfVsLayerHandle(handle)};
    if (const ShaderServices* sc = Services(ctx); sc && sc->SetVertexShader) sc->SetVertexShader(ctx, &r);
    s->bound_handle = handle;
}

void Delete(LayerContext* ctx, LONG handle) {
    const ScHandleRecord r = {D3dFfVsLayerHandle(handle)};
    if (ctx && ctx->subobjects && ctx->subobjects->ScDeleteVertexShader) ctx->subobjects->ScDeleteVertexShader(ctx, &r);
}

// What the upload asks of the bound program.
FfProgramCacheNode UploadView(const FfVsCacheNode* n) {
    // Read from the node's own key and requirements, so the upload matches the program that was
    // chosen.
    FfProgramCacheNode v = {};
    v.requirements = n->requirements;
    v.tweening = (n->key[2] & (kFfKeyTweenPosition | kFfKeyTweenNormal)) != 0;
    v.point_scaling = (n->key[2] & kFfKeyPointScale) != 0;
    v.vertex_fog = (n->key[2] & kFfKeyVertexFog) != 0;
    return v;
}

}  // namespace

bool D3dFfVsKeyDiffers(const ULONG* a, const ULONG* b) {
    for (ULONG i = 0; i < kFfVsKeyWords; ++i)
        if (a[i] != b[i]) return true;
    return false;
}

// The ring is circular, so the walk ends on coming back to the head. A hit moves to the front. A
// miss stores the key in the node before any program exists, so the caller must create the program
// or give the node back; otherwise a later lookup would hit a node without one.
bool D3dFfVsCacheLookup(FfVertexState* s, LayerContext* ctx, FfVsCacheNode** out) {
    if (s->head) {
        FfVsCacheNode* n = s->head;
        do {
            if (!D3dFfVsKeyDiffers(n->key, s->key)) {
                FfRingUnlink(s, n);
                FfRingPushFront(s, n);
                *out = n;
                return false;
            }
            n = n->next;
        } while (n != s->head);
    }
    FfVsCacheNode* node = FfRingTake(s, s->nodes, kFfVsCacheNodes, [&](LONG h) { Delete(ctx, h); });
    std::memcpy(node->key, s->key, sizeof node->key);
    *out = node;
    return true;
}

bool D3dFfVsCreateProgram(FfVertexState* s, LayerContext* ctx, FfVsCacheNode* node) {
    if (!s->tokens || !s->token_capacity) return false;
    std::memset(s->tokens, 0, s->token_capacity * sizeof(ULONG));
    ULONG size = 0;
    if (!D3dFfVsAssemble(s, s->tokens, s->token_capacity, &size)) return false;
    // The size is in bytes, as the assembler returns it, not in tokens.
    const ScCreateRecord create = {D3dFfVsLayerHandle(node->handle), s->tokens, size};
    const ShaderServices* sc = Services(ctx);
    return sc && sc->CreateVertexShader && sc->CreateVertexShader(ctx, &create) == 0;
}

void D3dFfVsReleasePrograms(FfVertexState* s, LayerContext* ctx) {
    if (!ctx || !s->nodes) return;
    // Handles count down from -1: a last_handle of -3 deletes -1, -2 and -3, which are layer
    // handles 2, 4 and 6. With 0 the loop does not run.
    for (LONG h = -1; h >= s->last_handle; --h) Delete(ctx, h);
}

void D3dFfValidateVertexProgram(D3dDevice* d, ULONG primitive_type) {
    D3dFfVertexState* v = d ? d->ff_vertex : nullptr;
    Hw3DContext* hw = d ? d->hw3d : nullptr;
    if (!v || !hw) return;
    FfVertexState* s = &v->ff;
    LayerContext* ctx = d->layer;
    // Only this draw's failure refuses it.
    hw->draw.ff_skip_draw = 0;
    D3dShaderView view = {};
    if (!D3dGetShaderView(d, &view)) return;
    // The declaration flags: the format code of the current input (a
    // declaration's is the code its elements amount to), and the second
    // position, second normal and blend-index bits of its elements.
    const ULONG format = view.vertex_input && !(view.vertex_input & 1) ? view.vertex_input : ScInputFormat(hw);
    if (!format) return;
    const uint64_t flags = (hw->vp_decl.input_format & ~uint64_t{0xFFFFFFFF}) | format;
    if (!view.ff_vertex) {
        // The application's shader rules.
        s->bound_handle = 0;
        s->hw_texcoord_map = kIdentityMap;
        s->pixel_texcoord_map = D3dFfTexCoordIndexMap(s);
        return;
    }
    ULONG& rebuild = v->change_mask;
    // Only a switch into or out of point lists matters to the key; going from lines to triangles
    // sets no flag.
    if ((primitive_type == kPointList) != (s->primitive_type == kPointList)) rebuild |= kFfRebuildPoint;
    s->primitive_type = primitive_type;
    const ULONG low = static_cast<ULONG>(flags), high = static_cast<ULONG>(flags >> 32);
    if (low != s->key[0] || high != s->key[1]) {
        s->key[0] = low;
        s->key[1] = high;
        // Material sources test bits of word 0 and tweening tests bits of word 1, so both groups
        // follow a format change.
        rebuild |= kFfRebuildMaterial | kFfRebuildBlend;
    }
    const ULONG stages = ctx ? ScGetActiveStageCount(ctx) : 0;
    if (stages != s->active_stages) {
        s->active_stages = stages;
        rebuild |= 0x100000;
    }
    // 0x400E is the position mask of a vertex format code and 4 is D3DFVF_XYZRHW. Rebuild flags
    // raised so far stay pending for a later draw that needs a program.
    if ((low & 0x400E) == 4) {
        // Pre-transformed vertices: no program.
        if (s->bound_handle) Bind(s, ctx, 0);
        s->hw_texcoord_map = D3dFfTexCoordIndexMap(s);
        s->pixel_texcoord_map = s->hw_texcoord_map;
        return;
    }
    FfVsCacheNode* node = nullptr;
    if (!rebuild && s->bound_handle < 0 && s->head) {
        node = s->head;
    } else {
        if (rebuild) D3dFfVsUpdateKey(s, &rebuild);
        // A node whose creation failed left the ring, so the next draw of
        // its state builds the program again.
        if (D3dFfVsCacheLookup(s, ctx, &node)) {
            if (!D3dFfVsCreateProgram(s, ctx, node)) {
                FfRingGiveBack(s, s->nodes, node);
                hw->draw.ff_skip_draw = 1;
                return;
            }
            // The assembler leaves these results in the record. They are copied to the node
            // because a later hit skips assembly and would otherwise find another program's values
            // there.
            node->texcoord_map = s->texcoord_map;
            node->texcoord_count = s->texcoord_count;
            node->requirements = s->requirements;
            node->used_constants[0] = s->used_constants[0];
            node->used_constants[1] = s->used_constants[1];
        }
    }
    if (s->bound_handle != node->handle) {
        s->vs_changed = 1;
        Bind(s, ctx, node->handle);
    }
    // The mask drops the stage count in bits 16 to 19 of word 5, so only per-stage bits select the
    // program's own map.
    const bool routed = node->key[4] || (node->key[5] & ~0xF0000u);
    s->hw_texcoord_map = routed ? node->texcoord_map : D3dFfTexCoordIndexMap(s);
    s->hw_texcoord_count = node->texcoord_count;
    s->pixel_texcoord_map = s->hw_texcoord_map;
    if (s->dirty[0] || s->dirty[1]) {
        const FfProgramCacheNode view = UploadView(node);
        D3dFfUploadVertexConstants(ctx, s, &view);
    }
    // Under the application workaround that scans matrices for NaNs, a
    // program reading a matrix block that holds one would place or light
    // every vertex with undefined values: the draw is refused instead.
    // (Without the workaround the blocks are not scanned and stay clear.)
    if ((node->used_constants[0] & s->nan_blocks[0]) || (node->used_constants[1] & s->nan_blocks[1]))
        hw->draw.ff_skip_draw = 1;
}
