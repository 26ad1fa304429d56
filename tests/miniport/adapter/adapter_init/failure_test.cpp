// Every allocation and every graphics-kernel callback of the start failed in
// turn: a failed initialisation leaves nothing allocated or mapped and the
// CRTC lock registers as they were; a tolerated failure still starts and
// stops cleanly.
#include "tests/miniport/adapter/adapter_init/init_fixture.h"

#include "miniport/bios/hw_unlock.h"

namespace {

const char* const kPoints[] = {
    "alloc",
    "ntos.MmAllocateContiguousMemorySpecifyCache",
    "ntos.ExAllocatePoolWithTag",
    "ntos.MmMapIoSpace",
    "ntos.ExCreateCallback",
    "ntos.ExRegisterCallback",
    "dxgk.DxgkCbGetDeviceInformation",
    "dxgk.DxgkCbReadDeviceSpace",
    "dxgk.DxgkCbWriteDeviceSpace",
    "dxgk.DxgkCbMapMemory",
    "dxgk.DxgkCbQueryServices",
    "dxgk.AgpAllocatePool",
    "dxgk.GetRegistryParameters",
    "dxgk.SetRegistryParameters",
    "hal.PciConfigRead",
};

struct Board {
    const char* name;
    plat::ChipConfig chip;
};

std::vector<Board> Boards() {
    std::vector<Board> b;
    b.push_back({"KetrinEnabledAtBoot", ChipFor(nivra::kDevKetrinK100)});
    plat::ChipConfig parvex = ChipFor(nivra::kDevParvexP200);
    parvex.enabled_at_boot = false;
    b.push_back({"ParvexNotEnabledAtBoot", parvex});
    b.push_back({"CModel", ChipFor(nivra::kDevCModel)});
    return b;
}

class StartFailureTest : public AdapterInitTest, public ::testing::WithParamInterface<Board> {
protected:
    // Boots the board (the Parvex unlock needs misc bit 0 clear) and returns
    // the CRTC lock registers before the start.
    std::pair<uint8_t, uint8_t> BootBoard() {
        Boot(GetParam().chip);
        chip->SetVga(plat::VgaFile::Misc, 0, chip->Vga(plat::VgaFile::Misc, 0) & ~1u);
        chip->SetVga(plat::VgaFile::Crtc, kCrtcLock1, 0x5C);
        chip->SetVga(plat::VgaFile::Crtc, kCrtcLock2, 0x3E);
        return {0x5C, 0x3E};
    }
};

TEST_P(StartFailureTest, EveryFailureInTurnLeavesNothingBehind) {
    for (const char* point : kPoints) {
        // A clean start counts how often the start reaches the point.
        plat::RegClearAll();
        BootBoard();
        plat::FaultResetAll();
        ASSERT_EQ(Start(), STATUS_SUCCESS) << point;
        const uint32_t calls = plat::FaultCalls(point);
        Remove();

        for (uint32_t n = 1; n <= calls; ++n) {
            SCOPED_TRACE(std::string(point) + " #" + std::to_string(n));
            plat::RegClearAll();
            const auto locks = BootBoard();
            const size_t pool_before = plat::TrackedLiveCountKind("pool");
            plat::FaultResetAll();
            plat::FaultArm(point, n);  // fails with -1: a failure status for every kind of call
            const NTSTATUS status = Start();
            plat::FaultResetAll();
            if (!NT_SUCCESS(status)) {
                EXPECT_EQ(View(0)->hw, nullptr);
                EXPECT_EQ(plat::TrackedLiveCountKind("contiguous"), 0u);
                EXPECT_EQ(plat::TrackedLiveCountKind("pool"), pool_before);
                EXPECT_EQ(dxgk::LiveMappings(device), 0u);
                EXPECT_EQ(dxgk::LiveAgpAllocations(device), 0u);
                EXPECT_EQ(NtosGetCounters().callback_registrations, 0u);
                EXPECT_EQ(chip->Vga(plat::VgaFile::Crtc, kCrtcLock1), locks.first);
                EXPECT_EQ(chip->Vga(plat::VgaFile::Crtc, kCrtcLock2), locks.second);
            } else {
                EXPECT_NE(View(0)->hw, nullptr);
            }
            Remove();
            EXPECT_EQ(plat::TrackedLiveCountKind("contiguous"), 0u);
            EXPECT_EQ(plat::TrackedLiveCount(), 0u);
            EXPECT_EQ(dxgk::LeakedResources(), 0u);
            EXPECT_EQ(NtosGetCounters().callback_registrations, 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, StartFailureTest, ::testing::ValuesIn(Boards()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
