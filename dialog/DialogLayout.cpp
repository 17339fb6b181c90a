// The dialog's window: one GtkGrid of labelled rows that takes the size its texts need in the
// user's font and language, and the buttons in the toolkit's order below it.

#include <string>

#include "dialog/DialogControls.h"

namespace dialog {

namespace {

using Controls = CSettingsDlg::Controls;

constexpr int kSpacing = 6;  // Between rows, and between a control and its unit.
constexpr int kColumnGap = 12;
constexpr int kBorder = 12;

// Columns of the grid: the label, the control, a "..." button, the mute switch.
constexpr int kLabelColumn = 0;
constexpr int kControlColumn = 1;
constexpr int kWidth = 3;  // Columns right of the label.

GtkWidget* Named(GtkWidget* widget, int id) {
  gtk_widget_set_name(widget, std::to_string(id).c_str());
  return widget;
}

GtkWidget* Edit(int id) {
  GtkWidget* edit = gtk_entry_new();
  // Wide enough for a path at a glance; the grid grows with the font.
  gtk_entry_set_width_chars(GTK_ENTRY(edit), 30);
  gtk_entry_set_activates_default(GTK_ENTRY(edit), TRUE);
  gtk_widget_set_hexpand(edit, TRUE);
  return Named(edit, id);
}

// A drop-down list without an edit field: its value is always one of its items.
GtkWidget* List(int id) {
  GtkWidget* combo = gtk_combo_box_text_new();
  gtk_widget_set_halign(combo, GTK_ALIGN_START);
  return Named(combo, id);
}

GtkWidget* Spin(int id, int low, int high, int step) {
  GtkWidget* spin = gtk_spin_button_new_with_range(low, high, step);
  gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spin), TRUE);
  gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spin), 0);
  gtk_entry_set_activates_default(GTK_ENTRY(spin), TRUE);
  // Room for the largest value's digits, the same for every spin button so that they line up.
  gtk_entry_set_width_chars(GTK_ENTRY(spin), 6);
  return Named(spin, id);
}

GtkWidget* Check(int id, const char* mnemonicText) {
  return Named(gtk_check_button_new_with_mnemonic(mnemonicText), id);
}

GtkWidget* Button(int id, const char* mnemonicText) {
  return Named(gtk_button_new_with_mnemonic(mnemonicText), id);
}

// Each row: a left-aligned label whose underlined letter, with Alt, focuses the row's control.
class Rows {
 public:
  explicit Rows(GtkWidget* grid) : grid_(GTK_GRID(grid)) {}

  void Add(const char* labelText, GtkWidget* mnemonicTarget, GtkWidget* content,
           int width = kWidth) {
    if (labelText) {
      GtkWidget* label = gtk_label_new_with_mnemonic(labelText);
      gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
      gtk_label_set_mnemonic_widget(GTK_LABEL(label), mnemonicTarget);
      gtk_grid_attach(grid_, label, kLabelColumn, row_, 1, 1);
    }
    gtk_grid_attach(grid_, content, kControlColumn, row_, width, 1);
    ++row_;
  }
  // A control beside the last row's main one, columns to the right of it.
  void Beside(GtkWidget* widget, int column) {
    gtk_grid_attach(grid_, widget, kControlColumn + column, row_ - 1, 1, 1);
  }
  void Full(GtkWidget* widget) {
    gtk_grid_attach(grid_, widget, kLabelColumn, row_++, 1 + kWidth, 1);
  }

 private:
  GtkGrid* grid_;
  int row_ = 0;
};

// A spin button with its unit after it.
GtkWidget* WithUnit(GtkWidget* spin, const char* unit) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kSpacing);
  gtk_box_pack_start(GTK_BOX(box), spin, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), gtk_label_new(unit), FALSE, FALSE, 0);
  return box;
}

void AddShowRows(Controls& c, Rows& rows) {
  c.styleCombo = List(kStyleCombo);
  rows.Add(_("_Style"), c.styleCombo, c.styleCombo);
  c.speedCombo = List(kSpeedCombo);
  rows.Add(_("Sp_eed"), c.speedCombo, c.speedCombo);
  c.holdSpin = Spin(kHoldSpin, kHoldMin, kHoldMax, 1);
  gtk_widget_set_tooltip_text(
      c.holdSpin,
      _("How long each picture stays in Slide Show and Random slides, and the finished figure "
        "in Kaleidoscope and Tunnel; Tiles fills a cell this often. Bouncing slides is "
        "unchanged: a lap per picture."));
  // TRANSLATORS: the unit after the number of "Pictures stay".
  const char* seconds = _("seconds");
  rows.Add(_("Pictures st_ay"), c.holdSpin, WithUnit(c.holdSpin, seconds));
  c.orderCombo = List(kOrderCombo);
  gtk_widget_set_tooltip_text(c.orderCombo,
                              _("The date taken is the photo's own (EXIF), else the file's date."));
  rows.Add(_("_Order"), c.orderCombo, c.orderCombo);
}

// A path's field with its chooser's "..." beside it.
void AddPathRow(Rows& rows, const char* labelText, GtkWidget*& edit, int editId, GtkWidget*& button,
                int buttonId) {
  edit = Edit(editId);
  rows.Add(labelText, edit, edit, 1);
  button = Button(buttonId, "...");
  CompactButton(button);
  rows.Beside(button, 1);
}

void AddPictureRows(Controls& c, Rows& rows) {
  AddPathRow(rows, _("_Pictures"), c.picturesEdit, kPicturesEdit, c.picturesButton,
             kPicturesButton);
  c.subfoldersCheck = Check(kSubfoldersCheck, _("_Include subfolders"));
  rows.Add(nullptr, nullptr, c.subfoldersCheck);
  c.minSizeSpin = Spin(kMinSizeSpin, 0, kMinSizeMax, 10);
  gtk_widget_set_tooltip_text(
      c.minSizeSpin,
      _("Pictures whose width or height is smaller are not shown (thumbnails, icons); 0 shows "
        "every picture."));
  // TRANSLATORS: the unit after the number of "Smallest picture".
  const char* pixels = _("pixels");
  rows.Add(_("Smal_lest picture"), c.minSizeSpin, WithUnit(c.minSizeSpin, pixels));

  // Two rows of two check boxes, their columns lined up.
  GtkSizeGroup* column = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
  GtkWidget* lines[2];
  for (GtkWidget*& line : lines) line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kColumnGap);
  for (int i = 0; i < kCaptionCount; ++i) {
    GtkWidget* check = gtk_check_button_new_with_label(_(kCaptionNames[i]));
    c.captionChecks[i] = Named(check, kFirstCaptionCheck + i);
    gtk_widget_set_tooltip_text(check, _("A line at the bottom of each picture; Kaleidoscope "
                                         "has none."));
    gtk_box_pack_start(GTK_BOX(lines[i / 2]), check, FALSE, FALSE, 0);
    if (i % 2 == 0) gtk_size_group_add_widget(column, check);
  }
  g_object_unref(column);  // The widgets keep it.
  rows.Add(_("Captio_ns"), c.captionChecks[0], lines[0]);
  rows.Add(nullptr, nullptr, lines[1]);

  c.textScaleCombo = List(kTextScaleCombo);
  gtk_widget_set_tooltip_text(
      c.textScaleCombo,
      _("The size of the credit line, the scrolling text and the captions. From the display: as "
        "large as the display's text scale asks (Xft.dpi on X11, the output's scale on "
        "Wayland)."));
  rows.Add(_("Text si_ze"), c.textScaleCombo, c.textScaleCombo);
}

void AddMusicAndTextRows(Controls& c, Rows& rows) {
  AddPathRow(rows, _("_Music file"), c.musicEdit, kMusicEdit, c.browseButton, kBrowseButton);
  c.muteCheck = Check(kMuteCheck, _("M_ute"));
  rows.Beside(c.muteCheck, 2);
  c.textEdit = Edit(kTextEdit);
  rows.Add(_("Enter _text"), c.textEdit, c.textEdit);
}

// The toolkit's order: the companion at the left, then Cancel, then the default "Do it!" at the
// right.
void AddButtons(Controls& c, Rows& rows) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kSpacing);
  gtk_widget_set_margin_top(box, kBorder - kSpacing);
  c.companionButton = Button(kCompanionButton, _("Edit _with Noxel"));
  c.cancelButton = Button(kCancelButton, _("_Cancel"));
  c.okButton = Button(kOkButton, _("_Do it!"));
  gtk_box_pack_start(GTK_BOX(box), c.companionButton, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(box), c.okButton, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(box), c.cancelButton, FALSE, FALSE, 0);
  // The companion button stays hidden until OnInitDialog finds the companion.
  gtk_widget_set_no_show_all(c.companionButton, TRUE);
  gtk_widget_set_can_default(c.okButton, TRUE);
  rows.Full(box);
}

}  // namespace

void BuildLayout(Controls& c) {
  c.window.reset(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* window = GTK_WINDOW(c.window.get());
  gtk_window_set_title(window, _(kTitle));
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);

  c.grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(c.grid), kSpacing);
  gtk_grid_set_column_spacing(GTK_GRID(c.grid), kColumnGap);
  gtk_container_set_border_width(GTK_CONTAINER(c.grid), kBorder);
  gtk_container_add(GTK_CONTAINER(window), c.grid);

  // Rows top to bottom; the Tab key follows them, left to right within a row.
  Rows rows(c.grid);
  AddShowRows(c, rows);
  AddPictureRows(c, rows);
  AddMusicAndTextRows(c, rows);
  AddButtons(c, rows);
  gtk_window_set_default(window, c.okButton);
}

}  // namespace dialog
