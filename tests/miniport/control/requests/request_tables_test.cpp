// The request tables of the control interface: sorted with every code in one
// table only, each display-side row a code of the display requests, and
// every row's gate and length rules applied by the dispatcher before its
// handler runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "miniport/control/control_internal.h"
#include "nivra/control_codes.h"
#include "tests/miniport/control/requests/control_fixture.h"

namespace {

using namespace nivra;
using control::Gate;
using control::Length;
using control::RequestDescriptor;
using control::RequestTable;
using nivra_test::ControlTest;

constexpr uint8_t kGuard = 0xCD;

std::vector<RequestTable> AllTables() {
    return {control::StandardRequests(), control::PrivateRequests(), control::MemoryRequests(),
            control::DisplayRequests(), control::TvRequests()};
}

// A length the rule accepts, or one it refuses (0 when it has none).
uint32_t Accepted(const Length& l) { return l.rule == Length::kAny ? 0 : l.bytes; }
std::vector<uint32_t> Refused(const Length& l) {
    switch (l.rule) {
        case Length::kAny: return {};
        case Length::kAtLeast: return {l.bytes - 1};
        case Length::kExactly: return {l.bytes - 1, l.bytes + 1};
        case Length::kEither: return {std::min(l.bytes, l.other) - 1, std::max(l.bytes, l.other) + 1};
    }
    return {};
}

TEST(RequestTablesTest, SortedAndEachCodeInOneTable) {
    EXPECT_TRUE(control::ControlTablesValid());
    size_t rows = 0;
    for (RequestTable t : AllTables()) {
        EXPECT_TRUE(control::StrictlyRising(t));
        rows += t.size();
    }
    EXPECT_GT(rows, 0u);
}

// The display and TV tables hold only codes of the display requests, so no
// row there hides a code the dispatcher serves itself.
TEST(RequestTablesTest, DisplaySideRowsAreDisplayCodes) {
    const std::vector<uint32_t> display(std::begin(kDisplayControlCodes), std::end(kDisplayControlCodes));
    for (RequestTable t : {control::DisplayRequests(), control::TvRequests()}) {
        for (const RequestDescriptor& d : t) {
            EXPECT_TRUE(std::binary_search(display.begin(), display.end(), d.code)) << std::hex << d.code;
        }
    }
}

class RequestGateTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        Hw()->display.supported_devices = kDevCrt | kDevTv | kDetectedHdtv;
    }

    // Sends the row's code with the given lengths (buffers of those lengths,
    // or none); the output sits behind a guard.
    Answer Send(const RequestDescriptor& d, uint32_t in_len, uint32_t out_len, bool in_present = true,
                bool out_present = true) {
        std::vector<uint8_t> in(in_len + 1, 0);
        out_.assign(out_len + 16, kGuard);
        return Request(d.code, in_present ? in.data() : nullptr, in_len, out_present ? out_.data() : nullptr,
                       out_len);
    }
    bool OutputUntouched() const {
        return std::all_of(out_.begin(), out_.end(), [](uint8_t b) { return b == kGuard; });
    }

    std::vector<uint8_t> out_;
};

TEST_F(RequestGateTest, PrivilegedRowsRefuseOrdinaryCallersFirst) {
    for (RequestTable t : AllTables()) {
        for (const RequestDescriptor& d : t) {
            if (d.gate != Gate::kPrivileged) continue;
            const Answer a = Send(d, 0, 0, false, false);
            EXPECT_EQ(a.status, ERROR_ACCESS_DENIED) << std::hex << d.code;
            EXPECT_EQ(a.info, 0u) << std::hex << d.code;
        }
    }
}

TEST_F(RequestGateTest, TvRowsAnswerInvalidFunctionWithoutATvOutput) {
    Hw()->display.supported_devices = kDevCrt;
    for (const RequestDescriptor& d : control::TvRequests()) {
        ASSERT_EQ(d.gate, Gate::kTvOutput) << std::hex << d.code;
        const Answer a = Send(d, Accepted(d.in), Accepted(d.out));
        EXPECT_EQ(a.status, ERROR_INVALID_FUNCTION) << std::hex << d.code;
        EXPECT_TRUE(OutputUntouched()) << std::hex << d.code;
    }
}

// A length the row refuses, or a missing buffer with an accepted length,
// answers ERROR_INSUFFICIENT_BUFFER with Information 0 and writes nothing.
TEST_F(RequestGateTest, LengthRulesAreCheckedBeforeTheHandler) {
    Privileged();
    for (RequestTable t : AllTables()) {
        for (const RequestDescriptor& d : t) {
            const uint32_t in_ok = Accepted(d.in);
            const uint32_t out_ok = Accepted(d.out);
            struct Try {
                uint32_t in_len, out_len;
                bool in_present, out_present;
            };
            std::vector<Try> tries;
            for (uint32_t bad : Refused(d.in)) tries.push_back({bad, out_ok, true, true});
            for (uint32_t bad : Refused(d.out)) tries.push_back({in_ok, bad, true, true});
            if (d.in.rule != Length::kAny) tries.push_back({in_ok, out_ok, false, true});
            if (d.out.rule != Length::kAny) tries.push_back({in_ok, out_ok, true, false});
            for (const Try& x : tries) {
                const Answer a = Send(d, x.in_len, x.out_len, x.in_present, x.out_present);
                EXPECT_EQ(a.status, ERROR_INSUFFICIENT_BUFFER)
                    << std::hex << d.code << std::dec << " in " << x.in_len << (x.in_present ? "" : " absent")
                    << " out " << x.out_len << (x.out_present ? "" : " absent");
                EXPECT_EQ(a.info, 0u) << std::hex << d.code;
                EXPECT_TRUE(OutputUntouched()) << std::hex << d.code;
            }
        }
    }
}

}  // namespace
