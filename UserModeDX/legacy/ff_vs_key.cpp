/*
 * Folds the fixed-function vertex state into words 2 to 6 of the program key. D3dFfVsUpdateKey
 * clears and refills just the groups its flags name, except for four bits of word 2 (lighting,
 * specular, normalize, local viewer) that it refreshes on each call. Words 0 and 1, the vertex
 * format, are read here but not written, so the caller must store them first. The light pass also
 * fills the record's light masks, which are not part of the key.
 */
#include "UserModeDX/legacy/ff_vs_key.h"

#include "layer/core/hw3d_context.h"

namespace {

constexpr ULONG kRsFogEnable = 28, kRsSpecular = 29, kRsFogTableMode = 35, kRsFogVertexMode = 140;

// Without a hardware context each state reads as 0, so specular and fog count as off.
ULONG HwState(const FfVertexState* s, ULONG state) { return s->hw ? s->hw->render_state[state] : 0; }

// The material-source flags: colour 1 needs a diffuse element, colour 2 a
// specular one.
ULONG MaterialSources(const FfVertexState* s) {
    // The order fixes the bits: each source owns two, from bit 2 up. A specular source of 2 with a
    // specular element gives 0x8 << 2 = 0x20.
    const ULONG sources[4] = {s->diffuse_source, s->specular_source, s->ambient_source, s->emissive_source};
    ULONG flags = 0;
    for (ULONG x = 0; x < 4; ++x) {
        if (sources[x] == 1 && (s->key[0] & 0x40)) flags |= 0x4u << (2 * x);
        if (sources[x] == 2 && (s->key[0] & 0x80)) flags |= 0x8u << (2 * x);
    }
    return flags;
}

}  // namespace

void D3dFfVsUpdateKey(FfVertexState* s, ULONG* rebuild) {
    ULONG& k2 = s->key[2];
    ULONG& k3 = s->key[3];
    const ULONG flags = *rebuild;
    k2 &= ~(kFfKeyLighting | kFfKeySpecular | kFfKeyNormalize | kFfKeyLocalViewer);
    if (s->lighting) k2 |= kFfKeyLighting;
    if (HwState(s, kRsSpecular)) k2 |= kFfKeySpecular;
    if (s->normalize_normals) k2 |= kFfKeyNormalize;
    if (s->local_viewer) k2 |= kFfKeyLocalViewer;
    if (flags & kFfRebuildStages) {
        const ULONG count = s->active_stages > kFfStages ? kFfStages : s->active_stages;
        // Four bits per active stage, so 3 stages give 0xFFF. A count of 8 would shift a 32-bit
        // value by 32, which is undefined, hence its own case.
        const ULONG nibble_mask = count >= 8 ? 0xFFFFFFFFu : (1u << (4 * count)) - 1;
        s->key[4] = s->stage_nibbles & nibble_mask;
        s->key[5] = s->stage_codes & ((1u << (2 * count)) - 1);
        if (s->key[4]) s->key[5] |= (count & 0xF) << 16;
        ULONG indices = 0;
        // Three bits per stage, inactive stages included: index 5 on stage 2 adds 5 << 6 = 0x140.
        for (ULONG st = 0; st < kFfStages; ++st) indices |= (s->stage_texcoord_index[st] & 7) << (3 * st);
        s->key[6] = indices;
    }
    if (flags & kFfRebuildPoint) {
        k2 &= ~(kFfKeyPointList | kFfKeyPointScale);
        if (s->primitive_type == 1) {
            k2 |= kFfKeyPointList;
            if (s->point_scale_enable) k2 |= kFfKeyPointScale;
        }
    }
    if (flags & kFfRebuildFog) {
        k3 &= ~3u;
        k2 &= ~(kFfKeyVertexFog | kFfKeyRangeFog);
        if (HwState(s, kRsFogEnable) && HwState(s, kRsFogTableMode) == 0) {
            k2 |= kFfKeyVertexFog;
            if (s->range_fog) k2 |= kFfKeyRangeFog;
            switch (HwState(s, kRsFogVertexMode)) {
            case 1: k3 |= 2; break;  // EXP
            case 2: k3 |= 3; break;  // EXP2
            case 3: k3 |= 1; break;  // LINEAR
            default: break;
            }
        }
    }
    if (flags & kFfRebuildMaterial) {
        k2 &= ~kFfKeyColourVertex;
        k3 &= ~0x3FCu;
        if (s->lighting && s->colour_vertex) {
            k2 |= kFfKeyColourVertex;
            k3 |= MaterialSources(s);
        }
    }
    if (flags & kFfRebuildBlend) {
        k2 &= ~(kFfKeyTweenPosition | kFfKeyTweenNormal | (3u << kFfKeyBlendShift));
        // Other values leave the blend count 0; 255 is D3DVBF_TWEENING, handled below.
        if (s->vertex_blend >= 1 && s->vertex_blend <= 3) k2 |= s->vertex_blend << kFfKeyBlendShift;
        if (s->vertex_blend == 255) {
            if (s->key[1] & (1u << 2)) k2 |= kFfKeyTweenPosition;
            if (s->key[1] & (1u << 3)) k2 |= kFfKeyTweenNormal;
        }
    }
    if (flags & kFfRebuildLights) {
        k2 &= ~(0xFFFu << kFfKeyPointShift);
        // The key gets only counts per type, while the masks keep which slots they came from:
        // directional, spot, point.
        s->light_masks[0] = s->light_masks[1] = s->light_masks[2] = 0;
        ULONG points = 0, directionals = 0, spots = 0;
        for (ULONG slot = 0; slot < kFfLights; ++slot) {
            if (!(s->enabled_mask & (1u << slot)) || !s->lights || s->slot_light[slot] >= s->light_capacity) continue;
            switch (s->lights[s->slot_light[slot]].light.type) {
            case kFfLightPoint: ++points; s->light_masks[2] |= 1u << slot; break;
            case kFfLightSpot: ++spots; s->light_masks[1] |= 1u << slot; break;
            case kFfLightDirectional: ++directionals; s->light_masks[0] |= 1u << slot; break;
            default: break;
            }
        }
        k2 |= (points << kFfKeyPointShift) | (directionals << kFfKeyDirectionalShift) | (spots << kFfKeySpotShift);
    }
    *rebuild = 0;
}
