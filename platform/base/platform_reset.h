// Puts every base stand-in back to its starting state, for test fixtures:
// fault points, the allocation tracker, the log and debugger stops, the
// registry, user ranges and simulated physical memory.
#pragma once

namespace plat {

void PlatformResetBase();

}  // namespace plat

// Also reachable without the namespace.
using plat::PlatformResetBase;
