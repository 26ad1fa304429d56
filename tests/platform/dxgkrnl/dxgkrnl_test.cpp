// The graphics kernel stand-in driven by a small fake miniport: the loader
// library, the start records built from the chip on the bus, the callbacks
// with their call log, fault points and accounting.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "platform/base/fault.h"
#include "platform/base/platform_reset.h"
#include "platform/base/registry.h"
#include "platform/chip/chip_model.h"
#include "platform/dxgkrnl/harness.h"
#include "platform/hal/io.h"
#include "platform/ntos/ntos.h"

namespace {

// The fake miniport: remembers the interface it was started with.
struct FakeDriver {
    // Copied in FakeStart. The callbacks and the device handle in it are usable only after a start
    // has reached the driver.
    DXGKRNL_INTERFACE iface{};
    int contexts = 0;
    // Returned by FakeStart. Set it after SetUp, which replaces the whole object, and before
    // StartDevice.
    NTSTATUS start_status = STATUS_SUCCESS;
    ULONG children = 2;
    bool keep_table_version = true;
    bool unloaded = false;
    int dpcs = 0;
};
// Global because the driver entry points are plain functions with no pointer to the running test.
FakeDriver g_fake;
// Only the addresses matter: they give four distinct adapter contexts, and a fifth add would reuse
// the first.
char g_context_storage[4];

NTSTATUS FakeAdd(DEVICE_OBJECT* pdo, PVOID* context) {
    if (!pdo || !context) return STATUS_INVALID_PARAMETER;
    *context = &g_context_storage[g_fake.contexts++ % 4];
    return STATUS_SUCCESS;
}
// The interface and both counts are stored before the status is returned, so a start told to fail
// still leaves them filled in.
NTSTATUS FakeStart(PVOID, DXGK_START_INFO* info, DXGKRNL_INTERFACE* iface, ULONG* sources,
                   ULONG* children) {
    if (!info || !iface || !sources || !children) return STATUS_INVALID_PARAMETER;
    g_fake.iface = *iface;
    *sources = 1;
    *children = g_fake.children;
    return g_fake.start_status;
}
NTSTATUS FakeStop(PVOID) { return STATUS_SUCCESS; }
NTSTATUS FakeRemove(PVOID) { return STATUS_SUCCESS; }
void FakeDpc(PVOID) { ++g_fake.dpcs; }
void FakeUnload() { g_fake.unloaded = true; }

DRIVER_INITIALIZATION_DATA FakeTable() {
    DRIVER_INITIALIZATION_DATA data;
    // Leaves every entry not set below null, so the table offers just the routines assigned here.
    std::memset(&data, 0, sizeof(data));
    data.Version = DXGKDDI_INTERFACE_VERSION;
    data.DxgkDdiAddDevice = FakeAdd;
    data.DxgkDdiStartDevice = FakeStart;
    data.DxgkDdiStopDevice = FakeStop;
    data.DxgkDdiRemoveDevice = FakeRemove;
    data.DxgkDdiDpcRoutine = FakeDpc;
    data.DxgkDdiUnload = FakeUnload;
    return data;
}

// An entry point receives only the driver object and the registry path, so FakeEntry takes its
// table from here. A test that wants another table changes this one before LoadDriver.
DRIVER_INITIALIZATION_DATA g_table;
NTSTATUS FakeEntry(DRIVER_OBJECT* object, UNICODE_STRING* path) {
    return DxgkInitialize(object, path, &g_table);
}
// Reports success without ever registering a table; the loader has to turn that into a failure.
NTSTATUS EntryWithoutInitialize(DRIVER_OBJECT*, UNICODE_STRING*) { return STATUS_SUCCESS; }

class DxgkrnlTest : public ::testing::Test {
protected:
    // Clears the global state before the test as well as after it. The table is rebuilt too,
    // because InitializeChecksTheTable leaves a changed one behind.
    void SetUp() override {
        dxgk::Reset();
        NtosReset();
        plat::PlatformResetBase();
        plat::BusDetachAll();
        plat::HalReset();
        g_fake = FakeDriver{};
        g_table = FakeTable();
    }
    // The graphics kernel state goes first, while the chip its devices were built on still exists.
    // Clearing the pointer matters because AcpiDisplayOutputDevices calls TearDown itself and
    // gtest then calls it once more. In tests that create no chip, ChipDestroy receives null.
    void TearDown() override {
        dxgk::Reset();
        plat::ChipDestroy(chip);
        chip = nullptr;
        plat::BusDetachAll();
        NtosReset();
    }

    // A chip on the bus, the fake driver loaded and an adapter started.
    void Bring(const plat::ChipConfig& chip_config = plat::ChipConfig(),
               dxgk::DeviceConfig config = dxgk::DeviceConfig()) {
        // The chip must be on the bus before the adapter is added and started, as the start
        // records are built from it. A failed assertion here returns from Bring only: the test
        // body goes on, with handle possibly still null.
        chip = plat::ChipCreate(chip_config);
        ASSERT_NE(chip, nullptr);
        NTSTATUS status = 0;
        driver = dxgk::LoadDriver(FakeEntry, &status);
        ASSERT_NE(driver, nullptr) << std::hex << status;
        // Points the device at the slot the chip was created in, so a chip configuration with
        // another bus or device number needs no further change. Values the caller put in these two
        // fields are overwritten.
        config.pci_bus = chip_config.bus;
        config.pci_device = chip_config.device;
        device = dxgk::AddDevice(driver, config, &status);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(dxgk::StartDevice(device), STATUS_SUCCESS);
        // FakeStart has stored the interface by now, and its DeviceHandle is what the callbacks
        // expect as their first argument.
        handle = g_fake.iface.DeviceHandle;
    }

    plat::ChipModel* chip = nullptr;
    dxgk::Driver* driver = nullptr;
    dxgk::Device* device = nullptr;
    HANDLE handle = nullptr;
};

TEST_F(DxgkrnlTest, InitializeChecksTheTable) {
    struct Case {
        const char* what;
        void (*change)(DRIVER_INITIALIZATION_DATA*);
        NTSTATUS expected;
    };
    const Case cases[] = {
        {"accepted", [](DRIVER_INITIALIZATION_DATA*) {}, STATUS_SUCCESS},
        {"other version", [](DRIVER_INITIALIZATION_DATA* d) { d->Version = 0x1000; },
         STATUS_REVISION_MISMATCH},
        {"no AddDevice", [](DRIVER_INITIALIZATION_DATA* d) { d->DxgkDdiAddDevice = nullptr; },
         STATUS_INVALID_PARAMETER},
        {"no RemoveDevice", [](DRIVER_INITIALIZATION_DATA* d) { d->DxgkDdiRemoveDevice = nullptr; },
         STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // A fresh table for each case, so that a field broken by one case does not carry over into
        // the next.
        g_table = FakeTable();
        c.change(&g_table);
        NTSTATUS status = 0;
        dxgk::Driver* d = dxgk::LoadDriver(FakeEntry, &status);
        EXPECT_EQ(status, c.expected) << c.what;
        // A driver object must come back exactly when the status is success, so a rejected table
        // may not leave a half-loaded driver.
        EXPECT_EQ(d != nullptr, c.expected == STATUS_SUCCESS) << c.what;
        if (d) dxgk::UnloadDriver(d);
    }
    NTSTATUS status = 0;
    // The entry point itself returns success, so the failure has to come from the loader noticing
    // that DxgkInitialize was not called. The exact code is left open.
    EXPECT_EQ(dxgk::LoadDriver(EntryWithoutInitialize, &status), nullptr);
    EXPECT_FALSE(NT_SUCCESS(status));
    EXPECT_EQ(DxgkInitialize(nullptr, nullptr, &g_table), STATUS_INVALID_PARAMETER);
}

TEST_F(DxgkrnlTest, UnloadCallsTheDriverAndRemovesDevices) {
    Bring();
    // The device is still started here. Unloading has to remove it without a RemoveDevice from the
    // test, after which the old handle finds nothing.
    dxgk::UnloadDriver(driver);
    EXPECT_TRUE(g_fake.unloaded);
    EXPECT_EQ(dxgk::FindDevice(handle), nullptr);
}

TEST_F(DxgkrnlTest, LibraryThatDoesNotExistIsReported) {
    std::string error;
    NTSTATUS status = 0;
    EXPECT_EQ(dxgk::LoadDriverLibrary("/nonexistent/NivraKModeDX64.so", &status, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST_F(DxgkrnlTest, ResourcesComeFromTheChipsBars) {
    Bring();
    DXGK_DEVICE_INFO info{};
    ASSERT_EQ(g_fake.iface.DxgkCbGetDeviceInformation(handle, &info), STATUS_SUCCESS);
    ASSERT_NE(info.TranslatedResourceList, nullptr);
    const CM_PARTIAL_RESOURCE_LIST& list = info.TranslatedResourceList->List[0].PartialResourceList;
    // Base and length of each BAR in list order; the checks below rely on BAR 0 coming before BAR
    // 1.
    std::vector<std::pair<uint64_t, ULONG>> bars;
    bool legacy_vga = false;
    for (ULONG i = 0; i < list.Count; ++i) {
        const CM_PARTIAL_RESOURCE_DESCRIPTOR& r = list.PartialDescriptors[i];
        // Other resource types may be in the list and are passed over.
        if (r.Type != CmResourceTypeMemory) continue;
        // The flag tells BARs from fixed ranges. The VGA range at 0xA0000 is looked for only among
        // entries without it, so a flagged one would count as a third BAR and fail the size check.
        if (r.Flags & CM_RESOURCE_MEMORY_BAR) {
            bars.emplace_back(r.u.Memory.Start.QuadPart, r.u.Memory.Length);
        } else if (r.u.Memory.Start.QuadPart == 0xA0000) {
            legacy_vga = true;
        }
    }
    const plat::ChipConfig c;
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0], std::make_pair(c.bars[0].base, c.bars[0].size));
    EXPECT_EQ(bars[1], std::make_pair(c.bars[1].base, c.bars[1].size));
    EXPECT_TRUE(legacy_vga);
    EXPECT_EQ(uint64_t(info.AgpApertureBase.QuadPart), dxgk::DeviceConfig().agp_aperture_base);
    EXPECT_EQ(info.PhysicalDeviceObject, dxgk::PhysicalDeviceObject(device));
    // The BAR probe left the registers as they were.
    EXPECT_EQ(chip->BarAddress(0), c.bars[0].base);
}

TEST_F(DxgkrnlTest, DeviceSpaceReadsConfigurationAndRom) {
    Bring();
    uint8_t header[64] = {};
    ULONG n = 0;
    ASSERT_EQ(g_fake.iface.DxgkCbReadDeviceSpace(handle, DXGK_WHICHSPACE_CONFIG, header, 0, 64, &n),
              STATUS_SUCCESS);
    EXPECT_EQ(n, 64u);
    // The vendor ID is the first 16-bit field of PCI configuration space, stored low byte first.
    EXPECT_EQ(header[0] | header[1] << 8, plat::kChipVendorId);

    uint8_t rom[4] = {};
    ASSERT_EQ(g_fake.iface.DxgkCbReadDeviceSpace(handle, DXGK_WHICHSPACE_ROM, rom, 0, 4, &n),
              STATUS_SUCCESS);
    EXPECT_EQ(n, 4u);
    // 0x55 0xAA is the signature that opens a PCI expansion ROM image.
    EXPECT_EQ(rom[0], 0x55);
    EXPECT_EQ(rom[1], 0xAA);
    // The ROM's decode was switched off again.
    EXPECT_EQ(chip->ConfigRead32(0x30) & 1u, 0u);

    struct Bad {
        ULONG space, offset, length;
        bool write;
        NTSTATUS expected;
    };
    // 250 + 8 ends at 258, past the 256 bytes of configuration space. 0xFFFFFFF0 + 0x20 wraps to
    // 0x10 in 32 bits, so a bounds check on the plain sum would let it through. The last two rows
    // are refused for the kind of access, not the range.
    const Bad bad[] = {
        {DXGK_WHICHSPACE_CONFIG, 250, 8, false, STATUS_INVALID_PARAMETER},
        {DXGK_WHICHSPACE_CONFIG, 0xFFFFFFF0, 0x20, false, STATUS_INVALID_PARAMETER},
        {DXGK_WHICHSPACE_ROM, 0, 4, true, STATUS_NOT_SUPPORTED},
        {7, 0, 4, false, STATUS_NOT_SUPPORTED},
    };
    uint8_t buf[64] = {};
    for (const Bad& b : bad) {
        // Starts at a value no case expects, so the 0 below shows that the callback writes the
        // count even when it fails.
        ULONG done = 99;
        const NTSTATUS s =
            b.write ? g_fake.iface.DxgkCbWriteDeviceSpace(handle, b.space, buf, b.offset, b.length, &done)
                    : g_fake.iface.DxgkCbReadDeviceSpace(handle, b.space, buf, b.offset, b.length, &done);
        EXPECT_EQ(s, b.expected) << b.space << " " << b.offset;
        EXPECT_EQ(done, 0u);
    }
}

TEST_F(DxgkrnlTest, MappingsAreCountedAndLeaksReported) {
    Bring();
    const plat::ChipConfig c;
    PVOID fb = nullptr, regs = nullptr;
    ASSERT_EQ(g_fake.iface.DxgkCbMapMemory(handle, MakePhysical(c.bars[1].base), 0x10000, FALSE, FALSE,
                                           MmWriteCombined, &fb),
              STATUS_SUCCESS);
    ASSERT_EQ(g_fake.iface.DxgkCbMapMemory(handle, MakePhysical(c.bars[0].base), 0x1000, FALSE, FALSE,
                                           MmNonCached, &regs),
              STATUS_SUCCESS);
    EXPECT_EQ(dxgk::LiveMappings(device), 2u);
    // The mapping starts at the base of BAR 1, so its first byte is byte 0 of the frame buffer,
    // and the write shows there at once.
    static_cast<uint8_t*>(fb)[0] = 0x5A;
    EXPECT_EQ(chip->FrameBuffer()[0], 0x5A);
    EXPECT_EQ(g_fake.iface.DxgkCbUnmapMemory(handle, fb), STATUS_SUCCESS);
    // A second unmap of the same address is refused and counted as misuse. It must not touch the
    // other mapping, so the live count is 1 and not 0.
    EXPECT_EQ(g_fake.iface.DxgkCbUnmapMemory(handle, fb), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(dxgk::Misuse(), 1u);
    EXPECT_EQ(dxgk::LiveMappings(device), 1u);
    // The driver forgets the register mapping: removal releases and counts it.
    EXPECT_EQ(dxgk::RemoveDevice(device), STATUS_SUCCESS);
    EXPECT_EQ(dxgk::LeakedResources(), 1u);
    // The forgotten mapping must be gone from the register access layer too, not only from the
    // device's own count.
    EXPECT_EQ(plat::MmioLiveMappings(), 0u);
}

TEST_F(DxgkrnlTest, CallbacksRecordCallsAndHonourFaultPoints) {
    Bring();
    const plat::ChipConfig c;
    // Drops whatever was logged while the adapter was brought up, so that the log below holds
    // exactly one call.
    dxgk::ClearCallLog();
    plat::FaultArm("dxgk.DxgkCbMapMemory", 1, STATUS_INSUFFICIENT_RESOURCES);
    // A non-null start value, so the null below shows that the failing callback cleared the
    // output.
    PVOID va = reinterpret_cast<PVOID>(1);
    EXPECT_EQ(g_fake.iface.DxgkCbMapMemory(handle, MakePhysical(c.bars[1].base), 0x1000, FALSE, FALSE,
                                           MmCached, &va),
              STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(va, nullptr);
    EXPECT_EQ(dxgk::LiveMappings(device), 0u);
    const auto log = dxgk::CallLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].name, "DxgkCbMapMemory");
    // A call failed by a fault point is still logged, with its device, the injected status and the
    // physical address as its first argument.
    EXPECT_EQ(log[0].device, device);
    EXPECT_EQ(log[0].status, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(log[0].arg[0], c.bars[1].base);

    // An unknown handle names no device.
    DXGK_DEVICE_INFO info{};
    EXPECT_EQ(g_fake.iface.DxgkCbGetDeviceInformation(reinterpret_cast<HANDLE>(0x1234), &info),
              STATUS_INVALID_PARAMETER);
    // The call is logged even though the handle matched nothing; its device field is then null.
    EXPECT_EQ(dxgk::CallLog().back().device, nullptr);
}

TEST_F(DxgkrnlTest, AcpiDisplayOutputDevices) {
    struct Case {
        const char* what;
        std::optional<std::vector<uint32_t>> dod;
        ULONG output_size;
        NTSTATUS expected;
        ULONG count;
    };
    // The output buffer has a 12-byte header and 8 bytes for each integer argument, so 148 bytes
    // hold (148 - 12) / 8 = 17 of them. Eighteen overflow, and Count then reports the 18 that were
    // needed. Eight bytes cannot hold even the header, and Count stays 0.
    const Case cases[] = {
        {"present", std::vector<uint32_t>{0x80000100, 0x80000410, 0x20000}, 148, STATUS_SUCCESS, 3},
        {"absent", std::nullopt, 148, STATUS_OBJECT_NAME_NOT_FOUND, 0},
        {"too many", std::vector<uint32_t>(18, 0x100), 148, STATUS_BUFFER_OVERFLOW, 18},
        {"no room for the header", std::vector<uint32_t>{1}, 8, STATUS_BUFFER_TOO_SMALL, 0},
    };
    for (const Case& c : cases) {
        // Each case needs its own adapter, because the _DOD list is part of the device
        // configuration. SetUp and TearDown are therefore called by hand, inside the pair gtest
        // runs around the whole test.
        SetUp();
        dxgk::DeviceConfig config;
        config.acpi_dod = c.dod;
        Bring(plat::ChipConfig(), config);
        ACPI_EVAL_INPUT_BUFFER in{};
        in.Signature = ACPI_EVAL_INPUT_BUFFER_SIGNATURE;
        // The method name is a four-character field without a terminator, so exactly four bytes
        // are copied.
        std::memcpy(in.MethodName, "_DOD", 4);
        ACPI_EVAL_OUTPUT_BUFFER out{};
        EXPECT_EQ(g_fake.iface.DxgkCbEvalAcpiMethod(handle, DISPLAY_ADAPTER_HW_ID, &in, sizeof(in), &out,
                                                    c.output_size),
                  c.expected)
            << c.what;
        EXPECT_EQ(out.Count, c.count) << c.what;
        if (c.expected == STATUS_SUCCESS) {
            EXPECT_EQ(out.Argument[1].Argument, 0x80000410u);
            EXPECT_EQ(out.Argument[2].Argument, 0x20000u);
        }
        // The method name is logged for failed evaluations too, as this check runs for all the
        // cases.
        EXPECT_EQ(dxgk::CallLog().back().text, "_DOD");
        TearDown();
    }
}

TEST_F(DxgkrnlTest, AgpServicesAllocateFromSystemMemory) {
    Bring();
    DXGK_AGP_INTERFACE agp{};
    // The caller states the size and version of the structure it passes. The query at the end of
    // this test gives a size one pointer short and is refused.
    agp.Size = sizeof(agp);
    agp.Version = DXGK_AGP_INTERFACE_VERSION_1;
    ASSERT_EQ(g_fake.iface.DxgkCbQueryServices(handle, DxgkServicesAgp, reinterpret_cast<INTERFACE*>(&agp)),
              STATUS_SUCCESS);
    PHYSICAL_ADDRESS phys{};
    PVOID va = nullptr;
    ASSERT_EQ(agp.AgpAllocatePool(agp.Context, 4u << 20, MmWriteCombined, &phys, &va), STATUS_SUCCESS);
    EXPECT_EQ(dxgk::LiveAgpAllocations(device), 1u);
    EXPECT_NE(phys.QuadPart, 0);
    // The whole 4 MiB block has to end at or below 4 GiB, not merely start there. The sum is taken
    // in 64 bits so that it cannot wrap.
    EXPECT_LE(uint64_t(phys.QuadPart) + (4u << 20), 0x100000000ull);
    agp.AgpFreePool(agp.Context, va);
    EXPECT_EQ(dxgk::LiveAgpAllocations(device), 0u);
    // The result of AgpFreePool is not looked at; the second free of the same block is checked
    // through the misuse count.
    agp.AgpFreePool(agp.Context, va);
    EXPECT_EQ(dxgk::Misuse(), 1u);

    DXGK_AGP_INTERFACE small{};
    small.Size = sizeof(DXGK_AGP_INTERFACE) - sizeof(void*);
    small.Version = 1;
    EXPECT_EQ(g_fake.iface.DxgkCbQueryServices(handle, DxgkServicesAgp, reinterpret_cast<INTERFACE*>(&small)),
              STATUS_NOT_SUPPORTED);
}

TEST_F(DxgkrnlTest, WithoutAgpNoApertureAndNoServices) {
    dxgk::DeviceConfig config;
    // The query below is well formed, with the right size and version, so its refusal comes from
    // this setting alone.
    config.agp_services = false;
    Bring(plat::ChipConfig(), config);
    DXGK_DEVICE_INFO info{};
    ASSERT_EQ(g_fake.iface.DxgkCbGetDeviceInformation(handle, &info), STATUS_SUCCESS);
    EXPECT_EQ(info.AgpApertureSize, 0u);
    DXGK_AGP_INTERFACE agp{};
    agp.Size = sizeof(agp);
    agp.Version = 1;
    EXPECT_EQ(g_fake.iface.DxgkCbQueryServices(handle, DxgkServicesAgp, reinterpret_cast<INTERFACE*>(&agp)),
              STATUS_NOT_SUPPORTED);
}

// Query routine for DxgkLibGetRegistryParameters. The context is the caller's destination and
// needs room for four bytes; a value of another length is rejected before anything is copied.
VP_STATUS CopyDword(PVOID context, PCWSTR, const void* data, ULONG length) {
    if (length != 4) return ERROR_INVALID_PARAMETER;
    std::memcpy(context, data, 4);
    return NO_ERROR;
}

TEST_F(DxgkrnlTest, RegistryRoutinesUseTheAdaptersKey) {
    Bring();
    const uint32_t one = 1;
    // The length is in bytes. The value is stored as binary and not as a DWORD, so the 1 is kept
    // as the bytes 1, 0, 0, 0 in memory order.
    EXPECT_EQ(DxgkLibSetRegistryParameters(handle, u"SupportSAMM", &one, 4), NO_ERROR);
    const auto stored = plat::RegGetValue(kDxgkAdapterRegistryKey, "SupportSAMM");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->type, plat::REG_BINARY);
    EXPECT_EQ(stored->data, (std::vector<uint8_t>{1, 0, 0, 0}));

    uint32_t value = 0;
    EXPECT_EQ(DxgkLibGetRegistryParameters(handle, u"SupportSAMM", FALSE, CopyDword, &value), NO_ERROR);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(DxgkLibGetRegistryParameters(handle, u"Absent", FALSE, CopyDword, &value),
              VP_STATUS(ERROR_FILE_NOT_FOUND));
    // The name exists, so the error can only come from the handle.
    EXPECT_EQ(DxgkLibGetRegistryParameters(reinterpret_cast<HANDLE>(0x99), u"SupportSAMM", FALSE,
                                           CopyDword, &value),
              VP_STATUS(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(DxgkLibSetRegistryParameters(handle, u"X", nullptr, 4), VP_STATUS(ERROR_INVALID_PARAMETER));
    // The armed code 5 comes back unchanged, although the handle and the value are good.
    plat::FaultArm("dxgk.GetRegistryParameters", 1, 5);
    EXPECT_EQ(DxgkLibGetRegistryParameters(handle, u"SupportSAMM", FALSE, CopyDword, &value), 5);
    // Four reads: the successful one, the absent name, the unknown handle and the injected
    // failure. The two Set calls are not counted under this name.
    EXPECT_EQ(dxgk::CallCount("DxgkLibGetRegistryParameters"), 4u);
}

TEST_F(DxgkrnlTest, QueuedDpcRunsOnce) {
    Bring();
    // With nothing queued there is nothing to run, and the driver's routine is not called.
    EXPECT_FALSE(dxgk::RunQueuedDpc(device));
    EXPECT_TRUE(g_fake.iface.DxgkCbQueueDpc(handle));
    EXPECT_FALSE(g_fake.iface.DxgkCbQueueDpc(handle));  // already queued
    // Two requests were made but the second was refused, so one run empties the queue and the
    // counter ends at 1.
    EXPECT_TRUE(dxgk::RunQueuedDpc(device));
    EXPECT_FALSE(dxgk::RunQueuedDpc(device));
    EXPECT_EQ(g_fake.dpcs, 1);
}

TEST_F(DxgkrnlTest, IndicatedChildStatusIsKept) {
    Bring();
    DXGK_CHILD_STATUS s{};
    s.Type = StatusConnection;
    s.ChildUid = 0x5A510001;
    s.HotPlug.Connected = TRUE;
    EXPECT_EQ(g_fake.iface.DxgkCbIndicateChildStatus(handle, &s), STATUS_SUCCESS);
    // A null record is refused and must not be kept, which is why the list below has one entry.
    EXPECT_EQ(g_fake.iface.DxgkCbIndicateChildStatus(handle, nullptr), STATUS_INVALID_PARAMETER);
    const auto indicated = dxgk::IndicatedChildStatus(device);
    ASSERT_EQ(indicated.size(), 1u);
    EXPECT_EQ(indicated[0].ChildUid, 0x5A510001u);
}

TEST_F(DxgkrnlTest, FailedStartLeavesTheDeviceAdded) {
    // Bring cannot be used in this test because it asserts that the start succeeds, so its steps
    // are repeated here with default configurations for chip and device.
    g_fake.start_status = STATUS_UNSUCCESSFUL;
    chip = plat::ChipCreate(plat::ChipConfig());
    driver = dxgk::LoadDriver(FakeEntry);
    ASSERT_NE(driver, nullptr);
    device = dxgk::AddDevice(driver, dxgk::DeviceConfig());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(dxgk::StartDevice(device), STATUS_UNSUCCESSFUL);
    EXPECT_FALSE(dxgk::IsStarted(device));
    // A device that never started cannot be stopped, but it is still added, so removing it must
    // succeed without a stop first.
    EXPECT_EQ(dxgk::StopDevice(device), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(dxgk::RemoveDevice(device), STATUS_SUCCESS);
}

}  // namespace
