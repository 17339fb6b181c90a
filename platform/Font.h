#pragma once
// A font as the drawing layer knows it: a face, a pixel height with the classic sign rule and an
// escapement. Rendering goes through Pango and cairo (fontconfig picks a substitute face when
// the named one is not installed).

#include <memory>
#include <string>

typedef struct _PangoFontDescription PangoFontDescription;

namespace platform {

struct FontDesc {
  std::string face = "Tahoma";
  // > 0: height of the character cell in pixels; < 0: height of the characters (cell minus
  // internal leading) in pixels; 0: a default size.
  int height = 0;
  // Angle of the baseline in tenths of a degree, counter-clockwise; 900 runs text bottom to top.
  int escapement = 0;
  int weight = 400;
  bool italic = false;
};

class Font {
 public:
  // Null only when no font at all can be had.
  [[nodiscard]] static std::unique_ptr<Font> Create(const FontDesc& desc);
  // A font of the given size in tenths of a point, at 96 dpi.
  [[nodiscard]] static std::unique_ptr<Font> CreatePoint(int tenthsOfPoint,
                                                         const std::string& face);
  ~Font();

  const FontDesc& Desc() const { return desc_; }
  // Sized in pixels so that the cell has the requested height.
  const PangoFontDescription* Pango() const { return pango_; }

 private:
  Font() = default;
  FontDesc desc_;
  PangoFontDescription* pango_ = nullptr;
};

}  // namespace platform
