// A device through the runtime stand-in with its fixed-function records at
// hand, the state device functions the legacy tests call, and the calls the
// stand-in shader layer saw.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "UserModeDX/front/d3d_device.h"
#include "layer/core/hw3d_context.h"
#include "tests/support/d3d_device.h"
#include "tools/layer_host/layer_stubs.h"

namespace nivra_test {

class FfDeviceTest : public D3dDeviceTest {
protected:
    void SetUp() override {
        D3dDeviceTest::SetUp();
        dev = OpenAndCreate();
        ASSERT_NE(dev, nullptr);
        core = Core(dev);
        hw = core->hw3d;
        ASSERT_NE(hw, nullptr);
        v = &core->ff_vertex->ff;
    }
    void Fvf(ULONG code) {
        ASSERT_EQ(dev->Call(kSlotSetVertexShaderDecl, reinterpret_cast<const void*>(uintptr_t{code})), S_OK);
    }
    void Rs(ULONG state, ULONG value) {
        const D3DDDIARG_RENDERSTATE r = {state, value};
        ASSERT_EQ(dev->Call(kSlotSetRenderState, &r), S_OK);
    }
    void RsFloat(ULONG state, float value) {
        ULONG bits;
        std::memcpy(&bits, &value, 4);
        Rs(state, bits);
    }
    void Tss(ULONG stage, ULONG state, ULONG value) {
        const D3DDDIARG_TEXTURESTAGESTATE r = {stage, state, value};
        ASSERT_EQ(dev->Call(kSlotSetTextureStageState, &r), S_OK);
    }
    // SetLight: type 0 enable, 1 disable, 2 data.
    void SetLight(ULONG index, ULONG type, const D3DDDI_LIGHT* light) {
        const D3DDDIARG_SETLIGHT a = {index, type, light};
        ASSERT_EQ(dev->Call(kSlotSetLight, &a), S_OK);
    }
    // A light created, given its data and enabled.
    void Light(ULONG index, const D3DDDI_LIGHT& l) {
        const D3DDDIARG_CREATELIGHT create = {index};
        ASSERT_EQ(dev->Call(kSlotCreateLight, &create), S_OK);
        SetLight(index, 2, &l);
        SetLight(index, 0, nullptr);
    }
    // Stand-in layer calls since the last clear that begin with `prefix`.
    static int Count(const std::string& prefix) {
        int n = 0;
        for (const std::string& e : layer_stubs::Events()) n += e.rfind(prefix, 0) == 0;
        return n;
    }
    static std::string Last(const std::string& prefix) {
        std::string last;
        for (const std::string& e : layer_stubs::Events())
            if (e.rfind(prefix, 0) == 0) last = e;
        return last;
    }

    d3d9rt::Device* dev = nullptr;
    D3dDevice* core = nullptr;
    Hw3DContext* hw = nullptr;
    FfVertexState* v = nullptr;
};

}  // namespace nivra_test
