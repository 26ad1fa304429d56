// The fog stages, the texture-coordinate copy and the texture-coordinate
// generation and transform stage of one batch.
#include <cmath>
#include <cstring>

#include "layer/vertexpipe/vp_internal.h"
#include "layer/vertexpipe/vp_kit.h"
#include "layer/vertexpipe/vp_packed.h"
#include "layer/vertexpipe/vp_pipeline.h"

namespace {

// Computes fog and texture coordinates for a batch of four vertices and stores them straight into
// the output vertices. The fog stages share one distance and formula and differ in whether they
// store a byte in the specular colour or a raw float. A texture set is either copied from its
// input stream, or generated from the eye-space registers and optionally put through the set's
// matrix. Earlier stages must therefore have filled g_vpRegs for the same batch. Large coordinates
// are reported through p->largeTexCoord, which is set here and not cleared.
constexpr ULONG kFogExp = 1, kFogExp2 = 2, kFogLinear = 3;
constexpr float kLargeCoord = 127.0f;
// What a set without a source receives.
const float kDefaultCoord[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// Without range fog the depth is taken as an absolute value, so the sign of eye-space z does not
// matter to the fog formulas.
float FogDistance(const VpPipeline* p, ULONG k) {
    return (p->flags & kVpRangeFog) ? g_vpRegs.eyeDistance.v[k] : std::fabs(g_vpRegs.eyePos[2].v[k]);
}

// The fog value of lane k; false for a mode that writes nothing.
bool FogValue(const VpPipeline* p, ULONG k, ULONG mode, float* f) {
    // The result is not clamped: linear fog goes above 1 or below 0 outside its range, and the
    // callers decide what to do with that.
    const Hw3DContext* hw = p->context;
    const float d = FogDistance(p, k);
    switch (mode) {
    case kFogExp: *f = std::exp(-VpRsFloat(hw, kVpRsFogDensity) * d); return true;
    case kFogExp2: {
        const float e = VpRsFloat(hw, kVpRsFogDensity) * d;
        *f = std::exp(-(e * e));
        return true;
    }
    case kFogLinear: *f = (VpRsFloat(hw, kVpRsFogEnd) - d) * p->fogScale; return true;
    default: return false;
    }
}

// 0 to 255 from a value already scaled by 255; NaN and negative values
// (linear fog with the end below the start) give 0.
ULONG FogByte(float v, bool round) {
    // Written as a negated comparison because NaN fails every ordered comparison; v <= 0 would let
    // it through to the integer conversion. For 127.5, truncation gives 127 and rounding gives 128
    // in the default rounding mode.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return round ? static_cast<ULONG>(std::nearbyint(v)) : static_cast<ULONG>(v);
}

// The limit itself is not large: 127.0 passes and the next float above it does not. NaN compares
// false and so is not reported.
bool Large(float v) { return std::fabs(v) > kLargeCoord; }

// outputStride counts ULONGs, not bytes, because it is added to a ULONG pointer. The cast widens
// the product before the multiplication.
ULONG* OutAt(const VpPipeline* p, ULONG set, ULONG vertex) {
    return p->outTex[set] + static_cast<size_t>(vertex) * p->outputStride;
}

void WriteLane(const VpPipeline* p, ULONG set, ULONG k, const float* values, ULONG n) {
    std::memcpy(OutAt(p, set, k), values, 4ull * n);
}

// The first `n` of four registers for every vertex, with the magnitude test
// that count asks for.
void WriteRegisters(VpPipeline* p, ULONG set, const float* const* regs, ULONG n, ULONG tested) {
    // All four lanes are written whatever the number of live vertices; `tested` limits only the
    // magnitude test. With tested = 1, a value of 200 in lane 2 is stored but leaves the flag
    // alone.
    for (ULONG k = 0; k < 4; ++k) {
        float v[4];
        for (ULONG c = 0; c < n; ++c) v[c] = regs[c][k];
        WriteLane(p, set, k, v, n);
        for (ULONG c = 0; c < n && k < tested; ++c)
            if (Large(v[c])) p->largeTexCoord = 1;
    }
}

// Vertices tested by the count of the transform: n 2 or 3 all, 1 the first,
// 4 none; untransformed generated sets all.
ULONG TestedLanes(ULONG n) { return (n == 2 || n == 3 || n == 0) ? 4 : n == 1 ? 1 : 0; }

void WriteDefault(VpPipeline* p, ULONG set) {
    // The size field of a set starts at bit 16 + 2 * set, so set 3 is read from bit 22. A two-word
    // set receives 0, 0; the closing 1 is seen only by a four-word set.
    const ULONG words = VpTexSizeWords(p->outputFormat >> (16 + 2 * set));
    for (ULONG k = 0; k < 4; ++k) WriteLane(p, set, k, kDefaultCoord, words);
}

// (x, y, z, 1) x M, first n components, or x, y, z as they are.
void WriteGenerated(VpPipeline* p, ULONG set, const float* x, const float* y, const float* z, const float* m, ULONG n) {
    // Here n, not the output format, decides how many words go out. Counts of 0 and of 5 to 15
    // fall through to the untransformed three components.
    if (n >= 1 && n <= 4) {
        VpLane4 o[4];
        Lane4TransformPoint4(x, y, z, m, o[0].v, o[1].v, o[2].v, o[3].v);
        const float* regs[4] = {o[0].v, o[1].v, o[2].v, o[3].v};
        WriteRegisters(p, set, regs, n, TestedLanes(n));
        return;
    }
    const float* regs[3] = {x, y, z};
    WriteRegisters(p, set, regs, 3, 4);
}

// The eye vector: from the eye to the vertex (local viewer) or the view axis.
void EyeVector(const VpPipeline* p, float* ex, float* ey, float* ez) {
    // The eye is the origin of eye space, so the normalized position is already the direction from
    // eye to vertex. Otherwise all lanes share the axis (0, 0, 1).
    if (p->context->render_state[kVpRsLocalViewer]) {
        Lane4Normalize3(ex, ey, ez, g_vpRegs.eyePos[0].v, g_vpRegs.eyePos[1].v, g_vpRegs.eyePos[2].v);
        return;
    }
    for (ULONG k = 0; k < 4; ++k) {
        ex[k] = 0.0f;
        ey[k] = 0.0f;
        ez[k] = 1.0f;
    }
}

// The low three bits of index name the input set, which may differ from the output set. n = 0
// copies straight from the stream for the live vertices only; n from 1 to 4 transforms the fetched
// registers and writes all four lanes.
void PassThrough(VpPipeline* p, ULONG set, ULONG index, const float* m, ULONG n, ULONG lanes) {
    const ULONG k = index & 7;
    if (k >= VpInputTexSets(p)) {
        WriteDefault(p, set);
        return;
    }
    const ULONG inWords = VpTexSizeWords(static_cast<ULONG>(p->inputFormat >> (16 + 2 * k)));
    if (n == 0) {
        // Never more than the output set holds; what it holds beyond the
        // input takes the default coordinate's components.
        const ULONG outWords = VpTexSizeWords(p->outputFormat >> (16 + 2 * set));
        // A lane count above 4 is treated as no live vertex, so nothing is written for the set.
        const ULONG live = lanes > 4 ? 0 : lanes;
        for (ULONG j = 0; j < live; ++j) {
            float v[4];
            std::memcpy(v, kDefaultCoord, sizeof v);
            // Overwrites the front of the default coordinate. Two input words going to a four-word
            // set give (u, v, 0, 1); three going to a two-word set lose the third.
            std::memcpy(v, p->texCurrent[k] + 4ull * p->texStride[k] * j, 4ull * (inWords < outWords ? inWords : outWords));
            WriteLane(p, set, j, v, outWords);
        }
        // Only the last live vertex is tested, over the input's own words, so a component that the
        // output set is too small to hold still counts.
        if (live) {
            const float* last = reinterpret_cast<const float*>(p->texCurrent[k] + 4ull * p->texStride[k] * (live - 1));
            for (ULONG c = 0; c < inWords; ++c)
                if (Large(last[c])) p->largeTexCoord = 1;
        }
        return;
    }
    float* const* in = g_vpRegs.tex[k];
    if (n > 4 || !in[0]) {
        WriteDefault(p, set);
        return;
    }
    static const VpLane4 kOne = {{1, 1, 1, 1}}, kZero = {};
    // A 1 follows the last input component and zeros fill the rest, so the matrix row after the
    // input's components acts as the translation. For a two-word input the vector is (u, v, 1, 0),
    // and the third row is added to the result.
    const float* c[4] = {in[0], kZero.v, kZero.v, kZero.v};
    switch (inWords) {
    case 1: c[1] = kOne.v; break;
    case 2: c[1] = in[1]; c[2] = kOne.v; break;
    case 3: c[1] = in[1]; c[2] = in[2]; c[3] = kOne.v; break;
    default: c[1] = in[1]; c[2] = in[2]; c[3] = in[3]; break;
    }
    VpLane4 o[4];
    Lane4TransformVector4(c[0], c[1], c[2], c[3], m, o[0].v, o[1].v, o[2].v, o[3].v);
    const float* regs[4] = {o[0].v, o[1].v, o[2].v, o[3].v};
    WriteRegisters(p, set, regs, n, TestedLanes(n));
}

}  // namespace

// Replaces only byte 3 of each specular word and leaves the three colour bytes, so the specular
// colour may already be there. Exponential modes always truncate: density 0.5 at distance 2 gives
// exp(-1) * 255 = 93.8, stored as 93.
void VpFogInSpecular(VpPipeline* p) {
    const ULONG mode = p->context->render_state[kVpRsFogVertexMode];
    const float end = VpRsFloat(p->context, kVpRsFogEnd);
    for (ULONG k = 0; k < 4; ++k) {
        float f = 0;
        // The mode is the same for the whole batch, so an unknown one returns at lane 0 with
        // nothing written.
        if (!FogValue(p, k, mode, &f)) return;
        ULONG byte = FogByte(f * 255.0f, mode == kFogLinear && g_vpRoundLinearFog);
        // Needed when fogScale is negative, since two negative factors give a positive value. With
        // end 10, distance 20 and scale -0.1 the formula yields 1, or byte 255, where a vertex
        // beyond the end must get 0.
        if (mode == kFogLinear && !(FogDistance(p, k) < end)) byte = 0;
        reinterpret_cast<UCHAR*>(p->outSpecular + static_cast<size_t>(k) * p->outputStride)[3] =
            static_cast<UCHAR>(byte);
    }
}

// Stores the unclamped float, without the byte conversion or the check against the fog end that
// the specular form makes.
void VpFogSeparate(VpPipeline* p) {
    const ULONG mode = p->context->render_state[kVpRsFogVertexMode];
    for (ULONG k = 0; k < 4; ++k) {
        float f = 0;
        if (!FogValue(p, k, mode, &f)) return;
        std::memcpy(p->outFog + static_cast<size_t>(k) * p->outputStride, &f, 4);
    }
}

// Copies set i from input set i without looking at the stage state. Sets with no source get the
// default in all four lanes, while copied sets are written for live vertices only. Unlike the
// untransformed copy in PassThrough, every live vertex is tested, over the output's words.
void VpCopyTexCoords(VpPipeline* p, ULONG lanes) {
    const ULONG sets = VpOutputTexSets(p);
    const ULONG inSets = VpInputTexSets(p);
    const ULONG live = lanes > 4 ? 0 : lanes;
    for (ULONG i = 0; i < sets; ++i) {
        if (i >= inSets || !p->texCurrent[i]) {
            WriteDefault(p, i);
            continue;
        }
        const ULONG words = VpTexSizeWords(p->outputFormat >> (16 + 2 * i));
        const ULONG inWords = VpTexSizeWords(static_cast<ULONG>(p->inputFormat >> (16 + 2 * i)));
        for (ULONG j = 0; j < live; ++j) {
            float v[4];
            std::memcpy(v, kDefaultCoord, sizeof v);
            std::memcpy(v, p->texCurrent[i] + 4ull * p->texStride[i] * j, 4ull * (inWords < words ? inWords : words));
            WriteLane(p, i, j, v, words);
            for (ULONG c = 0; c < words; ++c)
                if (Large(v[c])) p->largeTexCoord = 1;
        }
    }
}

// The upper half of the coordinate index selects the source and the low four transform flag bits
// give the component count. The matrix belongs to the output set i, even when the index names
// another input set.
void VpGenerateTexCoords(VpPipeline* p, ULONG lanes) {
    const Hw3DContext* hw = p->context;
    const ULONG sets = p->texCoordCount > kVpTexSets ? kVpTexSets : p->texCoordCount;
    VpRegisterFile& r = g_vpRegs;
    for (ULONG i = 0; i < sets; ++i) {
        const ULONG index = hw->stage_state[i][kVpTssTexCoordIndex];
        const ULONG n = hw->stage_state[i][kVpTssTransformFlags] & 0xF;
        const float* m = hw->transform[i];
        switch (index & 0xFFFF0000u) {
        case 0x10000:
            if (p->noNormal) {
                static const VpLane4 kZero = {};
                // Zeros are written without going through the matrix, so its translation does not
                // appear either. They cannot be large, hence no tested lanes.
                const float* zeros[4] = {kZero.v, kZero.v, kZero.v, kZero.v};
                WriteRegisters(p, i, zeros, (n >= 1 && n <= 4) ? n : 3, 0);
            } else {
                WriteGenerated(p, i, r.eyeNormal[0].v, r.eyeNormal[1].v, r.eyeNormal[2].v, m, n);
            }
            break;
        case 0x20000: WriteGenerated(p, i, r.eyePos[0].v, r.eyePos[1].v, r.eyePos[2].v, m, n); break;
        case 0x30000: {
            VpLane4 e[3], o[3];
            EyeVector(p, e[0].v, e[1].v, e[2].v);
            Lane4Reflect(o[0].v, o[1].v, o[2].v, e[0].v, e[1].v, e[2].v, r.eyeNormal[0].v, r.eyeNormal[1].v,
                         r.eyeNormal[2].v);
            WriteGenerated(p, i, o[0].v, o[1].v, o[2].v, m, n);
            break;
        }
        case 0x40000: {
            VpLane4 e[3], st[3];
            EyeVector(p, e[0].v, e[1].v, e[2].v);
            Lane4SphereMap(st[0].v, st[1].v, st[2].v, e[0].v, e[1].v, e[2].v, r.eyeNormal[0].v, r.eyeNormal[1].v,
                           r.eyeNormal[2].v);
            if (n >= 1 && n <= 4) {
                static const VpLane4 kZero = {};
                VpLane4 o[4];
                // The fourth component is 0, so unlike the other generated sources the sphere map
                // takes no translation from the matrix's last row.
                Lane4TransformVector4(st[0].v, st[1].v, st[2].v, kZero.v, m, o[0].v, o[1].v, o[2].v, o[3].v);
                const float* regs[4] = {o[0].v, o[1].v, o[2].v, o[3].v};
                WriteRegisters(p, i, regs, n, TestedLanes(n));
            } else {
                const float* regs[2] = {st[0].v, st[1].v};
                WriteRegisters(p, i, regs, 2, 4);
            }
            break;
        }
        // Takes index values with a zero upper half and also those with an unknown one.
        default: PassThrough(p, i, index, m, n, lanes); break;
        }
    }
}
