/*
 * Turns the context's front-face stencil state into four 256-entry lookup tables, so that testing
 * or updating a pixel costs one table read on its stored byte. __glSoftBuildStencilTables has to
 * run again after the stencil state changes, because the test and the three operations take their
 * results from the tables. Stencil bytes are reached through the depth record that
 * __glSoftInitStencilBuffer links, so a record that fails __glSoftStencilServed must not reach the
 * pixel functions.
 */
#include "OpenGLCore/softrast/sr_stencil.h"

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_raster.h"
#include "OpenGLCore/softrast/sr_device.h"
#include "OpenGLCore/softrast/sr_validate.h"

namespace {

constexpr uint32_t kSlotStencil = 7;
constexpr uint32_t kTableEntries = 256;

uint8_t* StencilByte(const SoftStencilBuffer* st, int32_t x, int32_t y) {
    // A bit offset of 24 becomes byte 3, the top byte of a little-endian word. The depth link is
    // followed unchecked, so the record must be a served one.
    return SoftPixelAddress(st->depth->loc, x, y) + st->bitOffset / 8;
}

void ApplyTable(GlContext* ctx, SoftStencilBuffer* st, uint32_t which, int32_t x, int32_t y) {
    const uint8_t* t = __glSoftStencilTable(SoftState(ctx), which);
    if (!t) return;
    uint8_t* p = StencilByte(st, x, y);
    *p = t[*p];
}

// The reference is the left operand, as OpenGL defines it: GL_LESS passes when ref is below the
// stored value. Both operands must arrive already masked.
bool Passes(GLenum func, uint32_t ref, uint32_t s) {
    switch (func) {
    case GL_NEVER: return false;
    case GL_LESS: return ref < s;
    case GL_EQUAL: return ref == s;
    case GL_LEQUAL: return ref <= s;
    case GL_GREATER: return ref > s;
    case GL_NOTEQUAL: return ref != s;
    case GL_GEQUAL: return ref >= s;
    default: return true;  // GL_ALWAYS
    }
}

}  // namespace

int __glSoftInitStencilBuffer(SoftStencilBuffer* st, SoftDepthBuffer* depth, const GlDrawableConfig* config) {
    uint32_t bits = config ? config->stencil_bits : 0;
    // The cap keeps valueMask within one byte: 8 bits give 0xFF, 4 bits give 0x0F.
    if (bits > 8) bits = 8;
    st->bitOffset = 24;  // the top byte of the depth-stencil word
    st->stencilMask = 0xFF000000;
    st->valueMask = (1u << bits) - 1;
    // The stencil byte needs the 32-bit word: with a 16-bit depth buffer
    // (or none) it would lie past the pixel.
    const bool word = depth && depth->loc.bytesPerPixel == 4 && depth->loc.bitsPerPixel == 32;
    st->depth = word && bits ? depth : nullptr;
    return st->depth ? 1 : 0;
}

void __glSoftBuildStencilOpTable(uint8_t* table, GLenum op, int32_t ref, uint32_t writeMask, uint32_t valueMask) {
    // Values live in the low b bits: every result is taken modulo 2^b, and
    // the bits above them are never written.
    const uint32_t top = valueMask;
    const uint32_t wm = writeMask & valueMask;
    for (uint32_t k = 0; k < kTableEntries; ++k) {
        const uint32_t v = k & top;
        uint32_t d;
        switch (op) {
        case GL_ZERO: d = 0; break;
        case GL_REPLACE: d = uint32_t(ref); break;
        case GL_INCR: d = v < top ? v + 1 : top; break;
        case GL_DECR: d = v > 0 ? v - 1 : 0; break;
        case GL_INVERT: d = ~v; break;
        case GL_INCR_WRAP: d = v + 1; break;
        case GL_DECR_WRAP: d = v - 1; break;
        default: d = v; break;  // GL_KEEP
        }
        // Bits outside the write mask come from the old byte. With 4 stencil bits, a full write
        // mask and GL_INCR_WRAP, k = 0x3F gives v = 0x0F and d = 0x10, so the entry is 0x30: the
        // low bits wrap and the high ones stay.
        table[k] = uint8_t((k & ~wm) | (d & wm));
    }
}

void __glSoftBuildStencilTables(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    ++s->stencilBuilds;
    auto* st = SoftRecord<SoftStencilBuffer>(ctx->draw_drawable, kSlotStencil);
    if (!st) return;
    ++st->tableBuilds;
    if (!__glSoftStencilServed(st)) return;
    // Tables that already exist are refilled even while the test is off.
    if (!s->stencilTables) {
        if (!(s->modeWord & kModeStencil)) return;  // made when the test is first turned on
        s->stencilTables = static_cast<uint8_t*>(ctx->os.alloc(ctx, 4 * kTableEntries));
        if (!s->stencilTables) {
            // Without tables the stencil test passes nothing; the next
            // validation retries.
            __glSetError(GL_OUT_OF_MEMORY);
            return;
        }
    }
    uint8_t* test = s->stencilTables;
    const GlStencilFace& f = ctx->state.raster.stencil_effective.front;
    const uint32_t vm = f.value_mask & st->valueMask;
    // The reference is masked like the stored value: 0x13 under mask 0x0F compares as 3. The
    // operation tables take f.ref without the value mask, which governs comparison only.
    const uint32_t ref = uint32_t(f.ref) & vm;
    for (uint32_t k = 0; k < kTableEntries; ++k) test[k] = Passes(f.func, ref, k & vm) ? 1 : 0;
    const GLenum ops[3] = {f.fail, f.zfail, f.zpass};
    for (uint32_t i = 0; i < 3; ++i)
        __glSoftBuildStencilOpTable(test + (i + 1) * kTableEntries, ops[i], f.ref, f.write_mask, st->valueMask);
}

uint8_t __glSoftFetchStencil(const SoftStencilBuffer* st, int32_t x, int32_t y) { return *StencilByte(st, x, y); }

void __glSoftStoreStencil(GlContext* ctx, SoftStencilBuffer* st, int32_t x, int32_t y, uint8_t value) {
    // Bypasses the operation tables but honours the write mask: with mask 0x0F, value 0x3C over
    // 0xA5 leaves 0xAC.
    const uint32_t wm = ctx->state.raster.stencil_effective.front.write_mask & st->valueMask;
    uint8_t* p = StencilByte(st, x, y);
    *p = uint8_t((value & wm) | (*p & ~wm));
}

uint8_t __glSoftTestStencil(GlContext* ctx, const SoftStencilBuffer* st, int32_t x, int32_t y) {
    const uint8_t* test = __glSoftStencilTable(SoftState(ctx), 0);
    if (!test) return 0;
    const uint32_t vm = ctx->state.raster.stencil_effective.front.value_mask;
    return test[*StencilByte(st, x, y) & vm];
}

void __glSoftStencilOpFail(GlContext* ctx, SoftStencilBuffer* st, int32_t x, int32_t y) { ApplyTable(ctx, st, 1, x, y); }
void __glSoftStencilOpDepthFail(GlContext* ctx, SoftStencilBuffer* st, int32_t x, int32_t y) {
    ApplyTable(ctx, st, 2, x, y);
}
void __glSoftStencilOpDepthPass(GlContext* ctx, SoftStencilBuffer* st, int32_t x, int32_t y) {
    ApplyTable(ctx, st, 3, x, y);
}
