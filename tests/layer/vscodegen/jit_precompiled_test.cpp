// The precompiled routine table: key hash, lookup, copies and patching.
#include <cstring>

#include "jit_fixture.h"
#include "layer/math/math_crc.h"
#include "layer/vscodegen/jit_math.h"

namespace jittest {
namespace {

using JitPrecompiledTest = JitTest;

TEST_F(JitPrecompiledTest, HashIsCrc32MsbOfLowBytes) {
    const char* check = "123456789";
    uint32_t tokens[9];
    for (int i = 0; i < 9; ++i) tokens[i] = 0xABCDEF00u | uint8_t(check[i]);
    EXPECT_EQ(JitHashTokens(tokens, sizeof(tokens)), 0xFC891918u);
    EXPECT_EQ(Crc32MsbBytes(reinterpret_cast<const uint8_t*>(check), 9), 0xFC891918u);
    EXPECT_EQ(JitHashTokens(tokens, 35), JitHashTokens(tokens, 32)) << "length/4 tokens";
}

TEST_F(JitPrecompiledTest, LookupByLengthHashVariantAndTokens) {
    // Three entries of one length: a lookup from any landing point sees all of them.
    uint32_t a[16] = {}, b2[14], c[14];
    std::memcpy(a, kTokens, sizeof(kTokens));
    std::memcpy(b2, kTokens, sizeof(b2));
    std::memcpy(c, kTokens, sizeof(c));
    b2[3] ^= 0x11000000;  // same low bytes: same hash, told apart by the tokens
    c[5] ^= 0x01;
    uint32_t shorter[4] = {0xFFFE0101, 1, 2, 0xFFFF};
    JitPrecompiledEntry entries[4] = {};
    const uint32_t* streams[4] = {shorter, a, b2, c};
    const ULONG lengths[4] = {16, 56, 56, 56};
    for (int i = 0; i < 4; ++i) {
        entries[i].token_bytes = lengths[i];
        entries[i].code_size = 10 + i;
        entries[i].hash = JitHashTokens(streams[i], lengths[i]);
        entries[i].tokens = streams[i];
        entries[i].code = code_.data();
        entries[i].input_masks[0] = 1;
    }
    EXPECT_EQ(entries[1].hash, entries[2].hash);
    const JitPrecompiledTable table = {entries, nullptr, 4};
    JitSetPrecompiledTable(&table);
    struct Case {
        const uint32_t* tokens;
        ULONG length, variant;
        LONG index;
    };
    const Case cases[] = {{a, 56, 0, 1}, {b2, 56, 0, 2}, {c, 56, 0, 3}, {shorter, 16, 0, 0},
                          {a, 56, 1, -1}, {a, 60, 0, -1}, {a, 4, 0, -1}};
    for (const Case& k : cases) {
        ULONG size = 0;
        EXPECT_EQ(JitFindPrecompiledRoutine(k.length, k.tokens, &size, k.variant), k.index) << k.length;
        if (k.index >= 0) {
            EXPECT_EQ(size, 10u + ULONG(k.index));
        }
    }
    EXPECT_EQ(JitPrecompiledInputMask(0, 0), 1u);
    EXPECT_EQ(JitPrecompiledInputMask(4, 0), 0u);
    EXPECT_EQ(JitCopyPrecompiledCode(-1), nullptr);
    EXPECT_EQ(JitCopyPrecompiledCode(4), nullptr);
    JitSetPrecompiledTable(&table_);
}

TEST_F(JitPrecompiledTest, EmptyTableAnswersMinusOne) {
    JitSetPrecompiledTable(nullptr);
    ULONG size = 77;
    EXPECT_EQ(JitFindPrecompiledRoutine(sizeof(kTokens), kTokens, &size, 0), -1);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(JitPrecompiledRoutineInfo(0), nullptr);
    JitPatchRoutineAddresses();  // nothing to walk
    JitSetPrecompiledTable(&table_);
}

TEST_F(JitPrecompiledTest, PatchingReplacesExactlyThePlaceholders) {
    constexpr size_t W = sizeof(void*);
    // Placeholders at odd offsets, near misses and a window at the very end.
    std::vector<uint8_t> code(64, 0xF4);
    auto put = [&](size_t at, uint64_t v) { std::memcpy(code.data() + at, &v, W); };
    put(1, 0xF4F4F403);              // vector 3
    put(1 + W + 2, 0xF4F4F400);      // below the range: untouched
    put(1 + 2 * W + 4, 0xF4F4F411);  // a routine key: not the vector patcher's
    put(64 - W, 0xF4F4F40F);         // vector 15, last window
    const std::vector<uint8_t> before = code;
    JitPrecompiledEntry e = {};
    e.token_bytes = sizeof(kTokens);
    e.code_size = ULONG(code.size());
    e.code = code.data();
    e.tokens = kTokens;
    const JitPrecompiledTable t = {&e, nullptr, 1};
    JitSetPrecompiledTable(&t);
    std::vector<uint8_t> copy = code;
    JitPatchConstantVectors(copy.data(), 0);
    auto get = [&](const std::vector<uint8_t>& v, size_t at) {
        uintptr_t x = 0;
        std::memcpy(&x, v.data() + at, W);
        return x;
    };
    EXPECT_EQ(get(copy, 1), reinterpret_cast<uintptr_t>(JitConstantVectorAddress(3)));
    EXPECT_EQ(get(copy, 64 - W), reinterpret_cast<uintptr_t>(JitConstantVectorAddress(15)));
    EXPECT_EQ(get(copy, 1 + W + 2), uintptr_t{0xF4F4F400});
    EXPECT_EQ(get(copy, 1 + 2 * W + 4), uintptr_t{0xF4F4F411});
    size_t changed = 0;
    for (size_t i = 0; i < copy.size(); ++i) changed += copy[i] != before[i];
    EXPECT_LE(changed, 2 * W);

    // The routine patcher works in the table's own code and leaves nothing behind.
    JitPatchRoutineAddresses();
    EXPECT_EQ(get(code, 1 + 2 * W + 4), reinterpret_cast<uintptr_t>(JitMathRoutine(kJitMathPowMmx)));
    EXPECT_EQ(get(code, 1), uintptr_t{0xF4F4F403}) << "vectors are patched per copy only";
    const std::vector<uint8_t> once = code;
    JitPatchRoutineAddresses();
    EXPECT_EQ(code, once);

    // A code shorter than one window is not scanned.
    e.code_size = W - 1;
    std::vector<uint8_t> tiny(W - 1, 0x01);
    JitPatchConstantVectors(tiny.data(), 0);
    JitSetPrecompiledTable(&table_);
}

TEST_F(JitPrecompiledTest, ShaderCopyGetsVectorsFileAndMasks) {
    JitShader* s = nullptr;
    ASSERT_EQ(Create(&s), kJitOk);
    uintptr_t v = 0, f = 0;
    std::memcpy(&v, s->code[0] + vector_at_, sizeof(v));
    std::memcpy(&f, s->code[0] + refs_[0] - 3, sizeof(f));
    EXPECT_EQ(v, reinterpret_cast<uintptr_t>(JitConstantVectorAddress(1)));
    EXPECT_EQ(f, reinterpret_cast<uintptr_t>(s->constants->float_base));
    EXPECT_EQ(s->params->input_mask[0], 3u);
    EXPECT_EQ(s->params->input_mask[2], 2u);
    EXPECT_EQ(s->info->word[2], 1u);
    EXPECT_EQ(entry_.code[vector_at_], 0x01) << "the table's code keeps its placeholder";
    JitDestroyShader(&s);
}

}  // namespace
}  // namespace jittest
