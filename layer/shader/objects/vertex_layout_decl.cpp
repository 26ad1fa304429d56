// Vertex layouts of declarations: Direct3D 9 vertex elements (with the
// OpenGL host's variant) and older-style declaration token streams, the
// usage mapping they share, and the declaration table's entries.
#include <cstring>

#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/shader/objects/vertex_layout.h"
#include "layer/shader/objects/vertex_layout_internal.h"

namespace {

// Bits 16 + 2i of the derived code by the set's component count.
uint64_t TexSizeBits(ULONG components) {
    // The inverse of the kFloats table in ScDecodeFvf: two components are code 0, three are 1,
    // four are 2 and one is 3. Entry 0 only fills the index.
    static const uint64_t kBits[] = {0, 3, 0, 1, 2};
    return components <= 4 ? kBits[components] : 0;
}

// Running state of one decode.
struct DeclWalk {
    ULONG end[kLayoutMaxStreams] = {};        // end of the last element per stream
    ULONG prev_size[kLayoutMaxStreams] = {};  // size of that element
    LONG prev_offset[kLayoutMaxStreams];      // offset of that element (-1: none)
    ULONG first_at[kLayoutMaxStreams] = {};   // index of the first element at prev_offset
    ULONG tex_mask = 0;
    DeclWalk() {
        for (LONG& o : prev_offset) o = -1;
    }
};

// Marks a stream as used and counts it once. The shift needs a stream below 16: Decode9 checks
// that first, and the older-style walk masks the number to four bits.
void NoteStream(VertexLayout* layout, ULONG stream) {
    if (layout->stream_mask & (1u << stream)) return;
    layout->stream_mask |= 1u << stream;
    ++layout->stream_count;
}

// What every declaration decoder does after its walk: blend position kind,
// texture count, input-register order, sizes and the stream map.
void Finish(VertexLayout* layout, const DeclWalk& w, bool tex_count_needs_no_gap) {
    uint64_t& code = layout->derived_code;
    // The kind is settled only here because weights may come before or after the position in a
    // declaration. One weight gives 4 + 2 = 6, which is kFvfXyzB1, and four give 12. A
    // pre-transformed position keeps its kind.
    if ((code & kFvfPositionMask) != kFvfXyzRhw && layout->blend_count)
        code = (code & ~uint64_t(kFvfPositionMask)) | (4u + 2u * layout->blend_count);
    if (w.tex_mask) {
        ULONG count = 0;
        // This counts up to the highest set in use, not the number of sets: mask 0b101 gives 3.
        // The next line finds a gap in that mask because 5 & 6 is 4, while for mask 0b11 the
        // result 3 & 4 is 0. With tex_count_needs_no_gap, a gap keeps the count out of the code.
        for (ULONG m = w.tex_mask; m; m >>= 1) ++count;
        const bool gap = (w.tex_mask & (w.tex_mask + 1)) != 0;
        if (!(tex_count_needs_no_gap && gap)) code |= uint64_t(count) << kFvfTexCountShift;
    }
    LONG last_reg = -1;
    ULONG data = 0, total = 0;
    for (ULONG i = 0; i < layout->element_count; ++i) {
        const VertexElement& e = layout->element[i];
        if (e.filler) continue;
        ++data;
        if (LONG(e.reg) < last_reg) layout->flags |= kLayoutOutOfOrder;
        last_reg = e.reg;
    }
    // The ends include gaps and fillers, so the total is the sum of the streams' full extents.
    // Aliases do not move an end and add nothing.
    for (ULONG s = 0; s < kLayoutMaxStreams; ++s) total += w.end[s];
    layout->data_element_count = static_cast<uint8_t>(data);
    layout->vertex_size = static_cast<uint16_t>(total);
    layout->stream0_stride = static_cast<uint16_t>(w.end[0]);
    ScResetVertexStreamMap(layout, false);
    layout->flags |= kLayoutDecoded;
}

// The gap before an element at `offset` in `stream`: fillers for 4 bytes or
// more, counted into the stream's size. False for a negative gap or fillers
// that do not fit.
bool CoverGap(VertexLayout* layout, DeclWalk& w, ULONG stream, ULONG offset, bool step_back) {
    const bool seen = w.prev_offset[stream] >= 0;
    // With step_back an element may start inside the one before it in its stream: the end first
    // drops by that element's size. After 12 bytes at offset 12 the end is 24; a next offset of 12
    // brings it back to 12 and passes with no gap, while 8 is still below it and fails.
    if (step_back && seen && offset < w.end[stream]) w.end[stream] -= w.prev_size[stream];
    if (offset < w.end[stream]) return false;
    const ULONG gap = offset - w.end[stream];
    // A gap of one to three bytes gets no filler but still counts towards the stream's size,
    // because the end moves to the offset either way.
    if (gap >= 4 && !LayoutAddFillers(layout, stream, w.end[stream], gap)) return false;
    w.end[stream] = offset;
    return true;
}

LayerStatus Decode9(LayerContext* ctx, const D3dVertexElement9* elements, ULONG count, VertexLayout* layout,
                    bool gl) {
    if (!layout || (count && !elements)) return kLayerBadArgument;
    LayoutReset(ctx, layout);
    DeclWalk w;
    for (ULONG i = 0; i < count; ++i) {
        const D3dVertexElement9& d = elements[i];
        // Both fields must match: stream 0xFF with another type goes on and fails the stream check
        // below. A list without a closing element ends at count.
        if (d.stream == kDeclEndStream && d.type == kDeclUnused) break;  // the closing element
        if (d.stream >= kLayoutMaxStreams || d.method != 0) goto invalid;
        NoteStream(layout, d.stream);
        // Only the last non-alias element of the stream is compared, so elements that share an
        // offset must follow one another there. With three floats at 0, a colour at 12 and four
        // bytes at 12, the third element gets alias 1 and first_at_offset 1, and the walk state
        // stays with the colour.
        if (gl && w.prev_offset[d.stream] == LONG(d.offset) && d.type != kDeclUnused) {
            // The OpenGL host's elements may share an offset: an alias of the
            // first element there, neither covered nor counted again.
            const uint8_t format = ElementFormatOfDeclType(d.type);
            if (format == 0xFF) goto invalid;
            VertexElement* e = LayoutAdd(layout, d.stream, d.offset, format, d.usage, d.usage_index, 0);
            if (!e) goto invalid;
            e->alias = 1;
            e->first_at_offset = static_cast<uint8_t>(w.first_at[d.stream]);
            if (ScMapDeclUsage(layout, e, d.type, true, &w.tex_mask) != kLayerOk) goto invalid;
            continue;
        }
        if (!CoverGap(layout, w, d.stream, d.offset, !gl)) goto invalid;
        // An unused element carries no data, but CoverGap has already used its offset, so the
        // bytes before it are part of the stream's size.
        if (d.type == kDeclUnused) continue;
        {
            const uint8_t format = ElementFormatOfDeclType(d.type);
            if (format == 0xFF) goto invalid;
            // Read after CoverGap, which may have added fillers, and before LayoutAdd raises the
            // count; only here is it the new element's own index.
            const ULONG index = layout->element_count;
            VertexElement* e = LayoutAdd(layout, d.stream, d.offset, format, d.usage, d.usage_index, 0);
            if (!e) goto invalid;
            e->method = d.method;
            e->first_at_offset = static_cast<uint8_t>(index);
            if (ScMapDeclUsage(layout, e, d.type, gl, &w.tex_mask) != kLayerOk) goto invalid;
            w.prev_offset[d.stream] = d.offset;
            w.prev_size[d.stream] = e->size;
            w.first_at[d.stream] = index;
            w.end[d.stream] = d.offset + e->size;
        }
    }
    Finish(layout, w, false);
    return kLayerOk;
invalid:
    LayoutReset(ctx, layout);
    return kLayerBadArgument;
}

// Older-style token fields.
constexpr ULONG kTokNop = 0, kTokStream = 1, kTokData = 2, kTokTessellator = 3, kTokConst = 4, kTokExt = 5;
constexpr ULONG kTokSkipBit = 1u << 28;
constexpr ULONG kDx8MaxRegister = kRegNormal2;
constexpr ULONG kDx8MaxType = kDeclShort4;

// The declaration usage of an older-style input register.
void UsageOfRegister(ULONG reg, ULONG* usage, ULONG* index) {
    *index = 0;
    // Registers 7 to 14 are the texture-coordinate sets, so register 9 is set 2. The caller has
    // limited reg to 16, which lets the switch below treat its default as kRegNormal2.
    if (reg >= kRegTexCoord0 && reg < kRegTexCoord0 + kLayoutTexSets) {
        *usage = kUsageTexCoord;
        *index = reg - kRegTexCoord0;
        return;
    }
    switch (reg) {
    case kRegPosition: *usage = kUsagePosition; break;
    case kRegBlendWeight: *usage = kUsageBlendWeight; break;
    case kRegBlendIndices: *usage = kUsageBlendIndices; break;
    case kRegNormal: *usage = kUsageNormal; break;
    case kRegPointSize: *usage = kUsagePointSize; break;
    case kRegDiffuse: *usage = kUsageColor; break;
    case kRegSpecular: *usage = kUsageColor; *index = 1; break;
    case kRegPosition2: *usage = kUsagePosition; *index = 1; break;
    default: *usage = kUsageNormal; *index = 1; break;  // kRegNormal2
    }
}

// The constant count of the limits block (vertex float constants).
ULONG LimitsFloatCount(const LayerContext* ctx) {
    const ULONG* lim = ctx ? static_cast<const ULONG*>(ctx->limits_block) : nullptr;
    return lim ? lim[kLimitsVsFloatWord] : 0;
}

}  // namespace

// Works from the element's usage, index, format, offset and stream, so LayoutAdd must have filled
// them in first. On failure the derived code and the mask keep the bits of earlier elements; the
// decoders answer by resetting the layout.
LayerStatus ScMapDeclUsage(VertexLayout* layout, VertexElement* e, ULONG type, bool gl, ULONG* tex_mask) {
    uint64_t& code = layout->derived_code;
    const ULONG index = e->usage_index;
    switch (e->usage) {
    case kUsagePosition:
        if (index > 1) return kLayerBadArgument;
        e->reg = index ? kRegPosition2 : kRegPosition;
        code |= index ? kDerivedPosition2 : kFvfXyz;
        return kLayerOk;
    case kUsageBlendWeight:
        e->reg = kRegBlendWeight;
        // The float types 0 to 3 give 1 to 4 weights. Another type still takes the register but
        // leaves blend_count alone, so it does not make Finish choose a blended position kind.
        if (index == 0 && type <= kDeclFloat4) layout->blend_count = static_cast<uint16_t>(type + 1);
        return kLayerOk;
    case kUsageBlendIndices:
        if (gl) {
            if (index > 7) return kLayerBadArgument;
            e->reg = static_cast<uint8_t>(kRegGlBlendIndices0 + index);
            code |= kDerivedBlendIndices;
        } else {
            e->reg = kRegBlendIndices;
            if (index == 0) code |= kDerivedBlendIndices;
        }
        return kLayerOk;
    case kUsageNormal:
        if (index > 1) return kLayerBadArgument;
        e->reg = index ? kRegNormal2 : kRegNormal;
        code |= index ? kDerivedNormal2 : kFvfNormal;
        if (!index) layout->normal_offset = e->offset;
        return kLayerOk;
    case kUsagePointSize:
        e->reg = kRegPointSize;
        if (index == 0) {
            code |= kFvfPointSize;
            layout->psize_offset = e->offset;
        }
        return kLayerOk;
    case kUsageTexCoord: {
        if (index >= kLayoutTexSets || (*tex_mask & (1u << index))) return kLayerBadArgument;
        *tex_mask |= 1u << index;
        e->reg = static_cast<uint8_t>(kRegTexCoord0 + index);
        const ULONG comps = ElementFormatComponents(e->format);
        // Three components in set 2 put 1 at bit 16 + 4 = 20. Set 7 reaches up to bit 31, which
        // stays clear of the kDerived bits from 34 on.
        code |= TexSizeBits(comps) << (kFvfTexSizeShift + 2 * index);
        layout->tex_offset[index] = e->offset;
        layout->tex_stream[index] = e->stream;
        layout->tex_floats[index] = static_cast<uint8_t>(comps);
        return kLayerOk;
    }
    case kUsageTangent: e->reg = kRegTangent; return kLayerOk;
    case kUsageBinormal: e->reg = kRegBinormal; return kLayerOk;
    case kUsagePositionT:
        if (index != 0 || type != kDeclFloat4) return kLayerBadArgument;
        e->reg = kRegPosition;
        code |= kFvfXyzRhw;
        layout->declaration_only = 1;
        return kLayerOk;
    case kUsageColor:
        if (index > 1) return kLayerBadArgument;
        e->reg = index ? kRegSpecular : kRegDiffuse;
        // A second element with the same colour index is accepted, but the offset of the first one
        // stays.
        if (!(code & (index ? kFvfSpecular : kFvfDiffuse))) {
            code |= index ? kFvfSpecular : kFvfDiffuse;
            (index ? layout->specular_offset : layout->diffuse_offset) = e->offset;
        }
        return kLayerOk;
    case kUsageFog:
        e->reg = kRegFog;
        code |= kFvfFog;
        layout->fog_offset = e->offset;
        return kLayerOk;
    default:
        return kLayerBadArgument;
    }
}

LayerStatus ScDecodeDecl9(LayerContext* ctx, const D3dVertexElement9* elements, ULONG count, VertexLayout* layout) {
    return Decode9(ctx, elements, count, layout, false);
}

LayerStatus ScDecodeDeclGl(LayerContext* ctx, const D3dVertexElement9* elements, ULONG count, VertexLayout* layout) {
    return Decode9(ctx, elements, count, layout, true);
}

LayerStatus ScDecodeDeclDx8(LayerContext* ctx, const ULONG* tokens, ULONG token_count, VertexLayout* layout,
                            bool declaration_only) {
    if (!layout || (token_count && !tokens)) return kLayerBadArgument;
    LayoutReset(ctx, layout);
    DeclWalk w;
    ULONG stream = 0;
    LayerStatus result = kLayerOk;
    for (ULONG i = 0; i < token_count; ++i) {
        const ULONG t = tokens[i];
        const ULONG type = t >> 29;
        // The type is the top three bits, so 6 and 7 end the declaration; a word of all ones is
        // type 7.
        if (type >= 6) break;
        if (type == kTokNop || type == kTokTessellator) continue;
        if (type == kTokStream) {
            stream = t & 0xF;
            continue;
        }
        if (type == kTokExt) {
            const ULONG n = (t >> 24) & 0x1F;
            if (n > token_count - 1 - i) goto invalid;
            i += n;
            continue;
        }
        if (type == kTokConst) {
            const ULONG n = (t >> 25) & 0xF;
            const ULONG address = t & 0x7F;
            if (4 * n > token_count - 1 - i) goto invalid;
            // Going past the register limit or the record space is not reported as an error. All
            // constants gathered so far are dropped and the walk ends, yet the elements already
            // read go on to Finish and the result is 0. Without a limits block the limit is 0.
            if (address + n > LimitsFloatCount(ctx) || layout->const_count + n > kLayoutConstRecords) {
                ScFreeLayoutBuffers(ctx, layout);
                break;
            }
            if (!layout->const_values.p) {
                void* values = nullptr;
                void* regs = nullptr;
                // Neither pointer enters the record until both blocks exist. If the second
                // allocation fails, the first block is freed here, so the LayoutReset at the end
                // finds nothing left to free.
                if (CtxAlloc(ctx, kLayoutConstValueBytes, kTag3D, &values) != kLayerOk || !values ||
                    CtxAlloc(ctx, kLayoutConstRegisterBytes, kTag3D, &regs) != kLayerOk || !regs) {
                    if (values) CtxFree(ctx, values);
                    result = kLayerOutOfMemory;
                    goto fail;
                }
                std::memset(values, 0, kLayoutConstValueBytes);
                std::memset(regs, 0, kLayoutConstRegisterBytes);
                layout->const_values.p = static_cast<ULONG*>(values);
                layout->const_registers.p = static_cast<ULONG*>(regs);
            }
            for (ULONG k = 0; k < n; ++k) {
                // With n = 2 at token 5, words 6 to 9 go with register address and words 10 to 13
                // with address + 1. Then i becomes 13 and the loop goes on at token 14.
                std::memcpy(layout->const_values.p + 4 * layout->const_count, tokens + i + 1 + 4 * k, 16);
                layout->const_registers.p[layout->const_count] = address + k;
                ++layout->const_count;
            }
            i += 4 * n;
            continue;
        }
        // A data token: an element at the stream's running offset, or skipped bytes.
        if (type != kTokData) continue;
        NoteStream(layout, stream);
        if (w.prev_offset[stream] < 0) w.prev_offset[stream] = 0;
        if (t & kTokSkipBit) {
            // The skip count is in units of four bytes: 15 means 60 bytes, covered by fillers of
            // 16, 16, 16 and 12.
            const ULONG bytes = 4 * ((t >> 16) & 0xF);
            if (!LayoutAddFillers(layout, stream, w.end[stream], bytes)) goto invalid;
            w.end[stream] += bytes;
            continue;
        }
        const ULONG reg = t & 0x1F;
        const ULONG dtype = (t >> 16) & 0xF;
        if (reg > kDx8MaxRegister || dtype > kDx8MaxType) goto invalid;
        ULONG usage = 0, index = 0;
        UsageOfRegister(reg, &usage, &index);
        VertexElement* e = LayoutAdd(layout, stream, w.end[stream], ElementFormatOfDeclType(dtype), usage, index, 0);
        if (!e || ScMapDeclUsage(layout, e, dtype, false, &w.tex_mask) != kLayerOk) goto invalid;
        // Data tokens carry no offset, so each element starts where its stream ended. Three floats
        // for register 0 and then a colour for register 5 lie at 0 and 12 and make 16 bytes.
        w.end[stream] += e->size;
    }
    // This has to come before Finish, which would otherwise build a position kind from blend_count
    // and a set count from tex_mask. The elements and their offsets stay.
    if (!declaration_only) {
        layout->derived_code = 0;
        layout->blend_count = 0;
        w.tex_mask = 0;
    }
    layout->declaration_only = declaration_only ? 1 : 0;
    Finish(layout, w, true);
    return kLayerOk;
invalid:
    result = kLayerBadArgument;
fail:
    LayoutReset(ctx, layout);
    return result;
}

LayerStatus ScGetOrCreateLayout(Hw3DContext* hw, LONG handle, VertexLayout** out) {
    if (!out) return kLayerBadArgument;
    *out = nullptr;
    ScShaderTables* t = ScTablesOf(hw);
    if (!t) return kLayerOutOfMemory;
    if (handle <= 0 || ULONG(handle) >= kScHandleLimit) return kLayerBadArgument;
    LayerContext* ctx = hw->layer;
    const ULONG h = static_cast<ULONG>(handle);
    if (h >= t->decl_capacity) {
        // With a capacity of 16, handle 20 needs 5 more entries but 16 are asked for, so handles
        // that rise one by one do not grow the table each time.
        const ULONG need = h - t->decl_capacity + 1;
        const ULONG add = need > 16 ? need : 16;
        if (CtxGrowArray(ctx, reinterpret_cast<void**>(&t->decl_table), &t->decl_capacity, add, sizeof(void*)) !=
            kLayerOk)
            return kLayerOutOfMemory;
    }
    if (!t->decl_table[h]) {
        // The call receives the address of the table entry and is judged by what it leaves there,
        // not by a returned status. The address must be taken after the growth above, which may
        // replace decl_table.
        ScRowCall(ctx, hw, kScSlotAllocLayout, reinterpret_cast<ULONG_PTR>(&t->decl_table[h]));
        if (!t->decl_table[h]) return kLayerOutOfMemory;
        t->decl_table[h]->code = h;
    }
    *out = t->decl_table[h];
    return kLayerOk;
}
