// The graphics kernel's callbacks (DXGKRNL_INTERFACE) and the adapter's
// resources as the bus assigned them.
#include <algorithm>
#include <cstring>
#include "platform/base/fault.h"
#include "platform/base/log.h"
#include "platform/base/physmem.h"
#include "platform/base/userguard.h"
#include "platform/dxgkrnl/agp_bus.h"
#include "platform/dxgkrnl/allocations.h"
#include "platform/dxgkrnl/dxgk_state.h"
#include "platform/dxgkrnl/scheduler.h"
#include "platform/hal/io.h"

namespace dxgk {
namespace {

// Conventional PCI configuration space in bytes. DeviceSpace checks driver requests against it, so
// the PCI Express extended space, from offset 256 up, is refused.
constexpr ULONG kConfigSpaceSize = 256;

// Runs the fault point of a callback; true (with *status set) when it fires.
bool Refused(const char* callback, NTSTATUS* status) {
    // The fault point is named after the callback, for example dxgk.DxgkCbMapMemory. When it does
    // not fire, *status is left untouched, so callers must set it to STATUS_SUCCESS first. Callers
    // test it after their argument checks, and the empty branches that follow it need no code
    // because the status is already set.
    int32_t armed = 0;
    if (!plat::FaultHit(std::string("dxgk.") + callback, &armed)) return false;
    *status = armed;
    return true;
}

// The value starts as all ones, so a read that stores nothing looks like an absent PCI device.
// BuildResources relies on this when it compares results with 0xFFFFFFFF.
uint32_t ConfigRead32(const Device* d, uint32_t offset) {
    uint32_t v = 0xFFFFFFFF;
    plat::PciConfigRead(d->config.pci_bus, d->config.pci_device, d->config.pci_function, offset, &v,
                        4);
    return v;
}

void ConfigWrite32(const Device* d, uint32_t offset, uint32_t v) {
    plat::PciConfigWrite(d->config.pci_bus, d->config.pci_device, d->config.pci_function, offset,
                         &v, 4);
}

// Size of a base address register by the usual probe: write all ones, read
// the mask back, restore.
uint32_t ProbeBarMask(const Device* d, uint32_t offset, uint32_t all_ones) {
    // Between the two writes the register holds the probe value instead of the real base, so
    // nothing may use the range meanwhile. The caller picks the probe value: ReadRom passes
    // 0xFFFFF800, which keeps bit 0, the ROM's decode enable, clear during the probe.
    const uint32_t original = ConfigRead32(d, offset);
    ConfigWrite32(d, offset, all_ones);
    const uint32_t mask = ConfigRead32(d, offset);
    ConfigWrite32(d, offset, original);
    return mask;
}

// Reads [offset, offset + length) of the expansion ROM; returns bytes read.
ULONG ReadRom(const Device* d, void* buffer, ULONG offset, ULONG length) {
    auto* out = static_cast<uint8_t*>(buffer);
    // A ROM image in the configuration takes precedence and the hardware is not touched. Reads
    // past its end are cut short: with a 1000-byte image, offset 900 and length 200 give 100
    // bytes, and offset 1000 gives 0.
    if (!d->config.rom_image.empty()) {
        const size_t size = d->config.rom_image.size();
        if (offset >= size) return 0;
        const ULONG n = static_cast<ULONG>(std::min<size_t>(length, size - offset));
        std::memcpy(out, d->config.rom_image.data() + offset, n);
        return n;
    }
    // Offset 0x30 is the expansion ROM base register of a PCI device. Bit 0 enables decoding and
    // the address starts at bit 11, hence the 0xFFFFF800 masks. The original value is kept whole
    // so that the enable bit can be put back as it was.
    const uint32_t original = ConfigRead32(d, 0x30);
    const uint32_t mask = ProbeBarMask(d, 0x30, 0xFFFFF800u) & 0xFFFFF800u;
    const uint64_t base = original & 0xFFFFF800u;
    if (mask == 0 || base == 0) return 0;
    // The lowest writable address bit gives the size: a mask of 0xFFFF0000 inverts to 0xFFFF, and
    // adding 1 gives 0x10000, or 64 KB.
    const uint64_t size = static_cast<uint64_t>(~mask) + 1;
    if (offset >= size) return 0;
    const ULONG n = static_cast<ULONG>(std::min<uint64_t>(length, size - offset));
    ConfigWrite32(d, 0x30, original | 1u);  // decode on while we read
    void* rom = plat::MmioMap(base, static_cast<size_t>(size));
    if (rom) {
        uint64_t phys = 0;
        // If the mapping translates to a physical address, the bytes are fetched one at a time
        // through RegRead8; otherwise the mapping is read as plain memory.
        if (plat::MmioTranslate(rom, &phys)) {
            auto* regs = static_cast<volatile uint8_t*>(rom);
            for (ULONG i = 0; i < n; ++i) out[i] = plat::RegRead8(regs + offset + i);
        } else {
            std::memcpy(out, static_cast<const uint8_t*>(rom) + offset, n);
        }
        plat::MmioUnmap(rom, static_cast<size_t>(size));
    }
    // Restoring happens outside the check of the mapping, so a failed MmioMap does not leave ROM
    // decoding switched on.
    ConfigWrite32(d, 0x30, original);
    // The mapping is gone by now; the pointer merely tells whether it had succeeded.
    return rom ? n : 0;
}

// ---------------------------------------------------------------------------

NTSTATUS CbEvalAcpiMethod(HANDLE handle, ULONG device_uid, PVOID input, ULONG input_size,
                          PVOID output, ULONG output_size) {
    // The lock covers the whole call, because FindDeviceLocked and LogLocked expect it to be held.
    // It is a plain std::mutex, so code running under it must not enter another callback that
    // takes it.
    std::lock_guard<std::mutex> lock(S().mu);
    Device* d = FindDeviceLocked(handle);
    NTSTATUS status = STATUS_SUCCESS;
    std::string method;
    const auto* in = static_cast<const ACPI_EVAL_INPUT_BUFFER*>(input);
    // The name is collected before the other checks so that a refused call is still logged with
    // its method. Unprintable characters become question marks, and the size test keeps a short
    // input buffer from being read.
    if (in && input_size >= sizeof(ACPI_EVAL_INPUT_BUFFER)) {
        for (UCHAR c : in->MethodName) method.push_back(c >= 0x20 && c < 0x7F ? char(c) : '?');
    }
    // The order of these tests decides which status a caller sees: malformed input first, then the
    // fault point, then an unknown object or method, and last the output buffer.
    if (!d || !in || input_size < sizeof(ACPI_EVAL_INPUT_BUFFER) ||
        in->Signature != ACPI_EVAL_INPUT_BUFFER_SIGNATURE) {
        status = STATUS_INVALID_PARAMETER;
    } else if (Refused("DxgkCbEvalAcpiMethod", &status)) {
    } else if (device_uid != DISPLAY_ADAPTER_HW_ID || method != "_DOD" || !d->config.acpi_dod) {
        status = STATUS_OBJECT_NAME_NOT_FOUND;  // no such method on that object
    } else if (!output || output_size < offsetof(ACPI_EVAL_OUTPUT_BUFFER, Argument)) {
        status = STATUS_BUFFER_TOO_SMALL;
    } else {
        const std::vector<uint32_t>& entries = *d->config.acpi_dod;
        // The size is the fixed header plus one argument per entry. With a 12-byte header and
        // 8-byte arguments, two entries need 12 + 2 * 8 = 28 bytes.
        const size_t needed =
            offsetof(ACPI_EVAL_OUTPUT_BUFFER, Argument) + entries.size() * sizeof(ACPI_METHOD_ARGUMENT);
        auto* out = static_cast<uint8_t*>(output);
        const ULONG header[3] = {ACPI_EVAL_OUTPUT_BUFFER_SIGNATURE, static_cast<ULONG>(needed),
                                 static_cast<ULONG>(entries.size())};
        // The header is written even when the arguments do not fit. A caller can therefore pass a
        // header-sized buffer, get STATUS_BUFFER_OVERFLOW, read the needed length from the header
        // and call again with enough room.
        std::memcpy(out, header, sizeof(header));
        if (needed > output_size) {
            status = STATUS_BUFFER_OVERFLOW;
        } else {
            for (size_t i = 0; i < entries.size(); ++i) {
                const ACPI_METHOD_ARGUMENT arg{ACPI_METHOD_ARGUMENT_INTEGER, 4, entries[i]};
                // Arguments are copied with memcpy because the driver's buffer need not be aligned
                // for the structure.
                std::memcpy(out + sizeof(header) + i * sizeof(arg), &arg, sizeof(arg));
            }
        }
    }
    LogLocked("DxgkCbEvalAcpiMethod", d, status, device_uid, input_size, output_size, method);
    return status;
}

// Describes the adapter to the miniport from the device record and its configuration. The
// structure is written only once the checks have passed, so a failed call leaves it as it was.
NTSTATUS CbGetDeviceInformation(HANDLE handle, DXGK_DEVICE_INFO* info) {
    std::lock_guard<std::mutex> lock(S().mu);
    Device* d = FindDeviceLocked(handle);
    NTSTATUS status = STATUS_SUCCESS;
    if (!d || !info) {
        status = STATUS_INVALID_PARAMETER;
    } else if (Refused("DxgkCbGetDeviceInformation", &status)) {
    } else {
        std::memset(info, 0, sizeof(*info));
        info->MiniportDeviceContext = d->context;
        info->PhysicalDeviceObject = &d->pdo;
        // The path and the resource list are handed out as pointers into the device record, not as
        // copies, so they are valid only while that record lives and its text is not reallocated.
        // Lengths are in bytes at two per character and count no terminator.
        info->DeviceRegistryPath.Buffer = d->registry_path_text.data();
        info->DeviceRegistryPath.Length = static_cast<USHORT>(d->registry_path_text.size() * 2);
        info->DeviceRegistryPath.MaximumLength = info->DeviceRegistryPath.Length;
        info->TranslatedResourceList = &d->resources;
        info->SystemMemorySize.QuadPart = static_cast<int64_t>(d->config.system_memory_size);
        // The highest address is that of the last byte: 0x10000000 bytes of memory give
        // 0x0FFFFFFF.
        info->HighestPhysicalAddress.QuadPart =
            static_cast<int64_t>(d->config.system_memory_size - 1);
        // Without AGP services the aperture fields keep the zeros from the memset.
        if (d->config.agp_services) {
            info->AgpApertureBase.QuadPart = static_cast<int64_t>(d->config.agp_aperture_base);
            info->AgpApertureSize = static_cast<SIZE_T>(d->config.agp_aperture_size);
        }
        info->DockingState = DockStateUnsupported;
    }
    LogLocked("DxgkCbGetDeviceInformation", d, status);
    return status;
}

NTSTATUS CbIndicateChildStatus(HANDLE handle, DXGK_CHILD_STATUS* child_status) {
    std::lock_guard<std::mutex> lock(S().mu);
    Device* d = FindDeviceLocked(handle);
    NTSTATUS status = STATUS_SUCCESS;
    if (!d || !child_status) {
        status = STATUS_INVALID_PARAMETER;
    } else if (Refused("DxgkCbIndicateChildStatus", &status)) {
    } else {
        // Reports are appended in order of arrival and repeats are kept, so the list is a history
        // rather than the current state of a child.
        d->indicated.push_back(*child_status);
    }
    LogLocked("DxgkCbIndicateChildStatus", d, status, child_status ? child_status->ChildUid : 0,
              child_status ? static_cast<uint64_t>(child_status->Type) : 0,
              child_status ? child_status->HotPlug.Connected : 0);
    return status;
}

// Works in three steps: check under the lock, map with the lock released, then take the lock again
// to record the mapping. The record in d->mappings is what CbUnmapMemory searches and what
// ReleaseDeviceResourcesLocked cleans up.
NTSTATUS CbMapMemory(HANDLE handle, PHYSICAL_ADDRESS address, ULONG length, BOOLEAN in_io_space,
                     BOOLEAN map_to_user_mode, MEMORY_CACHING_TYPE cache, PVOID* virtual_address) {
    NTSTATUS status = STATUS_SUCCESS;
    Device* d = nullptr;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        d = FindDeviceLocked(handle);
        if (!d || !virtual_address || length == 0 || cache >= MmMaximumCacheType) {
            status = STATUS_INVALID_PARAMETER;
        } else {
            // The result can be ignored here, since a fault that fires has already stored its
            // status and the mapping step tests that.
            Refused("DxgkCbMapMemory", &status);
        }
    }
    void* va = nullptr;
    if (NT_SUCCESS(status)) {
        if (in_io_space) {
            // Port ranges are reached with port instructions: the address is
            // the port number.
            va = reinterpret_cast<void*>(static_cast<uintptr_t>(address.QuadPart));
        } else {
            va = MmMapIoSpace(address, length, cache);
            if (!va) status = STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    std::lock_guard<std::mutex> lock(S().mu);
    if (NT_SUCCESS(status)) {
        // Port numbers are not memory addresses, so a user-mode request for a port range adds no
        // user range. The flag stored with the mapping repeats this condition, so that unmapping
        // removes just what was added here.
        if (map_to_user_mode && !in_io_space) plat::UserRangeAdd(va, length, plat::USER_RW);
        d->mappings.push_back(Mapping{va, length, in_io_space != 0,
                                      map_to_user_mode && !in_io_space});
        *virtual_address = va;
    } else if (virtual_address) {
        *virtual_address = nullptr;
    }
    // The last value packs the options: bit 0 for port space, bit 1 for user mode and the cache
    // type from bit 8 up. A user-mode memory mapping with cache type 2 is logged as 0x202.
    LogLocked("DxgkCbMapMemory", d, status, static_cast<uint64_t>(address.QuadPart), length,
              (in_io_space ? 1u : 0u) | (map_to_user_mode ? 2u : 0u) | (uint64_t(cache) << 8));
    return status;
}

// Takes the record out of the list under the lock and undoes the mapping after releasing it. A
// second call for the same address then finds no record and counts as misuse. A call refused by
// the fault point leaves the mapping in place.
NTSTATUS CbUnmapMemory(HANDLE handle, PVOID virtual_address) {
    Mapping m{};
    NTSTATUS status = STATUS_SUCCESS;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        Device* d = FindDeviceLocked(handle);
        // Without a device there is no list to search, so a default iterator stands in; the test
        // below checks the device first and does not compare it.
        auto it = d ? std::find_if(d->mappings.begin(), d->mappings.end(),
                                   [&](const Mapping& x) { return x.address == virtual_address; })
                    : std::vector<Mapping>::iterator{};
        if (!d || it == d->mappings.end()) {
            status = STATUS_INVALID_PARAMETER;
            ++S().misuse;
            plat::DebuggerStop("DxgkCbUnmapMemory of an address that is not mapped");
        } else if (Refused("DxgkCbUnmapMemory", &status)) {
        } else {
            m = *it;
            d->mappings.erase(it);
        }
        LogLocked("DxgkCbUnmapMemory", d, status,
                  reinterpret_cast<uintptr_t>(virtual_address), m.length);
        if (!NT_SUCCESS(status)) return status;
    }
    // The user range is withdrawn before the memory is unmapped, so no range stays registered for
    // an address that is already gone. Port ranges skip the unmapping because CbMapMemory mapped
    // nothing for them.
    if (m.user) plat::UserRangeRemove(m.address);
    if (!m.io_space) MmUnmapIoSpace(m.address, m.length);
    return status;
}

BOOLEAN CbQueueDpc(HANDLE handle) {
    std::lock_guard<std::mutex> lock(S().mu);
    Device* d = FindDeviceLocked(handle);
    NTSTATUS status = STATUS_SUCCESS;
    BOOLEAN queued = FALSE;
    if (!d) {
        status = STATUS_INVALID_PARAMETER;
    } else if (Refused("DxgkCbQueueDpc", &status)) {
    } else if (d->dpcs_queued == 0) {
        d->dpcs_queued = 1;
        queued = TRUE;
    }
    LogLocked("DxgkCbQueueDpc", d, status, queued);
    return queued;
}

// AGP services: pool blocks are physically contiguous system memory, which
// the chip model reaches through the physical address.
NTSTATUS AgpAllocatePool(HANDLE context, ULONG size, MEMORY_CACHING_TYPE cache,
                         PHYSICAL_ADDRESS* physical, PVOID* virtual_address) {
    std::lock_guard<std::mutex> lock(S().mu);
    Device* d = FindDeviceLocked(context);
    NTSTATUS status = STATUS_SUCCESS;
    if (!d || size == 0 || !physical || !virtual_address || cache >= MmMaximumCacheType) {
        status = STATUS_INVALID_PARAMETER;
    } else if (Refused("AgpAllocatePool", &status)) {
    } else {
        uint64_t phys = 0;
        void* p = plat::PhysAllocContiguous(size, 0, 0xFFFFFFFFull, 0, &phys);
        if (!p) {
            status = STATUS_INSUFFICIENT_RESOURCES;
        } else {
            std::memset(p, 0, size);
            // The record lets AgpFreePool recognise the block and lets
            // ReleaseDeviceResourcesLocked free it if the driver does not.
            d->agp.push_back(AgpBlock{p, phys, size});
            physical->QuadPart = static_cast<int64_t>(phys);
            *virtual_address = p;
        }
    }
    // On failure the virtual address is cleared if the caller gave a place for it, while the
    // physical address is left unwritten.
    if (!NT_SUCCESS(status) && virtual_address) *virtual_address = nullptr;
    LogLocked("AgpAllocatePool", d, status, size, cache);
    return status;
}

// There is no status to return, so freeing an unknown address shows up through the misuse count,
// the debugger stop and the log entry.
void AgpFreePool(HANDLE context, PVOID virtual_address) {
    std::lock_guard<std::mutex> lock(S().mu);
    Device* d = FindDeviceLocked(context);
    NTSTATUS status = STATUS_SUCCESS;
    auto it = d ? std::find_if(d->agp.begin(), d->agp.end(),
                               [&](const AgpBlock& b) { return b.address == virtual_address; })
                : std::vector<AgpBlock>::iterator{};
    if (!d || it == d->agp.end()) {
        status = STATUS_INVALID_PARAMETER;
        ++S().misuse;
        plat::DebuggerStop("AgpFreePool of a block that is not allocated");
    } else {
        // The block is freed before its record is erased, because the address is read through the
        // iterator that erase invalidates.
        plat::PhysFreeContiguous(it->address);
        d->agp.erase(it);
    }
    LogLocked("AgpFreePool", d, status, reinterpret_cast<uintptr_t>(virtual_address));
}

// The command is logged and nothing is programmed; the status depends on the handle alone.
NTSTATUS AgpSetCommand(HANDLE context, ULONG command) {
    std::lock_guard<std::mutex> lock(S().mu);
    Device* d = FindDeviceLocked(context);
    const NTSTATUS status = d ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
    LogLocked("AgpSetCommand", d, status, command);
    return status;
}

// The interface is not reference counted: both routines do nothing, and its use ends with the
// device whatever the driver's references.
void AgpReference(PVOID) {}
void AgpDereference(PVOID) {}

// Hands out an interface by service type. Both AGP kinds depend on agp_services in the
// configuration; without it either type ends in STATUS_NOT_SUPPORTED.
NTSTATUS CbQueryServices(HANDLE handle, DXGK_SERVICES type, INTERFACE* iface) {
    std::lock_guard<std::mutex> lock(S().mu);
    Device* d = FindDeviceLocked(handle);
    NTSTATUS status = STATUS_SUCCESS;
    if (!d || !iface) {
        status = STATUS_INVALID_PARAMETER;
    } else if (Refused("DxgkCbQueryServices", &status)) {
    } else if (type == kDxgkServicesAgpBus && d->config.agp_services) {
        status = AgpBusQueryLocked(d, iface);
    } else if (type != DxgkServicesAgp || !d->config.agp_services) {
        status = STATUS_NOT_SUPPORTED;
    } else if (iface->Size < sizeof(DXGK_AGP_INTERFACE) ||
               iface->Version != DXGK_AGP_INTERFACE_VERSION_1) {
        status = STATUS_NOT_SUPPORTED;
    } else {
        auto* agp = reinterpret_cast<DXGK_AGP_INTERFACE*>(iface);
        agp->Size = sizeof(DXGK_AGP_INTERFACE);
        agp->Version = DXGK_AGP_INTERFACE_VERSION_1;
        // The device itself is the context, since the AGP routines look up their context with
        // FindDeviceLocked just as the callbacks do with their handle.
        agp->Context = d;
        agp->InterfaceReference = AgpReference;
        agp->InterfaceDereference = AgpDereference;
        agp->AgpAllocatePool = AgpAllocatePool;
        agp->AgpFreePool = AgpFreePool;
        agp->AgpSetCommand = AgpSetCommand;
    }
    LogLocked("DxgkCbQueryServices", d, status, type, iface ? iface->Size : 0,
              iface ? iface->Version : 0);
    return status;
}

// Shared body of the read and write callbacks. It validates under the lock, transfers without it,
// and locks again to log. Success does not promise a full transfer: the caller must compare
// *transferred with the length it asked for.
NTSTATUS DeviceSpace(const char* name, HANDLE handle, ULONG space, PVOID buffer, ULONG offset,
                     ULONG length, ULONG* transferred, bool write) {
    Device* d = nullptr;
    NTSTATUS status = STATUS_SUCCESS;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        d = FindDeviceLocked(handle);
        if (!d || !buffer || !transferred) {
            status = STATUS_INVALID_PARAMETER;
        } else if (Refused(name, &status)) {
        } else if (space == DXGK_WHICHSPACE_CONFIG) {
            // Testing the offset first keeps the subtraction from wrapping. At offset 0xF0 a
            // length of 0x10 just fits, as 256 - 240 = 16, and 0x11 is refused. ROM requests are
            // not limited here, because ReadRom cuts them to the ROM's size.
            if (offset >= kConfigSpaceSize || length > kConfigSpaceSize - offset) {
                status = STATUS_INVALID_PARAMETER;
            }
        } else if (space != DXGK_WHICHSPACE_ROM || write) {
            status = STATUS_NOT_SUPPORTED;  // the ROM is read only
        }
        // The count is cleared on failure paths too, so a caller does not see a stale value.
        if (transferred) *transferred = 0;
    }
    ULONG n = 0;
    if (NT_SUCCESS(status)) {
        // The bus is reached without the stand-in's lock held.
        const DeviceConfig& c = d->config;
        if (space == DXGK_WHICHSPACE_ROM) {
            n = ReadRom(d, buffer, offset, length);
        } else if (write) {
            n = static_cast<ULONG>(plat::PciConfigWrite(c.pci_bus, c.pci_device, c.pci_function,
                                                        offset, buffer, length));
        } else {
            n = static_cast<ULONG>(plat::PciConfigRead(c.pci_bus, c.pci_device, c.pci_function,
                                                       offset, buffer, length));
        }
        *transferred = n;
    }
    std::lock_guard<std::mutex> lock(S().mu);
    LogLocked(name, d, status, space, offset, length);
    return status;
}

NTSTATUS CbReadDeviceSpace(HANDLE handle, ULONG space, PVOID buffer, ULONG offset, ULONG length,
                           ULONG* bytes_read) {
    return DeviceSpace("DxgkCbReadDeviceSpace", handle, space, buffer, offset, length, bytes_read,
                       false);
}

NTSTATUS CbWriteDeviceSpace(HANDLE handle, ULONG space, PVOID buffer, ULONG offset, ULONG length,
                            ULONG* bytes_written) {
    return DeviceSpace("DxgkCbWriteDeviceSpace", handle, space, buffer, offset, length,
                       bytes_written, true);
}

// The lock is released before the routine runs, because the routine may itself call CbQueueDpc or
// CbNotifyInterrupt, which take the same mutex and would deadlock. The message number is just
// logged.
NTSTATUS CbSynchronizeExecution(HANDLE handle, PKSYNCHRONIZE_ROUTINE routine, PVOID context,
                                ULONG message_number, BOOLEAN* return_value) {
    NTSTATUS status = STATUS_SUCCESS;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        Device* d = FindDeviceLocked(handle);
        if (!d || !routine) {
            status = STATUS_INVALID_PARAMETER;
        } else {
            Refused("DxgkCbSynchronizeExecution", &status);
        }
        LogLocked("DxgkCbSynchronizeExecution", d, status, message_number);
    }
    // A refused call returns before the routine runs and leaves *return_value unwritten.
    if (!NT_SUCCESS(status)) return status;
    // The routine runs as if at the interrupt's level, serialised with the
    // interrupt routine (the harness raises interrupts on the same thread).
    KIRQL old = 0;
    KeRaiseIrql(HIGH_LEVEL, &old);
    const BOOLEAN r = routine(context);
    KeLowerIrql(old);
    if (return_value) *return_value = r;
    return status;
}

// Presence queries are not supported. The result is still set to FALSE, so a caller that ignores
// the status reads a defined answer.
NTSTATUS CbIsDevicePresent(HANDLE handle, PCI_DEVICE_PRESENCE_PARAMETERS*, BOOLEAN* present) {
    std::lock_guard<std::mutex> lock(S().mu);
    Device* d = FindDeviceLocked(handle);
    const NTSTATUS status = STATUS_NOT_SUPPORTED;
    if (present) *present = FALSE;
    LogLocked("DxgkCbIsDevicePresent", d, status);
    return status;
}

PVOID CbGetHandleData(const DXGKARGCB_GETHANDLEDATA* args) {
    std::lock_guard<std::mutex> lock(S().mu);
    PVOID data = AllocationHandleDataLocked(args);
    LogLocked("DxgkCbGetHandleData", nullptr, data ? STATUS_SUCCESS : STATUS_INVALID_HANDLE,
              args ? args->hObject : 0, args ? static_cast<ULONG>(args->Type) : 0u);
    return data;
}

D3DKMT_HANDLE CbGetHandleParent(D3DKMT_HANDLE) {
    std::lock_guard<std::mutex> lock(S().mu);
    LogLocked("DxgkCbGetHandleParent", nullptr, STATUS_NOT_SUPPORTED);
    return 0;
}

D3DKMT_HANDLE CbEnumHandleChildren(const DXGKARGCB_ENUMHANDLECHILDREN*) {
    std::lock_guard<std::mutex> lock(S().mu);
    LogLocked("DxgkCbEnumHandleChildren", nullptr, STATUS_NOT_SUPPORTED);
    return 0;
}

void CbNotifyInterrupt(HANDLE handle, const DXGKARGCB_NOTIFY_INTERRUPT_DATA* data) {
    std::lock_guard<std::mutex> lock(S().mu);
    Device* d = FindDeviceLocked(handle);
    // Logging comes before the notification, so this entry precedes anything logged while it is
    // handled. With a bad handle or null data the call is logged and otherwise dropped.
    LogLocked("DxgkCbNotifyInterrupt", d, d && data ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER,
              reinterpret_cast<uintptr_t>(data));
    if (d && data) NotifyInterruptLocked(d, *data);
}

void CbNotifyDpc(HANDLE handle) {
    std::lock_guard<std::mutex> lock(S().mu);
    Device* d = FindDeviceLocked(handle);
    LogLocked("DxgkCbNotifyDpc", d, d ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER);
    if (d) NotifyDpcLocked(d);
}

// The output pointer is cleared before the refusal, so a driver that tests the pointer instead of
// the status finds no interface.
NTSTATUS CbQueryVidPnInterface(HANDLE, ULONG, const DXGK_VIDPN_INTERFACE** iface) {
    std::lock_guard<std::mutex> lock(S().mu);
    if (iface) *iface = nullptr;
    LogLocked("DxgkCbQueryVidPnInterface", nullptr, STATUS_NOT_SUPPORTED);
    return STATUS_NOT_SUPPORTED;
}

NTSTATUS CbQueryMonitorInterface(HANDLE handle, ULONG, const DXGK_MONITOR_INTERFACE** iface) {
    std::lock_guard<std::mutex> lock(S().mu);
    if (iface) *iface = nullptr;
    LogLocked("DxgkCbQueryMonitorInterface", FindDeviceLocked(handle), STATUS_NOT_SUPPORTED);
    return STATUS_NOT_SUPPORTED;
}

NTSTATUS CbGetCaptureAddress(DXGKARGCB_GETCAPTUREADDRESS*) {
    std::lock_guard<std::mutex> lock(S().mu);
    LogLocked("DxgkCbGetCaptureAddress", nullptr, STATUS_NOT_SUPPORTED);
    return STATUS_NOT_SUPPORTED;
}

// Just the type and size of the event are recorded; the payload is not read.
void CbLogEtwEvent(const GUID*, UCHAR type, USHORT size, PVOID) {
    std::lock_guard<std::mutex> lock(S().mu);
    LogLocked("DxgkCbLogEtwEvent", nullptr, STATUS_SUCCESS, type, size);
}

// The completion callback is not invoked, so a driver must act on the returned status and not wait
// for it.
NTSTATUS CbExcludeAdapterAccess(HANDLE handle, ULONG, void (*)(PVOID, NTSTATUS), PVOID) {
    std::lock_guard<std::mutex> lock(S().mu);
    LogLocked("DxgkCbExcludeAdapterAccess", FindDeviceLocked(handle), STATUS_NOT_SUPPORTED);
    return STATUS_NOT_SUPPORTED;
}

}  // namespace

void FillInterface(Device* device, DXGKRNL_INTERFACE* iface) {
    // Clearing the table first makes any callback that is not assigned below a null pointer. A new
    // callback must be added here for the driver to reach it.
    std::memset(iface, 0, sizeof(*iface));
    iface->Size = sizeof(DXGKRNL_INTERFACE);
    iface->Version = DXGKRNL_INTERFACE_VERSION;
    iface->DeviceHandle = device;
    iface->DxgkCbEvalAcpiMethod = CbEvalAcpiMethod;
    iface->DxgkCbGetDeviceInformation = CbGetDeviceInformation;
    iface->DxgkCbIndicateChildStatus = CbIndicateChildStatus;
    iface->DxgkCbMapMemory = CbMapMemory;
    iface->DxgkCbQueueDpc = CbQueueDpc;
    iface->DxgkCbQueryServices = CbQueryServices;
    iface->DxgkCbReadDeviceSpace = CbReadDeviceSpace;
    iface->DxgkCbSynchronizeExecution = CbSynchronizeExecution;
    iface->DxgkCbUnmapMemory = CbUnmapMemory;
    iface->DxgkCbWriteDeviceSpace = CbWriteDeviceSpace;
    iface->DxgkCbIsDevicePresent = CbIsDevicePresent;
    iface->DxgkCbGetHandleData = CbGetHandleData;
    iface->DxgkCbGetHandleParent = CbGetHandleParent;
    iface->DxgkCbEnumHandleChildren = CbEnumHandleChildren;
    iface->DxgkCbNotifyInterrupt = CbNotifyInterrupt;
    iface->DxgkCbNotifyDpc = CbNotifyDpc;
    iface->DxgkCbQueryVidPnInterface = CbQueryVidPnInterface;
    iface->DxgkCbQueryMonitorInterface = CbQueryMonitorInterface;
    iface->DxgkCbGetCaptureAddress = CbGetCaptureAddress;
    iface->DxgkCbLogEtwEvent = CbLogEtwEvent;
    iface->DxgkCbExcludeAdapterAccess = CbExcludeAdapterAccess;
}

// Builds the resource list that CbGetDeviceInformation hands out by pointer, so rebuilding it
// changes what a driver holding that pointer sees. The order is base address registers, legacy VGA
// ranges, then the interrupt.
void BuildResources(Device* d) {
    CM_RESOURCE_LIST& list = d->resources;
    std::memset(&list, 0, sizeof(list));
    list.Count = 1;
    CM_FULL_RESOURCE_DESCRIPTOR& full = list.List[0];
    full.InterfaceType = PCIBus;
    full.BusNumber = d->config.pci_bus;
    CM_PARTIAL_RESOURCE_LIST& partial = full.PartialResourceList;
    partial.Version = 1;
    partial.Revision = 1;
    auto add = [&](UCHAR type, USHORT flags, uint64_t start, ULONG length) {
        // Descriptors beyond the fixed capacity are dropped silently. As the interrupt is added
        // last, it would be the first to go missing.
        if (partial.Count >= kCmMaxPartialDescriptors) return;
        CM_PARTIAL_RESOURCE_DESCRIPTOR& r = partial.PartialDescriptors[partial.Count++];
        r.Type = type;
        r.ShareDisposition = CmResourceShareDeviceExclusive;
        r.Flags = flags;
        // Interrupt and memory data share a union, so the type decides which member is written.
        // For an interrupt, start carries the line number and length is ignored.
        if (type == CmResourceTypeInterrupt) {
            r.u.Interrupt.Level = static_cast<ULONG>(start);
            r.u.Interrupt.Vector = static_cast<ULONG>(start);
            r.u.Interrupt.Affinity = 1;
        } else {
            r.u.Memory.Start.QuadPart = static_cast<int64_t>(start);
            r.u.Memory.Length = length;
        }
    };

    // Configured memory ranges replace the scan of the base address registers entirely, so port
    // ranges from those registers are not reported either.
    if (!d->config.memory_bars.empty()) {
        for (const BarOverride& b : d->config.memory_bars) {
            add(CmResourceTypeMemory,
                CM_RESOURCE_MEMORY_BAR | (b.prefetchable ? CM_RESOURCE_MEMORY_PREFETCHABLE : 0),
                b.start, b.length);
        }
    } else {
        // The six base address registers of a PCI device lie at 0x10, 0x14 and so on up to 0x24.
        for (uint32_t i = 0; i < 6; ++i) {
            const uint32_t offset = 0x10 + 4 * i;
            const uint32_t value = ConfigRead32(d, offset);
            if (value == 0xFFFFFFFF) break;  // no device answers
            // Bit 0 marks a port range. For example, 0xE001 with a probe result of 0xFFFFFF01
            // gives the mask 0xFF00, so the range starts at port 0xE000 and is 0x100 ports long.
            if (value & 1) {
                const uint32_t mask = ProbeBarMask(d, offset, 0xFFFFFFFF) & ~3u & 0xFFFF;
                if (mask) add(CmResourceTypePort, CM_RESOURCE_PORT_IO, value & ~3u, (~mask + 1) & 0xFFFF);
                continue;
            }
            // Bits 1 and 2 hold the address width, where 2 means 64 bits, and bit 3 marks
            // prefetchable memory. A value of 0xF000000C is therefore 64-bit and prefetchable,
            // with 0xF0000000 as the low half of its address.
            const bool is64 = ((value >> 1) & 3) == 2;
            const uint32_t mask = ProbeBarMask(d, offset, 0xFFFFFFFF) & ~0xFu;
            uint64_t start = value & ~0xFu;
            // The limit on i keeps the last register from pairing with offset 0x28, which is not a
            // base address register. Skipping the upper half comes before the test for an empty
            // mask; otherwise an unimplemented 64-bit register would have its upper half read as a
            // range of its own.
            if (is64 && i < 5) {
                start |= static_cast<uint64_t>(ConfigRead32(d, offset + 4)) << 32;
                ++i;  // the upper half takes the next register
            }
            if (mask == 0) continue;  // not implemented
            add(CmResourceTypeMemory,
                CM_RESOURCE_MEMORY_BAR | ((value & 8) ? CM_RESOURCE_MEMORY_PREFETCHABLE : 0), start,
                ~mask + 1);
        }
    }
    // A VGA-compatible display controller also decodes the legacy ranges.
    const uint32_t class_word = ConfigRead32(d, 0x08);
    // The top byte is the class and the next one the subclass. 0x030000A1 matches, while
    // 0x03800000, a display controller of another kind, does not.
    if (class_word != 0xFFFFFFFF && (class_word >> 24) == 0x03 && ((class_word >> 16) & 0xFF) == 0) {
        // The ranges are memory 0xA0000 to 0xBFFFF and ports 0x3B0 to 0x3BB and 0x3C0 to 0x3DF.
        add(CmResourceTypeMemory, CM_RESOURCE_MEMORY_READ_WRITE, 0xA0000, 0x20000);
        add(CmResourceTypePort, CM_RESOURCE_PORT_IO, 0x3B0, 0x0C);
        add(CmResourceTypePort, CM_RESOURCE_PORT_IO, 0x3C0, 0x20);
    }
    const uint32_t interrupt = ConfigRead32(d, 0x3C);
    // The low byte is the interrupt line. Both 0 and 0xFF are taken to mean that none is assigned,
    // and no interrupt descriptor is added.
    if (interrupt != 0xFFFFFFFF && (interrupt & 0xFF) != 0 && (interrupt & 0xFF) != 0xFF) {
        add(CmResourceTypeInterrupt, 0, interrupt & 0xFF, 0);
    }
}

// Frees what the driver left behind and returns how many items that was, so zero means it cleaned
// up after itself. The caller must hold the lock, as the functions called at the end require it.
size_t ReleaseDeviceResourcesLocked(Device* d) {
    size_t released = 0;
    for (const Mapping& m : d->mappings) {
        // This is the same teardown order as in CbUnmapMemory. The list is cleared after the loop,
        // so a later call does not release the mappings twice.
        if (m.user) plat::UserRangeRemove(m.address);
        if (!m.io_space) MmUnmapIoSpace(m.address, m.length);
        ++released;
    }
    d->mappings.clear();
    for (const AgpBlock& b : d->agp) {
        plat::PhysFreeContiguous(b.address);
        ++released;
    }
    d->agp.clear();
    released += AgpBusReleaseLocked(d);
    released += AllocationsReleaseLocked(d);
    SchedulerReleaseLocked(d);  // the stand-in's own DMA buffers: not the driver's
    return released;
}

}  // namespace dxgk
