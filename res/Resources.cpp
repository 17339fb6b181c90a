#include "res/Resources.h"

#include "res/Translate.h"

namespace res {

const char* LoadString(int id) {
  switch (id) {
    case IDS_PREVIEW_TITLE:
      return _("Noxel Screen Saver Preview");
    default:
      return "";
  }
}

}  // namespace res
