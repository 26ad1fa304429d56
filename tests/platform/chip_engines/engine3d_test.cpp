// The generation-4 3D engine: Direct3D 9's rasterization rules on small
// targets, Gouraud and flat colours, culling, scissor, the packets of the
// generation-4 draw through the ring, and the fault log for what it cannot
// run.
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include "nivra/g4_engine_words.h"
#include "tests/platform/chip_engines/engine3d_fixture.h"

namespace engines_test {
namespace {

using namespace e3d;

struct V {
    float x, y;
    uint32_t color = 0xFFFFFFFFu;
    float rhw = 1.0f;
};

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// x, y, z, 1/w, diffuse: the pre-transformed vertex of five words.
Words VertexWords(std::initializer_list<V> vs) {
    Words w;
    for (const V& v : vs) {
        for (uint32_t x : {Bits(v.x), Bits(v.y), Bits(0.5f), Bits(v.rhw), v.color}) w.push_back(x);
    }
    return w;
}

constexpr uint32_t kCull = 0x80;       // register 1: culling on
constexpr uint32_t kCcw = 0x100;       // word 2130: the counter-clockwise winding is culled

class Engine3dTest : public e3d::Engine3dFixture {
public:
    void SetUp() override {
        Engine3dFixture::SetUp();
        eng->Enable3d();
        ASSERT_TRUE(eng->Has3d());
        Bind(plat::Engine3dFormat::A8R8G8B8);
        Clear();
        // The register image as a full upload leaves it: every channel written.
        Registers({{0x53, 0xF}});
    }

    void Bind(plat::Engine3dFormat format, uint32_t primitive = plat::kEng3dTriangleList) {
        plat::Engine3dBinding b;
        b.has_target = true;
        b.target.offset = kTarget;
        b.target.pitch = kPitch;
        b.target.width = kSize;
        b.target.height = kSize;
        b.target.format = format;
        b.primitive = primitive;
        eng->Bind3d(b);
    }

    // The CPU's road into the 3D port.
    void Registers(std::initializer_list<std::pair<uint32_t, uint32_t>> regs) {
        W(0x43C, plat::kEng3dSelectRegisters);
        for (const auto& r : regs) W(0x440, (r.first << 24) | r.second);
    }
    void Scissor(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
        W(0x43C, plat::kEng3dSelectViewport);
        for (uint32_t v : {0u, 0u, kSize, kSize, 0u, 0x8000u, 1u, left, top, right, bottom, 0u, 0u, 0u, 0u, 0u})
            W(0x440, v);
    }
    using Engine3dFixture::Draw;
    void Draw(std::initializer_list<V> vs) { Draw(VertexWords(vs), uint32_t(vs.size())); }
    void NoFaults() { EXPECT_EQ(eng->FaultText(), ""); }
};

TEST_F(Engine3dTest, TwoTrianglesOfAQuadCoverEachPixelOnce) {
    struct Case {
        float x0, y0, x1, y1;
    };
    const Case cases[] = {
        {0, 0, 4, 4},            // corners on pixel centres
        {0.5f, 0.5f, 3.5f, 3.5f},  // corners between centres
        {1.25f, 0.75f, 5.0f, 4.0625f},
        {-2, -1, 3, 2},          // partly outside: clipped
        {5, 5, 12, 11},          // past the right and bottom
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1);
        const V a{c.x0, c.y0, 0xFF000001u}, b{c.x1, c.y0, 0xFF000001u}, d{c.x1, c.y1, 0xFF000001u},
            e{c.x0, c.y1, 0xFF000001u};
        // Both diagonals, both windings.
        const V quads[4][6] = {{a, b, d, a, d, e}, {a, d, b, a, e, d}, {a, b, e, b, d, e}, {b, a, e, d, b, e}};
        for (const auto& q : quads) {
            Clear();
            Draw({q[0], q[1], q[2]});
            const Coverage first = Covered();
            Clear();
            Draw({q[3], q[4], q[5]});
            const Coverage second = Covered();
            Coverage both = first;
            for (const Pixel& p : second) EXPECT_TRUE(both.insert(p).second) << "drawn twice: " << p.first << "," << p.second;
            EXPECT_EQ(both, RectCoverage(c.x0, c.y0, c.x1, c.y1));
            EXPECT_TRUE(GuardIntact());
        }
    }
    NoFaults();
}

TEST_F(Engine3dTest, TopLeftConventionAtTheBoundary) {
    // Clockwise (0,0) (4,0) (0,4): top edge y = 0, left edge x = 0, the
    // hypotenuse x + y = 4 a bottom-right edge. Its partner (4,0) (4,4)
    // (0,4) has the hypotenuse as its top-left edge.
    struct Case {
        bool upper;
        int x, y;
        bool drawn;
    };
    const Case cases[] = {
        {true, 0, 0, true},  {true, 3, 0, true},  {true, 0, 3, true},  {true, 1, 2, true},
        {true, 2, 2, false}, {true, 1, 3, false}, {true, 4, 0, false}, {true, 0, 4, false},
        {false, 2, 2, true}, {false, 1, 3, true}, {false, 3, 1, true}, {false, 4, 2, false},
        {false, 2, 4, false}, {false, 3, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.upper ? "upper " : "lower ") << c.x << "," << c.y);
        Clear();
        if (c.upper)
            Draw({{0, 0}, {4, 0}, {0, 4}});
        else
            Draw({{4, 0}, {4, 4}, {0, 4}});
        EXPECT_EQ(At(c.x, c.y) != kGuard, c.drawn);
    }
    NoFaults();
}

TEST_F(Engine3dTest, DegenerateTrianglesDrawNothing) {
    const V cases[][3] = {
        {{1, 1}, {5, 5}, {3, 3}},        // on a line
        {{2, 2}, {2, 2}, {2, 2}},        // one point
        {{1, 1}, {6, 1}, {3, 1.02f}},    // collinear once snapped to 1/16
    };
    for (const auto& t : cases) {
        Clear();
        Draw({t[0], t[1], t[2]});
        EXPECT_TRUE(Covered().empty());
    }
    EXPECT_EQ(eng->Stats3d().degenerate, 3u);
    EXPECT_EQ(eng->Stats3d().pixels, 0u);
    NoFaults();
}

TEST_F(Engine3dTest, ClipsToTheTargetAndTheScissor) {
    // Larger than the target on three sides: the pixels with x + y < 10.
    Draw({{-10, -10}, {20, -10}, {-10, 20}});
    Coverage want;
    for (int y = 0; y < int(kSize); ++y)
        for (int x = 0; x < int(kSize); ++x)
            if (x + y < 10) want.insert({x, y});
    EXPECT_EQ(Covered(), want);
    EXPECT_TRUE(GuardIntact());

    Clear();
    Scissor(2, 1, 5, 4);
    Draw({{-10, -10}, {20, -10}, {-10, 20}});
    EXPECT_EQ(Covered(), RectCoverage(2, 1, 5, 4));
    EXPECT_TRUE(GuardIntact());
    NoFaults();
}

TEST_F(Engine3dTest, CullModeDropsTheCulledWinding) {
    struct Case {
        uint32_t control1, blend_mode;  // words 1 and 2130
        bool clockwise_drawn, counter_drawn;
    };
    const Case cases[] = {
        {0, 0, true, true},           // D3DCULL_NONE
        {kCull, 0, false, true},      // D3DCULL_CW
        {kCull, kCcw, true, false},   // D3DCULL_CCW
        {0, kCcw, true, true},        // the winding bit alone culls nothing
    };
    for (const Case& c : cases) {
        Registers({{0x01, c.control1}});
        Image({{2130, c.blend_mode}});
        Clear();
        Draw({{0, 0}, {6, 0}, {0, 6}});  // clockwise on screen
        EXPECT_EQ(!Covered().empty(), c.clockwise_drawn);
        Clear();
        Draw({{0, 0}, {0, 6}, {6, 0}});
        EXPECT_EQ(!Covered().empty(), c.counter_drawn);
    }
    NoFaults();
}

TEST_F(Engine3dTest, GouraudAndFlatColours) {
    // Red (0,0), green (8,0), blue (0,8). At (x, y) the weights are green
    // x/8, blue y/8 and red the rest; each channel rounds to the nearest.
    const V red{0, 0, 0xFFFF0000u}, green{8, 0, 0xFF00FF00u}, blue{0, 8, 0xFF0000FFu};
    Draw({red, green, blue});
    struct Case {
        int x, y;
        uint32_t want;
    };
    const Case gouraud[] = {
        {0, 0, 0xFFFF0000u},  // the red corner
        {7, 0, 0xFF20DF00u},  // red 255/8 = 31.9 -> 32, green 223.1 -> 223
        {0, 7, 0xFF2000DFu},
        {2, 2, 0xFF804040u},  // red 127.5 -> 128, green and blue 63.75 -> 64
        {3, 2, 0xFF606040u},  // red 95.6 -> 96, green 95.6 -> 96, blue 63.75 -> 64
    };
    for (const Case& c : gouraud) EXPECT_EQ(At(c.x, c.y), c.want) << c.x << "," << c.y;

    // Flat: the first vertex's colour everywhere.
    Registers({{0x02, 0x31}});
    Clear();
    Draw({green, blue, red});
    for (const Pixel& p : Covered()) EXPECT_EQ(At(p.first, p.second), 0xFF00FF00u);
    EXPECT_FALSE(Covered().empty());

    // X8R8G8B8 writes 0xFF into the fourth byte; the write mask keeps bytes.
    Registers({{0x02, 0x30}, {0x53, 0x5}});  // blue and red only
    Bind(plat::Engine3dFormat::X8R8G8B8);
    Clear();
    Draw({{0, 0, 0x10203040u}, {8, 0, 0x10203040u}, {0, 8, 0x10203040u}});
    EXPECT_EQ(At(1, 1), 0xA520A540u);
    NoFaults();
}

// Colours interpolate with the vertices' 1/w: halfway along an edge from
// 1/w = 1 (blue 0) to 1/w = 0.25 (blue 255) blue is 255 * 0.125 / 0.625 =
// 51; with a 1/w that is not positive the interpolation is linear (127.5).
TEST_F(Engine3dTest, ColoursArePerspectiveCorrect) {
    struct Case {
        float rhw;
        uint32_t want;
    };
    for (const Case& c : {Case{0.25f, 0xFF000033u}, Case{0.0f, 0xFF000080u}}) {
        Clear();
        Draw({{0, 0, 0xFF000000u, 1.0f}, {8, 0, 0xFF0000FFu, c.rhw}, {0, 8, 0xFF000000u, 1.0f}});
        EXPECT_EQ(At(4, 0), c.want) << c.rhw;
    }
    NoFaults();
}

// A strip's odd triangles are put back in the winding of the first, so
// with the counter-clockwise winding culled both halves of the quad draw; a
// flat strip triangle takes the colour of its first vertex. A fan's
// triangles share the centre.
TEST_F(Engine3dTest, StripsAndFansAssembleTheirTriangles) {
    Registers({{0x01, kCull}, {0x02, 0x31}});
    Image({{2130, kCcw}});
    Bind(plat::Engine3dFormat::A8R8G8B8, plat::kEng3dTriangleStrip);
    Draw({{0, 0, 0xFF000001u}, {4, 0, 0xFF000002u}, {0, 4, 0xFF000003u}, {4, 4, 0xFF000004u}});
    EXPECT_EQ(Covered(), RectCoverage(0, 0, 4, 4));
    EXPECT_EQ(At(0, 0), 0xFF000001u);
    EXPECT_EQ(At(3, 3), 0xFF000002u);
    EXPECT_EQ(eng->Stats3d().culled, 0u);

    Clear();
    Bind(plat::Engine3dFormat::A8R8G8B8, plat::kEng3dTriangleFan);
    Draw({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    EXPECT_EQ(Covered(), RectCoverage(0, 0, 4, 4));
    EXPECT_EQ(eng->Stats3d().triangles, 4u);
    NoFaults();
}

// The packets of the generation-4 writers through the ring: the register
// block, the viewport block and a draw packet whose data block announces its
// words, so the draw runs at its last word.
TEST_F(Engine3dTest, TheDrawPacketsThroughTheRing) {
    Ring r = MakeRing(4096);
    StartRing(r);
    Words w = {0xFE020440u, 0x43C, plat::kEng3dSelectRegisters, nivra::kCmdFiller, 0x53000000u | 0xF,
               0x01000000u, 0x02000030u};
    Pad16(&w);
    Append(&w, {0xFE03043Cu, 16, plat::kEng3dSelectViewport, nivra::kCmdFiller});
    for (uint32_t v : {0u, 0u, kSize, kSize, 0u, 0x8000u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}) w.push_back(v);
    const Words data = VertexWords({{0, 0, 0xFF112233u}, {8, 0, 0xFF112233u}, {0, 8, 0xFF112233u},
                                    {8, 0, 0xFF445566u}, {8, 8, 0xFF445566u}, {0, 8, 0xFF445566u}});
    Append(&w, {0xFE020440u, 0x43C, plat::kEng3dSelectCommands, nivra::kCmdFiller, 0x24000006u});
    Pad16(&w);
    Append(&w, {0xFE03043Cu, uint32_t(data.size()), plat::kEng3dSelectData, nivra::kCmdFiller});
    Append(&w, data);
    Pad16(&w);
    Put(r, w);
    Kick(r);
    eng->Run(10000);
    NoFaults();
    EXPECT_EQ(eng->Stats3d().draws, 1u);
    EXPECT_EQ(eng->Stats3d().pixels, kSize * kSize);
    EXPECT_EQ(At(0, 0), 0xFF112233u);
    EXPECT_EQ(At(7, 7), 0xFF445566u);
    EXPECT_EQ(At(4, 4), 0xFF445566u);  // on the shared diagonal x + y = 8: the second's top-left edge
    EXPECT_EQ(At(3, 4), 0xFF112233u);
    EXPECT_EQ(eng->Register3d(0x02), 0x30u);
}

// What the engine cannot run goes to the fault log; nothing outside the
// target is written, and a good draw afterwards renders.
TEST_F(Engine3dTest, BadWordsGoToTheFaultLog) {
    struct Case {
        const char* name;
        void (*run)(Engine3dTest*);
        plat::EngineFaultKind kind;
    };
    const Case cases[] = {
        {"register 0xC5", [](Engine3dTest* t) { t->Registers({{0xC5, 1}}); }, plat::EngineFaultKind::Unknown3d},
        {"unknown select",
         [](Engine3dTest* t) {
             t->W(0x43C, 0x00070000u);
             t->W(0x440, 1);
         },
         plat::EngineFaultKind::Unknown3d},
        {"unknown draw command",
         [](Engine3dTest* t) {
             t->W(0x43C, plat::kEng3dSelectCommands);
             t->W(0x440, 0x25000003u);
         },
         plat::EngineFaultKind::Unknown3d},
        {"data without a draw",
         [](Engine3dTest* t) {
             t->W(0x43C, plat::kEng3dSelectData);
             t->W(0x440, 0);
         },
         plat::EngineFaultKind::BadDraw},
        {"data not whole vertices", [](Engine3dTest* t) { t->Draw(Words(10, 0), 3); }, plat::EngineFaultKind::BadDraw},
        {"vertices of three words", [](Engine3dTest* t) { t->Draw(Words(9, 0), 3); }, plat::EngineFaultKind::BadDraw},
        {"a NaN position", [](Engine3dTest* t) { t->Draw({{NAN, 0}, {4, 0}, {0, 4}}); }, plat::EngineFaultKind::BadDraw},
        {"a position far outside",
         [](Engine3dTest* t) { t->Draw({{-3e9f, 0}, {4, 0}, {0, 4}}); },
         plat::EngineFaultKind::BadDraw},
        {"target outside video memory",
         [](Engine3dTest* t) {
             plat::Engine3dBinding b;
             b.has_target = true;
             b.target.offset = t->chip->MemorySize() - 16;
             b.target.pitch = kPitch;
             b.target.width = kSize;
             b.target.height = kSize;
             t->eng->Bind3d(b);
             t->Draw({{0, 0}, {4, 0}, {0, 4}});
         },
         plat::EngineFaultKind::BusAddress},
        {"no target",
         [](Engine3dTest* t) {
             t->eng->Bind3d(plat::Engine3dBinding{});
             t->Draw({{0, 0}, {4, 0}, {0, 4}});
         },
         plat::EngineFaultKind::BadDraw},
        {"an unknown primitive type", [](Engine3dTest* t) {
             t->Bind(plat::Engine3dFormat::A8R8G8B8, 7);
             t->Draw({{0, 0}, {4, 0}, {0, 4}});
         },
         plat::EngineFaultKind::BadDraw},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eng->ClearFaults();
        Bind(plat::Engine3dFormat::A8R8G8B8);
        Clear();
        c.run(this);
        EXPECT_TRUE(HasFault(c.kind)) << eng->FaultText();
        EXPECT_TRUE(GuardIntact());
        if (c.kind != plat::EngineFaultKind::Unsupported3d) {
            EXPECT_TRUE(Covered().empty());
        }
        // The engine goes on.
        eng->ClearFaults();
        Bind(plat::Engine3dFormat::A8R8G8B8);
        Clear();
        Draw({{0, 0}, {4, 0}, {0, 4}});
        EXPECT_EQ(Covered().size(), 10u);
        NoFaults();
    }
}

}  // namespace
}  // namespace engines_test
