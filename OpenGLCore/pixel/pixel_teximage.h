// The pixel path's service to texture images: a client image converted
// into a level's stored layout, or a level packed into client memory.
#pragma once
#include "OpenGLCore/core/gl_context.h"

int __glPixelCheckFormatType(GlContext* ctx, GLenum format, GLenum type);
int __glPixelTexImageTransfer(GlContext* ctx, const GlTexImageTransfer* t);
// The read buffer's rectangle into a level region (1 done, 2 clipped
// away, 0 failed).
int __glPixelCopyTexTransfer(GlContext* ctx, const GlTexImageTransfer* t, int32_t x, int32_t y);
