// Generated fixed-function vertex programs run on the layer's CPU code
// generator with the constants of the upload, against Direct3D 9's
// fixed-function equations worked out here in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "UserModeDX/legacy/ff_vertex_state.h"
#include "UserModeDX/legacy/ff_vs_assemble.h"
#include "UserModeDX/legacy/ff_vs_key.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/subobjects.h"
#include "layer/math/math_routines.h"
#include "layer/vertexpipe/vp_math_table.h"
#include "tools/vs_reference/jit_block_harness.h"

namespace {

// Doubles keep the rounding of the reference far below the tolerances used in the comparisons.
struct V3 {
    double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Unit(V3 a) {
    const double l = std::sqrt(Dot(a, a));
    // A zero vector comes back unchanged, which avoids a division by zero.
    return l > 0 ? a * (1.0 / l) : a;
}
// Row vector times the upper rows of a row-major 4x4 (w = 1 for a point).
V3 Point(V3 p, const float* m) {
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}
// Leaves out the translation in m[12] to m[14], since a direction does not move. For normals this
// is right only while the matrix is a pure rotation and move.
V3 Direction(V3 p, const float* m) {
    return {p.x * m[0] + p.y * m[4] + p.z * m[8], p.x * m[1] + p.y * m[5] + p.z * m[9],
            p.x * m[2] + p.y * m[6] + p.z * m[10]};
}
double Sat(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// SetUp prepares a scene with known matrices, material and viewer. Run takes it through key,
// assembly, constant upload and compilation, then executes four vertices at once, one per lane.
// The test compares each lane's outputs with its own equations.
class FfVsRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        h = std::make_unique<jittest::BlockHarness>();  // a fresh host and machine
        LayerProvideMathRoutines(VpFillMathRoutines);
        LayerInstallMathRoutines(nullptr);
        std::memset(&s, 0, sizeof s);
        hw = std::make_unique<Hw3DContext>();
        // The state only points at the fixture's buffers, so these must be set after the memset
        // and before the initialisation and upload that use them.
        s.hw = hw.get();
        s.constants = constants;
        s.changed = changed;
        s.view_projection = view_projection;
        s.inverse_clip = inverse_clip;
        s.hw_values = &values;
        s.lights = lights;
        s.light_capacity = 8;
        // Comes before the matrices, material and lighting flags, so that defaults written here
        // cannot replace the test's values.
        D3dFfInitVertexState(nullptr, &s);
        // World: a rotation about y by 0.5 and a move; view: a move along z.
        const float c = std::cos(0.5f), sn = std::sin(0.5f);
        const float world[16] = {c, 0, -sn, 0, 0, 1, 0, 0, sn, 0, c, 0, 0.5f, -0.25f, 1, 1};
        // The move by 4 places the vertices in front of the viewer: the model origin ends up at
        // eye depth 1 + 4 = 5.
        const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 4, 1};
        const float projection[16] = {1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1.0f, 1, 0, 0, -0.5f, 0};
        std::memcpy(s.world[0], world, sizeof world);
        std::memcpy(s.view, view, sizeof view);
        std::memcpy(s.projection, projection, sizeof projection);
        s.material = {{0.6f, 0.5f, 0.4f, 0.75f}, {0.2f, 0.3f, 0.25f, 1}, {0.5f, 0.4f, 0.3f, 0.6f},
                      {0.05f, 0.02f, 0.03f, 0}, 12.0f};
        s.ambient = 0x00102030;
        s.lighting = 1;
        // Makes the direction to the eye differ per vertex, which the highlight and the reflection
        // both depend on.
        s.local_viewer = 1;
        hw->render_state[29] = 1;  // SPECULARENABLE
        values = {1.0f, 9.0f, 0.2f, 1.0f, 480, 0, 0};
    }
    void AddLight(ULONG slot, const FfLight9& l) {
        lights[slot].light = l;
        lights[slot].enabled = 1;
        s.slot_light[slot] = slot;
        s.enabled_mask |= 1u << slot;
        ++s.enabled_count;
    }
    // Builds and uploads, compiles the program and runs it on the lanes.
    void Run(uint64_t flags, const V3 (&pos)[4], const V3 (&normal)[4]) {
        // The flags used here fit in 32 bits, so the second key word is not written.
        s.key[0] = static_cast<ULONG>(flags);
        ULONG rebuild = 0xFFFFFFFF;
        D3dFfVsUpdateKey(&s, &rebuild);
        std::vector<uint32_t> tokens(10242 / 4);
        ULONG size = 0;
        ASSERT_TRUE(D3dFfVsAssemble(&s, tokens.data(), static_cast<ULONG>(tokens.size()), &size));
        tokens.resize(size / 4);
        // The node takes the requirements and the fog bit of the program just built, so it can be
        // filled only after the key update and the assembly.
        const FfProgramCacheNode node = {s.requirements, 0, 0, (s.key[2] & kFfKeyVertexFog) ? 1u : 0u};
        // Marks everything as changed, because this fresh state has had no upload and the
        // constants array is still zero.
        s.dirty[0] = 0x7FFFFFF;
        s.dirty[1] = 0x3FFFFF;
        D3dFfUploadVertexConstants(nullptr, &s, &node);
        for (ULONG k = 0; k < 4; ++k) {
            vsref::State& l = h->Lane(k);
            // All four lanes get the same constants, copied after the upload has written them.
            // Only the vertex inputs differ.
            for (ULONG r = 0; r < kFfVertexRegisters; ++r) std::memcpy(l.c[r].v, constants[r], 16);
            // Inputs follow the declaration order, position in v0 and normal in v1. The w of 1
            // lets the translation of the matrices take effect.
            l.in[0] = {{float(pos[k].x), float(pos[k].y), float(pos[k].z), 1}};
            l.in[1] = {{float(normal[k].x), float(normal[k].y), float(normal[k].z), 0}};
        }
        // A result of 0 means success. The ASSERT leaves only this function, so the caller has to
        // check for a fatal failure itself.
        ASSERT_EQ(h->CompileProgram(tokens), 0u);
        h->Run();
    }

    FfVertexState s;
    std::unique_ptr<Hw3DContext> hw;
    float constants[kFfVertexRegisters][4] = {};
    uint8_t changed[kFfVertexRegisters] = {};
    double view_projection[16] = {};
    double inverse_clip[16] = {};
    FfVertexHwValues values = {};
    FfLightEntry lights[8] = {};
    std::unique_ptr<jittest::BlockHarness> h;
};

TEST_F(FfVsRunTest, LightsFogAndGeneratedCoordinatesFollowTheFixedFunctionEquations) {
    FfLight9 directional = {};
    directional.type = kFfLightDirectional;
    directional.diffuse = {0.5f, 0.4f, 0.3f, 1};
    directional.specular = {0.6f, 0.6f, 0.5f, 1};
    directional.ambient = {0.1f, 0.1f, 0.1f, 1};
    directional.direction[0] = 0.3f, directional.direction[1] = -0.5f, directional.direction[2] = 0.8f;
    FfLight9 point = {};
    point.type = kFfLightPoint;
    point.diffuse = {0.4f, 0.5f, 0.6f, 1};
    point.specular = {0.3f, 0.3f, 0.3f, 1};
    point.ambient = {0.05f, 0.04f, 0.03f, 1};
    point.position[0] = -1, point.position[1] = 1.5f, point.position[2] = -1;
    point.range = 20;
    point.attenuation0 = 0.5f, point.attenuation1 = 0.1f, point.attenuation2 = 0.02f;
    // Copies colours, range and attenuation from the point light; only position, direction and
    // cone are its own.
    FfLight9 spot = point;
    spot.type = kFfLightSpot;
    spot.position[0] = 0.5f, spot.position[1] = 2, spot.position[2] = -2;
    spot.direction[0] = 0, spot.direction[1] = -0.6f, spot.direction[2] = 0.8f;
    spot.theta = 0.4f, spot.phi = 1.6f, spot.falloff = 1.5f;
    // The slot order differs from the order in which the program packs the lights, which must not
    // change the sums.
    AddLight(0, point);
    AddLight(1, directional);
    AddLight(2, spot);
    hw->render_state[28] = 1;    // FOGENABLE
    hw->render_state[140] = 3;   // FOGVERTEXMODE LINEAR
    s.active_stages = 2;
    s.stage_nibbles = 0x68;      // stage 0 sphere map, stage 1 reflection vector
    const V3 pos[4] = {{0, 0, 0}, {0.5f, 0.25f, -0.5f}, {-0.75f, 0.5f, 0.25f}, {0.25f, -0.5f, 0.75f}};
    V3 normal[4] = {{0, 0, -1}, {0.3f, 0.4f, -0.8f}, {-0.6f, 0.3f, -0.7f}, {0.2f, -0.9f, -0.3f}};
    // The reference below uses the normals without normalising them again, so they must have unit
    // length here. The world rotation keeps it.
    for (V3& n : normal) n = Unit(n);
    Run(0x12, pos, normal);  // position and normal
    // Without this the loop would compare outputs of a program that never ran.
    if (HasFatalFailure()) return;

    const FfMaterial9& m = s.material;
    // The three colour bytes of the ambient value 0x00102030, scaled to the range 0 to 1.
    const double ga[3] = {0x10 / 255.0, 0x20 / 255.0, 0x30 / 255.0};
    for (ULONG k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        float wv[16];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                // Row vectors take the world matrix first, so the product is world times view.
                for (int i = 0; i < 4; ++i) sum += double(s.world[0][r * 4 + i]) * s.view[i * 4 + c];
                wv[r * 4 + c] = float(sum);
            }
        const V3 p = Point(pos[k], wv);
        const V3 n = Direction(normal[k], wv);  // rotation and move: the normal matrix is the same
        // The eye is the origin of eye space, so the vector towards it is the negated position.
        const V3 to_eye = Unit(p * -1.0);
        double amb[3] = {0, 0, 0}, dif[3] = {0, 0, 0}, spe[3] = {0, 0, 0};
        // The scale holds attenuation and cone and applies to all three sums, while ambient
        // ignores the angle to the normal.
        auto add = [&](const FfLight9& l, V3 to_light, double scale) {
            const double nl = Dot(n, to_light);
            const double nh = Dot(n, Unit(to_light + to_eye));
            // The highlight uses the half vector between light and eye, and is zero for a vertex
            // facing away from the light.
            const double spec = nl > 0 && nh > 0 ? std::pow(nh, m.power) : 0;
            const double d = nl > 0 ? nl : 0;
            const double la[3] = {l.ambient.r, l.ambient.g, l.ambient.b}, ld[3] = {l.diffuse.r, l.diffuse.g, l.diffuse.b},
                         ls[3] = {l.specular.r, l.specular.g, l.specular.b};
            for (int c = 0; c < 3; ++c) {
                amb[c] += scale * la[c];
                dif[c] += scale * ld[c] * d;
                spe[c] += scale * ls[c] * spec;
            }
        };
        // The light's direction points along its rays, so it is negated to point at the light. A
        // directional light has no distance, hence the scale of 1.
        add(directional, Unit(Direction({directional.direction[0], directional.direction[1], directional.direction[2]}, s.view)) * -1.0, 1.0);
        for (const FfLight9* l : {&spot, &point}) {
            const V3 lp = Point({l->position[0], l->position[1], l->position[2]}, s.view);
            const V3 to = lp - p;
            const double dist = std::sqrt(Dot(to, to));
            // At distance 2 the factor is 1 / (0.5 + 0.2 + 0.08), about 1.28. It may exceed 1, as
            // only the final colour is clamped.
            double scale = dist < l->range ? 1.0 / (l->attenuation0 + l->attenuation1 * dist + l->attenuation2 * dist * dist) : 0;
            if (l->type == kFfLightSpot) {
                const V3 dir = Unit(Direction({l->direction[0], l->direction[1], l->direction[2]}, s.view));
                const double rho = Dot(Unit(to) * -1.0, dir);
                const double inner = std::cos(l->theta / 2.0), outer = std::cos(l->phi / 2.0);
                // Theta and phi are full cone angles, so their halves give an inner cosine of
                // about 0.980 and an outer of 0.697. A rho of 0.84 lies about halfway, 0.505, and
                // to the power 1.5 gives about 0.36.
                scale *= rho > inner ? 1.0 : rho <= outer ? 0.0 : std::pow((rho - outer) / (inner - outer), l->falloff);
            }
            add(*l, Unit(to), scale);
        }
        const double ma[3] = {m.ambient.r, m.ambient.g, m.ambient.b}, md[3] = {m.diffuse.r, m.diffuse.g, m.diffuse.b},
                     ms[3] = {m.specular.r, m.specular.g, m.specular.b}, me[3] = {m.emissive.r, m.emissive.g, m.emissive.b};
        const vsref::State& got = h->Generated(k);
        for (int c = 0; c < 3; ++c) {
            // The program clamps after every light and this clamps once. No term is negative here,
            // so both give the same result.
            const double diffuse = Sat(me[c] + ma[c] * (ga[c] + amb[c]) + md[c] * dif[c]);
            EXPECT_NEAR(got.color[0].v[c], diffuse, 1e-4) << "diffuse " << c;
            EXPECT_NEAR(got.color[1].v[c], Sat(ms[c] * spe[c]), 1e-4) << "specular " << c;
        }
        // Alpha comes from the material alone and gathers nothing from the lights, so the
        // tolerance can be tighter.
        EXPECT_NEAR(got.color[0].v[3], m.diffuse.a, 1e-6);
        EXPECT_NEAR(got.color[1].v[3], m.specular.a, 1e-6);
        // Linear fog of the eye depth.
        EXPECT_NEAR(got.fog.v[0], (values.fog_end - std::fabs(p.z)) / (values.fog_end - values.fog_start), 1e-4);
        // Reflection of the view vector about the normal (local viewer),
        // and the sphere map built from it.
        const V3 r = n * (2 * Dot(n, to_eye)) - to_eye;
        EXPECT_NEAR(got.out[1].v[0], r.x, 1e-4);
        EXPECT_NEAR(got.out[1].v[1], r.y, 1e-4);
        EXPECT_NEAR(got.out[1].v[2], r.z, 1e-4);
        const double msz = 2 * std::sqrt(r.x * r.x + r.y * r.y + (r.z - 1) * (r.z - 1));
        // A reflection of (0, 0, -1) makes the divisor 4 and lands in the middle of the map, at
        // 0.5 and 0.5.
        EXPECT_NEAR(got.out[0].v[0], r.x / msz + 0.5, 1e-4);
        EXPECT_NEAR(got.out[0].v[1], r.y / msz + 0.5, 1e-4);
    }
}

}  // namespace
