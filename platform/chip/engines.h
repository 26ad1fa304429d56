// The chip's engines: the command front end that consumes the ring and the
// DMA buffers it calls, fences, interrupts, the two DMA channels, the 2D
// solid fill and copy, the display controllers' scan lines and the aperture
// page table. One ChipEngines component per chip, added by ChipAddEngines: a chip
// without it keeps the plain register file at these offsets (what the
// bring-up code and its tests use), so machines that run command streams
// add the engines right after ChipCreate.
//
// Time: nothing moves between runs. Run(max_steps) lets the front end fetch
// and execute up to max_steps command words (one word is one step) and stops
// early when it has nothing to do; AdvanceScanLines moves the display
// controllers. ChipModel::Step(ticks) does both, one word and one scan line
// per tick. Register writes that start work (a DMA channel start, a 2D
// command, a command-port word) take effect at the write, so a CPU that
// programs the engines directly sees the result at once; only the front end
// needs runs. With SetPollAdvance(n) every read of the status registers
// (0x200, 0x204, 0x400, 0x43C) first runs n steps, for drivers that spin.
//
// Registers (byte offsets in the register window):
//   0x200  interrupt status and enables. Status bits, write 1 to clear:
//          0x1 and 0x8000000 hot plug, 0x8 IGA1 vertical sync, 0x8000 IGA2
//          vertical sync, 0x20 / 0x80 DMA channel 0 / 1 done. Bit 0x2 reads
//          1 while IGA1 scans visible lines. Other bits are enables kept as
//          written: 0x80000000 master enable, 0x20000 / 0x80000 vertical-sync
//          enables, 0x10000 hot-plug enable.
//   0x204  bit 0x20 fence interrupt (write 1 to clear); bit 0x4 reads 1
//          while IGA2 scans visible lines.
//   0x400  engine status (read only): busy bits, see kEngBusy*.
//   0x41C / 0x420  command port select / data (nivra/command_words.h).
//   0x43C  read: bus address the front end fetches from next in the ring
//          (during an indirect call, where it resumes); write: table select.
//   0x440  table data. 0x444 bit 31: the ring is running.
//   0x474  completed fence (fences not written to memory).
//   0xE40-0xE94  DMA channels (kEngDma*).
//   0x00-0x38  2D engine (kEng2d*); 0x1290 / 0x12A0 scan line of IGA1 / IGA2
//          in bits 16-31.
//   0x8540 aperture page table: physical address | control bits; the table
//          is in use while bit 0x10 is set.
//   Sequencer 0x4E: writing any of bits 0x0F resets the engines: the ring
//          stops, a call ends, work held while stuck is dropped and the stuck
//          switch clears (unless it survives resets).
//
// Bus addresses (ring, call targets, fences, the DMA channels' system side)
// are decoded like a bus master would: inside the graphics aperture (the host
// bridge's BAR 0) through the aperture page table, inside the chip's frame-
// buffer BAR to video memory, anything else as simulated RAM
// (platform/base/physmem.h). Local addresses (DMA, 2D) are offsets into
// video memory.
//
// Faults: what a real engine would do wrong silently (a ring word overwritten
// before the engine read it, a tail outside the ring, an unknown command
// word, a packet that runs past its buffer, a bus address that is no
// memory) is recorded as an EngineFault and logged ("chip engine: ..."),
// so a test fails on it instead of corrupting state. Tests check Faults().
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/chip/chip_model.h"
#include "platform/chip/engine3d.h"

namespace plat {

// --- registers -------------------------------------------------------------------
constexpr uint32_t kEngRegInterrupt = 0x200;
constexpr uint32_t kEngRegInterrupt2 = 0x204;
constexpr uint32_t kEngRegStatus = 0x400;
constexpr uint32_t kEngRegCommandSelect = 0x41C;
constexpr uint32_t kEngRegCommandData = 0x420;
constexpr uint32_t kEngRegReadAddress = 0x43C;  // also the table select on writes
constexpr uint32_t kEngRegTableData = 0x440;
constexpr uint32_t kEngRegRingStatus = 0x444;
constexpr uint32_t kEngRegFence = 0x474;
constexpr uint32_t kEngRegScanLine1 = 0x1290;
constexpr uint32_t kEngRegScanLine2 = 0x12A0;
constexpr uint32_t kEngRegPageTable = 0x8540;
constexpr uint32_t kEngRegConfigMirror = 0x8000;  // from here up the window mirrors the
                                                  // configuration header and the VGA ports
constexpr uint32_t kEngRingRunning = 0x80000000u;  // kEngRegRingStatus: the ring is fetching
constexpr uint8_t kEngSeqReset = 0x4E;

// 0x200 bits.
constexpr uint32_t kEngIrqHotPlug = 0x00000001u;
constexpr uint32_t kEngIrqDisplay1Active = 0x00000002u;  // live, read only
constexpr uint32_t kEngIrqVsync1 = 0x00000008u;
constexpr uint32_t kEngIrqDma0 = 0x00000020u;
constexpr uint32_t kEngIrqDma1 = 0x00000080u;
constexpr uint32_t kEngIrqVsync2 = 0x00008000u;
constexpr uint32_t kEngIrqHotPlug2 = 0x08000000u;
constexpr uint32_t kEngIrqStatusBits = 0x080080A9u;  // write 1 to clear
constexpr uint32_t kEngIrqHotPlugEnable = 0x00010000u;
constexpr uint32_t kEngIrqVsync1Enable = 0x00020000u;
constexpr uint32_t kEngIrqVsync2Enable = 0x00080000u;
constexpr uint32_t kEngIrqMaster = 0x80000000u;
// 0x204 bits.
constexpr uint32_t kEngIrq2Fence = 0x00000020u;           // write 1 to clear
constexpr uint32_t kEngIrq2Display2Active = 0x00000004u;  // live, read only

// 0x400 busy bits (any of 0x101FF3 means busy to the driver).
constexpr uint32_t kEngBusyFrontEnd = 0x00000001u;  // ring words pending or a call running
constexpr uint32_t kEngBusy2d = 0x00000002u;
constexpr uint32_t kEngBusyDma0 = 0x00000010u;
constexpr uint32_t kEngBusyDma1 = 0x00000020u;
constexpr uint32_t kEngBusy3d = 0x00001000u;        // shown while stuck
constexpr uint32_t kEngBusyMask = 0x00101FF3u;

// 0x8540.
constexpr uint32_t kEngPageTableOn = 0x10u;
constexpr uint32_t kEngPageUnused = 0x80000000u;  // entry: unused
constexpr uint32_t kEngPageNumberMask = 0x3FFFFFFFu;

// DMA channels: channel 0 system to video memory, channel 1 video memory to
// system. Control: 0x19 prepares, 3 starts.
struct EngDmaRegs {
    uint32_t control, mode, length, system, local;
};
constexpr uint32_t kEngRegDma0Control = 0xE90;
constexpr uint32_t kEngRegDma1Control = 0xE94;
constexpr EngDmaRegs kEngDma[2] = {
    {kEngRegDma0Control, 0xE80, 0xE48, 0xE40, 0xE44},
    {kEngRegDma1Control, 0xE84, 0xE58, 0xE50, 0xE54},
};
constexpr uint32_t kEngDmaPrepare = 0x19;
constexpr uint32_t kEngDmaStart = 3;

// 2D engine. A command write with bit 0 set starts the operation; the solid
// fill is 0x2001 in the low half with the raster operation 0xF0 (pattern
// copy) in bits 24-31. The screen-to-screen copy is raster operation 0xCC
// (source copy) with bit 13 clear: bit 14 copies right to left and bit 15
// bottom to top (the positions then name the last column or row), bit 16
// skips source pixels equal to the colour, bit 17 writes only destination
// pixels equal to it. The host-data copy is 0x2041 in the low half with
// raster operation 0xCC: its rows come from the command stream as values of
// upper-window register 0, each row whole words (the last one padded), and
// land at the destination position; bit 14 of the write-disable register
// skips source pixels equal to the key register, bits 28-31 keep bytes as a
// fill does.
constexpr uint32_t kEng2dCommand = 0x00;
constexpr uint32_t kEng2dMode = 0x04;      // bits 8-9 depth: 0 8 bpp, 1 16 bpp, 3 32 bpp
constexpr uint32_t kEng2dSourcePos = 0x08; // y << 16 | x
constexpr uint32_t kEng2dDestPos = 0x0C;   // y << 16 | x
constexpr uint32_t kEng2dSize = 0x10;      // (height - 1) << 16 | (width - 1)
constexpr uint32_t kEng2dColor = 0x18;     // fill colour, or the colour key of a copy
constexpr uint32_t kEng2dKey = 0x1C;       // colour key of a host-data copy
constexpr uint32_t kEng2dWriteDisable = 0x2C;  // 32 bpp fills: bits 28-31 keep bytes 0-3 of each pixel
constexpr uint32_t kEng2dSourceBase = 0x30;  // offset in video memory >> 3
constexpr uint32_t kEng2dDestBase = 0x34;  // offset in video memory >> 3
constexpr uint32_t kEng2dPitch = 0x38;     // destination pitch / 8 in bits 16-29, source in bits 0-13
constexpr uint32_t kEng2dStart = 0x1;
constexpr uint32_t kEng2dSolidFill = 0x2001;
constexpr uint32_t kEng2dHostCopy = 0x2041;
constexpr uint32_t kEng2dHostKeyed = 0x4000;  // in the write-disable register
constexpr uint32_t kEngUpperHostData = 0x0;   // upper-window register of the host data
constexpr uint32_t kEng2dRopPatCopy = 0xF0;
constexpr uint32_t kEng2dRopSrcCopy = 0xCC;
constexpr uint32_t kEng2dPattern = 0x2000;
constexpr uint32_t kEng2dRightToLeft = 0x4000;
constexpr uint32_t kEng2dBottomToTop = 0x8000;
constexpr uint32_t kEng2dSourceKey = 0x10000;
constexpr uint32_t kEng2dDestKey = 0x20000;

// --- records ----------------------------------------------------------------------
enum class EngineFaultKind : uint8_t {
    RingOverwrite,  // a ring word changed after the tail handed it to the engine
    RingSetup,      // start/end/tail/wrap outside the ring or misaligned
    UnknownWord,    // a command word the front end does not know
    PacketOverrun,  // a packet longer than the buffer that holds it
    BusAddress,     // a bus or local address that is no memory
    NestedCall,     // an indirect call from inside a called buffer
    BadCommand,     // a fence op, 2D command or DMA request the engine refuses
    RegisterWidth,  // an engine register accessed with a width other than 32
    Unknown3d,      // a 3D register, select or draw command the 3D engine does not know
    BadDraw,        // a draw the 3D engine cannot run: malformed data, no target, a target outside memory
    Unsupported3d,  // state or primitives the 3D engine does not render yet
};

struct EngineFault {
    EngineFaultKind kind;
    uint64_t address;  // bus address of the word, or the address that failed
    std::string text;
};

// A register write the command stream performed (not the CPU's: those are
// in the chip's trace). Upper-window writes carry offset 0x200000 + register.
struct EngineWrite {
    uint32_t offset;
    uint32_t value;
    bool call;  // from a called buffer (else from the ring)
};

enum class ApertureTableSource : uint8_t {
    Register,        // register 0x8540 (the non-Molvar families)
    SequencerOffset, // offset from the frame-buffer base in sequencer 0x6A-0x6C (the Brenix HP part)
};

struct EngineRingState {
    bool running = false;
    uint32_t start = 0, end = 0;   // bus addresses, end one past the last word
    uint32_t tail = 0;             // as programmed; the engine stops at tail + 16
    uint32_t wrap = 0xFFFFFFF0u;   // as programmed, 0xFFFFFFF0 none
    uint32_t fetch = 0;            // next ring word (register 0x43C)
    uint32_t pending_words = 0;    // kicked, not yet fetched
    bool in_call = false;
    uint32_t call_address = 0, call_end = 0;
};

struct EngineStats {
    uint64_t ring_words = 0;   // words fetched from the ring
    uint64_t call_words = 0;   // words fetched from called buffers
    uint64_t calls = 0;
    uint64_t fences = 0;
    uint64_t fence_interrupts = 0;
    uint64_t dma_transfers = 0;
    uint64_t dma_bytes = 0;
    uint64_t fills = 0;
    uint64_t copies = 0;
    uint64_t engine_resets = 0;
    uint64_t vsyncs[2] = {0, 0};
};

class ChipEngines : public ChipComponent {
public:
    explicit ChipEngines(ChipModel* chip);
    ~ChipEngines() override;
    ChipEngines(const ChipEngines&) = delete;
    ChipEngines& operator=(const ChipEngines&) = delete;

    // ChipComponent: Step runs up to `ticks` words and moves the scan lines
    // by `ticks`; Reset returns to the boot state (faults and the write log
    // stay until cleared).
    void Step(uint32_t ticks) override;
    void Reset() override;

    // Runs the front end for at most max_steps words; returns the words
    // executed. Does nothing while stuck.
    uint32_t Run(uint32_t max_steps);
    // True when the front end has nothing to do and no work is pending.
    bool Idle() const;
    // The interrupt line: the master enable and an enabled, pending source.
    bool InterruptLine() const;

    // The stuck switch: the engine shows busy and does no work (the front
    // end, DMA and 2D stop). An engine reset clears it unless
    // `survives_reset`.
    void SetStuck(bool stuck, bool survives_reset = false);
    bool Stuck() const;
    void SetPollAdvance(uint32_t steps);

    // Display controllers (0 = IGA1, 1 = IGA2).
    void SetDisplayTiming(unsigned controller, uint32_t total_lines, uint32_t visible_lines);
    void AdvanceScanLines(uint32_t lines);
    uint32_t ScanLine(unsigned controller) const;

    // Sets status bits of register 0x200 as a device would (hot plug, vsync).
    void RaiseInterruptStatus(uint32_t bits);

    void SetApertureTableSource(ApertureTableSource source);
    // Bus address to simulated physical address through the aperture page
    // table (addresses outside the aperture come back unchanged); false when
    // the aperture page is not mapped.
    bool ApertureTranslate(uint64_t bus, uint64_t* phys) const;
    // Host memory behind [bus, bus + len) when it is one contiguous piece of
    // memory; null otherwise.
    void* BusToHost(uint64_t bus, size_t len) const;

    EngineRingState Ring() const;
    EngineStats Stats() const;
    uint32_t UpperRegister(uint32_t offset) const;  // offset inside the upper window
    uint32_t LastFence() const;

    std::vector<EngineFault> Faults() const;
    std::string FaultText() const;  // one line per fault
    void ClearFaults();
    std::vector<EngineWrite> Writes() const;
    std::string WritesText(bool calls_only = false) const;  // "0x100=0x1; 0x104=0x2"
    void ClearWrites();
    // The write log is kept from creation on; off, the command stream's
    // writes are no longer recorded (the ones so far stay).
    void LogWrites(bool on);

    // The generation-4 3D engine (engine3d.h): Enable3d adds it (once);
    // Bind3d gives it what the driver's words do not carry.
    void Enable3d();
    // The 3D engine with the generation-3 front on the table port
    // (engine3d.h): the generation-3 register sets, each draw packet drawn
    // through the 3D engine.
    void EnableGen3Front();
    bool Has3d() const;
    void Bind3d(const Engine3dBinding& binding);
    Engine3dStats Stats3d() const;
    uint32_t Register3d(uint32_t word) const;  // value of image word `word` (bits 0-23)

    struct State;

private:
    ChipModel* chip_;
    State* s_;
};

// Adds the engines to a chip (once; a second call does nothing) and finds
// them; null for a chip without them.
void ChipAddEngines(ChipModel* chip);
ChipEngines* ChipEnginesOf(ChipModel* chip);
// Adds the engines (when missing) and their 3D engine; a chip of
// generation 3 (by its device id) gets it with the generation-3 front.
void ChipAddEngine3d(ChipModel* chip);
// The chip's interrupt line; false for a chip without engines.
bool ChipInterruptLine(ChipModel* chip);

}  // namespace plat
