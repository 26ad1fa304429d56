/*
 * Calls each base module's own reset one after another; no lock spans the sequence, so another
 * thread can observe it half done.
 */
#include "platform/base/platform_reset.h"

#include "platform/base/alloc.h"
#include "platform/base/fault.h"
#include "platform/base/log.h"
#include "platform/base/physmem.h"
#include "platform/base/registry.h"
#include "platform/base/userguard.h"

namespace plat {

void PlatformResetBase() {
    FaultResetAll();
    PhysReset();
    TrackedResetAll();
    LogClear();
    DebuggerStopsClear();
    RegClearAll();
    UserRangesClear();
}

}  // namespace plat
