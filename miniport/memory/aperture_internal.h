// Helpers shared by the aperture variants' files.
#pragma once
#include "miniport/memory/aperture.h"
#include "miniport/core/hw_state.h"

// Holds the hardware state's aperture mutex for a scope; `held` is false when
// the mutex was never initialised (no aperture initialisation ran).
class ApertureLock {
public:
    explicit ApertureLock(HwState* hw);
    ~ApertureLock();
    ApertureLock(const ApertureLock&) = delete;
    ApertureLock& operator=(const ApertureLock&) = delete;
    bool held() const { return hw_ != nullptr; }

private:
    HwState* hw_;
};

// Variant C's share of the adapter stop (aperture_c.cpp); the mutex is held.
void ApertureReleaseCLocked(AdapterContext* ctx);
