// Per-generation option readers: six operations per chip generation that
// derive generation-specific option values at context creation, turn the
// running application's id into built-in workaround bits, hand out the
// per-application values and serve the 3D settings request.
#pragma once
#include "layer/core/layer_status.h"
#include "platform/base/types.h"

struct HwIdentity;
struct LayerContext;

struct OptSettingsInput {
    ULONG code;
    ULONG api;    // bit 0 Direct3D, bit 1 OpenGL
    ULONG value;
};

struct OptSettingsOutput {
    ULONG kind;
    ULONG value;
    ULONG limit;
    ULONG step;
};

// Settings request record; *result is -1 until the request is served.
struct OptSettingsRecord {
    const OptSettingsInput* input;
    OptSettingsOutput* output;
    void* spare;
    LONG* result;
};

constexpr ULONG kOptApiD3d = 1;
constexpr ULONG kOptApiGl = 2;

// Slot 2 is given the identity of the context's first processor (null
// without an adapter record); the workarounds of some chip kinds differ.
// Every slot holds a routine: the empty row and the slots a generation
// leaves out hold no-ops (no slot is ever null).
struct OptionReaderRow {
    void (*OptRowInit)(LayerContext* ctx);                              // 0
    void (*OptRowRelease)(LayerContext* ctx);                           // 1
    void (*OptApplyAppWorkarounds)(LayerContext* ctx, const HwIdentity* identity, ULONG argument);  // 2
    uint64_t (*OptGetAppValue)(LayerContext* ctx, ULONG selector);      // 3
    void (*OptSpare)(LayerContext* ctx);                                // 4: the no-op in every row
    void (*OptSettingsRequest)(LayerContext* ctx, OptSettingsRecord* request);  // 5
};

constexpr ULONG kOptionReaderRows = 8;

// Row by chip generation (0 with chip kind 2 counts as 2); rows 0-2, 6 and 7,
// and generations beyond them, are the empty row.
const OptionReaderRow* OptionReaderRowFor(ULONG generation, ULONG kind);

// The settings table: value name, reset value, byte index in DriverOptions.
struct OptSettingEntry {
    const WCHAR* name;
    ULONG reset;
    ULONG byte_index;
};
constexpr ULONG kOptSettingsEntries = 12;
constexpr ULONG kOptSettingsResetCount = 9;
extern const OptSettingEntry kOptSettings[kOptSettingsEntries];

// Selectors of OptGetAppValue beyond 0-2.
constexpr ULONG kOptAppValuePatchData = 99;
constexpr ULONG kOptAppValueFlags = 100;
