// Execution of a command buffer's register packets on the CPU: each
// register write becomes a 32-bit store into the adapter's register
// window, or a run of the buffer is handed to the kernel-mode driver.
// The video flush paths use the video form; the generation-4 command
// buffer's flush the other, which also takes 0xFE000000 blocks.
#pragma once
#include "platform/base/types.h"

// Which runs go to the kernel instead of the registers.
constexpr ULONG kVideoExecKernel = 0x1;        // the whole range
constexpr ULONG kVideoExecStreamRegs = 0x2;    // packets to the command-stream registers
constexpr ULONG kVideoExec3DRange = 0x4;       // packets to 0xC00-0xDFF
constexpr ULONG kVideoExecEngineLocal = 0x8;   // pairs outside the engine-local ranges written, then a sync

struct VideoCpuExec {
    ULONG* words;         // the buffer; 4 prefix words precede words[0] when `prefixed`
    ULONG count;          // words in the buffer
    bool prefixed;
    UCHAR* window;        // the register window
    ULONG window_bytes;
    ULONG options;        // kVideoExec*
    bool cmdbuf_form;     // 0xFE000000 blocks accepted as pair packets
    // The kernel's answer to the announcement of a run [start, start +
    // count): request 3, then 5 after success; 0 accepted.
    ULONG (*announce)(void* user, ULONG request, ULONG start, ULONG count);
    void (*sync)(void* user);  // engine synchronisation after engine-local pairs
    void* user;
    // Out: writes refused because their register lies beyond the window.
    ULONG refused;
};

// Executes [first, last): 0; kLayerBadRequest when a register lay beyond
// the window (the other writes are made) or the range is outside the
// buffer; kLayerFailed when a hand-off failed (nothing after it runs).
ULONG VideoExecuteCommandsByCpu(VideoCpuExec* exec, ULONG first, ULONG last);
ULONG CmdBufExecuteCommandsByCpu(VideoCpuExec* exec, ULONG first, ULONG last);

// Hands the run [start, start + count) to the kernel: the buffer's prefix
// must carry the marker; 0 or kLayerFailed.
constexpr ULONG kVideoRunMarker = 0xAAAABEEF;
ULONG VideoSubmitRegisterRun(VideoCpuExec* exec, ULONG start, ULONG count);
