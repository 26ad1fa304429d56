// The hardware pointer: DxgkDdiSetPointerShape converts the graphics
// kernel's pointer image into one of the cursor images in video memory,
// DxgkDdiSetPointerPosition moves it and switches it on or off.
//
// Two pointer engines: the first (control 0x260) serves controller 1, the
// second (control 0x2F0) controller 0; with a single engine (feature bit
// 0x10) the first serves both and bit 31 of its control register says which
// controller it belongs to.
#pragma once
#include <cstdint>
#include "platform/base/status.h"
#include "platform/base/types.h"
#include "platform/dxgkrnl/dxgk_display.h"

struct AdapterContext;

// Registers of the two pointer engines: control, image address, position,
// hot-spot offset.
struct PointerEngineRegs {
    uint32_t control, image, position, offset;
};
constexpr PointerEngineRegs kPointerEngine1 = {0x260, 0x224, 0x208, 0x20C};
constexpr PointerEngineRegs kPointerEngine2 = {0x2F0, 0x2F4, 0x2F8, 0x2FC};
constexpr uint32_t kRegPointerColourMode = 0x274;
constexpr uint32_t kRegPointerColourMode2 = 0x120C;  // also written with feature bit 0x40
constexpr uint32_t kRegPointerColourMode3 = 0x2E4;   // also written with feature bit 0x80
constexpr uint32_t kRegPointerClear1 = 0x270;        // cleared before a new shape
constexpr uint32_t kRegPointerClear2 = 0x2EC;

// HwState::feature_flags bits of the pointer.
constexpr uint32_t kFeatureSinglePointerEngine = 0x10;
constexpr uint32_t kFeaturePointerColourMode2 = 0x40;
constexpr uint32_t kFeaturePointerColourMode3 = 0x80;

constexpr uint32_t kPointerControlEnable = 0x1;
constexpr uint32_t kPointerControlController1 = 0x80000000u;  // single engine: belongs to controller 1
constexpr uint32_t kPointerModeMonochrome = 0x80FFFFFFu;
constexpr uint32_t kPointerModeColour = 0x80345677u;
// Control words by controller and image format.
constexpr uint32_t kPointerOnMono1 = 0xC6000001u;
constexpr uint32_t kPointerOnColour1 = 0xF6000005u;
constexpr uint32_t kPointerOnMono0 = 0x46000001u;
constexpr uint32_t kPointerOnColour0 = 0x76000005u;

constexpr uint32_t kPointerFormatMonochrome = 16;
constexpr uint32_t kPointerFormatColour = 32;
constexpr uint32_t kPointerImageMonochrome = 0;  // cursor image of each format
constexpr uint32_t kPointerImageColour = 1;
constexpr uint32_t kPointerMaxSize = 64;
constexpr uint32_t kPointerMaxOffset = 64;  // hot-spot offsets from this on leave the pointer

// Pixels of the monochrome conversion (A = AND bit, X = XOR bit).
constexpr uint32_t kPointerMonoBlack = 0x000001;    // A 0, X 0
constexpr uint32_t kPointerMonoInvert = 0xFFFFFE;   // A 0, X 1
constexpr uint32_t kPointerMonoClear = 0x000000;    // A 1, X 0: transparent
constexpr uint32_t kPointerMonoWhite = 0xFFFFFF;    // A 1, X 1

// Display controller driving a VidPN source: what the display paths
// recorded for the views, else the source's own number. False for a source
// the adapter does not have.
bool PointerSourceController(AdapterContext* ctx, ULONG source, uint32_t* controller);

// STATUS_SUCCESS; STATUS_NO_MEMORY for a pointer above 64 x 64 or a masked
// colour pointer; STATUS_INVALID_PARAMETER without a started adapter, for
// an unknown source, no pixels, or a pitch that does not hold a row.
NTSTATUS DxgkDdiSetPointerShape(HANDLE adapter, const DXGKARG_SETPOINTERSHAPE* args);
// STATUS_SUCCESS; STATUS_INVALID_PARAMETER without a started adapter or for
// an unknown source.
NTSTATUS DxgkDdiSetPointerPosition(HANDLE adapter, const DXGKARG_SETPOINTERPOSITION* args);
