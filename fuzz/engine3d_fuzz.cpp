// Arbitrary words through the 3D port of the chip model's generation-4
// engine: selects and data of every kind (register banks, loads, draw
// commands and their data, the viewport block), with the render target
// from the binding or from whatever the image words say. The engine must
// log what it cannot run and never read or write outside the simulated
// memory (the sanitizers watch the rest of the process). The seeds reach
// the vertex program (its loads, program and input words), dither and fog
// of w.
//
// Input: byte 0 bit 0 binds a 64x64 target (else the image words say it),
// then records of five bytes: a byte whose bit 0 picks the data register
// (else the select register) and a 32-bit little-endian value.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/base/log.h"
#include "tools/chip3d_rig/chip3d_rig.h"

namespace {

struct Rig : chip3d_rig::Rig {
    // Small video memory: a target the image words describe stays cheap to fill.
    static plat::ChipConfig Config() {
        plat::ChipConfig config = Gen4Config();
        config.memory_size = 4u << 20;
        return config;
    }
    // No bus trace: nothing reads it, and it would grow input after input.
    Rig() : chip3d_rig::Rig(Config()) { chip->TraceEnable(false); }
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Rig& rig = TheRig();
    if (!rig.ok() || size < 1) return 0;
    // The engines start afresh for each input; the rest of the chip (its
    // configuration, VGA state and register window, which the input reaches
    // only through the engine's port) is set up once.
    rig.eng->Reset();
    plat::Engine3dBinding b;
    if (data[0] & 1) {
        b.has_target = true;
        b.target.offset = 0x10000;
        b.target.pitch = 64 * 4;
        b.target.width = b.target.height = 64;
    }
    rig.eng->Bind3d(b);
    constexpr size_t kRecord = 5, kMaxRecords = 4096;
    for (size_t i = 1, n = 0; i + kRecord <= size && n < kMaxRecords; i += kRecord, ++n) {
        uint32_t value;
        std::memcpy(&value, data + i + 1, 4);
        plat::RegWrite32(rig.window + ((data[i] & 1) ? plat::kEngRegTableData : plat::kEngRegReadAddress), value);
    }
    // The last draw's data end with a select.
    plat::RegWrite32(rig.window + plat::kEngRegReadAddress, plat::kEng3dSelectRegisters);
    // What the input logged goes with it: each input frees what it made.
    rig.eng->ClearFaults();
    plat::LogClear();
    return 0;
}
