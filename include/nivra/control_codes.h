// The legacy control codes of the kernel-mode driver: device type 0x23,
// buffered method, any access. The standard video codes keep the platform's
// names; the driver's own codes start at function 0x802 (0x232008).
//
// The dispatcher answers every code that is not listed here with
// ERROR_INVALID_FUNCTION (1).
#pragma once
#include <cstdint>

namespace nivra {

constexpr uint32_t kControlDeviceType = 0x23;

// (device type << 16) | (function << 2); method buffered and any access are 0.
constexpr uint32_t ControlCode(uint32_t function) { return (kControlDeviceType << 16) | (function << 2); }
constexpr uint32_t ControlFunction(uint32_t code) { return (code >> 2) & 0xFFF; }

// ---------------------------------------------------------------------------
// Standard video codes.
constexpr uint32_t IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS = 0x230020;
constexpr uint32_t IOCTL_VIDEO_QUERY_AVAIL_MODES = 0x230400;
constexpr uint32_t IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES = 0x230404;
constexpr uint32_t IOCTL_VIDEO_QUERY_CURRENT_MODE = 0x230408;
constexpr uint32_t IOCTL_VIDEO_SET_CURRENT_MODE = 0x23040C;
constexpr uint32_t IOCTL_VIDEO_RESET_DEVICE = 0x230410;
constexpr uint32_t IOCTL_VIDEO_SET_COLOR_REGISTERS = 0x23041C;
constexpr uint32_t IOCTL_VIDEO_QUERY_POINTER_CAPABILITIES = 0x230450;
constexpr uint32_t IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES = 0x230460;
constexpr uint32_t IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES = 0x230464;
constexpr uint32_t IOCTL_VIDEO_QUERY_COLOR_CAPABILITIES = 0x230468;
constexpr uint32_t IOCTL_VIDEO_SHARE_VIDEO_MEMORY = 0x230474;
constexpr uint32_t IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY = 0x230478;
constexpr uint32_t IOCTL_VIDEO_GET_CHILD_STATE = 0x230480;
constexpr uint32_t IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION = 0x230484;
constexpr uint32_t IOCTL_VIDEO_SET_CHILD_STATE_CONFIGURATION = 0x230488;
constexpr uint32_t IOCTL_VIDEO_SWITCH_DUALVIEW = 0x23048C;

// ---------------------------------------------------------------------------
// The driver's own codes: interface, memory sharing, registry, clocks,
// timer and the companion hand-over.
constexpr uint32_t kCtlInterfaceRevision = 0x232008;
constexpr uint32_t kCtlReadClock = 0x232014;
constexpr uint32_t kCtlAdapterDescription = 0x232018;
constexpr uint32_t kCtlReadRegistryDword = 0x23201C;
constexpr uint32_t kCtlWriteRegistryValue = 0x232020;
constexpr uint32_t kCtlPowerSavingOption = 0x232024;
constexpr uint32_t kCtlStartTimer = 0x232054;
constexpr uint32_t kCtlStopTimer = 0x232058;
constexpr uint32_t kCtlI2cTransfer = 0x232060;
constexpr uint32_t kCtlSetDisplayControl = 0x232068;
constexpr uint32_t kCtlCurrentDisplay = 0x232070;
constexpr uint32_t kCtlKernelServiceTable = 0x232074;
constexpr uint32_t kCtlApplicationId = 0x232078;
constexpr uint32_t kCtlHandOver = 0x23207C;
constexpr uint32_t kCtlProcessId = 0x232080;
constexpr uint32_t kCtlDeviceInfoAddress = 0x232084;
constexpr uint32_t kCtlSetClock = 0x23208C;
constexpr uint32_t kCtlPrivateAdapterInfo = 0x232094;
constexpr uint32_t kCtlCreateBlockTable = 0x232098;
constexpr uint32_t kCtlAcquireBlock = 0x23209C;
constexpr uint32_t kCtlReleaseBlock = 0x2320A0;
constexpr uint32_t kCtlSetModeRegisters = 0x2320A4;
constexpr uint32_t kCtlGetModeRegisters = 0x2320A8;
constexpr uint32_t kCtlSetModeRegisters2 = 0x2320AC;
constexpr uint32_t kCtlScreenOn = 0x2320B0;
constexpr uint32_t kCtlScreenOff = 0x2320B4;
constexpr uint32_t kCtlThreadId = 0x2320B8;
constexpr uint32_t kCtlIgnored80 = 0x2320C0;
constexpr uint32_t kCtlAllocateAperture = 0x2325C0;
constexpr uint32_t kCtlFreeAperture = 0x2325C4;
constexpr uint32_t kCtlStartTimerLegacy = 0x2325C8;
constexpr uint32_t kCtlMapUserBuffer = 0x2325E0;
constexpr uint32_t kCtlUnmapUserBuffer = 0x2325E4;
constexpr uint32_t kCtlAllocateContiguous = 0x232620;
constexpr uint32_t kCtlFreeContiguous = 0x232624;
constexpr uint32_t kCtlReadDmaOption = 0x232630;
constexpr uint32_t kCtlWriteDmaOption = 0x232634;
constexpr uint32_t kCtlLockUserPages = 0x232654;
constexpr uint32_t kCtlUnlockUserPages = 0x232658;
constexpr uint32_t kCtlShareMemory = 0x232660;
constexpr uint32_t kCtlPowerStateRefresh = 0x232664;
constexpr uint32_t kCtlEngineIdleManager = 0x232670;
constexpr uint32_t kCtlEngineIdleCounter = 0x232674;
constexpr uint32_t kCtlScreenSaver = 0x232678;
constexpr uint32_t kCtlCreateSection = 0x2326DC;
constexpr uint32_t kCtlCloseSection = 0x2326E0;

// ---------------------------------------------------------------------------
// Display, TV, refresh, hot-key, gamma and power requests.

// Devices and configuration.
constexpr uint32_t kCtlActiveDevices = 0x232400;
constexpr uint32_t kCtlSetActiveDevices = 0x232404;
constexpr uint32_t kCtlChipFamily = 0x232408;
constexpr uint32_t kCtlConnectedDevices = 0x23240C;
constexpr uint32_t kCtlVersionRecord = 0x232410;
constexpr uint32_t kCtlSupportedDevices = 0x232414;
constexpr uint32_t kCtlConfigurationWord = 0x232514;
constexpr uint32_t kCtlApplyConfiguration = 0x232588;
constexpr uint32_t kCtlRedetectDevices = 0x23258C;
constexpr uint32_t kCtlPostSwitch = 0x232590;
constexpr uint32_t kCtlSensedDevices = 0x2325A0;
constexpr uint32_t kCtlSetCrtcFlag = 0x2325A4;
constexpr uint32_t kCtlClearCrtcFlag = 0x2325A8;
constexpr uint32_t kCtlRefreshDisplayState = 0x2325FC;
constexpr uint32_t kCtlDeviceTiming = 0x232600;
constexpr uint32_t kCtlPostSwitchDevices = 0x232604;
constexpr uint32_t kCtlSetOutputSettings = 0x232608;
constexpr uint32_t kCtlTvOutputOperation = 0x232614;
constexpr uint32_t kCtlRebuildOutputState = 0x232618;

// Scaling, position, timing and gamma.
constexpr uint32_t kCtlConfigStep1 = 0x232520;
constexpr uint32_t kCtlConfigStep2 = 0x232524;
constexpr uint32_t kCtlGetDisplayOption = 0x232528;
constexpr uint32_t kCtlSetDisplayOption = 0x23252C;
constexpr uint32_t kCtlNothing530 = 0x232530;
constexpr uint32_t kCtlAbsent540 = 0x232540;
constexpr uint32_t kCtlRefreshRates = 0x232544;
constexpr uint32_t kCtlSetScreenPosition = 0x232548;
constexpr uint32_t kCtlZero54C = 0x23254C;
constexpr uint32_t kCtlAbsent550 = 0x232550;  // 0x232550-0x232564: six absent features
constexpr uint32_t kCtlAbsent564 = 0x232564;
constexpr uint32_t kCtlSetScalingSource = 0x232650;
constexpr uint32_t kCtlScalingSource = 0x23264C;
constexpr uint32_t kCtlClockUpdate = 0x23266C;
constexpr uint32_t kCtlGammaState = 0x2325E8;
constexpr uint32_t kCtlSetGammaState = 0x2325EC;
constexpr uint32_t kCtlGammaTable = 0x2325F0;

// Refresh-rate override.
constexpr uint32_t kCtlRefreshOverride = 0x232644;
constexpr uint32_t kCtlSetRefreshOverride = 0x232648;

// Hot keys.
constexpr uint32_t kCtlArmHotkey = 0x232578;
constexpr uint32_t kCtlDisarmHotkey = 0x23257C;
constexpr uint32_t kCtlHotkeySwitching = 0x232580;
constexpr uint32_t kCtlSetHotkeySwitching = 0x232584;
constexpr uint32_t kCtlSetHotkeyBit = 0x2325D0;
constexpr uint32_t kCtlClearHotkeyBit = 0x2325D4;

// TV and HDTV.
constexpr uint32_t kCtlSetTvStandard = 0x232420;
constexpr uint32_t kCtlTvStandard = 0x23242C;
constexpr uint32_t kCtlSetTvAttribute = 0x232430;
constexpr uint32_t kCtlTvOutputState = 0x232444;
constexpr uint32_t kCtlSetTvOutputState = 0x232448;
constexpr uint32_t kCtlTvAttributeFirst = 0x232450;  // groups of four: current, default, range, set
constexpr uint32_t kCtlTvAttributeLast = 0x232494;
constexpr uint32_t kCtlTvPositionFirst = 0x232498;   // position, size and overscan: get and set
constexpr uint32_t kCtlTvPositionLast = 0x2324B0;
constexpr uint32_t kCtlTvEncoderFirst = 0x2324B4;    // encoder register access
constexpr uint32_t kCtlTvEncoderLast = 0x2324C8;
constexpr uint32_t kCtlTvEncoderId = 0x2324CC;
constexpr uint32_t kCtlTvStateWords = 0x2324D0;
constexpr uint32_t kCtlTvFlags = 0x2324D4;
constexpr uint32_t kCtlSetTvSource = 0x2324D8;
constexpr uint32_t kCtlAbsent4DC = 0x2324DC;
constexpr uint32_t kCtlAbsent4E0 = 0x2324E0;
constexpr uint32_t kCtlFlickerFilter = 0x2324F4;
constexpr uint32_t kCtlSetFlickerFilter = 0x2324F8;
constexpr uint32_t kCtlSetHdtvSubmode = 0x232638;
constexpr uint32_t kCtlHdtvSubmodes = 0x23263C;
constexpr uint32_t kCtlSelectHdtvSubmode = 0x232640;
constexpr uint32_t kCtlTvStandards = 0x232680;
constexpr uint32_t kCtlTvScaling = 0x232684;
constexpr uint32_t kCtlSetTvScaling = 0x232688;
constexpr uint32_t kCtlTvQuery = 0x23268C;
constexpr uint32_t kCtlHdtvModes = 0x232690;
constexpr uint32_t kCtlFlickerParameters = 0x232694;
constexpr uint32_t kCtlTvEnhancement = 0x232698;
constexpr uint32_t kCtlWriteTvEnhancement = 0x23269C;
constexpr uint32_t kCtlApplyTvEnhancement = 0x2326A0;
constexpr uint32_t kCtlTvFilter = 0x232C08;

// Power.
constexpr uint32_t kCtlPowerSaveSelection = 0x232628;

// Every code the display handler serves (105 codes).
inline constexpr uint32_t kDisplayControlCodes[] = {
    0x232400, 0x232404, 0x232408, 0x23240C, 0x232410, 0x232414, 0x23241C, 0x232420, 0x23242C,
    0x232430, 0x232444, 0x232448, 0x232450, 0x232454, 0x232458, 0x23245C, 0x232460, 0x232464,
    0x232480, 0x232484, 0x232488, 0x23248C, 0x232490, 0x232494, 0x232498, 0x23249C, 0x2324A0,
    0x2324A4, 0x2324A8, 0x2324AC, 0x2324B0, 0x2324B4, 0x2324B8, 0x2324BC, 0x2324C0, 0x2324C4,
    0x2324C8, 0x2324CC, 0x2324D0, 0x2324D4, 0x2324D8, 0x2324DC, 0x2324E0, 0x2324F4, 0x2324F8,
    0x232514, 0x232520, 0x232524, 0x232528, 0x23252C, 0x232530, 0x232540, 0x232544, 0x232548,
    0x23254C, 0x232550, 0x232554, 0x232558, 0x23255C, 0x232560, 0x232564, 0x232568, 0x23256C,
    0x232570, 0x232574, 0x232578, 0x23257C, 0x232580, 0x232584, 0x232588, 0x23258C, 0x232590,
    0x2325A0, 0x2325A4, 0x2325A8, 0x2325D0, 0x2325D4, 0x2325E8, 0x2325EC, 0x2325F0, 0x2325FC,
    0x232600, 0x232604, 0x232608, 0x232614, 0x232618, 0x232628, 0x232638, 0x23263C, 0x232640,
    0x232644, 0x232648, 0x23264C, 0x232650, 0x23266C, 0x232680, 0x232684, 0x232688, 0x23268C,
    0x232690, 0x232694, 0x232698, 0x23269C, 0x2326A0, 0x232C08,
};
static_assert(sizeof(kDisplayControlCodes) / sizeof(kDisplayControlCodes[0]) == 105);

}  // namespace nivra
