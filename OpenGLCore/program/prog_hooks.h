// The back end's hooks of the programmable pipeline front end: the ARB
// program compile, bind and release hooks, the vertex-shader extension's
// translation, symbol and parameter hooks, the fragment-shader extension's
// instruction hooks, and the detach hooks of per-context records. The
// hardware back end installs its record in each context; until it does,
// the empty record answers "nothing done".
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_types.h"

struct GlContext;
struct ProgramObject;
struct ExtVertexShaderObject;
struct AtiFragmentShaderObject;

struct GlProgramHooks {
    // ARB programs. compile: 1 success; it writes the object's compile
    // result block (error text, position, native limits, instruction count).
    int (*compile)(GlContext* ctx, ProgramObject* program);
    // True when the binding changed hardware state; `data` is the context
    // record's per-context word.
    bool (*program_bound)(GlContext* ctx, ProgramObject* program, uintptr_t* data);
    // Frees the per-context data of a program (a record being dropped).
    void (*release_program_data)(GlContext* ctx, uintptr_t* data);

    // Vertex-shader extension.
    bool (*vs_bind)(GlContext* ctx, ExtVertexShaderObject* shader, uintptr_t* data);
    void (*vs_begin)(GlContext* ctx, ExtVertexShaderObject* shader);
    // Translates the recorded operations; sets the valid or invalid bit.
    void (*vs_end)(GlContext* ctx, ExtVertexShaderObject* shader);
    // Four selectors into three pairs of 16-bit values.
    void (*vs_swizzle)(GlContext* ctx, const GLenum selector[4], uint16_t high[3], uint16_t low[3]);
    uint32_t (*vs_write_mask)(GlContext* ctx, const GLenum selector[4]);
    // The first id of `count` new symbols, 0 after the error it recorded.
    uint32_t (*vs_gen_symbols)(GlContext* ctx, ExtVertexShaderObject* shader, GLenum datatype, GLenum storage,
                               GLenum range, GLuint count);
    uint32_t (*vs_light_parameter)(GlContext* ctx, ExtVertexShaderObject* shader, GLenum light, GLenum value);
    // `unit` is the first argument of the call as given.
    uint32_t (*vs_texgen_parameter)(GlContext* ctx, ExtVertexShaderObject* shader, uint32_t coord, GLenum value,
                                    GLenum unit);
    uint32_t (*vs_texture_unit_parameter)(GlContext* ctx, ExtVertexShaderObject* shader, GLenum unit, GLenum value);
    uint32_t (*vs_parameter)(GlContext* ctx, ExtVertexShaderObject* shader, GLenum value);
    void (*vs_local_constant_changed)(GlContext* ctx, ExtVertexShaderObject* shader);
    void (*vs_release)(GlContext* ctx, ExtVertexShaderObject* shader);

    // Fragment-shader extension. The bind hook makes the back-end record.
    bool (*fs_bind)(GlContext* ctx, AtiFragmentShaderObject* shader, uintptr_t* data);
    void (*fs_begin)(GlContext* ctx, AtiFragmentShaderObject* shader);
    bool (*fs_end)(GlContext* ctx, AtiFragmentShaderObject* shader);
    void (*fs_pass_tex_coord)(GlContext* ctx, AtiFragmentShaderObject* shader, GLuint dst, GLuint coord, GLenum swizzle);
    void (*fs_sample_map)(GlContext* ctx, AtiFragmentShaderObject* shader, GLuint dst, GLuint interp, GLenum swizzle);
    // The call's arguments in order: op, dst, dstMask (colour only), dstMod,
    // then argument, replicate and modifier of each of `arity` sources.
    void (*fs_color_op)(GlContext* ctx, AtiFragmentShaderObject* shader, uint32_t arity, const GLuint* args);
    void (*fs_alpha_op)(GlContext* ctx, AtiFragmentShaderObject* shader, uint32_t arity, const GLuint* args);
    void (*fs_constant)(GlContext* ctx, AtiFragmentShaderObject* shader, uint32_t slot, const GLfloat value[4]);
    void (*fs_release)(GlContext* ctx, AtiFragmentShaderObject* shader);

    // The detach hook of vertex- and fragment-shader records.
    void (*shader_detach)(GlContext* ctx, uintptr_t* data);
};

// The record of a context without a program back end.
const GlProgramHooks& __glEmptyProgramHooks();
// Installs a back end's record in a context (null: the empty one).
void __glSetProgramHooks(GlContext* ctx, const GlProgramHooks* hooks);
