/*
 * Drives the adapter initialisation through the graphics-kernel harness with a minimal driver.
 * SetUp loads the driver, Boot creates a chip and adds its device, and a start then runs the
 * initialisation steps, recording their results in the one shared TestDriverState. Stop, remove
 * and a failed post-start all go through TestDriverRelease, which takes a null hw pointer to mean
 * there is nothing to free.
 */
#include "tests/miniport/adapter/adapter_init/init_fixture.h"

#include "miniport/memory/aperture.h"
#include "tests/support/started_adapter.h"

namespace {

NTSTATUS AddDevice(DEVICE_OBJECT*, PVOID* context) {
    void* block = AllocateTaggedPool(NonPagedPool, kAdapterContextBlockSize);
    if (!block) return STATUS_INSUFFICIENT_RESOURCES;
    // Zeroing leaves hw null, so removing an adapter that never started releases nothing but this
    // block.
    std::memset(block, 0, kAdapterContextBlockSize);
    *context = block;
    return STATUS_SUCCESS;
}

NTSTATUS StartDevice(PVOID context, DXGK_START_INFO*, DXGKRNL_INTERFACE* iface, ULONG* sources,
                     ULONG* children) {
    auto* ctx = static_cast<AdapterContext*>(context);
    *sources = 1;
    *children = 2;
    ctx->dxgk = *iface;
    ctx->device_handle = iface->DeviceHandle;
    iface->DxgkCbGetDeviceInformation(iface->DeviceHandle, &ctx->device_info);
    ctx[1].dxgk = *iface;
    TestDriverState& t = TestDriver();
    // Written before AdapterInitialize so that the whole start sees it; the post-start test
    // expects configuration word 3 with it and 1 without.
    if (t.write_samm) WriteRegistryDword(ctx, u"SupportSAMM", 1);
    t.init_result = AdapterInitialize(ctx);
    // All ones is negative as an NTSTATUS and so fails NT_SUCCESS. Nothing is released here:
    // AdapterInitialize has to undo its own work, which the failure tests check through a null hw.
    if (t.init_result != kInitOk) return static_cast<NTSTATUS>(0xFFFFFFFF);
    if (t.run_post_start) {
        t.post_start_result = AdapterPostStartInitialize(ctx) ? 1 : 0;
        if (!t.post_start_result) {
            // By now the initialisation has succeeded and hw is live, so this path has to release
            // it itself.
            TestDriverRelease(ctx);
            return static_cast<NTSTATUS>(0xFFFFFFFF);
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS StopDevice(PVOID context) {
    TestDriverRelease(static_cast<AdapterContext*>(context));
    return STATUS_SUCCESS;
}

// The release reads hw out of the context block, so it must come before the block is freed. After
// a stop it finds hw null and returns at once.
NTSTATUS RemoveDevice(PVOID context) {
    TestDriverRelease(static_cast<AdapterContext*>(context));
    FreeTaggedPool(context);
    return STATUS_SUCCESS;
}

}  // namespace

TestDriverState& TestDriver() {
    static TestDriverState state;
    return state;
}

void TestDriverRelease(AdapterContext* ctx) {
    HwState* hw = ctx->hw;
    if (!hw) return;
    ApertureRelease(ctx);
    AdapterInitRelease(ctx);
    // The AGP interface used for this call is stored inside hw, so hw itself is freed last.
    if (hw->ring_virtual && hw->agp_valid) hw->agp.AgpFreePool(hw->agp.Context, hw->ring_virtual);
    if (hw->cbios) FreeContiguous(ctx, hw->cbios, sizeof(CbiosContext), MmCached);
    FreeContiguous(ctx, hw, kHwStateBlockSize, MmCached);
    ctx[0].hw = nullptr;
    ctx[1].hw = nullptr;
}

NTSTATUS TestDriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING* registry_path) {
    DRIVER_INITIALIZATION_DATA data{};
    data.Version = DXGKDDI_INTERFACE_VERSION;
    data.DxgkDdiAddDevice = AddDevice;
    data.DxgkDdiStartDevice = StartDevice;
    data.DxgkDdiStopDevice = StopDevice;
    data.DxgkDdiRemoveDevice = RemoveDevice;
    return DxgkInitialize(driver, registry_path, &data);
}

void AdapterInitTest::SetUp() {
    plat::PlatformResetBase();
    NtosReset();
    dxgk::Reset();
    plat::BusDetachAll();
    plat::HalReset();
    // The state outlives each test; without this, a write_samm turned off by one test would carry
    // over to the next.
    TestDriver() = TestDriverState{};
    driver = dxgk::LoadDriver(TestDriverEntry);
    ASSERT_NE(driver, nullptr);
}

void AdapterInitTest::TearDown() {
    plat::FaultResetAll();
    // Unloaded while the chip still exists, before ChipDestroy.
    if (driver) dxgk::UnloadDriver(driver);
    dxgk::Reset();
    plat::ChipDestroy(chip);
    chip = nullptr;
    plat::BusDetachAll();
    plat::HalReset();
}

void AdapterInitTest::Boot(const plat::ChipConfig& config, dxgk::DeviceConfig dc) {
    chip = plat::ChipCreate(config);
    ASSERT_NE(chip, nullptr);
    // The chip's PCI location overrides whatever the caller put in dc, so device and chip agree.
    dc.pci_bus = config.bus;
    dc.pci_device = config.device;
    dc.pci_function = config.function;
    NTSTATUS status = 0;
    device = dxgk::AddDevice(driver, dc, &status);
    ASSERT_NE(device, nullptr) << std::hex << status;
}

std::optional<uint32_t> AdapterInitTest::RegDword(const std::string& name, const std::string& key) const {
    const auto v = plat::RegGetValue(key, name);
    if (!v || v->data.size() != 4) return std::nullopt;
    uint32_t d = 0;
    std::memcpy(&d, v->data.data(), 4);
    return d;
}

// Drops one trailing null, while bytes still reports the stored size: six bytes holding two
// characters and a null return a string of length 2.
std::optional<std::u16string> AdapterInitTest::RegWide(const std::string& name, size_t* bytes) const {
    const auto v = plat::RegGetValue(kDxgkAdapterRegistryKey, name);
    if (!v) return std::nullopt;
    if (bytes) *bytes = v->data.size();
    std::u16string s(v->data.size() / 2, u'\0');
    std::memcpy(s.data(), v->data.data(), s.size() * 2);
    if (!s.empty() && s.back() == u'\0') s.pop_back();
    return s;
}

plat::ChipConfig ChipFor(uint16_t device_id) { return nivra_test::ChipWithBars(device_id); }
