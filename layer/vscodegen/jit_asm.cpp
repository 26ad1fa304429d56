// Host-code assembler.
#include "layer/vscodegen/jit_asm.h"

#include <cstring>
#include <new>

#include "layer/vscodegen/jit_machine.h"

namespace {

// Pairs the two opcode bytes of a long conditional jump, read as one little-endian word, with the
// one-byte opcode that takes an 8-bit displacement: bytes 0F 84 read as 0x840F and map to 0x74.
struct ShortForm {
    uint16_t long_op;
    uint8_t short_op;
};
// No row for 0F 87 (ja): it always keeps its 32-bit displacement.
constexpr ShortForm kShortForms[] = {
    {0x800F, 0x70}, {0x810F, 0x71}, {0x820F, 0x72}, {0x830F, 0x73}, {0x840F, 0x74},
    {0x850F, 0x75}, {0x860F, 0x76}, {0x880F, 0x78}, {0x890F, 0x79}, {0x8A0F, 0x7A},
    {0x8B0F, 0x7B}, {0x8C0F, 0x7C}, {0x8D0F, 0x7D}, {0x8E0F, 0x7E}, {0x8F0F, 0x7F},
};

ULONG Size(const JitCodeBuffer* b) { return static_cast<ULONG>(b->pos - b->start); }

// Makes room for n bytes; false when even the rewound buffer cannot hold
// them (then nothing is written).
bool Need(JitCodeBuffer* b, ULONG n) {
    // Asking for at least 32 bytes leaves slack, so a caller that checks for 16 can append a
    // trailing byte or two without another growth. A failed growth rewinds the buffer, so the
    // check below then measures from an empty one.
    JitEnsureSpaceFor(b, n < 32 ? 32 : n);
    return Size(b) + n <= b->capacity;
}
void Put(JitCodeBuffer* b, uint8_t v) { *b->pos++ = v; }
void Put32(JitCodeBuffer* b, uint32_t v) {
    std::memcpy(b->pos, &v, 4);
    b->pos += 4;
}
// Builds the REX prefix from the high bits of the register numbers, which PutModRm masks off. With
// w set, reg r8 and base rax it is 0x40 + 8 + 4 = 0x4C. A bare 0x40 is left out, so byte
// operations on registers 4-7 mean ah, ch, dh and bh.
void PutRex(JitCodeBuffer* b, ULONG w, ULONG r, ULONG x, ULONG base) {
    if (b->mode32) return;
    const ULONG rex = 0x40 | (w ? 8 : 0) | (r > 7 ? 4 : 0) | (x > 7 ? 2 : 0) | (base > 7 ? 1 : 0);
    if (rex != 0x40) Put(b, static_cast<uint8_t>(rex));
}
void PutModRm(JitCodeBuffer* b, ULONG mod, ULONG reg, ULONG rm) {
    Put(b, static_cast<uint8_t>((mod << 6) | ((reg & 7) << 3) | (rm & 7)));
}
// ModRM with displacement for [base + disp]; a base that needs a SIB byte
// (rsp, r12) gets one, and rbp/r13 with no displacement take a zero disp8.
void PutMem(JitCodeBuffer* b, ULONG reg, ULONG base, LONG disp) {
    // With mod 0, an rm of 5 does not mean rbp or r13 but a bare 32-bit displacement, so these
    // bases need an explicit one even when it is zero.
    const bool needs_disp = disp != 0 || (base & 7) == 5;
    // A displacement of 127 takes mod 1 and one byte; 128 takes mod 2 and four bytes.
    const ULONG mod = !needs_disp ? 0 : (disp >= -128 && disp <= 127) ? 1 : 2;
    PutModRm(b, mod, reg, base);
    // SIB byte 0x24 has index 4, meaning no index, and base 4; REX.B turns that base into r12.
    if ((base & 7) == 4) Put(b, 0x24);
    if (mod == 1) Put(b, static_cast<uint8_t>(disp));
    if (mod == 2) Put32(b, static_cast<uint32_t>(disp));
}

// Moves the code to a larger block, adding whole 4096-byte steps: capacity 8192 with 32 more asked
// becomes 12288. The total is capped at 1 GiB, and a buffer already marked failed does not grow.
// Pointers into the old block go stale, which is why labels, fixups and frame ranges are kept as
// offsets.
bool Grow(JitCodeBuffer* b, uint64_t add) {
    if (b->failed) return false;
    const uint64_t cap = b->capacity + ((add + 4095) & ~uint64_t{4095});
    if (cap > 0x40000000) return false;
    auto* block = static_cast<uint8_t*>(JitAlloc(cap));
    if (!block) return false;
    const ULONG used = Size(b);
    std::memcpy(block, b->start, used);
    // The first block is part of the object itself and must not go to the heap's free.
    if (b->start != b->inline_area) JitFree(b->start);
    b->start = block;
    b->pos = block + used;
    b->capacity = static_cast<ULONG>(cap);
    return true;
}

// Makes sure array[count] can be written, doubling the capacity from a first 16. T is moved with
// memcpy, so it must be trivially copyable. On failure the old array stays in place and the buffer
// is marked failed and rewound.
template <typename T>
bool Reserve(JitCodeBuffer* b, T*& array, ULONG count, ULONG& cap) {
    if (count < cap) return true;
    const ULONG next = cap ? cap * 2 : 16;
    auto* grown = static_cast<T*>(JitAlloc(sizeof(T) * next));
    if (!grown) {
        b->failed = 1;
        b->pos = b->start;
        return false;
    }
    if (count) std::memcpy(grown, array, sizeof(T) * count);
    JitFree(array);
    array = grown;
    cap = next;
    return true;
}

// Records a place to fill in later: patch is the offset of the bytes to write, start the offset of
// the instruction's first byte. When the array cannot grow the fixup is dropped, but the buffer is
// then marked failed, so the code is not handed out.
void AddFixup(JitCodeBuffer* b, uint64_t patch, uint64_t target, ULONG kind, ULONG form, ULONG start) {
    if (!Reserve(b, b->fixups, b->fixup_count, b->fixup_cap)) return;
    b->fixups[b->fixup_count++] = JitFixupNode{patch, target, kind, form, start, 0};
}

// A label made by JitNewLabel is kept at index id - 1 (the entries of ids
// not bound yet hold kNoLabel); any other id is searched for.
constexpr uint64_t kNoLabel = ~uint64_t{0};

const JitLabelNode* FindLabel(const JitCodeBuffer* b, uint64_t id) {
    if (id >= 1 && id <= b->label_count && b->labels[id - 1].id == id) return &b->labels[id - 1];
    if (id == kNoLabel) return nullptr;
    for (ULONG i = 0; i < b->label_count; ++i)
        if (b->labels[i].id == id) return &b->labels[i];
    return nullptr;
}

void PatchBytes(JitCodeBuffer* b, uint64_t at, const void* v, ULONG n) {
    // Offsets past the current end are ignored; they can remain after a failure has rewound the
    // buffer.
    if (at + n <= Size(b)) std::memcpy(b->start + at, v, n);
}

// Zero stands for an unset position and stays zero. Deleting bytes 10 to 17 takes position 20 to
// 13, while a position below 17 stays.
void MoveBack(ULONG& position, ULONG to, ULONG n) {
    if (position != 0 && position >= to) position -= n;
}

}  // namespace

// Starts in the inline area, so code up to the initial capacity needs no heap block. The object
// then points into itself and must not be relocated by copying its bytes.
JitCodeBuffer::JitCodeBuffer(bool m32) : start(inline_area), pos(inline_area), mode32(m32) {}

JitCodeBuffer::~JitCodeBuffer() {
    if (start != inline_area) JitFree(start);
    JitFree(labels);
    JitFree(fixups);
}

// Constructs in layer-heap memory, so the result must be released through Destroy, which runs the
// destructor by hand and frees the block with the matching call.
JitCodeBuffer* JitCodeBuffer::Create(bool m32) {
    void* mem = JitAlloc(sizeof(JitCodeBuffer));
    return mem ? new (mem) JitCodeBuffer(m32) : nullptr;
}
void JitCodeBuffer::Destroy(JitCodeBuffer* b) {
    if (!b) return;
    b->~JitCodeBuffer();
    JitFree(b);
}

ULONG JitCodeSize(const JitCodeBuffer* b) { return Size(b); }
// Gives out the code only after JitFinishCode has succeeded; before that, or after a failure, the
// result is null.
const uint8_t* JitCodeStart(const JitCodeBuffer* b) { return b->finished ? b->start : nullptr; }

void JitEnsureSpace(JitCodeBuffer* b) {
    if (b->capacity - Size(b) < 32) JitGrowCodeBuffer(b, 4096);
}
void JitEnsureSpaceFor(JitCodeBuffer* b, ULONG n) {
    if (b->capacity - Size(b) < n) JitGrowCodeBuffer(b, n);
}
// On failure the mark stays set and writing restarts at the beginning. Emitters need no error
// checks of their own: they keep overwriting the buffer within its capacity, and JitFinishCode
// then refuses to mark the code finished.
void JitGrowCodeBuffer(JitCodeBuffer* b, ULONG n) {
    if (!Grow(b, n)) {
        b->failed = 1;
        b->pos = b->start;
    }
}
// Clears only the mark and the write position. Recorded labels and fixups keep their old offsets;
// JitRewind drops those as well.
void JitResetFailed(JitCodeBuffer* b) {
    if (!b->failed) return;
    b->failed = 0;
    b->pos = b->start;
}
// The arrays stay allocated for reuse. label_counter is not reset here, so ids handed out earlier
// still count as made by JitNewLabel.
void JitClearFixups(JitCodeBuffer* b) {
    b->fixup_count = 0;
    b->label_count = 0;
}
// Keeps the current block and its capacity, so a buffer that has grown once can be reused without
// growing again.
void JitRewind(JitCodeBuffer* b) {
    JitClearFixups(b);
    b->pos = b->start;
    b->finished = 0;
    b->failed = 0;
    b->label_counter = 0;
    b->frame_imm = 0;
    b->frame_size = 0;
    std::memset(b->frame_range, 0, sizeof(b->frame_range));
}

// ---- raw emission ----

void JitEmitByte(JitCodeBuffer* b, uint8_t v) {
    if (Need(b, 1)) Put(b, v);
}
void JitEmitWord(JitCodeBuffer* b, uint16_t v) {
    if (!Need(b, 2)) return;
    std::memcpy(b->pos, &v, 2);
    b->pos += 2;
}
void JitEmitDword(JitCodeBuffer* b, uint32_t v) {
    if (Need(b, 4)) Put32(b, v);
}
void JitEmitQword(JitCodeBuffer* b, uint64_t v) {
    if (!Need(b, 8)) return;
    std::memcpy(b->pos, &v, 8);
    b->pos += 8;
}
void JitEmitBytes(JitCodeBuffer* b, const uint8_t* bytes, ULONG n) {
    if (!Need(b, n)) return;
    std::memcpy(b->pos, bytes, n);
    b->pos += n;
}

// ---- encoders ----

void JitEmitRegReg(JitCodeBuffer* b, uint8_t op, ULONG reg, ULONG rm, ULONG w, ULONG two_byte) {
    // No x86 instruction is longer than 15 bytes, so one check for 16 covers the whole encoding.
    // Example: op 0x8B with reg rbp, rm rsp and w set gives 48 8B EC, mov rbp, rsp.
    if (!Need(b, 16)) return;
    PutRex(b, w, reg, 0, rm);
    if (two_byte) Put(b, 0x0F);
    Put(b, op);
    PutModRm(b, 3, reg, rm);
}
void JitEmitRegMem(JitCodeBuffer* b, uint8_t op, ULONG reg, ULONG base, LONG disp, ULONG w, ULONG two_byte) {
    if (!Need(b, 16)) return;
    PutRex(b, w, reg, 0, base);
    if (two_byte) Put(b, 0x0F);
    Put(b, op);
    PutMem(b, reg, base, disp);
}
// Addresses [base + index + disp] with scale 1. The index must not be rsp, because index 4 without
// REX.X means no index; r12 works.
void JitEmitRegMemIndex(JitCodeBuffer* b, uint8_t op, ULONG reg, LONG disp, ULONG base, ULONG index, ULONG w,
                        ULONG two_byte) {
    if (!Need(b, 16)) return;
    PutRex(b, w, reg, index, base);
    if (two_byte) Put(b, 0x0F);
    Put(b, op);
    const bool needs_disp = disp != 0 || (base & 7) == 5;
    const ULONG mod = !needs_disp ? 0 : (disp >= -128 && disp <= 127) ? 1 : 2;
    // An rm of 4 announces the SIB byte that follows, which holds the real base and index.
    PutModRm(b, mod, reg, 4);
    Put(b, static_cast<uint8_t>(((index & 7) << 3) | (base & 7)));
    if (mod == 1) Put(b, static_cast<uint8_t>(disp));
    if (mod == 2) Put32(b, static_cast<uint32_t>(disp));
}
// The 64-bit form is 10 bytes even for small values. JitEmitCallAbsolute relies on this fixed
// layout to find the immediate at offset 2, or at offset 1 in 32-bit mode, where the value is cut
// to its low 32 bits.
void JitEmitMovImm64(JitCodeBuffer* b, ULONG reg, uint64_t value) {
    if (!Need(b, 16)) return;
    if (b->mode32) {
        Put(b, static_cast<uint8_t>(0xB8 + (reg & 7)));
        Put32(b, static_cast<uint32_t>(value));
        return;
    }
    Put(b, reg > 7 ? 0x49 : 0x48);
    Put(b, static_cast<uint8_t>(0xB8 + (reg & 7)));
    std::memcpy(b->pos, &value, 8);
    b->pos += 8;
}
void JitEmitModRmDisp(JitCodeBuffer* b, uint8_t op, ULONG mod, ULONG reg, ULONG rm, LONG disp) {
    if (!Need(b, 16)) return;
    Put(b, op);
    PutModRm(b, mod, reg, rm);
    if (mod != 3 && disp != 0) Put32(b, static_cast<uint32_t>(disp));
}
// ext is the opcode extension and goes in the reg field. In 64-bit mode the operation is 64 bits
// wide and the processor sign-extends the immediate. The immediate is the last four bytes, which
// the frame functions count on when they record its position.
void JitEmitGroupImm32(JitCodeBuffer* b, uint8_t op, ULONG mod, ULONG ext, ULONG rm, uint32_t imm) {
    if (!Need(b, 16)) return;
    PutRex(b, 1, 0, 0, rm);
    Put(b, op);
    PutModRm(b, mod, ext, rm);
    Put32(b, imm);
}
void JitEmitGroupImm8(JitCodeBuffer* b, uint8_t op, ULONG mod, ULONG ext, ULONG rm, uint8_t imm, ULONG w,
                      ULONG form) {
    if (!Need(b, 16)) return;
    // The 0x66 prefix must come before REX, since REX only takes effect directly in front of the
    // opcode or its 0F escape. Form 1 adds only the 0F, form 2 both.
    if (form == 2) Put(b, 0x66);
    PutRex(b, w, 0, 0, rm);
    if (form == 1 || form == 2) Put(b, 0x0F);
    Put(b, op);
    PutModRm(b, mod, ext, rm);
    Put(b, imm);
}
// Writes no REX prefix, so both register operands must be in 0-7; JitEmitSse2Imm8 has the same
// limit.
void JitEmitTwoByteImm8(JitCodeBuffer* b, uint8_t op, ULONG mod, ULONG reg, ULONG rm, uint8_t imm) {
    if (!Need(b, 16)) return;
    Put(b, 0x0F);
    Put(b, op);
    PutModRm(b, mod, reg, rm);
    Put(b, imm);
}
void JitEmitSse2Imm8(JitCodeBuffer* b, uint8_t op, ULONG mod, ULONG reg, ULONG rm, uint8_t imm) {
    if (!Need(b, 16)) return;
    Put(b, 0x66);
    Put(b, 0x0F);
    Put(b, op);
    PutModRm(b, mod, reg, rm);
    Put(b, imm);
}
void JitEmitOpByte(JitCodeBuffer* b, uint8_t op, uint8_t v) {
    if (!Need(b, 2)) return;
    Put(b, op);
    Put(b, v);
}
void JitEmitOpDword(JitCodeBuffer* b, uint8_t op, uint32_t v) {
    if (!Need(b, 5)) return;
    Put(b, op);
    Put32(b, v);
}
// The opcode word is stored low byte first, so 0x840F comes out as 0F 84.
void JitEmitOpWordDword(JitCodeBuffer* b, uint16_t op, uint32_t v) {
    if (!Need(b, 6)) return;
    std::memcpy(b->pos, &op, 2);
    b->pos += 2;
    Put32(b, v);
}
void JitEmitPush(JitCodeBuffer* b, ULONG reg) { JitEmitByte(b, static_cast<uint8_t>(0x50 + (reg & 7))); }
void JitEmitPop(JitCodeBuffer* b, ULONG reg) { JitEmitByte(b, static_cast<uint8_t>(0x58 + (reg & 7))); }

void JitEmitRegRegW(JitCodeBuffer* b, uint8_t op, ULONG reg, ULONG rm, uint8_t imm) {
    JitEmitRegReg(b, op, reg, rm, 1, 0);
    JitEmitByte(b, imm);
}
void JitEmit0F(JitCodeBuffer* b, uint8_t op, ULONG reg, ULONG rm) { JitEmitRegReg(b, op, reg, rm, 0, 1); }
void JitEmit660F(JitCodeBuffer* b, uint8_t op, ULONG reg, ULONG rm) {
    // Written ahead of the call so that any REX prefix still lands between 0x66 and the 0F.
    JitEmitByte(b, 0x66);
    JitEmitRegReg(b, op, reg, rm, 0, 1);
}
void JitEmit0FMem(JitCodeBuffer* b, uint8_t op, ULONG reg, ULONG base, LONG disp) {
    JitEmitRegMem(b, op, reg, base, disp, 0, 1);
}
void JitEmit0FMemIndex(JitCodeBuffer* b, uint8_t op, ULONG reg, LONG disp, ULONG base, ULONG index) {
    JitEmitRegMemIndex(b, op, reg, disp, base, index, 0, 1);
}
void JitEmit0FImm8(JitCodeBuffer* b, uint8_t op, ULONG reg, ULONG rm, uint8_t imm) {
    JitEmitTwoByteImm8(b, op, 3, reg, rm, imm);
}
void JitEmit0FMemImm8(JitCodeBuffer* b, uint8_t op, ULONG reg, ULONG base, LONG disp, uint8_t imm) {
    JitEmitRegMem(b, op, reg, base, disp, 0, 1);
    JitEmitByte(b, imm);
}

// Overwrites r8 in 64-bit mode, so r8 must hold nothing live and cannot usefully be the reg
// operand. The address is fixed into the code as a constant.
void JitEmitAbsolute(JitCodeBuffer* b, uint8_t prefix, ULONG two_byte, uint8_t op, ULONG reg, const void* address,
                     ULONG w, bool has_imm, uint8_t imm) {
    JitEnsureSpaceFor(b, 32);
    const auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address));
    if (b->mode32) {
        if (!Need(b, 16)) return;
        if (prefix) Put(b, prefix);
        if (two_byte) Put(b, 0x0F);
        Put(b, op);
        // Mod 0 with rm 5 is a plain 32-bit address here. In 64-bit mode the same encoding is
        // relative to the instruction pointer, hence the other branch goes through a register.
        PutModRm(b, 0, reg, 5);
        Put32(b, static_cast<uint32_t>(value));
    } else {
        JitEmitMovImm64(b, kR8, value);
        if (!Need(b, 16)) return;
        if (prefix) Put(b, prefix);
        PutRex(b, w, reg, 0, kR8);
        if (two_byte) Put(b, 0x0F);
        Put(b, op);
        PutModRm(b, 0, reg, kR8);
    }
    // Needs no check of its own: the longest form above takes 8 of the 16 bytes already checked
    // for.
    if (has_imm) Put(b, imm);
}

// ---- labels and fixups ----

ULONG JitNewLabel(JitCodeBuffer* b) { return ++b->label_counter; }

// Gives the label the current position; binding an id again moves it. Ids from JitNewLabel go to
// index id - 1 for direct lookup. Ids the caller chose are searched for and appended, so one may
// already occupy a slot that a later id would use, and that later id is then appended too.
void JitBindLabel(JitCodeBuffer* b, ULONG id) {
    if (id >= 1 && id <= b->label_counter) {
        if (id <= b->label_count) {
            JitLabelNode& l = b->labels[id - 1];
            if (l.id == id || l.id == kNoLabel) {
                l = JitLabelNode{id, Size(b)};
                return;
            }
        } else {
            // Passing the capacity as the count forces a doubling on each turn and copies the
            // whole old array.
            while (b->label_cap < id)
                if (!Reserve(b, b->labels, b->label_cap, b->label_cap)) return;
            // Binding id 3 first marks slots 0 and 1 as not bound, fills slot 2 and sets
            // label_count to 3.
            for (ULONG i = b->label_count; i + 1 < id; ++i) b->labels[i] = JitLabelNode{kNoLabel, 0};
            b->labels[id - 1] = JitLabelNode{id, Size(b)};
            b->label_count = id;
            return;
        }
    }
    if (JitLabelNode* l = const_cast<JitLabelNode*>(FindLabel(b, id))) {
        l->position = Size(b);
        return;
    }
    if (!Reserve(b, b->labels, b->label_count, b->label_cap)) return;
    b->labels[b->label_count++] = JitLabelNode{id, Size(b)};
}

// Emits mov rax, address and call rax, so rax is lost. The immediate is zero until JitFinishCode
// writes the address there.
void JitEmitCallAbsolute(JitCodeBuffer* b, const void* address) {
    if (!Need(b, 16)) return;
    const ULONG at = Size(b);
    const auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address));
    AddFixup(b, at + (b->mode32 ? 1 : 2), value, kJitFixupAbsolute, kJitFormFixed, at);
    JitEmitMovImm64(b, kRax, 0);
    JitEmitWord(b, 0xD0FF);
}
void JitEmitCallLabel(JitCodeBuffer* b, ULONG id) {
    // Space is checked before the offsets are taken, since a failed growth would rewind the buffer
    // and make them wrong.
    if (!Need(b, 8)) return;
    // The fixed form keeps Relax away from it: x86 has no relative call with an 8-bit
    // displacement.
    AddFixup(b, Size(b) + 1, id, kJitFixupLabel, kJitFormFixed, Size(b));
    JitEmitOpDword(b, 0xE8, 0);
}
void JitEmitJccLabel(JitCodeBuffer* b, uint16_t opcode, ULONG id) {
    if (!Need(b, 8)) return;
    AddFixup(b, Size(b) + 2, id, kJitFixupLabel, kJitFormJcc, Size(b));
    JitEmitOpWordDword(b, opcode, 0);
}
// Relax rewrites a shortened jump of this form as EB without looking at the opcode, so the opcode
// should be E9.
void JitEmitJmpLabel(JitCodeBuffer* b, uint8_t opcode, ULONG id) {
    if (!Need(b, 8)) return;
    AddFixup(b, Size(b) + 1, id, kJitFixupLabel, kJitFormJmp, Size(b));
    JitEmitOpDword(b, opcode, 0);
}
ULONG JitLabelPosition(const JitCodeBuffer* b, ULONG id) {
    const JitLabelNode* l = FindLabel(b, id);
    // An unbound label also gives 0, the same as a label bound at the very start.
    return l ? static_cast<ULONG>(l->position) : 0;
}

// Removes the bytes [from, to), closes the gap and shifts recorded positions at or after to. An
// empty or out-of-range request does nothing. It must run before JitFinishCode, because
// displacements already written are not recomputed.
void JitDeleteCodeBytes(JitCodeBuffer* b, ULONG from, ULONG to) {
    const ULONG size = Size(b);
    if (from >= to || to > size) return;
    const ULONG n = to - from;
    ULONG kept = 0;
    for (ULONG i = 0; i < b->fixup_count; ++i) {
        JitFixupNode f = b->fixups[i];
        // A fixup whose patch bytes are being removed has nothing left to write.
        if (f.patch >= from && f.patch < to) continue;
        if (f.patch >= to) f.patch -= n;
        if (f.start >= to) f.start -= n;
        b->fixups[kept++] = f;
    }
    b->fixup_count = kept;
    for (ULONG i = 0; i < b->label_count; ++i)
        if (b->labels[i].position >= to) b->labels[i].position -= n;
    MoveBack(b->frame_imm, to, n);
    for (auto& r : b->frame_range) {
        MoveBack(r[0], to, n);
        MoveBack(r[1], to, n);
    }
    std::memmove(b->start + from, b->start + to, size - to);
    b->pos -= n;
}

namespace {

// The short form of a conditional jump, or null when it has none.
const ShortForm* ShortJcc(const JitCodeBuffer* b, const JitFixupNode& f) {
    // Reads the opcode back from the emitted code, so this must run before the short opcodes are
    // written.
    uint16_t op = 0;
    std::memcpy(&op, b->start + f.start, 2);
    for (const ShortForm& s : kShortForms)
        if (s.long_op == op) return &s;
    return nullptr;
}

// A jump that may be shortened: its fixup, and the bytes that go when it is
// ([from, to), the rest of its 32-bit displacement).
struct Relaxable {
    // An index into the fixup array. For a jmp at 100 the removed bytes are 102 to 105, leaving EB
    // and one displacement byte; for a jcc at 100 they are 102 to 106.
    ULONG fixup;
    ULONG from, to;
    const ShortForm* jcc;  // null for a jmp
    uint64_t label;        // the target's position
    bool shortened;
};

// Bytes deleted before positions: a Fenwick tree over the jumps in code
// order, so that a position moves back by the bytes of every shortened jump
// that ends at or before it.
class Deleted {
public:
    // The tree is the caller's storage of n + 1 entries, with index 0 unused. The jumps must be
    // sorted by position, as Count searches them by halves.
    Deleted(const Relaxable* j, ULONG n, ULONG* tree) : j_(j), n_(n), tree_(tree) {
        for (ULONG i = 0; i <= n; ++i) tree_[i] = 0;
    }
    void Add(ULONG i, ULONG bytes) {
        // k & (0 - k) is the lowest set bit. Adding for jump 2 with eight jumps updates entries 3,
        // 4 and 8; a sum over the first three jumps reads entries 3 and 2.
        for (ULONG k = i + 1; k <= n_; k += k & (0 - k)) tree_[k] += bytes;
    }
    ULONG Before(uint64_t position) const {
        // The jumps whose deleted bytes end at or before the position.
        ULONG sum = 0;
        for (ULONG k = Count(&Relaxable::to, position); k > 0; k -= k & (0 - k)) sum += tree_[k];
        return sum;
    }
    uint64_t Moved(uint64_t position) const { return position - Before(position); }
    // Whether the position is one of the deleted bytes.
    bool Inside(uint64_t position) const {
        // The jumps do not overlap, so only the last one starting its removable bytes at or before
        // the position can contain it.
        const ULONG k = Count(&Relaxable::from, position);
        return k > 0 && j_[k - 1].shortened && position < j_[k - 1].to;
    }

private:
    // The jumps whose bound (from or to) is at or before the position.
    ULONG Count(ULONG Relaxable::*bound, uint64_t position) const {
        ULONG lo = 0, hi = n_;
        while (lo < hi) {
            const ULONG mid = (lo + hi) / 2;
            if (j_[mid].*bound <= position) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    }

    const Relaxable* j_;
    ULONG n_;
    ULONG* tree_;
};

// Shortens every jump whose target ends up within a signed byte, judged on
// its long form against the positions the other shortenings give, as
// deleting the bytes of one jump at a time and starting over would:
// shortening only brings positions closer, so the jumps that can be
// shortened grow to one fixed point whatever the order. The sizes are
// settled first and the code moves once.
void Relax(JitCodeBuffer* b) {
    // An upper bound for the allocations: the pass that fills the array also skips unbound labels
    // and conditional jumps without a short form.
    ULONG count = 0;
    for (ULONG i = 0; i < b->fixup_count; ++i) {
        const JitFixupNode& f = b->fixups[i];
        if (f.kind == kJitFixupLabel && !f.shortened && (f.form == kJitFormJmp || f.form == kJitFormJcc)) ++count;
    }
    if (count == 0) return;
    auto* jumps = static_cast<Relaxable*>(JitAlloc(sizeof(Relaxable) * count));
    auto* tree = static_cast<ULONG*>(JitAlloc(sizeof(ULONG) * (count + 1)));
    if (!jumps || !tree) {
        JitFree(jumps);
        JitFree(tree);
        return;  // the code keeps its long jumps
    }
    ULONG n = 0;
    bool ordered = true;
    for (ULONG i = 0; i < b->fixup_count; ++i) {
        const JitFixupNode& f = b->fixups[i];
        if (f.kind != kJitFixupLabel || f.shortened || (f.form != kJitFormJmp && f.form != kJitFormJcc)) continue;
        const JitLabelNode* label = FindLabel(b, f.target);
        const ShortForm* jcc = f.form == kJitFormJcc ? ShortJcc(b, f) : nullptr;
        if (!label || (f.form == kJitFormJcc && !jcc)) continue;
        const ULONG to = f.start + (f.form == kJitFormJcc ? 6 : 5);
        // Fixups are appended as code is emitted, so they are normally in order and the quadratic
        // sort below is skipped.
        if (n && jumps[n - 1].from > f.start + 2) ordered = false;
        jumps[n++] = Relaxable{i, f.start + 2, to, jcc, label->position, false};
    }
    if (!ordered) {  // fixups out of code order: sort them by position
        for (ULONG i = 1; i < n; ++i)
            for (ULONG k = i; k > 0 && jumps[k - 1].from > jumps[k].from; --k) {
                const Relaxable t = jumps[k];
                jumps[k] = jumps[k - 1];
                jumps[k - 1] = t;
            }
    }
    Deleted deleted(jumps, n, tree);
    ULONG total = 0;
    // Each shortening can bring another target into range, so passes repeat until one changes
    // nothing. Every repeated pass has shortened at least one jump, which bounds the loop.
    for (bool changed = true; changed;) {
        changed = false;
        for (ULONG i = 0; i < n; ++i) {
            Relaxable& j = jumps[i];
            if (j.shortened) continue;
            const uint64_t patch = b->fixups[j.fixup].patch;
            // The displacement counts from the byte after it, hence the 1. A jmp at 0 has its
            // patch at 1: a label at 129 gives 127 and is shortened, and its final displacement is
            // 126 - 1 - 1 = 124. A label at 130 gives 128 and stays long.
            const int64_t d8 = static_cast<int64_t>(deleted.Moved(j.label)) -
                               static_cast<int64_t>(deleted.Moved(patch)) - 1;
            if (d8 < -128 || d8 > 127) continue;
            j.shortened = true;
            deleted.Add(i, j.to - j.from);
            total += j.to - j.from;
            changed = true;
        }
    }
    if (total) {
        // The short opcodes, then the code without the deleted bytes.
        for (ULONG i = 0; i < n; ++i) {
            const Relaxable& j = jumps[i];
            if (!j.shortened) continue;
            JitFixupNode& f = b->fixups[j.fixup];
            // Written while f.start still refers to the uncompacted code.
            b->start[f.start] = j.jcc ? j.jcc->short_op : 0xEB;
            // The opcode shrinks from two bytes to one, so the displacement takes the place of the
            // second opcode byte, just before the deleted range.
            if (j.jcc) f.patch -= 1;
            f.shortened = 1;
        }
        const ULONG size = Size(b);
        ULONG write = 0, read = 0;
        // Copies the stretches between deleted ranges downwards in one sweep. With one jmp at 0 in
        // 20 bytes, bytes 0-1 stay, write is 2 and read is 5, and the last 15 bytes move to 2,
        // giving 17.
        for (ULONG i = 0; i < n; ++i) {
            const Relaxable& j = jumps[i];
            if (!j.shortened) continue;
            std::memmove(b->start + write, b->start + read, j.from - read);
            write += j.from - read;
            read = j.to;
        }
        std::memmove(b->start + write, b->start + read, size - read);
        // Positions move back by the bytes deleted before them; a fixup
        // inside deleted bytes goes with them.
        ULONG kept = 0;
        for (ULONG i = 0; i < b->fixup_count; ++i) {
            JitFixupNode f = b->fixups[i];
            if (deleted.Inside(f.patch)) continue;
            f.patch -= deleted.Before(f.patch);
            f.start -= deleted.Before(f.start);
            b->fixups[kept++] = f;
        }
        b->fixup_count = kept;
        for (ULONG i = 0; i < b->label_count; ++i)
            if (b->labels[i].id != kNoLabel) b->labels[i].position = deleted.Moved(b->labels[i].position);
        auto move = [&](ULONG& position) {
            if (position != 0) position = static_cast<ULONG>(deleted.Moved(position));
        };
        move(b->frame_imm);
        for (auto& r : b->frame_range) {
            move(r[0]);
            move(r[1]);
        }
        // Comes last because the size of the uncompacted code was needed for the final move.
        b->pos -= total;
    }
    JitFree(jumps);
    JitFree(tree);
}

}  // namespace

void JitFinishCode(JitCodeBuffer* b) {
    // Shortening has to come first, since it moves both the code and the positions from which
    // displacements are computed.
    if (JitHeuristics() & kJitHeuristicRelax) Relax(b);
    for (ULONG i = 0; i < b->fixup_count; ++i) {
        const JitFixupNode& f = b->fixups[i];
        if (f.kind == kJitFixupAbsolute) {
            // In 32-bit mode the first four bytes of the little-endian target are its low half.
            PatchBytes(b, f.patch, &f.target, b->mode32 ? 4 : 8);
            continue;
        }
        const JitLabelNode* label = FindLabel(b, f.target);
        if (!label) {  // a jump to a label never bound: the code is unusable
            b->failed = 1;
            continue;
        }
        // Displacements count from the end of their own field, so 1 or 4 is taken off. With a
        // label at 120 and a patch at 101, the short form stores 18 and the long form 15.
        const int64_t d = static_cast<int64_t>(label->position) - static_cast<int64_t>(f.patch);
        if (f.shortened) {
            const auto v = static_cast<uint8_t>(d - 1);
            PatchBytes(b, f.patch, &v, 1);
        } else {
            const auto v = static_cast<uint32_t>(d - 4);
            PatchBytes(b, f.patch, &v, 4);
        }
    }
    b->finished = b->failed ? 0 : 1;
}

// ---- frames ----

void JitEmitAlignedFrame(JitCodeBuffer* b, LONG disp, ULONG base) {
    b->sp_disp = disp;
    b->sp_base = base;
    b->frame_size = 0;
    if (base == kRbp)
        JitEmitRegReg(b, 0x8B, kRbp, kRsp, 1, 0);
    else
        JitEmitRegMem(b, 0x89, kRsp, base, disp, 1, 0);
    // The immediate sign-extends to -32, so the and rounds rsp down to a multiple of 32: 0x1018
    // becomes 0x1000.
    JitEmitGroupImm32(b, 0x81, 3, 4, kRsp, 0xFFFFFFE0);
    b->frame_range[0][0] = JitCodeSize(b);
    JitEmitGroupImm32(b, 0x81, 3, 5, kRsp, 0);
    b->frame_imm = JitCodeSize(b) - 4;
    b->frame_range[0][1] = JitCodeSize(b);
}
// Reloads rsp from where the start saved it, which undoes the alignment and the sub together, so
// no matching add is needed.
void JitEmitAlignedFrameEnd(JitCodeBuffer* b) {
    if (b->sp_base == kRbp)
        JitEmitRegReg(b, 0x8B, kRsp, kRbp, 1, 0);
    else
        JitEmitRegMem(b, 0x8B, kRsp, b->sp_base, b->sp_disp, 1, 0);
    if (b->frame_imm) {
        // The final size is known only now: 64 patches the sub to 80. With no size set the sub is
        // cut out, while the save, alignment and restore remain.
        if (b->frame_size > 0) {
            const uint32_t v = b->frame_size + 16;
            PatchBytes(b, b->frame_imm, &v, 4);
        } else {
            JitDeleteCodeBytes(b, b->frame_range[0][0], b->frame_range[0][1]);
        }
    }
    b->frame_imm = 0;
    b->frame_size = 0;
    b->frame_range[0][0] = b->frame_range[0][1] = 0;
}
// Reserves stack space without saving or aligning rsp, so JitEmitFrameEnd has to add back exactly
// what is subtracted here.
void JitEmitFrame(JitCodeBuffer* b) {
    b->frame_size = 0;
    b->frame_range[0][0] = JitCodeSize(b);
    JitEmitGroupImm32(b, 0x81, 3, 5, kRsp, 0);
    b->frame_imm = JitCodeSize(b) - 4;
    b->frame_range[0][1] = JitCodeSize(b);
}
void JitEmitFrameEnd(JitCodeBuffer* b) {
    b->frame_range[1][0] = JitCodeSize(b);
    JitEmitGroupImm32(b, 0x81, 3, 0, kRsp, b->frame_size + 28);
    b->frame_range[1][1] = JitCodeSize(b);
    if (b->frame_imm) {
        if (b->frame_size > 0) {
            // The same sum as in the add above, which keeps rsp balanced: a size of 64 gives 92 in
            // both.
            const uint32_t v = b->frame_size + 28;
            PatchBytes(b, b->frame_imm, &v, 4);
        } else {
            // The later range first, so the earlier one's positions hold.
            JitDeleteCodeBytes(b, b->frame_range[1][0], b->frame_range[1][1]);
            JitDeleteCodeBytes(b, b->frame_range[0][0], b->frame_range[0][1]);
        }
    }
    b->frame_imm = 0;
    b->frame_size = 0;
    std::memset(b->frame_range, 0, sizeof(b->frame_range));
}
void JitSetFrameSize(JitCodeBuffer* b, ULONG n) { b->frame_size = n; }
