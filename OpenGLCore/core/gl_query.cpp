/*
 * Answers the glGet family from the context's state groups, its implementation record and the
 * modules. The four typed entries share one path: __glGetValues settles pending work, Gather
 * appends the named values to a GlQueryValues under one source kind, and __glConvertGetValues
 * turns them into the caller's type. A name is therefore described once, in Gather, and its source
 * kind decides how it reads back as an integer. Pointers, clip planes and the polygon stipple have
 * entries of their own, because their results do not fit that path. __glQueryEntries binds the
 * functions to their dispatch slots.
 */
#include "OpenGLCore/core/gl_query.h"

#include <cstring>

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/core/gl_state_enums.h"

namespace {

// Query names the state headers do not name.
enum : GLenum {
    // Several names serve as ends of ranges that Gather tests, so their numeric values matter.
    // From kAccumRedBits to kAccumAlphaBits, for instance, 0x0D59 and 0x0D5A are answered as well,
    // though they have no name here.
    kCurrentColor = 0x0B00, kCurrentIndex = 0x0B01, kCurrentNormal = 0x0B02, kCurrentTextureCoords = 0x0B03,
    kCurrentRasterColor = 0x0B04, kCurrentRasterIndex = 0x0B05, kCurrentRasterTexture = 0x0B06,
    kCurrentRasterPosition = 0x0B07, kCurrentRasterValid = 0x0B08, kCurrentRasterDistance = 0x0B09,
    kPointSize = 0x0B11, kPointSizeRange = 0x0B12, kPointSizeGranularity = 0x0B13, kLineWidth = 0x0B21,
    kLineWidthRange = 0x0B22, kLineWidthGranularity = 0x0B23, kLineStipplePattern = 0x0B25,
    kLineStippleRepeat = 0x0B26, kListMode = 0x0B30, kMaxListNesting = 0x0B31, kListBase = 0x0B32,
    kListIndex = 0x0B33, kPolygonMode = 0x0B40, kEdgeFlag = 0x0B43, kCullFaceMode = 0x0B45, kFrontFace = 0x0B46,
    kLocalViewer = 0x0B51, kTwoSide = 0x0B52, kModelAmbient = 0x0B53, kShadeModel = 0x0B54,
    kColorMaterialFace = 0x0B55, kColorMaterialParameter = 0x0B56, kFogIndex = 0x0B61, kFogDensity = 0x0B62,
    kFogStart = 0x0B63, kFogEnd = 0x0B64, kFogMode = 0x0B65, kFogColor = 0x0B66, kDepthRange = 0x0B70,
    kDepthWritemask = 0x0B72, kDepthClearValue = 0x0B73, kDepthFunc = 0x0B74, kAccumClearValue = 0x0B80,
    kStencilClearValue = 0x0B91, kStencilFunc = 0x0B92, kStencilValueMask = 0x0B93, kStencilFail = 0x0B94,
    kStencilPassDepthFail = 0x0B95, kStencilPassDepthPass = 0x0B96, kStencilRef = 0x0B97,
    kStencilWritemask = 0x0B98, kMatrixMode = 0x0BA0, kViewport = 0x0BA2, kModelviewStackDepth = 0x0BA3,
    kProjectionStackDepth = 0x0BA4, kTextureStackDepth = 0x0BA5, kModelviewMatrix = 0x0BA6,
    kProjectionMatrix = 0x0BA7, kTextureMatrix = 0x0BA8, kAttribStackDepth = 0x0BB0,
    kClientAttribStackDepth = 0x0BB1, kAlphaTestFunc = 0x0BC1, kAlphaTestRef = 0x0BC2, kBlendDst = 0x0BE0,
    kBlendSrc = 0x0BE1, kLogicOpMode = 0x0BF0, kAuxBuffers = 0x0C00, kDrawBuffer = 0x0C01, kReadBuffer = 0x0C02,
    kScissorBox = 0x0C10, kIndexClearValue = 0x0C20, kIndexWritemask = 0x0C21, kColorClearValue = 0x0C22,
    kColorWritemask = 0x0C23, kIndexMode = 0x0C30, kRgbaMode = 0x0C31, kDoublebuffer = 0x0C32, kStereo = 0x0C33,
    kRenderMode = 0x0C40, kMaxEvalOrder = 0x0D30, kMaxLights = 0x0D31, kMaxClipPlanes = 0x0D32,
    kMaxTextureSize = 0x0D33, kMaxPixelMapTable = 0x0D34, kMaxAttribStackDepth = 0x0D35,
    kMaxModelviewStackDepth = 0x0D36, kMaxNameStackDepth = 0x0D37, kMaxProjectionStackDepth = 0x0D38,
    kMaxTextureStackDepth = 0x0D39, kMaxViewportDims = 0x0D3A, kMaxClientAttribStackDepth = 0x0D3B,
    kSubpixelBits = 0x0D50, kIndexBits = 0x0D51, kRedBits = 0x0D52, kGreenBits = 0x0D53, kBlueBits = 0x0D54,
    kAlphaBits = 0x0D55, kDepthBits = 0x0D56, kStencilBits = 0x0D57, kAccumRedBits = 0x0D58,
    kAccumAlphaBits = 0x0D5B, kNameStackDepth = 0x0D70, kFeedbackBufferSize = 0x0DF1,
    kFeedbackBufferType = 0x0DF2, kSelectionBufferSize = 0x0DF4, kPolygonOffsetUnits = 0x2A00,
    kBlendEquation = 0x8009, kPolygonOffsetFactor = 0x8038, kSampleBuffers = 0x80A8, kSamples = 0x80A9,
    kSampleCoverageValue = 0x80AA, kSampleCoverageInvert = 0x80AB, kMaxElementsVertices = 0x80E8,
    kMaxElementsIndices = 0x80E9, kColorControl = 0x81F8, kFogCoordinateSource = 0x8450,
    kCurrentFogCoordinate = 0x8453, kCurrentSecondaryColor = 0x8459, kAliasedPointSizeRange = 0x846D,
    kAliasedLineWidthRange = 0x846E, kActiveTexture = 0x84E0, kClientActiveTexture = 0x84E1,
    kMaxTextureUnits = 0x84E2, kTransposeModelview = 0x84E3, kTransposeProjection = 0x84E4,
    kTransposeTexture = 0x84E5, kMaxRenderbufferSize = 0x84E8, kMaxRectangleTextureSize = 0x84F8,
    kMaxTextureLodBias = 0x84FD, kMaxAnisotropy = 0x84FF, kMaxCubeMapTextureSize = 0x851C,
    kMax3DTextureSize = 0x8073, kMaxProgramMatrixStackDepth = 0x862E, kMaxProgramMatrices = 0x862F,
    kCurrentMatrixStackDepth = 0x8640, kCurrentMatrix = 0x8641, kProgramErrorPosition = 0x864B,
    kStencilBackFunc = 0x8800, kStencilBackFail = 0x8801, kStencilBackPassDepthFail = 0x8802,
    kStencilBackPassDepthPass = 0x8803, kMaxDrawBuffers = 0x8824, kDrawBuffer0 = 0x8825, kDrawBuffer15 = 0x8834,
    kMaxVertexAttribs = 0x8869, kMaxTextureCoords = 0x8871, kMaxTextureImageUnits = 0x8872,
    kIndexArrayBufferBinding = 0x8899, kDepthBounds = 0x8891,
    kTransposeCurrentMatrix = 0x88B7, kNumFragmentRegisters = 0x896E, kColorAlphaPairing = 0x8975,
    kCurrentProgram = 0x8B8D, kStencilBackRef = 0x8CA3, kStencilBackValueMask = 0x8CA4,
    kStencilBackWritemask = 0x8CA5, kFramebufferBinding = 0x8CA6, kRenderbufferBinding = 0x8CA7,
    kMaxColorAttachments = 0x8CDF, kNumCompressedFormats = 0x86A2, kCompressedFormats = 0x86A3,
    kTextureBinding1D = 0x8068, kTextureBinding3D = 0x806A, kTextureBindingCube = 0x8514,
    kTextureBindingRect = 0x84F6, kArrayBufferBinding = 0x8894, kFogArrayBufferBinding = 0x889D,
};
constexpr uint32_t kHookCompressedFormats = 69;  // (ctx, destination or 0): the count of formats

// The capabilities glIsEnabled answers, reported through it.
bool IsCapability(GLenum n) {
    // Holds the capabilities that lie outside the consecutive runs tested below. GL_MULTISAMPLE
    // and the three sample capabilities are absent because Gather answers them from the enable
    // state before it gets here.
    static const GLenum kCaps[] = {
        GL_POINT_SMOOTH, GL_LINE_SMOOTH, GL_LINE_STIPPLE, GL_POLYGON_SMOOTH, GL_POLYGON_STIPPLE, GL_CULL_FACE,
        GL_LIGHTING, GL_COLOR_MATERIAL, GL_FOG, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_NORMALIZE, GL_ALPHA_TEST,
        GL_DITHER, GL_BLEND, GL_INDEX_LOGIC_OP, GL_COLOR_LOGIC_OP, GL_SCISSOR_TEST, GL_AUTO_NORMAL, GL_TEXTURE_1D,
        GL_TEXTURE_2D, GL_POLYGON_OFFSET_POINT, GL_POLYGON_OFFSET_LINE, GL_CONVOLUTION_1D, GL_CONVOLUTION_2D,
        GL_SEPARABLE_2D, GL_HISTOGRAM, GL_MINMAX, GL_POLYGON_OFFSET_FILL, GL_RESCALE_NORMAL, GL_TEXTURE_3D,
        GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_INDEX_ARRAY, GL_TEXTURE_COORD_ARRAY,
        GL_EDGE_FLAG_ARRAY, GL_COLOR_TABLE, GL_POST_CONVOLUTION_COLOR_TABLE, GL_POST_COLOR_MATRIX_COLOR_TABLE,
        GL_FOG_COORDINATE_ARRAY, GL_COLOR_SUM, GL_SECONDARY_COLOR_ARRAY, GL_TEXTURE_RECTANGLE_ARB,
        GL_TEXTURE_CUBE_MAP, GL_VERTEX_PROGRAM_ARB, GL_VERTEX_PROGRAM_POINT_SIZE_ARB,
        GL_VERTEX_PROGRAM_TWO_SIDE_ARB, GL_VERTEX_SHADER_EXT, GL_FRAGMENT_PROGRAM_ARB, GL_POINT_SPRITE,
        GL_DEPTH_BOUNDS_TEST_EXT, GL_FRAGMENT_SHADER_ATI,
    };
    // These enumerants are consecutive, so a range test replaces table entries: GL_LIGHT0 + 7 is
    // accepted here, while GL_LIGHT0 + 8 goes on to the table. The six planes and eight lights are
    // fixed in this test and are not read from the implementation record.
    if ((n >= GL_TEXTURE_GEN_S && n <= GL_TEXTURE_GEN_Q) || (n >= GL_MAP1_COLOR_4 && n <= GL_MAP1_VERTEX_4) ||
        (n >= GL_MAP2_COLOR_4 && n <= GL_MAP2_VERTEX_4) || (n >= GL_CLIP_PLANE0 && n < GL_CLIP_PLANE0 + 6) ||
        (n >= GL_LIGHT0 && n < GL_LIGHT0 + 8))
        return true;
    for (GLenum c : kCaps)
        if (c == n) return true;
    return false;
}

using Values = GlQueryValues;

// Shared last step of both float-to-integer conversions; callers add their rounding half before
// the call, and this function only cuts off the fraction.
int32_t TruncatedOrIndefinite(double v) {
    // The conversion of an out-of-range value is undefined in C++; the
    // 32-bit integer indefinite value stands for it, as the processor's
    // truncating conversion gives.
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    // The bounds above lie one beyond the integer range because the cast drops the fraction:
    // 2147483647.9 still gives 2147483647, and -2147483648.5 still gives INT32_MIN. The test is
    // written negated so that a NaN, which fails both comparisons, also takes the early return.
    return static_cast<int32_t>(v);
}

// Rounds half away from zero by adding a half with the sign of the value and truncating: 2.5 gives
// 3, -2.5 gives -3, -2.4 gives -2.
int32_t FloatToInt(float f) {
    // The sum is made in double because a float sum can round up by itself: the float just below
    // 0.5 plus 0.5 would become 1.0f and give 1, where double keeps it below 1 and gives 0.
    const double v = f;
    return TruncatedOrIndefinite(v >= 0.0 ? v + 0.5 : v - 0.5);
}
// Maps 0.0 to 0 and 1.0 to 2147483647: the product plus a half is 2147483647.5, which truncates
// back into range. A component of 0.5 gives 1073741824. An unclamped 2.0 leaves the 32-bit range
// and gives INT32_MIN.
int32_t ColourToInt(float f) { return TruncatedOrIndefinite(static_cast<double>(f) * 2147483647.0 + 0.5); }

// Depth counts the top record itself, so a stack that holds just its base matrix answers 1, and a
// top three records above the base answers 4. If either pointer is null the stack does not exist
// yet and the answer is 0.
void Stack(Values& v, const GlMatrixRecord* base, const GlMatrixRecord* top) {
    v.Int(base && top ? static_cast<int32_t>(top - base) + 1 : 0);
}

// Appends sixteen floats in stored order, or with rows and columns exchanged for the transposed
// names.
void Matrix(Values& v, const GlMatrixRecord* top, bool transposed) {
    if (!top) {
        // Without a top record the identity is reported; its ones sit at 0, 5, 10 and 15, the
        // multiples of 5. The transposed query needs no case of its own, as the identity is its
        // own transpose.
        for (int k = 0; k < 16; ++k) v.Float(k % 5 == 0 ? 1.0f : 0.0f);
        return;
    }
    // The transposed index swaps the two base-4 digits of k: output 1 reads element 4, output 4
    // reads element 1, and output 7 reads element 13.
    for (int k = 0; k < 16; ++k) v.Float(transposed ? top->matrix.m[(k % 4) * 4 + k / 4] : top->matrix.m[k]);
}

// The selector is a private number from 0 to 6, not a GL name, so the front and back query names
// can share this function. Gather's calls must keep to the order of these cases.
void Stencil(Values& v, const GlStencilFace& s, GLenum which) {
    switch (which) {
    case 0: v.Uint(s.func); break;
    case 1: v.Uint(s.value_mask); break;
    case 2: v.Uint(s.fail); break;
    case 3: v.Uint(s.zfail); break;
    case 4: v.Uint(s.zpass); break;
    // The reference value is signed and goes in as it is. The other fields pass through Uint,
    // which keeps the bit pattern, so a mask of 0xFFFFFFFF is held as the integer -1.
    case 5: v.Int(s.ref); break;
    default: v.Uint(s.write_mask); break;
    }
}

// The mask keeps the result within 0 to 7, since Gather uses it to index the texture matrix stacks
// and to pick a texture coordinate attribute.
uint32_t ActiveUnit(const GlContext* ctx) { return ctx->state.enables.active_unit & 7; }

// Appends the values of a query; false for an unknown name.
bool Gather(GlContext* ctx, GLenum n, Values& v) {
    const GlStateGroups& s = ctx->state;
    const GlRasterState& r = s.raster;
    const GlEnableState& e = s.enables;
    const GlLightingState& l = s.lighting;
    const GlFogState& fog = s.fog;
    const GlTransformState& x = ctx->xform;
    const GlImplementationRecord& impl = ctx->impl;
    const GlModuleServices& m = __glModules();
    const uint32_t unit = ActiveUnit(ctx);
    // Receives the current attributes that are fetched through the module services instead of
    // being read from the state groups.
    float current[4];
    // A case must append with one source kind, because each append overwrites v.kind and the
    // conversion applies the last kind to the whole array. The cases of this switch return true
    // themselves; a name without a case goes on to the range tests and the modules below.
    switch (n) {
    // ---- boolean source ----
    case kCurrentRasterValid:
    case kEdgeFlag: {
        // The raster position record is zeroed, then filled by the module. The edge flag comes
        // from the same record, which is why the two names share a case.
        GlRasterValues rp{};
        m.get_raster_position(ctx, &rp);
        v.Bool(n == kCurrentRasterValid ? rp.valid : rp.edge_flag);
        return true;
    }
    // Compared with 0 first because a Boolean source is passed on unchanged to integer and float
    // results; a stored 4 would otherwise read back as 4 and not as 1.
    case kLocalViewer: v.Bool(static_cast<uint8_t>(l.local_viewer != 0)); return true;
    case kTwoSide: v.Bool(static_cast<uint8_t>(l.two_side != 0)); return true;
    // This is the applied copy that __glApplyRequestedEnables writes, not the bit that glDepthMask
    // sets in the requested word. The colour write flags below are applied copies too.
    case kDepthWritemask: v.Bool(r.depth_write); return true;
    case kColorWritemask:
        for (uint8_t c : r.color_write) v.Bool(c);
        return true;
    case kSampleCoverageInvert: v.Bool(r.sample_invert); return true;
    case GL_MULTISAMPLE: v.Bool(e.multisample); return true;
    case GL_SAMPLE_ALPHA_TO_COVERAGE: v.Bool(e.alpha_to_coverage); return true;
    case GL_SAMPLE_ALPHA_TO_ONE: v.Bool(e.alpha_to_one); return true;
    case GL_SAMPLE_COVERAGE: v.Bool(e.sample_coverage); return true;
    case kDoublebuffer: v.Bool(ctx->config.double_buffered != 0); return true;
    case kIndexMode: v.Bool(0); return true;
    case kRgbaMode: v.Bool(1); return true;
    case kStereo: v.Bool(0); return true;
    // ---- colour source ----
    case kCurrentColor: v.Colours(s.current_color, 4); return true;
    case kCurrentSecondaryColor:
        // The number selects the attribute: 4 is used for the secondary colour here, 5 for the fog
        // coordinate and 8 + unit for texture coordinates in the cases further down.
        m.get_current_attribute(ctx, 4, current);
        current[3] = 0.0f;  // three stored components; the fourth is reported as 0
        v.Colours(current, 4);
        return true;
    case kCurrentNormal: v.Colours(s.current_normal, 3); return true;
    case kCurrentRasterColor: {
        GlRasterValues rp{};
        m.get_raster_position(ctx, &rp);
        v.Colours(rp.color, 4);
        return true;
    }
    // The Colour kind matters for integer results: an ambient component of 1.0 reads as 2147483647
    // through glGetIntegerv and as 1.0 through glGetFloatv.
    case kModelAmbient: v.Colours(l.model_ambient, 4); return true;
    case kFogColor: v.Colours(fog.color, 4); return true;
    case kDepthRange: {
        // The range counts as a colour source, so the default far value 1.0 becomes 2147483647 in
        // integer form. The two fields are copied into an array because Colours takes a pointer
        // and a count.
        const float range[2] = {r.depth_near, r.depth_far};
        v.Colours(range, 2);
        return true;
    }
    case kDepthClearValue: v.Colours(&r.depth_clear, 1); return true;
    case kAccumClearValue: v.Colours(r.clear_accum, 4); return true;
    case kColorClearValue: v.Colours(r.clear_color, 4); return true;
    // ---- float source ----
    case kCurrentIndex: v.Float(1.0f); return true;  // no colour-index format: the default index
    case kCurrentTextureCoords:
        // The coordinates belong to the active unit that glActiveTexture selects, not to the
        // client unit used for vertex arrays.
        m.get_current_attribute(ctx, 8 + unit, current);
        v.Floats(current, 4);
        return true;
    case kCurrentFogCoordinate:
        m.get_current_attribute(ctx, 5, current);
        v.Float(current[0]);
        return true;
    case kCurrentRasterTexture:
    case kCurrentRasterDistance:
    case kCurrentRasterPosition: {
        GlRasterValues rp{};
        m.get_raster_position(ctx, &rp);
        if (n == kCurrentRasterTexture) {
            v.Floats(rp.texture, 4);
        } else if (n == kCurrentRasterDistance) {
            v.Float(rp.distance);
        } else {
            // Rows of the default framebuffer's window and memory drawables
            // run from the top; the query answers in GL's bottom-up rows.
            if (ctx->config.flags & kGlDrawableTopDown)
                rp.window[1] = static_cast<float>(ctx->config.height) - rp.window[1];
            // With a drawable height of 480 a stored row of 100 is reported as 380. The flip
            // changes the local record, so the raster position kept in the context stays as it
            // was.
            v.Floats(rp.window, 4);
        }
        return true;
    }
    case kCurrentRasterIndex: v.Float(1.0f); return true;
    case kPointSize: v.Float(r.point_size); return true;
    case kLineWidth: v.Float(r.line_width); return true;
    case kFogIndex: v.Float(fog.index); return true;
    case kFogDensity: v.Float(fog.density); return true;
    case kFogStart: v.Float(fog.start); return true;
    case kFogEnd: v.Float(fog.end); return true;
    case kAlphaTestRef: v.Float(r.alpha_ref); return true;
    case kIndexClearValue: v.Float(r.clear_index); return true;
    case kPolygonOffsetFactor: v.Float(r.offset_factor); return true;
    case kPolygonOffsetUnits: v.Float(r.offset_units); return true;
    case kDepthBounds: v.Floats(r.depth_bounds, 2); return true;
    case kSampleCoverageValue: v.Float(r.sample_coverage); return true;
    case GL_POINT_SIZE_MIN: v.Float(r.point_min); return true;
    case GL_POINT_SIZE_MAX: v.Float(r.point_max); return true;
    case kPointSizeRange:
    case kAliasedPointSizeRange: {
        const float range[2] = {impl.point_size_granularity, impl.point_size_max};
        v.Floats(range, 2);
        return true;
    }
    case kPointSizeGranularity: v.Float(impl.line_granularity); return true;
    case kLineWidthRange:
    case kAliasedLineWidthRange: {
        // ExecLineWidth passes these two limits, with the granularity reported below, to
        // __glQuantizeWidth. The reported range is therefore the one that quantised widths are
        // clamped to.
        const float range[2] = {impl.smooth_line_min, impl.line_width_max};
        v.Floats(range, 2);
        return true;
    }
    case kLineWidthGranularity: v.Float(impl.line_width_granularity); return true;
    // Reads the top of the named stack whatever the current matrix mode is; the texture names also
    // depend on the active unit. An absent stack is answered with the identity.
    case kModelviewMatrix: Matrix(v, x.modelview_top, false); return true;
    case kProjectionMatrix: Matrix(v, x.projection_top, false); return true;
    case kTextureMatrix: Matrix(v, x.texture_top[unit], false); return true;
    case kTransposeModelview: Matrix(v, x.modelview_top, true); return true;
    case kTransposeProjection: Matrix(v, x.projection_top, true); return true;
    case kTransposeTexture: Matrix(v, x.texture_top[unit], true); return true;
    case kCurrentMatrix:
    case kTransposeCurrentMatrix: {
        // Unlike the named stacks above, the current matrix is found by a helper, which writes all
        // sixteen elements into this array. Transposing is left to the second helper and not to
        // Matrix.
        float mtx[16];
        if (n == kCurrentMatrix) __glGetCurrentMatrix(ctx, mtx);
        else __glGetCurrentMatrixTransposed(ctx, mtx);
        v.Floats(mtx, 16);
        return true;
    }
    // The record keeps limits as integers; this one is converted first, so that it is reported as
    // a Float source.
    case kMaxTextureLodBias: v.Float(static_cast<float>(impl.limits[8])); return true;
    // ---- integer source, stored state ----
    case kLineStipplePattern: v.Uint(r.stipple_pattern); return true;
    // ExecLineStipple holds the factor between 1 and 255, so the narrowing to 16 signed bits does
    // not change a value stored by it.
    case kLineStippleRepeat: v.Int(static_cast<int16_t>(r.stipple_factor)); return true;
    case kPolygonMode: v.Uint(r.polygon_front), v.Uint(r.polygon_back); return true;
    case kCullFaceMode: v.Uint(r.cull_face); return true;
    case kFrontFace: v.Uint(r.front_face); return true;
    case kColorMaterialFace: v.Uint(l.cm_face); return true;
    case kColorMaterialParameter: v.Uint(l.cm_mode); return true;
    case kShadeModel: v.Uint(l.shade_model); return true;
    case kFogMode: v.Uint(fog.mode); return true;
    case kFogCoordinateSource: v.Uint(fog.coord_source); return true;
    case kColorControl: v.Uint(l.color_control); return true;
    case kDepthFunc: v.Uint(r.depth_func); return true;
    case kStencilClearValue: v.Int(r.stencil_clear); return true;
    // The stencil names read the effective pair of faces, whereas the stencil setters write the
    // separate and two-sided sets. The last argument is Stencil's selector, 0 to 6, in the same
    // order for the front and back groups.
    case kStencilFunc: Stencil(v, r.stencil_effective.front, 0); return true;
    case kStencilValueMask: Stencil(v, r.stencil_effective.front, 1); return true;
    case kStencilFail: Stencil(v, r.stencil_effective.front, 2); return true;
    case kStencilPassDepthFail: Stencil(v, r.stencil_effective.front, 3); return true;
    case kStencilPassDepthPass: Stencil(v, r.stencil_effective.front, 4); return true;
    case kStencilRef: Stencil(v, r.stencil_effective.front, 5); return true;
    case kStencilWritemask: Stencil(v, r.stencil_effective.front, 6); return true;
    case kStencilBackFunc: Stencil(v, r.stencil_effective.back, 0); return true;
    case kStencilBackValueMask: Stencil(v, r.stencil_effective.back, 1); return true;
    case kStencilBackFail: Stencil(v, r.stencil_effective.back, 2); return true;
    case kStencilBackPassDepthFail: Stencil(v, r.stencil_effective.back, 3); return true;
    case kStencilBackPassDepthPass: Stencil(v, r.stencil_effective.back, 4); return true;
    case kStencilBackRef: Stencil(v, r.stencil_effective.back, 5); return true;
    case kStencilBackWritemask: Stencil(v, r.stencil_effective.back, 6); return true;
    case kMatrixMode: v.Uint(x.mode); return true;
    // Reports what __glSetViewport stored, after its limit on the size: a width given as 4096
    // reads back as 2048.
    case kViewport: v.Ints(s.viewport, 4); return true;
    // The box is reported as the application gave it. Its intersection with the drawable is kept
    // apart, in the clip rectangle.
    case kScissorBox: v.Ints(s.scissor, 4); return true;
    case kAlphaTestFunc: v.Uint(r.alpha_func); return true;
    // The older single names answer with the RGB half of the blend state. After glBlendFunc the
    // alpha half is equal; after glBlendFuncSeparate it may differ and is not visible through this
    // name.
    case kBlendSrc: v.Uint(r.blend_src_rgb); return true;
    case kBlendDst: v.Uint(r.blend_dst_rgb); return true;
    case kBlendEquation: v.Uint(r.blend_eq_rgb); return true;
    case kLogicOpMode: v.Uint(r.logic_op); return true;
    // This is the mode the application asked for. On a double-buffered drawable without stereo,
    // GL_BACK reads back as GL_BACK although the effective buffer is GL_BACK_LEFT.
    case kDrawBuffer: v.Uint(s.draw_buffer); return true;
    case kReadBuffer: v.Uint(s.read_buffer); return true;
    case kIndexWritemask: v.Uint(r.index_mask); return true;
    case kRenderMode: v.Uint(s.render_mode); return true;
    case GL_PERSPECTIVE_CORRECTION_HINT:
    case GL_POINT_SMOOTH_HINT:
    case GL_LINE_SMOOTH_HINT:
    case GL_POLYGON_SMOOTH_HINT:
    // The five hint enumerants are consecutive, so the difference is the slot: the perspective
    // hint gives 0 and GL_FOG_HINT gives 4. ExecHint's target table has to list these five first
    // and in this order.
    case GL_FOG_HINT: v.Uint(r.hints[n - GL_PERSPECTIVE_CORRECTION_HINT]); return true;
    case kListBase:
    case kListIndex:
    case kListMode: v.Int(0); return true;  // display lists are not built: no base, no list open
    case kFeedbackBufferSize: v.Int(ctx->feedback.size); return true;
    case kFeedbackBufferType: v.Uint(ctx->feedback.type); return true;
    case kSelectionBufferSize: v.Int(ctx->select.buffer_size); return true;
    // 0x84C0 is GL_TEXTURE0, so unit 3 is reported as 0x84C3. The unit is already masked to 0 to
    // 7; the client unit on the next line is masked in place.
    case kActiveTexture: v.Uint(0x84C0 + unit); return true;
    case kClientActiveTexture: v.Uint(0x84C0 + (e.client_active_unit & 7)); return true;
    case kProgramErrorPosition:  // the program module keeps it; -1 without one
        if (!m.query_module_state(ctx, n, &v)) v.Int(-1);
        return true;
    case kRedBits: v.Uint(ctx->config.red_bits); return true;
    case kGreenBits: v.Uint(ctx->config.green_bits); return true;
    case kBlueBits: v.Uint(ctx->config.blue_bits); return true;
    case kAlphaBits: v.Uint(ctx->config.alpha_bits); return true;
    case kIndexBits: v.Int(0); return true;
    case kDepthBits: v.Uint(ctx->config.depth_bits); return true;
    case kStencilBits: v.Uint(ctx->config.stencil_bits); return true;
    case kAuxBuffers: v.Uint(ctx->config.aux_buffers); return true;
    case kSamples:
    case kSampleBuffers: v.Int(0); return true;
    // ---- limits of the implementation record ----
    case kMaxLights: v.Uint(impl.max_lights); return true;
    case kMaxClipPlanes: v.Uint(impl.max_clip_planes); return true;
    // Two appends joined by a comma make one answer of two values, so the caller's array must have
    // room for both.
    case kMaxViewportDims: v.Uint(impl.limits[3]), v.Uint(impl.limits[4]); return true;
    case kMaxTextureUnits:
    case kMaxTextureImageUnits:
    case kMaxTextureCoords: v.Uint(impl.max_texture_units); return true;
    case kMaxTextureSize:
    case kMax3DTextureSize:
    case kMaxCubeMapTextureSize:
    case kMaxRectangleTextureSize: v.Uint(impl.limits[6]); return true;
    case kMaxAnisotropy: v.Uint(impl.limits[9]); return true;
    case kSubpixelBits: v.Uint(impl.limits[10]); return true;
    case kMaxListNesting: v.Uint(impl.limits[11]); return true;
    case kMaxEvalOrder: v.Uint(impl.limits[12]); return true;
    case kMaxAttribStackDepth: v.Uint(impl.limits[kImplLimitAttribStack]); return true;
    case kMaxClientAttribStackDepth: v.Uint(impl.limits[kImplLimitClientAttribStack]); return true;
    case kMaxNameStackDepth: v.Uint(impl.limits[15]); return true;
    case kMaxModelviewStackDepth: v.Uint(impl.limits[16]); return true;
    case kMaxProjectionStackDepth: v.Uint(impl.limits[17]); return true;
    case kMaxTextureStackDepth: v.Uint(impl.limits[18]); return true;
    case kMaxElementsVertices: v.Uint(impl.limits[21]); return true;
    case kMaxElementsIndices: v.Uint(impl.limits[22]); return true;
    case kMaxPixelMapTable: v.Uint(impl.count256); return true;  // the record's 256, the pixel maps' size
    // ---- integer source, special ----
    case kModelviewStackDepth: Stack(v, x.modelview_base, x.modelview_top); return true;
    case kProjectionStackDepth: Stack(v, x.projection_base, x.projection_top); return true;
    case kTextureStackDepth: Stack(v, x.texture_base[unit], x.texture_top[unit]); return true;
    case kCurrentMatrixStackDepth: v.Uint(__glGetCurrentMatrixStackDepth(ctx)); return true;
    case kAttribStackDepth: v.Uint(__glAttribStackDepth(ctx)); return true;
    case kClientAttribStackDepth: v.Uint(__glClientAttribStackDepth(ctx)); return true;
    case kNameStackDepth:
        // No 1 is added here, unlike in Stack: an empty name stack has its top at its base and
        // answers 0.
        v.Int(static_cast<int32_t>(ctx->select.name_top - ctx->select.name_base));
        return true;
    case kCurrentProgram:
    case kFramebufferBinding:
    case kRenderbufferBinding: v.Int(0); return true;  // no program object or framebuffer object bound
    // ---- integer source, constants ----
    case kMaxVertexAttribs: v.Int(16); return true;
    case kMaxProgramMatrices: v.Int(16); return true;
    case kMaxProgramMatrixStackDepth: v.Uint(kGlProgramDepth); return true;  // what the program stacks hold
    case kMaxDrawBuffers: v.Int(1); return true;
    case kMaxColorAttachments: v.Int(1); return true;
    case kMaxRenderbufferSize: v.Int(2048); return true;
    case kIndexArrayBufferBinding: v.Int(0); return true;  // no colour-index array is kept
    case kColorAlphaPairing: v.Int(1); return true;
    // Names without a case are tried below in a fixed sequence: compressed formats, buffer
    // bindings, the modules, fixed ranges, then capabilities. The first test that recognises the
    // name ends the search.
    default: break;
    }
    if (n == kNumCompressedFormats || n == kCompressedFormats) {
        int32_t list[16] = {};
        // Both names use one hook call, which returns the count. The list address is passed just
        // for the query that wants the formats; a 0 asks for the count alone.
        uint64_t count = ctx->hooks.slot[kHookCompressedFormats](
            ctx, n == kCompressedFormats ? reinterpret_cast<uintptr_t>(list) : 0, 0, 0, 0);
        if (count > 16) count = 16;  // never more than the values a query holds
        if (n == kNumCompressedFormats) v.Int(static_cast<int32_t>(count));
        else v.Ints(list, static_cast<uint32_t>(count));
        // With no formats, nothing has been appended to v. The query still succeeds, and as the
        // count is 0 the conversion leaves the caller's array untouched.
        if (v.count == 0) v.kind = GlSourceKind::Integer;
        return true;
    }
    // Two neighbouring names share this test, and their difference is the index: the array buffer
    // binding reads bound_name[0] and the element array binding, one higher, reads bound_name[1].
    if (n == kArrayBufferBinding || n == kArrayBufferBinding + 1) {
        v.Uint(ctx->buffers.bound_name[n - kArrayBufferBinding]);
        return true;
    }
    // The modules append straight into v and return true for a name they know. They are asked
    // before the fallbacks below, so a module's answer wins over a fixed one.
    if (m.query_module_state(ctx, n, &v)) return true;
    if (n >= kDrawBuffer0 && n <= kDrawBuffer15) {
        v.Uint(s.draw_buffer);  // one draw buffer: every index answers it
        return true;
    }
    if (n >= kAccumRedBits && n <= kAccumAlphaBits) {
        v.Int(0);
        return true;
    }
    // The upper end is excluded because kColorAlphaPairing has its own case above. From 0x896E up
    // to 0x8974 there are seven names, one for each table entry; 0x8970, for example, has index 2.
    if (n >= kNumFragmentRegisters && n < kColorAlphaPairing) {
        static const int32_t kFragmentLimits[] = {6, 8, 2, 8, 16, 3, 3};
        v.Int(kFragmentLimits[n - kNumFragmentRegisters]);
        return true;
    }
    // The name is checked before the call because a false result from glIsEnabled cannot tell a
    // disabled capability from an unknown name.
    if (IsCapability(n)) {
        // The function is taken from its slot in the execute table, where it is stored as an
        // untyped pointer. The cast has to match the real signature and calling convention of
        // glIsEnabled.
        auto is_enabled = reinterpret_cast<GLboolean(GLAPIENTRY*)(GLenum)>(
            const_cast<void*>(__glExecuteDispatchTable().slots[kSlot_glIsEnabled]));
        v.Bool(is_enabled(n));
        return true;
    }
    // The caller turns this into GL_INVALID_ENUM.
    return false;
}

GLAPIENTRY void ExecGetBooleanv(GLenum name, GLboolean* out) { __glGetValues(name, out, kGlGetBoolean); }
GLAPIENTRY void ExecGetDoublev(GLenum name, GLdouble* out) { __glGetValues(name, out, kGlGetDouble); }

// Answers the two buffer pointers kept in the context and leaves other names to the modules. The
// pointers are handed over without a flush, as this entry does not go through __glGetValues.
GLAPIENTRY void ExecGetPointerv(GLenum name, void** out) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    switch (name) {
    case 0x0DF0: *out = ctx->feedback.start; return;   // GL_FEEDBACK_BUFFER_POINTER
    case 0x0DF3: *out = ctx->select.buffer; return;    // GL_SELECTION_BUFFER_POINTER
    default:
        if (!__glModules().query_module_pointer(ctx, name, out)) __glSetError(GL_INVALID_ENUM);
        return;
    }
}

// Counterpart of ExecPolygonStipple, which unpacks the pattern before storing it; the module packs
// it again into the application's layout.
GLAPIENTRY void ExecGetPolygonStipple(GLubyte* mask) {
    GlContext* ctx = __glSetterContext();
    if (!ctx || !mask) return;
    __glFlushPendingWork(ctx);
    __glModules().pack_stipple(ctx, ctx->state.raster.stipple, mask);
}

GLAPIENTRY void ExecGetClipPlane(GLenum plane, GLdouble* out) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    const uint32_t index = plane - GL_CLIP_PLANE0;  // below GL_CLIP_PLANE0 wraps to a large index
    // The index must be below both the reported plane limit and the size of the stored array; the
    // second test keeps the read below within the array whatever the record says.
    if (index >= ctx->impl.max_clip_planes || index >= kGlClipPlanes) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    // ExecClipPlane stores each equation after transforming it, so these are the transformed
    // coefficients, not the ones the application passed. They are kept as floats, hence 0.1 reads
    // back with float precision.
    for (int k = 0; k < 4; ++k) out[k] = ctx->state.raster.clip_planes[index][k];
}

}  // namespace

// Handles each value in two steps: the source kind gives a double, an integer and a Boolean form,
// then the result type picks one. The source must be an array of int32_t, uint8_t or float to suit
// its kind, and the destination must hold count elements of the result type.
void __glConvertGetValues(GlSourceKind kind, const void* source, uint32_t type, void* destination, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        double as_double = 0.0;
        int32_t as_int = 0;
        uint8_t as_bool = 0;
        switch (kind) {
        case GlSourceKind::Integer: {
            const int32_t i = static_cast<const int32_t*>(source)[k];
            as_double = i, as_int = i, as_bool = i != 0;
            break;
        }
        case GlSourceKind::Boolean: {
            const uint8_t b = static_cast<const uint8_t*>(source)[k];
            // The byte is passed on unchanged to numeric results, and just the Boolean form is
            // reduced to 0 or 1: a byte of 2 gives 2 as an integer and 1 as a Boolean.
            as_double = b, as_int = b, as_bool = b != 0;
            break;
        }
        case GlSourceKind::Float:
        case GlSourceKind::Colour: {
            const float f = static_cast<const float*>(source)[k];
            as_double = f;
            // The one place where Float and Colour differ: 1.0 gives 1 as a Float source and
            // 2147483647 as a Colour source.
            as_int = kind == GlSourceKind::Float ? FloatToInt(f) : ColourToInt(f);
            as_bool = f != 0.0f;  // a NaN gives 1
            break;
        }
        }
        switch (type) {
        case kGlGetFloat:
            // A float has 24 significant bits, so large integers are rounded in this form:
            // 16777217 becomes 16777216. The double form is exact for every 32-bit integer.
            static_cast<float*>(destination)[k] = kind == GlSourceKind::Integer
                                                      ? static_cast<float>(as_int)
                                                      : static_cast<float>(as_double);
            break;
        case kGlGetDouble: static_cast<double*>(destination)[k] = as_double; break;
        case kGlGetInteger: static_cast<int32_t*>(destination)[k] = as_int; break;
        case kGlGetBoolean: static_cast<uint8_t*>(destination)[k] = as_bool; break;
        // An unknown result type ends the conversion at the first value, before anything is
        // written.
        default: return;
        }
    }
}

void __glGetValues(GLenum name, void* destination, uint32_t type) {
    GlContext* ctx = __glSetterContext();
    if (!ctx) return;
    // The flush comes first, so that imm.deferred is tested in the state the flush leaves behind.
    __glFlushPendingWork(ctx);
    // Bit 0x1 of imm.deferred is set while the requested enables and masks differ from the applied
    // ones. Gather reads applied copies such as depth_write, so this step has to come before it.
    if (ctx->imm.deferred) __glModules().apply_deferred_attributes(ctx);
    // Starts empty and zeroed, with room for sixteen values, the size of one matrix.
    Values v;
    if (!Gather(ctx, name, v)) {
        __glSetError(GL_INVALID_ENUM);
        return;
    }
    // The values share a union. Booleans are packed as bytes and need their own pointer, while
    // integers and floats are both four bytes wide and begin at the same address, so v.i serves
    // for either.
    __glConvertGetValues(v.kind, v.kind == GlSourceKind::Boolean ? static_cast<const void*>(v.b)
                                                                 : static_cast<const void*>(v.i),
                         type, destination, v.count);
}

// These two have external linkage, so other code can call them directly as well as through the
// table. The caller supplies an array large enough for the name, up to sixteen elements for a
// matrix.
GLAPIENTRY void __glim_GetIntegerv(GLenum name, GLint* out) { __glGetValues(name, out, kGlGetInteger); }
GLAPIENTRY void __glim_GetFloatv(GLenum name, GLfloat* out) { __glGetValues(name, out, kGlGetFloat); }

const std::vector<GlExecEntry>& __glQueryEntries() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<GlExecEntry> v = {
        {kSlot_glGetBooleanv, __glEntryOf(&ExecGetBooleanv)}, {kSlot_glGetIntegerv, __glEntryOf(&__glim_GetIntegerv)},
        {kSlot_glGetFloatv, __glEntryOf(&__glim_GetFloatv)},  {kSlot_glGetDoublev, __glEntryOf(&ExecGetDoublev)},
        {kSlot_glGetPointerv, __glEntryOf(&ExecGetPointerv)}, {kSlot_glGetClipPlane, __glEntryOf(&ExecGetClipPlane)},
        {kSlot_glGetPolygonStipple, __glEntryOf(&ExecGetPolygonStipple)},
    };
    return v;
}
