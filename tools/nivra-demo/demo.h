// The demonstration's shared state: the simulated machine, the driver and
// adapter the graphics kernel stand-in drives, what was learnt of the
// adapter, and the small helpers every part of the road uses to report.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/d3dddi_format.h"
#include "platform/base/status.h"
#include "platform/base/types.h"
#include "platform/dxgkrnl/allocations.h"
#include "platform/dxgkrnl/harness.h"
#include "platform/dxgkrnl/scheduler.h"

#include "platform/chip/engine3d.h"

namespace plat {
class ChipModel;
class ChipEngines;
}
namespace d3d9rt {
class Device;
}

namespace demo {

struct Options {
    std::string registry_file;
    uint32_t device_id = 0;
    bool trace = false;
    std::string frames_dir;  // --frames: where the Direct3D frames go as PNG files
};

struct Demo {
    Options opt;
    plat::ChipModel* chip = nullptr;
    dxgk::Driver* driver = nullptr;
    dxgk::Device* device = nullptr;
    const DRIVER_INITIALIZATION_DATA* table = nullptr;
    dxgk::SegmentLayout segments;
    ULONG local_segment = 0;     // 0 when the adapter has none
    ULONG aperture_segment = 0;
    bool scheduler = false;      // the scheduler is attached
    bool ring = true;            // cleared when the kernel runs the buffers on the CPU (no command ring)
    uint32_t generation = 0;     // the chip's generation, by its device id
    uintptr_t next_resource = 0x7100;  // the runtime's handle of the next resource the device creates
    int failures = 0;
};

// Prints a section heading.
void Section(const char* title);
// Counts and reports a failed step; returns `ok`.
bool Check(Demo& d, bool ok, const char* what, NTSTATUS status = STATUS_SUCCESS);
std::string Status(NTSTATUS status);
// Where the chip's frame buffer sits on the bus (0 when it has none).
uint64_t FrameBufferBus(const plat::ChipModel* chip);
// Name of a chip family code.
const char* FamilyName(uint32_t family);

// Words the driver may read as a user-mode process's memory (registered
// with the user guard while the object lives).
class UserWords {
public:
    explicit UserWords(std::vector<uint32_t> words);
    ~UserWords();
    UserWords(const UserWords&) = delete;
    UserWords& operator=(const UserWords&) = delete;
    const uint32_t* data() const { return words_.data(); }
    ULONG bytes() const { return static_cast<ULONG>(words_.size() * 4); }

private:
    std::vector<uint32_t> words_;
};

// The render target the chip's 3D engine draws the Direct3D frames into:
// the device's own, created and bound through the device functions, cleared
// by the device's Clear at each frame's start and read back through a lock
// of the resource after the frame's fence. The driver's words tell the
// engine where it is.
constexpr uint32_t kFrameWidth = 640, kFrameHeight = 480;
constexpr uint32_t kFrameClearColour = 0xFF202830u;  // X8R8G8B8, dark blue-grey
struct FrameTarget {
    d3d9rt::Device* dev = nullptr;
    HANDLE resource = nullptr;          // the driver's handle of the render target
    plat::ChipEngines* engine = nullptr;  // null: no 3D engine on this chip
    plat::Engine3dStats before;         // the engine's counts at the frame's start
    size_t faults_before = 0;
    uint32_t images = 0;                // PNG files written
    bool placed = false;                // the engine's target words were reported
};
// Turns the 3D engine on and makes and binds the device's render target;
// false (with the reason printed) when the chip has no generation-4 engine
// or no local memory, or the device refused the target.
bool OpenFrameTarget(Demo& d, d3d9rt::Device& dev, FrameTarget* t);
// Clears the target through the device and notes the engine's counts.
void BeginFrame(Demo& d, FrameTarget& t);
// After the frame's fence: reads the target back through a lock, prints what
// the engine drew (and its fault count) and, with --frames, writes it as
// DIR/frame-NNN.png.
void EndFrame(Demo& d, FrameTarget& t, const std::string& what);
// Destroys the target; prints where the frames went.
void CloseFrameTarget(Demo& d, FrameTarget& t);
// A resource of one surface per level in video memory, made through the
// device; its driver handle, or null (reported) when the device refused it.
HANDLE CreateVideoResource(Demo& d, d3d9rt::Device& dev, D3DDDIFORMAT format, ULONG flags, uint32_t width,
                           uint32_t height, uint32_t levels, const char* what);
// The textured frame (textured_frame.cpp): a checkerboard texture with mip
// levels and a depth-stencil buffer made through the device, textured,
// depth-tested and alpha-blended quads drawn into the target.
void TexturedFrame(Demo& d, d3d9rt::Device& dev, FrameTarget& target);
// The vertex-shader frame (shader_frames.cpp): a quad through a vs_1_1
// shader, on the CPU code generator or as a hardware vertex program.
void VertexShaderFrame(Demo& d, d3d9rt::Device& dev, FrameTarget& target);
// The fogged frame: a quad under linear table fog.
void FoggedFrame(Demo& d, d3d9rt::Device& dev, FrameTarget& target);
// The cube-mapped frame (cube_frame.cpp): six bands, each sampling the face
// of a cube texture that its direction's major axis selects.
void CubeMappedFrame(Demo& d, d3d9rt::Device& dev, FrameTarget& target);
// A 32-bit X8R8G8B8 image as an RGB PNG file through libpng.
bool WritePng(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch,
              std::string* error);

// The parts of the road, in order; each reports its failures through Check.
void ReportAdapter(Demo& d);
void KernelRoad(Demo& d);
void DisplayRoad(Demo& d);
void LayerRoad(Demo& d);
void GlRoad(Demo& d);
// A frame the GL driver's software rasterizer draws into memory (gl_soft_frame.cpp).
void GlSoftFrame(Demo& d);
void Direct3DRoad(Demo& d);

}  // namespace demo
