// Setting a mode from an entry of the display paths' mode list through the
// private control interface, as the display code's own callers do.
#pragma once

struct AdapterContext;
struct ModeListEntry;

// Waits for the engines, sends the entry as IOCTL_VIDEO_SET_CURRENT_MODE
// through the private control interface and re-applies the interrupt
// enables. 0, or -1 when the request fails (or without an entry).
int SetModeFromList(AdapterContext* ctx, const ModeListEntry* entry);
