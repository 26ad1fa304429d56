// Internal to the HAL library: configuration cycles without fault points
// (the HAL bus-data calls run the fault points themselves) and the probe for
// a populated bus.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

size_t PciConfigReadNoFault(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t offset, void* buf,
                            size_t len);
size_t PciConfigWriteNoFault(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t offset,
                             const void* buf, size_t len);
// Bus 0 always exists; another bus exists when some device answers on it.
bool PciBusPresent(uint32_t bus);

}  // namespace plat
