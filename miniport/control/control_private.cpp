// The driver's own control requests outside memory sharing: interface
// revision, clocks, adapter description, registry, timer, I2C, display
// control, companion hand-over, ids, kernel blocks, mode registers, screen,
// DMA-check options, engine idle and the screen saver.
#include <cstring>
#include "miniport/bios/chip_clock.h"
#include "miniport/bios/i2c_transfer.h"
#include "miniport/bios/mode_registers.h"
#include "miniport/bios/registry_params.h"
#include "miniport/core/adapter_context.h"
#include "miniport/memory/aperture.h"
#include "miniport/control/control_companion.h"
#include "miniport/control/control_internal.h"
#include "miniport/control/control_registry.h"
#include "miniport/core/engine_access.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/kernel_services.h"
#include "miniport/memory/memory_sizing.h"
#include "miniport/display/power/engine_idle.h"
#include "miniport/display/scanout/mode_state.h"
#include "miniport/display/power/power_saving.h"
#include "miniport/display/power/screen.h"
#include "nivra/chip_ids.h"
#include "nivra/control_codes.h"
#include "nivra/private_adapter_info.h"

using namespace nivra;

namespace control {
namespace {

uint64_t Word(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

constexpr uint32_t kInterfaceRevision = 1000;
constexpr uint32_t kOsVersionSingleView = 0x500;

// The display timer's tick: counted for diagnostics while the adapter runs.
void TimerDpc(KDPC*, PVOID context, PVOID, PVOID) {
    auto* view = static_cast<AdapterContext*>(context);
    if (view && view->hw) ++view->hw->control.timer_ticks;
}

// 0x232018: the 608-byte adapter description. The record is packed as
// dwords 0-7, the two display controllers' 232-byte records (bytes 32-495),
// dwords 124-131, the 56-byte device identity (bytes 528-583) and three
// addresses (584, 592, 600).
constexpr uint32_t kDescriptionSize = 608;
constexpr uint32_t kDescriptionControllers = 32;
constexpr uint32_t kDescriptionControllerSize = 232;
constexpr uint32_t kDescriptionIdentity = 528;
constexpr uint32_t kDescriptionIdentitySize = 56;

void AdapterDescription(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    uint8_t d[kDescriptionSize] = {};
    auto dword = [&](uint32_t index, uint32_t v) { std::memcpy(d + index * 4, &v, 4); };
    auto qword = [&](uint32_t offset, uint64_t v) { std::memcpy(d + offset, &v, 8); };
    const bool multi_view = hw->os_version > kOsVersionSingleView;
    dword(0, hw->device_id);
    dword(1, hw->family_code);
    dword(2, hw->memory_size);
    dword(3, ControlVisibleMemory(hw));
    dword(4, 0);  // memory type word: the chip reports none
    dword(5, hw->memory_clock & 0xFF);
    dword(6, hw->display.active_devices);
    dword(7, hw->control.configuration_kind);
    for (uint32_t c = 0; c < 2; ++c) {
        std::memcpy(d + kDescriptionControllers + c * kDescriptionControllerSize, &hw->display.iga_mode[c],
                    sizeof(hw->display.iga_mode[c]));
    }
    dword(124, multi_view ? (ctx->view_flag | (hw->view1 ? 2u : 0u)) : 0);
    dword(126, hw->control.panel.native_size >> 16);
    dword(127, hw->control.panel.native_size & 0xFFFF);
    dword(128, hw->control.aperture_pages_used);
    dword(129, hw->os_version);
    dword(130, ctx->capability_flags);
    dword(131, 0);
    std::memcpy(d + kDescriptionIdentity, hw->private_adapter_info, kDescriptionIdentitySize);
    // Kernel addresses only for a privileged caller.
    if (r.privileged) {
        qword(584, Word(hw));
        qword(592, Word(hw->cbios));
        qword(600, Word(hw->register_window));
    }
    OutBytes(r, 0, d, sizeof(d));
    Done(r, NO_ERROR, sizeof(d));
}

// The screen saver's bandwidth check: whether a mode of width x height at
// `bpp` bits (60 Hz) fits what the memory delivers.
uint32_t SaverModeFits(HwState* hw, uint32_t width, uint32_t height, uint32_t bpp) {
    IgaModeRecord mode{1, width, height, bpp, 60};
    if (hw->memory_clock == 0) return 1;
    return ModeBandwidth(mode) <= DisplayBandwidthLimit(hw->memory_clock) ? 1 : 0;
}

void ReadClock(AdapterContext* ctx, ControlRequest& r) {
    uint32_t value = 0;
    if (ChipGetClock(ctx, InDword(r, 0), &value) != 0) return Done(r, ERROR_INVALID_PARAMETER);
    Out32(r, 0, value);
    Done(r, NO_ERROR, 4);
}

void SetClock(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    const uint32_t index = InDword(r, 0);
    uint32_t value = InDword(r, 1);
    if (value == 0xFFFFFFFFu) {
        if (index == kClockMemory) value = hw->memory_clock;
        else if (index == kClockEngine) value = hw->engine_clock;
        else if (index == kClockMemoryStrap) value = ReadRegistryDword(FirstView(ctx), u"CurrentIClk", 0);
        else value = 0;
    }
    if (value == 0 || value == 0xFFFFFFFFu) return Done(r, ERROR_INVALID_PARAMETER);
    Done(r, ChipSetClock(ctx, index, value) == 0 ? NO_ERROR : ERROR_INVALID_PARAMETER);
}

void PrivateAdapterInfoCopy(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    // The copy carries the memory BARs as the adapter holds them now (their
    // flag bits as the configuration header had them).
    auto refresh = [](const HwState* h, uint8_t* block) {
        PrivateAdapterInfo info;
        std::memcpy(&info, h->private_adapter_info, sizeof(info));
        for (uint32_t i = 0; i < 6 && i < h->bar_count; ++i) {
            info.BaseAddresses[i] = (static_cast<uint32_t>(h->bar_start[i]) & ~0xFu) | (info.BaseAddresses[i] & 0xFu);
        }
        std::memcpy(block, &info, sizeof(info));
    };
    uint8_t block[2 * kPrivateAdapterInfoSize] = {};
    refresh(hw, block);
    uint32_t bytes = kPrivateAdapterInfoSize;
    if (hw->companion && r.out_len == 2 * kPrivateAdapterInfoSize) {
        refresh(hw->companion, block + kPrivateAdapterInfoSize);
        bytes = 2 * kPrivateAdapterInfoSize;
    }
    OutBytes(r, 0, block, bytes);
    Done(r, NO_ERROR, bytes);
}

void HandOver(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    ControlHandOver(ctx);
    Out64(r, 0, Word(hw));
    Done(r, NO_ERROR, 8);
}

void DmaOption(AdapterContext* ctx, ControlRequest& r, bool write) {
    static const char16_t* const kNames[] = {u"EnableDMACheck", u"Ses_BCI", u"Ses_DMA"};
    const uint32_t selector = InDword(r, 0);
    if (selector >= 3) return Done(r, ERROR_INVALID_PARAMETER);
    if (write) {
        const uint32_t value = InDword(r, 1);
        return Done(r, SetRegistryParameters(ctx, kNames[selector], &value, sizeof(value)));
    }
    uint32_t value = 0;
    RegistryDestination dest{&value, sizeof(value), 0};
    if (GetRegistryParameters(ctx, kNames[selector], 0, RegistryCopyCallback, &dest) != 0) {
        return Done(r, ERROR_INVALID_PARAMETER);
    }
    Out32(r, 0, value);
    Done(r, NO_ERROR, 4);
}

// 0x232674: the engine-idle counter.
void EngineIdleCounter(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    RegistryDestination dest{};
    uint32_t idle = 0;
    dest.data = &idle;
    dest.capacity = sizeof(idle);
    if (GetRegistryParameters(FirstView(ctx), u"NivraDW_EngIdleCounter", 0, RegistryCopyCallback, &dest) == 0) {
        idle &= 0xFFFF0000u;
    } else {
        idle = 0x80000000u;
    }
    const uint32_t reg = EngineRead32(hw, 0x31C08);
    EngineWrite32(hw, 0x10000, 0x90001C84u);
    EngineWrite32(hw, 0x10004, idle);
    EngineWrite32(hw, 0x10008, 0x90001C08u);
    EngineWrite32(hw, 0x1000C, reg & ~0x8u);
    Done(r, NO_ERROR);
}

// 0x232678: the screen-saver hook.
constexpr uint8_t kSeqSaverA = 0x31;
constexpr uint8_t kSeqSaverB = 0x32;

void ScreenSaver(AdapterContext* ctx, ControlRequest& r) {
    HwState* hw = ctx->hw;
    ControlState& cs = hw->control;
    const uint32_t view = ctx->view_flag ? 1 : 0;
    switch (InDword(r, 0)) {
        case 2: {
            if (!NeedOut(r, 4)) return;
            const uint32_t fits = SaverModeFits(hw, InDword(r, 1), InDword(r, 2), InDword(r, 3));
            Out32(r, 0, fits);
            return Done(r, NO_ERROR, 4);
        }
        case 4:
            if (!cs.saver_saved) {
                cs.saver_fields[0] = ReadSequencerRegister(hw, kSeqSaverA);
                cs.saver_fields[1] = ReadSequencerRegister(hw, kSeqSaverB);
                cs.saver_saved = 1;
            }
            for (uint32_t i = 0; i < 3; ++i) cs.saver_settings[i] = InDword(r, i + 1);
            cs.saver_in_use[view] = 1;
            return Done(r, NO_ERROR);
        case 8:
            cs.saver_in_use[view] = 0;
            std::memset(cs.saver_settings, 0, sizeof(cs.saver_settings));
            if (cs.saver_saved && !cs.saver_in_use[0] && !cs.saver_in_use[1]) {
                WriteSequencerRegister(hw, kSeqSaverA, cs.saver_fields[0]);
                WriteSequencerRegister(hw, kSeqSaverB, cs.saver_fields[1]);
                cs.saver_saved = 0;
            }
            return Done(r, NO_ERROR);
        default:
            return Done(r, ERROR_INVALID_PARAMETER);
    }
}

}  // namespace

void TimerStart(AdapterContext* ctx) {
    HwState* hw = ctx->hw;
    ControlState& cs = hw->control;
    AdapterContext* view = FirstView(ctx);
    // The timer is set and cancelled under the lock as well, so a stop that
    // runs beside a start never leaves the timer set with the flag clear.
    KIRQL old = PASSIVE_LEVEL;
    KeAcquireSpinLock(&cs.timer_lock, &old);
    if (!cs.timer_running) {
        cs.timer_running = 1;
        KeInitializeDpc(&view->control_timer_dpc, TimerDpc, view);
        LARGE_INTEGER due;
        due.QuadPart = -10000000;  // one second, relative
        KeSetTimerEx(&view->display_timer, due, 50, &view->control_timer_dpc);
    }
    KeReleaseSpinLock(&cs.timer_lock, old);
}

void TimerStop(AdapterContext* ctx) {
    HwState* hw = ctx->hw;
    ControlState& cs = hw->control;
    AdapterContext* view = FirstView(ctx);
    KIRQL old = PASSIVE_LEVEL;
    KeAcquireSpinLock(&cs.timer_lock, &old);
    if (cs.timer_running) KeCancelTimer(&view->display_timer);
    cs.timer_running = 0;
    KeReleaseSpinLock(&cs.timer_lock, old);
}

namespace {

void InterfaceRevision(AdapterContext*, ControlRequest& r) {
    Out32(r, 28, kInterfaceRevision);
    Done(r, NO_ERROR, 92);
}

void PowerSavingOption(AdapterContext* ctx, ControlRequest& r) {
    if (!(ctx->capability_flags & kPowerSaveAlways)) return Done(r, ERROR_INVALID_PARAMETER);
    ctx->hw->display.power_save_flags |= kPowerSaveAlways;
    DispApplyPowerSaving(ctx);
    Done(r, NO_ERROR);
}

void StartTimer(AdapterContext* ctx, ControlRequest& r) {
    TimerStart(ctx);
    Done(r, NO_ERROR);
}

void StopTimer(AdapterContext* ctx, ControlRequest& r) {
    TimerStop(ctx);
    KeStallExecutionProcessor(1000);
    Done(r, NO_ERROR);
}

void StartTimerLegacy(AdapterContext* ctx, ControlRequest& r) {
    if (ctx->hw->os_version <= kOsVersionSingleView) TimerStart(ctx);
    Done(r, NO_ERROR);
}

void I2c(AdapterContext* ctx, ControlRequest& r) {
    const uint32_t status = I2cTransfer(ctx, r.in, r.in_len, r.out, r.out_len);
    if (status == NO_ERROR && r.out_len) r.written = r.out_len;
    Done(r, status, r.out_len);
}

void SetDisplayControl(AdapterContext* ctx, ControlRequest& r) {
    ctx->hw->control.display_control = InDword(r, 0);
    Done(r, NO_ERROR);
}

// Served on the single-view system only; this system has two views.
void CurrentDisplay(AdapterContext* ctx, ControlRequest& r) {
    Done(r, ctx->hw->os_version == kOsVersionSingleView ? ERROR_INVALID_PARAMETER : ERROR_INVALID_FUNCTION);
}

void KernelServiceTable(AdapterContext*, ControlRequest& r) {
    KernelFileOps ops;
    FillKernelFileOps(&ops);
    OutBytes(r, 0, &ops, sizeof(ops));
    Done(r, NO_ERROR, sizeof(ops));
}

void ApplicationId(AdapterContext* ctx, ControlRequest& r) {
    Out32(r, 0, ctx->hw->display.notify_registered ? ctx->hw->application_id : 0);
    Done(r, NO_ERROR, 4);
}

void ProcessId(AdapterContext*, ControlRequest& r) {
    Out32(r, 0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(PsGetCurrentProcessId())));
    Done(r, NO_ERROR, 4);
}

void ThreadId(AdapterContext*, ControlRequest& r) {
    Out32(r, 0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(PsGetCurrentThreadId())));
    Done(r, NO_ERROR, 4);
}

void DeviceInfoAddress(AdapterContext* ctx, ControlRequest& r) {
    Out64(r, 0, Word(&ctx->device_info));
    Done(r, NO_ERROR, 4);
}

void CreateBlockTable(AdapterContext* ctx, ControlRequest& r) {
    Done(r, KernelBlockTableCreate(ctx, InDword(r, 0)), 4);
}

void AcquireBlock(AdapterContext* ctx, ControlRequest& r) {
    void* block = KernelBlockAcquire(ctx, InDword(r, 0), InDword(r, 1), InDword(r, 2));
    if (!block) return Done(r, ERROR_INVALID_PARAMETER);
    Out64(r, 0, Word(block));
    Done(r, NO_ERROR, 8);
}

void ReleaseBlock(AdapterContext* ctx, ControlRequest& r) { Done(r, KernelBlockRelease(ctx, InDword(r, 0)), 16); }

void SetModeRegisters(AdapterContext* ctx, ControlRequest& r) {
    Done(r, HwSetModeRegisterGroup(ctx, InDword(r, 0), InDword(r, 1)) ? NO_ERROR : ERROR_INVALID_PARAMETER);
}

void GetModeRegisters(AdapterContext* ctx, ControlRequest& r) {
    uint32_t value = 0;
    if (!HwGetModeRegisterGroup(ctx, InDword(r, 0), &value)) return Done(r, ERROR_INVALID_PARAMETER);
    Out32(r, 0, value);
    Done(r, NO_ERROR, 4);
}

void SetModeRegistersBoth(AdapterContext* ctx, ControlRequest& r) {
    Done(r, HwSetModeRegisterGroupBoth(ctx, InDword(r, 0), InDword(r, 1)) ? NO_ERROR : ERROR_INVALID_PARAMETER);
}

void ScreenOn(AdapterContext* ctx, ControlRequest& r) {
    DispScreenOn(ctx);
    Done(r, NO_ERROR);
}

void ScreenOff(AdapterContext* ctx, ControlRequest& r) {
    DispScreenOff(ctx);
    Done(r, NO_ERROR);
}

void Ignored(AdapterContext*, ControlRequest& r) { Done(r, NO_ERROR, 4); }

void ReadDmaOption(AdapterContext* ctx, ControlRequest& r) { DmaOption(ctx, r, false); }
void WriteDmaOption(AdapterContext* ctx, ControlRequest& r) { DmaOption(ctx, r, true); }

void PowerStateRefresh(AdapterContext* ctx, ControlRequest& r) {
    DispApplyPowerSaving(ctx);
    Done(r, NO_ERROR);
}

void EngineIdleManager(AdapterContext* ctx, ControlRequest& r) {
    DispEngineIdlePowerManager(ctx);
    Done(r, NO_ERROR);
}

constexpr RequestDescriptor kRequests[] = {
    {kCtlInterfaceRevision, AtLeast(92), AtLeast(92), Gate::kOpen, InterfaceRevision},
    {kCtlReadClock, AtLeast(4), AtLeast(4), Gate::kOpen, ReadClock},
    {kCtlAdapterDescription, kAnyLength, AtLeast(kDescriptionSize), Gate::kOpen, AdapterDescription},
    {kCtlReadRegistryDword, kAnyLength, AtLeast(4), Gate::kOpen, ControlReadRegistry},
    {kCtlWriteRegistryValue, AtLeast(kControlRegistryWriteSize), kAnyLength, Gate::kOpen, ControlWriteRegistry},
    {kCtlPowerSavingOption, kAnyLength, kAnyLength, Gate::kOpen, PowerSavingOption},
    {kCtlStartTimer, kAnyLength, kAnyLength, Gate::kOpen, StartTimer},
    {kCtlStopTimer, kAnyLength, kAnyLength, Gate::kOpen, StopTimer},
    {kCtlI2cTransfer, kAnyLength, kAnyLength, Gate::kOpen, I2c},
    {kCtlSetDisplayControl, Exactly(4), kAnyLength, Gate::kOpen, SetDisplayControl},
    {kCtlCurrentDisplay, kAnyLength, AtLeast(8), Gate::kOpen, CurrentDisplay},
    {kCtlKernelServiceTable, kAnyLength, Exactly(sizeof(KernelFileOps)), Gate::kPrivileged, KernelServiceTable},
    {kCtlApplicationId, kAnyLength, AtLeast(4), Gate::kOpen, ApplicationId},
    {kCtlHandOver, kAnyLength, AtLeast(8), Gate::kPrivileged, HandOver},
    {kCtlProcessId, kAnyLength, AtLeast(4), Gate::kOpen, ProcessId},
    {kCtlDeviceInfoAddress, kAnyLength, AtLeast(8), Gate::kPrivileged, DeviceInfoAddress},
    {kCtlSetClock, AtLeast(8), kAnyLength, Gate::kOpen, SetClock},
    {kCtlPrivateAdapterInfo, kAnyLength, AtLeast(kPrivateAdapterInfoSize), Gate::kOpen, PrivateAdapterInfoCopy},
    {kCtlCreateBlockTable, AtLeast(4), kAnyLength, Gate::kPrivileged, CreateBlockTable},
    {kCtlAcquireBlock, AtLeast(12), AtLeast(8), Gate::kPrivileged, AcquireBlock},
    {kCtlReleaseBlock, AtLeast(16), kAnyLength, Gate::kPrivileged, ReleaseBlock},
    {kCtlSetModeRegisters, AtLeast(8), kAnyLength, Gate::kOpen, SetModeRegisters},
    {kCtlGetModeRegisters, AtLeast(4), AtLeast(4), Gate::kOpen, GetModeRegisters},
    {kCtlSetModeRegisters2, AtLeast(8), kAnyLength, Gate::kOpen, SetModeRegistersBoth},
    {kCtlScreenOn, kAnyLength, kAnyLength, Gate::kOpen, ScreenOn},
    {kCtlScreenOff, kAnyLength, kAnyLength, Gate::kOpen, ScreenOff},
    {kCtlThreadId, kAnyLength, AtLeast(4), Gate::kOpen, ThreadId},
    {kCtlIgnored80, AtLeast(80), kAnyLength, Gate::kOpen, Ignored},
    {kCtlStartTimerLegacy, kAnyLength, kAnyLength, Gate::kOpen, StartTimerLegacy},
    {kCtlReadDmaOption, AtLeast(4), AtLeast(4), Gate::kOpen, ReadDmaOption},
    {kCtlWriteDmaOption, AtLeast(8), kAnyLength, Gate::kOpen, WriteDmaOption},
    {kCtlPowerStateRefresh, kAnyLength, kAnyLength, Gate::kOpen, PowerStateRefresh},
    {kCtlEngineIdleManager, kAnyLength, kAnyLength, Gate::kOpen, EngineIdleManager},
    {kCtlEngineIdleCounter, kAnyLength, kAnyLength, Gate::kOpen, EngineIdleCounter},
    // The sub-request in the input says whether an output is needed.
    {kCtlScreenSaver, Exactly(16), kAnyLength, Gate::kOpen, ScreenSaver},
};
static_assert(StrictlyRising(kRequests));

}  // namespace

RequestTable PrivateRequests() { return kRequests; }

}  // namespace control
