/*
 * Turns decoded-picture parameters and macroblock records into register packets for the video
 * engine, for three mode families. Picture handlers fill a register shadow kept in per-processor
 * state; the executors check the records, flush that shadow, then write register pairs for each
 * macroblock. VdecInstallHandlers selects the handlers and VdecSetupMode sets the selector bits
 * that the flush later reads to choose its register set. Picture parameters must come before
 * execution, and in modes 14 and 15 the slice references follow the picture, because they use its
 * size and refuse to run without it.
 */
#include "layer/video/video_codegen.h"

#include <algorithm>
#include <cstring>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/core/subobjects.h"
#include "layer/video/video_codegen_words.h"
#include "layer/video/video_dump.h"
#include "layer/video/video_object.h"
#include "layer/video/video_processor.h"

namespace {

// The modes fall into groups that share handlers; kNone covers every other mode number and makes
// installation fail.
enum Family { kNone, kMode14, kWmv9, kVc1 };

Family FamilyOf(ULONG mode) {
    if (VdecIsMode14(mode)) return kMode14;
    if (VdecIsWmv9(mode)) return kWmv9;
    if (VdecIsVc1(mode)) return kVc1;
    return kNone;
}

// The result may be null, so the handlers test it before they read the mode or the buffers.
VideoObject* Current(LayerContext* ctx) { return ctx ? ctx->video : nullptr; }

// Builds the value bytewise with the low byte first, so a record may sit at any alignment. Bytes
// 34 12 give 0x1234.
ULONG U16(const UCHAR* b, size_t at) { return ULONG{b[at]} | ULONG{b[at + 1]} << 8; }
ULONG U32(const UCHAR* b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }
// The cast through int16_t extends the sign: bytes FE FF read as 0xFFFE and become -2, as motion
// vectors need.
int S16(const UCHAR* b, size_t at) { return static_cast<int16_t>(U16(b, at)); }

// The data of the current frame's buffer of `kind` and its size.
const UCHAR* BufferData(const VideoObject* v, ULONG kind, ULONG* size) {
    const VideoBufferRecord& r = v->buffers[kind];
    const void* data = r.data;
    // Without a direct pointer the data comes from the surface at the record's current index,
    // provided that index lies within the slots and the entry is set.
    if (!data && r.surfaces && r.index < v->slots && r.surfaces[r.index]) data = r.surfaces[r.index]->data;
    *size = r.size;
    // The offset is added only to a real pointer, so missing data stays null and the callers can
    // test for it.
    return data ? static_cast<const UCHAR*>(data) + r.offset : nullptr;
}

// One reservation of command space written as packets: alignment zeros,
// register-pair packets with their filler pair, block-write packets. A
// write beyond the reservation is never made; the commit then drops all.
class Space {
public:
    explicit Space(LayerContext* ctx) : ctx_(ctx) {}
    // Must succeed before anything is written: it sets the cursor and the end that Room measures
    // against. On failure nothing has been reserved by this object, and the caller returns without
    // a commit.
    ULONG Open(ULONG words) {
        ULONG* p = nullptr;
        CmdSpaceRequest r{};
        r.words = words;
        r.engine_class = kVdecEngine;
        r.write_ptr = &p;
        if (AcquireCmdSpace(ctx_, &r) != kLayerOk || !p) return kVdecNoSpace;
        start_ = cur_ = p;
        end_ = p + words;
        return 0;
    }
    ULONG* start() const { return start_; }
    ULONG* cursor() const { return cur_; }
    // Leaves four words for the packet header, which EndPairs fills in once the number of pairs is
    // known. The header starts on a 16-byte boundary, which is what lets EndPairs judge the
    // padding from the packet length alone.
    void BeginPairs() {
        Align();
        if (!Room(4)) return;
        header_ = cur_;
        cur_ += 4;
    }
    // Does nothing outside a BeginPairs and EndPairs bracket. Both words are checked together, so
    // a pair is never split by the end of the reservation.
    void Pair(ULONG reg, ULONG value) {
        if (!header_ || !Room(2)) return;
        *cur_++ = reg;
        *cur_++ = value;
    }
    void EndPairs() {
        if (!header_) return;
        // The four header words are taken off before halving: a cursor 10 words past the header
        // means (10 - 4) / 2 = 3 pairs.
        const auto pairs = static_cast<ULONG>((cur_ - header_ - 4) / 2);
        header_[0] = 0xFE050000;
        header_[1] = pairs;
        header_[2] = 0x00F60000;
        header_[3] = 0;
        // Packets end on a multiple of four words. Three pairs make 4 + 6 = 10 words, so one
        // filler pair brings the packet to 12 while the header still says 3. It must be added
        // before header_ is cleared, since Pair needs it.
        if ((cur_ - header_) % 4) Pair(kVdecRegFiller, 0);  // outside the count
        header_ = nullptr;
    }
    // `n` values (null: zeros) to one register.
    void Block(ULONG reg, const ULONG* values, ULONG n) {
        // Aligning before the header and again after the data keeps the next packet on a 16-byte
        // boundary whatever n is.
        Align();
        if (!Room(4 + uint64_t{n})) return;
        *cur_++ = 0xFE040000 | reg;
        *cur_++ = n;
        *cur_++ = 0x00F50000;
        *cur_++ = 0;
        for (ULONG i = 0; i < n; ++i) *cur_++ = values ? values[i] : 0;
        Align();
    }
    // Must follow every successful Open, even after an overrun: the commit with a count of zero
    // closes the reservation without submitting a partly written packet, and the caller gets
    // kVdecNoSpace.
    ULONG Commit() {
        CmdCommitRecord c{over_ ? 0 : static_cast<ULONG>(cur_ - start_)};
        CommitCmdSpace(ctx_, &c);
        return over_ ? kVdecNoSpace : 0;
    }

private:
    // Overrun is sticky. Once one request does not fit, later and smaller ones are refused too, so
    // no stream with a hole in its middle can be committed.
    bool Room(uint64_t words) {
        if (over_ || static_cast<uint64_t>(end_ - cur_) < words) {
            over_ = true;
            return false;
        }
        return true;
    }
    void Align() {
        while ((reinterpret_cast<uintptr_t>(cur_) & 15) && Room(1)) *cur_++ = 0;
    }
    // The pointers all lie in one reservation, with start_ <= cur_ <= end_; header_ is non-null
    // only while a pair packet is open.
    LayerContext* ctx_;
    ULONG* start_ = nullptr;
    ULONG* cur_ = nullptr;
    ULONG* end_ = nullptr;
    ULONG* header_ = nullptr;
    bool over_ = false;
};

// Replaces only the bits under the mask, so the mode selector, the structure bits and the slice
// type can be set by different handlers without disturbing each other.
void SetControl(VdecShadow* s, ULONG mask, ULONG bits) {
    s->control = (s->control & ~mask) | (bits & mask);
    VdecMarkChanged(s, kVdecGroupControl);
}

// Bits are only added here, so the 0x2 that setup gives modes 148 and 162 survives the later
// per-picture calls.
void SetOptions(VdecShadow* s, ULONG bits) {
    s->options |= bits;
    VdecMarkChanged(s, kVdecGroupOptions);
}

// The chroma plane starts `lines` rows after the luma plane. With offset 0x100000, 480 lines and a
// pitch of 1024 the base is 0x100000 + 0x78000 = 0x178000. The product is formed in 64 bits, then
// cut to the address field.
ULONG ChromaBase(const SurfaceObject* s, ULONG lines) {
    return VdecAddress(static_cast<ULONG>(uint64_t{s->video_offset} + uint64_t{lines} * s->pitch_bytes));
}

}  // namespace

bool VdecIsMode14(ULONG mode) { return mode == 14 || mode == 15; }
bool VdecIsWmv9(ULONG mode) { return mode == 144 || mode == 145 || mode == 148; }
bool VdecIsVc1(ULONG mode) { return mode == 160 || mode == 161 || mode == 162; }

// Creates the state on first use and hangs it on the processor, so later calls for the same
// processor return the same block. Null means no video object, no processor or no memory; most
// callers report all three as kVdecNoMemory.
VdecState* VdecStateOf(LayerContext* ctx) {
    VideoObject* v = Current(ctx);
    if (!v || !v->processor) return nullptr;
    if (!v->processor->codegen) {
        void* block = nullptr;
        if (HostAllocTagged(sizeof(VdecState), kTagVideo, &block) != kLayerOk || !block) return nullptr;
        v->processor->codegen = static_cast<VdecState*>(block);
    }
    return v->processor->codegen;
}

// Frees what the state owns before the state itself, since the work block and the column table are
// reached through it. Clearing the processor's pointer makes a second call harmless and lets
// VdecStateOf start afresh.
void VdecReleaseState(LayerContext* ctx, VideoProcessor* p) {
    if (!p || !p->codegen) return;
    VdecState* st = p->codegen;
    if (st->has_work) SysMemFree(ctx, &st->work_block);
    HostFree(st->columns);
    HostFree(st);
    p->codegen = nullptr;
}

// Fills the four handler entries for the mode's family. For an unknown mode it returns false and
// leaves the row as it was.
bool VdecInstallHandlers(ULONG mode, VideoOps* row) {
    switch (FamilyOf(mode)) {
    case kMode14:
        row->PictureParams = VdecMode14PictureParams;
        row->Execute = VdecMode14Execute;
        row->Deblocking = [](LayerContext*, ULONG*) -> ULONG { return 0; };
        // In this family the inverse-quantisation entry carries the slice's reference lists, so it
        // is the step that prepares the slots for Execute.
        row->InverseQuant = VdecMode14SliceRefs;
        return true;
    case kWmv9:
        row->PictureParams = VdecWmv9PictureParams;
        // Both the residual and the deblocking entry can run the macroblocks; RunsOnDeblocking
        // picks exactly one of them for a given picture.
        row->Execute = VdecWmv9OnResidual;
        row->Deblocking = VdecWmv9OnDeblocking;
        row->InverseQuant = [](LayerContext*, const void*) -> ULONG { return 0; };
        return true;
    case kVc1:
        row->PictureParams = VdecVc1PictureParams;
        row->Execute = VdecVc1OnResidual;
        row->Deblocking = VdecVc1OnDeblocking;
        row->InverseQuant = [](LayerContext*, const void*) -> ULONG { return 0; };
        return true;
    default:
        return false;
    }
}

ULONG VdecSetupMode(LayerContext* ctx, ULONG mode) {
    switch (FamilyOf(mode)) {
    case kMode14: return VdecSetupMode14(ctx);
    case kWmv9:
    case kVc1: return VdecSetupVc1Modes(ctx);
    default: return 0;
    }
}

// Sets the selector to the value that makes VdecFlushRegisterShadow take its mode 14 branch. Mode
// 15 differs from mode 14 here only by option bit 0x2.
ULONG VdecSetupMode14(LayerContext* ctx) {
    VdecState* st = VdecStateOf(ctx);
    if (!st) return kVdecNoMemory;
    SetControl(&st->shadow, 3u << 25, kVdecSelectorMode14 << 25);
    SetOptions(&st->shadow, ctx->video->decode_mode == 15 ? 0x3 : 0x1);
    return 0;
}

namespace {

// The work buffer of modes 148 and 162, made once per processor.
ULONG EnsureWorkBuffer(LayerContext* ctx, VdecState* st) {
    // Makes repeated calls cheap: setup calls this once, and each picture calls it again in case
    // the first attempt failed.
    if (st->has_work) return 0;
    SysMemRequest m = {};
    m.type = 2;
    m.size = kVc1WorkBytes;
    m.alignment = 16;
    m.block = &st->work_block;
    if (SysMemAllocate(ctx, &m) != kLayerOk || !m.aligned_cpu) return kVdecNoMemory;
    // The flag is set only after the allocation succeeded, because VdecReleaseState uses it to
    // decide whether there is a block to free.
    st->has_work = 1;
    st->work_address = VdecAddress(static_cast<ULONG>(m.aligned_base));
    st->shadow.work = st->work_address;
    VdecMarkChanged(&st->shadow, kVdecGroupWork);
    return 0;
}

bool NeedsWork(ULONG mode) { return mode == 148 || mode == 162; }

}  // namespace

// Shared by WMV9 and VC-1, which differ in the selector value. Selector and options are set even
// when the work buffer could not be made; the failure is still returned.
ULONG VdecSetupVc1Modes(LayerContext* ctx) {
    VdecState* st = VdecStateOf(ctx);
    if (!st) return kVdecNoMemory;
    const ULONG mode = ctx->video->decode_mode;
    ULONG result = 0;
    if (NeedsWork(mode)) {
        // A failed allocation leaves 0xD14 unset; each picture asks again.
        result = EnsureWorkBuffer(ctx, st);
        SetOptions(&st->shadow, 0x2);
    }
    SetOptions(&st->shadow, 0x1);
    SetControl(&st->shadow, 3u << 25, (VdecIsWmv9(mode) ? kVdecSelectorWmv9 : kVdecSelectorVc1) << 25);
    return result;
}

// Adds a group to the change list at most once: the mark filters duplicates, and the bounds keep
// both arrays from overrunning. Groups stay in the order they were first marked until a flush
// clears the list.
void VdecMarkChanged(VdecShadow* s, ULONG group) {
    if (group >= kVdecGroups || s->marks[group] || s->change_count >= kVdecChangeEntries) return;
    s->marks[group] = 1;
    s->changes[s->change_count++] = static_cast<UCHAR>(group);
}

// Slots share five register pairs, told apart by a bank number in the top two bits of each
// address. Slot 7 has bank 7 / 5 = 1, so its words carry 0x40000000. The addresses must come from
// VdecAddress, which leaves those bits clear.
void VdecSetSlot(VdecShadow* s, ULONG slot, ULONG luma, ULONG chroma) {
    if (slot >= kVdecSlots) return;
    const ULONG bank = (slot / 5) << 30;
    s->slots[slot][0] = luma | bank;
    s->slots[slot][1] = chroma | bank;
    VdecMarkChanged(s, kVdecGroupSlot + slot);
}

// Keeps bits 4 to 28: the address is rounded down to 16 bytes and the top three bits are cleared,
// leaving room for the bank bits of VdecSetSlot.
ULONG VdecAddress(ULONG offset) { return offset & 0x1FFFFFF0; }

// The pitch counts in units of 16 bytes and is stored twice, from bit 1 and from bit 17. A pitch
// of 2048 gives 128 units and the word 0x01000100. Only pitch bits 4 to 11 take part.
ULONG VdecPitchWord(ULONG pitch) {
    const ULONG units = (pitch >> 4) & 0xFF;
    return units << 1 | units << 17;
}

// Maps 0, 1, 2, 3 to 3, 1, 2, 0. A structure of 3, which WMV9 pictures always get, therefore
// leaves the control field at zero.
ULONG VdecStructureBits(ULONG s) {
    static constexpr ULONG kBits[4] = {3, 1, 2, 0};
    return kBits[s & 3];
}

// Twenty filler pairs and two real ones make 4 + 44 = 48 words, so EndPairs needs no padding pair.
ULONG VdecEmitResetPacket(LayerContext* ctx) {
    Space space(ctx);
    if (const ULONG e = space.Open(kVdecResetWords)) return e;
    space.BeginPairs();
    for (int i = 0; i < 20; ++i) space.Pair(kVdecRegFiller, 0);
    space.Pair(kVdecRegOptions, 0x40);
    space.Pair(kVdecRegStart, 0x400000);
    space.EndPairs();
    return space.Commit();
}

// Sends 64 zeros to the filler register, then the option and start writes, and last the shadow's
// options. That final pair is needed because the first pair has just overwritten the option
// register with 0x40.
ULONG VdecEmitPictureStart(LayerContext* ctx) {
    VdecState* st = VdecStateOf(ctx);
    if (!st) return kVdecNoMemory;
    Space space(ctx);
    if (const ULONG e = space.Open(kVdecStartWords)) return e;
    space.Block(kVdecRegFiller, nullptr, 64);
    space.BeginPairs();
    space.Pair(kVdecRegOptions, 0x40);
    space.Pair(kVdecRegStart, 0x400000);
    space.Pair(kVdecRegOptions, st->shadow.options);
    space.EndPairs();
    if (const ULONG e = space.Commit()) return e;
    st->shadow.full_flush = 1;
    return 0;
}

// Writes the whole register set for the current family, not just the marked groups. Both executors
// call it before their first macroblock packet, so the macroblocks run against the state the
// picture and slice handlers prepared.
ULONG VdecFlushRegisterShadow(LayerContext* ctx) {
    VdecState* st = VdecStateOf(ctx);
    if (!st) return kVdecNoMemory;
    VdecShadow& s = st->shadow;
    Space space(ctx);
    if (const ULONG e = space.Open(kVdecFlushWords)) return e;
    space.BeginPairs();
    space.Pair(kVdecRegControl, s.control);
    space.Pair(kVdecRegOptions, s.options);
    space.Pair(kVdecRegPitch, s.pitch);
    space.Pair(kVdecRegSize, s.size);
    // Walks all the slots over the five register pairs: slot 7 goes to the pair at
    // kVdecRegSlotFirst + 8 * 2, and the bank bits already in its words separate it from slots 2
    // and 12.
    auto slots = [&] {
        for (ULONG i = 0; i < kVdecSlots; ++i) {
            const ULONG reg = kVdecRegSlotFirst + 8 * (i % 5);
            space.Pair(reg, s.slots[i][0]);
            space.Pair(reg + 4, s.slots[i][1]);
        }
    };
    // Packs four table bytes into one word, the first in the low byte: 1, 2, 3, 4 become
    // 0x04030201.
    auto packed = [](const UCHAR* e) { return ULONG{e[0]} | ULONG{e[1]} << 8 | ULONG{e[2]} << 16 | ULONG{e[3]} << 24; };
    // The branch depends on selector bits 25 and 26 of the control word, so setup must have run
    // before the first flush.
    if (((s.control >> 25) & 3) == kVdecSelectorMode14) {
        space.Pair(kVdecRegCd0, s.cd0);
        space.Pair(kVdecRegTargetLuma, s.target_luma);
        space.Pair(kVdecRegTargetChroma, s.target_chroma);
        for (ULONG i = 0; i < 6; ++i) {
            // The index is written first, then all words of that list go to one data register, so
            // the order of these pairs matters. The 16-entry lists take indexes 0 to 5 and the
            // 64-entry lists 6 and 7.
            space.Pair(kVdecRegListIndex, i);
            for (ULONG w = 0; w < 4; ++w) space.Pair(kVdecRegListData, packed(&s.list4[i][4 * w]));
        }
        for (ULONG i = 0; i < 2; ++i) {
            space.Pair(kVdecRegListIndex, 6 + i);
            for (ULONG w = 0; w < 16; ++w) space.Pair(kVdecRegListData, packed(&s.list8[i][4 * w]));
        }
        slots();
    } else {
        // The WMV9 form; the VC-1 modes (selector 0) need the same words,
        // their slots and target being programmed nowhere else.
        space.Pair(kVdecRegIntensity, s.intensity);
        space.Pair(kVdecRegWork, s.work);
        slots();
        space.Pair(kVdecRegTargetLuma, s.target_luma);
        space.Pair(kVdecRegTargetChroma, s.target_chroma);
    }
    space.EndPairs();
    if (const ULONG e = space.Commit()) return e;
    // The change list is cleared only after a successful commit; a failed flush returns above and
    // keeps the marks.
    std::memset(s.marks, 0, sizeof s.marks);
    std::memset(s.changes, 0, sizeof s.changes);
    s.change_count = 0;
    return 0;
}

// ---- modes 14 and 15 ----

ULONG VdecMode14PictureParams(LayerContext* ctx, const void* block) {
    VideoObject* v = Current(ctx);
    if (!v || !block || FamilyOf(v->decode_mode) != kMode14) return kVdecRefused;
    VdecState* st = VdecStateOf(ctx);
    if (!st) return kVdecNoMemory;
    // The size is checked before any field is read, since the copy below takes the full fixed
    // length from the block.
    if (v->buffers[kVideoKindPictureParams].size < kMode14PictureBytes) return kVdecRefused;
    const auto* b = static_cast<const UCHAR*>(block);
    SurfaceObject* surface = VideoRenderTarget(v, U16(b, 0));
    if (!surface) return kVdecNoSurface;
    // Sent before the stored picture and the shadow are touched, so a failure here leaves the
    // previous picture's state intact.
    if (const ULONG e = VdecEmitResetPacket(ctx)) return e;
    std::memcpy(st->picture, b, kMode14PictureBytes);
    st->have_picture = 1;
    VdecShadow& s = st->shadow;
    const ULONG structure = b[17] & 3;
    SetControl(&s, 3u << 28, VdecStructureBits(structure) << 28);
    // The block holds macroblock counts less one, and the register takes the last pixel position:
    // 44 gives 44 * 16 + 15 = 719 for a width of 720. The mask keeps the value to its 11-bit
    // field.
    const ULONG width = (U16(b, 8) * 16 + 15) & 0x7FF;
    ULONG height = U16(b, 10) * 16 + 15;
    // A single field covers half of the frame's lines, while the surface holds the whole frame. A
    // last field line of 239 becomes 2 * 239 + 1 = 479, so the chroma base below is computed from
    // 480 lines.
    if (structure == 1 || structure == 2) height = 2 * height + 1;
    height &= 0x7FF;
    s.size = width | height << 12;
    VdecMarkChanged(&s, kVdecGroupSize);
    s.pitch = VdecPitchWord(surface->pitch_bytes);
    VdecMarkChanged(&s, kVdecGroupPitch);
    s.target_luma = VdecAddress(surface->video_offset);
    s.target_chroma = ChromaBase(surface, height + 1);
    VdecMarkChanged(&s, kVdecGroupTarget);
    for (ULONG i = 0; i < 6; ++i) {
        // The block stores each table entry in two bytes and only the low one is kept. The six
        // lists take 6 * 32 = 192 bytes from offset 44, which is why the larger lists start at
        // 236.
        for (ULONG j = 0; j < 16; ++j) s.list4[i][j] = b[44 + 32 * i + 2 * j];
        VdecMarkChanged(&s, kVdecGroupList4 + i);
    }
    for (ULONG i = 0; i < 2; ++i) {
        for (ULONG j = 0; j < 64; ++j) s.list8[i][j] = b[236 + 128 * i + 2 * j];
        VdecMarkChanged(&s, kVdecGroupList8 + i);
    }
    return 0;
}

ULONG VdecMode14SliceRefs(LayerContext* ctx, const void* data) {
    VideoObject* v = Current(ctx);
    if (!v || !data || FamilyOf(v->decode_mode) != kMode14) return kVdecRefused;
    VdecState* st = VdecStateOf(ctx);
    if (!st) return kVdecNoMemory;
    const ULONG size = v->buffers[kVideoKindInverseQuant].size;
    // The picture must have been set first: the slot addresses below depend on its height, and the
    // weighting mode is read from the saved block.
    if (size < kMode14SliceBytes || !st->have_picture) return kVdecRefused;
    const auto* b = static_cast<const UCHAR*>(data);
    const ULONG type = b[656];
    if (type > 2) return kVdecRefused;
    // Slots first, into a copy: a bad list writes nothing.
    ULONG counts[2] = {std::min(U16(b, 516), 32u), std::min(U16(b, 518), 32u)};
    // 0xFF marks a picture that has no slot yet; real slot numbers are smaller than kVdecSlots.
    UCHAR slot_of[kVdecPictureIndexes];
    std::memset(slot_of, 0xFF, sizeof slot_of);
    SurfaceObject* surfaces[kVdecSlots] = {};
    UCHAR lists[2][32] = {};
    ULONG next = 0;
    for (ULONG l = 0; l < 2; ++l) {
        for (ULONG i = 0; i < counts[l]; ++i) {
            const ULONG index = b[660 + 32 * l + i] & 0x3F;
            if (index >= kVdecPictureIndexes) return kVdecRefused;
            // A picture named several times gets a single slot. Lists {5, 9} and {9, 5} use slots
            // 0 and 1 and become {0, 1} and {1, 0}. Running out of slots refuses the slice.
            if (slot_of[index] == 0xFF) {
                if (next == kVdecSlots) return kVdecRefused;
                SurfaceObject* s = VideoRenderTarget(v, index);
                if (!s) return kVdecNoSurface;
                surfaces[next] = s;
                slot_of[index] = static_cast<UCHAR>(next++);
            }
            lists[l][i] = slot_of[index];
        }
    }
    VdecShadow& s = st->shadow;
    // From here on nothing can fail, so the shadow and the saved lists change together. Slice
    // types 0, 1 and 2 become 2, 3 and 1 in control bits 4 and 5.
    SetControl(&s, 3u << 4, (type == 0 ? 2u : type == 1 ? 3u : 1u) << 4);
    st->slice_type = type;
    // Type 2 slices carry no prediction data that Execute reads, so the saved slice block and
    // weighting mode are left alone.
    if (type != 2) {
        std::memset(st->slice, 0, sizeof st->slice);
        std::memcpy(st->slice, b, std::min(size, kMode14SliceKept));
        st->weighted_mode = st->picture[type == 0 ? 492 : 493];
    }
    st->neighbour_info = !(b[659] & 1);
    // Recovers the line count from the size word the picture handler stored: a field value of 479
    // gives 480 lines, the same distance to chroma as for the target.
    const ULONG lines = ((s.size >> 12) & 0x7FF) + 1;
    for (ULONG i = 0; i < next; ++i)
        VdecSetSlot(&s, i, VdecAddress(surfaces[i]->video_offset), ChromaBase(surfaces[i], lines));
    std::memcpy(st->list_slots, lists, sizeof lists);
    st->list_counts[0] = counts[0];
    st->list_counts[1] = counts[1];
    return 0;
}

ULONG VdecMode14Execute(LayerContext* ctx, ULONG*) {
    VideoObject* v = Current(ctx);
    if (!v || FamilyOf(v->decode_mode) != kMode14) return kVdecRefused;
    VdecState* st = VdecStateOf(ctx);
    if (!st) return kVdecNoMemory;
    if (!st->have_picture) return kVdecRefused;
    ULONG size = 0;
    const UCHAR* mbs = BufferData(v, kVideoKindMacroblocks, &size);
    const uint64_t count = v->buffers[kVideoKindMacroblocks].macroblock_count;
    // An empty buffer is a success and sends nothing, not even the register shadow.
    if (!count) return 0;
    const ULONG across = U16(st->picture, 8) + 1;
    const uint64_t total = uint64_t{across} * (U16(st->picture, 10) + 1);
    // Intra records are shorter, so the slice type decides the stride through the buffer as well
    // as the pairs written for each record.
    const ULONG rec = st->slice_type == 2 ? kMode14RecordIntraBytes : kMode14RecordInterBytes;
    const uint64_t words = count * kVdecMode14MbWords + kVdecMode14ExtraWords;
    // All limits are checked with 64-bit products before any command space is taken, so large
    // counts cannot wrap past the buffer size or the word count that Open receives.
    if (!mbs || count > total || count * rec > size || words > 0xFFFFFFFFull) return kVdecRefused;
    // A first pass over the addresses means one bad record refuses the whole buffer before
    // anything has been sent.
    for (uint64_t i = 0; i < count; ++i)
        if (U16(mbs, i * rec) >= total) return kVdecRefused;
    if (const ULONG e = VdecFlushRegisterShadow(ctx)) return e;
    Space space(ctx);
    if (const ULONG e = space.Open(static_cast<ULONG>(words))) return e;
    space.BeginPairs();
    // Translates a list position into the slot assigned by VdecMode14SliceRefs; a position past
    // the end of the list yields the no-reference value.
    auto slot = [&](ULONG list, ULONG position) {
        return position < st->list_counts[list] ? ULONG{st->list_slots[list][position]} : kMode14NoReference;
    };
    for (uint64_t i = 0; i < count; ++i) {
        const UCHAR* r = mbs + i * rec;
        const ULONG address = U16(r, 0);
        // The linear address is split into column and row: with 45 macroblocks across, address 100
        // is column 10 of row 2.
        space.Pair(kVdecRegHeader, Mode14HeaderWord(address % across, address / across, U16(r, 2), st->slice_type));
        space.Pair(kVdecRegFlags, U32(r, 4));
        // Intra records end after the flags; reading on would run into the next record.
        if (st->slice_type == 2) continue;
        // One word for each of the four partitions, with the list 0 slot in the low byte and the
        // list 1 slot from bit 8.
        for (ULONG p = 0; p < 4; ++p)
            space.Pair(kMode14RegRefs + 4 * p, slot(0, r[kMode14Refs0 + p]) | slot(1, r[kMode14Refs1 + p]) << 8);
        // Sixteen vectors for each list, all sent to the same register, so their order identifies
        // them. The first component goes in the low half of the word.
        for (ULONG k = 0; k < 32; ++k) {
            const ULONG at = kMode14Vectors0 + 4 * k;  // list 1 follows list 0
            space.Pair(kMode14RegVector, U16(r, at) | U16(r, at + 2) << 16);
        }
    }
    space.EndPairs();
    return space.Commit();
}

// ---- WMV9 and VC-1 ----

namespace {

// Validates the picture, sizes the neighbour table, records the picture for Execute and fills the
// shadow, then sends the start packets. The order matters: refusals over indexes, surface or size
// come before any stored picture field changes.
ULONG PictureParamsOf(LayerContext* ctx, const void* block, Family family) {
    VideoObject* v = Current(ctx);
    if (!v || !block || FamilyOf(v->decode_mode) != family) return kVdecRefused;
    VdecState* st = VdecStateOf(ctx);
    if (!st) return kVdecNoMemory;
    const auto* b = static_cast<const UCHAR*>(block);
    const bool vc1 = family == kVc1;
    const ULONG index = U16(b, 0), forward = U16(b, 4), backward = U16(b, 6);
    // Type 0 is intra, 1 has a forward reference and 2 has both. The intra byte wins when both
    // bytes are set.
    const ULONG type = b[19] ? 0 : (b[20] ? 2 : 1);
    // The picture's slot is its index: only 16 slots exist.
    if (index >= kVdecSlots) return kVdecRefused;
    // Reference indexes are checked only for the types that use them, so an intra picture may
    // carry unused values there.
    if (type != 0 && forward >= kVdecSlots) return kVdecRefused;
    if (type == 2 && backward >= kVdecSlots) return kVdecRefused;
    SurfaceObject* surface = VideoRenderTarget(v, U16(b, 2));
    if (!surface) return kVdecNoSurface;
    ULONG mbw = U16(b, 8) + 1, mbh = U16(b, 10) + 1;
    ULONG width = mbw * 16, height = mbh * 16;
    // Halves the coded width, with the macroblock count rounded up so that a partial column is
    // kept: 45 macroblocks become a width of 360 and 23 columns.
    if (b[35] & 1) {
        width /= 2;
        mbw = (mbw + 1) / 2;
    }
    if (b[35] & 2) {
        height /= 2;
        mbh = (mbh + 1) / 2;
    }
    if (width > 2048 || height > 2048) return kVdecRefused;  // the size fields hold 11 bits
    if (NeedsWork(v->decode_mode))
        if (const ULONG e = EnsureWorkBuffer(ctx, st)) return e;
    // The table holds two rows of macroblocks, the current one and the one above. It only grows,
    // so a smaller picture reuses the larger block.
    if (st->column_entries < 2 * mbw) {
        HostFree(st->columns);
        st->columns = nullptr;
        st->column_entries = 0;
        void* table = nullptr;
        if (HostAllocTagged(uint64_t{2} * mbw * sizeof(Vc1MbNeighbourInfo), kTagVideo, &table) != kLayerOk || !table)
            return kVdecNoMemory;
        st->columns = static_cast<Vc1MbNeighbourInfo*>(table);
        st->column_entries = 2 * mbw;
    }
    // Clears the valid flags, so the first macroblocks of this picture cannot take entries of the
    // previous one as neighbours.
    std::memset(st->columns, 0, sizeof(Vc1MbNeighbourInfo) * st->column_entries);

    VdecPicture& p = st->pic;
    // The reset also puts the count of finished macroblocks back to zero, which Execute uses to
    // limit the picture's total.
    p = {};
    p.index = index;
    p.coding_type = type;
    p.mb_width = mbw;
    p.mb_height = mbh;
    p.width = width;
    p.height = height;
    p.forward = forward;
    p.backward = backward;
    p.rcontrol = b[27] & 1;
    p.reserved_bits = b[37] & 0x1F;
    p.deblocked = b[31];
    p.mv_bits = b[22];
    p.structure = vc1 ? (b[17] & 3) : 3;
    p.extrapolation = vc1 ? b[30] : 0;
    p.averaging = vc1 ? (b[21] & 8) : 0;
    p.config = st->config ? st->config : 1;
    p.valid = 1;
    // Kept by picture index because later pictures that refer to this one put its bit into their
    // own control word, through the lookup below.
    st->deblocked_bit5[index] = (b[31] >> 5) & 1;

    VdecShadow& s = st->shadow;
    auto bit5 = [&](ULONG i) { return i < kVdecPictureIndexes ? ULONG{st->deblocked_bit5[i]} : 0u; };
    // The index fills bits 0 to 3 and the type plus one goes to bit 4: a type 1 picture with index
    // 2 starts as 2 | 2 << 4 = 0x22. Bits 25 and 26 are left to the selector.
    ULONG c = index | (type + 1) << 4 | p.rcontrol << 7 | bit5(index) << 8 | p.reserved_bits << 20 |
              VdecStructureBits(p.structure) << 28;
    if (type == 0 && p.config == 2 && !(b[21] & 8) && !(b[31] & 0x40)) c |= 1u << 6;
    if (type != 0) c |= bit5(forward) << 9;
    if (type == 2) c |= bit5(backward) << 10;
    if (!(b[22] & 8)) c |= 1u << 17;
    if (p.extrapolation == 2) c |= 1u << 27;
    // The mask covers everything but the selector, so bits left by the previous picture vanish
    // while the mode chosen at setup stays.
    SetControl(&s, ~(3u << 25), c);
    SetOptions(&s, vc1 && (b[21] & 8) ? 0x5 : 0x1);
    s.size = (width - 1) | (height - 1) << 12;
    VdecMarkChanged(&s, kVdecGroupSize);
    s.pitch = VdecPitchWord(surface->pitch_bytes);
    VdecMarkChanged(&s, kVdecGroupPitch);
    const ULONG luma = VdecAddress(surface->video_offset), chroma = ChromaBase(surface, height);
    // The picture is entered in its own slot as well as set as the target, so later pictures can
    // refer to it by index.
    VdecSetSlot(&s, index, luma, chroma);
    s.target_luma = luma;
    s.target_chroma = chroma;
    VdecMarkChanged(&s, kVdecGroupTarget);
    // Intensity compensation: scale in bits 0-7, shift in bits 8-15, bit 16
    // when the P picture carries it; B pictures reuse the last P's word.
    if (type == 1) {
        // A scale of 0x20 with a shift of 3 gives 0x10320; when both are zero the word stays zero
        // and bit 16 is clear.
        const ULONG scale = U16(b, 38) & 0xFF, shift = U16(b, 40) & 0xFF;
        st->intensity_p = scale | shift << 8 | ((scale | shift) ? 1u << 16 : 0);
    }
    s.intensity = type == 0 ? 0 : st->intensity_p;
    VdecMarkChanged(&s, kVdecGroupIntensity);
    return VdecEmitPictureStart(ctx);
}

// Neighbours of one macroblock in the column table; null means the picture edge or a macroblock
// that was not recorded. The pointers stay usable only until their entries are overwritten.
struct Neighbours {
    const Vc1MbNeighbourInfo* left;
    const Vc1MbNeighbourInfo* up;
};

// The table is a ring of two rows chosen by the low bit of the row. For width 45, row 5 and column
// 3, the left entry is 45 + 2 = 47 and the upper one is 3. Row and column are compared as well,
// because a macroblock missing from the records leaves an older entry in place.
Neighbours Around(const VdecState* st, ULONG col, ULONG row) {
    const ULONG w = st->pic.mb_width;
    Neighbours n{nullptr, nullptr};
    if (col > 0) {
        const Vc1MbNeighbourInfo& l = st->columns[(row & 1) * w + col - 1];
        if (l.valid && l.row == row && l.column == col - 1) n.left = &l;
    }
    if (row > 0) {
        const Vc1MbNeighbourInfo& u = st->columns[((row - 1) & 1) * w + col];
        if (u.valid && u.row == row - 1 && u.column == col) n.up = &u;
    }
    return n;
}

// The pairs of one macroblock: header, edge masks, overlap, vectors and
// motion flags (always last).
void WriteMacroblock(LayerContext* ctx, VdecState* st, const Vc1Record& rec, Vc1PairList* out) {
    (void)ctx;
    const VdecPicture& p = st->pic;
    const ULONG col = rec.address % p.mb_width, row = rec.address / p.mb_width;
    Vc1MbNeighbourInfo self{};
    self.column = col;
    self.row = row;
    self.valid = 1;
    self.type_bit5 = (rec.type & kVc1TypeBit5) ? 1 : 0;
    // Looked up before this macroblock is stored at the end, when it replaces the entry from two
    // rows above.
    const Neighbours around = Around(st, col, row);
    Vc1PictureInfo info{};
    info.mb_width = p.mb_width;
    info.mb_height = p.mb_height;
    info.forward_slot = p.forward & 0xF;
    info.backward_slot = p.backward & 0xF;
    info.third_slot = p.index & 0xF;
    info.flags = p.deblocked;
    info.rounding = p.mv_bits & 1;
    info.interlace = (p.extrapolation == 2 || p.structure != 3) ? 2 : 1;
    info.structure = p.structure;
    info.field_picture = p.structure == 1 || p.structure == 2;
    const bool loop = p.deblocked & kVc1PictureLoopFilter, overlap = p.deblocked & kVc1PictureOverlap;
    const bool intra = p.coding_type == 0 || (rec.type & kVc1TypeIntra);
    ULONG header = col << kVdecMbColumnShift | row << kVdecMbRowShift;
    // Collected apart from the output because the encoders may still change the header, which has
    // to be the first pair written.
    Vc1PairList vectors{};
    ULONG mask;
    if (intra) {
        Vc1SetPatterns(&self, 0xFC0);  // every block of an intra macroblock is coded
        self.intra = 1;
        header |= kVdecMbIntra;
        // Takes pattern bits 6 to 11 as the six-bit block mask: 0xFC0 gives 0x3F.
        mask = (rec.pattern >> 6) & 0x3F;
        vectors.Add(kVdecRegFlags, (loop ? kVc1FlagLoopFilter : 0) | (self.type_bit5 ? kVc1FlagTypeBit5 : 0));
    } else {
        Vc1SetPatterns(&self, rec.pattern);
        mask = info.interlace == 2 ? Vc1EncodeInterlacedMvs(rec, &self, info, &header, 0, &vectors)
                                   : Vc1EncodeProgressiveMvs(rec, &self, info, &header, p.config == 2, &vectors);
    }
    out->count = 0;
    out->Add(kVdecRegHeader, header | (mask & kVdecMbMaskBits));
    if (loop) {
        Vc1EdgeMasks m;
        // An intra picture needs only the position for its edge masks; other pictures compare this
        // macroblock with its neighbours, so its own vectors must have been encoded first.
        if (p.coding_type == 0)
            m = Vc1IntraEdgeMasks(col != 0, row == 0, row + 1 == p.mb_height, p.config == 2);
        else
            m = Vc1LoopFilterMasks(self, around.left, around.up);
        out->Add(kVc1RegEdges, m.edges);
        out->Add(kVc1RegChromaEdges, m.chroma_edges);
        out->Add(kVc1RegEdgeWord, m.word);
    }
    if (overlap) {
        const ULONG o = p.coding_type == 0 ? Vc1IntraOverlapMask(col != 0, row != 0, row == 0)
                                           : Vc1OverlapMask(self, around.left, around.up, col + 1 == p.mb_width,
                                                            p.extrapolation == 2 && p.structure == 3);
        out->Add(kVc1RegOverlap, o);
    }
    for (ULONG i = 0; i < vectors.count; ++i) out->Add(vectors.pairs[i][0], vectors.pairs[i][1]);
    // The neighbour record keeps at most the first nine pairs, which bounds the copy when the list
    // is longer.
    self.pair_count = std::min<ULONG>(out->count, 9);
    std::memcpy(self.pairs, out->pairs, sizeof self.pairs[0] * self.pair_count);
    // Stored last, so the macroblock to the right and the one below can find it.
    st->columns[(row & 1) * p.mb_width + col] = self;
}

// The executor of both families: the picture's macroblock records in
// batches of at most 600, the shadow flushed first.
ULONG Execute(LayerContext* ctx, Family family) {
    VideoObject* v = Current(ctx);
    if (!v || FamilyOf(v->decode_mode) != family) return kVdecRefused;
    VdecState* st = VdecStateOf(ctx);
    if (!st) return kVdecNoMemory;
    VdecPicture& p = st->pic;
    if (!p.valid) return kVdecRefused;
    ULONG size = 0;
    const UCHAR* mbs = BufferData(v, kVideoKindMacroblocks, &size);
    const uint64_t count = v->buffers[kVideoKindMacroblocks].macroblock_count;
    if (!count) return 0;
    // The finished count stays at or below the total, because this check limits every call by what
    // is left; the subtraction therefore cannot wrap. Several calls may share one picture.
    const uint64_t total = uint64_t{p.mb_width} * p.mb_height;
    const ULONG rec = p.coding_type == 0 ? kVc1RecordIntraBytes : kVc1RecordInterBytes;
    if (!mbs || count > total - p.done || count * rec > size) return kVdecRefused;
    for (uint64_t i = 0; i < count; ++i)
        if (U16(mbs, i * rec) >= total) return kVdecRefused;
    if (const ULONG e = VdecFlushRegisterShadow(ctx)) return e;
    const bool dump = p.config == 1 && p.coding_type == 0;
    for (uint64_t first = 0; first < count; first += kVdecVc1Batch) {
        // For 1300 macroblocks the batches are 600, 600 and 100. Neighbour records live in the
        // state and not in the batch, so prediction carries on across the boundary.
        const auto n = static_cast<ULONG>(std::min<uint64_t>(kVdecVc1Batch, count - first));
        Space space(ctx);
        if (const ULONG e = space.Open(n * kVdecVc1MbWords + kVdecVc1ExtraWords)) return e;
        space.BeginPairs();
        // BeginPairs has just stepped over the four header words, so this is the start of the
        // packet. The dump must wait for EndPairs, which fills in that header, and reads it before
        // the commit.
        ULONG* const packet = space.cursor() - 4;
        for (ULONG i = 0; i < n; ++i) {
            const UCHAR* r = mbs + (first + i) * rec;
            Vc1Record mb{U16(r, 0), U16(r, 2), U16(r, 8), {}};
            // Only the longer records contain vectors; for intra pictures they stay zero, as
            // reading them would go past the record.
            if (rec == kVc1RecordInterBytes)
                for (ULONG k = 0; k < 4; ++k) mb.vectors[k] = {S16(r, kVc1RecordVectors + 4 * k), S16(r, kVc1RecordVectors + 4 * k + 2)};
            Vc1PairList list{};
            WriteMacroblock(ctx, st, mb, &list);
            for (ULONG k = 0; k < list.count; ++k) space.Pair(list.pairs[k][0], list.pairs[k][1]);
        }
        space.EndPairs();
        if (dump) VdecDumpRegisters(ctx, packet, static_cast<ULONG>(space.cursor() - packet));
        if (const ULONG e = space.Commit()) return e;
        // Counted only after the batch is committed, so a failure leaves the count at what was
        // really submitted.
        p.done += n;
    }
    return 0;
}

// Decides which of the two callbacks runs the macroblocks: those of non-intra pictures with bit 1
// of the deblocking byte set wait for the deblocking call, all others run on the residual call.
bool RunsOnDeblocking(const VdecPicture& p) { return p.coding_type != 0 && (p.deblocked & 2); }

}  // namespace

ULONG VdecWmv9PictureParams(LayerContext* ctx, const void* block) { return PictureParamsOf(ctx, block, kWmv9); }
ULONG VdecVc1PictureParams(LayerContext* ctx, const void* block) { return PictureParamsOf(ctx, block, kVc1); }

ULONG VdecWmv9OnResidual(LayerContext* ctx, ULONG*) {
    VdecState* st = VdecStateOf(ctx);
    // Without a state Execute is still called, so the error reaches the caller; the deblocking
    // counterpart returns 0 in that case.
    return st && RunsOnDeblocking(st->pic) ? 0 : Execute(ctx, kWmv9);
}
ULONG VdecWmv9OnDeblocking(LayerContext* ctx, ULONG*) {
    VdecState* st = VdecStateOf(ctx);
    return st && RunsOnDeblocking(st->pic) ? Execute(ctx, kWmv9) : 0;
}
ULONG VdecVc1OnResidual(LayerContext* ctx, ULONG*) {
    VdecState* st = VdecStateOf(ctx);
    // The same split as for WMV9; the family passed on makes Execute refuse a context whose mode
    // belongs elsewhere.
    return st && RunsOnDeblocking(st->pic) ? 0 : Execute(ctx, kVc1);
}
ULONG VdecVc1OnDeblocking(LayerContext* ctx, ULONG*) {
    VdecState* st = VdecStateOf(ctx);
    return st && RunsOnDeblocking(st->pic) ? Execute(ctx, kVc1) : 0;
}
