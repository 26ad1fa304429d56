// The control request dispatcher through DxgkDdiDispatchIoRequest: codes by
// table (lengths to status and Information), unknown codes, the device-id
// conversion of the child-state requests, over-asks, the registry requests'
// own names, the timer and the companion routines.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "miniport/control/control_companion.h"
#include "miniport/control/control_registry.h"
#include "miniport/core/engine_access.h"
#include "nivra/control_codes.h"
#include "platform/base/fault.h"
#include "platform/base/log.h"
#include "platform/chip/clocks.h"
#include "tests/miniport/control/requests/control_fixture.h"

namespace {

using namespace nivra;
using nivra_test::ControlTest;
using nivra_test::DwordAt;
using nivra_test::Dwords;

// One request and the answer it must get. The input is given as dwords but sent as bytes: Dwords
// cuts the words to in_len or pads them with zeros. {0x100} with in_len 3 sends 00 01 00, and the
// seven words given for kCtlUnmapUserBuffer with in_len 40 are followed by 12 zero bytes.
struct Row {
    uint32_t code;
    std::vector<uint32_t> input;
    // Bytes sent. 0 does not cut the input to nothing: Dwords then takes the natural length of the
    // words, so an empty request needs both an empty list and 0, which makes the input pointer
    // null.
    uint32_t in_len;
    // Size of the output buffer in bytes, filled with 0xAB before the call; 0 passes a null
    // pointer.
    uint32_t out_len;
    // What the driver leaves in the status block. The return value of the DDI call is a separate
    // matter: Request expects STATUS_SUCCESS from it even for rows that fail.
    uint32_t status;
    // The Information field of the status block. Request presets it to 0x5555, so a row that
    // expects 0 also proves that the driver wrote the field.
    ULONG_PTR info;
};

// Each TEST_F gets a new fixture, and SetUp boots the adapter again, so changes a test makes to
// HwState do not reach the next test. Rows within one table do share an adapter.
class ControlCodesTest : public ControlTest {
protected:
    // Sends the rows in order to one adapter, so whatever a row changes is still there for the
    // rows after it. Just the status and Information are compared; what the output holds is left
    // to the other tests. EXPECT rather than ASSERT lets the rest of the table run after a
    // mismatch.
    void RunRows(const std::vector<Row>& rows) {
        for (const Row& r : rows) {
            const Answer a = Request(r.code, r.input, r.in_len, r.out_len);
            // std::hex stays in force on a stream until it is changed, so std::dec is needed to
            // print the lengths in decimal.
            EXPECT_EQ(a.status, r.status) << std::hex << r.code << " in " << std::dec << r.in_len << " out "
                                          << r.out_len;
            EXPECT_EQ(a.info, r.info) << std::hex << r.code << " in " << std::dec << r.in_len << " out "
                                      << r.out_len;
        }
    }
};

// Many codes appear in pairs on either side of a length limit, which pins the limit exactly:
// IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES fails with 7 bytes of output and answers with 8. When a limit
// changes, both rows have to move.
TEST_F(ControlCodesTest, LengthsStatusAndInformation) {
    // Row order matters where a request depends on earlier ones: kCtlApplyConfiguration expects
    // nothing pending, so no row before it may leave a configuration waiting. Information need not
    // equal the output length: kCtlPrivateAdapterInfo reports 120 for a 240-byte buffer, and
    // kCtlSetScalingSource reports 4 with no output at all. Among the unknown codes, 0x232008 is
    // answered just as kCtlInterfaceRevision is, with 92 bytes each way.
    const std::vector<Row> rows = {
        // Standard codes.
        {IOCTL_VIDEO_QUERY_POINTER_CAPABILITIES, {}, 0, 64, ERROR_INVALID_FUNCTION, 0},
        {IOCTL_VIDEO_QUERY_COLOR_CAPABILITIES, {}, 0, 64, ERROR_INVALID_FUNCTION, 0},
        {IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, {}, 0, 7, ERROR_INSUFFICIENT_BUFFER, 0},
        {IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, {}, 0, 8, NO_ERROR, 8},
        {IOCTL_VIDEO_QUERY_CURRENT_MODE, {}, 0, 79, ERROR_INSUFFICIENT_BUFFER, 0},
        {IOCTL_VIDEO_QUERY_CURRENT_MODE, {}, 0, 80, NO_ERROR, 80},
        {IOCTL_VIDEO_QUERY_AVAIL_MODES, {}, 0, 80, ERROR_INVALID_PARAMETER, 0},
        {IOCTL_VIDEO_SET_CURRENT_MODE, {1}, 23, 0, ERROR_INSUFFICIENT_BUFFER, 0},
        {IOCTL_VIDEO_GET_CHILD_STATE, {0x100}, 3, 4, ERROR_INSUFFICIENT_BUFFER, 0},
        {IOCTL_VIDEO_GET_CHILD_STATE, {0x100}, 4, 3, ERROR_INSUFFICIENT_BUFFER, 0},
        {IOCTL_VIDEO_GET_CHILD_STATE, {0x100}, 4, 4, NO_ERROR, 4},
        {IOCTL_VIDEO_GET_CHILD_STATE, {0x999}, 4, 4, ERROR_INVALID_PARAMETER, 0},
        {IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION, {1, 0x100, 1}, 11, 4, ERROR_INSUFFICIENT_BUFFER, 0},
        {IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION, {1, 0x100, 1}, 12, 3, ERROR_INSUFFICIENT_BUFFER, 0},
        {IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION, {1, 0x100, 1}, 12, 4, NO_ERROR, 4},
        {IOCTL_VIDEO_SET_CHILD_STATE_CONFIGURATION, {1, 0x999, 1}, 12, 0, ERROR_INVALID_PARAMETER, 0},
        {IOCTL_VIDEO_SWITCH_DUALVIEW, {0}, 3, 0, ERROR_INSUFFICIENT_BUFFER, 0},
        {IOCTL_VIDEO_SWITCH_DUALVIEW, {0}, 5, 0, ERROR_INSUFFICIENT_BUFFER, 0},
        {IOCTL_VIDEO_SWITCH_DUALVIEW, {0}, 4, 0, NO_ERROR, 0},
        {IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, {}, 356, 355, ERROR_INVALID_PARAMETER, 0},  // short record
        {IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, {}, 355, 356, ERROR_INVALID_PARAMETER, 0},
        {IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, {}, 356, 356, ERROR_INVALID_PARAMETER, 0},  // wrong GUID
        {IOCTL_VIDEO_RESET_DEVICE, {}, 0, 0, NO_ERROR, 0},
        // Private codes of the dispatcher.
        {kCtlInterfaceRevision, {}, 91, 92, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlInterfaceRevision, {}, 92, 91, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlInterfaceRevision, {}, 92, 92, NO_ERROR, 92},
        {kCtlReadClock, {0}, 4, 3, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlReadClock, {0}, 4, 4, NO_ERROR, 4},
        {kCtlReadClock, {3}, 4, 4, ERROR_INVALID_PARAMETER, 0},
        {kCtlAdapterDescription, {}, 0, 607, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlAdapterDescription, {}, 0, 608, NO_ERROR, 608},
        {kCtlReadRegistryDword, {}, 0, 3, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlWriteRegistryValue, {}, 31, 0, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlStartTimer, {}, 0, 0, NO_ERROR, 0},
        {kCtlStopTimer, {}, 0, 0, NO_ERROR, 0},
        {kCtlI2cTransfer, {0x26, 0x50, 0}, 12, 0, ERROR_INVALID_PARAMETER, 0},  // nothing to do
        {kCtlI2cTransfer, {0x99, 0x50, 1}, 13, 0, ERROR_INVALID_PARAMETER, 0},  // no such bus
        {kCtlSetDisplayControl, {7}, 3, 0, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlSetDisplayControl, {7}, 4, 0, NO_ERROR, 0},
        {kCtlCurrentDisplay, {}, 0, 8, ERROR_INVALID_FUNCTION, 0},
        {kCtlApplicationId, {}, 0, 4, NO_ERROR, 4},
        {kCtlProcessId, {}, 0, 3, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlProcessId, {}, 0, 4, NO_ERROR, 4},
        {kCtlThreadId, {}, 0, 0, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlThreadId, {}, 0, 4, NO_ERROR, 4},
        {kCtlSetClock, {0, 0xFFFFFFFF}, 7, 0, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlSetClock, {0, 0}, 8, 0, ERROR_INVALID_PARAMETER, 0},
        {kCtlPrivateAdapterInfo, {}, 0, 119, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlPrivateAdapterInfo, {}, 0, 120, NO_ERROR, 120},
        {kCtlPrivateAdapterInfo, {}, 0, 240, NO_ERROR, 120},  // no second graphics processor
        {kCtlSetModeRegisters, {0, 1}, 7, 0, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlSetModeRegisters, {9, 1}, 8, 0, ERROR_INVALID_PARAMETER, 0},
        {kCtlGetModeRegisters, {0}, 4, 4, NO_ERROR, 4},
        {kCtlScreenOn, {}, 0, 0, NO_ERROR, 0},
        {kCtlScreenOff, {}, 0, 0, NO_ERROR, 0},
        {kCtlIgnored80, {}, 79, 0, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlIgnored80, {}, 80, 0, NO_ERROR, 4},
        {kCtlStartTimerLegacy, {}, 0, 0, NO_ERROR, 0},
        {kCtlMapUserBuffer, {}, 23, 40, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlMapUserBuffer, {}, 24, 39, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlMapUserBuffer, {0, 0, 0}, 24, 40, ERROR_INVALID_PARAMETER, 0},  // size 0
        {kCtlUnmapUserBuffer, {}, 39, 0, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlUnmapUserBuffer, {7, 0, 4096, 0, 0, 0, 1}, 40, 0, ERROR_INVALID_PARAMETER, 0},  // no such id
        {kCtlReadDmaOption, {3}, 4, 4, ERROR_INVALID_PARAMETER, 0},
        {kCtlReadDmaOption, {0}, 4, 4, ERROR_INVALID_PARAMETER, 0},  // value absent
        {kCtlWriteDmaOption, {1, 5}, 7, 0, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlPowerStateRefresh, {}, 0, 0, NO_ERROR, 0},
        {kCtlEngineIdleManager, {}, 0, 0, NO_ERROR, 0},
        {kCtlEngineIdleCounter, {}, 0, 0, NO_ERROR, 0},
        {kCtlScreenSaver, {2, 640, 480, 32}, 15, 4, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlScreenSaver, {2, 640, 480, 32}, 16, 3, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlScreenSaver, {2, 640, 480, 32}, 16, 4, NO_ERROR, 4},
        {kCtlScreenSaver, {3, 0, 0, 0}, 16, 4, ERROR_INVALID_PARAMETER, 0},
        {kCtlPowerSavingOption, {}, 0, 0, ERROR_INVALID_PARAMETER, 0},  // not offered on this chip
        // Display requests.
        {kCtlActiveDevices, {}, 0, 3, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlActiveDevices, {}, 0, 4, NO_ERROR, 4},
        {kCtlSetActiveDevices, {0x1000}, 4, 4, ERROR_INVALID_PARAMETER, 0},
        {kCtlSetActiveDevices, {1}, 3, 4, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlChipFamily, {}, 0, 4, NO_ERROR, 4},
        {kCtlConnectedDevices, {}, 0, 4, NO_ERROR, 4},
        {kCtlVersionRecord, {}, 0, 17, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlVersionRecord, {}, 0, 18, NO_ERROR, 18},
        {kCtlSupportedDevices, {}, 0, 7, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlSupportedDevices, {}, 0, 8, NO_ERROR, 8},
        {kCtlConfigurationWord, {}, 0, 0, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlConfigurationWord, {}, 0, 4, NO_ERROR, 4},
        {kCtlApplyConfiguration, {}, 0, 0, ERROR_INVALID_PARAMETER, 0},  // nothing pending
        {kCtlSensedDevices, {}, 0, 4, NO_ERROR, 4},
        {kCtlDeviceTiming, {1}, 8, 31, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlDeviceTiming, {1}, 8, 32, NO_ERROR, 32},
        {kCtlSetOutputSettings, {1, 2, 3}, 11, 0, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlSetOutputSettings, {1, 2, 3}, 12, 0, NO_ERROR, 12},
        {kCtlNothing530, {}, 0, 0, NO_ERROR, 0},
        {kCtlAbsent540, {}, 0, 0, ERROR_INVALID_FUNCTION, 0},
        {kCtlZero54C, {}, 0, 0, NO_ERROR, 0},
        {kCtlRefreshRates, {2, (640u << 16) | 480u}, 8, 31, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlScalingSource, {2}, 4, 8, NO_ERROR, 8},
        {kCtlScalingSource, {3}, 4, 8, ERROR_INVALID_PARAMETER, 0},
        {kCtlSetScalingSource, {0, 2, 2, 1}, 15, 0, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlSetScalingSource, {0, 2, 2, 1}, 16, 0, NO_ERROR, 4},
        {kCtlGammaState, {}, 0, 4, NO_ERROR, 4},
        {kCtlSetGammaState, {5}, 4, 0, ERROR_INVALID_PARAMETER, 0},
        {kCtlRefreshOverride, {}, 0, 8, NO_ERROR, 8},
        {kCtlSetRefreshOverride, {0, 0}, 8, 0, ERROR_INVALID_FUNCTION, 0},  // not supported
        {kCtlHotkeySwitching, {}, 0, 4, NO_ERROR, 4},
        {kCtlSetHotkeySwitching, {1}, 4, 0, NO_ERROR, 0},
        {kCtlArmHotkey, {}, 0, 0, NO_ERROR, 0},
        {kCtlPowerSaveSelection, {1}, 4, 0, ERROR_INVALID_FUNCTION, 0},  // not offered
        // TV requests on a board without a TV output.
        {kCtlTvStandard, {}, 0, 4, ERROR_INVALID_FUNCTION, 0},
        {kCtlSetHdtvSubmode, {0, 768}, 8, 4, ERROR_INVALID_FUNCTION, 0},
        {kCtlTvFilter, {0, 0}, 12, 4, ERROR_INVALID_FUNCTION, 0},
        // Unknown codes and holes.
        {0x23047C, {}, 0, 64, ERROR_INVALID_FUNCTION, 0},
        {0x232700, {}, 0, 64, ERROR_INVALID_FUNCTION, 0},
        {0x232004, {}, 0, 64, ERROR_INVALID_FUNCTION, 0},
        {0x232010, {}, 0, 64, ERROR_INVALID_FUNCTION, 0},
        {0x2320C4, {}, 0, 64, ERROR_INVALID_FUNCTION, 0},
        {0x232550, {}, 0, 64, ERROR_INVALID_FUNCTION, 0},
        {0x232564, {}, 0, 64, ERROR_INVALID_FUNCTION, 0},
        {0x23241C, {}, 0, 64, ERROR_INVALID_FUNCTION, 0},
        {0x230000, {}, 0, 64, ERROR_INVALID_FUNCTION, 0},
        {0x00232008, {}, 92, 92, NO_ERROR, 92},
        {0xFFFFFFFF, {}, 0, 0, ERROR_INVALID_FUNCTION, 0},
    };
    RunRows(rows);
}

// The counterpart of the TV rows in the table above, where the same requests end in
// ERROR_INVALID_FUNCTION. Information tells how much was filled in, not how much was offered:
// kCtlHdtvSubmodes reports 12 for a 16-byte buffer and 24 for a 64-byte one. For kCtlTvFilter the
// first dword decides whether there is an answer: with 1 no output is needed, with 0 four bytes
// come back.
TEST_F(ControlCodesTest, TvRequestsOnABoardWithTv) {
    // Set after the boot and before the first row, because the requests look at this field when
    // they run. Without the TV bits the kCtlTvStandard row would be refused as on the board
    // without a TV output.
    Hw()->display.supported_devices = kDevCrt | kDevTv | kDetectedHdtv;
    const std::vector<Row> rows = {
        {kCtlSetTvStandard, {1, 0x22}, 7, 0, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlSetTvStandard, {1, 0x22}, 8, 0, NO_ERROR, 0},
        {kCtlTvStandard, {}, 0, 3, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlTvStandard, {}, 0, 4, NO_ERROR, 4},
        {kCtlTvAttributeFirst, {}, 0, 4, NO_ERROR, 4},             // brightness, current
        {kCtlTvAttributeFirst + 8, {}, 0, 4, NO_ERROR, 4},         // brightness, range
        {kCtlTvAttributeFirst + 0x10, {}, 0, 3, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlTvAttributeFirst + 0xC, {0xFFFFFF}, 4, 0, ERROR_INVALID_PARAMETER, 0},  // out of range
        {kCtlAbsent4DC, {}, 0, 4, ERROR_INVALID_FUNCTION, 0},
        {0x232468, {}, 0, 4, ERROR_INVALID_FUNCTION, 0},           // holes
        {0x23247C, {}, 0, 4, ERROR_INVALID_FUNCTION, 0},
        {0x232494, {0xFFFFFF}, 4, 0, ERROR_INVALID_PARAMETER, 0},  // the last set
        {0x23249C, {0, 0}, 8, 0, NO_ERROR, 0},
        {0x23249C, {10, 20}, 8, 0, ERROR_INVALID_PARAMETER, 0},  // beyond the (empty) window
        {0x2324B0, {}, 0, 19, ERROR_INSUFFICIENT_BUFFER, 0},
        {0x2324B0, {}, 0, 20, NO_ERROR, 20},
        {kCtlTvStateWords, {}, 0, 5, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlTvStateWords, {}, 0, 6, NO_ERROR, 6},
        {kCtlSetHdtvSubmode, {0, 768}, 7, 4, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlSetHdtvSubmode, {0, 768}, 8, 3, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlSetHdtvSubmode, {0, 700}, 8, 4, ERROR_INVALID_PARAMETER, 0},
        {kCtlSetHdtvSubmode, {0, 768}, 8, 4, NO_ERROR, 4},
        {kCtlHdtvSubmodes, {}, 12, 15, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlHdtvSubmodes, {}, 12, 16, NO_ERROR, 12},  // two values fit
        {kCtlHdtvSubmodes, {}, 12, 64, NO_ERROR, 24},
        {kCtlSelectHdtvSubmode, {0, 0, 17}, 12, 0, ERROR_INVALID_FUNCTION, 0},
        {kCtlSelectHdtvSubmode, {0, 0, 16}, 12, 0, NO_ERROR, 0},
        {kCtlTvStandards, {4}, 4, 35, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlTvStandards, {4}, 4, 36, NO_ERROR, 36},
        {kCtlTvStandards, {2}, 4, 36, ERROR_INVALID_PARAMETER, 0},
        {kCtlSetTvScaling, {0x7FC00000}, 4, 0, ERROR_INVALID_PARAMETER, 0},  // NaN
        {kCtlSetTvScaling, {0x3F800000}, 4, 0, NO_ERROR, 0},                 // 1.0
        {kCtlHdtvModes, {}, 0, 7, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlHdtvModes, {}, 0, 8, NO_ERROR, 8},
        {kCtlFlickerParameters, {1, 2, 3}, 11, 0, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlWriteTvEnhancement, {1, 2, 3, 4}, 12, 0, ERROR_INSUFFICIENT_BUFFER, 0},
        {kCtlWriteTvEnhancement, {1, 2, 3, 4}, 16, 0, NO_ERROR, 0},
        {kCtlTvEnhancement, {5}, 4, 4, ERROR_INVALID_PARAMETER, 0},
        {kCtlApplyTvEnhancement, {1, 2, 3}, 12, 0, NO_ERROR, 0},
        {kCtlTvFilter, {1, 0, 1}, 12, 0, NO_ERROR, 0},
        {kCtlTvFilter, {0, 0}, 12, 4, NO_ERROR, 4},
        {kCtlTvFilter, {0, 9}, 12, 4, ERROR_INVALID_PARAMETER, 0},
    };
    RunRows(rows);
}

// Input and output get different fills, so the check can tell a byte the driver left alone (0x22)
// from one copied over from the input (0x11).
TEST_F(ControlCodesTest, InterfaceRevisionChangesOnlyItsDword) {
    std::vector<uint8_t> in(92, 0x11);
    std::vector<uint8_t> out(92, 0x22);
    // ASSERT, since comparing the bytes of a refused request would say nothing.
    ASSERT_EQ(Request(kCtlInterfaceRevision, in, out).status, NO_ERROR);
    for (size_t i = 0; i < out.size(); ++i) {
        // Bytes 28 to 31 are dword 7 (7 * 4 = 28), the one field the request fills in; it is
        // checked below.
        if (i >= 28 && i < 32) continue;
        EXPECT_EQ(out[i], 0x22) << i;
    }
    EXPECT_EQ(DwordAt(out, 7), 1000u);
}

// Calls the DDI directly instead of through Request, because Request builds a complete packet and
// expects STATUS_SUCCESS, while the bad arguments here must make the call itself fail.
TEST_F(ControlCodesTest, DispatchIoRequestChecksItsArguments) {
    const DRIVER_INITIALIZATION_DATA* t = dxgk::DriverTable(driver);
    // Ties the table entry to the driver's own function, so the calls below through the table
    // exercise that function.
    ASSERT_EQ(t->DxgkDdiDispatchIoRequest, &DxgkDdiDispatchIoRequest);
    VIDEO_STATUS_BLOCK block{};
    VIDEO_REQUEST_PACKET p{};
    p.IoControlCode = kCtlChipFamily;
    EXPECT_EQ(t->DxgkDdiDispatchIoRequest(Ctx(), 0, nullptr), STATUS_INVALID_PARAMETER);
    // The packet was zero-initialized, so StatusBlock is still null here. This check has to come
    // before the block is attached on the next line.
    EXPECT_EQ(t->DxgkDdiDispatchIoRequest(Ctx(), 0, &p), STATUS_INVALID_PARAMETER);  // no status block
    p.StatusBlock = &block;
    EXPECT_EQ(t->DxgkDdiDispatchIoRequest(nullptr, 0, &p), STATUS_INVALID_PARAMETER);
    // Sources 0 and 1 are accepted below, so 2 is the first value out of range.
    EXPECT_EQ(t->DxgkDdiDispatchIoRequest(Ctx(), 2, &p), STATUS_INVALID_PARAMETER);
    // Either view of the adapter answers.
    uint32_t family = 0;
    p.OutputBuffer = &family;
    p.OutputBufferLength = 4;
    // Ctx() points to an array with an entry for each of the two views. The second one needs its
    // own hw pointer before a request to source 1 makes sense.
    ASSERT_NE(Ctx()[1].hw, nullptr);
    EXPECT_EQ(t->DxgkDdiDispatchIoRequest(Ctx(), 1, &p), STATUS_SUCCESS);
    EXPECT_EQ(static_cast<uint32_t>(block.Status), NO_ERROR);
    // Cleared between the two calls, so the value checked below must come from the second call and
    // not be left over from the first.
    family = 0;
    EXPECT_EQ(t->DxgkDdiDispatchIoRequest(Ctx(), 0, &p), STATUS_SUCCESS);
    EXPECT_EQ(static_cast<uint32_t>(block.Status), NO_ERROR);
    EXPECT_EQ(block.Information, 4u);
    EXPECT_EQ(family, static_cast<uint32_t>(kFamilyParvex));
    // A buffer that is both input and output (buffered requests).
    std::vector<uint8_t> both(92, 0);
    // The packet is reused with one 92-byte buffer in both roles. Writing the output then
    // overwrites the input, so the handler has to work from a copy of the input.
    p.IoControlCode = kCtlInterfaceRevision;
    p.InputBuffer = both.data();
    p.InputBufferLength = 92;
    p.OutputBuffer = both.data();
    p.OutputBufferLength = 92;
    EXPECT_EQ(t->DxgkDdiDispatchIoRequest(Ctx(), 0, &p), STATUS_SUCCESS);
    EXPECT_EQ(DwordAt(both, 7), 1000u);
    // Still kCtlChipFamily although kCtlInterfaceRevision was dispatched after it: the recorded
    // code follows the display requests, not every request.
    EXPECT_EQ(ControlLastDisplayCode(), static_cast<uint32_t>(kCtlChipFamily));
    // No pool for the input's copy: the request answers that, the call succeeds.
    plat::FaultArm("alloc", 1);
    // With the next allocation set to fail, the error must travel in the status block. Request
    // still checks that the DDI call itself returned STATUS_SUCCESS.
    const Answer a = Request(kCtlInterfaceRevision, {}, 92, 92);
    // Disarmed before the checks, so the fault cannot spill over into later allocations or the
    // teardown.
    plat::FaultDisarm("alloc");
    EXPECT_EQ(a.status, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(a.info, 0u);
}

// Covers both directions of the device numbering: child ids to state bits first, then state bits
// to interface bits and back.
TEST_F(ControlCodesTest, ChildIdsConvertToStateBits) {
    HwState* hw = Hw();
    // Ids come in two forms, a plain one such as 0x100 and one with 0x5A51 in the upper half, and
    // both can name the same device: 0x100 and 0x5A510001 each give bit 0x1. The two forms do not
    // follow the same conditions: 0x120 gives 0x20 at once, while 0x5A510020 gives it only with
    // digital outputs enabled.
    struct Case {
        uint32_t id;
        // Goes into hw->control.digital_outputs_enabled. It decides about 0x140, 0x5A510020 and
        // 0x5A510040, which give 0 without it.
        bool digital;
        // Passed as the last argument of ChildIdToStateBit. It makes a difference for 0x5A510800,
        // which gives 0x200 when it is true and 0 when it is false.
        bool set;
        // The expected state bit; 0 means that the id names no device under these conditions.
        uint32_t bit;
    } cases[] = {
        {0x100, false, false, 0x1},      {0x5A510001, false, false, 0x1}, {0x110, false, false, 0x2},
        {0x5A510002, false, false, 0x2}, {0x200, false, false, 0x4},      {0x5A510004, false, false, 0x4},
        {0x210, false, false, 0x8},      {0x5A510008, false, false, 0x8}, {0x160, false, false, 0x10},
        {0x5A510010, false, false, 0},   {0x120, false, false, 0x20},     {0x5A510020, false, false, 0},
        {0x5A510020, true, false, 0x20}, {0x140, false, false, 0},        {0x140, true, false, 0x40},
        {0x5A510040, false, false, 0},   {0x5A510040, true, false, 0x40}, {0x220, false, false, 0x100},
        {0x5A510400, false, false, 0x100}, {0x240, false, false, 0x200}, {0x5A510800, false, false, 0},
        {0x5A510800, false, true, 0x200}, {0x300, false, false, 0},       {0, true, true, 0},
    };
    for (const Case& c : cases) {
        // Written for every case, false included, because the conversion reads it from the adapter
        // and the value of the previous case would otherwise remain.
        hw->control.digital_outputs_enabled = c.digital;
        EXPECT_EQ(ChildIdToStateBit(hw, c.id, c.set), c.bit) << std::hex << c.id << " " << c.digital << c.set;
    }
    // Interface bits and state bits.
    EXPECT_EQ(DeviceBitsToInterface(0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x200), 0xA77u);
    // The reverse of the line above: the eight state bits that add up to 0x27F become 0xA77 and
    // come back unchanged. State bit 0x100 is not part of this round trip.
    EXPECT_EQ(InterfaceBitsToDevice(0xA77), 0x27Fu);
    // Interface bits without a state bit are dropped rather than passed through. 0x8 and 0x80 are
    // also missing from 0xA77 above.
    EXPECT_EQ(InterfaceBitsToDevice(0x1000 | 0x8 | 0x80), 0u);
}

// The input is a count followed by pairs of child id and state, so two entries take 4 + 2 * 8 = 20
// bytes. The verdict is the output dword, 1 or 0; a refused configuration still ends with
// NO_ERROR, so a caller has to look at both.
TEST_F(ControlCodesTest, ValidateChildStateFromLegacyIds) {
    HwState* hw = Hw();
    // Replaces what the boot detected, so the verdicts below depend on a known set of devices.
    hw->display.supported_devices = kDevCrt | kDevPanel;
    std::vector<uint8_t> out;
    // CRT and panel, both asked: the board drives them.
    EXPECT_EQ(Request(IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION, {2, 0x100, 1, 0x110, 1}, 20, 4, &out).status,
              NO_ERROR);
    EXPECT_EQ(DwordAt(out, 0), 1u);
    // An entry with state 0 is ignored: the TV (not on the board) does not count.
    EXPECT_EQ(Request(IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION, {2, 0x100, 1, 0x200, 0}, 20, 4, &out).status,
              NO_ERROR);
    EXPECT_EQ(DwordAt(out, 0), 1u);
    // Only unknown ids: 0.
    EXPECT_EQ(Request(IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION, {2, 0x999, 1, 0x5A519999, 1}, 20, 4, &out).status,
              NO_ERROR);
    // Neither id converts to a state bit, so the requested set is empty. That counts as a refusal
    // in the output, not as a bad parameter.
    EXPECT_EQ(DwordAt(out, 0), 0u);
    // A count larger than the input holds reads only the entries present.
    EXPECT_EQ(Request(IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION, {0x7FFFFFFF, 0x100, 1}, 12, 4, &out).status,
              NO_ERROR);
    // 12 bytes hold the count and one entry, (12 - 4) / 8 = 1. The CRT entry is used and the huge
    // count does not lead the driver past the input.
    EXPECT_EQ(DwordAt(out, 0), 1u);
    // The TV is not on a board without a panel: refused, and the active
    // devices stay. (With a panel the bandwidth check has the last word.)
    hw->display.supported_devices = kDevCrt;
    // A known starting value, so the check after the request can tell that a refusal left it
    // alone.
    hw->display.active_devices = kDevCrt;
    EXPECT_EQ(Request(IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION, {1, 0x200, 1}, 12, 4, &out).status, NO_ERROR);
    EXPECT_EQ(DwordAt(out, 0), 0u);
    EXPECT_EQ(hw->display.active_devices, kDevCrt);
    // Three devices the board cannot show at once become 6.
    EXPECT_EQ(Request(IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION, {3, 0x100, 1, 0x110, 1, 0x200, 1}, 28, 4, &out)
                  .status,
              NO_ERROR);
    EXPECT_EQ(DwordAt(out, 0), 1u);
    // The ids stand for the bits 1, 2 and 4, together 7, and the driver turns that into 6, which
    // is panel and TV. Validation is therefore not a pure query: it can change active_devices.
    EXPECT_EQ(hw->display.active_devices, 6u);
    // On the hot-key path two devices alternate with the previous ones.
    struct Alternation {
        // The device bit that is active before the request.
        uint32_t previous;
        std::vector<uint32_t> entries;
        // The device that must be active afterwards: the one of the two requested that was not
        // active before. With 1 active and 0x100 and 0x110 requested, the set is 3, and 3 without
        // 1 leaves 2.
        uint32_t result;
    } alternations[] = {
        {1, {2, 0x100, 1, 0x110, 1}, 2}, {2, {2, 0x100, 1, 0x110, 1}, 1},
        {4, {2, 0x110, 1, 0x200, 1}, 2}, {2, {2, 0x110, 1, 0x200, 1}, 4},
        {4, {2, 0x100, 1, 0x200, 1}, 1}, {1, {2, 0x100, 1, 0x200, 1}, 4},
    };
    // Switches validation to the alternating behaviour. It is set this late because the cases
    // above expect the ordinary path.
    hw->control.hotkey_path = 1;
    hw->display.supported_devices = 0;  // nothing fits: only the alternation answers
    for (const Alternation& a : alternations) {
        // Restored for each case, since the request before has just changed it.
        hw->display.active_devices = a.previous;
        EXPECT_EQ(Request(IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION, a.entries, 20, 4, &out).status, NO_ERROR);
        // The answer is 1 although supported_devices is 0, so the alternation does not ask whether
        // the board can show the device.
        EXPECT_EQ(DwordAt(out, 0), 1u);
        EXPECT_EQ(hw->display.active_devices, a.result) << a.previous;
    }
}

TEST_F(ControlCodesTest, OverAsksAreRefused) {
    // Granted for the whole test, so none of the refusals below can be blamed on the caller's
    // rights.
    Privileged();
    HwState* hw = Hw();
    // 1 MB divided by 4096-byte pages gives 256, which makes 257 the smallest request that is too
    // large.
    hw->aperture_size_mb = 1;  // 256 pages
    std::vector<uint8_t> out;
    // More aperture pages than the aperture holds: 8 and a page count of 0.
    std::vector<uint32_t> record(16, 0);
    // Dword 4, at byte 16 of the 64-byte record, carries the page count in both directions: the
    // request goes in there and the granted count comes back.
    record[4] = 257;
    EXPECT_EQ(Request(kCtlAllocateAperture, record, 64, 64, &out).status, ERROR_NOT_ENOUGH_MEMORY);
    // The output was filled with 0xAB, so this 0 was written by the driver even though the request
    // failed.
    EXPECT_EQ(DwordAt(out, 4), 0u);
    // The largest count, for which a size or a sum worked out in 32 bits would wrap round to a
    // small number: 0xFFFFFFFF plus one page is 0.
    record[4] = 0xFFFFFFFF;
    EXPECT_EQ(Request(kCtlAllocateAperture, record, 64, 64, &out).status, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(DwordAt(out, 4), 0u);
    // Refused requests must not be charged to the aperture; otherwise the request for all 256
    // pages below would no longer fit.
    EXPECT_EQ(hw->control.aperture_pages_used, 0u);
    // The whole aperture is not an over-ask.
    record[4] = 256;
    EXPECT_EQ(Request(kCtlAllocateAperture, record, 64, 64, &out).status, NO_ERROR);
    EXPECT_EQ(hw->control.aperture_pages_used, 256u);
    // Contiguous memory of a huge page count.
    record[4] = 0xFFFFFFFF;
    // The same kind of over-ask gets a different status here than from the aperture request:
    // ERROR_INSUFFICIENT_BUFFER instead of ERROR_NOT_ENOUGH_MEMORY.
    EXPECT_EQ(Request(kCtlAllocateContiguous, record, 64, 64, &out).status, ERROR_INSUFFICIENT_BUFFER);
    // Zero pages are refused with the same status as too many.
    record[4] = 0;
    EXPECT_EQ(Request(kCtlAllocateContiguous, record, 64, 64, &out).status, ERROR_INSUFFICIENT_BUFFER);
    // One page above the limit: 0x4000 pages of 4096 bytes make 64 MB.
    record[4] = 0x4001;
    EXPECT_EQ(Request(kCtlAllocateContiguous, record, 64, 64, &out).status, ERROR_INSUFFICIENT_BUFFER);
    record[4] = 0x4000;  // 64 MB, the most one request gets
    EXPECT_EQ(Request(kCtlAllocateContiguous, record, 64, 64, &out).status, NO_ERROR);
    // A kernel block table of an impossible size.
    EXPECT_EQ(Request(kCtlCreateBlockTable, {0xFFFFFFFF}, 4, 0).status, ERROR_INSUFFICIENT_BUFFER);
    // A section larger than the driver makes.
    std::vector<uint32_t> section(10, 0);
    section[4] = 0xFFFFFFFF;
    // Section requests put an NTSTATUS into the status block, where most other requests put a
    // Win32 error code, hence the casts to uint32_t.
    EXPECT_EQ(Request(kCtlCreateSection, section, 40, 40, &out).status, static_cast<uint32_t>(STATUS_INVALID_PARAMETER));
    section[4] = 0x4000001;
    EXPECT_EQ(Request(kCtlCreateSection, section, 40, 40, &out).status, static_cast<uint32_t>(STATUS_INVALID_PARAMETER));
    // The largest size accepted; the value before it is larger by one and is refused.
    section[4] = 0x4000000;
    EXPECT_EQ(Request(kCtlCreateSection, section, 40, 40, &out).status, static_cast<uint32_t>(STATUS_SUCCESS));
    // A refresh-rate list longer than the output is cut to it.
    EXPECT_EQ(Request(kCtlRefreshRates, {2, (640u << 16) | 480u}, 8, 32, &out).info, 32u);
    // The first dword counts the entries that follow. 32 bytes are 8 dwords, so one count and 7
    // entries fit, and the count matches what was really written.
    EXPECT_EQ(DwordAt(out, 0), 7u);
    // Locked pages whose count is not the buffer's.
    std::vector<uint8_t> user(8192);
    // Registered as user memory that can be read and written, so the address itself is acceptable
    // and the refusal must come from the page count.
    plat::UserRangeAdd(user.data(), user.size(), plat::USER_RW);
    // An 88-byte record of zeros in which three fields are set below: the buffer address at byte
    // 0, its length at byte 24 and the page count at byte 72.
    std::vector<uint8_t> locked = Dwords({}, 88);
    const uint64_t address = reinterpret_cast<uintptr_t>(user.data());
    std::memcpy(locked.data(), &address, 8);
    const uint32_t length = 4096;
    // 4096 bytes touch one page, or two when the buffer does not start on a page boundary, so 100
    // cannot be right for either alignment.
    const uint32_t pages = 100;
    std::memcpy(locked.data() + 24, &length, 4);
    std::memcpy(locked.data() + 72, &pages, 4);
    std::vector<uint8_t> locked_out(88);
    EXPECT_EQ(Request(kCtlLockUserPages, locked, locked_out).status, ERROR_INVALID_PARAMETER);
    // The refusal must not leave pages locked behind it.
    EXPECT_EQ(NtosGetCounters().locked_mdls, 0u);
}

// Several refusals share ERROR_INVALID_PARAMETER, so the cases are set up to differ from a working
// request in one respect, such as the name, the address or the length. ERROR_ACCESS_DENIED is the
// answer for names that are not the driver's own.
TEST_F(ControlCodesTest, RegistryRequestsReachOnlyTheDriversOwnNames) {
    // Lays out a name as two bytes per character. The extra zero pair at the end is the
    // terminator, which has to lie inside the input: "EDIDCheck" has 9 characters and takes 20
    // bytes.
    auto wide = [](const std::u16string& s) {
        std::vector<uint8_t> v((s.size() + 1) * 2, 0);
        std::memcpy(v.data(), s.data(), s.size() * 2);
        return v;
    };
    const std::string key = kDxgkAdapterRegistryKey;
    plat::RegSetBinary(key, "EDIDCheck", "\x05\x00\x00\x00", 4);
    // The value does exist under the same key, so the refusal below is about its name and not
    // about a missing value.
    plat::RegSetBinary(key, "DeviceDescription", "\x06\x00\x00\x00", 4);
    std::vector<uint8_t> out(4);
    std::vector<uint8_t> name = wide(u"EDIDCheck");
    EXPECT_EQ(Request(kCtlReadRegistryDword, name, out).status, NO_ERROR);
    EXPECT_EQ(DwordAt(out, 0), 5u);
    name = wide(u"DeviceDescription");
    EXPECT_EQ(Request(kCtlReadRegistryDword, name, out).status, ERROR_ACCESS_DENIED);
    name = wide(u"NivraDW_Missing");
    // The name has the driver's prefix and passes the name check; the status tells that the value
    // is absent.
    EXPECT_EQ(Request(kCtlReadRegistryDword, name, out).status, ERROR_INVALID_PARAMETER);
    // The four bytes spell "ED" and end there. The search for the terminator has to stop at the
    // input length instead of reading on.
    name = {'E', 0, 'D', 0};  // no terminator inside the input
    EXPECT_EQ(Request(kCtlReadRegistryDword, name, out).status, ERROR_INVALID_PARAMETER);
    // A name of 64 characters is the longest read; one more is refused.
    const std::string longest = "NivraDW_" + std::string(56, 'z');
    plat::RegSetBinary(key, longest, "\x07\x00\x00\x00", 4);
    // The longer name is stored as well. Without it the refusal below could just mean a missing
    // value, since both cases give the same status.
    plat::RegSetBinary(key, longest + "z", "\x08\x00\x00\x00", 4);
    name = wide(u"NivraDW_" + std::u16string(56, u'z'));
    EXPECT_EQ(Request(kCtlReadRegistryDword, name, out).status, NO_ERROR);
    EXPECT_EQ(DwordAt(out, 0), 7u);
    name = wide(u"NivraDW_" + std::u16string(57, u'z'));
    EXPECT_EQ(Request(kCtlReadRegistryDword, name, out).status, ERROR_INVALID_PARAMETER);

    // The write names user buffers: the name and the value.
    std::vector<uint8_t> user_name = wide(u"NivraDW_Option");
    std::vector<uint8_t> user_value = Dwords({42});
    // Read access is enough, because the driver just fetches the name and the value from these
    // buffers.
    plat::UserRangeAdd(user_name.data(), user_name.size(), plat::USER_READ);
    plat::UserRangeAdd(user_value.data(), user_value.size(), plat::USER_READ);
    // Builds the 32-byte request: flags at byte 0, the address of the name at 8, the address of
    // the value at 16 and the value's length at 24. The remaining bytes stay zero. The addresses
    // are plain 64-bit numbers that the driver has to check itself.
    auto write = [&](const void* name_address, const void* value_address, uint32_t length, uint32_t flags = 1) {
        std::vector<uint8_t> in(32, 0);
        const uint64_t n = reinterpret_cast<uintptr_t>(name_address);
        const uint64_t v = reinterpret_cast<uintptr_t>(value_address);
        std::memcpy(in.data(), &flags, 4);
        std::memcpy(in.data() + 8, &n, 8);
        std::memcpy(in.data() + 16, &v, 8);
        std::memcpy(in.data() + 24, &length, 4);
        // Empty, so Request passes a null output pointer with length 0.
        std::vector<uint8_t> none;
        return Request(kCtlWriteRegistryValue, in, none);
    };
    Answer a = write(user_name.data(), user_value.data(), 4);
    EXPECT_EQ(a.status, NO_ERROR);
    // Information is the size of the input record here, although nothing was returned.
    EXPECT_EQ(a.info, 32u);
    auto written = plat::RegGetValue(key, "NivraDW_Option");
    // ASSERT, because the next lines dereference the optional.
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->data.size(), 4u);
    EXPECT_EQ(written->data[0], 42);

    std::vector<uint8_t> foreign = wide(u"HardwareInformation.ChipType");
    // Registered like the good name, so the refusal can only come from what the name says.
    plat::UserRangeAdd(foreign.data(), foreign.size(), plat::USER_READ);
    EXPECT_EQ(write(foreign.data(), user_value.data(), 4).status, ERROR_ACCESS_DENIED);
    // Same text as the accepted name but not registered as user memory, so the address alone makes
    // the difference.
    std::vector<uint8_t> not_user = wide(u"NivraDW_Option");
    EXPECT_EQ(write(not_user.data(), user_value.data(), 4).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(write(user_name.data(), user_value.data(), 0).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(write(user_name.data(), user_value.data(), 65).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(write(user_name.data(), user_value.data(), 5).status, ERROR_INVALID_PARAMETER);  // past the buffer
    EXPECT_EQ(write(user_name.data(), nullptr, 4).status, ERROR_INVALID_PARAMETER);
    // The same bound on a name read from the caller's memory.
    std::vector<uint8_t> longest_name = wide(u"NivraDW_" + std::u16string(56, u'Y'));
    std::vector<uint8_t> too_long_name = wide(u"NivraDW_" + std::u16string(57, u'Y'));
    plat::UserRangeAdd(longest_name.data(), longest_name.size(), plat::USER_READ);
    plat::UserRangeAdd(too_long_name.data(), too_long_name.size(), plat::USER_READ);
    EXPECT_EQ(write(longest_name.data(), user_value.data(), 4).status, NO_ERROR);
    // One character more than the name just accepted, with everything else in the request the
    // same.
    EXPECT_EQ(write(too_long_name.data(), user_value.data(), 4).status, ERROR_INVALID_PARAMETER);
    // Passes when the value is absent or has a size other than 4 bytes; a 4-byte value would mean
    // that the refused write had got through.
    EXPECT_FALSE(plat::RegGetValue(key, "HardwareInformation.ChipType").has_value() &&
                 plat::RegGetValue(key, "HardwareInformation.ChipType")->data.size() == 4);

    // A name counts as the driver's own if it has the NivraDW_ prefix with something after it, or
    // if it equals a listed name in full. Case does not matter in either check: "nivradw_anything"
    // and "hdtvsubmode" pass, while the bare prefix and "HDTVSubmodeX" do not.
    struct Name {
        const char16_t* name;
        bool own;
    } names[] = {{u"NivraDW_EngIdleCounter", true}, {u"nivradw_anything", true}, {u"NivraDW_", false},
                 {u"HDTVSubmode", true},           {u"hdtvsubmode", true},      {u"HDTVSubmodeX", false},
                 {u"PowerSaveSelection", true},    {u"SupportSAMM", false},     {u"", false}};
    for (const Name& n : names) {
        // The message narrows each char16_t to a char, which is enough for the ASCII names in this
        // table.
        EXPECT_EQ(ControlIsDriverOption(n.name), n.own) << std::string(n.name, n.name + std::char_traits<char16_t>::length(n.name));
    }
}

// All three options are written before the first is read back, each with its own value (10, 11,
// 12), so two selectors that shared one place would show up as a wrong number.
TEST_F(ControlCodesTest, DmaCheckOptionsReadBackWhatWasWritten) {
    for (uint32_t selector = 0; selector < 3; ++selector) {
        EXPECT_EQ(Request(kCtlWriteDmaOption, {selector, 10 + selector}, 8, 0).status, NO_ERROR);
    }
    std::vector<uint8_t> out;
    for (uint32_t selector = 0; selector < 3; ++selector) {
        EXPECT_EQ(Request(kCtlReadDmaOption, {selector}, 4, 4, &out).info, 4u);
        EXPECT_EQ(DwordAt(out, 0), 10 + selector);
    }
    // Selectors run from 0 to 2, so 3 is the first one refused.
    EXPECT_EQ(Request(kCtlWriteDmaOption, {3, 1}, 8, 0).status, ERROR_INVALID_PARAMETER);
    // The options are kept in the registry under the adapter's key, not just in memory.
    EXPECT_TRUE(plat::RegGetValue(kDxgkAdapterRegistryKey, "Ses_DMA").has_value());
}

// A clock set through the request reaches the chip; 0xFFFFFFFF asks for the
// clock the adapter keeps for that type.
TEST_F(ControlCodesTest, SetClockProgramsTheChip) {
    // The chip's own clocks, read directly, so the test does not rely on the driver's read request
    // to confirm its set request.
    plat::ChipClocks* clocks = plat::ChipClocksOf(chip);
    std::vector<uint8_t> out;
    EXPECT_EQ(Request(kCtlSetClock, {4, 123}, 8, 0).status, NO_ERROR);
    EXPECT_EQ(clocks->Clock(4), 123u);
    ASSERT_EQ(Request(kCtlReadClock, {4}, 4, 4, &out).status, NO_ERROR);
    EXPECT_EQ(DwordAt(out, 0), 123u);
    // Two different values, so the checks below can tell which stored clock was used for which
    // type.
    Hw()->engine_clock = 150;
    Hw()->memory_clock = 160;
    // For type 4 the marker is replaced by engine_clock, so the chip gets 150 and not 0xFFFFFFFF.
    EXPECT_EQ(Request(kCtlSetClock, {4, 0xFFFFFFFF}, 8, 0).status, NO_ERROR);
    EXPECT_EQ(clocks->Clock(4), 150u);
    // Type 0 takes memory_clock. Type 4 is checked once more afterwards to show that setting one
    // clock leaves the other alone.
    EXPECT_EQ(Request(kCtlSetClock, {0, 0xFFFFFFFF}, 8, 0).status, NO_ERROR);
    EXPECT_EQ(clocks->Clock(0), 160u);
    EXPECT_EQ(clocks->Clock(4), 150u);
}

TEST_F(ControlCodesTest, DisplayTimerStartsOnceAndStops) {
    HwState* hw = Hw();
    // Timers may already be set after the boot, so the checks below compare with this count
    // instead of with 0 and 1.
    const size_t timers = NtosGetCounters().timers_set;
    EXPECT_EQ(Request(kCtlStartTimer, {}, 0, 0).status, NO_ERROR);
    EXPECT_EQ(Request(kCtlStartTimer, {}, 0, 0).status, NO_ERROR);
    // Two start requests both succeed but add one timer between them.
    EXPECT_EQ(NtosGetCounters().timers_set, timers + 1);
    EXPECT_TRUE(hw->control.timer_running);
    // One second, then every 50 ms.
    NtosAdvanceClock(10000000);
    // Running a due timer queues its DPC, and the tick is counted when that DPC runs. Both steps
    // are needed after each move of the clock, in this order.
    NtosRunDueTimers();
    NtosRunQueuedDpcs();
    NtosAdvanceClock(500000);
    NtosRunDueTimers();
    NtosRunQueuedDpcs();
    // One tick for the first second and one for the 50 ms after it.
    EXPECT_EQ(hw->control.timer_ticks, 2u);
    EXPECT_EQ(Request(kCtlStopTimer, {}, 0, 0).status, NO_ERROR);
    EXPECT_FALSE(hw->control.timer_running);
    // Back at the starting count: stopping cancels the timer itself and does not merely clear
    // timer_running.
    EXPECT_EQ(NtosGetCounters().timers_set, timers);
    // Stopping a timer that is not running also succeeds.
    EXPECT_EQ(Request(kCtlStopTimer, {}, 0, 0).status, NO_ERROR);
}

TEST_F(ControlCodesTest, EngineIdleCounterWords) {
    // The bytes are in little-endian order, so the value is 0x56781234. Its upper half comes back
    // below as 0x56780000, written to 0x10004.
    plat::RegSetBinary(kDxgkAdapterRegistryKey, "NivraDW_EngIdleCounter", "\x34\x12\x78\x56", 4);
    // Drops the register accesses of the boot, so the trace holds what this request does.
    chip->TraceClear();
    EXPECT_EQ(Request(kCtlEngineIdleCounter, {}, 0, 0).status, NO_ERROR);
    std::vector<uint32_t> writes;
    for (const plat::TraceEntry& e : chip->Trace()) {
        // Keeps the writes to the four dwords from 0x10000 to 0x1000C and ignores the other
        // accesses in the trace. Offset and value are stored one after the other, so four writes
        // give eight entries in the order they were made.
        if (e.kind == plat::TraceEntry::RegWrite && e.has_offset && e.offset >= 0x10000 && e.offset < 0x10010) {
            writes.push_back(e.offset);
            writes.push_back(static_cast<uint32_t>(e.value));
        }
    }
    // The value written to 0x1000C is not fixed here, so it is compared with itself after bit 3 is
    // cleared, which holds exactly when that bit was 0. The size test keeps writes[7] from being
    // read when writes are missing; the lists then differ in length and the check fails.
    const std::vector<uint32_t> expected = {0x10000, 0x90001C84, 0x10004, 0x56780000, 0x10008, 0x90001C08,
                                            0x1000C, writes.size() == 8 ? writes[7] & ~0x8u : 0};
    EXPECT_EQ(writes, expected);
}

TEST_F(ControlCodesTest, RegisterWaitConditions) {
    HwState* hw = Hw();
    // The engine status register of an idle engine.
    auto* reg = reinterpret_cast<volatile uint32_t*>(hw->register_window + 0x400);
    // The low byte is read from the chip instead of being written down, so the cases are built
    // around whatever an idle engine reports.
    const uint32_t value = EngineRead32(hw, 0x400) & 0xFF;
    // The register is the left side of the comparison: kWaitLess with value + 1 asks whether value
    // < value + 1. The mask applies to the given value as well, which is why value | 0x100 still
    // matches. The value + 1 cases need a low byte below 0xFF, as 0x100 would be masked to 0.
    // Condition 6 is not a known one and does not hold.
    struct Case {
        uint32_t value;
        uint32_t mask;
        uint32_t condition;
        BOOLEAN holds;
    } cases[] = {
        {value, 0xFF, kWaitEqual, TRUE},          {value + 1, 0xFF, kWaitNotEqual, TRUE},
        {value + 1, 0xFF, kWaitLess, TRUE},       {value, 0xFF, kWaitLessOrEqual, TRUE},
        {value, 0xFF, kWaitGreater, FALSE},       {value, 0xFF, kWaitGreaterOrEqual, TRUE},
        {value | 0x100, 0xFF, kWaitEqual, TRUE},  // masked away
        {value, 0xFF, 6, FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ControlRegisterWait(reg, c.value, c.mask, c.condition, Ctx()), c.holds) << c.condition;
    }
    // Outside the register window nothing is read.
    uint32_t elsewhere = 0;
    // The variable is 0 and the wait is for 0, so reading it would give TRUE. FALSE shows that the
    // address was refused before the comparison.
    EXPECT_FALSE(ControlRegisterWait(&elsewhere, 0, 0xFF, kWaitEqual, Ctx()));
    // A condition that never holds ends within the limit, with and without sleeping.
    const LONGLONG start = NtosSystemTime();
    // The register keeps its value, so this wait runs through all its polls.
    EXPECT_FALSE(ControlRegisterWait(reg, value + 1, 0xFF, kWaitEqual, Ctx()));
    // System time is in units of 100 ns and the poll interval in microseconds, hence the factor
    // 10. This is a lower bound: the wait may take longer but must not give up early.
    EXPECT_GE(NtosSystemTime() - start, LONGLONG{kWaitPolls} * kWaitPollMicroseconds * 10);
    // Selects the sleeping form of the wait. Its limit, kWaitLimitUnits, is already in system-time
    // units and needs no conversion.
    hw->control.may_sleep = 1;
    const LONGLONG sleep_start = NtosSystemTime();
    EXPECT_FALSE(ControlRegisterWait(reg, value + 1, 0xFF, kWaitEqual, Ctx()));
    EXPECT_GE(NtosSystemTime() - sleep_start, kWaitLimitUnits);
    EXPECT_EQ(NtosGetCounters().misuse, 0u);
}

TEST_F(ControlCodesTest, SpinLockAndMutexRoutines) {
    plat::LogClear();
    // A second argument other than 0 is not accepted: the routine logs the message and takes no
    // lock, so there is nothing to release afterwards.
    ControlSpinLockRoutine(TRUE, 1, 0x11, 0x22);
    EXPECT_EQ(NtosGetCounters().locks_held, 0u);
    EXPECT_TRUE(plat::LogContains("VIPAcquireSpinLock wrong !!! "));
    ControlSpinLockRoutine(TRUE, 0, 0, 0);
    EXPECT_EQ(NtosGetCounters().locks_held, 1u);
    ControlSpinLockRoutine(FALSE, 0, 0, 0);
    EXPECT_EQ(NtosGetCounters().locks_held, 0u);

    HwState* hw = Hw();
    // With companion_mutex still null the routine reports success, so callers need not know
    // whether a mutex has been set up.
    EXPECT_TRUE(ControlMutexRoutine(hw, TRUE));  // no mutex yet: nothing happens
    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    hw->control.companion_mutex = &mutex;
    EXPECT_TRUE(ControlMutexRoutine(hw, TRUE));
    // A kernel mutex may be taken again by the thread that owns it. Each acquisition has to be
    // matched by a release, which mutex_count keeps track of.
    EXPECT_TRUE(ControlMutexRoutine(hw, TRUE));  // recursive
    EXPECT_EQ(hw->control.mutex_count, 2);
    EXPECT_TRUE(ControlMutexRoutine(hw, FALSE));
    EXPECT_TRUE(ControlMutexRoutine(hw, FALSE));
    EXPECT_EQ(hw->control.mutex_count, 0);
    EXPECT_EQ(mutex.OwnerThread, nullptr);
    // Releasing a kernel mutex that the thread does not own is an error in Windows, so the routine
    // has to notice this itself and leave the mutex alone. The misuse count below confirms it.
    EXPECT_TRUE(ControlMutexRoutine(hw, FALSE));  // not owned: nothing
    EXPECT_EQ(NtosGetCounters().misuse, 0u);
    // The mutex lives on this function's stack, while the adapter is torn down after the function
    // returns. The pointer must be cleared before then.
    hw->control.companion_mutex = nullptr;
}

// A successful request does two things: it returns the address of the HwState and stores the
// driver's routines in hw->control.
TEST_F(ControlCodesTest, HandOverGivesTheRoutinesToAPrivilegedCaller) {
    HwState* hw = Hw();
    std::vector<uint8_t> out;
    // The output is large enough here, so the refusal is due to the caller's missing privilege.
    EXPECT_EQ(Request(kCtlHandOver, {}, 0, 8, &out).status, ERROR_ACCESS_DENIED);
    // A refused request must not install the routines either.
    EXPECT_EQ(hw->control.register_wait, nullptr);
    Privileged();
    // The answer is a 64-bit address, so 7 bytes are one too few.
    EXPECT_EQ(Request(kCtlHandOver, {}, 0, 7).status, ERROR_INSUFFICIENT_BUFFER);
    ASSERT_EQ(Request(kCtlHandOver, {}, 0, 8, &out).status, NO_ERROR);
    uint64_t address = 0;
    std::memcpy(&address, out.data(), 8);
    EXPECT_EQ(address, reinterpret_cast<uintptr_t>(hw));
    EXPECT_EQ(hw->control.register_wait, &ControlRegisterWait);
    // Stored beside the routine because ControlRegisterWait takes the adapter context as its last
    // argument.
    EXPECT_EQ(hw->control.register_wait_context, Ctx());
    EXPECT_EQ(hw->control.mutex_routine, &ControlMutexRoutine);
    EXPECT_EQ(hw->control.spin_lock_routine, &ControlSpinLockRoutine);
}

// An ordinary caller is not refused: the request succeeds and fills in the description, but the
// addresses at its end are zero.
TEST_F(ControlCodesTest, AdapterDescriptionHidesAddressesFromOrdinaryCallers) {
    HwState* hw = Hw();
    // Set to a known device, so the check of dword 6 does not depend on what the boot switched on.
    hw->display.active_devices = kDevCrt;
    std::vector<uint8_t> out;
    ASSERT_EQ(Request(kCtlAdapterDescription, {}, 0, 608, &out).status, NO_ERROR);
    EXPECT_EQ(DwordAt(out, 0), hw->device_id);
    EXPECT_EQ(DwordAt(out, 1), hw->family_code);
    EXPECT_EQ(DwordAt(out, 2), hw->memory_size);
    EXPECT_EQ(DwordAt(out, 6), kDevCrt);
    EXPECT_EQ(DwordAt(out, 129), hw->os_version);
    // The last 24 bytes, 584 to 607, are where the addresses go. The buffer was filled with 0xAB,
    // so zeros here mean that the driver cleared them and did not simply skip them.
    for (size_t i = 584; i < 608; ++i) EXPECT_EQ(out[i], 0) << i;
    Privileged();
    ASSERT_EQ(Request(kCtlAdapterDescription, {}, 0, 608, &out).status, NO_ERROR);
    uint64_t address = 0;
    // The first 8 of those 24 bytes hold the address of the HwState once the caller is privileged.
    std::memcpy(&address, out.data() + 584, 8);
    EXPECT_EQ(address, reinterpret_cast<uintptr_t>(hw));
}

}  // namespace
