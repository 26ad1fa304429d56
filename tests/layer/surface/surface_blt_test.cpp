// Blits, fills and clears: the CPU copiers on their own, BltSurface on
// surfaces of a generation-4 layer context, and the generation-4 packets
// read back from a command buffer that records what is committed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/core/hw3d_context.h"
#include "layer/core/layer_context.h"
#include "layer/draw/draw_stages.h"
#include "layer/surface/format_codes.h"
#include "layer/surface/surface_blt.h"
#include "layer/surface/surface_blt3d.h"
#include "layer/surface/surface_gen4_blt.h"
#include "layer/surface/surface_host_calls.h"
#include "layer/surface/surface_internal.h"
#include "layer/surface/surface_layout.h"
#include "layer/surface/surface_object.h"
#include "tests/layer/context/context_fixture.h"

namespace {

// A surface object over memory of its own.
struct Surf {
    // s.data points into this vector, so a copied Surf would still address the original's memory.
    // Use the objects in place.
    std::vector<uint8_t> mem;
    SurfaceObject s{};
    // Whatever the location says, the memory is ordinary host memory. A surface marked local
    // therefore changes when the CPU path writes it, and stays as it was when the work went out as
    // packets, because the recorder never runs them. Handle and video offset start at 0. A pitch
    // of 0 asks for tightly packed rows.
    Surf(ULONG w, ULONG h, ULONG format, ULONG location = kSurfLocationSystem, ULONG kind = 0, ULONG pitch = 0) {
        s.width = w;
        s.height = h;
        s.format = format;
        s.location = location;
        s.kind_flags = kind;
        s.bits_per_pixel = LfBitsPerPixel(format);
        s.bytes_per_pixel = LfBytesPerPixel(format);
        // Formats below 8 bits per pixel report 0 bytes, so the size is raised to 1; otherwise a
        // DXT1 surface would have pitch 0 and no memory.
        s.pitch_bytes = pitch ? pitch : w * std::max<ULONG>(s.bytes_per_pixel, 1);
        s.aligned_width = w;
        s.aligned_height = h;
        // The product is formed in 64 bits so that a large pitch times height does not wrap in
        // ULONG.
        mem.assign(uint64_t{s.pitch_bytes} * h, 0);
        s.data = mem.data();
    }
    ULONG Pixel32(ULONG x, ULONG y) const {
        ULONG v;
        std::memcpy(&v, mem.data() + uint64_t{y} * s.pitch_bytes + x * 4, 4);
        return v;
    }
    uint16_t Pixel16(ULONG x, ULONG y) const {
        uint16_t v;
        std::memcpy(&v, mem.data() + uint64_t{y} * s.pitch_bytes + x * 2, 2);
        return v;
    }
    // Gives pixel (x, y) the value base + y*256 + x, so with base 0x33000000 pixel (5, 6) holds
    // 0x33000605. Up to a width of 256 no two pixels are equal, and a wrong offset shows in the
    // value.
    void Fill32(ULONG base) {
        for (ULONG y = 0; y < s.height; ++y)
            for (ULONG x = 0; x < s.width; ++x) {
                const ULONG v = base + y * 256 + x;
                std::memcpy(mem.data() + uint64_t{y} * s.pitch_bytes + x * 4, &v, 4);
            }
    }
};

// Describes caller-owned memory to the copiers. Fields not set here stay zero, and the location is
// system memory.
BltSurfaceDesc Desc(ULONG format, void* data, ULONG w, ULONG h, ULONG pitch) {
    BltSurfaceDesc d = {};
    d.location = kSurfLocationSystem;
    d.format = format;
    d.data = data;
    d.width = w;
    d.height = h;
    d.pitch = pitch;
    return d;
}

// ---- the CPU copiers ----

TEST(BltCopiers, BlockRegionIsWidenedToWholeBlocks) {
    // 8x8 pixels of 8-byte blocks: 2 x 2 blocks, rows of 16 bytes (the
    // destination's rounded up to 32).
    std::vector<uint8_t> src(2 * 16), dst(2 * 32, 0);
    // Starting at 1 keeps the copied bytes non-zero, so they differ from the cleared destination.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i + 1);
    BltSurfaceDesc s = Desc(LF_DXT1, src.data(), 8, 8, 16), d = Desc(LF_DXT1, dst.data(), 8, 8, 32);
    // The region touches one block, so exactly the first 8 bytes must move. The loop below covers
    // the other blocks and the padding between the 16 bytes of a row and the pitch of 32.
    const BltRect r = {1, 1, 4, 4};  // 3 x 3 inside block (0, 0)
    ASSERT_EQ(BltCopyRows(&s, &r, &d, &r, nullptr), 0u);
    EXPECT_EQ(0, std::memcmp(dst.data(), src.data(), 8));
    for (size_t i = 8; i < dst.size(); ++i) EXPECT_EQ(dst[i], 0) << i;  // no other block
}

TEST(BltCopiers, PixelPairRowsAndSizeMismatch) {
    // A YUY2 copy of width 1 moves a whole pixel pair: 4 bytes a row.
    std::vector<uint8_t> src(8 * 2, 0xAB), dst(8 * 2, 0);
    BltSurfaceDesc s = Desc(LF_YUY2, src.data(), 4, 2, 8), d = Desc(LF_YUY2, dst.data(), 4, 2, 8);
    // The rectangle is one pixel wide and two high. A YUY2 pair shares its colour samples over 4
    // bytes, so half a pair cannot be moved by itself.
    const BltRect r = {0, 0, 1, 2};
    ASSERT_EQ(BltCopyRows(&s, &r, &d, &r, nullptr), 0u);
    for (ULONG y = 0; y < 2; ++y)
        for (ULONG x = 0; x < 8; ++x) EXPECT_EQ(dst[y * 8 + x], x < 4 ? 0xAB : 0) << x << "," << y;
    // Different sizes: 5 and nothing written.
    std::fill(dst.begin(), dst.end(), 0);
    const BltRect wider = {0, 0, 2, 2};
    EXPECT_EQ(BltCopyRows(&s, &r, &d, &wider, nullptr), 5u);
    // The sizes differ here too, but the missing converter is what BltConvertRows reports, with
    // its own code 4.
    EXPECT_EQ(BltConvertRows(&s, &r, &d, &wider, nullptr), 4u);  // no YUY2 converter
    for (uint8_t b : dst) EXPECT_EQ(b, 0);
}

TEST(BltCopiers, RectanglesOutsideTheirSurfacesAreRefused) {
    std::vector<uint8_t> src(4 * 4 * 4), dst(4 * 4 * 4);
    BltSurfaceDesc s = Desc(LF_A8R8G8B8, src.data(), 4, 4, 16), d = Desc(LF_A8R8G8B8, dst.data(), 4, 4, 16);
    // In every row both rectangles have the same size, so the result 1 comes from the bounds and
    // cannot be confused with 5, the size mismatch. The rows cover a source past the right and
    // bottom, a negative left edge, and a height one row too large.
    const struct {
        BltRect src, dst;
    } cases[] = {
        {{2, 2, 6, 6}, {0, 0, 4, 4}},
        {{0, 0, 4, 4}, {-1, 0, 3, 4}},
        {{0, 0, 2, 5}, {0, 0, 2, 5}},
    };
    // The converting call needs a pair that has a converter, or it could answer 4 before the
    // rectangles matter. A8R8G8B8 to X8R8G8B8 is such a pair.
    const BltSurfaceDesc x = Desc(LF_X8R8G8B8, dst.data(), 4, 4, 16);
    for (const auto& c : cases) {
        EXPECT_EQ(BltCopyRows(&s, &c.src, &d, &c.dst, nullptr), 1u);
        EXPECT_EQ(BltConvertRows(&s, &c.src, &x, &c.dst, nullptr), 1u);
    }
}

TEST(BltCopiers, OddWidthConversionEndingAtTheBufferEnd) {
    // 24-bit to 32-bit, 3 x 2 pixels: the source buffer ends with the last
    // pixel of the region (pitch 10, so the last row has 9 bytes only).
    const ULONG w = 3, h = 2, pitch = 10;
    // Exactly 10 + 9 = 19 bytes are allocated. Reading the last 3-byte pixel, at bytes 16 to 18,
    // as a 4-byte word would run past the allocation.
    auto src = std::make_unique<uint8_t[]>(pitch * (h - 1) + w * 3);
    for (ULONG i = 0; i < pitch * (h - 1) + w * 3; ++i) src[i] = static_cast<uint8_t>(0x10 + i);
    std::vector<uint8_t> dst(w * 4 * h, 0);
    // The optional last argument receives a mask laid out like the destination. After this
    // conversion all 24 of its bytes must be 0xFF.
    std::vector<uint8_t> mask(w * 4 * h, 0);
    BltSurfaceDesc s = Desc(LF_B8G8R8, src.get(), w, h, pitch), d = Desc(LF_A8R8G8B8, dst.data(), w, h, w * 4);
    const BltRect r = {0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    ASSERT_EQ(BltConvertRows(&s, &r, &d, &r, mask.data()), 0u);
    // Last pixel: bytes at 10 + 6 .. 10 + 8 (blue first).
    const ULONG last = dst[20] | dst[21] << 8 | dst[22] << 16 | ULONG{dst[23]} << 24;
    // B8G8R8 holds red in byte 0: the A8R8G8B8 pixel has it in byte 2.
    EXPECT_EQ(last, (0x10u + 18) | (0x10u + 17) << 8 | (0x10u + 16) << 16 | 0xFF000000u);
    for (uint8_t m : mask) EXPECT_EQ(m, 0xFF);
    // A 16-bit destination of odd width is written with exactly its bytes.
    std::vector<uint8_t> d16(w * 2 * h + 1, 0xEE);
    BltSurfaceDesc dd = Desc(LF_R5G6B5, d16.data(), w, h, w * 2);
    ASSERT_EQ(BltConvertRows(&s, &r, &dd, &r, nullptr), 0u);
    // Three 2-byte pixels in two rows make 12 bytes. Writing pixels in pairs of 32 bits would
    // spill from the odd last pixel into this guard.
    EXPECT_EQ(d16.back(), 0xEE);
}

TEST(BltCopiers, EngineScalesAndConverts) {
    Surf src(2, 2, LF_A8R8G8B8), dst(4, 4, LF_A8R8G8B8);
    src.Fill32(0xFF000000);
    BltEngineRecord er = {};
    BltDescriptor dd = {};
    // The status starts at 9 so that the 0 seen after the descriptors are filled must have been
    // written by the call.
    ULONG status = 9, drect[4] = {};
    float xs = 0, ys = 0;
    BltSurfaceDesc sd = Desc(LF_A8R8G8B8, src.s.data, 2, 2, 8), ddesc = Desc(LF_A8R8G8B8, dst.s.data, 4, 4, 16);
    const ULONG sr[4] = {0, 0, 2, 2}, dr[4] = {0, 0, 4, 4};
    BltFillSourceDescriptor(nullptr, &er.source, &sd, sr);
    // The engine record keeps hold of status and drect: the second run below sees the changed
    // drect and reports through status without the descriptors being filled again. Both variables
    // must therefore live as long as the record is used.
    BltFillDestDescriptor(nullptr, &er, &status, drect, &dd, &xs, &ys, &ddesc, dr, 1);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(xs, 1.0f);
    ASSERT_EQ(BltRunEngine(&er), 0u);
    // Scaling 2 to 4 picks the source pixel by dividing down: x = 3 gives 3*2/4 = 1, and x = 1
    // gives 0.
    EXPECT_EQ(dst.Pixel32(3, 3), src.Pixel32(1, 1));
    EXPECT_EQ(dst.Pixel32(1, 0), src.Pixel32(0, 0));
    // A rectangle past the destination fails with 4 and writes nothing.
    const ULONG bad[4] = {2, 2, 4, 4};
    std::memcpy(drect, bad, sizeof(bad));
    std::fill(dst.mem.begin(), dst.mem.end(), 0);
    EXPECT_EQ(BltRunEngine(&er), 4u);
    EXPECT_EQ(status, 4u);
    EXPECT_EQ(dst.Pixel32(3, 3), 0u);
}

// ---- BltSurface on a context ----

// The command buffer the tests read: every committed word in order, the
// patch locations referenced.
struct Recorder {
    // The buffer has a fixed size and is not resized, so the write pointers handed out by
    // RecGetSpace stay valid until their commit.
    std::vector<ULONG> buffer = std::vector<ULONG>(1 << 16, 0);
    ULONG start = 0, used = 0;
    std::vector<ULONG> committed;
    int references = 0;
    // When set, requests for space fail with kLayerNoSpace. The tests use it to reach the result 5
    // of the packet writers.
    bool refuse = false;
};
Recorder* g_rec = nullptr;

LayerStatus RecGetSpace(LayerContext*, CmdSpaceRequest* r) {
    // The 4 spare words cover the alignment below, which skips at most 3 words to reach a 16-byte
    // boundary.
    if (g_rec->refuse || g_rec->used + r->words + 4 > g_rec->buffer.size()) return kLayerNoSpace;
    // Start on a 16-byte boundary as the stream does.
    while (reinterpret_cast<uintptr_t>(g_rec->buffer.data() + g_rec->used) & 15) ++g_rec->used;
    g_rec->start = g_rec->used;
    *r->write_ptr = g_rec->buffer.data() + g_rec->used;
    // The caller gets exactly what it asked for, so code that counts on surplus room is not helped
    // by the recorder.
    r->available = r->words;
    return kLayerOk;
}
LayerStatus RecCommit(LayerContext*, const CmdCommitRecord* c) {
    // Copies the words committed since the last request. Alignment gaps stay out of `committed`,
    // so packets follow one another there without holes from the buffer.
    for (ULONG i = 0; i < c->words; ++i) g_rec->committed.push_back(g_rec->buffer[g_rec->start + i]);
    // A commit may be shorter than the space requested. Setting `used` from the start of the
    // request gives the unused tail back.
    g_rec->used = g_rec->start + c->words;
    return kLayerOk;
}
LayerStatus RecAddAllocation(LayerContext*, const CmdAllocRef*) {
    ++g_rec->references;
    return kLayerOk;
}

// Runs each test on a fresh context whose command buffer calls are redirected to the recorder.
// Tests can then read the packets from rec_.committed and the CPU's work from the surfaces.
class BltTest : public ctxtest::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        ctx_ = Create();
        ASSERT_NE(ctx_, nullptr);
        ASSERT_NE(ctx_->surface_manager, nullptr);
        // The replaced functions are plain function pointers without a user argument, so they find
        // the recorder through this global. It is set before they are installed.
        g_rec = &rec_;
        if (CmdBufManager* m = ctx_->cmd_buf) {
            m->own_row.GetSpace = RecGetSpace;
            m->own_row.Commit = RecCommit;
            m->own_row.AddAllocation = RecAddAllocation;
        }
    }
    void TearDown() override {
        // The context goes first, because the recorder functions use g_rec without a null check
        // and may still be called while the context is being destroyed.
        if (ctx_) CtxDestroy(&ctx_);
        g_rec = nullptr;
        ContextTest::TearDown();
    }
    Gen4Private* Priv() { return static_cast<Gen4Private*>(ctx_->surface_manager->gen_private); }
    // Builds a copy request around the caller's rectangles and returns BltSurface's status, 0 for
    // success. A null rectangle is passed on as null.
    LayerStatus Copy(SurfaceObject* s, LONG* sr, SurfaceObject* d, LONG* dr, ULONG op = kBltOpSameSizeCopy) {
        BltParams p = {op, 0, 0, 0};
        BltRequest r = {};
        r.source = s;
        r.source_rect = sr;
        r.destination = d;
        r.dest_rect = dr;
        r.params = &p;
        return BltSurface(ctx_, &r);
    }
    // Builds a fill without a source. The default mask of all ones replaces whole pixels; a clear
    // bit in the mask keeps that bit of the destination.
    LayerStatus Fill(SurfaceObject* d, LONG* dr, ULONG color, ULONG mask = 0xFFFFFFFF) {
        BltParams p = {kBltOpColorFill, 0, 0, 0};
        BltRequest r = {};
        r.fill_color = color;
        r.write_mask = mask;
        r.destination = d;
        r.dest_rect = dr;
        r.params = &p;
        return BltSurface(ctx_, &r);
    }
    LayerContext* ctx_ = nullptr;
    Recorder rec_;
};

TEST_F(BltTest, RectangleCheck) {
    Surf s(8, 8, LF_A8R8G8B8), d(8, 8, LF_A8R8G8B8);
    s.Fill32(0x11000000);
    const struct {
        LONG src[4], dst[4];
        LayerStatus want;
    } cases[] = {
        {{0, 0, 4, 4}, {2, 2, 2, 6}, 1},    // left equal to right
        {{0, 0, 4, 4}, {0, 0, 4, -1}, 1},   // negative
        {{0, 0, 4, 4}, {6, 6, 10, 10}, 1},  // past the destination
        {{6, 0, 10, 4}, {0, 0, 4, 4}, 1},   // past the source
        {{4, 4, 8, 8}, {0, 0, 4, 4}, 0},
    };
    // CheckBltRects and BltSurface answer in opposite senses: the check gives 1 for good
    // rectangles, the blit gives 0 for success. The destination is cleared for every row so that a
    // refused copy can be seen to have written nothing.
    for (const auto& c : cases) {
        std::fill(d.mem.begin(), d.mem.end(), 0);
        LONG sr[4], dr[4];
        std::memcpy(sr, c.src, sizeof(sr));
        std::memcpy(dr, c.dst, sizeof(dr));
        BltParams p = {kBltOpSameSizeCopy, 0, 0, 0};
        BltRequest req = {};
        req.source = &s.s;
        req.source_rect = sr;
        req.destination = &d.s;
        req.dest_rect = dr;
        req.params = &p;
        EXPECT_EQ(CheckBltRects(&req), c.want == 0 ? 1u : 0u);
        EXPECT_EQ(Copy(&s.s, sr, &d.s, dr), c.want) << c.dst[0] << "," << c.dst[2];
        // The one accepted row copies from (4, 4) to the origin, so pixel (0, 0) must be
        // 0x11000404. In the refused rows it stays 0.
        EXPECT_EQ(d.Pixel32(0, 0), c.want == 0 ? s.Pixel32(4, 4) : 0u);
    }
}

TEST_F(BltTest, NullDestinationRectangleCopiesTheWholeDestinationFromTheOrigin) {
    Surf s(8, 8, LF_A8R8G8B8), d(4, 4, LF_A8R8G8B8);
    s.Fill32(0x22000000);
    // The source is larger than the destination. Without rectangles the destination's 4x4 size
    // decides, and the source is neither scaled nor centred.
    ASSERT_EQ(Copy(&s.s, nullptr, &d.s, nullptr), 0u);
    for (ULONG y = 0; y < 4; ++y)
        for (ULONG x = 0; x < 4; ++x) EXPECT_EQ(d.Pixel32(x, y), s.Pixel32(x, y));
    // 0x2030 to 0x2031 counts as the same format; 32 to 16 bits converts.
    Surf x(4, 4, LF_X8R8G8B8), r16(4, 4, LF_R5G6B5);
    ASSERT_EQ(Copy(&s.s, nullptr, &x.s, nullptr), 0u);
    // The whole word is expected, 0x22000303 with its top byte. The pixel converter for this pair
    // would have cleared that byte, so a plain copy ran.
    EXPECT_EQ(x.Pixel32(3, 3), s.Pixel32(3, 3));
    s.Fill32(0xFFFF0000);  // red
    ASSERT_EQ(Copy(&s.s, nullptr, &r16.s, nullptr, kBltOpStretch), 0u);
    // Only the red field is compared; Fill32 adds the position into the lower bytes, and red is
    // the part that is 0xFF throughout.
    EXPECT_EQ(r16.Pixel16(0, 0) & 0xF800, 0xF800);
}

TEST_F(BltTest, GuardBandMovesTheSourceButNotTheCallersRectangle) {
    Surf s(64, 64, LF_A8R8G8B8), d(8, 8, LF_A8R8G8B8);
    s.Fill32(0);
    // The flag says that the image starts inside the surface, here 32 pixels in from the left and
    // the top, so the copy from (0, 0) has to read (32, 32). The shift must be made on a copy,
    // because the caller may use its rectangle again.
    s.s.kind_flags2 |= kSurf2GuardBand;
    LONG sr[4] = {0, 0, 4, 4}, dr[4] = {0, 0, 4, 4};
    ASSERT_EQ(Copy(&s.s, sr, &d.s, dr), 0u);
    EXPECT_EQ(d.Pixel32(0, 0), s.Pixel32(32, 32));
    EXPECT_EQ(sr[0], 0);
    EXPECT_EQ(sr[3], 4);
}

TEST_F(BltTest, RequestComesBackUnchanged) {
    Surf s(8, 8, LF_A8R8G8B8), d(8, 8, LF_A8R8G8B8);
    // Bits 8 and up of layout_bits hold the rotation. With only the source rotated the blit has to
    // change the operation, and with no destination rectangle given it has to supply one; both
    // changes must be taken back before it returns.
    s.s.layout_bits = kRotation90 << 8;  // different rotation: the copy becomes a stretch
    BltParams p = {kBltOpSameSizeCopy, 0, 0, 0};
    LONG sr[4] = {0, 0, 4, 4};
    BltRequest r = {};
    r.source = &s.s;
    r.source_rect = sr;
    r.destination = &d.s;
    r.params = &p;
    const BltRequest before = r;
    // The status is ignored on purpose: the request has to come back intact whether or not the
    // rotated stretch succeeds.
    BltSurface(ctx_, &r);
    EXPECT_EQ(0, std::memcmp(&before, &r, sizeof(r)));
    EXPECT_EQ(p.operation, kBltOpSameSizeCopy);
    EXPECT_EQ(s.s.kind_flags2 & kSurf2SizeSwapped, 0u);
}

TEST_F(BltTest, RotationStep) {
    Surf s(8, 6, LF_A8R8G8B8), d(8, 6, LF_A8R8G8B8);
    BltParams p = {kBltOpSameSizeCopy, 0, 0, 0};
    BltRequest r = {}, saved = {};
    // The boxes are the storage for rewritten rectangles. The request points into them between
    // RotateBltRects and RestoreBltRects, so they must outlive that span.
    LONG sbox[6] = {}, dbox[6] = {};
    r.source = &s.s;
    r.destination = &d.s;
    r.params = &p;
    // Different rotation: a stretch, the source's code, taken from the source.
    s.s.layout_bits = kRotation180 << 8;
    RotateBltRects(ctx_, &r, &saved, sbox, dbox);
    // The operation is rebuilt as a stretch with the rotation code and a mark that the code came
    // from the source. The null destination rectangle has become the whole destination, 8 wide.
    EXPECT_EQ(p.operation, kBltOpStretch | kBltOpRotate180 | kBltOpRotationFromSource);
    ASSERT_NE(r.dest_rect, nullptr);
    EXPECT_EQ(r.dest_rect[2], 8);
    RestoreBltRects(ctx_, &r, &saved);
    EXPECT_EQ(r.dest_rect, nullptr);
    // Same rotation: the rectangles are mapped into the boxes.
    const struct {
        ULONG code;
        LONG want[4];
        bool swapped;
    } cases[] = {
        {kRotation180, {8 - 3, 6 - 4, 8 - 1, 6 - 2}, false},
        {kRotation90, {6 - 4, 1, 6 - 2, 3}, true},
        {kRotation270, {2, 8 - 3, 4, 8 - 1}, true},
    };
    for (const auto& c : cases) {
        // The first part of the test left a rotated stretch in the operation, and each row has to
        // start from a plain copy.
        p.operation = kBltOpSameSizeCopy;
        s.s.layout_bits = d.s.layout_bits = c.code << 8;
        LONG rect[4] = {1, 2, 3, 4};
        r.dest_rect = rect;
        r.source_rect = nullptr;
        RotateBltRects(ctx_, &r, &saved, sbox, dbox);
        EXPECT_EQ(r.dest_rect, dbox);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(dbox[i], c.want[i]) << c.code << " " << i;
        // A quarter turn exchanges width and height, so the surface is marked as swapped while the
        // blit runs; a half turn keeps them. A mark left behind after the restore would turn the
        // size around for the next user of the surface.
        EXPECT_EQ((d.s.kind_flags2 & kSurf2SizeSwapped) != 0, c.swapped);
        RestoreBltRects(ctx_, &r, &saved);
        EXPECT_EQ(r.dest_rect, rect);
        EXPECT_EQ(d.s.kind_flags2 & kSurf2SizeSwapped, 0u);
        EXPECT_EQ(d.s.aligned_width, 8u);
    }
}

TEST_F(BltTest, KeptAlphaFills) {
    Surf t(4, 4, LF_X8R8G8B8, kSurfLocationSystem, kSurfKindTexture);
    t.s.kind_flags2 |= kSurf2AlphaKept;
    ASSERT_EQ(Fill(&t.s, nullptr, 0x40123456), 0u);
    // For an X format with kept alpha the fill's alpha byte, 0x40, moves to the low byte of
    // layout_bits, and the pixels get an opaque 0xFF in its place.
    EXPECT_EQ(t.s.layout_bits & 0xFF, 0x40u);
    EXPECT_EQ(t.Pixel32(3, 3), 0xFF123456u);
    Surf u(4, 4, LF_X1R5G5B5, kSurfLocationSystem, kSurfKindTexture);
    u.s.kind_flags2 |= kSurf2AlphaKept;
    // The field starts at 1 so that the 0 expected below has to be written. The colour 0x1234 has
    // bit 15 clear, which is stored as alpha 0, while the pixel itself gets bit 15 set and becomes
    // 0x9234.
    u.s.layout_bits = 1;
    ASSERT_EQ(Fill(&u.s, nullptr, 0x1234), 0u);
    EXPECT_EQ(u.s.layout_bits & 0xFF, 0u);
    EXPECT_EQ(u.Pixel16(2, 1), 0x9234);
    // The write mask keeps the bits outside it.
    Surf m(4, 4, LF_A8R8G8B8);
    m.Fill32(0x11223344);
    LONG r[4] = {1, 1, 3, 3};
    ASSERT_EQ(Fill(&m.s, r, 0xAABBCCDD, 0x00FF00FF), 0u);
    EXPECT_EQ(m.Pixel32(1, 1), 0x11BB34DDu);  // 0x11223445 under the mask
    EXPECT_EQ(m.Pixel32(0, 0), 0x11223344u);
}

TEST_F(BltTest, NoOperationFlagIsNotHandled) {
    Surf s(4, 4, LF_A8R8G8B8), d(4, 4, LF_A8R8G8B8);
    // The result 2 means that nobody took the blit. It is different from 1, which stands for bad
    // rectangles.
    EXPECT_EQ(Copy(&s.s, nullptr, &d.s, nullptr, 0), 2u);
}

// ---- generation-4 packets ----

std::vector<std::pair<ULONG, ULONG>> PairsOf(const std::vector<ULONG>& w, size_t at) {
    std::vector<std::pair<ULONG, ULONG>> out;
    // A register packet has four header words, the first 0xFE000000 and the second the number of
    // pairs, followed by that many register and value pairs. Another word at `at` gives an empty
    // list, so callers may probe any position. A matching header must have all its pairs in `w`.
    if (at + 4 > w.size() || w[at] != 0xFE000000u) return out;
    for (ULONG i = 0; i < w[at + 1]; ++i) out.push_back({w[at + 4 + 2 * i], w[at + 5 + 2 * i]});
    return out;
}

TEST_F(BltTest, FillRectWritesOneRegisterPacketAndAFence) {
    Surf d(64, 16, LF_A8R8G8B8, kSurfLocationLocal, kSurfKindTiled, 256);
    d.s.video_offset = 0x10000;
    // Without a handle the fill would go to the CPU and no packet would be recorded.
    d.s.allocation_handle = 0x51;  // the runtime's allocation, which the engine reaches
    // Fences count in 24 bits and skip 0: after 0xFFFFFF comes 1, which appears below as 1 |
    // 0xAA000000 and as last_fence.
    ctx_->adapter_record->draw_stamp = 0xFFFFFF;  // the next fence wraps to 1
    LONG r[4] = {2, 3, 10, 7};
    ASSERT_EQ(Fill(&d.s, r, 0x12345678, 0x00FFFFFF), 0u);
    const auto& w = rec_.committed;
    // Four header words, nine pairs of two words and eight fence words are the minimum. Checking
    // this first keeps the indexing below inside the vector.
    ASSERT_GE(w.size(), 4u + 18u + 8u);
    const auto pairs = PairsOf(w, 0);
    // The list is compared in order. The rectangle {2, 3, 10, 7} is 8 by 4, and 0x10 takes both
    // sizes less one, 7 | 3<<16. 0x0C takes top and left. The mask 0x00FFFFFF shuts off the alpha
    // byte through 0x2C, and the last pair sets 0x2C back to 0 so that later drawing writes all
    // bytes. The pitch word for 256 works out to 0x80200000.
    const std::vector<std::pair<ULONG, ULONG>> want = {
        {0x04, 0x80000300}, {0x2C, 0x80000000}, {0x18, 0x12345678}, {0x34, 0x10000 / 8},
        {0x10, 7 | 3 << 16}, {0x0C, (3 << 16 | 2) + 0x80000000}, {0x38, static_cast<ULONG>((uint64_t{256 | 0xFFFC0000u} << 13) & 0xFFFFFFFF)},
        {0x00, 0xF0002001}, {0x2C, 0}};
    EXPECT_EQ(pairs, want);
    EXPECT_EQ(rec_.references, 1);
    // The fence need not follow the 22 words of the fill directly. Filler words of 0xCC000000 in
    // between are stepped over before the rest is compared exactly.
    size_t f = 4 + 18;
    while (f < w.size() && w[f] == 0xCC000000u) ++f;
    const std::vector<ULONG> fence(w.begin() + static_cast<long>(f), w.end());
    EXPECT_EQ(fence, (std::vector<ULONG>{0xFE020420, 0x41C, 0xFE0000, 0xCC000000, 1 | 0xAA000000, 0xCD00000F,
                                         1 | 0xAA000000, 0xCF00000F}));
    EXPECT_EQ(surf::BltTail(&d.s)->last_fence, 1u);
}

TEST_F(BltTest, AVideoSurfaceWithoutAKernelAllocationIsFilledByTheCpu) {
    // A block the layer keeps for a host without the runtime's allocations:
    // the engine cannot reach it, so no packet may name it.
    Surf d(8, 4, LF_A8R8G8B8, kSurfLocationLocal);
    LONG r[4] = {1, 1, 3, 2};
    // The fill must still succeed. The edges at x = 3 and y = 2 are exclusive, so the two pixels
    // (1, 1) and (2, 1) change and their neighbours stay 0.
    ASSERT_EQ(Fill(&d.s, r, 0x12345678, 0xFFFFFFFF), 0u);
    EXPECT_TRUE(rec_.committed.empty());
    EXPECT_EQ(rec_.references, 0);
    EXPECT_EQ(d.Pixel32(1, 1), 0x12345678u);
    EXPECT_EQ(d.Pixel32(2, 1), 0x12345678u);
    EXPECT_EQ(d.Pixel32(3, 1), 0u);
    EXPECT_EQ(d.Pixel32(1, 2), 0u);
}

TEST_F(BltTest, FillRectMaskBits) {
    // Bit 28 + n of the word shuts off byte n: 0x000000FF keeps bytes 1 to 3 and gives 0xE0000000,
    // and 0xFF00FF00 keeps bytes 0 and 2 and gives 0x50000000. A mask that splits a byte, such as
    // 0x0000FFF0, cannot be expressed and clears ok.
    const struct {
        ULONG mask;
        ULONG word;
        bool ok;
    } cases[] = {{0xFFFFFFFF, 0, true}, {0x00FFFFFF, 0x80000000, true}, {0x000000FF, 0xE0000000, true},
                 {0xFF00FF00, 0x50000000, true}, {0x0000FFF0, 0, false}};
    for (const auto& c : cases) {
        bool ok = false;
        EXPECT_EQ(G4WriteDisableWord(c.mask, &ok), c.word) << std::hex << c.mask;
        EXPECT_EQ(ok, c.ok);
    }
    // A mask the engine cannot keep goes to the CPU (2), no words written.
    Surf d(8, 8, LF_A8R8G8B8, kSurfLocationLocal);
    BltParams p = {kBltOpColorFill, 0, 0, 0};
    BltRequest req = {};
    req.fill_color = 1;
    req.write_mask = 0x0000FFF0;
    req.destination = &d.s;
    req.params = &p;
    BltOpRecord rec = {};
    rec.request = &req;
    // Gen4FillRect takes its rectangle from the record, not from the request, so the test has to
    // fill it in. Left and top are 0 already.
    rec.dest_rect[2] = rec.dest_rect[3] = 8;
    EXPECT_EQ(Gen4FillRect(ctx_, &rec), 2u);
    EXPECT_TRUE(rec_.committed.empty());
    // BltSurface then fills by the CPU.
    ASSERT_EQ(Fill(&d.s, nullptr, 0x12345678, 0x0000FFF0), 0u);
    // The mask lets through the bits of 0x12345678 in 0xFFF0, which leaves 0x5670 on the cleared
    // surface.
    EXPECT_EQ(d.Pixel32(7, 7), 0x5670u);
    // No command space: 5.
    rec_.refuse = true;
    req.write_mask = 0xFFFFFFFF;
    // With a whole mask and a handle the fill is one the engine can do, so it gets as far as
    // asking for command space and fails there.
    d.s.allocation_handle = 0x51;
    EXPECT_EQ(Gen4FillRect(ctx_, &rec), 5u);
}

// Fill rectangles reaching below the surface, or wholly below it: nothing
// outside the surface is written, by the CPU or by the engine.
TEST_F(BltTest, FillRectanglesBelowTheSurface) {
    struct Case {
        const char* name;
        LONG rect[4];
    };
    const Case cases[] = {
        {"from inside to below", {1, 6, 3, 12}},
        {"wholly below", {0, 9, 4, 12}},
        {"right of and below", {5, 9, 9, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surf m(4, 8, LF_A8R8G8B8);
        m.Fill32(0x11000000);
        LONG r[4];
        std::memcpy(r, c.rect, sizeof r);
        // Either answer is accepted, a refusal or a clipped fill. With success the part inside the
        // surface must hold the colour, rows 6 and 7 in the first case; with a refusal every pixel
        // must keep its old value.
        const LayerStatus st = Fill(&m.s, r, 0xAABBCCDD);
        for (ULONG y = 0; y < 8; ++y)
            for (ULONG x = 0; x < 4; ++x) {
                const bool inside = st == kLayerOk && LONG(x) >= c.rect[0] && LONG(x) < c.rect[2] &&
                                    LONG(y) >= c.rect[1] && LONG(y) < c.rect[3];
                EXPECT_EQ(m.Pixel32(x, y), inside ? 0xAABBCCDDu : 0x11000000u + y * 256 + x) << x << "," << y;
            }
        // The engine's fill of a surface in video memory.
        rec_.committed.clear();
        Surf v(64, 16, LF_A8R8G8B8, kSurfLocationLocal, 0, 256);
        v.s.video_offset = 0x10000;
        std::memcpy(r, c.rect, sizeof r);
        // The video surface is 16 rows high instead of 8, so moving the rectangle down by 8 keeps
        // it in the same relation to the bottom edge: 6..12 becomes 14..20.
        r[1] += 8, r[3] += 8;
        Fill(&v.s, r, 0x12345678);
        ULONG top = 0, rows = 0, left = 0, columns = 0;
        for (const auto& [reg, value] : PairsOf(rec_.committed, 0)) {
            // The packet stores columns and rows less one, so 1 is added back. Bit 31 of the
            // position word is not part of the top row and is masked off.
            if (reg == 0x10) columns = (value & 0xFFFF) + 1, rows = (value >> 16) + 1;
            if (reg == 0x0C) left = value & 0xFFFF, top = (value >> 16) & 0x7FFF;
        }
        EXPECT_LE(top + rows, 16u) << "rows " << top << " to " << top + rows;
        EXPECT_LE(left + columns, 64u);
    }
}

TEST_F(BltTest, HostDataRowsPerPacketKeyAndRoads) {
    // A packet carries up to 2054 words of pixels, and whole rows only. The count is 2054 divided
    // by the words per row and rounded down: 100 words give 20 rows, and 2055 give 0.
    EXPECT_EQ(G4HostDataRowsPerPacket(1), 2054u);
    EXPECT_EQ(G4HostDataRowsPerPacket(2054), 1u);
    EXPECT_EQ(G4HostDataRowsPerPacket(2055), 0u);  // too wide: another road
    Surf s(100, 50, LF_A8R8G8B8), d(100, 50, LF_A8R8G8B8, kSurfLocationLocal);
    // With base 0 the largest pixel is 49*256 + 99 = 0x3163. No pixel word can look like a packet
    // header, so the scan below may walk straight through the data.
    s.Fill32(0);
    // 100 words a row: 20 rows a packet, 50 rows = 20 + 20 + 10. A keyed
    // copy puts the key first; the kind-7 form has no bit 31 in its depth
    // word and another keyed write word.
    struct Case {
        bool keyed, kind7;
        ULONG depth, write;
    } cases[] = {{false, false, 0x80000300u, 0},
                 {true, false, 0x80000300u, 0x4000},
                 {false, true, 0x300, 0},
                 {true, true, 0x300, 0x6000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.keyed) + "/" + std::to_string(c.kind7));
        rec_.committed.clear();
        // The fourth parameter is the source colour key. It has to turn up as the first register
        // pair when the key flag is set.
        BltParams p = {kBltOpSameSizeCopy | (c.keyed ? kBltOpSourceKey : 0u), 0, 0, 0x00FF00FF};
        BltRequest req = {};
        req.source = &s.s;
        req.destination = &d.s;
        req.params = &p;
        BltOpRecord rec = {};
        rec.request = &req;
        rec.source_rect[2] = rec.dest_rect[2] = 100;
        rec.source_rect[3] = rec.dest_rect[3] = 50;
        ASSERT_EQ(G4HostDataUpload(ctx_, &rec, c.kind7), 0u);
        const auto& w = rec_.committed;
        std::vector<ULONG> rows;
        for (size_t i = 0; i + 1 < w.size(); ++i) {
            // The word after the header is the number of data words. Divided by the 100 words of a
            // row it gives the rows in this packet.
            if (w[i] == 0xFE010000u) rows.push_back(w[i + 1] / 100);
            // Register packets with fewer than eight pairs do not describe an upload and are
            // passed over.
            if (w[i] == 0xFE000000u && w[i + 1] >= 8) {
                const auto pairs = PairsOf(w, i);
                ASSERT_EQ(pairs.size(), c.keyed ? 9u : 8u);
                if (c.keyed) {
                    EXPECT_EQ(pairs.front(), (std::pair<ULONG, ULONG>{0x1C, 0x00FF00FF}));
                }
                // The key pair in front moves all the others back by one.
                const size_t k = c.keyed ? 1 : 0;
                EXPECT_EQ(pairs[k], (std::pair<ULONG, ULONG>{0x04, c.depth}));
                EXPECT_EQ(pairs[k + 3], (std::pair<ULONG, ULONG>{0x2C, c.write}));
                EXPECT_EQ(pairs.back().second, 0xCCu << 24 | 0x2041);
                // Together with the loop's own step this passes the four header words.
                i += 3;
            }
        }
        EXPECT_EQ(rows, (std::vector<ULONG>{20, 20, 10}));
    }
}

// Block formats travel as rows of 4x4 blocks in 32-bit words; a row of
// more than 2048 bytes goes in pieces of 512 words, four rows a packet.
TEST_F(BltTest, HostDataOfBlockFormats) {
    struct Case {
        const char* name;
        ULONG format, kind, width, height;
        // The numbers follow from the block size. 8x8 pixels of 8-byte blocks are 2 rows of 16
        // bytes, so 8 words and a size of 4 by 2, stored less one. 1024 pixels of 16-byte blocks
        // are 4096 bytes a row, cut into two pieces of 512 words; with 4 block rows each piece has
        // 2048 words, and the second starts at word 512.
        std::vector<ULONG> headers;                  // words of each host-data header
        std::vector<std::pair<ULONG, ULONG>> rects;  // destination position and size words
    } cases[] = {
        {"8-byte blocks", LF_DXT1, kSurfKindBlock4Bit, 8, 8, {8}, {{0, 3 | 1u << 16}}},
        {"a row in two pieces", LF_DXT45, kSurfKindBlock8Bit, 1024, 16, {2048, 2048},
         {{0, 511 | 3u << 16}, {512, 511 | 3u << 16}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surf s(c.width, c.height, c.format, kSurfLocationSystem, c.kind);
        Surf d(c.width, c.height, c.format, kSurfLocationLocal, c.kind);
        // The pattern repeats after 256 bytes, so it serves to compare the first 16 bytes of a
        // piece and not to tell the pieces apart.
        for (size_t i = 0; i < s.mem.size(); ++i) s.mem[i] = static_cast<uint8_t>(i * 7 + 1);
        rec_.committed.clear();
        BltParams p = {kBltOpSameSizeCopy, 0, 0, 0};
        BltRequest req = {};
        req.source = &s.s;
        req.destination = &d.s;
        req.params = &p;
        BltOpRecord rec = {};
        rec.request = &req;
        rec.source_rect[2] = rec.dest_rect[2] = static_cast<LONG>(c.width);
        rec.source_rect[3] = rec.dest_rect[3] = static_cast<LONG>(c.height);
        ASSERT_EQ(G4HostDataUpload(ctx_, &rec), 0u);
        const auto& w = rec_.committed;
        std::vector<ULONG> headers;
        std::vector<std::pair<ULONG, ULONG>> rects;
        for (size_t i = 0; i + 4 < w.size(); ++i) {
            if (w[i] == 0xFE010000u) {
                headers.push_back(w[i + 1]);
                // The first block row of each piece is the source's.
                const ULONG piece = static_cast<ULONG>(headers.size() - 1) * 2048;
                EXPECT_EQ(std::memcmp(&w[i + 4], s.mem.data() + piece, 16), 0);
                // Jumps over the header and all the data. The block bytes are arbitrary and could
                // otherwise be read as packet headers.
                i += 3 + w[i + 1];
                continue;
            }
            if (w[i] == 0xFE000000u && w[i + 1] == 8) {
                const auto pairs = PairsOf(w, i);
                EXPECT_EQ(pairs[0], (std::pair<ULONG, ULONG>{0x04, 0x80000300u}));
                // Of the eight pairs, the sixth holds the destination position and the seventh the
                // size.
                rects.push_back({pairs[5].second, pairs[6].second});
            }
        }
        EXPECT_EQ(headers, c.headers);
        EXPECT_EQ(rects, c.rects);
    }
}

TEST_F(BltTest, SystemSourceToNonLocalTakesTheCpuRoad) {
    // The setting stays on for the whole test, so the three copies differ by destination and row
    // length.
    Priv()->host_data = 1;
    Surf s(8, 8, LF_A8R8G8B8), d(8, 8, LF_A8R8G8B8, kSurfLocationNonLocal);
    s.Fill32(0x33000000);
    ASSERT_EQ(Copy(&s.s, nullptr, &d.s, nullptr), 0u);
    EXPECT_TRUE(rec_.committed.empty());
    EXPECT_EQ(d.Pixel32(5, 6), s.Pixel32(5, 6));
    // Into local memory the rows travel as host data.
    Surf l(8, 8, LF_A8R8G8B8, kSurfLocationLocal);
    l.s.allocation_handle = 0x51;
    ASSERT_EQ(Copy(&s.s, nullptr, &l.s, nullptr), 0u);
    EXPECT_FALSE(rec_.committed.empty());
    // The source pixel is 0x33000605, so the 0 shows that the CPU did not copy as well; the
    // recorded packets are not executed.
    EXPECT_EQ(l.Pixel32(5, 6), 0u);
    // A row of more than 2054 words does not fit a packet: the CPU copies it.
    Surf ws(2100, 2, LF_A8R8G8B8), wd(2100, 2, LF_A8R8G8B8, kSurfLocationLocal);
    ws.Fill32(0x44000000);
    rec_.committed.clear();
    ASSERT_EQ(Copy(&ws.s, nullptr, &wd.s, nullptr), 0u);
    EXPECT_TRUE(rec_.committed.empty());
    // The last pixel of the last row is checked, so a copy cut short at 2054 words would be
    // noticed.
    EXPECT_EQ(wd.Pixel32(2099, 1), ws.Pixel32(2099, 1));
}

TEST_F(BltTest, FlipWritesTheStartAddress) {
    // The same address, 0x80000, gives 0x40000 in register 0x214 and 0x80000 in 0x218. `second`
    // selects 0x218 alone, and `type2` writes both, 0x214 first.
    const struct {
        bool type2, second;
        std::vector<std::pair<ULONG, ULONG>> want;
    } cases[] = {
        {false, false, {{0x214, 0x40000}}},
        {false, true, {{0x218, 0x80000}}},
        {true, false, {{0x214, 0x40000}, {0x218, 0x80000}}},
    };
    for (const auto& c : cases) {
        rec_.committed.clear();
        ASSERT_EQ(G4WriteFlip(ctx_, 0x80000, c.type2, c.second), 0u);
        std::vector<std::pair<ULONG, ULONG>> got;
        // Pairs are gathered over the whole recording, so it does not matter whether the registers
        // come in one packet or in several.
        for (size_t i = 0; i + 5 < rec_.committed.size(); ++i)
            if (rec_.committed[i] == 0xFE000000u) {
                const auto pairs = PairsOf(rec_.committed, i);
                got.insert(got.end(), pairs.begin(), pairs.end());
            }
        EXPECT_EQ(got, c.want);
    }
    rec_.refuse = true;
    EXPECT_EQ(G4WriteFlip(ctx_, 0, false, false), 5u);
}

// ---- clears ----

TEST(G4Clear, DepthWordsClampAndNaN) {
    Surf d16(4, 4, LF_D16), d24(4, 4, LF_D24S8), d32(4, 4, LF_D32), f32(4, 4, LF_D32F);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A 16-bit depth is repeated in both halves of the word, since one word covers two pixels: 0.5
    // gives 0x8000 twice. With 24 bits the depth sits above the stencil byte, which the mask
    // leaves out. Values beyond 0 to 1 are clamped, a float depth keeps its own bit pattern (0.25
    // is 0x3E800000), and NaN becomes 0 for both kinds tested.
    const struct {
        const SurfaceObject* s;
        float v;
        ULONG word, mask;
    } cases[] = {
        {&d16.s, 1.0f, 0xFFFFFFFF, 0xFFFFFFFF}, {&d16.s, 0.5f, 0x80008000, 0xFFFFFFFF},
        {&d24.s, 2.0f, 0xFFFFFF00, 0xFFFFFF00}, {&d24.s, -1.0f, 0, 0xFFFFFF00},
        {&d32.s, 1.0f, 0xFFFFFFFF, 0xFFFFFFFF}, {&f32.s, 0.25f, 0x3E800000, 0xFFFFFFFF},
        {&d24.s, nan, 0, 0xFFFFFF00},           {&f32.s, nan, 0, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        ULONG mask = 0;
        EXPECT_EQ(G4DepthClearWord(c.s, c.v, &mask), c.word) << c.v;
        EXPECT_EQ(mask, c.mask);
    }
}

TEST_F(BltTest, ClearByTableIdsAndDeferredColour) {
    Surf rt(8, 8, LF_A8R8G8B8), z(8, 8, LF_D24S8);
    ClearRequest c = {};
    c.flags = kClearTarget | kClearDepth | kClearStencil;
    c.color = 0xFF00FF00;
    c.depth = 1.0f;
    c.stencil = 0x5A;
    c.targets[0] = &rt.s;
    c.depth_surface = &z.s;
    ASSERT_EQ(ClearSurfaces(ctx_, &c), 0u);
    EXPECT_EQ(rt.Pixel32(7, 7), 0xFF00FF00u);
    // Depth and stencil share one word: 1.0 fills the upper 24 bits and the stencil 0x5A the low
    // byte. The remembered depth_clear_word holds the depth part alone.
    EXPECT_EQ(z.Pixel32(3, 3), 0xFFFFFF5Au);
    EXPECT_EQ(Priv()->depth_clear_word, 0xFFFFFF00u);
    // Rotating ids: a whole clear with a non-zero id fills nothing.
    Priv()->clear_id_mask = 3;
    c.flags = kClearDepth;
    c.depth = 0.0f;
    ASSERT_EQ(ClearSurfaces(ctx_, &c), 0u);  // id 0: filled, id becomes 1
    EXPECT_EQ(z.Pixel32(0, 0), 0x5Au);        // stencil byte kept by the mask
    EXPECT_EQ(surf::BltTail(&z.s)->clear_id, 1u);
    // The depth changes to 1.0 so that a fill would show. The pixel still reading 0x5A means that
    // this clear just moved the id on to 2.
    c.depth = 1.0f;
    ASSERT_EQ(ClearSurfaces(ctx_, &c), 0u);  // id 1: nothing written
    EXPECT_EQ(z.Pixel32(0, 0), 0x5Au);
    EXPECT_EQ(surf::BltTail(&z.s)->clear_id, 2u);
    // A partial clear sets the partial mark.
    LONG r[4] = {0, 0, 2, 2};
    // A clear by rectangle cannot be expressed by an id for the whole surface, so it writes its
    // pixels even though the id is 2. Pixel (2, 2) lies just outside and keeps its old depth.
    c.rects = r;
    c.rect_count = 1;
    ASSERT_EQ(ClearSurfaces(ctx_, &c), 0u);
    EXPECT_EQ(surf::BltTail(&z.s)->status_word & 0x4, 0x4u);
    EXPECT_EQ(z.Pixel32(1, 1), 0xFFFFFF5Au);
    EXPECT_EQ(z.Pixel32(2, 2), 0x5Au);
    // Deferred colour clears: the target only records the clear.
    Priv()->deferred_color_clears = 1;
    c.flags = kClearTarget;
    c.color = 0x01020304;
    rec_.committed.clear();
    ASSERT_EQ(ClearSurfaces(ctx_, &c), 0u);
    // The old colour is still in memory; the new one waits in pending_color. A reader of the
    // surface has to look at pending_clear first.
    EXPECT_EQ(rt.Pixel32(0, 0), 0xFF00FF00u);
    EXPECT_EQ(surf::BltTail(&rt.s)->pending_clear, 1u);
    EXPECT_EQ(surf::BltTail(&rt.s)->pending_color, 0x01020304u);
    EXPECT_TRUE(rec_.committed.empty());
}

TEST_F(BltTest, FirstFailedTargetFillIsReported) {
    Surf good(4, 4, LF_A8R8G8B8), bad(4, 4, LF_A8R8G8B8, kSurfLocationLocal);
    bad.s.allocation_handle = 0x51;
    ClearRequest c = {};
    c.flags = kClearTarget;
    c.targets[0] = &bad.s;   // no command space for the engine fill
    c.targets[1] = &good.s;  // filled by the CPU
    c.color = 7;
    rec_.refuse = true;
    // The failing target comes first. The loop over the targets must go on after it, so the second
    // is filled, and the later success must not replace the 5.
    EXPECT_EQ(ClearSurfaces(ctx_, &c), 5u);
    EXPECT_EQ(good.Pixel32(0, 0), 7u);
}

TEST_F(BltTest, PartialStencilPlaneClearMatchesAReference) {
    Surf z(20, 12, LF_D24S8);
    z.s.aligned_width = 24;
    // The plane is made of whole 8x8 tiles, so the height of 12 takes 16 rows. The width is the
    // aligned 24, not the surface's 20.
    const ULONG aw = 24, ah = 16;
    std::vector<uint8_t> plane(aw * ah, 0x11), reference(aw * ah, 0x11);
    surf::BltTail(&z.s)->stencil_plane = plane.data();
    surf::BltTail(&z.s)->stencil_plane_bytes = static_cast<ULONG>(plane.size());
    // The rectangle starts and ends inside tiles and crosses the edges at x = 8, x = 16 and y = 8,
    // so whole-tile filling alone cannot give the right plane.
    LONG r[4] = {3, 5, 17, 11};
    // The reference is built texel by texel. A tile has 64 bytes and a row of tiles 24*8 = 192, so
    // (10, 9) lies at 2 + 192 + 1*8 + 1*64 = 266.
    for (ULONG y = 5; y < 11; ++y)
        for (ULONG x = 3; x < 17; ++x) reference[(x & 7) + (y / 8) * aw * 8 + (y & 7) * 8 + (x / 8) * 64] = 0x77;
    ClearRequest c = {};
    c.flags = kClearStencil;
    c.stencil = 0x77;
    c.depth_surface = &z.s;
    c.rects = r;
    c.rect_count = 1;
    ASSERT_EQ(ClearSurfaces(ctx_, &c), 0u);
    EXPECT_EQ(plane, reference);
    EXPECT_EQ(z.Pixel32(4, 6), 0u);  // the depth planes untouched
    // The plane is a local vector, so the surface must not keep its address past this test.
    surf::BltTail(&z.s)->stencil_plane = nullptr;
}

TEST_F(BltTest, DeferredDepthClears) {
    Surf rt(8, 8, LF_A8R8G8B8), z(16, 16, LF_D24S8), zc(16, 16, LF_D24S8);
    // Target and depth surface are both marked as resampled and share one companion. The clear has
    // to be queued on the depth surface and on that companion.
    rt.s.kind_flags |= kSurfKindResampled;
    rt.s.companion = &zc.s;
    z.s.kind_flags |= kSurfKindResampled;
    z.s.companion = &zc.s;
    ctx_->app_flags |= 0x100000 | 0x100;  // queue clears; apply from the depth surface itself
    ClearRequest c = {};
    c.flags = kClearTarget | kClearDepth | kClearQueueable;
    c.color = 0xABCDEF01;
    c.depth = 1.0f;
    c.targets[0] = &rt.s;
    c.depth_surface = &z.s;
    ASSERT_EQ(ClearSurfaces(ctx_, &c), 0u);
    EXPECT_EQ(rt.Pixel32(0, 0), 0xABCDEF01u);  // the target at once
    EXPECT_EQ(z.Pixel32(0, 0), 0u);            // the depth later
    EXPECT_EQ(DeferredClearCount(&z.s), 1u);
    EXPECT_EQ(DeferredClearCount(&zc.s), 1u);
    // The mark belongs to the time when queued clears are being carried out. Queueing must not
    // leave it set.
    EXPECT_EQ(z.s.kind_flags2 & kSurf2ClearApplying, 0u);
    // Before a draw (the draw paths' stage): the depth surface, sized to the
    // smaller target, is cleared; its size comes back.
    Hw3DContext* hw = ctx_->current_3d;
    ASSERT_NE(hw, nullptr);
    hw->render_state[7] = 1;
    hw->depth = &z.s;
    hw->render_target[0] = &rt.s;
    // The queued clear is applied with the depth surface limited to the 8x8 target, which is why
    // (7, 7) changes and (8, 8) does not. The width has to be 16 again afterwards, or later users
    // would see a smaller surface.
    DrawDefaultStages()->ApplyDeferredDepthClears(ctx_);
    EXPECT_EQ(z.Pixel32(7, 7), 0xFFFFFF00u);
    EXPECT_EQ(z.Pixel32(8, 8), 0u);
    EXPECT_EQ(z.s.width, 16u);
    EXPECT_EQ(DeferredClearCount(&z.s), 0u);
    // The 1002nd queued clear without a draw drops the queue for good.
    for (int i = 0; i < 1002; ++i) QueueDeferredClear(ctx_, &z.s, &c);
    EXPECT_EQ(DeferredClearCount(&z.s), 0u);
    EXPECT_NE(z.s.kind_flags2 & kSurf2QueueRefused, 0u);
    QueueDeferredClear(ctx_, &z.s, &c);
    EXPECT_EQ(DeferredClearCount(&z.s), 0u);
    // The companion has its own queue and is used again below for `small`, so it is emptied
    // between the two parts.
    FreeDeferredClears(&zc.s);
    // A depth surface smaller than the target keeps its own size.
    Surf big(32, 32, LF_A8R8G8B8), small(4, 4, LF_D24S8);
    small.s.kind_flags |= kSurfKindResampled;
    small.s.companion = &zc.s;
    c.depth_surface = &small.s;
    c.targets[0] = &big.s;
    c.flags = kClearTarget | kClearDepth | kClearQueueable;
    ASSERT_EQ(ClearSurfaces(ctx_, &c), 0u);
    EXPECT_EQ(DeferredClearCount(&small.s), 1u);
    hw->depth = &small.s;
    hw->render_target[0] = &big.s;
    // Called directly this time, not through the draw stage. The target is 32x32, but the depth
    // surface has memory for 4x4 and must not be enlarged to match.
    ASSERT_EQ(ApplyDeferredDepthClears(ctx_), 0u);
    EXPECT_EQ(small.Pixel32(3, 3), 0xFFFFFF00u);
    EXPECT_EQ(small.s.width, 4u);
    FreeDeferredClears(&zc.s);
    // The context outlives these local surfaces and is destroyed in TearDown, so it must not be
    // left pointing at them.
    hw->depth = nullptr;
    hw->render_target[0] = nullptr;
}

TEST_F(BltTest, AClearThatCannotBeQueuedIsReported) {
    Surf rt(8, 8, LF_A8R8G8B8), z(8, 8, LF_D24S8), zc(8, 8, LF_D24S8);
    z.s.kind_flags |= kSurfKindResampled;
    z.s.companion = &zc.s;
    ctx_->app_flags |= 0x100000;
    ClearRequest c = {};
    c.flags = kClearDepth | kClearQueueable;
    c.depth_surface = &z.s;
    // The armed fault makes a heap allocation fail, so the queue entry cannot be made. The clear
    // has to return 3 and leave neither an entry nor the applying mark behind.
    plat::FaultArm("alloc.heap", 1);
    EXPECT_EQ(ClearSurfaces(ctx_, &c), 3u);
    // Disarmed before the checks, so that nothing after the call under test meets the failure.
    plat::FaultDisarm("alloc.heap");
    EXPECT_EQ(DeferredClearCount(&z.s), 0u);
    EXPECT_EQ(z.s.kind_flags2 & kSurf2ClearApplying, 0u);
}

// ---- the blit through the 3D engine ----

TEST_F(BltTest, EngineBlitLeavesTheApplicationsContextAsItWas) {
    Hw3DContext* app = ctx_->current_3d;
    ASSERT_NE(app, nullptr);
    Surf src(8, 8, LF_A8R8G8B8, kSurfLocationLocal, kSurfKindTexture), dst(8, 8, LF_A8R8G8B8, kSurfLocationLocal);
    app->render_state[27] = 1;  // the application's blending
    app->render_target[0] = nullptr;
    // The snapshot is taken after the test's own changes to the context, so whatever differs later
    // was done by the blit.
    const bool pending = Hw3DDirtyPending(app);
    std::vector<ULONG> states(app->render_state, app->render_state + kHw3DRenderStates);
    Blt3DRequest r = {};
    r.source_count = 1;
    r.sources[0] = {&src.s, 0x55, 0, {0, 0, 1, 1}};
    r.target = &dst.s;
    r.flags = kBlt3DNoBlend;
    // The first pass creates the private context and the second finds it in place; both must leave
    // the application's state alone.
    for (int i = 0; i < 2; ++i) {  // the second call reuses the private context
        Blt3DEngineDraw(ctx_, &r);
        EXPECT_EQ(ctx_->current_3d, app);
        EXPECT_EQ(Hw3DDirtyPending(app), pending);
        EXPECT_EQ(std::vector<ULONG>(app->render_state, app->render_state + kHw3DRenderStates), states);
        EXPECT_EQ(app->sampler_texture[0], nullptr);
        // To be sampled, the source surface has its sampler words changed for the draw. They must
        // be back at 0, or the application's next use of the texture would take the blit's
        // settings.
        EXPECT_EQ(src.s.sampler_words[0], 0u);  // the source's flags put back
    }
    Hw3DContext* priv = ctx_->surface_manager->blit3d_context;
    ASSERT_NE(priv, nullptr);
    EXPECT_NE(priv, app);
    EXPECT_EQ(priv->render_state[22], 1u);  // culling off in the private context
    EXPECT_EQ(priv->render_state[7], 0u);
    EXPECT_EQ(priv->render_state[168], 0xFu);  // every colour channel written
    // The quad covers the target with the source's coordinates.
    Blt3DVertex v[4];
    // The quad is built without drawing. v[0] is the top left corner at x = 2 with texture v = 0,
    // and v[2] the opposite one at y = 5 with u = 1.
    const LONG tr[4] = {2, 1, 6, 5};
    r.target_rect = tr;
    Blt3DBuildQuad(ctx_, &r, v);
    EXPECT_EQ(v[0].x, 2.0f);
    EXPECT_EQ(v[2].y, 5.0f);
    EXPECT_EQ(v[2].uv[0][0], 1.0f);
    EXPECT_EQ(v[0].uv[0][1], 0.0f);
}

// The blit program's constants reach the constant store with their values.
struct StoredPixelConstants {
    // The start value is not a real register, so the 0 expected later proves that the recorder was
    // called.
    ULONG first = ~0u, count = 0;
    std::vector<float> values;
} g_stored;
void RecordPixelConstants(LayerContext*, ULONG first, ULONG count, const float* values) {
    g_stored.first = first;
    g_stored.count = count;
    // The count is in registers of four floats, so 2 registers copy 8 values. They are copied
    // because the caller's array need not live on after the call.
    g_stored.values.assign(values, values + 4 * count);
}

TEST_F(BltTest, EngineBlitStoresItsProgramsConstants) {
    ASSERT_NE(ctx_->subobjects, nullptr);
    ASSERT_NE(ctx_->subobjects->shaders, nullptr);
    // The service tables are copied and the copies changed, so the shared originals keep their
    // function. The copies live on the stack, hence the old pointer is put back straight after the
    // draw and before anything else uses the context.
    LayerSubObjects subs = *ctx_->subobjects;
    ShaderServices shaders = *subs.shaders;
    shaders.StorePixelConstants = RecordPixelConstants;
    subs.shaders = &shaders;
    const LayerSubObjects* saved = ctx_->subobjects;
    ctx_->subobjects = &subs;
    g_stored = {};
    Surf src(8, 8, LF_A8R8G8B8, kSurfLocationLocal, kSurfKindTexture), dst(8, 8, LF_A8R8G8B8, kSurfLocationLocal);
    const float constants[8] = {0.5f, 0.25f, 1.0f, 0.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    Blt3DRequest r = {};
    r.source_count = 1;
    r.sources[0] = {&src.s, 0x55, 0, {0, 0, 1, 1}};
    r.target = &dst.s;
    r.flags = kBlt3DNoBlend;
    r.constant_count = 2;
    r.constants = constants;
    Blt3DEngineDraw(ctx_, &r);
    ctx_->subobjects = saved;
    EXPECT_EQ(g_stored.first, 0u);
    EXPECT_EQ(g_stored.count, 2u);
    EXPECT_EQ(g_stored.values, std::vector<float>(constants, constants + 8));
}

// ---- the host's requests ----

TEST_F(BltTest, AHostClearGivesEachTargetItsOwnColourAndClearsTheDepthOnce) {
    Surf a(4, 4, LF_A8R8G8B8), b(4, 4, LF_A8R8G8B8), c2(4, 4, LF_A8R8G8B8), z(4, 4, LF_D24S8);
    SurfClearDesc c = {};
    c.flags = kClearTarget | kClearDepth | kSurfClearQueueable;
    c.target[0] = &a.s;
    c.target[1] = &b.s;
    c.target[2] = &c2.s;
    // A ClearRequest has a single colour while the host gives one per target, so the clear has to
    // be split. The first and third targets share a colour with a different one between them,
    // which catches a split that just looks at neighbours.
    c.color[0] = 0x11111111;
    c.color[1] = 0x22222222;
    c.color[2] = 0x11111111;
    c.depth = 1.0f;
    c.depth_surface = &z.s;
    // Left and top stay 0, and right 3 and bottom 2 are exclusive: (2, 1) is cleared, (3, 1) and
    // (0, 2) are not.
    c.rect[2] = 3;
    c.rect[3] = 2;
    ClearFromHost(ctx_, &c);
    EXPECT_EQ(a.Pixel32(2, 1), 0x11111111u);
    EXPECT_EQ(b.Pixel32(2, 1), 0x22222222u);
    EXPECT_EQ(c2.Pixel32(0, 0), 0x11111111u);
    EXPECT_EQ(a.Pixel32(3, 1), 0u);  // the rectangle's right edge
    EXPECT_EQ(b.Pixel32(0, 2), 0u);
    EXPECT_EQ(z.Pixel32(1, 1), 0xFFFFFF00u);
    // Without targets the depth is cleared alone.
    c.flags = kClearTarget | kClearDepth;
    c.target[0] = c.target[1] = c.target[2] = nullptr;
    c.depth = 0.0f;
    ClearFromHost(ctx_, &c);
    EXPECT_EQ(z.Pixel32(1, 1), 0u);
    EXPECT_EQ(a.Pixel32(2, 1), 0x11111111u);
}

TEST_F(BltTest, AHostBltCarriesItsKindRectanglesAndKey) {
    Surf s(8, 4, LF_A8R8G8B8), d(8, 4, LF_A8R8G8B8);
    s.Fill32(0x44000000);
    SurfBltDesc b = {};
    b.flags = kSurfBltCopy;
    b.source = &s.s;
    b.destination = &d.s;
    const LONG sr[4] = {1, 1, 3, 2}, dr[4] = {5, 2, 7, 3};
    // The host's descriptor holds its rectangles by value, unlike BltRequest, which points to
    // them.
    std::memcpy(b.source_rect, sr, sizeof sr);
    std::memcpy(b.destination_rect, dr, sizeof dr);
    EXPECT_EQ(BltFromHost(ctx_, &b), 0u);
    EXPECT_EQ(d.Pixel32(5, 2), s.Pixel32(1, 1));
    EXPECT_EQ(d.Pixel32(6, 2), s.Pixel32(2, 1));
    EXPECT_EQ(d.Pixel32(4, 2), 0u);
    // A rectangle outside the destination is refused; nothing moves.
    b.destination_rect[2] = 9;
    EXPECT_EQ(BltFromHost(ctx_, &b), 1u);
    // A fill writes the value; no source is needed.
    SurfBltDesc f = {};
    f.flags = kSurfBltFill;
    f.destination = &d.s;
    // The rectangle is 2 by 1 at the origin, so (1, 0) takes the value and (2, 0), on its
    // exclusive edge, stays 0.
    f.fill_value = 0xABCDEF01;
    f.destination_rect[2] = 2;
    f.destination_rect[3] = 1;
    EXPECT_EQ(BltFromHost(ctx_, &f), 0u);
    EXPECT_EQ(d.Pixel32(1, 0), 0xABCDEF01u);
    EXPECT_EQ(d.Pixel32(2, 0), 0u);
    // A copy without a source is refused.
    b.source = nullptr;
    EXPECT_EQ(BltFromHost(ctx_, &b), 1u);
}

TEST_F(BltTest, HostPaletteEntriesFormatAndBinding) {
    void* p = nullptr;
    ASSERT_EQ(CreateSurfacePaletteObject(ctx_, 2, 0x1018, 0, &p), 0u);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GetSurfacePaletteFormat(p), 0x1018u);
    SetSurfacePaletteFormat(nullptr, p, 0x101B);
    EXPECT_EQ(GetSurfacePaletteFormat(p), 0x101Bu);
    const ULONG entries[3] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
    // 253 + 3 = 256 is the largest end that fits and fills entries 253 to 255.
    EXPECT_EQ(SetSurfacePaletteEntries(nullptr, p, 253, 3, entries), 0u);
    // Ranges past the 256 entries are refused without writing.
    EXPECT_NE(SetSurfacePaletteEntries(nullptr, p, 254, 3, entries), 0u);
    EXPECT_NE(SetSurfacePaletteEntries(nullptr, p, 257, 0, entries), 0u);
    // The first and last arguments are chosen for the wrap: 0xFFFFFFFF + 2 is 1 in 32 bits, so a
    // check on the plain sum would let it pass. The line before refuses a start beyond the table
    // even with nothing to write.
    EXPECT_NE(SetSurfacePaletteEntries(nullptr, p, 0xFFFFFFFFu, 2, entries), 0u);
    SurfaceObject s{};
    BindSurfacePalette(nullptr, &s, p);
    EXPECT_EQ(GetSurfacePaletteEntry(&s, 253), 0xFF0000FFu);
    EXPECT_EQ(GetSurfacePaletteEntry(&s, 255), 0xFFFF0000u);
    // Entry 0 was not set, so a new palette has to start out zeroed.
    EXPECT_EQ(GetSurfacePaletteEntry(&s, 0), 0u);
    // Unbinding comes before the palette is destroyed, because the surface holds the bare pointer
    // and would otherwise keep a dangling one.
    BindSurfacePalette(nullptr, &s, nullptr);
    EXPECT_EQ(s.palette, nullptr);
    DestroySurfacePaletteObject(nullptr, p);
}

TEST(HostColorKey, TheRangeIsKeptOnTheSurface) {
    SurfaceObject s{};
    SetSurfaceColorKey(nullptr, &s, 0x10, 0x20);
    // Both outputs start at 0, which is neither end of the range, so the two values read back must
    // come from the surface.
    ULONG low = 0, high = 0;
    GetSurfaceColorKey(&s, &low, &high);
    EXPECT_EQ(low, 0x10u);
    EXPECT_EQ(high, 0x20u);
}

}  // namespace
