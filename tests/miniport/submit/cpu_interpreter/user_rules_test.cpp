// The inline table of what a user buffer may write against the rules as
// written, over every register offset of the lower window and on both
// roads: the CPU interpreter's checks and Render's scan of the engine road.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "miniport/submit/cpu_interpreter.h"
#include "miniport/submit/user_commands.h"
#include "nivra/command_words.h"

namespace {

using namespace nivra;

// Values each write is tried with: plain data, every select a user buffer
// may make, and the driver's own ring-control select.
const uint32_t kValues[] = {0x12345678u, kCmdSelectIdle, kCmdSelectFence, 0x00FE0000u, kCmdSelectRingControl};

// What the scan must answer for a write to `reg` on the engine road, the
// buffer having selected the idle port (whose data words are free).
bool ScanAllows(uint32_t reg, uint32_t value) {
    if (reg == kCmdPortData) return true;
    return UserRegisterAllowed(reg, value);
}

struct Scanned {
    bool ok;
    bool data;  // the value word at `value_at` is marked as patchable
};

Scanned Scan(const std::vector<uint32_t>& w, uint32_t value_at) {
    std::vector<uint8_t> data_words((w.size() + 7) / 8, 0);
    const UserScanResult r = UserCommandScan(nullptr, w.data(), uint32_t(w.size()), data_words.data());
    return {r.stop == kUserScanOk, UserDataWord(data_words.data(), value_at)};
}

// The idle port selected first (an end block), then `packet`.
std::vector<uint32_t> AfterIdleSelect(std::initializer_list<uint32_t> packet) {
    std::vector<uint32_t> w = {kCmdFormPairs, 1, 0, kCmdFiller, kCmdPortSelect, kCmdSelectIdle, kCmdFiller, kCmdFiller};
    w.insert(w.end(), packet);
    return w;
}

TEST(UserRegisterTable, MatchesTheRulesOverTheWholeWindow) {
    for (uint32_t reg = 0; reg <= 0xFFFF; ++reg) {
        const bool any = UserRegisterTakesAnyValue(reg);
        ASSERT_EQ(UserRegisterTakesAnyValueFast(reg), any) << std::hex << reg;
        for (uint32_t value : kValues) {
            const bool allowed = UserRegisterAllowed(reg, value);
            ASSERT_EQ(UserRegisterAllowedFast(reg, value), allowed) << std::hex << reg << " " << value;
            // The CPU road.
            ASSERT_EQ(CpuWriteAllowed(kCpuBufferUser, reg, value), allowed) << std::hex << reg << " " << value;
            UserWriteRules rules = UserRulesFor(nullptr);
            ASSERT_EQ(UserWriteAllowed(rules, reg, value), allowed && reg != kCmdPortData)  // nothing selected yet
                << std::hex << reg << " " << value;
            rules.selected = kCmdSelectIdle;
            ASSERT_EQ(UserWriteAllowed(rules, reg, value), allowed) << std::hex << reg << " " << value;

            // The engine road: a register pair, whose value word a patch may
            // replace only when the register takes any value.
            const Scanned pair = Scan(AfterIdleSelect({kCmdFormPairs, 1, 0, kCmdFiller, reg, value, kCmdFiller,
                                                       kCmdFiller}),
                                      13);
            ASSERT_EQ(pair.ok, ScanAllows(reg, value)) << std::hex << reg << " " << value;
            ASSERT_EQ(pair.data, pair.ok && any) << std::hex << reg << " " << value;
            // Counted values to one register (the header names its low 16 bits).
            const Scanned stream = Scan(AfterIdleSelect({CmdHeader(kCmdFormStream, reg), 5, 0, 0, value, value, value,
                                                         value, value, kCmdFiller, kCmdFiller, kCmdFiller}),
                                        16);
            ASSERT_EQ(stream.ok, ScanAllows(reg, value)) << std::hex << reg << " " << value;
            ASSERT_EQ(stream.data, stream.ok && any) << std::hex << reg << " " << value;
            // An open stream to one register after the header's own write.
            const Scanned tail =
                Scan(AfterIdleSelect({CmdHeader(kCmdFormStreamTail, reg), kCmdPortSelect, kCmdSelectIdle,
                                      kCmdFiller, value, kCmdFiller, value}),
                     12);
            ASSERT_EQ(tail.ok, ScanAllows(reg, value)) << std::hex << reg << " " << value;
            ASSERT_FALSE(tail.data);  // an open stream's words are never patched
        }
    }
    // Register words beyond the window alias no allowed register.
    for (uint32_t reg : {0x10000u, 0x12000u, 0x1041Cu, 0x80000C00u, 0xFFFFFFFCu}) {
        EXPECT_FALSE(UserRegisterTakesAnyValueFast(reg)) << std::hex << reg;
        EXPECT_FALSE(UserRegisterAllowedFast(reg, kCmdSelectIdle)) << std::hex << reg;
        EXPECT_FALSE(Scan(AfterIdleSelect({kCmdFormPairs, 1, 0, kCmdFiller, reg, 0, kCmdFiller, kCmdFiller}), 13).ok)
            << std::hex << reg;
    }
}

// Counted runs mark exactly their own value words, across byte edges of
// the map.
TEST(UserRegisterTable, CountedRunsMarkTheirValueWords) {
    for (uint32_t count = 0; count <= 21; ++count) {
        std::vector<uint32_t> w = {CmdHeader(kCmdFormStream, 0x2100), count, 0, 0};
        w.resize(4 + CmdValuesPayloadWords(count), 7);
        w.insert(w.end(), {kCmdFormPairs, 1, 0, kCmdFiller, 0x2104, 9, kCmdFiller, kCmdFiller});
        std::vector<uint8_t> data_words((w.size() + 7) / 8, 0);
        ASSERT_EQ(UserCommandScan(nullptr, w.data(), uint32_t(w.size()), data_words.data()).stop, kUserScanOk);
        for (uint32_t i = 0; i < w.size(); ++i) {
            const bool value = (i >= 4 && i < 4 + count) || i == w.size() - 3;
            EXPECT_EQ(UserDataWord(data_words.data(), i), value) << "count " << count << " word " << i;
        }
    }
}

}  // namespace
