// The array element fetch: arrays set through the runtime's entry stubs,
// one element read by the fetch (floats, tokens, box), the fast fetchers
// against the general fetch on random arrays, and the immediate
// glArrayElement replaying the fetched tokens.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "OpenGLCore/core/gl_dispatch.h"
#include "OpenGLCore/core/gl_enums.h"
#include "OpenGLCore/lists/list_fetch.h"
#include "OpenGLCore/vertex/gl_arrays.h"
#include "tests/OpenGLCore/lists/list_runs_fixture.h"

namespace nivra_test {
namespace {

// Each test sets client arrays through the dispatch slots, fetches single elements and compares
// the output bit for bit with hand-worked words or with a second fetch path. FetchTest::Fetch is
// the common route: it lends the runtime local buffers and turns the advanced cursors into
// vectors. Array state lives in the fixture's context, so tests that loop over layouts tear it
// down and set it up for each row. The last test swaps recorders into the context's dispatch slots
// and checks the logged calls, which share one global list.
constexpr GLenum kArrayBuffer = 0x8892, kStaticDraw = 0x88E4, kWriteOnly = 0x88B9;
// About 1/65535, the step of the signed-short mapping (2c + 1) / 65535. A zero short therefore
// becomes this value and not 0.
constexpr double kK16 = 1.5259021893143654e-05;

// Covers the client-state arrays; generic attributes are enabled by index through
// glEnableVertexAttribArray instead. For texture coordinates it acts on the unit chosen by the
// last glClientActiveTexture.
void Enable(GLenum array) { Gl(kSlot_glEnableClientState, array); }

// Comparing bits rather than floats tells -0 from 0 and lets packed colour words sit in the same
// vector as real floats.
uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
// Packs in memory order, so the expected word matches four bytes written in sequence whatever the
// byte order of the machine.
uint32_t Bytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    const uint8_t v[4] = {r, g, b, a};
    uint32_t w;
    std::memcpy(&w, v, 4);
    return w;
}

// What one fetch wrote.
struct Fetched {
    uint32_t error = 0;
    std::vector<uint32_t> words;  // the float stream's bits
    std::vector<uint32_t> tokens;
    std::vector<uint8_t> edges;
};

class FetchTest : public ListRunsFixture {
protected:
    // Runs the general fetch for one element. The callee advances the three cursors, and the
    // distance each moved gives the length of its output. With edges false the edge cursor is
    // null, which asks for no edge flags and leaves out.edges empty.
    Fetched Fetch(uint32_t index, float* box, bool edges = true) {
        float floats[kGlFetchMaxFloats + 1];
        uint32_t tokens[kGlFetchMaxTokens + 1] = {};
        uint8_t edge[2] = {};
        float* f = floats;
        uint32_t* t = tokens;
        uint8_t* e = edges ? edge : nullptr;
        Fetched out;
        out.error = __glCompileArrayVertices(ctx, index, box, &f, &e, &t);
        // The buffer is not initialised, so nothing at or past the advanced cursor may be read.
        for (float* p = floats; p < f; ++p) out.words.push_back(Bits(*p));
        out.tokens.assign(tokens, t);
        if (edges) out.edges.assign(edge, e);
        return out;
    }
};

// Largest finite float. A box of {kMax, -kMax, ...} starts inverted, so the first position
// replaces both ends of each range.
constexpr float kMax = 3.4028235e38f;

// ---- the edge cases, one row each ----

struct FetchCase {
    const char* name;
    std::function<void()> arrays;  // sets and enables the arrays
    uint32_t index;
    std::vector<uint32_t> words, tokens;
};

// The data arrays are static because the runtime is given their addresses when a row's lambda
// runs, after this function has returned. It also lets the lambdas name them without a capture.
std::vector<FetchCase> FetchCases() {
    static const float pos3[] = {1, 2, 3, -1, 5, 0};
    static const uint8_t rgb[] = {255, 128, 0};
    static const int16_t normal[] = {32767, -32768, 0};
    static const float tex1[] = {9.0f, 0.25f};
    static const int16_t generic[] = {5, 6};
    static const float fog[] = {0.75f, 0.5f};
    static const int8_t scolor[] = {-128, 0, 127, -1};
    return {
        {"only a float position of three",
         [] {
             // Stride 0 means tightly packed, so element 1 starts at byte 12 and reads -1, 5, 0.
             Gl(kSlot_glVertexPointer, GLint{3}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(pos3));
             Enable(GL_VERTEX_ARRAY);
         },
         1, {Bits(-1), Bits(5), Bits(0)}, {1025}},
        {"an unsigned-byte colour of three packs with alpha 255, before the position",
         [] {
             Gl(kSlot_glVertexPointer, GLint{3}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(pos3));
             // The three colour bytes fill one word of the float stream, so this element has four
             // words: one for the colour and three for the position.
             Gl(kSlot_glColorPointer, GLint{3}, GLenum{GL_UNSIGNED_BYTE}, GLsizei{0}, static_cast<const void*>(rgb));
             Enable(GL_VERTEX_ARRAY);
             Enable(GL_COLOR_ARRAY);
         },
         0, {Bytes(255, 128, 0, 255), Bits(1), Bits(2), Bits(3)}, {1029, 1025}},
        {"a signed-byte colour of four packs as 2c + 1, negatives 0",
         [] {
             Gl(kSlot_glVertexPointer, GLint{3}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(pos3));
             // Traced per byte: -128 gives -255, clamped to 0; 0 gives 1; 127 gives 255; -1 gives
             // -1, clamped to 0.
             Gl(kSlot_glColorPointer, GLint{4}, GLenum{GL_BYTE}, GLsizei{0}, static_cast<const void*>(scolor));
             Enable(GL_VERTEX_ARRAY);
             Enable(GL_COLOR_ARRAY);
         },
         0, {Bytes(0, 1, 255, 0), Bits(1), Bits(2), Bits(3)}, {1029, 1025}},
        {"a short normal is normalised",
         [] {
             // 32767 gives 65535/65535 = 1, -32768 gives -65535/65535 = -1, and 0 gives 1/65535.
             Gl(kSlot_glNormalPointer, GLenum{GL_SHORT}, GLsizei{0}, static_cast<const void*>(normal));
             Enable(GL_NORMAL_ARRAY);
         },
         0, {Bits(1.0f), Bits(-1.0f), Bits(static_cast<float>(kK16))}, {1030}},
        {"texture unit 2 of one component gives (s, 0)",
         [] {
             // Must come before the pointer and the enable, since both apply to the client-active
             // unit. The missing second component is filled with 0.
             Gl(kSlot_glClientActiveTexture, GLenum{GL_TEXTURE0 + 2});
             Gl(kSlot_glTexCoordPointer, GLint{1}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(tex1));
             Enable(GL_TEXTURE_COORD_ARRAY);
         },
         1, {Bits(0.25f), Bits(0.0f)}, {1033}},
        {"generic attribute 3 of two shorts pads to (x, y, 0, 1)",
         [] {
             // The normalized argument is 0, so the shorts 5 and 6 arrive as 5.0 and 6.0 instead
             // of being scaled.
             Gl(kSlot_glVertexAttribPointer, GLuint{3}, GLint{2}, GLenum{GL_SHORT}, GLboolean{0}, GLsizei{0},
                static_cast<const void*>(generic));
             Gl(kSlot_glEnableVertexAttribArray, GLuint{3});
         },
         0, {Bits(5), Bits(6), Bits(0), Bits(1)}, {1061}},
        {"a float fog coordinate is one float",
         [] {
             Gl(kSlot_glFogCoordPointer, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(fog));
             Enable(GL_FOG_COORDINATE_ARRAY);
             // With two components the same data splits differently: element 1 is floats 2 and 3,
             // that is 3 and -1. The fog word comes before them.
             Gl(kSlot_glVertexPointer, GLint{2}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(pos3));
             Enable(GL_VERTEX_ARRAY);
         },
         1, {Bits(0.5f), Bits(3), Bits(-1)}, {1057, 1024}},
        {"generic attribute 0 is the position, over the vertex array",
         [] {
             Gl(kSlot_glVertexPointer, GLint{3}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(pos3));
             Enable(GL_VERTEX_ARRAY);
             // Both sources are enabled, and the result must be 5, 6 with the two-component token
             // 1024; the vertex array would have given 1, 2, 3 and 1025.
             Gl(kSlot_glVertexAttribPointer, GLuint{0}, GLint{2}, GLenum{GL_SHORT}, GLboolean{0}, GLsizei{0},
                static_cast<const void*>(generic));
             Gl(kSlot_glEnableVertexAttribArray, GLuint{0});
         },
         0, {Bits(5), Bits(6)}, {1024}},
    };
}

TEST_F(FetchTest, EachArrayKindWritesItsFloatsAndToken) {
    for (const FetchCase& c : FetchCases()) {
        SCOPED_TRACE(c.name);
        // The fixture is rebuilt for each row, otherwise arrays enabled by an earlier row would
        // add their words and tokens to this one.
        TearDown();
        SetUp();
        c.arrays();
        // A rejected setup call ends the test here, before it could show up as a puzzling mismatch
        // in the fetched words.
        ASSERT_EQ(GetError(), GLenum{GL_NO_ERROR});
        const Fetched f = Fetch(c.index, nullptr);
        EXPECT_EQ(f.error, 0u);
        EXPECT_EQ(f.words, c.words);
        EXPECT_EQ(f.tokens, c.tokens);
    }
}

TEST_F(FetchTest, PositionsWidenTheBox) {
    static const float pos3[] = {1, 2, 3, -1, 5, 0};
    Gl(kSlot_glVertexPointer, GLint{3}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(pos3));
    Enable(GL_VERTEX_ARRAY);
    // The order is min x, max x, min y, max y, min z, max z. Elements (1, 2, 3) and (-1, 5, 0)
    // give x -1..1, y 2..5 and z 0..3.
    float box[6] = {kMax, -kMax, kMax, -kMax, kMax, -kMax};
    Fetch(0, box);
    Fetch(1, box);
    EXPECT_EQ(std::vector<float>(box, box + 6), (std::vector<float>{-1, 1, 2, 5, 0, 3}));

    // Four components divide by w; two set the z range to 0 whatever it held.
    static const float pos4[] = {2, 4, 6, 2};
    // (2, 4, 6, 2) divided by its w of 2 is the point (1, 2, 3), so each minimum equals its
    // maximum.
    Gl(kSlot_glVertexPointer, GLint{4}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(pos4));
    float box4[6] = {kMax, -kMax, kMax, -kMax, kMax, -kMax};
    Fetch(0, box4);
    EXPECT_EQ(std::vector<float>(box4, box4 + 6), (std::vector<float>{1, 1, 2, 2, 3, 3}));
    // box4 is carried over on purpose: (2, 4) widens x from 1..1 to 1..2 and y from 2..2 to 2..4,
    // while z drops from 3..3 to 0..0.
    Gl(kSlot_glVertexPointer, GLint{2}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(pos4));
    Fetch(0, box4);
    EXPECT_EQ(std::vector<float>(box4, box4 + 6), (std::vector<float>{1, 2, 2, 4, 0, 0}));
}

TEST_F(FetchTest, EdgeFlagsOnlyWhenAskedFor) {
    static const float pos[] = {1, 2, 3, 4};
    static const uint8_t flags[] = {1, 0};
    Gl(kSlot_glVertexPointer, GLint{2}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(pos));
    Gl(kSlot_glEdgeFlagPointer, GLsizei{0}, static_cast<const void*>(flags));
    Enable(GL_VERTEX_ARRAY);
    Enable(GL_EDGE_FLAG_ARRAY);
    // Element 1 has flag 0. Its token 1055 comes before the position's, and the flag goes to the
    // edge stream, not the float stream.
    Fetched f = Fetch(1, nullptr, true);
    EXPECT_EQ(f.tokens, (std::vector<uint32_t>{1055, 1024}));
    EXPECT_EQ(f.edges, (std::vector<uint8_t>{0}));
    // The edge array is still enabled, but the null cursor must suppress the token as well as the
    // flag.
    f = Fetch(0, nullptr, false);
    EXPECT_EQ(f.tokens, (std::vector<uint32_t>{1024}));
}

// A buffer object behind an array: mapped, or too small for the element,
// stops the fetch before the position.
TEST_F(FetchTest, BufferSourcedArraysAreReadInsideTheirBuffer) {
    static const float data[] = {1, 2, 3, 4, 5, 6};
    static const float colour[] = {0, 0, 0, 0.5f, 0.25f, 1.0f, 0, 0, 0};
    Gl(kSlot_glBindBuffer, kArrayBuffer, GLuint{4});
    Gl(kSlot_glBufferData, kArrayBuffer, intptr_t{sizeof data}, static_cast<const void*>(data), kStaticDraw);
    // With a buffer bound the pointer is an offset into it, so null means byte 0. The array keeps
    // the buffer that is bound at this call.
    Gl(kSlot_glVertexPointer, GLint{3}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(nullptr));
    // Unbinding before glColorPointer makes the colour a client-memory array, while the position
    // stays tied to buffer 4.
    Gl(kSlot_glBindBuffer, kArrayBuffer, GLuint{0});
    Gl(kSlot_glColorPointer, GLint{3}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(colour));
    Enable(GL_VERTEX_ARRAY);
    Enable(GL_COLOR_ARRAY);
    ASSERT_EQ(GetError(), GLenum{GL_NO_ERROR});

    // Element 1 takes bytes 12 to 23 of the buffer, the last one that fits in its 24 bytes.
    Fetched f = Fetch(1, nullptr);
    EXPECT_EQ(f.error, 0u);
    EXPECT_EQ(f.words, (std::vector<uint32_t>{Bits(0.5f), Bits(0.25f), Bits(1.0f), Bits(4), Bits(5), Bits(6)}));
    // Element 2 would end at byte 36 of a 24-byte buffer.
    f = Fetch(2, nullptr);
    EXPECT_EQ(f.error, GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(f.tokens, (std::vector<uint32_t>{1027}));  // the colour written before the position stays
    EXPECT_EQ(f.words.size(), 3u);

    Gl(kSlot_glBindBuffer, kArrayBuffer, GLuint{4});
    // The table slot is an untyped pointer, so it is cast to glMapBuffer's signature and calling
    // convention. The buffer stays mapped for the fetch that follows.
    reinterpret_cast<void*(GLAPIENTRY*)(GLenum, GLenum)>(const_cast<void*>(__glGetProcTable()->slots[kSlot_glMapBuffer]))(
        kArrayBuffer, kWriteOnly);
    // Element 0 lies well inside the buffer, so the error here comes from the mapping and not from
    // the size.
    f = Fetch(0, nullptr);
    EXPECT_EQ(f.error, GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(f.tokens, (std::vector<uint32_t>{1027}));
}

// ---- the fast fetchers ----

struct FastCase {
    uint32_t normal, color, tex, pos;  // words read (colour 1: four unsigned bytes)
};
// Needs one row for each key of __glFastFetchKeys: the test compares the counts and looks up each
// row's key in that list.
constexpr FastCase kFastCases[] = {
    {0, 0, 0, 2}, {0, 0, 0, 3}, {0, 1, 0, 2}, {0, 1, 0, 3}, {0, 3, 0, 3}, {3, 0, 0, 3}, {0, 0, 2, 3},
    {0, 0, 4, 4}, {3, 4, 0, 3}, {0, 3, 2, 3}, {0, 1, 2, 3}, {3, 0, 2, 3}, {3, 4, 2, 3}, {3, 4, 4, 4},
};

// For each layout, both paths fetch the same random elements and must agree on the word count, the
// bits and the final box.
TEST_F(FetchTest, FastFetchersWriteWhatTheGeneralFetchWrites) {
    uint32_t key_count = 0;
    const uint32_t* keys = __glFastFetchKeys(&key_count);
    ASSERT_EQ(key_count, std::size(kFastCases));
    // A fixed seed makes the generated arrays and indices repeat from run to run.
    std::mt19937 rng(74);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    for (const FastCase& c : kFastCases) {
        TearDown();
        SetUp();
        // One random array per attribute, each with its own padded stride.
        constexpr uint32_t kElements = 64;
        // Owns the arrays for as long as the context points at them. When the outer vector grows,
        // the inner vectors are moved and keep their heap storage, so pointers handed out earlier
        // stay valid.
        std::vector<std::vector<float>> store;
        auto array = [&](uint32_t words) -> const void* {
            // Zero to two spare words per element, so a fetcher that assumes tight packing reads
            // the wrong data.
            const uint32_t stride = words + rng() % 3;
            store.emplace_back(kElements * stride);
            for (float& f : store.back()) f = value(rng);
            return store.back().data();
        };
        // Gives the byte stride of the array created last: 320 floats over 64 elements is 5 words,
        // or 20 bytes. It must therefore be called after array() and before the next one.
        auto stride = [&](uint32_t words) { return static_cast<GLsizei>(4 * (store.back().size() / kElements)); };
        if (c.normal) {
            // Kept as a separate statement because the order in which call arguments are evaluated
            // is not fixed, and stride() depends on array() having run.
            const void* p = array(3);
            Gl(kSlot_glNormalPointer, GLenum{GL_FLOAT}, stride(3), p);
            Enable(GL_NORMAL_ARRAY);
        }
        if (c.color) {
            const void* p = array(c.color);
            // Colour 1 is one word read as four unsigned bytes, so the bytes of the random floats
            // serve as colours. Other values are float component counts.
            Gl(kSlot_glColorPointer, GLint{c.color == 1 ? 4 : static_cast<GLint>(c.color)},
               GLenum{c.color == 1 ? GL_UNSIGNED_BYTE : GL_FLOAT}, stride(c.color), p);
            Enable(GL_COLOR_ARRAY);
        }
        if (c.tex) {
            const void* p = array(c.tex);
            Gl(kSlot_glTexCoordPointer, static_cast<GLint>(c.tex), GLenum{GL_FLOAT}, stride(c.tex), p);
            Enable(GL_TEXTURE_COORD_ARRAY);
        }
        {
            const void* p = array(c.pos);
            Gl(kSlot_glVertexPointer, static_cast<GLint>(c.pos), GLenum{GL_FLOAT}, stride(c.pos), p);
            Enable(GL_VERTEX_ARRAY);
        }
        ASSERT_EQ(GetError(), GLenum{GL_NO_ERROR});
        // Taken once all the arrays are in place, since the key describes the current layout.
        const uint64_t key = __glArrayFormatKey(ctx, false);
        SCOPED_TRACE(key);
        EXPECT_NE(std::find(keys, keys + key_count, key), keys + key_count);
        const GlFastFetch fast = __glChooseFastFetcher(ctx, key);
        // An assertion, because the pointer is called below.
        ASSERT_NE(fast, nullptr);
        float general_box[6] = {kMax, -kMax, kMax, -kMax, kMax, -kMax};
        float fast_box[6] = {kMax, -kMax, kMax, -kMax, kMax, -kMax};
        for (uint32_t k = 0; k < 32; ++k) {
            const uint32_t index = rng() % kElements;
            // Edge flags are left out because the fast fetcher has a float cursor and no edge
            // cursor to compare with.
            const Fetched g = Fetch(index, general_box, false);
            float out[kGlFetchMaxFloats];
            float* f = out;
            fast(ctx, index, fast_box, &f);
            // The lengths must match before memcmp, which reads g.words.size() words from both
            // sides.
            ASSERT_EQ(static_cast<size_t>(f - out), g.words.size());
            EXPECT_EQ(std::memcmp(out, g.words.data(), 4 * g.words.size()), 0);
        }
        // Compared after all 32 elements, so it checks the accumulated widening as well as the
        // inverted starting values.
        EXPECT_EQ(std::memcmp(general_box, fast_box, sizeof fast_box), 0);
    }
}

// Starts from a short position, switches to client floats and then to a buffer, changing one
// property at a time.
TEST_F(FetchTest, OtherLayoutsTakeTheGeneralFetch) {
    static const int16_t shorts[] = {1, 2, 3};
    static const float floats[] = {1, 2, 3, 4};
    Gl(kSlot_glVertexPointer, GLint{3}, GLenum{GL_SHORT}, GLsizei{0}, static_cast<const void*>(shorts));
    Enable(GL_VERTEX_ARRAY);
    EXPECT_EQ(__glChooseFastFetcher(ctx, __glArrayFormatKey(ctx, false)), nullptr);
    // A colour of three floats where the fetcher reads four, and a position from a buffer.
    Gl(kSlot_glVertexPointer, GLint{3}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(floats));
    // The control case: this layout does have a fast fetcher, so the null results around it come
    // from the short type and from the buffer.
    EXPECT_NE(__glChooseFastFetcher(ctx, __glArrayFormatKey(ctx, false)), nullptr);
    Gl(kSlot_glBindBuffer, kArrayBuffer, GLuint{2});
    Gl(kSlot_glBufferData, kArrayBuffer, intptr_t{sizeof floats}, static_cast<const void*>(floats), kStaticDraw);
    Gl(kSlot_glVertexPointer, GLint{3}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(nullptr));
    EXPECT_EQ(__glChooseFastFetcher(ctx, __glArrayFormatKey(ctx, false)), nullptr);
}

// ---- the immediate glArrayElement replays the tokens ----

std::vector<std::vector<uint32_t>> g_calls;
// A dispatch entry is a bare function pointer with no room for state, so the slot and the
// component count are template arguments.
template <uint32_t S, int N>
GLAPIENTRY void RecV(const GLfloat* v) {
    std::vector<uint32_t> c{S};
    for (int i = 0; i < N; ++i) c.push_back(Bits(v[i]));
    g_calls.push_back(c);
}
// Copies the four bytes as one word in memory order, which makes it comparable with Bytes().
GLAPIENTRY void RecUb(const GLubyte* v) {
    uint32_t w;
    std::memcpy(&w, v, 4);
    g_calls.push_back({kSlot_glColor4ubv, w});
}
// Logs the texture unit between the slot and the components, so a replay to the wrong unit fails
// the comparison.
template <uint32_t S, int N>
GLAPIENTRY void RecUnit(GLenum unit, const GLfloat* v) {
    std::vector<uint32_t> c{S, unit};
    for (int i = 0; i < N; ++i) c.push_back(Bits(v[i]));
    g_calls.push_back(c);
}

TEST_F(FetchTest, ImmediateArrayElementCallsTheCommandsOfItsTokens) {
    static const uint8_t rgba[] = {10, 20, 30, 40};
    static const float tex[] = {0.5f, 0.25f, 0.125f};
    static const float pos[] = {7, 8, 9};
    Gl(kSlot_glColorPointer, GLint{4}, GLenum{GL_UNSIGNED_BYTE}, GLsizei{0}, static_cast<const void*>(rgba));
    // Unit 1 is chosen so that the replay has to name its unit; the expected call carries
    // GL_TEXTURE0 + 1.
    Gl(kSlot_glClientActiveTexture, GLenum{GL_TEXTURE0 + 1});
    Gl(kSlot_glTexCoordPointer, GLint{3}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(tex));
    Gl(kSlot_glVertexPointer, GLint{3}, GLenum{GL_FLOAT}, GLsizei{0}, static_cast<const void*>(pos));
    Enable(GL_COLOR_ARRAY);
    Enable(GL_TEXTURE_COORD_ARRAY);
    Enable(GL_VERTEX_ARRAY);
    g_calls.clear();
    // Recorders replace the entries the replay is expected to call, with signatures matching those
    // commands because they are called through the casted pointer.
    ctx->outside.slots[kSlot_glColor4ubv] = reinterpret_cast<GlEntry>(&RecUb);
    ctx->outside.slots[kSlot_glMultiTexCoord3fv] = reinterpret_cast<GlEntry>(&RecUnit<kSlot_glMultiTexCoord3fv, 3>);
    ctx->outside.slots[kSlot_glVertex3fv] = reinterpret_cast<GlEntry>(&RecV<kSlot_glVertex3fv, 3>);
    // Routes the glArrayElement slot to the immediate entry under test, which the call below then
    // reaches.
    ctx->outside.slots[kSlot_glArrayElement] = reinterpret_cast<GlEntry>(&__glArrayElementEntry);
    Gl(kSlot_glArrayElement, GLint{0});
    // The order matters as well as the values: in OpenGL the vertex command emits the vertex with
    // the current attributes, so colour and texture coordinates must come first.
    EXPECT_EQ(g_calls, (std::vector<std::vector<uint32_t>>{
                           {kSlot_glColor4ubv, Bytes(10, 20, 30, 40)},
                           {kSlot_glMultiTexCoord3fv, GL_TEXTURE0 + 1, Bits(0.5f), Bits(0.25f), Bits(0.125f)},
                           {kSlot_glVertex3fv, Bits(7), Bits(8), Bits(9)},
                       }));
    EXPECT_EQ(GetError(), GLenum{GL_NO_ERROR});
}

}  // namespace
}  // namespace nivra_test
