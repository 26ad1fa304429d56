// The generation-4 draw packet: a type-2 block that sends the draw command
// (and, for edge-flag fans, the set-up word) to the command port, then a
// type-3 block with the vertex or index data. Shared by the writers of the
// generation-4 rows, with the batch rules that split a draw into packets.
#pragma once
#include <cstdint>

#include "layer/draw/draw_request.h"
#include "platform/base/types.h"

struct LayerContext;
struct Hw3DContext;
struct VertexLayout;

constexpr ULONG kG4PacketHeader = 0xFE020440;  // type 2, command port register 0x440
constexpr ULONG kG4PortSelect = 0x0000043C;
constexpr ULONG kG4PortCommands = 0x00040000;
constexpr ULONG kG4DataHeader = 0xFE03043C;    // type 3
constexpr ULONG kG4PortData = 0x00000000;
constexpr ULONG kG4Filler = 0xCC000000;
constexpr ULONG kG4DrawCommand = 0x24000000;
constexpr ULONG kG4SetupCommand = 0x23000000;
constexpr ULONG kG4SetupKeep = 0xF10F;          // bits of the set-up image a packet keeps
// Most words a packet adds around its data (fillers included).
constexpr ULONG kG4PacketOverheadWords = 16;
constexpr ULONG kG4BatchSpareWords = 256;

constexpr ULONG kG4DataBudget = 0x6C00;     // bytes of data a batch
constexpr ULONG kG4TriangleBudget = 0x7000; // one packet per triangle: bytes a batch
constexpr ULONG kG4TriangleOverhead = 96;   // bytes of packet overhead per triangle

// Engine class of the 3D engine.
constexpr ULONG kG4EngineClass3D = 3;

// The words of a packet head before its data: fillers to a 16-byte boundary,
// the command block (with the set-up word when `setup` is given) and the
// data block header with `data_words`. Returns where the data go.
ULONG* G4WritePacketHead(ULONG* p, ULONG count, ULONG data_words, const ULONG* setup);

// Primitives a batch takes of `remaining` when `capacity` elements (vertices
// or indices) fit: the batch rules of the non-indexed and indexed writers
// (a strip's batch is even while more remain). 0 when not even one
// primitive fits, so the draw must be refused.
ULONG G4BatchPrimitives(ULONG type, ULONG capacity, ULONG remaining);
// Elements (vertices or indices) `primitives` of `type` use in a batch, and
// how far the next batch starts from this one (for a fan the centre is
// counted in the elements, not in the advance).
ULONG G4BatchElements(ULONG type, ULONG primitives);
ULONG G4BatchAdvance(ULONG type, ULONG primitives);
// The vertex count of a draw, or 0 when it does not fit 32 bits.
ULONG G4VertexCount(ULONG type, ULONG primitives);

// The winding code of a triangle from the first two floats (x, y) of its
// vertices snapped to 4 fraction bits: 4 degenerate, 2 positive area,
// 3 negative area. A triangle is culled when its code equals the cull mode.
ULONG TriangleOrientationCode(const void* v0, const void* v1, const void* v2);

// Reserves `words` of the 3D engine's command space. When the reservation
// submitted the buffer, the state is emitted again into the new buffer and
// the reservation is made once more. Null on failure.
ULONG* G4ReserveBatch(LayerContext* ctx, ULONG words);
// Commits the words from `begin` to `end`.
void G4CommitBatch(LayerContext* ctx, const ULONG* begin, const ULONG* end);

// The vertex as a packet (or the engine's fetch of stream 0) carries it, in
// words: its size, the word of each colour, of the point size and of each
// texture coordinate with its components (kG4VertexNone: not there).
struct G4VertexShape {
    ULONG words = 0;
    ULONG diffuse = 0xFF, specular = 0xFF, point_size = 0xF;
    ULONG coords = 0;  // texture coordinates 0 .. coords - 1
    ULONG coord_word[8] = {};
    ULONG coord_size[8] = {};  // components, 1-4
};
// The shape of a layout's vertex of `vertex_bytes`: the elements at their
// own offsets, or (`assembled`) one after the other in element order, as
// the kind-5 writers assemble vertices from several streams.
G4VertexShape G4ShapeOf(const VertexLayout* layout, ULONG vertex_bytes, bool assembled);
// Puts the draw's vertex layout, primitive type and data form (kG4Data*)
// into image words 1882-1886 and marks the words that changed, so that the
// state step before the packet sends them.
void G4SetVertexWords(Hw3DContext* hw, const G4VertexShape& shape, ULONG type, ULONG form);
// For index data: stream `stream`'s vertex 0 (`offset` bytes into the
// stream's buffer) and its stride into image words 1887-1889, marked when
// they or the buffer changed.
void G4SetStreamWords(Hw3DContext* hw, ULONG stream, uint64_t offset, ULONG stride);
// The words of `stream` for a vertex program's index data (1908 + 4 k):
// its vertex 0 at `offset` of its buffer, its stride and frequency.
void G4SetProgramStreamWords(Hw3DContext* hw, ULONG stream, uint64_t offset);

// Slot 1 of both generation-4 rows: destroys the whole chain of the
// driver-internal surface the fetch state holds, when the context has a
// current 3D context, and forgets it. Returns 0.
ULONG G4DrawOpsDestroy(LayerContext* ctx);

// The vertex layout a draw reads: the layout of the vertex format in force
// (the application's, or the processed vertices' of a draw on the software
// path), else the current declaration's; null when there is none.
const VertexLayout* G4DrawLayout(Hw3DContext* hw);
