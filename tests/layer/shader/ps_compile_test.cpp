// The compiler through the generation-4 row: create, set, delete, the
// constants mark, variants, and the validation that loads the program.
#include <climits>
#include <cmath>

#include "layer/shader/driver/vs_compile_driver.h"
#include "layer/shader/pixel/sc_passes.h"
#include "layer/shader/objects/shader_objects.h"
#include "platform/base/fault.h"
#include "tests/layer/shader/ps_compile_fixture.h"
#include "tests/support/ps_hw_disasm.h"
#include "nivra/g4_engine_words.h"
#include "tests/support/ps_hw_ref.h"

namespace shadertest {
namespace {

// With the passes off this lowers to one texture word and two ALU instructions, the mul and the
// closing mov. Several tests below count on those numbers.
const char* const kPs20 = "ps_2_0; dcl t0; dcl_2d s0; texld r0, t0, s0; mul r0, r0, c0; mov oC0, r0";

TEST_F(CompileTest, AShaderCompilesIntoItsRecordThroughTheRow) {
    Open();
    ASSERT_NE(Wa(), nullptr);
    Wa()->psPassMask = 0;  // the lowering's records, not the optimiser's
    EXPECT_EQ(Create(1, kPs20), 0u);
    const ScShaderProgram* r = Record(1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->state.version, 0xFFFF0200u);
    EXPECT_EQ(r->stageMask, 254u);  // texld from t0 clears its coordinate bit
    // The intermediate records serve only the compile itself, so a finished record must not point
    // at them any more.
    EXPECT_EQ(r->ir, nullptr);
    // texld, then two ALU records: the program begins with the texture word.
    EXPECT_EQ(r->state.texCount, 1u);
    EXPECT_EQ(r->state.aluCount, 2u);
    EXPECT_EQ(r->state.programFlags & kScFlagBeginsWithAlu, 0u);
    EXPECT_EQ(ScTestTexKindBit(&r->state, 0), 1);
    EXPECT_EQ(r->state.registerCount, 1u);  // r0 only

    // ps_1_4 has no explicit colour output, so the lowering adds a closing instruction. The mov
    // comes before the texld here, which is why the program must carry the flag that it begins
    // with arithmetic.
    EXPECT_EQ(Create(2, "ps_1_4; mov r0, c0; texld r1, t0"), 0u);
    const ScShaderProgram* r14 = Record(2);
    EXPECT_NE(r14->state.programFlags & kScFlagBeginsWithAlu, 0u);
    EXPECT_EQ(r14->state.lowered, 1u);
    EXPECT_EQ(r14->state.aluCount, 2u);  // the mov and the closing instruction
    EXPECT_EQ(r14->state.registerCount, 2u);
}

// A refused create still leaves a record in the slot, but an empty one: no ALU instructions and no
// token pointer. A later set or delete of the handle therefore meets a defined state, not a
// half-built program.
TEST_F(CompileTest, VersionsWithoutACompilerAndBadStreamsAnswerOne) {
    Open();
    for (const char* text : {"ps_3_0; mov oC0, c0", "vs_2_0; mov oPos, v0", "vs_1_1; mov oPos, v0",
                             "ps_1_4; texld r0, t9", "ps_2_0; mov r0, c0; noend"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Create(3, text), 1u);
        ASSERT_NE(Record(3), nullptr);
        EXPECT_EQ(Record(3)->state.aluCount, 0u);
        EXPECT_EQ(Record(3)->tokens, nullptr);
    }
    // A null token pointer with a size of zero must be answered with 1 before any version token is
    // read.
    const ScCreateRecord empty{4, nullptr, 0};
    EXPECT_EQ(Row(18, reinterpret_cast<ULONG_PTR>(&empty)), 1u);
}

// With the passes off each mov becomes one ALU instruction, so the number of movs is the length of
// the list. 96 of them fit and 100 are refused with nothing kept, because a program cut short
// would compute something else.
TEST_F(CompileTest, AProgramPastTheListLimitFailsInsteadOfBeingTruncated) {
    Open();
    Wa()->psPassMask = 0;  // the lowering's records, not the optimiser's
    std::string text = "ps_2_0";
    for (int i = 0; i < 100; ++i) text += "; mov r0, c0";
    EXPECT_EQ(Create(1, text), 1u);
    EXPECT_EQ(Record(1)->state.aluCount, 0u);
    std::string fits = "ps_2_0";
    for (int i = 0; i < 96; ++i) fits += "; mov r0, c0";
    EXPECT_EQ(Create(2, fits), 0u);
    EXPECT_EQ(Record(2)->state.aluCount, 96u);
}

// The single texld sits between two arithmetic blocks. For the second device that block is filled
// up from one texture word to four, while the other three devices keep the one word.
TEST_F(CompileTest, ChipKindFivePadsAMiddleTextureBlockAndTheOthersDoNot) {
    struct Case {
        uint16_t device;
        uint32_t texWords;
    };
    for (const Case& c : {Case{nivra::kDevMolvarM400, 1}, Case{nivra::kDevBrenixHP, 4}, Case{nivra::kDevBrenixHD, 1},
                          Case{nivra::kDevBrenixHC, 1}}) {
        SCOPED_TRACE(c.device);
        // The loop opens one context per device. The one left by the previous round has to be
        // destroyed first, or it would be lost when Open replaces it.
        if (ctx_) CtxDestroy(&ctx_);
        Open(c.device);
        Wa()->psPassMask = 0;  // the lowering's records, not the optimiser's
        ASSERT_EQ(Create(1, "ps_1_4; mov r0, c0; texld r1, t0; mov r0, r1"), 0u);
        EXPECT_EQ(Record(1)->state.texCount, c.texWords);
    }
}

// Recompiling a handle replaces the program behind it. If that handle is the loaded one, the copy
// in use is stale and has to be loaded again; recompiling a different handle must not cause that
// work.
TEST_F(CompileTest, CompilingTheLoadedHandleAsksForAReload) {
    Open();
    ASSERT_EQ(Create(1, kPs20), 0u);
    ASSERT_EQ(Create(2, kPs20), 0u);
    ASSERT_EQ(Set(1), 0u);
    EXPECT_EQ(Wa()->loadedHandle, 1);
    // Cleared by hand, so a 1 seen further down can only come from the Create between the two
    // checks.
    Wa()->reloadProgram = 0;
    ASSERT_EQ(Create(2, kPs20), 0u);
    EXPECT_EQ(Wa()->reloadProgram, 0u);
    ASSERT_EQ(Create(1, kPs20), 0u);
    EXPECT_EQ(Wa()->reloadProgram, 1u);
}

// Binding compares the shader's definitions with the constants already held and raises the mark
// only on a difference. The mark stays up until someone clears it, so the test resets it before
// each bind it wants to observe.
TEST_F(CompileTest, DefinitionsMarkTheConstantsChangedOnlyWhenTheyDiffer) {
    Open();
    ASSERT_EQ(Create(1, "ps_1_4; def c1, 1, 2, 3, 4; mov r0, c1"), 0u);
    ASSERT_EQ(Create(2, "ps_1_4; def c2, nan, 0, 0, 0; mov r0, c2"), 0u);
    ASSERT_EQ(Set(1), 0u);
    EXPECT_EQ(Wa()->constantsChanged, 1u);
    EXPECT_EQ(Wa()->ps.constants[1][3], 4.0f);
    EXPECT_EQ(Wa()->ps.definedByShader[1], 1u);
    Wa()->constantsChanged = 0;
    ASSERT_EQ(Set(1), 0u);
    EXPECT_EQ(Wa()->constantsChanged, 0u);
    // The first bind of shader 2 would raise the mark in any case, since c2 is new. The second
    // finds the same NaN already stored and still raises it, which shows that the comparison is by
    // float value and not by bits.
    for (int i = 0; i < 2; ++i) {
        Wa()->constantsChanged = 0;
        ASSERT_EQ(Set(2), 0u);
        EXPECT_EQ(Wa()->constantsChanged, 1u);  // a NaN never equals
    }
    Wa()->constantsChanged = 0;
    // This row entry raises the mark on its own, without a bind or a changed value.
    EXPECT_EQ(Row(37), 0u);
    EXPECT_EQ(Wa()->constantsChanged, 1u);
}

// The words of register `reg` in the last pixel-constant load of `w`, empty
// when no load holds it.
std::vector<ULONG> LoadedConstant(const std::vector<ULONG>& w, ULONG reg) {
    // Target of constant register 0. Each register takes four units from there, one for each
    // component, so register 1 starts at the base plus 4.
    constexpr ULONG kConstTarget = 0x22030000;
    std::vector<ULONG> out;
    for (size_t i = 0; i + 4 <= w.size(); ++i) {
        // A load is four header words followed by its data: word 1 holds the number of data words,
        // word 2 the target of the first. Loads that start above the wanted register cannot
        // contain it and are skipped.
        if (w[i] != kG4LoadHeader || w[i + 2] < kConstTarget || w[i + 2] > kConstTarget + 4 * reg) continue;
        const size_t at = i + 4 + (kConstTarget + 4 * reg - w[i + 2]);
        // For register 1 in a load that starts at register 0, the data begins at i + 8, so the
        // load must hold at least 8 data words. Both the load's own length and the end of the
        // buffer are checked. There is no early exit, so the last matching load wins, as it would
        // on the chip.
        if (at + 4 <= i + 4 + w[i + 1] && at + 4 <= w.size()) out.assign(w.begin() + long(at), w.begin() + long(at + 4));
    }
    return out;
}
// Gives the floats as raw words, so the comparison with the command stream is exact to the bit and
// no rounding tolerance can hide a wrong value.
std::vector<ULONG> Bits4(const float (&v)[4]) {
    std::vector<ULONG> out(4);
    std::memcpy(out.data(), v, 16);
    return out;
}

// The application's constants reach the bound program, in its constant load,
// wherever the shader defines no constant of its own; a change while it is
// bound is sent at the next draw, and a switch of shader gives back the
// registers the previous one defined.
TEST_F(CompileTest, TheApplicationsConstantsReachTheBoundProgramWhereItDefinesNone) {
    Open();
    ASSERT_EQ(Create(1, "ps_2_0; def c0, 1, 2, 3, 4; dcl t0; mov r0, c0; add r0, r0, c1; mov oC0, r0"), 0u);
    ASSERT_EQ(Create(2, kPs20), 0u);
    const ShaderServices* sc = ScHostServices();
    ASSERT_NE(sc->StorePixelConstants, nullptr);
    const float app[2][4] = {{9, 9, 9, 9}, {0.125f, 0, 0.0625f, 0}}, def0[4] = {1, 2, 3, 4};
    // Two registers are stored, c0 as nines and c1 as fractions. Shader 1 defines c0 itself, so
    // the nines must not appear in its load, while c1 must.
    sc->StorePixelConstants(ctx_, 0, 2, app[0]);  // before any shader is bound
    ASSERT_EQ(Set(1), 0u);
    EXPECT_EQ(G4ValidateBeforeDraw(ctx_), 1u);
    std::vector<ULONG> w = Written();
    EXPECT_EQ(LoadedConstant(w, 0), Bits4(def0));
    EXPECT_EQ(LoadedConstant(w, 1), Bits4(app[1]));

    // Changed while bound: c1 is sent again, c0 keeps the definition.
    const float changed[2][4] = {{5, 6, 7, 8}, {0.5f, 0.25f, 0, 1}};
    // Storing the values already held must not cause another load. The empty result also depends
    // on Written() giving only the words added since its previous call.
    sc->StorePixelConstants(ctx_, 0, 2, app[0]);
    EXPECT_EQ(G4ValidateBeforeDraw(ctx_), 1u);
    EXPECT_TRUE(LoadedConstant(Written(), 1).empty());  // nothing changed, nothing sent
    Wa()->constantsChanged = 0;
    // This store covers c0 too, although the bound shader defines it. The value is hidden, not
    // lost: when shader 2 is bound below, its c0 is the {5, 6, 7, 8} stored here.
    sc->StorePixelConstants(ctx_, 0, 2, changed[0]);
    EXPECT_EQ(Wa()->constantsChanged, 1u);
    EXPECT_EQ(s_->shader_constants_dirty, 1u);
    EXPECT_EQ(G4ValidateBeforeDraw(ctx_), 1u);
    w = Written();
    EXPECT_EQ(LoadedConstant(w, 0), Bits4(def0));
    EXPECT_EQ(LoadedConstant(w, 1), Bits4(changed[1]));

    // The shader without definitions takes the application's c0.
    ASSERT_EQ(Set(2), 0u);
    // The ownership mark of c0 has to fall with the switch. If it stayed set, later application
    // stores to c0 would be held back from a shader that defines nothing.
    EXPECT_EQ(Wa()->ps.definedByShader[0], 0u);
    EXPECT_EQ(G4ValidateBeforeDraw(ctx_), 1u);
    EXPECT_EQ(LoadedConstant(Written(), 0), Bits4(changed[0]));
    Wa()->constantsChanged = 0;
    ASSERT_EQ(Set(2), 0u);
    EXPECT_EQ(Wa()->constantsChanged, 0u);

    // Registers past the 32 kept are dropped, a range running past them is cut.
    const float many[4][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}};
    // Registers 30 to 33 are asked for and only 30 and 31 exist, so c31 receives the second row,
    // 2.0. The store at 40 lies wholly outside and must write nothing, since either one could
    // otherwise run past the arrays.
    sc->StorePixelConstants(ctx_, 30, 4, many[0]);
    sc->StorePixelConstants(ctx_, 40, 1, many[0]);
    EXPECT_EQ(Wa()->ps.constants[31][0], 2.0f);
    EXPECT_EQ(Wa()->image.constants[31][0], 2.0f);
    EXPECT_EQ(ScStorePixelConstants(ctx_, 0, 1, nullptr), kLayerBadArgument);
}

// Stage state depends on which side of ps_1_4 the bound shader lies. Going from 1.3 to 1.4 marks
// all eight stages and the specular state, 1.4 to 2.0 marks nothing, and binding handle 0 marks
// the stages once, not again when no shader was bound before.
TEST_F(CompileTest, StageStateIsMarkedWhenTheVersionCrossesPs14AndOnLeavingShaders) {
    Open();
    ASSERT_EQ(Create(1, "ps_1_3; mov r0, v0"), 0u);
    ASSERT_EQ(Create(2, "ps_1_4; mov r0, v0"), 0u);
    ASSERT_EQ(Create(3, kPs20), 0u);
    auto stagesMarked = [&]() {
        for (ULONG s = 0; s < 8; ++s)
            if (!Dirty(HwStateTexTransformFlags, s)) return false;
        return true;
    };
    ASSERT_EQ(Set(1), 0u);
    ClearPending();
    ASSERT_EQ(Set(2), 0u);
    EXPECT_TRUE(stagesMarked());
    EXPECT_TRUE(Dirty(HwStateSpecularEnable, 0));
    ClearPending();
    ASSERT_EQ(Set(3), 0u);
    EXPECT_FALSE(Dirty(HwStateTexTransformFlags, 0));
    ClearPending();
    ASSERT_EQ(Set(0), 0u);
    EXPECT_TRUE(stagesMarked());
    ClearPending();
    ASSERT_EQ(Set(0), 0u);
    EXPECT_FALSE(Dirty(HwStateTexTransformFlags, 0));
    EXPECT_EQ(Wa()->pixelShaderWasActive, 0u);
}

// Handle 5 lies among the usable handles but was never created, and Set refuses it like the rest.
// INT_MIN is in both lists because it has no positive counterpart in 32 bits, so a range check
// that negates the handle would go wrong on it.
TEST_F(CompileTest, SetAndDeleteRefuseHandlesOutsideTheTable) {
    Open();
    ASSERT_EQ(Create(1, kPs20), 0u);
    for (int32_t h : {-1, 16, 1000, INT_MIN, INT_MAX, 5}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(Set(h), 1u);
    }
    for (int32_t h : {-16, 1000, INT_MIN, INT_MAX}) EXPECT_EQ(Delete(h), 1u);
    EXPECT_EQ(Record(1)->inUse, 1u);
}

TEST_F(CompileTest, TheDrawValidationLoadsTheBoundProgramAndDeleteUnbindsIt) {
    Open();
    ASSERT_EQ(Create(1, kPs20), 0u);
    ASSERT_EQ(Set(1), 0u);
    // The state points at the work area's image of the program, not at the shader's record, so the
    // image has to be filled before the draw validation runs.
    ASSERT_EQ(s_->pixel_program, &Wa()->image);
    EXPECT_EQ(Wa()->image.alu_count, 2u);
    EXPECT_EQ(Wa()->image.tex_count, 1u);
    EXPECT_EQ(Wa()->image.version, 0xFFFF0200u);
    EXPECT_EQ(G4ValidateBeforeDraw(ctx_), 1u);
    EXPECT_EQ(s_->last_sent, &Wa()->image);
    bool loaded = false;
    const std::vector<ULONG> words = Written();
    // An ALU instruction is four consecutive words. The test looks for its first and last word
    // three apart, with at least one word in front of them.
    for (size_t i = 0; i + 4 < words.size(); ++i)
        if (words[i + 1] == Wa()->image.alu[0][0] && words[i + 4] == Wa()->image.alu[0][3]) loaded = true;
    EXPECT_TRUE(loaded);
    // Deleting the bound shader has to clear the program pointer and the current handle as well,
    // or the next validation would still send the deleted program.
    ASSERT_EQ(Delete(1), 0u);
    EXPECT_EQ(s_->pixel_program, nullptr);
    EXPECT_EQ(Wa()->ps.currentHandle, 0);
    EXPECT_EQ(Record(1)->inUse, 0u);
}

// The chip cannot see the program order in the instruction words: the
// validation sends it in the control words 0x91, 0x93-0x94 and 0x97-0x9A.
TEST_F(CompileTest, TheValidationSendsTheProgramOrderInTheControlWords) {
    Open();
    Wa()->psPassMask = 0;
    // Arithmetic, a texture block, arithmetic again.
    ASSERT_EQ(Create(1, "ps_1_4; mov r0, c0; phase; texld r1, t0; mov r0, r1"), 0u);
    ASSERT_EQ(Set(1), 0u);
    EXPECT_EQ(G4ValidateBeforeDraw(ctx_), 1u);
    const std::vector<ULONG> words = Written();
    size_t at = words.size();
    // The control words go out as one run in register order, so three neighbours with top bytes
    // 0x90, 0x91 and 0x92 identify its start. The bound i + 11 keeps the reads up to 0x9A, ten
    // words further on, inside the buffer. If no run is found, at stays equal to the size.
    for (size_t i = 0; i + 11 < words.size() && at == words.size(); ++i)
        if (words[i] >> 24 == 0x90 && words[i + 1] >> 24 == 0x91 && words[i + 2] >> 24 == 0x92) at = i;
    ASSERT_LT(at, words.size());
    // The top byte of a word is its register and the low 24 bits are the value. Register 0x97 is
    // therefore found seven words after the start of the run.
    auto value = [&](uint32_t reg) { return words[at + reg - 0x90] & 0xFFFFFF; };
    // The program comes from the record, but its order fields are then overwritten with the values
    // read from the stream. The comparison below thus tests what was sent, not what the record
    // says.
    ps_hw_interp::HwProgram h = ps_hw_interp::HwProgramOf(Record(1)->state);
    h.begins_with_alu = value(nivra::kG4ProgramStart) == 1;
    for (uint32_t i = 0; i < 2; ++i) h.tex_order[i] = value(nivra::kG4ProgramTexOrder + i);
    for (uint32_t i = 0; i < 4; ++i) h.alu_order[i] = value(nivra::kG4ProgramAluOrder + i);
    ps_hw_interp::HwStep steps[ps_hw_interp::kHwMaxSteps];
    ScOrderEntry order[kScMaxOrder];
    const uint32_t n = ScProgramOrder(&Record(1)->state, order);
    ASSERT_EQ(ps_hw_interp::HwOrder(h, steps), n);
    std::string sent, want;
    for (uint32_t i = 0; i < n; ++i) {
        sent += (steps[i].alu ? "A" : "T") + std::to_string(steps[i].index) + " ";
        want += (order[i].kind == kScKindAlu ? "A" : "T") + std::to_string(order[i].index) + " ";
    }
    EXPECT_EQ(sent, want);
    EXPECT_EQ(want.substr(0, 6), "A0 T0 ");  // the order is not the words' default (texture first)
}

// A found variant moves to the head of its shader's list. After a and then b the list is base, b,
// a; asking for a again gives base, a, b and returns the same object without cloning. The head's
// back pointer is null and does not lead to base.
TEST_F(CompileTest, VariantsAreFoundByKeyAndMovedToTheFront) {
    Open();
    ASSERT_EQ(Create(1, kPs20), 0u);
    ScShaderProgram* base = Record(1);
    const ScVariantKey a{0x1, 0}, b{0x2, 0};
    ScShaderProgram* va = nullptr;
    ScShaderProgram* vb = nullptr;
    ScShaderProgram* again = nullptr;
    ASSERT_EQ(ScFindOrClonePixelShader(ctx_, base, &a, &va), 0u);
    ASSERT_EQ(ScFindOrClonePixelShader(ctx_, base, &b, &vb), 0u);
    EXPECT_EQ(base->nextVariant, vb);
    EXPECT_EQ(vb->nextVariant, va);
    EXPECT_EQ(va->prevVariant, vb);
    EXPECT_EQ(va->state.aluCount, base->state.aluCount);
    EXPECT_EQ(va->variantKey.key, 1u);
    EXPECT_EQ(va->ir, nullptr);
    ASSERT_EQ(ScFindOrClonePixelShader(ctx_, base, &a, &again), 0u);
    EXPECT_EQ(again, va);
    EXPECT_EQ(base->nextVariant, va);
    EXPECT_EQ(va->nextVariant, vb);
    EXPECT_EQ(vb->prevVariant, va);
    EXPECT_EQ(va->prevVariant, nullptr);
    // Deleting the shader frees its variants (the fixture checks that
    // nothing is left).
    ASSERT_EQ(Delete(1), 0u);
}

TEST_F(CompileTest, AFailureAtEveryAllocationOfACompileLeavesNothingAllocated) {
    Open();
    for (const char* text : {kPs20, "ps_1_4; def c0, 1, 1, 1, 1; texld r0, t0; mov r1, r0; mov r0, r1"}) {
        SCOPED_TRACE(text);
        const std::vector<uint32_t> tokens = shader_asm::Tokens(text);
        bool reached_end = false;
        // Each round fails the n-th allocation of the compile. Once n exceeds the number of
        // allocations the fault is never used up and the loop ends. The bound of 60 only stops a
        // runaway loop, and the check after it shows that the end was reached.
        for (uint32_t n = 1; n < 60 && !reached_end; ++n) {
            SCOPED_TRACE(n);
            const size_t live = Live();
            plat::FaultArm("alloc", n);
            const uint32_t status = Create(5, tokens);
            // The armed state has to be read before it is disarmed, and disarming must come before
            // the Delete, so that the cleanup does not run into the injected failure.
            reached_end = plat::FaultArmed("alloc");
            plat::FaultDisarm("alloc");
            EXPECT_TRUE(status == 0 || status == 1 || status == 3) << status;
            if (reached_end) {
                EXPECT_EQ(status, 0u);
            }
            // Delete answers 0 even when the create failed, and the number of live allocations
            // must then be back at its value from before the create.
            EXPECT_EQ(Delete(5), 0u);
            EXPECT_EQ(Live(), live);
        }
        EXPECT_TRUE(reached_end);
    }
}

TEST_F(CompileTest, AFailureAtEveryAllocationOfTheWorkAreaLeavesNothing) {
    Open();
    bool reached_end = false;
    for (uint32_t n = 1; n < 400 && !reached_end; ++n) {
        const size_t live = Live();
        // The context's own work area is put aside so that the set-up builds a second one from
        // nothing. It is put back at the end of each round, since otherwise the original would
        // have no owner left to free it.
        ScCompileWorkArea* kept = hw_->sc_work_area;
        hw_->sc_work_area = nullptr;
        plat::FaultArm("alloc", n);
        const uint32_t status = ScSetupCompileWorkArea(ctx_);
        reached_end = plat::FaultArmed("alloc");
        plat::FaultDisarm("alloc");
        if (status == 0) {
            ScTeardownCompileWorkArea(ctx_);
        } else {
            EXPECT_EQ(status, 3u);
        }
        EXPECT_EQ(hw_->sc_work_area, nullptr);
        hw_->sc_work_area = kept;
        EXPECT_EQ(Live(), live) << n;
    }
    EXPECT_TRUE(reached_end);
}

}  // namespace
}  // namespace shadertest

namespace shadertest {
namespace {

// Shaders created through the row with the default option masks and with
// every pass on give programs that decode and that compute the outputs and
// kills of the unoptimised program.
ps_hw_interp::HwMachine RunProgram(const ScProgramState& s) {
    ps_hw_interp::HwMachine m;
    // Both programs start from the same fixed inputs, so any difference in the outputs comes from
    // the instructions alone.
    ps_hw_interp::FillFixedInputs(&m);
    ps_hw_interp::RunHw(s, &m);
    return m;
}

TEST_F(CompileTest, OptimisedShadersComputeWhatTheUnoptimisedOnesDo) {
    const char* const shaders[] = {
        kPs20,
        "ps_2_0; dcl t0; dcl t1; dcl_2d s0; dcl_2d s1; texld r0, t0, s0; mad r1, r0, c1, c2; dp3 r2.x, r1, c3; "
        "rcp r2.w, r2.x; mul r1.xyz, r1, r2.w; mov r4, r1; add r0, r4, c5; mov r5.xy, r0; texld r3, r5, s1; "
        "mul r0, r0, r3; mov oC0, r0",
        "ps_2_0; dcl t0; mov r1, c0; mov r2, r1; mad r0, r2, c1, c2; texkill t0; mov oC0, r0",
        "ps_1_4; texld r0, t0; texcrd r1.xyz, t1; mul r0, r0, c0; add r0.xyz, r0, r1; mov r0.w, c1",
        "ps_1_1; tex t0; mul r0, t0, c0; mad r0, r0, v0, c1",
    };
    uint32_t changed = 0;  // the passes did rewrite programs
    for (uint16_t device : {nivra::kDevMolvarM400, nivra::kDevBrenixHP}) {
        for (const char* text : shaders) {
            SCOPED_TRACE(text);
            if (ctx_) CtxDestroy(&ctx_);
            Open(device);
            Wa()->psPassMask = 0;
            ASSERT_EQ(Create(1, text), 0u);
            // The unoptimised program in slot 1 is the reference. Slot 2 is compiled again from
            // the same text for each pass mask, so the passes are compared with the plain lowering
            // and not with each other.
            const ps_hw_interp::HwMachine plain = RunProgram(Record(1)->state);
            const std::string plainText = ps_hw_disasm::Joined(Record(1)->state);
            for (uint32_t mask : {0x7u, 0x1FFu}) {
                SCOPED_TRACE(mask);
                Wa()->psPassMask = mask;
                ASSERT_EQ(Create(2, text), 0u);
                const ScProgramState& s = Record(2)->state;
                // A question mark in a listing line stands for something the disassembler could
                // not decode, so none may appear in an optimised program.
                for (const std::string& line : ps_hw_disasm::Listing(s)) EXPECT_EQ(line.find('?'), std::string::npos) << line;
                changed += ps_hw_disasm::Joined(s) != plainText;
                const ps_hw_interp::HwMachine opt = RunProgram(s);
                EXPECT_EQ(opt.killed, plain.killed);
                for (uint32_t o = 0; o < 5; ++o)
                    for (uint32_t c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(opt.out[o][c], plain.out[o][c]) << o << c;
                Delete(2);
            }
        }
    }
    // Without this check the test would also pass if the passes left every program as it was.
    EXPECT_GT(changed, 0u);
}

}  // namespace
}  // namespace shadertest
