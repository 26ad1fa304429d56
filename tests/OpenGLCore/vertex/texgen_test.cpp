// Texture-coordinate generation of the vertex path: glTexGen installs the
// two functions, and the coordinates they make follow the OpenGL 1.4
// rules (object-linear and eye-linear planes, sphere, reflection and
// normal maps), worked out by hand below.
#include <gtest/gtest.h>

#include <cmath>

#include "OpenGLCore/vertex/gl_vertex_state.h"
#include "tests/OpenGLCore/vertex/gl_call.h"

namespace nivra_test {
namespace {

constexpr GLenum kS = 0x2000, kT = 0x2001, kR = 0x2002, kQ = 0x2003;
constexpr GLenum kMode = 0x2500, kObjectPlane = 0x2501, kEyePlane = 0x2502;
constexpr GLenum kGenS = 0x0C60, kGenT = 0x0C61, kGenR = 0x0C62, kGenQ = 0x0C63;
constexpr GLenum kNormalize = 0x0BA1, kRescale = 0x803A;

void TexGen(GLenum coord, GLenum mode) { GLCALL(glTexGeni, void(GLAPIENTRY*)(GLenum, GLenum, GLint))(coord, kMode, mode); }
void Plane(GLenum coord, GLenum pname, float a, float b, float c, float d) {
    const float p[4] = {a, b, c, d};
    GLCALL(glTexGenfv, void(GLAPIENTRY*)(GLenum, GLenum, const GLfloat*))(coord, pname, p);
}
void Enable(GLenum cap) { GLCALL(glEnable, GlE)(cap); }
void Translate(float x, float y, float z) { GLCALL(glTranslatef, Gl3f)(x, y, z); }
void Rotate(float a, float x, float y, float z) { GLCALL(glRotatef, Gl4f)(a, x, y, z); }
void Scale(float x, float y, float z) { GLCALL(glScalef, Gl3f)(x, y, z); }
void LoadIdentity() { GLCALL(glLoadIdentity, GlV)(); }

class TexGenTest : public ::testing::Test {
protected:
    void SetUp() override { __glSetCurrentContext(t.ctx); }
    // Unit `unit`'s coordinates of a vertex at `object` with `normal`
    // whose own coordinates are (0.1, 0.2, 0.3, 0.25).
    std::array<float, 4> Generate(const float object[4], const float normal[3], uint32_t unit = 0) {
        const GlTexGenPath& p = Vtx(t.ctx).texgen;
        EXPECT_NE(p.eye_inputs, nullptr);
        EXPECT_NE(p.coords, nullptr);
        std::array<float, 4> out{};
        if (!p.eye_inputs || !p.coords) return out;
        GlTexGenInputs in;
        p.eye_inputs(t.ctx, object, normal, &in);
        const float own[4] = {0.1f, 0.2f, 0.3f, 0.25f};
        p.coords(t.ctx, unit, in, own, out.data());
        return out;
    }
    GlRecordingBackEnd backend;
    GlTestContext t;
};

void ExpectNear(const std::array<float, 4>& got, const std::array<float, 4>& want) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 2e-6f) << "component " << i;
}

TEST_F(TexGenTest, GlTexGenInstallsTheFunctions) {
    EXPECT_EQ(Vtx(t.ctx).texgen.eye_inputs, nullptr);
    EXPECT_EQ(Vtx(t.ctx).texgen.coords, nullptr);
    // A refused mode still installs them (the flag is set before the pname is looked at).
    TexGen(kR, 0x2402);  // GL_SPHERE_MAP is not for R
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
    EXPECT_NE(Vtx(t.ctx).texgen.eye_inputs, nullptr);
    EXPECT_NE(Vtx(t.ctx).texgen.coords, nullptr);
}

TEST_F(TexGenTest, QAloneInstallsThemToo) {
    TexGen(kQ, 0x2401);
    Plane(kQ, kObjectPlane, 0, 0, 0, 2);
    Enable(kGenQ);
    const float o[4] = {1, 2, 3, 1}, n[3] = {0, 0, 1};
    // Only q is generated: 2 * w.
    ExpectNear(Generate(o, n), {0.1f, 0.2f, 0.3f, 2.0f});
}

TEST_F(TexGenTest, LinearPlanes) {
    struct Case {
        const char* name;
        GLenum mode;
        float plane[4];
        int plane_matrix;  // modelview when the plane is given: 0 identity, 1 translate (5,0,0), 2 rotate 90 about z
        int draw_matrix;   // modelview at the vertex
        float want;        // s of the object vertex (2, 3, 4, 1)
    };
    const Case cases[] = {
        // Object linear ignores the modelview: 1*2 + 2*3 + 3*4 + 4*1.
        {"object", 0x2401, {1, 2, 3, 4}, 0, 1, 24.0f},
        {"object under rotation", 0x2401, {1, 2, 3, 4}, 2, 2, 24.0f},
        // Eye linear, plane (1,0,0,0) given under identity: s = eye x = 2 + 5.
        {"eye, drawn translated", 0x2400, {1, 0, 0, 0}, 0, 1, 7.0f},
        // Given under translate(5,0,0) the plane is (1,0,0,0) M^-1 = (1,0,0,-5): s = 2 - 5.
        {"eye, given translated", 0x2400, {1, 0, 0, 0}, 1, 0, -3.0f},
        // The same modelview at both times: the object's x.
        {"eye, both translated", 0x2400, {1, 0, 0, 0}, 1, 1, 2.0f},
        // Given under a 90-degree turn about z the plane is (0,1,0,0): s = eye y = 3.
        {"eye, given rotated", 0x2400, {1, 0, 0, 0}, 2, 0, 3.0f},
    };
    auto matrix = [](int which) {
        LoadIdentity();
        if (which == 1) Translate(5, 0, 0);
        if (which == 2) Rotate(90, 0, 0, 1);
    };
    Enable(kGenS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TexGen(kS, c.mode);
        matrix(c.plane_matrix);
        Plane(kS, c.mode == 0x2401 ? kObjectPlane : kEyePlane, c.plane[0], c.plane[1], c.plane[2], c.plane[3]);
        matrix(c.draw_matrix);
        const float o[4] = {2, 3, 4, 1}, n[3] = {0, 0, 1};
        ExpectNear(Generate(o, n), {c.want, 0.2f, 0.3f, 0.25f});
        EXPECT_EQ(Error(), GL_NO_ERROR);
    }
}

TEST_F(TexGenTest, SphereAndReflectionMaps) {
    // The eye vector u = (3,0,-4)/5 = (0.6, 0, -0.8) and n = (0,0,1):
    // r = u - 2n(n.u) = (0.6, 0, 0.8), m = 2 sqrt(0.36 + 0 + 1.8^2) = 2 sqrt(3.6).
    const float o[4] = {3, 0, -4, 1}, n[3] = {0, 0, 1};
    const float m = 2.0f * std::sqrt(3.6f);
    Enable(kGenS);
    Enable(kGenT);
    TexGen(kS, 0x2402);
    TexGen(kT, 0x2402);
    ExpectNear(Generate(o, n), {0.6f / m + 0.5f, 0.5f, 0.3f, 0.25f});
    // Straight down the view axis onto a facing surface: r = (0,0,1), m = 4, the centre.
    const float centre[4] = {0, 0, -7, 1};
    ExpectNear(Generate(centre, n), {0.5f, 0.5f, 0.3f, 0.25f});
    // Reflected straight back (u = n): r = (0,0,-1), m = 0; the centre, not a NaN.
    const float behind[4] = {0, 0, 2, 1};
    ExpectNear(Generate(behind, n), {0.5f, 0.5f, 0.3f, 0.25f});
    // A normal of length 2 is normalised first with GL_NORMALIZE.
    Enable(kNormalize);
    const float n2[3] = {0, 0, 2};
    ExpectNear(Generate(o, n2), {0.6f / m + 0.5f, 0.5f, 0.3f, 0.25f});

    // The reflection map hands r itself to S, T and R; q stays the vertex's.
    Enable(kGenR);
    TexGen(kS, 0x8512);
    TexGen(kT, 0x8512);
    TexGen(kR, 0x8512);
    ExpectNear(Generate(o, n), {0.6f, 0.0f, 0.8f, 0.25f});
    // Under a 90-degree turn about z the vertex's eye position is (0,3,-4)
    // and the normal stays (0,0,1): r = (0, 0.6, 0.8).
    Rotate(90, 0, 0, 1);
    ExpectNear(Generate(o, n), {0.0f, 0.6f, 0.8f, 0.25f});
}

TEST_F(TexGenTest, NormalMapInEyeCoordinates) {
    Enable(kGenS);
    Enable(kGenT);
    Enable(kGenR);
    for (GLenum c : {kS, kT, kR}) TexGen(c, 0x8511);
    const float o[4] = {1, 1, 1, 1};
    // A 90-degree turn about z takes the normal (1,0,0) to (0,1,0).
    Rotate(90, 0, 0, 1);
    const float nx[3] = {1, 0, 0};
    ExpectNear(Generate(o, nx), {0.0f, 1.0f, 0.0f, 0.25f});
    // Under scale(2,2,2) the normal (0,0,1) becomes n M^-1 = (0,0,0.5);
    // GL_RESCALE_NORMAL scales it back by 1/|third row of M^-1| = 2.
    LoadIdentity();
    Scale(2, 2, 2);
    const float nz[3] = {0, 0, 1};
    ExpectNear(Generate(o, nz), {0.0f, 0.0f, 0.5f, 0.25f});
    Enable(kRescale);
    ExpectNear(Generate(o, nz), {0.0f, 0.0f, 1.0f, 0.25f});
}

TEST_F(TexGenTest, MixedModesAndUnits) {
    // On unit 1: S object linear, T eye linear, R normal map; Q not enabled.
    GLCALL(glActiveTexture, GlE)(0x84C1);
    Enable(kGenS);
    Enable(kGenT);
    Enable(kGenR);
    TexGen(kS, 0x2401);
    Plane(kS, kObjectPlane, 0, 0, 1, 0);
    TexGen(kT, 0x2400);
    Plane(kT, kEyePlane, 0, 1, 0, 1);
    TexGen(kR, 0x8511);
    Translate(0, 10, 0);
    const float o[4] = {2, 3, 4, 1}, n[3] = {0, 1, 0};
    // s = z = 4; t = eye y + 1 = 13 + 1; r = the normal's z = 0.
    ExpectNear(Generate(o, n, 1), {4.0f, 14.0f, 0.0f, 0.25f});
    // Unit 0 generates nothing, and a unit past the last passes the coordinates through.
    ExpectNear(Generate(o, n, 0), {0.1f, 0.2f, 0.3f, 0.25f});
    ExpectNear(Generate(o, n, 8), {0.1f, 0.2f, 0.3f, 0.25f});
}

}  // namespace
}  // namespace nivra_test
