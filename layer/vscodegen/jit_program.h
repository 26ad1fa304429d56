// Whole shaders: the compile unit's token copy and declaration scan, the
// program that turns a variant's stream into a list of instruction objects
// (arithmetic blocks and one object per flow-control token), and the
// flow-control classes that run loops, repeats, conditionals and breaks
// under four-lane execution masks.
#pragma once
#include <cstdint>
#include "layer/vscodegen/jit_tree.h"

// The copy of the variant's tokens without comments and NOPs, lengths in
// every instruction token, END last. Returns the number of tokens written
// (END included), 0 when the stream is malformed or `room` is too small.
ULONG JitCopyTokens(const uint32_t* tokens, ULONG count, ULONG variant, uint32_t* out, ULONG room);
// Records the input declarations in the routine information and, for
// vs_3_0, the output declarations in the run parameters and the shader's
// output map. False (unit failed) when a declaration is malformed or the
// output declarations do not fit.
bool JitScanDeclarations(JitCompileUnit* unit, JitShader* shader, const uint32_t* copy, ULONG count);

// Builds the unit for one variant of `shader` (tokens as given by the
// runtime, length in bytes): 0, or the failure.
ULONG JitCompileUnitInit(JitCompileUnit* unit, JitShader* shader, const uint32_t* tokens, ULONG length_bytes,
                         ULONG variant);
// Compiles the unit into its code buffer: 1 on success, 4 on failure.
ULONG JitCompile(JitCompileUnit* unit);
void JitCompileUnitRelease(JitCompileUnit* unit);

// Records the shader's definitions (DEF, DEFI, DEFB) once; false when a
// list would overflow.
bool JitCollectDefinitions(JitShader* shader, const uint32_t* tokens, ULONG count);

// Machine words of the flow-control code.
struct JitFlowLayout {
    ULONG mask_word, cond_index, cond_array, break_index, break_array, saves;
};
const JitFlowLayout& JitFlowWords();
constexpr ULONG kJitMaxLoopDepth = 4;
constexpr ULONG kJitMaxLaneDepth = 31;
constexpr ULONG kJitMaxObjects = 512;

class JitProgram;

// Instruction kinds.
enum : ULONG {
    kJitKindBlock = 0, kJitKindIf = 1, kJitKindLaneIf = 2, kJitKindElse = 3, kJitKindEndIf = 5,
    kJitKindLaneEndIf = 6, kJitKindLoop = 7, kJitKindEndLoop = 8, kJitKindRep = 9, kJitKindEndRep = 10,
    kJitKindBreak = 11, kJitKindBreakP = 12, kJitKindLabel = 13, kJitKindCall = 14, kJitKindCallNz = 17,
    kJitKindEntry = 19, kJitKindExit = 20, kJitKindInlineBegin = 21,
    kJitKindInlineEnd = 22,
};

// The program's objects, and everything they know of each other.
struct JitRegSet {
    uint64_t bits[2];
};

// Builds and compiles one variant's instruction list.
class JitProgram {
public:
    JitProgram(JitCompileUnit* unit, const uint32_t* tokens, ULONG count);
    ~JitProgram();
    JitProgram(const JitProgram&) = delete;
    JitProgram& operator=(const JitProgram&) = delete;
    // 0 or the failure of building the list.
    ULONG Status() const { return status_; }
    // Emits the whole routine into the unit's code buffer: 0 or the failure.
    ULONG Compile();

    ULONG Count() const { return count_; }
    JitInstruction* At(ULONG i) const { return objects_[i]; }
    // The stream after inlining (version token first).
    const uint32_t* Stream() const { return stream_; }
    ULONG StreamCount() const { return stream_count_; }
    JitCompileUnit* Unit() const { return unit_; }
    bool Small() const { return small_; }
    // The label of the object after `o` (the routine's end for the last).
    ULONG NextLabel(const JitInstruction* o) const;
    ULONG EndLabel() const { return end_label_; }
    void Fail(ULONG status) {
        if (!status_) status_ = status;
    }

private:
    bool Validate(const uint32_t* p, const uint32_t* end);
    bool Inline();
    bool Build();
    void MarkRegions();
    void Reachable();
    void Liveness();
    bool Append(JitInstruction* o);
    bool LinkCalls();

    JitCompileUnit* unit_;
    JitInstruction* objects_[kJitMaxObjects] = {};
    ULONG count_ = 0;
    uint32_t* stream_ = nullptr;
    ULONG stream_count_ = 0;
    ULONG status_ = 0;
    bool small_ = false;
    ULONG end_label_ = 0;
};
