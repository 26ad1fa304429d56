// Buffer objects through the entry stubs: names, data and sub-data at the
// edges, map and unmap, queries, the object-buffer interface, deletion
// while bound or attached in another context, and bad input.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "OpenGLCore/objects/gl_buffer.h"
#include "OpenGLCore/objects/gl_namespace.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"
#include "tests/OpenGLCore/objects/gl_call.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {
namespace {

// Drives the buffer commands through the runtime's entry stubs over a recording back end and
// checks each outcome from three sides: the GL error, the state read by queries or straight from
// the context, and the hook calls the back end logged. The stubs act on whichever context is
// current, so tests with two contexts switch it by hand before each group of calls. Reading the
// error clears it, so a step that provokes one reads it before going on. The hook log builds up
// over a test, which makes the call counts totals and not counts since the last check.
constexpr GLenum kArray = 0x8892, kElement = 0x8893, kStatic = 0x88E4, kDynamicDraw = 0x88E8;
constexpr GLenum kWriteOnly = 0x88B9, kReadWrite = 0x88BA;
constexpr GLenum kSize = 0x8764, kUsage = 0x8765, kAccess = 0x88BB, kMapped = 0x88BC, kMapPointer = 0x88BD;
constexpr GLenum kStaticAti = 0x8760, kDynamicAti = 0x8761, kElementAti = 0x8768, kArrayObjectBuffer = 0x8766;
constexpr GLenum kArrayObjectOffset = 0x8767, kVertexArray = 0x8074, kFloat = 0x1406, kUnsignedShort = 0x1403;

void Gen(GLsizei n, GLuint* names) { GlCall(kSlot_glGenBuffers, n, names); }
void Bind(GLenum target, GLuint name) { GlCall(kSlot_glBindBuffer, target, name); }
void Data(GLenum target, intptr_t size, const void* data, GLenum usage) {
    GlCall(kSlot_glBufferData, target, size, data, usage);
}
void SubData(GLenum target, intptr_t offset, intptr_t size, const void* data) {
    GlCall(kSlot_glBufferSubData, target, offset, size, data);
}
void GetSubData(GLenum target, intptr_t offset, intptr_t size, void* data) {
    GlCall(kSlot_glGetBufferSubData, target, offset, size, data);
}
// The result starts at -7, which no test expects, so a query that fails without writing cannot
// pass for a real answer such as 0.
GLint Param(GLenum target, GLenum pname) {
    GLint v = -7;
    GlCall(kSlot_glGetBufferParameteriv, target, pname, &v);
    return v;
}
// The by-value parameter serves as the array of one name; the cast makes the deduced argument type
// the const pointer that the entry point takes.
void Delete(GLuint name) { GlCall(kSlot_glDeleteBuffers, GLsizei{1}, static_cast<const GLuint*>(&name)); }
GLboolean IsBuffer(GLuint name) { return GlCall<GLboolean>(kSlot_glIsBuffer, name); }

// The back end is declared before the context, so it is in place when the context is created and
// still there when the context is destroyed.
class GlBufferTest : public ::testing::Test {
protected:
    // An answer of 1 counts as success from the data, sub-data and unmap hooks. A test that wants
    // a refusal asks for it with FailHook.
    GlBufferTest() {
        for (uint32_t k : {kHookBufferData, kHookBufferSubData, kHookBufferUnmap}) backend.SetAnswer(k, 1);
    }
    // Index 0 is the array target and 1 the element target, in the fixture's own context even when
    // another one is current. The result is null when nothing is bound.
    GlBufferObject* Bound(uint32_t t) { return c.ctx->buffers.bound[t]; }
    GlRecordingBackEnd backend;
    GlTestContext c;
};

// A generated name counts as a buffer at once: 2 is never bound here and IsBuffer already holds
// for it, while 3, not yet handed out, and the reserved 0 do not.
TEST_F(GlBufferTest, NamesAreUsedFromGenerationOn) {
    GLuint names[2] = {};
    Gen(2, names);
    EXPECT_EQ(names[0], 1u);
    EXPECT_EQ(names[1], 2u);
    EXPECT_TRUE(IsBuffer(2));
    EXPECT_FALSE(IsBuffer(3));
    EXPECT_FALSE(IsBuffer(0));
    Gen(-1, names);
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    GlCall(kSlot_glDeleteBuffers, GLsizei{-1}, static_cast<const GLuint*>(names));
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    // A bind of a name never generated makes it used.
    Bind(kArray, 40);
    EXPECT_TRUE(IsBuffer(40));
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    // One bind in total: generating names and the two refused calls reached this hook not at all,
    // and only the bind of 40 did, with the object's address.
    auto binds = backend.CallsOf(kHookBufferBind);
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_EQ(binds[0].a, reinterpret_cast<uintptr_t>(Bound(0)));
    EXPECT_EQ(binds[0].b, 0u);
}

TEST_F(GlBufferTest, DataSubDataAndGetSubDataAtTheEdges) {
    Bind(kArray, 1);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Data(kArray, 8, bytes, kStatic);
    ASSERT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_EQ(Param(kArray, kSize), 8);
    ASSERT_EQ(backend.CallsOf(kHookBufferData).size(), 1u);

    const uint8_t nine = 9;
    // Offset 7 plus size 1 ends exactly at the size, 8, so this is the last non-empty range that
    // fits.
    SubData(kArray, 7, 1, &nine);  // the last byte
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_EQ(Bound(0)->data[7], 9);
    auto sub = backend.CallsOf(kHookBufferSubData);
    ASSERT_EQ(sub.size(), 1u);
    const auto* range = reinterpret_cast<const uintptr_t*>(sub[0].c);
    (void)range;  // read during the call only
    // The hook is handed the caller's own pointer, not an address inside the buffer's copy.
    EXPECT_EQ(sub[0].d, reinterpret_cast<uintptr_t>(&nine));

    struct Bad {
        intptr_t offset, size;
    };
    // Against a size of 8, the first two ranges both end at 9, and the next two have a negative
    // part. In the last two, offset plus size is INTPTR_MAX + 1, which a signed sum cannot hold,
    // so the bounds check must refuse them without relying on that sum.
    for (Bad b : {Bad{7, 2}, Bad{8, 1}, Bad{-1, 1}, Bad{0, -1}, Bad{INTPTR_MAX, 1}, Bad{1, INTPTR_MAX}}) {
        SubData(kArray, b.offset, b.size, &nine);
        EXPECT_EQ(GlError(), GL_INVALID_VALUE) << b.offset << "+" << b.size;
        // The destination is null on purpose: the range has to be refused before anything is
        // written through it.
        GetSubData(kArray, b.offset, b.size, nullptr);
        EXPECT_EQ(GlError(), GL_INVALID_VALUE) << b.offset << "+" << b.size;
    }
    // Still the single call from the good update above, so no refused range got as far as the back
    // end.
    EXPECT_EQ(backend.CallsOf(kHookBufferSubData).size(), 1u);
    uint8_t out[2] = {};
    GetSubData(kArray, 7, 1, out);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    // Reading back is passed on to a hook together with the caller's destination. What lands in
    // the two bytes is not checked here.
    auto get = backend.CallsOf(kHookBufferGetSubData);
    ASSERT_EQ(get.size(), 1u);
    EXPECT_EQ(get[0].c, reinterpret_cast<uintptr_t>(out));
    SubData(kArray, 8, 0, &nine);  // an empty range at the end is inside
    EXPECT_EQ(GlError(), GL_NO_ERROR);
}

TEST_F(GlBufferTest, DataOfSizeZeroFreesTheCopyAndStillTellsTheBackEnd) {
    Bind(kElement, 3);
    Data(kElement, 16, nullptr, kDynamicDraw);
    ASSERT_NE(Bound(1)->data, nullptr);
    // Size 0 is a valid request and not an error: the 16-byte copy goes, the new usage is still
    // recorded, and the hook hears of this call as it did of the first, hence two calls.
    Data(kElement, 0, nullptr, kStatic);
    EXPECT_EQ(Bound(1)->data, nullptr);
    EXPECT_EQ(Param(kElement, kSize), 0);
    EXPECT_EQ(Param(kElement, kUsage), static_cast<GLint>(kStatic));
    EXPECT_EQ(backend.CallsOf(kHookBufferData).size(), 2u);
}

TEST_F(GlBufferTest, DataFailures) {
    // Bind before arming the allocation failure: binding a new name allocates the object itself
    // and would otherwise use up the failure meant for the data copy.
    Bind(kArray, 1);
    // The copy cannot be allocated: the hook is still called, size 0.
    GlRecordingBackEnd::FailAllocation(1);
    Data(kArray, 64, nullptr, kStatic);
    EXPECT_EQ(GlError(), GL_OUT_OF_MEMORY);
    EXPECT_EQ(Bound(0)->size, 0u);
    EXPECT_EQ(Bound(0)->data_valid, 0);
    EXPECT_EQ(backend.CallsOf(kHookBufferData).size(), 1u);
    // The back end refuses: out of memory, the size stays.
    backend.FailHook(kHookBufferData);
    // Unlike the failed allocation, which leaves size 0, a refusal by the back end leaves the new
    // size of 64; in both cases the valid byte is 0.
    Data(kArray, 64, nullptr, kStatic);
    EXPECT_EQ(GlError(), GL_OUT_OF_MEMORY);
    EXPECT_EQ(Bound(0)->size, 64u);
    EXPECT_EQ(Bound(0)->data_valid, 0);
    // A sub-data hook failing clears the valid byte without an error.
    backend.FailHook(kHookBufferSubData);
    // The earlier refusal held for one call only: this upload succeeds and sets the valid byte,
    // which gives the failing sub-data below something to clear.
    Data(kArray, 64, nullptr, kStatic);
    EXPECT_EQ(Bound(0)->data_valid, 1);
    uint8_t b = 1;
    SubData(kArray, 0, 1, &b);
    EXPECT_EQ(Bound(0)->data_valid, 0);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
}

TEST_F(GlBufferTest, MapOnceThenUnmap) {
    Bind(kArray, 1);
    Data(kArray, 4, nullptr, kStatic);
    // The map hook's answer is what glMapBuffer returns. It can be set only after the data call,
    // which creates the copy whose address it holds.
    backend.SetAnswer(kHookBufferMap, reinterpret_cast<uintptr_t>(Bound(0)->data));
    void* p = GlCall<void*>(kSlot_glMapBuffer, kArray, kWriteOnly);
    EXPECT_EQ(p, Bound(0)->data);
    EXPECT_EQ(Param(kArray, kMapped), 1);
    EXPECT_EQ(Param(kArray, kAccess), static_cast<GLint>(kWriteOnly));
    void* q = nullptr;
    GlCall(kSlot_glGetBufferPointerv, kArray, kMapPointer, &q);
    EXPECT_EQ(q, p);
    // The refused second map leaves the first one in force: the sub-data calls below are still
    // blocked, and the first unmap still returns 1.
    EXPECT_EQ(GlCall<void*>(kSlot_glMapBuffer, kArray, kReadWrite), nullptr);
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
    uint8_t b = 0;
    SubData(kArray, 0, 1, &b);  // blocked while mapped
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
    GetSubData(kArray, 0, 1, &b);
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
    EXPECT_EQ(GlCall<GLboolean>(kSlot_glUnmapBuffer, kArray), 1);
    EXPECT_EQ(Param(kArray, kMapped), 0);
    EXPECT_EQ(GlCall<GLboolean>(kSlot_glUnmapBuffer, kArray), 0);
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
    // Tried after the unmap, so the error can only come from the access value and not from a
    // buffer that is already mapped.
    EXPECT_EQ(GlCall<void*>(kSlot_glMapBuffer, kArray, GLenum{0x1234}), nullptr);
    EXPECT_EQ(GlError(), GL_INVALID_ENUM);
}

TEST_F(GlBufferTest, BadInputGetsTheExpectedErrors) {
    // The call is a plain function pointer, so the lambdas capture nothing and reach the context
    // only through the stubs, as the current one.
    struct Case {
        const char* what;
        void (*call)();
        GLenum error;
    };
    const Case cases[] = {
        {"bad target", [] { Bind(0x8894, 1); }, GL_INVALID_ENUM},
        {"data with nothing bound", [] { Data(kArray, 4, nullptr, kStatic); }, GL_INVALID_OPERATION},
        {"bad usage", [] { Bind(kArray, 1); Data(kArray, 4, nullptr, 0x88E3); }, GL_INVALID_ENUM},
        {"negative size", [] { Bind(kArray, 1); Data(kArray, -4, nullptr, kStatic); }, GL_INVALID_VALUE},
        {"query with nothing bound", [] { Param(kElement, kSize); }, GL_INVALID_OPERATION},
        {"bad query", [] { Bind(kArray, 1); Param(kArray, 0x1234); }, GL_INVALID_ENUM},
        {"bad pointer query", [] { void* p; GlCall(kSlot_glGetBufferPointerv, kArray, kSize, &p); }, GL_INVALID_ENUM},
        {"object buffer of size 0", [] { GlCall<GLuint>(kSlot_glNewObjectBufferATI, GLsizei{0}, nullptr, kStaticAti); },
         GL_INVALID_VALUE},
        {"object buffer query of another pname",
         [] {
             // The object buffer is a real one, so the error must come from the pname and not from
             // the name.
             GLuint n = GlCall<GLuint>(kSlot_glNewObjectBufferATI, GLsizei{4}, nullptr, kStaticAti);
             GLint v;
             GlCall(kSlot_glGetObjectBufferivATI, n, kMapped, &v);
         },
         GL_INVALID_VALUE},
        {"array object of no buffer",
         [] { GlCall(kSlot_glArrayObjectATI, kVertexArray, GLint{3}, kFloat, GLsizei{0}, GLuint{77}, GLuint{0}); },
         GL_INVALID_VALUE},
        {"element array disabled", [] { GlCall(kSlot_glDrawElementArrayATI, GLenum{4}, GLsizei{3}); },
         GL_INVALID_OPERATION},
    };
    for (const Case& k : cases) {
        k.call();
        EXPECT_EQ(GlError(), k.error) << k.what;
        // Undo the array binding a case may have made, then drop any error left over, so that one
        // case cannot supply the binding or the error of the next.
        Bind(kArray, 0);
        GlError();
    }
    // Inside glBegin/glEnd.
    c.ctx->imm.begin_mode = 1;
    EXPECT_FALSE(IsBuffer(1));
    // Leave the begin state before reading the error, because glGetError is itself not allowed
    // between glBegin and glEnd.
    c.ctx->imm.begin_mode = 0;
    EXPECT_EQ(GlError(), GL_INVALID_OPERATION);
}

TEST_F(GlBufferTest, ExtremeNamesAndABindThatCannotAllocate) {
    Bind(kArray, 0xFFFFFFFFu);
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    EXPECT_EQ(c.ctx->buffers.bound_name[0], 0xFFFFFFFFu);
    EXPECT_TRUE(IsBuffer(0xFFFFFFFFu));
    auto* ns = static_cast<GlNamespace*>(c.ctx->ns.buffers);
    EXPECT_EQ(ns->direct, nullptr);  // the name went to the chains, no table of 2^32 entries
    Bind(kArray, 0);
    EXPECT_EQ(Bound(0), nullptr);
    Delete(0xFFFFFFFFu);
    EXPECT_FALSE(IsBuffer(0xFFFFFFFFu));
    Bind(kArray, 5);
    GlBufferObject* five = Bound(0);
    GlRecordingBackEnd::FailAllocation(1);
    // Name 6 needs a new object and the allocation fails. The bind must then change nothing:
    // object and name of the old binding stay paired at 5, and 6 does not become a used name.
    Bind(kArray, 6);
    EXPECT_EQ(GlError(), GL_OUT_OF_MEMORY);
    EXPECT_EQ(Bound(0), five);
    EXPECT_EQ(c.ctx->buffers.bound_name[0], 5u);
    EXPECT_FALSE(IsBuffer(6));
}

TEST_F(GlBufferTest, DeletingTheBoundBufferUnbindsAndDetachesArrays) {
    Bind(kArray, 2);
    // Attaching takes the buffer now bound to the array target. The reference count covers
    // attached arrays only: slots 0 and 3 give 2, and the binding itself adds nothing.
    __glAttachArrayBuffer(c.ctx, 0);
    __glAttachArrayBuffer(c.ctx, 3);
    EXPECT_EQ(Bound(0)->array_refs, 2u);
    Delete(2);
    EXPECT_EQ(Bound(0), nullptr);
    EXPECT_EQ(c.ctx->buffers.bound_name[0], 0u);
    for (uint32_t s : {0u, 3u}) {
        EXPECT_EQ(c.ctx->buffers.array_object[s], nullptr);
        EXPECT_EQ(c.ctx->buffers.array_name[s], 0u);
    }
    EXPECT_FALSE(IsBuffer(2));
    // Three uses ended, the binding and two arrays, yet the back end is told of one deletion.
    EXPECT_EQ(backend.CallsOf(kHookBufferDelete).size(), 1u);
}

TEST_F(GlBufferTest, ObjectBuffers) {
    uint8_t bytes[16] = {};
    // Binding 9 first shows two things at once: the new object buffer must pick a name not in use,
    // and creating it does not restore the earlier array binding.
    Bind(kArray, 9);
    GLuint n = GlCall<GLuint>(kSlot_glNewObjectBufferATI, GLsizei{16}, static_cast<const void*>(bytes), kDynamicAti);
    EXPECT_NE(n, 0u);
    EXPECT_NE(n, 9u);
    EXPECT_EQ(c.ctx->buffers.bound_name[0], 0u);  // left at 0, whatever it was
    GLint usage = 0, size = 0;
    GlCall(kSlot_glGetObjectBufferivATI, n, kUsage, &usage);
    GlCall(kSlot_glGetObjectBufferivATI, n, kSize, &size);
    EXPECT_EQ(usage, static_cast<GLint>(kDynamicAti));
    EXPECT_EQ(size, 16);
    GLfloat fsize = 0;
    GlCall(kSlot_glGetObjectBufferfvATI, n, kSize, &fsize);
    EXPECT_EQ(fsize, 16.0f);
    EXPECT_TRUE(GlCall<GLboolean>(kSlot_glIsObjectBufferATI, n));

    // The element array of the object-buffer interface.
    GlCall(kSlot_glArrayObjectATI, kElementAti, GLint{1}, kUnsignedShort, GLsizei{0}, n, GLuint{6});
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    void* p = nullptr;
    // The offset given to the element array comes back from this pointer query as an address, 6,
    // though the buffer was never mapped.
    GlCall(kSlot_glGetBufferPointerv, kElement, kMapPointer, &p);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p), 6u);
    GLint v = -1;
    GlCall(kSlot_glGetArrayObjectivATI, kElementAti, kArrayObjectBuffer, &v);
    EXPECT_EQ(v, static_cast<GLint>(n));
    GlCall(kSlot_glGetArrayObjectivATI, kElementAti, kArrayObjectOffset, &v);
    EXPECT_EQ(v, 6);
    GlCall(kSlot_glGetArrayObjectivATI, kElementAti, kSize, &v);
    EXPECT_EQ(GlError(), GL_INVALID_ENUM);
    // A pointer to client memory replaces the object buffer as the element source, so the element
    // binding becomes null and the buffer query answers 0.
    GlCall(kSlot_glElementPointerATI, kUnsignedShort, static_cast<const void*>(bytes));
    EXPECT_EQ(c.ctx->buffers.bound[1], nullptr);
    GlCall(kSlot_glGetArrayObjectivATI, kElementAti, kArrayObjectBuffer, &v);
    EXPECT_EQ(v, 0);

    uint8_t upd[4] = {9, 9, 9, 9};
    // 12 + 4 = 16 ends exactly at the buffer's size and is accepted; 13 + 4 = 17 below is one byte
    // too far.
    GlCall(kSlot_glUpdateObjectBufferATI, n, GLuint{12}, GLsizei{4}, static_cast<const void*>(upd), GLenum{0});
    EXPECT_EQ(GlError(), GL_NO_ERROR);
    GlCall(kSlot_glUpdateObjectBufferATI, n, GLuint{13}, GLsizei{4}, static_cast<const void*>(upd), GLenum{0});
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    EXPECT_EQ(c.ctx->buffers.bound_name[0], 0u);
    GlCall(kSlot_glFreeObjectBufferATI, n);
    EXPECT_FALSE(GlCall<GLboolean>(kSlot_glIsObjectBufferATI, n));
}

TEST_F(GlBufferTest, VariantAndAttributeArraysInObjectBuffers) {
    // One variant symbol whose generic attribute (the register field after
    // the flag word) is 3.
    alignas(4) uint8_t symbol[16] = {};
    symbol[4] = 3;
    // The symbol is planted straight into the context's table, with entry 0 as the highest one,
    // instead of being created by GL commands.
    c.ctx->vtx->symbols.table[0] = symbol;
    c.ctx->vtx->symbols.highest[0] = 0;
    const GLuint id = 0x20000000u;
    GLuint n = GlCall<GLuint>(kSlot_glNewObjectBufferATI, GLsizei{64}, nullptr, kStaticAti);
    GlCall(kSlot_glVariantArrayObjectATI, id, kFloat, GLsizei{16}, n, GLuint{8});
    ASSERT_EQ(GlError(), GL_NO_ERROR);
    GLint v = -1;
    GlCall(kSlot_glGetVariantArrayObjectivATI, id, kArrayObjectBuffer, &v);
    EXPECT_EQ(v, static_cast<GLint>(n));
    GlCall(kSlot_glGetVariantArrayObjectivATI, id, kArrayObjectOffset, &v);
    EXPECT_EQ(v, 8);
    GlCall(kSlot_glGetVertexAttribArrayObjectivATI, GLuint{3}, kArrayObjectBuffer, &v);
    EXPECT_EQ(v, static_cast<GLint>(n));  // the variant's generic array
    EXPECT_EQ(c.ctx->buffers.bound_name[0], 0u);  // the array-buffer binding is left at 0
    // With 0 as the highest entry, the id one above the planted symbol has nothing behind it.
    GlCall(kSlot_glGetVariantArrayObjectivATI, id + 1, kArrayObjectBuffer, &v);
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);  // no such variant
    GlCall(kSlot_glGetVertexAttribArrayObjectivATI, GLuint{16}, kArrayObjectBuffer, &v);
    EXPECT_EQ(GlError(), GL_INVALID_VALUE);
    GlCall(kSlot_glVertexAttribArrayObjectATI, GLuint{2}, GLint{4}, GLenum{0x1409}, GLboolean{0}, GLsizei{0}, n,
           GLuint{0});
    EXPECT_EQ(GlError(), GL_INVALID_ENUM);  // past GL_DOUBLE
    // Take the local block out again: the fixture destroys the context after this function has
    // returned, when the block no longer exists.
    c.ctx->vtx->symbols.table[0] = nullptr;
}

// Two contexts sharing their objects, the first current.
class GlBufferSharingTest : public GlBufferTest {
protected:
    // Sharing joins the buffer namespace, while each context keeps its own bindings. The context
    // to start from is set explicitly, whatever creating the second one left current.
    void SetUp() override {
        ASSERT_EQ(b.ctx->methods.share_lists(b.ctx, c.ctx), 1);
        ASSERT_EQ(b.ctx->ns.buffers, c.ctx->ns.buffers);
        __glSetCurrentContext(c.ctx);
    }
    // Declared in the derived class, so it is destroyed before the first context and the back end.
    GlTestContext b;
};

TEST_F(GlBufferSharingTest, DeletePendingUntilTheOtherContextUnbinds) {
    Bind(kArray, 4);
    // Kept so that the object can be examined once this context no longer binds it; the other
    // context's binding keeps it alive until the unbind at the end.
    GlBufferObject* four = Bound(0);
    __glSetCurrentContext(b.ctx);
    Bind(kElement, 4);  // bound to the other target there
    __glSetCurrentContext(c.ctx);
    Delete(4);
    EXPECT_EQ(Bound(0), nullptr);
    EXPECT_TRUE(IsBuffer(4));  // still used: the other context has it bound
    EXPECT_TRUE(four->flags & kGlObjectDeletePending);
    EXPECT_TRUE(backend.CallsOf(kHookBufferDelete).empty());
    __glSetCurrentContext(b.ctx);
    EXPECT_EQ(b.ctx->buffers.bound[1], four);
    // This drops the last use, so the pending deletion is carried out here: the name becomes free
    // and the delete hook runs, once. The saved pointer is not read after this.
    Bind(kElement, 0);
    EXPECT_FALSE(IsBuffer(4));
    EXPECT_EQ(backend.CallsOf(kHookBufferDelete).size(), 1u);
}

TEST_F(GlBufferSharingTest, ABufferAttachedToAnotherContextsArrayStays) {
    __glSetCurrentContext(b.ctx);
    Bind(kArray, 8);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    Data(kArray, 4, bytes, kStatic);
    __glAttachArrayBuffer(b.ctx, 0);
    // Unbinding leaves the attached array as the buffer's only user, so what follows tests the
    // attachment and not the binding.
    Bind(kArray, 0);  // the array still holds it
    __glSetCurrentContext(c.ctx);
    Delete(8);
    GlBufferObject* eight = b.ctx->buffers.array_object[0];
    ASSERT_NE(eight, nullptr);
    EXPECT_TRUE(eight->flags & kGlObjectDeletePending);
    EXPECT_EQ(eight->data[3], 4);  // still readable by the other context's draws
    __glSetCurrentContext(b.ctx);
    // Detaching the last array completes the deletion, just as unbinding does for a buffer that is
    // only bound.
    __glDetachArrayBuffer(b.ctx, 0);
    EXPECT_FALSE(IsBuffer(8));
    EXPECT_EQ(backend.CallsOf(kHookBufferDelete).size(), 1u);
}

TEST_F(GlBufferSharingTest, DestroyingOneContextLeavesTheOthersObjects) {
    __glSetCurrentContext(b.ctx);
    Bind(kArray, 3);
    Data(kArray, 4, nullptr, kStatic);
    b.ctx->methods.destroy(b.ctx);
    // Clear the holder's pointer, since the context it named has just been destroyed.
    b.ctx = nullptr;
    __glSetCurrentContext(c.ctx);
    EXPECT_TRUE(IsBuffer(3));
    // Binding the name again must find the object made in the destroyed context, so its size is
    // still 4; a fresh object would not have it.
    Bind(kArray, 3);
    EXPECT_EQ(Param(kArray, kSize), 4);
    auto* three = Bound(0);
    ASSERT_NE(three, nullptr);
    // Contexts using the object are kept as a linked list of records. After the bind above, the
    // surviving context's record must be the only one.
    ASSERT_NE(three->head.in_use, nullptr);
    EXPECT_EQ(three->head.in_use->context, c.ctx);
    EXPECT_EQ(three->head.in_use->next, nullptr);
    EXPECT_EQ(three->head.idle, nullptr);  // the gone context left no record
}

}  // namespace
}  // namespace nivra_test
