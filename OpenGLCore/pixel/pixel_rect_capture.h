// Copies of client images for commands compiled into display lists: the
// byte size of a tightly packed image, capturing a client image under the
// unpack store modes into one, and writing one back into client memory
// under the pack store modes.
//
// A tightly packed image has rows of exactly width x elements x element
// size bytes (GL_BITMAP: (width + 7) / 8 bytes, most significant bit
// first), no padding and no skips, its images one after another. While a
// display list executes both directions use those tight modes instead of
// the context's.
#pragma once
#include <cstdint>

#include "OpenGLCore/pixel/pixel_state.h"

// The bytes of a tightly packed image; -1 when an extent is negative or
// the size is beyond what one allocation of the driver may hold (the
// caller records GL_OUT_OF_MEMORY).
int64_t __glImageByteSize(int32_t width, int32_t height, GLenum format, GLenum type);
int64_t __glImageByteSize3D(int32_t width, int32_t height, int32_t depth, GLenum format, GLenum type);

// Client image at src (laid out by the unpack modes) -> tightly packed dst
// of __glImageByteSize3D bytes.
void __glCaptureClientImage3D(GlContext* ctx, int32_t width, int32_t height, int32_t depth, GLenum format, GLenum type,
                              const void* src, void* dst);
void __glCaptureClientImage(GlContext* ctx, int32_t width, int32_t height, GLenum format, GLenum type, const void* src,
                            void* dst);
// Tightly packed image src -> client memory at dst, laid out by the pack
// modes. GL_BITMAP rows keep the client bits outside the written range.
void __glStoreClientImage(GlContext* ctx, int32_t width, int32_t height, GLenum format, GLenum type, const void* src,
                          void* dst);
