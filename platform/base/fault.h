// Fault injection shared by every stand-in. A named point can be armed to
// fail its Nth call from now (1 = the next call) with a given status, once or
// for every call from then on. Stand-ins ask FaultHit() at each injectable
// operation; tests arm points and read how often each was reached.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

// Arms `point` so that its `nth` next call fails with `status`.
// `sticky` keeps failing every call after that one. `nth` 0 counts as 1.
// Arming again replaces the earlier arming but keeps the call count.
void FaultArm(const std::string& point, uint32_t nth, int32_t status = -1, bool sticky = false);
void FaultDisarm(const std::string& point);
void FaultResetAll();  // disarms every point and clears the call counts

// Called by a stand-in at an injectable operation: counts the call and
// returns true (with the armed status in *status when non-null) when this
// call must fail.
bool FaultHit(const std::string& point, int32_t* status = nullptr);

// Calls of `point` since the last reset.
uint32_t FaultCalls(const std::string& point);

// True while `point` is armed (a once point is disarmed when it fires).
bool FaultArmed(const std::string& point);

}  // namespace plat
