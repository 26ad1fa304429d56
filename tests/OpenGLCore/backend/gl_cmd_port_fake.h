// A command buffer of its own for the emitters' tests: a small buffer that
// submits itself when a reservation does not fit, can refuse the n-th
// reservation, and records where the state was flushed.
#pragma once
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "OpenGLCore/backend/gl_hw_prims.h"

namespace nivra_test {

class FakeCmdBuffer {
public:
    explicit FakeCmdBuffer(uint32_t bytes) : storage_(bytes / 4 + 8, 0xDEADBEEFu) {
        // The stream starts on a 16-byte boundary, as the layer's does.
        uintptr_t at = reinterpret_cast<uintptr_t>(storage_.data());
        base_ = storage_.data() + ((16 - (at & 15)) & 15) / 4;
        capacity_ = bytes / 4;
    }
    GlHwCmdPort Port() {
        GlHwCmdPort p{};
        p.self = this;
        p.acquire = [](void* s, uint32_t words, uint32_t** w) { return Self(s)->Acquire(words, w); };
        p.commit = [](void* s, uint32_t words) { Self(s)->cursor_ += words; };
        p.submitted = [](void* s) { return Self(s)->submitted_; };
        p.clear_submitted = [](void* s) { Self(s)->submitted_ = false; };
        p.flush_state = [](void* s) { Self(s)->flushes_.push_back({Self(s)->buffers_.size(), Self(s)->cursor_}); };
        p.set_edge_mask = [](void* s, uint32_t mask) { Self(s)->masks_.push_back({Self(s)->cursor_, mask}); };
        p.buffer_bytes = capacity_ * 4;
        return p;
    }
    // Every committed word, the submitted buffers first.
    std::vector<uint32_t> Words() const {
        std::vector<uint32_t> all;
        for (const auto& b : buffers_) all.insert(all.end(), b.begin(), b.end());
        all.insert(all.end(), base_, base_ + cursor_);
        return all;
    }
    void RefuseAcquire(int n) { refuse_at_ = n; }
    void Submit() {
        buffers_.emplace_back(base_, base_ + cursor_);
        std::fill(base_, base_ + capacity_, 0xDEADBEEFu);
        cursor_ = 0;
        submitted_ = true;
    }
    int acquires() const { return acquires_; }
    size_t submissions() const { return buffers_.size(); }
    // (buffer number, word position) of each state flush.
    const std::vector<std::pair<size_t, uint32_t>>& flushes() const { return flushes_; }
    // (word position, mask) of each edge-mask change.
    const std::vector<std::pair<uint32_t, uint32_t>>& masks() const { return masks_; }

private:
    static FakeCmdBuffer* Self(void* s) { return static_cast<FakeCmdBuffer*>(s); }
    uint32_t Acquire(uint32_t words, uint32_t** w) {
        *w = nullptr;
        if (++acquires_ == refuse_at_ || words > capacity_) return kGlHwNoSpace;
        if (cursor_ + words > capacity_) Submit();
        *w = base_ + cursor_;
        return 0;
    }
    std::vector<uint32_t> storage_;
    uint32_t* base_ = nullptr;
    uint32_t capacity_ = 0, cursor_ = 0;
    bool submitted_ = false;
    int refuse_at_ = -1, acquires_ = 0;
    std::vector<std::vector<uint32_t>> buffers_;
    std::vector<std::pair<size_t, uint32_t>> flushes_;
    std::vector<std::pair<uint32_t, uint32_t>> masks_;
};

}  // namespace nivra_test
