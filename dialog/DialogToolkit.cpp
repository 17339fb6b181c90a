#include "dialog/DialogToolkit.h"

#include <gtk/gtk.h>

#include "platform/Log.h"
#include "res/Translate.h"

namespace dialog {

bool InitToolkit() {
  static const bool ok = [] {
    // The dialog speaks the user's language also where no program start bound the catalogues
    // (the tests drive it in process).
    res::InitTranslations();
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
