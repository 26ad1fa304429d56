// The compiler's formatted print and its error messages: the conversions,
// the three message formats with positions, and bounded output that always
// ends in a terminator inside the caller's size.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "OpenGLCore/program/pc_format.h"

namespace {

std::string Fmt(const char* f, double d) {
    char b[64];
    // The local buffer is copied into the returned string; 64 bytes are ample for the short
    // numbers tested.
    __glFormatString(b, sizeof b, f, d);
    return b;
}

TEST(PcFormat, Conversions) {
    char b[64];
    // The count leaves out the terminator: 1 + 1 + 3 + 1 + 10 = 16.
    EXPECT_EQ(__glFormatString(b, sizeof b, "%d|%d|%d", 0, -42, 1234567890), 16u);
    EXPECT_STREQ(b, "0|-42|1234567890");
    // INT_MIN has no positive counterpart in an int, so a conversion that simply negated its
    // argument would overflow here.
    __glFormatString(b, sizeof b, "%d", INT_MIN);
    EXPECT_STREQ(b, "-2147483648");
    __glFormatString(b, sizeof b, "%x %x", 0xABCu, 0xFFFFFFFFu);
    EXPECT_STREQ(b, "00000ABC FFFFFFFF");
    // An unknown conversion prints its letter and takes no argument, so "zz" is still there for
    // the %s.
    __glFormatString(b, sizeof b, "a%%b%qc%s", "zz");
    EXPECT_STREQ(b, "a%bqczz");
    // A lone percent at the end prints nothing, and the formatter must not step over the
    // terminator behind it.
    __glFormatString(b, sizeof b, "end%");
    EXPECT_STREQ(b, "end");
}

TEST(PcFormat, Floats) {
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {2.0, "2.0"}, {1.05, "1.05"}, {-0.5, "-0.5"}, {0.0, "0.0"}, {1500.0, "1500.0"},
        {0.1234567, "0.123457"}, {1.9999999, "2.0"}, {3e9, "LARGE"}, {-3e9, "LARGE"}, {NAN, "LARGE"},
    };
    // Six decimals are rounded and trailing zeros dropped down to one digit. 1.05 must keep the
    // zero after the point, -0.5 needs its sign although the whole part is 0, and 1.9999999 rounds
    // to 2.000000 and carries into the whole part.
    for (const auto& c : cases) EXPECT_EQ(Fmt("%f", c.v), c.text) << c.v;
}

TEST(PcFormat, BoundedAndTerminated) {
    char b[8];
    std::memset(b, 'X', sizeof b);
    // Size 5 leaves room for four characters and the terminator, so the string is cut and the
    // number adds nothing.
    EXPECT_EQ(__glFormatString(b, 5, "%s%d", "abcdef", INT_MIN), 4u);
    EXPECT_STREQ(b, "abcd");
    EXPECT_EQ(b[5], 'X');  // nothing past the size
    EXPECT_EQ(__glFormatString(b, 1, "%d", 7), 0u);
    EXPECT_EQ(b[0], '\0');
}

TEST(PcErrors, MessagesInTheirFormats) {
    char b[300];
    // The position is passed but this format leaves it out and adds the quoted token instead.
    __glPcFormatError(kPcErrUnrecognised, 1, 2, "xyz", b, sizeof b);
    EXPECT_STREQ(b, "\nProgram syntax error,unrecognized identifier:  'xyz'");
    __glPcFormatError(kPcErrWriteMask, 3, 7, "", b, sizeof b);
    EXPECT_STREQ(b, "Error[3,7]:\nWrite mask for destination register not valid!\n");
    __glPcFormatError(kPcErrTemporaries, 3, 7, "", b, sizeof b);
    EXPECT_STREQ(b, "\nToo much temporary register declaration!\n");
    __glPcFormatError(kPcErrSilent, 3, 7, "", b, sizeof b);
    EXPECT_STREQ(b, "");
}

TEST(PcErrors, EveryNumberHasItsText) {
    const char* const expected[] = {
        "\nProgram syntax error,unrecognized identifier: ",
        "\nIdentifier duplicates!\n",
        "\nIdentifier conflicts with keywords!\n",
        "\nIdentifier not defined yet!\n",
        "\nIndex out of valid range!\n",
        "\nFor ranged array index, lower index is bigger than upper index!\n",
        "\nProgram parameter binding array not fully initialized!\n",
        "\nProgram parameter binding array size is too small!\n",
        "\nConventional attribute binding can not co-exist with generic attribute binding!\n",
        "\nRegister used is not the type that required!\n",
        "\nSwizzle flag for source register not valid!\n",
        "\nWrite mask for destination register not valid!\n",
        "\nScalar suffix not valid!\n",
        "",
        "\nToo much constant register binding!\n",
        "\nToo much temporary register declaration!\n",
        "\nFixed pool can NOT grow !\n",
        "\nSymbol type declaration conflicts with its usage!\n",
        "\nNumber should be dividable by 4!\n",
        "\nToo much address register declaration!\n",
        "\nThis feature is not supported yet!\n",
    };
    // The table is indexed by error number, so its order is part of the check, and a new error
    // needs a row at its own place.
    for (int32_t n = 0; n < kPcErrorCount; ++n) {
        EXPECT_STREQ(__glPcErrorMessage(n), expected[n]) << n;
        char b[200];
        __glPcFormatError(n, 12, 34, "tok", b, sizeof b);
        std::string want = expected[n];
        // The message for number 0 already ends in a space and the token brings another, hence the
        // two spaces in the printed text.
        if (n == 0) want += " 'tok'";
        // Numbers 1 to 12 carry the position; those from 13 up print their bare text.
        if (n >= 1 && n <= 12) want = "Error[12,34]:" + want;
        EXPECT_EQ(std::string(b), want) << n;
    }
    // The table ends at 20, so 21 is the first number past it, and both ends of the range must
    // give an empty string.
    EXPECT_STREQ(__glPcErrorMessage(21), "");
    EXPECT_STREQ(__glPcErrorMessage(-1), "");
}

TEST(PcErrors, LongTokenTextIsCutInsideTheBuffer) {
    std::string tok(1000, 'q');
    char b[64];
    std::memset(b, 'X', sizeof b);
    const size_t n = __glPcFormatError(kPcErrUnrecognised, 0, 0, tok.c_str(), b, 40);
    // 39 characters and the terminator fill the 40 bytes given, though the array itself is larger.
    EXPECT_EQ(n, 39u);
    EXPECT_EQ(b[39], '\0');
    EXPECT_EQ(b[40], 'X');
}

}  // namespace
