// Kernel buffers mapped into ordinary processes (0x2325E0, no privilege
// needed): each request is bounded, each process holds a bounded number of
// entries and of pinned bytes, and the last entries of the handle table stay
// for privileged callers. A refused request answers ERROR_NOT_ENOUGH_MEMORY
// and changes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "miniport/memory/handle_table.h"
#include "nivra/control_codes.h"
#include "nivra/user_mapping.h"
#include "tests/miniport/control/requests/control_fixture.h"

namespace {

using namespace nivra;
using nivra_test::ControlTest;
using nivra_test::Dwords;
using nivra_test::kCaller;

constexpr uint32_t kMB = 1u << 20;

class MappingQuotaTest : public ControlTest {
protected:
    // Maps a new buffer of `size` bytes (or the buffer of mapping `id`
    // again) into the current process.
    Answer Map(uint32_t size, UserMappingRecord* rec = nullptr, uint64_t id = 0) {
        std::vector<uint8_t> in = Dwords({1, 0, size, 0, 0, 0}, 24);
        std::memcpy(in.data() + 16, &id, 8);
        std::vector<uint8_t> out(40, 0xAB);
        const Answer a = Request(kCtlMapUserBuffer, in, out);
        if (a.status != NO_ERROR) {
            for (uint8_t b : out) EXPECT_EQ(b, 0xAB);
        }
        if (rec) std::memcpy(rec, out.data(), sizeof(*rec));
        return a;
    }
    NTSTATUS Unmap(const UserMappingRecord& rec) {
        std::vector<uint8_t> in(sizeof(rec));
        std::memcpy(in.data(), &rec, sizeof(rec));
        std::vector<uint8_t> none;
        return Request(kCtlUnmapUserBuffer, in, none).status;
    }
    static void Become(ULONG process, bool privileged) {
        NtosCreateProcess(process, 4, privileged);
        NtosSetCurrentProcess(process);
    }
    // A refused request: the documented status, nothing taken.
    void ExpectRefused(uint32_t size, uint64_t id = 0) {
        const nivra_test::Holdings before = nivra_test::Holdings::Now();
        const uint32_t handles = HandleCount(Ctx());
        const Answer a = Map(size, nullptr, id);
        EXPECT_EQ(a.status, ERROR_NOT_ENOUGH_MEMORY) << size;
        EXPECT_EQ(a.info, 0u) << size;
        EXPECT_EQ(HandleCount(Ctx()), handles) << size;
        EXPECT_EQ(nivra_test::Holdings::Now(), before) << size;
    }
};

TEST_F(MappingQuotaTest, EachRequestIsBounded) {
    struct Case {
        bool privileged;
        uint32_t size;
        bool served;
    } cases[] = {
        {false, 4 * kMB, true},       {false, 4 * kMB + 1, false}, {false, 64 * kMB + 1, false},
        {false, 256 * kMB, false},    {false, 0xFFFFF000u, false}, {true, 64 * kMB, true},
        {true, 64 * kMB + 1, false},  {true, 128 * kMB, false},
    };
    for (const Case& c : cases) {
        Privileged(c.privileged);
        if (!c.served) {
            ExpectRefused(c.size);
            continue;
        }
        UserMappingRecord rec{};
        ASSERT_EQ(Map(c.size, &rec).status, NO_ERROR) << c.size;
        EXPECT_EQ(Unmap(rec), NO_ERROR);
    }
    EXPECT_EQ(HandleCount(Ctx()), 0u);
}

TEST_F(MappingQuotaTest, AProcessPinsABoundedTotal) {
    std::vector<UserMappingRecord> held(4);
    for (UserMappingRecord& rec : held) ASSERT_EQ(Map(4 * kMB, &rec).status, NO_ERROR);
    ExpectRefused(4096);
    // Mapping a held buffer again is charged the whole buffer.
    ExpectRefused(4096, held[0].KernelBuffer);
    ASSERT_EQ(Unmap(held[3]), NO_ERROR);
    UserMappingRecord again{};
    ASSERT_EQ(Map(4096, &again, held[0].KernelBuffer).status, NO_ERROR);
    ExpectRefused(4096);
    // Another ordinary process has its own share.
    Become(0x200, false);
    UserMappingRecord other{};
    EXPECT_EQ(Map(4 * kMB, &other).status, NO_ERROR);
}

TEST_F(MappingQuotaTest, AProcessHoldsABoundedNumberOfEntries) {
    for (uint32_t i = 0; i < kHandleQuotaEntries; ++i) ASSERT_EQ(Map(4096).status, NO_ERROR) << i;
    ExpectRefused(4096);
    EXPECT_EQ(HandleCount(Ctx(), reinterpret_cast<HANDLE>(uintptr_t{kCaller})), kHandleQuotaEntries);
    // Its exit gives the entries back.
    NtosExitProcess(kCaller);
    EXPECT_EQ(HandleCount(Ctx()), 0u);
    Become(kCaller, false);
    EXPECT_EQ(Map(4096).status, NO_ERROR);
}

// Ordinary processes together take every entry they may: the next ordinary
// process is refused, and privileged requests are still served from the
// reserve.
TEST_F(MappingQuotaTest, PrivilegedRequestsKeepTheReserve) {
    constexpr uint32_t kOrdinaryShare = kHandleTableEntries - kHandleReserve;
    ULONG process = 0x1000;
    uint32_t taken = 0;
    while (taken < kOrdinaryShare) {
        Become(process++, false);
        for (uint32_t i = 0; i < kHandleQuotaEntries && taken < kOrdinaryShare; ++i, ++taken) {
            ASSERT_EQ(Map(4096).status, NO_ERROR) << taken;
        }
    }
    Become(process++, false);
    ExpectRefused(4096);

    Become(0x300, true);
    std::vector<uint8_t> in = Dwords({0, 0, 0, 0, 1}, 64);
    std::vector<uint8_t> out(64);
    EXPECT_EQ(Request(kCtlAllocateContiguous, in, out).status, NO_ERROR);
    EXPECT_EQ(Map(4096).status, NO_ERROR);
    EXPECT_EQ(HandleCount(Ctx()), kOrdinaryShare + 2);
}

}  // namespace
