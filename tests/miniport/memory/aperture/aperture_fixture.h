// A started adapter of a chosen chip, and aperture requests as the private
// control interface hands them to ChipOps slots 53 and 54.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "miniport/memory/aperture.h"
#include "miniport/core/chip_ops.h"
#include "nivra/chip_ids.h"
#include "platform/base/registry.h"
#include "platform/chip/engines.h"
#include "tests/support/started_adapter.h"

namespace aperture_test {

using nivra_test::ChipWithBars;

class ApertureTest : public nivra_test::StartedAdapterTest {
protected:
    static ApertureRequest Request(uint32_t pages) {
        ApertureRequest r;
        std::memset(&r, 0, sizeof(r));
        r.page_count = pages;
        r.cache_type = MmWriteCombined;
        return r;
    }
    bool Map(ApertureRequest* r, uint32_t mode) { return Ctx()->chip_ops.aperture_map(Ctx(), r, mode); }
    bool Release(ApertureRequest* r) { return Ctx()->chip_ops.aperture_release(Ctx(), r); }
    plat::ChipEngines* Engines() {
        if (!plat::ChipEnginesOf(chip)) plat::ChipAddEngines(chip);
        return plat::ChipEnginesOf(chip);
    }
    // What the chip sees at aperture page `index`: the physical page, or 0
    // when the page is not mapped.
    uint64_t ChipPage(uint32_t index) {
        uint64_t phys = 0;
        const uint64_t bus = chip->Config().aperture_base + uint64_t{index} * 4096;
        return Engines()->ApertureTranslate(bus, &phys) ? phys : 0;
    }
};

}  // namespace aperture_test
