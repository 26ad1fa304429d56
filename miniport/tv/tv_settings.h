// The TV output's start sequence: the capabilities from the video BIOS, the
// standards and picture settings from the adapter's registry values, applied
// through the per-chip operations; a value the registry lacks is read back
// from the chip and written under its name, so the registry ends up holding
// the value in force.
#pragma once
#include <cstdint>

struct AdapterContext;

// The start sequence: 0, or the first failing step's status (87 when the
// video BIOS refused; the later steps are not run).
uint32_t TvInitSettings(AdapterContext* ctx);
// The four standards: under the device-state restore (adapter flag
// 0x800000) those kept when the adapter powered down stand; otherwise from
// the registry, and when one is missing from the per-chip query, after
// which all four are written back.
uint32_t TvQueryTechnology(AdapterContext* ctx);
// The standard's store form: the TV standard to the chip (video BIOS
// 0x0007, mask 0xF) and, once it took it, the four standards written under
// "TvTechnology", "HDTVTechnology", "TvSignal" and "HDTVSignal". 0, or the
// BIOS call's status (87 when it refused; nothing is written then).
uint32_t TvStoreTechnology(AdapterContext* ctx);
// Slot 7 / 8: the standard code. Low byte 1, 2, 3, 4 is TV standard index
// 1, 2, 0, 3; low byte 0 selects the HDTV mode by the high byte (1 1080p, 2
// 1080i, 3 720p, 4 480p, 5 480i). The set answers 87 for any other code
// (nothing changes); the get gives the code of the TV standard (0 for an
// index without one) plus the HDTV mode's high byte.
uint32_t TvSetStandardCode(AdapterContext* ctx, uint32_t code);
uint32_t TvGetStandardCode(AdapterContext* ctx);

// Keeps the four standards in force for the device-state restore (the
// adapter is leaving full power).
void TvKeepStandards(AdapterContext* ctx);
// The colour settings of each path; the HDTV form stops at the first
// failure and returns it, the TV form logs a failure and reports success.
uint32_t TvApplyTvSettings(AdapterContext* ctx);
uint32_t TvApplyHdtvSettings(AdapterContext* ctx);
// The flicker filter's range from the video BIOS (0 when it answers none).
uint32_t TvFlickerRange(AdapterContext* ctx);
// The flicker filter's store form: the level in force (0 when off) to the
// chip, then the level under "TvFlickerFilter" and the standard's name and
// the on/off under "TvFlickerFilterStatus".
uint32_t TvStoreFlickerFilter(AdapterContext* ctx);
// The three HDTV submodes of the HDTV code and the one "HDTVSubmode"
// selects (the base size when it names none of them).
void TvSetUpHdtvSubmodes(AdapterContext* ctx);
// "HDTVSubmode" holds the selected submode's packed size. The private
// requests choose an overscan step (0, 16, 32, 48, 64) instead: steps 0, 16
// and 32 select the code's three submodes in order, 48 and 64 the smallest.
// Selects the step's submode and gives its size in *size; false (nothing
// selected) when the HDTV code has no submodes.
bool TvSelectHdtvSubmodeStep(AdapterContext* ctx, uint32_t step, uint32_t* size);
