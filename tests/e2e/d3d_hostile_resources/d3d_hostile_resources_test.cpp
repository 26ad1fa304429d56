// Hostile resource calls of a Direct3D device, end to end: every call goes
// through the runtime stand-in's device functions, as an application's
// calls reach the driver through the runtime. After each hostile case the
// device draws an ordinary frame, compared pixel by pixel with the frame
// the Direct3D 9 rules give, so a refused or absorbed call is seen to leave
// the device able to draw. The pixel cases run on the chip model's 3D
// engine (host tree); the others in both trees.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/d3d_device/d3d_end_to_end.h"

namespace {

constexpr ULONG kWidth = 64, kHeight = 32;
constexpr ULONG kClearColour = 0xFF203040;
constexpr ULONG kQuadColour = 0xFF40C020;
constexpr ULONG kPattern = 0x5A17C3E1;
constexpr ULONG kClearTarget = 0x1, kClearDepth = 0x2;
// Render states.
constexpr ULONG kRsZEnable = 7, kRsZWriteEnable = 14, kRsZFunc = 23, kRsLighting = 137, kRsCullMode = 22;
constexpr ULONG kCmpAlways = 8, kCullNone = 1;
// Texture-stage states and their values.
constexpr ULONG kTssColorOp = 1, kTssColorArg1 = 2, kTssColorArg2 = 3, kTssAlphaOp = 4, kTssAlphaArg1 = 5;
constexpr ULONG kTopSelectArg1 = 2, kTopModulate = 4, kTaDiffuse = 0, kTaTexture = 2;
// Declaration element types and usages.
constexpr UCHAR kFloat4 = 3, kColour = 4, kUsagePositionT = 9, kUsageColour = 10;
constexpr ULONG kVertexBytes = 20;  // x, y, z, rhw, diffuse
// The quad covers pixels 8-39 by 4-19: pixel centres inside the edges, by
// the top-left rule.
constexpr LONG kQuadLeft = 8, kQuadTop = 4, kQuadRight = 40, kQuadBottom = 20;

std::vector<uint8_t> QuadVertices(float z) {
    const float corners[6][2] = {{kQuadLeft, kQuadTop},    {kQuadRight, kQuadTop}, {kQuadLeft, kQuadBottom},
                                 {kQuadRight, kQuadTop},   {kQuadRight, kQuadBottom}, {kQuadLeft, kQuadBottom}};
    std::vector<uint8_t> v(6 * kVertexBytes);
    for (int i = 0; i < 6; ++i) {
        const float f[4] = {corners[i][0], corners[i][1], z, 1.0f};
        std::memcpy(&v[i * kVertexBytes], f, 16);
        std::memcpy(&v[i * kVertexBytes + 16], &kQuadColour, 4);
    }
    return v;
}

// Bytes of a repeating pattern.
std::vector<uint8_t> Pattern(size_t bytes) {
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(kPattern >> (8 * (i % 4))) ^ uint8_t(i / 4);
    return out;
}

bool InQuad(ULONG x, ULONG y) {
    return LONG(x) >= kQuadLeft && LONG(x) < kQuadRight && LONG(y) >= kQuadTop && LONG(y) < kQuadBottom;
}

class HostileResources : public nivra_test::D3dEndToEnd {
protected:
    void SetUp() override {
        D3dEndToEnd::SetUp();
        if (HasFatalFailure()) return;
#ifdef NIVRA_E2E_REAL_KERNEL
        plat::ChipAddEngine3d(chip);
#endif
    }

    // ---- resources ----

    HRESULT TryCreate(D3DDDIFORMAT format, ULONG pool, ULONG flags, const std::vector<D3DDDI_SURFACEINFO>& list,
                      HANDLE* out, ULONG mips = 1) {
        D3DDDIARG_CREATERESOURCE r = {};
        r.Format = format;
        r.Pool = pool;
        r.pSurfList = list.data();
        r.SurfCount = static_cast<ULONG>(list.size());
        r.MipLevels = mips;
        r.Flags = flags;
        r.hResource = reinterpret_cast<HANDLE>(uintptr_t{0x9000} + ++serial_);
        const HRESULT hr = d->Call(kSlotCreateResource, &r);
        if (out) *out = hr == S_OK ? r.hResource : nullptr;
        return hr;
    }
    HANDLE Create(D3DDDIFORMAT format, ULONG pool, ULONG flags, const std::vector<D3DDDI_SURFACEINFO>& list,
                  ULONG mips = 1) {
        HANDLE h = nullptr;
        EXPECT_EQ(TryCreate(format, pool, flags, list, &h, mips), S_OK);
        return h;
    }
    HANDLE Surface(ULONG flags, D3DDDIFORMAT format, ULONG width, ULONG height) {
        return Create(format, D3DDDIPOOL_VIDEOMEMORY, flags, {{width, height, 1, nullptr, 0, 0}});
    }
    HANDLE Target(ULONG width = kWidth, ULONG height = kHeight) {
        return Surface(D3DDDIRF_RENDERTARGET, D3DDDIFMT_A8R8G8B8, width, height);
    }
    HANDLE Buffer(ULONG flags, D3DDDIFORMAT format, ULONG bytes) {
        return Create(format, D3DDDIPOOL_VIDEOMEMORY, flags, {{bytes, 1, 1, nullptr, 0, 0}});
    }
    HANDLE VertexBuffer(ULONG bytes, ULONG flags = 0) {
        return Buffer(D3DDDIRF_VERTEXBUFFER | flags, D3DDDIFMT_VERTEXDATA, bytes);
    }
    // A buffer with `bytes` written into it under a lock.
    HANDLE FilledBuffer(ULONG flags, D3DDDIFORMAT format, const std::vector<uint8_t>& bytes) {
        HANDLE h = Buffer(flags, format, ULONG(bytes.size()));
        Write(h, 0, bytes);
        return h;
    }

    HRESULT Lock(HANDLE h, ULONG sub, ULONG flags, D3DDDIARG_LOCK* out = nullptr) {
        D3DDDIARG_LOCK l = out ? *out : D3DDDIARG_LOCK{};
        l.hResource = h;
        l.SubResourceIndex = sub;
        l.Flags |= flags;
        const HRESULT hr = d->Call(kSlotLock, &l);
        if (out) *out = l;
        return hr;
    }
    HRESULT Unlock(HANDLE h, ULONG sub = 0) {
        const D3DDDIARG_UNLOCK u = {h, sub, 0};
        return d->Call(kSlotUnlock, &u);
    }
    void Write(HANDLE h, ULONG sub, const std::vector<uint8_t>& bytes, ULONG flags = 0) {
        D3DDDIARG_LOCK l = {};
        ASSERT_EQ(Lock(h, sub, flags, &l), S_OK);
        ASSERT_NE(l.pSurfData, nullptr);
        std::memcpy(l.pSurfData, bytes.data(), bytes.size());
        ASSERT_EQ(Unlock(h, sub), S_OK);
    }
    // The first `bytes` bytes of a buffer or of a level's first row.
    std::vector<uint8_t> Read(HANDLE h, ULONG sub, size_t bytes) {
        D3DDDIARG_LOCK l = {};
        EXPECT_EQ(Lock(h, sub, D3DDDILOCK_READONLY, &l), S_OK);
        std::vector<uint8_t> out(bytes);
        if (l.pSurfData) std::memcpy(out.data(), l.pSurfData, bytes);
        EXPECT_EQ(Unlock(h, sub), S_OK);
        return out;
    }
    // The first `width` 32-bit texels of each of `rows` rows of a level,
    // without the padding of its pitch.
    std::vector<ULONG> ReadTexels(HANDLE h, ULONG sub, ULONG width, ULONG rows) {
        D3DDDIARG_LOCK l = {};
        EXPECT_EQ(Lock(h, sub, D3DDDILOCK_READONLY, &l), S_OK);
        std::vector<ULONG> out(size_t{width} * rows);
        for (ULONG y = 0; y < rows && l.pSurfData; ++y)
            std::memcpy(&out[size_t{y} * width], static_cast<const uint8_t*>(l.pSurfData) + size_t{y} * l.Pitch,
                        size_t{width} * 4);
        EXPECT_EQ(Unlock(h, sub), S_OK);
        return out;
    }
    HRESULT Destroy(HANDLE h) { return d->Call(kSlotDestroyResource, h); }

    // ---- a frame ----

    // Render target 0 of kWidth x kHeight, viewport, the pre-transformed
    // declaration and the fixed-function state of the frames: no lighting,
    // no culling, stage 0 passing the diffuse colour.
    void FrameState(HANDLE target) {
        const D3DDDIARG_SETRENDERTARGET bind = {0, target, 0};
        ASSERT_EQ(d->Call(kSlotSetRenderTarget, &bind), S_OK);
        const D3DDDIARG_VIEWPORTINFO vp = {0, 0, kWidth, kHeight};
        ASSERT_EQ(d->Call(kSlotSetViewport, &vp), S_OK);
        const D3DDDIARG_ZRANGE z = {0.0f, 1.0f};
        ASSERT_EQ(d->Call(kSlotSetZRange, &z), S_OK);
        if (!decl_) {
            const D3DDDIVERTEXELEMENT elements[2] = {{0, 0, kFloat4, 0, kUsagePositionT, 0},
                                                     {0, 16, kColour, 0, kUsageColour, 0}};
            D3DDDIARG_CREATEVERTEXSHADERDECL decl = {nullptr, 2, elements};
            ASSERT_EQ(d->Call(kSlotCreateVertexShaderDecl, &decl), S_OK);
            decl_ = decl.hShader;
        }
        ASSERT_EQ(d->Call(kSlotSetVertexShaderDecl, decl_), S_OK);
        RenderState(kRsLighting, 0);
        RenderState(kRsCullMode, kCullNone);
        RenderState(kRsZEnable, 0);
        Tss(0, kTssColorOp, kTopSelectArg1);
        Tss(0, kTssColorArg1, kTaDiffuse);
        Tss(0, kTssAlphaOp, kTopSelectArg1);
        Tss(0, kTssAlphaArg1, kTaDiffuse);
    }
    void Tss(ULONG stage, ULONG state, ULONG value) {
        const D3DDDIARG_TEXTURESTAGESTATE r = {stage, state, value};
        ASSERT_EQ(d->Call(kSlotSetTextureStageState, &r), S_OK);
    }
    void RenderState(ULONG state, ULONG value) {
        const D3DDDIARG_RENDERSTATE rs = {state, value};
        ASSERT_EQ(d->Call(kSlotSetRenderState, &rs), S_OK);
    }
    void ClearTarget(ULONG flags = kClearTarget, float depth = 1.0f) {
        const D3DDDI_RECT whole = {0, 0, LONG{kWidth}, LONG{kHeight}};
        const D3DDDIARG_CLEAR_UM clear = {flags, kClearColour, depth, 0, 1, &whole};
        ASSERT_EQ(d->Call(kSlotClear, &clear), S_OK);
    }
    void Stream(HANDLE buffer) {
        const D3DDDIARG_SETSTREAMSOURCE s = {0, buffer, 0, kVertexBytes};
        ASSERT_EQ(d->Call(kSlotSetStreamSource, &s), S_OK);
    }
    void DrawQuad() {
        const ULONG draw[3] = {4, 0, 2};  // triangle list from vertex 0, two triangles
        ASSERT_EQ(d->Call(kSlotDrawPrimitive, draw), S_OK);
    }
    void DrawIndexedQuad() {
        const ULONG draw[6] = {4, 0, 0, 6, 0, 2};  // base 0, vertices 0-5, from index 0, two triangles
        ASSERT_EQ(d->Call(kSlotDrawIndexedPrimitive, draw), S_OK);
    }
    // Flushes and lets the machine run the frame; the engine reports the
    // faults `faults` (by default none), which are then cleared.
    void Run(const std::string& faults = "") {
        ASSERT_EQ(d->Call(kSlotFlush, nullptr), S_OK);
        const auto renders = d->CallsNamed("RenderCb");
        ASSERT_FALSE(renders.empty());
        ASSERT_EQ(renders.back().result, S_OK);
        ASSERT_TRUE(Complete(renders.back().d));
#ifdef NIVRA_E2E_REAL_KERNEL
        EXPECT_EQ(plat::ChipEnginesOf(chip)->FaultText(), faults);
        plat::ChipEnginesOf(chip)->ClearFaults();
#else
        (void)faults;
#endif
        EXPECT_TRUE(d->GuardsIntact());
    }
    // Flushes and waits for what was submitted (if anything was).
    void FlushAndWait() {
        ASSERT_EQ(d->Call(kSlotFlush, nullptr), S_OK);
        const auto renders = d->CallsNamed("RenderCb");
        if (!renders.empty()) {
            ASSERT_TRUE(Complete(renders.back().d));
        }
    }
    // The render target's pixels, row by row without padding.
    std::vector<ULONG> Pixels(HANDLE target) { return ReadTexels(target, 0, kWidth, kHeight); }
    // The frame the rules give: the quad's pixels in its colour, the clear
    // colour elsewhere (`quad` false: the clear colour everywhere).
    static void ExpectFrame(const std::vector<ULONG>& pixels, bool quad) {
        size_t wrong = 0;
        for (ULONG y = 0; y < kHeight; ++y)
            for (ULONG x = 0; x < kWidth; ++x) {
                const ULONG want = quad && InQuad(x, y) ? kQuadColour : kClearColour;
                const ULONG got = pixels[y * kWidth + x];
                if (got != want && wrong++ < 4)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " not " << want;
            }
        EXPECT_EQ(wrong, 0u);
    }
    // An ordinary frame into a fresh target: the quad from a fresh vertex
    // buffer, exactly as the rules give it.
    void OrdinaryFrame() {
#ifdef NIVRA_E2E_REAL_KERNEL
        SCOPED_TRACE("the ordinary frame after the case");
        HANDLE target = Target();
        ASSERT_NO_FATAL_FAILURE(FrameState(target));
        const D3DDDIARG_SETDEPTHSTENCIL no_depth = {nullptr};
        ASSERT_EQ(d->Call(kSlotSetDepthStencil, &no_depth), S_OK);
        const D3DDDIARG_SETTEXTURE no_texture = {0, nullptr};
        ASSERT_EQ(d->Call(kSlotSetTexture, &no_texture), S_OK);
        QuadFrame(target);
#endif
    }
    // Clears `target` (bound as render target 0), draws the quad from a
    // fresh vertex buffer and finds it there, exactly as the rules give it.
    void QuadFrame(HANDLE target) {
        ASSERT_NO_FATAL_FAILURE(ClearTarget());
        HANDLE vb = FilledBuffer(D3DDDIRF_VERTEXBUFFER, D3DDDIFMT_VERTEXDATA, QuadVertices(0.5f));
        ASSERT_NO_FATAL_FAILURE(Stream(vb));
        ASSERT_NO_FATAL_FAILURE(DrawQuad());
        ASSERT_NO_FATAL_FAILURE(Run());
        ExpectFrame(Pixels(target), true);
    }

    HANDLE decl_ = nullptr;
    ULONG serial_ = 0;
    const uint16_t indices_[6] = {0, 1, 2, 3, 4, 5};
};

// ---- destroying bound resources ----

// Each resource is bound, destroyed and then a frame is drawn: the draw is
// as with nothing bound there, which the rules give without a reference of
// our own. No vertices: nothing is drawn. No depth buffer: no depth test,
// the quad is drawn whole. No texture on stage 0: the same frame as with
// the stage's texture set to none. A render target that is gone: the
// frame's draws land nowhere, and the next target is drawn into as usual.
enum class Bound { VertexBuffer, IndexBuffer, Texture, DepthBuffer, RenderTarget0 };
struct BoundCase {
    const char* name;
    Bound what;
};

class DestroyBound : public HostileResources, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(DestroyBound, TheNextDrawIsAsWithNothingBound) {
#ifndef NIVRA_E2E_REAL_KERNEL
    GTEST_SKIP() << "pixels need the chip model's 3D engine";
#else
    const Bound what = GetParam().what;
    HANDLE target = Target();
    ASSERT_NO_FATAL_FAILURE(FrameState(target));
    HANDLE vb = FilledBuffer(D3DDDIRF_VERTEXBUFFER, D3DDDIFMT_VERTEXDATA, QuadVertices(0.5f));
    ASSERT_NO_FATAL_FAILURE(Stream(vb));
    bool indexed = false, quad = true;
    ULONG clear_flags = kClearTarget;
    HANDLE victim = nullptr;
    switch (what) {
    case Bound::VertexBuffer:
        victim = vb;
        quad = false;
        break;
    case Bound::IndexBuffer: {
        // In the application's memory (system-memory pool).
        victim = Create(D3DDDIFMT_INDEX16, D3DDDIPOOL_SYSTEMMEM, D3DDDIRF_INDEXBUFFER,
                        {{sizeof indices_, 1, 1, indices_, 0, 0}});
        const D3DDDIARG_SETINDICES set = {victim, 2};
        ASSERT_EQ(d->Call(kSlotSetIndices, &set), S_OK);
        indexed = true;
        quad = false;
        break;
    }
    case Bound::Texture: {
        // Black: while bound, the texture turns the quad black.
        victim = Surface(D3DDDIRF_TEXTURE, D3DDDIFMT_A8R8G8B8, 8, 8);
        ASSERT_NO_FATAL_FAILURE(Write(victim, 0, std::vector<uint8_t>(8 * 8 * 4, 0)));
        const D3DDDIARG_SETTEXTURE set = {0, victim};
        ASSERT_EQ(d->Call(kSlotSetTexture, &set), S_OK);
        Tss(0, kTssColorOp, kTopModulate);
        Tss(0, kTssColorArg1, kTaTexture);
        Tss(0, kTssColorArg2, kTaDiffuse);
        break;
    }
    case Bound::DepthBuffer: {
        victim = Surface(D3DDDIRF_ZBUFFER, D3DDDIFMT_D24S8, kWidth, kHeight);
        const D3DDDIARG_SETDEPTHSTENCIL set = {victim};
        ASSERT_EQ(d->Call(kSlotSetDepthStencil, &set), S_OK);
        // Cleared to 0; the quad passes and writes its depth.
        clear_flags |= kClearDepth;
        RenderState(kRsZEnable, 1);
        RenderState(kRsZWriteEnable, 1);
        RenderState(kRsZFunc, kCmpAlways);
        break;
    }
    case Bound::RenderTarget0:
        victim = target;
        break;
    }
    // While bound, the resource takes part in the frame.
    ASSERT_NO_FATAL_FAILURE(ClearTarget(clear_flags, 0.0f));
    indexed ? DrawIndexedQuad() : DrawQuad();
    ASSERT_NO_FATAL_FAILURE(Run());
    {
        const std::vector<ULONG> before = Pixels(target);
        const ULONG quad_pixel = before[kQuadTop * kWidth + kQuadLeft];
        if (what == Bound::Texture) {
            EXPECT_EQ(quad_pixel & 0xFFFFFF, 0u) << std::hex << quad_pixel;
        } else {
            ExpectFrame(before, true);
        }
        if (what == Bound::DepthBuffer) {
            // The quad wrote its depth (0.5) over the cleared 0.
            EXPECT_NE(ReadTexels(victim, 0, kWidth, kHeight)[kQuadTop * kWidth + kQuadLeft], 0u);
        }
    }
    ASSERT_NO_FATAL_FAILURE(ClearTarget());
    ASSERT_NO_FATAL_FAILURE(Run());
    ASSERT_EQ(Destroy(victim), S_OK);
    // A witness of the same size takes the memory given back: a binding
    // left pointing there would show in it.
    HANDLE witness = Target();
    const std::vector<uint8_t> pattern = Pattern(size_t{kWidth} * 4 * kHeight);
    ASSERT_NO_FATAL_FAILURE(Write(witness, 0, pattern));
    if (what == Bound::RenderTarget0) {
        // Drawn with no render target: the chip writes no pixel anywhere
        // and says why, and the guard zones stay intact.
        const uint64_t pixels = plat::ChipEnginesOf(chip)->Stats3d().pixels;
        ASSERT_NO_FATAL_FAILURE(DrawQuad());
        ASSERT_NO_FATAL_FAILURE(Run("3d: a draw without a render target\n"));
        EXPECT_EQ(plat::ChipEnginesOf(chip)->Stats3d().pixels, pixels);
    } else {
        indexed ? DrawIndexedQuad() : DrawQuad();
        ASSERT_NO_FATAL_FAILURE(Run());
        const std::vector<ULONG> after_destroy = Pixels(target);
        if (what != Bound::Texture) ExpectFrame(after_destroy, quad);
        if (what == Bound::Texture) {
            // The same frame as with the stage's texture set to none.
            const D3DDDIARG_SETTEXTURE none = {0, nullptr};
            ASSERT_EQ(d->Call(kSlotSetTexture, &none), S_OK);
            ASSERT_NO_FATAL_FAILURE(ClearTarget());
            ASSERT_NO_FATAL_FAILURE(DrawQuad());
            ASSERT_NO_FATAL_FAILURE(Run());
            EXPECT_EQ(Pixels(target), after_destroy);
        }
    }
    EXPECT_EQ(Read(witness, 0, pattern.size()), pattern);
    OrdinaryFrame();
#endif
}

const BoundCase kBoundCases[] = {
    {"VertexBufferOnStream0", Bound::VertexBuffer}, {"IndexBuffer", Bound::IndexBuffer},
    {"TextureOnStage0", Bound::Texture},           {"DepthBuffer", Bound::DepthBuffer},
    {"RenderTarget0", Bound::RenderTarget0},
};
INSTANTIATE_TEST_SUITE_P(Cases, DestroyBound, ::testing::ValuesIn(kBoundCases),
                         [](const auto& info) { return std::string(info.param.name); });


// ---- lock ranges and areas ----

// A lock of a 256-byte vertex buffer by range (offset, size) or of an 8x4
// texture level by area: inside the resource it gives the pointer of that
// byte or pixel; past its end, wrapping round or inverted it is refused
// with D3DERR_INVALIDCALL, hands out no pointer and locks nothing.
struct LockCase {
    const char* name;
    bool buffer;
    ULONG offset, size;  // range of a buffer
    D3DDDI_RECT area;    // area of a texture
    bool fits;
};

class LockRanges : public HostileResources, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockRanges, OnlyRangesAndAreasInsideTheResourceAreLocked) {
    const LockCase& c = GetParam();
    constexpr ULONG kBytes = 256, kTexWidth = 8, kTexHeight = 4;
    HANDLE h = c.buffer ? VertexBuffer(kBytes) : Surface(D3DDDIRF_TEXTURE, D3DDDIFMT_A8R8G8B8, kTexWidth, kTexHeight);
    D3DDDIARG_LOCK whole = {};
    ASSERT_EQ(Lock(h, 0, 0, &whole), S_OK);
    ASSERT_NE(whole.pSurfData, nullptr);
    ASSERT_EQ(Unlock(h), S_OK);
    d->ClearCalls();

    D3DDDIARG_LOCK l = {};
    if (c.buffer) {
        l.Range[0] = c.offset;
        l.Range[1] = c.size;
    } else {
        l.Area = c.area;
    }
    l.pSurfData = &l;  // a stale pointer the refusal must not leave behind
    const HRESULT hr = Lock(h, 0, c.buffer ? D3DDDILOCK_RANGEVALID : D3DDDILOCK_AREAVALID, &l);
    if (c.fits) {
        ASSERT_EQ(hr, S_OK);
        const size_t at = c.buffer ? c.offset : size_t(c.area.top) * whole.Pitch + size_t(c.area.left) * 4;
        EXPECT_EQ(static_cast<uint8_t*>(l.pSurfData), static_cast<uint8_t*>(whole.pSurfData) + at);
        EXPECT_EQ(Unlock(h), S_OK);
    } else {
        EXPECT_EQ(hr, D3DERR_INVALIDCALL);
        EXPECT_EQ(l.pSurfData, nullptr);
        EXPECT_TRUE(d->CallsNamed("LockCb").empty());
        // Nothing was locked: the next ordinary lock and unlock work.
        ASSERT_EQ(Lock(h, 0, 0), S_OK);
        EXPECT_EQ(Unlock(h), S_OK);
    }
    EXPECT_TRUE(d->GuardsIntact());
    OrdinaryFrame();
}

const LockCase kLockCases[] = {
    {"WholeBuffer", true, 0, 256, {}, true},
    {"RangeInside", true, 16, 32, {}, true},
    {"LastByte", true, 255, 1, {}, true},
    {"RestOfTheBuffer", true, 200, 0, {}, true},
    {"OneBytePastTheEnd", true, 0, 257, {}, false},
    {"StartAtTheEnd", true, 256, 0, {}, false},
    {"OffsetAllOnes", true, 0xFFFFFFFF, 1, {}, false},
    {"OffsetAllOnesNoSize", true, 0xFFFFFFFF, 0, {}, false},
    {"WrappingRange", true, 0x100, 0xFFFFFF80, {}, false},
    {"WholeLevel", false, 0, 0, {0, 0, 8, 4}, true},
    {"LastPixel", false, 0, 0, {7, 3, 8, 4}, true},
    {"PastTheRightEdge", false, 0, 0, {4, 2, 9, 4}, false},
    {"PastTheBottomEdge", false, 0, 0, {0, 0, 8, 5}, false},
    {"Inverted", false, 0, 0, {5, 1, 3, 3}, false},
    {"Empty", false, 0, 0, {2, 2, 2, 3}, false},
    {"NegativeLeft", false, 0, 0, {-1, 0, 2, 2}, false},
    {"FarOutside", false, 0, 0, {0x7FFFFFF0, 0, 0x7FFFFFFF, 1}, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, LockRanges, ::testing::ValuesIn(kLockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- destroyed handles and stray unlocks ----

// A second destroy, a lock or unlock of a destroyed resource, and an
// unlock of a resource that is not locked are refused with a clear error,
// call no runtime callback, and leave the device as it was.
TEST_F(HostileResources, DestroyedHandlesAndStrayUnlocksAreClearErrorsThatChangeNothing) {
    HANDLE texture = Surface(D3DDDIRF_TEXTURE, D3DDDIFMT_A8R8G8B8, 8, 8);
    HANDLE buffer = VertexBuffer(256);
    HANDLE dynamic = VertexBuffer(256, D3DDDIRF_DYNAMIC);
    for (HANDLE h : {texture, buffer}) {
        d->ClearCalls();
        EXPECT_EQ(Unlock(h), D3DDDIERR_SURFACENOTLOCKED) << h;
        EXPECT_TRUE(d->calls().empty()) << h;
        // Locked and unlocked once, a second unlock is refused again.
        ASSERT_EQ(Lock(h, 0, 0), S_OK);
        EXPECT_EQ(Unlock(h), S_OK);
        d->ClearCalls();
        EXPECT_EQ(Unlock(h), D3DDDIERR_SURFACENOTLOCKED) << h;
        EXPECT_TRUE(d->calls().empty()) << h;
    }
    // A dynamic buffer keeps its mapping past an unlock: a stray unlock
    // changes nothing either.
    d->ClearCalls();
    EXPECT_EQ(Unlock(dynamic), S_OK);
    EXPECT_TRUE(d->calls().empty());

    for (HANDLE h : {texture, buffer, dynamic}) {
        ASSERT_EQ(Destroy(h), S_OK);
        d->ClearCalls();
        EXPECT_EQ(Destroy(h), E_INVALIDARG) << h;
        D3DDDIARG_LOCK l = {};
        l.pSurfData = &l;
        EXPECT_EQ(Lock(h, 0, 0, &l), D3DERR_INVALIDCALL) << h;
        EXPECT_EQ(l.pSurfData, nullptr);
        EXPECT_EQ(Unlock(h), D3DDDIERR_NOTLOCKED) << h;
        EXPECT_TRUE(d->CallsNamed("LockCb").empty());
        EXPECT_TRUE(d->CallsNamed("UnlockCb").empty());
        EXPECT_TRUE(d->CallsNamed("DeallocateCb").empty());
    }
    // A sub-resource the resource does not have is refused the same way.
    HANDLE level = Surface(D3DDDIRF_TEXTURE, D3DDDIFMT_A8R8G8B8, 8, 8);
    EXPECT_EQ(Lock(level, 1, 0), D3DERR_INVALIDCALL);
    EXPECT_TRUE(d->GuardsIntact());
    OrdinaryFrame();
}

// ---- resources without bytes ----

struct EmptyCase {
    const char* name;
    D3DDDIFORMAT format;
    ULONG pool;
    ULONG flags;
    ULONG width, height;
};

class EmptyResources : public HostileResources, public ::testing::WithParamInterface<EmptyCase> {};

// A resource without bytes is refused with D3DERR_INVALIDCALL, leaving no
// allocation behind; the same resource with a size is made.
TEST_P(EmptyResources, AreRefusedAndLeaveNothingBehind) {
    const EmptyCase& c = GetParam();
    d->ClearCalls();
    std::vector<uint8_t> memory(4096);
    void* sys = c.pool == D3DDDIPOOL_SYSTEMMEM ? memory.data() : nullptr;
    HANDLE h = reinterpret_cast<HANDLE>(1);
    EXPECT_EQ(TryCreate(c.format, c.pool, c.flags, {{c.width, c.height, 1, sys, 16, 0}}, &h), D3DERR_INVALIDCALL);
    EXPECT_EQ(h, nullptr);
    EXPECT_TRUE(d->CallsNamed("AllocateCb").empty());
    const ULONG width = c.width ? c.width : 4, height = c.height ? c.height : 1;
    EXPECT_EQ(TryCreate(c.format, c.pool, c.flags, {{width, height, 1, sys, 16, 0}}, &h), S_OK);
    OrdinaryFrame();
}

const EmptyCase kEmptyCases[] = {
    {"TextureOfNoWidth", D3DDDIFMT_A8R8G8B8, D3DDDIPOOL_VIDEOMEMORY, D3DDDIRF_TEXTURE, 0, 8},
    {"TextureOfNoHeight", D3DDDIFMT_A8R8G8B8, D3DDDIPOOL_VIDEOMEMORY, D3DDDIRF_TEXTURE, 8, 0},
    {"RenderTarget0x0", D3DDDIFMT_A8R8G8B8, D3DDDIPOOL_VIDEOMEMORY, D3DDDIRF_RENDERTARGET, 0, 0},
    {"DepthBuffer0x0", D3DDDIFMT_D24S8, D3DDDIPOOL_VIDEOMEMORY, D3DDDIRF_ZBUFFER, 0, 0},
    {"SystemSurface0x0", D3DDDIFMT_A8R8G8B8, D3DDDIPOOL_SYSTEMMEM, 0, 0, 0},
    {"VideoSurface0x0", D3DDDIFMT_A8R8G8B8, D3DDDIPOOL_VIDEOMEMORY, 0, 0, 0},
    {"VertexBufferOf0Bytes", D3DDDIFMT_VERTEXDATA, D3DDDIPOOL_VIDEOMEMORY, D3DDDIRF_VERTEXBUFFER, 0, 1},
    {"IndexBufferOf0Bytes", D3DDDIFMT_INDEX16, D3DDDIPOOL_VIDEOMEMORY, D3DDDIRF_INDEXBUFFER, 0, 1},
    {"SystemVertexBufferOf0Bytes", D3DDDIFMT_VERTEXDATA, D3DDDIPOOL_SYSTEMMEM, D3DDDIRF_VERTEXBUFFER, 0, 1},
};
INSTANTIATE_TEST_SUITE_P(Cases, EmptyResources, ::testing::ValuesIn(kEmptyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- render targets and depth buffers at the call ----

// Render target 0 takes only a surface made for rendering; the depth slot
// only a depth buffer at least the size of render target 0. A refused call
// changes no binding: the frame after it lands in the target bound before.
struct BindCase {
    const char* name;
    bool depth;  // SetDepthStencil, else SetRenderTarget(0)
    D3DDDIFORMAT format;
    ULONG flags;
    ULONG width, height;
    HRESULT expected;
};

class BindChecks : public HostileResources, public ::testing::WithParamInterface<BindCase> {};

TEST_P(BindChecks, AreMadeAtTheCall) {
    const BindCase& c = GetParam();
    HANDLE target = Target();
    ASSERT_NO_FATAL_FAILURE(FrameState(target));
    HANDLE h = c.flags & (D3DDDIRF_VERTEXBUFFER | D3DDDIRF_INDEXBUFFER)
                   ? Buffer(c.flags, c.format, c.width)
                   : Surface(c.flags, c.format, c.width, c.height);
    HRESULT hr;
    if (c.depth) {
        const D3DDDIARG_SETDEPTHSTENCIL set = {h};
        hr = d->Call(kSlotSetDepthStencil, &set);
    } else {
        const D3DDDIARG_SETRENDERTARGET set = {0, h, 0};
        hr = d->Call(kSlotSetRenderTarget, &set);
    }
    EXPECT_EQ(hr, c.expected);
#ifdef NIVRA_E2E_REAL_KERNEL
    if (hr == S_OK) return;
    // The frame lands in the target bound before, without a depth test.
    RenderState(kRsZEnable, 1);
    ASSERT_NO_FATAL_FAILURE(QuadFrame(target));
    OrdinaryFrame();
#endif
}

const BindCase kBindCases[] = {
    {"VertexBufferAsTarget", false, D3DDDIFMT_VERTEXDATA, D3DDDIRF_VERTEXBUFFER, 8192, 1, E_INVALIDARG},
    {"IndexBufferAsTarget", false, D3DDDIFMT_INDEX16, D3DDDIRF_INDEXBUFFER, 8192, 1, E_INVALIDARG},
    {"PlainTextureAsTarget", false, D3DDDIFMT_A8R8G8B8, D3DDDIRF_TEXTURE, kWidth, kHeight, E_INVALIDARG},
    {"DepthBufferAsTarget", false, D3DDDIFMT_D24S8, D3DDDIRF_ZBUFFER, kWidth, kHeight, E_INVALIDARG},
    {"RenderTargetTexture", false, D3DDDIFMT_A8R8G8B8, D3DDDIRF_TEXTURE | D3DDDIRF_RENDERTARGET, kWidth, kHeight,
     S_OK},
    {"RenderTarget", false, D3DDDIFMT_A8R8G8B8, D3DDDIRF_RENDERTARGET, kWidth, kHeight, S_OK},
    {"NarrowerDepth", true, D3DDDIFMT_D24S8, D3DDDIRF_ZBUFFER, kWidth - 1, kHeight, E_INVALIDARG},
    {"LowerDepth", true, D3DDDIFMT_D24S8, D3DDDIRF_ZBUFFER, kWidth, kHeight / 2, E_INVALIDARG},
    {"TextureAsDepth", true, D3DDDIFMT_A8R8G8B8, D3DDDIRF_TEXTURE, kWidth, kHeight, E_INVALIDARG},
    {"DepthOfTheTargetsSize", true, D3DDDIFMT_D24S8, D3DDDIRF_ZBUFFER, kWidth, kHeight, S_OK},
    {"LargerDepth", true, D3DDDIFMT_D16, D3DDDIRF_ZBUFFER, kWidth * 2, kHeight * 2, S_OK},
};
INSTANTIATE_TEST_SUITE_P(Cases, BindChecks, ::testing::ValuesIn(kBindCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- buffer blits ----

// BufBlt copies a byte range between two 256-byte buffers; a range past
// either end (or wrapping round) is refused with E_INVALIDARG and copies
// nothing.
struct BufBltCase {
    const char* name;
    ULONG dst_offset, src_offset, size;
    HRESULT expected;
};

class BufBlts : public HostileResources, public ::testing::WithParamInterface<BufBltCase> {};

TEST_P(BufBlts, CopyInsideBothBuffersOrAreRefused) {
    const BufBltCase& c = GetParam();
    constexpr ULONG kBytes = 256;
    const std::vector<uint8_t> source = Pattern(kBytes);
    const std::vector<uint8_t> zeros(kBytes, 0);
    HANDLE src = FilledBuffer(D3DDDIRF_VERTEXBUFFER, D3DDDIFMT_VERTEXDATA, source);
    HANDLE dst = FilledBuffer(D3DDDIRF_VERTEXBUFFER, D3DDDIFMT_VERTEXDATA, zeros);
    const D3DDDIARG_BUFFERBLT blt = {dst, src, c.dst_offset, c.src_offset, c.size};
    EXPECT_EQ(d->Call(kSlotBufBlt, &blt), c.expected);
    ASSERT_NO_FATAL_FAILURE(FlushAndWait());
    std::vector<uint8_t> want = zeros;
    if (c.expected == S_OK) std::memcpy(&want[c.dst_offset], &source[c.src_offset], c.size);
    EXPECT_EQ(Read(dst, 0, kBytes), want);
    EXPECT_EQ(Read(src, 0, kBytes), source);
    EXPECT_TRUE(d->GuardsIntact());
    OrdinaryFrame();
}

const BufBltCase kBufBltCases[] = {
    {"Inside", 16, 32, 64, S_OK},
    {"WholeBuffer", 0, 0, 256, S_OK},
    {"NoBytes", 8, 8, 0, S_OK},
    {"PastTheSource", 0, 200, 64, E_INVALIDARG},
    {"PastTheDestination", 200, 0, 64, E_INVALIDARG},
    {"SourceOffsetAllOnes", 0, 0xFFFFFFFF, 1, E_INVALIDARG},
    {"WrappingSize", 0, 16, 0xFFFFFFF8, E_INVALIDARG},
};
INSTANTIATE_TEST_SUITE_P(Cases, BufBlts, ::testing::ValuesIn(kBufBltCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- mipmap generation ----

// GenerateMipSubLevels makes every level below the first from the one
// above. Level 0 of an 8x8 texture has four 4x4 quadrants of one colour
// each; whatever the filter, level 1 has the four colours in 2x2 quadrants,
// level 2 one texel each, and level 3's one texel lies within their range.
// The levels are drawn by the chip's 3D engine: their pixels are read where
// the chip model renders (host tree).
TEST_F(HostileResources, MipmapGenerationMakesEveryLevel) {
    const ULONG colours[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    auto quadrant_colour = [&](ULONG x, ULONG y, ULONG side) { return colours[(y >= side / 2) * 2 + (x >= side / 2)]; };
    for (ULONG flags : {ULONG{D3DDDIRF_TEXTURE}, ULONG{D3DDDIRF_TEXTURE | D3DDDIRF_AUTOGENMIPMAP}}) {
        SCOPED_TRACE(flags);
        HANDLE h = Create(D3DDDIFMT_A8R8G8B8, D3DDDIPOOL_VIDEOMEMORY, flags,
                          {{8, 8, 1, nullptr, 0, 0}, {4, 4, 1, nullptr, 0, 0}, {2, 2, 1, nullptr, 0, 0},
                           {1, 1, 1, nullptr, 0, 0}},
                          4);
        D3DDDIARG_LOCK l = {};
        ASSERT_EQ(Lock(h, 0, 0, &l), S_OK);
        for (ULONG y = 0; y < 8; ++y)
            for (ULONG x = 0; x < 8; ++x) {
                const ULONG texel = quadrant_colour(x, y, 8);
                std::memcpy(static_cast<uint8_t*>(l.pSurfData) + y * l.Pitch + x * 4, &texel, 4);
            }
        ASSERT_EQ(Unlock(h), S_OK);
        for (ULONG level = 1; level < 4; ++level) ASSERT_NO_FATAL_FAILURE(Write(h, level, Pattern(16)));

        const D3DDDIARG_GENERATEMIPSUBLEVELS g = {h, 2};  // linear filter
        ASSERT_EQ(d->Call(kSlotGenerateMipSubLevels, &g), S_OK);
        ASSERT_NO_FATAL_FAILURE(FlushAndWait());
#ifdef NIVRA_E2E_REAL_KERNEL
        for (ULONG level = 1; level < 3; ++level) {
            const ULONG side = 8 >> level;
            const std::vector<ULONG> texels = ReadTexels(h, level, side, side);
            for (ULONG y = 0; y < side; ++y)
                for (ULONG x = 0; x < side; ++x)
                    EXPECT_EQ(texels[y * side + x], quadrant_colour(x, y, side))
                        << "level " << level << " texel " << x << "," << y;
        }
        const ULONG last = ReadTexels(h, 3, 1, 1)[0];
        EXPECT_EQ(last >> 24, 0xFFu) << std::hex << last;
        EXPECT_NE(last, 0u);
#endif
    }
    // Only textures have levels to generate.
    HANDLE vb = VertexBuffer(256);
    const D3DDDIARG_GENERATEMIPSUBLEVELS g = {vb, 2};
    EXPECT_EQ(d->Call(kSlotGenerateMipSubLevels, &g), E_INVALIDARG);
    OrdinaryFrame();
}

// ---- discard locks ----

// The runtime's discard lock gives memory whose old contents are gone.
// An ordinary lock of a texture, render target or depth buffer is no
// discard lock (nor a do-not-wait lock): what was written survives it. A
// dynamic buffer's discard lock is one, and the runtime drops its contents.
struct DiscardCase {
    const char* name;
    D3DDDIFORMAT format;
    ULONG flags;
    ULONG width, height;
    ULONG lock_flags;  // of the second lock
    bool survives;
};

class DiscardLocks : public HostileResources, public ::testing::WithParamInterface<DiscardCase> {};

TEST_P(DiscardLocks, OnlyADiscardLockDropsTheContents) {
    const DiscardCase& c = GetParam();
    const bool buffer = (c.flags & D3DDDIRF_VERTEXBUFFER) != 0;
    HANDLE h = buffer ? Buffer(c.flags, c.format, c.width) : Surface(c.flags, c.format, c.width, c.height);
    const size_t bytes = size_t{c.width} * (buffer ? 1 : 4);  // the first row
    const std::vector<uint8_t> pattern = Pattern(bytes);
    ASSERT_NO_FATAL_FAILURE(Write(h, 0, pattern));
    D3DDDIARG_LOCK l = {};
    d->ClearCalls();
    ASSERT_EQ(Lock(h, 0, c.lock_flags, &l), S_OK);
    ASSERT_NE(l.pSurfData, nullptr);
    std::vector<uint8_t> got(bytes);
    std::memcpy(got.data(), l.pSurfData, bytes);
    ASSERT_EQ(Unlock(h), S_OK);
    const auto locks = d->CallsNamed("LockCb");
    ASSERT_EQ(locks.size(), 1u);
    if (c.survives) {
        EXPECT_EQ(got, pattern);
        EXPECT_EQ(locks[0].b & (D3DDDICB_LOCK_DISCARD | D3DDDICB_LOCK_DONOTWAIT), 0u) << std::hex << locks[0].b;
    } else {
        EXPECT_EQ(got, std::vector<uint8_t>(bytes, d3d9rt::kDiscardedByte));
        EXPECT_NE(locks[0].b & D3DDDICB_LOCK_DISCARD, 0u);
    }
}

const DiscardCase kDiscardCases[] = {
    {"Texture", D3DDDIFMT_A8R8G8B8, D3DDDIRF_TEXTURE, 16, 16, 0, true},
    {"RenderTarget", D3DDDIFMT_A8R8G8B8, D3DDDIRF_RENDERTARGET, 16, 16, 0, true},
    {"RenderTargetTexture", D3DDDIFMT_A8R8G8B8, D3DDDIRF_RENDERTARGET | D3DDDIRF_TEXTURE, 16, 16, 0, true},
    {"DepthBuffer", D3DDDIFMT_D32, D3DDDIRF_ZBUFFER, 16, 16, 0, true},
    {"DynamicBufferDiscarded", D3DDDIFMT_VERTEXDATA, D3DDDIRF_VERTEXBUFFER | D3DDDIRF_DYNAMIC, 256, 1,
     D3DDDILOCK_DISCARD, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, DiscardLocks, ::testing::ValuesIn(kDiscardCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
