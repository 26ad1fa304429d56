// The server and client attribute stacks (glPushAttrib, glPopAttrib,
// glPushClientAttrib, glPopClientAttrib) and the copy of attribute groups
// between two contexts. A stack entry's record is allocated at the first
// push to its depth and kept for reuse; every push saves the whole enable
// group.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/core/gl_enums.h"

struct GlContext;
struct GlAttribRecord;
struct GlClientAttribRecord;

constexpr uint32_t kGlAttribStackDepth = 16, kGlClientAttribStackDepth = 16;

struct GlAttribStacks {
    GlAttribRecord** server_base;  // null when it could not be allocated
    GlAttribRecord** server_top;   // next free entry
    GlClientAttribRecord** client_base;
    GlClientAttribRecord** client_top;
};

// Allocates both pointer stacks (GL_OUT_OF_MEMORY and a null stack when
// one cannot be; the client stack is not tried after the server's failed).
void __glAllocStatePointerStacks(GlContext* ctx);
void __glFreeAttribStacks(GlContext* ctx);
uint32_t __glAttribStackDepth(const GlContext* ctx);
// The bytes one server stack record holds (what a push saves at most).
size_t __glAttribSavedBytes();
uint32_t __glClientAttribStackDepth(const GlContext* ctx);
// DrvCopyContext's copy of the groups in mask (bits 0-23) from a source
// context's live state; 0 when the source is current on another thread.
int __glCopyContext(GlContext* dst, GlContext* src, GLbitfield mask);

const std::vector<GlExecEntry>& __glAttribEntries();
GLAPIENTRY void __glim_PushAttrib(GLbitfield mask);
GLAPIENTRY void __glim_PopAttrib();
