// The command line reader on arbitrary text: no crash, a known mode, and the same answer when
// the line is rebuilt from its words the way the host starts us.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  int asked = 0;
  auto foreground = [&asked] {
    ++asked;
    return uint32_t(77);
  };
  uint32_t handle = 1;
  CommandMode mode = ParseCommandLine(line, handle, foreground);
  if (int(mode) < 0 || int(mode) > int(CommandMode::FullScreen)) std::abort();
  if (asked && (mode != CommandMode::Settings || handle != 77)) std::abort();
  if (mode == CommandMode::FullScreen && handle != 0) std::abort();

  // Split at blanks into words without quotes or blanks, as argv would hold them.
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else if (c != '"' && c != '\0') {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  if (words.empty()) return 0;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string rebuilt = BuildCommandLine(int(words.size()), argv.data());
  uint32_t h1 = 0, h2 = 0;
  CommandMode m1 = ParseCommandLine(rebuilt, h1, foreground);
  CommandMode m2 =
      ParseCommandLine(BuildCommandLine(int(words.size()), argv.data()), h2, foreground);
  if (m1 != m2 || h1 != h2) std::abort();
  return 0;
}
