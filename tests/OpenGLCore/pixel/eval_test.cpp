// Evaluators through the entry stubs of the runtime's table: map
// definitions, grids and queries with their errors, and what the
// evaluations send through the dispatch table in force (read here by
// putting recorders into the vertex slots of the copy in force), against
// Bernstein values computed in double precision by de Casteljau's rule.
#include <array>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/pixel/eval_state.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"
#include "tests/OpenGLCore/pixel/pixel_fixture.h"

namespace nivra_test {
namespace {

constexpr GLenum kMap1Vertex3 = GL_MAP1_COLOR_4 + kEvalVertex3, kMap1Vertex4 = GL_MAP1_VERTEX_4;
constexpr GLenum kMap1Normal = GL_MAP1_COLOR_4 + kEvalNormal, kMap1Index = GL_MAP1_COLOR_4 + kEvalIndex;
constexpr GLenum kMap1Tex2 = GL_MAP1_COLOR_4 + kEvalTexture2, kMap1Tex4 = GL_MAP1_COLOR_4 + kEvalTexture4;
constexpr GLenum kMap2Vertex3 = GL_MAP2_COLOR_4 + kEvalVertex3, kMap2Vertex4 = GL_MAP2_VERTEX_4;
constexpr GLenum kMap2Normal = GL_MAP2_COLOR_4 + kEvalNormal, kMap2Tex2 = GL_MAP2_COLOR_4 + kEvalTexture2;
constexpr GLenum kGlMaxEvalOrder = 0x0D30;

// ---- the GL calls, as the runtime makes them ----
struct EvalGl {
    static void Map1f(GLenum t, float u1, float u2, GLint stride, GLint order, const float* p) {
        GlStub<void(GLAPIENTRY*)(GLenum, GLfloat, GLfloat, GLint, GLint, const GLfloat*)>(kSlot_glMap1f)(t, u1, u2, stride,
                                                                                                       order, p);
    }
    static void Map1d(GLenum t, double u1, double u2, GLint stride, GLint order, const double* p) {
        GlStub<void(GLAPIENTRY*)(GLenum, GLdouble, GLdouble, GLint, GLint, const GLdouble*)>(kSlot_glMap1d)(
            t, u1, u2, stride, order, p);
    }
    static void Map2f(GLenum t, float u1, float u2, GLint us, GLint uo, float v1, float v2, GLint vs, GLint vo,
                      const float* p) {
        GlStub<void(GLAPIENTRY*)(GLenum, GLfloat, GLfloat, GLint, GLint, GLfloat, GLfloat, GLint, GLint,
                                 const GLfloat*)>(kSlot_glMap2f)(t, u1, u2, us, uo, v1, v2, vs, vo, p);
    }
    static void Map2d(GLenum t, double u1, double u2, GLint us, GLint uo, double v1, double v2, GLint vs, GLint vo,
                      const double* p) {
        GlStub<void(GLAPIENTRY*)(GLenum, GLdouble, GLdouble, GLint, GLint, GLdouble, GLdouble, GLint, GLint,
                                 const GLdouble*)>(kSlot_glMap2d)(t, u1, u2, us, uo, v1, v2, vs, vo, p);
    }
    static void MapGrid1f(GLint n, float a, float b) {
        GlStub<void(GLAPIENTRY*)(GLint, GLfloat, GLfloat)>(kSlot_glMapGrid1f)(n, a, b);
    }
    static void MapGrid2f(GLint un, float u1, float u2, GLint vn, float v1, float v2) {
        GlStub<void(GLAPIENTRY*)(GLint, GLfloat, GLfloat, GLint, GLfloat, GLfloat)>(kSlot_glMapGrid2f)(un, u1, u2, vn,
                                                                                                       v1, v2);
    }
    static void GetMapfv(GLenum t, GLenum q, float* v) {
        GlStub<void(GLAPIENTRY*)(GLenum, GLenum, GLfloat*)>(kSlot_glGetMapfv)(t, q, v);
    }
    static void GetMapdv(GLenum t, GLenum q, double* v) {
        GlStub<void(GLAPIENTRY*)(GLenum, GLenum, GLdouble*)>(kSlot_glGetMapdv)(t, q, v);
    }
    static void GetMapiv(GLenum t, GLenum q, GLint* v) {
        GlStub<void(GLAPIENTRY*)(GLenum, GLenum, GLint*)>(kSlot_glGetMapiv)(t, q, v);
    }
    static void EvalCoord1f(float u) { GlStub<void(GLAPIENTRY*)(GLfloat)>(kSlot_glEvalCoord1f)(u); }
    static void EvalCoord1d(double u) { GlStub<void(GLAPIENTRY*)(GLdouble)>(kSlot_glEvalCoord1d)(u); }
    static void EvalCoord2f(float u, float v) { GlStub<void(GLAPIENTRY*)(GLfloat, GLfloat)>(kSlot_glEvalCoord2f)(u, v); }
    static void EvalCoord2dv(const double* uv) { GlStub<void(GLAPIENTRY*)(const GLdouble*)>(kSlot_glEvalCoord2dv)(uv); }
    static void EvalPoint1(GLint i) { GlStub<void(GLAPIENTRY*)(GLint)>(kSlot_glEvalPoint1)(i); }
    static void EvalMesh1(GLenum m, GLint a, GLint b) {
        GlStub<void(GLAPIENTRY*)(GLenum, GLint, GLint)>(kSlot_glEvalMesh1)(m, a, b);
    }
    static void EvalMesh2(GLenum m, GLint i1, GLint i2, GLint j1, GLint j2) {
        GlStub<void(GLAPIENTRY*)(GLenum, GLint, GLint, GLint, GLint)>(kSlot_glEvalMesh2)(m, i1, i2, j1, j2);
    }
    static void Enable(GLenum c) { GlStub<void(GLAPIENTRY*)(GLenum)>(kSlot_glEnable)(c); }
    static void Disable(GLenum c) { GlStub<void(GLAPIENTRY*)(GLenum)>(kSlot_glDisable)(c); }
    static void GetFloatv(GLenum n, float* v) { GlStub<void(GLAPIENTRY*)(GLenum, GLfloat*)>(kSlot_glGetFloatv)(n, v); }
    static void GetIntegerv(GLenum n, GLint* v) { GlStub<void(GLAPIENTRY*)(GLenum, GLint*)>(kSlot_glGetIntegerv)(n, v); }
    static GLenum GetError() { return GlStub<GLenum(GLAPIENTRY*)()>(kSlot_glGetError)(); }
    static void Begin(GLenum m) { GlStub<void(GLAPIENTRY*)(GLenum)>(kSlot_glBegin)(m); }
    static void End() { GlStub<void(GLAPIENTRY*)()>(kSlot_glEnd)(); }
};
using GL = EvalGl;

// ---- the recorders of the dispatch slots an evaluation calls ----
struct Sent {
    std::string what;  // "Begin", "End", "Color", "Normal", "Tex1".."Tex4", "Vertex3", "Vertex4"
    std::vector<float> v;
};
std::vector<Sent> g_sent;

GLAPIENTRY void RecBegin(GLenum m) { g_sent.push_back({"Begin", {float(m)}}); }
GLAPIENTRY void RecEnd() { g_sent.push_back({"End", {}}); }
GLAPIENTRY void RecColor(const GLfloat* c) { g_sent.push_back({"Color", {c, c + 4}}); }
GLAPIENTRY void RecNormal(const GLfloat* n) { g_sent.push_back({"Normal", {n, n + 3}}); }
GLAPIENTRY void RecTex1(const GLfloat* t) { g_sent.push_back({"Tex1", {t, t + 1}}); }
GLAPIENTRY void RecTex2(const GLfloat* t) { g_sent.push_back({"Tex2", {t, t + 2}}); }
GLAPIENTRY void RecTex3(const GLfloat* t) { g_sent.push_back({"Tex3", {t, t + 3}}); }
GLAPIENTRY void RecTex4(const GLfloat* t) { g_sent.push_back({"Tex4", {t, t + 4}}); }
GLAPIENTRY void RecVertex3(const GLfloat* p) { g_sent.push_back({"Vertex3", {p, p + 3}}); }
GLAPIENTRY void RecVertex4(const GLfloat* p) { g_sent.push_back({"Vertex4", {p, p + 4}}); }

// Bernstein polynomial of degree n - 1, index j, at t, by de Casteljau's
// repeated linear interpolation in double precision.
double Bernstein(int n, int j, double t) {
    std::vector<double> b(n, 0.0);
    b[j] = 1.0;
    for (int level = n - 1; level > 0; --level)
        for (int k = 0; k < level; ++k) b[k] = (1 - t) * b[k] + t * b[k + 1];
    return b[0];
}
// A one-dimensional curve of k components at t.
std::vector<double> Curve(const std::vector<float>& points, int k, int order, double t) {
    std::vector<double> out(k, 0.0);
    for (int j = 0; j < order; ++j)
        for (int c = 0; c < k; ++c) out[c] += Bernstein(order, j, t) * points[j * k + c];
    return out;
}
// A patch (u-major points) at (s, t).
std::vector<double> Patch(const std::vector<float>& points, int k, int uo, int vo, double s, double t) {
    std::vector<double> out(k, 0.0);
    for (int i = 0; i < uo; ++i)
        for (int j = 0; j < vo; ++j)
            for (int c = 0; c < k; ++c) out[c] += Bernstein(uo, i, s) * Bernstein(vo, j, t) * points[(i * vo + j) * k + c];
    return out;
}

class EvalTest : public PixelTest {
protected:
    void SetUp() override {
        PixelTest::SetUp();
        g_sent.clear();
    }
    void TearDown() override {
        if (recording_) Unrecord();
        PixelTest::TearDown();
    }
    // From here on the vertex entries of the copy in force record what they get.
    void Record() {
        GlEntry* slots = const_cast<GlEntry*>(GlSlotsInForce(ctx));
        const std::pair<GlSlot, GlEntry> recorders[] = {
            {kSlot_glBegin, reinterpret_cast<GlEntry>(&RecBegin)},
            {kSlot_glEnd, reinterpret_cast<GlEntry>(&RecEnd)},
            {kSlot_glColor4fv, reinterpret_cast<GlEntry>(&RecColor)},
            {kSlot_glNormal3fv, reinterpret_cast<GlEntry>(&RecNormal)},
            {kSlot_glTexCoord1fv, reinterpret_cast<GlEntry>(&RecTex1)},
            {kSlot_glTexCoord2fv, reinterpret_cast<GlEntry>(&RecTex2)},
            {kSlot_glTexCoord3fv, reinterpret_cast<GlEntry>(&RecTex3)},
            {kSlot_glTexCoord4fv, reinterpret_cast<GlEntry>(&RecTex4)},
            {kSlot_glVertex3fv, reinterpret_cast<GlEntry>(&RecVertex3)},
            {kSlot_glVertex4fv, reinterpret_cast<GlEntry>(&RecVertex4)},
        };
        for (const auto& [slot, entry] : recorders) {
            saved_.push_back({slot, slots[slot]});
            slots[slot] = entry;
        }
        recording_ = true;
    }
    void Unrecord() {
        GlEntry* slots = const_cast<GlEntry*>(GlSlotsInForce(ctx));
        for (const auto& [slot, entry] : saved_) slots[slot] = entry;
        saved_.clear();
        recording_ = false;
    }
    std::vector<Sent> Named(const std::string& what) const {
        std::vector<Sent> out;
        for (const Sent& s : g_sent)
            if (s.what == what) out.push_back(s);
        return out;
    }
    // The vertices of each primitive, as (x, y) of a position.
    std::vector<std::vector<std::pair<float, float>>> Strips() const {
        std::vector<std::vector<std::pair<float, float>>> out;
        for (const Sent& s : g_sent) {
            if (s.what == "Begin") out.emplace_back();
            else if (s.what.rfind("Vertex", 0) == 0 && !out.empty()) out.back().push_back({s.v[0], s.v[1]});
        }
        return out;
    }

    bool recording_ = false;
    std::vector<std::pair<GlSlot, GlEntry>> saved_;
};

// A plane patch whose x and y are the parameters: position (s, t, 0).
void PlanePatch() {
    const float p[2][2][3] = {{{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}}};
    GL::Map2f(kMap2Vertex3, 0, 1, 6, 2, 0, 1, 3, 2, &p[0][0][0]);
}

TEST_F(EvalTest, AFreshContextHasTheDefaultMapsAndGrids) {
    float v[16] = {};
    GL::GetMapfv(kMap1Vertex4, GL_ORDER, v);
    EXPECT_EQ(v[0], 1.0f);
    GL::GetMapfv(kMap1Vertex4, GL_DOMAIN, v);
    EXPECT_EQ(std::vector<float>(v, v + 2), (std::vector<float>{0, 1}));
    GL::GetMapfv(kMap1Vertex4, GL_COEFF, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{0, 0, 0, 1}));
    GLint orders[2] = {};
    GL::GetMapiv(GL_MAP2_COLOR_4, GL_ORDER, orders);
    EXPECT_EQ(orders[0], 1);
    EXPECT_EQ(orders[1], 1);
    GL::GetMapfv(GL_MAP2_COLOR_4, GL_DOMAIN, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{0, 1, 0, 1}));
    GL::GetMapfv(GL_MAP2_COLOR_4, GL_COEFF, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{1, 1, 1, 1}));
    // The normal map's default point is (0, 0, 1); the index map's 1.
    GL::GetMapfv(kMap2Normal, GL_COEFF, v);
    EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{0, 0, 1}));
    GL::GetMapfv(kMap1Index, GL_COEFF, v);
    EXPECT_EQ(v[0], 1.0f);
    GL::GetFloatv(GL_MAP1_GRID_DOMAIN, v);
    EXPECT_EQ(std::vector<float>(v, v + 2), (std::vector<float>{0, 1}));
    GLint n[2] = {};
    GL::GetIntegerv(GL_MAP2_GRID_SEGMENTS, n);
    EXPECT_EQ(n[0], 1);
    EXPECT_EQ(n[1], 1);
    GL::GetIntegerv(kGlMaxEvalOrder, n);
    EXPECT_EQ(n[0], 30);
    EXPECT_EQ(GL::GetError(), GL_NO_ERROR);
}

TEST_F(EvalTest, MapDefinitionsAreCheckedBeforeAnythingChanges) {
    std::vector<float> p(4 * 31, 0.5f);
    GL::Map1f(kMap1Vertex3, 0, 1, 3, 30, p.data());  // order 30 is accepted
    ASSERT_EQ(GL::GetError(), GL_NO_ERROR);
    struct Case {
        const char* what;
        GLenum target;
        float u1, u2;
        GLint stride, order;
        GLenum error;
    } cases[] = {
        {"order 31", kMap1Vertex3, 0, 1, 3, 31, GL_INVALID_VALUE},
        {"order 0", kMap1Vertex3, 0, 1, 3, 0, GL_INVALID_VALUE},
        {"u1 = u2", kMap1Vertex3, 2, 2, 3, 4, GL_INVALID_VALUE},
        {"stride below the components", kMap1Vertex3, 0, 1, 2, 4, GL_INVALID_VALUE},
        {"a two-dimensional target", kMap2Vertex3, 0, 1, 3, 4, GL_INVALID_ENUM},
        {"not a map", GL_AUTO_NORMAL, 0, 1, 3, 4, GL_INVALID_ENUM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GL::Map1f(c.target, c.u1, c.u2, c.stride, c.order, p.data());
        EXPECT_EQ(GL::GetError(), c.error);
        GLint order = 0;
        GL::GetMapiv(kMap1Vertex3, GL_ORDER, &order);
        EXPECT_EQ(order, 30);  // the previous map stays in force
    }
    const float q[2][2][3] = {};
    for (const auto& [uo, vo, u1, u2, v1, v2, us, vs] :
         std::vector<std::tuple<GLint, GLint, float, float, float, float, GLint, GLint>>{
             {31, 2, 0, 1, 0, 1, 6, 3}, {2, 0, 0, 1, 0, 1, 6, 3}, {2, 2, 0, 1, 1, 1, 6, 3}, {2, 2, 0, 1, 0, 1, 6, 2}}) {
        GL::Map2f(kMap2Vertex3, u1, u2, us, uo, v1, v2, vs, vo, &q[0][0][0]);
        EXPECT_EQ(GL::GetError(), GL_INVALID_VALUE) << uo << " " << vo << " " << vs;
    }
    // Inside glBegin/glEnd: GL_INVALID_OPERATION, and queries write nothing.
    GL::Begin(GL_POINTS);
    GL::Map1f(kMap1Vertex3, 0, 1, 3, 2, p.data());
    float untouched = -7;
    GL::GetMapfv(kMap1Vertex3, GL_ORDER, &untouched);
    GL::End();
    EXPECT_EQ(GL::GetError(), GL_INVALID_OPERATION);
    EXPECT_EQ(untouched, -7.0f);
    GL::GetMapfv(kMap1Vertex3, GL_ORDER + 7, &untouched);
    EXPECT_EQ(GL::GetError(), GL_INVALID_ENUM);
    EXPECT_EQ(untouched, -7.0f);
}

TEST_F(EvalTest, PointsArePackedTransposedAndReadBackInEveryForm) {
    // v-major input (ustride 3, vstride 3 x uorder) is stored u-major.
    const float vmajor[3][2][3] = {{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}, {{0, 2, 0}, {1, 2, 0}}};
    GL::Map2f(kMap2Vertex3, 0, 1, 3, 2, 0, 1, 6, 3, &vmajor[0][0][0]);
    float got[18];
    GL::GetMapfv(kMap2Vertex3, GL_COEFF, got);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(got[(i * 3 + j) * 3 + c], vmajor[j][i][c]) << i << j << c;
    // u-major input stays as given.
    GL::Map2f(kMap2Vertex3, 0, 1, 9, 2, 0, 1, 3, 3, &vmajor[0][0][0]);
    GL::GetMapfv(kMap2Vertex3, GL_COEFF, got);
    EXPECT_EQ(std::vector<float>(got, got + 18), std::vector<float>(&vmajor[0][0][0], &vmajor[0][0][0] + 18));
    // A stride wider than the components skips the words between points.
    const float strided[3][5] = {{1, 2, 3, 9, 9}, {4, 5, 6, 9, 9}, {7, 8, 9, 9, 9}};
    GL::Map1f(kMap1Vertex3, 0, 1, 5, 3, &strided[0][0]);
    GL::GetMapfv(kMap1Vertex3, GL_COEFF, got);
    EXPECT_EQ(std::vector<float>(got, got + 9), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Doubles are stored as floats and read back widened.
    const double d[2] = {0.1, 1.0 / 3.0};
    GL::Map1d(kMap1Index, 0.4, 2.6, 1, 2, d);
    double back[2];
    GL::GetMapdv(kMap1Index, GL_COEFF, back);
    EXPECT_EQ(back[0], double(0.1f));
    EXPECT_EQ(back[1], double(float(1.0 / 3.0)));
    GLint domain[2];
    GL::GetMapiv(kMap1Index, GL_DOMAIN, domain);
    EXPECT_EQ(domain[0], 0);
    EXPECT_EQ(domain[1], 3);
    double d2[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    GL::Map2d(kMap2Tex2, -1, 1, 4, 2, 0, 2, 2, 2, d2);
    GL::GetMapfv(kMap2Tex2, GL_COEFF, got);
    EXPECT_EQ(std::vector<float>(got, got + 8), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(GL::GetError(), GL_NO_ERROR);
}

// A control-point array that cannot grow: GL_OUT_OF_MEMORY, the old map
// kept whole.
TEST_F(EvalTest, AFailedAllocationKeepsTheOldMap) {
    const float p[2][3] = {{1, 2, 3}, {4, 5, 6}};
    GL::Map1f(kMap1Vertex3, 0, 1, 3, 2, &p[0][0]);
    std::vector<float> big(3 * 20, 8.0f);
    GlRecordingBackEnd::FailAllocation(1);
    GL::Map1f(kMap1Vertex3, -1, 5, 3, 20, big.data());
    GlRecordingBackEnd::FailAllocation(0);
    EXPECT_EQ(GL::GetError(), GL_OUT_OF_MEMORY);
    float got[6], domain[2];
    GL::GetMapfv(kMap1Vertex3, GL_COEFF, got);
    GL::GetMapfv(kMap1Vertex3, GL_DOMAIN, domain);
    EXPECT_EQ(std::vector<float>(got, got + 6), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(domain[0], 0.0f);
    EXPECT_EQ(domain[1], 1.0f);
}

// The Bernstein sums against de Casteljau in double precision, for every
// order up to 30 at points across a reversed and an offset domain.
TEST_F(EvalTest, EvaluatedPointsFollowTheBernsteinPolynomials) {
    Record();
    GL::Enable(kMap1Vertex4);
    for (int order : {1, 2, 3, 4, 7, 16, 30}) {
        std::vector<float> p(4 * order);
        for (int j = 0; j < order; ++j)
            for (int c = 0; c < 4; ++c) p[4 * j + c] = float(std::sin(0.7 * j + c) * 3 + (c == 3 ? 4 : 0));
        GL::Map1f(kMap1Vertex4, 2.0f, -1.0f, 4, order, p.data());
        for (float u : {2.0f, 1.25f, 0.5f, -0.3f, -1.0f}) {
            g_sent.clear();
            GL::EvalCoord1f(u);
            ASSERT_EQ(g_sent.size(), 1u);
            ASSERT_EQ(g_sent[0].what, "Vertex4");
            const std::vector<double> want = Curve(p, 4, order, (u - 2.0) / (-1.0 - 2.0));
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(g_sent[0].v[c], want[c], 2e-5 * (1 + std::fabs(want[c]))) << order << " " << u << " " << c;
        }
    }
    // A bicubic patch.
    std::vector<float> q(3 * 16);
    for (int k = 0; k < 48; ++k) q[k] = float(std::cos(0.37 * k));
    GL::Map2f(kMap2Vertex3, 0, 2, 12, 4, 1, 3, 3, 4, q.data());
    GL::Disable(kMap1Vertex4);
    GL::Enable(kMap2Vertex3);
    g_sent.clear();
    GL::EvalCoord2f(0.5f, 2.5f);
    const std::vector<Sent> v = Named("Vertex3");
    ASSERT_EQ(v.size(), 1u);
    const std::vector<double> want = Patch(q, 3, 4, 4, 0.25, 0.75);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(v[0].v[c], want[c], 1e-5) << c;
}

// The maps of one and two dimensions by table: each target's component
// count reaches its vertex entry; a disabled map sends nothing.
TEST_F(EvalTest, EveryTargetSendsItsComponentsOnlyWhenEnabled) {
    Record();
    struct Case {
        uint32_t index;
        const char* sent;
        int components;
    } cases[] = {
        {kEvalColor4, "Color", 4},  {kEvalNormal, "Normal", 3}, {kEvalTexture1, "Tex1", 1},
        {kEvalTexture2, "Tex2", 2}, {kEvalTexture3, "Tex3", 3}, {kEvalTexture4, "Tex4", 4},
        {kEvalVertex3, "Vertex3", 3}, {kEvalVertex4, "Vertex4", 4},
    };
    for (const Case& c : cases) {
        for (int dims : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.sent << " dims " << dims);
            const GLenum target = (dims == 1 ? GL_MAP1_COLOR_4 : GL_MAP2_COLOR_4) + c.index;
            std::vector<float> p(4 * c.components);
            for (size_t k = 0; k < p.size(); ++k) p[k] = float(k + 1);
            if (dims == 1) GL::Map1f(target, 0, 1, c.components, 2, p.data());
            else GL::Map2f(target, 0, 1, 2 * c.components, 2, 0, 1, c.components, 2, p.data());
            g_sent.clear();
            dims == 1 ? GL::EvalCoord1d(0.5) : GL::EvalCoord2dv(std::array<double, 2>{0.5, 0.5}.data());
            EXPECT_TRUE(g_sent.empty());  // disabled
            GL::Enable(target);
            dims == 1 ? GL::EvalCoord1d(0.5) : GL::EvalCoord2dv(std::array<double, 2>{0.5, 0.5}.data());
            GL::Disable(target);
            const std::vector<Sent> s = Named(c.sent);
            ASSERT_EQ(s.size(), 1u);
            ASSERT_EQ(s[0].v.size(), size_t(c.components));
            // The middle of the map: the mean of its control points.
            for (int k = 0; k < c.components; ++k) {
                double mean = 0;
                const int points = dims == 1 ? 2 : 4;
                for (int j = 0; j < points; ++j) mean += p[j * c.components + k];
                EXPECT_FLOAT_EQ(s[0].v[k], float(mean / points)) << k;
            }
            EXPECT_EQ(g_sent.size(), 1u);
        }
    }
    EXPECT_EQ(GL::GetError(), GL_NO_ERROR);
}

TEST_F(EvalTest, OnlyTheWidestOfTwoEnabledMapsIsUsedAndTheIndexMapNever) {
    Record();
    const float p3[2][3] = {{0, 0, 0}, {2, 2, 2}}, p4[2][4] = {{0, 0, 0, 1}, {4, 4, 4, 1}};
    const float i1[2] = {3, 5};
    GL::Map1f(kMap1Vertex3, 0, 1, 3, 2, &p3[0][0]);
    GL::Map1f(kMap1Vertex4, 0, 1, 4, 2, &p4[0][0]);
    GL::Map1f(kMap1Tex2, 0, 1, 3, 2, &p3[0][0]);
    GL::Map1f(kMap1Tex4, 0, 1, 4, 2, &p4[0][0]);
    GL::Map1f(kMap1Index, 0, 1, 1, 2, i1);
    for (GLenum t : {kMap1Vertex3, kMap1Vertex4, kMap1Tex2, kMap1Tex4, kMap1Index}) GL::Enable(t);
    GL::EvalCoord1f(0.5f);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0].what, "Tex4");
    EXPECT_EQ(g_sent[1].what, "Vertex4");
    EXPECT_EQ(g_sent[1].v, (std::vector<float>{2, 2, 2, 1}));
}

// When glEvalCoord returns, the current colour, normal and texture
// coordinates are as they were; with no vertex map it sends the others
// alone; inside glBegin/glEnd its vertex is captured like any other.
TEST_F(EvalTest, CurrentValuesAreRestoredAfterAnEvaluation) {
    const float colour[2][4] = {{1, 0, 0, 1}, {0, 0, 1, 1}}, normal[2][3] = {{1, 0, 0}, {0, 1, 0}};
    const float tex[2][2] = {{0, 0}, {1, 1}};
    GL::Map1f(GL_MAP1_COLOR_4, 0, 1, 4, 2, &colour[0][0]);
    GL::Map1f(kMap1Normal, 0, 1, 3, 2, &normal[0][0]);
    GL::Map1f(kMap1Tex2, 0, 1, 2, 2, &tex[0][0]);
    for (GLenum t : {GLenum(GL_MAP1_COLOR_4), kMap1Normal, kMap1Tex2}) GL::Enable(t);
    const float c0[4] = {0.25f, 0.5f, 0.75f, 1}, n0[4] = {0, 0, 1, 1}, t0[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    __glSetCurrent(ctx, kAttrColor, c0);
    __glSetCurrent(ctx, kAttrNormal, n0);
    __glSetCurrent(ctx, kAttrTexture0, t0);
    Record();
    GL::EvalCoord1f(0.5f);
    EXPECT_EQ(g_sent.size(), 3u);  // colour, texture, normal; no vertex
    EXPECT_TRUE(Named("Vertex3").empty());
    EXPECT_EQ(Named("Color").at(0).v, (std::vector<float>{0.5f, 0, 0.5f, 1}));
    EXPECT_EQ(Named("Tex2").at(0).v, (std::vector<float>{0.5f, 0.5f}));
    float c[4], n[4], t[4];
    __glGetCurrent(ctx, kAttrColor, c);
    __glGetCurrent(ctx, kAttrNormal, n);
    __glGetCurrent(ctx, kAttrTexture0, t);
    EXPECT_EQ(std::vector<float>(c, c + 4), std::vector<float>(c0, c0 + 4));
    EXPECT_EQ(std::vector<float>(n, n + 3), std::vector<float>(n0, n0 + 3));
    EXPECT_EQ(std::vector<float>(t, t + 4), std::vector<float>(t0, t0 + 4));
    // Through the real vertex path: one point inside glBegin/glEnd.
    Unrecord();
    const float line[2][3] = {{0, 0, 0}, {4, 2, 0}};
    GL::Map1f(kMap1Vertex3, 0, 1, 3, 2, &line[0][0]);
    GL::Enable(kMap1Vertex3);
    GL::Begin(GL_POINTS);
    GL::EvalCoord1f(0.25f);
    GL::End();
    GlStub<void(GLAPIENTRY*)()>(kSlot_glFlush)();
    ASSERT_EQ(backend.draws.size(), 1u);
    EXPECT_EQ(backend.draws[0].desc.vertex_count, 1u);
    EXPECT_EQ(backend.draws[0].Attribute(0, 0)[0], 1.0f);
}

// GL_AUTO_NORMAL: the normal is du x dv normalised, the normal map is not
// evaluated, an order-1 map gives the zero normal, a homogeneous map's
// derivatives are taken through w.
TEST_F(EvalTest, AutoNormalReplacesTheNormalMap) {
    Record();
    const float n[4][3] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
    GL::Map2f(kMap2Normal, 0, 1, 6, 2, 0, 1, 3, 2, &n[0][0]);
    PlanePatch();  // position (s, t, 0): du = (1, 0, 0), dv = (0, 1, 0)
    GL::Enable(kMap2Normal);
    GL::Enable(kMap2Vertex3);
    GL::Enable(GL_AUTO_NORMAL);
    GL::EvalCoord2f(0.3f, 0.6f);
    ASSERT_EQ(Named("Normal").size(), 1u);
    EXPECT_EQ(Named("Normal")[0].v, (std::vector<float>{0, 0, 1}));
    // A homogeneous plane scaled through w: the same direction.
    const float w[2][2][4] = {{{0, 0, 0, 2}, {0, 2, 0, 2}}, {{4, 0, 0, 4}, {4, 4, 0, 4}}};
    GL::Map2f(kMap2Vertex4, 0, 1, 8, 2, 0, 1, 4, 2, &w[0][0][0]);
    GL::Enable(kMap2Vertex4);
    g_sent.clear();
    GL::EvalCoord2f(0.5f, 0.5f);
    ASSERT_EQ(Named("Normal").size(), 1u);
    const std::vector<float> hn = Named("Normal")[0].v;
    EXPECT_NEAR(hn[0], 0, 1e-6);
    EXPECT_NEAR(hn[1], 0, 1e-6);
    EXPECT_NEAR(hn[2], 1, 1e-6);
    // Order 1 in both directions: no derivative, the zero normal.
    const float one[3] = {1, 2, 3};
    GL::Disable(kMap2Vertex4);
    GL::Map2f(kMap2Vertex3, 0, 1, 3, 1, 0, 1, 3, 1, one);
    g_sent.clear();
    GL::EvalCoord2f(0.5f, 0.5f);
    ASSERT_EQ(Named("Normal").size(), 1u);
    EXPECT_EQ(Named("Normal")[0].v, (std::vector<float>{0, 0, 0}));
    // Without GL_AUTO_NORMAL the normal map is used again.
    GL::Disable(GL_AUTO_NORMAL);
    g_sent.clear();
    GL::EvalCoord2f(0.5f, 0.5f);
    EXPECT_EQ(Named("Normal").at(0).v, (std::vector<float>{9, 9, 9}));
}

// The meshes' vertex orders: GL_FILL quad strips from v's end down, GL_LINE
// strips as the rows and the closing edge, GL_POINT every point once.
TEST_F(EvalTest, MeshesSendTheirPointsInTheirOrder) {
    Record();
    PlanePatch();
    GL::Enable(kMap2Vertex3);
    GL::MapGrid2f(1, 0, 1, 2, 0, 1);  // u 0, 1; v 0, 0.5, 1
    using P = std::pair<float, float>;
    using Strip = std::vector<P>;
    GL::EvalMesh2(GL_FILL, 0, 1, 0, 2);
    EXPECT_EQ(Strips(), (std::vector<Strip>{{P{0, 1}, P{1, 1}, P{0, 0.5f}, P{1, 0.5f}, P{0, 0}, P{1, 0}}}));
    EXPECT_EQ(g_sent.front().v[0], float(GL_QUAD_STRIP));
    g_sent.clear();
    GL::MapGrid2f(1, 0, 1, 1, 0, 1);
    GL::EvalMesh2(GL_LINE, 0, 1, 0, 1);
    EXPECT_EQ(Strips(), (std::vector<Strip>{{P{0, 1}, P{0, 0}, P{1, 0}}, {P{0, 1}, P{1, 1}}, {P{1, 1}, P{1, 0}}}));
    g_sent.clear();
    GL::EvalMesh2(GL_POINT, 0, 1, 0, 1);
    EXPECT_EQ(Strips(), (std::vector<Strip>{{P{0, 0}, P{0, 1}, P{1, 0}, P{1, 1}}}));
    EXPECT_EQ(g_sent.front().v[0], float(GL_POINTS));

    const float line[2][3] = {{0, 0, 0}, {3, 6, 0}};
    GL::Map1f(kMap1Vertex3, 0, 1, 3, 2, &line[0][0]);
    GL::Enable(kMap1Vertex3);
    GL::MapGrid1f(3, 0, 1);
    g_sent.clear();
    GL::EvalMesh1(GL_LINE, 0, 3);
    EXPECT_EQ(Strips(), (std::vector<Strip>{{P{0, 0}, P{1, 2}, P{2, 4}, P{3, 6}}}));
    EXPECT_EQ(g_sent.front().v[0], float(GL_LINE_STRIP));
    g_sent.clear();
    GL::EvalMesh1(GL_LINE, 3, 1);  // an empty range: an empty pair
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[1].what, "End");
    g_sent.clear();
    GL::EvalPoint1(2);
    EXPECT_EQ(Strips().size(), 0u);
    EXPECT_EQ(Named("Vertex3").at(0).v, (std::vector<float>{2, 4, 0}));
}

// Empty grids and bad modes.
TEST_F(EvalTest, EmptyGridsDrawNothingAndBadModesAreRefused) {
    Record();
    PlanePatch();
    GL::Enable(kMap2Vertex3);
    for (GLint steps : {0, -3}) {
        SCOPED_TRACE(steps);
        g_sent.clear();
        GL::MapGrid2f(steps, 0, 1, 2, 0, 1);
        for (GLenum mode : {GL_POINT, GL_LINE, GL_FILL}) GL::EvalMesh2(mode, 0, 1, 0, 1);
        GL::MapGrid1f(steps, 0, 1);
        GL::EvalMesh1(GL_LINE, 0, 1);
        EXPECT_TRUE(g_sent.empty());
        EXPECT_EQ(GL::GetError(), GL_NO_ERROR);
    }
    // glEvalPoint on an axis of 0 steps: the axis start, never a non-finite value.
    const float line[2][3] = {{0, 0, 0}, {3, 6, 0}};
    GL::Map1f(kMap1Vertex3, 0, 1, 3, 2, &line[0][0]);
    GL::Enable(kMap1Vertex3);
    GL::MapGrid1f(0, 0.5f, 1);
    GL::EvalPoint1(4);
    EXPECT_EQ(Named("Vertex3").at(0).v, (std::vector<float>{1.5f, 3, 0}));
    g_sent.clear();
    GL::EvalMesh1(GL_FILL, 0, 1);
    EXPECT_EQ(GL::GetError(), GL_INVALID_ENUM);
    GL::EvalMesh2(GL_POINT + 9, 0, 1, 0, 1);
    EXPECT_EQ(GL::GetError(), GL_INVALID_ENUM);
    EXPECT_TRUE(g_sent.empty());
    Unrecord();
    GL::Begin(GL_POINTS);
    GL::EvalMesh1(GL_LINE, 0, 1);
    GL::End();
    EXPECT_EQ(GL::GetError(), GL_INVALID_OPERATION);
}

// The last grid point is the axis end exactly, whatever the step's rounding.
TEST_F(EvalTest, TheLastGridPointIsTheAxisEnd) {
    for (const auto& [start, end, steps] :
         std::vector<std::tuple<float, float, int>>{{0.1f, 0.7f, 3}, {-1.3f, 2.9f, 7}, {0, 1, 49}, {5, -0.3f, 11}}) {
        const GlEvalGrid axis{start, end, steps};
        EXPECT_EQ(__glEvalGridValue(axis, steps), end);
        EXPECT_NEAR(__glEvalGridValue(axis, 1), start + (end - start) / steps, 1e-6);
    }
}

// A row wider than the 1024 recorded points gives the same vertices; the
// recorded interior points are replayed (the replay sends all four texture
// coordinates), the columns beyond 1024 evaluated afresh.
TEST_F(EvalTest, WideRowsGiveTheSameVerticesAsNarrowOnes) {
    Record();
    PlanePatch();
    const float tex[2][2][2] = {{{0, 0}, {0, 1}}, {{1, 0}, {1, 1}}};
    GL::Map2f(kMap2Tex2, 0, 1, 4, 2, 0, 1, 2, 2, &tex[0][0][0]);
    GL::Enable(kMap2Vertex3);
    GL::Enable(kMap2Tex2);
    constexpr int kColumns = 1100;
    GL::MapGrid2f(3, 0, 1, kColumns, 0, 1);
    GL::EvalMesh2(GL_FILL, 0, 3, 0, kColumns);
    const auto wide = Strips();
    ASSERT_EQ(wide.size(), 3u);
    // Rows 2 and 3 replay their lower edge for the first 1024 columns.
    EXPECT_EQ(Named("Tex4").size(), 2u * 1024);
    EXPECT_EQ(Named("Tex2").size(), 3u * 2 * (kColumns + 1) - 2u * 1024);
    // The same columns drawn in narrow pieces.
    for (int first = 0; first < kColumns; first += 100) {
        g_sent.clear();
        GL::EvalMesh2(GL_FILL, 0, 3, first, first + 100);
        const auto narrow = Strips();
        ASSERT_EQ(narrow.size(), 3u);
        for (size_t row = 0; row < 3; ++row) {
            // Strips run from v's end down: column j is pair (kColumns - j).
            for (int j = first; j <= first + 100; ++j) {
                const size_t w = 2 * size_t(kColumns - j), n = 2 * size_t(first + 100 - j);
                ASSERT_EQ(wide[row][w], narrow[row][n]) << row << " " << j;
                ASSERT_EQ(wide[row][w + 1], narrow[row][n + 1]) << row << " " << j;
            }
        }
    }
    g_sent.clear();
    GL::EvalMesh2(GL_LINE, 0, 2, 0, kColumns);
    const auto lines = Strips();
    // Each row: a strip per column, then the closing edge of kColumns + 1 points.
    ASSERT_EQ(lines.size(), 2u * (kColumns + 1) + 1);
    EXPECT_EQ(lines.back().size(), size_t(kColumns + 1));
    // The closing edge is the last row's upper one, at u(2) = 2 x (1 / 3).
    const float u2 = 2 * (1.0f / 3);
    EXPECT_EQ(lines.back().front(), (std::pair<float, float>{u2, 1}));
    EXPECT_EQ(lines.back().back(), (std::pair<float, float>{u2, 0}));
}

// Through the real vertex path: the quad strips of a bicubic patch reach
// the back end with the positions the patch gives at the grid points.
TEST_F(EvalTest, ABicubicPatchReachesTheBackEndAsItsQuadStrips) {
    std::vector<float> q(3 * 16);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            q[(i * 4 + j) * 3 + 0] = float(i);
            q[(i * 4 + j) * 3 + 1] = float(j);
            q[(i * 4 + j) * 3 + 2] = float((i - 1.5) * (j - 1.5) * 0.25);
        }
    GL::Map2f(kMap2Vertex3, 0, 1, 12, 4, 0, 1, 3, 4, q.data());
    GL::Enable(kMap2Vertex3);
    GL::MapGrid2f(4, 0, 1, 4, 0, 1);
    GL::EvalMesh2(GL_FILL, 0, 4, 0, 4);
    GlStub<void(GLAPIENTRY*)()>(kSlot_glFlush)();
    ASSERT_EQ(GL::GetError(), GL_NO_ERROR);
    // Every vertex the back end drew, in order.
    std::vector<std::vector<float>> drawn;
    for (const GlDrawSnapshot& d : backend.draws)
        for (uint32_t v = d.desc.first_vertex; v < d.desc.first_vertex + d.desc.vertex_count; ++v)
            drawn.push_back(d.Attribute(v, 0));
    // The strips computed here: rows of u, each from v = 1 down to 0.
    std::vector<std::vector<double>> want;
    for (int i = 0; i < 4; ++i)
        for (int j = 4; j >= 0; --j)
            for (int di : {0, 1}) want.push_back(Patch(q, 3, 4, 4, (i + di) / 4.0, j / 4.0));
    ASSERT_EQ(drawn.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(drawn[k][c], want[k][c], 1e-5) << k << " " << c;
}

}  // namespace
}  // namespace nivra_test
