#include "platform/Text.h"

#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/TextEngine.h"

namespace platform {

namespace detail {

std::mutex& TextMutex() {
  static auto* mutex = new std::mutex;  // Fonts may be released during static destruction.
  return *mutex;
}

PangoFontMap* TextFontMap() {
  static PangoFontMap* map = pango_cairo_font_map_new();
  return map;
}

namespace {
void Configure(PangoContext* context) {
  cairo_font_options_t* options = cairo_font_options_create();
  // Grey antialiasing: subpixel colour fringes would show on the black show background.
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  // Whole-pixel advances keep measured and drawn widths equal at every angle.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(context, 96);
}
}  // namespace

PangoContext* NewTextContext() {
  PangoFontMap* map = TextFontMap();
  if (!map) return nullptr;
  PangoContext* context = pango_font_map_create_context(map);
  Configure(context);
  return context;
}

PangoContext* MeasureContext() {
  static PangoContext* context = NewTextContext();
  return context;
}

}  // namespace detail

namespace {

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref>;
using ContextPtr = std::unique_ptr<PangoContext, GObjectUnref>;

struct CairoOwner {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  // Cairo over target's pixels, clipped to area; false when cairo cannot take them.
  bool Open(Image& target, const Region& area) {
    surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(target.Bits()),
                                                  CAIRO_FORMAT_RGB24, target.Width(),
                                                  target.Height(), target.Pitch() * 4);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
    cr = cairo_create(surface);
    for (const Rect& r : area.Rects()) cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
    cairo_clip(cr);
    return true;
  }
  ~CairoOwner() {
    if (cr) cairo_destroy(cr);
    if (surface) {
      cairo_surface_flush(surface);
      cairo_surface_destroy(surface);
    }
  }
};

void AppendLatin1(std::string& out, unsigned char c) {
  if (c < 0x80) {
    out += char(c);
  } else {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace

// NUL bytes are dropped: Pango refuses them and they show nothing anyway.
std::string ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* stop = nullptr;
    if (g_utf8_validate(p, end - p, &stop)) {
      out.append(p, end);
      break;
    }
    out.append(p, stop);
    if (*stop != '\0') AppendLatin1(out, static_cast<unsigned char>(*stop));
    p = stop + 1;
  }
  return out;
}

namespace {

LayoutPtr MakeLayout(PangoContext* context, const Font& font, const std::string& utf8) {
  LayoutPtr layout(pango_layout_new(context));
  pango_layout_set_font_description(layout.get(), font.Pango());
  // Line breaks are drawn as glyphs, not obeyed: the text is one line, as classic TextOut has it.
  pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
  pango_layout_set_text(layout.get(), utf8.data(), int(utf8.size()));
  return layout;
}

Size CellOf(PangoLayout* layout) {
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  return {logical.width, logical.height};
}

void SetSource(cairo_t* cr, Color c) {
  cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                       (c & 0xFF) / 255.0);
}

// Runs draw under the text lock with a cairo context on target, clipped to area, and a Pango
// context; does nothing when either cannot be had.
template <typename Draw>
void WithTextContext(Image& target, const Region& area, Draw&& draw) {
  std::lock_guard lock(detail::TextMutex());
  ContextPtr context(detail::NewTextContext());
  if (!context) return;
  CairoOwner owner;
  if (!owner.Open(target, area)) return;
  draw(owner.cr, context.get());
}

}  // namespace

void DrawText(Image& target, const Region& clip, const Font& font, int x, int y,
              std::string_view text, Color foreground, bool opaque, Color background) {
  Region area = clip;
  area.Intersect(target.Bounds());
  if (area.IsEmpty() || !font.Pango()) return;
  const std::string utf8 = ToUtf8(text);
  WithTextContext(target, area, [&](cairo_t* cr, PangoContext* context) {
    cairo_translate(cr, x, y);
    // Escapement turns counter-clockwise on screen, where y grows downwards.
    if (font.Desc().escapement != 0) cairo_rotate(cr, -font.Desc().escapement * M_PI / 1800.0);
    pango_cairo_update_context(cr, context);
    LayoutPtr layout = MakeLayout(context, font, utf8);
    if (opaque) {
      Size cell = CellOf(layout.get());
      SetSource(cr, background);
      cairo_rectangle(cr, 0, 0, cell.cx, cell.cy);
      cairo_fill(cr);
    }
    SetSource(cr, foreground);
    pango_cairo_show_layout(cr, layout.get());
  });
}

void DrawTextBand(Image& target, const Region& clip, const Font& font, const Rect& band,
                  int padding, std::string_view text, Color foreground, uint8_t shade) {
  Region area = clip;
  area.Intersect(band);
  area.Intersect(target.Bounds());
  if (area.IsEmpty() || !font.Pango()) return;
  const std::string utf8 = ToUtf8(text);
  WithTextContext(target, area, [&](cairo_t* cr, PangoContext* context) {
    cairo_set_source_rgba(cr, 0, 0, 0, shade / 255.0);
    cairo_paint(cr);
    const int width = band.Width() - 2 * padding;
    if (width <= 0) return;
    pango_cairo_update_context(cr, context);
    LayoutPtr layout = MakeLayout(context, font, utf8);
    pango_layout_set_width(layout.get(), width * PANGO_SCALE);
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    const Size cell = CellOf(layout.get());
    cairo_move_to(cr, band.left + padding, band.top + (band.Height() - cell.cy) / 2);
    SetSource(cr, foreground);
    pango_cairo_show_layout(cr, layout.get());
  });
}

Size MeasureText(const Font& font, std::string_view text) {
  if (!font.Pango()) return {};
  std::string utf8 = ToUtf8(text);
  // The banner measures the same text every tick; a layout per call would dominate its cost.
  // The key is the font's description, not its address, so a freed font cannot alias.
  const FontDesc& d = font.Desc();
  std::string key = d.face + '\0' + std::to_string(d.height) + ',' + std::to_string(d.weight) +
                    ',' + std::to_string(d.italic) + '\0' + utf8;
  std::lock_guard lock(detail::TextMutex());
  static auto* cache = new std::unordered_map<std::string, Size>;
  if (auto it = cache->find(key); it != cache->end()) return it->second;
  PangoContext* context = detail::MeasureContext();
  if (!context) return {};
  LayoutPtr layout = MakeLayout(context, font, utf8);
  Size cell = CellOf(layout.get());
  if (cache->size() >= 256) cache->clear();
  cache->emplace(std::move(key), cell);
  return cell;
}

}  // namespace platform
