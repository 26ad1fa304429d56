// The fixed-function constant upload: what each dirty group writes into the
// registers the generated programs read, worked out here from the
// fixed-function rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "UserModeDX/legacy/ff_vertex_state.h"
#include "layer/math/math_routines.h"
#include "tests/UserModeDX/legacy/ff_device_fixture.h"
#include "tests/support/d3d_device.h"

namespace {

using nivra_test::D3dDeviceTest;

// Runs the upload on a record the fixture owns, without going through the device functions: a test
// sets fields and dirty bits by hand, calls the upload and reads the registers from constants and
// the write flags from changed. The third argument of the upload is the program about to run; null
// stands for no program, and groups that depend on one then stay dirty.
class FfVertexConstantsTest : public D3dDeviceTest {
protected:
    void SetUp() override {
        D3dDeviceTest::SetUp();
        ASSERT_NE(OpenAndCreate(), nullptr);  // the first context fills the math routines
        std::memset(&s, 0, sizeof s);
        std::memset(constants, 0, sizeof constants);
        std::memset(changed, 0, sizeof changed);
        // The record holds pointers, not storage, so these have to be in place before
        // D3dFfInitVertexState, which already writes c122 and its changed flag through them. The
        // matrices are filled after it, because the memset above left them all zero and a zero
        // world matrix has no inverse.
        s.constants = constants;
        s.changed = changed;
        s.view_projection = view_projection;
        s.inverse_clip = inverse_clip;
        s.hw_values = &hw;
        D3dFfInitVertexState(nullptr, &s);
        for (int i = 0; i < 4; ++i) {
            Identity(s.world[i]);
        }
        Identity(s.view);
        Identity(s.projection);
    }
    static void Identity(float* m) {
        // Elements 0, 5, 10 and 15 are the diagonal of a 4x4 matrix stored row by row, and they
        // are the multiples of 5 below 16.
        for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
    }
    // Checks the changed flag along with the four values, since a right value left from an earlier
    // upload is no proof of a write. A test that must know which upload wrote a register clears
    // changed first.
    void ExpectRegister(ULONG reg, float x, float y, float z, float w, const char* what) {
        EXPECT_FLOAT_EQ(constants[reg][0], x) << what << " c" << reg;
        EXPECT_FLOAT_EQ(constants[reg][1], y) << what << " c" << reg;
        EXPECT_FLOAT_EQ(constants[reg][2], z) << what << " c" << reg;
        EXPECT_FLOAT_EQ(constants[reg][3], w) << what << " c" << reg;
        EXPECT_EQ(changed[reg], 1) << what << " c" << reg;
    }

    FfVertexState s;
    float constants[kFfVertexRegisters][4];
    uint8_t changed[kFfVertexRegisters];
    // Storage for the record's two double matrices. SetUp does not fill them, and no test here
    // reads them back.
    double view_projection[16];
    double inverse_clip[16];
    FfVertexHwValues hw = {};
    FfLightEntry lights[8] = {};
};

// The comparison of dirty[1] is exact: construction leaves the two point groups marked and nothing
// else in that word. Tests that expect dirty[1] to end at 0 must therefore assign it or upload
// with a program that uses the point groups.
TEST_F(FfVertexConstantsTest, ConstructionWritesC122AndLeavesThePointGroupsDirty) {
    ExpectRegister(kFfRegConstants, 0.0f, 0.5f, 1.0f, -1.0f, "construction");
    EXPECT_EQ(s.dirty[1], kFfDirtyPointSize | kFfDirtyPointScale);
    EXPECT_FLOAT_EQ(s.clip_adjust[12], 0.5f);
    EXPECT_EQ(s.colour_vertex, 1u);
    EXPECT_EQ(s.local_viewer, 1u);
}

TEST_F(FfVertexConstantsTest, TheProjectionIsStoredTransposedAndEyeSpaceWaitsForAProgramThatNeedsIt) {
    for (int i = 0; i < 16; ++i) s.projection[i] = static_cast<float>(i + 1);
    s.world[0][12] = 5.0f;  // a translation along x
    // Bit 4 of 0x11 asks for world 0's clip matrix and bit 0 for its full update. The first upload
    // can finish the former, but eye space needs a program that reads it, so 0x1 is what remains
    // until the second call.
    s.dirty[0] = kFfDirtyProjection | kFfDirtyView | 0x11;  // world 0, the one matrix without blending
    D3dFfUploadVertexConstants(nullptr, &s, nullptr);
    for (int r = 0; r < 4; ++r) {
        // Register r takes elements r, 4 + r, 8 + r and 12 + r, one column of the row-major
        // matrix. With the values 1 to 16 the first register is (1, 5, 9, 13), so a missing
        // transpose would show at once as (1, 2, 3, 4).
        ExpectRegister(kFfRegProjection + r, s.projection[r], s.projection[4 + r], s.projection[8 + r],
                       s.projection[12 + r], "projection column");
    }
    // No program needing eye space: only the clip matrices were written.
    EXPECT_EQ(s.dirty[0], 0x1u);
    EXPECT_EQ(changed[kFfRegWorldView0], 0);
    // c8 is column 0 of world x view x projection; the world's last row is
    // (5, 0, 0, 1), so its last entry is 5 x 1 + 13.
    const float col0[4] = {1.0f, 5.0f, 9.0f, 18.0f};
    ExpectRegister(kFfRegClip0, col0[0], col0[1], col0[2], col0[3], "clip matrix");

    const FfProgramCacheNode lit = {1, 0, 0, 0};
    D3dFfUploadVertexConstants(nullptr, &s, &lit);
    EXPECT_EQ(s.dirty[0], 0u);
    ExpectRegister(kFfRegWorldView0, 1.0f, 0.0f, 0.0f, 5.0f, "eye space");
    // The inverse of a translation by 5 has (-5, 0, 0, 1) as its last row, and the fourth normal
    // register holds that row as it is. Eye space is stored by columns instead, which is why its 5
    // sits in the w of the first register.
    ExpectRegister(kFfRegNormal0 + 3, -5.0f, 0.0f, 0.0f, 1.0f, "normal matrix rows");
}

// An all-zero world matrix makes world x view zero too, so no inverse exists. The upload must then
// write the identity instead of dividing by a zero determinant. The comparisons with r turn into 1
// or 0 and spell out the identity's rows.
TEST_F(FfVertexConstantsTest, ASingularWorldViewGivesTheIdentityAsItsNormalMatrix) {
    std::memset(s.world[0], 0, sizeof s.world[0]);
    s.dirty[0] = kFfDirtyView | 0x11;
    const FfProgramCacheNode lit = {1, 0, 0, 0};
    D3dFfUploadVertexConstants(nullptr, &s, &lit);
    for (int r = 0; r < 4; ++r) {
        ExpectRegister(kFfRegNormal0 + r, r == 0, r == 1, r == 2, r == 3, "identity");
    }
}

TEST_F(FfVertexConstantsTest, TheMaterialPowerCutoffByTable) {
    struct Case {
        float power;
        float cutoff;
    } cases[] = {{0.0f, 0.0f}, {0.0005f, 0.0f}, {0.001f, 0.0f}, {2.0f, std::sqrt(0.001f)}, {1.0f, 0.001f}};
    s.lighting = 1;
    // The power routine of a processor without CPUID answers 0 (32-bit).
    const bool pow_works = LayerMathTable().MathPow(0.5f, 1.0f) > 0.0f;
    for (const Case& c : cases) {
        s.material.power = c.power;
        s.dirty[1] |= kFfDirtyMaterial;
        D3dFfUploadVertexConstants(nullptr, &s, nullptr);
        EXPECT_NEAR(constants[kFfRegMaterialPower][1], pow_works ? c.cutoff : 0.0f, 1e-6) << c.power;
        EXPECT_FLOAT_EQ(constants[kFfRegMaterialPower][0], c.power);
        EXPECT_EQ(s.dirty[1] & kFfDirtyMaterial, 0u);
    }
}

// The register holds outer/d, inner, falloff and 1/d, so a cone factor (x - outer)/d can be had as
// x times 1/d minus outer/d. For theta 0.5 and phi 1, outer is about 0.878, inner 0.969 and d
// 0.091. Equal angles make d zero, and the undivided outer and 1 are expected in place of the
// quotients.
TEST_F(FfVertexConstantsTest, SpotTermsWithAndWithoutAnEmptyPenumbra) {
    s.lighting = 1;
    s.lights = lights;
    s.light_capacity = 8;
    lights[0].light.type = kFfLightSpot;
    lights[0].light.falloff = 2.0f;
    lights[0].light.range = 3.0f;
    lights[0].light.attenuation1 = 0.5f;
    lights[0].light.direction[2] = 2.0f;
    s.enabled_mask = 1;
    // light_masks has one slot mask per kind of light: index 1 is used here for a spot, and the
    // next test uses 0 for directional lights and 2 for points. The mask must agree with the
    // light's type and with enabled_mask. slot_light[0] is still 0 from the memset, so slot 0
    // refers to lights[0].
    s.light_masks[1] = 1;
    struct Case {
        float theta, phi;
    } cases[] = {{0.5f, 1.0f}, {0.8f, 0.8f}};
    for (const Case& c : cases) {
        lights[0].light.theta = c.theta;
        lights[0].light.phi = c.phi;
        s.dirty[0] |= 1u << 8;
        s.dirty[1] |= 1u << 11;
        D3dFfUploadVertexConstants(nullptr, &s, nullptr);
        const float outer = std::cos(c.phi / 2), inner = std::cos(c.theta / 2), d = inner - outer;
        if (d != 0.0f) {
            ExpectRegister(kFfRegSpot, outer / d, inner, 2.0f, 1.0f / d, "spot");
        } else {
            ExpectRegister(kFfRegSpot, outer, inner, 2.0f, 1.0f, "spot, d = 0");
        }
        // The three attenuation factors are followed by the range squared: 3 x 3 = 9.
        ExpectRegister(kFfRegAttenuation, 0.0f, 0.5f, 0.0f, 9.0f, "attenuation");
    }
    // The direction, of unit length, in c114.
    ExpectRegister(kFfRegLightDirection, 0.0f, 0.0f, 1.0f, 0.0f, "direction");
}

// Light registers are numbered by kind, not by slot, and slot_index records where each slot went.
// Enabling a light of an earlier kind therefore shifts the others, whose old registers would now
// describe the wrong light unless every group is written again.
TEST_F(FfVertexConstantsTest, RenumberedLightsRewriteEveryGroupOfTheMovedSlots) {
    s.lighting = 1;
    s.lights = lights;
    s.light_capacity = 8;
    s.material.diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
    for (ULONG slot = 0; slot < 3; ++slot) {
        s.slot_light[slot] = slot;
        lights[slot].light.type = slot == 2 ? kFfLightDirectional : kFfLightPoint;
        lights[slot].light.position[0] = static_cast<float>(slot + 1);
        lights[slot].light.direction[0] = 1.0f;
        lights[slot].light.diffuse = {static_cast<float>(slot + 1), 0, 0, 1};
    }
    s.enabled_mask = 0x3;
    s.light_masks[2] = 0x3;  // two points in slots 0 and 1
    // Each light group has one bit per slot: two groups in dirty[0], starting at bits 8 and 16,
    // and a third in dirty[1], starting at bit 11. This value sets bits 8, 9, 16 and 17, so slots
    // 0 and 1 are dirty in both.
    s.dirty[0] = 0x0303 << 8;
    s.dirty[1] = 0x3 << 11;
    D3dFfUploadVertexConstants(nullptr, &s, nullptr);
    ExpectRegister(kFfRegLightPosition + 0, 1.0f, 0.0f, 0.0f, 1.0f, "point 0");
    ExpectRegister(kFfRegLightPosition + 1, 2.0f, 0.0f, 0.0f, 1.0f, "point 1");
    EXPECT_EQ(s.dirty[0], 0u);

    // A directional light in slot 2 comes first: both points move up one,
    // and every group of theirs is written again without a dirty bit.
    std::memset(changed, 0, sizeof changed);
    s.enabled_mask = 0x7;
    s.light_masks[0] = 0x4;
    s.dirty[0] = (0x4 << 8) | (0x4 << 16);
    s.dirty[1] = 0x4 << 11;
    D3dFfUploadVertexConstants(nullptr, &s, nullptr);
    ExpectRegister(kFfRegLightDirection + 0, 1.0f, 0.0f, 0.0f, 0.0f, "directional first");
    ExpectRegister(kFfRegLightPosition + 1, 1.0f, 0.0f, 0.0f, 1.0f, "slot 0 moved to 1");
    ExpectRegister(kFfRegLightPosition + 2, 2.0f, 0.0f, 0.0f, 1.0f, "slot 1 moved to 2");
    // The product is the material's diffuse times the light's: 0.5 x 2 = 1 in red for slot 1, with
    // alpha 1 x 1. The raw register next to it keeps the light's own 2.
    ExpectRegister(kFfRegLightDiffuse + 2, 1.0f, 0.0f, 0.0f, 1.0f, "colour product of slot 1");
    ExpectRegister(kFfRegLightDiffuseRaw + 2, 2.0f, 0.0f, 0.0f, 1.0f, "raw colour of slot 1");
    EXPECT_EQ(changed[kFfRegAttenuation + 2], 1);
    EXPECT_EQ(changed[kFfRegAttenuation + 0], 0);  // a directional light has none
    EXPECT_EQ(s.slot_index[0], 1);
    EXPECT_EQ(s.slot_index[1], 2);
    EXPECT_EQ(s.slot_index[2], 0);
    EXPECT_EQ(s.dirty[0], 0u);
    EXPECT_EQ(s.dirty[1], 0u);
}

TEST_F(FfVertexConstantsTest, FogWaitsForAFoggedProgramAndAnEmptyRangeWritesNoReciprocals) {
    struct Case {
        float start, end;
    } cases[] = {{10.0f, 30.0f}, {5.0f, 5.0f}};
    const FfProgramCacheNode plain = {0, 0, 0, 0};
    const FfProgramCacheNode fogged = {0, 0, 0, 1};
    hw.fog_density = 0.25f;
    for (const Case& c : cases) {
        hw.fog_start = c.start;
        hw.fog_end = c.end;
        // Plain assignment drops the point groups left by construction, so that dirty[1] can be
        // compared exactly below.
        s.dirty[1] = kFfDirtyFog;
        changed[kFfRegFog] = 0;
        D3dFfUploadVertexConstants(nullptr, &s, &plain);
        EXPECT_EQ(s.dirty[1], kFfDirtyFog);  // kept for a program that fogs
        EXPECT_EQ(changed[kFfRegFog], 0);
        D3dFfUploadVertexConstants(nullptr, &s, &fogged);
        const float span = c.end - c.start;
        // For the range 10 to 30 the span is 20, giving end/span = 1.5 and 1/span = 0.05. Linear
        // fog at distance x is then 1.5 - 0.05x, which is 1 at the start and 0 at the end. With
        // start and end both 5, the span is 0 and both terms are written as 0.
        ExpectRegister(kFfRegFog, 0.25f, span ? c.end / span : 0.0f, 0.25f * 1.442694f, span ? 1.0f / span : 0.0f,
                       "fog");
        EXPECT_EQ(s.dirty[1], 0u);
    }
}

TEST_F(FfVertexConstantsTest, PointAndTweenGroupsAreWrittenOnceTheKeyHasThem) {
    hw.point_size = 4.0f;
    hw.viewport_height = 480;
    s.tween_factor = 0.25f;
    s.point_scale_b = 2.0f;
    s.dirty[1] |= kFfDirtyTween;
    D3dFfUploadVertexConstants(nullptr, &s, nullptr);
    EXPECT_EQ(s.dirty[1], kFfDirtyPointSize | kFfDirtyPointScale | kFfDirtyTween);
    const FfProgramCacheNode both = {0, 1, 1, 0};
    // The second and third members release the point and tween groups that the call without a
    // program had to keep. The tween register combines two groups: the factor and its complement,
    // 0.25 and 0.75, then the point size and the viewport height.
    D3dFfUploadVertexConstants(nullptr, &s, &both);
    ExpectRegister(kFfRegTweenPoint, 0.25f, 0.75f, 4.0f, 480.0f, "tween and point size");
    ExpectRegister(kFfRegPointScale, 1.0f, 2.0f, 1.0f, 1.0f, "point scale");
    EXPECT_EQ(s.dirty[1], 0u);
}


// The device's fixed-function record is the one the upload reads: the
// transform device function stores the matrix there and marks its groups.
class FfVertexDeviceTest : public D3dDeviceTest {
protected:
    void SetUp() override {
        D3dDeviceTest::SetUp();
        dev = OpenAndCreate();
        ASSERT_NE(dev, nullptr);
        v = &Core(dev)->ff_vertex->ff;
        std::memset(constants, 0, sizeof constants);
        std::memset(changed, 0, sizeof changed);
        // Redirects the outputs and the hardware values to the fixture's members. The matrices and
        // dirty words stay in the device's own record, so the transform handler and the direct
        // upload calls work on the same state.
        v->constants = constants;
        v->changed = changed;
        v->view_projection = view_projection;
        v->inverse_clip = inverse_clip;
        v->hw_values = &hw;
    }
    // A failed ASSERT in here leaves just this helper; the calling test goes on.
    void Transform(ULONG state, const float (&m)[16]) {
        D3DDDIARG_SETTRANSFORM a = {state, {}};
        std::memcpy(a.Matrix, m, sizeof a.Matrix);
        ASSERT_EQ(dev->Call(kSlotSetTransform, &a), S_OK);
    }

    d3d9rt::Device* dev = nullptr;
    FfVertexState* v = nullptr;
    float constants[kFfVertexRegisters][4];
    uint8_t changed[kFfVertexRegisters];
    double view_projection[16];
    double inverse_clip[16];
    FfVertexHwValues hw = {};
};

TEST_F(FfVertexDeviceTest, AWorldMatrixChangeMarksItsGroupsAndIsUploaded) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float projection[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Transform(2, identity);     // D3DTS_VIEW
    Transform(3, projection);   // D3DTS_PROJECTION
    // World 0 to 3 each own one bit in the low four and one in the next four. View and projection
    // enter those products, so after both are set all eight bits are expected, although no world
    // matrix was touched.
    EXPECT_EQ(v->dirty[0] & (kFfDirtyView | kFfDirtyProjection | 0xFF), kFfDirtyView | kFfDirtyProjection | 0xFF);
    const FfProgramCacheNode lit = {1, 0, 0, 0};
    D3dFfUploadVertexConstants(nullptr, v, &lit);
    EXPECT_EQ(v->dirty[0] & 0x6000011, 0u);  // worlds 1-3 wait for a blending declaration
    // Drops the bits still held for worlds 1 to 3, so that the next change can be checked as
    // exactly 0x11.
    v->dirty[0] = 0;
    std::memset(changed, 0, sizeof changed);

    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};  // translation by x = 5
    Transform(256, world);      // D3DTS_WORLD
    EXPECT_EQ(v->world[0][12], 5.0f);
    EXPECT_EQ(v->dirty[0], 0x11u);  // world 0: full update and its clip matrix
    // The same matrix again marks nothing.
    v->dirty[0] = 0;
    Transform(256, world);
    EXPECT_EQ(v->dirty[0], 0u);
    world[13] = 1.0f;           // and a translation by y = 1
    Transform(256, world);
    ASSERT_EQ(v->dirty[0], 0x11u);

    D3dFfUploadVertexConstants(nullptr, v, &lit);
    EXPECT_EQ(v->dirty[0], 0u);
    // Row-vector convention: world x projection has the last row (10, 2, 0, 1);
    // c8-c11 hold its columns, c4-c7 those of world x view.
    const float clip[4][4] = {{2, 0, 0, 10}, {0, 2, 0, 2}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const float eye[4][4] = {{1, 0, 0, 5}, {0, 1, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (ULONG r = 0; r < 4; ++r) {
        for (ULONG c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(constants[kFfRegClip0 + r][c], clip[r][c]) << "c" << kFfRegClip0 + r;
            EXPECT_FLOAT_EQ(constants[kFfRegWorldView0 + r][c], eye[r][c]) << "c" << kFfRegWorldView0 + r;
        }
        EXPECT_EQ(changed[kFfRegClip0 + r], 1);
        EXPECT_EQ(changed[kFfRegWorldView0 + r], 1);
        EXPECT_EQ(changed[kFfRegProjection + r], 0);  // the projection did not change
    }
}

}  // namespace

namespace {

// Device construction points the record at the fixed-function constant file
// and the handlers keep its copies: what the generated programs read is
// what the application set.
class FfVertexRecordWiringTest : public nivra_test::FfDeviceTest {};

TEST_F(FfVertexRecordWiringTest, ConstructionPointsTheRecordAtTheConstantFileWithC122Written) {
    ASSERT_NE(v->constants, nullptr);
    ASSERT_NE(v->changed, nullptr);
    ASSERT_NE(v->view_projection, nullptr);
    ASSERT_NE(v->inverse_clip, nullptr);
    ASSERT_NE(v->hw_values, nullptr);
    EXPECT_EQ(v->constants[kFfRegConstants][0], 0.0f);
    EXPECT_EQ(v->constants[kFfRegConstants][1], 0.5f);
    EXPECT_EQ(v->constants[kFfRegConstants][2], 1.0f);
    EXPECT_EQ(v->constants[kFfRegConstants][3], -1.0f);
    EXPECT_EQ(v->changed[kFfRegConstants], 1);
    EXPECT_EQ(v->colour_vertex, 1u);
    EXPECT_EQ(v->local_viewer, 1u);
    EXPECT_EQ(v->point_scale_a, 1.0f);
    EXPECT_EQ(v->clip_adjust[0], 0.5f);
    EXPECT_EQ(v->dirty[1] & (kFfDirtyPointSize | kFfDirtyPointScale), kFfDirtyPointSize | kFfDirtyPointScale);
    EXPECT_EQ(v->hw_values->fog_end, 1.0f);      // the default state's FOGEND
    EXPECT_EQ(v->hw_values->point_size, 1.0f);   // and POINTSIZE
    // Turning COLORVERTEX off reaches the record even though it starts on.
    Rs(141, 0);
    EXPECT_EQ(v->colour_vertex, 0u);
}

TEST_F(FfVertexRecordWiringTest, HandlersCopyStatesMaterialFogPointAndViewport) {
    // Each row pairs a render state number with the field its handler must fill. The values are
    // compared as whole ULONGs, so the ambient colour 0x00FF8040 has to arrive still packed, not
    // split into floats.
    struct Case {
        ULONG state;
        ULONG value;
        const ULONG* field;
    } cases[] = {
        {137, 1, &v->lighting},        {139, 0x00FF8040, &v->ambient},  {143, 1, &v->normalize_normals},
        {145, 2, &v->diffuse_source},  {146, 1, &v->specular_source},   {147, 1, &v->ambient_source},
        {148, 2, &v->emissive_source}, {151, 2, &v->vertex_blend},      {157, 1, &v->point_scale_enable},
        {167, 1, &v->indexed_blend},   {48, 1, &v->range_fog},          {152, 5, &v->hw_values->clip_plane_enable},
    };
    for (const Case& c : cases) {
        Rs(c.state, c.value);
        EXPECT_EQ(*c.field, c.value) << "render state " << c.state;
    }
    RsFloat(158, 0.25f);
    RsFloat(170, 0.75f);
    RsFloat(36, 2.0f);   // FOGSTART
    RsFloat(37, 10.0f);  // FOGEND
    RsFloat(38, 0.5f);   // FOGDENSITY
    RsFloat(154, 4.0f);  // POINTSIZE
    EXPECT_EQ(v->point_scale_a, 0.25f);
    EXPECT_EQ(v->tween_factor, 0.75f);
    EXPECT_EQ(v->hw_values->fog_start, 2.0f);
    EXPECT_EQ(v->hw_values->fog_end, 10.0f);
    EXPECT_EQ(v->hw_values->fog_density, 0.5f);
    EXPECT_EQ(v->hw_values->point_size, 4.0f);

    const D3DDDIARG_VIEWPORTINFO vp = {0, 0, 64, 48};
    ASSERT_EQ(dev->Call(kSlotSetViewport, &vp), S_OK);
    EXPECT_EQ(v->hw_values->viewport_height, 48u);

    D3DDDIARG_SETMATERIAL m = {};
    // Seventeen distinct values, 0.05 to 0.85, make a shifted or swapped group visible. The order
    // is diffuse, ambient, specular, emissive, four floats each, then power: ambient green is
    // element 4 + 1 = 5, or 0.30.
    for (int i = 0; i < 17; ++i) m.Value[i] = 0.05f * static_cast<float>(i + 1);
    ASSERT_EQ(dev->Call(kSlotSetMaterial, &m), S_OK);
    EXPECT_EQ(v->material.diffuse.r, m.Value[0]);
    EXPECT_EQ(v->material.ambient.g, m.Value[5]);
    EXPECT_EQ(v->material.specular.b, m.Value[10]);
    EXPECT_EQ(v->material.emissive.a, m.Value[15]);
    EXPECT_EQ(v->material.power, m.Value[16]);
}

// The light's number indexes the table directly, so light 200 needs a capacity above 200, while
// its slot is separate: as the sole enabled light it takes slot 0. The second argument of SetLight
// selects the action here: 2 stores the data, 0 enables and 1 disables.
TEST_F(FfVertexRecordWiringTest, LightsReachTheRecordsTableAndSlots) {
    const D3DDDIARG_CREATELIGHT create = {200};
    ASSERT_EQ(dev->Call(kSlotCreateLight, &create), S_OK);
    D3DDDI_LIGHT l = {};
    l.Type = 2;
    l.Diffuse[0] = 0.5f;
    l.Position[1] = 3.0f;
    l.Direction[2] = 1.0f;
    l.Range = 9.0f;
    l.Attenuation1 = 0.25f;
    l.Phi = 1.0f;
    SetLight(200, 2, &l);
    SetLight(200, 0, nullptr);
    // Has to stop the test on failure, because the next line indexes the table with 200.
    ASSERT_GT(v->light_capacity, 200u);
    const FfLightEntry& e = v->lights[200];
    EXPECT_EQ(e.light.type, 2u);
    EXPECT_EQ(e.light.diffuse.r, 0.5f);
    EXPECT_EQ(e.light.position[1], 3.0f);
    EXPECT_EQ(e.light.range, 9.0f);
    EXPECT_EQ(e.light.attenuation1, 0.25f);
    EXPECT_EQ(e.light.phi, 1.0f);
    EXPECT_EQ(e.enabled, 1u);
    EXPECT_EQ(v->enabled_mask, 1u);
    EXPECT_EQ(v->enabled_count, 1u);
    EXPECT_EQ(v->slot_light[0], 200u);
    SetLight(200, 1, nullptr);
    EXPECT_EQ(v->lights[200].enabled, 0u);
    EXPECT_EQ(v->enabled_mask, 0u);
    EXPECT_EQ(v->enabled_count, 0u);
}

}  // namespace
