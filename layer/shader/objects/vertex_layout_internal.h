// Helpers the layout decoders share.
#pragma once
#include "layer/shader/objects/vertex_layout.h"

// Components of an element format.
ULONG ElementFormatComponents(ULONG format);
// Empties a layout (its constant buffers freed), keeping its first word.
void LayoutReset(LayerContext* ctx, VertexLayout* layout);
// Appends an element with the size of its format: null when the layout is full.
VertexElement* LayoutAdd(VertexLayout* layout, ULONG stream, ULONG offset, ULONG format, ULONG usage,
                         ULONG usage_index, ULONG reg);
// Covers `bytes` from `offset` with filler elements of at most 16 bytes:
// false when they do not fit the element array.
bool LayoutAddFillers(VertexLayout* layout, ULONG stream, ULONG offset, ULONG bytes);
