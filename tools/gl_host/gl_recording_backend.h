// A recording back end for the GL core's unit tests: every hook of a
// context records its call (slot and argument words) and answers what the
// test set (the default answers of an empty back end otherwise); the draw
// hooks snapshot the draw (primitive and vertex count). A failure is
// injected by slot for the next N calls. Also the doubles of the display
// lists, programs, pixel path and software rasterizer the core calls, each
// counting its calls and able to fail, and a services table over a
// counting heap with an allocation that can be made to fail.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "OpenGLCore/core/gl_context.h"
#include "OpenGLCore/vertex/gl_vertex_state.h"

namespace nivra_test {

struct GlHookCall {
    uint32_t slot;
    uintptr_t a, b, c, d;
    uint32_t primitive;     // the context's open or pending primitive at the call
    uint32_t vertex_count;  // and its vertex count
    uint32_t state_word;    // the back-end state word at the call
};

// Pseudo slots of the back-end operations outside the hook table.
constexpr uint32_t kRecRasterBegin = 1000, kRecRasterPos = 1001, kRecRasterEnd = 1002, kRecWaitFence = 1003;

// What the draw hook saw: the draw description and copies of the data it
// points at (vertex words of stream 0, indices, edge flags).
struct GlDrawSnapshot {
    GlDrawDescription desc;
    std::vector<float> words;       // vertex_count vertices of stream 0
    std::vector<uint16_t> indices;  // index_count indices
    std::vector<uint8_t> edges;
    float raster[4];                // the raster-position hook's x y z w
    float current_normal[3];        // the current normal and colour at the draw
    float current_color[4];
    // Attribute `a` of vertex `v` (its element's words), empty when absent.
    std::vector<float> Attribute(uint32_t v, uint32_t a) const;
};

class GlRecordingBackEnd {
public:
    // Installs the back end, the module doubles and resets the records.
    GlRecordingBackEnd();
    ~GlRecordingBackEnd();

    const std::vector<GlHookCall>& calls() const { return calls_; }
    std::vector<GlHookCall> CallsOf(uint32_t slot) const;
    void ClearCalls() { calls_.clear(); }
    // The next `times` calls of a hook answer 0 (failure).
    void FailHook(uint32_t slot, uint32_t times = 1) { fail_[slot] = times; }
    // What a hook answers when it does not fail (default: 1 for slots 0
    // and 1, 0 otherwise); hook 172 writes it into its answer word.
    void SetAnswer(uint32_t slot, uint64_t value) { answer_[slot] = value; }
    // The software rasterizer's detach fails the next `times` calls.
    void FailSoftDetach(uint32_t times = 1) { soft_detach_fail_ = times; }
    void SetMemoryValue(uint32_t value) { memory_value_ = value; }
    // Calls of the module doubles, by name ("init_list_state", ...).
    uint32_t ModuleCalls(const char* name) const;
    // Attach of a new context fails the next `times` calls.
    void FailAttach(uint32_t times = 1) { attach_fail_ = times; }

    // A services table over a counting heap; `fail_alloc_after` makes the
    // Nth allocation from now fail (0 = none).
    static GlOsServices Services(WglRenderContext* rc);
    static void FailAllocation(uint32_t nth);
    static size_t LiveBlocks();

    static GlRecordingBackEnd* Instance();
    uint64_t Record(GlContext* ctx, uint32_t slot, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);

    // Snapshots taken by the draw hook (slot 20) and the raster-position hook.
    std::vector<GlDrawSnapshot> draws;
    std::vector<GlDrawSnapshot> raster_positions;
    std::map<std::string, uint32_t> module_calls;
    uint32_t soft_detach_fail_ = 0;
    uint32_t attach_fail_ = 0;
    uint32_t memory_value_ = 0;
    GlAdapterRecord adapter{};

private:
    std::vector<GlHookCall> calls_;
    std::map<uint32_t, uint32_t> fail_;
    std::map<uint32_t, uint64_t> answer_;
};

// A context made with the recording back end, current on the calling
// thread (the thread's GL-context word).
struct GlTestContext {
    explicit GlTestContext(const GlDrawableConfig& config = DefaultConfig());
    ~GlTestContext();
    static GlDrawableConfig DefaultConfig();  // 640x480, double-buffered RGBA8
    GlContext* ctx = nullptr;
    void* saved = nullptr;
    GlDrawableConfig config;
    alignas(16) unsigned char rc_storage[64] = {};  // stands for the rendering context
};

}  // namespace nivra_test
