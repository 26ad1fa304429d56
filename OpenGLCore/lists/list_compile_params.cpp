// The compile entries of the commands whose value count depends on their
// parameter name (fog, lights, light model, material, texture parameters,
// environment and generation, colour-table and convolution parameters):
// the per-name count tables that compile and replay share, the material
// check, and the capture form of packed pixel types.
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/lists/list_record.h"
#include "OpenGLCore/objects/gl_object_enums.h"

using namespace gllist;

namespace {

// A count is both the number of values read from the caller's pointer and the number stored in the
// node, so an entry that is too large would read past the application's array. Counts here run
// from 1 to 4: ReplayParams has room for four values and takes no more, so a larger count would
// leave its cursor inside the node.
struct NameCount {
    GLenum name;
    int32_t count;
};
// Linear search. An unlisted name gives -1, which RecordParams turns into a GL_INVALID_ENUM node
// and __glCheckMaterialParams tests as well.
template <size_t N>
int32_t CountOf(const NameCount (&table)[N], GLenum pname) {
    for (const NameCount& e : table)
        if (e.name == pname) return e.count;
    return -1;
}

// Every name the execute entries accept is in its table, so a list takes
// what the command takes outside a list (the fog coordinate source, the
// colour control, the combine names, anisotropy and the LOD bias, the
// point-sprite names included).
constexpr NameCount kFog[] = {{GL_FOG_INDEX, 1}, {GL_FOG_DENSITY, 1}, {GL_FOG_START, 1}, {GL_FOG_END, 1},
                              {GL_FOG_MODE, 1},  {GL_FOG_COLOR, 4},   {GL_FOG_COORDINATE_SOURCE, 1}};
// The spot direction takes three values, without a fourth component as in GL_POSITION. The names
// with count 1 are the only ones glLightf and glLighti can record.
constexpr NameCount kLight[] = {{GL_AMBIENT, 4},
                                {GL_DIFFUSE, 4},
                                {GL_SPECULAR, 4},
                                {GL_POSITION, 4},
                                {GL_SPOT_DIRECTION, 3},
                                {GL_SPOT_EXPONENT, 1},
                                {GL_SPOT_CUTOFF, 1},
                                {GL_CONSTANT_ATTENUATION, 1},
                                {GL_LINEAR_ATTENUATION, 1},
                                {GL_QUADRATIC_ATTENUATION, 1}};
constexpr NameCount kLightModel[] = {{GL_LIGHT_MODEL_LOCAL_VIEWER, 1},
                                     {GL_LIGHT_MODEL_TWO_SIDE, 1},
                                     {GL_LIGHT_MODEL_AMBIENT, 4},
                                     {GL_LIGHT_MODEL_COLOR_CONTROL, 1}};
// GL_AMBIENT_AND_DIFFUSE takes one set of four values that serves both colours, not eight.
constexpr NameCount kMaterial[] = {{GL_AMBIENT, 4},  {GL_DIFFUSE, 4},   {GL_SPECULAR, 4},      {GL_EMISSION, 4},
                                   {GL_SHININESS, 1}, {GL_AMBIENT_AND_DIFFUSE, 4}, {GL_COLOR_INDEXES, 3}};
constexpr NameCount kTexParameter[] = {
    {globj::kBorderColor, 4},      {globj::kMagFilter, 1},  {globj::kMinFilter, 1},    {globj::kWrapS, 1},
    {globj::kWrapT, 1},            {globj::kPriority, 1},   {globj::kWrapR, 1},        {globj::kCompareFailValue, 1},
    {globj::kMinLod, 1},           {globj::kMaxLod, 1},     {globj::kBaseLevel, 1},    {globj::kMaxLevel, 1},
    {globj::kGenerateMipmap, 1},   {globj::kDepthTextureMode, 1}, {globj::kCompareMode, 1},
    {globj::kCompareFunc, 1},      {globj::kLodBias, 1},    {globj::kMaxAnisotropy, 1}};
// Sources and operands are runs of three consecutive enumerants, hence base, base + 1 and base +
// 2. The lookup sees the name alone, so the target that goes with it plays no part in the count.
constexpr NameCount kTexEnv[] = {
    {globj::kTextureEnvMode, 1},     {globj::kTextureEnvColor, 4},    {globj::kCombineRgb, 1},
    {globj::kCombineAlpha, 1},       {globj::kRgbScale, 1},           {globj::kAlphaScale, 1},
    {globj::kSource0Rgb, 1},         {globj::kSource0Rgb + 1, 1},     {globj::kSource0Rgb + 2, 1},
    {globj::kSource0Alpha, 1},       {globj::kSource0Alpha + 1, 1},   {globj::kSource0Alpha + 2, 1},
    {globj::kOperand0Rgb, 1},        {globj::kOperand0Rgb + 1, 1},    {globj::kOperand0Rgb + 2, 1},
    {globj::kOperand0Alpha, 1},      {globj::kOperand0Alpha + 1, 1},  {globj::kOperand0Alpha + 2, 1},
    {globj::kLodBias, 1},            {globj::kCoordReplace, 1}};
// The mode is the one name the scalar forms can record; a plane needs its four coefficients from a
// vector form.
constexpr NameCount kTexGen[] = {{globj::kGenMode, 1}, {globj::kObjectPlane, 4}, {globj::kEyePlane, 4}};
constexpr NameCount kColorTable[] = {{GL_COLOR_TABLE_SCALE, 4}, {GL_COLOR_TABLE_BIAS, 4}};
constexpr NameCount kConvolution[] = {{GL_CONVOLUTION_BORDER_MODE, 1},
                                      {GL_CONVOLUTION_FILTER_SCALE, 4},
                                      {GL_CONVOLUTION_FILTER_BIAS, 4},
                                      {GL_CONVOLUTION_BORDER_COLOR, 4}};
constexpr NameCount kPointParameter[] = {{GL_POINT_SIZE_MIN, 1},
                                         {GL_POINT_SIZE_MAX, 1},
                                         {GL_POINT_FADE_THRESHOLD_SIZE, 1},
                                         {GL_POINT_DISTANCE_ATTENUATION, 3},
                                         {GL_POINT_SPRITE_COORD_ORIGIN, 1}};

using CountFn = int32_t (*)(GLenum);

// The material check looks at a value only for shininess, which is a single number, so the first
// value is enough. Converting it here lets the GLint and GLfloat forms share
// __glCheckMaterialParams.
template <class T>
float FirstAsFloat(const T* v) {
    return static_cast<float>(v[0]);
}

// The node of a vector form: the enumerants, then the name's c values.
// `Lead` is 1 for the one-enumerant commands (fog, light model), else 2.
template <int16_t Op, int Lead, class T>
void RecordValues(GlContext* ctx, GLenum first, GLenum pname, int32_t c, const T* v) {
    // The size must equal what the callback writes. glLightfv with GL_POSITION needs 4 * 2 + 4 * 4
    // = 24 bytes, glFogf with GL_FOG_DENSITY 4 + 4 = 8, and glTexGendv with a plane 8 + 8 * 4 =
    // 40. The argument after the size is 1 only for eight-byte values, that is for GLdouble.
    Record(ctx, Op, 4 * Lead + sizeof(T) * static_cast<size_t>(c), sizeof(T) == 8 ? 1 : 0, [&](uint8_t* p) {
        // ReplayParams takes the fields back in this order. One-enumerant commands pass a
        // placeholder 0 as `first`, which is not stored.
        if (Lead == 2) Put(p, first);
        Put(p, pname);
        for (int32_t i = 0; i < c; ++i) Put(p, v[i]);
    });
}

// The check and recording both forms share (after their execution).
template <int16_t Op, CountFn Count, int Lead, bool Material, class T>
void RecordParams(GlContext* ctx, GLenum first, GLenum pname, const T* v, bool scalar) {
    // This runs before the count lookup because it can tell a bad value from a bad name: shininess
    // 200 gives GL_INVALID_VALUE, which a count could not show. For the other commands `first` is
    // recorded unchecked. The check reads v[0], so v must not be null here; the vector entries
    // return early on null, and the scalar entries pass the address of their own argument.
    if constexpr (Material) {
        if (const GLenum error = __glCheckMaterialParams(first, pname, FirstAsFloat(v)))
            return __glRecordErrorNode(ctx, error);
    }
    const int32_t c = Count(pname);
    // A scalar call with a vector name is refused: glLightf with GL_POSITION finds count 4 and
    // records GL_INVALID_ENUM. Without this test RecordValues would read three values beyond the
    // single argument.
    if (c < 0 || (scalar && c != 1)) return __glRecordErrorNode(ctx, GL_INVALID_ENUM);
    RecordValues<Op, Lead>(ctx, first, pname, c, v);
}

// When the list is also being executed, the command first runs through its own slot S with the
// arguments untouched, and is recorded afterwards. A null v still reaches that call, but then
// leaves neither a command node nor an error node in the list.
template <uint32_t S, int16_t Op, CountFn Count, bool Material, class T>
GLAPIENTRY void CompileVector2(GLenum first, GLenum pname, const T* v) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, S, first, pname, v);
    if (!v) return;
    RecordParams<Op, Count, 2, Material>(ctx, first, pname, v, false);
}
// The single argument is treated as an array of one, so the node has the same form as the vector
// command's and is replayed through the vector entry. The live call still goes to the scalar slot.
template <uint32_t S, int16_t Op, CountFn Count, bool Material, class T>
GLAPIENTRY void CompileScalar2(GLenum first, GLenum pname, T value) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, S, first, pname, value);
    RecordParams<Op, Count, 2, Material>(ctx, first, pname, &value, true);
}
// Lead is 1, so the 0 passed for `first` is dropped, and the material check is compiled out.
template <uint32_t S, int16_t Op, CountFn Count, class T>
GLAPIENTRY void CompileVector1(GLenum pname, const T* v) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, S, pname, v);
    if (!v) return;
    RecordParams<Op, Count, 1, false>(ctx, 0, pname, v, false);
}
template <uint32_t S, int16_t Op, CountFn Count, class T>
GLAPIENTRY void CompileScalar1(GLenum pname, T value) {
    GlContext* ctx = Ctx();
    if (Executes(ctx)) __glListCallSlot(ctx, S, pname, value);
    RecordParams<Op, Count, 1, false>(ctx, 0, pname, &value, true);
}

// Replays step over exactly the values their name needs.
template <uint32_t S, CountFn Count, int Lead, class T>
const uint8_t* ReplayParams(const uint8_t* p) {
    // The enumerants come off in the order RecordValues put them. Only names with a known count
    // were recorded, and the same Count function is used on both sides, so c matches the stored
    // values: GL_FOG_COLOR as floats steps over 4 + 16 = 20 bytes.
    const GLenum first = Lead == 2 ? Take<GLenum>(p) : 0;
    const GLenum pname = Take<GLenum>(p);
    const int32_t c = Count(pname);
    // Unused places stay zero, so the callee always gets a four-element array, even for a
    // one-value name.
    T v[4] = {};
    for (int32_t i = 0; i < c && i < 4; ++i) v[i] = Take<T>(p);
    // The choice must be made at compile time, because the slot's signature has either two leading
    // enumerants or one and the other call would not compile.
    if constexpr (Lead == 2) Call<S>(first, pname, static_cast<const T*>(v));
    else Call<S>(pname, static_cast<const T*>(v));
    return p;
}

}  // namespace

// These wrappers are the CountFn template arguments of both the compile entries and the replays,
// which ties the two sides of a command to one table. Each returns -1 for a name its table lacks.
int32_t __glFogParamCount(GLenum pname) { return CountOf(kFog, pname); }
int32_t __glLightParamCount(GLenum pname) { return CountOf(kLight, pname); }
int32_t __glLightModelParamCount(GLenum pname) { return CountOf(kLightModel, pname); }
int32_t __glMaterialParamCount(GLenum pname) { return CountOf(kMaterial, pname); }
int32_t __glTexParameterParamCount(GLenum pname) { return CountOf(kTexParameter, pname); }
int32_t __glTexEnvParamCount(GLenum pname) { return CountOf(kTexEnv, pname); }
int32_t __glTexGenParamCount(GLenum pname) { return CountOf(kTexGen, pname); }
int32_t __glColorTableParamCount(GLenum pname) { return CountOf(kColorTable, pname); }
int32_t __glConvolutionParamCount(GLenum pname) { return CountOf(kConvolution, pname); }
int32_t __glPointParameterParamCount(GLenum pname) { return CountOf(kPointParameter, pname); }

// Returns 0 when the arguments are acceptable. The order decides which error wins: a bad face with
// shininess 200 gives GL_INVALID_ENUM, and only a valid face gets as far as GL_INVALID_VALUE. Both
// ends of the range, 0 and 128, are accepted, and `value` is ignored for other names.
GLenum __glCheckMaterialParams(GLenum face, GLenum pname, float value) {
    if (face != GL_FRONT && face != GL_BACK && face != GL_FRONT_AND_BACK) return GL_INVALID_ENUM;
    if (pname == GL_SHININESS) return value < 0.0f || value > 128.0f ? GL_INVALID_VALUE : 0;  // a NaN passes
    return __glMaterialParamCount(pname) < 0 ? GL_INVALID_ENUM : 0;
}

// A packed pixel is one integer, so it is captured as a one-component image of the unsigned type
// of the same width, which keeps its bits together. GL_RGB with GL_UNSIGNED_SHORT_5_6_5 becomes
// GL_LUMINANCE with GL_UNSIGNED_SHORT, two bytes a pixel. Other types keep their format and type.
// Both outputs are written on failure too, where they hold the input pair.
GLenum __glPackedCaptureForm(GLenum format, GLenum type, GLenum* storeFormat, GLenum* storeType) {
    *storeFormat = format;
    *storeType = type;
    const bool rgb = format == GL_RGB || format == GL_BGR;
    const bool rgba = format == GL_RGBA || format == GL_ABGR_EXT || format == GL_BGRA;
    // A packed type fixes the number of components, so a format with another number is
    // GL_INVALID_OPERATION rather than a bad enumerant: GL_RGBA with GL_UNSIGNED_SHORT_5_6_5 fails
    // this way.
    auto packed = [&](bool fits, GLenum as) {
        if (!fits) return GLenum{GL_INVALID_OPERATION};
        *storeFormat = GL_LUMINANCE;
        *storeType = as;
        return GLenum{0};
    };
    switch (type) {
    // Bitmap data holds one bit per pixel, so it goes with colour indices and nothing else.
    case GL_BITMAP: return format == GL_COLOR_INDEX ? 0 : GL_INVALID_ENUM;
    case GL_UNSIGNED_BYTE_3_3_2:
    case GL_UNSIGNED_BYTE_2_3_3_REV: return packed(rgb, GL_UNSIGNED_BYTE);
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_5_6_5_REV: return packed(rgb, GL_UNSIGNED_SHORT);
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_4_4_4_4_REV:
    case GL_UNSIGNED_SHORT_1_5_5_5_REV: return packed(rgba, GL_UNSIGNED_SHORT);
    case GL_UNSIGNED_INT_8_8_8_8:
    case GL_UNSIGNED_INT_10_10_10_2:
    case GL_UNSIGNED_INT_8_8_8_8_REV:
    case GL_UNSIGNED_INT_2_10_10_10_REV: return packed(rgba, GL_UNSIGNED_INT);
    // GL_BYTE to GL_FLOAT is a contiguous run of the signed and unsigned byte, short and int types
    // and float. GL_DOUBLE lies above it and is refused. The format is not examined on this path,
    // which is why __glCheckPackedImageFormat tests it first.
    default: return type >= GL_BYTE && type <= GL_FLOAT ? 0 : GL_INVALID_ENUM;
    }
}

bool __glCheckPackedImageFormat(GlContext* ctx, GLenum format, GLenum type, GLenum* storeFormat, GLenum* storeType) {
    *storeFormat = format;
    *storeType = type;
    // GL_RED to GL_LUMINANCE_ALPHA spans the single colour components, GL_ALPHA, GL_RGB, GL_RGBA
    // and the luminance formats. The depth and stencil formats lie below GL_RED and are refused.
    const bool known = format == GL_COLOR_INDEX || (format >= GL_RED && format <= GL_LUMINANCE_ALPHA) ||
                       format == GL_ABGR_EXT || format == GL_BGR || format == GL_BGRA;
    // An unknown format is GL_INVALID_ENUM whatever the type. On false the error node is already
    // recorded, so the caller must not record the image or a second error.
    const GLenum error = known ? __glPackedCaptureForm(format, type, storeFormat, storeType) : GL_INVALID_ENUM;
    if (error) __glRecordErrorNode(ctx, error);
    return error == 0;
}

// The name picks both the slot being filled and the slot the entry calls when it executes, so the
// two cannot drift apart.
#define VEC2(name, op, count, mat, T) slots[kSlot_##name] = E(&CompileVector2<kSlot_##name, op, &count, mat, T>)
#define SCALAR2(name, op, count, mat, T) slots[kSlot_##name] = E(&CompileScalar2<kSlot_##name, op, &count, mat, T>)

// The numbers are opcodes and must agree with the indices in __glListParamReplays. Scalar and
// vector forms of one value type share an opcode, as glFogf and glFogfv share 31, while GLint
// forms have their own because values are stored in their own type, unconverted.
void __glListFillParamEntries(GlEntry* slots) {
    slots[kSlot_glFogfv] = E(&CompileVector1<kSlot_glFogfv, 31, &__glFogParamCount, GLfloat>);
    slots[kSlot_glFogiv] = E(&CompileVector1<kSlot_glFogiv, 32, &__glFogParamCount, GLint>);
    slots[kSlot_glFogf] = E(&CompileScalar1<kSlot_glFogf, 31, &__glFogParamCount, GLfloat>);
    slots[kSlot_glFogi] = E(&CompileScalar1<kSlot_glFogi, 32, &__glFogParamCount, GLint>);
    slots[kSlot_glLightModelfv] = E(&CompileVector1<kSlot_glLightModelfv, 37, &__glLightModelParamCount, GLfloat>);
    slots[kSlot_glLightModeliv] = E(&CompileVector1<kSlot_glLightModeliv, 38, &__glLightModelParamCount, GLint>);
    slots[kSlot_glLightModelf] = E(&CompileScalar1<kSlot_glLightModelf, 37, &__glLightModelParamCount, GLfloat>);
    slots[kSlot_glLightModeli] = E(&CompileScalar1<kSlot_glLightModeli, 38, &__glLightModelParamCount, GLint>);
    VEC2(glLightfv, 35, __glLightParamCount, false, GLfloat);
    VEC2(glLightiv, 36, __glLightParamCount, false, GLint);
    SCALAR2(glLightf, 35, __glLightParamCount, false, GLfloat);
    SCALAR2(glLighti, 36, __glLightParamCount, false, GLint);
    // Passing true turns on the face, name and shininess check, which only the material commands
    // use.
    VEC2(glMaterialfv, 41, __glMaterialParamCount, true, GLfloat);
    VEC2(glMaterialiv, 42, __glMaterialParamCount, true, GLint);
    SCALAR2(glMaterialf, 41, __glMaterialParamCount, true, GLfloat);
    SCALAR2(glMateriali, 42, __glMaterialParamCount, true, GLint);
    VEC2(glTexParameterfv, 48, __glTexParameterParamCount, false, GLfloat);
    VEC2(glTexParameteriv, 49, __glTexParameterParamCount, false, GLint);
    SCALAR2(glTexParameterf, 48, __glTexParameterParamCount, false, GLfloat);
    SCALAR2(glTexParameteri, 49, __glTexParameterParamCount, false, GLint);
    VEC2(glTexEnvfv, 52, __glTexEnvParamCount, false, GLfloat);
    VEC2(glTexEnviv, 53, __glTexEnvParamCount, false, GLint);
    SCALAR2(glTexEnvf, 52, __glTexEnvParamCount, false, GLfloat);
    SCALAR2(glTexEnvi, 53, __glTexEnvParamCount, false, GLint);
    VEC2(glTexGendv, 54, __glTexGenParamCount, false, GLdouble);
    VEC2(glTexGenfv, 55, __glTexGenParamCount, false, GLfloat);
    VEC2(glTexGeniv, 56, __glTexGenParamCount, false, GLint);
    SCALAR2(glTexGend, 54, __glTexGenParamCount, false, GLdouble);
    SCALAR2(glTexGenf, 55, __glTexGenParamCount, false, GLfloat);
    SCALAR2(glTexGeni, 56, __glTexGenParamCount, false, GLint);
    // Both colour-table names take four values, so there are only vector forms to fill.
    VEC2(glColorTableParameterfv, 139, __glColorTableParamCount, false, GLfloat);
    VEC2(glColorTableParameteriv, 140, __glColorTableParamCount, false, GLint);
    VEC2(glConvolutionParameterfv, 146, __glConvolutionParamCount, false, GLfloat);
    VEC2(glConvolutionParameteriv, 147, __glConvolutionParamCount, false, GLint);
    SCALAR2(glConvolutionParameterf, 146, __glConvolutionParamCount, false, GLfloat);
    SCALAR2(glConvolutionParameteri, 147, __glConvolutionParamCount, false, GLint);
}
#undef VEC2
#undef SCALAR2

// Each entry must use the value type, Lead and count function that its opcode was recorded with,
// since these set how far the cursor moves. Reading opcode 54 as GLfloat would take 16 of a
// plane's 32 value bytes and leave the rest to be read as the next node. The slots are those of
// the vector commands, also for nodes that came from scalar calls.
void __glListParamReplays(GlReplayFn* t) {
    t[31] = &ReplayParams<kSlot_glFogfv, &__glFogParamCount, 1, GLfloat>;
    t[32] = &ReplayParams<kSlot_glFogiv, &__glFogParamCount, 1, GLint>;
    t[35] = &ReplayParams<kSlot_glLightfv, &__glLightParamCount, 2, GLfloat>;
    t[36] = &ReplayParams<kSlot_glLightiv, &__glLightParamCount, 2, GLint>;
    t[37] = &ReplayParams<kSlot_glLightModelfv, &__glLightModelParamCount, 1, GLfloat>;
    t[38] = &ReplayParams<kSlot_glLightModeliv, &__glLightModelParamCount, 1, GLint>;
    t[41] = &ReplayParams<kSlot_glMaterialfv, &__glMaterialParamCount, 2, GLfloat>;
    t[42] = &ReplayParams<kSlot_glMaterialiv, &__glMaterialParamCount, 2, GLint>;
    t[48] = &ReplayParams<kSlot_glTexParameterfv, &__glTexParameterParamCount, 2, GLfloat>;
    t[49] = &ReplayParams<kSlot_glTexParameteriv, &__glTexParameterParamCount, 2, GLint>;
    t[52] = &ReplayParams<kSlot_glTexEnvfv, &__glTexEnvParamCount, 2, GLfloat>;
    t[53] = &ReplayParams<kSlot_glTexEnviv, &__glTexEnvParamCount, 2, GLint>;
    t[54] = &ReplayParams<kSlot_glTexGendv, &__glTexGenParamCount, 2, GLdouble>;
    t[55] = &ReplayParams<kSlot_glTexGenfv, &__glTexGenParamCount, 2, GLfloat>;
    t[56] = &ReplayParams<kSlot_glTexGeniv, &__glTexGenParamCount, 2, GLint>;
    t[139] = &ReplayParams<kSlot_glColorTableParameterfv, &__glColorTableParamCount, 2, GLfloat>;
    t[140] = &ReplayParams<kSlot_glColorTableParameteriv, &__glColorTableParamCount, 2, GLint>;
    t[146] = &ReplayParams<kSlot_glConvolutionParameterfv, &__glConvolutionParamCount, 2, GLfloat>;
    t[147] = &ReplayParams<kSlot_glConvolutionParameteriv, &__glConvolutionParamCount, 2, GLint>;
}
