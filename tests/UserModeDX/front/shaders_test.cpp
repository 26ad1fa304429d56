// Shaders, declarations and constants: sharing of identical shaders, the
// application's handles without sharing, constant ranges, the constants the
// fixed-function pipeline borrows, and recording into a state block.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "UserModeDX/front/shader_tokens.h"
#include "UserModeDX/front/shaders.h"
#include "layer/core/options.h"
#include "tests/UserModeDX/front/state_fixture.h"
#include "tools/shader_asm/shader_asm.h"
#include "tests/support/vs_asm.h"

namespace nivra_test {
namespace {

using layer_stubs::Events;

// Adds to the state fixture a clean stub log, a count of logged layer calls and a view of the
// shader state. Tests compare the two: the log shows what reached the layer, the view what the
// device holds.
class ShaderTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        // The base set-up may log calls of its own; clearing afterwards lets tests count from
        // zero.
        layer_stubs::ClearLogs();
    }
    // Compares whole strings, so an event with one other argument is not counted. A count of 0
    // therefore proves only that this exact call is absent.
    int Seen(const std::string& e) const { return static_cast<int>(std::count(Events().begin(), Events().end(), e)); }
    // Starts from zeros, so a failed read is reported here and the caller still gets defined
    // values.
    D3dShaderView View() {
        D3dShaderView v = {};
        EXPECT_TRUE(D3dGetShaderView(core, &v));
        return v;
    }
    // Makes count registers of four floats with rising values: component c of register r is base +
    // 4 * r + c. With base 100, register 10 starts at 140, so a misplaced register shows up in its
    // value.
    static std::vector<float> Regs(ULONG count, float base) {
        std::vector<float> v(4 * count);
        for (size_t i = 0; i < v.size(); ++i) v[i] = base + static_cast<float>(i);
        return v;
    }
    // The stub logs the first constant as its raw 32-bit word. Copying the bytes gives that word
    // without a numeric conversion.
    static ULONG Bits(float f) {
        ULONG w;
        std::memcpy(&w, &f, 4);
        return w;
    }
};

// Two pixel and two vertex shaders the device's caps allow (B holds a nop).
const ULONG kTokensA[] = {0xFFFF0200, 0x0000FFFF};
// 12 bytes against the 8 of kTokensA, so the size in the logged event tells the two apart.
const ULONG kTokensB[] = {0xFFFF0200, 0x00000000, 0x0000FFFF};
// A vertex shader's version token starts with 0xFFFE, a pixel shader's with 0xFFFF. The low half
// is version 2.0, and 0x0000FFFF ends the stream.
const ULONG kVsTokensA[] = {0xFFFE0200, 0x0000FFFF};
const ULONG kVsTokensB[] = {0xFFFE0200, 0x00000000, 0x0000FFFF};

// Handles whose tokens are identical share one layer shader, which lives until the last of them is
// deleted. Handles 5 and 9 go through create, set and delete to show that the count is kept on
// both ends.
TEST_F(ShaderTest, IdenticalPixelShadersReachTheLayerOnce) {
    ASSERT_EQ(D3dCreatePixelShader(core, 5, sizeof kTokensA, kTokensA), S_OK);
    ASSERT_EQ(D3dCreatePixelShader(core, 9, sizeof kTokensA, kTokensA), S_OK);
    // Handle 5 is above the id counter (0): the shader gets internal id 1.
    EXPECT_EQ(Seen("ScCreatePixelShader 1 size 8"), 1);
    // The total matters here: the second create must not have logged any call, under any id.
    EXPECT_EQ(Events().size(), 1u);
    // Different bytes get a shader of their own.
    ASSERT_EQ(D3dCreatePixelShader(core, 7, sizeof kTokensB, kTokensB), S_OK);
    // Handle 7 is above the counter, now 1, so this shader gets id 2.
    EXPECT_EQ(Seen("ScCreatePixelShader 2 size 12"), 1);
    // Both handles map to the one layer shader.
    ASSERT_EQ(D3dSetPixelShader(core, 9), S_OK);
    EXPECT_EQ(View().ps_internal, 1);
    EXPECT_TRUE(Dirty(kHwIdPixelShader));
    // Deleting one keeps the other; deleting both deletes the layer shader.
    D3dDeletePixelShader(core, 5);
    EXPECT_EQ(Seen("ScDeletePixelShader 1"), 0);
    // Handle 9 still works after handle 5 is gone, since the shared shader has one user left.
    EXPECT_EQ(D3dSetPixelShader(core, 9), S_OK);
    D3dDeletePixelShader(core, 9);
    EXPECT_EQ(Seen("ScDeletePixelShader 1"), 1);
    // A deleted handle fails to bind, though it was valid until the line before.
    EXPECT_EQ(D3dSetPixelShader(core, 9), E_FAIL);
    // A second create of a live handle fails without the layer.
    layer_stubs::ClearLogs();
    // Handle 7 is still in use. The create is refused even though its tokens differ from those the
    // handle holds.
    EXPECT_EQ(D3dCreatePixelShader(core, 7, sizeof kTokensA, kTokensA), E_FAIL);
    EXPECT_TRUE(Events().empty());
}

TEST_F(ShaderTest, InternalIdsNeverCollide) {
    // A key above the counter takes counter + 1; a key at or below it takes
    // itself while that id is free, else counter + 1 again.
    const ULONG tokens_c[] = {0xFFFE0101, 0x0000FFFF, 0};
    // The word after the end token is padding that makes the byte strings differ. The four sizes
    // are 8, 12, 12 and 16, so no two of these shaders are shared.
    const ULONG tokens_d[] = {0xFFFE0101, 0x00000000, 0x0000FFFF, 0};
    ASSERT_EQ(D3dCreateVertexShaderFunc(core, 30, sizeof kVsTokensA, kVsTokensA), S_OK);  // id 1
    ASSERT_EQ(D3dCreateVertexShaderFunc(core, 31, sizeof kVsTokensB, kVsTokensB), S_OK);  // id 2
    // Key 1 is not above the counter, which is 2, but id 1 belongs to handle 30. The shader gets
    // 3, which shows that a handle and its internal id may differ.
    ASSERT_EQ(D3dCreateVertexShaderFunc(core, 1, sizeof tokens_c, tokens_c), S_OK);   // id 1 taken: 3
    D3dDeleteVertexShaderFunc(core, 31);                                                // frees id 2
    // Key 2 is below the counter, now 3, and id 2 was just freed, so it takes itself.
    ASSERT_EQ(D3dCreateVertexShaderFunc(core, 2, sizeof tokens_d, tokens_d), S_OK);   // id 2 again
    EXPECT_EQ(Seen("ScCreateVertexShader 1 size 8"), 1);
    EXPECT_EQ(Seen("ScCreateVertexShader 2 size 12"), 1);
    EXPECT_EQ(Seen("ScCreateVertexShader 3 size 12"), 1);
    EXPECT_EQ(Seen("ScDeleteVertexShader 2"), 1);
    EXPECT_EQ(Seen("ScCreateVertexShader 2 size 16"), 1);
    // Binding handle 1 must reach the layer as id 3; passing the handle through would select the
    // shader of handle 30.
    ASSERT_EQ(D3dSetVertexShaderFunc(core, 1), S_OK);
    EXPECT_EQ(View().vs_internal, 3);
    EXPECT_EQ(Seen("ScSetVertexShader 3"), 1);
    EXPECT_TRUE(Dirty(kHwIdVertexShaderFunc));
}

TEST_F(ShaderTest, WithoutSharingTheLayerGetsTheApplicationHandles) {
    // With sharing off, identical tokens make two layer shaders, and the layer is given the
    // application's handles as ids. The option has to be set before the creates, as they decide
    // which ids are used.
    core->layer->options->NivraDW_PShaderAlias = 0;
    ASSERT_EQ(D3dCreatePixelShader(core, 5, sizeof kTokensA, kTokensA), S_OK);
    ASSERT_EQ(D3dCreatePixelShader(core, 6, sizeof kTokensA, kTokensA), S_OK);
    EXPECT_EQ(Seen("ScCreatePixelShader 5 size 8"), 1);
    EXPECT_EQ(Seen("ScCreatePixelShader 6 size 8"), 1);
    ASSERT_EQ(D3dSetPixelShader(core, 6), S_OK);
    EXPECT_EQ(Seen("ScSetPixelShader 6"), 1);
    D3dDeletePixelShader(core, 7);  // never created: above the highest handle
    D3dDeletePixelShader(core, 6);
    EXPECT_EQ(Seen("ScDeletePixelShader 7"), 0);
    EXPECT_EQ(Seen("ScDeletePixelShader 6"), 1);
}

// The layer's failure is turned into E_OUTOFMEMORY for shaders and for declarations alike. The
// tokens are valid, so the refusal comes from the armed fault and not from the token check.
TEST_F(ShaderTest, LayerCreateFailureIsOutOfMemory) {
    plat::FaultArm("stub.ScCreatePixelShader", 1);
    EXPECT_EQ(D3dCreatePixelShader(core, 5, sizeof kTokensA, kTokensA), E_OUTOFMEMORY);
    plat::FaultArm("stub.ScCreateVertexDecl", 1);
    const ULONG elements[2] = {};
    EXPECT_EQ(D3dCreateVertexShaderDecl(core, 3, 1, elements), E_OUTOFMEMORY);
}

// Combined shaders carry a declaration and an optional function. This entry point takes odd values
// as handles and even ones as vertex formats, and it reports failure as 0xFFFFFFFF instead of an
// HRESULT.
TEST_F(ShaderTest, CombinedVertexShadersShareByKeyAndEvenValuesAreVertexFormats) {
    // Declaration (8 bytes) followed by the function (8 bytes).
    const ULONG data[4] = {0x20000000, 0x0FFFFFFF, 0xFFFE0101, 0x0000FFFF};
    ASSERT_EQ(D3dCreateVertexShaderDx8(core, 1, 8, 8, data), 0u);
    // The same bytes under another handle: no second layer call, and both handles stand for id 1.
    ASSERT_EQ(D3dCreateVertexShaderDx8(core, 3, 8, 8, data), 0u);
    EXPECT_EQ(Seen("ScCreateVertexShaderFromFvf 1 sizes 8 8"), 1);
    EXPECT_EQ(Events().size(), 1u);
    // A declaration without a function: its own shader, no function bit.
    ASSERT_EQ(D3dCreateVertexShaderDx8(core, 5, 8, 0, data), 0u);
    // The next id is 3 and not 2, because an even value would read as a vertex format in
    // ScSelectVertexInput.
    EXPECT_EQ(Seen("ScCreateVertexShaderFromFvf 3 sizes 8 0"), 1);
    ASSERT_EQ(D3dSetVertexShaderDx8(core, 3), S_OK);
    EXPECT_FALSE(View().ff_vertex);
    EXPECT_EQ(Seen("ScSelectVertexInput 1"), 1);
    EXPECT_TRUE(Dirty(kHwIdVertexShaderDx8));
    ASSERT_EQ(D3dSetVertexShaderDx8(core, 5), S_OK);
    // Without a function part the vertex stage stays fixed-function, although a shader handle is
    // bound.
    EXPECT_TRUE(View().ff_vertex);
    // Binds a shader with a function again, so that the vertex format on the next line really has
    // to switch the mode back.
    ASSERT_EQ(D3dSetVertexShaderDx8(core, 1), S_OK);
    ASSERT_EQ(D3dSetVertexShaderDx8(core, 0x142), S_OK);  // a vertex format
    EXPECT_TRUE(View().ff_vertex);
    // 322 is 0x142: a vertex format goes to the layer unchanged, without a lookup.
    EXPECT_EQ(Seen("ScSelectVertexInput 322"), 1);
    // 7 is odd, so it is looked up as a handle, and none was created under it.
    EXPECT_EQ(D3dSetVertexShaderDx8(core, 7), E_FAIL);
    D3dDeleteVertexShaderDx8(core, 1);
    // Handle 3 still uses the layer shader, so it must survive this delete.
    EXPECT_EQ(Seen("ScDeleteVertexShaderAndDecl 1"), 0);
    D3dDeleteVertexShaderDx8(core, 3);
    EXPECT_EQ(Seen("ScDeleteVertexShaderAndDecl 1"), 1);
    // Sizes that overflow and handles beyond the bitmap are refused.
    EXPECT_EQ(D3dCreateVertexShaderDx8(core, 9, 0xFFFFFFF0, 0x20, data), 0xFFFFFFFFu);
    // One past the limit is refused; handles index a bitmap, and accepting it would reach beyond
    // the end.
    EXPECT_EQ(D3dCreateVertexShaderDx8(core, kDx8HandleLimit + 1, 8, 8, data), 0xFFFFFFFFu);
}

// The function part of a combined shader is checked as a token stream
// before the layer sees it: a refused one creates nothing, and the handle
// can be created again afterwards.
TEST_F(ShaderTest, CombinedVertexShaderFunctionsAreCheckedFirst) {
    struct Case {
        const char* what;
        std::vector<ULONG> function;
        // Kept apart from the vector's length, so that a case can claim a size that is no whole
        // token, such as 1 byte.
        ULONG bytes;
    };
    const Case cases[] = {
        {"one byte", {0xFFFE0101}, 1},
        {"the version alone", {0xFFFE0101}, 4},
        {"a version the device lacks", {0xFFFE0300, 0x0000FFFF}, 8},
        {"no end token", {0xFFFE0101, 0x00000000}, 8},
    };
    for (const Case& c : cases) {
        // A declaration is put in front of each function, so the function part starts at byte 8 as
        // the declaration size says.
        std::vector<ULONG> data = {0x20000000, 0x0FFFFFFF};
        data.insert(data.end(), c.function.begin(), c.function.end());
        // The same handle 1 is used for every refused case. If one of them kept it, the good
        // create at the end would fail.
        EXPECT_EQ(D3dCreateVertexShaderDx8(core, 1, 8, c.bytes, data.data()), 0xFFFFFFFFu) << c.what;
    }
    EXPECT_TRUE(Events().empty());
    const ULONG good[4] = {0x20000000, 0x0FFFFFFF, 0xFFFE0101, 0x0000FFFF};
    EXPECT_EQ(D3dCreateVertexShaderDx8(core, 1, 8, 8, good), 0u);
    // The id is still 1: the refused creates did not use up internal ids either.
    EXPECT_EQ(Seen("ScCreateVertexShaderFromFvf 1 sizes 8 8"), 1);
}

TEST_F(ShaderTest, DeclarationsAndTheVertexInputWord) {
    // Two elements of 8 bytes each, which is four words.
    const ULONG elements[4] = {};
    ASSERT_EQ(D3dCreateVertexShaderDecl(core, 3, 2, elements), S_OK);
    EXPECT_EQ(Seen("ScCreateVertexDecl 3 count 2"), 1);
    D3dSetVertexShaderDecl(core, 3);
    // For a declaration the vertex input word is the handle itself, and the layer is given the
    // same number.
    EXPECT_EQ(View().vertex_input, 3u);
    EXPECT_EQ(Seen("ScSetVertexDecl 3"), 1);
    D3dDeleteVertexShaderDecl(core, 4);  // above the highest: ignored
    D3dDeleteVertexShaderDecl(core, 3);
    EXPECT_EQ(Seen("ScDeleteVertexDecl 4"), 0);
    EXPECT_EQ(Seen("ScDeleteVertexDecl 3"), 1);
}

TEST_F(ShaderTest, ConstantRangesAreCheckedWithoutOverflow) {
    struct Case {
        // An empty range may start at the end of the file but not past it. The last two cases wrap
        // in 32 bits: 1 + 0xFFFFFFFF gives 0 and 0xFFFFFFF0 + 0x20 gives 0x10, so a test of the
        // plain sum would accept them.
        ULONG first, count;
        bool accepted;
    } cases[] = {
        {0, kShaderBoolRegs, true},   {kShaderBoolRegs - 1, 1, true}, {kShaderBoolRegs, 0, true},
        {kShaderBoolRegs - 2, 4, false}, {kShaderBoolRegs + 1, 0, false}, {1, 0xFFFFFFFF, false},
        {0xFFFFFFF0, 0x20, false},
    };
    const std::vector<ULONG> ones(kShaderBoolRegs, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "+" << c.count);
        EXPECT_EQ(D3dConstRangeOk(c.first, c.count, kShaderBoolRegs), c.accepted);
    }
    // A call partly beyond the file changes nothing at all.
    D3dSetVertexShaderConstB(core, kShaderBoolRegs - 2, 4, ones.data());
    // This register lies inside the file, yet it stays 0: a range that does not fit is dropped
    // whole, not cut to the part that fits.
    EXPECT_EQ(View().vs_bool[kShaderBoolRegs - 2], 0);
    EXPECT_EQ(View().vs_bool_changed, 0u);
    const std::vector<float> f = Regs(2, 1.0f);
    // Handle 0 selects fixed-function vertex mode. The last float register lies outside the range
    // borrowed there, so an accepted write shows in vs_const.
    D3dSetVertexShaderFunc(core, 0);
    // Two registers starting at the last one: the second does not exist, so the first must not be
    // written either. The same start with a count of 1 is accepted afterwards.
    D3dSetVertexShaderConst(core, kVsFloatRegs - 1, 2, f.data());
    EXPECT_EQ(View().vs_const[kVsFloatRegs - 1][0], 0.0f);
    D3dSetVertexShaderConst(core, kVsFloatRegs - 1, 1, f.data());
    EXPECT_EQ(View().vs_const[kVsFloatRegs - 1][0], 1.0f);
}

// Register 4 gets 0x100, whose low byte is 0, and register 5 gets 0x1FF, kept as 0xFF.
TEST_F(ShaderTest, BooleansKeepTheLowByteAndIntegersTheirChanges) {
    const ULONG b[2] = {0x100, 0x1FF};
    D3dSetVertexShaderConstB(core, 4, 2, b);
    EXPECT_EQ(View().vs_bool[4], 0);
    EXPECT_EQ(View().vs_bool[5], 0xFF);
    // Only bit 5 is set. Register 4 already held 0, so storing 0 again is no change.
    EXPECT_EQ(View().vs_bool_changed, 1u << 5);
    const LONG ints[4] = {1, 2, 3, 4};
    D3dSetVertexShaderConstI(core, 15, 1, ints);
    EXPECT_EQ(View().vs_int[15][3], 4);
}

// In fixed-function mode the driver uses registers 0 to 179 for itself, so the application's
// values for them wait in a save area. A range that crosses 180 has to be split between the save
// area and the constant file.
TEST_F(ShaderTest, FixedFunctionVertexModeBorrowsConstants0To179) {
    // The device starts in fixed-function vertex mode.
    ASSERT_TRUE(View().ff_vertex);
    const std::vector<float> v = Regs(20, 100.0f);
    D3dSetVertexShaderConst(core, 170, 20, v.data());
    const D3dShaderView s = View();
    EXPECT_EQ(s.vs_save[170][0], 100.0f);
    // Registers 170 to 179 take the first 40 floats, so the last saved component is 100 + 39 and
    // register 180 goes on with 100 + 40.
    EXPECT_EQ(s.vs_save[179][3], 100.0f + 39);
    // The file must stay untouched below 180, or the pipeline would lose the values it keeps
    // there.
    EXPECT_EQ(s.vs_const[170][0], 0.0f);
    EXPECT_EQ(s.vs_const[180][0], 100.0f + 40);
    EXPECT_EQ(s.vs_const[189][3], 100.0f + 79);
    EXPECT_EQ(Seen("ScVertexConstants 180 10"), 1);
    // A bound shader gets the saved registers back; fixed function saves them again.
    ASSERT_EQ(D3dCreateVertexShaderFunc(core, 1, sizeof kVsTokensA, kVsTokensA), S_OK);
    ASSERT_EQ(D3dSetVertexShaderFunc(core, 1), S_OK);
    EXPECT_FALSE(View().ff_vertex);
    // Register 175 is the sixth of the range, so it starts at float 20. It was never written to
    // the file directly; binding the shader moved it there from the save area.
    EXPECT_EQ(View().vs_const[175][0], 100.0f + 20);
    const std::vector<float> w = Regs(1, 7.0f);
    D3dSetVertexShaderConst(core, 0, 1, w.data());
    EXPECT_EQ(View().vs_const[0][0], 7.0f);
    ASSERT_EQ(D3dSetVertexShaderFunc(core, 0), S_OK);
    EXPECT_TRUE(View().ff_vertex);
    // The write made while the shader was bound goes back to the save area when fixed function
    // returns, so the next shader finds it.
    EXPECT_EQ(View().vs_save[0][0], 7.0f);
}

TEST_F(ShaderTest, VertexConstantsInTheConstantFileReachTheLayersStore) {
    // Fixed-function mode: only registers from 180 on are in the file.
    const std::vector<float> v = Regs(20, 100.0f);
    D3dSetVertexShaderConst(core, 170, 20, v.data());
    // Register 180 is the eleventh of the range and starts at 100 + 40. The event names the kind,
    // first register, count and the bits of the first value.
    const float first = 100.0f + 40;
    ULONG bits;
    std::memcpy(&bits, &first, 4);
    EXPECT_EQ(Seen("ScStoreVertexConstants 0 180 10 " + std::to_string(bits)), 1);
    // Unchanged values are not sent again.
    layer_stubs::ClearLogs();
    // The same values again: the comparison with what is already stored keeps the layer from being
    // called.
    D3dSetVertexShaderConst(core, 170, 20, v.data());
    EXPECT_TRUE(Events().empty());
    // Leaving fixed-function mode restores 0-179 into the file and the store.
    ASSERT_EQ(D3dCreateVertexShaderFunc(core, 1, sizeof kVsTokensA, kVsTokensA), S_OK);
    ASSERT_EQ(D3dSetVertexShaderFunc(core, 1), S_OK);
    // 180 registers from 0 on. The last number is the first value, 0, because register 0 was never
    // set.
    EXPECT_EQ(Seen("ScStoreVertexConstants 0 0 180 0"), 1);
    const LONG ints[8] = {5, 6, 7, 8, 9, 10, 11, 12};
    const ULONG bools[2] = {0x101, 0};
    D3dSetVertexShaderConstI(core, 2, 2, ints);
    D3dSetVertexShaderConstB(core, 3, 2, bools);
    EXPECT_EQ(Seen("ScStoreVertexConstants 1 2 2 5"), 1);
    // 257 is 0x101: the layer's store is given the full word, while the device's own copy keeps
    // the low byte. Kind 1 above is the integers and kind 2 the booleans.
    EXPECT_EQ(Seen("ScStoreVertexConstants 2 3 2 257"), 1);
    // Pixel constants are not the vertex store's.
    layer_stubs::ClearLogs();
    D3dSetPixelShaderConstI(core, 2, 2, ints);
    D3dSetPixelShaderConst(core, 50, 1, v.data());
    // Searches for the name in each event instead of a full string, so a vertex store call with
    // any arguments is caught.
    for (const std::string& e : Events()) EXPECT_EQ(e.find("ScStoreVertexConstants"), std::string::npos) << e;
}

// For application 266 the third component of register 7 changes from about -0.002 to about
// -0.0055. Any other id should leave it alone; id 0 stands for those here.
TEST_F(ShaderTest, OneApplicationsDepthOffsetConstantIsWidened) {
    const ULONG c7[4] = {0, 0, 0xBB03126F, 0};
    float v[4];
    std::memcpy(v, c7, sizeof v);
    ASSERT_EQ(D3dCreateVertexShaderFunc(core, 1, sizeof kVsTokensA, kVsTokensA), S_OK);
    // A shader must be bound, since in fixed-function mode register 7 would go to the save area
    // and not to vs_const.
    ASSERT_EQ(D3dSetVertexShaderFunc(core, 1), S_OK);
    for (ULONG app : {0u, 266u}) {
        core->layer->application_id = app;
        D3dSetVertexShaderConst(core, 7, 1, v);
        ULONG z;
        std::memcpy(&z, &View().vs_const[7][2], 4);
        // Compared as words, so that the replacement has to match to the last bit.
        EXPECT_EQ(z, app == 266 ? 0xBBB3126Fu : 0xBB03126Fu) << app;
    }
}

// The pixel side has the same arrangement as the vertex side, with registers 0 to 39 saved while
// no shader is bound. The test goes from bound to unbound and back, and checks the file, the save
// area and the layer's store at each stage.
TEST_F(ShaderTest, PixelConstants0To39WaitInTheSaveAreaWithoutAShader) {
    ASSERT_EQ(D3dCreatePixelShader(core, 5, sizeof kTokensA, kTokensA), S_OK);
    ASSERT_EQ(D3dSetPixelShader(core, 5), S_OK);
    const std::vector<float> a = Regs(1, 3.0f);
    D3dSetPixelShaderConst(core, 2, 1, a.data());
    EXPECT_EQ(View().ps_const[2][0], 3.0f);
    EXPECT_EQ(Seen("ScStorePixelConstants 2 1 " + std::to_string(Bits(3.0f))), 1);
    layer_stubs::ClearLogs();
    ASSERT_EQ(D3dSetPixelShader(core, 0), S_OK);  // saves 0-39
    EXPECT_EQ(View().ps_save[2][0], 3.0f);
    EXPECT_EQ(View().ps_change[10], 0x0111);
    EXPECT_EQ(View().ps_change[11], 0x0101);
    EXPECT_EQ(Seen("ScInvalidatePixelShaderState"), 1);
    // Set while no shader is bound: 0-39 to the save area only, the rest to the file.
    const std::vector<float> b = Regs(2, 50.0f);
    // The range crosses the limit: register 39 holds 50 to 53 and is saved, register 40 holds 54
    // to 57 and goes to the file and the layer.
    D3dSetPixelShaderConst(core, 39, 2, b.data());
    EXPECT_EQ(View().ps_save[39][0], 50.0f);
    EXPECT_EQ(View().ps_const[39][0], 0.0f);
    EXPECT_EQ(View().ps_const[40][0], 54.0f);
    EXPECT_EQ(Seen("ScPixelConstants 40 1"), 1);
    EXPECT_EQ(Seen("ScStorePixelConstants 40 1 " + std::to_string(Bits(54.0f))), 1);
    ASSERT_EQ(D3dSetPixelShader(core, 5), S_OK);  // restores them, for the layer too
    EXPECT_EQ(View().ps_const[39][0], 50.0f);
    // Registers 0 to 39 are sent as one block on binding; without this the layer would keep the
    // old values for what was set meanwhile. The final 0 is the value of register 0, never set
    // here.
    EXPECT_EQ(Seen("ScStorePixelConstants 0 40 0"), 1);
    EXPECT_TRUE(View().ps_app);
}

TEST_F(ShaderTest, RecordingWritesTheBlockOnlyAndBoundsTheConstantLists) {
    ULONG handle = 4;
    // Operation 0 starts recording and operation 1 at the end of the test closes it. Until then,
    // sets go to the block.
    ASSERT_EQ(StateSet(0, 0, &handle), S_OK);
    // A create is not recorded and reaches the layer even now, so the log is cleared after it and
    // before the sets that are checked.
    ASSERT_EQ(D3dCreatePixelShader(core, 5, sizeof kTokensA, kTokensA), S_OK);
    layer_stubs::ClearLogs();
    ClearDirty();
    ASSERT_EQ(D3dSetPixelShader(core, 5), S_OK);
    D3dSetVertexShaderDecl(core, 3);
    const std::vector<float> many = Regs(kSbVertexConsts, 0.0f);
    D3dSetVertexShaderConst(core, 0, kSbVertexConsts, many.data());
    D3dSetVertexShaderConst(core, 0, 4, many.data());  // beyond the list: dropped
    const std::vector<float> px = Regs(40, 0.0f);
    D3dSetPixelShaderConst(core, 0, 40, px.data());
    // The first 40 entries are already used, so this range fills the rest of the list and what is
    // left over is dropped.
    D3dSetPixelShaderConst(core, 100, 40, px.data());
    const LONG ints[4] = {9, 9, 9, 9};
    D3dSetPixelShaderConstI(core, 2, 1, ints);
    const D3dStateBlock* b = D3dCurrentBlock(core);
    // The mask is limited to the three bits of interest; the constant sets may mark others.
    EXPECT_EQ(b->mask_a & (kSbPixelShader | kSbVertexDecl | kSbPixelInt), kSbPixelShader | kSbVertexDecl | kSbPixelInt);
    EXPECT_EQ(b->ps_handle, 5u);
    EXPECT_EQ(b->vs_const_count, kSbVertexConsts);
    EXPECT_EQ(b->vs_const_reg[kSbVertexConsts - 1], kSbVertexConsts - 1);
    EXPECT_EQ(b->ps_const_count, kSbPixelConsts);
    // Entry 40 holds register 100, so entry i holds 100 + i - 40. For the last entry, i is
    // kSbPixelConsts - 1, which gives the expression here.
    EXPECT_EQ(b->ps_const_reg[kSbPixelConsts - 1], 100 + kSbPixelConsts - 41);
    EXPECT_EQ(b->ps_int_mask, 1u << 2);
    // Nothing reached the layer or the current state.
    EXPECT_TRUE(Events().empty());
    // No dirty bit may be set: recording must not make the next draw send any state.
    EXPECT_EQ(AnyDirty(), 0u);
    EXPECT_FALSE(View().ps_app);
    EXPECT_EQ(View().vertex_input, 0u);
    // Ends the recording, so the device is not left in that mode.
    ASSERT_EQ(StateSet(1, 0, &handle), S_OK);
}

}  // namespace
}  // namespace nivra_test

namespace nivra_test {
namespace {

// Exercises recorded shader state through the block operations: 3 applies a block, 4 captures into
// it and 5 creates one of a given kind.
class ShaderBlockTest : public StateTest {
protected:
    D3dShaderView View() {
        D3dShaderView v = {};
        EXPECT_TRUE(D3dGetShaderView(core, &v));
        return v;
    }
    // Runs body between the start and the end of a recording and returns the block's handle. The
    // body is a plain function pointer, so it cannot capture and is handed the device instead.
    ULONG Record(void (*body)(D3dDevice*)) {
        ULONG handle = 6;
        EXPECT_EQ(StateSet(0, 0, &handle), S_OK);
        body(core);
        EXPECT_EQ(StateSet(1, 0, &handle), S_OK);
        return handle;
    }
};

const ULONG kTokens[] = {0xFFFF0200, 0x0000FFFF};

// Records two shader handles and several constants, checks that nothing was bound meanwhile, then
// applies the block. The order inside the apply matters: with constants first, pixel register 3
// would land in the save area.
TEST_F(ShaderBlockTest, ApplyReplaysHandlesAndConstants) {
    ASSERT_EQ(D3dCreatePixelShader(core, 5, sizeof kTokens, kTokens), S_OK);
    ASSERT_EQ(D3dCreateVertexShaderFunc(core, 8, sizeof kVsTokensA, kVsTokensA), S_OK);
    const ULONG handle = Record([](D3dDevice* d) {
        D3dSetPixelShader(d, 5);
        D3dSetVertexShaderFunc(d, 8);
        const float v[4] = {1, 2, 3, 4};
        D3dSetVertexShaderConst(d, 200, 1, v);
        D3dSetPixelShaderConst(d, 3, 1, v);
        const LONG i[4] = {7, 7, 7, 7};
        D3dSetVertexShaderConstI(d, 2, 1, i);
        const ULONG b = 1;
        D3dSetPixelShaderConstB(d, 9, 1, &b);
    });
    // Recording pixel shader 5 must not have bound it, or the checks after the apply would pass
    // without it.
    ASSERT_FALSE(View().ps_app);
    ULONG h = handle;
    ASSERT_EQ(StateSet(3, 0, &h), S_OK);
    const D3dShaderView s = View();
    EXPECT_TRUE(s.ps_app);
    EXPECT_FALSE(s.ff_vertex);
    // The view shows internal id 1, not handle 8: the apply goes through the handle map as a
    // direct set does.
    EXPECT_EQ(s.vs_internal, 1);
    EXPECT_EQ(s.vs_const[200][1], 2.0f);
    EXPECT_EQ(s.ps_const[3][3], 4.0f);  // the shader was bound first
    EXPECT_EQ(s.vs_int[2][0], 7);
    EXPECT_EQ(D3dCurrentBlock(core)->ps_handle, 5u);
}

// A capture keeps the block's list of registers and replaces their values. Register 190 was
// recorded as ones and is captured as 9, 8, 7, 6.
TEST_F(ShaderBlockTest, CaptureOfARecordedBlockTakesTheCurrentValues) {
    const ULONG handle = Record([](D3dDevice* d) {
        const float v[4] = {1, 1, 1, 1};
        D3dSetVertexShaderConst(d, 190, 1, v);
        const ULONG b = 1;
        D3dSetVertexShaderConstB(d, 3, 1, &b);
    });
    // Set outside a recording, so these values go to the current state and leave the block as
    // recorded.
    const float now[4] = {9, 8, 7, 6};
    D3dSetVertexShaderConst(core, 190, 1, now);
    const ULONG off = 0;
    D3dSetVertexShaderConstB(core, 3, 1, &off);
    ULONG h = handle;
    ASSERT_EQ(StateSet(4, 0, &h), S_OK);
    const D3dStateBlock* b = D3dGetStateBlock(core, handle);
    ASSERT_NE(b, nullptr);
    // Still one entry: the capture refreshes the recorded register and does not add others.
    ASSERT_EQ(b->vs_const_count, 1u);
    EXPECT_EQ(b->vs_const[0][0], 9.0f);
    EXPECT_EQ(b->vs_bool[3], 0u);
}

// A block of the vertex kind has no recorded list, so its capture collects the registers that were
// written. One comes from the save area and one from the constant file, and both must be found
// although the device is in fixed-function mode.
TEST_F(ShaderBlockTest, VertexCaptureTakesEveryWrittenConstant) {
    const float v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    D3dSetVertexShaderConst(core, 10, 1, v);      // save area (fixed function)
    D3dSetVertexShaderConst(core, 185, 1, v + 4); // constant file
    ULONG h = 12;
    ASSERT_EQ(StateSet(5, kSbKindVertex, &h), S_OK);
    ASSERT_EQ(StateSet(4, 0, &h), S_OK);
    const D3dStateBlock* b = D3dGetStateBlock(core, h);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->vs_const_count, 2u);
    EXPECT_EQ(b->vs_const_reg[0], 10);
    EXPECT_EQ(b->vs_const[0][0], 1.0f);
    // The second entry is register 185, with values 5 to 8 from the second half of v.
    EXPECT_EQ(b->vs_const_reg[1], 185);
    EXPECT_EQ(b->vs_const[1][3], 8.0f);
}

}  // namespace
}  // namespace nivra_test

namespace nivra_test {
namespace {

// The device functions route to the shader entry points: creates hand out
// the map's handles and give them back when the layer fails, sets and
// deletes take the handle itself, constants arrive with their registers.
class ShaderSlotTest : public ShaderTest {
protected:
    // Creates through the device function and returns the handle it filled in. The field starts as
    // null, so a failed create that hands nothing out returns 0.
    ULONG CreatePs(const ULONG* tokens, ULONG size, HRESULT expect = S_OK) {
        D3DDDIARG_CREATESHADER a = {nullptr, size, tokens};
        EXPECT_EQ(dev->Call(kSlotCreatePixelShader, &a), expect);
        return static_cast<ULONG>(reinterpret_cast<uintptr_t>(a.hShader));
    }
    // Widens through uintptr_t, because a 32-bit handle cannot be turned into a 64-bit pointer
    // directly without a size mismatch.
    static void* H(ULONG handle) { return reinterpret_cast<void*>(static_cast<uintptr_t>(handle)); }
};

TEST_F(ShaderSlotTest, PixelShadersThroughTheDeviceFunctions) {
    const ULONG a = CreatePs(kTokensA, sizeof kTokensA);
    const ULONG b = CreatePs(kTokensA, sizeof kTokensA);
    // The application gets two handles even though the layer holds one shader, so that it can
    // delete each on its own.
    EXPECT_NE(a, b);
    EXPECT_EQ(Seen("ScCreatePixelShader 1 size 8"), 1);  // identical bytes: once
    EXPECT_EQ(Events().size(), 1u);
    ASSERT_EQ(dev->Call(kSlotSetPixelShader, H(b)), S_OK);
    EXPECT_EQ(View().ps_internal, 1);
    ASSERT_EQ(dev->Call(kSlotDeletePixelShader, H(a)), S_OK);
    ASSERT_EQ(dev->Call(kSlotDeletePixelShader, H(b)), S_OK);
    EXPECT_EQ(Seen("ScDeletePixelShader 1"), 1);
    // Handles go back to the map: the next create gets the first again.
    EXPECT_EQ(CreatePs(kTokensB, sizeof kTokensB), a);
    // A size of 8 with no token pointer must be refused before the tokens are read.
    D3DDDIARG_CREATESHADER bad = {nullptr, 8, nullptr};
    EXPECT_EQ(dev->Call(kSlotCreatePixelShader, &bad), E_INVALIDARG);
}

// The device's caps (vs_2_0 with 256 float constants and 12 temporaries,
// ps_2_0 with 12 temporaries and one render target) decide what a create
// takes: every register inside its version's files and the caps' counts,
// every opcode one of its version. A refused stream never reaches the layer
// and the device goes on creating shaders.
TEST_F(ShaderSlotTest, StreamsTheCapsDoNotAllowAreRefusedAtCreate) {
    const D3DCAPS9* caps = core->caps->descriptor[0].caps9;
    // The table below is written for exactly these limits. If the caps change, the test stops here
    // instead of failing in cases that no longer sit at the edge.
    ASSERT_EQ(caps->common.VertexShaderVersion, 0xFFFE0200u);
    ASSERT_EQ(caps->common.MaxVertexShaderConst, 256u);
    ASSERT_EQ(caps->common.PixelShaderVersion, 0xFFFF0200u);
    ASSERT_EQ(caps->PS20Caps.NumTemps, 12u);
    ASSERT_EQ(caps->NumSimultaneousRTs, 1u);
    const uint32_t kUnknownOp = 0x77, kEnd = 0x0000FFFF;
    const auto ps = [](const char* text) { return shader_asm::Tokens(text); };
    const auto vs = [](const char* text) { return AssembleVs(text); };
    struct Case {
        const char* name;
        ULONG slot;
        // Many entries come in pairs around a limit: constants c7 and c8 in ps_1_1, c31 and c32 in
        // ps_2_0, c255 and c256 in vs_2_0. The token lists written by hand carry what the text
        // form is not used for: an unknown opcode, a version too high or a lacking end.
        std::vector<uint32_t> tokens;
        bool taken;
    } cases[] = {
        {"ps_1_1 reading c7", kSlotCreatePixelShader, ps("ps_1_1; tex t3; mad r0, c7, t3, v1"), true},
        {"ps_1_1 reading c8", kSlotCreatePixelShader, ps("ps_1_1; mov r0, c8"), false},
        {"ps_1_3 reading c8", kSlotCreatePixelShader, ps("ps_1_3; add r0, v0, c8"), false},
        {"ps_1_2 writing r2", kSlotCreatePixelShader, ps("ps_1_2; mov r2, v0; mov r0, r2"), false},
        {"ps_1_1 sampling t4", kSlotCreatePixelShader, ps("ps_1_1; tex t4; mov r0, t4"), false},
        {"ps_1_1 with opcode 0x77", kSlotCreatePixelShader, {0xFFFF0101, kUnknownOp, kEnd}, false},
        {"ps_1_1 with ps_2_0's rcp", kSlotCreatePixelShader, ps("ps_1_1; rcp r0, c0"), false},
        {"ps_1_4 reading c7 and r5", kSlotCreatePixelShader, ps("ps_1_4; texld r5, t5; mul r0, r5, c7"), true},
        {"ps_1_4 reading c8", kSlotCreatePixelShader, ps("ps_1_4; mov r0, c8"), false},
        {"ps_2_0 with its last registers", kSlotCreatePixelShader,
         ps("ps_2_0; dcl t7; dcl_2d s15; texld r11, t7, s15; mad r0, r11, c31, v1; mov oC0, r0"), true},
        {"ps_2_0 reading c32", kSlotCreatePixelShader, ps("ps_2_0; mov oC0, c32"), false},
        {"ps_2_0 writing r12", kSlotCreatePixelShader, ps("ps_2_0; mov r12, c0; mov oC0, r12"), false},
        {"ps_2_0 writing oC1", kSlotCreatePixelShader, ps("ps_2_0; mov oC1, c0"), false},
        {"ps_2_0 with opcode 0x77", kSlotCreatePixelShader, {0xFFFF0200, kUnknownOp, kEnd}, false},
        {"ps_2_0 with opcode 0x77 and an operand", kSlotCreatePixelShader,
         {0xFFFF0200, kUnknownOp | (1u << 24), shader_asm::Src(2, 0), kEnd}, false},
        {"ps_3_0", kSlotCreatePixelShader, {0xFFFF0300, kEnd}, false},
        {"ps_2_0 without its end", kSlotCreatePixelShader, {0xFFFF0200, 0x00000000}, false},
        {"vs_2_0 reading c255", kSlotCreateVertexShaderFunc, vs("vs_2_0; dcl_position v0; mov oPos, c255"), true},
        {"vs_2_0 reading c256", kSlotCreateVertexShaderFunc, vs("vs_2_0; dcl_position v0; mov oPos, c256"), false},
        {"vs_2_0 reading c2047", kSlotCreateVertexShaderFunc, vs("vs_2_0; dcl_position v0; mov oPos, c2047"), false},
        {"vs_2_0 defining c256", kSlotCreateVertexShaderFunc, vs("vs_2_0; def c256, 1, 1, 1, 1; mov oPos, v0"), false},
        {"vs_2_0 indexing from c256", kSlotCreateVertexShaderFunc,
         vs("vs_2_0; dcl_position v0; mova a0.x, v0.x; mov oPos, c[a0.x + 256]"), false},
        {"vs_2_0 writing r12", kSlotCreateVertexShaderFunc, vs("vs_2_0; mov r12, v0; mov oPos, r12"), false},
        {"vs_2_0 with opcode 0x77", kSlotCreateVertexShaderFunc, {0xFFFE0200, kUnknownOp, kEnd}, false},
        {"vs_1_1 with vs_2_0's nrm", kSlotCreateVertexShaderFunc, vs("vs_1_1; nrm r0, v0; mov oPos, r0"), false},
        {"vs_3_0", kSlotCreateVertexShaderFunc, {0xFFFE0300, kEnd}, false},
        {"vs_1_0 of Direct3D 8", kSlotCreateVertexShaderFunc, vs("vs_1_0; m4x4 oPos, v0, c0; mov oD0, v5"), true},
        {"vs_1_1 with every output", kSlotCreateVertexShaderFunc,
         vs("vs_1_1; dcl_position v0; mov oPos, v0; mov oFog, v0.x; mov oPts, v0.x; mov oD1, v0; mov oT7, v0"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty stream would be refused too, but not for the reason the case names.
        ASSERT_FALSE(c.tokens.empty());
        layer_stubs::ClearLogs();
        // The size is in bytes, four for each token.
        D3DDDIARG_CREATESHADER a = {nullptr, static_cast<ULONG>(4 * c.tokens.size()), c.tokens.data()};
        EXPECT_EQ(dev->Call(c.slot, &a), c.taken ? S_OK : D3DERR_INVALIDCALL);
        // A stream equal to one still alive would be shared and log nothing, so a new entry that
        // is to be taken needs tokens of its own.
        EXPECT_EQ(Events().size(), c.taken ? 1u : 0u);
        if (c.taken) continue;
        // A refused create must not leave a handle behind that the caller could bind.
        EXPECT_EQ(a.hShader, nullptr);
        // The next shader is taken as ever.
        const std::vector<uint32_t> next =
            c.slot == kSlotCreatePixelShader ? ps("ps_2_0; mov oC0, c31") : vs("vs_2_0; mov oPos, c255");
        D3DDDIARG_CREATESHADER b = {nullptr, static_cast<ULONG>(4 * next.size()), next.data()};
        EXPECT_EQ(dev->Call(c.slot, &b), S_OK);
        // Deletes the follow-up shader, so the same tokens can be used again after the next
        // refusal. The slot has to match the kind that was created.
        ASSERT_EQ(dev->Call(c.slot == kSlotCreatePixelShader ? kSlotDeletePixelShader : kSlotDeleteVertexShaderFunc,
                            b.hShader),
                  S_OK);
    }
}

// A device whose caps advertise no vertex shaders takes none.
TEST_F(ShaderTest, WithoutVertexShadersInTheCapsNoneIsTaken) {
    // Works on a copy, so the device's own caps keep their vertex shader version.
    D3DCAPS9 caps = *core->caps->descriptor[0].caps9;
    caps.common.VertexShaderVersion = 0;
    const D3dShaderLimits limits = D3dShaderLimitsOf(&caps, nullptr, true);
    const std::vector<uint32_t> v11 = AssembleVs("vs_1_1; mov oPos, v0");
    EXPECT_FALSE(D3dShaderTokensValid(limits, false, v11.data(), ULONG(4 * v11.size())));
    const std::vector<uint32_t> ps = shader_asm::Tokens("ps_2_0; mov oC0, c0");
    // The pixel limits do not depend on the vertex version, so ps_2_0 is still accepted. The
    // second argument picks the kind: true for pixel, false for vertex.
    EXPECT_TRUE(D3dShaderTokensValid(limits, true, ps.data(), ULONG(4 * ps.size())));
    // A Direct3D 8 device reports vs_1_1 with 96 constants and ps_1_4.
    const D3dShaderLimits dx8 = D3dShaderLimitsOf(nullptr, core->caps->descriptor[0].caps8, false);
    // With 96 constants the last valid register is c95; c96 is the first one refused.
    const std::vector<uint32_t> c95 = AssembleVs("vs_1_1; mov oPos, c95"), c96 = AssembleVs("vs_1_1; mov oPos, c96");
    const std::vector<uint32_t> v20 = AssembleVs("vs_2_0; mov oPos, v0");
    EXPECT_TRUE(D3dShaderTokensValid(dx8, false, c95.data(), ULONG(4 * c95.size())));
    EXPECT_FALSE(D3dShaderTokensValid(dx8, false, c96.data(), ULONG(4 * c96.size())));
    // Version 2.0 is above what these caps report, for the vertex shader here and for the pixel
    // shader on the next line.
    EXPECT_FALSE(D3dShaderTokensValid(dx8, false, v20.data(), ULONG(4 * v20.size())));
    EXPECT_FALSE(D3dShaderTokensValid(dx8, true, ps.data(), ULONG(4 * ps.size())));
}

// The handle is taken from the map before the layer is called, so a layer failure has to return
// it. If it were lost, the next create would get 2 and not 1.
TEST_F(ShaderSlotTest, AFailedCreateGivesTheHandleBack) {
    plat::FaultArm("stub.ScCreatePixelShader", 1);
    const ULONG failed = CreatePs(kTokensB, sizeof kTokensB, E_OUTOFMEMORY);
    EXPECT_EQ(failed, 0u);
    // Disarms the fault, so that the second create tests the handle map alone.
    plat::FaultResetAll();
    const ULONG next = CreatePs(kTokensA, sizeof kTokensA);
    EXPECT_EQ(next, 1u);
}

// Takes the vertex calls through the device functions in the order an application would: create,
// bind, then set constants of the three types. Register 200 lies above the borrowed range, so its
// value goes to the file in either mode.
TEST_F(ShaderSlotTest, VertexFunctionsDeclarationsAndConstants) {
    D3DDDIARG_CREATESHADER f = {nullptr, sizeof kVsTokensA, kVsTokensA};
    ASSERT_EQ(dev->Call(kSlotCreateVertexShaderFunc, &f), S_OK);
    // The second element starts at byte 12, right after the three floats of the first.
    const D3DDDIVERTEXELEMENT elements[2] = {{0, 0, 2, 0, 0, 0}, {0, 12, 4, 0, 10, 0}};
    D3DDDIARG_CREATEVERTEXSHADERDECL decl = {nullptr, 2, elements};
    ASSERT_EQ(dev->Call(kSlotCreateVertexShaderDecl, &decl), S_OK);
    const ULONG decl_handle = static_cast<ULONG>(reinterpret_cast<uintptr_t>(decl.hShader));
    EXPECT_EQ(decl_handle & 1, 1u);  // declarations are odd
    ASSERT_EQ(dev->Call(kSlotSetVertexShaderDecl, H(decl_handle)), S_OK);
    EXPECT_EQ(View().vertex_input, decl_handle);
    ASSERT_EQ(dev->Call(kSlotSetVertexShaderFunc, f.hShader), S_OK);
    EXPECT_FALSE(View().ff_vertex);
    EXPECT_TRUE(Dirty(kHwIdVertexShaderFunc));

    const std::vector<float> v = Regs(2, 1.0f);
    // First register, count and data. Register 201 is the second one, so its last component is 1 +
    // 7 = 8.
    D3DDDIARG_SETSHADERCONST c = {200, 2, v.data()};
    ASSERT_EQ(dev->Call(kSlotSetVertexShaderConst, &c), S_OK);
    EXPECT_EQ(View().vs_const[201][3], 8.0f);
    const LONG ints[4] = {1, 2, 3, 4};
    c = {3, 1, ints};
    ASSERT_EQ(dev->Call(kSlotSetVertexShaderConstI, &c), S_OK);
    EXPECT_EQ(View().vs_int[3][2], 3);
    const ULONG bools[1] = {0x100};
    c = {5, 1, bools};
    ASSERT_EQ(dev->Call(kSlotSetVertexShaderConstB, &c), S_OK);
    // 0x100 has a low byte of 0, so the stored boolean is 0, as with the direct call.
    EXPECT_EQ(View().vs_bool[5], 0);
    c = {5, 1, nullptr};
    // A count of 1 without data is refused before anything is read.
    EXPECT_EQ(dev->Call(kSlotSetVertexShaderConstB, &c), E_INVALIDARG);
    // Pixel constants 0-39 land in the save area while no shader is bound.
    c = {2, 1, v.data()};
    ASSERT_EQ(dev->Call(kSlotSetPixelShaderConst, &c), S_OK);
    EXPECT_EQ(View().ps_save[2][0], 1.0f);
}

}  // namespace
}  // namespace nivra_test
