// The drawable's buffers as the software device sees them: the back end
// describes the current drawable's colour, depth and stencil surfaces in
// a GlDrawableBuffers record of its own state, makes it the context's draw
// and read drawable, and maps a buffer's surface for the CPU through the
// map and unmap hooks the software device calls around each operation.
#pragma once

struct GlContext;
struct GlHwBackEndState;

// Installs the map (168) and unmap (169) hooks.
void __glHwInstallSoftBufferHooks(GlContext* ctx);
// Describes the current drawable's surfaces for the software device
// (after every revalidation of the drawable's surfaces).
void __glHwLinkSoftDrawable(GlContext* ctx, GlHwBackEndState* state);
// Frees the software records and unlinks the record (detach).
void __glHwUnlinkSoftDrawable(GlContext* ctx, GlHwBackEndState* state);
