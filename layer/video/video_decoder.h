// The processor's MPEG-2 decoder operations: nineteen per-chip operations
// that program the video engine's decoder registers (reset, picture
// control, addresses, pitch, quantiser matrices, macroblocks, bitstream
// slices) through FE05 register packets. Two rows: row A for most chips,
// row B for the three devices of kVideoRowBDevices.
#pragma once
#include "platform/base/types.h"

struct LayerContext;
struct CmdPacket;

// The adapter's decoder configuration words.
struct VideoDecoderConfig {
    ULONG caps_a;  // 0x80 plain register words, 0x100 slice-level control, 0x8000/0x20000/0x40000 levels offered
    ULONG caps_b;
    ULONG caps_c;  // 0x2000000: alpha blend by engine copy
    ULONG caps_d;  // bit 4 / bit 8: reset mode 0x3000 / 0x2000
};
constexpr ULONG kVideoCapsSliceControl = 0x100;
constexpr ULONG kVideoCapsEngineBlend = 0x2000000;

// One macroblock as slot 4 programs it.
struct VideoMacroblock {
    ULONG column, row;
    ULONG type;        // the record's type half-word
    ULONG pattern;     // coded blocks, bit 5 = block 0 .. bit 0 = block 5
    ULONG skipped;     // 1: a skipped macroblock (no residual)
    ULONG vectors[4];  // first forward, first backward, second forward, second backward
    const UCHAR* residual;  // the first coded block (checked inside its buffer)
    const UCHAR* residual_end;  // level 2: the end of the residual buffer
};

struct VideoProcessorOps {
    ULONG (*Configure)(LayerContext* ctx);                                                 // 0
    VideoDecoderConfig* (*ConfigBlock)(LayerContext* ctx);                                 // 1
    ULONG (*Sync)(LayerContext* ctx, ULONG request, ULONG value);                          // 2
    ULONG (*Reset)(LayerContext* ctx);                                                     // 3
    ULONG (*Macroblock)(LayerContext* ctx, const VideoMacroblock* mb, CmdPacket* packet);  // 4
    ULONG (*PictureControl)(LayerContext* ctx);                                            // 5
    ULONG (*Addresses)(LayerContext* ctx);                                                 // 6
    ULONG (*Pitch)(LayerContext* ctx);                                                     // 7
    ULONG (*Matrices)(LayerContext* ctx);                                                  // 8
    ULONG (*Slices)(LayerContext* ctx);                                                    // 9
    ULONG (*BatchBlock)(LayerContext* ctx);                                                // 10
    ULONG (*ShortControl)(LayerContext* ctx);                                              // 11
    ULONG (*Empty12)(LayerContext* ctx);                                                   // 12
    ULONG (*Empty13)(LayerContext* ctx);                                                   // 13
    ULONG (*Empty14)(LayerContext* ctx);                                                   // 14
    ULONG (*Empty15)(LayerContext* ctx);                                                   // 15
    ULONG (*DecodeMacroblocks)(LayerContext* ctx);                                         // 16
    ULONG (*Empty17)(LayerContext* ctx);                                                   // 17
    ULONG (*DecodeBitstream)(LayerContext* ctx);                                           // 18
};
constexpr ULONG kVideoProcessorOpSlots = 19;
static_assert(sizeof(VideoProcessorOps) == kVideoProcessorOpSlots * sizeof(void*));

// The devices that take row B.
constexpr ULONG kVideoRowBDevices[3] = {0x4A60, 0x4A61, 0x4A70};
const VideoProcessorOps* VideoProcessorOpsFor(ULONG device_id);
const VideoProcessorOps* VideoProcessorRowA();
const VideoProcessorOps* VideoProcessorRowB();

// Results besides 0.
constexpr ULONG kVideoDecodeNoMemory = 4;   // also: a slice of more than 0xFFFE bytes
constexpr ULONG kVideoDecodeNoTarget = 5;   // no target surface, or an unsupported macroblock form

// Slot 36 of the MPEG-2 modes: the quantiser matrices of the current
// picture (loaded by slot 8).
ULONG VideoMpeg2InverseQuant(LayerContext* ctx, const void* data);
// Slot 26: one bitstream picture.
ULONG VideoDecodePicture(LayerContext* ctx, ULONG* word);
