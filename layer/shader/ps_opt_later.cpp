// Passes not yet written leave the program as it is.
#include "layer/shader/ps_opt_internal.h"

bool ScOptMerge(ScOptimizerArgs*, ScDepGraph*) { return false; }
uint32_t ScOptMergeSimpleMove(ScOptimizerArgs*) { return 1; }
uint32_t ScOptRemapRegisters(ScOptimizerArgs*, ScDepGraph*) { return 1; }
