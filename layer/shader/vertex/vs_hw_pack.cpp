// Temporary packing, renaming of the recorded uses, the position epilogue
// and the scratch temporary of the address-register loads.
#include <algorithm>
#include "layer/shader/vertex/vs_hw_encode.h"

namespace {

// A record without uses would give the mask itself, the highest slot number that can be stored;
// the minimum is taken with the role bits stripped.
ULONG FirstUse(const ScVsTempRecord& t) {
    ULONG m = kVsUseSlotMask;
    for (ULONG u = 0; u < t.use_count; ++u) m = std::min(m, t.uses[u] & kVsUseSlotMask);
    return m;
}
ULONG LastUse(const ScVsTempRecord& t) {
    ULONG m = 0;
    for (ULONG u = 0; u < t.use_count; ++u) m = std::max(m, t.uses[u] & kVsUseSlotMask);
    return m;
}

}  // namespace

// Takes decoded operands instead of packed words, and skips an absent operand because its index
// means nothing. The roles match those VsRecordSlot stores, so renaming treats both alike.
void ScVsRecordTempUses(ScVsContext* ctx, ScVsOperandPair dst, ScVsOperandPair s0, ScVsOperandPair s1,
                        ScVsOperandPair s2, ULONG slot) {
    if (dst.present && dst.kind_or_file == kVsKindTemp) ScVsNoteTempUse(ctx, dst.index, slot | kVsUseDst);
    const ScVsOperandPair* src[3] = {&s0, &s1, &s2};
    static const ULONG kRole[3] = {kVsUseSrc0, kVsUseSrc1, kVsUseSrc2};
    for (ULONG i = 0; i < 3; ++i)
        if (src[i]->present && src[i]->kind_or_file == kVsFileTemp)
            ScVsNoteTempUse(ctx, src[i]->index, slot | kRole[i]);
}

// Lets temporaries with disjoint lifetimes share a register. Each record hands its register to at
// most one later record, the first whose first use comes after the giver's last, so sharers form a
// chain of ranges that do not overlap. With uses in slots 0-3, 1-5, 4-8 and 9, the third takes
// over from the first and the fourth from the second, leaving two registers. Lifetimes are judged
// by slot order, which is valid only for straight-line code; Encode skips this step for programs
// with flow control.
void ScVsPackTemps(ScVsContext* ctx) {
    ScVsEncodeState& e = ctx->enc;
    ULONG n = e.temp_count;
    bool received[kVsMaxTempRecords] = {};
    e.hw_temps = n;
    for (ULONG j = 0; j < n; ++j) {
        ULONG last = LastUse(e.temps[j]);
        for (ULONG k = j + 1; k < n; ++k) {
            // The comparison is strict: a register read for the last time in a slot is not handed
            // to a temporary first used in that same slot.
            if (received[k] || FirstUse(e.temps[k]) <= last) continue;
            received[k] = true;
            // The giver's number is already final here, since it could only have been changed by a
            // record before it in the list.
            e.temps[k].hw_number = e.temps[j].hw_number;
            --e.hw_temps;
            break;
        }
    }
    // Number the remaining registers 0 .. count-1 in their order; merged
    // records share the number of the record they inherited from.
    bool used[kVsMaxTempRecords] = {};
    for (ULONG j = 0; j < n; ++j) used[e.temps[j].hw_number] = true;
    ULONG dense[kVsMaxTempRecords] = {};
    for (ULONG h = 0, next = 0; h < kVsMaxTempRecords; ++h)
        if (used[h]) dense[h] = next++;
    // If the chains start at records 0, 1 and 3, dense maps those numbers to 0, 1 and 2, so the
    // highest number stays below hw_temps.
    for (ULONG j = 0; j < n; ++j) e.temps[j].hw_number = dense[e.temps[j].hw_number];
}

// Works from the recorded uses and not from the numbers found in the words. Old and new numbers
// overlap, so a search by number could rename an operand a second time. It must run after packing
// and before the epilogue, whose operands already carry hardware numbers.
void ScVsRenameTemps(ScVsContext* ctx, ScVsHwInst* inst, ULONG count) {
    ScVsEncodeState& e = ctx->enc;
    for (ULONG r = 0; r < e.temp_count; ++r) {
        const ScVsTempRecord& t = e.temps[r];
        for (ULONG u = 0; u < t.use_count; ++u) {
            ULONG slot = t.uses[u] & kVsUseSlotMask;
            if (slot >= count) continue;
            ScVsHwInst& in = inst[slot];
            if (t.uses[u] & kVsUseDst) in.w[3] = VsSetDstIndex(in.w[3], t.hw_number);
            if (t.uses[u] & kVsUseSrc0) in.w[0] = VsSetSrcIndex(in.w[0], t.hw_number);
            if (t.uses[u] & kVsUseSrc1) in.w[1] = VsSetSrcIndex(in.w[1], t.hw_number);
            if (t.uses[u] & kVsUseSrc2) in.w[2] = VsSetSrcIndex(in.w[2], t.hw_number);
        }
    }
}

// Writes the position from temporary b, then its projected form: the reciprocal of w goes to latch
// w, the projected xyz to the other lanes, and the MAD scales and offsets them by driver registers
// 0 and 1. The selectors xyz1 and xyz0 leave the fourth lane as latch.w * 1 + 0, the plain
// reciprocal.
void VsWriteTempEpilogue(ScVsContext* ctx, ULONG b) {
    ScVsProgram* p = ctx->program;
    ScVsHwInst* s = VsReserve(ctx, 6);
    if (!s) return;
    ULONG n = p->inst_count;
    auto mov_out0 = [&](ScVsHwInst& in) {
        in.w[0] = VsSrcTemp(in.w[0], b, kVsSelXyzw);
        in.w[1] = in.w[2] = 0;
        in.w[3] = VsDstWord(in.w[3], kVsKindOutput, kVsOutPosition, 0xF, 0, 0, kVsOpMov, 0, 0);
    };
    mov_out0(s[0]);
    s[1].w[0] = VsSrcTemp(s[1].w[0], b, kVsSelWwww);
    s[1].w[3] = VsDstLatch(s[1].w[3], 0x8, kVsOpRcp, {0, 0});
    s[2].w[0] = VsSrcTemp(s[2].w[0], b, kVsSelXyz1);
    s[2].w[1] = VsSrcLatch(s[2].w[1], kVsSelWwww);
    s[2].w[2] = VsSrcTemp(s[2].w[2], b, kVsSelWwww);
    s[2].w[3] = VsDstLatch(s[2].w[3], 0x7, kVsOpProject, {0, 0});
    s[3].w[0] = VsSrcLatch(s[3].w[0], kVsSelXyzw);
    s[3].w[1] = VsSrcDriver(s[3].w[1], 0, kVsSelXyz1);
    s[3].w[2] = VsSrcDriver(s[3].w[2], 1, kVsSelXyz0);
    s[3].w[3] = VsDstWord(s[3].w[3], kVsKindOutput, kVsOutProjected, 0xF, 0, 0, kVsOpMad, 0, 0);
    mov_out0(s[4]);
    mov_out0(s[5]);
    // The last two moves repeat the position write and lie beyond body_length, which counts only
    // the first four slots of the epilogue.
    p->body_length = n + 4;
    p->inst_count = n + 6;
}

// The projection steps of the latch form: the latch holds the position,
// temporary 0 the projected one.
static void WriteLatchProjection(ScVsHwInst* s) {
    s[0].w[0] = VsSrcLatch(s[0].w[0], kVsSelWwww);
    s[0].w[3] = VsDstTemp(s[0].w[3], 0, 0x8, kVsOpRcp);
    s[1].w[0] = VsSrcLatch(s[1].w[0], kVsSelXyz1);
    s[1].w[1] = VsSrcTemp(s[1].w[1], 0, kVsSelWwww);
    s[1].w[2] = VsSrcLatch(s[1].w[2], kVsSelWwww);
    s[1].w[3] = VsDstTemp(s[1].w[3], 0, 0x7, kVsOpProject);
    s[2].w[0] = VsSrcTemp(s[2].w[0], 0, kVsSelXyzw);
    s[2].w[1] = VsSrcDriver(s[2].w[1], 0, kVsSelXyz1);
    s[2].w[2] = VsSrcDriver(s[2].w[2], 1, kVsSelXyz0);
    s[2].w[3] = VsDstWord(s[2].w[3], kVsKindOutput, kVsOutProjected, 0xF, 0, 0, kVsOpMad, 0, 0);
}
static void WriteLatchMove(ScVsHwInst& in) {
    in.w[0] = VsSrcLatch(in.w[0], kVsSelXyzw);
    in.w[1] = in.w[2] = 0;
    in.w[3] = VsDstWord(in.w[3], kVsKindOutput, kVsOutPosition, 0xF, 0, 0, kVsOpMov, 0, 0);
}

// Decides where the position lives between its first write and the end of the program, redirects
// the recorded position writes there, and adds or rewrites the epilogue that reads it. It needs
// final hardware numbers, so it follows renaming, and it may add a register, so it precedes the
// patching of the scratch temporary.
void ScVsAppendPositionEpilogue(ScVsContext* ctx) {
    ScVsEncodeState& e = ctx->enc;
    ScVsProgram* p = ctx->program;
    ScVsFlowRecord& f = ctx->flow;
    if (e.failed) return;
    bool emitted = f.epilogue_emitted != 0;
    // With no position write the scan starts at slot 0, so a latch write anywhere counts.
    ULONG first = e.pos_write_count ? e.pos_writes[0] : 0;
    // The latch carries the position only when nothing writes it from the
    // first position write on (a write between two partial position
    // writes would lose lanes).
    // (An epilogue the first RET emitted is not counted: its latch steps
    // come after it has read the position.)
    bool latch_busy = false;
    for (ULONG i = first; i < p->inst_count && !latch_busy; ++i) {
        if (emitted && i >= f.epilogue_slot && i < f.epilogue_slot + 6) continue;
        if ((p->inst[i].w[3] & kVsDstLatch) && VsOpcode(p->inst[i].w[3]) != kVsOpNop) latch_busy = true;
    }
    if (latch_busy) {
        // A temporary whose register is free from the first position write
        // on; with flow control liveness by slot order does not hold, so a
        // register of its own.
        ULONG b = e.hw_temps;
        if (!ctx->has_flow_control) {
            for (ULONG r = 0; r < e.temp_count && b == e.hw_temps; ++r) {
                ULONG h = e.temps[r].hw_number;
                bool free = true;
                // A register qualifies when none of the records sharing it is used after slot
                // `first`. A last read in that very slot is allowed, since the instruction takes
                // its sources before it writes the position.
                for (ULONG q = 0; q < e.temp_count; ++q)
                    if (e.temps[q].hw_number == h && LastUse(e.temps[q]) > first) free = false;
                if (free) b = h;
            }
        }
        if (b >= kVsMaxHwTemps) return VsFail(ctx);
        for (ULONG i = 0; i < e.pos_write_count; ++i) {
            ULONG& w3 = p->inst[e.pos_writes[i]].w[3];
            // Only the kind and index change; the write mask stays, so partial position writes
            // build up in the temporary lane by lane.
            w3 = (w3 & ~(kVsDstIndexMask | kVsDstKindMask)) | (kVsKindTemp << kVsDstKindShift) |
                 (b << kVsDstIndexShift);
        }
        p->position_temp = static_cast<LONG>(b);
        if (emitted) {
            ScVsHwInst* s = &p->inst[f.epilogue_slot];
            // These six operands are the ones that read the position; s[3] reads only the latch
            // and driver registers, so it needs no change.
            s[0].w[0] = VsSetSrcIndex(s[0].w[0], b);
            s[1].w[0] = VsSetSrcIndex(s[1].w[0], b);
            s[2].w[0] = VsSetSrcIndex(s[2].w[0], b);
            s[2].w[2] = VsSetSrcIndex(s[2].w[2], b);
            s[4].w[0] = VsSetSrcIndex(s[4].w[0], b);
            s[5].w[0] = VsSetSrcIndex(s[5].w[0], b);
        } else {
            VsWriteTempEpilogue(ctx, b);
        }
        if (b == e.hw_temps) ++e.hw_temps;
        return;
    }
    for (ULONG i = 0; i < e.pos_write_count; ++i) {
        ULONG& w3 = p->inst[e.pos_writes[i]].w[3];
        w3 &= ~(kVsDstIndexMask | kVsDstKindMask);
        // Without an emitted epilogue the write keeps the output kind beside the latch bit, which
        // is why the five-slot form needs no leading move. With one, the write goes to the latch
        // alone and the move in s[0] supplies the output.
        w3 |= emitted ? kVsDstLatch : (kVsDstLatch | (kVsKindOutput << kVsDstKindShift));
    }
    p->position_temp = -1;
    if (emitted) {
        // The emitted six take the latch form: the move of the latch to the
        // position, then the projection steps of the five-instruction form.
        ScVsHwInst* s = &p->inst[f.epilogue_slot];
        WriteLatchMove(s[0]);
        WriteLatchProjection(&s[1]);
        WriteLatchMove(s[4]);
        WriteLatchMove(s[5]);
    } else {
        ScVsHwInst* s = VsReserve(ctx, 5);
        if (!s) return;
        ULONG n = p->inst_count;
        WriteLatchProjection(s);
        WriteLatchMove(s[3]);
        WriteLatchMove(s[4]);
        p->body_length = n + 3;
        p->inst_count = n + 5;
    }
    // The latch form computes in temporary 0, so a shader that used no temporaries still has to
    // claim one.
    if (e.hw_temps == 0) e.hw_temps = 1;
}

// Fills in the one scratch register that address loads and RSQ share. Sharing works because each
// sequence writes the scratch before reading it. The number is the first one above the registers
// already taken, so this must come after the epilogue has made its choice.
void ScVsPatchAddressLoads(ScVsContext* ctx) {
    ScVsEncodeState& e = ctx->enc;
    ScVsProgram* p = ctx->program;
    ULONG scratch = e.hw_temps;
    if (scratch >= kVsMaxHwTemps) return VsFail(ctx);
    for (ULONG i = 0; i < e.addr_load_count; ++i) {
        ScVsHwInst* s = &p->inst[e.addr_load_slot[i]];
        s[0].w[3] = VsSetDstIndex(s[0].w[3], scratch);
        // The flag marks the three-slot load, whose middle instruction both reads and rewrites the
        // scratch; the other form has one write and one read.
        if (e.addr_load_flag[i]) {
            s[1].w[3] = VsSetDstIndex(s[1].w[3], scratch);
            s[1].w[0] = VsSetSrcIndex(s[1].w[0], scratch);
            s[2].w[0] = VsSetSrcIndex(s[2].w[0], scratch);
        } else {
            s[1].w[0] = VsSetSrcIndex(s[1].w[0], scratch);
        }
    }
    for (ULONG i = 0; i < e.scratch_use_count; ++i) {
        // An entry packs the slot above a two-bit word number: 39 is slot 9, word 3, a
        // destination, while words 0 to 2 are sources.
        ScVsHwInst& in = p->inst[e.scratch_use[i] >> 2];
        const ULONG word = e.scratch_use[i] & 3;
        in.w[word] = word == 3 ? VsSetDstIndex(in.w[3], scratch) : VsSetSrcIndex(in.w[word], scratch);
    }
    ++e.hw_temps;
}
