// Command words of the generation-4 3D state: a writer that can first run
// dry to count the words a sequence takes, the two block headers, and the
// reservation and commit around a sequence.
#pragma once
#include <cstdint>

#include "layer/core/layer_status.h"
#include "platform/base/types.h"

struct LayerContext;

constexpr LayerStatus kG4NoSpace = 5;  // no command space granted
constexpr ULONG kG4Filler = 0xCC000000;
constexpr ULONG kG4RegisterHeader = 0xFE020440;  // register words through the 3D port
constexpr ULONG kG4RegisterSelect = 0x43C;
constexpr ULONG kG4RegisterTarget = 0x10000;
constexpr ULONG kG4LoadHeader = 0xFE03043C;      // n words into program or constant memory

struct G4Writer {
    ULONG* p = nullptr;     // null: a dry run that only counts
    uintptr_t offset = 0;   // byte position, for the 16-byte boundaries
    ULONG words = 0;

    void Put(ULONG w) {
        if (p) *p++ = w;
        offset += 4;
        ++words;
    }
    // Counts n words a dry run would write.
    void Count(ULONG n) {
        offset += 4 * uintptr_t{n};
        words += n;
    }
    void FillTo16() {
        while (offset & 15) Put(kG4Filler);
    }
    // A block of register words (target 0x10000) or of another register target.
    void OpenRegisters(ULONG target = kG4RegisterTarget) {
        FillTo16();
        Put(kG4RegisterHeader);
        Put(kG4RegisterSelect);
        Put(target);
        Put(kG4Filler);
    }
    // A block of n words loaded at `target`.
    void OpenLoad(ULONG n, ULONG target) {
        FillTo16();
        Put(kG4LoadHeader);
        Put(n);
        Put(target);
        Put(kG4Filler);
    }
};

// Writes the words `emit` produces: a dry run counts them, then exactly that
// many words (plus the filler a misaligned start can need) are reserved,
// written and committed. With `shared_tail` (`emit` opens with a block
// header and writes 3D engine words) the commit shares the tail of the 3D
// run. Returns 0, 1 when `emit` writes nothing (nothing
// is reserved), or 5 when no command space was granted: then nothing is
// written or committed.
template <typename Emit>
LayerStatus G4WriteWords(LayerContext* ctx, Emit&& emit, bool shared_tail = true);

// `shared_tail`: the words open with a block header and share the commit
// tail of the 3D run they join (kCmdSpaceSharedTail).
LayerStatus G4Reserve(LayerContext* ctx, ULONG words, ULONG** out, bool shared_tail = false);
LayerStatus G4Commit(LayerContext* ctx, ULONG words);

template <typename Emit>
LayerStatus G4WriteWords(LayerContext* ctx, Emit&& emit, bool shared_tail) {
    G4Writer dry;
    emit(dry);
    if (dry.words == 0) return kLayerBadArgument;
    ULONG* start = nullptr;
    const LayerStatus s = G4Reserve(ctx, dry.words + 3, &start, shared_tail);
    if (s != kLayerOk) return s;
    G4Writer real;
    real.p = start;
    real.offset = reinterpret_cast<uintptr_t>(start);
    emit(real);
    return G4Commit(ctx, real.words);
}
