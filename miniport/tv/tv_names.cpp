/*
 * Builds wide-character names and version text in buffers the caller owns. TvStandardName picks a
 * literal from the TV state and appends it to the text already there; TvGetStandardNameWithMode
 * runs it first, then adds the mode size, and undoes both if the size does not fit.
 * FormatBiosVersionWide stands apart and overwrites its buffer.
 */
#include "miniport/tv/tv_names.h"

#include "miniport/core/tv_state.h"

namespace {

constexpr uint32_t Size(uint32_t w, uint32_t h) { return w << 16 | h; }

struct HdtvName {
    uint32_t code;
    const char16_t* name;
};
constexpr HdtvName kHdtvNames[] = {
    {64, u"HDTV480I"}, {48, u"HDTV480P"}, {32, u"HDTV720P"}, {0, u"HDTV1080P"}, {16, u"HDTV1080I"},
};

const char16_t* TvName(const TvHwState& tv) {
    // Indexes 0 and 1 take the NTSC names, 2 and up the PAL ones; a size outside the three cases,
    // such as 640x480, gets plain NTSC or PAL1.
    const bool pal = tv.standard >= 2;
    switch (tv.mode_size) {
        case Size(1024, 768): return pal ? u"PAL4" : u"NTSC4";
        case Size(928, 704): return pal ? u"PAL3" : u"NTSC3";
        case Size(800, 600): return pal ? u"PAL2" : u"NTSC2";
        default: return pal ? u"PAL1" : u"NTSC";
    }
}

// Stops at capacity, so a buffer without a zero yields capacity itself, which the callers' fit
// checks refuse.
uint32_t Length(const char16_t* s, uint32_t capacity) {
    uint32_t n = 0;
    while (n < capacity && s[n]) ++n;
    return n;
}

}  // namespace

uint32_t TvStandardName(const TvHwState& tv, uint32_t path, char16_t* buffer, uint32_t capacity) {
    if (path > kTvPathHdtv) return 1;
    const char16_t* name = nullptr;
    if (path == kTvPathTv) {
        if (tv.standard > 7) return 0;
        name = TvName(tv);
    } else {
        for (const HdtvName& h : kHdtvNames) {
            if (h.code == tv.hdtv_code) name = h.name;
        }
        if (!name) return 0;
    }
    if (!buffer) return 0;
    const uint32_t used = Length(buffer, capacity);
    const uint32_t add = Length(name, kTvNameBufferChars);
    // Equality is refused too, as the zero needs a place: after 10 characters, HDTV720P (8) needs
    // a capacity of 19.
    if (used + add >= capacity) return 0;
    for (uint32_t i = 0; i <= add; ++i) buffer[used + i] = name[i];
    return 1;
}

namespace {

// Decimal digits of `value` at `out`; the count written.
uint32_t Decimal(uint32_t value, char16_t* out) {
    char16_t digits[10];
    uint32_t n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value);
    for (uint32_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    return n;
}

}  // namespace

uint32_t TvGetStandardNameWithMode(const TvHwState& tv, uint32_t path, char16_t* buffer, uint32_t capacity) {
    if (path > kTvPathHdtv) return 1;
    if (!buffer || capacity == 0) return 0;
    // Kept so that the appended name can be cut off again if the mode text does not fit.
    const uint32_t start = Length(buffer, capacity);
    if (start >= capacity || !TvStandardName(tv, path, buffer, capacity)) return 0;
    if (path == kTvPathHdtv) return 1;  // the HDTV name carries its resolution
    const uint32_t size = tv.mode_size;
    // Each half is at most 65535, so the text takes at most 5 + 1 + 5 = 11 characters.
    char16_t mode[24];
    uint32_t n = Decimal(size >> 16, mode);
    mode[n++] = u'x';
    n += Decimal(size & 0xFFFF, mode + n);
    const uint32_t used = Length(buffer, capacity);
    if (used + n >= capacity) {
        buffer[start] = 0;
        return 0;
    }
    for (uint32_t i = 0; i < n; ++i) buffer[used + i] = mode[i];
    buffer[used + n] = 0;
    return 1;
}

uint32_t FormatBiosVersionWide(uint32_t version, char16_t* buffer, uint32_t length) {
    constexpr uint32_t kText = 12;  // 11 characters and the zero
    if (!buffer || length < kText) return 87;
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    char16_t* p = buffer;
    // Padding, text and zero fill length exactly: 0x04180203 in 14 characters gives two spaces,
    // then 04.18.02.03.
    for (uint32_t i = 0; i < length - kText; ++i) *p++ = u' ';
    for (int byte = 3; byte >= 0; --byte) {
        const uint32_t b = (version >> (8 * byte)) & 0xFF;
        *p++ = kDigits[b >> 4];
        *p++ = kDigits[b & 0xF];
        if (byte) *p++ = u'.';
    }
    *p = 0;
    return 0;
}
