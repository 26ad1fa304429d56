// Cost of a VIDEOPARAMETERS set of brightness and contrast through
// DxgkDdiDispatchIoRequest on a board whose TV encoder sits on the I2C bus,
// per encoder register written, against the floor of as many bare
// CbiosI2cWriteBytes register writes (index and value) to the same encoder,
// measured side by side in the same run. Goal: at most 1.5 (no redundant
// reads of the encoder).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "bench/bench_ratio.h"
#include "miniport/bios/cbios_i2c.h"
#include "miniport/bios/tv_encoder_io.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "miniport/entry/driver_entry.h"
#include "nivra/chip_ids.h"
#include "nivra/control_codes.h"
#include "nivra/video_parameters.h"
#include "platform/base/log.h"
#include "platform/base/platform_reset.h"
#include "platform/chip/chip_model.h"
#include "platform/chip/tv_encoder.h"
#include "platform/dxgkrnl/harness.h"
#include "platform/hal/io.h"
#include "platform/ntos/ntos.h"

namespace {

using nivra_bench::Side;
using nivra_bench::SideBySide;

// Runs the miniport on one simulated board and times two ways of writing the same two encoder
// registers. The board is built on the first call of B() and shared by both sides: one goes
// through the driver's dispatch table with g_set, the other straight to the CBIOS I2C routine.
// main must fill the fixed fields of g_set before a benchmark runs, since SetParameters changes
// only brightness and contrast. The encoder's access log, not the timing, decides the exit code.
struct Board {
    plat::ChipModel* chip = nullptr;
    dxgk::Driver* driver = nullptr;
    dxgk::Device* device = nullptr;
    AdapterContext* ctx = nullptr;
    plat::TvEncoderDevice* encoder = nullptr;
};

Board& B() {
    static Board b = [] {
        Board m;
        dxgk::Reset();
        NtosReset();
        plat::PlatformResetBase();
        plat::BusDetachAll();
        plat::HalReset();
        plat::TraceEnable(false);
        plat::ChipConfig c;
        c.device_id = nivra::kDevParvexP100;
        c.tv_encoder_type = 1;
        m.chip = plat::ChipCreate(c);
        m.chip->TraceEnable(false);
        NTSTATUS status = 0;
        m.driver = dxgk::LoadDriver(KmdDriverEntry, &status);
        dxgk::DeviceConfig config;
        // The PCI location is copied from the chip's configuration, so the device added here sits
        // where the chip was created.
        config.pci_bus = c.bus;
        config.pci_device = c.device;
        config.pci_function = c.function;
        m.device = m.driver ? dxgk::AddDevice(m.driver, config, &status) : nullptr;
        // A failed load leaves the driver null and therefore the device null, and the test then
        // stops before StartDevice is called.
        if (!m.device || dxgk::StartDevice(m.device) != STATUS_SUCCESS) {
            std::fprintf(stderr, "kmd_tv_bench: the adapter did not start\n");
            std::abort();
        }
        m.ctx = static_cast<AdapterContext*>(dxgk::MiniportContext(m.device));
        // The bit is ORed into both masks after the start, so devices already recorded there are
        // kept.
        m.ctx->hw->display.supported_devices |= 0x04;
        m.ctx->hw->display.active_devices |= 0x04;
        m.encoder = plat::ChipTvEncodersOf(m.chip)->I2c();
        return m;
    }();
    return b;
}

nivra::VideoParameters g_set;

// One VIDEOPARAMETERS set of brightness and contrast: two encoder registers.
void SetParameters(Board& b) {
    static uint32_t turn = 0;
    // Stepping by 7 modulo 101 gives every call a new value within 0 to 100: 7, 14, up to 98, then
    // 105 % 101 = 4. Contrast mirrors it (93, 86, up to 2, then 96), so neither value ever repeats
    // that of the call before.
    g_set.brightness = (turn += 7) % 101;
    g_set.contrast = 100 - g_set.brightness;
    nivra::VideoParameters out{};
    VIDEO_STATUS_BLOCK block{};
    VIDEO_REQUEST_PACKET p{};
    p.IoControlCode = nivra::IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS;
    p.StatusBlock = &block;
    p.InputBuffer = &g_set;
    p.InputBufferLength = sizeof(g_set);
    p.OutputBuffer = &out;
    p.OutputBufferLength = sizeof(out);
    dxgk::DriverTable(b.driver)->DxgkDdiDispatchIoRequest(b.ctx, 0, &p);
    benchmark::DoNotOptimize(block.Status);
}

constexpr uint32_t kRegistersPerSet = 2;

void BareWrites(Board& b) {
    CbiosContext* cbios = b.ctx->hw->cbios;
    // The bus is selected on every call, so the floor includes that cost as well as the two
    // writes.
    CbiosI2cSelectBus(cbios, kTvI2cBus);
    static const uint8_t kWrites[kRegistersPerSet][2] = {{0x12, 0x40}, {0x10, 0x80}};
    for (const auto& w : kWrites) CbiosI2cWriteBytes(cbios, kTvI2cAddress, w, 2);
}

void BM_VideoParametersSet(benchmark::State& state) {
    Board& b = B();
    for (auto _ : state) SetParameters(b);
    state.SetItemsProcessed(state.iterations() * kRegistersPerSet);
}

void BM_BareI2cWrites(benchmark::State& state) {
    Board& b = B();
    for (auto _ : state) BareWrites(b);
    state.SetItemsProcessed(state.iterations() * kRegistersPerSet);
}

BENCHMARK(BM_VideoParametersSet);
BENCHMARK(BM_BareI2cWrites);

}  // namespace

int main(int argc, char** argv) {
    g_set.guid = nivra::kVideoParametersGuid;
    g_set.command = nivra::kVpCommandSet;
    g_set.flags = nivra::kVpBrightness | nivra::kVpContrast;
    nivra_bench::RunBenchmarks(&argc, argv);
    Board& b = B();
    // Drops whatever the start and the benchmarks logged, so that the count below belongs to
    // exactly one set.
    b.encoder->ClearLog();
    SetParameters(b);
    const size_t accesses = b.encoder->Log().size();
    b.encoder->ClearLog();
    const Side s = SideBySide([&] { SetParameters(b); }, [&] { BareWrites(b); }, 2000);
    std::printf("VIDEOPARAMETERS set: %.0f ns per register (%zu encoder accesses for %u registers), bare I2C "
                "writes %.0f ns per register, ratio %.2f (goal 1.5)\n",
                s.ns / kRegistersPerSet, accesses, kRegistersPerSet, s.floor_ns / kRegistersPerSet, s.Ratio());
    // Only the access count is judged; the ratio is just printed. One extra read would make it 3
    // and a skipped register 1, and either returns 1.
    return accesses == kRegistersPerSet ? 0 : 1;
}
