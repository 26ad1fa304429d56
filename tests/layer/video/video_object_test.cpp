// The video object on a generation-4 layer context: creation with every
// allocation failing in turn, the parameters, the operation rows, frame
// begin and end, the decode dispatcher's bounds and the decode-callback
// installation.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "layer/video/video_codegen.h"
#include "tests/layer/video/video_fixture.h"

namespace {

using namespace video_test;

TEST_F(VideoObjectTest, RowsOfGenerationsThreeToFiveHaveEverySlot) {
    for (ULONG row = 0; row < 3; ++row) EXPECT_EQ(VideoOpsRow(row), nullptr) << row;
    EXPECT_EQ(VideoOpsRow(6), nullptr);
    for (ULONG row = 3; row <= 5; ++row) {
        const VideoOps* ops = VideoOpsRow(row);
        ASSERT_NE(ops, nullptr);
        void* slots[kVideoOpSlots];
        // Copying the row into an array lets the loop reach each slot by number. This holds only
        // while the row is made of exactly kVideoOpSlots pointers.
        std::memcpy(slots, ops, sizeof slots);
        for (ULONG i = 0; i < kVideoOpSlots; ++i) EXPECT_NE(slots[i], nullptr) << "row " << row << " slot " << i;
    }
    // The object points at the shared row itself and not at a copy, so a handler installed in the
    // row reaches objects that already exist.
    EXPECT_EQ(own_->row, VideoOpsRow(nivra::kChipGen4));
    EXPECT_EQ(own_->identifier, -1);
    EXPECT_EQ(own_->slots, kVideoSurfaceSlots);
}

TEST_F(VideoObjectTest, CreateFailingAtEachAllocationLeavesNothing) {
    plat::FaultResetAll();
    VideoObject* v = nullptr;
    ASSERT_EQ(VideoCreateObject(ctx_, &v), 0u);
    // A clean run counts the allocations, and the loop then fails each of them once. The count is
    // read before the destroy, so it covers creation alone.
    const uint32_t allocations = plat::FaultCalls("alloc.heap");
    VideoDestroyObject(ctx_, &v);
    ASSERT_GT(allocations, 2u);
    // Taken after the trial object is gone, so it is the level every pass has to return to,
    // whether creation failed or not.
    const size_t live = plat::TrackedLiveCount();
    for (uint32_t n = 1; n <= allocations; ++n) {
        plat::FaultResetAll();
        plat::FaultArm("alloc.heap", n);
        // A non-null start value that is never followed: a failed creation has to overwrite it
        // with null.
        VideoObject* out = reinterpret_cast<VideoObject*>(&n);
        const ULONG result = VideoCreateObject(ctx_, &out);
        // Reset at once, so that the destroy and the checks below run without an armed fault.
        plat::FaultResetAll();
        if (result == 0) {  // a fence that could not be made is not fatal
            EXPECT_EQ(out->sync, nullptr) << n;
            VideoDestroyObject(ctx_, &out);
        } else {
            EXPECT_EQ(result, kVideoCreateFailed) << n;
            EXPECT_EQ(out, nullptr) << n;
        }
        // Creating an object does not make it current; that takes a separate CtxSetVideoObject
        // call.
        EXPECT_EQ(ctx_->video, own_) << n;
        EXPECT_EQ(plat::TrackedLiveCount(), live) << n;
    }
    EXPECT_EQ(VideoCreateObject(ctx_, nullptr), 0u);
}

TEST_F(VideoObjectTest, Parameters) {
    VideoObject* v = Device();
    // Parameters act on the current object, so this links v to own_.
    EXPECT_EQ(VideoSetParam(ctx_, kVideoParamLink, own_), 0u);
    VideoObject* link = nullptr;
    VideoParamRecord get{kVideoParamLink, nullptr, &link};
    EXPECT_EQ(VideoGetParam(ctx_, &get), 0u);
    EXPECT_EQ(link, own_);
    // The identifier of a linked object is its owner's.
    EXPECT_EQ(VideoSetParam(ctx_, kVideoParamIdentifier, reinterpret_cast<void*>(ULONG_PTR{7})), 0u);
    EXPECT_EQ(own_->identifier, 7);
    EXPECT_EQ(v->identifier, -1);

    const UCHAR guid[16] = {75, 1, 2, 3};
    const VideoDeviceRecord device{guid, 720, 480, 0, kVideoClassProcess};
    EXPECT_EQ(VideoSetParam(ctx_, kVideoParamDevice, &device), 0u);
    UCHAR back[16] = {};
    // The caller brings the 16 bytes the identifier is copied into. The class starts at 9 so that
    // an answer which was not written shows.
    VideoDeviceRecord answer{back, 0, 0, 0, 9};
    get = {kVideoParamDevice, nullptr, &answer};
    EXPECT_EQ(VideoGetParam(ctx_, &get), 0u);
    EXPECT_EQ(answer.device_class, kVideoClassProcess);
    EXPECT_EQ(std::memcmp(back, guid, 16), 0);

    const VideoTargetRecord none{nullptr, 0};
    EXPECT_EQ(VideoSetParam(ctx_, kVideoParamTarget, &none), kVideoRefused);
    TestSurface target(64);
    const VideoTargetRecord t{&target.s, 2};
    EXPECT_EQ(VideoSetParam(ctx_, kVideoParamTarget, &t), 0u);
    VideoTargetRecord out{};
    get = {kVideoParamTarget, nullptr, &out};
    EXPECT_EQ(VideoGetParam(ctx_, &get), 0u);
    EXPECT_EQ(out.surface, &target.s);
    EXPECT_EQ(out.index, 2u);

    // Set takes the state as the pointer's value, while get writes it through a pointer.
    EXPECT_EQ(VideoSetParam(ctx_, kVideoParamState, reinterpret_cast<void*>(ULONG_PTR{2})), 0u);
    ULONG state = 0;
    get = {kVideoParamState, nullptr, &state};
    EXPECT_EQ(VideoGetParam(ctx_, &get), 0u);
    EXPECT_EQ(state, 2u);
    // Unknown ids: ignored on set; on get the generation leaves the output.
    EXPECT_EQ(VideoSetParam(ctx_, 99, nullptr), 0u);
    get = {99, nullptr, &state};
    EXPECT_EQ(VideoGetParam(ctx_, &get), 0u);
    EXPECT_EQ(state, 2u);
    VideoFormatListRecord formats{};
    get = {kVideoParamFormats, nullptr, &formats};
    EXPECT_EQ(VideoGetParam(ctx_, &get), 0u);
    // Fatal, because the next line reads the first entry. The code holds its letters low byte
    // first: 4E, 56, 31, 32 for N, V, 1, 2.
    ASSERT_EQ(formats.count, 1u);
    EXPECT_EQ(formats.formats[0], 0x3231564Eu);  // NV12
    Drop(v);
}

TEST_F(VideoObjectTest, BeginAndEndFrame) {
    VideoObject* v = Device();
    TestSurface a(64), b(64);
    a.s.embedded_block2[0] = kVideoStatusPresented | 0x1;
    VideoFrameRequest begin{4, &a.s};
    EXPECT_EQ(VideoBeginFrame(ctx_, &begin), 0u);
    // Beginning a frame swaps the presented bit for the decoding bit and leaves the others, here
    // 0x1, as they were.
    EXPECT_EQ(VideoStatusFlags(&a.s), kVideoStatusDecoding | 0x1);
    SurfaceObject** back = nullptr;
    // The surface keeps the address of its cell in the array, not of a surface. The copy reads it
    // out of the block without a pointer cast.
    std::memcpy(&back, &a.s.embedded_block2[2], sizeof back);
    EXPECT_EQ(back, &v->buffers[kVideoKindRenderTargets].surfaces[4]);
    EXPECT_EQ(v->buffers[kVideoKindRenderTargets].count, 5u);
    begin = {1, &b.s};
    EXPECT_EQ(VideoBeginFrame(ctx_, &begin), 0u);
    // The count is the highest index used plus one: index 4 made it 5 and a later index 1 does not
    // lower it, while the current index does follow.
    EXPECT_EQ(v->buffers[kVideoKindRenderTargets].count, 5u);
    EXPECT_EQ(v->buffers[kVideoKindRenderTargets].index, 1u);
    // An index past the surface array is refused, nothing written.
    begin = {kVideoSurfaceSlots, &b.s};
    EXPECT_EQ(VideoBeginFrame(ctx_, &begin), kVideoRefused);
    EXPECT_EQ(v->buffers[kVideoKindRenderTargets].count, 5u);

    VideoFrameRequest end{4, nullptr};
    EXPECT_EQ(VideoEndFrame(ctx_, &end), 0u);
    EXPECT_EQ(end.surface, &a.s);
    // The request's surface is an output, looked up by index. Cell 3 was never filled, so the
    // pointer passed in is replaced with null.
    end = {3, &a.s};
    EXPECT_EQ(VideoEndFrame(ctx_, &end), 0u);
    EXPECT_EQ(end.surface, nullptr);
    // Past the array, ending a frame still answers 0 and gives a null surface, where beginning one
    // is refused.
    end = {0xFFFFFFFF, &a.s};
    EXPECT_EQ(VideoEndFrame(ctx_, &end), 0u);
    EXPECT_EQ(end.surface, nullptr);
    Drop(v);
}

// Buffers a hostile application could hand over: each refused before
// anything is recorded.
TEST_F(VideoObjectTest, DispatcherBoundsEveryIndexAndRange) {
    VideoObject* v = Device();
    TestSurface buffer(256);
    struct Case {
        const char* what;
        VideoBufferDesc desc;
        ULONG result;
    };
    // The surface has 256 bytes. 0xFFFFFFF0 + 0x20 wraps to 0x10, which a plain sum would accept.
    // The block at 220 ends at 256 with its stated 36 bytes, but the 44 bytes of a picture block
    // would reach 264. The last two cases end exactly at 256 and are accepted.
    const Case cases[] = {
        {"no surface, no data", {{kVideoKindMacroblocks, 0, 0, 16, 0, 0, 0, 0, 0}, nullptr, nullptr}, kVideoRefused},
        {"index at the slot count", {{kVideoKindMacroblocks, kVideoSurfaceSlots, 0, 16, 0, 0, 0, 0, 0}, &buffer.s, nullptr}, kVideoRefused},
        {"huge index", {{kVideoKindMacroblocks, 0xFFFFFFFF, 0, 16, 0, 0, 0, 0, 0}, &buffer.s, nullptr}, kVideoRefused},
        {"kind past the records", {{kVideoBufferKinds, 0, 0, 16, 0, 0, 0, 0, 0}, &buffer.s, nullptr}, kVideoRefused},
        {"size past the surface", {{kVideoKindMacroblocks, 0, 0, 257, 0, 0, 0, 0, 0}, &buffer.s, nullptr}, kVideoRefused},
        {"offset + size wraps", {{kVideoKindMacroblocks, 0, 0xFFFFFFF0, 0x20, 0, 0, 0, 0, 0}, &buffer.s, nullptr}, kVideoRefused},
        {"short picture block", {{kVideoKindPictureParams, 0, 0, 43, 0, 0, 0, 0, 0}, &buffer.s, buffer.memory.data()}, kVideoRefused},
        {"picture block past the end", {{kVideoKindPictureParams, 0, 220, 36, 0, 0, 0, 0, 0}, &buffer.s, buffer.memory.data()}, kVideoRefused},
        {"last cell", {{kVideoKindMacroblocks, kVideoSurfaceSlots - 1, 0, 256, 0, 0, 0, 0, 0}, &buffer.s, nullptr}, 0},
        {"slice control", {{kVideoKindSlices, 1, 128, 128, 0, 0, 0, 0, 0}, &buffer.s, nullptr}, 0},
    };
    for (const Case& c : cases) {
        // A kind past the records has none of its own, so record 0 stands in to keep this read
        // inside the array, and the comparison below is skipped for it.
        const VideoBufferRecord before = v->buffers[c.desc.kind < kVideoBufferKinds ? c.desc.kind : 0];
        EXPECT_EQ(VideoSubmitBuffer(ctx_, &c.desc), c.result) << c.what;
        if (c.result != 0 && c.desc.kind < kVideoBufferKinds) {
            EXPECT_EQ(std::memcmp(&before, &v->buffers[c.desc.kind], sizeof before), 0) << c.what;
        }
    }
    EXPECT_EQ(v->buffers[kVideoKindMacroblocks].surfaces[kVideoSurfaceSlots - 1], &buffer.s);
    EXPECT_EQ(v->buffers[kVideoKindSlices].offset, 128u);
    Drop(v);
}

TEST_F(VideoObjectTest, PictureParametersCopiedAndCorrectedByMode) {
    struct Case {
        ULONG mode;
        UCHAR structure, precision;  // bytes 17 and 22 as stored
    };
    // Mode 75 keeps both bytes as sent. For the other two, byte 17 goes from 0xFF to 0x03 and byte
    // 22 drops by 8: 0x14 to 0x0C and 0x15 to 0x0D.
    const Case cases[] = {{75, 0xFF, 0x14}, {0x91, 0x03, 0x0C}, {0xA1, 0x03, 0x0D}};
    for (const Case& c : cases) {
        // A new object for each mode, so that no parameters or mode flag carry over from the case
        // before.
        VideoObject* v = Device();
        VideoDecodeModeRecord mode{};
        mode.mode = c.mode;
        // Has to come before the buffer, because the corrections depend on the mode already set.
        EXPECT_EQ(VideoSetDecodeMode(ctx_, &mode), 0u);
        EXPECT_EQ(v->mpeg2, c.mode == 75 ? 1u : 0u);
        TestSurface buffer(64);
        // Each byte holds its own position in the block, which starts 8 bytes into the surface. A
        // copy that ignored the offset would put 4 into byte 12 instead of 12. Bytes 0 and 1 hold
        // 0 and 1, which read low byte first give the picture index 256.
        for (ULONG i = 0; i < 44; ++i) buffer.memory[8 + i] = static_cast<UCHAR>(i);
        buffer.memory[8 + 17] = 0xFF;
        buffer.memory[8 + 22] = c.mode == 0xA1 ? 0x15 : 0x14;
        const VideoBufferDesc d{{kVideoKindPictureParams, 0, 8, 44, 0, 0, 0, 0, 0}, &buffer.s, buffer.memory.data()};
        // Copied and corrected before the mode's handler, which refuses the
        // block's picture index 256 for the WMV9/VC-1 modes.
        EXPECT_EQ(VideoSubmitBuffer(ctx_, &d), c.mode == 75 ? 0u : kVdecRefused) << c.mode;
        EXPECT_EQ(v->picture_params[17], c.structure) << c.mode;
        EXPECT_EQ(v->picture_params[22], c.precision) << c.mode;
        EXPECT_EQ(v->picture_params[12], 12u);
        Drop(v);
    }
}

// Slot 35 by decode mode: rows 3 and 4 get the MPEG-2 execution for the
// MPEG-2 modes and the command generation's handlers for modes 14/15, WMV9
// and VC-1, row 5 keeps its own; other modes change nothing.
TEST_F(VideoObjectTest, DecodeCallbackInstallationByMode) {
    // Row 5 is not changed by any mode here, so its handler also serves as the expected value for
    // rows 3 and 4 when a mode installs nothing.
    const auto builtin = VideoOpsRow(nivra::kChipGen5)->Execute;
    struct Case {
        ULONG mode;
        ULONG (*installs)(LayerContext*, ULONG*);
    };
    const Case cases[] = {{75, VideoMpeg2Execute},  {0, VideoMpeg2Execute},         {10, VideoMpeg2Execute},
                          {13, VideoMpeg2Execute},  {14, VdecMode14Execute},        {144, VdecWmv9OnResidual},
                          {161, VdecVc1OnResidual}, {9, nullptr}};
    for (const Case& c : cases) {
        // The rows are shared and outlive the object, so without this reset mode 9 would still
        // find the handler that mode 161 installed.
        VideoResetDecodeCallbacks();
        VideoObject* v = Device();
        VideoDecodeModeRecord mode{};
        mode.mode = c.mode;
        EXPECT_EQ(VideoSetDecodeMode(ctx_, &mode), 0u);
        const auto expected = c.installs ? c.installs : builtin;
        EXPECT_EQ(VideoOpsRow(nivra::kChipGen3)->Execute, expected) << c.mode;
        EXPECT_EQ(VideoOpsRow(nivra::kChipGen4)->Execute, expected) << c.mode;
        EXPECT_EQ(VideoOpsRow(nivra::kChipGen5)->Execute, builtin) << c.mode;
        // Every object of the generation sees the installed row.
        EXPECT_EQ(own_->row->Execute, expected) << c.mode;
        Drop(v);
    }
}

TEST_F(VideoObjectTest, DestroyFreesProcessorAndFence) {
    const size_t live = plat::TrackedLiveCount();
    VideoObject* v = Device();
    EXPECT_NE(v->processor, nullptr);
    ASSERT_NE(v->sync, nullptr);
    Drop(v);
    EXPECT_EQ(plat::TrackedLiveCount(), live);
    // Every destroy gives its fence back: the adapter's fence slots never run out.
    for (ULONG i = 0; i < 2 * kFenceTableEntries; ++i) {
        VideoObject* again = Device();
        ASSERT_NE(again->sync, nullptr) << i;
        Drop(again);
    }
    VideoObject* none = nullptr;
    EXPECT_EQ(VideoDestroyObject(ctx_, &none), 0u);
}

}  // namespace
