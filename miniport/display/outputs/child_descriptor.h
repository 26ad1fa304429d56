// The child-descriptor routine of the display paths: what is attached to an
// output, as an EDID block or as a hardware id.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/types.h"

struct AdapterContext;

// The request: which output (by descriptor index) and how much descriptor
// the caller takes.
struct ChildEnumInfo {
    ULONG Size;                 // 24
    ULONG ChildDescriptorSize;  // 256
    ULONG ChildIndex;           // 1 panel, 2 second DVI, 3 DVI, 4 CRT, 5 TV, 6 HDTV, 7 second CRT
    ULONG AcpiHwId;
    PVOID ChildHwDeviceExtension;
};
#if UINTPTR_MAX == UINT64_MAX
static_assert(sizeof(ChildEnumInfo) == 24);
#endif

constexpr ULONG kChildDescriptorAreaSize = 256;

// The descriptor index (ChildEnumInfo::ChildIndex) of each output.
enum ChildDescriptorIndex : ULONG {
    kDescriptorPanel = 1,
    kDescriptorDvi2 = 2,
    kDescriptorDvi = 3,
    kDescriptorCrt = 4,
    kDescriptorTv = 5,
    kDescriptorHdtv = 6,
    kDescriptorCrt2 = 7,
};

// The result: word 0 the kind of what was found, then the descriptor area
// at byte 12 (an EDID block, or a zero-terminated wide hardware id).
struct ChildDescriptorBlock {
    ULONG child_type;  // kChildTypeMonitor or kChildTypeOther
    ULONG child_uid;
    ULONG descriptor_length;  // bytes of EDID read, or 0
    uint8_t descriptor[kChildDescriptorAreaSize];
};
static_assert(sizeof(ChildDescriptorBlock) == 268);
static_assert(offsetof(ChildDescriptorBlock, descriptor) == 12);

constexpr ULONG kChildTypeMonitor = 1;  // an EDID block at byte 12
constexpr ULONG kChildTypeOther = 2;    // a hardware id at byte 12
constexpr uint32_t kChildInvalidDevice = 123;  // nothing usable on that output

// Fills `block` (whose descriptor area is `descriptor`) for the output of
// `info->ChildIndex` and stores its child uid in *uid. 0 on success,
// kChildInvalidDevice when the board lacks the output or nothing answers
// there, 87 for bad arguments. Reading the CRT's EDID also records in the
// hardware state whether it came back with a valid header.
uint32_t DispGetChildDescriptor(AdapterContext* ctx, const ChildEnumInfo* info,
                                ChildDescriptorBlock* block, void* descriptor, ULONG* uid);
