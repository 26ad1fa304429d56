// The group derivations of state validation: each compares the items its
// change bits announce with the validated copy, copies what differs, drops
// the bits of items that did not change, and computes the values that
// depend on several settings.
#include "OpenGLCore/core/gl_derive.h"

#include <cstring>
#include <type_traits>

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/core/gl_marks.h"

namespace {

// Floats compare as floats, except that the same NaN twice is no change
// (a NaN would otherwise count as changed at every validation).
bool SameFloats(const float* a, const float* b, size_t n) {
    // The byte test runs only for values that compare unequal, so 0.0 against -0.0 is no change
    // and the copy keeps its old sign, while two NaNs with different bits count as a change.
    for (size_t i = 0; i < n; ++i)
        if (!(a[i] == b[i]) && std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return false;
    return true;
}
// The element type picks the comparison at compile time. Floats and float arrays go through
// SameFloats; whole structs are compared as bytes, so a float inside a struct gets no NaN or
// signed-zero treatment.
template <class T>
bool Same(const T& a, const T& b) {
    if constexpr (std::is_same_v<std::remove_all_extents_t<T>, float>)
        return SameFloats(reinterpret_cast<const float*>(&a), reinterpret_cast<const float*>(&b), sizeof(T) / 4);
    else
        return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// One item of the common rule: one or two fields under one bit.
template <class A>
void Item(uint32_t& w, uint32_t bit, const A& a, A& va) {
    if (!(w & bit)) return;
    if (Same(a, va))
        w &= ~bit;
    else
        std::memcpy(&va, &a, sizeof(A));
}
// One differing field is enough to copy both and keep the bit: a new alpha reference with the same
// alpha function still leaves 0x4 set.
template <class A, class B>
void Item(uint32_t& w, uint32_t bit, const A& a, A& va, const B& b, B& vb) {
    if (!(w & bit)) return;
    if (Same(a, va) && Same(b, vb)) {
        w &= ~bit;
    } else {
        std::memcpy(&va, &a, sizeof(A));
        std::memcpy(&vb, &b, sizeof(B));
    }
}

// Stores a narrowed group word (1-9): ORed into its accumulated copy, or
// its summary bit cleared.
void Store(GlContext* ctx, int word, uint32_t w) {
    // Words count from 1 but are stored from 0: word 3 lives in group[2] and has summary bit 1 <<
    // 3 = 0x8. The accumulated copy only gathers bits here, so it can hold items from several
    // validations.
    GlStateGroups& s = ctx->state;
    s.group[word - 1] = w;
    if (w)
        s.acc_group[word - 1] |= w;
    else
        s.summary &= ~(1u << word);
}

// Capped at 8, the size of the per-unit arrays in GlChangeMarks and GlDerivedState.
uint32_t Units(const GlContext* ctx) { return ctx->impl.max_texture_units < 8 ? ctx->impl.max_texture_units : 8; }
uint32_t Lights(const GlContext* ctx) { return ctx->impl.max_lights < kGlLightSlots ? ctx->impl.max_lights : kGlLightSlots; }

struct StencilFunc {
    GLenum func;
    int32_t ref;
    uint32_t mask;
};
struct StencilOps {
    GLenum fail, zfail, zpass;
};
StencilFunc FuncOf(const GlStencilFace& f) { return {f.func, f.ref, f.value_mask}; }
StencilOps OpsOf(const GlStencilFace& f) { return {f.fail, f.zfail, f.zpass}; }

// The effective stencil items under one bit each.
void StencilItem(uint32_t& w, uint32_t bit, GlStencilFace& valid, const GlStencilFace& app, bool ops) {
    if (!(w & bit)) return;
    // ops picks the half of the face the bit covers. The write mask belongs to neither half and
    // has its own bit in __glDeriveRasterState.
    bool same = ops ? Same(OpsOf(app), OpsOf(valid)) : Same(FuncOf(app), FuncOf(valid));
    if (same) {
        w &= ~bit;
    } else if (ops) {
        // Only this half is copied. Copying the whole face would make the comparison for the other
        // half come out equal and lose its change bit.
        valid.fail = app.fail, valid.zfail = app.zfail, valid.zpass = app.zpass;
    } else {
        valid.func = app.func, valid.ref = app.ref, valid.value_mask = app.value_mask;
    }
}

// Brings the stored sampler targets of one side (0 vertex, 1 fragment) in line with what its
// program samples, and marks the units whose target moved for __glDeriveTextureUnitState. A side
// out of force wants 0 on each unit.
void SyncSide(GlContext* ctx, int side) {
    GlDerivedState& d = ctx->derived;
    const bool in_force = d.program_in_force[side] != 0;
    for (uint32_t u = 0; u < Units(ctx); ++u) {
        uint32_t want = in_force ? d.program_target[side][u] : 0;
        if (want == d.sampler_target[side][u]) continue;
        d.sampler_target[side][u] = want;
        __glMarkUnit(ctx, u, 0x1);
        // A unit that is now sampled also gets the bits that __glDeriveTextureUnitState adds for a
        // new target; one that lost its target needs only 0x1.
        if (want) __glMarkUnit(ctx, u, 0x6, 0x3FFFF);
    }
}

// The targets the program of a side samples, from the back end.
void AskSamplerTargets(GlContext* ctx, int side) {
    // The array is zeroed first because the hook runs only with a program in force; without one
    // the side samples nothing. Callers therefore set program_in_force before this call.
    GlDerivedState& d = ctx->derived;
    std::memset(d.program_target[side], 0, sizeof d.program_target[side]);
    if (d.program_in_force[side])
        ctx->hooks.slot[kHookSamplerTargets](ctx, static_cast<uintptr_t>(side),
                                             reinterpret_cast<uintptr_t>(d.program_target[side]), 0, 0);
}

}  // namespace

void __glDeriveRasterState(GlContext* ctx, GlStateGroups* app, GlStateGroups* valid) {
    uint32_t w = app->group[0];
    GlRasterState &a = app->raster, &v = valid->raster;
    GlEnableState &ae = app->enables, &ve = valid->enables;
    // 0x1FE0000 is bits 17 to 24, which include the stencil test. The effective set must be
    // settled before the StencilItem calls, because they compare it and not the sets it is chosen
    // from.
    if (w & 0x1FE0000) {
        const bool two_side = ae.stencil_test && ae.stencil_two_side;
        // With stencil_two_side on, turning on stencil_test may announce only 0x800000 yet swaps
        // the whole set. All six effective bits (0x7E0000) are then raised, and the items that
        // prove equal drop theirs again below.
        const GlStencilSet& effective = two_side ? a.stencil_two_side : a.stencil_separate;
        // Switching sets (the stencil test toggled under the two-side test)
        // changes the effective items too: they are compared below.
        if (std::memcmp(&effective, &a.stencil_effective, sizeof effective) != 0) w |= 0x7E0000;
        a.stencil_effective = effective;
    }
    Item(w, 0x1, app->viewport, valid->viewport);
    Item(w, 0x2, a.depth_near, v.depth_near, a.depth_far, v.depth_far);
    Item(w, 0x4, a.alpha_func, v.alpha_func, a.alpha_ref, v.alpha_ref);
    Item(w, 0x8, ae.alpha_test, ve.alpha_test);
    Item(w, 0x10, a.blend_color, v.blend_color);
    // Four factors share one bit and Item takes at most two fields, so arrays gather them for one
    // comparison. Changing only blend_dst_alpha keeps 0x20 and copies all four.
    if (w & 0x20) {
        const GLenum fa[4] = {a.blend_src_rgb, a.blend_dst_rgb, a.blend_src_alpha, a.blend_dst_alpha};
        const GLenum fv[4] = {v.blend_src_rgb, v.blend_dst_rgb, v.blend_src_alpha, v.blend_dst_alpha};
        if (Same(fa, fv)) {
            w &= ~0x20u;
        } else {
            v.blend_src_rgb = a.blend_src_rgb, v.blend_dst_rgb = a.blend_dst_rgb;
            v.blend_src_alpha = a.blend_src_alpha, v.blend_dst_alpha = a.blend_dst_alpha;
        }
    }
    Item(w, 0x40, a.blend_eq_rgb, v.blend_eq_rgb, a.blend_eq_alpha, v.blend_eq_alpha);
    Item(w, 0x80, ae.blend, ve.blend);
    Item(w, 0x100, a.logic_op, v.logic_op);
    Item(w, 0x200, ae.logic_op, ve.logic_op);
    Item(w, 0x400, a.clear_color, v.clear_color);
    Item(w, 0x800, a.color_write, v.color_write);
    Item(w, 0x1000, ae.dither, ve.dither);
    Item(w, 0x2000, a.depth_func, v.depth_func);
    Item(w, 0x4000, a.depth_write, v.depth_write);
    Item(w, 0x8000, ae.depth_test, ve.depth_test);
    Item(w, 0x10000, a.depth_clear, v.depth_clear);
    StencilItem(w, 0x20000, v.stencil_effective.front, a.stencil_effective.front, false);
    StencilItem(w, 0x40000, v.stencil_effective.front, a.stencil_effective.front, true);
    StencilItem(w, 0x80000, v.stencil_effective.back, a.stencil_effective.back, false);
    StencilItem(w, 0x100000, v.stencil_effective.back, a.stencil_effective.back, true);
    Item(w, 0x200000, a.stencil_effective.front.write_mask, v.stencil_effective.front.write_mask);
    Item(w, 0x400000, a.stencil_effective.back.write_mask, v.stencil_effective.back.write_mask);
    Item(w, 0x800000, ae.stencil_test, ve.stencil_test);
    Item(w, 0x1000000, a.stencil_clear, v.stencil_clear);
    Item(w, 0x2000000, app->scissor, valid->scissor);
    Item(w, 0x4000000, ae.scissor_test, ve.scissor_test);
    Item(w, 0x8000000, a.clear_accum, v.clear_accum);
    Item(w, 0x10000000, a.depth_bounds, v.depth_bounds);
    Item(w, 0x20000000, ae.depth_bounds_test, ve.depth_bounds_test);
    Store(ctx, 1, w);
}

void __glDerivePrimitiveState(GlContext* ctx, GlStateGroups* app, GlStateGroups* valid) {
    // A bit with no Item below, such as 0x40 or 0x20000, is neither compared nor dropped and goes
    // on to Store as it came.
    uint32_t w = app->group[1];
    GlRasterState &a = app->raster, &v = valid->raster;
    GlEnableState &ae = app->enables, &ve = valid->enables;
    GlFogState &af = app->fog, &vf = valid->fog;
    Item(w, 0x1, af.color, vf.color);
    Item(w, 0x2, af.index, vf.index);
    Item(w, 0x4, af.density, vf.density);
    Item(w, 0x8, af.start, vf.start);
    Item(w, 0x10, af.end, vf.end);
    Item(w, 0x20, af.mode, vf.mode);
    Item(w, 0x80, ae.fog, ve.fog);
    Item(w, 0x100, a.front_face, v.front_face);
    Item(w, 0x200, a.cull_face, v.cull_face);
    Item(w, 0x400, ae.cull_face, ve.cull_face);
    Item(w, 0x800, a.polygon_front, v.polygon_front, a.polygon_back, v.polygon_back);
    Item(w, 0x1000, a.offset_factor, v.offset_factor, a.offset_units, v.offset_units);
    Item(w, 0x2000, ae.offset_point, ve.offset_point);
    Item(w, 0x4000, ae.offset_line, ve.offset_line);
    Item(w, 0x8000, ae.offset_fill, ve.offset_fill);
    Item(w, 0x10000, ae.polygon_smooth, ve.polygon_smooth);
    Item(w, 0x40000, ae.polygon_stipple, ve.polygon_stipple);
    Item(w, 0x80000, a.line_width, v.line_width);
    Item(w, 0x100000, ae.line_smooth, ve.line_smooth);
    Item(w, 0x200000, a.stipple_pattern, v.stipple_pattern, a.stipple_factor, v.stipple_factor);
    Item(w, 0x400000, ae.line_stipple_active, ve.line_stipple_active);
    Item(w, 0x800000, a.point_size, v.point_size);
    Item(w, 0x1000000, ae.point_smooth, ve.point_smooth);
    Item(w, 0x2000000, a.point_min, v.point_min);
    Item(w, 0x4000000, a.point_max, v.point_max);
    Item(w, 0x8000000, a.point_fade, v.point_fade);
    Item(w, 0x10000000, a.point_attenuation, v.point_attenuation);
    Item(w, 0x20000000, ae.point_sprite, ve.point_sprite);
    Item(w, 0x40000000, a.sprite_origin, v.sprite_origin);
    Store(ctx, 2, w);
}

void __glDeriveTransformState(GlContext* ctx, GlStateGroups* app, GlStateGroups* valid) {
    // The low bits 0x1, 0x2 and 0x4 have no Item here. If one is set, the word stays nonzero and
    // its summary bit is kept.
    uint32_t w = app->group[2];
    GlRasterState &a = app->raster, &v = valid->raster;
    GlEnableState &ae = app->enables, &ve = valid->enables;
    Item(w, 0x8, ae.normalize, ve.normalize);
    Item(w, 0x10, ae.rescale_normal, ve.rescale_normal);
    Item(w, 0x20, a.sample_coverage, v.sample_coverage, a.sample_invert, v.sample_invert);
    Item(w, 0x40, ae.multisample, ve.multisample);
    Item(w, 0x80, ae.alpha_to_coverage, ve.alpha_to_coverage);
    Item(w, 0x100, ae.alpha_to_one, ve.alpha_to_one);
    Item(w, 0x200, ae.sample_coverage, ve.sample_coverage);
    Item(w, 0x2000, ae.color_sum, ve.color_sum);
    Store(ctx, 3, w);
}

void __glDeriveLightingState(GlContext* ctx, GlStateGroups* app, GlStateGroups* valid) {
    uint32_t w = app->group[3];
    GlLightingState &a = app->lighting, &v = valid->lighting;
    Item(w, 0x1, a.shade_model, v.shade_model);
    Item(w, 0x2, app->enables.lighting, valid->enables.lighting);
    Item(w, 0x4, a.model_ambient, v.model_ambient);
    Item(w, 0x8, a.local_viewer, v.local_viewer);
    Item(w, 0x10, a.two_side, v.two_side);
    Item(w, 0x20, a.color_control, v.color_control);
    for (int back = 0; back < 2; ++back) {
        const GlMaterial& m = back ? a.back : a.front;
        GlMaterial& vm = back ? v.back : v.front;
        // The back face uses the same six bits six places higher: specular is 0x100 in front and
        // 0x100 << 6 = 0x4000 behind. The back range ends at 0x20000, right below the
        // colour-material bits.
        const int shift = back ? 6 : 0;
        Item(w, 0x40u << shift, m.indexes, vm.indexes);
        Item(w, 0x80u << shift, m.emission, vm.emission);
        Item(w, 0x100u << shift, m.specular, vm.specular);
        Item(w, 0x200u << shift, m.shininess, vm.shininess);
        Item(w, 0x400u << shift, m.ambient, vm.ambient);
        Item(w, 0x800u << shift, m.diffuse, vm.diffuse);
    }
    Item(w, 0x40000, a.cm_face, v.cm_face, a.cm_mode, v.cm_mode);
    Item(w, 0x80000, app->enables.color_material, valid->enables.color_material);
    Store(ctx, 4, w);
}

void __glDeriveLightState(GlContext* ctx, GlStateGroups* app, GlStateGroups* valid) {
    // Narrowing works on two levels. This word has one bit per light, and marks.light says which
    // settings of that light changed; a light whose own word ends at zero loses its bit here.
    uint32_t lights = app->group[4];
    for (uint32_t i = 0; i < Lights(ctx); ++i) {
        if (!(lights & (1u << i))) continue;
        uint32_t w = ctx->marks.light[i];
        const GlLight& a = app->lighting.light[i];
        GlLight& v = valid->lighting.light[i];
        Item(w, 0x1, app->enables.light[i], valid->enables.light[i]);
        Item(w, 0x2, a.ambient, v.ambient);
        Item(w, 0x4, a.diffuse, v.diffuse);
        Item(w, 0x8, a.specular, v.specular);
        Item(w, 0x10, a.eye_position, v.eye_position);
        Item(w, 0x100, a.eye_direction, v.eye_direction);
        Item(w, 0x200, a.exponent, v.exponent);
        Item(w, 0x400, a.cutoff, v.cutoff);
        for (uint32_t k = 0; k < 3; ++k) Item(w, 0x20u << k, a.attenuation[k], v.attenuation[k]);
        ctx->marks.light[i] = w;
        if (w)
            ctx->marks.acc_light[i] |= w;
        else
            lights &= ~(1u << i);
    }
    Store(ctx, 5, lights);
}

void __glDeriveClipPlaneState(GlContext* ctx, GlStateGroups* app, GlStateGroups* valid) {
    uint32_t w = app->group[5];
    for (uint32_t i = 0; i < kGlClipPlanes; ++i) {
        Item(w, 1u << i, app->raster.clip_planes[i], valid->raster.clip_planes[i]);
        // The enable of plane i sits 16 bits above its equation: plane 2 uses 0x4 and 0x40000.
        const uint32_t bit = 1u << (i + 16);
        if (!(w & bit)) continue;
        uint32_t& vm = valid->enables.clip_plane_mask;
        const uint32_t on = app->enables.clip_plane_mask & (1u << i);
        // Only this plane's bit of the shared mask is compared and merged. With a validated mask
        // of 0x5 and plane 1 newly on, on is 0x2 and the mask becomes 0x7.
        if (on == (vm & (1u << i)))
            w &= ~bit;
        else
            vm = (vm & ~(1u << i)) | on;
    }
    Store(ctx, 6, w);
}

void __glDeriveProgramState(GlContext* ctx, GlStateGroups* app, GlStateGroups* valid) {
    // Runs before the group word and the enables are read, so what it changes in them counts in
    // this same pass.
    __glModules().update_programs_in_force(ctx);
    uint32_t w = app->group[8];
    GlEnableState &ae = app->enables, &ve = valid->enables;
    Item(w, 0x1, ae.vertex_program, ve.vertex_program);
    Item(w, 0x800, ae.vertex_shader, ve.vertex_shader);
    Item(w, 0x2, ae.vertex_program_point_size, ve.vertex_program_point_size);
    Item(w, 0x4, ae.vertex_program_two_side, ve.vertex_program_two_side);
    Item(w, 0x8, ae.fragment_program, ve.fragment_program);
    Item(w, 0x2000, ae.fragment_shader, ve.fragment_shader);
    GlDerivedState& d = ctx->derived;
    const uint32_t vertex = (ae.vertex_program || ae.vertex_shader) ? 1 : 0;
    const uint32_t fragment = (ae.fragment_program || ae.fragment_shader) ? 1 : 0;
    // The back end is asked when the side goes in or out of force, or when 0x10000 or 0x40000 is
    // set; no Item covers those two, so they reach Store. The order matters: the ask and the sync
    // both read program_in_force, and the sync compares the targets the ask has just written.
    if (vertex != d.program_in_force[0] || (w & 0x50000)) {
        d.program_in_force[0] = vertex;
        AskSamplerTargets(ctx, 0);
        __glSyncVertexSamplerTargets(ctx);
    }
    if (fragment != d.program_in_force[1] || (w & 0xA0000)) {
        d.program_in_force[1] = fragment;
        AskSamplerTargets(ctx, 1);
        __glSyncFragmentSamplerTargets(ctx);
    }
    // The two lowest flags are rewritten on each pass: a fragment side alone gives 0x2, both sides
    // 0x3. Other flags, such as the conflict flag 0x40000, are kept.
    ctx->marks.be_flags = (ctx->marks.be_flags & ~0x3u) | vertex | (fragment << 1);
    Store(ctx, 9, w);
}

void __glSyncVertexSamplerTargets(GlContext* ctx) { SyncSide(ctx, 0); }
void __glSyncFragmentSamplerTargets(GlContext* ctx) { SyncSide(ctx, 1); }
// Makes the side look out of force for one sync, which sets its stored targets to 0.
// program_target is left alone, so a later __glSyncVertexSamplerTargets can bring them back
// without asking the back end.
void __glClearVertexSamplerTargets(GlContext* ctx) {
    uint32_t keep = ctx->derived.program_in_force[0];
    ctx->derived.program_in_force[0] = 0;
    SyncSide(ctx, 0);
    ctx->derived.program_in_force[0] = keep;
}
void __glClearFragmentSamplerTargets(GlContext* ctx) {
    uint32_t keep = ctx->derived.program_in_force[1];
    ctx->derived.program_in_force[1] = 0;
    SyncSide(ctx, 1);
    ctx->derived.program_in_force[1] = keep;
}
void __glRefreshSamplerTargets(GlContext* ctx) {
    AskSamplerTargets(ctx, 0);
    __glSyncVertexSamplerTargets(ctx);
    AskSamplerTargets(ctx, 1);
    __glSyncFragmentSamplerTargets(ctx);
}

// Settles each marked unit's target, looks for a complete object on it, and widens or narrows the
// unit's two change words to match. It reads the stored sampler targets, so __glDeriveProgramState
// has to run first for a new program to count in the same pass.
void __glDeriveTextureUnitState(GlContext* ctx, GlStateGroups* app, GlStateGroups* valid) {
    uint32_t units = app->group[6];
    GlDerivedState& d = ctx->derived;
    const GlModuleServices& m = __glModules();
    for (uint32_t i = 0; i < Units(ctx); ++i) {
        if (!(units & (1u << i))) continue;
        uint32_t a = ctx->marks.unit[i][0], b = ctx->marks.unit[i][1];
        // The target: fixed function and program must agree.
        const uint32_t fixed = app->enables.unit[i].target_in_force;
        // A fragment target hides a vertex one on the same unit.
        const uint32_t program = d.sampler_target[1][i] ? d.sampler_target[1][i] : d.sampler_target[0][i];
        uint32_t target;
        // 0 means no demand, so only two different nonzero targets conflict. Fixed 2 and program 3
        // leave the unit without a target and raise an error; 0 and 3 give 3.
        if (fixed && program && fixed != program) {
            __glSetError(GL_INVALID_OPERATION);
            target = kTargetNone;
            d.conflict_units |= 1u << i;
        } else {
            target = fixed ? fixed : program;
            d.conflict_units &= ~(1u << i);
        }
        // The object: the bound one when complete.
        d.unit[i] = {kTargetNone, nullptr};
        // The unit starts empty and gets an object only if complete_texture returns one, so an
        // incomplete texture ends like no target at all.
        d.complete_units &= ~(1u << i);
        if (target) {
            if (void* object = m.complete_texture(ctx, i, target)) {
                d.unit[i] = {target, object};
                d.complete_units |= 1u << i;
            }
        }
        // The comparison uses the target left after the completeness test: a texture that becomes
        // incomplete moves it to none and raises 0x1 though the chosen target is the same.
        if (d.unit[i].target != d.valid_target[i]) {
            d.valid_target[i] = d.unit[i].target;
            a |= 0x1;
        }
        if (a & 0x1) {
            a |= 0x6;
            if (d.unit[i].target) b |= 0x3FFFF;
        }
        for (uint32_t k = 0; k < 4; ++k)
            Item(a, 0x20u << k, app->enables.unit[i].gen[k], valid->enables.unit[i].gen[k]);
        // Without an object the low 18 bits have nothing to describe, so even those marked before
        // this pass are cleared.
        if (!d.unit[i].object) b &= ~0x3FFFFu;
        void* old_object = d.valid_object[i];
        if (d.unit[i].object != old_object) {
            // A different object raises 0x4 unless both objects exist and share a surface.
            // valid_object takes the new pointer either way, so the next pass compares against it.
            a |= 0x4;
            if (old_object && d.unit[i].object && m.same_texture_surface(ctx, old_object, d.unit[i].object))
                a &= ~0x4u;
            d.valid_object[i] = d.unit[i].object;
        }
        ctx->marks.unit[i][0] = a;
        ctx->marks.unit[i][1] = b;
        if (a || b) {
            ctx->marks.acc_unit[i][0] |= a;
            ctx->marks.acc_unit[i][1] |= b;
        } else {
            units &= ~(1u << i);
        }
    }
    // A unit skipped above keeps its conflict bit from an earlier pass, so the flag reflects more
    // than the units just visited. Without a program record it stays clear.
    if (d.program_record && d.conflict_units)
        ctx->marks.be_flags |= 0x40000;
    else
        ctx->marks.be_flags &= ~0x40000u;
    Store(ctx, 7, units);
}
