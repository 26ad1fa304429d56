// Matrix stacks and transforms through the entry stubs: kinds, the product
// with the projection, serials, push and pop, errors, and the helpers.
#include <functional>
#include <random>

#include "tests/OpenGLCore/core/gl_state_fixture.h"

namespace nivra_test {
namespace {

using MatrixTest = GlStateTest;

const double kPi = 3.14159265358979323846;

// These wrappers go through the entry stubs, so each call acts on the current context and, apart
// from MatrixMode, on the stack chosen by the last MatrixMode.
void MatrixMode(GLenum m) { Gl<V1e>(kSlot_glMatrixMode)(m); }
void LoadIdentity() { Gl<V0>(kSlot_glLoadIdentity)(); }
void Rotate(float a, float x, float y, float z) { Gl<V4f>(kSlot_glRotatef)(a, x, y, z); }
void Translate(float x, float y, float z) { Gl<V3f>(kSlot_glTranslatef)(x, y, z); }
void Scale(float x, float y, float z) { Gl<V3f>(kSlot_glScalef)(x, y, z); }
void Ortho(double l, double r, double b, double t, double n, double f) { Gl<V6d>(kSlot_glOrtho)(l, r, b, t, n, f); }
// The bounds stay double up to the entry, so a test can pass two values that differ in double but
// become equal in float.
void Frustum(double l, double r, double b, double t, double n, double f) { Gl<V6d>(kSlot_glFrustum)(l, r, b, t, n, f); }
void LoadMatrix(const float* m) { Gl<Vfv>(kSlot_glLoadMatrixf)(m); }
void MultMatrix(const float* m) { Gl<Vfv>(kSlot_glMultMatrixf)(m); }
void Push() { Gl<V0>(kSlot_glPushMatrix)(); }
void Pop() { Gl<V0>(kSlot_glPopMatrix)(); }

// Column-major product a times b in double.
void MulD(double* out, const float* a, const float* b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double s = 0;
            // Row r, column c is stored at 4 * c + r, so this takes row r of a with column c of b.
            // Summing in double keeps the reference's own rounding far below the tolerance of the
            // checks.
            for (int k = 0; k < 4; ++k) s += static_cast<double>(a[4 * k + r]) * b[4 * c + k];
            out[4 * c + r] = s;
        }
}

// Checks the rule behind most tests here: the top modelview record caches projection times
// modelview, and the cache must be right after a change to either stack.
void ExpectProductIsProjectionTimesModelview(GlContext* ctx, const char* where) {
    double want[16];
    MulD(want, ctx->xform.projection_top->matrix.m, ctx->xform.modelview_top->matrix.m);
    double scale = 1.0;
    // The tolerance grows with the largest element but never drops below 2e-4. With a largest
    // value of 50 it is 0.01.
    for (double v : want) scale = std::max(scale, std::fabs(v));
    for (int i = 0; i < 16; ++i)
        ASSERT_NEAR(ctx->xform.modelview_top->product.m[i], want[i], 2e-4 * scale) << where << " value " << i;
}

TEST_F(MatrixTest, KindsFollowTheOperations) {
    const float c30 = static_cast<float>(std::cos(30 * kPi / 180));
    // The kind comes from the operations, not from the resulting values. Scale(1, 1, 1) after the
    // viewport ortho leaves the matrix as it was but lowers the kind to kMatrixScaleTranslate, and
    // a loaded diagonal matrix counts as general. Of the plain ortho rows only 0 to 640, 0 to 480
    // and -1 to 1 together give kMatrixViewportOrtho.
    const struct {
        const char* name;
        GLenum mode;
        std::function<void()> calls;
        uint32_t kind;
    } kCases[] = {
        {"identity", GL_MODELVIEW, [] {}, kMatrixIdentity},
        {"rotate about z", GL_MODELVIEW, [] { Rotate(90, 0, 0, 1); }, kMatrixAffineXY},
        {"rotate about x", GL_MODELVIEW, [] { Rotate(90, 1, 0, 0); }, kMatrixAffine},
        {"rotate about nothing", GL_MODELVIEW, [] { Rotate(30, 0, 0, 0); }, kMatrixAffineXY},
        {"scale", GL_MODELVIEW, [] { Scale(2, 3, 4); }, kMatrixScaleTranslate},
        {"translate", GL_MODELVIEW, [] { Translate(1, 2, 3); }, kMatrixScaleTranslate},
        {"rotate after translate", GL_MODELVIEW, [] { Translate(1, 2, 3), Rotate(10, 0, 1, 0); }, kMatrixAffine},
        {"ortho onto the viewport", GL_PROJECTION, [] { Ortho(0, 640, 0, 480, -1, 1); }, kMatrixViewportOrtho},
        {"ortho off the viewport depth", GL_PROJECTION, [] { Ortho(0, 640, 0, 480, 1, 2); }, kMatrixScaleTranslate},
        {"ortho of another size", GL_PROJECTION, [] { Ortho(0, 320, 0, 480, -1, 1); }, kMatrixScaleTranslate},
        {"ortho then scale", GL_PROJECTION, [] { Ortho(0, 640, 0, 480, -1, 1), Scale(1, 1, 1); }, kMatrixScaleTranslate},
        {"frustum", GL_PROJECTION, [] { Frustum(-1, 1, -1, 1, 1, 10); }, kMatrixGeneral},
        {"load", GL_MODELVIEW, [] { const float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}; LoadMatrix(m); },
         kMatrixGeneral},
        {"general then affine", GL_MODELVIEW,
         [] { const float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}; MultMatrix(m), Rotate(5, 1, 0, 0); },
         kMatrixGeneral},
    };
    for (const auto& c : kCases) {
        // Both stacks go back to identity, since an earlier case may have left a projection that
        // would enter this case's product.
        MatrixMode(GL_PROJECTION);
        LoadIdentity();
        MatrixMode(GL_MODELVIEW);
        LoadIdentity();
        MatrixMode(c.mode);
        c.calls();
        const GlMatrixRecord* top = c.mode == GL_MODELVIEW ? ctx->xform.modelview_top : ctx->xform.projection_top;
        EXPECT_EQ(top->matrix.kind, c.kind) << c.name;
        EXPECT_EQ(Error(), GL_NO_ERROR) << c.name;
        // In the projection cases this shows that changing the projection also refreshes the
        // product held by the modelview top.
        ExpectProductIsProjectionTimesModelview(ctx, c.name);
    }
    // The zero axis gives diag(cos, cos, cos, 1).
    MatrixMode(GL_MODELVIEW);
    LoadIdentity();
    Rotate(30, 0, 0, 0);
    const float* m = ctx->xform.modelview_top->matrix.m;
    // Indices 0, 5 and 10 are the diagonal. With a zero axis the other terms of the rotation
    // vanish and cos 30 = 0.8660254 remains there.
    for (int i : {0, 5, 10}) EXPECT_NEAR(m[i], c30, 1e-6) << i;
    EXPECT_EQ(m[15], 1.0f);
    EXPECT_EQ(m[1], 0.0f);
}

TEST_F(MatrixTest, RandomStackSequencesKeepTheProductOfProjectionAndModelview) {
    // The fixed seed repeats the same walk on each run of a build, so a failure can be reproduced.
    std::mt19937 rng(49);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    auto matrix = [&](float* m) {
        for (int i = 0; i < 16; ++i) m[i] = u(rng);
        m[0] += 2, m[5] += 2, m[10] += 2, m[15] += 2;  // kept well away from singular
    };
    for (int step = 0; step < 2000; ++step) {
        float m[16];
        switch (rng() % 10) {
        case 0: MatrixMode(rng() % 2 ? GL_MODELVIEW : GL_PROJECTION); break;
        case 1: Push(); break;
        case 2: Pop(); break;
        case 3: matrix(m), LoadMatrix(m); break;
        case 4: matrix(m), MultMatrix(m); break;
        case 5: Rotate(u(rng) * 180, u(rng), u(rng), u(rng)); break;
        case 6: Translate(u(rng), u(rng), u(rng)); break;
        // The factors lie between 0.75 and 1.25, so a scale never flattens the matrix.
        case 7: Scale(1 + u(rng) / 4, 1 + u(rng) / 4, 1 + u(rng) / 4); break;
        case 8: LoadIdentity(); break;
        // Left lies between -2 and 0 with right at 1, and top between 0 and 2 with bottom at -1,
        // so the ranges are never empty and the call is not rejected.
        default: Ortho(-1 - u(rng), 1, -1, 1 + u(rng), -1, 1); break;
        }
        Error();  // overflow and underflow are part of the walk
        ExpectProductIsProjectionTimesModelview(ctx, "walk");
        // ASSERT_NEAR inside the helper returns only from the helper. Without this check the walk
        // would go on and report the same damage at each later step.
        if (HasFatalFailure()) return;
        // Only the two top matrices are reloaded, at steps 49, 99 and so on. The stack depths
        // carry over, so the walk can still reach overflow and underflow.
        if (step % 50 == 49) {  // bounded magnitudes: start over
            MatrixMode(GL_PROJECTION);
            LoadIdentity();
            MatrixMode(GL_MODELVIEW);
            LoadIdentity();
        }
    }
}

TEST_F(MatrixTest, TheSerialCounterWrapsIntoARenumbering) {
    MatrixMode(GL_MODELVIEW);
    Translate(1, 2, 3);
    Push();  // this record's product was made for the projection before the change
    MatrixMode(GL_PROJECTION);
    Push();
    // Puts the counter at its last value, so the next projection change wraps it without four
    // billion calls.
    ctx->xform.serial_counter = 0xFFFFFFFFu;
    Frustum(-1, 1, -1, 1, 1, 10);
    EXPECT_EQ(ctx->xform.serial_counter, 3u);  // depth 2, plus 1
    // The renumbering gives the projection records 1 and 2 from the bottom up, and the counter
    // continues at 3.
    EXPECT_EQ(ctx->xform.projection_base[0].serial, 1u);
    EXPECT_EQ(ctx->xform.projection_top->serial, 2u);
    // The modelview top was recomputed at once and carries the serial of the projection it was
    // made for.
    EXPECT_EQ(ctx->xform.modelview_top->serial, 2u);
    // Projection records are numbered from 1, so 0 matches none of them and marks this product as
    // out of date. Keeping an old serial could match a new number by accident and leave a wrong
    // product in use.
    EXPECT_EQ(ctx->xform.modelview_base[0].serial, 0u);
    ExpectProductIsProjectionTimesModelview(ctx, "after the wrap");
    MatrixMode(GL_MODELVIEW);
    Pop();  // the popped record is recomputed for the projection in force
    EXPECT_EQ(ctx->xform.modelview_top->serial, ctx->xform.projection_top->serial);
    ExpectProductIsProjectionTimesModelview(ctx, "after the pop");
    Rotate(20, 0, 1, 0);
    ExpectProductIsProjectionTimesModelview(ctx, "after a rotation");
}

TEST_F(MatrixTest, LoadingTheSameMatrixChangesNothing) {
    const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    PendBatch();
    LoadMatrix(id);
    // The pending batch is flushed even though the load turns out to change nothing. Only the
    // change marks are held back.
    EXPECT_TRUE(Flushed());
    EXPECT_EQ(ctx->xform.modelview_top->matrix.kind, kMatrixIdentity);
    EXPECT_EQ(Word(3), 0u);
    const float two[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    LoadMatrix(two);
    EXPECT_EQ(Word(3), 0x2u);
    EXPECT_EQ(ctx->state.summary, 0x8u);
    // The load leaves the inverse marked as stale, so code that needs it has to look at this flag
    // first.
    EXPECT_EQ(ctx->xform.modelview_top->inverse_stale, 1u);
    // Texture matrices mark their unit; program matrices their bit.
    Clean();
    MatrixMode(GL_TEXTURE);
    Translate(1, 0, 0);
    // The mask looks at one bit only, so other marks on unit 0 would not fail the test.
    EXPECT_EQ(ctx->marks.unit[0][0] & 0x8, 0x8u);
    EXPECT_EQ(Word(7), 0x1u);
    MatrixMode(GL_MATRIX0_ARB + 3);
    Scale(2, 2, 2);
    EXPECT_EQ(Word(9), 0x400u);
    // Program matrix 3 sets bit 3 of the dirty mask: 1 << 3 = 0x8.
    EXPECT_EQ(ctx->xform.program_matrix_dirty, 0x8u);
}

TEST_F(MatrixTest, BadCallsChangeNothing) {
    struct Case {
        const char* name;
        std::function<void()> call;
        GLenum error;
        // Tells whether the pending batch is gone after the call, which shows the order of the
        // checks: MatrixMode and Pop flush before they find the error, while Frustum and Ortho
        // reject their values first.
        bool flushes;
    };
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // In the row with 1e-50 the two bounds differ as doubles, but 1e-50 is below the smallest
    // float and becomes 0, so left equals right. A NaN compares unequal to everything, so a test
    // for equality alone would let it through.
    const Case kCases[] = {
        {"mode one past the program matrices", [] { MatrixMode(GL_MATRIX15_ARB + 1); }, GL_INVALID_ENUM, true},
        {"mode zero", [] { MatrixMode(0); }, GL_INVALID_ENUM, true},
        {"frustum near 0", [] { Frustum(-1, 1, -1, 1, 0, 10); }, GL_INVALID_VALUE, false},
        {"frustum far negative", [] { Frustum(-1, 1, -1, 1, 1, -1); }, GL_INVALID_VALUE, false},
        {"frustum left = right", [] { Frustum(1, 1, -1, 1, 1, 10); }, GL_INVALID_VALUE, false},
        {"frustum difference lost in float", [] { Frustum(0, 1e-50, -1, 1, 1, 10); }, GL_INVALID_VALUE, false},
        {"frustum NaN", [] { Frustum(-1, NAN, -1, 1, 1, 10); }, GL_INVALID_VALUE, false},
        {"ortho bottom = top", [] { Ortho(-1, 1, 2, 2, -1, 1); }, GL_INVALID_VALUE, false},
        {"underflow", [] { Pop(); }, GL_STACK_UNDERFLOW, true},
        {"load of nothing", [] { LoadMatrix(nullptr); }, GL_NO_ERROR, true},
        {"load inside glBegin/glEnd", [&] { ctx->imm.begin_mode = 1, LoadMatrix(m); }, GL_INVALID_OPERATION, false},
        {"rotate inside", [&] { ctx->imm.begin_mode = 1, Rotate(10, 0, 0, 1); }, GL_INVALID_OPERATION, false},
        {"ortho inside", [&] { ctx->imm.begin_mode = 1, Ortho(0, 1, 0, 1, 0, 1); }, GL_INVALID_OPERATION, false},
        {"push inside", [&] { ctx->imm.begin_mode = 1, Push(); }, GL_INVALID_OPERATION, false},
        {"mode inside", [&] { ctx->imm.begin_mode = 1, MatrixMode(GL_PROJECTION); }, GL_INVALID_OPERATION, false},
    };
    for (const Case& c : kCases) {
        Clean();
        PendBatch();
        // The copy includes the kind, so the comparison below also catches a call that changes
        // only the kind.
        GlMatrix before = ctx->xform.modelview_top->matrix;
        c.call();
        // The cases inside glBegin set the mode to 1 and a rejected call leaves it there. Had the
        // call flushed, the mode would be 0, the case would count as not inside, and the flush
        // check would fail.
        bool inside = ctx->imm.begin_mode == 1;
        EXPECT_EQ(Error(), c.error) << c.name;
        if (!inside) {
            EXPECT_EQ(Flushed(), c.flushes) << c.name;
        }
        // The mode has to be cleared here, or the MatrixMode calls after the loop would be
        // refused.
        ctx->imm.begin_mode = 0;
        EXPECT_EQ(ctx->xform.mode, GL_MODELVIEW) << c.name;
        EXPECT_EQ(std::memcmp(&before, &ctx->xform.modelview_top->matrix, sizeof before), 0) << c.name;
        EXPECT_EQ(ctx->state.summary, 0u) << c.name;
    }
    // Overflow at the depth of each stack; the top stays.
    for (auto [mode, depth] : {std::pair{GL_MODELVIEW, 32u}, {GL_PROJECTION, 16u}, {GL_TEXTURE, 16u}, {GL_MATRIX0_ARB, 16u}}) {
        MatrixMode(mode);
        // A stack starts at depth 1, so depth - 1 pushes fill it exactly: 31 for the modelview
        // stack.
        for (uint32_t i = 1; i < depth; ++i) Push();
        EXPECT_EQ(Error(), GL_NO_ERROR);
        EXPECT_EQ(__glGetCurrentMatrixStackDepth(ctx), depth);
        Push();
        EXPECT_EQ(Error(), GL_STACK_OVERFLOW) << mode;
        EXPECT_EQ(__glGetCurrentMatrixStackDepth(ctx), depth);
        // The refused push added no level, so the same number of pops leads back to depth 1
        // without an underflow.
        for (uint32_t i = 1; i < depth; ++i) Pop();
        EXPECT_EQ(__glGetCurrentMatrixStackDepth(ctx), 1u);
    }
}

TEST_F(MatrixTest, InverseTransposeAndASingularSource) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (uint32_t kind : {kMatrixGeneral, kMatrixAffine}) {
        for (int n = 0; n < 50; ++n) {
            GlMatrix a;
            for (float& v : a.m) v = u(rng);
            // Raises the diagonal to between 2 and 6, against at most 2 in size elsewhere, to keep
            // the random matrices invertible.
            a.m[0] += 4, a.m[5] += 4, a.m[10] += 4, a.m[15] += 4;
            // Elements 3, 7 and 11 are the bottom row in column-major order. Making it 0 0 0 1
            // gives the matrix the shape that its affine kind declares.
            if (kind != kMatrixGeneral) a.m[3] = a.m[7] = a.m[11] = 0, a.m[15] = 1;
            a.kind = kind;
            GlMatrix it;
            __glInvertMatrix(&it, &a);
            EXPECT_EQ(it.kind, kind);
            // A times (inverse-transpose) transposed is the identity.
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) {
                    double s = 0;
                    // The result is the inverse already transposed, so it is read as 4 * k + c. A
                    // plain inverse would be read as 4 * c + k.
                    for (int k = 0; k < 4; ++k) s += static_cast<double>(a.m[4 * k + r]) * it.m[4 * k + c];
                    ASSERT_NEAR(s, r == c ? 1.0 : 0.0, 1e-4) << kind << " " << r << c;
                }
        }
    }
    // Singular: the destination's values stay, only the kind follows.
    for (uint32_t kind : {kMatrixGeneral, kMatrixScaleTranslate}) {
        GlMatrix s{};
        // The zero in element 5 flattens y, so the determinant is 0 for both kinds.
        s.m[0] = 1, s.m[5] = 0, s.m[10] = 1, s.m[15] = 1;
        s.kind = kind;
        GlMatrix d;
        // The 7s and the kind of 99 are markers that show which parts of the destination get
        // written.
        for (float& v : d.m) v = 7.0f;
        d.kind = 99;
        __glInvertMatrix(&d, &s);
        EXPECT_EQ(d.kind, kind);
        for (float v : d.m) EXPECT_EQ(v, 7.0f);
    }
}

TEST_F(MatrixTest, FastNormaliseAndHalfVector) {
    // The expected values include the error of a fast approximation: length 2 gives 0.9999957
    // instead of 1, and 3, 4, 0 gives 0.5999978 instead of 0.6. The zero vector stays zero, with
    // no division by its length.
    const struct {
        float in[3], out[3];
    } kCases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{0, 0, 1}, {0, 0, 1}},
        {{0, 0, 2}, {0, 0, 0.9999957f}},
        {{3, 4, 0}, {0.5999978f, 0.7999971f, 0}},
        {{-1, 0, 0}, {-1, 0, 0}},
    };
    for (const auto& c : kCases) {
        float out[3];
        __glNormalize3(out, c.in);
        // The tolerance is tighter than the approximation error of about 4e-6, so an exact
        // normalisation would fail the rows with lengths 2 and 5.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.out[i], 2e-7) << c.in[0] << c.in[1] << c.in[2];
    }
    float unit[3], half[3];
    const float zero[3] = {0, 0, 0}, x[3] = {2, 0, 0};
    // A zero direction adds nothing to +z, so the half vector is +z itself.
    __glNormalizeWithHalfVector(zero, unit, half);
    EXPECT_EQ(half[2], 1.0f);
    __glNormalizeWithHalfVector(x, unit, half);  // halfway between +x and +z
    // +x plus +z is (1, 0, 1), and divided by its length, the root of 2, that is 0.7071068 in x
    // and z.
    EXPECT_NEAR(half[0], 0.7071068f, 1e-5);
    EXPECT_NEAR(half[2], 0.7071068f, 1e-5);
}

TEST_F(MatrixTest, QueriesOfTheCurrentMatrix) {
    MatrixMode(GL_PROJECTION);
    Translate(1, 2, 3);
    float m[16], t[16];
    __glGetCurrentMatrix(ctx, m);
    __glGetCurrentMatrixTransposed(ctx, t);
    // The translation is the last column, elements 12 to 14. In the transposed copy the same
    // values are at 3, 7 and 11.
    EXPECT_EQ(m[12], 1.0f);
    EXPECT_EQ(t[3], 1.0f);
    EXPECT_EQ(t[7], 2.0f);
    // Written row by row, with the translation 5, 6, 7 at the row ends. The transposing load must
    // move it to elements 12 to 14.
    const float tm[16] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};
    Gl<Vfv>(kSlot_glLoadTransposeMatrixf)(tm);
    __glGetCurrentMatrix(ctx, m);
    EXPECT_EQ(m[12], 5.0f);
    EXPECT_EQ(m[14], 7.0f);
    EXPECT_EQ(__glGetCurrentMatrixStackDepth(ctx), 1u);
}

TEST_F(MatrixTest, AFailedStackAllocationFailsTheContextAndLeaksNothing) {
    // The fixture's own context is alive here, so the count is compared with this starting value
    // and not with zero.
    const size_t live = GlRecordingBackEnd::LiveBlocks();
    int failed = 0;
    // The stacks are among the first allocations of a new context.
    for (uint32_t nth = 1; nth <= 30; ++nth) {
        GlRecordingBackEnd::FailAllocation(nth);
        {
            GlTestContext other;
            if (!other.ctx) {
                ++failed;
                // Counted while the failed object still exists, so creation itself must have
                // released its blocks and not left them to the destructor.
                EXPECT_EQ(GlRecordingBackEnd::LiveBlocks(), live) << nth;
            }
        }
        // Disarmed in each round, so a failure that was not reached cannot hit an allocation made
        // later.
        GlRecordingBackEnd::FailAllocation(0);
        EXPECT_EQ(GlRecordingBackEnd::LiveBlocks(), live) << nth;
    }
    EXPECT_GE(failed, 26);  // the 26 stack arrays at least
    // Other contexts have come and gone, so the fixture's context is made current again before
    // TearDown destroys it.
    __glSetCurrentContext(ctx);
}

}  // namespace
}  // namespace nivra_test
