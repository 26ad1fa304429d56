// DecodeExecute with arbitrary compressed-buffer descriptions: one decode
// device of a generation-4 adapter (made once) with its NV12 target and
// one compressed buffer of each type; every input runs one frame of
// buffer descriptions (type, buffer, index, offset, size, macroblock
// words) whose contents the input also writes through the buffers' locks.
// Nothing may crash or touch memory outside the buffers, and the device
// must begin and end the next frame.
//
// Input: records of 16 bytes: type choice, buffer choice, fill byte, flags,
// then index, offset, size (u32 each); flags bit 0 reads the three words as
// small values (mod 64 / mod 8192) so that in-range cases are common.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "UserModeDX/front/open_adapter.h"
#include "nivra/chip_ids.h"
#include "platform/base/platform_reset.h"
#include "platform/d3d9rt/d3d9rt.h"
#include "platform/win32/win32.h"
#include "tools/answering_kernel/answering_kernel.h"

namespace {

constexpr GUID kMpeg2MoComp = {0xE6A9F44B, 0x61B0, 0x4563, {0x9E, 0xA4, 0x63, 0xD2, 0xA3, 0xC6, 0xFE, 0x66}};
constexpr ULONG kBufferBytes = 4096;
constexpr ULONG kTypes = 7;  // buffers of types 150-156

struct Rig {
    nivra_test::AnsweringKernel* kernel = nullptr;  // owned by the runtime
    std::unique_ptr<d3d9rt::Runtime> runtime;
    std::unique_ptr<d3d9rt::Device> d;
    HANDLE decode = nullptr;
    HANDLE buffers[kTypes] = {};
    ULONG serial = 0;

    HANDLE Make(D3DDDIFORMAT format, ULONG w, ULONG h, ULONG pool) {
        const D3DDDI_SURFACEINFO info = {w, h, 0, nullptr, 0, 0};
        D3DDDIARG_CREATERESOURCE r = {};
        r.Format = format;
        r.Pool = pool;
        r.pSurfList = &info;
        r.SurfCount = 1;
        r.MipLevels = 1;
        r.hResource = reinterpret_cast<HANDLE>(uintptr_t{0x4400} + ++serial);
        if (d->Call(kSlotCreateResource, &r) != S_OK) std::abort();
        return r.hResource;
    }
    Rig() {
        plat::PlatformResetBase();
        Win32Reset();
        UmdProcessAttach();  // the driver's module load; its core is linked in
        runtime = d3d9rt::Runtime::Attach(UmdOpenAdapter);
        if (!runtime) std::abort();
        auto answering = std::make_unique<nivra_test::AnsweringKernel>(nivra::kDevMolvarM400);
        kernel = answering.get();
        runtime->SetKernel(std::move(answering));
        if (runtime->OpenAdapter() != S_OK) std::abort();
        HRESULT hr = E_FAIL;
        d = runtime->CreateDevice({}, &hr);
        if (!d) std::abort();
        D3DDDIARG_CREATEDECODEDEVICE c = {};
        c.pGuid = &kMpeg2MoComp;
        c.VideoDesc.SampleWidth = 64;
        c.VideoDesc.SampleHeight = 32;
        c.VideoDesc.Format = D3DDDIFMT_NV12;
        if (d->Call(kSlotCreateDecodeDevice, &c) != S_OK) std::abort();
        decode = c.hDecode;
        const HANDLE target = Make(D3DDDIFMT_NV12, 64, 32, D3DDDIPOOL_VIDEOMEMORY);
        const D3DDDIARG_SETDECODERENDERTARGET set = {decode, target, 0};
        if (d->Call(kSlotSetDecodeRenderTarget, &set) != S_OK) std::abort();
        for (ULONG t = 0; t < kTypes; ++t)
            buffers[t] = Make(static_cast<D3DDDIFORMAT>(150 + t), kBufferBytes, 1, D3DDDIPOOL_SYSTEMMEM);
    }
    void Fill(HANDLE h, UCHAR byte) {
        D3DDDIARG_LOCK lock = {};
        lock.hResource = h;
        if (d->Call(kSlotLock, &lock) == S_OK && lock.pSurfData) std::memset(lock.pSurfData, byte, kBufferBytes);
        const D3DDDIARG_UNLOCK unlock = {h, 0, 0};
        d->Call(kSlotUnlock, &unlock);
    }
    void Frame(const std::vector<DXVADDI_DECODEBUFFERDESC>& descs) {
        const D3DDDIARG_DECODEBEGINFRAME begin = {decode, nullptr};
        if (d->Call(kSlotDecodeBeginFrame, &begin) != S_OK) std::abort();
        const D3DDDIARG_DECODEEXECUTE exec = {decode, nullptr, static_cast<ULONG>(descs.size()), descs.data()};
        d->Call(kSlotDecodeExecute, &exec);
        HANDLE complete = nullptr;
        const D3DDDIARG_DECODEENDFRAME end = {decode, &complete};
        if (d->Call(kSlotDecodeEndFrame, &end) != S_OK) std::abort();
    }
};

ULONG Word(const uint8_t* p) {
    ULONG v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    std::vector<DXVADDI_DECODEBUFFERDESC> descs;
    for (size_t at = 0; at + 16 <= size && descs.size() < 32; at += 16) {
        const uint8_t* r = data + at;
        DXVADDI_DECODEBUFFERDESC b = {};
        b.CompressedBufferType = 149 + r[0] % 10;  // 149-158: one below and above the range
        const ULONG which = r[1] % (kTypes + 1);
        b.hBuffer = which < kTypes ? rig.buffers[which] : reinterpret_cast<HANDLE>(uintptr_t{0xBAD0});
        rig.Fill(b.hBuffer, r[2]);
        const bool small = r[3] & 1;
        b.BufferIndex = small ? Word(r + 4) % 64 : Word(r + 4);
        b.DataOffset = small ? Word(r + 8) % 8192 : Word(r + 8);
        b.DataSize = small ? Word(r + 12) % 8192 : Word(r + 12);
        b.NumMBsInBuffer = r[3] >> 1;
        descs.push_back(b);
    }
    rig.Frame(descs);
    rig.kernel->DropSubmissions();
    return 0;
}
