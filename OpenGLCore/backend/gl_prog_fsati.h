// The back end of the fragment-shader extension: every definition call
// translated at once into ps_1_4 tokens of its pass, the passes joined at
// the end of the definition into one stream created in the layer under
// 3 name + 5, and the GL_CON_n_ATI values the shader reads sent to the
// layer's pixel constants at draw time.
#pragma once
#include <cstdint>

struct GlContext;
struct GlHwBackEndState;
struct GlHwProgState;
struct GlProgramHooks;

constexpr uint32_t kGlFsAtiPassTokens = 256;  // each of the four blocks
constexpr uint32_t kGlFsAtiDriverConstant = 7;  // (0, 0, 0, 1): GL_ZERO, GL_ONE and unwritten components
constexpr uint32_t kGlFsAtiMagic = 0x46534154;
constexpr uint8_t kGlFsAtiNoRegister = 0xFF;

struct GlFsAtiBlock {
    uint32_t tokens[kGlFsAtiPassTokens];
    uint32_t count;
};

struct GlHwFsAtiShader {
    uint32_t magic;    // kGlFsAtiMagic
    int32_t handle;    // 0: nothing created in the layer
    uint32_t version;  // incremented by every definition
    uint32_t error;    // bit 0: a call was refused
    uint32_t state;    // pass machine: 1 start, 3 first-pass texture, 2 first-pass arithmetic, 5, 4 second pass
    uint32_t pending;  // the colour operation an alpha one may pair with: 1 plain, 3 DOT3, 4 DOT4
    GlFsAtiBlock block[4];  // first-pass texture, first-pass arithmetic, second-pass texture, second-pass arithmetic
    float defined_value[8][4];
    uint32_t defined;          // constants given inside the definition
    uint32_t used;             // constants read
    bool driver_constant;      // GL_ZERO or GL_ONE read
    uint32_t written[2];       // components written per pass (nibble per register)
    uint32_t tex_written[2];   // registers written by a texture operation per pass
    uint32_t unwritten_read[2];  // components read before written per pass
    // The second pass's texture operations in order: destination register,
    // coordinate register (kGlFsAtiNoRegister: a texture unit's), and the
    // index of the operation's first token in its block.
    struct {
        uint8_t dest, coord;
        uint16_t at;
    } tex2[8];
    uint32_t tex2_count;
    float sent[8][4];
    uintptr_t* slot;
    GlHwFsAtiShader* next;
    uint32_t tokens[4 * kGlFsAtiPassTokens + 64];  // the joined stream
    uint32_t token_count;
};

void __glHwFsAtiHooks(GlProgramHooks* hooks);
// The detach of a context's record of a shader: false when `data` holds none of this kind.
bool __glHwReleaseFsAtiRecord(GlContext* ctx, uintptr_t* data);
void __glHwFreeFsAtiShaders(GlContext* ctx, GlHwProgState* ps);
// The record of the context's current shader when the extension is in
// force and the shader was created in the layer, else null.
GlHwFsAtiShader* __glHwCurrentFsAtiShader(GlContext* ctx);
// Sends the constants 0-7 the shader reads and does not define (all, or
// those whose values changed).
void __glHwUploadFsAtiShader(GlContext* ctx, GlHwBackEndState* s, GlHwFsAtiShader* shader, bool all);
