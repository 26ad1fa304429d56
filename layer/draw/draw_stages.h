// What the draw entry points and the dispatcher call of the parts around
// them: the current vertex input of the shader objects, the software
// vertex pipeline and the CPU vertex shader, the software clip stage, the
// four groups of software primitive assembly and two surface services.
// The DrawOps object holds a table of them (`DrawOps::stages`); the default
// table calls the layer's own routines (the vertex input is the shader
// objects' current selection, layer/draw/draw_shader_input.cpp), and
// stand-ins where those are not built yet
// (layer/draw/draw_stages_standin.cpp). Tests put in a recording table.
#pragma once
#include <cstdint>
#include "platform/base/types.h"

struct LayerContext;
struct Hw3DContext;
struct SwDrawRecord;
struct DrawRequest;
struct DrawIndexedRequest;

// The words of the current vertex layout the draw paths read and change.
struct DrawLayoutRef {
    uint16_t* stride;   // stride word (stream 0)
    uint16_t* size;     // size word (the whole vertex)
    uint64_t* format;   // fixed-function vertex-format word (position bits 0x400E)
    ULONG stream_count;
    ULONG stream_mapped;  // the layout has its stream map
};

// The assembly groups, and which assembler calls one.
enum DrawAsmGroup : ULONG {
    kAsmGroupSolid = 0,       // solid triangles
    kAsmGroupWireframe = 1,   // wireframe triangles
    kAsmGroupPointFill = 2,   // point-filled triangles
    kAsmGroupPointLine = 3,   // point and line primitives
    kAsmGroupCount = 4,
};
enum DrawAssembler : ULONG {
    kAssemblerNonIndexed = 0,
    kAssemblerIndexed = 1,        // the first indexed assembler
    kAssemblerIndexedSecond = 2,  // 16-bit or prepared indices
};

// Result of the culling pre-pass besides a rewrite (0).
constexpr ULONG kCullDeclined = 1;
constexpr ULONG kCullNothingLeft = 2;
// The pre-pass's rewritten indices.
struct DrawCullResult {
    const USHORT* indices;
    ULONG index_count;
    ULONG vertex_count;
};

struct DrawStages {
    // Current vertex input: the fixed-function vertex format code in force
    // (0 while a vertex shader is), the vertex-shader handle, the input
    // handle (declaration or format code), and the layout (false: none).
    ULONG (*FixedFunctionFormat)(Hw3DContext* hw);
    ULONG (*CurrentVertexShader)(Hw3DContext* hw);
    ULONG (*CurrentInput)(Hw3DContext* hw);
    bool (*CurrentLayout)(Hw3DContext* hw, DrawLayoutRef* out);
    // Selection of a declaration and of a vertex shader (0 success); the
    // current layout as a token, and its return after a draw.
    ULONG (*SetVertexDecl)(LayerContext* ctx, ULONG handle);
    ULONG (*SetVertexShader)(LayerContext* ctx, ULONG handle);
    void* (*LayoutToken)(Hw3DContext* hw);
    void (*RestoreLayout)(Hw3DContext* hw, void* token);
    // True when the handle's record holds a CPU routine.
    bool (*HasCpuRoutine)(LayerContext* ctx, ULONG handle);
    // Software vertex processing of the draw: the fixed-function pipeline
    // (0, or 5 / 6 nothing to draw), the CPU vertex shader of the software
    // path and of the generation rows (0, non-zero failure).
    ULONG (*RunPipeline)(LayerContext* ctx, SwDrawRecord* record);
    ULONG (*PrepareVertexShader)(LayerContext* ctx, SwDrawRecord* record);
    ULONG (*PrepareVertexShaderOps)(LayerContext* ctx, SwDrawRecord* record);
    // The CPU vertex-shader culling pre-pass of an indexed draw: 0 with the
    // rewritten indices, kCullDeclined, kCullNothingLeft.
    ULONG (*CullingPrePass)(LayerContext* ctx, DrawIndexedRequest* request, SwDrawRecord* record,
                            DrawCullResult* out);
    // The three 3D-context words the pre-pass asks (true: allowed).
    bool (*CullingAllowed)(Hw3DContext* hw);
    // The software clip stage: 1 drawn, 0 not drawn.
    ULONG (*ClipDraw)(LayerContext* ctx, SwDrawRecord* record);
    // Software assembly, by group; `request` is a DrawRequest for the
    // non-indexed assembler and a DrawIndexedRequest otherwise.
    void (*Assemble[kAsmGroupCount])(LayerContext* ctx, SwDrawRecord* record, void* request, ULONG assembler);
    // Surface services: the queued depth clears, and the scratch command
    // ring past released staging vertices.
    void (*ApplyDeferredDepthClears)(LayerContext* ctx);
    void (*BeginScratchStream)(LayerContext* ctx, ULONG cursor, ULONG words);
};

// The table every new DrawOps starts with.
const DrawStages* DrawDefaultStages();

