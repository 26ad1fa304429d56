// Aperture variants A and B: the chip's own page table in video memory,
// mapping and release requests, the first-fit search, and the adapter stop.
#include "tests/miniport/memory/aperture/aperture_fixture.h"

#include "miniport/display/scanout/display_configuration.h"
#include "miniport/display/scanout/mode_list.h"

#include <vector>
#include "miniport/adapter/capabilities.h"
#include "miniport/bios/hw_registers.h"
#include "miniport/core/engine_access.h"
#include "miniport/core/hw_state.h"
#include "platform/base/userguard.h"

namespace {

using aperture_test::ApertureTest;
using aperture_test::ChipWithBars;

// No registry value is set here, so the page count comes from the table's size alone: 0x10000
// bytes of 4-byte entries make 16384 pages, and 16384 pages of 4 KB make the 64 MB.
TEST_F(ApertureTest, VariantAInitialisesEveryEntryUnused) {
    Boot(ChipWithBars(nivra::kDevKetrinK100));
    const HwState* hw = Hw();
    ASSERT_EQ(hw->aperture_initialized, 1);
    EXPECT_EQ(hw->page_table_size, 0x10000u);
    EXPECT_EQ(hw->aperture.page_count, 16384u) << "a 64 KB table without \"MaxAGPPages\"";
    EXPECT_EQ(hw->aperture_size_mb, 64u);
    EXPECT_EQ(hw->aperture.free_pages, 16384u);
    EXPECT_EQ(hw->aperture.pages_in_use, 0u);
    EXPECT_EQ(hw->page_table_control, 24u);
    // The table is in video memory, as the chip sees it.
    const uint64_t fb = chip->BarAddress(1);
    ASSERT_GE(hw->page_table_physical, fb);
    // Subtracting the BAR 1 base from the table's physical address gives its offset in the frame
    // buffer, so the entries are read from the chip's memory and not through the driver's own
    // pointer.
    const uint8_t* table = chip->FrameBuffer() + (hw->page_table_physical - fb);
    // Three records of a page have to agree after the boot: the entry the chip reads, the driver's
    // shadow of it, and the use map. 0x80000000 marks an entry as unused, so a zeroed table would
    // not pass.
    for (uint32_t i = 0; i < 16384; ++i) {
        uint32_t e;
        std::memcpy(&e, table + 4 * i, 4);
        ASSERT_EQ(e, 0x80000000u) << "entry " << i;
        ASSERT_EQ(hw->aperture.shadow[i], 0x80000000u);
        ASSERT_EQ(hw->aperture.use_map[i], 0u);
    }
    // Bit 4 of bank-8 register 0xA0 was set (the byte write reaches the chip).
    bool bank_bit = false;
    // One matching write anywhere in the boot is enough, so the results are ORed together. With
    // bank 8 and register 0xA0 the offset compared is 8 * 0x1000 + 0xA0 = 0x80A0, and writes of
    // other widths are left out.
    for (const plat::TraceEntry& e : chip->Trace())
        bank_bit |= e.kind == plat::TraceEntry::RegWrite && e.width == 8 && e.has_offset &&
                    e.offset == kBankControl * 0x1000 + kBankControlRegister && (e.value & kBankControlBit);
    EXPECT_TRUE(bank_bit);
}

TEST_F(ApertureTest, MaxAgpPagesSetsTheSizeButNeverPassesTheTable) {
    struct Case {
        uint32_t max_pages;
        uint32_t pages;
        uint32_t mb;
    };
    // The megabyte figure is cut down to a whole number: 1000 pages are 4000 KB, which gives 3,
    // while 512 pages are exactly 2 MB. The last case asks for 1048576 pages and is held to the
    // 16384 entries the table has.
    for (const Case& c : {Case{1000, 1000, 3}, Case{512, 512, 2}, Case{1u << 20, 16384, 64}}) {
        SCOPED_TRACE(c.max_pages);
        nivra_test::ResetMachine();
        // The value has to be in the registry before Boot, because the page count is already
        // settled when Boot returns.
        plat::RegSetDword(kDxgkAdapterRegistryKey, "MaxAGPPages", c.max_pages);
        Boot(ChipWithBars(nivra::kDevKetrinK100));
        EXPECT_EQ(Hw()->aperture.page_count, c.pages);
        EXPECT_EQ(Hw()->aperture_size_mb, c.mb);
        // Each pass boots a chip of its own, so this one is taken down here, and the pointer is
        // cleared so that nothing later uses the destroyed model.
        dxgk::Reset();
        plat::ChipDestroy(chip);
        chip = nullptr;
    }
}

// The three mapping modes of variant A: who gets a mapping, what the
// request record says, and what the chip sees through its table.
TEST_F(ApertureTest, VariantAMappingModes) {
    struct Case {
        ULONG_PTR mode;
        bool kernel;
        bool user;
    };
    Boot(ChipWithBars(nivra::kDevKetrinK100));
    // The process number reappears in two places: as word0 of a request that has a user mapping,
    // and as the key for counting user mappings at the end.
    NtosSetCurrentProcess(42);
    HwState* hw = Hw();
    // Mode 0 maps for the kernel alone, mode 1 for both and mode 2 for the user process alone. All
    // three share one boot, so each pass also depends on the release before it having emptied the
    // table.
    for (const Case& c : {Case{0, true, false}, Case{1, true, true}, Case{2, false, true}}) {
        SCOPED_TRACE(c.mode);
        ApertureRequest r = Request(3);
        ASSERT_TRUE(Map(&r, c.mode));
        // word0 carries the current process number when there is a user mapping. The kernel-only
        // mode stores 0xDEADBEEF in its place.
        EXPECT_EQ(r.word0, c.mode == 0 ? 0xDEADBEEFu : 42u);
        EXPECT_EQ(r.word8, kApertureMarker);
        EXPECT_EQ(r.aperture_address, 0u) << "first fit from entry 0";
        EXPECT_EQ(r.mapped != 0, true);
        EXPECT_EQ(r.user_mapped != 0, c.user);
        const ApertureMapping* m = hw->aperture.mappings;
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->kernel_mapping != nullptr, c.kernel);
        EXPECT_EQ(m->user_mapping != nullptr, c.user);
        // The kernel address wins when both mappings exist, and the user address is used only in
        // mode 2. That is why mapped is nonzero in all three modes.
        EXPECT_EQ(r.mapped, reinterpret_cast<uintptr_t>(c.kernel ? m->kernel_mapping : m->user_mapping));
        EXPECT_EQ(r.descriptor, reinterpret_cast<uintptr_t>(m->mdl));
        EXPECT_EQ(hw->aperture.pages_in_use, 3u);
        EXPECT_EQ(hw->aperture.free_pages, 16384u - 3);
        // The register combines the table's physical address with the control value 24 that the
        // boot stored in page_table_control.
        EXPECT_EQ(chip->Register(kApertureRegPageTable), static_cast<uint32_t>(hw->page_table_physical) | 24u);
        const PFN_NUMBER* pfn = MmGetMdlPfnArray(m->mdl);
        for (uint32_t i = 0; i < 3; ++i) {
            // An entry is the page frame number cut to its low 30 bits, so bit 31, the unused
            // mark, is clear in a mapped entry.
            EXPECT_EQ(hw->aperture.page_table[i], pfn[i] & 0x3FFFFFFF);
            EXPECT_EQ(hw->aperture.use_map[i], 1u);
            // ChipPage gives a byte address and the MDL holds frame numbers, hence the shift by
            // 12: frame 0x1234 would read back as 0x1234000.
            EXPECT_EQ(ChipPage(i), uint64_t{pfn[i]} << 12) << "page " << i;
        }
        // Page 3 is the first one after the run, so a mapping that wrote one entry too many shows
        // up here.
        EXPECT_EQ(ChipPage(3), 0u);
        if (c.user) {
            EXPECT_TRUE(plat::UserRangeValid(m->user_mapping, 3 * 4096, plat::USER_RW));
        }

        // The release has to undo each thing checked above: the request's fields, the mapping
        // list, the counters, the table entry and the register. The next pass expects first fit to
        // start at entry 0 again.
        ASSERT_TRUE(Release(&r));
        EXPECT_EQ(r.word8, 0u);
        EXPECT_EQ(r.mapped, 0u);
        EXPECT_EQ(r.descriptor, 0u);
        EXPECT_EQ(hw->aperture.mappings, nullptr);
        EXPECT_EQ(hw->aperture.pages_in_use, 0u);
        EXPECT_EQ(hw->aperture.free_pages, 16384u);
        EXPECT_EQ(hw->aperture.page_table[0], 0x80000000u);
        EXPECT_EQ(ChipPage(0), 0u);
        EXPECT_EQ(chip->Register(kApertureRegPageTable), 36u) << "the table is off with no page in use";
    }
    // Modes 1 and 2 each gave process 42 a user mapping, and both must be gone by now.
    EXPECT_EQ(NtosUserMappingCount(42), 0u);
}

TEST_F(ApertureTest, TheCompanionsTableGetsTheSameEntriesAsTwentyBitPages) {
    Boot(ChipWithBars(nivra::kDevKetrinK100));
    // The table starts out filled with the unused mark, so an entry that was never written can be
    // told from one that was.
    std::vector<uint32_t> table(16, kApertureEntryUnused);
    HwState companion_hw{};
    companion_hw.aperture.page_table = table.data();
    AdapterContext companion{};
    companion.hw = &companion_hw;
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked);
        Ctx()->companion = &companion;
        // The flag is set or cleared outright in each pass. A companion pointer without the flag
        // must not be enough to get entries written, which is what the unlinked pass shows.
        Ctx()->capability_flags = linked ? Ctx()->capability_flags | kCapTwoAdapter
                                         : Ctx()->capability_flags & ~kCapTwoAdapter;
        ApertureRequest r = Request(3);
        ASSERT_TRUE(Map(&r, 0));
        const PFN_NUMBER* pfn = MmGetMdlPfnArray(Hw()->aperture.mappings->mdl);
        for (uint32_t i = 0; i < 3; ++i) {
            // The companion's entry keeps only the frame number bits under its own page mask, so
            // it can differ from the 30-bit entry in the adapter's own table.
            EXPECT_EQ(table[i], linked ? pfn[i] & kApertureCompanionPageMask : kApertureEntryUnused) << i;
        }
        EXPECT_EQ(table[3], kApertureEntryUnused);
        ASSERT_TRUE(Release(&r));
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(table[i], kApertureEntryUnused) << i;
    }
    // The companion lives on this test's stack, so the adapter must stop pointing at it before the
    // fixture takes the adapter down.
    Ctx()->companion = nullptr;
    Ctx()->capability_flags &= ~kCapTwoAdapter;
}

TEST_F(ApertureTest, ReleaseThatNamesNoMappingChangesNothing) {
    Boot(ChipWithBars(nivra::kDevKetrinK100));
    ApertureRequest r = Request(2);
    ASSERT_TRUE(Map(&r, kApertureMapKernel));
    const HwState* hw = Hw();
    struct Case {
        const char* what;
        void (*spoil)(ApertureRequest*);
    };
    // Each case changes a single field in a copy of a valid request, so a refusal can only come
    // from that field. The marker, page count, mapped address and descriptor must all match for a
    // release to go through.
    const Case cases[] = {
        {"wrong marker", [](ApertureRequest* x) { x->word8 = 0x12345679; }},
        {"wrong page count", [](ApertureRequest* x) { x->page_count = 3; }},
        {"unknown mapping", [](ApertureRequest* x) { x->mapped += 4096; }},
        {"unknown descriptor", [](ApertureRequest* x) { x->descriptor += 8; }},
        {"no mapping", [](ApertureRequest* x) { x->mapped = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ApertureRequest bad = r;
        c.spoil(&bad);
        // The copy is taken after the field was changed, so the comparison shows that a refused
        // release writes nothing back into the request.
        const ApertureRequest before = bad;
        EXPECT_FALSE(Release(&bad));
        EXPECT_EQ(std::memcmp(&bad, &before, sizeof(bad)), 0);
        EXPECT_EQ(hw->aperture.pages_in_use, 2u);
        EXPECT_NE(hw->aperture.mappings, nullptr);
        EXPECT_NE(ChipPage(0), 0u);
    }
    // The unchanged request still releases, so the five refusals left its mapping whole. The
    // second attempt fails because the first one cleared the marker, address and descriptor that
    // identify a mapping.
    EXPECT_TRUE(Release(&r));
    EXPECT_FALSE(Release(&r)) << "released once";
}

TEST_F(ApertureTest, MappingFailuresLeaveNothing) {
    Boot(ChipWithBars(nivra::kDevKetrinK100));
    NtosSetCurrentProcess(42);
    // The baselines are taken after the boot, so what the adapter itself holds is not counted as
    // left over from a mapping.
    const size_t blocks = plat::TrackedLiveCount();
    const size_t pages = plat::PhysLivePages();
    struct Case {
        const char* point;
        ULONG_PTR mode;
    };
    // Each fault point lies at a different depth of the mapping. The third fails once the pages
    // have already been allocated, so the failure path has to give pages back as well as
    // bookkeeping blocks.
    const Case cases[] = {
        {"alloc", 0},
        {"ntos.MmAllocatePagesForMdl", 0},
        {"ntos.MmMapLockedPagesSpecifyCache", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        plat::FaultArm(c.point, 1);
        ApertureRequest r = Request(4);
        EXPECT_FALSE(Map(&r, c.mode));
        // The point is disarmed before the next case, which must fail at its own point only.
        plat::FaultDisarm(c.point);
        EXPECT_EQ(plat::TrackedLiveCount(), blocks);
        EXPECT_EQ(plat::PhysLivePages(), pages);
        EXPECT_EQ(Hw()->aperture.pages_in_use, 0u);
        // Entry 0 is where first fit would have put the run, so a reservation that was not undone
        // would show there.
        EXPECT_EQ(Hw()->aperture.use_map[0], 0u);
    }
    // The second mapping of mode 1 fails after the first succeeded.
    plat::FaultArm("ntos.MmMapLockedPagesSpecifyCache", 2);
    ApertureRequest r = Request(4);
    EXPECT_FALSE(Map(&r, 1));
    // The mapping that succeeded has to be undone before the pages behind it are freed, so both
    // the page count and the user mapping count are checked.
    EXPECT_EQ(plat::PhysLivePages(), pages);
    EXPECT_EQ(NtosUserMappingCount(42), 0u);
    // Fewer pages than asked.
    NtosSetPagesForMdlBehaviour(false, 2);
    // The allocator now hands out 2 pages for a request of 4. A partial result counts as a
    // failure, and those 2 pages must go back too.
    r = Request(4);
    EXPECT_FALSE(Map(&r, 0));
    NtosSetPagesForMdlBehaviour(false, 0);
    EXPECT_EQ(plat::PhysLivePages(), pages);
    r = Request(4);
    // MmMaximumCacheType is the upper bound of the enumeration and not a usable cache type, so the
    // request is turned down.
    r.cache_type = MmMaximumCacheType;
    EXPECT_FALSE(Map(&r, 0));
}

// First fit over the page-use map, by table: the last entry may end a run,
// a count of 0 or larger than the table finds nothing.
TEST_F(ApertureTest, FirstFit) {
    // Eight pages let a whole use map be written as a short string in each case.
    plat::RegSetDword(kDxgkAdapterRegistryKey, "MaxAGPPages", 8);
    Boot(ChipWithBars(nivra::kDevKetrinK100));
    struct Case {
        const char* map;  // one character per page: '1' in use
        uint32_t count;
        bool found;
        uint32_t first;
    };
    // In "11000100" pages 2 to 4 are free before page 5 is in use, so a run of 3 starts at 2. In
    // "11011000" the single free page 2 is too short and the search goes on to pages 5 to 7,
    // ending on the last entry. In "11011001" the longest run is 2 pages, so nothing is found.
    const Case cases[] = {
        {"00000000", 8, true, 0}, {"10000000", 7, true, 1}, {"11111110", 1, true, 7},
        {"11000100", 3, true, 2}, {"11011000", 3, true, 5}, {"11011001", 3, false, 0},
        {"11111111", 1, false, 0}, {"00000000", 9, false, 0}, {"00000000", 0, false, 0},
    };
    HwState* hw = Hw();
    ASSERT_EQ(hw->aperture.page_count, 8u);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.map << " count " << c.count);
        // The map is written directly and the page counters are not touched, so this state serves
        // the search function alone.
        for (uint32_t i = 0; i < 8; ++i) hw->aperture.use_map[i] = c.map[i] == '1';
        // 99 is no index of an 8-page table, so a search that reports success without storing its
        // result fails the comparison.
        uint32_t first = 99;
        EXPECT_EQ(ApertureFindFreeRun(Ctx(), c.count, &first), c.found);
        if (c.found) {
            EXPECT_EQ(first, c.first);
        }
    }
    // The mappings below go through the normal request path, which needs the map empty again to
    // agree with the counters.
    for (uint32_t i = 0; i < 8; ++i) hw->aperture.use_map[i] = 0;
    // A mapping that needs the table's last entry.
    ApertureRequest a = Request(7), b = Request(1);
    ASSERT_TRUE(Map(&a, 0));
    ASSERT_TRUE(Map(&b, 0));
    // The first request fills entries 0 to 6, which leaves entry 7 for the second, at address 7 *
    // 4096 = 28672. After that the table is full and one more page is refused.
    EXPECT_EQ(b.aperture_address, 7u * 4096);
    ApertureRequest none = Request(1);
    EXPECT_FALSE(Map(&none, 0));
    ApertureRequest zero = Request(0);
    EXPECT_FALSE(Map(&zero, 0));
}

TEST_F(ApertureTest, LockedPagesOfTheControlInterface) {
    Boot(ChipWithBars(nivra::kDevKetrinK100));
    // Here the caller supplies the frame numbers itself, and the pages are later unmapped by first
    // entry and count instead of by a request record. Frame 0x5678 must appear to the chip as
    // address 0x5678000.
    const PFN_NUMBER pfns[] = {0x1234, 0x5678};
    uint32_t first = 0;
    ASSERT_TRUE(ApertureMapPages(Ctx(), pfns, 2, &first));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(ChipPage(1), 0x5678000u);
    // The range covers entries 1 and 2, and one entry not in use refuses the whole range. Entry 1
    // has to survive this, since the unmapping of entries 0 and 1 further down still succeeds.
    EXPECT_FALSE(ApertureUnmapPages(Ctx(), 1, 2)) << "entry 2 is not in use";
    // Entry 16383 is the last one, so a count of 2 starting there runs past the table.
    EXPECT_FALSE(ApertureUnmapPages(Ctx(), 16383, 2));
    EXPECT_TRUE(ApertureUnmapPages(Ctx(), 0, 2));
    EXPECT_EQ(ChipPage(1), 0u);
    EXPECT_EQ(Hw()->aperture.pages_in_use, 0u);
}

TEST_F(ApertureTest, VariantBProgramsTheTableOffsetAndWaitsForTheEngine) {
    Boot(ChipWithBars(nivra::kDevBrenixHP));
    // The chip model is told to find the table through the sequencer registers, so ChipPage below
    // depends on the offset the boot programmed there.
    Engines()->SetApertureTableSource(plat::ApertureTableSource::SequencerOffset);
    HwState* hw = Hw();
    ASSERT_EQ(hw->aperture_initialized, 1);
    EXPECT_EQ(hw->page_table_control, 0u);
    const uint64_t offset = hw->page_table_physical - hw->frame_buffer_base;
    // The offset is spread over three registers: 0x6A takes bits 12 to 19, 0x6B bits 20 to 27, and
    // bit 0 of 0x6C takes bit 28. An offset of 0x13FF0000 would give 0xF0, 0x3F and 1. The low 12
    // bits are not carried by these registers.
    EXPECT_EQ(chip->Vga(plat::VgaFile::Sequencer, 0x6A), static_cast<uint8_t>(offset >> 12));
    EXPECT_EQ(chip->Vga(plat::VgaFile::Sequencer, 0x6B), static_cast<uint8_t>(offset >> 20));
    EXPECT_EQ(chip->Vga(plat::VgaFile::Sequencer, 0x6C) & 1, static_cast<int>((offset >> 28) & 1));

    ApertureRequest r = Request(2);
    ASSERT_TRUE(Map(&r, kApertureMapKernel));
    const PFN_NUMBER* pfn = MmGetMdlPfnArray(hw->aperture.mappings->mdl);
    EXPECT_EQ(ChipPage(1), uint64_t{pfn[1]} << 12);
    EXPECT_EQ(chip->Register(kApertureRegPageTable), 0u) << "variant B has no table register";

    // A busy engine keeps the entries: the release fails and changes nothing.
    Engines()->SetStuck(true);
    // Entries may not be withdrawn while the engine could still be using them. The marker stays in
    // the request, so the same request can be released once the engine is idle.
    EXPECT_FALSE(Release(&r));
    EXPECT_EQ(r.word8, kApertureMarker);
    EXPECT_NE(ChipPage(1), 0u);
    Engines()->SetStuck(false);
    // The register is cleared first, so bit 7 found set at the end must have been written by the
    // release that follows.
    chip->SetVga(plat::VgaFile::Sequencer, 0x6F, 0);
    ASSERT_TRUE(Release(&r));
    EXPECT_EQ(ChipPage(1), 0u);
    EXPECT_EQ(chip->Vga(plat::VgaFile::Sequencer, 0x6F) & 0x80, 0x80);
}

TEST_F(ApertureTest, StopReleasesLiveMappings) {
    // This count is taken before the boot, unlike in the failure test, because stop and remove
    // must give back what the adapter took as well as the mappings.
    const nivra_test::Holdings before = nivra_test::Holdings::Now();
    Boot(ChipWithBars(nivra::kDevKetrinK100));
    NtosSetCurrentProcess(42);
    ApertureRequest a = Request(3), b = Request(5);
    ASSERT_TRUE(Map(&a, kApertureMapUserAndKernel));
    ASSERT_TRUE(Map(&b, kApertureMapKernel));
    // A kernel block is left referenced next to the two mappings, so the stop has three kinds of
    // live state to clear: a mapping for both sides, a kernel-only mapping and a block.
    ASSERT_EQ(KernelBlockTableCreate(Ctx(), 4), 0u);
    ASSERT_NE(KernelBlockAcquire(Ctx(), 2, 100, 0), nullptr);
    ASSERT_EQ(dxgk::StopDevice(device), STATUS_SUCCESS);
    // User mappings are checked between stop and remove, so it is the stop that has to drop them.
    EXPECT_EQ(NtosUserMappingCount(42), 0u);
    ASSERT_EQ(dxgk::RemoveDevice(device), STATUS_SUCCESS);
    // The device no longer exists, and the pointer is cleared so that the teardown does not take
    // it down a second time.
    device = nullptr;
    const nivra_test::Holdings after = nivra_test::Holdings::Now();
    EXPECT_EQ(after.tracked_blocks, before.tracked_blocks);
    EXPECT_EQ(after.phys_pages, before.phys_pages);
    EXPECT_EQ(after.io_mappings, before.io_mappings);
    EXPECT_EQ(dxgk::LeakedResources(), 0u);
}

TEST_F(ApertureTest, KernelBlockTable) {
    Boot(ChipWithBars(nivra::kDevKetrinK100));
    AdapterContext* ctx = Ctx();
    // A count of 0 is refused with 122 and creates nothing, which is why the acquire and release
    // after it still find no table.
    EXPECT_EQ(KernelBlockTableCreate(ctx, 0), 122u);
    EXPECT_EQ(KernelBlockAcquire(ctx, 0, 16, 0), nullptr) << "no table yet";
    EXPECT_EQ(KernelBlockRelease(ctx, 0), 87u);
    ASSERT_EQ(KernelBlockTableCreate(ctx, 4), 0u);
    EXPECT_EQ(KernelBlockTableCreate(ctx, 9), 0u);
    EXPECT_EQ(Hw()->kernel_blocks.count, 4u) << "a second create changes nothing";

    // The baseline is taken after the table exists, so the differences below count blocks only.
    const size_t blocks = plat::TrackedLiveCount();
    auto* block = static_cast<uint8_t*>(KernelBlockAcquire(ctx, 1, 64, 0));
    ASSERT_NE(block, nullptr);
    // A new block is handed out zero-filled.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], 0);
    // A later reference may ask for fewer bytes and another pool kind. It gets the existing block
    // as it is: 32 bytes of kind 1 here return the 64-byte block made with kind 0.
    EXPECT_EQ(KernelBlockAcquire(ctx, 1, 32, 1), block) << "later references share the block";
    EXPECT_EQ(KernelBlockAcquire(ctx, 1, 64, 0), block) << "a later reference of the whole size";
    EXPECT_EQ(KernelBlockAcquire(ctx, 1, 65, 0), nullptr) << "the block never grows";
    // The acquires of 64, 32 and 64 bytes count as three references. The refused one of 65 bytes
    // adds none, and the size stays that of the first acquire.
    EXPECT_EQ(Hw()->kernel_blocks.entries[1].references, 3u);
    EXPECT_EQ(Hw()->kernel_blocks.entries[1].size, 64u);
    EXPECT_NE(KernelBlockAcquire(ctx, 3, 8, 1), nullptr);
    EXPECT_EQ(KernelBlockAcquire(ctx, 4, 8, 0), nullptr) << "index past the count";
    EXPECT_EQ(KernelBlockAcquire(ctx, 2, 8, 2), nullptr) << "pool kind 0 or 1 only";
    EXPECT_EQ(KernelBlockAcquire(ctx, 2, 0, 0), nullptr);
    // The limit is inclusive: 0x4000000 bytes are accepted and one byte more is refused.
    EXPECT_EQ(KernelBlockAcquire(ctx, 2, 0x4000001, 0), nullptr) << "at most 64 MB";
    EXPECT_NE(KernelBlockAcquire(ctx, 2, 0x4000000, 0), nullptr) << "64 MB itself";
    EXPECT_EQ(KernelBlockRelease(ctx, 2), 0u);
    // Entry 2 had a single reference, so its release freed the block at once. The two blocks still
    // counted belong to entries 1 and 3.
    EXPECT_EQ(plat::TrackedLiveCount(), blocks + 2);
    plat::FaultArm("alloc", 1);
    EXPECT_EQ(KernelBlockAcquire(ctx, 0, 8, 0), nullptr);
    EXPECT_EQ(Hw()->kernel_blocks.entries[0].references, 0u) << "a failed allocation clears the entry";

    // Entry 1 has three references. The first two releases leave the block in place, and the third
    // frees it, taking the count from two blocks to one.
    EXPECT_EQ(KernelBlockRelease(ctx, 1), 0u);
    EXPECT_EQ(KernelBlockRelease(ctx, 1), 0u);
    EXPECT_EQ(plat::TrackedLiveCount(), blocks + 2);
    EXPECT_EQ(KernelBlockRelease(ctx, 1), 0u);
    EXPECT_EQ(plat::TrackedLiveCount(), blocks + 1);
    EXPECT_EQ(KernelBlockRelease(ctx, 1), 87u) << "no reference left";
    EXPECT_EQ(KernelBlockRelease(ctx, 4), 87u);
}

TEST_F(ApertureTest, ModeMemoryCheck) {
    Boot(ChipWithBars(nivra::kDevKetrinK100));
    HwState* hw = Hw();
    // The memory is set to the fixed part plus exactly 1024 * 768 bytes, so the first mode fits
    // with nothing to spare and one more column, 768 bytes, no longer does.
    hw->memory_size = 0x800000 + 0x50008 + 1024 * 768;
    EXPECT_TRUE(ApertureModeFits(Ctx(), {1024, 768, 8}));
    EXPECT_FALSE(ApertureModeFits(Ctx(), {1025, 768, 8}));
    // Other depths: width rounded up to 16, height to 128.
    hw->memory_size = 0x800000 + 0x50008 + 1024 * 768;
    // 1009 rounds up to 1024 and 641 to 768, which lands exactly on the limit, while 1025 rounds
    // up to 1040 and goes over. The product is not multiplied by the bytes per pixel, so 32 bits
    // pass with the same memory.
    EXPECT_TRUE(ApertureModeFits(Ctx(), {1009, 641, 32}));
    EXPECT_FALSE(ApertureModeFits(Ctx(), {1025, 768, 32}));
    // By index of the default mode table: entry 6 is 1024x768 at 8 bits.
    ASSERT_NE(hw->default_mode_table, nullptr);
    EXPECT_EQ(hw->default_mode_table[6].width, 1024u);
    EXPECT_EQ(hw->default_mode_table[6].bits_per_pixel, 8u);
    EXPECT_TRUE(DispModeIndexFits(Ctx(), 6));
    // The count itself is one past the last valid index and must be refused.
    EXPECT_FALSE(DispModeIndexFits(Ctx(), hw->default_mode_count));
    // Taking one byte away is enough to turn down 1024x768, while the smaller mode at index 3
    // still fits.
    hw->memory_size -= 1;
    EXPECT_FALSE(DispModeIndexFits(Ctx(), 6));
    EXPECT_TRUE(DispModeIndexFits(Ctx(), 3)) << "800x600";
    hw->memory_size += 1;
    // The one-device variant: width x height at any depth, plus the second
    // view's mode.
    Ctx()->chip_features.mode_check_with_second_view = 1;
    EXPECT_TRUE(ApertureModeFits(Ctx(), {1024, 768, 32}));
    EXPECT_FALSE(ApertureModeFits(Ctx(), {1025, 768, 32}));
    AdapterContext second{};
    // The memory is already used up to the last byte by 1024x768, so even the tiny mode given to
    // the second view tips the sum over the limit.
    hw->view1 = &second;
    hw->display.iga_mode[1] = {1, 2, 1, 8, 60};
    EXPECT_FALSE(ApertureModeFits(Ctx(), {1024, 768, 32})) << "two more bytes for the second view";
    // The second context is a local of this test, so the pointer is cleared before anything later
    // can follow it.
    hw->view1 = nullptr;
    Ctx()->chip_features.mode_check_with_second_view = 0;
    // Off: the chip's feature flags, or an OS up to 0x500.
    Ctx()->chip_features.mode_memory_check = 0;
    // The mode needs 4096 * 4096 bytes, 16 MB, against roughly 9 MB of memory, so it can only pass
    // when the check is skipped.
    EXPECT_TRUE(ApertureModeFits(Ctx(), {4096, 4096, 32}));
    // The flag goes back on first, so that the pass below is due to the OS version alone.
    Ctx()->chip_features.mode_memory_check = 1;
    hw->os_version = 0x500;
    EXPECT_TRUE(ApertureModeFits(Ctx(), {4096, 4096, 32}));
}

}  // namespace
