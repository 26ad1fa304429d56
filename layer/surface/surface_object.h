// The property interface of a surface object: numbered value properties,
// numbered pointer properties of the same numbering, and one-line accessors.
// Every other part of the layer and both front ends read and write surfaces
// through these; the object itself (layer/core/subobjects.h) is plain data.
#pragma once
#include <cstdint>
#include "layer/core/subobjects.h"
#include "platform/base/types.h"

// ---- numbered properties ----

// Value properties: ids 1-82. An id outside the table reads 0 and a write
// is ignored; read-only ids ignore writes, write-only ids read 0. Ids 23,
// 41, 75 and 77 are bit fields of the layout words: a write changes only
// their bits. Shadow-record words read 0 and ignore writes without a
// shadow record.
ULONG GetSurfaceParam(const SurfaceObject* surface, ULONG id);
void SetSurfaceParam(SurfaceObject* surface, ULONG id, ULONG value);

enum SurfParamAccess : UCHAR { kSurfParamNone = 0, kSurfParamRead = 1, kSurfParamWrite = 2, kSurfParamReadWrite = 3 };
constexpr ULONG kSurfParamIds = 83;  // ids 0..82
// How property `id` may be used (kSurfParamNone outside the table).
SurfParamAccess SurfaceParamAccess(ULONG id);

// Pointer properties: 34 rectangle block (get only: a pointer says nothing
// of the size of what it points at, so the block is never copied from one),
// 36 parent, 37 and 71 child, 38 data, 39 companion, 40 head, 43
// sub-allocation block (null unless the record exists and is in use; set
// only when the record exists), 52 allocation record, 64 second embedded
// block, 66 system-memory copy, 68, 72 and 73 links, 83 embedded allocation
// block. Get-only ids ignore writes; other ids give null.
void* GetSurfacePointer(SurfaceObject* surface, ULONG id);
void SetSurfacePointer(SurfaceObject* surface, ULONG id, void* pointer);

// ---- accessors ----

ULONG GetSurfaceKindFlags(const SurfaceObject* s);
void SetSurfaceKindFlags(SurfaceObject* s, ULONG v);
ULONG GetSurfaceFormat(const SurfaceObject* s);
void SetSurfaceFormat(SurfaceObject* s, ULONG v);
ULONG* GetSurfaceRectBlock(const SurfaceObject* s, ULONG out[kSurfRectWords]);
ULONG GetSurfaceLevelCount(const SurfaceObject* s);
ULONG GetSurfaceLog2Width(const SurfaceObject* s);
SurfacePalette* GetSurfacePalette(const SurfaceObject* s);
ULONG GetSurfaceParam4Word(const SurfaceObject* s);
void SetSurfaceParam4Word(SurfaceObject* s, ULONG v);
ULONG GetSurfaceParam5Word(const SurfaceObject* s);
void SetSurfaceParam5Word(SurfaceObject* s, ULONG v);
ULONG GetSurfaceWidth(const SurfaceObject* s);
void SetSurfaceWidth(SurfaceObject* s, ULONG v);
ULONG GetSurfaceHeight(const SurfaceObject* s);
void SetSurfaceHeight(SurfaceObject* s, ULONG v);
void* GetSurfaceData(const SurfaceObject* s);
void SetSurfaceData(SurfaceObject* s, void* v);
ULONG GetSurfaceOffset(const SurfaceObject* s);
void SetSurfaceOffset(SurfaceObject* s, ULONG v);
ULONG GetSurfaceAlignedWidth(const SurfaceObject* s);
void SetSurfaceAlignedWidth(SurfaceObject* s, ULONG v);
ULONG GetSurfaceAlignedHeight(const SurfaceObject* s);
void SetSurfaceAlignedHeight(SurfaceObject* s, ULONG v);
SurfaceObject* GetSurfaceChild(const SurfaceObject* s);
ULONG GetSurfaceLocation(const SurfaceObject* s);
void SetSurfaceLocation(SurfaceObject* s, ULONG v);
// The parent's data pointer, null without a parent.
void* GetParentDataPointer(const SurfaceObject* s);
// The shadow record's shadow copy, null without a record.
void* GetShadowPointer(const SurfaceObject* s);
ULONG* GetSurfaceDesc(const SurfaceObject* s, ULONG out[kSurfDescWords]);
void CopySurfaceDesc(SurfaceObject* s, const SurfaceObject* from);
ULONG GetSurfaceDescTail(const SurfaceObject* s);
void CopySurfaceDescTail(SurfaceObject* s, const SurfaceObject* from);
// Copy at most the block's size (12 or 4 bytes) of the caller's `bytes`.
void SetSurfaceDesc(SurfaceObject* s, const void* block, ULONG bytes);
void SetSurfaceDescTail(SurfaceObject* s, const void* block, ULONG bytes);
// Slot words by index; an index beyond the sixteen reads 0 and is ignored.
ULONG GetSurfaceSlotValue(const SurfaceObject* s, ULONG index);
void SetSurfaceSlotValue(SurfaceObject* s, ULONG index, ULONG v);
// A cube map level's references to the six faces at its level; a face
// beyond the sixth reads null and is ignored.
SurfaceObject* GetSurfaceFaceSurface(const SurfaceObject* s, ULONG face);
void SetSurfaceFaceSurface(SurfaceObject* s, ULONG face, SurfaceObject* face_surface);
void* GetSurfaceInfoRecord(const SurfaceObject* s);
void* GetSurfaceInfoRecord2(const SurfaceObject* s);
void SetSurfaceInfoRecord(SurfaceObject* s, void* v);  // the second record
// Shadow-record words (0 or nothing without a record).
ULONG GetShadowWord2(const SurfaceObject* s);
ULONG GetShadowWord0(const SurfaceObject* s);
void SetShadowWord0(SurfaceObject* s, ULONG v);
ULONG GetShadowWord12(const SurfaceObject* s);
void SetShadowWord12(SurfaceObject* s, ULONG v);
ULONG GetShadowWord(const SurfaceObject* s);  // word 14
void SetShadowFlags(SurfaceObject* s, ULONG v);  // word 5
void SetShadowWord6(SurfaceObject* s, ULONG v);
void SetShadowFlags2(SurfaceObject* s, ULONG v);  // word 13
void SetShadowWord1(SurfaceObject* s, ULONG v);
void SetShadowWord4(SurfaceObject* s, ULONG v);
void SetShadowWord3(SurfaceObject* s, ULONG v);
void SetSurfaceLockFlagsIfShadowed(SurfaceObject* s, ULONG flags);
// `next` of a texture, else the attached surface.
SurfaceObject* GetNextSurfaceInChain(const SurfaceObject* s);
ULONG GetSurfaceDepth(const SurfaceObject* s);
ULONG GetSurfaceRequestedPitch(const SurfaceObject* s);
void SetSurfaceRequestedPitch(SurfaceObject* s, ULONG v);
ULONG GetSurfaceLevelIndex(const SurfaceObject* s);
void SetSurfaceLevelIndex(SurfaceObject* s, ULONG v);
ULONG GetSurfaceAllocationSize(const SurfaceObject* s);
void SetSurfaceAllocationSize(SurfaceObject* s, ULONG v);
ULONG GetSurfaceBitsPerPixel(const SurfaceObject* s);
ULONG GetSurfaceBytesPerPixel(const SurfaceObject* s);
ULONG GetSurfaceUseCount(const SurfaceObject* s);
ULONG GetSurfaceLayoutBit17(const SurfaceObject* s);
ULONG IsSurfaceContentValid(const SurfaceObject* s);
void SetSurfaceContentValid(SurfaceObject* s, ULONG valid);  // bit 0 of the argument
ULONG IsSurfaceDirty(const SurfaceObject* s);
ULONG GetSurfaceUsage(const SurfaceObject* s);
void SetSurfaceUsage(SurfaceObject* s, ULONG v);
uint64_t GetSurfaceOwnerId(const SurfaceObject* s);
void SetSurfaceOwnerId(SurfaceObject* s, uint64_t v);
ULONG GetSurfacePitch(const SurfaceObject* s);
ULONG GetSurfaceLayoutByte(const SurfaceObject* s);
void SetSurfaceParam27Word(SurfaceObject* s, ULONG v);
void SetSurfaceLayoutFlag(SurfaceObject* s, ULONG v);  // bit 20 from bit 0 of the argument
void SetSurfaceManagerSlot(SurfaceObject* s, ULONG v);
void* GetAllocBlockPointer(const SurfaceObject* s);
ULONG GetAllocBlockWord(const SurfaceObject* s);
ULONG GetSurfaceThirdWord(const SurfaceObject* s);
constexpr ULONG GetPaletteEntryBytes() { return kSurfPaletteEntries * 4; }
// Entry `index` of the bound palette; 0 without a palette or beyond 255.
ULONG GetSurfacePaletteEntry(const SurfaceObject* s, ULONG index);
// Surface-manager slot 21 (pitch for width, format, create flags); 0
// without a manager.
ULONG CallSurfaceManagerSlot21(LayerContext* ctx, ULONG width, ULONG format, ULONG create_flags);
void CopySurfaceObject(SurfaceObject* to, const SurfaceObject* from);

// Dirty-state ids of surface bindings.
constexpr ULONG kDirtyIdStreamBuffer = 141;
constexpr ULONG kDirtyIdSamplerTexture = 87;
// Second-flag bit of a vertex surface whose stream bindings are not marked.
constexpr ULONG kSurfKind2NoStreamMark = 1u << 19;

// Sets the changed bit and, with a 3D context, marks the streams of the
// current declaration that read this vertex surface (id 141) and the
// samplers that read this texture (id 87, the sampler's own bit).
void MarkSurfaceBindingsDirty(LayerContext* ctx, SurfaceObject* surface);
