// Direct3D formats to layer codes: every mapped format, every refused one
// with its debugger message, the way back and the legacy descriptions.
#include <gtest/gtest.h>

#include <string>

#include "UserModeDX/front/surface_formats.h"
#include "layer/surface/format_codes.h"
#include "platform/base/log.h"

namespace {

// Checks the format table in both directions: Direct3D number to layer code, and layer code back
// to a Direct3D number. Each forward case is judged by the returned code and by the debugger log,
// because 0 alone does not tell a refused format from an unknown one. The log is shared by the
// tests, so they clear it before they rely on its content.
struct Mapped {
    ULONG d3d;
    ULONG code;
};

TEST(SurfaceFormats, EveryDirect3DFormatToItsCode) {
    // The mapping is many to one: 21, 100 and 102 all give LF_A8R8G8B8, and 70 and 80 both give
    // LF_D16. The reverse lookup therefore cannot restore the number for each of them.
    const Mapped cases[] = {
        {41, LF_P8},           {50, LF_L8},           {28, LF_A8},           {52, LF_A4L4},
        {85, LF_S8},           {23, LF_R5G6B5},       {101, LF_R5G6B5},      {25, LF_A1R5G5B5},
        {24, LF_X1R5G5B5},     {26, LF_A4R4G4B4},     {30, LF_X4R4G4B4},     {80, LF_D16},
        {70, LF_D16},          {60, LF_V8U8},         {61, LF_L6V5U5},       {81, LF_L16},
        {51, LF_A8L8},         {111, LF_R16F},        {20, LF_R8G8B8},       {21, LF_A8R8G8B8},
        {100, LF_A8R8G8B8},    {102, LF_A8R8G8B8},    {22, LF_X8R8G8B8},     {76, LF_D24X8},
        {77, LF_D24X8},        {74, LF_D24S8},        {75, LF_D24S8},        {62, LF_X8L8V8U8},
        {63, LF_Q8W8V8U8},     {64, LF_V16U16},       {65, LF_W11V11U10},    {32, LF_A8B8G8R8},
        {33, LF_X8B8G8R8},     {35, LF_A2R10G10B10},  {31, LF_A2B10G10R10},  {34, LF_G16R16},
        {112, LF_G16R16F},     {114, LF_R32F},        {71, LF_D32},          {84, LF_D32},
        {82, LF_D32F},         {67, LF_A2W10V10U10},  {150, LF_VD_PICPARAMS}, {151, LF_VD_MACROBLOCK},
        {153, LF_VD_MACROBLOCK}, {152, LF_VD_RESIDUAL}, {154, LF_VD_INVQUANT}, {155, LF_VD_SLICECTRL},
        {156, LF_VD_BITSTREAM},
        {D3dFourCc('Y', 'V', '1', '2'), LF_YV12}, {D3dFourCc('N', 'V', '1', '2'), LF_NV12},
        {D3dFourCc('M', 'C', 'T', 'L'), LF_VD_MACROBLOCK}, {D3dFourCc('X', 'Y', 'U', 'V'), LF_XYUV},
        {D3dFourCc('A', 'I', '4', '4'), LF_AI44}, {D3dFourCc('A', '4', 'I', '4'), LF_AI44},
        {D3dFourCc('P', 'F', 'M', 'T'), LF_VD_PICPARAMS}, {D3dFourCc('A', 'B', 'L', 'D'), LF_VD_ABLD},
        {D3dFourCc('V', 'L', 'Q', 'M'), LF_VD_INVQUANT}, {D3dFourCc('V', 'L', 'S', 'I'), LF_VD_SLICECTRL},
        {D3dFourCc('N', 'V', '1', '1'), LF_NV11}, {D3dFourCc('V', 'L', 'B', 'S'), LF_VD_BITSTREAM},
        {D3dFourCc('V', 'B', 'I', 'D'), LF_VD_VBID}, {D3dFourCc('Y', 'U', 'Y', '2'), LF_YUY2},
        {D3dFourCc('U', 'Y', 'V', 'Y'), LF_UYVY}, {D3dFourCc('M', 'C', 'K', 'm'), LF_VD_MCKM},
        {D3dFourCc('F', 'L', 'I', 'P'), LF_VD_FLIP}, {D3dFourCc('N', 'V', '2', '1'), LF_NV21},
        {D3dFourCc('K', 'm', '4', '0'), LF_KM40}, {D3dFourCc('I', 'D', 'C', 'T'), LF_VD_RESIDUAL},
        {D3dFourCc('A', 'Y', 'U', 'V'), LF_AYUV}, {D3dFourCc('V', '4', '1', '0'), LF_V410},
        {D3dFourCc('V', '4', '4', '4'), LF_V444}, {D3dFourCc('D', 'X', 'T', '1'), LF_DXT1},
        {D3dFourCc('D', 'X', 'T', '2'), LF_DXT23}, {D3dFourCc('D', 'X', 'T', '3'), LF_DXT23},
        {D3dFourCc('D', 'X', 'T', '4'), LF_DXT45}, {D3dFourCc('D', 'X', 'T', '5'), LF_DXT45},
    };
    // Drops whatever earlier code logged, since the checks below require an empty log.
    plat::LogClear();
    for (const Mapped& c : cases) EXPECT_EQ(D3dFormatToLayerFormat(c.d3d), c.code) << c.d3d;
    EXPECT_TRUE(plat::LogLines().empty());
    // Formats the table does not know give no surface and no message.
    for (ULONG unknown : {0u, 1u, 115u, 116u, 999u, D3dFourCc('A', 'B', 'C', 'D')})
        EXPECT_EQ(D3dFormatToLayerFormat(unknown), 0u) << unknown;
    // The log has not been cleared since the start of the test, so this covers the mapped and the
    // unknown formats together.
    EXPECT_TRUE(plat::LogLines().empty());
}

TEST(SurfaceFormats, RefusedFormatsNameThemselves) {
    // Pairs a refused format with the part of its message that varies. Format 27, for example,
    // must log "D3DDDIFMT_R3G3B2 Not Support" followed by a carriage return and a line feed.
    const std::pair<ULONG, const char*> refused[] = {
        {27, "R3G3B2"},        {29, "A8R3G3B2"},      {36, "A16B16G16R16"},       {40, "A8P8"},
        {72, "S1D15"},         {73, "D15S1"},         {79, "D24X4S4"},            {78, "X4S4D24"},
        {83, "D24FS8"},        {110, "Q16W16V16U16"}, {113, "A16B16G16R16F"},     {117, "CxV8U8"},
        {D3dFourCc('M', 'E', 'T', '1'), "MULTI2_ARGB8"}, {D3dFourCc('G', 'R', 'G', 'B'), "G8R8_G8B8"},
        {D3dFourCc('R', 'G', 'B', 'G'), "R8G8_B8G8"},
    };
    for (const auto& [format, name] : refused) {
        // Cleared for each format, so that a message left by an earlier one cannot satisfy the
        // check.
        plat::LogClear();
        EXPECT_EQ(D3dFormatToLayerFormat(format), 0u) << name;
        EXPECT_TRUE(plat::LogContains(std::string("D3DDDIFMT_") + name + " Not Support\r\n")) << name;
    }
}

TEST(SurfaceFormats, BackToDirect3D) {
    EXPECT_EQ(LayerFormatToD3dFormat(LF_A8R8G8B8), 21u);
    EXPECT_EQ(LayerFormatToD3dFormat(LF_D16), 70u);  // the first of its two formats
    EXPECT_EQ(LayerFormatToD3dFormat(LF_DXT23), D3dFourCc('D', 'X', 'T', '2'));
    // A layer code without a Direct3D counterpart gives 0, just as code 0 does.
    EXPECT_EQ(LayerFormatToD3dFormat(LF_16_1017), 0u);
    EXPECT_EQ(LayerFormatToD3dFormat(0), 0u);
    // Every mapped format comes back to a format of the same code.
    for (ULONG i = 0; i < kD3dFormatTableCount; ++i) {
        const ULONG code = kD3dFormatTable[i].code;
        // Rows with code 0 have no layer format to come back from, so they are left out.
        if (code) {
            // Compares codes and not Direct3D numbers. The row for 80 has code LF_D16, which comes
            // back as 70, and 70 maps to LF_D16 again, so the round trip holds although the number
            // changed.
            EXPECT_EQ(D3dFormatToLayerFormat(LayerFormatToD3dFormat(code)), code) << kD3dFormatTable[i].name;
        }
    }
}

}  // namespace
