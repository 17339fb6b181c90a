#pragma once
// The dialog's widgets and the small helpers around them, shared by the dialog's own files. Only
// dialog/ includes this (and with it GTK).

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialog/CSettingsDlg.h"

namespace dialog {

// Template control ids; the widgets carry them as their names.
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
constexpr int kOkButton = 1;
constexpr int kCancelButton = 2;

// Dialog units of the 8-point template font are about 1.5 by 1.6 pixels. GTK's controls are
// taller and wider than the classic ones, so the units are stretched until no two controls
// overlap while every position keeps its order.
constexpr double kPixelsPerUnitX = 2.0;
constexpr double kPixelsPerUnitY = 2.75;
constexpr int kDialogWidthUnits = 186;
// The template's 130 units, and 42 more for the pictures row and the subfolder switch.
constexpr int kDialogHeightUnits = 172;

constexpr const char* kTitle = "Noxel Screen Saver Settings";
constexpr const char* kSpeedNames[] = {"Fast", "Medium", "Slow"};
constexpr const char* kStyleNames[] = {"Kaleidoscope",  "Tiles",           "Slide Show",
                                       "Random slides", "Bouncing slides", "Tunnel"};
constexpr int kSpeedCount = 3;
constexpr int kStyleCount = 6;

inline int Px(int units, double perUnit) { return int(units * perUnit + 0.5); }

// What an entry shows and the bytes behind it: an entry left as it was shown stores its bytes
// back unchanged, even when the toolkit could only show them converted.
struct FieldText {
  std::string bytes;
  std::string shown;
};

void ShowField(GtkWidget* entry, FieldText& field, const std::string& bytes);
std::string FieldValue(GtkWidget* entry, const FieldText& field);

// A classic combo box is one tab stop; GTK's arrow button would be a second one.
void NoFocusOnToggles(GtkWidget* widget);
// The theme's button padding alone is wider than the template's 14 units.
void CompactButton(GtkWidget* button);

struct WidgetDestroyer {
  void operator()(GtkWidget* widget) const { gtk_widget_destroy(widget); }
};

// The template id a widget (or its parent, for a combo box's entry) carries as its name; 0 for
// none.
int IdOf(GtkWidget* widget);
inline GtkEntry* EntryOf(GtkWidget* combo) { return GTK_ENTRY(gtk_bin_get_child(GTK_BIN(combo))); }
std::vector<std::string> ItemsOf(GtkWidget* combo);
// The selected index; a typed text equal to an item counts as that item; -1 for none.
int SelectionOf(GtkWidget* combo);

}  // namespace dialog

struct CSettingsDlg::Controls {
  using FieldText = dialog::FieldText;
  using WidgetOwner = std::unique_ptr<GtkWidget, dialog::WidgetDestroyer>;
  WidgetOwner window;
  GtkWidget* fixed = nullptr;
  GtkWidget* styleCombo = nullptr;
  GtkWidget* speedCombo = nullptr;
  GtkWidget* picturesEdit = nullptr;
  GtkWidget* picturesButton = nullptr;
  GtkWidget* subfoldersCheck = nullptr;
  GtkWidget* musicEdit = nullptr;
  GtkWidget* browseButton = nullptr;
  GtkWidget* muteCheck = nullptr;
  GtkWidget* textEdit = nullptr;
  GtkWidget* companionButton = nullptr;
  GtkWidget* okButton = nullptr;
  GtkWidget* cancelButton = nullptr;
  FieldText text, music, pictures;
  GMainLoop* loop = nullptr;  // Set only while DoModal runs.
  std::function<void()> shownHook;
  GtkWidget* chooser = nullptr;  // Set only while a toolkit chooser runs.
  std::function<void()> chooserShownHook;

  void Place(GtkWidget* widget, int id, int x, int y, int width, int height) {
    if (id) gtk_widget_set_name(widget, std::to_string(id).c_str());
    gtk_widget_set_size_request(widget, dialog::Px(width, dialog::kPixelsPerUnitX),
                                height > 0 ? dialog::Px(height, dialog::kPixelsPerUnitY) : -1);
    gtk_fixed_put(GTK_FIXED(fixed), widget, dialog::Px(x, dialog::kPixelsPerUnitX),
                  dialog::Px(y, dialog::kPixelsPerUnitY));
  }

  GtkWidget* Edit(int id, int x, int y, int width, int height) {
    GtkWidget* edit = gtk_entry_new();
    // Narrow the entry's own minimum so that the template's width decides.
    gtk_entry_set_width_chars(GTK_ENTRY(edit), 1);
    gtk_entry_set_activates_default(GTK_ENTRY(edit), TRUE);
    Place(edit, id, x, y, width, height);
    return edit;
  }

  GtkWidget* Combo(int id, int x, int y, int width) {
    GtkWidget* combo = gtk_combo_box_text_new_with_entry();
    gtk_entry_set_width_chars(dialog::EntryOf(combo), 1);
    gtk_entry_set_activates_default(dialog::EntryOf(combo), TRUE);
    // A classic combo box is one tab stop; GTK's arrow button would be a second one.
    dialog::NoFocusOnToggles(combo);
    // The template's height includes the dropped list; the closed box takes its natural height.
    Place(combo, id, x, y, width, 0);
    return combo;
  }

  GtkWidget* Button(int id, const char* text, int x, int y, int width, int height) {
    GtkWidget* button = gtk_button_new_with_mnemonic(text);
    Place(button, id, x, y, width, height);
    return button;
  }

  GtkWidget* Check(int id, const char* text, int x, int y, int width, int height) {
    GtkWidget* check = gtk_check_button_new_with_mnemonic(text);
    Place(check, id, x, y, width, height);
    return check;
  }

  // A label whose underlined letter, with Alt, moves the focus to target.
  void Static(const char* text, GtkWidget* target, int x, int y, int width, int height) {
    GtkWidget* label = gtk_label_new_with_mnemonic(text);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), target);
    Place(label, 0, x, y, width, height);
  }
};
