// The dialog's accessors: the controls' state, and what tests read of its choosers, tab order
// and layout on the screen.

#include <gtk/gtk.h>

#include <algorithm>

#include "dialog/CSettingsDlg.h"
#include "dialog/DialogControls.h"

using namespace dialog;

void CSettingsDlg::SetChooserShownHook(std::function<void()> hook) {
  controls_->chooserShownHook = std::move(hook);
}

std::string CSettingsDlg::ChooserFolder() const {
  if (!controls_->chooser) return {};
  gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(controls_->chooser));
  std::string out = folder ? folder : "";
  g_free(folder);
  return out;
}

std::vector<std::string> CSettingsDlg::ChooserFilterNames() const {
  std::vector<std::string> names;
  if (!controls_->chooser) return names;
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(controls_->chooser));
  for (GSList* l = filters; l; l = l->next) {
    const char* name = gtk_file_filter_get_name(GTK_FILE_FILTER(l->data));
    names.emplace_back(name ? name : "");
  }
  g_slist_free(filters);
  return names;
}

bool CSettingsDlg::ChooserFilterAccepts(size_t index, const std::string& name) const {
  if (!controls_->chooser) return false;
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(controls_->chooser));
  bool accepts = false;
  if (GSList* l = g_slist_nth(filters, guint(index))) {
    GtkFileFilterInfo info = {};
    info.contains = GtkFileFilterFlags(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_FILENAME);
    info.display_name = name.c_str();
    info.filename = name.c_str();
    accepts = gtk_file_filter_filter(GTK_FILE_FILTER(l->data), &info);
  }
  g_slist_free(filters);
  return accepts;
}

void CSettingsDlg::ConfirmChooser(const std::string& path) {
  if (!controls_->chooser) return;
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(controls_->chooser);
  (void)gtk_file_chooser_select_filename(chooser, path.c_str());
  // The chooser loads folders asynchronously; "Open" is pressed once the choice has arrived.
  for (int i = 0; i < 1000; ++i) {
    gchar* chosen = gtk_file_chooser_get_filename(chooser);
    bool arrived = chosen && path == chosen;
    g_free(chosen);
    if (arrived) break;
    g_usleep(5000);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }
  gtk_dialog_response(GTK_DIALOG(controls_->chooser), GTK_RESPONSE_ACCEPT);
}

void CSettingsDlg::CloseChooser() {
  if (controls_->chooser) gtk_dialog_response(GTK_DIALOG(controls_->chooser), GTK_RESPONSE_CANCEL);
}

std::string CSettingsDlg::Title() const {
  const char* title = gtk_window_get_title(GTK_WINDOW(controls_->window.get()));
  return title ? title : "";
}

bool CSettingsDlg::CompanionButtonVisible() const {
  return gtk_widget_get_visible(controls_->companionButton);
}

std::string CSettingsDlg::Text() const {
  return gtk_entry_get_text(GTK_ENTRY(controls_->textEdit));
}
void CSettingsDlg::SetText(const std::string& text) {
  ShowField(controls_->textEdit, controls_->text, text);
}
std::string CSettingsDlg::MusicFile() const {
  return gtk_entry_get_text(GTK_ENTRY(controls_->musicEdit));
}
void CSettingsDlg::SetMusicFile(const std::string& path) {
  ShowField(controls_->musicEdit, controls_->music, path);
}
std::string CSettingsDlg::PictureSource() const {
  return gtk_entry_get_text(GTK_ENTRY(controls_->picturesEdit));
}
void CSettingsDlg::SetPictureSource(const std::string& path) {
  ShowField(controls_->picturesEdit, controls_->pictures, path);
}
bool CSettingsDlg::IncludeSubfolders() const {
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(controls_->subfoldersCheck));
}
void CSettingsDlg::SetIncludeSubfolders(bool include) {
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(controls_->subfoldersCheck), include);
}
bool CSettingsDlg::Muted() const {
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(controls_->muteCheck));
}
void CSettingsDlg::SetMuted(bool muted) {
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(controls_->muteCheck), muted);
}

std::vector<std::string> CSettingsDlg::SpeedItems() const { return ItemsOf(controls_->speedCombo); }
std::vector<std::string> CSettingsDlg::StyleItems() const { return ItemsOf(controls_->styleCombo); }
std::vector<std::string> CSettingsDlg::OrderItems() const { return ItemsOf(controls_->orderCombo); }
int CSettingsDlg::SpeedSelection() const {
  return gtk_combo_box_get_active(GTK_COMBO_BOX(controls_->speedCombo));
}
int CSettingsDlg::StyleSelection() const {
  return gtk_combo_box_get_active(GTK_COMBO_BOX(controls_->styleCombo));
}
int CSettingsDlg::OrderSelection() const {
  return gtk_combo_box_get_active(GTK_COMBO_BOX(controls_->orderCombo));
}
void CSettingsDlg::SelectSpeed(int index) {
  gtk_combo_box_set_active(GTK_COMBO_BOX(controls_->speedCombo), index);
}
void CSettingsDlg::SelectStyle(int index) {
  gtk_combo_box_set_active(GTK_COMBO_BOX(controls_->styleCombo), index);
}
void CSettingsDlg::SelectOrder(int index) {
  gtk_combo_box_set_active(GTK_COMBO_BOX(controls_->orderCombo), index);
}

namespace {

// A typed number counts once it has been read, as it does when the field loses the focus.
int SpinValue(GtkWidget* spin) {
  gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
  return gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(spin));
}

}  // namespace

int CSettingsDlg::HoldSeconds() const { return SpinValue(controls_->holdSpin); }
void CSettingsDlg::SetHoldSeconds(int seconds) {
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(controls_->holdSpin), seconds);
}
int CSettingsDlg::SmallestPicture() const { return SpinValue(controls_->minSizeSpin); }
void CSettingsDlg::SetSmallestPicture(int pixels) {
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(controls_->minSizeSpin), pixels);
}
int CSettingsDlg::Captions() const {
  int flags = 0;
  for (int i = 0; i < kCaptionCount; ++i)
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(controls_->captionChecks[i])))
      flags |= 1 << i;
  return flags;
}
void CSettingsDlg::SetCaptions(int flags) {
  for (int i = 0; i < kCaptionCount; ++i)
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(controls_->captionChecks[i]), (flags >> i) & 1);
}

std::vector<std::string> CSettingsDlg::TextScaleItems() const {
  return ItemsOf(controls_->textScaleCombo);
}
int CSettingsDlg::TextScale() const {
  int index = gtk_combo_box_get_active(GTK_COMBO_BOX(controls_->textScaleCombo));
  return index >= 0 && size_t(index) < controls_->textScales.size() ? controls_->textScales[index]
                                                                    : 0;
}
void CSettingsDlg::SetTextScale(int percent) {
  Controls& c = *controls_;
  auto at = std::lower_bound(c.textScales.begin() + 1, c.textScales.end(), percent);
  if (percent != 0 && (at == c.textScales.end() || *at != percent)) {
    // A stored size between the list's: shown in its place, so that nothing else is chosen.
    const int index = int(at - c.textScales.begin());
    at = c.textScales.insert(at, percent);
    gtk_combo_box_text_insert_text(GTK_COMBO_BOX_TEXT(c.textScaleCombo), index,
                                   TextScaleName(percent).c_str());
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(c.textScaleCombo),
                           percent == 0 ? 0 : int(at - c.textScales.begin()));
}

std::vector<int> CSettingsDlg::TabOrder() const {
  GtkWindow* window = GTK_WINDOW(controls_->window.get());
  GtkWidget* saved = gtk_window_get_focus(window);
  gtk_window_set_focus(window, nullptr);
  std::vector<int> order;
  GtkWidget* first = nullptr;
  // Walks the focus the way the Tab key moves it, until it comes round to the start again.
  for (int step = 0; step < 32; ++step) {
    if (!gtk_widget_child_focus(GTK_WIDGET(window), GTK_DIR_TAB_FORWARD)) continue;
    GtkWidget* focus = gtk_window_get_focus(window);
    if (focus == first) break;
    if (!first) first = focus;
    order.push_back(IdOf(focus));
  }
  if (saved) gtk_widget_grab_focus(saved);
  return order;
}

namespace {

// The widget that draws a control's text, and the texts it must have room for.
GtkWidget* TextPart(GtkWidget* w, std::vector<std::string>& texts) {
  if (GTK_IS_LABEL(w)) {
    texts = {gtk_label_get_text(GTK_LABEL(w))};
    return w;
  }
  if (GTK_IS_COMBO_BOX(w)) {
    texts = ItemsOf(w);
    return gtk_bin_get_child(GTK_BIN(w));  // The cell view that shows the selected item.
  }
  if (GTK_IS_BUTTON(w)) {
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(w));
    if (label && GTK_IS_LABEL(label)) return TextPart(label, texts);
  }
  return nullptr;
}

void CollectControls(GtkWidget* w, std::vector<GtkWidget*>& out) {
  if (!gtk_widget_get_visible(w)) return;
  // Labels (the rows' and the units'), and every control that carries an id.
  if (GTK_IS_LABEL(w) || IdOf(w) != 0) {
    out.push_back(w);
    return;
  }
  if (GTK_IS_CONTAINER(w)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* l = children; l; l = l->next) CollectControls(GTK_WIDGET(l->data), out);
    g_list_free(children);
  }
}

}  // namespace

std::vector<CSettingsDlg::ControlBox> CSettingsDlg::Layout() const {
  std::vector<ControlBox> boxes;
  GtkWidget* window = controls_->window.get();
  std::vector<GtkWidget*> controls;
  CollectControls(controls_->grid, controls);
  for (GtkWidget* w : controls) {
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(w, window, 0, 0, &x, &y);
    const char* label = GTK_IS_LABEL(w) ? gtk_label_get_text(GTK_LABEL(w)) : "";
    ControlBox box{IdOf(w), label ? label : "", x, y, a.width, a.height};
    std::vector<std::string> texts;
    if (GtkWidget* part = TextPart(w, texts)) {
      box.textWidth = TextWidth(part, texts);
      box.textRoom = gtk_widget_get_allocated_width(part);
    }
    boxes.push_back(box);
  }
  GtkAllocation whole;
  gtk_widget_get_allocation(window, &whole);
  boxes.push_back({-1, "window", 0, 0, whole.width, whole.height});
  return boxes;
}
