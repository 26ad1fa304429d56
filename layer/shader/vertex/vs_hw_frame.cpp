// What every vertex encoder shares: register mapping, operand and
// destination words, bounded appending and the recording of temporary
// uses and position writes.
#include "layer/shader/vertex/vs_hw_encode.h"

// Turns parsed shader operands into the four words of a hardware slot and keeps the notes that the
// later passes work from. An encoder reserves slots, puts sources in w[0] to w[2] and destination,
// opcode and relative mode in w[3], then commits, which records temporary uses and position writes
// before the count advances. Temporaries keep the shader's own numbers in the words until packing
// renames them through those notes. Failure is a sticky flag in ctx->enc: once it is set,
// reserving slots returns null, so encoders must test the pointer before writing.
bool ScMapVsDestRegister(ULONG type, ULONG number, ULONG* kind, ULONG* index) {
    switch (type) {
    case kD3dTemp:
        if (number > 15) return false;
        *kind = kVsKindTemp;
        *index = number;
        return true;
    case kD3dAddr:
        if (number != 0) return false;
        *kind = kVsKindSpecial;
        *index = number;
        return true;
    case kD3dRastOut: {
        static const ULONG kRast[3] = {kVsOutPosition, kVsOutFog, kVsOutPointSize};
        if (number > 2) return false;
        *kind = kVsKindOutput;
        *index = kRast[number];
        return true;
    }
    case kD3dAttrOut:
        if (number > 3) return false;
        *kind = kVsKindOutput;
        *index = kVsOutColour0 + number;
        return true;
    case kD3dTexCrdOut:
        if (number > 7) return false;
        *kind = kVsKindOutput;
        *index = kVsOutTexCoord0 + number;
        return true;
    default:
        return false;
    }
}

bool ScMapVsSourceRegister(ULONG type, ULONG number, ULONG* file, ULONG* index) {
    switch (type) {
    case kD3dTemp:
        if (number > 31) return false;
        *file = kVsFileTemp;
        *index = number;
        return true;
    case kD3dInput:
        if (number > 31) return false;
        *file = kVsFileInput;
        *index = number;
        return true;
    // Constants are spread over files of 32 registers: c70 becomes file kVsFileConst + 2, index 6,
    // and c255 becomes file kVsFileConst + 7, index 31.
    case kD3dConst:
        if (number > 255) return false;
        *file = kVsFileConst + number / 32;
        *index = number % 32;
        return true;
    case kD3dConstInt:
        if (number > 15) return false;
        *file = kVsFileIntBool;
        *index = number;
        return true;
    // Booleans share one file with the integer constants and sit above them, so b3 becomes index
    // 19.
    case kD3dConstBool:
        if (number > 15) return false;
        *file = kVsFileIntBool;
        *index = 16 + number;
        return true;
    case kD3dLabel:
        *file = 15;
        *index = number & 0x1F;
        return true;
    default:
        return false;
    }
}

// Splits the record's mode into the two fields of the destination word. Modes 1 to 4 name a lane
// of a0, so 3 gives mode 1 with component 2; mode 5 is the loop register and has no component.
// Only uses made while rel_marker is set are counted, and Encode sets it just for a record that
// reads a large base.
ScVsRel ScMapVsRelativeMode(ScVsContext* ctx, ULONG ir_mode) {
    if (ir_mode >= 1 && ir_mode <= 4) {
        if (ctx->enc.rel_marker) ++ctx->enc.rel_count;
        return {1, ir_mode - 1};
    }
    if (ir_mode == 5) return {2, 0};
    return {0, 0};
}

// A slot holds a single relative mode, so the first relative source among those in `placed`
// decides it for the whole instruction. Bit i of `placed` stands for src[i]: an encoder that
// passes 3 has the first two sources examined.
ScVsRel VsRelOf(ScVsContext* ctx, const ScVsIrInst& inst, ULONG placed) {
    for (ULONG i = 0; i < 3; ++i) {
        if ((placed >> i) & 1) {
            ULONG mode = VsIrRelMode(inst.src[i]);
            if (mode) return ScMapVsRelativeMode(ctx, mode);
        }
    }
    return {0, 0};
}

ULONG VsIrSelectors(ULONG ir_src) {
    return VsSelectors(VsIrSwz(ir_src, 0), VsIrSwz(ir_src, 1), VsIrSwz(ir_src, 2), VsIrSwz(ir_src, 3));
}

ULONG VsSrcOf(ULONG old, ULONG ir_src, ULONG selectors, ULONG negate, ULONG add) {
    ULONG file = 0, index = 0;
    // The parse stage accepts only registers that map; a number past the
    // file after `add` (a matrix row beyond c255) was refused there too.
    ScMapVsSourceRegister(VsIrRegType(ir_src), VsIrRegNum(ir_src) + add, &file, &index);
    return VsSrcWord(old, file, index, selectors, negate);
}

ULONG VsSrcOne(ULONG old) { return VsSrcWord(old, kVsFileSpecial, 1, VsSelBroadcast(kVsSelOne), 0); }
ULONG VsSrcZero(ULONG old) { return VsSrcWord(old, kVsFileSpecial, 1, VsSelBroadcast(kVsSelZero), 0); }
ULONG VsSrcLatch(ULONG old, ULONG selectors, ULONG negate) {
    return VsSrcWord(old, kVsFileSpecial, 0, selectors, negate);
}
ULONG VsSrcDriver(ULONG old, ULONG reg, ULONG selectors) {
    return VsSrcWord(old, kVsFileDriver, reg, selectors, 0);
}
ULONG VsSrcTemp(ULONG old, ULONG index, ULONG selectors) {
    return VsSrcWord(old, kVsFileTemp, index, selectors, 0);
}

ULONG VsDstOf(ULONG old, ULONG ir_dst, ULONG op, ScVsRel rel, ULONG mask_override) {
    ULONG kind = 0, index = 0;
    ScMapVsDestRegister(VsIrRegType(ir_dst), VsIrRegNum(ir_dst), &kind, &index);
    // ~0u means no override: the mask comes from the record unless the caller, such as the matrix
    // encoder, must dictate the lanes.
    ULONG mask = mask_override == ~0u ? VsIrMask(ir_dst) : mask_override;
    return VsDstWord(old, kind, index, mask, 0, VsIrSaturate(ir_dst), op, rel.mode, rel.comp);
}
ULONG VsDstLatch(ULONG old, ULONG mask, ULONG op, ScVsRel rel) {
    return VsDstWord(old, kVsKindSpecial, 0, mask, 1, 0, op, rel.mode, rel.comp);
}
ULONG VsDstA0(ULONG old, ULONG mask, ULONG saturate, ULONG op, ScVsRel rel) {
    return VsDstWord(old, kVsKindSpecial, 1, mask, 0, saturate, op, rel.mode, rel.comp);
}
ULONG VsDstTemp(ULONG old, ULONG index, ULONG mask, ULONG op) {
    return VsDstWord(old, kVsKindTemp, index, mask, 0, 0, op, 0, 0);
}

void VsFail(ScVsContext* ctx) { ctx->enc.failed = 1; }

// Returns the next n slots without claiming them; inst_count moves only on commit, so an encoder
// that gives up leaves the program's length unchanged. The count is compared with the limit before
// the subtraction, which would otherwise wrap round in unsigned arithmetic.
ScVsHwInst* VsReserve(ScVsContext* ctx, ULONG n) {
    ScVsProgram* p = ctx->program;
    if (ctx->enc.failed || p->inst_count > kVsProgramSlots || n > kVsProgramSlots - p->inst_count) {
        VsFail(ctx);
        return nullptr;
    }
    return &p->inst[p->inst_count];
}

// Finds the record of a shader temporary by linear search, or appends one, then stores the slot
// together with the operand's role bit. A full record list or a full use list fails the compile,
// because a use left out would never be renamed.
void ScVsNoteTempUse(ScVsContext* ctx, ULONG d3d_number, ULONG use) {
    ScVsEncodeState& e = ctx->enc;
    ULONG r = 0;
    while (r < e.temp_count && e.temps[r].d3d_number != d3d_number) ++r;
    if (r == e.temp_count) {
        if (e.temp_count == kVsMaxTempRecords) return VsFail(ctx);
        ScVsTempRecord& t = e.temps[e.temp_count++];
        t.d3d_number = d3d_number;
        // Until packing runs, the hardware number is the record's place in the list, so
        // temporaries are numbered in the order they were first noted.
        t.hw_number = r;
        t.use_count = 0;
    }
    ScVsTempRecord& t = e.temps[r];
    if (t.use_count == kVsMaxTempUses) return VsFail(ctx);
    t.uses[t.use_count++] = use;
}

void VsRecordSlot(ScVsContext* ctx, ULONG slot, ULONG what) {
    const ScVsHwInst& in = ctx->program->inst[slot];
    ULONG w3 = in.w[3];
    ScVsEncodeState& e = ctx->enc;
    // A NOP writes nothing, so whatever its destination word holds must not become a use or a
    // position write.
    if ((what & kVsRecDst) && VsOpcode(w3) != kVsOpNop) {
        if (VsDstKind(w3) == kVsKindOutput && VsDstIndex(w3) == kVsOutPosition) {
            if (e.pos_write_count == kVsMaxTempUses) return VsFail(ctx);
            e.pos_writes[e.pos_write_count++] = slot;
        }
        if (VsDstKind(w3) == kVsKindTemp) ScVsNoteTempUse(ctx, VsDstIndex(w3), slot | kVsUseDst);
    }
    static const ULONG kRole[3] = {kVsUseSrc0, kVsUseSrc1, kVsUseSrc2};
    for (ULONG i = 0; i < 3; ++i) {
        if ((what & (kVsRecW0 << i)) && VsSrcFile(in.w[i]) == kVsFileTemp)
            ScVsNoteTempUse(ctx, VsSrcIndex(in.w[i]), slot | kRole[i]);
    }
}

void VsCommit(ScVsContext* ctx, ULONG n) {
    ULONG first = ctx->program->inst_count;
    for (ULONG i = 0; i < n; ++i) VsRecordSlot(ctx, first + i);
    ctx->program->inst_count = first + n;
}
