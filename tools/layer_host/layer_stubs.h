// Recording stand-ins for the sub-objects a layer context creates (the
// surface manager is the layer's own unless a test asks for a recording
// one; 3D context row and dirty-state table, draw operations, shader
// deletion, software vertex pipeline, vertex machine, video object). Tests
// install them into the layer's per-generation tables; each call is logged,
// each object is a tracked block, and a step fails when its fault point
// "stub.<Name>" is armed (plat::FaultArm).
#pragma once
#include <string>
#include <vector>

#include "layer/core/subobjects.h"
#include "platform/base/types.h"

namespace layer_stubs {

// How the surface stand-in locks and unlocks a surface with a kernel
// allocation (the host's lock and unlock of an allocation): 0 on success.
using LockHook = int32_t (*)(LayerContext* ctx, ULONG* allocation, void** data, ULONG layer_flags);
using UnlockHook = int32_t (*)(LayerContext* ctx, ULONG allocation);

struct Config {
    // Work-buffer sizes slot 1 sets on the 3D context being created.
    ULONG size_b = 256;
    ULONG size_c = 64;
    ULONG size_d = 32;
    // What each 3D-row slot returns (slot 8 returns 1 unless told otherwise:
    // 0 ends a validation early).
    ULONG_PTR slot_result[kHw3DRowSlots] = {};
    // The value slot 41 writes for the vertex pipeline.
    ULONG_PTR draw_value = 0x41;
    // The surface manager is the layer's own (generations 3, 4 and 5 have
    // rows); a test that watches what the layer core asks of the manager
    // sets this before the context is created to get a recording one.
    bool recording_surface_manager = false;
    // Tile size the recording surface manager answers.
    ULONG tile_width = 8;
    ULONG tile_height = 16;
    // Result of GenerateFixedFunctionPixelShader (0 success).
    ULONG generate_result = 0;
    LockHook lock_hook = nullptr;
    UnlockHook unlock_hook = nullptr;
};

// Resets the configuration, the logs, the row (every slot present) and the
// dirty-state table (every id in group 0 with the empty handler), and
// installs the table into every generation row. Generation 4 gets the
// layer's own 3D context (its row and dirty-state table) and draw
// operations unless a test that watches what the layer core asks of the 3D
// row asks for the recording one.
enum class ThreeD { kReal, kRecording };
void Install(ThreeD three_d = ThreeD::kReal);
// Removes the table from the layer again.
void Uninstall();

Config& Cfg();
// Names of the sub-object calls in order ("CreateDrawOps", "DestroyDrawOps",
// "VideoCreateObject", ..., "ScDeleteVertexShader -3").
std::vector<std::string>& Events();
// 3D-row slots in call order.
std::vector<ULONG>& Slots();
// Events / slots since the last clear.
void ClearLogs();
// Stand-in objects made and not yet destroyed.
int LiveObjects();

// The recording row (slots may be set to null to make them absent) and the
// dirty-state table (tests set groups and handlers).
Hw3DRow& Row();
DirtyStateTable& Dirty();
const LayerSubObjects& Table();

// Arguments of the last call of a slot.
struct SlotCall {
    LayerContext* ctx;
    ULONG_PTR a, b, c;
};
SlotCall LastCall(ULONG slot);

// A surface manager's row of the stand-ins; its ReleaseBound logs
// "ReleaseBound".
const SurfaceManagerRow& SurfaceRow();

// Number of events named `name`.
int Count(const std::string& name);

// The surface and video services (and pixel-shader deletion) of the
// stand-ins, put into a table. Install() puts them into its own table.
// Surface events: "SurfCreate WxH format F", "SurfPlace", "SurfFree",
// "SurfLock <flags>", "SurfUnlock", "SurfBlt <flags>", ...; a placement
// makes each surface's memory through SysMemAllocate, so the host's
// allocate callback sees it; fault points "stub.SurfCreate",
// "stub.SurfPlace", "stub.SurfLock" (answers WASSTILLDRAWING).
void InstallServices(LayerSubObjects* table);
// What the surface services were asked ("SurfClear", "SurfUnlockFromApp"
// events): the clear records and the staged copies in order (ClearLogs
// empties them). Palettes: "CreatePalette kind K format F" (fault point
// "stub.CreatePalette"), "SetPaletteEntries F N" ("stub.SetPaletteEntries"),
// "SetPaletteFormat F", "SetSurfacePalette[ none]"; "SetColorKey L H";
// "SurfUpdateLinked" ("stub.SurfUpdateLinked").
std::vector<SurfClearDesc>& Clears();
std::vector<SurfStagedCopyDesc>& StagedCopies();
// The blit requests ("SurfBlt <flags>"; fault point "stub.SurfBlt" answers 4).
std::vector<SurfBltDesc>& Blts();
// Surfaces of the stand-in alive now; forgetting them drops the records
// without freeing through the host (test set-up).
size_t LiveSurfaces();
void ForgetSurfaces();

}  // namespace layer_stubs
