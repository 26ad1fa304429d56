// DxgkDdiEscape: the block forms told apart by size, the escape packet's
// checks on its user buffers, the handshake, and every sub-request at its
// minimum sizes and one byte below, with the status and the code field.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "miniport/core/adapter_context.h"
#include "miniport/control/escape.h"
#include "miniport/core/hw_state.h"
#include "miniport/tv/tv_devices.h"
#include "nivra/chip_ids.h"
#include "nivra/control_codes.h"
#include "nivra/escape_fence.h"
#include "nivra/shared_fence_page.h"
#include "miniport/control/control.h"
#include "nivra/escape_packet.h"
#include "nivra/private_adapter_info.h"
#include "platform/base/userguard.h"
#include "tests/support/started_adapter.h"

namespace {

using nivra::EscapePacket;

// A buffer of the calling process, valid in the user guard.
struct UserBuffer {
    // A size of zero still allocates and registers one byte, so the address is real and the
    // registered range is not empty. The access argument limits what the guard allows, for
    // instance USER_READ for a buffer the driver must not write.
    explicit UserBuffer(size_t size, uint32_t access = plat::USER_RW, uint8_t fill = 0)
        : bytes(size ? size : 1, fill) {
        plat::UserRangeAdd(bytes.data(), bytes.size(), access);
    }
    // The range goes by its base address while the vector still owns the memory; members are
    // destroyed only after this body has run.
    ~UserBuffer() { plat::UserRangeRemove(bytes.data()); }
    uint64_t Address() { return reinterpret_cast<uintptr_t>(bytes.data()); }
    // The index counts dwords, not bytes, and is not checked: the buffer must hold at least 4 *
    // index + 4 bytes.
    uint32_t Dword(size_t index) const {
        uint32_t v;
        std::memcpy(&v, bytes.data() + 4 * index, 4);
        return v;
    }
    // Must not be resized after construction, because the guard keeps the address and size
    // registered there.
    std::vector<uint8_t> bytes;
};

plat::ChipConfig ParvexChip() {
    plat::ChipConfig c;
    c.device_id = nivra::kDevParvexP100;
    return c;
}

// Starts a Parvex adapter for each test. Tests put the wanted state straight into Hw(), send a
// packet through the driver's table, and compare the status, the packet's code field and the
// output bytes.
class EscapeTest : public nivra_test::StartedAdapterTest {
protected:
    void SetUp() override {
        nivra_test::StartedAdapterTest::SetUp();
        Boot(ParvexChip());
    }

    // The size is passed on as given, even when it does not match the data, so tests can present
    // blocks of the wrong size.
    NTSTATUS Escape(void* data, ULONG size) {
        DXGKARG_ESCAPE args{};
        args.pPrivateDriverData = data;
        args.PrivateDriverDataSize = size;
        return dxgk::DriverTable(driver)->DxgkDdiEscape(Ctx(), &args);
    }
    NTSTATUS Send(EscapePacket* p) { return Escape(p, sizeof(*p)); }

    // A sub-request whose input holds `dwords` (the sub-code first), padded
    // or cut to `in_len` bytes, with an output of `out_len` bytes.
    NTSTATUS Sub(const std::vector<uint32_t>& dwords, uint32_t in_len, uint32_t out_len,
                 EscapePacket* packet = nullptr, UserBuffer** output = nullptr) {
        // Each call replaces both buffers, so a pointer obtained through output in an earlier call
        // is dangling after this line and has to be fetched again.
        in_ = std::make_unique<UserBuffer>(in_len);
        // The smaller of the two sizes is copied. A length of 3 cuts the sub-code itself, while a
        // length beyond the dwords leaves zeros behind them.
        std::memcpy(in_->bytes.data(), dwords.data(), std::min<size_t>(in_len, dwords.size() * 4));
        // The 0xAB fill marks what the driver did not write: an untouched dword reads 0xABABABAB.
        out_ = std::make_unique<UserBuffer>(out_len, plat::USER_RW, 0xAB);
        EscapePacket p{};
        p.Code = nivra::kEscapeCodeSubRequest;
        p.StatusBlock = 0x1122334455667788ull;
        p.InputBuffer = in_->Address();
        p.InputLength = in_len;
        // A buffer of length 0 still owns one byte and has an address, so the address is set to 0
        // here to send a request with no output at all.
        p.OutputBuffer = out_len ? out_->Address() : 0;
        p.OutputLength = out_len;
        const NTSTATUS s = Send(&p);
        // Copied after the call, so the caller sees the code and the output length as the driver
        // left them.
        if (packet) *packet = p;
        if (output) *output = out_.get();
        return s;
    }

    std::unique_ptr<UserBuffer> in_;
    std::unique_ptr<UserBuffer> out_;
};

TEST_F(EscapeTest, BlocksAreToldApartBySize) {
    uint8_t block[64] = {};
    // The list leaves out 32 and 48 and includes the sizes one below and one above each, so a
    // block that is nearly the right size is not taken for one of the forms.
    for (ULONG size : {0u, 1u, 31u, 33u, 40u, 47u, 49u, 64u}) {
        EXPECT_EQ(Escape(block, size), STATUS_INVALID_PARAMETER) << size;
    }
    EXPECT_EQ(Escape(nullptr, sizeof(EscapePacket)), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(dxgk::DriverTable(driver)->DxgkDdiEscape(Ctx(), nullptr), STATUS_INVALID_PARAMETER);

    // 32 bytes: the fence-page escape.
    nivra::FencePageEscape fence{nivra::kFenceEscapeKind, nivra::kFenceEscapeAllocSlot, 0, 0, 0, 0, 0};
    EXPECT_EQ(Escape(&fence, sizeof(fence)), STATUS_SUCCESS);
    // The answer comes back in the same block, and the first allocation on a freshly started
    // adapter gets the first user slot.
    EXPECT_EQ(fence.Result, nivra::kFenceFirstUserSlot);
}

TEST_F(EscapeTest, PacketChecksItsBuffers) {
    UserBuffer in(8), out(8);
    // The handshake checks the first input dword, so it has to hold the sub-request code for the
    // two successful cases to pass.
    std::memcpy(in.bytes.data(), &nivra::kEscapeCodeSubRequest, 4);
    auto packet = [&](uint64_t in_addr, uint32_t in_len, uint64_t out_addr, uint32_t out_len) {
        EscapePacket p{};
        p.Code = nivra::kEscapeCodeHandshake;
        p.InputBuffer = in_addr;
        p.InputLength = in_len;
        p.OutputBuffer = out_addr;
        p.OutputLength = out_len;
        return p;
    };
    UserBuffer read_only(8, plat::USER_READ);
    // Ordinary heap memory that was not registered with the user guard. It is readable in this
    // process, so its refusal comes from the guard and not from a fault.
    std::vector<uint8_t> not_user(8);
    struct Case {
        const char* what;
        EscapePacket p;
        NTSTATUS status;
    } cases[] = {
        {"no input", packet(0, 8, out.Address(), 8), STATUS_INVALID_PARAMETER},
        {"empty input", packet(in.Address(), 0, out.Address(), 8), STATUS_INVALID_PARAMETER},
        {"output length without output", packet(in.Address(), 8, 0, 4), STATUS_INVALID_PARAMETER},
        {"input longer than its buffer", packet(in.Address(), 9, 0, 0), STATUS_INVALID_PARAMETER},
        {"huge input", packet(in.Address(), 0xFFFFFFFFu, 0, 0), STATUS_INVALID_PARAMETER},
        {"huge output", packet(in.Address(), 8, out.Address(), 0xFFFFFFFFu), STATUS_INVALID_PARAMETER},
        {"input the process cannot read", packet(reinterpret_cast<uintptr_t>(not_user.data()), 8, 0, 0),
         STATUS_INVALID_PARAMETER},
        {"output the process cannot write", packet(in.Address(), 8, read_only.Address(), 8),
         STATUS_INVALID_PARAMETER},
        {"no output at all", packet(in.Address(), 8, 0, 0), STATUS_SUCCESS},
        {"both buffers", packet(in.Address(), 8, out.Address(), 8), STATUS_SUCCESS},
    };
    for (Case& c : cases) {
        EXPECT_EQ(Send(&c.p), c.status) << c.what;
        // A packet refused for its buffers keeps the handshake code it was sent with; only success
        // rewrites the field here.
        EXPECT_EQ(c.p.Code, c.status == STATUS_SUCCESS ? nivra::kEscapeCodeDone : nivra::kEscapeCodeHandshake)
            << c.what;
    }
}

TEST_F(EscapeTest, HandshakeAnswersOnlyTheSubRequestCode) {
    struct Case {
        uint32_t first;
        NTSTATUS status;
        uint32_t code;
    } cases[] = {{0x3000, STATUS_SUCCESS, 1}, {0x2FFF, STATUS_INVALID_PARAMETER, 0}, {0, STATUS_INVALID_PARAMETER, 0}};
    for (const Case& c : cases) {
        UserBuffer in(4);
        std::memcpy(in.bytes.data(), &c.first, 4);
        EscapePacket p{};
        p.Code = nivra::kEscapeCodeHandshake;
        p.StatusBlock = 0xABCDull;
        p.InputBuffer = in.Address();
        p.InputLength = 4;
        EXPECT_EQ(Send(&p), c.status) << std::hex << c.first;
        // A handshake with the wrong dword sets the code to 0, whereas a refusal over the buffers
        // leaves the field alone. 0x2FFF is one below the accepted 0x3000.
        EXPECT_EQ(p.Code, c.code);
        // The status-block field stays what the caller sent: no kernel address goes back.
        EXPECT_EQ(p.StatusBlock, 0xABCDull);
    }
    // Other codes and short sub-requests.
    UserBuffer in(4);
    EscapePacket p{};
    p.Code = 9;
    p.InputBuffer = in.Address();
    p.InputLength = 4;
    EXPECT_EQ(Send(&p), STATUS_INVALID_PARAMETER);
    // An unknown code is refused and stays in the packet.
    EXPECT_EQ(p.Code, 9u);
    // Three bytes cannot hold the four-byte sub-code.
    EXPECT_EQ(Sub({0x3000}, 3, 0), STATUS_INVALID_PARAMETER);
}

// Every sub-request: one byte below each of its minimum lengths fails with
// STATUS_INVALID_PARAMETER and the code field as stated; at the minimum it
// succeeds with code 1.
TEST_F(EscapeTest, SubRequestsAtTheirMinimumSizes) {
    struct Row {
        uint32_t sub;
        std::vector<uint32_t> args;  // input dwords after the sub-code
        uint32_t min_in;
        uint32_t min_out;
        bool in_checked;             // one byte less input fails
        bool out_checked;            // one byte less output fails
        uint32_t failed_code;        // the code field after a failure
    };
    // Sub-requests 1, 21 and 34 fail with a control code in the field, the others that are checked
    // with 0x3000. Where both flags are false, failed_code is not read. Row 100 passes an argument
    // beyond its minimum of 4 bytes, so Sub cuts it off and the request still has to succeed.
    const Row rows[] = {
        {1, {}, 4, 4, false, true, nivra::kCtlActiveDevices},
        {7, {}, 4, 4, false, true, 0x3000},
        {21, {}, 4, 4, false, true, nivra::kCtlTvStandard},
        {34, {}, 4, 4, false, true, nivra::kCtlTvOutputState},
        {37, {}, 4, 0, false, false, 0},
        {60, {}, 4, 8, false, true, 0x3000},
        {61, {}, 4, 0, false, false, 0},
        {65, {2, (640u << 16) | 480u}, 12, 28, true, true, 0x3000},
        {95, {}, 4, 8, false, true, 0x3000},
        {96, {0}, 8, 4, true, true, 0x3000},
        {100, {64}, 4, 0, false, false, 0},
        {105, {}, 4, 32, false, true, 0x3000},
        {106, {0}, 8, 16, true, true, 0x3000},
        {107, {}, 4, 4, false, true, 0x3000},
        {122, {0}, 8, 4, true, true, 0x3000},
        {124, {0}, 8, 4, true, true, 0x3000},
        {131, {}, 4, 0, false, false, 0},
        {132, {}, 4, 0, false, false, 0},
        {139, {2}, 8, 8, true, true, 0x3000},
        {140, {2}, 8, 8, true, true, 0x3000},
        {145, {0, 768}, 12, 4, true, true, 0x3000},
        {175, {2, 8}, 12, 4, true, true, 0x3000},
        {176, {0, 4}, 12, 4, true, true, 0x3000},
    };
    for (const Row& row : rows) {
        std::vector<uint32_t> dwords{row.sub};
        dwords.insert(dwords.end(), row.args.begin(), row.args.end());
        EscapePacket p{};
        EXPECT_EQ(Sub(dwords, row.min_in, row.min_out, &p), STATUS_SUCCESS) << row.sub;
        EXPECT_EQ(p.Code, nivra::kEscapeCodeDone) << row.sub;
        if (row.in_checked) {
            // These rows need at least 8 bytes, so one byte less still holds the whole sub-code,
            // and it is the sub-request itself that refuses.
            EXPECT_EQ(Sub(dwords, row.min_in - 1, row.min_out, &p), STATUS_INVALID_PARAMETER) << row.sub;
            EXPECT_EQ(p.Code, row.failed_code) << row.sub << " short input";
        } else {
            // The sub-code itself does not fit: refused before any request.
            EXPECT_EQ(Sub(dwords, row.min_in - 1, row.min_out, &p), STATUS_INVALID_PARAMETER) << row.sub;
            EXPECT_EQ(p.Code, nivra::kEscapeCodeSubRequest) << row.sub << " short sub-code";
        }
        if (row.out_checked) {
            // The input is back at its full minimum, so only the output length can cause this
            // failure.
            EXPECT_EQ(Sub(dwords, row.min_in, row.min_out - 1, &p), STATUS_INVALID_PARAMETER) << row.sub;
            EXPECT_EQ(p.Code, row.failed_code) << row.sub << " short output";
        }
    }
    // Sub-codes outside 1..176 and the holes inside.
    for (uint32_t sub : {0u, 2u, 8u, 99u, 174u, 177u, 0xFFFFFFFFu}) {
        EscapePacket p{};
        // 16 bytes in and 32 out cover the largest minimums in the table, 12 and 32, so the
        // refusal comes from the sub-code and not from a length.
        EXPECT_EQ(Sub({sub}, 16, 32, &p), STATUS_INVALID_PARAMETER) << sub;
        EXPECT_EQ(p.Code, 0x3000u) << sub;
    }
}

TEST_F(EscapeTest, DriverNameAndFixedAnswers) {
    UserBuffer* out = nullptr;
    // The name has 12 characters and a terminator, 13 * 2 = 26 bytes, yet 30 bytes are refused:
    // the request asks for 32 whatever it writes.
    EXPECT_EQ(Sub({105}, 4, 30), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(Sub({105}, 4, 32, nullptr, &out), STATUS_SUCCESS);
    EXPECT_EQ(std::memcmp(out->bytes.data(), u"NIVRAUMODEDX", sizeof(u"NIVRAUMODEDX")), 0);
    EXPECT_EQ(out->bytes[26], 0xAB);  // only the name and its terminator are written

    struct Case {
        std::vector<uint32_t> input;
        uint32_t in_len, out_len;
        uint32_t expected;  // output dword 0
    } cases[] = {
        {{100, 64}, 8, 4, 0x1C0FC},
        {{100, 2}, 8, 4, 0x1FF},
        {{100, 64}, 7, 4, 0xABABABAB},  // too short: success, nothing written
        {{122, 9}, 8, 4, 0},
        {{61}, 4, 24, 0},
        {{61}, 4, 23, 0xABABABAB},
    };
    for (const Case& c : cases) {
        // Short buffers also succeed for 100 and 61, so the status does not tell whether an answer
        // was written. Only the output does: 61 fills it at 24 bytes and leaves it alone at 23.
        ASSERT_EQ(Sub(c.input, c.in_len, c.out_len, nullptr, &out), STATUS_SUCCESS) << c.input[0];
        EXPECT_EQ(out->Dword(0), c.expected) << c.input[0] << " " << c.in_len;
    }
    Hw()->control.dual_view = 1;
    ASSERT_EQ(Sub({61}, 4, 24, nullptr, &out), STATUS_SUCCESS);
    EXPECT_EQ(out->Dword(0), 2u);

    // 124 clears the caller's first input dword.
    ASSERT_EQ(Sub({124, 5}, 8, 4), STATUS_SUCCESS);
    // The cleared dword is the one that held the sub-code 124, so the input buffer cannot be sent
    // again as it is. The argument after it stays.
    EXPECT_EQ(in_->Dword(0), 0u);
    EXPECT_EQ(in_->Dword(1), 5u);
}

TEST_F(EscapeTest, ControllerDevicesInInterfaceBits) {
    Hw()->display.iga_output[0].devices = kDevCrt | kDevHdtv | kDevDvi;
    Hw()->display.iga_output[1].devices = kDevPanel | kDevDvi2 | kDevCrt2 | kDevTv;
    UserBuffer* out = nullptr;
    ASSERT_EQ(Sub({96, 0}, 8, 4, nullptr, &out), STATUS_SUCCESS);
    // The answer uses the device numbers that requests 139 and 140 take as input: 2 for the panel,
    // 16 for DVI and 512 for the second DVI output. Controller 0 gives 0x51 in total.
    EXPECT_EQ(out->Dword(0), 0x1u | 0x40u | 0x10u);
    ASSERT_EQ(Sub({96, 1}, 8, 4, nullptr, &out), STATUS_SUCCESS);
    EXPECT_EQ(out->Dword(0), 0x2u | 0x200u | 0x20u | 0x4u);
    // The second dword is the controller index, and only 0 and 1 exist.
    EXPECT_EQ(Sub({96, 2}, 8, 4), STATUS_INVALID_PARAMETER);
}

TEST_F(EscapeTest, ForwardedRequestsAnswerThroughTheControlInterface) {
    UserBuffer* out = nullptr;
    EscapePacket p{};
    ASSERT_EQ(Sub({95}, 4, 8, &p, &out), STATUS_SUCCESS);
    EXPECT_EQ(out->Dword(0), static_cast<uint32_t>(nivra::kFamilyParvex));
    EXPECT_EQ(out->Dword(1), 0xABABABABu);
    // OutputLength goes in as the room offered, 8 bytes, and comes back as the length of the
    // answer, 4.
    EXPECT_EQ(p.OutputLength, 4u);

    Hw()->display.active_devices = kDevCrt | kDevPanel;
    ASSERT_EQ(Sub({1}, 4, 4, &p, &out), STATUS_SUCCESS);
    EXPECT_EQ(out->Dword(0), 0x3u);

    // 16 bytes are offered, but the request is handed only the 8 it needs, so the third dword
    // keeps its fill.
    ASSERT_EQ(Sub({60}, 4, 16, &p, &out), STATUS_SUCCESS);
    EXPECT_EQ(p.OutputLength, 8u);
    EXPECT_EQ(out->Dword(2), 0xABABABABu);  // the request saw 8 bytes

    ASSERT_EQ(Sub({7}, 4, 4, &p, &out), STATUS_SUCCESS);
    // The expected value is worked out from the adapter's own state: connected devices that the TV
    // code also supports, converted to interface bits.
    EXPECT_EQ(out->Dword(0), DeviceBitsToInterface(Hw()->connected_devices & TvQuerySupportedDevices(Ctx())));
    EXPECT_EQ(p.Code, nivra::kEscapeCodeDone);
}

TEST_F(EscapeTest, AdapterIdentification) {
    HwState* hw = Hw();
    nivra::PrivateAdapterInfo info;
    // The block is copied out, changed and copied back, so the other identification fields keep
    // their start-up values and can be compared below.
    std::memcpy(&info, hw->private_adapter_info, sizeof(info));
    info.BusNumber = 0x23;  // five low bits: 3
    // 0x45 is 010 00101 in binary: the low five bits give device 5, the upper three function 2.
    info.SlotNumber = 0x45; // device 5, function 2
    std::memcpy(hw->private_adapter_info, &info, sizeof(info));
    hw->control.interface_kind = 1;
    hw->control.interface_status = 0x00A50000;
    hw->display.reserved_area_size = 0x800000;
    hw->display.reserved_area_offset = 0x7000000;

    UserBuffer* out = nullptr;
    // 27 is one byte short of the long form, so the driver falls back to the 16-byte form instead
    // of refusing or writing part of the rest.
    ASSERT_EQ(Sub({106, 0}, 8, 27, nullptr, &out), STATUS_SUCCESS);
    nivra::EscapeAdapterId id;
    std::memcpy(&id, out->bytes.data(), 16);
    EXPECT_EQ(id.DeviceId, info.DeviceId);
    EXPECT_EQ(id.SubsystemVendorId, info.SubsystemVendorId);
    EXPECT_EQ(id.SubsystemId, info.SubsystemId);
    // Bus, device and function are packed together: 0x300 | 0x28 | 0x2 = 0x32A.
    EXPECT_EQ(id.PciLocation, (3u << 8) | (5u << 3) | 2u);
    EXPECT_EQ(id.Revision, info.RevisionId);
    // Interface kind 1 adds 0x100 and the byte 0xA5 from bits 16 to 23 of the status, which makes
    // 0x81A5.
    EXPECT_EQ(id.Interface, 0x8000u | 0x100u | 0x5u | 0xA0u);
    EXPECT_EQ(out->bytes[16], 0xAB);  // the short form ends at 16

    ASSERT_EQ(Sub({106, 0}, 8, 28, nullptr, &out), STATUS_SUCCESS);
    std::memcpy(&id, out->bytes.data(), 28);
    EXPECT_EQ(id.ReservedSize, 0x800000u);
    EXPECT_EQ(id.ReservedOffset, 0x7000000u);
    EXPECT_EQ(id.Zero2, 0u);
    // Hiding the area makes the answer report zero for size and offset, although the display state
    // still holds both values.
    hw->control.reserved_area_hidden = 1;
    hw->control.interface_kind = 2;
    ASSERT_EQ(Sub({106, 0}, 8, 28, nullptr, &out), STATUS_SUCCESS);
    std::memcpy(&id, out->bytes.data(), 28);
    EXPECT_EQ(id.ReservedSize, 0u);
    EXPECT_EQ(id.ReservedOffset, 0u);
    // interface_status is still 0x00A50000, but with kind 2 its byte is left out and only 0x200 is
    // added.
    EXPECT_EQ(id.Interface, 0x8000u | 0x200u);
}

TEST_F(EscapeTest, HdtvInUse) {
    HwState* hw = Hw();
    // The answer is 0x20 or 0, not the standard itself: standards 0, 0x10 and 0x20 all give 0x20
    // on a capable adapter with HDTV active, while 0x40, a missing capability or an inactive HDTV
    // output gives 0.
    struct Case {
        bool capable;
        uint32_t active;
        uint32_t standard;
        uint32_t expected;
    } cases[] = {
        {true, kDevHdtv, 0x20, 0x20}, {true, kDevHdtv | kDevCrt, 0x10, 0x20}, {true, kDevHdtv, 0, 0x20},
        {true, kDevHdtv, 0x40, 0},    {false, kDevHdtv, 0x20, 0},             {true, kDevTv, 0x20, 0},
    };
    for (const Case& c : cases) {
        hw->control.hdtv_capable = c.capable;
        hw->display.active_devices = c.active;
        hw->control.hdtv.standard = c.standard;
        UserBuffer* out = nullptr;
        ASSERT_EQ(Sub({107}, 4, 4, nullptr, &out), STATUS_SUCCESS);
        EXPECT_EQ(out->Dword(0), c.expected) << c.capable << " " << c.active << " " << c.standard;
    }
}

TEST_F(EscapeTest, PanelDescription) {
    HwState* hw = Hw();
    // Width sits in the upper 16 bits and height in the lower 16, followed by the refresh rate.
    // digital[0] answers for device 16 and digital[1] for device 512; their third value is the
    // mode source that the flag depends on.
    hw->control.panel = {(1400u << 16) | 1050u, 60, 0, 0, 0, 0};
    hw->control.digital[0] = {(1920u << 16) | 1200u, 75, 2, 0, 0, 0};
    hw->control.digital[1] = {(1280u << 16) | 1024u, 70, 1, 0, 0, 0};
    // Copies no more than the buffer holds, so an 8-byte output is not read past its end; fields
    // beyond it read as zero.
    auto read = [](const UserBuffer* b) {
        nivra::EscapePanelDescription d{};
        std::memcpy(&d, b->bytes.data(), std::min(sizeof(d), b->bytes.size()));
        return d;
    };
    UserBuffer* out = nullptr;
    ASSERT_EQ(Sub({139, 2}, 8, 12, nullptr, &out), STATUS_SUCCESS);
    nivra::EscapePanelDescription d = read(out);
    EXPECT_EQ(d.NativeWidth, 1400);
    EXPECT_EQ(d.NativeHeight, 1050);
    EXPECT_EQ(d.DeviceClass, 1);
    EXPECT_EQ(d.Flag, 1);
    // The driver skips this field, so it keeps the 0xAB fill.
    EXPECT_EQ(d.Unwritten, 0xABAB);
    EXPECT_EQ(d.RefreshRate, 60);

    // A digital display: flag 0 unless it is on controller 0 with the
    // digital outputs on and its mode does not come from the scaler.
    ASSERT_EQ(Sub({139, 16}, 8, 12, nullptr, &out), STATUS_SUCCESS);
    d = read(out);
    EXPECT_EQ(d.DeviceClass, 2);
    EXPECT_EQ(d.Flag, 0);
    EXPECT_EQ(d.RefreshRate, 75);
    hw->control.digital_outputs_enabled = 1;
    // Both digital displays are placed on controller 0, so the two requests below differ only in
    // their mode source.
    hw->display.iga_output[0].devices = kDevDvi | kDevDvi2;
    ASSERT_EQ(Sub({139, 16}, 8, 12, nullptr, &out), STATUS_SUCCESS);
    EXPECT_EQ(read(out).Flag, 1);   // mode source 2: not the scaler
    ASSERT_EQ(Sub({139, 512}, 8, 12, nullptr, &out), STATUS_SUCCESS);
    EXPECT_EQ(read(out).Flag, 0);   // mode source 1: the scaler
    EXPECT_EQ(read(out).NativeWidth, 1280);

    // An 8-byte output gets the fields that fit.
    ASSERT_EQ(Sub({139, 2}, 8, 8, nullptr, &out), STATUS_SUCCESS);
    EXPECT_EQ(read(out).DeviceClass, 1);
    // These values name neither the panel nor one of the two digital displays, the only devices
    // with a description.
    for (uint32_t device : {0u, 1u, 4u, 64u, 1024u}) {
        EXPECT_EQ(Sub({139, device}, 8, 12), STATUS_INVALID_PARAMETER) << device;
    }
}

TEST_F(EscapeTest, ScalingSourceOfDigitalDisplays) {
    HwState* hw = Hw();
    UserBuffer* out = nullptr;
    // Not on controller 0: answered with 0 without asking the display code.
    ASSERT_EQ(Sub({140, 16}, 8, 8, nullptr, &out), STATUS_SUCCESS);
    EXPECT_EQ(out->Dword(0), 0u);
    // Only the first dword is written, although the request demands 8 bytes of output.
    EXPECT_EQ(out->Dword(1), 0xABABABABu);
    hw->control.digital_outputs_enabled = 1;
    hw->display.iga_output[0].devices = kDevDvi;
    hw->display.scaling_devices = kDevDvi;
    ASSERT_EQ(Sub({140, 16}, 8, 8, nullptr, &out), STATUS_SUCCESS);
    EXPECT_EQ(out->Dword(0), 2u);  // the scaler expands it
    ASSERT_EQ(Sub({140, 2}, 8, 8, nullptr, &out), STATUS_SUCCESS);
    // The panel answers 1 while only DVI is set up for scaling, so its answer does not come from
    // the DVI state.
    EXPECT_EQ(out->Dword(0), 1u);
    EXPECT_EQ(Sub({140, 1024}, 8, 8), STATUS_INVALID_PARAMETER);
    // 3 combines two device bits; the request wants exactly one device.
    EXPECT_EQ(Sub({140, 3}, 8, 8), STATUS_INVALID_PARAMETER);
    // Chips outside the Parvex family answer 0 for digital displays.
    Ctx()->chip_features.digital_scaling_forwarded = 0;
    // The display state is the one that gave 2 above, so the 0 comes from the feature flag alone.
    ASSERT_EQ(Sub({140, 16}, 8, 8, nullptr, &out), STATUS_SUCCESS);
    EXPECT_EQ(out->Dword(0), 0u);
    ASSERT_EQ(Sub({140, 2}, 8, 8, nullptr, &out), STATUS_SUCCESS);
    EXPECT_EQ(out->Dword(0), 1u) << "the panel is still answered";
}

TEST_F(EscapeTest, DeviceListAndConnectedChildren) {
    UserBuffer* out = nullptr;
    // The third input dword is the list length in bytes. With 4 there is room for the count only,
    // and it then gives the total.
    ASSERT_EQ(Sub({175, 1, 4}, 12, 16, nullptr, &out), STATUS_SUCCESS);
    EXPECT_EQ(out->Dword(0), 2u);             // two display controllers
    EXPECT_EQ(out->Dword(1), 0xABABABABu);    // a count only
    ASSERT_EQ(Sub({175, 1, 12}, 12, 16, nullptr, &out), STATUS_SUCCESS);
    // 12 bytes hold the count and two entries, the controller indexes 0 and 1.
    EXPECT_EQ(out->Dword(0), 2u);
    EXPECT_EQ(out->Dword(1), 0u);
    EXPECT_EQ(out->Dword(2), 1u);
    EXPECT_EQ(out->Dword(3), 0xABABABABu);
    // The length in the input never exceeds the output.
    ASSERT_EQ(Sub({175, 1, 0x10000}, 12, 8, nullptr, &out), STATUS_SUCCESS);
    // The claimed 0x10000 is cut to the 8 bytes of output. After the count there is room for (8 -
    // 4) / 4 = 1 entry, and the count reports that one rather than the total.
    EXPECT_EQ(out->Dword(0), 1u);
    // No room for the count: refused.
    EXPECT_EQ(Sub({175, 1, 4}, 12, 3), STATUS_INVALID_PARAMETER);
    // The length in the input is checked as well: 3 cannot hold the count, even though the output
    // has 16 bytes.
    EXPECT_EQ(Sub({175, 2, 3}, 12, 16), STATUS_INVALID_PARAMETER);

    Hw()->connected_devices = kDevCrt;
    ASSERT_EQ(Sub({176, 0, 16}, 12, 16, nullptr, &out), STATUS_SUCCESS);
    const uint32_t count = out->Dword(0);
    // Each entry carries 0x5A51 in its upper half. The 16-byte output has room for the count and
    // at most three entries, which keeps this loop inside the buffer.
    for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(out->Dword(1 + i) >> 16, 0x5A51u);
    EXPECT_EQ(Sub({176, 0, 4}, 11, 4), STATUS_INVALID_PARAMETER);
}

// A fixture of its own, because EscapeTest starts a Parvex chip in SetUp. Sub is therefore not
// available, and the test builds its packet by hand.
class EscapeKetrinTest : public nivra_test::StartedAdapterTest {};

TEST_F(EscapeKetrinTest, PanelDescriptionIsRefusedOnOtherFamilies) {
    Boot();  // a Ketrin-family chip
    // Input and output meet the minimum of 8 bytes each that 139 has on Parvex, so the refusal
    // comes from the chip family and not from a length.
    UserBuffer in(8), out(12);
    const uint32_t input[2] = {139, 2};
    std::memcpy(in.bytes.data(), input, 8);
    EscapePacket p{};
    p.Code = nivra::kEscapeCodeSubRequest;
    p.InputBuffer = in.Address();
    p.InputLength = 8;
    p.OutputBuffer = out.Address();
    p.OutputLength = 12;
    DXGKARG_ESCAPE args{};
    args.pPrivateDriverData = &p;
    args.PrivateDriverDataSize = sizeof(p);
    EXPECT_EQ(DxgkDdiEscape(Ctx(), &args), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(p.Code, nivra::kEscapeCodeRefused);
}

}  // namespace
