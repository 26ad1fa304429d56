// A started adapter of a chip with its engines, whose command buffers the
// graphics kernel stand-in's scheduler runs (DMA buffers in the aperture,
// where the engine fetches them itself): the machine the end-to-end tests
// of the user-mode drivers run on.
#pragma once
#include "miniport/adapter/adapter_info.h"
#include "platform/chip/engines.h"
#include "platform/dxgkrnl/allocations.h"
#include "platform/dxgkrnl/scheduler.h"
#include "tests/support/started_adapter.h"

namespace nivra_test {

class ScheduledAdapterTest : public StartedAdapterTest {
protected:
    void BootScheduled(uint16_t device_id) {
        Add(ChipWithBars(device_id));
        plat::ChipAddEngines(chip);
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        ASSERT_EQ(dxgk::QuerySegments(device), STATUS_SUCCESS);
        dxgk::SchedulerConfig config;
        config.chip = chip;
        config.dma_segment_id = kSegmentAperture;
        ASSERT_EQ(dxgk::SchedulerAttach(device, config), STATUS_SUCCESS);
    }
    void TearDown() override {
        if (device) dxgk::SchedulerDetach(device);
        StartedAdapterTest::TearDown();
    }
    // The bus address of the chip's frame buffer.
    uint64_t FrameBufferBus() const {
        for (const plat::ChipBarConfig& bar : chip->Config().bars) {
            if (bar.kind == plat::ChipBarKind::FrameBuffer) return bar.base;
        }
        return 0;
    }
};

}  // namespace nivra_test
