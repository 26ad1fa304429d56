// The fixed-function vertex program generator: instruction counts and
// opcodes by key, the clip-plane outputs, fog saturation, the blend and
// sphere-map details, the bounds, and the transform, texture-coordinate
// and fog results of random inputs against a plain model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "layer/shader/fixed/ff_vs_gen.h"
#include "tests/support/vs_hw_sim.h"

namespace {

using nivra_test::VsMachine;

// Fixture that owns one zeroed build and its context. The zero fill matters: a test sets the key
// bits it needs and relies on the rest being off. Inputs are mapped one to one, so a test can load
// the simulator's input slots by kind. The defaults are one texture stage and generation 4, which
// is below the fog test's limit of 5.
struct Gen {
    Gen() : b(std::make_unique<ScFfVsBuild>()) {
        std::memset(b.get(), 0, sizeof *b);
        for (uint32_t k = 0; k < kFfVsInKinds; ++k) b->inputMap[k] = k;
        b->inputMap[kFfVsInNormal2] = 2;  // the model has sixteen input slots
        ctx.stageCount = 1;
        ctx.generation = 4;
    }
    ScVsProgram& P() { return b->program; }
    // Reads the opcode field from the fourth word of each emitted instruction, stopping at
    // inst_count, so unused slots never enter a comparison.
    std::vector<uint32_t> Ops() const {
        std::vector<uint32_t> o;
        for (uint32_t i = 0; i < b->program.inst_count; ++i) o.push_back(VsOpcode(b->program.inst[i].w[3]));
        return o;
    }
    std::unique_ptr<ScFfVsBuild> b;
    ScFfVsContext ctx{};
};

// Fixes the program length for several keys. The zero key takes position to clip space with four
// rows of one matrix. When the eye position is needed, three rows at c215 make it and four at c244
// project it, so 9 - 4 + 3 + 4 = 12. The normal adds three more rows, giving 15.
TEST(FfVsGen, TransformInstructionCountsByKey) {
    struct Case { const char* name; uint32_t flags, needs, count; };
    const Case cases[] = {
        {"zero key", 0, 0, 9},
        {"eye position", 0, 1, 12},
        {"eye position and normal", 0, 1 | 1u << 16, 15},
        {"three blend weights with both", 3u << kFfVsBlendShift, 1 | 1u << 20, 44},
    };
    for (const Case& c : cases) {
        Gen g;
        g.b->key.flags = c.flags;
        g.b->key.needs = c.needs;
        ScGenFfVsTransform(&g.ctx, nullptr, g.b.get());
        EXPECT_EQ(g.P().inst_count, c.count) << c.name << "\n" << nivra_test::DisassembleVsProgram(g.P());
        EXPECT_TRUE(nivra_test::VsProgramDecodes(g.P())) << c.name;
        EXPECT_EQ(g.P().shader_flags & kFfVsFlagPosition, kFfVsFlagPosition);
    }
    Gen g;
    ScGenFfVsTransform(&g.ctx, nullptr, g.b.get());
    EXPECT_EQ(g.Ops(), (std::vector<uint32_t>{3, 3, 3, 3, 4, 20, 14, 4, 2}));
    // A constant's register number is split into a bank of 32 and an index. For c219 that is 219 =
    // 6 * 32 + 27, so the four rows are indices 27 to 30 of bank 6. Row r must write lane r alone,
    // or the matrix would come out transposed or overlapped.
    for (uint32_t r = 0; r < 4; ++r) {
        EXPECT_EQ(VsSrcFile(g.P().inst[r].w[1]), kVsFileConst + 6) << r;  // c219-c222: bank 6
        EXPECT_EQ(VsSrcIndex(g.P().inst[r].w[1]), 219 % 32 + r);
        EXPECT_EQ(VsDstMask(g.P().inst[r].w[3]), 1u << r);
    }
    EXPECT_EQ(VsDstKind(g.P().inst[4].w[3]), kVsKindOutput);
    EXPECT_EQ(VsDstIndex(g.P().inst[8].w[3]), kVsOutProjected);
}

// Compares the opcodes a section adds behind a known prefix. The value of first follows from the
// counts above: 12 with the eye position, 15 with the normal as well. The normalised normal skips
// just the four position rows, because its code comes before the five closing instructions 4, 20,
// 14, 4, 2 that the zero key also ends with. The last opcode there is stage 0's texture
// coordinate.
TEST(FfVsGen, SectionOpcodes) {
    // The opcodes from instruction `first` on.
    struct Case { const char* name; uint32_t flags, needs; uint8_t gen, count; uint32_t first; std::vector<uint32_t> ops; };
    const std::vector<Case> cases = {
        {"normalised normal", kFfVsNormalise, 1u << 16, 0, 0, 4, {3, 3, 26, 3, 21, 2, 4, 20, 14, 4, 2, 4}},
        {"scaled point size", kFfVsPointSize | kFfVsPointScale, 1, 0, 0, 12, {3, 21, 2, 2, 3, 21, 2, 2, 8, 9, 4}},
        {"vertex point size", kFfVsPointSize, 1, 0, 0, 12, {4, 4}},
        {"eye reflection", 0, 1 | 1u << 16, 3, 0, 15, {2, 2}},
        {"sphere map", 0, 1 | 1u << 16, 4, 0, 15, {2, 2, 2, 2, 3, 21, 2}},
        {"transformed normal coordinates", 0, 1 | 1u << 16, 1, 3, 15, {4, 3, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        Gen g;
        g.b->key.flags = c.flags;
        g.b->key.needs = c.needs;
        g.b->key.texGen[0] = c.gen;
        g.b->key.texCount[0] = c.count;
        // The case is picked by the first letter of its name. Renaming "vertex point size", or
        // adding another name that starts with v, changes which key is tested.
        if (c.name[0] == 'v') g.b->key.formats = kFfVsSizeFromVertex;
        ScGenFfVsTransform(&g.ctx, nullptr, g.b.get());
        ScGenFfVsTexCoords(&g.ctx, nullptr, g.b.get());
        std::vector<uint32_t> ops = g.Ops();
        // Must stay an ASSERT: erasing past the end of a shorter list would be undefined
        // behaviour.
        ASSERT_GE(ops.size(), c.first) << c.name;
        ops.erase(ops.begin(), ops.begin() + c.first);
        if (c.flags & kFfVsPointSize) {
            EXPECT_EQ(g.P().shader_flags & kFfVsFlagPointSize, kFfVsFlagPointSize) << c.name;
        }
        EXPECT_EQ(ops, c.ops) << c.name << "\n" << nivra_test::DisassembleVsProgram(g.P());
    }
}

// Mask 0b101 enables planes 0 and 2. Plane i is read from driver register 3 + i, hence 3 and 5,
// but the results are packed: plane 2 goes to the second lane, not the third. Stage 0 takes output
// 8, so the planes start at output 9. The generator also reports the number of planes back through
// the context.
TEST(FfVsGen, ClipPlanesFollowTheTextureOutputs) {
    Gen g;
    g.b->key.flags = kFfVsClip | (0b101u << kFfVsClipMaskShift);
    g.b->key.texCount[0] = 0;
    g.b->key.texGen[0] = 1;
    g.b->key.needs = 1u << 16;
    ASSERT_EQ(ScGenFfVertexProgram(&g.ctx, g.b.get()), 1u);
    EXPECT_EQ(g.ctx.clipPlaneCount, 2u);
    std::vector<std::pair<uint32_t, uint32_t>> planes;  // output, mask
    for (uint32_t i = 0; i < g.P().inst_count; ++i) {
        const ScVsHwInst& in = g.P().inst[i];
        if (VsSrcFile(in.w[1]) == kVsFileDriver && VsSrcIndex(in.w[1]) >= 3 && VsSrcIndex(in.w[1]) <= 8) {
            planes.push_back({VsDstIndex(in.w[3]), VsDstMask(in.w[3])});
            EXPECT_EQ(VsSrcIndex(in.w[1]), planes.size() == 1 ? 3u : 5u);
        }
    }
    EXPECT_EQ(planes, (std::vector<std::pair<uint32_t, uint32_t>>{{9, 1}, {9, 2}}));
    // With eight texture outputs the planes would land past output 15: the
    // software road draws instead.
    Gen full;
    // Eight stages fill outputs 8 to 15, so even one plane would need output 16 and generation
    // must return 0.
    full.ctx.stageCount = 8;
    for (int i = 0; i < 8; ++i) full.b->key.texGen[i] = 2;
    full.b->key.needs = 1;
    full.b->key.flags = kFfVsClip | (1u << kFfVsClipMaskShift);
    EXPECT_EQ(ScGenFfVertexProgram(&full.ctx, full.b.get()), 0u);
}

// Fog mode 3 is linear, and its result can leave the range 0 to 1. Up to generation 4 the
// instruction itself must clamp it; from generation 5 on the saturate bit must be clear.
TEST(FfVsGen, LinearFogSaturatesBelowGenerationFive) {
    for (uint32_t gen : {3u, 4u, 5u, 6u}) {
        Gen g;
        g.ctx.generation = gen;
        g.b->key.flags = 3u << kFfVsFogShift;
        g.b->key.needs = 1;
        ASSERT_EQ(ScGenFfVertexProgram(&g.ctx, g.b.get()), 1u);
        bool found = false;
        for (uint32_t i = 0; i < g.P().inst_count; ++i) {
            const ScVsHwInst& in = g.P().inst[i];
            // Recognises the fog instruction by its third source, c248: 7 * 32 + 24, so bank 7 and
            // index 24. The found flag keeps the test from passing when no instruction matches.
            if (VsOpcode(in.w[3]) == kVsOpMad && VsSrcFile(in.w[2]) == kVsFileConst + 7 && VsSrcIndex(in.w[2]) == 248 % 32) {
                found = true;
                EXPECT_EQ((in.w[3] & kVsDstSaturate) != 0, gen < 5) << gen;
            }
        }
        EXPECT_TRUE(found);
        EXPECT_NE(g.P().shader_flags & kFfVsFlagFog, 0u);
    }
}

TEST(FfVsGen, OneMatrixBlendAndSphereMapDetails) {
    Gen g;
    g.ctx.stageCount = 0;
    g.b->key.flags = 1u << kFfVsBlendShift;
    ASSERT_EQ(ScGenFfVertexProgram(&g.ctx, g.b.get()), 1u);
    // With one stored weight the last matrix gets the remainder. r4.x holds the weight, and this
    // line forms 1 * 1 - r4.x in r4.y, so 0.3 leaves 0.7.
    const ScVsHwInst& w = g.P().inst[1];  // mad r4.y, K.0100, K.0100, -r4.xxxx
    EXPECT_EQ(VsOpcode(w.w[3]), kVsOpMad);
    EXPECT_EQ(VsDstMask(w.w[3]), 2u);
    EXPECT_EQ(VsSrcFile(w.w[2]), kVsFileTemp);
    EXPECT_EQ(w.w[2] & kVsSrcNegate, kVsSrcNegate);
    EXPECT_EQ(w.w[2] & kVsSrcSelMask, VsSelBroadcast(kVsSelX));
    VsMachine m;
    m.inputs[1] = {{0.3f, 0, 0, 0}};
    for (int r = 0; r < 4; ++r) m.consts[219 + r].v[r] = 1, m.consts[12 + r].v[r] = 3;
    // The input w is 0 on purpose. The program must treat position w as 1, otherwise the w output
    // checked below would be 0 and not 0.3 + 0.7 * 3 = 2.4.
    m.inputs[0] = {{1, 2, 3, 0}};
    ASSERT_TRUE(nivra_test::RunVsProgram(g.P(), &m));
    // 0.3 of matrix 0 (identity) and 0.7 of matrix 1 (three times identity).
    EXPECT_NEAR(m.outputs[0].v[0], 0.3f * 1 + 0.7f * 3, 1e-5f);
    EXPECT_NEAR(m.outputs[0].v[3], 0.3f + 0.7f * 3, 1e-5f);

    Gen s;
    s.b->key.texGen[0] = 4;
    s.b->key.needs = 1 | 1u << 16;
    ASSERT_EQ(ScGenFfVertexProgram(&s.ctx, s.b.get()), 1u);
    // The sphere map must contain exactly one reciprocal square root that has the auxiliary
    // destination bit set. Its recorded dimension code is 0, which stands for two coordinates.
    uint32_t rsqWithAux = 0;
    for (uint32_t i = 0; i < s.P().inst_count; ++i)
        if (VsOpcode(s.P().inst[i].w[3]) == kVsOpRsq && (s.P().inst[i].w[3] & kVsDstAux)) ++rsqWithAux;
    EXPECT_EQ(rsqWithAux, 1u);
    EXPECT_EQ((s.P().shader_flags >> 16) & 3, 0u);
}

// Direct3D's two-bit size codes are 0 for two components, 1 for three, 2 for four and 3 for one. A
// transform count of 0 records the code of the vertex's set; any other count replaces it, so set
// code 2 with count 1 records 3. The selectors follow the set, not the count: the lane after the
// last component present takes selector 4 and the lanes after that selector 5.
TEST(FfVsGen, DimensionCodes) {
    struct Case { uint32_t setDim; uint8_t count; ULONG sel; uint32_t recorded; };
    const Case cases[] = {
        {3, 0, VsSelectors(0, 4, 5, 5), 3},
        {1, 0, VsSelectors(0, 1, 2, 4), 1},
        {2, 1, VsSelectors(0, 1, 2, 3), 3},
        {0, 1, VsSelectors(0, 1, 4, 5), 3},
        {0, 9, VsSelectors(0, 1, 4, 5), 2},  // a count above 4 is 4
    };
    for (const Case& c : cases) {
        Gen g;
        g.ctx.texCoordSet[0] = 2;
        // Each coordinate set has two bits in formats, starting at bit 16. Stage 0 reads set 2
        // here, so the code belongs at bit 20; indexing by stage instead of set would fail the
        // test.
        g.b->key.formats = c.setDim << (16 + 2 * 2);
        g.b->key.texCount[0] = c.count;
        ScGenFfVsTexCoords(&g.ctx, nullptr, g.b.get());
        ASSERT_GE(g.P().inst_count, 1u);
        EXPECT_EQ(g.P().inst[0].w[0] & kVsSrcSelMask, c.sel) << c.setDim << " " << int(c.count);
        EXPECT_EQ(VsSrcIndex(g.P().inst[0].w[0]), kFfVsInTexCoord0 + 2);
        EXPECT_EQ((g.P().shader_flags >> 16) & 3, c.recorded) << c.setDim << " " << int(c.count);
        EXPECT_EQ((g.P().shader_flags >> 8) & 15, 1u);
    }
    // A mode byte above 4 is pass-through.
    Gen g;
    g.b->key.texGen[0] = 9;
    ScGenFfVsTexCoords(&g.ctx, nullptr, g.b.get());
    EXPECT_EQ(g.Ops(), (std::vector<uint32_t>{kVsOpMov}));
}

// Starts with two free slots for a section that needs twelve. The count must stop exactly at the
// limit, and the failed mark must be set so that the caller can tell a cut-off program from a
// complete one.
TEST(FfVsGen, NoSectionWritesPastTheProgram) {
    Gen g;
    g.b->key.needs = 1;
    g.P().inst_count = kVsProgramSlots - 2;
    ScGenFfVsTransform(&g.ctx, nullptr, g.b.get());
    EXPECT_EQ(g.P().inst_count, kVsProgramSlots);
    EXPECT_EQ(g.b->failed, 1u);
}

// Random state and inputs against plain arithmetic: the clip position, the
// texture coordinates of each mode (with and without transform) and fog.
using Vec4 = nivra_test::VsVec;
// Lanes from n upwards stay 0, so a caller that multiplies three rows and wants a point must set w
// to 1 itself.
Vec4 MulRows(const float* rows, ULONG n, const Vec4& x) {  // rows of the constant file, dot with x
    Vec4 r{};
    for (ULONG i = 0; i < n; ++i) r.v[i] = rows[4 * i] * x.v[0] + rows[4 * i + 1] * x.v[1] + rows[4 * i + 2] * x.v[2] + rows[4 * i + 3] * x.v[3];
    return r;
}

// The colours: the vertex's diffuse and specular inputs, or Direct3D's
// defaults for a vertex without them (diffuse white, specular black).
TEST(FfVsGen, ColoursAreTheInputsOrTheDefaultsOfAVertexWithout) {
    struct Case { uint32_t formats; float diffuse[4], specular[4]; };
    const Case cases[] = {
        {0, {0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f, 0.8f}},
        {kFfVsNoDiffuse, {1, 1, 1, 1}, {0.5f, 0.6f, 0.7f, 0.8f}},
        {kFfVsNoSpecular, {0.1f, 0.2f, 0.3f, 0.4f}, {0, 0, 0, 0}},
        {kFfVsNoDiffuse | kFfVsNoSpecular, {1, 1, 1, 1}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Gen g;
        g.b->key.formats = c.formats;
        ASSERT_EQ(ScGenFfVertexProgram(&g.ctx, g.b.get()), 1u);
        VsMachine m;
        m.inputs[kFfVsInDiffuse] = {{0.1f, 0.2f, 0.3f, 0.4f}};
        m.inputs[kFfVsInSpecular] = {{0.5f, 0.6f, 0.7f, 0.8f}};
        ASSERT_TRUE(nivra_test::RunVsProgram(g.P(), &m));
        for (int l = 0; l < 4; ++l) {
            EXPECT_EQ(m.outputs[2].v[l], c.diffuse[l]) << "formats " << c.formats << " diffuse lane " << l;
            // Lane 3 can be compared with the specular alpha because this key has no fog; with fog
            // on, the program puts the fog factor there.
            EXPECT_EQ(m.outputs[3].v[l], c.specular[l]) << "formats " << c.formats << " specular lane " << l;
        }
    }
}

// Runs whole programs with random registers, so a read of the wrong register shows up as a wrong
// number. The trial number steps through fog mode, range fog, coordinate mode and the stage 1
// transform at different rates; the pattern repeats after 24 trials.
TEST(FfVsGen, ResultsMatchAPlainModel) {
    std::mt19937 rng(114);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int trial = 0; trial < 300; ++trial) {
        Gen g;
        g.ctx.stageCount = 2;
        g.ctx.texCoordSet[0] = 0;
        g.ctx.texCoordSet[1] = 1;
        ScFfVsKey& k = g.b->key;
        const uint32_t fog = trial % 4;
        k.flags = fog << kFfVsFogShift | ((trial / 4) % 2 ? kFfVsRangeFog : 0);
        k.needs = 1 | 1u << 16;
        k.texGen[0] = static_cast<uint8_t>(trial % 4);   // 0-3
        k.texCount[1] = static_cast<uint8_t>((trial / 3) % 2 ? 4 : 0);
        k.formats = 2u << 16 | 2u << 18;                  // sets 0 and 1 have four components
        ASSERT_EQ(ScGenFfVertexProgram(&g.ctx, g.b.get()), 1u);
        ASSERT_TRUE(nivra_test::VsProgramDecodes(g.P()));
        VsMachine m;
        for (auto& in : m.inputs) for (float& f : in.v) f = u(rng);
        for (auto& c : m.consts) for (float& f : c.v) f = u(rng);
        for (auto& d : m.driver) for (float& f : d.v) f = u(rng);
        // A positive density keeps both exponential modes at or below 1. The model does not clamp
        // them, so a negative random value could ask for a factor above 1.
        m.consts[248].v[2] = 0.7f;
        ASSERT_TRUE(nivra_test::RunVsProgram(g.P(), &m));
        // Views the constant registers as one flat float array, four floats to a register, so row
        // r of a matrix at register b starts at 4 * (b + r).
        const float* c = &m.consts[0].v[0];
        const Vec4 pos{{m.inputs[0].v[0], m.inputs[0].v[1], m.inputs[0].v[2], 1}};
        Vec4 eye = MulRows(c + 4 * 215, 3, pos);
        eye.v[3] = 1;
        const Vec4 clip = MulRows(c + 4 * 244, 4, eye);
        for (int l = 0; l < 4; ++l) EXPECT_NEAR(m.outputs[0].v[l], clip.v[l], 1e-4f) << "clip " << l;
        const Vec4 nin{{m.inputs[3].v[0], m.inputs[3].v[1], m.inputs[3].v[2], 0}};
        const Vec4 n = MulRows(c + 4 * 223, 3, nin);
        Vec4 t0{};
        switch (k.texGen[0]) {
        case 0: t0 = m.inputs[7]; break;
        case 1: t0 = {{n.v[0], n.v[1], n.v[2], 1}}; break;
        case 2: t0 = {{eye.v[0], eye.v[1], eye.v[2], 1}}; break;
        default: {
            const float f = m.driver[9].v[0];
            // Reflects the axis (0, 0, 1) about the normal, with the factor f taken from driver
            // register 9. With f = 2 and n = (0, 0, 1) the z lane is -1 * (1 * 2) + 1 = -1.
            // Leaving f random proves that the program reads the register and has no built-in
            // factor.
            for (int l = 0; l < 3; ++l) t0.v[l] = -n.v[2] * (n.v[l] * f) + (l == 2 ? 1.0f : 0.0f);
            t0.v[3] = 1;
        }
        }
        for (int l = 0; l < 4; ++l) EXPECT_NEAR(m.outputs[8].v[l], t0.v[l], 1e-4f) << "mode " << int(k.texGen[0]) << " lane " << l;
        const Vec4 t1 = k.texCount[1] ? MulRows(c + 4 * 231, 4, m.inputs[8]) : m.inputs[8];
        for (int l = 0; l < 4; ++l) EXPECT_NEAR(m.outputs[9].v[l], t1.v[l], 1e-4f) << "stage 1 lane " << l;
        if (fog) {
            // Range fog measures the distance to the eye, plain fog the absolute depth. For eye
            // position (3, 0, 4) these are 5 and 4.
            const float d = (k.flags & kFfVsRangeFog) ? std::sqrt(eye.v[0] * eye.v[0] + eye.v[1] * eye.v[1] + eye.v[2] * eye.v[2])
                                                      : std::fabs(eye.v[2]);
            const float* f = m.consts[248].v;
            float want = fog == 1 ? std::exp2(-d * f[2]) : fog == 2 ? std::exp2(-(d * f[2]) * (d * f[2]))
                                                                      : std::fmin(1.0f, std::fmax(0.0f, d * f[1] + f[0]));
            EXPECT_NEAR(m.outputs[6].v[0], want, 1e-3f) << "fog " << fog;
            EXPECT_NEAR(m.outputs[3].v[3], want, 1e-3f) << "fog in colour 1 alpha";
        }
    }
}

}  // namespace
