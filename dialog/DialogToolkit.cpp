#include "dialog/DialogToolkit.h"

#include <gtk/gtk.h>

#include "platform/Log.h"

namespace dialog {

bool InitToolkit() {
  static const bool ok = [] {
    bool opened = gtk_init_check(nullptr, nullptr);
    if (!opened) platform::Log("dialog: the toolkit cannot open the display");
    return opened;
  }();
  return ok;
}

void ProcessPendingEvents() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

}  // namespace dialog
