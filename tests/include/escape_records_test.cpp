// The escape packet, its sub-requests' records and the control codes are
// read by the kernel-mode driver from 64-bit and 32-bit processes: the same
// bytes in both trees.
#include <gtest/gtest.h>

#include <cstddef>
#include "nivra/control_codes.h"
#include "nivra/escape_packet.h"

namespace {

TEST(EscapeRecords, PacketLayout) {
    using nivra::EscapePacket;
    EXPECT_EQ(sizeof(EscapePacket), 48u);
    EXPECT_EQ(offsetof(EscapePacket, StatusBlock), 8u);
    EXPECT_EQ(offsetof(EscapePacket, InputBuffer), 16u);
    EXPECT_EQ(offsetof(EscapePacket, InputLength), 24u);
    EXPECT_EQ(offsetof(EscapePacket, OutputBuffer), 32u);
    EXPECT_EQ(offsetof(EscapePacket, OutputLength), 40u);
    EXPECT_EQ(sizeof(nivra::EscapeAdapterId), 28u);
    EXPECT_EQ(offsetof(nivra::EscapeAdapterId, ReservedOffset), 20u);
    EXPECT_EQ(sizeof(nivra::EscapePanelDescription), 12u);
    EXPECT_EQ(offsetof(nivra::EscapePanelDescription, RefreshRate), 10u);
    EXPECT_EQ(sizeof(nivra::kEscDriverNameText), 26u);
}

TEST(EscapeRecords, ControlCodesAreBufferedCodesOfDeviceType0x23) {
    EXPECT_EQ(nivra::ControlCode(0x802), nivra::kCtlInterfaceRevision);
    EXPECT_EQ(nivra::ControlFunction(nivra::IOCTL_VIDEO_SWITCH_DUALVIEW), 0x123u);
    for (uint32_t code : nivra::kDisplayControlCodes) {
        EXPECT_EQ(code >> 16, nivra::kControlDeviceType) << std::hex << code;
        EXPECT_EQ(code & 3, 0u) << std::hex << code;
    }
}

}  // namespace
