// Lights, material, transforms and clip planes.
#include "UserModeDX/front/transform_light.h"

#include <cstdint>
#include <cstring>

#include "UserModeDX/front/state_record.h"
#include "layer/core/mem_alloc.h"

namespace {

constexpr ULONG kLightGrowth = 128;
constexpr ULONG kAppProjectionRule = 336;
constexpr ULONG kFloatMinusOne = 0xBF800000;

D3dStateBlock* Recording(D3dDevice* d) {
    return d->recording ? static_cast<D3dStateBlock*>(d->current_block) : nullptr;
}

// The slot that holds `index`, or -1.
int SlotOf(const D3dFfVertexState* v, ULONG index) {
    for (ULONG s = 0; s < kFfLightSlots; ++s) {
        if (v->slot_light[s] == static_cast<LONG>(index)) return static_cast<int>(s);
    }
    return -1;
}

// New data for the light of a slot: its registers are rewritten; the
// program changes only when the light's type did.
void SlotChanged(D3dFfVertexState* v, ULONG slot, bool type_changed) {
    const ULONG bit = 1u << slot;
    v->slot_changed |= bit;
    v->ff.dirty[0] |= (bit << 8) | (bit << 16);
    v->ff.dirty[1] |= 1u << (slot + 11);
    if (type_changed) v->change_mask |= 0x1000u << slot;
}

// Appends a light call record to the block's buffer (dropped when memory
// runs out or the buffer is full).
void RecordLight(D3dStateBlock* b, ULONG index, ULONG type, const D3DDDI_LIGHT* light) {
    const ULONG size = kLightCallHeader + (type == kLightCallData ? sizeof(D3DDDI_LIGHT) : 0);
    if (type == kLightCallData && !light) return;
    if (b->light_bytes > kLightBufferLimit - size) return;
    void* p = nullptr;
    if (HostAllocTagged(b->light_bytes + size, kTagLayer, &p) != kLayerOk || !p) return;
    auto* grown = static_cast<UCHAR*>(p);
    if (b->light_bytes) std::memcpy(grown, b->light_buffer, b->light_bytes);
    HostFree(b->light_buffer);
    UCHAR* at = grown + b->light_bytes;
    const ULONG header[2] = {index, type};
    std::memcpy(at, header, sizeof header);
    if (type == kLightCallData) std::memcpy(at + kLightCallHeader, light, sizeof(D3DDDI_LIGHT));
    b->light_buffer = grown;
    b->light_bytes += size;
    ++b->light_records;
    b->mask_b |= kSbLights;
}

ULONG BlendMatrices(const D3dDevice* d) {
    const D3DCAPS9* caps = d->caps ? d->caps->descriptor[0].caps9 : nullptr;
    return caps ? caps->common.MaxVertexBlendMatrices : 0;
}

// The projection rule of one application: a projection that differs from
// the last one only in the third element of its fourth row gets a slope
// depth bias of -1.
void ProjectionRule(D3dDevice* d, const float (&m)[16]) {
    D3dFfVertexState* v = d->ff_vertex;
    Hw3DContext* hw = d->hw3d;
    if (!hw) return;
    bool others_equal = true;
    for (ULONG i = 0; i < 16; ++i) {
        if (i != 14 && v->saved_projection[i] != m[i]) others_equal = false;
    }
    if (v->projection_flag && others_equal && v->saved_projection[14] != m[14]) {
        hw->render_state[175] = kFloatMinusOne;
        hw->render_state[195] = 0;
        v->projection_flag = 0;
    } else {
        hw->render_state[175] = 0;
        hw->render_state[195] = 0;
        v->projection_flag = 1;
    }
    D3dMarkHwStateDirty(hw, 30);
    std::memcpy(v->saved_projection, m, sizeof v->saved_projection);
}

// The enabled lights in slot order for the software vertex pipeline.
void CopyEnabledLights(const D3dFfVertexState* v, Hw3DContext* hw) {
    ULONG n = 0;
    for (ULONG s = 0; s < kFfLightSlots && n < kHw3DVpLights; ++s) {
        if (!(v->active_mask & (1u << s)) || v->slot_light[s] < 0) continue;
        const ULONG index = static_cast<ULONG>(v->slot_light[s]);
        if (index >= v->light_count || !v->lights[index].enabled) continue;
        const D3DDDI_LIGHT& l = v->lights[index].desc;
        Hw3DLight& out = hw->vp_light[n++];
        out.type = l.Type;
        std::memcpy(out.diffuse, l.Diffuse, sizeof out.diffuse);
        std::memcpy(out.specular, l.Specular, sizeof out.specular);
        std::memcpy(out.ambient, l.Ambient, sizeof out.ambient);
        std::memcpy(out.position, l.Position, sizeof out.position);
        std::memcpy(out.direction, l.Direction, sizeof out.direction);
        out.range = l.Range;
        out.falloff = l.Falloff;
        out.attenuation0 = l.Attenuation0;
        out.attenuation1 = l.Attenuation1;
        out.attenuation2 = l.Attenuation2;
        out.theta = l.Theta;
        out.phi = l.Phi;
    }
    hw->vp_light_count = n;
    hw->vp_dirty |= kHw3DVpDirtyLights;
}

}  // namespace

namespace {

// A zeroed table of `count` records holding the first `used` of `old`.
template <typename T>
T* GrownTable(const T* old, ULONG used, uint64_t count) {
    const uint64_t bytes = count * sizeof(T);  // at most (0x10000 + 128) x 116
    void* p = nullptr;
    if (HostAllocTagged(bytes, kTag3D, &p) != kLayerOk || !p) return nullptr;
    std::memset(p, 0, static_cast<size_t>(bytes));
    if (old) std::memcpy(p, old, used * sizeof(T));
    return static_cast<T*>(p);
}

// The generated programs' record follows the front end's table: the light
// at `index`, then the enabled slots.
void SyncFfLights(D3dFfVertexState* v, ULONG index) {
    FfVertexState& ff = v->ff;
    if (ff.lights && index < ff.light_capacity && index < v->light_count) {
        const D3dFfLight& from = v->lights[index];
        FfLightEntry& to = ff.lights[index];
        const D3DDDI_LIGHT& l = from.desc;
        to.light.type = l.Type;
        std::memcpy(&to.light.diffuse, l.Diffuse, sizeof to.light.diffuse);
        std::memcpy(&to.light.specular, l.Specular, sizeof to.light.specular);
        std::memcpy(&to.light.ambient, l.Ambient, sizeof to.light.ambient);
        std::memcpy(to.light.position, l.Position, sizeof to.light.position);
        std::memcpy(to.light.direction, l.Direction, sizeof to.light.direction);
        to.light.range = l.Range;
        to.light.falloff = l.Falloff;
        to.light.attenuation0 = l.Attenuation0;
        to.light.attenuation1 = l.Attenuation1;
        to.light.attenuation2 = l.Attenuation2;
        to.light.theta = l.Theta;
        to.light.phi = l.Phi;
        to.words[0] = from.created;
        to.words[1] = from.has_data;
        to.enabled = from.enabled;
    }
    for (ULONG s = 0; s < kFfLightSlots; ++s) ff.slot_light[s] = v->slot_light[s] < 0 ? 0 : static_cast<ULONG>(v->slot_light[s]);
    ff.enabled_mask = v->active_mask;
    ff.enabled_count = v->active_count;
}

}  // namespace

bool D3dGrowLightTable(D3dFfVertexState* v, ULONG index) {
    if (index < v->light_count) return true;
    if (index >= kFfMaxLights) return false;
    const uint64_t count = uint64_t{index} + kLightGrowth;
    FfLightEntry* ff = GrownTable(v->ff.lights, v->ff.light_capacity, count);
    D3dFfLight* lights = ff ? GrownTable(v->lights, v->light_count, count) : nullptr;
    if (!lights) {
        HostFree(ff);
        return false;
    }
    HostFree(v->ff.lights);
    HostFree(v->lights);
    v->ff.lights = ff;
    v->ff.light_capacity = static_cast<ULONG>(count);
    v->lights = lights;
    v->light_count = static_cast<ULONG>(count);
    return true;
}

HRESULT D3dCreateLight(D3dDevice* d, const ULONG* indices, ULONG count) {
    D3dFfVertexState* v = d ? d->ff_vertex : nullptr;
    if (!v || (count && !indices)) return E_INVALIDARG;
    for (ULONG i = 0; i < count; ++i) {
        if (!D3dGrowLightTable(v, indices[i])) return E_OUTOFMEMORY;
        D3dFfLight& l = v->lights[indices[i]];
        l.desc = {};
        l.desc.Type = 3;
        l.desc.Diffuse[0] = l.desc.Diffuse[1] = l.desc.Diffuse[2] = 1.0f;
        l.desc.Direction[2] = 1.0f;
        l.desc.Attenuation0 = 1.0f;
        l.created = 1;
        SyncFfLights(v, indices[i]);
    }
    return S_OK;
}

void D3dEnableLight(D3dFfVertexState* v, ULONG index) {
    D3dFfLight& l = v->lights[index];
    if (l.enabled) return;
    int slot = SlotOf(v, index);
    for (ULONG s = 0; slot < 0 && s < kFfLightSlots; ++s) {
        if (v->slot_light[s] < 0) slot = static_cast<int>(s);
    }
    for (ULONG s = 0; slot < 0 && s < kFfLightSlots; ++s) {
        if (!(v->active_mask & (1u << s))) slot = static_cast<int>(s);
    }
    if (slot < 0) return;  // eight lights are on
    const ULONG bit = 1u << slot;
    l.enabled = 1;
    if (v->slot_light[slot] != static_cast<LONG>(index)) {
        v->slot_light[slot] = static_cast<LONG>(index);
        v->slot_changed |= bit;
        v->ff.dirty[1] |= 1u << (slot + 11);
    }
    if (!(v->active_mask & bit)) ++v->active_count;
    v->active_mask |= bit;
    v->slot_byte[slot] = 0xFF;
    v->ff.dirty[0] |= (bit << 8) | (bit << 16);
    v->change_mask |= 0x1000u << slot;
    SyncFfLights(v, index);
}

void D3dDisableLight(D3dFfVertexState* v, ULONG index) {
    D3dFfLight& l = v->lights[index];
    if (!v->active_count || !l.enabled) return;
    l.enabled = 0;
    const int slot = SlotOf(v, index);
    if (slot >= 0 && (v->active_mask & (1u << slot))) {
        --v->active_count;
        v->active_mask &= ~(1u << slot);
        v->change_mask |= 0x1000u << slot;
    }
    SyncFfLights(v, index);
}

void D3dStoreLightData(D3dFfVertexState* v, ULONG index, const D3DDDI_LIGHT& light) {
    D3dFfLight& l = v->lights[index];
    const bool type_changed = l.desc.Type != light.Type;
    l.desc = light;
    l.created = l.has_data = 1;
    const int slot = SlotOf(v, index);
    if (slot >= 0) SlotChanged(v, static_cast<ULONG>(slot), type_changed);
    SyncFfLights(v, index);
}

ULONG D3dSetLight(D3dDevice* d, ULONG index, ULONG type, const D3DDDI_LIGHT* light) {
    D3dFfVertexState* v = d ? d->ff_vertex : nullptr;
    if (!v || type > kLightCallData || (type == kLightCallData && !light)) return 0;
    if (D3dStateBlock* b = Recording(d)) {
        RecordLight(b, index, type, light);
        return 0;
    }
    if (!D3dGrowLightTable(v, index)) return 1;
    if (type == kLightCallEnable) D3dEnableLight(v, index);
    else if (type == kLightCallDisable) D3dDisableLight(v, index);
    else D3dStoreLightData(v, index, *light);
    if (d->hw3d) CopyEnabledLights(v, d->hw3d);
    return 0;
}

ULONG D3dSetLightData(D3dDevice* d, const UCHAR* records, ULONG count, ULONG bytes) {
    ULONG at = 0;
    for (ULONG i = 0; records && i < count && bytes - at >= kLightCallHeader; ++i) {
        ULONG header[2];
        std::memcpy(header, records + at, sizeof header);
        const ULONG size = kLightCallHeader + (header[1] == kLightCallData ? sizeof(D3DDDI_LIGHT) : 0);
        if (bytes - at < size) break;
        D3DDDI_LIGHT light;
        if (header[1] == kLightCallData) std::memcpy(&light, records + at + kLightCallHeader, sizeof light);
        if (D3dSetLight(d, header[0], header[1], &light)) break;
        at += size;
    }
    return at + 4;
}

void D3dSetMaterial(D3dDevice* d, const float (&m)[17]) {
    D3dFfVertexState* v = d ? d->ff_vertex : nullptr;
    if (!v) return;
    if (D3dStateBlock* b = Recording(d)) {
        std::memcpy(b->material, m, sizeof b->material);
        b->mask_b |= kSbMaterial;
        return;
    }
    if (std::memcmp(v->material, m, sizeof v->material) == 0) return;
    std::memcpy(v->material, m, sizeof v->material);
    static_assert(sizeof(FfMaterial9) == sizeof v->material, "D3DMATERIAL9 order: diffuse, ambient, specular, emissive, power");
    std::memcpy(&v->ff.material, m, sizeof v->material);
    v->ff.dirty[0] |= 0x1FF0000;
    v->ff.dirty[1] |= 0x400;
    if (Hw3DContext* hw = d->hw3d) {
        std::memcpy(hw->material, m, sizeof hw->material);
        hw->vp_dirty |= kHw3DVpDirtyMaterial;
    }
}

bool D3dTransformSlot(ULONG state, ULONG* ff_slot, ULONG* block_bit) {
    // Block bits: world 0 0x4, view 0x8, projection 0x10, texture 0-3
    // 0x20-0x100, world 1-3 0x200-0x800, texture 4-7 0x1000-0x8000.
    ULONG world = 4;
    if (state >= 256 && state <= 259) world = state - 256;
    else if (state == 1) world = 0;
    else if (state >= 4 && state <= 6) world = state - 3;
    if (world < 4) {
        *ff_slot = 8 + world;
        *block_bit = world == 0 ? 0x4 : 0x200u << (world - 1);
        return true;
    }
    if (state == 2 || state == 3) {
        *ff_slot = state == 2 ? 12 : 13;
        *block_bit = state == 2 ? 0x8 : 0x10;
        return true;
    }
    if (state >= 16 && state <= 23) {
        const ULONG n = state - 16;
        *ff_slot = n;
        *block_bit = n < 4 ? 0x20u << n : 0x1000u << (n - 4);
        return true;
    }
    return false;
}

void D3dSetTransform(D3dDevice* d, ULONG state, const float (&m)[16]) {
    D3dFfVertexState* v = d ? d->ff_vertex : nullptr;
    ULONG slot = 0, bit = 0;
    if (!v || !D3dTransformSlot(state, &slot, &bit)) return;
    if (D3dStateBlock* b = Recording(d)) {
        ULONG k = 0;
        while ((bit >> (k + 2)) != 1) ++k;
        b->transforms[k].state = state;
        std::memcpy(b->transforms[k].matrix, m, sizeof b->transforms[k].matrix);
        b->mask_b |= bit;
        return;
    }
    if (slot >= 8 && slot < 12 && slot - 8 >= BlendMatrices(d)) return;
    if (std::memcmp(D3dFfMatrix(v, slot), m, sizeof m) == 0) return;
    std::memcpy(D3dFfMatrix(v, slot), m, sizeof m);
    if (slot >= 8 && slot < 12) v->ff.dirty[0] |= 0x11u << (slot - 8);
    else if (slot == 12) v->ff.dirty[0] |= 0x400FFFF;
    else if (slot == 13) v->ff.dirty[0] |= 0x20000F0;
    else v->ff.dirty[1] |= 1u << slot;
    if (slot == 13 && D3dIsApplication(d->layer, kAppProjectionRule)) ProjectionRule(d, m);
    // The software vertex pipeline's copy and its dirty bits.
    if (Hw3DContext* hw = d->hw3d) {
        std::memcpy(hw->transform[slot], m, sizeof hw->transform[slot]);
        if (slot >= kHw3DTransformWorld && slot < kHw3DTransformView) hw->vp_dirty |= 1u << (slot - kHw3DTransformWorld);
        else if (slot == kHw3DTransformView) hw->vp_dirty |= kHw3DVpDirtyView;
        else if (slot == kHw3DTransformProjection) hw->vp_dirty |= kHw3DVpDirtyProjection;
    }
}

void D3dSetClipPlane(D3dDevice* d, ULONG index, const float (&plane)[4]) {
    if (!d || index >= 6) return;
    if (D3dStateBlock* b = Recording(d)) {
        b->planes[index].index = index;
        std::memcpy(b->planes[index].plane, plane, sizeof b->planes[index].plane);
        b->plane_mask |= 1u << index;
        b->mask_a |= kSbClipPlanes;
        return;
    }
    Hw3DContext* hw = d->hw3d;
    if (!hw) return;
    std::memcpy(hw->clip_plane[index], plane, sizeof hw->clip_plane[index]);
    hw->plane_mask[0] |= 1u << index;
    hw->plane_mask[1] |= 1u << index;
    D3dMarkHwStateDirty(hw, 58);
}
