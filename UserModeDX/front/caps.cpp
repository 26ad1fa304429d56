// The caps query and the per-family capability descriptors.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "UserModeDX/front/d3d_caps.h"
#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/resources.h"
#include "UserModeDX/front/video_decode.h"
#include "UserModeDX/front/video_process.h"
#include "layer/core/options.h"
#include "platform/base/log.h"

// Builds the capability records of a Direct3D device and answers the runtime's caps queries from
// them. D3dBuildCapsDescriptors starts from shared templates, lets a family builder adjust them by
// driver options and adapter caps bytes, and points descriptor 0 into the record's own storage
// before copying it to the other descriptors. D3dGetCaps runs it again with variant 1 and reads
// the last copy. The first build must use variant 0, because a caps query rebuilds the templates
// for families 4 to 7 and no others. Format tables are shared by the whole process, as is the
// choice of legacy depth formats.
const FORMATOP kFormatOpTable[kFormatOps] = {
    {D3DDDIFMT_X1R5G5B5, 0x0050E00F},    {D3DDDIFMT_A1R5G5B5, 0x0050E00F},   {D3DDDIFMT_A4R4G4B4, 0x0050E00F},
    {D3DDDIFMT_A8L8, 0x0050E00F},        {D3DDDIFMT_YUY2, 0x0010E00F},       {D3DDDIFMT_A8B8G8R8, 0x0050E00F},
    {D3DDDIFMT_X8B8G8R8, 0x0050E00F},    {D3DDDIFMT_A8R8G8B8, 0x0050E00F},   {D3DDDIFMT_R5G6B5, 0x0058EC0F},
    {D3DDDIFMT_X8R8G8B8, 0x0018EC0F},    {D3DDDIFMT_L8, 0x0020E007},         {D3DDDIFMT_A8, 0x0020E007},
    {D3DDDIFMT_A4L4, 0x0020E007},        {D3DDDIFMT_DXT1, 0x0020E007},       {D3DDDIFMT_DXT2, 0x0020E007},
    {D3DDDIFMT_DXT3, 0x0020E007},        {D3DDDIFMT_DXT4, 0x0020E007},       {D3DDDIFMT_DXT5, 0x0020E007},
    {D3DDDIFMT_V8U8, 0x00214007},        {D3DDDIFMT_L6V5U5, 0x00214007},     {D3DDDIFMT_X8L8V8U8, 0x00214007},
    {D3DDDIFMT_Q8W8V8U8, 0x00214007},    {D3DDDIFMT_V16U16, 0x00214007},     {D3DDDIFMT_A2W10V10U10, 0x00214007},
    {D3DDDIFMT_UYVY, 0x04006000},        {D3DDDIFMT_A2B10G10R10, 0x0050E00F}, {D3DDDIFMT_G16R16, 0x0064600F},
    {D3DDDIFMT_A2R10G10B10, 0x0050E00F}, {D3DDDIFMT_L16, 0x0024600F},        {D3DDDIFMT_D16_LOCKABLE, 0x002440C0},
    {D3DDDIFMT_D16, 0x002440C0},         {D3DDDIFMT_S8D24, 0x002440C1},      {D3DDDIFMT_X8D24, 0x002440C1},
    {D3DDDIFMT_D32, 0x002440C0},         {D3DDDIFMT_D32_LOCKABLE, 0x002440C0}, {D3DDDIFMT_R16F, 0x0064400F},
    {D3DDDIFMT_G16R16F, 0x0064400F},     {D3DDDIFMT_S8_LOCKABLE, 0x00244000}, {D3DDDIFMT_R32F, 0x0064400F},
    {D3DDDIFMT_NV12, 0x00006000},        {D3DDDIFMT_AI44, 0x00004000},
};

// BaseCaps9 and BaseExtended both take their texture limits from here, which keeps the newer and
// older answers in step.
ULONG D3dMaxSurfaceSide(ULONG family) { return family == 12 ? 4096 : 2048; }

namespace {

// ---- static chip data ----

// The FOURCC lists.
constexpr ULONG kFourCcYuy2[] = {D3DDDIFMT_YUY2};
// The order matters: BuildFamily2 hides AI44 by reporting two entries instead of three, so it has
// to stay last.
constexpr ULONG kFourCcFamily2[] = {D3DDDIFMT_YUY2, D3DDDIFMT_UYVY, D3DDDIFMT_AI44};
// A descriptor's query count says how many entries of this list are offered, from the front: a
// count of 1 means event queries without occlusion.
constexpr ULONG kQueryTypes[] = {D3DDDIQUERYTYPE_EVENT, 9 /* occlusion */};

// Texture formats of the older interfaces: the first 16 texture rows of
// the FORMATOP table.
struct TextureFormats {
    D3dPixelFormat format[kTextureFormats];
};
TextureFormats MakeTextureFormats() {
    TextureFormats t = {};
    ULONG n = 0;
    for (const FORMATOP& op : kFormatOpTable) {
        // Rows are taken in table order, so reordering kFormatOpTable changes what the older
        // interfaces list. The bound on n protects the array, since the table has more texture
        // rows than it holds.
        if (n < kTextureFormats && (op.Operations & kFopTexture)) t.format[n++] = D3dPixelFormatOf(op.Format);
    }
    return t;
}

// The 42-row format lists of the legacy path: every FORMATOP row with its
// operations in place of the size word, and P8 last. The four lists differ
// in what the chip's video overlay offers (lists 2 and 4: YUY2 and UYVY
// also as overlay surfaces; lists 3 and 4: no DXT formats in video memory).
struct FormatList {
    D3dFormatRecord record[kFormatRecords];
};
// The argument counts from 0, so arguments 1 and 3 build the lists called 2 and 4 above.
FormatList MakeFormatList(ULONG list) {
    FormatList f = {};
    for (ULONG i = 0; i < kFormatOps; ++i) {
        D3dPixelFormat pf = D3dPixelFormatOf(kFormatOpTable[i].Format);
        pf.Size = kFormatOpTable[i].Operations;
        const bool video = kFormatOpTable[i].Format == D3DDDIFMT_YUY2 || kFormatOpTable[i].Format == D3DDDIFMT_UYVY;
        if ((list == 1 || list == 3) && video) pf.Size |= 0x1000000;
        // The range alone is not enough, because other codes fall inside it: YUY2 is 0x32595559,
        // between DXT1 (0x31545844) and DXT5 (0x35545844). Comparing the low three bytes demands
        // the letters DXT and leaves only the last character free.
        const bool dxt = kFormatOpTable[i].Format >= D3DDDIFMT_DXT1 && kFormatOpTable[i].Format <= D3DDDIFMT_DXT5 &&
                         (kFormatOpTable[i].Format & 0x00FFFFFF) == (D3DDDIFMT_DXT1 & 0x00FFFFFF);
        // The row stays in the list and loses just its texture bit, so the record count is the
        // same for all four lists.
        if (list >= 2 && dxt) pf.Size &= ~kFopTexture;
        f.record[i].format = pf;
    }
    D3dPixelFormat p8 = D3dPixelFormatOf(D3DDDIFMT_P8);
    p8.Size = kFopTexture;
    // Goes into the slot after the last FORMATOP row, so kFormatRecords must be at least
    // kFormatOps + 1.
    f.record[kFormatOps].format = p8;
    return f;
}

struct StaticData {
    TextureFormats textures = MakeTextureFormats();
    FormatList lists[4] = {MakeFormatList(0), MakeFormatList(1), MakeFormatList(2), MakeFormatList(3)};
};
const StaticData& Data() {
    // Built on the first call, under the language's guard for static locals, and never changed
    // after that. Descriptors and query answers can therefore hold plain pointers into it.
    static const StaticData d;
    return d;
}

// ---- templates ----

// What every family's Direct3D 9 template shares: a fixed-function part
// with pixel shaders 2.0, no hardware vertex processing.
D3DCAPS9 BaseCaps9(ULONG family) {
    // Fields not set below stay zero. There is thus no vertex shader version, light or clip plane
    // until a family builder adds one.
    D3DCAPS9 c = {};
    D3dCapsCommon& k = c.common;
    k.DeviceType = 1;
    k.Caps = 0x20000;
    k.Caps2 = 0xE0020000;
    k.Caps3 = 0x3A0;
    k.PresentationIntervals = 0x8000000F;
    k.CursorCaps = 1;
    k.DevCaps = 0x001A0AF0;
    k.PrimitiveMiscCaps = 0x000CCAF2;
    k.RasterCaps = 0x07732191;
    k.ZCmpCaps = 0xFF;
    k.SrcBlendCaps = 0x3FFF;
    k.DestBlendCaps = 0x3FFF;
    k.AlphaCmpCaps = 0xFF;
    k.ShadeCaps = 0x84208;
    k.TextureCaps = 0x0001ECC5;
    k.TextureFilterCaps = 0x03030700;
    k.CubeTextureFilterCaps = 0x03030300;
    k.VolumeTextureFilterCaps = 0x03030300;
    k.TextureAddressCaps = 0x3F;
    k.VolumeTextureAddressCaps = 0x3F;
    k.LineCaps = 0x1F;
    k.MaxTextureWidth = k.MaxTextureHeight = D3dMaxSurfaceSide(family);
    k.MaxVolumeExtent = 256;
    k.MaxTextureRepeat = 8192;
    k.MaxTextureAspectRatio = 2048;
    k.MaxAnisotropy = 16;
    k.MaxVertexW = 1.0e10f;
    k.GuardBandLeft = k.GuardBandTop = -2048.0f;
    k.GuardBandRight = k.GuardBandBottom = 2047.0f;
    k.StencilCaps = 0x1FF;
    k.FVFCaps = 0x80008;
    k.TextureOpCaps = 0x03FEFFFF;
    k.MaxTextureBlendStages = 8;
    k.MaxSimultaneousTextures = 8;
    k.MaxPointSize = 256.0f;
    k.MaxPrimitiveCount = 0xFFFFF;
    k.MaxVertexIndex = 0xFFFFF;
    k.MaxStreams = 1;
    k.MaxStreamStride = 255;
    // The low word holds the shader version as major and minor bytes, here 2.0; the builders of
    // families 2 and 3 lower it.
    k.PixelShaderVersion = 0xFFFF0200;
    k.MaxPixelShaderValue = 65504.0f;
    c.DevCaps2 = 0x51;
    c.MaxNpatchTessellationLevel = 1.0f;
    c.NumberOfAdaptersInGroup = 1;
    c.NumSimultaneousRTs = 1;
    c.StretchRectFilterCaps = 0x03030000;
    c.PS20Caps = {0, 0, 12, 0, 96};
    return c;
}

// Copies the common part as it stands at the call. A family builder must therefore set its texture
// stage limits first, and any later change has to be made in both records.
D3DCAPS8 Caps8Of(const D3DCAPS9& c9) {
    D3DCAPS8 c = c9.common;
    c.PixelShaderVersion = 0xFFFF0104;
    c.MaxPixelShaderValue = 8.0f;
    return c;
}

D3dDeviceDesc7 BaseDesc7() {
    D3dDeviceDesc7 d = {};
    d.Size = sizeof d;
    d.Flags = 0x7FF;
    d.ColorModel = 2;
    d.DevCaps = 0x1A0AF0;
    d.TransformCaps[0] = 8;
    d.LightingCaps[0] = 16;
    d.DeviceRenderBitDepth = 0x500;      // 16 and 32 bits
    d.DeviceZBufferBitDepth = 0x500;     // 16 and 32 bits (0x100 is 32)
    d.MaxBufferSize = 0;
    d.MaxVertexCount = 0xFFFF;
    return d;
}

D3dExtendedCaps BaseExtended(ULONG family) {
    D3dExtendedCaps e = {};
    // The full size stands until a Direct3D 5 or 6 query stores its shorter one.
    e.Size = sizeof e;
    e.MinTextureWidth = e.MinTextureHeight = 1;
    e.MaxTextureWidth = e.MaxTextureHeight = D3dMaxSurfaceSide(family);
    e.MaxTextureRepeat = 8192;
    e.MaxTextureAspectRatio = 2048;
    e.MaxAnisotropy = 16;
    e.GuardBandLeft = e.GuardBandTop = -2048.0f;
    e.GuardBandRight = e.GuardBandBottom = 2047.0f;
    e.StencilCaps = 0xFF;
    e.FVFCaps = 0x80008;
    e.TextureOpCaps = 0x03FEFFFF;
    e.MaxTextureBlendStages = 8;
    e.MaxSimultaneousTextures = 8;
    e.MaxVertexW = 1.0e10f;
    return e;
}

D3dDDrawCapsRecord BaseDDraw() {
    // Overlay with colour keys and stretching.
    return D3dDDrawCapsRecord{0x20000, 0x2030, 0x22110, 0xAA800000};
}

// ---- family builders ----

ULONG AdapterCapsWord(const D3dCapsRecord* r, ULONG byte) {
    ULONG w = 0;
    // Copied bytewise, so the offset need not be aligned. A word that would run past the end of
    // the bytes reads as 0, which the callers take as a missing capability.
    if (byte + 4 <= kAdapterCapsBytes) std::memcpy(&w, r->adapter_caps + byte, 4);
    return w;
}
bool AdapterCapsBit(const D3dCapsRecord* r, ULONG byte, ULONG bit) {
    // Bits count from the lowest, so byte 102 with bit 0 tests mask 0x01. A byte beyond the array
    // reads as a clear bit.
    return byte < kAdapterCapsBytes && ((r->adapter_caps[byte] >> bit) & 1) != 0;
}

// A member pointer lets one call reach the same field in both records. They are separate copies,
// so a change to one alone would make the Direct3D 8 and 9 answers differ.
void SetBoth(D3dCapsStorage& s, ULONG D3dCapsCommon::*field, ULONG value) {
    s.caps9.common.*field = value;
    s.caps8.*field = value;
}
void OrBoth(D3dCapsStorage& s, ULONG D3dCapsCommon::*field, ULONG bits) {
    s.caps9.common.*field |= bits;
    s.caps8.*field |= bits;
}
void ClearBoth(D3dCapsStorage& s, ULONG D3dCapsCommon::*field, ULONG bits) {
    s.caps9.common.*field &= ~bits;
    s.caps8.*field &= ~bits;
}

// Adds to templates that are already filled in; run before them, its bits would be overwritten.
// With streams false the stream limit is left to the caller.
void TnLAdditions(D3dCapsStorage& s, bool streams) {
    OrBoth(s, &D3dCapsCommon::DevCaps, 0x110000);
    OrBoth(s, &D3dCapsCommon::VertexProcessingCaps, 0x7B);
    SetBoth(s, &D3dCapsCommon::MaxActiveLights, 8);
    SetBoth(s, &D3dCapsCommon::MaxVertexBlendMatrices, 4);
    if (streams) SetBoth(s, &D3dCapsCommon::MaxStreams, 16);
    s.d3d7.DevCaps |= 0x10000;
    s.d3d7.TransformCaps[1] |= 0x1;
    s.d3d7.Clipping |= 0x1;
    s.extended.VertexProcessingCaps |= 0x3F;
    s.extended.MaxActiveLights = 8;
    s.extended.MaxVertexBlendMatrices = 4;
}

// Templates A (families 4, 6, 7), B (family 5) and family 12.
void BuildProgrammable(D3dDevice* d, bool template_b) {
    D3dCapsRecord* r = d->caps;
    D3dCapsStorage& s = r->storage;
    // The options may be missing; the flags below then read as off.
    const DriverOptions* o = d->layer->options;
    const bool vs = o && o->TalvexEnableVS;
    const bool tnl = o && o->TalvexEnableTnL;
    // Assigning whole templates wipes the result of the previous build, so the bits added below do
    // not pile up although this runs at each caps query for families 4 to 7.
    s.caps9 = BaseCaps9(d->family);
    s.caps8 = Caps8Of(s.caps9);
    s.d3d7 = BaseDesc7();
    s.extended = BaseExtended(d->family);
    s.ddraw = BaseDDraw();
    if (vs) {
        // Direct3D 9 is told vertex shader 2.0 with 256 constants, and Direct3D 8, further down,
        // 1.1 with 96.
        s.caps9.common.VertexShaderVersion = 0xFFFE0200;
        s.caps9.common.MaxVertexShaderConst = 256;
        s.caps9.VS20Caps = {0, 0, 12, 1};
        s.caps9.DeclTypes |= 0x3FE;
        s.caps8.VertexShaderVersion = 0xFFFE0101;
        s.caps8.MaxVertexShaderConst = 96;
        // In template B the 16 streams come with the vertex shader option, in the Direct3D 9
        // record alone. That is why the call below passes false for its stream argument.
        if (template_b) s.caps9.common.MaxStreams = 16;
    }
    if (tnl) TnLAdditions(s, !template_b);
    // Template B follows the vertex buffer option in any case; the other families do so when both
    // vertex shaders and TnL are off.
    if (template_b || (!vs && !tnl)) {
        if (o && o->TalvexEnableHWVB) {
            OrBoth(s, &D3dCapsCommon::DevCaps, 0x2000000);
            s.d3d7.DevCaps |= 0x2000000;
        }
    }
    if (template_b) {
        SetBoth(s, &D3dCapsCommon::MaxUserClipPlanes, 6);
        s.extended.MaxUserClipPlanes = 6;
    } else if (AdapterCapsBit(r, 102, 0)) {
        SetBoth(s, &D3dCapsCommon::MaxUserClipPlanes, 6);
    }
}

void BuildFamily3(D3dDevice* d, D3dCapsDescriptor* desc) {
    D3dCapsRecord* r = d->caps;
    D3dCapsStorage& s = r->storage;
    const DriverOptions* o = d->layer->options;
    s.caps9 = BaseCaps9(d->family);
    s.caps9.common.PixelShaderVersion = 0xFFFF0104;
    // Set before Caps8Of is called, so the Direct3D 8 record inherits the limit of four stages.
    s.caps9.common.MaxTextureBlendStages = s.caps9.common.MaxSimultaneousTextures = 4;
    s.caps8 = Caps8Of(s.caps9);
    s.d3d7 = BaseDesc7();
    s.extended = BaseExtended(d->family);
    s.ddraw = BaseDDraw();
    const ULONG caps = AdapterCapsWord(r, 0);
    // The counts cut lists that are shared with other families, so this family sees the first 24
    // or 12 formats and the first 15 or 7 texture formats.
    desc->format_count = (caps & 0x2) ? 24 : 12;
    desc->texture_format_count = (caps & 0x2) ? 15 : 7;
    if (!(caps & 0x1)) ClearBoth(s, &D3dCapsCommon::TextureOpCaps, 0x600000);
    // Without this bit the cube texture filters go to zero together with the matching texture
    // capability bits, so that no filter is offered for them.
    if (!(caps & 0x4)) {
        ClearBoth(s, &D3dCapsCommon::TextureCaps, 0x30800);
        SetBoth(s, &D3dCapsCommon::CubeTextureFilterCaps, 0);
    }
    if (o && o->NivraDW_ForceSWTLPath) {
        TnLAdditions(s, true);
        s.caps9.common.PrimitiveMiscCaps |= 0x100000;
        // Writes four floats through a pointer to the first one. This relies on left, top, right
        // and bottom lying next to each other in that order in all three records.
        for (float* g : {&s.caps9.common.GuardBandLeft, &s.caps8.GuardBandLeft, &s.extended.GuardBandLeft}) {
            g[0] = -2048.0f;
            g[1] = -2048.0f;
            g[2] = 2047.0f;
            g[3] = 2047.0f;
        }
    }
    // With a count of 0 the query data answer is empty, although the descriptor still points at
    // the list of types.
    desc->query_count = 0;
}

void BuildFamily2(D3dDevice* d, D3dCapsDescriptor* desc) {
    D3dCapsRecord* r = d->caps;
    D3dCapsStorage& s = r->storage;
    s.caps9 = BaseCaps9(d->family);
    s.caps9.common.PixelShaderVersion = 0xFFFF0101;
    s.caps9.common.MaxTextureBlendStages = s.caps9.common.MaxSimultaneousTextures = 2;
    s.caps8 = Caps8Of(s.caps9);
    s.d3d7 = BaseDesc7();
    s.extended = BaseExtended(d->family);
    s.ddraw = BaseDDraw();
    // The family's first template format is not P8: 40 formats.
    desc->format_count = 40;
    desc->texture_format_count = 14;
    desc->fourcc = kFourCcFamily2;
    // The adapter bit decides whether the third entry, AI44, is counted.
    desc->fourcc_count = AdapterCapsBit(r, 100, 7) ? 3 : 2;
    desc->query_count = 2;
}

ULONG FlagWord(const D3dDevice* d) {
    const DriverOptions* o = d->layer->options;
    switch (d->family) {
    case 4: case 5: case 7: case 12:
        // The primary flag is dropped when a model type is set and the FPGA option is off. Without
        // options the flag stays.
        return (o && o->TalvexCModelType != 0 && o->NivraDW_ENABLEQ9FPGA == 0) ? 0 : kDescriptorFlagPrimary;
    case 2: return kDescriptorFlagPrimary | kDescriptorFlagSecond;
    default: return 0;
    }
}

// The part of the families 4-7 builder that also runs at every caps query.
void CommonPart(D3dDevice* d, D3dCapsDescriptor* desc, ULONG variant) {
    const StaticData& data = Data();
    desc->texture_formats = data.textures.format;
    desc->texture_format_count = kTextureFormats;
    desc->fourcc = kFourCcYuy2;
    desc->fourcc_count = 1;
    ULONG list = 0;
    bool has_list = true;
    switch (d->family) {
    case 4: list = 0; break;
    // The variant picks the list with the overlay bit on YUY2 and UYVY for caps queries and the
    // plain one for the first build. Family 6 chooses the same way between the two lists without
    // DXT textures.
    case 5: case 7: list = variant ? 1 : 0; break;
    case 6: list = variant ? 3 : 2; break;
    // For these families the format list and count set by the first build are left alone.
    default: has_list = false; break;
    }
    if (has_list) {
        desc->formats = data.lists[list].record;
        desc->format_count = kFormatRecords;
    }
    desc->flags = FlagWord(d);
}

}  // namespace

// Variant 0 is the first, full build; any other value is the refresh made by a caps query. For
// families outside 4 to 7 the refresh relies on values that the full build left in descriptor 0.
void D3dBuildCapsDescriptors(D3dDevice* d, ULONG variant) {
    if (!d || !d->caps) return;
    D3dCapsRecord* r = d->caps;
    D3dCapsStorage& s = r->storage;
    D3dCapsDescriptor& desc = r->descriptor[0];
    const bool programmable = d->family >= 4 && d->family <= 7;
    // These pointers lead into the record's own storage, so all descriptor copies share one set of
    // data and the record must not be moved while they are in use.
    desc.caps9 = &s.caps9;
    desc.caps8 = &s.caps8;
    desc.ddraw = &s.ddraw;
    desc.d3d7 = &s.d3d7;
    desc.extended = &s.extended;
    desc.query_types = kQueryTypes;
    const DriverOptions* o = d->layer->options;
    // Takes effect for the first device in the process; later calls find the choice made.
    if (variant == 0) D3dSelectLegacyDepthFormats(d->family);
    // The extended block's size word is the last one a Direct3D 5 or 6
    // answer wrote; a rebuild keeps it.
    const ULONG extended_size = s.extended.Size;
    // At a caps query only families 4 to 7 are built again; the others get
    // the builder's common part.
    if (variant == 0 || programmable) {
        if (programmable || d->family == 12) {
            BuildProgrammable(d, d->family == 5);
            // One adapter bit, bit 13 of the word at offset 104, decides between no query type and
            // the event query alone.
            desc.query_count = (AdapterCapsWord(d->caps, 104) >> 13) & 1;
            // List 0 is final for family 12. For families 4 to 7 CommonPart chooses again below.
            desc.formats = Data().lists[0].record;
            desc.format_count = kFormatRecords;
        } else if (d->family == 3) {
            desc.formats = Data().lists[0].record;
            BuildFamily3(d, &desc);
        } else if (d->family == 2) {
            desc.formats = Data().lists[0].record;
            BuildFamily2(d, &desc);
        }
        // Comes after the family builder, whose templates would otherwise overwrite the bit. It is
        // set or cleared in both records according to the option.
        if (d->family == 2) {
            if (o && o->NivraDW_HWTnLEnable)
                OrBoth(s, &D3dCapsCommon::DevCaps, 0x10000);
            else
                ClearBoth(s, &D3dCapsCommon::DevCaps, 0x10000);
        }
        // The templates already carry bit 0x20, so for the families built above the option's real
        // effect is to take it away.
        if (o && o->NivraDW_ForceSWTLPath)
            ClearBoth(s, &D3dCapsCommon::DevCaps, 0x20);
        else
            OrBoth(s, &D3dCapsCommon::DevCaps, 0x20);
    }
    if (programmable || variant != 0) {
        // A full copy is taken because CommonPart writes straight into the descriptor.
        const D3dCapsDescriptor keep = desc;
        CommonPart(d, &desc, variant);
        // The family's own lists stay where the common part has none.
        if (!programmable) {
            desc.texture_format_count = keep.texture_format_count ? keep.texture_format_count : desc.texture_format_count;
            // A longer list is a family's own, such as the two or three entries of family 2. A
            // single entry is the YUY2 default that CommonPart has just written.
            if (keep.fourcc_count > 1) {
                desc.fourcc = keep.fourcc;
                desc.fourcc_count = keep.fourcc_count;
            }
        }
    } else {
        // The first build of the other families fills just the gaps: family 2 keeps its 14 texture
        // formats and its own FOURCC list, while family 3 keeps its texture count and receives the
        // YUY2 list.
        desc.flags = FlagWord(d);
        if (!desc.texture_formats) desc.texture_formats = Data().textures.format;
        if (!desc.fourcc) {
            desc.fourcc = kFourCcYuy2;
            desc.fourcc_count = 1;
        }
        if (!desc.texture_format_count) desc.texture_format_count = kTextureFormats;
    }
    // The templates above reset the size to the full one. On the first build, with the storage
    // zeroed, nothing was saved and the full size stays.
    if (extended_size) s.extended.Size = extended_size;
    // Has to come last: D3dGetCaps reads the last copy, and a change made to descriptor 0 after
    // this would not reach it.
    for (ULONG i = 1; i < kCapsDescriptorCopies; ++i) r->descriptor[i] = desc;
}

// ---- the caps query ----

namespace {

constexpr ULONG kDDrawCaps = 7, kDDrawCaps2 = 0x18, kDDrawCKeyCaps = 3;
constexpr ULONG kD3d7DepthBit32 = 0x100;

struct BitMap {
    ULONG from;
    ULONG to;
};
// Bits without an entry in the map are dropped. With the colour key map 0x22110 becomes 0x27; with
// the effect map 0xAA800000 becomes 0x5C, its top bit having no counterpart.
ULONG Translate(ULONG word, const BitMap* map, size_t n) {
    ULONG out = 0;
    for (size_t i = 0; i < n; ++i) {
        if (word & map[i].from) out |= map[i].to;
    }
    return out;
}
constexpr BitMap kColorKeyMap[] = {{0x10, 0x1}, {0x100, 0x2}, {0x2000, 0x4}, {0x4000, 0x8}, {0x8000, 0x10}, {0x20000, 0x20}};
constexpr BitMap kEffectMap[] = {{0x80000, 0x1},    {0x200000, 0x2},  {0x800000, 0x4},  {0x2000000, 0x8},
                                 {0x8000000, 0x10}, {0x10000000, 0x20}, {0x20000000, 0x40}};

// Minimum data sizes of the fixed types 1-13 (0: none).
constexpr ULONG kMinimumSize[14] = {0, 20, 28, 4, 820, 16, 4, 0, 200, 36, 84, 116, 212, 304};

// Checks nothing itself: the caller must have made sure that the buffer exists and holds size
// bytes.
HRESULT Copy(const D3DDDIARG_GETCAPS* a, const void* src, ULONG size) {
    std::memcpy(a->pData, src, size);
    return S_OK;
}

// Video decode and processing answers (types 14-32): the minimum sizes the
// front end checks before the video object answers.
HRESULT VideoCaps(D3dDevice* d, const D3DDDIARG_GETCAPS* a) {
    const ULONG t = a->Type;
    // The even types from 14 to 26 are answered with a single 32-bit count, which is why they need
    // four bytes.
    const bool count = t >= 14 && t <= 26 && (t % 2) == 0;
    if (count && a->DataSize < 4) return D3DERR_INVALIDCALL;
    if (t == D3DDDICAPS_GETDECODECONFIGURATIONS && a->DataSize < 100) return D3DERR_INVALIDCALL;
    const VideoServices* v = D3dVideo(d->layer);
    // The order of these tests splits the types: decode queries leave here, so the next line sees
    // just the higher ones. Both need the service's GetParam entry, and GetCaps is the fallback.
    if (t <= D3DDDICAPS_GETDECODECONFIGURATIONS && v && v->GetParam) return D3dDecodeCaps(d, a);
    if (t <= D3DDDICAPS_GETEXTENSIONGUIDS && v && v->GetParam) return D3dVideoProcessCaps(d, a);
    if (v && v->GetCaps) return v->GetCaps(d->layer, t, a->pInfo, a->pData, a->DataSize);
    // Without a video object: no decoder, no processor, nothing listed.
    if (count || t == 31) {
        if (a->DataSize < 4) return D3DERR_INVALIDCALL;
        const ULONG zero = 0;
        return Copy(a, &zero, 4);
    }
    return D3DERR_INVALIDCALL;
}

}  // namespace

HRESULT D3dGetCaps(D3dDevice* d, const D3DDDIARG_GETCAPS* a) {
    if (!d || !d->caps || !a) return E_INVALIDARG;
    // Refreshes the descriptors before each answer, so options and adapter bytes that changed
    // since the last query show up for families 4 to 7.
    D3dBuildCapsDescriptors(d, 1);
    const D3dCapsDescriptor& desc = d->caps->descriptor[kCapsDescriptorCopies - 1];
    D3dCapsStorage& s = d->caps->storage;
    const ULONG t = a->Type;
    if (t >= 1 && t <= 13) {
        // Comes before the switch because several cases copy without a check of their own. A
        // minimum of 0 still demands a buffer pointer.
        if (!a->pData || a->DataSize < kMinimumSize[t]) return S_FALSE;
    }
    switch (t) {
    case D3DDDICAPS_DDRAW: {
        DDRAW_CAPS c = {kDDrawCaps, kDDrawCaps2, kDDrawCKeyCaps, 0, 0};
        return Copy(a, &c, sizeof c);
    }
    case D3DDDICAPS_DDRAW_MODE_SPECIFIC: {
        const D3dDDrawCapsRecord& dd = *desc.ddraw;
        DDRAW_MODE_SPECIFIC_CAPS c = {};
        c.Head = d->layer->unit;
        // The overlay words are translated bit by bit into the runtime's flags: caps with 0x20000
        // and caps2 of 0x2030 together give 0x3C.
        if (dd.caps & 0x20000) c.Caps |= 0x20;
        if (dd.caps2 & 0x10) c.Caps |= 0x4;
        if (dd.caps2 & 0x20) c.Caps |= 0x8;
        if (dd.caps2 & 0x2000) c.Caps |= 0x10;
        c.CKeyCaps = Translate(dd.color_key_caps, kColorKeyMap, std::size(kColorKeyMap));
        c.FxCaps = Translate(dd.effect_caps, kEffectMap, std::size(kEffectMap));
        return Copy(a, &c, sizeof c);
    }
    case D3DDDICAPS_GETFORMATCOUNT: {
        const ULONG n = kFormatOps;
        return Copy(a, &n, sizeof n);
    }
    // Copies the whole table, whatever the family's own format count says. Its 41 rows of 20 bytes
    // make the 820 bytes in kMinimumSize, so a new row means changing that number and kFormatOps
    // too.
    case D3DDDICAPS_GETFORMATDATA: return Copy(a, kFormatOpTable, sizeof kFormatOpTable);
    case D3DDDICAPS_GETMULTISAMPLEQUALITYLEVELS: {
        DDIMULTISAMPLEQUALITYLEVELSDATA q;
        // The caller's data is read first because its multisample type is an input and goes back
        // unchanged in the answer.
        std::memcpy(&q, a->pData, sizeof q);
        // Just the nonmaskable type has quality levels: two for family 9, one for the others. Any
        // other type gets 0.
        q.QualityLevels = q.MsType == D3DDDIMULTISAMPLE_NONMASKABLE ? (d->family == 9 ? 2 : 1) : 0;
        return Copy(a, &q, sizeof q);
    }
    case D3DDDICAPS_GETD3DQUERYCOUNT: return Copy(a, &desc.query_count, sizeof desc.query_count);
    case D3DDDICAPS_GETD3DQUERYDATA: {
        // Only as many query types as the buffer holds whole.
        const ULONG bytes = desc.query_count * 4;
        // The size depends on the family and so cannot stand in kMinimumSize. With no query types
        // the copy is empty and still succeeds.
        if (!a->pData || a->DataSize < bytes) return S_FALSE;
        return Copy(a, desc.query_types, bytes);
    }
    case D3DDDICAPS_GETD3D3CAPS: {
        D3dGlobalDriverData g = {};
        g.Size = sizeof g;
        g.HwCaps = *desc.d3d7;
        // Changed in the local copy, so the stored record keeps its value: 0x500 goes out as
        // 0x400.
        g.HwCaps.DeviceZBufferBitDepth &= ~kD3d7DepthBit32;
        g.NumTextureFormats = desc.texture_format_count;
        // Hands out an address inside the static tables, which stays valid after the call; the
        // count beside it limits how much of the list applies.
        g.TextureFormats = reinterpret_cast<uintptr_t>(desc.texture_formats);
        return Copy(a, &g, sizeof g);
    }
    case D3DDDICAPS_GETD3D5CAPS:
        // The answer is the front part of the extended block and includes the size word, so the
        // size must be stored before the copy.
        s.extended.Size = 36;
        return Copy(a, &s.extended, 36);
    case D3DDDICAPS_GETD3D6CAPS:
        s.extended.Size = 84;
        return Copy(a, &s.extended, 84);
    case D3DDDICAPS_GETD3D7CAPS: return Copy(a, &s.extended, sizeof s.extended);
    case D3DDDICAPS_GETD3D8CAPS: return Copy(a, desc.caps8, sizeof(D3DCAPS8));
    case D3DDDICAPS_GETD3D9CAPS: return Copy(a, desc.caps9, sizeof(D3DCAPS9));
    case D3DDDICAPS_GETEXTENSIONCAPS: return S_FALSE;
    case D3DDDICAPS_GETGAMMARAMPCAPS: {
        // One word answered: refuse a buffer that cannot hold it.
        if (!a->pData || a->DataSize < 4) return D3DERR_INVALIDCALL;
        const ULONG one = 1;
        return Copy(a, &one, sizeof one);
    }
    default:
        // Types with a case of their own never get here, even if their number lies in this range.
        // VideoCaps tests sizes but not the pointer, so the pointer is checked first.
        if (t >= 14 && t <= 32) {
            if (!a->pData) return D3DERR_INVALIDCALL;
            return VideoCaps(d, a);
        }
        // An unknown type is an error the runtime sees, not a stop.
        return D3DERR_INVALIDCALL;
    }
}

// ---- the legacy path's depth formats ----

namespace {

// The family whose substitution is in use (0: every format kept), chosen
// once per process by the first device's family set-up.
std::atomic<ULONG> g_depth_family{0};

}  // namespace

void D3dSelectLegacyDepthFormats(ULONG family) {
    ULONG none = 0;
    // The exchange succeeds only while the value is still 0. Other families store 1, which means
    // no substitution but still closes the choice, so a family 2 or 3 device created later cannot
    // change formats already in use.
    g_depth_family.compare_exchange_strong(none, family == 2 || family == 3 ? family : 1);
}

D3DDDIFORMAT D3dLegacyDepthFormat(D3DDDIFORMAT f) {
    const ULONG family = g_depth_family.load();
    // Covers both 0, when no device has chosen yet, and 1, when the first device was of another
    // family.
    if (family != 2 && family != 3) return f;
    switch (f) {
    case D3DDDIFMT_D15S1: return D3DDDIFMT_S1D15;
    case D3DDDIFMT_D24S8: return D3DDDIFMT_S8D24;
    case D3DDDIFMT_D24X8: return D3DDDIFMT_X8D24;
    case D3DDDIFMT_D24X4S4: return D3DDDIFMT_X4S4D24;
    // Family 3 gets S8D24 in place of D32, while family 2 keeps D32; the substitutions above are
    // the same for both.
    case D3DDDIFMT_D32: return family == 3 ? D3DDDIFMT_S8D24 : f;
    default: return f;
    }
}
