/*
 * Builds the tables that lead from a GL command's slot number to its code, and the table that
 * leads from command names to the entry stubs. gl_slots.def is included under different GL_SLOT
 * macros, so the arrays made from it share one index. The execute and compile tables start from
 * do-nothing entries and are overlaid with entry lists and module entries. __glInitDispatchCopies
 * gives a context its own copies, rewrites attribute slots in three of them and sets the selector
 * to the one in force. Name rows are built once, and pruning and lookup share a mutex.
 */
#include "OpenGLCore/core/gl_dispatch.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "OpenGLCore/core/gl_clear.h"
#include "OpenGLCore/core/gl_entries.h"
#include "OpenGLCore/core/gl_query.h"
#include "OpenGLCore/core/gl_select.h"
#include "OpenGLCore/core/gl_strings.h"

// The entry stubs and null entries (gl_stubs.S).
extern "C" {
#define GL_SLOT(name, words) void name();
#include "OpenGLCore/core/gl_slots.def"
#undef GL_SLOT
void __glNop0();
void __glNop1();
void __glNop2();
void __glNop3();
void __glNop4();
void __glNop5();
void __glNop6();
void __glNop7();
void __glNop8();
void __glNop9();
void __glNop10();
void __glNop11();
void __glNop12();
void __glNop13();
void __glNop14();

// The null entry of every slot, for the stubs of a thread without a
// context (constant data: no code writes it).
using GlNullEntry = void (*)();
// A const array at namespace scope has internal linkage in C++ unless it is first declared extern.
// This declaration gives it the symbol the stubs refer to, and hidden visibility keeps that symbol
// inside the library.
__attribute__((visibility("hidden"))) extern const GlNullEntry __glStubNullSlots[kGlSlotCount];
// The word count is pasted into the entry's name, so gl_slots.def must give it as a plain number
// from 0 to 14; 15 would name an undeclared __glNop15.
const GlNullEntry __glStubNullSlots[kGlSlotCount] = {
#define GL_SLOT(name, words) &__glNop##words,
#include "OpenGLCore/core/gl_slots.def"
#undef GL_SLOT
};
}

const uint8_t kGlSlotArgWords[kGlSlotCount] = {
#define GL_SLOT(name, words) words,
#include "OpenGLCore/core/gl_slots.def"
#undef GL_SLOT
};

// NameBuilder makes lookup names from these by adding a suffix, so a slot whose name already ends
// in ARB, EXT or ATI has to be added with an empty one.
const char* const kGlSlotNames[kGlSlotCount] = {
#define GL_SLOT(name, words) #name,
#include "OpenGLCore/core/gl_slots.def"
#undef GL_SLOT
};

namespace {

GlEntry const kNops[15] = {
    reinterpret_cast<GlEntry>(&__glNop0),  reinterpret_cast<GlEntry>(&__glNop1),
    reinterpret_cast<GlEntry>(&__glNop2),  reinterpret_cast<GlEntry>(&__glNop3),
    reinterpret_cast<GlEntry>(&__glNop4),  reinterpret_cast<GlEntry>(&__glNop5),
    reinterpret_cast<GlEntry>(&__glNop6),  reinterpret_cast<GlEntry>(&__glNop7),
    reinterpret_cast<GlEntry>(&__glNop8),  reinterpret_cast<GlEntry>(&__glNop9),
    reinterpret_cast<GlEntry>(&__glNop10), reinterpret_cast<GlEntry>(&__glNop11),
    reinterpret_cast<GlEntry>(&__glNop12), reinterpret_cast<GlEntry>(&__glNop13),
    reinterpret_cast<GlEntry>(&__glNop14),
};

GlEntry const kStubs[kGlSlotCount] = {
#define GL_SLOT(name, words) reinterpret_cast<GlEntry>(&name),
#include "OpenGLCore/core/gl_slots.def"
#undef GL_SLOT
};

// Each slot gets the empty entry with its own word count, so a call to a missing command still
// removes the right arguments. The execute and compile tables start from this one, which lets
// their overlays leave slots out.
GlDispatchTable MakeNullTable() {
    GlDispatchTable t{};
    t.count = kGlRuntimeSlotCount;
    for (uint32_t k = 0; k < kGlSlotCount; ++k) t.slots[k] = reinterpret_cast<GlEntry>(__glStubNullSlots[k]);
    return t;
}

GlDispatchTable MakeExecuteTable() {
    GlDispatchTable t = MakeNullTable();  // commands not built yet do nothing
    // The lists are laid over one another: for a slot that occurs twice the later list wins, and
    // the module entries win over all the lists.
    for (const GlExecEntry& e : __glExecuteEntries()) t.slots[e.slot] = e.entry;
    for (const GlExecEntry& e : __glClearEntries()) t.slots[e.slot] = e.entry;
    for (const auto* entries : {&__glTransformEntries(), &__glRasterEntries(), &__glEnableEntries(), &__glLightingEntries()})
        for (const GlExecEntry& e : *entries) t.slots[e.slot] = e.entry;
    for (const GlExecEntry& e : __glStringEntries()) t.slots[e.slot] = e.entry;
    for (const GlExecEntry& e : __glSelectEntries()) t.slots[e.slot] = e.entry;
    for (const GlExecEntry& e : __glQueryEntries()) t.slots[e.slot] = e.entry;
    for (const GlExecEntry& e : __glAttribEntries()) t.slots[e.slot] = e.entry;
    // Has to come before slot 485 is filled, so that the slot receives glIndexd's final entry,
    // including one written by a module.
    __glModules().fill_entries(t.slots, kGlExecuteEntries);
    // Slot 485 has no name; it holds glIndexd's entry.
    t.slots[kSlot___glUnnamedSlot485] = t.slots[kSlot_glIndexd];
    return t;
}

// Commands that run at once while a list is compiled.
constexpr GlSlot kObjectEntrySlots[] = {
    kSlot_glNewList, kSlot_glEndList, kSlot_glDeleteLists, kSlot_glGenLists, kSlot_glFeedbackBuffer,
    kSlot_glSelectBuffer, kSlot_glRenderMode, kSlot_glFinish, kSlot_glFlush, kSlot_glPixelStoref,
    kSlot_glPixelStorei, kSlot_glReadPixels, kSlot_glGetBooleanv, kSlot_glGetClipPlane, kSlot_glGetDoublev,
    kSlot_glGetError, kSlot_glGetFloatv, kSlot_glGetIntegerv, kSlot_glGetLightfv, kSlot_glGetLightiv,
    kSlot_glGetMapdv, kSlot_glGetMapfv, kSlot_glGetMapiv, kSlot_glGetMaterialfv, kSlot_glGetMaterialiv,
    kSlot_glGetPixelMapfv, kSlot_glGetPixelMapuiv, kSlot_glGetPixelMapusv, kSlot_glGetPolygonStipple,
    kSlot_glGetString, kSlot_glGetTexEnvfv, kSlot_glGetTexEnviv, kSlot_glGetTexGendv, kSlot_glGetTexGenfv,
    kSlot_glGetTexGeniv, kSlot_glGetTexImage, kSlot_glGetTexParameterfv, kSlot_glGetTexParameteriv,
    kSlot_glGetTexLevelParameterfv, kSlot_glGetTexLevelParameteriv, kSlot_glIsEnabled, kSlot_glIsList,
    kSlot_glColorPointer, kSlot_glDisableClientState, kSlot_glEdgeFlagPointer, kSlot_glEnableClientState,
    kSlot_glIndexPointer, kSlot_glInterleavedArrays, kSlot_glNormalPointer, kSlot_glTexCoordPointer,
    kSlot_glVertexPointer, kSlot_glAreTexturesResident, kSlot_glDeleteTextures, kSlot_glGenTextures,
    kSlot_glGetPointerv, kSlot_glIsTexture, kSlot_glPopClientAttrib, kSlot_glPushClientAttrib,
    kSlot_glGetColorTable, kSlot_glGetColorTableParameterfv, kSlot_glGetColorTableParameteriv,
    kSlot_glGetConvolutionFilter, kSlot_glGetConvolutionParameterfv, kSlot_glGetConvolutionParameteriv,
    kSlot_glGetSeparableFilter, kSlot_glGetHistogram, kSlot_glGetHistogramParameterfv,
    kSlot_glGetHistogramParameteriv, kSlot_glGetMinmax, kSlot_glGetMinmaxParameterfv,
    kSlot_glGetMinmaxParameteriv, kSlot_glClientActiveTexture, kSlot_glGetCompressedTexImage,
    kSlot_glFogCoordPointer, kSlot_glSecondaryColorPointer, kSlot_glGenQueries, kSlot_glDeleteQueries,
    kSlot_glIsQuery, kSlot_glGetQueryiv, kSlot_glGetQueryObjectiv, kSlot_glGetQueryObjectuiv,
    kSlot_glBindBuffer, kSlot_glDeleteBuffers, kSlot_glGenBuffers, kSlot_glIsBuffer, kSlot_glBufferData,
    kSlot_glBufferSubData, kSlot_glGetBufferSubData, kSlot_glMapBuffer, kSlot_glUnmapBuffer,
    kSlot_glGetBufferParameteriv, kSlot_glGetBufferPointerv, kSlot_glAttachShader, kSlot_glBindAttribLocation,
    kSlot_glCompileShader, kSlot_glCreateProgram, kSlot_glCreateShader, kSlot_glDeleteProgram,
    kSlot_glDeleteShader, kSlot_glDetachShader, kSlot_glDisableVertexAttribArray,
    kSlot_glEnableVertexAttribArray, kSlot_glGetActiveAttrib, kSlot_glGetActiveUniform,
    kSlot_glGetAttachedShaders, kSlot_glGetAttribLocation, kSlot_glGetProgramiv, kSlot_glGetProgramInfoLog,
    kSlot_glGetShaderiv, kSlot_glGetShaderInfoLog, kSlot_glGetShaderSource, kSlot_glGetUniformLocation,
    kSlot_glGetUniformfv, kSlot_glGetUniformiv, kSlot_glGetVertexAttribdv, kSlot_glGetVertexAttribfv,
    kSlot_glGetVertexAttribiv, kSlot_glGetVertexAttribPointerv, kSlot_glIsProgram, kSlot_glIsShader,
    kSlot_glLinkProgram, kSlot_glShaderSource, kSlot_glValidateProgram, kSlot_glVertexAttribPointer,
    kSlot_glProgramString, kSlot_glDeletePrograms, kSlot_glGenPrograms, kSlot_glGetProgramEnvParameterdv,
    kSlot_glGetProgramEnvParameterfv, kSlot_glGetProgramLocalParameterdv, kSlot_glGetProgramLocalParameterfv,
    kSlot_glGetProgramivARB, kSlot_glGetProgramString, kSlot_glIsProgramARB, kSlot_glDeleteObjectARB,
    kSlot_glGetHandleARB, kSlot_glGetInfoLogARB, kSlot_glGetObjectParameterfvARB,
    kSlot_glGetObjectParameterivARB, kSlot_glNewObjectBufferATI, kSlot_glIsObjectBufferATI,
    kSlot_glUpdateObjectBufferATI, kSlot_glGetObjectBufferfvATI, kSlot_glGetObjectBufferivATI,
    kSlot_glFreeObjectBufferATI, kSlot_glArrayObjectATI, kSlot_glGetArrayObjectfvATI,
    kSlot_glGetArrayObjectivATI, kSlot_glVariantArrayObjectATI, kSlot_glGetVariantArrayObjectfvATI,
    kSlot_glGetVariantArrayObjectivATI, kSlot_glElementPointerATI, kSlot_glReadBufferRegion,
    kSlot_glDrawBufferRegion, kSlot_glAddSwapHintRectWIN, kSlot_glLockArraysEXT, kSlot_glUnlockArraysEXT,
    kSlot_glIsRenderbufferEXT, kSlot_glBindRenderbufferEXT, kSlot_glDeleteRenderbuffersEXT,
    kSlot_glGenRenderbuffersEXT, kSlot_glRenderbufferStorageEXT, kSlot_glGetRenderbufferParameterivEXT,
    kSlot_glIsFramebufferEXT, kSlot_glBindFramebufferEXT, kSlot_glDeleteFramebuffersEXT,
    kSlot_glGenFramebuffersEXT, kSlot_glCheckFramebufferStatusEXT, kSlot_glFramebufferTexture1DEXT,
    kSlot_glFramebufferTexture2DEXT, kSlot_glFramebufferTexture3DEXT, kSlot_glFramebufferRenderbufferEXT,
    kSlot_glGetFramebufferAttachmentParameterivEXT, kSlot_glGenerateMipmapEXT,
};
// Ties the list to its length: adding or losing a command fails to compile until the number is
// changed too.
static_assert(sizeof(kObjectEntrySlots) / sizeof(kObjectEntrySlots[0]) == 174);

// The compile table: every command's compile entry (the display lists'
// module writes them); a command without one does nothing while compiling
// (the empty entries remove the arguments of their slot, as every entry of
// a callee-pop table must). The object commands run at once.
GlDispatchTable MakeCompileTable() {
    // The order settles who wins. The object commands are copied last, so glGenLists, for example,
    // gets its execute entry even if the module wrote a compile entry for it.
    GlDispatchTable t = MakeNullTable();
    const GlDispatchTable& exec = __glExecuteDispatchTable();
    __glModules().fill_compile_entries(t.slots);
    for (GlSlot s : kObjectEntrySlots) t.slots[s] = exec.slots[s];
    return t;
}

// The attribute entries the four initialisers write: glBegin, glEnd and
// the colour, normal, texture-coordinate, vertex, multitexture, fog,
// secondary-colour and generic-attribute forms.
bool IsAttributeSlot(uint32_t s) {
    // The range tests rely on gl_slots.def keeping each family consecutive: a command inserted
    // between glColor3b and glColor4usv counts as an attribute command without any change here.
    return s == kSlot_glBegin || s == kSlot_glEnd || (s >= kSlot_glColor3b && s <= kSlot_glColor4usv) ||
           (s >= kSlot_glNormal3b && s <= kSlot_glNormal3sv) ||
           (s >= kSlot_glTexCoord1d && s <= kSlot_glTexCoord4sv) ||
           (s >= kSlot_glVertex2d && s <= kSlot_glVertex4sv) ||
           (s >= kSlot_glMultiTexCoord1d && s <= kSlot_glMultiTexCoord4sv) ||
           (s >= kSlot_glFogCoordf && s <= kSlot_glFogCoorddv) ||
           (s >= kSlot_glSecondaryColor3b && s <= kSlot_glSecondaryColor3usv) ||
           (s >= kSlot_glVertexAttrib1d && s <= kSlot_glVertexAttrib4usv);
}

// The attribute slots first go back to their execute entries, so an array that held another
// variant keeps none of its attribute entries where the new one writes nothing. Other slots change
// only if the variant list or the module writes them.
void WriteVariant(GlEntry* slots, GlEntryVariant variant) {
    const GlDispatchTable& exec = __glExecuteDispatchTable();
    for (uint32_t s = 0; s < kGlSlotCount; ++s)
        if (IsAttributeSlot(s)) slots[s] = exec.slots[s];
    for (const GlExecEntry& e : __glVariantEntries(variant)) slots[e.slot] = e.entry;
    __glModules().fill_entries(slots, static_cast<int>(variant));
}

// A static table built from the module set in force, rebuilt when another
// set is installed (process attach and the test back ends install theirs
// before any context is made).
template <GlDispatchTable (*Make)()>
const GlDispatchTable& TableFor() {
    // The statics exist once per Make function, so the execute and compile tables each remember
    // their own module set. The set is recognised by address: changing entries inside the same
    // object causes no rebuild. A rebuild overwrites the table in place, so earlier references see
    // the new contents, while copies held by a context keep the old.
    static GlDispatchTable t;
    static const GlModuleServices* built_for = nullptr;
    if (built_for != &__glModules()) {
        built_for = &__glModules();
        t = Make();
    }
    return t;
}

}  // namespace

// 15 words or more have no empty entry and give null, which a caller has to test for.
GlEntry __glNopEntry(uint32_t words) { return words < 15 ? kNops[words] : nullptr; }

const GlDispatchTable& __glNullDispatchTable() {
    static const GlDispatchTable t = MakeNullTable();
    return t;
}
const GlDispatchTable& __glExecuteDispatchTable() { return TableFor<&MakeExecuteTable>(); }
const GlDispatchTable& __glCompileDispatchTable() { return TableFor<&MakeCompileTable>(); }
// Holds each slot's stub and not the entry behind it, so the table stays the same when a context's
// own tables change.
const GlDispatchTable* __glGetProcTable() {
    static const GlDispatchTable t = [] {
        GlDispatchTable p{};
        p.count = kGlRuntimeSlotCount;
        for (uint32_t k = 0; k < kGlSlotCount; ++k) p.slots[k] = kStubs[k];
        return p;
    }();
    return &t;
}
GlEntry __glStubOf(uint32_t slot) { return slot < kGlSlotCount ? kStubs[slot] : nullptr; }

GlContext* __glInstallNullDispatch() {
    GlContext* ctx = __glGetCurrentContext();
    if (!ctx) return nullptr;
    // The null table is copied over the context's capture copy so that the selector can point into
    // the context. The former capture entries are lost; __glInitDispatchCopies is what fills them
    // in again.
    ctx->capture = __glNullDispatchTable();
    ctx->selector = GlSelectorOf(ctx, ctx->capture);
    return ctx;
}

// Like the three functions after it, this replaces only part of the slots, so the array passed in
// must already hold a whole table.
void __glInitBeginEndEntries(GlEntry* slots) { WriteVariant(slots, GlEntryVariant::Capture); }
void __glInitCachingBeginEndEntries(GlEntry* slots) { WriteVariant(slots, GlEntryVariant::CachingCapture); }
void __glInitReplayEntries(GlEntry* slots) { WriteVariant(slots, GlEntryVariant::Replay); }
void __glInitOutsideBeginEndEntries(GlEntry* slots) { WriteVariant(slots, GlEntryVariant::Outside); }

// Whole tables are copied first because the variant initialisers write only part of the slots. The
// compile copy gets no variant and keeps the compile table's attribute entries.
void __glInitDispatchCopies(GlContext* ctx) {
    ctx->outside = __glExecuteDispatchTable();
    ctx->capture = __glExecuteDispatchTable();
    ctx->replay = __glExecuteDispatchTable();
    ctx->compile = __glCompileDispatchTable();
    __glInitOutsideBeginEndEntries(ctx->outside.slots);
    __glInitReplayEntries(ctx->replay.slots);
    // Without caching, glBegin in the outside copy goes back to its execute entry. That has to
    // follow __glInitOutsideBeginEndEntries, which could otherwise put its own entry over it.
    if (ctx->imm.caching[0]) {
        __glInitCachingBeginEndEntries(ctx->capture.slots);
    } else {
        __glInitBeginEndEntries(ctx->capture.slots);
        ctx->outside.slots[kSlot_glBegin] = __glExecuteDispatchTable().slots[kSlot_glBegin];
    }
    // The selector for the capture copy is only stored here; the context itself starts on the
    // outside copy.
    ctx->imm.begin_selector = GlSelectorOf(ctx, ctx->capture);
    ctx->selector = GlSelectorOf(ctx, ctx->outside);
}

void __glMarkPaletteDisplay() {
    if (GlContext* ctx = __glGetCurrentContext()) ctx->flags |= kCtxFlagPaletteDisplay;
}
void __glClearPaletteDisplay(GlContext* ctx) { ctx->flags &= ~kCtxFlagPaletteDisplay; }

// ---- the name table ----

namespace {

// The rows point into the strings of names, so names must not grow or be copied elsewhere once
// rows is filled. Moving the whole table is fine, because a moved vector hands over its storage
// with the strings in place.
struct NameTable {
    std::vector<std::string> names;  // storage of the rows' names
    std::vector<GlProcNameRow> rows;
};

// Collects rows in call order before any string pointer is taken; BuildNameTable turns them into
// the table afterwards. ext is the number a row is pruned by, and slot picks its stub.
struct NameBuilder {
    NameTable& t;
    std::vector<std::pair<int32_t, std::pair<std::string, int32_t>>> pending;  // ext, name, slot (-1 none)
    void Add(int32_t ext, const std::string& name, int32_t slot) { pending.push_back({ext, {name, slot}}); }
    void Slots(int32_t ext, std::initializer_list<int32_t> slots, const char* suffix) {
        for (int32_t s : slots) Add(ext, std::string(kGlSlotNames[s]) + suffix, s);
    }
    // Both ends are included and each slot between them gets a row, so a range fits only commands
    // that lie together in gl_slots.def and belong to one extension.
    void Range(int32_t ext, int32_t first, int32_t last, const char* suffix) {
        for (int32_t s = first; s <= last; ++s) Add(ext, std::string(kGlSlotNames[s]) + suffix, s);
    }
    // Plain names, then the same with the suffix.
    void Both(int32_t ext, std::initializer_list<int32_t> slots, const char* suffix) {
        Slots(ext, slots, "");
        Slots(ext, slots, suffix);
    }
    void BothRange(int32_t ext, int32_t first, int32_t last, const char* suffix) {
        Range(ext, first, last, "");
        Range(ext, first, last, suffix);
    }
};

std::vector<int32_t> SlotRange(int32_t first, int32_t last) {
    std::vector<int32_t> v;
    for (int32_t s = first; s <= last; ++s) v.push_back(s);
    return v;
}

// Takes a vector because the lists for generic attributes are put together at run time, which the
// initializer_list of NameBuilder::Slots does not allow.
void AddSlots(NameBuilder& b, int32_t ext, const std::vector<int32_t>& slots, const char* suffix) {
    for (int32_t s : slots) b.Add(ext, std::string(kGlSlotNames[s]) + suffix, s);
}

// Extension rows of the GL extension table the groups belong to.
enum : int32_t {
    // These numbers become the rows' extension column, and __glPruneProcNames hands them to its
    // callback, so both sides must use the same numbering.
    kExtCompiledVertexArray = 3, kExtArbMultitexture = 5, kExtGlxGetProcAddress = 6, kExtTransposeMatrix = 7,
    kExtMultisample = 8, kExtTextureCompression = 11, kExtArbPointParameters = 13, kExtMatrixPalette = 15,
    kExtWindowPos = 23, kExtVertexProgram = 24, kExtVertexBufferObject = 26, kExtOcclusionQuery = 27,
    kExtShaderObjects = 28, kExtVertexShader = 29, kExtBlendColor = 42, kExtTexture3D = 45,
    kExtSubtexture = 47, kExtHistogram = 49, kExtConvolution = 50, kExtTextureObject = 56,
    kExtVertexArray = 64, kExtBlendMinmax = 71, kExtBlendSubtract = 72, kExtPointParameters = 86,
    kExtDrawRangeElements = 125, kExtSecondaryColor = 145, kExtMultiDrawArrays = 148, kExtFogCoord = 149,
    kExtBlendFuncSeparate = 161, kExtFragmentShaderAti = 219, kExtVertexArrayObjectAti = 221,
    kExtVertexShaderExt = 222, kExtElementArray = 224, kExtStencilTwoSide = 234, kExtSeparateStencil = 253,
    kExtVertexAttribArrayObject = 254, kExtDepthBounds = 261, kExtBlendEquationSeparate = 263,
    kExtBufferRegion = 279, kExtSwapHint = 280, kExtColorTable = 281, kExtFramebufferObject = 287,
};

// The calls below fix the row order, which does not follow the extension numbers: it starts 5, 6,
// 7, 8, 11, 13, 23, 15, 23. One command can also have rows under several extensions.
NameTable BuildNameTable() {
    NameTable t;
    NameBuilder b{t, {}};
    b.BothRange(kExtArbMultitexture, kSlot_glActiveTexture, kSlot_glMultiTexCoord4sv, "ARB");
    // -1 means no slot: the row exists with a null address, so looking the name up gives the same
    // answer as an unknown name. The matrix-palette names below work the same way.
    b.Add(kExtGlxGetProcAddress, "glxGetProcAddressARB", -1);
    b.BothRange(kExtTransposeMatrix, kSlot_glLoadTransposeMatrixf, kSlot_glMultTransposeMatrixd, "ARB");
    b.Both(kExtMultisample, {kSlot_glSampleCoverage}, "ARB");
    b.BothRange(kExtTextureCompression, kSlot_glCompressedTexImage3D, kSlot_glGetCompressedTexImage, "ARB");
    b.Slots(kExtArbPointParameters,
            {kSlot_glPointParameteri, kSlot_glPointParameteriv, kSlot_glPointParameterf, kSlot_glPointParameterfv}, "");
    b.Slots(kExtArbPointParameters, {kSlot_glPointParameterf, kSlot_glPointParameterfv}, "ARB");
    b.Range(kExtWindowPos, kSlot_glWindowPos2d, kSlot_glWindowPos3sv, "");
    for (const char* n : {"glCurrentPaletteMatrixARB", "glMatrixIndexuvARB", "glMatrixIndexubvARB",
                          "glMatrixIndexusvARB", "glMatrixIndexuiARB", "glMatrixIndexPointerARB"})
        b.Add(kExtMatrixPalette, n, -1);
    b.Range(kExtWindowPos, kSlot_glWindowPos2d, kSlot_glWindowPos3sv, "ARB");

    // Generic attributes: the attribute forms, the pointer, enable/disable, queries.
    std::vector<int32_t> attribs = SlotRange(kSlot_glVertexAttrib1d, kSlot_glVertexAttribPointer);
    for (int32_t s : {kSlot_glEnableVertexAttribArray, kSlot_glDisableVertexAttribArray}) attribs.push_back(s);
    std::vector<int32_t> queries = SlotRange(kSlot_glGetVertexAttribdv, kSlot_glGetVertexAttribPointerv);
    // attribs and queries stay unchanged for reuse under kExtVertexShader. glVertexAttribPointer,
    // for example, gets rows under both extensions, and each is pruned on its own.
    std::vector<int32_t> program = attribs;
    // glGetProgramivARB is left out because its slot name already carries the suffix, and the
    // second AddSlots would turn it into glGetProgramivARBARB. It is added once, unsuffixed, after
    // both passes.
    for (int32_t s = kSlot_glProgramString; s <= static_cast<int32_t>(kSlot_glGetProgramString); ++s)
        if (s != static_cast<int32_t>(kSlot_glGetProgramivARB)) program.push_back(s);
    program.insert(program.end(), queries.begin(), queries.end());
    AddSlots(b, kExtVertexProgram, program, "");
    AddSlots(b, kExtVertexProgram, program, "ARB");
    b.Slots(kExtVertexProgram, {kSlot_glGetProgramivARB, kSlot_glIsProgramARB}, "");

    b.BothRange(kExtVertexBufferObject, kSlot_glBindBuffer, kSlot_glGetBufferPointerv, "ARB");
    b.BothRange(kExtOcclusionQuery, kSlot_glGenQueries, kSlot_glGetQueryObjectuiv, "ARB");

    // Shader objects: core names, then the extension's names.
    b.Slots(kExtShaderObjects,
            {kSlot_glAttachShader, kSlot_glCompileShader, kSlot_glCreateProgram, kSlot_glCreateShader,
             kSlot_glDeleteProgram, kSlot_glDeleteShader, kSlot_glDetachShader, kSlot_glGetActiveUniform,
             kSlot_glGetAttachedShaders, kSlot_glGetProgramiv, kSlot_glGetProgramInfoLog, kSlot_glGetShaderiv,
             kSlot_glGetShaderInfoLog, kSlot_glGetShaderSource, kSlot_glGetUniformLocation, kSlot_glGetUniformfv,
             kSlot_glGetUniformiv, kSlot_glIsProgram, kSlot_glIsShader, kSlot_glLinkProgram, kSlot_glShaderSource,
             kSlot_glUseProgram},
            "");
    b.Range(kExtShaderObjects, kSlot_glUniform1f, kSlot_glValidateProgram, "");
    // These extension names differ from the core ones by more than a suffix, so they are written
    // out. Each shares the stub of its core counterpart, as glUseProgramObjectARB does with
    // glUseProgram.
    b.Add(kExtShaderObjects, "glAttachObjectARB", kSlot_glAttachShader);
    b.Add(kExtShaderObjects, "glCreateProgramObjectARB", kSlot_glCreateProgram);
    b.Add(kExtShaderObjects, "glCreateShaderObjectARB", kSlot_glCreateShader);
    b.Add(kExtShaderObjects, "glDetachObjectARB", kSlot_glDetachShader);
    b.Add(kExtShaderObjects, "glUseProgramObjectARB", kSlot_glUseProgram);
    b.Add(kExtShaderObjects, "glGetAttachedObjectsARB", kSlot_glGetAttachedShaders);
    b.Slots(kExtShaderObjects,
            {kSlot_glCompileShader, kSlot_glGetActiveUniform, kSlot_glGetShaderSource, kSlot_glGetUniformLocation,
             kSlot_glGetUniformfv, kSlot_glGetUniformiv, kSlot_glLinkProgram, kSlot_glShaderSource},
            "ARB");
    b.Range(kExtShaderObjects, kSlot_glUniform1f, kSlot_glValidateProgram, "ARB");
    b.Range(kExtShaderObjects, kSlot_glDeleteObjectARB, kSlot_glGetObjectParameterivARB, "");

    std::vector<int32_t> vshader = attribs;
    vshader.insert(vshader.end(), queries.begin(), queries.end());
    for (int32_t s : {kSlot_glBindAttribLocation, kSlot_glGetActiveAttrib, kSlot_glGetAttribLocation})
        vshader.push_back(s);
    AddSlots(b, kExtVertexShader, vshader, "");
    AddSlots(b, kExtVertexShader, vshader, "ARB");

    b.Both(kExtBlendColor, {kSlot_glBlendColor}, "EXT");
    b.BothRange(kExtTexture3D, kSlot_glTexImage3D, kSlot_glCopyTexSubImage3D, "EXT");
    b.Both(kExtSubtexture, {kSlot_glTexSubImage1D, kSlot_glTexSubImage2D, kSlot_glTexSubImage3D}, "EXT");
    b.BothRange(kExtHistogram, kSlot_glGetHistogram, kSlot_glResetMinmax, "EXT");
    b.BothRange(kExtConvolution, kSlot_glConvolutionFilter1D, kSlot_glSeparableFilter2D, "EXT");
    b.BothRange(kExtMultiDrawArrays, kSlot_glMultiDrawArrays, kSlot_glMultiDrawElements, "EXT");
    b.Both(kExtBlendEquationSeparate, {kSlot_glBlendEquationSeparate}, "EXT");
    b.Both(kExtBlendFuncSeparate, {kSlot_glBlendFuncSeparate}, "EXT");
    b.Both(kExtVertexArray,
           {kSlot_glArrayElement, kSlot_glColorPointer, kSlot_glDrawArrays, kSlot_glEdgeFlagPointer,
            kSlot_glGetPointerv, kSlot_glIndexPointer, kSlot_glNormalPointer, kSlot_glTexCoordPointer,
            kSlot_glVertexPointer},
           "EXT");
    b.Both(kExtTextureObject,
           {kSlot_glAreTexturesResident, kSlot_glBindTexture, kSlot_glDeleteTextures, kSlot_glGenTextures,
            kSlot_glIsTexture, kSlot_glPrioritizeTextures},
           "EXT");
    b.BothRange(kExtSecondaryColor, kSlot_glSecondaryColor3b, kSlot_glSecondaryColorPointer, "EXT");
    b.BothRange(kExtFogCoord, kSlot_glFogCoordf, kSlot_glFogCoordPointer, "EXT");
    b.Both(kExtPointParameters, {kSlot_glPointParameterf, kSlot_glPointParameterfv}, "EXT");
    // glBlendEquation gets its pair of rows under two extensions, so pruning one leaves the
    // other's rows in place.
    b.Both(kExtBlendSubtract, {kSlot_glBlendEquation}, "EXT");
    b.Both(kExtBlendMinmax, {kSlot_glBlendEquation}, "EXT");
    b.Both(kExtDrawRangeElements, {kSlot_glDrawRangeElements}, "EXT");
    b.Slots(kExtStencilTwoSide, {kSlot_glStencilFuncSeparate, kSlot_glStencilMaskSeparate, kSlot_glStencilOpSeparate},
            "");
    // The ATI spellings lead to the same stubs as the core names above; glStencilMaskSeparate gets
    // none.
    b.Add(kExtSeparateStencil, "glStencilFuncSeparateATI", kSlot_glStencilFuncSeparate);
    b.Add(kExtSeparateStencil, "glStencilOpSeparateATI", kSlot_glStencilOpSeparate);
    b.Range(kExtCompiledVertexArray, kSlot_glLockArraysEXT, kSlot_glUnlockArraysEXT, "");
    b.Range(kExtVertexArrayObjectAti, kSlot_glNewObjectBufferATI, kSlot_glGetVariantArrayObjectivATI, "");
    b.Range(kExtVertexAttribArrayObject, kSlot_glVertexAttribArrayObjectATI, kSlot_glGetVertexAttribArrayObjectivATI,
            "");
    b.Range(kExtElementArray, kSlot_glElementPointerATI, kSlot_glDrawRangeElementArrayATI, "");
    b.Range(kExtVertexShaderExt, kSlot_glVariantbvEXT, kSlot_glGetLocalConstantFloatvEXT, "");
    // A plural spelling that leads to the stub of glDeleteVertexShaderEXT.
    b.Add(kExtVertexShaderExt, "glDeleteVertexShadersEXT", kSlot_glDeleteVertexShaderEXT);
    b.Range(kExtFragmentShaderAti, kSlot_glGenFragmentShadersATI, kSlot_glSetFragmentShaderConstantATI, "");
    b.Slots(kExtStencilTwoSide, {kSlot_glActiveStencilFaceEXT}, "");
    b.Range(kExtBufferRegion, kSlot_glNewBufferRegion, kSlot_glBufferRegionEnabled, "");
    b.Slots(kExtSwapHint, {kSlot_glAddSwapHintRectWIN}, "");
    b.Slots(kExtDepthBounds, {kSlot_glDepthBoundsEXT}, "");
    b.Range(kExtColorTable, kSlot_glColorTable, kSlot_glCopyColorSubTable, "");
    b.Range(kExtFramebufferObject, kSlot_glIsRenderbufferEXT, kSlot_glGenerateMipmapEXT, "");

    t.names.reserve(b.pending.size());
    // All strings are stored before any c_str is taken. A short string can keep its characters
    // inside the string object, so a vector growing after the rows were filled would move them and
    // leave dead pointers.
    for (auto& p : b.pending) t.names.push_back(p.second.first);
    for (size_t i = 0; i < b.pending.size(); ++i) {
        int32_t slot = b.pending[i].second.second;
        // Rows hold stubs, not execute entries, so an address handed out does not depend on the
        // module set in force.
        t.rows.push_back({b.pending[i].first, t.names[i].c_str(), slot < 0 ? nullptr : kStubs[slot]});
    }
    // The end row has no name, so a search must test the extension number before it reads the
    // name.
    t.rows.push_back({kGlProcNameEnd, nullptr, nullptr});
    return t;
}

// The pruning writes the GL table's address column while other threads
// may look names up.
std::mutex g_names_mu;

NameTable& GlNames() {
    static NameTable t = BuildNameTable();
    return t;
}

}  // namespace

const GlProcNameRow* __glProcNameTable() { return GlNames().rows.data(); }

// Entries are only cleared here: a later call with more extensions enabled does not bring an
// address back. The callback runs with the mutex held, so it must not call __glLookupProcName,
// which takes the same non-recursive mutex.
void __glPruneProcNames(bool (*enabled)(int32_t extension)) {
    NameTable& t = GlNames();
    std::lock_guard<std::mutex> lock(g_names_mu);
    for (GlProcNameRow& r : t.rows)
        if (r.extension < kGlProcNameEnd && !enabled(r.extension)) r.entry = nullptr;
}

// The first row whose number reaches end stops the search, so end must lie above the numbers of
// all rows to be searched. With 15 on the GL table, the search would stop at the first glWindowPos
// row (23) and miss what follows.
const void* __glLookupProcName(const GlProcNameRow* table, int32_t end, const char* name) {
    if (!table || !name) return nullptr;
    std::lock_guard<std::mutex> lock(g_names_mu);
    // Testing the number first keeps strcmp away from the null name of the end row. A name listed
    // twice is answered by its first row.
    for (const GlProcNameRow* r = table; r->extension < end; ++r)
        if (std::strcmp(r->name, name) == 0) return r->entry;
    // An unknown name looks the same to the caller as one that was pruned or has no slot.
    return nullptr;
}
