// The small requests by which the Direct3D front end reads and changes a
// layer surface without knowing its layout: query and set records by id, a
// description of a surface for the host, dirty-region and level-of-detail
// words, and thin forwarders to the surface manager's row.
#pragma once
#include <cstdint>
#include "layer/core/layer_status.h"
#include "layer/core/subobjects.h"
#include "platform/base/types.h"

struct SurfaceInfoRecord {
    SurfaceObject* surface;
    ULONG id;
    uint64_t value;  // out for a query, in for a set
};

// Query ids.
enum SurfaceInfoId : ULONG {
    kSurfInfoPitch = 0,          // requested pitch; halved for the half-pitch planar codes
    kSurfInfoData = 1,
    kSurfInfoKind = 2,
    kSurfInfoWidth = 3,
    kSurfInfoHeight = 4,
    kSurfInfoFormat = 5,
    kSurfInfoRectBlock = 6,      // its address
    kSurfInfoManagerSlot = 7,
    kSurfInfoLocation = 8,
    kSurfInfoInfoWord = 9,
    kSurfInfoInfoRecord = 10,
    kSurfInfoParentData = 11,
    kSurfInfoVideoOffset = 12,
    kSurfInfoDimension = 13,
    kSurfInfoPitchBytes = 14,
    kSurfInfoAlignedWidth = 15,
    kSurfInfoAlignedHeight = 16,
    kSurfInfoHostRecord = 17,    // set only
    kSurfInfoCompanionWidth = 19,
    kSurfInfoCompanionHeight = 20,
    kSurfInfoShadowUse = 21,
    kSurfInfoWord444 = 22,
    kSurfInfoKind2 = 23,
    kSurfInfoData2 = 24,
    kSurfInfoShadowFilled = 25,
};

// Writes the record's value by id and returns 0; ids 17, 18 and above 25
// leave it unchanged. Words of a missing parent, companion or shadow record
// read 0.
LayerStatus QuerySurfaceInfo(LayerContext* ctx, SurfaceInfoRecord* record);
// Id 2 ORs the low word into the kind flags, 23 into the second flag word;
// 7, 9 store it in the manager slot and the info word; 10 and 17 store the
// 64-bit value as the info record and the host record. Other ids are
// ignored. 0.
LayerStatus SetSurfaceInfo(LayerContext* ctx, SurfaceInfoRecord* record);

// A surface as the host sees it.
struct HostSurfaceDescription {
    ULONG reserved;
    ULONG tiled;          // kind bit 1
    ULONG element_class;  // 0 4-bit, 1 8-bit, 4 8-bit block compressed, 2 16-bit, 3 other
    ULONG pitch_bytes;
    ULONG video_offset;
    ULONG word80;
    ULONG width, height;
    ULONG aligned_width, aligned_height;
    ULONG rotation;       // degrees
};
LayerStatus DescribeSurfaceForHost(LayerContext* ctx, const SurfaceObject* surface, HostSurfaceDescription* out);

// Rotation codes of the layout byte (property 23).
constexpr ULONG kSurfRotate180 = 3;
constexpr ULONG kSurfRotate90 = 16;
constexpr ULONG kSurfRotate270 = 19;
// The rotation bits of a request's flags word.
constexpr ULONG kReqFlagRotate90 = 0x4000;
constexpr ULONG kReqFlagRotate180 = 0x8000;
constexpr ULONG kReqFlagRotate270 = 0x10000;

void SetSurfaceDirtyRegion(SurfaceObject* surface, ULONG a, ULONG b);
void HasSurfaceDirtyRegion(const SurfaceObject* surface, ULONG* out);
void ClearSurfaceDirtyRegion(SurfaceObject* surface);

struct SurfaceLodRecord {
    SurfaceObject* surface;
    ULONG a, b;
    LONG value;
};
// A texture with a value of 0 or more only clears layout bit 17; any other
// surface or value records a and b as the dirty region.
void SetSurfaceLod(SurfaceLodRecord* record);

struct SurfaceNextRecord {
    SurfaceObject* surface;
    SurfaceObject* out;
};
void GetNextSurfaceInRecord(SurfaceNextRecord* record);

// The head of the requests the front end hands to the manager's slots.
struct SurfaceRequest {
    SurfaceObject* surface;
    ULONG flags;
};

// Prepares the engine (code 5) and forwards to slot 8.
ULONG PresentSurfaceRequest(LayerContext* ctx, SurfaceRequest* request);
// ORs the rotation bit of the surface's layout byte into the flags, then
// slot 9.
ULONG RotateSurfaceRequest(LayerContext* ctx, SurfaceRequest* request);
// A copy or upload of a region (slot 39); with a linked adapter the
// surface's linked copies are brought up to date first (slot 50) and the
// copy runs on every processor.
ULONG CopySurfaceRegion(LayerContext* ctx, SurfaceRequest* request, ULONG flags);

// Forwarders: slots 11, 16, 17, 37 and 38 (0 without a manager or slot).
ULONG CallSurfaceManagerSlot11(LayerContext* ctx, ULONG* lag);
ULONG CallSurfaceManagerSlot16(LayerContext* ctx, SurfaceObject* surface);
ULONG CallSurfaceManagerSlot17(LayerContext* ctx, SurfaceObject* surface);
ULONG CallSurfaceManagerSlot37(LayerContext* ctx, SurfaceObject* surface);
ULONG CallSurfaceManagerSlot38(LayerContext* ctx, SurfaceObject* surface);
