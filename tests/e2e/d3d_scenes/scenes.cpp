// The table of frame scenes. Each scene draws a few quads on a cleared
// 64 x 64 target and expects, at a few probe points, the colour the public
// Direct3D 9 rules give, worked out here from those rules: pixel centres
// at integer coordinates, the viewport mapping x' = X + (x + 1) W / 2,
// y' = Y + (1 - y) H / 2 of identity-transformed vertices, the stage
// operations of the texture-stage table, the alpha, depth and stencil
// tests, blending, fog, flat and Gouraud shading and the lighting
// equation. Probes lie inside the quads, away from their edges.
#include <algorithm>
#include <cmath>

#include "tests/e2e/d3d_scenes/scenes.h"
#include "tools/shader_asm/shader_asm.h"

namespace scenes {

namespace {

// ---- the Direct3D 9 constants the scenes use ----

constexpr ULONG kClearTarget = 1, kClearZ = 2, kClearStencil = 4;
constexpr ULONG kFvfXyz = 0x2, kFvfXyzRhw = 0x4, kFvfDiffuse = 0x40;
constexpr ULONG kTsView = 2, kTsProjection = 3, kTsWorld = 256;
enum Rs : ULONG {
    kZEnable = 7, kShadeMode = 9, kZWriteEnable = 14, kAlphaTestEnable = 15, kSrcBlend = 19, kDestBlend = 20,
    kCullMode = 22, kZFunc = 23, kAlphaRef = 24, kAlphaFunc = 25, kAlphaBlendEnable = 27, kFogEnable = 28,
    kSpecularEnable = 29, kFogColor = 34, kFogTableMode = 35, kFogStart = 36, kFogEnd = 37, kFogDensity = 38, kStencilEnable = 52,
    kStencilFail = 53, kStencilZFail = 54, kStencilPass = 55, kStencilFunc = 56, kStencilRef = 57,
    kStencilMask = 58, kStencilWriteMask = 59, kTextureFactor = 60, kLighting = 137, kAmbient = 139,
    kFogVertexMode = 140, kColorVertex = 141, kLocalViewer = 142, kDiffuseMaterialSource = 145,
    kSpecularMaterialSource = 146, kAmbientMaterialSource = 147, kEmissiveMaterialSource = 148, kTwoSidedStencil = 185, kCcwStencilFail = 186, kCcwStencilZFail = 187,
    kCcwStencilPass = 188, kCcwStencilFunc = 189, kDepthBias = 195,
};
enum Tss : ULONG {
    kColorOp = 1, kColorArg1 = 2, kColorArg2 = 3, kAlphaOp = 4, kAlphaArg1 = 5, kAlphaArg2 = 6, kMagFilter = 16,
    kMinFilter = 17, kMipFilter = 18, kColorArg0 = 26,
};
enum Op : ULONG {
    kDisable = 1, kSelectArg1 = 2, kSelectArg2 = 3, kModulate = 4, kModulate2x = 5, kModulate4x = 6, kAdd = 7,
    kAddSigned = 8, kAddSigned2x = 9, kSubtract = 10, kAddSmooth = 11, kBlendDiffuseAlpha = 12,
    kBlendTextureAlpha = 13, kBlendFactorAlpha = 14, kBlendCurrentAlpha = 16, kModulateAlphaAddColor = 18,
    kModulateColorAddAlpha = 19, kModulateInvAlphaAddColor = 20, kModulateInvColorAddAlpha = 21, kMultiplyAdd = 25,
    kLerp = 26,
};
constexpr ULONG kArgComplement = 0x10, kArgAlphaReplicate = 0x20;
constexpr ULONG kArgDiffuse = 0, kArgCurrent = 1, kArgTexture = 2, kArgTFactor = 3;
constexpr ULONG kCullNone = 1, kCullCw = 2, kCullCcw = 3;
constexpr ULONG kCmpLess = 2, kCmpEqual = 3, kCmpLessEqual = 4, kCmpGreater = 5, kCmpAlways = 8;
constexpr ULONG kStencilKeep = 1, kStencilReplace = 3, kStencilIncrSat = 4;
constexpr ULONG kBlendOne = 2, kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6;
constexpr ULONG kShadeFlat = 1, kFogExp = 1, kFogLinear = 3;
constexpr UCHAR kDeclFloat2 = 1, kDeclFloat3 = 2, kDeclColor = 4;
constexpr UCHAR kUsagePosition = 0, kUsageNormal = 3, kUsageTexCoord = 5, kUsageColor = 10;

// ---- colours by the rules ----

struct Colour {
    double a, r, g, b;
};
Colour Of(uint32_t argb) {
    return {(argb >> 24) / 255.0, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0};
}
uint32_t Channel(double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }
uint32_t Argb(const Colour& c) { return Channel(c.a) << 24 | Channel(c.r) << 16 | Channel(c.g) << 8 | Channel(c.b); }
Colour Mix(const Colour& x, const Colour& y, double f) {  // f x + (1 - f) y
    return {f * x.a + (1 - f) * y.a, f * x.r + (1 - f) * y.r, f * x.g + (1 - f) * y.g, f * x.b + (1 - f) * y.b};
}

uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// ---- vertices ----

// The six corners of the quad (x0, y0) - (x1, y1) in pixels: two clockwise
// triangles (top left, top right, bottom right; top left, bottom right,
// bottom left), or counter-clockwise ones.
struct Corner {
    double x, y, u, v;
};
std::vector<Corner> QuadCorners(double x0, double y0, double x1, double y1, bool clockwise = true) {
    const Corner tl = {x0, y0, 0, 0}, tr = {x1, y0, 1, 0}, br = {x1, y1, 1, 1}, bl = {x0, y1, 0, 1};
    if (clockwise) return {tl, tr, br, tl, br, bl};
    return {tl, br, tr, tl, bl, br};
}

// Pre-transformed vertices: x, y, z, 1/w and, with a colour, the D3DCOLOR.
std::vector<uint32_t> Screen(const std::vector<Corner>& corners, double z, const uint32_t* colour) {
    std::vector<uint32_t> w;
    for (size_t i = 0; i < corners.size(); ++i) {
        w.insert(w.end(), {Bits(float(corners[i].x)), Bits(float(corners[i].y)), Bits(float(z)), Bits(1.0f)});
        if (colour) w.push_back(colour[i]);
    }
    return w;
}
std::vector<uint32_t> ScreenQuad(double x0, double y0, double x1, double y1, double z, uint32_t colour,
                                 bool clockwise = true) {
    const std::vector<uint32_t> c(6, colour);
    return Screen(QuadCorners(x0, y0, x1, y1, clockwise), z, c.data());
}

// Untransformed vertices for identity transforms and the full-target
// viewport: the position whose viewport mapping lands on pixel (x, y).
double ClipX(double x) { return x / (kSize / 2.0) - 1; }
double ClipY(double y) { return 1 - y / (kSize / 2.0); }

// Attributes of an untransformed vertex after its position.
struct Attributes {
    bool colour = false;
    uint32_t diffuse = 0;
    bool specular = false;
    uint32_t specular_colour = 0;
    bool normal = false;
    float nx = 0, ny = 0, nz = 0;
    bool tex = false;
};
std::vector<uint32_t> Model(const std::vector<Corner>& corners, double z, const Attributes& a) {
    std::vector<uint32_t> w;
    for (const Corner& c : corners) {
        w.insert(w.end(), {Bits(float(ClipX(c.x))), Bits(float(ClipY(c.y))), Bits(float(z))});
        if (a.normal) w.insert(w.end(), {Bits(a.nx), Bits(a.ny), Bits(a.nz)});
        if (a.colour) w.push_back(a.diffuse);
        if (a.specular) w.push_back(a.specular_colour);
        if (a.tex) w.insert(w.end(), {Bits(float(c.u)), Bits(float(c.v))});
    }
    return w;
}
// The declaration of Model's vertices, and their words.
std::vector<D3DDDIVERTEXELEMENT> DeclOf(const Attributes& a, ULONG* words) {
    std::vector<D3DDDIVERTEXELEMENT> e = {{0, 0, kDeclFloat3, 0, kUsagePosition, 0}};
    USHORT at = 12;
    if (a.normal) e.push_back({0, at, kDeclFloat3, 0, kUsageNormal, 0}), at += 12;
    if (a.colour) e.push_back({0, at, kDeclColor, 0, kUsageColor, 0}), at += 4;
    if (a.specular) e.push_back({0, at, kDeclColor, 0, kUsageColor, 1}), at += 4;
    if (a.tex) e.push_back({0, at, kDeclFloat2, 0, kUsageTexCoord, 0}), at += 8;
    *words = at / 4u;
    return e;
}
// A model quad through its own declaration.
void ModelQuad(SceneDevice& dev, double x0, double y0, double x1, double y1, double z, const Attributes& a) {
    ULONG words = 0;
    dev.Declaration(DeclOf(a, &words));
    dev.Triangles(Model(QuadCorners(x0, y0, x1, y1), z, a), words, false);
}
Attributes Coloured(uint32_t diffuse) {
    Attributes a;
    a.colour = true;
    a.diffuse = diffuse;
    return a;
}

// ---- the state every scene starts from ----

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void StageSelect(SceneDevice& dev, ULONG stage, ULONG colour_arg, ULONG alpha_arg) {
    dev.Tss(stage, kColorOp, kSelectArg1);
    dev.Tss(stage, kColorArg1, colour_arg);
    dev.Tss(stage, kAlphaOp, kSelectArg1);
    dev.Tss(stage, kAlphaArg1, alpha_arg);
}

// The target bound and cleared, identity transforms, the full viewport, no
// culling, lighting or depth test; stage 0 passes the diffuse colour and
// alpha, stage 1 is off.
void Begin(SceneDevice& dev, uint32_t clear, D3DDDIFORMAT depth = D3DDDIFMT_UNKNOWN) {
    dev.MakeTarget();
    if (depth != D3DDDIFMT_UNKNOWN) dev.MakeDepth(depth);
    dev.Viewport(0, 0, kSize, kSize);
    dev.Transform(kTsWorld, kIdentity);
    dev.Transform(kTsView, kIdentity);
    dev.Transform(kTsProjection, kIdentity);
    dev.Rs(kCullMode, kCullNone);
    dev.Rs(kLighting, 0);
    dev.Rs(kZEnable, 0);
    StageSelect(dev, 0, kArgDiffuse, kArgDiffuse);
    dev.Tss(1, kColorOp, kDisable);
    dev.Tss(1, kAlphaOp, kDisable);
    dev.Clear(kClearTarget | (depth != D3DDDIFMT_UNKNOWN ? kClearZ | kClearStencil : 0), clear, 1.0f, 0);
}

constexpr uint32_t kBack = 0xFF102030;

// ---- vertex input ----

void PreTransformedColour(SceneDevice& dev) {
    Begin(dev, kBack);
    dev.Fvf(kFvfXyzRhw | kFvfDiffuse);
    dev.Triangles(ScreenQuad(8, 8, 40, 40, 0.5, 0xFFC04020), 5, true);
    dev.Expect(20, 20, 0xFFC04020, 0, "quad");
    dev.Expect(39, 39, 0xFFC04020, 0, "last pixel inside");
    dev.Expect(40, 20, kBack, 0, "right edge is outside");
    dev.Expect(50, 50, kBack, 0, "background");
}

// A vertex without a colour has opaque white as its diffuse colour.
void PreTransformedNoColour(SceneDevice& dev) {
    Begin(dev, kBack);
    dev.Fvf(kFvfXyzRhw);
    dev.Triangles(Screen(QuadCorners(8, 8, 40, 40), 0.5, nullptr), 4, true);
    dev.Expect(20, 20, 0xFFFFFFFF, 0, "white quad");
    dev.Expect(50, 20, kBack, 0, "background");
}

void UntransformedDeclarationColour(SceneDevice& dev) {
    Begin(dev, kBack);
    ModelQuad(dev, 16, 16, 48, 48, 0.5, Coloured(0xFF30C050));
    ModelQuad(dev, 4, 4, 12, 60, 0.5, Coloured(0x80E01010));
    dev.Expect(30, 30, 0xFF30C050, 0, "first quad");
    dev.Expect(8, 40, 0x80E01010, 0, "second quad, its alpha written");
    dev.Expect(56, 30, kBack, 0, "background");
}

void UntransformedPositionOnly(SceneDevice& dev) {
    Begin(dev, kBack);
    ModelQuad(dev, 16, 16, 48, 48, 0.5, Attributes{});
    dev.Expect(30, 30, 0xFFFFFFFF, 0, "white quad");
    dev.Expect(8, 8, kBack, 0, "background");
}

// SetFVF: the format code given as the declaration handle.
void UntransformedFvfHandle(SceneDevice& dev) {
    Begin(dev, kBack);
    dev.Fvf(kFvfXyz | kFvfDiffuse);
    dev.Triangles(Model(QuadCorners(16, 16, 48, 48), 0.5, Coloured(0xFF2080F0)), 4, false);
    // After a declaration, the format code again.
    ModelQuad(dev, 4, 4, 12, 12, 0.5, Coloured(0xFFF0F000));
    dev.Fvf(kFvfXyz);
    dev.Triangles(Model(QuadCorners(52, 52, 60, 60), 0.5, Attributes{}), 3, false);
    dev.Expect(30, 30, 0xFF2080F0, 0, "format-code quad");
    dev.Expect(8, 8, 0xFFF0F000, 0, "declaration quad");
    dev.Expect(56, 56, 0xFFFFFFFF, 0, "position-only format code");
    dev.Expect(56, 30, kBack, 0, "background");
}

// Vertices in vertex buffers: pre-transformed ones and untransformed ones
// through a declaration.
void VertexBuffers(SceneDevice& dev) {
    Begin(dev, kBack);
    dev.Fvf(kFvfXyzRhw | kFvfDiffuse);
    dev.BufferTriangles(ScreenQuad(4, 4, 28, 60, 0.5, 0xFF60A0E0), 5);
    const Attributes a = Coloured(0xFFE0A060);
    ULONG words = 0;
    dev.Declaration(DeclOf(a, &words));
    dev.BufferTriangles(Model(QuadCorners(36, 4, 60, 60), 0.5, a), words);
    dev.Expect(16, 30, 0xFF60A0E0, 0, "pre-transformed");
    dev.Expect(48, 30, 0xFFE0A060, 0, "untransformed");
    dev.Expect(32, 30, kBack, 0, "between them");
}

// DrawPrimitive2 from a byte offset: the three vertices before it, a
// triangle over the whole target, are not drawn.
void DrawFromAnOffset(SceneDevice& dev) {
    Begin(dev, kBack);
    const std::vector<Corner> cover = {{0, 0, 0, 0}, {128, 0, 0, 0}, {0, 128, 0, 0}};
    const uint32_t white[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    std::vector<uint32_t> pre = Screen(cover, 0.5, white);
    const std::vector<uint32_t> quad = ScreenQuad(4, 4, 28, 60, 0.5, 0xFF60A0E0);
    pre.insert(pre.end(), quad.begin(), quad.end());
    dev.Fvf(kFvfXyzRhw | kFvfDiffuse);
    dev.Triangles(pre, 5, true, 3);
    const Attributes a = Coloured(0xFFE0A060);
    Attributes w = Coloured(0xFFFFFFFF);
    std::vector<uint32_t> model = Model(cover, 0.5, w);
    const std::vector<uint32_t> right = Model(QuadCorners(36, 4, 60, 60), 0.5, a);
    model.insert(model.end(), right.begin(), right.end());
    ULONG words = 0;
    dev.Declaration(DeclOf(a, &words));
    dev.Triangles(model, words, false, 3);
    dev.Expect(16, 30, 0xFF60A0E0, 0, "pre-transformed from the offset");
    dev.Expect(48, 30, 0xFFE0A060, 0, "untransformed from the offset");
    dev.Expect(32, 30, kBack, 0, "the vertices before the offset are not drawn");
}

void UntransformedIndexed(SceneDevice& dev) {
    Begin(dev, kBack);
    Attributes a = Coloured(0xFF804020);
    ULONG words = 0;
    dev.Declaration(DeclOf(a, &words));
    const std::vector<Corner> four = {{10, 10, 0, 0}, {50, 10, 1, 0}, {50, 50, 1, 1}, {10, 50, 0, 1}};
    dev.IndexedTriangles(Model(four, 0.5, a), words, {0, 1, 2, 0, 2, 3});
    dev.Expect(20, 40, 0xFF804020, 0, "indexed quad");
    dev.Expect(55, 30, kBack, 0, "background");
}

// Indexed quads drawn from `kBase` vertices in, from index `kStart`: two
// decoy vertices before the base (a draw that ignored the base would put
// the quad's triangles on them, over the top rows), the four corners, and a
// small triangle that only a draw that ignored the start index draws.
constexpr ULONG kBase = 2, kStart = 3;
std::vector<Corner> DecoyedQuad(double x0, double y0, double x1, double y1) {
    return {{0, 0, 0, 0},   {64, 0, 0, 0},  {x0, y0, 0, 0},  {x1, y0, 1, 0}, {x1, y1, 1, 1},
            {x0, y1, 0, 1}, {52, 52, 0, 0}, {62, 52, 0, 0}, {62, 62, 0, 0}};
}
const std::vector<uint32_t> kDecoyedIndices = {4, 5, 6, 0, 1, 2, 0, 2, 3};

enum class IndexRoad { IndexBuffer, DrawIndexedPrimitive2 };

// A pre-transformed quad on the left and an untransformed one through a
// declaration on the right, each indexed with `kIndexSize`-byte indices:
// from vertex and index buffers in video memory (SetStreamSource,
// SetIndices, DrawIndexedPrimitive), or from user memory with the indices
// handed to DrawIndexedPrimitive2 (DrawIndexedPrimitiveUP), its base
// vertex and start index as byte offsets.
template <IndexRoad kRoad, ULONG kIndexSize>
void IndexedQuads(SceneDevice& dev) {
    Begin(dev, kBack);
    const auto draw = [&](const std::vector<uint32_t>& words, ULONG stride_words) {
        if (kRoad == IndexRoad::IndexBuffer)
            dev.BufferIndexedTriangles(words, stride_words, kDecoyedIndices, kIndexSize, kBase, kStart, 2);
        else
            dev.IndexedTriangles2(words, stride_words, kDecoyedIndices, kIndexSize, kBase, kStart, 2);
    };
    const std::vector<uint32_t> colours(9, 0xFF60A0E0);
    dev.Fvf(kFvfXyzRhw | kFvfDiffuse);
    draw(Screen(DecoyedQuad(4, 8, 28, 48), 0.5, colours.data()), 5);
    const Attributes a = Coloured(0xFFE0A060);
    ULONG words = 0;
    dev.Declaration(DeclOf(a, &words));
    draw(Model(DecoyedQuad(36, 8, 60, 48), 0.5, a), words);
    dev.Expect(16, 30, 0xFF60A0E0, 0, "pre-transformed quad");
    dev.Expect(48, 30, 0xFFE0A060, 0, "untransformed quad");
    dev.Expect(32, 30, kBack, 0, "between them");
    dev.Expect(32, 3, kBack, 0, "nothing on the vertices before the base");
    dev.Expect(60, 56, kBack, 0, "nothing from the indices before the start");
}

// A 2 x 2 texture on stage 0, point sampled: each quarter of a quad with
// coordinates 0-1 one texel.
void PointTexture(SceneDevice& dev, const std::vector<uint32_t>& texels) {
    Begin(dev, kBack);
    dev.Texture(0, 2, 2, texels);
    dev.Tss(0, kMagFilter, 1);
    dev.Tss(0, kMinFilter, 1);
    dev.Tss(0, kMipFilter, 0);
}

void UntransformedTextured(SceneDevice& dev) {
    PointTexture(dev, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF});
    StageSelect(dev, 0, kArgTexture, kArgTexture);
    Attributes a;
    a.tex = true;
    ModelQuad(dev, 16, 16, 48, 48, 0.5, a);
    dev.Expect(22, 22, 0xFFFF0000, 0, "texel (0, 0)");
    dev.Expect(42, 22, 0xFF00FF00, 0, "texel (1, 0)");
    dev.Expect(22, 42, 0xFF0000FF, 0, "texel (0, 1)");
    dev.Expect(42, 42, 0x80FFFFFF, 0, "texel (1, 1)");
}

// ---- lighting ----

// One white directional light along +z on a grey material (diffuse 0.8):
// a normal facing the light gets 0.8 of it, one facing away none; the
// alpha is the material's diffuse alpha.
// Lighting on with the ambient light `ambient`, the material, and one white
// directional light along +z; the attributes of a normal facing it.
Attributes LitByWhiteLight(SceneDevice& dev, uint32_t ambient, const float (&material)[17]) {
    Begin(dev, kBack);
    dev.Rs(kLighting, 1);
    dev.Rs(kAmbient, ambient);
    dev.Material(material);
    D3DDDI_LIGHT light = {};
    light.Type = 3;
    light.Diffuse[0] = light.Diffuse[1] = light.Diffuse[2] = light.Diffuse[3] = 1;
    light.Direction[2] = 1;
    light.Range = 1000;
    dev.Light(0, light);
    Attributes a;
    a.normal = true;
    a.nz = -1;
    return a;
}

void LitDirectional(SceneDevice& dev) {
    const float material[17] = {0.8f, 0.8f, 0.8f, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Attributes a = LitByWhiteLight(dev, 0, material);
    ModelQuad(dev, 8, 8, 40, 40, 0.5, a);
    a.nz = 1;
    ModelQuad(dev, 44, 8, 60, 40, 0.5, a);
    dev.Expect(20, 20, 0xFFCCCCCC, 1, "lit grey");
    dev.Expect(50, 20, 0xFF000000, 1, "facing away");
    dev.Expect(20, 52, kBack, 0, "background");
}

// Lighting with the ambient state: the material's ambient colour times the
// ambient light is added to the diffuse term.
void LitAmbient(SceneDevice& dev) {
    const float material[17] = {0.5f, 0.25f, 0.0f, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ModelQuad(dev, 8, 8, 56, 56, 0.5, LitByWhiteLight(dev, 0xFF404040, material));
    const double ambient = 0x40 / 255.0;
    dev.Expect(30, 30, Argb({1, 0.5 + ambient, 0.25 + ambient, ambient}), 1, "diffuse plus ambient");
}

// ---- lighting by the equations, with point and spot lights and highlights ----

// Direct3D 9's lighting of one vertex in eye space (the scenes' world and
// view are the identity): diffuse = emissive + ambient x (global ambient +
// sum of att x spot x light ambient) + diffuse x sum of att x spot x
// max(N.L, 0) x light diffuse, its alpha the diffuse colour's; specular =
// specular x sum of att x spot x (N.H)^power x light specular where N.L > 0,
// H = norm(L + norm(-P)) (the viewer local); att = 1 / (a0 + a1 d + a2 d^2),
// 0 from the range on, 1 for directional lights; spot = 1 inside theta / 2,
// 0 outside phi / 2, ((rho - cos(phi / 2)) / (cos(theta / 2) - cos(phi /
// 2)))^falloff between.
struct V3 {
    double x, y, z;
};
V3 Minus(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Unit(V3 a) {
    const double l = std::sqrt(Dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}
struct Surface {
    Colour diffuse, ambient, specular, emissive;  // the material colours or the vertex's
    double power;
};
struct LitColours {
    Colour diffuse, specular;
};
LitColours LightVertex(V3 p, V3 n, const std::vector<D3DDDI_LIGHT>& lights, uint32_t global, const Surface& m) {
    const Colour ga = Of(global);
    Colour amb = {0, ga.r, ga.g, ga.b}, dif = {}, spe = {};
    const auto add = [](Colour* acc, const float* c, double f) {
        acc->r += f * c[0], acc->g += f * c[1], acc->b += f * c[2];
    };
    for (const D3DDDI_LIGHT& l : lights) {
        V3 to;
        double att = 1;
        if (l.Type == 3) {
            to = Unit({-l.Direction[0], -l.Direction[1], -l.Direction[2]});
        } else {
            const V3 v = Minus({l.Position[0], l.Position[1], l.Position[2]}, p);
            const double d = std::sqrt(Dot(v, v));
            if (d >= l.Range) continue;
            att = 1 / (l.Attenuation0 + l.Attenuation1 * d + l.Attenuation2 * d * d);
            to = Unit(v);
            if (l.Type == 2) {
                const double rho = -Dot(to, Unit({l.Direction[0], l.Direction[1], l.Direction[2]}));
                const double ct = std::cos(l.Theta / 2), cp = std::cos(l.Phi / 2);
                att *= rho > ct ? 1 : rho <= cp ? 0 : std::pow((rho - cp) / (ct - cp), l.Falloff);
            }
        }
        add(&amb, l.Ambient, att);
        const double nl = Dot(n, to);
        if (nl <= 0) continue;
        add(&dif, l.Diffuse, att * nl);
        const V3 h = Unit(Minus(to, Unit(p)));
        const double nh = Dot(n, h);
        if (nh > 0) add(&spe, l.Specular, att * std::pow(nh, m.power));
    }
    const auto mul = [](const Colour& a, const Colour& b) { return Colour{0, a.r * b.r, a.g * b.g, a.b * b.b}; };
    const Colour a = mul(m.ambient, amb), d = mul(m.diffuse, dif), s = mul(m.specular, spe);
    return {{m.diffuse.a, m.emissive.r + a.r + d.r, m.emissive.g + a.g + d.g, m.emissive.b + a.b + d.b}, s};
}
// The pixel of a lit vertex colour with stage 0 selecting the diffuse
// colour and SPECULARENABLE adding the specular one (each clamped first).
uint32_t LitPixel(const LitColours& c) {
    const auto sat = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return Argb({sat(c.diffuse.a), sat(c.diffuse.r) + sat(c.specular.r), sat(c.diffuse.g) + sat(c.specular.g),
                 sat(c.diffuse.b) + sat(c.specular.b)});
}
Colour Rgba(const float* f) { return {f[3], f[0], f[1], f[2]}; }
Surface MaterialSurface(const float (&m)[17]) { return {Rgba(m), Rgba(m + 4), Rgba(m + 8), Rgba(m + 12), m[16]}; }

// Quads centred on the eye's axis with their normal along it and lights on
// the axis: the four corners light alike, so the whole quad holds the
// colour of its corner (x0, x0) at depth z.
V3 CornerEye(double x0, double z) { return {ClipX(x0), ClipY(x0), z}; }
D3DDDI_LIGHT OnAxis(ULONG type, double z, const float (&diffuse)[3], const float (&specular)[3],
                    const float (&ambient)[3]) {
    D3DDDI_LIGHT l = {};
    l.Type = type;
    for (int c = 0; c < 3; ++c) l.Diffuse[c] = diffuse[c], l.Specular[c] = specular[c], l.Ambient[c] = ambient[c];
    l.Diffuse[3] = l.Specular[3] = l.Ambient[3] = 1;
    l.Position[2] = float(z);
    l.Direction[2] = 1;
    l.Range = 10;
    return l;
}

// Lighting on with highlights and a local viewer, the ambient light
// `ambient`, colour-vertex as given and the material.
void LitHighlightsBegin(SceneDevice& dev, uint32_t ambient, bool colourVertex, const float (&material)[17]) {
    Begin(dev, kBack);
    dev.Rs(kLighting, 1);
    dev.Rs(kAmbient, ambient);
    dev.Rs(kSpecularEnable, 1);
    dev.Rs(kLocalViewer, 1);
    dev.Rs(kColorVertex, colourVertex ? 1 : 0);
    dev.Material(material);
}

// A directional and an attenuated point light with highlights on the
// material's colours, the viewer local: a quad facing away from both (the
// ambient terms and the emissive colour), one facing them, and a nearer
// one facing them.
void LitPointAndDirectionalHighlights(SceneDevice& dev) {
    const float material[17] = {0.6f, 0.6f, 0.6f, 1, 0.5f, 0.5f, 0.5f, 1, 0.8f, 0.8f, 0.8f, 1, 0.05f, 0, 0.1f, 0, 8};
    LitHighlightsBegin(dev, 0xFF202020, false, material);
    std::vector<D3DDDI_LIGHT> lights = {
        OnAxis(3, 0, {0.5f, 0.1f, 0.1f}, {0.3f, 0.3f, 0}, {0.1f, 0.1f, 0.1f}),
        OnAxis(1, -1, {0.1f, 0.7f, 0.2f}, {0, 0.2f, 0.9f}, {0.05f, 0.05f, 0.2f}),
    };
    lights[1].Attenuation0 = 0.5f, lights[1].Attenuation1 = 0.4f, lights[1].Attenuation2 = 0.1f;
    for (ULONG i = 0; i < lights.size(); ++i) dev.Light(i, lights[i]);
    const Surface surface = MaterialSurface(material);
    struct Quad {
        double x0, z, nz;
        int probe;
        const char* what;
    };
    const Quad quads[] = {{4, 0.75, 1, 8, "facing away: ambient and emissive"},
                          {16, 0.5, -1, 20, "facing the lights"},
                          {26, 0.25, -1, 32, "nearer the point light"}};
    for (const Quad& q : quads) {
        Attributes a;
        a.normal = true;
        a.nz = float(q.nz);
        ModelQuad(dev, q.x0, q.x0, 64 - q.x0, 64 - q.x0, q.z, a);
        const LitColours c = LightVertex(CornerEye(q.x0, q.z), {0, 0, q.nz}, lights, 0xFF202020, surface);
        dev.Expect(q.probe, q.probe, LitPixel(c), 2, q.what);
    }
}

// A spot light with vertex colours as the diffuse and specular colours
// (the corners in its penumbra), then, nearer its axis, the vertex colours
// as the ambient and emissive colours.
void LitSpotAndVertexColourSources(SceneDevice& dev) {
    const float material[17] = {0.7f, 0.5f, 0.3f, 1, 0.2f, 0.3f, 0.4f, 1, 0.5f, 0.5f, 0.5f, 1, 0, 0, 0, 0, 4};
    LitHighlightsBegin(dev, 0xFF404040, true, material);
    D3DDDI_LIGHT spot = OnAxis(2, -1, {0.9f, 0.8f, 0.6f}, {0.6f, 0.6f, 0.6f}, {0.1f, 0.2f, 0.1f});
    spot.Attenuation0 = 1;
    spot.Theta = 0.6f, spot.Phi = 1.6f, spot.Falloff = 2;
    dev.Light(0, spot);
    Attributes a;
    a.normal = true;
    a.nz = -1;
    a.colour = a.specular = true;
    a.diffuse = 0x80C08040;
    a.specular_colour = 0x204080FF;
    struct Quad {
        double x0;
        ULONG diffuse, specular, ambient, emissive;  // sources: 0 material, 1 diffuse colour, 2 specular colour
        int probe;
        const char* what;
    };
    const Quad quads[] = {{16, 1, 2, 0, 0, 20, "penumbra, vertex diffuse and specular"},
                          {26, 0, 0, 1, 2, 32, "inside the cone, vertex ambient and emissive"}};
    for (const Quad& q : quads) {
        dev.Rs(kDiffuseMaterialSource, q.diffuse);
        dev.Rs(kSpecularMaterialSource, q.specular);
        dev.Rs(kAmbientMaterialSource, q.ambient);
        dev.Rs(kEmissiveMaterialSource, q.emissive);
        ModelQuad(dev, q.x0, q.x0, 64 - q.x0, 64 - q.x0, 0.5, a);
        Surface s = MaterialSurface(material);
        const auto pick = [&](ULONG source, const Colour& own) {
            return source == 1 ? Of(a.diffuse) : source == 2 ? Of(a.specular_colour) : own;
        };
        s = {pick(q.diffuse, s.diffuse), pick(q.ambient, s.ambient), pick(q.specular, s.specular),
             pick(q.emissive, s.emissive), s.power};
        const LitColours c = LightVertex(CornerEye(q.x0, 0.5), {0, 0, -1}, {spot}, 0xFF404040, s);
        dev.Expect(q.probe, q.probe, LitPixel(c), 2, q.what);
    }
}

// ---- texture-stage operations on the vertex colour ----

// Stage 0 with arg1 the diffuse colour, arg2 the texture factor, arg0 the
// texture factor; the alpha the diffuse alpha.
constexpr uint32_t kDiffuse = 0x80C06030, kFactor = 0x40406090;

// One colour channel of the operation: a0, a1, a2 the arguments' channel,
// the diffuse (arg1) and factor (arg2) colours for the alpha-reading ones.
double OpChannel(ULONG op, double a0, double a1, double a2, const Colour& diffuse, const Colour& factor) {
    switch (op) {
    case kModulateAlphaAddColor: return a1 + diffuse.a * a2;
    case kModulateColorAddAlpha: return a1 * a2 + diffuse.a;
    case kModulateInvAlphaAddColor: return (1 - diffuse.a) * a2 + a1;
    case kModulateInvColorAddAlpha: return (1 - a1) * a2 + diffuse.a;
    case kSelectArg1: return a1;
    case kSelectArg2: return a2;
    case kModulate: return a1 * a2;
    case kModulate2x: return 2 * a1 * a2;
    case kModulate4x: return 4 * a1 * a2;
    case kAdd: return a1 + a2;
    case kAddSigned: return a1 + a2 - 0.5;
    case kAddSigned2x: return 2 * (a1 + a2 - 0.5);
    case kSubtract: return a1 - a2;
    case kAddSmooth: return a1 + a2 - a1 * a2;
    case kBlendDiffuseAlpha: return a1 * diffuse.a + a2 * (1 - diffuse.a);
    case kBlendFactorAlpha: return a1 * factor.a + a2 * (1 - factor.a);
    case kBlendCurrentAlpha: return a1 * diffuse.a + a2 * (1 - diffuse.a);  // current is the diffuse at stage 0
    case kMultiplyAdd: return a0 + a1 * a2;
    case kLerp: return a0 * a1 + (1 - a0) * a2;
    default: return 0;
    }
}

// Stage 0's colour operation and arguments over a quad of kDiffuse, with
// the texture factor kFactor.
void StageColourQuad(SceneDevice& dev, ULONG op, ULONG arg1, ULONG arg2) {
    Begin(dev, kBack);
    dev.Rs(kTextureFactor, kFactor);
    dev.Tss(0, kColorOp, op);
    dev.Tss(0, kColorArg1, arg1);
    dev.Tss(0, kColorArg2, arg2);
    dev.Tss(0, kColorArg0, kArgTFactor);
    ModelQuad(dev, 8, 8, 56, 56, 0.5, Coloured(kDiffuse));
}

template <ULONG kOp>
void StageOperation(SceneDevice& dev) {
    StageColourQuad(dev, kOp, kArgDiffuse, kArgTFactor);
    const Colour d = Of(kDiffuse), f = Of(kFactor);
    const Colour out = {d.a, OpChannel(kOp, f.r, d.r, f.r, d, f), OpChannel(kOp, f.g, d.g, f.g, d, f),
                        OpChannel(kOp, f.b, d.b, f.b, d, f)};
    dev.Expect(30, 30, Argb(out), 1, "stage result, clamped to 0-1");
}

// Argument modifiers: the complement of the diffuse colour times the
// factor's alpha replicated.
void StageArgumentModifiers(SceneDevice& dev) {
    StageColourQuad(dev, kModulate, kArgDiffuse | kArgComplement, kArgTFactor | kArgAlphaReplicate);
    const Colour d = Of(kDiffuse), f = Of(kFactor);
    dev.Expect(30, 30, Argb({d.a, (1 - d.r) * f.a, (1 - d.g) * f.a, (1 - d.b) * f.a}), 1, "(1 - diffuse) x factor alpha");
}

// The stage's colour and alpha in the second stage, which reads the first
// stage's result as its current colour.
void SecondStageReadsCurrent(SceneDevice& dev) {
    Begin(dev, kBack);
    dev.Rs(kTextureFactor, kFactor);
    dev.Tss(1, kColorOp, kBlendCurrentAlpha);
    dev.Tss(1, kColorArg1, kArgTFactor);
    dev.Tss(1, kColorArg2, kArgCurrent);
    dev.Tss(1, kAlphaOp, kSelectArg1);
    dev.Tss(1, kAlphaArg1, kArgTFactor);
    ModelQuad(dev, 8, 8, 56, 56, 0.5, Coloured(kDiffuse));
    const Colour d = Of(kDiffuse), f = Of(kFactor);
    Colour out = Mix(f, d, d.a);
    out.a = f.a;
    dev.Expect(30, 30, Argb(out), 1, "blend by the current alpha, then the factor's alpha");
}

// SPECULARENABLE adds the specular colour to the stages' result (clamped);
// its alpha is not added.
void SpecularAdd(SceneDevice& dev) {
    Begin(dev, kBack);
    dev.Rs(kSpecularEnable, 1);
    Attributes a = Coloured(0x80804020);
    a.specular = true;
    a.specular_colour = 0x40A04040;
    ModelQuad(dev, 8, 8, 56, 56, 0.5, a);
    dev.Expect(30, 30, 0x80FF8060, 1, "diffuse plus specular, clamped");
}

// ---- per-pixel tests and blending ----

// ALPHAFUNC GREATER against ALPHAREF 0x80: alpha 0x7F is rejected, 0x81 kept.
void AlphaTest(SceneDevice& dev) {
    Begin(dev, kBack);
    dev.Rs(kAlphaTestEnable, 1);
    dev.Rs(kAlphaRef, 0x80);
    dev.Rs(kAlphaFunc, kCmpGreater);
    ModelQuad(dev, 8, 8, 30, 56, 0.5, Coloured(0x7FFF0000));
    ModelQuad(dev, 34, 8, 56, 56, 0.5, Coloured(0x8100FF00));
    dev.Expect(20, 30, kBack, 0, "rejected");
    dev.Expect(45, 30, 0x8100FF00, 0, "kept");
}

// Source alpha and its inverse; then one and one.
void Blending(SceneDevice& dev) {
    Begin(dev, 0xFF0000FF);
    dev.Rs(kAlphaBlendEnable, 1);
    dev.Rs(kSrcBlend, kBlendSrcAlpha);
    dev.Rs(kDestBlend, kBlendInvSrcAlpha);
    ModelQuad(dev, 8, 8, 30, 56, 0.5, Coloured(0x80FF0000));
    dev.Rs(kSrcBlend, kBlendOne);
    dev.Rs(kDestBlend, kBlendOne);
    ModelQuad(dev, 34, 8, 56, 56, 0.5, Coloured(0x40008000));
    const Colour src = Of(0x80FF0000), dst = Of(0xFF0000FF);
    dev.Expect(20, 30, Argb(Mix(src, dst, src.a)), 1, "source alpha over the background");
    dev.Expect(45, 30, 0xFF0080FF, 1, "added");
}

// The viewport maps the untransformed quad from -1 to 1 onto its rectangle.
void Viewport(SceneDevice& dev) {
    Begin(dev, kBack);
    dev.Viewport(16, 8, 32, 24);
    ULONG words = 0;
    const Attributes a = Coloured(0xFFE0A000);
    dev.Declaration(DeclOf(a, &words));
    // Corners at clip -1 and 1: pixels 0 and 64 before the viewport maps them.
    dev.Triangles(Model(QuadCorners(0, 0, kSize, kSize), 0.5, a), words, false);
    dev.Expect(20, 12, 0xFFE0A000, 0, "inside the viewport");
    dev.Expect(47, 31, 0xFFE0A000, 0, "its last pixel");
    dev.Expect(10, 12, kBack, 0, "left of it");
    dev.Expect(20, 40, kBack, 0, "below it");
}

// Gouraud: the colour interpolated at the pixel centre; flat: the first
// vertex's colour over the whole triangle.
void Shading(SceneDevice& dev, bool flat) {
    Begin(dev, kBack);
    if (flat) dev.Rs(kShadeMode, kShadeFlat);
    dev.Fvf(kFvfXyzRhw | kFvfDiffuse);
    const std::vector<Corner> tri = {{0, 0, 0, 0}, {64, 0, 0, 0}, {0, 64, 0, 0}};
    const uint32_t colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    dev.Triangles(Screen(tri, 0.5, colours), 5, true);
    for (const auto& [x, y] : {std::pair{8, 8}, std::pair{40, 10}, std::pair{10, 40}, std::pair{20, 20}}) {
        const double b1 = x / 64.0, b2 = y / 64.0, b0 = 1 - b1 - b2;
        const uint32_t expected = flat ? colours[0] : Argb({1, b0, b1, b2});
        dev.Expect(x, y, expected, flat ? 0 : 2, flat ? "first vertex" : "interpolated");
    }
}
void Gouraud(SceneDevice& dev) { Shading(dev, false); }
void Flat(SceneDevice& dev) { Shading(dev, true); }

// ---- fog ----

// f = (end - d) / (end - start) or exp(-density d); the colour f C + (1 - f) F.
constexpr uint32_t kFogged = 0xFFFF0000, kFogColour = 0xFF0000FF;

// Fog on in `mode_state` with the mode, from 0 to 1, density 1.
void Fog(SceneDevice& dev, ULONG mode_state, ULONG mode) {
    dev.Rs(kFogEnable, 1);
    dev.Rs(kFogColor, kFogColour);
    dev.Rs(mode_state, mode);
    dev.RsFloat(kFogStart, 0.0f);
    dev.RsFloat(kFogEnd, 1.0f);
    dev.RsFloat(kFogDensity, 1.0f);
}

void VertexFogLinear(SceneDevice& dev) {
    Begin(dev, kBack);
    Fog(dev, kFogVertexMode, kFogLinear);
    ModelQuad(dev, 8, 8, 56, 56, 0.25, Coloured(kFogged));  // eye depth 0.25
    dev.Expect(30, 30, Argb(Mix(Of(kFogged), Of(kFogColour), 0.75)), 2, "three quarters unfogged");
}

template <ULONG kMode>
void TableFog(SceneDevice& dev) {
    Begin(dev, kBack);
    Fog(dev, kFogTableMode, kMode);
    dev.Fvf(kFvfXyzRhw | kFvfDiffuse);
    dev.Triangles(ScreenQuad(8, 8, 56, 56, 0.5, kFogged), 5, true);  // depth 0.5
    const double f = kMode == kFogLinear ? 0.5 : std::exp(-0.5);
    dev.Expect(30, 30, Argb(Mix(Of(kFogged), Of(kFogColour), f)), 2, "fogged by depth");
}

// Lit, textured and fogged at once: the texture modulated by the lit
// colour (0.8 of the white light), then three quarters of it against the
// fog colour.
void LitTexturedFogged(SceneDevice& dev) {
    const float material[17] = {0.8f, 0.8f, 0.8f, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Attributes a = LitByWhiteLight(dev, 0, material);
    a.tex = true;
    const std::vector<uint32_t> texels = {0xFFFFFFFF, 0xFF00FF00, 0xFF0000FF, 0xFF808080};
    dev.Texture(0, 2, 2, texels);
    dev.Tss(0, kMagFilter, 1);
    dev.Tss(0, kMinFilter, 1);
    dev.Tss(0, kColorOp, kModulate);
    dev.Tss(0, kColorArg1, kArgTexture);
    dev.Tss(0, kColorArg2, kArgDiffuse);
    Fog(dev, kFogVertexMode, kFogLinear);
    ModelQuad(dev, 16, 16, 48, 48, 0.25, a);
    const int at[4][2] = {{22, 22}, {42, 22}, {22, 42}, {42, 42}};
    for (int i = 0; i < 4; ++i) {
        const Colour t = Of(texels[i]);
        const Colour lit = {1, t.r * 0.8, t.g * 0.8, t.b * 0.8};
        dev.Expect(at[i][0], at[i][1], Argb(Mix(lit, Of(kFogColour), 0.75)), 2, "texel by lit colour, fogged");
    }
}

// ---- depth ----

// A depth buffer of `format`, cleared to 1, the test on with `func`.
void DepthOn(SceneDevice& dev, D3DDDIFORMAT format, ULONG func, bool write) {
    Begin(dev, kBack, format);
    dev.Rs(kZEnable, 1);
    dev.Rs(kZFunc, func);
    dev.Rs(kZWriteEnable, write);
}

// Red at depth 0.5, then green at 0.75 over part of it, LESSEQUAL: where
// both lie the red stays when it wrote its depth, the green wins when not.
template <D3DDDIFORMAT kFormat, bool kWrite>
void DepthTest(SceneDevice& dev) {
    DepthOn(dev, kFormat, kCmpLessEqual, kWrite);
    ModelQuad(dev, 8, 8, 40, 40, 0.5, Coloured(0xFFFF0000));
    dev.Rs(kZWriteEnable, 1);
    ModelQuad(dev, 24, 24, 56, 56, 0.75, Coloured(0xFF00FF00));
    dev.Expect(16, 16, 0xFFFF0000, 0, "red alone");
    dev.Expect(32, 32, kWrite ? 0xFFFF0000 : 0xFF00FF00, 0, kWrite ? "red in front" : "red wrote no depth");
    dev.Expect(48, 48, 0xFF00FF00, 0, "green alone");
}

// ZENABLE false turns the depth test and the depth write off, whatever
// ZWRITEENABLE says: red at 0.25 writes its depth; green at 0.75 with the
// test off is drawn over it and writes none; blue at 0.5 with the test on
// then loses against the red's 0.25.
template <D3DDDIFORMAT kFormat>
void DepthDisabled(SceneDevice& dev) {
    DepthOn(dev, kFormat, kCmpLessEqual, true);
    ModelQuad(dev, 8, 8, 56, 56, 0.25, Coloured(0xFFFF0000));
    dev.Rs(kZEnable, 0);
    ModelQuad(dev, 8, 8, 40, 56, 0.75, Coloured(0xFF00FF00));
    dev.Rs(kZEnable, 1);
    ModelQuad(dev, 24, 8, 56, 56, 0.5, Coloured(0xFF0000FF));
    dev.Expect(16, 30, 0xFF00FF00, 0, "drawn with the test off");
    dev.Expect(32, 30, 0xFF00FF00, 0, "it wrote no depth: blue still loses to the red's");
    dev.Expect(48, 30, 0xFFFF0000, 0, "blue behind the red");
}

// A buffer cleared to 0 and LESS, ZWRITEENABLE left as the device was
// created (Direct3D 9 defines it TRUE) or set FALSE before the first draw:
// red at 0.5 fails everywhere; green at 0.25 with ALWAYS is drawn and, by
// default, writes its depth; blue at 0.125 with LESS then passes only where
// the green wrote. With ZWRITEENABLE FALSE the test stays: yellow at 0.5
// fails against every depth the buffer holds.
template <bool kWriteByDefault>
void DepthAgainstZero(SceneDevice& dev) {
    Begin(dev, kBack, D3DDDIFMT_D24S8);
    dev.Clear(kClearZ, 0, 0.0f, 0);
    dev.Rs(kZEnable, 1);
    if (!kWriteByDefault) dev.Rs(kZWriteEnable, 0);
    dev.Rs(kZFunc, kCmpLess);
    ModelQuad(dev, 8, 8, 56, 56, 0.5, Coloured(0xFFFF0000));
    dev.Rs(kZFunc, kCmpAlways);
    ModelQuad(dev, 8, 8, 32, 56, 0.25, Coloured(0xFF00FF00));
    dev.Rs(kZFunc, kCmpLess);
    ModelQuad(dev, 8, 8, 56, 32, 0.125, Coloured(0xFF0000FF));
    dev.Rs(kZWriteEnable, 0);
    ModelQuad(dev, 8, 8, 56, 56, 0.5, Coloured(0xFFFFFF00));
    dev.Expect(48, 48, kBack, 0, "red and yellow fail LESS against the cleared 0");
    dev.Expect(20, 48, 0xFF00FF00, 0, "green drawn with ALWAYS, yellow behind it");
    if (kWriteByDefault)
        dev.Expect(20, 20, 0xFF0000FF, 0, "blue in front of the depth the green wrote, yellow behind it");
    else
        dev.Expect(20, 20, 0xFF00FF00, 0, "the green wrote no depth: blue fails");
    dev.Expect(48, 20, kBack, 0, "blue fails where nothing wrote");
}

// DEPTHBIAS moves the second quad at the same depth in front: LESS passes.
void DepthBias(SceneDevice& dev) {
    DepthOn(dev, D3DDDIFMT_D24S8, kCmpLess, true);
    ModelQuad(dev, 8, 8, 56, 56, 0.5, Coloured(0xFFFF0000));
    ModelQuad(dev, 8, 8, 30, 56, 0.5, Coloured(0xFF00FF00));
    dev.RsFloat(kDepthBias, -0.125f);
    ModelQuad(dev, 34, 8, 56, 56, 0.5, Coloured(0xFF0000FF));
    dev.Expect(20, 30, 0xFFFF0000, 0, "equal depth fails LESS");
    dev.Expect(45, 30, 0xFF0000FF, 0, "biased in front");
}

// ---- stencil ----

// Two-sided stencil without culling: the clockwise quad takes the
// clockwise ops (REPLACE with 2), the counter-clockwise one the CCW ops
// (INCRSAT from 0: 1). Quads drawn after test EQUAL 2 and EQUAL 1.
void StencilTwoSided(SceneDevice& dev) {
    Begin(dev, kBack, D3DDDIFMT_D24S8);
    dev.Rs(kStencilEnable, 1);
    dev.Rs(kTwoSidedStencil, 1);
    dev.Rs(kStencilMask, 0xFF);
    dev.Rs(kStencilWriteMask, 0xFF);
    dev.Rs(kStencilRef, 2);
    dev.Rs(kStencilFunc, kCmpAlways);
    dev.Rs(kStencilFail, kStencilKeep);
    dev.Rs(kStencilZFail, kStencilKeep);
    dev.Rs(kStencilPass, kStencilReplace);
    dev.Rs(kCcwStencilFunc, kCmpAlways);
    dev.Rs(kCcwStencilFail, kStencilKeep);
    dev.Rs(kCcwStencilZFail, kStencilKeep);
    dev.Rs(kCcwStencilPass, kStencilIncrSat);
    dev.Fvf(kFvfXyzRhw | kFvfDiffuse);
    dev.Triangles(ScreenQuad(8, 8, 30, 40, 0.5, 0xFF404040, true), 5, true);
    dev.Triangles(ScreenQuad(34, 8, 56, 40, 0.5, 0xFF808080, false), 5, true);
    dev.Rs(kTwoSidedStencil, 0);
    dev.Rs(kStencilPass, kStencilKeep);
    dev.Rs(kStencilFunc, kCmpEqual);
    dev.Triangles(ScreenQuad(0, 0, 64, 64, 0.5, 0xFF00FF00), 5, true);
    dev.Rs(kStencilRef, 1);
    dev.Triangles(ScreenQuad(0, 0, 64, 64, 0.5, 0xFF0000FF), 5, true);
    dev.Expect(20, 20, 0xFF00FF00, 0, "clockwise: stencil 2");
    dev.Expect(45, 20, 0xFF0000FF, 0, "counter-clockwise: stencil 1");
    dev.Expect(30, 52, kBack, 0, "stencil 0: neither");
}

// Culling of counter-clockwise triangles (the default) draws and marks only
// the clockwise quad; with CULL_CW the other one.
template <ULONG kCull>
void StencilWithCulling(SceneDevice& dev) {
    Begin(dev, kBack, D3DDDIFMT_D24S8);
    dev.Rs(kCullMode, kCull);
    dev.Rs(kStencilEnable, 1);
    dev.Rs(kStencilRef, 1);
    dev.Rs(kStencilFunc, kCmpAlways);
    dev.Rs(kStencilPass, kStencilReplace);
    dev.Fvf(kFvfXyzRhw | kFvfDiffuse);
    dev.Triangles(ScreenQuad(8, 8, 30, 40, 0.5, 0xFFFF0000, true), 5, true);
    dev.Triangles(ScreenQuad(34, 8, 56, 40, 0.5, 0xFFFF0000, false), 5, true);
    dev.Rs(kCullMode, kCullNone);
    dev.Rs(kStencilPass, kStencilKeep);
    dev.Rs(kStencilFunc, kCmpEqual);
    dev.Triangles(ScreenQuad(0, 0, 64, 64, 0.5, 0xFF00FF00), 5, true);
    const bool cw_drawn = kCull == kCullCcw;
    dev.Expect(20, 20, cw_drawn ? 0xFF00FF00 : kBack, 0, "clockwise quad");
    dev.Expect(45, 20, cw_drawn ? kBack : 0xFF00FF00, 0, "counter-clockwise quad");
}

// ---- pixel shaders on untransformed quads ----

template <int kVersion>
void PixelShaderColour(SceneDevice& dev) {
    Begin(dev, kBack);
    const char* text = kVersion == 11   ? "ps_1_1; mov r0, v0"
                       : kVersion == 12 ? "ps_1_2; mov r0, v0"
                       : kVersion == 13 ? "ps_1_3; mov r0, v0"
                       : kVersion == 14 ? "ps_1_4; mov r0, v0"
                                        : "ps_2_0; dcl v0; mul r0, v0, c0; mov oC0, r0";
    dev.PixelShader(shader_asm::Tokens(text));
    const float c0[4] = {0.5f, 1.0f, 0.25f, 1.0f};
    if (kVersion == 20) dev.PixelConstant(0, c0);
    ModelQuad(dev, 8, 8, 56, 56, 0.5, Coloured(0xFFC08040));
    const Colour v = Of(0xFFC08040);
    const uint32_t expected = kVersion == 20 ? Argb({v.a, v.r * 0.5, v.g, v.b * 0.25}) : 0xFFC08040;
    dev.Expect(30, 30, expected, 1, "the shader's colour");
}

// A texture times the vertex colour in ps_1_1.
void PixelShaderTexture(SceneDevice& dev) {
    PointTexture(dev, {0xFFFFFFFF, 0xFF808080, 0xFF808080, 0xFFFFFFFF});
    dev.PixelShader(shader_asm::Tokens("ps_1_1; tex t0; mul r0, t0, v0"));
    Attributes a = Coloured(0xFF40C080);
    a.tex = true;
    ModelQuad(dev, 16, 16, 48, 48, 0.5, a);
    const Colour v = Of(0xFF40C080), half = Of(0xFF808080);
    dev.Expect(22, 22, 0xFF40C080, 1, "white texel");
    dev.Expect(42, 22, Argb({1, v.r * half.r, v.g * half.g, v.b * half.b}), 1, "grey texel");
}

}  // namespace

const std::vector<Scene>& SceneTable() {
    static const std::vector<Scene> table = {
        {"PreTransformedColour", PreTransformedColour},
        {"PreTransformedNoColour", PreTransformedNoColour},
        {"UntransformedDeclarationColour", UntransformedDeclarationColour},
        {"UntransformedPositionOnly", UntransformedPositionOnly},
        {"UntransformedFvfHandle", UntransformedFvfHandle},
        {"UntransformedIndexed", UntransformedIndexed},
        {"IndexBufferInVideoMemory16", IndexedQuads<IndexRoad::IndexBuffer, 2>},
        {"IndexBufferInVideoMemory32", IndexedQuads<IndexRoad::IndexBuffer, 4>},
        {"DrawIndexedPrimitive2Index16", IndexedQuads<IndexRoad::DrawIndexedPrimitive2, 2>},
        {"DrawIndexedPrimitive2Index32", IndexedQuads<IndexRoad::DrawIndexedPrimitive2, 4>},
        {"VertexBuffers", VertexBuffers},
        {"DrawFromAnOffset", DrawFromAnOffset},
        {"UntransformedTextured", UntransformedTextured},
        {"LitDirectional", LitDirectional},
        {"LitAmbient", LitAmbient},
        {"LitPointAndDirectionalHighlights", LitPointAndDirectionalHighlights},
        {"LitSpotAndVertexColourSources", LitSpotAndVertexColourSources},
        {"SpecularAdd", SpecularAdd},
        {"StageSelectArg2", StageOperation<kSelectArg2>},
        {"StageModulate", StageOperation<kModulate>},
        {"StageModulate2x", StageOperation<kModulate2x>},
        {"StageModulate4xClamps", StageOperation<kModulate4x>},
        {"StageAddClamps", StageOperation<kAdd>},
        {"StageAddSigned", StageOperation<kAddSigned>},
        {"StageAddSigned2x", StageOperation<kAddSigned2x>},
        {"StageSubtractClamps", StageOperation<kSubtract>},
        {"StageAddSmooth", StageOperation<kAddSmooth>},
        {"StageBlendDiffuseAlpha", StageOperation<kBlendDiffuseAlpha>},
        {"StageBlendFactorAlpha", StageOperation<kBlendFactorAlpha>},
        {"StageBlendCurrentAlpha", StageOperation<kBlendCurrentAlpha>},
        {"StageModulateAlphaAddColor", StageOperation<kModulateAlphaAddColor>},
        {"StageModulateColorAddAlpha", StageOperation<kModulateColorAddAlpha>},
        {"StageModulateInvAlphaAddColor", StageOperation<kModulateInvAlphaAddColor>},
        {"StageModulateInvColorAddAlpha", StageOperation<kModulateInvColorAddAlpha>},
        {"StageArgumentModifiers", StageArgumentModifiers},
        {"StageMultiplyAdd", StageOperation<kMultiplyAdd>},
        {"StageLerp", StageOperation<kLerp>},
        {"SecondStageReadsCurrent", SecondStageReadsCurrent},
        {"AlphaTest", AlphaTest},
        {"Blending", Blending},
        {"Viewport", Viewport},
        {"Gouraud", Gouraud},
        {"Flat", Flat},
        {"VertexFogLinear", VertexFogLinear},
        {"TableFogLinear", TableFog<kFogLinear>},
        {"TableFogExp", TableFog<kFogExp>},
        {"LitTexturedFogged", LitTexturedFogged},
        {"DepthTestAndWriteD16", DepthTest<D3DDDIFMT_D16, true>},
        {"DepthTestAndWriteD24S8", DepthTest<D3DDDIFMT_D24S8, true>},
        {"DepthTestAndWriteD24X8", DepthTest<D3DDDIFMT_D24X8, true>},
        {"DepthTestAndWriteD32", DepthTest<D3DDDIFMT_D32, true>},
        {"DepthWriteOffD16", DepthTest<D3DDDIFMT_D16, false>},
        {"DepthWriteOffD24S8", DepthTest<D3DDDIFMT_D24S8, false>},
        {"DepthWriteOffD24X8", DepthTest<D3DDDIFMT_D24X8, false>},
        {"DepthWriteOffD32", DepthTest<D3DDDIFMT_D32, false>},
        {"DepthDisabledD16", DepthDisabled<D3DDDIFMT_D16>},
        {"DepthDisabledD24S8", DepthDisabled<D3DDDIFMT_D24S8>},
        {"DepthDisabledD24X8", DepthDisabled<D3DDDIFMT_D24X8>},
        {"DepthDisabledD32", DepthDisabled<D3DDDIFMT_D32>},
        {"DepthWriteByDefault", DepthAgainstZero<true>},
        {"DepthTestWithoutWrite", DepthAgainstZero<false>},
        {"DepthBias", DepthBias},
        {"StencilTwoSided", StencilTwoSided},
        {"StencilCullCcw", StencilWithCulling<kCullCcw>},
        {"StencilCullCw", StencilWithCulling<kCullCw>},
        {"PixelShader11", PixelShaderColour<11>},
        {"PixelShader12", PixelShaderColour<12>},
        {"PixelShader13", PixelShaderColour<13>},
        {"PixelShader14", PixelShaderColour<14>},
        {"PixelShader20", PixelShaderColour<20>},
        {"PixelShader11Texture", PixelShaderTexture},
    };
    return table;
}

}  // namespace scenes
