#include "settings/Overrides.h"

namespace settings {

namespace {
Overrides& Stored() {
  static Overrides overrides;
  return overrides;
}
}  // namespace

void SetProcessOverrides(Overrides overrides) { Stored() = std::move(overrides); }

const Overrides& ProcessOverrides() { return Stored(); }

}  // namespace settings
