// The operating system's TV-output request (VIDEOPARAMETERS): ChipOps slots
// 18 (set) and 19 (get). The control interface has checked the GUID and the
// record sizes; these operations check every value they take from it.
#pragma once
#include <cstdint>
#include "nivra/video_parameters.h"

struct AdapterContext;

// Contraction level (0-5) and overscan in per mille.
uint32_t TvLevelToOverscan(uint32_t level);
uint32_t TvOverscanToLevel(uint32_t overscan);
// TV standard index and the request's standard word.
uint32_t TvStandardWord(uint32_t index);
uint32_t TvStandardIndex(uint32_t word);

// Full forms (integrated-encoder chips and the two further families).
uint32_t TvGetVideoParameters(AdapterContext* ctx, const nivra::VideoParameters* in, nivra::VideoParameters* out);
uint32_t TvSetVideoParameters(AdapterContext* ctx, const nivra::VideoParameters* in, nivra::VideoParameters* out);
// Encoder-bus chips: the short get, and a set that changes nothing (87).
uint32_t TvGetVideoParametersShort(AdapterContext* ctx, const nivra::VideoParameters* in,
                                   nivra::VideoParameters* out);
uint32_t TvSetVideoParametersRefused(AdapterContext* ctx, const nivra::VideoParameters* in,
                                     nivra::VideoParameters* out);
