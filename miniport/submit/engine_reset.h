// Reset of a hung 3D engine (DxgkDdiResetFromTimeout, DxgkDdiResetDevice):
// the engine is reset through two sequencer registers, its internal tables
// are reloaded through the table port, and the ring is restarted. Nothing is
// done when the engine is already idle.
#pragma once
#include <cstdint>
#include "platform/base/status.h"

struct AdapterContext;

constexpr uint32_t kRegTableSelect = 0x43C;  // table port (writes)
constexpr uint32_t kRegTableData = 0x440;
constexpr uint8_t kSeqEngineReset = 0x4E;
constexpr uint8_t kSeqEngineControl = 0x1A;
// Iterations of the delay between the reset steps.
constexpr uint32_t kEngineResetDelayLoops = 0x10000;

// STATUS_SUCCESS (also for an idle engine, with no register written),
// STATUS_INVALID_PARAMETER without a started adapter, STATUS_IO_TIMEOUT when
// the engine is still busy after the reset's wait: the tables are then not
// reloaded and the ring is left to be restarted by the next submission.
NTSTATUS EngineReset(AdapterContext* ctx);
// The table reload and the ring restart. The status of the ring's restart
// (STATUS_SUCCESS for an adapter without ring memory).
NTSTATUS EngineReinitialize(AdapterContext* ctx);
