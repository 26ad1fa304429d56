// A store of 16-byte vectors with a device-side copy, kept by high-level
// program objects: n vectors and n flag bytes, all zeroed, and the back
// end's storage of n x 16 bytes.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_context.h"

// Back-end hooks of the device-side copy: (bytes) answers a handle, 0
// when it cannot be had; (handle) frees it.
constexpr uint32_t kHookAllocDeviceStorage = 146, kHookFreeDeviceStorage = 147;

struct GlVectorStore {
    uint32_t count;  // vectors
    uint32_t word;   // 0 at creation
    uint8_t* flags;  // count bytes
    float (*vectors)[4];
    uintptr_t deviceCopy;
};

// The store of n vectors, or null (n of 0 or beyond what the storage may
// hold, or a part that could not be had; what was had is freed).
GlVectorStore* __glNewVectorStore(GlContext* ctx, uint32_t n);
// Frees each part present; a null store does nothing.
void __glFreeVectorStore(GlContext* ctx, GlVectorStore* store);
