// Debug output capture (DbgPrint, OutputDebugStringA) and the debugger-stop
// hook. Lines are kept in order with their source so tests can assert on
// them; NIVRA_LOG=1 in the environment echoes them to stderr as well.
#pragma once
#include <cstdarg>
#include <string>
#include <vector>

namespace plat {

enum class LogSource { Kernel, User, Platform };

struct LogLine {
    LogSource source;
    std::string text;
};

void LogWrite(LogSource source, const std::string& text);
void LogPrintf(LogSource source, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void LogVPrintf(LogSource source, const char* fmt, va_list ap);

std::vector<LogLine> LogLines();
bool LogContains(const std::string& needle);
void LogClear();

// Stand-in for a breakpoint: records that the code "stops in the debugger"
// with a reason and returns, so execution goes on.
void DebuggerStop(const char* reason);
size_t DebuggerStopCount();
std::vector<std::string> DebuggerStops();
void DebuggerStopsClear();

}  // namespace plat
