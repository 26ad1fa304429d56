// The adapter's memory windows mapped at start: the frame-buffer view of the
// whole local video memory and the three cursor images inside it.
#pragma once

struct AdapterContext;

// Once per start (a repeated call does nothing and succeeds). False when a
// mapping fails; what was mapped stays for UnmapAdapterWindows.
bool MapAdapterWindows(AdapterContext* ctx);
// Undoes MapAdapterWindows (nothing when it did not run).
void UnmapAdapterWindows(AdapterContext* ctx);
