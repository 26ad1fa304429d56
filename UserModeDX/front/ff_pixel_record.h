// The device's fixed-function pixel record as the generated pixel shaders
// use it: the shader key, the shader cache and the per-stage values the
// selection keeps.
#pragma once
#include <cstdint>
#include "layer/core/layer_context.h"

constexpr ULONG kFfPsKeyWords = 34;  // four per stage, the specular word, a spare word
constexpr ULONG kFfPsCacheNodes = 512;

struct FfPsCacheNode {
    LONG handle;                 // negative
    ULONG key[kFfPsKeyWords];
    ULONG stages;                // the active stage count it was made for
    ULONG next_free;             // index + 1 of the next free node, 0 at the end
    FfPsCacheNode* prev;
    FfPsCacheNode* next;
};

struct FfPixelRecord {
    ULONG key[kFfPsKeyWords];
    ULONG samples;               // bit s: stage s reads its texture
    ULONG coord_count[8];
    ULONG active_stages;
    ULONG colour_key_dirty;      // bit s: stage s's colour key changed
    ULONG* tokens;
    ULONG token_capacity;        // words
    FfPsCacheNode* nodes;        // kFfPsCacheNodes
    FfPsCacheNode* head;
    ULONG node_count;
    ULONG free_head;
    LONG last_handle;
    LONG bound_handle;           // the generated shader bound, 0: none
    ULONG build_flags;
    ULONG save_flag;             // c0-c9 are saved before a refresh
    float saved[10][4];          // the saved c0-c9
};
// Deletes the shaders under every handle the cache assigned (teardown).
void D3dFfPsReleaseShaders(FfPixelRecord* record, LayerContext* ctx);
