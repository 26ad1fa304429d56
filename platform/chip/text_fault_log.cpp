/*
 * Formats a fault into at most 255 characters, cutting longer text; once kLimit entries are kept,
 * further faults are still logged but no longer stored.
 */
#include "platform/chip/text_fault_log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/base/log.h"

namespace plat {

void TextFaultLog::Add(const char* fmt, ...) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    LogPrintf(LogSource::Platform, "%s: %s", engine, text);
    if (entries.size() < kLimit) entries.emplace_back(text);
}

std::string TextFaultLog::Text() const {
    std::string text;
    for (const std::string& f : entries) text += f + "\n";
    return text;
}

}  // namespace plat
