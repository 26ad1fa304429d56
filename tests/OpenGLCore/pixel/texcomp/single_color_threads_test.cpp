// The single-colour table's first use by eight threads compressing at once:
// every thread's blocks equal those compressed afterwards on one thread, so
// no thread read a table that another was still filling.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "OpenGLCore/pixel/texcomp/block_encoder.h"

namespace {

// Flat DXT1 and DXT5 blocks of every grey and every pure channel value.
std::vector<uint8_t> CompressAll() {
    std::vector<uint8_t> out;
    for (int c = 0; c < 4; ++c)
        for (int v = 0; v < 256; ++v) {
            uint8_t t[64];
            for (int i = 0; i < 16; ++i)
                for (int k = 0; k < 4; ++k) t[i * 4 + k] = uint8_t(c == 3 || k == c || k == 3 ? v : 0);
            uint8_t b[24];
            __glEncodeDxt1Block(4, 4, t, b);
            __glEncodeDxt5Block(4, 4, t, b + 8);
            out.insert(out.end(), b, b + 24);
        }
    return out;
}

TEST(SingleColorTable, BuiltOnceWhileEightThreadsCompress) {
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<std::vector<uint8_t>> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            results[i] = CompressAll();
        });
    for (auto& t : threads) t.join();
    const std::vector<uint8_t> expect = CompressAll();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(results[i], expect) << "thread " << i;
}

}  // namespace
