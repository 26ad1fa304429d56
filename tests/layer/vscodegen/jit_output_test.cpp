// The output generator: clip codes against w, guard band, user planes,
// division and viewport mapping, colours, texture coordinates, the masked
// tail and the count.
#include <cstring>

#include "jit_fixture.h"

namespace jittest {
namespace {

// Runs generated output code by itself: a test sets registers and parameters by hand, Run
// generates and executes one group, and the test reads the output, the clip words and the advanced
// parameters.
class JitOutputTest : public JitTest {
protected:
    // The base fixture comes first because Create needs its machine and table. Word 0 tells the
    // generator that oPos is written.
    void SetUp() override {
        JitTest::SetUp();
        ASSERT_EQ(Create(&shader_), kJitOk);
        info_words_.word[0] = 1;
    }
    void TearDown() override {
        // The shader goes before the machine it was created on.
        JitDestroyShader(&shader_);
        JitTest::TearDown();
    }
    // Runs the output code of `variant` once with oPos of all lanes `pos`.
    void Run(ULONG variant, ULONG flags, const float pos[4], ULONG count, ULONG stride = 16) {
        JitRunParams* p = shader_->params;
        p->flags = flags;
        JitOutputFormat f = Format(stride);
        f.color[0] = color_;
        f.texture[0] = tex_;
        f.layout = layout_;
        // The format is written to the parameters before the code is generated, and it replaces
        // whatever format a test put there earlier.
        std::memcpy(p->format, &f, sizeof(f));
        p->output = reinterpret_cast<uintptr_t>(out_);
        p->clip_buffer = reinterpret_cast<uintptr_t>(clip_);
        p->count = count;
        float* r = JitRegister(machine_, kJitPosBase, 0);
        // Registers are stored by component, then by lane, so component c of lane l is float 4 * c
        // + l. Every lane gets the same position.
        for (ULONG c = 0; c < 4; ++c)
            for (ULONG l = 0; l < 4; ++l) r[4 * c + l] = pos[c];
        JitOutputGenerator* g = JitOutputGenerator::Create(machine_, shader_, &info_words_, variant);
        ASSERT_NE(g, nullptr);
        g->params = p;
        ASSERT_EQ(JitGenerateOutputCode(g), 1u);
        // One run handles one group of up to four vertices and leaves count and output advanced,
        // which some tests read afterwards.
        RunPiece(g->copy, machine_);
        JitOutputGenerator::Destroy(g);
    }
    float OutFloat(ULONG at) {
        float v;
        std::memcpy(&v, out_ + at, 4);
        return v;
    }

    JitShader* shader_ = nullptr;
    JitRoutineInfo info_words_ = {};
    uint8_t out_[256] = {};
    uint32_t clip_[8] = {};
    // Byte offsets a test picks before Run. An offset of 0 leaves that output out, which is why
    // the position at the start of the vertex survives.
    uint16_t color_ = 0, tex_ = 0;
    ULONG layout_ = 0;
};

TEST_F(JitOutputTest, ClipCodesWithAndWithoutGuardBand) {
    struct Case {
        float pos[4];
        uint32_t plain, guarded;
    };
    // The plain bits are 1 for x < -w, 2 for x > w, 4 for y > w, 8 for y < -w, 0x10 for z < 0 and
    // 0x20 for z > w. The guard band adds the x and y bits again, shifted up by 12, so 0x1 becomes
    // 0x1001; the z bits have no such copy.
    const Case cases[] = {
        {{-2, 0, 0.5f, 1}, 0x1, 0x1001}, {{2, 0, 0.5f, 1}, 0x2, 0x2002}, {{0, 2, 0.5f, 1}, 0x4, 0x4004},
        {{0, -2, 0.5f, 1}, 0x8, 0x8008}, {{0, 0, -1, 1}, 0x10, 0x10},   {{0, 0, 2, 1}, 0x20, 0x20},
        // Against w, not 1: inside for w = 4, outside on the left for w = 1.5.
        {{3, -3, 3.5f, 4}, 0, 0},        {{-2, 0, 1, 1.5f}, 0x1, 0x1001},
    };
    const float g[4] = {1, 0, 1, 0};
    std::memcpy(shader_->params->limits, g, sizeof(g));
    for (const Case& c : cases) {
        // Variant 0 applies the guard band and variant 1 ignores the same limits.
        for (ULONG variant : {1u, 0u}) {
            std::memset(clip_, 0xCD, sizeof(clip_));
            Run(variant, kJitParamClipCodes, c.pos, 1);
            EXPECT_EQ(clip_[0], variant == 0 ? c.guarded : c.plain) << c.pos[0] << " " << c.pos[1] << " " << variant;
            EXPECT_EQ(clip_[1], 0xCDCDCDCDu) << "lanes past the count are not written";
        }
    }
    // No guard band (all limits 0) adds nothing in variant 0.
    std::memset(shader_->params->limits, 0, sizeof(g));
    Run(0, kJitParamClipCodes, cases[0].pos, 1);
    EXPECT_EQ(clip_[0], 0x1u);
}

TEST_F(JitOutputTest, UserPlanes) {
    JitRunParams* p = shader_->params;
    // Mask 0x5 switches on planes 0 and 2 and leaves out plane 1, although the point lies outside
    // that one too.
    p->plane_mask = 0x5;
    const float planes[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0.25f}};
    // Plane records are six elements apart, and the plane equation fills the first four.
    for (int k = 0; k < 3; ++k) std::memcpy(&p->planes[6 * k], planes[k], 16);
    const float pos[4] = {-1, -1, 0.5f, 1};  // x < 0 (plane 0), y < 0 (plane 1 unmasked), -z + 0.25 < 0 (plane 2)
    Run(1, kJitParamClipCodes | kJitParamUserPlanes | kJitParamPlaneRecord, pos, 4);
    // Plane k sets bit 6 + k, so planes 0 and 2 give 64 and 256; the 128 of plane 1 must be
    // missing. The last lane is checked to show that the whole group was tested.
    EXPECT_EQ(clip_[3], 64u | 256u);
}

TEST_F(JitOutputTest, DivisionAndMapping) {
    JitRunParams* p = shader_->params;
    struct Case {
        ULONG flags;
        float viewport[12];
        float pos[4];
        float expect[4];
    };
    // The matrix case divides (1, 2, 3) by w = 2 and then applies each row: 2 * 0.5 + 1 = 2, 3 * 1
    // + 2 = 5, 4 * 1.5 + 3 = 9, with 0.5 as rhw. The viewport case flips y: x is 320 + 0.5 * 320 =
    // 480 and y is 240 - 0.5 * 240 = 120. Without flags the position passes through undivided.
    const Case cases[] = {
        {kJitParamViewport, {1, 1, 0, 0, 1, 0}, {0, 0, 0, 0}, {1, 1, 0, 262144}},  // w = 0: rhw 2^18
        {kJitParamMatrix, {2, 0, 0, 1, 0, 3, 0, 2, 0, 0, 4, 3}, {1, 2, 3, 2}, {2, 5, 9, 0.5f}},
        {kJitParamViewport, {320, 240, 0, 0, 0.5f, 0.5f}, {0.5f, 0.5f, 0, 1}, {480, 120, 0.5f, 1}},
        {kJitParamDivideOnly, {}, {2, 4, 6, 2}, {1, 2, 3, 0.5f}},
        {0, {}, {2, 4, 6, 2}, {2, 4, 6, 2}},
    };
    for (const Case& c : cases) {
        std::memcpy(p->viewport, c.viewport, sizeof(c.viewport));
        Run(1, c.flags, c.pos, 4);
        for (ULONG l = 0; l < 4; ++l)
            for (ULONG k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(OutFloat(16 * l + 4 * k), c.expect[k]) << c.flags << " " << k;
    }
}

TEST_F(JitOutputTest, PlaneDistancesAndNearMask) {
    JitRunParams* p = shader_->params;
    // For the position (1, 2, 3, 1) this record gives 2 * 2 + 10 = 14 in every lane.
    const float rec[4] = {0, 2, 0, 10};
    std::memcpy(&p->planes[0], rec, 16);
    p->record_count = 1;
    JitOutputFormat f = Format(24);
    (void)f;
    const float pos[4] = {1, 2, 3, 1};
    // Plane distances are written at format offset 52's value: use 16 (after the position).
    JitOutputFormat fmt = Format(24);
    fmt.plane_distances = 16;
    Run(1, 0, pos, 1);  // establish the buffers
    // This has to follow the Run above, which writes a format of its own without plane distances.
    std::memcpy(p->format, &fmt, sizeof(fmt));
    JitOutputGenerator* g = JitOutputGenerator::Create(machine_, shader_, &info_words_, 0);
    g->params = p;
    p->flags = kJitParamPlaneDistances | kJitParamNearMask;
    p->count = 4;
    p->output = reinterpret_cast<uintptr_t>(out_);
    p->clip_buffer = reinterpret_cast<uintptr_t>(clip_);
    float* r = JitRegister(machine_, kJitPosBase, 0);
    // Only z differs between lanes. Lanes 0 and 3 lie in front of the near plane and get a full
    // mask; z = 2 is beyond w, but the near mask takes no notice of the far side.
    const float z[4] = {-1, 2, 0.5f, -1};
    for (ULONG l = 0; l < 4; ++l) {
        r[l] = 1;
        r[4 + l] = 2;
        r[8 + l] = z[l];
        r[12 + l] = 1;
    }
    // Cleared so that the flags read at the end come from this run alone.
    std::memset(p->result, 0, sizeof(p->result));
    ASSERT_EQ(JitGenerateOutputCode(g), 1u);
    RunPiece(g->copy, machine_);
    for (ULONG l = 0; l < 4; ++l) EXPECT_EQ(OutFloat(24 * l + 16), 14.0f);
    EXPECT_EQ(clip_[0], 0xFFFFFFFFu);
    EXPECT_EQ(clip_[1], 0u);
    EXPECT_EQ(clip_[2], 0u);
    EXPECT_EQ(clip_[3], 0xFFFFFFFFu);
    ULONG flags = 0;
    JitGetResultFlags(shader_, &flags);
    EXPECT_EQ(flags, 0xFFFFFFFFu);
    JitOutputGenerator::Destroy(g);
}

TEST_F(JitOutputTest, ColoursSaturateAndTextureCoordinates) {
    color_ = 16;
    tex_ = 20;
    float* d0 = JitRegister(machine_, kJitColorBase, 0);
    // Channels are clamped to 0..1 and scaled by 255 with rounding: 1.5 becomes 255, -0.2 becomes
    // 0, and 0.5 gives 127.5 and then 128, or 0x80.
    const float rgba[4] = {1.5f, -0.2f, 0.5f, 1.0f};
    float* t0 = JitRegister(machine_, kJitTexBase, 0);
    for (ULONG c = 0; c < 4; ++c)
        for (ULONG l = 0; l < 4; ++l) {
            d0[4 * c + l] = rgba[c];
            t0[4 * c + l] = float(c + 1) + 0.25f * float(l);
        }
    const float pos[4] = {0, 0, 0, 1};
    info_words_.word[15] = 1;  // oT0 written with one component
    std::memset(out_, 0xEE, sizeof(out_));
    // The stride of 36 leaves room for the position (16), the colour (4) and a full four-component
    // coordinate (16), so bytes that were not written can be told apart.
    Run(0, 0, pos, 4, 36);
    for (ULONG l = 0; l < 4; ++l) {
        uint32_t c;
        std::memcpy(&c, out_ + 36 * l + 16, 4);
        EXPECT_EQ(c, 0xFFFF0080u) << "A 255, R 255 (1.5), G 0 (-0.2), B 128";
        EXPECT_EQ(OutFloat(36 * l + 20), 1.0f + 0.25f * float(l));
        EXPECT_EQ(OutFloat(36 * l + 24), 0.0f) << "y of a one-component coordinate";
        EXPECT_EQ(out_[36 * l + 28], 0xEE) << "two floats with a zero layout upper half";
    }
    // With the shader's component count.
    layout_ = 0x10000;
    info_words_.word[15] = 3;
    Run(0, 0, pos, 4, 36);
    // Lane 2 has z = 3 + 0.25 * 2 = 3.5. The fourth float, at offset 32, stays untouched with
    // three components.
    EXPECT_EQ(OutFloat(36 * 2 + 28), 3.5f);
    EXPECT_EQ(out_[36 * 2 + 32], 0xEE);
}

TEST_F(JitOutputTest, CountAndAdvance) {
    const float pos[4] = {0, 0, 0, 1};
    struct Case {
        ULONG count, after;
    };
    // One run takes four off the count and stops at 0, so 3 becomes 0 and 9 becomes 5. The output
    // address moves by a whole group, 4 * 16 = 64 bytes, even when only three vertices were
    // written.
    for (const Case& c : {Case{3, 0}, Case{9, 5}, Case{4, 0}}) {
        Run(1, 0, pos, c.count);
        EXPECT_EQ(shader_->params->count, c.after);
        EXPECT_EQ(shader_->params->output, reinterpret_cast<uintptr_t>(out_) + 64);
    }
}

TEST_F(JitOutputTest, VariantTwoFromTheAuxBufferWithAndWithoutStaging) {
    float aux[8][4];
    for (int k = 0; k < 8; ++k) {
        // Entry k holds k and 10 * k, so the x and y found in the output tell which entry was
        // fetched.
        aux[k][0] = float(k);
        aux[k][1] = float(10 * k);
        aux[k][2] = 0.5f;
        aux[k][3] = 1.0f;
    }
    const uint16_t list[8] = {0, 2, 5, 7, 1, 1, 2, 3};
    float* d0 = JitRegister(machine_, kJitColorBase, 0);
    for (ULONG c = 0; c < 4; ++c)
        for (ULONG l = 0; l < 4; ++l) d0[4 * c + l] = 1.0f;
    color_ = 16;
    std::vector<uint8_t> results[2];
    // The staging flag changes how the vertices are written, not what is written, so both outputs
    // are kept and compared as whole buffers.
    for (ULONG flags : {0u, ULONG(kJitParamStaging)}) {
        std::memset(out_, 0xEE, sizeof(out_));
        // Both addresses are set again in each round because a run advances the index list.
        JitSetIndexBuffer(shader_, list, 3);
        JitSetAuxBuffer(shader_, aux);
        const float unused[4] = {};
        Run(2, flags, unused, 3, 20);
        const uint16_t want[3] = {0, 2, 5};
        for (ULONG l = 0; l < 3; ++l) {
            EXPECT_EQ(OutFloat(20 * l), float(want[l])) << flags;
            EXPECT_EQ(OutFloat(20 * l + 4), float(10 * want[l]));
            uint32_t c;
            std::memcpy(&c, out_ + 20 * l + 16, 4);
            EXPECT_EQ(c, 0xFFFFFFFFu);
        }
        // Three vertices of 20 bytes end at 60, so the group's fourth lane must leave no trace.
        for (size_t b = 60; b < sizeof(out_); ++b) ASSERT_EQ(out_[b], 0xEE) << "past the three vertices, " << flags;
        // The list moves by four 16-bit entries, 8 bytes, although only three were used.
        EXPECT_EQ(shader_->params->index_list, reinterpret_cast<uintptr_t>(list) + 8);
        EXPECT_EQ(shader_->params->aux_buffer, reinterpret_cast<uintptr_t>(aux)) << "no next group";
        results[flags ? 1 : 0].assign(out_, out_ + sizeof(out_));
    }
    EXPECT_EQ(results[0], results[1]);
    // A full group moves the aux address by 16 times the next group's first delta.
    JitSetIndexBuffer(shader_, list, 8);
    JitSetAuxBuffer(shader_, aux);
    const float unused[4] = {};
    Run(2, kJitParamStaging, unused, 8, 20);
    // Entry 4 of the list, the first of the next group, is 1, so the address moves by 16 * 1
    // bytes.
    EXPECT_EQ(shader_->params->aux_buffer, reinterpret_cast<uintptr_t>(aux) + 16);
}

TEST_F(JitOutputTest, OutputDeclarationsTakeTheFormatOffsets) {
    JitRunParams* p = shader_->params;
    JitOutputFormat f = Format(40);
    f.point_size = 16;
    f.color[1] = 20;
    f.texture[2] = 24;
    std::memcpy(p->format, &f, sizeof(f));
    // A declaration packs the offset in the low 9 bits, the usage from bit 9 and the usage index
    // from bit 13. Usage 5, index 2, offset 7 packs to 0x4A07.
    auto decl = [](ULONG usage, ULONG index, ULONG offset) { return usage << 9 | index << 13 | offset; };
    const ULONG in[6] = {decl(0, 0, 77), decl(4, 0, 5), decl(10, 1, 6), decl(5, 2, 7), decl(0, 1, 8), decl(11, 0, 9)};
    std::memcpy(p->output_decls, in, sizeof(in));
    p->output_decl_count = 6;
    JitRoutineInfo info = {};
    info.word[1] = 1;  // oPts
    info.word[3] = 1;  // oD1
    info.word[9] = 1;  // oT2
    JitOutputGenerator* g = JitOutputGenerator::Create(machine_, shader_, &info, 0);
    g->params = p;
    // Only the declarations are rewritten here; no code is generated or run.
    JitApplyOutputDeclarations(g);
    // Position 0, point size, colour 1 and texture 2 take their format offsets, so 0x4A07 becomes
    // 0x4A18 with offset 24. Position 1 and usage 11 match none of these and keep 8 and 9.
    const ULONG want[6] = {decl(0, 0, 0), decl(4, 0, 16), decl(10, 1, 20), decl(5, 2, 24), decl(0, 1, 8),
                           decl(11, 0, 9)};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p->output_decls[i], want[i]) << i;
    JitOutputGenerator::Destroy(g);
}

}  // namespace
}  // namespace jittest
