// A destroyed resource and the work not yet submitted: DestroyResource hands
// the command buffer to the runtime first only when that work uses one of
// the resource's allocations; a resource no pending draw uses goes without a
// submission, and the pending draw still reaches the chip whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "layer/surface/surface_manager.h"
#include "nivra/allocation_private_data.h"
#include "tests/support/d3d_linked_road.h"

namespace {

constexpr ULONG kFvfXyzRhwDiffuseTex1 = 0x144;
constexpr ULONG kTssColorOp = 1, kTssColorArg1 = 2, kOpSelectArg1 = 2, kArgTexture = 2;

class D3dDestroy : public nivra_test::D3dLinkedRoadTest {
protected:
    void BeforeOpen() override { SurfaceInstallSubObjects(); }

    HANDLE Texture() {
        HANDLE h = nullptr;
        EXPECT_EQ(nivra_test::CreateSurfaceResource(d.get(), D3DDDIRF_TEXTURE, 16, 16, 1, &h), S_OK);
        return h;
    }
    // A textured triangle drawn from the texture on stage 0, which is then
    // unbound: only the pending draw still uses it.
    void DrawWith(HANDLE texture) {
        const D3DDDIARG_SETTEXTURE set = {0, texture};
        ASSERT_EQ(d->Call(kSlotSetTexture, &set), S_OK);
        Tss(0, kTssColorOp, kOpSelectArg1);
        Tss(0, kTssColorArg1, kArgTexture);
        static const float v[3][7] = {{0, 0, 0.5f, 1, 0, 0, 0}, {32, 0, 0.5f, 1, 0, 1, 0}, {0, 32, 0.5f, 1, 0, 0, 1}};
        ASSERT_NO_FATAL_FAILURE(UseVertices(kFvfXyzRhwDiffuseTex1, v, sizeof v[0]));
        ASSERT_NO_FATAL_FAILURE(Draw());
        const D3DDDIARG_SETTEXTURE unbind = {0, nullptr};
        ASSERT_EQ(d->Call(kSlotSetTexture, &unbind), S_OK);
    }
    // The names of the callbacks made since `from`.
    std::vector<std::string> CallbacksSince(size_t from) const {
        std::vector<std::string> names;
        for (size_t i = from; i < d->calls().size(); ++i) names.push_back(d->calls()[i].name);
        return names;
    }
    size_t Renders() const { return d->CallsNamed("RenderCb").size(); }
};

TEST_F(D3dDestroy, OnlyAResourceThePendingWorkUsesIsSubmittedFirst) {
    const HANDLE used = Texture(), unused = Texture();
    ASSERT_EQ(d->Call(kSlotFlush, nullptr), S_OK);
    ASSERT_NO_FATAL_FAILURE(DrawWith(used));
    const size_t renders = Renders();

    // Nothing pending uses it: no submission.
    ASSERT_EQ(d->Call(kSlotDestroyResource, unused), S_OK);
    EXPECT_EQ(Renders(), renders);

    // The pending draw samples it: the buffer goes to the runtime before the
    // allocation goes away.
    const size_t before = d->calls().size();
    ASSERT_EQ(d->Call(kSlotDestroyResource, used), S_OK);
    const std::vector<std::string> names = CallbacksSince(before);
    ASSERT_EQ(Renders(), renders + 1);
    size_t render = names.size(), deallocate = names.size();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == "RenderCb" && render == names.size()) render = i;
        if (names[i] == "DeallocateCb" && deallocate == names.size()) deallocate = i;
    }
    EXPECT_LT(render, deallocate);
    // The draw made before both destroys ran on the chip without a fault.
    EXPECT_TRUE(dxgk::WaitForFence(device, d->CallsNamed("RenderCb").back().d));
    EXPECT_EQ(plat::ChipEnginesOf(chip)->FaultText(), "");
}

// The device is the layer's host and offers it the companions: a depth
// buffer with stencil comes with its block tags (a byte for every 512 bytes),
// its hierarchical depth (a word for each 8x8 block) and its stencil (a byte
// a pixel), a render target with its block tags, a texture alone; each is an
// allocation the runtime makes, and the destroy gives every one back.
TEST_F(D3dDestroy, EachResourceComesWithItsCompanionsAndGoesWithThem) {
    constexpr ULONG kSide = 64;
    struct Case {
        const char* what;
        ULONG flags;
        D3DDDIFORMAT format;
        std::vector<uint32_t> least_bytes;  // of each allocation, in the order made
    };
    const Case cases[] = {
        {"depth with stencil", D3DDDIRF_ZBUFFER, D3DDDIFMT_D24S8,
         {kSide * kSide * 4, kSide * kSide * 4 / 512, (kSide / 8) * (kSide / 8) * 4, kSide * kSide}},
        {"render target", D3DDDIRF_RENDERTARGET, D3DDDIFMT_A8R8G8B8, {kSide * kSide * 4, kSide * kSide * 4 / 512}},
        {"texture", D3DDDIRF_TEXTURE, D3DDDIFMT_A8R8G8B8, {kSide * kSide * 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d->ClearCalls();
        HANDLE h = nullptr;
        ASSERT_EQ(nivra_test::CreateSurfaceResource(d.get(), c.flags, kSide, kSide, 1, &h, c.format), S_OK);
        const std::vector<d3d9rt::CallbackCall> made = d->CallsNamed("AllocateCb");
        ASSERT_EQ(made.size(), c.least_bytes.size());
        for (size_t i = 0; i < made.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_GE(made[i].data.size(), sizeof(nivra::AllocationPrivateData));
            nivra::AllocationPrivateData pd;
            std::memcpy(&pd, made[i].data.data(), sizeof pd);
            EXPECT_GE(pd.Size, c.least_bytes[i]);
            EXPECT_LT(pd.Size, 2 * c.least_bytes[i] + 4096);
        }
        d->ClearCalls();
        ASSERT_EQ(d->Call(kSlotDestroyResource, h), S_OK);
        ULONG given_back = 0;
        for (const d3d9rt::CallbackCall& call : d->CallsNamed("DeallocateCb")) given_back += call.a;
        EXPECT_EQ(given_back, made.size());
    }
}

}  // namespace
