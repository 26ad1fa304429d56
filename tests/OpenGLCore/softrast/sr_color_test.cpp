// Colour records and stores on 5-6-5 and 8-8-8-8 buffers (pitch wider than
// the row): single fragments and spans against the packing worked out here
// (round to nearest, each channel limited to its range), colour masks, the
// sixteen logic operations by table, dithering, the negative-coordinate
// test, GL_NONE, and front-and-back draws writing both buffers.
#include <cmath>

#include "tests/OpenGLCore/softrast/sr_store_fixture.h"

namespace nivra_test {
namespace {

class SoftColorTest : public SoftStoreFormatTest {
public:
    // The packed pixel of a colour: each channel rounded to nearest and
    // limited to [0, its maximum] (alpha only where the buffer has it).
    uint32_t Packed(const float* c) const {
        const double top[4] = {Is565() ? 31.0 : 255.0, Is565() ? 63.0 : 255.0, Is565() ? 31.0 : 255.0, 255.0};
        const int shift[4] = {Is565() ? 11 : 16, Is565() ? 5 : 8, 0, 24};
        uint32_t p = 0;
        for (int i = 0; i < (Is565() ? 3 : 4); ++i) {
            const double v = std::floor(std::fmin(std::fmax(double(c[i]) + 0.5, 0.0), top[i]));
            p |= uint32_t(v) << shift[i];
        }
        return p;
    }
    uint32_t AllBits() const { return Is565() ? 0xFFFFu : 0xFFFFFFFFu; }
    void StoreSpan(int x, int y, const std::vector<float>& colors, const uint32_t* mask = nullptr) {
        SoftSpan& sp = s()->span;
        sp.x = x, sp.y = y, sp.count = uint32_t(colors.size() / 4);
        sp.colors = colors.data();
        sp.mask = mask;
        sp.record = Draw();
        if (mask) Draw()->spanStoreMasked(ctx());
        else Draw()->spanStore(ctx());
    }
};

// Colours inside, on and beyond the channel ranges, NaN included.
const float kColors[][4] = {
    {0, 0, 0, 0},       {10.4f, 20.5f, 30.6f, 40.5f}, {31, 63, 31, 255},     {255, 255, 255, 255},
    {-5, -0.6f, 0.49f, -1}, {300, 70, 1e9f, 1e9f},     {NAN, 12, NAN, NAN},   {15.5f, 31.5f, 7.49f, 128},
};

TEST_P(SoftColorTest, FragmentsAndSpansPackWithEveryChannelLimited) {
    disable(GL_DITHER);
    Revalidate();
    Fill(2, 0);
    std::vector<float> span;
    for (size_t k = 0; k < std::size(kColors); ++k) {
        SoftFragment f{int(k), 1, 0, {kColors[k][0], kColors[k][1], kColors[k][2], kColors[k][3]}};
        __glSoftStoreFragment(ctx(), Draw(), &f);
        EXPECT_EQ(Get(2, int(k), 1), Packed(kColors[k])) << k;
        span.insert(span.end(), kColors[k], kColors[k] + 4);
    }
    // The span store chosen for the buffer gives the same pixels.
    if (Is565()) {
        EXPECT_EQ(Draw()->spanStore, &__glSoftStoreSpan16Fast);
    }
    StoreSpan(3, 4, span);
    for (size_t k = 0; k < std::size(kColors); ++k) EXPECT_EQ(Get(2, 3 + int(k), 4), Packed(kColors[k])) << k;
    EXPECT_EQ(Get(2, 2, 4), 0u);
    EXPECT_EQ(Get(2, 3 + int(std::size(kColors)), 4), 0u);
    // The general span stores (16-bit form, and per fragment) agree too.
    StoreSpan(3, 5, span);
    s()->span.y = 6;
    __glSoftStoreSpan16(ctx());
    if (!Is565()) {
        s()->span.y = 6;
        __glSoftStoreSpan(ctx());
    }
    for (size_t k = 0; k < std::size(kColors); ++k) EXPECT_EQ(Get(2, 3 + int(k), 6), Packed(kColors[k])) << k;
    // A full-width span reaches the last pixel of the row and no further.
    std::vector<float> row(size_t(drawable.d.width) * 4, 200.0f);
    StoreSpan(0, 7, row);
    EXPECT_EQ(Get(2, drawable.d.width - 1, 7), Packed(row.data()));
}

TEST_P(SoftColorTest, TheMaskedSpanStoresOnlyTheMaskedPixels) {
    Fill(2, 0);
    std::vector<float> span(40 * 4, 31.0f);
    const uint32_t mask[2] = {0x80000005u, 0x1u};  // pixels 0, 2, 31, 32
    StoreSpan(0, 2, span, mask);
    for (int x = 0; x < 40; ++x) EXPECT_EQ(Get(2, x, 2) != 0, x == 0 || x == 2 || x == 31 || x == 32) << x;
}

TEST_P(SoftColorTest, ColorMaskKeepsTheMaskedChannels) {
    color_mask(false, true, true, true);
    Revalidate();
    const uint32_t red = Is565() ? 0xF800u : 0xFF0000u;
    Fill(2, red);
    SoftFragment f{4, 4, 0, {0, 20, 20, 20}};
    __glSoftStoreFragment(ctx(), Draw(), &f);
    EXPECT_EQ(Get(2, 4, 4), red | (Packed(f.color) & ~red));
    if (Is565()) {
        EXPECT_EQ(Draw()->spanStore, &__glSoftStoreSpan16);  // not every channel written
    }
    std::vector<float> span(4 * 3, 7.0f);
    StoreSpan(0, 5, span);
    EXPECT_EQ(Get(2, 1, 5), red | (Packed(span.data()) & ~red));
    // GL_NONE writes nothing at all.
    color_mask(true, true, true, true);
    draw_buffer(GL_NONE);
    Revalidate();
    EXPECT_EQ(s()->fragmentStoreFn, &__glSoftStoreNothing);
    for (uint32_t slot : {0u, 2u}) {
        SoftColorBuffer* c = Slot(slot);
        EXPECT_EQ(c->writeMask, 0u);
        c->store(ctx(), c, &f);
    }
    EXPECT_EQ(Get(2, 4, 4), red | (Packed(f.color) & ~red));
}

TEST_P(SoftColorTest, LogicOperationsByTable) {
    enable(GL_COLOR_LOGIC_OP);
    const uint32_t all = AllBits();
    const float c[4] = {Is565() ? 21.0f : 0xA5, Is565() ? 42.0f : 0x3C, Is565() ? 9.0f : 0x0F, Is565() ? 255.0f : 0x96};
    const uint32_t src = Packed(c);
    const uint32_t dst = Is565() ? 0x6B35u : 0x5AC3F00Fu;
    const uint32_t expected[16] = {0,    src & dst,  src & ~dst, src,        ~src & dst,   dst,          src ^ dst,  src | dst,
                                   ~(src | dst), ~(src ^ dst), ~dst, src | ~dst, ~src, ~src | dst, ~(src & dst), ~0u};
    for (uint32_t op = 0; op < 16; ++op) {
        logic_op(GL_CLEAR + op);
        Revalidate();
        Put(2, 6, 6, dst);
        SoftFragment f{6, 6, 0, {c[0], c[1], c[2], c[3]}};
        __glSoftStoreFragment(ctx(), Draw(), &f);
        EXPECT_EQ(Get(2, 6, 6), expected[op] & all) << std::hex << GL_CLEAR + op;
        // The span form applies it alike.
        Put(2, 7, 6, dst);
        StoreSpan(7, 6, std::vector<float>(c, c + 4));
        EXPECT_EQ(Get(2, 7, 6), expected[op] & all) << std::hex << GL_CLEAR + op;
    }
    // XOR twice gives back the pixel it started from.
    logic_op(GL_CLEAR + 6);
    Revalidate();
    Put(2, 1, 1, dst);
    SoftFragment f{1, 1, 0, {c[0], c[1], c[2], c[3]}};
    __glSoftStoreFragment(ctx(), Draw(), &f);
    __glSoftStoreFragment(ctx(), Draw(), &f);
    EXPECT_EQ(Get(2, 1, 1), dst);
}

TEST_P(SoftColorTest, NegativeCoordinatesAreDroppedWhileTheTestIsOn) {
    Fill(2, 0);
    s()->modeWord |= kModeNegativeTest;
    SoftFragment f{-1, 2, 0, {31, 31, 31, 31}};
    __glSoftStoreFragment(ctx(), Draw(), &f);
    EXPECT_TRUE(PaddingIntact(2));  // the pixel before x = 0 is the previous row's padding
    EXPECT_FALSE(__glSoftPixelNonNegative(ctx(), -1, 0));
    EXPECT_TRUE(__glSoftPixelNonNegative(ctx(), 0, 0));
    std::vector<float> span(4 * 4, 31.0f);
    StoreSpan(-2, 3, span);  // pixels -2 and -1 dropped, 0 and 1 stored
    EXPECT_NE(Get(2, 0, 3), 0u);
    EXPECT_NE(Get(2, 1, 3), 0u);
    EXPECT_EQ(Get(2, 2, 3), 0u);
    s()->modeWord &= ~kModeNegativeTest;
}

TEST_P(SoftColorTest, FetchGivesBufferUnits) {
    const uint32_t pixel = Is565() ? (17u << 11 | 40u << 5 | 3u) : 0x80112233u;
    Put(2, 2, 2, pixel);
    float out[4];
    Draw()->fetch(ctx(), Draw(), 2, 2, out);
    const float want[2][4] = {{0x11, 0x22, 0x33, 0x80}, {17, 40, 3, 255}};  // no alpha bits: 255
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], want[Is565()][i]) << i;
    // Packing limits each channel to its range.
    EXPECT_EQ(__glSoftPackColor(ctx(), Draw(), -3, 300, 5), Is565() ? (63u << 5 | 5u) : (255u << 8 | 5u));
}

TEST_P(SoftColorTest, FrontAndBackDrawsWriteBothBuffers) {
    draw_buffer(GL_FRONT_AND_BACK);
    disable(GL_DITHER);
    Revalidate();
    ASSERT_EQ(s()->fragmentStoreFn, &__glSoftStoreFrontAndBack);
    Fill(0, 0);
    Fill(2, 0);
    SoftFragment f{9, 3, 0, {20, 20, 20, 20}};
    s()->fragmentFn(ctx(), Draw(), &f);
    EXPECT_EQ(Get(0, 9, 3), Packed(f.color));
    EXPECT_EQ(Get(2, 9, 3), Packed(f.color));
    // The draw's mapping held both buffers.
    const std::vector<std::string> tail(drawable.log.end() - 3, drawable.log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"map 2", "map 0", "map 6"}));
}

INSTANTIATE_TEST_SUITE_P(Formats, SoftColorTest, ::testing::Bool(), FormatName);

class SoftDitherTest : public SoftStoreTest {
public:
    SoftDitherTest() : SoftStoreTest(StoreOptions(true)) {}
};

TEST_F(SoftDitherTest, FiveSixFiveDitherByPixelPosition) {
    ASSERT_NE(s()->modeWord & kModeDither, 0u);
    ASSERT_EQ(Draw()->spanStore, &__glSoftStoreSpan16Dither);
    // Red 15.5: offset 1/32 at (0, 0) stores 15, offset 17/32 at (1, 0) 16.
    SoftFragment f{0, 0, 0, {15.5f, 0, 0, 255}};
    __glSoftStoreFragment(ctx(), Draw(), &f);
    EXPECT_EQ(Get(2, 0, 0) >> 11, 15u);
    f.x = 1;
    __glSoftStoreFragment(ctx(), Draw(), &f);
    EXPECT_EQ(Get(2, 1, 0) >> 11, 16u);
    // Every position against the matrix, and only (x & 3, y & 3) matters;
    // the span store dithers alike.
    static const int kMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const float red = 10.3f;
    std::vector<float> span;
    for (int x = 0; x < 12; ++x) span.insert(span.end(), {red, 0, 0, 255});
    for (int y = 0; y < 8; ++y) {
        SoftSpan& sp = s()->span;
        sp = SoftSpan{0, y, 12, span.data(), nullptr, Draw()};
        Draw()->spanStore(ctx());
        for (int x = 0; x < 12; ++x) {
            const double offset = (2.0 * kMatrix[y & 3][x & 3] + 1) / 32.0;
            const uint32_t want = uint32_t(std::floor(red + offset));
            EXPECT_EQ(Get(2, x, y) >> 11, want) << x << "," << y;
            SoftFragment g{x + 12, y, 0, {red, 0, 0, 255}};
            __glSoftStoreFragment(ctx(), Draw(), &g);
            EXPECT_EQ(Get(2, x + 12, y) >> 11, want) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace nivra_test
