// The graphics aperture: the variants behind ChipOps slots 52-54 over the
// state in core/aperture_state.h, the first-fit search of the page-use map,
// the kernel block table and the mode memory check of the private control
// interface.
//
// Every operation on the aperture state runs under the hardware state's
// aperture mutex, so mapping and release requests of different processes
// never interleave.
#pragma once
#include <cstdint>
#include "miniport/core/aperture_state.h"
#include "platform/base/types.h"
#include "platform/ntos/ntos.h"

struct AdapterContext;
struct HwState;

// Mapping modes of slot 53 (variants A and B).
constexpr uint32_t kApertureMapKernel = 0;
constexpr uint32_t kApertureMapUserAndKernel = 1;
// any other mode: user only

// The aperture members of the per-chip table are declared in
// adapter/chip_ops_routines.h.

// Variant C: decommits pages [index, index + count) of one of the variant's
// reservations (their entries go back to the reserved state, their pages
// are freed, the committed count drops). False outside the reservation and
// for a range that cuts a committed run in two; nothing changes then.
bool ApertureDecommitC(AdapterContext* ctx, ApertureReservationC* reservation, uint32_t index, uint32_t count);

// First fit over the page-use map: a run of `count` free entries. False for
// a count of 0, without a map, or when no run is free; a run may end on the
// table's last entry.
bool ApertureFindFreeRun(AdapterContext* ctx, uint32_t count, uint32_t* first_index);

// The locked-pages request of the control interface (variants A and B):
// finds a free run for `count` pages and writes their page numbers into it
// (the first index in *first_index), or gives such a run back. The give-back
// refuses a range that is not wholly in use.
bool ApertureMapPages(AdapterContext* ctx, const PFN_NUMBER* pfns, uint32_t count, uint32_t* first_index);
bool ApertureUnmapPages(AdapterContext* ctx, uint32_t first_index, uint32_t count);

// Kernel block table: create (0, or 122 for a count of 0 or no memory; a
// second create answers 0 and changes nothing), acquire (the block of at
// most 64 MB, or null) and release (0, or 87 for an index out of range or an unused entry).
uint32_t KernelBlockTableCreate(AdapterContext* ctx, uint32_t count);
void* KernelBlockAcquire(AdapterContext* ctx, uint32_t index, uint32_t size, uint32_t pool_kind);
uint32_t KernelBlockRelease(AdapterContext* ctx, uint32_t index);

// Mode memory check: whether view memory holds the reserved area, the
// driver's fixed areas and a mode of `width` x `height` at `depth` bits.
// The mode table is the display code's; its caller passes the mode's fields.
struct ModeMemoryRequest {
    uint32_t width;
    uint32_t height;
    uint32_t depth;
};
// True on OS versions up to 0x500 and on chips whose feature flags switch
// the check off; on the chip with the one-device variant the surface is
// width x height at any depth and the second view's current mode is added.
bool ApertureModeFits(AdapterContext* ctx, const ModeMemoryRequest& mode);
// (The check by index of the default mode table is DispModeIndexFits of the
// display paths.)

// Releases everything the aperture code holds (adapter stop): mappings of
// every variant, the page-table mapping, maps, variant C's table and the
// kernel block table. Safe to call more than once.
void ApertureRelease(AdapterContext* ctx);

// Initialises the aperture mutex of `hw` once (the first aperture call does
// it; adapter stop leaves it, as the block is freed with the state).
void ApertureLockInit(HwState* hw);
