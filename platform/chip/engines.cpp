// The engines component: its registers in the window, interrupts, the stuck
// switch, scan lines, faults and the write log. The front end lives in
// engines_frontend.cpp, memory, DMA and 2D in engines_memory.cpp.
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/base/log.h"
#include "platform/base/physmem.h"
#include "nivra/chip_ids.h"
#include "platform/chip/engines_internal.h"

namespace plat {
namespace {

using BusLock = std::lock_guard<std::recursive_mutex>;

// The stored enables and status share no bits, since WriteRegister and RaiseInterruptStatus mask
// what they store, so an OR joins them. The display-active bit is never stored: it is worked out
// from the scan line on each read, and a controller with no visible lines reads as blank.
uint32_t ReadInterrupt(const EngState& s) {
    uint32_t v = (s.enables & ~(kEngIrqStatusBits | kEngIrqDisplay1Active)) | s.status;
    if (s.line[0] < s.visible_lines[0]) v |= kEngIrqDisplay1Active;
    return v;
}

uint32_t ReadInterrupt2(const EngState& s) {
    uint32_t v = (s.other2 & ~(kEngIrq2Fence | kEngIrq2Display2Active)) | s.status2;
    if (s.line[1] < s.visible_lines[1]) v |= kEngIrq2Display2Active;
    return v;
}

// The registers a driver polls while it waits for the engines (interrupt
// status, engine status, ring read address). Nothing runs the engines
// between a driver's steps in this single-threaded machine, so a read of one
// of them runs the engines poll_steps ticks first: a bounded wait on the chip
// then sees progress as it would on real hardware, and a stuck engine still
// times out.
bool PollsAdvance(uint32_t reg) {
    return reg == kEngRegInterrupt || reg == kEngRegInterrupt2 || reg == kEngRegStatus ||
           reg == kEngRegReadAddress;
}

// Answers a read of one of the engine registers; false leaves it to the
// plain register file.
bool ReadRegister(EngState& s, uint32_t reg, uint32_t* value) {
    // The polling flag stops a status read made from inside EngRun from starting another run.
    // EngSync follows because the run can change registers other than the one being read, and the
    // value below is taken after the run.
    if (PollsAdvance(reg) && s.poll_steps && !s.polling) {
        s.polling = true;
        EngRun(s, s.poll_steps);
        s.polling = false;
        EngSync(s);
    }
    switch (reg) {
        case kEngRegInterrupt: *value = ReadInterrupt(s); return true;
        case kEngRegInterrupt2: *value = ReadInterrupt2(s); return true;
        case kEngRegStatus: *value = EngBusy(s); return true;
        case kEngRegCommandSelect: *value = s.select; return true;
        case kEngRegReadAddress: *value = s.fetch; return true;
        case kEngRegRingStatus: *value = s.running ? kEngRingRunning : 0; return true;
        case kEngRegScanLine1: *value = s.line[0] << 16; return true;
        case kEngRegScanLine2: *value = s.line[1] << 16; return true;
        default: return false;
    }
}

// Handles a write of one of the engine registers; false lets the plain
// register file store it.
bool WriteRegister(EngState& s, uint32_t reg, uint32_t v) {
    switch (reg) {
        case kEngRegInterrupt:
            // One write both acknowledges status and replaces the whole set of enables. Writing
            // 0x80020008 clears a pending IGA1 vsync and leaves the enables at 0x80020000; writing
            // only 0x8 would clear the vsync and turn every enable off.
            s.status &= ~(v & kEngIrqStatusBits);
            s.enables = v & ~(kEngIrqStatusBits | kEngIrqDisplay1Active);
            break;
        case kEngRegInterrupt2:
            s.status2 &= ~(v & kEngIrq2Fence);
            s.other2 = v & ~(kEngIrq2Fence | kEngIrq2Display2Active);
            break;
        case kEngRegStatus:
        case kEngRegRingStatus:
        case kEngRegScanLine1:
        case kEngRegScanLine2:
            break;  // read only
        case kEngRegCommandSelect: s.select = v; break;
        case kEngRegCommandData:
            // Returning true keeps the plain register file from storing the word, and EngSync does
            // not cover this register, so it is stored here, before the command runs. The DMA, 2D
            // and table data cases do the same.
            s.chip->SetRegisterHeld(kEngRegCommandData, v);
            EngCommandPort(s, v);
            break;
        case kEngRegReadAddress:
            // The value written is a table select and leaves s.fetch alone; the EngSync below puts
            // the fetch address back as what the register shows. A chip with the generation-3
            // front has both s.g3 and s.e3d, so g3 must be tested first.
            s.table_select = v;
            if (s.g3) Eng3dGen3Select(s, v);
            else if (s.e3d) Eng3dSelect(s, v);
            break;
        case kEngRegTableData:
            if (!s.e3d) return false;
            s.chip->SetRegisterHeld(reg, v);
            if (s.g3) Eng3dGen3Data(s, v);
            else Eng3dData(s, v);
            break;
        case kEngRegDma0Control: s.chip->SetRegisterHeld(reg, v); EngDmaControl(s, 0, v); break;
        case kEngRegDma1Control: s.chip->SetRegisterHeld(reg, v); EngDmaControl(s, 1, v); break;
        case kEng2dCommand: s.chip->SetRegisterHeld(reg, v); Eng2dCommand(s, v); break;
        default: return false;
    }
    // A single write can change several registers, such as busy bits and interrupt status after a
    // command word, so all of them are refreshed and not just the one written.
    EngSync(s);
    return true;
}

void AddRegisterHandler(EngState& s, uint32_t reg) {
    // The handlers keep this raw pointer for as long as they are registered, so the State must
    // stay at the same address. Reset therefore assigns into *s_ and does not allocate a new one.
    EngState* sp = &s;
    s.hooks.push_back(s.chip->AddMmioHandler(
        reg, reg + 3,
        [sp, reg](uint32_t off, unsigned width, uint32_t* value) {
            uint32_t v = 0;
            // Reads may start at any byte of the register: one at reg + 2 gets the value shifted
            // right by 16. Bits above the access width are not masked off here.
            if (!ReadRegister(*sp, reg, &v)) return false;
            *value = v >> (8 * (off - reg));
            return true;
        },
        [sp, reg](uint32_t off, unsigned width, uint32_t value) {
            // A narrow or misaligned write is recorded as a fault and dropped; returning true also
            // keeps the plain register file from taking it.
            if (off != reg || width != 32) {
                EngFault(*sp, EngineFaultKind::RegisterWidth, off,
                         "register 0x%X written with a %u-bit access", reg, width);
                return true;
            }
            return WriteRegister(*sp, reg, value);
        }));
}

// Moves both controllers by n lines, however many frames that spans, and latches a vsync for a
// controller that enters its blank lines on the way. The status bit is set whether or not its
// enable is on; InterruptLine checks the enables.
void AdvanceLines(EngState& s, uint32_t n) {
    for (unsigned c = 0; c < 2; ++c) {
        const uint64_t total = s.total_lines[c];
        // A total of 0 means no timing was set for this controller; skipping it also avoids a
        // division by zero below.
        if (total == 0) continue;
        const uint64_t old = s.line[c];
        const uint64_t visible = s.visible_lines[c];
        // Lines until the controller next reaches the first blank line.
        const uint64_t dist = (visible + total - old - 1) % total + 1;
        if (n >= dist) {
            s.status |= c == 0 ? kEngIrqVsync1 : kEngIrqVsync2;
            s.stats.vsyncs[c] += 1 + (n - dist) / total;
        }
        s.line[c] = uint32_t((old + n) % total);
    }
}

}  // namespace

// Formats the text once for both the log and the fault list, cutting it to 255 characters. Every
// fault is logged, but the list stops growing at kEngFaultLimit; later ones are only counted, and
// FaultText reports that count.
void EngFault(EngState& s, EngineFaultKind kind, uint64_t address, const char* fmt, ...) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    LogPrintf(LogSource::Platform, "chip engine: %s", text);
    if (s.faults.size() >= kEngFaultLimit) {
        ++s.faults_dropped;
        return;
    }
    s.faults.push_back(EngineFault{kind, address, text});
}

uint32_t EngBusy(const EngState& s) {
    uint32_t b = 0;
    if (EngFrontEndBusy(s)) b |= kEngBusyFrontEnd;
    if (s.fill_pending) b |= kEngBusy2d;
    if (s.dma_pending[0]) b |= kEngBusyDma0;
    if (s.dma_pending[1]) b |= kEngBusyDma1;
    // A stuck engine reads busy even with no work queued, so Idle is false until the switch is
    // cleared.
    if (s.stuck) b |= kEngBusyFrontEnd | kEngBusy3d;
    return b;
}

// Keeps the plain register file showing what the engine registers read, so
// ChipModel::Register agrees with a bus read.
void EngSync(EngState& s) {
    // The register file holds copies, so code that changes the state behind these values has to
    // call this afterwards, as the scan-line and status setters below do.
    ChipModel* c = s.chip;
    c->SetRegisterHeld(kEngRegInterrupt, ReadInterrupt(s));
    c->SetRegisterHeld(kEngRegInterrupt2, ReadInterrupt2(s));
    c->SetRegisterHeld(kEngRegStatus, EngBusy(s));
    c->SetRegisterHeld(kEngRegCommandSelect, s.select);
    c->SetRegisterHeld(kEngRegReadAddress, s.fetch);
    c->SetRegisterHeld(kEngRegRingStatus, s.running ? kEngRingRunning : 0);
    c->SetRegisterHeld(kEngRegScanLine1, s.line[0] << 16);
    c->SetRegisterHeld(kEngRegScanLine2, s.line[1] << 16);
}

// Drops queued words, an open call and held DMA or 2D work without running them. Interrupt status
// and enables, the ring bounds and the scan lines are left as they were, so an interrupt pending
// before the reset is still pending after it.
void EngReset(EngState& s) {
    s.running = false;
    s.reprogram = false;
    s.pending.clear();
    s.ring_parser = EngParser{};
    s.in_call = false;
    s.call_parser = EngParser{};
    s.dma_pending[0] = s.dma_pending[1] = false;
    s.fill_pending = false;
    s.host_copy.active = false;
    if (!s.stuck_forever) s.stuck = false;
    if (s.e3d) Eng3dReset(*s.e3d);
    if (s.g3) Eng3dGen3Reset(*s.g3);
    ++s.stats.engine_resets;
    EngSync(s);
}

// --- ChipEngines ----------------------------------------------------------------

ChipEngines::ChipEngines(ChipModel* chip) : chip_(chip), s_(new State) {
    BusLock lock(BusMutex());
    s_->chip = chip;
    s_->regs = chip->RegisterFileHeld();
    // The table data register is not in this list: Enable3d adds its handler, and until then it
    // stays a plain register.
    for (uint32_t reg : {kEngRegInterrupt, kEngRegInterrupt2, kEngRegStatus, kEngRegCommandSelect,
                         kEngRegCommandData, kEngRegReadAddress, kEngRegRingStatus, kEngRegScanLine1,
                         kEngRegScanLine2, kEngDma[0].control, kEngDma[1].control, kEng2dCommand}) {
        AddRegisterHandler(*s_, reg);
    }
    State* sp = s_;
    s_->hooks.push_back(chip->AddVgaHook(VgaFile::Sequencer, kEngSeqReset, kEngSeqReset, nullptr,
                                         [sp](uint8_t, uint8_t value) {
                                             // Only the low four bits count: writing 0x10 resets
                                             // nothing.
                                             if (value & 0x0F) EngReset(*sp);
                                             return false;
                                         }));
    EngSync(*s_);
}

ChipEngines::~ChipEngines() {
    BusLock lock(BusMutex());
    // The hooks hold a pointer to the State, so they must be gone before it is deleted.
    for (ChipModel::HookId id : s_->hooks) chip_->RemoveHook(id);
    delete s_;
}

void ChipEngines::Step(uint32_t ticks) {
    BusLock lock(BusMutex());
    // The words run before the lines move, so commands in this step see the scan position from
    // before it.
    EngRun(*s_, ticks);
    AdvanceLines(*s_, ticks);
    EngSync(*s_);
}

void ChipEngines::Reset() {
    BusLock lock(BusMutex());
    // What is not carried over below returns to its default, including the poll steps, the scan
    // positions and the stuck switch, even one set to survive engine resets.
    State fresh;
    fresh.chip = s_->chip;
    fresh.regs = s_->regs;
    // The hook ids must move along, or the destructor could not remove the handlers, which stay
    // registered through a reset.
    fresh.hooks = std::move(s_->hooks);
    fresh.faults = std::move(s_->faults);
    fresh.faults_dropped = s_->faults_dropped;
    fresh.writes = std::move(s_->writes);
    fresh.log_writes = s_->log_writes;
    fresh.aperture_source = s_->aperture_source;
    // The 3D engine is kept and reset in place. If it were dropped, a later Enable3d would
    // register a second handler for the table data register.
    fresh.e3d = std::move(s_->e3d);
    if (fresh.e3d) Eng3dReset(*fresh.e3d);
    fresh.g3 = std::move(s_->g3);
    if (fresh.g3) Eng3dGen3Reset(*fresh.g3);
    for (unsigned c = 0; c < 2; ++c) {
        fresh.total_lines[c] = s_->total_lines[c];
        fresh.visible_lines[c] = s_->visible_lines[c];
    }
    *s_ = std::move(fresh);
    EngSync(*s_);
}

uint32_t ChipEngines::Run(uint32_t max_steps) {
    BusLock lock(BusMutex());
    const uint32_t n = EngRun(*s_, max_steps);
    EngSync(*s_);
    return n;
}

bool ChipEngines::Idle() const {
    BusLock lock(BusMutex());
    return EngBusy(*s_) == 0;
}

bool ChipEngines::InterruptLine() const {
    BusLock lock(BusMutex());
    const State& s = *s_;
    if (!(s.enables & kEngIrqMaster)) return false;
    // A fence needs only the master enable, while vsync has one enable per controller and the two
    // hot-plug bits share one. The DMA done bits do not raise the line.
    if (s.status2 & kEngIrq2Fence) return true;
    if ((s.status & kEngIrqVsync1) && (s.enables & kEngIrqVsync1Enable)) return true;
    if ((s.status & kEngIrqVsync2) && (s.enables & kEngIrqVsync2Enable)) return true;
    return (s.status & (kEngIrqHotPlug | kEngIrqHotPlug2)) && (s.enables & kEngIrqHotPlugEnable);
}

void ChipEngines::SetStuck(bool stuck, bool survives_reset) {
    BusLock lock(BusMutex());
    State& s = *s_;
    s.stuck = stuck;
    // Surviving resets only has meaning while stuck, so clearing the switch always clears this
    // too.
    s.stuck_forever = stuck && survives_reset;
    if (!stuck) {
        // Work held while stuck goes on now.
        for (unsigned c = 0; c < 2; ++c) {
            if (s.dma_pending[c]) {
                // The flag is cleared before the transfer runs, so the channel no longer counts as
                // pending during it. Held work resumes in a fixed order, channel 0, channel 1,
                // then the 2D command, whatever order it was started in.
                s.dma_pending[c] = false;
                EngDmaRun(s, c);
            }
        }
        if (s.fill_pending) {
            s.fill_pending = false;
            Eng2dRun(s, s.fill_command);
        }
    }
    EngSync(s);
}

bool ChipEngines::Stuck() const {
    BusLock lock(BusMutex());
    return s_->stuck;
}

void ChipEngines::SetPollAdvance(uint32_t steps) {
    BusLock lock(BusMutex());
    // 0 turns the advance off, and status reads then leave the engines where they are.
    s_->poll_steps = steps;
}

void ChipEngines::SetDisplayTiming(unsigned controller, uint32_t total_lines, uint32_t visible_lines) {
    BusLock lock(BusMutex());
    if (controller > 1) return;
    // Keeps at least one line in total and at least one blank, so AdvanceLines has a blank line to
    // reach: 600 visible of 600 becomes 599, and a total of 0 becomes 1 with none visible.
    if (total_lines == 0) total_lines = 1;
    if (visible_lines >= total_lines) visible_lines = total_lines - 1;
    s_->total_lines[controller] = total_lines;
    s_->visible_lines[controller] = visible_lines;
    // Brings the current line inside a shorter frame without raising a vsync.
    s_->line[controller] %= total_lines;
    EngSync(*s_);
}

void ChipEngines::AdvanceScanLines(uint32_t lines) {
    BusLock lock(BusMutex());
    AdvanceLines(*s_, lines);
    EngSync(*s_);
}

uint32_t ChipEngines::ScanLine(unsigned controller) const {
    BusLock lock(BusMutex());
    return controller > 1 ? 0 : s_->line[controller];
}

void ChipEngines::RaiseInterruptStatus(uint32_t bits) {
    BusLock lock(BusMutex());
    // The mask keeps a caller from setting enables or the live display bit through this path.
    s_->status |= bits & kEngIrqStatusBits;
    EngSync(*s_);
}

void ChipEngines::SetApertureTableSource(ApertureTableSource source) {
    BusLock lock(BusMutex());
    s_->aperture_source = source;
}

bool ChipEngines::ApertureTranslate(uint64_t bus, uint64_t* phys) const {
    BusLock lock(BusMutex());
    return EngApertureTranslate(*s_, bus, phys);
}

void* ChipEngines::BusToHost(uint64_t bus, size_t len) const {
    BusLock lock(BusMutex());
    // An empty range is checked as one byte, so a bad address still gives null.
    if (len == 0) len = 1;
    uint8_t* first = nullptr;
    size_t done = 0;
    while (done < len) {
        const uint64_t a = bus + done;
        // Each piece ends at a page boundary because neighbouring bus pages can lead to unrelated
        // memory. With 4096-byte pages, 0x300 bytes at 0x1F00 are looked up as 0x100 and then
        // 0x200.
        const size_t chunk = std::min<uint64_t>(len - done, kPageSize - (a & (kPageSize - 1)));
        uint8_t* h = EngHostSpan(*s_, a, chunk);
        // Each later piece must start exactly where the previous one ended in host memory, or no
        // single pointer could cover the range.
        if (!h || (first && h != first + done)) return nullptr;
        if (!first) first = h;
        done += chunk;
    }
    return first;
}

EngineRingState ChipEngines::Ring() const {
    BusLock lock(BusMutex());
    const State& s = *s_;
    EngineRingState r;
    r.running = s.running;
    r.start = s.start;
    r.end = s.end;
    r.tail = s.tail;
    r.wrap = s.wrap;
    r.fetch = s.fetch;
    r.pending_words = uint32_t(s.pending.size());
    r.in_call = s.in_call;
    r.call_address = uint32_t(s.call_start);
    r.call_end = uint32_t(s.call_end);
    return r;
}

EngineStats ChipEngines::Stats() const {
    BusLock lock(BusMutex());
    return s_->stats;
}

uint32_t ChipEngines::UpperRegister(uint32_t offset) const {
    BusLock lock(BusMutex());
    // The offset is rounded down to its word, so 0x1E reads the register at 0x1C; one with no
    // entry reads 0.
    auto it = s_->upper.find(offset & ~3u);
    return it == s_->upper.end() ? 0 : it->second;
}

uint32_t ChipEngines::LastFence() const {
    BusLock lock(BusMutex());
    return s_->last_fence;
}

std::vector<EngineFault> ChipEngines::Faults() const {
    BusLock lock(BusMutex());
    return s_->faults;
}

std::string ChipEngines::FaultText() const {
    BusLock lock(BusMutex());
    std::string out;
    for (const EngineFault& f : s_->faults) {
        out += f.text;
        out += '\n';
    }
    if (s_->faults_dropped) out += std::to_string(s_->faults_dropped) + " more\n";
    return out;
}

void ChipEngines::ClearFaults() {
    BusLock lock(BusMutex());
    s_->faults.clear();
    s_->faults_dropped = 0;
}

std::vector<EngineWrite> ChipEngines::Writes() const {
    BusLock lock(BusMutex());
    return s_->writes;
}

std::string ChipEngines::WritesText(bool calls_only) const {
    BusLock lock(BusMutex());
    std::string out;
    char buf[40];
    for (const EngineWrite& w : s_->writes) {
        if (calls_only && !w.call) continue;
        // The separator depends on the text so far and not on the position in the log, so entries
        // skipped by calls_only leave no leading "; ". The longest entry takes 23 characters and
        // fits the buffer.
        snprintf(buf, sizeof(buf), "%s0x%X=0x%X", out.empty() ? "" : "; ", w.offset, w.value);
        out += buf;
    }
    return out;
}

void ChipEngines::ClearWrites() {
    BusLock lock(BusMutex());
    s_->writes.clear();
}

void ChipEngines::LogWrites(bool on) {
    BusLock lock(BusMutex());
    s_->log_writes = on;
}

void ChipEngines::Enable3d() {
    BusLock lock(BusMutex());
    // The early return keeps the table data handler from being registered twice.
    if (s_->e3d) return;
    s_->e3d = Eng3dCreate();
    AddRegisterHandler(*s_, kEngRegTableData);
}

void ChipEngines::EnableGen3Front() {
    // The generation-3 front draws through the 3D engine, so that is created first. Calling this
    // after Enable3d adds the front to the existing engine.
    Enable3d();
    BusLock lock(BusMutex());
    if (!s_->g3) s_->g3 = Eng3dGen3Create();
}

bool ChipEngines::Has3d() const {
    BusLock lock(BusMutex());
    return s_->e3d != nullptr;
}

void ChipEngines::Bind3d(const Engine3dBinding& binding) {
    BusLock lock(BusMutex());
    // A binding given before Enable3d is dropped, not kept for later.
    if (s_->e3d) Eng3dBind(*s_->e3d, binding);
}

Engine3dStats ChipEngines::Stats3d() const {
    BusLock lock(BusMutex());
    return s_->e3d ? Eng3dStatsOf(*s_->e3d) : Engine3dStats{};
}

uint32_t ChipEngines::Register3d(uint32_t number) const {
    BusLock lock(BusMutex());
    return s_->e3d ? Eng3dRegister(*s_->e3d, number) : 0;
}

// --- creation -------------------------------------------------------------------------

void ChipAddEngines(ChipModel* chip) {
    // Does nothing for a null chip or one that already has the engines, so ChipAddEngine3d can
    // call it unconditionally.
    if (chip && !chip->FindComponent<ChipEngines>()) chip->AddComponent(std::make_unique<ChipEngines>(chip));
}

void ChipAddEngine3d(ChipModel* chip) {
    ChipAddEngines(chip);
    ChipEngines* e = ChipEnginesOf(chip);
    if (!e) return;
    // Any generation other than 3 gets the 3D engine without the extra front.
    if (nivra::DecideChipFromDeviceId(chip->Config().device_id).generation == nivra::kChipGen3)
        e->EnableGen3Front();
    else
        e->Enable3d();
}

ChipEngines* ChipEnginesOf(ChipModel* chip) { return chip ? chip->FindComponent<ChipEngines>() : nullptr; }

bool ChipInterruptLine(ChipModel* chip) {
    ChipEngines* e = ChipEnginesOf(chip);
    return e && e->InterruptLine();
}


}  // namespace plat
