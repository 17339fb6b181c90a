#pragma once
// One store file in memory: its lines as they were read, with the sections and values the store
// understands picked out. Lines it does not understand (comments, foreign roots, deletions,
// malformed values) are kept verbatim so that a rewrite changes only the value being set.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"

namespace platform {

class RegistryDocument {
 public:
  // Null when the text is not a REGEDIT4 file at all (no header line). An empty text is an
  // empty document.
  [[nodiscard]] static std::optional<RegistryDocument> Parse(std::string_view text, RegRoot root);
  static RegistryDocument Empty(RegRoot root);

  bool HasKey(std::string_view keyPath) const;
  // The folded paths of the keys that have a section, in file order, each once.
  std::vector<std::string> Keys() const;
  // The key's values in file order; a name given twice appears twice and the later one wins.
  std::vector<RegValue> Values(std::string_view keyPath) const;
  // False when the key path or the name cannot be written as a line (line breaks, brackets).
  [[nodiscard]] bool SetValue(std::string_view keyPath, const RegValue& value);
  std::string Serialize() const;

  // Lines that are neither blank, a comment, a section nor a value the store can read, each as
  // its 1-based line number in the file and its first physical line.
  struct UnreadLine {
    int number;
    std::string text;
  };
  std::vector<UnreadLine> UnreadLines() const;

  static const char* RootName(RegRoot root);
  // Key paths and value names compare like the registry's: ASCII case-insensitively, and a key
  // path without leading or trailing backslashes.
  static std::string FoldKey(std::string_view keyPath);
  static std::string FoldName(std::string_view name);

 private:
  enum class LineKind { Other, Section, Value };
  struct Line {
    std::string text;  // Raw content, continuation lines included, without the final line end.
    std::string eol;   // "\n", "\r\n" or "" for a last line without one.
    LineKind kind = LineKind::Other;
    std::string key;  // Section: folded key path; empty for sections of no use to us.
    RegValue value;   // Value lines only.
    // A hex value ended by a blank line or the end of the file while its last backslash asks
    // for more: a line put right after it would be swallowed.
    bool dangling = false;
    int number = 0;  // 1-based number of its first physical line in the parsed text
  };
  static Line MakeLine(std::string text, std::string eol, LineKind kind = LineKind::Other,
                       std::string key = {}, RegValue value = {}) {
    return {std::move(text), std::move(eol), kind, std::move(key), std::move(value)};
  }

  explicit RegistryDocument(RegRoot root) : root_(root) {}
  static std::string FormatValue(const RegValue& value);
  void PrepareAppend();

  RegRoot root_;
  std::vector<Line> lines_;
  std::string newline_ = "\n";
};

}  // namespace platform
