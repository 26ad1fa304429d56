// Shared by the draw sources: the stage table of a context, the dirty-state
// ids the draw paths mark, the generic slots of the rows and the
// processed-vertex draw they share.
#pragma once
#include "layer/context/ctx_hw3d.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/draw/draw_dispatch.h"
#include "layer/draw/draw_ops.h"
#include "layer/draw/sw_vertex_services.h"
#include "layer/shader/objects/vertex_layout.h"

// Dirty-state ids marked by the draw paths.
constexpr ULONG kDrawIdCullMode = 13;
constexpr ULONG kDrawIdDepthFunc = 14;
constexpr ULONG kDrawIdAlphaBlend = 18;
constexpr ULONG kDrawIdTexture = 87;
constexpr ULONG kDrawIdColorOp = 88;
constexpr ULONG kDrawIdTexCoordIndex = 98;
constexpr ULONG kDrawIdAddressU = 100;
constexpr ULONG kDrawIdAddressV = 101;
constexpr ULONG kDrawIdFilter = 105;
constexpr ULONG kDrawIdVertexDecl = 139;
constexpr ULONG kDrawIdStreams = 141;


// Draw-pass flags of the generation-3 two-pass draw.
constexpr ULONG kDrawPassFirst = 0x20;
constexpr ULONG kDrawPassSecond = 0x40;

// The flags word of the limits block whose bits 0x10000 and 0x20000 decide
// whether the clip stage's per-plane values join the processed vertices.
constexpr ULONG kDrawLimitsClipWord = 25;
constexpr ULONG kDrawLimitsClipValues = 0x10000;
constexpr ULONG kDrawLimitsClipValuesOff = 0x20000;

inline const DrawStages* DrawStagesOf(LayerContext* ctx) {
    return ctx && ctx->draw_ops && ctx->draw_ops->stages ? ctx->draw_ops->stages : DrawDefaultStages();
}
inline void DrawMark(Hw3DContext* hw, ULONG id, ULONG sub = 0) { Hw3DMarkStateDirty(hw, id, sub); }

// The vertex input of the shader objects (the default stages).
ULONG DrawInputFixedFunctionFormat(Hw3DContext* hw);
ULONG DrawInputVertexShader(Hw3DContext* hw);
ULONG DrawInputHandle(Hw3DContext* hw);
bool DrawInputLayout(Hw3DContext* hw, DrawLayoutRef* out);
ULONG DrawInputSetDecl(LayerContext* ctx, ULONG handle);
ULONG DrawInputSetShader(LayerContext* ctx, ULONG handle);
void* DrawInputLayoutToken(Hw3DContext* hw);
void DrawInputRestoreLayout(Hw3DContext* hw, void* token);
bool DrawInputHasCpuRoutine(LayerContext* ctx, ULONG handle);

// Frees the draw buffers of an object (the object stays).
void DrawFreeBuffers(DrawOps* ops);

// A read lock of a bound buffer that has no CPU address (one in video
// memory): its address in the binding serves the draw while the lock is
// held; the unlock, once the draw is written, takes the address back, since
// it is not valid after it. A buffer with an address, or none, is left alone.
class DrawReadLock {
public:
    DrawReadLock(LayerContext* ctx, SurfaceObject* buffer, Hw3DStreamRecord* binding);
    ~DrawReadLock();
    DrawReadLock(const DrawReadLock&) = delete;
    DrawReadLock& operator=(const DrawReadLock&) = delete;

private:
    LayerContext* ctx_;
    Hw3DStreamRecord* binding_;
    SurfaceObject* surface_ = nullptr;
};

// True when the draw takes the software vertex path: a Direct3D device,
// vertices that are not pre-transformed, and NivraDW_ForceSWTLPath on or a
// fixed-function state the chip's vertex programs cannot draw.
bool DrawTakesSoftwarePath(LayerContext* ctx, Hw3DContext* hw);
// True when a fixed-function format with pre-transformed positions is in force.
bool DrawPreTransformed(LayerContext* ctx, Hw3DContext* hw);


// Steps 6 to 12 of the software path once the vertices are processed:
// stream 0 points at them, the output declaration and the vertex shader or
// stage indices are selected, `draw` runs, and everything is restored.
// `cpu_shader` is true on the CPU vertex-shader path.
using DrawProcessedFn = ULONG (*)(LayerContext* ctx, SwDrawRecord* record, void* request, ULONG indexed,
                                  ULONG type);
ULONG DrawProcessedVertices(LayerContext* ctx, Hw3DContext* hw, SwDrawRecord* record, void* request,
                            ULONG indexed, ULONG type, bool cpu_shader, DrawProcessedFn draw);

// The six rows' generic slots (layer/draw/draw_generic.cpp).
ULONG DrawRefused(LayerContext* ctx);
ULONG DrawRefusedPrim(LayerContext* ctx, DrawRequest* request);
ULONG DrawRefusedIndexed(LayerContext* ctx, DrawIndexedRequest* request);
ULONG DrawRefusedGeneric(LayerContext* ctx, ULONG type, DrawRequest* request);
ULONG DrawRefusedGenericIndexed(LayerContext* ctx, ULONG type, DrawIndexedRequest* request);
struct DrawGenericSlots {
    DrawGenericFn draw;
    DrawGenericIndexedFn draw_indexed;
    DrawGenericFn draw2;
    DrawGenericIndexedFn draw_indexed2;
};
extern const DrawGenericSlots kGenericGen3;
extern const DrawGenericSlots kGenericGen4;
extern const DrawGenericSlots kGenericGen5;
extern const DrawGenericSlots kGenericGen4Kind5;

// The generation-3 two-pass draw.
void Gen3TwoPassBegin(LayerContext* ctx, Hw3DContext* hw);
ULONG Gen3TwoPassNext(LayerContext* ctx, Hw3DContext* hw);
// Puts back what the two-pass draw changed when a draw ends early.
void Gen3TwoPassAbandon(LayerContext* ctx, Hw3DContext* hw);

// The CPU address of a stream or index binding, refreshed from its buffer's
// data pointer: a buffer renamed or moved since it was bound has a new one
// (the binding's old address is then kept only when the buffer has none).
const uint8_t* DrawRefreshedAddress(LayerContext* ctx, SurfaceObject* buffer, uint64_t* address);

// Initialisation of the generation 4 and 5 rows: NivraDW_ForceSWTLPath is
// set when TalvexEnableTnL or TalvexEnableVS is on. 0.
ULONG DrawInitForceSoftwarePath(LayerContext* ctx);
