// What the front end keeps for the legacy command path: the process-wide
// scene word, and the registry of legacy driver-context records, device
// records and surface directories that the older surface interface uses.
// Every change of the registry is made under one process-wide lock.
#pragma once
#include <cstdint>
#include <vector>
#include "layer/core/layer_context.h"
#include "layer/core/subobjects.h"
#include "platform/base/status.h"
#include "UserModeDX/front/surface_formats.h"
#include "platform/ddrt/ddrt_ddi.h"

// The scene word: 0 at start; the legacy flip sets it to 1.
ULONG D3dLegacySceneWord();
void D3dSetLegacySceneWord(ULONG value);

struct D3dLegacyDirectory;
struct D3dLegacyContextRecord;

// The older driver model's driver global of an adapter, as far as the
// legacy path reads it.
struct D3dLegacyDriverGlobal {
    HostRecord host_record;                // the host's record of the layer context
    D3dLegacyContextRecord* private_slot;  // the record serving it, once made
    ULONG unit;                            // the adapter's display unit
    ULONG_PTR adapter_handle;
    const uint8_t* adapter_info;           // the private adapter information
    ULONG flip_interval;
    // What the older model's driver initialisation hands over for the
    // adapter: the display's format and bits per pixel, the visible
    // primary's memory, whether the desktop rows are padded, whether
    // overlays are off, and the Direct3D device whose layer context and
    // runtime callbacks reach the kernel.
    ULONG display_bpp;
    LegacyPixelFormat display_format;
    void* primary_memory;
    ULONG rows_padded;
    ULONG overlay_disabled;
    HANDLE d3d_device;
    // The kernel's scan-line service (notify codes 3 and 5), or none.
    PFNDDRTSCANLINE scan_line;
    void* scan_context;
    // The kernel's flip of the primary, or none.
    PFNDDRTFLIP flip;
    void* flip_context;
    // The visible-surface table: a mode word, the current index and two
    // entries of {in use, layer surface}.
    struct {
        ULONG mode;
        ULONG current;
        struct {
            ULONG in_use;
            SurfaceObject* surface;
        } entry[2];
    } visible;    // The DirectDraw local the Direct3D device draws for, and the device
    // record that lets its bindings follow that local's surface handles.
    DD_DIRECTDRAW_LOCAL* local;
    struct D3dLegacyDeviceRecord* device_record;
};

// What the surface callbacks look up per display depth (1-4 bytes per
// pixel): the largest texture side and the FOURCC, format and RGB-overlay
// lists, filled from the adapter's format caps when the record is made.
struct D3dLegacyDepthCaps {
    ULONG max_texture_size;
    struct FourCc { ULONG flags, fourcc, bit_count; } fourcc[8];   // 0x20 video port only, 1 3D overlay
    struct Format { ULONG format, flags; } format[48];             // 1 texture, 8 render target, 0x40 depth
    struct Rgb { ULONG flags, bit_count, red, green, blue; } rgb[8];
    ULONG fourcc_count, format_count, rgb_count;
};
constexpr ULONG kD3dLegacyDepths = 5;

// The legacy driver-context record: one per driver global, owning the
// layer context through which the legacy path calls the layer.
struct D3dLegacyContextRecord {
    ULONG in_use;                // 1 while in use
    ULONG release_pending;       // released when the last device record lets go
    D3dLegacyDriverGlobal* driver_global;  // the DirectDraw-side record served
    uint64_t cleared_value;      // cleared at creation
    ULONG cleared_word;          // cleared at creation
    ULONG flip_interval;         // copied from the driver global
    void* sync_object;
    LayerContext* layer;         // created with the record, or on first use
    ULONG owner_value;           // the layer context's unit value
    const uint8_t* adapter_info; // the private adapter information for the layer context
    // The overlay as the older model's overlay callbacks last asked for it:
    // flags (1 hide, 2 show, +4 interleaved, +8 bob), the key range and
    // mode, the source and destination rectangles, the source surface, and
    // the position SetOverlayPosition gave, and whether the legacy path
    // holds a use of the layer's overlay (the engine shows it) and on
    // which layer context.
    struct {
        ULONG flags;
        ULONG key_high, key_low, key_mode;
        LONG source[4], destination[4];
        SurfaceObject* surface;
        LONG x, y;
        ULONG updates, moves;
        ULONG held;
        LayerContext* held_on;
    } overlay;
    // The flip state: a flip pending, the memory of the surface current at
    // the last flip, its performance-counter time and scan line (0 in the
    // vertical blank), and the flip counter (wraps from 0xFFFFFFFF to 1).
    struct {
        ULONG pending;
        ULONG_PTR memory;
        uint64_t time;
        ULONG line;
        ULONG counter;
    } flip;
    D3dLegacyDepthCaps depth_caps[kD3dLegacyDepths];  // index (display bits + 1) / 8
    SurfaceObject* current_primary;                    // the last primary created
};

// Makes the record of a driver global: its layer context (legacy client,
// the global's unit and adapter), its synchronisation object, the links
// both ways and the global's slot. Null, with nothing left, on any failure.
D3dLegacyContextRecord* D3dCreateLegacyContext(D3dLegacyDriverGlobal* global);
// The record of a driver global, made on first use.
D3dLegacyContextRecord* D3dGetLegacyContext(D3dLegacyDriverGlobal* global);

struct D3dSurfaceTrackNode;
struct D3dDevice;
struct D3dLegacyDeviceRecord {
    D3dLegacyDeviceRecord* next;
    D3dLegacyContextRecord* context;
    D3dLegacyDirectory* directory;
    ULONG interface_version;  // the device's interface version index (0-5)
    D3dSurfaceTrackNode* track_node;
    D3dDevice* device;        // the Direct3D device whose bindings follow the node's handles
};

struct D3dLegacyDirectory {
    D3dLegacyDirectory* next;
    D3dLegacyContextRecord* owner;
    void** palettes;
    ULONG palette_count;
    void* tables;
};

// What the older surface interface holds for a surface: its first field
// leads to the layer surface; the owner record keeps what a lock handed out.
struct D3dLegacySurfaceOwner {
    void* locked_data;  // the address of the last lock
    ULONG locked_pitch;
};
struct D3dLegacySurface {
    SurfaceObject* surface;
    D3dLegacyDirectory* directory;
    D3dLegacySurfaceOwner* owner;
    ULONG sub_surface;
};
SurfaceObject* D3dLegacySurfaceObject(const D3dLegacySurface* record);

// The lock callback of the older surface interface.
struct D3dLegacyLockRecord {
    D3dLegacyContextRecord* context;
    D3dLegacySurface* surface;
    ULONG flags;        // layer lock flags
    ULONG area_valid;   // the rectangle is given
    LONG area[4];       // left, top, right, bottom
    void* data;         // out
    ULONG pitch;        // out
};
// Locks the surface for the caller: E_FAIL without a layer context, a
// surface or a device record serving its directory; else the lock's result.
HRESULT D3dLegacyLock(D3dLegacyLockRecord* record);

// The context's layer context, created on first use with the owner's value
// (null when it cannot be created).
LayerContext* D3dGetLayerContext(D3dLegacyContextRecord* record);
void D3dReleaseLegacyContext(D3dLegacyContextRecord* record);
void D3dRegisterDeviceRecord(D3dLegacyDeviceRecord* record);
D3dLegacyDeviceRecord* D3dFindDeviceRecord(const D3dLegacyDirectory* directory);
void D3dUnlinkDeviceRecord(D3dLegacyContextRecord* context, D3dLegacyDeviceRecord* record);
// Adds a directory to the registry (the legacy path's surface creation).
void D3dRegisterDirectory(D3dLegacyDirectory* directory);
void D3dForgetSurface(D3dLegacyDirectory* directory);
// 1 when every device record has an interface version index of 4 or more.
ULONG D3dAllDevicesModern();

// What the legacy path keeps for one surface owner: two tables of 1024
// entries of 8 bytes with their capacities. Nodes live in a process-wide
// list, newest first.
constexpr ULONG kD3dTrackTableEntries = 1024;
struct D3dSurfaceTrackNode {
    void* owner;
    uint64_t* first_table;
    ULONG first_capacity;
    uint64_t* second_table;
    ULONG second_capacity;
    D3dSurfaceTrackNode* next;
};
// The node of an owner, made when missing (which also registers the current
// owner identifier); null for a null owner or when it cannot be made.
D3dSurfaceTrackNode* D3dFindSurfaceTrackNode(void* owner);
// Clears `handle` in every node whose table names `surface` there (a
// destroyed surface leaves no handle behind), and in the devices of those
// nodes, whose bindings of it are dropped.
void D3dForgetTrackedHandle(ULONG handle, const void* surface);
// Makes `handle` name `to` in every node whose table names `from` there
// (a renamed buffer), and in the devices of those nodes, whose bindings of
// it move to `to` (none: they are dropped).
void D3dMoveTrackedHandle(ULONG handle, const void* from, SurfaceObject* to);
// The Direct3D devices whose bindings follow a node's handles.
std::vector<D3dDevice*> D3dDevicesOfTrackNode(const D3dSurfaceTrackNode* node);
// Registers the driver global's Direct3D device as the user of its local's
// node (driver initialisation), and lets it go (driver release).
HRESULT D3dRegisterGlobalDevice(D3dLegacyDriverGlobal* global);
void D3dUnregisterGlobalDevice(D3dLegacyDriverGlobal* global);
// True while a driver global borrows the Direct3D device of `handle`.
bool D3dLegacyDeviceBorrowed(HANDLE handle);

// The owner identifiers: at most 128 listed, and a current-owner word.
constexpr ULONG kD3dMaxOwnerIds = 128;
// Lists an owner identifier (the caller's is HostGetOwnerId) unless it is
// the current owner, already listed or the list is full.
void D3dRegisterOwnerId(ULONG id);
// Clears the current-owner word when it holds the identifier and removes
// the identifier from the list, closing the gap.
void D3dUnregisterOwnerId(ULONG id);
bool D3dHasOwnerId(ULONG id);
ULONG D3dOwnerIdCount();
ULONG D3dCurrentOwner();
void D3dSetCurrentOwner(ULONG id);
// Forgets the whole registry (module unload and tests).
void D3dLegacyReset();
