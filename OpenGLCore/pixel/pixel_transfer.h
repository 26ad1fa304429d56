// The pixel-transfer engine: the plan of one operation, the driver that
// turns plan and descriptor into a stage list, the run functions, and the
// slots other pixel modules plug their stages into.
#pragma once
#include <cstdint>

#include "OpenGLCore/pixel/pixel_desc.h"

struct PixelTransferPlan {
    int32_t srcKind;    // 1 the framebuffer, 2 memory
    int32_t dstKind;
    int32_t operation;  // 1 draw, 2 read, 3 copy, 4 copy to texture, 5 image transfer
    uint8_t srcSwap, dstSwap;
    uint8_t srcMisaligned, dstMisaligned;
    uint8_t srcToFloat, dstFromFloat;
    uint8_t srcFormatStage, dstFormatStage;
    uint8_t srcClamp, dstClamp;
    uint8_t baseMask;
    uint8_t zoomSmall, zoomBig, zoomShrink;
    uint8_t transfer;
    uint8_t imaging;
};
constexpr int32_t kPixKindFramebuffer = 1, kPixKindMemory = 2;
enum PixelOperation : int32_t { kPixOpDraw = 1, kPixOpRead = 2, kPixOpCopy = 3, kPixOpCopyTex = 4, kPixOpImage = 5 };

// Stages that other pixel modules supply: the block-compressed codecs
// (gather and scatter of four rows, decode and encode by block code), the
// one-pass converters of image transfers and the imaging stages. A member
// left null is not available: a transfer that needs it fails (the run
// answers false) instead of running without it.
struct PixelStageProviders {
    PixelStage blockGather;         // four source rows into one span
    PixelStage blockScatter;        // one span into four destination rows
    PixelStage blockDecode[4];      // DXT1 RGB, DXT1 RGBA, DXT3, DXT5
    PixelStage blockEncode[4];
    // Installs a one-pass converter for an image transfer whose plan allows
    // it; true when it did (the stage list is then complete).
    bool (*directImage)(GlContext* ctx, PixelOpDesc* desc, const PixelTransferPlan* plan);
    // Appends the imaging stages; answers true when a histogram or minmax
    // sink ends the list (nothing is written).
    bool (*imagingStages)(GlContext* ctx, PixelOpDesc* desc, PixelTransferPlan* plan);
};
// The providers in force (process-wide, set at process attach before any
// context exists; null restores the empty set).
void __glSetPixelStageProviders(const PixelStageProviders* providers);
const PixelStageProviders& __glPixelStageProviders();

// Fills the plan, installs readSpan, stages and writeSpan; false when a
// stage the operation needs is not available.
bool __glPlanPixelTransfer(GlContext* ctx, PixelOpDesc* desc, PixelTransferPlan* plan);

// The run functions: the descriptor is complete on both sides. Each
// answers false after recording GL_OUT_OF_MEMORY or GL_INVALID_OPERATION
// when it could not run.
bool __glRunDrawPixels(GlContext* ctx, PixelOpDesc* desc, int32_t dstKind);
bool __glRunReadPixels(GlContext* ctx, PixelOpDesc* desc, int32_t srcKind);
bool __glRunCopyPixels(GlContext* ctx, PixelOpDesc* desc);
bool __glRunCopyTexTransfer(GlContext* ctx, PixelOpDesc* desc);
bool __glRunImageTransfer(GlContext* ctx, PixelOpDesc* desc, uint8_t applyTransfer);

// The row run functions of memory-to-memory transfers.
using PixelRunFn = int (*)(GlContext* ctx, PixelOpDesc* desc);
int __glRunOneStage(GlContext* ctx, PixelOpDesc* desc);
int __glRunTwoStages(GlContext* ctx, PixelOpDesc* desc);
int __glRunStageChain(GlContext* ctx, PixelOpDesc* desc);
void __glRunTransferImages(GlContext* ctx, PixelOpDesc* desc, PixelRunFn run);

bool __glScaleBiasIsActive(const float scale[4], const float bias[4]);
bool __glDepthFastReadOk(GlContext* ctx);
bool __glDepthFastDrawOk(GlContext* ctx);
