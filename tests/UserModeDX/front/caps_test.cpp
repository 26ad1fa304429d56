// The caps query by type: minimum sizes, the format list, the query types
// and the answers of unknown types.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "UserModeDX/front/d3d_caps.h"
#include "UserModeDX/front/debug_names.h"
#include "layer/core/options.h"
#include "tests/support/d3d_device.h"

namespace {

using nivra_test::D3dDeviceTest;

// Asks the adapter for its caps by type and checks the answer, the bytes written and the smallest
// accepted buffer. Each test starts with a freshly opened adapter and goes through Ask, which
// fills a buffer with a known byte and can hand it back for decoding. The adapter answers from an
// internal caps device, and some tests change that device's capability bytes or options between
// queries. Queries can also depend on earlier ones, so their order matters where the size word is
// tested.
class CapsTest : public D3dDeviceTest {
protected:
    void SetUp() override {
        D3dDeviceTest::SetUp();
        ASSERT_EQ(Open(), S_OK);
    }
    // Asks `type` with a buffer of `size` bytes filled with 0xEE; returns
    // the answer and whether a byte changed.
    HRESULT Ask(ULONG type, ULONG size, bool* written, std::vector<uint8_t>* out = nullptr) {
        // The 16 bytes past `size` are a guard: the query is told only `size`, so a change in them
        // is an overrun.
        std::vector<uint8_t> buffer(size + 16, 0xEE);
        const HRESULT hr = runtime->GetCaps(type, buffer.data(), size);
        bool changed = false;
        for (uint8_t b : buffer) changed |= b != 0xEE;
        *written = changed;
        for (size_t i = size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE) << "type " << type << " wrote past its size";
        // The copy includes the guard, so it is 16 bytes longer than the answer.
        if (out) *out = buffer;
        return hr;
    }
};

// `short_answer` is what a buffer one byte below `minimum` gets. It differs by type: S_FALSE for
// some, an invalid-call error for others.
struct SizedCase {
    ULONG type;
    ULONG minimum;
    HRESULT short_answer;
};

TEST_F(CapsTest, EveryTypeAnswersAtItsMinimumSizeAndRefusesOneByteLess) {
    // The format data needs 820 bytes because its 41 rows take 20 bytes each, so this minimum has
    // to change whenever a row is added.
    const SizedCase cases[] = {
        {D3DDDICAPS_DDRAW, 20, S_FALSE},
        {D3DDDICAPS_DDRAW_MODE_SPECIFIC, 28, S_FALSE},
        {D3DDDICAPS_GETFORMATCOUNT, 4, S_FALSE},
        {D3DDDICAPS_GETFORMATDATA, 820, S_FALSE},
        {D3DDDICAPS_GETMULTISAMPLEQUALITYLEVELS, 16, S_FALSE},
        {D3DDDICAPS_GETD3DQUERYCOUNT, 4, S_FALSE},
        {D3DDDICAPS_GETD3D3CAPS, 200, S_FALSE},
        {D3DDDICAPS_GETD3D5CAPS, 36, S_FALSE},
        {D3DDDICAPS_GETD3D6CAPS, 84, S_FALSE},
        {D3DDDICAPS_GETD3D7CAPS, 116, S_FALSE},
        {D3DDDICAPS_GETD3D8CAPS, 212, S_FALSE},
        {D3DDDICAPS_GETD3D9CAPS, 304, S_FALSE},
        {14, 4, D3DERR_INVALIDCALL},  // decode GUID count
        {16, 4, D3DERR_INVALIDCALL},
        {18, 4, D3DERR_INVALIDCALL},
        {20, 4, D3DERR_INVALIDCALL},
        {D3DDDICAPS_GETDECODECONFIGURATIONS, 100, D3DERR_INVALIDCALL},
        {22, 4, D3DERR_INVALIDCALL},
        {24, 4, D3DERR_INVALIDCALL},
        {26, 4, D3DERR_INVALIDCALL},
        {D3DDDICAPS_GETGAMMARAMPCAPS, 4, D3DERR_INVALIDCALL},
    };
    for (const SizedCase& c : cases) {
        SCOPED_TRACE(c.type);
        bool written = true;
        EXPECT_EQ(Ask(c.type, c.minimum - 1, &written), c.short_answer);
        // A buffer that is too short must stay untouched, not be filled in part.
        EXPECT_FALSE(written);
        EXPECT_EQ(Ask(c.type, c.minimum, &written), S_OK);
    }
}

TEST_F(CapsTest, TheFormatCountAndRowsAreTheStaticTable) {
    bool written = false;
    std::vector<uint8_t> out;
    ASSERT_EQ(Ask(D3DDDICAPS_GETFORMATCOUNT, 4, &written, &out), S_OK);
    ULONG count = 0;
    std::memcpy(&count, out.data(), 4);
    EXPECT_EQ(count, 41u);
    ASSERT_EQ(Ask(D3DDDICAPS_GETFORMATDATA, 820, &written, &out), S_OK);
    std::vector<FORMATOP> rows(41);
    std::memcpy(rows.data(), out.data(), 820);
    struct Row {
        ULONG index;
        D3DDDIFORMAT format;
        ULONG ops;
    };
    // Samples eight rows, the first and the last among them, so a row inserted or removed in
    // between shifts a checked index.
    const Row expected[] = {{0, D3DDDIFMT_X1R5G5B5, 0x0050E00F}, {4, D3DDDIFMT_YUY2, 0x0010E00F},
                            {8, D3DDDIFMT_R5G6B5, 0x0058EC0F},   {9, D3DDDIFMT_X8R8G8B8, 0x0018EC0F},
                            {24, D3DDDIFMT_UYVY, 0x04006000},    {31, D3DDDIFMT_S8D24, 0x002440C1},
                            {39, D3DDDIFMT_NV12, 0x00006000},    {40, D3DDDIFMT_AI44, 0x00004000}};
    for (const Row& r : expected) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(rows[r.index].Format, r.format);
        EXPECT_EQ(rows[r.index].Operations, r.ops);
    }
    for (const FORMATOP& row : rows) {
        // OR-ing the three fields gives 0 only if each of them is 0.
        EXPECT_EQ(row.FlipMsTypes | row.BltMsTypes | row.PrivateFormatBitCount, 0u);
    }
}

TEST_F(CapsTest, QueryDataIsRefusedWhenTheBufferCannotHoldEveryType) {
    bool written = false;
    std::vector<uint8_t> out;
    ASSERT_EQ(Ask(D3DDDICAPS_GETD3DQUERYCOUNT, 4, &written, &out), S_OK);
    ULONG count = 0;
    // This first count is not compared, since it depends on the adapter's capability bits; the
    // fixed count is checked once the bit is set.
    std::memcpy(&count, out.data(), 4);
    // Family 4: one query type only when the adapter's capability bit says
    // so; make sure a non-empty list is checked.
    D3dDevice* caps = static_cast<D3dAdapter*>(runtime->adapter())->caps_device->device;
    // Bit 13 of a little-endian word lies in its second byte: 13 - 8 = 5, and 1 << 5 = 0x20.
    caps->caps->adapter_caps[105] |= 0x20;  // bit 13 of the word at byte 104
    ASSERT_EQ(Ask(D3DDDICAPS_GETD3DQUERYCOUNT, 4, &written, &out), S_OK);
    std::memcpy(&count, out.data(), 4);
    ASSERT_EQ(count, 1u);
    // One type takes 4 bytes, so 3 are refused without a write.
    EXPECT_EQ(Ask(D3DDDICAPS_GETD3DQUERYDATA, 3, &written), S_FALSE);
    EXPECT_FALSE(written);
    ASSERT_EQ(Ask(D3DDDICAPS_GETD3DQUERYDATA, 4, &written, &out), S_OK);
    ULONG type = 0;
    std::memcpy(&type, out.data(), 4);
    EXPECT_EQ(type, D3DDDIQUERYTYPE_EVENT);
}

TEST_F(CapsTest, AnUnknownTypeIsAnErrorAndNotAStop) {
    plat::DebuggerStopsClear();
    for (ULONG type : {0u, 35u, 36u, 1000u}) {
        SCOPED_TRACE(type);
        bool written = true;
        EXPECT_EQ(Ask(type, 64, &written), D3DERR_INVALIDCALL);
        EXPECT_FALSE(written);
    }
    // Checked after the loop, so it covers all four types: an unknown one may return an error but
    // not raise a debugger stop.
    EXPECT_EQ(plat::DebuggerStopCount(), 0u);
}

TEST_F(CapsTest, TheSeventhCapsKeepTheSizeWordOfTheLastEarlierForm) {
    bool written = false;
    std::vector<uint8_t> out;
    // The sixth caps are asked for only for their effect on the next query: the seventh reports 84
    // in its size word, although 116 bytes are returned.
    ASSERT_EQ(Ask(D3DDDICAPS_GETD3D6CAPS, 84, &written), S_OK);
    ASSERT_EQ(Ask(D3DDDICAPS_GETD3D7CAPS, 116, &written, &out), S_OK);
    ULONG size = 0;
    std::memcpy(&size, out.data(), 4);
    EXPECT_EQ(size, 84u);
    ASSERT_EQ(Ask(D3DDDICAPS_GETD3D5CAPS, 36, &written), S_OK);
    ASSERT_EQ(Ask(D3DDDICAPS_GETD3D7CAPS, 116, &written, &out), S_OK);
    std::memcpy(&size, out.data(), 4);
    // The word follows the most recent earlier form, here the fifth with 36. Asking for the
    // seventh twice does not reset it, and the 84 from before does not stick.
    EXPECT_EQ(size, 36u);
}

TEST_F(CapsTest, TheThirdCapsClearThe32BitDepth) {
    bool written = false;
    std::vector<uint8_t> out;
    ASSERT_EQ(Ask(D3DDDICAPS_GETD3D3CAPS, 200, &written, &out), S_OK);
    D3dGlobalDriverData g;
    std::memcpy(&g, out.data(), sizeof g);
    EXPECT_EQ(g.Size, 200u);
    // 0x100 is DirectDraw's DDBD_32, the flag for a 32-bit depth buffer.
    EXPECT_EQ(g.HwCaps.DeviceZBufferBitDepth & 0x100, 0u);
    EXPECT_EQ(g.NumTextureFormats, kTextureFormats);
    EXPECT_EQ(g.NumVertices, 0u);
}

struct OptionCase {
    ULONG vs;
    ULONG tnl;
    ULONG vertex_shader_version;
    bool tnl_bits;
};

TEST_F(CapsTest, VertexShaderAndTransformOptionsPatchTheFamilyTemplate) {
    // All four combinations are tried, to show that the options act independently. 0xFFFE0200 is
    // Direct3D's encoding of vertex shader version 2.0: 0xFFFE0000 | 2 << 8.
    const OptionCase cases[] = {{0, 0, 0, false}, {0, 1, 0, true}, {1, 0, 0xFFFE0200, false}, {1, 1, 0xFFFE0200, true}};
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.vs * 2 + c.tnl);
        D3dDevice* caps = static_cast<D3dAdapter*>(runtime->adapter())->caps_device->device;
        // The options are changed on the live caps device, so they have to be read at each query
        // rather than once when the adapter opens.
        caps->layer->options->TalvexEnableVS = c.vs;
        caps->layer->options->TalvexEnableTnL = c.tnl;
        bool written = false;
        std::vector<uint8_t> out;
        ASSERT_EQ(Ask(D3DDDICAPS_GETD3D9CAPS, 304, &written, &out), S_OK);
        D3DCAPS9 c9;
        std::memcpy(&c9, out.data(), sizeof c9);
        EXPECT_EQ(c9.common.VertexShaderVersion, c.vertex_shader_version);
        // The mask joins the hardware transform-and-lighting bit 0x10000 and the pure-device bit
        // 0x100000; the comparison holds only when both are set.
        EXPECT_EQ((c9.common.DevCaps & 0x110000) == 0x110000, c.tnl_bits);
        EXPECT_EQ(c9.common.MaxActiveLights, c.tnl_bits ? 8u : 0u);
    }
}

TEST(DebugNames, ACodeIsFoundByItsNameTableUpToTheEnd) {
    EXPECT_STREQ(D3dDecodeName(kD3dCapsTypeNames, D3DDDICAPS_GETD3D9CAPS), "D3DDDICAPS_GETD3D9CAPS");
    // A code that is not in the table, negative ones included, gets a fixed string and not a null
    // pointer, so the result can always be printed.
    EXPECT_STREQ(D3dDecodeName(kD3dCapsTypeNames, 999), "DECODE_NOT_FOUND");
    EXPECT_STREQ(D3dDecodeName(kD3dCapsTypeNames, -1), "DECODE_NOT_FOUND");
}

}  // namespace
