#include "UserModeDX/front/open_adapter.h"

HRESULT UmdOpenAdapter(void* open_data) {
    // No adapter object exists yet: refuse cleanly.
    return open_data ? E_NOTIMPL : E_INVALIDARG;
}
