// Outputs of compiled programs as the chip takes them.
//
// The window fold of a vertex stream: GL's clip space (depth -w..w, pixel
// centres on half window coordinates) mapped to the chip's (depth 0..w,
// centres on whole coordinates) at the end of the program, as the fixed
// function folds it into its composite matrix. Every write of the position
// output goes to a free temporary, which starts as (1, 1, 1, 1) so that
// components the program leaves unwritten are defined; before the end
//   z' = (z + w) / 2, x' = x + dx w, y' = y + dy w
// with (dx, dy, 0.5, 1) in one free constant register the caller uploads.
#pragma once
#include <cstdint>

// Tokens the fold adds to a stream (at most).
constexpr uint32_t kClipFoldExtraTokens = 24;
// Registers of vs_2_0 the fold may take.
constexpr uint32_t kClipFoldTemps = 12, kClipFoldConstants = 256;

// Rewrites the vs_2_0 stream `in` (`count` tokens, ending in the end token)
// into `out` (room for count + kClipFoldExtraTokens), the fold constant at
// or above `first_constant`. Returns the output's token count with
// *constant the register, or 0 when the stream is not a vs_2_0 stream or no
// temporary or constant register is free (nothing usable written).
uint32_t __glFoldClipPosition(const uint32_t* in, uint32_t count, uint32_t first_constant, uint32_t* out,
                              int32_t* constant);

// A fragment program's depth is the z of result.depth; the chip takes the
// x of the pixel stream's depth output. Every write of the depth output in
// the ps_2_0 stream `tokens` is changed in place to write x from what its
// z would have been (componentwise operations take their sources' z
// selectors; dot products and scalar operations already give every
// component); a write without z writes y, which nothing reads. True when
// the stream writes the depth output.
bool __glPlaceDepthOutput(uint32_t* tokens, uint32_t count);
