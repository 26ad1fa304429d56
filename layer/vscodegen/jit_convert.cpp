// Vertex element conversions: per lane and component, an exact-size load
// from the element, a conversion to float and a store into the four-lane
// layout (component c of lane l at 16*c + 4*l of the input register); the
// four-byte and four-short normalised kinds a whole element at a time.
// Components a type does not provide are left as the reset gave them.
#include <cstring>

#include "layer/vscodegen/jit_emit.h"
#include "layer/vscodegen/jit_generators.h"

using namespace jitemit;

namespace {

enum Kind { kFloat, kUByte, kSByte, kUByteNorm, kColor, kShort, kShortNorm, kUShortNorm, kUInt32, kInt32, kDouble,
            kHalf, kDec3U, kDec3N };

struct TypeRow {
    ULONG code;
    Kind kind;
    ULONG components;
};
constexpr TypeRow kTypes[] = {
    {4, kColor, 4},      {8, kDec3U, 3},      {9, kDec3N, 3},      {10, kHalf, 2},      {11, kHalf, 4},
    {13, kUByte, 2},     {14, kUByte, 3},     {15, kUByte, 4},     {17, kSByte, 2},     {18, kSByte, 3},
    {19, kSByte, 4},     {25, kShort, 2},     {27, kShort, 4},     {29, kUInt32, 2},    {30, kUInt32, 3},
    {31, kUInt32, 4},    {33, kInt32, 2},     {34, kInt32, 3},     {35, kInt32, 4},     {38, kUByteNorm, 3},
    {39, kUByteNorm, 4}, {45, kUShortNorm, 2}, {47, kUShortNorm, 4}, {49, kShortNorm, 2}, {51, kShortNorm, 4},
    {60, kDouble, 1},    {61, kDouble, 2},    {62, kDouble, 3},    {63, kDouble, 4},
};

alignas(16) const float k255 = 255.0f;
alignas(16) const float k32767 = 32767.0f;
alignas(16) const float k65535 = 65535.0f;
alignas(16) const float k511 = 511.0f;
alignas(16) const double kTwo32 = 4294967296.0;

constexpr ULONG kLane[4] = {kRax, kRcx, kRsi, kRdi};

void Store(JitCodeBuffer* b, ULONG c, ULONG l) { SseMem(b, 0xF3, 0x11, 0, kRdx, LONG(16 * c + 4 * l)); }
void CvtFromEbx(JitCodeBuffer* b) { SseReg(b, 0xF3, 0x2A, 0, kRbx); }  // cvtsi2ss xmm0, ebx
void DivByXmm7(JitCodeBuffer* b) { SseReg(b, 0xF3, 0x5E, 0, 7); }

void EmitHalf(JitCodeBuffer* b, ULONG a, LONG disp) {
    // m' = m | 0x400 when the exponent is not 0.
    const ULONG denormal = JitNewLabel(b), mantissa = JitNewLabel(b), exponent = JitNewLabel(b);
    LoadExtend(b, 0xB7, kRbx, a, disp);
    Group32(b, 4, kRbx, 0x7C00);
    JitEmitJccLabel(b, 0x840F, denormal);  // jz
    LoadExtend(b, 0xB7, kRbx, a, disp);
    Group32(b, 4, kRbx, 0x3FF);
    Group32(b, 1, kRbx, 0x400);
    JitEmitJmpLabel(b, 0xE9, mantissa);
    JitBindLabel(b, denormal);
    LoadExtend(b, 0xB7, kRbx, a, disp);
    Group32(b, 4, kRbx, 0x3FF);
    JitBindLabel(b, mantissa);
    CvtFromEbx(b);
    // scale = 2^(max(E, 1) - 25) = (max(e, 0x400) + 0x19800) << 13.
    LoadExtend(b, 0xB7, kRbx, a, disp);
    Group32(b, 4, kRbx, 0x7C00);
    Group32(b, 7, kRbx, 0x400);
    JitEmitJccLabel(b, 0x830F, exponent);  // jae
    JitEmitOpDword(b, 0xBB, 0x400);        // mov ebx, 0x400
    JitBindLabel(b, exponent);
    Group32(b, 0, kRbx, 0x19800);
    Shift32(b, 4, kRbx, 13);
    SseReg(b, 0x66, 0x6E, 1, kRbx);  // movd xmm1, ebx
    SseReg(b, 0xF3, 0x59, 0, 1);     // mulss xmm0, xmm1
    // The sign, ORed in (so 0x8000 gives -0.0).
    LoadExtend(b, 0xB7, kRbx, a, disp);
    Group32(b, 4, kRbx, 0x8000);
    Shift32(b, 4, kRbx, 16);
    SseReg(b, 0x66, 0x6E, 1, kRbx);
    SseReg(b, 0, 0x56, 0, 1);  // orps xmm0, xmm1
}

void EmitComponent(JitCodeBuffer* b, Kind kind, ULONG a, ULONG c) {
    switch (kind) {
    case kFloat:
        SseMem(b, 0xF3, 0x10, 0, a, LONG(4 * c));
        break;
    case kUByte:
    case kUByteNorm:
        LoadExtend(b, 0xB6, kRbx, a, LONG(c));
        CvtFromEbx(b);
        if (kind == kUByteNorm) DivByXmm7(b);
        break;
    case kColor:  // B, G, R, A in memory; x is red
        LoadExtend(b, 0xB6, kRbx, a, LONG(c == 3 ? 3 : 2 - c));
        CvtFromEbx(b);
        DivByXmm7(b);
        break;
    case kSByte:
        LoadExtend(b, 0xBE, kRbx, a, LONG(c));
        CvtFromEbx(b);
        break;
    case kShort:
    case kShortNorm:
        LoadExtend(b, 0xBF, kRbx, a, LONG(2 * c));
        CvtFromEbx(b);
        if (kind == kShortNorm) DivByXmm7(b);
        break;
    case kUShortNorm:
        LoadExtend(b, 0xB7, kRbx, a, LONG(2 * c));
        CvtFromEbx(b);
        DivByXmm7(b);
        break;
    case kInt32:
        SseMem(b, 0xF3, 0x2A, 0, a, LONG(4 * c));
        break;
    case kUInt32: {
        // Exact in double, then one rounding to float.
        const ULONG positive = JitNewLabel(b);
        Load32(b, kRbx, a, LONG(4 * c));
        SseReg(b, 0xF2, 0x2A, 0, kRbx);            // cvtsi2sd xmm0, ebx
        JitEmitRegReg(b, 0x85, kRbx, kRbx, 0, 0);  // test ebx, ebx
        JitEmitJccLabel(b, 0x890F, positive);      // jns
        SseReg(b, 0xF2, 0x58, 0, 6);               // addsd xmm0, xmm6 (2^32)
        JitBindLabel(b, positive);
        SseReg(b, 0xF2, 0x5A, 0, 0);  // cvtsd2ss xmm0, xmm0
        break;
    }
    case kDouble:
        SseMem(b, 0xF2, 0x5A, 0, a, LONG(8 * c));
        break;
    case kHalf:
        EmitHalf(b, a, LONG(2 * c));
        break;
    case kDec3U:
    case kDec3N:
        Load32(b, kRbx, a, 0);
        if (c) Shift32(b, 5, kRbx, uint8_t(10 * c));
        Group32(b, 4, kRbx, 0x3FF);
        if (kind == kDec3N) {
            Shift32(b, 4, kRbx, 22);
            Shift32(b, 7, kRbx, 22);
        }
        CvtFromEbx(b);
        if (kind == kDec3N) DivByXmm7(b);
        break;
    }
}

alignas(16) const float k255x4[4] = {255.0f, 255.0f, 255.0f, 255.0f};
alignas(16) const float k32767x4[4] = {32767.0f, 32767.0f, 32767.0f, 32767.0f};

// Colours, UBYTE4N and SHORT4N whose whole element is there: one load of
// exactly the element per lane, its four components widened, converted and
// divided together (the same divisions, lane by lane, as one at a time),
// then stored to the four components of the lane.
bool EmitWholeElements(JitCodeBuffer* b, Kind kind, ULONG components, ULONG size) {
    const bool bytes = (kind == kColor || kind == kUByteNorm) && components == 4 && size >= 4;
    const bool shorts = kind == kShortNorm && components == 4 && size >= 8;
    if (!bytes && !shorts) return false;
    SseAbs(b, 0, 0x10, 7, bytes ? k255x4 : k32767x4);  // movups xmm7, divisors
    if (bytes) SseReg(b, 0x66, 0xEF, 6, 6);            // pxor xmm6, xmm6
    for (ULONG l = 0; l < 4; ++l) {
        if (bytes) {
            SseMem(b, 0x66, 0x6E, 0, kLane[l], 0);  // movd xmm0, [element]
            SseReg(b, 0x66, 0x60, 0, 6);            // punpcklbw xmm0, xmm6
            SseReg(b, 0x66, 0x61, 0, 6);            // punpcklwd xmm0, xmm6
            // B, G, R, A in memory; x is red.
            if (kind == kColor) JitEmitSse2Imm8(b, 0x70, 3, 0, 0, 0xC6);  // pshufd xmm0, xmm0, (2, 1, 0, 3)
        } else {
            SseMem(b, 0xF3, 0x7E, 0, kLane[l], 0);  // movq xmm0, [element]
            SseReg(b, 0x66, 0x61, 0, 0);            // punpcklwd xmm0, xmm0
            JitEmitSse2Imm8(b, 0x72, 3, 4, 0, 16);  // psrad xmm0, 16
        }
        SseReg(b, 0, 0x5B, 0, 0);  // cvtdq2ps xmm0, xmm0
        SseReg(b, 0, 0x5E, 0, 7);  // divps xmm0, xmm7
        for (ULONG c = 0; c < 4; ++c) {
            Store(b, c, l);
            if (c < 3) JitEmitSse2Imm8(b, 0x70, 3, 0, 0, 0x39);  // pshufd xmm0, xmm0, (1, 2, 3, 0)
        }
    }
    return true;
}

}  // namespace

void JitEmitElementConversion(JitCodeBuffer* b, ULONG type, ULONG size) {
    Kind kind = kFloat;
    ULONG components = size / 4 > 4 ? 4 : size / 4;
    for (const TypeRow& r : kTypes)
        if (r.code == type) {
            kind = r.kind;
            components = r.components;
        }
    if (components == 0) return;
    if (EmitWholeElements(b, kind, components, size)) return;
    const void* divisor = nullptr;
    if (kind == kUByteNorm || kind == kColor) divisor = &k255;
    if (kind == kShortNorm) divisor = &k32767;
    if (kind == kUShortNorm) divisor = &k65535;
    if (kind == kDec3N) divisor = &k511;
    if (divisor) SseAbs(b, 0xF3, 0x10, 7, divisor);  // movss xmm7, divisor
    if (kind == kUInt32) SseAbs(b, 0xF2, 0x10, 6, &kTwo32);  // movsd xmm6, 2^32
    for (ULONG l = 0; l < 4; ++l)
        for (ULONG c = 0; c < components; ++c) {
            EmitComponent(b, kind, kLane[l], c);
            Store(b, c, l);
        }
}
