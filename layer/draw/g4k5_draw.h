// The batch split and fetch-mode choice of the kind-5 draw packet writers.
#pragma once
#include "platform/base/types.h"

struct LayerContext;
struct Hw3DContext;
struct VertexLayout;

// Elements a batch takes of `remaining` (a fan's centre counted apart) with
// a budget of `budget` elements; *advance is where the next batch starts
// from this one's first. A strip's batch holds an even number of triangles.
ULONG Gen4K5SplitBatch(ULONG type, ULONG budget, ULONG remaining, ULONG* advance);
// The fetch mode (0-5) of a draw, or -1 when an element's stream has neither
// a buffer nor a CPU address (nothing is drawn).
LONG Gen4K5ChooseFetchMode(LayerContext* ctx, const VertexLayout* layout, bool indexed, bool user_memory);
// True unless a negative start reaches before the data of an element's stream.
bool Gen4K5CheckNegativeStart(LayerContext* ctx, const VertexLayout* layout, LONG start, bool bytes);
// The vertex program's input words: each element the current program
// reads, with its declaration type, at its offset in the vertex the engine
// gets (`assembled`: the elements packed in element order into the packet's
// vertex, else at their offsets in their streams).
void Gen4K5SetInputWords(LayerContext* ctx, Hw3DContext* hw, const VertexLayout* layout, bool assembled);
