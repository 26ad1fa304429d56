// Client vertex arrays: the pointer calls and glInterleavedArrays, the
// array draws (glArrayElement, glDrawArrays, glDrawElements,
// glDrawRangeElements and the multi-draws), the index-range scan and the
// compiled-array lock, with the replay through glArrayElement the back
// end can ask for.
#include "OpenGLCore/vertex/gl_arrays.h"

#include <cstring>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_enable.h"
#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/core/gl_objects.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

namespace {

constexpr GLenum kByte = 0x1400, kUByte = 0x1401, kShort = 0x1402, kUShort = 0x1403, kInt = 0x1404, kUInt = 0x1405;
constexpr GLenum kFloatT = 0x1406, kDouble = 0x140A;
constexpr GLenum kV2F = 0x2A20, kT4F_C4F_N3F_V4F = 0x2A2D;
constexpr GLenum kVertexArray = 0x8074, kNormalArray = 0x8075, kColorArray = 0x8076, kIndexArray = 0x8077;
constexpr GLenum kTexCoordArray = 0x8078, kEdgeFlagArray = 0x8079, kFogCoordArray = 0x8457;
constexpr GLenum kSecondaryColorArray = 0x845E;

GlArrayState& Arrays(GlContext* ctx) { return Vtx(ctx).arrays; }

// Bytes of one component; 0 for a type not listed. It gives the stride of packed arrays and the
// extent of the last vertex in the buffer range check.
uint32_t TypeSize(GLenum type) {
    switch (type) {
        case kByte: case kUByte: return 1;
        case kShort: case kUShort: return 2;
        case kInt: case kUInt: case kFloatT: return 4;
        case kDouble: return 8;
        default: return 0;
    }
}

// ---- entry calls ----

template <class Fn, class... A>
void CallInForce(GlContext* ctx, GlSlot slot, A... args) {
    reinterpret_cast<Fn>(const_cast<void*>(GlSlotsInForce(ctx)[slot]))(args...);
}
// The slot is read at the time of the call, so an entry installed by an earlier call takes effect
// at once.
template <class Fn, class... A>
void CallOutside(GlContext* ctx, GlSlot slot, A... args) {
    reinterpret_cast<Fn>(const_cast<void*>(ctx->outside.slots[slot]))(args...);
}
using VecFn = GLAPIENTRY void (*)(const GLfloat*);
using UnitVecFn = GLAPIENTRY void (*)(GLenum, const GLfloat*);
using IndexVecFn = GLAPIENTRY void (*)(GLuint, const GLfloat*);
using EdgeFn = GLAPIENTRY void (*)(const GLboolean*);
// The attribute tokens of a fetched element (kind + base) and its room.
constexpr uint32_t kTokenBase = 1024, kTokenLast = 1073, kElementFloats = 107;
using ClientStateFn = GLAPIENTRY void (*)(GLenum);

// Goes through the execute table, so the change of enable takes the same route as the public call.
void ClientState(GLenum array, bool on) {
    reinterpret_cast<ClientStateFn>(const_cast<void*>(
        __glExecuteDispatchTable().slots[on ? kSlot_glEnableClientState : kSlot_glDisableClientState]))(array);
}

}  // namespace

// ---- pointers ----

void __glSetArrayPointer(GlContext* ctx, uint32_t j, uint32_t size, GLenum type, uint8_t normalized, uint32_t stride,
                         const void* pointer) {
    // Records one array and notes what changed in `dirty`: 0x2 for layout, 0x4 for the buffer, 0x8
    // for the pointer. __glValidateArrays moves these bits to `latched`, and
    // __glCheckArrayStreamReuse reads them to choose between refreshing and regrouping the
    // streams. Arguments must be checked by the caller.
    GlArrayState& a = Arrays(ctx);
    GlArrayRecord& r = a.array[j];
    GlBufferBindings& bb = ctx->buffers;
    const uint32_t bound = bb.bound_name[0];
    // The array takes the buffer bound at the time of this call; a later bind does not move it.
    if (bound != bb.array_name[j]) {
        // Name 0 on either side means the array moves between client memory and a buffer. Its
        // pointer changes meaning between address and offset, so layout and pointer both count as
        // changed even if their values are equal.
        if (!bound || !bb.array_name[j]) a.dirty |= 0x2 | 0x8;
        a.dirty |= 0x4;
        // The attach comes before the record is filled, since `buffer` and `buffer_hw` are read
        // from array_object below.
        __glAttachArrayBuffer(ctx, j);
    } else if (bb.bound[0] != bb.array_object[j]) {
        // The name is the same but now stands for another object, so the array must be attached
        // again.
        __glAttachArrayBuffer(ctx, j);
        a.dirty |= 0x4;
    }
    // The bit follows the bound name, not the object. An array whose object is later dropped still
    // counts as buffer-sourced, which is how ArraysHoldRange notices the loss.
    a.buffer_sourced = bound ? a.buffer_sourced | (1u << j) : a.buffer_sourced & ~(1u << j);
    r.buffer = bb.array_object[j];
    r.buffer_hw = bb.array_object[j] ? bb.array_object[j]->backend : nullptr;
    // Stride 0 means tightly packed: three floats give 3 * 4 = 12 bytes. The record keeps this
    // effective value and given_stride keeps what the caller passed, so going from 0 to an
    // explicit 12 still counts as a layout change.
    const uint32_t effective = stride ? stride : size * TypeSize(type);
    if (r.size != size || r.type != type || r.normalized != normalized || a.given_stride[j] != stride ||
        r.stride != effective) {
        r.size = size;
        r.type = type;
        r.normalized = normalized;
        a.given_stride[j] = stride;
        r.stride = effective;
        a.dirty |= 0x2;
    }
    // A moved pointer alone does not set the layout bit, so an application that only changes
    // pointers between draws can keep its stream grouping and its selected entries.
    if (r.pointer != pointer) {
        r.pointer = static_cast<const uint8_t*>(pointer);
        bb.array_pointer[j] = pointer;
        a.dirty |= 0x8;
    }
    // A layout change may call for other draw forms, so the draw entries and glArrayElement go
    // back to their selecting versions. The bit stays set until the next validation.
    if (a.dirty & 0x2) __glReselectArrayEntries(ctx, 0x6);
}

namespace {

// Sizes and types a pointer call accepts.
struct PointerRule {
    uint32_t min_size, max_size;
    uint32_t types;  // bit (type - GL_BYTE)
    uint8_t normalized;
};
// For example GL_FLOAT, 0x1406, becomes bit 6 and GL_DOUBLE, 0x140A, bit 10. Only valid for a type
// from GL_BYTE upward and close enough to it to fit 32 bits.
constexpr uint32_t T(GLenum t) { return 1u << (t - kByte); }
constexpr uint32_t kAllTypes = T(kByte) | T(kUByte) | T(kShort) | T(kUShort) | T(kInt) | T(kUInt) | T(kFloatT) | T(kDouble);
constexpr PointerRule kVertexRule{2, 4, T(kShort) | T(kInt) | T(kFloatT) | T(kDouble), 0};
constexpr PointerRule kNormalRule{3, 3, T(kByte) | T(kShort) | T(kInt) | T(kFloatT) | T(kDouble), 1};
constexpr PointerRule kColorRule{3, 4, kAllTypes, 1};
constexpr PointerRule kSecondaryRule{3, 3, kAllTypes, 1};
constexpr PointerRule kFogRule{1, 1, T(kFloatT) | T(kDouble), 0};
constexpr PointerRule kIndexRule{1, 1, T(kUByte) | T(kShort) | T(kInt) | T(kFloatT) | T(kDouble), 0};
constexpr PointerRule kTexRule{1, 4, T(kShort) | T(kInt) | T(kFloatT) | T(kDouble), 0};
constexpr PointerRule kAttribRule{1, 4, kAllTypes, 0};

// The range is tested first because T would shift by a meaningless amount outside it. Values
// between GL_FLOAT and GL_DOUBLE pass the range test but have no bit in the rules above.
bool TypeIn(GLenum type, uint32_t types) { return type >= kByte && type <= kDouble && (types & T(type)); }

// The checks of a pointer call in their order; false after the error.
bool CheckPointer(GlContext* ctx, const PointerRule& rule, GLint size, GLenum type, GLsizei stride) {
    // Nothing is stored after an error, so the earlier array stays as it was.
    if (ctx->imm.begin_mode == 1) {
        __glSetError(GL_INVALID_OPERATION);
        return false;
    }
    // Size and stride are compared while still signed, so negative values are refused before the
    // callers cast them to unsigned. When both size and type are wrong, the size error is the one
    // reported.
    if (stride < 0 || size < static_cast<GLint>(rule.min_size) || size > static_cast<GLint>(rule.max_size)) {
        __glSetError(GL_INVALID_VALUE);
        return false;
    }
    if (!TypeIn(type, rule.types)) {
        __glSetError(GL_INVALID_ENUM);
        return false;
    }
    return true;
}

// The common path of the fixed-function pointer calls: check against the rule, then record. The
// rule also supplies the normalized flag, which these calls have no argument for.
void Pointer(const PointerRule& rule, uint32_t array, GLint size, GLenum type, GLsizei stride, const void* p) {
    GlContext* ctx = __glGetCurrentContext();
    if (!CheckPointer(ctx, rule, size, type, stride)) return;
    __glSetArrayPointer(ctx, array, static_cast<uint32_t>(size), type, rule.normalized, static_cast<uint32_t>(stride), p);
}

GLAPIENTRY void VertexPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
    Pointer(kVertexRule, kAttrPosition, size, type, stride, p);
}
GLAPIENTRY void NormalPointer(GLenum type, GLsizei stride, const void* p) {
    Pointer(kNormalRule, kAttrNormal, 3, type, stride, p);
}
GLAPIENTRY void ColorPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
    Pointer(kColorRule, kAttrColor, size, type, stride, p);
}
GLAPIENTRY void SecondaryColorPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
    Pointer(kSecondaryRule, kAttrSecondary, size, type, stride, p);
}
GLAPIENTRY void FogCoordPointer(GLenum type, GLsizei stride, const void* p) {
    Pointer(kFogRule, kAttrFog, 1, type, stride, p);
}
GLAPIENTRY void EdgeFlagPointer(GLsizei stride, const void* p) {
    // Size and type are fixed and match the rule, so only the stride or a call inside
    // glBegin/glEnd can fail.
    Pointer(PointerRule{1, 1, T(kUByte), 0}, kAttrEdge, 1, kUByte, stride, p);
}
GLAPIENTRY void IndexPointer(GLenum type, GLsizei stride, const void* p) {
    Pointer(kIndexRule, 7, 1, type, stride, p);
}
GLAPIENTRY void TexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
    GlContext* ctx = __glGetCurrentContext();
    // The array belongs to the client active unit at the time of the call. The remainder keeps the
    // index within the eight texture records.
    Pointer(kTexRule, kAttrTexture0 + ctx->state.enables.client_active_unit % 8, size, type, stride, p);
}
GLAPIENTRY void VertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                    const void* p) {
    GlContext* ctx = __glGetCurrentContext();
    // Tested here as well as in CheckPointer, so that inside glBegin/glEnd the operation error
    // comes before the index error.
    if (ctx->imm.begin_mode == 1) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    if (index > 15) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    if (!CheckPointer(ctx, kAttribRule, size, type, stride))
        return;
    // Any non-zero flag is stored as 1. __glSetArrayPointer compares the stored value, so two
    // different non-zero flags do not look like a layout change.
    __glSetArrayPointer(ctx, kAttrGeneric0 + index, static_cast<uint32_t>(size), type, normalized ? 1 : 0,
                        static_cast<uint32_t>(stride), p);
}

// The generic attribute a variant's array feeds: the register field of its
// 16-byte symbol record (after the 32-bit flag word), one of 16.
uint32_t VariantAttribute(const uint8_t* symbol) {
    // The symbol is raw bytes, so the field is copied out instead of read through a cast pointer
    // that might be misaligned. Only the low four bits count: a field of 18 gives generic
    // attribute 2.
    uint16_t reg;
    std::memcpy(&reg, symbol + 4, 2);
    return kAttrGeneric0 + (reg & 15u);
}

GLAPIENTRY void VariantPointerEXT(GLuint id, GLenum type, GLuint stride, const void* p) {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode == 1) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    // Only ids whose top three bits are 001, that is 0x20000000 to 0x3FFFFFFF, are looked up. Any
    // other id is treated like an unknown symbol.
    const uint8_t* symbol = (id >> 29) == 1 ? __glLookupVertexShaderSymbol(Vtx(ctx).symbols, id) : nullptr;
    if (!symbol) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    if (type < kByte || type > kDouble) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    // Variants are read as four components, not normalized.
    __glSetArrayPointer(ctx, VariantAttribute(symbol), 4, type, 0, stride, p);
}

// ---- glInterleavedArrays ----

struct Interleaved {
    uint8_t tex, color, normal, vertex;  // sizes (0: no such array)
    // Set when the colour is four unsigned bytes, 4 bytes in all, instead of floats.
    uint8_t color_ubyte;
    // Offsets are counted from the start of a vertex. In T2F_C4UB_V3F two floats fill bytes 0 to
    // 7, the packed colour 8 to 11 and three floats 12 to 23, which gives a colour offset of 8, a
    // vertex offset of 12 and a stride of 24.
    uint8_t color_offset, normal_offset, vertex_offset, stride;  // bytes
};
// GL_V2F .. GL_T4F_C4F_N3F_V4F: texture coordinates, colour, normal and
// vertex, in that order in memory.
constexpr Interleaved kInterleaved[14] = {
    {0, 0, 0, 2, 0, 0, 0, 0, 8},      // V2F
    {0, 0, 0, 3, 0, 0, 0, 0, 12},     // V3F
    {0, 4, 0, 2, 1, 0, 0, 4, 12},     // C4UB_V2F
    {0, 4, 0, 3, 1, 0, 0, 4, 16},     // C4UB_V3F
    {0, 3, 0, 3, 0, 0, 0, 12, 24},    // C3F_V3F
    {0, 0, 3, 3, 0, 0, 0, 12, 24},    // N3F_V3F
    {0, 4, 3, 3, 0, 0, 16, 28, 40},   // C4F_N3F_V3F
    {2, 0, 0, 3, 0, 0, 0, 8, 20},     // T2F_V3F
    {4, 0, 0, 4, 0, 0, 0, 16, 32},    // T4F_V4F
    {2, 4, 0, 3, 1, 8, 0, 12, 24},    // T2F_C4UB_V3F
    {2, 3, 0, 3, 0, 8, 0, 20, 32},    // T2F_C3F_V3F
    {2, 0, 3, 3, 0, 0, 8, 20, 32},    // T2F_N3F_V3F
    {2, 4, 3, 3, 0, 8, 24, 36, 48},   // T2F_C4F_N3F_V3F
    {4, 4, 3, 4, 0, 16, 32, 44, 60},  // T4F_C4F_N3F_V4F
};

// Acts as a series of client-state and pointer calls. All errors are raised before the first
// change, so a refused call leaves every array alone.
GLAPIENTRY void InterleavedArrays(GLenum format, GLsizei stride, const void* pointer) {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode == 1) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    if (stride < 0) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    if (format < kV2F || format > kT4F_C4F_N3F_V4F) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    // The range check above keeps this subtraction within the 14 rows.
    const Interleaved& f = kInterleaved[format - kV2F];
    // A stride of 0 takes the packed size from the table. The offsets inside a vertex are the same
    // either way.
    const uint32_t s = stride ? static_cast<uint32_t>(stride) : f.stride;
    const auto* base = static_cast<const uint8_t*>(pointer);
    // These arrays are part of no interleaved format, so they are switched off whatever their
    // state was.
    for (GLenum off : {kEdgeFlagArray, kIndexArray, kFogCoordArray, kSecondaryColorArray}) ClientState(off, false);
    // Only the client active unit's texture array is switched; those of other units keep their
    // state.
    ClientState(kTexCoordArray, f.tex != 0);
    if (f.tex)
        __glSetArrayPointer(ctx, kAttrTexture0 + ctx->state.enables.client_active_unit % 8, f.tex, kFloatT, 1, s, base);
    ClientState(kColorArray, f.color != 0);
    if (f.color)
        __glSetArrayPointer(ctx, kAttrColor, f.color, f.color_ubyte ? kUByte : kFloatT, 1, s, base + f.color_offset);
    ClientState(kNormalArray, f.normal != 0);
    if (f.normal) __glSetArrayPointer(ctx, kAttrNormal, 3, kFloatT, 1, s, base + f.normal_offset);
    // Each format has a vertex array, so this one needs no test.
    ClientState(kVertexArray, true);
    __glSetArrayPointer(ctx, kAttrPosition, f.vertex, kFloatT, 0, s, base + f.vertex_offset);
}

}  // namespace

// Replays one fetched element as GL calls through `slots`. `values` holds the components back to
// back in token order, and the edge flag comes separately. The position token must come last,
// since the vertex call completes the vertex with the attributes set before it; tokens after it
// are not read.
void __glCallElementTokens(const GlEntry* slots, const float* values, const uint32_t* tokens, const uint32_t* end,
                           uint8_t edge) {
    // The function type is built from the argument types alone, so each argument must have the
    // exact type of the GL prototype. That is why some values below are wrapped in GLuint or
    // GLenum.
    auto call = [slots](GlSlot slot, auto... a) {
        reinterpret_cast<void(GLAPIENTRY*)(decltype(a)...)>(const_cast<void*>(slots[slot]))(a...);
    };
    const float* v = values;
    for (const uint32_t* k = tokens; k < end; ++k) {
        // An unknown token ends the replay without a vertex, because the room it takes in `values`
        // is not known and later reads would be out of step.
        if (*k < kTokenBase || *k > kTokenLast) return;
        const uint32_t kind = *k - kTokenBase;
        if (kind <= kKindVertex4) {
            call(kind == kKindVertex2 ? kSlot_glVertex2fv : kind == kKindVertex3 ? kSlot_glVertex3fv : kSlot_glVertex4fv, v);
            return;
        }
        // The edge flag takes no room in `values`, so the cursor stays.
        if (kind == kKindEdge) {
            const GLboolean flag = edge;
            call(kSlot_glEdgeFlagv, &flag);
            continue;
        }
        // Four colour bytes share the room of one float, so the cursor moves by one and not by
        // four.
        if (kind == kKindColorPacked) {
            call(kSlot_glColor4ubv, reinterpret_cast<const GLubyte*>(v));
            ++v;
            continue;
        }
        const uint32_t n = __glKindComponents(kind);
        if (kind >= kKindGeneric) {
            call(kSlot_glVertexAttrib4fv,
                 GLuint{kind - kKindGeneric}, v);
        } else if (kind >= kKindTex2 && kind < kKindEdge) {
            // Texture kinds run in groups of eight units, one group per component count. A kind 10
            // above kKindTex2 is therefore unit 2 of the second group.
            const uint32_t unit = (kind - kKindTex2) % 8;
            // Unit 0 goes through the plain glTexCoord entries; the others name their unit as an
            // offset from GL_TEXTURE0, 0x84C0.
            if (unit == 0)
                call(n == 2 ? kSlot_glTexCoord2fv : n == 3 ? kSlot_glTexCoord3fv : kSlot_glTexCoord4fv, v);
            else
                call(n == 2 ? kSlot_glMultiTexCoord2fv : n == 3 ? kSlot_glMultiTexCoord3fv : kSlot_glMultiTexCoord4fv,
                     GLenum{0x84C0 + unit}, v);
        } else {
            // The fog coordinate is the fallback, so a new kind below the texture kinds would need
            // its own case here.
            const GlSlot slot = kind == kKindColor3      ? kSlot_glColor3fv
                                : kind == kKindColor4    ? kSlot_glColor4fv
                                : kind == kKindNormal    ? kSlot_glNormal3fv
                                : kind == kKindSecondary ? kSlot_glSecondaryColor3fv
                                                         : kSlot_glFogCoordfv;
            call(slot, v);
        }
        // Steps past this token's components to reach those of the next.
        v += n;
    }
}

// The generic glArrayElement: the element fetched as a list stores it,
// then its tokens replayed through the entries of the table in force.
void __glArrayElementGeneric(GlContext* ctx, uint32_t index) {
    // The fetch writes through three cursors for floats, edge flag and tokens, and moves them on.
    // Afterwards `t` stands one past the last token, which marks the end for the replay.
    float values[kElementFloats];
    uint32_t tokens[32] = {};
    uint8_t edge = 0;
    float* f = values;
    uint8_t* e = &edge;
    uint32_t* t = tokens;
    // A non-zero result is itself the GL error code; nothing has been replayed at that point.
    if (const uint32_t error = __glModules().fetch_array_element(ctx, index, nullptr, &f, &e, &t)) {
        __glSetError(error);
        return;
    }
    // The table in force is looked up here, so the attributes land wherever direct calls would go
    // at this moment.
    __glCallElementTokens(GlSlotsInForce(ctx), values, tokens, t, edge);
}

// Finds the smallest index and one past the largest: indices 5, 2, 9 give 2 and 10. The end stops
// at 0xFFFFFFFF instead of wrapping to 0, which would make the range look empty.
void __glScanIndexRange(const void* indices, uint32_t count, GLenum type, uint32_t* minimum, uint32_t* end) {
    // The minimum starts at the largest value the index type can hold, so the first index always
    // replaces or equals it.
    uint32_t lo = type == kUByte ? 0xFFu : type == kUShort ? 0xFFFFu : 0xFFFFFFFFu, hi = 0;
    // Without indices the end is 1 and the minimum is the type's maximum, a range that
    // ArraysHoldRange treats as empty.
    if (count == 0) {
        *minimum = lo;
        *end = 1;
        return;
    }
    // One loop serves the three index widths; the pointer type passed in sets the width of each
    // read.
    auto scan = [&](const auto* p) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t v = p[i];
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
    };
    // Any type other than the two smaller ones is read as 32-bit, so the caller must have checked
    // it.
    if (type == kUByte) scan(static_cast<const uint8_t*>(indices));
    else if (type == kUShort) scan(static_cast<const uint16_t*>(indices));
    else scan(static_cast<const uint32_t*>(indices));
    *minimum = lo;
    *end = static_cast<uint32_t>(uint64_t{hi} + 1 > 0xFFFFFFFFu ? 0xFFFFFFFFu : hi + 1);
}

// Count cut to whole primitives; 0 below the mode's minimum.
uint32_t __glWholePrimitives(uint32_t mode, uint32_t count) {
    // The minimum also matters for modes that are not rounded below, such as strips and fans.
    if (count < __glModeMinimum(mode)) return 0;
    switch (mode) {
        // An odd last vertex is dropped: 7 becomes 6.
        case 1: case 8: return count & ~1u;  // lines, quad strip
        // For example 8 vertices make two triangles and use 6.
        case 4: return count - count % 3;    // triangles
        case 7: return count & ~3u;          // quads
        // Points, line loops and strips, triangle strips and fans and polygons can use each
        // further vertex.
        default: return count;
    }
}

namespace {

// What every array draw does first: the flushes and deferred attributes.
void FlushForDraw(GlContext* ctx) {
    // Runs before __glValidateArrays, so earlier work and deferred attribute values are settled
    // before the draw's arrays are examined.
    __glFlushPendingWork(ctx);
    if (ctx->imm.deferred) __glApplyDeferredAttributes(ctx);
}

// Vertex ranges of buffer-sourced arrays must lie inside their buffers; an
// array whose buffer was deleted has none.
bool ArraysHoldRange(GlContext* ctx, uint32_t first, uint32_t end) {
    const GlArrayState& a = Arrays(ctx);
    // Only arrays that are both in use and buffer-sourced can be checked; the extent of client
    // memory is not known. `used` is current only after __glValidateArrays.
    const uint32_t sourced = a.used & a.buffer_sourced;
    for (uint32_t j = 0; j < 32; ++j) {
        if (!(sourced & (1u << j))) continue;
        const GlBufferObject* b = ctx->buffers.array_object[j];
        // Tested before the empty range, so a lost buffer refuses the draw even when no vertex
        // range is known.
        if (!b) return false;
        if (end <= first) continue;
        const GlArrayRecord& r = a.array[j];
        // The end of the last vertex in bytes. With end 4, stride 16, offset 4 and three floats it
        // is 3 * 16 + 4 + 12 = 64, which a 64-byte buffer just holds. The last vertex counts only
        // its own components, not a full stride. The factors are widened first, so the product
        // does not wrap at 32 bits.
        const uint64_t last = uint64_t{end - 1} * r.stride + reinterpret_cast<uintptr_t>(r.pointer) +
                              uint64_t{r.size} * TypeSize(r.type);
        if (last > b->size) return false;
    }
    return true;
}

}  // namespace

// Brings the array state up to date for one draw. It must come before ArraysHoldRange and
// NeedsScan, which read `used`, and before __glCheckArrayStreamReuse, which reads `latched`.
void __glValidateArrays(GlContext* ctx, uint32_t mode) {
    GlVertexState& vs = Vtx(ctx);
    GlArrayState& a = vs.arrays;
    // Comes first because it settles capture_set for this mode, and the used set is derived from
    // that.
    __glSelectCaptureAttributes(ctx, mode);
    const uint32_t enabled = ctx->state.enables.enabled_arrays;
    uint32_t used = enabled & vs.cap.capture_set;
    // Generic attribute 0 aliases the position. A draw that captures the position therefore uses
    // an enabled generic 0 array even if capture_set does not name it.
    if ((vs.cap.capture_set & kFmtPosition) && (enabled & (1u << kAttrGeneric0))) used |= 1u << kAttrGeneric0;
    if (used != a.used) {
        a.used = used;
        a.dirty |= 0x1;
    } else {
        // Clears the bit explicitly, since the initial state has all dirty bits set.
        a.dirty &= ~0x1u;
    }
    // The records follow the buffers this context's arrays hold now (a
    // delete here may have dropped one), and the element buffer.
    for (uint32_t j = 0; j < 32; ++j) {
        // Read again for each draw, in use or not, so that no record keeps a pointer to a buffer
        // the context has let go.
        GlBufferObject* b = ctx->buffers.array_object[j];
        a.array[j].buffer = b;
        a.array[j].buffer_hw = b ? b->backend : nullptr;
    }
    a.element_buffer = ctx->buffers.bound[1];
    // This bit only marks that the glArrayElement entries were reset; it says nothing about the
    // streams.
    a.dirty &= ~0x10u;
    // Changes are added to those already latched. A draw can still fail between here and
    // __glCheckArrayStreamReuse, and its changes must reach the next draw that gets there.
    a.latched |= a.dirty;
    a.dirty = 0;
}

// Decides whether the streams of the last draw description still fit. __glDescribeArrayStreams
// acts on the answer, so this runs once per draw, after validation and before the description is
// rebuilt.
void __glCheckArrayStreamReuse(GlContext* ctx) {
    GlVertexState& vs = Vtx(ctx);
    GlArrayState& a = vs.arrays;
    const uint32_t bits = a.latched | a.dirty;
    a.streams_reusable = 1;
    // Another set of arrays or another layout changes the grouping itself, so nothing can be kept.
    if (bits & 0x3) a.streams_reusable = 0;
    // Moved pointers are acceptable if the arrays of each stream moved together. With offsets 0
    // and 12, new pointers 0x2000 and 0x200C are still 12 apart and the stream is kept; 0x2000 and
    // 0x2010 are 16 apart and force a regroup.
    if (a.streams_reusable && (bits & 0x8)) {
        const GlDrawDescription& d = vs.draw;
        for (uint32_t s = 0; s < d.stream_count && a.streams_reusable; ++s) {
            const GlStreamDesc& st = d.stream[s];
            const GlArrayRecord& first = a.array[st.element[0].attribute];
            for (uint32_t i = 1; i < st.element_count; ++i) {
                const GlArrayRecord& r = a.array[st.element[i].attribute];
                const intptr_t apart = reinterpret_cast<intptr_t>(r.pointer) - reinterpret_cast<intptr_t>(first.pointer);
                if (r.buffer != first.buffer ||
                    static_cast<intptr_t>(st.element[i].offset) - static_cast<intptr_t>(st.element[0].offset) != apart) {
                    a.streams_reusable = 0;
                    break;
                }
            }
        }
    }
    // The latched changes have now been weighed, so the next draw starts with a clean record.
    a.latched = 0;
}

namespace {

// Replays the draw through glArrayElement when the back end asked for it.
template <class EachIndex>
void ReplayIfAsked(GlContext* ctx, uint32_t mode, EachIndex&& each) {
    // Must follow __glDrawVertexArrays, since the request to replay is read after the back end has
    // run. `each` sends the draw's vertices one by one between the begin and end calls.
    GlArrayState& a = Arrays(ctx);
    if (!a.replay_fallback) return;
    // Cleared before the replay, so one request leads to one replay.
    a.replay_fallback = 0;
    __glim_Begin(mode);
    each();
    __glim_End();
}

// The form without indices: check the arguments, flush, cut the count, validate the arrays, check
// their range, then describe and run the draw. Pending work is flushed even if the count turns out
// too small to draw anything.
GLAPIENTRY void DrawArrays(GLenum mode, GLint first, GLsizei count) {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode == 1) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    if (first < 0 || count < 0) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    if (mode > 9) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    FlushForDraw(ctx);
    // Cut before the range check, so vertices of an unfinished primitive need not lie in the
    // buffers. Eight triangle vertices from 10 become the range 10 to 16.
    const uint32_t n = __glWholePrimitives(mode, static_cast<uint32_t>(count));
    if (!n) return;
    const uint32_t start = static_cast<uint32_t>(first);
    if (uint64_t{start} + n > 0xFFFFFFFFu) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    __glValidateArrays(ctx, mode);
    if (!ArraysHoldRange(ctx, start, start + n)) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    // The index count of 0 marks the draw as not indexed for __glDescribeArrayStreams, and it also
    // wipes the indices of an earlier draw from the request.
    Vtx(ctx).draw.request = {0, start, start + n, nullptr, 0};
    __glCheckArrayStreamReuse(ctx);
    __glDrawVertexArrays(ctx, mode);
    ReplayIfAsked(ctx, mode, [&] {
        for (uint32_t i = start; i < start + n; ++i) __glArrayElementGeneric(ctx, i);
    });
}

// The index data of a draw: the element buffer's copy at `indices` as an
// offset, or client memory; null after GL_INVALID_OPERATION when the
// indices do not lie inside the element buffer.
const void* IndexData(GlContext* ctx, uint32_t count, GLenum type, const void* indices) {
    const GlBufferObject* e = ctx->buffers.bound[1];
    // Without an element buffer the argument is an address. If it is null, the result is null too,
    // and IndexedPrologue ends the call without an error.
    if (!e) return indices;
    const uint64_t offset = reinterpret_cast<uintptr_t>(indices);
    // The offset is compared first so that the subtraction cannot wrap. In a 100-byte buffer,
    // offset 40 leaves 60 bytes: 30 short indices fit and 31 do not. A mapped buffer is refused as
    // well.
    if (e->mapped || !e->data || offset > e->size || uint64_t{count} * TypeSize(type) > e->size - offset) {
        __glSetError(GL_INVALID_OPERATION);
        return nullptr;
    }
    return e->data + offset;
}

// Reads from memory the processor can address, so it needs the pointer IndexData returned and not
// the raw argument of the draw call.
uint32_t IndexAt(const void* data, GLenum type, uint32_t i) {
    if (type == kUByte) return static_cast<const uint8_t*>(data)[i];
    if (type == kUShort) return static_cast<const uint16_t*>(data)[i];
    return static_cast<const uint32_t*>(data)[i];
}

bool ValidIndexType(GLenum type) { return type == kUByte || type == kUShort || type == kUInt; }

// Two forms of the index pointer are needed. The request takes `indices`, which is an offset when
// an element buffer is bound, while the replay reads the indices through the resolved `data`. The
// caller must already have set the request's first and end.
void DrawIndexed(GlContext* ctx, uint32_t mode, uint32_t count, GLenum type, const void* indices, const void* data) {
    GlDrawDescription& d = Vtx(ctx).draw;
    d.request.index_count = count;
    d.request.pointer = indices;
    d.request.index_type = type;
    __glDrawVertexArrays(ctx, mode);
    ReplayIfAsked(ctx, mode, [&] {
        for (uint32_t i = 0; i < count; ++i) __glArrayElementGeneric(ctx, IndexAt(data, type, i));
    });
}

// Whether the index range must be scanned: an array in client memory, a
// buffer without storage, or a layout other than floats or four bytes.
bool NeedsScan(GlContext* ctx) {
    const GlArrayState& a = Arrays(ctx);
    for (uint32_t j = 0; j < 32; ++j) {
        if (!(a.used & (1u << j))) continue;
        const GlArrayRecord& r = a.array[j];
        const GlBufferObject* b = ctx->buffers.array_object[j];
        // A missing object counts as needing a scan, so the null pointer is not followed any
        // further.
        if (!(a.buffer_sourced & (1u << j)) || !b || !b->data || !b->backend) return true;
        if (r.type != kFloatT && !(r.type == kUByte && r.size == 4)) return true;
    }
    // The flag asks for the scan even when no array calls for one.
    return a.index_range_flag != 0;
}

// The checks, flushes and index data glDrawElements and glDrawRangeElements
// share; false when the call ends there (after its error, or drawing nothing).
bool IndexedPrologue(GlContext* ctx, GLenum mode, GLsizei count, GLenum type, bool bad_range, const void* indices,
                     uint32_t* n, const void** data) {
    // The order of the tests decides which error is reported when several arguments are wrong:
    // index type first, then count and range, then mode.
    if (ctx->imm.begin_mode == 1) {
        __glSetError(GL_INVALID_OPERATION);
        return false;
    }
    if (!ValidIndexType(type)) {
        __glSetError(GL_INVALID_ENUM);
        return false;
    }
    // glDrawRangeElements passes end < start here; glDrawElements has no range and passes false.
    if (count < 0 || bad_range) {
        __glSetError(GL_INVALID_VALUE);
        return false;
    }
    if (mode > 9) {
        __glSetError(GL_INVALID_ENUM);
        return false;
    }
    // Nothing is flushed or validated before the arguments have passed.
    FlushForDraw(ctx);
    *n = __glWholePrimitives(mode, static_cast<uint32_t>(count));
    // Too few indices for one primitive is not an error; the call just ends.
    if (!*n) return false;
    *data = IndexData(ctx, *n, type, indices);
    if (!*data) return false;
    // Left to the end, so a call refused for its indices changes no array state.
    __glValidateArrays(ctx, mode);
    return true;
}

// Beyond the shared prologue, its task is to find the vertex range the indices reach, either from
// the lock or by a scan.
GLAPIENTRY void DrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    GlContext* ctx = __glGetCurrentContext();
    uint32_t n;
    const void* data;
    if (!IndexedPrologue(ctx, mode, count, type, false, indices, &n, &data)) return;
    __glCheckArrayStreamReuse(ctx);
    GlArrayState& a = Arrays(ctx);
    GlArrayRequest& q = Vtx(ctx).draw.request;
    // An empty range stands for "not known". ArraysHoldRange then only asks that each
    // buffer-sourced array still has its buffer.
    q.first = q.end = 0;
    // A lock already names the vertices in use, so the scan is saved. Lock first 4 and count 8
    // give the range 4 to 12.
    if (a.locked) {
        q.first = a.lock_first;
        q.end = a.lock_first + a.lock_count;
    } else if (NeedsScan(ctx)) {
        __glScanIndexRange(data, n, type, &q.first, &q.end);
    }
    // The locked or scanned range must lie inside the arrays' buffers.
    if (!ArraysHoldRange(ctx, q.first, q.end)) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    DrawIndexed(ctx, mode, n, type, indices, data);
}

// Like glDrawElements, but the vertex range comes from the arguments, so neither the lock nor a
// scan is consulted.
GLAPIENTRY void DrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                  const void* indices) {
    GlContext* ctx = __glGetCurrentContext();
    uint32_t n;
    const void* data;
    if (!IndexedPrologue(ctx, mode, count, type, end < start, indices, &n, &data)) return;
    // If glDrawElements still has its selecting entry, the direct form is installed now. An entry
    // that was already replaced is left alone.
    if (ctx->outside.slots[kSlot_glDrawElements] == reinterpret_cast<GlEntry>(&__glDrawElementsSelect))
        ctx->outside.slots[kSlot_glDrawElements] = reinterpret_cast<GlEntry>(&DrawElements);
    __glCheckArrayStreamReuse(ctx);
    // The GL range includes its end, while the request's does not: 0 to 3 becomes 0 to 4. The
    // largest end is kept as it is, since adding one would wrap to 0 and make the range empty.
    const uint32_t last = end == 0xFFFFFFFFu ? end : end + 1;
    if (!ArraysHoldRange(ctx, start, last)) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    GlArrayRequest& q = Vtx(ctx).draw.request;
    q.first = start;
    q.end = last;
    DrawIndexed(ctx, mode, n, type, indices, data);
}

using DrawArraysFn = GLAPIENTRY void (*)(GLenum, GLint, GLsizei);
using DrawElementsFn = GLAPIENTRY void (*)(GLenum, GLsizei, GLenum, const void*);

// Each part goes through the glDrawArrays slot as a draw of its own, with its own checks, flush
// and validation.
GLAPIENTRY void MultiDrawArrays(GLenum mode, const GLint* first, const GLsizei* count, GLsizei primcount) {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode == 1) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    // A missing array ends the call without an error.
    if (!first || !count) return;
    // Counts of zero or less are passed over without an error, and a negative primcount runs no
    // draw. The slot is read anew each time, so once the first draw has replaced the selecting
    // entry the rest go straight to the chosen form.
    for (GLsizei i = 0; i < primcount; ++i)
        if (count[i] > 0) CallOutside<DrawArraysFn>(ctx, kSlot_glDrawArrays, mode, first[i], count[i]);
}

// Same scheme as MultiDrawArrays. Each part has its own indices, which are offsets if an element
// buffer is bound, and finds its own vertex range.
GLAPIENTRY void MultiDrawElements(GLenum mode, const GLsizei* count, GLenum type, const void* const* indices,
                                  GLsizei primcount) {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode == 1) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    if (!count || !indices) return;
    for (GLsizei i = 0; i < primcount; ++i)
        if (count[i] > 0) CallOutside<DrawElementsFn>(ctx, kSlot_glDrawElements, mode, count[i], type, indices[i]);
}

GLAPIENTRY void LockArrays(GLint first, GLsizei count) {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode == 1) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    // A lock names a range of vertices: a negative first, an empty range or
    // one past 2^32 is refused.
    if (first < 0 || count < 1) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    GlArrayState& a = Arrays(ctx);
    a.locked = 1;
    // Both values came from non-negative signed integers, so first plus count, which DrawElements
    // computes, stays below 2^32.
    a.lock_first = static_cast<uint32_t>(first);
    a.lock_count = static_cast<uint32_t>(count);
}

GLAPIENTRY void UnlockArrays() {
    GlContext* ctx = __glGetCurrentContext();
    if (ctx->imm.begin_mode == 1) {
        __glSetError(GL_INVALID_OPERATION);
        return;
    }
    // Only the flag is cleared. The range left behind is not read while the flag is 0.
    Arrays(ctx).locked = 0;
}

// Drops the function's type for storage in a slot. Whoever calls the slot must cast back to the
// exact signature.
template <class F>
GlEntry E(F f) {
    return reinterpret_cast<GlEntry>(f);
}

}  // namespace

// Has no test for glBegin/glEnd, since glArrayElement is allowed on both sides. The sign is
// checked before the cast, which would turn -1 into a huge index.
GLAPIENTRY void __glArrayElementEntry(GLint index) {
    GlContext* ctx = __glGetCurrentContext();
    if (index < 0) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    __glArrayElementGeneric(ctx, static_cast<uint32_t>(index));
}
// Hands out the direct form, which is local to this file, without the selecting step.
GlDrawArraysFn __glDrawArraysEntry() { return &DrawArrays; }
GlDrawElementsFn __glDrawElementsEntry() { return &DrawElements; }

// The selecting entries: the forms for the array combination are chosen,
// installed and called.
GLAPIENTRY void __glDrawArraysSelect(GLenum mode, GLint first, GLsizei count) {
    GlContext* ctx = __glGetCurrentContext();
    // Must come before the read below, because it sets selected_draw_arrays.
    __glSelectArrayPaths(ctx);
    const GlEntry form = Vtx(ctx).draw.selected_draw_arrays;
    // Installed before it is called. If the draw itself resets the slot, that reset then stands
    // and is not overwritten afterwards.
    ctx->outside.slots[kSlot_glDrawArrays] = form;
    reinterpret_cast<GlDrawArraysFn>(const_cast<void*>(form))(mode, first, count);
}
// There is only one form for glDrawElements, so no path selection is needed; the first call just
// replaces the slot.
GLAPIENTRY void __glDrawElementsSelect(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    GlContext* ctx = __glGetCurrentContext();
    ctx->outside.slots[kSlot_glDrawElements] = E(&DrawElements);
    DrawElements(mode, count, type, indices);
}
GLAPIENTRY void __glArrayElementSelect(GLint index) {
    GlContext* ctx = __glGetCurrentContext();
    __glSelectArrayPaths(ctx);
    const GlEntry form = Vtx(ctx).draw.selected_array_element;
    // Only the table in force gets the chosen form. The other tables keep the selecting entry and
    // choose when they are first used.
    const_cast<GlEntry*>(GlSlotsInForce(ctx))[kSlot_glArrayElement] = form;
    reinterpret_cast<void(GLAPIENTRY*)(GLint)>(const_cast<void*>(form))(index);
}

// Puts the selecting entries back, so the choice is made at the next call and not here; several
// changes in a row then cost one selection. Bit 0x2 covers the two draws, which are reset in the
// outside table only, and bit 0x4 covers glArrayElement.
void __glReselectArrayEntries(GlContext* ctx, uint32_t what) {
    if (what & 0x2) {
        ctx->outside.slots[kSlot_glDrawArrays] = E(&__glDrawArraysSelect);
        ctx->outside.slots[kSlot_glDrawElements] = E(&__glDrawElementsSelect);
    }
    if (what & 0x4) {
        // glArrayElement can be called through any of these three tables, and a form left in one
        // of them would belong to the old array layout.
        for (GlDispatchTable* t : {&ctx->outside, &ctx->capture, &ctx->replay})
            t->slots[kSlot_glArrayElement] = E(&__glArrayElementSelect);
        Arrays(ctx).dirty |= 0x10;
    }
}

// Gives the record index that VariantPointerEXT would fill for this id, or -1 if the id is outside
// the variant range or unknown. It raises no GL error, so the caller must test for -1.
int __glVariantArrayIndex(GlContext* ctx, uint32_t id) {
    const uint8_t* symbol = (id >> 29) == 1 ? __glLookupVertexShaderSymbol(Vtx(ctx).symbols, id) : nullptr;
    if (!symbol) return -1;
    return static_cast<int>(VariantAttribute(symbol));
}

// Bit 0x1 only marks the set in use as stale. Bit 0x4 is widened to 0x6, so resetting
// glArrayElement resets the draws too, while 0x2 alone resets just the draws.
void __glReselectDrawPaths(GlContext* ctx, uint32_t what) {
    if (what & 0x1) ctx->imm.in_use_stale = 1;
    if (what & 0x6) __glReselectArrayEntries(ctx, what & 0x4 ? 0x6 : 0x2);
}

void __glInitVertexArrayState(GlContext* ctx) {
    GlArrayState& a = Arrays(ctx);
    // The zero stride marks an array that was never specified. Regroup tests for it and lets the
    // current value serve instead.
    for (GlArrayRecord& r : a.array) r = {nullptr, 0, 0, kFloatT, 0, nullptr, nullptr};
    for (uint32_t& s : a.given_stride) s = 0;
    a.used = 0;
    // Everything counts as changed, so the first pointer call resets the entries and the first
    // draw groups its streams from scratch.
    a.dirty = 0xFFFFFFFFu;
    a.latched = 0;
    a.replay_fallback = 0;
    a.buffer_sourced = 0;
    a.streams_reusable = 0;
    // The lock range needs no value while this is 0.
    a.locked = 0;
}

// Called with the slots of one table; `table` says which kind it is. The two draws start with
// their selecting entries, so the first draw makes the choice.
void __glArrayFillEntries(GlEntry* slots, int table) {
    static const GlExecEntry kEntries[] = {
        {kSlot_glVertexPointer, E(&VertexPointer)},
        {kSlot_glNormalPointer, E(&NormalPointer)},
        {kSlot_glColorPointer, E(&ColorPointer)},
        {kSlot_glSecondaryColorPointer, E(&SecondaryColorPointer)},
        {kSlot_glFogCoordPointer, E(&FogCoordPointer)},
        {kSlot_glEdgeFlagPointer, E(&EdgeFlagPointer)},
        {kSlot_glIndexPointer, E(&IndexPointer)},
        {kSlot_glTexCoordPointer, E(&TexCoordPointer)},
        {kSlot_glVertexAttribPointer, E(&VertexAttribPointer)},
        {kSlot_glVariantPointerEXT, E(&VariantPointerEXT)},
        {kSlot_glInterleavedArrays, E(&InterleavedArrays)},
        {kSlot_glDrawArrays, E(&__glDrawArraysSelect)},
        {kSlot_glDrawElements, E(&__glDrawElementsSelect)},
        {kSlot_glDrawRangeElements, E(&DrawRangeElements)},
        {kSlot_glMultiDrawArrays, E(&MultiDrawArrays)},
        {kSlot_glMultiDrawElements, E(&MultiDrawElements)},
        {kSlot_glLockArraysEXT, E(&LockArrays)},
        {kSlot_glUnlockArraysEXT, E(&UnlockArrays)},
    };
    // glArrayElement runs inside and outside glBegin/glEnd: every copy.
    slots[kSlot_glArrayElement] = E(&__glArrayElementSelect);
    // Only the execute table receives the rest; other tables keep what they hold in those slots.
    if (table != kGlExecuteEntries) return;
    for (const GlExecEntry& e : kEntries) slots[e.slot] = e.entry;
}
