// Selection and feedback: the name stack and the hit records written into
// the application's selection buffer, the feedback buffer and its writer.
// The render mode (GL_RENDER, GL_SELECT, GL_FEEDBACK) decides whether the
// name-stack entries and glPassThrough do anything.
#pragma once
#include <cstdint>
#include <vector>

#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/core/gl_enums.h"

struct GlContext;

constexpr uint32_t kGlMaxNameStackDepth = 128;

struct GlSelectState {
    GLuint* name_base;    // the name stack (128 names), null when it could not be allocated
    GLuint* name_top;     // next free name
    uint32_t hit_count;   // the pending hit and its depths are state.select_hit
    uint32_t write_position;  // in words
    int32_t buffer_size;      // in words
    GLuint* buffer;
    uint8_t overflow;
};

struct GlFeedbackState {
    GLfloat* start;
    GLfloat* position;
    int32_t size;  // in floats
    GLenum type;
    uint8_t overflow;
};

// Context creation and destruction; the init answers 0 when the name
// stack cannot be allocated.
int __glInitSelectState(GlContext* ctx);
void __glInitFeedbackState(GlContext* ctx);
void __glFreeSelectState(GlContext* ctx);

// Writes the pending hit: the name count, the minimum and maximum depth
// (0..1 scaled to 0..0xFFFFFFFF) and the names from the bottom, as far as
// the buffer holds them (else the overflow flag); the hit counts either way.
void __glWriteSelectHitRecord(GlContext* ctx);
// Appends one value to the feedback buffer (dropped once it overflowed).
void __glFeedbackWrite(GlContext* ctx, GLfloat value);
// One vertex in the layout of the feedback type: window x, y (GL_2D), z
// (GL_3D), the colour (GL_3D_COLOR), the texture coordinates
// (GL_3D_COLOR_TEXTURE), and w before the colour for GL_4D_COLOR_TEXTURE.
void __glFeedbackVertex(GlContext* ctx, const GLfloat window[4], const GLfloat color[4], const GLfloat texture[4]);

// glRenderMode's part: whether the mode's buffer was given, the result of
// leaving the current mode (-1 after an overflow; a pending hit is
// written first), and the positions reset on entering a mode.
bool __glRenderModeBufferGiven(GlContext* ctx, GLenum mode);
GLint __glLeaveRenderMode(GlContext* ctx);
void __glEnterRenderMode(GlContext* ctx, GLenum mode);

const std::vector<GlExecEntry>& __glSelectEntries();
GLAPIENTRY void __glim_SelectBuffer(GLsizei size, GLuint* buffer);
GLAPIENTRY void __glim_InitNames();
GLAPIENTRY void __glim_LoadName(GLuint name);
GLAPIENTRY void __glim_PushName(GLuint name);
GLAPIENTRY void __glim_PopName();
GLAPIENTRY void __glim_FeedbackBuffer(GLsizei size, GLenum type, GLfloat* buffer);
GLAPIENTRY void __glim_PassThrough(GLfloat token);
