#include "OpenGLCore/icd/icd_modules.h"

const GlModuleServices& __wglGlModules() {
    static const GlModuleServices modules = [] {
        GlModuleServices m = __glEmptyModules();
        // Each module sets its own members here.
        return m;
    }();
    return modules;
}
