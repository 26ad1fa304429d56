// CreateSurfaceEx through the older model's runtime stand-in over a device
// of the Direct3D runtime stand-in: the device drawing for the runtime's
// DirectDraw local resolves the local's surface handles, so a handle the
// runtime binds to another surface moves the device's render target,
// texture or stream with it; the attachment walks (mip levels, cube faces,
// back buffers) bind every handle of a chain; system-memory surfaces are
// laid over the caller's memory only where it holds them.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/legacy/dp2_interpreter.h"
#include "UserModeDX/legacy/legacy_callbacks.h"
#include "UserModeDX/legacy/legacy_registry.h"
#include "UserModeDX/legacy/legacy_surface.h"
#include "layer/core/hw3d_context.h"
#include "platform/ddrt/ddrt.h"
#include "tests/e2e/d3d_legacy_frames/legacy_records.h"
#include "tests/support/d3d_linked_road.h"

namespace {

constexpr ULONG kSide = 16;
constexpr ULONG kVideo = DDSCAPS_VIDEOMEMORY;
constexpr ULONG kTarget = DDSCAPS_VIDEOMEMORY | DDSCAPS_3DDEVICE | DDSCAPS_OFFSCREENPLAIN;
constexpr ULONG kMipSubLevel = 0x10000, kLightMips = 0x400;
constexpr ULONG kFaceBits[6] = {0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};
constexpr ULONG kFvfXyzrhwDiffuse = 0x4 | 0x40, kFvfXyzrhwTex1 = 0x4 | 0x100;
constexpr ULONG kRsCull = 22, kRsLighting = 137, kRsZEnable = 7;
constexpr ULONG kTsTexture = 0, kTsColorOp = 1, kTsColorArg1 = 2, kTsAlphaOp = 4, kTsAlphaArg1 = 5;
constexpr ULONG kOpDisable = 1, kOpSelectArg1 = 2, kArgDiffuse = 0, kArgTexture = 2;
constexpr ULONG kTriangleList = 4;

const DDPIXELFORMAT kX8R8G8B8 = {32, DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
const DDPIXELFORMAT kA8R8G8B8 = {32, DDPF_RGB | DDPF_ALPHAPIXELS, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
const DDPIXELFORMAT kDxt1 = {32, DDPF_FOURCC, D3dFourCc('D', 'X', 'T', '1'), 0, 0, 0, 0, 0};

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

using Surface = nivra_test::OldSurface;

class LegacySurfaceExTest : public nivra_test::OldRuntimeTest {
protected:
    const DdrtCallbacks& cb() { return old->callbacks(); }
    D3dDevice* core() { return D3dDeviceOf(d->handle()); }
    D3dSurfaceTrackNode* Node() { return D3dFindSurfaceTrackNode(old->local()); }

    void Create(Surface& s) { ASSERT_NO_FATAL_FAILURE(nivra_test::CreateSurface(*old, s)); }
    // CreateSurfaceEx of a surface under `handle` for the runtime's local.
    HRESULT Ex(Surface& s, ULONG handle) { return nivra_test::SurfaceEx(*old, s.local, handle); }
    void Destroy(Surface& s) {
        DD_DESTROYSURFACEDATA data = {old->dd(), &s.local, E_FAIL, nullptr};
        EXPECT_EQ(cb().DestroySurface(&data), DDHAL_DRIVER_HANDLED);
    }
    SurfaceObject* Tracked(ULONG handle) { return D3dTrackedSurface(Node(), handle); }

    // The pixels of a surface, read through the Lock callback.
    std::vector<uint32_t> Read(Surface& s) { return nivra_test::ReadPixels(*old, s); }
    void Fill(Surface& s, uint32_t colour) {
        DD_LOCKDATA l = {};
        l.lpDD = old->dd();
        l.lpDDSurface = &s.local;
        ASSERT_EQ(cb().Lock(&l), DDHAL_DRIVER_HANDLED);
        ASSERT_EQ(l.ddRVal, DD_OK);
        for (ULONG y = 0; y < s.global.wHeight; ++y)
            for (ULONG x = 0; x < s.global.wWidth; ++x)
                std::memcpy(static_cast<uint8_t*>(l.lpSurfData) + y * s.global.lPitch + 4 * x, &colour, 4);
        DD_UNLOCKDATA u = {old->dd(), &s.local, E_FAIL, nullptr};
        ASSERT_EQ(cb().Unlock(&u), DDHAL_DRIVER_HANDLED);
    }
    // Every pixel's colour channels (a target without alpha leaves its top
    // byte undefined).
    static bool AllRgb(const std::vector<uint32_t>& pixels, uint32_t rgb) {
        if (pixels.empty()) return false;
        for (uint32_t p : pixels)
            if ((p & 0xFFFFFF) != (rgb & 0xFFFFFF)) return false;
        return true;
    }

    // A buffer that renders into the target under handle `target`: no
    // culling, depth or lighting, the whole surface as the viewport.
    static void Frame(ddrt::CommandBuffer& b, ULONG target) {
        b.Command(D3DDP2OP_SETRENDERTARGET, 1);
        b.Record(D3DHAL_DP2SETRENDERTARGET{target, 0});
        b.Command(D3DDP2OP_VIEWPORTINFO, 1);
        b.Record(D3DHAL_DP2VIEWPORTINFO{0, 0, kSide, kSide});
        b.Command(D3DDP2OP_RENDERSTATE, 3);
        for (const auto& rs : {D3DHAL_DP2RENDERSTATE{kRsCull, 1}, D3DHAL_DP2RENDERSTATE{kRsZEnable, 0},
                               D3DHAL_DP2RENDERSTATE{kRsLighting, 0}})
            b.Record(rs);
    }
    // Stage 0 hands `arg` on as colour and alpha (SELECTARG1); stage 1 off.
    static void PassThrough(ddrt::CommandBuffer& b, ULONG arg) {
        b.Command(D3DDP2OP_TEXTURESTAGESTATE, 6);
        for (const auto& t : {D3DHAL_DP2TEXTURESTAGESTATE{0, kTsColorOp, kOpSelectArg1},
                              D3DHAL_DP2TEXTURESTAGESTATE{0, kTsColorArg1, arg},
                              D3DHAL_DP2TEXTURESTAGESTATE{0, kTsAlphaOp, kOpSelectArg1},
                              D3DHAL_DP2TEXTURESTAGESTATE{0, kTsAlphaArg1, arg},
                              D3DHAL_DP2TEXTURESTAGESTATE{1, kTsColorOp, kOpDisable},
                              D3DHAL_DP2TEXTURESTAGESTATE{1, kTsAlphaOp, kOpDisable}})
            b.Record(t);
    }
    // A frame into the target under `target` whose colour is the diffuse
    // colour of the vertices at stream 0, the buffer under `buffer`
    // (pre-transformed, one colour: 20 bytes a vertex).
    static void DiffuseFrame(ddrt::CommandBuffer& b, ULONG target, ULONG buffer) {
        Frame(b, target);
        PassThrough(b, kArgDiffuse);
        b.Command(D3DDP2OP_SETVERTEXSHADER, 1);
        b.Record(D3DHAL_DP2VERTEXSHADER{kFvfXyzrhwDiffuse});
        b.Command(D3DDP2OP_SETSTREAMSOURCE, 1);
        b.Record(D3DHAL_DP2SETSTREAMSOURCE{0, buffer, 20});
    }
    // The two triangles of Covering from the streams.
    static void DrawCovering(ddrt::CommandBuffer& b) {
        b.Command(D3DDP2OP_DRAWPRIMITIVE, 1);
        b.Record(D3DHAL_DP2DRAWPRIMITIVE{kTriangleList, 0, 2});
    }
    static void Clear(ddrt::CommandBuffer& b, uint32_t colour) {
        b.Command(D3DDP2OP_CLEAR, 1);
        b.Record(D3DHAL_DP2CLEAR{1, colour, 1.0f, 0});
        b.Record(RECTL_DD{0, 0, kSide, kSide});
    }
    HRESULT Run(ddrt::CommandBuffer& b, const void* vertices = nullptr, ULONG fvf = 0, ULONG stride = 0,
                ULONG count = 0) {
        ddrt::Dp2Call call;
        call.fvf = fvf;
        call.vertices = vertices;
        call.vertex_size = stride;
        call.vertex_count = count;
        const HRESULT hr = old->DrawPrimitives2(b, call).ddrval;
        // The work of the buffer goes to the chip (a buffer that only set
        // state sends nothing).
        EXPECT_EQ(d->Call(kSlotFlush, nullptr), S_OK);
        const auto renders = d->CallsNamed("RenderCb");
        if (!renders.empty()) {
            EXPECT_TRUE(dxgk::WaitForFence(device, renders.back().d));
        }
        EXPECT_EQ(plat::ChipEnginesOf(chip)->FaultText(), "");
        return hr;
    }

};

// Two pre-transformed triangles covering the whole target: x, y, z and rhw,
// then one colour (diffuse) or texture coordinates spanning the texture.
std::vector<uint32_t> Covering(bool textured, uint32_t colour = 0) {
    std::vector<uint32_t> v;
    const float s = static_cast<float>(kSide);
    for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, std::pair{s, 0.0f}, std::pair{0.0f, s}, std::pair{s, 0.0f},
                               std::pair{s, s}, std::pair{0.0f, s}}) {
        v.insert(v.end(), {Bits(x), Bits(y), Bits(0.5f), Bits(1.0f)});
        if (textured) v.insert(v.end(), {Bits(x / s), Bits(y / s)});
        else v.push_back(colour);
    }
    return v;
}

// The render target of the device is the surface under a handle: after
// the runtime binds the handle to another surface, a clear (which fills
// the whole viewport of the render target with its colour) lands there
// and the first surface keeps the first clear's colour.
TEST_F(LegacySurfaceExTest, TheRenderTargetFollowsItsHandle) {
    Surface a(kTarget, kSide, kSide, kX8R8G8B8), b(kTarget, kSide, kSide, kX8R8G8B8);
    Create(a);
    Create(b);
    ASSERT_EQ(Ex(a, 5), DD_OK);
    ddrt::CommandBuffer first;
    Frame(first, 5);
    Clear(first, 0xFFFF0000);
    ASSERT_EQ(Run(first), DD_OK);
    EXPECT_TRUE(AllRgb(Read(a), 0xFF0000));

    ASSERT_EQ(Ex(b, 5), DD_OK);
    ddrt::CommandBuffer second;  // no SETRENDERTARGET: the binding moved
    Clear(second, 0xFF00FF00);
    ASSERT_EQ(Run(second), DD_OK);
    EXPECT_TRUE(AllRgb(Read(b), 0x00FF00));
    EXPECT_TRUE(AllRgb(Read(a), 0xFF0000));
    EXPECT_EQ(core()->hw3d->render_target[0], b.object());
    EXPECT_TRUE(d->GuardsIntact());

    // The device sees the surface as a resource it may not destroy: the
    // runtime's DestroyResource of that value is refused and the surface
    // stays whole.
    const ULONG_PTR lent = D3dLegacyHandleValue(core(), 5);
    ASSERT_NE(lent, 0u);
    EXPECT_EQ(d->Call(kSlotDestroyResource, reinterpret_cast<HANDLE>(lent)), E_INVALIDARG);
    EXPECT_TRUE(AllRgb(Read(b), 0x00FF00));
}

// A texture stage samples the surface under its handle: SELECTARG1 of
// TEXTURE gives each pixel the texel, so a one-colour texture paints the
// target its colour; the handle bound to another texture repaints it.
TEST_F(LegacySurfaceExTest, ATextureStageFollowsItsHandle) {
    Surface target(kTarget, kSide, kSide, kX8R8G8B8);
    Surface t1(kVideo | DDSCAPS_TEXTURE, 4, 4, kA8R8G8B8), t2(kVideo | DDSCAPS_TEXTURE, 4, 4, kA8R8G8B8);
    for (Surface* s : {&target, &t1, &t2}) Create(*s);
    Fill(t1, 0xFF2040C0);
    Fill(t2, 0xFFC08020);
    ASSERT_EQ(Ex(target, 5), DD_OK);
    ASSERT_EQ(Ex(t1, 7), DD_OK);
    const std::vector<uint32_t> quad = Covering(true);
    ddrt::CommandBuffer frame;
    Frame(frame, 5);
    frame.Command(D3DDP2OP_TEXTURESTAGESTATE, 1);
    frame.Record(D3DHAL_DP2TEXTURESTAGESTATE{0, kTsTexture, 7});
    PassThrough(frame, kArgTexture);
    frame.Command(D3DDP2OP_SETVERTEXSHADERDECL, 1);
    frame.Record(D3DHAL_DP2VERTEXSHADER{kFvfXyzrhwTex1});
    frame.Command(D3DDP2OP_SETSTREAMSOURCEUM, 1);
    frame.Record(D3DHAL_DP2SETSTREAMSOURCEUM{0, 24});
    frame.Command(D3DDP2OP_TRIANGLELIST, 2);
    frame.Words({0});
    ASSERT_EQ(Run(frame, quad.data(), kFvfXyzrhwTex1, 24, 6), DD_OK);
    EXPECT_TRUE(AllRgb(Read(target), 0x2040C0));

    ASSERT_EQ(Ex(t2, 7), DD_OK);
    ddrt::CommandBuffer again;
    again.Command(D3DDP2OP_SETSTREAMSOURCEUM, 1);
    again.Record(D3DHAL_DP2SETSTREAMSOURCEUM{0, 24});
    again.Command(D3DDP2OP_TRIANGLELIST, 2);
    again.Words({0});
    ASSERT_EQ(Run(again, quad.data(), kFvfXyzrhwTex1, 24, 6), DD_OK);
    EXPECT_TRUE(AllRgb(Read(target), 0xC08020));
}

// A stream reads the buffer under its handle: system-memory vertex
// buffers over the caller's memory, the second of another colour; the
// draw of stream 0 after the rebinding takes the second buffer's colour.
TEST_F(LegacySurfaceExTest, AStreamFollowsItsHandle) {
    Surface target(kTarget, kSide, kSide, kX8R8G8B8);
    Create(target);
    ASSERT_EQ(Ex(target, 5), DD_OK);
    Surface v1(DDSCAPS_SYSTEMMEMORY | DDSCAPS_EXECUTEBUFFER, 0, 0, {}, DDSCAPS2_VERTEXBUFFER);
    Surface v2(DDSCAPS_SYSTEMMEMORY | DDSCAPS_EXECUTEBUFFER, 0, 0, {}, DDSCAPS2_VERTEXBUFFER);
    for (auto [s, colour] : {std::pair{&v1, 0xFF0000FFu}, std::pair{&v2, 0xFF00FF00u}}) {
        const std::vector<uint32_t> v = Covering(false, colour);
        s->Memory(v.size() * 4, static_cast<LONG>(v.size() * 4), v.size() * 4);
        std::memcpy(s->memory.data(), v.data(), v.size() * 4);
    }
    ASSERT_EQ(Ex(v1, 9), DD_OK);
    ddrt::CommandBuffer frame;
    DiffuseFrame(frame, 5, 9);
    DrawCovering(frame);
    ASSERT_EQ(Run(frame), DD_OK);
    EXPECT_TRUE(AllRgb(Read(target), 0x0000FF));

    // The binding moves at once even while the device records a state
    // block.
    D3DDDIARG_STATESET begin = {0, 1, nullptr};
    ASSERT_EQ(d->Call(kSlotStateSet, &begin), S_OK);
    ASSERT_TRUE(core()->recording);
    ASSERT_EQ(Ex(v2, 9), DD_OK);
    D3DDDIARG_STATESET end = {1, 0, begin.hStateBlock};
    ASSERT_EQ(d->Call(kSlotStateSet, &end), S_OK);
    ddrt::CommandBuffer again;
    DrawCovering(again);
    ASSERT_EQ(Run(again), DD_OK);
    EXPECT_TRUE(AllRgb(Read(target), 0x00FF00));
}

// A video-memory vertex buffer of the execute-buffer callbacks is bound
// under its handle like any surface. Each lock while the engine may still
// read the buffer hands out another buffer of its rename chain; the
// stream follows it, both where the device keeps its binding and where a
// later buffer names the handle again. Two triangles covering the target
// in one diffuse colour, passed on by SELECTARG1 of DIFFUSE, paint every
// pixel that colour: each target shows which buffer its last draw read.
TEST_F(LegacySurfaceExTest, AStreamFollowsItsRenamedExecuteBuffer) {
    Surface first(kTarget, kSide, kSide, kX8R8G8B8), second(kTarget, kSide, kSide, kX8R8G8B8);
    for (auto [target, handle] : {std::pair{&first, 5u}, std::pair{&second, 6u}}) {
        Create(*target);
        ASSERT_EQ(Ex(*target, handle), DD_OK);
    }
    nivra_test::OldBuffer vb(256);
    ASSERT_EQ(nivra_test::CreateBuffers(*old, {&vb}), DD_OK);
    ASSERT_EQ(nivra_test::SurfaceEx(*old, vb.local, 9), DD_OK);
    const auto write = [&](uint32_t colour) {
        const std::vector<uint32_t> v = Covering(false, colour);
        uint8_t* p = nivra_test::LockBuffer(*old, vb, 0);
        ASSERT_NE(p, nullptr);
        std::memcpy(p, v.data(), v.size() * 4);
        nivra_test::UnlockBuffer(*old, vb);
    };
    ddrt::Dp2Call call;

    ASSERT_NO_FATAL_FAILURE(write(0xFF0000FF));
    SurfaceObject* original = vb.Object();
    ddrt::CommandBuffer blue;
    DiffuseFrame(blue, 5, 9);
    DrawCovering(blue);
    ASSERT_EQ(old->DrawPrimitives2(blue, call).ddrval, DD_OK);

    // The engine has not run the blue draw: the lock renames.
    ASSERT_NO_FATAL_FAILURE(write(0xFF00FF00));
    SurfaceObject* renamed = vb.Object();
    ASSERT_NE(renamed, original);
    ddrt::CommandBuffer green;  // the stream binding stays as it was set
    DrawCovering(green);
    ASSERT_EQ(old->DrawPrimitives2(green, call).ddrval, DD_OK);

    // Both buffers busy: a third, named again by its handle.
    ASSERT_NO_FATAL_FAILURE(write(0xFFFF0000));
    ASSERT_NE(vb.Object(), original);
    ASSERT_NE(vb.Object(), renamed);
    ddrt::CommandBuffer red;
    Frame(red, 6);
    red.Command(D3DDP2OP_SETSTREAMSOURCE, 1);
    red.Record(D3DHAL_DP2SETSTREAMSOURCE{0, 9, 20});
    DrawCovering(red);
    ASSERT_EQ(Run(red), DD_OK);
    EXPECT_TRUE(AllRgb(Read(first), 0x00FF00)) << "the bound stream follows the renamed buffer";
    EXPECT_TRUE(AllRgb(Read(second), 0xFF0000)) << "the handle names the current buffer";

    // Destroyed, the buffer leaves its handle naming nothing.
    DD_DESTROYSURFACEDATA x = {old->dd(), &vb.local, E_FAIL, nullptr};
    ASSERT_EQ(cb().DestroyExecuteBuffer(&x), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(D3dLegacyHandleValue(core(), 9), 0u);
    EXPECT_EQ(Tracked(9), nullptr);
    ddrt::CommandBuffer stale;
    stale.Command(D3DDP2OP_SETSTREAMSOURCE, 1);
    stale.Record(D3DHAL_DP2SETSTREAMSOURCE{0, 9, 20});
    EXPECT_EQ(old->DrawPrimitives2(stale, call).ddrval, D3DERR_COMMAND_UNPARSED);
}

// A destroyed surface leaves its handle naming nothing on the device: a
// buffer that names it is refused at that command, and the next frame on
// a live surface renders as before.
TEST_F(LegacySurfaceExTest, ADestroyedSurfacesHandleNamesNothing) {
    Surface a(kTarget, kSide, kSide, kX8R8G8B8), b(kTarget, kSide, kSide, kX8R8G8B8);
    Create(a);
    Create(b);
    ASSERT_EQ(Ex(a, 5), DD_OK);
    ASSERT_EQ(Ex(b, 6), DD_OK);
    ddrt::CommandBuffer first;
    Frame(first, 5);
    ASSERT_EQ(Run(first), DD_OK);
    SurfaceObject* freed = a.object();
    Destroy(a);
    EXPECT_EQ(D3dLegacyHandleValue(core(), 5), 0u);
    for (SurfaceObject* bound : core()->hw3d->render_target) EXPECT_NE(bound, freed);

    ddrt::CommandBuffer stale;
    Frame(stale, 5);
    ddrt::Dp2Call call;
    EXPECT_EQ(old->DrawPrimitives2(stale, call).ddrval, D3DERR_COMMAND_UNPARSED);

    ddrt::CommandBuffer next;
    Frame(next, 6);
    Clear(next, 0xFF123456);
    ASSERT_EQ(Run(next), DD_OK);
    EXPECT_TRUE(AllRgb(Read(b), 0x123456));
}

// The attachment walks: a system-memory mip chain binds each level's
// handle to an object over its memory, a cube binds each face (and the
// faces' levels), a video-memory chain binds back buffers up to the first
// 3D-device surface after the first; a cycle ends the walk where it
// returns, a list of attachments is read only so far, and a chain longer
// than any mip chain is refused with nothing kept.
TEST_F(LegacySurfaceExTest, AttachmentWalksBindEveryHandleOfTheChain) {
    const ULONG sys = DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE;
    // A mip chain 8, 4, 2 whose last level names the first again.
    std::deque<Surface> mips;
    for (ULONG level = 0, side = 8; level < 3; ++level, side /= 2) {
        mips.emplace_back(sys, side, side, kA8R8G8B8, level ? kMipSubLevel : 0);
        mips.back().Memory(side * side * 4, side * 4, side * side * 4);
    }
    mips[0].Attach(mips[1]);
    mips[1].Attach(mips[2]);
    mips[2].Attach(mips[0]);
    mips[1].more.dwSurfaceHandle = 21;
    mips[2].more.dwSurfaceHandle = 22;
    ASSERT_EQ(Ex(mips[0], 20), DD_OK);
    for (ULONG i = 0; i < 3; ++i) {
        EXPECT_NE(mips[i].object(), nullptr) << i;
        EXPECT_EQ(Tracked(20 + i), mips[i].object()) << i;
    }

    // A cube: the +X surface and five faces attached to it, one face with a
    // lower level.
    std::deque<Surface> cube;
    for (ULONG f = 0; f < 6; ++f) {
        cube.emplace_back(sys, 4, 4, kA8R8G8B8, DDSCAPS2_CUBEMAP | kFaceBits[f]);
        cube.back().Memory(64, 16, 64);
        cube.back().more.dwSurfaceHandle = 30 + f;
        if (f) cube[0].Attach(cube.back());
    }
    cube.emplace_back(sys, 2, 2, kA8R8G8B8, DDSCAPS2_CUBEMAP | kFaceBits[3] | kMipSubLevel);
    cube.back().Memory(16, 8, 16);
    cube.back().more.dwSurfaceHandle = 36;
    cube[3].Attach(cube.back());
    ASSERT_EQ(Ex(cube[0], 30), DD_OK);
    for (ULONG i = 0; i < cube.size(); ++i) EXPECT_EQ(Tracked(30 + i), cube[i].object()) << "face " << i;
    EXPECT_NE(Tracked(36), nullptr);
    // Each face names the six faces in order.
    for (ULONG f = 0; f < 6; ++f)
        for (ULONG g = 0; g < 6; ++g)
            EXPECT_EQ(cube[f].object()->face_slot[g], reinterpret_cast<uintptr_t>(cube[g].object())) << f << "," << g;

    // A flip chain in video memory: front, a plain back buffer, a 3D-device
    // back buffer, and a fourth past it.
    std::deque<Surface> chain;
    for (ULONG caps : {kVideo | DDSCAPS_OFFSCREENPLAIN, kVideo | DDSCAPS_OFFSCREENPLAIN | DDSCAPS_BACKBUFFER,
                       kTarget | DDSCAPS_BACKBUFFER, kVideo | DDSCAPS_OFFSCREENPLAIN | DDSCAPS_BACKBUFFER}) {
        chain.emplace_back(caps, 8, 8, kX8R8G8B8);
        Create(chain.back());
        chain.back().more.dwSurfaceHandle = 40 + static_cast<ULONG>(chain.size()) - 1;
    }
    for (ULONG i = 0; i + 1 < chain.size(); ++i) chain[i].Attach(chain[i + 1]);
    chain[3].Attach(chain[0]);
    ASSERT_EQ(Ex(chain[0], 40), DD_OK);
    EXPECT_EQ(Tracked(40), chain[0].object());
    EXPECT_EQ(Tracked(41), chain[1].object());
    EXPECT_EQ(Tracked(42), chain[2].object());
    EXPECT_EQ(Tracked(43), nullptr);

    // An attachment list that links back to itself is read no further than
    // its bound.
    Surface lone(kVideo | DDSCAPS_OFFSCREENPLAIN, 8, 8, kX8R8G8B8);
    Create(lone);
    lone.attached.push_back({nullptr, nullptr});
    lone.attached.back().lpLink = &lone.attached.back();
    lone.local.lpAttachList = &lone.attached.back();
    EXPECT_EQ(Ex(lone, 60), DD_OK);
    EXPECT_EQ(Tracked(60), lone.object());

    // Seventy distinct levels: more than any mip chain; nothing stays bound.
    std::deque<Surface> long_chain;
    for (ULONG i = 0; i < 70; ++i) {
        long_chain.emplace_back(sys, 1, 1, kA8R8G8B8, i ? kMipSubLevel : 0);
        long_chain.back().Memory(4, 4, 4);
        long_chain.back().more.dwSurfaceHandle = 100 + i;
        if (i) long_chain[i - 1].Attach(long_chain.back());
    }
    EXPECT_EQ(Ex(long_chain[0], 100), DDERR_INVALIDPARAMS);
    for (ULONG i = 0; i < 70; ++i) EXPECT_EQ(Tracked(100 + i), nullptr) << i;
}

// System memory is laid over the caller's memory only where the memory
// holds it: a DXT1 surface's rows are rows of 4x4 blocks (a 5x3 one is one
// row of two 8-byte blocks, 16 bytes); light-weight mip levels follow the
// top level and must fit the bytes the runtime gave, as must a volume's
// slices; without a recorded size only one slice of the top level is laid.
TEST_F(LegacySurfaceExTest, SystemMemoryMustHoldWhatIsLaidOverIt) {
    struct Case {
        const char* what;
        ULONG caps, width, height, caps3;
        DDPIXELFORMAT format;
        LONG pitch;
        size_t bytes;
        ULONG_PTR recorded;
        HRESULT result;
        ULONG slices = 0;  // a volume's depth
    } cases[] = {
        {"5x3 DXT1 in 16 bytes", DDSCAPS_OFFSCREENPLAIN, 5, 3, 0, kDxt1, 16, 16, 16, DD_OK},
        {"5x3 DXT1 in 15 bytes", DDSCAPS_OFFSCREENPLAIN, 5, 3, 0, kDxt1, 16, 16, 15, DDERR_INVALIDPARAMS},
        {"5x3 DXT1 rows 8 bytes apart", DDSCAPS_OFFSCREENPLAIN, 5, 3, 0, kDxt1, 8, 16, 16, DDERR_INVALIDPARAMS},
        {"size not recorded", DDSCAPS_OFFSCREENPLAIN, 4, 4, 0, kA8R8G8B8, 16, 64, 0, DD_OK},
        {"rows past the memory", DDSCAPS_OFFSCREENPLAIN, 4, 4, 0, kA8R8G8B8, 16, 64, 48, DDERR_INVALIDPARAMS},
        // 2^30 texels of 4 bytes a row: no row of 16 bytes holds them.
        {"a row wider than 32 bits", DDSCAPS_OFFSCREENPLAIN, 0x40000000, 1, 0, kA8R8G8B8, 16, 16, 16,
         DDERR_INVALIDPARAMS},
        // Four slices of 4x4 texels: 256 bytes.
        {"volume slices in their bytes", DDSCAPS_TEXTURE, 4, 4, 0, kA8R8G8B8, 16, 256, 256, DD_OK, 4},
        {"volume slices past the bytes", DDSCAPS_TEXTURE, 4, 4, 0, kA8R8G8B8, 16, 256, 255, DDERR_INVALIDPARAMS, 4},
        {"volume slices of an unknown size", DDSCAPS_TEXTURE, 4, 4, 0, kA8R8G8B8, 16, 256, 0, DDERR_INVALIDPARAMS,
         0xFFFF},
        // 8x8, 4x4, 2x2 and 1x1 texels of 4 bytes: 256 + 64 + 16 + 4.
        {"mip levels in their bytes", DDSCAPS_TEXTURE, 8, 8, kLightMips, kA8R8G8B8, 32, 340, 340, DD_OK},
        {"last level a byte short", DDSCAPS_TEXTURE, 8, 8, kLightMips, kA8R8G8B8, 32, 340, 339,
         DDERR_INVALIDPARAMS},
        {"levels of an unknown size", DDSCAPS_TEXTURE, 8, 8, kLightMips, kA8R8G8B8, 32, 340, 0, DDERR_INVALIDPARAMS},
    };
    ULONG handle = 50;
    for (const Case& c : cases) {
        Surface s(DDSCAPS_SYSTEMMEMORY | c.caps, c.width, c.height, c.format);
        s.more.ddsCapsEx.dwCaps3 = c.caps3;
        if (c.slices) {
            s.more.ddsCapsEx.dwCaps2 = DDSCAPS2_VOLUME;
            s.more.ddsCapsEx.dwCaps4 = c.slices;
        }
        s.Memory(c.bytes, c.pitch, c.recorded);
        EXPECT_EQ(Ex(s, ++handle), c.result) << c.what;
        EXPECT_EQ(Tracked(handle) != nullptr, c.result == DD_OK) << c.what;
        EXPECT_EQ(s.object() != nullptr, c.result == DD_OK) << c.what;
        if (c.result == DD_OK) {
            // Without memory the handle lets go of the object made over it.
            s.global.fpVidMem = 0;
            EXPECT_EQ(Ex(s, handle), DD_OK) << c.what;
            EXPECT_EQ(Tracked(handle), nullptr) << c.what;
            EXPECT_EQ(s.object(), nullptr) << c.what;
        }
    }
}

}  // namespace
