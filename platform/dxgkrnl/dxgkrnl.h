// The graphics kernel as the display miniport sees it: the records it hands
// the driver at start, the callback interface (DXGKRNL_INTERFACE), the
// driver's callback table (DRIVER_INITIALIZATION_DATA) and the display-
// miniport loader library (DxgkInitialize and its registry routines).
//
// Everything here is this platform's own definition. Records the driver
// copies by size carry static_asserts on that size for the 64-bit build.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/base/status.h"
#include "platform/base/types.h"
#include "platform/ntos/ntos.h"

// ---------------------------------------------------------------------------
// Objects the kernel passes through the driver without the driver looking
// inside them.

struct DEVICE_OBJECT;
struct DRIVER_OBJECT;

// The adapter's registry key, under which the loader library's registry
// routines read and write the driver's values (first adapter; the harness can
// give a second adapter its own key).
inline constexpr const char* kDxgkAdapterRegistryKey =
    "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Video\\"
    "{5A51D0C1-7E2B-4B6A-9C4D-0A1B2C3D4E5F}\\0000";

// Driver-model version of the callback table the miniport registers.
constexpr ULONG DXGKDDI_INTERFACE_VERSION = 0x1052;

// Status codes of the graphics kernel used with these records.
constexpr NTSTATUS STATUS_MONITOR_NO_MORE_DESCRIPTOR_DATA = 0x001E0002;
// The top two bits give the severity. With both set, as in 0xC01E0580, the value is negative as a
// signed 32-bit status and counts as an error. 0x001E0002 above has them clear, so a plain success
// test accepts it, and code that reads descriptors in a loop has to compare for it by name to know
// where to stop.
constexpr NTSTATUS STATUS_GRAPHICS_I2C_NOT_SUPPORTED = static_cast<NTSTATUS>(0xC01E0580);
constexpr NTSTATUS STATUS_GRAPHICS_I2C_DEVICE_DOES_NOT_EXIST = static_cast<NTSTATUS>(0xC01E0581);
constexpr NTSTATUS STATUS_GRAPHICS_I2C_ERROR_TRANSMITTING_DATA = static_cast<NTSTATUS>(0xC01E0582);
constexpr NTSTATUS STATUS_GRAPHICS_I2C_ERROR_RECEIVING_DATA = static_cast<NTSTATUS>(0xC01E0583);
constexpr NTSTATUS STATUS_GRAPHICS_UNSWIZZLING_APERTURE_UNSUPPORTED =
    static_cast<NTSTATUS>(0xC01E0102);
// DxgkInitialize answers this for a callback table whose Version it does not serve, which keeps a
// version mismatch apart from the STATUS_INVALID_PARAMETER given for an incomplete table.
constexpr NTSTATUS STATUS_REVISION_MISMATCH = static_cast<NTSTATUS>(0xC0000059);

// ---------------------------------------------------------------------------
// Hardware resources of the adapter, as the bus driver assigned and
// translated them (in this machine translated = bus-relative addresses).

enum : UCHAR {
    // The value in a descriptor's Type decides which member of its union u is meaningful: 1 for
    // Port, 2 for Interrupt, 3 for Memory. No union member goes with Null. The UCHAR base makes
    // these constants the same width as the Type field.
    CmResourceTypeNull = 0,
    CmResourceTypePort = 1,
    CmResourceTypeInterrupt = 2,
    CmResourceTypeMemory = 3,
};

// The number 2 has no name here, so the values must stay explicit: letting Shared count on from
// DeviceExclusive would turn it into 2 instead of 3.
enum : UCHAR {
    CmResourceShareUndetermined = 0,
    CmResourceShareDeviceExclusive = 1,
    CmResourceShareShared = 3,
};

// Flags of a memory resource.
constexpr USHORT CM_RESOURCE_MEMORY_READ_WRITE = 0x0000;
// These are bits and can be combined: a prefetchable BAR carries 0x0084. READ_WRITE above is zero,
// so it cannot be tested with a bitwise AND; it is simply the default. The port flags use the same
// Flags field, so look at Type before giving a bit a meaning.
constexpr USHORT CM_RESOURCE_MEMORY_PREFETCHABLE = 0x0004;
constexpr USHORT CM_RESOURCE_MEMORY_BAR = 0x0080;  // assigned from a PCI base address register
// Flags of a port resource.
constexpr USHORT CM_RESOURCE_PORT_IO = 0x0001;

// One assigned resource. Check Type before touching u, since the union itself records nothing
// about its contents. In the 64-bit build Affinity aligns the union to 8 bytes, so an entry is 4
// bytes of header, 4 of padding and 16 of union, 24 in all; step through entries by array index,
// not by a hand-computed stride.
struct CM_PARTIAL_RESOURCE_DESCRIPTOR {
    UCHAR Type;
    UCHAR ShareDisposition;
    USHORT Flags;
    union {
        struct {
            PHYSICAL_ADDRESS Start;
            ULONG Length;
        } Memory;
        // Has the same shape as Memory, so reading the wrong member yields plausible numbers; only
        // Type shows that Start is a port number and not a memory address. That difference has to
        // reach DxgkCbMapMemory through its in_io_space argument.
        struct {
            PHYSICAL_ADDRESS Start;
            ULONG Length;
        } Port;
        struct {
            ULONG Level;
            ULONG Vector;
            // A bit mask of the processors that may take the interrupt, pointer-sized and
            // therefore wider in the 64-bit build.
            ULONG_PTR Affinity;
        } Interrupt;
    } u;
};

// Fixed capacity of the inline array below, so whoever fills a list must stop at 16 entries.
// Raising it also enlarges CM_RESOURCE_LIST and dxgk::Device, which embeds one by value.
constexpr ULONG kCmMaxPartialDescriptors = 16;

struct CM_PARTIAL_RESOURCE_LIST {
    USHORT Version;
    USHORT Revision;
    // Must not exceed kCmMaxPartialDescriptors. The array occupies its full size whatever Count
    // says, so sizeof tells nothing about how many entries are in use; loops have to run to Count.
    ULONG Count;  // valid entries of PartialDescriptors
    CM_PARTIAL_RESOURCE_DESCRIPTOR PartialDescriptors[kCmMaxPartialDescriptors];
};

// The numbers are the ones Windows uses for these bus types, and the values between them have no
// name here. Keep PCIBus explicit, or it would become 1.
enum INTERFACE_TYPE : LONG { Internal = 0, PCIBus = 5 };

struct CM_FULL_RESOURCE_DESCRIPTOR {
    INTERFACE_TYPE InterfaceType;
    ULONG BusNumber;
    CM_PARTIAL_RESOURCE_LIST PartialResourceList;
};

// The graphics kernel always hands over one full descriptor.
struct CM_RESOURCE_LIST {
    // List has room for a single element, so a Count above 1 would lead a reader that trusts it
    // past the end of the record.
    ULONG Count;
    CM_FULL_RESOURCE_DESCRIPTOR List[1];
};

// ---------------------------------------------------------------------------
// Start-time records.

struct DXGK_START_INFO {
    ULONG RequiredDxgkInterfaceVersion;
    GUID AdapterGuid;
    LUID AdapterLuid;
};

// Zero means docking is unsupported, so a zero-filled DXGK_DEVICE_INFO already gives a sensible
// answer.
enum DOCKING_STATE : ULONG {
    DockStateUnsupported = 0,
    DockStateUnDocked = 1,
    DockStateDocked = 2,
};

// Filled for the driver by DxgkCbGetDeviceInformation. Copying the record copies only the resource
// list pointer and the header of the registry path string, so the copy still refers to the same
// list and the same characters and is usable only while those exist.
struct DXGK_DEVICE_INFO {
    PVOID MiniportDeviceContext;
    DEVICE_OBJECT* PhysicalDeviceObject;
    // A counted string: Length is in bytes, not characters, so a path of 40 UTF-16 units has
    // Length 80. Do not rely on a terminator when reading it.
    UNICODE_STRING DeviceRegistryPath;
    CM_RESOURCE_LIST* TranslatedResourceList;
    LARGE_INTEGER SystemMemorySize;
    PHYSICAL_ADDRESS HighestPhysicalAddress;
    PHYSICAL_ADDRESS AgpApertureBase;
    SIZE_T AgpApertureSize;
    DOCKING_STATE DockingState;
};

// DxgkCbReadDeviceSpace / DxgkCbWriteDeviceSpace: which space.
constexpr ULONG DXGK_WHICHSPACE_CONFIG = 4;           // PCI configuration space
constexpr ULONG DXGK_WHICHSPACE_ROM = 0x52696350;     // the PCI expansion ROM (read only)
// Second names for the same two values, so a test against either name matches. They cannot appear
// beside the DXGK_ names as cases of one switch, because the labels would be duplicates.
constexpr ULONG PCI_WHICHSPACE_CONFIG = DXGK_WHICHSPACE_CONFIG;
constexpr ULONG PCI_WHICHSPACE_ROM = DXGK_WHICHSPACE_ROM;

// Child uid of the adapter itself for DxgkCbEvalAcpiMethod.
constexpr ULONG DISPLAY_ADAPTER_HW_ID = 0xFFFFFFFF;

// ---------------------------------------------------------------------------
// ACPI method evaluation.

constexpr ULONG ACPI_EVAL_INPUT_BUFFER_SIGNATURE = 0x4E564149;   // input record marker
constexpr ULONG ACPI_EVAL_OUTPUT_BUFFER_SIGNATURE = 0x4E56414F;  // output record marker
constexpr USHORT ACPI_METHOD_ARGUMENT_INTEGER = 0;

// An 8-byte request for a method that takes no arguments, as there is no room for any. The union
// lets the name be written in one store: the characters "_DOD" are the bytes 5F 44 4F 44, which
// read as the little-endian ULONG 0x444F445F.
struct ACPI_EVAL_INPUT_BUFFER {
    ULONG Signature;
    union {
        // Exactly four characters with no terminator, so compare or copy it with a fixed length
        // and not with string functions.
        UCHAR MethodName[4];
        ULONG MethodNameAsUlong;
    };
};

// Two 16-bit fields and one 32-bit value make the fixed 8-byte step that the output array depends
// on. That step holds only for integer arguments; a longer argument would not fit in Argument.
struct ACPI_METHOD_ARGUMENT {
    USHORT Type;
    USHORT DataLength;
    ULONG Argument;  // integer arguments (the only kind used here)
};
static_assert(sizeof(ACPI_METHOD_ARGUMENT) == 8);

// The "_DOD" output as the driver asks for it: 148 bytes, up to 17 entries.
constexpr ULONG kAcpiDodOutputSize = 148;
// Tied to the size above: three ULONGs of header plus 17 entries of 8 bytes is 12 + 136 = 148.
// Changing one constant without the other breaks the assertion after the output record.
constexpr ULONG kAcpiDodMaxEntries = 17;

// Holds the largest answer the driver asks for; a shorter one uses only the front. With three
// entries the header and arguments take 12 + 3 * 8 = 36 bytes, while sizeof stays 148. Check
// Signature, and check Count against kAcpiDodMaxEntries, before indexing Argument.
struct ACPI_EVAL_OUTPUT_BUFFER {
    ULONG Signature;
    ULONG Length;  // bytes of the whole result
    ULONG Count;   // entries in Argument
    ACPI_METHOD_ARGUMENT Argument[kAcpiDodMaxEntries];
};
static_assert(sizeof(ACPI_EVAL_OUTPUT_BUFFER) == kAcpiDodOutputSize);

// ---------------------------------------------------------------------------
// Children (display outputs).

enum DXGK_CHILD_DEVICE_TYPE : ULONG {
    // A zero-filled descriptor has this type, so an entry nobody filled in can be told from a real
    // output.
    TypeUninitialized = 0,
    TypeVideoOutput = 1,
    TypeOther = 2,
};

// How the connection state of a child becomes known. In the Windows display driver model an
// interruptible child is reported by the driver through DxgkCbIndicateChildStatus, while a polled
// one is asked about through DxgkDdiQueryChildStatus. The values are plain numbers, not bits, so
// compare them for equality.
enum DXGK_CHILD_DEVICE_HPD_AWARENESS : ULONG {
    HpdAwarenessUninitialized = 0,
    HpdAwarenessAlwaysConnected = 1,
    HpdAwarenessNone = 2,
    HpdAwarenessPolled = 3,
    HpdAwarenessInterruptible = 4,
};

// Connector technology of a video output.
enum D3DKMDT_VIDEO_OUTPUT_TECHNOLOGY : ULONG {
    // Zero is a real connector here, unlike in the neighbouring enumerations, so zeroed
    // capabilities read as HD15 and not as unset.
    D3DKMDT_VOT_HD15 = 0,
    D3DKMDT_VOT_SVIDEO = 1,
    D3DKMDT_VOT_COMPOSITE_VIDEO = 2,
    D3DKMDT_VOT_COMPONENT_VIDEO = 3,
    D3DKMDT_VOT_DVI = 4,
    D3DKMDT_VOT_HDMI = 5,
    D3DKMDT_VOT_LVDS = 6,
    // Needs the unsigned ULONG base. Stored in a signed 32-bit variable it would turn negative and
    // sort below the other connectors.
    D3DKMDT_VOT_INTERNAL = 0x80000000,
};

// Resembles the hot-plug awareness values but is numbered differently: polled is 2 here and 3
// there, interruptible 3 here and 4 there. Do not cast one enumeration to the other.
enum D3DKMDT_MONITOR_ORIENTATION_AWARENESS : ULONG {
    D3DKMDT_MOA_UNINITIALIZED = 0,
    D3DKMDT_MOA_NONE = 1,
    D3DKMDT_MOA_POLLED = 2,
    D3DKMDT_MOA_INTERRUPTIBLE = 3,
};

// The single BOOLEAN is followed by three bytes of padding, making 12 bytes. The 28-byte
// descriptor size below includes that padding.
struct DXGK_VIDEO_OUTPUT_CAPABILITIES {
    D3DKMDT_VIDEO_OUTPUT_TECHNOLOGY InterfaceTechnology;
    D3DKMDT_MONITOR_ORIENTATION_AWARENESS MonitorOrientationAwareness;
    BOOLEAN SupportsSdtvModes;
};

// The selector of this union is not in this record: it is ChildDeviceType in the enclosing
// DXGK_CHILD_DESCRIPTOR. MustBeZero overlays InterfaceTechnology only, so writing it does not
// clear the rest of the union.
struct DXGK_CHILD_CAPABILITIES {
    union {
        DXGK_VIDEO_OUTPUT_CAPABILITIES VideoOutput;
        struct {
            ULONG MustBeZero;
        } Other;
    } Type;
    DXGK_CHILD_DEVICE_HPD_AWARENESS HpdAwareness;
};

// DxgkDdiQueryChildRelations fills an array of these and is told the array's size in bytes, so 84
// bytes hold three entries. Each entry is 4 bytes of type, 16 of capabilities and two 4-byte ids,
// which gives the 28 bytes asserted below.
struct DXGK_CHILD_DESCRIPTOR {
    DXGK_CHILD_DEVICE_TYPE ChildDeviceType;
    DXGK_CHILD_CAPABILITIES ChildCapabilities;
    ULONG AcpiUid;
    // The driver's own id for the output, by which DXGK_CHILD_STATUS and
    // DxgkDdiQueryDeviceDescriptor refer to it later. It should be unique within the adapter and
    // differ from DISPLAY_ADAPTER_HW_ID, which names the adapter itself.
    ULONG ChildUid;
};
static_assert(sizeof(DXGK_CHILD_DESCRIPTOR) == 28, "child relations are counted in 28-byte entries");

enum DXGK_CHILD_STATUS_TYPE : ULONG {
    StatusUninitialized = 0,
    StatusConnection = 1,
    StatusRotation = 2,
};

// Used in both directions: the driver fills it when asked for a child's status and passes it
// itself to DxgkCbIndicateChildStatus. Connected and Angle share one byte, so without a check of
// Type an angle other than zero would look like a connected monitor.
struct DXGK_CHILD_STATUS {
    DXGK_CHILD_STATUS_TYPE Type;
    ULONG ChildUid;
    union {
        struct {
            BOOLEAN Connected;
        } HotPlug;
        struct {
            UCHAR Angle;
        } Rotation;
    };
};

// Describes a window into a descriptor, so a long one can be fetched in pieces. EDID blocks are
// 128 bytes, so the first extension block is asked for with offset 128 and length 128.
// STATUS_MONITOR_NO_MORE_DESCRIPTOR_DATA is the status for having run out of data.
struct DXGK_DEVICE_DESCRIPTOR {
    ULONG DescriptorOffset;
    ULONG DescriptorLength;
    PVOID DescriptorBuffer;
};

// ---------------------------------------------------------------------------
// Interfaces handed out by query (AGP services, the driver's own I2C
// interface).

using PINTERFACE_REFERENCE = void (*)(PVOID context);
using PINTERFACE_DEREFERENCE = void (*)(PVOID context);

// Common head of the interfaces handed out by query. DxgkCbQueryServices takes a pointer to this
// type, so a caller passes a larger record, such as DXGK_AGP_INTERFACE, through a cast; Size then
// conveys how much room lies behind the pointer. Concrete interfaces must therefore repeat these
// members first and in this order.
struct INTERFACE {
    USHORT Size;
    USHORT Version;
    PVOID Context;
    PINTERFACE_REFERENCE InterfaceReference;
    PINTERFACE_DEREFERENCE InterfaceDereference;
};

// The request that reaches the driver through DxgkDdiQueryInterface, opposite in direction to
// DxgkCbQueryServices. InterfaceType is a pointer, so compare the GUID it points at, not the
// address, and compare Size with the interface to be written before filling Interface.
struct QUERY_INTERFACE {
    const GUID* InterfaceType;
    USHORT Size;
    USHORT Version;
    INTERFACE* Interface;
    PVOID InterfaceSpecificData;
};

enum DXGK_SERVICES : ULONG {
    DxgkServicesAgp = 0,
    DxgkServicesDebugReport = 1,
    DxgkServicesTimedOperation = 2,
};

constexpr USHORT DXGK_AGP_INTERFACE_VERSION_1 = 1;

using PDXGK_AGP_ALLOCATE_POOL = NTSTATUS (*)(HANDLE context, ULONG allocation_size,
                                             MEMORY_CACHING_TYPE cache_type,
                                             PHYSICAL_ADDRESS* physical_address,
                                             PVOID* virtual_address);
using PDXGK_AGP_FREE_POOL = void (*)(HANDLE context, PVOID virtual_address);
using PDXGK_AGP_SET_COMMAND = NTSTATUS (*)(HANDLE context, ULONG command);

// Begins with the members of INTERFACE and adds three functions: 32 bytes of head plus 3 * 8 gives
// the 0x38 bytes asserted below for the 64-bit build. The functions expect the Context from this
// record as their first argument, not the adapter's DeviceHandle.
struct DXGK_AGP_INTERFACE {
    USHORT Size;
    USHORT Version;
    PVOID Context;
    PINTERFACE_REFERENCE InterfaceReference;
    PINTERFACE_DEREFERENCE InterfaceDereference;
    PDXGK_AGP_ALLOCATE_POOL AgpAllocatePool;
    // Takes only the virtual address, so the provider has to remember each block's size and
    // physical address itself; dxgk::Device has its list of AgpBlock records for this.
    PDXGK_AGP_FREE_POOL AgpFreePool;
    PDXGK_AGP_SET_COMMAND AgpSetCommand;
};
#if UINTPTR_MAX == UINT64_MAX
static_assert(sizeof(DXGK_AGP_INTERFACE) == 0x38, "the driver asks for a 0x38-byte interface");
#endif

// ---------------------------------------------------------------------------
// Legacy control requests (DxgkDdiDispatchIoRequest).

struct VIDEO_STATUS_BLOCK {
    union {
        NTSTATUS Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
};

// Both lengths are in bytes and need checking before the buffers are used. In Windows' buffered
// requests the two buffers can be the same memory, so a handler should take what it needs from
// InputBuffer before writing OutputBuffer. The outcome is also reported through StatusBlock.
struct VIDEO_REQUEST_PACKET {
    ULONG IoControlCode;
    VIDEO_STATUS_BLOCK* StatusBlock;
    PVOID InputBuffer;
    ULONG InputBufferLength;
    PVOID OutputBuffer;
    ULONG OutputBufferLength;
};

// ---------------------------------------------------------------------------
// The graphics kernel's callbacks. The first argument is always the
// DeviceHandle of the DXGKRNL_INTERFACE the driver was given at start.

// Records defined by the Parts that use them.
struct DXGKARGCB_NOTIFY_INTERRUPT_DATA;
// Completed in dxgk_memory.h, and the interrupt record above in dxgk_submit.h. Both of those
// headers include this one, so the callback types here use pointers to incomplete records instead
// of including them back.
struct DXGKARGCB_GETHANDLEDATA;
struct DXGKARGCB_ENUMHANDLECHILDREN;
struct DXGK_VIDPN_INTERFACE;
struct DXGK_MONITOR_INTERFACE;
struct DXGKARGCB_GETCAPTUREADDRESS;
struct PCI_DEVICE_PRESENCE_PARAMETERS;

using D3DKMT_HANDLE = ULONG;

using PKSYNCHRONIZE_ROUTINE = BOOLEAN (*)(PVOID context);

using DXGKCB_EVAL_ACPI_METHOD = NTSTATUS (*)(HANDLE device_handle, ULONG device_uid,
                                             PVOID input, ULONG input_size, PVOID output,
                                             ULONG output_size);
using DXGKCB_GET_DEVICE_INFORMATION = NTSTATUS (*)(HANDLE device_handle,
                                                   DXGK_DEVICE_INFO* device_info);
using DXGKCB_INDICATE_CHILD_STATUS = NTSTATUS (*)(HANDLE device_handle,
                                                  DXGK_CHILD_STATUS* child_status);
using DXGKCB_MAP_MEMORY = NTSTATUS (*)(HANDLE device_handle, PHYSICAL_ADDRESS translated_address,
                                       ULONG length, BOOLEAN in_io_space,
                                       BOOLEAN map_to_user_mode, MEMORY_CACHING_TYPE cache_type,
                                       PVOID* virtual_address);
using DXGKCB_QUEUE_DPC = BOOLEAN (*)(HANDLE device_handle);
using DXGKCB_QUERY_SERVICES = NTSTATUS (*)(HANDLE device_handle, DXGK_SERVICES services_type,
                                           INTERFACE* interface);
using DXGKCB_READ_DEVICE_SPACE = NTSTATUS (*)(HANDLE device_handle, ULONG data_type, PVOID buffer,
                                              ULONG offset, ULONG length, ULONG* bytes_read);
using DXGKCB_SYNCHRONIZE_EXECUTION = NTSTATUS (*)(HANDLE device_handle,
                                                  PKSYNCHRONIZE_ROUTINE routine, PVOID context,
                                                  ULONG message_number, BOOLEAN* return_value);
using DXGKCB_UNMAP_MEMORY = NTSTATUS (*)(HANDLE device_handle, PVOID virtual_address);
using DXGKCB_WRITE_DEVICE_SPACE = NTSTATUS (*)(HANDLE device_handle, ULONG data_type,
                                               PVOID buffer, ULONG offset, ULONG length,
                                               ULONG* bytes_written);
using DXGKCB_IS_DEVICE_PRESENT = NTSTATUS (*)(HANDLE device_handle,
                                              PCI_DEVICE_PRESENCE_PARAMETERS* parameters,
                                              BOOLEAN* present);
using DXGKCB_GETHANDLEDATA = PVOID (*)(const DXGKARGCB_GETHANDLEDATA* args);
using DXGKCB_GETHANDLEPARENT = D3DKMT_HANDLE (*)(D3DKMT_HANDLE allocation);
using DXGKCB_ENUMHANDLECHILDREN = D3DKMT_HANDLE (*)(const DXGKARGCB_ENUMHANDLECHILDREN* args);
using DXGKCB_NOTIFY_INTERRUPT = void (*)(HANDLE device_handle,
                                         const DXGKARGCB_NOTIFY_INTERRUPT_DATA* data);
using DXGKCB_NOTIFY_DPC = void (*)(HANDLE device_handle);
using DXGKCB_QUERYVIDPNINTERFACE = NTSTATUS (*)(HANDLE vidpn, ULONG version,
                                                const DXGK_VIDPN_INTERFACE** interface);
using DXGKCB_QUERYMONITORINTERFACE = NTSTATUS (*)(HANDLE device_handle, ULONG version,
                                                  const DXGK_MONITOR_INTERFACE** interface);
using DXGKCB_GETCAPTUREADDRESS = NTSTATUS (*)(DXGKARGCB_GETCAPTUREADDRESS* args);
using DXGKCB_LOG_ETW_EVENT = void (*)(const GUID* event_guid, UCHAR type,
                                      USHORT event_buffer_size, PVOID event_buffer);
using DXGKCB_EXCLUDE_ADAPTER_ACCESS = NTSTATUS (*)(HANDLE device_handle, ULONG attributes,
                                                   void (*protected_callback)(PVOID, NTSTATUS),
                                                   PVOID protected_callback_context);

// Has the same value as DXGKDDI_INTERFACE_VERSION but describes the opposite direction: this one
// versions the callbacks the driver calls, the other the routines the driver supplies. Neither is
// derived from the other, so a change to one does not carry over.
constexpr ULONG DXGKRNL_INTERFACE_VERSION = 0x1052;

// In the 64-bit build the two ULONGs and the handle take 16 bytes and the 21 callbacks 168,
// together 184. The driver and the loader library each keep a copy, so altering the original after
// start does not reach them, and adding, removing or reordering a callback changes the layout that
// the driver relies on.
struct DXGKRNL_INTERFACE {
    ULONG Size;
    ULONG Version;
    // The graphics kernel's name for the adapter, not to be confused with the miniport device
    // context that the driver returned from DxgkDdiAddDevice. The loader library's registry
    // routines take this handle as well.
    HANDLE DeviceHandle;

    DXGKCB_EVAL_ACPI_METHOD DxgkCbEvalAcpiMethod;
    DXGKCB_GET_DEVICE_INFORMATION DxgkCbGetDeviceInformation;
    DXGKCB_INDICATE_CHILD_STATUS DxgkCbIndicateChildStatus;
    DXGKCB_MAP_MEMORY DxgkCbMapMemory;
    DXGKCB_QUEUE_DPC DxgkCbQueueDpc;
    DXGKCB_QUERY_SERVICES DxgkCbQueryServices;
    // Reports the transferred size separately through bytes_read, so look at both the status and
    // that count before using the buffer.
    DXGKCB_READ_DEVICE_SPACE DxgkCbReadDeviceSpace;
    // Gives two results: the NTSTATUS tells whether the call worked, and *return_value carries the
    // BOOLEAN of the routine that was run. Windows drivers use it to touch data shared with their
    // interrupt routine without being interrupted by it.
    DXGKCB_SYNCHRONIZE_EXECUTION DxgkCbSynchronizeExecution;
    // Receives no length or address space, so the address must be the one DxgkCbMapMemory
    // returned; the matching dxgk::Mapping record holds the remaining details.
    DXGKCB_UNMAP_MEMORY DxgkCbUnmapMemory;
    DXGKCB_WRITE_DEVICE_SPACE DxgkCbWriteDeviceSpace;
    DXGKCB_IS_DEVICE_PRESENT DxgkCbIsDevicePresent;

    // This callback, the next two, DxgkCbGetCaptureAddress and DxgkCbLogEtwEvent take no
    // DeviceHandle, and DxgkCbQueryVidPnInterface starts with a VidPN handle. Passing DeviceHandle
    // there out of habit may still compile where the parameter is a HANDLE.
    DXGKCB_GETHANDLEDATA DxgkCbGetHandleData;
    DXGKCB_GETHANDLEPARENT DxgkCbGetHandleParent;
    DXGKCB_ENUMHANDLECHILDREN DxgkCbEnumHandleChildren;
    // First step of the usual completion path in the Windows model: the interrupt routine reports
    // the event here and calls DxgkCbQueueDpc, then the driver's DxgkDdiDpcRoutine runs and calls
    // DxgkCbNotifyDpc so that the graphics kernel can process what was reported.
    DXGKCB_NOTIFY_INTERRUPT DxgkCbNotifyInterrupt;
    DXGKCB_NOTIFY_DPC DxgkCbNotifyDpc;
    DXGKCB_QUERYVIDPNINTERFACE DxgkCbQueryVidPnInterface;
    DXGKCB_QUERYMONITORINTERFACE DxgkCbQueryMonitorInterface;
    DXGKCB_GETCAPTUREADDRESS DxgkCbGetCaptureAddress;
    DXGKCB_LOG_ETW_EVENT DxgkCbLogEtwEvent;
    DXGKCB_EXCLUDE_ADAPTER_ACCESS DxgkCbExcludeAdapterAccess;
};
#if UINTPTR_MAX == UINT64_MAX
static_assert(sizeof(DXGKRNL_INTERFACE) == 184, "the driver copies 184 bytes at start");
#endif

// ---------------------------------------------------------------------------
// The driver's callback table. Argument records of the DDIs are defined by
// the code that implements each DDI.

enum DEVICE_POWER_STATE : ULONG {
    // Each named state is stored as its D number plus one, so D3 is 4. A larger value means a
    // deeper power-down, except that Unspecified sorts below D0 and has to be handled before any
    // ordering test.
    PowerDeviceUnspecified = 0,
    PowerDeviceD0 = 1,
    PowerDeviceD1 = 2,
    PowerDeviceD2 = 3,
    PowerDeviceD3 = 4,
};

// Accompanies the target state in DxgkDdiSetPowerState and says why the change happens, so the
// same PowerDeviceD3 can come with a hibernation or with a shutdown.
enum POWER_ACTION : ULONG {
    PowerActionNone = 0,
    PowerActionReserved = 1,
    PowerActionSleep = 2,
    PowerActionHibernate = 3,
    PowerActionShutdown = 4,
    PowerActionShutdownReset = 5,
    PowerActionShutdownOff = 6,
    PowerActionWarmEject = 7,
};

enum DXGK_EVENT_TYPE : ULONG {
    DxgkUndefinedEvent = 0,
    DxgkAcpiEvent = 1,
    DxgkPowerStateEvent = 2,
    DxgkDockingEvent = 3,
};

// Selects the union member of DXGKARGCB_NOTIFY_INTERRUPT_DATA: 1 DmaCompleted, 2 DmaPreempted, 3
// CrtcVsync, 4 DmaFaulted. The union declares DmaFaulted before CrtcVsync, so do not infer the
// numbers from its order. Zero has no name, so a cleared record carries no valid type.
enum DXGK_INTERRUPT_TYPE : ULONG {
    DXGK_INTERRUPT_DMA_COMPLETED = 1,
    DXGK_INTERRUPT_DMA_PREEMPTED = 2,
    DXGK_INTERRUPT_CRTC_VSYNC = 3,
    DXGK_INTERRUPT_DMA_FAULTED = 4,
};

// The callback types need only pointers to these records, so they can stay incomplete here, and
// the layout of the callback table does not depend on what the records contain.
struct DXGKARG_QUERYADAPTERINFO;
struct DXGKARG_CREATEDEVICE;
struct DXGKARG_CREATEALLOCATION;
struct DXGKARG_DESTROYALLOCATION;
struct DXGKARG_DESCRIBEALLOCATION;
struct DXGKARG_GETSTANDARDALLOCATIONDRIVERDATA;
struct DXGKARG_ACQUIRESWIZZLINGRANGE;
struct DXGKARG_RELEASESWIZZLINGRANGE;
struct DXGKARG_PATCH;
struct DXGKARG_SUBMITCOMMAND;
struct DXGKARG_PREEMPTCOMMAND;
struct DXGKARG_BUILDPAGINGBUFFER;
struct DXGKARG_SETPALETTE;
struct DXGKARG_SETPOINTERPOSITION;
struct DXGKARG_SETPOINTERSHAPE;
struct DXGKARG_ESCAPE;
struct DXGKARG_COLLECTDBGINFO;
struct DXGKARG_QUERYCURRENTFENCE;
struct DXGKARG_ISSUPPORTEDVIDPN;
struct DXGKARG_RECOMMENDFUNCTIONALVIDPN;
struct DXGKARG_ENUMVIDPNCOFUNCMODALITY;
struct DXGKARG_SETVIDPNSOURCEADDRESS;
struct DXGKARG_SETVIDPNSOURCEVISIBILITY;
struct DXGKARG_COMMITVIDPN;
struct DXGKARG_UPDATEACTIVEVIDPNPRESENTPATH;
struct DXGKARG_RECOMMENDMONITORMODES;
struct DXGKARG_RECOMMENDVIDPNTOPOLOGY;
struct DXGKARG_GETSCANLINE;
struct DXGKARG_STOPCAPTURE;
struct DXGKARG_CREATEOVERLAY;
struct DXGKARG_OPENALLOCATION;
struct DXGKARG_CLOSEALLOCATION;
struct DXGKARG_RENDER;
struct DXGKARG_PRESENT;
struct DXGKARG_UPDATEOVERLAY;
struct DXGKARG_FLIPOVERLAY;
struct DXGKARG_CREATECONTEXT;
struct DXGKARG_SETDISPLAYPRIVATEDRIVERFORMAT;
struct LINKED_DEVICE;

using DXGKDDI_ADD_DEVICE = NTSTATUS (*)(DEVICE_OBJECT* physical_device_object,
                                        PVOID* miniport_device_context);
using DXGKDDI_START_DEVICE = NTSTATUS (*)(PVOID miniport_device_context,
                                          DXGK_START_INFO* start_info,
                                          DXGKRNL_INTERFACE* dxgkrnl_interface,
                                          ULONG* number_of_video_present_sources,
                                          ULONG* number_of_children);
using DXGKDDI_STOP_DEVICE = NTSTATUS (*)(PVOID miniport_device_context);
using DXGKDDI_REMOVE_DEVICE = NTSTATUS (*)(PVOID miniport_device_context);
using DXGKDDI_DISPATCH_IO_REQUEST = NTSTATUS (*)(PVOID miniport_device_context,
                                                 ULONG vidpn_source_id,
                                                 VIDEO_REQUEST_PACKET* packet);
using DXGKDDI_INTERRUPT_ROUTINE = BOOLEAN (*)(PVOID miniport_device_context,
                                              ULONG message_number);
using DXGKDDI_DPC_ROUTINE = void (*)(PVOID miniport_device_context);
using DXGKDDI_QUERY_CHILD_RELATIONS = NTSTATUS (*)(PVOID miniport_device_context,
                                                   DXGK_CHILD_DESCRIPTOR* child_relations,
                                                   ULONG child_relations_size);
using DXGKDDI_QUERY_CHILD_STATUS = NTSTATUS (*)(PVOID miniport_device_context,
                                                DXGK_CHILD_STATUS* child_status,
                                                BOOLEAN non_destructive_only);
using DXGKDDI_QUERY_DEVICE_DESCRIPTOR = NTSTATUS (*)(PVOID miniport_device_context,
                                                     ULONG child_uid,
                                                     DXGK_DEVICE_DESCRIPTOR* device_descriptor);
using DXGKDDI_SET_POWER_STATE = NTSTATUS (*)(PVOID miniport_device_context, ULONG device_uid,
                                             DEVICE_POWER_STATE device_power_state,
                                             POWER_ACTION action_type);
using DXGKDDI_NOTIFY_ACPI_EVENT = NTSTATUS (*)(PVOID miniport_device_context,
                                               DXGK_EVENT_TYPE event_type, ULONG event,
                                               PVOID argument, ULONG* acpi_flags);
using DXGKDDI_RESET_DEVICE = void (*)(PVOID miniport_device_context);
using DXGKDDI_UNLOAD = void (*)();
using DXGKDDI_QUERY_INTERFACE = NTSTATUS (*)(PVOID miniport_device_context,
                                             QUERY_INTERFACE* query_interface);
using DXGKDDI_CONTROL_ETW_LOGGING = void (*)(BOOLEAN enable, ULONG flags, UCHAR level);

using DXGKDDI_QUERYADAPTERINFO = NTSTATUS (*)(HANDLE adapter,
                                              const DXGKARG_QUERYADAPTERINFO* args);
using DXGKDDI_CREATEDEVICE = NTSTATUS (*)(HANDLE adapter, DXGKARG_CREATEDEVICE* args);
using DXGKDDI_CREATEALLOCATION = NTSTATUS (*)(HANDLE adapter, DXGKARG_CREATEALLOCATION* args);
using DXGKDDI_DESTROYALLOCATION = NTSTATUS (*)(HANDLE adapter,
                                               const DXGKARG_DESTROYALLOCATION* args);
using DXGKDDI_DESCRIBEALLOCATION = NTSTATUS (*)(HANDLE adapter, DXGKARG_DESCRIBEALLOCATION* args);
using DXGKDDI_GETSTANDARDALLOCATIONDRIVERDATA =
    NTSTATUS (*)(HANDLE adapter, DXGKARG_GETSTANDARDALLOCATIONDRIVERDATA* args);
using DXGKDDI_ACQUIRESWIZZLINGRANGE = NTSTATUS (*)(HANDLE adapter,
                                                   DXGKARG_ACQUIRESWIZZLINGRANGE* args);
using DXGKDDI_RELEASESWIZZLINGRANGE = NTSTATUS (*)(HANDLE adapter,
                                                   const DXGKARG_RELEASESWIZZLINGRANGE* args);
using DXGKDDI_PATCH = NTSTATUS (*)(HANDLE adapter, const DXGKARG_PATCH* args);
using DXGKDDI_SUBMITCOMMAND = NTSTATUS (*)(HANDLE adapter, const DXGKARG_SUBMITCOMMAND* args);
using DXGKDDI_PREEMPTCOMMAND = NTSTATUS (*)(HANDLE adapter, const DXGKARG_PREEMPTCOMMAND* args);
using DXGKDDI_BUILDPAGINGBUFFER = NTSTATUS (*)(HANDLE adapter, DXGKARG_BUILDPAGINGBUFFER* args);
using DXGKDDI_SETPALETTE = NTSTATUS (*)(HANDLE adapter, const DXGKARG_SETPALETTE* args);
using DXGKDDI_SETPOINTERPOSITION = NTSTATUS (*)(HANDLE adapter,
                                                const DXGKARG_SETPOINTERPOSITION* args);
using DXGKDDI_SETPOINTERSHAPE = NTSTATUS (*)(HANDLE adapter, const DXGKARG_SETPOINTERSHAPE* args);
using DXGKDDI_RESETFROMTIMEOUT = NTSTATUS (*)(HANDLE adapter);
using DXGKDDI_RESTARTFROMTIMEOUT = NTSTATUS (*)(HANDLE adapter);
using DXGKDDI_ESCAPE = NTSTATUS (*)(HANDLE adapter, const DXGKARG_ESCAPE* args);
using DXGKDDI_COLLECTDBGINFO = NTSTATUS (*)(HANDLE adapter, const DXGKARG_COLLECTDBGINFO* args);
using DXGKDDI_QUERYCURRENTFENCE = NTSTATUS (*)(HANDLE adapter, DXGKARG_QUERYCURRENTFENCE* args);
using DXGKDDI_ISSUPPORTEDVIDPN = NTSTATUS (*)(HANDLE adapter, DXGKARG_ISSUPPORTEDVIDPN* args);
using DXGKDDI_RECOMMENDFUNCTIONALVIDPN =
    NTSTATUS (*)(HANDLE adapter, const DXGKARG_RECOMMENDFUNCTIONALVIDPN* args);
using DXGKDDI_ENUMVIDPNCOFUNCMODALITY =
    NTSTATUS (*)(HANDLE adapter, const DXGKARG_ENUMVIDPNCOFUNCMODALITY* args);
using DXGKDDI_SETVIDPNSOURCEADDRESS = NTSTATUS (*)(HANDLE adapter,
                                                   const DXGKARG_SETVIDPNSOURCEADDRESS* args);
using DXGKDDI_SETVIDPNSOURCEVISIBILITY =
    NTSTATUS (*)(HANDLE adapter, const DXGKARG_SETVIDPNSOURCEVISIBILITY* args);
using DXGKDDI_COMMITVIDPN = NTSTATUS (*)(HANDLE adapter, const DXGKARG_COMMITVIDPN* args);
using DXGKDDI_UPDATEACTIVEVIDPNPRESENTPATH =
    NTSTATUS (*)(HANDLE adapter, const DXGKARG_UPDATEACTIVEVIDPNPRESENTPATH* args);
using DXGKDDI_RECOMMENDMONITORMODES = NTSTATUS (*)(HANDLE adapter,
                                                   const DXGKARG_RECOMMENDMONITORMODES* args);
using DXGKDDI_RECOMMENDVIDPNTOPOLOGY = NTSTATUS (*)(HANDLE adapter,
                                                    const DXGKARG_RECOMMENDVIDPNTOPOLOGY* args);
using DXGKDDI_GETSCANLINE = NTSTATUS (*)(HANDLE adapter, DXGKARG_GETSCANLINE* args);
using DXGKDDI_STOPCAPTURE = NTSTATUS (*)(HANDLE adapter, const DXGKARG_STOPCAPTURE* args);
using DXGKDDI_CONTROLINTERRUPT = NTSTATUS (*)(HANDLE adapter, DXGK_INTERRUPT_TYPE interrupt_type,
                                              BOOLEAN enable);
using DXGKDDI_CREATEOVERLAY = NTSTATUS (*)(HANDLE adapter, DXGKARG_CREATEOVERLAY* args);
using DXGKDDI_DESTROYDEVICE = NTSTATUS (*)(HANDLE device);
using DXGKDDI_OPENALLOCATIONINFO = NTSTATUS (*)(HANDLE device, const DXGKARG_OPENALLOCATION* args);
using DXGKDDI_CLOSEALLOCATION = NTSTATUS (*)(HANDLE device, const DXGKARG_CLOSEALLOCATION* args);
using DXGKDDI_RENDER = NTSTATUS (*)(HANDLE context, DXGKARG_RENDER* args);
using DXGKDDI_PRESENT = NTSTATUS (*)(HANDLE context, DXGKARG_PRESENT* args);
using DXGKDDI_UPDATEOVERLAY = NTSTATUS (*)(HANDLE overlay, const DXGKARG_UPDATEOVERLAY* args);
using DXGKDDI_FLIPOVERLAY = NTSTATUS (*)(HANDLE overlay, const DXGKARG_FLIPOVERLAY* args);
using DXGKDDI_DESTROYOVERLAY = NTSTATUS (*)(HANDLE overlay);
using DXGKDDI_CREATECONTEXT = NTSTATUS (*)(HANDLE device, DXGKARG_CREATECONTEXT* args);
using DXGKDDI_DESTROYCONTEXT = NTSTATUS (*)(HANDLE context);
using DXGKDDI_LINK_DEVICE = NTSTATUS (*)(DEVICE_OBJECT* physical_device_object,
                                         PVOID miniport_device_context,
                                         LINKED_DEVICE* linked_device);
using DXGKDDI_SETDISPLAYPRIVATEDRIVERFORMAT =
    NTSTATUS (*)(HANDLE adapter, DXGKARG_SETDISPLAYPRIVATEDRIVERFORMAT* args);

// In the 64-bit build Version is padded to 8 bytes and 61 function pointers follow, giving 8 + 61
// * 8 = 496. Position is all that identifies a routine once the table is filled, so entries must
// not be reordered, even between members with the same signature.
struct DRIVER_INITIALIZATION_DATA {
    ULONG Version;

    // Its output, the miniport device context, is the first argument of most routines in this
    // first group. A device goes through add, start, stop and remove in that order; DxgkInitialize
    // refuses a table that lacks the Plug and Play routines.
    DXGKDDI_ADD_DEVICE DxgkDdiAddDevice;
    // Besides its status it returns the numbers of video present sources and of children. The
    // child count tells how large an array DxgkDdiQueryChildRelations needs, so a wrong count
    // affects that later call.
    DXGKDDI_START_DEVICE DxgkDdiStartDevice;
    DXGKDDI_STOP_DEVICE DxgkDdiStopDevice;
    DXGKDDI_REMOVE_DEVICE DxgkDdiRemoveDevice;
    DXGKDDI_DISPATCH_IO_REQUEST DxgkDdiDispatchIoRequest;
    // Returns whether the interrupt belonged to this adapter. On a shared line the driver has to
    // answer FALSE for interrupts it did not raise, so that the other devices get their turn.
    DXGKDDI_INTERRUPT_ROUTINE DxgkDdiInterruptRoutine;
    DXGKDDI_DPC_ROUTINE DxgkDdiDpcRoutine;
    DXGKDDI_QUERY_CHILD_RELATIONS DxgkDdiQueryChildRelations;
    // When non_destructive_only is TRUE, the driver must not use detection methods that would
    // disturb what is being displayed.
    DXGKDDI_QUERY_CHILD_STATUS DxgkDdiQueryChildStatus;
    DXGKDDI_QUERY_DEVICE_DESCRIPTOR DxgkDdiQueryDeviceDescriptor;
    DXGKDDI_SET_POWER_STATE DxgkDdiSetPowerState;
    DXGKDDI_NOTIFY_ACPI_EVENT DxgkDdiNotifyAcpiEvent;
    DXGKDDI_RESET_DEVICE DxgkDdiResetDevice;
    // The one routine here without a parameter: it concerns the whole driver, so it has no device
    // context to work from.
    DXGKDDI_UNLOAD DxgkDdiUnload;
    DXGKDDI_QUERY_INTERFACE DxgkDdiQueryInterface;
    DXGKDDI_CONTROL_ETW_LOGGING DxgkDdiControlEtwLogging;

    // The argument record is const, yet the answer is written through its pOutputData pointer.
    // From here to DxgkDdiCreateOverlay the first argument is the adapter handle, which in the
    // Windows model is the context from DxgkDdiAddDevice.
    DXGKDDI_QUERYADAPTERINFO DxgkDdiQueryAdapterInfo;
    DXGKDDI_CREATEDEVICE DxgkDdiCreateDevice;
    DXGKDDI_CREATEALLOCATION DxgkDdiCreateAllocation;
    DXGKDDI_DESTROYALLOCATION DxgkDdiDestroyAllocation;
    DXGKDDI_DESCRIBEALLOCATION DxgkDdiDescribeAllocation;
    // Meant to be called twice: with null private-data pointers it answers the sizes, and with
    // buffers of those sizes it fills them. The result can then serve as private data for
    // DxgkDdiCreateAllocation.
    DXGKDDI_GETSTANDARDALLOCATIONDRIVERDATA DxgkDdiGetStandardAllocationDriverData;
    DXGKDDI_ACQUIRESWIZZLINGRANGE DxgkDdiAcquireSwizzlingRange;
    DXGKDDI_RELEASESWIZZLINGRANGE DxgkDdiReleaseSwizzlingRange;
    // Comes after DxgkDdiRender has built the DMA buffer and before DxgkDdiSubmitCommand hands it
    // to the engine, because only then are the addresses settled. In the simplest case, an
    // allocation at 0x10000000 with AllocationOffset 0x100 and PatchOffset 0x40 puts 0x10000100
    // into the buffer at byte 0x40.
    DXGKDDI_PATCH DxgkDdiPatch;
    DXGKDDI_SUBMITCOMMAND DxgkDdiSubmitCommand;
    // Only requests preemption. The outcome arrives later as a DXGK_INTERRUPT_DMA_PREEMPTED
    // notification carrying the same PreemptionFenceId and the last fence that completed.
    DXGKDDI_PREEMPTCOMMAND DxgkDdiPreemptCommand;
    DXGKDDI_BUILDPAGINGBUFFER DxgkDdiBuildPagingBuffer;
    DXGKDDI_SETPALETTE DxgkDdiSetPalette;
    DXGKDDI_SETPOINTERPOSITION DxgkDdiSetPointerPosition;
    DXGKDDI_SETPOINTERSHAPE DxgkDdiSetPointerShape;
    // In Windows' timeout recovery this runs first, to stop the hardware and bring it to a known
    // state, and DxgkDdiRestartFromTimeout follows to resume work. DxgkDdiResetDevice is a
    // separate routine that returns no status.
    DXGKDDI_RESETFROMTIMEOUT DxgkDdiResetFromTimeout;
    DXGKDDI_RESTARTFROMTIMEOUT DxgkDdiRestartFromTimeout;
    DXGKDDI_ESCAPE DxgkDdiEscape;
    DXGKDDI_COLLECTDBGINFO DxgkDdiCollectDbgInfo;
    DXGKDDI_QUERYCURRENTFENCE DxgkDdiQueryCurrentFence;
    DXGKDDI_ISSUPPORTEDVIDPN DxgkDdiIsSupportedVidPn;
    DXGKDDI_RECOMMENDFUNCTIONALVIDPN DxgkDdiRecommendFunctionalVidPn;
    DXGKDDI_ENUMVIDPNCOFUNCMODALITY DxgkDdiEnumVidPnCofuncModality;
    DXGKDDI_SETVIDPNSOURCEADDRESS DxgkDdiSetVidPnSourceAddress;
    DXGKDDI_SETVIDPNSOURCEVISIBILITY DxgkDdiSetVidPnSourceVisibility;
    // Where a proposed display topology takes effect. In the Windows model the support,
    // recommendation and enumeration routines above only examine or complete proposals, so they
    // must leave the hardware's mode alone.
    DXGKDDI_COMMITVIDPN DxgkDdiCommitVidPn;
    DXGKDDI_UPDATEACTIVEVIDPNPRESENTPATH DxgkDdiUpdateActiveVidPnPresentPath;
    DXGKDDI_RECOMMENDMONITORMODES DxgkDdiRecommendMonitorModes;
    DXGKDDI_RECOMMENDVIDPNTOPOLOGY DxgkDdiRecommendVidPnTopology;
    DXGKDDI_GETSCANLINE DxgkDdiGetScanLine;
    DXGKDDI_STOPCAPTURE DxgkDdiStopCapture;
    DXGKDDI_CONTROLINTERRUPT DxgkDdiControlInterrupt;
    DXGKDDI_CREATEOVERLAY DxgkDdiCreateOverlay;

    // Expects the handle the driver stored in DXGKARG_CREATEDEVICE::hDevice. That field arrives
    // holding the graphics kernel's handle, so the driver has to save that one before overwriting
    // it. Adapter, device, context and overlay handles share the type HANDLE, so the compiler will
    // not catch a mix-up.
    DXGKDDI_DESTROYDEVICE DxgkDdiDestroyDevice;
    // The record is const, but each result is written through pOpenAllocation into
    // hDeviceSpecificAllocation, the handle that allocation list entries later carry.
    DXGKDDI_OPENALLOCATIONINFO DxgkDdiOpenAllocation;
    DXGKDDI_CLOSEALLOCATION DxgkDdiCloseAllocation;
    // Takes a context handle, not a device handle, although it stands in this group. The record is
    // not const because the driver advances its output pointers, and the distance moved shows how
    // much was written.
    DXGKDDI_RENDER DxgkDdiRender;
    DXGKDDI_PRESENT DxgkDdiPresent;

    // The overlay routines take the overlay's own handle; only DxgkDdiCreateOverlay, which
    // produces it, starts from the adapter.
    DXGKDDI_UPDATEOVERLAY DxgkDdiUpdateOverlay;
    DXGKDDI_FLIPOVERLAY DxgkDdiFlipOverlay;
    DXGKDDI_DESTROYOVERLAY DxgkDdiDestroyOverlay;

    // Starts from a device handle, and the resulting context handle is what DxgkDdiRender,
    // DxgkDdiPresent and DxgkDdiDestroyContext receive, so a context has to be destroyed before
    // its device.
    DXGKDDI_CREATECONTEXT DxgkDdiCreateContext;
    DXGKDDI_DESTROYCONTEXT DxgkDdiDestroyContext;

    DXGKDDI_LINK_DEVICE DxgkDdiLinkDevice;
    DXGKDDI_SETDISPLAYPRIVATEDRIVERFORMAT DxgkDdiSetDisplayPrivateDriverFormat;
};
#if UINTPTR_MAX == UINT64_MAX
static_assert(sizeof(DRIVER_INITIALIZATION_DATA) == 496, "the driver fills 496 bytes");
#endif

// ---------------------------------------------------------------------------
// The I/O manager's device properties of a physical device object.

enum DEVICE_REGISTRY_PROPERTY : ULONG {
    // The only property named here. Its value needs 4 bytes, so a 2-byte buffer yields
    // STATUS_BUFFER_TOO_SMALL with 4 in *result_length, and the caller can retry with that size.
    DevicePropertyBusNumber = 14,  // ULONG: the PCI bus of the device
};

// Copies `property` of the device into `buffer` and its size into
// *result_length. STATUS_INVALID_PARAMETER for an unknown device object or
// property, or no result length; STATUS_BUFFER_TOO_SMALL (with the size
// needed) for a short buffer. Fault point "io.GetDeviceProperty".
NTSTATUS IoGetDeviceProperty(DEVICE_OBJECT* device_object, DEVICE_REGISTRY_PROPERTY property,
                             ULONG buffer_length, PVOID buffer, ULONG* result_length);

// ---------------------------------------------------------------------------
// The display-miniport loader library.

// Registers the driver's callback table for `driver_object`. The library
// keeps a copy of the table (and, at each start, of the DXGKRNL_INTERFACE it
// hands the driver). STATUS_INVALID_PARAMETER for a missing argument or a
// table without the Plug and Play routines; STATUS_REVISION_MISMATCH for a
// version it does not serve. Fault point "dxgk.DxgkInitialize".
NTSTATUS DxgkInitialize(DRIVER_OBJECT* driver_object, UNICODE_STRING* registry_path,
                        DRIVER_INITIALIZATION_DATA* initialization_data);

// Result codes of the library's registry routines (Win32-style numbers, as
// status.h defines them: NO_ERROR, ERROR_FILE_NOT_FOUND, ...).
using VP_STATUS = LONG;

// Receives one value read by DxgkLibGetRegistryParameters; its result
// becomes the routine's result.
using PDXGKLIB_GET_REGISTRY_ROUTINE = VP_STATUS (*)(PVOID context, PCWSTR value_name,
                                                    const void* value_data, ULONG value_length);

// Reads `value_name` under the registry key of the started adapter named by
// `device_handle` (the DeviceHandle of its DXGKRNL_INTERFACE) and hands its
// data to `callback`. ERROR_INVALID_PARAMETER for an unknown handle or a
// missing name or callback, ERROR_FILE_NOT_FOUND when the value is absent,
// otherwise the callback's result. `is_parameter_file_name` must be FALSE.
// Fault point "dxgk.GetRegistryParameters" (the armed status is returned).
VP_STATUS DxgkLibGetRegistryParameters(HANDLE device_handle, PCWSTR value_name,
                                       BOOLEAN is_parameter_file_name,
                                       PDXGKLIB_GET_REGISTRY_ROUTINE callback, PVOID context);

// Writes `value_name` as REG_BINARY with `value_length` bytes under the
// adapter's key. ERROR_INVALID_PARAMETER for an unknown handle, a missing
// name, or data missing while the length is non-zero. Fault point
// "dxgk.SetRegistryParameters".
VP_STATUS DxgkLibSetRegistryParameters(HANDLE device_handle, PCWSTR value_name,
                                       const void* value_data, ULONG value_length);
