#include "res/Resources.h"

namespace res {

const char* LoadString(int id) {
  switch (id) {
    case IDS_PREVIEW_TITLE:
      return "Noxel Screen Saver Preview";
    default:
      return "";
  }
}

}  // namespace res
