/*
 * Builds the register writes that make the video engine decode one picture, either from macroblock
 * records with their residual or from a coded bitstream with slice records. Each chip row has a
 * table of operations; its two decode entries read the picture geometry, run the setup operations
 * in a fixed order and then send the picture's data. The operations share the processor's decode
 * scratch, so later ones rely on the geometry and pitch that earlier ones left there. Writes go
 * out through a small packet class, and records and slices are checked before the packet that
 * carries them opens.
 */
#include "layer/video/video_decoder.h"

#include <cstring>
#include <initializer_list>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/cmdbuf/cmdbuf_packet.h"
#include "layer/core/layer_context.h"
#include "layer/video/video_object.h"
#include "layer/video/video_processor.h"
#include "layer/video/video_scrambler.h"
#include "nivra/chip_ids.h"
#include "nivra/video_decode_words.h"

namespace {

// The register numbers of one row, by role.
struct DecoderRegs {
    // A role with the number or count 0 is absent from a row. `reset_clears`, `mb_refsels` and
    // `target_agains` say how many entries of the array before them are in use, and a zero
    // `reset_scrambler` means that write is left out.
    ULONG mode, reset_d98, reset_clear[4], reset_clears, reset_last, reset_scrambler;
    ULONG mb_control, mb_vector, mb_refsel[4], mb_refsels, mb_residual, mb_runlevel;
    ULONG control, control_d90, control_d94, control_d98;
    ULONG address_first, target_again[2], target_agains;
    ULONG pitch;
    ULONG matrix_select, matrix_data;
    ULONG slice_scrambler, slice_bytes, slice_data, slice_tail;
    ULONG short_size, short_control;
};

// Reset clears the same four registers, 0xC10 to 0xC24, that Macroblock fills with the reference
// selections.
constexpr DecoderRegs kRowB = {0xC0C, 0xD98, {0xC10, 0xC14, 0xC20, 0xC24}, 4, 0xC78, 0xC9C,
                               0xC04, 0xC40, {0xC10, 0xC14, 0xC20, 0xC24}, 4, 0xC80, 0xD00,
                               0xC00, 0xD90, 0xD94, 0xD98,
                               0xC44, {0xCD4, 0xCD8}, 2,
                               0xC6C,
                               0xD80, 0xD84,
                               0xC9C, 0xD9C, 0xDA0, 0xCA4,
                               0xCA0, 0xC00};
constexpr DecoderRegs kRowA = {0xCC0, 0xC98, {}, 0, 0xCF0, 0,
                               0xC04, 0xC1C, {0xC24, 0xC58}, 2, 0xC80, 0xCDC,
                               0xC00, 0xC90, 0xC94, 0xC98,
                               0xC28, {}, 0,
                               0xC50,
                               0xC5C, 0xC60,
                               0xC08, 0xC9C, 0xCA0, 0xCC0,
                               0xCEC, 0xC00};

// Offsets into the picture-parameters block.
constexpr size_t kPpDecoded = 0, kPpForward = 4, kPpBackward = 6, kPpWidth = 8, kPpHeight = 10, kPpMbWidth = 12,
                 kPpMbHeight = 13, kPpStructure = 17, kPpSecondField = 18, kPpIntra = 19, kPpBackwardPred = 20,
                 kPpScanMethod = 25, kPpResid8 = 28, kPpFcodes = 38, kPpPce = 40;
constexpr ULONG kFramePicture = 3;
// Patch forms of the address words: the video engine's plane bases.
constexpr ULONG kPatchLuma = 10, kPatchChroma = 11;

// Macroblock control records: 32 bytes, 16 in the intra-only form.
constexpr ULONG kMbRecord = 32, kMbRecordIntra = 16;
// Pairs of one macroblock packet at most.
constexpr ULONG kMbPacketPairs = 0x4000;
// Level-2 coefficients: {u16 index << 1 | end of block, s16 value}.
constexpr uint64_t kCoefBytes = 4;
// These are flag bits of the record's type word. Macroblock also takes the motion type from bits 8
// and 9 of that word and the field selects from bit 12 up.
constexpr ULONG kMbTypeIntra = 0x1, kMbTypeForward = 0x2, kMbTypeBackward = 0x4, kMbTypeFieldResidual = 0x20,
                kMbTypeHostResidual = 0x400;
// The slice-control records of the bitstream form.
constexpr ULONG kSliceRecord = 22;
// Compared with a slice's padded bytes plus 8, so the longest slice that passes has 16381 words:
// 16381 * 4 + 8 = 65532.
constexpr ULONG kSliceBytesLimit = 0xFFFE;
constexpr ULONG kSliceTailPairs = 20;

// The per-row configuration words of slot 0: row B's devices offer all
// three levels with slice-level control; row A motion compensation and
// the inverse transform.
constexpr VideoDecoderConfig kConfigB = {0x100 | 0x8000 | 0x20000 | 0x40000, 0x2000, 0x4100 | 0x20000, 0x10};
constexpr VideoDecoderConfig kConfigA = {0x8000 | 0x20000, 0, 0x4000, 0x100};

// Joined byte by byte, so values may lie at odd addresses and are read as little-endian whatever
// the alignment.
ULONG U16(const UCHAR* p) { return ULONG{p[0]} | ULONG{p[1]} << 8; }
ULONG U32(const UCHAR* p) { return U16(p) | U16(p + 2) << 16; }

VideoObject* Current(LayerContext* ctx) { return ctx ? ctx->video : nullptr; }
VideoProcessor* Proc(LayerContext* ctx) {
    VideoObject* v = Current(ctx);
    return v ? v->processor : nullptr;
}

// Defined behind the operation tables, since it tells the rows apart by their Addresses operation.
const DecoderRegs& RegsOf(const VideoProcessor* p);

// One FE05 packet of exactly `pairs` register writes at most.
class Pairs {
public:
    // The result of opening is kept in the status. After a failure the writes are dropped, and End
    // or Next hands the status back.
    Pairs(LayerContext* ctx, ULONG pairs, ULONG flags = 0) : ctx_(ctx) { Open(pairs, flags); }
    // Closes the packet and opens the next one for `pairs` more writes.
    ULONG Next(ULONG pairs) {
        if (const ULONG result = End()) return result;
        // Open clears the packet, so the old flags have to travel by value.
        Open(pairs, packet_.flags);
        return status_;
    }
    Pairs(const Pairs&) = delete;
    Pairs& operator=(const Pairs&) = delete;
    void Put(ULONG reg, ULONG value) {
        if (status_ == kLayerOk) EmitRegister(reg, value, &packet_);
    }
    // A register whose value is `offset` bytes into `surface`'s allocation:
    // the kernel patches the word with the allocation's address.
    void PutAddress(ULONG reg, ULONG offset, SurfaceObject* surface, ULONG form) {
        if (status_ != kLayerOk) return;
        // A pair is the register word and then its value, so the word to patch lies one past the
        // cursor. The place has to be noted before the pair is written.
        ULONG* at = packet_.cursor ? packet_.cursor + 1 : nullptr;
        // Without a surface the word goes out as it is, with no allocation reference. The 0
        // address of a missing reference picture takes this way.
        if (EmitRegister(reg, offset, &packet_) != kLayerOk || !surface || !at) return;
        CmdAllocRef ref = {};
        ref.surface = surface;
        ref.handle = surface->allocation_handle;
        ref.offset = offset;
        ref.slot = form;
        ref.patch = at;
        if (CmdBufReferenceAllocation(ctx_, &ref) != kLayerOk) status_ = kLayerBadRequest;
    }
    CmdPacket* packet() { return &packet_; }
    ULONG End() { return status_ == kLayerOk ? EndPacket(ctx_, &packet_) : status_; }

private:
    void Open(ULONG pairs, ULONG flags) {
        packet_ = {};
        packet_.kind = kCmdPacketVideoPairs;
        packet_.flags = flags;
        packet_.size = 2 * pairs + 8;
        status_ = BeginPacket(ctx_, &packet_);
    }
    LayerContext* ctx_;
    CmdPacket packet_ = {};
    LayerStatus status_;
};

// A buffer of the current frame: its bytes from the buffer's offset and
// their count (the range was checked against its surface when submitted).
struct Bytes {
    const UCHAR* data;
    uint64_t size;
};
Bytes BufferOf(const VideoObject* v, ULONG kind) {
    const VideoBufferRecord& r = v->buffers[kind];
    const void* base = r.data;
    // A pointer in the record wins. Otherwise the record's index picks a surface, and it is tested
    // against the slot count before the array is read. With neither, the result is null with size
    // 0, so callers test `data`.
    if (!base && r.surfaces && r.index < v->slots && r.surfaces[r.index]) base = r.surfaces[r.index]->data;
    if (!base) return {nullptr, 0};
    return {static_cast<const UCHAR*>(base) + r.offset, r.size};
}

// ---- slots 0 to 2 ----

ULONG Configure(LayerContext* ctx) {
    VideoProcessor* p = Proc(ctx);
    if (!p) return kVideoRefused;
    // The row is told by the address of its register table, not by the contents.
    p->config = &RegsOf(p) == &kRowB ? kConfigB : kConfigA;
    p->reference_frames = kVideoReferenceFrames;
    p->surface_slots = kVideoSurfaceSlots;
    p->second_frames = kVideoReferenceFrames;
    return 0;
}

VideoDecoderConfig* ConfigBlock(LayerContext* ctx) {
    VideoProcessor* p = Proc(ctx);
    return p ? &p->config : nullptr;
}

ULONG Sync(LayerContext* ctx, ULONG request, ULONG value) {
    VideoProcessor* p = Proc(ctx);
    if (!p || (request != 1 && request != 2)) return 0;
    // Without slice control the word joins the caller's value, the low 8 bits of the frame counter
    // in bits 24 to 31 and the frame index. A counter of 0x105 adds 0x05000000.
    if (!(p->config.caps_a & kVideoCapsSliceControl)) {
        const ULONG word = value | (p->decode.frame_counter & 0xFF) << 24 | p->decode.frame_index;
        Pairs out(ctx, 1, request == 1 ? kCmdPacketVideoOffset : 0);
        out.Put(request == 1 ? 0x1260 : 0x60, word);
        return out.End();
    }
    // With slice-level control only the two completion values are taken.
    if (value == 0x30000000 && request == 1) {
        Pairs out(ctx, 1);
        out.Put(0x6C, p->decode.frame_pending ? 0x40000000 : 0x80000000);
        return out.End();
    }
    if (request == 2 && (value == 0x30000000 || value == 0x20000000)) {
        Pairs out(ctx, 1, kCmdPacketVideoOffset);
        out.Put(0x126C, value == 0x30000000 ? 0x40000000 : 0x80000000);
        return out.End();
    }
    // Another value counts as success and writes nothing.
    return 0;
}

// ---- slot 3: reset and mode ----

ULONG Reset(LayerContext* ctx) {
    VideoProcessor* p = Proc(ctx);
    if (!p) return kVideoRefused;
    const DecoderRegs& r = RegsOf(p);
    VideoDecodeScratch& s = p->decode;
    ULONG mode = 0, passes = 0;
    // The level picks the mode word and how often it is written. An unknown level leaves both at
    // 0, so just the three writes outside the loop go out.
    switch (s.level) {
    case 1: mode = 0x1; passes = 1; break;
    case 2: mode = 0x3; passes = 6; break;
    case 3:
        mode = 0x143;
        passes = 7;
        // The passes below run with the scrambler off; Slices builds the control word anew when
        // the data is sent.
        s.scrambler_control = 0;
        break;
    default: break;
    }
    if (mode) {
        // 0x10 is tested first and wins when both bits are set: level 2 then gives 0x3003, and
        // with 0x100 alone 0x2003.
        if (p->config.caps_d & 0x10) mode |= 0x3000;
        else if (p->config.caps_d & 0x100) mode |= 0x2000;
    }
    const bool scrambler = s.level == 3 && r.reset_scrambler;
    // An upper bound, with room for one pair more than each pass writes. Row B at level 2 writes 3
    // + 6 * 5 = 33 pairs into room for 39.
    Pairs out(ctx, 3 + passes * (2 + r.reset_clears + (scrambler ? 1 : 0)));
    out.Put(r.mode, 64);
    out.Put(r.reset_d98, 0x400000);
    for (ULONG i = 0; i < passes; ++i) {
        if (scrambler) out.Put(r.reset_scrambler, s.scrambler_control);
        out.Put(r.mode, mode);
        for (ULONG c = 0; c < r.reset_clears; ++c) out.Put(r.reset_clear[c], 0);
    }
    out.Put(r.reset_last, 0);
    return out.End();
}

// ---- slot 4: one macroblock ----

// Vector words of a macroblock with motion: a field prediction in a frame
// picture has a vector for each field and direction, the others one for
// each direction.
ULONG VectorWords(ULONG type, ULONG structure) {
    // The count does not depend on the directions in use: a macroblock predicted forward only
    // still sends both words.
    return structure == kFramePicture && ((type >> 8) & 3) == nivra::kVdMotionField ? 4 : 2;
}

// Writes into the caller's open packet and neither opens nor closes one. Vectors and reference
// selections go before the control word, the residual after it. The caller must have counted the
// pairs and checked the residual's range, since level 1 reads as many blocks as the pattern names.
ULONG Macroblock(LayerContext* ctx, const VideoMacroblock* mb, CmdPacket* packet) {
    VideoProcessor* p = Proc(ctx);
    if (!p || !mb || !packet) return kVideoRefused;
    const DecoderRegs& r = RegsOf(p);
    const VideoDecodeScratch& s = p->decode;
    const bool motion = (mb->type & (kMbTypeForward | kMbTypeBackward)) != 0;
    const ULONG motion_type = (mb->type >> 8) & 3;
    // A wide block has 128 bytes instead of 64. DecodeMacroblocks measures the residual by the
    // same parameter, and the two must agree.
    const bool wide = Current(ctx)->picture_params[kPpResid8] == 0;
    // Type 0x1202 in a frame picture (forward, motion type 2, select bit 12 set) makes the first
    // selection word 1 | 3 << 1 | 2 << 3 = 0x17 and the others 0x16.
    if (motion) {
        for (ULONG i = 0; i < VectorWords(mb->type, s.structure); ++i) EmitRegister(r.mb_vector, mb->vectors[i], packet);
        // Reference selection: the field-select bit of each vector, the
        // picture structure and the motion type.
        for (ULONG i = 0; i < r.mb_refsels; ++i)
            EmitRegister(r.mb_refsel[i], ((mb->type >> (12 + i)) & 1) | (s.structure & 3) << 1 | motion_type << 3,
                         packet);
    }
    using namespace nivra;
    const ULONG control = (mb->column & kVdMbColumnMask) | (mb->row & 0xFF) << kVdMbRowShift |
                          (mb->type & kMbTypeIntra ? kVdMbIntra : 0) | motion_type << kVdMbMotionTypeShift |
                          (mb->type & kMbTypeForward ? kVdMbForward : 0) |
                          (mb->type & kMbTypeBackward ? kVdMbBackward : 0) |
                          (mb->type & kMbTypeFieldResidual ? kVdMbFieldResidual : 0) |
                          (mb->pattern & 0x3F) << kVdMbPatternShift | (mb->skipped ? kVdMbSkipped : 0) |
                          (wide ? kVdMbWideResidual : 0);
    EmitRegister(r.mb_control, control, packet);
    // Skipped macroblocks and those with an empty pattern have no residual and end with the
    // control word.
    if (!mb->residual) return 0;
    if (s.level == 2) {
        // Run-level pairs of each coded block, the block's last pair marked.
        const UCHAR* at = mb->residual;
        for (int bit = 5; bit >= 0; --bit) {
            if (!(mb->pattern & (1u << bit))) continue;
            // Starting at -1 makes a first index of 0 a run of 0.
            LONG previous = -1;
            for (; at + kCoefBytes <= mb->residual_end; at += kCoefBytes) {
                const ULONG index = U16(at) >> 1, last = U16(at) & 1;
                // The run is the number of coefficients left out since the previous entry. Index 0
                // with value 5, then index 3 with value -1 as the last, become 0x5 and 0x2000 |
                // 0xFFF | 0x40000 = 0x42FFF.
                const ULONG run = static_cast<ULONG>(static_cast<LONG>(index) - previous - 1);
                previous = static_cast<LONG>(index);
                EmitRegister(r.mb_runlevel, ((run << 12) & 0x3FFFF) | (U16(at + 2) & 0xFFF) | (last ? 0x40000 : 0),
                             packet);
                if (last) break;
            }
            // The break skips the loop's own step, so the closing entry is passed here and the
            // next block starts right behind it.
            at += kCoefBytes;
        }
        return 0;
    }
    if (s.level != 1) return 0;
    // Level 1: the residual of each coded block, block 0 first.
    const ULONG words = wide ? 32 : 16;
    const UCHAR* block = mb->residual;
    for (int bit = 5; bit >= 0; --bit) {
        if (!(mb->pattern & (1u << bit))) continue;
        for (ULONG w = 0; w < words; ++w) EmitRegister(r.mb_residual, U32(block + 4 * w), packet);
        // Uncoded blocks take no room in the buffer, so the pointer moves for coded blocks only.
        block += 4 * words;
    }
    return 0;
}

// ---- slots 5 to 7 ----

ULONG PredictionKind(const VideoObject* v) {
    // The intra flag wins over the backward one. A picture with neither counts as forward
    // predicted.
    if (v->picture_params[kPpIntra]) return 1;
    return v->picture_params[kPpBackwardPred] ? 3 : 2;
}

ULONG ControlWord(const VideoObject* v, const VideoDecodeScratch& s) {
    // At level 1 the scan field stays 0. At the other levels a frame picture with forward
    // prediction and scan method 1 gives 3 << 28 | 2 << 4 | 1 << 11 = 0x30000820.
    const ULONG scan = s.level == 1 ? 0 : ULONG{v->picture_params[kPpScanMethod]} << 11;
    return s.structure << 28 | PredictionKind(v) << 4 | scan;
}

ULONG PictureControl(LayerContext* ctx) {
    VideoObject* v = Current(ctx);
    VideoProcessor* p = Proc(ctx);
    if (!p) return kVideoRefused;
    const DecoderRegs& r = RegsOf(p);
    const VideoDecodeScratch& s = p->decode;
    // Level 3 uses all four pairs, the other levels just the first.
    Pairs out(ctx, 4);
    out.Put(r.control, ControlWord(v, s));
    if (s.level == 3) {
        const ULONG pce = U16(v->picture_params + kPpPce);
        const ULONG fcodes = U16(v->picture_params + kPpFcodes);
        out.Put(r.control_d90, 0x10000 | (s.mb_across & 0xFF) << 18 | (pce & 0x800 ? 0x8000 : 0) |
                                   (pce & 0x400 ? 0x4000 : 0) | (s.mb_count & 0x3FFF));
        // From bit 4 up the word holds a reciprocal of the picture width, 0x100000 / width + 1:
        // for 45 macroblocks 23302 = 0x5B06, stored as 0x5B060. Geometry adds one to the coded
        // width, so the divisor is at least 1.
        out.Put(r.control_d94, (((0x100000 / s.mb_across + 1) << 4) & 0xFFFFF0) | ((pce >> 12) & 0xC) |
                                   (pce & 0x80 ? 0x1000000 : 0) | (pce & 0x100 ? 2 : 0) | (pce & 0x200 ? 1 : 0));
        const ULONG kind = PredictionKind(v);
        ULONG d98 = s.second_field ? 0x300000 : 0xA00000;
        if (kind == 2) d98 |= 0x40000;
        if (kind == 3) d98 |= 0x60000;
        // The four f-codes less one, the word's high nibble first.
        for (ULONG n = 0; n < 4; ++n) d98 |= ((((fcodes >> (12 - 4 * n)) & 0xF) - 1) & 0xF) << (4 * n);
        // The codes end up in reversed order and one lower: 0x1234 fills the low 16 bits with
        // 0x3210, and a code of 0 wraps to 0xF.
        out.Put(r.control_d98, d98);
    }
    return out.End();
}

// Luma and chroma of the surface in `slot` (0, 0 when missing); false when
// the chroma address does not fit the engine's 32 bits.
bool SurfaceAddresses(const VideoObject* v, const VideoDecodeScratch& s, ULONG slot, ULONG out[2],
                      SurfaceObject** which) {
    out[0] = out[1] = 0;
    SurfaceObject* surface = VideoRenderTarget(v, slot);
    *which = surface;
    // A missing surface is no error here, so pictures without references pass. The caller tests
    // the target on its own.
    if (!surface) return true;
    // Chroma follows the luma rows of the whole picture: 30 macroblock rows of 16 lines at pitch
    // 768 put it 368640 bytes behind. The sum is taken in 64 bits so that the next test can see it
    // overflow.
    const uint64_t chroma = uint64_t{surface->video_offset} + uint64_t{s.mb_down} * s.mb_height * s.pitch;
    if (chroma > 0xFFFFFFFFu) return false;
    out[0] = surface->video_offset;
    out[1] = static_cast<ULONG>(chroma);
    return true;
}

// Computes from the geometry and the pitch in the scratch, so Geometry and Pitch must have run for
// this picture. Nothing is written when the target is missing or an address does not fit.
ULONG Addresses(LayerContext* ctx) {
    VideoObject* v = Current(ctx);
    VideoProcessor* p = Proc(ctx);
    if (!p) return kVideoRefused;
    const DecoderRegs& r = RegsOf(p);
    VideoDecodeScratch& s = p->decode;
    const ULONG target = U16(v->picture_params + kPpDecoded);
    SurfaceObject* surface = VideoRenderTarget(v, target);
    if (!surface) return kVideoDecodeNoTarget;
    // The target comes first. Each surface gives two words, so `i / 2` below finds the surface of
    // a word and `i & 1` its plane.
    const ULONG slots[3] = {target, U16(v->picture_params + kPpForward), U16(v->picture_params + kPpBackward)};
    SurfaceObject* surfaces[3];
    for (ULONG i = 0; i < 3; ++i)
        if (!SurfaceAddresses(v, s, slots[i], s.addresses + 2 * i, &surfaces[i])) return kVideoRefused;
    surface->embedded_block2[0] &= ~0x60u;
    s.target_index = target;
    // Every address word is patched with its surface's allocation.
    Pairs out(ctx, 6 + r.target_agains);
    // Six registers, 4 apart: 0xC44 to 0xC58 on row B.
    for (ULONG i = 0; i < 6; ++i)
        out.PutAddress(r.address_first + 4 * i, s.addresses[i], surfaces[i / 2], i & 1 ? kPatchChroma : kPatchLuma);
    // Row B takes the target's two addresses a second time, while row A has no such registers and
    // skips the loop.
    for (ULONG i = 0; i < r.target_agains; ++i)
        out.PutAddress(r.target_again[i], s.addresses[i], surface, i & 1 ? kPatchChroma : kPatchLuma);
    return out.End();
}

// Row A flushes the command buffer behind the addresses.
ULONG AddressesA(LayerContext* ctx) {
    if (const ULONG result = Addresses(ctx)) return result;
    // The flush comes after Addresses has closed its packet. Without a command buffer or its row
    // there is nothing to flush, and that counts as success.
    return ctx->cmd_buf && ctx->cmd_buf->row ? ctx->cmd_buf->row->Flush(ctx) : 0;
}

ULONG Pitch(LayerContext* ctx) {
    VideoProcessor* p = Proc(ctx);
    if (!p) return kVideoRefused;
    VideoDecodeScratch& s = p->decode;
    // Rounded up to 64 bytes: 45 macroblocks of 16 give 720, which becomes 768.
    s.pitch = (s.mb_width * s.mb_across + 63) & ~63u;
    Pairs out(ctx, 1);
    // For a multiple of 64, pitch << 13 equals (pitch >> 3) << 16, so both halves hold the pitch
    // in units of 8 bytes: 768 gives 0x600060.
    out.Put(RegsOf(p).pitch, s.pitch >> 3 | s.pitch << 13);
    return out.End();
}

// ---- slot 8: quantiser matrices ----

// Scan orders: zig-zag, the alternate scan and raster order.
constexpr UCHAR kScans[3][64] = {
    {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
     41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
     30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63},
    {0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3,  11,
     4,  12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44,
     52, 60, 37, 45, 53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63},
    {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
     22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
     44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63},
};

// Takes the matrices that VideoMpeg2InverseQuant left pending, brings them into raster order and
// writes those that differ from the ones kept from before. Loading the same matrix again costs no
// packet.
ULONG Matrices(LayerContext* ctx) {
    VideoObject* v = Current(ctx);
    VideoProcessor* p = Proc(ctx);
    if (!p) return kVideoRefused;
    VideoDecodeScratch& s = p->decode;
    const ULONG method = v->picture_params[kPpScanMethod];
    // An unknown scan method falls back to zig-zag, which also keeps the table index in range.
    const UCHAR* scan = kScans[method < 3 ? method : 0];
    ULONG changed = 0;
    for (ULONG m = 0; m < 2; ++m) {
        if (!s.pending_load[m]) continue;
        s.pending_load[m] = 0;
        UCHAR ordered[64];
        // The value at coded place i belongs at raster place scan[i]. In zig-zag order the third
        // value, i = 2, lands at 8, the start of the second row.
        for (ULONG i = 0; i < 64; ++i) ordered[scan[i]] = s.pending[m][i];
        if (std::memcmp(ordered, s.matrix[m], 64) == 0) continue;
        std::memcpy(s.matrix[m], ordered, 64);
        s.matrix_changed[m] = 1;
        ++changed;
    }
    if (!changed) return 0;
    const DecoderRegs& r = RegsOf(p);
    // One select and 16 words of four coefficients make 17 pairs a matrix.
    Pairs out(ctx, changed * 17);
    for (ULONG m = 0; m < 2; ++m) {
        if (!s.matrix_changed[m]) continue;
        s.matrix_changed[m] = 0;
        out.Put(r.matrix_select, m);
        for (ULONG w = 0; w < 16; ++w) out.Put(r.matrix_data, U32(s.matrix[m] + 4 * w));
    }
    return out.End();
}

// ---- slot 9: bitstream slices ----


// Byte `at` of the bitstream as the application coded it: with the
// scrambler on, the buffer's aligned words are unscrambled first.
UCHAR StreamByte(const Bytes& b, uint64_t at, const VideoDecodeScratch& s) {
    if (!s.scrambler_on) return b.data[at];
    // The scrambling covers whole words counted from the buffer's start, so one byte needs its
    // full word: byte 6 is bits 16 to 23 of the word at 4. Places past the buffer's end count as
    // 0.
    const uint64_t base = at & ~uint64_t{3};
    ULONG word = 0;
    for (ULONG i = 0; i < 4 && base + i < b.size; ++i) word |= ULONG{b.data[base + i]} << (8 * i);
    word = UnscrambleVideoValue(s.scrambler_mode, s.scrambler_word, word);
    return static_cast<UCHAR>(word >> (8 * (at & 3)));
}

// Walks the picture's slices: `visit(start, bytes, words)` for each one
// that is sent. 0, or the refusal of a slice outside the bitstream buffer
// or over the engine's length limit.
template <class Visit>
ULONG WalkSlices(const VideoProcessor* p, const Bytes& control, const Bytes& stream, Visit visit) {
    const VideoDecodeScratch& s = p->decode;
    ULONG last_number = 0;
    // A rest shorter than a full record is ignored.
    for (uint64_t i = 0; i < control.size / kSliceRecord; ++i) {
        const UCHAR* rec = control.data + i * kSliceRecord;
        const uint64_t bits = U32(rec + 4), at = U32(rec + 8);
        // Part of a byte counts as a whole one: 17 bits are 3 bytes.
        const uint64_t bytes = (bits + 7) / 8;
        // The position is tested first, so the subtraction cannot wrap.
        if (at > stream.size || bytes > stream.size - at) return kVideoRefused;
        // The fourth byte is the slice's number, and equal numbers may follow each other. The
        // length is tested before the bytes are read. Ending here is no error: the slices visited
        // before stay part of the picture.
        if (p->config.caps_a & kVideoCapsSliceControl) {
            // A slice without a start code, or numbered below its
            // predecessor, ends the picture's slices.
            if (bytes < 4 || StreamByte(stream, at, s) || StreamByte(stream, at + 1, s) ||
                StreamByte(stream, at + 2, s) != 1)
                break;
            const ULONG number = StreamByte(stream, at + 3, s);
            if (number < last_number) break;
            last_number = number;
        }
        const uint64_t words = (bytes + 3) / 4;
        if (words * 4 + 8 > kSliceBytesLimit) return kVideoDecodeNoMemory;
        visit(at, static_cast<ULONG>(bytes), static_cast<ULONG>(words));
    }
    return 0;
}

ULONG Slices(LayerContext* ctx) {
    VideoObject* v = Current(ctx);
    VideoProcessor* p = Proc(ctx);
    if (!p) return kVideoRefused;
    VideoDecodeScratch& s = p->decode;
    const Bytes control = BufferOf(v, kVideoKindSlices);
    const Bytes stream = BufferOf(v, kVideoKindBitstream);
    if (!control.data || !stream.data) return kVideoRefused;
    // Every slice is checked before the packet opens.
    uint64_t pairs = 1 + kSliceTailPairs;
    if (const ULONG result = WalkSlices(p, control, stream, [&](uint64_t, ULONG, ULONG words) { pairs += words + 3; }))
        return result;
    // Each slice needs its length, its words and two zero words, hence words + 3 on top of the
    // scrambler word and the tail. The sum is kept in 64 bits and bounded before it is narrowed
    // for the packet.
    if (pairs > 0x1000000) return kVideoRefused;
    const DecoderRegs& r = RegsOf(p);
    // Bit 0 turns the scrambler on, bits 1 to 3 hold the mode and the scrambler word starts at bit
    // 4.
    s.scrambler_control = s.scrambler_on ? 1 | (s.scrambler_mode & 7) << 1 | s.scrambler_word << 4 : 0;
    Pairs out(ctx, static_cast<ULONG>(pairs));
    out.Put(r.slice_scrambler, s.scrambler_control);
    // This walk sees the same records and bytes as the counting one, so it visits the same slices
    // and its result is known to be 0.
    WalkSlices(p, control, stream, [&](uint64_t start, ULONG bytes, ULONG words) {
        // The length includes the two zero words sent behind the data: 10 bytes are 3 words, so 3
        // * 4 + 8 = 20.
        s.bitstream_length = words * 4 + 8;
        out.Put(r.slice_bytes, s.bitstream_length);
        // The slice realigned to a word boundary, scrambled again when on.
        for (ULONG w = 0; w < words; ++w) {
            // Bytes past the slice's end stay 0 and do not leak in from the next slice; a 10-byte
            // slice ends in two of them.
            ULONG word = 0;
            for (ULONG k = 0; k < 4 && 4 * w + k < bytes; ++k)
                word |= ULONG{StreamByte(stream, start + 4 * w + k, s)} << (8 * k);
            // A slice that starts off a word boundary has its bytes grouped into other words than
            // in the buffer, so the buffer's scrambled words cannot simply be copied.
            if (s.scrambler_on) word = ScrambleVideoValue(s.scrambler_mode, s.scrambler_word, word);
            out.Put(r.slice_data, word);
        }
        out.Put(r.slice_data, 0);
        out.Put(r.slice_data, 0);
    });
    for (ULONG i = 0; i < kSliceTailPairs; ++i) out.Put(r.slice_tail, 0);
    return out.End();
}

// ---- slots 10 and 11 ----

ULONG BatchBlock(LayerContext*) { return 0; }

ULONG ShortControl(LayerContext* ctx) {
    VideoObject* v = Current(ctx);
    VideoProcessor* p = Proc(ctx);
    if (!p) return kVideoRefused;
    const DecoderRegs& r = RegsOf(p);
    const VideoDecodeScratch& s = p->decode;
    ULONG size = 0;
    const SurfaceObject* target = VideoRenderTarget(v, U16(v->picture_params + kPpDecoded));
    // Each size less one has 11 bits, the height from bit 12 up: 720 by 576 gives 0x2CF | 0x23F <<
    // 12 = 0x23F2CF. Without a usable target, or at another level, the size is written as 0.
    if (target && target->width && target->height && (s.level == 1 || s.level == 2))
        size = ((target->width - 1) & 0x7FF) | ((target->height - 1) & 0x7FF) << 12;
    Pairs out(ctx, 2);
    out.Put(r.short_size, size);
    // Both rows send this to the register that PictureControl uses, 0xC00, so the later of the two
    // writes stands.
    out.Put(r.short_control, ControlWord(v, s) | (s.level == 1 ? 0x2000000 : s.level == 2 ? 0x2000040 : 0));
    return out.End();
}

ULONG Empty(LayerContext*) { return 0; }

// ---- slots 16 and 18 ----

// The picture geometry from the picture parameters.
void Geometry(const VideoObject* v, VideoDecodeScratch& s) {
    const UCHAR* pp = v->picture_params;
    // The sizes are coded less one, so none of the four can be 0. The divisions by `mb_across`
    // rely on that.
    s.mb_across = U16(pp + kPpWidth) + 1;
    s.mb_down = U16(pp + kPpHeight) + 1;
    s.mb_width = ULONG{pp[kPpMbWidth]} + 1;
    s.mb_height = ULONG{pp[kPpMbHeight]} + 1;
    s.structure = pp[kPpStructure] & 3;
    s.second_field = pp[kPpSecondField] ? 1 : 0;
    // A picture that is not a full frame counts its macroblocks twice: 45 by 18 gives 1620.
    s.mb_count = s.mb_across * s.mb_down * (s.structure != kFramePicture ? 2 : 1);
}

// Level 2: the coefficients of `blocks` coded blocks from byte `at`, each
// ending with its end-of-block entry, indexes rising inside 0..63; their
// count into *pairs. False when one runs past the buffer or is malformed.
bool CoefficientPairs(const Bytes& residual, uint64_t at, uint64_t blocks, uint64_t* pairs) {
    if (!residual.data) return false;
    for (uint64_t b = 0; b < blocks; ++b) {
        LONG previous = -1;
        for (;;) {
            if (at > residual.size || residual.size - at < kCoefBytes) return false;
            const ULONG word = U16(residual.data + at);
            const LONG index = static_cast<LONG>(word >> 1);
            // A strict rise ends a block after 64 entries at most and keeps the runs that
            // Macroblock derives from being negative.
            if (index <= previous || index > 63) return false;
            previous = index;
            ++*pairs;
            at += kCoefBytes;
            if (word & 1) break;
        }
    }
    return true;
}

// Pitch has to come before Addresses, which places chroma by the new pitch. Going through the
// table gives row A its own Addresses with the flush. The first failure stops the sequence, and
// the caller must have made sure that there is a processor.
ULONG PictureSetup(LayerContext* ctx) {
    const VideoProcessorOps* ops = Proc(ctx)->ops;
    for (ULONG (*op)(LayerContext*) : {ops->Reset, ops->Pitch, ops->Addresses, ops->PictureControl})
        if (const ULONG result = op(ctx)) return result;
    return 0;
}

ULONG DecodeMacroblocks(LayerContext* ctx) {
    VideoObject* v = Current(ctx);
    VideoProcessor* p = Proc(ctx);
    if (!v || !p) return kVideoRefused;
    VideoDecodeScratch& s = p->decode;
    Geometry(v, s);
    const Bytes mbs = BufferOf(v, kVideoKindMacroblocks);
    const Bytes residual = BufferOf(v, kVideoKindResidual);
    if (!mbs.data) return kVideoRefused;
    if (!VideoRenderTarget(v, U16(v->picture_params + kPpDecoded))) return kVideoDecodeNoTarget;
    const bool intra_form = v->picture_params[kPpIntra] != 0;
    const ULONG record = intra_form ? kMbRecordIntra : kMbRecord;
    const uint64_t count = v->buffers[kVideoKindMacroblocks].macroblock_count;
    // The count and the buffer's size are separate fields of the record, so the count is held
    // against the bytes present before any record is read.
    if (count > mbs.size / record) return kVideoRefused;
    if (s.level == 2 && count && (U16(mbs.data + 2) & kMbTypeHostResidual)) return kVideoDecodeNoTarget;
    const uint64_t block_bytes = v->picture_params[kPpResid8] ? 64 : 128;
    const uint64_t picture = uint64_t{s.mb_across} * s.mb_down;
    const DecoderRegs& regs = RegsOf(p);

    // First every record and residual range is checked and the packet's
    // pairs counted; nothing is written unless all of them are sound.
    uint64_t pairs = 0, used = 0;
    bool split = false;
    for (uint64_t i = 0; i < count; ++i) {
        const UCHAR* rec = mbs.data + i * record;
        const uint64_t address = U16(rec);
        // A record outside the picture ends the list without an error. The ones before it are
        // still sent, and `used` carries their number to the second loop.
        if (address >= picture) break;
        // `snl` holds two values: 0x02000010 means 2 skipped macroblocks, from the top byte, and a
        // residual at word 0x10, which is byte 64.
        const ULONG type = U16(rec + 2), snl = U32(rec + 4), pattern = (U16(rec + 8) >> 6) & 0x3F;
        const uint64_t blocks = static_cast<ULONG>(__builtin_popcount(pattern));
        const uint64_t at = uint64_t{snl & 0xFFFFFF} * 4;  // the residual's location, in 32-bit words
        if (s.level == 1 && blocks && (!residual.data || at > residual.size || blocks * block_bytes > residual.size - at))
            return kVideoRefused;
        uint64_t coefs = 0;
        if (s.level == 2 && blocks && !CoefficientPairs(residual, at, blocks, &coefs)) return kVideoRefused;
        const bool motion = (type & (kMbTypeForward | kMbTypeBackward)) != 0;
        const uint64_t skipped = snl >> 24;
        // Skipped macroblocks repeat the vectors, selections and control word without residual. On
        // row B field motion in a frame picture takes 1 + 4 + 4 = 9 pairs, and with 2 skipped ones
        // behind it 27.
        pairs += (1 + (motion ? VectorWords(type, s.structure) + regs.mb_refsels : 0)) * (1 + skipped) + (s.level == 1 ? blocks * (block_bytes / 4) : coefs);
        if (pairs > kMbPacketPairs) {
            // A picture larger than one packet goes out in several, split
            // between macroblocks.
            split = true;
        }
        used = i + 1;
        // This record and its skipped run reach the picture's end, so later records have nothing
        // left to fill.
        if (address + skipped + 1 >= picture) break;
    }
    // Has to run before the data packet opens, because the setup operations open packets of their
    // own and row A flushes the command buffer.
    if (const ULONG result = PictureSetup(ctx)) return result;
    // Largest macroblock: 4 vectors, 4 selections and its control word, 6
    // blocks of 64 coefficients; with skipped ones behind it at most 255
    // more of 9 pairs.
    constexpr ULONG kMbMostPairs = 9 * 256 + 6 * 64;
    ULONG room = static_cast<ULONG>(split ? kMbPacketPairs : pairs);
    Pairs out(ctx, room);
    for (uint64_t i = 0; i < used; ++i) {
        const UCHAR* rec = mbs.data + i * record;
        const ULONG address = U16(rec), type = U16(rec + 2), snl = U32(rec + 4);
        // The test is made once a record, so a macroblock and its skipped run stay together in one
        // packet. An unsplit picture has room for its whole count and needs no test.
        if (split && out.packet()->count + kMbMostPairs > room) {
            if (const ULONG result = out.Next(room)) return result;
        }
        const ULONG pattern = (U16(rec + 8) >> 6) & 0x3F;
        // The vectors lie in bytes 16 to 31 of a record. A 16-byte intra record ends before them,
        // and reading there would take the next record's bytes.
        VideoMacroblock mb = {address % s.mb_across, address / s.mb_across, type, pattern, 0,
                              {intra_form ? 0 : U32(rec + 16), intra_form ? 0 : U32(rec + 20),
                               intra_form ? 0 : U32(rec + 24), intra_form ? 0 : U32(rec + 28)},
                              pattern && residual.data ? residual.data + uint64_t{snl & 0xFFFFFF} * 4 : nullptr,
                              residual.data ? residual.data + residual.size : nullptr};
        p->ops->Macroblock(ctx, &mb, out.packet());
        // Skipped macroblocks follow with the same motion and no residual.
        const ULONG skipped = snl >> 24;
        // A run that would pass the last macroblock is cut off there. Runs go on across rows: with
        // 45 macroblocks across, address 44 is followed by column 0 of row 1.
        for (ULONG k = 1; k <= skipped && address + k < picture; ++k) {
            VideoMacroblock skip = {(address + k) % s.mb_across, (address + k) / s.mb_across, type, 0, 1,
                                    {mb.vectors[0], mb.vectors[1], mb.vectors[2], mb.vectors[3]}, nullptr, nullptr};
            p->ops->Macroblock(ctx, &skip, out.packet());
        }
    }
    return out.End();
}

ULONG DecodeBitstream(LayerContext* ctx) {
    VideoObject* v = Current(ctx);
    VideoProcessor* p = Proc(ctx);
    if (!v || !p) return kVideoRefused;
    // Comes first because Pitch, Addresses and PictureControl compute from these values.
    Geometry(v, p->decode);
    if (!VideoRenderTarget(v, U16(v->picture_params + kPpDecoded))) return kVideoDecodeNoTarget;
    if (const ULONG result = PictureSetup(ctx)) return result;
    if (const ULONG result = p->ops->Matrices(ctx)) return result;
    return p->ops->Slices(ctx);
}

constexpr VideoProcessorOps MakeOps() {
    // Cleared first, so an operation that is not set below is null.
    VideoProcessorOps o = {};
    o.Configure = Configure;
    o.ConfigBlock = ConfigBlock;
    o.Sync = Sync;
    o.Reset = Reset;
    o.Macroblock = Macroblock;
    o.PictureControl = PictureControl;
    o.Addresses = Addresses;
    o.Pitch = Pitch;
    o.Matrices = Matrices;
    o.Slices = Slices;
    o.BatchBlock = BatchBlock;
    o.ShortControl = ShortControl;
    o.Empty12 = o.Empty13 = o.Empty14 = o.Empty15 = o.Empty17 = Empty;
    o.DecodeMacroblocks = DecodeMacroblocks;
    o.DecodeBitstream = DecodeBitstream;
    return o;
}

// The rows share their operations and differ in the register table and
// in row A's flush behind the addresses.
constexpr VideoProcessorOps kOpsB = MakeOps();
// Replacing Addresses does two things: it adds the flush, and it is the mark by which RegsOf knows
// row A.
constexpr VideoProcessorOps kOpsA = [] {
    VideoProcessorOps o = MakeOps();
    o.Addresses = AddressesA;
    return o;
}();

// A processor without operations counts as row B. Giving row A another Addresses function without
// changing this test would switch it to row B's registers.
const DecoderRegs& RegsOf(const VideoProcessor* p) { return p->ops && p->ops->Addresses == AddressesA ? kRowA : kRowB; }

}  // namespace

const VideoProcessorOps* VideoProcessorRowA() { return &kOpsA; }
const VideoProcessorOps* VideoProcessorRowB() { return &kOpsB; }

const VideoProcessorOps* VideoProcessorOpsFor(ULONG device_id) {
    for (ULONG id : kVideoRowBDevices)
        if (id == device_id) return &kOpsB;
    // A device that is not in the list gets row A.
    return &kOpsA;
}

ULONG VideoMpeg2InverseQuant(LayerContext* ctx, const void* data) {
    VideoObject* v = Current(ctx);
    VideoProcessor* p = Proc(ctx);
    if (!v || !p || !data) return kVideoRefused;
    // Four load flags, then four matrices of 64 16-bit coefficients.
    constexpr uint64_t kBytes = 4 + 4 * 64 * 2;
    // The size tested is that of the submitted buffer, so `data` has to be the start of that
    // buffer's bytes.
    if (v->buffers[kVideoKindInverseQuant].size < kBytes) return kVideoRefused;
    const auto* b = static_cast<const UCHAR*>(data);
    for (ULONG m = 0; m < 2; ++m) {
        // A flag of 0 leaves the matrix loaded earlier in force.
        if (!b[m]) continue;
        p->decode.pending_load[m] = 1;
        // The low byte of each 16-bit coefficient is kept: coefficient 3 of matrix 1 is read at 4
        // + 67 * 2 = 138. The values stay in coded order, because Matrices sorts them by the scan
        // method of the picture that uses them.
        for (ULONG i = 0; i < 64; ++i) p->decode.pending[m][i] = b[4 + (64 * m + i) * 2];
    }
    return 0;
}

ULONG VideoDecodePicture(LayerContext* ctx, ULONG*) {
    VideoProcessor* p = Proc(ctx);
    // Without a processor or its operations the call fails before anything is written. The second
    // argument is not used.
    if (!p || !p->ops) return kLayerFailed;
    return p->ops->DecodeBitstream(ctx);
}
