// The packet builder.
#include "layer/cmdbuf/cmdbuf_packet.h"

#include <atomic>

#include "layer/cmdbuf/cmdbuf_manager.h"
#include "nivra/command_words.h"

namespace {

std::atomic<ULONG> g_video_offset{0};

bool KnownKind(ULONG kind) {
    return kind == kCmdPacketShortPairs || kind == kCmdPacketPairs || kind == kCmdPacketStream ||
           kind == kCmdPacketVideoPairs;
}

bool HasHeader(ULONG kind) { return kind != kCmdPacketShortPairs; }

// Words the packet takes when closed with `count` writes.
uint64_t ClosedWords(ULONG kind, uint64_t count) {
    switch (kind) {
    case kCmdPacketShortPairs: return 2 * count;
    case kCmdPacketStream: return nivra::kCmdHeaderWords + ((count + 3) & ~uint64_t{3});
    default: return nivra::kCmdHeaderWords + 2 * ((count + 1) & ~uint64_t{1});
    }
}

// The most pairs whose closed 0xFE00 packet (header, pairs padded to an even
// count) fits in `words`: the largest count ClosedWords accepts.
ULONG PairsHeld(ULONG words) {
    if (words < nivra::kCmdHeaderWords) return 0;
    return ((words - nivra::kCmdHeaderWords) / 2) & ~ULONG{1};
}

LayerStatus Reserve(LayerContext* ctx, ULONG words, ULONG** write, ULONG* available) {
    CmdSpaceRequest request = {words, kCmdClassPacket, write, 0};
    const LayerStatus status = AcquireCmdSpace(ctx, &request);
    *available = request.available;
    return status;
}

}  // namespace

LayerStatus BeginPacket(LayerContext* ctx, CmdPacket* packet) {
    if (!packet) return kLayerBadRequest;
    ULONG* write = nullptr;
    // Rounded up to whole 4-word groups; a size that would round past 32 bits
    // asks for the largest group count, which no buffer grants.
    const uint64_t rounded = (uint64_t{packet->size} + 3) & ~uint64_t{3};
    ULONG words = static_cast<ULONG>(rounded > 0xFFFFFFFCu ? 0xFFFFFFFCu : rounded);
    ULONG available = 0;
    LayerStatus status;
    if (words) {
        status = Reserve(ctx, words, &write, &available);
    } else {
        // As much as the buffer takes: the default size when it fits, else
        // the available count the row reports (a multiple of 4 words).
        words = kCmdPacketDefaultWords;
        status = Reserve(ctx, words, &write, &available);
        if (!write && available >= nivra::kCmdHeaderWords) {
            words = available < kCmdPacketDefaultWords ? available & ~ULONG{3} : kCmdPacketDefaultWords;
            status = Reserve(ctx, words, &write, &available);
        }
    }
    packet->start = packet->cursor = write;
    packet->reserved = write ? words : 0;
    packet->count = 0;
    packet->open = 1;
    // The inline path of EmitRegister writes register pairs up to this count.
    packet->limit = write && packet->kind == kCmdPacketPairs ? PairsHeld(words) : 0;
    if (write && HasHeader(packet->kind)) packet->cursor += nivra::kCmdHeaderWords;
    return write ? kLayerOk : status;
}

LayerStatus EmitRegisterOther(ULONG reg, ULONG value, CmdPacket* packet) {
    if (!packet || !packet->open || !packet->cursor || !KnownKind(packet->kind)) return kLayerBadArgument;
    if (ClosedWords(packet->kind, uint64_t{packet->count} + 1) > packet->reserved) return kLayerBadArgument;
    switch (packet->kind) {
    case kCmdPacketShortPairs:
        *packet->cursor++ = nivra::CmdShortPairWord(reg);
        *packet->cursor++ = value;
        break;
    case kCmdPacketPairs:
        *packet->cursor++ = reg;
        *packet->cursor++ = value;
        break;
    case kCmdPacketVideoPairs:
        if (packet->flags & kCmdPacketVideoOffset) reg += g_video_offset.load(std::memory_order_relaxed);
        *packet->cursor++ = reg;
        *packet->cursor++ = value;
        break;
    case kCmdPacketStream:
        packet->reg = reg;
        *packet->cursor++ = value;
        break;
    }
    ++packet->count;
    return kLayerOk;
}

LayerStatus EndPacket(LayerContext* ctx, CmdPacket* packet) {
    if (!packet) return kLayerBadArgument;
    packet->open = 0;
    ULONG n = 0;
    ULONG* h = packet->start;
    if (h && packet->count && KnownKind(packet->kind)) {
        switch (packet->kind) {
        case kCmdPacketShortPairs: n = 2 * packet->count; break;
        case kCmdPacketPairs:
        case kCmdPacketVideoPairs: {
            const bool video = packet->kind == kCmdPacketVideoPairs;
            h[0] = packet->kind;
            h[1] = packet->count;
            h[2] = video ? nivra::kCmdVideoPairsWord2 : 0;
            h[3] = video ? 0 : nivra::kCmdPairsWord3;
            if (packet->count & 1) {
                *packet->cursor++ = video ? nivra::kCmdVideoPadRegister : 0;
                *packet->cursor++ = 0;
                ++packet->count;  // the header keeps the count of real pairs
            }
            n = 2 * packet->count + nivra::kCmdHeaderWords;
            break;
        }
        case kCmdPacketStream: {
            h[0] = nivra::CmdHeader(nivra::kCmdFormStream, packet->reg);
            h[1] = packet->count;
            h[2] = nivra::kCmdStreamWord2;
            h[3] = 0;
            ULONG values = packet->count;
            while (values & 3) {
                *packet->cursor++ = 0;
                ++values;
            }
            n = values + nivra::kCmdHeaderWords;
            break;
        }
        }
    }
    const CmdCommitRecord commit = {n};
    return CommitCmdSpace(ctx, &commit);
}

ULONG CmdBufIsBlockHeader(ULONG word) { return nivra::CmdIsBlockHeader(word) ? 1 : 0; }

void CmdBufSetVideoRegisterOffset(ULONG offset) { g_video_offset.store(offset, std::memory_order_relaxed); }
ULONG CmdBufVideoRegisterOffset() { return g_video_offset.load(std::memory_order_relaxed); }
