/*
 * Brings the display paths up and takes them down again. Start gives each view its controller and
 * source, senses the outputs the board supports, then registers application detection, installs
 * the TV routines and builds the mode lists. The sensing results go to the hardware state, which
 * both views share. Stop undoes the registration and releases the lists.
 */
#include "miniport/display/scanout/display_start.h"

#include "miniport/bios/cbios_i2c.h"
#include "miniport/core/adapter_context.h"
#include "miniport/adapter/app_detection.h"
#include "miniport/core/hw_state.h"
#include "miniport/display/outputs/connected_devices.h"
#include "miniport/display/outputs/output_detection.h"
#include "miniport/display/scanout/bios_modes.h"
#include "miniport/display/scanout/tv_output.h"
#include "miniport/tv/tv_settings.h"
#include "platform/ntos/ntos.h"

namespace {

// Bits of the detected-output byte with the device bit each one senses.
struct DetectedBit {
    // HDTV is the one row whose two columns use different constants, which is why the sensing loop
    // collects two separate masks.
    uint8_t detected;
    uint32_t device;
};
constexpr DetectedBit kDetectedBits[] = {
    {kDevCrt, kDevCrt},   {kDevPanel, kDevPanel}, {kDevTv, kDevTv},     {kDevDvi2, kDevDvi2},
    {kDevDvi, kDevDvi},   {kDevCrt2, kDevCrt2},   {kDetectedHdtv, kDevHdtv},
};

}  // namespace

void DispStartDisplayPaths(AdapterContext* ctx) {
    if (!ctx || !ctx->hw) return;
    HwState* hw = ctx->hw;
    ctx->display.controller = 0;
    ctx->display.vidpn_source_id = 0;
    if (hw->view1) {
        hw->view1->display.controller = 1;
        hw->view1->display.vidpn_source_id = 1;
    }
    hw->display.i2c_bus_dvi = kCbiosI2cBusDvi;
    hw->display.i2c_bus_dvi2 = kCbiosI2cBusDvi2;
    hw->display.i2c_bus_crt2 = kCbiosI2cBusCrt2;
    // This must come before the sensing loop, which would skip every output if the byte were still
    // 0.
    if (hw->display.supported_devices == 0) hw->display.supported_devices = kDefaultSupportedDevices;
    DispInitDeviceSense(ctx);

    uint8_t detected = 0;
    uint32_t connected = 0;
    for (const DetectedBit& b : kDetectedBits) {
        if ((hw->display.supported_devices & b.detected) && DispDetectOutput(ctx, b.device)) {
            detected |= b.detected;
            connected |= b.device;
        }
    }
    // Only the detected byte gets this fallback. The connected mask stays 0, so
    // DispChooseActiveDevices still sees that nothing answered and applies its own CRT fallback.
    if (detected == 0 && (hw->display.supported_devices & kDevCrt)) {
        detected = kDevCrt;  // nothing answers: the CRT is the boot display
    }
    hw->detected_outputs = detected;
    hw->connected_devices = connected;

    // A failed registration does not stop the start; the flag only tells the stop routine whether
    // there is something to remove.
    hw->display.notify_registered = NT_SUCCESS(AppDetectionRegister(hw)) ? 1 : 0;
    // Before the TV output's start sequence, which calls them.
    DispInstallTvRoutines(ctx);
    DispRefreshModeList(ctx);
    // The second test avoids building the same list twice when the caller passed the second view.
    if (hw->view1 && hw->view1 != ctx) DispRefreshModeList(hw->view1);
}

void DispSetUpMemoryAndPanel(AdapterContext* ctx) {
    if (!ctx || !ctx->hw) return;
    const uint32_t status = TvInitSettings(ctx);
    if (status != 0) DbgPrint("NivraKMD: TV settings at start: %u\n", static_cast<unsigned>(status));
}

void DispStopDisplayPaths(AdapterContext* ctx) {
    if (!ctx || !ctx->hw) return;
    if (ctx->hw->display.notify_registered) AppDetectionUnregister(ctx->hw);
    // Clearing the flag keeps a repeated stop from unregistering twice.
    ctx->hw->display.notify_registered = 0;
    DispReleaseModeLists(ctx);
}
