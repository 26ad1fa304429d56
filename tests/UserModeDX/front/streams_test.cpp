// Vertex streams and index buffers through the device functions.
#include <gtest/gtest.h>

#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/resources.h"
#include "UserModeDX/front/streams.h"
#include "tests/UserModeDX/front/state_fixture.h"

namespace {

using nivra_test::StateTest;

// Drives stream, index buffer, user-memory stream and divider calls through the device's slots,
// then reads the outcome from the 3D context and the front end's stream table. The fixture clears
// the dirty marks at set-up, so a mark seen in a test comes from its own calls. Recording tests go
// through StateSet: op 0 starts a block, op 1 ends it and op 3 replays it.
class StreamTest : public StateTest {
protected:
    void Stream(ULONG n, HANDLE buffer, ULONG offset, ULONG stride) {
        const D3DDDIARG_SETSTREAMSOURCE a = {n, buffer, offset, stride};
        ASSERT_EQ(dev->Call(kSlotSetStreamSource, &a), S_OK);
    }
};

TEST_F(StreamTest, UnbindingKeepsOffsetAndStrideAndMarksNothing) {
    const HANDLE vb = CreateBuffer(D3DDDIRF_VERTEXBUFFER, false);
    Stream(3, vb, 16, 32);
    EXPECT_NE(hw->stream_buffer[3], nullptr);
    EXPECT_TRUE(Dirty(141));
    EXPECT_EQ(core->stream_table[3].needs_sync, 0u);
    // The bind has left its own marks, so they are cleared for the last check to see the unbind
    // alone.
    ClearDirty();
    Stream(3, nullptr, 64, 12);
    EXPECT_EQ(hw->stream_buffer[3], nullptr);
    EXPECT_EQ(hw->stream[3].offset, 64u);
    EXPECT_EQ(hw->stream[3].stride, 12u);
    EXPECT_EQ(hw->stream[3].placement, kHw3DPlacementNone);
    EXPECT_EQ(core->stream_table[3].value, 0u);
    EXPECT_EQ(AnyDirty(), 0u);
}

TEST_F(StreamTest, ABufferInLocalVideoMemoryIsSynchronisedWhenBoundAndAgainLater) {
    const HANDLE vb = CreateBuffer(D3DDDIRF_VERTEXBUFFER, true);
    const HANDLE ib = CreateBuffer(D3DDDIRF_INDEXBUFFER, true);
    // Cleared after both buffers exist, so that the counts below cover binding only.
    layer_stubs::ClearLogs();
    Stream(0, vb, 0, 16);
    const D3DDDIARG_SETINDICES idx = {ib, 2};
    ASSERT_EQ(dev->Call(kSlotSetIndices, &idx), S_OK);
    EXPECT_EQ(layer_stubs::Count("SurfSyncForDraw"), 2);
    EXPECT_EQ(hw->stream[0].placement, kHw3DPlacementLocal);
    EXPECT_EQ(core->stream_table[kD3dIndexEntry].needs_sync, 1u);
    EXPECT_TRUE(Dirty(142));
    // The stream and the index buffer are each synchronised once more, which takes the count from
    // 2 to 4.
    D3dSyncStreamSources(core);
    EXPECT_EQ(layer_stubs::Count("SurfSyncForDraw"), 4);
}

TEST_F(StreamTest, ApplicationMemoryStreamsAreNotRecorded) {
    ULONG h = 0;
    ASSERT_EQ(StateSet(0, 7, &h), S_OK);
    const UCHAR vertices[64] = {};
    const D3DDDIARG_SETSTREAMSOURCEUM um = {2, 16, vertices};
    ASSERT_EQ(dev->Call(kSlotSetStreamSourceUm, &um), S_OK);
    // Takes effect at once although a block is being recorded.
    EXPECT_EQ(hw->stream[2].address, reinterpret_cast<uintptr_t>(vertices));
    EXPECT_EQ(hw->user_memory_stream, 1u);
    // A recorded binding and divider replay; the recording changed nothing.
    const HANDLE none = nullptr;
    Stream(5, none, 8, 24);
    const D3DDDIARG_SETSTREAMSOURCEFREQ freq = {5, 3};
    ASSERT_EQ(dev->Call(kSlotSetStreamSourceFreq, &freq), S_OK);
    ASSERT_EQ(StateSet(1, 0, &h), S_OK);
    EXPECT_EQ(hw->stream[5].stride, 0u);
    EXPECT_EQ(hw->stream[5].divider, 0u);
    ASSERT_EQ(StateSet(3, 0, &h), S_OK);
    EXPECT_EQ(hw->stream[5].stride, 24u);
    EXPECT_EQ(hw->stream[5].divider, 3u);
}

TEST_F(StreamTest, ABlockOfOnlyOtherStateBindsNoStream) {
    const HANDLE vb = CreateBuffer(D3DDDIRF_VERTEXBUFFER, false);
    Stream(1, vb, 0, 16);
    ULONG h = 0;
    ASSERT_EQ(StateSet(0, 7, &h), S_OK);
    Rs(8, 2);
    ASSERT_EQ(StateSet(1, 0, &h), S_OK);
    // Changes the live binding after the recording, so a block that wrongly carried streams would
    // bring the buffer back on replay.
    Stream(1, nullptr, 0, 16);
    ASSERT_EQ(StateSet(3, 0, &h), S_OK);
    EXPECT_EQ(hw->stream_buffer[1], nullptr);
}

}  // namespace
