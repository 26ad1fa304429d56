// Numbered properties and accessors of a surface object. The value
// properties are one table: each id names a word of the object, a word of
// the shadow record, or a bit field of a word, with its access.
#include "layer/surface/surface_object.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "layer/context/ctx_hw3d.h"
#include "layer/core/layer_context.h"

namespace {

// Serves reads and writes of a surface by property number through a table built at compile time.
// GetSurfaceParam and SetSurfaceParam first ask the table entry for its access, then reach a whole
// word, a bit field or a shadow-record word by its kind. Pointers share the numbering but have
// their own two switches, so they are not squeezed through a 32-bit value. The plain accessors
// touch the same members without the table, and those that follow the surface unchecked need it
// non-null. MarkSurfaceBindingsDirty also carries a change on to the bindings of the current 3D
// context.
enum PropKind : UCHAR { kNone, kWord, kShadow, kBits };

// An entry left all zero has access kSurfParamNone and kind kNone, so an unassigned id is turned
// away by the access check before its offset is used.
struct Prop {
    UCHAR access;
    UCHAR kind;
    USHORT offset;  // kWord, kBits: byte offset of the word; kShadow: word index
    UCHAR shift;
    UCHAR width;
};

// Narrowed to 16 bits to fit Prop::offset, so each member named through it must start within the
// first 65,536 bytes of the object.
#define W(field) static_cast<USHORT>(offsetof(SurfaceObject, field))
constexpr UCHAR R = kSurfParamRead, WO = kSurfParamWrite, RW = kSurfParamReadWrite;

constexpr Prop Word(UCHAR a, USHORT off) { return {a, kWord, off, 0, 32}; }
constexpr Prop Shadow(UCHAR a, USHORT word) { return {a, kShadow, word, 0, 32}; }
// The field must lie inside one 32-bit word: shift plus width may not pass 32. Id 53, with shift
// 26 and width 1, reads bit 26 of layout_bits.
constexpr Prop Bits(UCHAR a, USHORT off, UCHAR shift, UCHAR width) { return {a, kBits, off, shift, width}; }

// Ids missing from the constructor keep the zero entry and read as 0. Some of them, such as 34, 38
// and 66, are pointer properties that GetSurfacePointer answers instead, so giving one a value
// entry here would make one number mean two things.
struct PropTable {
    Prop p[kSurfParamIds] = {};
    constexpr PropTable() {
        p[1] = Word(RW, W(kind_flags));
        p[2] = Word(RW, W(level_count));
        p[3] = Word(RW, W(log2_width));
        p[4] = Word(RW, W(param4_word));
        p[5] = Word(RW, W(param5_word));
        p[6] = Word(RW, W(width));
        p[7] = Word(RW, W(height));
        p[8] = Word(RW, W(video_offset));
        p[9] = Word(RW, W(aligned_width));
        p[10] = Word(RW, W(aligned_height));
        p[12] = Word(RW, W(bits_per_pixel));
        p[13] = Word(RW, W(bytes_per_pixel));
        p[15] = Word(RW, W(depth));
        p[16] = Word(RW, W(requested_pitch));
        p[17] = Word(RW, W(level_index));
        p[18] = Word(RW, W(use_count));
        p[19] = Shadow(RW, 2);
        p[20] = Shadow(RW, 12);
        p[21] = Shadow(RW, 14);
        p[22] = Word(RW, W(pitch_bytes));
        p[23] = Bits(RW, W(layout_bits), kSurfLayoutByteShift, 8);
        p[25] = Shadow(RW, 5);
        p[26] = Shadow(RW, 6);
        p[27] = Word(RW, W(param27_word));
        p[28] = Word(RW, W(manager_slot));
        p[29] = Word(RW, W(last_lock_flags));
        p[30] = Shadow(RW, 1);
        p[31] = Shadow(RW, 4);
        p[32] = Shadow(RW, 3);
        p[33] = Shadow(WO, 0);
        p[35] = Word(RW, W(format));
        p[41] = Bits(RW, W(layout_bits), kSurfLayoutDimShift, 3);
        p[44] = Word(RW, W(kind_flags2));
        p[48] = Bits(R, W(layout_bits), 17, 1);
        p[49] = Word(WO, W(param49_word));
        p[50] = Word(R, W(param50_word));
        p[51] = Word(RW, W(param51_word));
        p[53] = Bits(R, W(layout_bits), 26, 1);
        p[54] = Word(RW, W(location));
        p[55] = Word(RW, W(create_word));
        p[56] = Word(RW, W(allocation_handle));
        p[57] = Word(RW, W(param57_word));
        p[65] = Word(R, W(sys_copy_size));
        p[67] = Word(WO, W(sys_copy_kind));
        p[69] = Word(RW, W(log2_height));
        p[70] = Word(RW, W(param70_word));
        p[74] = Word(R, W(tiles_per_row));
        p[75] = Bits(RW, W(layout_bits2), 0, 1);
        p[76] = Word(RW, W(param76_word));
        p[77] = Bits(RW, W(layout_bits), 19, 1);
        // Names the same word as id 35, for writing only: after a write through 78 the new format
        // is seen by reading 35, while reading 78 gives 0.
        p[78] = Word(WO, W(format));
        p[79] = Word(RW, W(aligned_depth));
        p[80] = Word(R, W(size_bytes));
        p[81] = Word(R, W(rect_block) + 4);
        p[82] = Word(R, W(rect_block) + 8);
    }
};
#undef W
constexpr PropTable kProps;

// Steps in bytes through a UCHAR pointer, because adding the offset to a ULONG or SurfaceObject
// pointer would scale it. The offset must be that of an aligned 32-bit member.
ULONG* WordAt(SurfaceObject* s, USHORT offset) {
    return reinterpret_cast<ULONG*>(reinterpret_cast<UCHAR*>(s) + offset);
}
const ULONG* WordAt(const SurfaceObject* s, USHORT offset) {
    return reinterpret_cast<const ULONG*>(reinterpret_cast<const UCHAR*>(s) + offset);
}
// Width 32 has its own case because shifting a 32-bit 1 by 32 is undefined in C++; width 3 gives 7
// and width 8 gives 0xFF.
constexpr ULONG Mask(UCHAR width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

ULONG ShadowWord(const SurfaceObject* s, ULONG word) {
    return s && s->shadow_record ? s->shadow_record->word[word] : 0;
}
void SetShadow(SurfaceObject* s, ULONG word, ULONG v) {
    if (s && s->shadow_record) s->shadow_record->word[word] = v;
}

}  // namespace

// The one bounds check of the value table. Both property functions call it before they index
// kProps, so an id of 83 or more comes back as kSurfParamNone and they return early.
SurfParamAccess SurfaceParamAccess(ULONG id) {
    return id < kSurfParamIds ? static_cast<SurfParamAccess>(kProps.p[id].access) : kSurfParamNone;
}

ULONG GetSurfaceParam(const SurfaceObject* s, ULONG id) {
    if (!s || !(SurfaceParamAccess(id) & kSurfParamRead)) return 0;
    const Prop& p = kProps.p[id];
    switch (p.kind) {
    case kWord: return *WordAt(s, p.offset);
    case kShadow: return ShadowWord(s, p.offset);
    // With layout_bits at 0x04000000, id 53 shifts right by 26 and masks with 1, giving 1.
    case kBits: return (*WordAt(s, p.offset) >> p.shift) & Mask(p.width);
    default: return 0;
    }
}

void SetSurfaceParam(SurfaceObject* s, ULONG id, ULONG value) {
    if (!s || !(SurfaceParamAccess(id) & kSurfParamWrite)) return;
    const Prop& p = kProps.p[id];
    switch (p.kind) {
    case kWord: *WordAt(s, p.offset) = value; break;
    case kShadow: SetShadow(s, p.offset, value); break;
    case kBits: {
        ULONG* w = WordAt(s, p.offset);
        // Only the field's bits change, and value bits beyond its width are dropped. Writing 3 to
        // id 77 (shift 19, width 1) gives the mask 0x80000; 3 << 19 is 0x180000, masked to
        // 0x80000, so bit 19 is set and bit 20 keeps its old state.
        const ULONG m = Mask(p.width) << p.shift;
        *w = (*w & ~m) | ((value << p.shift) & m);
        break;
    }
    default: break;
    }
}

// Ids 34 and 83 give addresses inside the object, so they end with it and are non-null for any
// surface; ids such as 36 or 38 give a stored pointer that may be null.
void* GetSurfacePointer(SurfaceObject* s, ULONG id) {
    if (!s) return nullptr;
    switch (id) {
    case 34: return s->rect_block;
    case 36: return s->parent;
    case 37:
    case 71: return s->child;
    case 38: return s->data;
    case 39: return s->companion;
    case 40: return s->head;
    case 43: return s->sub_allocation && s->sub_allocation->in_use ? s->sub_allocation->block : nullptr;
    case 52: return s->allocation_record;
    case 64: return s->embedded_block2;
    case 66: return s->sys_copy;
    case 68: return s->pointer_param68;
    case 72: return s->link_param72;
    case 73: return s->link_param73;
    case 83: return &s->allocation_block;
    default: return nullptr;
    }
}

void SetSurfacePointer(SurfaceObject* s, ULONG id, void* pointer) {
    if (!s) return;
    switch (id) {
    case 38: s->data = pointer; break;
    case 39: s->companion = static_cast<SurfaceObject*>(pointer); break;
    case 40: s->head = static_cast<SurfaceObject*>(pointer); break;
    case 43:
        // Unlike the read, this does not look at in_use: a block stored while the record is unused
        // reads back as null until in_use is set.
        if (s->sub_allocation) s->sub_allocation->block = pointer;
        break;
    case 66: s->sys_copy = pointer; break;
    case 68: s->pointer_param68 = pointer; break;
    default: break;
    }
}

// ---- accessors ----

ULONG GetSurfaceKindFlags(const SurfaceObject* s) { return s->kind_flags; }
void SetSurfaceKindFlags(SurfaceObject* s, ULONG v) { s->kind_flags = v; }
ULONG GetSurfaceFormat(const SurfaceObject* s) { return s->format; }
void SetSurfaceFormat(SurfaceObject* s, ULONG v) { s->format = v; }
// The array bound in the parameter is not enforced by C++, so the caller must supply room for the
// whole block. Returning `out` lets the call stand inside an expression.
ULONG* GetSurfaceRectBlock(const SurfaceObject* s, ULONG out[kSurfRectWords]) {
    std::memcpy(out, s->rect_block, sizeof(s->rect_block));
    return out;
}
ULONG GetSurfaceLevelCount(const SurfaceObject* s) { return s->level_count; }
ULONG GetSurfaceLog2Width(const SurfaceObject* s) { return s->log2_width; }
SurfacePalette* GetSurfacePalette(const SurfaceObject* s) { return s->palette; }
ULONG GetSurfaceParam4Word(const SurfaceObject* s) { return s->param4_word; }
void SetSurfaceParam4Word(SurfaceObject* s, ULONG v) { s->param4_word = v; }
ULONG GetSurfaceParam5Word(const SurfaceObject* s) { return s->param5_word; }
void SetSurfaceParam5Word(SurfaceObject* s, ULONG v) { s->param5_word = v; }
ULONG GetSurfaceWidth(const SurfaceObject* s) { return s->width; }
void SetSurfaceWidth(SurfaceObject* s, ULONG v) { s->width = v; }
ULONG GetSurfaceHeight(const SurfaceObject* s) { return s->height; }
void SetSurfaceHeight(SurfaceObject* s, ULONG v) { s->height = v; }
void* GetSurfaceData(const SurfaceObject* s) { return s->data; }
void SetSurfaceData(SurfaceObject* s, void* v) { s->data = v; }
ULONG GetSurfaceOffset(const SurfaceObject* s) { return s->video_offset; }
void SetSurfaceOffset(SurfaceObject* s, ULONG v) { s->video_offset = v; }
ULONG GetSurfaceAlignedWidth(const SurfaceObject* s) { return s->aligned_width; }
void SetSurfaceAlignedWidth(SurfaceObject* s, ULONG v) { s->aligned_width = v; }
ULONG GetSurfaceAlignedHeight(const SurfaceObject* s) { return s->aligned_height; }
void SetSurfaceAlignedHeight(SurfaceObject* s, ULONG v) { s->aligned_height = v; }
SurfaceObject* GetSurfaceChild(const SurfaceObject* s) { return s->child; }
ULONG GetSurfaceLocation(const SurfaceObject* s) { return s->location; }
void SetSurfaceLocation(SurfaceObject* s, ULONG v) { s->location = v; }
void* GetParentDataPointer(const SurfaceObject* s) { return s->parent ? s->parent->data : nullptr; }
void* GetShadowPointer(const SurfaceObject* s) { return s->shadow_record ? s->shadow_record->shadow_copy : nullptr; }
ULONG* GetSurfaceDesc(const SurfaceObject* s, ULONG out[kSurfDescWords]) {
    std::memcpy(out, s->desc_block, sizeof(s->desc_block));
    return out;
}
// The tail word is a separate member; a full copy of the description also needs
// CopySurfaceDescTail.
void CopySurfaceDesc(SurfaceObject* s, const SurfaceObject* from) {
    std::memcpy(s->desc_block, from->desc_block, sizeof(s->desc_block));
}
ULONG GetSurfaceDescTail(const SurfaceObject* s) { return s->desc_tail; }
void CopySurfaceDescTail(SurfaceObject* s, const SurfaceObject* from) { s->desc_tail = from->desc_tail; }
// A short block replaces just the leading bytes: with 8 given, the last 4 of the 12 keep their old
// contents. A null block changes nothing.
void SetSurfaceDesc(SurfaceObject* s, const void* block, ULONG bytes) {
    if (block) std::memcpy(s->desc_block, block, std::min<size_t>(bytes, sizeof(s->desc_block)));
}
void SetSurfaceDescTail(SurfaceObject* s, const void* block, ULONG bytes) {
    if (block) std::memcpy(&s->desc_tail, block, std::min<size_t>(bytes, sizeof(s->desc_tail)));
}
ULONG GetSurfaceSlotValue(const SurfaceObject* s, ULONG index) {
    return index < kSurfSlotWords ? s->slot_words[index] : 0;
}
void SetSurfaceSlotValue(SurfaceObject* s, ULONG index, ULONG v) {
    if (index < kSurfSlotWords) s->slot_words[index] = v;
}
// The slots hold addresses as integers, hence the casts back through uintptr_t; the setter stores
// them the same way.
SurfaceObject* GetSurfaceFaceSurface(const SurfaceObject* s, ULONG face) {
    return s && face < kSurfFaceSlots ? reinterpret_cast<SurfaceObject*>(static_cast<uintptr_t>(s->face_slot[face]))
                                      : nullptr;
}
void SetSurfaceFaceSurface(SurfaceObject* s, ULONG face, SurfaceObject* face_surface) {
    if (s && face < kSurfFaceSlots) s->face_slot[face] = reinterpret_cast<uintptr_t>(face_surface);
}
void* GetSurfaceInfoRecord(const SurfaceObject* s) { return s->info_record; }
void* GetSurfaceInfoRecord2(const SurfaceObject* s) { return s->info_record2; }
void SetSurfaceInfoRecord(SurfaceObject* s, void* v) { s->info_record2 = v; }
ULONG GetShadowWord2(const SurfaceObject* s) { return ShadowWord(s, 2); }
ULONG GetShadowWord0(const SurfaceObject* s) { return ShadowWord(s, 0); }
void SetShadowWord0(SurfaceObject* s, ULONG v) { SetShadow(s, 0, v); }
ULONG GetShadowWord12(const SurfaceObject* s) { return ShadowWord(s, 12); }
void SetShadowWord12(SurfaceObject* s, ULONG v) { SetShadow(s, 12, v); }
// Property 21 reaches this word too, and it is the way to write it, as no accessor here does.
ULONG GetShadowWord(const SurfaceObject* s) { return ShadowWord(s, kShadowUseWord); }
void SetShadowFlags(SurfaceObject* s, ULONG v) { SetShadow(s, 5, v); }
void SetShadowWord6(SurfaceObject* s, ULONG v) { SetShadow(s, 6, v); }
void SetShadowFlags2(SurfaceObject* s, ULONG v) { SetShadow(s, 13, v); }
void SetShadowWord1(SurfaceObject* s, ULONG v) { SetShadow(s, 1, v); }
void SetShadowWord4(SurfaceObject* s, ULONG v) { SetShadow(s, 4, v); }
void SetShadowWord3(SurfaceObject* s, ULONG v) { SetShadow(s, 3, v); }
// Property 29 writes the same member whether or not there is a shadow record; this form leaves it
// alone without one.
void SetSurfaceLockFlagsIfShadowed(SurfaceObject* s, ULONG flags) {
    if (s->shadow_record) s->last_lock_flags = flags;
}
SurfaceObject* GetNextSurfaceInChain(const SurfaceObject* s) {
    return (s->kind_flags & kSurfKindTexture) ? s->next : s->attached;
}
ULONG GetSurfaceDepth(const SurfaceObject* s) { return s->depth; }
ULONG GetSurfaceRequestedPitch(const SurfaceObject* s) { return s->requested_pitch; }
void SetSurfaceRequestedPitch(SurfaceObject* s, ULONG v) { s->requested_pitch = v; }
ULONG GetSurfaceLevelIndex(const SurfaceObject* s) { return s->level_index; }
void SetSurfaceLevelIndex(SurfaceObject* s, ULONG v) { s->level_index = v; }
ULONG GetSurfaceAllocationSize(const SurfaceObject* s) { return s->allocation_size; }
void SetSurfaceAllocationSize(SurfaceObject* s, ULONG v) { s->allocation_size = v; }
ULONG GetSurfaceBitsPerPixel(const SurfaceObject* s) { return s->bits_per_pixel; }
ULONG GetSurfaceBytesPerPixel(const SurfaceObject* s) { return s->bytes_per_pixel; }
ULONG GetSurfaceUseCount(const SurfaceObject* s) { return s->use_count; }
ULONG GetSurfaceLayoutBit17(const SurfaceObject* s) { return (s->layout_bits & kSurfLayoutBit17) ? 1 : 0; }
ULONG IsSurfaceContentValid(const SurfaceObject* s) { return (s->dirty_state & kSurfStateContentValid) ? 1 : 0; }
// Only bit 0 counts, so passing 2 clears the state; the other dirty_state bits stay as they were.
void SetSurfaceContentValid(SurfaceObject* s, ULONG valid) {
    s->dirty_state = (s->dirty_state & ~kSurfStateContentValid) | ((valid & 1) ? kSurfStateContentValid : 0);
}
ULONG IsSurfaceDirty(const SurfaceObject* s) { return (s->dirty_state & kSurfStateChanged) ? 1 : 0; }
ULONG GetSurfaceUsage(const SurfaceObject* s) { return s->usage; }
void SetSurfaceUsage(SurfaceObject* s, ULONG v) { s->usage = v; }
uint64_t GetSurfaceOwnerId(const SurfaceObject* s) { return s->owner_id; }
void SetSurfaceOwnerId(SurfaceObject* s, uint64_t v) { s->owner_id = v; }
ULONG GetSurfacePitch(const SurfaceObject* s) { return s->pitch_bytes; }
ULONG GetSurfaceLayoutByte(const SurfaceObject* s) { return (s->layout_bits >> kSurfLayoutByteShift) & 0xFF; }
void SetSurfaceParam27Word(SurfaceObject* s, ULONG v) { s->param27_word = v; }
void SetSurfaceLayoutFlag(SurfaceObject* s, ULONG v) {
    s->layout_bits = (s->layout_bits & ~kSurfLayoutFlag20) | ((v & 1) ? kSurfLayoutFlag20 : 0);
}
void SetSurfaceManagerSlot(SurfaceObject* s, ULONG v) { s->manager_slot = v; }
void* GetAllocBlockPointer(const SurfaceObject* s) { return s->allocation_block.pointer; }
ULONG GetAllocBlockWord(const SurfaceObject* s) { return s->allocation_block.word; }
ULONG GetSurfaceThirdWord(const SurfaceObject* s) { return s->dirty_state; }
ULONG GetSurfacePaletteEntry(const SurfaceObject* s, ULONG index) {
    return s->palette && index < kSurfPaletteEntries ? s->palette->entry[index] : 0;
}
// Each link down to the row's function is tested before the call. A 0 means no pitch is known, and
// CreateSurfaceObject likewise refuses a pitch of 0.
ULONG CallSurfaceManagerSlot21(LayerContext* ctx, ULONG width, ULONG format, ULONG create_flags) {
    const SurfaceManager* sm = ctx ? ctx->surface_manager : nullptr;
    return sm && sm->row && sm->row->SmPitchForWidth ? sm->row->SmPitchForWidth(ctx, width, format, create_flags)
                                                     : 0;
}
// Copies pointers as they stand: a source that is its own head leaves the copy's head pointing at
// the source, and both then name the same memory and records.
void CopySurfaceObject(SurfaceObject* to, const SurfaceObject* from) { std::memcpy(to, from, sizeof(*to)); }

void MarkSurfaceBindingsDirty(LayerContext* ctx, SurfaceObject* surface) {
    if (!surface) return;
    // Set before the context is looked at, so a surface changed without a current 3D context still
    // remembers it.
    surface->dirty_state |= kSurfStateChanged;
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    if (!hw) return;
    if ((surface->kind_flags & kSurfKindVertex) && !(surface->kind_flags2 & kSurfKind2NoStreamMark)) {
        const ULONG n = std::min(hw->decl_stream_count, kHw3DStreams);
        for (ULONG i = 0; i < n; ++i) {
            // The declaration's entries are stream numbers, not positions, and are range-checked
            // before they index stream_buffer. Streams outside the declaration are not marked even
            // when they hold this surface.
            const ULONG stream = hw->decl_stream[i];
            if (stream < kHw3DStreams && hw->stream_buffer[stream] == surface)
                Hw3DMarkStateDirty(hw, kDirtyIdStreamBuffer, 0);
        }
    }
    if (surface->kind_flags & kSurfKindTexture) {
        // Samplers are marked one by one, since a texture may be bound to several. A surface that
        // carries both the vertex and the texture kind can go through both loops.
        for (ULONG sampler = 0; sampler < kHw3DSamplers; ++sampler)
            if (hw->sampler_texture[sampler] == surface) Hw3DMarkStateDirty(hw, kDirtyIdSamplerTexture, sampler);
    }
}
