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

constexpr GLbitfield kPixelModeBit = 0x20, kClientPixelStoreBit = 0x1;

void GetFloats(GLenum name, GLfloat* out) {
    GlStub<void(GLAPIENTRY*)(GLenum, GLfloat*)>(kSlot_glGetFloatv)(name, out);
}
GLint GetInt(GLenum name) {
    GLint v = -7;
    GlStub<void(GLAPIENTRY*)(GLenum, GLint*)>(kSlot_glGetIntegerv)(name, &v);
    return v;
}
GLboolean GetBool(GLenum name) {
    GLboolean v = 7;
    GlStub<void(GLAPIENTRY*)(GLenum, GLboolean*)>(kSlot_glGetBooleanv)(name, &v);
    return v;
}

// A name, its default and a value set through its setter.
struct Row {
    GLenum name;
    GLfloat initial, changed;
    bool store;  // glPixelStore, else glPixelTransfer
};
const Row kStoreRows[] = {
    {GL_UNPACK_SWAP_BYTES, 0, 1, true},  {GL_UNPACK_LSB_FIRST, 0, 1, true},   {GL_UNPACK_ROW_LENGTH, 0, 17, true},
    {GL_UNPACK_SKIP_ROWS, 0, 3, true},   {GL_UNPACK_SKIP_PIXELS, 0, 5, true}, {GL_UNPACK_ALIGNMENT, 4, 8, true},
    {GL_UNPACK_SKIP_IMAGES, 0, 2, true}, {GL_UNPACK_IMAGE_HEIGHT, 0, 9, true}, {GL_PACK_SWAP_BYTES, 0, 1, true},
    {GL_PACK_LSB_FIRST, 0, 1, true},     {GL_PACK_ROW_LENGTH, 0, 33, true},   {GL_PACK_SKIP_ROWS, 0, 4, true},
    {GL_PACK_SKIP_PIXELS, 0, 6, true},   {GL_PACK_ALIGNMENT, 4, 2, true},     {GL_PACK_SKIP_IMAGES, 0, 1, true},
    {GL_PACK_IMAGE_HEIGHT, 0, 12, true},
};
const Row kTransferRows[] = {
    {GL_MAP_COLOR, 0, 1, false},    {GL_MAP_STENCIL, 0, 1, false},   {GL_INDEX_SHIFT, 0, -3, false},
    {GL_INDEX_OFFSET, 0, 7, false}, {GL_RED_SCALE, 1, 0.5f, false},  {GL_RED_BIAS, 0, 0.25f, false},
    {GL_GREEN_SCALE, 1, 2, false},  {GL_GREEN_BIAS, 0, -1, false},   {GL_BLUE_SCALE, 1, 0.75f, false},
    {GL_BLUE_BIAS, 0, 0.5f, false}, {GL_ALPHA_SCALE, 1, 3, false},   {GL_ALPHA_BIAS, 0, 0.125f, false},
    {GL_DEPTH_SCALE, 1, 4, false},  {GL_DEPTH_BIAS, 0, -0.5f, false},
};
constexpr GLenum kZoomX = 0x0D16, kZoomY = 0x0D17, kMapItoISize = 0x0CB0, kMapRtoRSize = 0x0CB6;

void Set(const Row& r, GLfloat v) {
    if (r.store) GL::PixelStorei(r.name, static_cast<GLint>(v));
    else GL::PixelTransferf(r.name, v);
}

using Snapshot = std::map<GLenum, GLfloat>;
Snapshot Take() {
    Snapshot s;
    for (const Row* rows : {kStoreRows, kTransferRows})
        for (size_t k = 0; k < (rows == kStoreRows ? std::size(kStoreRows) : std::size(kTransferRows)); ++k)
            GetFloats(rows[k].name, &s[rows[k].name]);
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
            EXPECT_EQ(GetInt(r.name), static_cast<GLint>(r.changed >= 0 ? r.changed + 0.5f : r.changed - 0.5f));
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
    EXPECT_EQ(GL::GetError(), GL_NO_ERROR);
}

TEST_F(PixelAttribTest, PixelModeBitRestoresTheTransferStateOnly) {
    const Snapshot before = Take();
    GlStub<void(GLAPIENTRY*)(GLbitfield)>(kSlot_glPushAttrib)(kPixelModeBit);
    for (const Row& r : kTransferRows) Set(r, r.changed);
    for (const Row& r : kStoreRows) Set(r, r.changed);
    GL::PixelZoom(3.0f, 0.5f);
    GlStub<void(GLAPIENTRY*)()>(kSlot_glPopAttrib)();
    ASSERT_EQ(GL::GetError(), GL_NO_ERROR);
    const Snapshot after = Take();
    for (const Row& r : kTransferRows) EXPECT_EQ(after.at(r.name), before.at(r.name)) << r.name;
    EXPECT_EQ(after.at(kZoomX), 1.0f);
    EXPECT_EQ(after.at(kZoomY), 1.0f);
    // The store modes are the client stack's: they keep their new values.
    for (const Row& r : kStoreRows) EXPECT_EQ(after.at(r.name), r.changed) << r.name;
}

TEST_F(PixelAttribTest, ClientPixelStoreBitRestoresPackAndUnpack) {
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
    GL::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GlStub<void(GLAPIENTRY*)()>(kSlot_glPopClientAttrib)();
    EXPECT_EQ(GetInt(GL_UNPACK_ALIGNMENT), 1);
}

}  // namespace
}  // namespace nivra_test
