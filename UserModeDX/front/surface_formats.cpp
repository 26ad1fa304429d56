// Direct3D formats to layer format codes and back.
#include "UserModeDX/front/surface_formats.h"

#include <iterator>

#include "layer/core/host_services.h"
#include "layer/surface/format_codes.h"

// Translates between Direct3D format values and layer format codes through one static table,
// searched linearly in both directions. Several Direct3D formats can share a layer code, so the
// forward lookup is exact while the reverse one returns the first row with that code. Row order is
// therefore part of the behaviour. A code of 0 marks a format that is known but refused.
#define F(name, value, code) {value, "D3DDDIFMT_" #name, code}
// Packs the four characters with the first in the lowest byte, so 'N','V','1','2' becomes
// 0x3231564E.
#define FCC(name, a, b, c, d, code) {D3dFourCc(a, b, c, d), "D3DDDIFMT_" #name, code}
// Put the preferred Direct3D format first among rows with the same code. LF_D16 maps back to
// D16_LOCKABLE (70), not D16 (80), and LF_A8R8G8B8 to 21, not to VERTEXDATA (100) or INDEX32
// (102). Reordering rows changes these results.
const D3dFormatEntry kD3dFormatTable[] = {
    F(R8G8B8, 20, LF_R8G8B8),
    F(A8R8G8B8, 21, LF_A8R8G8B8),
    F(X8R8G8B8, 22, LF_X8R8G8B8),
    F(R5G6B5, 23, LF_R5G6B5),
    F(X1R5G5B5, 24, LF_X1R5G5B5),
    F(A1R5G5B5, 25, LF_A1R5G5B5),
    F(A4R4G4B4, 26, LF_A4R4G4B4),
    F(R3G3B2, 27, 0),
    F(A8, 28, LF_A8),
    F(A8R3G3B2, 29, 0),
    F(X4R4G4B4, 30, LF_X4R4G4B4),
    F(A2B10G10R10, 31, LF_A2B10G10R10),
    F(A8B8G8R8, 32, LF_A8B8G8R8),
    F(X8B8G8R8, 33, LF_X8B8G8R8),
    F(G16R16, 34, LF_G16R16),
    F(A2R10G10B10, 35, LF_A2R10G10B10),
    F(A16B16G16R16, 36, 0),
    F(A8P8, 40, 0),
    F(P8, 41, LF_P8),
    F(L8, 50, LF_L8),
    F(A8L8, 51, LF_A8L8),
    F(A4L4, 52, LF_A4L4),
    F(V8U8, 60, LF_V8U8),
    F(L6V5U5, 61, LF_L6V5U5),
    F(X8L8V8U8, 62, LF_X8L8V8U8),
    F(Q8W8V8U8, 63, LF_Q8W8V8U8),
    F(V16U16, 64, LF_V16U16),
    F(W11V11U10, 65, LF_W11V11U10),
    F(A2W10V10U10, 67, LF_A2W10V10U10),
    F(D16_LOCKABLE, 70, LF_D16),
    F(D32, 71, LF_D32),
    F(S1D15, 72, 0),
    F(D15S1, 73, 0),
    F(S8D24, 74, LF_D24S8),
    F(D24S8, 75, LF_D24S8),
    F(X8D24, 76, LF_D24X8),
    F(D24X8, 77, LF_D24X8),
    F(X4S4D24, 78, 0),
    F(D24X4S4, 79, 0),
    F(D16, 80, LF_D16),
    F(L16, 81, LF_L16),
    F(D32F_LOCKABLE, 82, LF_D32F),
    F(D24FS8, 83, 0),
    F(D32_LOCKABLE, 84, LF_D32),
    F(S8_LOCKABLE, 85, LF_S8),
    F(VERTEXDATA, 100, LF_A8R8G8B8),
    F(INDEX16, 101, LF_R5G6B5),
    F(INDEX32, 102, LF_A8R8G8B8),
    F(Q16W16V16U16, 110, 0),
    F(R16F, 111, LF_R16F),
    F(G16R16F, 112, LF_G16R16F),
    F(A16B16G16R16F, 113, 0),
    F(R32F, 114, LF_R32F),
    F(CxV8U8, 117, 0),
    F(PICTUREPARAMSDATA, 150, LF_VD_PICPARAMS),
    F(MACROBLOCKDATA, 151, LF_VD_MACROBLOCK),
    F(RESIDUALDIFFERENCEDATA, 152, LF_VD_RESIDUAL),
    F(DEBLOCKINGDATA, 153, LF_VD_MACROBLOCK),
    F(INVERSEQUANTIZATIONDATA, 154, LF_VD_INVQUANT),
    F(SLICECONTROLDATA, 155, LF_VD_SLICECTRL),
    F(BITSTREAMDATA, 156, LF_VD_BITSTREAM),
    FCC(MULTI2_ARGB8, 'M', 'E', 'T', '1', 0),
    FCC(G8R8_G8B8, 'G', 'R', 'G', 'B', 0),
    FCC(R8G8_B8G8, 'R', 'G', 'B', 'G', 0),
    FCC(YV12, 'Y', 'V', '1', '2', LF_YV12),
    FCC(NV12, 'N', 'V', '1', '2', LF_NV12),
    FCC(MCTL, 'M', 'C', 'T', 'L', LF_VD_MACROBLOCK),
    FCC(XYUV, 'X', 'Y', 'U', 'V', LF_XYUV),
    FCC(AI44, 'A', 'I', '4', '4', LF_AI44),
    FCC(A4I4, 'A', '4', 'I', '4', LF_AI44),
    FCC(PFMT, 'P', 'F', 'M', 'T', LF_VD_PICPARAMS),
    FCC(ABLD, 'A', 'B', 'L', 'D', LF_VD_ABLD),
    FCC(VLQM, 'V', 'L', 'Q', 'M', LF_VD_INVQUANT),
    FCC(VLSI, 'V', 'L', 'S', 'I', LF_VD_SLICECTRL),
    FCC(NV11, 'N', 'V', '1', '1', LF_NV11),
    FCC(VLBS, 'V', 'L', 'B', 'S', LF_VD_BITSTREAM),
    FCC(VBID, 'V', 'B', 'I', 'D', LF_VD_VBID),
    FCC(YUY2, 'Y', 'U', 'Y', '2', LF_YUY2),
    FCC(UYVY, 'U', 'Y', 'V', 'Y', LF_UYVY),
    FCC(MCKm, 'M', 'C', 'K', 'm', LF_VD_MCKM),
    FCC(FLIP, 'F', 'L', 'I', 'P', LF_VD_FLIP),
    FCC(NV21, 'N', 'V', '2', '1', LF_NV21),
    FCC(Km40, 'K', 'm', '4', '0', LF_KM40),
    FCC(IDCT, 'I', 'D', 'C', 'T', LF_VD_RESIDUAL),
    FCC(AYUV, 'A', 'Y', 'U', 'V', LF_AYUV),
    FCC(V410, 'V', '4', '1', '0', LF_V410),
    FCC(V444, 'V', '4', '4', '4', LF_V444),
    FCC(DXT1, 'D', 'X', 'T', '1', LF_DXT1),
    FCC(DXT2, 'D', 'X', 'T', '2', LF_DXT23),
    FCC(DXT3, 'D', 'X', 'T', '3', LF_DXT23),
    FCC(DXT4, 'D', 'X', 'T', '4', LF_DXT45),
    FCC(DXT5, 'D', 'X', 'T', '5', LF_DXT45),
};
#undef F
#undef FCC
// Other files see the table as an array of unknown size, so they need this count to walk it.
const ULONG kD3dFormatTableCount = static_cast<ULONG>(std::size(kD3dFormatTable));

namespace {

// Null means the value is not in the table at all, which differs from a row whose code is 0.
const D3dFormatEntry* Find(ULONG d3d_format) {
    for (const D3dFormatEntry& e : kD3dFormatTable)
        if (e.d3d_format == d3d_format) return &e;
    return nullptr;
}

}  // namespace

// Both an unlisted and a refused format return 0, but only the refused one prints, since an
// unlisted value has no name to show. A8P8 (40) prints its name and returns 0; a value such as 1
// returns 0 silently.
ULONG D3dFormatToLayerFormat(ULONG d3d_format) {
    const D3dFormatEntry* e = Find(d3d_format);
    if (!e) return 0;
    if (!e->code) HostDebugPrint(nullptr, "%s Not Support\r\n", e->name);
    return e->code;
}

ULONG LayerFormatToD3dFormat(ULONG code) {
    // Without this check, code 0 would match the first refused row, R3G3B2, and return 27 as if it
    // were a valid translation.
    if (!code) return 0;
    for (const D3dFormatEntry& e : kD3dFormatTable)
        if (e.code == code) return e.d3d_format;
    return 0;
}
