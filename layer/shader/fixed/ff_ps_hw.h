// Fixed-function hardware pixel programs: a 64-entry cache of finished
// programs keyed by two words per texture stage, kept in recency order,
// and a generator that writes hardware texture and ALU records straight
// from the stage state (texture in r0, current in r1, TEMP in r2, the
// argument temporaries r5-r7) and finishes them for the chip's revision.
#pragma once
#include <cstdint>

#include "layer/shader/fixed/ff_ps_tokens.h"
#include "layer/shader/objects/sc_lru.h"
#include "layer/shader/pixel/sc_work_area.h"

struct LayerContext;
struct ScShaderProgram;

// The cache's key and recency list (ScFfPsCache) live in the compile work
// area, which holds one key word pair per stage.
static_assert(kScFfKeyWords == 2 * kFfPsMaxStages);

// The key of a state: two words per stage (bits 0-4 of the second word
// the alpha operation, bit 24 a texture with alpha for the operation that
// chooses by it); the stage count is clamped to 8.
void ScFfPsBuildKey(const FfPsState& s, ScFfPsCache* cache);

// 0 on a hit (the entry holds a finished program), 1 when the caller must
// generate into the entry returned. With the cache off, entry 1 is
// returned with 1 every time.
uint32_t ScLookupFfPixelShaderCache(ScCompileWorkArea* wa, uint32_t cacheEnable, ScShaderProgram** out);

// Builds the program of a state into a record of the pool for pixel
// hardware revision 1 or 2: 0, or 4 when the lists cannot hold it.
uint32_t ScGenFfPixelProgram(const FfPsState& s, uint32_t revision, ScShaderProgram* record);

// The finished fixed-function program of the context's current stage
// state (looked up, else generated), or null when it cannot be had.
ScShaderProgram* ScFfPixelProgramFor(LayerContext* ctx);

// With no pixel shader bound, the program of ScFfPixelProgramFor and its
// constants c0-c10 become the state's fixed-function program, which the
// draw's validation loads; the record, or null when none was loaded.
const ScShaderProgram* ScLoadFfPixelProgram(LayerContext* ctx);

// Whether two word arrays of `count` words differ.
bool ScKeysDiffer(const uint32_t* a, const uint32_t* b, uint32_t count);
