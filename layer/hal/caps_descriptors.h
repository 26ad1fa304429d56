// Adapter capability descriptors: four entries in the hardware information's
// table block that point at the constant tables of a chip generation (a
// limits record, the limit word before it, a count table) and carry the
// rasteriser's pixel-centre offsets. HalSetupCaps fills them once per adapter
// through the generation's filler.
#pragma once
#include <cstddef>
#include "layer/core/layer_status.h"
#include "platform/base/types.h"

struct LayerContext;

constexpr ULONG kCapsLimitsWords = 43;  // 172 bytes; word 0 holds the size
constexpr ULONG kCapsCountWords = 39;
constexpr ULONG kCapsEntries = 4;
constexpr ULONG kCapsLimitWordValue = 512;

// The tables of one generation: the limit word sits just before the limits
// record.
struct CapsTables {
    ULONG limit_word;
    ULONG limits[kCapsLimitsWords];
    ULONG counts[kCapsCountWords];
};
static_assert(offsetof(CapsTables, limits) == 4);

struct CapsEntry {
    const ULONG* limits;
    const ULONG* limit_word;
    const ULONG* counts;
    float center_x;  // horizontal pixel-centre offset
    float center_y;  // vertical pixel-centre offset
};

struct CapsDescriptor {
    CapsEntry entry[kCapsEntries];
};
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(CapsEntry) == 32 && sizeof(CapsDescriptor) == 128);
#endif
static_assert(sizeof(CapsDescriptor) <= 128);  // lives in the 128-byte table block

// The constant tables of generations 3, 4 and 5.
extern const CapsTables kCapsTablesGen3;
extern const CapsTables kCapsTablesGen4;
extern const CapsTables kCapsTablesGen5;

// Client kind whose contexts get pixel-centre offsets 0.0 (the others -0.5).
constexpr ULONG kCapsZeroCenterKind = 8;

// The generation-4 filler (the WDDM row and the generation-4 direct row):
// entry 0 points at the adapter's own copy of the generation-4 tables, which
// it adjusts (limits word 3 = 1024 on kind-5 chips; count words 0-2 set by the
// tiling options of the context's unit); entries 1-3 copy entry 0.
// kLayerNoAdapterRecord when the context has no adapter record or adapter row
// state, else 0.
LayerStatus CapsFillGen4(LayerContext* ctx, CapsDescriptor* desc);
// The generation-3 and generation-5 fillers use the constant tables. 0.
LayerStatus CapsFillGen3(LayerContext* ctx, CapsDescriptor* desc);
LayerStatus CapsFillGen5(LayerContext* ctx, CapsDescriptor* desc);

// The descriptor inside the first HwInfo of the context's adapter, or null.
CapsDescriptor* CtxCapsDescriptor(LayerContext* ctx);

// ---- register-image and packet helpers of the fillers ----

// A two-word register image.
struct CapsRegImage {
    ULONG word0;
    ULONG word1;
};

// Three setters: clear word 0 bits 0-8 and 16-19 and word 1 bits 0-5, then
// or in the setter's constants (the third by `index`: 2 or other); with
// flag 1 and word 1 bit 10 set, word 0 bits 10-12 = index + 1 (index 0-2);
// with mode 2, word 0 bits 16-19 = 4. Each returns the image.
CapsRegImage* CapsRegSetA(CapsRegImage* image, ULONG mode, ULONG flag, ULONG index);
CapsRegImage* CapsRegSetB(CapsRegImage* image, ULONG mode, ULONG flag, ULONG index);
CapsRegImage* CapsRegSetC(CapsRegImage* image, ULONG mode, ULONG flag, ULONG index);
// Two setters with word 0 = 0xEE010000 or 0xEE010060, word 1 |= 0x10000,
// word 1 bit 15 = `bit15`; argument 1 with word 1 bit 10 set gives word 0
// bits 10-12 = 1.
CapsRegImage* CapsRegSetD(CapsRegImage* image, ULONG argument, ULONG bit15);
CapsRegImage* CapsRegSetE(CapsRegImage* image, ULONG argument, ULONG bit15);
// Clear, or 0x00020000 into word 0; argument 1 gives bits 10-12 = 1.
CapsRegImage* CapsRegSetF(CapsRegImage* image, ULONG argument);
// Clear, or 0xEE000000 into word 0.
CapsRegImage* CapsRegSetG(CapsRegImage* image);

// Appends 0xF210F110, 0, `second`, `first` at *cursor and advances it.
void CapsWriteCommand(ULONG first, ULONG second, ULONG** cursor);
// Closes a packet begun at `start`: an empty packet (cursor 16 bytes after
// the start) is dropped (cursor back to the start); otherwise word | 0x100300
// is appended; then the same word once more when needed to end on an 8-byte
// boundary.
void CapsClosePacket(ULONG word, ULONG** cursor, ULONG* start);
// Clamps both values to [-2048.0, 2048.0], keeping the sign.
void CapsClampPair(float pair[2]);
