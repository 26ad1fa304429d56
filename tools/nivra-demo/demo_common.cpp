/*
 * Holds the reporting and user-memory helpers shared by the parts of the road. Check reports a
 * failure and adds it to the count in Demo but does not end the run, so a caller that cannot go on
 * must act on the returned value.
 */
#include <cstdio>
#include <utility>

#include "platform/base/userguard.h"
#include "platform/chip/chip_model.h"
#include "tools/nivra-demo/demo.h"

namespace demo {

void Section(const char* title) { std::printf("\n== %s\n", title); }

std::string Status(NTSTATUS status) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(status));
    return buf;
}

bool Check(Demo& d, bool ok, const char* what, NTSTATUS status) {
    if (ok) return true;
    ++d.failures;
    if (status != STATUS_SUCCESS) {
        std::printf("FAILED: %s (status %s)\n", what, Status(status).c_str());
    } else {
        std::printf("FAILED: %s\n", what);
    }
    return false;
}

// Where the chip's frame buffer sits on the bus (0 when it has none).
uint64_t FrameBufferBus(const plat::ChipModel* chip) {
    for (const plat::ChipBarConfig& bar : chip->Config().bars) {
        if (bar.kind == plat::ChipBarKind::FrameBuffer) return bar.base;
    }
    return 0;
}

UserWords::UserWords(std::vector<uint32_t> words) : words_(std::move(words)) {
    // Registered after the move, by the address of the member's own storage, so that the
    // destructor can remove the same range by that address.
    if (!words_.empty()) plat::UserRangeAdd(words_.data(), words_.size() * 4, plat::USER_READ);
}

UserWords::~UserWords() {
    if (!words_.empty()) plat::UserRangeRemove(words_.data());
}

}  // namespace demo
