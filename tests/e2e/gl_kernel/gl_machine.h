// The simulated machine of the GL end-to-end test, behind plain functions
// (the graphics kernel's and the Win32 stand-in's headers do not meet in
// one file): a started adapter with its engines and scheduler, and the
// graphics kernel's side over it.
#pragma once
#include <cstdint>
#include <string>

#include "platform/base/graphics_kernel.h"

namespace gl_machine {

// Boots a chip of `device_id` (with the chip model's 3D engine rendering
// what the driver sends when `engine3d`); the graphics kernel's side over it.
plat::GraphicsKernel* Boot(uint16_t device_id, bool engine3d = false);
void Shutdown();
// The address the kernel gives an allocation in the lists it builds.
uint32_t AllocationAddress(uint32_t allocation);
uint32_t SubmittedFence();
uint32_t CompletedFence();
bool WaitForFence(uint32_t fence);
uint32_t Register(uint32_t offset);
std::string EngineFaults();
// What the 3D engine ran: draws, triangles set up, culled, degenerate, pixels written.
std::string Engine3dCounts();

}  // namespace gl_machine
