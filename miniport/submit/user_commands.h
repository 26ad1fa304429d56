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
#include "platform/base/types.h"

struct AdapterContext;

// The state of the rules over one buffer: the command port the buffer
// selected and the fence address it set.
struct UserWriteRules {
    uint64_t fence_page;        // bus address of the shared fence page (0: none)
    uint32_t selected;          // the command port the buffer selected itself (0: none yet)
    uint32_t fence_address_lo;  // the buffer's fence address, low 24 bits
    bool fence_address_set;
};

UserWriteRules UserRulesFor(const AdapterContext* ctx);

// True when a user buffer may write `value` to the register at byte offset
// `reg` of the lower register window, by range and, for the command port,
// by value; `rules` follows the buffer's select and fence address.
bool UserWriteAllowed(UserWriteRules& rules, uint32_t reg, uint32_t value);
// The range and select check alone (no state): what UserWriteAllowed asks
// before it looks at command-port data words.
bool UserRegisterAllowed(uint32_t reg, uint32_t value);
// True when any value may go to `reg` (its writes carry plain data: no
// command-port word whose value the rules look at).
bool UserRegisterTakesAnyValue(uint32_t reg);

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
