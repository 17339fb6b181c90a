#pragma once
// The dialog toolkit's start: it opens its own connection to the X display ($DISPLAY).

namespace dialog {

// False when no display can be opened; safe to call again (later calls report the first result).
[[nodiscard]] bool InitToolkit();

// Runs the toolkit's pending events without blocking, so that shown widgets get their sizes.
void ProcessPendingEvents();

}  // namespace dialog
