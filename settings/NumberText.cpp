#include "settings/NumberText.h"

namespace settings {

uint32_t ReadLeadingNumber(std::string_view text, size_t* consumed) {
  uint64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + uint64_t(text[i] - '0');
    if (value > UINT32_MAX) value = UINT32_MAX;
  }
  if (consumed) *consumed = i;
  return uint32_t(value);
}

}  // namespace settings
