// A current context with the software device attached over a drawable of
// heap buffers (a pitch wider than the row, guard zones around each), the
// back end's map and unmap hooks logging each pair, the drawable's sync
// mutex counting its balance, and the hand-over of a draw to the software
// device as the back end's validate-before-draw makes it. The rasterizer
// entries report to a recorder the tests read.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "OpenGLCore/core/gl_setter.h"
#include "OpenGLCore/core/gl_state_enums.h"
#include "OpenGLCore/softrast/clip_stage.h"
#include "OpenGLCore/softrast/sr_batch.h"
#include "OpenGLCore/softrast/sr_clipped.h"
#include "OpenGLCore/softrast/sr_device.h"
#include "OpenGLCore/softrast/sr_feedback.h"
#include "OpenGLCore/softrast/sr_aapoly.h"
#include "OpenGLCore/softrast/sr_fog.h"
#include "OpenGLCore/softrast/sr_line.h"
#include "OpenGLCore/softrast/sr_point.h"
#include "OpenGLCore/softrast/sr_span.h"
#include "OpenGLCore/softrast/sr_tri.h"
#include "OpenGLCore/softrast/sr_validate.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"
#include "tests/OpenGLCore/core/gl_call.h"
#include "tools/gl_host/gl_recording_backend.h"
#include "tools/gl_host/gl_soft_host.h"

namespace nivra_test {

// One call of a rasterizer entry: its name, the vertices' window x, y, z,
// edge flags and colours, and the provoking vertex's z.
struct SoftSeen {
    // The name is copied from the call. The vectors below run in parallel, with entry i of each
    // belonging to vertex i.
    std::string name;
    std::vector<float> x, y, z;
    std::vector<int> edge;
    // Four floats a vertex, in the order of the software vertex's colour array.
    std::vector<std::vector<float>> color;
    // Stays at -1, outside the depth range 0 to 1, when the state has no current vertex at the
    // call.
    float provoking_z = -1;
};

// The drawable stand-in: heap buffers per slot, 5-6-5 or 8-8-8-8 colour,
// 16-bit depth or 32-bit depth with stencil in the top byte.
class MemoryDrawable {
public:
    // The defaults describe a double-buffered 64 x 32 drawable with 8-8-8-8 colour and 24-bit
    // depth with stencil. alpha_bits has no effect with rgb565, which sets the alpha size to 0.
    struct Options {
        int width = 64, height = 32;
        bool double_buffered = true;
        bool rgb565 = false;
        uint32_t depth_bits = 24, stencil_bits = 8;
        bool bottom_up = true;
        uint32_t alpha_bits = 8;
    };
    // Fills the configuration, then gives memory to all slots, including those the configuration
    // does not use. `d` points into this object (config, sync_mutex) and the registry holds its
    // address, so an instance has to stay where it was built; a copy would still refer to the
    // first one.
    explicit MemoryDrawable(const Options& o) : o_(o) {
        cfg.width = o.width;
        cfg.height = o.height;
        cfg.double_buffered = o.double_buffered;
        if (o.rgb565) {
            cfg.red_bits = 5, cfg.green_bits = 6, cfg.blue_bits = 5, cfg.alpha_bits = 0;
            cfg.red_shift = 11, cfg.green_shift = 5, cfg.blue_shift = 0;
            cfg.red_mask = 0xF800, cfg.green_mask = 0x7E0, cfg.blue_mask = 0x1F;
        } else {
            cfg.red_bits = cfg.green_bits = cfg.blue_bits = 8, cfg.alpha_bits = o.alpha_bits;
            cfg.red_shift = 16, cfg.green_shift = 8, cfg.blue_shift = 0, cfg.alpha_shift = 24;
            cfg.red_mask = 0xFF0000, cfg.green_mask = 0xFF00, cfg.blue_mask = 0xFF, cfg.alpha_mask = o.alpha_bits ? 0xFF000000 : 0;
        }
        cfg.depth_bits = o.depth_bits;
        cfg.stencil_bits = o.stencil_bits;
        d.config = &cfg;
        d.width = o.width;
        d.height = o.height;
        d.bottom_up = o.bottom_up;
        d.alloc = &Alloc;
        d.free = &Free;
        // The mutex handle is the object itself, which lets Wait and Release cast it back and
        // count on the right drawable.
        d.sync_mutex = this;
        for (uint32_t s = 0; s < kGlDrawableSlots; ++s) {
            const bool depth = s == 6 || s == 7;
            // Depth above 16 bits takes 4 bytes a pixel, anything else 2, so a drawable with
            // depth_bits 0 still has 2-byte memory behind slots 6 and 7.
            const int bpp = depth ? (o.depth_bits > 16 ? 4 : 2) : (o.rgb565 ? 2 : 4);
            d.slot[s] = GlDrawableBuffer{o.width, o.height, 8 * bpp, bpp, 0, nullptr};
            // The extra 64 bytes make the pitch differ from the row size, so code that steps by
            // width instead of pitch lands in the wrong place. A 64-pixel row gives 320 bytes at 4
            // bytes a pixel and 192 at 2.
            pitch_[s] = uint32_t(o.width * bpp + 64);
            // Pixels start out with the guard byte as well, so an untouched 32-bit pixel reads
            // 0xA5A5A5A5.
            memory_[s].assign(kGuard + size_t(pitch_[s]) * o.height + kGuard, kGuardByte);
        }
        // Map and Unmap receive just the address of a slot; this list is how Owner finds the
        // drawable it belongs to.
        All().push_back(this);
    }
    ~MemoryDrawable() {
        All().erase(std::find(All().begin(), All().end(), this));
        // The hooks are null when no records were made, or when a test has released them itself
        // and cleared the pointers.
        if (d.release_records) d.release_records(&d);
        if (d.release_marker) d.release_marker(&d);
    }
    // Looks at the 256 bytes before the first row and the 256 after the last, in all slots. The
    // padding at the end of a row is not part of the check.
    bool GuardsIntact() const {
        for (const auto& m : memory_)
            for (size_t i = 0; i < kGuard; ++i)
                if (m[i] != kGuardByte || m[m.size() - 1 - i] != kGuardByte) return false;
        return true;
    }
    // Skips the front guard, so row 0 starts here.
    uint8_t* Base(uint32_t slot) { return memory_[slot].data() + kGuard; }
    uint32_t Pitch(uint32_t slot) const { return pitch_[slot]; }
    // The drawable whose slot `b` is, and the slot's number.
    static MemoryDrawable* Owner(const GlDrawableBuffer* b, uint32_t* slot) {
        // Matches by address, not by content. The slot number is written just before the return,
        // so it stays unchanged when no drawable matches.
        for (MemoryDrawable* m : All())
            for (uint32_t k = 0; k < kGlDrawableSlots; ++k)
                if (&m->d.slot[k] == b) return *slot = k, m;
        return nullptr;
    }
    static std::vector<MemoryDrawable*>& All() {
        // A static inside an inline member function is one object for the whole program, so the
        // test sources that include this header share the list.
        static std::vector<MemoryDrawable*> all;
        return all;
    }

    GlDrawableConfig cfg{};
    GlDrawableBuffers d{};
    // Grows over the whole test; Draw does not clear it, so a test that wants one draw's entries
    // clears it first.
    std::vector<std::string> log;  // "map 2", "unmap 2", ...
    // The depth is the current balance and has to be 0 at TearDown; the waits add up over the
    // test.
    int mutex_depth = 0, mutex_waits = 0;
    // Shared by all drawables, so a count is tied to one drawable only while no other holds
    // blocks.
    static int live_blocks;
    static int fail_alloc_at;  // the nth allocation from now fails (0 none)

private:
    static constexpr size_t kGuard = 256;
    static constexpr uint8_t kGuardByte = 0xA5;
    static void* Alloc(size_t bytes) {
        // Set to 3, the counter goes 2, 1, 0: two calls succeed, the third returns null, and the
        // counter rests at 0, so later calls succeed again. At 0 the first operand stops the
        // countdown.
        if (fail_alloc_at && --fail_alloc_at == 0) return nullptr;
        ++live_blocks;
        return ::operator new(bytes);
    }
    static void Free(void* p) {
        // Null returns before the count changes, in step with Alloc, which does not count a failed
        // request.
        if (!p) return;
        --live_blocks;
        ::operator delete(p);
    }
    Options o_;
    uint32_t pitch_[kGlDrawableSlots] = {};
    std::vector<uint8_t> memory_[kGlDrawableSlots];
};
// Inline, because the header is included by several test sources and a plain definition would be
// repeated in each of them.
inline int MemoryDrawable::live_blocks = 0;
inline int MemoryDrawable::fail_alloc_at = 0;

// Processed vertices in window coordinates (y from the top), one packed
// colour each and optional extras, written into the context's batch record.
struct SoftBatchVertex {
    float x, y, z = 0.5f, rhw = 1.0f;
    uint32_t color = 0xFF808080;  // A R G B
    // Goes into the record just when two-sided lighting is on.
    uint32_t back = 0xFF000000;
    // Clip bits of the vertex; 0 means inside all planes.
    uint32_t code = 0;
};

class SoftDeviceTest : public ::testing::Test {
public:  // the validation table's cases reach the fixture
    // A member of the fixture and not a step in SetUp, because the services have to be installed
    // before the context member `t` is constructed.
    struct Modules {
        GlModuleServices m;
        Modules() {
            m = __glModules();
            m.attach_soft_rasterizer = &__glAttachSoftwareRasterizer;
            m.create_clip_stage = &__glCreateContextClipStage;
            m.destroy_clip_stage = &__glDestroyContextClipStage;
            __glSetModuleServices(&m);
        }
    };

    SoftDeviceTest() : SoftDeviceTest(MemoryDrawable::Options{}) {}
    explicit SoftDeviceTest(const MemoryDrawable::Options& o) : drawable(o) {}

    // Replaces the back end's hooks and the mutex entries before make-current, so that everything
    // from there on goes through the logging versions. The drawable is set first, as make-current
    // builds its records.
    void SetUp() override {
        ASSERT_NE(t.ctx, nullptr);
        ASSERT_NE(SoftState(ctx()), nullptr);
        // The hooks are plain functions without an object, so they reach the running test through
        // this pointer.
        g_self = this;
        ctx()->hooks.slot[kHookMapBuffer] = &Map;
        ctx()->hooks.slot[kHookUnmapBuffer] = &Unmap;
        ctx()->hooks.slot[kHookValidateDraw] = &HandOver;
        ctx()->hooks.slot[kHookDraw] = &EndDraw;
        ctx()->os.wait_drawable_mutex = &Wait;
        ctx()->os.release_drawable_mutex = &Release;
        ctx()->draw_drawable = ctx()->read_drawable = &drawable.d;
        ASSERT_EQ(ctx()->soft.make_current(ctx(), 0, 0, 0, 0), 1u);
        s()->recorder = &Record;
        viewport(0, 0, drawable.d.width, drawable.d.height);
    }
    void TearDown() override {
        EXPECT_TRUE(drawable.GuardsIntact());
        EXPECT_EQ(drawable.mutex_depth, 0);
        g_self = nullptr;
    }
    GlContext* ctx() { return t.ctx; }
    SoftRasterState* s() { return SoftState(t.ctx); }

    // The batch record and draw description as the back end's CPU vertex
    // processing leaves them.
    void Batch(const std::vector<SoftBatchVertex>& v, const std::vector<uint32_t>& indices = {},
               const std::vector<uint8_t>& edges = {}, GLenum index_type = GL_UNSIGNED_INT) {
        // Read when the batch is filled, so two-sided lighting has to be in the context's state
        // before Batch is called.
        const bool two = ctx()->state.enables.lighting && ctx()->state.lighting.two_side;
        const uint32_t words = two ? 6 : 5;
        // The spare word keeps data() pointing at real storage when there are no vertices.
        words_.assign(v.size() * words + 1, 0.0f);
        codes_.clear();
        for (size_t i = 0; i < v.size(); ++i) {
            float* o = &words_[i * words];
            o[0] = v[i].x, o[1] = v[i].y, o[2] = v[i].z, o[3] = v[i].rhw;
            // Copies the bits of the packed colour; an assignment would convert the number to a
            // float and lose the channels.
            std::memcpy(o + 4, &v[i].color, 4);
            if (two) std::memcpy(o + 5, &v[i].back, 4);
            codes_.push_back(v[i].code);
        }
        // AND finds the planes that all vertices are outside of, OR those that at least one is.
        // Codes {kClipLeft, kClipLeft} leave the bit in both, so nothing is drawn; {kClipLeft, 0}
        // leaves it in the OR alone, so the batch needs clipping.
        uint32_t all = ~0u, any = 0;
        for (uint32_t c : codes_) all &= c, any |= c;
        GlSoftBatch& b = ctx()->soft_batch;
        nivra_tools::FillSoftBatch(&b, words_.data(), codes_.data(), uint32_t(v.size()), 4 * words);
        // Word 5 of a vertex. With one-sided colour the stride is 20 bytes and that word is not
        // there, so the offset has a meaning just for the 24-byte layout.
        b.back_color_offset = 20;
        // With no vertices the AND would still be all ones and look like a full rejection, so an
        // empty batch stores 0.
        b.clip_and = v.empty() ? 0 : all;
        b.clip_or = any;
        b.nothing_to_draw = (b.clip_and & kClipRejectMask) != 0;
        b.needs_clipping = (any & kClipRejectMask) != 0;
        Describe(uint32_t(v.size()), indices, edges, index_type);
    }
    void Describe(uint32_t count, const std::vector<uint32_t>& indices, const std::vector<uint8_t>& edges,
                  GLenum index_type = GL_UNSIGNED_INT) {
        index32_ = indices;
        // The indices are kept in three widths and the type picks the one pointed to. Values must
        // fit the chosen width: 300 would become 44 as a byte.
        index16_.assign(indices.begin(), indices.end());
        index8_.assign(indices.begin(), indices.end());
        edges_ = edges;
        GlDrawDescription& d = Vtx(ctx()).draw;
        d.kind = kDrawImmediate;
        d.first_vertex = 0;
        d.vertex_count = count;
        d.index_count = uint32_t(indices.size());
        d.index_type = indices.empty() ? 0 : index_type;
        d.index_pointer = indices.empty() ? nullptr
                          : index_type == GL_UNSIGNED_BYTE  ? static_cast<const void*>(index8_.data())
                          : index_type == GL_UNSIGNED_SHORT ? static_cast<const void*>(index16_.data())
                                                            : static_cast<const void*>(index32_.data());
        d.index_offset = 0;
        // Null stands for a draw without edge flags.
        d.edge_flags = edges_.empty() ? nullptr : edges_.data();
    }
    // The draw through the context's draw runner, handed to the software
    // device by the back end's validate-before-draw.
    void Draw(uint32_t mode) {
        // `seen` therefore describes the latest draw alone. Pending enables are applied before
        // validation, which reads them, and the primitive is set before the runner starts.
        seen.clear();
        if (ctx()->imm.deferred & 0x1) __glApplyRequestedEnables(ctx());  // as the draw functions do
        __glValidateState(ctx());
        Vtx(ctx()).draw.primitive = mode;
        __glRunDraw(ctx());
    }
    void DrawBatch(uint32_t mode, const std::vector<SoftBatchVertex>& v, const std::vector<uint32_t>& indices = {},
                   const std::vector<uint8_t>& edges = {}) {
        Batch(v, indices, edges);
        Draw(mode);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> n;
        for (const SoftSeen& c : seen) n.push_back(c.name);
        return n;
    }

    // GL entries as the application calls them.
    template <class R, class... A>
    static typename GlFn<R, A...>::Type Gl(GlSlot slot) {
        return GlStub<R, A...>(slot);
    }
    void enable(GLenum cap) { Gl<void, GLenum>(kSlot_glEnable)(cap); }
    void disable(GLenum cap) { Gl<void, GLenum>(kSlot_glDisable)(cap); }
    void viewport(int x, int y, int w, int h) { Gl<void, GLint, GLint, GLsizei, GLsizei>(kSlot_glViewport)(x, y, w, h); }
    GLenum error() { return Gl<GLenum>(kSlot_glGetError)(); }

    static SoftDeviceTest* g_self;
    static uint64_t Map(GlContext*, uintptr_t buffer, uintptr_t address, uintptr_t pitch, uintptr_t) {
        uint32_t slot = 0;
        MemoryDrawable* m = MemoryDrawable::Owner(reinterpret_cast<const GlDrawableBuffer*>(buffer), &slot);
        // The comma records the test failure and then returns 0, the failed result, to the caller.
        if (!m) return ADD_FAILURE() << "map of an unknown buffer", 0;
        m->log.push_back("map " + std::to_string(slot));
        *reinterpret_cast<uint8_t**>(address) = m->Base(slot);
        *reinterpret_cast<uint32_t*>(pitch) = m->Pitch(slot);
        return 1;
    }
    static uint64_t Unmap(GlContext*, uintptr_t buffer, uintptr_t, uintptr_t, uintptr_t) {
        uint32_t slot = 0;
        MemoryDrawable* m = MemoryDrawable::Owner(reinterpret_cast<const GlDrawableBuffer*>(buffer), &slot);
        if (!m) return ADD_FAILURE() << "unmap of an unknown buffer", 0;
        m->log.push_back("unmap " + std::to_string(slot));
        return 1;
    }
    // State word 3: the software device takes the draw.
    static uint64_t HandOver(GlContext* ctx, uintptr_t mode, uintptr_t, uintptr_t, uintptr_t) {
        // Later hooks of this draw now go to the software device's table, starting with the call
        // below; EndDraw switches back.
        ctx->be.active_hooks = &SoftState(ctx)->hooks;
        ++g_self->handovers;
        return ctx->be.active_hooks->slot[kSoftHookValidateBeforeDraw](ctx, mode, 0, 0, 0);
    }
    static uint64_t EndDraw(GlContext* ctx, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
        ctx->be.active_hooks = &ctx->hooks;
        // Clears this one bit and leaves the rest of the word, so an empty batch does not carry
        // over into the next draw.
        ctx->be.state_word &= ~kSoftBatchEmptyFlag;
        return 1;
    }
    // Counts without blocking and reports success with 1; an unbalanced pair shows up as a depth
    // other than 0.
    static int Wait(void* m) {
        auto* d = static_cast<MemoryDrawable*>(m);
        ++d->mutex_waits;
        ++d->mutex_depth;
        return 1;
    }
    static void Release(void* m) { --static_cast<MemoryDrawable*>(m)->mutex_depth; }
    static void Record(GlContext* ctx, const SoftCall& c) {
        SoftSeen v;
        v.name = c.name;
        // The values are copied, so tests can read them after the draw has ended.
        for (uint32_t i = 0; i < c.count; ++i) {
            v.x.push_back(c.vertex[i]->x);
            v.y.push_back(c.vertex[i]->y);
            v.z.push_back(c.vertex[i]->z);
            v.edge.push_back(c.vertex[i]->edgeFlag);
            v.color.emplace_back(c.vertex[i]->color, c.vertex[i]->color + 4);
        }
        if (const SoftVertex* p = SoftState(ctx)->currentVertex) v.provoking_z = p->z;
        g_self->seen.push_back(v);
    }

    // Declaration order is construction order: back end, services and drawable all exist before
    // the context, which takes its configuration from the drawable. Destruction runs the other
    // way, so the context goes while its drawable is still there.
    GlRecordingBackEnd backend;
    Modules modules;
    MemoryDrawable drawable;
    GlTestContext t{drawable.cfg};
    std::vector<SoftSeen> seen;
    int handovers = 0;

    // Storage behind the pointers that Batch and Describe hand out. It belongs to the fixture so
    // that it outlives those calls, and the next Batch overwrites it.
    std::vector<float> words_;
    std::vector<uint32_t> codes_;
    std::vector<uint32_t> index32_;
    std::vector<uint16_t> index16_;
    std::vector<uint8_t> index8_;
    std::vector<uint8_t> edges_;
};
inline SoftDeviceTest* SoftDeviceTest::g_self = nullptr;

}  // namespace nivra_test
