// Buffer-object hooks and the stream buffer's synchronisation objects on an
// attached context, entered through the GL buffer entry points: storage
// reused on a smaller size and made again on a larger one, sub-data,
// map/unmap and read-back, a failed allocation and its retry, delete; the
// four objects of the stream buffer, the fence count and a bounded wait.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "OpenGLCore/backend/gl_hw_buffers.h"
#include "OpenGLCore/backend/gl_hw_sync.h"
#include "OpenGLCore/core/gl_objects.h"
#include "layer/hal/adapter_hal.h"
#include "layer/surface/surface_place.h"
#include "nivra/chip_ids.h"
#include "tests/OpenGLCore/backend/gl_backend_fixture.h"
#include "tests/OpenGLCore/objects/gl_call.h"

namespace nivra_test {
namespace {

constexpr GLenum kArray = 0x8892, kWriteOnly = 0x88B9, kStreamDraw = 0x88E0;

uint32_t g_place_calls = 0;
bool g_fail_place = false;
uint32_t CountingPlace(LayerContext* device, SurfacePlaceDesc* desc) {
    ++g_place_calls;
    return g_fail_place ? 3 : PlaceSurface(device, desc);
}

class GlHwBuffersTest : public GlBackEndTest {
protected:
    void SetUp() override {
        // Chip code 7 gives buffer objects local, then non-local storage.
        ASSERT_NO_FATAL_FAILURE(Load(nivra::kDevBrenixHC));
        ctx = Current();
        state = __glHwState(ctx);
        ASSERT_NE(state, nullptr);
        ASSERT_NE(state->kind_pair[0][0], 0u);
        g_place_calls = 0;
        g_fail_place = false;
        __glHwSetPlaceSurface(&CountingPlace);
        GLuint name = 0;
        GlCall(kSlot_glGenBuffers, 1, &name);
        GlCall(kSlot_glBindBuffer, kArray, name);
        buffer = ctx->buffers.bound[0];
        ASSERT_NE(buffer, nullptr);
    }
    void TearDown() override {
        __glHwSetPlaceSurface(nullptr);
        GlBackEndTest::TearDown();
    }
    GlHwBufferRecord* R() { return static_cast<GlHwBufferRecord*>(buffer->backend); }
    void Data(size_t size, const void* data) {
        GlCall(kSlot_glBufferData, kArray, static_cast<intptr_t>(size), data, kStreamDraw);
    }
    std::vector<uint8_t> Read(intptr_t offset, intptr_t size) {
        std::vector<uint8_t> out(static_cast<size_t>(size));
        GlCall(kSlot_glGetBufferSubData, kArray, offset, size, out.data());
        return out;
    }
    GlContext* ctx = nullptr;
    GlHwBackEndState* state = nullptr;
    GlBufferObject* buffer = nullptr;
};

TEST_F(GlHwBuffersTest, StorageIsReusedWhenSmallerAndMadeAgainWhenLarger) {
    ASSERT_NE(R(), nullptr);  // the bind of a new name made the record
    std::vector<uint8_t> bytes(1024);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    Data(256, bytes.data());
    EXPECT_EQ(GlError(), 0u);
    ASSERT_NE(R()->storage.surface, nullptr);
    EXPECT_EQ(R()->allocated, 256u);
    EXPECT_NE(R()->storage.pool, 0u);
    EXPECT_EQ(R()->fence, __glHwContextStreamFence(state, 1));
    SurfaceObject* first = R()->storage.surface;
    EXPECT_EQ(std::memcmp(R()->storage.cpu, bytes.data(), 256), 0);

    // The same and a smaller size keep the storage.
    Data(256, bytes.data() + 1);
    Data(100, bytes.data() + 2);
    EXPECT_EQ(g_place_calls, 1u);
    EXPECT_EQ(R()->storage.surface, first);
    EXPECT_EQ(R()->allocated, 256u);
    EXPECT_EQ(std::memcmp(R()->storage.cpu, bytes.data() + 2, 100), 0);
    // A larger one frees it and makes another.
    Data(1024, bytes.data());
    EXPECT_EQ(g_place_calls, 2u);
    EXPECT_EQ(R()->allocated, 1024u);
    EXPECT_EQ(std::memcmp(R()->storage.cpu, bytes.data(), 1024), 0);

    // Sub-data lands in the storage; the read-back sees it.
    const uint8_t patch[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    GlCall(kSlot_glBufferSubData, kArray, intptr_t{16}, intptr_t{8}, patch);
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(R()->storage.cpu) + 16, patch, 8), 0);
    EXPECT_EQ(Read(16, 8), std::vector<uint8_t>(patch, patch + 8));

    // A mapping is the storage; after the unmap the object's own copy has
    // what was written through it.
    auto* map = GlCall<uint8_t*>(kSlot_glMapBuffer, kArray, kWriteOnly);
    ASSERT_EQ(map, R()->storage.cpu);
    std::memset(map + 100, 0xEE, 10);
    EXPECT_EQ(GlCall<GLboolean>(kSlot_glUnmapBuffer, kArray), 1);
    EXPECT_EQ(buffer->data[105], 0xEE);
    EXPECT_EQ(Read(100, 10), std::vector<uint8_t>(10, 0xEE));
    EXPECT_EQ(GlError(), 0u);

    GLuint name = buffer->name;
    GlCall(kSlot_glDeleteBuffers, 1, &name);
    EXPECT_EQ(GlError(), 0u);
}

TEST_F(GlHwBuffersTest, AFailedAllocationKeepsNoSizeSoTheRetryAllocates) {
    const std::vector<uint8_t> bytes(512, 0x5A);
    g_fail_place = true;
    Data(512, bytes.data());
    EXPECT_EQ(GlError(), static_cast<uint32_t>(GL_OUT_OF_MEMORY));
    EXPECT_EQ(R()->allocated, 0u);
    EXPECT_EQ(R()->storage.pool, 0u);
    EXPECT_EQ(R()->storage.surface, nullptr);
    // Both pools were tried, two eviction rounds found nothing to free.
    EXPECT_EQ(g_place_calls, 2u);
    g_fail_place = false;
    Data(512, bytes.data());
    EXPECT_EQ(GlError(), 0u);
    ASSERT_NE(R()->storage.surface, nullptr);
    EXPECT_EQ(std::memcmp(R()->storage.cpu, bytes.data(), 512), 0);
}

TEST_F(GlHwBuffersTest, WithoutBufferPoolsTheObjectsOwnCopyServes) {
    state->kind_pair[0][0] = 0;  // as chip codes 4 and 6
    const std::vector<uint8_t> bytes(64, 0x33);
    Data(64, bytes.data());
    EXPECT_EQ(GlError(), 0u);
    EXPECT_EQ(R()->storage.pool, 0u);
    EXPECT_EQ(g_place_calls, 0u);
    const uint8_t patch[4] = {9, 9, 9, 9};
    GlCall(kSlot_glBufferSubData, kArray, intptr_t{4}, intptr_t{4}, patch);
    EXPECT_EQ(Read(0, 8), (std::vector<uint8_t>{0x33, 0x33, 0x33, 0x33, 9, 9, 9, 9}));
    // The mapping is the object's copy.
    auto* map = GlCall<uint8_t*>(kSlot_glMapBuffer, kArray, kWriteOnly);
    EXPECT_EQ(map, buffer->data);
    EXPECT_EQ(GlCall<GLboolean>(kSlot_glUnmapBuffer, kArray), 1);
}

TEST_F(GlHwBuffersTest, TheStreamBufferHasFourObjectsAndFencesAreCounted) {
    ASSERT_EQ(__glHwCreateStreamBuffer(ctx, state), 1);
    GlHwStreamBuffer slot = __glHwStreamSlot(state);
    for (uint32_t i = 0; i < kGlHwStreamSyncObjects; ++i) {
        ASSERT_NE(slot.sync[i], nullptr) << i;
        for (uint32_t k = 0; k < i; ++k) EXPECT_NE(slot.sync[i], slot.sync[k]);
    }
    EXPECT_EQ(__glHwGetStreamFence(&slot, 4), nullptr);
    uint32_t before = 0, after = 0;
    __glHwGetFenceCounter(nullptr, &before);
    SyncObject* next = nullptr;
    __glHwNextStreamFence(&slot, &next);
    EXPECT_EQ(next, slot.sync[1]);
    __glHwGetFenceCounter(nullptr, &after);
    EXPECT_EQ(after, before + 1);
    // An object never signalled is reached at once.
    EXPECT_EQ(__glHwWaitFence(ctx, slot.sync[2]), 1);
    EXPECT_EQ(__glHwPollFence(slot.sync[2]), 1);
    __glHwDestroyStreamBuffer(ctx, state);
    EXPECT_EQ(__glHwStreamSlot(state).sync[0], nullptr);
}

TEST_F(GlHwBuffersTest, LocalStreamBuffersAreMadeAgainAndVertexStreamRecordsStartFilled) {
    ASSERT_EQ(__glHwCreateStreamBuffer(ctx, state), 1);
    ASSERT_EQ(__glHwStreamSlot(state).buffer.pool, 1u);  // local video memory
    GlHwStreamRequest take{64, nullptr, 0};
    ASSERT_EQ(__glHwReserveStreamSpace(ctx, state, &take), 1);
    __glHwAdvanceStreamBuffer(state, 64);
    const uint32_t calls = g_place_calls;
    EXPECT_EQ(__glHwRecreateLocalStreamBuffers(ctx, state), 0u);
    EXPECT_EQ(g_place_calls, calls + 1);
    const GlHwStreamBuffer slot = __glHwStreamSlot(state);
    ASSERT_NE(slot.buffer.surface, nullptr);
    EXPECT_EQ(slot.buffer.size, kGlHwStreamInitialBytes);
    EXPECT_EQ(slot.write, slot.buffer.cpu);  // writing starts again at the start
    // A failed allocation is counted and leaves the slot without storage;
    // the next request makes it again.
    g_fail_place = true;
    EXPECT_EQ(__glHwRecreateLocalStreamBuffers(ctx, state), 1u);
    EXPECT_EQ(__glHwStreamSlot(state).buffer.surface, nullptr);
    EXPECT_EQ(__glHwReserveStreamSpace(ctx, state, &take), 0);
    EXPECT_EQ(take.out_pointer, nullptr);
    g_fail_place = false;
    ASSERT_EQ(__glHwReserveStreamSpace(ctx, state, &take), 1);
    EXPECT_NE(take.out_pointer, nullptr);
    __glHwDestroyStreamBuffer(ctx, state);

    GlHwVertexStream a, b;
    std::memset(&a, 0xCD, sizeof a);
    __glHwInitVertexStreamRecord(&a, 0);
    __glHwInitVertexStreamRecord(&b, 1);
    EXPECT_EQ(a.type, 4u);
    EXPECT_EQ(b.type, 5u);
    EXPECT_EQ(a.usage, 5u);
    EXPECT_EQ(a.self, &a);
    EXPECT_EQ(a.surface, nullptr);
    EXPECT_EQ(a.words[0] | a.words2[1] | a.tail[3], 0u);
}

}  // namespace
}  // namespace nivra_test
