/*
 * Fills in the two structures a GL layer context needs, an allocation request and a create record,
 * and leaves their checking to the callee.
 */
#include "tools/gl_host/gl_layer_road.h"

#include "nivra/allocation_private_data.h"

namespace nivra_test {

int32_t GlCreateLocalAllocation(GlOsServices* os, uint32_t bytes, uint32_t* allocation, uint32_t* resource) {
    nivra::AllocationPrivateData pd{};
    pd.Placement = nivra::kPlacementLocal;
    pd.Size = bytes;
    pd.Alignment = 4096;
    D3DDDI_ALLOCATIONINFO info{};
    // The request points at this local, so pd has to stay in scope until create_allocation
    // returns.
    info.pPrivateDriverData = &pd;
    info.PrivateDriverDataSize = sizeof pd;
    return os->create_allocation(nullptr, allocation, resource, &info);
}

// Pointers are stored as given and nothing is copied, so their targets must outlive the use of the
// record.
CtxCreateRecord GlLayerCreateRecord(uint32_t kernel_context, HostRecord* host, LayerContext** slot,
                                    const uint8_t* adapter_info) {
    CtxCreateRecord record{};
    record.kind = kClientKindOpenGL;
    record.runtime_device = kernel_context;
    record.host_record = host;
    record.owner_slot = slot;
    record.private_adapter_info = adapter_info;
    return record;
}

}  // namespace nivra_test
