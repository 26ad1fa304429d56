// Words of the command stream: what the layer's packet writer puts into a
// command buffer, what the kernel-mode driver appends to DMA buffers and
// writes into the ring, and what the engine (and the kernel's CPU
// interpreter) reads. Words are 32-bit little-endian, in execution order;
// packets start on 16-byte boundaries, with filler words in front of them.
//
// Block header (four words):
//   word 0  0xFE000000 | form << 16 | low field (register for most forms)
//   word 1  count
//   words 2, 3  form-specific (see each form)
// Forms 0xFE00..0xFE07 are block headers; the payload follows from word 4 and
// is padded to whole 16-byte units.
//
// The command port (registers 0x41C select, 0x420 data) takes tagged words:
// tag in bits 24-31, a 24-bit value in bits 0-23. The ring-control, call and
// fence words below are streamed into it by 0xFE02 packets.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nivra {

// --- filler -------------------------------------------------------------------
// The layer pads with 0xCC000000, or cycles 0xCC, 0xCD, 0xCE, 0xCF in the top
// byte. The engine skips any word whose top byte is 0xCC..0xCF, one word at
// a time; the kernel's own fillers (0xCC123456, 0xCC0000CC, ...) use 0xCC.
constexpr uint32_t kCmdFiller = 0xCC000000u;
inline constexpr uint32_t kCmdFillerCycle[4] = {0xCC000000u, 0xCD000000u, 0xCE000000u, 0xCF000000u};
constexpr uint32_t CmdCycleFiller(uint32_t i) { return kCmdFillerCycle[i & 3]; }
constexpr bool CmdIsFiller(uint32_t w) { return (w >> 24) >= 0xCC && (w >> 24) <= 0xCF; }
// The words the kernel's CPU interpreter skips: high half 0xCC00, 0xCD00 or
// 0xCE00, whatever the low half.
constexpr bool CmdIsCpuFiller(uint32_t w) {
    return (w >> 16) == 0xCC00 || (w >> 16) == 0xCD00 || (w >> 16) == 0xCE00;
}

// Filler words of the kernel-mode driver (DMA-buffer tail, ring padding).
constexpr uint32_t kCmdTailMark = 0xCC123456u;      // between the two end blocks of a DMA tail
constexpr uint32_t kCmdTailPad = 0xCC0000CCu;       // pairs up to a 32-byte boundary
constexpr uint32_t kCmdRingBlockMark = 0xCC0CCCCCu; // after each trailing end block
constexpr uint32_t kCmdWrapPad = 0xCCCCCCC7u;       // end of a lap before the wrap point
constexpr uint32_t kCmdDrainPad0 = 0xCCCCCCC0u;     // drain padding pair
constexpr uint32_t kCmdDrainPad1 = 0xDDD00000u;
constexpr uint32_t kCmdCommitPad = 0xDDDDDD00u;     // ring commit padding
constexpr uint32_t kCmdFencePad = 0xCC00000Fu;      // first word of a fence sequence's data

// --- block headers ------------------------------------------------------------
constexpr uint32_t kCmdHeaderWords = 4;
constexpr uint32_t kCmdFormMask = 0xFFFF0000u;
constexpr uint32_t kCmdLowMask = 0x0000FFFFu;

constexpr uint32_t kCmdFormPairs = 0xFE000000u;         // N (register, value) pairs
constexpr uint32_t kCmdFormUpperStream = 0xFE010000u;   // N values, one register of the upper window
constexpr uint32_t kCmdFormStreamTail = 0xFE020000u;    // one write, then an open-ended stream
constexpr uint32_t kCmdFormIndexedStream = 0xFE030000u; // word 2 to R, N values to R + 4
constexpr uint32_t kCmdFormStream = 0xFE040000u;        // N values to one register
constexpr uint32_t kCmdFormVideoPairs = 0xFE050000u;    // N pairs for the video engine
constexpr uint32_t kCmdForm06 = 0xFE060000u;            // a header that nothing executes
constexpr uint32_t kCmdFormWaitPairs = 0xFE070000u;     // N pairs with DMA completion waits

// Words 2 and 3 as the layer's writer fills them.
constexpr uint32_t kCmdPairsWord3 = 0x00F00000u;      // 0xFE00: 0, 0x00F00000
constexpr uint32_t kCmdStreamWord2 = 0x00F50000u;     // 0xFE04: 0x00F50000, 0
constexpr uint32_t kCmdVideoPairsWord2 = 0x00F60000u; // 0xFE05: 0x00F60000, 0
constexpr uint32_t kCmdVideoPadRegister = 0x00000CA4u; // pad pair of an odd 0xFE05 packet

// Register window offset of the upper window (0xFE01 packets).
constexpr uint32_t kCmdUpperWindow = 0x200000u;

constexpr uint32_t CmdHeader(uint32_t form, uint32_t low) { return (form & kCmdFormMask) | (low & kCmdLowMask); }
constexpr uint32_t CmdForm(uint32_t w) { return w & kCmdFormMask; }
constexpr uint32_t CmdLow(uint32_t w) { return w & kCmdLowMask; }
// True exactly for words whose high half is 0xFE00..0xFE07.
constexpr bool CmdIsBlockHeader(uint32_t w) { return (w >> 16) >= 0xFE00 && (w >> 16) <= 0xFE07; }

// Payload words (after the header) of the counted forms.
constexpr uint64_t CmdPairsPayloadWords(uint32_t pairs) { return 4ull * ((uint64_t{pairs} + 1) / 2); }
constexpr uint64_t CmdValuesPayloadWords(uint32_t values) { return 4ull * ((uint64_t{values} + 3) / 4); }

struct CmdBlockHeader {
    uint32_t header;  // 0xFE000000 | form << 16 | low field
    uint32_t count;
    uint32_t word2;
    uint32_t word3;
};
static_assert(sizeof(CmdBlockHeader) == 16);
static_assert(offsetof(CmdBlockHeader, header) == 0);
static_assert(offsetof(CmdBlockHeader, count) == 4);
static_assert(offsetof(CmdBlockHeader, word2) == 8);
static_assert(offsetof(CmdBlockHeader, word3) == 12);

// --- short register pairs -------------------------------------------------------
// (0xF0000000 | register byte offset / 4, value), no header.
constexpr uint32_t kCmdShortPair = 0xF0000000u;
constexpr uint32_t CmdShortPairWord(uint32_t reg) { return kCmdShortPair | ((reg >> 2) & 0x00FFFFFFu); }
constexpr bool CmdIsShortPair(uint32_t w) { return (w >> 24) == 0xF0; }
constexpr uint32_t CmdShortPairRegister(uint32_t w) { return (w & 0x00FFFFFFu) << 2; }

// --- the CPU-buffer marker --------------------------------------------------------
// A command buffer that begins with this word is executed by the kernel's
// CPU interpreter; the engine and the interpreter skip the word.
constexpr uint32_t kCmdCpuMarker = 0xFEF65A51u;
constexpr uint32_t kCmdMarkerForm = 0xFEF60000u;

// --- the legacy fence packet ------------------------------------------------------
// 0x70000000, first fence address word | 1, second fence address word | 1, 0.
constexpr uint32_t kCmdLegacyFence = 0x70000000u;
constexpr uint32_t kCmdLegacyFenceWords = 4;
struct CmdLegacyFencePacket {
    uint32_t opcode;  // kCmdLegacyFence
    uint32_t address0;
    uint32_t address1;
    uint32_t zero;
};
static_assert(sizeof(CmdLegacyFencePacket) == 16);
static_assert(offsetof(CmdLegacyFencePacket, address0) == 4);
static_assert(offsetof(CmdLegacyFencePacket, address1) == 8);
static_assert(offsetof(CmdLegacyFencePacket, zero) == 12);

// --- the commit tail of the layer's WDDM commits --------------------------------------
// filler to 16 bytes; 0xFE04326C, 1, 0, 0, 0xC2C00000; filler to 16 bytes;
// 0xFE000000, 1, 0, 0xCC000000, 0x6C, 0x00200000; cycling filler to 16 bytes.
constexpr uint32_t kCmdTailStreamRegister = 0x326Cu;
constexpr uint32_t kCmdTailStreamHeader = CmdHeader(kCmdFormStream, kCmdTailStreamRegister);
constexpr uint32_t kCmdTailStreamValue = 0xC2C00000u;
constexpr uint32_t kCmdTailPairRegister = 0x6Cu;
constexpr uint32_t kCmdTailPairValue = 0x00200000u;
static_assert(kCmdTailStreamHeader == 0xFE04326Cu);

// --- the command port ------------------------------------------------------------------
constexpr uint32_t kCmdPortSelect = 0x41Cu;  // register: selects what 0x420 feeds
constexpr uint32_t kCmdPortData = 0x420u;    // register: tagged words

constexpr uint32_t kCmdSelectRingControl = 0x100000u;  // ring control and indirect calls
constexpr uint32_t kCmdSelectFence = 0x110000u;        // fence writes
constexpr uint32_t kCmdSelectIdle = 0x300000u;         // the end block: data words are dropped

constexpr uint32_t CmdPortWord(uint32_t tag, uint32_t value) { return (tag << 24) | (value & 0x00FFFFFFu); }
constexpr uint32_t CmdPortTag(uint32_t w) { return w >> 24; }
constexpr uint32_t CmdPortValue(uint32_t w) { return w & 0x00FFFFFFu; }

// Ring-control tags (selector 0x100000). Addresses are 32-bit bus addresses
// split into the low 24 bits and the high 8 bits.
constexpr uint32_t kCmdTagRingStartLow = 0x60;
constexpr uint32_t kCmdTagRingStartHigh = 0x61;
constexpr uint32_t kCmdTagRingEndLow = 0x62;
constexpr uint32_t kCmdTagRingEndHigh = 0x63;
constexpr uint32_t kCmdTagTailLow = 0x64;   // address of the last 16-byte unit written
constexpr uint32_t kCmdTagTailHigh = 0x65;  // high 8 bits; | kCmdTailDrain during a drain
constexpr uint32_t kCmdTagWrapLow = 0x66;   // address (minus 16) where the engine returns to the start
constexpr uint32_t kCmdTagWrapHigh = 0x67;
constexpr uint32_t kCmdTagFetch = 0x68;     // value bit 0: fetch on
constexpr uint32_t kCmdTagCallLow = 0x69;   // indirect call: (B & 0xFFFFF0) | 1
constexpr uint32_t kCmdTagCallHigh = 0x6A;  // B >> 24
constexpr uint32_t kCmdTagCallUnits = 0x6B; // length in 16-byte units; starts the call

constexpr uint32_t kCmdTailDrain = 0x200u;
constexpr uint32_t kCmdNoWrap = 0xFFFFFFF0u;
constexpr uint32_t kCmdFetchOn = 0x680A0001u;
constexpr uint32_t kCmdFetchOff = 0x680A0000u;
constexpr uint32_t kCmdCallValid = 0x1u;

constexpr uint32_t CmdAddressLow(uint32_t tag, uint32_t a) { return CmdPortWord(tag, a & 0x00FFFFFFu); }
constexpr uint32_t CmdAddressHigh(uint32_t tag, uint32_t a) { return CmdPortWord(tag, a >> 24); }
constexpr uint32_t CmdCallLow(uint32_t bus) { return CmdPortWord(kCmdTagCallLow, (bus & 0x00FFFFF0u) | kCmdCallValid); }
constexpr uint32_t CmdCallHigh(uint32_t bus) { return CmdPortWord(kCmdTagCallHigh, bus >> 24); }
constexpr uint32_t CmdCallUnits(uint32_t dwords) { return CmdPortWord(kCmdTagCallUnits, dwords >> 2); }
static_assert(CmdAddressLow(kCmdTagWrapLow, kCmdNoWrap) == 0x66FFFFF0u);
static_assert(CmdAddressHigh(kCmdTagWrapHigh, kCmdNoWrap) == 0x670000FFu);

// Fence tags (selector 0x110000): P is the fence's bus address (memory) and
// F its value. Op bits: 0x10 a fence, 0x01 after the work before it, 0x02
// raise the fence interrupt (register 0x204 bit 0x20), 0x04 write F to
// memory at P (else to register 0x474).
constexpr uint32_t kCmdTagFenceAddress = 0x01;  // P & 0xFFFFFF
constexpr uint32_t kCmdTagFenceValue = 0x02;    // F & 0xFFFFFF
constexpr uint32_t kCmdTagFenceIssue = 0x03;    // op << 16 | (F >> 24) << 8 | P >> 24
constexpr uint32_t kCmdFenceOp = 0x13;          // fence with interrupt, into register 0x474
constexpr uint32_t kCmdFenceOpPolled = 0x11;    // fence without interrupt (chip kind 5)
constexpr uint32_t kCmdFenceOpMemory = 0x04;    // added when fences are written to memory
constexpr uint32_t kCmdFenceOpGroup = 0x10;
constexpr uint32_t kCmdFenceOpAfterWork = 0x01;
constexpr uint32_t kCmdFenceOpInterrupt = 0x02;

constexpr uint32_t CmdFenceAddressWord(uint32_t p) { return CmdPortWord(kCmdTagFenceAddress, p); }
constexpr uint32_t CmdFenceValueWord(uint32_t f) { return CmdPortWord(kCmdTagFenceValue, f); }
constexpr uint32_t CmdFenceIssueWord(uint32_t op, uint32_t f, uint32_t p) {
    return CmdPortWord(kCmdTagFenceIssue, ((op & 0xFF) << 16) | ((f >> 24) << 8) | (p >> 24));
}
static_assert(CmdFenceIssueWord(kCmdFenceOp | kCmdFenceOpMemory, 0x12345678u, 0x9ABCDEF0u) == 0x0317129Au);

// --- kernel blocks -----------------------------------------------------------------------
// End block: 0x300000 to the select register, then the words up to the next
// header go to the command port and are dropped.
inline constexpr uint32_t kCmdEndBlock[4] = {CmdHeader(kCmdFormStreamTail, kCmdPortData), kCmdPortSelect,
                                      kCmdSelectIdle, kCmdFiller};
static_assert(kCmdEndBlock[0] == 0xFE020420u);
// The end block after an indirect call: the 0xFE02 form with bit 0x80 of
// the form byte, which makes the engine finish the call before it goes on.
constexpr uint32_t kCmdFormAfterCallFlag = 0x00800000u;
constexpr uint32_t kCmdCallEndHeader = kCmdEndBlock[0] | kCmdFormAfterCallFlag;
static_assert(kCmdCallEndHeader == 0xFE820420u);
static_assert(!CmdIsBlockHeader(kCmdCallEndHeader));

// Edge cases of the header test.
static_assert(CmdIsBlockHeader(0xFE060000u) && CmdIsBlockHeader(0xFE07FFFFu));
static_assert(!CmdIsBlockHeader(kCmdCpuMarker) && !CmdIsBlockHeader(0xFE080000u) &&
              !CmdIsBlockHeader(0xFD000000u));
static_assert(CmdShortPairWord(0x104) == 0xF0000041u && CmdShortPairRegister(0xF0000041u) == 0x104);
static_assert(CmdPairsPayloadWords(3) == 8 && CmdValuesPayloadWords(5) == 8);

}  // namespace nivra
