/*
 * Generates vertex-shader machine code from a token stream, runs it on four lanes at once and
 * interprets the same tokens for comparison. Compile drives the decode, liveness, graph and tree
 * stages itself, while CompileProgram goes through the whole-shader compile; both first release
 * the previous result and place a one-byte return stub ahead of the routine. Run spreads the lane
 * states over the machine's register file, calls the routine and gathers the registers into the
 * generated states. The loop, predicate and mask settings used in code generation are only stored
 * by their setters, so they must be set before Compile.
 */
#include "tools/vs_reference/jit_block_harness.h"

#include <cstring>

#include "layer/vscodegen/jit_generators.h"
#include "layer/vscodegen/jit_program.h"
#include "platform/win32/win32.h"
#include "tools/layer_host/fake_host.h"

namespace jittest {

namespace {

float* Row(JitMachine* m, ULONG offset) { return reinterpret_cast<float*>(m->regs + offset); }

// Register `bank + 64 n`, lane k, from or to a four-component value.
void Put(JitMachine* m, ULONG offset, ULONG k, const vsref::Vec4& v) {
    // Component c of all four lanes shares one 16-byte row, so a register takes 64 bytes. For lane
    // 2, y lands at offset + 16 + 8.
    for (ULONG c = 0; c < 4; ++c) Row(m, offset + 16 * c)[k] = v.v[c];
}
void Get(JitMachine* m, ULONG offset, ULONG k, vsref::Vec4* v) {
    for (ULONG c = 0; c < 4; ++c) v->v[c] = Row(m, offset + 16 * c)[k];
}

}  // namespace

BlockHarness::BlockHarness(bool reset) {
    if (reset) {
        fake::Reset();
        Win32Reset();
    }
    JitInitialize();
    for (auto& l : lanes_) {
        l = new vsref::State;
        vsref::Reset(l);
    }
    for (auto& l : generated_) l = new vsref::State;
    JitCreateMachine(&machine_);
    JitCreateConstantFile(&file_, kJitFloatConstants, kJitIntConstants, kJitBoolConstants);
    // The 16 spare bytes let the address be rounded up to a multiple of 16: one ending in 8 moves
    // up by 8. The raw pointer is kept because that is the one to free.
    params_raw_ = JitAlloc(sizeof(JitRunParams) + 16);
    params_ = reinterpret_cast<JitRunParams*>((reinterpret_cast<uintptr_t>(params_raw_) + 15) & ~uintptr_t{15});
}

// Also runs before the first compile, when the pointers are still null, hence the checks.
void BlockHarness::Release() {
    if (tree) JitTreeGenerator::Destroy(tree);
    tree = nullptr;
    JitExprGraphDestroy(&graph);
    JitDecodedFree(&records);
    if (code_) JitCodeBuffer::Destroy(code_);
    code_ = nullptr;
    if (exec_.writable) ExecMemoryFree(&exec_);
}

BlockHarness::~BlockHarness() {
    // Goes first because the tree and graph were built against the constant file and parameters
    // freed below.
    Release();
    JitFree(shader_.output_map);
    JitFreeConstantFile(&file_);
    JitFree(params_raw_);
    JitDestroyMachine(&machine_);
    for (auto* l : lanes_) delete l;
    for (auto* l : generated_) delete l;
}

ULONG BlockHarness::Compile(const std::vector<uint32_t>& tokens, ULONG variant, bool liveness) {
    Release();
    // Kept so that Reference can interpret the same stream later, independent of the caller's
    // vector.
    tokens_ = tokens;
    unit = {};
    unit.version = tokens.empty() ? 0 : tokens[0];
    unit.variant = variant;
    unit.constants = constants_;
    unit.info = &info_;
    unit.params = params_;
    code_ = JitCodeBuffer::Create();
    unit.code = code_;
    if (tokens.empty()) return kJitFailed;
    const uint32_t* begin = tokens.data() + 1;
    const uint32_t* end = tokens.data() + tokens.size();
    ULONG status = JitDecodeRun(&unit, begin, end, &records);
    // A failing stage returns at once; what was built so far stays in the members until the next
    // Release.
    if (status) return status;
    JitComputeLiveness(&unit, &records, liveness);
    if ((status = JitExprGraphInit(&graph, &unit, &block_)) != 0) return status;
    if ((status = JitExprGraphBuild(&graph, &records)) != 0) return status;
    tree = JitTreeGenerator::Create(&unit, constants_, code_);
    if (!tree) return kJitFailed;
    unit.tree = tree;
    // The stub the fetch and output entries point at comes first.
    JitEmitByte(code_, 0xC3);
    // The routine is entered at this offset, since the start of the memory holds only the return
    // instruction.
    code_offset_ = JitCodeSize(code_);
    tree->EmitPrologue();
    // The loop value is baked into the code, so changing it needs a new Compile. The cast
    // zero-extends: -64 is loaded as 0x00000000FFFFFFC0.
    if (loop_) JitEmitMovImm64(code_, kRdi, uint32_t(loop_));
    tree->SetMasked(masked_);
    if (predicated_) tree->SetPredicate(true, pred_swizzle_, pred_not_);
    status = JitGenerateGraph(tree, &graph);
    if (status) return status;
    tree->EmitEpilogue();
    spill_slots = tree->SpillHighWater();
    JitFinishCode(code_);
    if (code_->failed) return kJitOutOfMemory;
    code_size = JitCodeSize(code_);
    if (!ExecMemoryAlloc(code_size, &exec_)) return kJitOutOfMemory;
    std::memcpy(exec_.writable, JitCodeStart(code_), code_size);
    return 0;
}

ULONG BlockHarness::CompileProgram(const std::vector<uint32_t>& tokens, ULONG variant) {
    Release();
    tokens_ = tokens;
    // Must precede the reset of shader_, which would lose the pointer.
    JitFree(shader_.output_map);
    shader_ = {};
    shader_.constants = constants_;
    shader_.info = &info_;
    shader_.params = params_;
    JitCompileUnit u;
    ULONG status = JitCompileUnitInit(&u, &shader_, tokens.data(), ULONG(4 * tokens.size()), variant);
    // JitCompile reports success as 1, while the other steps report it as 0.
    if (!status) status = JitCompile(&u) == 1 ? 0 : kJitFailed;
    if (!status) {
        // One byte more than the generated code, for the stub written below: 100 bytes of code
        // need 101.
        code_size = JitCodeSize(u.code) + 1;
        code_offset_ = 1;
        if (!ExecMemoryAlloc(code_size, &exec_)) status = kJitOutOfMemory;
    }
    if (!status) {
        // The stub the fetch and output entries point at comes first.
        static_cast<uint8_t*>(exec_.writable)[0] = 0xC3;
        std::memcpy(static_cast<uint8_t*>(exec_.writable) + 1, JitCodeStart(u.code), code_size - 1);
    }
    // Reached on success and failure alike, and only after the code has been copied out of the
    // unit.
    JitCompileUnitRelease(&u);
    return status;
}

void BlockHarness::Run() {
    if (!exec_.executable) return;
    JitResetMachine(machine_);
    const vsref::State& c = *lanes_[0];
    for (ULONG n = 0; n < kJitFloatConstants; ++n) JitFileSetFloats(constants_, n, 1, c.c[n].v);
    JitFileSetInts(constants_, 0, 16, &c.ic[0][0]);
    JitFileSetBools(constants_, 0, 16, c.b);
    for (ULONG k = 0; k < 4; ++k) {
        const vsref::State& s = *lanes_[k];
        for (ULONG n = 0; n < 32; ++n) Put(machine_, kJitTempBase + 64 * n, k, s.r[n]);
        for (ULONG n = 0; n < 16; ++n) Put(machine_, kJitInputBase + 64 * n, k, s.in[n]);
        for (ULONG n = 0; n < 12; ++n) Put(machine_, kJitTexBase + 64 * n, k, s.out[n]);
        for (ULONG n = 0; n < 4; ++n) Put(machine_, kJitColorBase + 64 * n, k, s.color[n]);
        Put(machine_, kJitPosBase, k, s.pos);
        Put(machine_, kJitFogBase, k, s.fog);
        Put(machine_, kJitPtsBase, k, s.pts);
        for (ULONG cpt = 0; cpt < 4; ++cpt) {
            // The machine holds a0 as a byte offset, 64 per register: index 3 is stored as 192 and
            // divided back after the run.
            reinterpret_cast<int32_t*>(machine_->regs + kJitAddrBase + 16 * cpt)[k] = s.a0[cpt] * 64;
            reinterpret_cast<uint32_t*>(machine_->regs + kJitPredicateBase + 16 * cpt)[k] = s.p0[cpt];
        }
        // Bit k of the mask becomes a full 32-bit lane mask; 0x5 enables lanes 0 and 2.
        reinterpret_cast<uint32_t*>(machine_->regs + kJitMaskVector)[k] = (mask_ >> k) & 1 ? 0xFFFFFFFF : 0;
    }
    RunGroups(1);
    for (ULONG k = 0; k < 4; ++k) {
        vsref::State& s = *generated_[k];
        // Starting from the lane's input gives the fields that are not read back, such as
        // constants and inputs, their original values.
        s = *lanes_[k];
        for (ULONG n = 0; n < 32; ++n) Get(machine_, kJitTempBase + 64 * n, k, &s.r[n]);
        for (ULONG n = 0; n < 12; ++n) Get(machine_, kJitTexBase + 64 * n, k, &s.out[n]);
        for (ULONG n = 0; n < 4; ++n) Get(machine_, kJitColorBase + 64 * n, k, &s.color[n]);
        Get(machine_, kJitPosBase, k, &s.pos);
        Get(machine_, kJitFogBase, k, &s.fog);
        Get(machine_, kJitPtsBase, k, &s.pts);
        for (ULONG cpt = 0; cpt < 4; ++cpt) {
            s.a0[cpt] = reinterpret_cast<int32_t*>(machine_->regs + kJitAddrBase + 16 * cpt)[k] / 64;
            s.p0[cpt] = reinterpret_cast<uint32_t*>(machine_->regs + kJitPredicateBase + 16 * cpt)[k];
        }
    }
}

void BlockHarness::RunGroups(ULONG groups) {
    const uintptr_t stub = reinterpret_cast<uintptr_t>(exec_.executable);
    std::memcpy(machine_->regs + kJitScalars.fetch_entry, &stub, sizeof(stub));
    std::memcpy(machine_->regs + kJitScalars.output_entry, &stub, sizeof(stub));
    const ULONG more = 1;
    JitCallRoutine(static_cast<const uint8_t*>(exec_.executable) + code_offset_, machine_->regs, &more, groups);
}

// Reads the code buffer that Compile fills, so it needs a successful Compile; CompileProgram
// leaves that buffer null.
std::vector<uint8_t> BlockHarness::RoutineBytes() const {
    const uint8_t* start = JitCodeStart(code_);
    return std::vector<uint8_t>(start + code_offset_, start + code_size);
}

bool BlockHarness::Reference(ULONG k, vsref::State* out) const {
    *out = *lanes_[k];
    // Replaces the lane's own aL by the byte value that Compile built into the routine.
    out->aL = loop_;
    return vsref::Run(tokens_.data(), tokens_.size(), out);
}

}  // namespace jittest
