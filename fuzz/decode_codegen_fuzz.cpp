// The decode command generation with arbitrary picture, slice and
// macroblock buffers of every mode (14, 15, WMV9 and VC-1): a generation-4
// Direct3D layer context (made once) with eighteen targets; every input
// makes a decode object, sets its mode and hands over buffers whose kinds,
// sizes, macroblock counts and contents the input chooses. Nothing may
// crash or read outside a buffer, and after the input a well-formed VC-1
// intra picture of one macroblock must still decode.
//
// Input: byte 0 the mode choice, then records: kind choice, size (u16),
// macroblock count (u16), then `size` bytes of the buffer (as many as are
// left).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "layer/video/video_object.h"
#include "tools/layer_host/video_rig.h"

namespace {

constexpr ULONG kModes[] = {14, 15, 144, 145, 148, 160, 161, 162};
constexpr ULONG kKinds[] = {1, 2, 3, 4, 5};
constexpr ULONG kCommandWords = 0x80000;
constexpr ULONG kTargets = 18;

struct Rig {
    fake::VideoRig base;
    LayerContext* ctx = nullptr;
    SurfaceObject targets[kTargets] = {};
    std::vector<UCHAR> memory = std::vector<UCHAR>(kTargets * 64 * 48);

    Rig() {
        if (!base.Start(kCommandWords)) std::abort();
        ctx = base.ctx;
        for (ULONG i = 0; i < kTargets; ++i) {
            targets[i].pitch_bytes = 64;
            targets[i].height = 48;
            targets[i].size_bytes = 64 * 48;
            targets[i].video_offset = 0x100000 * (i + 1);
            targets[i].data = memory.data() + i * 64 * 48;
        }
    }
    void Attach() { base.AttachBuffers(); }
    ULONG Submit(ULONG kind, const UCHAR* data, ULONG size, ULONG count) { return base.Submit(kind, data, size, count); }
};

Rig& TheRig() {
    static Rig* rig = new Rig;
    return *rig;
}

ULONG U16(const uint8_t* p) { return ULONG{p[0]} | ULONG{p[1]} << 8; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Rig& rig = TheRig();
    rig.Attach();
    VideoObject* own = rig.ctx->video;
    VideoObject* v = nullptr;
    if (VideoCreateObject(rig.ctx, &v) != 0 || !v) std::abort();
    CtxSetVideoObject(rig.ctx, v);
    VideoDecodeModeRecord mode{};
    mode.mode = kModes[data[0] % (sizeof kModes / sizeof kModes[0])];
    VideoSetDecodeMode(rig.ctx, &mode);
    for (ULONG i = 0; i < kTargets; ++i) {
        VideoFrameRequest begin{i, &rig.targets[i]};
        VideoBeginFrame(rig.ctx, &begin);
    }
    // The buffers live through the whole input, as the runtime keeps a
    // frame's compressed buffers: an execution reads the macroblock buffer
    // handed over before it.
    std::vector<std::vector<UCHAR>> held;
    size_t at = 1;
    while (at + 5 <= size) {
        const ULONG kind = kKinds[data[at] % (sizeof kKinds / sizeof kKinds[0])];
        const ULONG want = U16(data + at + 1), count = U16(data + at + 3);
        at += 5;
        const ULONG take = static_cast<ULONG>(std::min<size_t>(want, size - at));
        // An exact copy, so that a read past `take` bytes is caught.
        std::vector<UCHAR>& buffer = held.emplace_back(data + at, data + at + take);
        rig.Submit(kind, buffer.empty() ? nullptr : buffer.data(), take, count);
        at += take;
    }
    // The next picture: a VC-1 intra picture of one macroblock.
    mode.mode = 160;
    VideoSetDecodeMode(rig.ctx, &mode);
    std::vector<UCHAR> params(kVideoPictureParamsBytes);
    params[0] = params[2] = 1;
    params[17] = 3;
    params[19] = 1;
    std::vector<UCHAR> mb(12);
    if (rig.Submit(1, params.data(), static_cast<ULONG>(params.size()), 0) != 0) std::abort();
    if (rig.Submit(2, mb.data(), static_cast<ULONG>(mb.size()), 1) != 0) std::abort();
    if (rig.Submit(3, mb.data(), static_cast<ULONG>(mb.size()), 0) != 0) std::abort();
    VideoDestroyObject(rig.ctx, &v);
    CtxSetVideoObject(rig.ctx, own);
    return 0;
}
