// The older driver model's execute-buffer callbacks: buffers (vertex,
// index and command data) placed in local or non-local video memory as
// layer objects of the legacy context, their lock, unlock and release, and
// the renaming of vertex and index buffers the engine still reads.
#pragma once
#include "platform/ddrt/ddrt_ddi.h"

struct D3dDevice;
struct LayerContext;
struct SurfaceObject;

// Kind words of a buffer's layer object.
constexpr ULONG kD3dLegacyVertexBufferKind = 0x40000800, kD3dLegacyOtherBufferKind = 0xC0000800u;
constexpr ULONG kD3dLegacyIndexBufferFlag2 = 0x80000, kD3dLegacyDynamicBufferFlag2 = 0x200000;

// The most buffers one rename chain holds, and the command-buffer flushes a
// search for an idle one makes before the lock waits instead.
constexpr ULONG kD3dRenameChainMost = 4, kD3dRenameSearches = 2;
// Per-application option bit: buffers are never renamed.
constexpr uint64_t kD3dAppNoRenaming = 0x200;

ULONG D3dLegacyCreateExecuteBuffer(DD_CREATESURFACEDATA* data);
ULONG D3dLegacyDestroyExecuteBuffer(DD_DESTROYSURFACEDATA* data);
// Locks the buffer; a vertex or index buffer is first renamed for the
// driver's Direct3D device (D3dRenameVertexBuffer).
ULONG D3dLegacyLockExecuteBuffer(DD_LOCKDATA* data);
ULONG D3dLegacyUnlockExecuteBuffer(DD_UNLOCKDATA* data);

// True while the engine may still read `surface` for `device`: a buffer of a
// rename chain drawn from since it became current, or given up before the
// device's fence word reached the value signalled after its last use; any
// other surface drawn from while the adapter's last fence has not passed.
// Polls only.
bool D3dIsSurfaceBusy(D3dDevice* device, SurfaceObject* surface);

// What a lock asks of a buffer's rename chain.
struct D3dRenameRequest {
    DD_SURFACE_LOCAL* buffer;
    ULONG lock_flags;  // DDLOCK_*
};
// Makes an idle buffer of the chain current for a lock: the current one
// when idle or with DDLOCK_NOOVERWRITE; else an idle buffer of the chain or,
// while the chain may grow, a new one (with the old contents unless
// DDLOCK_DISCARDCONTENTS). The new current buffer replaces the old in the
// surface global and under the buffer's surface handle, so that every
// stream and index binding of the handle on the devices drawing for its
// owner moves to it. Without renaming (the option, the application bit, or no idle
// buffer within the searches) the current buffer stays and the lock waits
// for it. DD_OK, or DDERR_OUTOFMEMORY when the chain cannot be kept.
HRESULT D3dRenameVertexBuffer(D3dDevice* device, const D3dRenameRequest* request);
// Forgets every rename chain (the registry's reset at module unload: the
// contexts their buffers and fences belong to go with it).
void D3dForgetRenameChains();
// A Direct3D device's layer context goes: the chains whose fences its
// stream signals give their fence slots back and keep no link to it.
void D3dForgetRenameFences(LayerContext* device_layer);
