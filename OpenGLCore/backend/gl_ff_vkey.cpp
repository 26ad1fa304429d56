// The key and the constants of the generated fixed-function vertex programs.
#include "OpenGLCore/backend/gl_ff_vkey.h"

#include <cmath>
#include <cstring>

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/core/gl_transform.h"
#include "OpenGLCore/objects/gl_object_enums.h"
#include "OpenGLCore/objects/gl_texture.h"

namespace {

// The mask clips the value as well as the old bits, so an oversized value loses its high bits and
// can't spill into a neighbouring field. A width of 32 is handled apart because shifting a 32-bit
// one by 32 is undefined in C++.
void Field(uint32_t* word, uint32_t shift, uint32_t width, uint32_t value) {
    const uint32_t mask = (width >= 32 ? ~0u : ((1u << width) - 1)) << shift;
    *word = (*word & ~mask) | ((value << shift) & mask);
}

// Where the texgen field of a unit lies: (word, shift) of its low bits, and
// the word and bit of bit 10 for units 3 and 6.
struct GenPlace {
    uint32_t word, shift, width, high_word, high_bit;
};
// Units 3 and 6 start at bit 22, where only ten bits are left in the word, so their eleventh bit
// goes to bits 11 and 12 of K5, just above the field of unit 7. The reader and the writer both use
// this table, so one edit here moves a field for both.
constexpr GenPlace kGenPlace[8] = {
    {1, 16, 11, 0, 0}, {3, 0, 11, 0, 0},  {3, 11, 11, 0, 0}, {3, 22, 10, 5, 11},
    {4, 0, 11, 0, 0},  {4, 11, 11, 0, 0}, {4, 22, 10, 5, 12}, {5, 0, 11, 0, 0},
};

void SetGenField(GlFfVertexKey* key, uint32_t u, uint32_t field) {
    const GenPlace& p = kGenPlace[u];
    Field(&key->k[p.word], p.shift, p.width, field);
    if (p.width == 10) Field(&key->k[p.high_word], p.high_bit, 1, field >> 10);
}

// Units 0 to 5 fill bits 0 to 17 of K0. Units 6 and 7 go to bits 16 to 21 of K2, above the light
// counter halves.
void SetCoordCode(GlFfVertexKey* key, uint32_t u, uint32_t code) {
    if (u < 6) Field(&key->k[0], 3 * u, 3, code);
    else Field(&key->k[2], 16 + 3 * (u - 6), 3, code);
}

void SetTexMatrixBit(GlFfVertexKey* key, uint32_t u, bool on) {
    if (u < 3) Field(&key->k[1], 27 + u, 1, on);
    else Field(&key->k[2], 26 + u - 3, 1, on);
}

// A count takes four bits, the low two in K1 and the high two in K2, at the same shift in both.
// Five lights of a kind store 1 in K1 and 1 in K2, which reads back as 1 | 1 << 2 = 5.
void SetLightCount(GlFfVertexKey* key, uint32_t kind, uint32_t count) {
    Field(&key->k[1], 2 * kind, 2, count & 3);
    Field(&key->k[2], 2 * kind, 2, count >> 2);
}

bool NonBlack(const float* c) { return c[0] != 0 || c[1] != 0 || c[2] != 0; }

void Set4(float* dst, float x, float y, float z, float w) {
    dst[0] = x, dst[1] = y, dst[2] = z, dst[3] = w;
}
void Mul3(float* dst, const float* a, const float* b, float w) { Set4(dst, a[0] * b[0], a[1] * b[1], a[2] * b[2], w); }

// Only x, y and z change, so callers may keep another value in the fourth component. A zero vector
// stays as it is instead of being divided by zero.
void Normalise3(float* v) {
    const double l = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
    if (l > 0)
        for (int i = 0; i < 3; ++i) v[i] = static_cast<float>(v[i] / l);
}

// Row r of a column-major matrix.
void Row(float* dst, const float* m, int r) { Set4(dst, m[r], m[4 + r], m[8 + r], m[12 + r]); }

// The inverse transpose of the upper 3x3 of a column-major matrix, as
// rows: row r of (M^-1)^T is column r of M^-1.
bool NormalRows(const float* m, float rows[3][4]) {
    const double a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // On a singular matrix the rows are left unwritten, and the caller then keeps the normal
    // matrix it had.
    if (det == 0 || !std::isfinite(det)) return false;
    // Inverse (row-major, element [r][c]).
    const double inv[3][3] = {{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
                              {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
                              {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}};
    for (int r = 0; r < 3; ++r)
        Set4(rows[r], float(inv[0][r]), float(inv[1][r]), float(inv[2][r]), 0);
    return true;
}

}  // namespace

uint32_t __glHwLightCount(const GlFfVertexKey& key, uint32_t kind) {
    return ((key.k[1] >> (2 * kind)) & 3) | ((key.k[2] >> (2 * kind)) & 3) << 2;
}

uint32_t __glHwTexGenField(const GlFfVertexKey& key, uint32_t u) {
    const GenPlace& p = kGenPlace[u & 7];
    uint32_t f = (key.k[p.word] >> p.shift) & ((1u << p.width) - 1);
    if (p.width == 10) f |= ((key.k[p.high_word] >> p.high_bit) & 1) << 10;
    return f;
}

uint32_t __glHwCoordCode(const GlFfVertexKey& key, uint32_t u) {
    return u < 6 ? (key.k[0] >> (3 * u)) & 7 : (key.k[2] >> (16 + 3 * (u - 6))) & 7;
}

// With codes 2, 2, 0 in units 0 to 2 the loop stops at unit 2. If all eight units pass coordinates
// it runs out at 8, the same answer the other fog codes get.
uint32_t __glHwFogCoordUnit(const GlFfVertexKey& key) {
    const uint32_t fog = (key.k[0] >> kGlFfK0FogShift) & 7;
    uint32_t u = 0;
    if (fog == 4 || fog == 5)
        while (u < 8 && __glHwCoordCode(key, u)) ++u;
    else
        u = 8;
    return u;
}

bool __glHwTexMatrixBit(const GlFfVertexKey& key, uint32_t u) {
    return u < 3 ? (key.k[1] >> (27 + u)) & 1 : (key.k[2] >> (26 + u - 3)) & 1;
}

uint32_t __glHwFogCode(uint32_t enabled, uint32_t mode, uint32_t source) {
    if (!enabled) return 0;
    const bool depth = source != GL_FOG_COORDINATE;
    if (mode == GL_LINEAR) return depth ? 2 : 1;
    if (mode == GL_EXP) return depth ? 6 : 4;
    if (mode == GL_EXP2) return depth ? 7 : 5;
    // This value doesn't fit the three-bit fog field, so a caller must test for it before storing
    // the code; written as it is, it would be cut to 0 and read as fog off.
    return 8;  // unchanged
}

uint32_t __glHwColorMaterialCode(uint32_t mode) {
    switch (mode) {
    case GL_AMBIENT: return 1;
    case GL_DIFFUSE: return 2;
    case GL_AMBIENT_AND_DIFFUSE: return 3;
    case GL_EMISSION: return 4;
    case GL_SPECULAR: return 5;
    default: return 0;
    }
}

uint32_t __glHwTexGenCode(uint32_t mode) {
    switch (mode) {
    case globj::kObjectLinear: return 1;
    case globj::kEyeLinear: return 2;
    case globj::kSphereMap: return 3;
    case globj::kReflectionMap: return 4;
    case globj::kNormalMap: return 5;
    default: return 0;
    }
}

// The fill of 0xFF gives every slot -1 and marks every register for sending. The marks cover 256
// bits but there are 236 registers, so a reader has to stop at kGlFfVsConstCount. The register of
// fixed numbers is set only here, and the update carries it along unchanged.
void __glHwInitVertexKey(GlFfVertexKeyState* s) {
    std::memset(s, 0, sizeof *s);
    s->kind[0] = 4;
    std::memset(s->slot, -1, sizeof s->slot);
    Set4(s->c[kGlFfCConst], 0.0f, 0.5f, 1.0f, -1.0f);
    std::memset(s->reg_dirty, 0xFF, sizeof s->reg_dirty);
    s->changed = true;
}

bool __glHwLightContributes(const GlContext* ctx, uint32_t i) {
    const GlLight& l = ctx->state.lighting.light[i];
    return NonBlack(l.ambient) || NonBlack(l.diffuse) || NonBlack(l.specular);
}

// A cutoff of 180 is GL's value for a light that isn't a spot. A light with w = 1, a cutoff of 45
// and a black specular colour gets 1 | 2 = 3.
uint32_t __glHwClassifyLight(const GlContext* ctx, uint32_t i) {
    const GlLight& l = ctx->state.lighting.light[i];
    uint32_t kind = 0;
    if (l.position[3] != 0) kind |= kGlFfLightPositional;
    if (l.cutoff != 180.0f) kind |= kGlFfLightSpot;
    if (NonBlack(l.specular)) kind |= kGlFfLightSpecular;
    return kind;
}

void __glHwUpdateFixedFunctionVertexState(GlContext* ctx, GlFfVertexKeyState* s) {
    const GlEnableState& en = ctx->state.enables;
    const GlLightingState& lt = ctx->state.lighting;
    // Starting from the old key keeps the bits this function doesn't own, such as K1 bit 30, and
    // the old fog code when the mode is unknown. The lighting fields must therefore be cleared by
    // hand; the clearing stops short of the fog bits 28 to 30.
    GlFfVertexKey key = s->key;
    // Lighting.
    key.k[0] &= ~(0x3FFu << 18 | kGlFfK0Lighting);
    key.k[1] &= ~0xFFFFu;
    key.k[2] &= ~0xFFFFu;
    s->active_mask = s->specular_mask = 0;
    std::memset(s->slot, -1, sizeof s->slot);
    uint32_t counts[8] = {};
    if (en.lighting) {
        key.k[0] |= kGlFfK0Lighting;
        for (uint32_t i = 0; i < kGlLightSlots; ++i) {
            // The kind and the specular mask are recorded for disabled lights too; only the lights
            // that pass the next test are counted and get a slot.
            s->kind[i] = static_cast<uint8_t>(__glHwClassifyLight(ctx, i));
            if (NonBlack(lt.light[i].specular)) s->specular_mask |= 1u << i;
            if (!en.light[i] || !__glHwLightContributes(ctx, i)) continue;
            s->active_mask |= 1u << i;
            ++counts[s->kind[i]];
        }
        for (uint32_t k = 0; k < 8; ++k) SetLightCount(&key, k, counts[k]);
        uint32_t first[8], next = 0;
        // Running sums give each kind a contiguous range of slots, so the counts in the key alone
        // tell which slots hold which kind. If lights 0 and 2 are of kind 4 and light 1 of kind 1,
        // light 1 gets slot 0, light 0 slot 1 and light 2 slot 2. Each per-light register array
        // has eight entries, so slots must stay below 8.
        for (uint32_t k = 0; k < 8; ++k) first[k] = next, next += counts[k];
        for (uint32_t i = 0; i < kGlLightSlots; ++i)
            if (s->active_mask & (1u << i)) s->slot[i] = static_cast<int8_t>(first[s->kind[i]]++);
        // Bit 0 stands for the front face and bit 1 for the back. With two-sided lighting a culled
        // face is dropped, since its colour would never be seen; culling both leaves 0.
        uint32_t faces = 1;
        if (lt.two_side) {
            faces = 3;
            if (en.cull_face) {
                const GLenum cull = ctx->state.raster.cull_face;
                faces = cull == GL_FRONT ? 2 : cull == GL_BACK ? 1 : 0;
            }
        }
        Field(&key.k[0], kGlFfK0LitFacesShift, 2, faces);
        if (lt.local_viewer) key.k[0] |= kGlFfK0LocalViewer;
        if (lt.color_control == GL_SINGLE_COLOR) key.k[0] |= kGlFfK0SingleColor;
        if (en.color_material) {
            const uint32_t code = __glHwColorMaterialCode(lt.cm_mode);
            if (lt.cm_face == GL_FRONT || lt.cm_face == GL_FRONT_AND_BACK) Field(&key.k[0], kGlFfK0FrontCmShift, 3, code);
            if (lt.cm_face == GL_BACK || lt.cm_face == GL_FRONT_AND_BACK) Field(&key.k[0], kGlFfK0BackCmShift, 3, code);
        }
    }
    // While lighting is on, GL applies the colour sum whatever this enable says, so the bit is
    // left out and doesn't split the cache.
    Field(&key.k[2], 25, 1, ctx->state.enables.color_sum && !en.lighting);
    Field(&key.k[2], 31, 1, en.normalize);
    // Fog.
    const uint32_t fog = __glHwFogCode(en.fog, ctx->state.fog.mode, ctx->state.fog.coord_source);
    if (fog != 8) Field(&key.k[0], kGlFfK0FogShift, 3, fog);
    // Points: K1 bit 30 belongs to the point emitter; the attenuation bit here.
    const float* att = ctx->state.raster.point_attenuation;
    // Factors of 1, 0, 0 leave the point size the same at every distance, so such state needs no
    // attenuation code.
    Field(&key.k[1], 31, 1, !(att[0] == 1.0f && att[1] == 0.0f && att[2] == 0.0f));
    // Texture units.
    s->unit_mask = 0;
    for (uint32_t u = 0; u < kGlTextureUnits; ++u) {
        static constexpr uint32_t kCode[6] = {0, 1, 2, 3, 3, 2};
        const uint32_t t = en.unit[u].target_in_force;
        // A fragment program may read any coordinate set, so every unit passes its own then,
        // whatever texture target is in force.
        const uint32_t code = en.fragment_program ? 4 : t < 6 ? kCode[t] : 0;
        SetCoordCode(&key, u, code);
        if (code) s->unit_mask |= 1u << u;
        uint32_t field = 0;
        const GlTexUnit* tu = ctx->tex ? &ctx->tex->unit[u] : nullptr;
        for (uint32_t c = 0; c < 4 && tu; ++c)
            if (en.unit[u].gen[c]) field |= __glHwTexGenCode(tu->gen[c].mode) << (3 * c);
        // A unit that passes nothing has its generation modes dropped, as is its matrix bit below,
        // so state without effect doesn't produce a second program.
        if (!code) field = 0;
        // Three coordinates have three bits each and the fourth only two. That is enough because
        // GL doesn't allow reflection or normal map generation (codes 4 and 5) for q.
        SetGenField(&key, u, field & 0x7FF);
        const GlMatrixRecord* tm = ctx->xform.texture_top[u];
        SetTexMatrixBit(&key, u, code && tm && tm->matrix.kind != kMatrixIdentity);
    }
    // The flag is only ever raised here, so a change stays pending over several updates until the
    // flag's user clears it.
    if (std::memcmp(&key, &s->key, sizeof key) != 0) s->changed = true;
    s->key = key;

    // ---- constants ----
    float c[kGlFfVsConstCount][4];
    // The work is done on a copy, so a register that no step below writes compares equal at the
    // end and isn't sent again.
    std::memcpy(c, s->c, sizeof c);
    const GlMatrixRecord* mv = ctx->xform.modelview_top;
    const GlMatrixRecord* pr = ctx->xform.projection_top;
    if (mv && pr) {
        for (int r = 0; r < 4; ++r) Row(c[kGlFfCModelview + r], mv->matrix.m, r);
        GlMatrix composite;
        // The composite: projection times modelview, column-major.
        for (int col = 0; col < 4; ++col)
            for (int r = 0; r < 4; ++r) {
                double v = 0;
                for (int k = 0; k < 4; ++k) v += double(pr->matrix.m[4 * k + r]) * mv->matrix.m[4 * col + k];
                composite.m[4 * col + r] = float(v);
            }
        // Adding multiples of the w row to the x and y rows shifts the result after the divide by
        // a constant. Halving z + w takes z = -w to 0 and z = w to w. This must come before the
        // rows are copied out.
        if (s->window_on)
            for (int col = 0; col < 4; ++col) {
                float* m = &composite.m[4 * col];
                m[0] += s->window_dx * m[3];
                m[1] += s->window_dy * m[3];
                m[2] = 0.5f * (m[2] + m[3]);
            }
        for (int r = 0; r < 4; ++r) Row(c[kGlFfCComposite + r], composite.m, r);
        float rows[3][4];
        if (NormalRows(mv->matrix.m, rows)) {
            if (en.rescale_normal) {
                // Scaled by 1 / the length of the third row, GL's rescale factor.
                const double l = std::sqrt(double(rows[2][0]) * rows[2][0] + double(rows[2][1]) * rows[2][1] +
                                           double(rows[2][2]) * rows[2][2]);
                if (l > 0)
                    for (auto& row : rows)
                        for (float& v : row) v = float(v / l);
            }
            std::memcpy(c[kGlFfCNormal], rows, sizeof rows);
        }
    }
    const GlRasterState& ra = ctx->state.raster;
    const float size = ra.point_size < ra.point_min ? ra.point_min : ra.point_size > ra.point_max ? ra.point_max : ra.point_size;
    Set4(c[kGlFfCPoint], ra.point_size, ra.point_min, ra.point_max, size);
    Set4(c[kGlFfCPointAtten], att[0], att[1], att[2], 0);
    const GlMaterial* mats[2] = {&lt.front, &lt.back};
    for (int f = 0; f < 2; ++f) {
        const GlMaterial& m = *mats[f];
        const uint32_t base = f ? kGlFfCBackMat : kGlFfCFrontMat;
        std::memcpy(c[base], m.diffuse, 16);
        std::memcpy(c[base + 1], m.specular, 16);
        std::memcpy(c[base + 2], m.emission, 16);
        std::memcpy(c[base + 3], m.ambient, 16);
        Set4(c[base + 4], m.shininess, 0, 0, 0);
        const uint32_t scene = f ? kGlFfCBackScene : kGlFfCFrontScene;
        Mul3(c[scene], m.ambient, lt.model_ambient, 0);
        // Reads the scene product stored on the line before, so the two must stay in this order.
        Set4(c[scene + 1], c[scene][0] + m.emission[0], c[scene][1] + m.emission[1], c[scene][2] + m.emission[2], 0);
    }
    std::memcpy(c[kGlFfCModelAmbient], lt.model_ambient, 16);
    for (uint32_t i = 0; i < kGlLightSlots; ++i) {
        if (s->slot[i] < 0) continue;
        const uint32_t sl = static_cast<uint32_t>(s->slot[i]);
        const GlLight& l = lt.light[i];
        float* pos = c[kGlFfCLightPos + sl];
        float unit[3];
        // The position is divided through here: (2, 4, 6, 2) becomes (1, 2, 3, 1). For a
        // directional light xyz is a unit vector and w is 0.
        if (l.eye_position[3] != 0) {
            const float w = l.eye_position[3];
            Set4(pos, l.eye_position[0] / w, l.eye_position[1] / w, l.eye_position[2] / w, 1);
        } else {
            Set4(pos, l.eye_position[0], l.eye_position[1], l.eye_position[2], 0);
            Normalise3(pos);
        }
        Set4(c[kGlFfCLightAtten + sl], l.attenuation[0], l.attenuation[1], l.attenuation[2], l.exponent);
        float* spot = c[kGlFfCLightSpot + sl];
        // The cosine of the cutoff, converted from degrees, rides in w and survives the
        // normalising below; 60 degrees gives 0.5.
        Set4(spot, l.eye_direction[0], l.eye_direction[1], l.eye_direction[2],
             std::cos(l.cutoff * 0.017453292f));
        Normalise3(spot);
        // The half vector for an infinite viewer: normalise(L + (0, 0, 1)).
        std::memcpy(unit, pos, sizeof unit);
        Normalise3(unit);
        float* half = c[kGlFfCLightHalf + sl];
        // A light along (1, 0, 0) gives (1, 0, 1), normalised to about (0.707, 0, 0.707). One
        // pointing exactly away from the viewer gives a zero vector, which stays zero.
        Set4(half, unit[0], unit[1], unit[2] + 1.0f, 0);
        Normalise3(half);
        Mul3(c[kGlFfCFrontAmbient + sl], l.ambient, lt.front.ambient, 0);
        Mul3(c[kGlFfCFrontDiffuse + sl], l.diffuse, lt.front.diffuse, 0);
        Mul3(c[kGlFfCFrontSpecular + sl], l.specular, lt.front.specular, 0);
        Mul3(c[kGlFfCBackAmbient + sl], l.ambient, lt.back.ambient, 0);
        Mul3(c[kGlFfCBackDiffuse + sl], l.diffuse, lt.back.diffuse, 0);
        Mul3(c[kGlFfCBackSpecular + sl], l.specular, lt.back.specular, 0);
        std::memcpy(c[kGlFfCLightAmbient + sl], l.ambient, 16);
        std::memcpy(c[kGlFfCLightDiffuse + sl], l.diffuse, 16);
        std::memcpy(c[kGlFfCLightSpecular + sl], l.specular, 16);
    }
    for (uint32_t u = 0; u < kGlTextureUnits; ++u) {
        for (uint32_t k = 0; k < 4 && ctx->tex; ++k) {
            const GlTexUnit& tu = ctx->tex->unit[u];
            // Planes are grouped by coordinate first and by unit second: the third coordinate of
            // unit 3 has its eye plane in register 138 + 16 + 3 = 157.
            std::memcpy(c[kGlFfCEyePlane + 8 * k + u], tu.gen[k].eye_plane, 16);
            std::memcpy(c[kGlFfCObjectPlane + 8 * k + u], tu.gen[k].object_plane, 16);
        }
        const GlMatrixRecord* tm = ctx->xform.texture_top[u];
        // An identity matrix leaves old values in its registers, which is harmless because the key
        // bit for that unit is off as well.
        if (tm && tm->matrix.kind != kMatrixIdentity)
            for (int r = 0; r < 4; ++r) Row(c[kGlFfCTexMatrix + 4 * u + r], tm->matrix.m, r);
    }
    // Fog: (density log2 e, end / (end - start), density, 1 / (end - start)).
    const GlFogState& fg = ctx->state.fog;
    // Equal start and end would divide by zero, so the linear factor becomes a constant 1, no fog.
    // Otherwise the factor at distance z is y - z * w: with start 10 and end 20 the register holds
    // y = 2 and w = 0.1, which gives 0.5 at z = 15.
    if (fg.end == fg.start) {
        Set4(c[kGlFfCFog], fg.density * 1.442695f, 1.0f, fg.density, 0.0f);
    } else {
        const float inv = 1.0f / (fg.end - fg.start);
        Set4(c[kGlFfCFog], fg.density * 1.442695f, fg.end * inv, fg.density, inv);
    }
    for (uint32_t r = 0; r < kGlFfVsConstCount; ++r)
        if (std::memcmp(c[r], s->c[r], 16) != 0) {
            std::memcpy(s->c[r], c[r], 16);
            // Marks add up until an upload clears them, so none may be reset here. Register 40 is
            // bit 8 of word 1.
            s->reg_dirty[r / 32] |= 1u << (r % 32);
        }
}
