// glClear, glFlush, glFinish and the rectangles: entries that hand work to
// the back end or to the vertex path instead of changing state.
#pragma once
#include <vector>

#include "OpenGLCore/core/gl_entries.h"

constexpr GLbitfield GL_DEPTH_BUFFER_BIT = 0x100, GL_ACCUM_BUFFER_BIT = 0x200, GL_STENCIL_BUFFER_BIT = 0x400,
                     GL_COLOR_BUFFER_BIT = 0x4000;
constexpr GLenum GL_QUADS = 0x0007;
// How long glFinish waits for the last submitted fence.
constexpr uint32_t kGlFinishTimeoutMs = 2000;

const std::vector<GlExecEntry>& __glClearEntries();
