// Feeds arbitrary escapes to the kernel-mode driver's DxgkDdiEscape: the
// 32-byte fence-page escape, the 48-byte escape packet with input and
// output buffers in the calling process (readable, writable, missing or
// unregistered, of any length up to a page), and blocks of other sizes.
// Nothing may crash, write outside the caller's buffers or leak.
//
// Input: byte 0 the form (mod 3). Form 0: 32 bytes of fence-page escape.
// Form 1: code (u32; 8 and 0x3000 are picked by its low bits), input and
// output lengths (u16 each, mod 4097), a byte of buffer choices (bits 0-1
// input, bits 2-3 output: 0 registered, 1 missing, 2 unregistered, 3
// read-only), then the input bytes. Form 2: a size byte, then the block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/kmd_fuzz_machine.h"
#include "miniport/submit/fence_page.h"
#include "nivra/escape_fence.h"
#include "nivra/escape_packet.h"
#include "platform/dxgkrnl/dxgk_submit.h"
#include "platform/base/userguard.h"

namespace {

constexpr uint32_t kMaxBuffer = 4096;

struct Buffers {
    std::vector<uint8_t> in = std::vector<uint8_t>(kMaxBuffer);
    std::vector<uint8_t> out = std::vector<uint8_t>(kMaxBuffer);
    std::vector<uint8_t> stray = std::vector<uint8_t>(kMaxBuffer);  // never registered
};

Buffers& B() {
    static Buffers b;
    return b;
}

uint64_t Place(uint8_t choice, std::vector<uint8_t>& buffer, uint32_t length, uint32_t access) {
    switch (choice & 3) {
        case 0: plat::UserRangeAdd(buffer.data(), length ? length : 1, access); return uintptr_t(buffer.data());
        case 1: return 0;
        case 2: return uintptr_t(B().stray.data());
        default: plat::UserRangeAdd(buffer.data(), length ? length : 1, plat::USER_READ); return uintptr_t(buffer.data());
    }
}

// The driver's escape routine as it registered it; before the driver has
// one, fence-page escapes go to their handler directly.
NTSTATUS Escape(kmd_fuzz::Machine& m, void* block, ULONG size) {
    const DRIVER_INITIALIZATION_DATA* table = dxgk::DriverTable(dxgk::DeviceDriver(m.device));
    if (!table || !table->DxgkDdiEscape) {
        return size == nivra::kFencePageEscapeSize ? HandleFencePageEscape(m.ctx, block, size)
                                                   : STATUS_NOT_SUPPORTED;
    }
    DXGKARG_ESCAPE e{};
    e.hDevice = m.kmd_device;
    e.pPrivateDriverData = block;
    e.PrivateDriverDataSize = size;
    return table->DxgkDdiEscape(m.ctx, &e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kmd_fuzz::Machine& m = kmd_fuzz::Boot();
    Buffers& b = B();
    kmd_fuzz::Reader in{data, size};
    switch (in.U8() % 3) {
        case 0: {
            uint8_t block[nivra::kFencePageEscapeSize] = {};
            for (uint8_t& x : block) x = in.U8();
            Escape(m, block, sizeof(block));
            break;
        }
        case 1: {
            nivra::EscapePacket p{};
            const uint32_t code = in.U32();
            p.Code = (code & 3) == 0 ? nivra::kEscapeCodeHandshake : (code & 3) == 1 ? nivra::kEscapeCodeSubRequest : code;
            p.StatusBlock = in.U32();
            p.InputLength = in.U16() % (kMaxBuffer + 1);
            p.OutputLength = in.U16() % (kMaxBuffer + 1);
            const uint8_t choices = in.U8();
            std::memset(b.in.data(), 0, kMaxBuffer);
            std::memcpy(b.in.data(), in.p, in.left < kMaxBuffer ? in.left : kMaxBuffer);
            p.InputBuffer = Place(choices, b.in, p.InputLength, plat::USER_READ);
            p.OutputBuffer = Place(choices >> 2, b.out, p.OutputLength, plat::USER_RW);
            Escape(m, &p, sizeof(p));
            plat::UserRangeRemove(b.in.data());
            plat::UserRangeRemove(b.out.data());
            break;
        }
        default: {
            const uint32_t n = in.U8();
            std::vector<uint8_t> block(in.p, in.p + (in.left < n ? in.left : n));
            block.resize(n);
            Escape(m, block.empty() ? nullptr : block.data(), n);
            break;
        }
    }
    kmd_fuzz::Tidy(m);
    return 0;
}
