// The fetch generator and the element conversions.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "jit_fixture.h"

namespace jittest {
namespace {

// Two pages, the second inaccessible: an element placed at the end of the
// first faults on any read past it.
struct GuardedBuffer {
    GuardedBuffer() {
        page = size_t(sysconf(_SC_PAGESIZE));
        // Both pages come from one mapping, so the inaccessible page directly follows the readable
        // one. Two separate mappings would not guarantee that.
        base = static_cast<uint8_t*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base + page, page, PROT_NONE);
    }
    ~GuardedBuffer() { munmap(base, 2 * page); }
    // The result can be unaligned: a 3-byte element starts at page - 3. Callers copy into it with
    // memcpy, and generated code has to load from such addresses too.
    uint8_t* End(size_t bytes) { return base + page - bytes; }
    size_t page;
    uint8_t* base;
};

// Holds a variant 0 generator created apart from shader_->fetch[0] but sharing the shader's params
// block, so stream addresses, counts and masks written through the shader are what the generator
// sees.
class JitFetchTest : public JitTest {
protected:
    void SetUp() override {
        JitTest::SetUp();
        ASSERT_EQ(Create(&shader_), kJitOk);
        gen_ = JitFetchGenerator::Create(machine_, 0);
        ASSERT_NE(gen_, nullptr);
        gen_->params = shader_->params;
    }
    // The generator goes first because its params pointer refers to the shader's block; the base
    // teardown comes last, after everything that was created on its machine.
    void TearDown() override {
        JitFetchGenerator::Destroy(gen_);
        JitDestroyShader(&shader_);
        JitTest::TearDown();
    }
    // Fetches `count` vertices of one element of `type` and `size` bytes, stride = size.
    void Fetch(ULONG type, ULONG size, const uint8_t* data, ULONG count, ULONG stride) {
        Declare(shader_, {{0, 0, size, type, 0, 0, 0}});
        JitStreamSource src = {reinterpret_cast<uintptr_t>(data), stride};
        JitSetStreamSource(shader_, 0, &src);
        shader_->params->count = count;
        // The previous call may have built code for another element type. Setting the flag by hand
        // keeps that block from being reused for this declaration.
        gen_->regenerate = 1;
        ASSERT_EQ(JitGenerateFetchCode(gen_), 1u);
        JitResetMachine(machine_);
        RunPiece(gen_->copy, machine_);
    }
    // Registers hold four lanes of x, then four of y, z and w. Component y (1) of lane 2 is
    // therefore float 4 * 1 + 2 = 6.
    float Lane(ULONG reg, ULONG c, ULONG l) { return JitRegister(machine_, kJitInputBase, reg)[4 * c + l]; }

    JitShader* shader_ = nullptr;
    JitFetchGenerator* gen_ = nullptr;
};

// Lays the values out as they sit in memory, low byte first on x86. The uint16_t values 0, 0x3FC0
// give bytes 00 00 C0 3F, which read back as the float 1.5.
template <typename T>
std::vector<uint8_t> Raw(std::initializer_list<T> v) {
    std::vector<uint8_t> out(v.size() * sizeof(T));
    std::memcpy(out.data(), v.begin(), out.size());
    return out;
}

TEST_F(JitFetchTest, EveryElementTypeWithEdgeBytes) {
    struct Case {
        const char* what;
        ULONG type, size;
        std::vector<uint8_t> bytes;
        // What every lane must hold for x, y, z, w. Components the element does not supply are
        // expected as 0, 0, 1 for y, z, w.
        float expect[4];
    };
    // The signed 10-bit field 0x200 is -512, and dividing by 511 gives slightly less than -1. The
    // expectation is this unclamped quotient, as with -32768 / 32767 in short2n; 0x201 is -511 and
    // gives exactly -1.
    const float n511 = -512.0f / 511.0f;
    // Several rows pin down conversions that are easy to change by accident. The colour bytes FF
    // 80 7F FE come out with the third byte in x and the first in z. Half 0x7C00 becomes 2^16 =
    // 65536 instead of infinity, so exponent 31 is treated like any other, while 0x0001 keeps its
    // denormal value 2^-24. Integer 16777217 rounds to 16777216 because a float has 24 significant
    // bits, and the double 1e300 overflows to infinity.
    const Case cases[] = {
        {"float1", 0, 4, Raw<float>({1.5f}), {1.5f, 0, 0, 1}},
        {"float3", 2, 12, Raw<float>({1, 2, 3}), {1, 2, 3, 1}},
        {"float4", 3, 16, Raw<float>({1, 2, 3, 4}), {1, 2, 3, 4}},
        {"6-byte float", 0, 6, Raw<uint16_t>({0, 0x3FC0, 0x1234}), {1.5f, 0, 0, 1}},
        {"unhandled code 26", 26, 6, Raw<uint16_t>({0, 0x4000, 7}), {2.0f, 0, 0, 1}},
        {"colour", 4, 4, {0xFF, 0x80, 0x7F, 0xFE}, {127 / 255.0f, 128 / 255.0f, 1.0f, 254 / 255.0f}},
        {"udec3", 8, 4, Raw<uint32_t>({1u | 2u << 10 | 1023u << 20}), {1, 2, 1023, 1}},
        {"dec3n", 9, 4, Raw<uint32_t>({0x201u | 0x200u << 10 | 511u << 20}), {-1.0f, n511, 1.0f, 1}},
        {"half2", 10, 4, Raw<uint16_t>({0x8000, 0x3C00}), {-0.0f, 1.0f, 0, 1}},
        {"half2 inf and denormal", 10, 4, Raw<uint16_t>({0x7C00, 0x0001}), {65536.0f, 5.9604645e-08f, 0, 1}},
        {"half4", 11, 8, Raw<uint16_t>({0x3C00, 0xC000, 0x3800, 0x0000}), {1, -2, 0.5f, 0}},
        {"ubyte2", 13, 2, {7, 255}, {7, 255, 0, 1}},
        {"ubyte3", 14, 3, {1, 2, 3}, {1, 2, 3, 1}},
        {"ubyte4", 15, 4, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"sbyte2", 17, 2, {0x80, 0x7F}, {-128, 127, 0, 1}},
        {"sbyte3", 18, 3, {0xFF, 1, 0x80}, {-1, 1, -128, 1}},
        {"short2", 25, 4, Raw<int16_t>({-32768, 32767}), {-32768, 32767, 0, 1}},
        {"short4", 27, 8, Raw<int16_t>({-1, 2, -3, 4}), {-1, 2, -3, 4}},
        {"uint2", 29, 8, Raw<uint32_t>({0xFFFFFFFFu, 1}), {4294967296.0f, 1, 0, 1}},
        {"uint3", 30, 12, Raw<uint32_t>({0x80000000u, 16777217u, 3}), {2147483648.0f, 16777216.0f, 3, 1}},
        {"int2", 33, 8, Raw<int32_t>({-1, -5}), {-1, -5, 0, 1}},
        {"int4", 35, 16, Raw<int32_t>({-1, 2, -3, 2147483647}), {-1, 2, -3, 2147483648.0f}},
        {"ubyte3n", 38, 3, {255, 0, 51}, {1, 0, 0.2f, 1}},
        {"ushort2n", 45, 4, Raw<uint16_t>({65535, 0}), {1, 0, 0, 1}},
        {"short2n", 49, 4, Raw<int16_t>({-32768, 32767}), {-32768.0f / 32767.0f, 1, 0, 1}},
        {"short4n", 51, 8, Raw<int16_t>({0, -32767, 32767, 0}), {0, -1, 1, 0}},
        {"double1", 60, 8, Raw<double>({1.25}), {1.25f, 0, 0, 1}},
        {"double4", 63, 32, Raw<double>({1, -2, 1e300, 0.1}), {1, -2, INFINITY, 0.1f}},
    };
    GuardedBuffer guard;
    for (const Case& c : cases) {
        // One vertex at the very end of the readable page: lanes 1-3 repeat it.
        uint8_t* at = guard.End(c.bytes.size());
        std::memcpy(at, c.bytes.data(), c.bytes.size());
        Fetch(c.type, c.size, at, 1, ULONG(c.bytes.size()));
        for (ULONG l = 0; l < 4; ++l)
            for (ULONG k = 0; k < 4; ++k) {
                const float got = Lane(0, k, l);
                EXPECT_FLOAT_EQ(got, c.expect[k]) << c.what << " lane " << l << " component " << k;
                if (c.expect[k] == 0) {
                    // EXPECT_FLOAT_EQ accepts -0 for +0, so the sign is compared separately. The
                    // half 0x8000 has to arrive as -0, and filled-in zeros have to be positive.
                    EXPECT_EQ(std::signbit(got), std::signbit(c.expect[k])) << c.what;
                }
            }
    }
}

TEST_F(JitFetchTest, LanesRepeatTheLastVertexAndStreamsAdvance) {
    float data[4 * 2];
    for (int i = 0; i < 8; ++i) data[i] = float(i + 1);
    for (ULONG count = 1; count <= 3; ++count) {
        // A fresh buffer for each count puts the last vertex against the inaccessible page, so
        // fetching vertex number count would fault.
        GuardedBuffer guard;
        auto* at = reinterpret_cast<float*>(guard.End(8 * count));
        std::memcpy(at, data, 8 * count);
        Fetch(1, 8, reinterpret_cast<uint8_t*>(at), count, 8);
        for (ULONG l = 0; l < 4; ++l) {
            // Lanes past the end clamp to the last vertex: with count 2 the lanes read vertices 0,
            // 1, 1, 1.
            const ULONG v = l < count ? l : count - 1;
            EXPECT_EQ(Lane(0, 0, l), at[2 * v]) << count << " " << l;
            EXPECT_EQ(Lane(0, 1, l), at[2 * v + 1]);
        }
        // The advance is a full group of 4 * 8 = 32 bytes even when fewer vertices were present.
        // The address then lies beyond the readable page, which is harmless until something reads
        // through it.
        EXPECT_EQ(shader_->params->streams[0].address, reinterpret_cast<uintptr_t>(at) + 32) << "four strides";
    }
}

TEST_F(JitFetchTest, MasksUnusableAndEmptyDeclarations) {
    float v[4] = {5, 6, 7, 8};
    // v3 is not read by variant 0 (mask 3): no code, no stream mark.
    Declare(shader_, {{2, 0, 16, 3, 3, 0, 0}, {1, 0, 16, 3, 1, 1, 0}});
    JitStreamSource src = {reinterpret_cast<uintptr_t>(v), 16};
    JitSetStreamSource(shader_, 1, &src);
    shader_->params->count = 1;
    ASSERT_EQ(JitGenerateFetchCode(gen_), 1u);
    // Bit n stands for stream n, so 2 means stream 1 alone. Had the skipped v3 element marked
    // stream 2 as well, the mask would be 6.
    EXPECT_EQ(shader_->params->stream_mask[0], 2u) << "the unusable element marks its stream";
    const uint8_t empty[] = {0x50, 0x51, 0x52, 0x53, 0x56, 0x57, 0x5F, 0x5E, 0x5B, 0x5A, 0x59, 0x58, 0xC3};
    Declare(shader_, {}, 0);
    gen_->regenerate = 1;
    ASSERT_EQ(JitGenerateFetchCode(gen_), 1u);
    // Length and contents are both compared, so a single additional instruction for an empty
    // declaration fails here.
    EXPECT_EQ(std::vector<uint8_t>(gen_->copy.block, gen_->copy.block + gen_->copy.size),
              std::vector<uint8_t>(empty, empty + sizeof(empty)));
    // A zero count yields 0 although a block was generated just before, so the return value has to
    // be checked before running the copy.
    shader_->params->count = 0;
    EXPECT_EQ(JitGenerateFetchCode(gen_), 0u);
}

// Uses the shader's own generator, since that is where JitSetStreamSource raises the flag. No
// generated code is run, so the vertex contents do not matter.
TEST_F(JitFetchTest, StrideChangeRegeneratesAddressChangeDoesNot) {
    float v[16] = {};
    Declare(shader_, {{0, 0, 4, 0, 0, 0, 0}});
    JitStreamSource src = {reinterpret_cast<uintptr_t>(v), 4};
    JitSetStreamSource(shader_, 0, &src);
    shader_->fetch[0]->params = shader_->params;
    shader_->params->count = 4;
    ASSERT_EQ(JitGenerateFetchCode(shader_->fetch[0]), 1u);
    EXPECT_EQ(shader_->fetch[0]->regenerate, 0u);
    src.address += 4;
    JitSetStreamSource(shader_, 0, &src);
    // The address is taken from params when the block runs, so moving it leaves the existing code
    // valid. The stride is built into the code, so changing it does not.
    EXPECT_EQ(shader_->fetch[0]->regenerate, 0u);
    src.stride = 8;
    JitSetStreamSource(shader_, 0, &src);
    EXPECT_EQ(shader_->fetch[0]->regenerate, 1u);
    // The bytes are copied out before the next generation, which may replace or overwrite the
    // block.
    const std::vector<uint8_t> before(shader_->fetch[0]->copy.block,
                                      shader_->fetch[0]->copy.block + shader_->fetch[0]->copy.size);
    ASSERT_EQ(JitGenerateFetchCode(shader_->fetch[0]), 1u);
    const std::vector<uint8_t> after(shader_->fetch[0]->copy.block,
                                     shader_->fetch[0]->copy.block + shader_->fetch[0]->copy.size);
    EXPECT_NE(before, after) << "the advance carries the stride";
}

TEST_F(JitFetchTest, VariantTwoThroughARelativeIndexList) {
    JitFetchGenerator* g2 = JitFetchGenerator::Create(machine_, 2);
    ASSERT_NE(g2, nullptr);
    g2->params = shader_->params;
    shader_->params->input_mask[2] = 1;
    float verts[16];
    for (int i = 0; i < 16; ++i) verts[i] = float(i);
    Declare(shader_, {{0, 0, 4, 0, 0, 0, 0}});
    // First vertex 5 already added into the stream address.
    JitStreamSource src = {reinterpret_cast<uintptr_t>(&verts[5]), 4};
    JitSetStreamSource(shader_, 0, &src);
    // Groups of four: the first entry is the step from the previous group's base vertex, the other
    // three are offsets from the group's own base. Base 5 gives vertices 5, 6, 7, 8; the step of 4
    // moves the base to 9, giving 9, 10, 11, 12.
    const uint16_t list[8] = {5, 1, 2, 3, 4, 1, 2, 3};
    JitSetIndexBuffer(shader_, list, 8);
    ASSERT_EQ(JitGenerateFetchCode(g2), 1u);
    RunPiece(g2->copy, machine_);
    for (ULONG l = 0; l < 4; ++l) EXPECT_EQ(Lane(0, 0, l), float(5 + l));
    // The first run has already added the second group's step, 4 strides of 4 bytes, taking the
    // address from verts[5] to verts[9].
    EXPECT_EQ(shader_->params->streams[0].address, reinterpret_cast<uintptr_t>(&verts[9]));
    shader_->params->index_list += 8;  // the output code's advance
    shader_->params->count = 4;
    // The same block runs again without regeneration, so the list position and remaining count
    // must be read at run time. With 4 vertices left it must not look for another step, as the
    // list ends after this group.
    RunPiece(g2->copy, machine_);
    for (ULONG l = 0; l < 4; ++l) EXPECT_EQ(Lane(0, 0, l), float(9 + l));
    EXPECT_EQ(shader_->params->streams[0].address, reinterpret_cast<uintptr_t>(&verts[9]))
        << "the last group has no next group to advance to";
    JitFetchGenerator::Destroy(g2);
}

}  // namespace
}  // namespace jittest
