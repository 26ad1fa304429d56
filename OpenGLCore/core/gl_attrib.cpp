/*
 * Saves groups of GL state on a server and a client attribute stack, puts them back, and copies
 * groups from one context to another. A push brings the live state up to date, fills the record at
 * the stack top and then advances the top; a pop steps back and writes the record's groups into
 * the context, marking what changed for the back end. A context copy builds a temporary record
 * from the source and runs it through the same restore code as a server pop. Records and their
 * blocks survive a pop and are reused by the next push at that depth, until the stacks are freed.
 * The pointer arrays must be allocated before a push can succeed.
 */
#include "OpenGLCore/core/gl_attrib.h"

#include <cstring>

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/core/gl_marks.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/core/gl_state_enums.h"

// One server stack entry: the state of every group a push may save.
struct GlAttribRecord {
    // Groups chosen by the push. A pop trusts only the fields these bits cover, since the rest may
    // still hold values from an earlier push at the same depth.
    GLbitfield mask;
    GlEnableState enables;      // always saved whole
    uint32_t requested, applied;
    GlRasterState raster;
    GlLightingState lighting;
    GlFogState fog;
    int32_t viewport[4];
    int32_t scissor[4];
    uint32_t draw_buffer, read_buffer;
    float current_color[4];
    float current_normal[3];
    GLenum matrix_mode;
    // This block and the two below belong to the record when it sits on the stack: allocated by
    // the first push that needs them, kept across pops and freed with the stacks. In the temporary
    // record of a context copy, this one and pixel_mode point into the source's live memory
    // instead.
    void* current_values;       // the vertex module's current values and raster position
    size_t current_bytes;
    void* texture_units;        // the texture module's units: bindings, parameters, unit state
    size_t texture_bytes;
    void* pixel_mode;           // the pixel module's transfer modes and map flags
    size_t pixel_mode_bytes;
};

// One client stack entry, reused across pushes like a server record. The two words after the mask
// are stored by every push but written back only under the vertex array bit.
struct GlClientAttribRecord {
    GLbitfield mask;
    uint32_t enabled_arrays;
    uint32_t client_active_unit;
    void* arrays;  // the vertex module's client arrays
    size_t array_bytes;
    void* pixel_store;  // the pixel module's pack and unpack store modes
    size_t pixel_store_bytes;
};

namespace {

// GL_EVAL_BIT (0x10000) and GL_LIST_BIT (0x20000) save nothing yet: their
// state has no module.
constexpr GLbitfield kAccum = 0x200, kColor = 0x4000, kCurrent = 0x1, kDepth = 0x100, kEnable = 0x2000,
                     kFog = 0x80, kHint = 0x8000, kLighting = 0x40, kLine = 0x4,
                     kPixelMode = 0x20, kPoint = 0x2, kPolygon = 0x8, kStipple = 0x10, kScissor = 0x80000,
                     kStencil = 0x400, kTexture = 0x40000, kTransform = 0x1000, kViewport = 0x800;
constexpr GLbitfield kClientPixelStore = 0x1, kClientVertexArray = 0x2;
// An all-ones mask becomes 0x00FFFFFF here, which drops GL_MULTISAMPLE_BIT (0x20000000), so the
// multisample block of Restore runs only for pops.
constexpr GLbitfield kCopyMask = 0x00FFFFFF;  // multisample state is never copied
// Each of these slots is called after the state it concerns has been written, so that the hook
// finds the new values in the context.
constexpr uint32_t kHookDrawBuffer = 31, kHookReadBuffer = 32, kHookPixelStore = 34, kHookPixelZoom = 35,
                   kHookPixelZoomAlso = 37, kHookLightingChanged = 38, kHookActiveTexture = 88,
                   kHookClientActiveTexture = 89;

// The same limit sizes the pointer array, bounds the push and bounds the freeing loop, so it must
// not change while the stacks exist.
uint32_t ServerCapacity(const GlContext* ctx) { return ctx->impl.limits[kImplLimitAttribStack]; }
uint32_t ClientCapacity(const GlContext* ctx) { return ctx->impl.limits[kImplLimitClientAttribStack]; }

void Hook(GlContext* ctx, uint32_t slot, uintptr_t a = 0) { ctx->hooks.slot[slot](ctx, a, 0, 0, 0); }

// Copies a module region into a record's block, allocating it once.
bool SaveRegion(GlContext* ctx, uint32_t which, void** block, size_t* bytes) {
    size_t n = 0;
    void* live = __glModules().attrib_region(ctx, which, &n);
    // A region that is absent or empty counts as saved, so the push goes on. In a fresh record the
    // block then stays null and RestoreRegion leaves the live state alone.
    if (!live || n == 0) return true;
    if (!*block) {
        *block = ctx->os.alloc(ctx, n);
        if (!*block) return false;
        *bytes = n;
    }
    // The copy is cut to the smaller size, so a reused block is never overrun: with 64 bytes
    // allocated and a live region of 80, only 64 are copied, and RestoreRegion later refuses the
    // block because 80 differs from 64.
    std::memcpy(*block, live, n < *bytes ? n : *bytes);
    return true;
}

// Saves the texture units into a record's block, allocating it once.
bool SaveTextureUnits(GlContext* ctx, GlAttribRecord* rec) {
    // With a null destination the module only reports how many bytes it needs.
    const size_t n = __glModules().save_texture_units(ctx, nullptr);
    if (n == 0) return true;
    if (!rec->texture_units) {
        rec->texture_units = ctx->os.alloc(ctx, n);
        if (!rec->texture_units) return false;
        rec->texture_bytes = n;
    }
    // The save call is given no length to stop at, so the block is handed over only when its size
    // is exactly what the module needs now.
    if (rec->texture_bytes == n) __glModules().save_texture_units(ctx, rec->texture_units);
    return true;
}

// Copies a block back only when its size equals the live region's, so a partial state is never
// written. Regions 2 and 3 are reported to their module afterwards; region 1 does not come through
// here, as client arrays have their own restore call.
void RestoreRegion(GlContext* ctx, uint32_t which, const void* block, size_t bytes) {
    size_t n = 0;
    void* live = __glModules().attrib_region(ctx, which, &n);
    if (!live || !block || n != bytes) return;
    std::memcpy(live, block, n);
    if (which >= 2) __glModules().attrib_region_restored(ctx, which);
}

// Reads the fixed-size state into a record. It allocates nothing and cannot fail; the
// variable-size blocks (current values, texture units, pixel modes) are the caller's job.
void Snapshot(GlContext* ctx, GlAttribRecord* rec, GLbitfield mask) {
    const GlStateGroups& s = ctx->state;
    rec->enables = s.enables;
    rec->requested = s.raster.requested;
    rec->applied = s.raster.applied;
    // The raster state is saved whole if any group needs part of it, and Restore picks out the
    // fields of each group. A group that reads rec.raster in Restore must therefore be listed
    // here, or it would restore stale or zero values.
    if (mask & (kAccum | kColor | kDepth | kHint | kLine | kPoint | kPolygon | kStipple | kStencil | kTransform |
                kViewport | GL_MULTISAMPLE_BIT | kPixelMode))
        rec->raster = s.raster;
    if (mask & kLighting) rec->lighting = s.lighting;
    if (mask & kFog) rec->fog = s.fog;
    if (mask & kViewport) std::memcpy(rec->viewport, s.viewport, sizeof rec->viewport);
    if (mask & kScissor) std::memcpy(rec->scissor, s.scissor, sizeof rec->scissor);
    if (mask & kColor) rec->draw_buffer = s.draw_buffer;
    if (mask & kPixelMode) rec->read_buffer = s.read_buffer;
    if (mask & kCurrent) {
        std::memcpy(rec->current_color, s.current_color, sizeof rec->current_color);
        std::memcpy(rec->current_normal, s.current_normal, sizeof rec->current_normal);
    }
    // The matrix mode lives with the transforms, not in the state groups, and goes back through
    // __glInstallMatrixMode instead of a plain store.
    if (mask & kTransform) rec->matrix_mode = ctx->xform.mode;
}

// Replaces bits b of a word by those of another.
void Take(uint32_t& word, uint32_t from, uint32_t bits) { word = (word & ~bits) | (from & bits); }

// Marks every light slot, enabled or not, because a restore may have switched any of them on or
// off.
void MarkLights(GlContext* ctx) {
    for (uint32_t light = 0; light < kGlLightSlots; ++light) __glMarkLight(ctx, light, 0x1);
}

// Puts the groups of mask back from a record (a pop) or from another
// context's live state (a copy, `copy` true).
void Restore(GlContext* ctx, const GlAttribRecord& rec, GLbitfield mask, bool copy) {
    GlStateGroups& s = ctx->state;
    GlRasterState& r = s.raster;
    GlEnableState& e = s.enables;
    const GlRasterState& o = rec.raster;
    const GlEnableState& oe = rec.enables;
    // Collects the request bits of the groups being restored. They are merged into the requested
    // and applied words once, after all groups are done.
    uint32_t request = 0;
    if (mask & kAccum) {
        std::memcpy(r.clear_accum, o.clear_accum, sizeof r.clear_accum);
        __glMarkWord(ctx, 1, 0x8000000);
    }
    if (mask & kColor) {
        r.alpha_func = o.alpha_func, r.alpha_ref = o.alpha_ref;
        r.blend_eq_rgb = o.blend_eq_rgb, r.blend_eq_alpha = o.blend_eq_alpha;
        r.blend_src_rgb = o.blend_src_rgb, r.blend_dst_rgb = o.blend_dst_rgb;
        r.blend_src_alpha = o.blend_src_alpha, r.blend_dst_alpha = o.blend_dst_alpha;
        std::memcpy(r.blend_color, o.blend_color, sizeof r.blend_color);
        r.logic_op = o.logic_op;
        std::memcpy(r.clear_color, o.clear_color, sizeof r.clear_color);
        r.clear_index = o.clear_index, r.index_mask = o.index_mask;
        std::memcpy(r.color_write, o.color_write, sizeof r.color_write);
        s.draw_buffer = rec.draw_buffer, r.draw_buffer_effective = o.draw_buffer_effective;
        e.alpha_test = oe.alpha_test, e.blend = oe.blend, e.dither = oe.dither, e.logic_op = oe.logic_op;
        e.color_logic_op = oe.color_logic_op, e.index_logic_op = oe.index_logic_op;
        request |= kReqColorWrites;
        __glMarkBackWord(ctx, 8, 0x1);
        Hook(ctx, kHookDrawBuffer);
        __glMarkWord(ctx, 1, 0x1FFC);
    }
    if (mask & kCurrent) {
        std::memcpy(s.current_color, rec.current_color, sizeof s.current_color);
        std::memcpy(s.current_normal, rec.current_normal, sizeof s.current_normal);
        RestoreRegion(ctx, 0, rec.current_values, rec.current_bytes);
        // Clears bits 0x4 and 0x8 of the deferred word and keeps the others: 0xD becomes 0x1. The
        // cast brings the inverted mask back to the word's 16 bits.
        ctx->imm.deferred &= static_cast<uint16_t>(~0xCu);
    }
    if (mask & kDepth) {
        r.depth_func = o.depth_func, r.depth_clear = o.depth_clear;
        // A copy leaves the destination's own depth bounds in place; only a pop restores them.
        if (!copy) std::memcpy(r.depth_bounds, o.depth_bounds, sizeof r.depth_bounds);
        r.depth_write = o.depth_write;
        e.depth_test = oe.depth_test;
        request |= kReqDepthTest | kReqDepthWrite;
        __glMarkWord(ctx, 1, 0x3001E000);
    }
    if (mask & kEnable) {
        e = oe;
        request |= kReqOffsetFill | kReqDepthTest | kReqLineStipple;
        Hook(ctx, kHookLightingChanged);
        __glMarkWord(ctx, 1, 0x24809288);
        __glMarkWord(ctx, 2, 0x155E480);
        __glMarkWord(ctx, 3, 0x3FD8);
        __glMarkWord(ctx, 4, 0x80002);
        // One bit for each clip plane: with 6 planes this is (1 << 6) - 1 = 0x3F, and group 5
        // becomes 0x3F0000. The count must stay below 32 for the shift to be defined.
        const uint32_t planes = (1u << ctx->impl.max_clip_planes) - 1;
        s.group[5] = planes << 16;
        s.summary |= 1u << 6;
        MarkLights(ctx);
        // The enables just replaced include the texture targets of each unit, so the effective
        // target of every unit has to be worked out again.
        for (uint32_t u = 0; u < kGlTextureUnits; ++u) {
            __glUpdateTextureUnitTarget(ctx, u);
            __glMarkUnit(ctx, u, 0x1E1);
        }
        __glMarkWord(ctx, 9, 0x280F);
    }
    if (mask & kFog) {
        s.fog = rec.fog;
        e.fog = oe.fog;
        __glMarkWord(ctx, 2, 0xFF);
    }
    if (mask & kHint) {
        std::memcpy(r.hints, o.hints, sizeof r.hints);
        __glMarkWord(ctx, 3, 0x4000);
    }
    if (mask & kLighting) {
        s.lighting = rec.lighting;
        e.lighting = oe.lighting, e.color_material = oe.color_material;
        std::memcpy(e.light, oe.light, sizeof e.light);
        Hook(ctx, kHookLightingChanged);
        __glMarkWord(ctx, 4, 0xFFFFF);
        MarkLights(ctx);
    }
    if (mask & kLine) {
        // The rounded and quantised widths travel with the width they belong to, so the three stay
        // consistent without being computed again.
        r.line_width = o.line_width, r.line_rounded = o.line_rounded, r.line_quantised = o.line_quantised;
        r.stipple_pattern = o.stipple_pattern, r.stipple_factor = o.stipple_factor;
        e.line_smooth = oe.line_smooth, e.line_stipple = oe.line_stipple;
        e.line_stipple_active = oe.line_stipple_active;
        request |= kReqLineStipple;
        __glMarkWord(ctx, 2, 0x780000);
    }
    if (mask & kPixelMode) {
        // The transfer modes and the read buffer are both in place before the three hooks below
        // run.
        RestoreRegion(ctx, 2, rec.pixel_mode, rec.pixel_mode_bytes);
        s.read_buffer = rec.read_buffer, r.read_buffer_effective = o.read_buffer_effective;
        __glMarkBackWord(ctx, 8, 0x1A);
        Hook(ctx, kHookReadBuffer);
        Hook(ctx, kHookPixelZoom);
        Hook(ctx, kHookPixelZoomAlso);
    }
    if (mask & kPoint) {
        r.point_size = o.point_size, r.point_min = o.point_min, r.point_max = o.point_max;
        r.point_fade = o.point_fade, r.sprite_origin = o.sprite_origin;
        std::memcpy(r.point_attenuation, o.point_attenuation, sizeof r.point_attenuation);
        e.point_smooth = oe.point_smooth;
        __glMarkWord(ctx, 2, 0x7F800000);
    }
    if (mask & kPolygon) {
        r.polygon_front = o.polygon_front, r.polygon_back = o.polygon_back, r.both_fill = o.both_fill;
        r.cull_face = o.cull_face, r.front_face = o.front_face;
        r.offset_factor = o.offset_factor, r.offset_units = o.offset_units;
        e.polygon_smooth = oe.polygon_smooth, e.polygon_stipple = oe.polygon_stipple, e.cull_face = oe.cull_face;
        e.offset_point = oe.offset_point, e.offset_line = oe.offset_line, e.offset_fill = oe.offset_fill;
        request |= kReqOffsetFill;
        __glMarkWord(ctx, 2, 0x5FF00);
    }
    if (mask & kStipple) {
        std::memcpy(r.stipple, o.stipple, sizeof r.stipple);
        // On a copy the pattern travels without its enable, which follows only with the polygon or
        // enable group.
        if (!copy) e.polygon_stipple = oe.polygon_stipple;
        __glMarkWord(ctx, 2, 0x60000);
    }
    if (mask & kScissor) {
        std::memcpy(s.scissor, rec.scissor, sizeof s.scissor);
        if (!copy) e.scissor_test = oe.scissor_test;
        // A pop marks one bit more than a copy, 0x4000000, because only a pop also restores the
        // scissor enable in this block.
        __glMarkWord(ctx, 1, copy ? 0x2000000 : 0x6000000);
    }
    if (mask & kStencil) {
        r.stencil_separate = o.stencil_separate, r.stencil_two_side = o.stencil_two_side;
        r.stencil_effective = o.stencil_effective, r.active_stencil_face = o.active_stencil_face;
        r.stencil_clear = o.stencil_clear;
        e.stencil_test = oe.stencil_test, e.stencil_two_side = oe.stencil_two_side;
        __glMarkWord(ctx, 1, 0x1FE0000);
    }
    if (mask & kTexture) {
        // The last argument tells the module whether this is a copy (1) or a pop (0).
        __glModules().restore_texture_units(ctx, rec.texture_units, copy ? 1 : 0);
        for (uint32_t u = 0; u < kGlTextureUnits; ++u) {
            // Texture generation and target enables must be written before the unit's target is
            // updated, which would otherwise be chosen from the old enables.
            std::memcpy(e.unit[u].gen, oe.unit[u].gen, sizeof e.unit[u].gen);
            std::memcpy(e.unit[u].target, oe.unit[u].target, sizeof e.unit[u].target);
            __glUpdateTextureUnitTarget(ctx, u);
            __glMarkUnit(ctx, u, 0xFFFFFFF6u, 0x3FFFF);
        }
        e.active_unit = oe.active_unit;
        Hook(ctx, kHookActiveTexture, e.active_unit);
    }
    if (mask & kTransform) {
        std::memcpy(r.clip_planes, o.clip_planes, sizeof r.clip_planes);
        e.normalize = oe.normalize, e.rescale_normal = oe.rescale_normal, e.clip_plane_mask = oe.clip_plane_mask;
        __glInstallMatrixMode(ctx, rec.matrix_mode);
        __glMarkWord(ctx, 1, 0x18);
        const uint32_t planes = (1u << ctx->impl.max_clip_planes) - 1;
        // Marks the planes in both halves of the word: with 6 planes, 0x3F003F. This block comes
        // after the enable group's, so when both are restored this wider value replaces 0x3F0000.
        s.group[5] = planes | (planes << 16);
        s.summary |= 1u << 6;
    }
    if (mask & kViewport) {
        std::memcpy(s.viewport, rec.viewport, sizeof s.viewport);
        r.depth_near = o.depth_near, r.depth_far = o.depth_far;
        __glMarkWord(ctx, 1, 0x3);
    }
    if (mask & GL_MULTISAMPLE_BIT) {
        r.sample_coverage = o.sample_coverage, r.sample_invert = o.sample_invert;
        e.multisample = oe.multisample, e.alpha_to_coverage = oe.alpha_to_coverage;
        e.alpha_to_one = oe.alpha_to_one, e.sample_coverage = oe.sample_coverage;
        __glMarkWord(ctx, 3, 0x3E0);
    }
    if (copy) {
        // Take changes only the bits in request. With request 0x4, a live word 0x3 and a saved
        // word 0x6, the result is (0x3 & ~0x4) | (0x6 & 0x4) = 0x7. A copy then makes the whole
        // applied word equal to the requested one.
        Take(r.requested, rec.requested, request);
        r.applied = r.requested;
    } else {
        Take(r.requested, rec.requested, request);
        Take(r.applied, rec.requested, request);
    }
    __glModules().reselect_draw_paths(ctx, 0x3);
    if (!copy) __glUpdateDeferredFlag(ctx);
    // The clip rectangle is computed last, since it must see the restored scissor box and its
    // enable together.
    if (mask & (kEnable | kScissor)) __glComputeWindowClipRect(ctx);
}

GLAPIENTRY void ExecPushAttrib(GLbitfield mask) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    __glFlushPendingWork(ctx);
    // Attributes still deferred are not yet in the live state. They are applied first, or the
    // record would hold older values than those the caller set last.
    if (ctx->imm.deferred) __glModules().apply_deferred_attributes(ctx);
    GlAttribStacks& st = ctx->attrib;
    // A null base means the pointer array could not be allocated, which is reported as out of
    // memory and not as overflow. With a capacity of 16, a push at depth 15 succeeds and one at
    // depth 16 fails.
    if (!st.server_base || __glAttribStackDepth(ctx) >= ServerCapacity(ctx)) {
        __glSetError(st.server_base ? GL_STACK_OVERFLOW : GL_OUT_OF_MEMORY);
        return;
    }
    // A reference to the slot itself, so that a new record is stored in the array and found again
    // by later pushes at this depth.
    GlAttribRecord*& rec = *st.server_top;
    if (!rec) {
        // The record must start zeroed: a null block pointer is how the save functions know that
        // they still have to allocate.
        rec = static_cast<GlAttribRecord*>(ctx->os.calloc(ctx, 1, sizeof(GlAttribRecord)));
        if (!rec) {
            __glSetError(GL_OUT_OF_MEMORY);  // nothing pushed
            return;
        }
    }
    // Everything that can fail happens before the mask and the stack top change, so a failed push
    // leaves the depth as it was. Blocks already allocated stay in the record for the next push.
    if (((mask & kCurrent) && !SaveRegion(ctx, 0, &rec->current_values, &rec->current_bytes)) ||
        ((mask & kTexture) && !SaveTextureUnits(ctx, rec)) ||
        ((mask & kPixelMode) && !SaveRegion(ctx, 2, &rec->pixel_mode, &rec->pixel_mode_bytes))) {
        __glSetError(GL_OUT_OF_MEMORY);
        return;
    }
    rec->mask = mask;
    Snapshot(ctx, rec, mask);
    ++st.server_top;
}

GLAPIENTRY void ExecPopAttrib() {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    __glFlushPendingWork(ctx);
    GlAttribStacks& st = ctx->attrib;
    if (__glAttribStackDepth(ctx) == 0) {
        __glSetError(GL_STACK_UNDERFLOW);
        return;
    }
    // The top points at the next free slot, so it is stepped back before reading. The record stays
    // in its slot for reuse.
    GlAttribRecord* rec = *--st.server_top;
    Restore(ctx, *rec, rec->mask, false);
    rec->mask = 0;
}

GLAPIENTRY void ExecPushClientAttrib(GLbitfield mask) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    __glFlushPendingWork(ctx);
    GlAttribStacks& st = ctx->attrib;
    if (!st.client_base || __glClientAttribStackDepth(ctx) >= ClientCapacity(ctx)) {
        __glSetError(st.client_base ? GL_STACK_OVERFLOW : GL_OUT_OF_MEMORY);
        return;
    }
    GlClientAttribRecord*& rec = *st.client_top;
    if (!rec) {
        rec = static_cast<GlClientAttribRecord*>(ctx->os.calloc(ctx, 1, sizeof(GlClientAttribRecord)));
        if (!rec) {
            __glSetError(GL_OUT_OF_MEMORY);
            return;
        }
    }
    // As on the server stack, both blocks are secured before the mask and top are touched. Client
    // arrays are region 1 and the pixel store modes region 3.
    if (((mask & kClientVertexArray) && !SaveRegion(ctx, 1, &rec->arrays, &rec->array_bytes)) ||
        ((mask & kClientPixelStore) && !SaveRegion(ctx, 3, &rec->pixel_store, &rec->pixel_store_bytes))) {
        __glSetError(GL_OUT_OF_MEMORY);
        return;
    }
    rec->mask = mask;
    rec->enabled_arrays = ctx->state.enables.enabled_arrays;
    rec->client_active_unit = ctx->state.enables.client_active_unit;
    ++st.client_top;
}

GLAPIENTRY void ExecPopClientAttrib() {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    __glFlushPendingWork(ctx);
    GlAttribStacks& st = ctx->attrib;
    if (__glClientAttribStackDepth(ctx) == 0) {
        __glSetError(GL_STACK_UNDERFLOW);
        return;
    }
    GlClientAttribRecord* rec = *--st.client_top;
    // Each half is restored only if its bit was pushed; a mask with neither bit still takes up a
    // stack level.
    if (rec->mask & kClientPixelStore) {
        RestoreRegion(ctx, 3, rec->pixel_store, rec->pixel_store_bytes);
        Hook(ctx, kHookPixelStore);
    }
    if (rec->mask & kClientVertexArray) {
        // The block is null when the vertex module had no region to save; the enable mask and the
        // active unit are restored all the same.
        if (rec->arrays) __glModules().restore_client_arrays(ctx, rec->arrays);
        ctx->state.enables.enabled_arrays = rec->enabled_arrays;
        ctx->state.enables.client_active_unit = rec->client_active_unit;
        // The draw paths depend on the enabled arrays, so they are chosen again once the mask
        // above is back.
        __glModules().reselect_draw_paths(ctx, 0x3);
        Hook(ctx, kHookClientActiveTexture, rec->client_active_unit);
    }
    rec->mask = 0;
}

}  // namespace

// Allocates only the pointer arrays; the records come with the first push at each depth. The
// zeroed entries matter, since a null entry tells a push to allocate and ends the loops of
// __glFreeAttribStacks.
void __glAllocStatePointerStacks(GlContext* ctx) {
    GlAttribStacks& st = ctx->attrib;
    st = GlAttribStacks{};
    st.server_base = static_cast<GlAttribRecord**>(ctx->os.calloc(ctx, ServerCapacity(ctx), sizeof(void*)));
    st.server_top = st.server_base;
    // The client stack is then left null as well. Top and base are equal in both stacks, so depths
    // read as 0, pushes report out of memory and pops report underflow.
    if (!st.server_base) {
        __glSetError(GL_OUT_OF_MEMORY);
        return;
    }
    st.client_base = static_cast<GlClientAttribRecord**>(ctx->os.calloc(ctx, ClientCapacity(ctx), sizeof(void*)));
    st.client_top = st.client_base;
    if (!st.client_base) __glSetError(GL_OUT_OF_MEMORY);
}

// Frees every record ever pushed, not just those below the current top, because popped records
// keep their memory. The final reset leaves both stacks empty and null, so a second call does
// nothing.
void __glFreeAttribStacks(GlContext* ctx) {
    GlAttribStacks& st = ctx->attrib;
    if (st.server_base) {
        // Stopping at the first null entry is enough: slot k can be filled only while the k slots
        // below it are in use, so the records have no gaps.
        for (uint32_t k = 0; k < ServerCapacity(ctx) && st.server_base[k]; ++k) {
            ctx->os.free(ctx, st.server_base[k]->current_values);
            ctx->os.free(ctx, st.server_base[k]->texture_units);
            ctx->os.free(ctx, st.server_base[k]->pixel_mode);
            ctx->os.free(ctx, st.server_base[k]);
        }
        ctx->os.free(ctx, st.server_base);
    }
    if (st.client_base) {
        for (uint32_t k = 0; k < ClientCapacity(ctx) && st.client_base[k]; ++k) {
            ctx->os.free(ctx, st.client_base[k]->arrays);
            ctx->os.free(ctx, st.client_base[k]->pixel_store);
            ctx->os.free(ctx, st.client_base[k]);
        }
        ctx->os.free(ctx, st.client_base);
    }
    st = GlAttribStacks{};
}

uint32_t __glAttribStackDepth(const GlContext* ctx) {
    return static_cast<uint32_t>(ctx->attrib.server_top - ctx->attrib.server_base);
}
// Size of the fixed record alone; the separately allocated blocks are not counted.
size_t __glAttribSavedBytes() { return sizeof(GlAttribRecord); }
uint32_t __glClientAttribStackDepth(const GlContext* ctx) {
    return static_cast<uint32_t>(ctx->attrib.client_top - ctx->attrib.client_base);
}

// Copies the groups of mask from src to dst and returns 1, or returns 0 with neither context
// changed when the source is current on another thread.
int __glCopyContext(GlContext* dst, GlContext* src, GLbitfield mask) {
    // A source current on another thread is that thread's to change: it is
    // neither flushed nor read while it may be drawing.
    if (src != __glGetCurrentContext() && src->thread_slot >= 0) return 0;
    // Both contexts are brought up to date: the source so that the snapshot reads its latest
    // values, the destination so that its earlier work and deferred attributes do not land on top
    // of the copied state.
    for (GlContext* c : {src, dst}) {
        __glFlushPendingWork(c);
        if (c->imm.deferred) __glModules().apply_deferred_attributes(c);
    }
    mask &= kCopyMask;
    GlAttribRecord live{};
    Snapshot(src, &live, mask);
    // These pointers are borrowed from the source, with no copy made in between. They need to stay
    // valid only until Restore returns.
    if (mask & kCurrent) live.current_values = __glModules().attrib_region(src, 0, &live.current_bytes);
    if (mask & kPixelMode) live.pixel_mode = __glModules().attrib_region(src, 2, &live.pixel_mode_bytes);
    if (mask & kTexture) {
        // The source's bindings are taken through a block of the
        // destination's; without memory the bindings stay as they are.
        const size_t n = __glModules().save_texture_units(src, nullptr);
        live.texture_units = n ? dst->os.alloc(dst, n) : nullptr;
        if (live.texture_units) __glModules().save_texture_units(src, live.texture_units);
    }
    Restore(dst, live, mask, true);
    // Only the texture block was allocated here; the other two pointers belong to the source and
    // must not be freed.
    dst->os.free(dst, live.texture_units);
    return 1;
}

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<GlExecEntry>& __glAttribEntries() {
    static const std::vector<GlExecEntry> v = {
        {kSlot_glPushAttrib, __glEntryOf(&ExecPushAttrib)},
        {kSlot_glPopAttrib, __glEntryOf(&ExecPopAttrib)},
        {kSlot_glPushClientAttrib, __glEntryOf(&ExecPushClientAttrib)},
        {kSlot_glPopClientAttrib, __glEntryOf(&ExecPopClientAttrib)},
    };
    return v;
}

// Named entries that run the same code as the dispatch table, so both routes share one stack and
// the same error handling.
GLAPIENTRY void __glim_PushAttrib(GLbitfield mask) { ExecPushAttrib(mask); }
GLAPIENTRY void __glim_PopAttrib() { ExecPopAttrib(); }
