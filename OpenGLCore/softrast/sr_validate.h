// Software state validation: the changed GL state becomes the software mode
// word and the chosen functions (per-fragment chain, span and line stage
// lists, point, line and triangle functions, depth-test index, alpha-test
// table). The rasterizers call what was chosen without testing state.
#pragma once
#include <cstdint>

#include "OpenGLCore/softrast/sr_state.h"

void __glSoftValidate(GlContext* ctx);
// Whether anything the software state depends on changed since it validated.
bool __glSoftNeedsValidation(const GlContext* ctx);

void __glSoftPickFragmentFns(GlContext* ctx);
void __glSoftPickSpanStages(GlContext* ctx);
void __glSoftPickPointFn(GlContext* ctx);
void __glSoftPickLineFns(GlContext* ctx);
void __glSoftPickTriangleFns(GlContext* ctx);
void __glSoftPickTextureFunctions(GlContext* ctx);
void __glSoftPickFogFn(GlContext* ctx);
void __glSoftPickBlend(GlContext* ctx);
void __glSoftChooseDepthTest(GlContext* ctx);
// 0 after GL_OUT_OF_MEMORY when the table could not be allocated.
int __glSoftBuildAlphaTable(GlContext* ctx);
void __glSoftBuildStencilTables(GlContext* ctx);
void __glSoftRevalidateBufferRecords(GlContext* ctx);
void __glSoftRepickColorStores(GlContext* ctx);

// The alpha-table index of an alpha in buffer units, clamped to the table.
uint32_t __glSoftAlphaIndex(const SoftRasterState* s, float alpha);

// ---- per-fragment functions ----
void __glSoftFragClip(GlContext*, SoftColorBuffer*, const SoftFragment*);
void __glSoftFragClipAlpha(GlContext*, SoftColorBuffer*, const SoftFragment*);
void __glSoftFragClipStencil(GlContext*, SoftColorBuffer*, const SoftFragment*);
void __glSoftFragClipAlphaStencil(GlContext*, SoftColorBuffer*, const SoftFragment*);
void __glSoftFragClipDepth(GlContext*, SoftColorBuffer*, const SoftFragment*);
void __glSoftFragClipAlphaDepth(GlContext*, SoftColorBuffer*, const SoftFragment*);
void __glSoftFragClipStencilDepth(GlContext*, SoftColorBuffer*, const SoftFragment*);
void __glSoftFragClipAlphaStencilDepth(GlContext*, SoftColorBuffer*, const SoftFragment*);
extern const SoftFragmentFn __glSoftFragmentTestTable[8];
void __glSoftStoreFrontAndBack(GlContext*, SoftColorBuffer*, const SoftFragment*);
void __glSoftStoreNothing(GlContext*, SoftColorBuffer*, const SoftFragment*);

// A colour record's store, used where no per-fragment test is in force.
void __glSoftStoreFragment(GlContext*, SoftColorBuffer*, const SoftFragment*);
void __glSoftPixelFragment(GlContext*, SoftColorBuffer*, const SoftFragment*);
void __glSoftNoTriangle(GlContext*, SoftVertex*, SoftVertex*, SoftVertex*);
// The point, line and triangle functions report their calls to the state's
// recorder when one listens.
void __glSoftReport(GlContext* ctx, const char* name, uint32_t n, const SoftVertex* a = nullptr,
                    const SoftVertex* b = nullptr, const SoftVertex* c = nullptr);
