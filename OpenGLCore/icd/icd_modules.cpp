#include "OpenGLCore/icd/icd_modules.h"

namespace {

// Each module writes its GL entries into the table being built.
void FillEntries(GlEntry* slots, int table) {
    (void)slots;
    (void)table;
}

}  // namespace

const GlModuleServices& __wglGlModules() {
    static const GlModuleServices modules = [] {
        GlModuleServices m = __glEmptyModules();
        m.fill_entries = &FillEntries;
        // Each module sets its own members here.
        return m;
    }();
    return modules;
}
