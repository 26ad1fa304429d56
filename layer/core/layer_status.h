// Status codes of the layer's own operations (not NTSTATUS or HRESULT).
#pragma once
#include <cstdint>

using LayerStatus = uint32_t;

constexpr LayerStatus kLayerOk = 0;               // success
constexpr LayerStatus kLayerBadArgument = 1;      // bad argument, size 0, nothing to do, or not served
constexpr LayerStatus kLayerOutOfMemory = 3;      // out of memory (or a failed sub-object)
constexpr LayerStatus kLayerFailed = 4;           // failed check (capacity, pre-check, family block)
// Status 5 serves three causes; each has its name, all with the one value.
constexpr LayerStatus kLayerNoAdapterRecord = 5;  // adapter record not created (or no runtime device)
constexpr LayerStatus kLayerNoSpace = 5;          // no command space, no free index or register, no block
constexpr LayerStatus kLayerBadRequest = 5;       // a request or record that is missing or out of range
constexpr LayerStatus kLayerTimeout = 6;          // a bounded wait on the engine ran out
constexpr LayerStatus kLayerRefused = 7;          // host request refused, or typed block not allocated
constexpr LayerStatus kLayerMissingPointer = 8;   // a required pointer is missing
