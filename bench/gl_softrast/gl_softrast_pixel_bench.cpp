// glDrawPixels and glReadPixels over the software device through the entry
// stubs: a 512 x 256 RGBA8 image into an 8-8-8-8 buffer and an RGB8 image
// into a 5-6-5 buffer, at zoom 1 and 2, each as a ratio to memcpy of the
// image's bytes in the same run (a zoom of 2 writes four times the pixels).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_raster.h"
#include "OpenGLCore/softrast/clip_stage.h"
#include "OpenGLCore/softrast/sr_device.h"
#include "bench/bench_ratio.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace {

// The runtime's entry stub of a slot, as the application calls it.
template <class R, class... A>
auto GlStub(GlSlot slot) {
    // The slot holds an untyped const pointer, so the const is cast away before the conversion to
    // a function pointer. Nothing checks the result: R and A must spell out the entry's exact
    // signature at each call.
    return reinterpret_cast<R(GLAPIENTRY*)(A...)>(const_cast<void*>(__glGetProcTable()->slots[slot]));
}

constexpr int kW = 512, kH = 256;            // the image
// At zoom 2 the image covers 1024 x 512 pixels, which fills the drawable exactly. A larger image
// or zoom needs a larger drawable, or part of the work is clipped away.
constexpr int kBufW = 1024, kBufH = 512;     // the drawable, room for zoom 2

// A drawable of heap buffers the software device maps.
struct Drawable {
    GlDrawableConfig cfg{};
    GlDrawableBuffers d{};
    std::vector<uint8_t> color, depth;
    int bpp;
    explicit Drawable(bool rgb565) : bpp(rgb565 ? 2 : 4) {
        cfg.width = kBufW, cfg.height = kBufH, cfg.double_buffered = 1;
        if (rgb565) {
            // Each mask is the field's width moved up by its shift: red is 0x1F << 11 = 0xF800 and
            // green 0x3F << 5 = 0x7E0. The blue shift keeps its zero from the initialiser.
            cfg.red_bits = 5, cfg.green_bits = 6, cfg.blue_bits = 5, cfg.color_bits = 16;
            cfg.red_shift = 11, cfg.green_shift = 5;
            cfg.red_mask = 0xF800, cfg.green_mask = 0x7E0, cfg.blue_mask = 0x1F;
        } else {
            cfg.red_bits = cfg.green_bits = cfg.blue_bits = cfg.alpha_bits = 8, cfg.color_bits = 32;
            cfg.red_shift = 16, cfg.green_shift = 8, cfg.alpha_shift = 24;
            cfg.red_mask = 0xFF0000, cfg.green_mask = 0xFF00, cfg.blue_mask = 0xFF, cfg.alpha_mask = 0xFF000000u;
        }
        cfg.flags = kGlDrawableTopDown;
        d.config = &cfg;
        d.width = kBufW, d.height = kBufH, d.bottom_up = 1;
        // Lambdas without captures convert to plain function pointers. The pair must match, as
        // free gets the blocks calloc made.
        d.alloc = [](size_t n) { return std::calloc(1, n); };
        d.free = [](void* p) { std::free(p); };
        // All slots get the same geometry and a null pointer; the pixels themselves come from Map.
        for (uint32_t s = 0; s < kGlDrawableSlots; ++s) d.slot[s] = GlDrawableBuffer{kBufW, kBufH, 8 * bpp, bpp, 0, nullptr};
        color.assign(size_t(kBufW) * kBufH * bpp, 0);
    }
    ~Drawable() {
        // d starts zeroed, so a callback that was never set is null and is skipped.
        if (d.release_records) d.release_records(&d);
        if (d.release_marker) d.release_marker(&d);
    }
};
// Set by the Rig constructor and read by Map, which has no other way to find the drawable. Only
// one Rig may be in use at a time, since a second would redirect the first one's mapping.
Drawable* g_drawable = nullptr;

// The address and pitch arguments are pointers carried as integers, and the results are written
// through them. The pitch is in bytes: 1024 * 4 = 4096 for 32-bit pixels, 2048 for 16-bit. The
// buffer asked for is ignored, so each request gets the same colour memory.
uint64_t Map(GlContext*, uintptr_t, uintptr_t address, uintptr_t pitch, uintptr_t) {
    *reinterpret_cast<uint8_t**>(address) = g_drawable->color.data();
    *reinterpret_cast<uint32_t*>(pitch) = uint32_t(kBufW * g_drawable->bpp);
    return 1;
}
// Nothing to undo: the memory belongs to the Drawable and stays where it is.
uint64_t Unmap(GlContext*, uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return 1; }

struct Rig {
    nivra_test::GlRecordingBackEnd backend;
    GlModuleServices modules;
    Drawable drawable;
    nivra_test::GlTestContext* t = nullptr;
    explicit Rig(bool rgb565) : drawable(rgb565) {
        // Takes the current service table, changes three entries and installs it before the
        // context is created, so the software device and clip stage are in place by then.
        modules = __glModules();
        modules.attach_soft_rasterizer = &__glAttachSoftwareRasterizer;
        modules.create_clip_stage = &__glCreateContextClipStage;
        modules.destroy_clip_stage = &__glDestroyContextClipStage;
        __glSetModuleServices(&modules);
        g_drawable = &drawable;
        t = new nivra_test::GlTestContext(drawable.cfg);
        GlContext* ctx = t->ctx;
        ctx->hooks.slot[kHookMapBuffer] = &Map;
        ctx->hooks.slot[kHookUnmapBuffer] = &Unmap;
        // Drawing and reading share one drawable, so glReadPixels fetches from the buffer
        // glDrawPixels writes.
        ctx->draw_drawable = ctx->read_drawable = &drawable.d;
        ctx->config.flags |= kGlDrawableTopDown;
        // The hooks and the drawable have to be in the context before this call. A failure aborts,
        // since timings without a current drawable would mean nothing.
        if (!ctx->soft.make_current(ctx, 0, 0, 0, 0)) std::abort();
        // With an alignment of 1 no row is padded, so an image is exactly width * height * bytes,
        // the amount Copy moves.
        GlStub<void, GLenum, GLint>(kSlot_glPixelStorei)(GL_UNPACK_ALIGNMENT, 1);
        GlStub<void, GLenum, GLint>(kSlot_glPixelStorei)(GL_PACK_ALIGNMENT, 1);
        GlStub<void, GLenum>(kSlot_glDisable)(GL_DITHER);
        // Puts the raster position in the window's corner, from where the doubled image still
        // fits.
        GlStub<void, GLint, GLint>(kSlot_glWindowPos2i)(0, 0);
    }
    ~Rig() {
        // The context points at drawable.d, so it is deleted here, before the members are
        // destroyed.
        delete t;
    }
};

struct Case {
    const char* name;
    bool rgb565;
    GLenum format;
    int bytes;  // a pixel of the image
};
const Case kCases[] = {{"RGBA8 into 8-8-8-8", false, GL_RGBA, 4}, {"RGB8 into 5-6-5", true, GL_RGB, 3}};

std::vector<uint8_t> g_image, g_back, g_copy;

// One factor for both axes, so 2 means four times the pixels. The zoom stays in the context until
// it is set again.
void Zoom(float z) { GlStub<void, GLfloat, GLfloat>(kSlot_glPixelZoom)(z, z); }
void Draw(const Case& c) {
    GlStub<void, GLsizei, GLsizei, GLenum, GLenum, const void*>(kSlot_glDrawPixels)(
        kW, kH, c.format, GL_UNSIGNED_BYTE, g_image.data());
}
void Read(const Case& c) {
    GlStub<void, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*>(kSlot_glReadPixels)(
        0, 0, kW, kH, c.format, GL_UNSIGNED_BYTE, g_back.data());
}
void Copy(const Case& c) {
    // Moves 524288 bytes for RGBA and 393216 for RGB. The buffers are sized for four bytes a
    // pixel, so the RGB case uses their first three quarters.
    std::memcpy(g_copy.data(), g_image.data(), size_t(kW) * kH * c.bytes);
    benchmark::DoNotOptimize(g_copy.data());
}

void BM_DrawPixels(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    Rig rig(c.rgb565);
    Zoom(float(state.range(1)));
    for (auto _ : state) Draw(c);
    // Counts pixels of the source image, so the rate at zoom 2 doesn't include the fourfold
    // writes.
    state.SetItemsProcessed(state.iterations() * kW * kH);
    state.SetLabel(c.name);
}
BENCHMARK(BM_DrawPixels)->ArgsProduct({{0, 1}, {1, 2}})->Unit(benchmark::kMillisecond);

void BM_ReadPixels(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    Rig rig(c.rgb565);
    for (auto _ : state) Read(c);
    state.SetItemsProcessed(state.iterations() * kW * kH);
    state.SetLabel(c.name);
}
BENCHMARK(BM_ReadPixels)->ArgsProduct({{0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    g_image.resize(size_t(kW) * kH * 4);
    // The conversion keeps the low eight bits: byte 0 is 7, byte 1 is 20, and byte 20 wraps from
    // 267 to 11. This has to be done before the benchmarks run, as they draw from g_image.
    for (size_t i = 0; i < g_image.size(); ++i) g_image[i] = uint8_t(i * 13 + 7);
    g_back.resize(g_image.size());
    g_copy.resize(g_image.size());
    nivra_bench::RunBenchmarks(&argc, argv);
    for (const Case& c : kCases) {
        // A new Rig for each case, because the pixel format is fixed when the drawable is built.
        // The previous one is gone by the time the next is constructed.
        Rig rig(c.rgb565);
        for (int zoom : {1, 2}) {
            Zoom(float(zoom));
            const nivra_bench::Side s = nivra_bench::SideBySide([&] { Draw(c); }, [&] { Copy(c); }, 10, 5);
            std::printf("%-18s glDrawPixels zoom %d: %.3f ms, memcpy of the image %.3f ms, ratio %.1f\n", c.name, zoom,
                        s.ns / 1e6, s.floor_ns / 1e6, s.Ratio());
        }
        // Undoes the zoom of 2 left by the loop above, so the read starts from the plain state.
        Zoom(1);
        const nivra_bench::Side r = nivra_bench::SideBySide([&] { Read(c); }, [&] { Copy(c); }, 10, 5);
        std::printf("%-18s glReadPixels: %.3f ms, memcpy of the image %.3f ms, ratio %.1f\n", c.name, r.ns / 1e6,
                    r.floor_ns / 1e6, r.Ratio());
    }
    return 0;
}
