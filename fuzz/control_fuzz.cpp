// Feeds arbitrary control requests to the kernel-mode driver's
// DxgkDdiDispatchIoRequest: any code (every known one is reachable by
// index), input and output lengths up to a page, separate or shared
// buffers, from an ordinary or a privileged process, on either view, with
// the addresses some records carry pointed at the caller's memory or not.
// Nothing may crash, write outside the buffers or keep anything once the
// calling process has exited.
//
// The machine is booted once (kmd_fuzz_machine.h); an input resets only what
// it changed: its process exits (releasing every id, mapping, view and
// section the requests handed it), a display timer it started is stopped,
// the kernel blocks it referenced are released, and the stand-ins' logs are
// dropped. The adapter's other state carries
// over from input to input, as requests follow one another on a running
// system.
//
// Input: byte 0 flags (bit 0 privileged caller, bit 1 the second view,
// bits 2-3 the buffer layout: separate, one shared buffer, no output, no
// input; bit 4 the input's qwords at +0, +8 and +16 name the caller's
// scratch memory), u16 code selector (below the number of known codes: that
// code, else a u32 code follows), u16 input and u16 output lengths (mod
// 4097), then the input bytes; what is left of them also fills the
// caller's scratch memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/kmd_fuzz_machine.h"
#include "miniport/control/control_internal.h"
#include "miniport/core/hw_state.h"
#include "miniport/memory/aperture.h"
#include "nivra/control_codes.h"
#include "platform/base/userguard.h"
#include "platform/dxgkrnl/dxgkrnl.h"

namespace {

constexpr uint32_t kMaxBuffer = 4096;
constexpr ULONG kCaller = 0x500;

// Every code the driver serves, with a few of its neighbours.
const std::vector<uint32_t>& Codes() {
    static const std::vector<uint32_t> codes = [] {
        std::vector<uint32_t> v = {
            0x230020, 0x230400, 0x230404, 0x230408, 0x23040C, 0x230410, 0x23041C, 0x230450, 0x230460,
            0x230464, 0x230468, 0x230474, 0x230478, 0x23047C, 0x230480, 0x230484, 0x230488, 0x23048C,
            0x232008, 0x232014, 0x232018, 0x23201C, 0x232020, 0x232024, 0x232054, 0x232058, 0x232060,
            0x232068, 0x232070, 0x232074, 0x232078, 0x23207C, 0x232080, 0x232084, 0x23208C, 0x232094,
            0x232098, 0x23209C, 0x2320A0, 0x2320A4, 0x2320A8, 0x2320AC, 0x2320B0, 0x2320B4, 0x2320B8,
            0x2320C0, 0x2325C0, 0x2325C4, 0x2325C8, 0x2325E0, 0x2325E4, 0x232620, 0x232624, 0x232630,
            0x232634, 0x232654, 0x232658, 0x232660, 0x232664, 0x232670, 0x232674, 0x232678, 0x2326DC,
            0x2326E0, 0x232700,
        };
        for (uint32_t c : nivra::kDisplayControlCodes) v.push_back(c);
        // A code added to a request table is reachable by index too (after
        // the codes above, whose indices the corpus uses).
        for (control::RequestTable t : {control::StandardRequests(), control::PrivateRequests(),
                                        control::MemoryRequests(), control::DisplayRequests(),
                                        control::TvRequests()}) {
            for (const control::RequestDescriptor& d : t) {
                if (std::find(v.begin(), v.end(), d.code) == v.end()) v.push_back(d.code);
            }
        }
        return v;
    }();
    return codes;
}

struct Memory {
    std::vector<uint8_t> in = std::vector<uint8_t>(kMaxBuffer);
    std::vector<uint8_t> out = std::vector<uint8_t>(kMaxBuffer);
    std::vector<uint8_t> scratch = std::vector<uint8_t>(2 * kMaxBuffer);  // the caller's own memory
};

Memory& M() {
    static Memory m;
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kmd_fuzz::Machine& machine = kmd_fuzz::Boot();
    Memory& mem = M();
    kmd_fuzz::Reader r{data, size};
    const uint8_t flags = r.U8();
    const uint32_t selector = r.U16();
    const uint32_t code = selector < Codes().size() ? Codes()[selector] : r.U32();
    const uint32_t in_len = r.U16() % (kMaxBuffer + 1);
    const uint32_t out_len = r.U16() % (kMaxBuffer + 1);

    std::memset(mem.in.data(), 0, kMaxBuffer);
    std::memcpy(mem.in.data(), r.p, r.left < kMaxBuffer ? r.left : kMaxBuffer);
    std::memset(mem.scratch.data(), 0, mem.scratch.size());
    std::memcpy(mem.scratch.data(), r.p, r.left < mem.scratch.size() ? r.left : mem.scratch.size());
    if (flags & 0x10) {
        const uint64_t addresses[3] = {uintptr_t(mem.scratch.data()), uintptr_t(mem.scratch.data()),
                                       uintptr_t(mem.scratch.data() + kMaxBuffer)};
        std::memcpy(mem.in.data(), addresses, sizeof(addresses));
    }
    std::memset(mem.out.data(), 0xA5, kMaxBuffer);

    NtosCreateProcess(kCaller, 4, (flags & 1) != 0);
    NtosSetCurrentProcess(kCaller);
    plat::UserRangeAdd(mem.scratch.data(), mem.scratch.size(), plat::USER_RW);

    VIDEO_STATUS_BLOCK block{};
    VIDEO_REQUEST_PACKET p{};
    p.IoControlCode = code;
    p.StatusBlock = &block;
    switch ((flags >> 2) & 3) {
        case 0:
            p.InputBuffer = mem.in.data();
            p.OutputBuffer = mem.out.data();
            break;
        case 1:  // buffered requests share one buffer
            p.InputBuffer = mem.in.data();
            p.OutputBuffer = mem.in.data();
            break;
        case 2:
            p.InputBuffer = mem.in.data();
            break;
        default:
            p.OutputBuffer = mem.out.data();
            break;
    }
    p.InputBufferLength = p.InputBuffer ? in_len : 0;
    p.OutputBufferLength = p.OutputBuffer ? out_len : 0;
    const DRIVER_INITIALIZATION_DATA* table = dxgk::DriverTable(dxgk::DeviceDriver(machine.device));
    if (table && table->DxgkDdiDispatchIoRequest) {
        table->DxgkDdiDispatchIoRequest(machine.ctx, (flags & 2) ? 1 : 0, &p);
    }

    // Whatever the request handed to the process goes with it.
    NtosExitProcess(kCaller);
    HwState* hw = machine.ctx->hw;
    if (code == nivra::kCtlStartTimer || code == nivra::kCtlStartTimerLegacy) control::TimerStop(machine.ctx);
    if (code == nivra::kCtlAcquireBlock) {
        for (uint32_t i = 0; i < hw->kernel_blocks.count; ++i) {
            while (hw->kernel_blocks.entries[i].references) KernelBlockRelease(machine.ctx, i);
        }
    }
    plat::UserRangeRemove(mem.scratch.data());
    NtosSetCurrentProcess(0x100);
    kmd_fuzz::Tidy(machine);
    return 0;
}
