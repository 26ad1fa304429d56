// The token-stream legaliser of compiled ARB programs: splits a Direct3D 9
// format token stream into one record per instruction, offers the passes
// that keep every instruction within the hardware's register-read limits
// (SUB as ADD, the floor opcode expanded, constant, input and
// texture-register reads spilled into free temporaries, TEX results through
// a temporary), and flattens the records back into one stream.
#pragma once
#include <cstddef>
#include <cstdint>

// The layer's shader description of one create operation.
struct ProgramShaderDesc {
    int32_t handle;
    const uint32_t* tokens;
    uint32_t reserved0;
    const char* text;
    uint32_t text_length;
    uint32_t reserved1[4];
    uint32_t token_bytes;
    uint32_t reserved2;
};

constexpr uint32_t kTokRecordMax = 6;
struct ProgramTokenRecord {
    uint32_t tokens[kTokRecordMax];
    uint32_t count;
    ProgramTokenRecord* prev;
    ProgramTokenRecord* next;
};

struct ProgramLegalizeState;
using TokPass = int (*)(ProgramLegalizeState*);
using TokLength = uint32_t (*)(uint32_t token);

struct ProgramLegalizeState {
    uint32_t vertex;           // 1 vertex stream, 0 pixel stream
    uint32_t version;          // major * 16 + minor
    uint32_t temp_count;       // temporaries the free-register search may use
    uint32_t limits[6];        // handed to the layer's legalisation
    uint32_t input_reads;      // per instruction
    uint32_t constant_reads;
    uint32_t texture_reads;
    const uint32_t* stream;
    uint32_t stream_count;
    uint32_t* flat;
    uint32_t flat_count;
    ProgramTokenRecord* records;
    // The passes and helpers, in this order.
    TokPass expand_ops;
    TokPass limit_mad_lrp;
    TokPass limit_all;
    TokLength length;
    ProgramTokenRecord* (*insert)(ProgramLegalizeState*, ProgramTokenRecord* at, bool before, const uint32_t* tokens,
                                  uint32_t count);
    void (*remove)(ProgramLegalizeState*, ProgramTokenRecord* record);
    int (*limit_regs)(ProgramLegalizeState*, ProgramTokenRecord* record, uint32_t type, uint32_t limit);
    int (*fix_tex_dest)(ProgramLegalizeState*, ProgramTokenRecord* record);
    int (*find_free_temps)(ProgramLegalizeState*, ProgramTokenRecord* from, uint32_t wanted, uint32_t* out);
    ProgramTokenRecord* (*first_instruction)(ProgramLegalizeState*);
};

// Token fields.
constexpr uint32_t TokOpcode(uint32_t t) { return t & 0xFFFF; }
constexpr uint32_t TokRegType(uint32_t t) { return ((t >> 28) & 7) | ((t >> 8) & 0x18); }
constexpr uint32_t TokRegNum(uint32_t t) { return t & 0x7FF; }
constexpr uint32_t TokMask(uint32_t t) { return (t >> 16) & 0xF; }
constexpr uint32_t TokReg(uint32_t type, uint32_t num) {
    return 0x80000000u | ((type & 7) << 28) | ((type & 0x18) << 8) | (num & 0x7FF);
}
constexpr uint32_t kTokIdentitySwizzle = 0xE4u << 16;
constexpr uint32_t kTokFullMask = 0xFu << 16;
constexpr uint32_t kTokRelative = 1u << 13;
constexpr uint32_t kTokNegate = 1u << 24;

// Register types of the passes.
constexpr uint32_t kRegTemp = 0;
constexpr uint32_t kRegInput = 1;
constexpr uint32_t kRegConst = 2;
constexpr uint32_t kRegTexture = 3;  // pixel streams; the address register in vertex streams

// Opcodes the passes handle.
constexpr uint32_t kOpMov = 1, kOpAdd = 2, kOpSub = 3, kOpMad = 4, kOpLrp = 18, kOpFrc = 19, kOpDcl = 31,
                   kOpTexkill = 65, kOpTex = 66, kOpDef = 81, kOpDefb = 47, kOpDefi = 48, kOpFloor = 101,
                   kOpComment = 0xFFFE, kOpEnd = 0xFFFF;

// Splits `desc`'s stream, runs `legalise` (the layer's operation; null
// leaves the stream as it is) and points the description at the flattened
// result. Returns 0 with *out the live state (release it with
// __glReleaseLegalizeState), 1 when the version is not one of the
// legaliser's (nothing changed, *out null), 3 out of memory, 4 when a pass
// fails (no free temporary, a record that cannot be split).
int __glLegalizeProgramTokens(ProgramShaderDesc* desc, int (*legalise)(ProgramLegalizeState*),
                              ProgramLegalizeState** out);
void __glReleaseLegalizeState(ProgramShaderDesc* desc, ProgramLegalizeState* state);

// The passes in the order the driver's own legalisation runs them: expand
// SUB and the floor opcode, then the MAD/LRP reads, then every instruction.
// 0 done, -3 out of memory, -1 no free temporary.
int __glTokDefaultLegalise(ProgramLegalizeState* state);

uint32_t __glTokLengthVs20(uint32_t token);
uint32_t __glTokLengthPs14(uint32_t token);
uint32_t __glTokLengthPs20(uint32_t token);
