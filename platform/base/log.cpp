// Debug output capture and the debugger-stop hook.
#include "platform/base/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat {
namespace {

// Collects log lines and debugger stops in two separate lists under one mutex; each grows until
// its own clear function runs. The printf-style functions format first and then go through
// LogWrite, which stores the line. Readers receive copies, so later writes do not change what they
// hold.
struct LogState {
    std::mutex mu;
    std::vector<LogLine> lines;
    std::vector<std::string> stops;
};

LogState& State() {
    // Never deleted, so logging from a static destructor at exit still finds a valid mutex and
    // lists.
    static LogState* s = new LogState;
    return *s;
}

bool EchoEnabled() {
    // Read again for each line or stop, so a changed variable takes effect at the next one.
    const char* v = std::getenv("NIVRA_LOG");
    return v && std::strcmp(v, "1") == 0;
}

const char* SourceName(LogSource source) {
    switch (source) {
    case LogSource::Kernel: return "kernel";
    case LogSource::User: return "user";
    case LogSource::Platform: return "platform";
    }
    return "?";
}

}  // namespace

void LogWrite(LogSource source, const std::string& text) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.lines.push_back(LogLine{source, text});
    // Echoing under the lock keeps prefix, text and newline of one line together and in stored
    // order.
    if (EchoEnabled()) {
        std::fprintf(stderr, "[%s] %s", SourceName(source), text.c_str());
        if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
    }
}

void LogVPrintf(LogSource source, const char* fmt, va_list ap) {
    if (!fmt) return;
    // The measuring pass consumes its argument list, so it works on a copy and leaves ap for the
    // second pass.
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) return;
    // One extra byte holds the terminator: "abc" measures 3, is formatted into 4 bytes and is
    // trimmed back to 3.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), fmt, ap);
    text.resize(static_cast<size_t>(n));
    LogWrite(source, text);
}

void LogPrintf(LogSource source, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    LogVPrintf(source, fmt, ap);
    va_end(ap);
}

std::vector<LogLine> LogLines() {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.lines;
}

bool LogContains(const std::string& needle) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    // The needle must lie within a single stored line; text split over two writes is not found.
    for (const LogLine& l : s.lines)
        if (l.text.find(needle) != std::string::npos) return true;
    return false;
}

void LogClear() {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.lines.clear();
}

void DebuggerStop(const char* reason) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    // A null reason is stored as an empty string, so the stop still counts.
    s.stops.emplace_back(reason ? reason : "");
    if (EchoEnabled()) std::fprintf(stderr, "[debugger] stop: %s\n", reason ? reason : "");
}

size_t DebuggerStopCount() {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.stops.size();
}

std::vector<std::string> DebuggerStops() {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.stops;
}

void DebuggerStopsClear() {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.stops.clear();
}

}  // namespace plat
