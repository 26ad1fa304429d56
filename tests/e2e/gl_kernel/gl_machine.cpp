#include "tests/e2e/gl_kernel/gl_machine.h"

#include <memory>

#include "nivra/chip_ids.h"
#include "platform/chip/engines.h"
#include "platform/d3d9rt/kernel_side.h"
#include "platform/dxgkrnl/allocations.h"
#include "platform/dxgkrnl/scheduler.h"
#include "tests/support/scheduled_adapter.h"

namespace gl_machine {
namespace {

class Machine : public nivra_test::ScheduledAdapterTest {
public:
    void TestBody() override {}
    void Boot(uint16_t device_id, bool engine3d) {
        SetUp();
        BootScheduled(device_id);
        if (engine3d && chip) plat::ChipAddEngine3d(chip);
        // With the engine the CPU reaches video memory through the frame
        // buffer, so that a lock sees what the chip drew.
        if (device && engine3d) kernel = d3d9rt::MakeGraphicsKernel(device, chip->FrameBuffer(), FrameBufferBus());
        else if (device) kernel = d3d9rt::MakeGraphicsKernel(device, nullptr, 0);
    }
    void Down() {
        kernel.reset();
        TearDown();
    }
    using ScheduledAdapterTest::chip;
    using ScheduledAdapterTest::device;
    std::unique_ptr<d3d9rt::Kernel> kernel;
};

std::unique_ptr<Machine> g_machine;

}  // namespace

plat::GraphicsKernel* Boot(uint16_t device_id, bool engine3d) {
    g_machine = std::make_unique<Machine>();
    g_machine->Boot(device_id, engine3d);
    return g_machine->kernel.get();
}

void Shutdown() {
    if (g_machine) g_machine->Down();
    g_machine.reset();
}

uint32_t AllocationAddress(uint32_t allocation) {
    DXGK_ALLOCATIONLIST e{};
    const bool write = true;
    const D3DKMT_HANDLE h = allocation;
    if (dxgk::BuildAllocationList(g_machine->device, &h, &write, 1, &e) != STATUS_SUCCESS) return 0;
    return static_cast<uint32_t>(e.PhysicalAddress.QuadPart);
}

uint32_t SubmittedFence() { return dxgk::SubmittedFence(g_machine->device); }
uint32_t CompletedFence() { return dxgk::CompletedFence(g_machine->device); }
bool WaitForFence(uint32_t fence) { return dxgk::WaitForFence(g_machine->device, fence); }
uint32_t Register(uint32_t offset) { return g_machine->chip->Register(offset); }
std::string EngineFaults() { return plat::ChipEnginesOf(g_machine->chip)->FaultText(); }
std::string Engine3dCounts() {
    const plat::Engine3dStats s = plat::ChipEnginesOf(g_machine->chip)->Stats3d();
    return "draws " + std::to_string(s.draws) + ", triangles " + std::to_string(s.triangles) + ", culled " +
           std::to_string(s.culled) + ", degenerate " + std::to_string(s.degenerate) + ", pixels " +
           std::to_string(s.pixels);
}

}  // namespace gl_machine
