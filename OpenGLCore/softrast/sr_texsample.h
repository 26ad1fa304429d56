// Texture sampling of the software rasterizer: level of detail from the
// coordinate derivatives, the filters that choose mipmap levels and texels,
// the per-axis wrap rules and the samplers; and the per-unit choice of all
// of them made at validation.
#pragma once
#include <cstdint>

#include "OpenGLCore/objects/gl_texture.h"
#include "OpenGLCore/softrast/sr_state.h"
#include "OpenGLCore/softrast/sr_texfetch.h"
#include "OpenGLCore/softrast/sr_texunit.h"


// The texture's level-of-detail record (its `soft` member), made on first
// software use; null after GL_OUT_OF_MEMORY.
SoftTexLod* __glSoftTexLod(GlContext* ctx, GlTextureObject* tex);
// The device hook that frees it when the texture object goes (ctx, texture).
uint64_t __glSoftFreeTexLod(GlContext* ctx, uintptr_t texture, uintptr_t, uintptr_t, uintptr_t);

// False while a texture in force has no record: nothing may be drawn (the
// next validation tries again).
bool __glSoftTextureLodsReady(GlContext* ctx);

// Fills one unit's record for a texture (null: the unit does not texture).
void __glSoftPickTextureUnit(SoftTexUnit* u, const GlTextureObject* tex, uint32_t targetCode, float lodBias,
                             SoftTexEnvFn env);

// Texel index along one axis (wrap mode, scaled coordinate, size, bordered).
int32_t __glSoftWrapNearest(GLenum wrap, float u, int32_t n, bool border);
// The two linear indices and the weight a of the second.
void __glSoftWrapLinear(GLenum wrap, float u, int32_t n, bool border, int32_t* i0, int32_t* i1, float* a);

// Sample-and-apply functions.
void __glSoftTexSampleOneFilter(GlContext* ctx, float* color, const float* primary, const float* coords, float rhoSq,
                                uint32_t unit);
void __glSoftTexSampleMagMin(GlContext* ctx, float* color, const float* primary, const float* coords, float rhoSq,
                             uint32_t unit);
void __glSoftTexSampleMipmap(GlContext* ctx, float* color, const float* primary, const float* coords, float rhoSq,
                             uint32_t unit);
// The filtered texel of a unit for rho squared (the sample-and-apply
// functions without the environment).
void __glSoftTexFilter(const SoftTexUnit* u, const float* coords, float rhoSq, uint8_t* out);
// lambda from rho squared (after the clamp), bias added.
float __glSoftTexLambda(float rhoSq, float bias);

float __glSoftTexRhoSqZero(GlContext* ctx, const float* deriv, float s, float t, float r, float q, uint32_t unit);
float __glSoftTexRhoSqPolygon(GlContext* ctx, const float* deriv, float s, float t, float r, float q, uint32_t unit);
float __glSoftTexRhoSqLine(GlContext* ctx, const float* line, float a, float b, float d, uint32_t unit);
float __glSoftTexRhoSqLineZero(GlContext* ctx, const float* line, float a, float b, float d, uint32_t unit);

void __glSoftFilterNearest(const SoftTexUnit* u, float lambda, float* c, uint8_t* out);
void __glSoftFilterLinear(const SoftTexUnit* u, float lambda, float* c, uint8_t* out);
void __glSoftFilterNearestMipmapNearest(const SoftTexUnit* u, float lambda, float* c, uint8_t* out);
void __glSoftFilterLinearMipmapNearest(const SoftTexUnit* u, float lambda, float* c, uint8_t* out);
void __glSoftFilterNearestMipmapLinear(const SoftTexUnit* u, float lambda, float* c, uint8_t* out);
void __glSoftFilterLinearMipmapLinear(const SoftTexUnit* u, float lambda, float* c, uint8_t* out);

void __glSoftSampleNearest1D(const SoftTexUnit* u, const GlTextureLevel* l, const float* c, uint8_t* out);
void __glSoftSampleLinear1D(const SoftTexUnit* u, const GlTextureLevel* l, const float* c, uint8_t* out);
void __glSoftSampleNearest2D(const SoftTexUnit* u, const GlTextureLevel* l, const float* c, uint8_t* out);
void __glSoftSampleLinear2D(const SoftTexUnit* u, const GlTextureLevel* l, const float* c, uint8_t* out);
void __glSoftSampleNearest3D(const SoftTexUnit* u, const GlTextureLevel* l, const float* c, uint8_t* out);
void __glSoftSampleLinear3D(const SoftTexUnit* u, const GlTextureLevel* l, const float* c, uint8_t* out);
// The face of a cube map for a direction (0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z)
// and the face's s, t in [0, 1].
uint32_t __glSoftCubeFace(const float* dir, float* s, float* t);
