#include "platform/RegistryDocument.h"

#include <cstdio>

namespace platform {

namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

char FoldChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

bool StartsWithFolded(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (FoldChar(s[i]) != FoldChar(prefix[i])) return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads 1 to 8 hex digits; the whole text must be digits.
std::optional<uint32_t> ParseHex32(std::string_view s) {
  if (s.empty() || s.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    v = (v << 4) | uint32_t(d);
  }
  return v;
}

// A quoted text starting at s[pos]; only backslash and double quote are escaped.
bool ParseQuoted(std::string_view s, size_t& pos, std::string& out) {
  if (pos >= s.size() || s[pos] != '"') return false;
  for (size_t i = pos + 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      pos = i + 1;
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return false;
      c = s[++i];
    }
    out.push_back(c);
  }
  return false;
}

bool ParseHexList(std::string_view s, std::vector<uint8_t>& out) {
  s = TrimLeft(TrimRight(s));
  if (s.empty()) return true;
  while (true) {
    size_t comma = s.find(',');
    std::string_view token = TrimLeft(TrimRight(s.substr(0, comma)));
    if (token.empty() || token.size() > 2) return false;
    auto v = ParseHex32(token);
    if (!v) return false;
    out.push_back(uint8_t(*v));
    if (comma == std::string_view::npos) return true;
    s.remove_prefix(comma + 1);
  }
}

// The part of a value line after its name and "=", or npos when the line has no usable name.
size_t DataStart(std::string_view s, std::string& name) {
  size_t pos = 0;
  if (!s.empty() && s[0] == '@') {
    pos = 1;
  } else if (!ParseQuoted(s, pos, name)) {
    return std::string_view::npos;
  }
  if (pos >= s.size() || s[pos] != '=') return std::string_view::npos;
  return pos + 1;
}

std::optional<RegValue> ParseValueLine(std::string_view s) {
  RegValue value;
  size_t start = DataStart(s, value.name);
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view data = s.substr(start);
  if (!data.empty() && data[0] == '"') {
    std::string text;
    size_t pos = 0;
    if (!ParseQuoted(data, pos, text) || !TrimRight(data.substr(pos)).empty()) return std::nullopt;
    value.type = RegType::String;
    value.bytes.assign(text.begin(), text.end());
    value.bytes.push_back(0);
    return value;
  }
  if (StartsWithFolded(data, "dword:")) {
    auto v = ParseHex32(TrimRight(data.substr(6)));
    if (!v) return std::nullopt;
    value.type = RegType::Dword;
    for (int i = 0; i < 4; ++i) value.bytes.push_back(uint8_t(*v >> (8 * i)));
    return value;
  }
  if (StartsWithFolded(data, "hex:")) {
    value.type = RegType::Binary;
    if (!ParseHexList(data.substr(4), value.bytes)) return std::nullopt;
    return value;
  }
  if (StartsWithFolded(data, "hex(")) {
    size_t close = data.find("):");
    if (close == std::string_view::npos) return std::nullopt;
    auto type = ParseHex32(data.substr(4, close - 4));
    if (!type) return std::nullopt;
    value.type = RegType(*type);
    if (!ParseHexList(data.substr(close + 2), value.bytes)) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// A hex value may continue on the next lines, each but the last ending in a backslash.
bool ContinuesHex(std::string_view logical) {
  logical = TrimLeft(logical);
  std::string name;
  size_t start = DataStart(logical, name);
  if (start == std::string_view::npos) return false;
  return StartsWithFolded(logical.substr(start), "hex") && TrimRight(logical).ends_with('\\');
}

bool IsBlank(std::string_view s) { return TrimLeft(s).empty(); }

std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

bool Writable(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == s.npos;
}

}  // namespace

const char* RegistryDocument::RootName(RegRoot root) {
  return root == RegRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::string RegistryDocument::FoldKey(std::string_view keyPath) {
  while (!keyPath.empty() && keyPath.front() == '\\') keyPath.remove_prefix(1);
  while (!keyPath.empty() && keyPath.back() == '\\') keyPath.remove_suffix(1);
  return FoldName(keyPath);
}

std::string RegistryDocument::FoldName(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = FoldChar(c);
  return out;
}

RegistryDocument RegistryDocument::Empty(RegRoot root) {
  RegistryDocument doc(root);
  doc.lines_.push_back(MakeLine(std::string(kHeader), "\n"));
  doc.lines_.push_back(MakeLine("", "\n"));
  return doc;
}

std::optional<RegistryDocument> RegistryDocument::Parse(std::string_view text, RegRoot root) {
  if (text.empty()) return Empty(root);
  struct Physical {
    std::string_view content, eol;
  };
  std::vector<Physical> physical;
  for (size_t pos = 0; pos < text.size();) {
    size_t nl = text.find('\n', pos);
    std::string_view content = text.substr(pos, nl == text.npos ? text.npos : nl - pos);
    std::string_view eol = nl == text.npos ? "" : "\n";
    if (nl != text.npos && content.ends_with('\r')) {
      content.remove_suffix(1);
      eol = "\r\n";
    }
    physical.push_back({content, eol});
    pos = nl == text.npos ? text.size() : nl + 1;
  }
  std::string_view first = physical[0].content;
  if (first.starts_with(kBom)) first.remove_prefix(kBom.size());
  if (TrimRight(first) != kHeader) return std::nullopt;

  RegistryDocument doc(root);
  if (!physical[0].eol.empty()) doc.newline_ = std::string(physical[0].eol);
  for (size_t i = 0; i < physical.size(); ++i) {
    Line line = MakeLine(std::string(physical[i].content), std::string(physical[i].eol));
    line.number = int(i + 1);
    if (i > 0) {
      std::string logical(physical[i].content);
      // A blank line or the end of the file ends a value that asks for more: the blank line is
      // never part of it, so a write that appends after the file's end (and thereby moves a
      // blank last line into the middle) leaves the value reading as it did.
      while (ContinuesHex(logical)) {
        logical = TrimRight(logical);
        logical.pop_back();
        if (i + 1 == physical.size() || IsBlank(physical[i + 1].content)) {
          line.dangling = true;
          break;
        }
        ++i;
        logical += TrimLeft(physical[i].content);
        line.text += line.eol;
        line.text += physical[i].content;
        line.eol = physical[i].eol;
      }
      std::string_view s = TrimRight(TrimLeft(logical));
      if (s.starts_with('[') && s.ends_with(']')) {
        line.kind = LineKind::Section;
        std::string_view inner = s.substr(1, s.size() - 2);
        std::string_view rootName = RootName(root);
        // Deletion sections ("[-...]") and other roots are kept but never read.
        if (StartsWithFolded(inner, rootName) &&
            (inner.size() == rootName.size() || inner[rootName.size()] == '\\')) {
          // Appended, not concatenated: GCC 12 warns falsely about "x" + std::string at -O3.
          line.key.assign(1, '\\');
          line.key += FoldKey(inner.substr(rootName.size()));
        }
      } else if (auto value = ParseValueLine(TrimLeft(logical))) {
        line.kind = LineKind::Value;
        line.value = std::move(*value);
      }
    }
    doc.lines_.push_back(std::move(line));
  }
  return doc;
}

// Section keys are stored with a leading backslash so that an unusable section (empty key)
// differs from the root's own section ("\").
bool RegistryDocument::HasKey(std::string_view keyPath) const {
  std::string key = "\\" + FoldKey(keyPath);
  for (const Line& line : lines_) {
    if (line.kind == LineKind::Section && line.key == key) return true;
  }
  return false;
}

std::vector<std::string> RegistryDocument::Keys() const {
  std::vector<std::string> keys;
  for (const Line& line : lines_) {
    if (line.kind != LineKind::Section || line.key.empty()) continue;
    std::string key = line.key.substr(1);
    bool seen = false;
    for (const std::string& k : keys) seen = seen || k == key;
    if (!seen) keys.push_back(std::move(key));
  }
  return keys;
}

std::vector<RegValue> RegistryDocument::Values(std::string_view keyPath) const {
  std::string key = "\\" + FoldKey(keyPath);
  std::vector<RegValue> values;
  bool inKey = false;
  for (const Line& line : lines_) {
    if (line.kind == LineKind::Section) inKey = line.key == key;
    if (line.kind == LineKind::Value && inKey) values.push_back(line.value);
  }
  return values;
}

std::string RegistryDocument::FormatValue(const RegValue& value) {
  std::string out;
  if (value.name.empty()) {
    out = "@=";
  } else {
    out.assign(1, '"');
    out += Escape(value.name);
    out += "\"=";
  }
  const auto& b = value.bytes;
  std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
  if (value.type == RegType::String && !b.empty() && b.back() == 0 &&
      Writable(text.substr(0, text.size() - 1))) {
    return out + "\"" + Escape(text.substr(0, text.size() - 1)) + "\"";
  }
  char buf[32];
  if (value.type == RegType::Dword && b.size() == 4) {
    std::snprintf(buf, sizeof buf, "dword:%08x",
                  unsigned(b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24)));
    return out + buf;
  }
  // Anything else, strings with line breaks or zeros among them, goes out as hex bytes.
  if (value.type == RegType::Binary) {
    out += "hex:";
  } else {
    std::snprintf(buf, sizeof buf, "hex(%x):", unsigned(value.type));
    out += buf;
  }
  for (size_t i = 0; i < b.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", unsigned(b[i]));
    out += buf;
  }
  return out;
}

bool RegistryDocument::SetValue(std::string_view keyPath, const RegValue& value) {
  std::string folded = FoldKey(keyPath);
  if (folded.empty() || !Writable(keyPath) || !Writable(value.name)) return false;
  std::string key = "\\" + folded;
  std::string name = FoldName(value.name);
  Line newLine = MakeLine(FormatValue(value), newline_, LineKind::Value, "", value);

  // The last matching line is the one readers see; earlier duplicates stay as they were.
  size_t lastSection = lines_.size(), lastValue = lines_.size();
  bool inKey = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (line.kind == LineKind::Section) {
      inKey = line.key == key;
      if (inKey) lastSection = i;
    }
    if (line.kind == LineKind::Value && inKey && FoldName(line.value.name) == name) lastValue = i;
  }
  if (lastValue < lines_.size()) {
    // As in the registry, the value keeps the spelling of its name.
    RegValue renamed = value;
    renamed.name = lines_[lastValue].value.name;
    newLine = MakeLine(FormatValue(renamed), lines_[lastValue].eol, LineKind::Value, "", renamed);
    lines_[lastValue] = std::move(newLine);
    return true;
  }
  if (lastSection == lines_.size()) {
    PrepareAppend();
    if (!lines_.empty() && !TrimLeft(lines_.back().text).empty()) {
      lines_.push_back(MakeLine("", newline_));
    }
    std::string section = "[" + std::string(RootName(root_)) + "\\";
    section += std::string_view(keyPath).substr(keyPath.find_first_not_of('\\'));
    while (section.back() == '\\') section.pop_back();
    lines_.push_back(MakeLine(section + "]", newline_, LineKind::Section, key));
    lines_.push_back(std::move(newLine));
    return true;
  }
  size_t insertAfter = lastSection;
  for (size_t i = lastSection + 1; i < lines_.size() && lines_[i].kind != LineKind::Section; ++i) {
    if (!TrimLeft(lines_[i].text).empty()) insertAfter = i;
  }
  // A value ended by a blank line keeps that blank line after it.
  if (lines_[insertAfter].dangling && insertAfter + 1 < lines_.size()) ++insertAfter;
  if (insertAfter + 1 == lines_.size()) {
    PrepareAppend();
    lines_.push_back(std::move(newLine));
  } else {
    lines_.insert(lines_.begin() + long(insertAfter) + 1, std::move(newLine));
  }
  return true;
}

void RegistryDocument::PrepareAppend() {
  if (lines_.empty()) return;
  // A last line ending in a bare CR would lose that CR to a plain LF after it.
  Line& last = lines_.back();
  if (last.eol.empty()) last.eol = last.text.ends_with('\r') ? "\r\n" : newline_;
  if (last.dangling) lines_.push_back(MakeLine("", newline_));
}

std::vector<RegistryDocument::UnreadLine> RegistryDocument::UnreadLines() const {
  std::vector<UnreadLine> unread;
  for (const Line& line : lines_) {
    if (line.kind != LineKind::Other || line.number <= 1) continue;
    std::string_view s = TrimLeft(line.text);
    if (s.empty() || s.front() == ';') continue;
    unread.push_back({line.number, line.text.substr(0, line.text.find_first_of("\r\n"))});
  }
  return unread;
}

std::string RegistryDocument::Serialize() const {
  std::string out;
  for (const Line& line : lines_) {
    out += line.text;
    out += line.eol;
  }
  return out;
}

}  // namespace platform
