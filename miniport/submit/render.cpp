#include "miniport/submit/render.h"

#include <atomic>
#include <cstring>
#include "miniport/adapter/adapter_info.h"
#include "miniport/core/adapter_context.h"
#include "miniport/core/hw_state.h"
#include "miniport/core/kernel_services.h"
#include "miniport/submit/ring.h"
#include "miniport/submit/patch_location.h"
#include "miniport/submit/user_commands.h"
#include "nivra/command_words.h"
#include "platform/base/userguard.h"
#include "platform/dxgkrnl/dxgk_memory.h"

namespace {

using namespace nivra;

// The patched word (or split location) is a whole word inside the command.
bool InsideCommand(ULONG offset, ULONG length) { return length >= 4 && offset <= length - 4; }

// The zeroed map of a command's data words (a bit per word) for the patch
// check: the adapter's reused map when it is free and large enough, else a
// pool block; given back with its scope.
static_assert(kRenderDataWordsBytes * 8 * 4 >= kDmaBufferSize, "the reused map covers a whole DMA buffer");
class DataWordMap {
public:
    explicit DataWordMap(HwState* hw) : hw_(hw) {}
    ~DataWordMap() {
        if (claimed_) {
            std::atomic_ref<uint32_t>(hw_->render_data_words_busy).store(0, std::memory_order_release);
        } else {
            FreeTaggedPool(p_);
        }
    }
    DataWordMap(const DataWordMap&) = delete;
    DataWordMap& operator=(const DataWordMap&) = delete;
    bool Allocate(size_t size) {
        if (hw_ && size <= kRenderDataWordsBytes &&
            std::atomic_ref<uint32_t>(hw_->render_data_words_busy).exchange(1, std::memory_order_acquire) == 0) {
            claimed_ = true;
            p_ = hw_->render_data_words;
        } else {
            p_ = static_cast<uint8_t*>(AllocateTaggedPool(NonPagedPool, size));
        }
        if (p_) std::memset(p_, 0, size);
        return p_ != nullptr;
    }
    uint8_t* bytes() const { return p_; }

private:
    HwState* hw_;
    uint8_t* p_ = nullptr;
    bool claimed_ = false;
};

}  // namespace

uint32_t RenderTailBytes(const uint32_t* end) {
    // Filler to 16 bytes, then everything after it is 16-byte aligned: end
    // block, mark word and filler (32 bytes), end block, pairs to 32 bytes.
    const uintptr_t a = reinterpret_cast<uintptr_t>(end);
    const uint32_t lead = static_cast<uint32_t>((16 - (a & 15)) & 15);
    const uintptr_t after = a + lead + 16 + 16 + 16;
    const uint32_t pairs = (after & 31) ? 16 : 0;
    return lead + 48 + pairs;
}

uint32_t* RenderAppendTail(uint32_t* p) {
    PutFillerTo(p, 16);
    PutEndBlock(p);
    PutWord(p, kCmdTailMark);
    PutFillerTo(p, 16);
    PutEndBlock(p);
    while (!Aligned(p, 32)) {
        PutWord(p, kCmdTailPad);
        PutWord(p, kCmdTailPad);
    }
    return p;
}

bool WriteDmaPrivateRecord(void* private_data, ULONG private_size, const void* start) {
    if (!private_data || private_size < kDmaPrivateRecordSize) return false;
    auto* r = static_cast<uint8_t*>(private_data);
    const uint64_t address = reinterpret_cast<uintptr_t>(start);
    const uint32_t zero = 0;
    std::memcpy(r + offsetof(DmaPrivateRecord, start), &address, sizeof(address));
    std::memcpy(r + offsetof(DmaPrivateRecord, zero), &zero, sizeof(zero));
    return true;
}

NTSTATUS DxgkDdiRender(HANDLE context, DXGKARG_RENDER* a) {
    const auto* device = static_cast<const KmdDevice*>(context);
    if (!device || !a) return STATUS_INVALID_PARAMETER;
    AdapterContext* ctx = device->adapter;
    const ULONG length = a->CommandLength;
    // The command is whole words and opens with a packet header.
    if (length == 0 || length % 4 != 0 || !a->pCommand) return STATUS_ILLEGAL_INSTRUCTION;
    auto* start = static_cast<uint32_t*>(a->pDmaBuffer);
    if (!start || !Aligned(start, 4)) return STATUS_INVALID_PARAMETER;
    uint32_t* command_end = start + length / 4;
    // Room for the command and its whole tail.
    if (uint64_t{length} + RenderTailBytes(command_end) > a->DmaSize) return STATUS_ILLEGAL_INSTRUCTION;

    // The command buffer is the caller's memory: one guarded copy, and every
    // check below looks at the copy.
    if (!NT_SUCCESS(plat::CopyFromUser(start, a->pCommand, length))) return STATUS_PRIVILEGED_INSTRUCTION;
    // Nothing of a refused command stays in the DMA buffer.
    DataWordMap data_words(ctx ? ctx->hw : nullptr);
    auto refuse = [&](NTSTATUS status) {
        for (uint32_t* p = start; p != command_end; ++p) *p = kCmdFiller;
        return status;
    };
    if ((start[0] >> 24) != 0xFE) return refuse(STATUS_ILLEGAL_INSTRUCTION);
    if (a->PatchLocationListOutSize < a->PatchLocationListInSize) {
        return refuse(STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER);
    }
    if (a->PatchLocationListInSize && (!a->pPatchLocationListIn || !a->pPatchLocationListOut)) {
        return refuse(STATUS_INVALID_PARAMETER);
    }
    // Whichever road the buffer takes, the engine's or the CPU's, it may
    // make only the writes of a user buffer. Patches may replace only plain
    // data words, which leaves the packets as they were checked.
    if (a->PatchLocationListInSize && !data_words.Allocate((length / 4 + 7) / 8)) {
        return refuse(STATUS_NO_MEMORY);
    }
    if (UserCommandScan(ctx, start, length / 4, data_words.bytes()).stop != kUserScanOk) {
        return refuse(STATUS_ILLEGAL_INSTRUCTION);
    }
    uint32_t* end = RenderAppendTail(command_end);
    const bool record = WriteDmaPrivateRecord(a->pDmaBufferPrivateData, a->DmaBufferPrivateDataSize, start);

    D3DDDI_PATCHLOCATIONLIST* out = a->pPatchLocationListOut;
    for (ULONG i = 0; i < a->PatchLocationListInSize; ++i) {
        D3DDDI_PATCHLOCATIONLIST entry;
        std::memcpy(&entry, &a->pPatchLocationListIn[i], sizeof(entry));
        if (!a->pAllocationList) return refuse(STATUS_ILLEGAL_INSTRUCTION);
        if (entry.AllocationIndex >= a->AllocationListSize) return refuse(STATUS_INVALID_HANDLE);
        if (!InsideCommand(entry.PatchOffset, length) || !InsideCommand(entry.SplitOffset, length) ||
            entry.PatchOffset % 4 != 0 || !UserDataWord(data_words.bytes(), entry.PatchOffset / 4)) {
            return refuse(STATUS_ILLEGAL_INSTRUCTION);
        }
        D3DDDI_PATCHLOCATIONLIST copy = entry;
        copy.SplitOffset = 0;
        std::memcpy(&out[i], &copy, sizeof(copy));
        const DXGK_ALLOCATIONLIST* allocation = &a->pAllocationList[entry.AllocationIndex];
        if (allocation->SegmentId != 0 &&
            PatchLocation(ctx, start, length, a->pDmaBufferPrivateData, &copy, allocation) != 0) {
            return refuse(STATUS_ILLEGAL_INSTRUCTION);
        }
    }

    a->pDmaBuffer = end;
    a->pPatchLocationListOut = out + a->PatchLocationListInSize;
    if (record) a->pDmaBufferPrivateData = static_cast<uint8_t*>(a->pDmaBufferPrivateData) + kDmaPrivateRecordSize;
    return STATUS_SUCCESS;
}

NTSTATUS DxgkDdiPatch(HANDLE adapter, const DXGKARG_PATCH* a) {
    auto* ctx = static_cast<AdapterContext*>(adapter);
    if (!ctx || !a || !a->pDmaBuffer) return STATUS_INVALID_PARAMETER;
    if (a->DmaBufferSubmissionStartOffset > a->DmaBufferSubmissionEndOffset ||
        a->DmaBufferSubmissionEndOffset > a->DmaBufferSize) {
        return STATUS_INVALID_PARAMETER;
    }
    const uint64_t first = a->PatchLocationListSubmissionStart;
    const uint64_t count = a->PatchLocationListSubmissionLength;
    if (count == 0) return STATUS_SUCCESS;
    if (!a->pPatchLocationList || first + count > a->PatchLocationListSize || !a->pAllocationList) {
        return STATUS_INVALID_PARAMETER;
    }
    for (uint64_t i = first; i < first + count; ++i) {
        D3DDDI_PATCHLOCATIONLIST entry;
        std::memcpy(&entry, &a->pPatchLocationList[i], sizeof(entry));
        if (entry.AllocationIndex >= a->AllocationListSize) return STATUS_INVALID_HANDLE;
        const DXGK_ALLOCATIONLIST* allocation = &a->pAllocationList[entry.AllocationIndex];
        // Every referenced allocation is placed by the time the buffer is
        // patched; an unplaced one would leave a user-chosen address behind.
        if (allocation->SegmentId == 0) return STATUS_INVALID_PARAMETER;
        const NTSTATUS s =
            PatchLocation(ctx, a->pDmaBuffer, a->DmaBufferSize, a->pDmaBufferPrivateData, &entry, allocation);
        if (s != STATUS_SUCCESS) return s;
    }
    return STATUS_SUCCESS;
}
