// The chip model: configuration spaces, register window, VGA register files,
// frame buffer, video ROM, hooks, components and the chip's trace.
#include "platform/chip/chip_model.h"

#include "nivra/rom_board_record.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace plat {
namespace {

using BusLock = std::lock_guard<std::recursive_mutex>;

constexpr uint32_t kConfigSize = 256;
constexpr uint16_t kVgaFirstPort = 0x3C0;
constexpr uint16_t kVgaLastPort = 0x3DF;

// PCI command register bits.
constexpr uint16_t kCmdIo = 0x0001;
constexpr uint16_t kCmdMemory = 0x0002;
constexpr uint16_t kCmdBusMaster = 0x0004;
constexpr uint16_t kStatusCapList = 0x0010;

// Capability layout of the chip and the bridge.
constexpr uint8_t kCapPm = 0x01;
constexpr uint8_t kCapAgp = 0x02;
constexpr uint32_t kChipPmCap = 0x60;
constexpr uint32_t kChipAgpCap = 0x80;
constexpr uint32_t kBridgeAgpCap = 0xA0;
constexpr uint32_t kAgpCommandMask = 0xFF000337;  // RQ depth, SBA, AGP enable, 4G, FW, rate

constexpr uint32_t kRomEnable = 0x1;
constexpr uint32_t kBarPrefetchable = 0x8;

// Doubles from min, which must itself be a power of two, until the value covers v: 0x5000 with min
// 16 gives 0x8000, and 0 gives min. The result stops at 0x80000000, the largest power of two that
// fits in 32 bits. Callers rely on the power of two when they build address masks as ~(size - 1).
uint32_t RoundPow2(uint64_t v, uint32_t min) {
    uint64_t p = min;
    while (p < v && p < 0x80000000u) p <<= 1;
    return static_cast<uint32_t>(p);
}

// The branch is needed because shifting a 32-bit value by 32 is undefined in C++. Width 8 gives
// 0xFF and width 16 gives 0xFFFF.
uint32_t WidthMask(unsigned width) {
    return width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1);
}

// Packs a function's location into one number for the trace: bus from bit 24, device from bit 19,
// function from bit 16, offset in the low 16 bits. Bus 1, device 2, function 1, offset 0x10
// becomes 0x01110010.
uint64_t ConfigTraceAddress(uint32_t bus, uint32_t dev, uint32_t fn, uint32_t offset) {
    return (uint64_t{bus} << 24) | (uint64_t{dev} << 19) | (uint64_t{fn} << 16) | (offset & 0xFFFF);
}

// One function's 256-byte configuration space with per-bit write masks.
struct PciSpace {
    uint8_t cfg[kConfigSize] = {};
    // A set bit lets an unforced Write change the matching bit of cfg. Bytes that never get a Mask
    // stay read-only to the guest.
    uint8_t wmask[kConfigSize] = {};

    void Clear() {
        std::memset(cfg, 0, sizeof(cfg));
        std::memset(wmask, 0, sizeof(wmask));
    }
    // Stores v low byte first without looking at wmask, so reset code can fill read-only fields.
    // Put(0x06, 0x0210, 2) sets cfg[6] to 0x10 and cfg[7] to 0x02; bytes past the end of the space
    // are dropped.
    void Put(uint32_t off, uint32_t v, unsigned bytes) {
        for (unsigned i = 0; i < bytes && off + i < kConfigSize; ++i) cfg[off + i] = uint8_t(v >> (8 * i));
    }
    void Mask(uint32_t off, uint32_t m, unsigned bytes) {
        for (unsigned i = 0; i < bytes && off + i < kConfigSize; ++i) wmask[off + i] = uint8_t(m >> (8 * i));
    }
    // The single copy is taken only when four bytes remain, that is up to offset 252. Closer to
    // the end the missing bytes read as zero: offset 254 yields two real bytes in the low half.
    uint32_t Get32(uint32_t off) const {
        uint32_t v = 0;
        if (off <= kConfigSize - 4) {
            std::memcpy(&v, cfg + off, 4);  // little-endian host
            return v;
        }
        for (unsigned i = 0; i < 4 && off + i < kConfigSize; ++i) v |= uint32_t{cfg[off + i]} << (8 * i);
        return v;
    }
    // Clips the length at the end of the space and returns the count copied. Four bytes at 0xFE
    // copy two, and the rest of buf is left as the caller had it.
    size_t Read(uint32_t off, void* buf, size_t len) const {
        if (off >= kConfigSize) return 0;
        size_t n = std::min<size_t>(len, kConfigSize - off);
        std::memcpy(buf, cfg + off, n);
        return n;
    }
    // Merges byte by byte through the mask, which is what makes BAR sizing work. With mask
    // 0xFF000000 and flag 0x8 stored, writing 0xFFFFFFFF leaves 0xFF000008, from which a driver
    // derives 16 MiB. With force set, read-only bits change too.
    size_t Write(uint32_t off, const void* buf, size_t len, bool force) {
        if (off >= kConfigSize) return 0;
        size_t n = std::min<size_t>(len, kConfigSize - off);
        const auto* b = static_cast<const uint8_t*>(buf);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t m = force ? 0xFF : wmask[off + i];
            cfg[off + i] = uint8_t((cfg[off + i] & ~m) | (b[i] & m));
        }
        return n;
    }
    uint16_t Command() const { return uint16_t(cfg[4] | (cfg[5] << 8)); }
};

// The index range first..last is inclusive. Either callback may be empty, in which case the hook
// is passed over for that direction.
struct VgaHook {
    ChipModel::HookId id;
    VgaFile file;
    uint8_t first;
    uint8_t last;
    ChipModel::VgaReadHook read;
    ChipModel::VgaWriteHook write;
};

// The byte offsets first..last are inclusive and are compared with the start of an access only, so
// a wide access that begins below first does not reach this handler.
struct MmioHandler {
    ChipModel::HookId id;
    uint32_t first;
    uint32_t last;
    ChipModel::MmioReadHandler read;
    ChipModel::MmioWriteHandler write;
};

struct FactoryRegistry {
    std::mutex mu;
    std::vector<ChipComponentFactory> list;
};

// Built on first use and never destroyed, so factories can be registered from static initialisers
// in any order and the list is still there while the process exits.
FactoryRegistry& Factories() {
    static FactoryRegistry* r = new FactoryRegistry;
    return *r;
}

// Register values of a colour text mode as a boot BIOS leaves them.
constexpr uint8_t kBootSeq[] = {0x03, 0x00, 0x03, 0x00, 0x02};
constexpr uint8_t kBootCrtc[] = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00,
                                 0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
constexpr uint8_t kBootGr[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF};
constexpr uint8_t kBootAttr[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
                                 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};
constexpr uint8_t kBootMisc = 0x67;

}  // namespace

// Holds the state of one chip and answers the bus for it. Build fixes sizes and allocates once;
// ResetAll can then restore the values any number of times without moving the buffers. Memory
// accesses pass through Decode, which picks register window, frame buffer or ROM, while ports and
// the window's VGA mirror share VgaRead and VgaWrite. The methods take no lock themselves, so
// whoever calls them must hold the bus mutex when other threads may use the chip.
struct ChipModel::Impl : BusDevice {
    ChipConfig cfg;
    bool attached = false;

    PciSpace fn;
    PciSpace bridge;

    // The size is rounded up to a power of two and stays 0 for an unused BAR. The memory pointer
    // is owned here and is null when the mapping failed.
    struct Bar {
        ChipBarKind kind = ChipBarKind::Unused;
        uint32_t size = 0;
        void* memory = nullptr;  // FrameBuffer BARs
    } bars[kChipMaxBars];
    std::vector<uint8_t> regs;  // the plain register file of the window
    // Per dword of the window: nonzero when an access starting there is not
    // a plain register-file access (a mirror, or a handler's range).
    std::vector<uint8_t> special;
    std::vector<uint8_t> rom;
    uint32_t rom_bar_size = 0;
    std::vector<uint8_t> legacy_rom;  // shadow at 0xC0000 (enabled at boot)

    // VGA state.
    uint8_t seq[256] = {}, crtc[256] = {}, gr[256] = {}, attr[32] = {};
    // The attribute index keeps six bits as written; only the low five select a register.
    uint8_t seq_index = 0, crtc_index = 0, gr_index = 0, attr_index = 0;
    bool attr_data = false;  // flip-flop: next 0x3C0 write is data
    uint8_t misc = 0, feature = 0, video_enable = 0, status0 = 0, status1 = 0;
    // The DAC has independent read and write cursors, each made of an entry number and a colour
    // component from 0 to 2. The entry numbers are bytes, so they wrap from 255 to 0 and always
    // stay inside the palette.
    uint8_t dac_mask = 0xFF, dac_state = 0, dac_read = 0, dac_write = 0;
    uint8_t dac_read_comp = 0, dac_write_comp = 0;
    uint8_t palette[256][3] = {};

    std::vector<VgaHook> vga_hooks;
    std::vector<MmioHandler> mmio_handlers;
    // One counter serves both VGA hooks and window handlers, so RemoveHook can search both lists
    // with a single id.
    HookId next_hook = 1;
    std::vector<std::unique_ptr<ChipComponent>> components;
    // Counts the ticks passed to Step since construction; a reset does not set it back.
    uint64_t ticks = 0;
    std::vector<TraceEntry> trace;
    bool trace_on = true;

    // --- set-up -------------------------------------------------------------

    void Build() {
        // Later loops index bars[] up to bar_count without another check, so the count has to be
        // limited here first.
        cfg.bar_count = std::min(cfg.bar_count, kChipMaxBars);
        uint32_t window = 0;
        for (uint32_t i = 0; i < cfg.bar_count; ++i) {
            Bar& b = bars[i];
            b.kind = cfg.bars[i].kind;
            if (b.kind == ChipBarKind::Unused) continue;
            b.size = RoundPow2(cfg.bars[i].size, 16);
            // All register BARs look into one register file sized for the largest of them. A
            // smaller BAR shows the lower part of the same registers.
            if (b.kind == ChipBarKind::Registers) window = std::max(window, b.size);
            if (b.kind == ChipBarKind::FrameBuffer) {
                // Anonymous pages start zeroed and take host memory only when touched, so a large
                // frame buffer costs little until used. On failure the pointer stays null; bus
                // reads of that BAR then give 0xFF bytes and writes are dropped.
                void* m = mmap(nullptr, b.size, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
                b.memory = m == MAP_FAILED ? nullptr : m;
            }
        }
        regs.assign(window, 0);
        // Has to follow the sizing of regs, since the table gets one byte per dword of that file.
        MarkSpecial();
        if (cfg.rom_present) {
            BuildRom();
            // At least 2048, because the address field of an expansion ROM BAR starts at bit 11. A
            // 48 KiB image gets a 64 KiB BAR, and RomBytes fills the part behind the image with
            // 0xFF.
            rom_bar_size = RoundPow2(rom.size(), 2048);
        }
    }

    // Mode table (only when the board has modes): the mark, the count (16
    // bits, low byte first), then one record per mode: number, width,
    // height (16 bits each), depth, type, four rates.
    void WriteModeTable() {
        if (cfg.bios_modes.empty() || rom.size() < kRomModeTable + 2) return;
        rom[kRomModeTableMark] = 'M';
        rom[kRomModeTableMark + 1] = 'T';
        // Only whole records that fit behind the two count bytes are written. If there are more
        // modes than room, the tail of the list is left out and the stored count is the reduced
        // one, so a reader never runs past the image.
        const size_t room = rom.size() > kRomModeTable + 2 ? (rom.size() - kRomModeTable - 2) / kRomModeRecordSize : 0;
        const size_t n = std::min(cfg.bios_modes.size(), std::min<size_t>(room, 0xFFFF));
        rom[kRomModeTable] = uint8_t(n);
        rom[kRomModeTable + 1] = uint8_t(n >> 8);
        for (size_t i = 0; i < n; ++i) {
            const BiosModeRecord& m = cfg.bios_modes[i];
            uint8_t* r = &rom[kRomModeTable + 2 + i * kRomModeRecordSize];
            const uint16_t words[3] = {m.number, m.width, m.height};
            // Low byte first: a width of 1024 (0x0400) is stored as 0x00, 0x04. The three words
            // take bytes 0 to 5 and the record ends at byte 11 with the last rate.
            for (int w = 0; w < 3; ++w) r[2 * w] = uint8_t(words[w]), r[2 * w + 1] = uint8_t(words[w] >> 8);
            r[6] = m.bits_per_pixel;
            r[7] = m.type;
            std::memcpy(r + 8, m.rates, 4);
        }
    }

    void BuildRom() {
        // A supplied image is used exactly as given: no board records, mode table, signature or
        // checksum are written into it.
        if (!cfg.rom_image.empty()) {
            rom = cfg.rom_image;
            return;
        }
        // Rounds down to whole 512-byte blocks with a minimum of one, so a request for 1000 bytes
        // gives 512.
        const uint32_t size = std::max<uint32_t>(cfg.rom_size, 512) & ~511u;
        rom.assign(size, 0);
        // A repeatable filler. The product alone would repeat every 256 bytes; adding i >> 8 makes
        // neighbouring pages differ, so 0x100 holds 0x01 and 0x200 holds 0x02. It must run before
        // the records are written, or it would overwrite those at 0x80 and above.
        for (uint32_t i = 0x80; i < size; ++i) rom[i] = uint8_t(i * 7 + (i >> 8));
        static const char kBanner[] = "NIVRA VIDEO BIOS";
        // Leaves out the terminating zero. The 16 characters fill 0x60 to 0x6F and end just before
        // the TV record.
        std::memcpy(&rom[0x60], kBanner, sizeof(kBanner) - 1);
        // TV record (platform/chip/tv_encoder.h kRomTv*).
        rom[0x70] = cfg.tv_encoder_type;
        rom[0x71] = cfg.tv_capability;
        rom[0x72] = cfg.tv_flags;
        // Board record (nivra/rom_board_record.h).
        for (uint32_t i = 0; i < 4; ++i) rom[nivra::kRomBoardVersion + i] = uint8_t(cfg.bios_version >> (8 * i));
        rom[nivra::kRomBoardAttached] = cfg.attached_devices;
        rom[nivra::kRomBoardPresence] = cfg.device_presence;
        WriteModeTable();
        // Without a signature the records above are still present, but the ROM has no header, PCI
        // data structure or checksum.
        if (!cfg.rom_signature) return;
        // The header stores the length in one byte, so at most 255 blocks (130560 bytes) are
        // declared even when the image is larger.
        const uint32_t blocks = std::min<uint32_t>(size / 512, 255);
        rom[0] = 0x55;
        rom[1] = 0xAA;
        rom[2] = uint8_t(blocks);
        rom[3] = 0xCB;  // the initialisation entry returns at once
        rom[0x18] = 0x40;  // PCI data structure
        // The offset stored at 0x18 points here. The structure is 0x18 bytes long and ends at
        // 0x57, clear of the banner at 0x60.
        uint8_t* p = &rom[0x40];
        std::memcpy(p, "PCIR", 4);
        p[4] = uint8_t(cfg.vendor_id);
        p[5] = uint8_t(cfg.vendor_id >> 8);
        p[6] = uint8_t(cfg.device_id);
        p[7] = uint8_t(cfg.device_id >> 8);
        p[10] = 0x18;  // structure length
        p[13] = cfg.prog_if;
        p[14] = cfg.subclass;
        p[15] = cfg.class_code;
        p[16] = uint8_t(blocks);
        p[21] = 0x80;  // last image
        // Checksum over the declared length.
        uint8_t sum = 0;
        // Sums everything except the last declared byte, which then receives the negated sum so
        // that the total is 0 modulo 256: a sum of 0x3A stores 0xC6. This has to be the final
        // step, because a later change inside the declared length would break the checksum.
        for (uint32_t i = 0; i + 1 < blocks * 512; ++i) sum = uint8_t(sum + rom[i]);
        rom[blocks * 512 - 1] = uint8_t(-sum);
    }

    void Release() {
        for (Bar& b : bars) {
            // The size must be the one given to mmap, which holds because Build is the only place
            // that sets it. Clearing the pointer makes a second call harmless.
            if (b.memory) munmap(b.memory, b.size);
            b.memory = nullptr;
        }
    }

    void ResetConfig() {
        // Clear also wipes the write masks, so values and masks are both set up again below. A
        // field with a Put but no Mask is read-only to the guest.
        fn.Clear();
        fn.Put(0x00, cfg.vendor_id, 2);
        fn.Put(0x02, cfg.device_id, 2);
        fn.Put(0x04, cfg.enabled_at_boot ? (kCmdIo | kCmdMemory | kCmdBusMaster) : 0, 2);
        fn.Mask(0x04, 0x0547, 2);
        fn.Put(0x06, kStatusCapList | 0x0200, 2);
        fn.Put(0x08, cfg.revision, 1);
        fn.Put(0x09, cfg.prog_if, 1);
        fn.Put(0x0A, cfg.subclass, 1);
        fn.Put(0x0B, cfg.class_code, 1);
        fn.Mask(0x0C, 0xFFFF, 2);  // cache line size, latency timer
        for (uint32_t i = 0; i < cfg.bar_count; ++i) {
            const Bar& b = bars[i];
            if (b.kind == ChipBarKind::Unused) continue;
            // Address bits below the BAR size are not writable, and the low four are kept out so
            // that the flags cannot be changed. A 16 MiB BAR gets 0xFF000000.
            const uint32_t addr_mask = ~(b.size - 1) & ~0xFu;
            const uint32_t flags = b.kind == ChipBarKind::FrameBuffer ? kBarPrefetchable : 0;
            fn.Put(0x10 + 4 * i, (uint32_t(cfg.bars[i].base) & addr_mask) | flags, 4);
            fn.Mask(0x10 + 4 * i, addr_mask, 4);
        }
        fn.Put(0x2C, cfg.subsystem_vendor_id, 2);
        fn.Put(0x2E, cfg.subsystem_id, 2);
        if (cfg.rom_present) {
            // The address part works as for the other BARs, but bit 0 is writable as well. It
            // starts clear, so the ROM does not answer at its BAR until a driver sets the enable
            // bit.
            const uint32_t addr_mask = ~(rom_bar_size - 1) & ~0x7FFu;
            fn.Put(0x30, uint32_t(cfg.rom_base) & addr_mask, 4);
            fn.Mask(0x30, addr_mask | kRomEnable, 4);
        }
        // Head of the capability list: it leads to the power management entry, whose next pointer
        // leads to the AGP entry or is 0 when there is no AGP.
        fn.Put(0x34, kChipPmCap, 1);
        fn.Mask(0x3C, 0xFF, 1);  // interrupt line
        fn.Put(0x3D, 0x01, 1);   // interrupt pin A
        fn.Mask(0x40, 0xFFFFFFFF, 4);
        for (uint32_t o = 0x44; o < kChipPmCap; o += 4) fn.Mask(o, 0xFFFFFFFF, 4);
        // Power management: version 2; power state bits writable.
        fn.Put(kChipPmCap, kCapPm | ((cfg.agp ? kChipAgpCap : 0) << 8) | (0x0002u << 16), 4);
        fn.Mask(kChipPmCap + 4, 0x0003, 2);
        if (cfg.agp) {
            fn.Put(kChipAgpCap, kCapAgp | (0x30u << 16), 4);  // AGP 3.0, last capability
            fn.Put(kChipAgpCap + 4, cfg.agp_status, 4);
            // Only a chip that the boot firmware has already set up starts with an AGP command;
            // otherwise the register is 0 until the driver writes it.
            fn.Put(kChipAgpCap + 8, cfg.enabled_at_boot ? (cfg.agp_command & kAgpCommandMask) : 0, 4);
            fn.Mask(kChipAgpCap + 8, kAgpCommandMask, 4);
        }

        bridge.Clear();
        // The bridge space has been cleared by now, so an absent bridge leaves only zeros behind.
        if (!cfg.host_bridge) return;
        bridge.Put(0x00, cfg.host_bridge_vendor_id, 2);
        bridge.Put(0x02, cfg.host_bridge_device_id, 2);
        bridge.Put(0x04, kCmdMemory | kCmdBusMaster, 2);
        bridge.Mask(0x04, 0x0147, 2);
        bridge.Put(0x06, (cfg.host_bridge_agp ? kStatusCapList : 0) | 0x0200, 2);
        bridge.Put(0x0B, 0x06, 1);  // bridge device, host bridge (subclass 0)
        const uint32_t ap_size = RoundPow2(cfg.aperture_size, 16);
        const uint32_t ap_mask = ~(ap_size - 1) & ~0xFu;
        bridge.Put(0x10, (uint32_t(cfg.aperture_base) & ap_mask) | kBarPrefetchable, 4);
        bridge.Mask(0x10, ap_mask, 4);
        bridge.Put(0x2C, cfg.host_bridge_subsystem_vendor_id, 2);
        bridge.Put(0x2E, cfg.host_bridge_subsystem_id, 2);
        // Chipset registers: plain writable bytes around the capability.
        for (uint32_t o = 0x40; o < kConfigSize; ++o) bridge.Mask(o, 0xFF, 1);
        // The loop above opened every byte from 0x40 on, so the capability header and status have
        // to be closed again after it. Doing this before the loop would leave them writable.
        if (cfg.host_bridge_agp) {
            bridge.Put(0x34, kBridgeAgpCap, 1);
            bridge.Put(kBridgeAgpCap, kCapAgp | (0x30u << 16), 4);
            bridge.Mask(kBridgeAgpCap, 0, 4);
            bridge.Put(kBridgeAgpCap + 4, cfg.host_bridge_agp_status, 4);
            bridge.Mask(kBridgeAgpCap + 4, 0, 4);
            bridge.Put(kBridgeAgpCap + 8, 0, 4);
            bridge.Mask(kBridgeAgpCap + 8, kAgpCommandMask, 4);
        }
    }

    void ResetVga() {
        std::memset(seq, 0, sizeof(seq));
        std::memset(crtc, 0, sizeof(crtc));
        std::memset(gr, 0, sizeof(gr));
        std::memset(attr, 0, sizeof(attr));
        std::memset(palette, 0, sizeof(palette));
        seq_index = crtc_index = gr_index = attr_index = 0;
        attr_data = false;
        misc = feature = video_enable = status0 = status1 = 0;
        dac_mask = 0xFF;
        dac_state = dac_read = dac_write = dac_read_comp = dac_write_comp = 0;
        // Reports the memory size in units of kChipMemorySizeUnit, held at 0xFF when it does not
        // fit in a byte. Guest writes to this register do not change the stored value, see
        // VgaWrite.
        seq[kChipSeqMemorySize] = uint8_t(std::min<uint64_t>(cfg.memory_size / kChipMemorySizeUnit, 0xFF));
        // A chip not enabled at boot keeps zeroed registers, as a card whose video BIOS has not
        // run.
        if (!cfg.enabled_at_boot) return;
        std::memcpy(seq, kBootSeq, sizeof(kBootSeq));
        std::memcpy(crtc, kBootCrtc, sizeof(kBootCrtc));
        std::memcpy(gr, kBootGr, sizeof(kBootGr));
        std::memcpy(attr, kBootAttr, sizeof(kBootAttr));
        misc = kBootMisc;
        video_enable = 0x01;
        attr_index = 0x20;  // palette address source: display on
    }

    void ResetAll() {
        // The order matters: configuration and VGA state first, then the window is zeroed, then
        // the configured register values go on top, and components come last so that they see the
        // finished state and may change it.
        ResetConfig();
        ResetVga();
        // Filled in place and not reallocated, since RegisterFileHeld hands out pointers into this
        // buffer.
        std::fill(regs.begin(), regs.end(), 0);
        // Goes straight into the register file, so no handler sees these values and offsets
        // outside the window are skipped.
        for (const ChipRegisterValue& r : cfg.register_reset) PutReg32(r.offset, r.value);
        legacy_rom.clear();
        if (cfg.enabled_at_boot) {
            // The shadow has a fixed size: a shorter ROM leaves 0xFF behind it and a longer one is
            // cut.
            legacy_rom.assign(kLegacyRomSize, 0xFF);
            std::copy_n(rom.begin(), std::min<size_t>(rom.size(), kLegacyRomSize), legacy_rom.begin());
        }
        for (auto& c : components) c->Reset();
    }

    // --- small helpers --------------------------------------------------------

    void Record(const TraceEntry& e) {
        // Once the limit is reached new entries are dropped, so a full trace keeps the oldest
        // accesses.
        if (trace_on && trace.size() < kTraceLimit) trace.push_back(e);
    }

    static constexpr uint8_t kSpecialMirror = 1;
    static constexpr uint8_t kSpecialHandler = 2;

    // Turns an inclusive byte range into dwords, and a dword touched in part is marked whole:
    // bytes 0x6E to 0x71 mark dwords 0x1B and 0x1C. The end is clamped to the table, so a handler
    // range may reach past the window.
    void MarkRange(uint64_t first, uint64_t last, uint8_t bit) {
        if (special.empty() || first > last) return;
        const uint64_t end = std::min<uint64_t>(last / 4, special.size() - 1);
        for (uint64_t d = first / 4; d <= end; ++d) special[d] |= bit;
    }

    // Marks the mirrors and the ranges of the current handlers.
    void MarkSpecial() {
        // Same size every time: the engines keep pointers into it.
        special.resize((regs.size() + 3) / 4);
        // MarkRange only sets bits, and handlers may overlap. Dropping one handler therefore means
        // clearing the table and marking the remaining ranges again.
        std::fill(special.begin(), special.end(), 0);
        MarkRange(kChipConfigMirror, kChipConfigMirror + kChipConfigMirrorSize - 1, kSpecialMirror);
        MarkRange(kChipVgaMirror + kVgaFirstPort, kChipVgaMirror + kVgaLastPort, kSpecialMirror);
        for (const MmioHandler& h : mmio_handlers) MarkRange(h.first, h.last, kSpecialHandler);
    }

    // True when a `bytes`-wide access at `off` is a plain register-file
    // access inside one dword.
    bool Plain(uint32_t off, unsigned bytes) const {
        // A 16-bit access at offset 2 of a dword fits (2 + 2 = 4), one at offset 3 does not and
        // takes the slow path. The window size is a power of two of at least 16, so the bytes of
        // an accepted dword lie inside regs.
        return (off & 3) + bytes <= 4 && off < regs.size() && !special[off / 4];
    }

    bool IsChip(uint32_t bus, uint32_t dev, uint32_t f) const {
        return bus == cfg.bus && dev == cfg.device && f == cfg.function;
    }
    bool IsBridge(uint32_t bus, uint32_t dev, uint32_t f) const {
        return cfg.host_bridge && bus == 0 && dev == 0 && f == 0;
    }

    // Reads the address from configuration space on each call, so a guest that rewrites a BAR
    // moves the decoded range at once. The masks strip the flag bits.
    uint64_t BarAddress(uint32_t i) const {
        if (i >= cfg.bar_count || bars[i].kind == ChipBarKind::Unused) return 0;
        return fn.Get32(0x10 + 4 * i) & ~(bars[i].size - 1) & ~0xFu;
    }

    // Reads the stored dword without handlers or mirrors. The room is checked by subtraction
    // because off + 4 could wrap for offsets near 4 GiB.
    uint32_t GetReg32(uint32_t off) const {
        if (off >= regs.size() || regs.size() - off < 4) return 0;
        uint32_t v;
        std::memcpy(&v, &regs[off], 4);
        return v;
    }
    void PutReg32(uint32_t off, uint32_t v) {
        if (off >= regs.size() || regs.size() - off < 4) return;
        std::memcpy(&regs[off], &v, 4);
    }

    // --- VGA decode -------------------------------------------------------------

    // The hooks are walked by position over the ones present at the start;
    // each is called through a copy, since a hook may add or remove hooks.
    uint8_t ReadHooks(VgaFile file, uint8_t index, uint8_t stored) {
        uint8_t v = stored;
        const size_t n = vga_hooks.size();
        for (size_t i = 0; i < n && i < vga_hooks.size(); ++i) {
            const VgaHook& h = vga_hooks[i];
            if (h.file != file || !h.read || index < h.first || index > h.last) continue;
            const VgaReadHook fnc = h.read;
            uint8_t t = v;
            if (fnc(index, &t)) v = t;
        }
        return v;
    }

    // True when a hook consumed the write.
    bool WriteHooks(VgaFile file, uint8_t index, uint8_t value) {
        bool consumed = false;
        const size_t n = vga_hooks.size();
        for (size_t i = 0; i < n && i < vga_hooks.size(); ++i) {
            const VgaHook& h = vga_hooks[i];
            if (h.file != file || !h.write || index < h.first || index > h.last) continue;
            const VgaWriteHook fnc = h.write;
            // The call stands left of || so that a later hook still sees the write after an
            // earlier one has consumed it.
            consumed = fnc(index, value) || consumed;
        }
        return consumed;
    }

    // Reading is not free of side effects: 0x3C9 moves the DAC read cursor, and 0x3DA resets the
    // attribute flip-flop and toggles status bits. Callers that only want to look should use
    // ChipModel::Vga.
    uint8_t VgaRead(uint16_t port) {
        switch (port) {
            case 0x3C0: return attr_index;
            case 0x3C1: return ReadHooks(VgaFile::Attribute, attr_index & 0x1F, attr[attr_index & 0x1F]);
            case 0x3C2: return ReadHooks(VgaFile::InputStatus, 0, status0);
            case 0x3C3: return video_enable;
            case 0x3C4: return seq_index;
            case 0x3C5: return ReadHooks(VgaFile::Sequencer, seq_index, seq[seq_index]);
            case 0x3C6: return dac_mask;
            case 0x3C7: return dac_state;
            case 0x3C8: return dac_write;
            case 0x3C9: {
                uint8_t v = palette[dac_read][dac_read_comp];
                // Three reads return the components of one entry, after which the cursor moves to
                // the next.
                if (++dac_read_comp == 3) {
                    dac_read_comp = 0;
                    ++dac_read;
                }
                return v;
            }
            case 0x3CA: return feature;
            case 0x3CC: return ReadHooks(VgaFile::Misc, 0, misc);
            case 0x3CE: return gr_index;
            case 0x3CF: return ReadHooks(VgaFile::Graphics, gr_index, gr[gr_index]);
            case 0x3D4: return crtc_index;
            case 0x3D5: return ReadHooks(VgaFile::Crtc, crtc_index, crtc[crtc_index]);
            case 0x3DA: {
                // After this read the next write to 0x3C0 is taken as an index, which is how
                // drivers get the shared port into a known state.
                attr_data = false;
                const uint8_t stored = status1;
                // Display-enable and retrace change on every read so that
                // polling loops see both phases.
                status1 ^= 0x09;
                return ReadHooks(VgaFile::InputStatus, 1, stored);
            }
            default: return 0xFF;
        }
    }

    void VgaWrite(uint16_t port, uint8_t v) {
        switch (port) {
            case 0x3C0:
                // Port 0x3C0 takes index and data in turn. From the index state, writing 0x30 and
                // then 0x0C sets attr_index to 0x30 and attr[0x10] to 0x0C. The flip-flop also
                // turns when a hook consumed the data, so the sequence stays in step.
                if (!attr_data) {
                    attr_index = v & 0x3F;
                } else if (!WriteHooks(VgaFile::Attribute, attr_index & 0x1F, v)) {
                    attr[attr_index & 0x1F] = v;
                }
                attr_data = !attr_data;
                break;
            case 0x3C2:
                if (!WriteHooks(VgaFile::Misc, 0, v)) misc = v;
                break;
            case 0x3C3: video_enable = v; break;
            case 0x3C4: seq_index = v; break;
            case 0x3C5:
                // Hooks are still asked for the memory size register, but its stored value is kept
                // when none consumes the write.
                if (!WriteHooks(VgaFile::Sequencer, seq_index, v) && seq_index != kChipSeqMemorySize) {
                    seq[seq_index] = v;
                }
                break;
            case 0x3C6: dac_mask = v; break;
            // Moves the read cursor only; an unfinished sequence of writes through the write
            // cursor is not disturbed.
            case 0x3C7:
                dac_read = v;
                dac_read_comp = 0;
                dac_state = 0x03;
                break;
            case 0x3C8:
                dac_write = v;
                dac_write_comp = 0;
                dac_state = 0x00;
                break;
            case 0x3C9:
                // The byte is stored in full; nothing is reduced to six bits here.
                palette[dac_write][dac_write_comp] = v;
                if (++dac_write_comp == 3) {
                    dac_write_comp = 0;
                    ++dac_write;
                }
                break;
            case 0x3CE: gr_index = v; break;
            case 0x3CF:
                if (!WriteHooks(VgaFile::Graphics, gr_index, v)) gr[gr_index] = v;
                break;
            case 0x3D4: crtc_index = v; break;
            case 0x3D5:
                if (!WriteHooks(VgaFile::Crtc, crtc_index, v)) crtc[crtc_index] = v;
                break;
            // The same address is input status when read and feature control when written; the
            // value written comes back at 0x3CA.
            case 0x3DA: feature = v; break;
            default: break;
        }
    }

    // --- register window ----------------------------------------------------------

    static bool InVgaMirror(uint32_t o) {
        return o >= kChipVgaMirror + kVgaFirstPort && o <= kChipVgaMirror + kVgaLastPort;
    }
    static bool InConfigMirror(uint32_t o) {
        return o >= kChipConfigMirror && o < kChipConfigMirror + kChipConfigMirrorSize;
    }

    uint8_t WindowByteRead(uint32_t o) {
        if (o >= regs.size()) return 0xFF;
        // Indexes the configuration bytes directly, so the mirror must not be larger than the
        // 256-byte space.
        if (InConfigMirror(o)) return fn.cfg[o - kChipConfigMirror];
        if (InVgaMirror(o)) return VgaRead(uint16_t(o - kChipVgaMirror));
        return regs[o];
    }

    void WindowByteWrite(uint32_t o, uint8_t v) {
        if (o >= regs.size()) return;
        if (InConfigMirror(o)) {
            // Unforced, so the write masks hold here as they do for bus configuration writes: a
            // BAR can be moved through the mirror, but an ID cannot be changed.
            fn.Write(o - kChipConfigMirror, &v, 1, false);
        } else if (InVgaMirror(o)) {
            VgaWrite(uint16_t(o - kChipVgaMirror), v);
        } else {
            regs[o] = v;
        }
    }

    // Handlers are asked latest first, each through a copy (a handler may
    // add or remove handlers); a plain register is read or written at once.
    uint32_t WindowRead(uint32_t off, unsigned width) {
        const unsigned bytes = width / 8;
        uint32_t v = 0;
        if (Plain(off, bytes)) {
            std::memcpy(&v, &regs[off], bytes);  // little-endian host
            return v;
        }
        for (size_t i = mmio_handlers.size(); i-- > 0;) {
            // A handler that declined may have removed others, so the position is checked again
            // before it is used.
            if (i >= mmio_handlers.size()) continue;
            const MmioHandler& h = mmio_handlers[i];
            if (!h.read || off < h.first || off > h.last) continue;
            const MmioReadHandler fnc = h.read;
            uint32_t r = 0;
            // The first handler to return true supplies the whole value. If all decline, the bytes
            // come from the mirrors or the register file, so a handler may cover a wide range and
            // answer only part of it.
            if (fnc(off, width, &r)) return r & WidthMask(width);
        }
        for (unsigned i = 0; i < bytes; ++i) v |= uint32_t{WindowByteRead(off + i)} << (8 * i);
        return v;
    }

    void WindowWrite(uint32_t off, unsigned width, uint32_t value) {
        const unsigned bytes = width / 8;
        if (Plain(off, bytes)) {
            std::memcpy(&regs[off], &value, bytes);
            return;
        }
        for (size_t i = mmio_handlers.size(); i-- > 0;) {
            if (i >= mmio_handlers.size()) continue;
            const MmioHandler& h = mmio_handlers[i];
            if (!h.write || off < h.first || off > h.last) continue;
            const MmioWriteHandler fnc = h.write;
            if (fnc(off, width, value)) return;
        }
        // Low byte first, which index/data pairs depend on: a 16-bit write of 0x0C11 at the mirror
        // of port 0x3D4 first selects CRTC register 0x11 and then stores 0x0C in it.
        for (unsigned i = 0; i < bytes; ++i) WindowByteWrite(off + i, uint8_t(value >> (8 * i)));
    }

    // Which BAR (or the ROM) decodes `phys`.
    enum class Target { None, Window, Frame, Rom };
    // Returns None while memory decoding is off in the command register. BARs are tried in index
    // order, so the lower one wins an overlap, and the ROM comes last. With a BAR at 0xF0000000,
    // address 0xF0000100 gives offset 0x100. The outputs are written only on a hit, and bar is not
    // set for the ROM.
    Target Decode(uint64_t phys, uint64_t* offset, uint32_t* bar) const {
        if (!(fn.Command() & kCmdMemory)) return Target::None;
        for (uint32_t i = 0; i < cfg.bar_count; ++i) {
            if (bars[i].kind == ChipBarKind::Unused) continue;
            const uint64_t base = BarAddress(i);
            if (phys >= base && phys - base < bars[i].size) {
                *offset = phys - base;
                *bar = i;
                return bars[i].kind == ChipBarKind::Registers ? Target::Window : Target::Frame;
            }
        }
        const uint32_t rom_bar = fn.Get32(0x30);
        if (cfg.rom_present && (rom_bar & kRomEnable)) {
            const uint64_t base = rom_bar & ~(rom_bar_size - 1) & ~0x7FFu;
            if (phys >= base && phys - base < rom_bar_size) {
                *offset = phys - base;
                return Target::Rom;
            }
        }
        return Target::None;
    }

    // Bytes behind the image read as 0xFF, so len bytes are always delivered.
    size_t RomBytes(uint64_t off, void* buf, size_t len) const {
        auto* out = static_cast<uint8_t*>(buf);
        for (size_t i = 0; i < len; ++i) out[i] = off + i < rom.size() ? rom[off + i] : 0xFF;
        return len;
    }

    // --- BusDevice ------------------------------------------------------------------

    bool PortRead(uint16_t port, unsigned width, uint32_t* value) override {
        if (!(fn.Command() & kCmdIo) || port < kVgaFirstPort || port > kVgaLastPort) return false;
        uint32_t v = 0;
        for (unsigned i = 0; i < width / 8; ++i) {
            const uint32_t p = port + i;
            const uint8_t b = p <= kVgaLastPort ? VgaRead(uint16_t(p)) : 0xFF;
            v |= uint32_t{b} << (8 * i);
        }
        Record(TraceEntry{TraceEntry::PortIn, width, port, v});
        *value = v;
        return true;
    }

    bool PortWrite(uint16_t port, unsigned width, uint32_t value) override {
        if (!(fn.Command() & kCmdIo) || port < kVgaFirstPort || port > kVgaLastPort) return false;
        // Recorded before the write takes effect, so entries caused by hooks follow it in the
        // trace. Reads are recorded afterwards, when their value is known.
        Record(TraceEntry{TraceEntry::PortOut, width, port, value & WidthMask(width)});
        for (unsigned i = 0; i < width / 8; ++i) {
            const uint32_t p = port + i;
            // Low byte first, so a 16-bit write of 0x0F02 to 0x3C4 selects sequencer register 2
            // and then writes 0x0F to it. Bytes that would fall past the last port are ignored.
            if (p <= kVgaLastPort) VgaWrite(uint16_t(p), uint8_t(value >> (8 * i)));
        }
        return true;
    }

    bool MmioRead(uint64_t phys, unsigned width, uint64_t* value) override {
        uint64_t off = 0;
        uint32_t bar = 0;
        const Target t = Decode(phys, &off, &bar);
        uint64_t v = 0;
        const size_t bytes = width / 8;
        switch (t) {
            case Target::None: return false;
            case Target::Window:
                if (off >= regs.size()) {
                    v = WidthMask(width);
                } else {
                    v = WindowRead(uint32_t(off), width);
                }
                break;
            case Target::Frame: {
                // Preset to 0xFF for a frame buffer without memory and for bytes beyond the end of
                // the BAR, where the copy below is cut short.
                uint8_t b[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
                if (bars[bar].memory) {
                    std::memcpy(b, static_cast<uint8_t*>(bars[bar].memory) + off,
                                std::min<uint64_t>(bytes, bars[bar].size - off));
                }
                std::memcpy(&v, b, bytes);
                break;
            }
            case Target::Rom: {
                uint8_t b[8];
                RomBytes(off, b, bytes);
                std::memcpy(&v, b, bytes);
                break;
            }
        }
        TraceEntry e{TraceEntry::RegRead, width, phys, v};
        e.offset = off;
        e.has_offset = true;
        Record(e);
        *value = v;
        return true;
    }

    bool MmioWrite(uint64_t phys, unsigned width, uint64_t value) override {
        uint64_t off = 0;
        uint32_t bar = 0;
        const Target t = Decode(phys, &off, &bar);
        if (t == Target::None) return false;
        value &= WidthMask(width);
        TraceEntry e{TraceEntry::RegWrite, width, phys, value};
        e.offset = off;
        e.has_offset = true;
        Record(e);
        if (t == Target::Window && off < regs.size()) {
            WindowWrite(uint32_t(off), width, uint32_t(value));
        } else if (t == Target::Frame && bars[bar].memory) {
            std::memcpy(static_cast<uint8_t*>(bars[bar].memory) + off, &value,
                        std::min<uint64_t>(width / 8, bars[bar].size - off));
        }
        return true;  // the ROM ignores writes
    }

    // Only translates the address: nothing is accessed or traced, and no register changes.
    bool MmioOffset(uint64_t phys, uint64_t* offset) override {
        uint32_t bar = 0;
        return Decode(phys, offset, &bar) != Target::None;
    }

    // Gives a direct host pointer for memory that has no side effects; register windows and the
    // ROM BAR yield null. The legacy shadow is tested first and does not depend on the command
    // register. The whole range must lie within one area, and accesses through the pointer do not
    // pass through MmioRead or MmioWrite, so they are not traced there.
    void* MemoryBacking(uint64_t phys, size_t len) override {
        if (!legacy_rom.empty() && phys >= kLegacyRomBase &&
            phys + len <= kLegacyRomBase + kLegacyRomSize && phys + len >= phys) {
            return legacy_rom.data() + (phys - kLegacyRomBase);
        }
        if (!(fn.Command() & kCmdMemory)) return nullptr;
        for (uint32_t i = 0; i < cfg.bar_count; ++i) {
            if (bars[i].kind != ChipBarKind::FrameBuffer || !bars[i].memory) continue;
            const uint64_t base = BarAddress(i);
            if (phys >= base && phys - base < bars[i].size && len <= bars[i].size - (phys - base)) {
                return static_cast<uint8_t*>(bars[i].memory) + (phys - base);
            }
        }
        return nullptr;
    }

    // The chip is tested first, so if it were configured at 0:0.0 it would hide the bridge.
    PciSpace* SpaceAt(uint32_t bus, uint32_t dev, uint32_t f) {
        if (IsChip(bus, dev, f)) return &fn;
        if (IsBridge(bus, dev, f)) return &bridge;
        return nullptr;
    }

    size_t ConfigRead(uint32_t bus, uint32_t dev, uint32_t f, uint32_t offset, void* buf,
                      size_t len) override {
        PciSpace* s = SpaceAt(bus, dev, f);
        if (!s) return 0;
        // Only accesses to a function that exists are recorded. The entry carries the byte count
        // and the location, with 0 in place of the data.
        Record(TraceEntry{TraceEntry::CfgRead, unsigned(len), ConfigTraceAddress(bus, dev, f, offset), 0});
        return s->Read(offset, buf, len);
    }

    size_t ConfigWrite(uint32_t bus, uint32_t dev, uint32_t f, uint32_t offset, const void* buf,
                       size_t len) override {
        PciSpace* s = SpaceAt(bus, dev, f);
        if (!s) return 0;
        Record(TraceEntry{TraceEntry::CfgWrite, unsigned(len), ConfigTraceAddress(bus, dev, f, offset), 0});
        return s->Write(offset, buf, len, false);
    }

    bool PciPresent(uint32_t bus, uint32_t dev, uint32_t f) override {
        return IsChip(bus, dev, f) || IsBridge(bus, dev, f);
    }

    void OnBarrier() override { Record(TraceEntry{TraceEntry::Barrier, 0, 0, 0}); }
    // The answer follows trace_on, which is why TraceEnable has to tell the bus when that flag
    // changes.
    bool ListensForBarriers() override { return trace_on; }
};

// --- ChipModel ------------------------------------------------------------------

ChipModel::ChipModel(const ChipConfig& config) : impl_(std::make_unique<Impl>()) {
    // Build needs the configuration, and ResetAll needs the sizes and ROM that Build produces. No
    // component exists yet, so this first reset does not reach components added later.
    impl_->cfg = config;
    impl_->Build();
    impl_->ResetAll();
}

ChipModel::~ChipModel() {
    // Leaves the bus before anything is torn down, so no new access is routed to a half-destroyed
    // chip.
    Detach();
    BusLock lock(BusMutex());
    // Components first: they may remove their hooks while going away.
    while (!impl_->components.empty()) impl_->components.pop_back();
    // Comes last, so the frame buffer is still mapped while component destructors run.
    impl_->Release();
}

void ChipModel::Attach() {
    BusLock lock(BusMutex());
    if (impl_->attached) return;
    BusAttach(impl_.get());
    impl_->attached = true;
}

void ChipModel::Detach() {
    BusLock lock(BusMutex());
    if (!impl_->attached) return;
    BusDetach(impl_.get());
    impl_->attached = false;
}

bool ChipModel::Attached() const {
    BusLock lock(BusMutex());
    return impl_->attached;
}

// Needs no lock because the configuration does not change after construction. Its bar_count may be
// lower than the one passed in, since Build limits it.
const ChipConfig& ChipModel::Config() const { return impl_->cfg; }

// Hooks, handlers, the trace, the tick count and the bus attachment all survive a reset.
void ChipModel::Reset() {
    BusLock lock(BusMutex());
    impl_->ResetAll();
}

// Works whether or not the chip is attached and leaves no trace entry, unlike the bus path.
// Returns 0 when the bridge is asked for but not configured.
size_t ChipModel::ConfigRead(uint32_t offset, void* buf, size_t len, bool host_bridge) const {
    BusLock lock(BusMutex());
    if (!buf) return 0;
    if (host_bridge && !impl_->cfg.host_bridge) return 0;
    return (host_bridge ? impl_->bridge : impl_->fn).Read(offset, buf, len);
}

uint32_t ChipModel::ConfigRead32(uint32_t offset, bool host_bridge) const {
    // Bytes that cannot be read stay 0xFF, so an absent bridge or an offset past the space gives
    // 0xFFFFFFFF, as reading a missing PCI function does.
    uint8_t b[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    ConfigRead(offset, b, 4, host_bridge);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void ChipModel::ConfigWrite(uint32_t offset, const void* buf, size_t len, bool host_bridge,
                            bool force) {
    BusLock lock(BusMutex());
    if (!buf) return;
    if (host_bridge && !impl_->cfg.host_bridge) return;
    (host_bridge ? impl_->bridge : impl_->fn).Write(offset, buf, len, force);
}

uint64_t ChipModel::BarAddress(uint32_t index) const {
    BusLock lock(BusMutex());
    return impl_->BarAddress(index);
}

uint32_t ChipModel::BarSize(uint32_t index) const {
    if (index >= impl_->cfg.bar_count) return 0;
    return impl_->bars[index].size;
}

uint8_t* ChipModel::FrameBuffer(uint32_t index) const {
    for (uint32_t i = 0; i < impl_->cfg.bar_count; ++i) {
        const auto& b = impl_->bars[i];
        // Passing kChipMaxBars picks the first frame buffer BAR; any other index must name a frame
        // buffer BAR itself, or the result is null.
        if (b.kind == ChipBarKind::FrameBuffer && (index == kChipMaxBars || index == i)) {
            return static_cast<uint8_t*>(b.memory);
        }
    }
    return nullptr;
}

size_t ChipModel::FrameBufferSize(uint32_t index) const {
    for (uint32_t i = 0; i < impl_->cfg.bar_count; ++i) {
        const auto& b = impl_->bars[i];
        if (b.kind == ChipBarKind::FrameBuffer && (index == kChipMaxBars || index == i)) {
            return b.memory ? b.size : 0;
        }
    }
    return 0;
}

uint64_t ChipModel::MemorySize() const { return impl_->cfg.memory_size; }

uint8_t* ChipModel::VideoMemory(uint64_t offset, uint64_t len) const {
    uint8_t* fb = FrameBuffer();
    const uint64_t size = std::min<uint64_t>(MemorySize(), FrameBufferSize());
    // Comparing len with size - offset avoids an overflow in offset + len. With 64 MiB, offset
    // 0x3FFFF00 allows a length of 0x100 and refuses 0x101.
    if (!fb || offset > size || len > size - offset) return nullptr;
    return fb + offset;
}

const std::vector<uint8_t>& ChipModel::RomImage() const { return impl_->rom; }

// Reads the image directly, so the ROM enable bit and the BAR address play no part.
size_t ChipModel::RomRead(uint32_t offset, void* buf, size_t len) const {
    if (!buf || !impl_->cfg.rom_present) return 0;
    return impl_->RomBytes(offset, buf, len);
}

// Returns the stored value without running hooks or moving the flip-flop, status bits or cursors,
// so looking at the state does not disturb the guest.
uint8_t ChipModel::Vga(VgaFile file, uint8_t index) const {
    BusLock lock(BusMutex());
    const Impl& s = *impl_;
    switch (file) {
        case VgaFile::Sequencer: return s.seq[index];
        case VgaFile::Crtc: return s.crtc[index];
        case VgaFile::Graphics: return s.gr[index];
        case VgaFile::Attribute: return s.attr[index & 0x1F];
        case VgaFile::Misc: return s.misc;
        case VgaFile::InputStatus: return index == 0 ? s.status0 : s.status1;
    }
    return 0xFF;
}

// Bypasses the write hooks and can also set the memory size register, which guest writes leave
// alone. Hooks may call it to store a value without calling themselves again.
void ChipModel::SetVga(VgaFile file, uint8_t index, uint8_t value) {
    BusLock lock(BusMutex());
    Impl& s = *impl_;
    switch (file) {
        case VgaFile::Sequencer: s.seq[index] = value; break;
        case VgaFile::Crtc: s.crtc[index] = value; break;
        case VgaFile::Graphics: s.gr[index] = value; break;
        case VgaFile::Attribute: s.attr[index & 0x1F] = value; break;
        case VgaFile::Misc: s.misc = value; break;
        case VgaFile::InputStatus: (index == 0 ? s.status0 : s.status1) = value; break;
    }
}

uint8_t ChipModel::VgaIndex(VgaFile file) const {
    BusLock lock(BusMutex());
    const Impl& s = *impl_;
    switch (file) {
        case VgaFile::Sequencer: return s.seq_index;
        case VgaFile::Crtc: return s.crtc_index;
        case VgaFile::Graphics: return s.gr_index;
        case VgaFile::Attribute: return s.attr_index;
        default: return 0;
    }
}

void ChipModel::DacEntry(uint8_t index, uint8_t rgb[3]) const {
    BusLock lock(BusMutex());
    std::memcpy(rgb, impl_->palette[index], 3);
}

void ChipModel::SetDacEntry(uint8_t index, const uint8_t rgb[3]) {
    BusLock lock(BusMutex());
    std::memcpy(impl_->palette[index], rgb, 3);
}

bool ChipModel::AttributeExpectsData() const {
    BusLock lock(BusMutex());
    return impl_->attr_data;
}

uint32_t ChipModel::Register(uint32_t offset) const {
    BusLock lock(BusMutex());
    return impl_->GetReg32(offset);
}

void ChipModel::SetRegister(uint32_t offset, uint32_t value) {
    BusLock lock(BusMutex());
    impl_->PutReg32(offset, value);
}

// Takes no lock: the caller must already hold the bus mutex, as a handler would when called
// through WindowRead below. It saves locking again on frequent accesses.
uint32_t ChipModel::RegisterHeld(uint32_t offset) const { return impl_->GetReg32(offset); }

void ChipModel::SetRegisterHeld(uint32_t offset, uint32_t value) { impl_->PutReg32(offset, value); }

void ChipModel::WindowWriteHeld(uint32_t offset, uint32_t value, unsigned width) {
    // Any width other than 8 or 16 is treated as 32, so the range check and the mask below always
    // work with a supported size.
    if (width != 8 && width != 16) width = 32;
    if (offset >= impl_->regs.size() || impl_->regs.size() - offset < width / 8) return;
    impl_->WindowWrite(offset, width, value & WidthMask(width));
}

// Lets callers reach plain registers without a call per access. They must check that
// special[offset / 4] is 0 first, or they would miss mirrors and handlers. The pointers last as
// long as the model, because neither buffer changes size after construction.
ChipModel::RegisterFile ChipModel::RegisterFileHeld() {
    return RegisterFile{impl_->regs.data(), impl_->special.data(), uint32_t(impl_->regs.size() & ~3u)};
}

uint32_t ChipModel::RegisterWindowSize() const { return uint32_t(impl_->regs.size()); }

// Behaves like a guest access, with handlers, mirrors and their side effects, but needs no BAR
// address and leaves no trace entry. Out of range gives all ones.
uint32_t ChipModel::WindowRead(uint32_t offset, unsigned width) {
    BusLock lock(BusMutex());
    if (width != 8 && width != 16) width = 32;
    if (offset >= impl_->regs.size() || impl_->regs.size() - offset < width / 8) return WidthMask(width);
    return impl_->WindowRead(offset, width);
}

void ChipModel::WindowWrite(uint32_t offset, uint32_t value, unsigned width) {
    BusLock lock(BusMutex());
    if (width != 8 && width != 16) width = 32;
    if (offset >= impl_->regs.size() || impl_->regs.size() - offset < width / 8) return;
    impl_->WindowWrite(offset, width, value & WidthMask(width));
}

ChipModel::HookId ChipModel::AddVgaHook(VgaFile file, uint8_t first, uint8_t last, VgaReadHook read,
                                        VgaWriteHook write) {
    BusLock lock(BusMutex());
    const HookId id = impl_->next_hook++;
    impl_->vga_hooks.push_back(VgaHook{id, file, first, last, std::move(read), std::move(write)});
    return id;
}

ChipModel::HookId ChipModel::AddMmioHandler(uint32_t first, uint32_t last, MmioReadHandler read,
                                            MmioWriteHandler write) {
    BusLock lock(BusMutex());
    const HookId id = impl_->next_hook++;
    impl_->mmio_handlers.push_back(MmioHandler{id, first, last, std::move(read), std::move(write)});
    // Adding can only mark more dwords, so the table need not be rebuilt here as it is on removal.
    impl_->MarkRange(first, last, Impl::kSpecialHandler);
    return id;
}

void ChipModel::RemoveHook(HookId id) {
    BusLock lock(BusMutex());
    auto& v = impl_->vga_hooks;
    v.erase(std::remove_if(v.begin(), v.end(), [id](const VgaHook& h) { return h.id == id; }), v.end());
    auto& m = impl_->mmio_handlers;
    const size_t before = m.size();
    m.erase(std::remove_if(m.begin(), m.end(), [id](const MmioHandler& h) { return h.id == id; }),
            m.end());
    // Rebuilt only when a handler went away: VGA hooks have no marks in the table. An unknown id
    // changes nothing.
    if (m.size() != before) impl_->MarkSpecial();
}

// The model takes ownership, and the returned pointer stays valid until the model is destroyed.
// The component is not reset here, so it must set up its own starting state.
ChipComponent* ChipModel::AddComponent(std::unique_ptr<ChipComponent> component) {
    if (!component) return nullptr;
    BusLock lock(BusMutex());
    impl_->components.push_back(std::move(component));
    return impl_->components.back().get();
}

std::vector<ChipComponent*> ChipModel::Components() const {
    BusLock lock(BusMutex());
    std::vector<ChipComponent*> out;
    for (const auto& c : impl_->components) out.push_back(c.get());
    return out;
}

void ChipModel::Step(uint32_t ticks) {
    BusLock lock(BusMutex());
    impl_->ticks += ticks;
    // Walks a copy of the list, so a component may add another while being stepped; the new one
    // gets its first step next time. The tick count is already advanced when they run.
    // Components() locks again, which works because the mutex is recursive.
    for (ChipComponent* c : Components()) c->Step(ticks);
}

uint64_t ChipModel::Ticks() const {
    BusLock lock(BusMutex());
    return impl_->ticks;
}

// Returns a copy, so the caller can go through it while the chip goes on recording.
std::vector<TraceEntry> ChipModel::Trace() const {
    BusLock lock(BusMutex());
    return impl_->trace;
}

std::string ChipModel::TraceText(const char* sep, bool with_values) const {
    BusLock lock(BusMutex());
    std::string out;
    for (const TraceEntry& e : impl_->trace) {
        // A null separator joins the entries without anything between them.
        if (!out.empty()) out += sep ? sep : "";
        out += e.ToString(with_values);
    }
    return out;
}

void ChipModel::TraceClear() {
    BusLock lock(BusMutex());
    // Also makes room again after the trace had reached its limit.
    impl_->trace.clear();
}

void ChipModel::TraceEnable(bool on) {
    BusLock lock(BusMutex());
    impl_->trace_on = on;
    BusListenersChanged();
}

// --- creation -----------------------------------------------------------------------

ChipModel* ChipCreate(const ChipConfig& config) {
    auto* chip = new ChipModel(config);
    std::vector<ChipComponentFactory> factories;
    {
        std::lock_guard<std::mutex> lock(Factories().mu);
        // The list is copied so that factories run without the registry lock. That mutex is not
        // recursive, so a factory that registers another one would otherwise deadlock.
        factories = Factories().list;
    }
    for (ChipComponentFactory f : factories) f(chip);
    // Attached only after the factories have run, so their hooks and components are in place
    // before the first bus access. The caller owns the chip and releases it with ChipDestroy.
    chip->Attach();
    return chip;
}

void ChipDestroy(ChipModel* chip) { delete chip; }

void ChipRegisterComponentFactory(ChipComponentFactory factory) {
    if (!factory) return;
    std::lock_guard<std::mutex> lock(Factories().mu);
    auto& l = Factories().list;
    // A factory registered twice is kept once, so a chip does not get its component twice.
    if (std::find(l.begin(), l.end(), factory) == l.end()) l.push_back(factory);
}

// Affects only chips created later; existing ones keep their components. A factory that is not in
// the list is ignored.
void ChipUnregisterComponentFactory(ChipComponentFactory factory) {
    std::lock_guard<std::mutex> lock(Factories().mu);
    auto& l = Factories().list;
    l.erase(std::remove(l.begin(), l.end(), factory), l.end());
}

}  // namespace plat
