// The simulated graphics chip on the simulated PCI bus (platform/hal/io.h).
//
// What the chip answers:
// - PCI configuration space of the chip (bus 1, device 0 by default) and of
//   a host bridge at bus 0 device 0: identity, command/status, a capability
//   list (power management, then AGP with status and command registers),
//   up to six memory BARs and an expansion-ROM BAR. BARs size themselves the
//   PCI way (write all ones, read back the size mask).
// - The register window (the Registers BAR): the VGA register files at
//   window offset 0x8000 + port (0x83C0-0x83DF), the configuration header
//   mirrored at 0x8000-0x80FF, and a plain file of engine registers
//   everywhere else (reads give what was written, or the reset value).
// - The VGA ports 0x3C0-0x3DF while I/O decoding (command bit 0) is on:
//   attribute 0x3C0/0x3C1 (index/data flip-flop, reset by reading 0x3DA),
//   misc output (write 0x3C2, read 0x3CC), sequencer 0x3C4/0x3C5, DAC
//   0x3C6-0x3C9 (auto-incrementing palette, three components per entry),
//   graphics controller 0x3CE/0x3CF, CRTC 0x3D4/0x3D5, input status 1 at
//   0x3DA. Wider accesses are split into bytes, low byte first, so a 16-bit
//   write to an index port writes the index and then the data.
// - The frame buffer (FrameBuffer BARs): host memory handed out as the
//   mapping itself (BusDevice::MemoryBacking).
// - The video ROM through the ROM BAR (when enabled) and, for a chip enabled
//   at boot, as the shadow copy at 0xC0000-0xCFFFF.
// Memory decoding (command bit 1) gates the BARs and the register window.
//
// Extension points for the chip's other parts (engines, I2C/GPIO, clocks):
// - VGA register-file hooks: called when the driver reads or writes a
//   given index of a register file (through ports or the window);
// - MMIO handlers: own a range of register-window offsets;
// - components: objects owned by the chip that advance with Step() and are
//   reset with Reset(); component factories add them to every chip that
//   ChipCreate makes.
//
// Every access that reaches the chip is recorded in its own trace (the same
// entries as the HAL's: "OUT 0x3D4, 0x38; IN 0x3D5", "W8 0x83D4, 0x38")
// while the chip's trace is on.
//
// Thread safety: all bus traffic runs under plat::BusMutex(); every public
// method takes it as well. Hooks, handlers and components run with it held:
// they may use the chip's methods but must not block on other threads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nivra/rom_board_record.h"
#include "platform/hal/io.h"

namespace plat {

constexpr uint16_t kChipVendorId = 0x5A51;
constexpr uint32_t kChipMaxBars = 6;
constexpr uint32_t kChipVgaMirror = 0x8000;       // register-window offset of port 0
constexpr uint32_t kChipConfigMirror = 0x8000;    // configuration header in the window
constexpr uint32_t kChipConfigMirrorSize = 0x100;
constexpr uint64_t kLegacyRomBase = 0xC0000;      // shadow of the video ROM
constexpr uint32_t kLegacyRomSize = 0x10000;
// Sequencer register that reports the video memory in 4 MB units (a strap:
// writes are dropped; sizes of 1020 MB and more read 0xFF).
constexpr uint8_t kChipSeqMemorySize = 0x4C;
constexpr uint32_t kChipMemorySizeUnit = 4u << 20;

enum class ChipBarKind : uint8_t {
    Unused,
    Registers,    // the register window
    FrameBuffer,  // host memory of the BAR's size
};

struct ChipBarConfig {
    ChipBarKind kind = ChipBarKind::Unused;
    uint64_t base = 0;  // physical address, aligned down to the size
    uint32_t size = 0;  // rounded up to a power of two (at least 16)
};

struct ChipRegisterValue {
    uint32_t offset;  // register-window offset
    uint32_t value;   // 32-bit reset value
};

// Everything a test varies between chips. A plain aggregate, so that a table
// of fixtures can use designated initialisers.
// One mode of the video BIOS's mode list (the generated ROM's mode table).
struct BiosModeRecord {
    uint16_t number;
    uint16_t width;
    uint16_t height;
    uint8_t bits_per_pixel;
    uint8_t type;            // 4 and 6: graphics modes the driver lists
    uint8_t rates[4];        // refresh rates in Hz; 0 = none
};
using nivra::kRomModeRecordSize;
using nivra::kRomModeTable;
using nivra::kRomModeTableMark;

struct ChipConfig {
    // PCI location of the chip.
    uint32_t bus = 1;
    uint32_t device = 0;
    uint32_t function = 0;

    // Identity in the configuration header.
    uint16_t vendor_id = kChipVendorId;
    uint16_t device_id = 0x3104;
    uint8_t revision = 0;
    uint8_t class_code = 0x03;  // offset 11: display controller
    uint8_t subclass = 0x00;    // offset 10: VGA compatible
    uint8_t prog_if = 0x00;
    uint16_t subsystem_vendor_id = kChipVendorId;
    uint16_t subsystem_id = 0x0001;

    // Enabled at boot: the command register has I/O, memory and bus-master
    // bits set, the VGA registers hold a colour text mode (misc output 0x67),
    // the AGP command register holds agp_command, and the ROM is shadowed at
    // 0xC0000. Otherwise all of that is zero and the shadow is absent.
    bool enabled_at_boot = true;

    // Memory BARs in configuration order; the first bar_count are present.
    uint32_t bar_count = 2;
    ChipBarConfig bars[kChipMaxBars] = {
        {ChipBarKind::Registers, 0xFE800000, 0x80000},
        {ChipBarKind::FrameBuffer, 0xC0000000, 0x08000000},
    };

    // Video ROM: a generated image of rom_size bytes (with or without the
    // 0x55 0xAA signature), or rom_image when it is not empty. The ROM BAR
    // covers the image rounded up to a power of two; it starts disabled.
    bool rom_present = true;
    bool rom_signature = true;
    uint32_t rom_size = 0x10000;
    uint64_t rom_base = 0xFEA00000;
    std::vector<uint8_t> rom_image;
    // TV encoder of the board (platform/chip/tv_encoder.h): its type (0 none,
    // 17 the integrated encoder, others on the TV bus), capability byte and
    // record flags, carried in the generated ROM's TV record.
    uint8_t tv_encoder_type = 0;
    uint8_t tv_capability = 0;
    uint8_t tv_flags = 0;
    // Board record of the generated ROM (nivra/rom_board_record.h): the
    // video BIOS version word (bits 12-15 the OEM code), the display devices
    // the BIOS reports as attached and the device-presence byte.
    uint32_t bios_version = 0x01022003;
    uint8_t attached_devices = 0x21;
    uint8_t device_presence = 0x21;
    // The video BIOS's mode list, carried in the generated ROM's mode table
    // (as many as fit the image).
    std::vector<BiosModeRecord> bios_modes;

    // AGP capability of the chip (after the power-management capability).
    bool agp = true;
    uint32_t agp_status = 0x1F000207;   // RQ 32, SBA, 1x/2x/4x
    uint32_t agp_command = 0x1F000304;  // boot value: SBA and AGP on at 4x

    // Video memory of the chip in bytes; the driver reads it from sequencer
    // register kChipSeqMemorySize.
    uint64_t memory_size = 32u << 20;

    // Engine register reset values (others reset to 0).
    std::vector<ChipRegisterValue> register_reset;

    // Host bridge at bus 0 device 0 function 0; off for a second chip.
    bool host_bridge = true;
    uint16_t host_bridge_vendor_id = kChipVendorId;
    uint16_t host_bridge_device_id = 0x0001;
    uint16_t host_bridge_subsystem_vendor_id = kChipVendorId;
    uint16_t host_bridge_subsystem_id = 0x0001;
    bool host_bridge_agp = true;
    uint32_t host_bridge_agp_status = 0x1F000207;
    // The bridge's BAR 0: the graphics aperture.
    uint64_t aperture_base = 0xD0000000;
    uint32_t aperture_size = 0x10000000;
};

// The VGA register files a hook can watch.
enum class VgaFile : uint8_t {
    Sequencer,    // 0x3C4/0x3C5, 256 indexes
    Crtc,         // 0x3D4/0x3D5, 256 indexes
    Graphics,     // 0x3CE/0x3CF, 256 indexes
    Attribute,    // 0x3C0/0x3C1, index & 0x1F
    Misc,         // index 0: misc output (write 0x3C2, read 0x3CC)
    InputStatus,  // index 0: input status 0 (0x3C2), 1: input status 1 (0x3DA)
};

// A part of the chip that lives as long as the chip (engines, I2C buses).
class ChipComponent {
public:
    virtual ~ChipComponent() = default;
    virtual void Step(uint32_t ticks) {}  // the chip advanced by `ticks`
    virtual void Reset() {}               // the chip returned to its boot state
};

class ChipModel {
public:
    // Builds the chip in its boot state; it is not on the bus until Attach().
    explicit ChipModel(const ChipConfig& config);
    ~ChipModel();  // detaches, destroys the components, frees the memory
    ChipModel(const ChipModel&) = delete;
    ChipModel& operator=(const ChipModel&) = delete;

    void Attach();
    void Detach();
    bool Attached() const;
    const ChipConfig& Config() const;

    // Back to the boot state of the configuration: configuration space,
    // VGA and engine registers, DAC; frame-buffer contents stay. Components
    // are reset too.
    void Reset();

    // --- configuration space (no hooks, not traced) ---
    // Raw reads; `host_bridge` selects the bridge's space.
    size_t ConfigRead(uint32_t offset, void* buf, size_t len, bool host_bridge = false) const;
    uint32_t ConfigRead32(uint32_t offset, bool host_bridge = false) const;
    // Writes as the bus would (read-only bits kept), or raw with `force`
    // (read-only fields too, for fixtures that need odd headers).
    void ConfigWrite(uint32_t offset, const void* buf, size_t len, bool host_bridge = false,
                     bool force = false);
    // Current decode address and size of memory BAR `index` (0 when absent).
    uint64_t BarAddress(uint32_t index) const;
    uint32_t BarSize(uint32_t index) const;

    // --- memory ---
    // Host memory behind FrameBuffer BAR `index` (the first one by default).
    uint8_t* FrameBuffer(uint32_t index = kChipMaxBars) const;
    size_t FrameBufferSize(uint32_t index = kChipMaxBars) const;
    uint64_t MemorySize() const;
    // Video memory behind [offset, offset + len) as the engines address it:
    // the first frame buffer, no further than the memory size; null when the
    // range leaves it.
    uint8_t* VideoMemory(uint64_t offset, uint64_t len) const;
    // The ROM image; reads past its end give 0xFF. Returns bytes copied.
    const std::vector<uint8_t>& RomImage() const;
    size_t RomRead(uint32_t offset, void* buf, size_t len) const;

    // --- VGA registers (raw, no hooks) ---
    uint8_t Vga(VgaFile file, uint8_t index) const;
    void SetVga(VgaFile file, uint8_t index, uint8_t value);
    uint8_t VgaIndex(VgaFile file) const;  // current index register of the file
    void DacEntry(uint8_t index, uint8_t rgb[3]) const;
    void SetDacEntry(uint8_t index, const uint8_t rgb[3]);
    bool AttributeExpectsData() const;  // the flip-flop: next 0x3C0 write is data

    // --- engine registers (raw 32-bit access to the plain file) ---
    uint32_t Register(uint32_t offset) const;
    void SetRegister(uint32_t offset, uint32_t value);
    uint32_t RegisterWindowSize() const;
    // Register-window access from inside the chip (an engine executing a
    // command stream): the mirrors, hooks and handlers answer as for a bus
    // access, but nothing is traced. Offsets outside the window read all
    // ones and drop writes.
    uint32_t WindowRead(uint32_t offset, unsigned width = 32);
    void WindowWrite(uint32_t offset, uint32_t value, unsigned width = 32);
    // The same for the chip's own parts (hooks, handlers, components), which
    // run with BusMutex() held already: no second lock per access.
    uint32_t RegisterHeld(uint32_t offset) const;
    void SetRegisterHeld(uint32_t offset, uint32_t value);
    void WindowWriteHeld(uint32_t offset, uint32_t value, unsigned width = 32);
    // The plain register file for the chip's own parts to write directly:
    // a 32-bit access at dword-aligned offset o < size may go straight to
    // bytes + o when special[o / 4] is 0 (no mirror, no handler there). The
    // pointers stay valid as long as the chip; use them with BusMutex() held.
    struct RegisterFile {
        uint8_t* bytes;
        const uint8_t* special;
        uint32_t size;
    };
    RegisterFile RegisterFileHeld();

    // --- hooks ---
    using HookId = uint32_t;
    // Read hook: *value holds the stored value; return true to answer with
    // the (changed) *value. Write hook: return true when the hook consumed
    // the write (the register file keeps its old value), false to store it.
    using VgaReadHook = std::function<bool(uint8_t index, uint8_t* value)>;
    using VgaWriteHook = std::function<bool(uint8_t index, uint8_t value)>;
    // Watches indexes first..last of `file`; either hook may be empty.
    HookId AddVgaHook(VgaFile file, uint8_t first, uint8_t last, VgaReadHook read,
                      VgaWriteHook write);
    // Owns register-window offsets first..last for accesses that start there
    // (width 8, 16 or 32). Return false to let the next handler or the
    // built-in behaviour answer. Later handlers are asked first.
    using MmioReadHandler = std::function<bool(uint32_t offset, unsigned width, uint32_t* value)>;
    using MmioWriteHandler = std::function<bool(uint32_t offset, unsigned width, uint32_t value)>;
    HookId AddMmioHandler(uint32_t first, uint32_t last, MmioReadHandler read,
                          MmioWriteHandler write);
    void RemoveHook(HookId id);

    // --- components and time ---
    ChipComponent* AddComponent(std::unique_ptr<ChipComponent> component);
    template <typename T>
    T* FindComponent() const {
        for (ChipComponent* c : Components()) {
            if (auto* t = dynamic_cast<T*>(c)) return t;
        }
        return nullptr;
    }
    std::vector<ChipComponent*> Components() const;
    // Advances the chip: every component's Step, in the order they were added.
    void Step(uint32_t ticks = 1);
    uint64_t Ticks() const;

    // --- trace of the accesses that reached this chip ---
    // Recording is on after creation. Off, nothing is recorded (and the
    // chip no longer asks the bus for memory barriers); turned on again, the
    // trace continues with the accesses from then on.
    void TraceEnable(bool on);
    std::vector<TraceEntry> Trace() const;
    std::string TraceText(const char* sep = "; ", bool with_values = false) const;
    void TraceClear();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Creates a chip, adds the components of every registered factory and
// attaches it to the bus. ChipDestroy detaches and deletes it (null is fine).
ChipModel* ChipCreate(const ChipConfig& config);
void ChipDestroy(ChipModel* chip);

// A factory adds its component(s) to each chip that ChipCreate makes (for
// example the I2C buses). Registering the same factory twice does nothing.
using ChipComponentFactory = void (*)(ChipModel* chip);
void ChipRegisterComponentFactory(ChipComponentFactory factory);
void ChipUnregisterComponentFactory(ChipComponentFactory factory);

}  // namespace plat
