// Generation-4 sampler handlers: addressing, level of detail, filters and
// their kernel, wrap sets and texture transforms, each run per sampler,
// stage or coordinate set (the sub-index).
#include "layer/context/ctx_hw3d.h"
#include "layer/hw3d/dirty_ids.h"
#include "layer/hw3d/g4_convert.h"
#include "layer/hw3d/g4_handlers.h"
#include "layer/hw3d/g4_handlers_internal.h"

// Filter copies one of these two tables whole into the image words from kG4KernelFirst, so each
// must hold kG4KernelWords entries. The image has a single kernel block for all samplers: the last
// Filter run that picks a kernel decides its contents.
const ULONG kG4PyramidalKernel[32] = {
    0x000F011F, 0x000E001F, 0x000D001F, 0x000C001F, 0x000B001F, 0x000A001F, 0x0009001F, 0x0008001E,
    0x0008001E, 0x0007001E, 0x0006001E, 0x0005001E, 0x0005001D, 0x0004001D, 0x0004001D, 0x0003001C,
    0x001C0320, 0x001C0320, 0x001B0320, 0x001B0220, 0x001A0220, 0x00190220, 0x00180220, 0x00180220,
    0x001A0220, 0x00190220, 0x00180220, 0x00180220, 0x00170120, 0x00160120, 0x00150120, 0x00140120,
};
const ULONG kG4GaussianKernel[32] = {
    0x0005801A, 0x0006801A, 0x0006801B, 0x0007801B, 0x0008801B, 0x0008801C, 0x0009801C, 0x0009801C,
    0x000A811D, 0x000E821E, 0x000C811D, 0x000C811E, 0x000D811E, 0x000E821E, 0x000F821E, 0x000F821E,
    0x0010831F, 0x0011831F, 0x0011831F, 0x0012841F, 0x0013841F, 0x0014851F, 0x00148520, 0x00158620,
    0x00168720, 0x00178720, 0x00178820, 0x00188920, 0x00188920, 0x00198A20, 0x001A8B20, 0x001A8C20,
};

namespace g4h {
namespace {

// Texture filter values.
constexpr ULONG kTexfNone = 0, kTexfLinear = 2, kTexfAnisotropic = 3, kTexfPyramidal = 4, kTexfGaussian = 5;

// Address mode to the engine's code: WRAP 2, MIRROR 3, CLAMP 1, BORDER 0,
// MIRRORONCE 7; index 0 gives 0 and index 6 gives 1.
ULONG AddressCode(ULONG mode) {
    static constexpr ULONG kCode[7] = {0, 2, 3, 1, 0, 7, 1};
    // A mode past the table gets code 0, the same as BORDER.
    return mode < 7 ? kCode[mode] : 0;
}

// The code of a filter in the filter word's two 3-bit fields.
ULONG FilterCode(ULONG f) {
    // Both kernel filters share code 3; what tells them apart is the table Filter loads. Values
    // without a case, NONE among them, give 0.
    switch (f) {
    case kTexfLinear: return 1;
    case kTexfAnisotropic: return 2;
    case kTexfPyramidal:
    case kTexfGaussian: return 3;
    default: return 0;
    }
}

}  // namespace

// Rewrites only bits 0-8 of the address word, three bits per axis, because Filter keeps its own
// bits 16-21 in the same word. WRAP, CLAMP and BORDER for U, V and W give 2 | 1 << 3 | 0 = 0x0A.
void Address(ULONG, ULONG s, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c || s >= kG4Samplers) return;
    const ULONG* st = hw->stage_state[s];
    const ULONG w = G4AddressWord(s);
    G4SetField(c.img, w, 0, 3, AddressCode(st[kTssAddressU]));
    G4SetField(c.img, w, 3, 3, AddressCode(st[kTssAddressV]));
    G4SetField(c.img, w, 6, 3, AddressCode(st[kTssAddressW]));
    G4MarkSampler(c.s, s, kG4SamplerDirtyAddress);
}

// Builds the low 22 bits of the level-of-detail word: minimum level in bits 0-5, last level in
// bits 6-11, bias in bits 12-21. It depends on the bound texture's level count as well as on the
// stage states.
void LodBias(ULONG, ULONG s, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c || s >= kG4Samplers) return;
    const ULONG w = G4LodWord(s);
    const SurfaceObject* t = hw->sampler_texture[s];
    if (!t) {
        G4SetField(c.img, w, 0, 22, 0);
        G4MarkSampler(c.s, s, kG4SamplerDirtyLod);
        return;
    }
    const ULONG* st = hw->stage_state[s];
    const ULONG mip = st[kTssMipFilter];
    float b = BitsFloat(st[kTssMipLodBias]);
    // 0x40000000 means the option is not set. The cast to LONG lets a negative option lower the
    // bias.
    if (c.s->features.lod_option != 0x40000000 && c.s->features.lod_option != 0)
        b += static_cast<float>(static_cast<LONG>(c.s->features.lod_option));
    // The mask holds a negative bias to its ten bits, so sign bits cannot spill past bit 21.
    const ULONG bias = (b != 0.0f && mip != kTexfNone) ? static_cast<ULONG>(StateFloatToFixedG4(FloatBits(b), 5)) & 0x3FF : 0;
    // A level count of 0 is taken as 1, which keeps levels - 1 from wrapping.
    const ULONG levels = t->level_count ? t->level_count : 1;
    const ULONG max_mip = st[kTssMaxMipLevel];
    ULONG d;
    if (G4InMode8(hw)) {
        // In mode 8 the state is an upper limit: with 5 levels and a value of 20, d is first 11,
        // then 4.
        d = (max_mip + 1 < 12 ? max_mip + 1 : 12) - 1;
        if (d > levels - 1) d = levels - 1;
    } else {
        d = levels - 1 < 11 ? levels - 1 : 11;
    }
    // Outside mode 8 the same state is the lower limit instead, held to d. With 10 levels, a mip
    // filter and a value of 3, the fields are 3 and 9, or 0x243 without bias.
    const ULONG minimum = (mip != kTexfNone && !G4InMode8(hw)) ? (max_mip < d ? max_mip : d) : 0;
    G4SetField(c.img, w, 0, 22, (minimum & 0x3F) | ((d & 0x3F) << 6) | (bias << 12));
    G4MarkSampler(c.s, s, kG4SamplerDirtyLod);
}

void Filter(ULONG, ULONG s, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c || s >= kG4Samplers) return;
    const ULONG* st = hw->stage_state[s];
    const ULONG mag = st[kTssMagFilter], min = st[kTssMinFilter], mip = st[kTssMipFilter];
    const ULONG fw = G4FilterWord(s), aw = G4AddressWord(s);
    ULONG filter = (st[kTssMaxAnisotropy] & 0x1F) << 16;
    filter |= mip > 2 ? 2 : mip;
    const ULONG mc = FilterCode(mag), nc = FilterCode(min);
    // Each code is stored twice, minification at bits 4 and 10, magnification at 7 and 13. Linear
    // magnification with anisotropic minification gives 0x28A0.
    filter |= (mc << 7) | (mc << 13) | (nc << 4) | (nc << 10);
    // Starts from the current word so that the codes Address wrote survive; only bits 16-21 are
    // rebuilt.
    ULONG address = G4Field(c.img, aw, 0, 24) & ~(0x3Fu << 16);
    if (mag == kTexfLinear) address |= 1u << 19;
    if (min == kTexfLinear) address |= 1u << 16;
    // Anisotropic filtering replaces any mip filter other than NONE with 1, even linear.
    if ((mag == kTexfAnisotropic || min == kTexfAnisotropic) && mip != kTexfNone) filter = (filter & ~0xFu) | 1;
    const ULONG* kernel = nullptr;
    // Magnification has priority when the two filters ask for different kernels.
    if (mag == kTexfPyramidal || (mag != kTexfGaussian && min == kTexfPyramidal))
        kernel = kG4PyramidalKernel;
    else if (mag == kTexfGaussian || min == kTexfGaussian)
        kernel = kG4GaussianKernel;
    if (kernel) {
        // The table's values fit the 24 value bits: each word keeps its
        // register number.
        for (ULONG i = 0; i < kG4KernelWords; ++i) G4SetField(c.img, kG4KernelFirst + i, 0, 24, kernel[i]);
        c.s->dirty.kernel = 0xFFFFFFFF;
    }
    const SurfaceObject* t = hw->sampler_texture[s];
    // Clears all four filter codes but leaves the mip and anisotropy bits.
    if (t && (c.s->flags & 4) && PointSampledFormat(t->format)) {
        filter &= ~0xFFF0u;
        address &= ~(0x3Fu << 16);
    }
    // Volume textures get linear codes in both directions, even if only one was anisotropic.
    // Coming last, this also overrides the point-sampling case above.
    if (t && (t->kind_flags & kSurfKindVolume) && (mag == kTexfAnisotropic || min == kTexfAnisotropic)) {
        filter = (filter & ~0xFFF0u) | (1u << 4) | (1u << 7) | (1u << 10) | (1u << 13);
        address = (address & ~(0x3Fu << 16)) | (1u << 16) | (1u << 19);
    }
    G4SetField(c.img, fw, 0, 24, filter);
    G4SetField(c.img, aw, 0, 24, address);
    G4MarkSampler(c.s, s, kG4SamplerDirtyFilter | kG4SamplerDirtyAddress);
}

void Wrap(ULONG, ULONG set, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c || set >= 8) return;
    const ULONG w = hw->render_state[kRsWrap0 + set];
    // Swaps the two low bits: 1 becomes 2, 2 becomes 1, and 3 stays.
    ULONG code = ((w & 1) << 1) | ((w >> 1) & 1);
    const ULONG fill = hw->render_state[kRsFillMode];
    // The result also depends on the fill mode, so a fill-mode change on kind 6 needs this handler
    // run again for every set.
    if (hw->chip_kind == 6 && (fill == 1 || fill == 2)) code = 0;
    // Four sets share a word, four bits apart: set 5 lands in word 1831, bits 6-7.
    G4SetField(c.img, kG4WrapWord0 + set / 4, 2 + 4 * (set % 4), 2, code);
    G4MarkWord(c.s, kG4WrapWord0 + set / 4);  // the 3D engine reads it (cylindrical wrap)
    c.s->dirty.wrap_pending = 1;
    c.s->dirty.entries |= (1u << 11) | (1u << 12);
}

void TexTransform(ULONG, ULONG s, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c || s >= kG4Samplers || G4InMode8(hw)) return;
    // The stage's projection: bit 8 of the flags (projected).
    const ULONG projected = (hw->stage_state[s][kTssTextureTransformFlags] >> 8) & 1;
    c.s->tex.projected_mask = (c.s->tex.projected_mask & ~(1u << s)) | (projected << s);
    c.s->tex.dirty = 1;
}

// Records the projected flag in the texture-state word and the mask, and, with a suitable texture
// bound, in the stage's map word of the image too.
void K5TexTransform(ULONG, ULONG s, Hw3DContext* hw, const DirtyStateTable*) {
    Ctx c(hw);
    if (!c || s >= 8) return;
    const ULONG flags = hw->stage_state[s][kTssTextureTransformFlags];
    const ULONG projected = (flags >> 8) & 1;
    c.s->tex.word[2 * s] = (c.s->tex.word[2 * s] & ~(1u << 25)) | (projected << 25);
    c.s->tex.projected_mask = (c.s->tex.projected_mask & ~(1u << s)) | (projected << s);
    if (!c.s->software_vertex) c.s->stage_map_byte[s] = flags & 0xFF;
    const SurfaceObject* t = hw->sampler_texture[s];
    if (t && !(t->kind_flags & 0x100000)) {
        // With no program bound the version counts as 0, so only the stage's first entry can then
        // turn the bit off.
        const ULONG version = c.s->pixel_program ? c.s->pixel_program->version : 0;
        const ULONG first = hw->stage_state[s][0];
        const bool off = version >= 0xFFFF0104 || first == 22 || first == 23;
        // Stage 2 uses bit 11 of word 277. Turning it off here leaves the flag set in
        // projected_mask and in bit 25 above.
        G4SetField(c.img, 179 + 49 * s, 11, 1, off ? 0 : projected);
        c.s->dirty.map[s] |= 0x1000000;
        c.s->dirty.map_pending = 1;
    }
    c.s->tex.dirty = 1;
}

}  // namespace g4h
