// The decode engine's refusals: a macroblock whose samples lie outside its
// picture or outside video memory writes nothing and goes to the fault log,
// as do residual words without a macroblock and the motion it does not
// execute; level-2 words are recorded, not executed. (Decoded pictures are
// checked end to end in tests/e2e/d3d_decode.)
#include <algorithm>
#include <cstring>

#include "nivra/video_decode_words.h"
#include "platform/chip/video_decode_engine.h"
#include "tests/platform/chip/chip_fixture.h"

namespace {

using namespace nivra;

constexpr uint32_t kPitch = 64, kLines = 32;  // a 64 x 32 picture
// A picture takes 64 * 32 * 3 / 2 = 3072 bytes, luma followed by half as much chroma, so the two
// areas do not overlap.
constexpr uint32_t kTarget = 0x10000, kReference = 0x20000;
constexpr uint8_t kUntouched = 0x5A;
// A picture whose chroma plane would end past the chip's 32 MB.
constexpr uint32_t kNearEnd = (32u << 20) - 0x400;

class VideoDecodeEngineTest : public ChipTest {
public:
    void SetUp() override {
        ChipTest::SetUp();
        Create();
        plat::ChipAddVideoDecode(chip);
        engine = plat::ChipVideoDecodeOf(chip);
        ASSERT_NE(engine, nullptr);
        std::memset(chip->FrameBuffer() + kTarget, kUntouched, kPitch * kLines * 3 / 2);
        std::memset(chip->FrameBuffer() + kReference, 77, kPitch * kLines * 3 / 2);
        Picture(kTarget, kReference);
    }
    void W(uint32_t reg, uint32_t value) { chip->WindowWrite(reg, value); }
    void Picture(uint32_t target, uint32_t reference, uint32_t structure = kVdFramePicture) {
        // Sets up the whole picture state, so a test can call it again to undo an earlier change
        // of pitch or addresses. The four address registers are target luma, target chroma,
        // reference luma and reference chroma, with each chroma plane directly behind its luma.
        W(kVdRegMode, 64);
        W(kVdRegMode, 1);
        W(kVdRegPitch, VdPitchWord(kPitch));
        W(kVdRegTargetLuma, target);
        W(kVdRegTargetLuma + 4, target + kPitch * kLines);
        W(kVdRegTargetLuma + 8, reference);
        W(kVdRegTargetLuma + 12, reference + kPitch * kLines);
        W(kVdRegControl, structure << kVdControlStructureShift | 2 << 4);
    }
    // A forward frame-motion macroblock at (column, row) without residual.
    void Forward(uint32_t column, uint32_t row, int vx, int vy, uint32_t motion = kVdMotionFrame) {
        // The casts to 16 bits keep a negative x from spilling into the y half: (2, -2) packs to
        // 0xFFFE0002. The vectors go first, because the macroblock word is what makes the engine
        // predict with them.
        W(kVdRegVector, uint32_t(uint16_t(vx)) | uint32_t(uint16_t(vy)) << 16);
        W(kVdRegVector, 0);
        W(kVdRegMacroblock, column | row << kVdMbRowShift | motion << kVdMbMotionTypeShift | kVdMbForward);
    }
    bool TargetUntouched() const {
        const uint8_t* t = chip->FrameBuffer() + kTarget;
        return std::all_of(t, t + kPitch * kLines * 3 / 2, [](uint8_t b) { return b == kUntouched; });
    }

    plat::ChipVideoDecode* engine = nullptr;
};

TEST_F(VideoDecodeEngineTest, AMacroblockInsideItsPicturePredicts) {
    Forward(1, 1, 2, -2);
    EXPECT_EQ(engine->FaultText(), "");
    EXPECT_EQ(engine->Stats().macroblocks, 1u);
    EXPECT_EQ(chip->FrameBuffer()[kTarget + 16 * kPitch + 16], 77);
    EXPECT_EQ(chip->FrameBuffer()[kTarget + 16 * kPitch + 15], kUntouched);
}

// A bottom-field picture predicted from the reference's top field: only
// the target's odd lines are written, with the top field's samples.
TEST_F(VideoDecodeEngineTest, FieldPictureWritesItsOwnField) {
    uint8_t* ref = chip->FrameBuffer() + kReference;
    for (uint32_t line = 0; line < kLines * 3 / 2; ++line) {
        const bool chroma = line >= kLines;
        std::memset(ref + line * kPitch, line % 2 ? (chroma ? 220 : 200) : (chroma ? 20 : 10), kPitch);
    }
    Picture(kTarget, kReference, 2);
    W(kVdRegRefSel[0], 0);
    Forward(0, 0, 0, 0, kVdMotionField);
    ASSERT_EQ(engine->FaultText(), "");
    const uint8_t* t = chip->FrameBuffer() + kTarget;
    // The 16 lines of a field macroblock are spread over 32 picture lines. The odd ones take 10
    // from the top field, the even ones stay untouched, and column 16 is already outside the
    // macroblock.
    for (uint32_t line = 0; line < kLines; ++line) {
        EXPECT_EQ(t[line * kPitch], line % 2 ? 10 : kUntouched) << line;
        EXPECT_EQ(t[line * kPitch + 16], kUntouched) << line;
    }
    for (uint32_t line = 0; line < kLines / 2; ++line) {
        EXPECT_EQ(t[(kLines + line) * kPitch + 15], line % 2 ? 20 : kUntouched) << line;  // Cr of pair 7
        EXPECT_EQ(t[(kLines + line) * kPitch + 16], kUntouched) << line;
    }
}

TEST_F(VideoDecodeEngineTest, RefusalsWriteNothing) {
    struct Case {
        const char* what;
        void (*run)(VideoDecodeEngineTest* t);
        const char* fault;
    };
    const Case cases[] = {
        {"vector left of the picture", [](VideoDecodeEngineTest* t) { t->Forward(0, 0, -1, 0); }, "outside the picture"},
        {"half sample past the bottom", [](VideoDecodeEngineTest* t) { t->Forward(3, 1, 0, 1); }, "outside the picture"},
        {"macroblock past the picture", [](VideoDecodeEngineTest* t) { t->Forward(4, 0, 0, 0); }, "outside the target"},
        {"target beyond video memory",
         [](VideoDecodeEngineTest* t) {
             // From kNearEnd 1024 bytes are left. The luma of macroblock (0, 0) still fits in its
             // 16 lines of 64, but the chroma plane starts 2048 bytes on, beyond memory, and the
             // luma must not be written either.
             t->Picture(kNearEnd, kReference);
             t->Forward(0, 0, 0, 0);
         },
         "outside the target"},
        {"reference beyond video memory",
         [](VideoDecodeEngineTest* t) {
             t->Picture(kTarget, kNearEnd);
             t->Forward(0, 0, 0, 0);
         },
         "outside the picture"},
        {"no pitch",
         [](VideoDecodeEngineTest* t) {
             t->W(kVdRegPitch, 0);
             t->Forward(0, 0, 0, 0);
         },
         "no pitch"},
        {"dual prime", [](VideoDecodeEngineTest* t) { t->Forward(1, 1, 0, 0, kVdMotionDual); }, "not executed"},
        {"16x8 motion in a field picture",
         [](VideoDecodeEngineTest* t) {
             // In a field picture the motion type value used for frame motion selects 16x8 motion,
             // which the engine refuses.
             t->Picture(kTarget, kReference, 1);
             t->Forward(1, 0, 0, 0, kVdMotionFrame);
         },
         "not executed"},
        {"residual without a macroblock", [](VideoDecodeEngineTest* t) { t->W(kVdRegResidual, 0x01020304); },
         "without a macroblock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case may leave a bad pitch or address behind, so each one starts with an empty fault
        // log and a fresh picture.
        engine->ClearFaults();
        Picture(kTarget, kReference);
        c.run(this);
        const auto faults = engine->Faults();
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_NE(faults[0].find(c.fault), std::string::npos) << faults[0];
        EXPECT_TRUE(TargetUntouched());
    }
    // Refused macroblocks are not counted, over all the cases together.
    EXPECT_EQ(engine->Stats().macroblocks, 0u);
}

TEST_F(VideoDecodeEngineTest, LevelTwoWordsAreRecordedNotExecuted) {
    W(kVdRegMode, 3);
    W(kVdRegMacroblock, kVdMbIntra | 0x3Fu << kVdMbPatternShift);
    W(kVdRegRunLevel, 0x40005);
    EXPECT_EQ(engine->Stats().macroblocks, 0u);
    // The macroblock word and the run-level word are recorded; the mode write that switches to
    // level 2 is not. The last value also stays readable through RegisterValue.
    EXPECT_EQ(engine->Stats().recorded_words, 2u);
    EXPECT_EQ(engine->FaultText(), "");
    EXPECT_TRUE(TargetUntouched());
    EXPECT_EQ(engine->RegisterValue(kVdRegRunLevel), 0x40005u);
}

}  // namespace
