// Direct3D 9 shader tokens for the fixed-function generators: opcodes,
// register types and modifiers, and a token writer that never writes past
// its buffer (a stream that does not fit is refused as a whole).
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace glff {

enum Op : uint32_t {
    kNop = 0, kMov = 1, kAdd = 2, kSub = 3, kMad = 4, kMul = 5, kRcp = 6, kRsq = 7, kDp3 = 8, kDp4 = 9,
    kMin = 10, kMax = 11, kExp = 14, kLit = 16, kDst = 17, kLrp = 18, kM4x4 = 20, kM4x3 = 21, kM3x3 = 23,
    kLoop = 27, kEndLoop = 29, kDcl = 31, kDefi = 48, kTexKill = 65, kTex = 66,
};
enum RegType : uint32_t {
    kTemp = 0, kInput = 1, kConst = 2, kTexture = 3, kRastOut = 4, kAttrOut = 5, kTexCrdOut = 6,
    kConstInt = 7, kColorOut = 8, kSampler = 10, kLoopReg = 15, kMisc = 17,
};
enum Usage : uint32_t { kUsagePosition = 0, kUsageNormal = 3, kUsageTexcoord = 5, kUsageColor = 10, kUsageFog = 11 };
enum SamplerType : uint32_t { kSampler2D = 2, kSamplerCube = 3, kSamplerVolume = 4 };
constexpr uint32_t kVs20 = 0xFFFE0200, kPs20 = 0xFFFF0200, kEnd = 0x0000FFFF;
constexpr uint32_t kTexProject = 1u << 16;  // texldp
// Destination modifiers.
constexpr uint32_t kSat = 1, kPp = 2;
// Source modifiers.
constexpr uint32_t kNeg = 1, kBias = 2, kComp = 6;
// Swizzles (two bits per component, x first).
constexpr uint32_t Swz(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return x | y << 2 | z << 4 | w << 6; }
constexpr uint32_t kXyzw = Swz(0, 1, 2, 3), kXxxx = Swz(0, 0, 0, 0), kYyyy = Swz(1, 1, 1, 1),
                   kZzzz = Swz(2, 2, 2, 2), kWwww = Swz(3, 3, 3, 3), kXyzx = Swz(0, 1, 2, 0);

struct Reg {
    uint32_t type, num;
};
struct Dst {
    Reg r;
    uint32_t mask = 0xF;
    uint32_t mod = 0;
    uint32_t shift = 0;  // 1 = x2, 2 = x4, 3 = x8
};
struct Src {
    Reg r;
    uint32_t swz = kXyzw;
    uint32_t mod = 0;
    bool relative_loop = false;  // c[aL + n]
};

uint32_t DstToken(const Dst& d);
uint32_t SrcToken(const Src& s);

// Writes tokens into a caller's buffer of `capacity` words; once a token
// does not fit, the writer stays failed and writes nothing more.
class TokenWriter {
public:
    TokenWriter(uint32_t* buffer, size_t capacity) : buf_(buffer), cap_(capacity) {}
    void Word(uint32_t w);
    // An instruction with its length field (vs_2_0 and ps_2_0 streams).
    void Inst(uint32_t op, const Dst& d, std::initializer_list<Src> srcs, uint32_t controls = 0);
    void InstNoDst(uint32_t op, std::initializer_list<Src> srcs);
    void DclUsage(uint32_t usage, uint32_t index, const Dst& d);  // vs inputs
    void DclPlain(const Dst& d);                                  // ps v and t registers
    void DclSampler(uint32_t type, uint32_t num);
    void Defi(uint32_t num, int32_t a, int32_t b, int32_t c, int32_t d);
    bool ok() const { return ok_; }
    size_t size() const { return n_; }
    const uint32_t* data() const { return buf_; }

private:
    uint32_t* buf_;
    size_t cap_;
    size_t n_ = 0;
    bool ok_ = true;
};

}  // namespace glff
