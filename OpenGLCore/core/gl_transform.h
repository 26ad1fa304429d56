// The transform group: matrix mode, the matrix stacks (modelview with its
// product with the projection, projection, one per texture unit, sixteen
// program matrices), the matrix entries, and the 4x4 matrix and vector
// helpers the whole core uses.
#pragma once
#include <cstdint>
#include <vector>

#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/core/gl_types.h"

struct GlContext;

// Kinds of a matrix, assigned by the operations and never computed from the
// values: later stages take shortcuts by kind.
enum GlMatrixKind : uint32_t {
    kMatrixGeneral = 0,
    kMatrixAffine = 1,
    kMatrixAffineXY = 2,      // rotation in the xy plane only
    kMatrixScaleTranslate = 3,
    kMatrixIdentity = 4,
    kMatrixViewportOrtho = 5,  // orthographic projection onto the viewport
};

// 16 floats in column-major order (element row r, column c is m[4c + r]).
struct GlMatrix {
    float m[16];
    uint32_t kind;
};
struct GlMatrixRecord {
    GlMatrix matrix;
    GlMatrix inverse_transpose;  // modelview records: valid unless inverse_stale
    GlMatrix product;            // modelview records: projection top times matrix
    GlMatrix spare[2];
    uint32_t serial;             // projection serial the product was made for
    uint32_t inverse_stale;
};

constexpr uint32_t kGlModelviewDepth = 32, kGlProjectionDepth = 16, kGlTextureDepth = 16, kGlProgramDepth = 16;
constexpr uint32_t kGlTextureUnits = 8, kGlProgramMatrices = 16;

using GlMatrixOp = void (*)(GlContext* ctx);
struct GlTransformState {
    GLenum mode;
    GlMatrixRecord *modelview_base, *modelview_top;
    GlMatrixRecord *projection_base, *projection_top;
    uint32_t serial_counter;
    GlMatrixRecord* texture_base[kGlTextureUnits];
    GlMatrixRecord* texture_top[kGlTextureUnits];
    GlMatrixRecord* program_base[kGlProgramMatrices];
    GlMatrixRecord* program_top[kGlProgramMatrices];
    int32_t clip_rect[4];    // window clip rectangle x0, y0, x1, y1
    uint32_t drawable_word;  // the drawable's flags word beside it
    // The context's matrix helpers.
    void (*copy)(GlMatrix* dst, const GlMatrix* src);
    void (*invert)(GlMatrix* dst, const GlMatrix* src);
    void (*identity)(GlMatrix* m);
    void (*multiply)(GlMatrix* result, const GlMatrix* right, const GlMatrix* left);
    // The current mode's operations (glMatrixMode installs them).
    GlMatrixOp push, pop, load_identity;
    uint32_t program_matrix_dirty;  // bit k: program matrix k changed (the program group reads it)
};

// ---- helpers ----
void __glCopyMatrix(GlMatrix* dst, const GlMatrix* src);
void __glMakeIdentity(GlMatrix* m);
// result row i = A row i transformed by B (column-major: B times A); either
// factor may share storage with the result. The kind is not touched.
void __glTransformVectors4(GlMatrix* result, const GlMatrix* a, const GlMatrix* b);
// Inverse-transpose of src; a singular source leaves dst's values as they were.
void __glInvertMatrix(GlMatrix* dst, const GlMatrix* src);
void __glTransposeMatrix(GlMatrix* dst, const GlMatrix* src);
void __glTransformPoint(float result[4], const float v[4], const GlMatrix* m);
void __glTransformEyeVector(GlContext* ctx, float result[4], const float v[4], GlMatrixRecord* rec, int normalise);
void __glNormalize3(float dst[3], const float src[3]);
void __glNormalizeWithHalfVector(const float src[3], float unit[3], float half[3]);
void __glSetProductMatrixType(GlMatrix* result, const GlMatrix* right, uint32_t left_kind);

// ---- state ----
int __glInitTransformState(GlContext* ctx);  // 0 after GL_OUT_OF_MEMORY
void __glFreeTransformState(GlContext* ctx);
void __glRenumberMatrixSerials(GlContext* ctx);

using GlMatrixStep = void (*)(GlContext* ctx, GlMatrix* target, const void* arg);
void __glMultMatrixStep(GlContext* ctx, GlMatrix* target, const void* arg);   // arg: GlMatrix
void __glScaleMatrixStep(GlContext* ctx, GlMatrix* target, const void* arg);  // arg: float[3]
void __glTranslateMatrixStep(GlContext* ctx, GlMatrix* target, const void* arg);
void __glLoadCurrentMatrix(GlContext* ctx, const GlMatrix* m);
void __glApplyToCurrentMatrix(GlContext* ctx, const void* arg, GlMatrixStep step);
void __glRotate(GlContext* ctx, float angle, float x, float y, float z);
void __glScale(GlContext* ctx, float x, float y, float z);
void __glTranslate(GlContext* ctx, float x, float y, float z);

// ---- queries of the current mode ----
void __glGetCurrentMatrix(GlContext* ctx, float out[16]);
void __glGetCurrentMatrixTransposed(GlContext* ctx, float out[16]);
uint32_t __glGetCurrentMatrixStackDepth(GlContext* ctx);

const std::vector<GlExecEntry>& __glTransformEntries();
GLAPIENTRY void __glim_Rotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
GLAPIENTRY void __glim_MultMatrixf(const GLfloat* m);
