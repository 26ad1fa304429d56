// Vertex streams, the vertex declaration and the clip codes of the CPU path.
#include "OpenGLCore/backend/gl_hw_streams.h"

#include <cmath>
#include <cstring>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"
#include "layer/draw/sw_draw_record.h"
#include "layer/shader/objects/shader_objects.h"

// A 0 makes __glHwBuildStreams refuse the draw, as an array of unknown component size cannot be
// stepped through.
uint32_t __glHwTypeSize(uint32_t type) {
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

bool __glHwAttributeUsage(uint32_t a, uint8_t* usage, uint8_t* index) {
    static constexpr uint8_t kNamed[6] = {kUsagePosition, kUsageBlendWeight, kUsageNormal,
                                          kUsageColor,    kUsageColor,       kUsageFog};
    *index = 0;
    // The first six attributes use the table. Both colours share one usage and differ by index:
    // primary 0, secondary 1.
    if (a < 6) {
        *usage = kNamed[a];
        *index = a == kAttrSecondary ? 1 : 0;
        return true;
    }
    if (a >= kAttrTexture0 && a < kAttrGeneric0) {
        *usage = kUsageTexCoord;
        *index = static_cast<uint8_t>(a - kAttrTexture0);
        return true;
    }
    // Generic attributes travel under the blend-indices usage with their number as the index, so
    // generic 3 becomes blend indices 3 and cannot collide with a texture coordinate.
    if (a >= kAttrGeneric0 && a < 32) {
        *usage = kUsageBlendIndices;
        *index = static_cast<uint8_t>(a - kAttrGeneric0);
        return true;
    }
    return false;  // the edge flag and attribute 7 carry no vertex data for the chip
}

// Only exact matches of type, size and normalization get a native type. Three unsigned bytes, two
// unnormalized unsigned shorts, and any int or double answer kDeclUnused and are converted to
// floats by __glHwBuildStreams.
uint8_t __glHwElementType(uint32_t type, uint32_t size, bool normalized) {
    if (size < 1 || size > 4) return kDeclUnused;
    switch (type) {
    // Relies on the four float types having consecutive values: size 3 gives kDeclFloat1 + 2.
    case GL_FLOAT: return static_cast<uint8_t>(kDeclFloat1 + size - 1);
    case GL_UNSIGNED_BYTE:
        if (size == 4) return normalized ? kDeclUbyte4N : kDeclUbyte4;
        break;
    case GL_SHORT:
        if (size == 2) return normalized ? kDeclShort2N : kDeclShort2;
        if (size == 4) return normalized ? kDeclShort4N : kDeclShort4;
        break;
    case GL_UNSIGNED_SHORT:
        if (normalized && size == 2) return kDeclUshort2N;
        if (normalized && size == 4) return kDeclUshort4N;
        break;
    default: break;
    }
    return kDeclUnused;
}

namespace {

// Copies the bytes instead of dereferencing a cast pointer, since a client array may start at an
// address or use a stride that is not aligned for T.
template <class T>
T Read(const uint8_t* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

float Component(const uint8_t* at, uint32_t type, bool normalized) {
    switch (type) {
    case GL_BYTE: {
        // Signed normalization maps the whole range onto -1 to 1: -128 gives -255/255 = -1 and 127
        // gives 255/255 = 1. Zero is not kept exactly, it becomes 1/255.
        const int v = Read<int8_t>(at);
        return normalized ? (2.0f * v + 1.0f) / 255.0f : static_cast<float>(v);
    }
    case GL_UNSIGNED_BYTE: {
        const uint8_t v = Read<uint8_t>(at);
        return normalized ? __glUbyteToFloat[v] : static_cast<float>(v);
    }
    case GL_SHORT: {
        const int v = Read<int16_t>(at);
        return normalized ? (2.0f * v + 1.0f) / 65535.0f : static_cast<float>(v);
    }
    case GL_UNSIGNED_SHORT: {
        const uint32_t v = Read<uint16_t>(at);
        return normalized ? static_cast<float>(v) / 65535.0f : static_cast<float>(v);
    }
    case GL_INT: {
        // Doubles hold each 32-bit integer exactly, and 2v + 1 would overflow an int for large v.
        // The value is rounded to float once, at the end.
        const double v = Read<int32_t>(at);
        return static_cast<float>(normalized ? (2.0 * v + 1.0) / 4294967295.0 : v);
    }
    case GL_UNSIGNED_INT: {
        const double v = Read<uint32_t>(at);
        return static_cast<float>(normalized ? v / 4294967295.0 : v);
    }
    case GL_FLOAT: return Read<float>(at);
    case GL_DOUBLE: return static_cast<float>(Read<double>(at));
    default: return 0.0f;
    }
}

constexpr float kDefaultValue[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// The element's stream, created on first use; null when none is left.
GlHwStream* AddStream(GlHwStreamLayout* out, uint32_t* index) {
    // On failure neither the index nor the count changes, so a caller's "no stream yet" marker
    // stays valid.
    if (out->stream_count == kGlHwMaxStreams) return nullptr;
    *index = out->stream_count;
    GlHwStream* s = &out->stream[out->stream_count++];
    *s = GlHwStream{};
    return s;
}

bool AddElement(GlHwStreamLayout* out, uint32_t stream, uint32_t offset, uint8_t type, uint8_t usage, uint8_t index) {
    // The declaration stores the offset in 16 bits, so a larger one is refused instead of being
    // cut off.
    if (out->element_count == kGlHwMaxElements || offset > 0xFFFF) return false;
    out->element[out->element_count] = {static_cast<uint16_t>(stream), static_cast<uint16_t>(offset), type, 0, usage, index};
    out->element_size[out->element_count] = ElementFormatSize(ElementFormatOfDeclType(type));
    ++out->element_count;
    return true;
}

}  // namespace

void __glHwConvertArray(const uint8_t* source, uint32_t stride, uint32_t type, uint32_t size, bool normalized,
                        uint32_t count, float* out) {
    // Components lie side by side within a vertex, while the stride separates vertices. Three
    // shorts at stride 8 are read at bytes 0, 2 and 4, then 8, 10 and 12, and come out as six
    // adjacent floats.
    const uint32_t step = __glHwTypeSize(type);
    for (uint32_t v = 0; v < count; ++v, source += stride) {
        for (uint32_t c = 0; c < size; ++c) *out++ = Component(source + c * step, type, normalized);
    }
}

// Each array takes one of two ways. A format the chip reads at an acceptable stride is used in
// place, and its neighbours in the same source stream share one output stream. Anything else is
// copied for the range into scratch memory and gets a stream of its own. A last stream carries the
// constants. On false the layout may be partly filled and must not be used.
bool __glHwBuildStreams(const GlDrawDescription& d, uint32_t first, uint32_t end, const float (*current)[4],
                        const GlHwScratch& scratch, GlHwStreamLayout* out) {
    *out = GlHwStreamLayout{};
    if (end < first || d.stream_count > 16) return false;
    const uint32_t vertices = end - first;
    uint32_t from_arrays = 0;
    for (uint32_t s = 0; s < d.stream_count; ++s) {
        const GlStreamDesc& st = d.stream[s];
        const bool wide = st.stride > kGlHwMostStride;
        // kGlHwMaxStreams is no valid index, so it stands for "not made yet". The shared stream is
        // made by the first array that needs it, and a source whose arrays are all converted uses
        // up no extra stream.
        uint32_t shared = kGlHwMaxStreams;  // the stream the arrays read as they are share
        for (uint32_t i = 0; i < st.element_count && i < 16; ++i) {
            const GlStreamElement& e = st.element[i];
            uint8_t usage, usage_index;
            if (!__glHwAttributeUsage(e.attribute, &usage, &usage_index)) continue;
            const uint8_t native = __glHwElementType(e.type, e.components, e.normalized != 0);
            const uint32_t component = __glHwTypeSize(e.type);
            if (!component || e.components < 1 || e.components > 4 || !st.base) return false;
            if (native != kDeclUnused && !wide) {
                if (shared == kGlHwMaxStreams) {
                    GlHwStream* n = AddStream(out, &shared);
                    if (!n) return false;
                    // The base is the start of the source stream, and each array's own position
                    // goes into its element's offset. Copied arrays do the reverse: the offset is
                    // applied to the source pointer and the element sits at 0.
                    n->base = static_cast<const uint8_t*>(st.base);
                    n->stride = st.stride;
                    n->buffer = st.buffer;
                }
                if (!AddElement(out, shared, e.offset, native, usage, usage_index)) return false;
                ++from_arrays;
                continue;
            }
            // Converted to floats, or packed out of a stream the chip cannot step over.
            const bool convert = native == kDeclUnused;
            // Three doubles become 12 bytes of floats. The native formats already fill multiples
            // of 4 (four bytes 4, two shorts 4, four shorts 8), so packing reads no byte beyond
            // the element.
            const uint32_t bytes = convert ? 4 * e.components : (component * e.components + 3) & ~3u;
            // An empty range needs no memory, so a null block counts as failure only when there
            // are vertices to store.
            void* memory = vertices ? scratch.reserve(scratch.self, uint64_t{bytes} * vertices) : nullptr;
            if (vertices && !memory) return false;
            // The 64-bit product keeps a high first vertex with a large stride from wrapping
            // before it is added to the pointer.
            const uint8_t* src = static_cast<const uint8_t*>(st.base) + uint64_t{first} * st.stride + e.offset;
            if (convert) {
                __glHwConvertArray(src, st.stride, e.type, e.components, e.normalized != 0, vertices,
                                   static_cast<float*>(memory));
            } else {
                auto* dst = static_cast<uint8_t*>(memory);
                for (uint32_t v = 0; v < vertices; ++v) std::memcpy(dst + v * bytes, src + uint64_t{v} * st.stride, bytes);
            }
            // Indices keep their values although only the range is copied. With first = 100 and
            // 12-byte vertices the base lies 1200 bytes before the block, so vertex 100 falls on
            // its first byte. The subtraction is done on integers because a pointer may not be
            // formed outside its block.
            uint32_t index;
            GlHwStream* n = AddStream(out, &index);
            if (!n) return false;
            // Vertex v lies at base + v * stride for every v of the range.
            n->base = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(memory) - uintptr_t{first} * bytes);
            n->stride = bytes;
            n->packed = 1;
            const uint8_t type = convert ? static_cast<uint8_t>(kDeclFloat1 + e.components - 1) : native;
            if (!AddElement(out, index, 0, type, usage, usage_index)) return false;
            ++from_arrays;
        }
    }
    if (!from_arrays) return false;
    // The current values of the attributes no array supplies: one stream
    // that every vertex reads at stride 0.
    const uint32_t constants = d.not_supplied & ~d.supplied;
    if (constants) {
        uint32_t index = 0;
        GlHwStream* n = nullptr;
        for (uint32_t a = 0; a < 32; ++a) {
            uint8_t usage, usage_index;
            if (!(constants & (1u << a)) || !__glHwAttributeUsage(a, &usage, &usage_index)) continue;
            if (!n && !(n = AddStream(out, &index))) return false;
            const uint32_t k = out->constant_elements;
            // Each constant takes four floats, so the third one (k = 2) sits at byte 32.
            if (!AddElement(out, index, 16 * k, kDeclFloat4, usage, usage_index)) return false;
            std::memcpy(out->constants[k], current ? current[a] : kDefaultValue, sizeof kDefaultValue);
            ++out->constant_elements;
        }
        // The stride stays 0 from AddStream. The base points into the layout itself, so the layout
        // must neither move nor be copied while its streams are in use.
        if (n) n->base = reinterpret_cast<const uint8_t*>(out->constants);
    }
    // The closing element is not counted in element_count. It has room even in a full layout, as
    // the array has one entry more than AddElement will fill.
    out->element[out->element_count] = {kDeclEndStream, 0, kDeclUnused, 0, 0, 0};
    return true;
}

bool __glHwDeclarationChanged(GlHwDeclCache* cache, const D3dVertexElement9* elements, uint32_t count) {
    if (count > kGlHwMaxElements) count = kGlHwMaxElements;
    // Elements are compared as raw bytes, which works because AddElement writes each field,
    // including the one set to 0.
    if (cache->valid && cache->count == count && std::memcmp(cache->element, elements, count * sizeof *elements) == 0)
        return false;
    std::memcpy(cache->element, elements, count * sizeof *elements);
    cache->count = count;
    cache->valid = true;
    return true;
}

uint32_t __glHwSetVertexDeclaration(LayerContext* device, GlHwDeclCache* cache, const GlHwStreamLayout& layout) {
    if (!__glHwDeclarationChanged(cache, layout.element, layout.element_count)) return 0;
    // The layer needs the closing element too, hence the count plus one.
    const ScDeclCreateArgs create = {1, layout.element, layout.element_count + 1};
    const ScHandleArgs select = {1};
    LayerStatus status = ScCreateVertexDecl(device, &create);
    if (status == kLayerOk) status = ScSetVertexDecl(device, &select);
    // The cache was updated before the layer accepted anything. Without this reset the next draw
    // with the same elements would count as unchanged and run with no valid declaration.
    if (status != kLayerOk) cache->valid = false;
    return status;
}

// ---- clip codes ----

void __glHwUserClipCodes(const uint8_t* positions, uint32_t stride, uint32_t count, const float (*planes)[4],
                         uint32_t enabled, uint32_t* codes) {
    for (uint32_t i = 0; i < count; ++i) {
        float p[4];
        std::memcpy(p, positions + uint64_t{i} * stride, sizeof p);
        for (uint32_t k = 0; k < 6; ++k) {
            if (!(enabled & (1u << k))) continue;
            // The comparison with the sign of w makes the test hold for negative w as well. With w
            // = 2 and a dot product of -0.5 against plane 1, bit 128 is set. A vertex with w = 0
            // gets no bit. Codes are only added to, so bits set earlier by other tests survive.
            float dot = p[0] * planes[k][0] + p[1] * planes[k][1] + p[2] * planes[k][2] + p[3] * planes[k][3];
            if (std::fabs(dot) <= 0.0001f) dot = 0.0f;
            if ((dot < 0.0f && p[3] > 0.0f) || (dot > 0.0f && p[3] < 0.0f)) codes[i] |= 64u << k;
        }
    }
}

void __glHwClipSummary(const uint32_t* codes, uint32_t count, uint32_t* and_codes, uint32_t* or_codes) {
    // No vertices give 0 for both, since starting the AND from all ones would report an empty
    // range as outside every plane. A non-zero AND means that all vertices lie outside one common
    // plane, a zero OR that none needs clipping.
    uint32_t a = count ? ~0u : 0u, o = 0;
    for (uint32_t i = 0; i < count; ++i) a &= codes[i], o |= codes[i];
    *and_codes = a;
    *or_codes = o;
}

// ---- the run of the CPU vertex processor ----

void __glHwFillSoftwareRun(uint32_t type, uint32_t first, uint32_t end, SwDrawRecord* r) {
    *r = SwDrawRecord{};
    r->primitive_type = type;
    r->start_vertex = first;
    // A reversed range counts as empty instead of wrapping to a huge number.
    r->vertex_count = end > first ? end - first : 0;
}

uint32_t __glHwSoftwareOutputBytes(uint32_t vertex_bytes, uint32_t first, uint32_t end, bool clip_path) {
    constexpr uint64_t kSpareVertices = 27;
    const uint64_t count = end > first ? end - first : 0;
    // For vertices 10 to 14 of 32 bytes, the clip path rounds 5 up to 8 and adds the 10 before the
    // range: 18 vertices, 576 bytes. The other path takes 5 + 27 = 32 vertices, 1024 bytes.
    const uint64_t vertices = clip_path ? ((count + 3) & ~uint64_t{3}) + first : count + kSpareVertices;
    const uint64_t bytes = vertices * vertex_bytes;
    return bytes > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(bytes);
}
