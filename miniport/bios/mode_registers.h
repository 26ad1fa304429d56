// Mode register groups: fields of the extended sequencer and CRTC registers
// that shape a display mode, addressed by group number (control requests
// 0x2320A4, 0x2320A8, 0x2320AC). Each group has one field per display
// controller; the set and get operations work on the view's controller,
// the second set operation on both controllers at once.
//
// Groups (field of controller 0 / controller 1):
//   0 display FIFO threshold   sequencer 0x16 bits 0-5 / sequencer 0x17 bits 0-5
//   1 display FIFO depth       sequencer 0x18 / sequencer 0x19
//   2 scan doubling            CRTC 0x42 bit 5 / CRTC 0x92 bit 5
//   3 interlace                CRTC 0x42 bit 6 / CRTC 0x92 bit 6
#pragma once
#include <cstdint>
#include "platform/base/types.h"

struct AdapterContext;

struct ModeRegisterGroup {
    bool crtc;           // else sequencer
    uint8_t index[2];    // per controller
    uint8_t mask;        // the field, in place
};
constexpr uint32_t kModeRegisterGroupCount = 4;
extern const ModeRegisterGroup kModeRegisterGroups[kModeRegisterGroupCount];

// TRUE when the group exists, the value fits its field and the registers
// are reachable; FALSE changes nothing.
BOOLEAN HwSetModeRegisterGroup(AdapterContext* ctx, uint32_t group, uint32_t value);
BOOLEAN HwGetModeRegisterGroup(AdapterContext* ctx, uint32_t group, uint32_t* value);
BOOLEAN HwSetModeRegisterGroupBoth(AdapterContext* ctx, uint32_t group, uint32_t value);
