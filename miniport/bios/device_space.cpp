/*
 * Wraps the graphics kernel's callbacks for device-space transfers and physical memory mappings.
 * Each wrapper checks that its callback is present before using it, and failure comes back as 0
 * bytes or a null pointer instead of an NTSTATUS.
 */
#include "miniport/bios/device_space.h"

#include "miniport/core/adapter_context.h"

uint32_t ReadDeviceSpace(AdapterContext* ctx, uint32_t space, uint32_t, void* buffer,
                         uint32_t offset, uint32_t length) {
    if (!ctx || !buffer || !ctx->dxgk.DxgkCbReadDeviceSpace) return 0;
    ULONG done = 0;
    const NTSTATUS s =
        ctx->dxgk.DxgkCbReadDeviceSpace(ctx->dxgk.DeviceHandle, space, buffer, offset, length, &done);
    if (!NT_SUCCESS(s)) return 0;
    // A short transfer is returned as it is, so callers compare the result with the length they
    // asked for. The count is also capped, never exceeding the requested length.
    return done < length ? done : length;
}

uint32_t WriteDeviceSpace(AdapterContext* ctx, uint32_t space, uint32_t, void* buffer,
                          uint32_t offset, uint32_t length) {
    if (!ctx || !buffer || !ctx->dxgk.DxgkCbWriteDeviceSpace) return 0;
    ULONG done = 0;
    const NTSTATUS s = ctx->dxgk.DxgkCbWriteDeviceSpace(ctx->dxgk.DeviceHandle, space, buffer,
                                                        offset, length, &done);
    if (!NT_SUCCESS(s)) return 0;
    return done < length ? done : length;
}

// Flags combine: 0x9 asks for an I/O space mapping that is write-combined and not visible to user
// mode. A zero length is refused before the callback is reached.
void* MapRegisterRange(AdapterContext* ctx, uint64_t start, uint32_t length, uint32_t flags) {
    if (!ctx || !ctx->dxgk.DxgkCbMapMemory || length == 0) return nullptr;
    const MEMORY_CACHING_TYPE cache = (flags & kMapWriteCombined) ? MmWriteCombined : MmCached;
    PVOID va = nullptr;
    const NTSTATUS s = ctx->dxgk.DxgkCbMapMemory(ctx->dxgk.DeviceHandle, MakePhysical(start), length,
                                                 (flags & kMapIoSpace) != 0, (flags & kMapUser) != 0,
                                                 cache, &va);
    return NT_SUCCESS(s) ? va : nullptr;
}

void UnmapRegisterRange(AdapterContext* ctx, void* address) {
    if (!ctx || !address || !ctx->dxgk.DxgkCbUnmapMemory) return;
    ctx->dxgk.DxgkCbUnmapMemory(ctx->dxgk.DeviceHandle, address);
}
