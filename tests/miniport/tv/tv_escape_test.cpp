// The TV requests in the escape's legacy form: a sub-request of the 48-byte
// escape packet, sent through DxgkDdiEscape from buffers of the calling
// process, runs the same control request as DxgkDdiDispatchIoRequest.
#include <cstring>
#include <memory>
#include <optional>

#include "miniport/control/escape.h"
#include "nivra/escape_packet.h"
#include "platform/base/registry.h"
#include "platform/base/userguard.h"
#include "tests/miniport/tv/tv_fixture.h"

namespace nivra_test {
namespace {

struct UserBuffer {
    explicit UserBuffer(size_t size) : bytes(size ? size : 1, 0xAB) {
        plat::UserRangeAdd(bytes.data(), bytes.size(), plat::USER_RW);
    }
    ~UserBuffer() { plat::UserRangeRemove(bytes.data()); }
    uint64_t Address() { return reinterpret_cast<uintptr_t>(bytes.data()); }
    uint32_t Dword(size_t i) const {
        uint32_t v;
        std::memcpy(&v, bytes.data() + 4 * i, 4);
        return v;
    }
    std::vector<uint8_t> bytes;
};

class TvEscapeTest : public TvTest {
protected:
    // The sub-request {sub, words...} in `in_len` bytes, with an output of 4.
    NTSTATUS Sub(const std::vector<uint32_t>& dwords, uint32_t in_len, nivra::EscapePacket* packet) {
        in_ = std::make_unique<UserBuffer>(in_len);
        std::memcpy(in_->bytes.data(), dwords.data(), std::min<size_t>(in_len, dwords.size() * 4));
        out_ = std::make_unique<UserBuffer>(4);
        nivra::EscapePacket p{};
        p.Code = nivra::kEscapeCodeSubRequest;
        p.InputBuffer = in_->Address();
        p.InputLength = in_len;
        p.OutputBuffer = out_->Address();
        p.OutputLength = 4;
        DXGKARG_ESCAPE args{};
        args.pPrivateDriverData = &p;
        args.PrivateDriverDataSize = sizeof(p);
        const NTSTATUS s = dxgk::DriverTable(driver)->DxgkDdiEscape(Ctx(), &args);
        *packet = p;
        return s;
    }
    static std::optional<uint32_t> Stored(const char* name) { return StoredDword(name); }
    std::unique_ptr<UserBuffer> in_, out_;
};

// The HDTV submode sub-request on a 720p board: the overscan step's submode
// size is stored under "HDTVSubmode" and the step answered; a step word the
// request does not know and a short input leave the stored size alone.
TEST_F(TvEscapeTest, HdtvSubmodeThroughTheLegacyForm) {
    BootTv(TvBoard(nivra::kDevParvexP100, 17));
    Hw()->tv.hdtv_code = 32;
    const uint32_t k1104x624 = 1104u << 16 | 624u, k1200x672 = 1200u << 16 | 672u;
    nivra::EscapePacket p{};
    ASSERT_EQ(Sub({nivra::kEscHdtvSubmode, 7, 768}, 12, &p), STATUS_SUCCESS);  // step 32
    EXPECT_EQ(p.Code, nivra::kEscapeCodeDone);
    EXPECT_EQ(out_->Dword(0), 32u);
    EXPECT_EQ(Stored("HDTVSubmode"), k1104x624);
    EXPECT_EQ(Hw()->tv.hdtv_size, k1104x624);

    ASSERT_EQ(Sub({nivra::kEscHdtvSubmode, 7, 512}, 12, &p), STATUS_SUCCESS);  // step 16
    EXPECT_EQ(Stored("HDTVSubmode"), k1200x672);
    Sub({nivra::kEscHdtvSubmode, 7, 300}, 12, &p);
    EXPECT_EQ(Stored("HDTVSubmode"), k1200x672);
    EXPECT_EQ(Sub({nivra::kEscHdtvSubmode, 7}, 8, &p), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Stored("HDTVSubmode"), k1200x672);
}

}  // namespace
}  // namespace nivra_test
