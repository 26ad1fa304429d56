// The compile driver of ARB programs: runs the program-string compiler on
// one glProgramString text, legalises the token stream, hands it to the
// layer's create operation of the program's kind through the 3D context's
// operation row, and reports the compiler's counts and error text back into
// the request. It keeps the vertex programs' table of private token copies.
#pragma once
#include <cstdint>

#include "OpenGLCore/program/pc_core.h"
#include "OpenGLCore/program/program_legalize.h"

struct LayerContext;

// One vertex program's entry: `compiled` non-zero while the layer holds a
// compiled program under the handle; the private copy of its tokens.
struct ProgramTableEntry {
    uint32_t compiled;
    uint32_t* tokens;
    uint32_t token_bytes;
};

// Entries for handles -negative .. positive-1; `zero` is entry 0.
struct ProgramTable {
    ProgramTableEntry* base;
    ProgramTableEntry* zero;
    uint32_t positive;
    uint32_t negative;
};

// At most this many entries: handles beyond it are refused, not grown to.
constexpr uint32_t kProgramTableMaxEntries = 1u << 16;

// The back end's record the driver works for: the layer context whose
// current 3D context's row compiles the streams, the table, and the
// compiler being run (set from the check to the end of a compile).
struct ProgramLayerOwner {
    LayerContext* layer;
    ProgramTable table;
    ProgramCompiler* running;
};

// 0 success; 1 the compiler could not be created or the parse, check or
// emission failed; 3 out of memory; otherwise the layer create's result.
int __glCompileVertexProgramText(ProgramLayerOwner* owner, ProgramCompileRequest* request);
int __glCompileFragmentProgramText(ProgramLayerOwner* owner, ProgramCompileRequest* request);

// Releases the compiled code of a vertex program's entry: 1 when the handle
// lies outside the table or the entry holds nothing, else 0.
int __glReleaseProgramCode(ProgramLayerOwner* owner, int32_t handle);
// Passes the handle on to the row's operation 32 unchanged.
uintptr_t __glForwardProgramSlot(ProgramLayerOwner* owner, int32_t handle);
// Frees the table and every token copy (the owner's end).
void __glFreeProgramTable(ProgramLayerOwner* owner);

// Grows the table so that `handle` has an entry: 0, or 3 when out of
// memory or past kProgramTableMaxEntries (the table unchanged).
int __glGrowProgramTable(ProgramTable* table, int32_t handle);
