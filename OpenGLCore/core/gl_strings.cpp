/*
 * Answers glGetString, and builds the extension text it returns from a fixed table of names and
 * one process-wide flag per table row. A row number is the only link between a name and its flag.
 * Three rows are on from program start, others are switched on through __glEnableExtension, and no
 * code here switches one off. __glBuildExtensionString then joins the enabled names into a string
 * the context owns. Rows therefore have to be enabled before the build; one enabled later appears
 * only when the string is built again.
 */
#include "OpenGLCore/core/gl_strings.h"

#include <atomic>
#include <cstring>

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/core/gl_dispatch.h"

namespace {

// The stored texts by row. Most end in one blank; a few have none and a
// few two, and row 36 names two extensions.
const char* const kTexts[kGlExtensionRows] = {
    "WGL_ARB_extensions_string",
    "WGL_EXT_extensions_string",
    "GL_NIVRA_s3tc ",
    "GL_EXT_compiled_vertex_array ",
    "GL_EXT_texture_env_add ",
    "GL_ARB_multitexture ",
    "GLX_ARB_get_proc_address ",
    "GL_ARB_transpose_matrix ",
    "GL_ARB_multisample ",
    "GL_ARB_texture_env_add ",
    "GL_ARB_texture_cube_map ",
    "GL_ARB_texture_compression ",
    "GL_ARB_texture_border_clamp ",
    "GL_ARB_point_parameters ",
    "ARB_vertex_blend ",
    "GL_ARB_matrix_palette ",
    "GL_ARB_texture_env_combine ",
    "GL_ARB_texture_env_crossbar ",
    "GL_ARB_texture_env_dot3 ",
    "GL_ARB_texture_mirrored_repeat ",
    "GL_ARB_depth_texture ",
    "GL_ARB_shadow ",
    "GL_ARB_shadow_ambient ",
    "GL_ARB_window_pos ",
    "GL_ARB_vertex_program ",
    "GL_ARB_fragment_program ",
    "GL_ARB_vertex_buffer_object ",
    "GL_ARB_occlusion_query ",
    "GL_ARB_shader_objects ",
    "GL_ARB_vertex_shader ",
    "GL_ARB_fragment_shader ",
    "GL_ARB_shading_language_100 ",
    "GL_ARB_texture_non_power_of_two ",
    "GL_ARB_point_sprite ",
    "GL_ARB_fragment_program_shadow ",
    "GL_ARB_draw_buffers ",
    "GL_EXT_texture_rectangle GL_ARB_texture_rectangle ",
    "GL_ARB_color_buffer_float ",
    "GL_ARB_half_float_pixel ",
    "GL_ARB_texture_float ",
    "GL_ARB_pixel_buffer_object ",
    "GL_EXT_abgr ",
    "GL_EXT_blend_color ",
    "GL_EXT_polygon_offset ",
    "GL_EXT_texture ",
    "GL_EXT_texture3D ",
    "GL_SGIS_texture_filter4 ",
    "GL_EXT_subtexture ",
    "GL_EXT_copy_texture ",
    "GL_EXT_histogram ",
    "GL_EXT_convolution ",
    "GL_SGI_color_matrix ",
    "GL_SGI_color_table ",
    "GL_SGIS_pixel_texture ",
    "GL_SGI_texture_color_table ",
    "GL_EXT_cmyka ",
    "GL_EXT_texture_object ",
    "GL_SGIS_detail_texture ",
    "GL_SGIS_sharpen_texture",
    "GL_EXT_packed_pixels ",
    "GL_SGIS_texture_lod ",
    "GL_SGIS_multisample ",
    "GL_EXT_rescale_normal ",
    "GLX_EXT_visual_info ",
    "GL_EXT_vertex_array ",
    "GL_EXT_misc_attribute ",
    "GL_SGIS_generate_mipmap ",
    "GL_SGIX_clipmap ",
    "GL_SGIX_shadow ",
    "GL_SGIS_texture_edge_clamp ",
    "GL_SGIS_texture_border_clamp ",
    "GL_EXT_blend_minmax ",
    "GL_EXT_blend_subtract ",
    "GL_EXT_blend_logic_op ",
    "GLX_SGI_swap_control ",
    "GLX_SGI_video_sync ",
    "GLX_SGI_make_current_read ",
    "GLX_SGIX_video_source ",
    "GLX_EXT_visual_rating ",
    "GL_SGIX_interlace ",
    "GLX_EXT_import_context ",
    "GLX_SGIX_fbconfig ",
    "GLX_SGIX_pbuffer ",
    "GL_SGIS_texture_select ",
    "GL_SGIX_sprite ",
    "GL_SGIX_texture_multi_buffer ",
    "GL_EXT_point_parameters ",
    "GL_SGIX_instruments ",
    "GL_SGIX_texture_scale_bias  ",
    "GL_SGIX_framezoom ",
    "GL_SGIX_tag_sample_buffer ",
    "GL_SGIX_reference_plane  ",
    "GL_SGIX_flush_raster ",
    "GLX_SGI_cushion ",
    "GL_SGIX_depth_texture ",
    "GL_SGIS_fog_function ",
    "GL_SGIX_fog_of ",
    "GL_HP_image_transform ",
    "GL_HP_convolution_border_modes ",
    "GL_SGIX_texture_add_env  ",
    "GL_EXT_color_subtable  ",
    "GLU_EXT_object_space_tess ",
    "GL_PGI_vertex_hints ",
    "GL_PGI_misc_hints ",
    "GL_EXT_paletted_texture ",
    "GL_EXT_clip_volume_hint ",
    "GL_SGIX_list_priority ",
    "GL_SGIX_ir_instrument1 ",
    "GLX_SGIX_video_resize ",
    "GL_SGIX_texture_lod_bias ",
    "GLU_SGI_filter4_parameters ",
    "GLX_SGIX_dm_buffer ",
    "GL_SGIX_shadow_ambient ",
    "GLX_SGIX_swap_group ",
    "GLX_SGIX_swap_barrier ",
    "GL_EXT_index_texture ",
    "GL_EXT_index_material ",
    "GL_EXT_index_func ",
    "GL_EXT_index_array_formats ",
    "GL_EXT_cull_vertex  ",
    "GLU_EXT_nurbs_tessellator ",
    "GL_SGIX_ycrcb ",
    "GL_EXT_fragment_lighting ",
    "GL_IBM_rasterpos_clip ",
    "GL_HP_texture_lighting ",
    "GL_EXT_draw_range_elements ",
    "GL_WIN_phong_shading ",
    "GL_WIN_specular_fog ",
    "GLX_SGIS_color_range ",
    "GL_EXT_light_texture ",
    "GL_SGIX_blend_alpha_minmax ",
    "GL_EXT_scene_marker ",
    "GL_SGIX_pixel_texture_bits ",
    "GL_EXT_bgra ",
    "GL_SGIX_async ",
    "GL_SGIX_async_pixel ",
    "GL_SGIX_async_histogram ",
    "GL_INTEL_texture_scissor ",
    "GL_INTEL_parallel_arrays ",
    "GL_HP_occlusion_test ",
    "GL_EXT_pixel_transform ",
    "GL_EXT_pixel_transform_color_table ",
    "GL_EXT_shared_texture_palette ",
    "GLX_SGIS_blended_overlay ",
    "GL_EXT_separate_specular_color ",
    "GL_EXT_secondary_color ",
    "GL_EXT_texture_env ",
    "GL_EXT_texture_perturb_normal ",
    "GL_EXT_multi_draw_arrays ",
    "GL_EXT_fog_coord ",
    "GL_REND_screen_coordinates ",
    "GL_EXT_coordinate_frame ",
    "GL_EXT_texture_env_combine ",
    "GL_APPLE_specular_vector ",
    "GL_SGIX_pixel_texture ",
    "GL_SGIS_texture4D ",
    "GL_APPLE_transform_hint  ",
    "GL_SUNX_constant_data ",
    "GL_SUN_global_alpha ",
    "GL_SUN_triangle_list ",
    "GL_SUN_vertex ",
    "GL_EXT_blend_func_separate ",
    "GL_INGR_color_clamp ",
    "GL_INGR_interlace_read ",
    "GL_EXT_stencil_wrap ",
    "GL_EXT_422_pixels ",
    "GL_NV_texgen_reflection ",
    "GL_SGIX_texture_range ",
    "GL_SUN_convolution_border_modes ",
    "GLX_SUN_get_transparent_index ",
    "GL_EXT_texture_lod_bias ",
    "GL_EXT_texture_filter_anisotropic ",
    "GL_EXT_vertex_weighting ",
    "GL_NV_light_max_exponent ",
    "GL_NV_vertex_array_range ",
    "GL_NV_register_combiners ",
    "GL_NV_fog_distance ",
    "GL_NV_texgen_emboss  ",
    "GL_NV_blend_square ",
    "GL_NV_texture_env_combine4 ",
    "GL_MESA_resize_buffers ",
    "GL_MESA_window_pos ",
    "GL_EXT_texture_compression_s3tc ",
    "GL_IBM_cull_vertex ",
    "GL_IBM_multimode_draw_arrays ",
    "GL_IBM_vertex_array_lists ",
    "GL_3DFX_texture_compression_FXT1 ",
    "GL_3DFX_multisample ",
    "GL_3DFX_tbuffer ",
    "GL_SGIX_vertex_preclip ",
    "GL_SGIX_resample ",
    "GL_SGIS_texture_color_mask ",
    "GLX_MESA_copy_sub_buffer ",
    "GLX_MESA_pixmap_colormap ",
    "GLX_MESA_release_buffers ",
    "GLX_MESA_set_3dfx_mode ",
    "GL_EXT_texture_env_dot3 ",
    "GL_ATI_texture_mirror_once ",
    "GL_NV_fence ",
    "GL_IBM_static_data ",
    "GL_IBM_texture_mirrored_repeat ",
    "GL_NV_evaluators ",
    "GL_NV_packed_depth_stencil ",
    "GL_NV_register_combiners2 ",
    "GL_NV_texture_compression_vtc ",
    "GL_NV_texture_rectangle ",
    "GL_NV_texture_shader ",
    "GL_NV_texture_shader2 ",
    "GL_NV_vertex_array_range2 ",
    "GL_NV_vertex_program ",
    "GLX_SGIX_visual_select_group ",
    "GL_SGIX_texture_coordinate_clamp ",
    "GLX_OML_swap_method ",
    "GLX_OML_sync_control ",
    "GLX_OML_interlace ",
    "GL_OML_subsample ",
    "GL_OML_resample ",
    "GL_NV_copy_depth_to_color ",
    "GL_ATI_envmap_bumpmap ",
    "GL_ATI_fragment_shader ",
    "GL_ATI_pn_triangles ",
    "GL_ATI_vertex_array_object ",
    "GL_EXT_vertex_shader ",
    "GL_ATI_vertex_streams ",
    "GL_ATI_element_array ",
    "GL_SUN_mesh_array ",
    "GL_SUN_slice_accum ",
    "GL_NV_multisample_filter_hint ",
    "GL_NV_depth_clamp ",
    "GL_NV_occlusion_query ",
    "GL_NV_point_sprite ",
    "GL_NV_texture_shader3 ",
    "GL_NV_vertex_program1_1 ",
    "GL_EXT_shadow_funcs ",
    "GL_EXT_stencil_two_side ",
    "GL_ATI_text_fragment_shader ",
    "GL_APPLE_client_storage ",
    "GL_APPLE_element_array ",
    "GL_APPLE_fence ",
    "GL_APPLE_vertex_array_object ",
    "GL_APPLE_vertex_array_range ",
    "GL_APPLE_ycbcr_422 ",
    "GL_ATI_draw_buffers ",
    "GL_ATI_texture_env_combine3 ",
    "GL_ATI_texture_float ",
    "GL_NV_float_buffer ",
    "GL_NV_fragment_program ",
    "GL_NV_half_float ",
    "GL_NV_pixel_data_range ",
    "GL_NV_primitive_restart ",
    "GL_NV_texture_expand_normal ",
    "GL_NV_vertex_program2 ",
    "GL_ATI_map_object_buffer ",
    "GL_ATI_separate_stencil ",
    "GL_ATI_vertex_attrib_array_object ",
    "GL_OES_byte_coordinates ",
    "GL_OES_fixed_point ",
    "GL_OES_single_precision ",
    "GL_OES_compressed_paletted_texture ",
    "GL_OES_read_format ",
    "GL_OES_query_matrix ",
    "GL_EXT_depth_bounds_test ",
    "GL_EXT_texture_mirror_clamp ",
    "GL_EXT_blend_equation_separate ",
    "GL_MESA_pack_invert ",
    "GL_MESA_ycbcr_texture ",
    "GL_EXT_pixel_buffer_object ",
    "GL_NV_fragment_program_option ",
    "GL_NV_fragment_program2 ",
    "GL_NV_vertex_program2_option ",
    "GL_NV_vertex_program3 ",
    "GLX_SGIX_hyperpipe ",
    "GLX_MESA_agp_offset ",
    "GL_EXT_texture_compression_dxt1 ",
    "GL_EXT_static_vertex_array ",
    "GL_EXT_vertex_array_set ",
    "GL_EXT_vertex_array_setXXX ",
    "GL_SGIX_fog_texture ",
    "GL_SGIX_fragment_specular_lighting ",
    "GL_KTX_buffer_region ",
    "GL_WIN_swap_hint ",
    "GL_EXT_color_table ",
    "GL_EXT_color_matrix ",
    "GL_EXT_texture_cube_map ",
    "GL_EXT_texture_edge_clamp",
    "GL_ARB_imaging",
    "WGL_EXT_swap_control",
    "GL_EXT_framebuffer_object",
};

// Pairs each text with its row number, so that a walk over the table can look up the flag without
// keeping a counter. The rows point at the literals in kTexts and own nothing. Row 2, for example,
// becomes {2, "GL_NIVRA_s3tc "}.
struct Table {
    GlExtensionRow rows[kGlExtensionRows + 1];
    Table() {
        for (int32_t i = 0; i < kGlExtensionRows; ++i) rows[i] = {i, kTexts[i]};
        // The end marker: walks stop at the index kGlExtensionRows and must do so before they
        // touch the text, which is null here.
        rows[kGlExtensionRows] = {kGlExtensionRows, nullptr};
    }
};
const Table g_table;

// Shared by all contexts of the process and zero at start, being static. Flags only go from 0 to
// 1, so a row that one context's back end enables counts for the strings built later for other
// contexts too.
std::atomic<uint8_t> g_enabled[kGlExtensionRows];
struct InitialRows {
    InitialRows() {
        // These are WGL_ARB_extensions_string, WGL_EXT_extensions_string and WGL_EXT_swap_control,
        // which are on before any context exists and whatever the back end enables. Relaxed order
        // is enough during static initialisation, as no other data is published along with the
        // flags.
        for (int32_t row : {0, 1, 286}) g_enabled[row].store(1, std::memory_order_relaxed);
    }
} const g_initial_rows;

// The rows the back end enables at a context's attach.
constexpr int32_t kBackEndRows[] = {
    2,   3,   4,   5,   7,   9,   10,  11,  12,  13,  16,  17,  18,  19,  20,  21,  22,  23,
    24,  25,  26,  27,  32,  33,  36,  41,  42,  45,  49,  50,  59,  60,  62,  64,  66,  69,
    70,  71,  72,  86,  125, 133, 144, 145, 148, 149, 152, 161, 164, 166, 170, 171, 178, 182,
    205, 219, 221, 222, 224, 233, 234, 243, 254, 279, 280, 281, 282, 283, 284, 287,
};
// Catches a number dropped from or added to the list, but not a wrong one. The numbers are
// positions in kTexts, so a text inserted in the middle would shift the later rows and make this
// list and the initial rows name other extensions; new texts belong at the end.
static_assert(sizeof(kBackEndRows) / sizeof(kBackEndRows[0]) == 70);

}  // namespace

// The caller gets no length and has to walk up to the end marker.
const GlExtensionRow* __glExtensionTable() { return g_table.rows; }

// A number outside the table answers false without reading the array, and that includes the end
// marker's own index. The acquire load pairs with the release store in __glEnableExtension, so a
// thread that sees the flag also sees what was written before it was set.
bool __glExtensionEnabled(int32_t row) {
    return row >= 0 && row < kGlExtensionRows && g_enabled[row].load(std::memory_order_acquire) != 0;
}

// Enabling a row twice changes nothing, and a number outside the table is ignored without an
// error.
void __glEnableExtension(int32_t row) {
    if (row >= 0 && row < kGlExtensionRows) g_enabled[row].store(1, std::memory_order_release);
}

// Can run again for every context, since the flags it sets are shared and setting them again has
// no effect. It does not rebuild any string.
void __glEnableBackEndExtensions() {
    for (int32_t row : kBackEndRows) __glEnableExtension(row);
}

// Works in two walks: the first measures, the second copies. Both must see the same flags, because
// the block is exactly as long as the first walk found. A blank follows each text even if the text
// ends in one: "GL_EXT_abgr " has 12 characters and takes 13 bytes, so names can be two or more
// blanks apart. Texts stored without a blank depend on the added one to stay separate from the
// next name.
int __glBuildExtensionString(GlContext* ctx) {
    size_t total = 0;
    for (const GlExtensionRow* r = g_table.rows; r->index != kGlExtensionRows; ++r)
        if (__glExtensionEnabled(r->index)) total += std::strlen(r->text) + 1;
    // The extra byte is for the terminator; with no row enabled the result would be an empty
    // string, not a null pointer.
    auto* text = static_cast<char*>(ctx->os.alloc(ctx, total + 1));
    // Leaves before the old string is touched, so after a failed allocation the context still has
    // its previous text.
    if (!text) return 0;
    char* p = text;
    for (const GlExtensionRow* r = g_table.rows; r->index != kGlExtensionRows; ++r) {
        if (!__glExtensionEnabled(r->index)) continue;
        const size_t n = std::strlen(r->text);
        std::memcpy(p, r->text, n);
        p += n;
        *p++ = ' ';
    }
    *p = '\0';
    // The old string goes only once the new one is complete. A pointer that
    // glGetString(GL_EXTENSIONS) handed out earlier for this context dangles from here on.
    ctx->os.free(ctx, ctx->extension_string);
    ctx->extension_string = text;
    // Receives the same flag test that chose the texts, so it has to come after the rows are
    // enabled, just as the string does.
    __glPruneProcNames(&__glExtensionEnabled);
    return 1;
}

// The extension string is returned without a copy: it stays the context's, the application must
// not free it, and it lasts until the next build.
GLAPIENTRY const GLubyte* __glim_GetString(GLenum name) {
    GlContext* ctx = __glGetCurrentContext();
    // Only the value 1, inside glBegin/glEnd, is refused. The values 2 and 3 mark drawing that is
    // still deferred, and that may stay deferred, because none of these strings depends on it;
    // hence no flush here, unlike in the state setters.
    if (ctx->imm.begin_mode == 1) {
        __glSetError(GL_INVALID_OPERATION);
        return nullptr;
    }
    const char* s = nullptr;
    switch (name) {
    case GL_VENDOR: s = ctx->impl.vendor; break;
    case GL_RENDERER: s = ctx->impl.renderer; break;
    case GL_VERSION: s = ctx->impl.version; break;
    case GL_EXTENSIONS: s = ctx->extension_string; break;
    // Asked for anew on each call, while the other names return a pointer already stored in the
    // context.
    case GL_PROGRAM_ERROR_STRING_ARB: s = __glModules().program_error_string(ctx); break;
    // An unknown name returns null at once, with the error recorded.
    default: __glSetError(GL_INVALID_ENUM); return nullptr;
    }
    return reinterpret_cast<const GLubyte*>(s);
}

const std::vector<GlExecEntry>& __glStringEntries() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold on to it.
    static const std::vector<GlExecEntry> v = {{kSlot_glGetString, __glEntryOf(&__glim_GetString)}};
    return v;
}
