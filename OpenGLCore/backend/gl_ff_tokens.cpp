// The token writer of the fixed-function generators.
#include <initializer_list>

#include "OpenGLCore/backend/gl_ff_tokens.h"

namespace glff {
namespace {

// Builds Direct3D 9 shader token streams word by word: RegBits forms the part that destination and
// source tokens share, and the writer's methods send opcodes, operands and literals through Word,
// the one place that checks the buffer's capacity. Failure is sticky, so a caller can emit a whole
// program and test ok() once at the end.
uint32_t RegBits(const Reg& r) { return 0x80000000u | (r.num & 0x7FF) | (r.type & 7) << 28 | (r.type & 0x18) << 8; }

}  // namespace

uint32_t DstToken(const Dst& d) { return RegBits(d.r) | (d.mask & 0xF) << 16 | (d.mod & 0xF) << 20 | (d.shift & 0xF) << 24; }

uint32_t SrcToken(const Src& s) {
    return RegBits(s.r) | (s.swz & 0xFF) << 16 | (s.mod & 0xF) << 24 | (s.relative_loop ? 0x2000u : 0u);
}

void TokenWriter::Word(uint32_t w) {
    if (!ok_ || n_ >= cap_) {
        ok_ = false;
        return;
    }
    buf_[n_++] = w;
}

void TokenWriter::Inst(uint32_t op, const Dst& d, std::initializer_list<Src> srcs, uint32_t controls) {
    uint32_t length = 1;
    // The length counts the words after the opcode: one for the destination, one per source and a
    // second for a loop-relative source, whose aL token follows it. A mad with one such source
    // gives 1 + 2 + 1 + 1 = 5.
    for (const Src& s : srcs) length += s.relative_loop ? 2 : 1;
    Word(op | controls | length << 24);
    Word(DstToken(d));
    for (const Src& s : srcs) {
        Word(SrcToken(s));
        if (s.relative_loop) Word(SrcToken(Src{{kLoopReg, 0}, kXxxx}));
    }
}

void TokenWriter::InstNoDst(uint32_t op, std::initializer_list<Src> srcs) {
    Word(op | static_cast<uint32_t>(srcs.size()) << 24);
    for (const Src& s : srcs) Word(SrcToken(s));
}

void TokenWriter::DclUsage(uint32_t usage, uint32_t index, const Dst& d) {
    Word(kDcl | 2u << 24);
    Word(0x80000000u | (usage & 0x1F) | (index & 0xF) << 16);
    Word(DstToken(d));
}

void TokenWriter::DclPlain(const Dst& d) {
    Word(kDcl | 2u << 24);
    Word(0x80000000u);
    Word(DstToken(d));
}

void TokenWriter::DclSampler(uint32_t type, uint32_t num) {
    Word(kDcl | 2u << 24);
    Word(0x80000000u | (type & 0xF) << 27);
    Word(DstToken(Dst{{kSampler, num}}));
}

void TokenWriter::Defi(uint32_t num, int32_t a, int32_t b, int32_t c, int32_t d) {
    Word(kDefi | 5u << 24);
    Word(DstToken(Dst{{kConstInt, num}}));
    for (int32_t v : {a, b, c, d}) Word(static_cast<uint32_t>(v));
}

}  // namespace glff
