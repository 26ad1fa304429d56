// A layer context on the fake host with the recording sub-object stand-ins:
// the private adapter information of a chip, the create record, and a
// holder that keeps a half-built context's adapter record alive so that its
// context count can be read after the context is gone.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "layer/context/context_create.h"
#include "layer/hal/adapter_record.h"
#include "layer/context/ctx_hw3d.h"
#include "layer/core/layer_context.h"
#include "layer/math/math_routines.h"
#include "nivra/chip_ids.h"
#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "tools/layer_host/fake_host.h"
#include "tools/layer_host/layer_stubs.h"

namespace ctxtest {

// A private adapter information block as the kernel hands it out.
struct Pai {
    uint8_t b[120] = {};
    explicit Pai(uint16_t device) {
        Put16(2, 0x5A51);
        Put16(4, device);
        b[10] = 0x03;
        b[13] = 0x03;
    }
    void Put16(size_t off, uint16_t v) { std::memcpy(b + off, &v, 2); }
};

class ContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Reset();
        CtxForgetSharedCell();
        LayerResetMathRoutines();
        LayerProvideMathRoutines(nullptr);
        layer_stubs::Install(layer_stubs::ThreeD::kRecording);
    }
    void TearDown() override {
        layer_stubs::Uninstall();
        LayerProvideMathRoutines(nullptr);
    }

    CtxCreateRecord Record(ULONG kind = kClientKindDirect3D, ULONG unit = 0, ULONG unit_value = 0) {
        CtxCreateRecord r{};
        r.kind = kind;
        r.unit = unit;
        r.owner_slot = &slot_;
        r.unit_value = unit_value;
        r.runtime_device = 1;
        r.private_adapter_info = pai_.b;
        return r;
    }
    LayerContext* Create(ULONG kind = kClientKindDirect3D) {
        CtxCreateRecord r = Record(kind);
        LayerContext* ctx = nullptr;
        EXPECT_EQ(CtxCreate(&ctx, &r), kLayerOk);
        return ctx;
    }
    static size_t Live() { return plat::TrackedLiveCount(); }

    Pai pai_{nivra::kDevBrenixHD};
    LayerContext* slot_ = nullptr;
};

// Keeps `ctx`'s adapter record alive past CtxDestroy(ctx), as a second
// context of the owner chain would.
struct RecordHolder {
    LayerContext holder{};
    AdapterRecord* record = nullptr;
    explicit RecordHolder(LayerContext* ctx) {
        record = ctx ? ctx->adapter_record : nullptr;
        if (!record) return;
        holder.kind = ctx->kind;
        holder.host_mode = ctx->host_mode;
        holder.unit = ctx->unit;
        holder.runtime_device = ctx->runtime_device;
        holder.fence_page = ctx->fence_page;
        holder.fence_page_gpu = ctx->fence_page_gpu;
        holder.adapter_record = record;
        ctx->next = &holder;
    }
    // Lets go of the record (the last holder frees it).
    void Release() {
        if (holder.adapter_record) CtxDestroyAdapterRecord(&holder, &holder.adapter_record);
    }
};

}  // namespace ctxtest
