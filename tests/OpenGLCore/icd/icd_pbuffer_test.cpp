// Pbuffers and render-to-texture through the WGL functions the runtime
// gets from DrvGetProcAddress, with the driver linked in over the recording
// back end: creation and its failures, the hidden window and its class,
// the DC list, queries and attributes, binding a pbuffer's buffer as a
// texture image (the GL side played by the fixture), and
// wglMakeContextCurrentARB with its separate read drawable.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "OpenGLCore/icd/icd_context.h"
#include "OpenGLCore/icd/icd_pbuffer.h"
#include "OpenGLCore/icd/icd_process.h"
#include "platform/base/fault.h"
#include "platform/base/platform_reset.h"
#include "tools/gl_host/gl_icd_exports.h"
#include "tools/gl_host/gl_recording_backend.h"
#include "OpenGLCore/objects/gl_namespace.h"
#include "OpenGLCore/objects/gl_object_enums.h"
#include "OpenGLCore/objects/gl_texture.h"
#include "tests/OpenGLCore/objects/gl_call.h"

namespace nivra_test {
namespace {

// Drives the pbuffer entry points as an application would, through function pointers fetched from
// an attached runtime, and checks return values, last error, live window and DC counts and the
// driver's own records. The first fixture swaps the context's two texture-image methods for fakes
// that log their arguments, so the tests see what the WGL layer passes on. The second fixture puts
// the real methods back and reads the resulting texture levels through GL. Failed calls are
// expected to leave this base combined with a code, so code 13 reads 0xC007000D. Tests clear the
// last error before a call whose error could be mistaken for an older one.
constexpr DWORD kErrBase = 0xC0070000u;

// Each pointer takes its type from the declared function, so a changed signature fails at compile
// time in the calls below. The order of the members must match the braces in SetUp, which fill
// them by position.
struct Wgl {
    decltype(&wglCreatePbufferARB) create;
    decltype(&wglGetPbufferDCARB) get_dc;
    decltype(&wglReleasePbufferDCARB) release_dc;
    decltype(&wglDestroyPbufferARB) destroy;
    decltype(&wglQueryPbufferARB) query;
    decltype(&wglBindTexImageARB) bind;
    decltype(&wglReleaseTexImageARB) release;
    decltype(&wglSetPbufferAttribARB) set_attrib;
    decltype(&wglMakeContextCurrentARB) make_current;
    decltype(&wglGetCurrentReadDCARB) read_dc;
};

// What the GL context methods of texture-image binding were given; the
// fake binding names the context in the drawable as the texture side does.
struct BindCall {
    GlContext* ctx;
    void* pbuffer;
    int buffer;
};
std::vector<BindCall> g_binds, g_releases;
// Answers of the two fakes. They are globals, like the logs, because the fakes are plain function
// pointers without access to the fixture, and SetUp therefore has to reset them for each test.
int g_bind_answer = 1, g_release_answer = 1;
// Logs the call before looking at the answer, so a refused bind is logged too. Only an accepted
// one writes the context into the drawable, in slot 1 for the back left buffer and slot 0 for
// anything else.
int FakeBind(GlContext* ctx, void* pbuffer, int buffer) {
    g_binds.push_back({ctx, pbuffer, buffer});
    if (!g_bind_answer) return 0;
    auto* p = static_cast<WglPbuffer*>(pbuffer);
    __wglFindWindowDrawable(p->window)->texture_binding[buffer == kGlBackLeft ? 1 : 0].context = ctx;
    return 1;
}
// Leaves the context named in the drawable, unlike the real method. A second release of the same
// buffer therefore still reaches this function.
int FakeRelease(GlContext* ctx, void* pbuffer, int buffer) {
    g_releases.push_back({ctx, pbuffer, buffer});
    return g_release_answer;
}

template <class F>
F Proc(gl32::Runtime& rt, const char* name) {
    // The const_cast is needed because reinterpret_cast may not drop the const of the returned
    // pointer.
    return reinterpret_cast<F>(const_cast<void*>(rt.GetProcAddress(name)));
}

// A runtime attached to the driver, with one window of 64 by 48, pixel format 1 and a context
// current on it. Tests create their pbuffers from that window's DC.
class GlPbufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::PlatformResetBase();
        Win32Reset();
        g_binds.clear();
        g_releases.clear();
        g_bind_answer = g_release_answer = 1;
        std::string error;
        runtime = gl32::Runtime::Attach(IcdExports(), &error);
        ASSERT_TRUE(runtime) << error;
        window = Win32CreateWindow(0, 64, 48);
        dc = GetDC(window);
        // The format must be set before the context is created on the DC, and the context must
        // exist before its methods can be replaced.
        ASSERT_TRUE(runtime->SetPixelFormat(dc, 1));
        hglrc = runtime->CreateContext(dc);
        ASSERT_TRUE(runtime->MakeCurrent(dc, hglrc));
        gl = __wglFindContext(hglrc)->gl;
        // Saved before the fakes go in, so that a derived fixture can restore the real methods.
        real_bind = gl->methods.bind_tex_image;
        real_release = gl->methods.release_tex_image;
        gl->methods.bind_tex_image = &FakeBind;
        gl->methods.release_tex_image = &FakeRelease;
        gl32::Runtime& rt = *runtime;
        w = {Proc<decltype(w.create)>(rt, "wglCreatePbufferARB"),
             Proc<decltype(w.get_dc)>(rt, "wglGetPbufferDCARB"),
             Proc<decltype(w.release_dc)>(rt, "wglReleasePbufferDCARB"),
             Proc<decltype(w.destroy)>(rt, "wglDestroyPbufferARB"),
             Proc<decltype(w.query)>(rt, "wglQueryPbufferARB"),
             Proc<decltype(w.bind)>(rt, "wglBindTexImageARB"),
             Proc<decltype(w.release)>(rt, "wglReleaseTexImageARB"),
             Proc<decltype(w.set_attrib)>(rt, "wglSetPbufferAttribARB"),
             Proc<decltype(w.make_current)>(rt, "wglMakeContextCurrentARB"),
             Proc<decltype(w.read_dc)>(rt, "wglGetCurrentReadDCARB")};
        // Checked once here, so that no test calls through a null pointer when a name is not
        // found.
        ASSERT_TRUE(w.create && w.get_dc && w.release_dc && w.destroy && w.query && w.bind && w.release &&
                    w.set_attrib && w.make_current && w.read_dc);
    }
    void TearDown() override { runtime.reset(); }

    HPBUFFER Texture2D(int width = 32, int height = 16) {
        const int attribs[] = {kWglTextureFormat, kWglTextureRgba, kWglTextureTarget, kWglTexture2D, 0};
        HPBUFFER p = w.create(dc, 1, width, height, attribs);
        EXPECT_NE(p, nullptr);
        return p;
    }
    // The value starts at -1, so a query that fails or writes nothing cannot pass for a stored 0.
    int Query(HPBUFFER p, int attribute) {
        int v = -1;
        EXPECT_TRUE(w.query(p, attribute, &v)) << std::hex << attribute;
        return v;
    }
    // Reads the error and clears it, so that the next check cannot be satisfied by the same
    // failure.
    static DWORD TakeError() {
        DWORD e = GetLastError();
        SetLastError(0);
        return e;
    }

    // Declared before the runtime, so it is destroyed after it and is still there during the
    // runtime's teardown.
    GlRecordingBackEnd recording;
    std::unique_ptr<gl32::Runtime> runtime;
    HWND window = nullptr;
    HDC dc = nullptr;
    gl32::HGLRC hglrc = 0;
    GlContext* gl = nullptr;
    Wgl w{};
    decltype(GlContextMethods::bind_tex_image) real_bind = nullptr;
    decltype(GlContextMethods::release_tex_image) real_release = nullptr;
};

TEST_F(GlPbufferTest, CreationRefusesBadFormatsAndSizes) {
    const size_t windows = Win32LiveWindows();
    const struct {
        const char* what;
        int format, width, height;
        DWORD code;
    } cases[] = {
        {"pixel format 0", 0, 64, 64, 2000}, {"width 0", 1, 0, 64, 13},       {"height 0", 1, 64, 0, 13},
        {"negative width", 1, -5, 64, 13},   {"most negative", 1, INT_MIN, INT_MIN, 13},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(w.create(dc, c.format, c.width, c.height, nullptr), nullptr) << c.what;
        EXPECT_EQ(TakeError(), kErrBase | c.code) << c.what;
    }
    // Refusals of this kind must come before any window or class is made, or leave none behind.
    EXPECT_EQ(Win32LiveWindows(), windows);
    EXPECT_FALSE(Win32IsClassRegistered(kWglPbufferClassName, nullptr));
    // A pixel format outside the driver's list fails at the window's DC.
    SetLastError(0);
    EXPECT_EQ(w.create(dc, 9, 64, 64, nullptr), nullptr);
    EXPECT_EQ(TakeError(), kErrBase | 2000);
    EXPECT_EQ(Win32LiveWindows(), windows);
    // The failed creation must also give back its use of the window class, or the class would stay
    // registered after the last pbuffer.
    EXPECT_EQ(__wglPbufferClassUses(), 0u);
    // The largest size is taken as given: the window and queries carry it.
    HPBUFFER huge = w.create(dc, 1, INT_MAX, INT_MAX, nullptr);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(Query(huge, kWglPbufferWidth), INT_MAX);
    EXPECT_TRUE(w.destroy(huge));
}

TEST_F(GlPbufferTest, TheHiddenWindowOfItsOwnClassGoesWithTheLastPbuffer) {
    HPBUFFER a = w.create(dc, 1, 16, 16, nullptr);
    ASSERT_NE(a, nullptr);
    HWND hidden = a->window;
    EXPECT_EQ(Win32WindowStyle(hidden), 0x88000000u);
    ASSERT_TRUE(Win32IsClassRegistered("OGL_PBuffer", __wglInstance()));
    WNDPROC proc = Win32WindowProc(hidden);
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(proc(hidden, 0x000F, 0, 0), 0);  // everything goes to DefWindowProcA
    // The DC of the window is the window's own: asked again it is the same.
    HDC pdc = w.get_dc(a);
    EXPECT_EQ(GetDC(hidden), pdc);
    WglDrawable* d = __wglFindWindowDrawable(hidden);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->kind, 1u);
    EXPECT_EQ(d->config.width, 16);

    HPBUFFER b = w.create(dc, 2, 8, 8, nullptr);
    ASSERT_NE(b, nullptr);
    // Both pbuffers share one registered class, counted per user. Destroying the first lowers the
    // count to 1 and keeps the class; destroying the second removes it.
    EXPECT_EQ(__wglPbufferClassUses(), 2u);
    EXPECT_TRUE(w.destroy(a));
    EXPECT_TRUE(Win32IsClassRegistered("OGL_PBuffer", __wglInstance()));
    EXPECT_FALSE(IsWindow(hidden));
    EXPECT_EQ(__wglFindWindowDrawable(hidden), nullptr);
    EXPECT_TRUE(w.destroy(b));
    EXPECT_FALSE(Win32IsClassRegistered("OGL_PBuffer", __wglInstance()));
    // A destroyed handle names nothing any more.
    SetLastError(0);
    // The variable still holds the old address. It has to be looked up among the live pbuffers and
    // refused with code 6.
    EXPECT_FALSE(w.destroy(a));
    EXPECT_EQ(TakeError(), kErrBase | 6);
    // The next creation registers the class again.
    HPBUFFER c = w.create(dc, 1, 4, 4, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(Win32IsClassRegistered("OGL_PBuffer", __wglInstance()));
    EXPECT_TRUE(w.destroy(c));
}

TEST_F(GlPbufferTest, AttributeListAndQueries) {
    // Without a texture format the mipmap flag does not stick.
    const int no_texture[] = {kWglTextureFormat, kWglNoTexture, kWglMipmapTexture, 1, 0};
    HPBUFFER p = w.create(dc, 1, 64, 32, no_texture);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Query(p, kWglMipmapTexture), 0);
    EXPECT_EQ(Query(p, kWglTextureTarget), kWglNoTexture);
    const struct {
        int attribute, value;
    } stored[] = {{kWglPbufferWidth, 64}, {kWglPbufferHeight, 32},     {kWglPbufferLost, 0},
                  {kWglTextureFormat, kWglNoTexture}, {kWglMipmapLevel, 0}, {kWglCubeMapFace, kWglCubeMapPositiveX}};
    for (const auto& s : stored) EXPECT_EQ(Query(p, s.attribute), s.value) << std::hex << s.attribute;
    // A marker that no refused query may overwrite; it is compared again after the loop.
    int v = 7;
    for (int bad : {kWglPbufferLargest, 0x1234, 0}) {
        SetLastError(0);
        EXPECT_FALSE(w.query(p, bad, &v));
        EXPECT_EQ(TakeError(), kErrBase | 13);
    }
    EXPECT_EQ(v, 7);
    SetLastError(0);
    EXPECT_FALSE(w.query(p, kWglPbufferWidth, nullptr));
    EXPECT_EQ(TakeError(), kErrBase | 13);
    SetLastError(0);
    // The address of a local integer stands for a handle that was never a pbuffer, and is refused
    // with code 6 just like a destroyed one.
    EXPECT_FALSE(w.query(reinterpret_cast<HPBUFFER>(&v), kWglPbufferWidth, &v));
    EXPECT_EQ(TakeError(), kErrBase | 6);
    EXPECT_TRUE(w.destroy(p));

    // Attribute errors leave code 13 on a pbuffer that is still made.
    const struct {
        const char* what;
        std::vector<int> list;
    } flawed[] = {
        {"unknown attribute", {0x2001, 1, kWglTextureFormat, kWglTextureRgb, kWglTextureTarget, kWglTexture1D, 0}},
        {"format below RGB", {kWglTextureFormat, 0x2074, 0}},
        {"format above none", {kWglTextureFormat, 0x2078, 0}},
        {"RGB without a target", {kWglTextureFormat, kWglTextureRgb, 0}},
        {"RGBA with a bad target", {kWglTextureFormat, kWglTextureRgba, kWglTextureTarget, kWglNoTexture, 0}},
    };
    for (const auto& f : flawed) {
        SetLastError(0);
        HPBUFFER q = w.create(dc, 1, 8, 8, f.list.data());
        ASSERT_NE(q, nullptr) << f.what;
        EXPECT_EQ(TakeError(), kErrBase | 13) << f.what;
        EXPECT_TRUE(w.destroy(q));
    }
    // The largest flag is stored but not queried.
    const int largest[] = {kWglPbufferLargest, 1, kWglTextureFormat, kWglTextureRgb, kWglTextureTarget,
                           kWglTextureCubeMap, kWglMipmapTexture, 5, 0};
    SetLastError(0);
    HPBUFFER cube = w.create(dc, 1, 8, 8, largest);
    ASSERT_NE(cube, nullptr);
    // Plain 0 and not the error base: a creation without complaint leaves the last error as it was
    // set.
    EXPECT_EQ(TakeError(), 0u);
    EXPECT_EQ(cube->largest, 1);
    // The list gave 5 for the mipmap flag; it is kept as a plain yes, both here and in the
    // drawable's descriptor.
    EXPECT_EQ(Query(cube, kWglMipmapTexture), 1);
    EXPECT_EQ(Query(cube, kWglTextureTarget), kWglTextureCubeMap);
    // The descriptor hangs on the drawable of the hidden window and holds the texture settings in
    // the numbers of the GL side, not in the WGL tokens of the attribute list.
    WglRenderTextureDesc* t = __wglFindWindowDrawable(cube->window)->render_texture;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->enabled, 1);
    EXPECT_EQ(t->target, 0x8513u);
    EXPECT_EQ(t->internal_format, 0x1907u);
    EXPECT_EQ(t->face, 0x8515u);
    EXPECT_EQ(t->mipmap, 1u);
    EXPECT_TRUE(w.destroy(cube));
}

TEST_F(GlPbufferTest, DcListGivesTheDcOnceAndReleasesItOnce) {
    HPBUFFER p = w.create(dc, 1, 8, 8, nullptr);
    ASSERT_NE(p, nullptr);
    HDC first = w.get_dc(p);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(w.get_dc(p), first);
    ASSERT_NE(p->dcs, nullptr);
    EXPECT_EQ(p->dcs->next, nullptr);  // listed once
    EXPECT_TRUE(w.release_dc(p, first));
    SetLastError(0);
    // The first release took the entry off the list, so the same DC is now as unknown as a foreign
    // one, and both get code 1425.
    EXPECT_FALSE(w.release_dc(p, first));
    EXPECT_EQ(TakeError(), kErrBase | 1425);
    SetLastError(0);
    EXPECT_FALSE(w.release_dc(p, dc));  // a DC that is not the pbuffer's
    EXPECT_EQ(TakeError(), kErrBase | 1425);
    // A failed GetDC reports code 0.
    plat::FaultArm("win32.GetDC", 1);
    SetLastError(0);
    EXPECT_EQ(w.get_dc(p), nullptr);
    EXPECT_EQ(TakeError(), kErrBase);
    // The DC entry cannot be allocated: no DC, code 8.
    plat::FaultArm("alloc", 1);
    SetLastError(0);
    EXPECT_EQ(w.get_dc(p), nullptr);
    EXPECT_EQ(TakeError(), kErrBase | 8);
    // The list was emptied by the release above, so null here shows that neither failed call left
    // an entry behind.
    EXPECT_EQ(p->dcs, nullptr);
    EXPECT_TRUE(w.destroy(p));
}

TEST_F(GlPbufferTest, SetAttribNeedsATextureFormatAndKeepsEarlierPairs) {
    HPBUFFER plain = w.create(dc, 1, 8, 8, nullptr);
    const int level[] = {kWglMipmapLevel, 2, 0};
    SetLastError(0);
    // The attribute itself is valid; it is the missing texture format that makes the call fail
    // with 4317.
    EXPECT_FALSE(w.set_attrib(plain, level));
    EXPECT_EQ(TakeError(), kErrBase | 4317);
    EXPECT_TRUE(w.destroy(plain));

    HPBUFFER p = Texture2D();
    WglRenderTextureDesc* t = __wglFindWindowDrawable(p->window)->render_texture;
    ASSERT_NE(t, nullptr);
    const int good[] = {kWglMipmapLevel, 3, kWglCubeMapFace, kWglCubeMapNegativeZ, 0};
    EXPECT_TRUE(w.set_attrib(p, good));
    EXPECT_EQ(Query(p, kWglMipmapLevel), 3);
    EXPECT_EQ(t->level, 3u);
    // Faces are numbered in a row: 0x851A is five past 0x8515, the face a cube pbuffer starts
    // with, so this is the sixth.
    EXPECT_EQ(t->face, 0x851Au);
    // Every list starts with a valid level and then fails. Pairs are applied one after the other
    // and not rolled back: the first list moves the level from 3 to 4, while the face stays at
    // negative Z.
    const struct {
        std::vector<int> list;
        DWORD code;
    } bad[] = {
        {{kWglMipmapLevel, 4, kWglCubeMapFace, 0x2083, 0}, 13},
        {{kWglMipmapLevel, 5, kWglCubeMapFace, 0x207C, 0}, 13},
        {{kWglMipmapLevel, 6, kWglTextureFormat, kWglTextureRgb, 0}, 13},
    };
    int expected_level = 3;
    for (const auto& b : bad) {
        SetLastError(0);
        EXPECT_FALSE(w.set_attrib(p, b.list.data()));
        EXPECT_EQ(TakeError(), kErrBase | b.code);
        expected_level = b.list[1];  // the pair before the failing one stays
        EXPECT_EQ(Query(p, kWglMipmapLevel), expected_level);
        EXPECT_EQ(Query(p, kWglCubeMapFace), kWglCubeMapNegativeZ);
    }
    EXPECT_TRUE(w.destroy(p));
}

TEST_F(GlPbufferTest, BindAndReleaseAsATextureGoToTheContextThatBound) {
    HPBUFFER plain = w.create(dc, 1, 8, 8, nullptr);
    HPBUFFER p = Texture2D();
    SetLastError(0);
    EXPECT_FALSE(w.bind(p, kWglFrontRight));
    EXPECT_EQ(TakeError(), kErrBase | 13);
    EXPECT_FALSE(w.bind(plain, kWglFrontLeft));
    EXPECT_EQ(TakeError(), kErrBase | 4317);
    // Both refusals happen in the WGL layer, before the context's method is called.
    EXPECT_TRUE(g_binds.empty());

    ASSERT_TRUE(w.bind(p, kWglBackLeft));
    ASSERT_EQ(g_binds.size(), 1u);
    EXPECT_EQ(g_binds[0].ctx, gl);
    EXPECT_EQ(g_binds[0].pbuffer, p);
    // The method is given the GL number of the buffer, 0x402 for back left and 0x400 for front
    // left, not the WGL token.
    EXPECT_EQ(g_binds[0].buffer, 0x402);
    // The buffer and pbuffer are valid this time, so the 4317 comes from the method's refusal.
    g_bind_answer = 0;
    EXPECT_FALSE(w.bind(p, kWglFrontLeft));
    EXPECT_EQ(TakeError(), kErrBase | 4317);

    // Released from a second context: the release goes to the binder.
    HDC other_dc = GetDC(Win32CreateWindow(0, 8, 8));
    ASSERT_TRUE(runtime->SetPixelFormat(other_dc, 1));
    gl32::HGLRC other = runtime->CreateContext(other_dc);
    ASSERT_TRUE(runtime->MakeCurrent(other_dc, other));
    EXPECT_TRUE(w.release(p, kWglBackLeft));
    ASSERT_EQ(g_releases.size(), 1u);
    // The second context is current, yet the call must go to the one named in the drawable, since
    // the image sits in a texture of that context.
    EXPECT_EQ(g_releases[0].ctx, gl);
    EXPECT_EQ(g_releases[0].buffer, 0x402);
    g_release_answer = 0;
    // This still reaches the fake, because the earlier release left the context named in the
    // drawable; the answer 0 becomes code 4317.
    EXPECT_FALSE(w.release(p, kWglBackLeft));
    EXPECT_EQ(TakeError(), kErrBase | 4317);
    EXPECT_FALSE(w.release(p, kWglBackRight));
    EXPECT_EQ(TakeError(), kErrBase | 13);
    // Once the binder is deleted the binding is only forgotten.
    ASSERT_TRUE(runtime->MakeCurrent(dc, hglrc));
    g_bind_answer = 1;
    ASSERT_TRUE(w.bind(p, kWglFrontLeft));
    // The binder must not be current when it is deleted, so the other context takes its place
    // first.
    ASSERT_TRUE(runtime->MakeCurrent(other_dc, other));
    ASSERT_TRUE(runtime->DeleteContext(hglrc));
    g_releases.clear();
    EXPECT_TRUE(w.release(p, kWglFrontLeft));
    EXPECT_TRUE(g_releases.empty());
    // With the binder gone there is no context to call, so the release only clears the slot and
    // reports success.
    EXPECT_EQ(__wglFindWindowDrawable(p->window)->texture_binding[0].context, nullptr);

    // Without a current GL context a bind does nothing and succeeds.
    ASSERT_TRUE(runtime->MakeCurrent(other_dc, 0));
    g_binds.clear();
    EXPECT_TRUE(w.bind(p, kWglFrontLeft));
    EXPECT_TRUE(g_binds.empty());
    EXPECT_TRUE(w.destroy(p));
    EXPECT_TRUE(w.destroy(plain));
}

TEST_F(GlPbufferTest, DestroyReleasesTheBoundImages) {
    HPBUFFER p = Texture2D();
    ASSERT_TRUE(w.bind(p, kWglFrontLeft));
    ASSERT_TRUE(w.bind(p, kWglBackLeft));
    EXPECT_TRUE(w.destroy(p));
    // Both slots are released by the destroy itself, front left before back left, without a
    // release call from the application.
    ASSERT_EQ(g_releases.size(), 2u);
    EXPECT_EQ(g_releases[0].buffer, 0x400);
    EXPECT_EQ(g_releases[1].buffer, 0x402);
}

TEST_F(GlPbufferTest, FailuresUndoEveryStep) {
    // Taken after SetUp, so the fixture's own window and DC are included and every failed creation
    // has to come back to exactly these numbers.
    const size_t windows = Win32LiveWindows(), dcs = Win32LiveDcs();
    // One failure for each resource a creation needs. A failed GetDC carries code 0, so its last
    // error is the bare base.
    const struct {
        const char* point;
        DWORD code;
    } cases[] = {
        {"alloc", 8},
        {"win32.RegisterClassA", 8},
        {"win32.CreateWindowExA", 8},
        {"win32.GetDC", 0},
        {"win32.SetPixelFormat", 2000},
    };
    for (const auto& c : cases) {
        plat::FaultArm(c.point, 1);
        SetLastError(0);
        EXPECT_EQ(w.create(dc, 1, 8, 8, nullptr), nullptr) << c.point;
        EXPECT_EQ(TakeError(), kErrBase | c.code) << c.point;
        // Disarmed even if the point was never reached, so that it cannot fire in a later case.
        plat::FaultDisarm(c.point);
        EXPECT_EQ(Win32LiveWindows(), windows) << c.point;
        EXPECT_EQ(Win32LiveDcs(), dcs) << c.point;
        EXPECT_EQ(__wglPbufferCount(), 0u) << c.point;
        EXPECT_EQ(__wglPbufferClassUses(), 0u) << c.point;
        EXPECT_FALSE(Win32IsClassRegistered(kWglPbufferClassName, __wglInstance())) << c.point;
    }
    // A window or class that cannot be removed keeps the pbuffer listed
    // (a second try finds no drawable); process detach removes it.
    for (const char* point : {"win32.DestroyWindow", "win32.UnregisterClassA"}) {
        HPBUFFER p = w.create(dc, 1, 8, 8, nullptr);
        ASSERT_NE(p, nullptr) << point;
        plat::FaultArm(point, 1);
        // The armed failure hits this first destroy only. The destroy of the second pbuffer
        // further down must work normally.
        EXPECT_FALSE(w.destroy(p)) << point;
        EXPECT_EQ(__wglPbufferCount(), 1u) << point;
        EXPECT_FALSE(w.destroy(p)) << point;
        EXPECT_EQ(__wglPbufferCount(), 1u) << point;
        // The class still registered stays counted: a new pbuffer can be made.
        HPBUFFER q = w.create(dc, 1, 8, 8, nullptr);
        ASSERT_NE(q, nullptr) << point;
        EXPECT_TRUE(w.destroy(q)) << point;
        // Clears the pbuffer that could not be destroyed, its window and the class, so the second
        // round starts from the same counts as the first.
        __wglDestroyAllPbuffers();
        EXPECT_EQ(__wglPbufferCount(), 0u) << point;
        EXPECT_EQ(Win32LiveWindows(), windows) << point;
        EXPECT_FALSE(Win32IsClassRegistered(kWglPbufferClassName, __wglInstance())) << point;
    }
}

TEST_F(GlPbufferTest, ProcessDetachDestroysWhatIsLeft) {
    Texture2D();
    w.create(dc, 1, 8, 8, nullptr);
    ASSERT_EQ(__wglPbufferCount(), 2u);
    // Counts the two hidden windows as well as the fixture's, which must survive the detach; hence
    // the difference of exactly 2.
    const size_t windows = Win32LiveWindows();
    EXPECT_TRUE(runtime->Detach());
    EXPECT_EQ(Win32LiveWindows(), windows - 2);
    EXPECT_EQ(Win32LiveClasses(), 0u);
    EXPECT_EQ(__wglPbufferCount(), 0u);
}

TEST_F(GlPbufferTest, MakeContextCurrentFindsTheExactHandle) {
    // Handle 65537 would name context 2 by its low and high halves.
    HDC second_dc = GetDC(Win32CreateWindow(0, 8, 8));
    ASSERT_TRUE(runtime->SetPixelFormat(second_dc, 1));
    gl32::HGLRC second = runtime->CreateContext(second_dc);
    // 65537 is 0x10001, with 1 in both halves, and 1 + 1 is 2, the handle just created. The lookup
    // must compare the whole value and refuse it with code 6.
    ASSERT_EQ(second, 2u);
    SetLastError(0);
    EXPECT_FALSE(w.make_current(second_dc, second_dc, 65537));
    EXPECT_EQ(TakeError(), kErrBase | 6);
    EXPECT_EQ(__glGetCurrentContext(), gl);  // nothing released

    // The same context and DCs as current: TRUE without a release.
    recording.ClearCalls();
    EXPECT_TRUE(w.make_current(dc, dc, hglrc));
    EXPECT_TRUE(recording.CallsOf(kHookLoseCurrent).empty());
    // The read DC is reported only when it differs from the draw DC; with one DC for both the
    // answer is null.
    EXPECT_EQ(w.read_dc(), nullptr);

    // Draw into a pbuffer, read from the window.
    HPBUFFER p = Texture2D();
    HDC pdc = w.get_dc(p);
    ASSERT_TRUE(w.make_current(pdc, dc, hglrc));
    // The context stays the same but its draw surface changes, so it has to be released once and
    // made current again.
    EXPECT_EQ(recording.CallsOf(kHookLoseCurrent).size(), 1u);
    WglRenderContext* rc = __wglFindContext(hglrc);
    ASSERT_NE(rc->draw, nullptr);
    EXPECT_EQ(rc->draw->kind, 1u);
    EXPECT_EQ(w.read_dc(), dc);
    recording.ClearCalls();
    EXPECT_TRUE(w.make_current(pdc, dc, hglrc));
    // The comparison covers both DCs and the context, so repeating a call with separate drawables
    // is recognised as well.
    EXPECT_TRUE(recording.CallsOf(kHookLoseCurrent).empty());
    // Another context on the window: the first is released.
    ASSERT_TRUE(w.make_current(second_dc, second_dc, second));
    EXPECT_EQ(__glGetCurrentContext(), __wglFindContext(second)->gl);
    EXPECT_EQ(w.read_dc(), nullptr);
    EXPECT_FALSE(rc->current);
    // Handle 0 releases the thread's context.
    EXPECT_TRUE(w.make_current(nullptr, nullptr, 0));
    EXPECT_EQ(__glGetCurrentContext(), __wglNullContext());
    EXPECT_TRUE(w.destroy(p));
}

}  // namespace
// The texture side of the binding (the context's own methods): the levels
// the bound buffer gives the texture on the active unit, read back with
// glGetTexLevelParameteriv.
class GlPbufferImageTest : public GlPbufferTest {
protected:
    // The base SetUp must run first: it saves the real methods and installs the fakes that are
    // replaced again here.
    void SetUp() override {
        GlPbufferTest::SetUp();
        gl->methods.bind_tex_image = real_bind;
        gl->methods.release_tex_image = real_release;
    }
    HPBUFFER Make(int target, int width, int height, int mipmap) {
        const int attribs[] = {kWglTextureFormat, kWglTextureRgba, kWglTextureTarget, target, kWglMipmapTexture, mipmap, 0};
        HPBUFFER p = w.create(dc, 1, width, height, attribs);
        EXPECT_NE(p, nullptr);
        return p;
    }
    // Starts at -1, which no level has as its size. A query that raises a GL error writes nothing,
    // so it cannot be taken for an empty level of size 0.
    static GLint Level(GLenum target, GLint level, GLenum what) {
        GLint v = -1;
        GlCall(kSlot_glGetTexLevelParameteriv, target, level, what, &v);
        return v;
    }
    // Levels 0..11 of a face: what OpenGL's mipmap rule gives a w x h
    // image with `levels` levels, 0 for the levels past them.
    static void ExpectLevels(GLenum face, int w, int h, int levels) {
        for (int l = 0; l < 12; ++l) {
            // Each level halves the size, never below 1: 32 by 8 goes 16 by 4, 8 by 2, 4 by 1, 2
            // by 1, 1 by 1, which is 6 levels with the first. Checking beyond the last one shows
            // that no level too many was filled.
            const int ew = l < levels ? std::max(w >> l, 1) : 0, eh = l < levels ? std::max(h >> l, 1) : 0;
            EXPECT_EQ(Level(face, l, globj::kTexWidth), ew) << std::hex << face << " level " << l;
            EXPECT_EQ(Level(face, l, globj::kTexHeight), eh) << std::hex << face << " level " << l;
        }
    }
};

TEST_F(GlPbufferImageTest, BindGivesTheBoundTextureThePbufferLevelsAndReleaseClearsThem) {
    // The level counts follow from the longer side: 16 gives 5 levels and 8 gives 4. Without the
    // mipmap flag there is one level, whatever the size, and 300 by 20 shows that sides need not
    // be powers of two.
    const struct {
        const char* what;
        int target;
        GLenum gl_target;
        int width, height, mipmap, levels;
    } cases[] = {
        {"2D with mipmaps", kWglTexture2D, GL_TEXTURE_2D, 32, 8, 1, 6},
        {"2D without", kWglTexture2D, GL_TEXTURE_2D, 300, 20, 0, 1},
        {"1D with mipmaps", kWglTexture1D, GL_TEXTURE_1D, 16, 1, 1, 5},
        {"cube map", kWglTextureCubeMap, GL_TEXTURE_CUBE_MAP, 8, 8, 1, 4},
    };
    // Each case uses a new name, because a GL texture keeps the target of its first bind and the
    // cases differ in target.
    GLuint name = 7;
    for (const auto& c : cases) {
        // The image goes to the texture bound on the active unit, so this must come before the
        // pbuffer is bound.
        GlCall(kSlot_glBindTexture, c.gl_target, name);
        HPBUFFER p = Make(c.target, c.width, c.height, c.mipmap);
        recording.ClearCalls();
        ASSERT_TRUE(w.bind(p, kWglFrontLeft)) << c.what;
        const auto binds = recording.CallsOf(165);
        ASSERT_EQ(binds.size(), 1u) << c.what;
        EXPECT_EQ(binds[0].a, reinterpret_cast<uintptr_t>(p));
        EXPECT_EQ(binds[0].b, 0x400u);
        const bool cube = c.gl_target == GL_TEXTURE_CUBE_MAP;
        // A cube map is queried face by face, six targets counted up from the first; the other
        // targets are queried directly.
        for (GLenum f = 0; f < (cube ? 6u : 1u); ++f)
            ExpectLevels(cube ? globj::kCubeFaceFirst + f : c.gl_target, c.width,
                         c.gl_target == GL_TEXTURE_1D ? 1 : c.height, c.levels);
        // The buffer is the image of one texture at a time.
        SetLastError(0);
        // The buffer is still held by the texture from the bind above, and even the same texture
        // cannot take it twice.
        EXPECT_FALSE(w.bind(p, kWglFrontLeft)) << c.what;
        EXPECT_EQ(TakeError(), kErrBase | 4317);

        ASSERT_TRUE(w.release(p, kWglFrontLeft)) << c.what;
        EXPECT_EQ(recording.CallsOf(166).size(), 1u) << c.what;
        // With no levels expected, every size from 0 to 11 must read 0, so the release leaves
        // nothing of the pbuffer in the texture.
        for (GLenum f = 0; f < (cube ? 6u : 1u); ++f)
            ExpectLevels(cube ? globj::kCubeFaceFirst + f : c.gl_target, 0, 0, 0);
        EXPECT_EQ(__wglFindWindowDrawable(p->window)->texture_binding[0].context, nullptr);
        EXPECT_EQ(GlError(), GL_NO_ERROR) << c.what;
        EXPECT_TRUE(w.destroy(p));
        ++name;
    }
}

TEST_F(GlPbufferImageTest, ASpecificationOrDeleteOfTheTextureReleasesTheImage) {
    GlCall(kSlot_glBindTexture, GL_TEXTURE_2D, 3u);
    HPBUFFER p = Make(kWglTexture2D, 16, 16, 0);
    ASSERT_TRUE(w.bind(p, kWglBackLeft));
    recording.ClearCalls();
    // The null pointer allocates a 4 by 2 image without pixels. Specifying it must first let go of
    // the 16 by 16 pbuffer image, which shows as one recorded release and a cleared slot.
    GlCall(kSlot_glTexImage2D, GL_TEXTURE_2D, 0, static_cast<GLint>(GL_RGBA), 4, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE,
           static_cast<const void*>(nullptr));
    EXPECT_EQ(recording.CallsOf(166).size(), 1u);
    EXPECT_EQ(Level(GL_TEXTURE_2D, 0, globj::kTexWidth), 4);
    EXPECT_EQ(__wglFindWindowDrawable(p->window)->texture_binding[1].context, nullptr);
    // The release finds nothing bound; the new image stays.
    EXPECT_TRUE(w.release(p, kWglBackLeft));
    EXPECT_EQ(Level(GL_TEXTURE_2D, 0, globj::kTexWidth), 4);

    ASSERT_TRUE(w.bind(p, kWglBackLeft));
    const GLuint names[] = {3};
    // Deleting the texture must clear the drawable's slot, or the later release would act on a
    // texture that is gone.
    GlCall(kSlot_glDeleteTextures, 1, names);
    EXPECT_EQ(__wglFindWindowDrawable(p->window)->texture_binding[1].context, nullptr);
    // A new texture of the same name is not the one that held the image.
    GlCall(kSlot_glBindTexture, GL_TEXTURE_2D, 3u);
    GlCall(kSlot_glTexImage2D, GL_TEXTURE_2D, 0, static_cast<GLint>(GL_RGBA), 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE,
           static_cast<const void*>(nullptr));
    EXPECT_TRUE(w.release(p, kWglBackLeft));
    // Still 2: the release did not empty the new texture that reuses the name 3.
    EXPECT_EQ(Level(GL_TEXTURE_2D, 0, globj::kTexWidth), 2);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_TRUE(w.destroy(p));
}

TEST_F(GlPbufferImageTest, ASharedTextureLetsGoOfTheImageWhenThePbufferGoesAfterTheBinder) {
    // A second context shares the first one's textures.
    HDC other_dc = GetDC(Win32CreateWindow(0, 8, 8));
    ASSERT_TRUE(runtime->SetPixelFormat(other_dc, 1));
    gl32::HGLRC other = runtime->CreateContext(other_dc);
    // Shared before any texture is made, so texture 5 is from the start one object seen by both
    // contexts.
    ASSERT_TRUE(runtime->ShareLists(hglrc, other));
    GlCall(kSlot_glBindTexture, GL_TEXTURE_2D, 5u);
    HPBUFFER p = Make(kWglTexture2D, 16, 8, 0);
    ASSERT_TRUE(w.bind(p, kWglFrontLeft));
    // The binder goes first; the texture lives on in the second context.
    ASSERT_TRUE(runtime->MakeCurrent(other_dc, other));
    ASSERT_TRUE(runtime->DeleteContext(hglrc));
    GlContext* second = __wglFindContext(other)->gl;
    // Looked up through the second context, since the first one's GlContext went with its handle
    // and must not be used any more.
    auto* tex = static_cast<GlTextureObject*>(
        __glLookupName(second, static_cast<GlNamespace*>(second->ns.textures), 5));
    ASSERT_NE(tex, nullptr);
    // The binder's deletion leaves the shared texture holding the pbuffer's buffer, so the destroy
    // below has to clear these pointers before the memory goes.
    ASSERT_NE(tex->pbuffer_buffer, nullptr);
    recording.ClearCalls();
    EXPECT_TRUE(w.destroy(p));
    // The destroyed pbuffer's buffer record and drawable are no longer named,
    // and the image left the texture through the context that shares it.
    EXPECT_EQ(tex->pbuffer_buffer, nullptr);
    EXPECT_EQ(tex->pbuffer_drawable, nullptr);
    EXPECT_EQ(recording.CallsOf(166).size(), 1u);
    GlCall(kSlot_glBindTexture, GL_TEXTURE_2D, 5u);
    // The texture itself survives the destroy and can be bound again, but its level 0 is empty.
    EXPECT_EQ(Level(GL_TEXTURE_2D, 0, globj::kTexWidth), 0);
    // A new image and the delete touch nothing of the freed pbuffer.
    GlCall(kSlot_glTexImage2D, GL_TEXTURE_2D, 0, static_cast<GLint>(GL_RGBA), 4, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE,
           static_cast<const void*>(nullptr));
    EXPECT_EQ(Level(GL_TEXTURE_2D, 0, globj::kTexWidth), 4);
    const GLuint names[] = {5};
    GlCall(kSlot_glDeleteTextures, 1, names);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
}

TEST_F(GlPbufferImageTest, AnImageLargerThanTheLevelArrayIsRefused) {
    GlCall(kSlot_glBindTexture, GL_TEXTURE_2D, 4u);
    // 4096 takes twelve halvings to reach 1, so its full chain would need levels 0 to 12, one more
    // than the 0 to 11 checked above. The width alone decides, as mipmaps are off. Creating the
    // pbuffer works; only the bind is refused.
    HPBUFFER big = Make(kWglTexture2D, 4096, 4, 0);
    SetLastError(0);
    EXPECT_FALSE(w.bind(big, kWglFrontLeft));
    EXPECT_EQ(TakeError(), kErrBase | 4317);
    // The refused bind must leave the texture empty, with no level partly set.
    EXPECT_EQ(Level(GL_TEXTURE_2D, 0, globj::kTexWidth), 0);
    EXPECT_TRUE(w.destroy(big));
}

}  // namespace nivra_test
