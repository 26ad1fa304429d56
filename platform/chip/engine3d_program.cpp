// The pixel program of the generation-4 3D engine: the loaded instruction
// words, their order and the constants (engine3d.h), run for each fragment
// by the pixel-program interpreter (platform/pixel), its texture words
// sampling through engine3d_texture.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/chip/engine3d_internal.h"
#include "platform/pixel/ps_hw_interp.h"

namespace plat {

namespace hw = ps_hw_interp;

constexpr uint32_t kMemAlu = 0x20, kMemTex = 0x21, kMemConst = 0x22;
constexpr uint32_t kConstants = 64;

struct Eng3dProgramState {
    std::vector<uint32_t> alu, tex;
    hw::HwProgram program;
    hw::HwStep steps[hw::kHwMaxSteps];
    uint32_t step_count = 0;
    hw::Vec constant[kConstants]{};
    Eng3dSampler sampler[kEng3dSamplers];
    bool writes_depth = false;  // an ALU instruction writes output 4
};

namespace {

// A constant word: the 24-bit fixed form (bits 24-31 zero: two's
// complement with 12 fraction bits) or an IEEE single.
float ConstantValue(uint32_t w) {
    if ((w >> 24) == 0) return static_cast<float>(static_cast<int32_t>(w << 8) >> 8) / 4096.0f;
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// The derivatives of a texture word's coordinates from the fragment's
// planes; zero when the coordinate register is not an untouched
// interpolated coordinate.
void Derivatives(const Eng3dFragment& f, uint32_t word, const hw::Vec& coord, const hw::HwMachine& m, float d[4]) {
    d[0] = d[1] = d[2] = d[3] = 0.0f;
    const uint32_t reg = (word >> 12) & 0xF;
    if (!f.planes || reg >= kEng3dTexCoords || (m.tex_written >> reg) & 1) return;
    const Eng3dTexPlanes& p = *f.planes;
    const double x = double(f.x), y = double(f.y);
    const double q = p.q[0] + p.q[1] * x + p.q[2] * y;
    if (!(std::fabs(q) > 0.0)) return;
    // d(t / q) = (dt - (t / q) dq) / q for each component of the register.
    double dx[4], dy[4];
    for (int c = 0; c < 4; ++c) {
        const double* t = p.tex[reg][c];
        const double v = (t[0] + t[1] * x + t[2] * y) / q;
        dx[c] = (t[1] - v * p.q[1]) / q;
        dy[c] = (t[2] - v * p.q[2]) / q;
    }
    const uint32_t swz = (word >> 4) & 0xFF;
    double sx[4], sy[4];
    for (int k = 0; k < 4; ++k) {
        const uint32_t sel = (swz >> (6 - 2 * k)) & 3;
        sx[k] = dx[sel];
        sy[k] = dy[sel];
    }
    const uint32_t op = (word >> 20) & 7;
    if (op == hw::kHwTexProjected) {
        // coord is already divided by w: d(c / w) = (dc - coord dw) / w.
        const double wv = m.tex[reg][(swz >> 0) & 3];
        if (wv == 0.0) return;
        for (int k = 0; k < 2; ++k) {
            sx[k] = (sx[k] - coord[k] * sx[3]) / wv;
            sy[k] = (sy[k] - coord[k] * sy[3]) / wv;
        }
    }
    d[0] = static_cast<float>(sx[0]);
    d[1] = static_cast<float>(sx[1]);
    d[2] = static_cast<float>(sy[0]);
    d[3] = static_cast<float>(sy[1]);
}

struct RunContext {
    const Eng3dProgramState* p;
    const Eng3dFragment* f;
};

hw::Vec SampleWord(void* context, uint32_t word, const hw::Vec& coord, const hw::HwMachine& m) {
    const RunContext& r = *static_cast<const RunContext*>(context);
    float d[4];
    Derivatives(*r.f, word, coord, m, d);
    const float bias = ((word >> 20) & 7) == hw::kHwTexBias ? coord[3] : 0.0f;
    hw::Vec out{0.0f, 0.0f, 0.0f, 1.0f};
    if ((word & 0xF) < kEng3dSamplers) {
        const Eng3dSampler& t = r.p->sampler[word & 0xF];
        if (t.cube)
            Eng3dSampleCube(t, coord.data(), d, bias, out.data());
        else
            Eng3dSample(t, coord[0], coord[1], d, bias, out.data(), coord[2]);
    }
    return out;
}

// Words [0, n) of a load memory; false when the loads left a gap.
bool Words(const Eng3d& e, uint32_t memory, uint32_t n, std::vector<uint32_t>* out) {
    out->clear();
    if (n == 0) return true;
    const auto it = e.memory.find(memory);
    if (it == e.memory.end() || it->second.size() < n) return false;
    out->assign(it->second.begin(), it->second.begin() + n);
    return true;
}

}  // namespace

bool Eng3dProgramBegin(EngState& s, const Eng3d& e, std::shared_ptr<Eng3dProgramState>* out) {
    out->reset();
    const uint32_t counts = e.image[nivra::kG4ProgramCounts];
    const uint32_t alus = counts & 0xFFFF, texs = (counts >> 16) & 0xFF;
    if (alus == 0 && texs == 0) return true;  // no program: the diffuse colour
    if (alus > hw::kHwMaxAlu || texs > hw::kHwMaxTex) {
        FAULT3D(s, Unsupported3d, "a pixel program of %u ALU instructions and %u texture words", alus, texs);
        return false;
    }
    auto p = std::make_shared<Eng3dProgramState>();
    if (!Words(e, kMemAlu, 4 * alus, &p->alu) || !Words(e, kMemTex, texs, &p->tex)) {
        FAULT3D(s, BadDraw, "the pixel program's %u ALU instructions and %u texture words were not all loaded", alus,
                texs);
        return false;
    }
    hw::HwProgram& h = p->program;
    h.alu = p->alu.data();
    h.alu_count = alus;
    h.tex = p->tex.data();
    h.tex_count = texs;
    h.begins_with_alu = (e.image[nivra::kG4ProgramStart] & 1) != 0;
    for (uint32_t i = 0; i < hw::kHwTexOrderWords; ++i) h.tex_order[i] = e.image[nivra::kG4ProgramTexOrder + i];
    for (uint32_t i = 0; i < hw::kHwAluOrderWords; ++i) h.alu_order[i] = e.image[nivra::kG4ProgramAluOrder + i];
    bool alu = false;
    uint32_t at = 0;
    if (const char* why = hw::HwUnsupported(h, &alu, &at)) {
        FAULT3D(s, Unsupported3d, "pixel program %s %u: %s", alu ? "ALU instruction" : "texture word", at, why);
        return false;
    }
    p->step_count = hw::HwOrder(h, p->steps);
    p->writes_depth = hw::HwWritesDepth(h);

    // The samplers the texture words read.
    uint32_t used = 0;
    for (uint32_t i = 0; i < texs; ++i)
        if (((p->tex[i] >> 20) & 7) != hw::kHwTexKill) used |= 1u << (p->tex[i] & 0xF);
    for (uint32_t t = 0; t < 16; ++t) {
        Eng3dSampler none;  // samplers from 8 up have no texture words: Eng3dSamplerBegin refuses them
        if ((used >> t) & 1 && !Eng3dSamplerBegin(s, e, t, t < kEng3dSamplers ? &p->sampler[t] : &none)) return false;
    }

    const auto it = e.memory.find(kMemConst);
    if (it != e.memory.end())
        for (uint32_t n = 0; n < kConstants; ++n)
            for (uint32_t c = 0; c < 4; ++c)
                if (4 * n + c < it->second.size()) p->constant[n][c] = ConstantValue(it->second[4 * n + c]);
    *out = std::move(p);
    return true;
}

bool Eng3dProgramRun(const Eng3dProgramState& p, const Eng3dFragment& f, float out[4], float* depth) {
    hw::HwMachine m;
    for (uint32_t c = 0; c < 4; ++c) {
        m.input[0][c] = f.color[0][c];
        m.input[1][c] = f.color[1][c];
    }
    for (uint32_t k = 0; k < kEng3dTexCoords; ++k)
        for (uint32_t c = 0; c < 4; ++c) m.tex[k][c] = f.tex[k][c];
    std::memcpy(m.constant, p.constant, sizeof m.constant);
    RunContext r{&p, &f};
    hw::HwRun(p.program, p.steps, p.step_count, &m, SampleWord, &r);
    if (m.killed) return false;
    for (uint32_t c = 0; c < 4; ++c) out[c] = m.out[0][c];
    if (depth && p.writes_depth) *depth = m.out[4][0];
    return true;
}

}  // namespace plat
