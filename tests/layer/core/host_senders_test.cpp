// The layer operations that send host requests, against a fake host that
// records each request and answers as it is told.
#include <cstring>
#include <array>
#include <deque>
#include <vector>

#include "host_fixture.h"
#include "layer/core/host_requests.h"
#include "layer/core/layer_context.h"

namespace {

// One recorded request. The input is copied into a vector, so a test can still compare it after
// the sender's own buffer is gone; of the output only the size is kept.
struct Sent {
    ULONG_PTR host;
    ULONG code;
    std::vector<uint8_t> in;
    ULONG out_size;
};

// A default answer is result 0 with an empty `out`, which leaves the caller's output buffer
// untouched. `{1, {}}` is therefore a refusal that writes nothing.
struct FakeAnswer {
    ULONG result = 0;
    std::vector<uint8_t> out;  // written to the output when not empty
};

// Shared by the fake and the tests as globals, because the fake is installed as a plain function
// pointer and gets no object to keep its state in.
std::vector<Sent> g_sent;
std::deque<FakeAnswer> g_answers;

// Records the request first, then takes the oldest queued answer. With an empty queue it returns 0
// and writes nothing, so a test queues answers only for calls that must fail or return data. It
// never sets `bytes_returned`.
ULONG FakeRequest(ULONG_PTR host, ULONG code, const void* in, ULONG in_size, void* out, ULONG out_size,
                  ULONG* bytes_returned) {
    const auto* b = static_cast<const uint8_t*>(in);
    // A null input is recorded as zero bytes whatever `in_size` says, so the range never runs from
    // a null pointer.
    g_sent.push_back({host, code, std::vector<uint8_t>(b, b + (in ? in_size : 0)), out_size});
    if (g_answers.empty()) return 0;
    FakeAnswer a = g_answers.front();
    g_answers.pop_front();
    // The copy is cut to the smaller of the answer and the caller's buffer. A shorter answer
    // leaves the rest of the output as the sender prepared it.
    if (!a.out.empty() && out) std::memcpy(out, a.out.data(), a.out.size() < out_size ? a.out.size() : out_size);
    return a.result;
}

// Copies the object's bytes as they lie in memory, so records are compared whole: a field set
// wrongly fails the test even when no line names it.
template <typename T>
std::vector<uint8_t> Bytes(const T& v) {
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    return std::vector<uint8_t>(b, b + sizeof v);
}

class SenderTest : public HostTest {
protected:
    // The fake starts as a copy of the Direct3D table with only `ServiceRequest` replaced, so the
    // other services stay real. The two globals outlive each test and must be emptied here.
    // `ctx_.host_record` stays null; tests that need the record's handle, 0x77, or the adapter
    // attach it themselves.
    void SetUp() override {
        HostTest::SetUp();
        fake_ = kHostServicesD3d;
        fake_.ServiceRequest = FakeRequest;
        HostInstallServices(&fake_);
        g_sent.clear();
        g_answers.clear();
        ctx_.host_handle = 0x51;
        host_record_.service_handle = 0x77;
        host_record_.adapter = &adapter_;
    }
    HostServices fake_{};
    LayerContext ctx_{};
    HostRecord host_record_{};
    HostAdapterRecord adapter_{};
};

TEST_F(SenderTest, RequestsGoToTheHostRecordsHandleElseTheContexts) {
    HostShareViewIn rec{0xFFFFFFFFFFFFFFFFull, 0x2000, 0x1000, 0};
    // No host record is attached yet, so this goes to the context's own handle, 0x51. The same
    // call after the record is attached must go to 0x77.
    HostTranslateAddress(&ctx_, &rec);
    ctx_.host_record = &host_record_;
    HostTranslateAddress(&ctx_, &rec);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0].host, 0x51u);
    EXPECT_EQ(g_sent[1].host, 0x77u);
}

TEST_F(SenderTest, TranslateAndReleaseAddress) {
    // The old address 0x99 must not reach the host: the request carries 0 in its place, and the
    // answer's 0xABCD0000 then overwrites it in the record.
    HostShareViewIn rec{0xFFFFFFFFFFFFFFFFull, 0x2000, 0x1000, 0x99};
    HostShareViewOut answer{0, 0, 0xABCD0000};
    g_answers.push_back({0, Bytes(answer)});
    EXPECT_EQ(HostTranslateAddress(&ctx_, &rec), kLayerOk);
    EXPECT_EQ(rec.address, 0xABCD0000u);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].code, kHostReqShareView);
    HostShareViewIn want{0xFFFFFFFFFFFFFFFFull, 0x2000, 0x1000, 0};  // requested address sent as 0
    EXPECT_EQ(g_sent[0].in, Bytes(want));
    EXPECT_EQ(g_sent[0].out_size, sizeof(HostShareViewOut));

    g_answers.push_back({1, {}});
    // A marker for the refused call: the address is written back only on success, so 5 has to
    // survive.
    rec.address = 5;
    EXPECT_EQ(HostTranslateAddress(&ctx_, &rec), kLayerRefused);
    EXPECT_EQ(rec.address, 5u);

    HostReleaseRecord rel{0x10, 0xABCD0000, 0x1000, 0};
    EXPECT_EQ(HostReleaseAddress(&ctx_, &rel), kLayerOk);
    // The release request has its own layout: the address, second in the release record, goes in
    // the last field, and the second field is sent as 0.
    HostShareViewIn sent{0x10, 0, 0x1000, 0xABCD0000};
    EXPECT_EQ(g_sent.back().code, kHostReqReleaseView);
    EXPECT_EQ(g_sent.back().in, Bytes(sent));
    g_answers.push_back({1, {}});
    EXPECT_EQ(HostReleaseAddress(&ctx_, &rel), kLayerRefused);
}

TEST_F(SenderTest, ShareRanges) {
    ctx_.host_record = &host_record_;
    adapter_.range_count = 3;
    adapter_.range_size = 0x4000;
    // Room for a 16-byte header and three 24-byte entries. The byte array is aligned to 8 because
    // it is used as a `HostShareList` in place.
    alignas(8) uint8_t storage[16 + 3 * 24] = {};
    auto* list = reinterpret_cast<HostShareList*>(storage);
    // 48 bytes are offered where 72 are needed. The call fails before any request goes out, yet
    // still fills in count and size, from which a caller can work out the room to offer next time.
    list->capacity_bytes = 2 * 24;  // too small for three
    EXPECT_EQ(CtxShareRanges(&ctx_, list), kLayerFailed);
    EXPECT_EQ(list->count, 3u);
    EXPECT_EQ(list->size, 0x4000u);
    EXPECT_TRUE(g_sent.empty());

    list->capacity_bytes = 3 * 24;
    // Each entry gets its own offset (0x100000, 0x200000, 0x300000) and each answer its own
    // address (0xA000 to 0xA002), so a mixed-up order would show in the checks below.
    for (ULONG i = 0; i < 3; ++i) list->entries[i].view_offset = 0x100000 * (i + 1);
    for (ULONG i = 0; i < 3; ++i) g_answers.push_back({0, Bytes(HostShareViewOut{0, 0, 0xA000u + i})});
    EXPECT_EQ(CtxShareRanges(&ctx_, list), kLayerOk);
    ASSERT_EQ(g_sent.size(), 3u);
    for (ULONG i = 0; i < 3; ++i) {
        EXPECT_EQ(list->entries[i].address, 0xA000u + i);
        EXPECT_EQ(g_sent[i].in, Bytes(HostShareViewIn{0, 0x100000 * (i + 1), 0x4000, 0}));
    }

    // The first refusal ends the walk.
    g_sent.clear();
    // One success and one refusal are queued for three entries. Two recorded requests show that
    // the third entry was never asked for.
    g_answers.push_back({0, Bytes(HostShareViewOut{0, 0, 1})});
    g_answers.push_back({1, {}});
    EXPECT_EQ(CtxShareRanges(&ctx_, list), kLayerRefused);
    EXPECT_EQ(g_sent.size(), 2u);

    // Without a host adapter record there is nothing to share.
    ctx_.host_record = nullptr;
    // The call succeeds here, so count is the only sign that nothing was shared; it has to be
    // written as 0 in a list that earlier calls have used.
    EXPECT_EQ(CtxShareRanges(&ctx_, list), kLayerOk);
    EXPECT_EQ(list->count, 0u);
}

TEST_F(SenderTest, MapAndUnmapRange) {
    HostRangeRecord rec{};
    rec.physical_base = 0xE0000000;
    rec.requested = 0x7000000;
    HostMapRangeOut answer{};
    answer.mapped_address = 0x11110000;
    answer.second_address = 0x22220000;
    g_answers.push_back({0, Bytes(answer)});
    EXPECT_EQ(CtxMapRange(&ctx_, &rec), kLayerOk);
    EXPECT_EQ(rec.mapped, 0x11110000u);
    EXPECT_EQ(rec.second, 0x22220000u);
    // Only these two fields may be set in the request. The rest of `want` is zero, and the byte
    // comparison holds the sender to that.
    HostMapRangeIn want{};
    want.requested_address = 0x7000000;
    want.physical_base = 0xE0000000;
    EXPECT_EQ(g_sent[0].in, Bytes(want));
    g_answers.push_back({1, {}});
    EXPECT_EQ(CtxMapRange(&ctx_, &rec), kLayerRefused);

    // The pair changes places on the way out: the second element, 0x2222, becomes the first field
    // of the request, and the first, 0x1111, becomes the last.
    const uint64_t range[2] = {0x1111, 0x2222};
    EXPECT_EQ(CtxUnmapRange(&ctx_, range), kLayerOk);
    HostUnmapRangeIn unmap{0x2222, 0, 0x1111};
    EXPECT_EQ(g_sent.back().in, Bytes(unmap));
    g_answers.push_back({1, {}});
    EXPECT_EQ(CtxUnmapRange(&ctx_, range), kLayerRefused);
}

TEST_F(SenderTest, UnwrittenAnswersReadAsZeros) {
    // The Direct3D host serves 0x230460 without writing its output.
    HostInstallServices(nullptr);
    HostRangeRecord rec{};
    // Nonzero markers, so the zeros checked below must have been written by the call and cannot be
    // left over from the record's initialisation.
    rec.mapped = 0xDEAD;
    rec.second = 0xBEEF;
    EXPECT_EQ(CtxMapRange(&ctx_, &rec), kLayerOk);
    EXPECT_EQ(rec.mapped, 0u);
    EXPECT_EQ(rec.second, 0u);
    // The same host that accepts the map request refuses the unmap. The temporary array lives
    // until the end of the full expression, so its pointer is valid throughout the call.
    EXPECT_EQ(CtxUnmapRange(&ctx_, std::array<uint64_t, 2>{1, 2}.data()), kLayerRefused);
}

TEST_F(SenderTest, ApertureValueThreadKeyAndCommandState) {
    HostApertureRecord ap{};
    ap.base = 7;
    // Answered without asking the host: base 0 replaces the 7 set above, the size is a fixed
    // 0x8000000, and no request is recorded.
    EXPECT_EQ(CtxQueryHostAperture(&ctx_, &ap), kLayerOk);
    EXPECT_EQ(ap.base, 0u);
    EXPECT_EQ(ap.size, 0x8000000u);
    EXPECT_TRUE(g_sent.empty());

    g_answers.push_back({0, Bytes(ULONG{42})});
    EXPECT_EQ(CtxQueryHostValue(&ctx_), 42u);
    // The host writes 42 again but reports failure. The result decides, so the written value is
    // dropped and the caller gets 0.
    g_answers.push_back({1, Bytes(ULONG{42})});
    EXPECT_EQ(CtxQueryHostValue(&ctx_), 0u);

    // Thread key: the thread id from version 0x501 on, else the host's answer.
    ctx_.host_record = &host_record_;
    adapter_.os_version = 0x501;
    // Emptied so that the check below covers the thread key alone and not the value queries above.
    g_sent.clear();
    EXPECT_EQ(CtxGetThreadKey(&ctx_), GetCurrentThreadId());
    EXPECT_TRUE(g_sent.empty());
    adapter_.os_version = 0x500;
    // The answer is wider than 32 bits, so a key cut to a ULONG would come back as 0x23456789 and
    // fail.
    g_answers.push_back({0, Bytes(uint64_t{0x123456789})});
    EXPECT_EQ(CtxGetThreadKey(&ctx_), 0x123456789u);
    EXPECT_EQ(g_sent.back().code, kHostReqThreadKey);
    g_answers.push_back({1, {}});
    EXPECT_EQ(CtxGetThreadKey(&ctx_), 0u);

    uint8_t state[80] = {};
    HostSubmissionValues values{{1, 2, 3, 4, 5}};
    // The host's own code comes back unchanged: 9 stays 9 and is not turned into a layer status as
    // in the map and share calls.
    g_answers.push_back({9, {}});
    EXPECT_EQ(CtxSendCommandState(&ctx_, state, &values), 9u);
    ASSERT_EQ(g_sent.back().in.size(), 80u);
    uint64_t sent[5];
    // The five 64-bit values sit at offset 24 of the 80-byte state, filling bytes 24 to 63. They
    // are copied out because a byte vector should not be read through a `uint64_t` pointer.
    std::memcpy(sent, g_sent.back().in.data() + 24, sizeof sent);
    EXPECT_EQ(sent[0], 1u);
    EXPECT_EQ(sent[4], 5u);
}

}  // namespace
