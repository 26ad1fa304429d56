/*
 * Tests the table of registered user ranges that stands in for user-memory checks. Each test
 * starts with a read-only range followed directly by a read/write one, and then asks whether a
 * range is valid, probes it or copies through it. All of these answer from the registered ranges
 * and rights, so a bad access gives a status and not a crash. Later registrations, invalidation
 * and removal change the table and with it the answers.
 */
#include "platform/base/userguard.h"

#include <cstring>

#include "base_fixture.h"
#include "platform/base/status.h"

namespace {

class UserGuardTest : public BaseTest {
protected:
    void SetUp() override {
        BaseTest::SetUp();
        // ro: [0,64) read only; rw: [64,192) read/write, adjacent to ro.
        plat::UserRangeAdd(buf, 64, plat::USER_READ);
        plat::UserRangeAdd(buf + 64, 128, plat::USER_RW);
    }
    // Offsets 192 to 255 are left unregistered by SetUp, so tests have real memory outside both
    // ranges. The 16-byte alignment makes an offset's alignment equal to that of its address.
    alignas(16) unsigned char buf[256] = {};
};

TEST_F(UserGuardTest, ValidityOfRangesAndRights) {
    struct Case { const char* name; size_t off; size_t size; uint32_t access; bool valid; };
    // Adjacent ranges count as one stretch if each grants the wanted right: offsets 32 to 95 can
    // be read but not written. The range from 180 ends at 196, four bytes past the last registered
    // one. An empty range is valid anywhere.
    const Case cases[] = {
        {"read inside ro", 0, 64, plat::USER_READ, true},
        {"write to ro", 0, 4, plat::USER_WRITE, false},
        {"write inside rw", 64, 128, plat::USER_WRITE, true},
        {"read across both", 32, 64, plat::USER_READ, true},
        {"write across both", 32, 64, plat::USER_WRITE, false},
        {"past the end", 180, 16, plat::USER_READ, false},
        {"outside", 200, 4, plat::USER_READ, false},
        {"empty outside", 250, 0, plat::USER_RW, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plat::UserRangeValid(buf + c.off, c.size, c.access), c.valid);
    }
    EXPECT_FALSE(plat::UserRangeValid(nullptr, 4, plat::USER_READ));
}

TEST_F(UserGuardTest, ANewRegistrationReplacesWhatItOverlaps) {
    // Over the end of ro and the start of rw, then inside rw: the parts
    // outside each new range keep their rights.
    plat::UserRangeAdd(buf + 32, 64, plat::USER_WRITE);
    plat::UserRangeAdd(buf + 128, 16, plat::USER_READ);
    struct Case { size_t off; size_t size; uint32_t access; bool valid; };
    // The table is now read for 0-31, write for 32-95, both for 96-127, read for 128-143 and both
    // for 144-191. Reading 33 bytes from 0 fails on byte 32, which has lost its read right.
    const Case cases[] = {
        {0, 32, plat::USER_READ, true},     {0, 33, plat::USER_READ, false},   {32, 64, plat::USER_WRITE, true},
        {32, 64, plat::USER_READ, false},   {96, 32, plat::USER_RW, true},     {128, 16, plat::USER_READ, true},
        {128, 16, plat::USER_WRITE, false}, {144, 48, plat::USER_RW, true},    {120, 8, plat::USER_RW, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.off);
        EXPECT_EQ(plat::UserRangeValid(buf + c.off, c.size, c.access), c.valid) << c.size;
    }
}

TEST_F(UserGuardTest, WrappingRangesAreRejected) {
    // A range at the very top of the address space; nothing is dereferenced.
    const void* top = reinterpret_cast<const void*>(UINTPTR_MAX - 0xFFF);
    // One byte short of the full page, so that start plus size is UINTPTR_MAX and does not wrap to
    // zero.
    plat::UserRangeAdd(top, 0xFFF, plat::USER_RW);
    EXPECT_TRUE(plat::UserRangeValid(top, 0xFFF, plat::USER_READ));
    // Start plus 0x2000 wraps round to 0x1000. A plain comparison of end addresses would take that
    // for a small, valid end.
    EXPECT_FALSE(plat::UserRangeValid(top, 0x2000, plat::USER_READ));
    EXPECT_FALSE(plat::UserRangeValid(buf, SIZE_MAX, plat::USER_READ));
    // Here the sum wraps to buf + 55, below the start, so the size has to be checked against the
    // space left.
    EXPECT_EQ(plat::ProbeForRead(buf + 64, SIZE_MAX - 8, 1), STATUS_ACCESS_VIOLATION);
    unsigned char dst[8];
    // The target holds 8 bytes, so the refusal must come before any byte is copied.
    EXPECT_EQ(plat::CopyFromUser(dst, top, SIZE_MAX), STATUS_ACCESS_VIOLATION);
}

TEST_F(UserGuardTest, ProbesCheckRightsAndAlignment) {
    struct Case { const char* name; size_t off; size_t size; uint32_t align; bool write; NTSTATUS st; };
    // Alignment is checked as well as rights: offset 1 fails for 4 but passes for 1. Size zero
    // succeeds even at an unregistered, misaligned offset.
    const Case cases[] = {
        {"read ok", 0, 16, 4, false, STATUS_SUCCESS},
        {"read misaligned", 1, 8, 4, false, STATUS_ACCESS_VIOLATION},
        {"read unaligned ok", 1, 8, 1, false, STATUS_SUCCESS},
        {"write ro", 0, 8, 1, true, STATUS_ACCESS_VIOLATION},
        {"write rw", 64, 8, 8, true, STATUS_SUCCESS},
        {"size zero anywhere", 250, 0, 8, true, STATUS_SUCCESS},
        {"read outside", 192, 8, 1, false, STATUS_ACCESS_VIOLATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NTSTATUS st = c.write ? plat::ProbeForWrite(buf + c.off, c.size, c.align)
                              : plat::ProbeForRead(buf + c.off, c.size, c.align);
        EXPECT_EQ(st, c.st);
    }
}

TEST_F(UserGuardTest, GuardedCopiesFaultWithoutCopying) {
    // Each byte holds its own offset, so a copied value tells where it came from.
    for (int i = 0; i < 256; ++i) buf[i] = uint8_t(i);
    unsigned char dst[32];
    std::memset(dst, 0xCC, sizeof dst);
    // The first 12 bytes are readable and the rest are not. The whole range is checked before
    // copying, so not even those 12 arrive and the fill pattern stays.
    EXPECT_EQ(plat::CopyFromUser(dst, buf + 180, 32), STATUS_ACCESS_VIOLATION);  // runs off rw
    for (unsigned char c : dst) ASSERT_EQ(c, 0xCC);
    // Offsets 48 to 79 cross from one range into the other, which is allowed as both can be read.
    EXPECT_EQ(plat::CopyFromUser(dst, buf + 48, 32), STATUS_SUCCESS);
    EXPECT_EQ(dst[0], 48);
    EXPECT_EQ(dst[31], 79);

    unsigned char src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(plat::CopyToUser(buf + 8, src, 8), STATUS_ACCESS_VIOLATION);  // ro
    EXPECT_EQ(buf[8], 8);
    EXPECT_EQ(plat::CopyToUser(buf + 100, src, 8), STATUS_SUCCESS);
    EXPECT_EQ(buf[100], 1);
    // With size zero the null source is not looked at.
    EXPECT_EQ(plat::CopyToUser(buf + 100, nullptr, 0), STATUS_SUCCESS);
}

TEST_F(UserGuardTest, InvalidationFaultsUntilRegisteredAgain) {
    unsigned char dst[16];
    plat::UserRangeInvalidate(buf + 96, 16);
    // The hole covers offsets 96 to 111, and this copy of 90 to 105 runs into it.
    EXPECT_EQ(plat::CopyFromUser(dst, buf + 90, 16), STATUS_ACCESS_VIOLATION);
    EXPECT_EQ(plat::CopyFromUser(dst, buf + 64, 16), STATUS_SUCCESS);  // before the hole
    EXPECT_EQ(plat::ProbeForWrite(buf + 100, 1, 1), STATUS_ACCESS_VIOLATION);
    // Registering over the hole restores the rights there, so the same copy succeeds.
    plat::UserRangeAdd(buf + 64, 128, plat::USER_RW);
    EXPECT_EQ(plat::CopyFromUser(dst, buf + 90, 16), STATUS_SUCCESS);
}

TEST_F(UserGuardTest, RemoveAndClear) {
    // A range is removed by its start address, without a size, and its neighbour stays valid.
    plat::UserRangeRemove(buf + 64);
    EXPECT_FALSE(plat::UserRangeValid(buf + 64, 1, plat::USER_READ));
    EXPECT_TRUE(plat::UserRangeValid(buf, 64, plat::USER_READ));
    plat::UserRangesClear();
    EXPECT_FALSE(plat::UserRangeValid(buf, 1, plat::USER_READ));
}

}  // namespace
