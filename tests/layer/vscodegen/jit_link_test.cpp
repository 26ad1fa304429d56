// A generated block as a whole routine: served from a precompiled table
// through JitCreateShader and linked by JitRunVertexRoutine with the fetch
// code of its declaration and the output code of its output format.
#include <cstring>

#include "tools/vs_reference/jit_block_harness.h"
#include "jit_fixture.h"

namespace jittest {
namespace {

using namespace tok;

// 20 bytes without padding: the position at 0 and the packed colour at 16, the offsets that the
// declaration in the test uses.
struct Vertex {
    float pos[4];
    uint32_t color;
};

class JitLinkTest : public JitTest {};

TEST_F(JitLinkTest, TransformedPositionsAndColoursReachTheOutput) {
    // The harness compiles absolute constant addresses into the block, so the machine must use
    // this very file. Constants set through the shader would otherwise not be the ones the code
    // reads.
    auto* file = static_cast<JitConstantFile*>(JitAlloc(sizeof(JitConstantFile)));
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(JitCreateConstantFile(file, kJitFloatConstants, kJitIntConstants, kJitBoolConstants), 1u);
    machine_->constants = file;
    // Opcode 20 is m4x4 with its matrix in c0 to c3, and opcode 1 is mov.
    const uint32_t tokens[] = {kVs11, 20, Dst(4, 0), Src(1, 0), Src(2, 0), 1, Dst(5, 0), Src(1, 1), kEnd};
    BlockHarness h(false);
    h.UseConstants(file);
    ASSERT_EQ(h.Compile(std::vector<uint32_t>(std::begin(tokens), std::end(tokens)), 0, true), 0u);
    EXPECT_EQ(h.input_mask(), 3u);
    std::vector<uint8_t> code = h.RoutineBytes();
    // ref_count stays 0: the code already holds the addresses of `file`, so the entry lists no
    // references.
    JitPrecompiledEntry entry = {};
    entry.token_bytes = sizeof(tokens);
    entry.code_size = ULONG(code.size());
    entry.hash = JitHashTokens(tokens, sizeof(tokens));
    entry.input_masks[0] = 3;
    entry.tokens = tokens;
    entry.code = code.data();
    uint8_t info[1][kJitRoutineInfoBytes] = {};
    reinterpret_cast<JitRoutineInfo*>(info[0])->word[0] = 1;
    reinterpret_cast<JitRoutineInfo*>(info[0])->word[2] = 1;
    const JitPrecompiledTable table = {&entry, info, 1};
    // Takes the place of the table that SetUp registered, and has to happen before JitCreateShader
    // looks up the tokens.
    JitSetPrecompiledTable(&table);

    JitShader* s = nullptr;
    ASSERT_EQ(JitCreateShader(nullptr, machine_, &s, tokens, sizeof(tokens), 1, nullptr), kJitOk);
    const float m[16] = {1, 2, 0, 0, 0, 1, 3, 0, 0.5f, 0, 1, 0, 0, 0, -1, 1};
    ASSERT_EQ(JitSetFloatConstants(s, 0, 4, m), kJitOk);
    // Nine vertices make two full groups of four and a last group with a single vertex, so the
    // loop and the partial tail both run.
    constexpr ULONG n = 9;
    Vertex v[n];
    for (ULONG i = 0; i < n; ++i) {
        for (int c = 0; c < 4; ++c) v[i].pos[c] = float(i) + 0.5f * float(c);
        // The factors keep each channel within its byte (at most 160 and 56 for i = 8), and every
        // vertex gets its own colour.
        v[i].color = 0xFF000000u | (i * 20u << 16) | (i * 7u << 8) | (255u - i);
    }
    // The 64 extra bytes hold a marker that shows a write past the ninth vertex.
    std::vector<uint8_t> out(20 * n + 64, 0xEE);
    Declare(s, {{0, 0, 16, 3, 0, 0, 0}, {0, 16, 4, 4, 1, 0, 0}});
    JitStreamSource src = {reinterpret_cast<uintptr_t>(v), sizeof(Vertex)};
    JitSetStreamSource(s, 0, &src);
    const JitOutputFormat f = Format(20, 16);
    JitSetOutputFormat(s, &f);
    JitSetOutputBuffer(s, out.data());
    JitSetVertexCount(s, n);
    ASSERT_EQ(JitRunVertexRoutine(s, 1), kJitOk);
    for (ULONG i = 0; i < n; ++i) {
        float p[4];
        uint32_t c;
        std::memcpy(p, out.data() + 20 * i, 16);
        std::memcpy(&c, out.data() + 20 * i + 16, 4);
        for (int r = 0; r < 4; ++r) {
            const float* row = m + 4 * r;
            const float* x = v[i].pos;
            // The products are added in pairs because float addition depends on grouping and the
            // comparison is exact. Vertex 2 is (2, 2.5, 3, 3.5), so row 0 (1, 2, 0, 0) gives 2 + 5
            // = 7.
            const float want = (x[0] * row[0] + x[1] * row[1]) + (x[2] * row[2] + x[3] * row[3]);
            EXPECT_EQ(p[r], want) << "vertex " << i << " row " << r;
        }
        EXPECT_EQ(c, v[i].color) << "vertex " << i;
    }
    for (size_t b = 20 * n; b < out.size(); ++b) ASSERT_EQ(out[b], 0xEE) << "past the run";
    JitDestroyShader(&s);
}

}  // namespace
}  // namespace jittest
