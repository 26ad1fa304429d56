// Resources: the format map, the refusals, the sub-resource counts and the
// allocation private data each surface's kernel allocation is asked with.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/resources.h"
#include "layer/core/options.h"
#include "layer/hal/adapter_record.h"
#include "nivra/allocation_private_data.h"
#include "nivra/standard_allocation_data.h"
#include "tests/support/d3d_device.h"

namespace {

using nivra_test::D3dDeviceTest;

// Runs a table through D3dLayerFormat, then checks the way back. A code of 0 means the layer has
// no such format, as for the last three entries. Codes are not unique: A8R8G8B8 and INDEX32 both
// give 0x2030, so the reverse map has to settle on one of them.
TEST(FormatMap, DirectFormatsToLayerCodes) {
    struct Case {
        D3DDDIFORMAT format;
        ULONG code;
    };
    const Case cases[] = {{D3DDDIFMT_R8G8B8, 0x182F},  {D3DDDIFMT_A8R8G8B8, 0x2030}, {D3DDDIFMT_INDEX32, 0x2030},
                          {D3DDDIFMT_X8R8G8B8, 0x2031}, {D3DDDIFMT_INDEX16, 0x1018}, {D3DDDIFMT_A8L8, 0x1029},
                          {D3DDDIFMT_D24S8, 0x2033},   {D3DDDIFMT_D24X8, 0x2032},   {D3DDDIFMT_DXT1, 0x10400},
                          {D3DDDIFMT_DXT3, 0x20807},   {D3DDDIFMT_DXT5, 0x20809},   {D3DDDIFMT_YUY2, 0x1023},
                          {D3DDDIFMT_NV12, 0x080B},    {D3DDDIFMT_KQ40, 0x102B},    {D3DDDIFMT_AYUV, 0x2044},
                          {D3DDDIFMT_R3G3B2, 0},       {D3DDDIFMT_D24FS8, 0},       {D3DDDIFMT_G32R32F, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(D3dLayerFormat(c.format, false), c.code);
    }
    // Shared codes map back to one format; the FOURCC NV21 has its own code.
    EXPECT_EQ(D3dFormatFromLayer(0x2030), D3DDDIFMT_A8R8G8B8);
    EXPECT_EQ(D3dFormatFromLayer(0x101D), D3DDDIFMT_D16);
    EXPECT_EQ(D3dFormatFromLayer(0x1027), D3DDDIFMT_NV21);
    // DXT5 gives 0x20809 in the table above, but the way back answers DXT4. A DXT5 format sent
    // through both maps therefore does not come back as itself.
    EXPECT_EQ(D3dFormatFromLayer(0x20809), D3DDDIFMT_DXT4);
}

TEST(FormatMap, KindsPlacementsAndSubresourceCounts) {
    // The shared flag decides between the two primary kinds: with it the surface is the primary,
    // without it a back buffer.
    EXPECT_EQ(D3dSurfaceKind(D3DDDIRF_PRIMARY | D3DDDIRF_SHAREDRESOURCE), kSurfKindPrimary);
    EXPECT_EQ(D3dSurfaceKind(D3DDDIRF_PRIMARY), kSurfKindBackBuffer);
    EXPECT_EQ(D3dSurfaceKind(D3DDDIRF_TEXTURE | D3DDDIRF_CUBEMAP), kSurfKindTexture | kSurfKindCubeMap);
    // The discard flag counts for a render target that is not a texture; adding the texture flag
    // in the next check makes the result 0.
    EXPECT_EQ(D3dSurfaceFlags2(D3DDDIRF_DISCARDRENDERTARGET), kSurfFlag2DiscardTarget);
    EXPECT_EQ(D3dSurfaceFlags2(D3DDDIRF_DISCARDRENDERTARGET | D3DDDIRF_TEXTURE), 0u);
    EXPECT_EQ(D3dPlacementWish(D3DDDIPOOL_SYSTEMMEM), kSurfLocationSystem);
    EXPECT_EQ(D3dPlacementWish(D3DDDIPOOL_LOCALVIDMEM), kSurfLocationLocal);
    EXPECT_EQ(D3dPlacementWish(D3DDDIPOOL_NONLOCALVIDMEM), kSurfLocationNonLocal);
    // A pool value with no placement of its own falls back to system memory instead of failing.
    EXPECT_EQ(D3dPlacementWish(9), kSurfLocationSystem);
    // Automatic mipmaps override the requested level count of 1. From 4096 down to 1 there are
    // twelve halvings, so 13 levels; the cube in the next check has six faces of 13, which is 78.
    EXPECT_EQ(D3dTextureSubresources(1, D3DDDIRF_AUTOGENMIPMAP, 4096, 4096), 13u);
    EXPECT_EQ(D3dTextureSubresources(1, D3DDDIRF_AUTOGENMIPMAP | D3DDDIRF_CUBEMAP, 4096, 4096), 78u);
    // A level count of 0 is taken as 1. Without the automatic flag the size does not matter, so
    // three levels of a cube are 3 * 6 = 18.
    EXPECT_EQ(D3dTextureSubresources(0, 0, 64, 64), 1u);
    EXPECT_EQ(D3dTextureSubresources(3, D3DDDIRF_CUBEMAP, 64, 64), 18u);
    const D3dPixelFormat argb = D3dPixelFormatOf(D3DDDIFMT_A8R8G8B8);
    EXPECT_EQ(argb.Flags, 0x41u);
    EXPECT_EQ(argb.AlphaMask, 0xFF000000u);
    EXPECT_EQ(D3dPixelFormatOf(D3DDDIFMT_NV12).Flags, 0x100204u);
    // The FourCC reported for a format need not be the format's own value: this one reports IDCT.
    EXPECT_EQ(D3dPixelFormatOf(D3DDDIFMT_RESIDUALDIFFERENCEDATA).FourCC, D3DDDIFMT_IDCT);
}

// Opens a device for every test and keeps it in d. A test that calls Boot again for another chip
// has to assign d from OpenAndCreate again before using it.
class ResourcesTest : public D3dDeviceTest {
protected:
    void SetUp() override {
        D3dDeviceTest::SetUp();
        d = OpenAndCreate();
        ASSERT_NE(d, nullptr);
        // Cleared after the device is open, so that a test's log checks see messages of its own
        // calls.
        plat::LogClear();
    }
    // Sends a create request with one surface description and no caller memory. SurfCount stays 1
    // even when mips is larger or the flags ask for a cube, so the driver works out the further
    // sub-resources itself. The handle is written to out on failure too; use it only after S_OK.
    HRESULT Create(D3DDDIFORMAT format, ULONG flags, ULONG width, ULONG height, HANDLE* out = nullptr,
                   ULONG pool = D3DDDIPOOL_VIDEOMEMORY, ULONG mips = 1) {
        surface = {width, height, 1, nullptr, 0, 0};
        D3DDDIARG_CREATERESOURCE r = {};
        r.Format = format;
        r.Pool = pool;
        r.pSurfList = &surface;
        r.SurfCount = 1;
        r.MipLevels = mips;
        // A new runtime handle for each request, also for refused ones: the first is 0x7001. After
        // a create, 0x7000 + serial is the handle that the kernel callbacks are expected to name.
        r.hResource = reinterpret_cast<HANDLE>(0x7000 + ++serial);
        r.Flags = flags;
        const HRESULT hr = d->Call(kSlotCreateResource, &r);
        // Read after the call, because hResource goes in as the runtime's handle and comes back as
        // the driver's, which the later lock, destroy and lookup calls need.
        if (out) *out = r.hResource;
        return hr;
    }
    // A member because the request points at it. The next Create overwrites it.
    D3DDDI_SURFACEINFO surface = {};
    d3d9rt::Device* d = nullptr;
    ULONG serial = 0;
};

struct RefusalCase {
    D3DDDIFORMAT format;
    ULONG flags;
    HRESULT answer;
    // Texts that must appear in the log, in no fixed order. An empty list means the log is not
    // checked, not that it has to be empty.
    std::vector<std::string> messages;
};

// Each refused create is measured against its own baseline: the tracked live count must return to
// its value before the call and no layer surface may remain. This covers refusals made before a
// surface exists as well as the size refusal.
TEST_F(ResourcesTest, RefusalsPrintTheirMessagesAndLeaveNothing) {
    const RefusalCase cases[] = {
        {D3DDDIFMT_D24FS8, D3DDDIRF_ZBUFFER, D3DERR_NOTAVAILABLE,
         {"D3DDDIFMT_D24FS8 Not Support\r\n", "Pixel format Not Support!\r\n"}},
        {D3DDDIFMT_G32R32F, D3DDDIRF_TEXTURE, D3DERR_NOTAVAILABLE,
         {"D3DDDIFMT_CxV8U8 Not Support\r\n", "Pixel format Not Support!\r\n"}},
        {D3DDDIFMT_P8, D3DDDIRF_RENDERTARGET, D3DERR_NOTAVAILABLE, {"RT format Not Support!\r\n"}},
        {D3DDDIFMT_A8R8G8B8, D3DDDIRF_ZBUFFER, D3DERR_NOTAVAILABLE, {"Depth format Not Support!\r\n"}},
        {D3DDDIFMT_A8R8G8B8, D3DDDIRF_TEXTAPI, D3DERR_NOTAVAILABLE, {"TextApi Not Support!\r\n"}},
        {D3DDDIFMT_A8R8G8B8,
         D3DDDIRF_SHAREDRESOURCE | D3DDDIRF_NOTLOCKABLE | D3DDDIRF_AUTOGENMIPMAP | D3DDDIRF_CUBEMAP | D3DDDIRF_TEXTURE,
         D3DERR_NOTAVAILABLE, {}},
        {D3DDDIFMT_INDEX16, D3DDDIRF_INDEXBUFFER | D3DDDIRF_TEXTURE, D3DERR_NOTAVAILABLE, {}},
        {D3DDDIFMT_A8R8G8B8, D3DDDIRF_RENDERTARGET, E_OUTOFMEMORY, {}},  // 8192 wide: beyond the chip
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.format);
        plat::LogClear();
        const size_t before = plat::TrackedLiveCount();
        // The expected answer also picks the width: the one E_OUTOFMEMORY entry asks for 8192, the
        // others for 64, so that size is not what refuses them.
        EXPECT_EQ(Create(c.format, c.flags, c.answer == E_OUTOFMEMORY ? 8192 : 64, 64), c.answer);
        for (const std::string& m : c.messages) EXPECT_TRUE(plat::LogContains(m)) << m;
        EXPECT_EQ(plat::TrackedLiveCount(), before);
        EXPECT_EQ(layer_stubs::LiveSurfaces(), 0u);
    }
    EXPECT_EQ(Core(d)->resources[1], nullptr);
}

// The counterpart to the P8 refusal above. The four resources are not destroyed in between, so
// they are alive together.
TEST_F(ResourcesTest, RenderTargetFormats) {
    for (D3DDDIFORMAT f : {D3DDDIFMT_R16F, D3DDDIFMT_A8L8, D3DDDIFMT_X8R8G8B8, D3DDDIFMT_R5G6B5}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(Create(f, D3DDDIRF_RENDERTARGET, 32, 32), S_OK);
    }
}

// Each family's largest surface side is what its caps report and what
// creation takes: that side is made, one texel more is refused.
TEST_F(ResourcesTest, TheCapsSurfaceSideIsTheLargestACreationTakes) {
    struct Case {
        uint16_t device_id;
        ULONG side;
    };
    const Case cases[] = {{nivra::kDevMolvarM400, 2048}, {nivra::kDevBrenixHP, 2048},
                          {nivra::kDevKetrinK200, 2048}, {nivra::kDevBrenixEvolution, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device_id);
        // Boot replaces the chip, so the pointer from the previous round must not be used; d is
        // opened anew on the next line.
        Boot(c.device_id);
        d = OpenAndCreate();
        ASSERT_NE(d, nullptr);
        // The same side is reported through three structures. They are compared one by one, since
        // an application may read whichever its interface offers.
        const D3dCapsDescriptor& desc = Core(d)->caps->descriptor[0];
        ASSERT_NE(desc.caps9, nullptr);
        EXPECT_EQ(desc.caps9->common.MaxTextureWidth, c.side);
        EXPECT_EQ(desc.caps9->common.MaxTextureHeight, c.side);
        ASSERT_NE(desc.caps8, nullptr);
        EXPECT_EQ(desc.caps8->MaxTextureWidth, c.side);
        ASSERT_NE(desc.extended, nullptr);
        EXPECT_EQ(desc.extended->MaxTextureWidth, c.side);
        // One side is tested at a time with 16 on the other, which keeps the surfaces small: the
        // texture checks the width and the render target the height.
        EXPECT_EQ(Create(D3DDDIFMT_A8R8G8B8, D3DDDIRF_TEXTURE, c.side, 16), S_OK);
        EXPECT_EQ(Create(D3DDDIFMT_A8R8G8B8, D3DDDIRF_RENDERTARGET, 16, c.side), S_OK);
        // One texel over the limit, for example 2049 or 4097, is answered as out of memory, like
        // the 8192 wide target in the refusal test.
        EXPECT_EQ(Create(D3DDDIFMT_A8R8G8B8, D3DDDIRF_TEXTURE, c.side + 1, 16), E_OUTOFMEMORY);
        EXPECT_EQ(Create(D3DDDIFMT_A8R8G8B8, D3DDDIRF_RENDERTARGET, 16, c.side + 1), E_OUTOFMEMORY);
    }
}

// The application addresses one level per face, because the generated levels are not its own,
// while the resource stores 13 per face. Its sub-resource 2 is therefore face 2, level 0, stored
// at 2 * 13 = 26.
TEST_F(ResourcesTest, ACubeTextureWithAutomaticMipmapsAddressesFacesByLevelCount) {
    Boot(nivra::kDevBrenixEvolution);  // the family whose surfaces reach 4096
    d = OpenAndCreate();
    ASSERT_NE(d, nullptr);
    plat::LogClear();
    HANDLE h = nullptr;
    ASSERT_EQ(Create(D3DDDIFMT_A8R8G8B8, D3DDDIRF_TEXTURE | D3DDDIRF_CUBEMAP | D3DDDIRF_AUTOGENMIPMAP, 4096, 4096, &h),
              S_OK);
    D3dResource* r = D3dUsableResource(Core(d), h);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->count, 78u);
    EXPECT_EQ(D3dSubresourceSurface(r, 2), D3dResourceSurface(r, 26));
    EXPECT_EQ(D3dResourceSurface(r, 26)->face, 2u);
    EXPECT_EQ(D3dResourceSurface(r, 26)->level_index, 0u);
    // 8240 is 0x2030 in decimal. The create is logged once although six faces have a top level of
    // this size.
    EXPECT_EQ(layer_stubs::Count("SurfCreate 4096x4096 format 8240"), 1);
}

// Follows one create into the kernel callback and compares the recorded private data with the
// surface object the driver built. The fixed offsets matter: whoever opens the allocation later
// reads the same bytes.
TEST_F(ResourcesTest, TheKernelIsAskedWithTheDriversPrivateData) {
    HANDLE h = nullptr;
    ASSERT_EQ(Create(D3DDDIFMT_R5G6B5, D3DDDIRF_RENDERTARGET, 100, 20, &h), S_OK);
    const auto calls = d->CallsNamed("AllocateCb");
    ASSERT_EQ(calls.size(), 1u);
    const d3d9rt::CallbackCall& c = calls[0];
    EXPECT_EQ(c.result, S_OK);
    EXPECT_EQ(c.a, 0xCAFEBABEu);           // the resource marker
    EXPECT_EQ(c.handle, 0x7000u + serial);  // the runtime's resource
    // Stops the test on a wrong size, as the copies below read from fixed offsets inside this
    // data.
    ASSERT_EQ(c.data.size(), nivra::kAllocationPrivateDataSize);
    nivra::AllocationPrivateData pd;
    std::memcpy(&pd, c.data.data(), sizeof pd);
    SurfaceObject* s = D3dResourceSurface(D3dUsableResource(Core(d), h), 0);
    EXPECT_EQ(pd.SurfaceObject, reinterpret_cast<uintptr_t>(s));
    ULONG pitch = 0;
    std::memcpy(&pitch, c.data.data() + 96, 4);
    EXPECT_EQ(pitch, 200u);  // 100 pixels of 2 bytes
    EXPECT_EQ(pitch, s->pitch_bytes);
    ULONG format = 0;
    // The creation description follows the first kAllocationPrivateDataMinSize bytes, so a field
    // lies at that size plus its offset in SurfCreateDesc.
    std::memcpy(&format, c.data.data() + nivra::kAllocationPrivateDataMinSize + offsetof(SurfCreateDesc, format), 4);
    EXPECT_EQ(format, 0x1018u);
    // The surface carries the allocation the kernel made.
    EXPECT_EQ(s->allocation_handle, c.b);
    EXPECT_EQ(kernel->allocations.count(c.b), 1u);
    // A back buffer is a primary allocation.
    ASSERT_EQ(Create(D3DDDIFMT_X8R8G8B8, D3DDDIRF_PRIMARY | D3DDDIRF_RENDERTARGET, 64, 64), S_OK);
    // Masked, so that other allocation flags may be set beside the primary one.
    EXPECT_EQ(d->CallsNamed("AllocateCb").back().d & D3DDDI_ALLOCINFO_PRIMARY, D3DDDI_ALLOCINFO_PRIMARY);
}

// Three levels make three surfaces and three allocation calls, but one deallocation that names the
// runtime's resource. The kernel then drops its three allocations together, which the empty map at
// the end proves.
TEST_F(ResourcesTest, DestroyFreesTheSurfacesAndTheWholeResourceOnce) {
    HANDLE h = nullptr;
    ASSERT_EQ(Create(D3DDDIFMT_A8R8G8B8, D3DDDIRF_TEXTURE, 64, 64, &h, D3DDDIPOOL_VIDEOMEMORY, 3), S_OK);
    EXPECT_EQ(layer_stubs::LiveSurfaces(), 3u);
    EXPECT_EQ(d->CallsNamed("AllocateCb").size(), 3u);
    ASSERT_EQ(d->Call(kSlotDestroyResource, h), S_OK);
    EXPECT_EQ(layer_stubs::LiveSurfaces(), 0u);
    // The three levels share one runtime resource: it is deallocated once.
    const auto calls = d->CallsNamed("DeallocateCb");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].handle, 0x7000u + serial);
    EXPECT_TRUE(kernel->allocations.empty());
}

// Lets the kernel callback fail after the driver has begun building the resource. Surfaces and
// tracked memory must return to the starting count, and the callback's error must be the answer of
// the create.
TEST_F(ResourcesTest, AFailedPlacementUndoesTheResource) {
    plat::FaultArm("d3d9rt.AllocateCb", 1, static_cast<int32_t>(E_OUTOFMEMORY));
    const size_t before = plat::TrackedLiveCount();
    EXPECT_EQ(Create(D3DDDIFMT_A8R8G8B8, D3DDDIRF_RENDERTARGET, 64, 64), E_OUTOFMEMORY);
    EXPECT_EQ(layer_stubs::LiveSurfaces(), 0u);
    EXPECT_EQ(plat::TrackedLiveCount(), before);
    // The failure stays in the error word until the next flush clears it.
    EXPECT_EQ(Core(d)->layer->error_word, static_cast<ULONG>(E_OUTOFMEMORY));
}

TEST_F(ResourcesTest, DynamicAndLockedBuffersGoToNonLocalMemory) {
    struct Case {
        ULONG flags;
        ULONG pool;
        ULONG placement;
    };
    // For the video memory pool, dynamic or draw-from-locked use moves a buffer to the aperture.
    // The last two entries differ in the not-lockable flag alone, which brings a dynamic texture
    // back to local memory.
    const Case cases[] = {
        {D3DDDIRF_VERTEXBUFFER, D3DDDIPOOL_VIDEOMEMORY, nivra::kPlacementLocal},
        {D3DDDIRF_VERTEXBUFFER | D3DDDIRF_DYNAMIC, D3DDDIPOOL_VIDEOMEMORY, nivra::kPlacementAperture},
        {D3DDDIRF_VERTEXBUFFER | D3DDDIRF_MIGHTDRAWFROMLOCKED, D3DDDIPOOL_VIDEOMEMORY, nivra::kPlacementAperture},
        {D3DDDIRF_TEXTURE | D3DDDIRF_DYNAMIC, D3DDDIPOOL_VIDEOMEMORY, nivra::kPlacementAperture},
        {D3DDDIRF_TEXTURE | D3DDDIRF_DYNAMIC | D3DDDIRF_NOTLOCKABLE, D3DDDIPOOL_VIDEOMEMORY, nivra::kPlacementLocal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Drops the calls of the previous round, so that the size check below counts this create
        // alone.
        d->ClearCalls();
        ASSERT_EQ(Create(c.flags & D3DDDIRF_VERTEXBUFFER ? D3DDDIFMT_VERTEXDATA : D3DDDIFMT_A8R8G8B8, c.flags, 64, 1,
                         nullptr, c.pool),
                  S_OK);
        const auto calls = d->CallsNamed("AllocateCb");
        ASSERT_EQ(calls.size(), 1u);
        nivra::AllocationPrivateData pd;
        std::memcpy(&pd, calls[0].data.data(), sizeof pd);
        EXPECT_EQ(pd.Placement, c.placement);
    }
    // Older interfaces may not draw from locked buffers in video memory.
    Core(d)->version_index = 3;
    // The loop above has just had this request accepted; the changed version index alone makes it
    // fail.
    EXPECT_EQ(Create(D3DDDIFMT_VERTEXDATA, D3DDDIRF_VERTEXBUFFER | D3DDDIRF_MIGHTDRAWFROMLOCKED, 64, 1), E_OUTOFMEMORY);
}

// YUY2 stores pixels in pairs of 4 bytes. A width of 1 is rounded up to 2, which gives a pitch of
// 4 rather than 2.
TEST_F(ResourcesTest, AYuy2SurfaceHoldsWhatItsLockReports) {
    HANDLE h = nullptr;
    ASSERT_EQ(Create(D3DDDIFMT_YUY2, D3DDDIRF_TEXTURE, 1, 4, &h), S_OK);
    SurfaceObject* s = D3dResourceSurface(D3dUsableResource(Core(d), h), 0);
    EXPECT_EQ(s->width, 2u);
    EXPECT_EQ(s->pitch_bytes, 4u);
    D3DDDIARG_LOCK lock = {};
    lock.hResource = h;
    ASSERT_EQ(d->Call(kSlotLock, &lock), S_OK);
    EXPECT_EQ(lock.Pitch, 4u);
    EXPECT_LE(lock.Pitch, s->pitch_bytes);
    ASSERT_NE(lock.pSurfData, nullptr);
    // Writes 4 rows of 4 bytes, 16 in all. The mapped memory has to hold that much, or a caller
    // trusting the reported pitch would write past it.
    std::memset(lock.pSurfData, 0x5A, uint64_t{lock.Pitch} * 4);  // the whole surface as reported
    D3DDDIARG_UNLOCK unlock = {h, 0, 0};
    EXPECT_EQ(d->Call(kSlotUnlock, &unlock), S_OK);
}

TEST_F(ResourcesTest, AnOpenedResourceTakesItsDescriptionFromThePrivateData) {
    HANDLE h = nullptr;
    ASSERT_EQ(Create(D3DDDIFMT_A8R8G8B8, D3DDDIRF_RENDERTARGET, 32, 16, &h), S_OK);
    // Kept as a copy, because info and bad below point into its data.
    const d3d9rt::CallbackCall alloc = d->CallsNamed("AllocateCb").back();
    D3DDDI_OPENALLOCATIONINFO info = {alloc.b, alloc.data.data(), static_cast<ULONG>(alloc.data.size())};
    D3DDDIARG_OPENRESOURCE open = {};
    open.NumAllocations = 1;
    open.pOpenAllocationInfo = &info;
    open.hKMResource = alloc.c;
    open.hResource = reinterpret_cast<HANDLE>(0x9999);
    ASSERT_EQ(d->Call(kSlotOpenResource, &open), S_OK);
    D3dResource* r = D3dUsableResource(Core(d), open.hResource);
    ASSERT_NE(r, nullptr);
    // An opened resource carries origin 1.
    EXPECT_EQ(r->origin, 1u);
    SurfaceObject* s = D3dResourceSurface(r, 0);
    EXPECT_EQ(s->width, 32u);
    EXPECT_EQ(s->format, 0x2030u);
    // The opened surface refers to the same kernel allocation as the created one.
    EXPECT_EQ(s->allocation_handle, alloc.b);
    // No new kernel allocation for an opened one.
    EXPECT_EQ(d->CallsNamed("AllocateCb").size(), 1u);
    // Private data of neither form is refused.
    D3DDDI_OPENALLOCATIONINFO bad = {alloc.b, alloc.data.data(), 40};
    open.pOpenAllocationInfo = &bad;
    EXPECT_EQ(d->Call(kSlotOpenResource, &open), E_FAIL);
}

// Standard allocation data that does not describe a surface inside its
// allocation is refused; the data the kernel writes opens, and an opened
// shared primary's pitch becomes the unit's display-mode pitch (a shadow
// surface's does not). A shared primary is tiling-eligible only with the
// layer's tiled-display option.
TEST_F(ResourcesTest, StandardAllocationDataOfNoSurfaceIsRefused) {
    // A 1000 x 600 mode at 32 bits: pitch 4000, the size rounded up to 4096.
    nivra::StandardAllocationData k = {};
    k.standard = 1;
    k.type = nivra::kStandardSharedPrimary;
    k.width = 1000;
    k.height = 600;
    k.bits_per_pixel = 32;
    k.pitch = 4000;
    // 4000 * 600 is 2,400,000 bytes; rounded up to whole 4096-byte units that is 2,400,256.
    k.size = (4000 * 600 + 4095) & ~4095u;
    k.format = 0x2030;
    SurfaceObject* opened = nullptr;
    // Opens the given data as the only allocation of a resource and leaves its surface in opened,
    // or null when the open is refused, so no surface of an earlier call is looked at by mistake.
    auto open = [&](const nivra::StandardAllocationData& data) {
        D3DDDI_OPENALLOCATIONINFO info = {0x77, &data, sizeof data};
        D3DDDIARG_OPENRESOURCE o = {};
        o.NumAllocations = 1;
        o.pOpenAllocationInfo = &info;
        const HRESULT hr = d->Call(kSlotOpenResource, &o);
        opened = hr == S_OK ? D3dResourceSurface(D3dUsableResource(Core(d), o.hResource), 0) : nullptr;
        return hr;
    };
    LayerContext* ctx = Core(d)->layer;
    // Reads the unit's mode block back through the layer, so the check sees what the open stored
    // there.
    auto mode_pitch = [&] {
        ULONG mode[kHwFormatBlockBytes / 4] = {};
        HwInfoRequest get = {kHwInfoFormat, ctx->unit, mode, sizeof mode};
        EXPECT_EQ(CtxGetHwInfo(ctx, &get), kLayerOk);
        return mode[kHwModePitch];
    };
    // The shadow surface has to be opened first, while the mode pitch is still 0. After the shared
    // primary the pitch would be 4000 either way and the check would prove nothing.
    nivra::StandardAllocationData shadow = k;
    shadow.type = nivra::kStandardShadow;
    EXPECT_EQ(open(shadow), S_OK);
    EXPECT_EQ(mode_pitch(), 0u);
    ASSERT_EQ(open(k), S_OK);
    EXPECT_EQ(mode_pitch(), 4000u);
    EXPECT_EQ(opened->kind_flags2 & kSurfFlag2Tileable, 0u);
    // The option is read when a resource is opened, so the same data has to be opened again to see
    // its effect.
    ctx->options->TalvexTiledDisplayEnable = 1;
    ASSERT_EQ(open(k), S_OK);
    EXPECT_NE(opened->kind_flags2 & kSurfFlag2Tileable, 0u);
    ctx->options->TalvexTiledDisplayEnable = 0;
    struct Bad {
        const char* what;
        void (*spoil)(nivra::StandardAllocationData*);
    };
    // Each entry breaks one rule. A pitch of 3996 is less than 1000 * 4 bytes, and 1000 rows of
    // 4000 bytes need 4,000,000, more than the 2,400,256 allocated.
    const Bad bad[] = {
        {"no standard marker", [](nivra::StandardAllocationData* b) { b->standard = 0; }},
        {"no width", [](nivra::StandardAllocationData* b) { b->width = 0; }},
        {"no height", [](nivra::StandardAllocationData* b) { b->height = 0; }},
        {"rows narrower than the width", [](nivra::StandardAllocationData* b) { b->pitch = 3996; }},
        {"rows beyond the allocation", [](nivra::StandardAllocationData* b) { b->height = 1000; }},
        {"a format the kernel does not write", [](nivra::StandardAllocationData* b) { b->format = 0x2038; }},
        {"a depth other than the format's", [](nivra::StandardAllocationData* b) { b->bits_per_pixel = 16; }},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.what);
        // A new copy of the good data each time, so that one spoiled field does not hide the next.
        nivra::StandardAllocationData b = k;
        c.spoil(&b);
        EXPECT_EQ(open(b), E_FAIL);
    }
}

TEST_F(ResourcesTest, ASystemMemoryTextureGivesEachLevelTheCallersMemory) {
    // Padded rows and a padded slice on both levels, depth left 0.
    std::vector<uint8_t> level0(128 * 10), level1(64 * 6);
    // Level 0 needs 16 * 4 = 64 bytes a row but has 128, and level 1 needs 32 but has 64. The
    // slice sizes give the row counts: 1280 / 128 = 10 and 384 / 64 = 6. Here SurfCount matches
    // the levels, as each has memory of its own.
    D3DDDI_SURFACEINFO list[2] = {{16, 8, 0, level0.data(), 128, 128 * 10}, {8, 4, 0, level1.data(), 64, 64 * 6}};
    D3DDDIARG_CREATERESOURCE c = {};
    c.Format = D3DDDIFMT_A8R8G8B8;
    c.Pool = D3DDDIPOOL_SYSTEMMEM;
    c.pSurfList = list;
    c.SurfCount = 2;
    c.MipLevels = 2;
    c.Flags = D3DDDIRF_TEXTURE;
    c.hResource = reinterpret_cast<HANDLE>(0x7100);
    ASSERT_EQ(d->Call(kSlotCreateResource, &c), S_OK);
    D3dResource* r = D3dUsableResource(Core(d), c.hResource);
    ASSERT_NE(r, nullptr);
    const SurfaceServices* sv = D3dSurfaces(Core(d)->layer);
    const ULONG rows[2] = {10, 6};
    for (ULONG k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        SurfaceObject* s = D3dResourceSurface(r, k);
        // The mapping is the caller's pointer itself, not a copy of the memory.
        EXPECT_EQ(sv->GetPointer(s, kSurfPtrMapping), list[k].pSysMem);
        EXPECT_EQ(s->pitch_bytes, list[k].SysMemPitch);
        EXPECT_EQ(sv->GetParam(s, kSurfParamCallerPitch), list[k].SysMemPitch);
        EXPECT_EQ(s->width, list[k].Width);
        EXPECT_EQ(s->height, list[k].Height);
        // The padded row count comes from slice pitch divided by pitch, while height keeps the 8
        // and 4 rows of the image.
        EXPECT_EQ(s->aligned_height, rows[k]);
        // The depth of 0 in the description is taken as 1.
        EXPECT_EQ(sv->GetParam(s, kSurfParamDepth), 1u);
        // A lock of the level hands out the caller's memory at its pitch.
        D3DDDIARG_LOCK lock = {};
        lock.hResource = c.hResource;
        lock.SubResourceIndex = k;
        ASSERT_EQ(d->Call(kSlotLock, &lock), S_OK);
        EXPECT_EQ(lock.pSurfData, list[k].pSysMem);
        EXPECT_EQ(lock.Pitch, list[k].SysMemPitch);
        D3DDDIARG_UNLOCK unlock = {c.hResource, k, 0};
        EXPECT_EQ(d->Call(kSlotUnlock, &unlock), S_OK);
    }
}

TEST_F(ResourcesTest, CallerMemoryOfABlockLayoutCountsBlockRowsAndKeepsAZeroPitchOut) {
    HANDLE h = nullptr;
    ASSERT_EQ(Create(D3DDDIFMT_A8R8G8B8, D3DDDIRF_TEXTURE, 16, 16, &h), S_OK);
    SurfaceObject* s = D3dResourceSurface(D3dUsableResource(Core(d), h), 0);
    LayerContext* ctx = Core(d)->layer;
    const SurfaceServices* sv = D3dSurfaces(ctx);
    // Sets the layout bits by hand, so that an ordinary surface is treated as one made of blocks.
    sv->SetParam(s, kSurfParamKind, sv->GetParam(s, kSurfParamKind) | kSurfKindLayoutMask);
    std::vector<uint8_t> memory(64 * 4);
    // 256 / 64 gives four rows, each a row of blocks four texels high.
    D3dGiveCallerMemory(ctx, s, {16, 16, 2, memory.data(), 64, 64 * 4});
    EXPECT_EQ(s->aligned_height, 16u);  // four block rows of four
    EXPECT_EQ(sv->GetParam(s, kSurfParamDepth), 2u);
    // Without a pitch the layer's own pitch and rows stay: no division by 0.
    const ULONG pitch = s->pitch_bytes;
    // A slice size without a pitch cannot give a row count, so both values from the previous call
    // have to remain.
    D3dGiveCallerMemory(ctx, s, {16, 16, 1, memory.data(), 0, 256});
    EXPECT_EQ(s->pitch_bytes, pitch);
    EXPECT_EQ(s->aligned_height, 16u);
}

}  // namespace
