// Event and occlusion queries through the device functions and the legacy
// path's response buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "UserModeDX/front/queries.h"
#include "tests/UserModeDX/front/state_fixture.h"

namespace {

using nivra_test::StateTest;

// Queries are named here by a ULONG id. The device functions take the same number widened into a
// HANDLE, while the core functions such as D3dFindQuery take it as it is.
class QueryTest : public StateTest {
protected:
    // EXPECT rather than ASSERT is used because gtest's fatal assertions need a void function.
    // After a failed creation the id is whatever the call left in hQuery, which starts as null.
    ULONG Create(ULONG type) {
        D3DDDIARG_CREATEQUERY q = {type, nullptr};
        EXPECT_EQ(dev->Call(kSlotCreateQuery, &q), S_OK);
        return static_cast<ULONG>(reinterpret_cast<uintptr_t>(q.hQuery));
    }
    HRESULT Issue(ULONG id, ULONG flags) {
        const D3DDDIARG_ISSUEQUERY a = {reinterpret_cast<HANDLE>(static_cast<uintptr_t>(id)), flags};
        return dev->Call(kSlotIssueQuery, &a);
    }
    // Void so that ASSERT_EQ can be used. A failure here ends only this helper, and the calling
    // test goes on.
    void Draw() {
        const ULONG args[3] = {4, 0, 1};
        ASSERT_EQ(dev->Call(kSlotDrawPrimitive, args), S_OK);
    }
};

TEST_F(QueryTest, CreateRefusesOtherTypesAndAnswersOutOfMemory) {
    D3DDDIARG_CREATEQUERY q = {4, nullptr};
    EXPECT_EQ(dev->Call(kSlotCreateQuery, &q), E_INVALIDARG);
    // Create returns an id that is now in use, and asking the core to create a second query under
    // that id must fail instead of replacing the first.
    EXPECT_EQ(D3dCreateQuery(core, Create(kQueryEvent), kQueryEvent), E_INVALIDARG);  // a live handle
    // Armed after the successful creation above, so that the failed allocation falls in the
    // occlusion query created next.
    plat::FaultArm("alloc.heap", 1);
    q.QueryType = kQueryOcclusion;
    EXPECT_EQ(dev->Call(kSlotCreateQuery, &q), E_OUTOFMEMORY);
    plat::FaultDisarm("alloc.heap");
}

TEST_F(QueryTest, AnOcclusionQueryWithNoDrawsIsZeroWithoutCounters) {
    const ULONG q = Create(kQueryOcclusion);
    ASSERT_EQ(Issue(q, D3DDDIISSUE_BEGIN), S_OK);
    EXPECT_EQ(core->open_occlusion, 1u);
    ASSERT_EQ(Issue(q, D3DDDIISSUE_END), S_OK);
    EXPECT_EQ(core->open_occlusion, 0u);
    const D3dQuery* r = D3dFindQuery(core, q);
    EXPECT_EQ(r->ready, 1u);
    EXPECT_EQ(r->value, 0u);
    EXPECT_EQ(r->sync[0], nullptr);
    UCHAR buf[64] = {};
    // 20 bytes are one response: an 8-byte header followed by a 12-byte entry of id, value size
    // and value.
    ASSERT_EQ(D3dWriteQueryResponses(core, buf, sizeof buf), 20u);
    EXPECT_EQ(buf[0], 88);
    ULONG entry[3];
    // Copied out with memcpy because a UCHAR buffer gives no alignment guarantee for ULONG reads.
    std::memcpy(entry, buf + 8, sizeof entry);
    EXPECT_EQ(entry[0], q);
    EXPECT_EQ(entry[1], 4u);
    EXPECT_EQ(entry[2], 0u);
    // Answered once: the query has left the pending list.
    EXPECT_EQ(D3dWriteQueryResponses(core, buf, sizeof buf), 0u);
}

TEST_F(QueryTest, AnOcclusionQueryAroundADrawUsesAnEndObjectAndAFence) {
    const ULONG q = Create(kQueryOcclusion);
    ASSERT_EQ(Issue(q, D3DDDIISSUE_BEGIN), S_OK);
    Draw();
    ASSERT_EQ(Issue(q, D3DDDIISSUE_END), S_OK);
    const D3dQuery* r = D3dFindQuery(core, q);
    // With a draw between begin and end the answer is not known at once. The query holds sync
    // objects and stays unready, unlike the case without draws, where sync[0] is null and ready is
    // already 1.
    EXPECT_EQ(r->ready, 0u);
    EXPECT_NE(r->sync[0], nullptr);
    EXPECT_NE(r->sync[2], nullptr);
    UCHAR buf[32] = {};
    // The writer answers this query although its ready flag was 0 just before, so the caller needs
    // no wait of its own.
    EXPECT_EQ(D3dWriteQueryResponses(core, buf, sizeof buf), 20u);
    EXPECT_EQ(r->sync[0], nullptr);  // released once answered
    EXPECT_EQ(r->state, 0u);
}

TEST_F(QueryTest, EventQueryEndedTwiceReleasesTheFirstFenceAndSignalsAgain) {
    const ULONG q = Create(kQueryEvent);
    ASSERT_EQ(Issue(q, D3DDDIISSUE_END), S_OK);
    const D3dQuery* r = D3dFindQuery(core, q);
    ASSERT_NE(r->sync[0], nullptr);
    // The value is saved as a number because the second end replaces what sync[0] refers to. The
    // pointer must not be kept across that call.
    const ULONG first = r->sync[0]->fence_value;
    ASSERT_EQ(Issue(q, D3DDDIISSUE_END), S_OK);
    EXPECT_GT(r->sync[0]->fence_value, first);
    // One pending entry, not two.
    ULONG pending = 0;
    // The pending list is circular with its head inside the core, so the walk ends on coming back
    // to the head, not on null.
    for (D3dListNode* n = core->second_list.next; n != &core->second_list; n = n->next) ++pending;
    EXPECT_EQ(pending, 1u);
    ASSERT_EQ(dev->Call(kSlotFlush, nullptr), S_OK);
    const D3DDDIARG_GETQUERYDATA get = {reinterpret_cast<HANDLE>(static_cast<uintptr_t>(q)), nullptr};
    EXPECT_EQ(dev->Call(kSlotGetQueryData, &get), S_OK);
    ASSERT_EQ(dev->Call(kSlotDestroyQuery, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(q))), S_OK);
    EXPECT_EQ(D3dFindQuery(core, q), nullptr);
    // A head that points to itself is an empty list, which shows that destroying the query also
    // unlinked its pending node.
    EXPECT_EQ(core->second_list.next, &core->second_list);
}

TEST_F(QueryTest, ResponseBuffersOfEveryShortSize) {
    // Two answered occlusion queries: 8 + 2 x 12 bytes in all.
    for (int i = 0; i < 2; ++i) {
        const ULONG q = Create(kQueryOcclusion);
        ASSERT_EQ(Issue(q, D3DDDIISSUE_BEGIN), S_OK);
        ASSERT_EQ(Issue(q, D3DDDIISSUE_END), S_OK);
    }
    for (ULONG size = 0; size <= 32; ++size) {
        SCOPED_TRACE(size);
        // Eight guard bytes of 0xCD follow the size handed to the writer, so any write past the
        // end shows up.
        std::vector<UCHAR> buf(size + 8, 0xCD);
        // Each round answers from a fresh pair of ready queries.
        for (D3dListNode* n = core->queries.next; n != &core->queries; n = n->next) {
            // The cast from list node to query holds only while the node linked into core->queries
            // is the first member of D3dQuery.
            auto* q = reinterpret_cast<D3dQuery*>(n);
            q->ready = 1;
            q->value = 0;
            // A detached node points to itself. Inserting one that is still linked would corrupt
            // the list, so only detached nodes are put back.
            if (q->pending.next == &q->pending) D3dListInsertBefore(&core->second_list, &q->pending);
        }
        const ULONG written = D3dWriteQueryResponses(core, buf.data(), size);
        // One entry and, when a continuation fits after it, the continuation.
        const ULONG want = size < 20 ? 0 : size < 28 ? 20 : size < 32 ? 28 : 32;
        EXPECT_EQ(written, want);
        for (ULONG i = size; i < size + 8; ++i) EXPECT_EQ(buf[i], 0xCD);  // nothing past the end
        // From 16 bytes there is room for a header and a continuation but not for a 12-byte entry.
        // The continuation is written at offset 8, yet the returned length is still 0.
        if (size >= 16 && size < 20) {
            EXPECT_EQ(buf[8], 87);  // continuation instead of the first entry
        }
        if (size >= 28 && size < 32) {
            EXPECT_EQ(buf[20], 87);
        }
        if (written) {
            EXPECT_EQ(buf[0], 88);
        }
        // Drain what is left for the next round.
        UCHAR rest[64];
        D3dWriteQueryResponses(core, rest, sizeof rest);
    }
}

}  // namespace
