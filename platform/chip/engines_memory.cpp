// What the engines reach as a bus master: the graphics aperture through the
// aperture page table, the chip's own video memory, simulated RAM; and the
// two units that move memory: the DMA channels and the 2D solid fill and copy.
#include <algorithm>
#include <cstring>

#include "platform/base/physmem.h"
#include "platform/chip/engines_internal.h"

namespace plat {
namespace {

// Rounds up to a power of two, from 16 at the least to 0x80000000 at the most. A size of 0x3000000
// gives 0x4000000, and anything above 0x80000000 still gives 0x80000000.
uint64_t RoundPow2(uint64_t v) {
    uint64_t p = 16;
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}

// Video memory inside the chip's frame-buffer BARs.
uint8_t* FrameSpan(const EngState& s, uint64_t bus, size_t len) {
    // Walks the frame-buffer BARs and returns the host address of bus, or null. Null covers both
    // an address outside these BARs and a span that starts in one and runs past its end.
    // DirectSpan tries simulated RAM in either case.
    ChipModel* c = s.chip;
    const ChipConfig& cfg = c->Config();
    for (uint32_t i = 0; i < cfg.bar_count && i < kChipMaxBars; ++i) {
        if (cfg.bars[i].kind != ChipBarKind::FrameBuffer) continue;
        uint8_t* mem = c->FrameBuffer(i);
        const uint64_t base = c->BarAddress(i);
        const uint64_t size = c->FrameBufferSize(i);
        // Comparing bus - base with size, after ruling out bus < base, avoids forming base + size,
        // so nothing can wrap.
        if (!mem || bus < base || bus - base >= size) continue;
        if (len > size - (bus - base)) return nullptr;
        return mem + (bus - base);
    }
    return nullptr;
}

// Memory outside the aperture: video memory or RAM.
uint8_t* DirectSpan(const EngState& s, uint64_t addr, size_t len) {
    // Video memory takes precedence over RAM where an address could belong to both.
    if (uint8_t* f = FrameSpan(s, addr, len)) return f;
    return static_cast<uint8_t*>(PhysToHost(addr, len));
}

// Tells whether bus lies in the graphics aperture and, if so, which page of it. *index is written
// only on success. Without a host bridge, or with a base of zero, there is no aperture and each
// address counts as direct.
bool InAperture(const EngState& s, uint64_t bus, uint64_t* index) {
    const ChipConfig& cfg = s.chip->Config();
    if (!cfg.host_bridge) return false;
    // Offset 0x10 is the first PCI base address register. Its low four bits are flags, not address
    // bits, so they are masked off.
    const uint64_t base = s.chip->ConfigRead32(0x10, true) & ~0xFull;
    const uint64_t size = RoundPow2(cfg.aperture_size);
    if (base == 0 || bus < base || bus - base >= size) return false;
    *index = (bus - base) / kPageSize;
    return true;
}

// Physical address of the aperture page table, or false when none is in use.
bool PageTableBase(const EngState& s, uint64_t* base) {
    // The table's address comes either from the page table register, which also holds the on bit,
    // or from sequencer registers. The second way has no on bit and fails only when the chip has
    // no frame-buffer BAR.
    ChipModel* c = s.chip;
    if (s.aperture_source == ApertureTableSource::Register) {
        const uint32_t v = c->RegisterHeld(kEngRegPageTable);
        if (!(v & kEngPageTableOn)) return false;
        *base = v & ~0xFFFull;
        return true;
    }
    // Offset from the frame-buffer base in sequencer 0x6A (bits 12-19), 0x6B
    // (bits 20-27) and bit 0 of 0x6C (bit 28).
    const uint64_t off = (uint64_t{c->Vga(VgaFile::Sequencer, 0x6A)} << 12) |
                         (uint64_t{c->Vga(VgaFile::Sequencer, 0x6B)} << 20) |
                         (uint64_t{c->Vga(VgaFile::Sequencer, 0x6C) & 1u} << 28);
    // The offset counts from the first frame-buffer BAR in the list. With 0x34 in 0x6A, 0x12 in
    // 0x6B and bit 0 of 0x6C set, it is 0x11234000.
    const ChipConfig& cfg = c->Config();
    for (uint32_t i = 0; i < cfg.bar_count && i < kChipMaxBars; ++i) {
        if (cfg.bars[i].kind == ChipBarKind::FrameBuffer) {
            *base = c->BarAddress(i) + off;
            return true;
        }
    }
    return false;
}

// Checks that every page of [bus, bus + len) is memory.
bool SpanOk(const EngState& s, uint64_t bus, size_t len) {
    // Neighbouring bus pages can map to unrelated memory, so each page is looked up by itself.
    // With 4 KiB pages, a span of 0x20 bytes at 0x1FF0 is checked as 0x10 bytes at 0x1FF0 and 0x10
    // at 0x2000. An empty span passes.
    size_t done = 0;
    while (done < len) {
        const uint64_t a = bus + done;
        const size_t chunk = std::min<uint64_t>(len - done, kPageSize - (a & (kPageSize - 1)));
        if (!EngHostSpan(s, a, chunk)) return false;
        done += chunk;
    }
    return true;
}

}  // namespace

// Turns a bus address into a physical one. Addresses outside the aperture pass through unchanged
// and succeed. Inside it, the call fails when no table is in use, the entry cannot be reached or
// the entry is marked unused.
bool EngApertureTranslate(const EngState& s, uint64_t bus, uint64_t* phys) {
    uint64_t index = 0;
    if (!InAperture(s, bus, &index)) {
        *phys = bus;
        return true;
    }
    uint64_t table = 0;
    if (!PageTableBase(s, &table)) return false;
    uint32_t entry = kEngPageUnused;
    // Entries are 4 bytes each. The table is read through DirectSpan, not EngHostSpan, so its own
    // address is never translated through the aperture.
    const uint8_t* e = DirectSpan(s, table + 4 * index, 4);
    if (!e) return false;
    std::memcpy(&entry, e, 4);
    // The entry supplies the page number and bus keeps its offset within the page.
    if (entry & kEngPageUnused) return false;
    *phys = (uint64_t{entry & kEngPageNumberMask} << 12) | (bus & (kPageSize - 1));
    return true;
}

// Host address of a span that must be non-empty and stay within one page. Translation holds for a
// single page, so a longer span could run into memory that belongs to another mapping. Callers
// with longer spans split them first, as the copy functions below do.
uint8_t* EngHostSpan(const EngState& s, uint64_t bus, size_t len) {
    if (len == 0 || (bus & (kPageSize - 1)) + len > kPageSize) return nullptr;
    uint64_t phys = 0;
    if (!EngApertureTranslate(s, bus, &phys)) return nullptr;
    return DirectSpan(s, phys, len);
}

// Must run after anything that may change the page table or its location, or later fetches would
// use a stale host pointer. It also stops a CallRun in progress, which compares cache_page with
// its own page after a StreamWrite. The marker ~0 is not page aligned, so it matches no real page.
void EngInvalidateCache(EngState& s) {
    s.cache_page = ~0ull;
    s.cache_host = nullptr;
}

// Reads one aligned word and leaves its page in the cache, which is what lets EngFetchWord and
// CallRun take their fast paths. A misaligned address fails without touching the cache.
bool EngReadWord(EngState& s, uint64_t bus, uint32_t* word) {
    if (bus & 3) return false;
    const uint64_t page = bus & ~(kPageSize - 1);
    // A page that cannot be mapped whole is remembered too, with a null host pointer.
    if (page != s.cache_page) {
        s.cache_page = page;
        s.cache_host = EngHostSpan(s, page, kPageSize);
    }
    // When the whole page has no host span, the four bytes are tried alone, so a word in a partly
    // backed page can still be read.
    const uint8_t* h = s.cache_host ? s.cache_host + (bus - page) : EngHostSpan(s, bus, 4);
    if (!h) return false;
    std::memcpy(word, h, 4);
    return true;
}

bool EngCopyFromBus(EngState& s, uint64_t bus, void* dst, size_t len) {
    // All pages are checked before the first byte moves, so a bad address fails the copy without
    // leaving part of it done.
    if (!SpanOk(s, bus, len)) return false;
    auto* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    while (done < len) {
        const uint64_t a = bus + done;
        const size_t chunk = std::min<uint64_t>(len - done, kPageSize - (a & (kPageSize - 1)));
        // The bus range can be the chip's own video memory seen through a BAR and so overlap dst,
        // hence memmove rather than memcpy.
        std::memmove(out + done, EngHostSpan(s, a, chunk), chunk);
        done += chunk;
    }
    return true;
}

bool EngCopyToBus(EngState& s, uint64_t bus, const void* src, size_t len) {
    if (!SpanOk(s, bus, len)) return false;
    const auto* in = static_cast<const uint8_t*>(src);
    size_t done = 0;
    while (done < len) {
        const uint64_t a = bus + done;
        const size_t chunk = std::min<uint64_t>(len - done, kPageSize - (a & (kPageSize - 1)));
        std::memmove(EngHostSpan(s, a, chunk), in + done, chunk);
        done += chunk;
    }
    // The bytes written may have been entries of the aperture page table, so the cached
    // translation is dropped.
    EngInvalidateCache(s);
    return true;
}

uint8_t* EngLocal(const EngState& s, uint64_t offset, uint64_t len) { return s.chip->VideoMemory(offset, len); }

// --- DMA channels ------------------------------------------------------------------

void EngDmaControl(EngState& s, unsigned channel, uint32_t value) {
    // channel must be 0 or 1, as it indexes the two-entry dma_pending.
    if (value != kEngDmaStart) return;  // 0x19 prepares: nothing to do here
    if (s.stuck) {
        // Only a flag is kept, not the addresses or the length. EngDmaRun reads those registers
        // when it runs, so a held transfer uses the values they have by then, and repeated starts
        // merge into one.
        s.dma_pending[channel] = true;
        return;
    }
    EngDmaRun(s, channel);
}

void EngDmaRun(EngState& s, unsigned channel) {
    const EngDmaRegs& r = kEngDma[channel];
    ChipModel* c = s.chip;
    const uint32_t len = c->RegisterHeld(r.length);
    const uint32_t sys = c->RegisterHeld(r.system);
    // The video-memory address is rounded down to a multiple of 8.
    const uint32_t local = c->RegisterHeld(r.local) & ~7u;
    // A zero length moves nothing but still raises the completion bit and counts as a transfer.
    if (len) {
        uint8_t* l = EngLocal(s, local, len);
        bool ok = false;
        if (!l) {
            EngFault(s, EngineFaultKind::BusAddress, local,
                     "DMA channel %u: video memory 0x%X + 0x%X is outside video memory", channel, local, len);
        } else if (channel == 0) {
            // Channel 0 brings data from the bus into video memory; the other channel sends video
            // memory out to the bus.
            ok = EngCopyFromBus(s, sys, l, len);
        } else {
            ok = EngCopyToBus(s, sys, l, len);
        }
        // Testing l keeps a bad video-memory address from being reported a second time as a bad
        // system address.
        if (l && !ok) {
            EngFault(s, EngineFaultKind::BusAddress, sys,
                     "DMA channel %u: system address 0x%X + 0x%X is not memory", channel, sys, len);
        }
        // Channel 0 writes video memory directly, and the page table may lie there.
        EngInvalidateCache(s);
    }
    // Done, even after a fault: the channel never leaves a waiter hanging.
    s.status |= channel == 0 ? kEngIrqDma0 : kEngIrqDma1;
    ++s.stats.dma_transfers;
    s.stats.dma_bytes += len;
}

// --- 2D engine ------------------------------------------------------------------------

void Eng2dCommand(EngState& s, uint32_t value) {
    if (!(value & kEng2dStart)) return;
    // One command is held while the engine is stuck, and a later one replaces it. Despite the
    // field names, it may be a copy as well as a fill.
    if (s.stuck) {
        s.fill_pending = true;
        s.fill_command = value;
        return;
    }
    Eng2dRun(s, value);
}

// Screen-to-screen copy: rows in the order that keeps an overlapping copy
// inside one surface correct, each row moved as a whole (or pixel by pixel
// with a colour key).
void Eng2dCopy(EngState& s, uint32_t value, uint32_t bpp) {
    ChipModel* c = s.chip;
    const uint32_t spos = c->RegisterHeld(kEng2dSourcePos), dpos = c->RegisterHeld(kEng2dDestPos);
    const uint32_t size = c->RegisterHeld(kEng2dSize);
    // The size fields hold width and height minus one, so 0x00090063 means 100 by 10 pixels and a
    // zero field means 1.
    const uint64_t w = (size & 0xFFF) + 1, h = ((size >> 16) & 0xFFF) + 1;
    int64_t sx = spos & 0xFFF, sy = (spos >> 16) & 0xFFF, dx = dpos & 0xFFF, dy = (dpos >> 16) & 0xFFF;
    // For a right-to-left or bottom-to-top copy the positions name the last column or row. They
    // are moved to the top left corner here: x = 99 with a width of 100 becomes 0.
    if (value & kEng2dRightToLeft) {
        sx -= static_cast<int64_t>(w) - 1;
        dx -= static_cast<int64_t>(w) - 1;
    }
    if (value & kEng2dBottomToTop) {
        sy -= static_cast<int64_t>(h) - 1;
        dy -= static_cast<int64_t>(h) - 1;
    }
    // This has to come before the offsets below, where a negative position would turn into a huge
    // unsigned number.
    if (sx < 0 || sy < 0 || dx < 0 || dy < 0) {
        EngFault(s, EngineFaultKind::BadCommand, value, "2D copy starts left of or above its surface");
        return;
    }
    const uint32_t pitches = c->RegisterHeld(kEng2dPitch);
    // Pitches are stored in units of 8 bytes, so a field of 512 is 4096 bytes per row. The bases
    // are scaled by 8 in the same way.
    const uint64_t dpitch = uint64_t{(pitches >> 16) & 0x3FFF} * 8, spitch = uint64_t{pitches & 0x3FFF} * 8;
    const uint64_t row = w * bpp;
    const uint64_t sfirst = (uint64_t{c->RegisterHeld(kEng2dSourceBase)} << 3) + sy * spitch + sx * bpp;
    const uint64_t dfirst = (uint64_t{c->RegisterHeld(kEng2dDestBase)} << 3) + dy * dpitch + dx * bpp;
    // The last row counts only its pixels, not its full pitch, so a copy may end right at the end
    // of video memory.
    uint8_t* src = EngLocal(s, sfirst, (h - 1) * spitch + row);
    uint8_t* dst = EngLocal(s, dfirst, (h - 1) * dpitch + row);
    if (!src || !dst) {
        EngFault(s, EngineFaultKind::BusAddress, src ? dfirst : sfirst, "2D copy outside video memory");
        return;
    }
    const uint32_t key = c->RegisterHeld(kEng2dColor);
    const bool skey = value & kEng2dSourceKey, dkey = value & kEng2dDestKey;
    std::vector<uint8_t> line(row);
    for (uint64_t i = 0; i < h; ++i) {
        const uint64_t r = (value & kEng2dBottomToTop) ? h - 1 - i : i;
        // Buffering the row makes sideways overlap harmless. Overlap between rows depends on the
        // row order, which follows the command's bottom-to-top bit.
        std::memcpy(line.data(), src + r * spitch, row);
        uint8_t* out = dst + r * dpitch;
        if (!skey && !dkey) {
            std::memcpy(out, line.data(), row);
            continue;
        }
        for (uint64_t x = 0; x < row; x += bpp) {
            uint32_t sp = 0, dp = 0;
            std::memcpy(&sp, &line[x], bpp);
            std::memcpy(&dp, out + x, bpp);
            // Shifting a 32-bit value by 32 is undefined, so 4 bytes per pixel gets its own case.
            // At 2 bytes per pixel the mask is 0xFFFF.
            const uint32_t mask = bpp == 4 ? 0xFFFFFFFFu : (1u << (8 * bpp)) - 1;
            // The two keys work in opposite senses: a source pixel equal to the key is skipped,
            // while a destination pixel is replaced only if it equals the key. With both on, a
            // pixel must pass both tests.
            if (skey && sp == (key & mask)) continue;
            if (dkey && dp != (key & mask)) continue;
            std::memcpy(out + x, &line[x], bpp);
        }
    }
    ++s.stats.copies;
    EngInvalidateCache(s);
}

// Bytes per pixel of the mode register's depth (0 for 24 bits).
uint32_t Eng2dBytes(ChipModel* c) {
    // Indexed by bits 8 and 9 of the mode register. Callers must reject 0 before using it as a
    // pixel size.
    static const uint32_t kBytes[4] = {1, 2, 0, 4};
    return kBytes[(c->RegisterHeld(kEng2dMode) >> 8) & 3];
}

// Host-data copy: the registers are taken now, the rows as they arrive.
void Eng2dHostCopyStart(EngState& s, uint32_t value, uint32_t bpp) {
    ChipModel* c = s.chip;
    EngState::HostCopy& h = s.host_copy;
    // Any unfinished host copy is dropped first. If the range check below fails, the copy stays
    // inactive and Eng2dHostData faults on the words that follow.
    h.active = false;
    const uint32_t pos = c->RegisterHeld(kEng2dDestPos), size = c->RegisterHeld(kEng2dSize);
    const uint64_t x = pos & 0xFFF, y = (pos >> 16) & 0xFFF;
    h.width = (size & 0xFFF) + 1;
    h.rows = ((size >> 16) & 0xFFF) + 1;
    h.bpp = bpp;
    h.pitch = uint64_t{(c->RegisterHeld(kEng2dPitch) >> 16) & 0x3FFF} * 8;
    h.first = (uint64_t{c->RegisterHeld(kEng2dDestBase)} << 3) + y * h.pitch + x * bpp;
    const uint64_t span = (h.rows - 1) * h.pitch + uint64_t{h.width} * bpp;
    if (!EngLocal(s, h.first, span)) {
        EngFault(s, EngineFaultKind::BusAddress, h.first, "2D host-data copy 0x%08X outside video memory", value);
        return;
    }
    const uint32_t wd = c->RegisterHeld(kEng2dWriteDisable);
    h.keyed = wd & kEng2dHostKeyed;
    h.key = c->RegisterHeld(kEng2dKey);
    h.disable = bpp == 4 ? (wd >> 28) & 0xF : 0;
    // Each row starts on a new word. Three pixels of 2 bytes make 6 bytes, so a row takes 2 words
    // and its last 2 bytes are padding.
    h.words_per_row = (h.width * bpp + 3) / 4;
    h.row = 0;
    h.line.clear();
    h.active = true;
}

void Eng2dHostData(EngState& s, uint32_t word) {
    EngState::HostCopy& h = s.host_copy;
    if (!h.active) {
        EngFault(s, EngineFaultKind::BadCommand, word, "host data 0x%08X without a host-data copy", word);
        return;
    }
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&word);
    h.line.insert(h.line.end(), b, b + 4);
    // Nothing is written until the row is complete. Words add 4 bytes at a time, so the line
    // reaches exactly words_per_row * 4.
    if (h.line.size() < uint64_t{h.words_per_row} * 4) return;
    uint8_t* out = EngLocal(s, h.first + h.row * h.pitch, uint64_t{h.width} * h.bpp);
    const uint32_t mask = h.bpp == 4 ? 0xFFFFFFFFu : (1u << (8 * h.bpp)) - 1;
    // The bound is the pixel bytes, not the line size, which leaves the padding out. If out is
    // null the row is dropped but still counted, so the copy can finish.
    for (uint64_t x = 0; out && x < uint64_t{h.width} * h.bpp; x += h.bpp) {
        uint32_t sp = 0;
        std::memcpy(&sp, &h.line[x], h.bpp);
        if (h.keyed && sp == (h.key & mask)) continue;
        // Bit i of disable protects byte i of the pixel: a value of 8 keeps byte 3. Below 32 bits
        // per pixel disable is 0 and every byte is written.
        for (uint32_t i = 0; i < h.bpp; ++i)
            if (!(h.disable >> i & 1)) out[x + i] = h.line[x + i];
    }
    h.line.clear();
    EngInvalidateCache(s);
    // The copy counts in the statistics once its last row is in. Further host data then needs a
    // new command.
    if (++h.row == h.rows) {
        h.active = false;
        ++s.stats.copies;
    }
}

// Picks the operation from the top byte and the low 16 bits of the command. It does not look at
// the stuck switch, which Eng2dCommand handles, and it reads the registers as they stand now.
void Eng2dRun(EngState& s, uint32_t value) {
    ChipModel* c = s.chip;
    // Needs an exact match of the low 16 bits, so it is tested before the plain copy, whose test
    // looks only at the top byte and the pattern bit.
    if ((value >> 24) == kEng2dRopSrcCopy && (value & 0xFFFF) == kEng2dHostCopy) {
        const uint32_t bytes = Eng2dBytes(c);
        if (bytes == 0) {
            EngFault(s, EngineFaultKind::BadCommand, value, "2D host-data copy with 24-bit depth is not supported");
            return;
        }
        Eng2dHostCopyStart(s, value, bytes);
        return;
    }
    if ((value >> 24) == kEng2dRopSrcCopy && !(value & kEng2dPattern)) {
        const uint32_t bytes = Eng2dBytes(c);
        if (bytes == 0) {
            EngFault(s, EngineFaultKind::BadCommand, value, "2D copy with 24-bit depth is not supported");
            return;
        }
        Eng2dCopy(s, value, bytes);
        return;
    }
    if ((value & 0xFFFF) != kEng2dSolidFill || (value >> 24) != kEng2dRopPatCopy) {
        EngFault(s, EngineFaultKind::BadCommand, value, "2D command 0x%08X is not supported", value);
        return;
    }
    const uint32_t bpp = Eng2dBytes(c);
    if (bpp == 0) {
        EngFault(s, EngineFaultKind::BadCommand, value, "2D fill with 24-bit depth is not supported");
        return;
    }
    const uint32_t pos = c->RegisterHeld(kEng2dDestPos);
    const uint32_t size = c->RegisterHeld(kEng2dSize);
    const uint64_t x = pos & 0xFFF, y = (pos >> 16) & 0xFFF;
    const uint64_t w = (size & 0xFFF) + 1, h = ((size >> 16) & 0xFFF) + 1;
    const uint64_t base = uint64_t{c->RegisterHeld(kEng2dDestBase)} << 3;
    const uint64_t pitch = uint64_t{(c->RegisterHeld(kEng2dPitch) >> 16) & 0x3FFF} * 8;
    const uint64_t row = w * bpp;
    // With x = 16, y = 2, a pitch of 4096 and 4 bytes per pixel, the first pixel lies 0x2040 bytes
    // after base.
    const uint64_t first = base + y * pitch + x * bpp;
    const uint64_t span = (h - 1) * pitch + row;
    uint8_t* dst = EngLocal(s, first, span);
    if (!dst) {
        EngFault(s, EngineFaultKind::BusAddress, first,
                 "2D fill of 0x%llX bytes at 0x%llX is outside video memory",
                 static_cast<unsigned long long>(span), static_cast<unsigned long long>(first));
        return;
    }
    const uint32_t color = c->RegisterHeld(kEng2dColor);
    // Bytes whose write-disable bit is set keep what they hold (32 bpp).
    const uint32_t disable = bpp == 4 ? (c->RegisterHeld(kEng2dWriteDisable) >> 28) & 0xF : 0;
    // One row is built once and reused for each row of the rectangle. Only the low bpp bytes of
    // the colour are used.
    std::vector<uint8_t> line(row);
    for (uint64_t i = 0; i < row; i += bpp) std::memcpy(&line[i], &color, bpp);
    for (uint64_t r = 0; r < h; ++r) {
        uint8_t* d = dst + r * pitch;
        if (!disable) {
            std::memcpy(d, line.data(), row);
            continue;
        }
        // A row starts on a pixel boundary, so i % 4 is the byte's place within its 32-bit pixel.
        for (uint64_t i = 0; i < row; ++i)
            if (!(disable >> (i % 4) & 1)) d[i] = line[i];
    }
    ++s.stats.fills;
    EngInvalidateCache(s);
}

}  // namespace plat
