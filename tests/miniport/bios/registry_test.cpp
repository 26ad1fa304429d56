// The registry read callback of adapter initialisation.
#include "miniport/bios/registry_params.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/status.h"

namespace {

// Calls the registry callback directly with small values and checks its status, the bytes copied
// and the length reported. With a destination buffer it copies the value, cut to the capacity;
// without one it turns the value's first word into a status, where zero means success. Empty and
// null values are refused before the destination is touched.
TEST(RegistryCopyCallback, CopiesAtMostTheDestinationsSize) {
    const uint8_t value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        uint32_t length;
        uint32_t capacity;
        uint32_t copied;
    } cases[] = {{8, 4, 4}, {4, 4, 4}, {2, 4, 2}, {8, 16, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length * 100 + c.capacity);
        uint8_t out[16];
        std::memset(out, 0xEE, sizeof(out));
        // The length comes back as the number of bytes copied, not the value's full size: 8 bytes
        // into a capacity of 4 report 4.
        RegistryDestination dest{out, c.capacity, 0};
        EXPECT_EQ(RegistryCopyCallback(&dest, value, c.length), NO_ERROR);
        EXPECT_EQ(dest.length, c.copied);
        EXPECT_EQ(std::memcmp(out, value, c.copied), 0);
        // The largest copy is 8 bytes and out holds 16, so this index stays inside the array in
        // each case.
        EXPECT_EQ(out[c.copied], 0xEE);  // nothing past the copy
    }
}

TEST(RegistryCopyCallback, WithoutADestinationTestsTheFirstWord) {
    const uint8_t zero[4] = {0, 0, 0, 0};
    const uint8_t one[4] = {1, 0, 0, 0};
    // Only the last byte is set, so a test of the first byte alone would wrongly take this value
    // for zero.
    const uint8_t high[4] = {0, 0, 0, 0x80};
    const uint8_t short_zero[2] = {0, 0};
    const uint8_t short_one[1] = {1};
    // A destination with a null buffer behaves like no destination at all; both forms are used
    // below.
    RegistryDestination none{nullptr, 0, 0};
    EXPECT_EQ(RegistryCopyCallback(nullptr, zero, 4), NO_ERROR);
    EXPECT_EQ(RegistryCopyCallback(&none, one, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegistryCopyCallback(&none, high, 4), ERROR_INVALID_PARAMETER);
    // A value shorter than a word is read as far as it goes.
    EXPECT_EQ(RegistryCopyCallback(&none, short_zero, 2), NO_ERROR);
    EXPECT_EQ(RegistryCopyCallback(&none, short_one, 1), ERROR_INVALID_PARAMETER);
}

TEST(RegistryCopyCallback, AnEmptyValueIsRefused) {
    uint32_t v = 7;
    RegistryDestination dest{&v, sizeof(v), 0};
    EXPECT_EQ(RegistryCopyCallback(&dest, "", 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegistryCopyCallback(&dest, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(v, 7u);
}

}  // namespace
