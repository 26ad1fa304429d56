// Display lists through the entry stubs of the runtime's table: the list
// commands and their errors, compile and replay of each command family
// (read by putting recorders into the slots of the execute copy in force,
// so a replay can be compared with the direct call it stands for), list
// calls and nesting, sharing, and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/lists/list_state.h"
#include "tests/OpenGLCore/lists/list_test_support.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {
namespace {

// ---- the recorders ----

// (map or target, count, values).
template <uint32_t S, class T>
GLAPIENTRY void RecMap(GLenum map, GLsizei n, const T* v) {
    // The log keeps the values and not the pointer, so two calls with equal contents at different
    // addresses compare equal. With a negative n the loop does not run and the entry holds just
    // the map and the count.
    Logged l{S, {map, Bits(n)}};
    for (GLsizei i = 0; i < n; ++i) l.words.push_back(Bits(v[i]));
    g_log.push_back(l);
}
GLAPIENTRY void RecPrioritize(GLsizei n, const GLuint* t, const GLclampf* p) {
    Logged l{kSlot_glPrioritizeTextures, {Bits(n)}};
    // Names and priorities are interleaved after the count: names {3, 9} with priorities {0.5,
    // 1.0} give 2, 3, bits of 0.5f, 9, bits of 1.0f.
    for (GLsizei i = 0; i < n; ++i) l.words.push_back(t[i]), l.words.push_back(Bits(p[i]));
    g_log.push_back(l);
}
GLAPIENTRY void RecClipPlane(GLenum plane, const GLdouble* eq) {
    // The four doubles are read during the call, because the array behind eq belongs to the caller
    // and a later comparison must not depend on it.
    g_log.push_back({kSlot_glClipPlane, {plane, Bits(eq[0]), Bits(eq[1]), Bits(eq[2]), Bits(eq[3])}});
}

// The recorders of every command a list replays, by slot.
std::vector<std::pair<uint32_t, GlEntry>> Recorders() {
    // The slots are those a replay calls, which is why glRasterPos2fv stands here but not
    // glRasterPos2d. A form whose replay slot is absent leaves no entry in the log. glCallList and
    // glCallLists are left out on purpose of the nesting tests: calls between lists must really
    // run while the commands inside them are logged.
    return {
        {kSlot_glListBase, E(&Rec<kSlot_glListBase, GLuint>)},
        {kSlot_glBegin, E(&Rec<kSlot_glBegin, GLenum>)},
        {kSlot_glEdgeFlag, E(&Rec<kSlot_glEdgeFlag, GLboolean>)},
        {kSlot_glEnd, E(&Rec<kSlot_glEnd>)},
        {kSlot_glIndexf, E(&Rec<kSlot_glIndexf, GLfloat>)},
        {kSlot_glRasterPos2fv, E(&RecV<kSlot_glRasterPos2fv, GLfloat, 2>)},
        {kSlot_glRasterPos3fv, E(&RecV<kSlot_glRasterPos3fv, GLfloat, 3>)},
        {kSlot_glRasterPos4fv, E(&RecV<kSlot_glRasterPos4fv, GLfloat, 4>)},
        {kSlot_glRectf, E(&Rec<kSlot_glRectf, GLfloat, GLfloat, GLfloat, GLfloat>)},
        {kSlot_glClipPlane, E(&RecClipPlane)},
        {kSlot_glColorMaterial, E(&Rec<kSlot_glColorMaterial, GLenum, GLenum>)},
        {kSlot_glCullFace, E(&Rec<kSlot_glCullFace, GLenum>)},
        {kSlot_glFrontFace, E(&Rec<kSlot_glFrontFace, GLenum>)},
        {kSlot_glHint, E(&Rec<kSlot_glHint, GLenum, GLenum>)},
        {kSlot_glLineStipple, E(&Rec<kSlot_glLineStipple, GLint, GLushort>)},
        {kSlot_glLineWidth, E(&Rec<kSlot_glLineWidth, GLfloat>)},
        {kSlot_glPointSize, E(&Rec<kSlot_glPointSize, GLfloat>)},
        {kSlot_glPolygonMode, E(&Rec<kSlot_glPolygonMode, GLenum, GLenum>)},
        {kSlot_glScissor, E(&Rec<kSlot_glScissor, GLint, GLint, GLsizei, GLsizei>)},
        {kSlot_glShadeModel, E(&Rec<kSlot_glShadeModel, GLenum>)},
        {kSlot_glInitNames, E(&Rec<kSlot_glInitNames>)},
        {kSlot_glLoadName, E(&Rec<kSlot_glLoadName, GLuint>)},
        {kSlot_glPassThrough, E(&Rec<kSlot_glPassThrough, GLfloat>)},
        {kSlot_glPopName, E(&Rec<kSlot_glPopName>)},
        {kSlot_glPushName, E(&Rec<kSlot_glPushName, GLuint>)},
        {kSlot_glDrawBuffer, E(&Rec<kSlot_glDrawBuffer, GLenum>)},
        {kSlot_glClear, E(&Rec<kSlot_glClear, GLbitfield>)},
        {kSlot_glClearAccum, E(&Rec<kSlot_glClearAccum, GLfloat, GLfloat, GLfloat, GLfloat>)},
        {kSlot_glClearIndex, E(&Rec<kSlot_glClearIndex, GLfloat>)},
        {kSlot_glClearColor, E(&Rec<kSlot_glClearColor, GLfloat, GLfloat, GLfloat, GLfloat>)},
        {kSlot_glClearStencil, E(&Rec<kSlot_glClearStencil, GLint>)},
        {kSlot_glClearDepth, E(&Rec<kSlot_glClearDepth, GLdouble>)},
        {kSlot_glStencilMask, E(&Rec<kSlot_glStencilMask, GLuint>)},
        {kSlot_glColorMask, E(&Rec<kSlot_glColorMask, GLboolean, GLboolean, GLboolean, GLboolean>)},
        {kSlot_glDepthMask, E(&Rec<kSlot_glDepthMask, GLboolean>)},
        {kSlot_glIndexMask, E(&Rec<kSlot_glIndexMask, GLuint>)},
        {kSlot_glAccum, E(&Rec<kSlot_glAccum, GLenum, GLfloat>)},
        {kSlot_glPopAttrib, E(&Rec<kSlot_glPopAttrib>)},
        {kSlot_glPushAttrib, E(&Rec<kSlot_glPushAttrib, GLbitfield>)},
        {kSlot_glMapGrid1d, E(&Rec<kSlot_glMapGrid1d, GLint, GLdouble, GLdouble>)},
        {kSlot_glMapGrid1f, E(&Rec<kSlot_glMapGrid1f, GLint, GLfloat, GLfloat>)},
        {kSlot_glMapGrid2d, E(&Rec<kSlot_glMapGrid2d, GLint, GLdouble, GLdouble, GLint, GLdouble, GLdouble>)},
        {kSlot_glMapGrid2f, E(&Rec<kSlot_glMapGrid2f, GLint, GLfloat, GLfloat, GLint, GLfloat, GLfloat>)},
        {kSlot_glEvalCoord1dv, E(&RecV<kSlot_glEvalCoord1dv, GLdouble, 1>)},
        {kSlot_glEvalCoord1fv, E(&RecV<kSlot_glEvalCoord1fv, GLfloat, 1>)},
        {kSlot_glEvalCoord2dv, E(&RecV<kSlot_glEvalCoord2dv, GLdouble, 2>)},
        {kSlot_glEvalCoord2fv, E(&RecV<kSlot_glEvalCoord2fv, GLfloat, 2>)},
        {kSlot_glEvalMesh1, E(&Rec<kSlot_glEvalMesh1, GLenum, GLint, GLint>)},
        {kSlot_glEvalPoint1, E(&Rec<kSlot_glEvalPoint1, GLint>)},
        {kSlot_glEvalMesh2, E(&Rec<kSlot_glEvalMesh2, GLenum, GLint, GLint, GLint, GLint>)},
        {kSlot_glEvalPoint2, E(&Rec<kSlot_glEvalPoint2, GLint, GLint>)},
        {kSlot_glAlphaFunc, E(&Rec<kSlot_glAlphaFunc, GLenum, GLfloat>)},
        {kSlot_glBlendFunc, E(&Rec<kSlot_glBlendFunc, GLenum, GLenum>)},
        {kSlot_glLogicOp, E(&Rec<kSlot_glLogicOp, GLenum>)},
        {kSlot_glStencilFunc, E(&Rec<kSlot_glStencilFunc, GLenum, GLint, GLuint>)},
        {kSlot_glStencilOp, E(&Rec<kSlot_glStencilOp, GLenum, GLenum, GLenum>)},
        {kSlot_glDepthFunc, E(&Rec<kSlot_glDepthFunc, GLenum>)},
        {kSlot_glPixelZoom, E(&Rec<kSlot_glPixelZoom, GLfloat, GLfloat>)},
        {kSlot_glPixelTransferf, E(&Rec<kSlot_glPixelTransferf, GLenum, GLfloat>)},
        {kSlot_glPixelTransferi, E(&Rec<kSlot_glPixelTransferi, GLenum, GLint>)},
        {kSlot_glPixelMapfv, E(&RecMap<kSlot_glPixelMapfv, GLfloat>)},
        {kSlot_glPixelMapuiv, E(&RecMap<kSlot_glPixelMapuiv, GLuint>)},
        {kSlot_glPixelMapusv, E(&RecMap<kSlot_glPixelMapusv, GLushort>)},
        {kSlot_glReadBuffer, E(&Rec<kSlot_glReadBuffer, GLenum>)},
        {kSlot_glCopyPixels, E(&Rec<kSlot_glCopyPixels, GLint, GLint, GLsizei, GLsizei, GLenum>)},
        {kSlot_glDepthRange, E(&Rec<kSlot_glDepthRange, GLdouble, GLdouble>)},
        {kSlot_glFrustum, E(&Rec<kSlot_glFrustum, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble>)},
        {kSlot_glLoadIdentity, E(&Rec<kSlot_glLoadIdentity>)},
        {kSlot_glLoadMatrixf, E(&RecV<kSlot_glLoadMatrixf, GLfloat, 16>)},
        {kSlot_glLoadMatrixd, E(&RecV<kSlot_glLoadMatrixd, GLdouble, 16>)},
        {kSlot_glMatrixMode, E(&Rec<kSlot_glMatrixMode, GLenum>)},
        {kSlot_glMultMatrixf, E(&RecV<kSlot_glMultMatrixf, GLfloat, 16>)},
        {kSlot_glMultMatrixd, E(&RecV<kSlot_glMultMatrixd, GLdouble, 16>)},
        {kSlot_glOrtho, E(&Rec<kSlot_glOrtho, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble>)},
        {kSlot_glPopMatrix, E(&Rec<kSlot_glPopMatrix>)},
        {kSlot_glPushMatrix, E(&Rec<kSlot_glPushMatrix>)},
        {kSlot_glRotated, E(&Rec<kSlot_glRotated, GLdouble, GLdouble, GLdouble, GLdouble>)},
        {kSlot_glRotatef, E(&Rec<kSlot_glRotatef, GLfloat, GLfloat, GLfloat, GLfloat>)},
        {kSlot_glScaled, E(&Rec<kSlot_glScaled, GLdouble, GLdouble, GLdouble>)},
        {kSlot_glScalef, E(&Rec<kSlot_glScalef, GLfloat, GLfloat, GLfloat>)},
        {kSlot_glTranslated, E(&Rec<kSlot_glTranslated, GLdouble, GLdouble, GLdouble>)},
        {kSlot_glTranslatef, E(&Rec<kSlot_glTranslatef, GLfloat, GLfloat, GLfloat>)},
        {kSlot_glViewport, E(&Rec<kSlot_glViewport, GLint, GLint, GLsizei, GLsizei>)},
        {kSlot_glBindTexture, E(&Rec<kSlot_glBindTexture, GLenum, GLuint>)},
        {kSlot_glPolygonOffset, E(&Rec<kSlot_glPolygonOffset, GLfloat, GLfloat>)},
        {kSlot_glPrioritizeTextures, E(&RecPrioritize)},
        {kSlot_glBlendColor, E(&Rec<kSlot_glBlendColor, GLfloat, GLfloat, GLfloat, GLfloat>)},
        {kSlot_glBlendEquation, E(&Rec<kSlot_glBlendEquation, GLenum>)},
        {kSlot_glActiveTexture, E(&Rec<kSlot_glActiveTexture, GLenum>)},
        {kSlot_glBlendFuncSeparate, E(&Rec<kSlot_glBlendFuncSeparate, GLenum, GLenum, GLenum, GLenum>)},
        {kSlot_glBlendEquationSeparate, E(&Rec<kSlot_glBlendEquationSeparate, GLenum, GLenum>)},
        {kSlot_glStencilOpSeparate, E(&Rec<kSlot_glStencilOpSeparate, GLenum, GLenum, GLenum, GLenum>)},
        {kSlot_glStencilFuncSeparate, E(&Rec<kSlot_glStencilFuncSeparate, GLenum, GLenum, GLint, GLuint>)},
        {kSlot_glStencilMaskSeparate, E(&Rec<kSlot_glStencilMaskSeparate, GLenum, GLuint>)},
        {kSlot_glDepthBoundsEXT, E(&Rec<kSlot_glDepthBoundsEXT, GLdouble, GLdouble>)},
    };
}

// The fixture's tests share one current context, ctx, and one log, g_log. Tests that compare calls
// put the recorders in with Record; tests that read real state, such as the viewport or the line
// width, leave them out, because a recorded command does not reach the state.
class ListTest : public ListFixture {
protected:
    // Call this before the commands to be logged. It overwrites slots, so a test that wants a
    // different entry in one of them has to set it afterwards, as the list base test does.
    void Record() { Install(Recorders()); }
    // The stored node bytes of the last compiled list (its code after the first replay word).
    GlListContext* L() { return __glListContext(ctx); }
    // The lookup goes through the current value of ctx, so it follows a test that switches to
    // another context. Null means that there is no record. A record alone does not make a list: a
    // name that was merely called gets one while glIsList still answers 0.
    DisplayList* ListOf(GLuint n) {
        return __glLookupList(ctx, n);
    }
};

// ---- one case per command form: its direct call, and the call its replay makes ----

struct FormCase {
    const char* name;
    std::function<void()> call;    // the application's call
    // Null means that the replay makes the same call as the application did, so the call itself
    // serves as the expected one.
    std::function<void()> replay;  // the direct call the replay must equal
};

template <class T>
uint64_t FloatBits(T v) {
    return Bits(static_cast<float>(v));
}

// The arrays are static because the lambdas capture nothing and run after this function has
// returned. The tables of pointers they pass must still be there at that time.
std::vector<FormCase> FormCases() {
    // Entries such as 0.1, 0.3 and 0.7 have no exact binary form, so a matrix of doubles that went
    // through float on its way into the list would come back with other bits.
    static const GLdouble m16d[16] = {1, 0.1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.3, 0.7, 0.9, 1};
    static GLfloat m16f[16];
    // The float matrix is twice the double one, so the two forms cannot be mistaken for each
    // other. Refilling it on a later call writes the same values again.
    for (int i = 0; i < 16; ++i) m16f[i] = static_cast<float>(m16d[i]) * 2.0f;
    static const GLdouble eq[4] = {0.1, 0.2, 0.3, 0.4};
    static const GLfloat mapf[3] = {0.25f, 0.5f, 1.0f};
    // 0xFFFFFFFF has no exact float form (it rounds to 4294967296), so an unsigned map stored as
    // floats would not survive the comparison.
    static const GLuint mapui[2] = {7, 0xFFFFFFFFu};
    // Three halfwords take 6 bytes, an odd count that makes the stored form need padding; 0xFFFF
    // would turn negative if it were read as signed.
    static const GLushort mapus[3] = {1, 2, 0xFFFF};
    static const GLuint texs[2] = {3, 9};
    static const GLclampf prio[2] = {0.5f, 1.0f};
    // The negative first value checks sign extension: read as unsigned, -3 would replay as 65533.
    static const GLshort sv[4] = {-3, 4, 5, 6};
    static const GLint iv[4] = {7, -8, 9, 10};
    static const GLdouble dv[4] = {0.1, 0.2, 0.3, 0.4};
    static const GLfloat f2[2] = {0.1f, 0.2f}, f3[3] = {1.0f, 2.0f, 3.0f}, f4[4] = {7.0f, -8.0f, 9.0f, 10.0f};
    // These are the values of dv narrowed one by one, which is what a form given doubles has to
    // replay when its stored form is float.
    static const GLfloat fd4[4] = {static_cast<float>(0.1), static_cast<float>(0.2), static_cast<float>(0.3),
                                   static_cast<float>(0.4)};
    // glEdgeFlagv takes a pointer, so the flag needs an address that outlives this function.
    static const GLboolean no = 0;
    // A second lambda appears where the stored form differs from the one called.
    // glEvalCoord1d(0.1), for example, replays as the vector form, whose expected argument is dv,
    // since dv[0] is 0.1; glEvalCoord2d uses dv[0] and dv[1] in the same way. Arguments such as
    // the scissor height of -4 are deliberate: nothing is checked at compile time, so they must
    // come back as given.
    return {
        {"ColorMaterial", [] { Gl(kSlot_glColorMaterial, GLenum{GL_FRONT}, GLenum{0x1602}); }, nullptr},
        {"CullFace", [] { Gl(kSlot_glCullFace, GLenum{GL_FRONT}); }, nullptr},
        {"FrontFace", [] { Gl(kSlot_glFrontFace, GLenum{0x0900}); }, nullptr},
        {"Hint", [] { Gl(kSlot_glHint, GLenum{0x0C50}, GLenum{0x1102}); }, nullptr},
        {"LineStipple", [] { Gl(kSlot_glLineStipple, GLint{3}, GLushort{0xAAAA}); }, nullptr},
        {"LineWidth", [] { Gl(kSlot_glLineWidth, 2.5f); }, nullptr},
        {"PointSize", [] { Gl(kSlot_glPointSize, 4.0f); }, nullptr},
        {"PolygonMode", [] { Gl(kSlot_glPolygonMode, GLenum{GL_FRONT}, GLenum{GL_LINE}); }, nullptr},
        {"Scissor", [] { Gl(kSlot_glScissor, GLint{1}, GLint{2}, GLsizei{30}, GLsizei{-4}); }, nullptr},
        {"ShadeModel", [] { Gl(kSlot_glShadeModel, GLenum{0x1D00}); }, nullptr},
        {"InitNames", [] { Gl(kSlot_glInitNames); }, nullptr},
        {"LoadName", [] { Gl(kSlot_glLoadName, GLuint{17}); }, nullptr},
        {"PassThrough", [] { Gl(kSlot_glPassThrough, 1.5f); }, nullptr},
        {"PopName", [] { Gl(kSlot_glPopName); }, nullptr},
        {"PushName", [] { Gl(kSlot_glPushName, GLuint{5}); }, nullptr},
        {"DrawBuffer", [] { Gl(kSlot_glDrawBuffer, GLenum{0x0404}); }, nullptr},
        {"Clear", [] { Gl(kSlot_glClear, GLbitfield{GL_COLOR_BUFFER_BIT}); }, nullptr},
        {"ClearAccum", [] { Gl(kSlot_glClearAccum, 0.1f, 0.2f, 0.3f, 0.4f); }, nullptr},
        {"ClearIndex", [] { Gl(kSlot_glClearIndex, 3.0f); }, nullptr},
        {"ClearColor", [] { Gl(kSlot_glClearColor, 0.1f, 0.2f, 0.3f, 0.4f); }, nullptr},
        {"ClearStencil", [] { Gl(kSlot_glClearStencil, GLint{-7}); }, nullptr},
        {"ClearDepth", [] { Gl(kSlot_glClearDepth, 0.1); }, nullptr},
        {"StencilMask", [] { Gl(kSlot_glStencilMask, GLuint{0xF0F0}); }, nullptr},
        {"ColorMask", [] { Gl(kSlot_glColorMask, GLboolean{1}, GLboolean{0}, GLboolean{1}, GLboolean{0}); }, nullptr},
        {"DepthMask", [] { Gl(kSlot_glDepthMask, GLboolean{0}); }, nullptr},
        {"IndexMask", [] { Gl(kSlot_glIndexMask, GLuint{0x55}); }, nullptr},
        {"Accum", [] { Gl(kSlot_glAccum, GLenum{0x0100}, 0.5f); }, nullptr},
        {"PopAttrib", [] { Gl(kSlot_glPopAttrib); }, nullptr},
        {"PushAttrib", [] { Gl(kSlot_glPushAttrib, GLbitfield{GL_ALL_ATTRIB_BITS}); }, nullptr},
        {"AlphaFunc", [] { Gl(kSlot_glAlphaFunc, GLenum{0x0204}, 0.5f); }, nullptr},
        {"BlendFunc", [] { Gl(kSlot_glBlendFunc, GLenum{1}, GLenum{0}); }, nullptr},
        {"LogicOp", [] { Gl(kSlot_glLogicOp, GLenum{0x1503}); }, nullptr},
        {"StencilFunc", [] { Gl(kSlot_glStencilFunc, GLenum{0x0207}, GLint{3}, GLuint{0xFF}); }, nullptr},
        {"StencilOp", [] { Gl(kSlot_glStencilOp, GLenum{0x1E00}, GLenum{0x1E01}, GLenum{0x1E02}); }, nullptr},
        {"DepthFunc", [] { Gl(kSlot_glDepthFunc, GLenum{0x0203}); }, nullptr},
        {"PixelZoom", [] { Gl(kSlot_glPixelZoom, 2.0f, -1.0f); }, nullptr},
        {"PixelTransferf", [] { Gl(kSlot_glPixelTransferf, GLenum{0x0D14}, 0.5f); }, nullptr},
        {"PixelTransferi", [] { Gl(kSlot_glPixelTransferi, GLenum{0x0D12}, GLint{3}); }, nullptr},
        {"PixelMapfv", [] { Gl(kSlot_glPixelMapfv, GLenum{GL_PIXEL_MAP_I_TO_R}, GLsizei{3}, mapf); }, nullptr},
        {"PixelMapuiv", [] { Gl(kSlot_glPixelMapuiv, GLenum{GL_PIXEL_MAP_I_TO_R}, GLsizei{2}, mapui); }, nullptr},
        {"PixelMapusv", [] { Gl(kSlot_glPixelMapusv, GLenum{GL_PIXEL_MAP_I_TO_R}, GLsizei{3}, mapus); }, nullptr},
        {"ReadBuffer", [] { Gl(kSlot_glReadBuffer, GLenum{0x0405}); }, nullptr},
        {"CopyPixels", [] { Gl(kSlot_glCopyPixels, GLint{1}, GLint{2}, GLsizei{3}, GLsizei{4}, GLenum{0x1800}); }, nullptr},
        {"DepthRange", [] { Gl(kSlot_glDepthRange, 0.1, 0.7); }, nullptr},
        {"BindTexture", [] { Gl(kSlot_glBindTexture, GLenum{0x0DE1}, GLuint{4}); }, nullptr},
        {"PolygonOffset", [] { Gl(kSlot_glPolygonOffset, 1.0f, 2.0f); }, nullptr},
        {"PrioritizeTextures", [] { Gl(kSlot_glPrioritizeTextures, GLsizei{2}, texs, prio); }, nullptr},
        {"BlendColor", [] { Gl(kSlot_glBlendColor, 0.1f, 0.2f, 0.3f, 0.4f); }, nullptr},
        {"BlendEquation", [] { Gl(kSlot_glBlendEquation, GLenum{0x8006}); }, nullptr},
        {"ActiveTexture", [] { Gl(kSlot_glActiveTexture, GLenum{0x84C1}); }, nullptr},
        {"BlendFuncSeparate", [] { Gl(kSlot_glBlendFuncSeparate, GLenum{1}, GLenum{0}, GLenum{0x0302}, GLenum{1}); },
         nullptr},
        {"BlendEquationSeparate", [] { Gl(kSlot_glBlendEquationSeparate, GLenum{0x8006}, GLenum{0x800A}); }, nullptr},
        {"StencilOpSeparate",
         [] { Gl(kSlot_glStencilOpSeparate, GLenum{GL_FRONT}, GLenum{0x1E00}, GLenum{0x1E01}, GLenum{0x1E02}); }, nullptr},
        {"StencilFuncSeparate",
         [] { Gl(kSlot_glStencilFuncSeparate, GLenum{GL_FRONT}, GLenum{0x0207}, GLint{2}, GLuint{0xF}); }, nullptr},
        {"StencilMaskSeparate", [] { Gl(kSlot_glStencilMaskSeparate, GLenum{GL_FRONT}, GLuint{0x3}); }, nullptr},
        {"DepthBoundsEXT", [] { Gl(kSlot_glDepthBoundsEXT, 0.25, 0.75); }, nullptr},
        // list base, primitives, edge flag, index
        {"ListBase", [] { Gl(kSlot_glListBase, GLuint{40}); }, nullptr},
        {"Begin", [] { Gl(kSlot_glBegin, GLenum{GL_TRIANGLES}); }, nullptr},
        {"EdgeFlag", [] { Gl(kSlot_glEdgeFlag, GLboolean{0}); }, nullptr},
        {"EdgeFlagv", [] { Gl(kSlot_glEdgeFlagv, &no); }, [] { Gl(kSlot_glEdgeFlag, GLboolean{0}); }},
        {"End", [] { Gl(kSlot_glEnd); }, nullptr},
        {"Indexd", [] { Gl(kSlot_glIndexd, 0.1); }, [] { Gl(kSlot_glIndexf, static_cast<float>(0.1)); }},
        {"Indexi", [] { Gl(kSlot_glIndexi, GLint{3}); }, [] { Gl(kSlot_glIndexf, 3.0f); }},
        {"Indexsv", [] { Gl(kSlot_glIndexsv, sv); }, [] { Gl(kSlot_glIndexf, -3.0f); }},
        {"Indexub", [] { Gl(kSlot_glIndexub, GLubyte{200}); }, [] { Gl(kSlot_glIndexf, 200.0f); }},
        // raster positions: all forms of a size replay the float vector form
        {"RasterPos2d", [] { Gl(kSlot_glRasterPos2d, 0.1, 0.2); }, [] { Gl(kSlot_glRasterPos2fv, f2); }},
        {"RasterPos2f", [] { Gl(kSlot_glRasterPos2f, 0.1f, 0.2f); }, [] { Gl(kSlot_glRasterPos2fv, f2); }},
        {"RasterPos2dv", [] { Gl(kSlot_glRasterPos2dv, dv); }, [] { Gl(kSlot_glRasterPos2fv, fd4); }},
        {"RasterPos3s", [] { Gl(kSlot_glRasterPos3s, GLshort{1}, GLshort{2}, GLshort{3}); },
         [] { Gl(kSlot_glRasterPos3fv, f3); }},
        {"RasterPos3dv", [] {
             // A separate array is needed because dv holds fractions, while the expected f3 holds
             // 1, 2 and 3.
             static const GLdouble d3[3] = {1.0, 2.0, 3.0};
             Gl(kSlot_glRasterPos3dv, d3);
         },
         [] { Gl(kSlot_glRasterPos3fv, f3); }},
        {"RasterPos4iv", [] { Gl(kSlot_glRasterPos4iv, iv); }, [] { Gl(kSlot_glRasterPos4fv, f4); }},
        {"RasterPos4sv", [] { Gl(kSlot_glRasterPos4sv, sv); },
         [] {
             // These are the shorts of sv converted to float, sign included.
             static const GLfloat s4[4] = {-3, 4, 5, 6};
             Gl(kSlot_glRasterPos4fv, s4);
         }},
        // rectangles: every form replays glRectf
        {"Rectd", [] { Gl(kSlot_glRectd, 0.1, 0.2, 0.3, 0.4); }, [] { Gl(kSlot_glRectf, fd4[0], fd4[1], fd4[2], fd4[3]); }},
        {"Rectiv", [] { Gl(kSlot_glRectiv, iv, iv + 2); }, [] { Gl(kSlot_glRectf, 7.0f, -8.0f, 9.0f, 10.0f); }},
        {"Rectsv", [] { Gl(kSlot_glRectsv, sv, sv + 2); }, [] { Gl(kSlot_glRectf, -3.0f, 4.0f, 5.0f, 6.0f); }},
        {"Rectfv", [] { Gl(kSlot_glRectfv, f4, f4 + 2); }, [] { Gl(kSlot_glRectf, 7.0f, -8.0f, 9.0f, 10.0f); }},
        {"ClipPlane", [] { Gl(kSlot_glClipPlane, GLenum{GL_CLIP_PLANE0}, eq); }, nullptr},
        // evaluators
        {"MapGrid1d", [] { Gl(kSlot_glMapGrid1d, GLint{8}, 0.1, 0.9); }, nullptr},
        {"MapGrid1f", [] { Gl(kSlot_glMapGrid1f, GLint{8}, 0.1f, 0.9f); }, nullptr},
        {"MapGrid2d", [] { Gl(kSlot_glMapGrid2d, GLint{8}, 0.1, 0.9, GLint{4}, 0.2, 0.8); }, nullptr},
        {"MapGrid2f", [] { Gl(kSlot_glMapGrid2f, GLint{8}, 0.1f, 0.9f, GLint{4}, 0.2f, 0.8f); }, nullptr},
        {"EvalCoord1d", [] { Gl(kSlot_glEvalCoord1d, 0.1); }, [] { Gl(kSlot_glEvalCoord1dv, dv); }},
        {"EvalCoord1fv", [] { Gl(kSlot_glEvalCoord1fv, f2); }, nullptr},
        {"EvalCoord2d", [] { Gl(kSlot_glEvalCoord2d, 0.1, 0.2); }, [] { Gl(kSlot_glEvalCoord2dv, dv); }},
        {"EvalCoord2f", [] { Gl(kSlot_glEvalCoord2f, 0.1f, 0.2f); }, [] { Gl(kSlot_glEvalCoord2fv, f2); }},
        {"EvalMesh1", [] { Gl(kSlot_glEvalMesh1, GLenum{0x1B01}, GLint{0}, GLint{8}); }, nullptr},
        {"EvalPoint1", [] { Gl(kSlot_glEvalPoint1, GLint{3}); }, nullptr},
        {"EvalMesh2", [] { Gl(kSlot_glEvalMesh2, GLenum{0x1B02}, GLint{0}, GLint{8}, GLint{1}, GLint{4}); }, nullptr},
        {"EvalPoint2", [] { Gl(kSlot_glEvalPoint2, GLint{3}, GLint{4}); }, nullptr},
        // transforms and the viewport
        {"Frustum", [] { Gl(kSlot_glFrustum, -1.0, 1.0, -0.5, 0.5, 0.1, 100.0); }, nullptr},
        {"LoadIdentity", [] { Gl(kSlot_glLoadIdentity); }, nullptr},
        {"LoadMatrixf", [] { Gl(kSlot_glLoadMatrixf, static_cast<const GLfloat*>(m16f)); }, nullptr},
        {"LoadMatrixd", [] { Gl(kSlot_glLoadMatrixd, m16d); }, nullptr},
        {"MatrixMode", [] { Gl(kSlot_glMatrixMode, GLenum{GL_MODELVIEW}); }, nullptr},
        {"MultMatrixf", [] { Gl(kSlot_glMultMatrixf, static_cast<const GLfloat*>(m16f)); }, nullptr},
        {"MultMatrixd", [] { Gl(kSlot_glMultMatrixd, m16d); }, nullptr},
        {"Ortho", [] { Gl(kSlot_glOrtho, -1.0, 1.0, -2.0, 2.0, -3.0, 3.0); }, nullptr},
        {"PopMatrix", [] { Gl(kSlot_glPopMatrix); }, nullptr},
        {"PushMatrix", [] { Gl(kSlot_glPushMatrix); }, nullptr},
        {"Rotated", [] { Gl(kSlot_glRotated, 30.0, 0.1, 0.2, 0.3); }, nullptr},
        {"Rotatef", [] { Gl(kSlot_glRotatef, 30.0f, 0.1f, 0.2f, 0.3f); }, nullptr},
        {"Scaled", [] { Gl(kSlot_glScaled, 0.1, 0.2, 0.3); }, nullptr},
        {"Scalef", [] { Gl(kSlot_glScalef, 0.1f, 0.2f, 0.3f); }, nullptr},
        {"Translated", [] { Gl(kSlot_glTranslated, 0.1, 0.2, 0.3); }, nullptr},
        {"Translatef", [] { Gl(kSlot_glTranslatef, 0.1f, 0.2f, 0.3f); }, nullptr},
        {"Viewport", [] { Gl(kSlot_glViewport, GLint{0}, GLint{-1}, GLsizei{64}, GLsizei{32}); }, nullptr},
    };
}

// Each form compiled in GL_COMPILE calls nothing, and each replay makes
// exactly the direct call it stands for (the same call for the commands
// stored as given; floats for raster positions, rectangles and index;
// doubles bit for bit).
TEST_F(ListTest, EveryFormReplaysAsItsDirectCall) {
    // The recorders go in before the direct call as well as the replay, so both sides of the
    // comparison are logged by the same functions.
    Record();
    for (const FormCase& c : FormCases()) {
        // All forms share the assertions below, so a failure needs the form's name to be traced.
        SCOPED_TRACE(c.name);
        (c.replay ? c.replay : c.call)();
        const std::vector<Logged> direct = Take();
        // Without this check a command that has no recorder would compare an empty log with an
        // empty log and pass.
        ASSERT_EQ(direct.size(), 1u);
        // Name 1 is used again for each form, so the loop also redefines an existing list over and
        // over, and the replay must run the newest code.
        NewList(1, GL_COMPILE);
        c.call();
        EndList();
        EXPECT_TRUE(Take().empty());
        CallList(1);
        EXPECT_EQ(Take(), direct);
        // The second replay shows that running a list leaves its stored arguments as they were.
        CallList(1);
        EXPECT_EQ(Take(), direct);
        // Reading the error also clears it, so a failure in one form is not reported again under
        // the next.
        EXPECT_EQ(GetError(), GL_NO_ERROR);
    }
}

// GL_COMPILE_AND_EXECUTE runs each command once at compile time with the
// application's arguments, then once per replay.
TEST_F(ListTest, CompileAndExecuteRunsOnceThenPerReplay) {
    Record();
    // This form has no recorder in the common set because replays use the float vector form. It is
    // added to the slots used outside glBegin, since the compile-time execution calls the command
    // as the application wrote it.
    ctx->outside.slots[kSlot_glRasterPos2d] = E(&Rec<kSlot_glRasterPos2d, GLdouble, GLdouble>);
    NewList(2, GL_COMPILE_AND_EXECUTE);
    Gl(kSlot_glLineStipple, GLint{3}, GLushort{0xAAAA});
    Gl(kSlot_glRasterPos2d, 0.1, 0.2);
    EndList();
    std::vector<Logged> compiled = Take();
    // The size is asserted and not merely expected, because the lines below index the log.
    ASSERT_EQ(compiled.size(), 2u);
    EXPECT_EQ(compiled[1].slot, kSlot_glRasterPos2d);  // the application's own form at compile time
    EXPECT_EQ(compiled[1].words, (std::vector<uint64_t>{Bits(0.1), Bits(0.2)}));
    CallList(2);
    std::vector<Logged> replayed = Take();
    ASSERT_EQ(replayed.size(), 2u);
    // The line stipple is stored as given, so both runs log the same entry. The raster position
    // logs two doubles under its own slot at compile time and two floats under glRasterPos2fv at
    // replay.
    EXPECT_EQ(replayed[0], compiled[0]);
    EXPECT_EQ(replayed[1].slot, kSlot_glRasterPos2fv);
    EXPECT_EQ(replayed[1].words, (std::vector<uint64_t>{FloatBits(0.1), FloatBits(0.2)}));
}

// The compile copy reaches the real state only at replay: glClear, the
// colour mask and a matrix of a GL_COMPILE list change nothing until
// glCallList, and then what the direct calls change.
TEST_F(ListTest, CompiledStateTakesEffectAtReplay) {
    // Every entry is exact in float, so the matrix read back can be compared for equality. The
    // scale is 2, 3, 4 on the diagonal and the translation sits in elements 12 to 14.
    const GLdouble m[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0.5, 0.25, 0.125, 1};
    GlRecordingBackEnd* rec = GlRecordingBackEnd::Instance();
    // No recorders are put in here: the replay has to reach the real commands for the state to
    // change.
    NewList(3, GL_COMPILE);
    Gl(kSlot_glClearColor, 0.25f, 0.5f, 0.75f, 1.0f);
    Gl(kSlot_glClear, GLbitfield{GL_COLOR_BUFFER_BIT});
    Gl(kSlot_glLoadMatrixd, m);
    Gl(kSlot_glViewport, GLint{1}, GLint{2}, GLsizei{30}, GLsizei{40});
    EndList();
    // The back end's log is emptied after compiling, so the count of clears below belongs to the
    // replay alone.
    rec->ClearCalls();
    GLfloat before[16];
    Gl(kSlot_glGetFloatv, GLenum{GL_MODELVIEW_MATRIX}, before);
    // The first element of the modelview matrix is still that of the identity; the compiled matrix
    // would make it 2.
    EXPECT_EQ(before[0], 1.0f);
    EXPECT_NE(ctx->state.viewport[2], 30);
    CallList(3);
    // The clear goes all the way to the back end's hook, once for the one glClear in the list.
    EXPECT_EQ(rec->CallsOf(kHookClear).size(), 1u);
    GLfloat after[16];
    Gl(kSlot_glGetFloatv, GLenum{GL_MODELVIEW_MATRIX}, after);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(after[i], static_cast<float>(m[i])) << i;
    EXPECT_EQ(ctx->state.viewport[0], 1);
    EXPECT_EQ(ctx->state.viewport[3], 40);
    EXPECT_EQ(GetError(), GL_NO_ERROR);
}

// ---- the list commands ----

TEST_F(ListTest, NewListChecksInOrder) {
    NewList(0, GL_COMPILE);
    EXPECT_EQ(GetError(), GL_INVALID_VALUE);
    // A compileName of 0 means that no list is being compiled, which is one reason why 0 cannot be
    // a list's name.
    EXPECT_EQ(L()->compileName, 0u);
    NewList(1, 0);
    EXPECT_EQ(GetError(), GL_INVALID_ENUM);
    NewList(1, GL_COMPILE);
    NewList(0, 0);  // the mode is checked before compile mode and the name
    EXPECT_EQ(GetError(), GL_INVALID_ENUM);
    // Mode and name are both valid this time, so the open list is the one thing left to complain
    // about.
    NewList(2, GL_COMPILE);
    EXPECT_EQ(GetError(), GL_INVALID_OPERATION);
    EXPECT_EQ(L()->compileName, 1u);  // the first list goes on
    EXPECT_EQ(IsList(1), GLboolean{1});  // its name is used while it compiles
    EndList();
    // The first glEndList closes list 1; the second finds no list open and raises the error.
    EndList();
    EXPECT_EQ(GetError(), GL_INVALID_OPERATION);
    // No list is open, so glBegin runs at once. Between glBegin and glEnd both glNewList and
    // glGenLists are refused: no list opens and the name returned is 0.
    Gl(kSlot_glBegin, GLenum{GL_TRIANGLES});
    ASSERT_EQ(ctx->imm.begin_mode, 1u);
    NewList(5, GL_COMPILE);
    EXPECT_EQ(L()->compileName, 0u);
    EXPECT_EQ(GenLists(1), 0u);
    Gl(kSlot_glEnd);
    EXPECT_EQ(GetError(), GL_INVALID_OPERATION);  // glGetError waits for glEnd
    EXPECT_EQ(IsList(5), GLboolean{0});
}

TEST_F(ListTest, GenIsAndDeleteLists) {
    // A range of zero is valid and returns 0 without an error, while a negative range returns the
    // same 0 with one. The return value alone does not tell the two apart.
    EXPECT_EQ(GenLists(0), 0u);
    EXPECT_EQ(GetError(), GL_NO_ERROR);
    EXPECT_EQ(GenLists(-1), 0u);
    EXPECT_EQ(GetError(), GL_INVALID_VALUE);
    const GLuint first = GenLists(3);
    EXPECT_EQ(first, 1u);
    // Generated names count as lists before anything is compiled under them.
    for (GLuint n = first; n < first + 3; ++n) EXPECT_EQ(IsList(n), GLboolean{1});
    EXPECT_EQ(IsList(4), GLboolean{0});
    NewList(2, GL_COMPILE);
    Gl(kSlot_glLineWidth, 2.0f);
    EndList();
    EXPECT_NE(ListOf(2), nullptr);
    Gl(kSlot_glDeleteLists, GLuint{2}, GLsizei{-1});
    EXPECT_EQ(GetError(), GL_INVALID_VALUE);
    // The range covers a compiled list, 2, and a name that was merely reserved, 3. Both are given
    // back, and name 1 just below the range stays.
    Gl(kSlot_glDeleteLists, GLuint{2}, GLsizei{2});
    EXPECT_EQ(IsList(1), GLboolean{1});
    EXPECT_EQ(IsList(2), GLboolean{0});
    EXPECT_EQ(IsList(3), GLboolean{0});
    EXPECT_EQ(ListOf(2), nullptr);
    EXPECT_EQ(GenLists(2), 2u);  // the freed names are handed out again
    // An empty list is stored without code; calling it does nothing.
    NewList(9, GL_COMPILE);
    EndList();
    ASSERT_NE(ListOf(9), nullptr);
    // The record exists without code. That differs from a deleted list, whose lookup gives null,
    // so code that walks a list has to test both pointers.
    EXPECT_EQ(ListOf(9)->code, nullptr);
    CallList(9);
    CallList(0);
    EXPECT_EQ(GetError(), GL_INVALID_VALUE);
    EXPECT_EQ(IsList(9), GLboolean{1});
}

// The patched commands run at once while compiling and leave no trace.
TEST_F(ListTest, ObjectCommandsRunAtOnceWhileCompiling) {
    NewList(1, GL_COMPILE);
    const GLuint n = GenLists(2);
    // Name 1 is taken by the list being compiled, so the first free pair is 2 and 3.
    EXPECT_EQ(n, 2u);
    Gl(kSlot_glLineWidth, -1.0f);  // recorded as given: the error comes at replay
    EXPECT_EQ(GetError(), GL_NO_ERROR);
    EndList();
    EXPECT_EQ(IsList(2), GLboolean{1});
    // The real glLineWidth runs here and rejects the negative width, which is why this test leaves
    // the recorders out.
    CallList(1);
    EXPECT_EQ(GetError(), GL_INVALID_VALUE);
}

// Error nodes raise their error at every replay while the commands around them still run.
TEST_F(ListTest, ErrorNodesRaiseAtEveryReplay) {
    // The negative count, the unknown type and the name 0 are each found while compiling. An error
    // node takes the place of the command, so the bad pointer or count is not needed again at
    // replay.
    static const GLfloat values[1] = {1.0f};
    Record();
    NewList(1, GL_COMPILE);
    Gl(kSlot_glLineWidth, 2.0f);
    Gl(kSlot_glPixelMapfv, GLenum{GL_PIXEL_MAP_I_TO_R}, GLsizei{-1}, values);
    Gl(kSlot_glCallLists, GLsizei{1}, GLenum{0x1234}, values);
    Gl(kSlot_glCallList, GLuint{0});
    Gl(kSlot_glPointSize, 3.0f);
    EndList();
    EXPECT_EQ(GetError(), GL_NO_ERROR);
    // The first replay's error is read and cleared before the second starts, so the second
    // INVALID_VALUE is newly raised. The invalid enum in the middle stays unseen because an
    // earlier error is already pending.
    for (int replay = 0; replay < 2; ++replay) {
        CallList(1);
        EXPECT_EQ(GetError(), GL_INVALID_VALUE);  // the first error of the replay is kept
        // The two entries are the line width and the point size. The pixel map is missing although
        // it has a recorder, because its error node does not call the command.
        EXPECT_EQ(Take().size(), 2u);
    }
    // The stored opcodes: 40, 1, 2, 1, 43.
    const std::vector<int16_t> want = {40, kGlOpInvalidValue, kGlOpInvalidEnum, kGlOpInvalidValue, 43};
    const GlReplayFn* table = __glReplayTable();
    const uint8_t* p = ListOf(1)->code;
    // Nodes lie one after another: a replay function's pointer, then its arguments. Opcodes 40 and
    // 43 carry one float, the error nodes carry nothing. With 8-byte pointers the nodes start at
    // 0, 12, 20, 28 and 36.
    for (int16_t op : want) {
        GlReplayFn fn;
        // The pointer is copied out because a node may start at an address that is not aligned for
        // it, such as offset 12 after the first node.
        std::memcpy(&fn, p, sizeof fn);
        EXPECT_EQ(fn, table[op]);
        p += sizeof fn + (op == 40 || op == 43 ? 4 : 0);
    }
}

// glCallLists decodes all ten types at compile time and adds the list base in force at replay.
TEST_F(ListTest, CallListsDecodesEveryTypeAndUsesTheReplayBase) {
    // One case holds a name type, the raw bytes the application passes and the names the list has
    // to store. The base is not part of the stored names.
    struct Case {
        GLenum type;
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> names;
    };
    // Builds the byte form of a float array, so that the float case fits the same table as the
    // others.
    auto f = [](std::initializer_list<float> v) {
        std::vector<uint8_t> b(v.size() * 4);
        std::memcpy(b.data(), std::data(v), b.size());
        return b;
    };
    // Signed types extend their sign: the byte 0xFF becomes 0xFFFFFFFF, but 255 as unsigned.
    // Floats are cut toward zero (2.9 to 2, -2.9 to -2), NaN gives 0 and 1e20 is held at
    // 0x7FFFFFFF. The 2, 3 and 4 byte types put the high byte first, so 0x01 0x02 is 1 * 256 + 2 =
    // 258, unlike the shorts, which are written in the host's little-endian order.
    const Case cases[] = {
        {GL_BYTE, {0x05, 0xFF}, {5, 0xFFFFFFFFu}},
        {GL_UNSIGNED_BYTE, {0x05, 0xFF}, {5, 255}},
        {GL_SHORT, {0x01, 0x00, 0xFE, 0xFF}, {1, 0xFFFFFFFEu}},
        {GL_UNSIGNED_SHORT, {0x01, 0x00, 0xFE, 0xFF}, {1, 0xFFFE}},
        {GL_INT, {0x07, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {7, 0xFFFFFFFFu}},
        {GL_UNSIGNED_INT, {0x07, 0, 0, 0, 0x00, 0x00, 0x01, 0x00}, {7, 0x10000}},
        {GL_FLOAT, f({2.9f, -2.9f, NAN, 1e20f}), {2, 0xFFFFFFFEu, 0, 0x7FFFFFFF}},
        {GL_2_BYTES, {0x01, 0x02, 0x00, 0x07}, {258, 7}},
        {GL_3_BYTES, {0x01, 0x02, 0x03}, {0x010203}},
        {GL_4_BYTES, {0x01, 0x02, 0x03, 0x04}, {0x01020304}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        NewList(1, GL_COMPILE);
        // The count is the number of names and not of bytes: three bytes of GL_3_BYTES make one
        // name.
        CallLists(static_cast<GLsizei>(c.names.size()), c.type, c.bytes.data());
        EndList();
        // The arguments start behind the replay function's pointer: a 32-bit count, then one
        // 32-bit name for each entry.
        const uint8_t* p = ListOf(1)->code + sizeof(GlReplayFn);
        uint32_t n;
        std::memcpy(&n, p, 4);
        // The count sizes the vector and the copy that follow, so the test must stop here if it is
        // wrong.
        ASSERT_EQ(n, c.names.size());
        std::vector<uint32_t> stored(n);
        std::memcpy(stored.data(), p + 4, 4 * n);
        EXPECT_EQ(stored, c.names);
    }
    // Replayed with the base in force then: lists 15 and 25 raise their marks.
    for (GLuint n : {15u, 25u}) {
        // Each of these lists loads its own number as a name, so the log tells which of them ran.
        NewList(n, GL_COMPILE);
        Gl(kSlot_glLoadName, n);
        EndList();
    }
    const uint8_t five = 5;
    NewList(1, GL_COMPILE);
    CallLists(1, GL_UNSIGNED_BYTE, &five);
    EndList();
    // The lists are already compiled when the recorders go in. What is logged from here on comes
    // from the calls below.
    Record();
    // Record has just replaced glListBase with a recorder, which would log the base and not set
    // it. The real entry is put back so that the base takes effect, and as a result the log holds
    // nothing but the marks.
    ctx->outside.slots[kSlot_glListBase] = __glExecuteDispatchTable().slots[kSlot_glListBase];
    Gl(kSlot_glListBase, GLuint{10});
    CallList(1);
    Gl(kSlot_glListBase, GLuint{20});
    // The same stored name 5 gives 10 + 5 = 15 in the first call and 20 + 5 = 25 in this one. A
    // base added while compiling would give the same list both times.
    CallList(1);
    std::vector<Logged> log = Take();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].words, (std::vector<uint64_t>{15}));
    EXPECT_EQ(log[1].words, (std::vector<uint64_t>{25}));
    // Direct glCallLists: GL_2_BYTES 0x01 0x02 names base + 258; errors.
    CallLists(-1, GL_BYTE, &five);
    EXPECT_EQ(GetError(), GL_INVALID_VALUE);
    CallLists(1, 0x1234, &five);
    EXPECT_EQ(GetError(), GL_INVALID_ENUM);
}

// A list that calls itself stops at 64 active levels without an error; a
// glCallLists node at the limit is stepped over and the list goes on.
TEST_F(ListTest, NestingStopsAtTheLimit) {
    Record();
    const uint8_t two = 2;
    // The two lists recurse in the two possible ways, list 1 through glCallList and list 2 through
    // glCallLists. In both, the command before the inner call counts levels entered and the
    // command after it counts levels finished.
    NewList(1, GL_COMPILE);
    Gl(kSlot_glLoadName, GLuint{1});
    CallList(1);
    Gl(kSlot_glPushName, GLuint{1});
    EndList();
    NewList(2, GL_COMPILE);
    Gl(kSlot_glLoadName, GLuint{2});
    CallLists(1, GL_UNSIGNED_BYTE, &two);
    Gl(kSlot_glPushName, GLuint{2});
    EndList();
    for (GLuint list : {1u, 2u}) {
        SCOPED_TRACE(list);
        CallList(list);
        EXPECT_EQ(GetError(), GL_NO_ERROR);
        size_t loads = 0, pushes = 0;
        for (const Logged& l : Take()) (l.slot == kSlot_glLoadName ? loads : pushes) += 1;
        // The outer call is level 1, so 64 levels run the first command and the 65th is not
        // entered. The 64th level still goes on to its last command, which makes the second count
        // 64 too; a limit that ended the replay outright would leave fewer.
        EXPECT_EQ(loads, 64u);
        EXPECT_EQ(pushes, 64u);
        // The depth has to return to 0, or the next call would start with part of the limit
        // already used. The loop's second pass depends on it.
        EXPECT_EQ(L()->nestingDepth, 0u);
        EXPECT_EQ(ctx->list_executing, nullptr);
    }
}

// ---- calls between lists, sharing, deletion ----

TEST_F(ListTest, CallsOfListsCompiledLater) {
    Record();
    NewList(2, GL_COMPILE);
    CallList(1);  // list 1 does not exist yet: an empty record is made for it
    EndList();
    ASSERT_NE(ListOf(1), nullptr);
    EXPECT_EQ(ListOf(1)->code, nullptr);
    // A record made by a mere call is not a list for the application until it is defined.
    EXPECT_EQ(IsList(1), GLboolean{0});
    CallList(2);
    EXPECT_TRUE(Take().empty());
    NewList(1, GL_COMPILE);
    Gl(kSlot_glLoadName, GLuint{11});
    EndList();
    // List 2 is not compiled again, yet its call now reaches the code that was given to list 1
    // later.
    CallList(2);
    EXPECT_EQ(Take().size(), 1u);
    // The call sets: 2 calls 1; deleting 1 empties both and 2 finds nothing.
    ASSERT_NE(ListOf(1)->callers, nullptr);
    // The link is kept in both directions: list 1 knows its caller 2, and list 2 knows its callee
    // 1. Deleting one side must also clear the other, or list 2 would keep an entry for a record
    // that is gone.
    EXPECT_EQ(ListOf(1)->callers->name, 2u);
    Gl(kSlot_glDeleteLists, GLuint{1}, GLsizei{1});
    EXPECT_EQ(ListOf(2)->callees, nullptr);
    CallList(2);
    EXPECT_TRUE(Take().empty());
}

// Redefining a callee keeps its callers and updates their tree flags; a
// diamond of calls is walked once per list.
TEST_F(ListTest, RedefinedCalleeUpdatesItsCallers) {
    // The shape is 4 calls 2 and 3, and both of those call 1. None of the lists contains a
    // transform at first.
    NewList(1, GL_COMPILE);
    Gl(kSlot_glLineWidth, 1.0f);
    EndList();
    for (GLuint mid : {2u, 3u}) {
        NewList(mid, GL_COMPILE);
        CallList(1);
        EndList();
    }
    NewList(4, GL_COMPILE);
    CallList(2);
    CallList(3);
    EndList();
    // The flag covers the whole tree below a list, so it is 0 while neither list 4 nor the lists
    // it reaches change a matrix.
    EXPECT_EQ(ListOf(4)->transforms, 0);
    NewList(1, GL_COMPILE);
    Gl(kSlot_glTranslatef, 1.0f, 0.0f, 0.0f);
    EndList();
    // Only list 1 was redefined, but the flag has to rise through 2 and 3 up to 4, although 4
    // contains nothing but calls. List 4 is reached by two paths and must end with the same value.
    EXPECT_EQ(ListOf(1)->transforms, 1);
    EXPECT_EQ(ListOf(2)->transforms, 1);
    EXPECT_EQ(ListOf(3)->transforms, 1);
    EXPECT_EQ(ListOf(4)->transforms, 1);
}

// Used names are kept as ranges of a first name and a count, in ascending order and joined
// wherever they touch. Empty lists are enough here, since the name is marked whether or not there
// is code.
TEST_F(ListTest, RangesMergeAsNamesAreMarked) {
    GlNamespace* ns = __glListNamespace(ctx)->names;
    for (GLuint n : {1u, 2u, 3u, 7u, 8u, 9u}) {
        NewList(n, GL_COMPILE);
        EndList();
    }
    auto ranges = [&] {
        std::vector<std::pair<uint32_t, uint32_t>> v;
        for (GlNameRange* r = ns->ranges; r; r = r->next) v.push_back({r->first, r->count});
        return v;
    };
    using V = std::vector<std::pair<uint32_t, uint32_t>>;
    // Six names end as two ranges, 1 to 3 and 7 to 9.
    EXPECT_EQ(ranges(), (V{{1, 3}, {7, 3}}));
    NewList(5, GL_COMPILE);
    EndList();
    // Name 5 touches neither neighbour, so it becomes a range of its own, put between the others
    // to keep the order.
    EXPECT_EQ(ranges(), (V{{1, 3}, {5, 1}, {7, 3}}));
    NewList(4, GL_COMPILE);
    EndList();
    // Name 4 closes the gap between {1, 3} and {5, 1}, so three pieces become one range of five
    // names. Extending just one neighbour would leave two ranges that touch.
    EXPECT_EQ(ranges(), (V{{1, 5}, {7, 3}}));
    NewList(6, GL_COMPILE);
    EndList();
    // Name 6 does the same for {1, 5} and {7, 3}: 5 + 1 + 3 = 9 names.
    EXPECT_EQ(ranges(), (V{{1, 9}}));
}

TEST_F(ListTest, BadInputIsRefusedOrClamped) {
    // A delete range whose end passes 2^32 stops at the last name.
    NewList(0xFFFFFFF5u, GL_COMPILE);
    Gl(kSlot_glLineWidth, 1.0f);
    EndList();
    NewList(0xFFFFFFFFu, GL_COMPILE);
    Gl(kSlot_glLineWidth, 1.0f);
    EndList();
    EXPECT_EQ(IsList(0xFFFFFFFFu), GLboolean{1});
    // 0xFFFFFFF0 + 100 wraps to 84 in 32 bits, an end below the start. The range has to stop at
    // 0xFFFFFFFF, and it is shortened without an error.
    Gl(kSlot_glDeleteLists, GLuint{0xFFFFFFF0u}, GLsizei{100});
    EXPECT_EQ(GetError(), GL_NO_ERROR);
    EXPECT_EQ(IsList(0xFFFFFFF5u), GLboolean{0});
    EXPECT_EQ(IsList(0xFFFFFFFFu), GLboolean{0});
    EXPECT_EQ(ListOf(0xFFFFFFFFu), nullptr);
    // A huge glCallLists count inside a list is an allocation failure.
    NewList(1, GL_COMPILE);
    Gl(kSlot_glLineWidth, 1.0f);
    const uint8_t b = 1;
    // The array holds one byte, so this relies on the request for room failing before any name is
    // decoded from it.
    CallLists(std::numeric_limits<GLsizei>::max(), GL_UNSIGNED_BYTE, &b);
    // The error is raised at once, while the list is still open, and not stored for the replay.
    EXPECT_EQ(GetError(), GL_OUT_OF_MEMORY);
    Gl(kSlot_glPointSize, 2.0f);
    EndList();
    Record();
    CallList(1);
    EXPECT_EQ(Take().size(), 2u);  // the commands around the missing one
    // Deleting a huge range of a few names costs what the namespace holds.
    Gl(kSlot_glDeleteLists, GLuint{1}, std::numeric_limits<GLsizei>::max());
    // The range runs over about two billion names, of which hardly any exist. Stepping through
    // them one at a time would make this line very slow.
    EXPECT_EQ(ListOf(1), nullptr);
}

// An allocation failure while compiling drops only that command; one at
// glEndList keeps the earlier list under the name.
TEST_F(ListTest, AllocationFailuresKeepAConsistentList) {
    Record();
    NewList(1, GL_COMPILE);
    // The first list sets up the arena, and its mark 1 is what must still be found after the
    // failed redefinition.
    Gl(kSlot_glLoadName, GLuint{1});
    EndList();
    NewList(1, GL_COMPILE);  // the arena exists now
    // This node is stored before the failure is armed, so the failure hits the step in glEndList
    // and not the node.
    Gl(kSlot_glLoadName, GLuint{2});
    GlRecordingBackEnd::FailAllocation(1);  // the link of the new code
    EndList();
    EXPECT_EQ(GetError(), GL_OUT_OF_MEMORY);
    // The failed glEndList still ends the compile and puts the outside table back in force.
    // Otherwise the commands that follow would go on being recorded.
    EXPECT_EQ(L()->compileName, 0u);
    EXPECT_EQ(ctx->selector, GlSelectorOf(ctx, ctx->outside));
    CallList(1);
    std::vector<Logged> log = Take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].words, (std::vector<uint64_t>{1}));  // the earlier list
    // A node that needs a new arena block which cannot be had.
    NewList(2, GL_COMPILE);
    Gl(kSlot_glLoadName, GLuint{3});
    GlArenaBlock* cur = L()->arena->currentBlock;
    // Marking the block as full forces the next node to ask for a new block, which is the
    // allocation that is about to fail.
    cur->used = cur->size;  // the block is full
    GlRecordingBackEnd::FailAllocation(1);
    Gl(kSlot_glLoadName, GLuint{4});
    EXPECT_EQ(GetError(), GL_OUT_OF_MEMORY);
    // The armed failure covers a single allocation, so this command gets its block and is stored.
    // The list then holds 3 and 5 without a gap that a replay could stumble over.
    Gl(kSlot_glLoadName, GLuint{5});
    EndList();
    CallList(2);
    log = Take();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].words, (std::vector<uint64_t>{3}));
    EXPECT_EQ(log[1].words, (std::vector<uint64_t>{5}));
}

TEST_F(ListTest, ArenaRoundsAndGivesLargeRequestsTheirOwnBlock) {
    GlArena* arena = __glArenaCreate(ctx);
    ASSERT_NE(arena, nullptr);
    // A size is taken up to the next multiple of 8 above it, even when it is a multiple already:
    // size + 8 - size % 8. So 24 takes 32 bytes, 8 takes 16 (32 + 16 = 48) and 1 takes 8.
    __glArenaAlloc(arena, 24);
    EXPECT_EQ(arena->currentBlock->used, 32u);
    __glArenaAlloc(arena, 8);
    EXPECT_EQ(arena->currentBlock->used, 48u);
    ASSERT_NE(__glArenaAlloc(arena, kGlArenaBlockBytes + 3), nullptr);
    // 3 bytes over the block size round to 8 over it, and the new block is made exactly that
    // large.
    EXPECT_EQ(arena->currentBlock->size, kGlArenaBlockBytes + 8);
    __glArenaAlloc(arena, 1);
    // The large block has no room left, so the next request opens a block of the usual size and
    // starts counting there.
    EXPECT_EQ(arena->currentBlock->size, kGlArenaBlockBytes);
    EXPECT_EQ(arena->currentBlock->used, 8u);
    // With a 64-bit size_t the request is 2^64 - 4, which would round to 2^64 and wrap to 0. A
    // wrapped size would look like a tiny request and succeed.
    EXPECT_EQ(__glArenaAlloc(arena, std::numeric_limits<size_t>::max() - 3), nullptr);  // no wrap
    __glArenaReset(arena);
    // A reset keeps the first block for the next list and drops the rest, so a large list does not
    // hold on to its memory.
    EXPECT_EQ(arena->firstBlock->next, nullptr);
    EXPECT_EQ(arena->firstBlock->used, 0u);
    EXPECT_EQ(arena->currentBlock, arena->firstBlock);
    // This arena was made by the test itself and is separate from the context's own, so the test
    // has to free it.
    __glArenaDestroy(arena);
    // A node of no arguments takes its header, rounded.
    NewList(1, GL_COMPILE);
    const size_t before = L()->arena->currentBlock->used;
    Gl(kSlot_glPopName);
    // This is the same rounding as above, applied to a bare node header.
    EXPECT_EQ(L()->arena->currentBlock->used - before, sizeof(DisplayListNode) + 8 - sizeof(DisplayListNode) % 8);
    EndList();
}

// Stored forms of the Parts' examples.
TEST_F(ListTest, StoredForms) {
    // Gives the first node's arguments, which start behind its replay function's pointer.
    auto args = [&](GLuint n) { return ListOf(n)->code + sizeof(GlReplayFn); };
    static const GLushort us[3] = {1, 2, 3};
    NewList(1, GL_COMPILE);
    Gl(kSlot_glPixelMapusv, GLenum{GL_PIXEL_MAP_I_TO_R}, GLsizei{3}, us);
    EndList();
    const uint8_t* p = args(1);
    uint16_t half[4];
    // The halfwords start at byte 8 of the arguments. Three of them take 6 bytes and the pad
    // brings that to 8, so the whole comes to 16 bytes.
    std::memcpy(half, p + 8, 8);
    EXPECT_EQ(half[2], 3);
    EXPECT_EQ(half[3], 0);  // the pad halfword
    GlReplayFn next;
    std::memcpy(&next, p + 16, sizeof next);
    // A null function pointer in the place of the next node is what ends a list.
    EXPECT_EQ(next, nullptr);  // 16 argument bytes, then the end of the list
    NewList(2, GL_COMPILE);
    Gl(kSlot_glColorMask, GLboolean{1}, GLboolean{0}, GLboolean{1}, GLboolean{0});
    EndList();
    // The four flags are packed into one 4-byte word, one byte each in the order of the arguments.
    EXPECT_EQ(std::memcmp(args(2), "\x01\x00\x01\x00", 4), 0);
    static const GLdouble eq[4] = {1, 2, 3, 4};
    NewList(3, GL_COMPILE);
    Gl(kSlot_glClipPlane, GLenum{GL_CLIP_PLANE0}, eq);
    EndList();
    uint32_t plane;
    // The doubles are stored first, at bytes 0 to 31, and the plane follows at 32, which is the
    // reverse of the argument order.
    std::memcpy(&plane, args(3) + 32, 4);
    EXPECT_EQ(plane, GL_CLIP_PLANE0);
    EXPECT_EQ(std::memcmp(args(3), eq, 32), 0);
}

// Two contexts sharing lists: a list survives the first context's destruction.
TEST_F(ListTest, SharedListsSurviveTheFirstContext) {
    NewList(7, GL_COMPILE);
    Gl(kSlot_glLineWidth, 3.0f);
    EndList();
    auto second = std::make_unique<GlTestContext>();
    ASSERT_NE(second->ctx, nullptr);
    // The second context takes over the first one's namespace. Both then point to the same object,
    // so neither may free it while the other remains.
    second->ctx->methods.share_lists(second->ctx, ctx);
    EXPECT_EQ(__glListNamespace(second->ctx), __glListNamespace(ctx));
    t_.reset();  // the first context goes
    __glSetCurrentContext(second->ctx);
    // The old ctx is destroyed by now. The fixture's pointer has to move to the second context
    // before anything below reads through it.
    ctx = second->ctx;
    EXPECT_EQ(IsList(7), GLboolean{1});
    CallList(7);
    EXPECT_EQ(ctx->state.raster.line_width, 3.0f);
    second.reset();
    // With the last sharing context gone, the namespace and its lists must be gone as well; a
    // missed release would show as a live block.
    EXPECT_EQ(GlRecordingBackEnd::LiveBlocks(), 0u);
}

// The box tests under the identity matrices (clip space is the box's own):
// inside, outside on one side, straddling; the run test answers 2 at the
// first corner inside.
TEST_F(ListTest, BoxTestsSortBoxesAgainstTheView) {
    // A box is given as minimum and maximum of x, then y, then z. The list test answers 0 for
    // inside, 1 for outside and 2 for straddling; the run test answers 1 for outside and 2
    // otherwise in these cases.
    struct Case {
        float box[6];
        int list, run;
    };
    const Case cases[] = {
        {{-0.5f, 0.5f, -0.5f, 0.5f, -9, 9}, 0, 2},  // inside (depth is not tested)
        {{2, 3, -0.5f, 0.5f, 0, 0}, 1, 1},          // right of the view
        {{-3, -2, 2, 3, 0, 0}, 1, 1},               // left and above
        {{0.5f, 3, -0.5f, 0.5f, 0, 0}, 2, 2},       // straddling the right edge
        {{-3, 3, 2, 3, 0, 0}, 1, 1},                // above, wider than the view
        {{-3, 3, -3, 3, 0, 0}, 2, 2},               // around the view: no corner inside
    };
    for (const Case& c : cases) {
        // In the last case all four corners in x and y lie outside, but not all on the same side,
        // so the box may still cover the view. Judging by corners alone would wrongly drop it.
        EXPECT_EQ(__glListCullTestBox(ctx, c.box), c.list);
        EXPECT_EQ(__glRunCullTestBox(ctx, c.box), c.run);
    }
    // The box from -0.5 to 0.5 in x moves to 4.5 to 5.5, wholly right of the edge at 1, so the
    // test must apply the current matrix to the box.
    Gl(kSlot_glTranslatef, 5.0f, 0.0f, 0.0f);  // the modelview moves the inside box out
    EXPECT_EQ(__glListCullTestBox(ctx, cases[0].box), 1);
}

// GL_COMPILE_AND_EXECUTE of glBegin/glEnd: the immediate glBegin switches
// the table in force, yet the commands after it are still recorded, and
// glEndList goes back to the table glEnd left in force.
TEST_F(ListTest, CompileAndExecuteOfAPrimitiveKeepsRecording) {
    NewList(1, GL_COMPILE_AND_EXECUTE);
    Gl(kSlot_glBegin, GLenum{GL_TRIANGLES});
    EXPECT_EQ(ctx->imm.begin_mode, 1u);
    // The commands inside run through the copy glBegin made current.
    EXPECT_EQ(ctx->saved_selector, ctx->imm.begin_selector);
    EXPECT_EQ(ctx->selector, GlSelectorOf(ctx, ctx->compile));
    Gl(kSlot_glEdgeFlag, GLboolean{0});
    Gl(kSlot_glEnd);
    EXPECT_EQ(ctx->imm.begin_mode, 0u);
    EndList();
    EXPECT_EQ(GetError(), GL_NO_ERROR);
    EXPECT_EQ(ctx->selector, GlSelectorOf(ctx, ctx->outside));
    const GlReplayFn* table = __glReplayTable();
    const uint8_t* p = ListOf(1)->code;
    // The pairs are opcode and argument bytes: glBegin with its mode, glEdgeFlag with the flag
    // widened to 4 bytes, and glEnd with none. All three nodes being there, in order, shows that
    // recording went on after glBegin.
    for (auto [op, bytes] : {std::pair{9, 4}, {14, 4}, {15, 0}}) {
        GlReplayFn fn;
        std::memcpy(&fn, p, sizeof fn);
        EXPECT_EQ(fn, table[op]) << op;
        p += sizeof fn + bytes;
    }
    CallList(1);
    // The replay ran both glBegin and glEnd, so the context is outside a primitive again.
    EXPECT_EQ(ctx->imm.begin_mode, 0u);
    EXPECT_EQ(GetError(), GL_NO_ERROR);
}

// Two sharing contexts on two threads: one replays a list while the other
// redefines and deletes it; the namespace's lock keeps each replay on a
// whole list (under the address sanitizer a freed list read would show).
TEST_F(ListTest, ReplayWhileAnotherThreadRedefinesAndDeletes) {
    auto second = std::make_unique<GlTestContext>();
    ASSERT_NE(second->ctx, nullptr);
    second->ctx->methods.share_lists(second->ctx, ctx);
    GlContext* other = second->ctx;
    // The second context has to be current while its arena is set up, and the first one is made
    // current again before the list the main thread will replay is compiled.
    __glSetCurrentContext(other);
    NewList(1, GL_COMPILE);  // each context's arena exists before the threads run
    EndList();
    __glSetCurrentContext(ctx);
    NewList(1, GL_COMPILE);
    for (int i = 0; i < 50; ++i) Gl(kSlot_glLineWidth, 2.0f);
    EndList();
    std::thread writer([other] {
        // The writer makes the other context current on its own thread, so the two threads share
        // the namespace but no context.
        __glSetCurrentContext(other);
        for (int i = 0; i < 500; ++i) {
            NewList(1, GL_COMPILE);
            for (int k = 0; k < 50; ++k) Gl(kSlot_glLineWidth, 3.0f);
            EndList();
            // Every third round deletes the list, so the main thread also meets moments when name
            // 1 does not exist. Calling a missing list is no error, which the check at the end
            // relies on.
            if (i % 3 == 0) Gl(kSlot_glDeleteLists, GLuint{1}, GLsizei{1});
        }
        // The context is released before the thread ends, because the main thread makes it current
        // later in order to destroy it.
        __glSetCurrentContext(nullptr);
    });
    for (int i = 0; i < 2000; ++i) CallList(1);
    // The join comes before the checks and before the second context is touched, since the writer
    // uses that context until it ends.
    writer.join();
    EXPECT_EQ(GetError(), GL_NO_ERROR);
    const float w = ctx->state.raster.line_width;
    // Which definition ran last depends on timing, so both widths are accepted: 2 from the list
    // compiled here and 3 from the writer's.
    EXPECT_TRUE(w == 2.0f || w == 3.0f);
    // The second context is current while it is destroyed, and afterwards the fixture's own
    // context is put back in force.
    __glSetCurrentContext(other);
    second.reset();
    __glSetCurrentContext(ctx);
}

}  // namespace
}  // namespace nivra_test
