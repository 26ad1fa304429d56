// The layer's video-process blit against a recording slot 30: the
// background colour in each target format (BT.601 studio-range colours
// worked out below), the mode word and flags per device and sample format,
// the fill rectangle, the sample records, and a three-reference bob blit
// with too few samples refused before the slot.
#include "layer/video/video_process_blt.h"
#include "tests/layer/video/video_fixture.h"

namespace {

using namespace video_test;

constexpr ULONG kR5G6B5 = 0x1018, kX1R5G5B5 = 0x101A, kYuy2 = 0x1023, kX8R8G8B8 = 0x2031, kA8R8G8B8 = 0x2030,
                kNv12 = 0x80B;

// Copies taken while the slot runs, because the pointers handed to it need not stay valid once the
// blit returns. Tests reset it to empty values before checking that a refused request made no
// call.
struct Recorded {
    int calls = 0;
    VideoBltTarget target = {};
    std::vector<VideoBltRecord> records;
    SurfaceObject* first_reference = nullptr;
} g_seen;

ULONG RecordBlt(LayerContext*, const void* target, const void* samples) {
    ++g_seen.calls;
    g_seen.target = *static_cast<const VideoBltTarget*>(target);
    // The copied target still holds bare pointers to its references, so the surface is read here,
    // during the call. This needs at least one reference in each recorded blit.
    g_seen.first_reference = g_seen.target.reference[0]->surface;
    const auto* r = static_cast<const VideoBltRecord*>(samples);
    // A null sample pointer gives an empty list, whatever record_count says.
    g_seen.records.assign(r, r + (r ? g_seen.target.record_count : 0));
    return 0;
}

class VideoProcessBltTest : public VideoObjectTest {
protected:
    // The operations row is copied and only ProcessBlt is replaced, so the other slots keep their
    // functions and the original row is not altered. The object points into the fixture from here
    // on, so TearDown drops it before the fixture's members go away.
    void SetUp() override {
        VideoObjectTest::SetUp();
        if (HasFatalFailure()) return;
        v_ = Device();
        row_ = *v_->row;
        row_.ProcessBlt = RecordBlt;
        v_->row = &row_;
        g_seen = {};
        target_.s.format = kX8R8G8B8;
        for (TestSurface* s : {&a_, &b_, &c_}) s->s.format = kNv12;
    }
    void TearDown() override {
        Drop(v_);
        VideoObjectTest::TearDown();
    }
    // Requests no background: the four zeros are the background switch, Cr, Cb and Y. The samples
    // are held by value, so the pointer in the request lasts for the whole call.
    ULONG Blt(const UCHAR* device, std::vector<VideoBltSample> samples, VideoRect rect = {0, 0, 64, 48}) {
        VideoBltRequest q{&target_.s, rect, 0, 0, 0, 0, device, static_cast<ULONG>(samples.size()), samples.data()};
        return VideoProcessBlt(ctx_, &q);
    }
    VideoBltSample Sample(TestSurface& s, ULONG format, VideoRect dest = {0, 0, 64, 48}) {
        return {&s.s, format, {0, 0, 64, 48}, dest, 1.0f};
    }

    VideoObject* v_ = nullptr;
    VideoOps row_ = {};
    // The target has four bytes for each of 64 x 48 pixels; an NV12 source has 48 luma rows and 24
    // chroma rows of 64 bytes, hence 72.
    TestSurface target_{64 * 48 * 4}, a_{64 * 72}, b_{64 * 72}, c_{64 * 72};
};

TEST_F(VideoProcessBltTest, BackgroundInTheTargetFormat) {
    // Studio-range white (235, 128, 128), black (16, 128, 128) and the red of
    // 8-bit R'G'B' (254, 0, 0): Y 81, Cb 90, Cr 240.
    struct Case {
        ULONG format;
        // Listed as Y, Cb, Cr, while VideoBltBackground and the request take Cr, Cb, Y.
        UCHAR y, cb, cr;
        ULONG expected;
    };
    // The red worked through: R = 1.164 * 65 + 1.596 * 112, about 254, with G and B just below 0
    // and clamped. Five bits of 254 are 31, giving 31 << 11 = 0xF800 or 31 << 10 = 0x7C00. Alpha
    // stays 0, YUY2 packs Y, Cb, Y, Cr from the low byte up, and NV12 expects 0 even for white.
    const Case cases[] = {
        {kX8R8G8B8, 235, 128, 128, 0xFFFFFF}, {kA8R8G8B8, 16, 128, 128, 0x000000},
        {kX8R8G8B8, 81, 90, 240, 0xFE0000},   {kR5G6B5, 235, 128, 128, 0xFFFF},
        {kR5G6B5, 81, 90, 240, 0xF800},       {kX1R5G5B5, 235, 128, 128, 0x7FFF},
        {kX1R5G5B5, 81, 90, 240, 0x7C00},     {kYuy2, 81, 90, 240, 81u | 90u << 8 | 81u << 16 | 240u << 24},
        {kNv12, 235, 128, 128, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(VideoBltBackground(c.format, c.cr, c.cb, c.y), c.expected);
        target_.s.format = c.format;
        const VideoBltSample s = Sample(a_, kVideoSampleProgressive);
        VideoBltRequest q{&target_.s, {0, 0, 64, 48}, 1, c.cr, c.cb, c.y, kVideoProgressiveDevice, 1, &s};
        ASSERT_EQ(VideoProcessBlt(ctx_, &q), 0u);
        EXPECT_EQ(g_seen.target.has_fill, 1u);
        EXPECT_EQ(g_seen.target.fill_colour, c.expected);
    }
}

TEST_F(VideoProcessBltTest, ModeWordPerDeviceAndSampleFormat) {
    struct Case {
        const char* what;
        const UCHAR* device;
        std::vector<ULONG> formats;  // of samples a, b, c
        // A nonzero result means refusal, and the three values after it are then not compared.
        ULONG result, mode, flags, references;
    };
    // The three-reference words come to 0x40128 and 0x40130, since 0x28 already contains 0x8 and
    // 0x30 contains 0x10. A second progressive sample does not add a reference, and the convert
    // flag is expected only for the lone NV12 frame.
    const Case cases[] = {
        {"progressive frame", kVideoProgressiveDevice, {kVideoSampleProgressive}, 0, 0x100, kVideoBltFlagConvert, 1},
        {"progressive with a sub-stream", kVideoProgressiveDevice, {kVideoSampleProgressive, kVideoSampleProgressive},
         0, 0x100, 0, 1},
        {"bob even field", kVideoBobDevice, {kVideoSampleEvenField}, 0, 0x40108, kVideoBltFlagEvenField, 1},
        {"bob odd field", kVideoBobDevice, {kVideoSampleOddField}, 0, 0x40110, kVideoBltFlagOddField, 1},
        {"bob even first, three references", kVideoBobDevice,
         {kVideoSampleEvenFirst, kVideoSampleEvenFirst, kVideoSampleEvenFirst}, 0, 0x40100 | 0x8 | 0x28, 0, 3},
        {"bob odd first, three references", kVideoBobDevice,
         {kVideoSampleOddFirst, kVideoSampleOddFirst, kVideoSampleOddFirst}, 0, 0x40100 | 0x10 | 0x30, 0, 3},
        {"bob interleaved with two samples", kVideoBobDevice, {kVideoSampleEvenFirst, kVideoSampleEvenFirst},
         kVideoBltTooFewSamples, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_seen = {};
        std::vector<VideoBltSample> samples;
        TestSurface* surfaces[3] = {&a_, &b_, &c_};
        for (size_t i = 0; i < c.formats.size(); ++i) samples.push_back(Sample(*surfaces[i], c.formats[i]));
        ASSERT_EQ(Blt(c.device, samples), c.result);
        if (c.result) {
            EXPECT_EQ(g_seen.calls, 0);
            continue;
        }
        EXPECT_EQ(g_seen.target.mode, c.mode);
        EXPECT_EQ(g_seen.target.flags, c.flags);
        EXPECT_EQ(g_seen.target.references, c.references);
    }
    // A single progressive YUY2 sample needs no conversion; an unknown
    // device is refused.
    a_.s.format = kYuy2;
    ASSERT_EQ(Blt(kVideoProgressiveDevice, {Sample(a_, kVideoSampleProgressive)}), 0u);
    EXPECT_EQ(g_seen.target.flags, 0u);
    const UCHAR other[16] = {1};
    g_seen = {};
    EXPECT_EQ(Blt(other, {Sample(a_, kVideoSampleProgressive)}), kVideoRefused);
    EXPECT_EQ(g_seen.calls, 0);
}

// The first sample becomes the reference and only the second a record. The fill is the request's
// rectangle cut by the first sample's destination: left max(0, 10), top max(0, -5), right min(100,
// 120), bottom min(80, 50). The second sample's left edge of 4 does not widen it.
TEST_F(VideoProcessBltTest, FillRectangleAndSampleRecords) {
    VideoBltSample sub = Sample(b_, kVideoSampleProgressive, {4, 4, 20, 20});
    sub.planar_alpha = 0.5f;
    ASSERT_EQ(Blt(kVideoProgressiveDevice, {Sample(a_, kVideoSampleProgressive, {10, -5, 120, 50}), sub},
                  {0, 0, 100, 80}),
              0u);
    const VideoRect fill = g_seen.target.fill_rect;
    EXPECT_EQ(fill.left, 10);
    EXPECT_EQ(fill.top, 0);
    EXPECT_EQ(fill.right, 100);
    EXPECT_EQ(fill.bottom, 50);
    ASSERT_EQ(g_seen.records.size(), 1u);
    const VideoBltRecord& r = g_seen.records[0];
    // 0.5 * 256 = 128.
    EXPECT_EQ(r.alpha256, 128);
    EXPECT_EQ(r.surface, &b_.s);
    EXPECT_EQ(r.target, &target_.s);
    EXPECT_EQ(r.dest.right, 20);
    EXPECT_EQ(g_seen.first_reference, &a_.s);
    // Disjoint rectangles leave an empty fill.
    ASSERT_EQ(Blt(kVideoProgressiveDevice, {Sample(a_, kVideoSampleProgressive, {200, 200, 300, 300})}), 0u);
    // Plain clipping would give left 200 and right 64, a width of -136, so the result has to be
    // brought to zero width.
    EXPECT_EQ(g_seen.target.fill_rect.right - g_seen.target.fill_rect.left, 0);
}

}  // namespace
