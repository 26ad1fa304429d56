// Engine tests: a chip with its engines on a fresh bus, the register window
// mapped for CPU accesses, blocks of simulated RAM, and a small ring writer
// that writes and kicks the ring the way the kernel does.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "nivra/command_words.h"
#include "platform/base/log.h"
#include "platform/base/physmem.h"
#include "platform/base/platform_reset.h"
#include "platform/chip/chip_model.h"
#include "platform/chip/engines.h"
#include "platform/hal/io.h"

namespace engines_test {

using Words = std::vector<uint32_t>;

// A physically contiguous block of simulated RAM.
struct Block {
    uint8_t* host = nullptr;
    // Alloc narrows the 64-bit physical address to this, and the engines are given this value, not
    // the host pointer.
    uint32_t bus = 0;
    size_t bytes = 0;
    uint32_t* words() const { return reinterpret_cast<uint32_t*>(host); }
};

// --- command sequences, as the kernel writes them -----------------------------------

inline Words Pairs(std::initializer_list<std::pair<uint32_t, uint32_t>> pairs, uint32_t form = nivra::kCmdFormPairs) {
    // The second word counts pairs, not words. One pair gives 4 + 2 = 6 words, which the loop
    // below brings to 8 with zeros, so that the next packet starts on a 16-byte boundary.
    Words w = {form, uint32_t(pairs.size()), 0, nivra::kCmdPairsWord3};
    for (const auto& p : pairs) {
        w.push_back(p.first);
        w.push_back(p.second);
    }
    while (w.size() % 4) w.push_back(0);
    return w;
}

// `more` must not be `*to` itself: a vector cannot insert a range of its own elements.
inline void Append(Words* to, const Words& more) { to->insert(to->end(), more.begin(), more.end()); }

// Pads with filler words where Pairs pads with zeros. Five words become eight, and a multiple of
// four stays as it is.
inline void Pad16(Words* w) {
    while (w->size() % 4) w->push_back(nivra::kCmdFiller);
}

// `dwords` is the length of the called buffer in 32-bit words, not in bytes.
inline Words CallSequence(uint32_t bus, uint32_t dwords) {
    using namespace nivra;
    return {kCmdEndBlock[0], kCmdPortSelect, kCmdSelectRingControl, kCmdFiller,
            kCmdFiller, CmdCallLow(bus), CmdCallHigh(bus), CmdCallUnits(dwords),
            kCmdCallEndHeader, kCmdPortSelect, kCmdSelectIdle, kCmdFiller};
}

// The issue word is built from the op, the value and the address together, so all three must
// belong to the same fence.
inline Words FenceSequence(uint32_t address, uint32_t value, uint32_t op) {
    using namespace nivra;
    return {kCmdEndBlock[0], kCmdPortSelect, kCmdSelectFence, kCmdFiller,
            kCmdFencePad, CmdFenceAddressWord(address), CmdFenceValueWord(value),
            CmdFenceIssueWord(op, value, address)};
}

// The full four-word end block; the call and fence sequences open with its first word only.
inline Words EndBlock() {
    using namespace nivra;
    return {kCmdEndBlock[0], kCmdEndBlock[1], kCmdEndBlock[2], kCmdEndBlock[3]};
}

class EnginesTest : public ::testing::Test {
public:
    // The global platform, bus and HAL state is reset before the chip exists, so nothing from an
    // earlier test is seen. A failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override {
        plat::PlatformResetBase();
        plat::BusDetachAll();
        plat::HalReset();
        chip = plat::ChipCreate(Config());
        plat::ChipAddEngines(chip);
        eng = plat::ChipEnginesOf(chip);
        window = static_cast<uint8_t*>(plat::MmioMap(chip->BarAddress(0), chip->BarSize(0)));
        ASSERT_NE(eng, nullptr);
        ASSERT_NE(window, nullptr);
    }

    void TearDown() override {
        // The vector keeps the host pointers because tests drop their Block copies freely. The
        // window is unmapped before the chip goes, as its size is read from the chip.
        for (const Block& b : blocks_) plat::PhysFreeContiguous(b.host);
        blocks_.clear();
        if (window) plat::MmioUnmap(window, chip->BarSize(0));
        plat::ChipDestroy(chip);
        plat::BusDetachAll();
        plat::HalReset();
    }

    // Called from SetUp and not from a constructor, so an override in a derived fixture takes
    // effect.
    virtual plat::ChipConfig Config() { return plat::ChipConfig(); }

    void W(uint32_t off, uint32_t v) { plat::RegWrite32(window + off, v); }
    uint32_t R(uint32_t off) { return plat::RegRead32(window + off); }
    // Selects once, then sends the words one after another to the same data register; their order
    // is the order the engine sees.
    void Port(uint32_t select, std::initializer_list<uint32_t> words) {
        W(nivra::kCmdPortSelect, select);
        for (uint32_t w : words) W(nivra::kCmdPortData, w);
    }

    // A failed allocation is reported but does not stop the test, so callers check `host`. The
    // block lives until TearDown, even when the returned copy goes out of scope.
    Block Alloc(size_t bytes) {
        uint64_t phys = 0;
        Block b;
        b.host = static_cast<uint8_t*>(plat::PhysAllocContiguous(bytes, 0, 0xFFFFFFFFu, 0, &phys));
        EXPECT_NE(b.host, nullptr);
        b.bus = uint32_t(phys);
        b.bytes = bytes;
        if (b.host) blocks_.push_back(b);
        return b;
    }
    Block Buffer(const Words& words) {
        Block b = Alloc(words.size() * 4);
        if (b.host) std::memcpy(b.host, words.data(), words.size() * 4);
        return b;
    }

    // The graphics aperture's page table in video memory at `table_offset`
    // (register 0x8540), every entry unused; MapAperturePage fills one.
    uint32_t ApertureBase() { return chip->ConfigRead32(0x10, true) & ~0xFu; }
    // One 32-bit entry for each aperture page. The entries are filled before the register is
    // written, so the engine never translates through old memory contents.
    void EnablePageTable(uint32_t table_offset) {
        page_table_ = reinterpret_cast<uint32_t*>(chip->FrameBuffer() + table_offset);
        for (uint32_t i = 0; i < chip->Config().aperture_size / plat::kPageSize; ++i) {
            page_table_[i] = plat::kEngPageUnused;
        }
        // The CPU fills the table through FrameBuffer(), but the register takes its bus address
        // inside BAR 1.
        W(plat::kEngRegPageTable, uint32_t(chip->BarAddress(1) + table_offset) | 0x18);
    }
    // An entry is the physical address without its low 12 bits: 0x12345000 is stored as 0x12345.
    // EnablePageTable must have run first, as it sets the table pointer.
    void MapAperturePage(uint32_t index, uint64_t phys) { page_table_[index] = uint32_t(phys >> 12); }

    // Looks at everything recorded since the last ClearFaults, so clear between cases that expect
    // the same kind.
    bool HasFault(plat::EngineFaultKind kind) {
        for (const plat::EngineFault& f : eng->Faults()) {
            if (f.kind == kind) return true;
        }
        return false;
    }

    // --- the ring writer -------------------------------------------------------------
    struct Ring {
        Block mem;
        uint32_t words = 0;  // ring size
        uint32_t wp = 0;     // index of the next word
        uint32_t Bus(uint32_t index) const { return mem.bus + index * 4; }
    };

    Ring MakeRing(uint32_t bytes) {
        Ring r;
        r.mem = Alloc(bytes);
        r.words = bytes / 4;
        return r;
    }
    void StartRing(Ring& r) {
        using namespace nivra;
        // The tail names the last 16-byte group written, so an empty ring has its tail one group
        // before the start. A ring of 0x1000 bytes at 0x10000 gives s = 0x10000, e = 0x11000 and t
        // = 0xFFF0. Fetching is switched on last, once all the addresses are in place.
        const uint32_t s = r.Bus(0), e = r.Bus(r.words), t = s - 16;
        Port(kCmdSelectRingControl,
             {CmdAddressLow(kCmdTagRingStartLow, s), CmdAddressHigh(kCmdTagRingStartHigh, s),
              CmdAddressLow(kCmdTagRingEndLow, e), CmdAddressHigh(kCmdTagRingEndHigh, e),
              CmdAddressLow(kCmdTagTailLow, t), CmdAddressHigh(kCmdTagTailHigh, t),
              CmdAddressLow(kCmdTagWrapLow, kCmdNoWrap), CmdAddressHigh(kCmdTagWrapHigh, kCmdNoWrap), kCmdFetchOn});
        r.wp = 0;
    }
    // Only writes memory: the engine is told nothing until Kick moves the tail. The caller keeps
    // `wp` within the ring size.
    void Put(Ring& r, const Words& words) {
        for (uint32_t w : words) r.mem.words()[r.wp++] = w;
    }
    void Kick(Ring& r) {
        using namespace nivra;
        while (r.wp % 4) r.mem.words()[r.wp++] = kCmdFiller;
        // With wp at 5, filler brings it to 8 and the tail becomes start + 16, the second group.
        const uint32_t t = r.Bus(r.wp) - 16;
        Port(kCmdSelectRingControl, {CmdAddressLow(kCmdTagTailLow, t), CmdAddressHigh(kCmdTagTailHigh, t)});
    }
    // Ends the lap (end block, 0xCCCCCCC7 to 32 bytes) and returns to the
    // start: the wrap point first, then the new tail.
    void Wrap(Ring& r) {
        using namespace nivra;
        // At least one pad word is written even when wp is already a multiple of 8. From wp 12 the
        // end block leads to 16 and the pads to 24, so the wrap point is the group at word 20.
        Put(r, EndBlock());
        do {
            r.mem.words()[r.wp++] = kCmdWrapPad;
        } while (r.wp % 8);
        const uint32_t w = r.Bus(r.wp) - 16, t = r.Bus(0) - 16;
        Port(kCmdSelectRingControl, {CmdAddressLow(kCmdTagWrapLow, w), CmdAddressHigh(kCmdTagWrapHigh, w),
                                     CmdAddressLow(kCmdTagTailLow, t), CmdAddressHigh(kCmdTagTailHigh, t)});
        r.wp = 0;
    }

    plat::ChipModel* chip = nullptr;
    plat::ChipEngines* eng = nullptr;
    uint8_t* window = nullptr;

private:
    std::vector<Block> blocks_;
    // Points into the chip's video memory, so it is not freed; null until EnablePageTable.
    uint32_t* page_table_ = nullptr;
};

}  // namespace engines_test
