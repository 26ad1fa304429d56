// The generation-3 front of the 3D engine: the register sets the table
// port feeds, a draw packet drawn at its closing word through the engine,
// and what it cannot draw in the fault log.
#include <cstring>

#include "nivra/g3_engine_words.h"
#include "tests/platform/chip_engines/engine3d_fixture.h"

namespace engines_test {
namespace e3d {
namespace {

using namespace nivra;

constexpr uint32_t kClose = 0xEE000000u | (kG3ClassTriangles << 16) | kG3PrimitiveClose;
constexpr uint32_t kTriangles = 0xEE000000u | (kG3ClassTriangles << 16);
// Position and diffuse: one word after the position.
constexpr uint32_t kFormat = 0xEC000000u | kG3FormatDiffuse | 1u << kG3FormatExtraShift;

uint32_t F(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

class Engine3dGen3Test : public Engine3dFixture {
protected:
    void SetUp() override {
        EnginesTest::SetUp();
        eng->EnableGen3Front();
        Clear();
    }
    void Packet(uint32_t target, const Words& words) {
        W(0x43C, target);
        for (uint32_t w : words) W(0x440, w);
    }
    // The render target, the clip rectangle over it, every channel written.
    void Target() {
        Packet(kG3TargetGeneralRegs, {0x10000000u | (kTarget >> 4), 0x11000000u | kPitch, 0x12200001u,
                                      0x70000000u, 0x71000000u | kSize | kSize << 12, 0x43FFFFFFu, 0x44000CFFu});
    }
    // A triangle covering the target's upper-left half in `colour`.
    Words Triangle(uint32_t colour) {
        Words w;
        for (const auto& v : {std::pair{0.0f, 0.0f}, std::pair{8.0f, 0.0f}, std::pair{0.0f, 8.0f}})
            for (uint32_t x : {F(v.first), F(v.second), F(0.5f), F(1.0f), colour}) w.push_back(x);
        return w;
    }
};

TEST_F(Engine3dGen3Test, ADrawPacketDrawsAtItsClosingWordWithTheRegistersInForce) {
    Target();
    Words draw = {kFormat, kTriangles};
    for (uint32_t w : Triangle(0xFF336699u)) draw.push_back(w);
    draw.push_back(kClose);
    draw.push_back(kClose);  // the padding copy
    Packet(kG3TargetDraw, draw);
    EXPECT_EQ(At(1, 1), 0xFF336699u);
    EXPECT_EQ(At(6, 6), kGuard);  // the lower-right half
    EXPECT_TRUE(GuardIntact());
    EXPECT_EQ(eng->FaultText(), "");
    // A write mask without red, and a new packet: red keeps the guard's
    // byte, alpha is still written.
    Clear();
    Packet(kG3TargetGeneralRegs, {0x4300FFFFu});
    Packet(kG3TargetDraw, draw);
    EXPECT_EQ(At(1, 1), 0xFF000000u | (kGuard & 0x00FF0000u) | 0x6699u);
    EXPECT_EQ(eng->FaultText(), "");
}

TEST_F(Engine3dGen3Test, WhatItCannotDrawGoesToTheFaultLog) {
    struct Case {
        const char* what;
        Words general;
        Words draw;
        const char* fault;
    };
    Words half = {kFormat, kTriangles};
    for (uint32_t w : Triangle(0xFF00FF00u)) half.push_back(w);
    half.pop_back();  // the last vertex a word short: the closing word lands off a vertex
    half.push_back(kClose);
    Words textured = {kFormat | 1u << kG3FormatTexShift, kTriangles, kClose};
    const Case cases[] = {
        {"no clip rectangle", {0x71000000u}, {kFormat, kTriangles, kClose}, "without a clip rectangle"},
        {"a draw that does not open with its two words", {}, {0x12345678u, kTriangles, kClose}, "opening with"},
        {"texture coordinates", {}, textured, "texture coordinates are not rendered"},
        {"stencil on", {kG3ModeStencil}, {kFormat, kTriangles, kClose}, "stencil is not rendered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        eng->ClearFaults();
        Target();
        Packet(kG3TargetGeneralRegs, {0x00000000u});  // the mode word: nothing on
        if (!c.general.empty()) Packet(kG3TargetGeneralRegs, c.general);
        Packet(kG3TargetDraw, c.draw);
        EXPECT_NE(eng->FaultText().find(c.fault), std::string::npos) << eng->FaultText();
    }
    // A packet whose closing word never comes, ended by the next select.
    eng->ClearFaults();
    Target();
    Packet(kG3TargetDraw, half);
    Packet(kG3TargetGeneralRegs, {});
    EXPECT_NE(eng->FaultText().find("without its closing word"), std::string::npos) << eng->FaultText();
    // Words for a target the front does not know.
    eng->ClearFaults();
    Packet(0x00050000u, {0x01000000u});
    EXPECT_NE(eng->FaultText().find("unknown target"), std::string::npos) << eng->FaultText();
    EXPECT_TRUE(GuardIntact());
}

}  // namespace
}  // namespace e3d
}  // namespace engines_test
