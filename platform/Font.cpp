#include "platform/Font.h"

#include <algorithm>

#include "platform/Log.h"
#include "platform/TextEngine.h"

namespace platform {

namespace {

// The cell height a height of 0 asks for.
constexpr int kDefaultCellPx = 16;
// Fonts are measured once at this size to find the em size that gives a wanted cell height.
constexpr int kProbePx = 100;

// Height of the character cell (ascent plus descent) for an em size of kProbePx pixels.
double ProbeCellHeight(PangoFontDescription* desc) {
  PangoContext* context = detail::MeasureContext();
  pango_font_description_set_absolute_size(desc, kProbePx * PANGO_SCALE);
  PangoFont* font = pango_font_map_load_font(detail::TextFontMap(), context, desc);
  if (!font) return 0;
  PangoFontMetrics* metrics = pango_font_get_metrics(font, nullptr);
  double cell =
      double(pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics)) /
      PANGO_SCALE;
  pango_font_metrics_unref(metrics);
  g_object_unref(font);
  return cell;
}

}  // namespace

std::unique_ptr<Font> Font::Create(const FontDesc& desc) {
  std::lock_guard lock(detail::TextMutex());
  if (!detail::TextFontMap()) return nullptr;
  PangoFontDescription* pango = pango_font_description_new();
  // Fontconfig substitutes a face that is not installed (Tahoma becomes a Swiss sans face).
  pango_font_description_set_family(pango, desc.face.empty() ? "Sans" : desc.face.c_str());
  int weight = desc.weight <= 0 ? 400 : std::clamp(desc.weight, 100, 1000);
  pango_font_description_set_weight(pango, PangoWeight(weight));
  pango_font_description_set_style(pango, desc.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  double emPx = 0;
  if (desc.height < 0) {
    // The character height of a scalable font is its em size.
    emPx = -double(desc.height);
  } else {
    int cell = desc.height == 0 ? kDefaultCellPx : desc.height;
    double probe = ProbeCellHeight(pango);
    emPx = probe > 0 ? cell * kProbePx / probe : cell;
  }
  pango_font_description_set_absolute_size(pango, std::max(emPx, 1.0) * PANGO_SCALE);
  auto font = std::unique_ptr<Font>(new Font);
  font->desc_ = desc;
  font->pango_ = pango;
  return font;
}

std::unique_ptr<Font> Font::CreatePoint(int tenthsOfPoint, const std::string& face) {
  FontDesc desc;
  desc.face = face;
  // The classic point-font conversion at 96 dpi truncates to whole pixels.
  desc.height = -(tenthsOfPoint * 96 / 720);
  return Create(desc);
}

Font::~Font() {
  if (!pango_) return;
  std::lock_guard lock(detail::TextMutex());
  pango_font_description_free(pango_);
}

}  // namespace platform
