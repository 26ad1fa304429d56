// A started adapter for the DDI tests, with the driver's table and the
// chip's register writes as text.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/started_adapter.h"

namespace ddi_test {

class DdiTest : public nivra_test::StartedAdapterTest {
protected:
    void SetUp() override {
        StartedAdapterTest::SetUp();
        Boot();
        table = dxgk::DriverTable(driver);
        chip->TraceClear();
    }
    // The writes that reached the chip since the last TraceClear ("W8 0x83C8, 0x10").
    std::vector<std::string> Writes() const {
        std::vector<std::string> out;
        for (const plat::TraceEntry& e : chip->Trace()) {
            if (e.kind == plat::TraceEntry::RegWrite || e.kind == plat::TraceEntry::PortOut) out.push_back(e.ToString());
        }
        return out;
    }
    uint8_t Seq(uint8_t index) const { return chip->Vga(plat::VgaFile::Sequencer, index); }
    uint8_t Crtc(uint8_t index) const { return chip->Vga(plat::VgaFile::Crtc, index); }

    const DRIVER_INITIALIZATION_DATA* table = nullptr;
};

}  // namespace ddi_test
