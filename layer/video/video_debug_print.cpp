/*
 * Formats video-process records as text lines for the host's debug output. Flag words share one
 * helper that looks up set bits in a small name table, while the extended format word is cut into
 * bit fields by a table that also holds the pieces of each printed name. The printers keep nothing
 * between calls and can run in any order.
 */
#include "layer/video/video_debug_print.h"

#include "layer/core/host_services.h"

namespace {

struct FlagName {
    ULONG bit;
    const char* name;
};

// The bits below 0x10000 by name, then what lies above them.
void PrintFlag(const char* word, bool decimal, ULONG value, const char* name) {
    HostDebugPrint(nullptr, decimal ? "%s   %d(%s) \r\n" : "%s   %X(%s) \r\n", word, static_cast<int>(value), name);
}
// A flag word of 0 prints nothing, and a set bit below 0x10000 without a table entry is passed
// over. The upper half prints unshifted as one value: 0x10001 in hex gives 1 under its name and
// 10000 under `data`.
void PrintFlags(const char* word, bool decimal, ULONG flags, const FlagName* names, ULONG count, const char* data) {
    for (ULONG i = 0; i < count; ++i)
        if (flags & names[i].bit) PrintFlag(word, decimal, flags & names[i].bit, names[i].name);
    if (flags & 0xFFFF0000u) PrintFlag(word, decimal, flags & 0xFFFF0000u, data);
}

struct Field {
    const char* title;
    ULONG shift, bits;
    const char* kind;         // the name's middle part and what joins it to the value's name
    const char* join;
    const char* const* names; // by value; null where a value has none
    ULONG count;
    const char* tail;         // text behind the name
};

// The value is the index, so the null holds the place of value 1 and keeps the later names at
// their numbers.
const char* const kSampleFormat[] = {"Unknown", nullptr, "ProgressiveFrame", "FieldInterleavedEvenFirst",
                                     "FieldInterleavedOddFirst", "FieldSingleEven", "FieldSingleOdd", "SubStream"};
const char* const kSubsampling[] = {"Unknown", "Vertically_AlignedChromaPlanes", "Vertically_Cosited", nullptr,
                                    "Horizontally_Cosited", "MPEG2", "DV_PAL", "Cosited", "ProgressiveChroma"};
const char* const kNominalRange[] = {"Unknown", "0_255", "16_235", "48_208"};
const char* const kTransferMatrix[] = {"Unknown", "BT709", "BT601", "SMPTE240M"};
const char* const kLighting[] = {"Unknown", "bright", "office", "dim", "dark"};
const char* const kPrimaries[] = {"Unknown", "reserved", "BT709", "BT470_2_SysM", "BT470_2_SysBG",
                                  "SMPTE170M", "SMPTE240M", "EBU3213", "SMPTE_C"};
const char* const kTransferFunction[] = {"Unknown", "10", "18", "20", "22", "709", "240M", "sRGB", "28"};

template <ULONG N>
constexpr ULONG Count(const char* const (&)[N]) {
    return N;
}

// The fields cover all 32 bits without overlap, from the sample format in bits 0 to 7 up to the
// transfer function in bits 27 to 31. The table's order is the print order, not the bit order.
const Field kFields[] = {
    {"VideoTransferMatrix", 15, 3, "VideoTransferMatrix", "_", kTransferMatrix, Count(kTransferMatrix),
     " from Y'Cb'Cr' to R'G'B"},
    {"NominalRange", 12, 3, "NominalRange", "_", kNominalRange, Count(kNominalRange), ""},
    {"SampleFormat", 0, 8, "Sample", "", kSampleFormat, Count(kSampleFormat), ""},
    {"VideoLighting", 18, 4, "VideoLighting", "_", kLighting, Count(kLighting), ""},
    {"VideoTransferFunction", 27, 5, "VideoTransFunc", "_", kTransferFunction, Count(kTransferFunction), ""},
    {"VideoChromaSubsampling", 8, 4, "VideoChromaSubsampling", "_", kSubsampling, Count(kSubsampling), ""},
    {"VideoPrimaries", 22, 5, "VideoPrimaries", "_", kPrimaries, Count(kPrimaries), ""},
};

}  // namespace

void VideoPrintProcAmp(const VideoProcAmpValues& v) {
    const struct {
        const char* name;
        VideoFixedValue value;
    } lines[] = {{"Brightness", v.brightness}, {"Contrast", v.contrast}, {"Hue", v.hue}, {"Saturation", v.saturation}};
    // The signed value goes through USHORT so that it prints as 16 bits: -1 shows as FFFF, not
    // FFFFFFFF.
    for (const auto& l : lines)
        HostDebugPrint(nullptr, "DXVADDI_PROCAMPVALUES  %s.Fraction %X %s.Value %X\r\n", l.name,
                       static_cast<unsigned>(l.value.fraction), l.name,
                       static_cast<unsigned>(static_cast<USHORT>(l.value.value)));
}

void VideoPrintBltFlags(ULONG flags) {
    static const FlagName kNames[] = {
        {0x1, "BackgroundChanged"}, {0x2, "TargetRectChanged"}, {0x4, "ColorDataChanged"}, {0x8, "AlphaChanged"}};
    PrintFlags("VIDEOPROCESSBLTFLAGS", false, flags, kNames, 4, "DestData");
}

void VideoPrintSampleFlags(ULONG flags) {
    static const FlagName kNames[] = {{0x1, "PaletteChanged"},
                                      {0x2, "SrcRectChanged"},
                                      {0x4, "DstRectChanged"},
                                      {0x8, "ColorDataChanged"},
                                      {0x10, "PlanarAlphaChanged"}};
    PrintFlags("VIDEOSAMPLEFLAGS", true, flags, kNames, 5, "SampleData");
}

void VideoPrintExtendedFormat(ULONG format) {
    for (const Field& f : kFields) {
        // For 0x10000 the matrix field gives (0x10000 >> 15) & 7 = 2, printed as
        // DXVADDI_VideoTransferMatrix_BT601.
        const int value = static_cast<int>((format >> f.shift) & ((1u << f.bits) - 1));
        // The count is tested before the table is read, since a field can hold more values than it
        // has names: lighting has 16 values and 5 names. Those values and the null entries print
        // as ERROR.
        const char* name = static_cast<ULONG>(value) < f.count ? f.names[value] : nullptr;
        if (name)
            HostDebugPrint(nullptr, "%s   %d(DXVADDI_%s%s%s)%s\r\n", f.title, value, f.kind, f.join, name, f.tail);
        else
            HostDebugPrint(nullptr, "%s   %d(ERROR)\r\n", f.title, value);
    }
}
