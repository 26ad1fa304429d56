// The pixel state under the state queries and the attribute stacks,
// through the entry stubs: one glGet row per store, transfer, zoom and
// map-size name; GL_PIXEL_MODE_BIT and GL_CLIENT_PIXEL_STORE_BIT saving
// and restoring exactly their state (push, change, pop, compare).
#include <map>
#include <vector>

#include "tests/OpenGLCore/pixel/pixel_fixture.h"

namespace nivra_test {
namespace {

using GL = PixelGl;
using PixelAttribTest = PixelTest;

// The two bits go to different stacks: the first to glPushAttrib, the second to
// glPushClientAttrib, so they are not combined in one mask.
constexpr GLbitfield kPixelModeBit = 0x20, kClientPixelStoreBit = 0x1;

void GetFloats(GLenum name, GLfloat* out) {
    GlStub<void(GLAPIENTRY*)(GLenum, GLfloat*)>(kSlot_glGetFloatv)(name, out);
}
GLint GetInt(GLenum name) {
    // A query that raises an error leaves its output alone, and -7 is no expected value below, so
    // a missing row fails the comparison.
    GLint v = -7;
    GlStub<void(GLAPIENTRY*)(GLenum, GLint*)>(kSlot_glGetIntegerv)(name, &v);
    return v;
}
GLboolean GetBool(GLenum name) {
    // 7 is neither GL_TRUE nor GL_FALSE, so an unwritten result cannot pass for either.
    GLboolean v = 7;
    GlStub<void(GLAPIENTRY*)(GLenum, GLboolean*)>(kSlot_glGetBooleanv)(name, &v);
    return v;
}

// A name, its default and a value set through its setter.
struct Row {
    GLenum name;
    // Both are floats so that one table type serves both setters. The two values differ in each
    // row, otherwise a restored mode could not be told from an untouched one.
    GLfloat initial, changed;
    bool store;  // glPixelStore, else glPixelTransfer
};
// The numeric modes have different changed values for pack and unpack (row length 17 against 33,
// alignment 8 against 2), so a query answering from the wrong side shows. Alignment accepts 1, 2,
// 4 and 8 alone.
const Row kStoreRows[] = {
    {GL_UNPACK_SWAP_BYTES, 0, 1, true},  {GL_UNPACK_LSB_FIRST, 0, 1, true},   {GL_UNPACK_ROW_LENGTH, 0, 17, true},
    {GL_UNPACK_SKIP_ROWS, 0, 3, true},   {GL_UNPACK_SKIP_PIXELS, 0, 5, true}, {GL_UNPACK_ALIGNMENT, 4, 8, true},
    {GL_UNPACK_SKIP_IMAGES, 0, 2, true}, {GL_UNPACK_IMAGE_HEIGHT, 0, 9, true}, {GL_PACK_SWAP_BYTES, 0, 1, true},
    {GL_PACK_LSB_FIRST, 0, 1, true},     {GL_PACK_ROW_LENGTH, 0, 33, true},   {GL_PACK_SKIP_ROWS, 0, 4, true},
    {GL_PACK_SKIP_PIXELS, 0, 6, true},   {GL_PACK_ALIGNMENT, 4, 2, true},     {GL_PACK_SKIP_IMAGES, 0, 1, true},
    {GL_PACK_IMAGE_HEIGHT, 0, 12, true},
};
// The fractions are sums of powers of two, which a float holds exactly, so the tests can compare
// with EXPECT_EQ and need no tolerance.
const Row kTransferRows[] = {
    {GL_MAP_COLOR, 0, 1, false},    {GL_MAP_STENCIL, 0, 1, false},   {GL_INDEX_SHIFT, 0, -3, false},
    {GL_INDEX_OFFSET, 0, 7, false}, {GL_RED_SCALE, 1, 0.5f, false},  {GL_RED_BIAS, 0, 0.25f, false},
    {GL_GREEN_SCALE, 1, 2, false},  {GL_GREEN_BIAS, 0, -1, false},   {GL_BLUE_SCALE, 1, 0.75f, false},
    {GL_BLUE_BIAS, 0, 0.5f, false}, {GL_ALPHA_SCALE, 1, 3, false},   {GL_ALPHA_BIAS, 0, 0.125f, false},
    {GL_DEPTH_SCALE, 1, 4, false},  {GL_DEPTH_BIAS, 0, -0.5f, false},
};
constexpr GLenum kZoomX = 0x0D16, kZoomY = 0x0D17, kMapItoISize = 0x0CB0, kMapRtoRSize = 0x0CB6;

void Set(const Row& r, GLfloat v) {
    // The cast loses nothing, because the values in kStoreRows are whole numbers.
    if (r.store) GL::PixelStorei(r.name, static_cast<GLint>(v));
    else GL::PixelTransferf(r.name, v);
}

using Snapshot = std::map<GLenum, GLfloat>;
// Reads the current state through glGetFloatv into a map keyed by GL name. Indexing the map first
// creates the entry as 0 and the query then writes into it, so callers can look up each table name
// and both zoom names with at().
Snapshot Take() {
    Snapshot s;
    // The tables decay to pointers here and differ in length (16 and 14 rows), so the length is
    // chosen by comparing the address.
    for (const Row* rows : {kStoreRows, kTransferRows})
        for (size_t k = 0; k < (rows == kStoreRows ? std::size(kStoreRows) : std::size(kTransferRows)); ++k)
            GetFloats(rows[k].name, &s[rows[k].name]);
    // The zoom factors are in neither table because glPixelZoom sets both in one call, which Set
    // cannot do.
    for (GLenum n : {kZoomX, kZoomY}) GetFloats(n, &s[n]);
    return s;
}

TEST_F(PixelAttribTest, EveryPixelNameHasItsQueryRow) {
    for (const Row* rows : {kStoreRows, kTransferRows}) {
        const size_t n = rows == kStoreRows ? std::size(kStoreRows) : std::size(kTransferRows);
        for (size_t k = 0; k < n; ++k) {
            const Row& r = rows[k];
            SCOPED_TRACE(r.name);
            GLfloat f = -99;
            GetFloats(r.name, &f);
            EXPECT_EQ(f, r.initial);
            Set(r, r.changed);
            GetFloats(r.name, &f);
            EXPECT_EQ(f, r.changed);
            // Integer queries round to nearest. The cast truncates toward zero, so the half is
            // added away from zero first: 0.5 gives 1, 0.25 gives 0, -0.5 gives -1 and -3 stays
            // -3.
            EXPECT_EQ(GetInt(r.name), static_cast<GLint>(r.changed >= 0 ? r.changed + 0.5f : r.changed - 0.5f));
            // A boolean query gives true for any nonzero value, so -3 and 0.125 both read as 1.
            EXPECT_EQ(GetBool(r.name), r.changed != 0 ? 1 : 0);
        }
    }
    GL::PixelZoom(2.0f, -1.5f);
    GLfloat zoom[2] = {};
    GetFloats(kZoomX, &zoom[0]);
    GetFloats(kZoomY, &zoom[1]);
    EXPECT_EQ(zoom[0], 2.0f);
    EXPECT_EQ(zoom[1], -1.5f);
    // The map sizes follow each map's load.
    EXPECT_EQ(GetInt(kMapItoISize), 1);
    const GLfloat ramp[4] = {0.0f, 0.25f, 0.5f, 1.0f};
    GL::PixelMapfv(GL_PIXEL_MAP_R_TO_R, 4, ramp);
    EXPECT_EQ(GetInt(kMapRtoRSize), 4);
    EXPECT_EQ(GetInt(kMapItoISize), 1);
    // GL keeps an error flag until it is read, so this one check covers the setters and queries
    // above.
    EXPECT_EQ(GL::GetError(), GL_NO_ERROR);
}

TEST_F(PixelAttribTest, PixelModeBitRestoresTheTransferStateOnly) {
    const Snapshot before = Take();
    GlStub<void(GLAPIENTRY*)(GLbitfield)>(kSlot_glPushAttrib)(kPixelModeBit);
    for (const Row& r : kTransferRows) Set(r, r.changed);
    // The store modes change inside the same push, so the pop has to separate the two groups.
    for (const Row& r : kStoreRows) Set(r, r.changed);
    GL::PixelZoom(3.0f, 0.5f);
    GlStub<void(GLAPIENTRY*)()>(kSlot_glPopAttrib)();
    // Without a working push and pop the comparisons below would mean nothing, so the test stops
    // here on an error.
    ASSERT_EQ(GL::GetError(), GL_NO_ERROR);
    const Snapshot after = Take();
    for (const Row& r : kTransferRows) EXPECT_EQ(after.at(r.name), before.at(r.name)) << r.name;
    // The zoom factors belong to the pixel mode group, so 3.0 and 0.5 go back to the default of 1.
    EXPECT_EQ(after.at(kZoomX), 1.0f);
    EXPECT_EQ(after.at(kZoomY), 1.0f);
    // The store modes are the client stack's: they keep their new values.
    for (const Row& r : kStoreRows) EXPECT_EQ(after.at(r.name), r.changed) << r.name;
}

TEST_F(PixelAttribTest, ClientPixelStoreBitRestoresPackAndUnpack) {
    // The push saves values that are not the defaults, so a pop that merely reset the store modes
    // would fail.
    for (const Row& r : kStoreRows) Set(r, r.changed);
    const Snapshot before = Take();
    GlStub<void(GLAPIENTRY*)(GLbitfield)>(kSlot_glPushClientAttrib)(kClientPixelStoreBit);
    for (const Row& r : kStoreRows) Set(r, r.initial);
    GL::PixelTransferf(GL_RED_SCALE, 5.0f);
    GlStub<void(GLAPIENTRY*)()>(kSlot_glPopClientAttrib)();
    ASSERT_EQ(GL::GetError(), GL_NO_ERROR);
    const Snapshot after = Take();
    for (const Row& r : kStoreRows) EXPECT_EQ(after.at(r.name), before.at(r.name)) << r.name;
    EXPECT_EQ(after.at(GL_RED_SCALE), 5.0f);  // transfer state is not the client stack's
    // A push of the arrays alone leaves the store modes as they are then.
    GlStub<void(GLAPIENTRY*)(GLbitfield)>(kSlot_glPushClientAttrib)(0x2);
    // The alignment is 8 after the first pop and 4 by default; 1 is neither, so reading 1 after
    // the second pop shows that nothing was restored.
    GL::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GlStub<void(GLAPIENTRY*)()>(kSlot_glPopClientAttrib)();
    EXPECT_EQ(GetInt(GL_UNPACK_ALIGNMENT), 1);
}

// glPolygonStipple and glGetPolygonStipple under the store modes: the
// bitmap's pixel (x, y) is bit (skipPixels + x) of row (skipRows + y), rows
// of max(rowLength, 32) bits padded to the alignment, high bit first
// unless lsbFirst.
struct StippleModes {
    // A row_length of 0 stands for the 32 pixels of the stipple itself.
    GLint alignment, row_length, skip_rows, skip_pixels, lsb_first;
};
// Works out on its own where a stipple bit lies in client memory. With alignment 4, row length 50,
// skips of 2 rows and 13 pixels and LSB first, bit (0, 0) is pixel 13 of row 2: byte 2 * 8 + 1 =
// 17, bit 5.
bool ClientBit(const StippleModes& m, const std::vector<uint8_t>& mem, int x, int y) {
    const int groups = m.row_length > 0 ? m.row_length : 32;
    // Bits are rounded up to bytes, then bytes to the alignment: 41 pixels take 6 bytes, which
    // alignment 8 pads to 8.
    const int stride = ((groups + 7) / 8 + m.alignment - 1) / m.alignment * m.alignment;
    const int pixel = m.skip_pixels + x;
    const uint8_t byte = mem[static_cast<size_t>((m.skip_rows + y) * stride + pixel / 8)];
    return (byte >> (m.lsb_first ? pixel % 8 : 7 - pixel % 8)) & 1;
}
// Sets all five modes, zeros included, so nothing carries over from the previous layout.
void SetModes(bool pack, const StippleModes& m) {
    GL::PixelStorei(pack ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT, m.alignment);
    GL::PixelStorei(pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH, m.row_length);
    GL::PixelStorei(pack ? GL_PACK_SKIP_ROWS : GL_UNPACK_SKIP_ROWS, m.skip_rows);
    GL::PixelStorei(pack ? GL_PACK_SKIP_PIXELS : GL_UNPACK_SKIP_PIXELS, m.skip_pixels);
    GL::PixelStorei(pack ? GL_PACK_LSB_FIRST : GL_UNPACK_LSB_FIRST, m.lsb_first);
}

TEST_F(PixelAttribTest, PolygonStippleFollowsTheStoreModes) {
    auto stipple = GlStub<void(GLAPIENTRY*)(const GLubyte*)>(kSlot_glPolygonStipple);
    auto get_stipple = GlStub<void(GLAPIENTRY*)(GLubyte*)>(kSlot_glGetPolygonStipple);
    std::vector<uint8_t> pattern(128);
    // The factor is odd, so the 128 bytes are all different and a misplaced byte cannot go
    // unnoticed.
    for (size_t k = 0; k < pattern.size(); ++k) pattern[k] = static_cast<uint8_t>(k * 37 + 11);
    const StippleModes kDefault{4, 0, 0, 0, 0};
    // After the default come bit order alone, a padded row length, skips alone, and a mix of
    // these. With stride 4 and 5 skipped pixels a row runs into the next row's first byte, but the
    // bits do not overlap.
    const StippleModes kRows[] = {kDefault, {1, 0, 0, 0, 1}, {8, 41, 0, 0, 0}, {2, 0, 3, 5, 0}, {4, 50, 2, 13, 1}};
    for (const StippleModes& m : kRows) {
        SCOPED_TRACE(m.row_length * 100 + m.skip_pixels);
        // The pattern is loaded under default unpack modes, so the first half depends on the pack
        // modes alone.
        SetModes(false, kDefault);
        SetModes(true, m);
        stipple(pattern.data());
        std::vector<uint8_t> mem(1024, 0xA5);
        get_stipple(mem.data());
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(ClientBit(m, mem, x, y), ((pattern[y * 4 + x / 8] >> (7 - x % 8)) & 1) != 0) << x << "," << y;
        // Under the default modes the image is exactly 32 rows of 4 bytes, so memory can be
        // compared with the pattern directly.
        if (&m == &kRows[0]) {
            EXPECT_EQ(std::vector<uint8_t>(mem.begin(), mem.begin() + 128), pattern);
            EXPECT_EQ(mem[128], 0xA5);  // nothing written past the image
        }
        // The same layout read back in under the unpack modes gives the pattern.
        SetModes(false, m);
        SetModes(true, kDefault);
        // Clears the stipple first. The pattern is still loaded from above, and without this a
        // second load that did nothing would pass.
        stipple(std::vector<uint8_t>(1024, 0).data());  // read under the unpack modes too
        stipple(mem.data());
        std::vector<uint8_t> back(128, 0);
        get_stipple(back.data());
        EXPECT_EQ(back, pattern);
    }
    EXPECT_EQ(GL::GetError(), GL_NO_ERROR);
}

}  // namespace
}  // namespace nivra_test
