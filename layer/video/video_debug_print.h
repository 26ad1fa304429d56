// The debug printers of the video-process interface's records: the
// ProcAmp values, the blit and sample flag words and the extended format
// word, each written to the host's debug output.
#pragma once
#include "layer/core/subobjects.h"

// A fixed-point value as the runtime hands it: fraction / 65536 plus value.
struct VideoFixedValue {
    USHORT fraction;
    int16_t value;
};
struct VideoProcAmpValues {
    VideoFixedValue brightness, contrast, hue, saturation;
};
void VideoPrintProcAmp(const VideoProcAmpValues& values);
// One line for each set flag of the blit's flag word.
void VideoPrintBltFlags(ULONG flags);
// One line for each set flag of a sample's flag word.
void VideoPrintSampleFlags(ULONG flags);
// One line for each field of the extended format word, by its name.
void VideoPrintExtendedFormat(ULONG format);
