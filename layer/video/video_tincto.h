// The colour-enhancement commands of the generation's slot 2: the
// capability mask, the range of a feature, and setting and reading the
// enhancement mode, level and colour kept in the driver options.
#pragma once
#include "layer/core/subobjects.h"

struct VideoTinctoRequest {
    ULONG sub_code;  // kVideoTincto*
    void* data;      // sub-codes 1: ULONG feature; 4 and 5: ULONG pairs {feature, level}
    ULONG* size;     // bytes at `data`
    ULONG* result;   // sub-codes 0 and 1: the answer; 5: the pairs written
};
constexpr ULONG kVideoTinctoCaps = 0, kVideoTinctoRange = 1, kVideoTinctoSet = 4, kVideoTinctoGet = 5;
constexpr ULONG kVideoTinctoMostPairs = 32;
// Capability words of the processor that the mask follows.
constexpr ULONG kVideoTinctoConfigBase = 0x400, kVideoTinctoConfigColour = 0x40;

// Slot 2 (`request` a VideoTinctoRequest*, `config` the processor's
// configuration word A): 0, 2 for an unknown sub-code, 4 for a refused set
// (the stored mode, level and colour left as they were).
ULONG VideoTinctoCommand(LayerContext* ctx, ULONG_PTR request, ULONG_PTR config);
