// The generated fixed-function vertex programs as exact token lists, read
// back through the tests' disassembler.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "UserModeDX/front/shader_tokens.h"
#include "UserModeDX/legacy/ff_vs_assemble.h"
#include "UserModeDX/legacy/ff_vs_key.h"
#include "layer/core/hw3d_context.h"
#include "tests/UserModeDX/legacy/ff_disassembler.h"

namespace {

using Lines = std::vector<std::string>;

// Vertex format bits as Direct3D 9 numbers them. Build passes them on as the first two key words.
constexpr uint64_t kXyz = 0x2, kNormal = 0x10, kPointSize = 0x20, kDiffuse = 0x40, kSpecular = 0x80;
// The count of texture coordinate sets starts at bit 8 of the format, so Sets(2) is 0x200.
uint64_t Sets(ULONG n) { return uint64_t{n} << 8; }

// Each test fills the state s by hand, and Build turns it into a key, assembles the program from
// that key and disassembles the words. Tests with several cases call SetUp again between them, so
// it has to give a clean start more than once.
class FfVsAssembleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This also clears the pointers, so they are assigned afterwards. The lights array is not
        // cleared, but with the mask and count at zero its old entries no longer count as enabled.
        std::memset(&s, 0, sizeof s);
        hw = std::make_unique<Hw3DContext>();
        s.hw = hw.get();
        s.lights = lights;
        s.light_capacity = 8;
        s.local_viewer = 0;
        s.colour_vertex = 0;
    }
    void AddLight(ULONG slot, ULONG type) {
        lights[slot].light.type = type;
        lights[slot].enabled = 1;
        // Slot and light index are the same here. The mask and the count must agree, so a slot may
        // be added only once per SetUp.
        s.slot_light[slot] = slot;
        s.enabled_mask |= 1u << slot;
        ++s.enabled_count;
    }
    // Leaves its results in ok, words and s, which the tests read afterwards. A refused program
    // gives an empty list, which is why tests check ok as well as the lines.
    Lines Build(uint64_t flags) {
        s.key[0] = static_cast<ULONG>(flags);
        s.key[1] = static_cast<ULONG>(flags >> 32);
        // All bits set has the whole key worked out anew, since the tests write the state directly
        // and no device call has marked what changed.
        ULONG rebuild = 0xFFFFFFFF;
        D3dFfVsUpdateKey(&s, &rebuild);
        words.assign(kFfVertexBufferWords, 0);
        ULONG size = 0;
        ok = D3dFfVsAssemble(&s, words.data(), kFfVertexBufferWords, &size);
        // The capacity goes in as a count of words but the size comes back in bytes, hence the
        // division. A 36-byte program leaves 9 words.
        words.resize(size / 4);
        // Every program is one the device's shader check accepts.
        const D3dShaderLimits limits = {0xFFFE0101, 256, 12, 0, 0, 0};
        if (ok) {
            EXPECT_TRUE(D3dShaderTokensValid(limits, false, words.data(), size));
        }
        return ok ? nivra_test::Disassemble(words.data(), words.size()) : Lines{};
    }
    // The lines from the first one that is no declaration.
    Lines Body(const Lines& all) {
        // Starts at 1 to skip the version line. The closing "end" stays in the result, and an
        // empty list gives an empty one.
        Lines out;
        for (size_t i = 1; i < all.size(); ++i)
            if (all[i].rfind("dcl", 0) != 0) out.push_back(all[i]);
        return out;
    }
    // Integer division gives 2560 whole words; the two odd bytes are not used.
    static constexpr ULONG kFfVertexBufferWords = 10242 / 4;

    FfVertexState s;
    std::unique_ptr<Hw3DContext> hw;
    FfLightEntry lights[8] = {};
    std::vector<uint32_t> words;
    bool ok = false;
};

TEST_F(FfVsAssembleTest, PositionOnlyIsOneDeclarationAndTheClipTransform) {
    const Lines l = Build(kXyz);
    ASSERT_TRUE(ok);
    EXPECT_EQ(l, (Lines{"vs_1_1", "dcl_position0 v0", "m4x4 oPos, v0, c8", "end"}));
    // The raw tokens of the published layout.
    EXPECT_EQ(words, (std::vector<uint32_t>{0xFFFE0101, 0x0200001F, 0x80000000, 0x900F0000, 0x00000014, 0xC00F0000,
                                            0x90E40000, 0xA0E40008, 0x0000FFFF}));
    // The position goes straight to clip space, so no eye-space value is required.
    EXPECT_EQ(s.requirements, 0u);
    // One bit covers four registers: m4x4 at c8 reads c8 to c11, and 8 / 4 = 2.
    EXPECT_EQ(s.used_constants[0], 1u << 2);  // the block of c8
}

// Each row of the transform table: eye-space position (E), normal (N),
// eye distance (D), normalisation (Z).
TEST_F(FfVsAssembleTest, TransformRowsFollowTheRequirements) {
    const std::string e = "m4x3 r0.xyz, v0, c4", n = "m3x3 r1.xyz, v1, c12", pos = "m4x4 oPos, v0, c8";
    // Leaves r2 = (1, d, d*d, 1/d) for the eye distance d. With d = 2, dp3 gives 4, rsq gives 0.5,
    // and dst combines them to (1, 2, 4, 0.5). Attenuation and point scaling then need only a dp3
    // with their three factors.
    const Lines distance = {"dp3 r2.yz, r0, r0", "rsq r7.yw, r2.y", "dst r2, r2, r7"};
    const Lines normalize = {"dp3 r1.w, r1, r1", "rsq r1.w, r1.w", "mul r1.xyz, r1, r1.w"};
    struct Case {
        const char* name;
        // The state each row sets up: a normal in the vertex, one directional light,
        // normalisation, a local viewer with specular, point scaling, and a stage that generates
        // its coordinates from the normal.
        bool normal, light, normalize, specular_local, point_scale, normal_gen;
        Lines expected;
    };
    auto cat = [](Lines a, const Lines& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The order of the lines is checked too. In the last row the distance and normalisation chains
    // are interleaved, so no line reads the result of the line just before it, yet each chain
    // still follows the transform it depends on.
    const Case cases[] = {
        {"E", false, true, false, false, false, false, {"m4x3 r0.xyz, v0, c4", pos}},
        {"E D", false, false, false, false, true, false, cat({"m4x3 r0.xyz, v0, c4", pos}, distance)},
        {"N", true, false, false, false, false, true, {n, pos}},
        {"E N", true, true, false, false, false, false, {e, n, pos}},
        {"E N D", true, true, false, true, false, false,
         {e, "dp3 r2.yz, r0, r0", n, "rsq r7.yw, r2.y", "dst r2, r2, r7", pos}},
        {"N Z", true, false, true, false, false, true, cat({n, pos}, normalize)},
        {"E N Z", true, true, true, false, false, false, cat({e, n, pos}, normalize)},
        {"E N D Z", true, true, true, true, false, false,
         {n, e, pos, "dp3 r2.yz, r0, r0", "dp3 r1.w, r1, r1", "rsq r7.yw, r2.y", "rsq r1.w, r1.w", "dst r2, r2, r7",
          "mul r1.xyz, r1, r1.w"}},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.light) {
            s.lighting = 1;
            // Lighting alone is not enough to require an eye position or normal; a light must be
            // enabled too.
            AddLight(0, kFfLightDirectional);
        }
        s.normalize_normals = c.normalize;
        if (c.specular_local) {
            s.local_viewer = 1;
            // Index 29 is SPECULARENABLE. Specular with a local viewer is what makes a lit vertex
            // need the eye distance.
            hw->render_state[29] = 1;
        }
        if (c.point_scale) {
            s.primitive_type = 1;
            s.point_scale_enable = 1;
        }
        if (c.normal_gen) {
            s.active_stages = 1;
            s.stage_nibbles = 4;  // camera-space normal
        }
        const Lines body = Body(Build(kXyz | (c.normal ? kNormal : 0) | Sets(c.normal_gen ? 1 : 0)));
        ASSERT_TRUE(ok) << c.name;
        // Guards the iterator range below, which would run past the end of a shorter program.
        ASSERT_GE(body.size(), c.expected.size()) << c.name;
        // Only the start is compared, because lighting, point size or texture lines follow the
        // transforms.
        EXPECT_EQ(Lines(body.begin(), body.begin() + static_cast<long>(c.expected.size())), c.expected) << c.name;
    }
}

TEST_F(FfVsAssembleTest, LightsArePackedDirectionalSpotPoint) {
    s.lighting = 1;
    // The slots are filled in mixed order on purpose: the program must take slots 1 and 3 first,
    // then 2, then 0.
    AddLight(0, kFfLightPoint);
    AddLight(1, kFfLightDirectional);
    AddLight(2, kFfLightSpot);
    AddLight(3, kFfLightDirectional);
    const Lines l = Body(Build(kXyz | kNormal));
    ASSERT_TRUE(ok);
    // The shift binds tighter than the mask, so this reads the four-bit count that starts at the
    // given bit.
    EXPECT_EQ(s.key[2] >> kFfKeyPointShift & 0xF, 1u);
    EXPECT_EQ(s.key[2] >> kFfKeyDirectionalShift & 0xF, 2u);
    EXPECT_EQ(s.key[2] >> kFfKeySpotShift & 0xF, 1u);
    // Registers go by packed index, not slot: light 2 has ambient c44, diffuse c52 and direction
    // c116. Positions and attenuation start at the first light that has a position, so light 2
    // uses c100 and c108. The slt compares the squared distance with c108.w and gives 0 beyond the
    // range, which removes the light without a branch. For the spot, lit raises the scaled cone
    // cosine to the falloff power. Specular is off, so only oD0 is written.
    const Lines expected = {
        "m4x3 r0.xyz, v0, c4", "m3x3 r1.xyz, v1, c12", "m4x4 oPos, v0, c8", "mov_sat r3.xyz, c40",
        // directional 0 (slot 1) and 1 (slot 3)
        "add_sat r3.xyz, r3, c42", "dp3 r6.x, r1, -c114", "lit r6, r6", "mad_sat r3.xyz, r6.y, c50, r3",
        "add_sat r3.xyz, r3, c43", "dp3 r6.x, r1, -c115", "lit r6, r6", "mad_sat r3.xyz, r6.y, c51, r3",
        // spot 2 (slot 2)
        "add r6, -r0, c100", "dp3 r7.yz, r6, r6", "rsq r5.yw, r7.y", "dst r7, r7, r5", "dp3 r5.w, r7, c108",
        "mul r6.xyz, r6, r7.w", "rcp r6.w, r5.w", "slt r5.w, r7.z, c108.w", "mul r5.w, r5.w, r6.w",
        "dp3 r6.w, r6, -c116", "mad_sat r7.xy, r6.w, c92.w, -c92.x", "mov r7.w, c92.z", "lit r7.yzw, r7",
        "dp3 r7.x, r1, r6", "mul r5.w, r5.w, r7.z", "mad_sat r3.xyz, r5.w, c44, r3", "lit r7, r7",
        "mul r1.w, r5.w, r7.y", "mad_sat r3.xyz, r1.w, c52, r3",
        // point 3 (slot 0)
        "add r6, -r0, c101", "dp3 r7.yz, r6, r6", "rsq r5.yw, r7.y", "dst r7, r7, r5", "dp3 r5.w, r7, c109",
        "mul r6.xyz, r6, r7.w", "rcp r6.w, r5.w", "slt r5.w, r7.z, c109.w", "mul r5.w, r5.w, r6.w",
        "dp3 r7.x, r1, r6", "mad_sat r3.xyz, r5.w, c45, r3", "lit r7, r7", "mul r1.w, r5.w, r7.y",
        "mad_sat r3.xyz, r1.w, c53, r3",
        "mov_sat r3.w, c35.w", "mov oD0, r3", "end"};
    EXPECT_EQ(l, expected);
}

TEST_F(FfVsAssembleTest, LightingWithoutLightsGivesTheBaseColourAndAlpha) {
    s.lighting = 1;
    const Lines l = Body(Build(kXyz | kNormal));
    // With no light enabled the vertex normal goes unused and both eye-space transforms are left
    // out.
    EXPECT_EQ(l, (Lines{"m4x4 oPos, v0, c8", "mov_sat r3.xyz, c40", "mov_sat r3.w, c35.w", "mov oD0, r3", "end"}));
}

TEST_F(FfVsAssembleTest, PointSizeWithAndWithoutScaling) {
    s.primitive_type = 1;
    EXPECT_EQ(Body(Build(kXyz | kPointSize)), (Lines{"m4x4 oPos, v0, c8", "mov oPts.x, v1.x", "end"}));
    SetUp();
    s.primitive_type = 1;
    s.point_scale_enable = 1;
    // The size is c32.z * c32.w / sqrt(c33 . (1, d, d*d)). The vertex has no size of its own here,
    // so the base size comes from a constant.
    EXPECT_EQ(Body(Build(kXyz)),
              (Lines{"m4x3 r0.xyz, v0, c4", "m4x4 oPos, v0, c8", "dp3 r2.yz, r0, r0", "rsq r7.yw, r2.y",
                     "dst r2, r2, r7", "dp3 r3.w, r2, c33", "rsq r3.w, r3.w", "mul r3.x, c32.z, c32.w",
                     "mul oPts.x, r3.x, r3.w", "end"}));
    // Not a point list: no point size at all.
    SetUp();
    // The vertex does carry a size, but primitive_type is 0 after SetUp.
    EXPECT_EQ(Body(Build(kXyz | kPointSize)), (Lines{"m4x4 oPos, v0, c8", "end"}));
}

TEST_F(FfVsAssembleTest, EachFogMode) {
    struct Case {
        ULONG vertex_mode;  // D3DFOGMODE
        bool range;
        Lines fog;
    };
    // With mode 0 the factor is a constant. Linear fog is c34.y - |z| * c34.w: for a start of 1
    // and an end of 9 these are 9/8 and 1/8, so a depth of 5 gives 0.5. The exponential modes use
    // exp, a power of two, and mode 2 squares the product first. Range fog takes the distance from
    // r2.y, which cannot be negative and needs no max.
    const Case cases[] = {
        {0, false, {"mov oFog.x, c122.z"}},
        {3, false, {"max r3.w, r0.z, -r0.z", "mad r3.w, -r3.w, c34.w, c34.y", "mov oFog.x, r3.w"}},
        {1, false,
         {"max r3.w, r0.z, -r0.z", "mul r3.w, r3.w, c34.z", "max r3.w, r3.w, -r3.w", "exp r3.w, -r3.w",
          "mov oFog.x, r3.w"}},
        {2, false,
         {"max r3.w, r0.z, -r0.z", "mul r3.w, r3.w, c34.z", "mul r3.w, r3.w, r3.w", "exp r3.w, -r3.w",
          "mov oFog.x, r3.w"}},
        {1, true, {"mul r3.w, r2.y, c34.z", "exp r3.w, -r3.w", "mov oFog.x, r3.w"}},
    };
    for (const Case& c : cases) {
        SetUp();
        hw->render_state[28] = 1;  // FOGENABLE
        hw->render_state[140] = c.vertex_mode;
        s.range_fog = c.range;
        Lines l = Body(Build(kXyz));
        ASSERT_TRUE(ok);
        l.pop_back();  // end
        ASSERT_GE(l.size(), c.fog.size());
        // Fog is written last, so the tail of the program is compared once "end" has been removed.
        EXPECT_EQ(Lines(l.end() - static_cast<long>(c.fog.size()), l.end()), c.fog) << c.vertex_mode << c.range;
        if (c.vertex_mode && !c.range) {
            // Depth fog needs only the eye-space z, so one dp4 with the third row of the c4 matrix
            // replaces the full transform.
            EXPECT_EQ(l[0], "dp4 r0.z, v0, c6");
        }
    }
    // Table fog or fog off: no fog output.
    SetUp();
    hw->render_state[28] = 1;
    // Index 35 is FOGTABLEMODE. Fog is then worked out per pixel, and the vertex program leaves it
    // alone.
    hw->render_state[35] = 3;
    EXPECT_EQ(Body(Build(kXyz)), (Lines{"m4x4 oPos, v0, c8", "end"}));
}

TEST_F(FfVsAssembleTest, PassThroughCoordinatesFollowTheDeclarationAndMapTheIndex) {
    s.stage_texcoord_index[0] = 1;
    s.active_stages = 1;
    // Set 0 has two floats, set 1 three.
    const Lines l = Body(Build(kXyz | kDiffuse | Sets(2) | (uint64_t{1} << 18)));
    EXPECT_EQ(l, (Lines{"m4x4 oPos, v0, c8", "mov oD0, v1", "mov oT0.xy, v2", "mov oT1.xyz, v3", "end"}));
    // Both sets are copied to the output of their own number. Stage 0 reaches set 1 through the
    // low four bits of the map, not through a move.
    EXPECT_EQ(s.texcoord_map & 0xF, 1u);
    // Four bits per output, lowest first: two components in oT0 and three in oT1.
    EXPECT_EQ(s.texcoord_count, 0x32u);
}

TEST_F(FfVsAssembleTest, TextureGenerationAndTransformCounts) {
    struct Case {
        const char* name;
        // The low bit of the nibble turns the texture transform on and the rest choose the source,
        // so 5 is the normal (4) with a transform (1). With a transform, code 1 puts out two
        // components and code 2 three.
        ULONG nibble, code;  // key word 4 nibble and word 5 code of stage 0
        Lines tex;
        ULONG count;
    };
    // These are the fixed-function formulas when c122 holds (0, 0.5, 1, -1). Reflection is then -2
    // * n.z * n + (0, 0, 1), and the sphere map scales it by 0.5 / length and adds 0.5. Transform
    // results gather in r4, because r3 is still being read until the last dp4.
    const Case cases[] = {
        {"camera normal", 4, 0, {"mov r3.xyz, r1", "mov oT0.xyz, r3"}, 3},
        {"camera position", 2, 0, {"mov r3.xyz, r0", "mov oT0.xyz, r3"}, 3},
        {"reflection",
         6,
         0,
         {"add r3.w, -r1.z, -r1.z", "mul r3.xyz, r1, r3.w", "add r3.xyz, r3, -c122.xxwx", "mov oT0.xyz, r3"},
         3},
        {"sphere",
         8,
         0,
         {"add r3.w, -r1.z, -r1.z", "mul r3.xyz, r1, r3.w", "add r3.xyz, r3, -c122.xxwx", "add r3.z, r3.z, c122.w",
          "dp3 r3.w, r3, r3", "rsq r3.w, r3.w", "mul r3.w, r3.w, c122.y", "mad r3.xy, r3, r3.w, c122.y",
          "mov oT0.xy, r3"},
         2},
        {"transform 2",
         1,
         1,
         {"mad r3, v2, c122.zzxx, c122.xxzx", "dp4 r4.y, r3, c17", "dp4 r4.x, r3, c16", "mov r3, r4",
          "mov oT0.xy, r3"},
         2},
        {"normal transform 3",
         5,
         2,
         {"mov r3.xyz, r1", "mov r3.w, c122.z", "dp4 r4.z, r3, c18", "dp4 r4.y, r3, c17", "dp4 r4.x, r3, c16",
          "mov r3, r4", "mov oT0.xyz, r3"},
         3},
    };
    for (const Case& c : cases) {
        SetUp();
        s.active_stages = 1;
        s.stage_nibbles = c.nibble;
        s.stage_codes = c.code;
        Lines l = Body(Build(kXyz | kNormal | Sets(1)));
        ASSERT_TRUE(ok) << c.name;
        l.pop_back();
        ASSERT_GE(l.size(), c.tex.size()) << c.name;
        EXPECT_EQ(Lines(l.end() - static_cast<long>(c.tex.size()), l.end()), c.tex) << c.name;
        // Stage i reads output i, also for the stages that are not active.
        EXPECT_EQ(s.texcoord_map, 0x76543210u) << c.name;
        EXPECT_EQ(s.texcoord_count & 0xF, c.count) << c.name;
    }
}

TEST_F(FfVsAssembleTest, TheBufferBoundIsNeverOverrun) {
    s.lighting = 1;
    // Many lights, a local viewer and eight transformed stages together make a long program, which
    // must still fit the full buffer.
    for (ULONG slot = 0; slot < 8; ++slot) AddLight(slot, slot % 2 ? kFfLightSpot : kFfLightPoint);
    hw->render_state[29] = 1;
    s.local_viewer = 1;
    s.normalize_normals = 1;
    s.active_stages = 8;
    s.stage_nibbles = 0x99999999;  // sphere map and a transform on every stage
    s.stage_codes = 0xFFFF;
    Build(kXyz | kNormal | kDiffuse | kSpecular | kPointSize | Sets(8));
    ASSERT_TRUE(ok);
    const size_t needed = words.size();
    // The fill pattern shows any write beyond the capacity given in the calls below.
    std::vector<uint32_t> small(needed + 1, 0xA5A5A5A5);
    ULONG size = 0;
    EXPECT_FALSE(D3dFfVsAssemble(&s, small.data(), static_cast<ULONG>(needed - 1), &size));
    // The first word outside the shortened capacity must be untouched even though assembly failed.
    EXPECT_EQ(small[needed - 1], 0xA5A5A5A5u);
    // A capacity of exactly the needed words must succeed, so the bound is not one too strict.
    EXPECT_TRUE(D3dFfVsAssemble(&s, small.data(), static_cast<ULONG>(needed), &size));
    EXPECT_EQ(size, needed * 4);
}

TEST_F(FfVsAssembleTest, IndexedBlendingIsRefusedAndBlendingWithoutWeightsDrawsUnblended) {
    s.vertex_blend = 2;
    s.indexed_blend = 1;
    Build(0x8 /* one weight */);
    EXPECT_FALSE(ok);
    SetUp();
    s.vertex_blend = 2;
    // The state asks for blending but the vertex has no weights, so the plain transform is used
    // and the draw is not refused.
    EXPECT_EQ(Body(Build(kXyz)), (Lines{"m4x4 oPos, v0, c8", "end"}));
    SetUp();
    s.vertex_blend = 1;
    // The last weight is not stored in the vertex: the dp4 makes it as 1 minus the first, so 0.3
    // leaves 0.7 in r6.w. The position is then the weighted sum of the transforms at c8 and c156.
    EXPECT_EQ(Body(Build(0x6 /* xyz + one weight */)),
              (Lines{"dp4 r6.w, v1, c122.wxxz", "mov r6.xyz, v1", "mov r5, c122.x", "m4x4 r7, v0, c8",
                     "mad r5, r6.x, r7, r5", "m4x4 r7, v0, c156", "mad r5, r6.w, r7, r5", "mov oPos, r5", "end"}));
}

}  // namespace
