// The image words that tell the 3D engine where a surface is: render target
// 0, the depth buffer, the texture levels of samplers 0-7, stream 0 and the
// streams of index data. An
// address word holds the surface's offset inside its allocation; the state
// upload references the allocation at each one it sends, and the kernel
// patches the allocation's address in.
#include "layer/hw3d/g4_state.h"
#include "layer/surface/surface_layout.h"

namespace {

constexpr ULONG kSizeField = 0xFFF;  // width and height: 12 bits, 4096 stored as 0

void SetValue(G4State* s, ULONG* image, ULONG n, ULONG value) {
    G4SetField(image, n, 0, 24, value & kG4ValueMask);
    G4MarkWord(s, n);
}

}  // namespace

const SurfaceObject* G4TextureLevel(const SurfaceObject* texture, ULONG level) {
    const SurfaceObject* at = texture;
    for (ULONG l = 0; at && l < level; ++l) {
        const SurfaceObject* next = at->next;
        // The chain goes on to the next face after a face's last level.
        if (!next || next->face != at->face || next->level_index != at->level_index + 1) return nullptr;
        at = next;
    }
    return at;
}

const SurfaceObject* G4AddressSurface(const Hw3DContext* hw, ULONG slot) {
    if (!hw) return nullptr;
    const SurfaceObject* s = nullptr;
    if (slot == kG4SlotRenderTarget) {
        s = hw->render_target[0];
    } else if (slot == kG4SlotDepth) {
        s = hw->depth;
    } else if (slot == kG4SlotStream) {
        const auto* g = static_cast<const G4State*>(hw->second_image);
        const ULONG stream = g ? g->fetch_stream : 0;
        s = stream < kHw3DStreams ? hw->stream_buffer[stream] : nullptr;
    } else if (slot >= kG4SlotStreams && slot < kG4AddressSlots) {
        s = hw->stream_buffer[slot - kG4SlotStreams];
    } else if (slot < kG4AddressSlots) {
        const ULONG k = slot - kG4SlotTexture;
        s = G4TextureLevel(hw->sampler_texture[k / nivra::kG4MaxLevels], k % nivra::kG4MaxLevels);
    }
    return G4InVideoMemory(s) ? s : nullptr;
}

void G4WriteAddressWords(G4State* s, ULONG* image, ULONG first, ULONG offset) {
    SetValue(s, image, first + nivra::kG4SurfAddressLow, offset);
    SetValue(s, image, first + nivra::kG4SurfAddressHigh, offset >> 24);
}

void G4WriteSurfaceWords(G4State* s, ULONG* image, ULONG first, const SurfaceObject* surface, ULONG format_bits) {
    if (!G4InVideoMemory(surface)) {
        SetValue(s, image, first + nivra::kG4SurfFormat, 0);
        return;
    }
    G4WriteAddressWords(s, image, first, surface->video_offset);
    SetValue(s, image, first + nivra::kG4SurfPitch, surface->pitch_bytes);
    SetValue(s, image, first + nivra::kG4SurfSize,
             (surface->width & kSizeField) | (surface->height & kSizeField) << 12);
    const bool tiled = (surface->kind_flags & kSurfKindTiled) && !(surface->kind_flags & kSurfKindHalfPitch);
    SetValue(s, image, first + nivra::kG4SurfFormat,
             (surface->format & 0xFFFF) | (tiled ? nivra::kG4SurfTiled : 0) | format_bits | nivra::kG4SurfBound);
}
