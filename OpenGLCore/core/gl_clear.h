// glClear, glFlush, glFinish and the rectangles: entries that hand work to
// the back end or to the vertex path instead of changing state.
#pragma once
#include <vector>

#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/core/gl_enums.h"

// How long glFinish waits for the last submitted fence.
constexpr uint32_t kGlFinishTimeoutMs = 2000;

const std::vector<GlExecEntry>& __glClearEntries();
