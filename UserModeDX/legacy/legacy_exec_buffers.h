// The older driver model's execute-buffer callbacks: buffers (vertex,
// index and command data) placed in local or non-local video memory as
// layer objects of the legacy context, their lock, unlock and release.
#pragma once
#include "platform/ddrt/ddrt_ddi.h"

// Kind words of a buffer's layer object.
constexpr ULONG kD3dLegacyVertexBufferKind = 0x40000800, kD3dLegacyOtherBufferKind = 0xC0000800u;
constexpr ULONG kD3dLegacyIndexBufferFlag2 = 0x80000, kD3dLegacyDynamicBufferFlag2 = 0x200000;

ULONG D3dLegacyCreateExecuteBuffer(DD_CREATESURFACEDATA* data);
ULONG D3dLegacyDestroyExecuteBuffer(DD_DESTROYSURFACEDATA* data);
ULONG D3dLegacyLockExecuteBuffer(DD_LOCKDATA* data);
ULONG D3dLegacyUnlockExecuteBuffer(DD_UNLOCKDATA* data);
