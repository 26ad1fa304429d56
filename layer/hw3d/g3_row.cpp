// The generation-3 row of the 3D context: creation and teardown with the
// program records and the buffer all generation-3 contexts share, the
// binding, the upload slots, the vertex-input slots and the device check.
// Generation 3 has no pre-draw validation slot: its state reaches the
// command stream through the register image and its upload.
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "layer/context/ctx_hw3d.h"
#include "layer/core/mem_alloc.h"
#include "layer/hal/adapter_record.h"
#include "layer/hw3d/dirty_ids.h"
#include "layer/hw3d/g3_state.h"
#include "layer/hw3d/g4_convert.h"
#include "layer/hw3d/g4_state.h"
#include "layer/hw3d/hw3d_tables.h"

namespace {

Hw3DContext* Hw(LayerContext* ctx) { return ctx ? ctx->current_3d : nullptr; }

ULONG_PTR Empty(LayerContext*, ULONG_PTR, ULONG_PTR, ULONG_PTR) { return 0; }
ULONG_PTR ReturnsOne(LayerContext*, ULONG_PTR, ULONG_PTR, ULONG_PTR) { return 1; }
ULONG_PTR ReturnsTwo(LayerContext*, ULONG_PTR, ULONG_PTR, ULONG_PTR) { return 2; }

// The buffer every generation-3 context of the process shares: made by the
// first, freed by the last. Two devices may be created or destroyed at
// once, so the count and the pointer are kept under a lock.
struct SharedBuffer {
    std::mutex mu;
    void* block = nullptr;
    ULONG users = 0;
};
SharedBuffer& Shared() {
    static SharedBuffer shared;
    return shared;
}

bool TakeShared() {
    SharedBuffer& b = Shared();
    std::lock_guard<std::mutex> lock(b.mu);
    if (b.users == 0) {
        void* block = nullptr;
        if (HostAllocTagged(kG3SharedBufferBytes, kTag3D, &block) != kLayerOk || !block) return false;
        std::memset(block, 0, kG3SharedBufferBytes);
        b.block = block;
    }
    ++b.users;
    return true;
}

void DropShared() {
    SharedBuffer& b = Shared();
    void* free_block = nullptr;
    {
        std::lock_guard<std::mutex> lock(b.mu);
        if (b.users == 0) return;
        if (--b.users == 0) {
            free_block = b.block;
            b.block = nullptr;
        }
    }
    if (free_block) HostFree(free_block);
}

// Slot 1: a register image of 420 words, 42 register blocks (the block list
// of 16-bit numbers and the flag bytes) and the program image; no upload
// flags.
ULONG_PTR QuerySizes(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    Hw3DContext* hw = Hw(ctx);
    if (!hw) return 0;
    hw->size_b = kG3Blocks;
    hw->size_c = kG3ImageBytes;
    hw->size_d = kG3ProgramImageBytes;
    hw->pipeline_bits &= ~3u;
    return 0;
}

// Slot 6: the generation block, the table (before the groups are built
// from it), the program records and the use of the shared buffer.
ULONG_PTR CreateCompileWorkArea(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    Hw3DContext* hw = Hw(ctx);
    if (!hw) return kLayerOutOfMemory;
    hw->dirty_table = Hw3DDirtyTable(kHw3DTableG3);
    if (!hw->second_image) {
        void* block = nullptr;
        if (HostAllocTagged(sizeof(G3State), kTag3D, &block) != kLayerOk || !block) return kLayerOutOfMemory;
        std::memset(block, 0, sizeof(G3State));
        hw->second_image = block;
    }
    G3State* s = G3Of(hw);
    void* records = nullptr;
    void* current = nullptr;
    if (HostAllocTagged(kG3ProgramRecords * kG3ProgramRecordBytes, kTag3D, &records) != kLayerOk || !records)
        return kLayerOutOfMemory;
    if (HostAllocTagged(kG3ProgramRecordBytes, kTag3D, &current) != kLayerOk || !current) {
        HostFree(records);
        return kLayerOutOfMemory;
    }
    if (!TakeShared()) {
        HostFree(current);
        HostFree(records);
        return kLayerOutOfMemory;
    }
    std::memset(records, 0, kG3ProgramRecords * kG3ProgramRecordBytes);
    std::memset(current, 0, kG3ProgramRecordBytes);
    s->program_records = static_cast<UCHAR*>(records);
    s->current_program = static_cast<UCHAR*>(current);
    s->holds_shared = 1;
    if (G3ProgramImage* p = G3Program(hw)) {
        p->slot_state[0] = p->slot_state[1] = 0;
    }
    return 0;
}

ULONG_PTR DestroyContext(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR);

// Slot 0: the table, the chip's differences, the register image and the
// defaults the handlers read.
ULONG_PTR InitContext(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    Hw3DContext* hw = Hw(ctx);
    G3State* s = G3Of(hw);
    G3ProgramImage* p = G3Program(hw);
    if (!s || !p || !G3Image(hw)) {
        // Creation fails without calling slot 7: give back what slot 6 took.
        DestroyContext(ctx, 0, 0, 0);
        return kLayerOutOfMemory;
    }
    hw->dirty_table = Hw3DDirtyTable(kHw3DTableG3);
    s->features = G3FeaturesOf(ctx->adapter_record ? ctx->adapter_record->features.g3_label : kChipG3None);
    Gen3InitRegisterImage(ctx);
    p->fog_scale[0] = p->fog_scale[1] = 1.0f;
    hw->render_state[kRsPointSize] = FloatBits(1.0f);
    hw->render_state[kRsPointSizeMax] = FloatBits(64.0f);
    return 0;
}

// Slot 2: this device's program image and register image become the ones
// its draws read (kept per device, not for the whole process).
ULONG_PTR BindCommandRecord(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    Hw3DContext* hw = Hw(ctx);
    if (G3State* s = G3Of(hw)) {
        s->bound_program = G3Program(hw);
        s->bound_image = G3Image(hw);
    }
    return 0;
}

ULONG_PTR UploadContextState(LayerContext* ctx, ULONG_PTR full, ULONG_PTR, ULONG_PTR) {
    return Gen3UploadContextState(ctx, static_cast<ULONG>(full));
}

// Slot 4: the stage preparation, then the marked blocks. The layer core
// calls slot 3 only when the context was switched or an engine was gained
// (it then writes the whole image), so the marked blocks of every other
// step go out here.
ULONG_PTR PrepareStageState(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    Hw3DContext* hw = Hw(ctx);
    if (!G3Of(hw)) return 0;
    Gen3PrepareStageState(ctx);
    if (!hw->reemit && !hw->engine_grew) Gen3UploadContextState(ctx, 0);
    return 0;
}

ULONG_PTR ValidateDevice(LayerContext* ctx, ULONG_PTR out, ULONG_PTR, ULONG_PTR) {
    return Gen3ValidateDevice(ctx, reinterpret_cast<ULONG*>(out));
}

// Slot 7: the private surfaces, the program records and the use of the
// shared buffer.
ULONG_PTR DestroyContext(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    Hw3DContext* hw = Hw(ctx);
    G3State* s = G3Of(hw);
    if (!s) return 0;
    const LayerSubObjects* subs = ctx->subobjects;
    for (SurfaceObject*& surface : s->private_surface) {
        if (surface && subs && subs->surfaces && subs->surfaces->Free) subs->surfaces->Free(ctx, surface);
        surface = nullptr;
    }
    if (s->program_records) HostFree(s->program_records);
    if (s->current_program) HostFree(s->current_program);
    s->program_records = s->current_program = nullptr;
    if (s->holds_shared) DropShared();
    s->holds_shared = 0;
    return 0;
}

// Slot 13 (input flags, vertex format): bit 0 keeps the bound declaration;
// else the fixed-function format is taken, and a new one marks the vertex
// input.
ULONG_PTR SelectVertexInput(LayerContext* ctx, ULONG_PTR flags, ULONG_PTR fvf, ULONG_PTR) {
    Hw3DContext* hw = Hw(ctx);
    G3State* s = G3Of(hw);
    if (!s || (flags & 1)) return 0;
    if (s->fvf != static_cast<ULONG>(fvf) || s->layout_record) {
        s->fvf = static_cast<ULONG>(fvf);
        s->layout_record = nullptr;
        s->input_changed = 1;
        Hw3DMarkStateDirty(hw, HwStateVertexShader, 0);
    }
    return 0;
}

// Slot 14 (layout record): binds a declaration's layout record; a format
// word (its first word) unlike the bound one marks the vertex input changed.
ULONG_PTR SetVertexDecl(LayerContext* ctx, ULONG_PTR record, ULONG_PTR, ULONG_PTR) {
    G3State* s = G3Of(Hw(ctx));
    if (!s) return 0;
    const ULONG* r = reinterpret_cast<const ULONG*>(record);
    const ULONG format = r ? r[0] : 0;
    s->layout_record = r;
    if (format != s->fvf) {
        s->fvf = format;
        s->input_changed = 1;
    }
    return 0;
}

// Slot 27 (render state, flag): the front end tells the scene capture with
// its value as the flag; its end (0) is when the target is resolved.
ULONG_PTR NotifyRenderState(LayerContext* ctx, ULONG_PTR, ULONG_PTR flag, ULONG_PTR) {
    return Gen3NotifyRenderState(ctx, static_cast<ULONG>(flag));
}

// Slot 33 (out): the bytes of a software-processed vertex of the bound
// vertex format: the transformed position, the colours, the point size and
// two coordinates a texture-coordinate set.
ULONG_PTR ComputeVertexOutputLayout(LayerContext* ctx, ULONG_PTR out, ULONG_PTR, ULONG_PTR) {
    const G3State* s = G3Of(Hw(ctx));
    if (!s || !out) return 0;
    const ULONG fvf = s->fvf;
    ULONG bytes = 16;
    if (fvf & 0x20) bytes += 4;   // point size
    if (fvf & 0x40) bytes += 4;   // diffuse
    if (fvf & 0x80) bytes += 4;   // specular
    bytes += 8 * ((fvf >> 8) & 0xF);
    *reinterpret_cast<ULONG*>(out) = bytes;
    return 0;
}

ULONG_PTR GetActiveStageCount(LayerContext* ctx, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    const Hw3DContext* hw = Hw(ctx);
    return hw ? Gen3ActiveStages(hw) : 0;
}

Hw3DRow MakeRow() {
    Hw3DRow r = {};
    for (auto& slot : r.slot) slot = Empty;
    r.slot[0] = InitContext;
    r.slot[1] = QuerySizes;
    r.slot[2] = BindCommandRecord;
    r.slot[3] = UploadContextState;
    r.slot[4] = PrepareStageState;
    r.slot[5] = ValidateDevice;
    r.slot[6] = CreateCompileWorkArea;
    r.slot[7] = DestroyContext;
    r.slot[8] = ReturnsOne;
    r.slot[9] = nullptr;
    r.slot[13] = SelectVertexInput;
    r.slot[14] = SetVertexDecl;
    r.slot[16] = ReturnsOne;
    r.slot[26] = Hw3DAllocVertexLayoutRecord;
    r.slot[27] = NotifyRenderState;
    r.slot[33] = ComputeVertexOutputLayout;
    r.slot[34] = ReturnsTwo;  // the switched flag stays: a switch uploads the whole image
    r.slot[41] = Hw3DQueryDrawPath;
    r.slot[42] = GetActiveStageCount;
    for (ULONG n : {35u, 36u, 38u, 39u, 40u, 43u, 44u, 45u}) r.slot[n] = nullptr;
    for (ULONG n = 47; n < kHw3DRowSlots; ++n) r.slot[n] = nullptr;
    return r;
}

}  // namespace

const Hw3DRow* Hw3DRowGen3() {
    static const Hw3DRow row = MakeRow();
    return &row;
}

ULONG Gen3SharedBufferUsers() {
    SharedBuffer& b = Shared();
    std::lock_guard<std::mutex> lock(b.mu);
    return b.users;
}
