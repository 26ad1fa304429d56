// The Plug and Play callbacks of the adapter: AddDevice creates the two-view
// adapter context, StartDevice brings the adapter up, StopDevice and
// RemoveDevice take it down.
#pragma once
#include <cstdint>
#include "platform/dxgkrnl/dxgkrnl.h"

struct AdapterContext;

// The status of a start that the post-start initialisation or the window
// mapping refused.
constexpr NTSTATUS kStartFailed = STATUS_UNSUCCESSFUL;
// The status of a start that the adapter initialisation refused with
// `init_result`: 55 (no usable device) gives STATUS_NO_SUCH_DEVICE, 87 (a
// mapping failed) STATUS_INSUFFICIENT_RESOURCES, anything else kStartFailed.
NTSTATUS StartStatusOfInit(uint32_t init_result);

// The operating-system version word the adapter initialisation copies into
// the hardware state (set by AddDevice).
extern uint32_t g_kmd_os_version;
constexpr uint32_t kKmdOsVersion = 0x600;

// The shared fence page: one 4 KB page of cached, physically contiguous
// memory between 0x1000 and 4 GB that does not cross a 4 KB boundary.
constexpr uint32_t kSharedFencePageSize = 4096;

NTSTATUS DxgkDdiAddDevice(DEVICE_OBJECT* physical_device_object, PVOID* miniport_device_context);
NTSTATUS DxgkDdiStartDevice(PVOID miniport_device_context, DXGK_START_INFO* start_info,
                            DXGKRNL_INTERFACE* dxgkrnl_interface,
                            ULONG* number_of_video_present_sources, ULONG* number_of_children);
NTSTATUS DxgkDdiStopDevice(PVOID miniport_device_context);
NTSTATUS DxgkDdiRemoveDevice(PVOID miniport_device_context);
NTSTATUS DxgkDdiNotifyAcpiEvent(PVOID miniport_device_context, DXGK_EVENT_TYPE event_type,
                                ULONG event, PVOID argument, ULONG* acpi_flags);
void DxgkDdiUnload();

// The stop sequence on view 0: drains a running ring, waits for the engines,
// turns interrupts and scan-out off, removes the notify routines, cancels
// the display timer and releases everything the start acquired. Safe on an
// adapter that never started or started only in part.
void StopAdapter(AdapterContext* ctx);
