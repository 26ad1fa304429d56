// Compiled vertex shaders and runs: the JitShader with up to three variants
// (0 whole shader, 1 position only, 2 everything but position), their fetch
// and output generators, the run parameter block that generated code reads
// by absolute address, its setters, and the run that links the pieces into
// the machine's executable block and calls them once per group of four
// vertices.
#pragma once
#include <cstddef>
#include <cstdint>
#include "layer/vscodegen/jit_machine.h"
#include "layer/vscodegen/jit_precompiled.h"

class JitFetchGenerator;
class JitOutputGenerator;

struct JitStreamEntry {
    uintptr_t address;
    ULONG stride;
#if UINTPTR_MAX > 0xFFFFFFFFu
    ULONG pad;
#endif
};

constexpr ULONG kJitStagingBytes = 0x350;
constexpr ULONG kJitPlaneRecords = 6;      // 24-byte records in the 144-byte area
constexpr ULONG kJitOutputDeclWords = 19;  // to the end of the 2048-byte block

constexpr ULONG kJitVs30Version = 0xFFFE0300;  // version token of vs_3_0

// Parameter flag bits.
constexpr ULONG kJitParamPointSize = 0x1;
constexpr ULONG kJitParamDivideOnly = 0x2;
constexpr ULONG kJitParamViewport = 0x4;
constexpr ULONG kJitParamNearMask = 0x8;
constexpr ULONG kJitParamFloatD8 = 0x20;
constexpr ULONG kJitParamClipCodes = 0x40;
constexpr ULONG kJitParamMatrix = 0x80;
constexpr ULONG kJitParamStaging = 0x100;
constexpr ULONG kJitParamUserPlanes = 0x200;
constexpr ULONG kJitParamPlaneDistances = 0x400;
constexpr ULONG kJitParamPlaneRecord = 0x800;

// Element record of the input declaration.
struct JitElement {
    ULONG stream, offset, size, type, reg, unusable, end;
};

struct alignas(16) JitRunParams {
    ULONG result[4];                  // OR-ed by the output code, zeroed per run
    uint8_t staging[kJitStagingBytes];
    float viewport[12];               // flag 4: six floats; flag 0x80: three rows of four
    JitElement decl[16];
    JitStreamEntry streams[16];
    ULONG input_mask[3];
    ULONG stream_mask[3];             // written by the fetch generator
    uintptr_t lanes[4];               // current element address per lane
    float limits[4];                  // guard band g0-g3
    ULONG record_count;               // plane-distance records (at most kJitPlaneRecords)
    ULONG plane_mask;
    float planes[36];                 // six 24-byte records (144 bytes)
    float value_d8;
    uintptr_t clip_buffer;
    ULONG decl_stream_mask;
    ULONG count;
    uintptr_t index_list;
    uintptr_t aux_buffer;
    uintptr_t output;
    alignas(8) uint8_t format[56];
    ULONG tex_count;                  // 8
    ULONG flags;
    uint64_t reserved;
    uintptr_t raw;
    ULONG output_decl_count;
    ULONG output_decls[kJitOutputDeclWords];
};
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(offsetof(JitRunParams, viewport) == 0x360 && offsetof(JitRunParams, decl) == 0x390);
static_assert(offsetof(JitRunParams, streams) == 0x550 && offsetof(JitRunParams, input_mask) == 0x650);
static_assert(offsetof(JitRunParams, stream_mask) == 0x65C && offsetof(JitRunParams, lanes) == 0x668);
static_assert(offsetof(JitRunParams, limits) == 0x688 && offsetof(JitRunParams, record_count) == 0x698);
static_assert(offsetof(JitRunParams, plane_mask) == 0x69C && offsetof(JitRunParams, planes) == 0x6A0);
static_assert(offsetof(JitRunParams, value_d8) == 0x730 && offsetof(JitRunParams, clip_buffer) == 0x738);
static_assert(offsetof(JitRunParams, decl_stream_mask) == 0x740 && offsetof(JitRunParams, count) == 0x744);
static_assert(offsetof(JitRunParams, index_list) == 0x748 && offsetof(JitRunParams, aux_buffer) == 0x750);
static_assert(offsetof(JitRunParams, output) == 0x758 && offsetof(JitRunParams, format) == 0x760);
static_assert(offsetof(JitRunParams, tex_count) == 0x798 && offsetof(JitRunParams, flags) == 0x79C);
static_assert(offsetof(JitRunParams, raw) == 0x7A8 && offsetof(JitRunParams, output_decl_count) == 0x7B0);
#else
static_assert(offsetof(JitRunParams, streams) == 0x550 && offsetof(JitRunParams, input_mask) == 0x5D0);
static_assert(offsetof(JitRunParams, stream_mask) == 0x5DC && offsetof(JitRunParams, lanes) == 0x5E8);
static_assert(offsetof(JitRunParams, decl_stream_mask) == 0x6A8 && offsetof(JitRunParams, count) == 0x6AC);
static_assert(offsetof(JitRunParams, index_list) == 0x6B0 && offsetof(JitRunParams, aux_buffer) == 0x6B4);
static_assert(offsetof(JitRunParams, output) == 0x6B8 && offsetof(JitRunParams, format) == 0x6C0);
static_assert(offsetof(JitRunParams, flags) == 0x6FC);
#endif
static_assert(sizeof(JitRunParams) <= 2048);

// Output format (56 bytes).
struct JitOutputFormat {
    ULONG layout;  // upper half nonzero: texture coordinates with the shader's component count
    ULONG reserved[2];
    uint16_t point_size;
    uint16_t color[4];
    uint16_t fog;
    uint16_t texture[8];
    uint16_t reserved4[4];
    uint16_t stride;
    uint16_t reserved2;
    uint16_t plane_distances;
    uint16_t reserved3;
};
static_assert(sizeof(JitOutputFormat) == 56 && offsetof(JitOutputFormat, stride) == 48 &&
              offsetof(JitOutputFormat, plane_distances) == 52 && offsetof(JitOutputFormat, texture) == 24);

// The caller's record of JitSetInputParams.
struct JitInputParamRecord {
    float viewport[12];   // floats 0-11 (float 6 the point size with flag 1)
    float limits[4];      // floats 12-15
    ULONG record_count;   // word 16: plane-distance records (flag 0x400)
    ULONG plane_mask;     // word 17 (flag 0x800)
    float planes[36];     // 0x48: 144 bytes, six 24-byte records
    float value_d8;       // 0xD8
    ULONG reserved;
    uint64_t clip_buffer; // 0xE0
};
static_assert(offsetof(JitInputParamRecord, planes) == 0x48 && offsetof(JitInputParamRecord, value_d8) == 0xD8 &&
              offsetof(JitInputParamRecord, clip_buffer) == 0xE0);

// Routine information (288 bytes): word 0 oPos.w written; 1 oPts; 2-5 oD0-oD3;
// 6 oFog; 7-14 oT0-oT7; 15-22 components written to oT0-oT7.
struct JitRoutineInfo {
    ULONG word[72];
};
static_assert(sizeof(JitRoutineInfo) == kJitRoutineInfoBytes);

struct JitDefinition {
    uint8_t value[16];
    ULONG index;
};

// One pair of a vs_3_0 shader's output map: where a fixed-function output
// component lives in the register file, and the o-register component that
// carries it.
struct JitOutputPair {
    ULONG fixed_offset;
    ULONG oreg_offset;
};

struct JitShader {
    JitMachine* machine;
    JitRoutineInfo* info;
    JitConstantFile* constants;
    JitFetchGenerator* fetch[3];
    JitOutputGenerator* output[3];
    uint8_t* code[3];
    ULONG size[3];
    JitRunParams* params;
    JitDefinition float_defs[256];
    JitDefinition int_defs[16];
    JitDefinition bool_defs[16];
    ULONG float_def_count, int_def_count, bool_def_count;
    ULONG version;
    JitOutputPair* output_map;  // vs_3_0 only; filled by the compile unit, freed with the shader
    ULONG output_map_count;
};

struct JitStreamSource {
    uintptr_t address;
    ULONG stride;
};

ULONG JitCreateShader(LayerContext* ctx, JitMachine* machine, JitShader** slot, const uint32_t* tokens,
                      ULONG length_bytes, ULONG variant_mask, ULONG* sizes);
ULONG JitDestroyShader(JitShader** slot);
ULONG JitReleaseVariants(JitShader* shader, ULONG mask);
ULONG JitGetRoutineInfo(JitShader* shader, const JitRoutineInfo** out);
ULONG JitGetAuxState(JitShader* shader, const JitDefinition** out);
ULONG JitApplyDefinedConstants(JitShader* shader);
ULONG JitSetInputParams(JitShader* shader, ULONG flags, const JitInputParamRecord* record);
ULONG JitSetVertexCount(JitShader* shader, ULONG count);
ULONG JitSetOutputBuffer(JitShader* shader, void* address);
ULONG JitSetOutputFormat(JitShader* shader, const JitOutputFormat* format);
ULONG JitSetInputDeclaration(JitShader* shader, const JitElement* declaration, ULONG stream_mask);
ULONG JitSetStreamSource(JitShader* shader, ULONG stream, const JitStreamSource* source);
ULONG JitSetIndexBuffer(JitShader* shader, const uint16_t* list, ULONG count);
ULONG JitSetAuxBuffer(JitShader* shader, const void* address);
ULONG JitGetResultFlags(JitShader* shader, ULONG* out);
ULONG JitGetOutputDeclarations(JitShader* shader, const ULONG** out, ULONG* count);
uint8_t* JitMapOutputAddress(JitShader* shader, uint8_t* address);
ULONG JitRunVertexRoutine(JitShader* shader, ULONG mode);

// Calls generated code at `code` (executable view) with the register file in
// rcx (ecx) while *count is not 0, at most max_calls times; saves the
// callee-saved registers, xmm6-15, MXCSR and the x87 state once around the
// calls and ends with emms.
extern "C" void JitCallRoutine(const void* code, void* register_file, const ULONG* count, uintptr_t max_calls);
