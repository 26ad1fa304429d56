// The generation-3 front of the 3D engine (engine3d.h): it keeps the
// generation-3 register sets the table port feeds and turns each draw
// packet into a draw of the 3D core, programmed through the core's own
// port with the words the generation-3 registers stand for.
#include <cstring>

#include "nivra/g3_engine_words.h"
#include "platform/chip/engine3d_internal.h"

namespace plat {

namespace {

constexpr uint32_t kRegisters = 256;
constexpr uint64_t kDrawLimit = 1u << 22;  // words of one draw packet the engine holds
constexpr uint32_t kFormatA8R8G8B8 = 0x2030, kFormatR5G6B5 = 0x1018, kFormatD16 = 0x101D, kFormatD24S8 = 0x2033;

}  // namespace

struct Eng3dGen3 {
    uint32_t select = 0;
    uint32_t general[kRegisters] = {};
    uint32_t stage[nivra::kG3Stages][kRegisters] = {};
    uint32_t setup[kRegisters] = {};
    std::vector<uint32_t> draw;  // the draw packet's words since its select
    bool closed = false;         // its closing word came
    bool refused = false;        // this select's words were reported once already
};

namespace {

using nivra::G3RegisterOf;
using nivra::G3ValueOf;

enum class Target { Draw, General, Stage, Setup, Pattern, Unknown };

Target TargetOf(uint32_t select) {
    if (select == nivra::kG3TargetDraw) return Target::Draw;
    if (select == nivra::kG3TargetGeneralRegs) return Target::General;
    if ((select & 0x00FFFFFFu) == nivra::kG3TargetStageRegs && (select >> 24) < nivra::kG3Stages) return Target::Stage;
    if (select == nivra::kG3TargetSetupRegs) return Target::Setup;
    if (select == nivra::kG3TargetPattern) return Target::Pattern;
    return Target::Unknown;
}

// Writes one register word of the core: `value` to image word `word`.
void CoreWord(EngState& s, uint32_t word, uint32_t value) {
    Eng3dSelect(s, kEng3dSelectRegisters + nivra::G4BankOf(word));
    Eng3dData(s, nivra::G4NumberOf(word) << 24 | (value & 0x00FFFFFFu));
}

// A sign-less float of 24 bits (a single's bits 8-30).
uint32_t Reduced(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return (bits >> 8) & 0x7FFFFFu;
}

// The D3DBLEND factor of a generation-3 blend code, 0 for none.
uint32_t BlendFactor(uint32_t code) {
    static const uint8_t kFactor[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15};
    return code < 13 ? kFactor[code] : 0;
}

// A sign-less float of the core: the float's bits from `low` up.
uint32_t SignLess(float f, uint32_t low, uint32_t mask) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return (bits >> low) & mask;
}

// The table fog of registers 0x50-0x58 into the core's fog words (word 0
// bits 8-11 on, word 112 the mode of z, 113-114 the colour, 115 and 119
// LINEAR's start and end, 120 the density).
void CoreFog(EngState& s, const Eng3dGen3& g, uint32_t* word0) {
    const uint32_t mode = g.general[nivra::kG3RegFogMode] & 0xF;
    if (mode == nivra::kG3FogNone) {
        CoreWord(s, 112, 0);
        return;
    }
    static constexpr uint32_t kCoreMode[4] = {0, 3, 2, 5};  // none, EXP, EXP2, LINEAR
    *word0 |= 0xF00;
    CoreWord(s, 112, kCoreMode[mode & 3] | 1u << 4);
    const uint32_t c = g.general[nivra::kG3RegFogColour];
    auto ten = [](uint32_t byte) { return (byte * 1023 + 127) / 255; };
    CoreWord(s, 113, ten(c & 0xFF) | ten((c >> 8) & 0xFF) << 12);
    CoreWord(s, 114, ten((c >> 16) & 0xFF));
    auto fraction = [&](uint32_t low, uint32_t high) {
        const uint64_t v = uint64_t{g.general[low] & 0xFFFFFF} | uint64_t{g.general[high] & 0xFF} << 24;
        return static_cast<float>(static_cast<double>(v) / 16777215.0);
    };
    CoreWord(s, 115, SignLess(fraction(nivra::kG3RegFogStart, nivra::kG3RegFogStartHigh), 16, 0x7FFF));
    CoreWord(s, 119, SignLess(fraction(nivra::kG3RegFogEnd, nivra::kG3RegFogEndHigh), 16, 0x7FFF));
    const float density = static_cast<float>((g.general[nivra::kG3RegFogEndHigh] >> 8) & 0x1FFF) / 1024.0f;
    CoreWord(s, 120, SignLess(density, 18, 0x1FFF) << 8);
}

// The core's primitive type of a generation-3 primitive word; 0 when unknown.
uint32_t PrimitiveOf(uint32_t word, uint32_t* fill) {
    const uint32_t cls = nivra::G3ClassOf(word), variant = nivra::G3VariantOf(word);
    *fill = 3;
    switch (cls) {
        case nivra::kG3ClassPoints: return kEng3dPointList;
        case nivra::kG3ClassLines: return variant == nivra::kG3VariantLineStrip ? kEng3dLineStrip : kEng3dLineList;
        case nivra::kG3ClassWire: *fill = 2; [[fallthrough]];
        case nivra::kG3ClassTriangles:
            if (variant == nivra::kG3VariantList) return kEng3dTriangleList;
            if (variant == nivra::kG3VariantFan) return kEng3dTriangleFan;
            if (variant == nivra::kG3VariantStripD3d || variant == nivra::kG3VariantStripGl) return kEng3dTriangleStrip;
            return 0;
        default: return 0;
    }
}

// The surface words of the core's render target or depth buffer.
void CoreSurface(EngState& s, uint32_t first, uint32_t units, uint32_t pitch, uint32_t width, uint32_t height,
                 uint32_t format) {
    const uint64_t offset = uint64_t{units} << 4;
    CoreWord(s, first + nivra::kG4SurfAddressLow, uint32_t(offset));
    CoreWord(s, first + nivra::kG4SurfAddressHigh, uint32_t(offset >> 24));
    CoreWord(s, first + nivra::kG4SurfPitch, pitch);
    CoreWord(s, first + nivra::kG4SurfSize, (width & 0xFFF) | (height & 0xFFF) << 12);
    CoreWord(s, first + nivra::kG4SurfFormat, format | nivra::kG4SurfBound);
}

// The draw packet: its state into the core, then its vertices.
void RunDraw(EngState& s, Eng3dGen3& g) {
    const std::vector<uint32_t>& w = g.draw;
    const uint32_t format = w[0], primitive = w[1];
    if (G3RegisterOf(format) != nivra::kG3RegVertexFormat || G3RegisterOf(primitive) != nivra::kG3RegPrimitive) {
        FAULT3D(s, BadDraw, "generation-3 draw opening with 0x%08X, 0x%08X", format, primitive);
        return;
    }
    const uint32_t vertex = nivra::kG3PositionWords + ((format >> nivra::kG3FormatExtraShift) & nivra::kG3FormatExtraBits);
    const uint64_t data = w.size() - 2;
    uint32_t fill = 3;
    const uint32_t type = PrimitiveOf(primitive, &fill);
    if (type == 0 || data % vertex != 0) {
        FAULT3D(s, BadDraw, "generation-3 draw of primitive word 0x%08X with %llu words of %u-word vertices", primitive,
                static_cast<unsigned long long>(data), vertex);
        return;
    }
    const uint32_t mode = g.general[nivra::kG3RegMode];
    const uint32_t sets = (format >> nivra::kG3FormatTexShift) & nivra::kG3FormatTexBits;
    if (sets || (mode & nivra::kG3ModeStencil)) {
        FAULT3D(s, Unsupported3d, "generation-3 %s not rendered yet", sets ? "texture coordinates are" : "stencil is");
        return;
    }
    // The clip rectangle (viewport and scissor): right and bottom exclusive.
    const uint32_t lt = g.general[0x70], rb = g.general[0x71];
    const uint32_t left = lt & 0xFFF, top = (lt >> 12) & 0xFFF, right = rb & 0xFFF, bottom = (rb >> 12) & 0xFFF;
    if (right == 0 || bottom == 0) {
        FAULT3D(s, BadDraw, "generation-3 draw without a clip rectangle");
        return;
    }
    const bool wide = (g.general[nivra::kG3RegTargetFormat] & 1) != 0;
    CoreSurface(s, nivra::kG4WordRenderTarget, g.general[nivra::kG3RegTargetAddress], g.general[nivra::kG3RegTargetPitch],
                right, bottom, wide ? kFormatA8R8G8B8 : kFormatR5G6B5);
    // Depth: test with a bound buffer, writes with the test.
    const bool depth = (mode & nivra::kG3ModeDepthTest) != 0;
    uint32_t word0 = 0;
    if (depth) {
        const bool deep = (g.general[nivra::kG3RegDepthFormat] & nivra::kG3DepthFormat32) != 0;
        CoreSurface(s, nivra::kG4WordDepthBuffer, g.general[nivra::kG3RegDepthAddress],
                    g.general[nivra::kG3RegDepthPitch], right, bottom,
                    (deep ? kFormatD24S8 : kFormatD16) | nivra::kG4SurfDepthTest);
        word0 |= 1u << 3;
        if (mode & nivra::kG3ModeDepthWrite) word0 |= 1u << 2;
    } else {
        CoreWord(s, nivra::kG4WordDepthBuffer + nivra::kG4SurfFormat, 0);
    }
    CoreFog(s, g, &word0);
    CoreWord(s, 0, word0);
    CoreWord(s, kEng3dRegControl1, 0);  // the layer culls on the CPU
    const bool flat = nivra::G3ProvokingOf(primitive) != 0;
    CoreWord(s, kEng3dRegRaster, (flat ? kEng3dFlatShade : 0) | fill << 4);
    CoreWord(s, 19, (g.general[nivra::kG3RegDepthCompare] >> 16 & 7) << 16);
    // Colour write mask: red, green and blue bytes of register 0x43, alpha
    // of 0x44; the core's bit 0 is blue.
    const uint32_t m = g.general[nivra::kG3RegWriteMask], ma = g.general[nivra::kG3RegWriteMaskAlpha];
    CoreWord(s, kEng3dRegColorWrite0,
             ((m & 0xFF) ? 1u : 0u) | ((m & 0xFF00) ? 2u : 0u) | ((m & 0xFF0000) ? 4u : 0u) | ((ma & 0xFF) ? 8u : 0u));
    // Blending: registers 0x34-0x37 hold the colour and alpha factor codes
    // and operations, 0x39 and 0x3C the blend factor.
    if (mode & nivra::kG3ModeAlphaBlend) {
        const uint32_t c = g.general[0x34], a = g.general[0x35];
        const uint32_t op = (g.general[0x36] & 0xFF) + 1, op_alpha = (g.general[0x37] & 0xFF) + 1;
        CoreWord(s, 52, BlendFactor(c & 0xFF) | BlendFactor(c >> 8 & 0xFF) << 4 | (op & 7) << 8 |
                            BlendFactor(a & 0xFF) << 12 | BlendFactor(a >> 8 & 0xFF) << 16 | (op_alpha & 7) << 20);
        CoreWord(s, 53, g.general[0x39]);
        CoreWord(s, 54, g.general[0x3C] & 0xFF);
        CoreWord(s, 2130, 6);
    } else {
        CoreWord(s, 2130, 0);
    }
    // The vertices: position, then the colours the format word names.
    uint32_t at = nivra::kG3PositionWords;
    const uint32_t diffuse = (format & nivra::kG3FormatDiffuse) ? at++ : nivra::kG4VertexNone;
    const uint32_t specular = (format & nivra::kG3FormatSpecular) ? at++ : nivra::kG4VertexNone;
    CoreWord(s, nivra::kG4WordVertexLayout, vertex | type << 8 | nivra::kG4DataInline << 12);
    CoreWord(s, nivra::kG4WordVertexColors, diffuse | specular << 8 | 0xFu << 20);
    // The viewport block: the clip rectangle as the scissor, z as it stands.
    Eng3dSelect(s, kEng3dSelectViewport);
    const uint32_t viewport[kEng3dViewportWords] = {0, 0, right, bottom, 0, Reduced(1.0f), 1, left, top, right, bottom};
    for (uint32_t v : viewport) Eng3dData(s, v);
    const uint32_t count = static_cast<uint32_t>(data / vertex);
    Eng3dSelect(s, kEng3dSelectCommands);
    Eng3dData(s, kEng3dDrawTag << 24 | count);
    Eng3dSelect(s, kEng3dSelectData);
    for (uint64_t i = 2; i < w.size(); ++i) Eng3dData(s, w[i]);
    Eng3dSelect(s, kEng3dSelectRegisters);  // ends the data: the core draws
}

void EndDraw(EngState& s, Eng3dGen3& g) {
    if (!g.draw.empty() && !g.closed)
        FAULT3D(s, BadDraw, "generation-3 draw packet of %zu words without its closing word", g.draw.size());
    g.draw.clear();
    g.closed = false;
}

void DrawWord(EngState& s, Eng3dGen3& g, uint32_t w) {
    if (g.closed) {
        // The closing word once more pads the packet to 8 bytes.
        if (w == (g.draw[1] | nivra::kG3PrimitiveClose) && !g.refused) return;
        if (!g.refused) FAULT3D(s, BadDraw, "generation-3 draw word 0x%08X after the closing word", w);
        g.refused = true;
        return;
    }
    if (g.draw.size() >= kDrawLimit) {
        if (!g.refused) FAULT3D(s, BadDraw, "generation-3 draw beyond %llu words", static_cast<unsigned long long>(kDrawLimit));
        g.refused = true;
        return;
    }
    // The closing word stands where a vertex would start.
    if (g.draw.size() >= 2 && w == (g.draw[1] | nivra::kG3PrimitiveClose)) {
        const uint32_t vertex =
            nivra::kG3PositionWords + ((g.draw[0] >> nivra::kG3FormatExtraShift) & nivra::kG3FormatExtraBits);
        if ((g.draw.size() - 2) % vertex == 0) {
            g.closed = true;
            RunDraw(s, g);
            return;
        }
    }
    g.draw.push_back(w);
}

}  // namespace

std::shared_ptr<Eng3dGen3> Eng3dGen3Create() { return std::make_shared<Eng3dGen3>(); }

void Eng3dGen3Reset(Eng3dGen3& g) { g = Eng3dGen3{}; }

void Eng3dGen3Select(EngState& s, uint32_t select) {
    Eng3dGen3& g = *s.g3;
    if (TargetOf(g.select) == Target::Draw) EndDraw(s, g);
    g.select = select;
    g.refused = false;
}

void Eng3dGen3Data(EngState& s, uint32_t w) {
    Eng3dGen3& g = *s.g3;
    const uint32_t reg = G3RegisterOf(w), value = G3ValueOf(w);
    switch (TargetOf(g.select)) {
        case Target::Draw: DrawWord(s, g, w); return;
        case Target::General: g.general[reg] = value; return;
        case Target::Stage: g.stage[g.select >> 24][reg] = value; return;
        case Target::Setup: g.setup[reg] = value; return;
        case Target::Pattern: return;  // the sample pattern of multisampling: nothing rendered reads it
        case Target::Unknown:
            if (!g.refused) FAULT3D(s, Unknown3d, "generation-3 words for the unknown target 0x%08X", g.select);
            g.refused = true;
            return;
    }
}

uint32_t Eng3dGen3Register(const Eng3dGen3& g, uint32_t reg) { return reg < kRegisters ? g.general[reg] : 0; }

}  // namespace plat
