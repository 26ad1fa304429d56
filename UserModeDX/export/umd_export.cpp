// The Direct3D driver's only export: the runtime calls OpenAdapter. Loading
// the library creates the layer's private heap; unloading destroys it.
#include "UserModeDX/front/open_adapter.h"

extern "C" __attribute__((visibility("default"))) HRESULT OpenAdapter(D3DDDIARG_OPENADAPTER* args) {
    return UmdOpenAdapter(args);
}

namespace {
__attribute__((constructor)) void LibraryAttach() { UmdProcessAttach(); }
__attribute__((destructor)) void LibraryDetach() { UmdProcessDetach(); }
}  // namespace
