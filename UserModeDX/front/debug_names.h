// The driver's debug output: the sink the layer's host debug print ends in
// (a text and a newline through the C runtime's formatted output), and the
// lookup of a code's name in a {code, name} table ended by code -1.
#pragma once
#include "platform/base/types.h"

struct D3dCodeName {
    LONG code;
    const char* name;
};

void D3dDebugPrintLine(const char* text);
// The name of `code`, or "DECODE_NOT_FOUND".
const char* D3dDecodeName(const D3dCodeName* table, LONG code);
// The caps query types by name.
extern const D3dCodeName kD3dCapsTypeNames[];
