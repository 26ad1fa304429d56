#include "miniport/control/mode_from_list.h"

#include "miniport/adapter/adapter_services.h"
#include "miniport/control/control.h"
#include "miniport/core/adapter_context.h"
#include "miniport/display/scanout/mode_list.h"
#include "miniport/submit/interrupts.h"
#include "nivra/control_codes.h"

int SetModeFromList(AdapterContext* ctx, const ModeListEntry* entry) {
    if (!ctx || !ctx->hw || !entry) return -1;
    WaitEngineIdle(ctx);
    SetModeRequest mode{entry->mode_number, entry->width, entry->height, entry->bits_per_pixel, entry->refresh,
                        entry->flags};
    ControlRequest r{};
    r.code = nivra::IOCTL_VIDEO_SET_CURRENT_MODE;
    r.in = reinterpret_cast<const uint8_t*>(&mode);
    r.in_len = sizeof(mode);
    ControlDispatch(ctx, &r);
    ApplyInterruptEnables(ctx);
    return r.status == NO_ERROR ? 0 : -1;
}
