// The decoded form of one hardware instruction, pixel or vertex, as the
// dependency graph stores it: the registers it reads (with component
// selects), the registers it writes (with write masks), the output writes,
// and a flag word whose meaning depends on the side that decoded it. The
// record is 216 bytes in both trees.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t kScDescSources = 3;
constexpr uint32_t kScDescRegDests = 2;
constexpr uint32_t kScDescOutputs = 19;
constexpr uint32_t kScDescBytes = 216;
// A component select above 3 reads no component (ONE, ZERO, none).
constexpr uint8_t kScSelectNone = 7;

struct ScHwInstSource {
    uint16_t reg;          // register code
    uint16_t notWritten;   // vertex side: the register was not written before
    uint8_t select[4];     // x, y, z, w: component 0-3, above 3 none
};
static_assert(sizeof(ScHwInstSource) == 8);

struct ScHwInstDest {
    uint16_t reg;          // register code (register destinations) or output slot
    uint16_t reserved;
    uint32_t mask;         // write mask, bit 0 = x
};
static_assert(sizeof(ScHwInstDest) == 8);

struct ScHwInstDesc {
    uint16_t index;                         // instruction index (the node number)
    uint16_t reserved2;
    ScHwInstSource src[kScDescSources];     // recorded reads, in source order
    ScHwInstDest dst[kScDescRegDests];      // register destinations (pixel: main, second; vertex: primary)
    uint16_t srcCount;
    uint16_t dstCount;
    uint16_t outCount;
    uint16_t reserved50;
    uint32_t flags;                         // kScDescPs* or kScDescVs* bits
    union {
        const uint32_t* inst;               // the decoded instruction words
        uint64_t instBits;
    };
    ScHwInstDest out[kScDescOutputs];       // output writes (pixel: one; vertex: the secondary list)
};
static_assert(sizeof(ScHwInstDesc) == kScDescBytes);
static_assert(offsetof(ScHwInstDesc, src) == 4);
static_assert(offsetof(ScHwInstDesc, dst) == 28);
static_assert(offsetof(ScHwInstDesc, srcCount) == 44);
static_assert(offsetof(ScHwInstDesc, flags) == 52);
static_assert(offsetof(ScHwInstDesc, instBits) == 56);
static_assert(offsetof(ScHwInstDesc, out) == 64);

// Flag bits of the pixel side.
constexpr uint32_t kScDescPsAlu = 0x1;
constexpr uint32_t kScDescPsTex = 0x2;
constexpr uint32_t kScDescPsWritesOutput = 0x4;
constexpr uint32_t kScDescPsNoSource = 0x8;
constexpr uint32_t kScDescPsKill = 0x10;
constexpr uint32_t kScDescPsMove = 0x20;
constexpr uint32_t kScDescPsNextCoissued = 0x40;
constexpr uint32_t kScDescPsCoissued = 0x80;     // issues with the instruction before it
constexpr uint32_t kScDescPsAluThenTex = 0x100;
constexpr uint32_t kScDescPsTexThenAlu = 0x200;
constexpr uint32_t kScDescPsUpperTemp = 0x800;

// Flag bits of the vertex side.
constexpr uint32_t kScDescVsWritesOutput = 0x1;
constexpr uint32_t kScDescVsNoRead = 0x2;
constexpr uint32_t kScDescVsMove = 0x4;
constexpr uint32_t kScDescVsReadsA0 = 0x10;
