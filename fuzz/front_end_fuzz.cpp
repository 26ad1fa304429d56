// Compiles arbitrary token streams of each pixel-shader version through
// the table-driven front end: the compile must answer a state or none,
// never crash, read past the stream or leave blocks behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "layer/core/host_services.h"
#include "layer/shader/frontend/fe_front.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScFrontEnd* fe = [] {
        HostCreateHeap();
        return ScFeNewObject(12);
    }();
    if (!fe || size < 1) return 0;
    static const uint32_t kVersions[8] = {0xFFFF0100, 0xFFFF0101, 0xFFFF0103, 0xFFFF0104,
                                          0xFFFF0200, 0xFFFF0300, 0xFFFF0105, 0xFFFE0200};
    std::vector<uint32_t> tokens(1 + (size - 1) / 4);
    tokens[0] = kVersions[data[0] & 7];
    if (size > 1) std::memcpy(tokens.data() + 1, data + 1, ((size - 1) / 4) * 4);
    const LONG before = ScFeLiveBlockCount();
    const ScFeShaderDesc d = {0, reinterpret_cast<const ULONG*>(tokens.data()), ULONG(tokens.size() * 4)};
    ScFeCompileState* s = ScFrontEndCompileOn(fe, &d);
    if (s) ScFreeCompileState(fe, s);
    if (ScFeLiveBlockCount() != before) std::abort();
    return 0;
}
