// AdapterContext: the per-view context of the adapter that every callback of
// the miniport receives. AddDevice allocates two views in one pool block.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/types.h"

struct HwState;

struct AdapterContext {
    uint8_t view_flag;            // 0 in view 0, 1 in the second view
    uint8_t* frame_buffer_map;    // CPU mapping of the frame-buffer aperture
    HwState* hw;                  // shared hardware state; null before start
};

constexpr size_t kAdapterContextBlockSize = 17376;  // both views, one block
static_assert(2 * sizeof(AdapterContext) <= kAdapterContextBlockSize,
              "two views must fit the AddDevice block");
