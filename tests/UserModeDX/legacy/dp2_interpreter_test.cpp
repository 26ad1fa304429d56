// The DrawPrimitives2 callback through the older model's runtime stand-in:
// a device made through the Direct3D runtime stand-in names the context,
// command buffers are walked into the front end's state and the layer's
// draw entries (recorded here at the layer's draw services), and every
// range check of the records reports the failing command's offset.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UserModeDX/front/d3d_device.h"
#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/resources.h"
#include "UserModeDX/front/streams.h"
#include "UserModeDX/legacy/dp2_interpreter.h"
#include "UserModeDX/legacy/legacy_callbacks.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/subobjects.h"
#include "layer/draw/draw_request.h"
#include "layer/hal/adapter_record.h"
#include "platform/ddrt/ddrt.h"
#include "tests/UserModeDX/legacy/ff_device_fixture.h"

namespace {

constexpr ULONG kFvfXyzDiffuse = 0x2 | 0x40;
constexpr ULONG kVertexBytes = 16;

// A draw the layer was asked for, with the indices bound at the time.
struct Draw {
    std::string entry;  // "DP", "DIP", "DP2", "DIP2"
    ULONG type, start, count, base, min, vertices;
    std::vector<ULONG> indices;
    uint64_t stream0 = 0;  // stream 0's data address and stride at the draw
    ULONG stride0 = 0;
};
std::vector<Draw> g_draws;
Hw3DContext* g_hw = nullptr;

ULONG RecordNonIndexed(const char* entry, ULONG type, const DrawRequest* r) {
    g_draws.push_back({entry, type, r->start, r->primitive_count, 0, 0, 0, {}, g_hw->stream[0].address,
                       g_hw->stream[0].stride});
    return kDrawDone;
}
ULONG RecordIndexed(const char* entry, ULONG type, const DrawIndexedRequest* r) {
    Draw d = {entry, type, r->start_index, r->primitive_count, r->base_vertex, r->min_index, r->vertex_count, {},
              g_hw->stream[0].address, g_hw->stream[0].stride};
    const Hw3DStreamRecord& ib = g_hw->index;
    const auto* base = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(ib.address));
    const ULONG n = VertexCountForPrimitives(type, r->primitive_count);
    for (ULONG i = 0; base && i < n; ++i) {
        const uint8_t* at = base + (uint64_t{r->start_index} + i) * ib.stride;
        ULONG v = 0;
        std::memcpy(&v, at, ib.stride == 2 ? 2 : 4);
        d.indices.push_back(v);
    }
    g_draws.push_back(d);
    return kDrawDone;
}
ULONG Dp(LayerContext*, ULONG t, DrawRequest* r) { return RecordNonIndexed("DP", t, r); }
ULONG Dp2(LayerContext*, ULONG t, DrawRequest* r) { return RecordNonIndexed("DP2", t, r); }
ULONG Dip(LayerContext*, ULONG t, DrawIndexedRequest* r) { return RecordIndexed("DIP", t, r); }
ULONG Dip2(LayerContext*, ULONG t, DrawIndexedRequest* r) { return RecordIndexed("DIP2", t, r); }
const DrawServices kRecordingDraws = {Dp, Dip, Dp2, Dip2};

// The runtime's parser of unknown commands: code 100 is one word long.
HRESULT g_parse_result = 0;
LONG g_parse_skip = 8;
int g_parsed = 0;
HRESULT ParseUnknown(const void* command, void** next) {
    ++g_parsed;
    *next = const_cast<uint8_t*>(static_cast<const uint8_t*>(command) + g_parse_skip);
    return g_parse_result;
}

class Dp2Test : public nivra_test::FfDeviceTest {
protected:
    void SetUp() override {
        FfDeviceTest::SetUp();
        Start(dev, nullptr);
        g_draws.clear();
        g_parse_result = 0;
        g_parse_skip = 8;
        g_parsed = 0;
        vertices.assign(kVertexBytes / 4 * 64, 0);
    }
    void TearDown() override {
        Stop();
        FfDeviceTest::TearDown();
    }
    // The older runtime over device `d`, its draws recorded.
    void Start(d3d9rt::Device* d, PFND3DPARSEUNKNOWNCOMMAND parse) {
        Stop();
        device = Core(d);
        table = *device->layer->subobjects;
        table.draws = &kRecordingDraws;
        saved = device->layer->subobjects;
        device->layer->subobjects = &table;
        g_hw = device->hw3d;
        DdrtDisplayInfo display = {};
        display.bits_per_pixel = 32;
        HRESULT hr = E_FAIL;
        old = ddrt::Runtime::Start(D3dLegacyDriverInit, D3dLegacyDriverFree, d->handle(), display, parse, &hr);
        ASSERT_EQ(hr, S_OK);
        ASSERT_NE(old, nullptr);
    }
    void Stop() {
        old.reset();
        if (device && saved) device->layer->subobjects = saved;
        saved = nullptr;
    }
    // DrawPrimitives2 of `cb` with 64 user-memory vertices of 16 bytes.
    D3DHAL_DRAWPRIMITIVES2DATA Run(ddrt::CommandBuffer& buffer, ULONG count = 64, ULONG flags = D3DHALDP2_USERMEMVERTICES) {
        ddrt::Dp2Call call;
        call.flags = flags;
        call.fvf = kFvfXyzDiffuse;
        call.vertices = vertices.data();
        call.vertex_size = kVertexBytes;
        call.vertex_count = count;
        return old->DrawPrimitives2(buffer, call);
    }
    // Version 4 and 5: stream 0 on the user vertices, the format set.
    void UserStream(ddrt::CommandBuffer& buffer) {
        buffer.Command(D3DDP2OP_SETSTREAMSOURCEUM, 1);
        buffer.Record(D3DHAL_DP2SETSTREAMSOURCEUM{0, kVertexBytes});
    }

    std::vector<uint32_t> vertices;
    D3dDevice* device = nullptr;
    LayerSubObjects table = {};
    const LayerSubObjects* saved = nullptr;
    std::unique_ptr<ddrt::Runtime> old;
};

TEST_F(Dp2Test, AnEmptyBufferRunsOnlyTheSetUpAndTheEnd) {
    ddrt::CommandBuffer cb;
    const ULONG calls = device->dp2_calls;
    const auto r = Run(cb);
    EXPECT_EQ(r.ddrval, DD_OK);
    EXPECT_EQ(r.dwErrorOffset, 0u);  // version 5: no query responses written
    EXPECT_TRUE(g_draws.empty());
    EXPECT_EQ(device->dp2_calls, calls + 1);
}

TEST_F(Dp2Test, ACommandBufferWithoutMemoryCannotBeLocked) {
    ddrt::CommandBuffer cb;
    cb.surface()->lpGbl->fpVidMem = 0;
    EXPECT_EQ(Run(cb).ddrval, DDERR_CANTLOCKSURFACE);
}

// Records ending exactly at the buffer's end are taken; a byte more fails
// at that command's own offset, the commands before it executed.
TEST_F(Dp2Test, ACommandEndingAtTheBufferEndIsAcceptedAndOneByteMoreIsNot) {
    for (ULONG extra : {0u, 1u}) {
        SCOPED_TRACE(extra);
        ddrt::CommandBuffer cb;
        cb.Command(D3DDP2OP_RENDERSTATE, 1);
        cb.Record(D3DHAL_DP2RENDERSTATE{8, 2});  // FILLMODE wireframe
        cb.Command(D3DDP2OP_RENDERSTATE, 2);
        cb.Record(D3DHAL_DP2RENDERSTATE{137, 0});  // LIGHTING
        const ULONG second = cb.LastOffset();
        // The second record lacks `extra` bytes.
        const D3DHAL_DP2RENDERSTATE last = {22, 1};  // CULLMODE
        cb.Bytes(&last, sizeof last - extra);
        const auto r = Run(cb);
        EXPECT_EQ(hw->render_state[8], 2u);
        if (extra == 0) {
            EXPECT_EQ(r.ddrval, DD_OK);
            EXPECT_EQ(hw->render_state[22], 1u);
        } else {
            EXPECT_EQ(r.ddrval, D3DERR_COMMAND_UNPARSED);
            EXPECT_EQ(r.dwErrorOffset, second);
        }
    }
}

// Each served code reaches its handler with its records.
TEST_F(Dp2Test, StateCommandsReachTheirHandlers) {
    ddrt::CommandBuffer cb;
    cb.Command(D3DDP2OP_VIEWPORTINFO, 2);
    cb.Record(D3DHAL_DP2VIEWPORTINFO{1, 2, 3, 4});
    cb.Record(D3DHAL_DP2VIEWPORTINFO{4, 8, 16, 32});  // only the last counts
    cb.Command(D3DDP2OP_ZRANGE, 1);
    cb.Record(D3DHAL_DP2ZRANGE{0.25f, 0.75f});
    cb.Command(D3DDP2OP_TEXTURESTAGESTATE, 1);
    cb.Record(D3DHAL_DP2TEXTURESTAGESTATE{1, 1, 7});  // stage 1 COLOROP ADD
    D3DHAL_DP2SETTRANSFORM t = {256, {}};
    for (int i = 0; i < 16; ++i) t.matrix[i] = static_cast<float>(i + 1);
    cb.Command(D3DDP2OP_SETTRANSFORM, 1);
    cb.Record(t);
    D3DHAL_DP2SETMATERIAL m = {};
    m.Value[0] = 0.5f;
    m.Value[16] = 9.0f;
    cb.Command(D3DDP2OP_SETMATERIAL, 1);
    cb.Record(m);
    cb.Command(D3DDP2OP_SETCLIPPLANE, 1);
    cb.Record(D3DHAL_DP2SETCLIPPLANE{2, {1, 2, 3, 4}});
    cb.Command(D3DDP2OP_CREATELIGHT, 1);
    cb.Record(D3DHAL_DP2CREATELIGHT{3});
    D3DLIGHT7 light = {};
    light.dltType = 3;
    light.dcvDiffuse[0] = 1.0f;
    light.dvDirection[2] = 1.0f;
    cb.Command(D3DDP2OP_SETLIGHT, 2);
    cb.Record(D3DHAL_DP2SETLIGHT{3, D3DHAL_SETLIGHT_DATA});
    cb.Record(light);
    cb.Record(D3DHAL_DP2SETLIGHT{3, D3DHAL_SETLIGHT_ENABLE});
    // The walk goes on past the light records.
    cb.Command(D3DDP2OP_RENDERSTATE, 1);
    cb.Record(D3DHAL_DP2RENDERSTATE{137, 1});
    const auto r = Run(cb);
    ASSERT_EQ(r.ddrval, DD_OK);
    EXPECT_EQ(hw->viewport.x, 4u);
    EXPECT_EQ(hw->viewport.height, 32u);
    EXPECT_FLOAT_EQ(hw->viewport.min_z, 0.25f);
    EXPECT_FLOAT_EQ(hw->viewport.max_z, 0.75f);
    EXPECT_EQ(hw->stage_state[1][1], 7u);
    EXPECT_FLOAT_EQ(v->world[0][5], 6.0f);
    EXPECT_FLOAT_EQ(hw->material[0], 0.5f);
    EXPECT_FLOAT_EQ(hw->material[16], 9.0f);
    EXPECT_FLOAT_EQ(hw->clip_plane[2][3], 4.0f);
    ASSERT_NE(core->ff_vertex->lights, nullptr);
    ASSERT_GT(core->ff_vertex->light_count, 3u);
    EXPECT_EQ(core->ff_vertex->lights[3].enabled, 1u);
    EXPECT_FLOAT_EQ(core->ff_vertex->lights[3].desc.Diffuse[0], 1.0f);
    EXPECT_EQ(hw->render_state[137], 1u);
}

// Code 11 ends the walk: what follows is not read.
TEST_F(Dp2Test, CodeElevenEndsTheWalk) {
    ddrt::CommandBuffer cb;
    cb.Command(D3DDP2OP_END_OF_BUFFER, 0);
    cb.Command(D3DDP2OP_RENDERSTATE, 500);  // records far past the end
    EXPECT_EQ(Run(cb).ddrval, DD_OK);
}

TEST_F(Dp2Test, UnknownCodesGoToTheRuntimesParserWhenItGaveOne) {
    auto buffer = [](ddrt::CommandBuffer& cb) {
        cb.Command(100, 1);  // unknown: header and one word
        cb.Record(ULONG{0});
        cb.Command(D3DDP2OP_RENDERSTATE, 1);
        cb.Record(D3DHAL_DP2RENDERSTATE{137, 1});
    };
    {
        ddrt::CommandBuffer cb;
        buffer(cb);
        const auto r = Run(cb);
        EXPECT_EQ(r.ddrval, D3DERR_COMMAND_UNPARSED);  // no parser: as a failed check
        EXPECT_EQ(r.dwErrorOffset, 0u);
    }
    Start(dev, ParseUnknown);
    struct Case {
        HRESULT result;
        LONG skip;
        HRESULT ddrval;
        ULONG lighting;
    } cases[] = {
        {0, 8, DD_OK, 1},                            // continues where it points
        {E_FAIL, 8, E_FAIL, 0},                      // its failure stops the walk
        {0, 0, D3DERR_COMMAND_UNPARSED, 0},          // not past the command
        {0, 4096, D3DERR_COMMAND_UNPARSED, 0},       // outside the buffer
    };
    for (const Case& c : cases) {
        hw->render_state[137] = 0;
        g_parse_result = c.result;
        g_parse_skip = c.skip;
        ddrt::CommandBuffer cb;
        buffer(cb);
        const auto r = Run(cb);
        EXPECT_EQ(r.ddrval, c.ddrval) << c.skip;
        EXPECT_EQ(hw->render_state[137], c.lighting) << c.skip;
    }
    EXPECT_EQ(g_parsed, 4);
}

// Versions 3 and lower bind the vertices as stream 0 and set the format at
// set-up; versions 4 and 5 leave the streams to the commands.
TEST_F(Dp2Test, OldVersionsBindTheVerticesAtSetUpAndNewOnesThroughTheirCommands) {
    ddrt::CommandBuffer cb;
    cb.Command(D3DDP2OP_TRIANGLELIST, 1);
    cb.Words({3});
    Fvf(kFvfXyzDiffuse);
    // Version 5 without a stream command: stream 0 is not the buffer's vertices.
    auto r = Run(cb);
    EXPECT_EQ(r.ddrval, DD_OK);
    EXPECT_NE(hw->stream[0].address, reinterpret_cast<uintptr_t>(vertices.data()));
    // Without user vertices there is nothing to check draws of 1-27 against.
    r = Run(cb, 64, 0);
    EXPECT_EQ(r.ddrval, D3DERR_COMMAND_UNPARSED);

    d3d9rt::DeviceConfig config;
    config.interface_number = 7;  // version index 3
    d3d9rt::Device* old_device = OpenAndCreate(nullptr, config);
    ASSERT_NE(old_device, nullptr);
    ASSERT_EQ(Core(old_device)->version_index, 3u);
    Start(old_device, nullptr);
    g_draws.clear();
    r = Run(cb);
    EXPECT_EQ(r.ddrval, DD_OK);
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].type, kPrimTriangleList);
    EXPECT_EQ(g_draws[0].start, 3u);
    EXPECT_EQ(g_draws[0].stream0, reinterpret_cast<uintptr_t>(vertices.data()));
    EXPECT_EQ(g_draws[0].stride0, kVertexBytes);
    // The user vertices were the runtime's for the call only: no stream
    // keeps them afterwards.
    EXPECT_EQ(Core(old_device)->hw3d->stream[0].address, 0u);
}

TEST_F(Dp2Test, VersionFiveReportsTheResponsesSizeInTheErrorOffset) {
    ddrt::CommandBuffer cb;
    cb.Command(D3DDP2OP_CREATEQUERY, 1);
    cb.Record(D3DHAL_DP2CREATEQUERY{5, 9});  // an occlusion query, ended without a begin: answered
    cb.Command(D3DDP2OP_ISSUEQUERY, 1);
    cb.Record(D3DHAL_DP2ISSUEQUERY{5, 1});  // end
    const auto r = Run(cb);
    ASSERT_EQ(r.ddrval, DD_OK);
    // The responses written over the command buffer: a RESPONSEQUERY
    // header (8 bytes) and the query's answer {id, size, value}.
    ASSERT_EQ(r.dwErrorOffset, 20u);
    ULONG answer[3];
    std::memcpy(answer, cb.data() + 8, sizeof answer);
    EXPECT_EQ(answer[0], 5u);
    EXPECT_EQ(answer[1], 4u);
}

// INDEXEDTRIANGLELIST: in wireframe a triangle whose flags name some edges
// draws those edges as lines; all edges or solid fill draw the triangle.
TEST_F(Dp2Test, WireframeEdgeFlagsDrawTheNamedEdges) {
    Fvf(kFvfXyzDiffuse);
    struct Case {
        ULONG fill;
        USHORT flags;
        std::vector<std::vector<ULONG>> draws;  // the indices of each draw
    } cases[] = {
        {2, 0x300, {{4, 5}, {5, 6}}},
        {2, 0x700, {{4, 5, 6}}},
        {3, 0x300, {{4, 5, 6}}},
        {2, 0x400, {{6, 4}}},
    };
    for (const Case& c : cases) {
        g_draws.clear();
        ddrt::CommandBuffer cb;
        UserStream(cb);
        cb.Command(D3DDP2OP_RENDERSTATE, 1);
        cb.Record(D3DHAL_DP2RENDERSTATE{8, c.fill});
        cb.Command(D3DDP2OP_INDEXEDTRIANGLELIST, 1);
        cb.Record(D3DHAL_DP2INDEXEDTRIANGLELIST{4, 5, 6, c.flags});
        ASSERT_EQ(Run(cb).ddrval, DD_OK);
        ASSERT_EQ(g_draws.size(), c.draws.size()) << std::hex << c.flags;
        for (size_t i = 0; i < c.draws.size(); ++i) {
            EXPECT_EQ(g_draws[i].type, c.draws[i].size() == 2 ? kPrimLineList : kPrimTriangleList);
            EXPECT_EQ(g_draws[i].indices, c.draws[i]) << std::hex << c.flags << " draw " << i;
        }
    }
}

// DRAWINDEXEDPRIMITIVE: triangle lists of one base vertex merge into one
// draw of their indices; another type between them splits the run; a big
// record is drawn as it stands.
TEST_F(Dp2Test, IndexedTriangleListsMergeAndOtherRecordsSplitTheRun) {
    Fvf(kFvfXyzDiffuse);
    std::vector<USHORT> indices(200000);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<USHORT>(i % 30);
    D3dSetIndicesUm(core, 2, indices.data());
    auto record = [](ULONG type, ULONG start, ULONG prims) {
        return D3DHAL_DP2DRAWINDEXEDPRIMITIVE{type, 0, 0, 30, start, prims};
    };
    {
        ddrt::CommandBuffer cb;
        cb.Command(D3DDP2OP_DRAWINDEXEDPRIMITIVE, 2);
        cb.Record(record(kPrimTriangleList, 0, 1));
        cb.Record(record(kPrimTriangleList, 9, 2));
        ASSERT_EQ(Run(cb).ddrval, DD_OK);
        ASSERT_EQ(g_draws.size(), 1u);
        EXPECT_EQ(g_draws[0].count, 3u);
        EXPECT_EQ(g_draws[0].indices, (std::vector<ULONG>{0, 1, 2, 9, 10, 11, 12, 13, 14}));
        // The application's index buffer is bound again.
        EXPECT_EQ(hw->index.address, reinterpret_cast<uintptr_t>(indices.data()));
    }
    g_draws.clear();
    {
        ddrt::CommandBuffer cb;
        cb.Command(D3DDP2OP_DRAWINDEXEDPRIMITIVE, 3);
        cb.Record(record(kPrimTriangleList, 0, 1));
        cb.Record(record(kPrimLineList, 3, 1));
        cb.Record(record(kPrimTriangleList, 6, 1));
        ASSERT_EQ(Run(cb).ddrval, DD_OK);
        ASSERT_EQ(g_draws.size(), 3u);
        EXPECT_EQ(g_draws[1].type, kPrimLineList);
        EXPECT_EQ(g_draws[1].indices, (std::vector<ULONG>{3, 4}));  // from the application's buffer
        EXPECT_EQ(g_draws[2].indices, (std::vector<ULONG>{6, 7, 8}));
    }
    g_draws.clear();
    {
        // 43,691 triangles are 131,073 indices: big, not merged.
        ddrt::CommandBuffer cb;
        cb.Command(D3DDP2OP_DRAWINDEXEDPRIMITIVE, 2);
        cb.Record(record(kPrimTriangleList, 0, 43691));
        cb.Record(record(kPrimTriangleList, 0, 1));
        ASSERT_EQ(Run(cb).ddrval, DD_OK);
        ASSERT_EQ(g_draws.size(), 2u);
        EXPECT_EQ(g_draws[0].count, 43691u);
    }
}

// A merged record's indices outside the range it declares refuse the command.
TEST_F(Dp2Test, MergedIndicesOutsideTheirRecordsRangeAreRefused) {
    Fvf(kFvfXyzDiffuse);
    std::vector<USHORT> indices = {0, 1, 2, 3, 4, 40};
    D3dSetIndicesUm(core, 2, indices.data());
    ddrt::CommandBuffer cb;
    cb.Command(D3DDP2OP_DRAWINDEXEDPRIMITIVE, 2);
    cb.Record(D3DHAL_DP2DRAWINDEXEDPRIMITIVE{kPrimTriangleList, 0, 0, 30, 0, 1});
    cb.Record(D3DHAL_DP2DRAWINDEXEDPRIMITIVE{kPrimTriangleList, 0, 0, 30, 3, 1});
    const auto r = Run(cb);
    EXPECT_EQ(r.ddrval, D3DERR_COMMAND_UNPARSED);
    EXPECT_EQ(r.dwErrorOffset, 0u);
    EXPECT_TRUE(g_draws.empty());
}

// Sixteen clears in a run execute fifteen on generation word 0 (and all on
// other generations); any other command ends the run.
TEST_F(Dp2Test, SixteenClearsOnGenerationZeroExecuteFifteen) {
    HANDLE target = nullptr;
    ASSERT_EQ(CreateSurface(dev, D3DDDIRF_RENDERTARGET, 16, 16, 1, &target), S_OK);
    const D3DDDIARG_SETRENDERTARGET bind = {0, target, 0};
    ASSERT_EQ(dev->Call(kSlotSetRenderTarget, &bind), S_OK);
    auto clears = [&](ULONG n, bool broken) {
        ddrt::CommandBuffer cb;
        for (ULONG i = 0; i < n; ++i) {
            if (broken && i == 8) {
                cb.Command(D3DDP2OP_RENDERSTATE, 1);
                cb.Record(D3DHAL_DP2RENDERSTATE{137, 0});
            }
            cb.Command(D3DDP2OP_CLEAR, 1);
            cb.Record(D3DHAL_DP2CLEAR{1, 0xFF00FF00u, 1.0f, 0});
            cb.Record(RECTL_DD{0, 0, 16, 16});
        }
        layer_stubs::ClearLogs();
        EXPECT_EQ(Run(cb).ddrval, DD_OK);
        return layer_stubs::Clears().size();
    };
    const size_t all = clears(16, false);
    EXPECT_EQ(all, 16u);  // a generation-4 adapter
    HwInfo* info = CtxFirstHwInfo(core->layer);
    ASSERT_NE(info, nullptr);
    HwIdentity* identity = &info->identity;
    const ULONG generation = identity->chip_generation;
    identity->chip_generation = 0;
    EXPECT_EQ(clears(16, false), 15u);
    EXPECT_EQ(clears(17, true), 17u);  // two runs of 8 and 9
    identity->chip_generation = generation;
}

// The last vertex of a non-indexed record in 32 bits and inside the vertex
// count; indices checked against the vertex buffer.
TEST_F(Dp2Test, VertexAndIndexRangesAreChecked) {
    Fvf(kFvfXyzDiffuse);
    struct Case {
        const char* what;
        ULONG vertex_count;
        std::function<void(ddrt::CommandBuffer&)> build;
        bool ok;
    } cases[] = {
        {"list inside", 6, [](auto& cb) { cb.Command(D3DDP2OP_TRIANGLELIST, 2); cb.Words({0}); }, true},
        {"list one past", 6, [](auto& cb) { cb.Command(D3DDP2OP_TRIANGLELIST, 2); cb.Words({1}); }, false},
        {"16-bit wrap", 65536, [](auto& cb) { cb.Command(D3DDP2OP_LINELIST, 2); cb.Words({65534}); }, false},
        {"no wrap", 65536, [](auto& cb) { cb.Command(D3DDP2OP_LINELIST, 1); cb.Words({65534}); }, true},
        {"strip", 5, [](auto& cb) { cb.Command(D3DDP2OP_TRIANGLESTRIP, 3); cb.Words({0}); }, true},
        {"strip past", 5, [](auto& cb) { cb.Command(D3DDP2OP_TRIANGLESTRIP, 4); cb.Words({0}); }, false},
        {"points", 8, [](auto& cb) { cb.Command(D3DDP2OP_POINTS, 1); cb.Record(D3DHAL_DP2POINTS{8, 0}); }, true},
        {"points past", 8, [](auto& cb) { cb.Command(D3DDP2OP_POINTS, 1); cb.Record(D3DHAL_DP2POINTS{2, 7}); }, false},
        {"list2 index", 10, [](auto& cb) { cb.Command(D3DDP2OP_INDEXEDTRIANGLELIST2, 1); cb.Words({2, 0, 1, 7}); }, true},
        {"list2 index past", 10, [](auto& cb) { cb.Command(D3DDP2OP_INDEXEDTRIANGLELIST2, 1); cb.Words({2, 0, 1, 8}); }, false},
        {"fan index past", 10, [](auto& cb) { cb.Command(D3DDP2OP_INDEXEDTRIANGLEFAN, 1); cb.Words({0, 0, 1, 10}); }, false},
        {"indexed list past", 10, [](auto& cb) { cb.Command(D3DDP2OP_INDEXEDTRIANGLELIST, 1); cb.Record(D3DHAL_DP2INDEXEDTRIANGLELIST{0, 1, 10, 0x700}); }, false},
        {"indexed strip past", 10, [](auto& cb) { cb.Command(D3DDP2OP_INDEXEDLINESTRIP, 1); cb.Words({9, 0, 1}); }, false},
        {"inline fan", 10, [](auto& cb) { cb.Command(D3DDP2OP_TRIANGLEFAN_IMM, 1); cb.Record(ULONG{0}); cb.Bytes(std::vector<uint8_t>(48).data(), 48); }, true},
        {"inline fan cut", 10, [](auto& cb) { cb.Command(D3DDP2OP_TRIANGLEFAN_IMM, 1); cb.Record(ULONG{0}); cb.Bytes(std::vector<uint8_t>(47).data(), 47); }, false},
        {"inline lines", 10, [](auto& cb) { cb.Command(D3DDP2OP_LINELIST_IMM, 2); cb.Bytes(std::vector<uint8_t>(64).data(), 64); }, true},
        {"inline lines cut", 10, [](auto& cb) { cb.Command(D3DDP2OP_LINELIST_IMM, 2); cb.Bytes(std::vector<uint8_t>(48).data(), 48); }, false},
        // The vertex range of an indexed draw ends at the caps' maximum vertex index (0xFFFFF).
        {"indexed range at the caps", 0x100001, [](auto& cb) { cb.Command(D3DDP2OP_DRAWINDEXEDPRIMITIVE, 1); cb.Record(D3DHAL_DP2DRAWINDEXEDPRIMITIVE{kPrimTriangleList, 0, 1, 0xFFFFF, 0, 1}); }, true},
        {"indexed range past the caps", 0x100001, [](auto& cb) { cb.Command(D3DDP2OP_DRAWINDEXEDPRIMITIVE, 1); cb.Record(D3DHAL_DP2DRAWINDEXEDPRIMITIVE{kPrimTriangleList, 0, 1, 0x100000, 0, 1}); }, false},
        {"indexed2 range past the caps", 0x100001, [](auto& cb) { cb.Command(D3DDP2OP_DRAWINDEXEDPRIMITIVE2, 1); cb.Record(D3DHAL_DP2DRAWINDEXEDPRIMITIVE2{kPrimTriangleList, 0, 1, 0x100000, 0, 1}); }, false},
    };
    for (const Case& c : cases) {
        g_draws.clear();
        ddrt::CommandBuffer cb;
        UserStream(cb);
        c.build(cb);
        const ULONG at = cb.LastOffset();
        const auto r = Run(cb, c.vertex_count);
        EXPECT_EQ(r.ddrval, c.ok ? DD_OK : D3DERR_COMMAND_UNPARSED) << c.what;
        if (!c.ok) {
            EXPECT_EQ(r.dwErrorOffset, at) << c.what;
            EXPECT_TRUE(g_draws.empty()) << c.what;
        } else {
            EXPECT_EQ(g_draws.size(), 1u) << c.what;
        }
    }
}

// Records whose sizes come from their own words stay inside the buffer:
// constants (16 x count bytes), shader code, palette entries.
TEST_F(Dp2Test, SizesWrittenInTheRecordsAreCheckedAgainstTheBuffer) {
    struct Case {
        const char* what;
        std::function<void(ddrt::CommandBuffer&)> build;
    } cases[] = {
        {"constants", [](auto& cb) { cb.Command(D3DDP2OP_SETVERTEXSHADERCONST, 1); cb.Record(D3DHAL_DP2SETVERTEXSHADERCONST{0, 2}); cb.Bytes(std::vector<uint8_t>(31).data(), 31); }},
        {"huge count", [](auto& cb) { cb.Command(D3DDP2OP_SETPIXELSHADERCONST, 1); cb.Record(D3DHAL_DP2SETVERTEXSHADERCONST{0, 0x10000000}); }},
        {"pixel code", [](auto& cb) { cb.Command(D3DDP2OP_CREATEPIXELSHADER, 1); cb.Record(D3DHAL_DP2CREATEPIXELSHADER{1, 0xFFFFFFF0}); }},
        {"shader", [](auto& cb) { cb.Command(D3DDP2OP_CREATEVERTEXSHADER, 1); cb.Record(D3DHAL_DP2CREATEVERTEXSHADER{1, 0x80000000, 0x80000000}); }},
        {"palette", [](auto& cb) { cb.Command(D3DDP2OP_UPDATEPALETTE, 1); cb.Record(D3DHAL_DP2UPDATEPALETTE{1, 0, 3}); cb.Record(ULONG{0}); }},
        {"light data", [](auto& cb) { cb.Command(D3DDP2OP_SETLIGHT, 1); cb.Record(D3DHAL_DP2SETLIGHT{0, D3DHAL_SETLIGHT_DATA}); }},
        {"clear rects", [](auto& cb) { cb.Command(D3DDP2OP_CLEAR, 2); cb.Record(D3DHAL_DP2CLEAR{1, 0, 1.0f, 0}); cb.Record(RECTL_DD{0, 0, 1, 1}); }},
        {"header cut", [](auto& cb) { cb.Bytes("\x08\x00", 2); }},
    };
    for (const Case& c : cases) {
        ddrt::CommandBuffer cb;
        cb.Command(D3DDP2OP_RENDERSTATE, 1);
        cb.Record(D3DHAL_DP2RENDERSTATE{137, 0});
        const size_t at = cb.size();
        c.build(cb);
        const auto r = Run(cb);
        EXPECT_EQ(r.ddrval, D3DERR_COMMAND_UNPARSED) << c.what;
        EXPECT_EQ(r.dwErrorOffset, at) << c.what;
    }
}

// Handles of the older model's surfaces are looked up, never used as
// pointers: an unknown one refuses its command; the table grows to the next
// multiple of 1024 above a handle, up to its cap.
TEST_F(Dp2Test, SurfaceHandlesAreLookedUpInTheTable) {
    ddrt::CommandBuffer cb;
    cb.Command(D3DDP2OP_TEXTURESTAGESTATE, 1);
    cb.Record(D3DHAL_DP2TEXTURESTAGESTATE{0, 0, 2048});
    auto r = Run(cb);
    EXPECT_EQ(r.ddrval, D3DERR_COMMAND_UNPARSED);

    HANDLE tex = nullptr;
    ASSERT_EQ(CreateSurface(dev, D3DDDIRF_TEXTURE, 16, 16, 1, &tex), S_OK);
    EXPECT_EQ(D3dLegacyHandleCapacity(core), 0u);
    ASSERT_EQ(D3dLegacyAssociateHandle(core, 2048, reinterpret_cast<ULONG_PTR>(tex)), S_OK);
    EXPECT_EQ(D3dLegacyHandleCapacity(core), 3072u);
    r = Run(cb);
    EXPECT_EQ(r.ddrval, DD_OK);
    EXPECT_NE(core->stage_surface[0], nullptr);
    EXPECT_EQ(D3dLegacyAssociateHandle(core, kD3dMaxLegacyHandles, 1), E_OUTOFMEMORY);
    EXPECT_EQ(D3dLegacyAssociateHandle(core, 0xFFFFFFFF, 1), E_OUTOFMEMORY);
    EXPECT_EQ(D3dLegacyHandleCapacity(core), 3072u);
}

// Under D3DHALDP2_EXECUTEBUFFER the runtime's shadow of the render states
// receives what was set, within its 256 entries.
TEST_F(Dp2Test, ExecuteBuffersUpdateTheRenderStateShadow) {
    std::vector<ULONG> shadow(257, 0xAAAAAAAA);
    ddrt::CommandBuffer cb;
    cb.Command(D3DDP2OP_RENDERSTATE, 2);
    cb.Record(D3DHAL_DP2RENDERSTATE{137, 0});
    cb.Record(D3DHAL_DP2RENDERSTATE{256, 1});  // the last state, beyond the shadow
    ddrt::Dp2Call call;
    call.flags = D3DHALDP2_USERMEMVERTICES | D3DHALDP2_EXECUTEBUFFER;
    call.vertices = vertices.data();
    call.vertex_size = kVertexBytes;
    call.vertex_count = 64;
    call.render_states = shadow.data();
    EXPECT_EQ(old->DrawPrimitives2(cb, call).ddrval, DD_OK);
    EXPECT_EQ(shadow[137], 0u);
    EXPECT_EQ(shadow[256], 0xAAAAAAAAu);
}

}  // namespace

namespace {

// Versions 3 and lower: vertices in a video-memory vertex surface are read
// through its layer surface; with the swap flag the surface's memory
// pointer is written back at the end.
TEST_F(Dp2Test, TheSwapFlagWritesBackTheVertexSurfacesMemory) {
    d3d9rt::DeviceConfig config;
    config.interface_number = 7;
    d3d9rt::Device* old_device = OpenAndCreate(nullptr, config);
    ASSERT_NE(old_device, nullptr);
    Start(old_device, nullptr);
    D3dDevice* core7 = Core(old_device);
    HANDLE vb = nullptr;
    ASSERT_EQ(CreateSurface(old_device, D3DDDIRF_VERTEXBUFFER, 1024, 1, 1, &vb,
                            static_cast<D3DDDIFORMAT>(D3DDDIFMT_VERTEXDATA)), S_OK);
    const D3dResource* r = D3dUsableResource(core7, vb);
    ASSERT_NE(r, nullptr);
    SurfaceObject* s = D3dResourceSurface(r, 0);
    // The buffer's CPU mapping, as a lock leaves it kept.
    std::vector<uint8_t> mapping(1024);
    D3dSetSurfPointer(core7->layer, s, kSurfPtrMapping, mapping.data());
    void* memory = D3dSurfPointer(core7->layer, s, kSurfPtrMapping);
    ASSERT_EQ(memory, mapping.data());
    DD_SURFACE_GLOBAL g = {};
    g.fpVidMem = 0x1234;  // what the runtime held
    g.dwReserved1 = reinterpret_cast<ULONG_PTR>(s);
    DD_SURFACE_LOCAL vertex_surface = {};
    vertex_surface.lpGbl = &g;
    vertex_surface.ddsCaps.dwCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_EXECUTEBUFFER;

    ddrt::CommandBuffer cb;
    cb.Command(D3DDP2OP_TRIANGLELIST, 1);
    cb.Words({0});
    ddrt::Dp2Call call;
    call.flags = D3DHALDP2_SWAPVERTEXBUFFER;
    call.fvf = kFvfXyzDiffuse;
    call.vertex_surface = &vertex_surface;
    call.vertex_offset = 32;
    call.vertex_size = kVertexBytes;
    call.vertex_count = 3;
    g_draws.clear();
    EXPECT_EQ(old->DrawPrimitives2(cb, call).ddrval, DD_OK);
    EXPECT_EQ(g.fpVidMem, reinterpret_cast<ULONG_PTR>(memory));
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].stream0, reinterpret_cast<uintptr_t>(memory) + 32);
    // Without the flag the runtime's word stays.
    g.fpVidMem = 0x1234;
    call.flags = 0;
    EXPECT_EQ(old->DrawPrimitives2(cb, call).ddrval, DD_OK);
    EXPECT_EQ(g.fpVidMem, 0x1234u);
}

}  // namespace

namespace {

TEST_F(Dp2Test, ExecuteBuffersCanBeMadeInVideoMemoryOnly) {
    struct Case {
        ULONG caps;
        HRESULT result;
    } cases[] = {
        {DDSCAPS_VIDEOMEMORY | DDSCAPS_EXECUTEBUFFER, DD_OK},
        {DDSCAPS_VIDEOMEMORY | DDSCAPS_EXECUTEBUFFER | DDSCAPS_WRITEONLY, DD_OK},
        {DDSCAPS_SYSTEMMEMORY | DDSCAPS_EXECUTEBUFFER, DDERR_INVALIDCAPS},
        {DDSCAPS_VIDEOMEMORY, DDERR_INVALIDCAPS},
    };
    ASSERT_NE(old->callbacks().CanCreateExecuteBuffer, nullptr);
    for (const Case& c : cases) {
        DDSURFACEDESC desc = {};
        desc.ddsCaps.dwCaps = c.caps;
        DD_CANCREATESURFACEDATA data = {};
        data.lpDD = old->dd();
        data.lpDDSurfaceDesc = &desc;
        EXPECT_EQ(old->callbacks().CanCreateExecuteBuffer(&data), DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(data.ddRVal, c.result) << std::hex << c.caps;
    }
}

}  // namespace

namespace {

// Draws from the streams whose stream 0 is the call's user vertices stay
// inside them, at the stride the stream command gave.
TEST_F(Dp2Test, DrawsFromTheUserStreamStayInsideTheCallsVertices) {
    Fvf(kFvfXyzDiffuse);
    struct Case {
        const char* what;
        ULONG stride;
        D3DHAL_DP2DRAWPRIMITIVE draw;
        bool ok;
    } cases[] = {
        {"inside", 16, {kPrimTriangleList, 0, 21}, true},      // 63 of 64 vertices
        {"last vertex", 16, {kPrimTriangleList, 1, 21}, true},  // vertices 1-63
        {"one past", 16, {kPrimTriangleList, 2, 21}, false},
        {"wide stride", 64, {kPrimTriangleList, 0, 6}, false},  // 18 vertices of 64 bytes: 1152 of 1024
        {"wide stride inside", 64, {kPrimTriangleList, 0, 5}, true},
    };
    for (const Case& c : cases) {
        g_draws.clear();
        ddrt::CommandBuffer cb;
        cb.Command(D3DDP2OP_SETSTREAMSOURCEUM, 1);
        cb.Record(D3DHAL_DP2SETSTREAMSOURCEUM{0, c.stride});
        cb.Command(D3DDP2OP_DRAWPRIMITIVE, 1);
        cb.Record(c.draw);
        const auto r = Run(cb);
        EXPECT_EQ(r.ddrval, c.ok ? DD_OK : D3DERR_COMMAND_UNPARSED) << c.what;
        EXPECT_EQ(g_draws.size(), c.ok ? 1u : 0u) << c.what;
        EXPECT_EQ(hw->stream[0].address, 0u) << c.what;  // not kept past the call
    }
}

}  // namespace
