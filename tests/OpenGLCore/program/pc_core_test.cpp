// The compiler core: creation and teardown (every allocation failed once,
// nothing left behind), the pools and their fixed limit, the name hash past
// its first size and across removed slots, symbols, the component parsers
// and the error report into the request.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "OpenGLCore/program/pc_core.h"
#include "tests/OpenGLCore/program/pc_heap.h"

namespace {

using pc_test::CountingHeap;

// SetUp puts the counting heap in place before a compiler exists, and pc_ holds the one compiler
// that TearDown frees. Make overwrites pc_ without freeing it, so a test that makes a second
// compiler must free the first, or the live count at the end is not zero.
class PcCore : public ::testing::Test {
protected:
    void SetUp() override { CountingHeap::Install(); }
    void TearDown() override {
        // The free comes while the counting heap is still installed, so that its blocks are taken
        // off the live count before that is compared with zero. pc_ is null here when creation was
        // refused.
        __glPcFreeCompiler(pc_);
        EXPECT_EQ(CountingHeap::live, 0);
        CountingHeap::Uninstall();
    }
    ProgramCompiler* Make(uint32_t kind, const char* text) {
        // Clearing the request drops the error buffer and number that an earlier call may have
        // left in it.
        req_ = {};
        req_.text = text;
        req_.text_length = static_cast<uint32_t>(std::strlen(text));
        pc_ = __glPcCreateCompiler(kind, &req_);
        return pc_;
    }
    ProgramCompileRequest req_{};
    ProgramCompiler* pc_ = nullptr;
};

TEST_F(PcCore, CreatesWithTheTextAndReadsItBack) {
    ASSERT_NE(Make(kPcKindFragment, "!!ARBfp1.0\nEND"), nullptr);
    EXPECT_EQ(pc_->scan.error, kPcNoError);
    // The text is 10 + 1 + 3 = 14 characters, and the compiler counts a closing CR, LF and NUL as
    // input too.
    EXPECT_EQ(pc_->scan.length, 14u + 3u);
    char buf[8];
    std::string all;
    // The 17 bytes do not fit the 8-byte buffer, so this takes at least three reads, and a count
    // of 0 ends the input. The append goes by count because the last byte is a NUL.
    for (uint32_t n; (n = __glPcReadInput(pc_, buf, sizeof buf)) != 0;) all.append(buf, n);
    EXPECT_EQ(all, std::string("!!ARBfp1.0\nEND\r\n\0", 17));
    ASSERT_NE(pc_->stats.tex_unit_map, nullptr);
    EXPECT_EQ(pc_->stats.tex_unit_map[15], 0xFFFFFFFFu);
}

TEST_F(PcCore, RefusesBadKindsAndHugeTexts) {
    EXPECT_EQ(Make(0x1234, "x"), nullptr);
    req_ = {};
    req_.text = "x";
    req_.text_length = 0x7FFFFFFFu;  // never read: refused on its length
    // Make would set the length from strlen, so the oversized request goes to the compiler
    // directly.
    EXPECT_EQ(__glPcCreateCompiler(kPcKindVertex, &req_), nullptr);
}

TEST_F(PcCore, EveryFailedAllocationOfCreationLeavesNothing) {
    // Round n fails the n-th allocation, and the loop ends at the first n that creation does not
    // reach. If creation made 5 allocations, rounds 1 to 5 would fail inside it, and round 6 would
    // be the last, with its failure left for the symbol declarations.
    for (long n = 1;; ++n) {
        CountingHeap::Install(n);
        ProgramCompiler* pc = Make(kPcKindFragment, "!!ARBfp1.0\nEND\n");
        // Read before the pools are filled, since the declarations below allocate as well and
        // would keep the count at or above n for many more rounds.
        const bool failed_one = CountingHeap::calls >= n;
        if (pc) {
            // Fill some pools too, then free.
            for (int i = 0; i < 3000; ++i) __glPcDeclareSymbol(pc, ("n" + std::to_string(i)).c_str());
            __glPcFreeCompiler(pc);
            // Without this TearDown would free the same compiler a second time.
            pc_ = nullptr;
        }
        // Install sets the live count back to zero, so a leak has to be caught before the next
        // round starts.
        EXPECT_EQ(CountingHeap::live, 0) << n;
        if (!failed_one) break;
    }
}

TEST_F(PcCore, ContiguousPoolKeepsItsContentsAcrossGrowth) {
    ASSERT_NE(Make(kPcKindVertex, "END"), nullptr);
    std::vector<uint32_t*> blocks;
    auto* first = static_cast<uint32_t*>(__glPcAlloc(pc_, kPoolTokens, 1));
    ASSERT_NE(first, nullptr);
    *first = 0xFFFE0200u;
    for (uint32_t i = 1; i < 5000; ++i) {
        auto* t = static_cast<uint32_t*>(__glPcAlloc(pc_, kPoolTokens, 1));
        ASSERT_NE(t, nullptr);
        *t = i;
    }
    // Growth may move the array, so the values are read back through the pool's current block and
    // not through the pointers handed out earlier.
    const PcPoolBlock* b = pc_->pools->pools[kPoolTokens].block;
    ASSERT_EQ(b->prev, nullptr);  // one array
    auto* base = reinterpret_cast<const uint32_t*>(b->base);
    EXPECT_EQ(base[0], 0xFFFE0200u);
    for (uint32_t i = 1; i < 5000; ++i) ASSERT_EQ(base[i], i);
}

TEST_F(PcCore, VariableRequestsLargerThanABlockGetOne) {
    ASSERT_NE(Make(kPcKindVertex, "END"), nullptr);
    auto* p = static_cast<char*>(__glPcAlloc(pc_, kPoolBytes, 100000));
    ASSERT_NE(p, nullptr);
    std::memset(p, 'a', 100001);  // the count and its NUL fit
}

// The error is checked after 1025 slots and again after one more, which pins it to the request
// past the limit. That request returns null although the heap has refused nothing.
TEST_F(PcCore, TheConstantSlotPoolHolds1025Slots) {
    ASSERT_NE(Make(kPcKindVertex, "END"), nullptr);
    for (int i = 0; i < 1025; ++i) ASSERT_NE(__glPcAlloc(pc_, kPoolConstantSlots), nullptr) << i;
    EXPECT_EQ(pc_->scan.error, kPcNoError);
    EXPECT_EQ(__glPcAlloc(pc_, kPoolConstantSlots), nullptr);
    EXPECT_EQ(pc_->scan.error, kPcErrFixedPool);
}

TEST_F(PcCore, HashGrowsPast1024NamesAndKeepsThemAll) {
    ASSERT_NE(Make(kPcKindVertex, "END"), nullptr);
    std::vector<PcSymbol*> syms;
    for (int i = 0; i < 3000; ++i) {
        PcSymbol* s = __glPcDeclareSymbol(pc_, ("name_" + std::to_string(i)).c_str());
        ASSERT_NE(s, nullptr);
        syms.push_back(s);
    }
    // The three fields describe one size: 2 to the power 13 is 8192 slots, with mask 8191. 3000
    // names would fit in 4096 slots, so the table must grow well before it is full.
    EXPECT_EQ(pc_->symbols.hash->slot_count, 8192u);
    EXPECT_EQ(pc_->symbols.hash->log2_size, 13u);
    EXPECT_EQ(pc_->symbols.hash->mask, 8191u);
    // Comparing pointers shows that growth keeps the symbols where they are, so a pointer taken
    // earlier stays good.
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(__glPcFindSymbol(pc_, ("name_" + std::to_string(i)).c_str()), syms[i]);
    EXPECT_EQ(__glPcFindSymbol(pc_, "name_3000"), nullptr);
    // Declaration order.
    EXPECT_EQ(pc_->symbols.first, syms.front());
    EXPECT_EQ(pc_->symbols.last, syms.back());
    EXPECT_EQ(syms[1]->prev, syms[0]);
}

TEST_F(PcCore, ARemovedSlotDoesNotHideTheNamesBeyondIt) {
    ASSERT_NE(Make(kPcKindVertex, "END"), nullptr);
    // Names that probe the same first slot, in a chain.
    const uint32_t want = __glPcHashName("a0", 11) & 2047;
    std::vector<std::string> same;
    // About one name in 2048 starts at the wanted slot, so three matches take some 6000 tries, and
    // the cap just stops an endless search. The 11 bits and the mask 2047 belong to the table's
    // first size.
    for (int i = 0; same.size() < 3 && i < 200000; ++i) {
        std::string n = "k" + std::to_string(i);
        if ((__glPcHashName(n.c_str(), 11) & 2047) == want) same.push_back(n);
    }
    ASSERT_EQ(same.size(), 3u);
    for (auto& n : same) ASSERT_NE(__glPcDeclareSymbol(pc_, n.c_str()), nullptr);
    // The first name of the chain goes. If its slot then looked like one that was never used, a
    // search for the other two would stop there and miss them.
    __glPcHashRemove(pc_->symbols.hash, same[0].c_str());
    EXPECT_EQ(__glPcFindSymbol(pc_, same[0].c_str()), nullptr);
    EXPECT_NE(__glPcFindSymbol(pc_, same[1].c_str()), nullptr);
    EXPECT_NE(__glPcFindSymbol(pc_, same[2].c_str()), nullptr);
    // A new declaration reuses the room.
    PcSymbol* again = __glPcDeclareSymbol(pc_, same[0].c_str());
    EXPECT_EQ(__glPcFindSymbol(pc_, same[0].c_str()), again);
}

TEST_F(PcCore, ASymbolDeclaredAgainReplacesTheOld) {
    ASSERT_NE(Make(kPcKindFragment, "END"), nullptr);
    PcSymbol* a = __glPcDeclareSymbol(pc_, "R0");
    PcSymbol* b = __glPcDeclareSymbol(pc_, "R0");
    EXPECT_NE(a, b);
    EXPECT_EQ(__glPcFindSymbol(pc_, "R0"), b);
    EXPECT_EQ(__glPcFindOrDeclareSymbol(pc_, "R0"), b);
    ASSERT_EQ(__glPcSetSymbolField(pc_, b, kSymKind, 8), 0);
    ASSERT_NE(b->use_counters, nullptr);  // a fragment TEMP counts its uses
    // Element 0 shows up in counter 1, which ends at one use, and element 5 adds nothing to it.
    __glPcSetSymbolField(pc_, b, kSymUseElement, 0);
    __glPcSetSymbolField(pc_, b, kSymUseElement, 5);  // past the counters: ignored
    EXPECT_EQ(b->use_counters[1], 1);
    __glPcSetSymbolField(pc_, b, kSymRegister, static_cast<uintptr_t>(-1));
    // The cast to 32 bits makes the check hold whether the getter extends the sign to pointer
    // width or not.
    EXPECT_EQ(static_cast<int32_t>(__glPcGetSymbolField(b, kSymRegister)), -1);
}

TEST(PcComponents, WriteMasksSwizzlesAndComponents) {
    const struct {
        const char* text;
        int ok;
        uint32_t mask;
    } masks[] = {{"xyzw", 1, 15}, {"yw", 1, 10}, {"rgba", 1, 15}, {"xz", 1, 5}, {"wx", 0, 0},
                 {"xyy", 0, 0},   {"q", 0, 0},   {"", 0, 0}};
    // The bits are x 1, y 2, z 4 and w 8, so "yw" gives 2 + 8 = 10. Letters must come in register
    // order without repeats, which rules out "wx" and "xyy". The output is looked at just on
    // success.
    for (const auto& c : masks) {
        uint32_t m = 0;
        EXPECT_EQ(__glPcParseWriteMask(c.text, &m), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(m, c.mask) << c.text;
        }
    }
    const struct {
        const char* text;
        int ok;
        uint32_t sw;
    } swz[] = {{"x", 1, 0x00000000}, {"wzyx", 1, 0x00010203}, {"xyzw", 1, 0x03020100}, {"rgba", 1, 0x03020100},
               {"w", 1, 0x03030303}, {"xy", 0, 0},           {"xyzwx", 0, 0},         {"xyzq", 0, 0}};
    // Each result component has a byte, the first in the lowest: "wzyx" puts 3, 2, 1, 0 from the
    // low byte up, giving 0x00010203. One letter fills all four bytes, and two letters are
    // refused.
    for (const auto& c : swz) {
        uint32_t s = 0;
        EXPECT_EQ(__glPcParseSwizzle(c.text, &s), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(s, c.sw) << c.text;
        }
    }
    uint32_t comp = 9;
    EXPECT_EQ(__glPcParseComponent("z", &comp), 1);
    EXPECT_EQ(comp, 2u);
    EXPECT_EQ(__glPcParseComponent("zz", &comp), 0);
    EXPECT_EQ(__glPcParseComponent("", &comp), 0);
}

TEST_F(PcCore, ReportWritesTheErrorOrMinusOne) {
    ASSERT_NE(Make(kPcKindVertex, "END"), nullptr);
    char text[16];
    std::memset(text, 'X', sizeof text);
    req_.error_text = text;
    req_.error_buffer_size = 12;
    // Starting from 99 shows that the report itself stores -1 when there is no error.
    req_.error_number = 99;
    __glReportProgramError(pc_, &req_);
    EXPECT_EQ(req_.error_number, -1);
    EXPECT_EQ(text[0], 'X');  // untouched
    pc_->scan.line = 3;
    pc_->scan.column = 7;
    __glPcSetError(pc_, kPcErrWriteMask);
    __glPcSetError(pc_, kPcErrSwizzle);  // the first error stands
    __glReportProgramError(pc_, &req_);
    EXPECT_EQ(req_.error_number, kPcErrWriteMask);
    // These 11 characters and the terminator fill the 12 bytes exactly, so the byte at index 12
    // must keep its X.
    EXPECT_STREQ(text, "Error[3,7]:");  // cut to the buffer, terminated
    EXPECT_EQ(text[12], 'X');
}

}  // namespace

namespace {

TEST_F(PcCore, InstructionsAreInsertedAndTheirFieldsSetByCode) {
    ASSERT_NE(Make(kPcKindVertex, "END"), nullptr);
    PcInstruction* b = __glPcNewInstruction(pc_, 2);
    // Inserting before b makes a the new head, while a null position appends, so the list runs a,
    // b, c.
    PcInstruction* a = __glPcInsertInstruction(pc_, kPcKindVertex, 1, b);  // before the head
    PcInstruction* c = __glPcInsertInstruction(pc_, kPcKindVertex, 104, nullptr);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(pc_->instructions.first, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(pc_->instructions.last, c);
    EXPECT_EQ(pc_->stats.has_swz, 1u);

    PcSymbol* s = __glPcDeclareSymbol(pc_, "R0");
    PcSourceOperand* src = __glPcNewSourceOperand(pc_, s, 0);
    PcRelativeAddress* rel = __glPcNewRelativeAddress(pc_);
    const struct {
        uint32_t code;
        uintptr_t value;
        uintptr_t read;
    } fields[] = {{kFieldOpcode, 5, 5},        {kFieldModifier, 1, 1},  {kFieldControl, 0x101, 1},
                  {kFieldTexUnit, 3, 3},       {kFieldTexTarget, 4, 4}, {kFieldSourceCount, 2, 2},
                  {kFieldFlag, 9, 1},          {kFieldSource1 + 1, reinterpret_cast<uintptr_t>(src),
                                                reinterpret_cast<uintptr_t>(src)}};
    // Most values come back as stored, but control 0x101 and flag 9 both read back as 1, because
    // those setters narrow their input.
    for (const auto& f : fields) {
        EXPECT_EQ(__glPcSetInstructionField(b, f.code, f.value), 0) << f.code;
        EXPECT_EQ(__glPcGetInstructionField(b, f.code), f.read) << f.code;
    }
    EXPECT_EQ(__glPcSetInstructionField(b, kFieldSourceCount, 5), -1);  // at most four sources
    EXPECT_EQ(__glPcSetInstructionField(b, 99, 1), -1);
    EXPECT_EQ(__glPcSetOperandField(src, kFieldSwizzle, 0x00010203), 0);
    EXPECT_EQ(__glPcSetOperandField(src, kFieldNegate, 1), 0);
    EXPECT_EQ(__glPcSetOperandField(src, kFieldRelative, reinterpret_cast<uintptr_t>(rel)), 0);
    EXPECT_EQ(__glPcGetOperandField(src, kFieldSymbol), reinterpret_cast<uintptr_t>(s));
    EXPECT_EQ(__glPcGetOperandField(src, kFieldSwizzle), 0x00010203u);
    EXPECT_EQ(__glPcSetRelativeField(rel, kFieldOffset, static_cast<uintptr_t>(-3)), 0);
    // Here the full pointer width is compared, so a negative offset must come back with its sign
    // extended. With the low 32 bits alone, a 64-bit build would read 4294967293.
    EXPECT_EQ(static_cast<intptr_t>(__glPcGetRelativeField(rel, kFieldOffset)), -3);
}

}  // namespace
