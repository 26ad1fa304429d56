// The cost of a table-driven front-end compile (parse, register binding,
// walk, flattening, flow patching) of ps_1_1 texture-address, ps_1_4,
// ps_2_0 and ps_3_0 loop streams, printed as a ratio to a plain decoder of
// the same tokens in the same run: each instruction and each of its
// operands decoded into a record (opcode, register type and number, mask or
// swizzle, modifiers), which any compiler that lowers them must do.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_ratio.h"
#include "layer/core/host_services.h"
#include "layer/shader/frontend/fe_front.h"
#include "tools/layer_host/fake_host.h"

namespace {

ScFrontEnd* Object() {
    static ScFrontEnd* fe = [] {
        fake::Reset();
        HostCreateHeap();
        return ScFeNewObject(12);
    }();
    return fe;
}

struct Stream {
    const char* name;
    std::vector<uint32_t> tokens;
};
// mov r1, v0; mul r0, r1, c0; lrp r0, c1, r0, v1; add r0, r0, c2; mad r0, r0, c3, v0
const Stream kPs14 = {"ps_1_4",
                      {0xFFFF0104, 1, 0x800F0001, 0x90E40000, 5, 0x800F0000, 0x80E40001, 0xA0E40000, 18, 0x800F0000,
                       0xA0E40001, 0x80E40000, 0x90E40001, 2, 0x800F0000, 0x80E40000, 0xA0E40002, 4, 0x800F0000,
                       0x80E40000, 0xA0E40003, 0x90E40000, 0xFFFF}};
// dcl t0; def c4, 1, 0, 0, 1; mul r0, t0, c0; mad r1, r0, c1, c2; sub r1, r1, c4; mov oC0, r1
const Stream kPs20 = {"ps_2_0",
                      {0xFFFF0200, 0x0200001F, 0x80000000, 0xB00F0000, 0x05000051, 0xA00F0004, 0x3F800000, 0, 0,
                       0x3F800000, 0x03000005, 0x800F0000, 0xB0E40000, 0xA0E40000, 0x04000004, 0x800F0001,
                       0x80E40000, 0xA0E40001, 0xA0E40002, 0x03000003, 0x800F0001, 0x80E40001, 0xA0E40004,
                       0x02000001, 0x800F0800, 0x80E40001, 0xFFFF}};

// tex t0; texm3x3pad t1, t0; texm3x3pad t2, t0; texm3x3spec t3, t0, c0; mul r0, t3, v0
const Stream kPs11Spec = {"ps_1_1 texm3x3spec",
                          {0xFFFF0101, 0x42, 0xB00F0000, 0x49, 0xB00F0001, 0xB0E40000, 0x49, 0xB00F0002, 0xB0E40000,
                           0x4C, 0xB00F0003, 0xB0E40000, 0xA0E40000, 0x5, 0x800F0000, 0xB0E40003, 0x90E40000,
                           0xFFFF}};
// tex t0; texbeml t1, t0; texm3x2pad t2, t0; texm3x2tex t3, t0; add r0, t1, t3
const Stream kPs11Bem = {"ps_1_1 texbeml",
                         {0xFFFF0101, 0x42, 0xB00F0000, 0x44, 0xB00F0001, 0xB0E40000, 0x47, 0xB00F0002, 0xB0E40000,
                          0x48, 0xB00F0003, 0xB0E40000, 0x2, 0x800F0000, 0xB0E40001, 0xB0E40003, 0xFFFF}};
// loop aL, i0; texldl r0, v0, s0; mad r1, r0, c0, r1; endloop; rep i1; nrm r2, r1;
// pow r3, |r2|, c1.y; breakc_gt r3.x, c2.x; endrep; texld r4, v1, s1; lrp r0, r4, r3, r1; mov oC0, r0
const Stream kPs30Loop = {"ps_3_0 loops",
                          {0xFFFF0300, 0x200001B, 0xF0E40800, 0xF0E40000, 0x300005F, 0x800F0000, 0x90E40000,
                           0xA0E40800, 0x4000004, 0x800F0001, 0x80E40000, 0xA0E40000, 0x80E40001, 0x1D, 0x1000026,
                           0xF0E40001, 0x2000024, 0x800F0002, 0x80E40001, 0x3000020, 0x800F0003, 0x8B000002,
                           0xA0550001, 0x201002D, 0x80000003, 0xA0000002, 0x27, 0x3000042, 0x800F0004, 0x90E40001,
                           0xA0E40801, 0x4000012, 0x800F0000, 0x80E40004, 0x80E40003, 0x80E40001, 0x2000001,
                           0x800F0800, 0x80E40000, 0xFFFF}};

void Compile(const Stream& s) {
    const ScFeShaderDesc d = {0, reinterpret_cast<const ULONG*>(s.tokens.data()), ULONG(s.tokens.size() * 4)};
    ScFeCompileState* st = ScFrontEndCompileOn(Object(), &d);
    if (!st) std::abort();
    ScFreeCompileState(Object(), st);
}

// The floor: the instructions and their operands decoded into records.
struct Operand {
    uint16_t type, number;
    uint8_t mask_or_swizzle, modifier, shift, relative;
};
struct Instruction {
    uint16_t opcode, operands;
    uint8_t predicated, coissue, control, pad;
    Operand op[5];
};
Instruction g_records[64];
volatile uint32_t g_sink;

Operand DecodeOperand(uint32_t t, bool destination) {
    Operand o;
    o.type = static_cast<uint16_t>(((t >> 28) & 7) | ((t >> 8) & 0x18));
    o.number = static_cast<uint16_t>(t & 0x7FF);
    o.mask_or_swizzle = static_cast<uint8_t>(destination ? (t >> 16) & 0xF : (t >> 16) & 0xFF);
    o.modifier = static_cast<uint8_t>(destination ? (t >> 20) & 0xF : (t >> 24) & 0xF);
    o.shift = static_cast<uint8_t>(destination ? (t >> 24) & 0xF : 0);
    o.relative = static_cast<uint8_t>((t >> 13) & 1);
    return o;
}

void Decode(const Stream& s) {
    const uint32_t* t = s.tokens.data();
    const uint32_t* end = t + s.tokens.size();
    const bool sized = (*t & 0xFFFF) >= 0x200;  // versions 2 and 3 give each length
    ULONG n = 0;
    for (++t; t < end && *t != 0xFFFF && n < 64;) {
        const uint32_t head = *t++;
        Instruction& r = g_records[n++];
        r.opcode = static_cast<uint16_t>(head & 0xFFFF);
        r.control = static_cast<uint8_t>((head >> 16) & 0xFF);
        r.coissue = static_cast<uint8_t>((head >> 30) & 1);
        r.predicated = static_cast<uint8_t>((head >> 28) & 1);
        // Operands: as many as the length says, else every parameter token
        // (bit 31) up to the next instruction; a definition carries four
        // literal words after its register.
        ULONG count = 0;
        if (sized) {
            count = (head >> 24) & 0xF;
        } else if (r.opcode == 0x51) {
            count = 5;
        } else {
            while (t + count < end && (t[count] & 0x80000000u)) ++count;
        }
        if (t + count > end) count = static_cast<ULONG>(end - t);
        r.operands = static_cast<uint16_t>(count);
        const ULONG decoded = count < 5 ? count : 5;
        for (ULONG k = 0; k < decoded; ++k) r.op[k] = DecodeOperand(t[k], k == 0 && r.opcode != 0x1D);
        t += count;
    }
    g_sink = n;
}

void BM_FrontEnd(benchmark::State& state, const Stream* s) {
    for (auto _ : state) Compile(*s);
}
BENCHMARK_CAPTURE(BM_FrontEnd, ps_1_4, &kPs14);
BENCHMARK_CAPTURE(BM_FrontEnd, ps_2_0, &kPs20);
BENCHMARK_CAPTURE(BM_FrontEnd, ps_1_1_texm3x3spec, &kPs11Spec);
BENCHMARK_CAPTURE(BM_FrontEnd, ps_1_1_texbeml, &kPs11Bem);
BENCHMARK_CAPTURE(BM_FrontEnd, ps_3_0_loops, &kPs30Loop);

}  // namespace

int main(int argc, char** argv) {
    nivra_bench::RunBenchmarks(&argc, argv);
    for (const Stream* s : {&kPs14, &kPs20, &kPs11Spec, &kPs11Bem, &kPs30Loop}) {
        const nivra_bench::Side side = nivra_bench::SideBySide([&] { Compile(*s); }, [&] { Decode(*s); }, 20000);
        std::printf("%s: front-end compile %.0f ns, operand decoding %.0f ns, ratio %.2f\n", s->name, side.ns,
                    side.floor_ns, side.Ratio());
    }
    return 0;
}
