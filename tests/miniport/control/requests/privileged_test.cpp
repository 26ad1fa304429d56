// The requests that map memory into a caller or answer kernel addresses:
// refused to an ordinary process with nothing changed; for a privileged
// one, served with ids of the adapter's handle table that belong to the
// calling process, are not reachable from another one and are released
// when the process exits or the adapter stops.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "miniport/memory/handle_table.h"
#include "nivra/control_codes.h"
#include "nivra/user_mapping.h"
#include "platform/base/alloc.h"
#include "tests/miniport/control/requests/control_fixture.h"

namespace {

using namespace nivra;
using nivra_test::ControlTest;
using nivra_test::DwordAt;
using nivra_test::Dwords;
using nivra_test::kCaller;

// The offset is in bytes, whereas DwordAt counts dwords: DwordAt(out, 4) and QwordAt(out, 16)
// start at the same place. The caller must keep offset + 8 within the vector. The copy avoids any
// demand on alignment.
uint64_t QwordAt(const std::vector<uint8_t>& v, size_t offset) {
    uint64_t x = 0;
    std::memcpy(&x, v.data() + offset, 8);
    return x;
}

// A test runs as kCaller, an ordinary process until it calls Privileged(). Records are built byte
// by byte with Dwords and memcpy, and an answered record is often sent back unchanged as the input
// of the matching release, as a real caller would do. What is held is then compared through
// Holdings, HandleCount and the kernel counters.
class PrivilegedTest : public ControlTest {};

TEST_F(PrivilegedTest, OrdinaryCallersAreRefusedAndNothingChanges) {
    // Each code comes with buffer lengths of its own, so that the refusal is for the missing
    // privilege and not for a wrong size.
    struct Row {
        uint32_t code;
        uint32_t in_len;
        uint32_t out_len;
    } rows[] = {
        {IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, 0, 32},
        {IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES, 8, 0},
        {IOCTL_VIDEO_SHARE_VIDEO_MEMORY, 24, 16},
        {IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, 24, 0},
        {kCtlShareMemory, 24, 16},
        {kCtlCreateSection, 40, 40},
        {kCtlCloseSection, 40, 40},
        {kCtlLockUserPages, 88, 88},
        {kCtlUnlockUserPages, 88, 88},
        {kCtlAllocateContiguous, 64, 64},
        {kCtlFreeContiguous, 64, 0},
        {kCtlAllocateAperture, 64, 64},
        {kCtlFreeAperture, 64, 0},
        {kCtlKernelServiceTable, 0, 40},
        {kCtlHandOver, 0, 8},
        {kCtlDeviceInfoAddress, 0, 8},
        {kCtlCreateBlockTable, 4, 0},
        {kCtlAcquireBlock, 12, 8},
        {kCtlReleaseBlock, 16, 0},
        {kCtlGammaTable, 0, 8},
    };
    Hw()->aperture_size_mb = 16;
    // Taken after the fixture is set up, so the comparison at the end covers the requests alone.
    const nivra_test::Holdings before = nivra_test::Holdings::Now();
    for (const Row& r : rows) {
        // Inputs that a privileged caller would have served.
        std::vector<uint8_t> in = Dwords({0, 0, 0, 0, 1, 0, 0, 0}, r.in_len);
        if (r.code == IOCTL_VIDEO_SHARE_VIDEO_MEMORY || r.code == kCtlShareMemory) {
            in = Dwords({0, 0, 0, 0x1000}, r.in_len);
        }
        // Filled with a pattern rather than zeros, so that even an output cleared by a refused
        // request is noticed.
        std::vector<uint8_t> out(r.out_len, 0xAB);
        const Answer a = Request(r.code, in, out);
        EXPECT_EQ(a.status, ERROR_ACCESS_DENIED) << std::hex << r.code;
        EXPECT_EQ(a.info, 0u) << std::hex << r.code;
        for (uint8_t b : out) EXPECT_EQ(b, 0xAB) << std::hex << r.code;
    }
    // Checked once after all the rows. A leak therefore shows without telling which code caused
    // it, while the checks inside the loop print the code in hex.
    EXPECT_EQ(nivra_test::Holdings::Now(), before);
    EXPECT_EQ(HandleCount(Ctx()), 0u);
    EXPECT_EQ(NtosUserMappingCount(kCaller), 0u);
    EXPECT_EQ(Hw()->control.register_wait, nullptr);
    EXPECT_EQ(Hw()->kernel_blocks.count, 0u);
}

TEST_F(PrivilegedTest, SectionsAreWritableButNeverExecutable) {
    Privileged();
    // The fifth dword is the size, and it comes back in the same place of the answered record.
    std::vector<uint8_t> in = Dwords({0, 0, 0, 0, 0x3000}, 40);
    std::vector<uint8_t> out(40);
    Answer a = Request(kCtlCreateSection, in, out);
    ASSERT_EQ(a.status, static_cast<uint32_t>(STATUS_SUCCESS));
    EXPECT_EQ(a.info, 40u);
    EXPECT_EQ(DwordAt(out, 4), 0x3000u);
    // The answer holds the view's address at byte 24 and the section's id at byte 32.
    void* view = reinterpret_cast<void*>(QwordAt(out, 24));
    const uint64_t id = QwordAt(out, 32);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(id >> 32, 0u);
    // Compared for equality with the one protection allowed, so a view that could also be executed
    // would fail.
    EXPECT_EQ(NtosViewProtection(kCaller, view), PAGE_READWRITE);
    EXPECT_TRUE(plat::UserRangeValid(view, 0x3000, plat::USER_RW));
    EXPECT_EQ(NtosPagefileSectionCount(), 1u);

    // The record gives an id, not the kernel's handle: a made-up value is refused.
    std::vector<uint8_t> close = out;
    // This test has opened a single section, so the next number is not an id of the caller. The
    // section requests answer NTSTATUS values, not the Win32 errors of the other requests.
    const uint64_t wrong = id + 1;
    std::memcpy(close.data() + 32, &wrong, 8);
    std::vector<uint8_t> close_out(40);
    EXPECT_EQ(Request(kCtlCloseSection, close, close_out).status, static_cast<uint32_t>(STATUS_INVALID_HANDLE));
    close = out;
    EXPECT_EQ(Request(kCtlCloseSection, close, close_out).status, static_cast<uint32_t>(STATUS_SUCCESS));
    // One close must give back all three: the section, the caller's view and the handle.
    EXPECT_EQ(NtosPagefileSectionCount(), 0u);
    EXPECT_EQ(NtosUserMappingCount(kCaller), 0u);
    EXPECT_EQ(NtosGetCounters().section_handles, 0u);
    // Closed once: a second close is refused.
    EXPECT_EQ(Request(kCtlCloseSection, close, close_out).status, static_cast<uint32_t>(STATUS_INVALID_HANDLE));
}

TEST_F(PrivilegedTest, PublicAccessRangesAndSharedViews) {
    Privileged();
    HwState* hw = Hw();
    std::vector<uint8_t> out(32);
    std::vector<uint8_t> none;
    ASSERT_EQ(Request(IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, none, out).status, NO_ERROR);
    const uint64_t window = QwordAt(out, 8);
    EXPECT_NE(window, 0u);
    // The second range starts 64 KB after the first, within the same window.
    EXPECT_EQ(QwordAt(out, 24), window + 0x10000);
    EXPECT_EQ(hw->control.public_range_address, window);
    EXPECT_EQ(dxgk::LiveMappings(device) > 0, true);
    // Counted while the window is mapped, so that freeing it must lower the count by exactly one.
    const size_t mappings = dxgk::LiveMappings(device);
    std::vector<uint8_t> free_in = Dwords({}, 8);
    // The input of the free request is just the eight-byte address that the query answered.
    std::memcpy(free_in.data(), &window, 8);
    EXPECT_EQ(Request(IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES, free_in, none).status, NO_ERROR);
    EXPECT_EQ(dxgk::LiveMappings(device), mappings - 1);
    EXPECT_EQ(hw->control.public_range_address, 0u);

    // A view of the frame buffer; outside it nothing is mapped.
    std::vector<uint8_t> share = Dwords({0, 0, 0x2000, 0x1000}, 24);
    std::vector<uint8_t> answer(16);
    ASSERT_EQ(Request(IOCTL_VIDEO_SHARE_VIDEO_MEMORY, share, answer).status, NO_ERROR);
    const uint64_t address = QwordAt(answer, 8);
    EXPECT_NE(address, 0u);
    EXPECT_EQ(NtosUserMappingCount(kCaller), 1u);
    // An offset equal to the length of the frame buffer is the first one outside it, the nearest
    // case that has to be refused.
    std::vector<uint8_t> outside = Dwords({0, 0, static_cast<uint32_t>(hw->frame_buffer_length), 0x1000}, 24);
    EXPECT_EQ(Request(IOCTL_VIDEO_SHARE_VIDEO_MEMORY, outside, answer).status, ERROR_INVALID_PARAMETER);
    std::vector<uint8_t> unshare = Dwords({}, 24);
    // A view is released by its address, at byte 16 of the input, and not by an id.
    std::memcpy(unshare.data() + 16, &address, 8);
    EXPECT_EQ(Request(IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, unshare, none).status, NO_ERROR);
    EXPECT_EQ(NtosUserMappingCount(kCaller), 0u);
    // The address was valid a moment ago, so this shows that the entry went away with the view.
    EXPECT_EQ(Request(IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, unshare, none).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(hw->control.primary_address, 0u);  // only a view at offset 0 is the primary's

    // A view from offset 0 is the primary's until it is unshared.
    std::vector<uint8_t> primary = Dwords({0, 0, 0, 0x1000}, 24);
    ASSERT_EQ(Request(IOCTL_VIDEO_SHARE_VIDEO_MEMORY, primary, answer).status, NO_ERROR);
    EXPECT_EQ(hw->control.primary_address, QwordAt(answer, 8));
    // Only the address is replaced; the rest of the record serves for both views.
    std::memcpy(unshare.data() + 16, answer.data() + 8, 8);
    EXPECT_EQ(Request(IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, unshare, none).status, NO_ERROR);
    EXPECT_EQ(hw->control.primary_address, 0u);
}

// User pages locked into the aperture: the record comes back with the
// aperture offset, an id and the markers; the id unlocks them once.
TEST_F(PrivilegedTest, LockedUserPagesRoundTrip) {
    Privileged();
    // Three pages are needed to find two aligned ones. If the vector starts 16 bytes into a page,
    // 4080 bytes are skipped and 8208 remain; if it is already aligned, a full 4096 are skipped
    // and exactly 8192 remain.
    std::vector<uint8_t> user(3 * 4096);
    uint8_t* buffer = user.data() + (4096 - (reinterpret_cast<uintptr_t>(user.data()) & 4095));
    // The range is registered as the caller's memory for the length of the test and removed at the
    // end, before the vector is freed.
    plat::UserRangeAdd(buffer, 2 * 4096, plat::USER_RW);
    std::vector<uint8_t> locked = Dwords({}, 88);
    const uint64_t address = reinterpret_cast<uintptr_t>(buffer);
    const uint32_t length = 2 * 4096;
    const uint32_t pages = 2;
    // The record takes the address at byte 0, the length at byte 24 and the page count at byte 72.
    // The two must agree: 8192 bytes are 2 pages.
    std::memcpy(locked.data(), &address, 8);
    std::memcpy(locked.data() + 24, &length, 4);
    std::memcpy(locked.data() + 72, &pages, 4);
    std::vector<uint8_t> out(88);
    ASSERT_EQ(Request(kCtlLockUserPages, locked, out).status, NO_ERROR);
    EXPECT_EQ(NtosGetCounters().locked_mdls, 1u);
    // The offset in the aperture has to be a multiple of the page size, since whole pages are
    // mapped there.
    EXPECT_EQ(DwordAt(out, 2) % 4096, 0u);
    const uint64_t id = QwordAt(out, 16);
    EXPECT_NE(id, 0u);
    // The bound tells an id from a pointer: a kernel address would be far larger.
    EXPECT_LT(id, 0x10000u);
    EXPECT_EQ(QwordAt(out, 56), 0xDEADBEEFu);
    EXPECT_EQ(QwordAt(out, 64), 0x12345678u);
    // A zero length locks nothing.
    std::vector<uint8_t> empty = locked;
    std::memset(empty.data() + 24, 0, 4);
    // The page count is cleared along with the length, so the record stays consistent and its
    // emptiness is what is refused.
    std::memset(empty.data() + 72, 0, 4);
    std::vector<uint8_t> empty_out(88);
    EXPECT_EQ(Request(kCtlLockUserPages, empty, empty_out).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(NtosGetCounters().locked_mdls, 1u);

    std::vector<uint8_t> unlock_out(88);
    // The answered record is passed back whole. The reply goes to a buffer of its own, in which
    // the id is cleared, so "out" keeps the old id for the second attempt below.
    ASSERT_EQ(Request(kCtlUnlockUserPages, out, unlock_out).status, NO_ERROR);
    EXPECT_EQ(QwordAt(unlock_out, 16), 0u);
    EXPECT_EQ(NtosGetCounters().locked_mdls, 0u);
    // The id is still in the record but no longer in the table, so the pages cannot be unlocked
    // twice.
    EXPECT_EQ(Request(kCtlUnlockUserPages, out, unlock_out).status, ERROR_INVALID_PARAMETER);
    plat::UserRangeRemove(buffer);
}

TEST_F(PrivilegedTest, ContiguousMemoryIsNamedByIdNotAddress) {
    Privileged();
    // Counted before the request, so the allocation must add exactly one block and the free must
    // take it away again.
    const size_t blocks = plat::TrackedLiveCount();
    std::vector<uint8_t> in = Dwords({0, 0, 0, 0, 2}, 64);
    std::vector<uint8_t> out(64);
    ASSERT_EQ(Request(kCtlAllocateContiguous, in, out).status, NO_ERROR);
    const uint64_t physical = QwordAt(out, 24);
    const uint64_t id = QwordAt(out, 32);
    EXPECT_NE(physical, 0u);
    // The physical address has to lie below 4 GB.
    EXPECT_LT(physical, 0x100000000ull);
    // The record has two eight-byte fields, at bytes 32 and 40, and both carry the same id.
    EXPECT_EQ(QwordAt(out, 40), id);
    EXPECT_LT(id, 0x10000u);  // an id of the table, not an address
    EXPECT_EQ(plat::TrackedLiveCount(), blocks + 1);

    std::vector<uint8_t> none;
    std::vector<uint8_t> bogus = out;
    // A real kernel address in the id's place. It must be looked up like any other number and not
    // be used as a pointer, and the block must stay allocated after the refusal.
    const uint64_t kernel_like = reinterpret_cast<uintptr_t>(Hw());
    std::memcpy(bogus.data() + 32, &kernel_like, 8);
    EXPECT_EQ(Request(kCtlFreeContiguous, bogus, none).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(plat::TrackedLiveCount(), blocks + 1);
    EXPECT_EQ(Request(kCtlFreeContiguous, out, none).status, NO_ERROR);
    EXPECT_EQ(plat::TrackedLiveCount(), blocks);
}

// A kernel buffer mapped into the caller (no privilege needed): the record
// carries ids where the descriptor and the kernel address were.
TEST_F(PrivilegedTest, MappedBuffersCarryIds) {
    // 5000 bytes are asked for and 8192 mapped, since sizes are rounded up to whole pages of 4096.
    // The first two words come back as the saved words.
    std::vector<uint8_t> in = Dwords({0x11, 0x22, 5000, 0, 0, 0}, 24);
    std::vector<uint8_t> out(40);
    ASSERT_EQ(Request(kCtlMapUserBuffer, in, out).status, NO_ERROR);
    UserMappingRecord rec;
    std::memcpy(&rec, out.data(), sizeof(rec));
    EXPECT_EQ(rec.Size, 8192u);
    EXPECT_EQ(rec.SavedWord0, 0x11u);
    EXPECT_EQ(rec.SavedWord1, 0x22u);
    // One id stands in both fields, so either of them names the same entry.
    EXPECT_EQ(rec.Mdl, rec.KernelBuffer);
    EXPECT_LT(rec.Mdl, 0x10000u);
    void* user = reinterpret_cast<void*>(static_cast<uintptr_t>(rec.UserAddress));
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(plat::UserRangeValid(user, 8192, plat::USER_RW));
    EXPECT_EQ(static_cast<uint8_t*>(user)[100], 0);  // the pages come zeroed

    // The same buffer mapped again through its id.
    std::vector<uint8_t> again = Dwords({1, 0, 4096, 0, 0, 0}, 24);
    // The id goes at byte 16 of the input, where a new buffer has 0.
    std::memcpy(again.data() + 16, &rec.KernelBuffer, 8);
    std::vector<uint8_t> again_out(40);
    ASSERT_EQ(Request(kCtlMapUserBuffer, again, again_out).status, NO_ERROR);
    UserMappingRecord second;
    std::memcpy(&second, again_out.data(), sizeof(second));
    // Mapping a buffer again makes an entry of its own, which must be unmapped separately.
    EXPECT_NE(second.Mdl, rec.Mdl);
    // Written through the first view and read through the second: both must show the same pages,
    // not a copy.
    static_cast<uint8_t*>(user)[7] = 0x5C;
    EXPECT_EQ(static_cast<uint8_t*>(reinterpret_cast<void*>(static_cast<uintptr_t>(second.UserAddress)))[7], 0x5C);
    // A kernel address in +16 is not accepted.
    std::vector<uint8_t> forged = again;
    const uint64_t kernel_like = reinterpret_cast<uintptr_t>(Hw());
    std::memcpy(forged.data() + 16, &kernel_like, 8);
    // The refused request is given again_out as its output. The last unmap below still uses the
    // record in it, so a refusal must leave it untouched.
    EXPECT_EQ(Request(kCtlMapUserBuffer, forged, again_out).status, ERROR_INVALID_PARAMETER);

    std::vector<uint8_t> none;
    std::vector<uint8_t> unmap = out;
    // Byte 24 of the record is the first saved word, 0x11 in the mapping above. With 0 there the
    // record is refused although its id is valid, and the mapping stays for the next call.
    std::memset(unmap.data() + 24, 0, 4);  // the first saved word must not be 0
    EXPECT_EQ(Request(kCtlUnmapUserBuffer, unmap, none).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Request(kCtlUnmapUserBuffer, out, none).status, NO_ERROR);
    EXPECT_EQ(Request(kCtlUnmapUserBuffer, out, none).status, ERROR_INVALID_PARAMETER);
    // The first mapping, made together with the buffer, is already gone. The second must still be
    // found and released by itself.
    EXPECT_EQ(Request(kCtlUnmapUserBuffer, again_out, none).status, NO_ERROR);
    EXPECT_EQ(NtosUserMappingCount(kCaller), 0u);
    EXPECT_EQ(HandleCount(Ctx()), 0u);
}

TEST_F(PrivilegedTest, IdsBelongToTheProcessAndGoWithIt) {
    // Taken before the second process exists, and compared after it has exited and kCaller is
    // current again.
    const nivra_test::Holdings before = nivra_test::Holdings::Now();
    NtosCreateProcess(0x200, 4, true);
    NtosSetCurrentProcess(0x200);
    std::vector<uint8_t> map_in = Dwords({1, 0, 4096, 0, 0, 0}, 24);
    std::vector<uint8_t> mapped(40);
    ASSERT_EQ(Request(kCtlMapUserBuffer, map_in, mapped).status, NO_ERROR);
    std::vector<uint8_t> contiguous_in = Dwords({0, 0, 0, 0, 1}, 64);
    std::vector<uint8_t> contiguous(64);
    ASSERT_EQ(Request(kCtlAllocateContiguous, contiguous_in, contiguous).status, NO_ERROR);
    std::vector<uint8_t> section_in = Dwords({0, 0, 0, 0, 0x1000}, 40);
    std::vector<uint8_t> section(40);
    ASSERT_EQ(Request(kCtlCreateSection, section_in, section).status, static_cast<uint32_t>(STATUS_SUCCESS));
    std::vector<uint8_t> share = Dwords({0, 0, 0x1000, 0x1000}, 24), shared(16);
    ASSERT_EQ(Request(IOCTL_VIDEO_SHARE_VIDEO_MEMORY, share, shared).status, NO_ERROR);
    // Four entries, one for each request: the mapped buffer, the contiguous block, the section and
    // the shared view.
    EXPECT_EQ(HandleCount(Ctx(), reinterpret_cast<HANDLE>(uintptr_t{0x200})), 4u);
    // One fewer than the entries, because contiguous memory is allocated but not mapped into the
    // process.
    EXPECT_EQ(NtosUserMappingCount(0x200), 3u);

    // Another process (privileged too) names the same ids: nothing is found.
    NtosCreateProcess(0x300, 4, true);
    NtosSetCurrentProcess(0x300);
    std::vector<uint8_t> none;
    std::vector<uint8_t> close_out(40);
    // This process is privileged as well, so each refusal comes from the ownership of the entry.
    // The error is the one a number that was never given out gets.
    EXPECT_EQ(Request(kCtlUnmapUserBuffer, mapped, none).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Request(kCtlFreeContiguous, contiguous, none).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Request(kCtlCloseSection, section, close_out).status, static_cast<uint32_t>(STATUS_INVALID_HANDLE));
    std::vector<uint8_t> unshare = Dwords({}, 24);
    std::memcpy(unshare.data() + 16, shared.data() + 8, 8);
    EXPECT_EQ(Request(IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, unshare, none).status, ERROR_INVALID_PARAMETER);
    // Without a process the count covers the whole table: the failed attempts removed nothing.
    EXPECT_EQ(HandleCount(Ctx()), 4u);

    // The process exits: its entries are released.
    NtosExitProcess(0x200);
    EXPECT_EQ(HandleCount(Ctx()), 0u);
    EXPECT_EQ(NtosGetCounters().object_references, 0u);  // the shared view's section too
    EXPECT_EQ(NtosPagefileSectionCount(), 0u);
    EXPECT_EQ(NtosGetCounters().section_handles, 0u);
    EXPECT_EQ(NtosGetCounters().locked_mdls, 0u);
    // Views must be unmapped in the process that owns them; a wrong address or process would be
    // counted here.
    EXPECT_EQ(NtosGetCounters().bad_unmaps, 0u);
    NtosSetCurrentProcess(kCaller);
    EXPECT_EQ(nivra_test::Holdings::Now(), before);
}

TEST_F(PrivilegedTest, AdapterStopReleasesWhatProcessesStillHold) {
    Privileged();
    std::vector<uint8_t> map_in = Dwords({1, 0, 4096, 0, 0, 0}, 24);
    std::vector<uint8_t> mapped(40);
    ASSERT_EQ(Request(kCtlMapUserBuffer, map_in, mapped).status, NO_ERROR);
    std::vector<uint8_t> section_in = Dwords({0, 0, 0, 0, 0x1000}, 40);
    std::vector<uint8_t> section(40);
    ASSERT_EQ(Request(kCtlCreateSection, section_in, section).status, static_cast<uint32_t>(STATUS_SUCCESS));
    // The public ranges join the mapped buffer, the section and the shared view, so the stop meets
    // several kinds of holdings at once.
    std::vector<uint8_t> none, ranges(32);
    ASSERT_EQ(Request(IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, none, ranges).status, NO_ERROR);
    std::vector<uint8_t> share = Dwords({0, 0, 0, 0x1000}, 24), answer(16);
    ASSERT_EQ(Request(IOCTL_VIDEO_SHARE_VIDEO_MEMORY, share, answer).status, NO_ERROR);
    EXPECT_GT(NtosUserMappingCount(kCaller), 0u);

    // Nothing has been released by the caller, and the process is still running, so the stop has
    // to do all of the clean-up.
    ASSERT_EQ(dxgk::StopDevice(device), STATUS_SUCCESS);
    EXPECT_EQ(NtosUserMappingCount(kCaller), 0u);
    EXPECT_EQ(NtosPagefileSectionCount(), 0u);
    EXPECT_EQ(NtosGetCounters().section_handles, 0u);
    EXPECT_EQ(NtosGetCounters().object_references, 0u);
    EXPECT_EQ(NtosGetCounters().bad_unmaps, 0u);
    EXPECT_EQ(dxgk::LiveMappings(device), 0u);
    // The routine told of process exits must be removed as well, or it could be called for an
    // adapter that has stopped.
    EXPECT_EQ(NtosGetCounters().process_notify_routines, 0u);
}

// The stop undoes the mappings made through the kernel service wrappers
// themselves too (ReleaseUserMappings).
TEST_F(PrivilegedTest, AdapterStopUndoesWrapperMappings) {
    // The record is filled in directly and passed to the wrapper, without a control request in
    // between.
    UserMappingRecord rec{};
    rec.CallerWords[0] = 1;
    rec.Size = 4096;
    ASSERT_EQ(MapBufferForUser(Ctx(), &rec), STATUS_SUCCESS);
    EXPECT_EQ(NtosUserMappingCount(kCaller), 1u);
    // Counted after the mapping, so the later drop is measured with the buffer included. The
    // comparison is "less than" because the stop may free other blocks of the adapter too.
    const size_t blocks_mapped = plat::TrackedLiveCount();
    ASSERT_EQ(dxgk::StopDevice(device), STATUS_SUCCESS);
    EXPECT_EQ(NtosUserMappingCount(kCaller), 0u);
    EXPECT_EQ(NtosGetCounters().locked_mdls, 0u);
    EXPECT_LT(plat::TrackedLiveCount(), blocks_mapped);
    EXPECT_EQ(NtosGetCounters().bad_unmaps, 0u);
}

}  // namespace
