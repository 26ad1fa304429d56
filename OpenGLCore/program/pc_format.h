// The program compiler's small formatted print and its error messages. Every
// writer is bounded by the caller's size and always leaves a terminator
// inside it; nothing here allocates.
#pragma once
#include <cstddef>
#include <cstdint>

// Formats `format` into out[0..size): %d signed 32-bit decimal, %f a double
// narrowed to float, %s a string, %x eight upper-case hexadecimal digits; a
// '%' before any other character writes that character, a '%' ending the
// format writes nothing. Returns the characters written without the NUL,
// which is always written when size > 0 (the text is cut short to fit).
size_t __glFormatString(char* out, size_t size, const char* format, ...);

// The conversions behind it, each writing into out[0..size) without a NUL
// and returning the number of characters written (at most size).
size_t __glFormatDecimal(int32_t value, char* out, size_t size);
size_t __glFormatFloat(float value, char* out, size_t size);
size_t __glFormatHex(uint32_t value, char* out, size_t size);

// Error numbers of the compiler, 0 to 20; -1 is "no error".
constexpr int32_t kPcNoError = -1;
constexpr int32_t kPcErrUnrecognised = 0;
constexpr int32_t kPcErrDuplicate = 1;
constexpr int32_t kPcErrKeyword = 2;
constexpr int32_t kPcErrUndefined = 3;
constexpr int32_t kPcErrIndexRange = 4;
constexpr int32_t kPcErrRangeOrder = 5;
constexpr int32_t kPcErrArrayNotFilled = 6;
constexpr int32_t kPcErrArrayTooSmall = 7;
constexpr int32_t kPcErrAttribMix = 8;
constexpr int32_t kPcErrRegisterType = 9;
constexpr int32_t kPcErrSwizzle = 10;
constexpr int32_t kPcErrWriteMask = 11;
constexpr int32_t kPcErrScalarSuffix = 12;
constexpr int32_t kPcErrSilent = 13;
constexpr int32_t kPcErrConstants = 14;
constexpr int32_t kPcErrTemporaries = 15;
constexpr int32_t kPcErrFixedPool = 16;
constexpr int32_t kPcErrKindConflict = 17;
constexpr int32_t kPcErrNotDivisible = 18;
constexpr int32_t kPcErrAddress = 19;
constexpr int32_t kPcErrUnsupported = 20;
constexpr int32_t kPcErrorCount = 21;

// The fixed message of an error number (empty for numbers outside 0-20).
const char* __glPcErrorMessage(int32_t number);

// Writes the message of `number` in its format (0: message and the token
// text in quotes; 1-12: "Error[line,column]:" and the message; 13 and up:
// the message alone) into out[0..size), the rest of it zeroed. Returns the
// characters written.
size_t __glPcFormatError(int32_t number, int32_t line, int32_t column, const char* token_text, char* out,
                         size_t size);
