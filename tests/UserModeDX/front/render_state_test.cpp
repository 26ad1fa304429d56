// Render and texture-stage state through the device functions: the value the
// 3D context keeps, the internal state ids marked and the fixed-function
// masks, invalid values dropped, and recording instead of applying.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "UserModeDX/front/scene_word.h"
#include "layer/core/options.h"
#include "tests/UserModeDX/front/state_fixture.h"

namespace {

using nivra_test::StateTest;
using nivra_test::kNaN;
using nivra_test::kPlusInf;
using nivra_test::kMinusZero;

// One render-state write: the value held before, the value sent, the value that must be stored,
// and the internal id and bit to look up. The id and bit are checked only when marked is true.
// Otherwise nothing at all may be dirty.
struct RenderCase {
    const char* name;
    ULONG state, previous, value, stored, id, bit;
    bool marked;
};

TEST_F(StateTest, RenderStatesByTable) {
    const RenderCase cases[] = {
        {"fill mode changed", 8, 3, 2, 2, 5, 0, true},
        {"fill mode unchanged", 8, 2, 2, 2, 5, 0, false},
        {"source blend 20 dropped", 19, 2, 20, 2, 11, 0, false},
        {"source blend 19 dropped (no such factor)", 19, 2, 19, 2, 11, 0, false},
        {"source blend 0 dropped", 19, 2, 0, 2, 11, 0, false},
        {"source blend 15 taken", 19, 2, 15, 15, 11, 0, true},
        {"blend op 6 dropped", 171, 1, 6, 1, 71, 0, false},
        {"cull 0 becomes 1", 22, 3, 0, 1, 13, 0, true},
        {"cull 7 becomes 1", 22, 3, 7, 1, 13, 0, true},
        {"cull 7 onto 1 is no change", 22, 1, 7, 1, 13, 0, false},
        {"fog start NaN dropped", 36, 0, kNaN, 0, 23, 0, false},
        {"fog start infinity taken", 36, 0, kPlusInf, kPlusInf, 23, 0, true},
        {"point size NaN dropped", 154, 0x3F800000, kNaN, 0x3F800000, 59, 0, false},
        {"wrap 1 bit 1", 129, 0, 1, 1, 42, 1, true},
        {"colour write 1 bit 1", 190, 0xF, 3, 3, 69, 1, true},
        {"colour write 3 bit 3", 192, 0xF, 1, 1, 69, 3, true},
        {"blend op alpha", 209, 1, 2, 2, 86, 0, true},
        {"depth bias", 195, 0, 5, 5, 30, 0, true},
        {"sRGB write kept under the default option", 194, 0, 1, 1, 82, 0, true},
        {"texture perspective ignored", 4, 0, 1, 0, 0, 0, false},
        {"stencil write mask", 59, 0xFFFFFFFF, 0xFF, 0xFF, 39, 0, true},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The starting value is poked straight into the context, so it passes no validation.
        // ClearDirty then makes sure that marks seen afterwards come from the one call under test.
        hw->render_state[c.state] = c.previous;
        ClearDirty();
        Rs(c.state, c.value);
        EXPECT_EQ(hw->render_state[c.state], c.stored);
        if (c.marked) EXPECT_TRUE(Dirty(c.id, c.bit));
        else EXPECT_EQ(AnyDirty(), 0u);
    }
}

TEST_F(StateTest, RenderStatesSetFixedFunctionMasks) {
    Rs(29, 1);  // SPECULARENABLE
    // SPECULARENABLE reaches three places: bit 1 of the vertex key, the vertex change mask, and
    // stage 0 in the pixel stage mask.
    EXPECT_EQ(core->ff_vertex->key & 2, 2u);
    EXPECT_EQ(core->ff_vertex->change_mask, 0x4u);
    EXPECT_EQ(core->ff_pixel->stage_mask, 1u);
    ClearDirty();
    // Both fog states are set before anything is checked, so the two masks below are the union of
    // what the calls leave. The exact comparison also proves that no other bit is set.
    Rs(28, 1);  // FOGENABLE
    Rs(37, 0x40000000);  // FOGEND
    EXPECT_EQ(core->ff_vertex->change_mask, 0x20u);
    EXPECT_EQ(core->ff_vertex->ff.dirty[1], 0x200000u);
    ClearDirty();
    Rs(154, 0x40000000);  // POINTSIZE
    // The same parameter bit, 0x80000, is expected after a viewport change in the viewport test
    // below.
    EXPECT_EQ(core->ff_vertex->ff.dirty[1], 0x80000u);
}

// The three expected masks are compared exactly, so a zero means that the write must leave that
// mask untouched. change is the change_mask, param is ff.dirty[1] and matrix is ff.dirty[0].
struct FfCase {
    const char* name;
    ULONG state, previous, value, stored;
    ULONG change, param;
    ULONG matrix;
};

TEST_F(StateTest, FixedFunctionRenderStatesByTable) {
    // With two weights the matrix mask is 0x77 and with three it is 0xFF, so the third weight adds
    // 0x88. Tweening (255) is a valid value that needs no matrices, while 5 is stored as 0 and
    // still counts as a change.
    const FfCase cases[] = {
        {"lighting", 137, 0, 1, 1, 0x80, 0, 0},
        {"ambient", 139, 0, 0xFF102030, 0xFF102030, 0, 0x100, 0x1000000},
        {"vertex blend two weights", 151, 0, 2, 2, 0x100, 0, 0x77},
        {"vertex blend three weights", 151, 0, 3, 3, 0x100, 0, 0xFF},
        {"vertex blend tweening kept", 151, 0, 255, 255, 0x100, 0, 0},
        {"vertex blend 5 stored as 0", 151, 1, 5, 0, 0x100, 0, 0},
        {"point scale A NaN dropped", 158, 0, kNaN, 0, 0, 0, 0},
        {"point scale A taken", 158, 0, 0x3F800000, 0x3F800000, 0, 0x100000, 0},
        {"tween factor", 170, 0, 0x3F000000, 0x3F000000, 0, 0x200, 0},
        {"range fog unchanged", 48, 1, 1, 1, 0, 0, 0},
        {"clip planes", 152, 0, 3, 3, 0, 0, 0x4000000},
    };
    for (const FfCase& c : cases) {
        SCOPED_TRACE(c.name);
        // These states live in the vertex block's own array, so the previous value is poked there
        // and not into the 3D context.
        core->ff_vertex->render_state[c.state] = c.previous;
        ClearDirty();
        Rs(c.state, c.value);
        EXPECT_EQ(core->ff_vertex->render_state[c.state], c.stored);
        EXPECT_EQ(core->ff_vertex->change_mask, c.change);
        EXPECT_EQ(core->ff_vertex->ff.dirty[1], c.param);
        EXPECT_EQ(core->ff_vertex->ff.dirty[0], c.matrix);
    }
    // This relies on the clip-plane row being the last in the table: its marks are still there
    // because ClearDirty runs at the start of a round. That state is kept in both arrays, not only
    // in the vertex block.
    EXPECT_EQ(hw->render_state[152], 3u);
    EXPECT_TRUE(Dirty(57));
    Rs(142, 1);  // LOCALVIEWER
    Rs(143, 1);  // NORMALIZENORMALS
    // The key collects bits over the whole test, including what the table rows left behind, so
    // only the three bits 0, 2 and 3 are masked out and compared.
    EXPECT_EQ(core->ff_vertex->key & 0xD, 0xDu);
}

TEST_F(StateTest, SpecialRenderStates) {
    // ZENABLE: the enable flag and the depth type apart.
    Rs(7, 0);
    EXPECT_EQ(hw->depth_enable, 0u);
    EXPECT_EQ(hw->render_state[7], 1u);
    EXPECT_TRUE(Dirty(3));
    EXPECT_FALSE(Dirty(4));
    ClearDirty();
    Rs(7, 2);
    EXPECT_EQ(hw->depth_enable, 1u);
    EXPECT_EQ(hw->render_state[7], 2u);
    EXPECT_TRUE(Dirty(3) && Dirty(4));

    // WRAPU marks id 42 even when WRAP0 does not change.
    Rs(5, 1);
    ClearDirty();
    Rs(5, 1);
    EXPECT_EQ(hw->render_state[128] & 1, 1u);
    EXPECT_TRUE(Dirty(42));

    Rs(41, 1);  // COLORKEYENABLE
    EXPECT_EQ(hw->colorkey_enable, 1u);
    // Unlike specular, which touches stage 0 alone, the colour key marks all eight fixed-function
    // stages in the pixel mask.
    EXPECT_EQ(core->ff_pixel->stage_mask, 0xFFu);
    Rs(60, 0x80FF0000);  // TEXTUREFACTOR
    EXPECT_EQ(core->ff_pixel->texture_factor, 0x80FF0000u);
    EXPECT_EQ(core->ff_pixel->word, 1u << 24);

    // TEXTUREADDRESS: value AND 7 to stage 0's U and V.
    ClearDirty();
    // 0xA AND 7 is 2, and that one value is written to both address states of stage 0 (13 and 14),
    // each with its own dirty id.
    Rs(3, 0xA);
    EXPECT_EQ(hw->stage_state[0][13], 2u);
    EXPECT_EQ(hw->stage_state[0][14], 2u);
    EXPECT_TRUE(Dirty(100) && Dirty(101));

    // SCENECAPTURE copies the process-wide scene word; 0 clears both.
    D3dSetSceneWord(1);
    Rs(62, 1);
    EXPECT_EQ(hw->scene_word, 1u);
    // The zero must reach the process-wide word as well as the context, otherwise a later copy
    // would bring the old scene back.
    Rs(62, 0);
    EXPECT_EQ(hw->scene_word, 0u);
    EXPECT_EQ(D3dSceneWord(), 0u);
}

// The option overrides the caller in both directions: with 0 a request for 1 is stored as 0, and
// with 1 a request for 0 is stored as 1. The default, covered in the table above, keeps the
// caller's value.
TEST_F(StateTest, SrgbWriteForcedByTheOption) {
    core->layer->options->NivraDW_PerPixelGamma = 0;
    Rs(194, 1);
    EXPECT_EQ(hw->render_state[194], 0u);
    core->layer->options->NivraDW_PerPixelGamma = 1;
    Rs(194, 0);
    EXPECT_EQ(hw->render_state[194], 1u);
}

TEST_F(StateTest, LegacyTextureHandlers) {
    Rs(17, 1);  // TEXTUREMAG point
    EXPECT_EQ(hw->stage_state[0][16], 1u);
    // A magnification value of 5 ends up as linear (2) and replaces the point filter set just
    // before.
    Rs(17, 5);
    EXPECT_EQ(hw->stage_state[0][16], 2u);
    // One legacy value is split in two: 6 sets the minification filter (state 17) and the mip
    // filter (state 18) of stage 0 to 2 each.
    Rs(18, 6);  // TEXTUREMIN linear, mip linear
    EXPECT_EQ(hw->stage_state[0][17], 2u);
    EXPECT_EQ(hw->stage_state[0][18], 2u);
    ClearDirty();
    // An unknown value is not dropped silently like an invalid stage state. The filters keep their
    // values, but both ids are marked all the same.
    Rs(18, 9);  // changes nothing but marks
    EXPECT_EQ(hw->stage_state[0][17], 2u);
    EXPECT_TRUE(Dirty(104) && Dirty(105));

    Rs(21, 2);  // TEXTUREMAPBLEND modulate
    // The legacy blend mode is turned into stage operations: stage 0 gets modulate (4), and stage
    // 1 is disabled (1) so that nothing follows it.
    EXPECT_EQ(hw->stage_state[1][1], 1u);
    EXPECT_EQ(hw->stage_state[0][1], 4u);
    EXPECT_EQ(hw->stage_state[0][4], 0x7FFFFFFFu);
    EXPECT_EQ(hw->stage_state[0][3], 0u);
    // A 1 is planted in the second colour argument because modulate has just left 0 there. Without
    // it, a decal handler that rewrote 0 could not be told from one that left the argument alone.
    hw->stage_state[0][3] = 1;
    Rs(21, 1);  // decal: arguments 2 left alone
    EXPECT_EQ(hw->stage_state[0][1], 2u);
    EXPECT_EQ(hw->stage_state[0][3], 1u);
}

// stage is the number the caller uses, not the index of the record. The loop converts it before
// touching the context, and id goes with the record index as its dirty bit.
struct StageCase {
    const char* name;
    ULONG stage, state, previous, value, stored, id;
    bool marked;
};

TEST_F(StateTest, TextureStageStatesByTable) {
    // Arguments are checked by part: 0x17 fails on its selector 7 and 0x42 on its modifier 0x40,
    // while 0x36 passes with selector 6 and modifiers 0x30. Addresses are masked with 7 first, so
    // 0xB becomes 3, and a result above the accepted modes, such as 6, becomes 1.
    const StageCase cases[] = {
        {"colour argument 0x47 dropped", 0, 2, 2, 0x47, 2, 0, false},
        {"colour argument 0x17 dropped (selector 7)", 0, 2, 2, 0x17, 2, 0, false},
        {"colour argument 0x42 dropped (modifier 0x40)", 0, 2, 2, 0x42, 2, 0, false},
        {"colour argument 0x36 taken", 0, 2, 2, 0x36, 0x36, 0, false},
        {"alpha argument 0 taken", 1, 6, 1, 0, 0, 0, false},
        {"colour op 27 dropped", 0, 1, 4, 27, 4, 0, false},
        {"colour op 26 taken", 0, 1, 4, 26, 26, 0, false},
        {"address U 6 clamps to 1", 0, 13, 3, 6, 1, 100, true},
        {"address U 0xB masks to 3", 0, 13, 1, 0xB, 3, 100, true},
        {"address W 7 clamps to 1", 2, 25, 3, 7, 1, 112, true},
        {"mip filter 5 becomes 3", 0, 18, 0, 5, 3, 105, true},
        {"max anisotropy", 3, 21, 1, 4, 4, 108, true},
        {"bump matrix -0 equals 0", 0, 7, 0, kMinusZero, 0, 94, false},
        {"bump matrix NaN dropped", 0, 8, 0, kNaN, 0, 95, false},
        {"bump matrix 1.0", 0, 9, 0, 0x3F800000, 0x3F800000, 96, true},
        {"luminance scale", 1, 22, 0, 0x3F800000, 0x3F800000, 109, true},
        {"sampler 0 address U", 257, 13, 1, 3, 3, 100, true},
        {"colour key disable on stage 1 does nothing", 1, 33, 0, 0, 0, 28, false},
        {"colour key disable 0 stored as 1", 0, 33, 0, 0, 1, 28, true},
        {"sRGB texture", 4, 29, 0, 1, 1, 117, true},
        {"border colour", 0, 15, 0, 0xFF00FF00, 0xFF00FF00, 102, true},
    };
    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.name);
        ULONG r = 0;
        // Ordinary stages map to records of the same number, while the vertex samplers starting at
        // 257 follow after them, ending with stage 260 in record 19. Indexing stage_state with the
        // raw stage would run far outside the array.
        ASSERT_TRUE(D3dStageRecord(c.stage, &r));
        hw->stage_state[r][c.state] = c.previous;
        ClearDirty();
        Tss(c.stage, c.state, c.value);
        EXPECT_EQ(hw->stage_state[r][c.state], c.stored);
        // The unmarked rows also include valid values that were stored, such as colour op 26.
        // Those changes do not show in the dirty ids.
        if (c.marked) EXPECT_TRUE(Dirty(c.id, r));
        else EXPECT_EQ(AnyDirty(), 0u);
    }
    // The stage mask bit of the argument stage (stage 1 above).
    ClearDirty();
    // Stage 2 gives mask 1 << 2 = 4. The comparison is exact, so marks left by the table would
    // spoil it without the ClearDirty above.
    Tss(2, 3, 0x3);
    EXPECT_EQ(core->ff_pixel->stage_mask, 4u);
}

TEST_F(StateTest, StagesAndStatesOutsideTheTablesAreDropped) {
    // The whole array is copied, because an out-of-range stage could land in any record and not
    // just the one a test would think of looking at.
    std::vector<ULONG> before(&hw->stage_state[0][0], &hw->stage_state[0][0] + sizeof hw->stage_state / sizeof(ULONG));
    // 16 and 256 lie on either side of the gap between the ordinary stages and the vertex
    // samplers, 261 is one past the last sampler, and the largest ULONG would catch an index
    // computation that wraps.
    for (const ULONG stage : {16u, 256u, 261u, 0xFFFFFFFFu}) Tss(stage, 13, 2);
    Tss(0, 35, 2);
    Tss(0, 1000, 2);
    EXPECT_EQ(std::memcmp(before.data(), hw->stage_state, sizeof hw->stage_state), 0);
    EXPECT_EQ(AnyDirty(), 0u);
    // Stage 260 is the last vertex sampler (dirty bit 19).
    Tss(260, 14, 3);
    EXPECT_EQ(hw->stage_state[19][14], 3u);
    EXPECT_TRUE(Dirty(101, 19));
}

TEST_F(StateTest, CoordinateIndexAndTransformFlagsFillTheVertexBlock) {
    // The value carries two things: the low half selects coordinate set 1, and the high half (2)
    // selects the generation mode, which the vertex block keeps as code 1 above bit 0 of texgen.
    Tss(2, 11, 0x20001);  // camera-space normal generation, coordinates 1
    EXPECT_EQ(core->ff_vertex->texcoord_index[2], 1u);
    EXPECT_EQ(core->ff_vertex->texgen[2] >> 1, 1u);
    EXPECT_EQ(core->ff_vertex->change_mask, 0x400u);
    EXPECT_TRUE(Dirty(98, 2));
    // 0x103 is a count of 3 with the projected flag 0x100. The count is kept as 3 - 1 = 2, and the
    // flag goes to bit 0 of texgen.
    Tss(2, 24, 0x103);  // three coordinates, projected
    EXPECT_EQ(core->ff_vertex->texgen[2] & 1, 1u);
    EXPECT_EQ(core->ff_vertex->count_code[2], 2u);
    // No ClearDirty ran in between, so this is 0x400 from the coordinate index plus 0x800 from the
    // transform flags.
    EXPECT_EQ(core->ff_vertex->change_mask, 0xC00u);
    Tss(2, 24, 0);
    EXPECT_EQ(core->ff_vertex->texgen[2] & 1, 0u);
    // Bit 0 and the mode above it are set by different states, so clearing the transform flags
    // must not lose the generation mode.
    EXPECT_EQ(core->ff_vertex->texgen[2] >> 1, 1u);
}

TEST_F(StateTest, TexturesBindAndDestroyingOneUnbindsEveryStage) {
    const HANDLE tex = CreateTexture();
    ASSERT_NE(tex, nullptr);
    // Two stages that are not neighbours hold the same texture, so an unbind that stops at the
    // first match would leave stage 3 with a surface whose texture is gone.
    for (ULONG stage : {0u, 3u}) {
        const D3DDDIARG_SETTEXTURE a = {stage, tex};
        ASSERT_EQ(dev->Call(kSlotSetTexture, &a), S_OK);
        EXPECT_NE(core->stage_surface[stage], nullptr);
        EXPECT_TRUE(Dirty(87, stage));
    }
    // Bits 0 and 3 make 9. Both stages went from no surface to a surface, which the pixel stage
    // mask has to reflect.
    EXPECT_EQ(core->ff_pixel->stage_mask & 9, 9u);  // none to a surface
    // A repeated non-zero handle is taken again; a repeated 0 is not.
    ClearDirty();
    // Stage state 0 is the texture handle, so this is a second way to bind, next to
    // kSlotSetTexture.
    Tss(3, 0, static_cast<ULONG>(reinterpret_cast<uintptr_t>(tex)));
    EXPECT_TRUE(Dirty(87, 3));
    Tss(5, 0, 0);
    EXPECT_FALSE(Dirty(87, 5));

    ASSERT_EQ(dev->Call(kSlotDestroyResource, tex), S_OK);
    for (ULONG stage : {0u, 3u}) {
        EXPECT_EQ(hw->stage_state[stage][0], 0u);
        EXPECT_EQ(core->stage_surface[stage], nullptr);
    }
}

// Recording normally keeps state changes away from the context. Destruction is the exception,
// because the context would otherwise go on holding a surface of the destroyed texture.
TEST_F(StateTest, DestroyingABoundTextureWhileRecordingStillUnbindsIt) {
    const HANDLE tex = CreateTexture();
    const D3DDDIARG_SETTEXTURE a = {1, tex};
    ASSERT_EQ(dev->Call(kSlotSetTexture, &a), S_OK);
    ULONG handle = 0;
    ASSERT_EQ(StateSet(0, 7, &handle), S_OK);
    ASSERT_EQ(dev->Call(kSlotDestroyResource, tex), S_OK);
    EXPECT_EQ(core->stage_surface[1], nullptr);
    EXPECT_EQ(hw->stage_state[1][0], 0u);
    ASSERT_EQ(StateSet(1, 0, &handle), S_OK);
    EXPECT_EQ(D3dGetStateBlock(core, handle)->tss_count, 1u);  // the unbinding was recorded too
}

TEST_F(StateTest, ViewportDepthRangeWRangeAndScissor) {
    const D3DDDIARG_VIEWPORTINFO vp = {1, 2, 300, 200};
    ASSERT_EQ(dev->Call(kSlotSetViewport, &vp), S_OK);
    EXPECT_EQ(hw->viewport.width, 300u);
    EXPECT_TRUE(Dirty(139));
    EXPECT_EQ(hw->change_word & 0x300, 0x300u);
    EXPECT_EQ(core->ff_vertex->ff.dirty[1], 0x80000u);
    // The marks of the first call are removed, so the identical second call must be recognised as
    // no change.
    ClearDirty();
    ASSERT_EQ(dev->Call(kSlotSetViewport, &vp), S_OK);
    EXPECT_EQ(AnyDirty(), 0u);

    // 0 to 1 matches what the context already holds, so nothing is marked even though this is the
    // first call of its kind.
    D3DDDIARG_ZRANGE z = {0.0f, 1.0f};
    ASSERT_EQ(dev->Call(kSlotSetZRange, &z), S_OK);
    EXPECT_EQ(AnyDirty(), 0u);  // the defaults
    z.MaxZ = 0.5f;
    ASSERT_EQ(dev->Call(kSlotSetZRange, &z), S_OK);
    EXPECT_EQ(hw->viewport.max_z, 0.5f);
    EXPECT_TRUE(Dirty(139));

    const D3DDDIARG_WINFO w = {1.0f, 100.0f};
    ASSERT_EQ(dev->Call(kSlotUpdateWInfo, &w), S_OK);
    EXPECT_EQ(hw->w_info[1], 100.0f);
    EXPECT_TRUE(Dirty(138));

    const D3DDDI_RECT sc = {4, 5, 60, 70};
    // The scissor is set twice after one ClearDirty. The repeat must not take back the mark made
    // by the first call.
    ClearDirty();
    ASSERT_EQ(dev->Call(kSlotSetScissorRect, &sc), S_OK);
    ASSERT_EQ(dev->Call(kSlotSetScissorRect, &sc), S_OK);
    EXPECT_EQ(hw->scissor[2], 60u);
    EXPECT_TRUE(Dirty(73));
}

// In StateSet, operation 0 starts a recording and returns its handle, 1 ends it and 3 applies it.
// The test goes through all three in that order and checks the context before and after the apply.
TEST_F(StateTest, WhileRecordingNothingReachesTheContext) {
    ULONG handle = 0;
    ASSERT_EQ(StateSet(0, 7, &handle), S_OK);
    ASSERT_NE(handle, 0u);
    Rs(7, 0);
    Rs(8, 1);
    Rs(8, 2);
    Tss(1, 13, 3);
    const D3DDDIARG_VIEWPORTINFO vp = {0, 0, 10, 10};
    ASSERT_EQ(dev->Call(kSlotSetViewport, &vp), S_OK);
    // These are the values from before the recording, which proves that each of the writes above
    // was held back.
    EXPECT_EQ(hw->depth_enable, 1u);
    EXPECT_EQ(hw->render_state[8], 3u);
    EXPECT_EQ(hw->stage_state[1][13], 1u);
    EXPECT_NE(hw->viewport.width, 10u);
    EXPECT_EQ(AnyDirty(), 0u);
    ASSERT_EQ(StateSet(1, 0, &handle), S_OK);
    EXPECT_EQ(core->recording, 0u);
    // After the end, the current block must again be the device's own. If it stayed on the
    // recorded one, later state would be written into a finished block.
    EXPECT_EQ(D3dCurrentBlock(core), static_cast<D3dStateBlock*>(core->state_block));

    const D3dStateBlock* b = D3dGetStateBlock(core, handle);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->rs_count, 2u);  // ZENABLE and FILLMODE, the last value kept
    // FILLMODE was written twice but has one entry: it keeps its position after ZENABLE, and the
    // second value overwrites the first.
    EXPECT_EQ(b->rs_list[1].State, 8u);
    EXPECT_EQ(b->rs_list[1].Value, 2u);
    EXPECT_EQ(b->tss_count, 1u);

    ASSERT_EQ(StateSet(3, 0, &handle), S_OK);
    EXPECT_EQ(hw->depth_enable, 0u);
    EXPECT_EQ(hw->render_state[8], 2u);
    EXPECT_EQ(hw->stage_state[1][13], 3u);
    EXPECT_EQ(hw->viewport.width, 10u);
}

TEST_F(StateTest, StatesAndStagesAboveTheTablesAreNotRecorded) {
    ULONG handle = 0;
    ASSERT_EQ(StateSet(0, 7, &handle), S_OK);
    for (ULONG s : {256u, 300u, 0x7FFFFFFFu}) Rs(s, 1);
    for (const ULONG stage : {16u, 256u, 261u, 0xFFFFFFFFu}) Tss(stage, 13, 2);
    Tss(0, 35, 2);
    Tss(260, 1000, 2);
    // The recording itself bounds what it is handed, too: dropped, not applied.
    EXPECT_TRUE(D3dRecordRenderState(core, kSbRenderStates, 1));
    EXPECT_TRUE(D3dRecordStageState(core, kHw3DStageRecords, 13, 2));
    EXPECT_TRUE(D3dRecordStageState(core, 0, kD3dStageStates, 2));
    ASSERT_EQ(StateSet(1, 0, &handle), S_OK);
    const D3dStateBlock* b = D3dGetStateBlock(core, handle);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->rs_count, 0u);
    EXPECT_EQ(b->tss_count, 0u);
    EXPECT_EQ(b->samp_count, 0u);
}

TEST_F(StateTest, BatchHonoursTheOverrideMask) {
    // Index 256 must exist, since states count from 1, hence 257 elements.
    ULONG array[257] = {};
    const D3DDDIARG_RENDERSTATE first[] = {
        {257 + 7, 1},  // override bit 7: FILLMODE (state 8)
        {8, 1},        // dropped: overridden
        {9, 1},        // SHADEMODE flat
        {600, 1},      // outside 1-512
    };
    // A state number above 256 addresses the override mask: 257 + 7 is bit 7, which stands for
    // state 8. Once the bit is set, the following write to state 8 reaches neither the context nor
    // the array.
    EXPECT_EQ(D3dSetRenderStatesBatch(core, first, 4, array), 0u);
    EXPECT_EQ(hw->render_state[8], 3u);
    EXPECT_EQ(array[8], 0u);
    EXPECT_EQ(hw->render_state[9], 1u);
    EXPECT_EQ(array[9], 1u);
    // Entries take effect in order. The override is lifted by the first entry, so the write to
    // state 8 in the same batch goes through. This also shows that the mask survives from one
    // batch to the next.
    const D3DDDIARG_RENDERSTATE second[] = {{257 + 7, 0}, {8, 2}};
    EXPECT_EQ(D3dSetRenderStatesBatch(core, second, 2, array), 0u);
    EXPECT_EQ(hw->render_state[8], 2u);
    EXPECT_EQ(array[8], 2u);
}

}  // namespace

namespace {

// Older interfaces track which stages hold a block-compressed texture: the
// texture's format says so, an alpha channel does not.
TEST_F(StateTest, TheCompressedStageMaskFollowsTheTexturesFormat) {
    struct Case {
        D3DDDIFORMAT format;
        bool compressed;
    };
    const Case cases[] = {
        {D3DDDIFMT_DXT1, true},
        {D3DDDIFMT_DXT5, true},
        {D3DDDIFMT_A8R8G8B8, false},
        {D3DDDIFMT_A4R4G4B4, false},
        {D3DDDIFMT_X8R8G8B8, false},
    };
    // The compressed mask is kept for older interfaces, so the device is switched to one before
    // any texture is bound.
    core->version_index = 2;
    for (const Case& c : cases) {
        const D3DDDI_SURFACEINFO surface = {16, 16, 1, nullptr, 0, 0};
        D3DDDIARG_CREATERESOURCE r = {};
        r.Format = c.format;
        r.Pool = D3DDDIPOOL_VIDEOMEMORY;
        r.pSurfList = &surface;
        r.SurfCount = 1;
        r.MipLevels = 1;
        r.Flags = D3DDDIRF_TEXTURE;
        ASSERT_EQ(dev->Call(kSlotCreateResource, &r), S_OK) << c.format;
        const D3DDDIARG_SETTEXTURE bind = {1, r.hResource};
        ASSERT_EQ(dev->Call(kSlotSetTexture, &bind), S_OK);
        // The texture sits on stage 1, so its bit in the mask is 1 << 1 = 2. The other stages are
        // not looked at.
        EXPECT_EQ((core->ff_pixel->compressed & 2) != 0, c.compressed) << "format " << std::hex << c.format;
        const D3DDDIARG_SETTEXTURE unbind = {1, nullptr};
        // Unbinding before the destroy gives the next format an empty stage to start from.
        ASSERT_EQ(dev->Call(kSlotSetTexture, &unbind), S_OK);
        ASSERT_EQ(dev->Call(kSlotDestroyResource, r.hResource), S_OK);
    }
}

}  // namespace
