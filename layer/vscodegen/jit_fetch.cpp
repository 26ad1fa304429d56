// Input fetch generator: for every element the variant reads, the lane
// addresses of four vertices (lanes past the remaining count repeat the last
// real vertex), the element's conversion into its input register, and at the
// end the advance of the streams to the next group.
#include <cstring>
#include <new>

#include "layer/vscodegen/jit_emit.h"
#include "layer/vscodegen/jit_generators.h"

using namespace jitemit;

namespace {

constexpr ULONG kSaved[] = {kRax, kRcx, kRdx, kRbx, kRsi, kRdi};
constexpr ULONG kStreamShift = sizeof(JitStreamEntry) == 16 ? 4 : 3;
constexpr ULONG kMaxPrefetchLines = 16;

void Prologue(JitCodeBuffer* b) {
    for (ULONG r : kSaved) JitEmitPush(b, r);
}
void Epilogue(JitCodeBuffer* b) {
    for (int i = 5; i >= 0; --i) JitEmitPop(b, kSaved[i]);
    JitEmitByte(b, 0xC3);
}

// rdx = stream address + element offset, rbx = stride, rsi = lane slots,
// rcx = &remaining count; lane 0's slot written.
void EmitStreamAddress(JitCodeBuffer* b, JitRunParams* p, ULONG i) {
    MovImm(b, kRdx, &p->decl[i].stream);
    Load32(b, kRcx, kRdx, 0);
    Group32(b, 4, kRcx, 15);  // one of the 16 streams
    JitEmitGroupImm8(b, 0xC1, 3, 4, kRcx, kStreamShift, 1, 0);
    MovImm(b, kRax, &p->streams[0]);
    JitEmitRegMemIndex(b, 0x8B, kRdx, 0, kRax, kRcx, 1, 0);
    MovImm(b, kRdi, &p->decl[i].offset);
    Load32(b, kRdi, kRdi, 0);
    AddPtr(b, kRdx, kRdi);
    JitEmitRegMemIndex(b, 0x8B, kRbx, LONG(offsetof(JitStreamEntry, stride)), kRax, kRcx, 0, 0);
    MovImm(b, kRsi, &p->lanes[0]);
    StorePtr(b, kRsi, 0, kRdx);
    MovImm(b, kRcx, &p->count);
}

void EmitLaneAddresses(JitCodeBuffer* b, JitRunParams* p, ULONG i, ULONG variant) {
    EmitStreamAddress(b, p, i);
    // Lane k gets its own vertex while k is below the remaining count, else
    // the address of the lane before it (the last real vertex).
    if (variant == 2) {
        MovImm(b, kRdi, &p->index_list);
        LoadPtr(b, kRdi, kRdi, 0);
        JitEmitRegReg(b, 0x8B, kRax, kRdx, 1, 0);  // mov rax, rdx
    }
    const ULONG lane_reg = variant == 2 ? kRax : kRdx;
    for (ULONG k = 1; k < 4; ++k) {
        const ULONG past = JitNewLabel(b);
        CmpMem32Imm8(b, kRcx, uint8_t(k + 1));
        JitEmitJccLabel(b, 0x820F, past);  // jb: lane k is past the count
        if (variant == 2) {
            JitEmitRegReg(b, 0x33, kRax, kRax, 0, 0);      // xor eax, eax
            LoadExtend(b, 0xB7, kRax, kRdi, LONG(2 * k));  // movzx eax, word [rdi+2k]
            JitEmitRegReg(b, 0xAF, kRax, kRbx, 0, 1);      // imul eax, ebx
            AddPtr(b, kRax, kRdx);
        } else {
            AddPtr(b, kRdx, kRbx);
        }
        JitBindLabel(b, past);
        StorePtr(b, kRsi, LONG(kPtr * k), lane_reg);
    }
}

void EmitLoadSetup(JitCodeBuffer* b, JitMachine* m, JitRunParams* p, ULONG reg) {
    MovImm(b, kRax, &p->lanes[0]);
    LoadPtr(b, kRcx, kRax, LONG(kPtr));
    LoadPtr(b, kRsi, kRax, LONG(2 * kPtr));
    LoadPtr(b, kRdi, kRax, LONG(3 * kPtr));
    LoadPtr(b, kRax, kRax, 0);
    MovImm(b, kRdx, m->regs + kJitInputBase + kJitRegisterBytes * reg);
}

void EmitPrefetch(JitCodeBuffer* b, ULONG base, ULONG index, LONG disp) {
    if (index == kRsp)
        JitEmitRegMem(b, 0x18, 0, base, disp, 0, 1);
    else
        JitEmitRegMemIndex(b, 0x18, 0, disp, base, index, 0, 1);
}

void EmitStreamAdvance(JitCodeBuffer* b, JitRunParams* p, ULONG variant) {
    const ULONG streams = p->stream_mask[variant] & p->decl_stream_mask;
    if (!streams) return;
    const ULONG done = JitNewLabel(b);
    if (variant == 2) {
        // The last group has no next group: its list has no words past it.
        MovImm(b, kRcx, &p->count);
        CmpMem32Imm8(b, kRcx, 4);
        JitEmitJccLabel(b, 0x860F, done);  // jbe
        MovImm(b, kRsi, &p->index_list);
        LoadPtr(b, kRcx, kRsi, 0);
    }
    for (ULONG s = 0; s < 16; ++s) {
        if (!(streams & (1u << s))) continue;
        const ULONG stride = p->streams[s].stride;
        MovImm(b, kRax, &p->streams[s].address);
        if (variant == 2) {
            JitEmitRegReg(b, 0x33, kRdx, kRdx, 0, 0);
            LoadExtend(b, 0xB7, kRdx, kRcx, 8);
            JitEmitRegReg(b, 0x69, kRdx, kRdx, 0, 0);  // imul edx, edx, stride
            JitEmitDword(b, stride);
            JitEmitRegMem(b, 0x01, kRdx, kRax, 0, 1, 0);  // add [rax], rdx
            LoadPtr(b, kRbx, kRax, 0);
            EmitPrefetch(b, kRbx, kRsp, 0);
            for (LONG d = 10; d <= 14; d += 2) {
                JitEmitRegReg(b, 0x33, kRdx, kRdx, 0, 0);
                LoadExtend(b, 0xB7, kRdx, kRcx, d);
                JitEmitRegReg(b, 0x69, kRdx, kRdx, 0, 0);
                JitEmitDword(b, stride);
                EmitPrefetch(b, kRbx, kRdx, 0);
            }
        } else {
            MovImmValue(b, kRcx, 4ull * stride);
            JitEmitRegMem(b, 0x01, kRcx, kRax, 0, 1, 0);  // add [rax], rcx
            LoadPtr(b, kRax, kRax, 0);
            ULONG lines = (4 * stride + 63) / 64;
            if (lines == 0) lines = 1;
            if (lines > kMaxPrefetchLines) lines = kMaxPrefetchLines;
            for (ULONG j = 0; j < lines; ++j) EmitPrefetch(b, kRax, kRsp, LONG(64 * j));
        }
    }
    JitBindLabel(b, done);
}

}  // namespace

bool JitKeepCode(JitCodeBuffer* b, JitCodeCopy* copy, ULONG extra) {
    if (!b->failed) JitFinishCode(b);
    if (b->failed || !b->finished) {
        JitRewind(b);
        return false;
    }
    const ULONG size = JitCodeSize(b);
    if (size + extra > copy->capacity) {
        JitFree(copy->block);
        copy->capacity = 0;
        copy->size = 0;
        copy->block = static_cast<uint8_t*>(JitAlloc(size + extra));
        if (!copy->block) {
            JitRewind(b);
            return false;
        }
        copy->capacity = size + extra;
    }
    std::memcpy(copy->block, JitCodeStart(b), size);
    copy->size = size;
    JitRewind(b);
    return true;
}

JitFetchGenerator::JitFetchGenerator(JitMachine* m, ULONG v, JitCodeBuffer* c) : variant(v), code(c), machine(m) {}
JitFetchGenerator::~JitFetchGenerator() {
    JitCodeBuffer::Destroy(code);
    JitFree(copy.block);
}
JitFetchGenerator* JitFetchGenerator::Create(JitMachine* m, ULONG v) {
    JitCodeBuffer* c = JitCodeBuffer::Create();
    void* mem = c ? JitAlloc(sizeof(JitFetchGenerator)) : nullptr;
    if (!mem) {
        JitCodeBuffer::Destroy(c);
        return nullptr;
    }
    return new (mem) JitFetchGenerator(m, v, c);
}
void JitFetchGenerator::Destroy(JitFetchGenerator* g) {
    if (!g) return;
    g->~JitFetchGenerator();
    JitFree(g);
}

ULONG JitGenerateFetchCode(JitFetchGenerator* g) {
    JitRunParams* p = g->params;
    if (!p || p->count == 0) return 0;
    auto* entry = reinterpret_cast<uintptr_t*>(g->machine->regs + kJitScalars.fetch_entry);
    if (!g->regenerate && g->copy.block) {
        *entry = reinterpret_cast<uintptr_t>(g->copy.block);
        return 1;
    }
    JitCodeBuffer* b = g->code;
    JitRewind(b);
    Prologue(b);
    p->stream_mask[g->variant] = 0;
    const ULONG inputs = p->input_mask[g->variant];
    for (ULONG i = 0; i < 16; ++i) {
        const JitElement& e = p->decl[i];
        if (e.end) break;
        if (!(inputs & (1u << (e.reg % 32)))) continue;
        p->stream_mask[g->variant] |= 1u << (e.stream % 32);
        if (e.unusable || e.reg >= 16 || e.stream >= 16) continue;
        EmitLaneAddresses(b, p, i, g->variant);
        EmitLoadSetup(b, g->machine, p, e.reg);
        JitEmitElementConversion(b, e.type, e.size);
    }
    EmitStreamAdvance(b, p, g->variant);
    Epilogue(b);
    if (!JitKeepCode(b, &g->copy, 0)) return 0;
    *entry = reinterpret_cast<uintptr_t>(g->copy.block);
    g->regenerate = 0;
    return 1;
}
