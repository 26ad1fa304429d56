/*
 * Turns raw command words into draw records and those into primitives. DecodeDrawPackets pairs a
 * draw command block with the data block behind it, PacketElements reads one number per vertex or
 * index from that data, and PrimitivesOf groups the numbers by primitive type; RebuildPrimitives
 * runs the last two for a list of packets. DecodeG3DrawPackets stands apart and scans the words
 * itself, without DecodeCommands. No state is kept between calls.
 */
#include "tools/decoder/draw_packets.h"

#include "nivra/g3_engine_words.h"

#include "tools/decoder/command_decoder.h"

namespace nivra_test {

namespace {
constexpr uint32_t kCommandHeader = 0xFE020440;
constexpr uint32_t kDataHeader = 0xFE03043C;
constexpr uint32_t kNone = 0xFFFFFFFFu;
}  // namespace

std::vector<DrawPacketInfo> DecodeDrawPackets(const uint32_t* words, size_t count) {
    std::vector<DrawPacketInfo> out;
    const DecodedStream s = DecodeCommands(words, count);
    const std::vector<DecodedPacket> cmds = s.Commands();
    // Written as i + 1 < size because size - 1 would wrap round on an empty list.
    for (size_t i = 0; i + 1 < cmds.size(); ++i) {
        const DecodedPacket& c = cmds[i];
        if (c.header != kCommandHeader || c.count != 0x43C || c.word2 != 0x40000) continue;
        const DecodedPacket& d = cmds[i + 1];
        // A command block counts as a draw only when the data block is the very next command;
        // otherwise it is dropped and the scan goes on from that next command.
        if (d.header != kDataHeader) continue;
        DrawPacketInfo p;
        p.offset = c.offset;
        for (uint32_t w : c.data) {
            if ((w >> 24) == 0x23) {
                p.has_setup = true;
                p.setup = w;
            } else if ((w >> 24) == 0x24) {
                // The low 24 bits are the count, so 0x24000006 gives 6. If the block holds several
                // such words, the last one wins.
                p.count = w & 0x00FFFFFFu;
            }
        }
        p.data = d.data;
        out.push_back(std::move(p));
        // Steps over the data block just consumed, so it is not tried as a command.
        ++i;
    }
    return out;
}

std::vector<DrawPacketInfo> DecodeDrawPackets(const std::vector<uint32_t>& words) {
    return DecodeDrawPackets(words.data(), words.size());
}

std::vector<uint32_t> PacketElements(const DrawPacketInfo& packet, uint32_t index_size, uint32_t vertex_words) {
    std::vector<uint32_t> e;
    for (uint32_t i = 0; i < packet.count; ++i) {
        if (vertex_words) {
            const size_t at = size_t{i} * vertex_words;
            // A vertex past the end of the data becomes kNone, so the result still has
            // packet.count elements and the shortfall shows up in a comparison.
            e.push_back(at < packet.data.size() ? packet.data[at] : kNone);
        } else if (index_size == 4) {
            e.push_back(i < packet.data.size() ? packet.data[i] : kNone);
        } else {
            // Two 16-bit indices share a word, low half first: i = 3 reads the high half of word
            // 1. An index whose word is absent comes out as 0xFFFF, the half of kNone.
            const size_t w = i / 2;
            const uint32_t word = w < packet.data.size() ? packet.data[w] : kNone;
            e.push_back(i % 2 ? word >> 16 : word & 0xFFFFu);
        }
    }
    return e;
}

std::vector<Primitive> PrimitivesOf(uint32_t type, const std::vector<uint32_t>& e) {
    std::vector<Primitive> out;
    const size_t n = e.size();
    switch (type) {
    case 1:
        for (size_t i = 0; i < n; ++i) out.push_back({e[i], kNone, kNone});
        break;
    case 2:
        for (size_t i = 0; i + 1 < n; i += 2) out.push_back({e[i], e[i + 1], kNone});
        break;
    case 3:
        for (size_t i = 0; i + 1 < n; ++i) out.push_back({e[i], e[i + 1], kNone});
        break;
    case 4:
        // Leftover elements that do not fill a triangle are dropped: 7 elements give 2 triangles.
        for (size_t i = 0; i + 2 < n; i += 3) out.push_back({e[i], e[i + 1], e[i + 2]});
        break;
    case 5:
        // Odd triangles swap their first two vertices to keep the winding: elements 0, 1, 2, 3
        // give {0, 1, 2} and {2, 1, 3}.
        for (size_t i = 0; i + 2 < n; ++i)
            out.push_back(i % 2 ? Primitive{e[i + 1], e[i], e[i + 2]} : Primitive{e[i], e[i + 1], e[i + 2]});
        break;
    case 6:
        for (size_t i = 1; i + 1 < n; ++i) out.push_back({e[0], e[i], e[i + 1]});
        break;
    default: break;
    }
    return out;
}

std::vector<Primitive> RebuildPrimitives(uint32_t type, const std::vector<DrawPacketInfo>& packets,
                                         uint32_t index_size, uint32_t vertex_words) {
    std::vector<Primitive> out;
    for (const DrawPacketInfo& p : packets) {
        // The strip parity and the fan centre start afresh with every packet, so a split draw
        // matches the whole one only if its batches repeat the shared vertices and strips resume
        // on an even triangle.
        const std::vector<Primitive> one = PrimitivesOf(type, PacketElements(p, index_size, vertex_words));
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

std::vector<G3DrawPacketInfo> DecodeG3DrawPackets(const std::vector<uint32_t>& w, size_t* fillers) {
    std::vector<G3DrawPacketInfo> out;
    size_t lone = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        if ((w[i] >> 24) == 0xEE) {
            ++lone;
            continue;
        }
        // The length test stands before the read of w[i + 2], which could otherwise run past the
        // end.
        if (w[i] != nivra::kG3PortHeader || i + 6 > w.size() || w[i + 2] != nivra::kG3TargetDraw) continue;
        const size_t count = w[i + 1];
        const size_t first = i + nivra::kG3PortHeaderWords;
        // A block needs room for the format and primitive words and must lie wholly inside the
        // stream.
        if (count < 2 || first + count > w.size()) continue;
        G3DrawPacketInfo p;
        p.offset = i;
        p.format_word = w[first];
        p.primitive_word = w[first + 1];
        const uint32_t close = p.primitive_word | nivra::kG3PrimitiveClose;
        // Vertex words run up to the first closing word, or to the end of the block if there is
        // none; a second closing word is thus left out of data.
        size_t k = first + 2;
        const size_t end = first + count;
        while (k < end && w[k] != close) p.data.push_back(w[k++]);
        p.words = end - i;
        out.push_back(std::move(p));
        // The loop's own increment then lands on the first word after the block, so the lone count
        // takes in no word of an accepted block.
        i = end - 1;
    }
    if (fillers) *fillers = lone;
    return out;
}

}  // namespace nivra_test
