#include "UserModeDX/front/video_process.h"

#include <cstring>
#include <initializer_list>

#include "UserModeDX/front/d3d_caps.h"
#include "UserModeDX/front/debug_names.h"
#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/resources.h"
#include "UserModeDX/front/runtime_callbacks.h"
#include "layer/hal/adapter_record.h"
#include "layer/video/video_cpu_passes.h"
#include "layer/video/video_engine_blt.h"
#include "layer/video/video_object.h"
#include "layer/video/video_overlay.h"
#include "layer/video/video_proc_ops.h"

namespace {

// The two devices, progressive first.
constexpr GUID kProgressive = {0x5A54A0C9, 0xC7EC, 0x4BD9, {0x8E, 0xDE, 0xF3, 0xC7, 0x5D, 0xC4, 0x39, 0x3B}};
constexpr GUID kBob = {0x335AA36E, 0x7884, 0x43A4, {0x9C, 0x91, 0x7F, 0x87, 0xFA, 0xF3, 0xE3, 0x7E}};
constexpr D3DDDIFORMAT kTargetFormats[3] = {D3DDDIFMT_YUY2, D3DDDIFMT_X8R8G8B8, D3DDDIFMT_A8R8G8B8};
constexpr ULONG kSubstreamFormat = D3DDDIFMT_AI44;
constexpr ULONG kLayerYuy2 = 0x1023;
constexpr ULONG kMostSampleFormat = 7;
// ProcAmp controls and the ranges the finishing pass accepts.
constexpr ULONG kProcAmpBrightness = 1, kProcAmpContrast = 2, kProcAmpHue = 4, kProcAmpSaturation = 8;

bool Same(const GUID* a, const GUID& b) { return a && std::memcmp(a, &b, sizeof b) == 0; }
bool KnownDevice(const GUID* g) { return Same(g, kProgressive) || Same(g, kBob); }
bool KnownTarget(D3DDDIFORMAT f) {
    for (D3DDDIFORMAT t : kTargetFormats)
        if (t == f) return true;
    return false;
}

// An accepted video description: NV12, YUY2 or UYVY; the extended format
// a sample format and nothing else; sizes and rates usable.
bool Accepted(D3dDevice* d, const DXVADDI_VIDEODESC* v) {
    if (!v) return false;
    if (v->Format != D3DDDIFMT_NV12 && v->Format != D3DDDIFMT_YUY2 && v->Format != D3DDDIFMT_UYVY) return false;
    if (v->SampleFormat > kMostSampleFormat) return false;
    const ULONG side = D3dMaxSurfaceSide(d->family);
    if (!v->SampleWidth || !v->SampleHeight || v->SampleWidth > side || v->SampleHeight > side) return false;
    for (const DXVADDI_FREQUENCY& f : {v->InputSampleFreq, v->OutputFrameFreq})
        if (!f.Numerator || !f.Denominator || f.Numerator == 0xFFFFFFFF || f.Denominator == 0xFFFFFFFF) return false;
    return true;
}

HRESULT Put(const D3DDDIARG_GETCAPS* a, const void* src, ULONG size) {
    if (!a->pData || a->DataSize < size) return D3DERR_INVALIDCALL;
    std::memcpy(a->pData, src, size);
    return S_OK;
}
HRESULT PutCount(const D3DDDIARG_GETCAPS* a, ULONG n) { return Put(a, &n, sizeof n); }

DXVADDI_FIXED32 Fixed(double v) {
    const auto whole = static_cast<LONG>(v >= 0 ? v : v - 0.99999);
    return {static_cast<USHORT>((v - whole) * 65536.0), static_cast<int16_t>(whole)};
}
float FromFixed(DXVADDI_FIXED32 f) { return static_cast<float>(f.Value + f.Fraction / 65536.0); }

const VideoServices* Services(D3dDevice* d) {
    const VideoServices* v = d ? D3dVideo(d->layer) : nullptr;
    return v && v->CreateObject && v->GetParam && v->SetParam && v->ProcessBlt ? v : nullptr;
}

// Makes an object current for one call.
class Current {
public:
    Current(LayerContext* ctx, VideoObject* video) : ctx_(ctx), saved_(ctx->video) { CtxSetVideoObject(ctx, video); }
    ~Current() { CtxSetVideoObject(ctx_, saved_); }
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;

private:
    LayerContext* ctx_;
    VideoObject* saved_;
};

// The video-process object a handle names among the device's live ones.
VideoObject* Find(D3dDevice* d, HANDLE handle) {
    VideoObject* own = d && d->layer ? d->layer->video : nullptr;
    for (VideoObject* v = own ? own->next_device : nullptr; v; v = v->next_device)
        if (v == handle && v->device_class == kVideoClassProcess) return v;
    return nullptr;
}

// Parameter 19 of the context's own object: its first byte 1 asks for the
// processor to be opened and closed with the devices.
bool ProcessorWanted(const VideoServices* v, LayerContext* ctx, ULONG words[3]) {
    ULONG answer[4] = {};
    VideoParamRecord q{kVideoParamOptions, nullptr, answer};
    if (v->GetParam(ctx, &q) != 0 || (answer[0] & 0xFF) != 1) return false;
    std::memcpy(words, answer + 1, 3 * sizeof(ULONG));
    return true;
}

// The ProcAmp range of one control (the finishing pass's limits).
bool ProcAmpRange(ULONG control, DXVADDI_VALUERANGE* r) {
    switch (control) {
    case kProcAmpBrightness: *r = {Fixed(-100), Fixed(100), Fixed(0), Fixed(1)}; return true;
    case kProcAmpContrast: *r = {Fixed(0), Fixed(10), Fixed(1), Fixed(0.01)}; return true;
    case kProcAmpHue: *r = {Fixed(-180), Fixed(180), Fixed(0), Fixed(1)}; return true;
    case kProcAmpSaturation: *r = {Fixed(0), Fixed(10), Fixed(1), Fixed(0.01)}; return true;
    default: return false;
    }
}

}  // namespace

HRESULT D3dVideoProcessCaps(D3dDevice* d, const D3DDDIARG_GETCAPS* a) {
    if (!d || !a) return E_INVALIDARG;
    const auto* in = static_cast<const DXVADDI_VIDEOPROCESSORINPUT*>(a->pInfo);
    const GUID* guid = in ? in->pVideoProcGuid : nullptr;
    switch (a->Type) {
    case D3DDDICAPS_GETVIDEOPROCESSORDEVICEGUIDCOUNT:
        return Accepted(d, static_cast<const DXVADDI_VIDEODESC*>(a->pInfo)) ? PutCount(a, 2) : D3DERR_INVALIDCALL;
    case D3DDDICAPS_GETVIDEOPROCESSORDEVICEGUIDS: {
        const GUID both[2] = {kProgressive, kBob};
        return Put(a, both, sizeof both);
    }
    case D3DDDICAPS_GETVIDEOPROCESSORRTFORMATCOUNT: return KnownDevice(guid) ? PutCount(a, 3) : D3DERR_INVALIDCALL;
    case D3DDDICAPS_GETVIDEOPROCESSORRTFORMATS:
        return KnownDevice(guid) ? Put(a, kTargetFormats, sizeof kTargetFormats) : D3DERR_INVALIDCALL;
    case D3DDDICAPS_GETVIDEOPROCESSORRTSUBSTREAMFORMATCOUNT:
        return KnownDevice(guid) ? PutCount(a, 1) : D3DERR_INVALIDCALL;
    case D3DDDICAPS_GETVIDEOPROCESSORRTSUBSTREAMFORMATS:
        return KnownDevice(guid) ? Put(a, &kSubstreamFormat, 4) : D3DERR_INVALIDCALL;
    case D3DDDICAPS_GETVIDEOPROCESSORCAPS: {
        if (!KnownDevice(guid)) return E_INVALIDARG;
        if (!KnownTarget(in->RenderTargetFormat)) return D3DERR_INVALIDCALL;
        const VideoServices* v = Services(d);
        VideoProcessorCaps caps = {};
        VideoParamRecord q{kVideoParamProcessorCaps, guid, &caps};
        if (!v || v->GetParam(d->layer, &q) != 0) return E_INVALIDARG;
        DXVADDI_VIDEOPROCESSORCAPS out = {};
        out.InputPool = 3;
        // Three references: the previous and the next field beside the current one.
        out.NumForwardRefSamples = out.NumBackwardRefSamples = caps.references >= 3 ? 1 : 0;
        out.DeinterlaceTechnology = Same(guid, kBob) ? 0x2 : 0;  // bob line replication
        out.ProcAmpControlCaps = kProcAmpBrightness | kProcAmpContrast | kProcAmpHue | kProcAmpSaturation;
        out.VideoProcessorOperations = caps.operations;
        return Put(a, &out, sizeof out);
    }
    case D3DDDICAPS_GETPROCAMPRANGE: {
        if (!KnownDevice(guid)) return E_INVALIDARG;
        if (!KnownTarget(in->RenderTargetFormat)) return D3DERR_INVALIDCALL;
        const auto* q = static_cast<const DXVADDI_QUERYPROCAMPINPUT*>(a->pInfo);
        DXVADDI_VALUERANGE range = {};
        if (!ProcAmpRange(q->ProcAmpCap, &range)) return E_INVALIDARG;
        return Put(a, &range, sizeof range);
    }
    case D3DDDICAPS_FILTERPROPERTYRANGE:
        // No filter is supported.
        if (!KnownDevice(guid)) return E_INVALIDARG;
        return KnownTarget(in->RenderTargetFormat) ? D3DERR_INVALIDCALL : E_INVALIDARG;
    case D3DDDICAPS_GETEXTENSIONGUIDCOUNT: return PutCount(a, 0);
    case D3DDDICAPS_GETEXTENSIONGUIDS: return S_OK;
    default: return D3DERR_INVALIDCALL;
    }
}

HRESULT D3dCreateVideoProcessDevice(D3dDevice* d, const void* p) {
    auto* a = static_cast<D3DDDIARG_CREATEVIDEOPROCESSDEVICE*>(const_cast<void*>(p));
    if (!d || !a || !KnownDevice(a->pVideoProcGuid) || !Accepted(d, &a->VideoDesc)) return E_INVALIDARG;
    a->hVideoProcess = nullptr;
    const VideoServices* v = Services(d);
    LayerContext* ctx = d->layer;
    VideoObject* own = ctx ? ctx->video : nullptr;
    VideoObject* object = nullptr;
    if (!v || !own || v->CreateObject(ctx, &object) != 0 || !object) return E_OUTOFMEMORY;
    {
        Current current(ctx, object);
        const VideoDeviceRecord device{a->pVideoProcGuid, a->VideoDesc.SampleWidth, a->VideoDesc.SampleHeight,
                                       static_cast<ULONG>(a->VideoDesc.Format), kVideoClassProcess};
        v->SetParam(ctx, kVideoParamDevice, &device);
        v->SetParam(ctx, kVideoParamLink, own);
    }
    ULONG words[3];
    if (ProcessorWanted(v, ctx, words) && own->row && own->row->OpenProcessor) {
        const ULONG request[5] = {1, words[0], words[1], words[2], 0};
        if (own->row->OpenProcessor(ctx, request) != 0) {
            // The object is not handed out when its processor cannot open.
            Current current(ctx, object);
            v->DestroyObject(ctx, &object);
            return E_OUTOFMEMORY;
        }
    }
    object->next_device = own->next_device;
    own->next_device = object;
    a->hVideoProcess = object;
    return S_OK;
}

HRESULT D3dDestroyVideoProcessDevice(D3dDevice* d, const void* handle) {
    const VideoServices* v = Services(d);
    VideoObject* object = v ? Find(d, const_cast<void*>(handle)) : nullptr;
    if (!object) return E_INVALIDARG;
    LayerContext* ctx = d->layer;
    VideoObject* own = ctx->video;
    for (VideoObject** at = &own->next_device; *at; at = &(*at)->next_device) {
        if (*at == object) {
            // Unlinked whole: an object destroyed with a chain takes the chain along.
            *at = object->next_device;
            object->next_device = nullptr;
            break;
        }
    }
    {
        Current current(ctx, object);
        v->DestroyObject(ctx, &object);
    }
    ULONG words[3];
    if (ProcessorWanted(v, ctx, words) && own->row && own->row->CloseProcessor) {
        const ULONG request[5] = {};
        own->row->CloseProcessor(ctx, request);
    }
    return S_OK;
}

HRESULT D3dSetVideoProcessRenderTarget(D3dDevice* d, const void* p) {
    const auto* a = static_cast<const D3DDDIARG_SETVIDEOPROCESSRENDERTARGET*>(p);
    const VideoServices* v = Services(d);
    VideoObject* object = v && a ? Find(d, a->hVideoProcess) : nullptr;
    if (!object) return E_INVALIDARG;
    const D3dResource* r = D3dUsableResource(d, a->hRenderTarget);
    SurfaceObject* surface = r ? D3dSubresourceSurface(r, a->SubResourceIndex) : nullptr;
    if (!surface) return D3DERR_INVALIDCALL;
    Current current(d->layer, object);
    const VideoTargetRecord target{surface, a->SubResourceIndex};
    return v->SetParam(d->layer, kVideoParamTarget, &target) == 0 ? S_OK : D3DERR_INVALIDCALL;
}

HRESULT D3dVideoProcessBlt(D3dDevice* d, const void* p) {
    const auto* a = static_cast<const D3DDDIARG_VIDEOPROCESSBLT*>(p);
    const VideoServices* v = Services(d);
    if (!a || !v || !a->pSrcSurfaces || !a->NumSrcSurfaces || a->NumSrcSurfaces > kVideoBltMostSamples)
        return E_INVALIDARG;
    const ULONG dest_format = a->DestFormat & 0xFF, first_format = a->pSrcSurfaces[0].SampleFormat & 0xFF;
    if (!dest_format || dest_format > kMostSampleFormat || !first_format || first_format > kMostSampleFormat)
        return E_INVALIDARG;
    VideoObject* object = Find(d, a->hVideoProcess);
    if (!object) return E_INVALIDARG;
    LayerContext* ctx = d->layer;
    Current current(ctx, object);
    UCHAR guid[16] = {};
    VideoDeviceRecord device{guid, 0, 0, 0, 0};
    VideoTargetRecord target{};
    VideoParamRecord qd{kVideoParamDevice, nullptr, &device}, qt{kVideoParamTarget, nullptr, &target};
    if (v->GetParam(ctx, &qd) != 0 || v->GetParam(ctx, &qt) != 0 || !target.surface) return E_INVALIDARG;

    // ProcAmp values other than the neutral ones, within the ranges, go
    // through a temporary YUY2 surface the finishing pass adjusts.
    const VideoProcAmp amp{FromFixed(a->ProcAmpValues.Brightness), FromFixed(a->ProcAmpValues.Contrast),
                           FromFixed(a->ProcAmpValues.Hue), FromFixed(a->ProcAmpValues.Saturation)};
    const bool neutral = amp.brightness == 0 && amp.contrast == 1 && amp.hue == 0 && amp.saturation == 1;
    SurfaceObject* temporary = nullptr;
    const SurfaceServices* sv = D3dSurfaces(ctx);
    if (!neutral && VideoProcAmpInRange(amp)) {
        if (!sv || !sv->Create || !sv->Place || !sv->Free) return E_OUTOFMEMORY;
        SurfCreateDesc desc = {};
        desc.placement = 2;
        desc.width = D3dSurfParam(ctx, target.surface, kSurfParamWidth);
        desc.height = D3dSurfParam(ctx, target.surface, kSurfParamHeight);
        desc.depth = 1;
        desc.format = kLayerYuy2;
        desc.kind = D3dSurfParam(ctx, target.surface, kSurfParamKind);
        if (sv->Create(ctx, &desc, &temporary) != 0 || !temporary || sv->Place(ctx, temporary) != 0) {
            if (temporary) sv->Free(ctx, temporary);
            D3dDebugPrintLine("LH_DXVA:: VPBlt Create temporary buffer failed\r\n");
            return E_OUTOFMEMORY;
        }
    }

    VideoBltSample samples[kVideoBltMostSamples] = {};
    for (ULONG i = 0; i < a->NumSrcSurfaces; ++i) {
        const DXVADDI_VIDEOSAMPLE& s = a->pSrcSurfaces[i];
        const D3dResource* r = D3dUsableResource(d, s.SrcResource);
        SurfaceObject* surface = r ? D3dSubresourceSurface(r, s.SrcSubResourceIndex) : nullptr;
        if (!surface) {
            if (temporary) sv->Free(ctx, temporary);
            return E_INVALIDARG;
        }
        samples[i] = {surface, s.SampleFormat & 0xFF, {s.SrcRect.left, s.SrcRect.top, s.SrcRect.right, s.SrcRect.bottom},
                      {s.DstRect.left, s.DstRect.top, s.DstRect.right, s.DstRect.bottom},
                      static_cast<float>(FromFixed(s.PlanarAlpha))};
    }
    VideoBltRequest q = {};
    q.target = temporary ? temporary : target.surface;
    q.target_rect = {a->TargetRect.left, a->TargetRect.top, a->TargetRect.right, a->TargetRect.bottom};
    q.has_background = 1;
    q.background_cr = a->BackgroundColor.Cr, q.background_cb = a->BackgroundColor.Cb, q.background_y = a->BackgroundColor.Y;
    q.device_guid = guid;
    q.sample_count = a->NumSrcSurfaces;
    q.samples = samples;
    HRESULT hr = E_INVALIDARG;
    if (v->ProcessBlt(ctx, &q) == 0) {
        hr = S_OK;
        if (temporary) {
            const VideoFinishRequest finish{temporary, target.surface, samples[0].source, q.target_rect, amp};
            if (!object->row || object->row->FinishProcessBlt(ctx, &finish) != 0) hr = E_INVALIDARG;
        }
        if (hr == S_OK) D3dFlush(d);
    }
    if (temporary) sv->Free(ctx, temporary);
    return hr;
}

HRESULT D3dTranslateOverlayInfo(const DXVADDI_OVERLAYINFO& info, const OverlaySourceFormat& source,
                                ULONG display_bits, SurfaceObject* surface, VideoOverlayDesc* out) {
    if (!out) return E_INVALIDARG;
    *out = {};
    const bool dest = (info.Flags & (DXVADDI_OVERLAY_DESTKEY | DXVADDI_OVERLAY_DESTKEYRANGE)) != 0;
    const bool src = (info.Flags & (DXVADDI_OVERLAY_SRCKEY | DXVADDI_OVERLAY_SRCKEYRANGE)) != 0;
    if (dest && src) return D3DERR_UNSUPPORTEDOVERLAY;
    const bool range = (info.Flags & (DXVADDI_OVERLAY_DESTKEYRANGE | DXVADDI_OVERLAY_SRCKEYRANGE)) != 0;
    out->key_low = info.ColorKeyLow;
    out->key_high = range ? info.ColorKeyHigh : info.ColorKeyLow;
    if (dest) {
        out->key_kind = kOverlayKeyDest | (display_bits == 8 ? 4u : display_bits == 16 ? 0x10u : 0x20u);
    } else if (src) {
        ULONG kind = kOverlayKeySource;
        const ULONG yv12 = D3dFourCC('Y', 'V', '1', '2'), yuy2 = D3DDDIFMT_YUY2, uyvy = D3DDDIFMT_UYVY;
        if (source.fourcc == yv12 || source.fourcc == yuy2) {
            // The luma byte into the top byte; the high key keeps the other
            // bytes open (computed unsigned).
            out->key_low = (out->key_low & 0xFF) << 24;
            out->key_high = (out->key_high & 0xFF) << 16 | 0xFF00FFFFu;
            kind |= 0x40;
        } else if (source.fourcc == uyvy) {
            out->key_low = (out->key_low & 0xFF00) << 8 | 0xFF000000u;
            out->key_high = (out->key_high & 0xFF00) << 8 | 0xFF00FFFFu;
            kind |= 0x40;
        } else if (source.fourcc) {
            return D3DERR_UNSUPPORTEDOVERLAY;
        } else if (source.palette) {
            return D3DERR_UNSUPPORTEDOVERLAY;
        } else if (source.bits == 8) {
            kind |= 4;
        } else if (source.bits == 16 && source.red_mask == 0x7C00 && source.green_mask == 0x3E0 &&
                   source.blue_mask == 0x1F) {
            kind |= 8;
        } else if (source.bits == 16 && source.red_mask == 0xF800 && source.green_mask == 0x7E0 &&
                   source.blue_mask == 0x1F) {
            kind |= 0x10;
        } else if (source.bits == 32) {
            kind |= 0x20;
        } else {
            return D3DERR_UNSUPPORTEDOVERLAY;
        }
        out->key_kind = kind;
    }
    out->source = info.SrcRect;
    out->dest = info.DstRect;
    if (info.Flags & DXVADDI_OVERLAY_MIRROR_LEFTRIGHT) out->flags |= kOverlayFlagMirrorLeftRight;
    if (info.Flags & DXVADDI_OVERLAY_MIRROR_UPDOWN) out->flags |= kOverlayFlagMirrorUpDown;
    out->flags |= kOverlayFlagShown;
    out->surface = surface;
    return S_OK;
}

namespace {

// Colour-control flags of the runtime's record.
constexpr ULONG kColorBrightness = 0x1, kColorContrast = 0x2, kColorHue = 0x4, kColorSaturation = 0x8;

// The source format the key translation reads, from the format asked for.
OverlaySourceFormat SourceFormat(LayerContext* ctx, SurfaceObject* s) {
    OverlaySourceFormat f = {};
    const ULONG asked = D3dSurfParam(ctx, s, kSurfParamRequestedFormat);
    switch (asked) {
    case D3DDDIFMT_R5G6B5: f = {0, 16, 0xF800, 0x7E0, 0x1F, false}; break;
    case D3DDDIFMT_X1R5G5B5:
    case D3DDDIFMT_A1R5G5B5: f = {0, 16, 0x7C00, 0x3E0, 0x1F, false}; break;
    case D3DDDIFMT_X8R8G8B8:
    case D3DDDIFMT_A8R8G8B8: f = {0, 32, 0xFF0000, 0xFF00, 0xFF, false}; break;
    case D3DDDIFMT_P8: f = {0, 8, 0, 0, 0, true}; break;
    default: f = {asked, 16, 0, 0, 0, false}; break;  // a four-character code
    }
    return f;
}

ULONG DisplayBits(LayerContext* ctx) {
    ULONG mode[kHwFormatBlockBytes / 4] = {};
    HwInfoRequest q = {kHwInfoFormat, ctx->unit, mode, sizeof mode};
    return CtxGetHwInfo(ctx, &q) == kLayerOk && mode[kHwModeBitsPerPixel] ? mode[kHwModeBitsPerPixel] : 32;
}

// The overlay handle: the context's own video object, with the row ready.
VideoObject* OverlayObject(D3dDevice* d, HANDLE handle) {
    VideoObject* own = d && d->layer ? d->layer->video : nullptr;
    return own && own->row && (!handle || handle == own) ? own : nullptr;
}

// A sub-resource's surface and its pitch, or null.
SurfaceObject* OverlaySurface(D3dDevice* d, HANDLE resource, ULONG index) {
    const D3dResource* r = D3dUsableResource(d, resource);
    return r && index < r->count ? D3dSubresourceSurface(r, index) : nullptr;
}

bool Inside(const D3DDDI_RECT& r, LONG width, LONG height) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= width && r.bottom <= height;
}

// The layer's description of the runtime's overlay information.
HRESULT Describe(D3dDevice* d, const DXVADDI_OVERLAYINFO& info, OverlayDescription* out) {
    LayerContext* ctx = d->layer;
    SurfaceObject* s = OverlaySurface(d, info.hResource, info.SubResourceIndex);
    if (!s) return D3DERR_INVALIDCALL;
    const LONG width = LONG(D3dSurfParam(ctx, s, kSurfParamWidth)), height = LONG(D3dSurfParam(ctx, s, kSurfParamHeight));
    if (!Inside(info.SrcRect, width, height) || info.DstRect.left < 0 || info.DstRect.top < 0 ||
        info.DstRect.right <= info.DstRect.left || info.DstRect.bottom <= info.DstRect.top ||
        info.DstRect.right > 0xFFFF || info.DstRect.bottom > 0xFFFF)
        return D3DERR_INVALIDCALL;
    VideoOverlayDesc t = {};
    if (const HRESULT hr = D3dTranslateOverlayInfo(info, SourceFormat(ctx, s), DisplayBits(ctx), s, &t)) return hr;
    *out = {};
    out->key_kind = t.key_kind, out->key_low = t.key_low, out->key_high = t.key_high;
    out->source = {t.source.left, t.source.top, t.source.right, t.source.bottom};
    out->dest = {t.dest.left, t.dest.top, t.dest.right, t.dest.bottom};
    out->flags = t.flags;
    out->surface = s;
    out->pitch = D3dSurfParam(ctx, s, kSurfParamPitchBytes);
    out->format = D3dSurfParam(ctx, s, kSurfParamFormat);
    return S_OK;
}

}  // namespace

HRESULT D3dCreateOverlay(D3dDevice* d, const void* p) {
    auto* a = static_cast<D3DDDIARG_CREATEOVERLAY*>(const_cast<void*>(p));
    VideoObject* own = OverlayObject(d, nullptr);
    if (!a || !own) return E_INVALIDARG;
    OverlayDescription desc;
    if (const HRESULT hr = Describe(d, a->OverlayInfo, &desc)) return hr;
    LayerContext* ctx = d->layer;
    if (VideoAlignOverlayRect(ctx, &desc) != 0 || VideoInitOverlayColorControls(ctx) != 0) return D3DERR_INVALIDCALL;
    if (VideoUpdateOverlay(ctx) != 0) {
        VideoDestroyOverlay(ctx);
        return D3DERR_INVALIDCALL;
    }
    a->hOverlay = own;
    return S_OK;
}

HRESULT D3dUpdateOverlay(D3dDevice* d, const void* p) {
    const auto* a = static_cast<const D3DDDIARG_UPDATEOVERLAY*>(p);
    if (!a || !a->hOverlay || !OverlayObject(d, a->hOverlay)) return E_INVALIDARG;
    const VideoOverlayState* s = VideoOverlayOf(d->layer);
    if (!s || !s->active) return E_INVALIDARG;
    OverlayDescription desc;
    if (const HRESULT hr = Describe(d, a->OverlayInfo, &desc)) return hr;
    D3dFlush(d);
    if (VideoAlignOverlayRect(d->layer, &desc) != 0 || VideoUpdateOverlay(d->layer) != 0) return D3DERR_INVALIDCALL;
    return S_OK;
}

HRESULT D3dFlipOverlay(D3dDevice* d, const void* p) {
    const auto* a = static_cast<const D3DDDIARG_FLIPOVERLAY*>(p);
    if (!a || !a->hOverlay || !OverlayObject(d, a->hOverlay)) return E_INVALIDARG;
    const VideoOverlayState* s = VideoOverlayOf(d->layer);
    if (!s || !s->active) return E_INVALIDARG;
    SurfaceObject* surface = OverlaySurface(d, a->hSource, a->SourceSubResourceIndex);
    if (!surface) return D3DERR_INVALIDCALL;
    // The shown window must fit the new surface.
    const LONG width = LONG(D3dSurfParam(d->layer, surface, kSurfParamWidth));
    const LONG height = LONG(D3dSurfParam(d->layer, surface, kSurfParamHeight));
    if (s->desc.source.right > width || s->desc.source.bottom > height) return D3DERR_INVALIDCALL;
    D3dFlush(d);
    const ULONG pitch = D3dSurfParam(d->layer, surface, kSurfParamPitchBytes);
    return VideoFlipOverlay(d->layer, surface, pitch, a->Flags) == 0 ? S_OK : D3DERR_INVALIDCALL;
}

HRESULT D3dGetOverlayColorControls(D3dDevice* d, const void* p) {
    auto* a = static_cast<D3DDDIARG_OVERLAYCOLORCONTROLS*>(const_cast<void*>(p));
    VideoColourControls c = {};
    if (!a || !a->hOverlay || !OverlayObject(d, a->hOverlay) || VideoGetOverlayColorControls(d->layer, &c) != 0)
        return E_INVALIDARG;
    DXVADDI_OVERLAYCOLORCONTROLS& out = a->ColorControls;
    out = {};
    out.Flags = kColorBrightness | kColorContrast | kColorHue | kColorSaturation;
    out.Brightness = c.brightness, out.Contrast = c.contrast, out.Hue = c.hue, out.Saturation = c.saturation;
    return S_OK;
}

HRESULT D3dSetOverlayColorControls(D3dDevice* d, const void* p) {
    const auto* a = static_cast<const D3DDDIARG_OVERLAYCOLORCONTROLS*>(p);
    VideoColourControls c = {};
    if (!a || !a->hOverlay || !OverlayObject(d, a->hOverlay) || VideoGetOverlayColorControls(d->layer, &c) != 0)
        return E_INVALIDARG;
    const DXVADDI_OVERLAYCOLORCONTROLS& in = a->ColorControls;
    // The runtime's ranges: brightness 0..10000, contrast and saturation
    // 0..20000, hue -180..180.
    auto within = [](LONG v, LONG lo, LONG hi) { return v >= lo && v <= hi; };
    if (((in.Flags & kColorBrightness) && !within(in.Brightness, 0, 10000)) ||
        ((in.Flags & kColorContrast) && !within(in.Contrast, 0, 20000)) ||
        ((in.Flags & kColorHue) && !within(in.Hue, -180, 180)) ||
        ((in.Flags & kColorSaturation) && !within(in.Saturation, 0, 20000)))
        return E_INVALIDARG;
    if (in.Flags & kColorBrightness) c.brightness = in.Brightness;
    if (in.Flags & kColorContrast) c.contrast = in.Contrast;
    if (in.Flags & kColorHue) c.hue = in.Hue;
    if (in.Flags & kColorSaturation) c.saturation = in.Saturation;
    return VideoSetOverlayColorControls(d->layer, c) == 0 ? S_OK : E_INVALIDARG;
}

HRESULT D3dDestroyOverlay(D3dDevice* d, const void* p) {
    const auto* a = static_cast<const D3DDDIARG_DESTROYOVERLAY*>(p);
    if (!a || !a->hOverlay || !OverlayObject(d, a->hOverlay)) return E_INVALIDARG;
    return VideoDestroyOverlay(d->layer) == 0 ? S_OK : E_INVALIDARG;
}

void D3dReleaseVideo(D3dDevice* d) {
    LayerContext* ctx = d ? d->layer : nullptr;
    VideoObject* own = ctx ? ctx->video : nullptr;
    const VideoServices* v = Services(d);
    if (!own || !v || !v->DestroyObject) return;
    while (VideoObject* object = own->next_device) {
        // A video-process device goes as its destroy function takes it,
        // processor close included.
        if (object->device_class == kVideoClassProcess && D3dDestroyVideoProcessDevice(d, object) == S_OK) continue;
        own->next_device = object->next_device;
        object->next_device = nullptr;
        Current current(ctx, object);
        v->DestroyObject(ctx, &object);
    }
    // The overlay goes off however many creates it counted.
    while (own->overlay && own->overlay->uses && VideoDestroyOverlay(ctx) == 0) {
    }
}
