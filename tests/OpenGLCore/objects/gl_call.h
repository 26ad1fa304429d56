// Calls a GL command through the entry stub the runtime received (the
// stub reads the calling thread's context).
#pragma once
#include "OpenGLCore/core/gl_dispatch.h"

namespace nivra_test {

template <class R = void, class... A>
R GlCall(GlSlot slot, A... args) {
    using F = GLAPIENTRY R (*)(A...);
    return reinterpret_cast<F>(const_cast<void*>(__glGetProcTable()->slots[slot]))(args...);
}

inline GLenum GlError() { return GlCall<GLenum>(kSlot_glGetError); }

}  // namespace nivra_test
