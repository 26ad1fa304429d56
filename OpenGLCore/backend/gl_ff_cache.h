// The shader cache of the fixed-function generators: 512 entries by key
// bytes in 256 buckets (the XOR of the key bytes), a ring of recent use
// whose tail is evicted when no entry is free, and a free list.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr uint32_t kGlFfCacheEntries = 512, kGlFfCacheBuckets = 256;

template <size_t N>
struct GlFfCache {
    struct Entry {
        uint8_t key[N];
        uint16_t bucket;
        int32_t handle;    // the shader's handle, 0 while none was created
        int16_t bprev, bnext;  // bucket chain
        int16_t rprev, rnext;  // ring of recent use; rnext links the free list
        uint32_t word;     // what the generator keeps with the shader
        bool live;
    };
    Entry e[kGlFfCacheEntries];
    int16_t bucket[kGlFfCacheBuckets];
    int16_t free_head;
    int16_t ring_head;  // the most recently used entry, -1 none
    int16_t evicted_index;  // the entry the last eviction reused

    static uint8_t Hash(const void* key) {
        uint8_t h = 0;
        for (size_t i = 0; i < N; ++i) h ^= static_cast<const uint8_t*>(key)[i];
        return h;
    }

    void Reset() {
        for (uint32_t i = 0; i < kGlFfCacheEntries; ++i) {
            e[i] = Entry{};
            e[i].rnext = i + 1 < kGlFfCacheEntries ? static_cast<int16_t>(i + 1) : int16_t(-1);
        }
        for (int16_t& b : bucket) b = -1;
        free_head = 0;
        ring_head = -1;
    }

    // An entry is found (moved to the front of ring and bucket, *found
    // set) or made for the key: taken from the free list, else the least
    // recently used one, whose handle comes back in *evicted (0 none).
    int Lookup(const void* key, bool* found, int32_t* evicted) {
        *evicted = 0;
        const uint8_t h = Hash(key);
        for (int16_t i = bucket[h]; i >= 0; i = e[i].bnext)
            if (std::memcmp(e[i].key, key, N) == 0) {
                Unlink(i);
                Front(i);
                *found = true;
                return i;
            }
        *found = false;
        int16_t i = free_head;
        if (i >= 0) {
            free_head = e[i].rnext;
        } else {
            i = e[ring_head].rprev;
            *evicted = e[i].handle;
            evicted_index = i;
            Unlink(i);
        }
        e[i] = Entry{};
        std::memcpy(e[i].key, key, N);
        e[i].bucket = h;
        e[i].live = true;
        Front(i);
        return i;
    }

    // Returns an entry to the free list (its key forgotten).
    void Release(int i) {
        if (i < 0 || !e[i].live) return;
        Unlink(static_cast<int16_t>(i));
        e[i] = Entry{};
        e[i].rnext = free_head;
        free_head = static_cast<int16_t>(i);
    }

    // Calls f(index, handle) for every live entry with a shader, most
    // recent first.
    template <class F>
    void ForEachLive(F f) const {
        if (ring_head < 0) return;
        int16_t i = ring_head;
        do {
            if (e[i].handle) f(i, e[i].handle);
            i = e[i].rnext;
        } while (i != ring_head);
    }

private:
    void Unlink(int16_t i) {
        Entry& x = e[i];
        if (x.bprev >= 0) e[x.bprev].bnext = x.bnext;
        else bucket[x.bucket] = x.bnext;
        if (x.bnext >= 0) e[x.bnext].bprev = x.bprev;
        if (x.rnext == i) {
            ring_head = -1;
        } else {
            e[x.rprev].rnext = x.rnext;
            e[x.rnext].rprev = x.rprev;
            if (ring_head == i) ring_head = x.rnext;
        }
        x.bprev = x.bnext = x.rprev = x.rnext = -1;
    }
    void Front(int16_t i) {
        Entry& x = e[i];
        x.bprev = -1;
        x.bnext = bucket[x.bucket];
        if (x.bnext >= 0) e[x.bnext].bprev = i;
        bucket[x.bucket] = i;
        if (ring_head < 0) {
            x.rprev = x.rnext = i;
        } else {
            x.rnext = ring_head;
            x.rprev = e[ring_head].rprev;
            e[x.rprev].rnext = i;
            e[ring_head].rprev = i;
        }
        ring_head = i;
    }
};
