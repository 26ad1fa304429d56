// What the shader-object sources share: the CPU compile of a record and the
// release of its CPU code.
#pragma once
#include "layer/shader/objects/shader_objects.h"

// Compiles a record's tokens into its CPU shader with a variant mask, reads
// the routine information, makes the output-format block and tells the row
// (slot 33): 0, 3 out of memory, 4 compile failure (the record is left
// uncompiled either way).
LayerStatus ScCompileCpuShader(LayerContext* ctx, Hw3DContext* hw, VertexShaderRecord* record, ULONG variant_mask);
// Copies a compiled shader's own constant definitions into the store.
void ScCopyDefinedConstants(JitShader* shader, ScConstantStore* store);
// Drops the compiled code and output-format block of a record's CPU shader
// (the CPU shader itself stays); nothing without one.
void ScReleaseCpuCode(LayerContext* ctx, VertexShaderRecord* record);
// Drops the CPU shader as a whole.
void ScFreeCpuShader(LayerContext* ctx, VertexShaderRecord* record);
