// The capability descriptors and their fillers.
#include "layer/hal/caps_descriptors.h"

#include <cstring>
#include <initializer_list>

#include "layer/hal/adapter_hal.h"
#include "layer/hal/adapter_record.h"
#include "layer/core/layer_context.h"
#include "layer/core/options.h"

namespace {

constexpr CapsTables MakeGen45() {
    CapsTables t{};
    t.limit_word = kCapsLimitWordValue;
    t.limits[0] = 172;
    t.limits[1] = 0x821042;
    t.limits[3] = 256;
    t.limits[7] = t.limits[8] = 32;
    t.limits[11] = t.limits[12] = 32;
    for (ULONG w : {15u, 19u, 27u, 31u, 35u, 39u}) {
        t.limits[w] = 256;
        t.limits[w + 1] = 32;
    }
    t.counts[3] = 3;
    t.counts[4] = 256;
    for (ULONG i = 5; i <= 11; ++i) t.counts[i] = 32;
    for (ULONG i = 22; i <= 28; ++i) t.counts[i] = 8;
    return t;
}

constexpr CapsTables MakeGen3() {
    CapsTables t{};
    t.limit_word = kCapsLimitWordValue;
    t.limits[0] = 172;
    for (ULONG w : {7u, 11u, 15u, 19u, 27u, 31u, 35u, 39u}) t.limits[w] = t.limits[w + 1] = 32;
    for (ULONG i = 4; i < kCapsCountWords; ++i) t.counts[i] = 1;
    return t;
}

constexpr float kCenterHalf = -0.5f;

void Fill(CapsDescriptor* desc, const CapsTables* t, float center) {
    desc->entry[0] = {t->limits, &t->limit_word, t->counts, center, center};
    for (ULONG i = 1; i < kCapsEntries; ++i) desc->entry[i] = desc->entry[0];
}

float CenterFor(const LayerContext* ctx) { return ctx && ctx->kind == kCapsZeroCenterKind ? 0.0f : kCenterHalf; }

}  // namespace

extern const CapsTables kCapsTablesGen3 = MakeGen3();
extern const CapsTables kCapsTablesGen4 = MakeGen45();
extern const CapsTables kCapsTablesGen5 = MakeGen45();

CapsDescriptor* CtxCapsDescriptor(LayerContext* ctx) {
    if (!ctx || !ctx->adapter_record || !ctx->adapter_record->hw_info) return nullptr;
    return reinterpret_cast<CapsDescriptor*>(ctx->adapter_record->hw_info[0].table);
}

LayerStatus CapsFillGen4(LayerContext* ctx, CapsDescriptor* desc) {
    HalAdapterState* state = CtxHalState(ctx);
    if (!state || !desc) return kLayerNoAdapterRecord;
    CapsTables* t = &state->caps4;
    if (ctx->adapter_record->features.caps_limit_1024) t->limits[3] = 1024;
    if (const DriverOptions* o = ctx->options) {
        if (o->TalvexTiledRTEnable) t->counts[0] = 1;
        if (o->TalvexTiledTexEnable) t->counts[1] = 1;
        if (o->TalvexTiledZWEnable) t->counts[2] = 1;
    }
    Fill(desc, t, CenterFor(ctx));
    return kLayerOk;
}

LayerStatus CapsFillGen3(LayerContext* ctx, CapsDescriptor* desc) {
    if (!desc) return kLayerMissingPointer;
    Fill(desc, &kCapsTablesGen3, kCenterHalf);
    return kLayerOk;
}

LayerStatus CapsFillGen5(LayerContext* ctx, CapsDescriptor* desc) {
    if (!desc) return kLayerMissingPointer;
    Fill(desc, &kCapsTablesGen5, CenterFor(ctx));
    return kLayerOk;
}

// ---- register-image and packet helpers ----

namespace {

constexpr ULONG kImageClear0 = 0x1FF | 0xF0000;
constexpr ULONG kImageClear1 = 0x3F;

void Clear(CapsRegImage* image) {
    image->word0 &= ~kImageClear0;
    image->word1 &= ~kImageClear1;
}

void SetBits10To12(CapsRegImage* image, ULONG value) { image->word0 = (image->word0 & ~0x1C00u) | (value << 10); }

CapsRegImage* Finish(CapsRegImage* image, ULONG mode, ULONG flag, ULONG index) {
    if (flag == 1 && (image->word1 & 0x400) && index <= 2) SetBits10To12(image, index + 1);
    if (mode == 2) image->word0 = (image->word0 & ~0xF0000u) | 0x40000;
    return image;
}

CapsRegImage* SetDE(CapsRegImage* image, ULONG word0, ULONG argument, ULONG bit15) {
    if (!image) return image;
    Clear(image);
    image->word0 |= word0;
    image->word1 |= 0x10000;
    image->word1 = bit15 ? image->word1 | 0x8000 : image->word1 & ~0x8000u;
    if (argument == 1 && (image->word1 & 0x400)) SetBits10To12(image, 1);
    return image;
}

}  // namespace

CapsRegImage* CapsRegSetA(CapsRegImage* image, ULONG mode, ULONG flag, ULONG index) {
    if (!image) return image;
    Clear(image);
    image->word0 |= 0xEE02005C;
    image->word1 |= 0x1C;
    return Finish(image, mode, flag, index);
}

CapsRegImage* CapsRegSetB(CapsRegImage* image, ULONG mode, ULONG flag, ULONG index) {
    if (!image) return image;
    Clear(image);
    image->word0 |= 0x00020000;
    return Finish(image, mode, flag, index);
}

CapsRegImage* CapsRegSetC(CapsRegImage* image, ULONG mode, ULONG flag, ULONG index) {
    if (!image) return image;
    Clear(image);
    if (index == 2) {
        image->word0 |= 0xEE020078;
        image->word1 |= 28;
    } else {
        image->word0 |= 0xEE020063;
        image->word1 |= 56;
    }
    return Finish(image, mode, flag, index);
}

CapsRegImage* CapsRegSetD(CapsRegImage* image, ULONG argument, ULONG bit15) {
    return SetDE(image, 0xEE010000, argument, bit15);
}

CapsRegImage* CapsRegSetE(CapsRegImage* image, ULONG argument, ULONG bit15) {
    return SetDE(image, 0xEE010060, argument, bit15);
}

CapsRegImage* CapsRegSetF(CapsRegImage* image, ULONG argument) {
    if (!image) return image;
    Clear(image);
    image->word0 |= 0x00020000;
    if (argument == 1) SetBits10To12(image, 1);
    return image;
}

CapsRegImage* CapsRegSetG(CapsRegImage* image) {
    if (!image) return image;
    Clear(image);
    image->word0 |= 0xEE000000;
    return image;
}

void CapsWriteCommand(ULONG first, ULONG second, ULONG** cursor) {
    ULONG* p = *cursor;
    p[0] = 0xF210F110;
    p[1] = 0;
    p[2] = second;
    p[3] = first;
    *cursor = p + 4;
}

void CapsClosePacket(ULONG word, ULONG** cursor, ULONG* start) {
    if (*cursor == start + 4) {
        *cursor = start;
    } else {
        *(*cursor)++ = word | 0x100300;
    }
    if (reinterpret_cast<uintptr_t>(*cursor) & 4) *(*cursor)++ = word | 0x100300;
}

void CapsClampPair(float pair[2]) {
    for (int i = 0; i < 2; ++i) {
        if (pair[i] > 2048.0f) pair[i] = 2048.0f;
        else if (pair[i] < -2048.0f) pair[i] = -2048.0f;
    }
}
