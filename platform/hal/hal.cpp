/*
 * Serves PCI configuration reads and writes by checking the request, cutting its length to the
 * space, splitting the slot number and handing the transfer to the simulated bus. Both directions
 * share the same checks, and a refused request or an armed fault point returns before the buffer
 * is touched.
 */
#include "platform/hal/hal.h"

#include <algorithm>
#include <cstring>

#include "platform/base/fault.h"
#include "platform/hal/hal_internal.h"

namespace {

constexpr ULONG kMaxBus = 255;

bool ValidRequest(BUS_DATA_TYPE type, ULONG bus, PVOID buffer, ULONG offset, ULONG length) {
    return type == PCIConfiguration && bus <= kMaxBus && buffer != nullptr && length != 0 &&
           offset < kPciConfigSpaceSize;
}

}  // namespace

ULONG HalGetBusDataByOffset(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber,
                            PVOID Buffer, ULONG Offset, ULONG Length) {
    if (!ValidRequest(BusDataType, BusNumber, Buffer, Offset, Length)) return 0;
    if (plat::FaultHit("hal.PciConfigRead")) return 0;
    // ValidRequest has already ensured Offset is below 256, so this unsigned subtraction cannot
    // wrap. Offset 252 with Length 16 gives 4.
    const ULONG len = std::min(Length, kPciConfigSpaceSize - Offset);
    const ULONG dev = SlotNumber & 0x1F;
    // Slot 0x2B, for example, splits into device 11 and function 1.
    const ULONG fn = (SlotNumber >> 5) & 0x7;
    size_t n = plat::PciConfigReadNoFault(BusNumber, dev, fn, Offset, Buffer, len);
    if (n > 0) return static_cast<ULONG>(n);
    // Zero bytes read can mean an empty slot or an absent bus; only this check separates them.
    if (!plat::PciBusPresent(BusNumber)) return 0;
    // An empty slot on a live bus reads as an invalid vendor id.
    std::memset(Buffer, 0xFF, std::min<ULONG>(len, 2));
    return 2;
}

ULONG HalSetBusDataByOffset(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber,
                            PVOID Buffer, ULONG Offset, ULONG Length) {
    if (!ValidRequest(BusDataType, BusNumber, Buffer, Offset, Length)) return 0;
    if (plat::FaultHit("hal.PciConfigWrite")) return 0;
    const ULONG len = std::min(Length, kPciConfigSpaceSize - Offset);
    const ULONG dev = SlotNumber & 0x1F;
    const ULONG fn = (SlotNumber >> 5) & 0x7;
    // A zero count is passed on without a bus check, so here an empty slot and an absent bus look
    // alike.
    return static_cast<ULONG>(plat::PciConfigWriteNoFault(BusNumber, dev, fn, Offset, Buffer, len));
}
