/*
 * Assembles a small move-only routine by hand, publishes it through a one-entry precompiled table
 * and brings up a machine, so that derived tests can create shaders from a known key and known
 * bytes. SetUp fills the table before JitInitialize and JitCreateMachine run, and Create then
 * presents the same tokens the entry was hashed from. TearDown withdraws the table again. RunPiece
 * runs a generated code copy on its own, against the machine's register file.
 */
#include "jit_fixture.h"

#include <cstring>

#include "platform/base/fault.h"
#include "platform/win32/win32.h"
#include "tools/layer_host/fake_host.h"

namespace jittest {

const uint32_t kTokens[14] = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x0000001F, 0x8000000A,
                              0x900F0001, 0x00000001, 0xC00F0000, 0x90E40000, 0x00000001, 0xD00F0000,
                              0x90E40001, 0x0000FFFF};

std::vector<uint8_t> SyntheticCode(ULONG* vector_at, ULONG* file_at) {
    JitCodeBuffer b;
    // rbx holds the register file address across both calls, so the caller's value is saved here
    // and popped just before the ret.
    JitEmitPush(&b, kRbx);
    JitEmitRegReg(&b, 0x89, kRcx, kRbx, 1, 0);  // mov rbx, rcx
    // Placeholders the copy patches (loaded, not used).
    JitEmitMovImm64(&b, kRax, 0xF4F4F401);
    *vector_at = JitCodeSize(&b) - ULONG(sizeof(void*));
    // The recorded reference points 3 bytes past the start of this eight-byte immediate, while
    // vector_at is exactly the start of its own.
    JitEmitMovImm64(&b, kRsi, 0);
    *file_at = JitCodeSize(&b) - ULONG(sizeof(void*)) + 3;
    JitEmitRegMem(&b, 0xFF, 2, kRbx, LONG(kJitScalars.fetch_entry), 0, 0);  // call [rbx + fetch]
    // Each pass moves one component for all four lanes, 16 bytes at a time, with movaps load
    // (0x28) and store (0x29). For c = 2, v0.z goes from input base + 32 to position base + 32,
    // and v1.z comes from input base + 96.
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
    return std::vector<uint8_t>(JitCodeStart(&b), JitCodeStart(&b) + JitCodeSize(&b));
}

void JitTest::SetUp() {
    fake::Reset();
    Win32Reset();
    // This must precede the entry setup, because it supplies both the bytes and the offset in
    // refs_[0] that the entry points at.
    code_ = SyntheticCode(&vector_at_, &refs_[0]);
    entry_.token_bytes = sizeof(kTokens);
    entry_.code_size = ULONG(code_.size());
    entry_.hash = JitHashTokens(kTokens, sizeof(kTokens));
    entry_.variant = 0;
    entry_.ref_count = 1;
    // One input mask per variant: the full routine reads v0 and v1 (3), position only reads v0
    // (1), the rest reads v1 (2).
    entry_.input_masks[0] = 3;
    entry_.input_masks[1] = 1;
    entry_.input_masks[2] = 2;
    entry_.refs = refs_;
    entry_.tokens = kTokens;
    entry_.code = code_.data();
    // Word 0 marks oPos as written and word 2 marks oD0.
    reinterpret_cast<JitRoutineInfo*>(info_[0])->word[0] = 1;
    reinterpret_cast<JitRoutineInfo*>(info_[0])->word[2] = 1;
    table_ = {&entry_, info_, 1};
    JitSetPrecompiledTable(&table_);
    JitInitialize();
    ASSERT_EQ(JitCreateMachine(&machine_), kJitOk);
}

void JitTest::TearDown() {
    JitDestroyMachine(&machine_);
    JitSetPrecompiledTable(nullptr);
    // Clears armed faults so that none carries over into the next test.
    plat::FaultResetAll();
}

ULONG JitTest::Create(JitShader** out, ULONG mask, ULONG* sizes) {
    return JitCreateShader(nullptr, machine_, out, kTokens, sizeof(kTokens), mask, sizes);
}

void JitTest::Declare(JitShader* s, const std::vector<JitElement>& elements, ULONG stream_mask) {
    // At most 16 elements are taken. A shorter list gets an end mark right after its last element,
    // so two elements set decl[2].end, while a full list of 16 has none.
    JitElement decl[16] = {};
    for (size_t i = 0; i < elements.size() && i < 16; ++i) decl[i] = elements[i];
    if (elements.size() < 16) decl[elements.size()].end = 1;
    JitSetInputDeclaration(s, decl, stream_mask);
}

JitOutputFormat JitTest::Format(ULONG stride, uint16_t color0) {
    JitOutputFormat f = {};
    f.stride = uint16_t(stride);
    f.color[0] = color0;
    return f;
}

}  // namespace jittest

namespace jittest {
void RunPiece(const JitCodeCopy& copy, JitMachine* machine) {
    ExecMemory mem = {};
    ASSERT_TRUE(ExecMemoryAlloc(copy.size, &mem));
    // The block is written through one address and run through the other, so both fields of the
    // allocation are needed.
    std::memcpy(mem.writable, copy.block, copy.size);
    const ULONG once = 1;
    JitCallRoutine(mem.executable, machine->regs, &once, 1);
    ExecMemoryFree(&mem);
}
}  // namespace jittest
