// Feeds arbitrary text to the registry loader that reads the demonstration's
// option files: it must reject or load, never crash or leak.
#include <cstddef>
#include <cstdint>
#include <string>
#include "platform/base/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::RegClearAll();
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    plat::RegLoadText(text, &error);
    plat::RegClearAll();
    return 0;
}
