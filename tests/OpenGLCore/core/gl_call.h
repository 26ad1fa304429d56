// GL commands as an application calls them: through the entry stubs of the
// table the runtime receives, on the calling thread's current context.
#pragma once
#include "OpenGLCore/core/gl_dispatch.h"

namespace nivra_test {

template <class R, class... A>
struct GlFn {
    using Type = R(GLAPIENTRY*)(A...);
};

// The stub of a slot as a function of the given GL signature.
template <class R, class... A>
typename GlFn<R, A...>::Type GlStub(GlSlot slot) {
    return reinterpret_cast<typename GlFn<R, A...>::Type>(const_cast<void*>(__glGetProcTable()->slots[slot]));
}

}  // namespace nivra_test
