#include "app/CommandLineOverrides.h"

#include <sys/stat.h>

#include <cstdint>

#include "res/Translate.h"
#include "settings/PicturesFolder.h"
#include "settings/ShowSettings.h"

namespace {

constexpr char kSeparator = '\x1f';

std::string Quoted(std::string_view value) { return "\"" + std::string(value) + "\""; }

// A whole decimal number, no sign, no blanks; null beyond max.
std::optional<int64_t> WholeNumber(std::string_view text, int64_t max) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

// Names compare without case, blanks, dashes and underscores: "Slide Show", "slide-show" and
// "slideshow" are one name.
std::string Folded(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '-' || c == '_') continue;
    out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  return out;
}

// A number below names.size(), or one of the names.
std::optional<int> NumberOrName(std::string_view value, const std::vector<const char*>& names) {
  if (auto n = WholeNumber(value, int64_t(names.size()) - 1)) return int(*n);
  const std::string folded = Folded(value);
  for (size_t i = 0; i < names.size(); ++i)
    if (!folded.empty() && folded == Folded(names[i])) return int(i);
  return std::nullopt;
}

std::string NameList(const std::vector<const char*>& names) {
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) list += ", ";
    list += std::to_string(i) + " " + names[i];
  }
  return list;
}

const std::vector<const char*>& StyleNames() {
  static const std::vector<const char*> names = [] {
    std::vector<const char*> v;
    for (int i = 0; i < settings::kShowStyleCount; ++i) v.push_back(settings::ShowStyleName(i));
    return v;
  }();
  return names;
}

// The stored speed indexes: 3 is accepted by the store as the slowest.
const std::vector<const char*> kSpeedNames = {"fast", "medium", "slow", "slowest"};
const std::vector<const char*> kOrderNames = {"listed", "shuffle", "oldest", "newest"};

bool ReadFolder(std::string_view value, settings::Overrides& o, std::string& error) {
  const std::string path = settings::ExpandHome(std::string(value));
  struct stat st {};
  if (value.empty() || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = res::Substitute(_("--folder %s is not a folder"), {Quoted(value)});
    return false;
  }
  o.folder = std::string(value);
  return true;
}

bool ReadStyle(std::string_view value, settings::Overrides& o, std::string& error) {
  auto style = NumberOrName(value, StyleNames());
  if (!style) {
    error = res::Substitute(_("--style %s is not a style (%s)"),
                            {Quoted(value), NameList(StyleNames())});
    return false;
  }
  o.style = *style;
  return true;
}

bool ReadSpeed(std::string_view value, settings::Overrides& o, std::string& error) {
  auto speed = NumberOrName(value, kSpeedNames);
  if (!speed) {
    error = res::Substitute(_("--speed %s is not a speed (%s)"),
                            {Quoted(value), NameList(kSpeedNames)});
    return false;
  }
  o.speed = *speed;
  return true;
}

bool ReadHold(std::string_view value, settings::Overrides& o, std::string& error) {
  auto seconds = WholeNumber(value, settings::kMaxHoldSeconds);
  if (!seconds || *seconds < 1) {
    error =
        res::Substitute(_("--hold %s is not a number of seconds from 1 to 3600"), {Quoted(value)});
    return false;
  }
  o.holdSeconds = int(*seconds);
  return true;
}

bool ReadOrder(std::string_view value, settings::Overrides& o, std::string& error) {
  auto order = NumberOrName(value, kOrderNames);
  if (!order) {
    error = res::Substitute(_("--order %s is not an order (%s)"),
                            {Quoted(value), NameList(kOrderNames)});
    return false;
  }
  o.order = *order;
  return true;
}

bool ReadMinSize(std::string_view value, settings::Overrides& o, std::string& error) {
  auto pixels = WholeNumber(value, INT32_MAX);
  if (!pixels) {
    error = res::Substitute(_("--min-size %s is not a number of pixels"), {Quoted(value)});
    return false;
  }
  o.minSize = int(*pixels);
  return true;
}

// The caption parts by name, as CaptionFlag numbers them: "date,folder" is 3; "none" alone is 0.
bool ReadCaptions(std::string_view value, settings::Overrides& o, std::string& error) {
  static const char* const kParts[] = {"date", "folder", "file", "description"};
  int flags = 0;
  bool ok = !value.empty();
  if (value == "none") {
    o.captions = 0;
    return true;
  }
  for (std::string_view rest = value; ok;) {
    const size_t comma = rest.find(',');
    const std::string_view part = rest.substr(0, comma);
    ok = false;
    for (int i = 0; i < 4; ++i) {
      if (part == kParts[i]) {
        flags |= 1 << i;
        ok = true;
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (!ok) {
    error = res::Substitute(
        _("--captions %s is not a list of caption parts (date, folder, file, description; or "
          "none)"),
        {Quoted(value)});
    return false;
  }
  o.captions = flags;
  return true;
}

}  // namespace

const std::vector<OverrideOption>& OverrideOptions() {
  static const std::vector<OverrideOption> options = {
      {"--folder", "DIR", N_("show the pictures of folder DIR"),
       [](std::string_view v, settings::Overrides& o, std::string& e) {
         return ReadFolder(v, o, e);
       }},
      {"--subfolders", nullptr, N_("scan the folder's subfolders too"),
       [](std::string_view, settings::Overrides& o, std::string&) {
         o.subfolders = true;
         return true;
       }},
      {"--no-subfolders", nullptr, N_("scan only the folder itself"),
       [](std::string_view, settings::Overrides& o, std::string&) {
         o.subfolders = false;
         return true;
       }},
      // TRANSLATORS: the names after the numbers are what --style, --speed, --order and
      // --captions take on the command line: keep them in English.
      {"--style", "N|NAME",
       N_("0 Kaleidoscope, 1 Tiles, 2 Slide Show, 3 Random slides,\n4 Bouncing slides, 5 Tunnel"),
       ReadStyle},
      // TRANSLATORS: keep the names fast, medium, slow (what --speed takes).
      {"--speed", "N|NAME", N_("0 fast, 1 medium, 2 slow"), ReadSpeed},
      {"--hold", "SECONDS", N_("how long each picture stays, 1 to 3600"), ReadHold},
      // TRANSLATORS: keep the names listed, shuffle, oldest, newest (what --order takes).
      {"--order", "N|NAME", N_("0 listed, 1 shuffle, 2 oldest first, 3 newest first"), ReadOrder},
      {"--min-size", "PIXELS", N_("leave out pictures whose smaller side is shorter"), ReadMinSize},
      // TRANSLATORS: keep the names date, folder, file, description, none (what --captions
      // takes).
      {"--captions", "LIST",
       N_("caption each picture with date, folder, file, description\n(comma-separated), or none"),
       ReadCaptions},
      {"--mute", nullptr, N_("no music"),
       [](std::string_view, settings::Overrides& o, std::string&) {
         o.mute = true;
         return true;
       }},
  };
  return options;
}

OverrideReading ReadOverrides(const std::vector<std::string>& args) {
  OverrideReading r;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const OverrideOption* option = nullptr;
    std::string_view value;
    bool inlineValue = false;
    for (const OverrideOption& o : OverrideOptions()) {
      const std::string_view name = o.name;
      if (a == name) {
        option = &o;
        break;
      }
      if (o.valueName && a.size() > name.size() && a.compare(0, name.size(), name) == 0 &&
          a[name.size()] == '=') {
        option = &o;
        value = std::string_view(a).substr(name.size() + 1);
        inlineValue = true;
        break;
      }
    }
    if (!option) {
      r.rest.push_back(a);
      continue;
    }
    if (option->valueName && !inlineValue) {
      if (i + 1 >= args.size()) {
        r.error = res::Substitute(_("%s needs a value (%s)"), {option->name, option->valueName});
        return r;
      }
      value = args[++i];
    }
    if (!option->read(value, r.overrides, r.error)) return r;
    r.given.push_back(option->valueName ? std::string(option->name) + "=" + std::string(value)
                                        : std::string(option->name));
  }
  return r;
}

std::string OverridesUsage() {
  std::string text;
  for (const OverrideOption& o : OverrideOptions()) {
    std::string left = std::string("  ") + o.name;
    if (o.valueName) left += std::string(" ") + o.valueName;
    const std::string indent(25, ' ');
    if (left.size() < indent.size())
      left.resize(indent.size(), ' ');
    else
      left += "\n" + indent;
    text += left;
    for (const char* c = _(o.help); *c; ++c)
      text += *c == '\n' ? "\n" + indent : std::string(1, *c);
    text += "\n";
  }
  return text;
}

std::string JoinOverrideArguments(const std::vector<std::string>& args) {
  std::string text;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) text += kSeparator;
    text += args[i];
  }
  return text;
}

std::vector<std::string> SplitOverrideArguments(std::string_view text) {
  std::vector<std::string> args;
  if (text.empty()) return args;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(kSeparator, start);
    args.emplace_back(text.substr(start, end == text.npos ? text.npos : end - start));
    if (end == text.npos) break;
    start = end + 1;
  }
  return args;
}
