// The state upload of generation 4: the pending register words and the
// pending blocks into the command stream, or the whole state after a switch
// or loss of the context.
#include <cstring>
#include <initializer_list>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "layer/cmdbuf/wddm_cmdbuf.h"
#include "layer/hw3d/g4_slots.h"
#include "layer/hw3d/g4_writer.h"

LayerStatus G4Reserve(LayerContext* ctx, ULONG words, ULONG** out, bool shared_tail) {
    *out = nullptr;
    ULONG* p = nullptr;
    CmdSpaceRequest request{};
    request.words = words;
    request.engine_class = kCmdClassPacket;
    request.write_ptr = &p;
    request.flags = shared_tail ? kCmdSpaceSharedTail : 0;
    if (AcquireCmdSpace(ctx, &request) != kLayerOk || !p) return kG4NoSpace;
    *out = p;
    return kLayerOk;
}

LayerStatus G4Commit(LayerContext* ctx, ULONG words) {
    const CmdCommitRecord commit{words};
    return CommitCmdSpace(ctx, &commit);
}

ULONG G4QueueBlock(G4State* s, ULONG kind, ULONG count, ULONG target, const ULONG* payload) {
    if (s->block_count >= kG4PendingBlocks) return 1;
    s->block[s->block_count++] = G4PendingBlock{kind, count, target, payload};
    return 0;
}

namespace {

// The words every generation-4 handler owns: the whole state of mode 1.
void MarkWholeState(Hw3DContext* hw, G4State* s) {
    static constexpr ULONG kWords[] = {0,   1,   2,   19,  22,  23,  24,  35,  36,  37,   38,   51,   52,
                                       53,  54,  83,  91,  99,  107, 112, 113, 114, 115, 116,  117,  118,
                                       119, 120, 132, 133, 138, 1819, 1820, 1821, 1822, 1827, 2130, 2135, 2136,
                                       2137, 2138};
    for (ULONG w : kWords) G4MarkWord(s, w);
    for (ULONG i = 0; i < kG4Samplers; ++i)
        for (ULONG k = 0; k < 5; ++k) G4MarkWord(s, G4LodWord(i) + k);
    for (ULONG i = 0; i < 32; ++i) G4MarkWord(s, 1999 + i);
    // The engine's surface, texture and vertex words.
    for (ULONG k = 0; k < nivra::kG4SurfFormat + 1; ++k) {
        G4MarkWord(s, nivra::kG4WordRenderTarget + k);
        G4MarkWord(s, nivra::kG4WordDepthBuffer + k);
    }
    for (ULONG w = nivra::kG4WordVertexLayout; w <= nivra::kG4WordStreamStride; ++w) G4MarkWord(s, w);
    for (ULONG w = nivra::kG4WordVertexProgram; w <= nivra::kG4WordDither; ++w) G4MarkWord(s, w);
    for (ULONG w = nivra::kG4WordStreams; w < nivra::G4StreamWord(nivra::kG4Streams, 0); ++w) G4MarkWord(s, w);
    for (ULONG w = kG4WrapWord0; w <= kG4WrapWord0 + 1; ++w) G4MarkWord(s, w);
    for (ULONG i = 0; i < nivra::kG4EngineSamplers; ++i) {
        for (ULONG k = 0; k < nivra::kG4SurfFormat + 1; ++k) G4MarkWord(s, nivra::G4SamplerWord(i, nivra::kG4SamplerTexture + k));
        G4MarkWord(s, nivra::G4SamplerWord(i, nivra::kG4SamplerLevels));
        for (ULONG k = 0; k < 3; ++k) G4MarkWord(s, nivra::G4SamplerWord(i, nivra::kG4SamplerKind + k));
        for (ULONG l = 1; l < nivra::kG4MaxLevels; ++l)
            for (ULONG k = 0; k < 3; ++k) G4MarkWord(s, nivra::G4SamplerWord(i, nivra::G4SamplerLevelWord(l)) + k);
    }
    s->dirty.kernel = 0xFFFFFFFF;
    s->dirty.entries |= (1u << 11) | (1u << 12);
    if (hw->chip_kind == 5) {
        for (ULONG i = 0; i < 8; ++i) s->dirty.map[i] |= 0x1000000;
        for (ULONG id = 0; id <= 161; ++id) G4MarkWord(s, 2150 + id);
    }
    bool viewport = false;
    for (ULONG i = 0; i < s->block_count; ++i) viewport |= s->block[i].kind == 69;
    if (!viewport) G4QueueBlock(s, 69, kG4ViewportWords, 0, nullptr);
}

// Set bits of a word, one step a bit: pending words hold few (and the
// build's popcount builtin is a library call without the instruction).
ULONG BitCount(ULONG w) {
    ULONG n = 0;
    for (; w; w &= w - 1) ++n;
    return n;
}

// Calls f(n) for each set bit n of w, lowest first.
template <typename F>
void ForEachBit(ULONG w, ULONG base, F&& f) {
    while (w) {
        f(base + static_cast<ULONG>(__builtin_ctz(w)));
        w &= w - 1;
    }
}

// Every pending image word, in word order; nonzero when there is one.
ULONG CollectPending(const G4State* s, ULONG* bits) {
    std::memcpy(bits, s->dirty.bank1, sizeof s->dirty.bank1);
    auto mark = [bits](ULONG n) { bits[n >> 5] |= 1u << (n & 31); };
    for (ULONG i = 0; i < kG4Samplers; ++i) {
        const ULONG d = s->dirty.sampler[i];
        if (d & kG4SamplerDirtyLod) mark(G4LodWord(i));
        if (d & kG4SamplerDirtyFilter) mark(G4FilterWord(i));
        if (d & kG4SamplerDirtyAddress) mark(G4AddressWord(i));
    }
    if (s->dirty.kernel)
        for (ULONG i = 0; i < kG4KernelWords; ++i) mark(kG4KernelFirst + i);
    if (s->dirty.entries & (1u << 11)) mark(kG4WrapWord0);
    if (s->dirty.entries & (1u << 12)) mark(kG4WrapWord0 + 1);
    if (s->dirty.second_set[1] & (1u << (40 - 32))) mark(2135);
    if (s->dirty.second_set[1] & (1u << (41 - 32))) mark(2136);
    for (ULONG i = 0; i < 8; ++i)
        if (s->dirty.map[i] & 0x1000000) mark(179 + 49 * i);
    ULONG any = 0;
    for (ULONG w = 0; w < kG4RegDirtyWords; ++w) any |= bits[w];
    return any;
}

// The block header of a kind, with the payload words of the run it opens.
void OpenBlock(G4Writer& out, const G4PendingBlock& b, ULONG run_words) {
    if (b.kind < 36) {
        out.OpenRegisters(b.target);
    } else if (b.kind <= 51) {
        out.OpenLoad(run_words, 0x10030000 + 8 * (b.kind - 36));
    } else if (b.kind == 68) {
        out.OpenLoad(32, 0x14030000);
    } else if (b.kind == 69) {
        out.OpenLoad(16, 0x00030000);
    } else if (b.kind == 70) {
        out.OpenLoad(32, 0x11030000);
    } else {
        out.OpenLoad(run_words, 0x30030000 + 8 * (b.kind - 52));
    }
}

// The address words the upload sends with a reference: for each pending
// address word whose slot has a surface the engine reaches, the surface and
// the offset of the slot (the image's low and high words), when that offset
// lies inside the surface's allocation.
struct AddressWord {
    ULONG word;
    const SurfaceObject* surface;
    ULONG offset;
    bool high;
};
struct AddressWords {
    ULONG bits[kG4RegDirtyWords] = {};  // bit n: image word n is one of them
    AddressWord entry[2 * kG4AddressSlots];  // [0, count) are set
    ULONG count = 0;
    const AddressWord* Find(ULONG n) const {
        for (ULONG i = 0; i < count; ++i)
            if (entry[i].word == n) return &entry[i];
        return nullptr;
    }
};

// The image words of the address slots (each low word and its high word),
// and the slot of each.
struct SlotWords {
    ULONG bits[kG4RegDirtyWords] = {};
    uint8_t slot[kG4RegImageWords] = {};
    // The bit words that hold any of them, in order: [0, word_count).
    uint8_t word[kG4RegDirtyWords] = {};
    ULONG word_count = 0;
    SlotWords() {
        static_assert(kG4AddressSlots <= 0xFF, "a slot number fits a byte");
        static_assert(kG4RegDirtyWords <= 0x100, "a bit word's index fits a byte");
        for (ULONG slot = 0; slot < kG4AddressSlots; ++slot)
            for (ULONG n : {G4SlotWord(slot), G4SlotWord(slot) + 1}) {
                bits[n >> 5] |= 1u << (n & 31);
                this->slot[n] = static_cast<uint8_t>(slot);
            }
        for (ULONG w = 0; w < kG4RegDirtyWords; ++w)
            if (bits[w]) word[word_count++] = static_cast<uint8_t>(w);
    }
};

// The address words of a slot with a pending word, when its surface is one
// the engine reaches and the offset lies inside its allocation.
void AddSlot(const Hw3DContext* hw, const ULONG* image, const ULONG* bits, ULONG slot, AddressWords* a) {
    auto pending = [bits](ULONG n) { return (bits[n >> 5] >> (n & 31)) & 1; };
    const ULONG low = G4SlotWord(slot);
    const SurfaceObject* surface = G4AddressSurface(hw, slot);
    if (!surface) return;
    const uint64_t offset = (image[low] & kG4ValueMask) | uint64_t{image[low + 1] & 0xFF} << 24;
    const ULONG size = surface->allocation_size ? surface->allocation_size : surface->size_bytes;
    if (size && offset >= size) return;  // the kernel would refuse the whole buffer
    for (ULONG n : {low, low + 1}) {
        if (!pending(n)) continue;
        a->bits[n >> 5] |= 1u << (n & 31);
        a->entry[a->count++] = AddressWord{n, surface, static_cast<ULONG>(offset), n != low};
    }
}

void FindAddressWords(const Hw3DContext* hw, const ULONG* image, const ULONG* bits, AddressWords* a) {
    static const SlotWords kSlots;
    auto pending = [bits](ULONG n) { return (bits[n >> 5] >> (n & 31)) & 1; };
    for (ULONG i = 0; i < kSlots.word_count; ++i) {
        const ULONG w = kSlots.word[i];
        ForEachBit(bits[w] & kSlots.bits[w], 32 * w, [&](ULONG n) {
            const ULONG slot = kSlots.slot[n];
            if (n != G4SlotWord(slot) && pending(G4SlotWord(slot))) return;  // taken with its low word
            AddSlot(hw, image, bits, slot, a);
        });
    }
}

// The pending image words of each bank: the plain ones as one register
// block (target 0x10000 + bank), then the address words as one counted
// block of the same target, each referencing its surface's allocation so
// that the kernel patches the address in. Only the set bits are visited; a
// dry run counts the words of each block without walking them.
void EmitPending(G4Writer& out, LayerContext* ctx, const ULONG* image, const ULONG* bits, const AddressWords& a) {
    static_assert(nivra::kG4BankWords % 32 == 0, "banks start on a bit word");
    constexpr ULONG kBankBitWords = nivra::kG4BankWords / 32;
    // The bits of the last bit word that name image words.
    constexpr ULONG kLastMask = kG4RegImageWords % 32 ? (1u << (kG4RegImageWords % 32)) - 1 : ~0u;
    for (ULONG bank = 0; bank < nivra::kG4Banks; ++bank) {
        const ULONG first = bank * kBankBitWords;
        const ULONG end = first + kBankBitWords < kG4RegDirtyWords ? first + kBankBitWords : kG4RegDirtyWords;
        ULONG plain[kBankBitWords] = {}, address[kBankBitWords] = {};
        ULONG plain_count = 0, address_count = 0;
        for (ULONG w = first; w < end; ++w) {
            const ULONG pending = w + 1 == kG4RegDirtyWords ? bits[w] & kLastMask : bits[w];
            if (!pending) continue;
            plain[w - first] = pending & ~a.bits[w];
            address[w - first] = pending & a.bits[w];
            plain_count += BitCount(plain[w - first]);
            address_count += BitCount(address[w - first]);
        }
        const ULONG target = nivra::kG4RegisterBlockTarget + bank;
        if (plain_count) {
            out.OpenRegisters(target);
            if (!out.p) {
                out.Count(plain_count);
            } else {
                for (ULONG w = first; w < end; ++w)
                    ForEachBit(plain[w - first], 32 * w, [&](ULONG n) { out.Put(image[n]); });
            }
        }
        if (!address_count) continue;
        out.OpenLoad(address_count, target);
        if (!out.p) {
            out.Count(address_count);
            continue;
        }
        for (ULONG w = first; w < end; ++w) {
            ForEachBit(address[w - first], 32 * w, [&](ULONG n) {
                ULONG* at = out.p;
                out.Put(image[n]);
                const AddressWord* e = a.Find(n);
                if (!e) return;
                CmdAllocRef ref = {};
                ref.surface = const_cast<SurfaceObject*>(e->surface);
                ref.offset = e->offset;
                ref.slot = e->high ? nivra::kG4PatchAddressHigh : nivra::kG4PatchAddressLow;
                ref.patch = at;
                CmdBufReferenceAllocation(ctx, &ref);
            });
        }
    }
}

// A buffer whose lists lack room for the upload's references is submitted
// first: a refused reference would drop the whole upload with it. The
// submission makes the validation give the new buffer the whole state.
void MakeRoomForReferences(LayerContext* ctx, ULONG references) {
    const CmdBufManager* m = ctx->cmd_buf;
    if (!references || !m || !m->wddm) return;
    const ULONG patches = ctx->patch_list ? ctx->patch_list_size : 0;
    const ULONG allocations = ctx->alloc_list ? ctx->alloc_list_size : 0;
    if (uint64_t{m->wddm->patches} + references <= patches &&
        uint64_t{m->wddm->allocations} + references <= allocations)
        return;
    FlushCmdBuffer(ctx);
}

void EmitBlocks(G4Writer& out, const ULONG* image, const G4State* s) {
    ULONG open_kind = 0xFFFFFFFF;
    for (ULONG i = 0; i < s->block_count; ++i) {
        const G4PendingBlock& b = s->block[i];
        if (b.count == 0) continue;  // nothing, not even a header
        const ULONG words = b.kind == 69 ? kG4ViewportWords : b.count;
        if (b.kind != open_kind) {
            // The run of adjacent entries of this kind (empty ones skipped).
            ULONG run = 0;
            for (ULONG j = i; j < s->block_count; ++j) {
                if (s->block[j].count == 0) continue;
                if (s->block[j].kind != b.kind) break;
                run += s->block[j].kind == 69 ? kG4ViewportWords : s->block[j].count;
            }
            OpenBlock(out, b, run);
            open_kind = b.kind;
        }
        for (ULONG k = 0; k < words; ++k) {
            if (b.kind == 69)
                out.Put(image[kG4ViewportFirst + k]);
            else
                out.Put(b.payload ? b.payload[k] : 0);
        }
    }
}

void ClearPending(G4State* s) {
    std::memset(s->dirty.bank1, 0, sizeof s->dirty.bank1);
    std::memset(s->dirty.sampler, 0, sizeof s->dirty.sampler);
    std::memset(s->dirty.map, 0, sizeof s->dirty.map);
    s->dirty.sampler_pending = 0;
    s->dirty.kernel = 0;
    s->dirty.wrap_pending = 0;
    s->dirty.entries = 0;
    s->dirty.second_set[0] = s->dirty.second_set[1] = 0;
    s->dirty.map_pending = 0;
    s->dirty.change_count = 0;
    s->block_count = 0;
}

}  // namespace

LayerStatus G4UploadContextState(LayerContext* ctx, ULONG mode) {
    Hw3DContext* hw = ctx ? ctx->current_3d : nullptr;
    G4State* s = G4Of(hw);
    ULONG* image = G4Image(hw);
    if (!s || !image) return kLayerBadArgument;
    // One chip raises the coordinate count to 2 when word 1824's high bits
    // and bit 5 of word 1 are set.
    if (s->features.coord_fix && (image[1824] & (kG4ValueMask & ~0x7Fu)) && (image[1] & 0x20) &&
        G4Field(image, 1819, 4, 4) < 2) {
        G4SetField(image, 1819, 4, 4, 2);
        G4MarkWord(s, 1819);
    }
    if (mode == 1) MarkWholeState(hw, s);
    ULONG bits[kG4RegDirtyWords];
    const ULONG pending = CollectPending(s, bits);
    AddressWords addresses;
    if (pending) FindAddressWords(hw, image, bits, &addresses);
    MakeRoomForReferences(ctx, addresses.count);
    const LayerStatus status = G4WriteWords(ctx, [&](G4Writer& out) {
        if (pending) EmitPending(out, ctx, image, bits, addresses);
        EmitBlocks(out, image, s);
    });
    if (status == kG4NoSpace) return status;  // everything stays pending
    // The closing step: what was written is no longer pending.
    ClearPending(s);
    return kLayerOk;
}
