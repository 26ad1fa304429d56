// What the started adapter says about itself: its private adapter
// information, the values it wrote under its registry key, its driver caps,
// its segments and its children.
#include <cstring>
#include <string>
#include <vector>

#include "nivra/chip_ids.h"
#include "nivra/private_adapter_info.h"
#include "platform/base/registry.h"
#include "platform/dxgkrnl/dxgk_memory.h"
#include "tools/nivra-demo/demo.h"

namespace demo {

// Prints a report on the started adapter from four kinds of driver query and from values in its
// registry key. ReportAdapter runs the sections in turn, and each passes its query's status
// through Check and ends early if that failed, leaving the later sections to run. RegistryText
// turns a stored value into printable text for two of them. Besides printing, the segment section
// fills the Demo object with the segment list and with one aperture and one local segment id.
const char* FamilyName(uint32_t family) {
    switch (family) {
        case nivra::kFamilyParvex: return "Parvex";
        case nivra::kFamilyKetrin: return "Ketrin";
        case nivra::kFamilyMolvar: return "Molvar";
        default: return "none";
    }
}

namespace {

// Names a child's device type; a number outside 1 to 3 is printed as "unknown".
const char* ChildTypeName(int type) {
    switch (type) {
        case 1: return "video output";
        case 2: return "other";
        case 3: return "interrupt-only";
        default: return "unknown";
    }
}

// A registry value of the adapter as text: a DWORD in decimal and hex, a
// UTF-16 string as its characters.
bool RegistryText(const char* name, std::string* text, uint32_t* dword = nullptr) {
    // A missing value returns false and leaves both outputs as they were.
    auto v = plat::RegGetValue(kDxgkAdapterRegistryKey, name);
    if (!v) return false;
    char buf[64];
    // The kind of value is judged by its size alone: exactly four bytes are taken as a DWORD. A
    // three-character string with its terminator has eight bytes and goes to the loop below.
    if (v->data.size() == 4) {
        uint32_t x;
        std::memcpy(&x, v->data.data(), 4);
        if (dword) *dword = x;
        std::snprintf(buf, sizeof buf, "%u (0x%X)", x, x);
        *text = buf;
        return true;
    }
    std::string s = "\"";
    // Keeps the low byte of each UTF-16 unit, which is right for ASCII text, and stops at the
    // first zero unit. The `i + 1` test drops an odd last byte and copes with empty data, which
    // gives a pair of quotes.
    for (size_t i = 0; i + 1 < v->data.size(); i += 2) {
        if (v->data[i] == 0 && v->data[i + 1] == 0) break;
        s.push_back(static_cast<char>(v->data[i]));
    }
    *text = s + "\"";
    return true;
}

void PrintRegistryValues() {
    const char* names[] = {"HardwareInformation.ChipType", "HardwareInformation.DacType",
                           "HardwareInformation.MemorySize", "HardwareInformation.AdapterString",
                           "HardwareRevision", "VideoBusType"};
    std::printf("registry values written by the driver:\n");
    for (const char* n : names) {
        std::string text;
        // Values the driver did not write are left out of the list without a message.
        if (RegistryText(n, &text)) std::printf("  %-36s %s\n", n, text.c_str());
    }
}

void PrintPrivateInfo(Demo& d) {
    nivra::PrivateAdapterInfo info{};
    const NTSTATUS st = dxgk::QueryAdapterInfo(d.device, DXGKQAITYPE_UMDRIVERPRIVATE, nullptr, 0, &info,
                                               sizeof info);
    // Nothing below can be printed without the structure, so a failed query ends this section.
    if (!Check(d, NT_SUCCESS(st), "QueryAdapterInfo (private adapter information)", st)) return;
    const nivra::ChipDecision chip = nivra::DecideChipAtStart(info.DeviceId);
    std::printf("adapter: family %s, kind %u, generation %u (device 0x%04X revision 0x%02X, subsystem 0x%04X:0x%04X)\n",
                FamilyName(nivra::ChipFamilyOf(info.DeviceId)), chip.kind, chip.generation, info.DeviceId,
                info.RevisionId, info.SubsystemVendorId, info.SubsystemId);
    std::string name, real;
    uint32_t real_id = 0;
    if (RegistryText("HardwareInformation.ChipType", &name)) {
        // The ID is compared only after the value was found. If it was not stored as a DWORD,
        // real_id stays 0.
        const bool model = RegistryText("CModel_RealDeviceID", &real, &real_id) && real_id == nivra::kDevCModel;
        std::printf("         %s %s\n", model ? "simulation model of the chip, presented by the driver as" : "chip",
                    name.c_str());
    }
    std::printf("         bus %u slot %u, feature flags 0x%08X, reserved area 0x%X bytes at 0x%08X\n",
                info.BusNumber, info.SlotNumber, info.FeatureFlags, info.ReservedAreaSize,
                info.ReservedAreaOffset);
    // The reserved area lies at the top of video memory.
    const uint64_t memory = uint64_t{info.ReservedAreaOffset} + info.ReservedAreaSize;
    uint32_t registered = 0;
    std::string text;
    const bool in_registry = RegistryText("HardwareInformation.MemorySize", &text, &registered);
    // The shift turns bytes into megabytes: a reserved area of 0x100000 bytes at 0x0FF00000 ends
    // at 0x10000000, which prints as 256 MB. The sum is formed in 64 bits, so an area ending at 4
    // GB does not wrap to 0.
    std::printf("memory: %llu MB (the top of the driver's reserved area); HardwareInformation.MemorySize %s\n",
                static_cast<unsigned long long>(memory >> 20), in_registry ? text.c_str() : "not written");
    // The sum exceeds the area's size only when its offset is not zero, so this fails for an area
    // placed at address 0.
    Check(d, memory > info.ReservedAreaSize, "video memory sized");
}

void PrintCaps(Demo& d) {
    DXGK_DRIVERCAPS caps{};
    const NTSTATUS st = dxgk::QueryAdapterInfo(d.device, DXGKQAITYPE_DRIVERCAPS, nullptr, 0, &caps, sizeof caps);
    if (!Check(d, NT_SUCCESS(st), "QueryAdapterInfo (driver caps)", st)) return;
    std::printf("driver caps: pointer %ux%u (caps 0x%X), allocation slots %u, presentation caps 0x%X, "
                "flip caps 0x%X, engines %u\n",
                caps.MaxPointerWidth, caps.MaxPointerHeight, caps.PointerCaps, caps.MaxAllocationListSlotId,
                caps.PresentationCaps, caps.FlipCaps, caps.GpuEngineTopology);
}

void PrintSegments(Demo& d) {
    // The list is stored in the Demo object, so it outlives this function.
    const NTSTATUS st = dxgk::QuerySegments(d.device, &d.segments);
    if (!Check(d, NT_SUCCESS(st), "QueryAdapterInfo (segments)", st)) return;
    std::printf("segments: %zu (paging buffers %u bytes in segment %u)\n", d.segments.segments.size(),
                d.segments.paging_buffer_size, d.segments.paging_segment);
    for (const dxgk::Segment& s : d.segments.segments) {
        // Either flag is enough to count a segment as an aperture.
        const bool aperture = (s.flags & (DXGK_SEGMENTFLAGS_APERTURE | DXGK_SEGMENTFLAGS_AGP)) != 0;
        // The first segment of each kind wins. An id of 0 means none chosen yet, so an id that was
        // set earlier is kept.
        if (aperture && !d.aperture_segment) d.aperture_segment = s.id;
        if (!aperture && !d.local_segment) d.local_segment = s.id;
        // Sizes are cut to whole megabytes, so a segment smaller than 1 MB shows as 0.
        std::printf("  segment %u  %-14s %6llu MB  GPU base 0x%08llX  bus 0x%08llX  flags 0x%X\n", s.id,
                    aperture ? "aperture" : "local memory", static_cast<unsigned long long>(s.size >> 20),
                    static_cast<unsigned long long>(s.base_address), static_cast<unsigned long long>(s.bus_base),
                    s.flags);
    }
}

void PrintChildren(Demo& d) {
    std::vector<DXGK_CHILD_DESCRIPTOR> kids;
    const NTSTATUS st = dxgk::QueryChildRelations(d.device, &kids);
    // An empty list is not a failure; it prints a count of 0.
    if (!Check(d, NT_SUCCESS(st), "QueryChildRelations", st)) return;
    std::printf("children: %zu\n", kids.size());
    for (const auto& k : kids) std::printf("  child uid 0x%08X  %s\n", k.ChildUid, ChildTypeName(k.ChildDeviceType));
}

}  // namespace

// PrintSegments has to run before code that reads the segment ids from `d`; the other sections
// leave no such results in it directly.
void ReportAdapter(Demo& d) {
    PrintPrivateInfo(d);
    PrintRegistryValues();
    PrintCaps(d);
    PrintSegments(d);
    PrintChildren(d);
}

}  // namespace demo
