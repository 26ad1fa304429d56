// The back end of ARB vertex and fragment programs: one compiled record per
// program object and context (the layer shader made from the program's
// token stream, its binding map of constant registers and which items of
// each GL state group it reads), the compile, bind and release hooks of the
// program front end, and the context's program state of the back end.
#pragma once
#include <cstdint>

#include "OpenGLCore/program/pc_core.h"
#include "OpenGLCore/program/program_compile.h"

struct GlContext;
struct GlHwBackEndState;
struct ProgramObject;

// Binding-map layout: the entry of each bindable item (-1 unbound).
constexpr uint32_t kGlHwMapEnv = 0, kGlHwMapLocal = 256, kGlHwMapMaterial = 512, kGlHwMapLight = 522,
                   kGlHwMapLightModel = 746, kGlHwMapLightProduct = 749, kGlHwMapTexEnv = 941, kGlHwMapFog = 949,
                   kGlHwMapDepth = 951, kGlHwMapModelview = 952, kGlHwMapProjection = 968, kGlHwMapMvp = 984,
                   kGlHwMapTexture = 1000, kGlHwMapPalette = 1128, kGlHwMapProgram = 1144, kGlHwMapTexGen = 1400,
                   kGlHwMapClip = 1464, kGlHwMapPoint = 1472, kGlHwMapEntries = 1474;
constexpr uint32_t kGlHwMaxLights = 32, kGlHwMaxUnits = 8, kGlHwMaxClipPlanes = 8, kGlHwMaxProgramMatrices = 16;

// Which items of each group a program reads.
struct GlHwArbUsage {
    uint32_t env[8], local[8];
    uint32_t material;  // front 0x400 0x800 0x100 0x80 0x200, back 0x10000 0x20000 0x4000 0x2000 0x8000, model ambient 0x4
    uint32_t scene;     // front scene colour 0x1, back 0x2, fog parameters 0x4
    uint32_t light[kGlHwMaxLights];          // 0x2 0x4 0x8 0x10 0x2E0 0x500
    uint32_t light_product[kGlHwMaxLights];  // front 0x1 0x2 0x4, back 0x8 0x10 0x20, half vector 0x40
    uint32_t unit[kGlHwMaxUnits];            // texture environment 0x4000, texgen s 0x200 t 0x400 r 0x800 q 0x1000
    uint32_t fog_point;  // fog colour 0x1, point size 0xE800000, point attenuation 0x8129
    uint32_t depth;      // 0x2
    uint32_t matrix;     // modifier bit (1 plain, 2 inverse, 4 transpose, 8 inverse transpose) << 4k modelview, 16 projection, 20 mvp, 24 palette
    uint32_t texture_matrix[2], program_matrix[2];  // word k/8, shift 4 (k mod 8)
    uint32_t clip;       // bit n
};

// At most this many state and parameter bindings (more refuse the program).
constexpr uint32_t kGlHwMaxBindings = 512;

struct GlHwArbProgram {
    int32_t map[kGlHwMapEntries];
    GlHwArbUsage usage;
    uint8_t fixed_state;      // state other than program parameters, fog, depth and point
    uint8_t fog_depth_point;  // state.fog, state.depth or state.point
    uint32_t light_count, unit_count;
    int32_t handle;           // the layer shader, 0 none
    uint32_t target;          // 0 vertex, 1 fragment
    uint32_t compiled_version;
    uint32_t status;          // the compiler's error number (-1 none)
    // The state bindings in compile order: constant register, count, key.
    PcConstantSlot* bindings;
    uint32_t binding_count;
    float (*sent)[4];         // the values last sent, a row per register of the bindings
    int32_t fold_register;    // the window fold's constant (vertex programs), -1 none
    float fold_sent[4];
    uintptr_t* slot;          // the per-context data word holding this record
    GlHwArbProgram* next;     // the context's records
};

// The back end's program state of a context.
struct GlHwProgState {
    ProgramLayerOwner owner;  // the compile driver's layer and table of vertex programs
    GlHwArbProgram* records;
    struct GlHwVsExtShader* vs_shaders;  // the vertex-shader extension's records
    struct GlHwFsAtiShader* fs_shaders;  // the fragment-shader extension's records
    // What the stages were last made current with (a program's record,
    // null: fixed function) and the translation it was fully uploaded for.
    const void* current[2];
    uint32_t current_version[2];
    int32_t bound[2];  // the layer's current handle as this back end set it (0 not set)
    uint8_t owned[2];  // a program drove the stage at the last draw
};

// The context's program state of the back end (null when not attached),
// and the per-context data word of a program-kind object (null: none).
GlHwProgState* __glHwProgState(GlContext* ctx);
uintptr_t* __glHwContextData(GlContext* ctx, struct GlSharedObjectHeader* object);

// Shader handles of programs in the layer: 3 name + 3 ARB programs, + 4
// vertex-shader extension, + 5 fragment-shader extension (kind 1-3), 0 else.
int32_t __glHwProgramHandle(uint32_t kind, uint32_t name);

// One binding (a constant slot of the compiler) into the map and usage
// words; false for a kind, property or element outside the table.
bool __glHwBuildArbBinding(GlHwArbProgram* program, const PcConstantSlot& binding);

// Attach: the program state made, the hooks installed in the context and
// the two default programs given their records. 1, or 0 out of memory.
int __glHwInitProgramState(GlContext* ctx, GlHwBackEndState* s);
// Detach: every record and layer program released, the hooks removed.
void __glHwFreeProgramState(GlContext* ctx, GlHwBackEndState* s);

// The record of the context for a program (null when it has none).
GlHwArbProgram* __glHwArbProgramOf(GlContext* ctx, const ProgramObject* program);
// Bind: the record made when missing and compiled when the program's text
// changed since. True when it compiled; false when up to date or on failure.
bool __glHwEnsureArbProgram(GlContext* ctx, ProgramObject* program, uintptr_t* slot);
