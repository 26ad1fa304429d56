// The fixed-function vertex key from GL state, the generated vertex
// programs run on the reference vertex-shader interpreter and, compiled for
// chip code 5 by the layer's hardware vertex compile, on the chip's
// interpreter of its instruction words (the two agreeing), against GL 1.4's
// lighting, texture-coordinate generation, point size and fog equations
// worked out here in double, the program cache, and the streams compiled
// by the layer on chip codes 4 and 5.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "OpenGLCore/backend/gl_ff_tokens.h"
#include "OpenGLCore/backend/gl_ff_vgen.h"
#include "OpenGLCore/core/gl_enable.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_lighting.h"
#include "OpenGLCore/core/gl_transform.h"
#include "OpenGLCore/objects/gl_object_enums.h"
#include "OpenGLCore/objects/gl_texture.h"
#include "nivra/chip_ids.h"
#include "tests/OpenGLCore/backend/gl_backend_fixture.h"
#include "tests/OpenGLCore/backend/gl_ff_disasm.h"
#include "tools/gl_host/gl_recording_backend.h"
#include "tools/vs_reference/vs_interpreter.h"
#include "layer/core/host_services.h"
#include "layer/shader/optimiser/sc_depgraph.h"
#include "layer/shader/vertex/vs_hw_context.h"
#include "tests/support/vs_hw_sim.h"

namespace nivra_test {
namespace {

// The expected values are worked out in double, so that rounding on this side stays far below the
// tolerances of about 1e-4 against which the float programs are judged.
struct D3 {
    double x, y, z;
};
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero vector comes back unchanged instead of being divided by its zero length, so no NaN enters
// the expected values.
D3 Norm(D3 a) {
    const double l = std::sqrt(Dot(a, a));
    return l > 0 ? a * (1 / l) : a;
}
double Clamp(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Column-major matrix times a point.
void Transform(const float* m, const double v[4], double out[4]) {
    // Element (row r, column c) is m[4 * c + r]. The result must not share storage with v: out[0]
    // is stored while v[0] is still needed for the rows after it.
    for (int r = 0; r < 4; ++r) out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
}

// The eye normal n M^-1 of the modelview's upper 3x3 (through its adjugate).
D3 EyeNormal(const float* mv, const double* normal) {
    // The nine names go row by row, a b c being the first row, although the storage runs by
    // columns. The determinant divides below, so the modelview's upper 3x3 must be invertible.
    const double a = mv[0], b = mv[4], c = mv[8], d = mv[1], e = mv[5], f = mv[9], g = mv[2], h = mv[6], i = mv[10];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    const double inv[3][3] = {{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
                              {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
                              {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}};
    // The normal is a row vector on the left of the inverse, which equals the inverse transpose
    // times a column. This keeps it perpendicular to the surface under skew or uneven scale, where
    // multiplying by the matrix itself would not.
    return {normal[0] * inv[0][0] + normal[1] * inv[1][0] + normal[2] * inv[2][0],
            normal[0] * inv[0][1] + normal[1] * inv[1][1] + normal[2] * inv[2][1],
            normal[0] * inv[0][2] + normal[1] * inv[1][2] + normal[2] * inv[2][2]};
}

// One vertex's attributes in object space. Run copies them into the input registers the program
// declares, and GlLit reads position and normal from the same values, so both sides start from
// identical data.
struct Vertex {
    double pos[4], normal[3], color[4], fog, tex[4];
};

// A test sets GL state in ctx, Update turns it into the key and constants in g->ks, and the
// generator writes that key's program into g->tokens. Run executes the tokens twice, on the
// reference interpreter and as compiled chip code, and GlLit supplies the expected lighting from
// the same ctx.
class GlFfVertexTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = tc.ctx;
        ops = __glHwLayerShaderOps();
        // The generator gets the address of the fixture's own copy of the ops table. Tests replace
        // entries in that copy after this call and rely on the generator calling the replacements.
        // The device is null here, as no test of this fixture creates a shader on a device.
        __glHwInitVertexProgramGenerator(g.get(), nullptr, &ops);
        // The hardware compile runs on the layer's heap.
        ASSERT_EQ(HostCreateHeap(), 1);
        graph = ScAllocDepGraph(kScGraphMaxNodes);
        ASSERT_NE(graph, nullptr);
    }
    void TearDown() override {
        // Teardown runs in the reverse order of SetUp: the graph is released while the layer's
        // heap still exists.
        ScFreeDepGraph(graph);
        HostDestroyHeap();
    }
    void Enable(GLenum cap, bool on = true) { __glSetCapability(ctx, cap, on); }
    void Light(uint32_t i, GLenum pname, std::initializer_list<float> v) {
        // The setter takes a bare pointer with no length, so short lists are padded with zeros to
        // four floats: {30} for a cutoff is passed as {30, 0, 0, 0}.
        std::vector<float> a(v);
        a.resize(4, 0.0f);
        __glSetLight(ctx, i, pname, a.data());
    }
    void Material(GLenum face, GLenum pname, std::initializer_list<float> v) {
        std::vector<float> a(v);
        a.resize(4, 0.0f);
        __glSetMaterial(ctx, face, pname, a.data());
    }
    void SetModelview(const float m[16]) {
        // The sixteen floats are written straight onto the top of the stack, past the GL matrix
        // calls, so the kind must be set by hand as well. General is the kind that promises
        // nothing about the elements.
        std::memcpy(ctx->xform.modelview_top->matrix.m, m, 64);
        ctx->xform.modelview_top->matrix.kind = kMatrixGeneral;
    }
    // Has to run after a state change and before the key or constants in g->ks are read; tests
    // that write ctx fields directly depend on this call to pick them up.
    void Update() { __glHwUpdateFixedFunctionVertexState(ctx, &g->ks); }
    // Writes the program for the current state and returns its disassembly as lines of text, which
    // the shape tests search. A token count of zero means the generator failed.
    std::vector<std::string> Program() {
        Update();
        uint32_t word = 0;
        const uint32_t n = __glHwWriteVertexProgram(g.get(), g->ks.key, &word);
        EXPECT_GT(n, 0u);
        return FfDisassemble(g->tokens, n);
    }
    bool Has(const std::vector<std::string>& p, const std::string& line) {
        // Compares whole lines, so a different swizzle, mask or register number counts as absent.
        for (const std::string& l : p)
            if (l == line) return true;
        return false;
    }

    // Runs the current key's program on one vertex.
    vsref::State Run(const Vertex& v) {
        // The key is derived afresh on each call, so a test may change state between vertices, but
        // a key edited by hand should not be expected to survive a call to Run.
        Update();
        uint32_t word = 0;
        const uint32_t n = __glHwWriteVertexProgram(g.get(), g->ks.key, &word);
        EXPECT_GT(n, 0u);
        auto s = std::make_unique<vsref::State>();
        vsref::Reset(s.get());
        for (uint32_t r = 0; r < kGlFfVsConstCount; ++r) std::memcpy(s->c[r].v, g->ks.c[r], 16);
        // Inputs by their declarations.
        for (uint32_t i = 1; i + 2 < n && (g->tokens[i] & 0xFFFF) == glff::kDcl; i += 3) {
            // The usage sits in bits 0 to 4 and its index in bits 16 to 19: a token ending in
            // 0x30005 gives usage 5, index 3. The register number is the low 11 bits of the
            // following token.
            const uint32_t usage = g->tokens[i + 1] & 0x1F, index = (g->tokens[i + 1] >> 16) & 0xF;
            const uint32_t reg = g->tokens[i + 2] & 0x7FF;
            float* in = s->in[reg].v;
            auto put = [&](const double* d, int count) {
                for (int k = 0; k < count; ++k) in[k] = float(d[k]);
            };
            if (usage == glff::kUsagePosition) put(v.pos, 4);
            if (usage == glff::kUsageNormal) put(v.normal, 3);
            if (usage == glff::kUsageColor && index == 0) put(v.color, 4);
            if (usage == glff::kUsageFog) in[0] = float(v.fog);
            // The index is ignored here, so each declared texture coordinate set receives the same
            // v.tex.
            if (usage == glff::kUsageTexcoord) put(v.tex, 4);
        }
        EXPECT_TRUE(vsref::Run(g->tokens, n, s.get()));
        // Must follow the reference run, because it compares against the outputs in *s and then
        // overwrites them with the chip's.
        OnChip(g->tokens, n, s.get());
        state = *s;
        return *s;
    }
    // The chip-5 program of the same stream on the chip's interpreter, its
    // inputs by the compiled declarations: what it writes is what the
    // reference computed into *s, and its outputs replace the reference's
    // there, so that the tests judge the chip's program.
    void OnChip(const uint32_t* tokens, uint32_t n, vsref::State* s) {
        // A snapshot taken before any output is replaced; the chip run draws its inputs and
        // constants from it. If the compile or run fails, the early return leaves the reference's
        // outputs in *s and the failure is already recorded.
        const vsref::State ref = *s;
        VsMachine m;
        if (!RunOnChip(tokens, n, ref, &m)) return;
        // Maps the chip's output slots to the reference's registers: 0 position, 2 to 5 the four
        // colours, 6 fog, 7 point size, 8 to 15 the texture coordinates. Slot 1 has no counterpart
        // and is skipped.
        float* outs[16] = {s->pos.v, nullptr, s->color[0].v, s->color[1].v, s->color[2].v, s->color[3].v,
                           s->fog.v, s->pts.v};
        for (int o = 8; o < 16; ++o) outs[o] = s->out[o - 8].v;
        for (int o = 0; o < 16; ++o) {
            if (!outs[o]) continue;
            for (int l = 0; l < 4; ++l) {
                // Lanes the chip program did not write are neither compared nor copied. A mask of
                // 0111 checks x, y and z and leaves w as the reference computed it.
                if (!((m.written[o] >> l) & 1)) continue;
                const float want = outs[o][l];
                // The tolerance is absolute up to magnitude 1 and relative above it: an expected
                // 0.2 allows 1e-4, an expected 50 allows 5e-3.
                EXPECT_NEAR(m.outputs[o].v[l], want, 1e-4f * std::fmax(1.0f, std::fabs(want)))
                    << "chip output " << o << " lane " << l;
                outs[o][l] = m.outputs[o].v[l];
            }
        }
    }
    // Compiles the stream through the layer's hardware vertex compile (the
    // one chip code 5 takes) and runs it with the reference's inputs and
    // constants; false (a failure recorded) when it does not compile or run.
    bool RunOnChip(const uint32_t* tokens, uint32_t n, const vsref::State& in, VsMachine* m) {
        auto vctx = std::make_unique<ScVsContext>();
        auto program = std::make_unique<ScVsProgram>();
        std::memset(program.get(), 0, sizeof(ScVsProgram));
        std::vector<float> driver(kVsLargeBaseFloat + kVsMaxLargeBases, 0.0f);
        ScVsDeviceState device{driver.data(), static_cast<ULONG>(driver.size()), 0, graph};
        // The version token selects the row of the stage table. A stream that maps to any other
        // row is rejected before its function pointers are used.
        const int row = ScVsStageRowOf(tokens[0]);
        EXPECT_EQ(row, 1);
        if (row != 1) return false;
        const ScVsStageRow& r = ScVsStageTable[row];
        ScVsCompileRequest req{1, n * 4, reinterpret_cast<const ULONG*>(tokens), &device};
        // Each later step runs only while the status is zero, so st ends up holding the first
        // failure. The program buffer is attached to the context after bind and before encode, and
        // the result is read from that buffer.
        LayerStatus st = r.parse(vctx.get(), &req);
        if (!st) st = r.bind(vctx.get(), &req);
        vctx->program = program.get();
        if (!st) st = r.encode(vctx.get(), &req);
        if (!st) st = r.finish(vctx.get(), &req);
        EXPECT_EQ(st, 0u) << "the chip-5 compile";
        if (st) return false;
        std::string bad;
        // Checks that the emitted instruction words decode before they are run, so a malformed
        // encoding is reported with its reason as well as through wrong outputs.
        EXPECT_TRUE(VsProgramDecodes(*program, &bad)) << bad;
        *m = VsMachine{};
        // The constants as the draw loads them, the stream's definitions
        // included (the reference ran them into its registers).
        for (int i = 0; i < 256; ++i) std::memcpy(m->consts[i].v, in.c[i].v, 16);
        for (int i = 0; i < 16; ++i) std::memcpy(m->ints[i], in.ic[i], 16);
        for (int i = 0; i < 16; ++i) m->bools[i] = in.b[i];
        // Chip inputs are numbered by the order of the compiled declarations, not by the stream's
        // register numbers. If the second declaration names register 3, chip input 1 receives the
        // reference's input 3.
        for (ULONG k = 0; k < vctx->decl_count; ++k) std::memcpy(m->inputs[k].v, in.in[vctx->decls[k].reg].v, 16);
        const bool ran = RunVsProgram(*program, m);
        EXPECT_TRUE(ran) << "the chip-5 program";
        return ran;
    }
    ScDepGraph* graph = nullptr;

    // GL 1.4's lighting of one vertex and one face, in double.
    void GlLit(const Vertex& v, bool back, double out[4]) {
        // Writes the primary colour to out and leaves the separate specular colour in the member
        // secondary. Each call overwrites secondary, so the front face's value must be read before
        // the back face is computed.
        const GlLightingState& lt = ctx->state.lighting;
        const GlMaterial& m = back ? lt.back : lt.front;
        const float* mv = ctx->xform.modelview_top->matrix.m;
        double eye[4];
        Transform(mv, v.pos, eye);
        const D3 V{eye[0] / eye[3], eye[1] / eye[3], eye[2] / eye[3]};
        D3 n = EyeNormal(mv, v.normal);
        if (ctx->state.enables.normalize) n = Norm(n);
        // The back face is lit with the reversed normal. The flip comes after the optional
        // normalisation, which it does not disturb.
        if (back) n = n * -1;
        for (int k = 0; k < 3; ++k) out[k] = m.emission[k] + m.ambient[k] * lt.model_ambient[k];
        double spec[3] = {};
        for (uint32_t li = 0; li < 8; ++li) {
            if (!ctx->state.enables.light[li]) continue;
            const GlLight& l = lt.light[li];
            const D3 P{l.eye_position[0], l.eye_position[1], l.eye_position[2]};
            D3 L;
            double att = 1;
            // A non-zero w marks a positional light, whose position is divided by w and whose
            // strength falls with distance. With factors (1, 0.3, 0.05) at distance 2 the
            // attenuation is 1 / (1 + 0.6 + 0.2), about 0.556. A directional light keeps att at 1.
            if (l.eye_position[3] != 0) {
                const D3 d3 = P * (1.0 / l.eye_position[3]) - V;
                const double dist = std::sqrt(Dot(d3, d3));
                L = Norm(d3);
                att = 1 / (l.attenuation[0] + l.attenuation[1] * dist + l.attenuation[2] * dist * dist);
            } else {
                L = Norm(P);
            }
            // A cutoff of exactly 180 means no spot. Otherwise the cosine is tested against the
            // cone: for a cutoff of 12 degrees the limit is about 0.978, so a cosine of 0.99 with
            // exponent 4 gives a factor of about 0.961. Outside the cone att becomes 0, which
            // removes the light's ambient part too.
            if (l.cutoff != 180.0f) {
                const D3 sd = Norm(D3{l.eye_direction[0], l.eye_direction[1], l.eye_direction[2]});
                const double sdot = Dot(L * -1, sd);
                att *= sdot >= std::cos(l.cutoff * M_PI / 180) ? std::pow(sdot, l.exponent) : 0;
            }
            const double nl = Dot(n, L);
            // The half vector uses the direction to the eye for a local viewer and the fixed (0,
            // 0, 1) for an infinite one. Both are taken in eye space, where the eye is the origin.
            const D3 H = Norm(L + (lt.local_viewer ? Norm(V * -1) : D3{0, 0, 1}));
            const double nh = std::max(Dot(n, H), 0.0);
            // The highlight depends on the sign of n.L, not only on n.H: a vertex facing away from
            // the light gets no specular even when the half vector still leans towards the normal.
            const double sp = nl > 0 ? std::pow(nh, m.shininess) : 0;
            for (int k = 0; k < 3; ++k) {
                out[k] += att * (l.ambient[k] * m.ambient[k] + std::max(nl, 0.0) * l.diffuse[k] * m.diffuse[k]);
                spec[k] += att * sp * l.specular[k] * m.specular[k];
            }
        }
        // With a single colour the specular sum joins the primary before clamping and the
        // secondary becomes zero: 0.7 + 0.5 gives 1.2, which is then clamped to 1.
        if (lt.color_control == GL_SINGLE_COLOR)
            for (int k = 0; k < 3; ++k) out[k] += spec[k], spec[k] = 0;
        for (int k = 0; k < 3; ++k) out[k] = Clamp(out[k]);
        // Alpha is the material's diffuse alpha alone; the lights add nothing to it.
        out[3] = Clamp(m.diffuse[3]);
        for (int k = 0; k < 3; ++k) secondary[k] = Clamp(spec[k]);
    }

    Vertex RandomVertex(std::mt19937& rng) {
        std::uniform_real_distribution<double> u(-1, 1), p(0, 1);
        Vertex v{};
        // Eye-space z lies between -4 and -2 under an identity modelview, so the vertex is in
        // front of the eye and never at it. The position's w of 1 keeps GlLit's division by eye w
        // harmless for affine matrices.
        v.pos[0] = u(rng), v.pos[1] = u(rng), v.pos[2] = u(rng) - 3, v.pos[3] = 1;
        // Adding 1.5 keeps z at 0.5 or more before normalisation, so the normal cannot have zero
        // length. Braced initialisers are evaluated left to right, which fixes the order of the
        // random draws for a given seed.
        const D3 n = Norm(D3{u(rng), u(rng), u(rng) + 1.5});
        v.normal[0] = n.x, v.normal[1] = n.y, v.normal[2] = n.z;
        for (double& c : v.color) c = p(rng);
        v.fog = p(rng) * 10;
        for (double& t : v.tex) t = u(rng);
        v.tex[3] = 1;
        return v;
    }

    void ExpectColor(const float* got, const double* want, const char* what) {
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 2e-4) << what << " channel " << k;
    }

    GlTestContext tc;
    GlContext* ctx = nullptr;
    GlFfLayerOps ops;
    std::unique_ptr<GlFfVertexGenerator> g{new GlFfVertexGenerator};
    vsref::State state;
    double secondary[3] = {};
};

// Stored by columns, the last being the translation (0.2, -0.1, -0.5). The first three columns are
// neither unit length nor perpendicular, so a program that transformed normals by the matrix
// itself would disagree with EyeNormal.
const float kModelview[16] = {0.8f, 0.1f, -0.2f, 0, -0.1f, 0.9f, 0.3f, 0, 0.25f, -0.3f, 1.1f, 0, 0.2f, -0.1f, -0.5f, 1};

TEST_F(GlFfVertexTest, KeyFromState) {
    // Lighting with a black light: not counted.
    Enable(GL_LIGHTING);
    Enable(GL_LIGHT0 + 1);
    // GL's default light ambient is black, so with diffuse and specular black this light adds
    // nothing. It then gets slot -1, and light 2 takes slot 0.
    Light(1, GL_DIFFUSE, {0, 0, 0, 1});
    Light(1, GL_SPECULAR, {0, 0, 0, 1});
    Enable(GL_LIGHT0 + 2);
    Light(2, GL_POSITION, {1, 2, 3, 1});
    Light(2, GL_SPOT_CUTOFF, {30});
    Light(2, GL_DIFFUSE, {1, 1, 1, 1});
    Update();
    const GlFfVertexKey& k = g->ks.key;
    EXPECT_TRUE(k.k[0] & kGlFfK0Lighting);
    uint32_t total = 0;
    for (uint32_t kind = 0; kind < 8; ++kind) total += __glHwLightCount(k, kind);
    EXPECT_EQ(total, 1u);
    EXPECT_EQ(__glHwLightCount(k, kGlFfLightPositional | kGlFfLightSpot), 1u);  // light 2: no specular
    EXPECT_EQ(g->ks.slot[1], -1);
    EXPECT_EQ(g->ks.slot[2], 0);
    // Lit faces by table.
    struct {
        // In the expected mask bit 0 is the front face and bit 1 the back. One-sided lighting
        // gives 1 and two-sided 3; culling then removes a face, so culling the front leaves 2 and
        // culling both leaves 0.
        bool two_side, cull;
        GLenum face;
        uint32_t lit;
    } faces[] = {{false, false, GL_BACK, 1}, {true, false, GL_BACK, 3}, {true, true, GL_FRONT, 2},
                 {true, true, GL_BACK, 1},   {true, true, GL_FRONT_AND_BACK, 0}};
    for (const auto& f : faces) {
        ctx->state.lighting.two_side = f.two_side;
        ctx->state.enables.cull_face = f.cull;
        ctx->state.raster.cull_face = f.face;
        Update();
        EXPECT_EQ((g->ks.key.k[0] >> kGlFfK0LitFacesShift) & 3, f.lit) << f.face << f.two_side << f.cull;
    }
    // Counters of one kind carry over into the high half.
    for (uint32_t i = 0; i < 8; ++i) {
        Enable(GL_LIGHT0 + i);
        // All eight lights are brought to kind 0: directional, without specular and without a
        // spot. The cutoff of 180 also undoes the spot set on light 2 earlier, and the small
        // diffuse keeps each light from being dropped as black.
        Light(i, GL_DIFFUSE, {0.1f, 0.1f, 0.1f, 1});
        Light(i, GL_SPECULAR, {0, 0, 0, 1});
        Light(i, GL_POSITION, {0, 0, 1, 0});
        Light(i, GL_SPOT_CUTOFF, {180});
    }
    Update();
    EXPECT_EQ(__glHwLightCount(g->ks.key, 0), 8u);
    // A light count is split, its low two bits in k[1] and its high two bits in k[2]. Eight is 2 *
    // 4 + 0, hence 0 here and 2 below.
    EXPECT_EQ(g->ks.key.k[1] & 3, 0u);
    EXPECT_EQ(g->ks.key.k[2] & 3, 2u);
    // Fog codes.
    struct {
        // In these codes bit 1 is set for fog from fragment depth and bit 2 for the exponential
        // modes, where bit 0 tells GL_EXP2 from GL_EXP.
        GLenum mode, source;
        uint32_t code;
    } fogs[] = {{GL_LINEAR, GL_FOG_COORDINATE, 1}, {GL_LINEAR, GL_FRAGMENT_DEPTH, 2}, {GL_EXP, GL_FOG_COORDINATE, 4},
                {GL_EXP, GL_FRAGMENT_DEPTH, 6},    {GL_EXP2, GL_FOG_COORDINATE, 5},  {GL_EXP2, GL_FRAGMENT_DEPTH, 7}};
    Enable(GL_FOG);
    for (const auto& f : fogs) {
        ctx->state.fog.mode = f.mode;
        ctx->state.fog.coord_source = f.source;
        Update();
        EXPECT_EQ((g->ks.key.k[0] >> kGlFfK0FogShift) & 7, f.code);
    }
    // Fog with start equal to end.
    ctx->state.fog.start = ctx->state.fog.end = 5;
    ctx->state.fog.density = 2;
    Update();
    // With start equal to end, the linear factor's divisor would be zero. The constants expected
    // are 1 in y and 0 in w, so y - w * c stays 1 at every distance, which is no fog. The x lane
    // is the density times 1 / ln 2, z the plain density.
    EXPECT_FLOAT_EQ(g->ks.c[kGlFfCFog][0], 2 * 1.442695f);
    EXPECT_EQ(g->ks.c[kGlFfCFog][1], 1.0f);
    EXPECT_EQ(g->ks.c[kGlFfCFog][2], 2.0f);
    EXPECT_EQ(g->ks.c[kGlFfCFog][3], 0.0f);
    // Attenuation (1, 0, 0) clears K1 bit 31.
    ctx->state.raster.point_attenuation[0] = 1, ctx->state.raster.point_attenuation[1] = 0;
    ctx->state.raster.point_attenuation[2] = 0;
    Update();
    EXPECT_FALSE(g->ks.key.k[1] & kGlFfK1PointAtten);
    ctx->state.raster.point_attenuation[2] = 0.5f;
    Update();
    EXPECT_TRUE(g->ks.key.k[1] & kGlFfK1PointAtten);
    // Unit 7's texture matrix and the fog constant keep their own values.
    ctx->state.enables.unit[7].target_in_force = kTarget2D;
    GlMatrix& tm = ctx->xform.texture_top[7]->matrix;
    for (float& v : tm.m) v = 3.0f;
    tm.kind = kMatrixGeneral;
    ctx->state.fog.start = 1, ctx->state.fog.end = 3;
    Update();
    EXPECT_TRUE(__glHwTexMatrixBit(g->ks.key, 7));
    // Each texture matrix takes four registers, so unit 7 starts 7 * 4 = 28 after the first.
    // Filling the matrix with 3 makes any register overwritten by another constant show up.
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(g->ks.c[kGlFfCTexMatrix + 28 + r][k], 3.0f);
    EXPECT_FLOAT_EQ(g->ks.c[kGlFfCFog][1], 1.5f);  // end / (end - start)
    EXPECT_FLOAT_EQ(g->ks.c[kGlFfCFog][3], 0.5f);
}

TEST_F(GlFfVertexTest, ConstantMapByTable) {
    Enable(GL_LIGHTING);
    Enable(GL_LIGHT0);
    Light(0, GL_POSITION, {1, 2, 2, 0});
    Light(0, GL_AMBIENT, {0.1f, 0.2f, 0.3f, 1});
    Light(0, GL_DIFFUSE, {0.5f, 0.5f, 0.5f, 1});
    Light(0, GL_SPECULAR, {1, 1, 1, 1});
    Material(GL_FRONT, GL_AMBIENT, {0.5f, 0.5f, 0.5f, 1});
    Material(GL_FRONT, GL_DIFFUSE, {0.2f, 0.4f, 0.6f, 0.5f});
    Material(GL_FRONT, GL_EMISSION, {0.1f, 0, 0, 1});
    Material(GL_FRONT, GL_SHININESS, {16});
    Update();
    const auto& c = g->ks.c;
    // Light and material colours are expected already multiplied: diffuse 0.5 x 0.2 gives 0.1,
    // ambient 0.1 x 0.5 gives 0.05. The emission row is the scene colour plus the material's
    // emission, 0.1 + 0.1 = 0.2 in red.
    struct Row {
        uint32_t reg;
        float v[3];
    } rows[] = {
        {kGlFfCConst, {0, 0.5f, 1}},
        {kGlFfCLightPos, {1 / 3.0f, 2 / 3.0f, 2 / 3.0f}},  // the normalised direction
        {kGlFfCLightAtten, {1, 0, 0}},
        {kGlFfCFrontDiffuse, {0.1f, 0.2f, 0.3f}},
        {kGlFfCFrontAmbient, {0.05f, 0.1f, 0.15f}},
        {kGlFfCFrontScene, {0.1f, 0.1f, 0.1f}},  // 0.5 x the default model ambient 0.2
        {kGlFfCFrontSceneEmission, {0.2f, 0.1f, 0.1f}},
        {kGlFfCFrontShine, {16, 0, 0}},
        {kGlFfCModelview, {1, 0, 0}},
        {kGlFfCLightDiffuse, {0.5f, 0.5f, 0.5f}},
    };
    for (const Row& r : rows)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[r.reg][k], r.v[k], 1e-6) << r.reg << "." << k;
    EXPECT_EQ(c[kGlFfCFrontMat][3], 0.5f);
    // Only changed registers are sent again.
    std::vector<uint32_t> sent;
    // The callback is a lambda without captures, so it can reach the local vector only through a
    // static pointer, which is set before the callback can run.
    static std::vector<uint32_t>* s_sent;
    s_sent = &sent;
    ops.vs_constants = [](LayerContext*, uint32_t first, uint32_t count, const float*) {
        for (uint32_t i = 0; i < count; ++i) s_sent->push_back(first + i);
    };
    // The first upload flushes everything pending from the setup and is discarded. The shininess
    // change after it must then send exactly one register.
    __glHwUploadFixedFunctionConstants(g.get());
    sent.clear();
    Material(GL_FRONT, GL_SHININESS, {8});
    Update();
    __glHwUploadFixedFunctionConstants(g.get());
    EXPECT_EQ(sent, (std::vector<uint32_t>{kGlFfCFrontShine}));
}

TEST_F(GlFfVertexTest, ProgramShapes) {
    // Lighting off: the colour passes through.
    std::vector<std::string> p = Program();
    EXPECT_TRUE(Has(p, "mov_sat oD0, v1.xyzw"));
    EXPECT_TRUE(Has(p, "m4x4 r2, v0.xyzw, c8.xyzw"));
    // Five directional lights loop; four are unrolled.
    Enable(GL_LIGHTING);
    // The diffuse colour keeps the lights from being skipped as black, and equal kinds let them
    // share one counter. With five, the loop counter i0 holds count 5, start 0 and step 1, and aL
    // moves through the registers from 34.
    for (uint32_t i = 0; i < 5; ++i) {
        Enable(GL_LIGHT0 + i);
        Light(i, GL_DIFFUSE, {0.2f, 0.2f, 0.2f, 1});
        Light(i, GL_SPECULAR, {0, 0, 0, 1});
    }
    p = Program();
    EXPECT_TRUE(Has(p, "defi i0, 5, 0, 1, 0"));
    EXPECT_TRUE(Has(p, "loop aL.xyzw, i0.xyzw"));
    EXPECT_TRUE(Has(p, "mov r10.xyz, c[aL+34].xyzw"));
    Enable(GL_LIGHT0 + 4, false);
    p = Program();
    EXPECT_FALSE(Has(p, "defi i0, 5, 0, 1, 0"));
    // Unrolled, the four lights read registers 34 to 37 by direct address, one after another.
    for (uint32_t s = 0; s < 4; ++s) EXPECT_TRUE(Has(p, "mov r10.xyz, c" + std::to_string(34 + s) + ".xyzw"));
    // Back-only lighting writes only oD2 and oD3.
    ctx->state.lighting.two_side = 1;
    Enable(GL_CULL_FACE);
    // Two-sided lighting with the front face culled leaves only the back face lit, so no
    // instruction may mention the front colour oD0.
    ctx->state.raster.cull_face = GL_FRONT;
    p = Program();
    EXPECT_TRUE(Has(p, "mov_sat oD2, r8.xyzw"));
    EXPECT_TRUE(Has(p, "mov oD3, c18.xxxz"));
    for (const std::string& l : p) EXPECT_EQ(l.find("oD0"), std::string::npos) << l;
}

TEST_F(GlFfVertexTest, LightingMatchesGl) {
    std::mt19937 rng(7);
    // GL transforms a light's position and spot direction by the modelview current when they are
    // set, so this precedes the Light calls.
    SetModelview(kModelview);
    Enable(GL_LIGHTING);
    Enable(GL_NORMALIZE);
    Material(GL_FRONT_AND_BACK, GL_AMBIENT, {0.3f, 0.2f, 0.1f, 1});
    Material(GL_FRONT, GL_DIFFUSE, {0.6f, 0.5f, 0.4f, 0.75f});
    Material(GL_BACK, GL_DIFFUSE, {0.2f, 0.7f, 0.3f, 0.5f});
    Material(GL_FRONT_AND_BACK, GL_SPECULAR, {0.5f, 0.6f, 0.7f, 1});
    Material(GL_FRONT_AND_BACK, GL_SHININESS, {12});
    Material(GL_FRONT, GL_EMISSION, {0.05f, 0.0f, 0.1f, 1});
    // Directional with specular, positional attenuated, and a spot.
    Enable(GL_LIGHT0);
    Light(0, GL_POSITION, {0.3f, 0.4f, 1, 0});
    Light(0, GL_SPECULAR, {0.8f, 0.8f, 0.8f, 1});
    Enable(GL_LIGHT0 + 3);
    Light(3, GL_POSITION, {1, 1, 1, 1});
    Light(3, GL_DIFFUSE, {0.7f, 0.6f, 0.5f, 1});
    Light(3, GL_AMBIENT, {0.1f, 0.1f, 0.2f, 1});
    Light(3, GL_LINEAR_ATTENUATION, {0.3f});
    Light(3, GL_QUADRATIC_ATTENUATION, {0.05f});
    Enable(GL_LIGHT0 + 5);
    Light(5, GL_POSITION, {0, 0, 2, 1});
    Light(5, GL_SPOT_DIRECTION, {0, 0, -1});
    Light(5, GL_SPOT_CUTOFF, {12});  // some vertices fall outside the cone
    Light(5, GL_SPOT_EXPONENT, {4});
    Light(5, GL_DIFFUSE, {0.9f, 0.9f, 0.9f, 1});
    Light(5, GL_SPECULAR, {0.4f, 0.3f, 0.2f, 1});
    struct Mode {
        const char* name;
        bool local, two_side, single;
    } modes[] = {{"infinite viewer", false, false, false},
                 {"local viewer", true, false, false},
                 {"two-sided", false, true, false},
                 {"single colour", false, false, true}};
    for (const Mode& m : modes) {
        ctx->state.lighting.local_viewer = m.local;
        ctx->state.lighting.two_side = m.two_side;
        ctx->state.lighting.color_control = m.single ? GL_SINGLE_COLOR : 0x81FA;
        // The generator runs on from one mode to the next, so each mode sees its own forty
        // vertices, repeatable from the fixed seed.
        for (int i = 0; i < 40; ++i) {
            const Vertex v = RandomVertex(rng);
            const vsref::State s = Run(v);
            double want[4];
            GlLit(v, false, want);
            ExpectColor(s.color[0].v, want, m.name);
            // Read before the back-face call below, which replaces secondary.
            if (!m.single) {
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.color[1].v[k], secondary[k], 2e-4) << m.name;
            }
            if (m.two_side) {
                GlLit(v, true, want);
                ExpectColor(s.color[2].v, want, "back face");
            }
            // The position is the composite transform.
            double clip[4], eye[4];
            Transform(kModelview, v.pos, eye);
            Transform(ctx->xform.projection_top->matrix.m, eye, clip);
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(s.pos.v[k], clip[k], 1e-4);
        }
    }
}

TEST_F(GlFfVertexTest, LoopedLightsMatchGl) {
    std::mt19937 rng(11);
    Enable(GL_LIGHTING);
    for (uint32_t i = 0; i < 6; ++i) {
        Enable(GL_LIGHT0 + i);
        // Six lights exceed the four that are unrolled. Direction and red diffuse differ from
        // light to light, x running from -0.5 to 0.5, so a loop that read the wrong register would
        // change the sum.
        Light(i, GL_POSITION, {0.2f * i - 0.5f, 0.3f, 1, 0});
        Light(i, GL_DIFFUSE, {0.1f + 0.05f * i, 0.2f, 0.1f, 1});
        Light(i, GL_SPECULAR, {0, 0, 0, 1});
    }
    for (int i = 0; i < 20; ++i) {
        const Vertex v = RandomVertex(rng);
        const vsref::State s = Run(v);
        double want[4];
        GlLit(v, false, want);
        ExpectColor(s.color[0].v, want, "six directional lights in a loop");
    }
}

TEST_F(GlFfVertexTest, TexGenPointSizeAndFogMatchGl) {
    std::mt19937 rng(3);
    SetModelview(kModelview);
    // The texture module's unit state (the recording context has none of its own).
    const bool own_tex = ctx->tex == nullptr;
    // Texture state is created only when the context lacks it, and the same flag decides at the
    // end whether this test frees it.
    if (own_tex) {
        ASSERT_EQ(__glInitTextureState(ctx), 1);
    }
    GlTexUnit& tu = ctx->tex->unit[0];
    ctx->state.enables.unit[0].target_in_force = kTarget2D;
    ctx->state.enables.unit[1].target_in_force = kTargetCube;
    // Unit 0: S sphere map, T sphere map, R object linear, Q eye linear.
    const GLenum modes0[4] = {globj::kSphereMap, globj::kSphereMap, globj::kObjectLinear, globj::kEyeLinear};
    for (int c = 0; c < 4; ++c) {
        ctx->state.enables.unit[0].gen[c] = 1;
        tu.gen[c].mode = modes0[c];
        // The planes are stored directly, so the eye plane is used as it stands, without the
        // inverse modelview that glTexGen would apply. For R (c = 2) the values are 0.3, 0.5, 0.7
        // and 0.9.
        for (int k = 0; k < 4; ++k) tu.gen[c].object_plane[k] = tu.gen[c].eye_plane[k] = 0.1f * (c + 1) + 0.2f * k;
    }
    // Unit 1: reflection map on S, T, R.
    GlTexUnit& tu1 = ctx->tex->unit[1];
    // Q is not generated on this unit, so the vertex's own fourth coordinate must pass through; it
    // is checked separately below.
    for (int c = 0; c < 3; ++c) ctx->state.enables.unit[1].gen[c] = 1, tu1.gen[c].mode = globj::kReflectionMap;
    // Points: size 4 in [1, 10], attenuation (1, 0.5, 0.25); the emitter sets K1 bit 30.
    ctx->state.raster.point_size = 4, ctx->state.raster.point_min = 1, ctx->state.raster.point_max = 10;
    float* att = ctx->state.raster.point_attenuation;
    att[0] = 1, att[1] = 0.5f, att[2] = 0.25f;
    Enable(GL_FOG);
    ctx->state.fog.mode = GL_LINEAR;
    ctx->state.fog.coord_source = GL_FRAGMENT_DEPTH;
    ctx->state.fog.start = 1, ctx->state.fog.end = 6;
    Update();
    // Set by hand after Update. The loop below writes and runs the program itself instead of using
    // Run, which would call Update again before generating.
    g->ks.key.k[1] |= kGlFfK1PointSize;
    for (int i = 0; i < 30; ++i) {
        const Vertex v = RandomVertex(rng);
        auto s = std::make_unique<vsref::State>();
        {
            uint32_t word = 0;
            const uint32_t n = __glHwWriteVertexProgram(g.get(), g->ks.key, &word);
            ASSERT_GT(n, 0u);
            // The word carries three bits per unit with its number of coordinates. Both units
            // output four, giving 4 + 32 = 36.
            EXPECT_EQ(word, 4u | 4u << 3);
            vsref::Reset(s.get());
            for (uint32_t r = 0; r < kGlFfVsConstCount; ++r) std::memcpy(s->c[r].v, g->ks.c[r], 16);
            for (uint32_t t = 1; t + 2 < n && (g->tokens[t] & 0xFFFF) == glff::kDcl; t += 3) {
                const uint32_t usage = g->tokens[t + 1] & 0x1F, reg = g->tokens[t + 2] & 0x7FF;
                for (int k = 0; k < 4; ++k) {
                    if (usage == glff::kUsagePosition) s->in[reg].v[k] = float(v.pos[k]);
                    if (usage == glff::kUsageNormal && k < 3) s->in[reg].v[k] = float(v.normal[k]);
                    if (usage == glff::kUsageTexcoord) s->in[reg].v[k] = float(v.tex[k]);
                }
            }
            ASSERT_TRUE(vsref::Run(g->tokens, n, s.get()));
            OnChip(g->tokens, n, s.get());
        }
        double eye[4];
        Transform(kModelview, v.pos, eye);
        const D3 E{eye[0], eye[1], eye[2]};
        // The eye normal without normalisation (GL_NORMALIZE off).
        const D3 n = EyeNormal(kModelview, v.normal);
        const D3 u = Norm(E);
        // Reflects the unit vector from eye to vertex about the normal. The sphere map then scales
        // by m: r = (0.6, 0, 0.8) gives m of about 3.795 and S of about 0.658.
        const D3 r = u - n * (2 * Dot(n, u));
        const double m = 2 * std::sqrt(r.x * r.x + r.y * r.y + (r.z + 1) * (r.z + 1));
        const float* op = tu.gen[2].object_plane;
        const float* ep = tu.gen[3].eye_plane;
        const double want0[4] = {r.x / m + 0.5, r.y / m + 0.5,
                                 op[0] * v.pos[0] + op[1] * v.pos[1] + op[2] * v.pos[2] + op[3] * v.pos[3],
                                 ep[0] * eye[0] + ep[1] * eye[1] + ep[2] * eye[2] + ep[3] * eye[3]};
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(s->out[0].v[k], want0[k], 2e-4) << "unit 0 coordinate " << k;
        const double want1[3] = {r.x, r.y, r.z};
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(s->out[1].v[k], want1[k], 2e-4) << "reflection " << k;
        EXPECT_NEAR(s->out[1].v[3], v.tex[3], 1e-6);
        // GL's derived point size: size / sqrt(a + b d + c d^2), clamped.
        const double dist = std::sqrt(Dot(E, E));
        // At distance 4 the divisor is sqrt(1 + 2 + 4), about 2.646, so size 4 shrinks to about
        // 1.51 before the clamp to [1, 10].
        double size = 4 / std::sqrt(1 + 0.5 * dist + 0.25 * dist * dist);
        size = size < 1 ? 1 : size > 10 ? 10 : size;
        EXPECT_NEAR(s->pts.v[0], size, 1e-4);
        // Linear fog of the eye distance |z|: (end - c) / (end - start).
        EXPECT_NEAR(s->fog.v[0], (6 - std::fabs(eye[2])) / 5, 1e-5);
    }
    if (own_tex) __glFreeTextureState(ctx);
}

TEST_F(GlFfVertexTest, CacheEvictsAndRefusedCreateFreesEntry) {
    // Static because the callbacks cannot capture; they are reset here so that a repeated run of
    // the test starts empty.
    static std::vector<int32_t> created, deleted;
    static bool refuse;
    created.clear(), deleted.clear(), refuse = false;
    ops.create_vs = [](LayerContext*, int32_t h, const uint32_t*, uint32_t) -> uint32_t {
        if (refuse) return 1;
        created.push_back(h);
        return 0;
    };
    ops.delete_vs = [](LayerContext*, int32_t h) { deleted.push_back(h); };
    auto use = [&](uint32_t n) {
        g->ks.key = GlFfVertexKey{};
        g->ks.key.k[3] = n;  // texgen fields of units without coordinates: distinct keys
        // Marks the key as changed so that the generator looks it up instead of keeping the
        // current program.
        g->ks.changed = true;
        return __glHwGetFixedFunctionVertexProgram(g.get());
    };
    for (uint32_t n = 0; n < kGlFfCacheEntries; ++n) ASSERT_TRUE(use(n));
    ASSERT_TRUE(use(0));  // a hit: key 1 is the least recently used
    EXPECT_EQ(created.size(), kGlFfCacheEntries);
    // Key 0 has just been made current and layer handles were given out in sequence, so key 1's
    // handle is the next one. Key 1 is the entry that must go when the full cache takes a new key.
    const int32_t lru_layer_handle = g->current_layer_handle + 1;
    ASSERT_TRUE(use(9999));  // the 513th key
    EXPECT_EQ(deleted, (std::vector<int32_t>{lru_layer_handle}));
    EXPECT_EQ(g->cache.e[g->current].handle, -513);
    refuse = true;
    const int32_t before = g->current_layer_handle;
    EXPECT_FALSE(use(10000));
    EXPECT_EQ(g->current_layer_handle, before);  // the previous program stays
    refuse = false;
    ASSERT_TRUE(use(10000));
    // Handles count down, and the refused attempt used up -514, so the retry gets -515.
    EXPECT_EQ(g->cache.e[g->current].handle, -515);
    deleted.clear();
    __glHwFreeVertexShaderCache(g.get());
    // A full count shows that the refused creation gave its entry back and the retry filled it.
    EXPECT_EQ(deleted.size(), kGlFfCacheEntries);
}

// Every stream over a table of keys compiles on chip codes 4 and 5; the
// worst-case key fits the token buffer.
class GlFfVertexCompile : public GlBackEndTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(GlFfVertexCompile, RepresentativeKeysCompile) {
    // A fatal assertion inside Load returns only from Load, so this wrapper is needed to stop the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(Load(GetParam()));
    GlContext* ctx = Current();
    GlHwBackEndState* s = __glHwState(ctx);
    ASSERT_NE(s, nullptr);
    auto g = std::make_unique<GlFfVertexGenerator>();
    __glHwInitVertexProgramGenerator(g.get(), s->device, &__glHwLayerShaderOps());
    std::vector<GlFfVertexKey> keys;
    keys.push_back({});
    GlFfVertexKey lit{};
    lit.k[0] = kGlFfK0Lighting | 1u << kGlFfK0LitFacesShift;
    lit.k[1] = 1;  // one directional light
    keys.push_back(lit);
    GlFfVertexKey five = lit;
    // The count for kind 0 is split between the two words: low bits 1 plus high bits 1 * 4 make
    // five.
    five.k[1] = 1, five.k[2] = 1;  // five directional lights: a loop
    keys.push_back(five);
    // The worst case: eight positional specular spot lights, two-sided, local
    // viewer, colour material, texgen on all units, all texture matrices, points.
    GlFfVertexKey worst{};
    worst.k[0] = kGlFfK0Lighting | 3u << kGlFfK0LitFacesShift | kGlFfK0LocalViewer | 3u << kGlFfK0FrontCmShift |
                 3u << kGlFfK0BackCmShift | 2u << kGlFfK0FogShift | 0x12492;  // units 0-5 two coordinates
    worst.k[1] = 0u << 14 | 0x7u << 27 | kGlFfK1PointSize | kGlFfK1PointAtten | 0x2A3u << 16;
    // Kind 7's two-bit fields start at bit 14 in both words: 0 in k[1] and 2 in k[2] give 2 * 4 +
    // 0 = 8 lights.
    worst.k[2] = 2u << 14 | 0x12u << 16 | 0x1Fu << 26 | kGlFfK2Normalize;  // kind 7 counter 8
    worst.k[3] = 0x2A3u | 0x2A3u << 11 | 0x2A3u << 22;
    worst.k[4] = 0x2A3u | 0x2A3u << 11 | 0x2A3u << 22;
    worst.k[5] = 0x2A3u;
    GlFfVertexKey spots{};  // four positional specular spots, two-sided, local viewer, two texgen units
    spots.k[0] = kGlFfK0Lighting | 3u << kGlFfK0LitFacesShift | kGlFfK0LocalViewer | 2u << kGlFfK0FrontCmShift |
                 1u << kGlFfK0FogShift | 0x12u;
    spots.k[1] = 3u << 14 | 0x2A3u << 16 | 1u << 27 | kGlFfK1PointSize | kGlFfK1PointAtten;
    spots.k[2] = kGlFfK2Normalize;
    spots.k[3] = 0x123u;
    keys.push_back(spots);
    GlFfVertexKey unlit{};  // colour sum, fog coordinate, three units, texture matrices
    unlit.k[0] = 1u << kGlFfK0FogShift | 0x4A3u;
    unlit.k[1] = 3u << 27 | kGlFfK1PointSize;
    unlit.k[2] = kGlFfK2ColorSum;
    unlit.k[3] = 0x5u << 11 | 0x124u;
    keys.push_back(unlit);
    for (size_t i = 0; i < keys.size(); ++i) {
        uint32_t word = 0;
        const uint32_t n = __glHwWriteVertexProgram(g.get(), keys[i], &word);
        ASSERT_GT(n, 0u) << i;
        // The layer takes the size in bytes, hence n * 4. Handles start at 100 and each shader is
        // deleted straight away; on failure the disassembly is printed with the key's index.
        EXPECT_EQ(__glHwLayerShaderOps().create_vs(s->device, 100 + static_cast<int32_t>(i), g->tokens, n * 4), 0u)
            << i << "\n" << FfJoin(FfDisassemble(g->tokens, n));
        __glHwLayerShaderOps().delete_vs(s->device, 100 + static_cast<int32_t>(i));
    }
    // The worst case fits the token buffer; the layer takes it or refuses it
    // cleanly (more instructions than a chip runs), and the next key works.
    uint32_t word = 0;
    const uint32_t n = __glHwWriteVertexProgram(g.get(), worst, &word);
    ASSERT_GT(n, 0u);
    EXPECT_LE(n * 4, kGlFfVertexTokenBytes);
    const bool taken = __glHwLayerShaderOps().create_vs(s->device, 99, g->tokens, n * 4) == 0;
    __glHwLayerShaderOps().delete_vs(s->device, 99);
    g->ks.key = worst;
    g->ks.changed = true;
    // The cached path must come to the same result as the direct creation above, whether the chip
    // takes the program or refuses it. The simple key after it then shows that a refusal leaves
    // the generator usable.
    EXPECT_EQ(__glHwGetFixedFunctionVertexProgram(g.get()), taken);
    g->ks.key = lit;
    g->ks.changed = true;
    EXPECT_TRUE(__glHwGetFixedFunctionVertexProgram(g.get()));
    __glHwFreeVertexShaderCache(g.get());
}

// Runs the whole key table once per chip, since the layer compiles the same streams differently
// for each.
INSTANTIATE_TEST_SUITE_P(Chips, GlFfVertexCompile, ::testing::Values(nivra::kDevMolvarM400, nivra::kDevBrenixHP));

}  // namespace
}  // namespace nivra_test
