// Lights, material, transforms and clip planes through the device
// functions, and their recording in state blocks.
#include <gtest/gtest.h>

#include "UserModeDX/front/transform_light.h"
#include "tests/UserModeDX/front/state_fixture.h"

namespace {

using nivra_test::StateTest;

// Sets lights, material, transforms and clip planes through the device's slots and reads back the
// fixed-function vertex state, the 3D context and the recorded state blocks. A light has to be
// created before it is given data or enabled, and an enabled light occupies one of eight slots,
// which is where its change marks are kept. The tests clear the marks between steps, so each check
// sees the effect of one call. While a block is recorded, the calls must leave the live state
// alone until the block is replayed.
class LightTest : public StateTest {
protected:
    // Hands the result back and does not assert it, because some tests expect the creation to be
    // refused.
    HRESULT CreateLight(ULONG index) {
        const D3DDDIARG_CREATELIGHT a = {index};
        return dev->Call(kSlotCreateLight, &a);
    }
    // The type selects the action: 0 turns the light on, 1 turns it off and 2 stores the data that
    // is passed along.
    void Light(ULONG index, ULONG type, const D3DDDI_LIGHT* data = nullptr) {
        const D3DDDIARG_SETLIGHT a = {index, type, data};
        ASSERT_EQ(dev->Call(kSlotSetLight, &a), S_OK);
    }
    void Enable(ULONG index) { Light(index, 0); }
    void Disable(ULONG index) { Light(index, 1); }
    // Leaves the other elements at zero, so two matrices differ exactly when their first elements
    // do.
    void Transform(ULONG state, float first) {
        D3DDDIARG_SETTRANSFORM a = {state, {}};
        a.Matrix[0] = first;
        ASSERT_EQ(dev->Call(kSlotSetTransform, &a), S_OK);
    }
    D3dFfVertexState* V() const { return core->ff_vertex; }
};

// The size follows the index: light 5 gives 5 + 128 = 133 entries and light 200 gives 328. In 32
// bits the sum wraps for very large indices: 0xFFFFFF80 + 128 is 0, which must not pass for a
// small table.
TEST_F(LightTest, TheTableGrowsToTheIndexPlus128AndNoFurtherThanItsLimit) {
    ASSERT_EQ(CreateLight(5), S_OK);
    EXPECT_EQ(V()->light_count, 133u);
    const D3dFfLight& l = V()->lights[5];
    EXPECT_EQ(l.created, 1u);
    EXPECT_EQ(l.desc.Type, 3u);
    EXPECT_EQ(l.desc.Direction[2], 1.0f);
    EXPECT_EQ(l.desc.Attenuation0, 1.0f);
    ASSERT_EQ(CreateLight(200), S_OK);
    EXPECT_EQ(V()->light_count, 328u);
    EXPECT_EQ(V()->lights[5].created, 1u);  // kept across the growth
    // An application index far beyond any table is refused, nothing grows.
    EXPECT_EQ(CreateLight(0xFFFFFF80), E_OUTOFMEMORY);
    EXPECT_EQ(CreateLight(kFfMaxLights), E_OUTOFMEMORY);
    // Enabling goes through the same limit as creating: 0xFFFFFFFF + 128 would wrap to 127.
    const D3DDDIARG_SETLIGHT enable = {0xFFFFFFFF, 0, nullptr};
    EXPECT_EQ(dev->Call(kSlotSetLight, &enable), E_OUTOFMEMORY);
    EXPECT_EQ(V()->light_count, 328u);
}

TEST_F(LightTest, AtMostEightLightsAreOn) {
    for (ULONG i = 0; i < 9; ++i) ASSERT_EQ(CreateLight(i), S_OK);
    for (ULONG i = 0; i < 8; ++i) Enable(i);
    EXPECT_EQ(V()->active_count, 8u);
    EXPECT_EQ(V()->active_mask, 0xFFu);
    // The ninth light is not turned on, yet the call still returns S_OK, which the helper asserts.
    Enable(8);
    EXPECT_EQ(V()->lights[8].enabled, 0u);
    EXPECT_EQ(V()->active_count, 8u);

    Disable(3);
    EXPECT_EQ(V()->active_mask, 0xF7u);
    EXPECT_EQ(V()->slot_light[3], 3);  // the slot keeps its index
    V()->slot_changed = V()->change_mask = 0;
    Enable(8);
    // Light 8 takes over the freed slot 3. The marks follow the slot and not the light index: 1 <<
    // 3 in slot_changed and 0x1000 << 3 = 0x8000 in change_mask.
    EXPECT_EQ(V()->slot_light[3], 8);
    EXPECT_EQ(V()->active_mask, 0xFFu);
    EXPECT_EQ(V()->slot_changed, 1u << 3);
    EXPECT_EQ(V()->change_mask, 0x1000u << 3);
    EXPECT_EQ(V()->slot_byte[3], 0xFF);

    // Enabling an enabled light or disabling a disabled one changes nothing.
    V()->change_mask = V()->ff.dirty[1] = 0;
    V()->ff.dirty[0] = 0;
    Enable(8);
    Disable(3);
    EXPECT_EQ(V()->change_mask | V()->ff.dirty[1], 0u);
    EXPECT_EQ(V()->ff.dirty[0], 0u);
}

TEST_F(LightTest, DataOfALightInASlotMarksTheSlot) {
    ASSERT_EQ(CreateLight(2), S_OK);
    D3DDDI_LIGHT data = {};
    data.Type = 1;
    data.Range = 10.0f;
    Light(2, 2, &data);
    EXPECT_EQ(V()->lights[2].has_data, 1u);
    EXPECT_EQ(V()->slot_changed, 0u);  // no slot yet
    Enable(2);
    V()->slot_changed = V()->change_mask = V()->ff.dirty[1] = 0;
    V()->ff.dirty[0] = 0;
    Light(2, 2, &data);
    // Light 2 is the only one enabled and sits in slot 0, hence bit 0 and not bit 2.
    EXPECT_EQ(V()->slot_changed, 1u);
    EXPECT_EQ(V()->ff.dirty[1], 1u << 11);
    EXPECT_EQ(V()->ff.dirty[0], 0x10100u);
    EXPECT_EQ(V()->change_mask, 0u);  // the same type: the program stays
    EXPECT_EQ(V()->lights[2].desc.Range, 10.0f);
    data.Type = 2;
    Light(2, 2, &data);
    EXPECT_EQ(V()->change_mask, 0x1000u);  // a new type: the program is rebuilt
}

// One transform call with the bits it must leave in the first dirty word (matrix) and in the
// second (param).
struct TransformCase {
    const char* name;
    ULONG state;
    ULONG matrix;
    ULONG param;
};

TEST_F(LightTest, TransformMasksByState) {
    // World matrix n marks 0x11 << n, so world 1 gives 0x22 and world 3 gives 0x88. The old
    // numbers reach the same matrices, as 1 does for world 0 and 6 for world 3. A texture
    // transform marks 1 << (state - 16), so state 21 gives bit 5.
    const TransformCase cases[] = {
        {"world 0", 256, 0x11, 0},
        {"world 0, old number", 1, 0x11, 0},
        {"world 1", 257, 0x22, 0},
        {"world 3, old number", 6, 0x88, 0},
        {"view", 2, 0x400FFFF, 0},
        {"projection", 3, 0x20000F0, 0},
        {"texture 5", 21, 0, 1u << 5},
        {"not a transform", 9, 0, 0},
    };
    // Raised after each case, because a matrix equal to the stored one marks nothing. World 0 is
    // set twice in the table and would otherwise fail the second time. The view, fifth in the
    // list, ends up with 6.0.
    float value = 2.0f;
    for (const TransformCase& c : cases) {
        SCOPED_TRACE(c.name);
        V()->ff.dirty[0] = 0;
        V()->ff.dirty[1] = 0;
        Transform(c.state, value);
        value += 1.0f;
        EXPECT_EQ(V()->ff.dirty[0], c.matrix);
        EXPECT_EQ(V()->ff.dirty[1], c.param);
    }
    // The same matrix twice sets its bits once.
    V()->ff.dirty[0] = 0;
    Transform(2, 6.0f);  // the view set above
    EXPECT_EQ(V()->ff.dirty[0], 0u);
}

TEST_F(LightTest, WorldMatricesBeyondTheBlendCountAreIgnored) {
    // With a limit of 2, world 1 is still accepted and world 2 is not, whether it is named by 258
    // or by the old number 5.
    core->caps->descriptor[0].caps9->common.MaxVertexBlendMatrices = 2;
    Transform(258, 5.0f);  // world 2
    Transform(5, 5.0f);
    EXPECT_EQ(V()->ff.dirty[0], 0u);
    EXPECT_EQ(D3dFfMatrix(V(), 10)[0], 0.0f);
    Transform(257, 5.0f);
    EXPECT_EQ(V()->ff.dirty[0], 0x22u);
}

TEST_F(LightTest, MaterialAndClipPlanes) {
    D3DDDIARG_SETMATERIAL m = {};
    m.Value[16] = 8.0f;
    ASSERT_EQ(dev->Call(kSlotSetMaterial, &m), S_OK);
    EXPECT_EQ(V()->ff.dirty[0], 0x1FF0000u);
    EXPECT_EQ(V()->ff.dirty[1], 0x400u);
    V()->ff.dirty[0] = 0;
    ASSERT_EQ(dev->Call(kSlotSetMaterial, &m), S_OK);
    EXPECT_EQ(V()->ff.dirty[0], 0u);

    D3DDDIARG_SETCLIPPLANE p = {5, {1, 2, 3, 4}};
    ASSERT_EQ(dev->Call(kSlotSetClipPlane, &p), S_OK);
    EXPECT_EQ(hw->clip_plane[5][3], 4.0f);
    EXPECT_EQ(hw->plane_mask[0], 0x20u);
    EXPECT_EQ(hw->plane_mask[kHw3DClipPlaneDirty], 0x20u);  // the clip-plane dirty word
    EXPECT_TRUE(Dirty(58));
    ClearDirty();
    // Index 5 is the last plane that is stored; 6 is accepted with S_OK but must leave no mark.
    p.Index = 6;
    ASSERT_EQ(dev->Call(kSlotSetClipPlane, &p), S_OK);
    EXPECT_EQ(AnyDirty(), 0u);
}

TEST_F(LightTest, RecordedLightsMaterialTransformsAndPlanesReplay) {
    ASSERT_EQ(CreateLight(1), S_OK);
    ULONG h = 0;
    ASSERT_EQ(StateSet(0, 7, &h), S_OK);
    D3DDDI_LIGHT data = {};
    data.Type = 2;
    Light(1, 2, &data);
    Enable(1);
    Transform(3, 7.0f);
    D3DDDIARG_SETMATERIAL m = {};
    m.Value[0] = 0.5f;
    ASSERT_EQ(dev->Call(kSlotSetMaterial, &m), S_OK);
    const D3DDDIARG_SETCLIPPLANE p = {2, {0, 1, 0, 0}};
    ASSERT_EQ(dev->Call(kSlotSetClipPlane, &p), S_OK);
    ASSERT_EQ(StateSet(1, 0, &h), S_OK);
    // Nothing applied while recording.
    EXPECT_EQ(V()->lights[1].enabled, 0u);
    EXPECT_EQ(D3dFfMatrix(V(), 13)[0], 0.0f);
    EXPECT_EQ(hw->plane_mask[0], 0u);
    const D3dStateBlock* b = D3dGetStateBlock(core, h);
    // The data and the enable are separate records, of 112 and 8 bytes.
    EXPECT_EQ(b->light_records, 2u);
    EXPECT_EQ(b->light_bytes, 8u + 112u);
    EXPECT_EQ(b->mask_b, kSbMaterial | kSbLights | 0x10u);

    ASSERT_EQ(StateSet(3, 0, &h), S_OK);
    EXPECT_EQ(V()->lights[1].enabled, 1u);
    EXPECT_EQ(V()->lights[1].desc.Type, 2u);
    // Matrix 13 holds the projection: 0 while recording, 7 after the replay.
    EXPECT_EQ(D3dFfMatrix(V(), 13)[0], 7.0f);
    EXPECT_EQ(V()->material[0], 0.5f);
    EXPECT_EQ(hw->clip_plane[2][1], 1.0f);

    // Capture turns the recorded enable into the light's current state.
    Disable(1);
    ASSERT_EQ(StateSet(4, 0, &h), S_OK);
    // Makes the live state differ from the captured one, so the replay has to turn the light off
    // again.
    Enable(1);
    ASSERT_EQ(StateSet(3, 0, &h), S_OK);
    EXPECT_EQ(V()->lights[1].enabled, 0u);
}

TEST_F(LightTest, VertexStateCaptureWritesEveryCreatedLight) {
    ASSERT_EQ(CreateLight(0), S_OK);
    ASSERT_EQ(CreateLight(4), S_OK);
    D3DDDI_LIGHT data = {};
    Light(4, 2, &data);
    Enable(4);
    ULONG h = 0;
    // Op 5 makes a block for a kind of state without recording calls, and op 4 then fills it from
    // the current state.
    ASSERT_EQ(StateSet(5, kSbKindVertex, &h), S_OK);
    ASSERT_EQ(StateSet(4, 0, &h), S_OK);
    const D3dStateBlock* b = D3dGetStateBlock(core, h);
    EXPECT_EQ(b->light_records, 3u);  // light 0: disable; light 4: data, enable
    // Turned off after the capture, so that only the replay can account for the light being on
    // again.
    Disable(4);
    ASSERT_EQ(StateSet(3, 0, &h), S_OK);
    EXPECT_EQ(V()->lights[4].enabled, 1u);
}

}  // namespace

namespace {

// What the software vertex pipeline reads of the 3D context.
TEST_F(LightTest, TransformsMaterialAndLightsReachTheSoftwareVertexState) {
    // Starts the marks from zero, since the check after the three transforms compares the whole
    // word.
    hw->vp_dirty = 0;
    Transform(256, 2.0f);  // world 0
    Transform(2, 3.0f);    // view
    Transform(3, 4.0f);    // projection
    EXPECT_EQ(hw->transform[kHw3DTransformWorld][0], 2.0f);
    EXPECT_EQ(hw->transform[kHw3DTransformView][0], 3.0f);
    EXPECT_EQ(hw->transform[kHw3DTransformProjection][0], 4.0f);
    EXPECT_EQ(hw->vp_dirty, 0x1u | kHw3DVpDirtyView | kHw3DVpDirtyProjection);

    D3DDDIARG_SETMATERIAL m = {};
    m.Value[16] = 5.0f;
    ASSERT_EQ(dev->Call(kSlotSetMaterial, &m), S_OK);
    EXPECT_EQ(hw->material[16], 5.0f);
    EXPECT_NE(hw->vp_dirty & kHw3DVpDirtyMaterial, 0u);

    for (ULONG i = 0; i < 3; ++i) ASSERT_EQ(CreateLight(i), S_OK);
    D3DDDI_LIGHT point = {};
    point.Type = 1;
    point.Position[0] = 7.0f;
    Light(2, 2, &point);
    Enable(2);
    Enable(0);
    EXPECT_EQ(hw->vp_light_count, 2u);
    EXPECT_EQ(hw->vp_light[0].type, 1u);  // light 2 took slot 0
    EXPECT_EQ(hw->vp_light[0].position[0], 7.0f);
    Disable(2);
    // The remaining lights are packed from the front: light 0 moves into entry 0 when light 2 goes
    // off, so the type read there is now the default 3.
    EXPECT_EQ(hw->vp_light_count, 1u);
    EXPECT_EQ(hw->vp_light[0].type, 3u);
}

}  // namespace
