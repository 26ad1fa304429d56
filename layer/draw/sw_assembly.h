// Software primitive assembly: the draws whose processed vertices carry a
// clip word. Unclipped primitives go to the row's indexed slots as runs of
// 32-bit indices into the processed vertices; primitives with a clipped
// vertex are cut at the near plane (screen z = 0) on the CPU and drawn
// through the non-indexed slots. Four groups (solid, wireframe and
// point-filled triangles, points and lines), each in a non-indexed, a
// 32-bit and a 16-bit index member.
#pragma once
#include <cstdint>
#include "layer/draw/draw_request.h"
#include "platform/base/types.h"

struct LayerContext;
struct SwDrawRecord;
struct VertexLayout;

// Limits of the assembly buffers.
constexpr ULONG kAsmIndexLimit = 0x40000;       // indices of the index list
constexpr ULONG kAsmBatchWords = 460800;        // 32-bit words of the batch buffer
constexpr ULONG kAsmMaxVertexBytes = 160;       // largest processed vertex
constexpr ULONG kAsmIdIndexBuffer = 142;        // dirty-state id of the index binding

// The twelve members: (context, primitive type, the draw's software record,
// the request the dispatcher got).
void SwAssembleSolid(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawRequest* request);
void SwAssembleSolid32(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawIndexedRequest* request);
void SwAssembleSolid16(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawIndexedRequest* request);
void SwAssembleWireframe(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawRequest* request);
void SwAssembleWireframe32(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawIndexedRequest* request);
void SwAssembleWireframe16(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawIndexedRequest* request);
void SwAssemblePointFill(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawRequest* request);
void SwAssemblePointFill32(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawIndexedRequest* request);
void SwAssemblePointFill16(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawIndexedRequest* request);
void SwAssembleLinePoint(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawRequest* request);
void SwAssembleLinePoint32(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawIndexedRequest* request);
void SwAssembleLinePoint16(LayerContext* ctx, ULONG type, SwDrawRecord* record, DrawIndexedRequest* request);

// The stage-table entries of the four groups (DrawStages::Assemble):
// `request` is a DrawRequest for kAssemblerNonIndexed, else a
// DrawIndexedRequest; the assembler picks the member.
void SwAssembleSolidGroup(LayerContext* ctx, SwDrawRecord* record, void* request, ULONG assembler);
void SwAssembleWireframeGroup(LayerContext* ctx, SwDrawRecord* record, void* request, ULONG assembler);
void SwAssemblePointFillGroup(LayerContext* ctx, SwDrawRecord* record, void* request, ULONG assembler);
void SwAssembleLinePointGroup(LayerContext* ctx, SwDrawRecord* record, void* request, ULONG assembler);

// Shared routines.
// The vertex where the edge from the clipped vertex `a` to `b` crosses
// screen z = 0, written over `out` (which holds a copy of a whole vertex).
// `tex_sets` is the number of texture sets interpolated at most.
void SwClipEdgeNear(const uint8_t* a, const uint8_t* b, const VertexLayout* layout, ULONG tex_sets, bool flat,
                    uint8_t* out);
// Copies the diffuse word and the colour bits of the specular word of
// `src` into `dst`; `dst` keeps its fog byte.
void SwCopyFlatColours(uint8_t* dst, const uint8_t* src, const VertexLayout* layout);
// 1 when a, b, c are clockwise on the screen (y downwards), inverted once
// for each vertex with a negative reciprocal w.
ULONG SwIsClockwise(const uint8_t* a, const uint8_t* b, const uint8_t* c);
