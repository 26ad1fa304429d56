// Decoder and liveness, the expression graph's value numbering and the
// simplification rules.
#include <gtest/gtest.h>

#include <cstring>

#include "tools/vs_reference/jit_block_harness.h"
#include "platform/win32/win32.h"
#include "tools/layer_host/fake_host.h"

namespace jittest {
namespace {

using namespace tok;

// These are the opcode numbers of Direct3D 9 shader tokens. The simplifier cases below write slt
// (12) and sge (13) as plain numbers.
constexpr uint32_t kMov = 1, kAdd = 2, kMad = 4, kMul = 5, kRsq = 7, kM4x4 = 20, kAbs = 35;

// Checks that the input mask is the result of liveness and not a list of the inputs named in the
// tokens. In the second case m4x4 reads the four rows r1 to r4, so the move from v7 into r5 is
// dead and bit 7 stays clear, which leaves 0x67.
TEST(JitDecodeTest, MatrixRowsAndWrittenInputsInTheInputMask) {
    struct Case {
        const char* name;
        std::vector<uint32_t> tokens;
        ULONG mask;
    } cases[] = {
        {"m4x4 oPos, v3, c0 reads v3 alone", {kVs11, Op(kM4x4), Dst(4, 0), Src(1, 3), Src(2, 0), kEnd}, 1u << 3},
        {"m4x4 oPos, v0, r1 reads r1-r4, written from v1, v2, v5, v6",
         {kVs11, Op(kMov), Dst(0, 1), Src(1, 1), Op(kMov), Dst(0, 2), Src(1, 2), Op(kMov), Dst(0, 3), Src(1, 5),
          Op(kMov), Dst(0, 4), Src(1, 6), Op(kMov), Dst(0, 5), Src(1, 7), Op(kM4x4), Dst(4, 0), Src(1, 0),
          Src(0, 1), kEnd},
         (1u << 0) | (1u << 1) | (1u << 2) | (1u << 5) | (1u << 6)},
        {"an input written before it is read is not fetched",
         {kVs11, Op(kMov), Dst(1, 4), Src(1, 2), Op(kMov), Dst(6, 0), Src(1, 4), kEnd}, 1u << 2},
        {"a dead instruction reads nothing", {kVs11, Op(kMov), Dst(0, 7), Src(1, 9), kEnd}, 0},
    };
    // A new harness per case keeps the records and graph of one program out of the next.
    for (const Case& c : cases) {
        BlockHarness h;
        ASSERT_EQ(h.Compile(c.tokens, 0, true), 0u) << c.name;
        EXPECT_EQ(h.input_mask(), c.mask) << c.name;
    }
}

TEST(JitDecodeTest, ScalarSourcesReplicateTheirSelectorAndRelativeConstants) {
    BlockHarness h;
    ASSERT_EQ(h.Compile({kVs11, Op(kRsq), Dst(0, 0), Src(2, 5, 0x55), Op(kMad), Dst(6, 0), Src(1, 0),
                         Src(2, 3) | 0x2000, Src(1, 1), kEnd}),
              0u);
    // Selector 0x55 picks y for all four components, so every comp entry must name the same
    // address.
    const JitDecodedSource& s = h.records.records[0].src[0];
    for (int c = 1; c < 4; ++c) EXPECT_EQ(s.comp[c], s.comp[0]);
    // A float constant is stored with each component repeated over four lanes, 16 bytes per
    // component, which puts y at 16 bytes from the start.
    const uintptr_t c5 = reinterpret_cast<uintptr_t>(JitFloatConstantAddress(h.unit.constants, 5));
    EXPECT_EQ(s.comp[0], c5 + 16) << "the y component of c5";
    // Token bit 0x2000 makes the middle operand of the mad relative, c[a0.x + 3]. The decoder must
    // then record the address register's offset and a mask holding x alone.
    const JitDecodedSource& r = h.records.records[1].src[1];
    EXPECT_EQ(r.rel_kind, 1u);
    EXPECT_EQ(r.rel_offset, kJitAddrBase);
    EXPECT_EQ(r.rel_mask, 1u);
}

TEST(JitDecodeTest, VariantsKeepOnlyTheirOutputs) {
    // Variant 1 (position) drops what writes only oD0; variant 2 what writes only oPos.
    const std::vector<uint32_t> t = {kVs11, Op(kMov), Dst(5, 0), Src(1, 1), Op(kMov), Dst(4, 0), Src(1, 0), kEnd};
    for (ULONG variant : {1u, 2u}) {
        BlockHarness h;
        ASSERT_EQ(h.Compile(t, variant, true), 0u);
        EXPECT_EQ(h.records.records[0].needed, variant == 1 ? 0u : 1u);
        EXPECT_EQ(h.records.records[1].needed, variant == 2 ? 0u : 1u);
        // The mask follows the move that survives: v0 (bit 0, value 1) feeds oPos in variant 1,
        // and v1 (bit 1, value 2) feeds oD0 in variant 2.
        EXPECT_EQ(h.input_mask(), variant == 1 ? 1u : 2u);
    }
}

// A graph over hand-made records (no instruction).
struct GraphFixture {
    // The unit and the graph keep pointers to members of this object, so the fixture has to stay
    // where it was built. The constant file is created before the graph that is given the unit.
    GraphFixture() {
        fake::Reset();
        Win32Reset();
        JitInitialize();
        JitCreateConstantFile(&file, kJitFloatConstants, kJitIntConstants, kJitBoolConstants);
        unit.constants = &file;
        unit.version = kVs11;
        JitExprGraphInit(&g, &unit, nullptr);
    }
    // Tears down in reverse order, the graph before the constant file its unit points at.
    ~GraphFixture() {
        JitExprGraphDestroy(&g);
        JitFreeConstantFile(&file);
    }
    // Returns the node currently bound to a destination offset. Two destinations whose values were
    // numbered alike give the same pointer, which is what the tests compare.
    JitExprNode* Node(uint64_t dst) { return JitExprFindBinding(&g, dst, kKindDest); }
    JitConstantFile file = {};
    JitCompileUnit unit;
    JitExprGraph g;
};

TEST(JitGraphTest, CommutativeAndMirroredOperationsShareTheirNode) {
    GraphFixture f;
    // A register takes 64 bytes, so these are the x components of v0 and v1.
    const uint64_t a = kJitInputBase, b = kJitInputBase + 64;
    // Destinations step by 0x40, one register each, so no operation overwrites the result of an
    // earlier one and every binding can still be looked up after the build.
    JitExprAppendBinary(&f.g, 0x000, kKindDest, a, kKindPlain, b, kKindPlain, kExAdd, 1);
    JitExprAppendBinary(&f.g, 0x040, kKindDest, b, kKindPlain, a, kKindPlain, kExAdd, 2);
    JitExprAppendBinary(&f.g, 0x080, kKindDest, b, kKindPlain, a, kKindPlain, kExSub, 3);
    JitExprAppendBinary(&f.g, 0x0C0, kKindDest, a, kKindPlain, b, kKindPlain, kExCmpGe, 4);
    JitExprAppendBinary(&f.g, 0x100, kKindDest, b, kKindPlain, a, kKindPlain, kExCmpLe, 5);
    JitExprAppendBinary(&f.g, 0x140, kKindDest, b, kKindPlain, a, kKindPlain, kExCmpGe, 6);
    JitExprAppendUnary(&f.g, 0x180, kKindDest, a, kKindPlain, kExAssign, 7);
    JitDecodedArray none;
    // The record array is empty, so the graph is built from the appended operations alone and the
    // node count below can be exact.
    ASSERT_EQ(JitExprGraphBuild(&f.g, &none), 0u);
    EXPECT_EQ(f.Node(0x000), f.Node(0x040)) << "add(b, a) is add(a, b)";
    EXPECT_NE(f.Node(0x000), f.Node(0x080)) << "sub is not commutative";
    EXPECT_EQ(f.Node(0x0C0), f.Node(0x100)) << "cmple(b, a) is cmpge(a, b)";
    EXPECT_NE(f.Node(0x0C0), f.Node(0x140));
    EXPECT_EQ(f.Node(0x180)->op, ULONG(kExLoad)) << "an assign names the source's leaf";
    // Two loads, add, sub, cmpge, cmpge(b, a).
    EXPECT_EQ(f.g.node_count, 6u);
    // Read before any write: the read-first set has the inputs' slots.
    EXPECT_TRUE(JitExprUseBits(&f.g)[(a / 16) / 8] & (1u << ((a / 16) % 8)));
    // Both sets hold one bit per 16-byte slot, so bit 0 of byte 0 is the slot at offset 0, r0.x.
    // It belongs to the written set only.
    EXPECT_FALSE(JitExprUseBits(&f.g)[0] & 1u) << "r0 is written, never read";
    EXPECT_TRUE(JitExprDefBits(&f.g)[0] & 1u);
}

// Declared ahead because the next test needs it and the definition stands at the end of the
// namespace.
ULONG CountBytes(const BlockHarness& h, const std::vector<uint8_t>& pattern);

TEST(JitGraphTest, AbsoluteValueOfASquareEmitsNoAnd) {
    // abs r0, r1 after mul r1, r2, r2: the square is non-negative.
    const std::vector<uint32_t> t = {kVs20, Op(kMul, 3), Dst(0, 1), Src(0, 2), Src(0, 2),
                                     Op(kAbs, 2), Dst(6, 0), Src(0, 1), kEnd};
    // All heuristic bits set must drop the and; none set must keep it. Both forms have to compute
    // the same values.
    for (ULONG h_word : {0xFFFFFFFFu, 0u}) {
        BlockHarness h;
        JitSetHeuristics(h_word);
        ASSERT_EQ(h.Compile(t), 0u);
        // andps xmm, [r8] / [abs] would be 0F 54.
        const bool has_and = CountBytes(h, {0x0F, 0x54}) > 0;

        EXPECT_EQ(has_and, h_word == 0) << std::hex << h_word;
        // Negative inputs make a wrongly dropped sign visible. For k = 1 and c = 2 the input is
        // -4.5 and the square 20.25, which a float holds exactly, so the comparison needs no
        // tolerance.
        for (ULONG k = 0; k < 4; ++k)
            for (int c = 0; c < 4; ++c) h.Lane(k).r[2].v[c] = -1.5f * float(k + c);
        h.Run();
        for (ULONG k = 0; k < 4; ++k)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(h.Generated(k).out[0].v[c], 2.25f * float((k + c) * (k + c)));
    }
    // The heuristics word belongs to no harness and outlives the loop, so it is put back for the
    // tests that follow.
    JitSetHeuristics(0xFFFFFFFF);
}

// Each case checks twice: the stored operation shows that the rule did or did not apply, and the
// run against the reference interpreter shows that the value is unchanged. The fourth case stays a
// mul although c0 holds 1.0, since the contents of a constant register can change after
// compilation.
TEST(JitGraphTest, SimplifierRules) {
    struct Case {
        const char* name;
        std::vector<uint32_t> tokens;
        ULONG op;  // operation of the node oT0.x names after simplification
    } cases[] = {
        {"sge r, r is 1.0", {kVs11, Op(13), Dst(6, 0), Src(1, 0), Src(1, 0), kEnd}, kExLoadAbs},
        {"slt r, r is 0.0", {kVs11, Op(12), Dst(6, 0), Src(1, 0), Src(1, 0), kEnd}, kExLoadAbs},
        {"mov r1, -r2; add r0, r1, r3 is sub(r3, r2)",
         {kVs11, Op(kMov), Dst(0, 1), Src(0, 2, 0xE4, 1), Op(kAdd), Dst(6, 0), Src(0, 1), Src(0, 3), kEnd}, kExSub},
        {"a constant register holding 1.0 is not the constant vector",
         {kVs11, Op(kMul), Dst(6, 0), Src(0, 1), Src(2, 0), kEnd}, kExMul},
        {"mul of negations is a plain mul",
         {kVs11, Op(kMul), Dst(6, 0), Src(0, 1, 0xE4, 1), Src(0, 2, 0xE4, 1), kEnd}, kExMul},
    };
    for (const Case& c : cases) {
        BlockHarness h;
        ASSERT_EQ(h.Compile(c.tokens), 0u) << c.name;
        JitExprNode* n = JitExprFindBinding(&h.graph, kJitTexBase, kKindDest);
        ASSERT_NE(n, nullptr) << c.name;
        // The stored root that carries oT0.x after link removal.
        JitExprNode* stored = nullptr;
        // One root can carry several names after equal values were merged, so the whole name list
        // of each root is searched for oT0.x.
        for (ULONG i = 0; i < h.graph.root_count; ++i)
            for (JitExprName* m = h.graph.roots[i]->names; m; m = m->next)
                if (m->value == kJitTexBase) stored = h.graph.roots[i];
        ASSERT_NE(stored, nullptr) << c.name;
        EXPECT_EQ(stored->op, c.op) << c.name;
        for (ULONG k = 0; k < 4; ++k)
            for (int cc = 0; cc < 4; ++cc) {
                // The values differ by lane or component, so a swapped operand shows. In lane 3,
                // r2 is -1 and r3 is 7, which makes the folded sub(r3, r2) equal 8 and not -8. No
                // input is NaN, so sge r, r really is 1.
                h.Lane(k).in[0].v[cc] = float(k) - 1.5f;
                h.Lane(k).r[1].v[cc] = float(cc) + 0.5f;
                h.Lane(k).r[2].v[cc] = 2.0f - float(k);
                h.Lane(k).r[3].v[cc] = 7.0f;
                h.Lane(k).c[0].v[cc] = 1.0f;
            }
        h.Run();
        for (ULONG k = 0; k < 4; ++k) {
            vsref::State ref;
            ASSERT_TRUE(h.Reference(k, &ref));
            for (int cc = 0; cc < 4; ++cc) EXPECT_EQ(h.Generated(k).out[0].v[cc], ref.out[0].v[cc]) << c.name;
        }
    }
}

TEST(JitGraphTest, BlockWritingOnlyDeadTemporariesGeneratesNothing) {
    BlockHarness h;
    // Only offsets from the inputs upward count as live at the end of the block. The temporary r3
    // lies below them, so its add has no reader left.
    h.SetLive([](ULONG offset) { return offset >= kJitInputBase; });
    ASSERT_EQ(h.Compile({kVs11, Op(kAdd), Dst(0, 3), Src(1, 0), Src(1, 1), kEnd}), 0u);
    EXPECT_EQ(JitExprStoredCount(&h.graph), 0u);
    // Besides storing nothing, the block must schedule nothing, so the add and its loads are gone
    // as well.
    EXPECT_EQ(h.tree->ScheduleCount(), 0u);
}

// Compares at every byte offset, not at instruction starts, so a match inside an immediate or a
// displacement counts too. A pattern longer than the code gives 0.
ULONG CountBytes(const BlockHarness& h, const std::vector<uint8_t>& pattern) {
    const uint8_t* code = JitCodeStart(h.unit.code);
    ULONG n = 0;
    for (ULONG i = 0; i + pattern.size() <= h.code_size; ++i)
        if (std::memcmp(code + i, pattern.data(), pattern.size()) == 0) ++n;
    return n;
}

}  // namespace
}  // namespace jittest
