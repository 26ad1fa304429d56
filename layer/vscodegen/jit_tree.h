// Expression-tree code generator: orders the nodes of an arithmetic block's
// graph, allocates the XMM registers (sixteen, or eight in the 32-bit
// build), spills to the routine's stack frame, emits every node's operation
// and writes the live values back into the register file under the block's
// lane mask and predicate; also the routine's prologue and epilogue. The SSE2
// variant is the default; the SSE variant does its integer work in MMX
// registers.
#pragma once
#include <cstdint>
#include "layer/vscodegen/jit_expr.h"

constexpr ULONG kJitMaxXmm = 16;
constexpr ULONG kJitSpillSlots = 128;  // slots 1-127 are used
constexpr ULONG kJitScratchArea = 4864;
constexpr ULONG kJitMaskVector = 4912;

// An instruction operand: a register, [base + disp], [base + index + disp]
// or an absolute address.
struct JitOperand {
    ULONG kind;  // 0 register, 1 memory, 2 indexed memory, 3 absolute
    ULONG reg, base, index;
    LONG disp;
    const void* address;
};

class JitTreeGenerator {
public:
    JitTreeGenerator(JitCompileUnit* unit, JitConstantFile* constants, JitCodeBuffer* code);
    virtual ~JitTreeGenerator();
    JitTreeGenerator(const JitTreeGenerator&) = delete;
    JitTreeGenerator& operator=(const JitTreeGenerator&) = delete;
    // The variant the switches allow (SSE2, else SSE); null when neither is
    // allowed or out of memory.
    static JitTreeGenerator* Create(JitCompileUnit* unit, JitConstantFile* constants, JitCodeBuffer* code);
    static void Destroy(JitTreeGenerator* g);

    virtual void EmitExppx(ULONG d, JitExprNode* n, JitExprNode* o);
    virtual void EmitFloor(ULONG d, JitExprNode* n, JitExprNode* o);
    virtual void EmitLoadAddr(ULONG d, JitExprNode* n, JitExprNode* o);
    virtual void EmitLogpx(ULONG d, JitExprNode* n, JitExprNode* o);
    virtual void EmitLogpy(ULONG d, JitExprNode* n, JitExprNode* o);
    virtual void EmitStoreAddr(ULONG d, JitExprNode* n, JitExprNode* o);
    virtual void EmitFloatToInt(ULONG d, JitExprNode* n, JitExprNode* o);
    virtual ULONG RoutineColumn() const;

    // 0, or 4 (bad input: a walk deeper than its stack, spill slots
    // exhausted) or 3 (out of memory).
    ULONG GenerateBlock(JitExprGraph* graph);
    void SetMasked(bool masked) { masked_ = masked; }
    void SetPredicate(bool on, const ULONG swizzle[4], bool negate);
    void EmitPrologue();
    void EmitEpilogue();
    void ResetFrame() { spill_high_ = 0; }

    ULONG SpillHighWater() const { return spill_high_; }
    ULONG ScheduleCount() const { return count_; }
    JitCodeBuffer* Code() const { return code_; }

protected:
    // Helpers the variants share.
    void Sse(uint8_t prefix, uint8_t op, ULONG reg, const JitOperand& o, bool has_imm = false, uint8_t imm = 0);
    void SseRR(uint8_t prefix, uint8_t op, ULONG reg, ULONG rm, bool has_imm = false, uint8_t imm = 0);
    void SseAbsolute(uint8_t prefix, uint8_t op, ULONG reg, const void* address, bool has_imm = false,
                     uint8_t imm = 0);
    void ShiftImm(ULONG ext, ULONG reg, uint8_t count, bool mmx);
    JitOperand Operand(JitExprNode* n);
    void Load(ULONG r, JitExprNode* n);
    ULONG TakeRegister();
    void Floor(ULONG d, ULONG t, ULONG u);
    void AddressValue(ULONG d, JitExprNode* o);
    // d = the four lanes of d truncated toward zero (as floats).
    virtual void Truncate(ULONG d);
    void Fail(ULONG status) {
        if (!status_) status_ = status;
    }

    JitExprNode* contents_[kJitMaxXmm] = {};
    JitExprNode* spill_[kJitSpillSlots] = {};
    JitConstantFile* constants_;
    JitExprGraph* graph_ = nullptr;
    struct Deferred {
        ULONG due;
        JitExprNode* node;
    };
    Deferred* deferred_ = nullptr;
    ULONG deferred_count_ = 0, deferred_cap_ = 0;
    JitExprNode** schedule_ = nullptr;
    ULONG count_ = 0, cap_ = 0, pos_ = 0;
    ULONG locks_[kJitMaxXmm] = {};
    ULONG spill_high_ = 0;
    ULONG end_label_ = 0;
    bool masked_ = false, frame_open_ = false, predicated_ = false, predicate_not_ = false;
    ULONG predicate_swizzle_[4] = {0, 1, 2, 3};
    JitCodeBuffer* code_;
    ULONG wrap_mask_ = 0x3FC0;
    JitCompileUnit* unit_;
    ULONG xmm_count_;
    ULONG status_ = 0;
    JitExprNode* current_ = nullptr;

private:
    void Order();
    void Reschedule();
    void EmitNode(JitExprNode* n);
    void EmitBinary(JitExprNode* n);
    void EmitUnary(JitExprNode* n);
    void EmitCall(JitExprNode* n, JitExprNode* a, JitExprNode* b);
    void EmitWideLoadAddr(JitExprNode* n);
    void Stores(JitExprNode* n);
    void Store(JitExprNode* n, uint64_t offset);
    void RunDeferred(ULONG position);
    bool Defer(JitExprNode* n, uint64_t offset, ULONG* due);
    void Preserve(JitExprNode* reader);
    void KeepOrSpill(ULONG r);
    void SpillValue(JitExprNode* v, ULONG r, bool force);
    void Bind(ULONG r, JitExprNode* n);
    void Unbind(ULONG r);
    void UnbindCallerSaved();
    void SpillCallerSaved();
    bool Needed(JitExprNode* v) const;
    ULONG NextUse(JitExprNode* v) const;
    ULONG UsesAhead(JitExprNode* v) const;
    ULONG Home(JitExprNode* v) const { return v->reg_count ? v->regs[v->reg_count - 1] : kJitMaxXmm; }
    ULONG Recent(JitExprNode* v) const { return v->reg_count ? v->regs[0] : kJitMaxXmm; }
    bool IsLeaf(JitExprNode* v) const { return !v->left; }
    bool Reloadable(JitExprNode* v) const;
    void IndexAddress(JitExprNode* index);
};

class JitTreeGeneratorSse : public JitTreeGenerator {
public:
    using JitTreeGenerator::JitTreeGenerator;
    void EmitExppx(ULONG d, JitExprNode* n, JitExprNode* o) override;
    void EmitLogpx(ULONG d, JitExprNode* n, JitExprNode* o) override;
    void EmitStoreAddr(ULONG d, JitExprNode* n, JitExprNode* o) override;
    void EmitFloatToInt(ULONG d, JitExprNode* n, JitExprNode* o) override;
    ULONG RoutineColumn() const override { return 0; }

protected:
    void Truncate(ULONG d) override;
};

// Generates one graph as a block of the routine (for tests and tools that
// run a single block): 0 or the failure of building, simplifying or
// generating it.
ULONG JitGenerateGraph(JitTreeGenerator* tree, JitExprGraph* graph);
