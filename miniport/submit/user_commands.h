// What a user command buffer may make the chip do, on either road it takes:
// the CPU interpreter performs its writes itself, the engine fetches the
// DMA buffer Render built from it. One table of allowed writes serves both:
// the 2D, 3D and video engine ranges, the table port, and the command port
// with the idle, fence and stamp selects; command-port data words only
// after the buffer selected one of these itself (a called buffer starts on
// the ring-control port the call left selected), and on the fence port
// only fences written to memory into the user slots of the shared fence
// page. DMA channels, interrupt and ring registers, the display and VGA
// registers, the upper window and indirect calls are for buffers the
// driver builds (paging, present, the ring's own words).
//
// Render scans its copy of every user command with the engine's reading of
// the words (UserCommandScan) before the buffer can be submitted; the CPU
// interpreter applies the same rules to each write it performs.
#pragma once
#include <cstdint>
#include "nivra/command_words.h"
#include "platform/base/types.h"

struct AdapterContext;

// Register ranges of the lower window a user buffer may write: the ones the
// layer's own packets program.
struct UserRegisterRange {
    uint32_t first, last;
};
inline constexpr UserRegisterRange kUserRegisterRanges[] = {
    {0x0000, 0x00FF},  // 2D engine (and the commit tail's register 0x6C)
    {0x043C, 0x0443},  // table port: select and data (3D program and constant memory)
    {0x0C00, 0x0DFF},  // 3D engine
    {0x2000, 0x3FFF},  // video engine window and the engine-local registers (0x326C, ...)
};
// Command-port selects a user buffer may make: the idle port of the end
// blocks, the fence port of its sync objects and the stamp port.
inline constexpr uint32_t kUserSelects[] = {nivra::kCmdSelectIdle, nivra::kCmdSelectFence, 0x00FE0000u};

// The state of the rules over one buffer: the command port the buffer
// selected and the fence address it set.
struct UserWriteRules {
    uint64_t fence_page;        // bus address of the shared fence page (0: none)
    uint32_t selected;          // the command port the buffer selected itself (0: none yet)
    uint32_t fence_address_lo;  // the buffer's fence address, low 24 bits
    bool fence_address_set;
};

UserWriteRules UserRulesFor(const AdapterContext* ctx);

// The rules as written, one range and select at a time.
// True when a user buffer may write `value` to the register at byte offset
// `reg` of the lower register window, by range and, for the command port,
// by select value (no state: command-port data words pass here).
bool UserRegisterAllowed(uint32_t reg, uint32_t value);
// True when any value may go to `reg` (its writes carry plain data: no
// command-port word whose value the rules look at).
bool UserRegisterTakesAnyValue(uint32_t reg);

// --- the same rules for the hot paths: looked up inline ----------------------------------

// Every register a user buffer may write lies below this offset.
inline constexpr uint32_t kUserRegisterLimit = 0x4000;
// One byte per dword register below the limit (a byte, not a bit: the
// hot loops then need no variable shift): 1 where any value may go.
struct UserAnyValueTable {
    uint8_t any[kUserRegisterLimit / 4];
};
constexpr UserAnyValueTable MakeUserAnyValueTable() {
    UserAnyValueTable t{};
    for (const UserRegisterRange& r : kUserRegisterRanges) {
        for (uint32_t reg = (r.first + 3) & ~3u; reg <= r.last; reg += 4) {
            if (reg == nivra::kCmdPortSelect || reg == nivra::kCmdPortData) continue;
            t.any[reg >> 2] = 1;
        }
    }
    return t;
}
inline constexpr UserAnyValueTable kUserAnyValueTable = MakeUserAnyValueTable();
constexpr bool UserRangesBelowLimit() {
    for (const UserRegisterRange& r : kUserRegisterRanges) {
        if (r.first > r.last || r.last >= kUserRegisterLimit) return false;
    }
    return nivra::kCmdPortSelect < kUserRegisterLimit && nivra::kCmdPortData < kUserRegisterLimit;
}
static_assert(UserRangesBelowLimit(), "the table covers every register a user buffer may write");

// UserRegisterTakesAnyValue by the table: one test of the offset's bits
// (a dword register below the limit) and one byte.
constexpr bool UserRegisterTakesAnyValueFast(uint32_t reg) {
    return (reg & ~(kUserRegisterLimit - 4)) == 0 && kUserAnyValueTable.any[reg >> 2] != 0;
}
constexpr bool UserSelectAllowed(uint32_t value) {
    for (uint32_t s : kUserSelects) {
        if (value == s) return true;
    }
    return false;
}
// UserRegisterAllowed by the table.
constexpr bool UserRegisterAllowedFast(uint32_t reg, uint32_t value) {
    return UserRegisterTakesAnyValueFast(reg) || reg == nivra::kCmdPortData ||
           (reg == nivra::kCmdPortSelect && UserSelectAllowed(value));
}

// A command-port data word: whether the port the buffer selected takes it
// (on the fence port, only fences into the user slots of the fence page).
bool UserPortWordAllowed(UserWriteRules& rules, uint32_t value);

// True when a user buffer may write `value` to `reg` of the lower window:
// UserRegisterAllowed, and for the command port what the buffer selected;
// `rules` follows the buffer's select and fence address.
inline bool UserWriteAllowed(UserWriteRules& rules, uint32_t reg, uint32_t value) {
    if (UserRegisterTakesAnyValueFast(reg)) return true;
    if (reg == nivra::kCmdPortSelect) {
        if (!UserSelectAllowed(value)) return false;
        rules.selected = value;
        return true;
    }
    return reg == nivra::kCmdPortData && UserPortWordAllowed(rules, value);
}

// Why a scan refused the command.
enum UserScanStop : uint32_t {
    kUserScanOk = 0,
    kUserScanUnknown = 1,    // a word the engine does not know, or a header form user buffers do not use
    kUserScanTruncated = 2,  // a packet that runs past the end of the command
    kUserScanRefused = 3,    // a write the rules refuse (the upper window included)
};

struct UserScanResult {
    UserScanStop stop;
    uint32_t word;  // index of the packet that stopped the scan (n when none did)
};

// Walks the n command words packet by packet as the engine reads them
// (filler top bytes 0xCC-0xCF, the marker, block headers 0xFE00-0xFE05 and
// 0xFE07, short pairs, the legacy fence packet) and checks every write the
// engine would make. Before the first block header only filler and the
// marker may stand (a command that follows another one's tail in a DMA
// buffer is read from inside that tail's open stream); counted packets must
// end inside the command. With `data_words` (n bits, zeroed by the caller) each
// word that is the value of a counted write to a register taking any value
// gets its bit set: the only words a patch may overwrite without changing
// what the engine reads.
UserScanResult UserCommandScan(const AdapterContext* ctx, const uint32_t* words, uint32_t n,
                               uint8_t* data_words);

inline bool UserDataWord(const uint8_t* data_words, uint32_t index) {
    return (data_words[index / 8] >> (index % 8)) & 1;
}
