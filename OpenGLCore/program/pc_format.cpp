// Bounded formatted print of the program compiler and its error messages.
#include "OpenGLCore/program/pc_format.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

namespace {

// A cursor over out[0..limit) that drops what does not fit.
struct Writer {
    char* out;
    size_t limit;
    size_t n = 0;
    void Put(char c) {
        // A full cursor leaves n unchanged, so n counts the characters stored, not the characters
        // asked for.
        if (n < limit) out[n++] = c;
    }
    void Put(const char* s, size_t len) {
        for (size_t i = 0; i < len; ++i) Put(s[i]);
    }
};

// The remainders come out lowest digit first, so they go to a scratch array and are copied back in
// reverse. A short buffer keeps the leading digits: 1234 with size 2 gives "12". The do-while
// makes zero print as "0", and 20 digits hold the largest uint64_t.
size_t Unsigned(uint64_t v, char* out, size_t size) {
    char digits[20];
    size_t k = 0;
    do {
        digits[k++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    size_t n = 0;
    while (k && n < size) out[n++] = digits[--k];
    return n;
}

// Indexed by the kPcErr numbers, so the order has to match them. The empty entry is number 13
// (kPcErrSilent) and holds the place of those after it.
const char* const kMessages[kPcErrorCount] = {
    "\nProgram syntax error,unrecognized identifier: ",
    "\nIdentifier duplicates!\n",
    "\nIdentifier conflicts with keywords!\n",
    "\nIdentifier not defined yet!\n",
    "\nIndex out of valid range!\n",
    "\nFor ranged array index, lower index is bigger than upper index!\n",
    "\nProgram parameter binding array not fully initialized!\n",
    "\nProgram parameter binding array size is too small!\n",
    "\nConventional attribute binding can not co-exist with generic attribute binding!\n",
    "\nRegister used is not the type that required!\n",
    "\nSwizzle flag for source register not valid!\n",
    "\nWrite mask for destination register not valid!\n",
    "\nScalar suffix not valid!\n",
    "",
    "\nToo much constant register binding!\n",
    "\nToo much temporary register declaration!\n",
    "\nFixed pool can NOT grow !\n",
    "\nSymbol type declaration conflicts with its usage!\n",
    "\nNumber should be dividable by 4!\n",
    "\nToo much address register declaration!\n",
    "\nThis feature is not supported yet!\n",
};

}  // namespace

size_t __glFormatDecimal(int32_t value, char* out, size_t size) {
    // Negated in 64 bits, so INT32_MIN is written as it is.
    int64_t v = value;
    size_t n = 0;
    if (v < 0) {
        // Without room for the sign nothing is written; past this test size - n cannot wrap below
        // zero.
        if (size == 0) return 0;
        out[n++] = '-';
        v = -v;
    }
    return n + Unsigned(static_cast<uint64_t>(v), out + n, size - n);
}

size_t __glFormatFloat(float value, char* out, size_t size) {
    Writer w{out, size};
    const double v = value;
    // NaN, the infinities and magnitudes from 2e9 up become the word alone, without a sign, which
    // bounds the integer part to ten digits.
    if (std::isnan(v) || std::fabs(v) >= 2e9) {
        w.Put("LARGE", 5);
        return w.n;
    }
    double a = std::fabs(v);
    // Negative zero loses its sign here and prints as "0.0".
    if (std::signbit(v) && a != 0.0) w.Put('-');
    uint64_t ip = static_cast<uint64_t>(a);
    uint64_t frac = static_cast<uint64_t>(std::llround((a - static_cast<double>(ip)) * 1e6));
    // Rounding to six decimals can carry into the integer part: 0.9999999 gives frac 1000000,
    // which becomes ip 1 and frac 0, printed as "1.0".
    if (frac >= 1000000) {
        ++ip;
        frac -= 1000000;
    }
    char digits[20];
    w.Put(digits, Unsigned(ip, digits, sizeof digits));
    w.Put('.');
    char f[6];
    // Filled from the right so that leading zeros survive: 0.05 has frac 50000, stored as
    // "050000".
    for (int i = 5; i >= 0; --i) {
        f[i] = char('0' + frac % 10);
        frac /= 10;
    }
    // Trailing zeros are trimmed but one decimal stays, so "050000" shrinks to "05" and 2 prints
    // as "2.0".
    size_t keep = 6;
    while (keep > 1 && f[keep - 1] == '0') --keep;
    w.Put(f, keep);
    return w.n;
}

size_t __glFormatHex(uint32_t value, char* out, size_t size) {
    static const char kHex[] = "0123456789ABCDEF";
    Writer w{out, size};
    for (int shift = 28; shift >= 0; shift -= 4) w.Put(kHex[(value >> shift) & 15]);
    return w.n;
}

size_t __glFormatString(char* out, size_t size, const char* format, ...) {
    if (!out || size == 0) return 0;
    Writer w{out, size - 1};  // room for the terminator
    va_list ap;
    va_start(ap, format);
    // Large enough for every conversion (the longest, %f, needs 18 characters), so text is cut
    // only by the writer w.
    char tmp[32];
    for (const char* p = format ? format : ""; *p; ++p) {
        if (*p != '%') {
            w.Put(*p);
            continue;
        }
        const char c = *++p;
        // Leaves the loop at the terminator; going on would let the loop's ++p step past it.
        if (c == '\0') break;
        switch (c) {
        case 'd':
            w.Put(tmp, __glFormatDecimal(va_arg(ap, int32_t), tmp, sizeof tmp));
            break;
        case 'f':
            // A float passed through the ellipsis arrives as a double, so it must be read as one.
            w.Put(tmp, __glFormatFloat(static_cast<float>(va_arg(ap, double)), tmp, sizeof tmp));
            break;
        case 'x':
            w.Put(tmp, __glFormatHex(va_arg(ap, uint32_t), tmp, sizeof tmp));
            break;
        case 's': {
            const char* s = va_arg(ap, const char*);
            // A null string adds nothing to the output.
            if (s) w.Put(s, std::strlen(s));
            break;
        }
        default:
            w.Put(c);
            break;
        }
    }
    va_end(ap);
    // In bounds because w.n is at most size - 1.
    out[w.n] = '\0';
    return w.n;
}

const char* __glPcErrorMessage(int32_t number) {
    return number >= 0 && number < kPcErrorCount ? kMessages[number] : "";
}

size_t __glPcFormatError(int32_t number, int32_t line, int32_t column, const char* token_text, char* out,
                         size_t size) {
    if (!out || size == 0) return 0;
    std::memset(out, 0, size);
    const char* message = __glPcErrorMessage(number);
    if (number == kPcErrUnrecognised) return __glFormatString(out, size, "%s '%s'", message, token_text ? token_text : "");
    // Only these numbers carry a position. Number 13 and numbers outside the table have an empty
    // message, so they leave an empty string.
    if (number >= 1 && number <= 12) return __glFormatString(out, size, "Error[%d,%d]:%s", line, column, message);
    return __glFormatString(out, size, "%s", message);
}
