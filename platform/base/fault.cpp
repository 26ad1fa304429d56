// Named fault points. Each point keeps a call count and, when armed, a
// countdown to the call that fails.
#include "platform/base/fault.h"

#include <map>
#include <mutex>

namespace plat {
namespace {

struct FaultPoint {
    uint32_t calls = 0;
    bool armed = false;
    uint32_t countdown = 0;  // calls left until the failing one (1 = next)
    bool sticky = false;
    bool firing = false;     // sticky point past its Nth call
    int32_t status = -1;
};

struct FaultState {
    std::mutex mu;
    std::map<std::string, FaultPoint> points;
};

// Never destroyed: stand-ins may still ask for faults from static
// destructors of other libraries at exit.
FaultState& State() {
    static FaultState* s = new FaultState;
    return *s;
}

}  // namespace

void FaultArm(const std::string& point, uint32_t nth, int32_t status, bool sticky) {
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    FaultPoint& p = s.points[point];
    p.armed = true;
    p.countdown = nth == 0 ? 1 : nth;  // 0 is taken as "the next call"
    p.sticky = sticky;
    p.firing = false;
    p.status = status;
}

void FaultDisarm(const std::string& point) {
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.points.find(point);
    if (it == s.points.end()) return;
    it->second.armed = false;
    it->second.firing = false;
    it->second.countdown = 0;
}

void FaultResetAll() {
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.points.clear();
}

bool FaultHit(const std::string& point, int32_t* status) {
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    FaultPoint& p = s.points[point];
    ++p.calls;
    if (!p.armed) return false;
    bool fail = false;
    if (p.firing) {
        fail = true;
    } else if (--p.countdown == 0) {
        fail = true;
        if (p.sticky)
            p.firing = true;
        else
            p.armed = false;
    }
    if (fail && status) *status = p.status;
    return fail;
}

uint32_t FaultCalls(const std::string& point) {
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.points.find(point);
    return it == s.points.end() ? 0 : it->second.calls;
}

bool FaultArmed(const std::string& point) {
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.points.find(point);
    return it != s.points.end() && it->second.armed;
}

}  // namespace plat
