// The display paths' check of a device combination: whether the board can
// show a set of devices at once.
#pragma once
#include <cstdint>

struct AdapterContext;

// Non-zero when every device of `devices` is on the board and the set needs
// no more than the two display controllers (one device each); 0 for an
// empty set or without a started adapter.
uint32_t DispCheckDeviceCombination(AdapterContext* ctx, uint32_t devices);
