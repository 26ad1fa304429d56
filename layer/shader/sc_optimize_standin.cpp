// Interim optimiser: until the passes exist, both drivers leave the program
// as it is (the result of a pass mask of 0). The opcode classes are the
// ones the passes will share.
#include "layer/shader/sc_optimize.h"

uint32_t ScOptimize(ScOptimizerArgs* args, ScDepGraph* graph) { return args && graph ? 0 : 4; }

uint32_t ScOptimizeRemap(ScOptimizerArgs* args, ScDepGraph* graph) { return args && graph ? 0 : 4; }

uint32_t ScClassifyAluOp(uint32_t opcode, uint32_t* operands) {
    uint32_t cls = 0, count = 0;
    switch (opcode) {
    case 0: case 9: case 10: case 16: case 17: cls = 2; count = 3; break;
    case 2: case 3: case 11: case 12: cls = 2; count = 2; break;
    case 4: case 5: case 6: case 7: case 13: case 14: case 15: case 20: case 21: cls = 1; count = 1; break;
    default: break;
    }
    if (operands) *operands = count;
    return cls;
}
