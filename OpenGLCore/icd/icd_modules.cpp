#include "OpenGLCore/icd/icd_modules.h"

#include "OpenGLCore/objects/gl_buffer.h"
#include "OpenGLCore/objects/gl_object_module.h"

namespace {

// Each module writes its GL entries into the table being built.
void FillEntries(GlEntry* slots, int table) {
    __glObjectFillEntries(slots, table);
}

}  // namespace

const GlModuleServices& __wglGlModules() {
    static const GlModuleServices modules = [] {
        GlModuleServices m = __glEmptyModules();
        m.fill_entries = &FillEntries;
        // Each module sets its own members here.
        m.init_object_state = &__glInitObjectState;
        m.free_object_state = &__glFreeObjectState;
        m.share_object_state = &__glShareObjectState;
        m.release_buffer = &__glReleaseBufferObject;
        return m;
    }();
    return modules;
}
