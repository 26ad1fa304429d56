// Outputs of compiled programs as the chip takes them.
#include "OpenGLCore/program/program_outputs.h"

#include <algorithm>

#include "OpenGLCore/program/program_legalize.h"

namespace {

constexpr uint32_t kRegRastOut = 4;  // the position output is its register 0
constexpr uint32_t kOpMul = 5;
constexpr uint32_t kSwizzleZ = 0xAAu << 16, kSwizzleW = 0xFFu << 16;

constexpr uint32_t Op(uint32_t op, uint32_t params) { return op | (params << 24); }
constexpr uint32_t Dst(uint32_t type, uint32_t reg, uint32_t mask) { return TokReg(type, reg) | (mask << 16); }
constexpr uint32_t Src(uint32_t type, uint32_t reg, uint32_t swizzle) { return TokReg(type, reg) | swizzle; }

bool IsPosition(uint32_t t) { return TokRegType(t) == kRegRastOut && TokRegNum(t) == 0; }

// Rows of the matrix operand of m4x4, m4x3, m3x4, m3x3 and m3x2.
uint32_t MatrixRows(uint32_t op) {
    switch (op) {
        case 20: case 22: return 4;
        case 21: case 23: return 3;
        case 24: return 2;
        default: return 1;
    }
}

}  // namespace

uint32_t __glFoldClipPosition(const uint32_t* in, uint32_t count, uint32_t first_constant, uint32_t* out,
                              int32_t* constant) {
    if (!in || !out || !constant || count < 2 || in[0] != 0xFFFE0200u) return 0;
    // The registers the stream names: the fold takes the next ones.
    uint32_t temps = 0, constants = first_constant;
    uint32_t end = 0;
    for (uint32_t i = 1; i < count;) {
        const uint32_t op = TokOpcode(in[i]);
        if (op == kOpEnd) {
            end = i;
            break;
        }
        const uint32_t n = __glTokLengthVs20(in[i]);
        if (n == 0 || i + n > count) return 0;
        // The register parameters: a declaration's second token, a
        // definition's first (its literals are not registers), else all.
        const bool def = op == kOpDef || op == kOpDefb || op == kOpDefi;
        const uint32_t first = op == kOpDcl ? 2 : 1, last = op == kOpComment ? 0 : op == kOpDcl ? 3 : def ? 2 : n;
        for (uint32_t k = first; k < last && k < n; ++k) {
            const uint32_t t = in[i + k];
            // A matrix macro's second source names the first of its rows.
            const uint32_t rows = k == 3 ? MatrixRows(op) : 1;
            if (TokRegType(t) == kRegTemp) temps = std::max(temps, TokRegNum(t) + rows);
            if (TokRegType(t) == kRegConst) constants = std::max(constants, TokRegNum(t) + rows);
        }
        i += n;
    }
    if (!end || temps >= kClipFoldTemps || constants >= kClipFoldConstants) return 0;
    const uint32_t t = temps, c = constants;
    uint32_t o = 0;
    out[o++] = in[0];
    bool started = false;
    for (uint32_t i = 1; i < end;) {
        const uint32_t op = TokOpcode(in[i]);
        const uint32_t n = __glTokLengthVs20(in[i]);
        // The temporary is set before the first instruction that is not a
        // declaration, definition or comment.
        if (!started && op != kOpDcl && op != kOpDef && op != kOpDefb && op != kOpDefi && op != kOpComment) {
            out[o++] = Op(kOpMov, 2);
            out[o++] = Dst(kRegTemp, t, 0xF);
            out[o++] = Src(kRegConst, c, kSwizzleW);
            started = true;
        }
        for (uint32_t k = 0; k < n; ++k) out[o + k] = in[i + k];
        if (op != kOpComment && op != kOpDcl && n >= 2 && IsPosition(in[i + 1]))
            out[o + 1] = (in[i + 1] & ~(0x70000000u | 0x1800u | 0x7FFu)) | TokReg(kRegTemp, t);
        o += n;
        i += n;
    }
    if (!started) {
        out[o++] = Op(kOpMov, 2);
        out[o++] = Dst(kRegTemp, t, 0xF);
        out[o++] = Src(kRegConst, c, kSwizzleW);
    }
    // z' = (z + w) / 2; x', y' = x, y + (dx, dy) w.
    const uint32_t tail[] = {
        Op(kOpAdd, 3), Dst(kRegTemp, t, 0x4), Src(kRegTemp, t, kSwizzleZ), Src(kRegTemp, t, kSwizzleW),
        Op(kOpMul, 3), Dst(kRegTemp, t, 0x4), Src(kRegTemp, t, kSwizzleZ), Src(kRegConst, c, kSwizzleZ),
        Op(kOpMad, 4), Dst(kRegRastOut, 0, 0x3), Src(kRegTemp, t, kSwizzleW), Src(kRegConst, c, kTokIdentitySwizzle),
        Src(kRegTemp, t, kTokIdentitySwizzle),
        Op(kOpMov, 2), Dst(kRegRastOut, 0, 0xC), Src(kRegTemp, t, kTokIdentitySwizzle),
    };
    for (uint32_t w : tail) out[o++] = w;
    out[o++] = in[end];
    *constant = static_cast<int32_t>(c);
    return o;
}

namespace {

constexpr uint32_t kRegDepthOut = 9;

// Operations whose result component c comes from their sources' component c.
bool Componentwise(uint32_t op) {
    switch (op) {
        case 1: case 2: case 3: case 4: case 5: case 10: case 11: case 12: case 13: case 18: case 19: case 35:
        case 80: case 88:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool __glPlaceDepthOutput(uint32_t* tokens, uint32_t count) {
    if (!tokens || count < 2 || (tokens[0] & 0xFFFF0000u) != 0xFFFF0000u) return false;
    bool written = false;
    for (uint32_t i = 1; i < count;) {
        const uint32_t op = TokOpcode(tokens[i]);
        if (op == kOpEnd) break;
        const uint32_t n = __glTokLengthVs20(tokens[i]);
        if (n == 0 || i + n > count) break;
        uint32_t& dst = tokens[i + 1];
        if (op != kOpComment && op != kOpDcl && op != kOpDef && op != kOpDefb && op != kOpDefi && n >= 2 &&
            TokRegType(dst) == kRegDepthOut) {
            written = true;
            const bool z = (TokMask(dst) & 0x4) != 0;
            dst = (dst & ~(0xFu << 16)) | ((z ? 0x1u : 0x2u) << 16);
            if (z && Componentwise(op))
                for (uint32_t k = 2; k < n; ++k) {
                    const uint32_t sel = (tokens[i + k] >> 20) & 3;  // the z selector
                    tokens[i + k] = (tokens[i + k] & ~(0xFFu << 16)) | ((sel * 0x55u) << 16);
                }
        }
        i += n;
    }
    return written;
}
