// Fixtures of the submission tests: a Molvar-family AGP adapter (the parts
// with the command ring) started on a chip with engines, the graphics
// kernel's scheduler attached, and user-mode command buffers the driver may
// read through the user guard.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "miniport/adapter/adapter_info.h"
#include "miniport/core/hw_state.h"
#include "miniport/submit/submit.h"
#include "nivra/chip_ids.h"
#include "nivra/command_words.h"
#include "platform/base/userguard.h"
#include "platform/chip/engines.h"
#include "platform/dxgkrnl/scheduler.h"
#include "tests/support/started_adapter.h"

namespace ring_test {

using Words = std::vector<uint32_t>;

inline plat::ChipConfig MolvarChip(uint16_t device_id = nivra::kDevMolvarM400) {
    plat::ChipConfig c;
    c.device_id = device_id;
    // The Molvar family puts the frame buffer first.
    c.bars[0] = {plat::ChipBarKind::FrameBuffer, 0xC0000000, 0x08000000};
    c.bars[1] = {plat::ChipBarKind::Registers, 0xFE800000, 0x80000};
    return c;
}

// A command buffer in user memory.
class UserBuffer {
public:
    explicit UserBuffer(Words words) : words_(std::move(words)) {
        if (!words_.empty()) plat::UserRangeAdd(words_.data(), words_.size() * 4, plat::USER_READ);
    }
    ~UserBuffer() {
        if (!words_.empty()) plat::UserRangeRemove(words_.data());
    }
    UserBuffer(const UserBuffer&) = delete;
    UserBuffer& operator=(const UserBuffer&) = delete;
    const uint32_t* data() const { return words_.data(); }
    uint32_t* data() { return words_.data(); }
    ULONG bytes() const { return static_cast<ULONG>(words_.size() * 4); }
    const Words& words() const { return words_; }

private:
    Words words_;
};

// A register-pair packet (0xFE00) writing the pairs, padded as the layer pads.
inline Words PairsPacket(const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    Words w = {nivra::kCmdFormPairs, static_cast<uint32_t>(pairs.size()), 0, nivra::kCmdPairsWord3};
    for (const auto& p : pairs) {
        w.push_back(p.first);
        w.push_back(p.second);
    }
    if (pairs.size() % 2) {
        w.push_back(0);
        w.push_back(0);
    }
    return w;
}

// DMA buffers in the aperture segment: called by the engine.
inline dxgk::SchedulerConfig ApertureConfig() {
    dxgk::SchedulerConfig c;
    c.dma_segment_id = kSegmentAperture;
    return c;
}

class RingAdapterTest : public nivra_test::StartedAdapterTest {
protected:
    // Starts the adapter, attaches the scheduler and starts the ring.
    void BootRing(uint16_t device_id = nivra::kDevMolvarM400, dxgk::SchedulerConfig config = ApertureConfig()) {
        Add(MolvarChip(device_id));
        plat::ChipAddEngines(chip);
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        ASSERT_NE(Hw()->ring_virtual, nullptr);
        config.chip = chip;
        ASSERT_EQ(dxgk::SchedulerAttach(device, config), STATUS_SUCCESS);
        eng = plat::ChipEnginesOf(chip);
        ASSERT_NE(eng, nullptr);
        ASSERT_EQ(EnsureRingStarted(Ctx()), STATUS_SUCCESS);
    }
    void TearDown() override {
        if (device) dxgk::SchedulerDetach(device);
        nivra_test::StartedAdapterTest::TearDown();
        device = nullptr;
        driver = nullptr;
        eng = nullptr;
    }

    // Render, Patch and SubmitCommand of a command in user memory.
    dxgk::Submission Submit(const Words& command, ULONG flags = 0,
                            std::vector<D3DDDI_PATCHLOCATIONLIST> patches = {},
                            std::vector<DXGK_ALLOCATIONLIST> allocations = {}) {
        UserBuffer buffer(command);
        dxgk::RenderRequest r;
        r.command = buffer.data();
        r.length = buffer.bytes();
        r.flags = flags;
        r.patches = std::move(patches);
        r.allocations = std::move(allocations);
        return dxgk::Render(device, r);
    }

    // A DMA buffer holding `words` submitted as a user buffer would be,
    // without Render: what the kernel's own checks at submission see.
    dxgk::Submission SubmitUserDmaBuffer(const Words& words) {
        dxgk::DmaBufferView view;
        const NTSTATUS s = dxgk::AcquireDmaBuffer(device, &view);
        if (!NT_SUCCESS(s) || view.size < words.size() * 4 + 16) {
            dxgk::Submission failed;
            failed.status = NT_SUCCESS(s) ? STATUS_BUFFER_TOO_SMALL : s;
            return failed;
        }
        Words padded = words;
        while (padded.size() % 4) padded.push_back(nivra::kCmdFiller);
        std::memcpy(view.cpu, padded.data(), padded.size() * 4);
        // The private record of a buffer outside system memory: where it starts.
        const uint64_t start = reinterpret_cast<uintptr_t>(view.cpu);
        if (view.private_data && view.private_size >= 16) std::memcpy(view.private_data, &start, sizeof(start));
        return dxgk::SubmitDmaBuffer(device, view, static_cast<ULONG>(padded.size() * 4),
                                     view.private_data ? 16 : 0, 0);
    }

    // The ring's words from its first word up to the write position.
    Words RingWords() const {
        const HwState* hw = const_cast<RingAdapterTest*>(this)->Hw();
        return Words(hw->ring.start, hw->ring.wp);
    }

    plat::ChipEngines* eng = nullptr;
};

}  // namespace ring_test
