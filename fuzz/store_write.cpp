// The settings store's writer over an arbitrary store file: set one value through the real
// writer (lock, read, rewrite, atomic replace), then read the file again. Every value that
// could be read before reads the same afterwards, and the value set reads back.

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "fuzz/FuzzDir.h"
#include "platform/FileIo.h"
#include "platform/RegistryDocument.h"

using platform::RegistryDocument;
using platform::RegRoot;
using platform::RegType;
using platform::RegValue;

namespace {

// What a reader sees: per key, the last value of each folded name.
using Readable = std::map<std::string, std::map<std::string, RegValue>>;

Readable ReadAll(const RegistryDocument& doc) {
  Readable all;
  for (const std::string& key : doc.Keys()) {
    auto& values = all[key];
    for (RegValue& v : doc.Values(key)) values[RegistryDocument::FoldName(v.name)] = std::move(v);
  }
  return all;
}

bool Same(const RegValue& a, const RegValue& b) { return a.type == b.type && a.bytes == b.bytes; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string store = [] {
    setenv("NOXEL_REGISTRY", FuzzDir().c_str(), 1);
    return platform::RegistryFilePath(RegRoot::CurrentUser);
  }();
  if (size < 2) return 0;
  // The first two bytes choose which key and which value name to write.
  const uint8_t keyPick = data[0], namePick = data[1];
  data += 2;
  size -= 2;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto before = RegistryDocument::Parse(text, RegRoot::CurrentUser);
  if (!WriteFuzzFile(store, data, size)) std::abort();

  std::string key = "Software\\Corvane";
  std::string name = "Fuzz";
  if (before) {
    auto keys = before->Keys();
    if (!keys.empty() && keyPick % 2 == 0) {
      key = keys[keyPick / 2 % keys.size()];
      auto values = before->Values(key);
      if (!values.empty() && namePick % 2 == 0) name = values[namePick / 2 % values.size()].name;
    }
  }
  RegValue value{name, namePick % 3 == 0 ? RegType::Binary : RegType::String,
                 std::vector<uint8_t>(data, data + std::min<size_t>(size, 40))};
  value.bytes.push_back(0);

  const bool written = platform::RegSetValue(RegRoot::CurrentUser, key, value);
  std::string after;
  if (platform::ReadWholeFile(store, after, 1 << 24) != platform::ReadResult::Ok) std::abort();
  if (!before) {
    // A file that is not a store is never touched.
    if (written || after != text) std::abort();
    return 0;
  }
  auto doc = RegistryDocument::Parse(after, RegRoot::CurrentUser);
  if (!doc) std::abort();
  Readable was = ReadAll(*before), now = ReadAll(*doc);
  const std::string foldedKey = RegistryDocument::FoldKey(key);
  const std::string foldedName = RegistryDocument::FoldName(name);
  if (written) {
    auto k = now.find(foldedKey);
    if (k == now.end()) std::abort();
    auto v = k->second.find(foldedName);
    if (v == k->second.end() || !Same(v->second, value)) std::abort();
  } else if (after != text) {
    std::abort();
  }
  for (const auto& [k, values] : was) {
    auto nowKey = now.find(k);
    if (nowKey == now.end()) std::abort();
    for (const auto& [n, v] : values) {
      if (written && k == foldedKey && n == foldedName) continue;
      auto nowValue = nowKey->second.find(n);
      if (nowValue == nowKey->second.end() || !Same(nowValue->second, v)) std::abort();
    }
  }
  return 0;
}
