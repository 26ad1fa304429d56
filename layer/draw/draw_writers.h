// The per-primitive slots (0-13) of the rows of generations 3, 4 (both
// kinds) and 5: initialisation, release and the twelve draw packet writers.
// Until the writers of each generation are built, their slots are
// stand-ins (layer/draw/draw_writers_standin.cpp) that write nothing.
#pragma once
#include "layer/draw/draw_ops.h"

struct DrawWriterSlots {
    DrawStateFn initialise;
    DrawStateFn release;
    DrawPrimFn prim[6];             // slots 2-7
    DrawIndexedPrimFn indexed[6];   // slots 8-13
};
extern const DrawWriterSlots kWritersGen3;
extern const DrawWriterSlots kWritersGen4;
extern const DrawWriterSlots kWritersGen4Kind5;
extern const DrawWriterSlots kWritersGen5;
