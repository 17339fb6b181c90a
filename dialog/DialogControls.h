#pragma once
// The dialog's widgets and the small helpers around them, shared by the dialog's own files. Only
// dialog/ includes this (and with it GTK).

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialog/CSettingsDlg.h"
#include "dialog/DialogTexts.h"

namespace dialog {

// Control ids: the template's, then ours for the rows it did not have. The widgets carry them as
// their names.
constexpr int kTextEdit = 1002;
constexpr int kMusicEdit = 1003;
constexpr int kStyleCombo = 1004;
constexpr int kMuteCheck = 1005;
constexpr int kCompanionButton = 1006;
constexpr int kBrowseButton = 1007;
constexpr int kSpeedCombo = 1008;
constexpr int kPicturesEdit = 1009;
constexpr int kPicturesButton = 1010;
constexpr int kSubfoldersCheck = 1011;
constexpr int kHoldSpin = 1012;
constexpr int kOrderCombo = 1013;
constexpr int kMinSizeSpin = 1014;
constexpr int kFirstCaptionCheck = 1015;  // 1015..1018: date, folder, file, description
constexpr int kTextScaleCombo = 1019;
constexpr int kOkButton = 1;
constexpr int kCancelButton = 2;

// The new rows' ranges: seconds a picture stays, and the smallest picture side in pixels.
constexpr int kHoldMin = 1;
constexpr int kHoldMax = 3600;
constexpr int kMinSizeMax = 100000;

// What an entry shows and the bytes behind it: an entry left as it was shown stores its bytes
// back unchanged, even when the toolkit could only show them converted.
struct FieldText {
  std::string bytes;
  std::string shown;
};

void ShowField(GtkWidget* entry, FieldText& field, const std::string& bytes);
std::string FieldValue(GtkWidget* entry, const FieldText& field);

// The theme's button padding alone is wider than a "..." needs.
void CompactButton(GtkWidget* button);

struct WidgetDestroyer {
  void operator()(GtkWidget* widget) const { gtk_widget_destroy(widget); }
};

// The id a widget (or its parent, for a spin button's parts) carries as its name; 0 for none.
int IdOf(GtkWidget* widget);
std::vector<std::string> ItemsOf(GtkWidget* combo);
// A text size's name in the list: "From the display" for 0, else the percent.
std::string TextScaleName(int percent);
// The width in pixels of the widest of texts in widget's font.
int TextWidth(GtkWidget* widget, const std::vector<std::string>& texts);

}  // namespace dialog

struct CSettingsDlg::Controls {
  using FieldText = dialog::FieldText;
  using WidgetOwner = std::unique_ptr<GtkWidget, dialog::WidgetDestroyer>;
  WidgetOwner window;
  GtkWidget* grid = nullptr;
  GtkWidget* styleCombo = nullptr;
  GtkWidget* speedCombo = nullptr;
  GtkWidget* holdSpin = nullptr;
  GtkWidget* orderCombo = nullptr;
  GtkWidget* picturesEdit = nullptr;
  GtkWidget* picturesButton = nullptr;
  GtkWidget* subfoldersCheck = nullptr;
  GtkWidget* minSizeSpin = nullptr;
  GtkWidget* captionChecks[dialog::kCaptionCount] = {};
  GtkWidget* textScaleCombo = nullptr;
  std::vector<int> textScales;  // The text scale list's sizes by index (0: from the display).
  GtkWidget* musicEdit = nullptr;
  GtkWidget* browseButton = nullptr;
  GtkWidget* muteCheck = nullptr;
  GtkWidget* textEdit = nullptr;
  GtkWidget* companionButton = nullptr;
  GtkWidget* cancelButton = nullptr;
  GtkWidget* okButton = nullptr;
  FieldText text, music, pictures;
  // What the rows the template did not have showed at the start; a row still showing it is not
  // written, so a value absent from the store stays absent.
  struct {
    int hold = 0, order = 0, minSize = 0, captions = 0, textScale = 0;
  } shown;
  GMainLoop* loop = nullptr;  // Set only while DoModal runs.
  std::function<void()> shownHook;
  GtkWidget* chooser = nullptr;  // Set only while a toolkit chooser runs.
  std::function<void()> chooserShownHook;
};

namespace dialog {

// Builds the window and its rows, hidden and empty (DialogLayout.cpp).
void BuildLayout(CSettingsDlg::Controls& c);

}  // namespace dialog
