// The packet builder: register-write packets that the video, blit and
// surface code write into the command buffer (BeginPacket, EmitRegister,
// EndPacket).
#pragma once
#include <cstdint>
#include "layer/core/layer_status.h"
#include "platform/base/types.h"

struct LayerContext;

// Packet kinds.
constexpr ULONG kCmdPacketShortPairs = 0xF0000000;  // (0xF0000000 | register / 4, value), no header
constexpr ULONG kCmdPacketPairs = 0xFE000000;       // FE00: (register, value) pairs
constexpr ULONG kCmdPacketStream = 0xFE040000;      // FE04: values for one register
constexpr ULONG kCmdPacketVideoPairs = 0xFE050000;  // FE05: pairs for the video engine
constexpr ULONG kCmdPacketVideoOffset = 0x1;        // flag: FE05 registers are offset by the video window

// Words reserved for a packet whose requested size is 0.
constexpr ULONG kCmdPacketDefaultWords = 0x40000;

// A packet being built; owned by the writer.
struct CmdPacket {
    ULONG kind;
    ULONG reg;         // FE04: the register of the packet
    ULONG flags;
    ULONG size;        // requested words, header included; 0: as much as a buffer takes
    ULONG* start;      // the header (null when the reservation failed)
    ULONG* cursor;     // next payload word
    ULONG count;       // pairs (FE04: values) written
    ULONG open;        // 1 between BeginPacket and EndPacket
    ULONG reserved;    // words the reservation holds
    ULONG limit;       // 0xFE00: pairs the reservation holds (set by BeginPacket)
};

// Reserves space (engine class 3) and opens the packet. 0, or kLayerNoSpace
// when there was no space (start and cursor null: the writer must not emit);
// kLayerBadRequest without a packet.
LayerStatus BeginPacket(LayerContext* ctx, CmdPacket* packet);
// Appends one register write: 0, or 1 when it is ignored (packet not open,
// unknown kind, no space, or the reservation is full). Register pairs are
// written inline: BeginPacket checked the space once for the whole packet.
LayerStatus EmitRegisterOther(ULONG reg, ULONG value, CmdPacket* packet);
inline LayerStatus EmitRegister(ULONG reg, ULONG value, CmdPacket* packet) {
    if (packet && packet->kind == kCmdPacketPairs && packet->open && packet->count < packet->limit) {
        ULONG* p = packet->cursor;
        p[0] = reg;
        p[1] = value;
        packet->cursor = p + 2;
        ++packet->count;
        return kLayerOk;
    }
    return EmitRegisterOther(reg, value, packet);
}
// Writes the header, pads and commits. 0, or the commit's failure.
LayerStatus EndPacket(LayerContext* ctx, CmdPacket* packet);
// True exactly for words whose high half is 0xFE00..0xFE07.
ULONG CmdBufIsBlockHeader(ULONG word);

// The video register offset that FE05 packets with kCmdPacketVideoOffset add
// to each register (set by the video code, 0x2000).
void CmdBufSetVideoRegisterOffset(ULONG offset);
ULONG CmdBufVideoRegisterOffset();
