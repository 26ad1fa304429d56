// Vertex layouts of fixed-function format codes: the per-context cache of
// decoded codes, the code decoder, the element-format tables and the stream
// map shared by every decoder.
#include "layer/shader/objects/vertex_layout.h"

#include <cstring>

#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/shader/objects/shader_objects.h"
#include "layer/shader/objects/vertex_layout_internal.h"

// ---- element formats ----

uint8_t ElementFormatOfDeclType(ULONG type) {
    // The entries follow the order of DeclType and must stay in step with it. Types 0 to 16 have
    // one; kDeclUnused is 17 and so falls to 0xFF.
    static const uint8_t kTable[] = {0, 1, 2, 3, 4, 15, 25, 27, 39, 49, 51, 45, 47, 8, 9, 10, 11};
    return type < sizeof kTable ? kTable[type] : 0xFF;
}

ULONG ElementFormatSize(ULONG format) {
    if (format < 4) return 4 * (format + 1);
    if (format <= 10) return 4;
    if (format == 11) return 8;
    if (format >= kElementFormats) return 0;
    // Groups of eight codes (two of four by component count) with a component
    // width of 1, 2 or 4 bytes: 12-19 bytes, 20-27 shorts, 28-35 floats, then
    // the same again from 36.
    static const ULONG kWidth[] = {1, 2, 4};
    // Format 27, the layer's code for kDeclShort4, is in group (27 - 12) / 8 % 3 = 1, two bytes
    // wide, and has (27 - 12) % 4 + 1 = 4 components, so 8 bytes. Format 39 is in group 3 % 3 = 0
    // and gives 4 bytes.
    const ULONG group = (format - 12) / 8 % 3;
    return kWidth[group] * ((format - 12) % 4 + 1);
}

ULONG ElementFormatComponents(ULONG format) {
    if (format < 4) return format + 1;
    if (format == kElemColor || format == 11) return 4;
    if (format == 8 || format == 9) return 3;
    if (format == 10) return 2;
    if (format >= 12 && format < kElementFormats) return (format - 12) % 4 + 1;
    return 1;
}

// ---- building a layout ----

void LayoutReset(LayerContext* ctx, VertexLayout* layout) {
    const ULONG code = layout->code;
    // The buffers go first because the memset below wipes the pointers to them. The free reads
    // both pointers, so the layout must already be zeroed or built when it gets here.
    ScFreeLayoutBuffers(ctx, layout);
    std::memset(layout, 0, sizeof *layout);
    layout->code = code;
}

// Appends one element and returns it for further edits, or null when all 32 places are taken. It
// does not touch filler, alias or method, so it relies on the record having been zeroed before the
// build. A format outside the table is still added, with size 0.
VertexElement* LayoutAdd(VertexLayout* layout, ULONG stream, ULONG offset, ULONG format, ULONG usage,
                         ULONG usage_index, ULONG reg) {
    if (layout->element_count >= kLayoutMaxElements) return nullptr;
    VertexElement* e = &layout->element[layout->element_count++];
    e->stream = static_cast<uint8_t>(stream);
    e->offset = static_cast<uint16_t>(offset);
    e->format = static_cast<uint8_t>(format);
    e->size = static_cast<uint16_t>(ElementFormatSize(format));
    e->usage = static_cast<uint8_t>(usage);
    e->usage_index = static_cast<uint8_t>(usage_index);
    e->reg = static_cast<uint8_t>(reg);
    return e;
}

// Cuts the gap into pieces of at most 16 bytes: 40 bytes become 16, 16 and 8. Zero bytes add
// nothing and succeed. When the places run out, the pieces already added stay, so the caller has
// to reset the layout.
bool LayoutAddFillers(VertexLayout* layout, ULONG stream, ULONG offset, ULONG bytes) {
    while (bytes) {
        const ULONG piece = bytes < kLayoutFillerMax ? bytes : kLayoutFillerMax;
        if (layout->element_count >= kLayoutMaxElements) return false;
        VertexElement* e = &layout->element[layout->element_count++];
        e->stream = static_cast<uint8_t>(stream);
        e->offset = static_cast<uint16_t>(offset);
        e->size = static_cast<uint16_t>(piece);
        e->filler = 1;
        offset += piece;
        bytes -= piece;
    }
    return true;
}

void ScResetVertexStreamMap(VertexLayout* layout, bool reset) {
    if (!layout) return;
    layout->run_count = 0;
    layout->map_size = 0;
    if (reset) {
        layout->run[0] = {0, 0, 0, layout->vertex_size};
        layout->run_count = 1;
        layout->map_size = layout->vertex_size;
        return;
    }
    for (ULONG i = 0; i < layout->element_count && i < kLayoutMaxElements; ++i) {
        const VertexElement& e = layout->element[i];
        // An alias shares bytes that an earlier element already brought into the map; adding it
        // would count them twice.
        if (e.filler || e.alias || e.size == 0) continue;
        if (layout->run_count) {
            VertexStreamRun& last = layout->run[layout->run_count - 1];
            // Only the run added last can grow. A position of 12 bytes at 0, a normal of 12 at 12
            // and a coordinate set of 8 at 24 end up as one run of 32 bytes. A filler between two
            // elements leaves their offsets apart, so a new run starts.
            if (last.stream == e.stream && ULONG(last.offset) + last.length == e.offset) {
                last.length = static_cast<uint16_t>(last.length + e.size);
                layout->map_size = static_cast<uint16_t>(layout->map_size + e.size);
                continue;
            }
        }
        if (layout->run_count >= kLayoutMaxElements) break;
        layout->run[layout->run_count++] = {e.stream, 0, e.offset, e.size};
        layout->map_size = static_cast<uint16_t>(layout->map_size + e.size);
    }
}

void ScFreeLayoutBuffers(LayerContext* ctx, VertexLayout* layout) {
    if (!layout) return;
    if (layout->const_values.p) CtxFree(ctx, layout->const_values.p);
    if (layout->const_registers.p) CtxFree(ctx, layout->const_registers.p);
    layout->const_values.bits = 0;
    layout->const_registers.bits = 0;
    layout->const_count = 0;
}

// ---- format codes ----

ULONG FvfDirectSlot(ULONG code) {
    const ULONG kind = code & kFvfPositionMask;
    if ((kind != kFvfXyz && kind != kFvfXyzRhw) || code > 0xFFFF || (code & kFvfFog)) return kFvfCacheSlots;
    if (((code & kFvfTexCountMask) >> kFvfTexCountShift) > kLayoutTexSets) return kFvfCacheSlots;
    // Bits 4 to 11 (normal, point size, the two colours, set count) move down to bits 1 to 8, and
    // bit 0 marks pre-transformed positions. Code 0x112 gives 34 and 0x144 gives 41. The largest
    // result, eight sets with all four element bits, is 256 + 30 + 1 = 287, just below
    // kFvfDirectSlots.
    return ((code >> 3) & 0x1FE) | (kind == kFvfXyzRhw ? 1 : 0);
}

namespace {

bool FvfValid(ULONG code) {
    if (code & (kFvfReserved0 | 0x4000)) return false;
    const ULONG kind = code & kFvfPositionMask;
    if (kind == 0 || kind == kFvfXyzB5) return false;
    if (kind == kFvfXyzRhw && (code & kFvfNormal)) return false;
    // Eight texture-coordinate sets at most: higher counts are invalid codes.
    return ((code & kFvfTexCountMask) >> kFvfTexCountShift) <= kLayoutTexSets;
}

FvfLayoutCache* CacheOf(Hw3DContext* hw) {
    ScShaderTables* t = ScTablesOf(hw);
    if (!t) return nullptr;
    if (!t->fvf_cache) {
        void* block = nullptr;
        if (CtxAlloc(hw->layer, sizeof(FvfLayoutCache), kTag3D, &block) != kLayerOk || !block) return nullptr;
        // The zero fill is what makes a new cache empty: no slot has kLayoutDecoded, and
        // fill_count and replace_index start at 0.
        std::memset(block, 0, sizeof(FvfLayoutCache));
        t->fvf_cache = static_cast<FvfLayoutCache*>(block);
    }
    return t->fvf_cache;
}

// Whether the second diffuse and specular colours follow the first ones.
bool SecondColours(const Hw3DContext* hw) {
    const ScShaderTables* t = ScTablesIfAny(hw);
    return t && t->second_colour_words[0] && t->second_colour_words[1];
}

}  // namespace

LayerStatus LookupFvfLayout(Hw3DContext* hw, ULONG code, VertexLayout** out, ULONG slot_size, bool* valid) {
    if (!out || !valid) return kLayerBadArgument;
    *out = nullptr;
    *valid = false;
    if (slot_size != sizeof(VertexLayout)) return kLayerBadArgument;
    FvfLayoutCache* c = CacheOf(hw);
    if (!c) return kLayerOutOfMemory;
    const ULONG direct = FvfDirectSlot(code);
    // Different codes can share a direct slot, since the index ignores bits such as 0x1000. The
    // decoded flag is not enough for a hit; the stored code must match too.
    if (direct < kFvfDirectSlots) {
        *out = &c->slot[direct];
        *valid = (c->slot[direct].flags & kLayoutDecoded) != 0 && c->slot[direct].code == code;
        return kLayerOk;
    }
    for (ULONG i = 0; i < c->fill_count && i < kFvfSearchedSlots; ++i) {
        VertexLayout* s = &c->slot[kFvfDirectSlots + i];
        if (s->code == code) {
            *out = s;
            *valid = (s->flags & kLayoutDecoded) != 0;
            return kLayerOk;
        }
    }
    ULONG index = 0;
    // Searched slots fill up in order. Once all 224 are taken, replace_index goes round them and
    // gives up the next one in turn, however recently it was used. A layout pointer handed out
    // earlier for that slot then sees another code's layout.
    if (c->fill_count < kFvfSearchedSlots) {
        index = c->fill_count++;
    } else {
        index = c->replace_index;
        c->replace_index = (c->replace_index + 1) % kFvfSearchedSlots;
    }
    VertexLayout* s = &c->slot[kFvfDirectSlots + index];
    s->flags &= static_cast<uint8_t>(~kLayoutDecoded);
    s->code = code;
    *out = s;
    return kLayerOk;
}

LayerStatus ScLayoutForFvf(Hw3DContext* hw, ULONG code, VertexLayout** out) {
    bool valid = false;
    const LayerStatus st = LookupFvfLayout(hw, code, out, sizeof(VertexLayout), &valid);
    if (st != kLayerOk) return st;
    if (!valid) {
        ScDecodeFvf(hw, *out, code);
        // ScDecodeFvf clears the flags, so the bit can only be set after it. An invalid code is
        // marked as well: its empty layout then counts as a hit and is not decoded again.
        if (hw->layer && hw->layer->kind != kClientKindOpenGL) (*out)->flags |= kLayoutDecoded;
    }
    return kLayerOk;
}

// The layouts handed out by the lookup live inside this block, so pointers to them end here. A
// later lookup starts a new, zeroed cache.
void ScFreeFvfCache(Hw3DContext* hw) {
    ScShaderTables* t = ScTablesIfAny(hw);
    if (!t || !t->fvf_cache) return;
    CtxFree(hw->layer, t->fvf_cache);
    t->fvf_cache = nullptr;
}

void ScDecodeFvf(Hw3DContext* hw, VertexLayout* layout, ULONG code) {
    if (!layout) return;
    std::memset(layout, 0, sizeof *layout);
    layout->code = code;
    if (!FvfValid(code)) return;
    const ULONG kind = code & kFvfPositionMask;
    ULONG offset = 0;
    if (kind == kFvfXyzRhw) {
        LayoutAdd(layout, 0, 0, kElemFloat4, kUsagePositionT, 0, kRegPosition);
        offset = 16;
    } else {
        LayoutAdd(layout, 0, 0, kElemFloat3, kUsagePosition, 0, kRegPosition);
        offset = 12;
        if (kind >= kFvfXyzB1) {
            // Kinds 6, 8, 10 and 12 give 1 to 4 weights. Kind 12 gives (12 - 4) / 2 = 4, which
            // selects kElemFloat4 and takes 16 bytes.
            const ULONG blend = (kind - 4) / 2;
            LayoutAdd(layout, 0, offset, kElemFloat1 + blend - 1, kUsageBlendWeight, 0, kRegBlendWeight);
            layout->blend_count = static_cast<uint16_t>(blend);
            offset += 4 * blend;
        }
    }
    // Places an element at the running offset and then moves the offset on, so the order of the
    // calls below is the order within the vertex. The result of LayoutAdd needs no check:
    // position, weights, seven single elements and eight sets make at most 17 of the 32 places.
    auto add = [&](ULONG format, ULONG usage, ULONG index, ULONG reg, uint16_t* field) {
        LayoutAdd(layout, 0, offset, format, usage, index, reg);
        if (field) *field = static_cast<uint16_t>(offset);
        offset += ElementFormatSize(format);
    };
    if (code & kFvfNormal) add(kElemFloat3, kUsageNormal, 0, kRegNormal, &layout->normal_offset);
    if (code & kFvfPointSize) add(kElemFloat1, kUsagePointSize, 0, kRegPointSize, &layout->psize_offset);
    if (code & kFvfDiffuse) add(kElemColor, kUsageColor, 0, kRegDiffuse, &layout->diffuse_offset);
    if (code & kFvfSpecular) add(kElemColor, kUsageColor, 1, kRegSpecular, &layout->specular_offset);
    if (SecondColours(hw)) {
        if (code & kFvfDiffuse) add(kElemColor, kUsageColor, 0, kRegDiffuse2, nullptr);
        if (code & kFvfSpecular) add(kElemColor, kUsageColor, 1, kRegSpecular2, nullptr);
    }
    if (code & kFvfFog) add(kElemFloat1, kUsageFog, 0, kRegFog, &layout->fog_offset);
    const ULONG sets = (code & kFvfTexCountMask) >> kFvfTexCountShift;
    static const uint8_t kFloats[] = {2, 3, 4, 1};
    for (ULONG i = 0; i < sets; ++i) {
        // Each set has two bits, where 0 stands for two floats. Code 0x10112 holds 1 for set 0, so
        // three floats; with position and normal the vertex is 12 + 12 + 12 = 36 bytes.
        const uint8_t floats = kFloats[(code >> (kFvfTexSizeShift + 2 * i)) & 3];
        layout->tex_floats[i] = floats;
        add(kElemFloat1 + floats - 1u, kUsageTexCoord, i, kRegTexCoord0 + i, &layout->tex_offset[i]);
    }
    layout->derived_code = code;
    layout->vertex_size = static_cast<uint16_t>(offset);
    layout->stream0_stride = static_cast<uint16_t>(offset);
    layout->data_element_count = layout->element_count;
    layout->stream_count = 1;
    layout->stream_mask = 1;
    ScResetVertexStreamMap(layout, false);
}
