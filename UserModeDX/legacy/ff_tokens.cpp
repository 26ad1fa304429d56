#include "UserModeDX/legacy/ff_tokens.h"

namespace {

ULONG Component(char c) {
    switch (c) {
    case 'y': return 1;
    case 'z': return 2;
    case 'w': return 3;
    default: return 0;
    }
}

ULONG TypeBits(ULONG type) { return ((type & 7u) << 28) | ((type & 0x18u) << 8); }

}  // namespace

FfOperand FfOperand::M(const char* components) const {
    FfOperand o = *this;
    o.mask = 0;
    for (const char* p = components; *p; ++p) o.mask |= 1u << Component(*p);
    return o;
}

FfOperand FfOperand::S(const char* components) const {
    FfOperand o = *this;
    ULONG last = 0, n = 0, swz = 0;
    for (const char* p = components; *p && n < 4; ++p, ++n) {
        last = Component(*p);
        swz |= last << (2 * n);
    }
    for (; n < 4; ++n) swz |= last << (2 * n);
    o.swizzle = swz;
    return o;
}

ULONG FfOperand::DestinationToken() const {
    return 0x80000000u | TypeBits(type) | (number & 0x7FF) | (mask << 16) | ((result_modifier & 0xF) << 20) |
           ((shift & 0xF) << 24);
}

ULONG FfOperand::SourceToken() const {
    return 0x80000000u | TypeBits(type) | (number & 0x7FF) | (swizzle << 16) | ((source_modifier & 0xF) << 24);
}

void FfTokenWriter::Word(ULONG w) {
    if (count_ >= capacity_) {
        failed_ = true;
        return;
    }
    words_[count_++] = w;
}

void FfTokenWriter::Ins(ULONG opcode, const FfOperand& dst, std::initializer_list<FfOperand> sources,
                        bool with_length, ULONG controls) {
    const ULONG length = with_length ? static_cast<ULONG>(1 + sources.size()) : 0;
    Word(opcode | (controls << 16) | (length << 24));
    Word(dst.DestinationToken());
    for (const FfOperand& s : sources) Word(s.SourceToken());
}

void FfTokenWriter::InsDst(ULONG opcode, const FfOperand& dst, bool with_length) {
    Word(opcode | ((with_length ? 1u : 0u) << 24));
    Word(dst.DestinationToken());
}

void FfTokenWriter::Dcl(ULONG usage, ULONG index, const FfOperand& dst) {
    Word(kOpDcl | (2u << 24));
    Word(0x80000000u | (usage & 0x1F) | ((index & 0xF) << 16));
    Word(dst.DestinationToken());
}
