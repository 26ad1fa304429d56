// The interrupt routine, the DPC routine and the interrupt controls: the
// chip raises one line for the vertical syncs of both display controllers,
// for completed fences and for hot plug of the DVI output. Vertical syncs
// and fences are reported through DxgkCbNotifyInterrupt followed by
// DxgkCbQueueDpc; a hot plug is finished in the driver's own DPC, which
// reports the DVI child's new connection state.
#pragma once
#include <cstdint>
#include "platform/base/status.h"
#include "platform/base/types.h"
#include "platform/dxgkrnl/dxgkrnl.h"

struct AdapterContext;
struct HwState;

// Register 0x200 status bits (write 1 to acknowledge).
constexpr uint32_t kIrqHotPlug = 0x00000001u;
constexpr uint32_t kIrqHotPlug2 = 0x08000000u;
constexpr uint32_t kIrqVsync1 = 0x00000008u;
constexpr uint32_t kIrqVsync2 = 0x00008000u;
constexpr uint32_t kIrqMasterEnable = 0x80000000u;
constexpr uint32_t kIrqVsyncEnables = 0x000A0000u;
// Register 0x204: the fence interrupt.
constexpr uint32_t kRegInterruptStatus2 = 0x204;
constexpr uint32_t kIrq2Fence = 0x20u;
// Scan-out addresses of the two controllers.
constexpr uint32_t kRegScanout1 = 0x214;  // reported shifted left by one bit
constexpr uint32_t kRegScanout2 = 0x218;
// The bits of register 0x200 kept when it is written back: every enable,
// none of the status bits (which a 1 would acknowledge).
constexpr uint32_t kIrqKeepMask = 0xF7FF7F56u;

constexpr ULONG kDviChildUid = 0x5A510020u;
constexpr uint32_t kConnectedDvi = 0x20;  // HwState::connected_devices
constexpr ULONG kHotPlugSettleMicroseconds = 1000;

// Writes `(status & kIrqKeepMask) | 0x80000000 | bits` to register 0x200.
void AcknowledgeInterrupt(AdapterContext* ctx, uint32_t status, uint32_t bits);
// Sets `bits` in register 0x200, keeping its enables and acknowledging no
// pending status bit (a plain read-modify-write would acknowledge them).
void SetInterruptEnables(HwState* hw, uint32_t bits);
// Register 0x200 with bit 31 set and the vertical-sync enables set or
// cleared by the reporting flag; pending status bits are not acknowledged.
void ApplyInterruptEnables(AdapterContext* ctx);
// The fence part of the interrupt: acknowledges register 0x204, reports
// changed fences and queues the DPC when it did. Always TRUE.
BOOLEAN FenceInterrupt(AdapterContext* ctx);
// Sets up the DPC that finishes a hot plug (post-start initialisation).
void InitHotPlugDpc(AdapterContext* ctx);

BOOLEAN DxgkDdiInterruptRoutine(PVOID miniport_device_context, ULONG message_number);
void DxgkDdiDpcRoutine(PVOID miniport_device_context);
// Only DXGK_INTERRUPT_CRTC_VSYNC; anything else STATUS_NOT_IMPLEMENTED.
NTSTATUS DxgkDdiControlInterrupt(HANDLE adapter, DXGK_INTERRUPT_TYPE interrupt_type, BOOLEAN enable);
