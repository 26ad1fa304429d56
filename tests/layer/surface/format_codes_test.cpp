// Layer format codes: the bit fields and the converter index of each code.
#include <gtest/gtest.h>

#include <set>

#include "layer/surface/format_codes.h"

namespace {

TEST(FormatCodes, ConverterIndexByCode) {
    struct Case {
        ULONG code;
        ULONG index;
    };
    // The index is the row and column of a code in the converter table, and 0 stands for none.
    // NV21 and KM40 share 39, the one index used twice.
    const Case cases[] = {
        {LF_P8, 2},          {LF_L8_GL, 3},       {LF_L4A4, 4},        {LF_L8, 5},         {LF_A8, 6},
        {LF_A4L4, 22},       {LF_NV11, 72},       {LF_VD_BITSTREAM, 19}, {LF_R5G6B5, 24},  {LF_A1R5G5B5, 25},
        {LF_A4R4G4B4, 27},   {LF_L8A8, 32},       {LF_NV21, 39},       {LF_KM40, 39},      {LF_R16F, 64},
        {LF_B8G8R8, 43},     {LF_R8G8B8, 67},     {LF_A8R8G8B8, 45},   {LF_X8R8G8B8, 46},  {LF_A8B8G8R8, 53},
        {LF_X8B8G8R8, 54},   {LF_R8G8B8A8, 63},   {LF_32_2043, 65},    {LF_AYUV, 66},      {LF_V410, 68},
        {LF_A16B16G16R16F, 70}, {LF_64_405A, 71}, {LF_DXT1_ALT, 1},    {LF_DXT23, 7},      {LF_DXT45, 9},
        // No index: the front end's DXT1, the lockable stencil, unknown codes.
        {LF_DXT1, 0},        {LF_S8, 0},          {0, 0},              {0x999, 0},         {0x2047, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(FormatConverterIndex(c.code), c.index);
    }
}

TEST(FormatCodes, EveryIndexBelongsToOneCodeButTheHalfPitchPair) {
    std::set<ULONG> seen;
    for (ULONG i = 0; i < kLfCodeCount; ++i) {
        const ULONG index = kLfCodes[i].converter_index;
        // The index is used directly as a table row and column, so it must stay below the column
        // count.
        ASSERT_LT(index, kFormatConverterColumns);
        // KM40 is left out because its 39 is already in the set from NV21; inserting it again
        // would fail the uniqueness check.
        if (index == 0 || kLfCodes[i].code == LF_KM40) continue;
        EXPECT_TRUE(seen.insert(index).second) << kLfCodes[i].name;
    }
    EXPECT_EQ(seen.size(), 72u);  // 1..72, 39 counted for the first of its two codes
}

TEST(FormatCodes, BitFields) {
    struct Case {
        ULONG code;
        ULONG bits, bytes;
        bool block;
    };
    // Bytes are the bits divided by 8 and rounded down, so DXT1 with 4 bits gives 0. Code that
    // multiplies by the byte size must allow for that. 0x2080A shows that a code close to the DXT
    // ones is not taken for a block format.
    const Case cases[] = {
        {LF_P8, 8, 1, false},        {LF_R5G6B5, 16, 2, false},      {LF_B8G8R8, 24, 3, false},
        {LF_A8R8G8B8, 32, 4, false}, {LF_A16B16G16R16F, 64, 8, false}, {LF_DXT1, 4, 0, true},
        {LF_DXT1_ALT, 4, 0, true},   {LF_DXT23, 8, 1, true},          {LF_DXT_20808, 8, 1, true},
        {LF_DXT45, 8, 1, true},      {0x2080A, 8, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(LfBitsPerPixel(c.code), c.bits);
        EXPECT_EQ(LfBytesPerPixel(c.code), c.bytes);
        EXPECT_EQ(LfIsBlockCompressed(c.code), c.block);
    }
}

TEST(FormatCodes, Groups) {
    EXPECT_TRUE(LfIsPalettised(LF_AI44));
    EXPECT_TRUE(LfIsDepthStencil(LF_S8));
    // The pair D32F and 32_2043 checks that the depth group is not decided by the 32-bit size.
    EXPECT_TRUE(LfIsDepthStencil(LF_D32F));
    EXPECT_FALSE(LfIsDepthStencil(LF_32_2043));
    EXPECT_TRUE(LfIsBump(LF_W11V11U10));
    EXPECT_FALSE(LfIsBump(LF_A8B8G8R8));
    EXPECT_TRUE(LfIsFloat(LF_A16B16G16R16F));
    EXPECT_TRUE(LfIsVideo(LF_UYVY_DD));
    EXPECT_FALSE(LfIsVideo(LF_VD_FLIP));
    EXPECT_TRUE(LfIsDecodeBuffer(LF_VD_RESIDUAL));
    // Exactly the two codes that share converter index 39 are asserted to have the half pitch;
    // NV12 must not.
    EXPECT_TRUE(LfHasHalfPitch(LF_NV21) && LfHasHalfPitch(LF_KM40));
    EXPECT_FALSE(LfHasHalfPitch(LF_NV12));
}

}  // namespace
