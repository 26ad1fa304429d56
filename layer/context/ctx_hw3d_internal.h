// Calls into a 3D context's operation row, shared by the 3D-context sources.
#pragma once
#include "layer/context/ctx_hw3d.h"
#include "layer/core/layer_context.h"

// Longest chain walk; a longer one is a broken chain.
constexpr ULONG kHw3DMaxChain = 1u << 16;

inline bool Hw3DHasSlot(const Hw3DContext* hw, ULONG slot) {
    return hw && hw->row && slot < kHw3DRowSlots && hw->row->slot[slot];
}

// Calls `slot`; a missing slot gives `absent`.
inline ULONG_PTR Hw3DCall(const Hw3DContext* hw, ULONG slot, LayerContext* ctx, ULONG_PTR a = 0, ULONG_PTR b = 0,
                          ULONG_PTR c = 0, ULONG_PTR absent = 0) {
    if (!Hw3DHasSlot(hw, slot)) return absent;
    return hw->row->slot[slot](ctx, a, b, c);
}

// The sub-object table of a context: the one it was created with, else the
// one of its chip generation.
const LayerSubObjects* CtxSubObjects(LayerContext* ctx);

// Drops the context's references on the process-wide scratch resources.
void Hw3DDropScratch(LayerContext* ctx, Hw3DContext* hw);
