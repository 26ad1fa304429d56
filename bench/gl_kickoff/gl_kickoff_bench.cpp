// The cost of the OpenGL driver's road for one command buffer: a layer
// context's kick-off (LH_KickoffDMA) through the driver's render service
// (GlOsServices slot 23) and gdi32's D3DKMTRender thunk to the graphics
// kernel's side, against that side's Render called directly with the same
// words, lists and counts. The kernel side is the one that answers on its
// own (it decodes the stream and completes its fences), so both sides pay
// the same kernel work and the ratio is the driver's road. Buffers of 64
// bytes (the road's fixed cost) and of 4 KB.
#include <cstdio>
#include <cstring>
#include <vector>

#include "OpenGLCore/icd/icd_host.h"
#include "OpenGLCore/icd/icd_process.h"
#include "bench/bench_ratio.h"
#include "layer/core/layer_context.h"
#include "nivra/command_words.h"
#include "platform/base/platform_reset.h"
#include "platform/win32/d3dkmt.h"
#include "tools/answering_kernel/answering_kernel.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace {

constexpr uint32_t kSmallWords = 16, kLargeWords = 1024;

// Register-pair packets up to `words` words.
std::vector<uint32_t> CommandWords(uint32_t words) {
    std::vector<uint32_t> w;
    while (w.size() + 8 <= words) w.insert(w.end(), {nivra::kCmdFormPairs, 2, 0, nivra::kCmdPairsWord3, 0x2100, 1, 0x2104, 2});
    while (w.size() < words) w.push_back(nivra::kCmdFiller);
    return w;
}

struct Rig {
    nivra_test::GlRecordingBackEnd backend;
    nivra_test::AnsweringKernel kernel{0x4A60};
    GlOsServices* os = nullptr;
    GlKernelContextInfo info{};
    LayerContext layer{};
    std::vector<uint32_t> words;
    std::vector<uint8_t> allocation_list;
    ULONG fence = 0;

    Rig() {
        plat::PlatformResetBase();
        Win32Reset();
        Win32SetGraphicsKernel(&kernel);
        if (!__wglDllMain(nullptr, kDllProcessAttach, nullptr)) Fail("process attach");
        os = __wglServices();
        if (os->open_kernel_interface() != 0) Fail("the kernel interface");
        if (os->create_kernel_context(nullptr, &info) != 0) Fail("the kernel context");
        layer.runtime_device = info.context;
        CtxTakeNewBuffers(&layer, info.command_buffer, info.command_buffer_size, info.allocation_list,
                          info.allocation_list_size, info.patch_list, info.patch_list_size);
        allocation_list.assign(8, 0);  // one empty entry, as the layer reserves it
    }
    ~Rig() {
        os->destroy_kernel_context(nullptr, &info.context);
        os->close_kernel_interface();
        __wglDllMain(nullptr, kDllProcessDetach, nullptr);
        Win32SetGraphicsKernel(nullptr);
    }
    [[noreturn]] static void Fail(const char* what) {
        std::fprintf(stderr, "gl_kickoff_bench: %s failed\n", what);
        std::exit(1);
    }
    // The words into both buffers the kernel hands out in turn.
    void Load(uint32_t count) {
        words = CommandWords(count);
        for (int i = 0; i < 2; ++i) {
            std::memcpy(layer.cmd_buffer, words.data(), words.size() * 4);
            std::memcpy(layer.alloc_list, allocation_list.data(), allocation_list.size());
            KickOff();
        }
    }
    // What both sides leave behind: the kernel side's and the thunks'
    // records of each call.
    void Tidy() {
        kernel.submissions.clear();
        kernel.fences_written.clear();
        Win32KmtClearCalls();
    }
    void KickOff() {
        if (LH_KickoffDMA(&layer, static_cast<ULONG>(words.size() * 4), 1, 0) != 0) Fail("the kick-off");
        Tidy();
    }
    void Direct() {
        if (kernel.Render(words.data(), static_cast<ULONG>(words.size() * 4), allocation_list.data(), 1, nullptr, 0,
                          &fence) != S_OK)
            Fail("the direct render");
        Tidy();
    }
};

Rig* g = nullptr;

void BM_KickOff(benchmark::State& state) {
    g->Load(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) g->KickOff();
}
void BM_DirectRender(benchmark::State& state) {
    g->Load(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) g->Direct();
}
BENCHMARK(BM_KickOff)->Arg(kSmallWords)->Arg(kLargeWords);
BENCHMARK(BM_DirectRender)->Arg(kSmallWords)->Arg(kLargeWords);

}  // namespace

int main(int argc, char** argv) {
    g = new Rig;
    nivra_bench::RunBenchmarks(&argc, argv);
    for (uint32_t words : {kSmallWords, kLargeWords}) {
        g->Load(words);
        const nivra_bench::Side s = nivra_bench::SideBySide([] { g->KickOff(); }, [] { g->Direct(); }, 20000);
        std::printf("kick-off of %u bytes through the host call and the thunk: %.0f ns, the kernel side's render "
                    "directly %.0f ns, ratio %.2f\n",
                    words * 4, s.ns, s.floor_ns, s.Ratio());
    }
    delete g;
    return 0;
}
