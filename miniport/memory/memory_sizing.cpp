// Aperture sizing through the AGP bus services and the control interface's
// small helpers.
#include "miniport/memory/memory_sizing.h"

#include <string>
#include <cstring>
#include "miniport/bios/registry_params.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"

namespace {

constexpr uint32_t kInvalidParameter = 87;

// Asks for one version of the services into a zeroed local copy and stores it only on success, so
// a refused query leaves agp_bus and agp_bus_version as they were. A missing DxgkCbQueryServices
// callback counts as a refusal.
bool QueryVersion(AdapterContext* ctx, USHORT version, USHORT size) {
    HwState* hw = ctx->hw;
    AGP_BUS_INTERFACE iface;
    std::memset(&iface, 0, sizeof(iface));
    iface.Size = size;
    iface.Version = version;
    if (!ctx->dxgk.DxgkCbQueryServices ||
        !NT_SUCCESS(ctx->dxgk.DxgkCbQueryServices(ctx->dxgk.DeviceHandle, kDxgkServicesAgpBus,
                                                  reinterpret_cast<INTERFACE*>(&iface))))
        return false;
    // A version 1 answer must not leave a SetRate pointer that a later caller could take for a
    // usable one.
    if (version == AGP_BUS_INTERFACE_VERSION_1) iface.SetRate = nullptr;
    hw->agp_bus = iface;
    // The nonzero version doubles as the "services obtained" flag that AgpInterfaceQuery and
    // AgpProbeRelease test.
    hw->agp_bus_version = version;
    return true;
}

}  // namespace

bool AgpInterfaceQuery(AdapterContext* ctx) {
    if (!ctx || !ctx->hw) return false;
    if (ctx->hw->agp_bus_version) return true;
    return QueryVersion(ctx, AGP_BUS_INTERFACE_VERSION_2, kAgpBusInterfaceSizeV2) ||
           QueryVersion(ctx, AGP_BUS_INTERFACE_VERSION_1, kAgpBusInterfaceSizeV1);
}

// Each step needs the handle the previous one produced, so every failure branch undoes exactly the
// steps already completed, newest first. The branches also null the handles, so a later
// AgpProbeRelease on the failed probe frees nothing. The caller sets only probe->pages; the other
// fields are overwritten here.
bool AgpProbeTake(AdapterContext* ctx, AgpProbe* probe) {
    if (!probe || !AgpInterfaceQuery(ctx)) return false;
    const AGP_BUS_INTERFACE& agp = ctx->hw->agp_bus;
    PVOID c = agp.Context;
    probe->physical_handle = nullptr;
    probe->virtual_handle = nullptr;
    probe->address = nullptr;
    probe->aperture.QuadPart = 0;
    if (!NT_SUCCESS(agp.ReservePhysical(c, probe->pages, MmCached, &probe->physical_handle,
                                        &probe->aperture)))
        return false;
    if (!NT_SUCCESS(agp.CommitPhysical(c, probe->physical_handle, probe->pages, 0))) {
        agp.ReleasePhysical(c, probe->physical_handle);
        probe->physical_handle = nullptr;
        return false;
    }
    // From here on the physical pages are committed, so undoing them takes FreePhysical before
    // ReleasePhysical.
    if (!NT_SUCCESS(agp.ReserveVirtual(c, nullptr, probe->physical_handle, &probe->virtual_handle))) {
        agp.FreePhysical(c, probe->physical_handle, probe->pages, 0);
        agp.ReleasePhysical(c, probe->physical_handle);
        probe->physical_handle = nullptr;
        return false;
    }
    if (!NT_SUCCESS(agp.CommitVirtual(c, probe->virtual_handle, probe->pages, 0, &probe->address))) {
        agp.ReleaseVirtual(c, probe->virtual_handle);
        agp.FreePhysical(c, probe->physical_handle, probe->pages, 0);
        agp.ReleasePhysical(c, probe->physical_handle);
        probe->virtual_handle = nullptr;
        probe->physical_handle = nullptr;
        probe->address = nullptr;
        return false;
    }
    return true;
}

// Null handles are skipped and all are cleared at the end, so a second call does nothing.
// probe->pages must still hold the count used for the take, because both free calls pass it again.
void AgpProbeRelease(AdapterContext* ctx, AgpProbe* probe) {
    if (!ctx || !ctx->hw || !probe || !ctx->hw->agp_bus_version) return;
    const AGP_BUS_INTERFACE& agp = ctx->hw->agp_bus;
    PVOID c = agp.Context;
    if (probe->virtual_handle) {
        agp.FreeVirtual(c, probe->virtual_handle, probe->pages, 0);
        agp.ReleaseVirtual(c, probe->virtual_handle);
    }
    if (probe->physical_handle) {
        agp.FreePhysical(c, probe->physical_handle, probe->pages, 0);
        agp.ReleasePhysical(c, probe->physical_handle);
    }
    probe->virtual_handle = nullptr;
    probe->physical_handle = nullptr;
    probe->address = nullptr;
}

void ApertureSizing(AdapterContext* ctx) {
    if (!ctx || !ctx->hw) return;
    HwState* hw = ctx->hw;
    hw->aperture_size_mb = 0;
    // The sizes tried are powers of two, largest first, so the first success is the answer. The
    // probe is given back at once: only its size is kept.
    for (uint32_t pages = kAgpProbeFirstPages; pages >= kAgpProbeLastPages; pages /= 2) {
        AgpProbe probe{};
        probe.pages = pages;
        if (AgpProbeTake(ctx, &probe)) {
            // With 4 KB pages, 256 pages make 1 MB, hence the shift by 8: 65536 pages give 256 MB
            // and the last try, 256 pages, gives 1.
            hw->aperture_size_mb = (pages >> 8) & 0xFFF;
            AgpProbeRelease(ctx, &probe);
            return;
        }
    }
}

// Nothing is written to the destination unless every check passes; 0 reports success. The memcpy
// puts no alignment demand on either pointer.
uint32_t RegistryDwordCallback(RegistryDestination* destination, const void* data, uint32_t length) {
    if (length != 4 || !destination || !destination->data || destination->capacity < 4 || !data)
        return kInvalidParameter;
    std::memcpy(destination->data, data, 4);
    destination->length = 4;
    return 0;
}

uint32_t CountSetBits(uint32_t value) {
    uint32_t n = 0;
    // Each pass clears the lowest set bit, so the loop runs once per set bit: 12 (1100) becomes 8,
    // then 0, giving 2.
    for (; value; value &= value - 1) ++n;
    return n;
}

// The buffer must already hold a terminated string, since its current length is measured first; an
// empty one needs a leading zero.
bool AppendWideString(char16_t* buffer, size_t capacity, const char16_t* text) {
    if (!buffer || !text || capacity == 0) return false;
    const size_t have = std::char_traits<char16_t>::length(buffer);
    const size_t add = std::char_traits<char16_t>::length(text);
    // Testing have first keeps the subtraction from wrapping. With capacity 8 and 5 characters
    // present, at most 2 more fit beside the terminator.
    if (have >= capacity || add > capacity - 1 - have) return false;
    std::memcpy(buffer + have, text, (add + 1) * sizeof(char16_t));
    return true;
}

bool FormatDecimalWide(uint32_t value, char16_t* buffer, size_t capacity) {
    // The largest 32-bit value has 10 digits, which leaves room for the terminator in the reversed
    // copy below.
    char16_t digits[11];
    size_t n = 0;
    // Digits come out lowest first, so 305 is collected as 5, 0, 3 and reversed below. Testing at
    // the end of the loop makes 0 yield one digit.
    do {
        digits[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value);
    char16_t text[11];
    for (size_t i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = 0;
    return AppendWideString(buffer, capacity, text);
}

bool AppendVersionText(uint32_t major, uint32_t packed, char16_t* buffer, size_t capacity) {
    if (major == 0) return true;
    if (!buffer || capacity == 0) return false;
    // Built apart so that a text that does not fit leaves the buffer alone.
    char16_t text[40] = {};
    // The inner results need no check: 10 digits, two dots and two 16-bit parts of up to 5 digits
    // come to 22 characters, well under 40. For example, major 6 with packed 0x00011DB1 gives
    // "6.1.7601".
    FormatDecimalWide(major, text, std::size(text));
    AppendWideString(text, std::size(text), u".");
    FormatDecimalWide(packed >> 16, text, std::size(text));
    AppendWideString(text, std::size(text), u".");
    FormatDecimalWide(packed & 0xFFFF, text, std::size(text));
    return AppendWideString(buffer, capacity, text);
}
