// A device through the runtime stand-in with its 3D context and
// fixed-function blocks at hand, the dirty marks cleared, and helpers for
// the state device functions.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "UserModeDX/front/layer_calls.h"
#include "UserModeDX/front/render_state.h"
#include "UserModeDX/front/resources.h"
#include "UserModeDX/front/state_block.h"
#include "layer/context/ctx_hw3d.h"
#include "tests/support/d3d_device.h"

namespace nivra_test {

constexpr ULONG kNaN = 0x7FC00000;
constexpr ULONG kPlusInf = 0x7F800000;
constexpr ULONG kMinusZero = 0x80000000;

class StateTest : public D3dDeviceTest {
protected:
    static void Emit(ULONG, ULONG, Hw3DContext*, const DirtyStateTable*) {}
    void SetUp() override {
        D3dDeviceTest::SetUp();
        dev = OpenAndCreate();
        ASSERT_NE(dev, nullptr);
        core = Core(dev);
        hw = core->hw3d;
        ASSERT_NE(hw, nullptr);
        // Every internal state id gets a handler number of its own, so that
        // each id's marks land in a bit word of its own.
        static DirtyStateTable table = [] {
            DirtyStateTable t = {};
            for (ULONG id = 1; id < kHw3DStateIds; ++id) t.entry[id] = {Emit, 0, id};
            return t;
        }();
        hw->dirty_table = &table;
        CtxNumberDirtyGroups(hw);
        ClearDirty();
    }
    void ClearDirty() {
        for (Hw3DDirtyList& l : hw->dirty_list) {
            l.count = 0;
            std::memset(l.bit_words, 0, sizeof l.bit_words);
        }
        core->ff_vertex->change_mask = core->ff_vertex->ff.dirty[1] = 0;
        core->ff_vertex->ff.dirty[0] = 0;
        core->ff_pixel->stage_mask = core->ff_pixel->word = 0;
    }
    bool Dirty(ULONG id, ULONG bit = 0) const {
        const Hw3DDirtyList& l = hw->dirty_list[0];
        return (l.bit_words[l.word_index[id]] >> bit) & 1;
    }
    ULONG AnyDirty() const {
        ULONG any = 0;
        for (const Hw3DDirtyList& l : hw->dirty_list) {
            for (ULONG w : l.bit_words) any |= w;
        }
        return any;
    }
    void Rs(ULONG state, ULONG value) {
        const D3DDDIARG_RENDERSTATE r = {state, value};
        ASSERT_EQ(dev->Call(kSlotSetRenderState, &r), S_OK);
    }
    void Tss(ULONG stage, ULONG state, ULONG value) {
        const D3DDDIARG_TEXTURESTAGESTATE r = {stage, state, value};
        ASSERT_EQ(dev->Call(kSlotSetTextureStageState, &r), S_OK);
    }
    HRESULT StateSet(ULONG op, ULONG type, ULONG* handle) {
        D3DDDIARG_STATESET a = {op, type, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(*handle))};
        const HRESULT hr = dev->Call(kSlotStateSet, &a);
        *handle = static_cast<ULONG>(reinterpret_cast<uintptr_t>(a.hStateBlock));
        return hr;
    }
    HANDLE CreateTexture() { return CreateOn(D3DDDIRF_TEXTURE, 16, 16); }
    // A single-level surface resource on dev with `flags`.
    HANDLE CreateOn(ULONG flags, ULONG width, ULONG height) {
        HANDLE h = nullptr;
        EXPECT_EQ(CreateSurface(dev, flags, width, height, 1, &h), S_OK);
        return h;
    }
    // A 256-byte vertex or index buffer (by `flags`) in local or non-local
    // video memory.
    HANDLE CreateBuffer(ULONG flags, bool local) {
        const D3DDDI_SURFACEINFO surface = {256, 1, 1, nullptr, 0, 0};
        D3DDDIARG_CREATERESOURCE r = {};
        r.Format = static_cast<D3DDDIFORMAT>(D3DDDIFMT_VERTEXDATA);
        r.Pool = D3DDDIPOOL_VIDEOMEMORY;
        r.pSurfList = &surface;
        r.SurfCount = 1;
        r.MipLevels = 1;
        r.Flags = flags;
        EXPECT_EQ(dev->Call(kSlotCreateResource, &r), S_OK);
        D3dResource* res = D3dUsableResource(core, r.hResource);
        EXPECT_NE(res, nullptr);
        if (res) D3dSetSurfParam(core->layer, D3dResourceSurface(res, 0), kSurfParamLocation, local ? 2 : 4);
        return r.hResource;
    }
    d3d9rt::Device* dev = nullptr;
    D3dDevice* core = nullptr;
    Hw3DContext* hw = nullptr;
};

}  // namespace nivra_test
