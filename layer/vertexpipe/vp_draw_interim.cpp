// The draw buffers the software pipeline uses until the draw paths provide
// theirs: one process-wide 16-byte aligned block for output vertices and
// one for the per-vertex clip words.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "layer/draw/draw_scratch.h"

namespace {

struct Block {
    void* data = nullptr;
    ULONG words = 0;
    bool Grow(ULONG want) {
        if (data && words >= want) return true;
        void* grown = std::aligned_alloc(16, (static_cast<size_t>(want) * 4 + 15) & ~size_t{15});
        if (!grown) return false;
        std::free(data);
        data = grown;
        words = want;
        return true;
    }
};
Block g_vertices;
Block g_scratch;
std::mutex g_lock;

}  // namespace

void* DrawGetScratchVertices(Hw3DContext*, ULONG words) {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_vertices.Grow(words ? words : 1) ? g_vertices.data : nullptr;
}

ULONG DrawReserveScratch(LayerContext*, ULONG words) {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_scratch.Grow(words < 0x40000 ? 0x40000 : words) ? 1 : 0;
}

ULONG* DrawScratch(LayerContext*, ULONG* capacity) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (capacity) *capacity = g_scratch.words;
    return static_cast<ULONG*>(g_scratch.data);
}
