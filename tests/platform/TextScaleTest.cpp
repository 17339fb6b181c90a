// How the display's wish for larger text becomes the show's text scale.

#include "platform/TextScale.h"

#include <gtest/gtest.h>

namespace {

TEST(TextScaleTest, XftDpiInTheResourceDatabase) {
  struct Case {
    const char* what;
    const char* resources;
    double dpi;
  } cases[] = {
      {"xrdb's form", "Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 192},
      {"fractional", "Xft.dpi: 120.5\n", 120.5},
      {"a loose binding", "*dpi:\t144\n", 144},
      {"the last one counts", "Xft.dpi:\t96\nXft.dpi:\t144\n", 144},
      {"none", "Xcursor.size:\t48\n", 0},
      {"another resource ending in dpi", "Xft.dpix:\t192\nfoo.Xft.dpi:\t192\n", 0},
      {"no value", "Xft.dpi:\n", 0},
      {"no final newline", "Xft.dpi:\t288", 288},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(platform::XftDpi(c.resources), c.dpi);
  }
}

TEST(TextScaleTest, RoundedToQuarters) {
  struct Case {
    double percent;
    int scale;
  } cases[] = {
      {100, 100},
      {96.0 * 100 / 96, 100},
      {120.0 * 100 / 96, 125},
      {144.0 * 100 / 96, 150},
      {192.0 * 100 / 96, 200},
      {112, 100},
      {113, 125},
      {50, 100},
      {0, 100},
      {-5, 100},
      {1000, 400},
      {399, 400},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::RoundTextScale(c.percent), c.scale) << c.percent;
}

}  // namespace
