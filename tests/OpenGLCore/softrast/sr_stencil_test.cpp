// Stencil records and tables: every operation against every function with
// value masks and write mask 0x0F, by table against the GL rules worked out
// here, through the tables and through the per-fragment chain on the
// depth-stencil words; stencil bits below 8; the refused 16-bit depth
// layout; the tables' allocation failure.
#include "tests/OpenGLCore/softrast/sr_store_fixture.h"

namespace nivra_test {
namespace {

const GLenum kFuncs[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
const GLenum kOps[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_INCR_WRAP, GL_DECR, GL_DECR_WRAP, GL_INVERT};

// The GL stencil test: (ref & mask) op (stored & mask).
bool TestPasses(GLenum func, uint32_t ref, uint32_t mask, uint32_t stored) {
    const uint32_t r = ref & mask, v = stored & mask;
    switch (func) {
    case GL_NEVER: return false;
    case GL_LESS: return r < v;
    case GL_EQUAL: return r == v;
    case GL_LEQUAL: return r <= v;
    case GL_GREATER: return r > v;
    case GL_NOTEQUAL: return r != v;
    case GL_GEQUAL: return r >= v;
    default: return true;
    }
}

// The GL stencil operation on b bits under a write mask.
uint32_t Operate(GLenum op, uint32_t v, uint32_t ref, uint32_t write_mask, uint32_t bits) {
    const uint32_t top = (1u << bits) - 1;
    int64_t d = v;
    switch (op) {
    case GL_ZERO: d = 0; break;
    case GL_REPLACE: d = ref; break;
    case GL_INCR: d = v == top ? top : v + 1; break;
    case GL_DECR: d = v == 0 ? 0 : v - 1; break;
    case GL_INVERT: d = ~v; break;
    case GL_INCR_WRAP: d = (v + 1) % (top + 1); break;
    case GL_DECR_WRAP: d = (int64_t(v) + top) % (top + 1); break;
    default: break;
    }
    const uint32_t wm = write_mask & top;
    return (v & ~wm) | (uint32_t(d) & wm);
}

class SoftStencilTest : public SoftStoreTest {
public:
    SoftStencilTest() : SoftStoreTest(StoreOptions(false)) {}
};

TEST_F(SoftStencilTest, EveryOperationAgainstEveryFunctionByTable) {
    enable(GL_STENCIL_TEST);
    struct Masks {
        uint32_t ref, value_mask, write_mask;
    } masks[] = {{3, 0xFF, 0xFF}, {0xAB, 0xFF, 0x0F}, {0x35, 0x0F, 0x0F}, {0x80, 0xF0, 0xFF}};
    const uint32_t stored[] = {0, 1, 3, 4, 0x5C, 0x7F, 0x80, 0xFE, 0xFF};
    for (const Masks& m : masks)
        for (GLenum func : kFuncs)
            for (size_t k = 0; k < 8; ++k) {
                // The three operations take three different ops of the list.
                const GLenum fail = kOps[k], zfail = kOps[(k + 3) % 8], zpass = kOps[(k + 5) % 8];
                stencil_func(func, GLint(m.ref), m.value_mask);
                stencil_op(fail, zfail, zpass);
                stencil_mask(m.write_mask);
                Revalidate();
                ASSERT_EQ(s()->fragmentFn, &__glSoftFragClipStencil);
                const uint8_t* test = __glSoftStencilTable(s(), 0);
                ASSERT_NE(test, nullptr);
                const uint8_t* ops[3] = {__glSoftStencilTable(s(), 1), __glSoftStencilTable(s(), 2),
                                         __glSoftStencilTable(s(), 3)};
                for (uint32_t v = 0; v < 256; ++v) {
                    ASSERT_EQ(test[v] != 0, TestPasses(func, m.ref, m.value_mask, v)) << func << " " << v;
                    ASSERT_EQ(ops[0][v], Operate(fail, v, m.ref, m.write_mask, 8)) << fail << " " << v;
                    ASSERT_EQ(ops[1][v], Operate(zfail, v, m.ref, m.write_mask, 8)) << zfail << " " << v;
                    ASSERT_EQ(ops[2][v], Operate(zpass, v, m.ref, m.write_mask, 8)) << zpass << " " << v;
                }
                // Through the fragment chain (no depth test: a pass is the
                // depth-pass operation), on a word whose depth bits stay.
                Put(2, 7, 3, 0);
                for (uint32_t v : stored) {
                    SCOPED_TRACE(testing::Message() << std::hex << "func " << func << " ops " << fail << " " << zpass
                                                    << " ref " << m.ref << " stored " << v);
                    Put(6, 7, 3, (v << 24) | 0x123456);
                    Put(2, 7, 3, 0);
                    SoftFragment f{7, 3, 0, {10, 20, 30, 255}};
                    s()->fragmentFn(ctx(), Draw(), &f);
                    const bool pass = TestPasses(func, m.ref, m.value_mask, v);
                    const uint32_t after = Operate(pass ? zpass : fail, v, m.ref, m.write_mask, 8);
                    EXPECT_EQ(Get(6, 7, 3), (after << 24) | 0x123456);
                    EXPECT_EQ(Get(2, 7, 3) != 0, pass);
                }
            }
}

TEST_F(SoftStencilTest, TheDepthResultPicksTheOperation) {
    enable(GL_STENCIL_TEST);
    enable(GL_DEPTH_TEST);
    depth_func(GL_LESS);
    stencil_func(GL_ALWAYS, 0x40, 0xFF);
    stencil_op(GL_ZERO, GL_INCR, GL_REPLACE);
    Revalidate();
    ASSERT_EQ(s()->fragmentFn, &__glSoftFragClipStencilDepth);
    Put(6, 2, 2, (7u << 24) | 1000);
    SoftFragment f{2, 2, 2000u << 8, {1, 2, 3, 4}};
    s()->fragmentFn(ctx(), Draw(), &f);  // depth fails: INCR
    EXPECT_EQ(Get(6, 2, 2), (8u << 24) | 1000);
    f.depth = 10u << 8;
    s()->fragmentFn(ctx(), Draw(), &f);  // depth passes: REPLACE, and the depth written under the stencil byte
    EXPECT_EQ(Get(6, 2, 2), (0x40u << 24) | 10);
    // The edge cases of the wrap and saturate pairs.
    const struct {
        GLenum op;
        uint32_t v, after;
    } ends[] = {{GL_INCR, 255, 255}, {GL_INCR_WRAP, 255, 0}, {GL_DECR, 0, 0}, {GL_DECR_WRAP, 0, 255}};
    for (const auto& e : ends) {
        uint8_t table[256];
        __glSoftBuildStencilOpTable(table, e.op, 0, 0xFF, 0xFF);
        EXPECT_EQ(table[e.v], e.after) << e.op;
    }
    uint8_t table[256];
    __glSoftBuildStencilOpTable(table, GL_REPLACE, 0xAB, 0x0F, 0xFF);
    EXPECT_EQ(table[0x5C], 0x5B);
}

TEST_F(SoftStencilTest, StoreAndFetchTouchOnlyTheStencilByte) {
    stencil_mask(0x0F);
    Revalidate();
    SoftStencilBuffer* st = Stencil();
    ASSERT_TRUE(__glSoftStencilServed(st));
    Put(6, 1, 1, 0xA0ABCDEF);
    __glSoftStoreStencil(ctx(), st, 1, 1, 0x37);
    EXPECT_EQ(Get(6, 1, 1), 0xA7ABCDEFu);
    EXPECT_EQ(__glSoftFetchStencil(st, 1, 1), 0xA7);
}

class SoftStencilBitsTest : public SoftStoreTest {
public:
    SoftStencilBitsTest() : SoftStoreTest(StoreOptions(false, 24, 4)) {}
};

// With 4 stencil bits every result stays below 16, and INVERT and the wraps
// never reach the bits above them.
TEST_F(SoftStencilBitsTest, ResultsWrapAndSaturateWithinTheStencilBits) {
    enable(GL_STENCIL_TEST);
    for (GLenum op : kOps) {
        stencil_func(GL_NEVER, 9, 0xFF);
        stencil_op(op, GL_KEEP, GL_KEEP);
        stencil_mask(0xFF);
        Revalidate();
        const uint8_t* t = __glSoftStencilTable(s(), 1);
        ASSERT_NE(t, nullptr);
        for (uint32_t v = 0; v < 16; ++v) {
            EXPECT_EQ(t[v], Operate(op, v, 9, 0xFF, 4)) << op << " " << v;
            EXPECT_LT(t[v], 16) << op << " " << v;
        }
        // A byte with bits above the four keeps them.
        EXPECT_EQ(t[0xF3] & 0xF0, 0xF0) << op;
    }
    // GL_LESS against the value mask of the four bits.
    stencil_func(GL_LESS, 3, 0xFF);
    Revalidate();
    for (uint32_t v = 0; v < 16; ++v) EXPECT_EQ(__glSoftStencilTable(s(), 0)[v] != 0, v > 3) << v;
}

class SoftStencilShallowDepthTest : public SoftStoreTest {
public:
    SoftStencilShallowDepthTest() : SoftStoreTest(StoreOptions(false, 16, 8)) {}
};

// The stencil byte lives in a 32-bit word: over a 16-bit depth buffer it
// would be written past the pixel, so the stencil test is never turned on.
TEST_F(SoftStencilShallowDepthTest, StencilOverA16BitDepthBufferIsRefused) {
    enable(GL_STENCIL_TEST);
    enable(GL_DEPTH_TEST);
    Revalidate();
    EXPECT_FALSE(__glSoftStencilServed(Stencil()));
    EXPECT_EQ(s()->modeWord & kModeStencil, 0u);
    EXPECT_NE(s()->modeWord & kModeDepth, 0u);
    EXPECT_EQ(s()->fragmentFn, &__glSoftFragClipDepth);
}

TEST_F(SoftStencilTest, WithoutTablesNothingPassesAndTheNextValidationRetries) {
    enable(GL_STENCIL_TEST);
    stencil_func(GL_ALWAYS, 1, 0xFF);
    ctx()->os.free(ctx(), s()->stencilTables);
    s()->stencilTables = nullptr;
    GlRecordingBackEnd::FailAllocation(1);
    Revalidate();
    GlRecordingBackEnd::FailAllocation(0);
    EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(s()->stencilTables, nullptr);
    EXPECT_FALSE(__glSoftTestStencil(ctx(), Stencil(), 0, 0));
    Put(2, 0, 0, 0);
    SoftFragment f{0, 0, 0, {9, 9, 9, 9}};
    s()->fragmentFn(ctx(), Draw(), &f);
    EXPECT_EQ(Get(2, 0, 0), 0u);
    stencil_func(GL_ALWAYS, 2, 0xFF);
    Revalidate();
    EXPECT_NE(s()->stencilTables, nullptr);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    s()->fragmentFn(ctx(), Draw(), &f);
    EXPECT_NE(Get(2, 0, 0), 0u);
}

// The tables are each context's own: a second context on the drawable
// with another stencil function leaves this one's tables as they were.
TEST_F(SoftStencilTest, TwoContextsOnOneDrawableKeepTheirOwnTables) {
    enable(GL_STENCIL_TEST);
    stencil_func(GL_NEVER, 0, 0xFF);
    Revalidate();
    {
        GlTestContext other{drawable.cfg};
        ASSERT_NE(other.ctx, nullptr);
        other.ctx->draw_drawable = other.ctx->read_drawable = &drawable.d;
        ASSERT_EQ(other.ctx->soft.make_current(other.ctx, 0, 0, 0, 0), 1u);
        stencil_func(GL_ALWAYS, 0, 0xFF);  // on the current context: the other one
        enable(GL_STENCIL_TEST);
        if (other.ctx->imm.deferred & 0x1) __glApplyRequestedEnables(other.ctx);
        __glValidateState(other.ctx);
        __glSoftValidate(other.ctx);
        const SoftRasterState* o = SoftState(other.ctx);
        ASSERT_NE(o->stencilTables, nullptr);
        EXPECT_EQ(__glSoftStencilTable(o, 0)[0], 1);
    }
    __glSetCurrentContext(ctx());
    EXPECT_EQ(__glSoftStencilTable(s(), 0)[0], 0);  // this context's GL_NEVER is untouched
}

}  // namespace
}  // namespace nivra_test
