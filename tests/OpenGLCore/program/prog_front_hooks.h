// A recording double of the program back end's hook record: every hook
// records its name and arguments and answers what the test scripted.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/program/prog_state.h"
#include "tests/OpenGLCore/objects/gl_call.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {

// What a, b and c hold depends on the hook: for compile a is the text length, for
// release_program_data the stored word. object is kept for comparing and may have been freed by
// the time a test reads the entry.
struct ProgHookCall {
    std::string hook;
    GlContext* ctx;
    const void* object;
    uintptr_t a, b, c;
    std::vector<GLuint> args;
};

class ProgHookDouble {
public:
    // The hooks are static functions with no room for a user pointer, so they find the double
    // through g_. One double may exist at a time, and it must outlive the contexts that call it.
    ProgHookDouble() { g_ = this; }
    ~ProgHookDouble() { g_ = nullptr; }
    void Install(GlContext* ctx) { __glSetProgramHooks(ctx, &kRecord); }
    std::vector<ProgHookCall> Calls(const std::string& hook) const {
        std::vector<ProgHookCall> out;
        for (const auto& c : calls) if (c.hook == hook) out.push_back(c);
        return out;
    }

    std::vector<ProgHookCall> calls;
    // Scripted answers.
    int compile_result = 1;
    int32_t compile_position = -1;
    std::string compile_error;
    GLenum compile_records = 0;  // an error the compile hook records itself
    bool bound_answer = false;
    uint32_t vs_end_status = kVsStatusValid;
    uint32_t parameter_answer = 0;
    bool fs_end_answer = true;
    bool fs_make_backend = true;
    uint32_t fs_status_bits = 0;       // or-ed into the status by each op
    uint32_t fs_counter_add[2] = {0, 0};
    uint32_t fs_hook_error = 0;        // set by the pass and sample hooks

private:
    static ProgHookDouble* g_;
    static void Add(const char* hook, GlContext* ctx, const void* object, uintptr_t a = 0, uintptr_t b = 0,
                    uintptr_t c = 0, std::vector<GLuint> args = {}) {
        g_->calls.push_back({hook, ctx, object, a, b, c, std::move(args)});
    }
    // Fills the result on success and failure alike, so a scripted failure has its position and
    // message. error_string is cleared first because the copy brings no terminator; compile_error
    // must be shorter than that buffer.
    static int Compile(GlContext* ctx, ProgramObject* p) {
        Add("compile", ctx, p, p->text_length);
        if (g_->compile_records) __glSetError(g_->compile_records);
        std::memset(p->result.error_string, 0, sizeof p->result.error_string);
        std::memcpy(p->result.error_string, g_->compile_error.data(), g_->compile_error.size());
        p->result.error_position = g_->compile_position;
        p->result.native_instructions = 7;
        p->result.under_native_limits = 1;
        return g_->compile_result;
    }
    static bool Bound(GlContext* ctx, ProgramObject* p, uintptr_t* data) {
        Add("program_bound", ctx, p, reinterpret_cast<uintptr_t>(data));
        // A word of 0 means that this record has not been through the hook before. Program 5 gets
        // 0x105, and a later bind finds it nonzero and leaves it, so a test can see whether a
        // record was kept.
        if (*data == 0) *data = 0x100 + p->kind.name;
        return g_->bound_answer;
    }
    // Records the word itself, where the bind hooks record its address; a release can thus be
    // matched to the bind, 0x105 to program 5.
    static void Release(GlContext* ctx, uintptr_t* data) { Add("release_program_data", ctx, nullptr, *data); }
    static bool VsBind(GlContext* ctx, ExtVertexShaderObject* s, uintptr_t* data) {
        Add("vs_bind", ctx, s, reinterpret_cast<uintptr_t>(data));
        // 0x200 as the base keeps these words apart from the programs' 0x100: name 3 gives 0x203
        // here and 0x103 there.
        if (*data == 0) *data = 0x200 + s->kind.name;
        return g_->bound_answer;
    }
    static void VsBegin(GlContext* ctx, ExtVertexShaderObject* s) { Add("vs_begin", ctx, s); }
    static void VsEnd(GlContext* ctx, ExtVertexShaderObject* s) {
        Add("vs_end", ctx, s, Prog(ctx).vs.op_count);
        s->status |= g_->vs_end_status;
    }
    static void Swizzle(GlContext* ctx, const GLenum* sel, uint16_t* high, uint16_t* low) {
        Add("vs_swizzle", ctx, nullptr, 0, 0, 0, {sel[0], sel[1], sel[2], sel[3]});
        for (int k = 0; k < 3; ++k) {
            high[k] = static_cast<uint16_t>(0x10 + k);
            low[k] = static_cast<uint16_t>(0x20 + k);
        }
    }
    static uint32_t Mask(GlContext* ctx, const GLenum* sel) {
        Add("vs_write_mask", ctx, nullptr, 0, 0, 0, {sel[0], sel[1], sel[2], sel[3]});
        return 0xABCD;
    }
    // Hands on to the real generator after recording, so the symbol numbers are not scripted. r
    // goes through without being recorded.
    static uint32_t Gen(GlContext* ctx, ExtVertexShaderObject* s, GLenum dt, GLenum st, GLenum r, GLuint n) {
        Add("vs_gen_symbols", ctx, s, dt, st, n);
        return __glVsGenerateSymbols(ctx, s, dt, st, r, n);
    }
    static uint32_t Light(GlContext* ctx, ExtVertexShaderObject* s, GLenum light, GLenum value) {
        Add("vs_light_parameter", ctx, s, light, value);
        return g_->parameter_answer;
    }
    static uint32_t TexGen(GlContext* ctx, ExtVertexShaderObject* s, uint32_t coord, GLenum value, GLenum unit) {
        Add("vs_texgen_parameter", ctx, s, coord, value, unit);
        return g_->parameter_answer;
    }
    static uint32_t Unit(GlContext* ctx, ExtVertexShaderObject* s, GLenum unit, GLenum value) {
        Add("vs_texture_unit_parameter", ctx, s, unit, value);
        return g_->parameter_answer;
    }
    static uint32_t Param(GlContext* ctx, ExtVertexShaderObject* s, GLenum value) {
        Add("vs_parameter", ctx, s, value);
        return g_->parameter_answer;
    }
    static void Constant(GlContext* ctx, ExtVertexShaderObject* s) { Add("vs_local_constant_changed", ctx, s); }
    static void VsRelease(GlContext* ctx, ExtVertexShaderObject* s) { Add("vs_release", ctx, s); }
    static bool FsBind(GlContext* ctx, AtiFragmentShaderObject* s, uintptr_t* data) {
        Add("fs_bind", ctx, s, reinterpret_cast<uintptr_t>(data));
        // A static int gives a non-null back end pointer without allocating, the same one for
        // every shader, so fs_release has nothing to free. With fs_make_backend false the pointer
        // stays as it was.
        static int backend_record;
        if (g_->fs_make_backend && !s->backend) s->backend = &backend_record;
        return g_->bound_answer;
    }
    static void FsBegin(GlContext* ctx, AtiFragmentShaderObject* s) { Add("fs_begin", ctx, s); }
    static bool FsEnd(GlContext* ctx, AtiFragmentShaderObject* s) {
        Add("fs_end", ctx, s);
        return g_->fs_end_answer;
    }
    static void Pass(GlContext* ctx, AtiFragmentShaderObject* s, GLuint d, GLuint c, GLenum sw) {
        Add("fs_pass_tex_coord", ctx, s, d, c, sw);
        s->hook_error |= g_->fs_hook_error;
    }
    static void Sample(GlContext* ctx, AtiFragmentShaderObject* s, GLuint d, GLuint c, GLenum sw) {
        Add("fs_sample_map", ctx, s, d, c, sw);
        s->hook_error |= g_->fs_hook_error;
    }
    static void Op(const char* name, GlContext* ctx, AtiFragmentShaderObject* s, uint32_t arity, const GLuint* a,
                   uint32_t n) {
        Add(name, ctx, s, arity, 0, 0, std::vector<GLuint>(a, a + n));
        s->status |= g_->fs_status_bits;
        // Added on top for each op: with fs_counter_add set to {2, 1}, three ops raise the
        // counters by 6 and 3.
        for (int k = 0; k < 2; ++k) Prog(ctx).fs.counters[k] += g_->fs_counter_add[k];
    }
    static void ColorOp(GlContext* ctx, AtiFragmentShaderObject* s, uint32_t arity, const GLuint* a) {
        // The argument count follows from the arity: two operands make 4 + 3 * 2 = 10 values here
        // and 3 + 3 * 2 = 9 for the alpha op. a must point to at least that many.
        Op("fs_color_op", ctx, s, arity, a, 4 + 3 * arity);
    }
    static void AlphaOp(GlContext* ctx, AtiFragmentShaderObject* s, uint32_t arity, const GLuint* a) {
        Op("fs_alpha_op", ctx, s, arity, a, 3 + 3 * arity);
    }
    static void FsConstant(GlContext* ctx, AtiFragmentShaderObject* s, uint32_t slot, const GLfloat* v) {
        Add("fs_constant", ctx, s, slot, 0, 0, {static_cast<GLuint>(v[0])});
    }
    static void FsRelease(GlContext* ctx, AtiFragmentShaderObject* s) { Add("fs_release", ctx, s); }
    static void Detach(GlContext* ctx, uintptr_t* data) { Add("shader_detach", ctx, nullptr, *data); }

    // Filled by position, so the order must match the fields of GlProgramHooks. Hooks of the same
    // signature, such as VsBegin and VsRelease, would change places without a compile error.
    static constexpr GlProgramHooks kRecord = {
        &Compile, &Bound,   &Release, &VsBind,  &VsBegin, &VsEnd,      &Swizzle,     &Mask,
        &Gen,     &Light,   &TexGen,  &Unit,    &Param,   &Constant,   &VsRelease,   &FsBind,
        &FsBegin, &FsEnd,   &Pass,    &Sample,  &ColorOp, &AlphaOp,    &FsConstant,  &FsRelease,
        &Detach,
    };
};
inline ProgHookDouble* ProgHookDouble::g_ = nullptr;

// A context with the recording back end and the hook double installed.
struct ProgFixture : public ::testing::Test {
    ProgFixture() { hooks.Install(c.ctx); }
    // Members are destroyed in reverse order: c goes first, then hooks, then backend, so the
    // context finds both still there while it is torn down.
    GlRecordingBackEnd backend;
    ProgHookDouble hooks;  // outlives the context, whose destruction calls it
    GlTestContext c;
    uint32_t ProgramWord() const { return c.ctx->state.group[8]; }
    // Clears the program word and the summary together, so a test can see the marks made from here
    // on.
    void ClearMarks() {
        c.ctx->state.group[8] = 0;
        c.ctx->state.summary = 0;
    }
};

}  // namespace nivra_test
