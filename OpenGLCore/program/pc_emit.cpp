// The post-parse limits and the token-stream output.
#include "OpenGLCore/program/pc_emit.h"

#include <cstring>

namespace {

// Turns a parsed program's instruction list into Direct3D 9 shader tokens, one 32-bit word at a
// time, in the compiler's token pool. Constants come first: placing one queues a literal for a
// definition in the stream, or records a state binding in the constant slots for the caller to
// fill. The limits pass then checks register use and writes sampler tokens, coordinate masks and
// texture-unit entries that emission reads, so it has to run before emission. Emission writes
// version, literal definitions, declarations and instructions in that order, and succeeds once per
// compiler. An operand's register is its resolved symbol's first register plus its element.
uint32_t RegBits(uint32_t file, uint32_t num) {
    // The file number is split: its low three bits go to bits 28-30, the next two to bits 11-12.
    // File 10, register 3 gives 0xA0000803.
    return 0x80000000u | ((file & 7) << 28) | ((file & 0x18) << 8) | (num & 0x7FF);
}

// The symbol an operand stands for, its ALIAS chain followed (a chain
// longer than the symbol count is a loop and stands for nothing).
const PcSymbol* Resolve(const PcSymbol* s) {
    for (int guard = 0; s && s->kind == 32 && guard < 4096; ++guard) s = s->alias;
    return s && s->kind != 32 ? s : nullptr;
}

// Packs four selector bytes into two bits each at bits 16-23; the identity 0x03020100 becomes 0xE4
// << 16.
uint32_t SourceSwizzleBits(uint32_t sel) {
    return ((sel & 3) | ((sel >> 8 & 3) << 2) | ((sel >> 16 & 3) << 4) | ((sel >> 24 & 3) << 6)) << 16;
}

// A failed allocation sets a flag instead of stopping the caller, so it must be checked before the
// words are used. Base and Count look at the newest pool block alone, which therefore has to hold
// the whole stream.
struct Stream {
    ProgramCompiler* pc;
    bool failed = false;
    void Put(uint32_t t) {
        auto* p = static_cast<uint32_t*>(__glPcAlloc(pc, kPoolTokens, 1));
        if (!p) {
            failed = true;
            return;
        }
        *p = t;
    }
    uint32_t* Base() const {
        const PcPoolBlock* b = pc->pools->pools[kPoolTokens].block;
        return b ? reinterpret_cast<uint32_t*>(b->base) : nullptr;
    }
    uint32_t Count() const {
        const PcPoolBlock* b = pc->pools->pools[kPoolTokens].block;
        return b ? uint32_t((b->pos - b->base) / 4) : 0;
    }
};

bool IsTempWrite(const PcInstruction* in) {
    const PcSymbol* s = in->dest ? Resolve(in->dest->symbol) : nullptr;
    return s && s->reg_file == kFileTemp && s->kind == 8;
}

// Gives -1 for an unresolved symbol; the emitters write a negative register as number 0.
int32_t RegisterOf(const PcSymbol* s, int32_t element) { return s ? s->reg + element : -1; }

// The sampler of a TEX: its unit's entry in the texture-unit map, else the unit.
uint32_t SamplerOf(const ProgramCompiler* pc, const PcInstruction* in) {
    // The low four bits of a map entry are the sampler: target 2 on unit 3 is stored as 0x203 and
    // yields 3. All ones marks an unset entry.
    const uint32_t unit = in->tex_unit & 15;
    const uint32_t* map = pc->stats.tex_unit_map;
    return map && map[unit] != 0xFFFFFFFFu ? map[unit] & 15 : unit;
}

void EmitSource(Stream& st, const ProgramCompiler* pc, const PcInstruction* in, const PcSourceOperand* src) {
    const PcSymbol* s = Resolve(src->symbol);
    int32_t reg = RegisterOf(s, src->element);
    uint32_t t = RegBits(s ? s->reg_file : 0, reg < 0 ? 0 : uint32_t(reg)) | SourceSwizzleBits(src->swizzle);
    // The SWZ selectors travel in the extra word written last, after any relative-address token.
    if (in->opcode == kPcOpSwizzle) t |= 3u << 22;
    if (src->negate) t |= 1u << 24;
    const bool rel = pc->kind == kPcKindVertex && src->relative && src->relative->address;
    if (rel) t |= 1u << 13;
    st.Put(t);
    if (rel) {
        const PcSourceOperand* a = src->relative->address;
        const PcSymbol* as = Resolve(a->symbol);
        // One address component is replicated to all four selectors: y (1) becomes 0x55.
        const uint32_t c = a->swizzle & 3;
        st.Put(RegBits(kFileAddress, as ? uint32_t(as->reg) : 0) | ((c | c << 2 | c << 4 | c << 6) << 16));
    }
    if (in->opcode == kPcOpSwizzle) st.Put(src->word);
}

void EmitInstruction(Stream& st, const ProgramCompiler* pc, const PcInstruction* in) {
    if (in->opcode == kPcOpEnd) {
        st.Put(0x0000FFFFu);
        return;
    }
    // The opcode word holds the count of words after it, known only at the end, so a zero is
    // reserved and patched. An index is kept, not a pointer, because the pool may move to a new
    // block while operands are added.
    const uint32_t at = st.Count();
    st.Put(0);
    if (in->dest) {
        const PcSymbol* s = Resolve(in->dest->symbol);
        const int32_t reg = RegisterOf(s, in->dest->element);
        st.Put(RegBits(s ? s->reg_file : 0, reg < 0 ? 0 : uint32_t(reg)) | ((in->dest->mask & 0xF) << 16) |
               ((in->result_modifier & 0xF) << 20));
    }
    for (uint32_t i = 0; i < in->source_count && i < 4; ++i)
        if (in->src[i]) EmitSource(st, pc, in, in->src[i]);
    // The program text's sampler is no source operand, so it is appended here as the last one,
    // with the identity swizzle.
    if (in->opcode == 66 && pc->kind == kPcKindFragment)
        st.Put(RegBits(kFileSampler, SamplerOf(pc, in)) | (0xE4u << 16));
    if (st.failed) return;
    // With a destination and two plain sources this is 3. The field has four bits, so at most 15
    // words can be counted.
    const uint32_t following = st.Count() - at - 1;
    st.Base()[at] = (in->opcode & 0xFFFF) | ((in->control & 0xFF) << 16) | ((following & 0xF) << 24);
}

}  // namespace

int __glPcAddLiteral(ProgramCompiler* pc, int32_t reg, const float v[4]) {
    auto* e = static_cast<PcBindingElement*>(__glPcAlloc(pc, kPoolElements));
    if (!e) return 3;
    e->index = reg;
    std::memcpy(e->comp, v, 16);
    if (pc->literals.last)
        pc->literals.last->next = e;
    else
        pc->literals.first = e;
    pc->literals.last = e;
    return 0;
}

// Returns 1 with the error recorded at the first limit exceeded, before any instruction is
// changed.
int __glPcCheckLimits(ProgramCompiler* pc) {
    if (pc->stats.constant_count > kPcMaxConstantRegisters) {
        __glPcSetError(pc, kPcErrConstants);
        return 1;
    }
    if (pc->stats.temp_count > kPcMaxTemporaries) {
        __glPcSetError(pc, kPcErrTemporaries);
        return 1;
    }
    if (pc->stats.address_count > kPcMaxAddressRegisters) {
        __glPcSetError(pc, kPcErrAddress);
        return 1;
    }
    for (PcInstruction* in = pc->instructions.first; in; in = in->next) {
        if (pc->partial_precision && in->dest) in->result_modifier |= 2;
        if (pc->kind != kPcKindFragment || in->opcode != 66) continue;
        static const uint32_t kSampler[6] = {0, 0x88000000u, 0x90000000u, 0xA0000000u, 0x98000000u, 0x90000000u};
        // A target outside 1-5 leaves the token as it was; emission refuses such an instruction
        // with 4.
        if (in->tex_target >= 1 && in->tex_target <= 5) in->sampler_token = kSampler[in->tex_target];
        in->coord_mask = (in->tex_target == 3 || in->tex_target == 4 || (in->control & 1)) ? 7 : 3;
        if (in->tex_unit < 16) {
            pc->stats.tex_units_used |= 1u << in->tex_unit;
            // The unit's entry: its target and the sampler it reads (the unit).
            if (pc->stats.tex_unit_map) pc->stats.tex_unit_map[in->tex_unit] = uint32_t(in->tex_target) << 8 | in->tex_unit;
        }
    }
    return 0;
}

// Returns 0 when done, 1 if a stream was already begun, 3 when out of memory and 4 for a bad
// texture target. The returned pointer refers to pool memory and lives as long as the compiler.
int __glPcEmitTokens(ProgramCompiler* pc, const uint32_t** out, uint32_t* out_bytes) {
    Stream st{pc};
    if (pc->stats.token_count || pc->pools->pools[kPoolTokens].block) return 1;  // written once
    st.Put(pc->kind == kPcKindVertex ? 0xFFFE0200u : 0xFFFF0200u);
    for (const PcBindingElement* l = pc->literals.first; l; l = l->next) {
        st.Put(81u | (5u << 24));
        st.Put(RegBits(kFileConst, uint32_t(l->index)) | (0xFu << 16));
        for (uint32_t c : l->comp) st.Put(c);
    }
    if (pc->kind == kPcKindVertex) {
        uint32_t i = 0;
        // The last pointer is inclusive. A record's position is its input register, so 0x00020005
        // in third place declares usage 5, index 2 on input 2.
        for (const uint32_t* d = pc->stats.first_builtin; d && d <= pc->stats.last_builtin; ++d, ++i) {
            st.Put(31u | (2u << 24));
            st.Put(0x80000000u | (*d & 0xF) | (((*d >> 16) & 0xF) << 16));
            st.Put(RegBits(kFileInput, i) | (0xFu << 16));
        }
    } else {
        // Texture coordinates and samplers, each declared once.
        uint32_t coords = 0, samplers = 0;
        auto declare_coord = [&](const PcSourceOperand* s, uint32_t mask) {
            const PcSymbol* sym = s ? Resolve(s->symbol) : nullptr;
            if (!sym || sym->reg_file != kFileTexture) return;
            const int32_t reg = RegisterOf(sym, s->element);
            // The bit set keeps a register from being declared twice; the range test keeps the
            // shift within 32 bits.
            if (reg < 0 || reg >= 32 || (coords >> reg & 1)) return;
            coords |= 1u << reg;
            st.Put(31u | (2u << 24));
            st.Put(0x80000000u);
            st.Put(RegBits(kFileTexture, uint32_t(reg)) | (mask << 16));
        };
        for (const PcInstruction* in = pc->instructions.first; in; in = in->next) {
            if (in->opcode == 66) {
                if (in->tex_target < 1 || in->tex_target > 5) return 4;
                declare_coord(in->src[0], in->coord_mask);
                const uint32_t sampler = SamplerOf(pc, in);
                if (!(samplers >> sampler & 1)) {
                    samplers |= 1u << sampler;
                    st.Put(31u | (2u << 24));
                    st.Put(in->sampler_token | 0x80000000u);
                    st.Put(RegBits(kFileSampler, sampler) | (0xFu << 16));
                }
            } else {
                for (uint32_t i = 0; i < in->source_count && i < 4; ++i) declare_coord(in->src[i], 0xF);
            }
        }
    }
    // Temporaries written and never read: their writers are dropped.
    bool read[64] = {};
    for (const PcInstruction* in = pc->instructions.first; in; in = in->next)
        for (uint32_t i = 0; i < in->source_count && i < 4; ++i) {
            const PcSymbol* s = in->src[i] ? Resolve(in->src[i]->symbol) : nullptr;
            // Registers from 64 up are not tracked, so their writers stay. This is a single pass:
            // a temporary read only by a dropped instruction still counts as read.
            if (s && s->reg_file == kFileTemp && s->kind == 8 && s->reg >= 0 && s->reg < 64) read[s->reg] = true;
        }
    for (const PcInstruction* in = pc->instructions.first; in; in = in->next) {
        if (IsTempWrite(in)) {
            const PcSymbol* s = Resolve(in->dest->symbol);
            if (s->reg >= 0 && s->reg < 64 && !read[s->reg]) continue;
        }
        EmitInstruction(st, pc, in);
        if (in->opcode == kPcOpEnd) break;
    }
    if (st.failed) return 3;
    // The base is taken only now, since no further word can move the stream.
    pc->stats.tokens = st.Base();
    pc->stats.token_count = st.Count();
    if (out) *out = pc->stats.tokens;
    if (out_bytes) *out_bytes = pc->stats.token_count * 4;
    return 0;
}

// Odd codes up to 5 give a table's address and the even code after each its entry count; 7 is the
// bit mask of used texture units. Last pointers are inclusive, hence the +1, and an absent table
// counts 0. An unknown code returns -1 and leaves the output alone.
int __glPcGetResult(const ProgramCompiler* pc, uint32_t code, uintptr_t* out) {
    if (!pc || !out) return -1;
    const PcProgramStats& s = pc->stats;
    switch (code) {
        case 1: *out = reinterpret_cast<uintptr_t>(s.first_slot); return 0;
        case 2: *out = s.first_slot && s.last_slot >= s.first_slot ? uintptr_t(s.last_slot - s.first_slot) + 1 : 0; return 0;
        case 3: *out = reinterpret_cast<uintptr_t>(s.first_builtin); return 0;
        case 4:
            *out = s.first_builtin && s.last_builtin >= s.first_builtin ? uintptr_t(s.last_builtin - s.first_builtin) + 1 : 0;
            return 0;
        case 5: *out = reinterpret_cast<uintptr_t>(s.tex_unit_map); return 0;
        case 6:
            *out = s.tex_unit_map && s.tex_unit_last >= s.tex_unit_map ? uintptr_t(s.tex_unit_last - s.tex_unit_map) + 1 : 0;
            return 0;
        case 7: *out = s.tex_units_used; return 0;
        default: return -1;
    }
}

int __glPcPlaceConstant(ProgramCompiler* pc, PcBindingElement* e, int32_t reg) {
    // Kept for literals and state alike, because redirecting element reads later looks the
    // register up here.
    e->index = reg;
    if (e->word[0] == kPcElemLiteral) {
        float v[4];
        std::memcpy(v, e->comp, 16);
        return __glPcAddLiteral(pc, reg, v) == 0 ? 0 : 1;
    }
    PcConstantSlot* last = pc->stats.last_slot;
    // Extends the last slot when both key and register continue its run. A slot at register 10
    // with count 2 and key word 4 takes key word 6 at register 12, and its count becomes 3.
    if (last && last->key[0] == e->comp[0] && last->key[1] + last->count == e->comp[1] &&
        uint32_t(last->reg) + last->count == uint32_t(reg)) {
        ++last->count;
        return 0;
    }
    auto* slot = static_cast<PcConstantSlot*>(__glPcAlloc(pc, kPoolConstantSlots));
    if (!slot) return 1;
    *slot = PcConstantSlot{uint16_t(reg), 1, {e->comp[0], e->comp[1], 0, 0, 0}};
    if (!pc->stats.first_slot) pc->stats.first_slot = slot;
    pc->stats.last_slot = slot;
    return 0;
}

// Compares symbol and element as stored, without following aliases, so it must be asked before
// element reads are redirected.
bool __glPcElementRead(const ProgramCompiler* pc, const PcSymbol* s, int32_t element) {
    for (const PcInstruction* in = pc->instructions.first; in; in = in->next)
        for (uint32_t i = 0; i < in->source_count && i < 4; ++i)
            if (in->src[i] && in->src[i]->symbol == s && in->src[i]->element == element) return true;
    return false;
}

// Changes a PARAM operand's element from a list position to an offset from the symbol's first
// register. With first register 20 and the element placed at 7, it becomes -13, and emission adds
// up to 7 again. Run it once, after placement: a second pass would take the offsets for positions.
// Relative reads are skipped and keep their element, as does element 0.
void __glPcPointElementReads(ProgramCompiler* pc) {
    for (PcInstruction* in = pc->instructions.first; in; in = in->next)
        for (uint32_t i = 0; i < in->source_count && i < 4; ++i) {
            PcSourceOperand* op = in->src[i];
            if (!op || !op->symbol || op->symbol->kind != 4 || !op->element || op->relative) continue;
            const PcBindingElement* e = op->symbol->elements;
            for (int32_t k = 0; e && k < op->element; ++k) e = e->next;
            op->element = (e ? e->index : -1) - op->symbol->reg;
        }
}

// Compares bits, not float values, so 0.0 and -0.0 are different constants. The first word keeps a
// literal from matching a state key with equal bits.
bool __glPcSameConstant(const PcBindingElement* a, const PcBindingElement* b) {
    return a->word[0] == b->word[0] && std::memcmp(a->comp, b->comp, 16) == 0;
}
