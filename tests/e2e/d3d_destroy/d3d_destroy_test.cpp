// A destroyed resource and the work not yet submitted: DestroyResource hands
// the command buffer to the runtime first only when that work uses one of
// the resource's allocations; a resource no pending draw uses goes without a
// submission, and the pending draw still reaches the chip whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "layer/surface/surface_manager.h"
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

}  // namespace
