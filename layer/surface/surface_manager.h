// The surface manager: one per layer context, with the operation row of the
// context's chip generation, its fences and scratch objects, and the life of
// the surface-size statistics (written to the registry when a manager is
// destroyed with the statistics option on).
#pragma once
#include <cstdint>
#include "layer/core/layer_status.h"
#include "layer/core/subobjects.h"
#include "platform/base/types.h"

// Statuses of the surface paths beside the layer's own.
constexpr LayerStatus kSurfNotHandled = 2;      // not handled by this generation: the caller takes another path
constexpr LayerStatus kSurfAllocationFailed = 5;  // an allocation failed (also: no command space)

// Statistics beyond the kind bits 0-31.
enum SurfaceStatistic : ULONG {
    kSurfStatResampled2 = 32,
    kSurfStatRtTexture = 33,
    kSurfStatZL1Buffer = 34,
    kSurfStatSL1Buffer = 35,
    kSurfStatTexNoRt = 36,
    kSurfStatDepthTexture = 37,
    kSurfStatTotalMemory = 38,
};
constexpr ULONG kSurfStatCount = 39;  // statistics 0..38 are written
constexpr ULONG kSurfStatValueBytes = kSurfStatWords * 4;  // 24

// The registry value name of statistic `n` ("SurfaceSize\..."), or null for
// a kind bit without a name.
const char* SurfaceStatisticName(ULONG n);

// Creates the context's manager: 0; 5 when the manager block cannot be
// allocated; 3 when the generation's private block or the statistics
// block cannot be made (nothing is left allocated and *out is null then).
// Fence objects the context cannot make are left out.
LayerStatus CreateSurfaceManager(LayerContext* ctx, SurfaceManager** out);
// Destroys *manager (null accepted), writing the statistics first when the
// option is on; clears *manager and the context's manager pointer. 0.
LayerStatus DestroySurfaceManager(LayerContext* ctx, SurfaceManager** manager);

// The manager's mode word (2 or 10); 0 without a manager.
ULONG GetSurfaceManagerFlags(LayerContext* ctx);

// The statistics option and the option that enables the linked-adapter
// scratch buffers, as the manager reads them.
bool SurfaceStatisticsOn(const LayerContext* ctx);
bool SurfaceLinkedScratchOn(const LayerContext* ctx);

// Adds (`sign` +1) or removes (-1) one placement of `bytes` in `location`
// to statistic `n`: the all-placements pair and the pair of the location
// (local or non-local video memory); totals never go below 0 and each peak
// word follows its total upward. Nothing without a statistics block.
void SurfaceStatisticsAccount(SurfaceManager* manager, ULONG n, ULONG location, ULONG bytes, int sign);

// Utilities of the manager's code.
inline ULONG* SurfWordAddress(ULONG* base, ULONG, ULONG index) { return base + index; }
ULONG SurfLowestSetBit(ULONG v);     // 0 when none is set
ULONG SurfLeadingZeroBits(ULONG v);  // zero bits above the highest set bit; 0 for 0

// The row of a chip-generation row index (0..6): generations 3, 4 and 5 have
// operations, the others a row that does nothing. Generation 4 chips of kind
// 7 switch to kSurfaceRowGen4Kind7 at SmInit.
const SurfaceManagerRow* SurfaceRowFor(ULONG row_index);
extern const SurfaceManagerRow kSurfaceRowGen4Kind7;

// The surface services a host driver calls (the table's `surfaces`).
const SurfaceServices* SurfaceHostServices();
// Fills the surface members of a sub-object table: the manager's creation
// and destruction and the surface services.
void SurfaceFillSubObjects(LayerSubObjects* table);
// Installs the surface manager into every chip-generation row: each row's
// installed table (or an empty one) is copied with its surface members
// replaced, so that the other subsystems' members stay as they were. The
// host calls it once at load, after the tables it installs itself and
// before contexts are created.
void SurfaceInstallSubObjects();
