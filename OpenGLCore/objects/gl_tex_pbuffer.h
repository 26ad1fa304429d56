// A pbuffer's colour buffer bound as the image of a texture object: the
// bind and release of the GL context methods, and the detach a texture
// image call or delete does on a texture that holds such an image.
#pragma once
#include <cstdint>

#include "OpenGLCore/objects/gl_texture.h"

enum GlTexPbufferHook : uint32_t {
    kHookBindPbufferImage = 165,     // (pbuffer, buffer, texture)
    kHookReleasePbufferImage = 166,  // (texture)
};

// A pbuffer's buffer as the texture side sees it (the ICD describes it).
struct GlPbufferImage {
    GLenum target;           // GL_TEXTURE_1D, GL_TEXTURE_2D or GL_TEXTURE_CUBE_MAP
    GLenum internal_format;  // GL_RGB or GL_RGBA
    uint32_t width, height;
    uint32_t mipmap;         // made with mipmap levels
    uint32_t face;           // the cube face rendered now (0-5)
    void* pbuffer;           // handed to the back end
    void* drawable;
    int buffer;              // GL_FRONT_LEFT or GL_BACK_LEFT
    GlTexImageBuffer* record;  // the buffer's binding record
};

// The number of mipmap levels of a width x height image.
uint32_t __glHwCountMipLevels(uint32_t width, uint32_t height);
// Context method 9: the image becomes the levels of the texture bound to
// its target on the active unit; false when it cannot.
bool __glBindTexImage(GlContext* ctx, const GlPbufferImage* image);
// Context method 10: the texture that holds the image loses it; false
// when the buffer is not bound.
bool __glReleaseTexImage(GlContext* ctx, const GlPbufferImage* image);
// Clears the levels the bound image gave the texture.
void __glDetachTexImage(GlContext* ctx, GlTextureObject* tex);
// Forgets the binding in the buffer's record, then detaches.
void __glReleaseBoundTexImage(GlContext* ctx, GlTextureObject* tex);
// The binding context is gone and no context shares the texture's
// namespace to release the image: the texture forgets the buffer and its
// drawable (the levels stay its own) and the record is cleared.
void __glForgetTexImage(GlTexImageBuffer* record);
