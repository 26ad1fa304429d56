// The WGL extension functions DrvGetProcAddress resolves, and the WGL
// extension string.
#pragma once
#include "OpenGLCore/core/gl_dispatch.h"

// Rows {extension, name, function}, ended by an index of kWglProcNameEnd.
const GlProcNameRow* __wglProcNameTable();
// A private-heap copy of the WGL extension string; null when out of memory.
char* __wglBuildExtensionString();
extern const char* const kWglExtensionString;
