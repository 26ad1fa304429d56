// A started adapter that receives control requests through
// DxgkDdiDispatchIoRequest, the way the graphics kernel passes them down.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "miniport/core/adapter_context.h"
#include "miniport/control/control.h"
#include "miniport/core/hw_state.h"
#include "nivra/chip_ids.h"
#include "platform/base/registry.h"
#include "platform/base/userguard.h"
#include "tests/support/started_adapter.h"

namespace nivra_test {

inline plat::ChipConfig ParvexChip() {
    plat::ChipConfig c;
    c.device_id = nivra::kDevParvexP100;
    c.tv_encoder_type = 17;  // the integrated TV encoder
    return c;
}

inline std::vector<uint8_t> Dwords(const std::vector<uint32_t>& words, size_t bytes = 0) {
    std::vector<uint8_t> v(bytes ? bytes : words.size() * 4);
    const size_t n = std::min(v.size(), words.size() * 4);
    if (n) std::memcpy(v.data(), words.data(), n);
    return v;
}

inline uint32_t DwordAt(const std::vector<uint8_t>& v, size_t index) {
    uint32_t x = 0;
    if (4 * index + 4 <= v.size()) std::memcpy(&x, v.data() + 4 * index, 4);
    return x;
}

// The calling process is 0x100 (unprivileged) unless a test says otherwise.
constexpr ULONG kCaller = 0x100;

class ControlTest : public StartedAdapterTest {
protected:
    void SetUp() override {
        StartedAdapterTest::SetUp();
        Boot(ParvexChip());
    }

    struct Answer {
        uint32_t status;
        ULONG_PTR info;
    };

    // Sends `code` with the given buffers (null for none) through the DDI.
    Answer Request(uint32_t code, void* in, uint32_t in_len, void* out, uint32_t out_len, ULONG source = 0) {
        VIDEO_STATUS_BLOCK block{};
        block.Status = 0x7777;
        block.Information = 0x5555;
        VIDEO_REQUEST_PACKET p{};
        p.IoControlCode = code;
        p.StatusBlock = &block;
        p.InputBuffer = in;
        p.InputBufferLength = in_len;
        p.OutputBuffer = out;
        p.OutputBufferLength = out_len;
        const NTSTATUS s = dxgk::DriverTable(driver)->DxgkDdiDispatchIoRequest(Ctx(), source, &p);
        EXPECT_EQ(s, STATUS_SUCCESS);
        return Answer{static_cast<uint32_t>(block.Status), block.Information};
    }
    Answer Request(uint32_t code, std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
        return Request(code, in.empty() ? nullptr : in.data(), static_cast<uint32_t>(in.size()),
                       out.empty() ? nullptr : out.data(), static_cast<uint32_t>(out.size()));
    }
    // Input of dwords, output of `out_len` bytes filled with 0xAB.
    Answer Request(uint32_t code, const std::vector<uint32_t>& words, uint32_t in_len, uint32_t out_len,
                   std::vector<uint8_t>* output = nullptr) {
        std::vector<uint8_t> in = Dwords(words, in_len);
        std::vector<uint8_t> out(out_len, 0xAB);
        Answer a = Request(code, in, out);
        if (output) *output = out;
        return a;
    }

    void Privileged(bool on = true) { NtosSetProcessPrivileged(kCaller, on); }
    // Values the driver wrote under `key` (change log) since the last clear.
    static size_t Writes(const std::string& name) {
        size_t n = 0;
        for (const plat::RegChange& c : plat::RegChangeLogCopy()) {
            if (c.name == name && !c.deleted) ++n;
        }
        return n;
    }
};

}  // namespace nivra_test
