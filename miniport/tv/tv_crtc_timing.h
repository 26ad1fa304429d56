// The standard CRTC timing registers of a display controller programmed
// from a timing record, with its pixel clock.
#pragma once
#include <cstdint>

struct AdapterContext;

struct CrtcTimingRecord {
    uint16_t h_total;
    uint16_t h_display;
    uint16_t h_sync_start;
    uint16_t h_sync_end;     // low 5 bits used
    uint16_t h_blank[3];
    uint16_t v_total;
    uint16_t v_display;
    uint16_t v_sync_start;
    uint16_t v_sync_end;     // low 4 bits used
    uint16_t v_blank[3];
    uint32_t pixel_clock;    // MHz
};

// Programs the timing of the context's display controller (IGA2 when it
// drives controller 1: sequencer 0x26 holds 0x4F meanwhile and 0x40 after)
// with CRTC 0x35 bits 4-5 cleared meanwhile, then sets the controller's
// pixel clock through ChipOps slot 46. The clock's status: 0 or the error.
uint32_t HwProgramStandardCrtcTiming(AdapterContext* ctx, const CrtcTimingRecord& timing);
