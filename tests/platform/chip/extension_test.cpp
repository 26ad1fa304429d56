/*
 * Exercises the ways outside code extends a chip model: hooks on VGA registers, handlers on MMIO
 * ranges, components the chip owns, factories that run when a chip is created, and attachment to
 * the bus. A hook or handler returns true to take an access itself and false to pass it on, in the
 * end to the chip's own register store. Most callbacks capture test locals by reference, so they
 * must not be called once those locals are gone.
 */
#include <vector>

#include "tests/platform/chip/chip_fixture.h"

namespace {

using plat::VgaFile;

TEST_F(ChipTest, VgaHooksSeeWritesAndCanAnswerReads) {
    Create();
    std::vector<std::pair<uint8_t, uint8_t>> seen;
    const auto id = chip->AddVgaHook(
        VgaFile::Crtc, 0x38, 0x39,
        [](uint8_t index, uint8_t* value) {
            if (index != 0x39) return false;
            *value = 0xC3;
            return true;
        },
        [&](uint8_t index, uint8_t value) {
            seen.emplace_back(index, value);
            return index == 0x39;  // 0x39 is consumed, 0x38 stored
        });

    // The low byte is the index and the high byte the data, so 0x4838 writes 0x48 to index 0x38.
    // The write hook sees it and returns false, so the chip stores it too.
    plat::PortOut16(0x3D4, 0x4838);
    plat::PortOut8(0x3D4, 0x39);
    plat::PortOut8(0x3D5, 0x11);
    plat::PortOut16(0x3D4, 0x773A);  // outside the range
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(uint8_t{0x38}, uint8_t{0x48}));
    EXPECT_EQ(seen[1], std::make_pair(uint8_t{0x39}, uint8_t{0x11}));
    EXPECT_EQ(chip->Vga(VgaFile::Crtc, 0x38), 0x48);
    EXPECT_EQ(chip->Vga(VgaFile::Crtc, 0x39), 0x00);
    EXPECT_EQ(chip->Vga(VgaFile::Crtc, 0x3A), 0x77);

    // The write of 0x773A left index 0x3A selected, so the index has to be set again before each
    // read.
    plat::PortOut8(0x3D4, 0x39);
    EXPECT_EQ(plat::PortIn8(0x3D5), 0xC3);
    plat::PortOut8(0x3D4, 0x38);
    EXPECT_EQ(plat::PortIn8(0x3D5), 0x48);  // the read hook passes

    chip->RemoveHook(id);
    // Index 0x39 stays selected after this write, which is why the last read needs no index write
    // of its own.
    plat::PortOut16(0x3D4, 0x2239);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(chip->Vga(VgaFile::Crtc, 0x39), 0x22);
    EXPECT_EQ(plat::PortIn8(0x3D5), 0x22);
}

TEST_F(ChipTest, HooksWatchEveryRegisterFile) {
    Create();
    ASSERT_NE(MapWindow(), nullptr);
    struct Case {
        VgaFile file;
        uint8_t index;
        void (*write)(uint8_t* window);
    };
    const Case cases[] = {
        {VgaFile::Sequencer, 0x2A, [](uint8_t*) { plat::PortOut16(0x3C4, 0x102A); }},
        {VgaFile::Graphics, 0x05, [](uint8_t* w) { plat::RegWrite16(w + 0x83CE, 0x1005); }},
        {VgaFile::Attribute, 0x10,
         [](uint8_t*) {
             // Reading 0x3DA sets the attribute flip-flop to expect an index. The 0x30 then
             // selects register 0x10 with bit 0x20 set, and the 0x10 after it is the data.
             plat::PortIn8(0x3DA);
             plat::PortOut8(0x3C0, 0x30);
             plat::PortOut8(0x3C0, 0x10);
         }},
        {VgaFile::Misc, 0, [](uint8_t* w) { plat::RegWrite8(w + 0x83C2, 0x10); }},
    };
    for (const Case& c : cases) {
        int hits = 0;
        const auto id = chip->AddVgaHook(c.file, c.index, c.index, nullptr, [&](uint8_t index, uint8_t value) {
            EXPECT_EQ(index, c.index);
            EXPECT_EQ(value, 0x10);
            ++hits;
            return false;
        });
        c.write(window);
        EXPECT_EQ(hits, 1) << int(c.file);
        EXPECT_EQ(chip->Vga(c.file, c.index), 0x10);
        // The hook refers to hits, which ends with this pass of the loop, so it is removed here.
        chip->RemoveHook(id);
    }
    // A read hook on input status 1 replaces the toggling default.
    chip->AddVgaHook(VgaFile::InputStatus, 1, 1,
                     [](uint8_t, uint8_t* v) {
                         *v = 0x08;
                         return true;
                     },
                     nullptr);
    EXPECT_EQ(plat::PortIn8(0x3DA), 0x08);
    EXPECT_EQ(plat::PortIn8(0x3DA), 0x08);
}

TEST_F(ChipTest, MmioHandlersOwnTheirRangeAndCanFallThrough) {
    Create();
    ASSERT_NE(MapWindow(), nullptr);
    uint32_t written = 0;
    const auto outer = chip->AddMmioHandler(
        0x9000, 0x90FF,
        [](uint32_t off, unsigned width, uint32_t* v) {
            *v = 0xA0000000 | off;
            return true;
        },
        [&](uint32_t off, unsigned width, uint32_t v) {
            written = v;
            return true;
        });
    // A later handler inside the range is asked first; it passes on 0x9004.
    const auto inner = chip->AddMmioHandler(
        0x9004, 0x9007,
        [](uint32_t off, unsigned width, uint32_t* v) {
            // The width arrives in bits: the 16-bit read at 0x9006 yields 16. The 32-bit read at
            // 0x9004 gets false here and falls to the outer handler, which answers 0xA0000000 |
            // 0x9004.
            if (off != 0x9006) return false;
            *v = width;
            return true;
        },
        nullptr);

    EXPECT_EQ(plat::RegRead32(window + 0x9000), 0xA0009000u);
    EXPECT_EQ(plat::RegRead32(window + 0x9004), 0xA0009004u);
    EXPECT_EQ(plat::RegRead16(window + 0x9006), 16u);
    plat::RegWrite32(window + 0x9010, 0x55);
    EXPECT_EQ(written, 0x55u);
    EXPECT_EQ(chip->Register(0x9010), 0u);  // consumed

    chip->RemoveHook(outer);
    chip->RemoveHook(inner);
    plat::RegWrite32(window + 0x9010, 0x66);
    EXPECT_EQ(plat::RegRead32(window + 0x9010), 0x66u);
    EXPECT_EQ(written, 0x55u);
}

// Reports through pointers to the test's locals, because the object itself is gone by the time its
// destruction is checked. Those locals must outlive the chip.
struct CountingComponent : plat::ChipComponent {
    uint64_t* ticks;
    int* resets;
    bool* destroyed;
    CountingComponent(uint64_t* t, int* r, bool* d) : ticks(t), resets(r), destroyed(d) {}
    ~CountingComponent() override { *destroyed = true; }
    void Step(uint32_t n) override { *ticks += n; }
    void Reset() override { ++*resets; }
};

TEST_F(ChipTest, ComponentsStepResetAndDieWithTheChip) {
    Create();
    uint64_t ticks = 0;
    int resets = 0;
    bool destroyed = false;
    auto* c = chip->AddComponent(std::make_unique<CountingComponent>(&ticks, &resets, &destroyed));
    EXPECT_EQ(chip->FindComponent<CountingComponent>(), c);
    // Step without an argument advances by one, so the two calls give 1 + 4 = 5 ticks, in the
    // component and in the chip's own counter alike.
    chip->Step();
    chip->Step(4);
    EXPECT_EQ(ticks, 5u);
    EXPECT_EQ(chip->Ticks(), 5u);
    chip->Reset();
    EXPECT_EQ(resets, 1);
    plat::ChipDestroy(chip);
    chip = nullptr;
    EXPECT_TRUE(destroyed);
}

// A component whose hook must be gone before the chip is.
struct HookedComponent : plat::ChipComponent {
    plat::ChipModel* chip;
    plat::ChipModel::HookId id;
    explicit HookedComponent(plat::ChipModel* c) : chip(c) {
        id = chip->AddVgaHook(VgaFile::Sequencer, 0, 0xFF, nullptr, nullptr);
    }
    // Calls back into the chip, so the chip has to destroy its components while its hooks can
    // still be removed.
    ~HookedComponent() override { chip->RemoveHook(id); }
};

int g_factory_calls = 0;
void AddHooked(plat::ChipModel* chip) {
    ++g_factory_calls;
    chip->AddComponent(std::make_unique<HookedComponent>(chip));
}

TEST_F(ChipTest, FactoriesAddComponentsToEveryCreatedChip) {
    g_factory_calls = 0;
    plat::ChipRegisterComponentFactory(AddHooked);
    // The second registration of the same function adds nothing: the chip below causes one call,
    // and a single unregister is enough to stop further ones.
    plat::ChipRegisterComponentFactory(AddHooked);  // once
    chip = plat::ChipCreate(plat::ChipConfig());
    EXPECT_TRUE(chip->Attached());
    EXPECT_EQ(g_factory_calls, 1);
    EXPECT_NE(chip->FindComponent<HookedComponent>(), nullptr);
    plat::ChipDestroy(chip);
    plat::ChipUnregisterComponentFactory(AddHooked);
    chip = plat::ChipCreate(plat::ChipConfig());
    EXPECT_EQ(g_factory_calls, 1);
    EXPECT_EQ(chip->FindComponent<HookedComponent>(), nullptr);
}

TEST_F(ChipTest, AttachAndDetachControlTheBus) {
    plat::ChipModel standalone{plat::ChipConfig()};
    EXPECT_FALSE(standalone.Attached());
    uint32_t v = 0;
    // The return value is the number of bytes read: 0 while no device answers on bus 1, 4 once the
    // chip is attached.
    EXPECT_EQ(HalGetBusDataByOffset(PCIConfiguration, 1, 0, &v, 0, 4), 0u);
    standalone.Attach();
    EXPECT_EQ(HalGetBusDataByOffset(PCIConfiguration, 1, 0, &v, 0, 4), 4u);
    standalone.Detach();
    EXPECT_EQ(HalGetBusDataByOffset(PCIConfiguration, 1, 0, &v, 0, 4), 0u);
}

}  // namespace
