// Debug dumps of the decode command generation: text files listing the
// register words sent to the video decode engine, decoded pictures and
// picture or macroblock descriptions, written through the Win32 files of
// the host. Off unless turned on, and then only into the directories set.
#pragma once
#include <initializer_list>

#include "platform/base/types.h"

struct LayerContext;

// One argument of VideoFormatText.
struct VideoFormatArg {
    enum Kind { kInt, kDouble, kString } kind;
    int64_t i;
    double d;
    const char* s;
    VideoFormatArg(int v) : kind(kInt), i(v), d(0), s(nullptr) {}
    VideoFormatArg(long v) : kind(kInt), i(v), d(0), s(nullptr) {}
    VideoFormatArg(long long v) : kind(kInt), i(v), d(0), s(nullptr) {}
    VideoFormatArg(unsigned v) : kind(kInt), i(v), d(0), s(nullptr) {}
    VideoFormatArg(unsigned long v) : kind(kInt), i(static_cast<int64_t>(v)), d(0), s(nullptr) {}
    VideoFormatArg(unsigned long long v) : kind(kInt), i(static_cast<int64_t>(v)), d(0), s(nullptr) {}
    VideoFormatArg(double v) : kind(kDouble), i(0), d(v), s(nullptr) {}
    VideoFormatArg(const char* v) : kind(kString), i(0), d(0), s(v) {}
};

// Formats into `out` (at most size - 1 characters and a terminating zero;
// nothing when size is 0) and returns the characters written. Conversions:
// "d" signed decimal, "x" eight upper-case hexadecimal digits, "s" a string,
// "f" integer part, "." and the fraction to six places without trailing
// zeros ("LARGE" from a magnitude of 2,000,000,000); a zero-padded width
// ("%05d") pads numbers; any other character after "%" is written as
// itself; a "%" at the end ends the text. A conversion without its
// argument writes nothing.
ULONG VideoFormatText(char* out, ULONG size, const char* format, std::initializer_list<VideoFormatArg> args);

// Where the dumps go; `enabled` 0 (the default) writes none.
constexpr ULONG kVdecDumpPathChars = 260;
struct VdecDumpConfig {
    ULONG enabled;
    char registers[kVdecDumpPathChars];     // e.g. "\\??\\D:\\reg"
    char pictures[kVdecDumpPathChars];      // e.g. "\\??\\D:\\YUV"
    char descriptions[kVdecDumpPathChars];  // e.g. "\\??\\D:\\description"
};
// Sets the process-wide configuration (null: off) and the three counters to 0.
void VdecSetDumpConfig(const VdecDumpConfig* config);

// Picture types of the dumps.
constexpr ULONG kVdecDumpI = 0, kVdecDumpP = 1, kVdecDumpB = 2;
// The picture type of the current picture of the context's current object
// (a value above 2 when it has none).
ULONG VdecDumpPictureType(LayerContext* ctx);

// `count` words of a just-written register-pair run, dumped as count / 2
// pairs "%08x %08x" (the first word's low 16 bits, the second word).
void VdecDumpRegisters(LayerContext* ctx, const ULONG* words, ULONG count);
void VdecDumpRegisterList(LayerContext* ctx, const ULONG* pairs, ULONG count, ULONG picture_type);
void VdecDumpPicture(LayerContext* ctx, const void* data, ULONG length);
// `macroblock` -1: the picture's description.
void VdecDumpDescriptor(LayerContext* ctx, const void* data, ULONG length, LONG macroblock);
