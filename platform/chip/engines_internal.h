// State of the chip's engines shared by engines*.cpp. All of it is touched
// only with plat::BusMutex() held.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/base/physmem.h"
#include "platform/chip/engines.h"

namespace plat {

struct Eng3d;      // engine3d_internal.h
struct Eng3dGen3;  // engine3d_g3.cpp

constexpr uint32_t kEngNoWrap = 0xFFFFFFF0u;
constexpr size_t kEngFaultLimit = 1024;  // faults kept; later ones are counted only

// Packet decoder of one word source (the ring, or the buffer being called).
struct EngParser {
    enum Phase : uint8_t { Idle, Header, Payload, Stream, ShortValue, Legacy };
    Phase phase = Idle;
    uint32_t header = 0;
    uint32_t words[3] = {};  // header words 1..3
    uint32_t got = 0;        // header words collected
    uint32_t count = 0;      // word 1 of a counted packet
    uint64_t total = 0;      // payload words of a counted packet
    uint64_t seen = 0;       // payload words consumed
    uint32_t reg = 0;        // stream register, pair register, short-pair register
    uint64_t at = 0;         // bus address of the packet's first word
};

struct ChipEngines::State {
    ChipModel* chip = nullptr;
    ChipModel::RegisterFile regs{};  // the chip's plain registers, written directly
    std::vector<ChipModel::HookId> hooks;

    // Interrupt registers.
    uint32_t status = 0;   // status bits of 0x200 (write 1 to clear)
    uint32_t enables = 0;  // the other bits of 0x200
    uint32_t status2 = 0;  // fence bit of 0x204
    uint32_t other2 = 0;   // the other bits of 0x204

    // Command port.
    uint32_t select = 0;
    uint32_t table_select = 0;

    // Ring, as programmed and as the front end walks it.
    bool running = false;
    bool reprogram = false;  // start/end written while running: applied by the next fetch-on
    uint32_t start = 0, end = 0;
    uint32_t start_lo = 0, start_hi = 0, end_lo = 0, end_hi = 0;
    uint32_t tail = 0, tail_lo = 0;
    uint32_t wrap = kEngNoWrap, wrap_lo = 0;
    uint32_t fetch = 0;      // next ring word
    uint32_t fetch_end = 0;  // tail + 16: the front end stops here
    std::deque<uint32_t> pending;  // copies of the kicked, unread ring words
    EngParser ring_parser;

    // Indirect call.
    bool in_call = false;
    uint64_t call_start = 0, call_pos = 0, call_end = 0;
    uint32_t call_lo = 0, call_hi = 0;
    EngParser call_parser;
    bool executing_call = false;  // the word being executed came from the call

    // Fences.
    uint32_t fence_addr_lo = 0, fence_value_lo = 0, last_fence = 0;

    // Stuck switch and work held while stuck.
    bool stuck = false, stuck_forever = false;
    bool dma_pending[2] = {false, false};
    bool fill_pending = false;
    uint32_t fill_command = 0;

    // The host-data copy waiting for its rows.
    struct HostCopy {
        bool active = false;
        uint64_t first = 0, pitch = 0;  // video-memory offset of the first pixel, bytes per row
        uint32_t bpp = 0, width = 0, rows = 0, row = 0;
        uint32_t words_per_row = 0;
        uint32_t key = 0, disable = 0;
        bool keyed = false;
        std::vector<uint8_t> line;  // the row being received
    } host_copy;
    uint32_t poll_steps = 0;
    bool polling = false;

    // Display controllers.
    uint32_t total_lines[2] = {806, 806};
    uint32_t visible_lines[2] = {768, 768};
    uint32_t line[2] = {0, 0};

    ApertureTableSource aperture_source = ApertureTableSource::Register;
    std::unordered_map<uint32_t, uint32_t> upper;

    // One-page translation cache of the word fetches, valid during one run.
    uint64_t cache_page = ~0ull;
    uint8_t* cache_host = nullptr;

    std::shared_ptr<Eng3d> e3d;  // the 3D engine, when the chip has it
    // On a generation-3 chip the table port feeds the generation-3 front,
    // which draws through the 3D engine above.
    std::shared_ptr<Eng3dGen3> g3;

    std::vector<EngineFault> faults;
    uint64_t faults_dropped = 0;
    std::vector<EngineWrite> writes;
    bool log_writes = true;
    EngineStats stats;
};

using EngState = ChipEngines::State;

// engines.cpp
void EngFault(EngState& s, EngineFaultKind kind, uint64_t address, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
uint32_t EngBusy(const EngState& s);
void EngSync(EngState& s);
void EngReset(EngState& s);  // the engine reset of sequencer 0x4E

// engines_frontend.cpp
uint32_t EngRun(EngState& s, uint32_t max_steps);
void EngCommandPort(EngState& s, uint32_t word);
uint32_t EngRingPosition(const EngState& s, uint32_t p);  // where the engine continues from p
bool EngFrontEndBusy(const EngState& s);

// engines_memory.cpp
bool EngApertureTranslate(const EngState& s, uint64_t bus, uint64_t* phys);
uint8_t* EngHostSpan(const EngState& s, uint64_t bus, size_t len);  // within one page
bool EngReadWord(EngState& s, uint64_t bus, uint32_t* word);
// EngReadWord, inline while the word lies in the page the run's cache holds.
inline bool EngFetchWord(EngState& s, uint64_t bus, uint32_t* word) {
    const uint64_t page = bus & ~uint64_t{kPageSize - 1};
    if (page == s.cache_page && s.cache_host && (bus & 3) == 0) {
        std::memcpy(word, s.cache_host + (bus - page), 4);
        return true;
    }
    return EngReadWord(s, bus, word);
}
bool EngCopyFromBus(EngState& s, uint64_t bus, void* dst, size_t len);
bool EngCopyToBus(EngState& s, uint64_t bus, const void* src, size_t len);
uint8_t* EngLocal(const EngState& s, uint64_t offset, uint64_t len);
void EngInvalidateCache(EngState& s);
void EngDmaControl(EngState& s, unsigned channel, uint32_t value);
void EngDmaRun(EngState& s, unsigned channel);
void Eng2dCommand(EngState& s, uint32_t value);
void Eng2dRun(EngState& s, uint32_t value);
void Eng2dHostData(EngState& s, uint32_t word);  // one word of host data

// engines_3d.cpp: the 3D engine's side of the table port.
std::shared_ptr<Eng3d> Eng3dCreate();
void Eng3dReset(Eng3d& e);
void Eng3dSelect(EngState& s, uint32_t select);           // a write of 0x43C
void Eng3dData(EngState& s, uint32_t word);               // a write of 0x440
void Eng3dAnnounce(EngState& s, uint64_t words);          // a 0xFE03 block's count, after its select
void Eng3dBind(Eng3d& e, const Engine3dBinding& binding);
Engine3dStats Eng3dStatsOf(const Eng3d& e);
uint32_t Eng3dRegister(const Eng3d& e, uint32_t word);  // image word

// engine3d_g3.cpp: the generation-3 front of the table port.
std::shared_ptr<Eng3dGen3> Eng3dGen3Create();
void Eng3dGen3Reset(Eng3dGen3& g);
void Eng3dGen3Select(EngState& s, uint32_t select);  // a write of 0x43C
void Eng3dGen3Data(EngState& s, uint32_t word);      // a write of 0x440
uint32_t Eng3dGen3Register(const Eng3dGen3& g, uint32_t reg);  // general register `reg`

}  // namespace plat
