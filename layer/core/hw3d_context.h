// The record of a 3D hardware context of a layer context: the fields that
// the layer core sets and reads. The state the 3D state subsystem keeps in
// the record (render states, stage records, constants) is added by that
// subsystem behind these fields. The routines over the record are in
// layer/context/ctx_hw3d.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include "layer/core/layer_status.h"
#include "layer/core/subobjects.h"
#include "platform/base/types.h"

struct LayerContext;
struct VpViewportBlock;
struct ScCompileWorkArea;
struct ScShaderTables;

constexpr ULONG kHw3DShaderSlots = 32;
constexpr ULONG kHw3DShaderSlotBytes = 48;
constexpr ULONG kHw3DRenderTargets = 4;
constexpr ULONG kHw3DCullBlockBytes = 589864;
constexpr ULONG kHw3DEntryWords = 12;
constexpr ULONG kHw3DEntries = 16;
constexpr ULONG kHw3DEntryHead = 0x40000001;
constexpr ULONG kHw3DStateRenderTarget = 2;  // internal state id of the render targets
constexpr ULONG kHw3DStreams = 16;
constexpr ULONG kHw3DSamplers = 16;
// Direct3D state copies: render states 0-255; per texture stage (0-15) and
// vertex sampler (16-19) the stage and sampler states 0-34.
constexpr ULONG kHw3DRenderStates = 256;
constexpr ULONG kHw3DTextureStages = 16;
constexpr ULONG kHw3DStageRecords = kHw3DTextureStages + 4;
constexpr ULONG kHw3DStageStates = 35;
struct Hw3DViewport {
    ULONG x, y, width, height;
    float min_z, max_z;
};

// Dirty-state lists: one per group (generation 3 uses groups 0-5). A list
// holds the ids in the order they were first marked; ids of a group that
// share a handler share one bit word of pending sub-index bits (word 0
// belongs to the ids without a handler).
constexpr ULONG kHw3DDirtyGroups = 6;
constexpr ULONG kHw3DDirtyListIds = 248;
struct Hw3DDirtyList {
    ULONG count;
    ULONG ids[kHw3DDirtyListIds];
    USHORT word_index[kHw3DStateIds];
    ULONG bit_words[kHw3DDirtyListIds];
};

// A vertex stream or the index binding.
constexpr USHORT kHw3DPlacementNone = 8;   // none, or application memory
constexpr USHORT kHw3DPlacementLocal = 2;  // local video memory
struct Hw3DStreamRecord {
    ULONG offset;
    ULONG stride;
    ULONG size;       // the buffer's size word
    ULONG divider;
    ULONG_PTR value;  // the application's buffer handle
    uint64_t address; // the data address (a user pointer for application memory)
    USHORT placement;  // memory location (1, 2, 4), or 8 for none: the stream kind of the draw paths
    ULONG gpu_offset;    // GPU-side offset of the data (processed vertices in the staging buffer)
    ULONG vertex_count;  // vertices the stream holds (processed vertices of a CPU-path draw)
};

// One entry of the shader-slot table (48 bytes).
struct Hw3DShaderSlot {
    ULONG in_use;
    LONG handle;
    UCHAR reserved[40];
};
static_assert(sizeof(Hw3DShaderSlot) == kHw3DShaderSlotBytes);

// The culling block starts with its inner buffer (freed with the block).
struct Hw3DCullHeader {
    void* inner;
};

// Engine masks of adapters with two graphics processors.
constexpr LONG kHw3DEngineFirst = 1;
constexpr LONG kHw3DEngineSecond = 2;
constexpr LONG kHw3DEngineBoth = -1;

// Linked modes.
constexpr ULONG kHw3DLinkedNone = 0;
constexpr ULONG kHw3DLinkedAlternate = 1;  // alternate frames
constexpr ULONG kHw3DLinkedSplit = 2;      // split frames
constexpr ULONG kHw3DClipPlaneDirty = 1;   // the word of plane_mask the clip stage clears

// Pipeline bits.
constexpr ULONG kHw3DPipeShader = 1;
constexpr ULONG kHw3DPipeUpload = 2;

constexpr ULONG kHw3DModeNoFixedFunction = 4;  // mode bit 2

// What the software vertex pipeline reads of the fixed-function state.
constexpr ULONG kHw3DTransforms = 14;  // texture 0-7, world 0-3, view, projection
constexpr ULONG kHw3DTransformWorld = 8;
constexpr ULONG kHw3DTransformView = 12;
constexpr ULONG kHw3DTransformProjection = 13;
constexpr ULONG kHw3DVpLights = 8;     // lights enabled at a time
constexpr ULONG kHw3DDeclElements = 16;
// Pipeline-dirty bits: 0-3 world i, 4 view, 5 projection, 6 material, 7
// lights, 8 viewport.
constexpr ULONG kHw3DVpDirtyView = 0x10;
constexpr ULONG kHw3DVpDirtyProjection = 0x20;
constexpr ULONG kHw3DVpDirtyMaterial = 0x40;
constexpr ULONG kHw3DVpDirtyLights = 0x80;
constexpr ULONG kHw3DVpDirtyViewport = 0x100;
constexpr ULONG kHw3DVpDirtyAll = 0x3FF;
// A light as the front end sets it (type 1 point, 2 spot, 3 directional).
struct Hw3DLight {
    ULONG type;
    float diffuse[4], specular[4], ambient[4];
    float position[3], direction[3];
    float range, falloff, attenuation0, attenuation1, attenuation2, theta, phi;
};
// One element of the current vertex declaration: slot code 0 position, 1
// blend weights, 2 blend indices, 3 normal, 4 point size, 5 diffuse, 6
// specular, 7-14 texture sets 0-7, 15 second position, 16 second normal.
struct Hw3DDeclElement {
    UCHAR stream;
    UCHAR skip;   // non-zero: not read by the software pipeline
    UCHAR slot;
    UCHAR reserved;
    ULONG offset; // bytes into the stream's vertex
};
struct Hw3DVertexDecl {
    uint64_t input_format;  // FVF bits 0-31; 34 second position, 35 second normal, 36 blend-index element
    ULONG element_count;
    Hw3DDeclElement element[kHw3DDeclElements];
};

// What the draw paths keep in the 3D context, and the flags other
// subsystems set for them.
constexpr ULONG kHw3DVertexPathHardware = 0;
constexpr ULONG kHw3DVertexPathFixedFunction = 1;  // software fixed-function pipeline
constexpr ULONG kHw3DVertexPathCpuShader = 2;      // CPU vertex shader
struct Hw3DDrawFields {
    ULONG indexed;          // 1 while an indexed draw runs (read by the writers and state emitters)
    ULONG primitive_type;   // Direct3D type of the last hardware draw
    ULONG vertex_path;      // kHw3DVertexPath*
    ULONG draw_refused;     // set by the front end's state handling: draws fail
    ULONG ff_skip_draw;     // the generated fixed-function program of this draw could not be made: it fails
    ULONG sw_fallback;      // set by state emission when the hardware cannot draw the state
    ULONG deferred_decl;    // the vertex declaration is marked before the next draw
    ULONG draw_state;       // low two bits
    VpViewportBlock* viewport_block;  // the software pipeline's block (freed with the context)
    SurfaceObject* legacy_texture;    // bound through the legacy texture-handle render state
    // Generation 3: the pass and companion mode words, the sampling word of
    // the stage-0 texture and its companion surface.
    ULONG g3_pass_word;
    ULONG g3_companion_mode;
    ULONG stage0_sampling;
    SurfaceObject* stage0_companion;
};

struct Hw3DContext {
    void* raw_block;            // the allocation holding the context
    LayerContext* layer;        // back pointer
    ULONG chip_kind;
    ULONG generation;
    const Hw3DRow* row;
    const DirtyStateTable* dirty_table;
    Hw3DContext* prev;          // chain links
    Hw3DContext* next;
    ULONG mode;                 // client mode word
    ULONG creation_pending;
    // Engine state of adapters with two graphics processors.
    LONG engine_state;
    ULONG linked_mode;
    LONG last_engine_state;
    ULONG engine_grew;
    ULONG frame;                // bit 0: which processor renders this frame
    float split_ratio;          // split-frame line as a part of the height
    // Words set at creation and read by the 3D state code.
    float half;
    ULONG words3[3];            // 1, 0, 1
    LONG minus_one[8];
    ULONG entries[kHw3DEntries][kHw3DEntryWords];
    // Work buffers: slot 1 sets the sizes.
    ULONG size_b;               // buffer A is twice this size
    ULONG size_c;
    ULONG size_d;               // 0: no buffer D
    void* buffer_a;
    void* buffer_b;
    void* buffer_c;
    void* buffer_d_raw;         // allocation of buffer D
    void* buffer_d;             // first 64-byte boundary inside it
    void* second_image;         // blocks the 3D state code may add
    void* stream_block;
    Hw3DShaderSlot* shader_slots;  // kHw3DShaderSlots entries
    VpPipeline* pipeline;
    JitMachine* machine;
    void* cull_block;           // kHw3DCullBlockBytes, with NivraDW_SwCull
    ULONG scratch_ref[2];       // references on the process-wide scratch resources
    // Flags.
    ULONG dirty;                // some state is pending
    ULONG ff_wanted;            // a fixed-function pixel shader is wanted
    ULONG ps_bound;             // a pixel shader is bound
    ULONG linked_validation;
    ULONG reemit;               // the stream must be given this context's whole state
    ULONG pipeline_bits;        // kHw3DPipeShader, kHw3DPipeUpload
    ULONG error_word;           // nonzero makes validation fail
    // What binding reads of the 3D state.
    void* pixel_shader;         // the bound pixel shader, or null
    ULONG ff_stages;            // nonzero while a fixed-function stage is active
    // Render targets.
    SurfaceObject* render_target[kHw3DRenderTargets];
    SurfaceObject* depth;
    ULONG rt_face;              // bound sub-resource words of the render-target chain
    ULONG rt_level;
    SurfaceObject* rt_subresource;
    SurfaceObject* bound_surface;  // the surface slot released through slot 38
    // Surface bindings the 3D state code keeps: the streams the current
    // vertex declaration uses with the buffer of each stream, and the
    // texture of each sampler (MarkSurfaceBindingsDirty reads them).
    ULONG decl_stream_count;
    UCHAR decl_stream[kHw3DStreams];
    SurfaceObject* stream_buffer[kHw3DStreams];
    SurfaceObject* sampler_texture[kHw3DSamplers];
    SurfaceObject* index_buffer;
    // Dirty-state tracking (built by CtxNumberDirtyGroups): the group of
    // each id and one pending list per group.
    USHORT state_group[kHw3DStateIds];
    Hw3DDirtyList dirty_list[kHw3DDirtyGroups];
    UCHAR state_changed;
    // Direct3D state copies: the front end writes them (compared before a
    // change is stored and marked), the 3D state code reads them.
    ULONG render_state[kHw3DRenderStates];
    ULONG stage_state[kHw3DStageRecords][kHw3DStageStates];
    Hw3DViewport viewport;
    ULONG scissor[4];             // left, top, right, bottom
    UCHAR interface_index;        // the Direct3D interface version index (0-5)
    UCHAR legacy_interface;       // an interface older than Direct3D 8
    ULONG scene_word;
    ULONG depth_enable;           // ZENABLE non-zero; render state 7 holds the depth type
    ULONG colorkey_enable;
    ULONG change_word;            // 0x300: viewport or depth range changed
    float w_info[2];              // WNear, WFar
    float clip_plane[6][4];
    // Bit n: plane n set (SetClipPlane sets it in both). Word
    // kHw3DClipPlaneDirty is the clip-plane dirty word: the planes changed
    // since the software clip stage last transformed them, which clears it.
    ULONG plane_mask[2];
    ULONG rt_format;              // format word of the bound render target
    // Vertex streams and the index binding (stride = index size); their
    // surfaces are stream_buffer[] and index_buffer.
    Hw3DStreamRecord stream[kHw3DStreams];
    Hw3DStreamRecord index;
    UCHAR user_memory_stream;     // an application-memory stream is bound
    // Fixed-function state of the software vertex pipeline: matrices (row
    // by row, applied to row vectors), material (diffuse, ambient, specular,
    // emissive RGBA, power), the enabled lights in light order, the current
    // declaration and the pipeline-dirty mask (the viewport block is in the
    // draw fields).
    float transform[kHw3DTransforms][16];
    float material[17];
    Hw3DLight vp_light[kHw3DVpLights];
    ULONG vp_light_count;
    Hw3DVertexDecl vp_decl;
    ULONG vp_dirty;
    Hw3DDrawFields draw;
    // The pixel-shader compile work area (generation 4), made by slot 6.
    ScCompileWorkArea* sc_work_area;
    // The shader objects of the context: vertex-shader records, declaration
    // layouts, the current selection and the constant store (layer/shader;
    // made on first use, freed with the context).
    ScShaderTables* shader_tables;
};
