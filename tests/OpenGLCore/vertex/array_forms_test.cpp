// The specialised glArrayElement forms against the generic gatherer: the
// same arrays drawn through both reach the recording back end as the same
// vertices, and the forms are chosen again whenever the combination changes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "OpenGLCore/vertex/gl_arrays.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"
#include "tests/OpenGLCore/vertex/gl_call.h"

namespace nivra_test {
namespace {

// Checks that the specialised glArrayElement forms produce the same vertices as the generic
// gatherer, and that the right form is in the dispatch slot at the right time. SetUp fills the
// client arrays and enables the state that consumes them, Use binds one combination, and Draw
// sends one batch by either path and returns what the back end recorded. The slot starts with a
// selecting entry, which puts a form or the generic entry in its place on the first call; changing
// the combination brings the selecting entry back. Forms are told apart by comparing slot
// addresses.
constexpr GLenum kVertexArray = 0x8074, kNormalArray = 0x8075, kColorArray = 0x8076, kTexCoordArray = 0x8078;
constexpr GLenum kFogArray = 0x8457;
constexpr GLenum kFloat = 0x1406, kUByte = 0x1401;
constexpr GLenum kLighting = 0x0B50, kColorMaterial = 0x0B57, kTexture2D = 0x0DE1, kTriangles = 4;
constexpr GLenum kArrayBuffer = 0x8892;

using PointerFn = void(GLAPIENTRY*)(GLint, GLenum, GLsizei, const void*);
void Client(GLenum array, bool on) {
    if (on) GLCALL(glEnableClientState, GlE)(array);
    else GLCALL(glDisableClientState, GlE)(array);
}
void ArrayElement(GLint i) { GLCALL(glArrayElement, void(GLAPIENTRY*)(GLint))(i); }

enum Color { kNone, kUb4, kF3, kF4 };
// The name is only a trace label; Use works from the other fields.
struct Combination {
    const char* name;
    uint32_t pos;     // position size
    bool normal;
    Color color;
    uint32_t tex;     // texture unit 0 size, 0 none
};
// The fourteen combinations the specialised forms cover.
const Combination kCombinations[] = {
    {"V2", 2, false, kNone, 0},        {"V3", 3, false, kNone, 0},       {"N3V3", 3, true, kNone, 0},
    {"C4ubV2", 2, false, kUb4, 0},     {"C4ubV3", 3, false, kUb4, 0},    {"C3V3", 3, false, kF3, 0},
    {"C4N3V3", 3, true, kF4, 0},       {"T2V3", 3, false, kNone, 2},     {"T4V4", 4, false, kNone, 4},
    {"T2N3V3", 3, true, kNone, 2},     {"T2C4ubV3", 3, false, kUb4, 2},  {"T2C3V3", 3, false, kF3, 2},
    {"T2C4N3V3", 3, true, kF4, 2},     {"T4C4N3V4", 4, true, kF4, 4},
};

// Six vertices make two whole triangles, so no vertex of the batch is dropped as a leftover.
constexpr int kVertices = 6;
using Value = std::array<float, 4>;

class ArrayFormsTest : public ::testing::Test {
public:
    void SetUp() override {
        // GL calls act on the current context, so this must come before the enables.
        __glSetCurrentContext(t.ctx);
        // Lighting with colour material, and a 2D texture on unit 0: the
        // pipeline reads the normal, the colour and unit 0's coordinates.
        GLCALL(glEnable, GlE)(kLighting);
        GLCALL(glEnable, GlE)(kColorMaterial);
        GLCALL(glEnable, GlE)(kTexture2D);
        for (int v = 0; v < kVertices; ++v) {
            for (int c = 0; c < 4; ++c) {
                // Each component has its own value, for example 22 for vertex 2, component 1, so a
                // mixed-up vertex or component shows. The fourth is 10v + 4 and so differs from
                // the default w of 1, which exposes a form that copies too many components.
                pos[v][c] = 10.0f * v + c + 1;
                tex[v][c] = 0.125f * (v + 1) + 0.01f * c;
                fcolor[v][c] = 0.0625f * (v + c);
                // The largest value is 40*5 + 7*3 + 3 = 224, so the cast to a byte loses nothing
                // and the values stay distinct.
                ucolor[v][c] = static_cast<uint8_t>(40 * v + 7 * c + 3);
            }
            for (int c = 0; c < 3; ++c) normal[v][c] = (c == v % 3) ? 1.0f : 0.25f * c;
        }
    }
    // Switches each array it handles on or off explicitly, so nothing carries over from the
    // previous combination. It does not touch the fog array; a test that enables that one must
    // disable it itself. GL keeps the pointers, which is why the data are fixture members.
    void Use(const Combination& k) {
        GLCALL(glVertexPointer, PointerFn)(static_cast<GLint>(k.pos), kFloat, 16, pos);
        Client(kVertexArray, true);
        GLCALL(glNormalPointer, void(GLAPIENTRY*)(GLenum, GLsizei, const void*))(kFloat, 12, normal);
        Client(kNormalArray, k.normal);
        if (k.color == kUb4) GLCALL(glColorPointer, PointerFn)(4, kUByte, 4, ucolor);
        // Both float forms read the same rows of four floats with stride 16; size 3 just skips the
        // last one.
        if (k.color == kF3 || k.color == kF4) GLCALL(glColorPointer, PointerFn)(k.color == kF3 ? 3 : 4, kFloat, 16, fcolor);
        Client(kColorArray, k.color != kNone);
        if (k.tex) GLCALL(glTexCoordPointer, PointerFn)(static_cast<GLint>(k.tex), kFloat, 16, tex);
        Client(kTexCoordArray, k.tex != 0);
    }
    // One batch of six array elements through the glArrayElement entry (or
    // the generic gatherer), then the current values it left.
    GlDrawSnapshot Draw(bool generic, std::vector<Value>* current) {
        // Emptying the list first makes the count of 1 below mean this batch alone.
        backend.draws.clear();
        Begin(kTriangles);
        for (int i = 0; i < kVertices; ++i) {
            // The generic path is called directly with the context and bypasses the dispatch slot,
            // so it leaves the chosen form in place.
            if (generic) __glArrayElementGeneric(t.ctx, static_cast<uint32_t>(i));
            else ArrayElement(i);
        }
        End();
        Flush();
        EXPECT_EQ(backend.draws.size(), 1u);
        current->clear();
        // Position is left out because GL has no current position to read back; the other three
        // persist after glEnd and must match as well.
        for (uint32_t a : {kAttrColor, kAttrNormal, kAttrTexture0}) {
            Value v;
            __glGetCurrent(t.ctx, a, v.data());
            current->push_back(v);
        }
        // An empty snapshot stands in when nothing was drawn, as back() on an empty vector is
        // undefined; the test then fails on its vertex count instead.
        return backend.draws.empty() ? GlDrawSnapshot{} : backend.draws.back();
    }
    // Attribute `a` of vertex `v` as four floats (bytes normalized, missing components 0, w 1).
    static Value Read(const GlDrawSnapshot& d, uint32_t v, uint32_t a, bool* present) {
        // Components the attribute lacks keep GL's defaults, so a size 2 position reads as x, y,
        // 0, 1 and an absent attribute as 0, 0, 0, 1 with present false.
        Value out = {0, 0, 0, 1};
        std::vector<float> w = d.Attribute(v, a);
        *present = !w.empty();
        bool bytes = false;
        for (uint32_t i = 0; i < d.desc.stream[0].element_count; ++i)
            if (d.desc.stream[0].element[i].attribute == a) bytes = d.desc.stream[0].element[i].type == kUByte;
        // Bytes arrive as raw numbers and are scaled here: 90 becomes 90/255, about 0.353. Without
        // this they could not be compared with float colours.
        for (size_t i = 0; i < w.size() && i < 4; ++i) out[i] = bytes ? w[i] / 255.0f : w[i];
        return out;
    }
    GlEntry InForceArrayElement(const GlDispatchTable& t) const { return t.slots[kSlot_glArrayElement]; }

    // Members are built in this order and destroyed in reverse, so the back end exists before the
    // context and outlives it.
    GlRecordingBackEnd backend;
    GlTestContext t;
    float pos[kVertices][4], tex[kVertices][4], fcolor[kVertices][4], normal[kVertices][3];
    uint8_t ucolor[kVertices][4];
};

TEST_F(ArrayFormsTest, SpecialisedFormsDrawWhatTheGenericGathererDraws) {
    const GlEntry generic = reinterpret_cast<GlEntry>(&__glArrayElementEntry);
    const GlEntry select = reinterpret_cast<GlEntry>(&__glArrayElementSelect);
    std::vector<GlEntry> seen;
    for (const Combination& k : kCombinations) {
        SCOPED_TRACE(k.name);
        Use(k);
        std::vector<Value> cur_form, cur_generic;
        const GlDrawSnapshot a = Draw(false, &cur_form);
        // Inside glBegin/glEnd the capture table chose a form of its own.
        const GlEntry form = InForceArrayElement(t.ctx->capture);
        EXPECT_NE(form, generic);
        EXPECT_NE(form, select);
        // Each combination must have its own form. Two of them landing on one address would mean
        // that one is served by a form meant for another.
        for (GlEntry e : seen) EXPECT_NE(form, e);
        seen.push_back(form);
        const GlDrawSnapshot b = Draw(true, &cur_generic);
        EXPECT_EQ(a.desc.primitive, b.desc.primitive);
        ASSERT_EQ(a.desc.vertex_count, static_cast<uint32_t>(kVertices));
        ASSERT_EQ(b.desc.vertex_count, a.desc.vertex_count);
        for (uint32_t v = 0; v < a.desc.vertex_count; ++v) {
            for (uint32_t attr : {kAttrPosition, kAttrNormal, kAttrColor, kAttrTexture0}) {
                bool in_a, in_b;
                const Value va = Read(a, v, attr, &in_a), vb = Read(b, v, attr, &in_b);
                // The layout has to agree too: a form that adds or drops an attribute fails here
                // even if the values equal the defaults.
                EXPECT_EQ(in_a, in_b) << "attribute " << attr;
                for (int c = 0; c < 4; ++c) EXPECT_NEAR(va[c], vb[c], 1e-6f) << "vertex " << v << " attribute " << attr;
            }
            // The arrays' own values reached the back end.
            bool present;
            const Value p = Read(a, v, kAttrPosition, &present);
            EXPECT_EQ(p[0], pos[v][0]);
            // The last component in use is checked against the source array, p[1] for V2 and p[3]
            // for T4V4. This catches an error shared by both paths, which comparing them with each
            // other cannot.
            EXPECT_EQ(p[k.pos - 1], pos[v][k.pos - 1]);
            if (k.tex) {
                // Index 1 exists in every textured combination, as the smallest texture size is 2.
                EXPECT_EQ(Read(a, v, kAttrTexture0, &present)[1], tex[v][1]);
            }
            if (k.color == kUb4) {
                EXPECT_NEAR(Read(a, v, kAttrColor, &present)[2], ucolor[v][2] / 255.0f, 1e-6f);
            }
            if (k.normal) {
                EXPECT_EQ(Read(a, v, kAttrNormal, &present)[1], normal[v][1]);
            }
        }
        for (size_t i = 0; i < cur_form.size(); ++i)
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(cur_form[i][c], cur_generic[i][c], 1e-6f);
        EXPECT_EQ(Error(), GL_NO_ERROR);
    }
    // A negative index is refused by the forms as by the generic entry.
    Use(kCombinations[1]);
    // Made outside glBegin, so the error can be read at once.
    ArrayElement(-1);
    EXPECT_EQ(Error(), GL_INVALID_VALUE);
}

TEST_F(ArrayFormsTest, OtherCombinationsKeepTheGenericForm) {
    const GlEntry generic = reinterpret_cast<GlEntry>(&__glArrayElementEntry);
    struct Case {
        const char* name;
        void (*setup)(ArrayFormsTest*);
    };
    const Case cases[] = {
        {"a fog array beside the position", [](ArrayFormsTest* f) {
             // Starts from V3, which has a form of its own, so the fog array alone is what forces
             // the generic entry.
             f->Use(kCombinations[1]);
             GLCALL(glFogCoordPointer, void(GLAPIENTRY*)(GLenum, GLsizei, const void*))(kFloat, 16, f->tex);
             Client(kFogArray, true);
         }},
        {"a double position", [](ArrayFormsTest* f) {
             // Static because GL only stores the pointer, and the array is read after this
             // function has returned.
             static const double p[kVertices * 3] = {};
             f->Use(kCombinations[1]);
             GLCALL(glVertexPointer, PointerFn)(3, 0x140A, 0, p);
         }},
        {"float colours of four with the position alone", [](ArrayFormsTest* f) {
             // Four float colours have a form only together with a normal (C4N3V3), so this near
             // match must not be given that one.
             f->Use({"C4V3", 3, false, kF4, 0});
         }},
        {"a position in a buffer object", [](ArrayFormsTest* f) {
             f->backend.SetAnswer(104, 1);
             GLuint name = 0;
             GLCALL(glGenBuffers, void(GLAPIENTRY*)(GLsizei, GLuint*))(1, &name);
             GLCALL(glBindBuffer, void(GLAPIENTRY*)(GLenum, GLuint))(kArrayBuffer, name);
             GLCALL(glBufferData, void(GLAPIENTRY*)(GLenum, intptr_t, const void*, GLenum))(
                 kArrayBuffer, sizeof f->pos, f->pos, 0x88E4);
             // With a buffer bound, the pointer is an offset, here 0. The array takes its buffer
             // at this call, so the binding must come before it and can be dropped right after.
             GLCALL(glVertexPointer, PointerFn)(3, kFloat, 16, nullptr);
             GLCALL(glBindBuffer, void(GLAPIENTRY*)(GLenum, GLuint))(kArrayBuffer, 0);
             Client(kVertexArray, true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup(this);
        // The choice is made on a call, not when state changes, so one element is needed before
        // the slot can be inspected.
        ArrayElement(0);
        EXPECT_EQ(InForceArrayElement(t.ctx->outside), generic);
        // Use leaves the fog array alone, so without this every later case would get the generic
        // entry because of fog and prove nothing.
        Client(kFogArray, false);
    }
}

TEST_F(ArrayFormsTest, ChangesOfTheCombinationChooseAgain) {
    const GlEntry select = reinterpret_cast<GlEntry>(&__glArrayElementSelect);
    Use(kCombinations[4]);  // C4ubV3
    ArrayElement(0);
    const GlEntry c4ubv3 = InForceArrayElement(t.ctx->outside);
    // Another enable, a pointer call changing the layout, and a client
    // attribute pop each put the selecting entry back in every copy.
    Client(kColorArray, false);
    // Checked before another element is sent: the change itself must reset the slot, in the table
    // used outside glBegin and in the one used inside.
    EXPECT_EQ(InForceArrayElement(t.ctx->outside), select);
    EXPECT_EQ(InForceArrayElement(t.ctx->capture), select);
    ArrayElement(0);
    EXPECT_NE(InForceArrayElement(t.ctx->outside), c4ubv3);
    Client(kColorArray, true);
    ArrayElement(0);
    // Returning to the same combination must give the same form as before.
    EXPECT_EQ(InForceArrayElement(t.ctx->outside), c4ubv3);
    GLCALL(glColorPointer, PointerFn)(3, kUByte, 4, ucolor);
    // Three byte colours instead of four change the layout while the enables stay the same, so
    // pointer calls must reset the slot as well.
    EXPECT_EQ(InForceArrayElement(t.ctx->outside), select);
    GLCALL(glColorPointer, PointerFn)(4, kUByte, 4, ucolor);

    GLCALL(glPushClientAttrib, void(GLAPIENTRY*)(GLbitfield))(0x2);  // GL_CLIENT_VERTEX_ARRAY_BIT
    Client(kColorArray, false);
    // Puts a form without colour in the slot, so the pop has a stale choice to replace; left in
    // place, it would ignore the restored colour array.
    ArrayElement(0);  // the position-only form
    GLCALL(glPopClientAttrib, GlV)();
    EXPECT_EQ(InForceArrayElement(t.ctx->outside), select);
    // The colour array is back and reaches the vertices again.
    std::vector<Value> cur;
    const GlDrawSnapshot d = Draw(false, &cur);
    bool present = false;
    // Vertex 5's first byte is 40*5 + 3 = 203, about 0.796, a value only the colour array
    // supplies.
    EXPECT_NEAR(Read(d, 5, kAttrColor, &present)[0], ucolor[5][0] / 255.0f, 1e-6f);
    EXPECT_TRUE(present);
}

}  // namespace
}  // namespace nivra_test
