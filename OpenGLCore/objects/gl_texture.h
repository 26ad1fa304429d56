// Texture objects, the texture units of a context with their environment
// and coordinate-generation state, texture parameters and their queries,
// and the completeness test of draw-time validation.
#pragma once
#include <cstdint>

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/core/gl_objects.h"
#include "OpenGLCore/vertex/gl_texgen.h"

constexpr uint32_t kGlTextureTargets = 5;  // 1D, 2D, 3D, cube map, rectangle
constexpr uint32_t kGlTexTarget1D = 0, kGlTexTarget2D = 1, kGlTexTarget3D = 2, kGlTexTargetCube = 3,
                   kGlTexTargetRect = 4;
constexpr uint32_t kGlTextureLevels = 12;  // 2048 texels at level 0

constexpr uint32_t kGlTexCompleteKnown = 0x100, kGlTexComplete = 0x200;

// Back-end texture hooks.
enum GlTextureHook : uint32_t {
    kHookTextureBind = 63,      // (object, unit)
    kHookTextureDelete = 64,    // (object)
    kHookTextureResident = 65,  // (object): non-zero when resident
    kHookActiveTexture = 88,    // (unit)
};

// The parameter block (copied whole between an object and a unit's cache).
struct GlTexParams {
    GLenum wrap[3];
    GLenum min_filter, mag_filter;
    float border[4];
    float priority;
    float min_lod, max_lod;
    int32_t base_level, max_level;
    float max_anisotropy;
    uint32_t generate_mipmap;  // 0 or 1
    GLenum depth_mode, compare_mode, compare_func;
    float compare_fail;
    float lod_bias;
    uint32_t reserved;  // copied with the block; nothing sets it (0)
};
static_assert(sizeof(GlTexParams) == 22 * 4, "words 10 to 31 of the texture object");

struct TextureFormatDesc;

// One mipmap level of one face.
struct GlTextureLevel {
    uint8_t* memory;
    int32_t bytes;
    uint32_t width, height, depth;  // with the border
    uint32_t area;                  // width x height with the border
    uint32_t inner[3];              // sizes without the border
    float inner_f[3];
    int32_t log2[3];
    uint32_t border;
    uint8_t compressed;
    uint32_t compressed_size;
    GLenum internal_format;
    GLenum base_format;
    const TextureFormatDesc* desc;
    const void* fetch;              // the software rasteriser's texel fetch
    uint32_t change_counter;
};

// A pbuffer colour buffer's binding as a texture image: the context that
// bound it (null when unbound), the texture's name (0 the default), and
// the texture holding the image with the namespace it lives in, so that
// the image can be taken back when the pbuffer goes after the binder.
struct GlTextureObject;
struct GlTexImageBuffer {
    GlContext* context;
    uint32_t name;
    GlTextureObject* texture;
    void* textures;
};

struct GlTextureObject {
    GlSharedObjectHeader head;
    void* fb_links;          // framebuffers this texture is attached to
    uint32_t change_counter;
    uint32_t flags;          // bit 0 delete pending, 0x100 completeness known, 0x200 complete
    void* surface;           // the back end's texture surface
    void* soft;              // the software rasteriser's record
    uint32_t name;
    uint32_t target;         // target index
    GlTexParams params;
    GlTextureLevel* faces[6];  // one level array per face (six for cube maps)
    uint32_t level_mask;     // levels whose memory holds the current contents
    uint32_t image_words[2];
    int32_t last_level;      // last mipmap level in use
    uint8_t render_to_texture;
    GlTexImageBuffer* pbuffer_buffer;  // the bound pbuffer image's buffer record, null when none
    void* pbuffer_drawable;
    uint32_t pbuffer_levels;           // levels of every face the bound image holds
};

struct GlTexUnitBinding {
    GlTextureObject* object;
    uint32_t name;
    GlTexParams params;  // the cached copy of the object's block
};
struct GlTexEnvRecord {
    GLenum mode;
    float color[4];
    GLenum combine_rgb, combine_alpha;
    GLenum source_rgb[3], source_alpha[3];
    GLenum operand_rgb[3], operand_alpha[3];
    float rgb_scale, alpha_scale;
    uint8_t coord_replace;
    float lod_bias;
};
struct GlTexUnit {
    GlTexUnitBinding bound[kGlTextureTargets];
    GlTexEnvRecord env;
    GlTexGenRecord gen[4];
    float coord[4];
};

struct GlTextureState {
    GlTextureObject* defaults[kGlTextureTargets];
    GlTextureObject* proxies[kGlTextureTargets];
    GlTexUnit unit[kGlTextureUnits];
    uint32_t dirty_units;   // bit = unit
    uint8_t texgen;         // S, T or R generation was set
    uint8_t image_flag;     // texture images may be specified
    uint8_t depth_flag;     // depth textures may be specified
};
// The active (server) texture unit; the enable state keeps it.
inline uint32_t __glActiveTextureUnit(const GlContext* ctx) { return ctx->state.enables.active_unit % kGlTextureUnits; }

int __glInitTextureState(GlContext* ctx);
void __glFreeTextureState(GlContext* ctx);
int __glShareTextureNamespace(GlContext* ctx, GlContext* source);

// Index of a texture target, -1 for another value.
int __glTextureTargetIndex(GLenum target);
// False after GL_OUT_OF_MEMORY or GL_INVALID_OPERATION (binding unchanged).
bool __glBindTextureToUnit(GlContext* ctx, uint32_t unit, uint32_t target, uint32_t name);
bool __glDeleteTextureObject(GlContext* ctx, void* object);
// An initialised object with its level arrays; null when out of memory.
GlTextureObject* __glNewTextureObject(GlContext* ctx, uint32_t name, uint32_t target);
void __glFreeTextureObject(GlContext* ctx, GlTextureObject* tex);
void __glComputeMipRange(GlTextureObject* tex);
bool __glCheckTextureCompleteness(GlContext* ctx, GlTextureObject* tex);
// The object bound to a unit's target (target code = index + 1) when it is
// complete, else null; and whether two objects share one surface.
void* __glCompleteTexture(GlContext* ctx, uint32_t unit, uint32_t target_code);
int __glSameTextureSurface(GlContext* ctx, void* a, void* b);
// Dirty marks of a unit: word A, word B, the unit bit and the texturing bit.
void __glMarkTextureUnit(GlContext* ctx, uint32_t unit, uint32_t a, uint32_t b);

void __glTextureFillEntries(GlEntry* slots, int table);
