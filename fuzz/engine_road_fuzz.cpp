// User command buffers on the engine road: arbitrary commands and patch
// lists through Render and Patch, submitted so that the engine calls them
// (a DMA buffer in the aperture segment, or in system memory on a part
// whose engine fetches system memory), then the engines run. The chip
// model's log of the writes the called buffer made is checked against what
// a user buffer may write, written out here on its own: the engine ranges,
// the table port, the idle, fence and stamp selects, fences only into the
// shared page's user slots, nothing on the ring-control port. The ring
// keeps running, no DMA channel moves and the kernel's fence words hold
// only fences the driver submitted.
//
// Input: byte 0 flags (bit 0: a system-memory buffer on the part whose
// engine fetches system memory, else an aperture buffer), then the patch
// count, the patch locations and the command as for the render target.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz/kmd_fuzz_render.h"
#include "miniport/adapter/adapter_info.h"
#include "miniport/core/hw_state.h"
#include "miniport/submit/fences.h"
#include "nivra/command_words.h"
#include "nivra/shared_fence_page.h"

namespace {

using namespace nivra;

[[noreturn]] void Privileged(const plat::EngineWrite& w, const char* what) {
    std::fprintf(stderr, "engine road: a user buffer wrote 0x%X = 0x%X (%s)\n", w.offset, w.value, what);
    __builtin_trap();
}

bool PlainRange(uint32_t reg) {
    return reg <= 0xFF || (reg >= 0x43C && reg <= 0x443) || (reg >= 0xC00 && reg <= 0xDFF) ||
           (reg >= 0x2000 && reg <= 0x3FFF);
}

// Walks the engine's write log (the ring's words and the called buffer's).
void CheckWrites(const kmd_fuzz::Machine& m) {
    const uint64_t page = m.ctx->shared_fence_page_phys;
    uint32_t select = 0, fence_low = 0;
    bool fence_low_set = false;
    for (const plat::EngineWrite& w : m.engines->Writes()) {
        if (w.offset == kCmdPortSelect) {
            if (w.call && w.value != kCmdSelectIdle && w.value != kCmdSelectFence && w.value != 0x00FE0000u)
                Privileged(w, "a command port user buffers do not select");
            select = w.value;
            fence_low_set = false;
            continue;
        }
        if (!w.call) continue;
        if (PlainRange(w.offset)) continue;
        if (w.offset != kCmdPortData) Privileged(w, "a register outside the user ranges");
        if (select == kCmdSelectRingControl) Privileged(w, "the ring-control port");
        if (select != kCmdSelectFence || CmdIsFiller(w.value)) continue;
        switch (CmdPortTag(w.value)) {
            case kCmdTagFenceAddress:
                fence_low = CmdPortValue(w.value);
                fence_low_set = true;
                break;
            case kCmdTagFenceValue: break;
            case kCmdTagFenceIssue: {
                const uint32_t op = (w.value >> 16) & 0xFF;
                const uint64_t at = (uint64_t{w.value & 0xFF} << 24) | fence_low;
                if (!(op & kCmdFenceOpMemory) || !fence_low_set) Privileged(w, "a fence not written to memory");
                if (at < page + 4 * kFenceFirstUserSlot || at >= page + kFencePageBytes)
                    Privileged(w, "a fence outside the user slots");
                break;
            }
            default: Privileged(w, "a fence-port word user buffers do not write");
        }
    }
}

void Check(const kmd_fuzz::Machine& m, uint64_t dma_transfers) {
    CheckWrites(m);
    for (const plat::EngineFault& f : m.engines->Faults()) {
        if (f.kind == plat::EngineFaultKind::NestedCall || f.kind == plat::EngineFaultKind::RingSetup ||
            f.kind == plat::EngineFaultKind::RingOverwrite) {
            std::fprintf(stderr, "engine road: %s\n", f.text.c_str());
            __builtin_trap();
        }
    }
    if (!m.engines->Ring().running) {
        std::fprintf(stderr, "engine road: a user buffer stopped the ring\n");
        __builtin_trap();
    }
    if (m.engines->Stats().dma_transfers != dma_transfers) {
        std::fprintf(stderr, "engine road: a user buffer moved a DMA channel\n");
        __builtin_trap();
    }
    DXGKARG_QUERYCURRENTFENCE q{};
    DxgkDdiQueryCurrentFence(m.ctx, &q);
    if (m.ctx->hw->ring.fence_faults != 0) {
        std::fprintf(stderr, "engine road: a fence the driver never submitted reached its fence words\n");
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kmd_fuzz::Machine& m = kmd_fuzz::Boot();
    kmd_fuzz::DmaBuffer& b = kmd_fuzz::Dma();
    kmd_fuzz::Reader in{data, size};
    const bool system_fetch = in.U8() & 1;
    kmd_fuzz::RenderCase c = kmd_fuzz::ReadRenderCase(in, b);
    const kmd_fuzz::Rendered r = kmd_fuzz::RenderAndPatch(m, b, c);
    if (r.status == STATUS_SUCCESS) {
        HwState* hw = m.ctx->hw;
        const uint32_t features = hw->feature_flags;
        if (system_fetch) hw->feature_flags |= kFeatureEngineFetchesSystemMemory;
        const uint64_t transfers = m.engines->Stats().dma_transfers;
        m.engines->ClearWrites();
        m.engines->LogWrites(true);  // the machine keeps no log by default
        kmd_fuzz::SubmitRendered(m, b, r, system_fetch ? kSegmentSystem : kSegmentAperture);
        m.engines->Run(1u << 16);
        hw->feature_flags = features;
        m.engines->LogWrites(false);
        Check(m, transfers);
    }
    kmd_fuzz::Tidy(m);
    return 0;
}
