// The client arrays under the state queries and the client attribute
// stack, through the entry stubs: one glGet row per array and property
// (size, type, stride, buffer binding) before and after its pointer call,
// the array pointers of glGetPointerv, and GL_CLIENT_VERTEX_ARRAY_BIT
// bringing the pointers and formats back.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/OpenGLCore/vertex/gl_call.h"

namespace nivra_test {
namespace {

constexpr GLenum kFloat = 0x1406, kShort = 0x1402, kUByte = 0x1401, kArrayBuffer = 0x8892, kStaticDraw = 0x88E4;
constexpr GLenum kTexture1 = 0x84C1;

using PointerFn = void(GLAPIENTRY*)(GLint, GLenum, GLsizei, const void*);
using TypedFn = void(GLAPIENTRY*)(GLenum, GLsizei, const void*);
using EdgeFn = void(GLAPIENTRY*)(GLsizei, const void*);

// One array: its pointer call and query names (0 where it has none), the
// GL defaults and the values the test gives.
struct ArrayRow {
    const char* what;
    GlSlot slot;
    GLenum size_name, type_name, stride_name, pointer_name, binding_name;
    GLint default_size;
    GLint size;
    GLenum type;
};
const ArrayRow kRows[] = {
    {"vertex", kSlot_glVertexPointer, 0x807A, 0x807B, 0x807C, 0x808E, 0x8896, 4, 3, kShort},
    {"normal", kSlot_glNormalPointer, 0, 0x807E, 0x807F, 0x808F, 0x8897, 3, 3, kShort},
    {"colour", kSlot_glColorPointer, 0x8081, 0x8082, 0x8083, 0x8090, 0x8898, 4, 3, kUByte},
    {"texture", kSlot_glTexCoordPointer, 0x8088, 0x8089, 0x808A, 0x8092, 0x889A, 4, 2, kShort},
    {"edge", kSlot_glEdgeFlagPointer, 0, 0, 0x808C, 0x8093, 0x889B, 1, 1, kUByte},
    {"secondary", kSlot_glSecondaryColorPointer, 0x845A, 0x845B, 0x845C, 0x845D, 0x889C, 3, 3, kUByte},
    {"fog", kSlot_glFogCoordPointer, 0, 0x8454, 0x8455, 0x8456, 0x889D, 1, 1, kFloat},
};

GLint GetInt(GLenum name) {
    GLint v = -7;
    GLCALL(glGetIntegerv, void(GLAPIENTRY*)(GLenum, GLint*))(name, &v);
    return v;
}
// A query the array has (name not 0), else the expected value itself.
GLint GetOr(GLenum name, GLint expected) { return name ? GetInt(name) : expected; }
void* GetPointer(GLenum name) {
    void* p = reinterpret_cast<void*>(uintptr_t{0x5A5A});
    GLCALL(glGetPointerv, void(GLAPIENTRY*)(GLenum, void**))(name, &p);
    return p;
}
void Point(const ArrayRow& r, GLsizei stride, const void* p) {
    if (r.slot == kSlot_glEdgeFlagPointer) GlStub<EdgeFn>(r.slot)(stride, p);
    else if (r.size_name == 0) GlStub<TypedFn>(r.slot)(r.type, stride, p);
    else GlStub<PointerFn>(r.slot)(r.size, r.type, stride, p);
}

class ArrayQueryTest : public ::testing::Test {
protected:
    void SetUp() override { __glSetCurrentContext(t.ctx); backend.SetAnswer(104, 1); }
    GlRecordingBackEnd backend;
    GlTestContext t;
};

TEST_F(ArrayQueryTest, EveryArrayPropertyHasItsQueryRow) {
    // The client active unit picks the texture coordinates' array.
    GLCALL(glClientActiveTexture, GlE)(kTexture1);
    uint8_t data[64] = {};
    GLuint buffer = 0;
    GLCALL(glGenBuffers, void(GLAPIENTRY*)(GLsizei, GLuint*))(1, &buffer);
    for (const ArrayRow& r : kRows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(GetOr(r.size_name, r.default_size), r.default_size);
        EXPECT_EQ(GetOr(r.type_name, static_cast<GLint>(r.slot == kSlot_glEdgeFlagPointer ? kUByte : kFloat)), static_cast<GLint>(r.slot == kSlot_glEdgeFlagPointer ? kUByte : kFloat));
        EXPECT_EQ(GetInt(r.stride_name), 0);
        EXPECT_EQ(GetPointer(r.pointer_name), nullptr);
        EXPECT_EQ(GetInt(r.binding_name), 0);
        Point(r, 20, data + 4);
        EXPECT_EQ(GetOr(r.size_name, r.size), r.size);
        EXPECT_EQ(GetOr(r.type_name, static_cast<GLint>(r.type)), static_cast<GLint>(r.type));
        EXPECT_EQ(GetInt(r.stride_name), 20);
        EXPECT_EQ(GetPointer(r.pointer_name), data + 4);
        // From a buffer: the binding names it and the pointer is the offset.
        GLCALL(glBindBuffer, void(GLAPIENTRY*)(GLenum, GLuint))(kArrayBuffer, buffer);
        GLCALL(glBufferData, void(GLAPIENTRY*)(GLenum, intptr_t, const void*, GLenum))(kArrayBuffer, 64, data, kStaticDraw);
        Point(r, 0, reinterpret_cast<const void*>(uintptr_t{8}));
        EXPECT_EQ(GetInt(r.binding_name), static_cast<GLint>(buffer));
        EXPECT_EQ(GetPointer(r.pointer_name), reinterpret_cast<void*>(uintptr_t{8}));
        EXPECT_EQ(GetInt(r.stride_name), 0);  // as given, not the computed step
        GLCALL(glBindBuffer, void(GLAPIENTRY*)(GLenum, GLuint))(kArrayBuffer, 0);
    }
    EXPECT_EQ(GetInt(0x8894), 0);  // GL_ARRAY_BUFFER_BINDING
    // Unit 0's coordinates were never pointed.
    GLCALL(glClientActiveTexture, GlE)(kTexture1 - 1);
    EXPECT_EQ(GetInt(0x808A), 0);
    EXPECT_EQ(GetPointer(0x8092), nullptr);
    EXPECT_EQ(Error(), GL_NO_ERROR);
    GetPointer(0x0B00);
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
}

TEST_F(ArrayQueryTest, ClientVertexArrayBitBringsPointersAndFormatsBack) {
    uint8_t data[64] = {};
    for (const ArrayRow& r : kRows) Point(r, 12, data);
    GLCALL(glPushClientAttrib, void(GLAPIENTRY*)(GLbitfield))(0x2);
    for (const ArrayRow& r : kRows) Point(r, 0, data + 16);
    GLCALL(glPopClientAttrib, GlV)();
    ASSERT_EQ(Error(), GL_NO_ERROR);
    for (const ArrayRow& r : kRows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(GetOr(r.size_name, r.size), r.size);
        EXPECT_EQ(GetInt(r.stride_name), 12);
        EXPECT_EQ(GetPointer(r.pointer_name), data);
    }
}

}  // namespace
}  // namespace nivra_test
