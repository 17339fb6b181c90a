#include "styles/Caption.h"

#include <algorithm>
#include <clocale>
#include <ctime>

#include "platform/Text.h"
#include "res/Translate.h"
#include "settings/ShowSettings.h"

namespace styles {

namespace {

constexpr const char* kSeparator = " \xC2\xB7 ";  // a middle dot between blanks, in UTF-8
// Black at this opacity under white text reads on snow and on night skies alike.
constexpr uint8_t kBandShade = 150;
constexpr int kPaddingAt100 = 4;

int Padding(const ShowFrame& frame) {
  return std::max(1, ScaleBy(kPaddingAt100, frame.layout.textScale));
}

int BandHeight(const ShowFrame& frame) {
  // The cell of any text in the font: its ascent and descent, whatever the letters.
  const int cell = platform::MeasureText(*frame.captionFont, "Ag").cy;
  return cell + 2 * Padding(frame);
}

// The last part of a path's folder, and its file's name without the extension.
std::string FolderName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return {};
  const size_t before = path.find_last_of('/', slash - 1);
  return path.substr(before == std::string::npos ? 0 : before + 1,
                     slash - (before == std::string::npos ? 0 : before + 1));
}

std::string FileStem(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  // A dot that starts the name (".hidden") is no extension's.
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

std::string FormatPhotoDate(const imaging::PhotoDate& date) {
  if (date.year == 0) return {};
  // The user's month names without changing the process's own locale, which the rest of the
  // program reads numbers in.
  static locale_t timeLocale = [] {
    locale_t l = newlocale(LC_TIME_MASK, "", locale_t(0));
    return l ? l : newlocale(LC_TIME_MASK, "C", locale_t(0));
  }();
  std::tm tm{};
  tm.tm_year = date.year - 1900;
  tm.tm_mon = date.month - 1;
  tm.tm_mday = date.day;
  char out[128];
  // TRANSLATORS: the date a photo was taken in its caption, as strftime writes it (%-d the day,
  // %B the month's name, %Y the year), e.g. "14 July 2019".
  // xgettext:no-c-format
  const char* format = _("%-d %B %Y");
  const size_t n = timeLocale ? strftime_l(out, sizeof out, format, &tm, timeLocale)
                              : std::strftime(out, sizeof out, format, &tm);
  return std::string(out, n);
}

std::string CaptionText(int flags, const std::string& path, const imaging::PhotoInfo& info) {
  std::string parts[4];
  if (flags & settings::CaptionDate) parts[0] = FormatPhotoDate(info.taken);
  if (flags & settings::CaptionFolder) parts[1] = FolderName(path);
  if (flags & settings::CaptionFile) parts[2] = FileStem(path);
  if (flags & settings::CaptionDescription) parts[3] = info.Description();
  std::string text;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!text.empty()) text += kSeparator;
    text += part;
  }
  // A caption is one line: a description's line breaks and tabs read as blanks, not as the
  // boxes a one-line layout draws for them.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return text;
}

platform::Rect CaptionBand(const ShowFrame& frame, const platform::Rect& picture) {
  if (frame.captionFlags == 0 || !frame.captionFont) return {};
  const platform::Rect area{frame.layout.leftStrip, 0, frame.layout.leftStrip + frame.areaWidth,
                            frame.areaHeight};
  const platform::Rect shown = picture.Intersected(area);
  const int line = BandHeight(frame);
  if (shown.IsEmpty() || shown.Height() < 2 * line) return {};
  return {shown.left, shown.bottom - line, shown.right, shown.bottom};
}

platform::Rect DrawCaption(const ShowFrame& frame, platform::DC& dc, const platform::Rect& picture,
                           const std::string& path, const imaging::PhotoInfo& info) {
  const platform::Rect band = CaptionBand(frame, picture);
  if (band.IsEmpty()) return {};
  const std::string text = CaptionText(frame.captionFlags, path, info);
  if (text.empty()) return {};
  const platform::Font* previousFont = dc.SelectFont(frame.captionFont);
  const platform::Color previousColour = dc.SetTextColor(0xFFFFFF);
  dc.TextBand(band, Padding(frame), text, kBandShade);
  dc.SetTextColor(previousColour);
  dc.SelectFont(previousFont);
  return band;
}

void DrawCaptionInto(const ShowFrame& frame, platform::Image& image, const std::string& path,
                     const imaging::PhotoInfo& info) {
  if (frame.captionFlags == 0 || !frame.captionFont) return;
  const int line = BandHeight(frame);
  if (image.Height() < 2 * line) return;
  const std::string text = CaptionText(frame.captionFlags, path, info);
  if (text.empty()) return;
  const platform::Rect band{0, image.Height() - line, image.Width(), image.Height()};
  platform::DrawTextBand(image, platform::Region(image.Bounds()), *frame.captionFont, band,
                         Padding(frame), text, 0xFFFFFF, kBandShade);
}

}  // namespace styles
