/*
 * Moves texels between a texture level and either client memory or the read buffer, by describing
 * both sides in one temporary pixel descriptor that the transfer driver then runs. The order
 * matters: the descriptor is reset, its sides are initialised, the level's own layout is written
 * over the level side, and only then is that side's addressing set up. Each successfully allocated
 * descriptor is freed before its function returns, whether or not the transfer worked.
 */
#include "OpenGLCore/pixel/pixel_teximage.h"

#include "OpenGLCore/pixel/pixel_desc.h"
#include "OpenGLCore/pixel/pixel_transfer.h"

int __glPixelCheckFormatType(GlContext* ctx, GLenum format, GLenum type) {
    return __glCheckPixelFormatType(ctx, format, type) ? 1 : 0;
}

namespace {

// The level side: tight rows of the whole level, starting at the region.
void LevelSide(PixelOpDesc* d, const GlTexImageTransfer* t, bool dest) {
    if (dest) {
        d->dstRowLength = static_cast<int32_t>(t->level_width);
        d->dstImageHeight = static_cast<int32_t>(t->level_height);
        d->dstSkipImages = static_cast<int32_t>(t->z);
        d->dstDimensions = static_cast<int32_t>(t->dims);
    } else {
        d->srcRowLength = static_cast<int32_t>(t->level_width);
        d->srcImageHeight = static_cast<int32_t>(t->level_height);
        d->srcSkipImages = static_cast<int32_t>(t->z);
    }
}

}  // namespace

int __glPixelTexImageTransfer(GlContext* ctx, const GlTexImageTransfer* t) {
    PixelOpDesc* d = __glAllocPixelOpDesc(ctx);
    if (!d) {
        __glSetError(GL_OUT_OF_MEMORY);
        return 0;
    }
    __glResetPixelOpDesc(d);
    const auto w = static_cast<GLsizei>(t->width), h = static_cast<GLsizei>(t->height),
               dp = static_cast<GLsizei>(t->depth);
    bool ok;
    if (!t->pack) {
        // Each step runs only if the ones before it succeeded, and a failure still falls through
        // to the free below.
        ok = __glInitImageSource(ctx, d, w, h, dp, t->format, t->type, t->client);
        ok = ok && __glInitPackedImageDestAt(ctx, d, static_cast<GLint>(t->x), static_cast<GLint>(t->y),
                                             t->level_format, t->level_type, t->level);
        if (ok) {
            LevelSide(d, t, true);
            ok = __glSetupDestAddressing(ctx, d);
        }
    } else {
        ok = __glInitPackedImageSource(ctx, d, w, h, dp, t->level_format, t->level_type, t->level);
        if (ok) {
            // The source initialiser takes no offset, unlike the destination one above, so the
            // region's x and y are stored as skips before the addressing is set up.
            d->srcSkipPixels = static_cast<int32_t>(t->x);
            d->srcSkipRows = static_cast<int32_t>(t->y);
            LevelSide(d, t, false);
            ok = __glSetupSourceAddressing(ctx, d);
        }
        // The client pointer is const because an unpack reads through it; here it is the memory
        // written.
        ok = ok && __glInitImageDest(ctx, d, t->format, t->type, const_cast<void*>(t->client));
    }
    // The 1 applies the context's pixel transfer modes in both directions.
    ok = ok && __glRunImageTransfer(ctx, d, 1);
    __glFreePixelOpDesc(ctx, d);
    return ok ? 1 : 0;
}

int __glPixelCopyTexTransfer(GlContext* ctx, const GlTexImageTransfer* t, int32_t x, int32_t y) {
    PixelOpDesc* d = __glAllocPixelOpDesc(ctx);
    if (!d) {
        __glSetError(GL_OUT_OF_MEMORY);
        return 0;
    }
    __glResetPixelOpDesc(d);
    __glInitReadBufferSource(ctx, d, x, y, static_cast<GLsizei>(t->width), static_cast<GLsizei>(t->height), t->format);
    // Stays 2 when clipping leaves nothing to read, so callers must not treat every nonzero result
    // as a completed copy.
    int result = 2;
    if (__glClipReadRect(ctx, d)) {
        d->depth = 1;
        bool ok = __glInitPackedImageDestAt(ctx, d, static_cast<GLint>(t->x), static_cast<GLint>(t->y),
                                            t->level_format, t->level_type, t->level);
        if (ok) {
            LevelSide(d, t, true);
            ok = __glSetupDestAddressing(ctx, d);
        }
        result = ok && __glRunCopyTexTransfer(ctx, d) ? 1 : 0;
    }
    __glFreePixelOpDesc(ctx, d);
    return result;
}
