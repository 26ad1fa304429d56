// The implementation strings through glGetString, the extension string
// byte for byte, and the procedure-name rows of disabled extensions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "OpenGLCore/core/gl_strings.h"
#include "tests/OpenGLCore/core/gl_call.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {
namespace {

// Every enabled row in table order, each stored text and one blank: rows
// 0 and 1 have no blank of their own, row 2 (and the other stored texts
// that end in one) gets two, and the string ends in a blank.
const char* const kExpectedExtensions =
    "WGL_ARB_extensions_string WGL_EXT_extensions_string GL_NIVRA_s3tc  GL_EXT_compiled_vertex_array "
    " GL_EXT_texture_env_add  GL_ARB_multitexture  GL_ARB_transpose_matrix  GL_ARB_texture_env_add  G"
    "L_ARB_texture_cube_map  GL_ARB_texture_compression  GL_ARB_texture_border_clamp  GL_ARB_point_pa"
    "rameters  GL_ARB_texture_env_combine  GL_ARB_texture_env_crossbar  GL_ARB_texture_env_dot3  GL_A"
    "RB_texture_mirrored_repeat  GL_ARB_depth_texture  GL_ARB_shadow  GL_ARB_shadow_ambient  GL_ARB_w"
    "indow_pos  GL_ARB_vertex_program  GL_ARB_fragment_program  GL_ARB_vertex_buffer_object  GL_ARB_o"
    "cclusion_query  GL_ARB_texture_non_power_of_two  GL_ARB_point_sprite  GL_EXT_texture_rectangle G"
    "L_ARB_texture_rectangle  GL_EXT_abgr  GL_EXT_blend_color  GL_EXT_texture3D  GL_EXT_histogram  GL"
    "_EXT_convolution  GL_EXT_packed_pixels  GL_SGIS_texture_lod  GL_EXT_rescale_normal  GL_EXT_verte"
    "x_array  GL_SGIS_generate_mipmap  GL_SGIS_texture_edge_clamp  GL_SGIS_texture_border_clamp  GL_E"
    "XT_blend_minmax  GL_EXT_blend_subtract  GL_EXT_point_parameters  GL_EXT_draw_range_elements  GL_"
    "EXT_bgra  GL_EXT_separate_specular_color  GL_EXT_secondary_color  GL_EXT_multi_draw_arrays  GL_E"
    "XT_fog_coord  GL_EXT_texture_env_combine  GL_EXT_blend_func_separate  GL_EXT_stencil_wrap  GL_NV"
    "_texgen_reflection  GL_EXT_texture_lod_bias  GL_EXT_texture_filter_anisotropic  GL_NV_blend_squa"
    "re  GL_EXT_texture_compression_s3tc  GL_NV_texture_rectangle  GL_ATI_fragment_shader  GL_ATI_ver"
    "tex_array_object  GL_EXT_vertex_shader  GL_ATI_element_array  GL_EXT_shadow_funcs  GL_EXT_stenci"
    "l_two_side  GL_ATI_texture_env_combine3  GL_ATI_vertex_attrib_array_object  GL_KTX_buffer_region"
    "  GL_WIN_swap_hint  GL_EXT_color_table  GL_EXT_color_matrix  GL_EXT_texture_cube_map  GL_EXT_tex"
    "ture_edge_clamp WGL_EXT_swap_control GL_EXT_framebuffer_object ";

// Holds the back end and the stubs but no context: each test creates its own, so it can fill in
// the strings, hold two contexts at once or let creation fail.
class GlStringsTest : public ::testing::Test {
protected:
    // Starts each test with no current context, so nothing left by an earlier test can answer the
    // calls.
    void SetUp() override { __glSetCurrentContext(nullptr); }
    GlRecordingBackEnd backend;
    const GlFn<const GLubyte*, GLenum>::Type get_string = GlStub<const GLubyte*, GLenum>(kSlot_glGetString);
    const GlFn<GLenum>::Type get_error = GlStub<GLenum>(kSlot_glGetError);
    const GlFn<void, GLenum>::Type begin = GlStub<void, GLenum>(kSlot_glBegin);
    const GlFn<void>::Type end = GlStub<void>(kSlot_glEnd);
};

// std::string cannot be built from a null pointer, so null becomes a visible text and a failed
// query shows up as a plain mismatch.
std::string Text(const GLubyte* s) { return s ? reinterpret_cast<const char*>(s) : std::string("(null)"); }

TEST_F(GlStringsTest, GetStringByName) {
    GlTestContext t;
    ASSERT_NE(t.ctx, nullptr);
    // Renderer and version are set on the context itself before the query. The vendor is left
    // alone and shows what the back end supplied.
    t.ctx->impl.renderer = "Nivra Graphics Parvex";
    t.ctx->impl.version = "1.4 15.51.09.01";
    EXPECT_EQ(Text(get_string(GL_VENDOR)), "recording back end");
    EXPECT_EQ(Text(get_string(GL_RENDERER)), "Nivra Graphics Parvex");
    EXPECT_EQ(Text(get_string(GL_VERSION)), "1.4 15.51.09.01");
    EXPECT_EQ(Text(get_string(GL_PROGRAM_ERROR_STRING_ARB)), "");
    EXPECT_EQ(get_error(), GL_NO_ERROR);
    // The values sit next to valid names: 0x1F04 follows GL_EXTENSIONS, 0x1EFF precedes GL_VENDOR
    // and 0x8875 follows GL_PROGRAM_ERROR_STRING_ARB. Reading the error in each round clears it
    // for the next.
    for (GLenum bad : {0x1F04u, 0x1EFFu, 0u, 0x8875u}) {
        EXPECT_EQ(get_string(bad), nullptr) << std::hex << bad;
        EXPECT_EQ(get_error(), GL_INVALID_ENUM) << std::hex << bad;
    }
    begin(GL_POINTS);
    // Between glBegin and glEnd even a valid name answers null, and the error is collected after
    // end().
    EXPECT_EQ(get_string(GL_VENDOR), nullptr);
    end();
    EXPECT_EQ(get_error(), GL_INVALID_OPERATION);
}

TEST_F(GlStringsTest, TheExtensionStringByteForByte) {
    GlTestContext t;
    ASSERT_NE(t.ctx, nullptr);
    const std::string s = Text(get_string(GL_EXTENSIONS));
    EXPECT_EQ(s, kExpectedExtensions);
    EXPECT_EQ(s.rfind("WGL_ARB_extensions_string WGL_EXT_extensions_string GL_NIVRA_s3tc  GL_EXT_compiled", 0), 0u);
    // The name has 25 characters, and the 26th is the blank that ends the whole string.
    EXPECT_EQ(s.substr(s.size() - 26), "GL_EXT_framebuffer_object ");
    EXPECT_EQ(s.find("GL_ARB_shader_objects"), std::string::npos);
    // Pins the uneven spacing: one blank after GL_EXT_texture_rectangle, whose stored text has
    // none of its own, and two after GL_ARB_texture_rectangle.
    EXPECT_NE(s.find(" GL_EXT_texture_rectangle GL_ARB_texture_rectangle  GL_EXT_abgr "), std::string::npos);
    // A second context builds its own copy of the same text.
    GlTestContext u;
    ASSERT_NE(u.ctx, nullptr);
    // Different pointers with equal text show that the string belongs to the context and is not
    // shared.
    EXPECT_NE(u.ctx->extension_string, t.ctx->extension_string);
    EXPECT_STREQ(u.ctx->extension_string, kExpectedExtensions);
}

TEST_F(GlStringsTest, ProcNamesOfDisabledRowsArePrunedForGood) {
    GlTestContext t;
    ASSERT_NE(t.ctx, nullptr);
    const GlProcNameRow* names = __glProcNameTable();
    EXPECT_EQ(__glLookupProcName(names, kGlProcNameEnd, "glAttachObjectARB"), nullptr);  // row 28
    EXPECT_EQ(__glLookupProcName(names, kGlProcNameEnd, "glUseProgram"), nullptr);
    EXPECT_EQ(__glLookupProcName(names, kGlProcNameEnd, "glSampleCoverageARB"), nullptr);  // row 8
    // The ARB name resolves to the stub of the core slot, so both spellings reach the same entry.
    EXPECT_EQ(__glLookupProcName(names, kGlProcNameEnd, "glActiveTextureARB"), __glStubOf(kSlot_glActiveTexture));
    EXPECT_EQ(__glLookupProcName(names, kGlProcNameEnd, "glBindFramebufferEXT"), __glStubOf(kSlot_glBindFramebufferEXT));
    // Walks to the end row and checks one direction only: a disabled extension must have a null
    // entry, while enabled rows are not examined.
    for (const GlProcNameRow* r = names; r->extension != kGlProcNameEnd; ++r)
        if (!__glExtensionEnabled(r->extension)) {
            EXPECT_EQ(r->entry, nullptr) << r->name;
        }
}

TEST_F(GlStringsTest, EveryAllocationFailureOfCreationLeavesNothing) {
    // The address of os serves as a non-null handle. Taking it inside its own initializer is
    // allowed, since the object is not read here.
    GlOsServices os = GlRecordingBackEnd::Services(reinterpret_cast<WglRenderContext*>(&os));
    GlDrawableConfig config = GlTestContext::DefaultConfig();
    int failures = 0;
    // Fails the first allocation, then the second, and so on up to the 63rd. Once nth exceeds the
    // number creation makes, the context is built normally.
    for (uint32_t nth = 1; nth < 64; ++nth) {
        GlRecordingBackEnd::FailAllocation(nth);
        GlContext* ctx = __glCreateContext(&os, &config);
        // Disarmed before anything else runs, because a failure that creation never reached would
        // otherwise hit a later allocation.
        GlRecordingBackEnd::FailAllocation(0);
        if (!ctx) {
            ++failures;
        } else {
            // A context that does come back must be complete, so a failed extension string may not
            // be passed over.
            ASSERT_NE(ctx->extension_string, nullptr) << nth;
            // No GlTestContext owns this one, so it is destroyed by hand before the blocks are
            // counted.
            ctx->methods.destroy(ctx);
        }
        // No other context lives in this test, so the count must be zero on both paths.
        EXPECT_EQ(GlRecordingBackEnd::LiveBlocks(), 0u) << nth;
    }
    // Without at least one failed creation the loop would have tested no cleanup at all.
    EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace nivra_test
