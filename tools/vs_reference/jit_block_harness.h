// Test harness: one straight-line block of vertex-shader arithmetic through
// the real generator. The tokens are decoded, their liveness computed, the
// graph built and simplified and generated between the routine's prologue
// and epilogue into executable memory; the routine runs on a machine through
// the trampoline, four vertices at once, with the fetch and output entries
// of the machine pointing at the generated fetch and output code of an
// empty declaration. The reference interpreter runs the same tokens on the
// same four vertices.
#pragma once
#include <cstdint>
#include <vector>

#include "layer/vscodegen/jit_tree.h"
#include "platform/win32/win32.h"
#include "tools/vs_reference/vs_interpreter.h"

namespace jittest {

class BlockHarness {
public:
    // `reset`: start from a fresh host (tests that bring their own machine pass false).
    explicit BlockHarness(bool reset = true);
    ~BlockHarness();
    BlockHarness(const BlockHarness&) = delete;
    BlockHarness& operator=(const BlockHarness&) = delete;

    // Every lane starts from its own state; constants and integer
    // constants are taken from lane 0.
    vsref::State& Lane(ULONG k) { return *lanes_[k]; }
    // Nonzero: only register-file offsets for which `live` returns true are
    // stored back (default: every one).
    void SetLive(bool (*live)(ULONG offset)) { live_ = live; }
    void SetLoopRegister(int32_t bytes) { loop_ = bytes; }
    void SetPredicate(const ULONG swizzle[4], bool negate) {
        predicated_ = true;
        for (int c = 0; c < 4; ++c) pred_swizzle_[c] = swizzle[c];
        pred_not_ = negate;
    }
    void SetMasked(uint32_t lanes) { masked_ = true, mask_ = lanes; }

    // Compiles against `file` (a machine's constant file) instead of the harness's own.
    void UseConstants(JitConstantFile* file) { constants_ = file; }
    // The routine's bytes (position independent), for a precompiled table.
    std::vector<uint8_t> RoutineBytes() const;
    // Compiles `tokens` (version token first, END last): 0 or the failure.
    ULONG Compile(const std::vector<uint32_t>& tokens, ULONG variant = 0, bool liveness = false);
    // Compiles `tokens` as a whole shader (variant `variant`) through the
    // compile unit and program: 0 or the failure.
    ULONG CompileProgram(const std::vector<uint32_t>& tokens, ULONG variant = 0);
    // Runs the compiled block on the lanes; fills Generated().
    void Run();
    // Calls the compiled block `groups` times on the machine as it is.
    void RunGroups(ULONG groups);
    // The interpreter's result for lane k (false when it refused the stream).
    bool Reference(ULONG k, vsref::State* out) const;
    const vsref::State& Generated(ULONG k) const { return *generated_[k]; }

    JitCompileUnit unit;
    JitDecodedArray records;
    JitExprGraph graph = {};
    JitTreeGenerator* tree = nullptr;
    ULONG code_size = 0;
    ULONG spill_slots = 0;  // high-water mark of the last compile
    ULONG input_mask() const { return params_->input_mask[unit.variant]; }

private:
    class Block : public JitInstruction {
    public:
        explicit Block(BlockHarness* h) : h_(h) {}
        ULONG IsLive(ULONG offset) override { return !h_->live_ || h_->live_(offset) ? 1 : 0; }

    private:
        BlockHarness* h_;
    };
    void Release();

    vsref::State* lanes_[4];
    vsref::State* generated_[4];
    std::vector<uint32_t> tokens_;
    JitMachine* machine_ = nullptr;
    JitConstantFile file_ = {};
    JitConstantFile* constants_ = &file_;
    JitRoutineInfo info_ = {};
    JitRunParams* params_ = nullptr;
    void* params_raw_ = nullptr;
    JitCodeBuffer* code_ = nullptr;
    ExecMemory exec_ = {};
    Block block_{this};
    bool (*live_)(ULONG) = nullptr;
    int32_t loop_ = 0;
    bool predicated_ = false, pred_not_ = false, masked_ = false;
    ULONG pred_swizzle_[4] = {0, 1, 2, 3};
    uint32_t mask_ = 0xF;
    ULONG code_offset_ = 0;
    JitShader shader_ = {};
};

// Token helpers for hand-written shaders.
namespace tok {
constexpr uint32_t kVs11 = 0xFFFE0101, kVs20 = 0xFFFE0200, kVs30 = 0xFFFE0300, kEnd = 0x0000FFFF;
// Register token: type (0 r, 1 v, 2 c, 3 a, 4 rasterizer out, 5 attribute out, 6 texture out, 19 p), number.
constexpr uint32_t Reg(uint32_t type, uint32_t n) {
    return 0x80000000u | ((type & 7) << 28) | (((type >> 3) & 3) << 11) | (n & 0x7FF);
}
constexpr uint32_t Dst(uint32_t type, uint32_t n, uint32_t mask = 0xF, bool sat = false) {
    return Reg(type, n) | (mask << 16) | (sat ? 0x100000u : 0u);
}
// Source with swizzle (default identity) and modifier (0 none, 1 neg, 0xB abs, 0xC -abs).
constexpr uint32_t Src(uint32_t type, uint32_t n, uint32_t swizzle = 0xE4, uint32_t mod = 0) {
    return Reg(type, n) | (swizzle << 16) | (mod << 24);
}
// Instruction token; `sources` tokens follow it (the length field is filled for vs_2_0 and later).
constexpr uint32_t Op(uint32_t opcode, uint32_t tokens_after = 0) { return opcode | (tokens_after << 24); }
}  // namespace tok

}  // namespace jittest
