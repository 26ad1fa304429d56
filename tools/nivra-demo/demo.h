// The demonstration's shared state: the simulated machine, the driver and
// adapter the graphics kernel stand-in drives, what was learnt of the
// adapter, and the small helpers every part of the road uses to report.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
    bool ring = true;            // cleared when the driver reports no command ring
    uint32_t generation = 0;     // the chip's generation, by its device id
    int failures = 0;
};

// Prints a section heading.
void Section(const char* title);
// Counts and reports a failed step; returns `ok`.
bool Check(Demo& d, bool ok, const char* what, NTSTATUS status = STATUS_SUCCESS);
// The submission failed because the adapter has no command ring: the road
// through the engine cannot be shown on this chip. Reported once.
bool NoRing(Demo& d, const dxgk::Submission& s);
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

// The render target the chip's 3D engine draws the Direct3D frames into.
// The runtime's device has no surface of its own and the driver's words do
// not say where the target is, so the demonstration makes an allocation in
// local memory, binds it to the engine and clears it on the CPU before each
// frame.
constexpr uint32_t kFrameWidth = 640, kFrameHeight = 480, kFramePitch = kFrameWidth * 4;
struct FrameTarget {
    D3DKMT_HANDLE handle = 0;
    uint64_t offset = 0;                // in video memory
    uint8_t* pixels = nullptr;          // the CPU's view of it
    plat::ChipEngines* engine = nullptr;  // null: no 3D engine on this chip
    plat::Engine3dStats before;         // the engine's counts at the frame's start
    size_t faults_before = 0;
    uint32_t images = 0;                // PNG files written
};
// Makes the target and turns the 3D engine on; false (with the reason
// printed) when the chip has no generation-4 engine or no local memory.
bool OpenFrameTarget(Demo& d, FrameTarget* t);
// Clears the target and notes the engine's counts.
void BeginFrame(FrameTarget& t);
// After the frame's fence: prints what the engine drew (and its fault
// count) and, with --frames, writes the target as DIR/frame-NNN.png.
void EndFrame(Demo& d, FrameTarget& t, const std::string& what);
// Unbinds and frees the target; prints where the frames went.
void CloseFrameTarget(Demo& d, FrameTarget& t);
// A 32-bit X8R8G8B8 image as an RGB PNG file through libpng.
bool WritePng(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch,
              std::string* error);

// The parts of the road, in order; each reports its failures through Check.
void ReportAdapter(Demo& d);
void KernelRoad(Demo& d);
void DisplayRoad(Demo& d);
void LayerRoad(Demo& d);
void Direct3DRoad(Demo& d);

}  // namespace demo
