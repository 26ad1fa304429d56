#include "OpenGLCore/pixel/pixel_codecs.h"

#include "OpenGLCore/pixel/compressed_spans.h"
#include "OpenGLCore/pixel/direct_spans.h"
#include "OpenGLCore/pixel/imaging_stages.h"

namespace {

const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }
uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }

template <GLenum Type>
void StageDecode(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    __glDecodeBlockRow(Type, d->spanWidth / 4, Bytes(in), Bytes(out));
}
template <GLenum Type>
void StageEncode(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    __glEncodeBlockRow(Type, d->spanWidth / 4, Bytes(in), Bytes(out));
}

}  // namespace

void __glStageGatherBlockRows(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    __glGatherBlockRows(d->spanWidth / 4, static_cast<int>(d->srcPixelStride), d->srcRowStride, Bytes(in), Bytes(out));
}
void __glStageScatterBlockRows(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    __glScatterBlockRows(d->spanWidth / 4, static_cast<int>(d->dstPixelStride), d->dstRowStride, Bytes(in), Bytes(out));
}
void __glStageBlockBytesToFloat(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    __glBlockBytesToFloatSpan(d->spanWidth, d->srcComponents, Bytes(in), static_cast<float*>(out));
}
void __glStageFloatToBlockBytes(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    __glFloatSpanToBlockBytes(d->spanWidth, static_cast<const float*>(in), Bytes(out));
}
void __glStageDirectFix(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    d->directFix(d->spanWidth, Bytes(in), Bytes(out));
}
void __glStageDirectConvert(GlContext*, PixelOpDesc* d, const void* in, void* out) {
    d->directConvert(d->spanWidth, Bytes(in), Bytes(out));
}

bool __glInstallDirectImagePath(GlContext*, PixelOpDesc* d, const PixelTransferPlan* p) {
    DirectSpanPath path{};
    // The base format only matters where the driver would mask it.
    if (!__glPickDirectSpanPath(d->srcFormat, d->srcType, d->dstFormat, d->dstType, p->baseMask ? d->baseFormat : 0,
                                &path))
        return false;
    d->directFix = path.baseFix;
    d->directConvert = path.convert;
    d->stageCount = 0;
    if (path.baseFix) d->stages[d->stageCount++] = &__glStageDirectFix;
    if (path.convert) d->stages[d->stageCount++] = &__glStageDirectConvert;
    return true;
}

const PixelStageProviders __glPixelCodecProviders = {
    &__glStageGatherBlockRows,
    &__glStageScatterBlockRows,
    {&StageDecode<kPixTypeDxt1Rgb>, &StageDecode<kPixTypeDxt1Rgba>, &StageDecode<kPixTypeDxt3>, &StageDecode<kPixTypeDxt5>},
    {&StageEncode<kPixTypeDxt1Rgb>, &StageEncode<kPixTypeDxt1Rgba>, &StageEncode<kPixTypeDxt3>, &StageEncode<kPixTypeDxt5>},
    &__glInstallDirectImagePath,
    &__glImagingStages,
};
