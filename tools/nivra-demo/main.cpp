// nivra-demo: boots the simulated machine and walks the driver's road,
// printing what happens on the way.
//
//   nivra-demo [--registry FILE] [--device-id 0xNNNN] [--trace] [--frames DIR]
//
// The chip model (a Molvar M400 unless --device-id names another) is put on
// the simulated PCI bus, its configuration header is probed the way the HAL
// does, then the kernel-mode driver is loaded from its shared library and the
// graphics kernel stand-in starts the adapter. Along the road: what the
// adapter reports, command buffers through Render, Patch and SubmitCommand
// to the chip's engines and their fences back through the interrupt routine
// and the DPC, a present and a pointer update, and a layer command buffer
// travelling to the chip, a GL layer context's command buffer through the
// OpenGL driver's kick-off and kernel thunks to the chip and its fence back;
// the Direct3D frames are rendered by the chip's 3D
// engine and, with --frames, written into DIR as frame-000.png, frame-001.png
// and so on. The exit status is 0 when every step succeeded.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "nivra/chip_ids.h"
#include "platform/base/platform_reset.h"
#include "platform/base/registry.h"
#include "platform/chip/chip_model.h"
#include "platform/chip/engines.h"
#include "platform/dxgkrnl/harness.h"
#include "platform/dxgkrnl/scheduler.h"
#include "platform/hal/io.h"
#include "platform/ntos/ntos.h"
#include "tools/nivra-demo/demo.h"

namespace {

bool ParseArgs(int argc, char** argv, demo::Options* o) {
    o->device_id = nivra::kDevMolvarM400;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--registry" && i + 1 < argc) {
            o->registry_file = argv[++i];
        } else if (a == "--device-id" && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long id = std::strtoul(argv[++i], &end, 0);
            if (!end || *end || id > 0xFFFF) {
                std::fprintf(stderr, "--device-id takes a 16-bit number\n");
                return false;
            }
            o->device_id = static_cast<uint32_t>(id);
        } else if (a == "--trace") {
            o->trace = true;
        } else if (a == "--frames" && i + 1 < argc && argv[i + 1][0] != '\0') {
            o->frames_dir = argv[++i];
        } else {
            std::fprintf(stderr, "usage: nivra-demo [--registry FILE] [--device-id 0xNNNN] [--trace] [--frames DIR]\n");
            return false;
        }
    }
    return true;
}

uint32_t Config32(uint32_t bus, uint32_t dev, uint32_t offset) {
    uint32_t v = 0;
    plat::PciConfigRead(bus, dev, 0, offset, &v, sizeof v);
    return v;
}

// The Molvar family (and the simulation model, which the driver presents as
// one of them) decodes its frame buffer through the first BAR, the other
// families their registers.
plat::ChipConfig ChipFor(uint32_t device_id) {
    plat::ChipConfig c;
    c.device_id = static_cast<uint16_t>(device_id);
    if (nivra::ChipFamilyOf(device_id) == nivra::kFamilyMolvar || device_id == nivra::kDevCModel) {
        c.bars[0] = {plat::ChipBarKind::FrameBuffer, 0xC0000000, 0x08000000};
        c.bars[1] = {plat::ChipBarKind::Registers, 0xFE800000, 0x80000};
    }
    return c;
}

void PrintProbe(const plat::ChipConfig& cfg) {
    const uint32_t id = Config32(cfg.bus, cfg.device, 0x00);
    const uint32_t class_rev = Config32(cfg.bus, cfg.device, 0x08);
    const uint32_t subsys = Config32(cfg.bus, cfg.device, 0x2C);
    std::printf("PCI %u:%u.0  vendor 0x%04X device 0x%04X revision 0x%02X class 0x%06X\n", cfg.bus,
                cfg.device, id & 0xFFFF, id >> 16, class_rev & 0xFF, class_rev >> 8);
    std::printf("           subsystem 0x%04X:0x%04X\n", subsys & 0xFFFF, subsys >> 16);
    for (uint32_t bar = 0; bar < plat::kChipMaxBars; ++bar) {
        const uint32_t v = Config32(cfg.bus, cfg.device, 0x10 + 4 * bar);
        if (v != 0) std::printf("           BAR%u 0x%08X\n", bar, v & ~0xFu);
    }
}

// Everything after a successful start, then the stop.
void StartedRoad(demo::Demo& d) {
    demo::ReportAdapter(d);
    if (d.opt.trace) std::printf("register trace of start:\n  %s\n", d.chip->TraceText("\n  ").c_str());

    demo::Section("kernel road");
    dxgk::SchedulerConfig sc;
    sc.chip = d.chip;
    // DMA buffers in the aperture, where the engine fetches them itself.
    sc.dma_segment_id = d.aperture_segment;
    NTSTATUS st = dxgk::SchedulerAttach(d.device, sc);
    d.scheduler = NT_SUCCESS(st);
    if (demo::Check(d, d.scheduler, "DxgkDdiCreateDevice through the scheduler", st)) {
        std::printf("DxgkDdiCreateDevice: driver device %p, DMA buffers in segment %u\n",
                    dxgk::SchedulerDriverDevice(d.device), sc.dma_segment_id);
        demo::KernelRoad(d);
        demo::Section("present and pointer");
        demo::DisplayRoad(d);
        demo::Section("layer road");
        demo::LayerRoad(d);
        demo::Section("OpenGL road");
        demo::GlRoad(d);
        demo::GlSoftFrame(d);
        demo::Section("Direct3D road");
        demo::Direct3DRoad(d);
        dxgk::SchedulerDetach(d.device);
    }

    demo::Section("stop");
    st = dxgk::StopDevice(d.device);
    std::printf("StopDevice: %s\n", demo::Status(st).c_str());
    demo::Check(d, NT_SUCCESS(st), "StopDevice", st);
}

}  // namespace

int main(int argc, char** argv) {
    demo::Demo d;
    if (!ParseArgs(argc, argv, &d.opt)) return 2;

    demo::Section("simulated machine");
    // Every stand-in in its boot state (the kernel's system and user
    // processes among it), before the options are loaded.
    dxgk::Reset();
    NtosReset();
    plat::PlatformResetBase();
    plat::BusDetachAll();
    plat::HalReset();
    if (!d.opt.registry_file.empty()) {
        std::string err;
        if (!plat::RegLoadFile(d.opt.registry_file, &err)) {
            std::fprintf(stderr, "registry file %s: %s\n", d.opt.registry_file.c_str(), err.c_str());
            return 1;
        }
        std::printf("registry options loaded from %s\n", d.opt.registry_file.c_str());
    }
    const plat::ChipConfig cfg = ChipFor(d.opt.device_id);
    d.chip = plat::ChipCreate(cfg);
    // The engines that consume the ring, write fences and raise interrupts.
    plat::ChipAddEngines(d.chip);
    PrintProbe(cfg);
    const auto chip = nivra::DecideChipFromDeviceId(cfg.device_id);
    d.generation = chip.generation;
    std::printf("chip found: family %s, kind %u, generation %u\n", demo::FamilyName(nivra::ChipFamilyOf(cfg.device_id)),
                chip.kind, chip.generation);

    demo::Section("kernel-mode driver");
    NTSTATUS st = 0;
    std::string err;
    d.driver = dxgk::LoadDriverLibrary(NIVRA_KMD_PATH, &st, &err);
    if (!d.driver) {
        std::printf("loading %s failed: %s %s\n", NIVRA_KMD_PATH, demo::Status(st).c_str(), err.c_str());
        plat::ChipDestroy(d.chip);
        return 1;
    }
    d.table = dxgk::DriverTable(d.driver);
    std::printf("DriverEntry: %s, callback table registered\n", demo::Status(st).c_str());

    dxgk::DeviceConfig dc;
    dc.pci_bus = cfg.bus;
    dc.pci_device = cfg.device;
    d.device = dxgk::AddDevice(d.driver, dc, &st);
    std::printf("AddDevice: %s\n", demo::Status(st).c_str());
    if (demo::Check(d, d.device != nullptr, "AddDevice", st)) {
        if (d.opt.trace) d.chip->TraceClear();
        ULONG sources = 0, children = 0;
        st = dxgk::StartDevice(d.device, &sources, &children);
        std::printf("StartDevice: %s  video present sources %u, children %u\n", demo::Status(st).c_str(), sources,
                    children);
        if (demo::Check(d, NT_SUCCESS(st), "StartDevice", st)) StartedRoad(d);
        st = dxgk::RemoveDevice(d.device);
        const size_t leaked = dxgk::LeakedResources();
        std::printf("RemoveDevice: %s  (resources left behind: %zu)\n", demo::Status(st).c_str(), leaked);
        demo::Check(d, NT_SUCCESS(st) && leaked == 0, "RemoveDevice with nothing left behind", st);
    }
    std::printf("graphics-kernel callbacks made by the driver: %zu\n", dxgk::CallLog().size());
    dxgk::UnloadDriver(d.driver);
    plat::ChipDestroy(d.chip);

    demo::Section("result");
    if (d.failures) {
        std::printf("%d step(s) failed\n", d.failures);
        return 1;
    }
    std::printf("every step succeeded\n");
    return 0;
}
