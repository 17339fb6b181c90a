// The dialog's accessors: the controls' state, and what tests read of its choosers, tab order
// and layout on the screen.

#include <gtk/gtk.h>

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
int CSettingsDlg::SpeedSelection() const { return SelectionOf(controls_->speedCombo); }
int CSettingsDlg::StyleSelection() const { return SelectionOf(controls_->styleCombo); }
void CSettingsDlg::SelectSpeed(int index) {
  gtk_combo_box_set_active(GTK_COMBO_BOX(controls_->speedCombo), index);
}
void CSettingsDlg::SelectStyle(int index) {
  gtk_combo_box_set_active(GTK_COMBO_BOX(controls_->styleCombo), index);
}
void CSettingsDlg::TypeSpeed(const std::string& text) {
  gtk_entry_set_text(EntryOf(controls_->speedCombo), text.c_str());
}
void CSettingsDlg::TypeStyle(const std::string& text) {
  gtk_entry_set_text(EntryOf(controls_->styleCombo), text.c_str());
}
std::string CSettingsDlg::SpeedText() const {
  return gtk_entry_get_text(EntryOf(controls_->speedCombo));
}
std::string CSettingsDlg::StyleText() const {
  return gtk_entry_get_text(EntryOf(controls_->styleCombo));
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

std::vector<CSettingsDlg::ControlBox> CSettingsDlg::Layout() const {
  std::vector<ControlBox> boxes;
  GtkWidget* window = controls_->window.get();
  GList* children = gtk_container_get_children(GTK_CONTAINER(controls_->fixed));
  for (GList* l = children; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (!gtk_widget_get_visible(w)) continue;
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(w, window, 0, 0, &x, &y);
    const char* label = GTK_IS_LABEL(w) ? gtk_label_get_text(GTK_LABEL(w)) : "";
    boxes.push_back({IdOf(w), label ? label : "", x, y, a.width, a.height});
  }
  g_list_free(children);
  GtkAllocation whole;
  gtk_widget_get_allocation(window, &whole);
  boxes.push_back({-1, "window", 0, 0, whole.width, whole.height});
  return boxes;
}
