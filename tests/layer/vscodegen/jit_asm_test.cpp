// The assembler: encodings by table in both modes, jump relaxation and its
// boundaries, frames, and growth failure.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "layer/vscodegen/jit_asm.h"
#include "layer/vscodegen/jit_machine.h"
#include "platform/base/fault.h"
#include "tools/layer_host/fake_host.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies start up to pos straight from the buffer instead of going through JitCodeStart, which
// returns null until the code is finished. Most encoding rows never call JitFinishCode, so this is
// the way to see their bytes. The copy outlives the buffer.
Bytes Emitted(const JitCodeBuffer& b) { return Bytes(b.start, b.pos); }

// Each call gets a fresh stack buffer in the requested mode, so every expected sequence starts at
// offset 0 and no label or failure state carries over from one table row to the next.
Bytes Emit(bool mode32, const std::function<void(JitCodeBuffer*)>& f) {
    JitCodeBuffer b(mode32);
    f(&b);
    return Emitted(b);
}

class JitAsmTest : public ::testing::Test {
protected:
    // The heuristics mask is process-wide and one test below clears a bit of it, so it is set to
    // all ones before a test and put back after it for suites that run later.
    void SetUp() override {
        fake::Reset();
        JitSetHeuristics(0xFFFFFFFF);
    }
    void TearDown() override { JitSetHeuristics(0xFFFFFFFF); }
};

// Each row emits into its own buffer and is compared byte for byte. For JitEmitRegMem the
// arguments after the opcode are register, base, displacement, wide flag and opcode form; form 0
// is the bare opcode, 1 puts 0F before it and 2 puts 66 0F. The wide flag becomes REX.W in 64-bit
// mode and nothing in 32-bit mode, so the same call gives 48 8B 43 40 in one and 8B 43 40 in the
// other.
TEST_F(JitAsmTest, EncodingsByTable) {
    struct Case {
        const char* what;
        bool mode32;
        std::function<void(JitCodeBuffer*)> emit;
        Bytes bytes;
    };
    // The displacement picks the ModRM mod field: with base 3, 0 gives 03, 0x40 gives 43 plus one
    // byte, 0x200 gives 83 plus four. Two bases are special in x86: rm 4 announces a SIB byte, so
    // rsp needs 24 after the ModRM, and mod 0 with rm 5 means a bare address, so rbp with
    // displacement 0 still carries a zero byte. Registers 8 to 15 keep their low three bits in
    // ModRM or SIB and move the fourth to REX, as index 9 does in 4A 8B 54 08 08.
    const Case cases[] = {
        {"mov rax, [rbx+0x40]", false, [](JitCodeBuffer* b) { JitEmitRegMem(b, 0x8B, 0, 3, 0x40, 1, 0); },
         {0x48, 0x8B, 0x43, 0x40}},
        {"disp32", false, [](JitCodeBuffer* b) { JitEmitRegMem(b, 0x8B, 0, 3, 0x200, 1, 0); },
         {0x48, 0x8B, 0x83, 0x00, 0x02, 0x00, 0x00}},
        {"r9", false, [](JitCodeBuffer* b) { JitEmitRegMem(b, 0x8B, 9, 3, 0x40, 1, 0); }, {0x4C, 0x8B, 0x4B, 0x40}},
        {"disp 0", false, [](JitCodeBuffer* b) { JitEmitRegMem(b, 0x8B, 0, 3, 0, 1, 0); }, {0x48, 0x8B, 0x03}},
        {"negative disp8", false, [](JitCodeBuffer* b) { JitEmitRegMem(b, 0x8B, 2, 6, -128, 0, 0); },
         {0x8B, 0x56, 0x80}},
        {"rsp base takes a SIB", false, [](JitCodeBuffer* b) { JitEmitRegMem(b, 0x8B, 0, 4, 8, 1, 0); },
         {0x48, 0x8B, 0x44, 0x24, 0x08}},
        {"rbp base with disp 0", false, [](JitCodeBuffer* b) { JitEmitRegMem(b, 0x8B, 0, 5, 0, 0, 0); },
         {0x8B, 0x45, 0x00}},
        {"movaps two-byte", false, [](JitCodeBuffer* b) { JitEmitRegMem(b, 0x28, 1, 3, 0x840, 0, 1); },
         {0x0F, 0x28, 0x8B, 0x40, 0x08, 0x00, 0x00}},
        {"reg reg r8 r15", false, [](JitCodeBuffer* b) { JitEmitRegReg(b, 0x8B, 8, 15, 1, 0); },
         {0x4D, 0x8B, 0xC7}},
        {"SIB", false, [](JitCodeBuffer* b) { JitEmitRegMemIndex(b, 0x8B, 2, 0, 0, 1, 1, 0); },
         {0x48, 0x8B, 0x14, 0x08}},
        {"SIB r9 index disp8", false, [](JitCodeBuffer* b) { JitEmitRegMemIndex(b, 0x8B, 2, 8, 0, 9, 1, 0); },
         {0x4A, 0x8B, 0x54, 0x08, 0x08}},
        {"mov r9, imm64", false, [](JitCodeBuffer* b) { JitEmitMovImm64(b, 9, 0x1122334455667788ull); },
         {0x49, 0xB9, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
        {"group imm32", false, [](JitCodeBuffer* b) { JitEmitGroupImm32(b, 0x81, 3, 4, 4, 0xFFFFFFE0); },
         {0x48, 0x81, 0xE4, 0xE0, 0xFF, 0xFF, 0xFF}},
        {"group imm8 form 2", false, [](JitCodeBuffer* b) { JitEmitGroupImm8(b, 0x72, 3, 4, 4, 31, 0, 2); },
         {0x66, 0x0F, 0x72, 0xE4, 0x1F}},
        {"group imm8 r9", false, [](JitCodeBuffer* b) { JitEmitGroupImm8(b, 0xC1, 3, 4, 9, 4, 1, 0); },
         {0x49, 0xC1, 0xE1, 0x04}},
        {"modrm disp", false, [](JitCodeBuffer* b) { JitEmitModRmDisp(b, 0xFF, 2, 2, 3, 0x1340); },
         {0xFF, 0x93, 0x40, 0x13, 0x00, 0x00}},
        {"sse2 imm8", false, [](JitCodeBuffer* b) { JitEmitSse2Imm8(b, 0x70, 3, 1, 2, 0x1B); },
         {0x66, 0x0F, 0x70, 0xCA, 0x1B}},
        {"push pop", false, [](JitCodeBuffer* b) { JitEmitPush(b, 6); JitEmitPop(b, 7); }, {0x56, 0x5F}},
        {"absolute via r8", false,
         [](JitCodeBuffer* b) { JitEmitAbsolute(b, 0, 1, 0x59, 2, reinterpret_cast<void*>(0x1000)); },
         {0x49, 0xB8, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0x41, 0x0F, 0x59, 0x10}},
        // The 32-bit forms: no REX, 4-byte addresses.
        {"32: mov eax, [ebx+0x40]", true, [](JitCodeBuffer* b) { JitEmitRegMem(b, 0x8B, 0, 3, 0x40, 1, 0); },
         {0x8B, 0x43, 0x40}},
        {"32: disp32", true, [](JitCodeBuffer* b) { JitEmitRegMem(b, 0x8B, 0, 3, 0x200, 1, 0); },
         {0x8B, 0x83, 0x00, 0x02, 0x00, 0x00}},
        {"32: mov ecx, imm32", true, [](JitCodeBuffer* b) { JitEmitMovImm64(b, 1, 0x12345678); },
         {0xB9, 0x78, 0x56, 0x34, 0x12}},
        {"32: group imm32", true, [](JitCodeBuffer* b) { JitEmitGroupImm32(b, 0x81, 3, 4, 4, 0xFFFFFFE0); },
         {0x81, 0xE4, 0xE0, 0xFF, 0xFF, 0xFF}},
        {"32: SIB", true, [](JitCodeBuffer* b) { JitEmitRegMemIndex(b, 0x8B, 2, 0, 0, 1, 1, 0); },
         {0x8B, 0x14, 0x08}},
        {"32: absolute disp32", true,
         [](JitCodeBuffer* b) { JitEmitAbsolute(b, 0xF3, 1, 0x10, 7, reinterpret_cast<void*>(0x1000)); },
         {0xF3, 0x0F, 0x10, 0x3D, 0x00, 0x10, 0x00, 0x00}},
        {"32: call absolute", true,
         [](JitCodeBuffer* b) {
             // The address goes through eax: B8 with four little-endian bytes, then FF D0, call
             // eax. The 64-bit row below needs REX.W and eight immediate bytes for the same thing.
             JitEmitCallAbsolute(b, reinterpret_cast<void*>(0xAABBCCDD));
             JitFinishCode(b);
         },
         {0xB8, 0xDD, 0xCC, 0xBB, 0xAA, 0xFF, 0xD0}},
        {"call absolute", false,
         [](JitCodeBuffer* b) {
             // The 32-bit literal is zero-extended, so the upper four bytes of the immediate have
             // to come out as zeros.
             JitEmitCallAbsolute(b, reinterpret_cast<void*>(0x55443322u));
             JitFinishCode(b);
         },
         {0x48, 0xB8, 0x22, 0x33, 0x44, 0x55, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xD0}},
    };
    for (const Case& c : cases) EXPECT_EQ(Emit(c.mode32, c.emit), c.bytes) << c.what;
}

// A forward jump over `gap` filler bytes to a label, then a trailing label.
struct Jump {
    Bytes bytes;
    ULONG after;  // position of the label behind the target
};
// Lays out jump, gap filler bytes, target, one ret byte, after. The jcc opcode is passed as a
// 16-bit value whose low byte is emitted first, so 0x840F becomes 0F 84; it is ignored for an
// unconditional jump.
Jump Forward(bool conditional, uint16_t jcc, ULONG gap) {
    JitCodeBuffer b(false);
    const ULONG target = JitNewLabel(&b), after = JitNewLabel(&b);
    if (conditional)
        JitEmitJccLabel(&b, jcc, target);
    else
        JitEmitJmpLabel(&b, 0xE9, target);
    for (ULONG i = 0; i < gap; ++i) JitEmitByte(&b, 0x90);
    JitBindLabel(&b, target);
    // One byte between the two labels puts `after` at the very end of the code, so its position
    // must equal the total length whichever form the jump takes.
    JitEmitByte(&b, 0xC3);
    JitBindLabel(&b, after);
    // Must come before the position is read: the caller wants the label where it lies in the
    // finished code, after any shortening.
    JitFinishCode(&b);
    return {Emitted(b), JitLabelPosition(&b, after)};
}

// The boundary is 124 although a rel8 reaches 127, because the distance is judged on the long
// form. For je it is (6 + gap) - 2 - 1 = gap + 3, for jmp (5 + gap) - 1 - 1 = gap + 3, so 124
// gives 127 and fits while 125 gives 128 and stays long.
TEST_F(JitAsmTest, ForwardJumpsShortenWhenNear) {
    struct Case {
        bool conditional;
        uint16_t jcc;
        ULONG gap;
        Bytes head;    // the jump's bytes
        ULONG length;  // total code length
    };
    const Case cases[] = {
        {true, 0x840F, 100, {0x74, 100}, 2 + 100 + 1},
        {true, 0x840F, 124, {0x74, 0x7C}, 2 + 124 + 1},
        {true, 0x840F, 125, {0x0F, 0x84, 125, 0, 0, 0}, 6 + 125 + 1},
        {false, 0, 124, {0xEB, 0x7C}, 2 + 124 + 1},
        {false, 0, 125, {0xE9, 125, 0, 0, 0}, 5 + 125 + 1},
        {true, 0x870F, 10, {0x0F, 0x87, 10, 0, 0, 0}, 6 + 10 + 1},  // ja keeps rel32
    };
    for (const Case& c : cases) {
        const Jump j = Forward(c.conditional, c.jcc, c.gap);
        ASSERT_EQ(j.bytes.size(), c.length) << c.gap;
        EXPECT_EQ(Bytes(j.bytes.begin(), j.bytes.begin() + c.head.size()), c.head) << c.gap;
        EXPECT_EQ(j.after, c.length) << "the later label moves with the code";
    }
}

TEST_F(JitAsmTest, RelaxationOffWritesRel32) {
    // Clears just the relaxation bit. The same je over 100 bytes takes two bytes in the test
    // above, so the long form here is due to this bit alone.
    JitSetHeuristics(0xFFFFFFFF & ~kJitHeuristicRelax);
    const Jump j = Forward(true, 0x840F, 100);
    EXPECT_EQ(Bytes(j.bytes.begin(), j.bytes.begin() + 6), (Bytes{0x0F, 0x84, 100, 0, 0, 0}));
}

// Here too the check uses the long form. For jmp the distance is -(gap + 1) - 1, which is -128 at
// gap 126; for je it is -(gap + 2) - 1, which is -128 at gap 125. That is why je stops one byte
// earlier, with a final displacement of -127.
TEST_F(JitAsmTest, BackwardJumpLimits) {
    // Unconditional: shortened while the final d8 >= -128; conditional while >= -127.
    struct Case {
        bool conditional;
        ULONG gap;
        bool is_short;
    };
    const Case cases[] = {{false, 126, true}, {false, 127, false}, {true, 125, true}, {true, 126, false}};
    for (const Case& c : cases) {
        JitCodeBuffer b(false);
        const ULONG top = JitNewLabel(&b);
        JitBindLabel(&b, top);
        for (ULONG i = 0; i < c.gap; ++i) JitEmitByte(&b, 0x90);
        if (c.conditional)
            JitEmitJccLabel(&b, 0x850F, top);
        else
            JitEmitJmpLabel(&b, 0xE9, top);
        JitFinishCode(&b);
        const Bytes out = Emitted(b);
        // The jump starts right behind the filler, so this is its first opcode byte: 75 or EB when
        // short, 0F or E9 when long.
        const uint8_t op = out[c.gap];
        EXPECT_EQ(op == 0x75 || op == 0xEB, c.is_short) << c.conditional << " " << c.gap;
        if (c.is_short) {
            // A short jump counts from the end of its two bytes, which lies gap + 2 beyond the
            // label at 0.
            EXPECT_EQ(int8_t(out[c.gap + 1]), -int(c.gap) - 2);
        }
    }
}

TEST_F(JitAsmTest, ShorteningMovesLaterFixupsAndLabels) {
    // Two jumps to the same far label; the first shortened one pulls the second's target nearer.
    JitCodeBuffer b(false);
    // In long form je takes bytes 0 to 5, jmp 6 to 10, `near` is 11 and `far` 135. The je distance
    // is 11 - 2 - 1 = 8 and the jmp distance 135 - 7 - 1 = 127, the last value that fits.
    const ULONG near = JitNewLabel(&b), far = JitNewLabel(&b);
    JitEmitJccLabel(&b, 0x840F, near);
    JitEmitJmpLabel(&b, 0xE9, far);
    JitBindLabel(&b, near);
    for (int i = 0; i < 119; ++i) JitEmitByte(&b, 0x90);
    JitEmitCallLabel(&b, far);  // a call is never shortened
    JitBindLabel(&b, far);
    JitEmitByte(&b, 0xC3);
    JitFinishCode(&b);
    const Bytes out = Emitted(b);
    // Once both jumps are two bytes long, `near` is at 4, the call at 123 and `far` at 128. Hence
    // je holds 4 - 2 = 2, jmp holds 128 - 4 = 124, and the call's rel32, patched at 124, had to
    // move along with the code.
    ASSERT_EQ(out.size(), 2u + 2 + 119 + 5 + 1);
    EXPECT_EQ(out[0], 0x74);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 0xEB);
    EXPECT_EQ(out[3], 119 + 5);
    EXPECT_EQ(out[123], 0xE8);
    EXPECT_EQ(out[124], 0);  // call rel32 0: the label directly behind it
}

// Chains of jumps whose shortening pulls others in range: the result is the
// one that shortening a single jump at a time and starting over gives (the
// model below), for random layouts of forward and backward jumps, jcc, jmp
// and ja, around calls that never shorten.
TEST_F(JitAsmTest, RelaxationMatchesShorteningOneJumpAtATime) {
    struct Item {
        int kind;  // 0 filler bytes, 1 jmp, 2 je, 3 ja, 4 call
        // Labels are numbered from 1, matching label_at and id, whose entry 0 is unused. A filler
        // item draws a label as well but never uses it.
        ULONG filler, label;
        bool is_short = false;
    };
    auto long_size = [](int kind) { return kind == 1 || kind == 4 ? 5u : 6u; };
    auto size = [&](const Item& i) { return i.kind == 0 ? i.filler : i.is_short ? 2u : long_size(i.kind); };
    // A fixed seed that runs on through all rounds keeps the layouts repeatable. The generator
    // returns its upper bits because the low bits of such a congruential sequence repeat quickly.
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const ULONG labels = 1 + next(12);
        std::vector<Item> items;
        std::vector<ULONG> label_at(labels + 1, 0);  // item index the label is bound before
        const ULONG count = 4 + next(40);
        for (ULONG k = 0; k < count; ++k) {
            const int kind = next(3) == 0 ? 0 : 1 + int(next(4));
            items.push_back(Item{kind, kind == 0 ? 1 + next(60) : 0, 1 + next(labels)});
        }
        // The index may equal items.size(), which puts the label behind the last item, and several
        // labels may share one place.
        for (ULONG l = 1; l <= labels; ++l) label_at[l] = next(ULONG(items.size()) + 1);
        // The model: positions from the sizes, then the first jump (in code
        // order) whose target is within a byte on its long form shortens, and
        // everything starts over.
        auto position = [&](ULONG item) {
            // Recomputed from the current sizes on each call, so a jump that has just been
            // shortened moves everything behind it at once.
            ULONG p = 0;
            for (ULONG k = 0; k < item; ++k) p += size(items[k]);
            return p;
        };
        // Terminates because a pass shortens at most one jump and no jump ever grows back.
        for (bool changed = true; changed;) {
            changed = false;
            for (ULONG k = 0; k < items.size() && !changed; ++k) {
                Item& it = items[k];
                if ((it.kind != 1 && it.kind != 2) || it.is_short) continue;
                // Offset of the first displacement byte in the long form: two opcode bytes for je,
                // one for jmp. The distance then counts from one byte further on, as a rel8 stored
                // there would.
                const int64_t patch = position(k) + (it.kind == 2 ? 2 : 1);
                const int64_t d8 = int64_t(position(label_at[it.label])) - patch - 1;
                if (d8 >= -128 && d8 <= 127) it.is_short = changed = true;
            }
        }
        Bytes expected;
        for (ULONG k = 0; k < items.size(); ++k) {
            const Item& it = items[k];
            if (it.kind == 0) {
                expected.insert(expected.end(), it.filler, 0x90);
                continue;
            }
            // The bytes are written only after all sizes have settled, and displacements count
            // from the end of the instruction in its final form.
            const int64_t end = position(k) + size(it);
            const int64_t d = int64_t(position(label_at[it.label])) - end;
            const uint8_t op[] = {0, 0xE9, 0x84, 0x87, 0xE8};
            if (it.is_short) {
                expected.insert(expected.end(), {uint8_t(it.kind == 1 ? 0xEB : 0x74), uint8_t(d)});
                continue;
            }
            if (it.kind == 2 || it.kind == 3) expected.push_back(0x0F);
            expected.push_back(op[it.kind]);
            for (int byte = 0; byte < 4; ++byte) expected.push_back(uint8_t(uint32_t(d) >> (8 * byte)));
        }
        JitCodeBuffer b(false);
        std::vector<ULONG> id(labels + 1);
        for (ULONG l = 1; l <= labels; ++l) id[l] = JitNewLabel(&b);
        // Runs one past the last item so that labels at the very end get bound too; the break
        // below keeps items[k] in range.
        for (ULONG k = 0; k <= items.size(); ++k) {
            for (ULONG l = 1; l <= labels; ++l)
                if (label_at[l] == k) JitBindLabel(&b, id[l]);
            if (k == items.size()) break;
            const Item& it = items[k];
            switch (it.kind) {
            case 0: for (ULONG f = 0; f < it.filler; ++f) JitEmitByte(&b, 0x90); break;
            case 1: JitEmitJmpLabel(&b, 0xE9, id[it.label]); break;
            case 2: JitEmitJccLabel(&b, 0x840F, id[it.label]); break;
            case 3: JitEmitJccLabel(&b, 0x870F, id[it.label]); break;
            default: JitEmitCallLabel(&b, id[it.label]); break;
            }
        }
        JitFinishCode(&b);
        ASSERT_EQ(Emitted(b), expected);
        // Checks the label table as well as the bytes, since labels have to follow the code that
        // shrinks in front of them.
        for (ULONG l = 1; l <= labels; ++l) EXPECT_EQ(JitLabelPosition(&b, id[l]), position(label_at[l])) << l;
    }
}

TEST_F(JitAsmTest, FramesResolveOrVanish) {
    JitCodeBuffer b(false);
    JitEmitFrame(&b);
    JitEmitByte(&b, 0x90);
    JitEmitFrameEnd(&b);
    EXPECT_EQ(Emitted(b), Bytes{0x90}) << "size 0: both frame instructions deleted";

    JitCodeBuffer c(false);
    JitEmitFrame(&c);
    // The size arrives after the prologue has been emitted, so the immediate of sub rsp has to be
    // filled in later. A size of 4 gives 32, as does 16 further down, which agrees with rounding
    // up to 16 and adding 16.
    JitSetFrameSize(&c, 4);
    JitEmitFrameEnd(&c);
    EXPECT_EQ(Emitted(c), (Bytes{0x48, 0x81, 0xEC, 32, 0, 0, 0, 0x48, 0x81, 0xC4, 32, 0, 0, 0}));

    JitCodeBuffer d(false);
    // With an offset, rsp is saved at [rbx + 0x1350], aligned down to 32 bytes and reloaded from
    // there at the end. No size was set, so no sub rsp remains.
    JitEmitAlignedFrame(&d, 0x1350, 3);
    JitEmitAlignedFrameEnd(&d);
    EXPECT_EQ(Emitted(d), (Bytes{0x48, 0x89, 0xA3, 0x50, 0x13, 0, 0, 0x48, 0x81, 0xE4, 0xE0, 0xFF, 0xFF, 0xFF, 0x48,
                                 0x8B, 0xA3, 0x50, 0x13, 0, 0}));
    JitCodeBuffer e(false);
    // With offset 0, rsp is kept in register 5 itself: mov rbp, rsp first and mov rsp, rbp last.
    // The reload undoes both the alignment and the sub, so no matching add is needed.
    JitEmitAlignedFrame(&e, 0, 5);
    JitSetFrameSize(&e, 16);
    JitEmitAlignedFrameEnd(&e);
    EXPECT_EQ(Emitted(e), (Bytes{0x48, 0x8B, 0xEC, 0x48, 0x81, 0xE4, 0xE0, 0xFF, 0xFF, 0xFF, 0x48, 0x81, 0xEC, 32, 0,
                                 0, 0, 0x48, 0x8B, 0xE5}));
}

TEST_F(JitAsmTest, GrowthAndItsFailure) {
    JitCodeBuffer* b = JitCodeBuffer::Create(false);
    ASSERT_NE(b, nullptr);
    // 9000 bytes exceed the first 8192, forcing one growth step of 4096. The last byte is 8999 mod
    // 256 = 39, which shows that writing went on correctly in the grown buffer.
    for (int i = 0; i < 9000; ++i) JitEmitByte(b, uint8_t(i));
    EXPECT_EQ(JitCodeSize(b), 9000u);
    EXPECT_EQ(b->capacity, 8192u + 4096u);
    EXPECT_EQ(b->start[8999], uint8_t(8999));
    EXPECT_EQ(JitCodeStart(b), nullptr) << "not finished";

    // Makes heap allocation fail. The next append needs 9000 + 8000 = 17000 bytes against a
    // capacity of 12288, so it has to grow and cannot.
    plat::FaultArm("alloc.heap", 1, -1, true);
    const Bytes big(8000, 0xCC);
    JitEmitBytes(b, big.data(), ULONG(big.size()));
    EXPECT_EQ(b->failed, 1u);
    EXPECT_LE(JitCodeSize(b), b->capacity);
    JitFinishCode(b);
    EXPECT_EQ(JitCodeStart(b), nullptr) << "a failed buffer hands out no code";
    // The fault is lifted before the buffer is reset, so that allocation works again for the rest
    // of the test and for later ones.
    plat::FaultResetAll();
    JitResetFailed(b);
    EXPECT_EQ(b->failed, 0u);
    EXPECT_EQ(JitCodeSize(b), 0u);
    JitCodeBuffer::Destroy(b);
}

TEST_F(JitAsmTest, UnboundLabelFailsTheCode) {
    JitCodeBuffer b(false);
    // The label gets a number but never a position, so the jump has no displacement to resolve and
    // finishing must withhold the code.
    JitEmitJmpLabel(&b, 0xE9, JitNewLabel(&b));
    JitFinishCode(&b);
    EXPECT_EQ(JitCodeStart(&b), nullptr);
}

}  // namespace
