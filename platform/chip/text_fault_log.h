// The faults an engine model keeps as text: each one is logged under the
// engine's name and kept, up to a limit, for the tests to read.
#pragma once
#include <string>
#include <vector>

namespace plat {

struct TextFaultLog {
    static constexpr size_t kLimit = 256;

    explicit TextFaultLog(const char* engine_name) : engine(engine_name) {}
    void Add(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    std::string Text() const;  // one line per fault

    const char* engine;
    std::vector<std::string> entries;
};

}  // namespace plat
