/*
 * Turns one element of the enabled vertex arrays into display-list data: float words and a token
 * for each attribute taken, with a bounding box widened by the position. A format key packs the
 * same choice of attributes into six-bit codes, and a key that matches one of a few fixed layouts
 * can be given a fetcher that copies raw words without conversion. The general path, the key and
 * the layouts must agree on which arrays count and in what order, so a change to one has to be
 * carried to the others. The fast fetchers report no errors and write no tokens, so types, sizes
 * and sources are checked when one is chosen.
 */
#include "OpenGLCore/lists/list_fetch.h"

#include <cstring>

#include "OpenGLCore/core/gl_enable.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_objects.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

namespace {

// Normalised integers: signed c becomes (2c + 1) K, unsigned c becomes c K,
// computed in double and rounded to float.
constexpr double kK8 = 0.003921568859368563;
constexpr double kK16 = 1.5259021893143654e-05;
constexpr double kK32 = 2.3283064370807974e-10;

// These serve both as indices into the array records and as bit numbers in the enabled and
// buffer-sourced masks. Texture units and generic attributes are counted up from their base.
constexpr uint32_t kArrayPosition = 0, kArrayNormal = 2, kArrayColor = 3, kArraySecondary = 4, kArrayFog = 5,
                   kArrayEdge = 6, kArrayTexture0 = 8, kArrayGeneric0 = 16;

// An unlisted type has size 0; Convert gives 0.0f for it without reading memory.
uint32_t TypeBytes(GLenum type) {
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT: return 2;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT: return 4;
    case GL_DOUBLE: return 8;
    default: return 0;
    }
}

// Array data may start at any byte offset, so values are copied out rather than read through a
// cast pointer, which could be misaligned.
template <class T>
T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

float Convert(const uint8_t* p, GLenum type, bool normalized) {
    switch (type) {
    case GL_BYTE: {
        const int8_t c = Load<int8_t>(p);
        // The signed mapping reaches both ends but has no exact zero: 127 gives 255 * kK8, which
        // rounds to 1.0f, -128 gives -1.0f, and 0 gives about 0.0039.
        return normalized ? static_cast<float>((2.0 * c + 1.0) * kK8) : static_cast<float>(c);
    }
    case GL_UNSIGNED_BYTE: return normalized ? __glUbyteToFloat[p[0]] : static_cast<float>(p[0]);
    case GL_SHORT: {
        const int16_t c = Load<int16_t>(p);
        return normalized ? static_cast<float>((2.0 * c + 1.0) * kK16) : static_cast<float>(c);
    }
    case GL_UNSIGNED_SHORT: {
        const uint16_t c = Load<uint16_t>(p);
        return normalized ? static_cast<float>(c * kK16) : static_cast<float>(c);
    }
    case GL_INT: {
        const int32_t c = Load<int32_t>(p);
        // The 2.0 makes this double arithmetic; doubling a large int32_t as an integer would
        // overflow.
        return normalized ? static_cast<float>((2.0 * c + 1.0) * kK32) : static_cast<float>(c);
    }
    case GL_UNSIGNED_INT: {
        const uint32_t c = Load<uint32_t>(p);
        return normalized ? static_cast<float>(c * kK32) : static_cast<float>(c);
    }
    case GL_FLOAT: return Load<float>(p);
    case GL_DOUBLE: return static_cast<float>(Load<double>(p));
    default: return 0.0f;
    }
}

// One array's element: where it is, and its record.
struct Source {
    const GlArrayRecord* r;
    const uint8_t* at;
};

// Writes `n` components of the element, then `pad` of {0, 0, 1} up to `out` floats.
void Gather(const Source& s, uint32_t n, uint32_t out, float*& f) {
    static constexpr float kPad[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const uint32_t bytes = TypeBytes(s.r->type);
    for (uint32_t c = 0; c < out; ++c) *f++ = c < n ? Convert(s.at + c * bytes, s.r->type, s.r->normalized != 0) : kPad[c];
}

// A packed colour from 3 or 4 byte components: unsigned bytes as they
// are, signed ones as 2c + 1 (0 when that is negative); alpha 255 for 3.
void GatherPacked(const Source& s, uint32_t n, float*& f) {
    // The four bytes fill a single float-sized slot, so the cursor moves by one word, not four.
    // They are colour bytes and must not be read back as a float. For signed input 127 becomes
    // 255, 0 becomes 1 and -1 becomes 0.
    uint8_t rgba[4] = {0, 0, 0, 255};
    for (uint32_t c = 0; c < n; ++c) {
        if (s.r->type == GL_UNSIGNED_BYTE) {
            rgba[c] = s.at[c];
        } else {
            const int v = 2 * static_cast<int8_t>(s.at[c]) + 1;
            rgba[c] = static_cast<uint8_t>(v < 0 ? 0 : v);
        }
    }
    std::memcpy(f++, rgba, 4);
}

// The box holds a minimum and maximum pair per axis. The two tests are independent, so the first
// point can set both ends of a box that starts inverted. A NaN fails both and changes nothing.
void Widen(float* bbox, int axis, float v) {
    if (v < bbox[2 * axis]) bbox[2 * axis] = v;
    if (v > bbox[2 * axis + 1]) bbox[2 * axis + 1] = v;
}

}  // namespace

void __glWidenRunBox(float* bbox, const float* p, uint32_t n) {
    // A null box means that no bounds are wanted.
    if (!bbox) return;
    if (n == 2) {
        Widen(bbox, 0, p[0]);
        Widen(bbox, 1, p[1]);
        // A two-component position lies at z = 0, so both z bounds are set to that.
        bbox[4] = bbox[5] = 0.0f;
    } else if (n == 3) {
        for (int a = 0; a < 3; ++a) Widen(bbox, a, p[a]);
    } else {
        // Four-component positions are bounded after division by w: (2, 4, 6, 2) counts as the
        // point (1, 2, 3).
        const float rw = 1.0f / p[3];
        for (int a = 0; a < 3; ++a) Widen(bbox, a, p[a] * rw);
    }
}

uint32_t __glCompileArrayVertices(GlContext* ctx, uint32_t index, float* bbox, float** floatCursor,
                                  uint8_t** edgeCursor, uint32_t** tokenCursor) {
    const uint32_t enabled = ctx->state.enables.enabled_arrays;
    const GlArrayState& arrays = ctx->vtx->arrays;
    // References to the caller's cursors, so each write moves them at once. When a later array
    // fails with GL_INVALID_OPERATION, the words and tokens of the earlier ones have already been
    // written and the cursors stay advanced.
    float*& f = *floatCursor;
    uint32_t*& t = *tokenCursor;
    // The element of array j; false when its buffer cannot give it.
    auto source = [&](uint32_t j, Source* s) {
        const GlArrayRecord& r = arrays.array[j];
        s->r = &r;
        const uint64_t offset = uint64_t{index} * r.stride;
        // A client array's pointer is a real address, and no length is known to check the index
        // against.
        if (!(arrays.buffer_sourced & (1u << j))) {
            s->at = r.pointer + offset;
            return true;
        }
        const GlBufferObject* b = ctx->buffers.array_object[j];
        // For a buffer-sourced array the pointer field is a byte offset into the buffer. With
        // offset 16, stride 12 and three floats, element 4 starts at 16 + 48 = 64 and needs a
        // buffer of at least 76 bytes. The sums are 64-bit so that a large index does not wrap
        // past the check. A mapped buffer is refused as well.
        const uint64_t start = offset + reinterpret_cast<uintptr_t>(r.pointer);
        const uint64_t bytes = uint64_t{r.size} * TypeBytes(r.type);
        if (!b || b->mapped || !b->data || start + bytes > b->size) return false;
        s->at = b->data + start;
        return true;
    };
    // An enabled array whose size is 0 counts as off.
    auto on = [&](uint32_t j) { return ((enabled >> j) & 1u) && arrays.array[j].size != 0; };
    Source s;
    if (on(kArrayNormal) && arrays.array[kArrayNormal].size == 3) {
        if (!source(kArrayNormal, &s)) return GL_INVALID_OPERATION;
        Gather(s, 3, 3, f);
        *t++ = kGlTokenBase + kKindNormal;
    }
    if (on(kArrayColor)) {
        const GlArrayRecord& r = arrays.array[kArrayColor];
        if (r.size == 3 || r.size == 4) {
            if (!source(kArrayColor, &s)) return GL_INVALID_OPERATION;
            // Byte colours stay packed in one word whether or not the array is normalised; other
            // types become three or four floats.
            if (r.type == GL_BYTE || r.type == GL_UNSIGNED_BYTE) {
                GatherPacked(s, r.size, f);
                *t++ = kGlTokenBase + kKindColorPacked;
            } else {
                Gather(s, r.size, r.size, f);
                *t++ = kGlTokenBase + (r.size == 3 ? kKindColor3 : kKindColor4);
            }
        }
    }
    if (on(kArraySecondary) && arrays.array[kArraySecondary].size == 3) {
        if (!source(kArraySecondary, &s)) return GL_INVALID_OPERATION;
        Gather(s, 3, 3, f);
        *t++ = kGlTokenBase + kKindSecondary;
    }
    if (on(kArrayFog) && arrays.array[kArrayFog].size == 1) {
        if (!source(kArrayFog, &s)) return GL_INVALID_OPERATION;
        Gather(s, 1, 1, f);
        *t++ = kGlTokenBase + kKindFog;
    }
    for (uint32_t u = 0; u < 8; ++u) {
        const uint32_t j = kArrayTexture0 + u;
        if (!on(j)) continue;
        const uint32_t n = arrays.array[j].size;
        if (n > 4) continue;
        if (!source(j, &s)) return GL_INVALID_OPERATION;
        // There is no one-component texture token, so size 1 is widened to two floats and shares
        // kKindTex2. The unit number is added to the kind, giving each unit its own token.
        Gather(s, n, n < 2 ? 2 : n, f);
        *t++ = kGlTokenBase + (n <= 2 ? kKindTex2 : n == 3 ? kKindTex3 : kKindTex4) + u;
    }
    // Edge flags go to their own byte stream. A null edge cursor leaves out both flag and token,
    // which matches `withEdge` being false in __glArrayFormatKey.
    if (*edgeCursor && on(kArrayEdge)) {
        if (!source(kArrayEdge, &s)) return GL_INVALID_OPERATION;
        *(*edgeCursor)++ = s.at[0];
        *t++ = kGlTokenBase + kKindEdge;
    }
    // Generic attribute 0 is left out because it stands for the position below. The others are
    // always stored as four floats, so the token need not carry a size.
    for (uint32_t i = 1; i < 16; ++i) {
        const uint32_t j = kArrayGeneric0 + i;
        if (!on(j) || arrays.array[j].size > 4) continue;
        if (!source(j, &s)) return GL_INVALID_OPERATION;
        Gather(s, arrays.array[j].size, 4, f);
        *t++ = kGlTokenBase + kKindGeneric + i;
    }
    // The position: generic attribute 0 when it is enabled, else the vertex array.
    const uint32_t j = on(kArrayGeneric0) ? kArrayGeneric0 : kArrayPosition;
    const uint32_t n = arrays.array[j].size;
    // The position comes last, after the attributes that belong to its vertex. The conventional
    // array needs at least two components, while generic 0 may have one, which is padded to two.
    // With no usable position the element has no vertex token and the box is untouched.
    if (on(j) && n <= 4 && (j == kArrayGeneric0 || n >= 2)) {
        if (!source(j, &s)) return GL_INVALID_OPERATION;
        const uint32_t out = n < 2 ? 2 : n;
        float* p = f;
        Gather(s, n, out, f);
        *t++ = kGlTokenBase + kKindVertex2 + (out - 2);
        __glWidenRunBox(bbox, p, out);
    }
    return 0;
}

uint64_t __glArrayFormatKey(GlContext* ctx, bool withEdge) {
    const uint32_t enabled = ctx->state.enables.enabled_arrays;
    const GlArrayRecord* a = ctx->vtx->arrays.array;
    auto on = [&](uint32_t j) { return ((enabled >> j) & 1u) && a[j].size != 0; };
    uint64_t key = 0;
    // Each code goes in at the low end, so the first attribute ends up highest: normal then
    // three-component position gives (kKindNormal << 6) | kKindVertex3. The tests that follow must
    // mirror those of __glCompileArrayVertices, or the key would describe a different token
    // sequence from the one written.
    auto add = [&](uint32_t code) { key = (key << 6) | code; };
    if (on(kArrayNormal) && a[kArrayNormal].size == 3) add(kKindNormal);
    if (on(kArrayColor) && (a[kArrayColor].size == 3 || a[kArrayColor].size == 4)) {
        const GlArrayRecord& r = a[kArrayColor];
        add(r.type == GL_BYTE || r.type == GL_UNSIGNED_BYTE ? kKindColorPacked : r.size == 3 ? kKindColor3 : kKindColor4);
    }
    if (on(kArraySecondary) && a[kArraySecondary].size == 3) add(kKindSecondary);
    if (on(kArrayFog) && a[kArrayFog].size == 1) add(kKindFog);
    for (uint32_t u = 0; u < 8; ++u) {
        const uint32_t n = a[kArrayTexture0 + u].size;
        if (on(kArrayTexture0 + u) && n <= 4) add((n <= 2 ? kKindTex2 : n == 3 ? kKindTex3 : kKindTex4) + u);
    }
    if (withEdge && on(kArrayEdge)) add(kKindEdge);
    for (uint32_t i = 1; i < 16; ++i)
        if (on(kArrayGeneric0 + i) && a[kArrayGeneric0 + i].size <= 4) add(kKindGeneric + i);
    const uint32_t j = on(kArrayGeneric0) ? kArrayGeneric0 : kArrayPosition;
    const uint32_t n = a[j].size;
    // Size 1, possible only for generic 0, gets the two-component code because it is padded to two
    // floats.
    if (on(j) && n <= 4 && (j == kArrayGeneric0 || n >= 2)) add(kKindVertex2 + (n < 2 ? 0 : n - 2));
    return key;
}

namespace {

// A fixed layout: normal (0 or 3 floats), colour (0, 3 or 4 floats, or 1
// for a packed word), texture unit 0 (0, 2 or 4 floats), position (2-4).
template <uint32_t Normal, uint32_t Color, uint32_t Tex, uint32_t Pos>
void FastFetch(GlContext* ctx, uint32_t index, float* bbox, float** floatCursor) {
    const GlArrayRecord* a = ctx->vtx->arrays.array;
    float*& f = *floatCursor;
    // Words are copied unconverted from client memory with no range check. This is valid only for
    // the layouts __glChooseFastFetcher has matched, with float components or one word of four
    // colour bytes.
    auto copy = [&](uint32_t j, uint32_t words) {
        std::memcpy(f, a[j].pointer + uint64_t{index} * a[j].stride, 4 * words);
        f += words;
    };
    if (Normal) copy(kArrayNormal, Normal);
    if (Color) copy(kArrayColor, Color);
    if (Tex) copy(kArrayTexture0, Tex);
    float* p = f;
    copy(kArrayPosition, Pos);
    __glWidenRunBox(bbox, p, Pos);
}

struct FastLayout {
    uint32_t key;
    uint32_t normal, color, tex, pos;  // words each reads (colour 1: packed)
    GlFastFetch fetch;
};
// These repeat the six-bit shifts of __glArrayFormatKey, so a table key equals the computed key
// for the same attributes in the same order. Four codes take 24 bits and fit in 32.
constexpr uint32_t Key(uint32_t a, uint32_t b) { return (a << 6) | b; }
constexpr uint32_t Key(uint32_t a, uint32_t b, uint32_t c) { return (a << 12) | (b << 6) | c; }
constexpr uint32_t Key(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return (a << 18) | (b << 12) | (c << 6) | d; }

#define FAST(key, n, c, t, p) FastLayout{key, n, c, t, p, &FastFetch<n, c, t, p>}
// The keys are built in the fetch's order: normal, colour, texture, position.
constexpr FastLayout kFast[] = {
    FAST(kKindVertex2, 0, 0, 0, 2),
    FAST(kKindVertex3, 0, 0, 0, 3),
    FAST(Key(kKindColorPacked, kKindVertex2), 0, 1, 0, 2),
    FAST(Key(kKindColorPacked, kKindVertex3), 0, 1, 0, 3),
    FAST(Key(kKindColor3, kKindVertex3), 0, 3, 0, 3),
    FAST(Key(kKindNormal, kKindVertex3), 3, 0, 0, 3),
    FAST(Key(kKindTex2, kKindVertex3), 0, 0, 2, 3),
    FAST(Key(kKindTex4, kKindVertex4), 0, 0, 4, 4),
    FAST(Key(kKindNormal, kKindColor4, kKindVertex3), 3, 4, 0, 3),
    FAST(Key(kKindColor3, kKindTex2, kKindVertex3), 0, 3, 2, 3),
    FAST(Key(kKindColorPacked, kKindTex2, kKindVertex3), 0, 1, 2, 3),
    FAST(Key(kKindNormal, kKindTex2, kKindVertex3), 3, 0, 2, 3),
    FAST(Key(kKindNormal, kKindColor4, kKindTex2, kKindVertex3), 3, 4, 2, 3),
    FAST(Key(kKindNormal, kKindColor4, kKindTex4, kKindVertex4), 3, 4, 4, 4),
};
#undef FAST
constexpr uint32_t kFastCount = sizeof kFast / sizeof kFast[0];

// Whether array j holds `words` GL_FLOAT components (1: four unsigned bytes).
bool Holds(const GlArrayRecord& r, uint32_t words, bool packed) {
    if (packed) return r.type == GL_UNSIGNED_BYTE && r.size == 4;
    return r.type == GL_FLOAT && r.size == words;
}

}  // namespace

GlFastFetch __glChooseFastFetcher(GlContext* ctx, uint64_t key) {
    // Table keys are 32 bits wide, so a longer key cannot match any of them.
    if (key >> 32) return nullptr;
    const uint32_t enabled = ctx->state.enables.enabled_arrays;
    const GlArrayState& arrays = ctx->vtx->arrays;
    // Generic attribute 0 would take over as position, but the fast fetchers always read the
    // conventional vertex array.
    if (enabled & (1u << kArrayGeneric0)) return nullptr;
    for (const FastLayout& l : kFast) {
        if (l.key != key) continue;
        // The key names the arrays the layout reads; each must hold exactly its words.
        if (arrays.buffer_sourced & enabled) return nullptr;
        const GlArrayRecord* a = arrays.array;
        if (!Holds(a[kArrayPosition], l.pos, false)) return nullptr;
        if (l.normal && !Holds(a[kArrayNormal], 3, false)) return nullptr;
        // A width of 1 stands for the packed form, which needs four unsigned bytes; widths 3 and 4
        // need that many floats.
        if (l.color && !Holds(a[kArrayColor], l.color, l.color == 1)) return nullptr;
        if (l.tex && !Holds(a[kArrayTexture0], l.tex, false)) return nullptr;
        return l.fetch;
    }
    return nullptr;
}

const uint32_t* __glFastFetchKeys(uint32_t* count) {
    // Built once, on the first call, from the key column of kFast. The returned array stays valid
    // for the rest of the program and belongs to this function, so callers must not free it.
    static const auto keys = [] {
        struct K {
            uint32_t v[kFastCount];
        } k{};
        for (uint32_t i = 0; i < kFastCount; ++i) k.v[i] = kFast[i].key;
        return k;
    }();
    *count = kFastCount;
    return keys.v;
}
