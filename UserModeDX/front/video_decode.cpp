#include "UserModeDX/front/video_decode.h"

#include <cstring>

#include "UserModeDX/front/d3d_caps.h"
#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/resources.h"
#include "layer/core/host_services.h"

namespace {

// The one decode mode offered: MPEG-2 motion compensation with host residuals.
constexpr GUID kModeMpeg2MoComp = {0xE6A9F44B, 0x61B0, 0x4563, {0x9E, 0xA4, 0x63, 0xD2, 0xA3, 0xC6, 0xFE, 0x66}};
constexpr GUID kNoEncrypt = {0x1B81BED0, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
constexpr ULONG kBufferKinds = 7;
constexpr USHORT kMinRenderTargets = 3;

bool IsDecodeGuid(const GUID* g) { return g && std::memcmp(g, &kModeMpeg2MoComp, sizeof(GUID)) == 0; }

const GUID* InputGuid(const D3DDDIARG_GETCAPS* a) {
    const auto* in = static_cast<const DXVADDI_DECODEINPUT*>(a->pInfo);
    return in ? in->pGuid : nullptr;
}

HRESULT Put(const D3DDDIARG_GETCAPS* a, const void* src, ULONG size) {
    if (!a->pData || a->DataSize < size) return D3DERR_INVALIDCALL;
    std::memcpy(a->pData, src, size);
    return S_OK;
}
HRESULT PutCount(const D3DDDIARG_GETCAPS* a, ULONG count) { return Put(a, &count, sizeof count); }

// The generation's render-target formats.
bool Formats(D3dDevice* d, VideoFormatListRecord* list) {
    const VideoServices* v = D3dVideo(d->layer);
    VideoParamRecord request{1, &kModeMpeg2MoComp, list};
    return v && v->GetParam && v->GetParam(d->layer, &request) == 0 && list->formats;
}

// Makes a decode object current for one call.
class CurrentDecode {
public:
    CurrentDecode(LayerContext* ctx, VideoObject* video) : ctx_(ctx), saved_(ctx->video) { CtxSetVideoObject(ctx, video); }
    ~CurrentDecode() { CtxSetVideoObject(ctx_, saved_); }
    CurrentDecode(const CurrentDecode&) = delete;
    CurrentDecode& operator=(const CurrentDecode&) = delete;

private:
    LayerContext* ctx_;
    VideoObject* saved_;
};

// The decode object a handle names among the device's live ones, or null
// (a video-process object on the same list is not a decode handle).
VideoObject* FindDecode(D3dDevice* d, HANDLE handle) {
    VideoObject* own = d->layer ? d->layer->video : nullptr;
    for (VideoObject* v = own ? own->next_device : nullptr; v; v = v->next_device) {
        if (v == handle && v->device_class == kVideoClassDecode) return v;
    }
    return nullptr;
}

const VideoServices* Services(D3dDevice* d) {
    const VideoServices* v = d ? D3dVideo(d->layer) : nullptr;
    return v && v->CreateObject && v->SubmitBuffer ? v : nullptr;
}

// The bytes of a compressed buffer as the application made it (the
// layer's surface may be larger).
uint64_t BufferBytes(const LayerContext* ctx, SurfaceObject* s) {
    constexpr ULONG kParamBitsPerPixel = 12;
    const uint64_t bpp = D3dSurfParam(ctx, s, kParamBitsPerPixel);
    return uint64_t{D3dSurfParam(ctx, s, kSurfParamWidth)} * D3dSurfParam(ctx, s, kSurfParamHeight) *
           (bpp >= 8 ? bpp / 8 : 1);
}

void* AsValue(ULONG value) { return reinterpret_cast<void*>(static_cast<ULONG_PTR>(value)); }

}  // namespace

HRESULT D3dDecodeCaps(D3dDevice* d, const D3DDDIARG_GETCAPS* a) {
    switch (a->Type) {
    case D3DDDICAPS_GETDECODEGUIDCOUNT:
        return PutCount(a, 1);
    case D3DDDICAPS_GETDECODEGUIDS:
        return Put(a, &kModeMpeg2MoComp, sizeof(GUID));
    case D3DDDICAPS_GETDECODERTFORMATCOUNT:
    case D3DDDICAPS_GETDECODERTFORMATS: {
        if (!IsDecodeGuid(static_cast<const GUID*>(a->pInfo))) return D3DERR_INVALIDCALL;
        VideoFormatListRecord list{};
        if (!Formats(d, &list)) return D3DERR_INVALIDCALL;
        if (a->Type == D3DDDICAPS_GETDECODERTFORMATCOUNT) return PutCount(a, list.count);
        if (uint64_t{list.count} * 4 > a->DataSize) return D3DERR_INVALIDCALL;
        for (ULONG i = 0; i < list.count; ++i) HostDebugPrint(nullptr, "vpmMoCompFormat.dwFormat[%x]  %d\r\n", i, list.formats[i]);
        return Put(a, list.formats, list.count * 4);
    }
    default:
        break;
    }
    if (!IsDecodeGuid(InputGuid(a))) return D3DERR_INVALIDCALL;
    switch (a->Type) {
    case D3DDDICAPS_GETDECODECOMPRESSEDBUFFERINFOCOUNT:
        return PutCount(a, kBufferKinds);
    case D3DDDICAPS_GETDECODECOMPRESSEDBUFFERINFO: {
        const DXVADDI_VIDEODESC& desc = static_cast<const DXVADDI_DECODEINPUT*>(a->pInfo)->VideoDesc;
        // Sizes a decoder could be made for only: the products stay small.
        const ULONG side = D3dMaxSurfaceSide(d->family);
        if (desc.SampleWidth > side || desc.SampleHeight > side) return D3DERR_INVALIDCALL;
        const ULONG g = ((desc.SampleWidth + 15) / 16) * ((desc.SampleHeight + 15) / 16) + 1;
        const DXVADDI_DECODEBUFFERINFO info[kBufferKinds] = {
            {D3DDDIFMT_PICTUREPARAMSDATA, 44, 1, D3DDDIPOOL_SYSTEMMEM},
            {D3DDDIFMT_MACROBLOCKDATA, 4096, (32 * g + 4095) / 4096, D3DDDIPOOL_SYSTEMMEM},
            {D3DDDIFMT_RESIDUALDIFFERENCEDATA, 4096, (1536 * g + 4095) / 4096, D3DDDIPOOL_SYSTEMMEM},
            {D3DDDIFMT_DEBLOCKINGDATA, 0, 0, D3DDDIPOOL_SYSTEMMEM},
            {D3DDDIFMT_INVERSEQUANTIZATIONDATA, 0, 0, D3DDDIPOOL_SYSTEMMEM},
            {D3DDDIFMT_SLICECONTROLDATA, 0, 0, D3DDDIPOOL_SYSTEMMEM},
            {D3DDDIFMT_BITSTREAMDATA, 0, 0, D3DDDIPOOL_SYSTEMMEM},
        };
        return Put(a, info, sizeof info);
    }
    case D3DDDICAPS_GETDECODECONFIGURATIONCOUNT:
        return PutCount(a, 1);
    case D3DDDICAPS_GETDECODECONFIGURATIONS: {
        if (!a->pData || a->DataSize < sizeof(DXVADDI_CONFIGPICTUREDECODE)) return D3DERR_INVALIDCALL;
        auto* c = static_cast<DXVADDI_CONFIGPICTUREDECODE*>(a->pData);
        const USHORT specific = c->ConfigDecoderSpecific;  // left as the caller gave it
        *c = DXVADDI_CONFIGPICTUREDECODE{};
        c->guidConfigBitstreamEncryption = c->guidConfigMBcontrolEncryption = c->guidConfigResidDiffEncryption =
            kNoEncrypt;
        c->ConfigMBcontrolRasterOrder = 1;
        c->ConfigResidDiffHost = 1;
        c->ConfigSpatialResid8 = 1;
        c->ConfigMinRenderTargetBuffCount = kMinRenderTargets;
        c->ConfigDecoderSpecific = specific;
        return S_OK;
    }
    default:
        return D3DERR_INVALIDCALL;
    }
}

HRESULT D3dCreateDecodeDevice(D3dDevice* d, const void* p) {
    auto* a = static_cast<D3DDDIARG_CREATEDECODEDEVICE*>(const_cast<void*>(p));
    if (!d || !a) return E_INVALIDARG;
    const ULONG side = D3dMaxSurfaceSide(d->family);
    const ULONG w = a->VideoDesc.SampleWidth, h = a->VideoDesc.SampleHeight;
    if (!IsDecodeGuid(a->pGuid) || !w || !h || w > side || h > side) return E_INVALIDARG;
    a->hDecode = nullptr;
    const VideoServices* v = Services(d);
    LayerContext* ctx = d->layer;
    VideoObject* own = ctx ? ctx->video : nullptr;
    VideoObject* object = nullptr;
    if (!v || !own || v->CreateObject(ctx, &object) != 0 || !object) return E_OUTOFMEMORY;
    {
        CurrentDecode current(ctx, object);
        const VideoDeviceRecord device{a->pGuid, w, h, static_cast<ULONG>(a->VideoDesc.Format), kVideoClassDecode};
        v->SetParam(ctx, 23, &device);
        v->SetParam(ctx, 11, own);
        VideoDecodeModeRecord mode{};
        std::memcpy(mode.guid, a->pGuid, sizeof mode.guid);
        mode.mode = mode.guid[0];
        v->SetDecodeMode(ctx, &mode);
    }
    object->next_device = own->next_device;
    own->next_device = object;
    ++own->device_count;
    a->hDecode = object;
    return S_OK;
}

HRESULT D3dDestroyDecodeDevice(D3dDevice* d, const void* handle) {
    const VideoServices* v = Services(d);
    VideoObject* object = v ? FindDecode(d, const_cast<void*>(handle)) : nullptr;
    if (!object) return E_INVALIDARG;
    VideoObject* own = d->layer->video;
    for (VideoObject** at = &own->next_device; *at; at = &(*at)->next_device) {
        if (*at == object) {
            // Unlinked whole: an object destroyed with a chain takes the chain along.
            *at = object->next_device;
            object->next_device = nullptr;
            break;
        }
    }
    {
        CurrentDecode current(d->layer, object);
        v->DestroyObject(d->layer, &object);
    }
    if (own->device_count) --own->device_count;
    return S_OK;
}

HRESULT D3dSetDecodeRenderTarget(D3dDevice* d, const void* p) {
    const auto* a = static_cast<const D3DDDIARG_SETDECODERENDERTARGET*>(p);
    const VideoServices* v = Services(d);
    VideoObject* object = v && a ? FindDecode(d, a->hDecode) : nullptr;
    if (!object) return E_INVALIDARG;
    const D3dResource* r = D3dUsableResource(d, a->hRenderTarget);
    SurfaceObject* surface = r ? D3dSubresourceSurface(r, a->SubResourceIndex) : nullptr;
    if (!surface) return D3DERR_INVALIDCALL;
    CurrentDecode current(d->layer, object);
    const VideoTargetRecord target{surface, a->SubResourceIndex};
    if (v->SetParam(d->layer, 22, &target) != 0) return D3DERR_INVALIDCALL;
    v->SetParam(d->layer, 24, AsValue(kVideoStateTargetSet));
    return S_OK;
}

HRESULT D3dDecodeBeginFrame(D3dDevice* d, const void* p) {
    const auto* a = static_cast<const D3DDDIARG_DECODEBEGINFRAME*>(p);
    const VideoServices* v = Services(d);
    VideoObject* object = v && a ? FindDecode(d, a->hDecode) : nullptr;
    if (!object) return E_INVALIDARG;
    CurrentDecode current(d->layer, object);
    VideoTargetRecord target{};
    VideoParamRecord get{22, nullptr, &target};
    if (v->GetParam(d->layer, &get) != 0 || !target.surface) return D3DERR_INVALIDCALL;
    VideoFrameRequest begin{target.index, target.surface};
    if (v->BeginFrame(d->layer, &begin) != 0) return E_INVALIDARG;
    v->SetParam(d->layer, 24, AsValue(kVideoStateInFrame));
    return S_OK;
}

HRESULT D3dDecodeEndFrame(D3dDevice* d, const void* p) {
    const auto* a = static_cast<const D3DDDIARG_DECODEENDFRAME*>(p);
    const VideoServices* v = Services(d);
    VideoObject* object = v && a ? FindDecode(d, a->hDecode) : nullptr;
    if (!object) return E_INVALIDARG;
    // No completion object of its own: the handle answered is 0.
    if (a->pHandleComplete) *a->pHandleComplete = nullptr;
    CurrentDecode current(d->layer, object);
    if (object->decode_state != kVideoStateInFrame) return D3DERR_INVALIDCALL;
    if (object->target) {
        VideoFrameRequest end{object->target_index, nullptr};
        if (v->EndFrame(d->layer, &end) != 0) return E_INVALIDARG;
    }
    v->SetParam(d->layer, 24, AsValue(kVideoStateFrameEnded));
    return S_OK;
}

HRESULT D3dDecodeExecute(D3dDevice* d, const void* p) {
    const auto* a = static_cast<const D3DDDIARG_DECODEEXECUTE*>(p);
    const VideoServices* v = Services(d);
    VideoObject* object = v && a ? FindDecode(d, a->hDecode) : nullptr;
    if (!object) return E_INVALIDARG;
    CurrentDecode current(d->layer, object);
    if (object->decode_state != kVideoStateInFrame) return E_FAIL;
    if (a->NumCompBuffers && !a->pCompressedBuffers) return E_INVALIDARG;
    for (ULONG i = 0; i < a->NumCompBuffers; ++i) {
        const DXVADDI_DECODEBUFFERDESC& b = a->pCompressedBuffers[i];
        if (b.CompressedBufferType < D3DDDIFMT_PICTUREPARAMSDATA || b.CompressedBufferType > D3DDDIFMT_BITSTREAMDATA)
            continue;
        const D3dResource* r = D3dUsableResource(d, b.hBuffer);
        SurfaceObject* surface = r ? D3dSubresourceSurface(r, 0) : nullptr;
        if (!surface) continue;
        if (uint64_t{b.DataOffset} + b.DataSize > BufferBytes(d->layer, surface)) return D3DERR_INVALIDCALL;
        const ULONG kind = b.CompressedBufferType - (D3DDDIFMT_PICTUREPARAMSDATA - 1);
        const void* data = kind <= kVideoKindMacroblocks ? D3dSurfPointer(d->layer, surface, kSurfPtrMapping) : nullptr;
        const VideoBufferDesc desc{{kind, b.BufferIndex, b.DataOffset, b.DataSize, b.FirstMBaddress, b.NumMBsInBuffer,
                                    b.Width, b.Height, b.Stride},
                                   surface,
                                   data};
        const ULONG result = v->SubmitBuffer(d->layer, &desc);
        if (result == 2) return D3DERR_INVALIDCALL;  // an index, offset or size out of range
        if (result != 0) return E_FAIL;
    }
    return S_OK;
}

HRESULT D3dDecodeExtensionExecute(D3dDevice*, const void*) { return S_OK; }
