// The Direct3D driver's only export: the runtime calls OpenAdapter.
#include "UserModeDX/front/open_adapter.h"

extern "C" __attribute__((visibility("default"))) HRESULT OpenAdapter(void* open_data) {
    return UmdOpenAdapter(open_data);
}
