// The check of an application's shader token stream before it reaches the
// compiler: the version the device's caps advertise, every opcode known to
// that version with its operands, and every register inside the limits of
// the version and of the caps (constants, temporaries, colour outputs).
#pragma once
#include "UserModeDX/front/d3d_caps.h"

// The shader limits a device advertises, taken from its caps once.
struct D3dShaderLimits {
    ULONG vs_version;  // highest vertex-shader version token; 0 when none
    ULONG vs_floats;   // float constants
    ULONG vs_temps;    // temporaries from vs_2_0 on
    ULONG ps_version;  // highest pixel-shader version token; 0 when none
    ULONG ps_temps;    // temporaries of ps_2_0
    ULONG ps_outputs;  // colour outputs of ps_2_0
};

// The limits of caps as the device reports them (Direct3D 9 or 8).
D3dShaderLimits D3dShaderLimitsOf(const D3DCAPS9* caps9, const D3DCAPS8* caps8, bool d3d9);

// True when the `bytes` of `tokens` hold a pixel (`pixel`) or vertex shader
// the limits allow, read up to its end token.
bool D3dShaderTokensValid(const D3dShaderLimits& limits, bool pixel, const void* tokens, ULONG bytes);
