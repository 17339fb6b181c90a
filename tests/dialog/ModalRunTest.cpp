// The dialog's real modal run in process: on the screen the Tab key follows the rows, every text
// has the room it needs in the dialog's font, the buttons are in the toolkit's order, and a
// handler ends the run with its result. ctest runs the layout case again at 1.5 times the text
// size, in English and in German (see tests/CMakeLists.txt).

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>

#include "dialog/CSettingsDlg.h"
#include "dialog/DialogToolkit.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestSupport.h"

namespace {

using Box = CSettingsDlg::ControlBox;

std::string NameOf(const Box& b) { return b.id ? std::to_string(b.id) : "\"" + b.text + "\""; }

const Box* Find(const std::vector<Box>& layout, int id) {
  auto it = std::find_if(layout.begin(), layout.end(), [&](const Box& b) { return b.id == id; });
  return it == layout.end() ? nullptr : &*it;
}

bool Overlap(const Box& a, const Box& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

class ModalRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Focus moves only on a display of our own: other tests' windows on a shared one take the
    // focus away mid-walk. The toolkit opens one display per process, so this takes effect when
    // this test is the first to start it (as under ctest, one test per process).
    static e2e::Xvfb display;  // stopped when the process ends
    if (display.Ok()) setenv("DISPLAY", display.Display().c_str(), 1);
    if (!dialog::InitToolkit()) GTEST_SKIP() << "no display for the dialog toolkit";
  }
  testsupport::ScopedRegistry registry;
  testsupport::TempDir companion;
};

TEST_F(ModalRunTest, OnTheScreenTabFollowsTheRowsAndEveryTextHasRoom) {
  // Every row filled, the longest style shown, and the companion's button too.
  registry.WriteUser(
      "[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSTX\"=\"shown\"\n\"SSST\"=\"4\"\n"
      "\"SSOR\"=\"2\"\n\"SSCP\"=\"15\"\n\n");
  registry.Dir().Write("machine.reg",
                       "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\"
                       "CurrentVersion\\App Paths\\plorket.exe]\n\"Path\"=\"" +
                           companion.Str() + "\"\n");
  CSettingsDlg dlg;
  std::vector<int> order;
  std::vector<Box> layout;
  dlg.SetShownHook([&] {
    dialog::ProcessPendingEvents();
    order = dlg.TabOrder();
    layout = dlg.Layout();
    dlg.OnOK();
  });
  EXPECT_EQ(dlg.DoModal(), CSettingsDlg::IDOK);
  // Row by row, left to right; Cancel before the default button.
  const std::vector<int> rows = {1004, 1008, 1012, 1013, 1009, 1010, 1011, 1014, 1015, 1016,
                                 1017, 1018, 1019, 1003, 1007, 1005, 1002, 1006, 2,    1};
  EXPECT_EQ(order, rows);

  ASSERT_FALSE(layout.empty());
  const Box whole = layout.back();
  layout.pop_back();
  for (const Box& b : layout) {
    SCOPED_TRACE(NameOf(b));
    EXPECT_GT(b.width, 0);
    EXPECT_GT(b.height, 0);
    EXPECT_GE(b.x, 0);
    EXPECT_GE(b.y, 0);
    EXPECT_LE(b.x + b.width, whole.width) << "outside the dialog";
    EXPECT_LE(b.y + b.height, whole.height) << "outside the dialog";
    // The fault this catches: a list narrower than its longest item ("lide Show").
    EXPECT_GE(b.textRoom, b.textWidth) << "its text is clipped";
    for (const Box& other : layout) {
      if (&other != &b) {
        EXPECT_FALSE(Overlap(b, other)) << "runs into " << NameOf(other);
      }
    }
  }
  const Box* style = Find(layout, 1004);
  ASSERT_TRUE(style);
  EXPECT_GT(style->textWidth, 0) << "the style list's items were not measured";

  // Each control in the tab order lies below the one before it, or beside it on its right.
  for (size_t i = 1; i < rows.size(); ++i) {
    const Box* a = Find(layout, rows[i - 1]);
    const Box* b = Find(layout, rows[i]);
    ASSERT_TRUE(a && b) << rows[i - 1] << " or " << rows[i] << " is not shown";
    bool below = b->y >= a->y + a->height;
    bool beside = b->x >= a->x + a->width && b->y < a->y + a->height && a->y < b->y + b->height;
    EXPECT_TRUE(below || beside) << NameOf(*b) << " is not after " << NameOf(*a);
  }
  // "Do it!" is the rightmost control.
  const Box* ok = Find(layout, 1);
  for (const Box& b : layout) EXPECT_LE(b.x + b.width, ok->x + ok->width) << NameOf(b);
}

TEST_F(ModalRunTest, CancelEndsTheRunWithTheCancelResult) {
  CSettingsDlg dlg;
  dlg.SetShownHook([&] { dlg.OnCancel(); });
  EXPECT_EQ(dlg.DoModal(), CSettingsDlg::IDCANCEL);
}

}  // namespace
