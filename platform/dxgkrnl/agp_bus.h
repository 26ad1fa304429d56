// The platform's AGP bus services: reservation and commitment of pages of
// the graphics aperture (physical side) and of CPU ranges for them (virtual
// side). A miniport asks for them through DxgkCbQueryServices with
// kDxgkServicesAgpBus, filling Size and Version of the interface first:
// version 2 (112 bytes, with SetRate) or version 1 (104 bytes).
//
// The stand-in backs committed aperture pages with simulated RAM; the
// aperture holds the harness's agp_aperture_size bytes. Every routine can be
// failed through the fault point "dxgk.Agp<Routine>" (e.g.
// "dxgk.AgpCommitPhysical"), and what the driver still holds is released
// and counted as leaked when the device goes away.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/dxgkrnl/dxgkrnl.h"

// Service type of DxgkCbQueryServices for this interface.
constexpr DXGK_SERVICES kDxgkServicesAgpBus = static_cast<DXGK_SERVICES>(0x100);

constexpr USHORT AGP_BUS_INTERFACE_VERSION_1 = 1;
constexpr USHORT AGP_BUS_INTERFACE_VERSION_2 = 2;

// Physical side: a reservation of `pages` aperture pages (its handle and
// aperture address), committed and freed in page runs from `offset`.
using PAGP_RESERVE_PHYSICAL = NTSTATUS (*)(PVOID context, ULONG pages, MEMORY_CACHING_TYPE cache,
                                           PVOID* physical_handle, PHYSICAL_ADDRESS* aperture);
using PAGP_RELEASE_PHYSICAL = NTSTATUS (*)(PVOID context, PVOID physical_handle);
using PAGP_COMMIT_PHYSICAL = NTSTATUS (*)(PVOID context, PVOID physical_handle, ULONG pages,
                                          ULONG offset);
using PAGP_FREE_PHYSICAL = NTSTATUS (*)(PVOID context, PVOID physical_handle, ULONG pages,
                                        ULONG offset);
// Virtual side: a CPU range for a physical reservation in `process` (null:
// system space), committed page runs get their CPU address.
using PAGP_RESERVE_VIRTUAL = NTSTATUS (*)(PVOID context, HANDLE process, PVOID physical_handle,
                                          PVOID* virtual_handle);
using PAGP_RELEASE_VIRTUAL = NTSTATUS (*)(PVOID context, PVOID virtual_handle);
using PAGP_COMMIT_VIRTUAL = NTSTATUS (*)(PVOID context, PVOID virtual_handle, ULONG pages,
                                         ULONG offset, PVOID* address);
using PAGP_FREE_VIRTUAL = NTSTATUS (*)(PVOID context, PVOID virtual_handle, ULONG pages,
                                       ULONG offset);
using PAGP_SET_RATE = NTSTATUS (*)(PVOID context, ULONG rate);

struct AGP_BUS_INTERFACE {
    USHORT Size;
    USHORT Version;
    PVOID Context;
    PINTERFACE_REFERENCE InterfaceReference;
    PINTERFACE_DEREFERENCE InterfaceDereference;
    ULONG Capabilities;
    PAGP_RESERVE_PHYSICAL ReservePhysical;
    PAGP_RELEASE_PHYSICAL ReleasePhysical;
    PAGP_COMMIT_PHYSICAL CommitPhysical;
    PAGP_FREE_PHYSICAL FreePhysical;
    PAGP_RESERVE_VIRTUAL ReserveVirtual;
    PAGP_RELEASE_VIRTUAL ReleaseVirtual;
    PAGP_COMMIT_VIRTUAL CommitVirtual;
    PAGP_FREE_VIRTUAL FreeVirtual;
    PAGP_SET_RATE SetRate;  // version 2 only
};
constexpr USHORT kAgpBusInterfaceSizeV1 = 104;
constexpr USHORT kAgpBusInterfaceSizeV2 = 112;
#if UINTPTR_MAX == UINT64_MAX
static_assert(sizeof(AGP_BUS_INTERFACE) == kAgpBusInterfaceSizeV2);
static_assert(offsetof(AGP_BUS_INTERFACE, SetRate) == kAgpBusInterfaceSizeV1);
#endif

namespace dxgk {

struct Device;

// Harness controls and accounting.
// Reservations (physical plus virtual) the driver holds on `device`.
size_t LiveAgpBusReservations(const Device* device);
// Refuses version 2 so that a driver falls back to version 1.
void SetAgpBusVersion2Offered(const Device* device, bool offered);

// Stand-in internals (dxgk_state.h's mutex held).
NTSTATUS AgpBusQueryLocked(Device* device, INTERFACE* iface);
size_t AgpBusReleaseLocked(Device* device);

}  // namespace dxgk
