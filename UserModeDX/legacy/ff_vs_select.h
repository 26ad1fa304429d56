// Choosing the fixed-function vertex program of a draw: the key kept up to
// date, a 512-node most-recently-used cache of generated programs, the
// binding in the layer, the texture-coordinate routing words and the
// constant upload.
#pragma once
#include "UserModeDX/front/ff_vertex_record.h"

struct D3dDevice;

// The layer's handle of a generated program: the layer names shaders by
// positive handles, the odd ones being the application's, so generated
// program -n is layer handle 2n.
inline LONG D3dFfVsLayerHandle(LONG handle) { return handle < 0 ? -2 * handle : handle; }

// Before each draw of `primitive_type` (D3DPRIMITIVETYPE): finds or builds
// and binds the draw's program. A program that cannot be made sets the
// skip-draw flag, which is cleared when the validation starts.
void D3dFfValidateVertexProgram(D3dDevice* device, ULONG primitive_type);
// True when the node found for the record's key needs a program (`*out`
// is the node, now at the head of the ring).
bool D3dFfVsCacheLookup(FfVertexState* state, LayerContext* ctx, FfVsCacheNode** out);
// True when any of the seven key words differ.
bool D3dFfVsKeyDiffers(const ULONG* a, const ULONG* b);
// Assembles and creates the node's program in the layer; true on success.
bool D3dFfVsCreateProgram(FfVertexState* state, LayerContext* ctx, FfVsCacheNode* node);
