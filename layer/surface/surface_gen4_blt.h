// The generation-4 2D-engine operations of the surface manager's row: the
// rectangle fill (slot 4), the copy between system and video memory with
// host data sent through the command stream (slot 2) and the Clear
// (slot 42). The records they take are BltOpRecord and ClearRequest.
#pragma once
#include "layer/core/layer_status.h"
#include "platform/base/types.h"

struct LayerContext;
struct BltOpRecord;
struct SurfaceObject;

// 2D engine registers of the packets.
constexpr ULONG kG4RegCommand = 0x00;
constexpr ULONG kG4RegMode = 0x04;
constexpr ULONG kG4RegSourcePos = 0x08;
constexpr ULONG kG4RegDestPos = 0x0C;
constexpr ULONG kG4RegSize = 0x10;
constexpr ULONG kG4RegColor = 0x18;
constexpr ULONG kG4RegKey = 0x1C;
constexpr ULONG kG4RegWriteDisable = 0x2C;
constexpr ULONG kG4RegDestBase = 0x34;
constexpr ULONG kG4RegPitch = 0x38;

constexpr ULONG kG4FillWords = 58;
// Words of host data one packet carries at most.
constexpr ULONG kG4HostDataMaxWords = 2054;

ULONG Gen4FillRect(LayerContext* ctx, void* record);
ULONG Gen4CopySurface(LayerContext* ctx, void* record);
// Slot 2 of generation 4, kind 7: the same roads; its host data has a depth
// word without bit 31, rows of whole bytes per pixel and keyed write word
// 0x6000. An empty rectangle is done at once.
ULONG Gen4CopySurfaceKind7(LayerContext* ctx, void* record);
ULONG Gen4Clear(LayerContext* ctx, void* record);
// Slots 6 (the engine copy) and 7 (the stretch and conversion): the source
// rectangle drawn into the destination rectangle by the 3D engine, point
// sampled unless the runtime's blit flags ask for linear filtering. 0, or 2
// (not handled) where the engine cannot reach, sample or write the surfaces
// or the request asks for a colour key or another raster operation.
ULONG Gen4BltThrough3D(LayerContext* ctx, void* record);
// Slot 3: a stretch from system memory into video memory, the source
// rectangle first copied into the manager's stretch scratch in local video
// memory and stretched from there as slot 7 does; 2 (not handled) where
// slot 7 would not handle it.
ULONG Gen4StretchCopy(LayerContext* ctx, void* record);

// The write-disable word of a byte mask (bits 28-31 disable bytes 0-3);
// *ok false for a mask that does not keep whole bytes.
ULONG G4WriteDisableWord(ULONG mask, bool* ok);
// Rows of `words_per_row` a host-data packet holds; 0 when one row is too
// wide (the caller takes another road).
ULONG G4HostDataRowsPerPacket(ULONG words_per_row);
// The host-data upload of a copy (`kind7`: the kind-7 form): 0, 2 for rows
// too wide for a packet, 5 no command space, 6 the source could not be
// locked.
LayerStatus G4HostDataUpload(LayerContext* ctx, BltOpRecord* record, bool kind7 = false);
// The display flip of the present path: the scan-out address into the
// display controller's start register (0x214 takes it in units of 2 bytes,
// 0x218 in bytes); adapters of display type 2 write both, in two packets.
// 0, or 5 without command space.
constexpr ULONG kG4RegStartAddress = 0x214, kG4RegStartAddress2 = 0x218;
LayerStatus G4WriteFlip(LayerContext* ctx, ULONG address, bool display_type2, bool second_controller);
// Depth clear word of `value` for the depth surface's format, and its mask.
ULONG G4DepthClearWord(const SurfaceObject* depth, float value, ULONG* mask);
// Offset of stencil byte (x, y) in a separate plane of 8x8 tiles.
ULONG G4StencilByteOffset(ULONG x, ULONG y, ULONG aligned_width);
