// Small services of the adapter core: the two-adapter registry probe, the
// debug-information snapshot, the palette request, the router of video-BIOS
// calls and the engine-idle wait.
#pragma once
#include <cstdint>
#include "platform/base/types.h"

struct AdapterContext;
struct BiosCallBlock;

// Where the two-adapter switch lives.
inline constexpr const char16_t* kMultiAdapterKey =
    u"\\REGISTRY\\MACHINE\\SYSTEM\\CURRENTCONTROLSET\\Control\\Video\\Nivra\\MultiG";
inline constexpr const char16_t* kMultiAdapterValue = u"MultiG_Enabled";

// True when "MultiG_Enabled" exists under the key and the first byte of its
// data is non-zero; false when the key cannot be opened for reading or the
// value is absent.
bool IsMultiAdapterEnabled();

// Polls the engine status register until the busy bits clear. The poll is
// bounded: false when the engines are still busy after kEngineIdlePolls
// reads (the caller goes on; nothing else is waited for).
constexpr uint32_t kEngineIdlePolls = 20000;
bool WaitEngineIdle(AdapterContext* ctx);

// The debug record of DxgkDdiCollectDbgInfo.
constexpr uint32_t kDebugRecordSize = 1896;
// Writes the record when it is given and `size` >= kDebugRecordSize; the view
// fields come from view 0 and view 1 whichever view is passed. 0, or 87 when
// the record is missing or too small (nothing written then).
uint32_t FillDebugInfo(AdapterContext* ctx, uint32_t reason, void* record, uint32_t size);

// Loads DAC entries from a colour table: a 16-bit count, a 16-bit first
// index, then 4-byte entries (blue, green, red, flags). 0 when written,
// 122 for a table shorter than its count says, 87 for an empty or
// out-of-range table, 1 when a tagged table (first entry's flags 0xCC) names
// another view or mode.
constexpr uint8_t kPaletteTagFlags = 0xCC;
uint32_t SetPaletteRequest(AdapterContext* ctx, const void* table, uint32_t size);

// Routes a video-BIOS call to the video-BIOS services. With capability bit
// 0x1000000 mode sets (AX 0x4F02) and the OEM call AX 0x4F14 / BX 0x8003 are
// not performed (0), and a call that comes back with AX 0x014F or 0 is
// repeated once from the registers it started with.
uint32_t CallVideoBios(AdapterContext* ctx, BiosCallBlock* block);
