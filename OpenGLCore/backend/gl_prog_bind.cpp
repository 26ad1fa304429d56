// Program binding and parameter upload at draw time.
#include "OpenGLCore/backend/gl_prog_bind.h"

#include <cmath>
#include <cstring>

#include "OpenGLCore/backend/gl_ff_shaders.h"
#include "OpenGLCore/backend/gl_hw_backend.h"
#include "OpenGLCore/backend/gl_prog_arb.h"
#include "OpenGLCore/backend/gl_prog_fsati.h"
#include "OpenGLCore/backend/gl_prog_vsext.h"
#include "OpenGLCore/core/gl_lighting.h"
#include "OpenGLCore/core/gl_raster.h"
#include "OpenGLCore/core/gl_transform.h"
#include "OpenGLCore/objects/gl_texture.h"
#include "OpenGLCore/program/pc_state.h"
#include "OpenGLCore/program/prog_state.h"

namespace {

// Chooses at draw time what drives the vertex and the fragment stage, makes it current and sends
// the constants it reads. __glHwMakeShadersCurrent is the entry: it picks an ARB program, an
// extension shader or fixed function for each stage, lets the fixed-function generator run first
// and then binds the programs. An ARB program's parameters go out by dirty bits, its bound GL
// state by comparing values with those last sent. The stage fields in GlHwProgState remember what
// was bound and uploaded, and __glHwDeleteStageShader has to clear them when a shader goes away.
void Set4(float* d, float x, float y, float z, float w) {
    d[0] = x;
    d[1] = y;
    d[2] = z;
    d[3] = w;
}

// Rows of a column-major matrix and of its transpose.
void Row(float* d, const float* m, uint32_t r) { Set4(d, m[r], m[4 + r], m[8 + r], m[12 + r]); }
// Taking a column gives a row of the transpose without building one: column 1 is elements 4 to 7,
// while Row 1 picks 1, 5, 9 and 13.
void Column(float* d, const float* m, uint32_t r) { Set4(d, m[4 * r], m[4 * r + 1], m[4 * r + 2], m[4 * r + 3]); }

const GlMatrix* Top(GlMatrixRecord* r) { return r ? &r->matrix : nullptr; }

// The matrix a binding names (identity for the palette, which GL 1.4 lacks);
// false without one.
bool MatrixOf(GlContext* ctx, uint32_t property, uint32_t index, GlMatrix* out) {
    GlTransformState& x = ctx->xform;
    const GlMatrix* m = nullptr;
    switch (property) {
        case 1: m = Top(x.modelview_top); break;
        case 2: m = Top(x.projection_top); break;
        case 3: {
            const GlMatrix* p = Top(x.projection_top);
            const GlMatrix* mv = Top(x.modelview_top);
            // The product needs both matrices; without one of them the caller writes zeros.
            if (!p || !mv) return false;
            // projection times modelview, column-major
            GlMatrix product{};
            for (uint32_t c = 0; c < 4; ++c)
                for (uint32_t r = 0; r < 4; ++r) {
                    float v = 0;
                    // Element (r, c) sums projection row r against modelview column c; both are
                    // stored by columns, hence 4 * k + r and 4 * c + k.
                    for (uint32_t k = 0; k < 4; ++k) v += p->m[4 * k + r] * mv->m[4 * c + k];
                    product.m[4 * c + r] = v;
                }
            *out = product;
            return true;
        }
        case 4: m = index < kGlTextureUnits ? Top(x.texture_top[index]) : nullptr; break;
        case 6: m = index < kGlProgramMatrices ? Top(x.program_top[index]) : nullptr; break;
        default: break;
    }
    // The output is an identity in this case, but the result is true for the palette alone, so
    // MatrixRow turns the other missing matrices into zeros.
    if (!m) {
        __glMakeIdentity(out);
        return property == 5;
    }
    *out = *m;
    return true;
}

// Modifier 0 is the plain matrix, 1 the inverse, 2 the transpose and 3 the inverse transpose.
void MatrixRow(GlContext* ctx, uint32_t property, uint32_t index, uint32_t mod, uint32_t row, float* out) {
    GlMatrix m{};
    if (!MatrixOf(ctx, property, index, &m)) {
        Set4(out, 0, 0, 0, 0);
        return;
    }
    // The inverse is taken first and the transpose comes from reading a column below, so modifier
    // 3 needs both steps.
    if (mod == 1 || mod == 3) {
        GlMatrix inv{};
        if (ctx->xform.invert) ctx->xform.invert(&inv, &m); else __glMakeIdentity(&inv);
        m = inv;
    }
    if (mod >= 2) Column(out, m.m, row); else Row(out, m.m, row);
}

// Normalises the light's eye position as a direction, adds the viewer direction (0, 0, 1) and
// normalises again: (1, 0, 0) gives about (0.707, 0, 0.707). Its fourth component is not read.
void HalfVector(const GlLight& l, float* out) {
    float d[3] = {l.eye_position[0], l.eye_position[1], l.eye_position[2]};
    float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A zero position skips the division and ends as (0, 0, 1).
    if (n > 0) for (float& v : d) v /= n;
    d[2] += 1.0f;
    n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A light at (0, 0, -1) cancels the viewer direction, so the vector stays zero instead of
    // dividing by zero.
    if (n > 0) for (float& v : d) v /= n;
    Set4(out, d[0], d[1], d[2], 1.0f);
}

// Shininess is a single number and is handled by the caller before it gets here.
const float* Property(const GlMaterial& m, uint32_t property) {
    switch (property) {
        case 1: return m.ambient;
        case 2: return m.diffuse;
        case 3: return m.specular;
        default: return m.emission;
    }
}

// The stage's constant sink.
struct Sink {
    LayerContext* device;
    // Takes the device, the first register, the number of registers and their rows of four floats.
    void (*store)(LayerContext*, uint32_t, uint32_t, const float*);
    void Send(uint32_t reg, const float* v) const { store(device, reg, 1, v); }
};

// Sends the parameters that the program reads and that are dirty, or those it reads when all is
// set. The dirty bits are left for the caller to clear.
void UploadParameters(const Sink& out, const GlHwArbProgram* r, uint32_t base, const float (*values)[4],
                      const uint32_t* used, const uint32_t* dirty, uint32_t limit, bool all) {
    // Shifted so that bit 0 stands for parameter i; the result reaches no further than the end of
    // i's 32-bit word.
    auto bits_from = [&](uint32_t i) { return (used[i / 32] & (all ? ~0u : dirty[i / 32])) >> (i % 32); };
    uint32_t i = 0;
    while (i < limit) {
        const uint32_t bits = bits_from(i);
        if (!bits) {
            // Nothing is left in this word, so the scan jumps to the next one: from 37 to 64.
            i = (i / 32 + 1) * 32;
            continue;
        }
        // The bits are nonzero here, which __builtin_ctz requires. The jump can pass the limit, so
        // that is tested again.
        i += uint32_t(__builtin_ctz(bits));
        if (i >= limit) break;
        const int32_t reg = r->map[base + i];
        if (reg < 0) {
            ++i;
            continue;
        }
        // A run of parameters in consecutive registers goes in one call.
        uint32_t n = 1;
        while (i + n < limit && (bits_from(i + n) & 1) && r->map[base + i + n] == reg + int32_t(n)) ++n;
        // Parameters 3, 4 and 5 in registers 10, 11 and 12 go as one call of 3 rows; with
        // parameter 5 in register 20 it would take a second call.
        out.store(out.device, uint32_t(reg), n, values[i]);
        i += n;
    }
}

// The generated shaders with the stages a program drives left alone: their
// shader and constant calls go nowhere, and the generator will make its
// own shader and constants current again when fixed function returns.
uint32_t NoSet(LayerContext*, int32_t) { return 0; }
void NoConstants(LayerContext*, uint32_t, uint32_t, const float*) {}

// Runs the generator for the stages without a program, keeping its hands off a stage that a
// program drives.
int FixedFunction(GlContext* ctx, GlHwBackEndState* s, GlHwProgState* ps, const bool program[2]) {
    GlFfState* ff = s->ff;
    if (!ff) return __glHwMakeFixedFunctionShaders(ctx, s);  // the first call makes the generators
    // A stage coming back from a program: its registers hold the program's.
    if (!program[0] && ps->owned[0]) {
        // Marking the registers dirty and the bound shader as none makes the generator send and
        // bind its own again.
        for (uint32_t& w : ff->vs.ks.reg_dirty) w = ~0u;
        ff->bound_vs = 0;
    }
    if (!program[1] && ps->owned[1]) {
        ff->ps.constant_dirty = ~0u;
        ff->bound_ps = 0;
    }
    // The table is changed for this one call and put back below, so later calls reach the layer
    // again.
    const GlFfLayerOps saved = ff->ops;
    if (program[0]) {
        ff->ops.set_vs = &NoSet;
        ff->ops.vs_constants = &NoConstants;
    }
    if (program[1]) {
        ff->ops.set_ps = &NoSet;
        ff->ops.ps_constants = &NoConstants;
    }
    ff->vertex_program = program[0];
    const int rc = __glHwMakeFixedFunctionShaders(ctx, s);
    ff->vertex_program = false;
    ff->ops = saved;
    // The muted calls reported success without binding anything, so a shader the generator noted
    // as bound must be forgotten.
    if (program[0]) ff->bound_vs = 0;
    if (program[1]) ff->bound_ps = 0;
    return rc;
}

// What drives a stage: an ARB program or an extension shader.
struct StageProgram {
    GlHwArbProgram* arb;
    GlHwVsExtShader* ext;
    GlHwFsAtiShader* ati;
    // At least one of the three pointers must be set, since handle() and version() fall through to
    // ati and read it.
    const void* id() const { return arb ? static_cast<const void*>(arb) : ext ? static_cast<const void*>(ext) : ati; }
    int32_t handle() const { return arb ? arb->handle : ext ? ext->handle : ati->handle; }
    uint32_t version() const { return arb ? arb->compiled_version : ext ? ext->version : ati->version; }
};

int MakeProgramCurrent(GlContext* ctx, GlHwBackEndState* s, GlHwProgState* ps, uint32_t t, const StageProgram& p) {
    if (ps->bound[t] != p.handle()) {
        const GlFfLayerOps& ops = __glHwLayerShaderOps();
        // A nonzero result is a failure; returning here leaves the bookkeeping as it was, so the
        // next draw tries again.
        if ((t == 0 ? ops.set_vs : ops.set_ps)(s->device, p.handle()) != 0) return 0;
        ps->bound[t] = p.handle();
    }
    // Registers may hold another shader's values after a switch, and a recompiled record keeps its
    // address but has a new version; both call for a full upload. This must be worked out before
    // the fields are updated below.
    const bool all = ps->current[t] != p.id() || ps->current_version[t] != p.version();
    if (p.arb) __glHwUploadArbProgram(ctx, s, p.arb, all);
    else if (p.ext) __glHwUploadVsExtShader(ctx, s, p.ext, all);
    else __glHwUploadFsAtiShader(ctx, s, p.ati, all);
    ps->current[t] = p.id();
    ps->current_version[t] = p.version();
    // Tells a later FixedFunction call that this stage's registers hold a program's constants.
    ps->owned[t] = 1;
    return 1;
}

}  // namespace

// Reads the current GL state named by a binding's key word, using the same fields that
// __glHwBuildArbBinding splits out. The row matters for matrices alone.
void __glHwStateBindingValue(GlContext* ctx, uint32_t word, uint32_t row, float out[4]) {
    const uint32_t item = word >> 24, property = (word >> 16) & 0xFF, index = (word >> 4) & 0xFFF, low = word & 0xF;
    const GlLightingState& lt = ctx->state.lighting;
    const GlMaterial& mat = low ? lt.back : lt.front;
    const GlLight* light = index < kGlLightRecords ? &lt.light[index] : nullptr;
    const GlRasterState& ras = ctx->state.raster;
    const GlTexUnit* unit = ctx->tex && index < kGlTextureUnits ? &ctx->tex->unit[index] : nullptr;
    // An item whose light, unit or plane is out of range keeps these zeros.
    Set4(out, 0, 0, 0, 0);
    switch (item) {
        case kPcStateMaterial:
            if (property == 5) Set4(out, mat.shininess, 0, 0, 1);
            else std::memcpy(out, Property(mat, property), 16);
            break;
        case kPcStateLight:
            if (!light) break;
            switch (property) {
                case 1: std::memcpy(out, light->ambient, 16); break;
                case 2: std::memcpy(out, light->diffuse, 16); break;
                case 3: std::memcpy(out, light->specular, 16); break;
                case 4: std::memcpy(out, light->eye_position, 16); break;
                case 5:
                    Set4(out, light->attenuation[0], light->attenuation[1], light->attenuation[2], light->exponent);
                    break;
                case 6:
                    // The factor is pi / 180, so the fourth component is the cosine of a cutoff in
                    // degrees: 60 gives 0.5 and 180 gives -1.
                    Set4(out, light->eye_direction[0], light->eye_direction[1], light->eye_direction[2],
                         std::cos(light->cutoff * 0.017453292f));
                    break;
                default: HalfVector(*light, out); break;
            }
            break;
        case kPcStateLightModel:
            if (property == 1) {
                std::memcpy(out, lt.model_ambient, 16);
            } else {
                // Scene colour is the model ambient times the material ambient plus the emission,
                // with the diffuse alpha: 0.2 * 0.5 + 0.1 = 0.2. It is not clamped.
                for (int k = 0; k < 3; ++k) out[k] = lt.model_ambient[k] * mat.ambient[k] + mat.emission[k];
                out[3] = mat.diffuse[3];
            }
            break;
        case kPcStateLightProd: {
            if (!light) break;
            const float* l = property == 1 ? light->ambient : property == 2 ? light->diffuse : light->specular;
            const float* m = Property(mat, property);
            // Alpha comes from the material alone and is not multiplied by the light's.
            Set4(out, l[0] * m[0], l[1] * m[1], l[2] * m[2], m[3]);
            break;
        }
        case kPcStateTexEnv:
            if (unit) std::memcpy(out, unit->env.color, 16);
            break;
        case kPcStateTexGen:
            if (unit && low < 4) std::memcpy(out, property == 1 ? unit->gen[low].eye_plane : unit->gen[low].object_plane, 16);
            break;
        case kPcStateFog: {
            const GlFogState& f = ctx->state.fog;
            if (property == 1) {
                std::memcpy(out, f.color, 16);
            } else {
                // The same guard as the fixed-function constants: no division by zero.
                Set4(out, f.density, f.start, f.end, f.end == f.start ? 0.0f : 1.0f / (f.end - f.start));
            }
            break;
        }
        case kPcStateDepth:
            Set4(out, ras.depth_near, ras.depth_far, ras.depth_far - ras.depth_near, 1.0f);
            break;
        case kPcStateClip:
            if (index < kGlClipPlanes) std::memcpy(out, ras.clip_planes[index], 16);
            break;
        case kPcStatePoint:
            if (property == 1) Set4(out, ras.point_size, ras.point_min, ras.point_max, ras.point_fade);
            else Set4(out, ras.point_attenuation[0], ras.point_attenuation[1], ras.point_attenuation[2], 1.0f);
            break;
        case kPcStateMatrix:
            if (row < 4) MatrixRow(ctx, property, index, low, row, out);
            break;
        default: break;
    }
}

void __glHwUploadArbProgram(GlContext* ctx, GlHwBackEndState* s, GlHwArbProgram* r, bool all) {
    const GlFfLayerOps& ops = __glHwLayerShaderOps();
    const uint32_t t = r->target;
    // Both stages share the upload code; the target picks whose constant call it uses.
    const Sink out{s->device, t == 0 ? ops.vs_constants : ops.ps_constants};
    GlArbProgramState& a = Prog(ctx).arb;
    uint32_t env_limit = a.limits[t].env_parameters, local_limit = a.limits[t].local_parameters;
    // The limits are clamped to the size of the parameter arrays before they bound the scan.
    if (env_limit > kProgramParameterSlots) env_limit = kProgramParameterSlots;
    if (local_limit > kProgramParameterSlots) local_limit = kProgramParameterSlots;
    UploadParameters(out, r, kGlHwMapEnv, a.env[t], r->usage.env, a.env_dirty[t], env_limit, all);
    UploadParameters(out, r, kGlHwMapLocal, a.local_cache[t], r->usage.local, a.local_dirty[t], local_limit, all);
    // Dirty bits belong to the stage, not to the program, and can be cleared even for parameters
    // this program does not read: another program gets a full upload when it becomes current.
    std::memset(a.env_dirty[t], 0, sizeof a.env_dirty[t]);
    std::memset(a.local_dirty[t], 0, sizeof a.local_dirty[t]);
    // The window fold of a vertex program's position.
    if (t == 0 && r->fold_register >= 0) {
        float fold[4];
        __glHwWindowFold(ctx, s, fold);
        // The fold depends on state outside the dirty bits, so it is computed at each upload and
        // compared with the last one sent.
        if (all || std::memcmp(fold, r->fold_sent, 16) != 0) {
            std::memcpy(r->fold_sent, fold, 16);
            out.Send(uint32_t(r->fold_register), fold);
        }
    }
    // Bound state: a row goes when its value changed since it was sent.
    uint32_t sent = 0;
    for (uint32_t i = 0; i < r->binding_count; ++i) {
        const PcConstantSlot& b = r->bindings[i];
        const uint32_t item = b.key[0] >> 24;
        if (item == kPcStateEnv || item == kPcStateLocal) {
            // These rows went out through UploadParameters, but they still have places in the sent
            // array: after an environment slot of 2 registers, a matrix of 4 uses sent rows 2 to
            // 5.
            sent += b.count;
            continue;
        }
        for (uint32_t k = 0; k < b.count; ++k, ++sent) {
            float v[4];
            __glHwStateBindingValue(ctx, b.key[0], b.key[1] + k, v);
            // The comparison is by bytes, so an unchanged NaN is not sent again.
            if (all || std::memcmp(v, r->sent[sent], 16) != 0) {
                std::memcpy(r->sent[sent], v, 16);
                out.Send(uint32_t(b.reg + k), v);
            }
        }
    }
}

int __glHwMakeShadersCurrent(GlContext* ctx, GlHwBackEndState* s) {
    if (!s) return 0;
    GlHwProgState* ps = s->prog;
    // Without program state in the back end or the front end, both stages are left to fixed
    // function.
    if (!ps || !ctx->prog) return __glHwMakeFixedFunctionShaders(ctx, s);
    __glUpdateVertexProgramActive(ctx);
    __glUpdateFragmentProgramActive(ctx);
    const GlArbProgramState& a = Prog(ctx).arb;
    StageProgram rec[2] = {};
    bool program[2];
    for (uint32_t t = 0; t < 2; ++t) {
        if (a.in_force[t]) rec[t].arb = __glHwArbProgramOf(ctx, a.current[t]);
        // A record without a shader comes from a failed compile. As the program is still in force,
        // the extension shaders are not considered and fixed function drives the stage.
        if (rec[t].arb && !rec[t].arb->handle) rec[t].arb = nullptr;
    }
    // Without an ARB vertex program the vertex-shader extension's shader.
    if (!rec[0].arb && !a.in_force[0]) rec[0].ext = __glHwCurrentVsExtShader(ctx);
    // Without an ARB fragment program the fragment-shader extension's shader.
    if (!rec[1].arb && !a.in_force[1]) rec[1].ati = __glHwCurrentFsAtiShader(ctx);
    for (uint32_t t = 0; t < 2; ++t) program[t] = rec[t].arb || rec[t].ext || rec[t].ati;
    int rc = 1;
    // Runs before the loop below, because FixedFunction reads the owned flags of the previous draw
    // and the loop rewrites them.
    if (!program[0] || !program[1]) rc = FixedFunction(ctx, s, ps, program);
    for (uint32_t t = 0; t < 2; ++t) {
        if (program[t]) {
            // A failure is reported at the end, so the other stage is still set up.
            if (!MakeProgramCurrent(ctx, s, ps, t, rec[t])) rc = 0;
        } else {
            // Forgetting the program forces a new bind and a full upload when it returns, since
            // fixed function now uses the stage's shader and registers.
            ps->current[t] = nullptr;
            ps->bound[t] = 0;
            ps->owned[t] = 0;
        }
    }
    return rc;
}

void __glHwDeleteStageShader(GlContext* ctx, GlHwBackEndState* s, uint32_t t, int32_t handle, const void* record) {
    GlHwProgState* ps = s ? s->prog : nullptr;
    if (!ps || !handle) return;
    const GlFfLayerOps& ops = __glHwLayerShaderOps();
    // A shader that is still bound is taken off its stage before it is deleted.
    if (ps->bound[t] == handle) {
        (t == 0 ? ops.set_vs : ops.set_ps)(s->device, 0);
        ps->bound[t] = 0;
    }
    // A later record could get the same address and would then look already uploaded. The owned
    // flag stays set, because the registers still hold the program's constants and fixed function
    // must send its own.
    if (ps->current[t] == record) ps->current[t] = nullptr;
    (t == 0 ? ops.delete_vs : ops.delete_ps)(s->device, handle);
}
