// The demonstration's shared state: the simulated machine, the driver and
// adapter the graphics kernel stand-in drives, what was learnt of the
// adapter, and the small helpers every part of the road uses to report.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/status.h"
#include "platform/base/types.h"
#include "platform/dxgkrnl/allocations.h"
#include "platform/dxgkrnl/harness.h"
#include "platform/dxgkrnl/scheduler.h"

namespace plat {
class ChipModel;
}

namespace demo {

struct Options {
    std::string registry_file;
    uint32_t device_id = 0;
    bool trace = false;
};

struct Demo {
    Options opt;
    plat::ChipModel* chip = nullptr;
    dxgk::Driver* driver = nullptr;
    dxgk::Device* device = nullptr;
    const DRIVER_INITIALIZATION_DATA* table = nullptr;
    dxgk::SegmentLayout segments;
    ULONG local_segment = 0;     // 0 when the adapter has none
    ULONG aperture_segment = 0;
    bool scheduler = false;      // the scheduler is attached
    bool ring = true;            // cleared when the driver reports no command ring
    int failures = 0;
};

// Prints a section heading.
void Section(const char* title);
// Counts and reports a failed step; returns `ok`.
bool Check(Demo& d, bool ok, const char* what, NTSTATUS status = STATUS_SUCCESS);
// The submission failed because the adapter has no command ring: the road
// through the engine cannot be shown on this chip. Reported once.
bool NoRing(Demo& d, const dxgk::Submission& s);
std::string Status(NTSTATUS status);
// Name of a chip family code.
const char* FamilyName(uint32_t family);

// Words the driver may read as a user-mode process's memory (registered
// with the user guard while the object lives).
class UserWords {
public:
    explicit UserWords(std::vector<uint32_t> words);
    ~UserWords();
    UserWords(const UserWords&) = delete;
    UserWords& operator=(const UserWords&) = delete;
    const uint32_t* data() const { return words_.data(); }
    ULONG bytes() const { return static_cast<ULONG>(words_.size() * 4); }

private:
    std::vector<uint32_t> words_;
};

// The parts of the road, in order; each reports its failures through Check.
void ReportAdapter(Demo& d);
void KernelRoad(Demo& d);
void DisplayRoad(Demo& d);
void LayerRoad(Demo& d);
void Direct3DRoad(Demo& d);

}  // namespace demo
