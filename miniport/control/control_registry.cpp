/*
 * Serves the two registry requests by passing a value name through one filter before the registry
 * is reached. A read takes the name from the request's input and answers one dword; a write
 * carries user-mode addresses, so the name and the value are first copied into local buffers. Both
 * handlers then ask ControlIsDriverOption, and a name that fails ends the request before the
 * registry is touched. A write can go to the requesting view, to the other view, or to both, as
 * its flag bits say.
 */
#include "miniport/control/control_registry.h"

#include <cstring>
#include "miniport/bios/registry_params.h"
#include "miniport/core/adapter_context.h"
#include "miniport/control/control_internal.h"
#include "miniport/core/hw_state.h"
#include "platform/base/userguard.h"

namespace {

constexpr uint32_t kOsVersionSingleView = 0x500;

// The option values the driver reads or writes under its key, besides every
// name starting with "NivraDW_".
const char16_t* const kDriverOptions[] = {
    u"EDIDCheck", u"ENABLE_TV_NATIVE_MODE_SIMULATION", u"TalvexCModelType",
    u"TalvexVideoLomarCModelType", u"TalvexVideoDecoderCModelType", u"CurrentIClk",
    u"EnableDMACheck", u"Ses_BCI", u"Ses_DMA", u"HDTVSubmode", u"RRateOverRideStatus",
    u"RRateOverRideValue", u"PowerSaveSelection", u"HotkeyDVIOnly", u"TVLumaFilterStatus",
    u"TVChromaFilterStatus", u"TVDotCrawlStatus", u"SAMM_DisplaysActivePreference",
    u"DisplaysActivePreference", u"TV_HDTVAlwaysOn", u"MaxAGPPages",
};
constexpr char16_t kOptionPrefix[] = u"NivraDW_";

// Folds ASCII letters only; other characters must match exactly.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// Case-insensitive: `prefix` only needs to start `name`.
bool Same(const char16_t* name, const char16_t* other, bool prefix) {
    // The walk follows `other`, so a `name` that ends early fails at its terminator and is not
    // read beyond it. With `prefix` set, "nivradw_Abc" matches "NivraDW_"; without it, `name` must
    // end where `other` does.
    size_t i = 0;
    for (; other[i]; ++i) {
        if (!name[i] || Upper(name[i]) != Upper(other[i])) return false;
    }
    return prefix || name[i] == 0;
}

// Copies a NUL-terminated wide name of the calling process into `out`
// (kControlMaxValueName + 1 characters); false when it cannot be read, is
// empty or too long.
bool CaptureUserName(uint64_t address, char16_t* out) {
    const auto* user = reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(address));
    // The round trip through uintptr_t catches an address that does not fit a pointer: on a 32-bit
    // build the high half would be cut off and a different address read.
    if (!user || static_cast<uint64_t>(reinterpret_cast<uintptr_t>(user)) != address) return false;
    // Copying one character at a time stops at the terminator, so a short name at the end of
    // readable memory does not fail because of what follows it. The bound allows 64 characters
    // plus the terminator, 65 in all.
    for (uint32_t i = 0; i <= kControlMaxValueName; ++i) {
        char16_t c = 0;
        if (!NT_SUCCESS(plat::CopyFromUser(&c, user + i, sizeof(c)))) return false;
        out[i] = c;
        if (c == 0) return i > 0;
    }
    return false;
}

}  // namespace

bool ControlIsDriverOption(const char16_t* name) {
    if (!name || !name[0]) return false;
    // The prefix has 8 characters, so this looks at name[8]: the bare prefix with nothing after it
    // is not an option. The index is within the name because Same has already matched the 8
    // characters before it.
    if (Same(name, kOptionPrefix, true) && name[sizeof(kOptionPrefix) / sizeof(char16_t) - 1] != 0) return true;
    for (const char16_t* option : kDriverOptions) {
        if (Same(name, option, false)) return true;
    }
    return false;
}

void ControlReadRegistry(AdapterContext* ctx, ControlRequest& r) {
    using namespace control;
    // The input is the wide name; it must end inside the input.
    char16_t name[kControlMaxValueName + 1] = {};
    // An odd last byte is dropped by the division.
    const uint32_t chars = r.in_len / 2;
    uint32_t n = 0;
    bool terminated = false;
    // n reaches 64 at most, the last element of `name`; 65 characters without a terminator leave
    // `terminated` false.
    for (; n < chars && n <= kControlMaxValueName; ++n) {
        std::memcpy(&name[n], r.in + 2 * n, 2);
        if (name[n] == 0) {
            terminated = true;
            break;
        }
    }
    if (!terminated || n == 0) return Done(r, ERROR_INVALID_PARAMETER);
    if (!ControlIsDriverOption(name)) return Done(r, ERROR_ACCESS_DENIED);
    uint32_t value = 0;
    RegistryDestination dest{&value, sizeof(value), 0};
    if (GetRegistryParameters(ctx, name, 0, RegistryCopyCallback, &dest) != 0) {
        return Done(r, ERROR_INVALID_PARAMETER);
    }
    Out32(r, 0, value);
    Done(r, NO_ERROR, 4);
}

void ControlWriteRegistry(AdapterContext* ctx, ControlRequest& r) {
    using namespace control;
    const uint32_t flags = In32(r, 0);
    const uint64_t name_address = In64(r, 8);
    const uint64_t value_address = In64(r, 16);
    const uint32_t length = In32(r, 24);
    char16_t name[kControlMaxValueName + 1] = {};
    if (!CaptureUserName(name_address, name)) return Done(r, ERROR_INVALID_PARAMETER);
    // The check and the registry calls below use the same captured copy, so the caller cannot
    // change the name in between.
    if (!ControlIsDriverOption(name)) return Done(r, ERROR_ACCESS_DENIED);
    uint8_t value[kControlMaxValueBytes];
    const void* user_value = reinterpret_cast<const void*>(static_cast<uintptr_t>(value_address));
    // The length is bounded before the copy, since `value` holds 64 bytes. The tests
    // short-circuit, so a bad length or address is refused without touching user memory.
    if (length == 0 || length > kControlMaxValueBytes || !user_value ||
        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(user_value)) != value_address ||
        !NT_SUCCESS(plat::CopyFromUser(value, user_value, length))) {
        return Done(r, ERROR_INVALID_PARAMETER);
    }
    HwState* hw = ctx->hw;
    uint32_t status = NO_ERROR;
    // Bit 0 writes under the requesting view's key, bit 1 under the other view's.
    if (flags & 1) status = SetRegistryParameters(ctx, name, value, length);
    if ((flags & 2) && hw->os_version > kOsVersionSingleView) {
        // view0 and view1 are each other's counterpart; without a second view the status stays as
        // it was.
        AdapterContext* other = ctx == hw->view0 ? hw->view1 : hw->view0;
        if (other) status = SetRegistryParameters(other, name, value, length);
    }
    Done(r, status, 32);
}
