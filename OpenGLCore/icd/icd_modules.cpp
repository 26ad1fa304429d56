#include "OpenGLCore/icd/icd_modules.h"

#include "OpenGLCore/pixel/pixel_state.h"

namespace {

// Each module writes its GL entries into the table being built.
void FillEntries(GlEntry* slots, int table) {
    __glPixelFillEntries(slots, table);
}

}  // namespace

const GlModuleServices& __wglGlModules() {
    static const GlModuleServices modules = [] {
        GlModuleServices m = __glEmptyModules();
        m.fill_entries = &FillEntries;
        m.init_pixel_state = &__glInitPixelState;
        m.free_pixel_state = &__glFreePixelState;
        // Each module sets its own members here.
        return m;
    }();
    return modules;
}
