/*
 * Builds the single table of function pointers that connects the GL core to the object, vertex,
 * pixel, program, list and software rasterizer code and to the pbuffer image calls. Most members
 * point straight at one module's function; three local functions serve the members that several
 * modules have to share, by running them all, by asking them in turn or by choosing one from an
 * index. The table is assembled inside the accessor, which hands out a constant reference, so
 * callers can read it but not change it.
 */
#include "OpenGLCore/icd/icd_modules.h"

#include "OpenGLCore/icd/icd_pbuffer.h"
#include "OpenGLCore/lists/list_fetch.h"
#include "OpenGLCore/lists/list_module.h"
#include "OpenGLCore/objects/gl_buffer.h"
#include "OpenGLCore/objects/gl_object_module.h"
#include "OpenGLCore/objects/gl_texture.h"
#include "OpenGLCore/pixel/pixel_state.h"
#include "OpenGLCore/pixel/pixel_teximage.h"
#include "OpenGLCore/program/prog_state.h"
#include "OpenGLCore/softrast/clip_stage.h"
#include "OpenGLCore/softrast/sr_device.h"
#include "OpenGLCore/softrast/sr_texfetch.h"
#include "OpenGLCore/vertex/gl_vertex_module.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

namespace {

// Each module writes its GL entries into the table being built.
void FillEntries(GlEntry* slots, int table) {
    // The modules run in a fixed order on the same slots, so if two of them wrote the same slot,
    // the entry of the later one would stay. Keep the order when adding a module.
    __glObjectFillEntries(slots, table);
    __glVertexFillEntries(slots, table);
    __glPixelFillEntries(slots, table);
    __glProgramFillEntries(slots, table);
    __glListFillEntries(slots, table);
}

// A state query the core does not answer, asked of each module in turn.
int QueryModuleState(GlContext* ctx, GLenum name, GlQueryValues* out) {
    // The chain stops at the first module that returns nonzero, so at most one answer is given,
    // and 0 means that none of the four knew the name. The list module has no part in it.
    return __glObjectQueryState(ctx, name, out) || __glVertexQueryState(ctx, name, out) ||
           __glPixelQueryState(ctx, name, out) || __glProgramQueryState(ctx, name, out);
}

// The attribute stacks' regions: 0 and 1 the vertex module's, 2 and 3 the pixel module's.
void* AttribRegion(GlContext* ctx, uint32_t which, size_t* bytes) {
    // The index is passed on unchanged, so the pixel module receives 2 or 3 and not 0 or 1. There
    // is no upper check here: a 4 would reach the pixel module too.
    return which < 2 ? __glAttribRegion(ctx, which, bytes) : __glPixelAttribRegion(ctx, which, bytes);
}

}  // namespace

const GlModuleServices& __wglGlModules() {
    // A local static is initialized once, even when several threads make the first call together;
    // the others wait until the lambda has returned.
    static const GlModuleServices modules = [] {
        // A member that is not assigned below keeps the core's empty operation.
        GlModuleServices m = __glEmptyModules();
        m.fill_entries = &FillEntries;
        m.init_pixel_state = &__glInitPixelState;
        m.free_pixel_state = &__glFreePixelState;
        // Each module sets its own members here.
        m.init_object_state = &__glInitObjectState;
        m.free_object_state = &__glFreeObjectState;
        m.share_object_state = &__glShareObjectState;
        m.release_buffer = &__glReleaseBufferObject;
        m.complete_texture = &__glCompleteTexture;
        // These two lead to the window system side first: it turns the pbuffer record into an
        // image description and then calls the texture code.
        m.bind_tex_image = &__wglBindPbufferImage;
        m.release_tex_image = &__wglReleasePbufferImage;
        m.check_pixel_format_type = &__glPixelCheckFormatType;
        m.tex_image_transfer = &__glPixelTexImageTransfer;
        m.copy_tex_transfer = &__glPixelCopyTexTransfer;
        m.same_texture_surface = &__glSameTextureSurface;
        m.flush_vertex_buffer = &__glFlushVertexBuffer;
        m.break_immediate_batch = &__glBreakImmediateBatch;
        m.init_vertex_state = &__glInitVertexState;
        m.free_vertex_state = &__glFreeVertexState;
        m.apply_deferred_attributes = &__glApplyDeferredAttributes;
        m.take_deferred_color = &__glTakeDeferredColor;
        m.reselect_draw_paths = &__glReselectDrawPaths;
        m.geometry_cache_frame_step = &__glGeometryCacheFrameStep;
        m.end_geometry_caching = &__glEndGeometryCaching;
        m.create_clip_stage = &__glCreateContextClipStage;
        m.destroy_clip_stage = &__glDestroyContextClipStage;
        m.attach_soft_rasterizer = &__glAttachSoftwareRasterizer;
        m.get_current_attribute = &__glQueryCurrentAttribute;
        m.get_raster_position = &__glQueryRasterPosition;
        m.attrib_region = &AttribRegion;
        m.attrib_region_restored = &__glPixelRegionRestored;
        m.unpack_stipple = &__glPixelUnpackStipple;
        m.pack_stipple = &__glPixelPackStipple;
        m.restore_client_arrays = &__glRestoreClientArrays;
        m.variant_array_index = &__glVariantArrayIndex;
        m.query_module_state = &QueryModuleState;
        m.query_module_pointer = &__glVertexQueryPointer;
        m.save_texture_units = &__glSaveTextureUnits;
        m.restore_texture_units = &__glRestoreTextureUnits;
        m.init_program_state = &__glInitProgramModule;
        m.free_program_state = &__glFreeProgramModule;
        m.share_program_state = &__glShareProgramModule;
        m.program_error_string = &__glProgramErrorString;
        m.update_programs_in_force = &__glUpdateProgramsInForce;
        m.init_list_state = &__glInitListModule;
        m.free_list_state = &__glFreeListModule;
        m.share_list_state = &__glShareListModule;
        m.release_list_resources = &__glReleaseListModule;
        m.flush_pending_list_run = &__glFlushListModule;
        m.fill_compile_entries = &__glListFillCompileEntries;
        // This sets no member of m. It stands in the initializer so that the registration runs
        // once, before the caller gets the table.
        __glSoftRegisterTexelFetches();  // the texture format rows' fetch slots
        m.fetch_array_element = &__glCompileArrayVertices;
        return m;
    }();
    return modules;
}
