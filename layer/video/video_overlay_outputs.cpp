// The overlay's display outputs: which outputs carry it (slots 8 and 18),
// their rectangles (slot 14), the engine parameters (slots 15 and 16) and
// the outputs as the kernel-mode driver reports them.
#include <cstring>

#include "layer/core/host_services.h"
#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/core/options.h"
#include "layer/hal/adapter_record.h"
#include "layer/video/video_object.h"
#include "layer/video/video_overlay.h"
#include "layer/video/video_overlay_regs.h"
#include "nivra/escape_packet.h"
#include "nivra/video_engine_words.h"

using namespace nivra;

namespace {

// Holds a device bit in the hardware state's numbering. Slots 8 and 18 both read it as the wanted
// device, and slot 18 writes it when nothing was stored.
constexpr const WCHAR* kDisplayDeviceOption = u"NivraDW_OverlayDisplayDevice";
// Device bits in the order the driver prefers them for the overlay: the
// panel, the digital display, HDTV, TV, CRT.
constexpr ULONG kDevicePriority[] = {0x02, 0x20, 0x08, 0x04, 0x01};

// The kernel's control-interface device bits as the hardware state's.
ULONG StateBits(ULONG interface_bits) {
    // The low three bits mean the same on both sides and pass straight through; the rest move one
    // by one, and bits not tested here are dropped. Example: 0x11 gives 0x01 | 0x20 = 0x21.
    ULONG bits = interface_bits & 0x7;
    if (interface_bits & 0x40) bits |= 0x08;
    if (interface_bits & 0x200) bits |= 0x10;
    if (interface_bits & 0x10) bits |= 0x20;
    if (interface_bits & 0x20) bits |= 0x40;
    if (interface_bits & 0x800) bits |= 0x200;
    return bits;
}

// One sub-request of the kernel's escape; false when it is not answered.
// Its buffers live on the layer heap, memory of the process the kernel
// may read and write.
bool Ask(LayerContext* ctx, const ULONG* in, ULONG in_bytes, ULONG* out, ULONG out_bytes) {
    // One block serves both directions: the input sits at its start and the output begins in_bytes
    // further on.
    void* block = nullptr;
    if (HostAllocTagged(in_bytes + out_bytes, kTagVideo, &block) != kLayerOk || !block) return false;
    auto* words = static_cast<UCHAR*>(block);
    std::memcpy(words, in, in_bytes);
    // The caller's output buffer is copied in too, so the kernel starts from the caller's initial
    // values.
    std::memcpy(words + in_bytes, out, out_bytes);
    EscapePacket packet = {};
    packet.Code = kEscapeCodeSubRequest;
    packet.InputBuffer = reinterpret_cast<uintptr_t>(words);
    packet.InputLength = in_bytes;
    packet.OutputBuffer = reinterpret_cast<uintptr_t>(words + in_bytes);
    packet.OutputLength = out_bytes;
    // Two things must hold: the escape call itself returns 0, and the packet's code has been
    // changed to the done code.
    const bool answered = HostEscape(ctx, &packet, sizeof packet) == 0 && packet.Code == kEscapeCodeDone;
    // Without an answer the caller's buffer stays untouched, so callers preset it to the value
    // that should stand for failure.
    if (answered) std::memcpy(out, words + in_bytes, out_bytes);
    HostFree(block);
    return answered;
}

// Zero, an unknown width, is no power of two here. 1024 & 1023 is 0 and passes; 1280 & 1279 is
// 1024 and fails.
bool PowerOfTwoBelow4096(ULONG w) { return w && w < 4096 && !(w & (w - 1)); }

VideoOverlayState* State(LayerContext* ctx) { return VideoOverlayOf(ctx); }

// A missing or unreadable option reads as 0, which callers take as no stored choice.
ULONG ReadDevice(LayerContext* ctx) {
    ULONG value = 0;
    return OptReadValue(ctx, kDisplayDeviceOption, &value) == kLayerOk ? value : 0;
}

}  // namespace

ULONG VideoOverlayCarriers(const ULONG devices[2], ULONG wanted, bool choose, ULONG* found) {
    ULONG carriers = 0, device = wanted;
    for (ULONG i = 0; i < kOverlayOutputs && wanted; ++i)
        if (devices[i] & wanted) carriers |= 1u << i;
    // The device bit is the outer loop, so the better device wins over the lower output: devices
    // {0x01, 0x02} with nothing wanted give carriers 2 and device 0x02.
    for (ULONG bit : kDevicePriority) {
        if (carriers || !choose) break;
        for (ULONG i = 0; i < kOverlayOutputs && !carriers; ++i)
            if (devices[i] & bit) carriers = 1u << i, device = bit;
    }
    // Else the first output with a device; with none at all, output 0.
    for (ULONG i = 0; i < kOverlayOutputs && !carriers; ++i)
        if (devices[i]) carriers = 1u << i, device = devices[i] & (~devices[i] + 1);
    // The result is never 0, so callers can rely on at least one carrier. In this case `found`
    // still gets the wanted mask, which may be 0.
    if (!carriers) carriers = 1;
    if (found) *found = device;
    return carriers;
}

OverlayRect VideoRotateOverlayRect(const OverlayRect& r, ULONG width, ULONG height, ULONG rotation) {
    const LONG w = LONG(width), h = LONG(height);
    // With an unknown mode size, mirroring would subtract from 0 and give negative edges, so the
    // rectangle passes unchanged.
    if (!w || !h) return r;
    switch (rotation) {
    // Opposite edges trade places, which keeps left below right. On 1280 x 1024, {100, 50, 300,
    // 200} becomes {980, 824, 1180, 974}.
    case 3: return {w - r.right, h - r.bottom, w - r.left, h - r.top};
    case 16: return {r.top, w - r.right, r.bottom, w - r.left};
    case 19: return {h - r.bottom, r.left, h - r.top, r.right};
    default: return r;
    }
}

bool VideoReadDisplayOutputs(LayerContext* ctx, VideoDisplayOutputs* out) {
    if (!ctx || !out) return false;
    *out = {};
    // Only the device queries decide the result; a failed mode or dual-view query just leaves the
    // zeros set above.
    bool asked = true;
    for (ULONG i = 0; i < kOverlayOutputs; ++i) {
        const ULONG in[2] = {kEscControllerDevices, i};
        ULONG devices = 0;
        if (Ask(ctx, in, sizeof in, &devices, sizeof devices)) out->devices[i] = StateBits(devices);
        else asked = false;
        ULONG mode[kHwFormatBlockBytes / 4] = {};
        HwInfoRequest q = {kHwInfoFormat, i, mode, sizeof mode};
        if (CtxGetHwInfo(ctx, &q) == kLayerOk) out->width[i] = mode[kHwModeWidth], out->height[i] = mode[kHwModeHeight];
    }
    const ULONG in[1] = {kEscDualView};
    ULONG answer[6] = {};
    if (Ask(ctx, in, sizeof in, answer, sizeof answer)) out->dual_view = answer[0] == 2;
    return asked;
}

ULONG VideoOverlayEngine(const VideoOverlayState* s, ULONG output) {
    if (!s || output != 1) return 0;
    // Output 1 as sole carrier outside dual view gets engine 0; the select slot then routes the
    // primary there by its control word.
    return (s->carriers & 3) == 3 || s->outputs.dual_view ? 1 : 0;
}

ULONG VideoSelectOverlayOutput(LayerContext* ctx, void* request) {
    auto* q = static_cast<OverlaySelectRequest*>(request);
    VideoOverlayState* s = State(ctx);
    if (!s) return kVideoRefused;
    // The result is ignored on purpose of the fallback: outputs that could not be read have no
    // devices, and the choice below still ends at output 0.
    VideoReadDisplayOutputs(ctx, &s->outputs);
    const bool choose = !q || !q->mask;
    const ULONG wanted = choose ? ReadDevice(ctx) : q->mask;
    // Must precede the engine question below, which reads s->carriers.
    s->carriers = VideoOverlayCarriers(s->outputs.devices, wanted, choose, &s->device);
    // One engine on output 1 alone: the primary, routed there.
    const bool output1 = s->carriers == 2 && VideoOverlayEngine(s, 1) == 0;
    s->control[0] = output1 ? kOvControlOutput1 : 0;
    s->control[1] = 0;
    s->scaler_flags = PowerOfTwoBelow4096(s->outputs.width[0]) != PowerOfTwoBelow4096(s->outputs.width[1]) ? 8 : 0;
    if (q) q->carriers = s->carriers;
    return 0;
}

ULONG VideoQueryOverlayOutput(LayerContext* ctx, VideoOverlayQuery* q) {
    VideoOverlayState* s = State(ctx);
    if (!q) return kVideoRefused;
    // Cleared before the checks, so a refused query also reads as no.
    q->active = 0;
    if (!s || q->overlay >= kOverlayOutputs) return 0;
    if (q->op == kOverlayQueryRing) {
        q->active = (s->ring_shown >> q->overlay) & 1;
        return 0;
    }
    if (q->op != kOverlayQueryCarries) return kVideoRefused;
    // In dual view the carriers chosen by slot 8 answer. Otherwise they are worked out again from
    // the devices slot 8 last read, and the state's own carriers stay as they are.
    ULONG carriers = s->carriers;
    if (!s->outputs.dual_view) {
        // The stored device decides; with none the priority picks one and
        // it is kept for the next question.
        const ULONG device = ReadDevice(ctx);
        ULONG found = 0;
        carriers = VideoOverlayCarriers(s->outputs.devices, device, true, &found);
        // Nothing is stored when no output has a device, so a later query can still choose.
        if (!device && found) {
            const OptWriteRecord record = {kHostWriteOptionFlagWrite, kDisplayDeviceOption, &found, sizeof found};
            OptWriteValue(ctx, &record);
        }
    }
    q->active = (carriers >> q->overlay) & 1;
    return 0;
}

ULONG VideoAdjustOverlayRect(LayerContext* ctx, void* request) {
    const auto* q = static_cast<const OverlayOutputRequest*>(request);
    VideoOverlayState* s = State(ctx);
    if (!s || !q || q->output >= kOverlayOutputs) return kVideoRefused;
    const ULONG i = q->output;
    const ULONG w = s->outputs.width[i], h = s->outputs.height[i];
    s->out_source[i] = s->shown_source;
    const OverlayRect d = VideoRotateOverlayRect(s->shown_dest, w, h, s->rotation);
    s->out_dest[i] = d;
    // The rectangles are already stored when this refuses. With rotation 3 on a width of 1280, a
    // window reaching to 1300 gets left = -20 and is refused.
    return d.left < 0 || d.top < 0 || d.right <= d.left || d.bottom <= d.top ? kVideoRefused : 0;
}

ULONG VideoInitOverlayParams(LayerContext* ctx, void* request) {
    const auto* q = static_cast<const OverlayOutputRequest*>(request);
    VideoOverlayState* s = State(ctx);
    if (!s) return kVideoRefused;
    const ULONG output = q ? q->output : 0;
    if (output >= kOverlayOutputs) return kVideoRefused;
    s->params_ready = true;
    const VideoOps* row = ctx->video ? ctx->video->row : nullptr;
    if (!row) return kVideoRefused;
    // The engine follows from the carriers and dual view, so slot 8 has to run before this for the
    // controls to reach the right engine.
    VideoColourControlRequest c{output, s->controls, VideoOverlayEngine(s, output)};
    return row->Overlay17(ctx, &c);
}

// Clears only the ready flag; the colour controls and the engines are not touched. Having no
// overlay state counts as success.
ULONG VideoResetOverlayParams(LayerContext* ctx, void*) {
    if (VideoOverlayState* s = State(ctx)) s->params_ready = false;
    return 0;
}
