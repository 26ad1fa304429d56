// The layer's per-generation sub-object rows as a user-mode driver installs
// them at load: every built subsystem's members in each row.
#pragma once

// Installs the rows (a row already installed is kept) and the math
// routines; both drivers call it once at load.
void LayerInstallDriverRows();
