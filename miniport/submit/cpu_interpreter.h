// CPU command interpreter: runs the register-write packets of a DMA buffer
// on the register window itself, for buffers the engine does not fetch
// (paging buffers, buffers in system memory, buffers that open with the
// marker word, on chips whose engine cannot fetch system memory).
//
// Packets (nivra/command_words.h): filler words and the marker are skipped
// one word at a time; 0xFE00/0xFE07 register pairs with DMA completion waits,
// 0xFE05 pairs without waits, 0xFE01 a stream into one register of the upper
// window (register window + 0x200000), 0xFE02 one write then a stream up to
// the next block header or the end of the buffer, 0xFE03 an indexed stream,
// 0xFE04 a stream into one register. Anything else stops the walk.
//
// Buffers built from user command buffers are untrusted: every write of
// theirs goes by the rules for user buffers (miniport/submit/user_commands.h),
// the same ones Render checks for the engine road. Buffers the driver built
// (paging) are unrestricted. Every write must also lie inside the mapped
// window.
#pragma once
#include <cstdint>
#include "platform/base/types.h"

struct AdapterContext;

// Who built the buffer.
enum CpuBufferOrigin : uint32_t {
    kCpuBufferUser = 0,    // from a user command buffer (Render): restricted
    kCpuBufferKernel = 1,  // built by the driver (paging buffers): unrestricted
};

// Why the walk ended.
enum CpuExecStop : uint32_t {
    kCpuStopEnd = 0,        // every word ran
    kCpuStopUnknown = 1,    // a word that is neither filler, marker nor a known header
    kCpuStopTruncated = 2,  // a packet whose count runs past the words that remain
    kCpuStopRefused = 3,    // a write outside the window, or one a user buffer may not make
    kCpuStopTimeout = 4,    // the engine or a DMA channel stayed busy past its limit
    kCpuStopFault = 5,      // the buffer could not be read
};

struct CpuExecResult {
    CpuExecStop stop;
    uint32_t consumed;     // words of the packets that ran in full
    uint32_t stop_word;    // index of the word where the walk stopped (n when it ran to the end)
    uint32_t writes;       // register writes performed
};

// Polls of register 0x200 for a DMA channel's completion bit before the
// wait gives up.
constexpr uint32_t kCpuDmaWaitPolls = 20000;
// Register window offset of the upper window (0xFE01 packets).
constexpr uint32_t kCpuUpperWindow = 0x200000;

// Runs the n-dword buffer at `words`: waits for the engine to be idle, then
// executes packet after packet, waiting for idle after each. With
// `engine_reading` (an adapter without a ring, where the CPU reads every
// buffer in the engine's stead) it also runs the short register pairs and
// skips the legacy fence packets, as the engine does. Returns
//   STATUS_SUCCESS              every word ran;
//   STATUS_ILLEGAL_INSTRUCTION  stopped at an unknown header, a truncated
//                               packet or a refused write (the submission's
//                               fence is still written);
//   STATUS_IO_TIMEOUT           an engine or DMA-channel wait passed its
//                               limit; the rest was not executed;
//   STATUS_ACCESS_VIOLATION     the buffer is missing (null with n > 0); the
//                               submission is abandoned without a fence.
// `result` (optional) tells where and why the walk ended.
NTSTATUS CpuExecuteBuffer(AdapterContext* ctx, const uint32_t* words, uint32_t n, CpuBufferOrigin origin,
                          CpuExecResult* result, bool engine_reading = false);

// True when a buffer of `origin` may write `value` to the register at byte
// offset `reg` of the (lower) register window, by range and, for the
// command-port select, by value. A user buffer's command-port data words
// also need a select made earlier in the same buffer (checked by the walk).
bool CpuWriteAllowed(CpuBufferOrigin origin, uint32_t reg, uint32_t value);
