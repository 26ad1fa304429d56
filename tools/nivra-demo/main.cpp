// nivra-demo: boots the simulated machine and walks the driver's road,
// printing what happens on the way.
//
//   nivra-demo [--registry FILE] [--device-id 0xNNNN] [--trace]
//
// The chip model is put on the simulated PCI bus, its configuration header
// is probed the way the HAL does, then the kernel-mode driver is loaded from
// its shared library and the graphics kernel stand-in starts the adapter,
// enumerates its children and stops it again.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nivra/chip_ids.h"
#include "platform/base/log.h"
#include "platform/base/registry.h"
#include "platform/chip/chip_model.h"
#include "platform/dxgkrnl/harness.h"
#include "platform/hal/io.h"

namespace {

struct Options {
    std::string registry_file;
    uint32_t device_id = nivra::kDevKetrinK100;
    bool trace = false;
};

bool ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--registry" && i + 1 < argc) {
            o->registry_file = argv[++i];
        } else if (a == "--device-id" && i + 1 < argc) {
            o->device_id = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
        } else if (a == "--trace") {
            o->trace = true;
        } else {
            std::fprintf(stderr, "usage: nivra-demo [--registry FILE] [--device-id 0xNNNN] [--trace]\n");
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

const char* FamilyName(uint32_t family) {
    switch (family) {
        case nivra::kFamilyParvex: return "Parvex";
        case nivra::kFamilyKetrin: return "Ketrin";
        case nivra::kFamilyMolvar: return "Molvar";
        default: return "none";
    }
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
    const auto d = nivra::DecideChipFromDeviceId(id >> 16);
    std::printf("chip: family %s, kind %u, generation %u\n", FamilyName(nivra::ChipFamilyOf(id >> 16)),
                d.kind, d.generation);
}

void PrintAdapterValues() {
    const char* names[] = {"HardwareInformation.ChipType", "HardwareInformation.DacType",
                           "HardwareInformation.MemorySize", "HardwareInformation.AdapterString",
                           "HardwareRevision", "VideoBusType"};
    for (const char* n : names) {
        auto v = plat::RegGetValue(kDxgkAdapterRegistryKey, n);
        if (!v) continue;
        if (v->data.size() == 4) {
            uint32_t x;
            std::memcpy(&x, v->data.data(), 4);
            std::printf("  %-36s %u (0x%X)\n", n, x, x);
        } else {
            std::string s;
            for (size_t i = 0; i + 1 < v->data.size(); i += 2) {
                if (v->data[i] == 0 && v->data[i + 1] == 0) break;
                s.push_back(static_cast<char>(v->data[i]));
            }
            std::printf("  %-36s \"%s\"\n", n, s.c_str());
        }
    }
}

const char* ChildTypeName(int type) {
    switch (type) {
        case 1: return "video output";
        case 2: return "other";
        case 3: return "interrupt-only";
        default: return "unknown";
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!ParseArgs(argc, argv, &opt)) return 2;

    std::printf("== simulated machine\n");
    if (!opt.registry_file.empty()) {
        std::string err;
        if (!plat::RegLoadFile(opt.registry_file, &err)) {
            std::fprintf(stderr, "registry file %s: %s\n", opt.registry_file.c_str(), err.c_str());
            return 1;
        }
        std::printf("registry options loaded from %s\n", opt.registry_file.c_str());
    }
    plat::ChipConfig cfg;
    cfg.device_id = static_cast<uint16_t>(opt.device_id);
    plat::ChipModel* chip = plat::ChipCreate(cfg);
    PrintProbe(cfg);

    std::printf("\n== kernel-mode driver\n");
    NTSTATUS st = 0;
    std::string err;
    dxgk::Driver* drv = dxgk::LoadDriverLibrary(NIVRA_KMD_PATH, &st, &err);
    if (!drv) {
        std::printf("loading %s failed: 0x%08X %s\n", NIVRA_KMD_PATH, static_cast<unsigned>(st), err.c_str());
        plat::ChipDestroy(chip);
        return 1;
    }
    std::printf("DriverEntry: 0x%08X, callback table registered\n", static_cast<unsigned>(st));

    dxgk::DeviceConfig dc;
    dxgk::Device* dev = dxgk::AddDevice(drv, dc, &st);
    std::printf("AddDevice: 0x%08X\n", static_cast<unsigned>(st));
    int rc = 0;
    if (dev) {
        if (opt.trace) chip->TraceClear();
        ULONG sources = 0, children = 0;
        st = dxgk::StartDevice(dev, &sources, &children);
        std::printf("StartDevice: 0x%08X  video present sources %u, children %u\n",
                    static_cast<unsigned>(st), sources, children);
        if (NT_SUCCESS(st)) {
            PrintAdapterValues();
            std::vector<DXGK_CHILD_DESCRIPTOR> kids;
            if (NT_SUCCESS(dxgk::QueryChildRelations(dev, &kids))) {
                for (const auto& k : kids)
                    std::printf("  child uid 0x%08X  %s\n", k.ChildUid, ChildTypeName(k.ChildDeviceType));
            }
            if (opt.trace) std::printf("register trace of start:\n  %s\n", chip->TraceText("\n  ").c_str());
            st = dxgk::StopDevice(dev);
            std::printf("StopDevice: 0x%08X\n", static_cast<unsigned>(st));
        } else {
            rc = 1;
        }
        st = dxgk::RemoveDevice(dev);
        std::printf("RemoveDevice: 0x%08X  (resources left behind: %zu)\n", static_cast<unsigned>(st),
                    dxgk::LeakedResources());
    } else {
        rc = 1;
    }
    std::printf("graphics-kernel callbacks made by the driver: %zu\n", dxgk::CallLog().size());
    dxgk::UnloadDriver(drv);
    plat::ChipDestroy(chip);
    return rc;
}
