// The reference rasterizer the frame tests compare with, checked against
// hand-made pixels: coverage and the top-left rule, interpolation, texture
// sampling, the depth test, blending, and the comparison itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ref_raster.h"

namespace {

using namespace ref_raster;

struct P {
    double x, y;
};

Vertex At(P p, Color c = {1, 1, 1, 1}) {
    Vertex v;
    v.x = p.x;
    v.y = p.y;
    v.diffuse = c;
    return v;
}

// The image's pixels as rows of '#' (written) and '.' (not).
std::string Written(const Image& im) {
    std::string out;
    for (uint32_t y = 0; y < im.height; ++y) {
        for (uint32_t x = 0; x < im.width; ++x) out += im.owner[y * im.width + x] >= 0 ? '#' : '.';
        out += '\n';
    }
    return out;
}

// Two triangles of a quad, split along either diagonal, drawn with additive
// blending of one step: a pixel drawn twice shows 2.
TEST(ReferenceRaster, TwoTrianglesOfAQuadCoverEachPixelOnceSplitEitherWay) {
    struct Case {
        const char* what;
        P a, b, c, d;  // clockwise
        int pixels;
    } const cases[] = {
        {"corners between centres", {0.5, 0.5}, {6.5, 0.5}, {6.5, 4.5}, {0.5, 4.5}, 24},
        {"corners on centres", {1, 1}, {5, 1}, {5, 4}, {1, 4}, 12},
        {"a diamond on centres", {4, 0}, {8, 4}, {4, 8}, {0, 4}, 32},
        {"sixteenths", {0.0625, 0.9375}, {7.4375, 0.125}, {7.25, 7.0}, {0.5, 6.8125}, 0},
    };
    for (const Case& c : cases) {
        for (int split = 0; split < 2; ++split) {
            SCOPED_TRACE(std::string(c.what) + (split ? ", split b-d" : ", split a-c"));
            Image im(10, 10);
            im.Clear(0, 1);
            State st;
            st.blend = true;
            st.src = st.dst = Blend::One;
            const Color one = {0, 0, 1 / 255.0, 0};
            const std::vector<Vertex> tris =
                split == 0 ? std::vector<Vertex>{At(c.a, one), At(c.b, one), At(c.c, one), At(c.a, one), At(c.c, one),
                                                 At(c.d, one)}
                           : std::vector<Vertex>{At(c.a, one), At(c.b, one), At(c.d, one), At(c.b, one), At(c.c, one),
                                                 At(c.d, one)};
            DrawTriangles(&im, st, tris);
            int once = 0;
            for (uint32_t v : im.argb) {
                EXPECT_LE(v, 1u);
                once += v == 1;
            }
            if (c.pixels) {
                EXPECT_EQ(once, c.pixels);
            }
            // The same quad as one polygon covers the same pixels.
            if (split == 1) continue;
            Image other(10, 10);
            other.Clear(0, 1);
            DrawTriangles(&other, st,
                          {At(c.a, one), At(c.b, one), At(c.d, one), At(c.b, one), At(c.c, one), At(c.d, one)});
            EXPECT_EQ(Written(im), Written(other));
        }
    }
}

TEST(ReferenceRaster, PixelsOnAnEdgeAreDrawnOnlyForTopAndLeftEdges) {
    struct Case {
        const char* what;
        P a, b, c;
        const char* rows;
    } const cases[] = {
        // Top and left edges through centres are in, the long edge is out.
        {"upper left half", {0, 0}, {4, 0}, {0, 4}, "####.\n###..\n##...\n#....\n.....\n"},
        {"the same, counter-clockwise", {0, 0}, {0, 4}, {4, 0}, "####.\n###..\n##...\n#....\n.....\n"},
        // The long edge is its left edge: in; the right and bottom are out.
        {"lower right half", {4, 0}, {4, 4}, {0, 4}, ".....\n...#.\n..##.\n.###.\n.....\n"},
        // A sixteenth to the right leaves column 0 out.
        {"moved a sixteenth", {0.0625, 0}, {4.0625, 0}, {0.0625, 4}, ".####\n.###.\n.##..\n.#...\n.....\n"},
        {"no area", {0, 0}, {2, 2}, {4, 4}, ".....\n.....\n.....\n.....\n.....\n"},
        // Clipped to the image.
        {"partly outside", {-3, -3}, {6, -3}, {-3, 6}, "###..\n##...\n#....\n.....\n.....\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image im(5, 5);
        im.Clear(0, 1);
        DrawTriangles(&im, State{}, {At(c.a), At(c.b), At(c.c)});
        EXPECT_EQ(Written(im), c.rows);
    }
}

TEST(ReferenceRaster, CullModesDropTheirWinding) {
    const P a = {0, 0}, b = {4, 0}, c = {0, 4};  // clockwise on screen
    for (Cull cull : {Cull::None, Cull::Cw, Cull::Ccw}) {
        for (bool reversed : {false, true}) {
            Image im(5, 5);
            im.Clear(0, 1);
            State st;
            st.cull = cull;
            DrawTriangles(&im, st, reversed ? std::vector<Vertex>{At(a), At(c), At(b)} : std::vector<Vertex>{At(a), At(b), At(c)});
            const bool drawn = cull == Cull::None || (cull == Cull::Cw) == reversed;
            EXPECT_EQ(im.owner[0] >= 0, drawn) << int(cull) << " " << reversed;
        }
    }
}

// Depth is linear on screen; colour and coordinates are weighted by 1/w.
TEST(ReferenceRaster, ValuesArePerspectiveCorrectAndDepthIsLinearOnScreen) {
    Vertex a = At({0, 0}, {0, 0, 0, 1}), b = At({8, 0}, {1, 0, 0, 1}), c = At({0, 8}, {0, 0, 1, 1});
    b.rhw = 0.25;
    b.z = 1;
    b.tex[0][0] = 1;
    c.tex[1][1] = 1;
    struct Seen {
        double z, u, red, blue, v1;
    };
    std::vector<Seen> seen(64, {-1, -1, -1, -1, -1});
    State st;
    st.shader = [&](const Fragment& f, Color* out) {
        seen[f.y * 8 + f.x] = {f.z, f.tex[0][0], f.diffuse.r, f.diffuse.b, f.tex[1][1]};
        *out = f.diffuse;
        return true;
    };
    Image im(8, 8);
    im.Clear(0, 1);
    DrawTriangles(&im, st, {a, b, c});
    // (4, 0): half way to b on screen; with b's w of 4 the value is
    // 0.5 * 0.25 / (0.5 + 0.5 * 0.25) = 0.2 of b's.
    const Seen& mid = seen[4];
    EXPECT_DOUBLE_EQ(mid.z, 0.5);
    EXPECT_DOUBLE_EQ(mid.u, 0.2);
    EXPECT_DOUBLE_EQ(mid.red, 0.2);
    EXPECT_EQ(im.At(4, 0), 0xFF330000u);  // 0.2 * 255 = 51
    // (0, 4): both ends at w 1, plain halves.
    EXPECT_DOUBLE_EQ(seen[4 * 8].blue, 0.5);
    EXPECT_DOUBLE_EQ(seen[4 * 8].v1, 0.5);
    // (2, 2): screen weights a 1/2, b 1/4, c 1/4; by 1/w 1/2, 1/16, 1/4.
    EXPECT_DOUBLE_EQ(seen[2 * 8 + 2].z, 0.25);
    EXPECT_NEAR(seen[2 * 8 + 2].red, (1.0 / 16) / (13.0 / 16), 1e-12);
    EXPECT_NEAR(seen[2 * 8 + 2].blue, (4.0 / 16) / (13.0 / 16), 1e-12);
    // A corner keeps its vertex's colour.
    EXPECT_EQ(im.At(0, 0), 0xFF000000u);
}

TEST(ReferenceRaster, TexturesSampleByFilterAndAddressMode) {
    const uint32_t A = 0xFF000000, B = 0xFFFF0000, C = 0xFF00FF00, D = 0xFF0000FF;
    Texture t;
    t.width = t.height = 2;
    t.argb = {A, B, C, D};
    struct Case {
        Filter filter;
        Address mode;
        double u, v;
        uint32_t want;
    } const cases[] = {
        {Filter::Point, Address::Wrap, 0.25, 0.25, A},
        {Filter::Point, Address::Wrap, 0.75, 0.25, B},
        {Filter::Point, Address::Wrap, 0.25, 0.75, C},
        {Filter::Point, Address::Wrap, 0.99, 0.99, D},
        {Filter::Point, Address::Wrap, 1.25, 0.25, A},
        {Filter::Point, Address::Wrap, -0.25, 0.25, B},
        {Filter::Point, Address::Mirror, 1.25, 0.25, B},
        {Filter::Point, Address::Mirror, -0.25, 0.25, A},
        {Filter::Point, Address::Mirror, 2.25, 0.25, A},
        {Filter::Point, Address::Clamp, 1.25, 0.25, B},
        {Filter::Point, Address::Clamp, -0.25, 0.25, A},
        // At a texel centre bilinear is that texel; half way it is the mean.
        {Filter::Linear, Address::Wrap, 0.25, 0.25, A},
        {Filter::Linear, Address::Wrap, 0.5, 0.25, 0xFF800000},
        {Filter::Linear, Address::Wrap, 0.5, 0.5, 0xFF404040},
        {Filter::Linear, Address::Wrap, 0.375, 0.25, 0xFF400000},  // a quarter to B: 63.75
        // At u 0 the left neighbour is texel -1: B wrapped, A clamped.
        {Filter::Linear, Address::Wrap, 0.0, 0.25, 0xFF800000},
        {Filter::Linear, Address::Clamp, 0.0, 0.25, A},
        {Filter::Linear, Address::Mirror, 0.0, 0.25, A},
    };
    for (const Case& c : cases) {
        t.filter = c.filter;
        t.address_u = t.address_v = c.mode;
        EXPECT_EQ(ToArgb(t.Sample(c.u, c.v)), c.want) << int(c.filter) << " " << int(c.mode) << " " << c.u;
    }
    // The modulating shader multiplies by the diffuse colour.
    t.filter = Filter::Point;
    Fragment f;
    f.diffuse = {0.5, 0.5, 0.5, 0.5};
    f.tex[1][0] = 0.75;
    f.tex[1][1] = 0.25;
    Color out;
    ASSERT_TRUE(Modulate(&t, 1)(f, &out));
    EXPECT_EQ(ToArgb(out), 0x80800000u);
}

// A one-pixel triangle around (1, 1) at depth z.
std::vector<Vertex> Dot(double z, Color c) {
    std::vector<Vertex> v = {At({0.5, 0.5}, c), At({2.5, 0.5}, c), At({0.5, 2.5}, c)};
    for (Vertex& x : v) x.z = z;
    return v;
}

TEST(ReferenceRaster, DepthFunctionsCompareWithTheStoredDepth) {
    struct Case {
        Cmp f;
        bool less, equal, greater;
    } const cases[] = {
        {Cmp::Never, false, false, false},  {Cmp::Less, true, false, false},    {Cmp::Equal, false, true, false},
        {Cmp::LessEqual, true, true, false}, {Cmp::Greater, false, false, true}, {Cmp::NotEqual, true, false, true},
        {Cmp::GreaterEqual, false, true, true}, {Cmp::Always, true, true, true},
    };
    for (const Case& c : cases) {
        const double zs[3] = {0.25, 0.5, 0.75};
        const bool want[3] = {c.less, c.equal, c.greater};
        for (int i = 0; i < 3; ++i) {
            Image im(3, 3);
            im.Clear(0, 0.5);
            State st;
            st.depth_test = true;
            st.depth_func = c.f;
            DrawTriangles(&im, st, Dot(zs[i], {1, 0, 0, 1}));
            EXPECT_EQ(im.At(1, 1) != 0, want[i]) << int(c.f) << " at z " << zs[i];
        }
    }
    // A write moves the stored depth; without it the next test sees 0.5; with
    // the test off nothing is compared.
    for (int mode = 0; mode < 3; ++mode) {
        Image im(3, 3);
        im.Clear(0, 0.5);
        State st;
        st.depth_test = mode < 2;
        st.depth_write = mode == 0;
        st.depth_func = Cmp::Less;
        DrawTriangles(&im, st, Dot(0.25, {1, 0, 0, 1}));
        DrawTriangles(&im, st, Dot(0.75, {0, 1, 0, 1}));  // behind both
        DrawTriangles(&im, st, Dot(0.4, {0, 0, 1, 1}));
        const uint32_t want[3] = {0xFFFF0000, 0xFF0000FF, 0xFF0000FF};
        EXPECT_EQ(im.At(1, 1), want[mode]) << mode;
    }
}

TEST(ReferenceRaster, BlendFactorsAndOperations) {
    // Source (255, 102, 51, alpha 51) in steps of 255 over the stored
    // 0x80402010 (alpha 128, red 64, green 32, blue 16).
    const Color src = {1.0, 0.4, 0.2, 0.2};
    struct Case {
        const char* what;
        Blend s, d;
        BlendOp op;
        bool alpha;  // the target has alpha
        uint32_t want;
    } const cases[] = {
        {"source alpha over", Blend::SrcAlpha, Blend::InvSrcAlpha, BlendOp::Add, true, 0x71662E17},
        {"one + one, saturated", Blend::One, Blend::One, BlendOp::Add, true, 0xB3FF8643},
        {"subtract", Blend::One, Blend::One, BlendOp::Subtract, true, 0x00BF4623},
        {"reverse subtract", Blend::One, Blend::One, BlendOp::RevSubtract, true, 0x4D000000},
        {"min ignores factors", Blend::Zero, Blend::Zero, BlendOp::Min, true, 0x33402010},
        {"max", Blend::Zero, Blend::Zero, BlendOp::Max, true, 0x80FF6633},
        {"modulate by the target", Blend::DestColor, Blend::Zero, BlendOp::Add, true, 0x1A400D03},
        {"source colour", Blend::SrcColor, Blend::InvSrcColor, BlendOp::Add, true, 0x71FF3C17},
        {"target alpha", Blend::DestAlpha, Blend::InvDestAlpha, BlendOp::Add, true, 0x59A04322},
        {"saturated source alpha", Blend::SrcAlphaSat, Blend::One, BlendOp::Add, true, 0xB373341A},
        {"inverse target colour", Blend::InvDestColor, Blend::Zero, BlendOp::Add, true, 0x19BF5930},
        {"no alpha: the target's reads 1", Blend::DestAlpha, Blend::InvDestAlpha, BlendOp::Add, false, 0xFFFF6633},
    };
    for (const Case& c : cases) {
        Image im(3, 3, c.alpha);
        im.Clear(0x80402010, 1);
        State st;
        st.blend = true;
        st.src = c.s;
        st.dst = c.d;
        st.op = c.op;
        DrawTriangles(&im, st, Dot(0, src));
        EXPECT_EQ(im.At(1, 1), c.want) << c.what;
    }
    Image im(3, 3);
    im.Clear(0x80402010, 1);
    DrawTriangles(&im, State{}, Dot(0, src));
    EXPECT_EQ(im.At(1, 1), 0x33FF6633u) << "blending off";
}

// Direct3D 9's viewport mapping, and the clip of a triangle at z = 0: the
// vertex behind is replaced by the two points where its edges cross, the
// values there linear in clip space.
TEST(ReferenceRaster, ClipToScreenMapsToTheViewportAndCutsAtTheNearPlane) {
    const Viewport vp = {8, 4, 64, 32, 0.25, 0.75};
    ClipVertex a, b, c;
    a.x = -2, a.y = 2, a.z = 1, a.w = 2;        // (-1, 1, 0.5) after the divide
    b.x = 1, b.y = 0, b.z = 0.5, b.w = 1;       // (1, 0, 0.5)
    c.x = 0, c.y = -1, c.z = 0.25, c.w = 1;     // (0, -1, 0.25)
    const std::vector<Vertex> in = ClipToScreen({a, b, c}, vp);
    ASSERT_EQ(in.size(), 3u);
    const double want[3][4] = {{8, 4, 0.5, 0.5}, {72, 20, 0.5, 1}, {40, 36, 0.375, 1}};  // x, y, z, 1/w
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(in[i].x, want[i][0]) << i;
        EXPECT_DOUBLE_EQ(in[i].y, want[i][1]) << i;
        EXPECT_DOUBLE_EQ(in[i].z, want[i][2]) << i;
        EXPECT_DOUBLE_EQ(in[i].rhw, want[i][3]) << i;
    }
    // a behind the near plane (z = -1, w = 1), red; b and c in front, blue:
    // the edges c-a and a-b both cross z = 0 half way.
    a.x = 0, a.y = 0, a.z = -1, a.w = 1, a.diffuse = {1, 0, 0, 1};
    b.z = 1, b.w = 2, b.diffuse = {0, 0, 1, 1};
    c.z = 1, c.diffuse = {0, 0, 1, 1};
    const std::vector<Vertex> cut = ClipToScreen({a, b, c}, {0, 0, 2, 2, 0, 1});
    ASSERT_EQ(cut.size(), 6u);  // a quadrilateral, two triangles
    for (const Vertex& v : cut) EXPECT_GE(v.z, 0.0);
    int on_plane = 0;
    for (const Vertex& v : cut)
        if (v.z == 0.0) {
            ++on_plane;
            EXPECT_DOUBLE_EQ(v.diffuse.r, v.diffuse.b);  // half way from red to blue
        }
    EXPECT_EQ(on_plane, 3);  // the two crossings, one shared by both triangles
}

// Table fog of z and of w (1 / the interpolated 1/w), linear: a triangle of
// z 0.5 and w 4 (1/w 0.25) everywhere under fog from 0 to 8.
TEST(ReferenceRaster, TableFogTakesZOrW) {
    for (bool of_w : {false, true}) {
        SCOPED_TRACE(of_w ? "w" : "z");
        Image img(4, 4);
        img.Clear(0, 1);
        State st;
        st.fog = Fog::Linear;
        st.fog_of_w = of_w;
        st.fog_start = 0, st.fog_end = 8;
        st.fog_color = {0, 0, 0, 1};
        Vertex v[3];
        const double xy[3][2] = {{0, 0}, {8, 0}, {0, 8}};
        for (int i = 0; i < 3; ++i) v[i].x = xy[i][0], v[i].y = xy[i][1], v[i].z = 0.5, v[i].rhw = 0.25;
        DrawTriangles(&img, st, {v[0], v[1], v[2]});
        // f = (8 - 0.5) / 8 = 0.9375 (239) or (8 - 4) / 8 = 0.5 (128).
        EXPECT_EQ(img.At(1, 1), of_w ? 0xFF808080u : 0xFFEFEFEFu);
    }
}

TEST(ReferenceRaster, TheComparisonToleratesSmallStepsAndFewEdgePixels) {
    Image ref(8, 8);
    ref.Clear(0xFF000000, 1);
    DrawTriangles(&ref, State{}, {At({1, 1}), At({7, 1}), At({7, 7}), At({1, 1}), At({7, 7}), At({1, 7})});
    const Tolerance tol = {2, 1};
    std::vector<uint32_t> frame = ref.argb;
    EXPECT_TRUE(Compare(ref, frame, tol).Within(tol));
    frame[3 * 8 + 5] -= 2;  // inside the second triangle... by two steps: fine
    Comparison c = Compare(ref, frame, tol);
    EXPECT_TRUE(c.Within(tol)) << c.report;
    EXPECT_EQ(c.max_channel, 2);
    frame[3 * 8 + 5] -= 1;  // three steps
    c = Compare(ref, frame, tol);
    EXPECT_EQ(c.interior, 1u);
    EXPECT_FALSE(c.Within(tol));
    EXPECT_NE(c.report.find("(5, 3): reference FFFFFFFF, frame FFFFFFFC"), std::string::npos) << c.report;
    frame = ref.argb;
    frame[0] = 0xFFFFFFFF;  // beside the quad's corner: an edge pixel
    c = Compare(ref, frame, tol);
    EXPECT_EQ(c.edge, 1u);
    EXPECT_EQ(c.interior, 0u);
    EXPECT_TRUE(c.Within(tol)) << c.report;
    frame[2 * 8 + 3] = 0;  // beside the shared diagonal
    c = Compare(ref, frame, tol);
    EXPECT_EQ(c.edge, 2u);
    EXPECT_FALSE(c.Within(tol));
    EXPECT_NE(c.report.find("  2\t...e...."), std::string::npos) << c.report;
}

}  // namespace
