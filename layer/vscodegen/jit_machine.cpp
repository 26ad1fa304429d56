// Machine, constant file and the process-wide tables of the code generator.
#include "layer/vscodegen/jit_machine.h"

#include <atomic>
#include <cstring>

#include "layer/core/mem_alloc.h"
#include "layer/memory/sysmem_pool.h"
#include "layer/vscodegen/jit_precompiled.h"
#include "layer/vscodegen/jit_shader.h"

namespace {

// Every scalar word lies past p0 and inside the file, and the save area
// overlaps no word, in both builds.
constexpr bool ScalarsFit(const JitScalarLayout& s, ULONG word) {
    // The save area has to be the last thing in the file. In the 64-bit layout it ends at 0x1390 +
    // 0x20 = 0x13B0, exactly the file size of 5040.
    if (s.fetch_entry < kJitScalarStart || s.save_area + s.save_area_bytes > s.file_size) return false;
    for (ULONG w : s.working)
        if (w < kJitScalarStart || w + 4 > s.save_area) return false;
    // The three address words must follow each other without overlap at the build's pointer size:
    // with 8-byte words 0x1340, 0x1348 and 0x1350 just touch.
    return s.fetch_entry + word <= s.output_entry && s.output_entry + word <= s.saved_sp &&
           s.saved_sp + word <= s.save_area && s.cleared_word + 4 <= s.save_area;
}
static_assert(ScalarsFit(kJitScalars64, 8) && ScalarsFit(kJitScalars32, 4));
static_assert(kJitScalarStart == kJitPredicateBase + kJitRegisterBytes);
// A size that is a multiple of 16 keeps the fields after the registers free of padding surprises
// when a layout is changed.
static_assert(kJitRegFileSize % 16 == 0);
static_assert(offsetof(JitMachine, regs) == 0);

// Row 0 is constant vector number 1, so reordering rows changes what a number means to its users.
// The 16-byte alignment lets aligned SSE operands address a row directly.
alignas(16) const uint32_t kConstantVectors[15][4] = {
    {0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000},  // 1.0
    {0x3F000000, 0x3F000000, 0x3F000000, 0x3F000000},  // 0.5
    {0x40400000, 0x40400000, 0x40400000, 0x40400000},  // 3.0
    {0x219392EF, 0x219392EF, 0x219392EF, 0x219392EF},  // 1e-18
    {0x42FFFE01, 0x42FFFE01, 0x42FFFE01, 0x42FFFE01},  // 127.996
    {0xC2FFFE01, 0xC2FFFE01, 0xC2FFFE01, 0xC2FFFE01},  // -127.996
    {0, 0, 0, 0},
    {0xBF800000, 0xBF800000, 0xBF800000, 0xBF800000},  // -1.0
    {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
    {0x80000000, 0x80000000, 0x80000000, 0x80000000},
    {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    {127, 127, 127, 127},
    {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
    {0x4B800000, 0x4B800000, 0x4B800000, 0x4B800000},  // 16777216.0
    {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
};

std::atomic<ULONG> g_heuristics{0xFFFFFFFF};
// These stay 0, meaning off, until JitInitSwitches runs.
std::atomic<ULONG> g_extension_opcodes{0}, g_tree_sse2{0}, g_tree_sse{0};

constexpr float kOne = 1.0f;

void ApplyDefaults(JitMachine* m) {
    // The clear also covers the scalar words, so the fetch and output entry addresses are gone
    // after a reset. JitGenerateOutputCode stores its entry again even when it reuses its kept
    // copy.
    std::memset(m->regs, 0, sizeof(m->regs));
    for (ULONG n = 0; n < 16; ++n) {
        // A register holds x, y, z and w as four lanes each, so w starts at float 12, byte 48.
        // Inputs, position and texture outputs thus default to (0, 0, 0, 1) in every lane.
        float* w = JitRegister(m, kJitInputBase, n) + 12;
        for (int l = 0; l < 4; ++l) w[l] = kOne;
    }
    for (int l = 0; l < 4; ++l) JitRegister(m, kJitPosBase, 0)[12 + l] = kOne;
    for (ULONG n = 0; n < 8; ++n)
        for (int l = 0; l < 4; ++l) JitRegister(m, kJitTexBase, n)[12 + l] = kOne;
}

// Accepts [start, start + count) inside a bank of `limit` without overflow.
bool InRange(ULONG start, ULONG count, ULONG limit) { return start <= limit && count <= limit - start; }

}  // namespace

// The initializer is positional and must follow the field order of JitMachineLayout. Some banks
// have two names: raster and pos share one offset, as do attribute and color[0], and texture and
// output3.
const JitMachineLayout kJitLayout = {
    kJitTempBase, kJitAddrBase, kJitInputBase, kJitPosBase, kJitPosBase, kJitFogBase, kJitPtsBase,
    kJitColorBase, {kJitColorBase, kJitColorBase + 64, kJitColorBase + 128, kJitColorBase + 192},
    kJitTexBase, kJitTexBase, kJitStagingBase, kJitPredicateBase, kJitScalars};

void* JitAlloc(size_t size) {
    void* p = nullptr;
    if (HostAllocTagged(size, 0, &p) != kLayerOk) return nullptr;
    return p;
}
void JitFree(void* block) {
    if (block) HostFree(block);
}

void JitInitSwitches() {
    g_extension_opcodes = 1;
    g_tree_sse2 = 1;
    g_tree_sse = 1;
    g_heuristics = 0xFFFFFFFF;
}
ULONG JitHeuristics() { return g_heuristics; }
ULONG JitExtensionOpcodes() { return g_extension_opcodes; }
ULONG JitTreeSse2Enabled() { return g_tree_sse2; }
ULONG JitTreeSseEnabled() { return g_tree_sse; }
void JitSetTreeSwitches(ULONG sse2, ULONG sse) {
    g_tree_sse2 = sse2;
    g_tree_sse = sse;
}
void JitSetHeuristics(ULONG word) { g_heuristics = word; }

const void* JitConstantVectorAddress(ULONG number) {
    return number >= 1 && number <= 15 ? kConstantVectors[number - 1] : nullptr;
}

// Initialization ends by restoring the default switches, so values set earlier through the setters
// are lost.
ULONG JitInitialize() {
    JitInitCrcTable();
    JitPatchRoutineAddresses();
    JitInitSwitches();
    return kJitOk;
}
void JitInitializeEntry() { JitInitialize(); }

// ---- machine ----

ULONG JitCreateMachine(JitMachine** out) {
    if (!out) return kJitBadArgument;
    *out = nullptr;
    // Room for the record and for aligning it up to 16 bytes.
    void* raw = JitAlloc(sizeof(JitMachine) + 15);
    if (!raw) return kJitOutOfMemory;
    // Rounding up skips at most 15 bytes, which the extra allocation covers: a block at 0x1008
    // gives a machine at 0x1010.
    auto* m = reinterpret_cast<JitMachine*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t{15});
    // No constructor runs on this memory, so each field is set by hand. The raw pointer must be
    // kept because the aligned address may not be the one to free.
    m->raw = raw;
    m->constants = nullptr;
    m->exec = nullptr;
    m->exec_companion = nullptr;
    m->exec_owner = nullptr;
    // This is only the starting size; no executable block exists yet.
    m->exec_capacity = kJitFirstExecBlock;
    JitInitMachineLayout(m);
    *out = m;
    return kJitOk;
}

void JitInitMachineLayout(JitMachine* machine) { ApplyDefaults(machine); }

ULONG JitResetMachine(JitMachine* machine) {
    if (!machine) return kJitBadArgument;
    ApplyDefaults(machine);
    return kJitOk;
}

ULONG JitDestroyMachine(JitMachine** machine) {
    if (!machine || !*machine || !(*machine)->raw) return kJitOk;
    JitMachine* m = *machine;
    if (m->exec) {
        // The executable block goes first, while the record still holds its owner and companion.
        // On failure nothing else has been released and the caller's pointer stays set, so the
        // call can be repeated.
        if (HostFreeExecutable(m->exec_owner, m->exec, m->exec_companion) != 0) return kJitFailed;
        m->exec = nullptr;
        m->exec_companion = nullptr;
    }
    if (m->constants) {
        // This releases only the file's storage; the record is a separate JitAlloc block and is
        // freed next.
        JitFreeConstantFile(m->constants);
        JitFree(m->constants);
        m->constants = nullptr;
    }
    JitFree(m->raw);
    *machine = nullptr;
    return kJitOk;
}
void JitDestroyMachineEntry(JitMachine** machine) { JitDestroyMachine(machine); }

// ---- constant file ----

ULONG JitCreateConstantFile(JitConstantFile* file, ULONG floats, ULONG ints, ULONG bools) {
    // Integers and booleans lie below float_base. For 2048 of each this is 16 * 2049 + 16 * 16 =
    // 33040 bytes, and integer 2047 starts exactly that far below float_base.
    const uint64_t below = 16ull * (ints + 1) + 16ull * (bools / 128);
    // Each float constant takes 80 bytes, 64 for the replicated form and 16 for the plain one; 31
    // more allow for the alignment.
    const uint64_t size = 80ull * floats + below + 31;
    void* raw = JitAlloc(size);
    if (!raw) return 0;
    file->raw = raw;
    file->raw_size = size;
    file->float_base =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + below + 31) & ~uintptr_t{31});
    // With 2048 booleans int_base is 272 bytes below float_base: 256 for the bits and 16 that
    // cover a count not divisible by 128.
    file->int_base = file->float_base - 4ull * (4 * (bools / 128) + 4);
    file->plain_base = file->float_base + 64ull * floats;
    return 1;
}
void JitClearConstantFile(JitConstantFile* file) {
    if (file && file->raw) std::memset(file->raw, 0, file->raw_size);
}
void JitFreeConstantFile(JitConstantFile* file) {
    if (!file) return;
    JitFree(file->raw);
    file->raw = nullptr;
}
float* JitFloatConstantAddress(JitConstantFile* f, LONG i) {
    return reinterpret_cast<float*>(f->float_base + 64ll * i);
}
float* JitPlainFloatConstantAddress(JitConstantFile* f, LONG i) {
    return reinterpret_cast<float*>(f->plain_base + 16ll * i);
}
// Integers grow downwards, so integer 0 lies 16 bytes below int_base and integer 1 lies 32 below.
int32_t* JitIntConstantAddress(JitConstantFile* f, LONG i) {
    return reinterpret_cast<int32_t*>(f->int_base - 16ll * (i + 1));
}
uint32_t* JitBoolConstantWord(JitConstantFile* f, LONG i) {
    return reinterpret_cast<uint32_t*>(f->float_base - 4ll * (i / 32 + 1));
}
// The offset is signed: float constants give zero or more, integers and booleans a negative value.
LONG JitConstantOffset(JitConstantFile* f, const void* address) {
    return static_cast<LONG>(static_cast<const uint8_t*>(address) - f->float_base);
}

// The range check uses the fixed bank limit, not the counts the file was created with, so the file
// must have been created with at least that many. A zero count succeeds even with null values.
ULONG JitFileSetFloats(JitConstantFile* f, ULONG start, ULONG count, const float* values) {
    if (!f || !f->raw || !InRange(start, count, kJitFloatConstants) || (count && !values)) return kJitBadArgument;
    for (ULONG i = 0; i < count; ++i) {
        // Both forms are written together so that they agree. A constant (1, 2, 3, 4) is stored
        // plain once and as 1 1 1 1 2 2 2 2 and so on in the replicated form.
        std::memcpy(JitPlainFloatConstantAddress(f, start + i), values + 4 * i, 16);
        float* rep = JitFloatConstantAddress(f, start + i);
        for (int c = 0; c < 4; ++c)
            for (int l = 0; l < 4; ++l) rep[4 * c + l] = values[4 * i + c];
    }
    return kJitOk;
}
ULONG JitFileSetInts(JitConstantFile* f, ULONG start, ULONG count, const int32_t* values) {
    if (!f || !f->raw || !InRange(start, count, kJitIntConstants) || (count && !values)) return kJitBadArgument;
    for (ULONG i = 0; i < count; ++i) {
        int32_t* d = JitIntConstantAddress(f, start + i);
        // Integers are stored multiplied by 64, so 5 becomes 320 and readers must expect the
        // scaled value. The unsigned multiply makes large values wrap instead of overflowing.
        for (int c = 0; c < 4; ++c)
            d[c] = static_cast<int32_t>(static_cast<uint32_t>(values[4 * i + c]) * 64u);
    }
    return kJitOk;
}
ULONG JitFileSetBools(JitConstantFile* f, ULONG start, ULONG count, const uint8_t* values) {
    if (!f || !f->raw || !InRange(start, count, kJitBoolConstants) || (count && !values)) return kJitBadArgument;
    for (ULONG i = 0; i < count; ++i) {
        // Only one bit changes and its neighbours keep their values. Boolean 35 is bit 3 of the
        // word 8 bytes below float_base.
        uint32_t* w = JitBoolConstantWord(f, start + i);
        const uint32_t bit = 1u << ((start + i) % 32);
        *w = values[i] ? (*w | bit) : (*w & ~bit);
    }
    return kJitOk;
}

// The file belongs to the machine, so a write through one shader is seen by its other shaders too.
ULONG JitSetFloatConstants(JitShader* s, ULONG start, ULONG count, const float* values) {
    return s ? JitFileSetFloats(s->constants, start, count, values) : kJitBadArgument;
}
ULONG JitSetAllFloatConstants(JitShader* s, ULONG count, const float* values) {
    // Unlike JitSetFloatConstants, a zero count is an error here.
    if (count == 0 || count > kJitFloatConstants) return kJitBadArgument;
    return JitSetFloatConstants(s, 0, count, values);
}
ULONG JitSetIntConstants(JitShader* s, ULONG start, ULONG count, const int32_t* values) {
    return s ? JitFileSetInts(s->constants, start, count, values) : kJitBadArgument;
}
ULONG JitSetBoolConstants(JitShader* s, ULONG start, ULONG count, const uint8_t* values) {
    return s ? JitFileSetBools(s->constants, start, count, values) : kJitBadArgument;
}
