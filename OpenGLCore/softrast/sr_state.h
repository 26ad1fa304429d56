// The software rasterizer's records: the vertex record the primitive
// functions pass around, one fragment, the software records of a
// drawable's buffers, and the per-context state that validation fills with
// the mode word and the chosen functions the rasterizers call.
#pragma once
#include <cstddef>
#include <cstdint>

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/softrast/sr_span_state.h"
#include "OpenGLCore/softrast/sr_texunit.h"

struct ClipStageState;

// ---- vertices and fragments ----

struct SoftVertex {
    float x, y;      // window position
    float z;         // window depth times depthScale (depth-buffer units)
    float rhw, w;
    float* color;     // frontColor, or backColor where the triangle path picks the back face
    float* specular;  // frontSpecular
    float frontColor[4];  // R, G, B, A in buffer units
    float backColor[4];
    float frontSpecular[4];
    float backSpecular[4];
    float texCoord[8][4];
    float fog;
    float pointSize;
    int32_t edgeFlag;
};

struct SoftFragment {
    int32_t x, y;
    uint32_t depth;
    float color[4];
};

// ---- buffer records ----

// The location fields every record starts with: the pixel (x, y) lies at
// base + ((y + yOrigin) * pitchPixels + x + xOrigin) * bytesPerPixel.
struct SoftBufferLocation {
    int32_t width, height, bitsPerPixel;
    uint8_t* base;
    uint8_t* current;
    int32_t bytesPerPixel;
    int32_t pitchPixels, pitchBytes;
    int32_t xOrigin, yOrigin;
};

// The address of pixel (x, y) of a mapped buffer.
inline uint8_t* SoftPixelAddress(const SoftBufferLocation& l, int32_t x, int32_t y) {
    return l.base + (ptrdiff_t(y) + l.yOrigin) * l.pitchBytes + (ptrdiff_t(x) + l.xOrigin) * l.bytesPerPixel;
}

struct SoftColorBuffer;
struct SoftDepthBuffer;
struct SoftFragment;
// Colour record operations: the store choice, a pixel fetch (buffer units)
// and the span stores, which work on the state's current span.
using SoftColorPickFn = void (*)(GlContext* ctx, SoftColorBuffer* record);
using SoftColorFetchFn = void (*)(GlContext* ctx, const SoftColorBuffer* record, int32_t x, int32_t y, float* out);
using SoftSpanFn = void (*)(GlContext* ctx);
// Depth tests: the address form (record, x, y, fragment depth) and the
// pointer form (context, value in stored units, pixel); true on a pass.
using SoftDepthTestAtFn = uint8_t (*)(SoftDepthBuffer* record, int32_t x, int32_t y, uint32_t depth);
using SoftDepthTestPtrFn = uint8_t (*)(GlContext* ctx, uint32_t value, uint8_t* pixel);
using SoftDepthFetchFn = uint32_t (*)(const SoftDepthBuffer* record, int32_t x, int32_t y);
// Blend operations: (record, source, destination, out), colours in the
// record's buffer units; the fragment form fetches the destination itself.
using SoftBlendFn = void (*)(GlContext* ctx, const SoftColorBuffer* record, const float* s, const float* d, float* out);
using SoftBlendFragmentFn = void (*)(GlContext* ctx, SoftColorBuffer* record, const SoftFragment* f, float* out);

struct SoftColorBuffer {
    SoftBufferLocation loc;
    float redMax, greenMax, blueMax, alphaMax;  // alpha 255 without alpha bits
    float recipMax[4];                          // 1 / the maxima
    uint32_t shift[4];                          // R, G, B, A
    uint32_t keepMask;                          // pixel bits the colour mask protects
    uint32_t storeChoices;                      // times the store operation was chosen
    uint32_t mask[4];                           // channel masks R, G, B, A of the pixel format
    uint32_t writeMask;                         // pixel bits a store replaces
    SoftColorPickFn pickStore;
    void (*store)(GlContext* ctx, SoftColorBuffer* record, const SoftFragment* f);
    SoftColorFetchFn fetch;
    SoftSpanFn spanStore, spanStoreMasked;
};

struct SoftDepthBuffer {
    SoftBufferLocation loc;
    uint32_t depthBits;
    float depthMax;    // the largest stored depth
    float unitFactor;  // depthMax / 2^32: a fragment depth in stored units
    GLenum func;
    uint32_t testIndex;  // the address-form test chosen for points and pixels
    uint32_t depthMaxValue;  // the largest fragment depth
    uint32_t shift;          // fragment depth >> shift is the stored depth
    int32_t addTerm;
    uint32_t depthMask;      // the depth bits of a stored word
    uint32_t wordShift;
    float unit;
    SoftDepthTestAtFn test, store;
    SoftDepthFetchFn fetch;
};

struct SoftStencilBuffer {
    SoftBufferLocation loc;
    SoftDepthBuffer* depth;  // both live in one depth-stencil word
    uint32_t bitOffset;      // of the stencil byte in that word
    uint32_t tableBuilds;
    uint32_t stencilMask;    // of the stencil byte in the word
    uint32_t valueMask;      // 2^b - 1 for b stencil bits
};

// ---- functions ----

struct SoftRasterState;
using SoftPointFn = void (*)(GlContext* ctx, SoftVertex* v);
using SoftLineFn = void (*)(GlContext* ctx, SoftVertex* v0, SoftVertex* v1);
using SoftTriangleFn = void (*)(GlContext* ctx, SoftVertex* v0, SoftVertex* v1, SoftVertex* v2);
using SoftFragmentFn = void (*)(GlContext* ctx, SoftColorBuffer* record, const SoftFragment* f);
using SoftStageFn = uint8_t (*)(GlContext* ctx);
using SoftBatchFn = void (*)(GlContext* ctx);

// What a recorded entry saw: its name, and the vertices it was handed.
struct SoftCall {
    const char* name;
    uint32_t count;              // vertices
    const SoftVertex* vertex[3];
    const SoftColorBuffer* record;  // fragment functions: the record and the fragment
    const SoftFragment* fragment;
};
using SoftRecorder = void (*)(GlContext* ctx, const SoftCall& call);

constexpr uint32_t kSoftSpanStages = 15, kSoftLineStages = 16;
constexpr uint32_t kSoftAttributes = 16;
constexpr uint32_t kSoftSpanBufferBytes = 32768, kSoftSpanMaskBytes = 256;
constexpr uint32_t kSoftAlphaTableSize = 256;
// The depth scale while the draw drawable has no depth buffer: feedback and
// selection divide by it.
constexpr float kSoftDefaultDepthScale = 65535.0f;

// The span the span stores consume: pixels x .. x + count - 1 of row y.
struct SoftSpan {
    int32_t x, y;
    uint32_t count;          // at most kSoftSpanMaxPixels
    const float* colors;     // four floats a pixel, buffer units
    const uint32_t* mask;    // one bit a pixel, bit 0 first (masked stores)
    SoftColorBuffer* record;
};
constexpr uint32_t kSoftSpanMaxPixels = 2048;

struct SoftAttribute {
    uint32_t reserved0, offset, components, type, reserved1;
};

// ---- mode word ----
constexpr uint32_t kModeRectTest = 0x1, kModeSmooth = 0x2, kModeDepth = 0x4, kModeTexture = 0x8;
constexpr uint32_t kModeStipple = 0x10, kModeStencil = 0x20, kModeDither = 0x40, kModeLogicOp = 0x80;
constexpr uint32_t kModeBlend = 0x100, kModeAlpha = 0x200, kModeTwoSided = 0x400, kModeColorMask = 0x800;
constexpr uint32_t kModeFog = 0x2000, kModeDepthCopy = 0x4000, kModeLineStipple = 0x8000, kModeCull = 0x10000;
constexpr uint32_t kModeSmoothFog = 0x20000, kModeSpecular = 0x200000, kModeNegativeTest = 0x400000;
constexpr uint32_t kModeTextureCopy = 0x2000000;

// The lock mask: the depth (stencil) buffer must be mapped for a draw.
constexpr uint32_t kLockDepth = 0x20, kLockStencil = 0x40;

// Set in the back end's flag word while the software batch is empty: the
// draw runner then skips the draw hook.
constexpr uint32_t kSoftBatchEmptyFlag = 0x800;

struct SoftRasterState {
    GlDeviceHooks hooks;  // the software device's hook set
    SoftBatchFn drawBatch;

    // depth test for spans
    uint32_t depthTestPtr;  // entry of the pointer-form table
    SoftDepthTestPtrFn depthTestPtrFn;  // that entry

    // triangles
    SoftTriangleFn triangleFn, polygonFillFn, polygonFillFnSaved;
    uint8_t faceByte[2];     // [a >= 0]: 0 front, 1 back
    uint8_t orientation;
    uint8_t frontFaceCwFlag, frontFaceCcwFlag;  // face of a clockwise (counter-clockwise) window triangle
    uint8_t frontPolygonMode, backPolygonMode;  // 0 point, 1 line, 2 fill
    uint8_t cullFace;                           // 0 front, 1 back, 2 none

    // span stages
    SoftStageFn spanStages[kSoftSpanStages], spanStagesMasked[kSoftSpanStages];
    uint32_t spanColorStageIndex, spanStageCount;
    SoftStageFn spanDriver;

    // line stages
    SoftStageFn lineStages[kSoftLineStages], lineStagesMasked[kSoftLineStages];
    uint32_t lineStageFirst, lineColorStageIndex, lineStageCount;
    SoftStageFn lineRunFn, linePassDriver, linePassDriverMasked, lineBufferDriver, lineBufferDriverMasked;
    SoftLineFn lineFn, lineFnSaved;

    SoftPointFn pointFn;
    void (*fogPixelFn)(GlContext* ctx, SoftFragment* f, float fog);  // fogs a pixel-path fragment
    SoftFragmentFn pixelFragmentFn;
    SoftFragmentFn fragmentFn, fragmentStoreFn;

    // alpha test
    uint32_t alphaTableSize;
    uint8_t* alphaTable;  // entry k: a fragment of alpha index k passes; made on first use
    float alphaToIndex;

    float pixelBias, pixelHalf;
    float depthFactor2, depthScale, redScale, greenScale, blueScale, alphaScale;

    uint8_t lineStippleContinues;
    uint8_t polygonStipple[128];

    uint8_t* spanBuffers[2];
    uint8_t* spanMask;

    // the vertex batch
    SoftVertex* currentVertex;
    uint32_t batchMode;
    uint32_t vertexFormat;
    uint32_t vertexCount, indexCount;
    uint8_t nonIndexed;
    uint32_t one;
    const uint8_t* edgeFlags;
    uint32_t indexSize;
    const uint8_t* indexData;
    SoftAttribute attributes[kSoftAttributes];
    uint32_t attributeCount;
    uint32_t vertexStride;  // bytes
    const uint8_t* vertexData;
    uint8_t batchEmpty, batchNeedsClip;
    const uint32_t* clipCodes;
    uint32_t clipVertexFormat;
    // Offsets (bytes) of the batch's attributes, from the batch record.
    uint32_t pointSizeOffset, colorOffset, specularOffset, backColorOffset, backSpecularOffset, fogOffset;
    uint32_t texOffset[8];

    SoftColorBuffer* drawColorBuffer;
    SoftColorBuffer* readColorBuffer;
    uint32_t lockMask;
    ClipStageState* clipStage;
    uint32_t modeWord;
    // The draw and read buffers the last validation chose records for.
    GLenum validatedDrawBuffer, validatedReadBuffer;

    // The raster position the raster-position hook computes.
    SoftVertex rasterPos;
    uint8_t rasterPosValid;

    // The point, line and triangle functions report their calls to this (null: nobody listens).
    SoftRecorder recorder;
    // Choosers of other subjects run by validation, counted.
    uint32_t blendPicks, texturePicks, stencilBuilds, depthPicks;

    // Blending, chosen by __glSoftPickBlend.
    SoftBlendFragmentFn blendFragmentFn;
    SoftBlendFn blendCombineFn, blendSrcFactorFn, blendDstFactorFn, blendEquationFn;
    uint8_t blendLogicOp;  // GL_LOGIC_OP as the equation: the store's logic operation instead
    // The stencil test and the fail, depth-fail and depth-pass tables, 256
    // bytes each by stored byte: the context's own (made on first use), so
    // two contexts drawing into one drawable keep their own stencil state.
    uint8_t* stencilTables;
    SoftSpan span;
    SoftTexUnit texUnits[kSoftTexUnits];  // texturing, chosen by __glSoftPickTextureFunctions
    SoftSpanWork work;  // the span, edges and line walk of the primitive being drawn
    uint32_t pixelMapped;  // what the pixel device mapped for the pixel operation under way
    uint8_t textureLodMissing;  // a texture in force has no level-of-detail record: nothing is drawn
};

// Slots of the software set beyond the core's named ones.
enum SoftHookSlot : uint32_t {
    kSoftHookDrawPixels = 5,
    kSoftHookReadPixels = 6,
    kSoftHookCopyPixels = 7,
    kSoftHookBitmap = 8,
    kSoftHookRasterPos = 9,
    kSoftHookDrawableResized = 10,
    kSoftHookDrawableChanged = 15,
    kSoftHookState = 16,
    kSoftHookValidateBeforeDraw = 17,
    kSoftHookTextureReleased = 18,
};
// The hardware set's buffer map and unmap hooks.
constexpr uint32_t kHookMapBuffer = 168, kHookUnmapBuffer = 169;

// The context's software state (hook slot 16 of the software set), null
// before attach.
inline SoftRasterState* SoftState(GlContext* ctx) {
    return ctx->soft.device ? reinterpret_cast<SoftRasterState*>(ctx->soft.device->slot[kSoftHookState]) : nullptr;
}
