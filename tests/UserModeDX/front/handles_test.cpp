// The wrapper's handle map and the device's resource table.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "UserModeDX/front/resources.h"
#include "tests/support/d3d_device.h"

namespace {

using nivra_test::D3dDeviceTest;

// Creates shaders, declarations, lights and vertex buffers through the device's slots, then
// compares the numbers handed back with the tables that produced them. Shader and declaration
// handles come from the wrapper's handle_map, while resource handles come from a separate table on
// the core device. Create returns a handle as a plain number, so tests can predict the next one.
// The expected values depend on a new device per test and on the exact order of creates and
// deletes.
class HandlesTest : public D3dDeviceTest {
protected:
    void SetUp() override {
        D3dDeviceTest::SetUp();
        d = OpenAndCreate();
        ASSERT_NE(d, nullptr);
    }
    // An empty shader (or, for the declaration slot, a declaration of no
    // elements).
    ULONG Create(ULONG slot) {
        // The declaration slot takes its own argument struct, so it can't share the shader path
        // below.
        if (slot == kSlotCreateVertexShaderDecl) {
            D3DDDIARG_CREATEVERTEXSHADERDECL a = {};
            EXPECT_EQ(d->Call(slot, &a), S_OK);
            return static_cast<ULONG>(reinterpret_cast<uintptr_t>(a.hShader));
        }
        // Each stream is just a version word and an end token. Both arrays have two words, so
        // sizeof kPixel is the right size for either.
        static const ULONG kPixel[] = {0xFFFF0200, 0x0000FFFF}, kVertex[] = {0xFFFE0200, 0x0000FFFF};
        D3DDDIARG_CREATESHADER a = {nullptr, sizeof kPixel, slot == kSlotCreatePixelShader ? kPixel : kVertex};
        EXPECT_EQ(d->Call(slot, &a), S_OK);
        return static_cast<ULONG>(reinterpret_cast<uintptr_t>(a.hShader));
    }
    D3dDeviceWrapper* Wrapper() const { return static_cast<D3dDeviceWrapper*>(d->handle()); }
    d3d9rt::Device* d = nullptr;
};

TEST_F(HandlesTest, HandlesComeInOrderDeclarationsOddAndFreedOnesAgain) {
    EXPECT_EQ(Create(kSlotCreateVertexShaderDecl), 1u);
    EXPECT_EQ(Create(kSlotCreateVertexShaderDecl), 3u);
    EXPECT_EQ(Create(kSlotCreateVertexShaderDecl), 5u);
    // Declarations skipped the even numbers, and a shader takes the lowest free one whatever its
    // parity: 2, then 4 because 3 is taken.
    EXPECT_EQ(Create(kSlotCreatePixelShader), 2u);
    EXPECT_EQ(Create(kSlotCreateVertexShaderFunc), 4u);
    ASSERT_EQ(d->Call(kSlotDeletePixelShader, reinterpret_cast<void*>(2)), S_OK);
    // Pixel and vertex shaders share one number space, so the number freed by a pixel shader goes
    // to a vertex shader.
    EXPECT_EQ(Create(kSlotCreateVertexShaderFunc), 2u);
}

TEST_F(HandlesTest, TheMapGrowsBy1024AndMarksTheFirstNewHandle) {
    // Handle 0 is not handed out, so 1023 creates fill a map of 1024 entries and the next one must
    // grow it.
    for (ULONG i = 1; i < 1024; ++i) ASSERT_EQ(Create(kSlotCreatePixelShader), i);
    EXPECT_EQ(Wrapper()->handle_map_size, 1024u);
    EXPECT_EQ(Create(kSlotCreatePixelShader), 1024u);
    EXPECT_EQ(Wrapper()->handle_map_size, 2048u);
    // The create that grew the map took entry 1024 itself. Were it left unmarked, the next create
    // would return 1024 again instead of 1025.
    EXPECT_EQ(Wrapper()->handle_map[1024], 1);
    EXPECT_EQ(Create(kSlotCreatePixelShader), 1025u);
}

TEST_F(HandlesTest, AFailedGrowthHandsOutNothingSoNoHandleIsGivenTwice) {
    for (ULONG i = 1; i < 1024; ++i) ASSERT_EQ(Create(kSlotCreatePixelShader), i);
    plat::FaultArm("alloc.heap", 1);
    D3DDDIARG_CREATESHADER a = {};
    EXPECT_EQ(d->Call(kSlotCreatePixelShader, &a), E_OUTOFMEMORY);
    // Disarmed so that the creates below can grow the map.
    plat::FaultDisarm("alloc.heap");
    EXPECT_EQ(Wrapper()->handle_map_size, 1024u);
    std::set<ULONG> seen;
    // insert reports false in second for a number already in the set, so a repeated handle fails
    // here.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(seen.insert(Create(kSlotCreatePixelShader)).second);
    // The first handle after the failure is still 1024, so the failed create used up no number.
    EXPECT_EQ(*seen.begin(), 1024u);
}

TEST_F(HandlesTest, DestroyLightRefusesAnIndexAtTheCount) {
    D3DDDIARG_DESTROYLIGHT none = {0};
    EXPECT_EQ(d->Call(kSlotDestroyLight, &none), S_OK);  // no table yet
    const D3DDDIARG_CREATELIGHT create = {1};
    ASSERT_EQ(d->Call(kSlotCreateLight, &create), S_OK);
    D3dFfVertexState* v = Core(d)->ff_vertex;
    // Creating light 1 leaves a table of 129 entries, which makes 128 the last valid index.
    ASSERT_EQ(v->light_count, 129u);
    const D3DDDIARG_SETLIGHT enable = {1, 0, nullptr};
    ASSERT_EQ(d->Call(kSlotSetLight, &enable), S_OK);
    struct Case {
        ULONG index;
        HRESULT answer;
    };
    // 129 is the count itself and 130 lies past it. Index 1 is in range but is refused after the
    // enable above, while 128 and 0 are in range and not enabled.
    for (const Case c : {Case{129, 1}, Case{130, 1}, Case{1, 1}, Case{128, S_OK}, Case{0, S_OK}}) {
        SCOPED_TRACE(c.index);
        D3DDDIARG_DESTROYLIGHT a = {c.index};
        EXPECT_EQ(d->Call(kSlotDestroyLight, &a), c.answer);
    }
    // The refused destroy left the enabled light in place.
    EXPECT_EQ(v->lights[1].created, 1u);
}

// A vertex buffer of 64 bytes in video memory.
D3DDDIARG_CREATERESOURCE VertexBuffer(const D3DDDI_SURFACEINFO* surface) {
    D3DDDIARG_CREATERESOURCE r = {};
    r.Format = D3DDDIFMT_VERTEXDATA;
    r.Pool = D3DDDIPOOL_VIDEOMEMORY;
    r.pSurfList = surface;
    r.SurfCount = 1;
    // On entry hResource carries the runtime's handle. The create overwrites it with the device's
    // own, which the tests read back.
    r.hResource = reinterpret_cast<HANDLE>(0x5000);
    r.Flags = D3DDDIRF_VERTEXBUFFER;
    return r;
}

TEST_F(HandlesTest, TheResourceTableGrowsAt1024AndADoubleDestroyIsRefused) {
    const D3DDDI_SURFACEINFO surface = {16, 1, 1, nullptr, 0, 0};
    std::vector<ULONG> handles;
    for (ULONG i = 1; i <= 1024; ++i) {
        D3DDDIARG_CREATERESOURCE r = VertexBuffer(&surface);
        ASSERT_EQ(d->Call(kSlotCreateResource, &r), S_OK) << i;
        handles.push_back(static_cast<ULONG>(reinterpret_cast<uintptr_t>(r.hResource)));
    }
    EXPECT_EQ(handles.front(), 1u);
    EXPECT_EQ(handles.back(), 1024u);
    // Entry 0 is unused here, so handle 1024 needs a 1025th entry and the table doubles.
    EXPECT_EQ(Core(d)->resource_slots, 2048u);
    EXPECT_EQ(Core(d)->resource_allocations, 1024u);
    // handles[5] is handle 6, as numbering starts at 1.
    const auto h = reinterpret_cast<void*>(static_cast<uintptr_t>(handles[5]));
    EXPECT_EQ(d->Call(kSlotDestroyResource, h), S_OK);
    EXPECT_EQ(d->Call(kSlotDestroyResource, h), E_INVALIDARG);
    EXPECT_EQ(d->Call(kSlotDestroyResource, reinterpret_cast<void*>(5000)), E_INVALIDARG);  // beyond the table
    D3DDDIARG_CREATERESOURCE again = VertexBuffer(&surface);
    ASSERT_EQ(d->Call(kSlotCreateResource, &again), S_OK);
    // The refused second destroy did no harm to the slot: it is free once and is handed out again.
    EXPECT_EQ(again.hResource, h);
}

TEST_F(HandlesTest, FreedResourceSlotsComeBackLowestFirst) {
    const D3DDDI_SURFACEINFO surface = {16, 1, 1, nullptr, 0, 0};
    auto create = [&](ULONG n) {
        D3DDDIARG_CREATERESOURCE r = VertexBuffer(&surface);
        r.hResource = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x6000 + n));
        EXPECT_EQ(d->Call(kSlotCreateResource, &r), S_OK) << n;
        return static_cast<ULONG>(reinterpret_cast<uintptr_t>(r.hResource));
    };
    for (ULONG n = 1; n <= 200; ++n) ASSERT_EQ(create(n), n);
    // Freed out of order on purpose, so that neither last-freed-first nor first-freed-first reuse
    // could give the ascending order expected below.
    for (ULONG freed : {150u, 64u, 100u, 63u})
        ASSERT_EQ(d->Call(kSlotDestroyResource, reinterpret_cast<void*>(static_cast<uintptr_t>(freed))), S_OK) << freed;
    // n only makes the runtime-side handles distinct (301 to 305). It has no bearing on the
    // numbers expected back, which fill the four gaps and then go on at 201.
    ULONG n = 300;
    for (ULONG expected : {63u, 64u, 100u, 150u, 201u}) EXPECT_EQ(create(++n), expected);
}

}  // namespace
