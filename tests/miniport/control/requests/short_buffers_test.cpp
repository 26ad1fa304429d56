// Every code of the control interface's ranges with short, missing and
// over-claimed buffers: each answers a defined status, and no request writes
// past the output length it was given.
#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <vector>
#include "tests/miniport/control/requests/control_fixture.h"

namespace {

using namespace nivra;
using nivra_test::ControlTest;

constexpr uint8_t kGuard = 0xCD;
constexpr uint32_t kGuardBytes = 16;

const std::set<uint32_t> kDefined = {
    NO_ERROR,           ERROR_INVALID_FUNCTION,  ERROR_ACCESS_DENIED,     ERROR_INVALID_HANDLE,
    ERROR_NOT_ENOUGH_MEMORY, ERROR_GEN_FAILURE,  ERROR_NOT_SUPPORTED,     ERROR_DEV_NOT_EXIST,
    ERROR_INVALID_PARAMETER, ERROR_INSUFFICIENT_BUFFER, ERROR_MORE_DATA, ERROR_NO_MORE_ITEMS,
    ERROR_TIMEOUT,      ERROR_FILE_NOT_FOUND,
};

std::vector<uint32_t> AllCodes() {
    std::vector<uint32_t> codes;
    for (uint32_t c = 0x230000; c <= 0x230490; c += 4) codes.push_back(c);
    for (uint32_t c = 0x232000; c <= 0x2320C4; c += 4) codes.push_back(c);
    for (uint32_t c = 0x2323FC; c <= 0x232704; c += 4) codes.push_back(c);
    return codes;
}

class ShortBuffersTest : public ControlTest {};

// Input lengths 0..40 (zeroed, exactly sized) without output, and output
// lengths 0..40 behind a guard with an empty input.
TEST_F(ShortBuffersTest, ShortLengthsAnswerADefinedStatusWithinTheOutput) {
    for (uint32_t code : AllCodes()) {
        for (uint32_t len = 0; len <= 40; ++len) {
            std::vector<uint8_t> in(len, 0);
            const Answer a = Request(code, len ? in.data() : nullptr, len, nullptr, 0);
            EXPECT_TRUE(kDefined.count(a.status)) << std::hex << code << " in " << std::dec << len << " status "
                                                  << a.status;

            std::vector<uint8_t> out(len + kGuardBytes, kGuard);
            const Answer b = Request(code, nullptr, 0, out.data(), len);
            EXPECT_TRUE(kDefined.count(b.status)) << std::hex << code << " out " << std::dec << len << " status "
                                                  << b.status;
            for (uint32_t k = len; k < out.size(); ++k) {
                ASSERT_EQ(out[k], kGuard) << std::hex << code << " out " << std::dec << len << " byte " << k;
            }
        }
    }
}

// Lengths far beyond the buffers with no buffer at all: nothing is read or
// written, and the status is defined.
TEST_F(ShortBuffersTest, MissingBuffersWithHugeLengths) {
    for (uint32_t code : AllCodes()) {
        for (uint32_t len : {4u, 0x10000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            const Answer a = Request(code, nullptr, len, nullptr, len);
            EXPECT_TRUE(kDefined.count(a.status)) << std::hex << code << " len " << len << " status " << a.status;
        }
    }
}

}  // namespace
