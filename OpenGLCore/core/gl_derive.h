// Derived-state validation: the per-light and per-unit change words beside
// the group words, the group derivations run by __glValidateState, and the
// texture-unit results they compute.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_types.h"

struct GlContext;
struct GlStateGroups;

struct GlChangeMarks {
    uint32_t light[32], acc_light[32];
    uint32_t unit[8][2], acc_unit[8][2];  // words A and B of each unit
    uint32_t be_unit[8][2];               // the back end's flag and parameter words
    uint32_t be_pending;                  // the back end's pending-change word
    uint32_t be_flags;                    // 0x40000 program/texture conflict; 0x1/0x2 vertex/fragment program in force
};

struct GlTextureUnitDerived {
    uint32_t target;  // chosen target (GlTextureTarget), 0 none
    void* object;     // bound complete object, null none
};
struct GlDerivedState {
    GlTextureUnitDerived unit[8];
    uint32_t complete_units, conflict_units;
    uint32_t sampler_target[2][8];  // stored vertex (0) and fragment (1) program sampler targets
    uint32_t program_target[2][8];  // the targets the programs in force sample (back-end hook 123)
    uint32_t program_in_force[2];
    void* program_record;           // the back end's program record, null none
    uint32_t valid_target[8];       // the chosen target and object last handed over
    void* valid_object[8];
};

constexpr uint32_t kHookSamplerTargets = 123;

void __glDeriveRasterState(GlContext* ctx, GlStateGroups* app, GlStateGroups* valid);
void __glDerivePrimitiveState(GlContext* ctx, GlStateGroups* app, GlStateGroups* valid);
void __glDeriveTransformState(GlContext* ctx, GlStateGroups* app, GlStateGroups* valid);
void __glDeriveLightingState(GlContext* ctx, GlStateGroups* app, GlStateGroups* valid);
void __glDeriveLightState(GlContext* ctx, GlStateGroups* app, GlStateGroups* valid);
void __glDeriveClipPlaneState(GlContext* ctx, GlStateGroups* app, GlStateGroups* valid);
void __glDeriveProgramState(GlContext* ctx, GlStateGroups* app, GlStateGroups* valid);
void __glDeriveTextureUnitState(GlContext* ctx, GlStateGroups* app, GlStateGroups* valid);
void __glSyncVertexSamplerTargets(GlContext* ctx);
void __glSyncFragmentSamplerTargets(GlContext* ctx);
void __glClearVertexSamplerTargets(GlContext* ctx);
void __glClearFragmentSamplerTargets(GlContext* ctx);
void __glRefreshSamplerTargets(GlContext* ctx);
