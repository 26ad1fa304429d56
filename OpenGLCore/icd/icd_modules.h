// The GL modules this driver is built with: the core's empty operations
// with every built module's members filled in. Process attach installs it.
#pragma once

#include "OpenGLCore/core/gl_context.h"

const GlModuleServices& __wglGlModules();
