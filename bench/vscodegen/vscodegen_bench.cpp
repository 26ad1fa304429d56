// Vertices per second of the generated fetch and output code for each
// element type and output format, against a plain C++ loop doing the same
// conversion and writes on the same vertices; and the time JitFinishCode
// takes to relax 1 k jumps.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "layer/vscodegen/jit_asm.h"
#include "layer/vscodegen/jit_machine.h"
#include "layer/vscodegen/jit_precompiled.h"
#include "layer/vscodegen/jit_shader.h"
#include "tools/layer_host/fake_host.h"

namespace {

using nivra_bench::Side;
using nivra_bench::SideBySide;

constexpr ULONG kVertices = 4096;
// main() hashes these tokens for the precompiled entry and passes the same array to
// JitCreateShader, so entry and shader agree on the key.
const uint32_t kTokens[4] = {0xFFFE0101, 0x0000001F, 0x80000000, 0x0000FFFF};

// The shader body: fetch, v0 -> oPos, v1 -> oD0, output.
std::vector<uint8_t> Body() {
    JitCodeBuffer b;
    // RBX is non-volatile in the Windows x64 convention: it is saved here, takes the pointer that
    // arrives in RCX, and still holds it after the fetch call.
    JitEmitPush(&b, kRbx);
    JitEmitRegReg(&b, 0x89, kRcx, kRbx, 1, 0);
    JitEmitRegMem(&b, 0xFF, 2, kRbx, LONG(kJitScalars.fetch_entry), 0, 0);
    // Each 16-byte slot holds one component of four vertices, so a register spans 64 bytes and v1
    // starts at kJitInputBase + 64. Opcodes 0x28 and 0x29 are aligned moves, so the slots must lie
    // on 16-byte boundaries.
    for (ULONG c = 0; c < 4; ++c) {
        JitEmitRegMem(&b, 0x28, 0, kRbx, LONG(kJitInputBase + 16 * c), 0, 1);
        JitEmitRegMem(&b, 0x29, 0, kRbx, LONG(kJitPosBase + 16 * c), 0, 1);
        JitEmitRegMem(&b, 0x28, 0, kRbx, LONG(kJitInputBase + 64 + 16 * c), 0, 1);
        JitEmitRegMem(&b, 0x29, 0, kRbx, LONG(kJitColorBase + 16 * c), 0, 1);
    }
    JitEmitRegMem(&b, 0xFF, 2, kRbx, LONG(kJitScalars.output_entry), 0, 0);
    JitEmitPop(&b, kRbx);
    JitEmitByte(&b, 0xC3);
    JitFinishCode(&b);
    // The bytes are copied out after JitFinishCode has settled the final size. They can run from
    // another address because every memory operand is relative to RBX.
    return std::vector<uint8_t>(JitCodeStart(&b), JitCodeStart(&b) + JitCodeSize(&b));
}

struct Type {
    const char* name;
    ULONG code, size;
};
// PlainLoop takes its colour conversion from kTypes[1], so that entry must keep its place. No size
// may exceed 24, where the colour starts in the input vertex.
const Type kTypes[] = {{"float3", 2, 12}, {"colour", 4, 4},   {"udec3", 8, 4},   {"dec3n", 9, 4},
                       {"half4", 11, 8},  {"ubyte4", 15, 4},  {"short4", 27, 8}, {"uint3", 30, 12},
                       {"int4", 35, 16},  {"ubyte4n", 39, 4}, {"short4n", 51, 8}, {"double3", 62, 24}};

// Normal values get the implicit bit 0x400: 0x3C00 has e = 15 and m = 1024, giving 1024 * 2^-10 =
// 1. With e = 0 the bit is left out and the exponent counts as 1, so 0x0001 gives 2^-24.
float Half(uint16_t h) {
    const int e = (h >> 10) & 31;
    const int m = (h & 0x3FF) | (e ? 0x400 : 0);
    const float v = std::ldexp(float(m), (e ? e : 1) - 25);
    return (h & 0x8000) ? -v : v;
}

// The plain loop: the same conversion per element into four floats, then the
// position (and colour) written as the output format asks.
void Convert(const Type& t, const uint8_t* p, float* out) {
    // Types with three components leave w at this default of 1.
    out[0] = out[1] = out[2] = 0;
    out[3] = 1;
    switch (t.code) {
    case 2: std::memcpy(out, p, 12); break;
    // Memory order is blue, green, red, alpha: c = 0 reads p[2], c = 2 reads p[0], and alpha stays
    // at p[3].
    case 4: for (int c = 0; c < 4; ++c) out[c] = p[c == 3 ? 3 : 2 - c] / 255.0f; break;
    case 8: case 9: {
        uint32_t w;
        std::memcpy(&w, p, 4);
        for (int c = 0; c < 3; ++c) {
            int v = int((w >> (10 * c)) & 0x3FF);
            // The xor and subtraction sign-extend ten bits: 0x3FF becomes 0x1FF - 0x200 = -1, and
            // 0x200 becomes -512.
            if (t.code == 9) out[c] = float((v ^ 0x200) - 0x200) / 511.0f;
            else out[c] = float(v);
        }
        break;
    }
    case 11: for (int c = 0; c < 4; ++c) { uint16_t h; std::memcpy(&h, p + 2 * c, 2); out[c] = Half(h); } break;
    case 15: for (int c = 0; c < 4; ++c) out[c] = p[c]; break;
    case 27: for (int c = 0; c < 4; ++c) { int16_t s; std::memcpy(&s, p + 2 * c, 2); out[c] = s; } break;
    case 30: for (int c = 0; c < 3; ++c) { uint32_t u; std::memcpy(&u, p + 4 * c, 4); out[c] = float(u); } break;
    case 35: for (int c = 0; c < 4; ++c) { int32_t s; std::memcpy(&s, p + 4 * c, 4); out[c] = float(s); } break;
    case 39: for (int c = 0; c < 4; ++c) out[c] = p[c] / 255.0f; break;
    case 51: for (int c = 0; c < 4; ++c) { int16_t s; std::memcpy(&s, p + 2 * c, 2); out[c] = s / 32767.0f; } break;
    // memcpy is needed because a stride of 28 leaves every other vertex's doubles off an 8-byte
    // boundary.
    case 62: for (int c = 0; c < 3; ++c) { double d; std::memcpy(&d, p + 8 * c, 8); out[c] = float(d); } break;
    }
}

// Rounds, clamps to 0..255 and packs with alpha in the top byte: red 1, green 0, blue 0, alpha 1
// gives 0xFFFF0000.
uint32_t Pack(const float* c) {
    auto ch = [](float v) { long i = std::lrint(v * 255.0f); return uint32_t(i < 0 ? 0 : i > 255 ? 255 : i); };
    return ch(c[3]) << 24 | ch(c[0]) << 16 | ch(c[1]) << 8 | ch(c[2]);
}

// Reads the colour at offset 24 and writes it at 16, matching the declaration and output format
// that main() gives the generated code.
void PlainLoop(const Type& t, const uint8_t* in, ULONG stride, uint8_t* out, ULONG out_stride, bool colour) {
    for (ULONG v = 0; v < kVertices; ++v) {
        float pos[4], col[4];
        Convert(t, in + v * stride, pos);
        std::memcpy(out + v * out_stride, pos, 16);
        if (colour) {
            Convert(kTypes[1], in + v * stride + 24, col);
            const uint32_t w = Pack(col);
            std::memcpy(out + v * out_stride + 16, &w, 4);
        }
    }
}

}  // namespace

static void BM_RelaxThousandJumps(benchmark::State& state) {
    for (auto _ : state) {
        JitCodeBuffer* b = JitCodeBuffer::Create(false);
        std::vector<ULONG> labels;
        for (int i = 0; i < 1000; ++i) {
            const ULONG l = JitNewLabel(b);
            // Stored low byte first, 0x850F is the byte pair 0F 85, a JNZ with a 32-bit
            // displacement. The label lies just eight one-byte NOPs ahead, within reach of a short
            // jump.
            JitEmitJccLabel(b, 0x850F, l);
            for (int k = 0; k < 8; ++k) JitEmitByte(b, 0x90);
            JitBindLabel(b, l);
        }
        JitFinishCode(b);
        benchmark::DoNotOptimize(JitCodeSize(b));
        JitCodeBuffer::Destroy(b);
    }
}
BENCHMARK(BM_RelaxThousandJumps);

int main(int argc, char** argv) {
    fake::Reset();
    std::vector<uint8_t> body = Body();
    JitPrecompiledEntry entry = {};
    entry.token_bytes = sizeof(kTokens);
    entry.code_size = ULONG(body.size());
    entry.hash = JitHashTokens(kTokens, sizeof(kTokens));
    entry.input_masks[0] = 3;
    entry.tokens = kTokens;
    // The entry points at body's storage, so body must stay alive and unresized while the shader
    // can run.
    entry.code = body.data();
    static uint8_t info[1][kJitRoutineInfoBytes] = {};
    const JitPrecompiledTable table = {&entry, info, 1};
    JitSetPrecompiledTable(&table);
    JitInitialize();
    JitMachine* m = nullptr;
    JitCreateMachine(&m);
    JitShader* s = nullptr;
    if (JitCreateShader(nullptr, m, &s, kTokens, sizeof(kTokens), 1, nullptr) != 0) return 1;

    nivra_bench::RunBenchmarks(&argc, argv);

    constexpr ULONG kStride = 28;  // element at 0 (up to 24 bytes), colour at 24
    std::vector<uint8_t> in(kVertices * kStride);
    // A fixed byte pattern keeps runs repeatable; since 37 is odd, any 256 consecutive bytes take
    // every value once.
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 37 + 11);
    std::vector<uint8_t> out(kVertices * 20 + 64), plain(kVertices * 20 + 64);
    for (const Type& t : kTypes) {
        for (bool colour : {false, true}) {
            const ULONG out_stride = colour ? 20 : 16;
            JitElement decl[16] = {};
            decl[0] = {0, 0, t.size, t.code, 0, 0, 0};
            // The colour element feeds register 1, the v1 that Body() copies to the colour output.
            decl[1] = colour ? JitElement{0, 24, 4, 4, 1, 0, 0} : JitElement{0, 0, 0, 0, 0, 0, 1};
            decl[2].end = 1;
            JitSetInputDeclaration(s, decl, 1);
            JitStreamSource src = {reinterpret_cast<uintptr_t>(in.data()), kStride};
            JitSetStreamSource(s, 0, &src);
            JitOutputFormat f = {};
            f.stride = uint16_t(out_stride);
            f.color[0] = colour ? 16 : 0;
            JitSetOutputFormat(s, &f);
            JitSetOutputBuffer(s, out.data());
            JitSetVertexCount(s, kVertices);
            // Declaration, stream and output set-up stay outside the timed call, so the ratio
            // compares conversion and writes over the same input.
            const Side r = SideBySide([&] { JitRunVertexRoutine(s, 1); },
                                      [&] { PlainLoop(t, in.data(), kStride, plain.data(), out_stride, colour); },
                                      200);
            // Vertices per nanosecond times 1000 is millions per second: 4096 vertices in 4096 ns
            // print as 1000.
            std::printf("%-8s %-15s generated %7.1f Mvertices/s, plain loop %7.1f Mvertices/s, ratio %.2f\n", t.name,
                        colour ? "position+colour" : "position", kVertices / r.ns * 1e3, kVertices / r.floor_ns * 1e3,
                        r.Ratio());
        }
    }
    // This time covers creating the buffer and emitting the code as well as JitFinishCode, as in
    // BM_RelaxThousandJumps.
    const double relax = nivra_bench::TimeNs(
        [] {
            JitCodeBuffer* b = JitCodeBuffer::Create(false);
            for (int i = 0; i < 1000; ++i) {
                const ULONG l = JitNewLabel(b);
                JitEmitJccLabel(b, 0x850F, l);
                for (int k = 0; k < 8; ++k) JitEmitByte(b, 0x90);
                JitBindLabel(b, l);
            }
            JitFinishCode(b);
            JitCodeBuffer::Destroy(b);
        },
        nivra_bench::Rounds(20));
    std::printf("relaxation of 1 k fixups: %.2f ms\n", relax / 1e6);
    // The shader was created on the machine, so it is destroyed first.
    JitDestroyShader(&s);
    JitDestroyMachine(&m);
    return 0;
}
