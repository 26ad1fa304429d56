// The private adapter information: the 120-byte block the kernel-mode driver
// hands the user-mode drivers through the adapter-information query. It
// carries the chip's PCI configuration header as the driver found it, the
// bus location, the driver's feature-flag word and the area the driver
// reserves at the top of video memory. Little-endian, packed as below in
// both the 64-bit and the 32-bit build.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nivra {

constexpr uint32_t kPrivateAdapterInfoSize = 120;
constexpr uint32_t kPrivateAdapterInfoBusUnknown = 0xEE;   // bus number before it is read
constexpr uint32_t kPrivateAdapterInfoSlotUnknown = 0xFF;  // slot number before it is known

struct PrivateAdapterInfo {
    uint8_t MemoryEnabledAtBoot;   // 1 when memory decoding was on when the driver started
    uint8_t Reserved1;
    uint16_t VendorId;
    uint16_t DeviceId;
    uint16_t Command;
    uint16_t Status;
    uint8_t RevisionId;
    uint8_t ProgIf;
    uint8_t SubClass;
    uint8_t BaseClass;
    uint8_t CacheLineSize;
    uint8_t LatencyTimer;
    uint8_t HeaderType;
    uint8_t Bist;
    uint8_t Reserved2[2];
    uint32_t BaseAddresses[6];
    uint8_t Reserved3[4];
    uint16_t SubsystemVendorId;
    uint16_t SubsystemId;
    uint8_t Reserved4[28];
    uint32_t BusNumber;            // kPrivateAdapterInfoBusUnknown until initialisation reads it
    uint32_t SlotNumber;           // low four bits of the device's slot
    uint8_t Reserved5[20];
    uint32_t FeatureFlags;         // the driver's feature-flag word, refreshed at every query
    uint32_t ReservedAreaOffset;   // video-memory offset of the driver's reserved area
    uint32_t ReservedAreaSize;     // 0x800000
};

static_assert(sizeof(PrivateAdapterInfo) == kPrivateAdapterInfoSize);
static_assert(offsetof(PrivateAdapterInfo, MemoryEnabledAtBoot) == 0);
static_assert(offsetof(PrivateAdapterInfo, Reserved1) == 1);
static_assert(offsetof(PrivateAdapterInfo, VendorId) == 2);
static_assert(offsetof(PrivateAdapterInfo, DeviceId) == 4);
static_assert(offsetof(PrivateAdapterInfo, Command) == 6);
static_assert(offsetof(PrivateAdapterInfo, Status) == 8);
static_assert(offsetof(PrivateAdapterInfo, RevisionId) == 10);
static_assert(offsetof(PrivateAdapterInfo, ProgIf) == 11);
static_assert(offsetof(PrivateAdapterInfo, SubClass) == 12);
static_assert(offsetof(PrivateAdapterInfo, BaseClass) == 13);
static_assert(offsetof(PrivateAdapterInfo, CacheLineSize) == 14);
static_assert(offsetof(PrivateAdapterInfo, LatencyTimer) == 15);
static_assert(offsetof(PrivateAdapterInfo, HeaderType) == 16);
static_assert(offsetof(PrivateAdapterInfo, Bist) == 17);
static_assert(offsetof(PrivateAdapterInfo, Reserved2) == 18);
static_assert(offsetof(PrivateAdapterInfo, BaseAddresses) == 20);
static_assert(offsetof(PrivateAdapterInfo, Reserved3) == 44);
static_assert(offsetof(PrivateAdapterInfo, SubsystemVendorId) == 48);
static_assert(offsetof(PrivateAdapterInfo, SubsystemId) == 50);
static_assert(offsetof(PrivateAdapterInfo, Reserved4) == 52);
static_assert(offsetof(PrivateAdapterInfo, BusNumber) == 80);
static_assert(offsetof(PrivateAdapterInfo, SlotNumber) == 84);
static_assert(offsetof(PrivateAdapterInfo, Reserved5) == 88);
static_assert(offsetof(PrivateAdapterInfo, FeatureFlags) == 108);
static_assert(offsetof(PrivateAdapterInfo, ReservedAreaOffset) == 112);
static_assert(offsetof(PrivateAdapterInfo, ReservedAreaSize) == 116);

}  // namespace nivra
