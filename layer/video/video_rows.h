// The per-generation video operation rows and their installation into the
// sub-object tables of generations 3-5.
#pragma once
#include "layer/core/subobjects.h"

// Row of a generation 0-5 (rows 0-2: null, nothing works there).
const VideoOps* VideoOpsRow(ULONG row);
// The decode callbacks of slot 35 for a decode mode, written into the
// shared rows 3 and 4 (row 5 keeps its entries); serialised process-wide.
void VideoInstallDecodeCallbacks(ULONG decode_mode);
// Restores the built-in decode callbacks of rows 3 and 4 (tests).
void VideoResetDecodeCallbacks();
// Gives generations 3-5 the layer's video object and services.
void VideoInstallSubObjects();
