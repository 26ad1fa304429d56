/*
 * Reads and writes registry values of the adapter through the Dxgk library routines. A read
 * travels through ForwardValue, which unpacks a ReadContext and hands the data to the caller's
 * callback; RegistryCopyCallback is the one that stores it in a buffer. The dword helpers build on
 * this with a four-byte destination.
 */
#include "miniport/bios/registry_params.h"

#include <cstring>
#include "miniport/core/adapter_context.h"
#include "platform/base/status.h"

namespace {

struct ReadContext {
    RegistryReadCallback callback;
    RegistryDestination* destination;
};

VP_STATUS ForwardValue(PVOID context, PCWSTR, const void* data, ULONG length) {
    auto* rc = static_cast<ReadContext*>(context);
    return static_cast<VP_STATUS>(rc->callback(rc->destination, data, length));
}

}  // namespace

uint32_t GetRegistryParameters(AdapterContext* ctx, const char16_t* value_name, uint32_t is_file,
                               RegistryReadCallback callback, RegistryDestination* destination) {
    if (!ctx || !value_name || !callback || is_file) return ERROR_INVALID_PARAMETER;
    // This context lives on the stack, so it is valid for the callback only until this function
    // returns.
    ReadContext rc{callback, destination};
    return static_cast<uint32_t>(
        DxgkLibGetRegistryParameters(ctx->dxgk.DeviceHandle, value_name, FALSE, ForwardValue, &rc));
}

uint32_t SetRegistryParameters(AdapterContext* ctx, const char16_t* value_name, const void* data,
                               uint32_t length) {
    if (!ctx || !value_name) return ERROR_INVALID_PARAMETER;
    return static_cast<uint32_t>(
        DxgkLibSetRegistryParameters(ctx->dxgk.DeviceHandle, value_name, data, length));
}

uint32_t RegistryCopyCallback(RegistryDestination* destination, const void* data, uint32_t length) {
    if (length == 0 || !data) return ERROR_INVALID_PARAMETER;
    // Without a buffer the callback becomes a zero test on the first four bytes at most: a single
    // byte 0 succeeds, a single byte 1 gives ERROR_INVALID_PARAMETER.
    if (!destination || !destination->data) {
        uint32_t first = 0;
        std::memcpy(&first, data, length < sizeof(first) ? length : sizeof(first));
        return first == 0 ? NO_ERROR : ERROR_INVALID_PARAMETER;
    }
    // Longer data is cut without an error: 6 bytes into a capacity of 4 stores 4, and the length
    // field records 4.
    const uint32_t n = length < destination->capacity ? length : destination->capacity;
    std::memcpy(destination->data, data, n);
    destination->length = n;
    return NO_ERROR;
}

uint32_t ReadRegistryDword(AdapterContext* ctx, const char16_t* value_name, uint32_t fallback) {
    // Starting from zero matters for values shorter than four bytes, whose remaining bytes are not
    // written.
    uint32_t value = 0;
    RegistryDestination dest{&value, sizeof(value), 0};
    if (GetRegistryParameters(ctx, value_name, 0, RegistryCopyCallback, &dest) != NO_ERROR)
        return fallback;
    return value;
}

// The status is dropped, so callers do not learn of a failed write.
void WriteRegistryDword(AdapterContext* ctx, const char16_t* value_name, uint32_t value) {
    SetRegistryParameters(ctx, value_name, &value, sizeof(value));
}
