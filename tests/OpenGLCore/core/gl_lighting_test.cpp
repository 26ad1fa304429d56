// Lighting, material and fog through the entry stubs: stores, marks,
// checks and flushes, eye-space positions, integer colours, fog indexes,
// material faces and colour material.
#include <climits>
#include <functional>

#include "tests/OpenGLCore/core/gl_state_fixture.h"

namespace nivra_test {
namespace {

using LightingTest = GlStateTest;
using Vee = void(GLAPIENTRY*)(GLenum, GLenum);
using Veei = void(GLAPIENTRY*)(GLenum, GLenum, GLint);

void Lightf(GLenum l, GLenum p, float v) { Gl<Veef>(kSlot_glLightf)(l, p, v); }
void Lightfv(GLenum l, GLenum p, const float* v) { Gl<Veefv>(kSlot_glLightfv)(l, p, v); }
void Fogf(GLenum p, float v) { Gl<Vef>(kSlot_glFogf)(p, v); }

// One call with its expected outcome. The flushes field states whether the pending batch must be
// gone afterwards, which also fixes whether an error is found before or after the flush.
struct Case {
    const char* name;
    std::function<void()> call;
    GLenum error;
    bool flushes;
};

// Runs each case from the same start: no error recorded and a batch of three vertices pending.
// Pass changes as false for calls that must be refused; lighting and fog state are then held to be
// untouched.
void RunCases(LightingTest* t, GlContext* ctx, const Case* cases, size_t n, bool changes) {
    for (size_t k = 0; k < n; ++k) {
        const Case& c = cases[k];
        ctx->state.error = 0;
        ctx->imm.begin_mode = 3;
        ctx->imm.vertex_count = 3;
        // Snapshots are taken for each case, so a failure names the call that did the damage and
        // not a later one.
        GlLightingState lighting = ctx->state.lighting;
        GlFogState fog = ctx->state.fog;
        c.call();
        EXPECT_EQ(ctx->state.error, c.error) << c.name;
        // A flush brings begin_mode back to 0. Cases that call Inside() end with it nonzero, so
        // they count as not flushed.
        EXPECT_EQ(ctx->imm.begin_mode == 0, c.flushes) << c.name;
        if (!changes) {
            // Comparing bytes instead of values also works for floats that hold NaN, which never
            // compare equal to themselves.
            EXPECT_EQ(std::memcmp(&lighting, &ctx->state.lighting, sizeof lighting), 0) << c.name;
            EXPECT_EQ(std::memcmp(&fog, &ctx->state.fog, sizeof fog), 0) << c.name;
        }
    }
    (void)t;
}

// Checks both the limits of each parameter and the point at which a bad value is noticed. A call
// that flushes before it finds the error still draws the pending batch, although it stores
// nothing.
TEST_F(LightingTest, RangeChecksAndTheirPlaceAroundTheFlush) {
    // Values that sit exactly on an inclusive limit. A spot cutoff may be 0 to 90 or the single
    // value 180, hence two rows. Shininess does not flush because lighting is off; the material
    // test below shows the lit case.
    const Case kAccepted[] = {
        {"cutoff 180", [] { Lightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180); }, 0, true},
        {"cutoff 90", [] { Lightf(GL_LIGHT0, GL_SPOT_CUTOFF, 90); }, 0, true},
        {"exponent 128", [] { Lightf(GL_LIGHT0 + 7, GL_SPOT_EXPONENT, 128); }, 0, true},
        {"attenuation 0", [] { Lightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0); }, 0, true},
        {"shininess 128", [] { Gl<Veef>(kSlot_glMaterialf)(GL_FRONT, GL_SHININESS, 128); }, 0, false},
        {"fog density 0", [] { Fogf(GL_FOG_DENSITY, 0); }, 0, true},
        {"fog mode truncated", [] { Fogf(GL_FOG_MODE, 2049.9f); }, 0, true},
    };
    RunCases(this, ctx, kAccepted, std::size(kAccepted), true);
    // 2049.9 is cut to 2049, which is 0x801 or GL_EXP2. Rounding to the nearest integer would give
    // 2050 and no valid mode.
    EXPECT_EQ(ctx->state.fog.mode, GL_EXP2);
    EXPECT_EQ(ctx->state.lighting.light[7].exponent, 128.0f);
    const float colour[4] = {1, 1, 1, 1};
    // Range errors of lights and of fog density come after the flush, bad light numbers before it.
    // Names vary by entry: glLightfv finds a bad one after the flush, glLightiv before. The NaN
    // rows need range checks that ask whether a value is inside the limits, since every ordered
    // comparison with NaN is false.
    const Case kRefused[] = {
        {"cutoff 90.5", [] { Lightf(GL_LIGHT0, GL_SPOT_CUTOFF, 90.5f); }, GL_INVALID_VALUE, true},
        {"cutoff -1", [] { Lightf(GL_LIGHT0, GL_SPOT_CUTOFF, -1); }, GL_INVALID_VALUE, true},
        {"cutoff NaN", [] { Lightf(GL_LIGHT0, GL_SPOT_CUTOFF, NAN); }, GL_INVALID_VALUE, true},
        {"exponent 129", [] { Lightf(GL_LIGHT0, GL_SPOT_EXPONENT, 129); }, GL_INVALID_VALUE, true},
        {"exponent NaN", [] { Lightf(GL_LIGHT0, GL_SPOT_EXPONENT, NAN); }, GL_INVALID_VALUE, true},
        {"attenuation negative", [] { Lightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, -1); }, GL_INVALID_VALUE, true},
        {"attenuation NaN", [] { Lightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, NAN); }, GL_INVALID_VALUE, true},
        {"light 8", [&] { Lightfv(GL_LIGHT0 + 8, GL_DIFFUSE, colour); }, GL_INVALID_ENUM, false},
        {"light below 0", [&] { Lightfv(GL_LIGHT0 - 1, GL_DIFFUSE, colour); }, GL_INVALID_ENUM, false},
        {"lightf of a colour", [] { Lightf(GL_LIGHT0, GL_AMBIENT, 1); }, GL_INVALID_ENUM, false},
        {"lightfv name after the flush", [&] { Lightfv(GL_LIGHT0, GL_QUADRATIC_ATTENUATION + 1, colour); },
         GL_INVALID_ENUM, true},
        {"lightiv name", [] { const GLint v[4] = {}; Gl<Veeiv>(kSlot_glLightiv)(GL_LIGHT0, GL_AMBIENT - 1, v); },
         GL_INVALID_ENUM, false},
        {"light model scalar ambient", [] { Gl<Vef>(kSlot_glLightModelf)(GL_LIGHT_MODEL_AMBIENT, 1); },
         GL_INVALID_ENUM, false},
        {"light model name after the flush", [&] { Gl<Vefv>(kSlot_glLightModelfv)(0x1234, colour); }, GL_INVALID_ENUM,
         true},
        {"colour control", [] { Gl<Vei>(kSlot_glLightModeli)(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SINGLE_COLOR - 1); },
         GL_INVALID_ENUM, true},
        {"colour material mode", [] { Gl<Vee>(kSlot_glColorMaterial)(GL_FRONT, GL_SHININESS); }, GL_INVALID_ENUM, false},
        {"colour material face", [] { Gl<Vee>(kSlot_glColorMaterial)(GL_LEFT, GL_DIFFUSE); }, GL_INVALID_ENUM, false},
        {"shininess 129", [] { Gl<Veef>(kSlot_glMaterialf)(GL_FRONT, GL_SHININESS, 129); }, GL_INVALID_VALUE, false},
        {"shininess NaN", [] { Gl<Veef>(kSlot_glMaterialf)(GL_FRONT, GL_SHININESS, NAN); }, GL_INVALID_VALUE, false},
        {"materialf of a colour", [] { Gl<Veef>(kSlot_glMaterialf)(GL_FRONT, GL_AMBIENT, 1); }, GL_INVALID_ENUM, false},
        {"material face", [&] { Gl<Veefv>(kSlot_glMaterialfv)(GL_LEFT, GL_AMBIENT, colour); }, GL_INVALID_ENUM, false},
        {"material name", [&] { Gl<Veefv>(kSlot_glMaterialfv)(GL_FRONT, GL_POSITION, colour); }, GL_INVALID_ENUM, false},
        {"fog none", [] { Gl<Vei>(kSlot_glFogi)(GL_FOG_MODE, GL_NONE); }, GL_INVALID_ENUM, false},
        {"fog mode NaN", [] { Fogf(GL_FOG_MODE, NAN); }, GL_INVALID_ENUM, false},
        {"fog density negative", [] { Fogf(GL_FOG_DENSITY, -1); }, GL_INVALID_VALUE, true},
        {"fog density NaN", [] { Fogf(GL_FOG_DENSITY, NAN); }, GL_INVALID_VALUE, true},
        {"fog scalar colour", [] { Fogf(GL_FOG_COLOR, 1); }, GL_INVALID_ENUM, false},
        {"fog source", [] { Fogf(GL_FOG_COORDINATE_SOURCE, GL_FOG_COORDINATE - 1); }, GL_INVALID_ENUM, true},
        {"fogfv name", [&] { Gl<Vefv>(kSlot_glFogfv)(GL_FOG_INDEX - 1, colour); }, GL_INVALID_ENUM, false},
        {"light inside", [&] { Inside(), Lightfv(GL_LIGHT0, GL_DIFFUSE, colour); }, GL_INVALID_OPERATION, false},
        {"model inside", [&] { Inside(), Gl<Vefv>(kSlot_glLightModelfv)(GL_LIGHT_MODEL_AMBIENT, colour); },
         GL_INVALID_OPERATION, false},
        {"fog inside", [&] { Inside(), Fogf(GL_FOG_START, 1); }, GL_INVALID_OPERATION, false},
        {"colour material inside", [&] { Inside(), Gl<Vee>(kSlot_glColorMaterial)(GL_FRONT, GL_DIFFUSE); },
         GL_INVALID_OPERATION, false},
    };
    Clean();
    RunCases(this, ctx, kRefused, std::size(kRefused), false);
    // The last refused case went inside glBegin/glEnd and RunCases does not leave it again.
    // Without this reset the queries below would report GL_INVALID_OPERATION.
    ctx->imm.begin_mode = 0;
    // Takes away the error left by the last case, because RunCases only looks at the field and
    // does not clear it.
    Error();
    // Queries.
    float out[4] = {};
    // Names that are fine for setting, such as both faces or ambient and diffuse together, stand
    // for two values and so have no single answer to a query.
    Gl<Veefv>(kSlot_glGetMaterialfv)(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, out);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
    Gl<Veefv>(kSlot_glGetMaterialfv)(GL_FRONT_AND_BACK, GL_AMBIENT, out);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
    Gl<Veefv>(kSlot_glGetLightfv)(GL_LIGHT0 + 8, GL_AMBIENT, out);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
    Inside();
    Gl<Veefv>(kSlot_glGetLightfv)(GL_LIGHT0, GL_AMBIENT, out);
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
}

// Positions and spot directions are transformed by the modelview matrix in force at the time of
// the glLight call, and glGetLight answers the transformed values. Each case sets a matrix, stores
// a vector and reads it back.
TEST_F(LightingTest, PositionsAndDirectionsInEyeSpace) {
    const struct {
        const char* name;
        std::function<void()> modelview;
        GLenum pname;
        // A position with w of 0 is a direction and is stored at unit length: (0, 3, 4) has length
        // 5 and becomes (0, 0.6, 0.8), whatever the translation. With w of 1 the translation
        // counts, so x goes from 1 to 11. A zero vector has no length to divide by: a position
        // becomes (0, 0, 1, 0), a spot direction stays zero.
        float in[4], eye[4];
    } kCases[] = {
        {"point under a translation", [] { Gl<V3f>(kSlot_glTranslatef)(10, 0, 0); }, GL_POSITION, {1, 2, 3, 1},
         {11, 2, 3, 1}},
        {"zero position", [] { Gl<V3f>(kSlot_glTranslatef)(10, 0, 0); }, GL_POSITION, {0, 0, 0, 0}, {0, 0, 1, 0}},
        {"direction normalised", [] {}, GL_POSITION, {0, 0, 5, 0}, {0, 0, 1, 0}},
        {"direction rotated", [] { Gl<V4f>(kSlot_glRotatef)(90, 0, 0, 1); }, GL_POSITION, {1, 0, 0, 0}, {0, 1, 0, 0}},
        {"direction not moved", [] { Gl<V3f>(kSlot_glTranslatef)(10, 0, 0); }, GL_POSITION, {0, 3, 4, 0},
         {0, 0.6f, 0.8f, 0}},
        {"spot direction", [] { Gl<V3f>(kSlot_glTranslatef)(10, 0, 0); }, GL_SPOT_DIRECTION, {0, 0, -2, 0},
         {0, 0, -1, 0}},
        {"zero spot direction", [] {}, GL_SPOT_DIRECTION, {0, 0, 0, 0}, {0, 0, 0, 0}},
        // Directions follow the modelview's 3x3 part (a normal would follow
        // its inverse-transpose): (2, 1, 0) normalised.
        {"direction under a scale", [] { Gl<V3f>(kSlot_glScalef)(2, 1, 1); }, GL_POSITION, {1, 1, 0, 0},
         {0.8944272f, 0.4472136f, 0, 0}},
        {"spot direction under a scale", [] { Gl<V3f>(kSlot_glScalef)(2, 1, 1); }, GL_SPOT_DIRECTION, {1, 1, 0, 0},
         {0.8944272f, 0.4472136f, 0, 0}},
        {"spot direction rotated", [] { Gl<V4f>(kSlot_glRotatef)(90, 1, 0, 0); }, GL_SPOT_DIRECTION, {0, 0, -1, 0},
         {0, 1, 0, 0}},
    };
    for (const auto& c : kCases) {
        // Matrix calls multiply onto the current matrix, so without this the cases would build on
        // each other.
        Gl<V0>(kSlot_glLoadIdentity)();
        c.modelview();
        // Comes after the matrix calls, so that only the marks made by Lightfv are compared below.
        Clean();
        Lightfv(GL_LIGHT0 + 1, c.pname, c.in);
        // Light 1 is used throughout: its own word tells a position (0x10) from a spot direction
        // (0x100), and word 5 gets 1 << 1 = 0x2 for either.
        EXPECT_EQ(ctx->marks.light[1], c.pname == GL_POSITION ? 0x10u : 0x100u) << c.name;
        EXPECT_EQ(Word(5), 0x2u) << c.name;
        float out[4] = {9, 9, 9, 9};
        Gl<Veefv>(kSlot_glGetLightfv)(GL_LIGHT0 + 1, c.pname, out);
        int n = c.pname == GL_POSITION ? 4 : 3;
        for (int i = 0; i < n; ++i) EXPECT_NEAR(out[i], c.eye[i], 1e-5) << c.name << " " << i;
        if (c.pname == GL_SPOT_DIRECTION) {
            EXPECT_EQ(out[3], 9.0f);  // three values answered
        }
    }
    // A later matrix change does not move the light.
    Gl<V3f>(kSlot_glTranslatef)(100, 0, 0);
    EXPECT_NEAR(ctx->state.lighting.light[1].eye_direction[2], 0.0f, 1e-6);
}

TEST_F(LightingTest, IntegerColoursAndQueries) {
    // An integer colour c is read as (2c + 1) / (2^32 - 1). INT_MAX gives 1, INT_MIN gives -1, and
    // 0 gives the tiny 1 / (2^32 - 1), about 2.33e-10, instead of an exact zero.
    const GLint big[4] = {INT_MAX, 0, INT_MIN, INT_MAX};
    Gl<Veeiv>(kSlot_glLightiv)(GL_LIGHT0, GL_DIFFUSE, big);
    const float* d = ctx->state.lighting.light[0].diffuse;
    EXPECT_EQ(d[0], 1.0f);
    EXPECT_NEAR(d[1], 2.3283064e-10f, 1e-15);
    EXPECT_EQ(d[2], -1.0f);
    GLint back[4];
    Gl<Veeiv>(kSlot_glGetLightiv)(GL_LIGHT0, GL_DIFFUSE, back);
    EXPECT_EQ(back[0], INT_MAX);
    EXPECT_EQ(back[2], -2147483646);  // -1 times (2^31 - 1) plus 0.5, toward zero
    // Colours are stored unclamped; their integer answer saturates.
    const float over[4] = {2.0f, -3.0f, NAN, 0.5f};
    Lightfv(GL_LIGHT0, GL_AMBIENT, over);
    Gl<Veeiv>(kSlot_glGetLightiv)(GL_LIGHT0, GL_AMBIENT, back);
    // Going back, the value is multiplied by 2^31 - 1, 0.5 is added and the result is cut toward
    // zero. 2.0 and -3.0 leave the integer range and stop at its ends, NaN answers 0, and 0.5
    // gives 1073741823.5 + 0.5 = 1073741824.
    EXPECT_EQ(back[0], INT_MAX);
    EXPECT_EQ(back[1], INT_MIN);
    EXPECT_EQ(back[2], 0);
    EXPECT_EQ(back[3], 1073741824);
    Gl<Veiv>(kSlot_glLightModeliv)(GL_LIGHT_MODEL_AMBIENT, big);
    EXPECT_EQ(ctx->state.lighting.model_ambient[0], 1.0f);
    // INT_MIN converts to -1 as for a light, but fog colours are clamped to 0..1 when stored, so
    // green ends up as 0.
    const GLint fog[4] = {INT_MAX, INT_MIN, 0, INT_MAX};
    Gl<Veiv>(kSlot_glFogiv)(GL_FOG_COLOR, fog);
    EXPECT_EQ(ctx->state.fog.color[0], 1.0f);
    EXPECT_EQ(ctx->state.fog.color[1], 0.0f);  // clamped
    Gl<Veeiv>(kSlot_glMaterialiv)(GL_BACK, GL_EMISSION, big);
    EXPECT_EQ(ctx->state.lighting.back.emission[3], 1.0f);
    // Shininess and cutoff are plain numbers, not colours. They pass through the integer entries
    // unscaled, so 20 comes back as 20.
    Gl<Veei>(kSlot_glMateriali)(GL_FRONT, GL_SHININESS, 20);
    Gl<Veeiv>(kSlot_glGetMaterialiv)(GL_FRONT, GL_SHININESS, back);
    EXPECT_EQ(back[0], 20);
    Gl<Veeiv>(kSlot_glGetLightiv)(GL_LIGHT0, GL_SPOT_CUTOFF, back);
    EXPECT_EQ(back[0], 180);
}

TEST_F(LightingTest, FogValues) {
    const float colour[4] = {1.5f, -0.5f, 0.5f, 2.0f};
    Gl<Vefv>(kSlot_glFogfv)(GL_FOG_COLOR, colour);
    EXPECT_EQ(ctx->state.fog.color[0], 1.0f);
    EXPECT_EQ(ctx->state.fog.color[1], 0.0f);
    EXPECT_EQ(ctx->state.fog.color[2], 0.5f);
    EXPECT_EQ(ctx->state.fog.color[3], 1.0f);
    // Each fog parameter has its own bit in word 2. The values differ from the GL defaults, so
    // each call is a real request for change.
    const struct {
        GLenum pname;
        float value;
        uint32_t bit;
    } kMarks[] = {{GL_FOG_INDEX, 3, 0x2},    {GL_FOG_DENSITY, 2, 0x4}, {GL_FOG_START, 1, 0x8},
                  {GL_FOG_END, 5, 0x10},     {GL_FOG_MODE, GL_LINEAR, 0x20},
                  {GL_FOG_COORDINATE_SOURCE, GL_FOG_COORDINATE, 0x40}};
    for (const auto& m : kMarks) {
        Clean();
        Fogf(m.pname, m.value);
        // GL_FOG_INDEX is marked as well, even though the masked value that is stored stays at 0
        // in this context.
        EXPECT_EQ(Word(2), m.bit) << std::hex << m.pname;
    }
    EXPECT_EQ(ctx->state.fog.index, 0.0f);  // an RGBA context has no index bits
}

using IndexLightingTest = GlIndexStateTest;

TEST_F(IndexLightingTest, FogIndexTruncatesThenMasks) {
    // The float is cut to an integer that saturates, then masked to 8 bits. 300.7 becomes 300 and
    // 300 & 255 = 44; -1 has all bits set and gives 255. 3e9 stops at 0x7FFFFFFF, whose low byte
    // is 255, whereas wrapping would leave a low byte of 0. -3e9 stops at 0x80000000 and gives 0.
    const struct {
        float in, stored;
    } kCases[] = {{300.7f, 44.0f}, {255.9f, 255.0f}, {-1.0f, 255.0f}, {3e9f, 255.0f}, {-3e9f, 0.0f}, {NAN, 0.0f}};
    for (const auto& c : kCases) {
        Fogf(GL_FOG_INDEX, c.in);
        EXPECT_EQ(ctx->state.fog.index, c.stored) << c.in;
    }
}

// Kept at file scope because the hook is a plain function pointer and cannot capture a local
// counter. A test that installs the hook must reset it first.
int g_breaks;
void CountBreak(GlContext*, int final) {
    EXPECT_EQ(final, 0);
    ++g_breaks;
}

// Checks which marks each face and property pair sets, and then when a material change has to
// interrupt vertices that are already collected.
TEST_F(LightingTest, MaterialFacesAndBatchBreaks) {
    const float c[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    const struct {
        GLenum face, pname;
        // The bit of a back property is that of the front one shifted left by 6: front ambient
        // 0x400, back ambient 0x10000. Both faces with ambient and diffuse thus give 0xC00 |
        // 0x30000 = 0x30C00.
        uint32_t bits;
    } kFaces[] = {
        {GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, 0x30C00}, {GL_FRONT, GL_AMBIENT, 0x400},
        {GL_BACK, GL_DIFFUSE, 0x20000},   {GL_FRONT, GL_COLOR_INDEXES, 0x40},
        {GL_BACK, GL_EMISSION, 0x2000},   {GL_FRONT_AND_BACK, GL_SPECULAR, 0x4100},
    };
    for (const auto& f : kFaces) {
        Clean();
        Gl<Veefv>(kSlot_glMaterialfv)(f.face, f.pname, c);
        EXPECT_EQ(Word(4), f.bits) << std::hex << f.pname;
        // Bit 4 of the summary stands for word 4, and no other word may be marked by a material
        // call.
        EXPECT_EQ(ctx->state.summary, 0x10u);
    }
    EXPECT_EQ(ctx->state.lighting.back.ambient[2], 0.3f);
    EXPECT_EQ(ctx->state.lighting.front.diffuse[3], 0.4f);
    EXPECT_EQ(ctx->state.lighting.front.indexes[2], 0.3f);
    // Inside a lit glBegin/glEnd the batch is broken; unlit it is not.
    ModulesForTest modules;
    // Replaces the module's batch break with the counter, so the test can see whether the material
    // call asks for one.
    modules.m.break_immediate_batch = &CountBreak;
    modules.Install();
    g_breaks = 0;
    Inside();
    Gl<Veefv>(kSlot_glMaterialfv)(GL_FRONT, GL_EMISSION, c);
    EXPECT_EQ(g_breaks, 0);
    // Written straight into the state, so that no glEnable call comes between the two counts.
    // Vertices collected while lit depend on the old material, which is why the batch must be
    // broken from here on.
    ctx->state.enables.lighting = 1;
    Gl<Veefv>(kSlot_glMaterialfv)(GL_FRONT, GL_EMISSION, c);
    EXPECT_EQ(g_breaks, 1);
    EXPECT_EQ(Error(), GL_NO_ERROR);
    ctx->imm.begin_mode = 3;  // lit, outside: the pending batch is drawn
    Gl<Veef>(kSlot_glMaterialf)(GL_FRONT, GL_SHININESS, 3);
    EXPECT_TRUE(Flushed());
}

// While colour material is on, the tracked material property follows the current colour. The test
// looks at both moments when the colour has to be copied: choosing the property and switching
// tracking off.
TEST_F(LightingTest, ColourMaterialAppliesTheCurrentColour) {
    float* cc = ctx->state.current_color;
    cc[0] = 0.1f, cc[1] = 0.2f, cc[2] = 0.3f, cc[3] = 0.4f;
    Gl<V1e>(kSlot_glEnable)(GL_COLOR_MATERIAL);
    Clean();
    Gl<Vee>(kSlot_glColorMaterial)(GL_FRONT, GL_EMISSION);
    EXPECT_EQ(ctx->state.lighting.front.emission[1], 0.2f);
    EXPECT_EQ(ctx->state.lighting.back.emission[1], 0.0f);
    // Two marks are expected: 0x40000 for the changed glColorMaterial setting and 0x80 for the
    // front emission that was rewritten with the current colour.
    EXPECT_EQ(Word(4), 0x40000u | 0x80u);
    // A colour deferred while colour material is on reaches the materials
    // when colour material is switched off.
    cc[0] = 0.9f;
    // Set by hand to act as a colour change that has not yet been passed on. Disable must apply it
    // while tracking is still on, or the emission would keep the old 0.1.
    ctx->imm.deferred |= 0x8;
    Gl<V1e>(kSlot_glDisable)(GL_COLOR_MATERIAL);
    EXPECT_EQ(ctx->state.lighting.front.emission[0], 0.9f);
    // The bit must be gone once the colour has been applied, so that the same change is not
    // handled twice.
    EXPECT_EQ(ctx->imm.deferred & 0x8, 0);
}

TEST_F(LightingTest, LightModelAndSelectionHits) {
    Gl<Vef>(kSlot_glLightModelf)(GL_LIGHT_MODEL_LOCAL_VIEWER, 2.0f);
    Gl<Vei>(kSlot_glLightModeli)(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    // Local viewer is a flag: nonzero input such as 2.0 is stored as 1.
    EXPECT_EQ(ctx->state.lighting.local_viewer, 1u);
    EXPECT_EQ(ctx->state.lighting.color_control, GL_SEPARATE_SPECULAR_COLOR);
    // The two calls mark one bit each, 0x8 and 0x20, and the word gathers both.
    EXPECT_EQ(Word(4), 0x28u);
    GlSelectHit& h = ctx->state.select_hit;
    // The range starts inside out, minimum 1 and maximum 0, so the first hit sets both ends. 0.5
    // gives 0.5 to 0.5, then 0.25 lowers only the minimum. NaN compares false with both ends and
    // must leave them alone.
    h = {0, 1.0f, 0.0f};
    __glSelectHit(ctx, 0.5f, 1.0f);
    __glSelectHit(ctx, 0.25f, 1.0f);
    __glSelectHit(ctx, NAN, 1.0f);
    EXPECT_EQ(h.pending, 1);
    EXPECT_EQ(h.min_depth, 0.25f);
    EXPECT_EQ(h.max_depth, 0.5f);
}

}  // namespace
}  // namespace nivra_test
