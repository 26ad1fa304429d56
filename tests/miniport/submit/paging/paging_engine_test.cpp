// Paging buffers run by the CPU interpreter against the chip's engines: the
// DMA channels move the bytes between system pages and video memory, the
// 2D engine fills.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "miniport/submit/cpu_interpreter.h"
#include "miniport/submit/paging.h"
#include "platform/base/physmem.h"
#include "tests/miniport/submit/cpu_interpreter/cpu_interpreter_fixture.h"

namespace {

// Checks paging buffers by their effect on memory. A test prepares system pages or video memory,
// Run has the driver build the operation and executes each buffer, and the test then compares the
// bytes through pointers of its own. Transfer fills in the arguments for a copy, with segment 0
// for system pages and 1 for video memory. Each test also checks that the first byte or word past
// the operation is untouched and that the engine reports no fault.
constexpr uint32_t kPage = 4096;

class PagingEngineTest : public cpu_test::EngineWindowTest {
protected:
    void SetUp() override {
        EngineWindowTest::SetUp();
        ctx.segment_local = 1;
        ctx.segment_aperture = 0;
    }
    // MmFreePagesFromMdl gives back the pages but not the MDL, which needs its own
    // ExFreePoolWithTag. The scatter setting is put back as well, so it does not carry into later
    // tests.
    void TearDown() override {
        for (MDL* m : mdls_) {
            MmFreePagesFromMdl(m);
            ExFreePoolWithTag(m, 0);
        }
        mdls_.clear();
        NtosSetPagesForMdlBehaviour(false, 0);
        EngineWindowTest::TearDown();
    }

    // System pages for `bytes`, scattered or in one run.
    MDL* Pages(size_t bytes, bool scatter) {
        NtosSetPagesForMdlBehaviour(scatter, 0);
        MDL* m = MmAllocatePagesForMdl(MakePhysical(0), MakePhysical(0xFFFFFFFFull), MakePhysical(0), bytes);
        EXPECT_NE(m, nullptr);
        if (m) mdls_.push_back(m);
        return m;
    }
    // Valid for one page only: frame 0x123 gives physical 0x123000, and the next page of a
    // scattered MDL lies elsewhere.
    static uint8_t* PageBytes(MDL* m, size_t page) {
        return static_cast<uint8_t*>(plat::PhysToHost(uint64_t{MmGetMdlPfnArray(m)[page]} * kPage, kPage));
    }
    // A linear congruential generator, so the same seed gives the same bytes. Neighbouring pages
    // differ, which makes a page copied to the wrong place show up.
    static void Scribble(uint8_t* p, size_t n, uint32_t seed) {
        for (size_t i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            p[i] = uint8_t(seed >> 16);
        }
    }
    static bool Consecutive(MDL* m) {
        const size_t pages = AddressAndSizeToSpanPages(MmGetMdlVirtualAddress(m), MmGetMdlByteCount(m));
        for (size_t i = 1; i < pages; ++i) {
            if (MmGetMdlPfnArray(m)[i] != MmGetMdlPfnArray(m)[i - 1] + 1) return false;
        }
        return true;
    }

    // Builds the operation in paging buffers of `buffer_bytes` and runs each
    // through the CPU interpreter; returns the number of buffers.
    uint32_t Run(DXGKARG_BUILDPAGINGBUFFER args, uint32_t buffer_bytes = 0x10000) {
        std::vector<uint32_t> buffer(buffer_bytes / 4);
        uint32_t buffers = 0;
        NTSTATUS status;
        // args is one copy kept across rounds, so what the builder changes in it carries over,
        // apart from the buffer pointer and size. Each buffer runs before the next is built,
        // because both use the same storage.
        do {
            args.pDmaBuffer = buffer.data();
            args.DmaSize = buffer_bytes;
            status = DxgkDdiBuildPagingBuffer(&ctx, &args);
            EXPECT_TRUE(status == STATUS_SUCCESS || status == STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER) << status;
            // The builder moves pDmaBuffer past the last word it wrote, so the distance from the
            // start is the length to execute.
            const auto n = uint32_t(static_cast<uint32_t*>(args.pDmaBuffer) - buffer.data());
            CpuExecResult r{};
            EXPECT_EQ(CpuExecuteBuffer(&ctx, buffer.data(), n, kCpuBufferKernel, &r), STATUS_SUCCESS)
                << "stopped " << r.stop << " at " << r.stop_word;
            // The limit of 1000 keeps a builder that makes no progress from looping for ever.
            ++buffers;
        } while (status == STATUS_GRAPHICS_INSUFFICIENT_DMA_BUFFER && buffers < 1000);
        return buffers;
    }
    DXGKARG_BUILDPAGINGBUFFER Transfer(ULONG src, ULONG dst, MDL* mdl, uint64_t local, uint64_t bytes) {
        DXGKARG_BUILDPAGINGBUFFER a{};
        a.Operation = DXGK_OPERATION_TRANSFER;
        a.Transfer.TransferSize = bytes;
        a.Transfer.Source.SegmentId = src;
        a.Transfer.Destination.SegmentId = dst;
        // The system side is described by its MDL and the video side by an offset; src decides
        // which of them is the source.
        if (src == 0) {
            a.Transfer.Source.pMdl = mdl;
            a.Transfer.Destination.SegmentAddress.QuadPart = int64_t(local);
        } else {
            a.Transfer.Source.SegmentAddress.QuadPart = int64_t(local);
            a.Transfer.Destination.pMdl = mdl;
        }
        return a;
    }
    uint8_t* Video(uint64_t offset) { return chip->FrameBuffer() + offset; }

    std::vector<MDL*> mdls_;
};

TEST_F(PagingEngineTest, SystemToVideoTransferCopiesTheBytes) {
    struct Case {
        const char* what;
        bool scatter;
        size_t bytes;
        uint32_t buffer;
    };
    const Case cases[] = {
        {"one run of pages", false, 6 * kPage, 0x10000},
        {"scattered pages", true, 6 * kPage, 0x10000},
        {"scattered pages and a short last page", true, 5 * kPage + 100, 0x10000},
        {"scattered pages over several small buffers", true, 9 * kPage, 160},
    };
    // Doubles as the seed. Each case gets its own megabyte, so bytes left by an earlier case
    // cannot pass for a copy.
    uint64_t local = 0x100000;
    for (const Case& c : cases) {
        MDL* m = Pages(c.bytes, c.scatter);
        ASSERT_NE(m, nullptr);
        // Without this a scattered case could run on pages that happen to be consecutive and prove
        // nothing.
        ASSERT_EQ(Consecutive(m), !c.scatter) << c.what;
        std::vector<uint8_t> source(c.bytes);
        Scribble(source.data(), c.bytes, uint32_t(local));
        for (size_t done = 0, page = 0; done < c.bytes; done += kPage, ++page) {
            std::memcpy(PageBytes(m, page), source.data() + done, std::min<size_t>(kPage, c.bytes - done));
        }
        std::memset(Video(local), 0xEE, c.bytes + kPage);
        const uint64_t transfers = eng->Stats().dma_transfers;

        const uint32_t buffers = Run(Transfer(0, 1, m, local, c.bytes), c.buffer);
        EXPECT_EQ(std::memcmp(Video(local), source.data(), c.bytes), 0) << c.what;
        EXPECT_EQ(Video(local)[c.bytes], 0xEE) << c.what << ": a byte past the transfer";
        // A consecutive run goes as one transfer, scattered pages as one each: 5 * 4096 + 100
        // bytes give (20580 + 4095) / 4096 = 6.
        EXPECT_EQ(eng->Stats().dma_transfers - transfers, c.scatter ? (c.bytes + kPage - 1) / kPage : 1)
            << c.what;
        EXPECT_EQ(buffers > 1, c.buffer < 0x1000) << c.what;
        EXPECT_EQ(eng->FaultText(), "") << c.what;
        local += 0x100000;
    }
}

TEST_F(PagingEngineTest, VideoToSystemTransferCopiesTheBytes) {
    // These 28684 bytes span 8 pages, the last holding just 12, so byte 12 of page 7 is the first
    // that must stay 0.
    const size_t bytes = 7 * kPage + 12;
    MDL* m = Pages(bytes, true);
    ASSERT_NE(m, nullptr);
    Scribble(Video(0x300000), bytes, 7);
    for (size_t page = 0; page < 8; ++page) std::memset(PageBytes(m, page), 0, kPage);
    Run(Transfer(1, 0, m, 0x300000, bytes));
    for (size_t done = 0, page = 0; done < bytes; done += kPage, ++page) {
        const size_t n = std::min<size_t>(kPage, bytes - done);
        EXPECT_EQ(std::memcmp(PageBytes(m, page), Video(0x300000 + done), n), 0) << "page " << page;
    }
    EXPECT_EQ(PageBytes(m, 7)[12], 0) << "a byte past the transfer";
    EXPECT_EQ(eng->FaultText(), "");
}

TEST_F(PagingEngineTest, FillsWriteThePatternOverTheWholeSize) {
    struct Case {
        const char* what;
        uint64_t offset;
        size_t bytes;
    };
    const Case cases[] = {
        {"12 KB", 0x10000, 12 * 1024},
        {"12 KB and a partial line", 0x20000, 12 * 1024 + 100},
        {"under one line", 0x30000, 1000},
        {"16 MB", 0x1000000, 16u << 20},
    };
    const uint32_t pattern = 0x5A0FF0A5;
    for (const Case& c : cases) {
        std::memset(Video(c.offset), 0, c.bytes + kPage);
        DXGKARG_BUILDPAGINGBUFFER a{};
        a.Operation = DXGK_OPERATION_FILL;
        a.Fill.FillSize = c.bytes;
        a.Fill.FillPattern = pattern;
        a.Fill.Destination.SegmentId = 1;
        a.Fill.Destination.SegmentAddress.QuadPart = int64_t(c.offset);
        Run(a);
        const uint32_t* words = reinterpret_cast<const uint32_t*>(Video(c.offset));
        size_t wrong = 0;
        // Counted rather than checked word by word, so a failed 16 MB fill gives one message and
        // not up to 4194304.
        for (size_t i = 0; i < c.bytes / 4; ++i) wrong += words[i] != pattern;
        EXPECT_EQ(wrong, 0u) << c.what;
        // The index of the first word past the fill: 12388 bytes give word 3097, which the memset
        // above left at 0.
        EXPECT_EQ(words[(c.bytes + 3) / 4], 0u) << c.what << ": past the fill";
        EXPECT_EQ(eng->FaultText(), "") << c.what;
    }
}

}  // namespace
