#include "tools/d3d_host/linked_driver.h"

#include "platform/win32/win32.h"

namespace nivra_test {

namespace {

int32_t LockAllocation(LayerContext* ctx, ULONG* allocation, void** data, ULONG flags) {
    return LH_LockAllocation(ctx, allocation, data, flags, 0);
}
int32_t UnlockAllocation(LayerContext* ctx, ULONG allocation) { return LH_UnlockAllocation(ctx, allocation); }

}  // namespace

void LoadDirect3DDriver() {
    HostInstallServices(nullptr);
    HostDestroyHeap();
    Win32Reset();
    CtxForgetSharedCell();
    D3dLegacyReset();
    UmdProcessAttach();
    layer_stubs::Install();
    layer_stubs::Cfg().lock_hook = LockAllocation;
    layer_stubs::Cfg().unlock_hook = UnlockAllocation;
}

void UnloadDirect3DDriver() {
    layer_stubs::ForgetSurfaces();
    layer_stubs::Uninstall();
    // The legacy registry outlives this simulated unload: its nodes live on
    // the driver's heap, so they go before the heap does.
    D3dLegacyReset();
    UmdProcessDetach();
    HostInstallServices(nullptr);
}

}  // namespace nivra_test
