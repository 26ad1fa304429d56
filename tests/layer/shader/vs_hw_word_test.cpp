// The hardware vertex word: register mapping, selector values, and field
// patches that keep every other bit.
#include <gtest/gtest.h>

#include "layer/shader/vertex/vs_hw_encode.h"

namespace {

// Float constants spread over files 8 to 15 in groups of 32: file 8 + number / 32, index number %
// 32, so c200 gives 14 and 8. Integer and boolean constants share file 3, where boolean 3 sits at
// 16 + 3 = 19.
TEST(VsHwWord, SourceRegistersMapToFileAndIndex) {
    struct Case { ULONG type, number, file, index; } cases[] = {
        {kD3dConst, 40, 9, 8},   {kD3dConst, 255, 15, 31}, {kD3dConst, 31, 8, 31}, {kD3dConst, 32, 9, 0},
        {kD3dConst, 200, 14, 8}, {kD3dConstInt, 2, 3, 2},  {kD3dConstBool, 3, 3, 19}, {kD3dTemp, 5, 2, 5},
        {kD3dInput, 7, 1, 7},
    };
    for (const Case& c : cases) {
        // 99 is no expected value, so an output left unwritten shows up.
        ULONG file = 99, index = 99;
        ASSERT_TRUE(ScMapVsSourceRegister(c.type, c.number, &file, &index)) << c.type << " " << c.number;
        EXPECT_EQ(file, c.file) << c.number;
        EXPECT_EQ(index, c.index) << c.number;
    }
    ULONG file, index;
    EXPECT_FALSE(ScMapVsSourceRegister(kD3dConst, 256, &file, &index));  // would overflow the file field
}

// Outputs share one index range: colours start at 2, texture coordinates at 8, with fog at 6 and
// point size at 7. Coordinate 7 is thus 8 + 7 = 15, and number 8 is refused, as is a constant,
// which cannot be written.
TEST(VsHwWord, DestinationRegistersMapToKindAndIndex) {
    struct Case { ULONG type, number, kind, index; } cases[] = {
        {kD3dAttrOut, 1, 2, 3}, {kD3dTexCrdOut, 7, 2, 15}, {kD3dRastOut, 1, 2, 6}, {kD3dRastOut, 2, 2, 7},
        {kD3dRastOut, 0, 2, 0}, {kD3dTemp, 9, 1, 9},       {kD3dAddr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ULONG kind = 99, index = 99;
        ASSERT_TRUE(ScMapVsDestRegister(c.type, c.number, &kind, &index));
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(index, c.index);
    }
    ULONG kind, index;
    EXPECT_FALSE(ScMapVsDestRegister(kD3dTexCrdOut, 8, &kind, &index));
    EXPECT_FALSE(ScMapVsDestRegister(kD3dConst, 0, &kind, &index));
}

TEST(VsHwWord, SelectorValues) {
    // Selectors take three bits each, x at bit 11, y at 8, z at 5 and w at 2, so xyzw is 0x100 +
    // 0x40 + 0xC = 0x14C. Selector 4 reads the constant 1 and selector 5 reads 0.
    EXPECT_EQ(kVsSelXyzw, 0x14Cu);
    EXPECT_EQ(kVsSelWwww, 0x1B6Cu);
    EXPECT_EQ(kVsSelXyz1, 0x150u);
    EXPECT_EQ(kVsSelXyz0, 0x154u);
    // -r5.yxwz: negate 1, selectors x=1 y=0 z=3 w=2, index 5, file 2.
    ULONG w = VsSrcWord(0, kVsFileTemp, 5, VsSelectors(1, 0, 3, 2), 1);
    EXPECT_EQ(w & 0x7FFFFFu, 1u | (1u << 11) | (0u << 8) | (3u << 5) | (2u << 2) | (5u << 14) | (2u << 19));
}

TEST(VsHwWord, PatchingAFieldKeepsTheReservedBits) {
    const ULONG reserved_src = 0xFF800002u;  // bit 1 and bits 23-31
    ULONG w = VsSrcWord(reserved_src, kVsFileTemp, 3, kVsSelXyzw, 1);
    EXPECT_EQ(w & reserved_src, reserved_src);
    ULONG p = VsSetSrcIndex(w, 9);
    // Going from 3 to 9 needs the old index cleared first; a plain OR would give 11.
    EXPECT_EQ(p, (w & ~kVsSrcIndexMask) | (9u << kVsSrcIndexShift));
    EXPECT_EQ(VsSetSrcSel(w, kVsSelWwww), (w & ~kVsSrcSelMask) | kVsSelWwww);
    const ULONG reserved_dst = 0xF0C1B000u;  // bits 12-13, 15-16, 22-23, 28-31
    ULONG d = VsDstWord(reserved_dst, kVsKindOutput, 15, 0xF, 0, 1, kVsOpMad, 1, 2);
    EXPECT_EQ(d & reserved_dst, reserved_dst);
    EXPECT_EQ(VsDstIndex(d), 15u);
    EXPECT_EQ(VsOpcode(d), kVsOpMad);
    EXPECT_EQ(VsSetDstIndex(d, 4) & ~kVsDstIndexMask, d & ~kVsDstIndexMask);
    // Starting from all ones shows that the field is cleared before 5 is written.
    EXPECT_EQ(VsSetFlowDist(0xFFFFFFFFu, 5), (0xFFFFFFFFu & ~kVsFlowDistMask) | (5u << 10));
}

}  // namespace
