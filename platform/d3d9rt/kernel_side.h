// The kernel side of the Direct3D runtime stand-in: the graphics kernel's
// side the user-mode stand-ins share, and the one over the real driver.
#pragma once
#include <cstdint>
#include <memory>
#include "platform/base/graphics_kernel.h"

namespace dxgk {
struct Device;
}

namespace d3d9rt {

using Kernel = plat::GraphicsKernel;

// The graphics kernel stand-in with a started adapter of the real driver
// (scheduler attached); the frame buffer is reached through `frame_buffer`
// at bus address `frame_buffer_bus` for CPU locks of local memory.
std::unique_ptr<Kernel> MakeGraphicsKernel(dxgk::Device* device, uint8_t* frame_buffer, uint64_t frame_buffer_bus);

}  // namespace d3d9rt
