// The vertex programs, end to end, on the chip that runs them (Brenix HP):
// a Direct3D device draws with fixed-function state and then with a vs_1_1
// shader; the buffer passes the real kernel-mode driver to the chip model,
// and the programs and constants decoded from it, run on the chip's vertex
// interpreter, give what Direct3D's rules give for the draws (pre-transformed
// vertices passed through, the shader's results, the transformed positions
// of fixed-function draws). A draw that changes nothing loads nothing; a
// changed constant loads that register alone; a new command buffer loads
// everything again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "layer/core/chip_row.h"
#include "layer/core/subobjects.h"
#include "layer/hw3d/g4_vertex_upload.h"
#include "layer/vertexpipe/vp_pipeline.h"
#include "platform/chip/engines.h"
#include "tests/support/d3d_device.h"
#include "tests/support/d3d_linked_road.h"
#include "tests/support/ps_hw_disasm.h"
#include "tests/support/vs_asm.h"
#include "tests/support/vs_hw_sim.h"
#include "tools/decoder/command_decoder.h"
#include "tools/decoder/draw_packets.h"

namespace {

constexpr ULONG kFvfXyzRhwDiffuse = 0x44;
constexpr uint32_t kAluTarget = 0x20030000;
constexpr uint32_t kPixelConstantTarget = 0x22030000;  // pixel c0 and up

// Texture-stage states, operations and arguments.
constexpr ULONG kTssColorOp = 1, kTssColorArg1 = 2, kTssColorArg2 = 3, kTssAlphaOp = 4, kTssAlphaArg1 = 5;
constexpr ULONG kOpDisable = 1, kOpSelectArg1 = 2, kOpModulate = 4;
constexpr ULONG kArgDiffuse = 0, kArgTexture = 2;

const char kShader[] =
    "vs_1_1; dcl_position v0; dcl_color v1;"
    "dp4 oPos.x, v0, c0; dp4 oPos.y, v0, c1; dp4 oPos.z, v0, c2; dp4 oPos.w, v0, c3; mov oD0, v1";
const float kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// One draw's loads as they reached the chip.
struct Loaded {
    std::vector<uint32_t> program;                   // vertex instruction words
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> constants;  // target, words
    std::vector<std::string> alu;                    // pixel ALU instructions
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> pixel_constants;  // target, words
    size_t vertexLoads = 0, pixelLoads = 0;
};

std::vector<uint32_t> FloatWords(const float* f, size_t n) {
    std::vector<uint32_t> w(n);
    std::memcpy(w.data(), f, 4 * n);
    return w;
}

class D3dVsRoad : public nivra_test::D3dLinkedRoadTest {
protected:
    uint16_t DeviceId() const override { return nivra::kDevBrenixHP; }
    void BeforeOpen() override {
        // The software vertex pipeline, as the driver's module load fills it.
        static LayerSubObjects tables[kChipRowCount];
        LayerRefillSubObjects(tables, VpFillSubObjects);
    }

    // Flushes the draws since the last flush, lets the chip run them, and
    // sorts the loads to the draw they came before.
    std::vector<Loaded> RunDraws() {
        const std::vector<uint32_t> words = FlushAndRun();
        const auto stream = nivra_test::DecodeCommands(words);
        EXPECT_TRUE(stream.complete) << stream.ToString();
        const auto draws = nivra_test::DecodeDrawPackets(words);
        std::vector<Loaded> out(draws.size());
        for (const auto& p : stream.Commands()) {
            const uint32_t memory = p.word2 & 0xFF000000u;
            if ((p.word2 & 0x00FF0000u) != 0x00030000u) continue;
            size_t n = 0;
            while (n < draws.size() && draws[n].offset < p.offset) ++n;
            if (n == draws.size()) continue;
            Loaded& l = out[n];
            if (p.word2 == kG4VertexProgramTarget) {
                ++l.vertexLoads;
                l.program.insert(l.program.end(), p.data.begin(), p.data.end());
            } else if (memory == (kG4VertexConstantTarget & 0xFF000000u)) {
                ++l.vertexLoads;
                l.constants.push_back({p.word2, p.data});
            } else if ((p.word2 >> 16) == (kPixelConstantTarget >> 16)) {
                l.pixel_constants.push_back({p.word2, p.data});
            } else if (p.word2 == kAluTarget) {
                ++l.pixelLoads;
                for (size_t i = 0; i + 4 <= p.data.size(); i += 4) l.alu.push_back(ps_hw_disasm::Alu(&p.data[i]));
            }
        }
        return out;
    }
};

// The chip's constant memory as the loads of the draws so far left it.
struct ConstantMemory {
    std::vector<uint32_t> words = std::vector<uint32_t>(4 * kG4VertexConstantRegisters);
    std::vector<bool> loaded;  // the registers the last Apply loaded
    void Apply(const Loaded& l) {
        loaded.assign(kG4VertexConstantRegisters, false);
        for (const auto& [target, data] : l.constants) {
            const uint32_t first = (target - kG4VertexConstantTarget) / 4;
            for (size_t k = 0; k < data.size() && 4 * first + k < words.size(); ++k) {
                words[4 * first + k] = data[k];
                loaded[first + k / 4] = true;
            }
        }
    }
};

// The program of a draw's load on the vertex simulator with the chip's
// constants: its outputs (0 the clip position, 1 the screen position, 2 the
// diffuse colour) for a position.
// `inputs` are the vertex's other input registers (1 and up).
nivra_test::VsMachine RunProgram(const std::vector<uint32_t>& words, const ConstantMemory& mem, const float* position,
                                 const std::vector<std::pair<int, nivra_test::VsVec>>& inputs = {}) {
    auto p = std::make_unique<ScVsProgram>();
    std::memset(p.get(), 0, sizeof *p);
    p->inst_count = static_cast<ULONG>(words.size() / 4);
    p->body_length = p->inst_count;
    std::memcpy(p->inst, words.data(), 4 * std::min<size_t>(words.size(), 4 * kVsProgramSlots));
    nivra_test::VsMachine m;
    std::memcpy(m.consts, mem.words.data(), sizeof m.consts);
    std::memcpy(m.driver, &mem.words[4 * kG4VertexDriverRegister], sizeof m.driver);
    m.inputs[0] = {{position[0], position[1], position[2], 1}};
    for (const auto& [reg, value] : inputs) m.inputs[reg] = value;
    EXPECT_TRUE(nivra_test::RunVsProgram(*p, &m));
    return m;
}
std::pair<nivra_test::VsVec, nivra_test::VsVec> RunLoaded(const std::vector<uint32_t>& words,
                                                        const ConstantMemory& mem, const float* position) {
    const nivra_test::VsMachine m = RunProgram(words, mem, position);
    return {m.outputs[0], m.outputs[1]};
}

// Direct3D's transform of a position in double precision: v x world x view
// x projection.
std::array<double, 4> Model(const float* v, const float* const* matrices) {
    std::array<double, 4> x = {v[0], v[1], v[2], 1};
    for (int k = 0; k < 3; ++k) {
        std::array<double, 4> y{};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) y[j] += x[i] * matrices[k][4 * i + j];
        x = y;
    }
    return x;
}

// The vertex colour of a draw as the input registers carry it: the
// fixed-function declaration's diffuse in v5, the shader's dcl_color in v1.
nivra_test::VsVec Colour(uint32_t argb) {
    return {{((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f, (argb >> 24) / 255.0f}};
}
void ExpectVec(const nivra_test::VsVec& got, const nivra_test::VsVec& want, const char* what) {
    for (int l = 0; l < 4; ++l) EXPECT_FLOAT_EQ(got.v[l], want.v[l]) << what << " lane " << l;
}

TEST_F(D3dVsRoad, DrawsLoadTheFixedFunctionAndTheCompiledProgramsWhenTheyChange) {
    // Fixed function: pre-transformed vertices, stage 0 modulating.
    float rhw[15] = {10, 10, 0.5f, 1, 0, 100, 10, 0.5f, 1, 0, 10, 100, 0.5f, 1, 0};
    ASSERT_NO_FATAL_FAILURE(UseVertices(kFvfXyzRhwDiffuse, rhw, sizeof rhw / 3));
    Tss(0, kTssColorOp, kOpModulate);
    Tss(0, kTssColorArg1, kArgTexture);
    Tss(0, kTssColorArg2, kArgDiffuse);
    Tss(0, kTssAlphaOp, kOpSelectArg1);
    Tss(0, kTssAlphaArg1, kArgDiffuse);
    Tss(1, kTssColorOp, kOpDisable);
    Draw();
    Draw();  // nothing changed

    // The shader with its declaration and c0-c3; untransformed vertices.
    std::string error;
    const std::vector<uint32_t> tokens = nivra_test::AssembleVs(kShader, &error);
    ASSERT_FALSE(tokens.empty()) << error;
    BindVertexShader(tokens);
    const D3DDDIARG_SETSHADERCONST identity = {0, 4, &kIdentity[0][0]};
    ASSERT_EQ(d->Call(kSlotSetVertexShaderConst, &identity), S_OK);
    struct Vertex {
        float x, y, z;
        uint32_t colour;
    } mesh[3] = {{-0.5f, -0.5f, 0.5f, 0xFF0000FF}, {0.5f, -0.5f, 0.5f, 0xFF00FF00}, {0, 0.5f, 0.5f, 0xFFFF0000}};
    const D3DDDIARG_SETSTREAMSOURCEUM vs_stream = {0, sizeof(Vertex), mesh};
    ASSERT_EQ(d->Call(kSlotSetStreamSourceUm, &vs_stream), S_OK);
    Draw();
    Draw();  // nothing changed
    const float scaled[4] = {0, 2, 0, 0};
    const D3DDDIARG_SETSHADERCONST scale = {1, 1, scaled};
    ASSERT_EQ(d->Call(kSlotSetVertexShaderConst, &scale), S_OK);
    Draw();  // one constant changed

    const std::vector<Loaded> draws = RunDraws();
    ASSERT_EQ(draws.size(), 5u);
    ASSERT_FALSE(draws[0].program.empty());
    ASSERT_FALSE(draws[2].program.empty());
    ASSERT_NE(draws[0].program, draws[2].program);

    // 1: a program that passes pre-transformed vertices through (position
    // and diffuse colour as given), every constant register (the chip's are
    // not this context's yet), the stages' pixel program.
    ASSERT_EQ(draws[0].constants.size(), 1u);
    EXPECT_EQ(draws[0].constants[0].first, kG4VertexConstantTarget);
    EXPECT_EQ(draws[0].constants[0].second.size(), 4u * kG4VertexConstantRegisters);
    ConstantMemory mem;
    mem.Apply(draws[0]);
    const uint32_t diffuse = 0xFF336699;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const float* v = &rhw[5 * k];
        const nivra_test::VsMachine m = RunProgram(draws[0].program, mem, v, {{5, Colour(diffuse)}});
        ExpectVec(m.outputs[0], {{v[0], v[1], v[2], 1}}, "position");
        ExpectVec(m.outputs[2], Colour(diffuse), "diffuse");
    }
    ASSERT_FALSE(draws[0].alu.empty());
    EXPECT_EQ(draws[0].alu.back(), "MOV oC0, r1");
    // 2 and 4: unchanged draws load nothing.
    for (size_t n : {1, 3}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(draws[n].vertexLoads, 0u);
        EXPECT_EQ(draws[n].pixelLoads, 0u);
    }
    // 3: the shader's program and c0-c3, which changed, and c122, which the
    // fixed-function state borrowed and the application's shader gets back
    // as the application left it (never written: 0). Run on the chip's
    // constants, it gives the shader's results: oPos = (v0.c0, v0.c1, v0.c2,
    // v0.c3) with the identity, oD0 = v1.
    mem.Apply(draws[2]);
    for (const Vertex& v : mesh) {
        const nivra_test::VsMachine m = RunProgram(draws[2].program, mem, &v.x, {{1, Colour(v.colour)}});
        ExpectVec(m.outputs[0], {{v.x, v.y, v.z, 1}}, "position");
        ExpectVec(m.outputs[2], Colour(v.colour), "colour");
    }
    ASSERT_EQ(draws[2].constants.size(), 2u);
    EXPECT_EQ(draws[2].constants[0].first, kG4VertexConstantTarget);
    EXPECT_EQ(draws[2].constants[0].second, FloatWords(&kIdentity[0][0], 16));
    EXPECT_EQ(draws[2].constants[1].first, kG4VertexConstantTarget + 4 * 122);
    EXPECT_EQ(draws[2].constants[1].second, std::vector<uint32_t>(4, 0u));
    // 5: c1 alone.
    EXPECT_TRUE(draws[4].program.empty());
    ASSERT_EQ(draws[4].constants.size(), 1u);
    EXPECT_EQ(draws[4].constants[0].first, kG4VertexConstantTarget + 4);
    EXPECT_EQ(draws[4].constants[0].second, FloatWords(scaled, 4));
    mem.Apply(draws[4]);
    const nivra_test::VsMachine scaled_run = RunProgram(draws[2].program, mem, &mesh[2].x);
    ExpectVec(scaled_run.outputs[0], {{mesh[2].x, 2 * mesh[2].y, mesh[2].z, 1}}, "scaled position");

    // A new buffer (another context may have run in between): everything again.
    Draw();
    const std::vector<Loaded> next = RunDraws();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].program, draws[2].program);
    ASSERT_EQ(next[0].constants.size(), 1u);
    EXPECT_EQ(next[0].constants[0].second.size(), 4u * kG4VertexConstantRegisters);
    EXPECT_TRUE(d->GuardsIntact());
}

// A new device's first draw loads the register the fixed-function state
// starts with, c122 = (0, 0.5, 1, -1), with the rest of the constant memory;
// the front end also starts its borrowed pixel registers c0 = (0.5, 1, 2, 4)
// and c1 = (1/512, 0, 0, 0), which reach the chip in the fixed form of the
// fixed-function pixel programs (12 fraction bits).
TEST_F(D3dVsRoad, TheFirstDrawOfANewDeviceLoadsTheFixedFunctionStartRegister) {
    float rhw[15] = {10, 10, 0.5f, 1, 0, 100, 10, 0.5f, 1, 0, 10, 100, 0.5f, 1, 0};
    ASSERT_NO_FATAL_FAILURE(UseVertices(kFvfXyzRhwDiffuse, rhw, sizeof rhw / 3));
    Draw();
    const std::vector<Loaded> draws = RunDraws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].constants.size(), 1u);
    ASSERT_EQ(draws[0].constants[0].first, kG4VertexConstantTarget);
    const std::vector<uint32_t>& words = draws[0].constants[0].second;
    ASSERT_EQ(words.size(), 4u * kG4VertexConstantRegisters);
    const float start[4] = {0, 0.5f, 1, -1};
    const std::vector<uint32_t> c122(words.begin() + 4 * 122, words.begin() + 4 * 123);
    EXPECT_EQ(c122, FloatWords(start, 4));
    ASSERT_EQ(draws[0].pixel_constants.size(), 1u);
    EXPECT_EQ(draws[0].pixel_constants[0].first, kPixelConstantTarget);
    const std::vector<uint32_t>& pixel = draws[0].pixel_constants[0].second;
    ASSERT_GE(pixel.size(), 8u);
    const uint32_t fixed[8] = {0x800, 0x1000, 0x2000, 0x4000, 0x1000 / 512, 0, 0, 0};
    EXPECT_EQ(std::vector<uint32_t>(pixel.begin(), pixel.begin() + 8), std::vector<uint32_t>(fixed, fixed + 8));
    EXPECT_TRUE(d->GuardsIntact());
}

// Untransformed fixed-function draws: the program generated for them and
// the registers made from the device's transforms and viewport reach the
// chip, and run there give Direct3D's clip and screen positions; a new
// world matrix loads the registers it changes alone; a lit draw stays on
// the chip too, with a program that lights (lit instructions) and the
// light's registers.
TEST_F(D3dVsRoad, FixedFunctionDrawsLoadTheDevicesTransformAndLitDrawsStayOnTheChip) {
    constexpr ULONG kFvfXyzDiffuse = 0x42, kFvfXyzNormalDiffuse = 0x52;
    constexpr ULONG kTsWorld = 256, kTsView = 2, kTsProjection = 3, kRsLighting = 137;
    float world[16] = {2, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, 1, 0, 0.25f, -0.5f, 0, 1};
    const float view[16] = {0.8f, 0, -0.6f, 0, 0, 1, 0, 0, 0.6f, 0, 0.8f, 0, 0, 0, 5, 1};
    const float proj[16] = {1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 100.0f / 99.0f, 1, 0, 0, -100.0f / 99.0f, 0};
    const auto transform = [&](ULONG state, const float* m) {
        D3DDDIARG_SETTRANSFORM a = {state, {}};
        std::memcpy(a.Matrix, m, sizeof a.Matrix);
        ASSERT_EQ(d->Call(kSlotSetTransform, &a), S_OK);
    };
    transform(kTsWorld, world);
    transform(kTsView, view);
    transform(kTsProjection, proj);
    const D3DDDIARG_VIEWPORTINFO viewport = {0, 0, 640, 480};
    ASSERT_EQ(d->Call(kSlotSetViewport, &viewport), S_OK);
    const D3DDDIARG_ZRANGE z = {0.0f, 1.0f};
    ASSERT_EQ(d->Call(kSlotSetZRange, &z), S_OK);
    Tss(0, kTssColorOp, kOpSelectArg1);
    Tss(0, kTssColorArg1, kArgDiffuse);
    Tss(0, kTssAlphaOp, kOpSelectArg1);
    Tss(0, kTssAlphaArg1, kArgDiffuse);
    Tss(1, kTssColorOp, kOpDisable);
    struct Vertex {
        float x, y, z;
        uint32_t colour;
    } mesh[3] = {{-1, -1, 0.5f, 0xFF0000FF}, {1, -1, 1, 0xFF00FF00}, {0, 1, 2, 0xFFFF0000}};
    ASSERT_NO_FATAL_FAILURE(UseVertices(kFvfXyzDiffuse, mesh, sizeof(Vertex)));
    Draw();
    world[12] = -0.75f;  // the world matrix moves
    transform(kTsWorld, world);
    Draw();

    // Lighting on, with normals and a directional light.
    struct LitVertex {
        float x, y, z, nx, ny, nz;
        uint32_t colour;
    } lit[3] = {{-1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF}, {1, -1, 1, 0, 0, -1, 0xFFFFFFFF}, {0, 1, 2, 0, 0, -1, 0xFFFFFFFF}};
    const D3DDDIARG_RENDERSTATE lighting = {kRsLighting, 1};
    ASSERT_EQ(d->Call(kSlotSetRenderState, &lighting), S_OK);
    ASSERT_NO_FATAL_FAILURE(UseVertices(kFvfXyzNormalDiffuse, lit, sizeof(LitVertex)));
    D3DDDI_LIGHT light = {};
    light.Type = 3;
    light.Diffuse[0] = light.Diffuse[1] = light.Diffuse[2] = 1;
    light.Direction[2] = 1;
    const D3DDDIARG_CREATELIGHT create = {0};
    ASSERT_EQ(d->Call(kSlotCreateLight, &create), S_OK);
    const D3DDDIARG_SETLIGHT data = {0, 2, &light}, enable = {0, 0, nullptr};
    ASSERT_EQ(d->Call(kSlotSetLight, &data), S_OK);
    ASSERT_EQ(d->Call(kSlotSetLight, &enable), S_OK);
    Draw();

    const std::vector<Loaded> draws = RunDraws();
    ASSERT_EQ(draws.size(), 3u);
    ConstantMemory mem;
    mem.Apply(draws[0]);
    ASSERT_FALSE(draws[0].program.empty());
    float world0[16];
    std::memcpy(world0, world, sizeof world0);
    world0[12] = 0.25f;
    const float* first[3] = {world0, view, proj};
    for (const Vertex& v : mesh) {
        const auto [clip, screen] = RunLoaded(draws[0].program, mem, &v.x);
        const std::array<double, 4> want = Model(&v.x, first);
        for (int l = 0; l < 4; ++l) EXPECT_NEAR(clip.v[l], want[l], 1e-4 * (1 + std::fabs(want[l]))) << l;
        EXPECT_NEAR(screen.v[0], (1 + want[0] / want[3]) * 320, 1e-2);
        EXPECT_NEAR(screen.v[1], (1 - want[1] / want[3]) * 240, 1e-2);
        EXPECT_NEAR(screen.v[2], want[2] / want[3], 1e-5);
    }
    // The moved world matrix: the eye-space registers it changes alone (a
    // move along world x is one along eye x and z: columns 0 and 2).
    EXPECT_TRUE(draws[1].program.empty());
    mem.Apply(draws[1]);
    for (ULONG n = 0; n < kG4VertexConstantRegisters; ++n) EXPECT_EQ(mem.loaded[n], n == 215 || n == 217) << n;
    const float* moved[3] = {world, view, proj};
    const auto [clip, screen] = RunLoaded(draws[0].program, mem, &mesh[2].x);
    const std::array<double, 4> want = Model(&mesh[2].x, moved);
    for (int l = 0; l < 4; ++l) EXPECT_NEAR(clip.v[l], want[l], 1e-4 * (1 + std::fabs(want[l]))) << l;
    // The lit draw: a program of its own that lights, and the light's
    // direction towards it in eye space (the view's third row, reversed).
    ASSERT_FALSE(draws[2].program.empty());
    size_t lits = 0;
    for (size_t i = 3; i < draws[2].program.size(); i += 4) lits += VsOpcode(draws[2].program[i]) == kVsOpLit;
    EXPECT_EQ(lits, 1u);
    mem.Apply(draws[2]);
    const float toLight[4] = {-view[8], -view[9], -view[10], 0};
    bool found = false;
    for (ULONG n = 0; n < kG4VertexConstantRegisters; ++n)
        found = found || (mem.loaded[n] && std::memcmp(&mem.words[4 * n], toLight, 16) == 0);
    EXPECT_TRUE(found) << "no register the lit draw loaded holds the direction towards the light";
    EXPECT_TRUE(d->GuardsIntact());
}

}  // namespace
