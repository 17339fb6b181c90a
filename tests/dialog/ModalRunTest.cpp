// The dialog's real modal run in process: on the screen its tab order follows the rows, the
// layout keeps the template's relative positions, and a handler ends the run with its result.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <map>

#include "dialog/CSettingsDlg.h"
#include "dialog/DialogToolkit.h"
#include "tests/e2e/E2ESupport.h"
#include "tests/support/TestSupport.h"

namespace {

// Template positions (x, y, width, height in dialog units) by a control's id or static text.
struct TemplateBox {
  int x, y, width, height;
};
const std::map<std::string, TemplateBox> kTemplate = {
    {"Style", {7, 7, 16, 8}},        {"1004", {7, 19, 74, 12}},    {"Speed", {104, 7, 22, 8}},
    {"1008", {104, 20, 74, 12}},     {"Pictures", {7, 41, 30, 8}}, {"1009", {7, 53, 119, 12}},
    {"1010", {128, 52, 14, 12}},     {"1011", {7, 67, 100, 10}},   {"Music file", {7, 83, 30, 8}},
    {"1003", {7, 95, 119, 12}},      {"1007", {128, 94, 14, 12}},  {"1005", {146, 95, 32, 10}},
    {"Enter text", {7, 117, 31, 8}}, {"1002", {7, 129, 171, 12}},  {"1006", {7, 152, 64, 14}},
    {"1", {74, 152, 50, 14}},        {"2", {128, 152, 50, 14}},
};

std::string KeyOf(const CSettingsDlg::ControlBox& b) {
  return b.id ? std::to_string(b.id) : b.text;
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

TEST_F(ModalRunTest, OnTheScreenTheTemplatesOrderAndLayoutHold) {
  registry.WriteUser("[HKEY_CURRENT_USER\\Software\\Corvane]\n\"SSTX\"=\"shown\"\n\n");
  registry.Dir().Write("machine.reg",
                       "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\"
                       "CurrentVersion\\App Paths\\plorket.exe]\n\"Path\"=\"" +
                           companion.Str() + "\"\n");
  CSettingsDlg dlg;
  std::vector<int> order;
  std::vector<CSettingsDlg::ControlBox> layout;
  dlg.SetShownHook([&] {
    dialog::ProcessPendingEvents();
    order = dlg.TabOrder();
    layout = dlg.Layout();
    dlg.OnOK();
  });
  EXPECT_EQ(dlg.DoModal(), CSettingsDlg::IDOK);
  EXPECT_EQ(dlg.Title(), "Noxel Screen Saver Settings");
  // Row by row, left to right.
  EXPECT_EQ(order,
            (std::vector<int>{1004, 1008, 1009, 1010, 1011, 1003, 1007, 1005, 1002, 1006, 1, 2}));

  ASSERT_EQ(layout.size(), kTemplate.size() + 1) << "every control is shown";
  const CSettingsDlg::ControlBox& whole = layout.back();
  layout.pop_back();
  for (const auto& b : layout) {
    SCOPED_TRACE(KeyOf(b));
    ASSERT_TRUE(kTemplate.count(KeyOf(b)));
    EXPECT_GT(b.width, 0);
    EXPECT_GT(b.height, 0);
    EXPECT_GE(b.x, 0);
    EXPECT_GE(b.y, 0);
    EXPECT_LE(b.x + b.width, whole.width) << "outside the dialog";
    EXPECT_LE(b.y + b.height, whole.height) << "outside the dialog";
  }
  // Controls that lie apart in the template lie apart on the screen, on the same side.
  for (const auto& a : layout) {
    for (const auto& b : layout) {
      const TemplateBox& ta = kTemplate.at(KeyOf(a));
      const TemplateBox& tb = kTemplate.at(KeyOf(b));
      if (ta.x + ta.width <= tb.x) {
        EXPECT_LE(a.x + a.width, b.x) << KeyOf(a) << " runs into " << KeyOf(b);
      }
      if (ta.y + ta.height <= tb.y) {
        EXPECT_LE(a.y + a.height, b.y) << KeyOf(a) << " runs into " << KeyOf(b);
      }
    }
  }
}

TEST_F(ModalRunTest, CancelEndsTheRunWithTheCancelResult) {
  CSettingsDlg dlg;
  dlg.SetShownHook([&] { dlg.OnCancel(); });
  EXPECT_EQ(dlg.DoModal(), CSettingsDlg::IDCANCEL);
}

}  // namespace
