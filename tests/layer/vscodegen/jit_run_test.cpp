// Runs through JitCreateShader with the synthetic table entry: v0 -> oPos,
// v1 -> oD0, fetched from one stream of float positions and colours.
#include <cstring>
#include <thread>

#include "jit_fixture.h"
#include "platform/base/fault.h"
#include "platform/win32/win32.h"

namespace jittest {
namespace {

struct Vertex {
    float pos[4];
    uint32_t color;  // D3DCOLOR
};

class JitRunTest : public JitTest {
protected:
    void SetUpShader(JitShader* s, const Vertex* v, uint8_t* out, ULONG count) {
        Declare(s, {{0, 0, 16, 3, 0, 0, 0}, {0, 16, 4, 4, 1, 0, 0}});
        JitStreamSource src = {reinterpret_cast<uintptr_t>(v), sizeof(Vertex)};
        JitSetStreamSource(s, 0, &src);
        const JitOutputFormat f = Format(20, 16);
        JitSetOutputFormat(s, &f);
        JitSetOutputBuffer(s, out);
        JitSetVertexCount(s, count);
    }
};

TEST_F(JitRunTest, OneToNineVertices) {
    for (ULONG n = 1; n <= 9; ++n) {
        JitShader* s = nullptr;
        ASSERT_EQ(Create(&s), kJitOk);
        std::vector<Vertex> v(n);
        for (ULONG i = 0; i < n; ++i) {
            for (int c = 0; c < 4; ++c) v[i].pos[c] = float(10 * i + c);
            v[i].color = 0xFF000000u | (i << 16) | (2 * i << 8) | (3 * i);
        }
        std::vector<uint8_t> out(20 * n + 64, 0xEE);
        SetUpShader(s, v.data(), out.data(), n);
        ASSERT_EQ(JitRunVertexRoutine(s, 1), kJitOk) << n;
        for (ULONG i = 0; i < n; ++i) {
            float p[4];
            uint32_t c;
            std::memcpy(p, out.data() + 20 * i, 16);
            std::memcpy(&c, out.data() + 20 * i + 16, 4);
            for (int k = 0; k < 4; ++k) EXPECT_EQ(p[k], v[i].pos[k]) << n << " " << i;
            EXPECT_EQ(c, v[i].color) << n << " " << i;
        }
        for (size_t b = 20 * n; b < out.size(); ++b) ASSERT_EQ(out[b], 0xEE) << "past the run: " << n;
        EXPECT_EQ(s->params->count, n) << "restored";
        EXPECT_EQ(s->params->output, reinterpret_cast<uintptr_t>(out.data()));
        EXPECT_EQ(s->params->streams[0].address, reinterpret_cast<uintptr_t>(v.data()));
        JitDestroyShader(&s);
    }
}

TEST_F(JitRunTest, CountZeroTouchesNothingAndBadModes) {
    JitShader* s = nullptr;
    ASSERT_EQ(Create(&s), kJitOk);
    Vertex v[1] = {};
    uint8_t out[32];
    SetUpShader(s, v, out, 0);
    std::memset(machine_->exec, 0xAB, 64);
    EXPECT_EQ(JitRunVertexRoutine(s, 1), kJitOk);
    EXPECT_EQ(static_cast<uint8_t*>(machine_->exec)[0], 0xAB);
    EXPECT_EQ(JitRunVertexRoutine(s, 3), kJitBadArgument);
    EXPECT_EQ(JitRunVertexRoutine(nullptr, 1), kJitBadArgument);
    EXPECT_EQ(JitRunVertexRoutine(s, 2), kJitFailed) << "variant 1 was not requested";
    JitDestroyShader(&s);
}

TEST_F(JitRunTest, CodeRunsOnlyFromTheExecutableView) {
    JitShader* s = nullptr;
    ASSERT_EQ(Create(&s), kJitOk);
    Vertex v[4] = {};
    uint8_t out[128];
    SetUpShader(s, v, out, 4);
    ASSERT_EQ(JitRunVertexRoutine(s, 1), kJitOk);
    uintptr_t fetch = 0;
    std::memcpy(&fetch, machine_->regs + kJitScalars.fetch_entry, sizeof(fetch));
    const auto* x = static_cast<const uint8_t*>(ExecMemoryExecutableOf(machine_->exec));
    ASSERT_NE(x, nullptr);
    EXPECT_NE(static_cast<const void*>(x), machine_->exec);
    EXPECT_EQ(fetch, reinterpret_cast<uintptr_t>(x + s->size[0]));
    EXPECT_TRUE(IsBadWritePtr(const_cast<uint8_t*>(x), 1)) << "the executable view is not writable";
    JitDestroyShader(&s);
}

TEST_F(JitRunTest, BlockGrowsInSixteenKilobyteSteps) {
    JitShader* s = nullptr;
    ASSERT_EQ(Create(&s), kJitOk);
    Vertex v[4] = {};
    uint8_t out[128];
    SetUpShader(s, v, out, 4);
    machine_->exec_capacity = 16;  // smaller than the three pieces
    ASSERT_EQ(JitRunVertexRoutine(s, 1), kJitOk);
    EXPECT_EQ(machine_->exec_capacity, 16384u);
    EXPECT_EQ(Win32ExecBlocksLive(), 1u);
    JitDestroyShader(&s);
}

TEST_F(JitRunTest, CallerStateSurvivesARun) {
    JitShader* s = nullptr;
    ASSERT_EQ(Create(&s), kJitOk);
    Vertex v[4] = {};
    uint8_t out[128];
    SetUpShader(s, v, out, 4);
    unsigned short cw_before = 0, cw_after = 0;
    asm volatile("fnstcw %0" : "=m"(cw_before));
    unsigned short cw = static_cast<unsigned short>((cw_before & ~0x0C00) | 0x0C00);  // round toward zero
    asm volatile("fldcw %0" ::"m"(cw));
    ASSERT_EQ(JitRunVertexRoutine(s, 1), kJitOk);
    asm volatile("fnstcw %0" : "=m"(cw_after));
    EXPECT_EQ(cw_after, cw);
    asm volatile("fldcw %0" ::"m"(cw_before));
    JitDestroyShader(&s);
}

TEST_F(JitRunTest, TwoDevicesOnTwoThreads) {
    JitMachine* other = nullptr;
    ASSERT_EQ(JitCreateMachine(&other), kJitOk);
    JitShader* a = nullptr;
    JitShader* b = nullptr;
    ASSERT_EQ(Create(&a), kJitOk);
    ASSERT_EQ(JitCreateShader(nullptr, other, &b, kTokens, sizeof(kTokens), 1, nullptr), kJitOk);
    std::vector<Vertex> va(64), vb(64);
    for (int i = 0; i < 64; ++i) {
        va[i].pos[0] = float(i);
        vb[i].pos[0] = float(-i);
    }
    std::vector<uint8_t> oa(20 * 64), ob(20 * 64);
    SetUpShader(a, va.data(), oa.data(), 64);
    SetUpShader(b, vb.data(), ob.data(), 64);
    auto loop = [](JitShader* s) {
        for (int r = 0; r < 200; ++r)
            if (JitRunVertexRoutine(s, 1) != kJitOk) return false;
        return true;
    };
    bool ok_a = false, ok_b = false;
    std::thread t([&] { ok_b = loop(b); });
    ok_a = loop(a);
    t.join();
    EXPECT_TRUE(ok_a && ok_b);
    for (int i = 0; i < 64; ++i) {
        float x = 0, y = 0;
        std::memcpy(&x, oa.data() + 20 * i, 4);
        std::memcpy(&y, ob.data() + 20 * i, 4);
        ASSERT_EQ(x, float(i));
        ASSERT_EQ(y, float(-i));
    }
    JitDestroyShader(&a);
    JitDestroyShader(&b);
    JitDestroyMachine(&other);
}

TEST_F(JitRunTest, GeneratorOutOfMemoryIsReportedAndRetried) {
    JitShader* s = nullptr;
    ASSERT_EQ(Create(&s), kJitOk);
    std::vector<Vertex> v(8);
    std::vector<uint8_t> out(20 * 8);
    SetUpShader(s, v.data(), out.data(), 8);
    // Every heap block refused: the copy of the fresh fetch code cannot be made.
    plat::FaultArm("alloc.heap", 1, -1, true);
    EXPECT_EQ(JitRunVertexRoutine(s, 1), kJitOutOfMemory);
    EXPECT_EQ(s->params->count, 8u);
    EXPECT_EQ(s->fetch[0]->regenerate, 1u) << "tried again next run";
    plat::FaultResetAll();
    EXPECT_EQ(JitRunVertexRoutine(s, 1), kJitOk);
    JitDestroyShader(&s);
}

TEST_F(JitRunTest, Vs30OutputsAreFoundThroughTheOutputMap) {
    JitShader* s = nullptr;
    ASSERT_EQ(Create(&s), kJitOk);
    auto* map = static_cast<JitOutputPair*>(JitAlloc(2 * sizeof(JitOutputPair)));
    ASSERT_NE(map, nullptr);
    map[0] = {0xC40, 0x1000};  // oPos carried by an o-register component
    map[1] = {0xD80, kJitRegFileSize};  // an o-register outside the file is never handed out
    s->output_map = map;
    s->output_map_count = 2;
    uint8_t* regs = s->machine->regs;
    const ULONG version = s->version;

    s->version = kJitVs30Version;
    EXPECT_EQ(JitMapOutputAddress(s, regs + 0xC40), regs + 0x1000);
    EXPECT_EQ(JitMapOutputAddress(s, regs + 0xD80), regs + 0xD80);
    EXPECT_EQ(JitMapOutputAddress(s, regs + 0xC80), regs + 0xC80) << "not in the map";
    s->version = version;
    EXPECT_EQ(JitMapOutputAddress(s, regs + 0xC40), regs + 0xC40) << "only vs_3_0 shaders have a map";
    JitDestroyShader(&s);  // frees the map
}

}  // namespace
}  // namespace jittest
