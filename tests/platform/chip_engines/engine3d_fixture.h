// 3D engine tests on a small render target: 8 x 8 A8R8G8B8 pixels at
// 0x20000 with a pitch of 16 pixels, so a guard of kGuard words lies right
// of it and in the rows above and below; image words written through their
// banks.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <set>
#include <utility>

#include "nivra/g4_engine_words.h"
#include "platform/chip/engine3d.h"
#include "tests/platform/chip_engines/engines_fixture.h"

namespace engines_test {
namespace e3d {

constexpr uint32_t kTarget = 0x20000;  // video-memory offset of the render target
constexpr uint32_t kPitch = 64;        // 16 pixels; the target is narrower, so a guard lies right of it
constexpr uint32_t kSize = 8;          // an 8 x 8 target
constexpr uint32_t kGuard = 0xA5A5A5A5u;

using Pixel = std::pair<int, int>;
using Coverage = std::set<Pixel>;

// Pixels (x, y) with x0 <= x < x1 and y0 <= y < y1 inside the target: the
// centres a rectangle covers under the top-left rule.
inline Coverage RectCoverage(float x0, float y0, float x1, float y1) {
    Coverage c;
    for (int y = 0; y < int(kSize); ++y)
        for (int x = 0; x < int(kSize); ++x)
            if (x >= x0 && x < x1 && y >= y0 && y < y1) c.insert({x, y});
    return c;
}

class Engine3dFixture : public EnginesTest {
public:
    // Image words by number: each goes as its bank's register.
    void Image(std::initializer_list<std::pair<uint32_t, uint32_t>> words) {
        for (const auto& w : words) {
            W(0x43C, plat::kEng3dSelectRegisters + nivra::G4BankOf(w.first));
            W(0x440, nivra::G4NumberOf(w.first) << 24 | w.second);
        }
    }

    // The engine on, the target cleared to kGuard and bound by its image
    // words as render target 0 (A8R8G8B8), every channel written.
    void TargetByWords() {
        eng->Enable3d();
        ASSERT_TRUE(eng->Has3d());
        Clear();
        Image({{nivra::kG4WordRenderTarget + nivra::kG4SurfAddressLow, kTarget},
               {nivra::kG4WordRenderTarget + nivra::kG4SurfAddressHigh, 0},
               {nivra::kG4WordRenderTarget + nivra::kG4SurfPitch, kPitch},
               {nivra::kG4WordRenderTarget + nivra::kG4SurfSize, kSize | kSize << 12},
               {nivra::kG4WordRenderTarget + nivra::kG4SurfFormat, 0x2030 | nivra::kG4SurfBound},
               {0x53, 0xF}});
    }

    // A draw packet's command words (a set-up word first when given) and its
    // data; the data end at the next select.
    void Draw(const Words& data, uint32_t count, uint32_t setup = 0) {
        W(0x43C, plat::kEng3dSelectCommands);
        if (setup) W(0x440, 0x23000000u | setup);
        W(0x440, 0x24000000u | count);
        W(0x43C, plat::kEng3dSelectData);
        for (uint32_t w : data) W(0x440, w);
        W(0x43C, plat::kEng3dSelectRegisters);
    }

    uint32_t* Row(int y) { return reinterpret_cast<uint32_t*>(chip->FrameBuffer() + kTarget + y * kPitch); }
    // The target and the rows around it: kGuard everywhere.
    void Clear() {
        for (uint32_t i = 0; i < (kSize + 2) * kPitch / 4; ++i)
            reinterpret_cast<uint32_t*>(chip->FrameBuffer() + kTarget - kPitch)[i] = kGuard;
    }
    uint32_t At(int x, int y) { return Row(y)[x]; }
    Coverage Covered() {
        Coverage c;
        for (int y = 0; y < int(kSize); ++y)
            for (int x = 0; x < int(kSize); ++x)
                if (At(x, y) != kGuard) c.insert({x, y});
        return c;
    }
    bool GuardIntact() {
        const uint32_t* all = reinterpret_cast<const uint32_t*>(chip->FrameBuffer() + kTarget - kPitch);
        for (uint32_t y = 0; y < kSize + 2; ++y)
            for (uint32_t x = 0; x < kPitch / 4; ++x) {
                const bool inside = y >= 1 && y <= kSize && x < kSize;
                if (!inside && all[y * kPitch / 4 + x] != kGuard) return false;
            }
        return true;
    }
};

}  // namespace e3d
}  // namespace engines_test
