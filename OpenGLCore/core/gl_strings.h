// The implementation's strings: the process-wide extension table, the
// extension string each context builds from its enabled rows (which also
// prunes the procedure-name table of disabled rows), and glGetString.
#pragma once
#include <cstdint>
#include <vector>

#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/core/gl_enums.h"

struct GlContext;

constexpr int32_t kGlExtensionRows = 288;  // the index of the terminator row

// One row of the table: its index, its stored text (the name with the
// blank that follows it, where it has one).
struct GlExtensionRow {
    int32_t index;
    const char* text;
};
// Rows 0..287 in index order, then the terminator (index 288, no text).
const GlExtensionRow* __glExtensionTable();
// Enabled flags: rows 0, 1 and 286 from the start; the back end sets
// others when it attaches a context. Flags are only ever set.
bool __glExtensionEnabled(int32_t row);
void __glEnableExtension(int32_t row);
// The rows this driver's back end enables.
void __glEnableBackEndExtensions();

// Builds the context's extension text from the enabled rows (each stored
// text and one blank) through the context's allocation slot, and clears
// the procedure-name rows of disabled extensions (process-wide, once for
// good). 0 when the text cannot be allocated.
int __glBuildExtensionString(GlContext* ctx);

// glGetString.
const std::vector<GlExecEntry>& __glStringEntries();
GLAPIENTRY const GLubyte* __glim_GetString(GLenum name);
