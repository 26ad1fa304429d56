#include "layer/video/video_engine_blt.h"

#include <algorithm>
#include <cstring>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/cmdbuf/cmdbuf_packet.h"
#include "layer/core/layer_context.h"
#include "layer/core/mem_alloc.h"
#include "layer/video/byte_pairs.h"
#include "layer/video/video_cpu_passes.h"
#include "layer/video/video_object.h"
#include "layer/video/video_processor.h"
#include "nivra/video_engine_words.h"

namespace {

using namespace nivra;

constexpr ULONG kFormatR5G6B5 = 0x1018, kFormatYuy2 = 0x1023, kFormatUyvy = 0x1024, kFormatYuy2Swapped = 0x102A,
                kFormatA8R8G8B8 = 0x2030, kFormatX8R8G8B8 = 0x2031, kFormatX8R8G8B8Alt = 0x2039, kFormatNv12 = 0x80B;
constexpr ULONG kDescriptorFlags = 0x300, kDescriptorAdjusted = 0x2300, kDescriptorBank2 = 0x8000000;
// Words of a surface's video descriptor block.
constexpr ULONG kDescFlags = 0, kDescFrame = 3, kDescField = 4, kDescAdjust = 5;

bool EngineSource(ULONG f) { return f == kFormatYuy2 || f == kFormatNv12; }
bool EngineDest(ULONG f) {
    return f == kFormatYuy2 || f == kFormatR5G6B5 || f == kFormatA8R8G8B8 || f == kFormatX8R8G8B8 ||
           f == kFormatX8R8G8B8Alt;
}
bool Inside(const VideoRect& r, const SurfaceObject* s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && ULONG(r.right) <= s->width &&
           ULONG(r.bottom) <= s->height;
}
ULONG Width(const VideoRect& r) { return static_cast<ULONG>(r.right - r.left); }
ULONG Height(const VideoRect& r) { return static_cast<ULONG>(r.bottom - r.top); }

const SurfaceServices* Surfaces(LayerContext* ctx) {
    const SurfaceServices* sv = ctx && ctx->subobjects ? ctx->subobjects->surfaces : nullptr;
    return sv && sv->Create && sv->Place && sv->Free ? sv : nullptr;
}

SurfaceObject* Temporary(LayerContext* ctx, ULONG width, ULONG height, ULONG format, ULONG kind) {
    return VideoPlaceSurface(ctx, width, height, format, kind);
}
void Release(LayerContext* ctx, SurfaceObject* s) { VideoFreeSurface(ctx, s); }

// The CPU view of a surface for one pass, through the surface services'
// lock (which waits for the engine), or the surface's own CPU memory.
class Mapped {
public:
    Mapped(LayerContext* ctx, SurfaceObject* s) : ctx_(ctx) {
        request_.surface = s;
        const SurfaceServices* sv = ctx && ctx->subobjects ? ctx->subobjects->surfaces : nullptr;
        if (s && sv && sv->LockForApp && sv->Evict) {
            ctx->error_word = 0;
            sv->LockForApp(ctx, &request_);
            if (ctx->error_word == 0 && request_.data) {
                locked_ = sv;
                data_ = request_.data;
                return;
            }
            ctx->error_word = 0;
        }
        if (s) data_ = s->data;
    }
    ~Mapped() {
        if (locked_) locked_->Evict(ctx_, &request_);
    }
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;
    UCHAR* data() const { return static_cast<UCHAR*>(data_); }
    VideoPlane Plane(ULONG bytes) const {
        const SurfaceObject* s = request_.surface;
        const ULONG pitch = locked_ && request_.pitch ? request_.pitch : s ? s->pitch_bytes : 0;
        if (!data_ || uint64_t{s->width} * bytes > pitch) return {};
        return {data(), pitch, s->width, s->height};
    }

private:
    LayerContext* ctx_;
    SurfLockRequest request_ = {};
    const SurfaceServices* locked_ = nullptr;
    void* data_ = nullptr;
};

// A temporary YUY2 copy of a source the engine cannot read: packed 4:2:2
// in the other byte order, or (for a blit that asks for it) NV12. The
// application's surface is left as it was.
SurfaceObject* YuyvCopy(LayerContext* ctx, SurfaceObject* source) {
    SurfaceObject* t = Temporary(ctx, source->width, source->height, kFormatYuy2, source->kind_flags);
    if (!t) return nullptr;
    bool done = false;
    {
        Mapped in(ctx, source), out(ctx, t);
        if (in.data() && out.data()) {
            if (source->format == kFormatNv12) {
                SurfaceObject view = *source;
                view.data = in.data();
                SurfaceObject dest = *t;
                dest.data = out.data();
                done = VideoConvertNv12ToYuy2(&view, &dest);
            } else {
                // The rows copied, then their byte pairs swapped.
                const VideoPlane s = in.Plane(2), d = out.Plane(2);
                done = s.data && d.data;
                for (ULONG y = 0; done && y < d.height; ++y)
                    std::memcpy(d.data + uint64_t{y} * d.pitch, s.data + uint64_t{y} * s.pitch, uint64_t{d.width} * 2);
                if (done) VideoSwapBytePairs(d.data, d.pitch, d.width, d.height);
            }
        }
    }
    if (!done) {
        Release(ctx, t);
        return nullptr;
    }
    return t;
}

ULONG DestFormatWord(ULONG source, ULONG dest) {
    ULONG w = 0;
    if (EngineSource(source) && dest != kFormatYuy2)
        w = (dest == kFormatA8R8G8B8 || dest == kFormatX8R8G8B8 || dest == kFormatX8R8G8B8Alt) ? kVwDestX8R8G8B8
                                                                                                : kVwDestR5G6B5;
    if (source == kFormatNv12) w |= kVwSourceNv12;
    return w;
}

// The source and destination words of a copy from `sr` of `src` to `dr`
// of `dst`; false when a rectangle does not fit its surface or the scaling
// refuses it.
bool Compose(VideoEngineState* e, SurfaceObject* src, const VideoRect& sr, SurfaceObject* dst, const VideoRect& dr,
             VideoEngineProgram* p) {
    if (!Inside(sr, src) || !Inside(dr, dst)) return false;
    ULONG flags = e->flags;
    if (!VideoScalingWord(sr, dr, (e->flags & kVideoEngineOneLess) != 0, &p->scaling, &flags)) return false;
    e->flags = (flags & ~kVideoEngineOneLess) | kVideoEngineBlitted;
    const ULONG src_bytes = VideoFormatBytes(src->format), dst_bytes = VideoFormatBytes(dst->format);
    p->bank2 = (e->options & kVideoEngineBank2) != 0;
    p->source = src;
    p->dest = dst;
    p->origin = VideoOriginWord(sr, src->format);
    p->luma = src->video_offset;
    const uint64_t chroma_rows = src->format == kFormatNv12 ? std::max(src->aligned_height, src->height) : 0;
    const uint64_t chroma = uint64_t{src->video_offset} + chroma_rows * src->pitch_bytes;
    const uint64_t dest = uint64_t{dst->video_offset} + uint64_t(dr.top) * dst->pitch_bytes + uint64_t(dr.left) * dst_bytes;
    if (chroma > 0xFFFFFFFFu || dest > 0xFFFFFFFFu) return false;
    p->chroma = static_cast<ULONG>(chroma);
    p->dest_offset = static_cast<ULONG>(dest);
    p->source_size = VwSourceSize(Width(sr) * src_bytes, Height(sr));
    p->source_format = DestFormatWord(src->format, dst->format);
    p->source_pitch = src->pitch_bytes & kVwPitchMask;
    p->dest_pitch = VwDestPitch(dst->pitch_bytes, Height(dr));
    p->control2 = VwControl2(Width(dr));
    return true;
}

}  // namespace

bool VideoSurfaceBytesAt(LayerContext* ctx, SurfaceObject* s, uint64_t offset, void* data, ULONG size, bool write) {
    if (!s || !data) return false;
    Mapped m(ctx, s);
    const VideoPlane plane = m.Plane(1);
    if (!plane.data || offset + size > uint64_t{plane.pitch} * plane.height) return false;
    if (write) std::memcpy(plane.data + offset, data, size);
    else std::memcpy(data, plane.data + offset, size);
    return true;
}

bool VideoSwappedPacked(ULONG f) { return f == kFormatUyvy || f == kFormatYuy2Swapped; }

SurfaceObject* VideoYuy2Copy(LayerContext* ctx, SurfaceObject* source) { return YuyvCopy(ctx, source); }

SurfaceObject* VideoPlaceSurface(LayerContext* ctx, ULONG width, ULONG height, ULONG format, ULONG kind) {
    const SurfaceServices* sv = Surfaces(ctx);
    if (!sv) return nullptr;
    SurfCreateDesc desc = {};
    desc.placement = kSurfLocationLocal;
    desc.width = width, desc.height = height, desc.depth = 1, desc.format = format, desc.kind = kind;
    SurfaceObject* s = nullptr;
    if (sv->Create(ctx, &desc, &s) != 0 || !s) return nullptr;
    if (sv->Place(ctx, s) != 0) {
        sv->Free(ctx, s);
        return nullptr;
    }
    return s;
}

void VideoFreeSurface(LayerContext* ctx, SurfaceObject* s) {
    if (const SurfaceServices* sv = Surfaces(ctx); sv && s) sv->Free(ctx, s);
}

ULONG VideoEmitPairs(LayerContext* ctx, const VideoEnginePair* pairs, ULONG count) {
    CmdPacket packet = {};
    packet.kind = kCmdPacketVideoPairs;
    packet.flags = kCmdPacketVideoOffset;
    packet.size = 2 * count + 8;
    if (const LayerStatus status = BeginPacket(ctx, &packet)) return status;
    for (ULONG i = 0; i < count; ++i) {
        ULONG* at = packet.cursor ? packet.cursor + 1 : nullptr;
        if (EmitRegister(pairs[i].reg, pairs[i].value, &packet) != kLayerOk) return kVideoRefused;
        if (!pairs[i].patch || !pairs[i].surface || !at) continue;
        CmdAllocRef ref = {};
        ref.surface = pairs[i].surface;
        ref.handle = pairs[i].surface->allocation_handle;
        ref.offset = pairs[i].value;
        ref.slot = pairs[i].patch;
        ref.patch = at;
        if (CmdBufReferenceAllocation(ctx, &ref) != kLayerOk) return kVideoRefused;
    }
    return EndPacket(ctx, &packet);
}

namespace {

ULONG Emit(LayerContext* ctx, const VideoEnginePair* pairs, ULONG count) { return VideoEmitPairs(ctx, pairs, count); }

ULONG Run(LayerContext* ctx, const VideoEngineProgram& p) {
    VideoEnginePair pairs[kVideoEngineMostPairs];
    const ULONG n = VideoEngineBltPairs(p, pairs);
    if (const ULONG r = Emit(ctx, pairs, n)) return r;
    return CmdBufFlushAndReset(ctx) == kLayerOk ? 0 : kVideoRefused;
}

void Corners(const VideoRect& r, LONG out[4]) {
    out[0] = r.left, out[1] = r.top, out[2] = r.right, out[3] = r.bottom;
}

void FillRect(LayerContext* ctx, SurfaceObject* s, const VideoRect& r, ULONG colour) {
    const SurfaceServices* sv = ctx && ctx->subobjects ? ctx->subobjects->surfaces : nullptr;
    if (!sv || !sv->Blt) return;
    SurfBltDesc blt = {};
    blt.destination = s;
    Corners(r, blt.destination_rect);
    blt.flags = kSurfBltFill;
    blt.fill_value = colour;
    sv->Blt(ctx, &blt);
}

// The intermediate of a source in the target's format, kept between blits
// and remade when its size or format changes.
SurfaceObject* Intermediate(LayerContext* ctx, VideoEngineState* e, const SurfaceObject* src,
                            const SurfaceObject* dst) {
    SurfaceObject*& cached = e->intermediate;
    if (cached && (cached->width != src->width || cached->height != src->height || cached->format != dst->format)) {
        Release(ctx, cached);
        cached = nullptr;
    }
    if (!cached) cached = Temporary(ctx, src->width, src->height, dst->format, dst->kind_flags);
    return cached;
}

// A surface blit of the layer between two surfaces: 0, or 5.
ULONG SurfaceBlt(LayerContext* ctx, SurfaceObject* from, const VideoRect& fr, SurfaceObject* to, const VideoRect& tr,
                 ULONG flags) {
    const SurfaceServices* sv = ctx && ctx->subobjects ? ctx->subobjects->surfaces : nullptr;
    if (!sv || !sv->Blt) return 5;
    SurfBltDesc blt = {};
    blt.source = from;
    blt.destination = to;
    Corners(fr, blt.source_rect);
    Corners(tr, blt.destination_rect);
    blt.flags = flags;
    return sv->Blt(ctx, &blt) == 0 ? 0 : 5;
}

// The sub-pictures of the sample records drawn onto the target by the
// surface blit, each with the processor's 16 colours made opaque.
ULONG SubpicturePass(LayerContext* ctx, VideoEngineState* e, SurfaceObject* dst, const VideoBltRecord* records,
                     ULONG count) {
    const SurfaceServices* sv = ctx->subobjects ? ctx->subobjects->surfaces : nullptr;
    const VideoProcessor* proc = ctx->video->processor;
    if (!records || !sv || !sv->CreatePalette || !sv->SetPaletteEntries || !sv->SetSurfacePalette) return 0;
    for (ULONG i = 0; i < count; ++i) {
        const VideoBltRecord& rec = records[i];
        if (!rec.surface || !Inside(rec.source, rec.surface) || !Inside(rec.dest, dst)) continue;
        if (!e->palette && sv->CreatePalette(ctx, 2, kFormatR5G6B5, 0, &e->palette) != 0) return 5;
        ULONG row[16];
        for (ULONG c = 0; c < 16; ++c) row[c] = (proc ? (proc->blend.palette[c] >> 8) & 0xFFFFFF : 0) | 0xFF000000;
        if (sv->SetPaletteEntries(ctx, e->palette, 0, 16, row) != 0) return 5;
        sv->SetSurfacePalette(ctx, rec.surface, e->palette);
        const ULONG r = SurfaceBlt(ctx, rec.surface, rec.source, dst, rec.dest, kVideoBltSubpicture);
        sv->SetSurfacePalette(ctx, rec.surface, nullptr);
        if (r) return r;
    }
    return 0;
}

}  // namespace

VideoEngineState* VideoEngineOf(LayerContext* ctx) {
    VideoObject* v = ctx ? ctx->video : nullptr;
    if (!v) return nullptr;
    if (!v->engine) {
        void* block = nullptr;
        if (HostAllocTagged(sizeof(VideoEngineState), kTagVideo, &block) != kLayerOk || !block) return nullptr;
        std::memset(block, 0, sizeof(VideoEngineState));
        v->engine = static_cast<VideoEngineState*>(block);
    }
    return v->engine;
}

void VideoEngineRelease(LayerContext* ctx, VideoObject* v) {
    if (!v || !v->engine) return;
    Release(ctx, v->engine->intermediate);
    const SurfaceServices* sv = ctx && ctx->subobjects ? ctx->subobjects->surfaces : nullptr;
    if (v->engine->palette && sv && sv->DestroyPalette) sv->DestroyPalette(ctx, v->engine->palette);
    HostFree(v->engine);
    v->engine = nullptr;
}

ULONG VideoEngineBltPairs(const VideoEngineProgram& p, VideoEnginePair out[kVideoEngineMostPairs]) {
    const VwProcessorBank& b = p.bank2 ? kVwBank2 : kVwBank1;
    ULONG n = 0;
    auto put = [&](ULONG reg, ULONG value, ULONG patch = 0, SurfaceObject* s = nullptr) {
        out[n++] = {reg, value, patch, s};
    };
    put(b.colour[0], kVwColourNeutralA);
    put(b.colour[1], kVwColourNeutralB);
    if (p.has_coefficients) {
        for (ULONG c : p.coefficient) put(b.sub_palette, c);
        put(b.sub_pitch, p.coefficient_pitch);
        put(b.sub_offset, p.coefficient_offset & kVwOffsetMask);
    } else if (p.invalid_pitch) {
        put(b.sub_pitch, p.coefficient_pitch);
    }
    ULONG source_pitch = p.source_pitch;
    if (p.reference) {
        put(b.source_pitch, p.reference_pitch | 0x80000000);
        put(b.luma, p.reference_luma, kVideoPatchSource, p.reference);
        put(b.chroma, p.reference_chroma, kVideoPatchSource, p.reference);
        source_pitch |= kVwPitchReference;
    }
    put(b.origin, p.origin);
    put(b.luma, p.luma, kVideoPatchSource, p.source);
    put(b.chroma, p.chroma, kVideoPatchSource, p.source);
    put(b.source_format, p.source_format);
    put(b.source_size, p.source_size);
    put(b.control2, p.control2);
    put(b.scaling, p.scaling);
    put(b.dest_pitch, p.dest_pitch);
    put(b.source_pitch, source_pitch);
    put(b.dest_offset, p.dest_offset, kVideoPatchDest, p.dest);
    put(b.start, p.control | kVwStart);
    put(b.start, p.control | kVwStart | kVwLatch);
    return n;
}

ULONG VideoEngineProcessBlt(LayerContext* ctx, const void* target, const void* records_word) {
    const auto* t = static_cast<const VideoBltTarget*>(target);
    const auto* records = static_cast<const VideoBltRecord*>(records_word);
    if (!t || !t->target || !t->references || t->references > kVideoBltMostReferences || !t->reference[0] ||
        !t->reference[0]->surface)
        return kVideoRefused;
    VideoEngineState* e = VideoEngineOf(ctx);
    if (!e) return 4;
    SurfaceObject* dst = t->target;
    const VideoBltSample& current = *t->reference[0];
    SurfaceObject* src = current.surface;
    const bool swapped = VideoSwappedPacked(src->format);
    if ((!EngineSource(src->format) && !swapped) || !EngineDest(dst->format)) return kVideoRefused;
    if (!Inside(current.source, src) || !Inside(current.dest, dst)) return kVideoRefused;

    // The background under the whole target rectangle, the video over it.
    if (t->has_fill) FillRect(ctx, dst, t->target_rect, t->fill_colour);

    // A source the engine cannot read, or one the blit asks to convert,
    // goes through a temporary YUY2 copy.
    SurfaceObject* temporary = nullptr;
    if (swapped || ((t->flags & kVideoBltFlagConvert) && src->format == kFormatNv12)) {
        temporary = YuyvCopy(ctx, src);
        if (!temporary) return 4;
        src = temporary;
    }

    // An engine that cannot start at an offset copies the whole source
    // into an intermediate of the target's format; the surface blit then
    // takes the rectangles from there onto the target.
    VideoRect engine_source = current.source, engine_dest = current.dest;
    SurfaceObject* engine_target = dst;
    const bool offset = current.source.left != 0 || current.source.top != 0;
    if (!(e->options & kVideoEngineFromOffset) && (ctx->flags & kVideoCtxWholeSource) && offset) {
        engine_target = Intermediate(ctx, e, src, dst);
        if (!engine_target) {
            Release(ctx, temporary);
            return 4;
        }
        engine_source = engine_dest = {0, 0, LONG(src->width), LONG(src->height)};
    }

    VideoEngineProgram p = {};
    if (!Compose(e, src, engine_source, engine_target, engine_dest, &p)) {
        Release(ctx, temporary);
        return kVideoRefused;
    }
    // The descriptor block of the target: blitted, its frame and bank.
    e->frame_index = (e->frame_index + 1) & 7;
    dst->embedded_block2[kDescFlags] |= kDescriptorFlags;
    dst->embedded_block2[kDescFrame] = e->frame_index;
    dst->embedded_block2[kDescField] = p.bank2 ? kDescriptorBank2 : 0;

    // The sub-picture of the last sample record with a surface: its
    // palette (the processor's, as slot 28 set it), pitch and address.
    const VideoProcessor* proc = ctx->video->processor;
    for (ULONG i = t->record_count; records && i-- > 0;) {
        const SurfaceObject* sub = records[i].surface;
        if (!sub) continue;
        p.has_coefficients = 1;
        if (proc) std::memcpy(p.coefficient, proc->blend.palette, sizeof p.coefficient);
        p.coefficient_pitch = (sub->pitch_bytes & kVwPitchMask) | kVwSubValid;
        p.coefficient_offset = sub->video_offset;
        break;
    }
    // Else a source that carries its decode device's sub-picture takes the
    // processor's words; without any, the rule writes an invalid pitch word.
    const ULONG block_pitch = proc ? (proc->blend.control & kVwPitchMask) | kVwSubValid : 0;
    if (!p.has_coefficients && proc && (current.surface->embedded_block2[kDescFlags] & kVideoDescSubpicture)) {
        p.has_coefficients = 1;
        std::memcpy(p.coefficient, proc->blend.palette, sizeof p.coefficient);
        p.coefficient_pitch = block_pitch;
        p.coefficient_offset = proc->blend.address & kVwOffsetMask;
    } else if (!p.has_coefficients && (e->options & kVideoEngineCoefficientRule)) {
        p.invalid_pitch = 1;
        p.coefficient_pitch = block_pitch & ~kVwSubValid;
    }
    // A reference picture beside the current one (the bob device's
    // three-reference blits): the neighbour in time.
    if ((t->mode & kVideoBltModeReferences) && t->references > 1 && t->reference[1] && t->reference[1]->surface &&
        t->reference[1]->surface != current.surface) {
        SurfaceObject* r = t->reference[1]->surface;
        p.reference = r;
        p.reference_pitch = r->pitch_bytes & kVwPitchMask;
        p.reference_luma = r->video_offset;
        p.reference_chroma =
            r->video_offset + (r->format == kFormatNv12 ? std::max(r->aligned_height, r->height) * r->pitch_bytes : 0);
    }
    if (p.reference) {
        p.control |= kVwControlReference;
        p.control2 |= 0x11;
    }
    if (t->flags & kVideoBltFlagOddField) p.control |= kVwControlFieldOdd;
    else if (t->flags & kVideoBltFlagEvenField) p.control |= kVwControlFieldEven;
    else if (t->mode & 0x10) p.control |= kVwControlBobOdd;
    else if (t->mode & 0x8) p.control |= kVwControlBobEven;

    ULONG r = Run(ctx, p);
    Release(ctx, temporary);
    if (r == 0 && engine_target != dst)
        r = SurfaceBlt(ctx, engine_target, current.source, dst, current.dest, kVideoBltIntermediate);
    if (r == 0 && (e->options & kVideoEngineSubpicture) && (t->mode & kVideoBltModeReferences))
        r = SubpicturePass(ctx, e, dst, records, t->record_count);
    return r;
}

ULONG VideoProgramScaleBlt(LayerContext* ctx, const VideoScaleRequest* q) {
    if (!q || !q->source || !q->dest || !EngineSource(q->source->format) || !EngineDest(q->dest->format))
        return kVideoRefused;
    VideoEngineState* e = VideoEngineOf(ctx);
    if (!e) return 4;
    VideoEngineProgram p = {};
    if (!Compose(e, q->source, q->source_rect, q->dest, q->dest_rect, &p)) return kVideoRefused;
    p.control |= q->field & kVwControlFieldMask;
    return Run(ctx, p);
}

ULONG VideoEngineStretchBlt(LayerContext* ctx, const void* request) {
    return VideoProgramScaleBlt(ctx, static_cast<const VideoScaleRequest*>(request));
}

ULONG VideoEngineFinishBlt(LayerContext* ctx, const void* request) {
    const auto* q = static_cast<const VideoFinishRequest*>(request);
    if (!q || !q->temporary || !q->target) return kVideoRefused;
    if (!VideoProcAmpInRange(q->amp)) return kVideoRefused;
    if (!Inside(q->dest, q->target) || !Inside(q->dest, q->temporary)) return 5;
    if (q->target->format == kFormatYuy2 && q->temporary->format == kFormatYuy2) {
        // Both YUY2: the blitted rectangle copied and adjusted on the CPU.
        Mapped from(ctx, q->temporary), to(ctx, q->target);
        const VideoPlane s = from.Plane(2), d = to.Plane(2);
        if (!s.data || !d.data) return 5;
        const ULONG left = static_cast<ULONG>(q->dest.left) & ~1u;
        for (ULONG y = static_cast<ULONG>(q->dest.top); y < static_cast<ULONG>(q->dest.bottom); ++y)
            std::memcpy(d.data + uint64_t{y} * d.pitch + 2 * left, s.data + uint64_t{y} * s.pitch + 2 * left,
                        uint64_t{static_cast<ULONG>(q->dest.right) - left} * 2);
        VideoCpuProcAmp(d, q->dest, q->amp);
        return 0;
    }
    // An RGB target: the engine copies the temporary with the adjusted
    // colour words, which the target's descriptor block keeps.
    ULONG words[2];
    VideoColourAdjustWords(q->amp, words);
    VideoEngineState* e = VideoEngineOf(ctx);
    if (!e) return 5;
    VideoEngineProgram p = {};
    if (!Compose(e, q->temporary, q->dest, q->target, q->dest, &p)) return 5;
    VideoEnginePair pairs[kVideoEngineMostPairs];
    const ULONG n = VideoEngineBltPairs(p, pairs);
    pairs[0].value = words[0];
    pairs[1].value = words[1];
    if (Emit(ctx, pairs, n) != 0 || CmdBufFlushAndReset(ctx) != kLayerOk) return 5;
    q->target->embedded_block2[kDescFlags] |= kDescriptorAdjusted;
    q->target->embedded_block2[kDescAdjust] = words[0];
    q->target->embedded_block2[kDescAdjust + 1] = words[1];
    return 0;
}

bool VideoNeedsPresentConversion(ULONG format) { return format == kFormatYuy2 || format == kFormatNv12; }

ULONG VideoConvertForPresent(LayerContext* ctx, SurfaceObject* surface, SurfaceObject** out) {
    if (!ctx || !surface || !out || !VideoNeedsPresentConversion(surface->format)) return 0;
    const SurfaceServices* sv = Surfaces(ctx);
    if (!sv || !sv->GetPointer || !sv->SetPointer) return 0;
    auto* shadow = static_cast<SurfaceObject*>(sv->GetPointer(surface, kSurfPtrShadow));
    if (shadow && (shadow->width != surface->width || shadow->height != surface->height)) {
        sv->SetPointer(surface, kSurfPtrShadow, nullptr);
        Release(ctx, shadow);
        shadow = nullptr;
    }
    if (!shadow) {
        shadow = Temporary(ctx, surface->width, surface->height, kFormatX8R8G8B8, surface->kind_flags);
        if (!shadow) return 4;
        if (sv->Link) sv->Link(ctx, surface, shadow);
        sv->SetPointer(surface, kSurfPtrShadow, shadow);
    }
    const VideoRect all{0, 0, static_cast<LONG>(surface->width), static_cast<LONG>(surface->height)};
    const VideoScaleRequest q{surface, shadow, all, all};
    if (const ULONG r = VideoProgramScaleBlt(ctx, &q)) return r;
    *out = shadow;
    return 0;
}
