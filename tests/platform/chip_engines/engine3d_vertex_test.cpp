// The generation-4 3D engine's vertex programs: the program word, the input
// words and the loads of the vertex instruction and constant memories, as
// the driver sends them; each scene compared with the reference
// rasterizer's picture of the same vertices after Direct3D 9's clipping and
// viewport transform.
#include <cmath>
#include <cstring>
#include <vector>

#include "layer/shader/vertex/vs_hw_word.h"
#include "nivra/g4_engine_words.h"
#include "platform/chip/engine3d_internal.h"
#include "tests/platform/chip_engines/engine3d_fixture.h"
#include "tests/support/ref_raster.h"

namespace engines_test {
namespace {

using namespace e3d;

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

constexpr uint32_t kProgramLoad = 0x40030000, kConstantLoad = 0x41030000;
constexpr uint32_t kDriverRegister = 288;
constexpr uint32_t kStream = 0x30000;
constexpr uint32_t kDeclFloat3 = 2, kDeclColor = 4;

// One instruction: opcode, output or temporary destination with its mask,
// and up to three sources.
struct Src {
    ULONG file = 0, index = 0, sel = kVsSelXyzw;
};
std::vector<uint32_t> Inst(ULONG op, ULONG kind, ULONG index, ULONG mask, Src a, Src b = {}, Src c = {}) {
    return {VsSrcWord(0, a.file, a.index, a.sel, 0), VsSrcWord(0, b.file, b.index, b.sel, 0),
            VsSrcWord(0, c.file, c.index, c.sel, 0), VsDstWord(0, kind, index, mask, 0, 0, op, 0, 0)};
}
Src Input(ULONG i) { return {kVsFileInput, i, kVsSelXyzw}; }
Src Const(ULONG c) { return {kVsFileConst + c / 32, c % 32, kVsSelXyzw}; }

// v0 times the matrix in c0-c3 (its columns) into the position, v1 into the
// diffuse colour.
std::vector<uint32_t> TransformProgram() {
    std::vector<uint32_t> p;
    for (ULONG j = 0; j < 4; ++j) {
        const auto i = Inst(kVsOpDot, kVsKindOutput, kVsOutPosition, 1u << j, Input(0), Const(j));
        p.insert(p.end(), i.begin(), i.end());
    }
    const auto mov = Inst(kVsOpMov, kVsKindOutput, kVsOutColour0, 0xF, Input(1));
    p.insert(p.end(), mov.begin(), mov.end());
    return p;
}

// A vertex of the scenes: model position and D3DCOLOR.
struct ModelVertex {
    float x, y, z;
    uint32_t color;
};

using ref_raster::Matrix;
constexpr Matrix kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// A left-handed perspective projection: near 1, far 10, 90 degrees.
Matrix Perspective() {
    const float zn = 1, zf = 10;
    Matrix m{};
    m[0][0] = 1, m[1][1] = 1, m[2][2] = zf / (zf - zn), m[2][3] = 1, m[3][2] = -zn * zf / (zf - zn);
    return m;
}

class Engine3dVertexTest : public Engine3dFixture {
public:
    void SetUp() override {
        Engine3dFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(TargetByWords());
        Image({{nivra::kG4WordVertexColors, 0xFF | 0xFF << 8 | 0xF << 20}});
        // Viewport 0-8 in x and y, depth 0-1: D0 and D1 as the driver makes them.
        Viewport({0, 0, 8, 8, 0, 1});
        Layout(4, plat::kEng3dTriangleList, nivra::kG4DataInline);
        Inputs({{0, kDeclFloat3}, {12, kDeclColor}});
    }

    void Load(uint32_t select, const std::vector<uint32_t>& words) {
        W(0x43C, select);
        for (uint32_t w : words) W(0x440, w);
        W(0x43C, plat::kEng3dSelectRegisters);
    }
    void Program(const std::vector<uint32_t>& words) {
        Load(kProgramLoad, words);
        const uint32_t n = uint32_t(words.size() / 4);
        Image({{nivra::kG4WordVertexProgram, n | (n - 1) << nivra::kG4VertexProgramLastShift}});
    }
    void Constants(uint32_t first, const std::vector<float>& values) {
        std::vector<uint32_t> w;
        for (float f : values) w.push_back(Bits(f));
        Load(kConstantLoad + 4 * first, w);
    }
    void Matrix4(const Matrix& m) {  // c0-c3: the columns
        std::vector<float> v;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) v.push_back(m[i][j]);
        Constants(0, v);
    }
    void Viewport(const ref_raster::Viewport& v) {
        viewport = v;
        const float w = float(v.width / 2), h = float(v.height / 2);
        Constants(kDriverRegister, {w, -h, float(v.max_z - v.min_z), 0, float(v.x) + w, float(v.y) + h,
                                    float(v.min_z), 0});
    }
    void Layout(uint32_t words, uint32_t primitive, uint32_t form) {
        Image({{nivra::kG4WordVertexLayout, words | primitive << 8 | form << 12}});
    }
    struct In {
        uint32_t offset, type, stream = 0;
    };
    void Inputs(std::initializer_list<In> inputs) {
        uint32_t i = 0;
        for (const In& in : inputs)
            Image({{nivra::kG4WordVertexInputs + i++,
                    in.offset | in.type << nivra::kG4VertexInputTypeShift |
                        in.stream << nivra::kG4VertexInputStreamShift | nivra::kG4VertexInputFed}});
        for (; i < nivra::kG4VertexInputs; ++i) Image({{nivra::kG4WordVertexInputs + i, 0}});
    }

    static Words VertexWords(const std::vector<ModelVertex>& vs) {
        Words w;
        for (const ModelVertex& v : vs) w.insert(w.end(), {Bits(v.x), Bits(v.y), Bits(v.z), v.color});
        return w;
    }

    std::vector<uint32_t> Frame() {
        std::vector<uint32_t> f;
        for (int y = 0; y < int(kSize); ++y)
            for (int x = 0; x < int(kSize); ++x) f.push_back(At(x, y));
        return f;
    }
    ref_raster::Image Reference(const std::vector<ModelVertex>& list, const Matrix& m) {
        std::vector<ref_raster::ClipVertex> clip;
        for (const ModelVertex& v : list) clip.push_back(ref_raster::Transformed(v.x, v.y, v.z, m, ref_raster::FromArgb(v.color)));
        ref_raster::Image img(kSize, kSize);
        img.Clear(kGuard, 1.0);
        ref_raster::DrawTriangles(&img, ref_raster::State{}, ref_raster::ClipToScreen(clip, viewport));
        return img;
    }
    void ExpectScene(const std::vector<ModelVertex>& list, const Matrix& m) {
        const ref_raster::Comparison c = ref_raster::Compare(Reference(list, m), Frame(), {2, 2});
        EXPECT_TRUE(c.Within({2, 2})) << c.report;
        EXPECT_TRUE(GuardIntact());
        EXPECT_EQ(eng->FaultText(), "");
    }

    ref_raster::Viewport viewport;
};

// The scenes: model vertices through the matrix, clipped by the near and far
// planes, against Direct3D 9's picture of the same.
TEST_F(Engine3dVertexTest, TransformedScenesMatchTheReferenceByTable) {
    const Matrix persp = Perspective();
    Matrix shifted = kIdentity;
    shifted[3][2] = 0.25f;  // z + 0.25: inside 0-1
    struct Case {
        const char* name;
        Matrix m;
        std::vector<ModelVertex> list;
        bool drawn;
    };
    const uint32_t r = 0xFFFF0000u, g = 0xFF00FF00u, b = 0xFF0000FFu, w = 0xFFFFFFFFu;
    const Case cases[] = {
        {"a quad in normalised coordinates",
         shifted,
         {{-0.75f, 0.75f, 0.5f, r}, {0.5f, 0.75f, 0.5f, g}, {-0.75f, -0.5f, 0.5f, b},
          {0.5f, 0.75f, 0.5f, g}, {0.5f, -0.5f, 0.5f, w}, {-0.75f, -0.5f, 0.5f, b}},
         true},
        {"a perspective triangle: colours perspective-correct",
         persp,
         {{-2.0f, 2.0f, 2.0f, r}, {6.0f, 6.0f, 8.0f, g}, {-1.0f, -1.0f, 1.5f, b}},
         true},
        {"a triangle through the near plane, cut at z = 0",
         persp,
         {{-1.0f, 1.0f, 0.25f, r}, {1.5f, 1.5f, 3.0f, g}, {-1.5f, -1.5f, 3.0f, b}},
         true},
        {"a triangle through the far plane, cut at z = w",
         persp,
         {{-3.0f, 3.0f, 4.0f, r}, {20.0f, 20.0f, 20.0f, g}, {-3.0f, -3.0f, 4.0f, b}},
         true},
        {"a triangle behind the eye draws nothing",
         persp,
         {{-1.0f, 1.0f, -2.0f, r}, {1.0f, 1.0f, -2.0f, g}, {0.0f, -1.0f, -3.0f, b}},
         false},
    };
    Program(TransformProgram());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        eng->ClearFaults();
        Matrix4(c.m);
        Draw(VertexWords(c.list), uint32_t(c.list.size()));
        ExpectScene(c.list, c.m);
        EXPECT_EQ(!Covered().empty(), c.drawn);
    }
}

// Index data: each input's element from the stream its word names, through
// the indices (stream words 1908 + 4 k), with the picture of the same
// vertices inline; the screen-space stream words 1887-1889 name nothing
// the program reads. An element outside video memory drops the draw.
TEST_F(Engine3dVertexTest, IndexDataFetchesEachInputFromItsStreamByTable) {
    const std::vector<ModelVertex> corners = {
        {-1, 1, 0.5f, 0xFFFF0000u}, {1, 1, 0.5f, 0xFF00FF00u}, {-1, -1, 0.5f, 0xFF0000FFu}, {1, -1, 0.5f, 0xFFFFFFFFu}};
    const std::vector<uint32_t> order = {0, 1, 2, 1, 3, 2};
    constexpr uint32_t kPositions = kStream, kColours = kStream + 0x8000;
    const uint64_t memory = chip->MemorySize();
    struct Case {
        const char* name;
        uint32_t form;
        uint32_t colour_stream;  // 0: colours interleaved with the positions (stride 16)
        uint32_t colour_stride;
        uint32_t frequency;      // of the colour stream
        uint64_t colour_address;
        bool drawn;
    };
    const Case cases[] = {
        {"one stream, 16-bit indices", nivra::kG4DataIndex16, 0, 16, 1, kPositions + 12, true},
        {"positions in stream 0, colours in stream 1, 16-bit indices", nivra::kG4DataIndex16, 1, 4, 1, kColours, true},
        {"positions in stream 0, colours in stream 15, 32-bit indices", nivra::kG4DataIndex32, 15, 4, 1, kColours, true},
        {"colours of stride 0: one for every vertex", nivra::kG4DataIndex16, 2, 0, 1, kColours + 4, true},
        {"colours of instance data: vertex 0's", nivra::kG4DataIndex32, 3, 4, nivra::kG4StreamInstanceData | 1,
         kColours, true},
        {"colours past the end of video memory", nivra::kG4DataIndex16, 1, 4, 1, memory - 8, false},
    };
    Program(TransformProgram());
    Matrix4(kIdentity);
    // Positions (stride 12) and the interleaved vertices (stride 16) of the
    // one-stream case lie apart; the colours of the stream cases after them.
    Words positions, interleaved = VertexWords(corners), colours;
    for (const ModelVertex& v : corners) positions.insert(positions.end(), {Bits(v.x), Bits(v.y), Bits(v.z)});
    for (const ModelVertex& v : corners) colours.push_back(v.color);
    // The screen-space stream words point at nothing the program may read.
    Image({{nivra::kG4WordStreamLow, 0xFFFFF0}, {nivra::kG4WordStreamHigh, 0xFF}, {nivra::kG4WordStreamStride, 1}});
    auto stream_words = [&](uint32_t k, uint64_t address, uint32_t stride, uint32_t frequency) {
        Image({{nivra::G4StreamWord(k, nivra::kG4StreamAddressLow), uint32_t(address & 0xFFFFFF)},
               {nivra::G4StreamWord(k, nivra::kG4StreamAddressHigh), uint32_t(address >> 24)},
               {nivra::G4StreamWord(k, nivra::kG4StreamStride), stride},
               {nivra::G4StreamWord(k, nivra::kG4StreamFrequency), frequency}});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        eng->ClearFaults();
        const bool one = c.colour_stream == 0;
        std::memcpy(chip->FrameBuffer() + kPositions, one ? interleaved.data() : positions.data(),
                    4 * (one ? interleaved.size() : positions.size()));
        if (!one && c.colour_address + 16 <= memory)
            std::memcpy(chip->FrameBuffer() + c.colour_address, colours.data(), 4 * colours.size());
        stream_words(0, kPositions, one ? 16 : 12, 1);
        if (!one) stream_words(c.colour_stream, c.colour_address, c.colour_stride, c.frequency);
        Inputs({{0, kDeclFloat3, 0}, {one ? 12u : 0u, kDeclColor, c.colour_stream}});
        Layout(4, plat::kEng3dTriangleList, c.form);
        Words data;
        if (c.form == nivra::kG4DataIndex16) {
            for (size_t i = 0; i < order.size(); i += 2) data.push_back(order[i] | order[i + 1] << 16);
        } else {
            data = order;
        }
        Draw(data, uint32_t(order.size()));
        if (!c.drawn) {
            EXPECT_NE(eng->FaultText().find("outside video memory"), std::string::npos) << eng->FaultText();
            EXPECT_TRUE(Covered().empty());
            continue;
        }
        // The colour each vertex takes: its own, or the one at the stream's
        // address (vertex 0's) for stride 0 and instance data.
        std::vector<ModelVertex> expected;
        for (uint32_t i : order) {
            ModelVertex v = corners[i];
            if (c.colour_stride == 0) v.color = corners[0].color;
            if (c.frequency & nivra::kG4StreamInstanceData) v.color = corners[0].color;
            expected.push_back(v);
        }
        ExpectScene(expected, kIdentity);
        EXPECT_EQ(Covered().size(), kSize * kSize);
    }
}

// Each declaration type of an input as Direct3D 9 expands it (missing
// components 0, the fourth 1), seen through the diffuse colour.
TEST_F(Engine3dVertexTest, InputsDecodeEveryDeclarationTypeByTable) {
    struct Case {
        const char* name;
        uint32_t type;
        std::vector<uint32_t> words;  // the element, from the vertex's word 3
        uint32_t argb;                // the colour it gives
    };
    const Case cases[] = {
        {"FLOAT1", 0, {Bits(0.5f)}, 0xFF800000u},
        {"FLOAT2", 1, {Bits(0.0f), Bits(1.0f)}, 0xFF00FF00u},
        {"FLOAT4", 3, {Bits(1.0f), Bits(0.0f), Bits(1.0f), Bits(0.0f)}, 0x00FF00FFu},
        {"D3DCOLOR", 4, {0x80FF4020u}, 0x80FF4020u},
        {"UBYTE4", 5, {0x00010001u}, 0x00FF00FFu},
        {"SHORT2", 6, {0x00010000u}, 0xFF00FF00u},
        {"SHORT4", 7, {0x00000001u, 0x00000001u}, 0x00FF00FFu},
        {"UBYTE4N", 8, {0xFF0080FFu}, 0xFFFF8000u},
        {"SHORT2N", 9, {0x7FFF8001u}, 0xFF00FF00u},
        {"USHORT2N", 11, {0xFFFF0000u}, 0xFF00FF00u},
        {"UDEC3", 13, {1u | 0u << 10 | 1u << 20}, 0xFFFF00FFu},
        {"DEC3N", 14, {511u | 0x201u << 10 | 0u << 20}, 0xFFFF0000u},
        {"FLOAT16_2", 15, {0x3C003800u}, 0xFF80FF00u},
        {"FLOAT16_4", 16, {0x3C003800u, 0x00003C00u}, 0x0080FFFFu},
    };
    Program(TransformProgram());
    Matrix4(kIdentity);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        eng->ClearFaults();
        const uint32_t words = 3 + uint32_t(c.words.size());
        Layout(words, plat::kEng3dTriangleList, nivra::kG4DataInline);
        Inputs({{0, kDeclFloat3}, {12, c.type}});
        Words data;
        for (auto [x, y] : {std::pair{-1.0f, 1.0f}, std::pair{3.0f, 1.0f}, std::pair{-1.0f, -3.0f}}) {
            data.insert(data.end(), {Bits(x), Bits(y), Bits(0.5f)});
            data.insert(data.end(), c.words.begin(), c.words.end());
        }
        Draw(data, 3);
        EXPECT_EQ(eng->FaultText(), "");
        EXPECT_EQ(At(3, 3), c.argb);
    }
}

// What the engine cannot run is a fault of the draw, which draws nothing.
TEST_F(Engine3dVertexTest, ProgramsItCannotRunAreFaultsByTable) {
    struct Case {
        const char* name;
        uint32_t program_word;  // 0: the program as loaded
        uint32_t input1;        // the second input word
        uint32_t layout_words;
        const char* fault;
    };
    const uint32_t fed = nivra::kG4VertexInputFed, shift = nivra::kG4VertexInputTypeShift;
    const Case cases[] = {
        {"more instructions than were loaded", 9 | 8 << 9, 12 | kDeclColor << shift | fed, 4, "not all loaded"},
        {"an unknown declaration type", 0, 12 | 17 << shift | fed, 4, "unknown declaration type"},
        {"an input past the vertex", 0, 16 | kDeclColor << shift | fed, 4, "inputs reach byte"},
    };
    const std::vector<ModelVertex> tri = {{-1, 1, 0.5f, ~0u}, {1, 1, 0.5f, ~0u}, {-1, -1, 0.5f, ~0u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        eng->ClearFaults();
        Program(TransformProgram());
        Matrix4(kIdentity);
        if (c.program_word) Image({{nivra::kG4WordVertexProgram, c.program_word}});
        Image({{nivra::kG4WordVertexInputs + 1, c.input1}});
        Layout(c.layout_words, plat::kEng3dTriangleList, nivra::kG4DataInline);
        Draw(VertexWords(tri), 3);
        EXPECT_NE(eng->FaultText().find(c.fault), std::string::npos) << eng->FaultText();
        EXPECT_TRUE(Covered().empty());
    }
    // An unknown opcode.
    Clear();
    eng->ClearFaults();
    std::vector<uint32_t> p = TransformProgram();
    p[4 * 4 + 3] = VsSetOpcode(p[4 * 4 + 3], 31);
    Program(p);
    Inputs({{0, kDeclFloat3}, {12, kDeclColor}});
    Draw(VertexWords(tri), 3);
    EXPECT_NE(eng->FaultText().find("unknown opcode"), std::string::npos) << eng->FaultText();
    EXPECT_TRUE(Covered().empty());
}

}  // namespace
}  // namespace engines_test
