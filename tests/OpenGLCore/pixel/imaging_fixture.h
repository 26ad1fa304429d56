// The imaging calls through the entry stubs of the runtime's table, and a
// fixture that runs a transfer the way a texture image does (destination
// dimensions set, transfer modes applied).
#pragma once
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/pixel/imaging_state.h"
#include "tests/OpenGLCore/pixel/pixel_fixture.h"

namespace nivra_test {

// Sends each imaging call through GlStub with a slot constant and a hand-written signature, so
// tests go through the runtime's entry table instead of calling the implementation directly. The
// wrappers pass arguments on untouched and never look at the error flag, so a failed call only
// shows up when a test reads it, for example through ImagingTest::Error. The state they set
// belongs to the current context and stays in force for later transfers, so a test that enables a
// filter also affects the ImagingTest::Run calls that follow until it disables it. Three small
// helpers turn the integer queries into return values.
struct ImGl {
    // The argument types are spelled out at each use and must match the GL prototype of the slot
    // named beside them, in order and width. GLAPIENTRY keeps the calling convention right, which
    // on 32-bit Windows decides who pops the arguments. The return type is fixed to void, so an
    // entry that returns a value cannot use this alias.
    template <class... A>
    using Fn = void(GLAPIENTRY*)(A...);
    static void Enable(GLenum c) { GlStub<Fn<GLenum>>(kSlot_glEnable)(c); }
    static void Disable(GLenum c) { GlStub<Fn<GLenum>>(kSlot_glDisable)(c); }
    static void ColorTable(GLenum t, GLenum i, GLsizei w, GLenum f, GLenum ty, const void* p) {
        GlStub<Fn<GLenum, GLenum, GLsizei, GLenum, GLenum, const void*>>(kSlot_glColorTable)(t, i, w, f, ty, p);
    }
    static void ColorSubTable(GLenum t, GLsizei s, GLsizei c, GLenum f, GLenum ty, const void* p) {
        GlStub<Fn<GLenum, GLsizei, GLsizei, GLenum, GLenum, const void*>>(kSlot_glColorSubTable)(t, s, c, f, ty, p);
    }
    // Takes its entries from the current read buffer, starting at window position x, y and running
    // w pixels along one row, so a drawable with known pixels has to be in place first.
    static void CopyColorTable(GLenum t, GLenum i, GLint x, GLint y, GLsizei w) {
        GlStub<Fn<GLenum, GLenum, GLint, GLint, GLsizei>>(kSlot_glCopyColorTable)(t, i, x, y, w);
    }
    static void CopyColorSubTable(GLenum t, GLsizei s, GLint x, GLint y, GLsizei w) {
        GlStub<Fn<GLenum, GLsizei, GLint, GLint, GLsizei>>(kSlot_glCopyColorSubTable)(t, s, x, y, w);
    }
    static void GetColorTable(GLenum t, GLenum f, GLenum ty, void* p) {
        GlStub<Fn<GLenum, GLenum, GLenum, void*>>(kSlot_glGetColorTable)(t, f, ty, p);
    }
    // In the parameter calls p is the parameter name and v the values; in the image calls p is the
    // data pointer.
    static void ColorTableParameteriv(GLenum t, GLenum p, const GLint* v) {
        GlStub<Fn<GLenum, GLenum, const GLint*>>(kSlot_glColorTableParameteriv)(t, p, v);
    }
    static void ColorTableParameterfv(GLenum t, GLenum p, const GLfloat* v) {
        GlStub<Fn<GLenum, GLenum, const GLfloat*>>(kSlot_glColorTableParameterfv)(t, p, v);
    }
    static void GetColorTableParameteriv(GLenum t, GLenum p, GLint* v) {
        GlStub<Fn<GLenum, GLenum, GLint*>>(kSlot_glGetColorTableParameteriv)(t, p, v);
    }
    static void GetColorTableParameterfv(GLenum t, GLenum p, GLfloat* v) {
        GlStub<Fn<GLenum, GLenum, GLfloat*>>(kSlot_glGetColorTableParameterfv)(t, p, v);
    }
    static GLint TableInt(GLenum t, GLenum p) {
        // Preset so that a query which writes nothing, such as one rejected with an error, returns
        // -7 and cannot pass for a real 0.
        GLint v = -7;
        GetColorTableParameteriv(t, p, &v);
        return v;
    }
    static void ConvolutionFilter1D(GLenum t, GLenum i, GLsizei w, GLenum f, GLenum ty, const void* p) {
        GlStub<Fn<GLenum, GLenum, GLsizei, GLenum, GLenum, const void*>>(kSlot_glConvolutionFilter1D)(t, i, w, f, ty,
                                                                                                  p);
    }
    static void ConvolutionFilter2D(GLenum t, GLenum i, GLsizei w, GLsizei h, GLenum f, GLenum ty, const void* p) {
        GlStub<Fn<GLenum, GLenum, GLsizei, GLsizei, GLenum, GLenum, const void*>>(kSlot_glConvolutionFilter2D)(
            t, i, w, h, f, ty, p);
    }
    // r supplies w texels and c supplies h texels, both in the same format and type; a 5x3 GL_RGB
    // filter therefore reads 15 floats from r and 9 from c.
    static void SeparableFilter2D(GLenum t, GLenum i, GLsizei w, GLsizei h, GLenum f, GLenum ty, const void* r,
                                  const void* c) {
        GlStub<Fn<GLenum, GLenum, GLsizei, GLsizei, GLenum, GLenum, const void*, const void*>>(
            kSlot_glSeparableFilter2D)(t, i, w, h, f, ty, r, c);
    }
    static void CopyConvolutionFilter2D(GLenum t, GLenum i, GLint x, GLint y, GLsizei w, GLsizei h) {
        GlStub<Fn<GLenum, GLenum, GLint, GLint, GLsizei, GLsizei>>(kSlot_glCopyConvolutionFilter2D)(t, i, x, y, w, h);
    }
    static void GetConvolutionFilter(GLenum t, GLenum f, GLenum ty, void* p) {
        GlStub<Fn<GLenum, GLenum, GLenum, void*>>(kSlot_glGetConvolutionFilter)(t, f, ty, p);
    }
    static void GetSeparableFilter(GLenum t, GLenum f, GLenum ty, void* r, void* c, void* s) {
        GlStub<Fn<GLenum, GLenum, GLenum, void*, void*, void*>>(kSlot_glGetSeparableFilter)(t, f, ty, r, c, s);
    }
    static void ConvolutionParameteri(GLenum t, GLenum p, GLint v) {
        GlStub<Fn<GLenum, GLenum, GLint>>(kSlot_glConvolutionParameteri)(t, p, v);
    }
    static void ConvolutionParameterf(GLenum t, GLenum p, GLfloat v) {
        GlStub<Fn<GLenum, GLenum, GLfloat>>(kSlot_glConvolutionParameterf)(t, p, v);
    }
    static void ConvolutionParameteriv(GLenum t, GLenum p, const GLint* v) {
        GlStub<Fn<GLenum, GLenum, const GLint*>>(kSlot_glConvolutionParameteriv)(t, p, v);
    }
    // The border colour, filter scale and filter bias each read four floats from v, even when the
    // filter format names fewer components.
    static void ConvolutionParameterfv(GLenum t, GLenum p, const GLfloat* v) {
        GlStub<Fn<GLenum, GLenum, const GLfloat*>>(kSlot_glConvolutionParameterfv)(t, p, v);
    }
    static void GetConvolutionParameteriv(GLenum t, GLenum p, GLint* v) {
        GlStub<Fn<GLenum, GLenum, GLint*>>(kSlot_glGetConvolutionParameteriv)(t, p, v);
    }
    static void GetConvolutionParameterfv(GLenum t, GLenum p, GLfloat* v) {
        GlStub<Fn<GLenum, GLenum, GLfloat*>>(kSlot_glGetConvolutionParameterfv)(t, p, v);
    }
    static GLint FilterInt(GLenum t, GLenum p) {
        GLint v = -7;
        GetConvolutionParameteriv(t, p, &v);
        return v;
    }
    // s is the sink flag: when true, pixels are counted and then dropped, so a transfer delivers
    // no image.
    static void Histogram(GLenum t, GLsizei w, GLenum i, GLboolean s) {
        GlStub<Fn<GLenum, GLsizei, GLenum, GLboolean>>(kSlot_glHistogram)(t, w, i, s);
    }
    static void ResetHistogram(GLenum t) { GlStub<Fn<GLenum>>(kSlot_glResetHistogram)(t); }
    // A true r clears the counters once they have been returned, so a second read starts from
    // zero.
    static void GetHistogram(GLenum t, GLboolean r, GLenum f, GLenum ty, void* v) {
        GlStub<Fn<GLenum, GLboolean, GLenum, GLenum, void*>>(kSlot_glGetHistogram)(t, r, f, ty, v);
    }
    static void GetHistogramParameteriv(GLenum t, GLenum p, GLint* v) {
        GlStub<Fn<GLenum, GLenum, GLint*>>(kSlot_glGetHistogramParameteriv)(t, p, v);
    }
    static void GetHistogramParameterfv(GLenum t, GLenum p, GLfloat* v) {
        GlStub<Fn<GLenum, GLenum, GLfloat*>>(kSlot_glGetHistogramParameterfv)(t, p, v);
    }
    static GLint HistogramInt(GLenum t, GLenum p) {
        GLint v = -7;
        GetHistogramParameteriv(t, p, &v);
        return v;
    }
    // Takes no width, unlike Histogram, because the result is always two texels: the minimum, then
    // the maximum.
    static void Minmax(GLenum t, GLenum i, GLboolean s) {
        GlStub<Fn<GLenum, GLenum, GLboolean>>(kSlot_glMinmax)(t, i, s);
    }
    static void ResetMinmax(GLenum t) { GlStub<Fn<GLenum>>(kSlot_glResetMinmax)(t); }
    static void GetMinmax(GLenum t, GLboolean r, GLenum f, GLenum ty, void* v) {
        GlStub<Fn<GLenum, GLboolean, GLenum, GLenum, void*>>(kSlot_glGetMinmax)(t, r, f, ty, v);
    }
    static void GetMinmaxParameteriv(GLenum t, GLenum p, GLint* v) {
        GlStub<Fn<GLenum, GLenum, GLint*>>(kSlot_glGetMinmaxParameteriv)(t, p, v);
    }
    static void GetMinmaxParameterfv(GLenum t, GLenum p, GLfloat* v) {
        GlStub<Fn<GLenum, GLenum, GLfloat*>>(kSlot_glGetMinmaxParameterfv)(t, p, v);
    }
};

// Adds a complete image transfer and an error read to PixelTest, whose ctx and desc it uses.
// Filters and tables defined through ImGl beforehand take effect in Run.
class ImagingTest : public PixelTest {
protected:
    // An RGBA float image of w x h through the transfer path into `out`
    // (w x h RGBA floats, rows w apart), as a texture image of `dims`
    // dimensions runs it; false when the run refused.
    bool Run(int32_t w, int32_t h, const float* in, float* out, int32_t dims = 2, GLenum srcFormat = GL_RGBA) {
        // desc is shared by every run in a test, so it is reset before the source and destination
        // are described.
        __glResetPixelOpDesc(desc);
        if (!__glInitImageSource(ctx, desc, w, h, 1, srcFormat, GL_FLOAT, in)) return false;
        // The destination is described at the full w x h even if a filter shrinks the result. A
        // 3x3 GL_REDUCE on 10x8 fills 8x6 pixels, with rows still 10 pixels apart, and the rest of
        // out keeps what the caller put there.
        if (!__glInitImageDest(ctx, desc, GL_RGBA, GL_FLOAT, out)) return false;
        // Set to 1 to exercise GL_CONVOLUTION_1D and to 2 for the two-dimensional and separable
        // filters.
        desc->dstDimensions = dims;
        return __glRunImageTransfer(ctx, desc, 1);
    }
    // Reading the flag also clears it, and GL keeps the first error until then. Read it after each
    // expected failure, or a later GL_INVALID_VALUE stays hidden behind an earlier
    // GL_OUT_OF_MEMORY.
    GLenum Error() { return PixelGl::GetError(); }
};

}  // namespace nivra_test
