// The settings store's parser: any text either parses or is refused; a parsed file comes back
// byte for byte, and a value set in it reads back without disturbing another key.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/RegistryDocument.h"

using platform::RegistryDocument;
using platform::RegRoot;
using platform::RegType;
using platform::RegValue;

namespace {

bool SameValues(const std::vector<RegValue>& a, const std::vector<RegValue>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].bytes != b[i].bytes) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = RegistryDocument::Parse(text, RegRoot::CurrentUser);
  if (!doc) return 0;
  if (size > 0 && doc->Serialize() != text) std::abort();

  const auto otherBefore = doc->Values("Software\\Other");
  // The value's bytes come from the input too, so zeros and line breaks get written.
  RegValue value{"Fuzz", size % 3 == 0 ? RegType::Binary : RegType::String,
                 std::vector<uint8_t>(data, data + std::min<size_t>(size, 64))};
  value.bytes.push_back(0);
  if (!doc->SetValue("Software\\Corvane", value)) std::abort();
  auto again = RegistryDocument::Parse(doc->Serialize(), RegRoot::CurrentUser);
  if (!again) std::abort();
  auto values = again->Values("software\\corvane");
  const RegValue* found = nullptr;
  for (const RegValue& v : values) {
    if (RegistryDocument::FoldName(v.name) == "fuzz") found = &v;
  }
  if (!found || found->type != value.type || found->bytes != value.bytes) std::abort();
  if (!SameValues(otherBefore, again->Values("Software\\Other"))) std::abort();
  return 0;
}
