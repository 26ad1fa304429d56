// The display paths' TV output routine, which the TV output runs after it
// applied its settings (through DisplayHwState::routines: the TV code sits
// below the display paths).
#pragma once
#include <cstdint>

struct AdapterContext;

// Brings the scan-out path that carries the TV (path 0) or HDTV (path 1)
// output up to date: the IGA whose device set holds the output has its
// output setting programmed again (ChipOps slot 36) and the controllers of
// the TV and HDTV outputs with the output flags are recorded again
// (slot 17). An output no IGA carries needs nothing. 0; 87 for another path.
uint32_t DispTvOutput(AdapterContext* ctx, uint32_t path);

// Puts the display-path routines the TV output calls in the adapter's state.
void DispInstallTvRoutines(AdapterContext* ctx);
