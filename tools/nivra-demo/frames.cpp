// The Direct3D frames as pixels: the device's render target, which the
// chip's 3D engine draws into where the driver's words say, read back
// through a lock of the resource and, with --frames DIR, written as a PNG
// file through libpng.
#include <png.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "nivra/chip_ids.h"
#include "nivra/g4_engine_words.h"
#include "platform/chip/chip_model.h"
#include "platform/chip/engines.h"
#include "platform/d3d9rt/d3d9rt.h"
#include "tools/nivra-demo/demo.h"

namespace demo {
namespace {

// BeginFrame passes both bits in one Clear, 0x1 | 0x2 = 0x3.
constexpr ULONG kClearTarget = 0x1, kClearDepth = 0x2;

// The pixels of the target as a lock of the resource gives them; empty
// (reported) when the lock fails.
std::vector<uint8_t> ReadBack(Demo& d, FrameTarget& t, uint32_t* pitch, uint64_t* offset = nullptr) {
    D3DDDIARG_LOCK lock = {};
    lock.hResource = t.resource;
    lock.Flags = D3DDDILOCK_READONLY;
    HRESULT hr = t.dev->Call(kSlotLock, &lock);
    // Readers step four bytes per pixel along a row, so a pitch under kFrameWidth * 4 counts as a
    // failure; with one, the last row would run past the copied bytes.
    if (!Check(d, hr == S_OK && lock.pSurfData && lock.Pitch >= kFrameWidth * 4, "Lock of the render target", hr))
        return {};
    const auto* bytes = static_cast<const uint8_t*>(lock.pSurfData);
    // The bytes are copied while the lock still holds, since the pointer must not be used after
    // the unlock. Whole rows of Pitch bytes are kept, padding included, so callers step by *pitch
    // and not by the width.
    std::vector<uint8_t> pixels(bytes, bytes + size_t{lock.Pitch} * kFrameHeight);
    *pitch = lock.Pitch;
    // Where the lock found the pixels, in the chip's video memory.
    const uint8_t* fb = d.chip->FrameBuffer();
    // All ones marks a lock that landed outside the chip's frame buffer. ReportPlacement builds
    // its offset from at most 56 bits, so the marker cannot match it.
    if (offset) *offset = bytes >= fb && bytes < fb + d.chip->FrameBufferSize() ? uint64_t(bytes - fb) : ~uint64_t{0};
    const D3DDDIARG_UNLOCK unlock = {t.resource, 0, 0};
    hr = t.dev->Call(kSlotUnlock, &unlock);
    Check(d, hr == S_OK, "Unlock of the render target", hr);
    return pixels;
}

// The render target as the driver's image words tell it the engine.
void ReportPlacement(Demo& d, FrameTarget& t, uint64_t lock_offset) {
    auto word = [&](uint32_t k) { return t.engine->Register3d(nivra::kG4WordRenderTarget + k); };
    // The high word counts steps of 16 MiB: low 0x200000 and high 1 give 0x1200000. Widening
    // before the shift keeps bits that a 32-bit shift would drop.
    const uint64_t offset = uint64_t{word(nivra::kG4SurfAddressLow)} | uint64_t{word(nivra::kG4SurfAddressHigh)} << 24;
    // The size word packs the width in bits 0 to 11 and the height from bit 12 up: 640x480 would
    // be 0x1E0280.
    const uint32_t size = word(nivra::kG4SurfSize), format = word(nivra::kG4SurfFormat);
    std::printf("3D engine: the driver's render-target words: video memory offset 0x%08llX, pitch %u, %ux%u, "
                "format 0x%04X%s; the resource's lock %s\n",
                static_cast<unsigned long long>(offset), word(nivra::kG4SurfPitch), size & 0xFFF, size >> 12,
                format & 0xFFFF, format & nivra::kG4SurfBound ? ", bound" : ", not bound",
                offset == lock_offset ? "reads the same video memory" : "reads other memory");
    Check(d, offset == lock_offset && (format & nivra::kG4SurfBound), "the engine's render target is the device's");
    // Set whether or not the check held, so EndFrame asks for this report once per opened target.
    t.placed = true;
}

}  // namespace

// Repacks the rows without padding and hands them to libpng's simplified write. The pitch is in
// bytes and may exceed width * 4; *error is filled only when the result is false.
bool WritePng(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch,
              std::string* error) {
    // X8R8G8B8 in memory is blue, green, red, unused: the PNG gets the
    // three colours.
    std::vector<uint8_t> rgb(size_t{width} * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* src = pixels + size_t{y} * pitch;
        uint8_t* dst = rgb.data() + size_t{y} * width * 3;
        for (uint32_t x = 0; x < width; ++x, src += 4, dst += 3) {
            // The pixel 0x00FF8000 lies in memory as 00 80 FF 00 and comes out as FF 80 00.
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    // The 0 after the pixel pointer is the row stride and means tightly packed rows; the null is
    // the colour map, which an RGB image does not use.
    if (png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) return true;
    *error = image.message;
    png_image_free(&image);
    return false;
}

// Describes each mip level, then has the driver create them as one resource. The result is the
// handle found in hResource after the call, or null once the failure is reported; the caller has
// to destroy it.
HANDLE CreateVideoResource(Demo& d, d3d9rt::Device& dev, D3DDDIFORMAT format, ULONG flags, uint32_t width,
                           uint32_t height, uint32_t levels, const char* what) {
    std::vector<D3DDDI_SURFACEINFO> surfaces;
    for (uint32_t l = 0; l < levels; ++l) {
        // Each level halves the one before and stops at 1, so 8x2 with four levels gives 8x2, 4x1,
        // 2x1 and 1x1.
        const uint32_t w = width >> l ? width >> l : 1, h = height >> l ? height >> l : 1;
        surfaces.push_back({w, h, 1, nullptr, 0, 0});
    }
    D3DDDIARG_CREATERESOURCE r = {};
    r.Format = format;
    r.Pool = D3DDDIPOOL_VIDEOMEMORY;
    // The list points into the vector, so it is taken after the last push_back, which could move
    // the elements, and the vector has to live through the call.
    r.pSurfList = surfaces.data();
    r.SurfCount = levels;
    r.MipLevels = levels;
    r.Flags = flags;
    r.hResource = reinterpret_cast<HANDLE>(d.next_resource++);
    const HRESULT hr = dev.Call(kSlotCreateResource, &r);
    if (!Check(d, hr == S_OK && r.hResource, (std::string("CreateResource of the ") + what).c_str(), hr))
        return nullptr;
    return r.hResource;
}

// t->engine is set only once the target is bound and the viewport accepted, and BeginFrame and
// EndFrame do nothing while it is null. t->resource is set earlier, so after a failed bind
// CloseFrameTarget still has the handle to destroy. An unsupported chip returns false without a
// failed Check.
bool OpenFrameTarget(Demo& d, d3d9rt::Device& dev, FrameTarget* t) {
    const uint32_t generation = nivra::DecideChipFromDeviceId(d.chip->Config().device_id).generation;
    if ((generation != nivra::kChipGen4 && generation != nivra::kChipGen3) || d.local_segment == 0) {
        std::printf("3D engine: not on this chip (it renders generation-3 and generation-4 frames into local "
                    "memory)\n");
        return false;
    }
    plat::ChipAddEngine3d(d.chip);
    if (generation == nivra::kChipGen3)
        std::printf("3D engine: with its generation-3 front, which reads the generation-3 register and draw "
                    "packets\n");
    t->dev = &dev;
    t->resource = CreateVideoResource(d, dev, D3DDDIFMT_X8R8G8B8, D3DDDIRF_RENDERTARGET, kFrameWidth, kFrameHeight,
                                      1, "render target");
    if (!t->resource) return false;
    const D3DDDIARG_SETRENDERTARGET bind = {0, t->resource, 0};
    HRESULT hr = dev.Call(kSlotSetRenderTarget, &bind);
    if (!Check(d, hr == S_OK, "SetRenderTarget", hr)) return false;
    // A new render target 0 makes the whole target the viewport, as the
    // Direct3D 9 runtime then tells the driver.
    const D3DDDIARG_VIEWPORTINFO viewport = {0, 0, kFrameWidth, kFrameHeight};
    hr = dev.Call(kSlotSetViewport, &viewport);
    if (!Check(d, hr == S_OK, "SetViewport", hr)) return false;
    t->engine = plat::ChipEnginesOf(d.chip);
    std::printf("3D engine: on; render target %ux%u X8R8G8B8 of the device's own (CreateResource, SetRenderTarget), "
                "cleared by its Clear, read back through Lock\n",
                kFrameWidth, kFrameHeight);
    if (!d.opt.frames_dir.empty()) {
        // With an error code the call reports failure instead of throwing, and a folder that
        // already exists is no error. On failure the path is cleared: frames are still drawn and
        // counted, but no PNG is written.
        std::error_code ec;
        std::filesystem::create_directories(d.opt.frames_dir, ec);
        if (!Check(d, !ec, ("the frames folder " + d.opt.frames_dir + ": " + ec.message()).c_str())) {
            d.opt.frames_dir.clear();
        }
    }
    return true;
}

void BeginFrame(Demo& d, FrameTarget& t) {
    if (!t.engine) return;
    // The whole target, and the depth buffer when one is bound.
    const D3DDDI_RECT whole = {0, 0, LONG{kFrameWidth}, LONG{kFrameHeight}};
    const D3DDDIARG_CLEAR_UM clear = {kClearTarget | kClearDepth, kFrameClearColour, 1.0f, 0, 1, &whole};
    const HRESULT hr = t.dev->Call(kSlotClear, &clear);
    Check(d, hr == S_OK, "Clear", hr);
    // The counters are read after the Clear, so whatever it adds to them stays out of the frame's
    // differences.
    t.before = t.engine->Stats3d();
    t.faults_before = t.engine->Faults().size();
}

// Must follow a BeginFrame on the same target, whose saved counters it subtracts. The statistics
// are taken before the read-back, so the lock cannot add to them.
void EndFrame(Demo& d, FrameTarget& t, const std::string& what) {
    if (!t.engine) return;
    const plat::Engine3dStats now = t.engine->Stats3d();
    const std::vector<plat::EngineFault> faults = t.engine->Faults();
    const uint64_t triangles = now.triangles - t.before.triangles;
    // Which channels the frame's pixels were written with.
    const uint32_t mask = t.engine->Register3d(plat::kEng3dRegColorWrite0) & 0xF;
    uint32_t pitch = 0;
    uint64_t offset = 0;
    const std::vector<uint8_t> pixels = ReadBack(d, t, &pitch, &offset);
    if (pixels.empty()) return;
    // A frame without a draw leaves t.placed unset, and the next frame that draws is tried
    // instead.
    if (!t.placed && now.draws > t.before.draws) ReportPlacement(d, t, offset);
    size_t changed = 0;
    for (uint32_t y = 0; y < kFrameHeight; ++y) {
        const uint8_t* row = pixels.data() + size_t{y} * pitch;
        for (uint32_t x = 0; x < kFrameWidth; ++x) {
            uint32_t p;
            std::memcpy(&p, row + x * 4, 4);
            // The top byte is unused in X8R8G8B8 and is masked off on both sides, so 0xFF102030
            // and 0x00102030 count as the same colour.
            changed += (p & 0xFFFFFFu) != (kFrameClearColour & 0xFFFFFFu);
        }
    }
    // Faults of state the engine does not render are shown, not failed on.
    std::printf("3D engine, %s: %llu draw(s), %llu triangle(s), %llu pixel(s) rasterized with colour write "
                "mask 0x%X, %zu of %u pixels changed; engine faults %zu\n",
                what.c_str(), static_cast<unsigned long long>(now.draws - t.before.draws),
                static_cast<unsigned long long>(triangles),
                static_cast<unsigned long long>(now.pixels - t.before.pixels), mask, changed,
                kFrameWidth * kFrameHeight, faults.size() - t.faults_before);
    if (triangles && !mask) std::printf("  the colour write mask the driver's words left is 0: no pixel lands\n");
    // Starts at the first fault added since BeginFrame and prints at most three: with 5 before and
    // 12 now, indices 5, 6 and 7.
    for (size_t i = t.faults_before; i < faults.size() && i < t.faults_before + 3; ++i)
        std::printf("  fault: %s\n", faults[i].text.c_str());
    if (d.opt.frames_dir.empty()) return;
    char name[32];
    // The longest name, with a ten-digit number, takes 21 bytes with its terminator and fits the
    // buffer.
    std::snprintf(name, sizeof name, "frame-%03u.png", t.images);
    const std::string path = (std::filesystem::path(d.opt.frames_dir) / name).string();
    std::string error;
    if (!Check(d, WritePng(path, pixels.data(), kFrameWidth, kFrameHeight, pitch, &error),
               ("writing " + path + ": " + error).c_str())) {
        return;
    }
    // Counted only after a successful write, so the file numbers have no gaps and a failed frame's
    // name is used again.
    ++t.images;
    // What the check of the demonstration reads the file back against.
    std::printf("frame image: %s %ux%u, clear colour 0x%06X, %zu pixel(s) changed, %llu triangle(s) with colour "
                "write mask 0x%X\n",
                path.c_str(), kFrameWidth, kFrameHeight, kFrameClearColour & 0xFFFFFFu, changed,
                static_cast<unsigned long long>(triangles), mask);
}

// Prints the image count first, because the reset at the end discards it. After that reset the
// target holds no resource, and a second call returns at once.
void CloseFrameTarget(Demo& d, FrameTarget& t) {
    if (!t.resource) return;
    if (!d.opt.frames_dir.empty()) {
        std::printf("Direct3D frames written as PNG: %u in %s\n", t.images, d.opt.frames_dir.c_str());
    }
    const HRESULT hr = t.dev->Call(kSlotDestroyResource, t.resource);
    Check(d, hr == S_OK, "DestroyResource of the render target", hr);
    t = FrameTarget{};
}

}  // namespace demo
