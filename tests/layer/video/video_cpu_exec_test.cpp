// CPU execution of register packets into a test register window: the
// packet grammar, the packet spans, counts clamped to the range, registers
// beyond the window refused and reported, and the hand-offs to the kernel
// (marker, refusal stopping the rest).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "layer/core/layer_status.h"
#include "layer/video/video_cpu_exec.h"

namespace {

constexpr ULONG kWindowBytes = 0x4000;

struct Machine {
    std::vector<ULONG> buffer;  // 4 prefix words, then the commands
    std::vector<UCHAR> window;  // the register window and a guard band after it
    std::vector<ULONG> announced;  // request, start, count
    ULONG answer = 0;
    ULONG syncs = 0;
    VideoCpuExec exec{};

    explicit Machine(const std::vector<ULONG>& words, bool marker = true, ULONG window_bytes = kWindowBytes)
        : window(window_bytes + 0x100, 0xEE) {
        buffer = {0, 0, 0, marker ? kVideoRunMarker : 0u};
        buffer.insert(buffer.end(), words.begin(), words.end());
        exec.words = buffer.data() + 4;
        exec.count = static_cast<ULONG>(words.size());
        exec.prefixed = true;
        exec.window = window.data();
        exec.window_bytes = window_bytes;
        exec.user = this;
        exec.announce = [](void* u, ULONG request, ULONG start, ULONG count) {
            auto* m = static_cast<Machine*>(u);
            m->announced.insert(m->announced.end(), {request, start, count});
            return m->answer;
        };
        exec.sync = [](void* u) { ++static_cast<Machine*>(u)->syncs; };
    }
    ULONG Run(bool cmdbuf = false) {
        return cmdbuf ? CmdBufExecuteCommandsByCpu(&exec, 0, exec.count) : VideoExecuteCommandsByCpu(&exec, 0, exec.count);
    }
    ULONG Reg(ULONG r) const {
        ULONG v;
        std::memcpy(&v, window.data() + r, 4);
        return v;
    }
    bool Untouched(ULONG r) const { return Reg(r) == 0xEEEEEEEE; }
};

TEST(VideoCpuExec, PacketGrammar) {
    Machine m({
        0xFE050000, 2, 0x00F60000, 0, 0x100, 11, 0x104, 12,  // pairs: 2n + 4 = 8 words
        0xFE040C00, 3, 0x00F50000, 0, 21, 22, 23, 0,          // block: 0xC00, 0xC04, 0xC08
        0xFE030200, 2, 31, 0, 32, 33, 0, 0,                   // 0x200 := 31, then 0x204 := 32, 33
        0xFE020300, 0x310, 41, 42, 43,                         // 0x310 := 41, then 0x300 := 42, 43 up to the next header
        0xFE010000, 2, 0, 0, 51, 52, 0, 0,                     // 0x200000, 0x200004
        0x12345678, 0xFE04326C, 1, 0, 0, 99, 0, 0, 0,          // a stray word; 0x326C skipped
    }, true, 0x200100);
    EXPECT_EQ(m.Run(), kLayerOk);
    EXPECT_EQ(m.Reg(0x100), 11u);
    EXPECT_EQ(m.Reg(0x104), 12u);
    EXPECT_EQ(m.Reg(0xC00), 21u);
    EXPECT_EQ(m.Reg(0xC04), 22u);
    EXPECT_EQ(m.Reg(0xC08), 23u);
    EXPECT_TRUE(m.Untouched(0xC0C));
    EXPECT_EQ(m.Reg(0x200), 31u);
    EXPECT_EQ(m.Reg(0x204), 33u);
    EXPECT_EQ(m.Reg(0x310), 41u);
    EXPECT_EQ(m.Reg(0x300), 43u);
    EXPECT_EQ(m.Reg(0x200000), 51u);
    EXPECT_EQ(m.Reg(0x200004), 52u);
    EXPECT_TRUE(m.Untouched(0x326C));
    EXPECT_TRUE(m.announced.empty());
}

// n pairs advance 2n + 4 words and then to a multiple of 4: a header right
// after an odd-length span is skipped, one at the next multiple is read.
TEST(VideoCpuExec, PairPacketSpanThenAlignment) {
    for (ULONG n = 0; n < 6; ++n) {
        std::vector<ULONG> words = {0xFE050000, n, 0x00F60000, 0};
        for (ULONG j = 0; j < n; ++j) words.insert(words.end(), {0x400 + 4 * j, j + 1});
        const ULONG end = 4 + 2 * n;
        const ULONG next = (end + 3) & ~3u;
        words.resize(next, 0);
        words.insert(words.end(), {0xFE050000, 1, 0, 0, 0x800, 0x77});
        Machine m(words);
        EXPECT_EQ(m.Run(), kLayerOk) << n;
        for (ULONG j = 0; j < n; ++j) EXPECT_EQ(m.Reg(0x400 + 4 * j), j + 1) << n;
        EXPECT_EQ(m.Reg(0x800), 0x77u) << n;
    }
}

// Counts past the range are clamped; registers past the window refused,
// counted and reported, the others written.
TEST(VideoCpuExec, CountsClampedAndRegistersBounded) {
    struct Case {
        const char* what;
        std::vector<ULONG> words;
        ULONG result, refused;
    };
    const Case cases[] = {
        {"pair count past the range", {0xFE050000, 0xFFFFFFFF, 0, 0, 0x10, 1, 0x14}, kLayerOk, 0},
        {"block count past the range", {0xFE040010, 0x40000000, 0, 0, 1, 2}, kLayerOk, 0},
        {"register past the window", {0xFE050000, 2, 0, 0, kWindowBytes, 1, 0x20, 2}, kLayerBadRequest, 1},
        {"register at the window's last word", {0xFE050000, 1, 0, 0, kWindowBytes - 4, 1}, kLayerOk, 0},
        {"block running off the window", {0xFE040000 | (kWindowBytes - 8), 3, 0, 0, 1, 2, 3}, kLayerBadRequest, 1},
        {"data port past the window", {0xFE030000 | 0xFFFC, 1, 5, 0, 6}, kLayerBadRequest, 2},
    };
    for (const Case& c : cases) {
        Machine m(c.words);
        EXPECT_EQ(m.Run(), c.result) << c.what;
        EXPECT_EQ(m.exec.refused, c.refused) << c.what;
    }
    Machine m({0xFE050000, 2, 0, 0, kWindowBytes, 1, 0x20, 2});
    m.Run();
    EXPECT_EQ(m.Reg(0x20), 2u);
    // A range outside the buffer is refused whole.
    EXPECT_EQ(VideoExecuteCommandsByCpu(&m.exec, 0, m.exec.count + 1), kLayerBadRequest);
    EXPECT_EQ(VideoExecuteCommandsByCpu(&m.exec, 3, 3), kLayerOk);
}

TEST(VideoCpuExec, HandOffs) {
    const std::vector<ULONG> stream = {0xFE050000, 1, 0, 0, 0x100, 1, 0, 0,   // written
                                       0xFE040C00, 1, 0, 0, 7, 0, 0, 0,       // 3D range: handed off
                                       0xFE050000, 1, 0, 0, 0x104, 2, 0, 0};  // after it
    {
        Machine m(stream);
        m.exec.options = kVideoExec3DRange;
        EXPECT_EQ(m.Run(), kLayerOk);
        EXPECT_EQ(m.announced, (std::vector<ULONG>{3, 8, 5, 5, 8, 5}));
        EXPECT_EQ(m.buffer[0], 2u);
        EXPECT_EQ(m.buffer[1], 8u);
        EXPECT_EQ(m.buffer[2], 5u);
        EXPECT_TRUE(m.Untouched(0xC00));
        EXPECT_EQ(m.Reg(0x104), 2u);
    }
    {  // the kernel refuses: the flush fails, nothing after the run executes
        Machine m(stream);
        m.exec.options = kVideoExec3DRange;
        m.answer = 1;
        EXPECT_EQ(m.Run(), kLayerFailed);
        EXPECT_EQ(m.Reg(0x100), 1u);
        EXPECT_TRUE(m.Untouched(0x104));
    }
    {  // no marker: the kernel is never asked
        Machine m(stream, false);
        m.exec.options = kVideoExec3DRange;
        EXPECT_EQ(m.Run(), kLayerFailed);
        EXPECT_TRUE(m.announced.empty());
        EXPECT_EQ(m.buffer[0], 0u);
    }
    {  // kernel execution: the whole range, no register written
        Machine m(stream);
        m.exec.options = kVideoExecKernel;
        EXPECT_EQ(m.Run(), kLayerOk);
        EXPECT_EQ(m.announced, (std::vector<ULONG>{3, 0, 24, 5, 0, 24}));
        EXPECT_TRUE(m.Untouched(0x100));
    }
    {  // engine-local pairs skipped, then a sync
        Machine m({0xFE050000, 2, 0, 0, 0x2380, 1, 0x100, 2});
        m.exec.options = kVideoExecEngineLocal;
        EXPECT_EQ(m.Run(), kLayerOk);
        EXPECT_TRUE(m.Untouched(0x2380));
        EXPECT_EQ(m.Reg(0x100), 2u);
        EXPECT_EQ(m.syncs, 1u);
    }
}

// The generation-4 form also takes 0xFE000000 blocks as pairs; the video
// form skips them word by word.
TEST(VideoCpuExec, CommandBufferFormTakesPlainBlocks) {
    const std::vector<ULONG> words = {0xFE000000, 1, 0, 0x00F00000, 0x120, 9, 0, 0};
    Machine video(words), cmdbuf(words);
    EXPECT_EQ(video.Run(false), kLayerOk);
    EXPECT_EQ(cmdbuf.Run(true), kLayerOk);
    EXPECT_TRUE(video.Untouched(0x120));
    EXPECT_EQ(cmdbuf.Reg(0x120), 9u);
}

// Random streams never write outside the window or read past the range.
TEST(VideoCpuExec, RandomStreamsStayInBounds) {
    std::mt19937 rng(76);
    for (int round = 0; round < 300; ++round) {
        std::vector<ULONG> words(rng() % 64);
        for (ULONG& w : words) {
            const ULONG pick = rng() % 8;
            w = pick < 5 ? (0xFE000000 | (pick << 16) | (rng() & 0xFFFC)) : rng() % 0x5000;
        }
        Machine m(words, true, kWindowBytes);
        m.exec.options = rng() & 0xE;
        const ULONG r = m.Run(rng() & 1);
        EXPECT_TRUE(r == kLayerOk || r == kLayerBadRequest || r == kLayerFailed);
        const auto beyond = std::find_if(m.window.begin() + kWindowBytes, m.window.end(), [](UCHAR b) { return b != 0xEE; });
        ASSERT_TRUE(beyond == m.window.end()) << round;
    }
}

}  // namespace
