// The Direct3D frames as pixels: the render target the chip's 3D engine
// draws into, and, with --frames DIR, each frame written as a PNG file
// through libpng.
#include <png.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "nivra/allocation_private_data.h"
#include "nivra/chip_ids.h"
#include "platform/chip/chip_model.h"
#include "platform/chip/engines.h"
#include "tools/nivra-demo/demo.h"

namespace demo {
namespace {

constexpr uint32_t kClearColour = 0xFF202830u;  // X8R8G8B8, dark blue-grey

}  // namespace

bool WritePng(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch,
              std::string* error) {
    // X8R8G8B8 in memory is blue, green, red, unused: the PNG gets the
    // three colours.
    std::vector<uint8_t> rgb(size_t{width} * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* src = pixels + size_t{y} * pitch;
        uint8_t* dst = rgb.data() + size_t{y} * width * 3;
        for (uint32_t x = 0; x < width; ++x, src += 4, dst += 3) {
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
    if (png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) return true;
    *error = image.message;
    png_image_free(&image);
    return false;
}

bool OpenFrameTarget(Demo& d, FrameTarget* t) {
    if (nivra::DecideChipFromDeviceId(d.chip->Config().device_id).generation != 4 || d.local_segment == 0) {
        std::printf("3D engine: not on this chip (it renders generation-4 frames into local memory)\n");
        return false;
    }
    nivra::AllocationPrivateData pd{};
    pd.Placement = nivra::kPlacementLocal;
    pd.Size = kFramePitch * kFrameHeight;
    pd.Alignment = 4096;
    std::vector<D3DKMT_HANDLE> h;
    const NTSTATUS st = dxgk::CreateAllocations(d.device, {{&pd, sizeof pd}}, false, &h);
    if (!Check(d, NT_SUCCESS(st) && h.size() == 1, "CreateAllocation of the render target", st)) return false;
    t->handle = h[0];
    dxgk::AllocationView view;
    const uint64_t fb = FrameBufferBus(d.chip);
    if (!Check(d, dxgk::FindAllocation(d.device, t->handle, &view) && view.bus_address >= fb &&
                      view.bus_address - fb + pd.Size <= d.chip->FrameBufferSize(),
               "the render target in video memory")) {
        return false;
    }
    t->offset = view.bus_address - fb;
    t->pixels = d.chip->FrameBuffer() + t->offset;
    plat::ChipAddEngine3d(d.chip);
    t->engine = plat::ChipEnginesOf(d.chip);
    plat::Engine3dBinding b;
    b.has_target = true;
    b.target.offset = t->offset;
    b.target.pitch = kFramePitch;
    b.target.width = kFrameWidth;
    b.target.height = kFrameHeight;
    b.target.format = plat::Engine3dFormat::X8R8G8B8;
    t->engine->Bind3d(b);
    std::printf("3D engine: on; render target %ux%u X8R8G8B8 at video memory offset 0x%08llX, pitch %u\n",
                kFrameWidth, kFrameHeight, static_cast<unsigned long long>(t->offset), kFramePitch);
    if (!d.opt.frames_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(d.opt.frames_dir, ec);
        if (!Check(d, !ec, ("the frames folder " + d.opt.frames_dir + ": " + ec.message()).c_str())) {
            d.opt.frames_dir.clear();
        }
    }
    return true;
}

void BeginFrame(FrameTarget& t) {
    if (!t.engine) return;
    for (uint32_t y = 0; y < kFrameHeight; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(t.pixels + size_t{y} * kFramePitch);
        for (uint32_t x = 0; x < kFrameWidth; ++x) row[x] = kClearColour;
    }
    t.before = t.engine->Stats3d();
    t.faults_before = t.engine->Faults().size();
}

void EndFrame(Demo& d, FrameTarget& t, const std::string& what) {
    if (!t.engine) return;
    const plat::Engine3dStats now = t.engine->Stats3d();
    const std::vector<plat::EngineFault> faults = t.engine->Faults();
    const uint64_t triangles = now.triangles - t.before.triangles;
    // Which channels the frame's pixels were written with.
    const uint32_t mask = t.engine->Register3d(plat::kEng3dRegColorWrite0) & 0xF;
    size_t changed = 0;
    for (uint32_t y = 0; y < kFrameHeight; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(t.pixels + size_t{y} * kFramePitch);
        for (uint32_t x = 0; x < kFrameWidth; ++x) changed += (row[x] & 0xFFFFFFu) != (kClearColour & 0xFFFFFFu);
    }
    // Faults of state the engine does not render yet are shown, not failed on.
    std::printf("3D engine, %s: %llu draw(s), %llu triangle(s), %llu pixel(s) rasterized with colour write "
                "mask 0x%X, %zu of %u pixels changed; engine faults %zu\n",
                what.c_str(), static_cast<unsigned long long>(now.draws - t.before.draws),
                static_cast<unsigned long long>(triangles),
                static_cast<unsigned long long>(now.pixels - t.before.pixels), mask, changed,
                kFrameWidth * kFrameHeight, faults.size() - t.faults_before);
    if (triangles && !mask) std::printf("  the colour write mask the driver's words left is 0: no pixel lands\n");
    for (size_t i = t.faults_before; i < faults.size() && i < t.faults_before + 3; ++i)
        std::printf("  fault: %s\n", faults[i].text.c_str());
    if (d.opt.frames_dir.empty()) return;
    char name[32];
    std::snprintf(name, sizeof name, "frame-%03u.png", t.images);
    const std::string path = (std::filesystem::path(d.opt.frames_dir) / name).string();
    std::string error;
    if (!Check(d, WritePng(path, t.pixels, kFrameWidth, kFrameHeight, kFramePitch, &error),
               ("writing " + path + ": " + error).c_str())) {
        return;
    }
    ++t.images;
    // What the check of the demonstration reads the file back against.
    std::printf("frame image: %s %ux%u, clear colour 0x%06X, %zu pixel(s) changed, %llu triangle(s) with colour "
                "write mask 0x%X\n",
                path.c_str(), kFrameWidth, kFrameHeight, kClearColour & 0xFFFFFFu, changed,
                static_cast<unsigned long long>(triangles), mask);
}

void CloseFrameTarget(Demo& d, FrameTarget& t) {
    if (!t.handle) return;
    if (!d.opt.frames_dir.empty()) {
        std::printf("Direct3D frames written as PNG: %u in %s\n", t.images, d.opt.frames_dir.c_str());
    }
    // The engine forgets the target before its memory goes back.
    if (t.engine) t.engine->Bind3d(plat::Engine3dBinding{});
    const NTSTATUS st = dxgk::DestroyAllocations(d.device, {t.handle});
    Check(d, NT_SUCCESS(st), "DestroyAllocation of the render target", st);
    t = FrameTarget{};
}

}  // namespace demo
