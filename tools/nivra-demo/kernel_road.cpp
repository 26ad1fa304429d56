// The kernel road of a command buffer: allocations created and placed,
// command buffers of real packets in user memory, Render, Patch and
// SubmitCommand through the graphics kernel's scheduler, the chip's engines
// running them, the interrupt routine and the DPCs reporting the fences.
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "miniport/submit/patch_location.h"
#include "nivra/allocation_private_data.h"
#include "nivra/command_words.h"
#include "platform/chip/chip_model.h"
#include "platform/chip/engines.h"
#include "tools/decoder/command_decoder.h"
#include "tools/nivra-demo/demo.h"

namespace demo {
namespace {

using Words = std::vector<uint32_t>;

// Plain registers of the video engine window: they keep what the stream
// writes, so the demonstration can show what arrived.
constexpr uint32_t kRegA = 0x2100;
constexpr uint32_t kRegB = 0x2104;
constexpr uint32_t kRegAddress = 0x2108;
constexpr uint32_t kRegShort = 0x210C;
// Buffer one streams 0x101, 0x102 and 0x103 at this one register, and the final check expects the
// last of them, so the stream is taken to write the same offset each time.
constexpr uint32_t kRegStream = 0x2110;
constexpr uint32_t kRegAperture = 0x2118;
// The CPU-executed buffer also writes the register four bytes above, so 0x2124 is in use as well.
constexpr uint32_t kRegCpu = 0x2120;

// The solid fill of the second buffer: 64 x 32 pixels of 32 bits.
constexpr uint32_t kFillWidth = 64;
constexpr uint32_t kFillHeight = 32;
// 64 * 4 gives 256 bytes a row with no padding, which lets the check after the run read the target
// as one flat array. The pitch register is given this value divided by 8, so it has to stay a
// multiple of 8.
constexpr uint32_t kFillPitch = kFillWidth * 4;
constexpr uint32_t kFillColour = 0x00C0FFEE;

// A command buffer being written: packets on 16-byte boundaries, and the
// patch locations of the allocation addresses in it.
struct CommandBuffer {
    const char* name;
    Words words;
    std::vector<D3DKMT_HANDLE> handles;  // the allocation list
    // Runs parallel to handles: entry i tells whether the buffer writes allocation i. Reference
    // keeps the two the same length.
    std::vector<bool> writes;
    // Each entry names its allocation by index into handles and its place by byte offset into
    // words, so neither may be reordered or have entries inserted once a patch is recorded.
    std::vector<D3DDDI_PATCHLOCATIONLIST> patches;

    // Fills up to the next multiple of four words and adds nothing when already there. A packet of
    // three pairs takes 4 + 6 = 10 words and is padded to 12.
    void Align() {
        while (words.size() % 4) words.push_back(nivra::kCmdFiller);
    }
    // Returns the allocation's index in the list and appends the handle on first use, so two
    // patches of one allocation share an entry. For a handle already listed the write flag of its
    // first reference stays.
    ULONG Reference(D3DKMT_HANDLE h, bool write) {
        for (size_t i = 0; i < handles.size(); ++i) {
            if (handles[i] == h) return static_cast<ULONG>(i);
        }
        handles.push_back(h);
        writes.push_back(write);
        return static_cast<ULONG>(handles.size() - 1);
    }
    // A register pair whose value the kernel fills with the allocation's
    // address (in `form`) when it knows where the allocation lives.
    struct Pair {
        uint32_t reg, value;
        // Zero marks a plain pair: its value goes out as given and no patch location is recorded.
        D3DKMT_HANDLE allocation = 0;
        // Travels to the miniport in the patch location's DriverId and selects how the address is
        // encoded in the value word.
        uint32_t form = kPatchFormAddress;
        // Byte offset into the allocation. The checks at the end add the same number to the
        // allocation's address to know what the register should hold.
        uint32_t offset = 0;
    };
    void Pairs(const std::vector<Pair>& pairs) {
        Align();
        // The second word counts pairs, not words: three pairs store 3 although six words follow
        // the header.
        words.insert(words.end(), {nivra::CmdHeader(nivra::kCmdFormPairs, 0), static_cast<uint32_t>(pairs.size()), 0,
                                   nivra::kCmdPairsWord3});
        for (const Pair& p : pairs) {
            words.push_back(p.reg);
            if (p.allocation) {
                D3DDDI_PATCHLOCATIONLIST l{};
                // The 2D base form is used for the fill's destination, so it marks the allocation
                // as written; a plain address is listed as a read.
                l.AllocationIndex = Reference(p.allocation, p.form == kPatchForm2dBase);
                l.DriverId = p.form;
                l.AllocationOffset = p.offset;
                // Has to be taken after the register word is pushed and before the value, so that
                // it points at the value. For the third pair of buffer one that is 4 header words,
                // 4 words of earlier pairs and 1 register word: 9 * 4 = byte 36.
                l.PatchOffset = l.SplitOffset = static_cast<ULONG>(words.size() * 4);
                patches.push_back(l);
            }
            // For a patched pair this is a placeholder, 0 in the buffers below, which the kernel's
            // patching replaces with the address.
            words.push_back(p.value);
        }
        Align();
    }
    // Unlike Pairs, the register sits in the header word and the second word counts plain values,
    // since no register words are interleaved.
    void Stream(uint32_t reg, const Words& values) {
        Align();
        words.insert(words.end(), {nivra::CmdHeader(nivra::kCmdFormStream, reg), static_cast<uint32_t>(values.size()),
                                   nivra::kCmdStreamWord2, 0});
        words.insert(words.end(), values.begin(), values.end());
        Align();
    }
    // Takes two words and does not align, so short pairs can follow one another; the next Pairs or
    // Stream pads behind them. In buffer one it fills words 12 and 13, and Stream starts at word
    // 16.
    void ShortPair(uint32_t reg, uint32_t value) {
        words.push_back(nivra::CmdShortPairWord(reg));
        words.push_back(value);
    }
};

struct KindName {
    nivra_test::PacketKind kind;
    const char* what;
};
// The index into this table is also the index into the packet counts in KernelRoad. Unknown must
// stay the last entry, because the check that every word was recognised reads the last count.
const KindName kKinds[] = {
    {nivra_test::PacketKind::Marker, "CPU-buffer marker"},
    {nivra_test::PacketKind::Pairs, "register pairs"},
    {nivra_test::PacketKind::ShortPair, "short register pair"},
    {nivra_test::PacketKind::Stream, "register stream"},
    {nivra_test::PacketKind::IndexedStream, "indexed stream"},
    {nivra_test::PacketKind::UpperStream, "upper-window stream"},
    {nivra_test::PacketKind::VideoPairs, "video-engine pairs"},
    {nivra_test::PacketKind::WaitPairs, "pairs with DMA waits"},
    {nivra_test::PacketKind::StreamTail, "command-port stream (end blocks)"},
    {nivra_test::PacketKind::LegacyFence, "legacy fence"},
    {nivra_test::PacketKind::Filler, "filler run"},
    {nivra_test::PacketKind::Unknown, "unknown word"},
};

struct Placed {
    const char* what;
    D3DKMT_HANDLE handle;
    dxgk::AllocationView view;
};

// Appends to out after both the creation and the lookup succeeded, so the position in out follows
// the order of the calls, which KernelRoad depends on.
bool CreateAllocation(Demo& d, const char* what, uint32_t placement, uint32_t size, std::vector<Placed>* out) {
    nivra::AllocationPrivateData pd{};
    pd.Placement = placement;
    pd.Size = size;
    pd.Alignment = 4096;
    std::vector<D3DKMT_HANDLE> h;
    const NTSTATUS st = dxgk::CreateAllocations(d.device, {{&pd, sizeof pd}}, false, &h);
    if (!Check(d, NT_SUCCESS(st) && h.size() == 1, "CreateAllocation", st)) return false;
    Placed p{what, h[0], {}};
    if (!Check(d, dxgk::FindAllocation(d.device, h[0], &p.view), "allocation placed")) return false;
    std::printf("  allocation 0x%08X  %-22s segment %u offset 0x%08llX  %6llu bytes  bus address 0x%08llX\n",
                p.handle, what, p.view.segment, static_cast<unsigned long long>(p.view.offset),
                static_cast<unsigned long long>(p.view.size), static_cast<unsigned long long>(p.view.bus_address));
    out->push_back(p);
    return true;
}

// The address the kernel gives an allocation in the lists it builds.
uint64_t ListAddress(Demo& d, D3DKMT_HANDLE h) {
    DXGK_ALLOCATIONLIST e{};
    const bool write = false;
    // Builds a one-entry list just to read the address back. The allocation is listed as read, and
    // zero stands for a failed build.
    if (!NT_SUCCESS(dxgk::BuildAllocationList(d.device, &h, &write, 1, &e))) return 0;
    return static_cast<uint64_t>(e.PhysicalAddress.QuadPart);
}

// Counters add up over the runs and a stuck interrupt line stays set once seen, while idle
// reflects the latest run alone.
void AddStats(dxgk::RunStats* total, const dxgk::RunStats& s) {
    total->words += s.words;
    total->interrupts += s.interrupts;
    total->claimed += s.claimed;
    total->dpcs += s.dpcs;
    total->stuck_line |= s.stuck_line;
    total->idle = s.idle;
}

}  // namespace

void KernelRoad(Demo& d) {
    plat::ChipEngines* eng = plat::ChipEnginesOf(d.chip);
    if (!Check(d, eng != nullptr, "the chip's engines")) return;
    // The recorded register writes and notifications are emptied first, so that what is read back
    // after the run belongs to the buffers submitted here.
    eng->ClearWrites();
    dxgk::ClearNotifications(d.device);
    // This count and the engine's statistics are not reset but remembered, and the reports below
    // print the difference.
    const size_t queued_before = dxgk::CallCount("DxgkCbQueueDpc");
    const plat::EngineStats engine_before = eng->Stats();

    std::printf("allocations:\n");
    std::vector<Placed> placed;
    // The order of these calls fixes the indices used below. The fill target takes 256 * 32 = 8192
    // bytes.
    if (!CreateAllocation(d, "2D fill target", nivra::kPlacementLocal, kFillPitch * kFillHeight, &placed) ||
        !CreateAllocation(d, "address in a register", nivra::kPlacementLocal, 0x10000, &placed) ||
        !CreateAllocation(d, "aperture buffer", nivra::kPlacementAperture, 0x4000, &placed)) {
        return;
    }
    // These are references into the vector, so nothing may be added to placed from here on.
    const Placed& target = placed[0];
    const Placed& local = placed[1];
    const Placed& aperture = placed[2];

    // The command buffers, as a user-mode driver writes them.
    std::vector<CommandBuffer> buffers(3);
    {
        CommandBuffer& b = buffers[0];
        b.name = "pairs, short pairs, stream";
        b.Pairs({{kRegA, 0x11}, {kRegB, 0x22}, {kRegAddress, 0, local.handle, kPatchFormAddress, 0x40}});
        b.ShortPair(kRegShort, 0x33);
        b.Stream(kRegStream, {0x101, 0x102, 0x103});
    }
    {
        CommandBuffer& b = buffers[1];
        b.name = "2D solid fill";
        // Size holds height and width less one, 31 << 16 | 63 = 0x001F003F, and pitch is 256 / 8 =
        // 32 in the upper half, 0x00200000. The command stays last so that everything the fill
        // uses is written before it.
        b.Pairs({
            {plat::kEng2dMode, 0x300},  // 32 bits per pixel
            {plat::kEng2dDestPos, 0},
            {plat::kEng2dSize, (kFillHeight - 1) << 16 | (kFillWidth - 1)},
            {plat::kEng2dColor, kFillColour},
            {plat::kEng2dDestBase, 0, target.handle, kPatchForm2dBase, 0},
            {plat::kEng2dPitch, (kFillPitch / 8) << 16},
            {plat::kEng2dCommand, plat::kEng2dRopPatCopy << 24 | plat::kEng2dSolidFill},
        });
        b.Stream(nivra::kCmdTailStreamRegister, {nivra::kCmdTailStreamValue});
        b.Pairs({{kRegAperture, 0, aperture.handle, kPatchFormAddress, 0x100}});
    }
    {
        // A buffer that opens with the marker is run by the kernel's CPU
        // interpreter instead of the engine.
        CommandBuffer& b = buffers[2];
        b.name = "CPU-executed pairs";
        // The marker has to be the very first word. Three fillers complete its 16-byte slot, so
        // Pairs starts at word 4 without further padding.
        b.words = {nivra::kCmdCpuMarker, nivra::kCmdFiller, nivra::kCmdFiller, nivra::kCmdFiller};
        b.Pairs({{kRegCpu, 0x77}, {kRegCpu + 4, 0x88}});
    }

    std::printf("command buffers:\n");
    // Submission stops at the first failure, so done[i] belongs to buffers[i], and its size tells
    // below which buffers' results can be checked.
    std::vector<dxgk::Submission> done;
    for (size_t i = 0; i < buffers.size(); ++i) {
        const CommandBuffer& b = buffers[i];
        // This user memory lasts for one iteration. Later steps read the DMA buffer held in the
        // Submission instead.
        UserWords user(b.words);
        dxgk::RenderRequest r;
        r.command = user.data();
        r.length = user.bytes();
        r.handles = b.handles;
        r.writes = b.writes;
        r.patches = b.patches;
        dxgk::Submission s = dxgk::Render(d.device, r);
        if (!Check(d, NT_SUCCESS(s.status), (std::string("submission of ") + b.name + " at " + s.stage).c_str(),
                   s.status)) {
            // Leaves the loop rather than the function, so buffers already submitted are still run
            // and checked and the allocations are destroyed.
            break;
        }
        std::printf("  #%zu %-28s %4u bytes, %zu allocation(s), %zu patch(es) -> DMA buffer %4zu bytes at 0x%08llX, fence %u\n",
                    i + 1, b.name, r.length, b.handles.size(), b.patches.size(), s.dma.size() * 4,
                    static_cast<unsigned long long>(s.dma_bus), s.fence);
        done.push_back(std::move(s));
    }
    std::printf("command buffers built: %zu, submitted: %zu\n", buffers.size(), done.size());

    if (!done.empty()) {
        // What the DMA buffers hold, packet by packet.
        size_t counts[std::size(kKinds)] = {};
        for (const dxgk::Submission& s : done) {
            const nivra_test::DecodedStream stream = nivra_test::DecodeCommands(s.dma);
            for (size_t k = 0; k < std::size(kKinds); ++k) counts[k] += stream.Count(kKinds[k].kind);
            if (d.opt.trace) std::printf("  DMA buffer of fence %u:\n    %s\n", s.fence, stream.ToString("\n    ").c_str());
        }
        std::printf("packets in the DMA buffers:\n");
        for (size_t k = 0; k < std::size(kKinds); ++k) {
            if (counts[k]) {
                std::printf("  %-6s %-34s %zu\n", nivra_test::PacketKindName(kKinds[k].kind), kKinds[k].what, counts[k]);
            }
        }
        Check(d, counts[std::size(kKinds) - 1] == 0, "every word of the DMA buffers known to the engine");

        // Run the chip until every fence is back.
        const ULONG last = done.back().fence;
        dxgk::RunStats total;
        // At most 64 rounds, ending early when the engine is idle or the interrupt line is stuck.
        // If the fences completed at submission the loop body does not run at all.
        for (int i = 0; i < 64 && dxgk::CompletedFence(d.device) < last; ++i) {
            const dxgk::RunStats st = dxgk::RunEngine(d.device);
            AddStats(&total, st);
            if (st.idle || st.stuck_line) break;
        }
        if (dxgk::CompletedFence(d.device) < last) dxgk::WaitForFence(d.device, last);

        // The ring as the engine executed it: the command-port words.
        std::vector<nivra_test::RegWrite> port;
        // The engine's recorded writes are turned into the decoder's form, from which the words
        // sent through the command port are picked and grouped into calls and fences.
        for (const plat::EngineWrite& w : eng->Writes()) port.push_back({w.offset, w.value});
        size_t calls = 0, fences = 0;
        for (const nivra_test::PortEvent& e : nivra_test::CommandPortEvents(nivra_test::CommandPortWords(port))) {
            calls += e.kind == nivra_test::PortEvent::Call;
            fences += e.kind == nivra_test::PortEvent::Fence;
        }
        const plat::EngineStats es = eng->Stats();
        if (es.ring_words == engine_before.ring_words) {
            // Nothing went through a ring: the kernel's CPU ran the buffers.
            d.ring = false;
            std::printf("the adapter has no command ring: the kernel's CPU runs every command buffer as it is "
                        "submitted (with the rules of a user buffer) and completes its fence\n");
        }
        std::printf("ring, as the engine executed it: %zu call(s) of DMA buffers, %zu fence(s)\n", calls, fences);
        std::printf("engine: %llu ring words, %llu called words, %llu fill(s), %llu fence(s) written, "
                    "%llu fence interrupt(s)\n",
                    static_cast<unsigned long long>(es.ring_words - engine_before.ring_words),
                    static_cast<unsigned long long>(es.call_words - engine_before.call_words),
                    static_cast<unsigned long long>(es.fills - engine_before.fills),
                    static_cast<unsigned long long>(es.fences - engine_before.fences),
                    static_cast<unsigned long long>(es.fence_interrupts - engine_before.fence_interrupts));
        const std::string faults = eng->FaultText();
        if (!faults.empty()) std::printf("engine faults:\n%s\n", faults.c_str());
        Check(d, faults.empty(), "the engine ran without faults");

        std::printf("interrupts taken: %u (claimed by the driver: %u), DPCs run: %u\n", total.interrupts,
                    total.claimed, total.dpcs);
        const size_t completions = dxgk::NotifiedInterrupts(d.device, DXGK_INTERRUPT_DMA_COMPLETED).size();
        std::printf("DxgkCbNotifyInterrupt: DMA_COMPLETED %zu, DMA_PREEMPTED %zu, DMA_FAULTED %zu; "
                    "DxgkCbQueueDpc %zu; DxgkCbNotifyDpc %zu\n",
                    completions,
                    dxgk::NotifiedInterrupts(d.device, DXGK_INTERRUPT_DMA_PREEMPTED).size(),
                    dxgk::NotifiedInterrupts(d.device, DXGK_INTERRUPT_DMA_FAULTED).size(),
                    dxgk::CallCount("DxgkCbQueueDpc") - queued_before, dxgk::NotifyDpcCount(d.device));
        const ULONG completed = dxgk::CompletedFence(d.device);
        // Counts fences as consecutive numbers: with fences 5 to 7 submitted and 6 completed, it
        // prints 2 of 3. The comparison guards the unsigned subtraction, which for a completed
        // fence of 3 would wrap to a huge count.
        std::printf("fences completed: %u of %u (last fence the engine wrote: %u)\n",
                    completed >= done.front().fence ? completed - done.front().fence + 1 : 0,
                    last - done.front().fence + 1, eng->LastFence());
        Check(d, completed >= last, "every fence reported complete");
        // The chip without a fence interrupt has its fences reported at
        // submission; every other raises the interrupt for them.
        Check(d, !total.stuck_line && completions > 0 &&
                     (es.fence_interrupts == engine_before.fence_interrupts || total.interrupts > 0),
              "the fences reported through DxgkCbNotifyInterrupt");

        // What arrived at the chip.
        std::printf("the chip saw:\n");
        // The address is asked for in the same form the kernel uses for its lists, and cut to 32
        // bits because that is what the register holds.
        const uint32_t local_address = static_cast<uint32_t>(ListAddress(d, local.handle) + 0x40);
        std::printf("  registers 0x%04X=0x%X 0x%04X=0x%X 0x%04X=0x%08X (allocation + 0x40) 0x%04X=0x%X 0x%04X=0x%X\n",
                    kRegA, d.chip->Register(kRegA), kRegB, d.chip->Register(kRegB), kRegAddress,
                    d.chip->Register(kRegAddress), kRegShort, d.chip->Register(kRegShort), kRegStream,
                    d.chip->Register(kRegStream));
        Check(d,
              d.chip->Register(kRegA) == 0x11 && d.chip->Register(kRegAddress) == local_address &&
                  d.chip->Register(kRegShort) == 0x33 && d.chip->Register(kRegStream) == 0x103,
              "the register writes of the first buffer arrived");
        if (done.size() > 1) {
            const uint8_t* vram = d.chip->FrameBuffer();
            const uint64_t at = ListAddress(d, target.handle);
            size_t filled = 0;
            // Without a frame buffer pointer the loop is skipped, filled stays 0 and the check
            // below fails instead of reading through null. The last of the 2048 pixels lies at
            // byte 8188 of the target.
            for (uint32_t i = 0; vram && i < kFillWidth * kFillHeight; ++i) {
                uint32_t px = 0;
                std::memcpy(&px, vram + at + 4ull * i, 4);
                // All 32 bits are compared, so the top byte must be zero as in the fill colour.
                filled += px == kFillColour;
            }
            std::printf("  2D fill: %zu of %u pixels of the fill target hold 0x%08X\n", filled,
                        kFillWidth * kFillHeight, kFillColour);
            Check(d, filled == kFillWidth * kFillHeight, "the 2D fill reached video memory");
            const uint32_t aperture_address = static_cast<uint32_t>(ListAddress(d, aperture.handle) + 0x100);
            std::printf("  register 0x%04X=0x%08X (aperture allocation + 0x100)\n", kRegAperture,
                        d.chip->Register(kRegAperture));
            Check(d, d.chip->Register(kRegAperture) == aperture_address, "the aperture address was patched");
        }
        if (done.size() > 2) {
            std::printf("  CPU interpreter: 0x%04X=0x%X 0x%04X=0x%X\n", kRegCpu, d.chip->Register(kRegCpu),
                        kRegCpu + 4, d.chip->Register(kRegCpu + 4));
            Check(d, d.chip->Register(kRegCpu) == 0x77 && d.chip->Register(kRegCpu + 4) == 0x88,
                  "the CPU-executed buffer's writes arrived");
        }
    }

    // Destruction comes last because the checks above still look up the allocations' addresses and
    // read the fill target's memory.
    std::vector<D3DKMT_HANDLE> handles;
    for (const Placed& p : placed) handles.push_back(p.handle);
    const NTSTATUS st = dxgk::DestroyAllocations(d.device, handles);
    Check(d, NT_SUCCESS(st), "DestroyAllocation", st);
}

}  // namespace demo
