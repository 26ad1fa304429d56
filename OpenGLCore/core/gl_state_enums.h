// The GL enumerants of the state setters: matrices, viewport, rasterisation
// and fragment state, capabilities, lighting and fog.
#pragma once
#include "OpenGLCore/core/gl_types.h"
#include "OpenGLCore/core/gl_enums.h"

// Matrices.

// Comparison functions, faces, orientations, polygon modes.

// Stencil operations.

// Blending and logic ops.

// Hints.

// Point parameters.

// Render modes and clip planes.

// Capabilities.

// Client arrays.

// Lighting and materials.

// Fog.
