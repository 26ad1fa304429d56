// glEnable, glDisable and glIsEnabled over the capabilities, and the
// client-state switches of the vertex arrays.
#include "OpenGLCore/core/gl_enable.h"

#include "OpenGLCore/core/gl_marks.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/core/gl_state_enums.h"

namespace {

using S = GlEnableState;
// Bits of CapRow::extra: the follow-up work __glSetCapability does once a changed flag has been
// stored and marked.
constexpr uint8_t kRederive = 0x1, kClipRect = 0x2;
constexpr uint32_t kHookColorMaterial = 38;

// Capabilities of the common rule: unchanged returns early, else flush,
// store and mark. Word 8 is the back set's (the imaging enables).
struct CapRow {
    GLenum cap;
    // A pointer to member, so one row serves both the setter, which writes through it, and
    // ExecIsEnabled, which reads through it.
    uint8_t S::*flag;
    // Picks the marking call as well as the word: 8 goes to __glMarkBackWord, every other value to
    // __glMarkWord.
    uint8_t word;
    uint32_t bits;
    uint8_t extra;
    // Index into ctx->hooks.slot. Since 0 means no hook, slot 0 cannot be named from this table.
    uint8_t hook;  // back-end hook, 0 none
};
// Adding a row here makes a capability both settable and queryable, because the setter and
// ExecIsEnabled search this table before their own cases. A capability that needs more than flush,
// store, mark, hook and the extra bits belongs in __glSetCapability instead. Row order carries no
// meaning, as each capability appears once.
const CapRow kRows[] = {
    {GL_NORMALIZE, &S::normalize, 3, 0x8, 0, 0},
    {GL_RESCALE_NORMAL, &S::rescale_normal, 3, 0x10, 0, 0},
    {GL_AUTO_NORMAL, &S::auto_normal, 3, 0x1000, 0, 0},
    {GL_LIGHTING, &S::lighting, 4, 0x2, kRederive, 0},
    {GL_COLOR_SUM, &S::color_sum, 3, 0x2000, kRederive, 0},
    {GL_FOG, &S::fog, 2, 0x80, kRederive, 0},
    {GL_POINT_SMOOTH, &S::point_smooth, 2, 0x1000000, 0, 0},
    {GL_LINE_SMOOTH, &S::line_smooth, 2, 0x100000, 0, 0},
    {GL_POLYGON_SMOOTH, &S::polygon_smooth, 2, 0x10000, 0, 0},
    {GL_POLYGON_STIPPLE, &S::polygon_stipple, 2, 0x40000, 0, 0},
    {GL_CULL_FACE, &S::cull_face, 2, 0x400, 0, 0},
    {GL_POLYGON_OFFSET_POINT, &S::offset_point, 2, 0x2000, 0, 0},
    {GL_POLYGON_OFFSET_LINE, &S::offset_line, 2, 0x4000, 0, 0},
    {GL_POINT_SPRITE, &S::point_sprite, 2, 0x20000000, 0, 0},
    {GL_ALPHA_TEST, &S::alpha_test, 1, 0x8, 0, 0},
    {GL_STENCIL_TEST, &S::stencil_test, 1, 0x800000, 0, 0},
    {GL_STENCIL_TEST_TWO_SIDE_EXT, &S::stencil_two_side, 1, 0x1FE0000, 0, 0},
    {GL_DEPTH_BOUNDS_TEST_EXT, &S::depth_bounds_test, 1, 0x20000000, 0, 0},
    {GL_SCISSOR_TEST, &S::scissor_test, 1, 0x4000000, kClipRect, 0},
    {GL_BLEND, &S::blend, 1, 0x80, 0, 0},
    {GL_DITHER, &S::dither, 1, 0x1000, 0, 0},
    {GL_MULTISAMPLE, &S::multisample, 3, 0x3C0, 0, 0},
    {GL_SAMPLE_ALPHA_TO_COVERAGE, &S::alpha_to_coverage, 3, 0x80, 0, 0},
    {GL_SAMPLE_ALPHA_TO_ONE, &S::alpha_to_one, 3, 0x100, 0, 0},
    {GL_SAMPLE_COVERAGE, &S::sample_coverage, 3, 0x200, 0, 0},
    {GL_VERTEX_PROGRAM_ARB, &S::vertex_program, 9, 0x1, kRederive, 0},
    {GL_VERTEX_PROGRAM_POINT_SIZE_ARB, &S::vertex_program_point_size, 9, 0x2, 0, 0},
    {GL_VERTEX_PROGRAM_TWO_SIDE_ARB, &S::vertex_program_two_side, 9, 0x4, 0, 0},
    {GL_FRAGMENT_PROGRAM_ARB, &S::fragment_program, 9, 0x8, 0, 0},
    {GL_VERTEX_SHADER_EXT, &S::vertex_shader, 9, 0x800, kRederive, 0},
    {GL_FRAGMENT_SHADER_ATI, &S::fragment_shader, 9, 0x2000, 0, 0},
    {GL_COLOR_TABLE, &S::color_table, 8, 0x20, 0, 39},
    {GL_POST_CONVOLUTION_COLOR_TABLE, &S::post_convolution_color_table, 8, 0x40, 0, 40},
    {GL_POST_COLOR_MATRIX_COLOR_TABLE, &S::post_color_matrix_color_table, 8, 0x80, 0, 41},
    {GL_CONVOLUTION_1D, &S::convolution_1d, 8, 0x100, 0, 42},
    {GL_CONVOLUTION_2D, &S::convolution_2d, 8, 0x200, 0, 43},
    {GL_SEPARABLE_2D, &S::separable_2d, 8, 0x400, 0, 46},
    {GL_HISTOGRAM, &S::histogram, 8, 0x800, 0, 45},
    {GL_MINMAX, &S::minmax, 8, 0x1000, 0, 44},
};

// Null is not an error: it sends the caller on to the range tests and the switch.
const CapRow* FindRow(GLenum cap) {
    for (const CapRow& r : kRows)
        if (r.cap == cap) return &r;
    return nullptr;
}

// Callers store the new enable flag before they come here, so the draw paths are chosen again with
// the new state in place.
void Rederive(GlContext* ctx) { __glModules().reselect_draw_paths(ctx, 0x3); }

// The common rule on one flag; false when nothing changed.
bool Standard(GlContext* ctx, uint8_t& flag, int value) {
    // The value is compared as an int but stored as a byte, so callers must pass exactly 0 or 1
    // for the unchanged test to work.
    if (flag == value) return false;
    // The flush has to come before the store; work already queued belongs to the old setting.
    __glFlushPendingWork(ctx);
    flag = static_cast<uint8_t>(value);
    return true;
}

// Deferred capabilities: only a pending display-list run is drawn first.
void Requested(GlContext* ctx, uint32_t bit, bool on) {
    // There is no unchanged test on this path, so a repeated enable still flushes the list run and
    // updates the deferred flag. The switch is recorded as a bit of raster.requested, not written
    // to its GlEnableState flag here.
    __glFlushPendingListRun(ctx);
    uint32_t& w = ctx->state.raster.requested;
    w = on ? (w | bit) : (w & ~bit);
    __glUpdateDeferredFlag(ctx);
}

bool ColorIndex(const GlContext* ctx) { return ctx->config.pixel_type == 1; }
// The remainder keeps the index inside the eight-element unit array; an active unit of 9 would
// select unit 1.
GlUnitEnables& ActiveUnit(GlContext* ctx) { return ctx->state.enables.unit[ctx->state.enables.active_unit % 8]; }

// kTargetNone is 0, so callers use the result both as the test for a texture target and as the
// index into GlUnitEnables::target.
uint32_t TargetOf(GLenum cap) {
    switch (cap) {
    case GL_TEXTURE_1D: return kTarget1D;
    case GL_TEXTURE_2D: return kTarget2D;
    case GL_TEXTURE_3D: return kTarget3D;
    case GL_TEXTURE_CUBE_MAP: return kTargetCube;
    case GL_TEXTURE_RECTANGLE_ARB: return kTargetRect;
    default: return kTargetNone;
    }
}

// Bit of the enabled-arrays mask, -1 for no array, 32 for the element array.
int ArrayBit(const GlContext* ctx, GLenum array) {
    // Layout of enabled_arrays: bits 0 to 7 are the fixed arrays, 8 to 15 the texture coordinates
    // by client unit, and 16 to 31 the numbered attributes added by AttribArray and VariantArray.
    // With client unit 2 active, GL_TEXTURE_COORD_ARRAY gives bit 10.
    switch (array) {
    case GL_VERTEX_ARRAY: return 0;
    case GL_WEIGHT_ARRAY_ARB: return 1;
    case GL_NORMAL_ARRAY: return 2;
    case GL_COLOR_ARRAY: return 3;
    case GL_SECONDARY_COLOR_ARRAY: return 4;
    case GL_FOG_COORDINATE_ARRAY: return 5;
    case GL_EDGE_FLAG_ARRAY: return 6;
    case GL_INDEX_ARRAY: return 7;
    case GL_TEXTURE_COORD_ARRAY: return 8 + static_cast<int>(ctx->state.enables.client_active_unit % 8);
    case GL_ELEMENT_ARRAY_ATI: return 32;
    default: return -1;
    }
}

// The bit must be below 32, since a wider shift is undefined; ClientState therefore handles the
// element array's 32 before calling.
void SetArrayBit(GlContext* ctx, uint32_t bit, bool on) {
    uint32_t& m = ctx->state.enables.enabled_arrays;
    uint32_t next = on ? (m | (1u << bit)) : (m & ~(1u << bit));
    // Setting an array to the state it already has skips the reselection of draw paths.
    if (next == m) return;
    m = next;
    __glModules().reselect_draw_paths(ctx, 0x6);
}

void ClientState(GLenum array, bool on) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    int bit = ArrayBit(ctx, array);
    if (bit < 0) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    // The element array lives in its own flag outside the mask, and changing it does not reselect
    // the draw paths.
    if (bit == 32)
        ctx->state.enables.element_array = on;
    else
        SetArrayBit(ctx, static_cast<uint32_t>(bit), on);
}

GLAPIENTRY void ExecEnableClientState(GLenum array) { ClientState(array, true); }
GLAPIENTRY void ExecDisableClientState(GLenum array) { ClientState(array, false); }

void AttribArray(GLuint index, bool on) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    // The index is unsigned, so one comparison is enough. The largest accepted index, 15, lands on
    // bit 31, the last of the mask.
    if (index > 15) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    SetArrayBit(ctx, 16 + index, on);
}
GLAPIENTRY void ExecEnableVertexAttribArray(GLuint index) { AttribArray(index, true); }
GLAPIENTRY void ExecDisableVertexAttribArray(GLuint index) { AttribArray(index, false); }

void VariantArray(GLuint id, bool on) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    // Only ids in this range are passed to the module's lookup; any other id becomes -1 and is
    // reported below as GL_INVALID_VALUE.
    int index = (id >= 0x20000000u && id <= 0x3FFFFFFFu) ? __glModules().variant_array_index(ctx, id) : -1;
    if (index < 0 || index > 15) {
        __glSetError(GL_INVALID_VALUE);
        return;
    }
    // Variants share bits 16 to 31 with the generic attributes: variant index 3 and attribute 3
    // both switch bit 19.
    SetArrayBit(ctx, 16 + static_cast<uint32_t>(index), on);
}
GLAPIENTRY void ExecEnableVariantClientState(GLuint id) { VariantArray(id, true); }
GLAPIENTRY void ExecDisableVariantClientState(GLuint id) { VariantArray(id, false); }

GLAPIENTRY void ExecEnable(GLenum cap) { __glSetCapability(__glGetCurrentContext(), cap, 1); }
GLAPIENTRY void ExecDisable(GLenum cap) { __glSetCapability(__glGetCurrentContext(), cap, 0); }

GLAPIENTRY GLboolean ExecIsEnabled(GLenum cap) {
    GlContext* ctx = __glGetCurrentContext();
    // Queued work and deferred attributes are settled first, so the flags read below are current.
    __glFlushPendingWork(ctx);
    if (ctx->imm.deferred) __glModules().apply_deferred_attributes(ctx);
    GlEnableState& e = ctx->state.enables;
    if (const CapRow* row = FindRow(cap)) return e.*row->flag;
    if (cap >= GL_LIGHT0 && cap < GL_LIGHT0 + kGlLightSlots) return e.light[cap - GL_LIGHT0];
    if (cap >= GL_MAP1_COLOR_4 && cap <= GL_MAP1_VERTEX_4) return e.map1[cap - GL_MAP1_COLOR_4];
    if (cap >= GL_MAP2_COLOR_4 && cap <= GL_MAP2_VERTEX_4) return e.map2[cap - GL_MAP2_COLOR_4];
    // The subtraction is unsigned, so a capability below GL_CLIP_PLANE0 wraps to a huge number and
    // fails the same comparison that rejects those past the last plane.
    if (cap - GL_CLIP_PLANE0 < kGlClipPlanes) return (e.clip_plane_mask >> (cap - GL_CLIP_PLANE0)) & 1;
    if (cap >= GL_TEXTURE_GEN_S && cap <= GL_TEXTURE_GEN_Q) return ActiveUnit(ctx).gen[cap - GL_TEXTURE_GEN_S];
    if (uint32_t t = TargetOf(cap)) return ActiveUnit(ctx).target[t];
    switch (cap) {
    case GL_COLOR_MATERIAL: return e.color_material;
    case GL_LINE_STIPPLE: return e.line_stipple;
    case GL_POLYGON_OFFSET_FILL: return e.offset_fill;
    case GL_DEPTH_TEST: return e.depth_test;
    case GL_COLOR_LOGIC_OP: return e.color_logic_op;
    case GL_INDEX_LOGIC_OP: return e.index_logic_op;
    default: break;
    }
    // Arrays are tried last. The texture-coordinate answer depends on the client active unit,
    // whereas the generation and target answers above use the server active unit.
    int bit = ArrayBit(ctx, cap);
    if (bit == 32) return e.element_array;
    if (bit >= 0) return (e.enabled_arrays >> bit) & 1;
    __glSetError(GL_INVALID_ENUM);
    return 0;
}

}  // namespace

// Several targets of a unit may be enabled together, but one is in force. With 2D and cube map
// both on, the cube map wins; switching it off brings 2D back, as its own flag was kept. The unit
// must be below 8.
void __glUpdateTextureUnitTarget(GlContext* ctx, uint32_t unit) {
    // Ranking of the enabled targets: cube map, rectangle, 3D, 2D, 1D.
    static const uint32_t kRank[] = {kTargetCube, kTargetRect, kTarget3D, kTarget2D, kTarget1D};
    GlUnitEnables& u = ctx->state.enables.unit[unit];
    uint32_t t = kTargetNone;
    for (uint32_t r : kRank) {
        if (u.target[r]) {
            t = r;
            break;
        }
    }
    // Enabling a target that ranks below the one in force, such as 1D under 2D, changes nothing
    // here and marks nothing.
    if (t == u.target_in_force) return;
    u.target_in_force = t;
    __glMarkUnit(ctx, unit, 0x1);
}

// Tries the common table, then the numbered ranges, then the special cases; whatever none of them
// claims ends in GL_INVALID_ENUM. Value is 1 to enable and 0 to disable.
void __glSetCapability(GlContext* ctx, GLenum cap, int value) {
    GlEnableState& e = ctx->state.enables;
    if (const CapRow* row = FindRow(cap)) {
        if (!Standard(ctx, e.*row->flag, value)) return;
        if (row->word == 8)
            __glMarkBackWord(ctx, 8, row->bits);
        else
            __glMarkWord(ctx, row->word, row->bits);
        // The hook runs only for a real change, after the flag and the mark are in place.
        if (row->hook) ctx->hooks.slot[row->hook](ctx, 0, 0, 0, 0);
        if (row->extra & kRederive) Rederive(ctx);
        if (row->extra & kClipRect) __glComputeWindowClipRect(ctx);
        return;
    }
    if (cap >= GL_LIGHT0 && cap < GL_LIGHT0 + kGlLightSlots) {
        uint32_t i = cap - GL_LIGHT0;
        // The limit is tested first, so a light the implementation does not offer leaves the flag
        // untouched and gets the error on the next line.
        if (i < ctx->impl.max_lights && Standard(ctx, e.light[i], value)) __glMarkLight(ctx, i, 0x1);
        if (i >= ctx->impl.max_lights) __glSetError(GL_INVALID_ENUM);
        return;
    }
    if (cap >= GL_MAP1_COLOR_4 && cap <= GL_MAP1_VERTEX_4) {
        // All nine one-dimensional maps share this one mark bit; the two-dimensional maps share
        // another.
        if (Standard(ctx, e.map1[cap - GL_MAP1_COLOR_4], value)) __glMarkWord(ctx, 3, 0x400);
        return;
    }
    if (cap >= GL_MAP2_COLOR_4 && cap <= GL_MAP2_VERTEX_4) {
        if (Standard(ctx, e.map2[cap - GL_MAP2_COLOR_4], value)) __glMarkWord(ctx, 3, 0x800);
        return;
    }
    if (cap - GL_CLIP_PLANE0 < kGlClipPlanes) {
        uint32_t i = cap - GL_CLIP_PLANE0;
        __glFlushPendingWork(ctx);  // no unchanged test
        e.clip_plane_mask = value == 1 ? (e.clip_plane_mask | (1u << i)) : (e.clip_plane_mask & ~(1u << i));
        // Each plane has its own mark bit from 16 upward: plane 2 marks 0x40000.
        __glMarkWord(ctx, 6, 1u << (i + 16));
        return;
    }
    if (cap >= GL_TEXTURE_GEN_S && cap <= GL_TEXTURE_GEN_Q) {
        uint32_t k = cap - GL_TEXTURE_GEN_S, unit = e.active_unit % 8;
        if (!Standard(ctx, ActiveUnit(ctx).gen[k], value)) return;
        // Each coordinate has its own bit: S 0x20, T 0x40, R 0x80 and Q 0x100.
        __glMarkUnit(ctx, unit, 0x20u << k);
        if (cap != GL_TEXTURE_GEN_Q) Rederive(ctx);
        return;
    }
    if (uint32_t t = TargetOf(cap)) {
        // In a colour-index context the flag is not stored either, so this call does not alter
        // what glIsEnabled reports.
        if (ColorIndex(ctx)) return;  // ignored without an error
        if (!Standard(ctx, ActiveUnit(ctx).target[t], value)) return;
        // Must follow the store in Standard, because the ranking is worked out from the target
        // flags.
        __glUpdateTextureUnitTarget(ctx, e.active_unit % 8);
        Rederive(ctx);
        return;
    }
    switch (cap) {
    case GL_COLOR_MATERIAL:
        if (e.color_material == value) return;
        __glFlushPendingWork(ctx);
        // On switching off, a deferred colour is applied to the tracked face and mode while the
        // flag is still set; storing the 0 first would change the state it is applied under.
        if (!value && (ctx->imm.deferred & 0x8))
            __glApplyDeferredColor(ctx, ctx->state.lighting.cm_face, ctx->state.lighting.cm_mode);
        e.color_material = static_cast<uint8_t>(value);
        __glMarkWord(ctx, 4, 0x80000);
        ctx->hooks.slot[kHookColorMaterial](ctx, 0, 0, 0, 0);
        Rederive(ctx);
        return;
    case GL_LINE_STIPPLE:
        // Requested flushes the list run too, but only after line_stipple has been written, so the
        // run has to be drawn here under the old value.
        __glFlushPendingListRun(ctx);
        e.line_stipple = value == 1;
        // A pattern of 0xFFFF draws a solid line, so stippling is not requested for it, though the
        // flag itself stays on.
        Requested(ctx, kReqLineStipple, e.line_stipple && ctx->state.raster.stipple_pattern != 0xFFFF);
        return;
    case GL_POLYGON_OFFSET_FILL: Requested(ctx, kReqOffsetFill, value != 0); return;
    case GL_DEPTH_TEST: Requested(ctx, kReqDepthTest, value != 0); return;
    case GL_COLOR_LOGIC_OP:
    case GL_INDEX_LOGIC_OP: {
        const bool colour = cap == GL_COLOR_LOGIC_OP;
        if (e.logic_op == value) return;
        __glFlushPendingWork(ctx);
        (colour ? e.color_logic_op : e.index_logic_op) = static_cast<uint8_t>(value);
        // True for GL_COLOR_LOGIC_OP in an RGBA context and for GL_INDEX_LOGIC_OP in a
        // colour-index one. Only then does the switch reach logic_op and mark the word.
        if (colour != ColorIndex(ctx)) {  // the op of this kind of context
            e.logic_op = static_cast<uint8_t>(value);
            __glMarkWord(ctx, 1, 0x200);
        }
        return;
    }
    case GL_VERTEX_ARRAY:
    case GL_NORMAL_ARRAY:
    case GL_COLOR_ARRAY:
    case GL_INDEX_ARRAY:
    case GL_TEXTURE_COORD_ARRAY:
    // These arrays are also accepted by glEnable and glDisable and take the client-state path,
    // which fetches its own context.
    case GL_EDGE_FLAG_ARRAY: (value ? ExecEnableClientState : ExecDisableClientState)(cap); return;
    default: __glSetError(GL_INVALID_ENUM); return;
    }
}

void __glInitEnableState(GlContext* ctx) {
    GlEnableState& e = ctx->state.enables;
    // Only the flags named in this function are written, so the rest of the state must already
    // hold its starting values.
    e.dither = 1;
    e.multisample = e.alpha_to_coverage = e.alpha_to_one = e.sample_coverage = 0;
}

const std::vector<GlExecEntry>& __glEnableEntries() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const std::vector<GlExecEntry> v = {
        {kSlot_glEnable, __glEntryOf(&ExecEnable)},
        {kSlot_glDisable, __glEntryOf(&ExecDisable)},
        {kSlot_glIsEnabled, __glEntryOf(&ExecIsEnabled)},
        {kSlot_glEnableClientState, __glEntryOf(&ExecEnableClientState)},
        {kSlot_glDisableClientState, __glEntryOf(&ExecDisableClientState)},
        {kSlot_glEnableVertexAttribArray, __glEntryOf(&ExecEnableVertexAttribArray)},
        {kSlot_glDisableVertexAttribArray, __glEntryOf(&ExecDisableVertexAttribArray)},
        {kSlot_glEnableVariantClientStateEXT, __glEntryOf(&ExecEnableVariantClientState)},
        {kSlot_glDisableVariantClientStateEXT, __glEntryOf(&ExecDisableVariantClientState)},
    };
    return v;
}
