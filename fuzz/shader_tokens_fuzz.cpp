// The Direct3D front end's check of an application's shader token stream
// over arbitrary streams: the first byte picks the kind and the caps (a
// Direct3D 9 device's vs_2_0 and ps_2_0, or a Direct3D 8 device's vs_1_1
// and ps_1_4); the rest is the stream, read through a copy of exactly its
// size so that any read past it is caught. The check answers, never crashes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "UserModeDX/front/shader_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const D3dShaderLimits kLimits[2] = {
        D3dShaderLimitsOf(
            [] {
                static D3DCAPS9 c = {};
                c.common.VertexShaderVersion = 0xFFFE0200;
                c.common.MaxVertexShaderConst = 256;
                c.common.PixelShaderVersion = 0xFFFF0200;
                c.VS20Caps.NumTemps = c.PS20Caps.NumTemps = 12;
                c.NumSimultaneousRTs = 1;
                return &c;
            }(),
            nullptr, true),
        D3dShaderLimitsOf(nullptr,
                          [] {
                              static D3DCAPS8 c = {};
                              c.VertexShaderVersion = 0xFFFE0101;
                              c.MaxVertexShaderConst = 96;
                              c.PixelShaderVersion = 0xFFFF0104;
                              return &c;
                          }(),
                          false),
    };
    const size_t bytes = size - 1;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes ? bytes : 1]);
    if (bytes) std::memcpy(copy.get(), data + 1, bytes);
    D3dShaderTokensValid(kLimits[(data[0] >> 1) & 1], (data[0] & 1) != 0, copy.get(), static_cast<ULONG>(bytes));
    return 0;
}
