// Test tools for the table-driven front end's 16-byte records: a decoder
// and disassembler of ALU and texture records, an interpreter of a
// straight-line record list, and a reference interpreter of Direct3D 9
// pixel-shader tokens (ps_2_0 / ps_3_0 arithmetic and texld) to compare
// its results with.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fe_records {

using Vec4 = std::array<double, 4>;

struct Operand {
    uint32_t reg = 0;    // register select (11 bits)
    uint32_t sel[4] = {};  // 0-3 components, 4 one, 5 zero
    uint32_t mod = 0;    // modifier code
    uint64_t field = 0;  // the field as packed
};

struct Record {
    uint32_t kind = 1;  // 1 ALU, 0 texture
    uint32_t w[4] = {};
    uint32_t op = 0;
    uint32_t dst = 0;   // destination select
    uint32_t mask = 0;  // write mask
    bool sat = false;
    uint32_t shift = 0;
    uint32_t pred_mask = 0;
    bool pred_neg = false;
    Operand src[4];     // ALU slots 0-2; texture: coordinate, -, gradients
    uint32_t stage = 0;     // texture records
    uint32_t sampler_swizzle = 0;
    bool call_mark = false, if_end = false, loop_end = false;
    uint32_t kind_bits = 0;  // w0 bits 0-3 of a flow record
    uint32_t w1_offset = 0, w0_offset = 0;  // w1 bits 3-11, w0 bits 7-15
};

Record Decode(const uint32_t* w, uint32_t kind);
std::string Disassemble(const Record& r);
std::string Disassemble(const uint32_t* flat, const uint32_t* kinds, size_t count);

// Selects of the source space.
constexpr uint32_t kTempSrc = 64, kInputSrc = 0xC0, kConstSrc = 0x100, kPredSrc = 0xBC, kScratchSrc = 0xA0;

// Sampling as a deterministic function of stage and coordinates.
Vec4 Sample(uint32_t stage, const Vec4& c);

// The hardware's operations over registers keyed by source select. Output
// colour n and the depth land in colour[n] and depth.
struct Machine {
    std::map<uint32_t, Vec4> regs;
    Vec4 colour[4] = {};
    Vec4 depth = {};
    bool killed = false;
    void SetConst(uint32_t n, Vec4 v) { regs[kConstSrc + n] = v; }
    void SetInput(uint32_t n, Vec4 v) { regs[kInputSrc + n] = v; }
    Vec4 Temp(uint32_t index) const;
    // 0 when the list ran, else the index + 1 of a record it cannot run.
    size_t Run(const uint32_t* flat, const uint32_t* kinds, size_t count);
};

// Direct3D 9 reference over a ps_2_0 / ps_3_0 token stream: r#, oC#, t# /
// v# inputs, c# (DEF included), s# sampled with Sample.
struct Reference {
    Vec4 r[32] = {};
    Vec4 c[256] = {};
    Vec4 in[16] = {};  // ps_2_0 t# = in[n + 2], v# = in[n]; ps_3_0 v# = in[n]
    Vec4 oc[4] = {};
    bool killed = false;
    // Empty on success, else what it cannot run.
    std::string Run(const std::vector<uint32_t>& tokens);
};

}  // namespace fe_records
