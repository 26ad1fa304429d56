/*
 * Translates OpenGL state into the mode word, tables and function pointers the software rasterizer
 * draws with, and supplies the fragment tests that some of those pointers select. Validation turns
 * the dirty groups into new mode bits and a set of choosers to run, clears the groups, then runs
 * the choosers. These read the stored mode word and write to SoftRasterState or to the drawable's
 * buffer records. The mode word must therefore be stored first, and the draw colour record settled
 * before the line functions that inspect it are picked.
 */
#include "OpenGLCore/softrast/sr_validate.h"

#include <cstring>

#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_raster.h"
#include "OpenGLCore/softrast/clip_stage.h"
#include "OpenGLCore/softrast/sr_color.h"
#include "OpenGLCore/softrast/sr_depth.h"
#include "OpenGLCore/softrast/sr_stencil.h"
#include "OpenGLCore/softrast/sr_batch.h"
#include "OpenGLCore/softrast/sr_clipped.h"
#include "OpenGLCore/softrast/sr_device.h"
#include "OpenGLCore/softrast/sr_feedback.h"
#include "OpenGLCore/softrast/sr_aapoly.h"
#include "OpenGLCore/softrast/sr_fog.h"
#include "OpenGLCore/softrast/sr_line.h"
#include "OpenGLCore/softrast/sr_point.h"
#include "OpenGLCore/softrast/sr_span.h"
#include "OpenGLCore/softrast/sr_tri.h"

// Hands the call and its vertices, in the caller's order, to the recorder if one is installed;
// otherwise it does nothing.
void __glSoftReport(GlContext* ctx, const char* name, uint32_t n, const SoftVertex* a, const SoftVertex* b,
                    const SoftVertex* c) {
    const SoftRasterState* s = SoftState(ctx);
    if (s && s->recorder) s->recorder(ctx, SoftCall{name, n, {a, b, c}, nullptr, nullptr});
}

// Installed when both faces are culled, so triangleFn can still be called without a null check.
void __glSoftNoTriangle(GlContext*, SoftVertex*, SoftVertex*, SoftVertex*) {}

// ---- per-fragment functions ----

namespace {

// These bits form the index into __glSoftFragmentTestTable and the template argument of the
// wrappers below: 5 is alpha plus depth.
constexpr uint32_t kTestAlpha = 1, kTestStencil = 2, kTestDepth = 4;

// Runs the tests in OpenGL's order: rectangle, alpha, stencil, depth. A fragment that fails the
// rectangle or alpha test returns before the stencil and depth buffers are touched.
template <uint32_t Tests>
void FragmentTests(GlContext* ctx, SoftColorBuffer* record, const SoftFragment* f) {
    const int32_t* r = ctx->xform.clip_rect;
    // The rectangle is half open: r[0] and r[1] are inside, r[2] and r[3] are outside.
    if (f->x < r[0] || f->x >= r[2] || f->y < r[1] || f->y >= r[3]) return;
    SoftRasterState* s = SoftState(ctx);
    if (Tests & kTestAlpha) {
        if (!s->alphaTable || !s->alphaTable[__glSoftAlphaIndex(s, f->color[3])]) return;
    }
    // Validation turns the stencil (depth) test on only over a record that
    // serves it.
    GlDrawableBuffers* d = ctx->draw_drawable;
    SoftStencilBuffer* st = (Tests & kTestStencil) ? SoftRecord<SoftStencilBuffer>(d, 7) : nullptr;
    // A record that is not served counts as no stencil test, so the fragment goes on to the depth
    // test.
    if (st && !__glSoftStencilServed(st)) st = nullptr;
    // A stencil failure applies its own operation and ends the fragment, so the depth test and the
    // store are not reached.
    if (st && !__glSoftTestStencil(ctx, st, f->x, f->y)) return __glSoftStencilOpFail(ctx, st, f->x, f->y);
    if (Tests & kTestDepth) {
        SoftDepthBuffer* z = SoftRecord<SoftDepthBuffer>(d, 6);
        // With a depth record that is not served the fragment passes.
        if (__glSoftDepthServed(z) && !z->test(z, f->x, f->y, f->depth)) {
            if (st) __glSoftStencilOpDepthFail(ctx, st, f->x, f->y);
            return;
        }
    }
    // Also reached when the depth test is off, since OpenGL then treats depth as passed.
    if (st) __glSoftStencilOpDepthPass(ctx, st, f->x, f->y);
    s->fragmentStoreFn(ctx, record, f);
}

}  // namespace

void __glSoftFragClip(GlContext* c, SoftColorBuffer* r, const SoftFragment* f) { FragmentTests<0>(c, r, f); }
void __glSoftFragClipAlpha(GlContext* c, SoftColorBuffer* r, const SoftFragment* f) { FragmentTests<1>(c, r, f); }
void __glSoftFragClipStencil(GlContext* c, SoftColorBuffer* r, const SoftFragment* f) { FragmentTests<2>(c, r, f); }
void __glSoftFragClipAlphaStencil(GlContext* c, SoftColorBuffer* r, const SoftFragment* f) { FragmentTests<3>(c, r, f); }
void __glSoftFragClipDepth(GlContext* c, SoftColorBuffer* r, const SoftFragment* f) { FragmentTests<4>(c, r, f); }
void __glSoftFragClipAlphaDepth(GlContext* c, SoftColorBuffer* r, const SoftFragment* f) { FragmentTests<5>(c, r, f); }
void __glSoftFragClipStencilDepth(GlContext* c, SoftColorBuffer* r, const SoftFragment* f) { FragmentTests<6>(c, r, f); }
void __glSoftFragClipAlphaStencilDepth(GlContext* c, SoftColorBuffer* r, const SoftFragment* f) {
    FragmentTests<7>(c, r, f);
}

// Indexed by the sum of the kTest bits, so the order of the entries must follow them.
// __glSoftPickFragmentFns builds the key from the mode word.
const SoftFragmentFn __glSoftFragmentTestTable[8] = {
    &__glSoftFragClip,      &__glSoftFragClipAlpha,      &__glSoftFragClipStencil,      &__glSoftFragClipAlphaStencil,
    &__glSoftFragClipDepth, &__glSoftFragClipAlphaDepth, &__glSoftFragClipStencilDepth, &__glSoftFragClipAlphaStencilDepth,
};

// Ignores the record it is given and stores into slots 0 and 2. It is the store step, after the
// tests, so stencil and depth are updated once per fragment and not once per buffer.
void __glSoftStoreFrontAndBack(GlContext* ctx, SoftColorBuffer*, const SoftFragment* f) {
    if (auto* front = SoftRecord<SoftColorBuffer>(ctx->draw_drawable, 0)) __glSoftStoreFragment(ctx, front, f);
    if (auto* back = SoftRecord<SoftColorBuffer>(ctx->draw_drawable, 2)) __glSoftStoreFragment(ctx, back, f);
}

// Store for GL_NONE: the tests before it still run, so stencil and depth can change while no
// colour is written.
void __glSoftStoreNothing(GlContext*, SoftColorBuffer*, const SoftFragment*) {}

void __glSoftStoreFragment(GlContext* ctx, SoftColorBuffer* r, const SoftFragment* f) {
    if (r && r->store) r->store(ctx, r, f);
}

// Clamps to the table: with size 256 and alphaToIndex 1, an alpha of 300 gives 255 and 12.7 gives
// 12. Comparing with the top before converting keeps huge or infinite values out of the integer
// cast.
uint32_t __glSoftAlphaIndex(const SoftRasterState* s, float alpha) {
    const float k = alpha * s->alphaToIndex;
    const float top = float(s->alphaTableSize ? s->alphaTableSize - 1 : 0);
    if (!(k > 0.0f)) return 0;  // negative and NaN
    return k >= top ? uint32_t(top) : uint32_t(k);
}

// ---- choosers ----

namespace {

}  // namespace

// Becomes false again once __glSoftValidate has cleared the dirty groups and recorded both
// buffers.
bool __glSoftNeedsValidation(const GlContext* ctx) {
    const SoftRasterState* s = SoftState(const_cast<GlContext*>(ctx));
    return ctx->soft_dirty.summary || ctx->state.draw_buffer != s->validatedDrawBuffer ||
           ctx->state.read_buffer != s->validatedReadBuffer;
}

namespace {

bool DrawableHas(const GlContext* ctx, bool depth) {
    const GlDrawableBuffers* d = ctx->draw_drawable;
    const GlDrawableConfig* c = d && d->config ? d->config : &ctx->config;
    // A drawable's buffer must also have a record that serves it (16-, 24-
    // or 32-bit depth; stencil in a 32-bit depth word).
    if (d && d->marker)
        return depth ? __glSoftDepthServed(SoftRecord<SoftDepthBuffer>(d, 6))
                     : __glSoftStencilServed(SoftRecord<SoftStencilBuffer>(d, 7));
    // Without a marked drawable there are no records to ask, so the bit counts of the
    // configuration decide.
    return depth ? c->depth_bits != 0 : c->stencil_bits != 0;
}
bool DoubleBuffered(const GlContext* ctx) {
    const GlDrawableConfig* c = ctx->draw_drawable && ctx->draw_drawable->config ? ctx->draw_drawable->config : &ctx->config;
    return c->double_buffered != 0;
}
// On a single-buffered drawable GL_FRONT_AND_BACK names one buffer, so the two-buffer drivers are
// not needed.
bool FrontAndBack(const GlContext* ctx) { return ctx->state.draw_buffer == GL_FRONT_AND_BACK && DoubleBuffered(ctx); }

uint32_t Set(uint32_t mode, uint32_t bits, bool on) { return on ? mode | bits : mode & ~bits; }

bool TexturingOn(const GlContext* ctx) {
    const uint32_t units = ctx->impl.max_texture_units < 8 ? ctx->impl.max_texture_units : 8;
    for (uint32_t u = 0; u < units; ++u)
        if (ctx->state.enables.unit[u].target_in_force) return true;
    return false;
}

// A closed alpha channel restricts nothing when the drawable has no alpha bits. The mask 1, 1, 1,
// 0 therefore sets kModeColorMask only with alpha bits present.
bool ColorMaskRestricts(const GlContext* ctx) {
    const uint8_t* m = ctx->state.raster.color_write;
    const bool alpha_bits = (ctx->draw_drawable && ctx->draw_drawable->config ? ctx->draw_drawable->config : &ctx->config)
                                ->alpha_bits != 0;
    return !m[0] || !m[1] || !m[2] || (!m[3] && alpha_bits);
}

// Mode bits each chooser reads: a change of any of them re-runs it.
constexpr uint32_t kLineReads = kModeRectTest | kModeSmooth | kModeDepth | kModeTexture | kModeStencil | kModeDither |
                                kModeLogicOp | kModeBlend | kModeAlpha | kModeFog | kModeLineStipple | kModeSmoothFog |
                                kModeSpecular | kModeNegativeTest;
constexpr uint32_t kStoreReads = kModeDither | kModeLogicOp | kModeBlend | kModeColorMask | kModeNegativeTest;
constexpr uint32_t kPointReads = kModeTexture;
constexpr uint32_t kTriangleReads = kModeFog | kModeSmoothFog | kModeCull;

// Choosers requested during one validation. kRunAll overrides the rest: the full sequence runs and
// returns before the single bits are looked at.
enum Chooser : uint32_t {
    kRunStencil = 1u << 0,
    kRunPoint = 1u << 1,
    kRunLines = 1u << 2,
    kRunTriangles = 1u << 3,
    kRunDrawColor = 1u << 4,
    kRunReadColor = 1u << 5,
    kRunDepth = 1u << 6,
    kRunAlpha = 1u << 7,
    kRunBlend = 1u << 8,
    kRunStores = 1u << 9,
    kRunAll = 1u << 31,
};

}  // namespace

// Works in three phases: read the dirty groups into locals while collecting mode bits and
// choosers, store the mode word, then run the choosers. Mode bits whose group is clean keep their
// old value, apart from the texture bits, which are recomputed each time.
void __glSoftValidate(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    GlSoftDirty& d = ctx->soft_dirty;
    const uint32_t frag = d.group[0], poly = d.group[1], xform = d.group[2], light = d.group[3];
    const uint32_t planes = d.group[5];
    // The buffers' changes are marked only in the back end's set: compared here.
    const uint32_t buffers = (ctx->state.draw_buffer != s->validatedDrawBuffer ? 0x1u : 0u) |
                             (ctx->state.read_buffer != s->validatedReadBuffer ? 0x2u : 0u);
    s->validatedDrawBuffer = ctx->state.draw_buffer;
    s->validatedReadBuffer = ctx->state.read_buffer;
    // Kept so that the mode bits which really changed can be found by XOR after all groups are
    // handled.
    const uint32_t old = s->modeWord;
    s->clipStage = ctx->clip_stage;
    uint32_t mode = old;
    uint32_t run = 0;
    const GlEnableState& e = ctx->state.enables;
    ClipStageState* clip = s->clipStage;

    if (frag) {
        if ((frag & 0x3) && clip) {
            __glComputeViewportXform(ctx, clip);
            clip->viewportChanged = 1;
        }
        if (frag & 0x6000001) {
            const int32_t* v = ctx->state.viewport;
            const int32_t* r = ctx->xform.clip_rect;
            // Viewport 0, 0, 640, 480 in an equal clip rectangle needs no span test; moved to x =
            // 10 it ends at 650 and does. The sums are 64-bit so that a large origin plus width
            // cannot overflow.
            const bool inside = v[0] >= r[0] && v[1] >= r[1] && int64_t(v[0]) + v[2] <= r[2] && int64_t(v[1]) + v[3] <= r[3];
            mode = Set(mode, kModeRectTest, !inside);
        }
        if (frag & 0x31FFFFFC) {
            if (frag & 0xC) {
                mode = Set(mode, kModeAlpha, e.alpha_test);
                if (frag & 0x4) run |= kRunAlpha;
            }
            if (frag & 0xF0) {
                mode = Set(mode, kModeBlend, e.blend);
                run |= kRunBlend;
            }
            if (frag & 0x300) {
                mode = Set(mode, kModeLogicOp, e.color_logic_op);
                run |= kRunAll;
            }
            if (frag & 0x800) {
                mode = Set(mode, kModeColorMask, ColorMaskRestricts(ctx));
                run |= kRunDrawColor;
            }
            // Each bit of the enclosing mask requests the depth chooser, even those that concern
            // only alpha, blending or dither.
            run |= kRunDepth;
            if (frag & 0x8000) {
                // Test and interpolation switch together: kModeDepthCopy makes the triangle set-up
                // produce the depth that kModeDepth compares. Enabling the test on a drawable
                // without usable depth leaves both off.
                mode = Set(mode, kModeDepth | kModeDepthCopy, e.depth_test && DrawableHas(ctx, true));
                run |= kRunLines;
            }
            if (frag & 0x800000) {
                mode = Set(mode, kModeStencil, e.stencil_test && DrawableHas(ctx, false));
                run |= kRunLines;
            }
            if (frag & 0x1FE0000) run |= kRunStencil;
            if (frag & 0x1000) mode = Set(mode, kModeDither, e.dither);
        }
    }
    if (poly) {
        if (poly & 0xFF) {
            run |= kRunAll;
            if (poly & 0x80) mode = Set(mode, kModeFog, e.fog);
        }
        if (poly & 0x7FF00) {
            run |= kRunTriangles;
            if (poly & 0x600) mode = Set(mode, kModeCull, e.cull_face);
            if (poly & 0x60000) {
                // The rasterizer keeps its own copy of the pattern, refreshed only under these
                // dirty bits.
                std::memcpy(s->polygonStipple, ctx->state.raster.stipple, sizeof s->polygonStipple);
                mode = Set(mode, kModeStipple, e.polygon_stipple);
            }
        }
        if (poly & 0x780000) {
            run |= kRunLines;
            if (poly & 0x600000) mode = Set(mode, kModeLineStipple, e.line_stipple_active);
        }
        if (poly & 0x7F800000) run |= kRunPoint;
    }
    if (xform & 0x1) run |= kRunAll;
    if ((xform & 0x4) && clip) clip->projectionChanged = 1;
    if (light & 0x1) mode = Set(mode, kModeSmooth | kModeSmoothFog, ctx->state.lighting.shade_model == GL_SMOOTH);
    if (light & 0x10) mode = Set(mode, kModeTwoSided, ctx->state.lighting.two_side != 0);
    if (light & 0x20) mode = Set(mode, kModeSpecular, ctx->state.lighting.color_control == GL_SEPARATE_SPECULAR_COLOR);
    // Accumulated with OR, so planes marked by an earlier validation and not yet handled are kept.
    if (clip) clip->clipPlanesChanged |= uint16_t(planes & 0x7FFF);
    if (buffers & 0x1) run |= kRunDrawColor;
    if (buffers & 0x2) run |= kRunReadColor;

    // Cleared after the groups were copied to locals and before the choosers run, so a mark set by
    // a chooser would survive to the next validation.
    d = GlSoftDirty{};
    // No dirty group tested above covers texturing, so the units are scanned on each validation.
    mode = Set(mode, kModeTexture | kModeTextureCopy, TexturingOn(ctx));
    s->modeWord = mode;

    // A chooser also runs when a mode bit it reads changed, whatever group
    // the change came from.
    const uint32_t changed = old ^ mode;
    // Setting a state to the value it already had leaves no bit in `changed`. Turning fog on sets
    // kModeFog, which both the line and the triangle choosers read.
    if (changed & kLineReads) run |= kRunLines;
    if (changed & kStoreReads) run |= kRunStores;
    if (changed & kPointReads) run |= kRunPoint;
    if (changed & kTriangleReads) run |= kRunTriangles;
    // The line store reads the draw colour record and the draw buffer.
    if (run & kRunDrawColor) run |= kRunLines;

    // The transforms matter only while a user clip plane is enabled. Otherwise the change flags
    // are left set here, ready for a validation that finds one.
    if (clip && (clip->projectionChanged | clip->viewportChanged | clip->clipPlanesChanged) &&
        (e.clip_plane_mask & ((1u << kClipUserPlanes) - 1)))
        __glUpdateClipTransforms(ctx, clip);

    // The order counts: the draw colour record is picked before the line functions, which read its
    // keep mask and pixel size. Stencil tables are rebuilt inside the first call, and the fog
    // function is chosen on this path alone.
    if (run & kRunAll) {
        __glSoftRevalidateBufferRecords(ctx);
        __glSoftPickDrawColorBuffer(ctx);
        __glSoftPickReadColorBuffer(ctx);
        __glSoftPickFragmentFns(ctx);
        __glSoftPickFogFn(ctx);
        __glSoftPickTextureFunctions(ctx);
        __glSoftBuildAlphaTable(ctx);
        __glSoftChooseDepthTest(ctx);
        __glSoftPickBlend(ctx);
        __glSoftPickSpanStages(ctx);
        __glSoftPickPointFn(ctx);
        __glSoftPickLineFns(ctx);
        __glSoftPickTriangleFns(ctx);
        return;
    }
    if (run & kRunStencil) __glSoftBuildStencilTables(ctx);
    if (run & kRunPoint) __glSoftPickPointFn(ctx);
    if (run & kRunDrawColor) __glSoftPickDrawColorBuffer(ctx);  // the colour stores with it
    else if (run & kRunStores) __glSoftRepickColorStores(ctx);
    // Runs after the draw colour choice above because the 16-bit line stores depend on that
    // record.
    if (run & kRunLines) __glSoftPickLineFns(ctx);
    if (run & kRunTriangles) __glSoftPickTriangleFns(ctx);
    if (run & kRunReadColor) __glSoftPickReadColorBuffer(ctx);
    if (run & kRunDepth) __glSoftChooseDepthTest(ctx);
    if (run & kRunAlpha) __glSoftBuildAlphaTable(ctx);
    if (run & kRunBlend) __glSoftPickBlend(ctx);
    // These three run whatever `run` holds.
    __glSoftPickTextureFunctions(ctx);
    __glSoftPickFragmentFns(ctx);
    __glSoftPickSpanStages(ctx);
}

void __glSoftRevalidateBufferRecords(GlContext* ctx) {
    __glSoftRepickColorStores(ctx);
    if (SoftRecord<SoftStencilBuffer>(ctx->draw_drawable, 7)) __glSoftBuildStencilTables(ctx);
}

// Lets each colour record choose its store again for the current blend, logic, dither and mask
// state. Records without a pickStore keep what they have.
void __glSoftRepickColorStores(GlContext* ctx) {
    GlDrawableBuffers* d = ctx->draw_drawable;
    auto pick = [ctx](SoftColorBuffer* c) {
        if (c && c->pickStore) c->pickStore(ctx, c);
    };
    pick(SoftRecord<SoftColorBuffer>(d, 0));
    pick(SoftRecord<SoftColorBuffer>(d, 4));
    auto* back = SoftRecord<SoftColorBuffer>(d, 2);
    if (DoubleBuffered(ctx)) {
        pick(back);
    } else if (d && d->extra_color && back) {
        // The extra record makes no choice of its own: it copies the masks and stores of the back
        // record, so that one has to be picked first.
        pick(back);
        if (auto* extra = SoftRecord<SoftColorBuffer>(d, 3)) {
            extra->writeMask = back->writeMask;
            extra->keepMask = back->keepMask;
            extra->store = back->store;
            extra->spanStore = back->spanStore;
            ++extra->storeChoices;
        }
    }
    // The draw record may be another slot's (the right buffers).
    SoftColorBuffer* c = SoftState(ctx)->drawColorBuffer;
    // The slots are excluded so that a record handled above is not picked a second time.
    if (c && c != SoftRecord<SoftColorBuffer>(d, 0) && c != SoftRecord<SoftColorBuffer>(d, 4) && c != back &&
        c != SoftRecord<SoftColorBuffer>(d, 3))
        pick(c);
}

// Evaluates the alpha function once per table entry, so a fragment needs one lookup. Returns 0
// only when the table could not be allocated; without a front record it returns 1 and builds
// nothing.
int __glSoftBuildAlphaTable(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    const SoftColorBuffer* front = SoftRecord<SoftColorBuffer>(ctx->draw_drawable, 0);
    if (!front) return 1;
    // The table is the context's own: two contexts drawing into one
    // drawable keep their own alpha functions.
    if (!s->alphaTable) {
        s->alphaTable = static_cast<uint8_t*>(ctx->os.alloc(ctx, s->alphaTableSize));
        if (!s->alphaTable) {
            // Without its table the alpha test passes nothing; the draw
            // reports the shortage.
            __glSetError(GL_OUT_OF_MEMORY);
            return 0;
        }
        // Every entry passes until a valid function fills the table.
        std::memset(s->alphaTable, 1, s->alphaTableSize);
    }
    const float ref = ctx->state.raster.alpha_ref;
    // The reference is scaled and truncated like a fragment's alpha so that both compare as table
    // indices. With alphaMax 255 and alphaToIndex 1, a reference of 0.5 gives 127, and GL_GREATER
    // passes entries from 128 up.
    const float rf = ref * front->alphaMax * s->alphaToIndex;
    const int64_t r = rf > 0 ? int64_t(rf) : 0;
    uint8_t* t = s->alphaTable;
    const GLenum func = ctx->state.raster.alpha_func;
    for (uint32_t k = 0; k < s->alphaTableSize; ++k) {
        const int64_t i = k;
        int v;
        switch (func) {
        case GL_NEVER: v = 0; break;
        case GL_LESS: v = i < r; break;
        case GL_EQUAL: v = i == r; break;
        case GL_LEQUAL: v = i <= r; break;
        case GL_GREATER: v = i > r; break;
        case GL_NOTEQUAL: v = i != r; break;
        case GL_GEQUAL: v = i >= r; break;
        case GL_ALWAYS: v = 1; break;
        // An unknown function leaves the previous contents in force.
        default: return 1;
        }
        t[k] = uint8_t(v);
    }
    return 1;
}

void __glSoftPickFragmentFns(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    const uint32_t m = s->modeWord;
    const uint32_t key = ((m & kModeAlpha) ? kTestAlpha : 0) | ((m & kModeStencil) ? kTestStencil : 0) |
                         ((m & kModeDepth) ? kTestDepth : 0);
    // Names the buffers the enabled tests work on, built from the same mode bits as the key.
    s->lockMask = ((m & kModeStencil) ? kLockStencil : 0) | ((m & kModeDepth) ? kLockDepth : 0);
    const GLenum db = ctx->state.draw_buffer;
    const bool both = (db == GL_LEFT || db == GL_FRONT_AND_BACK) && DoubleBuffered(ctx);
    if (db == GL_NONE) {
        s->fragmentFn = __glSoftFragmentTestTable[key];
        s->fragmentStoreFn = &__glSoftStoreNothing;
    } else if (both) {
        s->fragmentFn = __glSoftFragmentTestTable[key];
        s->fragmentStoreFn = &__glSoftStoreFrontAndBack;
    } else if ((db >= GL_FRONT_LEFT && db <= GL_FRONT_AND_BACK) || (db >= GL_AUX0 && db <= GL_AUX3)) {
        s->fragmentStoreFn = &__glSoftStoreFragment;
        // With no test enabled the store is called directly, bypassing FragmentTests and its
        // rectangle check.
        s->fragmentFn = key ? __glSoftFragmentTestTable[key] : &__glSoftStoreFragment;
    }
}

// Builds two parallel stage lists, plain and masked, so entry i of each is the same step. The
// position of depth and stencil in the list depends on the alpha test.
void __glSoftPickSpanStages(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    const uint32_t m = s->modeWord;
    uint32_t n = 0;
    auto add = [&](SoftStageFn plain, SoftStageFn masked) {
        if (n < kSoftSpanStages) s->spanStages[n] = plain, s->spanStagesMasked[n] = masked, ++n;
    };
    s->spanDriver = &__glSoftSpanDriver;
    // The depth and stencil block; false when the depth test can pass nothing.
    auto depthStencil = [&]() {
        // Stencil combined with depth uses a joint stage, because the stencil operation depends on
        // the depth result.
        if (m & kModeStencil) {
            add(&__glSoftSpanStencilTest, &__glSoftSpanStencilTestMasked);
            if (m & kModeDepth) add(&__glSoftSpanDepthStencilOp, &__glSoftSpanDepthStencilOpMasked);
            else add(&__glSoftSpanStencilPassOp, &__glSoftSpanStencilPassOpMasked);
        } else if (m & kModeDepth) {
            // GL_NEVER without stencil can change no buffer, so the whole span is dropped. With
            // stencil on the stages stay, since a depth failure may still update the stencil.
            if (ctx->state.raster.depth_func == GL_NEVER) return false;
            add(&__glSoftSpanDepthTest, &__glSoftSpanDepthTestMasked);
        }
        return true;
    };
    auto nothing = [&]() {
        s->spanDriver = &__glSoftNothingStage;
        s->spanStageCount = s->spanColorStageIndex = n;
    };
    // If present this is the first stage, so no mask can exist yet and there is no masked version.
    if (m & kModeRectTest) add(&__glSoftSpanRectTest, nullptr);
    if (m & kModeStipple) add(&__glSoftSpanPolyStipple, &__glSoftSpanPolyStippleMasked);
    // Without an alpha test, depth and stencil go first and hidden pixels need no colour or
    // texture work. With one they must wait until after it, or a rejected fragment would still
    // change those buffers.
    if (!(m & kModeAlpha) && !depthStencil()) return nothing();
    if (m & kModeSmooth) add(&__glSoftSpanColorSmooth, &__glSoftSpanColorSmooth);
    else add(&__glSoftSpanColorFlat, &__glSoftSpanColorFlat);
    if (m & kModeTexture) add(&__glSoftSpanTexture, &__glSoftSpanTextureMasked);
    // Placed after texturing so that the texture does not modulate the separate specular colour.
    if (m & kModeSpecular) add(&__glSoftSpanSpecularAdd, &__glSoftSpanSpecularAdd);
    if (m & kModeAlpha) {
        add(&__glSoftSpanAlphaTest, &__glSoftSpanAlphaTestMasked);
        if (!depthStencil()) return nothing();
    }
    const bool fb = FrontAndBack(ctx);
    const uint32_t colorIndex = n;
    add(&__glSoftSpanStore, &__glSoftSpanStoreMasked);
    s->spanStageCount = n;
    if (fb) {
        s->spanDriver = &__glSoftSpanDriverFrontAndBack;
        // Points at the store stage, marking where the part that differs between front and back
        // begins; with one buffer the index equals the stage count.
        s->spanColorStageIndex = colorIndex;
    } else {
        s->spanColorStageIndex = n;
    }
}

// Render mode has priority over smoothing, and smoothing over size. Only a size of exactly 1 takes
// the single-pixel functions, which is also the only case that looks at texturing.
void __glSoftPickPointFn(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    const GLenum rm = ctx->state.render_mode;
    if (rm == GL_FEEDBACK) s->pointFn = &__glSoftFeedbackPoint;
    else if (rm == GL_SELECT) s->pointFn = &__glSoftSelectRasterPos;
    else if (ctx->state.enables.point_smooth) s->pointFn = &__glSoftDrawPointSmooth;
    else if (ctx->state.raster.point_size == 1.0f)
        s->pointFn = (s->modeWord & kModeTexture) ? &__glSoftDrawPointTex : &__glSoftDrawPoint;
    else s->pointFn = &__glSoftDrawPointWide;
}

void __glSoftPickLineFns(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    const GLenum rm = ctx->state.render_mode;
    if (rm == GL_FEEDBACK) {
        s->lineFn = &__glSoftFeedbackLine;
        return;
    }
    if (rm == GL_SELECT) {
        s->lineFn = &__glSoftSelectLine;
        return;
    }
    const uint32_t m = s->modeWord;
    const bool L = ctx->state.enables.line_smooth != 0;
    // Smooth lines are never treated as wide here; their width is left to the antialiased line
    // function.
    const bool W = !L && ctx->state.raster.line_rounded > 1;
    const bool FB = FrontAndBack(ctx);
    s->lineFn = L ? &__glSoftDrawLineAA : &__glSoftDrawLine;
    uint32_t n = 0;
    auto add = [&](SoftStageFn plain, SoftStageFn masked) {
        if (n < kSoftLineStages) s->lineStages[n] = plain, s->lineStagesMasked[n] = masked, ++n;
    };
    bool never = false;
    auto depthStencil = [&]() {
        if (m & kModeStencil) {
            add(&__glSoftLineStencilTest, &__glSoftLineStencilTestMasked);
            if (m & kModeDepth) add(&__glSoftLineDepthStencilOp, &__glSoftLineDepthStencilOpMasked);
            else add(&__glSoftLineStencilPassOp, &__glSoftLineStencilPassOpMasked);
        } else if (m & kModeDepth) {
            if (ctx->state.raster.depth_func == GL_NEVER) never = true;
            else add(&__glSoftLineDepthTest, &__glSoftLineDepthTestMasked);
        }
    };
    if (!L && (m & kModeLineStipple)) add(&__glSoftLineStipple, nullptr);
    // The first stage after the stipple, if there is one. Where stages run at all, a wide line
    // keeps this index and other lines get the colour stage index below.
    s->lineStageFirst = n;
    // Every line gets the rectangle test: wide and antialiased lines, and a
    // thin one ending on the viewport's edge, reach pixels outside it.
    add(&__glSoftLineRectTest, &__glSoftLineRectTestMasked);
    if (!L) depthStencil();
    if (!never) {
        if (m & kModeSmooth) add(&__glSoftSpanColorSmooth, &__glSoftSpanColorSmooth);
        else add(&__glSoftSpanColorFlat, &__glSoftSpanColorFlat);
        if (m & kModeTexture) add(&__glSoftSpanTexture, &__glSoftSpanTextureMasked);
        if (L) add(&__glSoftLineCoverage, &__glSoftLineCoverageMasked);
        if (m & kModeSpecular) add(&__glSoftSpanSpecularAdd, &__glSoftSpanSpecularAdd);
        // Antialiased lines test depth and stencil after the coverage stage, other lines before
        // any colour work.
        if (L) depthStencil();
    }
    // A depth test that never passes, without stencil, makes the run a no-op; the store and pass
    // drivers are not chosen.
    if (never) {
        s->lineRunFn = &__glSoftNothingStage;
        s->lineStageCount = s->lineColorStageIndex = n;
    } else {
        if (m & kModeAlpha) add(&__glSoftSpanAlphaTest, &__glSoftSpanAlphaTestMasked);
        s->lineColorStageIndex = n;
        const SoftColorBuffer* c = s->drawColorBuffer;
        // The 16-bit stores are used only for a two-byte pixel with no kept bits, blending, logic
        // operation or negative test. A missing draw record also takes the general store.
        const bool general = !c || c->keepMask || (m & (kModeBlend | kModeLogicOp | kModeNegativeTest)) ||
                             c->loc.bytesPerPixel != 2;
        if (general) add(&__glSoftLineStore, &__glSoftLineStoreMasked);
        else if (m & kModeDither) add(&__glSoftLineStore16Dither, &__glSoftLineStore16DitherMasked);
        else if (m & (kModeSmooth | kModeTexture)) add(&__glSoftLineStore16, &__glSoftLineStore16Masked);
        else add(&__glSoftLineStore16Flat, &__glSoftLineStore16FlatMasked);
        s->lineStageCount = n;
        SoftStageFn buffer = FB ? &__glSoftLineFrontAndBack : &__glSoftNothingStage;
        SoftStageFn bufferMasked = FB ? &__glSoftLineFrontAndBackMasked : &__glSoftNothingStage;
        if (!FB) s->lineColorStageIndex = s->lineStageCount;
        // A wide line nests two drivers: the pass driver repeats the line and the buffer driver
        // handles front and back. A thin line needs one level, so the buffer step becomes the pass
        // driver.
        if (W) {
            s->linePassDriver = &__glSoftLineWidePasses;
            s->linePassDriverMasked = &__glSoftLineWidePassesMasked;
            s->lineBufferDriver = buffer;
            s->lineBufferDriverMasked = bufferMasked;
        } else {
            s->linePassDriver = buffer;
            s->linePassDriverMasked = bufferMasked;
            s->lineBufferDriver = s->lineBufferDriverMasked = &__glSoftNothingStage;
            s->lineStageFirst = s->lineColorStageIndex;
        }
        // The three-stage run fits a plain line: rectangle test, flat colour and store make n = 3.
        // Adding depth makes 4 and selects the general loop.
        s->lineRunFn = (W || FB || n != 3) ? &__glSoftLineRun : &__glSoftLineRun3;
    }
    // Fog wraps the function chosen above, so this has to come last. Feedback and selection
    // returned earlier and are not fogged.
    if (m & kModeFog) {
        s->lineFnSaved = s->lineFn;
        s->lineFn = (m & kModeSmoothFog) ? &__glSoftFogLineSmooth : &__glSoftFogLineFlat;
    }
}

void __glSoftPickTriangleFns(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    const GlRasterState& r = ctx->state.raster;
    const uint32_t m = s->modeWord;
    if (m & kModeCull) {
        if (r.cull_face == GL_FRONT_AND_BACK) {
            s->triangleFn = &__glSoftNoTriangle;
            // Cleared in the cases that do not fill, so no fill from an earlier validation
            // remains.
            s->polygonFillFn = nullptr;
            return;
        }
        s->cullFace = r.cull_face == GL_FRONT ? 0 : 1;
    } else {
        // The face bytes below are 0 or 1, so 2 matches neither and nothing is culled.
        s->cullFace = 2;
    }
    const bool bottomUp = __glSoftDrawableBottomUp(ctx);
    // Face of a triangle with area a >= 0 (byte 1) and a < 0 (byte 0).
    const bool cw = r.front_face == GL_CW;
    // With GL_CCW on a bottom-up drawable the bytes are 0 and 1. Changing either the front face or
    // the row direction swaps them; changing both leaves them as they were.
    s->faceByte[0] = uint8_t(cw == bottomUp ? 1 : 0);
    s->faceByte[1] = uint8_t(1 - s->faceByte[0]);
    s->orientation = s->faceByte[0];
    s->frontFaceCwFlag = s->faceByte[1];
    s->frontFaceCcwFlag = s->faceByte[0];
    // The low four bits of GL_POINT, GL_LINE and GL_FILL are 0, 1 and 2.
    s->frontPolygonMode = uint8_t(r.polygon_front & 0xF);
    s->backPolygonMode = uint8_t(r.polygon_back & 0xF);
    const GLenum rm = ctx->state.render_mode;
    if (rm == GL_FEEDBACK || rm == GL_SELECT) {
        s->triangleFn = rm == GL_FEEDBACK ? &__glSoftFeedbackTriangle : &__glSoftSelectTriangle;
        s->polygonFillFn = nullptr;
        return;
    }
    s->triangleFn = &__glSoftTriangleByPolygonMode;
    s->polygonFillFn = ctx->state.enables.polygon_smooth ? &RasterTriangle : &__glSoftFillTriangle;
    if (m & kModeFog) {
        // The fog function takes the fill's place, and the plain or antialiased fill it wraps is
        // kept in polygonFillFnSaved.
        s->polygonFillFnSaved = s->polygonFillFn;
        s->polygonFillFn = (m & kModeSmoothFog) ? &__glSoftFogTriangleSmooth : &__glSoftFogTriangleFlat;
    }
}

void __glSoftChooseDepthTest(GlContext* ctx) {
    SoftRasterState* s = SoftState(ctx);
    const GlRasterState& r = ctx->state.raster;
    auto* z = SoftRecord<SoftDepthBuffer>(ctx->draw_drawable, 6);
    // An invalid function becomes 7, the index of GL_ALWAYS.
    const uint32_t func = r.depth_func >= GL_NEVER && r.depth_func <= GL_ALWAYS ? r.depth_func - GL_NEVER : 7;
    // The index packs three choices: GL_LEQUAL is 3, a 32-bit buffer adds 16 for 19, and switching
    // depth writes off adds 8 for 27. The largest sum is 31, the last slot the mask below allows.
    const uint32_t index = func + (r.depth_write ? 0 : 8) + (z && z->loc.bitsPerPixel > 16 ? 16 : 0);
    // Without a depth record only the context's own choice is updated, using the index for 16 bits
    // or fewer.
    if (z) {
        z->func = r.depth_func;
        z->testIndex = index;
        __glSoftPickDepthTest(ctx, z, index);
    }
    s->depthTestPtr = index;
    s->depthTestPtrFn = __glDepthTestPtrTable[index & 31];
    ++s->depthPicks;
}

void __glSoftPickFogFn(GlContext* ctx) { SoftState(ctx)->fogPixelFn = &__glSoftFogFragment; }

