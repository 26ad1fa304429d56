// The 48-byte escape packet: the image of a legacy control request that user
// mode sends through the graphics kernel's escape call (the kernel tells it
// from the 32-byte fence-page escape by its size alone). It is laid out as a
// video request packet of a 64-bit system, so every address field is 64-bit
// and the layout is the same in 64-bit and 32-bit processes.
//
// Code 8 is the handshake; code 0x3000 carries a sub-request whose number is
// the first dword of the input buffer, followed by its arguments ("input
// dword 1" is the dword at input offset 4). On success the driver writes 1
// into the code field.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nivra {

constexpr uint32_t kEscapePacketSize = 48;

constexpr uint32_t kEscapeCodeHandshake = 8;
constexpr uint32_t kEscapeCodeSubRequest = 0x3000;
constexpr uint32_t kEscapeCodeDone = 1;         // written on success
constexpr uint32_t kEscapeCodeRefused = 0xFFFFFFFFu;  // sub-request 139 on another chip family

struct EscapePacket {
    uint32_t Code;            // +0  kEscapeCode*
    uint32_t Pad0;            // +4
    uint64_t StatusBlock;     // +8  ignored on entry
    uint64_t InputBuffer;     // +16 address in the calling process, never 0
    uint32_t InputLength;     // +24 bytes, never 0
    uint32_t Pad1;            // +28
    uint64_t OutputBuffer;    // +32 address in the calling process; 0 only with length 0
    uint32_t OutputLength;    // +40 bytes
    uint32_t Pad2;            // +44
};

static_assert(sizeof(EscapePacket) == kEscapePacketSize);
static_assert(offsetof(EscapePacket, Code) == 0);
static_assert(offsetof(EscapePacket, Pad0) == 4);
static_assert(offsetof(EscapePacket, StatusBlock) == 8);
static_assert(offsetof(EscapePacket, InputBuffer) == 16);
static_assert(offsetof(EscapePacket, InputLength) == 24);
static_assert(offsetof(EscapePacket, Pad1) == 28);
static_assert(offsetof(EscapePacket, OutputBuffer) == 32);
static_assert(offsetof(EscapePacket, OutputLength) == 40);
static_assert(offsetof(EscapePacket, Pad2) == 44);

// Sub-requests of code 0x3000 (the first input dword).
enum EscapeSubCode : uint32_t {
    kEscActiveDevices = 1,        // active devices, interface bits
    kEscConnectedDevices = 7,     // connected devices, interface bits
    kEscTvStandard = 21,          // current TV standard
    kEscTvOutputState = 34,       // TV output state
    kEscNothing37 = 37,
    kEscSupportedDevices = 60,    // supported devices and standards (8 bytes)
    kEscDualView = 61,            // 2 when dual view is on (24-byte output)
    kEscRefreshRates = 65,        // refresh rates of a mode
    kEscChipFamily = 95,          // the chip family code
    kEscControllerDevices = 96,   // devices of display controller 0 or 1
    kEscDeviceMasks = 100,        // two fixed device masks
    kEscDriverName = 105,         // the user-mode driver's name
    kEscAdapterId = 106,          // adapter identification record
    kEscHdtvActive = 107,         // 0x20 when an HDTV standard is in use
    kEscZero122 = 122,            // output dword 0 = 0
    kEscClear124 = 124,           // clears input dword 0
    kEscNothing131 = 131,
    kEscNothing132 = 132,
    kEscPanelDescription = 139,   // panel description record
    kEscScalingSource = 140,      // scaling source of a device
    kEscHdtvSubmode = 145,        // sets the HDTV submode
    kEscDeviceList = 175,         // the display paths' device list
    kEscConnectedChildren = 176,  // the connected children's uids
};

constexpr uint32_t kEscSubCodeFirst = 1;
constexpr uint32_t kEscSubCodeLast = 176;

// Sub-request 105: the user-mode driver's name, wide and NUL-terminated.
inline constexpr char16_t kEscDriverNameText[] = u"NIVRAUMODEDX";
constexpr uint32_t kEscDriverNameMinOutput = 32;

// Sub-request 100's two masks.
constexpr uint32_t kEscDeviceMaskWide = 0x1C0FC;    // input dword 1 = 64
constexpr uint32_t kEscDeviceMaskNarrow = 0x1FF;    // any other input

// Sub-request 106: the adapter identification record (16 bytes, or 28 when
// the output holds 28).
struct EscapeAdapterId {
    uint16_t DeviceId;        // +0
    uint16_t Zero0;           // +2
    uint16_t SubsystemVendorId;  // +4 (private adapter information +48)
    uint16_t SubsystemId;     // +6 (private adapter information +50)
    uint16_t PciLocation;     // +8  bus bits 8-12, device bits 3-7, function bits 0-2
    uint16_t Revision;        // +10
    uint16_t Interface;       // +12 bit 15 set; bits 8-10 the interface kind; bits 0-7 status bits
    uint16_t Zero1;           // +14
    uint32_t ReservedSize;    // +16 (28-byte form) the reserved area's size, or 0
    uint32_t ReservedOffset;  // +20 (28-byte form) the reserved area's offset, or 0
    uint32_t Zero2;           // +24 (28-byte form)
};
constexpr uint32_t kEscapeAdapterIdShort = 16;
constexpr uint32_t kEscapeAdapterIdLong = 28;
static_assert(sizeof(EscapeAdapterId) == kEscapeAdapterIdLong);
static_assert(offsetof(EscapeAdapterId, SubsystemVendorId) == 4);
static_assert(offsetof(EscapeAdapterId, PciLocation) == 8);
static_assert(offsetof(EscapeAdapterId, Revision) == 10);
static_assert(offsetof(EscapeAdapterId, Interface) == 12);
static_assert(offsetof(EscapeAdapterId, ReservedSize) == 16);
static_assert(offsetof(EscapeAdapterId, ReservedOffset) == 20);
static_assert(offsetof(EscapeAdapterId, Zero2) == 24);

// Sub-request 139: the panel description record (12 bytes).
struct EscapePanelDescription {
    uint16_t NativeWidth;   // +0
    uint16_t NativeHeight;  // +2
    uint16_t DeviceClass;   // +4 1 the built-in panel, 2 a digital display
    uint16_t Flag;          // +6
    uint16_t Unwritten;     // +8 left as the caller had it
    uint16_t RefreshRate;   // +10
};
constexpr uint32_t kEscapePanelDescriptionSize = 12;
static_assert(sizeof(EscapePanelDescription) == kEscapePanelDescriptionSize);
static_assert(offsetof(EscapePanelDescription, DeviceClass) == 4);
static_assert(offsetof(EscapePanelDescription, Flag) == 6);
static_assert(offsetof(EscapePanelDescription, Unwritten) == 8);
static_assert(offsetof(EscapePanelDescription, RefreshRate) == 10);

}  // namespace nivra
