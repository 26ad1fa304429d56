// What a road from a GL layer context to the chip needs of the OpenGL
// driver (the end-to-end test and the demonstration): an allocation made
// through the driver's own create service, and the layer's create record
// of a context with the OpenGL host on a kernel context the driver made.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_services.h"
#include "layer/core/layer_context.h"

namespace nivra_test {

// A `bytes` allocation in local video memory: the service's status.
int32_t GlCreateLocalAllocation(GlOsServices* os, uint32_t bytes, uint32_t* allocation, uint32_t* resource);
// Client kind 8 on `kernel_context` (the kick-off's), with the host record,
// the owner slot and the adapter's private information given.
CtxCreateRecord GlLayerCreateRecord(uint32_t kernel_context, HostRecord* host, LayerContext** slot,
                                    const uint8_t* adapter_info);

}  // namespace nivra_test
