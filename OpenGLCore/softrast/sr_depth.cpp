/*
 * Converts fragment depths to stored units, compares them with the depth buffer and writes them
 * back, for 16-bit words and for 24 depth bits in a 32-bit word. Initialisation chooses a format
 * and installs its store, fetch and test operations in the record; a later pick can swap in
 * another test from the table. Address tests convert the depth themselves, while pointer tests
 * take a value already in stored units. A test returns 1 for pass and 0 for fail, and the writing
 * variants store only on a pass.
 */
#include "OpenGLCore/softrast/sr_depth.h"

#include <cstring>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/softrast/sr_device.h"

namespace {

constexpr uint32_t kSlotDepth = 6;

// Comparison k of a group of six: LESS, EQUAL, LEQUAL, GREATER, NOTEQUAL,
// GEQUAL, new value against the stored one, unsigned.
template <int K>
inline bool Compare(uint32_t v, uint32_t stored) {
    if constexpr (K == 0) return v < stored;
    else if constexpr (K == 1) return v == stored;
    else if constexpr (K == 2) return v <= stored;
    else if constexpr (K == 3) return v > stored;
    else if constexpr (K == 4) return v != stored;
    else return v >= stored;
}

uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

uint8_t AtFalse(SoftDepthBuffer*, int32_t, int32_t, uint32_t) { return 0; }
uint8_t AtTrue(SoftDepthBuffer*, int32_t, int32_t, uint32_t) { return 1; }
uint8_t PtrFalse(GlContext*, uint32_t, uint8_t*) { return 0; }
uint8_t PtrTrue(GlContext*, uint32_t, uint8_t*) { return 1; }

template <int K, bool Write>
uint8_t At16(SoftDepthBuffer* z, int32_t x, int32_t y, uint32_t depth) {
    uint8_t* p = SoftPixelAddress(z->loc, x, y);
    const uint32_t v = __glSoftDepthValue(z, depth);
    if (!Compare<K>(v, Load16(p))) return 0;
    if (Write) Put16(p, uint16_t(v));
    return 1;
}

template <int K, bool Write>
uint8_t At32(SoftDepthBuffer* z, int32_t x, int32_t y, uint32_t depth) {
    uint8_t* p = SoftPixelAddress(z->loc, x, y);
    // Masking both sides keeps the bits outside depthMask out of the comparison; otherwise a
    // stencil value in the top byte would outweigh the depth.
    const uint32_t v = __glSoftDepthValue(z, depth) & z->depthMask;
    const uint32_t word = Load32(p);
    if (!Compare<K>(v, word & z->depthMask)) return 0;
    // The bits outside the mask go back as they were read: depth 0x123456 over the word 0xAB999999
    // stores 0xAB123456.
    if (Write) Put32(p, v | (word & ~z->depthMask));
    return 1;
}

// The comparison uses the full value but the store keeps 16 bits, so value must already fit:
// 0x10005 would compare as 65541 and be stored as 5.
template <int K, bool Write>
uint8_t Ptr16(GlContext*, uint32_t value, uint8_t* p) {
    if (!Compare<K>(value, Load16(p))) return 0;
    if (Write) Put16(p, uint16_t(value));
    return 1;
}

template <int K, bool Write>
uint8_t Ptr32(GlContext* ctx, uint32_t value, uint8_t* p) {
    const SoftDepthBuffer* z = SoftRecord<SoftDepthBuffer>(ctx->draw_drawable, kSlotDepth);
    const uint32_t mask = z->depthMask;
    const uint32_t v = (value << z->wordShift) & mask;
    const uint32_t word = Load32(p);
    if (!Compare<K>(v, word & mask)) return 0;
    if (Write) Put32(p, v | (word & ~mask));
    return 1;
}

uint8_t Ptr16Always(GlContext*, uint32_t value, uint8_t* p) {
    Put16(p, uint16_t(value));
    return 1;
}
uint8_t Ptr32Always(GlContext* ctx, uint32_t value, uint8_t* p) {
    const SoftDepthBuffer* z = SoftRecord<SoftDepthBuffer>(ctx->draw_drawable, kSlotDepth);
    Put32(p, ((value << z->wordShift) & z->depthMask) | (Load32(p) & ~z->depthMask));
    return 1;
}

void SetCommon(SoftDepthBuffer* z) {
    z->addTerm = 0;
    z->wordShift = 0;
    z->func = GL_LESS;
    z->unit = 1.0f;
    z->loc.xOrigin = z->loc.yOrigin = 0;
}

}  // namespace

// Fills entries 1 to 6 of a group of eight; entry 0 is GL_NEVER and entry 7 GL_ALWAYS, following
// the consecutive GL function values.
#define SOFT_DEPTH_GROUP(Form, W) &Form<0, W>, &Form<1, W>, &Form<2, W>, &Form<3, W>, &Form<4, W>, &Form<5, W>

// GL_GEQUAL is 6 above GL_NEVER, so with writes off on a 32-bit word the index is 6 + 8 + 16 = 30:
// At32 with K = 5 and Write false.
const SoftDepthTestAtFn __glDepthTestAtTable[32] = {
    &AtFalse, SOFT_DEPTH_GROUP(At16, true),  &__glSoftStoreDepth16,
    &AtFalse, SOFT_DEPTH_GROUP(At16, false), &AtTrue,
    &AtFalse, SOFT_DEPTH_GROUP(At32, true),  &__glSoftStoreDepth24,
    &AtFalse, SOFT_DEPTH_GROUP(At32, false), &AtTrue,
};

const SoftDepthTestPtrFn __glDepthTestPtrTable[32] = {
    &PtrFalse, SOFT_DEPTH_GROUP(Ptr16, true),  &Ptr16Always,
    &PtrFalse, SOFT_DEPTH_GROUP(Ptr16, false), &PtrTrue,
    &PtrFalse, SOFT_DEPTH_GROUP(Ptr32, true),  &Ptr32Always,
    &PtrFalse, SOFT_DEPTH_GROUP(Ptr32, false), &PtrTrue,
};
#undef SOFT_DEPTH_GROUP

uint32_t __glSoftDepthValue(const SoftDepthBuffer* z, uint32_t depth) {
    // The cast wraps the sum to 16 bits. With the 16-bit format's shift of 15, the top depth
    // 0x7FFFFFFF becomes 0xFFFF.
    if (z->loc.bytesPerPixel == 2) return uint16_t((depth >> z->shift) + uint32_t(z->addTerm));
    // Zero stays zero whatever addTerm is, so a negative term cannot wrap it round to a huge
    // value.
    if (depth == 0) return 0;
    return ((depth >> z->shift) + uint32_t(z->addTerm)) << z->wordShift;
}

uint8_t __glSoftStoreDepth16(SoftDepthBuffer* z, int32_t x, int32_t y, uint32_t depth) {
    Put16(SoftPixelAddress(z->loc, x, y), uint16_t(__glSoftDepthValue(z, depth)));
    return 1;
}

uint8_t __glSoftStoreDepth24(SoftDepthBuffer* z, int32_t x, int32_t y, uint32_t depth) {
    uint8_t* p = SoftPixelAddress(z->loc, x, y);
    Put32(p, (__glSoftDepthValue(z, depth) & z->depthMask) | (Load32(p) & ~z->depthMask));
    return 1;
}

uint32_t __glSoftFetchDepth16(const SoftDepthBuffer* z, int32_t x, int32_t y) {
    return Load16(SoftPixelAddress(z->loc, x, y));
}

uint32_t __glSoftFetchDepth24(const SoftDepthBuffer* z, int32_t x, int32_t y) {
    return (Load32(SoftPixelAddress(z->loc, x, y)) >> z->wordShift) & z->depthMask;
}

// Leaves an unserved record alone: its null test is what marks it as unserved, and installing one
// would let tests run without a format.
void __glSoftPickDepthTest(GlContext*, SoftDepthBuffer* z, uint32_t index) {
    if (__glSoftDepthServed(z)) z->test = __glDepthTestAtTable[index & 31];
}

namespace {

// The two served formats: 16-bit words, and 24 depth bits under the
// stencil byte of a 32-bit word.
struct DepthFormat {
    int32_t bitsPerPixel, bytesPerPixel;
    uint32_t depthMaxValue, shift, depthMask;
    SoftDepthTestAtFn store;
    SoftDepthFetchFn fetch;
};
constexpr DepthFormat kDepth16{16, 2, 0x7FFFFFFF, 15, 0xFFFF, &__glSoftStoreDepth16, &__glSoftFetchDepth16};
constexpr DepthFormat kDepth24{32, 4, 0xFFFFFF00, 8, 0x00FFFFFF, &__glSoftStoreDepth24, &__glSoftFetchDepth24};

}  // namespace

// The caller must have copied the buffer's geometry into loc first, since bytesPerPixel decides
// whether the format fits. Operations are cleared up front, so a refused record keeps none from an
// earlier format.
int __glSoftInitDepthBuffer(SoftDepthBuffer* z, const GlDrawableConfig* config) {
    const uint32_t bits = config ? config->depth_bits : 0;
    z->test = z->store = nullptr;
    z->fetch = nullptr;
    z->depthBits = bits;
    SetCommon(z);
    const DepthFormat* f = bits == 16 ? &kDepth16 : (bits == 24 || bits == 32) ? &kDepth24 : nullptr;
    // The buffer's pixel must hold the format's word: a 16-bit format in a
    // 4-byte buffer or the reverse would address past the pixels.
    if (!f || z->loc.bytesPerPixel != f->bytesPerPixel) {
        // Not served: no format settings; validation keeps the depth test off.
        z->depthMaxValue = 0;
        z->depthMax = 0.0f;
        z->unitFactor = 0.0f;
        return 0;
    }
    z->loc.bitsPerPixel = f->bitsPerPixel;
    z->depthMaxValue = f->depthMaxValue;
    z->shift = f->shift;
    z->depthMask = f->depthMask;
    z->store = f->store;
    z->fetch = f->fetch;
    // SetCommon has just set GL_LESS, so the index is 1, or 17 for a 32-bit word. The context's
    // own function must therefore be applied again after each initialisation.
    z->test = __glDepthTestAtTable[(z->func - GL_NEVER) + (z->loc.bitsPerPixel > 16 ? 16 : 0)];
    z->depthMax = float(z->depthMaxValue);
    // Expresses the format's range as a fraction of 32 bits: 0x7FFFFFFF rounds to 2147483648 as a
    // float, giving 0.5.
    z->unitFactor = z->depthMax / 4294967296.0f;
    return 1;
}
