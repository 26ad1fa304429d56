// The draw scratch until the draw paths provide it: one process-wide
// 16-byte aligned block for output vertices and one for per-vertex words.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "layer/vertexpipe/vp_draw_seam.h"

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

void* DrawGetScratchVertices(LayerContext*, ULONG words) {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_vertices.Grow(words ? words : 1) ? g_vertices.data : nullptr;
}

ULONG DrawReserveScratch(ULONG words) {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_scratch.Grow(words < 0x40000 ? 0x40000 : words) ? 1 : 0;
}

ULONG* DrawScratchWords() { return static_cast<ULONG*>(g_scratch.data); }
ULONG DrawScratchSize() { return g_scratch.words; }
