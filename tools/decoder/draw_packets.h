// The draw packets of a command stream and the primitives they draw: finds
// each draw command with its data block and rebuilds, per packet, the list
// of primitives by the rules of the primitive type, so that a draw split
// into batches can be compared with the same draw in one packet.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nivra_test {

struct DrawPacketInfo {
    size_t offset = 0;          // word index of the command block
    bool has_setup = false;     // a set-up word came before the draw command
    uint32_t setup = 0;
    uint32_t count = 0;         // vertices or indices of the draw command
    std::vector<uint32_t> data; // the data block
};

// Every draw packet of the words, in order (other packets are skipped).
std::vector<DrawPacketInfo> DecodeDrawPackets(const uint32_t* words, size_t count);
std::vector<DrawPacketInfo> DecodeDrawPackets(const std::vector<uint32_t>& words);

// The elements of a packet: its indices (index_size 2 or 4) or, for vertex
// data of `vertex_words` words each, the first word of every vertex (the
// tests put a vertex's number there).
std::vector<uint32_t> PacketElements(const DrawPacketInfo& packet, uint32_t index_size, uint32_t vertex_words);

// A primitive as the element numbers of its vertices (unused ones 0xFFFFFFFF);
// strip triangles are put back in the winding of the first triangle.
using Primitive = std::array<uint32_t, 3>;
// The primitives `type` (Direct3D primitive type 1-6) draws from the elements.
std::vector<Primitive> PrimitivesOf(uint32_t type, const std::vector<uint32_t>& elements);
// The primitives of all packets, each packet assembled on its own.
std::vector<Primitive> RebuildPrimitives(uint32_t type, const std::vector<DrawPacketInfo>& packets,
                                         uint32_t index_size, uint32_t vertex_words);

// A generation-3 draw packet: a counted block of the table port with the
// draw target (nivra/g3_engine_words.h) holding the vertex-format and
// primitive words, the vertex words, the closing primitive word (twice when
// the packet would otherwise end off an 8-byte boundary).
struct G3DrawPacketInfo {
    size_t offset = 0;      // word index of the block header
    size_t words = 0;       // words of the block up to its last counted word
    uint32_t format_word = 0;
    uint32_t primitive_word = 0;
    std::vector<uint32_t> data;  // the vertex words
};
// Every generation-3 draw packet of the words, and the primitive words
// found outside every block (counted in *fillers).
std::vector<G3DrawPacketInfo> DecodeG3DrawPackets(const std::vector<uint32_t>& words, size_t* fillers = nullptr);

}  // namespace nivra_test
