// The generation-4 3D engine's vertex fetch and primitive assembly: the
// layout words, index data from stream 0, lines and points, the point and
// wireframe fills with their edge flags, and draws split into packets as
// the writers split them. The draws take the render target, the layout and
// the stream from the image words, as the driver sends them.
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "nivra/g4_engine_words.h"
#include "platform/chip/engine3d_internal.h"
#include "tests/platform/chip_engines/engine3d_fixture.h"

namespace engines_test {
namespace {

using namespace e3d;

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A size as the point-size words hold it: a single's bits 8-30.
uint32_t Reduced(float f) { return Bits(f) >> 8; }

struct V {
    float x, y;
    uint32_t color = 0xFFFFFFFFu;
    float rhw = 1.0f;
};

// x, y, z, 1/w, diffuse: the pre-transformed vertex of five words.
Words VertexWords(std::initializer_list<V> vs) {
    Words w;
    for (const V& v : vs)
        for (uint32_t x : {Bits(v.x), Bits(v.y), Bits(0.5f), Bits(v.rhw), v.color}) w.push_back(x);
    return w;
}

constexpr uint32_t kStream = 0x30000;  // stream 0's vertex 0
constexpr uint32_t kWire = 0x20, kPointFill = 0x10;  // word 2 fill modes
constexpr uint32_t kCull = 0x80;                     // word 1: culling on
constexpr uint32_t kSprite = 1u << 21;               // word 1: point sprites
constexpr uint32_t kNone = nivra::kG4VertexNone;

// The vertex layout words 1882 and 1883.
struct Layout {
    uint32_t words = 5, primitive = plat::kEng3dTriangleList, form = nivra::kG4DataInline;
    uint32_t diffuse = 4, specular = kNone, tex_count = 0, point_size = 0xF;
};

class Engine3dPrimitiveTest : public e3d::Engine3dFixture {
public:
    void SetUp() override {
        Engine3dFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(TargetByWords());
        Image({{2137, Reduced(1.0f)}, {2138, Reduced(1.0f)}});  // point sizes 1
        SetLayout(Layout{});
        Stream(kStream, 20);
    }

    void SetLayout(const Layout& l) {
        Image({{nivra::kG4WordVertexLayout, l.words | l.primitive << 8 | l.form << 12},
               {nivra::kG4WordVertexColors, l.diffuse | l.specular << 8 | l.tex_count << 16 | l.point_size << 20}});
    }
    void Primitive(uint32_t type) {
        Layout l;
        l.primitive = type;
        SetLayout(l);
    }
    void Stream(uint64_t address, uint32_t stride) {
        Image({{nivra::kG4WordStreamLow, uint32_t(address & 0xFFFFFF)},
               {nivra::kG4WordStreamHigh, uint32_t(address >> 24)},
               {nivra::kG4WordStreamStride, stride}});
    }

    using Engine3dFixture::Draw;
    void Draw(std::initializer_list<V> vs) { Draw(VertexWords(vs), uint32_t(vs.size())); }
    void NoFaults() { EXPECT_EQ(eng->FaultText(), ""); }

    // The fragments the rasterizer hands on, by pixel (the last of each).
    std::map<Pixel, plat::Eng3dFragment> fragments;
    void Probe() {
        plat::Engine3dBinding b;
        b.probe = [](void* user, const plat::Eng3dFragment& f) {
            static_cast<Engine3dPrimitiveTest*>(user)->fragments[{int(f.x), int(f.y)}] = f;
        };
        b.probe_user = this;
        eng->Bind3d(b);
    }
};

// The major-axis rule: along the longer axis the pixel centres from the
// first vertex on, the last excluded; across it the nearest centre, half way
// going to the greater coordinate.
TEST_F(Engine3dPrimitiveTest, LinesCoverTheirPixelsByTable) {
    struct Case {
        const char* name;
        V a, b;
        Coverage want;
    };
    const Case cases[] = {
        {"to the right", {0, 1}, {4, 1}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        {"to the left", {4, 1}, {0, 1}, {{4, 1}, {3, 1}, {2, 1}, {1, 1}}},
        {"downwards", {2, 0}, {2, 3}, {{2, 0}, {2, 1}, {2, 2}}},
        {"upwards", {2, 3}, {2, 0}, {{2, 3}, {2, 2}, {2, 1}}},
        {"a diagonal is x-major", {0, 0}, {4, 4}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"shallow, half way rounds down the screen", {0, 0}, {6, 3}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}}},
        {"steep", {1, 0}, {2, 4}, {{1, 0}, {1, 1}, {2, 2}, {2, 3}}},
        {"between centres", {0.5f, 0.25f}, {3.5f, 0.25f}, {{1, 0}, {2, 0}, {3, 0}}},
        {"clipped to the target", {-3, 2}, {20, 2}, RectCoverage(0, 2, 8, 3)},
        {"clipped, vertical", {6, -30}, {6, 30}, RectCoverage(6, 0, 7, 8)},
        {"of no length", {2, 2}, {2, 2}, {}},
        {"shorter than a pixel", {2.1f, 2}, {2.4f, 2}, {}},
    };
    Primitive(plat::kEng3dLineList);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        Draw({c.a, c.b});
        EXPECT_EQ(Covered(), c.want);
        EXPECT_TRUE(GuardIntact());
    }
    NoFaults();
}

// A strip's lines share their vertices: each pixel once, the strip's last
// vertex not drawn. A list's odd last vertex draws nothing.
TEST_F(Engine3dPrimitiveTest, LineStripsAndListsAssembleTheirLines) {
    Primitive(plat::kEng3dLineStrip);
    Draw({{0, 0}, {3, 0}, {3, 3}, {0, 3}});
    EXPECT_EQ(Covered(), Coverage({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 3}}));
    EXPECT_EQ(eng->Stats3d().pixels, 9u);

    Clear();
    Primitive(plat::kEng3dLineList);
    Draw({{0, 5}, {2, 5}, {4, 5}});
    EXPECT_EQ(Covered(), Coverage({{0, 5}, {1, 5}}));
    NoFaults();
}

// Halfway along a line from 1/w = 1 (blue 0) to 1/w = 0.25 (blue 255) blue
// is 255 * 0.125 / 0.625 = 51; linear (127.5) when a 1/w is not positive;
// the first vertex's colour with flat shading.
TEST_F(Engine3dPrimitiveTest, LineColoursArePerspectiveCorrectOrFlat) {
    Primitive(plat::kEng3dLineList);
    struct Case {
        float rhw;
        uint32_t raster;  // word 2
        uint32_t at4, at7;
    };
    const Case cases[] = {
        {0.25f, 0x30, 0xFF000033u, 0xFF0000A2u},  // at 7: 255 * 0.21875 / 0.34375 = 162.3
        {0.0f, 0x30, 0xFF000080u, 0xFF0000DFu},   // at 7: 255 * 7/8 = 223.1
        {0.25f, 0x31, 0xFF000000u, 0xFF000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rhw << " " << c.raster);
        Image({{2, c.raster}});
        Clear();
        Draw({{0, 0, 0xFF000000u, 1.0f}, {8, 0, 0xFF0000FFu, c.rhw}});
        EXPECT_EQ(At(4, 0), c.at4);
        EXPECT_EQ(At(7, 0), c.at7);
    }
    NoFaults();
}

// A point covers the pixel centres of its square, left and top edges in,
// right and bottom out; the size is the vertex's when the layout has one,
// clamped to the minimum and maximum words.
TEST_F(Engine3dPrimitiveTest, PointsCoverTheirSquaresByTable) {
    struct Case {
        float x, y;
        float size;       // the vertex's (0: the layout has none)
        float min, max;   // words 2138, 2137
        Coverage want;
    };
    const Case cases[] = {
        {2, 3, 0, 1, 1, {{2, 3}}},
        {2.5f, 3.5f, 0, 1, 1, {{2, 3}}},
        {2, 2, 0, 2, 2, RectCoverage(1, 1, 3, 3)},
        {2, 2, 0, 3, 3, RectCoverage(1, 1, 4, 4)},
        {2.5f, 2.5f, 0, 2, 2, RectCoverage(2, 2, 4, 4)},
        {0, 0, 0, 4, 4, RectCoverage(0, 0, 2, 2)},    // clipped
        {7, 7, 0, 64, 64, RectCoverage(0, 0, 8, 8)},  // larger than the target
        {2, 2, 0, 0, 0, {}},                          // of size 0
        {4, 4, 2, 1, 8, RectCoverage(3, 3, 5, 5)},    // the vertex's size
        {4, 4, 6, 1, 4, RectCoverage(2, 2, 6, 6)},    // clamped to the maximum
        {4, 4, 0.5f, 3, 8, RectCoverage(3, 3, 6, 6)}, // and to the minimum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " size " << c.size << " [" << c.min << ", " << c.max
                                        << "]");
        Layout l;
        l.primitive = plat::kEng3dPointList;
        Words data = VertexWords({{c.x, c.y}});
        if (c.size != 0) {
            l.words = 6;
            l.point_size = 5;
            data.push_back(Bits(c.size));
        }
        SetLayout(l);
        Image({{2137, Reduced(c.max)}, {2138, Reduced(c.min)}});
        Clear();
        Draw(data, 1);
        EXPECT_EQ(Covered(), c.want);
        EXPECT_TRUE(GuardIntact());
    }
    NoFaults();
}

// With point sprites on every texture coordinate runs over the point's
// square from (0, 0) at its top left, sampled at the pixel centres; off,
// the vertex's coordinates stay.
TEST_F(Engine3dPrimitiveTest, PointSpritesSpanTheTexture) {
    Probe();
    Layout l;
    l.primitive = plat::kEng3dPointList;
    l.words = 7;
    l.tex_count = 1;
    SetLayout(l);
    Image({{nivra::kG4WordTexCoordWords, 5}, {nivra::kG4WordTexCoordSizes, 1}, {2137, Reduced(4)}, {2138, Reduced(4)}});
    Words data = VertexWords({{4, 4}});
    Append(&data, {Bits(0.3f), Bits(0.7f)});

    Image({{1, kSprite}});
    Draw(data, 1);
    ASSERT_EQ(fragments.size(), 16u);
    struct Case {
        int x, y;
        float u, v;
    };
    for (const Case& c : {Case{2, 2, 0, 0}, Case{5, 3, 0.75f, 0.25f}, Case{3, 5, 0.25f, 0.75f}}) {
        const plat::Eng3dFragment& f = fragments.at({c.x, c.y});
        for (uint32_t t : {0u, 5u}) {
            EXPECT_FLOAT_EQ(f.tex[t][0], c.u) << c.x << "," << c.y << " coordinate " << t;
            EXPECT_FLOAT_EQ(f.tex[t][1], c.v) << c.x << "," << c.y << " coordinate " << t;
        }
    }

    fragments.clear();
    Image({{1, 0}});
    Draw(data, 1);
    ASSERT_EQ(fragments.size(), 16u);
    EXPECT_FLOAT_EQ(fragments.at({2, 2}).tex[0][0], 0.3f);
    EXPECT_FLOAT_EQ(fragments.at({5, 3}).tex[0][1], 0.7f);
    NoFaults();
}

// In wireframe each triangle draws its edges as lines, so the shared
// diagonal of a quad is drawn by both triangles and the outline is closed;
// culling comes first. A set-up word's edge flags (one-triangle packets of
// the edge-flag writer) leave out the edges whose bit is clear, for that
// draw only, by the order of the draw's data.
TEST_F(Engine3dPrimitiveTest, WireframeDrawsTheEdges) {
    Coverage outline;  // the box (0, 0) - (4, 4) and its diagonal
    for (int y = 0; y <= 4; ++y)
        for (int x = 0; x <= 4; ++x)
            if (x == 0 || x == 4 || y == 0 || y == 4 || x == y) outline.insert({x, y});
    Image({{2, kWire | 0x1}});  // flat: the first vertex's colour on the edges
    Draw({{0, 0, 0xFF000001u}, {4, 0, 0xFF000002u}, {4, 4, 0xFF000003u},
          {0, 0, 0xFF000004u}, {4, 4, 0xFF000005u}, {0, 4, 0xFF000006u}});
    EXPECT_EQ(Covered(), outline);
    EXPECT_EQ(At(3, 0), 0xFF000001u);
    EXPECT_EQ(At(0, 3), 0xFF000004u);
    EXPECT_EQ(eng->Stats3d().triangles, 2u);

    // The clockwise triangle culled; the counter-clockwise one drawn.
    Clear();
    Image({{1, kCull}});
    Draw({{0, 0}, {4, 0}, {0, 4}, {6, 0}, {6, 4}, {7, 0}});
    EXPECT_EQ(Covered(), Coverage({{6, 0}, {6, 1}, {6, 2}, {6, 3}, {6, 4}, {7, 1}, {7, 2}, {7, 0}}));
    Image({{1, 0}});

    // A fan's one-triangle packet: centre (0, 0), then (4, 0) and (4, 4).
    struct Case {
        uint32_t bits;  // set-up bits 9-11
        Coverage want;
    };
    const Coverage e01 = {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, e12 = {{4, 0}, {4, 1}, {4, 2}, {4, 3}},
                   e20 = {{4, 4}, {3, 3}, {2, 2}, {1, 1}};
    auto join = [](std::initializer_list<Coverage> cs) {
        Coverage all;
        for (const Coverage& c : cs) all.insert(c.begin(), c.end());
        return all;
    };
    const Case cases[] = {
        {0xE00, join({e01, e12, e20})}, {0x800, e01}, {0x400, e12}, {0x200, e20}, {0xA00, join({e01, e20})}, {0, {}},
    };
    Primitive(plat::kEng3dTriangleFan);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.bits);
        Clear();
        Draw(VertexWords({{0, 0}, {4, 0}, {4, 4}}), 3, c.bits | 0x100);  // bit 8: of the set-up image
        EXPECT_EQ(Covered(), c.want);
    }
    // The next draw without a set-up word draws every edge.
    Clear();
    Draw({{0, 0}, {4, 0}, {4, 4}});
    EXPECT_EQ(Covered(), join({e01, e12, e20}));

    // A strip's odd triangle (1, 2, 3) is drawn as (1, 3, 2); its edge 0-1
    // is still the one from vertex 1 to vertex 2, drawn from 2 on.
    Primitive(plat::kEng3dTriangleStrip);
    Clear();
    Draw(VertexWords({{0, 0}, {4, 0}, {0, 4}, {4, 4}}), 4, 0x800);
    EXPECT_EQ(Covered(), Coverage({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 4}, {1, 3}, {2, 2}, {3, 1}}));
    NoFaults();
}

// In point fill each triangle draws its vertices as points; culling first.
TEST_F(Engine3dPrimitiveTest, PointFillDrawsTheVertices) {
    Image({{2, kPointFill}});
    Draw({{1, 1, 0xFF000001u}, {5, 1, 0xFF000002u}, {1, 5, 0xFF000003u}});
    EXPECT_EQ(Covered(), Coverage({{1, 1}, {5, 1}, {1, 5}}));
    EXPECT_EQ(At(5, 1), 0xFF000002u);

    Clear();
    Image({{1, kCull}});
    Draw({{1, 1}, {5, 1}, {1, 5}});
    EXPECT_TRUE(Covered().empty());
    EXPECT_EQ(eng->Stats3d().culled, 1u);
    NoFaults();
}

// Index data: indices of 16 bits (two a word, the first in bits 0-15; with
// an odd count the last word's second half is not significant) or of 32,
// naming vertices of stream 0 at its address and stride.
TEST_F(Engine3dPrimitiveTest, IndexDataFetchTheStreamsVertices) {
    // Four corners of a quad in video memory, 6 words apart (one spare).
    const V corners[4] = {{1, 1, 0xFF000001u}, {6, 1, 0xFF000002u}, {6, 6, 0xFF000003u}, {1, 6, 0xFF000004u}};
    for (uint32_t i = 0; i < 4; ++i) {
        Words w = VertexWords({corners[i]});
        w.push_back(0xDEADBEEFu);
        std::memcpy(chip->FrameBuffer() + kStream + 24 * i, w.data(), 24);
    }
    Stream(kStream, 24);
    struct Case {
        const char* name;
        uint32_t primitive, form;
        Words data;
        uint32_t count;
    };
    const Case cases[] = {
        {"16-bit list, odd count", plat::kEng3dTriangleList, nivra::kG4DataIndex16, {0x00010000u, 0xBEEF0002u}, 3},
        {"16-bit list of two", plat::kEng3dTriangleList, nivra::kG4DataIndex16,
         {0x00010000u, 0x00000002u, 0x00030002u}, 6},
        {"32-bit list", plat::kEng3dTriangleList, nivra::kG4DataIndex32, {0, 1, 2, 0, 2, 3}, 6},
        {"16-bit strip", plat::kEng3dTriangleStrip, nivra::kG4DataIndex16, {0x00010000u, 0x00020003u}, 4},
        {"32-bit fan", plat::kEng3dTriangleFan, nivra::kG4DataIndex32, {0, 1, 2, 3}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout l;
        l.primitive = c.primitive;
        l.form = c.form;
        SetLayout(l);
        Clear();
        Draw(c.data, c.count);
        if (c.count == 3) {
            Coverage want;  // the upper right half: x >= y, the corners' colour from vertex 0
            for (const Pixel& p : RectCoverage(1, 1, 6, 6))
                if (p.first >= p.second) want.insert(p);
            EXPECT_EQ(Covered(), want);
        } else {
            EXPECT_EQ(Covered(), RectCoverage(1, 1, 6, 6));
        }
        EXPECT_EQ(At(1, 1), 0xFF000001u);
        NoFaults();
    }
}

// An index whose vertex does not lie in video memory drops the whole draw;
// index data of the wrong length or a layout the vertex cannot hold do not
// draw either.
TEST_F(Engine3dPrimitiveTest, MalformedDrawsGoToTheFaultLog) {
    const uint64_t end = chip->MemorySize();
    struct Case {
        const char* name;
        Layout layout;
        uint64_t stream;
        Words data;
        uint32_t count;
        plat::EngineFaultKind kind;
    };
    Layout i16;
    i16.form = nivra::kG4DataIndex16;
    Layout i32 = i16;
    i32.form = nivra::kG4DataIndex32;
    auto with = [](Layout l, auto change) {
        change(l);
        return l;
    };
    const Words quad = VertexWords({{0, 0}, {4, 0}, {0, 4}});
    const Case cases[] = {
        {"an index past the stream", i16, end - 60, {0x00010000u, 0x00000002u, 0x00040003u}, 6,
         plat::EngineFaultKind::BusAddress},
        {"an index far past", i32, kStream, {0, 1, 0xFFFFFFFFu}, 3, plat::EngineFaultKind::BusAddress},
        {"a stream beyond video memory", i32, end + 0x1000, {0, 1, 2}, 3, plat::EngineFaultKind::BusAddress},
        {"16-bit indices, a word too many", i16, kStream, {0x00010000u, 2, 0}, 3, plat::EngineFaultKind::BadDraw},
        {"32-bit indices, a word short", i32, kStream, {0, 1}, 3, plat::EngineFaultKind::BadDraw},
        {"unknown data form", with(i16, [](Layout& l) { l.form = 1; }), kStream, {0, 1, 2}, 3,
         plat::EngineFaultKind::BadDraw},
        {"primitive type 0", with(Layout{}, [](Layout& l) { l.primitive = 0; }), kStream, quad, 3,
         plat::EngineFaultKind::BadDraw},
        {"vertices of three words", with(Layout{}, [](Layout& l) { l.words = 3; }), kStream, Words(9, 0), 3,
         plat::EngineFaultKind::BadDraw},
        {"diffuse beyond the vertex", with(Layout{}, [](Layout& l) { l.diffuse = 5; }), kStream, quad, 3,
         plat::EngineFaultKind::BadDraw},
        {"specular beyond the vertex", with(Layout{}, [](Layout& l) { l.specular = 9; }), kStream, quad, 3,
         plat::EngineFaultKind::BadDraw},
        {"point size beyond the vertex", with(Layout{}, [](Layout& l) { l.point_size = 5; }), kStream, quad, 3,
         plat::EngineFaultKind::BadDraw},
        {"texture coordinates beyond the vertex", with(Layout{}, [](Layout& l) { l.tex_count = 1; }), kStream, quad,
         3, plat::EngineFaultKind::BadDraw},
        {"nine texture coordinates", with(Layout{}, [](Layout& l) { l.tex_count = 9; }), kStream, quad, 3,
         plat::EngineFaultKind::BadDraw},
    };
    // Three good vertices at the end of video memory, for the first case.
    const Words three = VertexWords({{0, 0}, {4, 0}, {0, 4}});
    std::memcpy(chip->FrameBuffer() + end - 60, three.data(), 60);
    std::memcpy(chip->FrameBuffer() + kStream, three.data(), 60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eng->ClearFaults();
        SetLayout(c.layout);
        // Texture coordinate 0 at word 4: with the size word 3 (four
        // components) it runs past a vertex of five words.
        Image({{nivra::kG4WordTexCoordWords, 4}, {nivra::kG4WordTexCoordSizes, 3}});
        Stream(c.stream, 20);
        Clear();
        Draw(c.data, c.count);
        EXPECT_TRUE(HasFault(c.kind)) << eng->FaultText();
        EXPECT_TRUE(Covered().empty());
        EXPECT_TRUE(GuardIntact());
    }
    // The engine goes on.
    eng->ClearFaults();
    SetLayout(i16);
    Stream(end - 60, 20);
    Clear();
    Draw({0x00010000u, 0x00000002u}, 3);
    EXPECT_EQ(Covered().size(), 10u);
    NoFaults();
}

// The layout words say where a vertex keeps its colours and coordinates:
// the diffuse colour reaches the target (white when the vertex has none),
// the specular colour, its alpha as the fog factor and the coordinates reach
// the fragment, components a coordinate lacks 0 and the fourth 1.
// Cylindrical wrap (words 1830-1831): a wrapped component goes the shorter
// way round between the vertices, 0.875 to 1.125 instead of 0.875 down to
// 0.125; the other component and sets that do not wrap interpolate as they
// are. Coordinate 0 (u, v) and 5 (u, v) in words 5-6 and 7-8, a horizontal
// line at y = 1 from u = 0.875 to u = 0.125 (v the same, 0.25 to 0.75).
TEST_F(Engine3dPrimitiveTest, CylindricalWrapTakesTheShorterWayByTable) {
    Probe();
    struct Case {
        const char* name;
        uint32_t wrap0, wrap1;     // words 1830, 1831
        float u0, v0, u5, v5;      // at pixel (4, 1), half way
    };
    const Case cases[] = {
        {"no wrap", 0, 0, 0.5f, 0.5f, 0.5f, 0.5f},
        {"set 0 wraps u", 0x8, 0, 1.0f, 0.5f, 0.5f, 0.5f},
        {"set 0 wraps v: 0.25 to 0.75 is no shorter the other way", 0x4, 0, 0.5f, 0.5f, 0.5f, 0.5f},
        {"set 5 wraps u and v", 0, 0xC0, 0.5f, 0.5f, 1.0f, 0.5f},
    };
    Layout l;
    l.words = 9;
    l.primitive = plat::kEng3dLineList;
    l.tex_count = 6;
    SetLayout(l);
    Image({{nivra::kG4WordTexCoordWords, 5 | 7 << 6 | 7 << 12 | 7 << 18}, {nivra::kG4WordTexCoordWords + 1, 7 | 7 << 6},
           {nivra::kG4WordTexCoordSizes, 0x555}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image({{1830, c.wrap0}, {1831, c.wrap1}});
        Words data;
        for (const auto& [x, u, v] : {std::tuple{0.0f, 0.875f, 0.25f}, std::tuple{8.0f, 0.125f, 0.75f}})
            Append(&data, {Bits(x), Bits(1.0f), Bits(0.5f), Bits(1.0f), 0xFFFFFFFFu, Bits(u), Bits(v), Bits(u), Bits(v)});
        fragments.clear();
        Clear();
        Draw(data, 2);
        NoFaults();
        // Pixel 4's centre is half way: u 0.875 - 0.375, or wrapped 0.875 + 0.125.
        const plat::Eng3dFragment& f = fragments.at({4, 1});
        EXPECT_NEAR(f.tex[0][0], c.u0, 1e-5) << "u0";
        EXPECT_NEAR(f.tex[0][1], c.v0, 1e-5) << "v0";
        EXPECT_NEAR(f.tex[5][0], c.u5, 1e-5) << "u5";
        EXPECT_NEAR(f.tex[5][1], c.v5, 1e-5) << "v5";
    }
}

TEST_F(Engine3dPrimitiveTest, LayoutWordsReachTheFragment) {
    Probe();
    struct Case {
        const char* name;
        uint32_t words, diffuse, specular, tex_words, sizes;  // tex_words: coordinate 0 at bits 0-5, 1 at 6-11
        uint32_t tex_count;
    };
    const Case cases[] = {
        {"colours, then two coordinates", 11, 4, 5, 6 | 8 << 6, 1 | 2 << 2, 2},
        {"coordinates, then colours", 11, 10, 9, 4 | 6 << 6, 1 | 2 << 2, 2},
        {"no colours, one coordinate of four", 8, kNone, kNone, 4, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout l;
        l.words = c.words;
        l.diffuse = c.diffuse;
        l.specular = c.specular;
        l.tex_count = c.tex_count;
        SetLayout(l);
        Image({{nivra::kG4WordTexCoordWords, c.tex_words}, {nivra::kG4WordTexCoordSizes, c.sizes}});
        // Every vertex alike: the fragment holds the vertex's values.
        Words data;
        for (const V& p : {V{0, 0}, V{8, 0}, V{0, 8}}) {
            Words v = {Bits(p.x), Bits(p.y), Bits(0.5f), Bits(1.0f)};
            v.resize(c.words, 0);
            if (c.diffuse != kNone) v[c.diffuse] = 0x80402010u;
            if (c.specular != kNone) v[c.specular] = 0x33FF6600u;
            const uint32_t t0 = c.tex_words & 0x3F, t1 = c.tex_words >> 6;
            v[t0] = Bits(0.25f);
            v[t0 + 1] = Bits(0.5f);
            if (c.tex_count == 1) {
                v[t0 + 2] = Bits(0.75f);
                v[t0 + 3] = Bits(2.0f);
            } else {
                for (uint32_t k = 0; k < 3; ++k) v[t1 + k] = Bits(1.0f + k);
            }
            Append(&data, v);
        }
        fragments.clear();
        Clear();
        Draw(data, 3);
        const plat::Eng3dFragment& f = fragments.at({2, 2});
        const bool colours = c.diffuse != kNone;
        EXPECT_EQ(At(2, 2), colours ? 0x80402010u : 0xFFFFFFFFu);
        const float specular[4] = {1.0f, 0.4f, 0.0f, 0.2f};
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(f.color[1][k], colours ? specular[k] : 0.0f, 1e-6) << k;
        EXPECT_NEAR(f.fog, colours ? 0.2f : 1.0f, 1e-6);
        const float want[2][4] = {{0.25f, 0.5f, c.tex_count == 1 ? 0.75f : 0.0f, c.tex_count == 1 ? 2.0f : 1.0f},
                                  {c.tex_count == 1 ? 0.0f : 1.0f, c.tex_count == 1 ? 0.0f : 2.0f,
                                   c.tex_count == 1 ? 0.0f : 3.0f, 1.0f}};
        for (int t = 0; t < 2; ++t)
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(f.tex[t][k], want[t][k], 1e-6) << t << "." << k;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(f.tex[7][k], k == 3 ? 1.0f : 0.0f);
    }
    NoFaults();
}

// Each packet is its own batch: a strip split as the writers split it (the
// next packet two vertices back, an even number of triangles before), a fan
// (the centre, then the last vertex of the packet before) and a line strip
// (one vertex back) draw what one packet draws, each pixel once.
TEST_F(Engine3dPrimitiveTest, PacketsSplitAsTheWritersSplitThemDrawTheSame) {
    Image({{1, kCull}, {2130, 0x100}});  // the counter-clockwise winding culled
    struct Case {
        const char* name;
        uint32_t primitive;
        std::vector<V> whole;
        std::vector<std::vector<V>> packets;
    };
    const V t0{0, 0}, t1{2, 0}, t2{5, 0}, t3{7, 0}, b0{0, 7}, b1{2, 7}, b2{5, 7}, b3{7, 7};
    const V o{0, 0}, p{7, 0}, q{7, 4}, r{5, 7}, s{0, 7};
    const Case cases[] = {
        {"triangle strip", plat::kEng3dTriangleStrip, {b0, t0, b1, t1, b2, t2, b3, t3},
         {{b0, t0, b1, t1, b2, t2}, {b2, t2, b3, t3}}},
        {"triangle fan", plat::kEng3dTriangleFan, {o, p, q, r, s}, {{o, p, q, r}, {o, r, s}}},
        {"line strip", plat::kEng3dLineStrip, {{0, 1}, {6, 1}, {6, 6}, {1, 6}, {1, 3}},
         {{{0, 1}, {6, 1}, {6, 6}}, {{6, 6}, {1, 6}, {1, 3}}}},
    };
    auto draw = [&](const std::vector<V>& vs) {
        Words w;
        for (const V& v : vs) Append(&w, VertexWords({v}));
        Draw(w, uint32_t(vs.size()));
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Primitive(k.primitive);
        Clear();
        const uint64_t before = eng->Stats3d().pixels;
        draw(k.whole);
        const Coverage whole = Covered();
        const uint64_t once = eng->Stats3d().pixels - before;
        EXPECT_EQ(once, whole.size());
        EXPECT_FALSE(whole.empty());
        Clear();
        for (const auto& packet : k.packets) draw(packet);
        EXPECT_EQ(Covered(), whole);
        EXPECT_EQ(eng->Stats3d().pixels - before - once, once);
    }
    EXPECT_EQ(eng->Stats3d().culled, 0u);
    NoFaults();
}

}  // namespace
}  // namespace engines_test
