// The bound check of the draw entry points: true when every stream the
// vertex layout uses holds the draw's vertices (each element inside the
// stream's stride, the last vertex inside the stream's buffer) and, for an
// indexed draw, the indices lie inside the index buffer and name only
// vertices of [min index, min index + vertex count). A stream or index
// buffer with nothing bound is not read (the draw paths draw nothing from
// it). False refuses the draw (logged as an invalid call); nothing of the
// draw has been read then.
#pragma once
#include "layer/core/layer_context.h"
#include "layer/draw/draw_request.h"

bool DrawFitsBuffers(LayerContext* ctx, ULONG type, const DrawRequest* request);
bool DrawFitsBuffers(LayerContext* ctx, ULONG type, const DrawIndexedRequest* request);
