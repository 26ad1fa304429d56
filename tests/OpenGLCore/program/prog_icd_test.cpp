// ARB programs end to end: the OpenGL runtime stand-in loads the driver,
// two contexts share their objects, and the application calls the program
// entries it got from wglGetProcAddress.
#include <cstdint>
#include <cstring>

#include "tests/support/gl_icd_runtime.h"

namespace nivra_test {
namespace {

// Runs the ARB program entries on two contexts, a and b, that share one set of names, switching
// between them with MakeCurrent. The test is a single sequence in which later steps lean on the
// state left by earlier ones: names are generated on a, bound on b, deleted on a and let go by b's
// next bind. Each expected error is read before the next one is provoked, since reading it clears
// it.
constexpr uint32_t kVertexProgram = 0x8620, kProgramBinding = 0x8677, kProgramErrorString = 0x8874;
constexpr uint32_t kInvalidValue = 0x501, kInvalidOperation = 0x502;
constexpr uint32_t kSlotGetString = 275;  // in the OpenGL 1.1 table the runtime keeps

using GenFn = void(GL32_APIENTRY*)(int32_t, uint32_t*);
using DeleteFn = void(GL32_APIENTRY*)(int32_t, const uint32_t*);
using BindFn = void(GL32_APIENTRY*)(uint32_t, uint32_t);
using IsFn = uint8_t(GL32_APIENTRY*)(uint32_t);
using EnvFn = void(GL32_APIENTRY*)(uint32_t, uint32_t, float, float, float, float);
using GetEnvFn = void(GL32_APIENTRY*)(uint32_t, uint32_t, float*);
using IvFn = void(GL32_APIENTRY*)(uint32_t, uint32_t, int32_t*);
using StringFn = const uint8_t*(GL32_APIENTRY*)(uint32_t);

class ProgIcdTest : public GlIcdTest {
protected:
    template <class F>
    F Proc(const char* name) {
        auto f = reinterpret_cast<F>(runtime->GetProcAddress(name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    int32_t Binding() {
        // A query that writes nothing leaves -1, which matches no expected name.
        int32_t v = -1;
        Proc<IvFn>("glGetProgramivARB")(kVertexProgram, kProgramBinding, &v);
        return v;
    }
};

TEST_F(ProgIcdTest, SharedProgramsThroughTheRuntime) {
    HDC dc = WindowDc(1);
    gl32::HGLRC a = Current(dc);
    gl32::HGLRC b = runtime->CreateContext(dc);
    ASSERT_NE(b, 0u);
    ASSERT_TRUE(runtime->ShareLists(a, b));

    uint32_t names[2] = {};
    Proc<GenFn>("glGenProgramsARB")(2, names);
    EXPECT_EQ(names[0], 1u);
    Proc<GenFn>("glGenProgramsARB")(0, names);
    EXPECT_EQ(gl32::glGetError(), kInvalidValue);
    // Index 95 is the last one taken and 96 the first refused. The single error read can't tell
    // which call raised it, so the read-back at 95 shows that the first call stored its values.
    Proc<EnvFn>("glProgramEnvParameter4fARB")(kVertexProgram, 95, 1, 2, 3, 4);
    Proc<EnvFn>("glProgramEnvParameter4fARB")(kVertexProgram, 96, 1, 2, 3, 4);
    EXPECT_EQ(gl32::glGetError(), kInvalidValue);
    float env[4] = {};
    Proc<GetEnvFn>("glGetProgramEnvParameterfvARB")(kVertexProgram, 95, env);
    EXPECT_EQ(env[3], 4.0f);

    // b binds name 2; a deletes it: it stays b's until b binds another.
    ASSERT_TRUE(runtime->MakeCurrent(dc, b));
    Proc<BindFn>("glBindProgramARB")(kVertexProgram, names[1]);
    EXPECT_EQ(Binding(), 2);
    ASSERT_TRUE(runtime->MakeCurrent(dc, a));
    Proc<DeleteFn>("glDeleteProgramsARB")(1, &names[1]);
    EXPECT_EQ(gl32::glGetError(), 0u);
    EXPECT_TRUE(Proc<IsFn>("glIsProgramARB")(names[1]));
    ASSERT_TRUE(runtime->MakeCurrent(dc, b));
    EXPECT_EQ(Binding(), 2);
    // This takes away the last binding of the deleted name, so only now does it stop being a
    // program.
    Proc<BindFn>("glBindProgramARB")(kVertexProgram, names[0]);
    EXPECT_FALSE(Proc<IsFn>("glIsProgramARB")(names[1]));
    // A bind inside glBegin/glEnd is refused.
    gl32::glBegin(0);
    // The refused bind must leave name 1 bound. The error is read after glEnd because glGetError
    // is itself not allowed between glBegin and glEnd.
    Proc<BindFn>("glBindProgramARB")(kVertexProgram, 7);
    gl32::glEnd();
    EXPECT_EQ(gl32::glGetError(), kInvalidOperation);
    EXPECT_EQ(Binding(), 1);
    auto getString = reinterpret_cast<StringFn>(const_cast<void*>(gl32::TableEntry(kSlotGetString)));
    ASSERT_NE(getString, nullptr);
    const uint8_t* error = getString(kProgramErrorString);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error[0], 0);

    // b has been current since the last switch, so it is released before it is deleted.
    EXPECT_TRUE(runtime->exports().DrvReleaseContext(b));
    EXPECT_TRUE(runtime->DeleteContext(b));
    EXPECT_TRUE(runtime->DeleteContext(a));
}

}  // namespace
}  // namespace nivra_test
