// The device's fixed-function vertex record as the generated vertex
// programs read it: the constant register map, the constant dirty word and
// the state copies the front end's handlers write.
#pragma once
#include <cstdint>
#include "layer/core/layer_context.h"

struct Hw3DContext;

// The registers every generated program reads.
enum FfVertexRegister : ULONG {
    kFfRegProjection = 0,    // c0-c3, transposed
    kFfRegWorldView0 = 4,    // c4-c7, transposed
    kFfRegClip0 = 8,         // c8-c11, transposed
    kFfRegNormal0 = 12,      // c12-c15, rows
    kFfRegTexture0 = 16,     // stages 0-3, four each
    kFfRegTweenPoint = 32,
    kFfRegPointScale = 33,
    kFfRegFog = 34,
    kFfRegMaterialDiffuse = 35,
    kFfRegMaterialSpecular = 36,
    kFfRegMaterialEmissive = 37,
    kFfRegMaterialAmbient = 38,
    kFfRegMaterialPower = 39,
    kFfRegSceneColour = 40,
    kFfRegGlobalAmbient = 41,
    kFfRegLightAmbient = 42,
    kFfRegLightDiffuse = 50,
    kFfRegLightSpecular = 58,
    kFfRegLightAmbientRaw = 66,
    kFfRegLightDiffuseRaw = 74,
    kFfRegLightSpecularRaw = 82,
    kFfRegSpot = 90,
    kFfRegLightPosition = 98,
    kFfRegAttenuation = 106,
    kFfRegLightDirection = 114,
    kFfRegConstants = 122,   // (0, 0.5, 1, -1)
    kFfRegTexture4 = 128,    // stages 4-7
    kFfRegWorldView1 = 144,  // worlds 1-3, four each
    kFfRegClip1 = 156,
    kFfRegNormal1 = 168,
    kFfVertexRegisters = 180,
};

constexpr ULONG kFfLights = 8;
constexpr ULONG kFfStages = 8;
constexpr ULONG kFfWorlds = 4;

// Low dirty word.
constexpr ULONG kFfDirtyWorldFull = 0xF;         // bit i: world i
constexpr ULONG kFfDirtyWorldClip = 0xF0;        // bit 4+i: world i's clip matrix only
constexpr ULONG kFfDirtyLightPosition = 0xFF00;  // bit 8+slot
constexpr ULONG kFfDirtyLightColour = 0xFF0000;  // bit 16+slot
constexpr ULONG kFfDirtySceneColour = 1u << 24;
constexpr ULONG kFfDirtyProjection = 1u << 25;
constexpr ULONG kFfDirtyView = 1u << 26;
// High dirty word.
constexpr ULONG kFfDirtyTexture = 0xFF;          // bit stage
constexpr ULONG kFfDirtyGlobalAmbient = 1u << 8;
constexpr ULONG kFfDirtyTween = 1u << 9;
constexpr ULONG kFfDirtyMaterial = 1u << 10;
constexpr ULONG kFfDirtyLightRaw = 0xFFu << 11;  // bit 11+slot
constexpr ULONG kFfDirtyPointSize = 1u << 19;
constexpr ULONG kFfDirtyPointScale = 1u << 20;
constexpr ULONG kFfDirtyFog = 1u << 21;

// D3DLIGHT9 and D3DMATERIAL9 as the runtime hands them.
struct FfColour {
    float r, g, b, a;
};
struct FfLight9 {
    ULONG type;  // 1 point, 2 spot, 3 directional
    FfColour diffuse, specular, ambient;
    float position[3];
    float direction[3];
    float range, falloff, attenuation0, attenuation1, attenuation2, theta, phi;
};
struct FfMaterial9 {
    FfColour diffuse, ambient, specular, emissive;
    float power;
};
constexpr ULONG kFfLightPoint = 1;
constexpr ULONG kFfLightSpot = 2;
constexpr ULONG kFfLightDirectional = 3;

// A light of the light table: the runtime's record and three words, the
// last the enabled flag.
struct FfLightEntry {
    FfLight9 light;
    ULONG words[2];
    ULONG enabled;
};

// Values of the 3D context the upload reads.
struct FfVertexHwValues {
    float fog_start, fog_end, fog_density;
    float point_size;
    ULONG viewport_height;
    ULONG clip_plane_enable;   // D3DRS_CLIPPLANEENABLE
    ULONG blend_weight_count;  // of the current vertex declaration
};

// The key features of the bound program the upload asks for.
constexpr ULONG kFfNeedsEyeSpace = 0x800FFFFF;  // requirement bits 0-19 and 31
struct FfProgramCacheNode {
    ULONG requirements;
    ULONG tweening;       // the key's blend bits say tweening
    ULONG point_scaling;
    ULONG vertex_fog;
};

// The program key, compared word by word (words 0-1 the declaration flags).
constexpr ULONG kFfVsKeyWords = 7;
// Key word 2.
constexpr ULONG kFfKeyLighting = 1u << 0;
constexpr ULONG kFfKeySpecular = 1u << 1;
constexpr ULONG kFfKeyNormalize = 1u << 2;
constexpr ULONG kFfKeyLocalViewer = 1u << 3;
constexpr ULONG kFfKeyColourVertex = 1u << 4;
constexpr ULONG kFfKeyVertexFog = 1u << 5;
constexpr ULONG kFfKeyRangeFog = 1u << 6;
constexpr ULONG kFfKeyPointList = 1u << 7;
constexpr ULONG kFfKeyPointScale = 1u << 8;
constexpr ULONG kFfKeyTweenPosition = 1u << 9;
constexpr ULONG kFfKeyTweenNormal = 1u << 10;
constexpr ULONG kFfKeyBlendShift = 11;    // 2 bits: weights 1-3
constexpr ULONG kFfKeyPointShift = 13;    // 4 bits each: point, directional, spot lights
constexpr ULONG kFfKeyDirectionalShift = 17;
constexpr ULONG kFfKeySpotShift = 21;
// Key word 3: fog vertex mode (bits 0-1) and material-source flags.
constexpr ULONG kFfMatDiffuse1 = 0x4, kFfMatDiffuse2 = 0x8;
constexpr ULONG kFfMatSpecular1 = 0x10, kFfMatSpecular2 = 0x20;
constexpr ULONG kFfMatAmbient1 = 0x40, kFfMatAmbient2 = 0x80;
constexpr ULONG kFfMatEmissive1 = 0x100, kFfMatEmissive2 = 0x200;

// Input elements of a generated program, in declaration order.
enum FfInput : ULONG {
    kFfInPosition, kFfInWeights, kFfInPosition2, kFfInIndices, kFfInNormal, kFfInNormal2, kFfInPointSize,
    kFfInDiffuse, kFfInSpecular, kFfInFog, kFfInTexture0, kFfInputs = kFfInTexture0 + 8,
};
constexpr ULONG kFfNoInput = 0xFFFFFFFF;

// A node of the program cache: its program's handle (negative), key and
// what the program was built with; ring links, most recent first.
struct FfVsCacheNode {
    LONG handle;
    ULONG key[kFfVsKeyWords];
    ULONG texcoord_map, texcoord_count, requirements;
    ULONG used_constants[2];  // the constant blocks (4 registers each) the program reads
    ULONG next_free;  // index + 1 of the next free node, 0 at the end
    FfVsCacheNode* prev;
    FfVsCacheNode* next;
};
constexpr ULONG kFfVsCacheNodes = 512;

struct FfVertexState {
    float texture[kFfStages][16];
    float world[kFfWorlds][16];
    float view[16];
    float projection[16];
    float clip_adjust[16];
    double* view_projection;     // in the 3D context
    double world_view[kFfWorlds][16];
    double* inverse_clip;        // in the 3D context
    float (*constants)[4];       // the 3D context's vertex constants
    uint8_t* changed;            // one byte per register
    ULONG light_masks[3];        // directional, spot, point
    uint8_t slot_index[kFfLights];
    FfMaterial9 material;
    FfLightEntry* lights;
    ULONG light_capacity;
    ULONG slot_light[kFfLights];
    ULONG enabled_mask, enabled_count;
    ULONG primitive_type;
    ULONG colour_vertex, diffuse_source, specular_source, ambient_source, emissive_source;
    ULONG lighting, local_viewer, normalize_normals;
    float tween_factor;
    ULONG vertex_blend, indexed_blend, point_scale_enable;
    float point_scale_a, point_scale_b, point_scale_c;
    ULONG range_fog, ambient;
    ULONG dirty[2];
    ULONG used_constants[2], nan_blocks[2];
    const FfVertexHwValues* hw_values;
    Hw3DContext* hw;             // marked on a new inverse clip transform
    // Program inputs: the key, what the assembler derives from it and the
    // per-stage texture-coordinate state it reads.
    ULONG key[kFfVsKeyWords];
    ULONG requirements;
    ULONG material_register[4];  // diffuse, specular, ambient, emissive: input register when from a vertex colour
    ULONG texcoord_map, texcoord_count, texcoord_processing;
    ULONG active_stages;
    ULONG stage_nibbles, stage_codes;  // the two per-stage source words
    ULONG stage_texcoord_index[kFfStages];
    ULONG stage_transform_flags[kFfStages];
    ULONG input[kFfInputs];      // input register of each element, kFfNoInput when absent
    // Selection: the token buffer, the cache and what the validation
    // publishes for the draw.
    ULONG* tokens;
    ULONG token_capacity;        // words
    FfVsCacheNode* nodes;        // kFfVsCacheNodes
    FfVsCacheNode* head;
    ULONG node_count;
    ULONG free_head;             // index + 1 of a node returned after a failed creation, 0: none
    LONG last_handle;
    LONG bound_handle;           // the program bound in the layer, 0: none
    ULONG vs_changed;            // a different program was bound
    ULONG hw_texcoord_map, hw_texcoord_count;  // what the 3D context reads
    ULONG pixel_texcoord_map;    // what the pixel shader generator reads
};

// Puts the construction values in place: the clip adjustment, the state
// copies' defaults and c122 (written, marked and reported). Device
// construction calls it once the record points at the 3D context's
// constants.
void D3dFfInitVertexState(LayerContext* ctx, FfVertexState* state);
// Deletes the programs under every handle the program cache assigned
// (device teardown).
void D3dFfVsReleasePrograms(FfVertexState* state, LayerContext* ctx);
