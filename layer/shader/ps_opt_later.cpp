// Passes not yet written leave the program as it is.
#include "layer/shader/ps_opt_internal.h"

uint32_t ScOptRemapRegisters(ScOptimizerArgs*, ScDepGraph*) { return 1; }
