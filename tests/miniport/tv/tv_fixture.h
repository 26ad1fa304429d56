// A started adapter whose board carries a TV encoder, driven through
// DxgkDdiDispatchIoRequest, with the encoder model at hand.
#pragma once
#include <cstring>
#include <optional>

#include "miniport/bios/tv_encoder_io.h"
#include "nivra/control_codes.h"
#include "nivra/video_parameters.h"
#include "platform/base/registry.h"
#include "platform/chip/tv_encoder.h"
#include "tests/miniport/control/requests/control_fixture.h"

namespace nivra_test {

// A 32-bit value under the adapter's key, as the driver wrote it.
inline std::optional<uint32_t> StoredDword(const char* name) {
    const auto v = plat::RegGetValue(kDxgkAdapterRegistryKey, name);
    if (!v || v->data.size() < 4) return std::nullopt;
    uint32_t d = 0;
    std::memcpy(&d, v->data.data(), 4);
    return d;
}

inline plat::ChipConfig TvBoard(uint16_t device_id, uint8_t encoder_type, uint8_t capability = 0) {
    plat::ChipConfig c = ChipWithBars(device_id);
    c.tv_encoder_type = encoder_type;
    c.tv_capability = capability;
    c.tv_flags = plat::kRomTvFlagAdaptive;
    return c;
}

class TvTest : public ControlTest {
protected:
    void SetUp() override { StartedAdapterTest::SetUp(); }

    // Boots the board with a TV output that is present and active.
    void BootTv(const plat::ChipConfig& config) {
        Boot(config);
        Hw()->display.supported_devices |= 0x04;
        Hw()->display.active_devices |= 0x04;
    }
    plat::ChipTvEncoders* Encoders() { return plat::ChipTvEncodersOf(chip); }
    // An encoder register as the model holds it (I2C byte or block word).
    uint32_t EncoderReg(uint8_t index) {
        plat::ChipTvEncoders* e = Encoders();
        return e->I2c() ? e->I2c()->Reg(index) : e->Integrated(index);
    }

    static nivra::VideoParameters Record(uint32_t command, uint32_t flags) {
        nivra::VideoParameters p{};
        p.guid = nivra::kVideoParametersGuid;
        p.command = command;
        p.flags = flags;
        return p;
    }
    // VIDEOPARAMETERS through the DDI; the answer record in *out.
    uint32_t Parameters(const nivra::VideoParameters& in, nivra::VideoParameters* out = nullptr,
                        uint32_t in_len = nivra::kVideoParametersSize,
                        uint32_t out_len = nivra::kVideoParametersSize) {
        std::vector<uint8_t> input(in_len, 0);
        std::memcpy(input.data(), &in, std::min<size_t>(in_len, sizeof(in)));
        std::vector<uint8_t> output(out_len, 0);
        const Answer a = Request(nivra::IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS, input, output);
        if (out && out_len >= sizeof(*out)) std::memcpy(out, output.data(), sizeof(*out));
        return a.status;
    }
    uint32_t Set(uint32_t flags, void (*fill)(nivra::VideoParameters&)) {
        nivra::VideoParameters p = Record(nivra::kVpCommandSet, flags);
        fill(p);
        return Parameters(p);
    }
};

}  // namespace nivra_test
