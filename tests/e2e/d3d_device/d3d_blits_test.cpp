// Blits, fills, clears and buffer blits of a Direct3D device, end to end:
// the device functions of the driver library reach the layer's own blit,
// fill, clear and staged-copy paths, and the pixels and bytes land in the
// surfaces' memory, read back by a lock as the application reads them.
// System-memory surfaces and buffers are written by the CPU in both trees;
// the clear of a render target in video memory is written by the chip
// model's 2D engine, so it runs in the host tree only.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/e2e/d3d_device/d3d_end_to_end.h"

namespace {

// Creates resources through the device's create slot, runs copies, fills or a clear on them, and
// compares the results with values worked out in the test. SystemSurface and Volume put the pixels
// in a vector of the test, so most copies and fills are checked straight in that vector;
// video-memory resources are given no memory and are read under a lock instead. The volume
// fixtures extend the plain one and reuse its Create. The refusal checks compare return codes, and
// the clear has to be flushed and completed before its pixels are read.
constexpr ULONG kWidth = 8, kHeight = 4, kPitch = kWidth * 4;
constexpr ULONG kClearTarget = 0x1;

class D3dBlitsEndToEnd : public nivra_test::D3dEndToEnd {
protected:
    // A plain A8R8G8B8 surface in the caller's memory; its handle.
    HANDLE SystemSurface(std::vector<ULONG>* memory, ULONG runtime_handle) {
        // The vector is sized before data() is taken, because the surface keeps using that
        // pointer: resizing it later could move the pixels away. The zeros are also the "outside"
        // value the tests expect.
        memory->assign(kWidth * kHeight, 0);
        const D3DDDI_SURFACEINFO info = {kWidth, kHeight, 1, memory->data(), kPitch, 0};
        return Create(D3DDDIFMT_A8R8G8B8, D3DDDIPOOL_SYSTEMMEM, 0, info, runtime_handle);
    }
    // hResource carries a value both ways: the runtime's handle goes in, and what the field holds
    // after the call is returned as the handle for later calls. A failed create is recorded but
    // does not stop the test.
    HANDLE Create(D3DDDIFORMAT format, ULONG pool, ULONG flags, const D3DDDI_SURFACEINFO& info,
                  ULONG runtime_handle) {
        D3DDDIARG_CREATERESOURCE r = {};
        r.Format = format;
        r.Pool = pool;
        r.pSurfList = &info;
        r.SurfCount = 1;
        r.Flags = flags;
        r.hResource = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(runtime_handle));
        EXPECT_EQ(d->Call(kSlotCreateResource, &r), S_OK);
        return r.hResource;
    }
    // Copies `bytes` of the resource's memory out under a lock.
    std::vector<uint8_t> Read(HANDLE h, size_t bytes) {
        // The zeroed lock arguments ask for sub-resource 0. The bytes are copied out as one run
        // with no regard to pitch, which suits the one-row buffers read here.
        D3DDDIARG_LOCK lock = {};
        lock.hResource = h;
        EXPECT_EQ(d->Call(kSlotLock, &lock), S_OK);
        std::vector<uint8_t> out(bytes);
        // A lock that gives no pointer leaves the result all zeros; the failure is already
        // recorded, and the unlock still follows.
        if (lock.pSurfData) std::memcpy(out.data(), lock.pSurfData, bytes);
        D3DDDIARG_UNLOCK unlock = {h, 0, 0};
        EXPECT_EQ(d->Call(kSlotUnlock, &unlock), S_OK);
        return out;
    }
    // The pixels of an 8x4 A8R8G8B8 image inside `rect` are `inside`, the
    // others `outside`.
    static void ExpectRect(const ULONG* pixels, ULONG pitch_pixels, const D3DDDI_RECT& rect, ULONG inside,
                           ULONG outside) {
        for (LONG y = 0; y < static_cast<LONG>(kHeight); ++y)
            for (LONG x = 0; x < static_cast<LONG>(kWidth); ++x) {
                // Right and bottom are exclusive: {2, 1, 6, 3} covers columns 2 to 5 of rows 1 and
                // 2, eight pixels of the 32.
                const bool in = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
                // The row step counts pixels, not bytes, so callers pass kWidth and not kPitch.
                EXPECT_EQ(pixels[y * pitch_pixels + x], in ? inside : outside) << "pixel " << x << "," << y;
            }
    }
};

TEST_F(D3dBlitsEndToEnd, AColorFillWritesTheColourIntoTheRectangleOnly) {
    std::vector<ULONG> memory;
    HANDLE h = SystemSurface(&memory, 0x5101);
    D3DDDIARG_COLORFILL fill = {};
    fill.hResource = h;
    fill.DstRect = {2, 1, 6, 3};
    fill.Color = 0xFF336699;
    ASSERT_EQ(d->Call(kSlotColorFill, &fill), S_OK);
    ExpectRect(memory.data(), kWidth, fill.DstRect, 0xFF336699, 0);
    EXPECT_TRUE(d->GuardsIntact());
}

TEST_F(D3dBlitsEndToEnd, ABltCopiesTheSourceRectangleToTheDestinationRectangle) {
    std::vector<ULONG> source, destination;
    HANDLE src = SystemSurface(&source, 0x5201);
    HANDLE dst = SystemSurface(&destination, 0x5202);
    // Each pixel gets its own colour, so a shifted copy shows up. The largest index, 31, adds
    // 0x1F3E5D, which never carries into the alpha byte.
    for (ULONG i = 0; i < source.size(); ++i) source[i] = 0xFF000000u | (i * 0x010203u);
    D3DDDIARG_BLT blt = {};
    blt.hSrcResource = src;
    blt.SrcRect = {0, 0, 3, 2};
    blt.hDstResource = dst;
    // Both rectangles are 3x2, so the copy does no scaling.
    blt.DstRect = {4, 2, 7, 4};
    ASSERT_EQ(d->Call(kSlotBlt, &blt), S_OK);
    for (ULONG y = 0; y < kHeight; ++y)
        for (ULONG x = 0; x < kWidth; ++x) {
            // The bottom edge needs no test because the rectangle ends at the surface's last row.
            // Destination (5, 3), for example, takes source (1, 1), which is index 9 and holds
            // 0xFF09121B.
            const bool in = x >= 4 && x < 7 && y >= 2;
            const ULONG want = in ? source[(y - 2) * kWidth + (x - 4)] : 0;
            EXPECT_EQ(destination[y * kWidth + x], want) << "pixel " << x << "," << y;
        }
    EXPECT_TRUE(d->GuardsIntact());
}

TEST_F(D3dBlitsEndToEnd, ABufferBltCopiesTheBytesIntoAVideoMemoryBuffer) {
    std::vector<uint8_t> bytes(256);
    // Since 7 is odd, the 256 bytes are all different, so a copy from a wrong offset cannot match
    // by chance.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    const D3DDDI_SURFACEINFO source_info = {256, 1, 1, bytes.data(), 0, 0};
    HANDLE src = Create(D3DDDIFMT_VERTEXDATA, D3DDDIPOOL_SYSTEMMEM, D3DDDIRF_VERTEXBUFFER, source_info, 0x5301);
    const D3DDDI_SURFACEINFO dest_info = {256, 1, 1, nullptr, 0, 0};
    HANDLE dst = Create(D3DDDIFMT_VERTEXDATA, D3DDDIPOOL_VIDEOMEMORY, D3DDDIRF_VERTEXBUFFER, dest_info, 0x5302);
    // The video-memory buffer is not filled by the test, so its contents are saved first; the
    // bytes outside the copied range must still equal them afterwards.
    const std::vector<uint8_t> before = Read(dst, 256);
    // Destination offset 64, source offset 16, length 100. Byte 64 therefore takes source byte 16,
    // value 113, and byte 163, the last one written, takes source byte 115, value 38.
    D3DDDIARG_BUFFERBLT blt = {dst, src, 64, 16, 100};
    ASSERT_EQ(d->Call(kSlotBufBlt, &blt), S_OK);
    const std::vector<uint8_t> after = Read(dst, 256);
    for (size_t i = 0; i < after.size(); ++i) {
        const bool in = i >= 64 && i < 164;
        EXPECT_EQ(after[i], in ? bytes[i - 64 + 16] : before[i]) << "byte " << i;
    }
    EXPECT_TRUE(d->GuardsIntact());
}

// A rectangle the layer refuses (it leaves a surface) is an error to the
// runtime, not a success code.
TEST_F(D3dBlitsEndToEnd, RectanglesOutsideTheSurfacesAreAnsweredWithInvalidArg) {
    std::vector<ULONG> source, destination;
    HANDLE src = SystemSurface(&source, 0x5601);
    HANDLE dst = SystemSurface(&destination, 0x5602);
    const LONG w = static_cast<LONG>(kWidth), h = static_cast<LONG>(kHeight);
    struct Case {
        const char* what;
        D3DDDI_RECT source_rect, dest_rect;
        HRESULT want;
    };
    // The second case widens both rectangles to 16 pixels, because the two fills see only
    // dest_rect: with the source alone too wide they would have nothing to refuse. The third
    // covers rows 3 and 4 of a surface whose last row is 3.
    const Case cases[] = {
        {"inside both", {0, 0, 2, 2}, {2, 2, 4, 4}, S_OK},
        {"source past its right edge", {0, 0, w + 8, 2}, {0, 0, w + 8, 2}, E_INVALIDARG},
        {"destination past its bottom", {0, 0, 2, 2}, {0, h - 1, 2, h + 1}, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        D3DDDIARG_BLT blt = {};
        blt.hSrcResource = src;
        blt.SrcRect = c.source_rect;
        blt.hDstResource = dst;
        blt.DstRect = c.dest_rect;
        EXPECT_EQ(d->Call(kSlotBlt, &blt), c.want) << "Blt, " << c.what;
        D3DDDIARG_COLORFILL fill = {};
        fill.hResource = dst;
        fill.DstRect = c.dest_rect;
        fill.Color = 0xFF102030;
        EXPECT_EQ(d->Call(kSlotColorFill, &fill), c.want) << "ColorFill, " << c.what;
        // The depth fill goes to the same A8R8G8B8 surface, and the inside case expects S_OK from
        // it, so only the rectangle decides the result.
        D3DDDIARG_DEPTHFILL depth = {};
        depth.hResource = dst;
        depth.DstRect = c.dest_rect;
        EXPECT_EQ(d->Call(kSlotDepthFill, &depth), c.want) << "DepthFill, " << c.what;
    }
    // A texture upload of a rectangle that leaves the source.
    std::vector<ULONG> texels(kWidth * kHeight), target(kWidth * kHeight);
    const D3DDDI_SURFACEINFO source_info = {kWidth, kHeight, 1, texels.data(), kPitch, 0};
    const D3DDDI_SURFACEINFO dest_info = {kWidth, kHeight, 1, target.data(), kPitch, 0};
    HANDLE tex_src = Create(D3DDDIFMT_A8R8G8B8, D3DDDIPOOL_SYSTEMMEM, D3DDDIRF_TEXTURE, source_info, 0x5603);
    HANDLE tex_dst = Create(D3DDDIFMT_A8R8G8B8, D3DDDIPOOL_SYSTEMMEM, D3DDDIRF_TEXTURE, dest_info, 0x5604);
    // The rectangle is 12 pixels wide and both textures are 8.
    D3DDDIARG_TEXBLT tex = {tex_dst, tex_src, 0, 0, {0, 0, w + 4, 2}, 0};
    EXPECT_EQ(d->Call(kSlotTexBlt, &tex), E_INVALIDARG);
    EXPECT_TRUE(d->GuardsIntact());
}

// A volume texture of 4x2 pixels and `depth` slices in the caller's memory.
class D3dVolumeEndToEnd : public D3dBlitsEndToEnd {
protected:
    static constexpr ULONG kVolWidth = 4, kVolHeight = 2, kSlicePixels = kVolWidth * kVolHeight;
    HANDLE Volume(std::vector<ULONG>* memory, ULONG depth, ULONG runtime_handle,
                  ULONG flags = D3DDDIRF_TEXTURE | D3DDDIRF_VOLUME) {
        // Slices follow each other without gaps: a row is 16 bytes and a slice 32, so voxel (x, y,
        // z) is at index z * 8 + y * 4 + x.
        memory->assign(kSlicePixels * depth, 0);
        const D3DDDI_SURFACEINFO info = {kVolWidth, kVolHeight, depth, memory->data(), kVolWidth * 4,
                                         kSlicePixels * 4};
        return Create(D3DDDIFMT_A8R8G8B8, D3DDDIPOOL_SYSTEMMEM, flags, info, runtime_handle);
    }
};

TEST_F(D3dVolumeEndToEnd, AVolBltCopiesTheBoxSliceBySlice) {
    std::vector<ULONG> source, destination;
    HANDLE src = Volume(&source, 3, 0x5701);
    HANDLE dst = Volume(&destination, 3, 0x5702);
    for (ULONG i = 0; i < source.size(); ++i) source[i] = 0xFF000000u | (i + 1);
    // Columns 1-2, rows 0-1, slices 0-1 of the source to (0, 0, 1).
    D3DDDIARG_VOLUMEBLT blt = {};
    blt.hDstResource = dst;
    blt.hSrcResource = src;
    blt.DstZ = 1;
    // The box lists left, top, right, bottom, front, back, with the far sides exclusive. DstX and
    // DstY stay zero from the initializer.
    blt.SrcBox = {1, 0, 3, 2, 0, 2};
    ASSERT_EQ(d->Call(kSlotVolBlt, &blt), S_OK);
    for (ULONG z = 0; z < 3; ++z)
        for (ULONG y = 0; y < kVolHeight; ++y)
            for (ULONG x = 0; x < kVolWidth; ++x) {
                // Rows are not tested because the box spans both of them. Voxel (0, 0, 1), index
                // 8, takes source index 1, which holds 0xFF000002.
                const bool in = z >= 1 && x < 2;
                const ULONG want = in ? source[(z - 1) * kSlicePixels + y * kVolWidth + x + 1] : 0;
                EXPECT_EQ(destination[z * kSlicePixels + y * kVolWidth + x], want)
                    << "voxel " << x << "," << y << "," << z;
            }
    // A box past the source's right edge is refused and copies nothing.
    std::vector<ULONG> before = destination;
    // Columns 2 to 5 of a volume 4 wide. Comparing the whole destination afterwards also catches a
    // copy that was cut to fit instead of refused.
    blt.SrcBox = {2, 0, 6, 2, 0, 1};
    EXPECT_EQ(d->Call(kSlotVolBlt, &blt), E_INVALIDARG);
    EXPECT_EQ(destination, before);
    EXPECT_TRUE(d->GuardsIntact());
}

// Every generation copies volumes as generation 4 does, whether the runtime
// marks the volume a texture too or not; a volume-only resource is a
// texture chain whose lock reports the slice pitch.
struct VolumeCase {
    uint16_t device_id;
    ULONG flags;
};
class D3dVolumeEveryGeneration : public D3dVolumeEndToEnd, public ::testing::WithParamInterface<VolumeCase> {
protected:
    // The chip has to be chosen in the constructor: SetUp boots the machine with device_id, so a
    // later change would come too late.
    D3dVolumeEveryGeneration() { device_id = GetParam().device_id; }
};

TEST_P(D3dVolumeEveryGeneration, AVolBltCopiesTheBoxAndALockReportsTheSlicePitch) {
    std::vector<ULONG> source, destination;
    HANDLE src = Volume(&source, 2, 0x5801, GetParam().flags);
    HANDLE dst = Volume(&destination, 2, 0x5802, GetParam().flags);
    for (ULONG i = 0; i < source.size(); ++i) source[i] = 0xFF000000u | (i + 1);
    D3DDDIARG_VOLUMEBLT blt = {};
    blt.hDstResource = dst;
    blt.hSrcResource = src;
    blt.DstY = 1;
    blt.DstZ = 1;
    blt.SrcBox = {0, 1, 4, 2, 0, 1};  // row 1 of slice 0 to row 1 of slice 1
    ASSERT_EQ(d->Call(kSlotVolBlt, &blt), S_OK);
    for (ULONG i = 0; i < destination.size(); ++i) {
        // Row 1 of slice 1 starts at index 8 + 4 = 12 and runs to the end of the volume, so voxels
        // 12 to 15 take source 4 to 7.
        const bool in = i >= kSlicePixels + kVolWidth;
        EXPECT_EQ(destination[i], in ? source[i - kSlicePixels] : 0u) << "voxel " << i;
    }
    D3DDDIARG_LOCK lock = {};
    lock.hResource = dst;
    ASSERT_EQ(d->Call(kSlotLock, &lock), S_OK);
    // A lock of a system-memory volume must return the caller's own memory, not a copy of it.
    EXPECT_EQ(lock.pSurfData, destination.data());
    EXPECT_EQ(lock.Pitch, kVolWidth * 4);
    EXPECT_EQ(lock.SlicePitch, kSlicePixels * 4);
    D3DDDIARG_UNLOCK unlock = {dst, 0, 0};
    EXPECT_EQ(d->Call(kSlotUnlock, &unlock), S_OK);
    EXPECT_TRUE(d->GuardsIntact());
}

// Each chip appears twice, with and without the texture flag.
INSTANTIATE_TEST_SUITE_P(
    Generations, D3dVolumeEveryGeneration,
    ::testing::Values(VolumeCase{nivra::kDevMolvarM400, D3DDDIRF_TEXTURE | D3DDDIRF_VOLUME},
                      VolumeCase{nivra::kDevMolvarM400, D3DDDIRF_VOLUME},
                      VolumeCase{nivra::kDevKetrinK200, D3DDDIRF_TEXTURE | D3DDDIRF_VOLUME},
                      VolumeCase{nivra::kDevKetrinK200, D3DDDIRF_VOLUME},
                      VolumeCase{nivra::kDevBrenixEvolution, D3DDDIRF_TEXTURE | D3DDDIRF_VOLUME},
                      VolumeCase{nivra::kDevBrenixEvolution, D3DDDIRF_VOLUME}));

#ifdef NIVRA_E2E_REAL_KERNEL
TEST_F(D3dBlitsEndToEnd, AClearOfTheBoundRenderTargetWritesTheColourThroughTheChip) {
    const D3DDDI_SURFACEINFO info = {kWidth, kHeight, 1, nullptr, 0, 0};
    HANDLE rt = Create(D3DDDIFMT_A8R8G8B8, D3DDDIPOOL_VIDEOMEMORY, D3DDDIRF_RENDERTARGET, info, 0x5401);
    const D3DDDIARG_SETRENDERTARGET bind = {0, rt, 0};
    ASSERT_EQ(d->Call(kSlotSetRenderTarget, &bind), S_OK);
    const D3DDDI_RECT rect = {1, 1, 5, 3};
    const D3DDDIARG_CLEAR_UM clear = {kClearTarget, 0xFF20A040, 1.0f, 0, 1, &rect};
    ASSERT_EQ(d->Call(kSlotClear, &clear), S_OK);
    // Dropping the calls recorded so far leaves only the flush's submissions in the list below.
    d->ClearCalls();
    ASSERT_EQ(d->Call(kSlotFlush, nullptr), S_OK);
    const auto renders = d->CallsNamed("RenderCb");
    ASSERT_FALSE(renders.empty());
    // The wait is for the last submission's fence; reading the target before it could find the
    // clear not yet run.
    ASSERT_TRUE(Complete(renders.back().d));
    EXPECT_EQ(plat::ChipEnginesOf(chip)->FaultText(), "");

    D3DDDIARG_LOCK lock = {};
    lock.hResource = rt;
    ASSERT_EQ(d->Call(kSlotLock, &lock), S_OK);
    ASSERT_NE(lock.pSurfData, nullptr);
    ASSERT_EQ(lock.Pitch % 4, 0u);
    // The driver chooses the pitch, which may be wider than the 32 bytes of a row, so the copy and
    // the indexing use the lock's value.
    std::vector<ULONG> pixels(lock.Pitch / 4 * kHeight);
    std::memcpy(pixels.data(), lock.pSurfData, pixels.size() * 4);
    D3DDDIARG_UNLOCK unlock = {rt, 0, 0};
    EXPECT_EQ(d->Call(kSlotUnlock, &unlock), S_OK);
    for (LONG y = rect.top; y < rect.bottom; ++y)
        for (LONG x = rect.left; x < rect.right; ++x)
            EXPECT_EQ(pixels[y * (lock.Pitch / 4) + x], 0xFF20A040u) << "pixel " << x << "," << y;
    // Outside the rectangle the colour is not written.
    EXPECT_NE(pixels[0], 0xFF20A040u);
    // The target's earlier contents are not known, so the two opposite corners are only required
    // to differ from the clear colour.
    EXPECT_NE(pixels[(kHeight - 1) * (lock.Pitch / 4) + kWidth - 1], 0xFF20A040u);
}
#endif

}  // namespace
