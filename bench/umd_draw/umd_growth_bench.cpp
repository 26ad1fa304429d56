// How creates grow with what exists, through the device functions: the
// cost of creating the n-th 64x64 texture (n = 10, 100, 1000, 5000), the
// n-th vertex shader and the n-th pixel shader (n = 10, 100, 1000), each
// the median of the ten creates ending at n, with the exponent of the whole
// create time between two sizes (1: each create costs the same). Goal: the
// last create within twice the 10th.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/umd_draw/umd_machine.h"

namespace {

uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

HRESULT CreateTexture(umd_bench::Machine& m, ULONG) {
    HANDLE h = nullptr;
    return nivra_test::CreateSurfaceResource(m.device.get(), D3DDDIRF_TEXTURE, 64, 64, 1, &h);
}

// Shaders of distinct tokens (identical ones may be shared): a constant
// made from the create's number.
HRESULT CreateVertexShader(umd_bench::Machine& m, ULONG k) {
    const ULONG tokens[] = {0xFFFE0101, 0x1F, 0x80000000, 0x900F0000,                        // dcl_position v0
                            0x51, 0xA00F0004, FloatBits(0.001f * float(k)), 0, 0, 0x3F800000,  // def c4
                            0x14, 0xC00F0000, 0x90E40000, 0xA0E40000,                          // m4x4 oPos, v0, c0
                            0x02, 0xD00F0000, 0xA0E40004, 0xA0E40004,                          // add oD0, c4, c4
                            0xFFFF};
    D3DDDIARG_CREATESHADER a = {nullptr, sizeof tokens, tokens};
    return m.Call(kSlotCreateVertexShaderFunc, &a);
}
HRESULT CreatePixelShader(umd_bench::Machine& m, ULONG k) {
    const ULONG tokens[] = {0xFFFF0200, 0x05000051, 0xA00F0000, FloatBits(0.001f * float(k)), 0, 0, 0x3F800000,
                            0x02000001, 0x800F0800, 0xA0E40000, 0xFFFF};
    D3DDDIARG_CREATESHADER a = {nullptr, sizeof tokens, tokens};
    return m.Call(kSlotCreatePixelShader, &a);
}

struct Path {
    const char* name;
    HRESULT (*create)(umd_bench::Machine&, ULONG);
    std::vector<ULONG> sizes;
};

void Grow(const Path& p) {
    umd_bench::Machine m;
    const ULONG last = nivra_bench::Quick() ? 100 : p.sizes.back();
    std::vector<double> ns(last + 1);
    for (ULONG k = 1; k <= last; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        const HRESULT hr = p.create(m, k);
        const auto t1 = std::chrono::steady_clock::now();
        if (hr != S_OK) {
            std::printf("%s: create %u failed (0x%x)\n", p.name, k, static_cast<unsigned>(hr));
            return;
        }
        ns[k] = std::chrono::duration<double, std::nano>(t1 - t0).count();
    }
    std::vector<ULONG> sizes;
    for (ULONG n : p.sizes)
        if (n <= last) sizes.push_back(n);
    std::vector<double> cost;
    for (ULONG n : sizes) cost.push_back(nivra_bench::Median(std::vector<double>(ns.begin() + (n - 9), ns.begin() + n + 1)));
    std::printf("%s:", p.name);
    for (size_t i = 0; i < sizes.size(); ++i) std::printf(" %u-th %.1f us", sizes[i], cost[i] / 1e3);
    std::printf("\n  exponent of the whole create time:");
    for (size_t i = 1; i < sizes.size(); ++i) {
        const double e = 1 + std::log(cost[i] / cost[i - 1]) / std::log(double(sizes[i]) / sizes[i - 1]);
        std::printf(" %u-%u %.2f", sizes[i - 1], sizes[i], e);
    }
    const double ratio = cost.back() / cost.front();
    std::printf("\n  the %u-th against the 10th: %.2f (goal at most 2)%s\n", sizes.back(), ratio,
                ratio <= 2 ? "" : ": not met");
}

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    const Path paths[] = {
        {"64x64 texture", CreateTexture, {10, 100, 1000, 5000}},
        {"vertex shader", CreateVertexShader, {10, 100, 1000}},
        {"pixel shader", CreatePixelShader, {10, 100, 1000}},
    };
    for (const Path& p : paths) Grow(p);
    return 0;
}
