// State of the command ring kept in the hardware state (HwState::ring).
// Separate from ring.h so that hw_state.h can hold it without pulling in the
// ring's routines.
#pragma once
#include <cstdint>

struct RingState {
    // CPU addresses inside the ring memory: the first word, one past the
    // last, where the next word goes, and the write position when the
    // engine's tail was last written. Null until the ring is initialised.
    uint32_t* start;
    uint32_t* end;
    uint32_t* wp;
    uint32_t* kicked;
    uint32_t read_register;           // register of the engine's read address
    uint8_t live;                     // 0: the next submission (re)starts the ring
    uint32_t last_preemption_requested;  // fence of the last preemption request
    uint32_t last_submitted;             // fence of the last submission committed to the ring
    uint32_t fence_faults;               // completed or preemption fences refused as never asked for
    uint32_t last_refused_fence;         // the value of the last such fault
    uint32_t cpu_completed;              // without a ring: the fence of the last buffer the CPU ran
};
