// The index-linked recency list: the Part's sequences and a model-based
// random run against a reference order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "layer/shader/objects/sc_lru.h"

namespace {

constexpr uint32_t E = kScLruEnd;

// A list of n entries whose words start at -1, with one guard pair on
// each side so that a store through -1 (pair 0xFFFFFFFF, wrapping to the
// pair before the array) or past the end is caught.
struct List {
    explicit List(uint32_t n) : words(n + 3, ScLruPair{E, E}) {}
    ScLruPair* l() { return &words[1]; }
    bool GuardsIntact() const { return words.front().next == E && words.front().prev == E && words.back().next == E && words.back().prev == E; }
    std::vector<uint32_t> Order() {
        std::vector<uint32_t> o;
        for (uint32_t e = l()[0].next; e != E && o.size() < words.size(); e = l()[e].next) o.push_back(e);
        return o;
    }
    std::vector<ScLruPair> words;
};

List ThreeTwoOne() {
    List s(3);
    ScLruSetHead(s.l(), 1);
    EXPECT_EQ(ScLruPushFront(s.l(), 2), 2u);
    EXPECT_EQ(ScLruPushFront(s.l(), 3), 3u);
    return s;
}

TEST(RecencyList, PushesBuildTheOrderFromTheHead) {
    List s = ThreeTwoOne();
    EXPECT_EQ(s.Order(), (std::vector<uint32_t>{3, 2, 1}));
    EXPECT_EQ(s.l()[1].next, E);
    EXPECT_EQ(s.l()[2].prev, 3u);
    EXPECT_EQ(s.l()[1].prev, 2u);
    EXPECT_EQ(s.l()[3].prev, E);
}

TEST(RecencyList, MoveToFrontOfAMiddleEntry) {
    List s = ThreeTwoOne();
    ScLruMoveToFront(s.l(), 2, 0);
    EXPECT_EQ(s.Order(), (std::vector<uint32_t>{2, 3, 1}));
    EXPECT_EQ(s.l()[2].prev, E);
    EXPECT_EQ(s.l()[3].prev, 2u);
    EXPECT_EQ(s.l()[3].next, 1u);
    EXPECT_EQ(s.l()[1].prev, 3u);
}

TEST(RecencyList, MoveToFrontOfTheTailWritesNothingThroughTheEnd) {
    // The flag is ignored in favour of the entry's own link: a wrong flag
    // (0 on the tail) writes nothing through -1 either.
    for (uint8_t flag : {uint8_t{1}, uint8_t{0}}) {
        List s = ThreeTwoOne();
        ScLruMoveToFront(s.l(), 1, flag);
        EXPECT_EQ(s.Order(), (std::vector<uint32_t>{1, 3, 2}));
        EXPECT_EQ(s.l()[2].next, E);
        EXPECT_EQ(s.l()[1].prev, E);
        EXPECT_TRUE(s.GuardsIntact()) << int(flag);
    }
    // A wrong flag (1 on a middle entry) still relinks the successor.
    List s = ThreeTwoOne();
    ScLruMoveToFront(s.l(), 2, 1);
    EXPECT_EQ(s.l()[1].prev, 3u);
}

TEST(RecencyList, RemoveRecyclesTheTail) {
    List s = ThreeTwoOne();
    ScLruRemove(s.l(), 1);
    EXPECT_EQ(s.Order(), (std::vector<uint32_t>{1, 3, 2}));
    EXPECT_EQ(s.l()[2].next, E);
    EXPECT_EQ(s.l()[1].prev, E);
    EXPECT_EQ(ScLruTail(s.l()), 2u);
    EXPECT_TRUE(s.GuardsIntact());
}

// Drives the list as the cache does (insert while fewer than 64, then
// recycle the tail; hits move to the front) and compares with a plain
// vector after every operation, prev links included.
TEST(RecencyList, FollowsAReferenceOrderOverRandomOperations) {
    constexpr uint32_t kEntries = 64;
    std::mt19937 rng(33);
    for (int run = 0; run < 20; ++run) {
        List s(kEntries);
        std::vector<uint32_t> ref;
        for (int step = 0; step < 2000; ++step) {
            const uint32_t op = rng() % 3;
            if (ref.empty() || (op == 0 && ref.size() < kEntries)) {
                const uint32_t e = static_cast<uint32_t>(ref.size()) + 1;
                if (ref.empty()) ScLruSetHead(s.l(), e); else ScLruPushFront(s.l(), e);
                ref.insert(ref.begin(), e);
            } else if (op == 0 || op == 1) {
                const uint32_t t = ScLruTail(s.l());
                ASSERT_EQ(t, ref.back());
                ScLruRemove(s.l(), t);
                ref.pop_back();
                ref.insert(ref.begin(), t);
            } else {
                const size_t pos = rng() % ref.size();
                const uint32_t e = ref[pos];
                if (pos != 0) ScLruMoveToFront(s.l(), e, s.l()[e].next == E ? 1 : 0);
                ref.erase(ref.begin() + static_cast<long>(pos));
                ref.insert(ref.begin(), e);
            }
            ASSERT_EQ(s.Order(), ref) << "run " << run << " step " << step;
            ASSERT_EQ(s.l()[ref.front()].prev, E);
            for (size_t i = 1; i < ref.size(); ++i) ASSERT_EQ(s.l()[ref[i]].prev, ref[i - 1]);
            ASSERT_TRUE(s.GuardsIntact());
        }
    }
}

}  // namespace
