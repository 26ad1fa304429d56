// The generation-3 draws: the vertices travel inside the command stream in
// draw packets (the vertex-format and primitive register words, the
// vertices, the closing primitive word), each a counted block of the table
// port with the draw target (nivra/g3_engine_words.h).
// The emitters cull, expand sprites and draw wireframe fans on the CPU where
// the engine does not.
#pragma once
#include "layer/draw/draw_writer_state.h"
#include "platform/base/types.h"

struct LayerContext;

constexpr ULONG kG3PrimClose = 0x100300;
constexpr ULONG kG3PointsPerPacket = 17203;
constexpr ULONG kG3LinesPerPacket = 8601;
constexpr ULONG kG3TrianglesPerPacket = 5734;
constexpr ULONG kG3WordsPerVertex = 15;

// Copy-flag bits of the vertex format.
constexpr ULONG kG3CopyZeroSpecular = 1u << 2;
constexpr ULONG kG3CopyZeroSpriteSet0 = 1u << 10;
constexpr ULONG kG3CopyWholeSet = 1u << 11;
constexpr ULONG kG3CopyStage1Index = 1u << 12;
constexpr ULONG kG3CopySubtractBias = 1u << 13;
constexpr ULONG kG3CopyClampXY = 1u << 14;
constexpr ULONG kG3CopyScaleSet0 = 1u << 15;

// Workaround bits of NivraDW_GamePatchFlags_0L read by the emitters.
constexpr ULONG kG3PatchPosition = 2;  // x of 122.5 becomes 122.4; indexed lists take the CPU path
constexpr ULONG kG3PatchBias = 4;      // the coordinate bias is added to set 0

// The vertex format of a fixed-function vertex format code (the CPU-path
// flag and the copy words start clear).
Gen3VertexFormat Gen3BuildVertexFormat(ULONG fvf);
// The current format of the context: rebuilt when the code in force changed.
Gen3VertexFormat* Gen3CurrentVertexFormat(LayerContext* ctx);
// Converts `count` vertices from `src` (the format's stride, plus the colour
// offset, apart) into the packet at `out`; returns the end.
ULONG* Gen3CopyVertices(LayerContext* ctx, const ULONG* src, ULONG* out, ULONG count, const Gen3VertexFormat* f);
