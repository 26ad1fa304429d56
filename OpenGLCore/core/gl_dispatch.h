// The driver's static dispatch tables (null, execute, compile and the table
// of entry stubs handed to the runtime), the name table behind
// DrvGetProcAddress, and the operations that install or patch a context's
// copies.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_context.h"

// Null entries: return 0 and remove N argument words (N = 0..14).
GlEntry __glNopEntry(uint32_t words);

const GlDispatchTable& __glNullDispatchTable();
const GlDispatchTable& __glExecuteDispatchTable();
const GlDispatchTable& __glCompileDispatchTable();
// Count 336, then the 702 entry stubs (stub k in position k).
const GlDispatchTable* __glGetProcTable();
// The entry stub of a slot.
GlEntry __glStubOf(uint32_t slot);

// Copies the null table over the capture copy of the thread's context and
// selects it; returns the context.
GlContext* __glInstallNullDispatch();
// Builds a new context's four copies and selects the outside one.
void __glInitDispatchCopies(GlContext* ctx);
// The four variants of the attribute entry points, written into one copy.
void __glInitBeginEndEntries(GlEntry* slots);
void __glInitCachingBeginEndEntries(GlEntry* slots);
void __glInitReplayEntries(GlEntry* slots);
void __glInitOutsideBeginEndEntries(GlEntry* slots);
// The palette-display bit of the flags word.
void __glMarkPaletteDisplay();
void __glClearPaletteDisplay(GlContext* ctx);

// One row of a name table: the extension whose enable governs the row, the
// name, the address returned (null for a name that is never resolved).
struct GlProcNameRow {
    int32_t extension;
    const char* name;
    const void* entry;
};
constexpr int32_t kGlProcNameEnd = 288;  // extension index that ends the GL table
constexpr int32_t kWglProcNameEnd = 24;  // and the WGL table
// The GL name table, ended by a row of index kGlProcNameEnd.
const GlProcNameRow* __glProcNameTable();
// Clears the address of every row whose extension is not enabled (for
// good: the process's lookups answer null for them from then on).
void __glPruneProcNames(bool (*enabled)(int32_t extension));
// Exact, case-sensitive search of a table up to its end row; null when
// no row has the name.
const void* __glLookupProcName(const GlProcNameRow* table, int32_t end, const char* name);
