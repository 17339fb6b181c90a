#include "dialog/CSettingsDlg.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <filesystem>
#include <string_view>
#include <utility>

#include "dialog/FileChoosers.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "settings/NumberText.h"
#include "settings/PicturesFolder.h"
#include "settings/SettingsStore.h"

std::string companionDir;

namespace {

using platform::RegRoot;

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

int Px(int units, double perUnit) { return int(units * perUnit + 0.5); }

// What an entry shows and the bytes behind it: an entry left as it was shown stores its bytes
// back unchanged, even when the toolkit could only show them converted.
struct FieldText {
  std::string bytes;
  std::string shown;
};

void ShowField(GtkWidget* entry, FieldText& field, const std::string& bytes) {
  field.bytes = bytes;
  field.shown = platform::ToUtf8(bytes);
  gtk_entry_set_text(GTK_ENTRY(entry), field.shown.c_str());
}

std::string FieldValue(GtkWidget* entry, const FieldText& field) {
  std::string text = gtk_entry_get_text(GTK_ENTRY(entry));
  return text == field.shown ? field.bytes : text;
}

void NoFocusOnToggles(GtkWidget* widget) {
  if (GTK_IS_TOGGLE_BUTTON(widget)) gtk_widget_set_can_focus(widget, FALSE);
  // The arrow button is an internal child, which only forall reaches.
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(
        GTK_CONTAINER(widget), +[](GtkWidget* child, gpointer) { NoFocusOnToggles(child); },
        nullptr);
}

void CompactButton(GtkWidget* button) {
  GtkCssProvider* css = gtk_css_provider_new();
  (void)gtk_css_provider_load_from_data(css, "button { padding: 0 2px; min-width: 0; }", -1,
                                        nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(button), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

struct WidgetDestroyer {
  void operator()(GtkWidget* widget) const { gtk_widget_destroy(widget); }
};

int IdOf(GtkWidget* widget) {
  // A combo box's focus lands in its entry, so the id is looked for up the parents.
  for (; widget; widget = gtk_widget_get_parent(widget)) {
    const char* name = gtk_widget_get_name(widget);
    if (name && g_ascii_isdigit(name[0])) return int(g_ascii_strtoll(name, nullptr, 10));
  }
  return 0;
}

GtkEntry* EntryOf(GtkWidget* combo) { return GTK_ENTRY(gtk_bin_get_child(GTK_BIN(combo))); }

std::vector<std::string> ItemsOf(GtkWidget* combo) {
  std::vector<std::string> items;
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
  int column = gtk_combo_box_get_entry_text_column(GTK_COMBO_BOX(combo));
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    gchar* text = nullptr;
    gtk_tree_model_get(model, &iter, column, &text, -1);
    items.emplace_back(text ? text : "");
    g_free(text);
  }
  return items;
}

int SelectionOf(GtkWidget* combo) {
  int active = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
  if (active >= 0) return active;
  // Typing into the field drops the selection even when the text names an item.
  std::string typed = gtk_entry_get_text(EntryOf(combo));
  std::vector<std::string> items = ItemsOf(combo);
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == typed) return int(i);
  return -1;
}

}  // namespace

struct CSettingsDlg::Controls {
  std::unique_ptr<GtkWidget, WidgetDestroyer> window;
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
    gtk_widget_set_size_request(widget, Px(width, kPixelsPerUnitX),
                                height > 0 ? Px(height, kPixelsPerUnitY) : -1);
    gtk_fixed_put(GTK_FIXED(fixed), widget, Px(x, kPixelsPerUnitX), Px(y, kPixelsPerUnitY));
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
    gtk_entry_set_width_chars(EntryOf(combo), 1);
    gtk_entry_set_activates_default(EntryOf(combo), TRUE);
    // A classic combo box is one tab stop; GTK's arrow button would be a second one.
    NoFocusOnToggles(combo);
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

CSettingsDlg::CSettingsDlg() : controls_(std::make_unique<Controls>()) {
  Controls& c = *controls_;
  c.window.reset(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* window = GTK_WINDOW(c.window.get());
  gtk_window_set_title(window, kTitle);
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);

  c.fixed = gtk_fixed_new();
  gtk_widget_set_size_request(c.fixed, Px(kDialogWidthUnits, kPixelsPerUnitX),
                              Px(kDialogHeightUnits, kPixelsPerUnitY));
  gtk_container_add(GTK_CONTAINER(window), c.fixed);

  // The template's rows, with the pictures row and the subfolder switch below the lists.
  c.styleCombo = c.Combo(kStyleCombo, 7, 19, 74);
  c.speedCombo = c.Combo(kSpeedCombo, 104, 20, 74);
  c.picturesEdit = c.Edit(kPicturesEdit, 7, 53, 119, 12);
  c.picturesButton = c.Button(kPicturesButton, "...", 128, 52, 14, 12);
  c.subfoldersCheck = c.Check(kSubfoldersCheck, "_Include subfolders", 7, 67, 100, 10);
  c.musicEdit = c.Edit(kMusicEdit, 7, 95, 119, 12);
  c.browseButton = c.Button(kBrowseButton, "...", 128, 94, 14, 12);
  c.muteCheck = c.Check(kMuteCheck, "M_ute", 146, 95, 32, 10);
  c.textEdit = c.Edit(kTextEdit, 7, 129, 171, 12);
  c.companionButton = c.Button(kCompanionButton, "Edit _with Noxel", 7, 152, 64, 14);
  c.okButton = c.Button(kOkButton, "_Do it!", 74, 152, 50, 14);
  c.cancelButton = c.Button(kCancelButton, "_Cancel", 128, 152, 50, 14);
  c.Static("_Style", c.styleCombo, 7, 7, 16, 8);
  c.Static("Sp_eed", c.speedCombo, 104, 7, 22, 8);
  c.Static("_Pictures", c.picturesEdit, 7, 41, 30, 8);
  c.Static("_Music file", c.musicEdit, 7, 83, 30, 8);
  c.Static("Enter _text", c.textEdit, 7, 117, 31, 8);
  // The theme's button padding alone is wider than the template's 14 units.
  CompactButton(c.picturesButton);
  CompactButton(c.browseButton);

  // The companion button stays hidden until OnInitDialog finds the companion.
  gtk_widget_set_no_show_all(c.companionButton, TRUE);

  // Tab follows the rows, left to right: the order a reader's eye takes.
  GList* chain = nullptr;
  for (GtkWidget* w : {c.styleCombo, c.speedCombo, c.picturesEdit, c.picturesButton,
                       c.subfoldersCheck, c.musicEdit, c.browseButton, c.muteCheck, c.textEdit,
                       c.companionButton, c.okButton, c.cancelButton})
    chain = g_list_append(chain, w);
  // GTK's own order for a GtkFixed would be guessed from the positions.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_container_set_focus_chain(GTK_CONTAINER(c.fixed), chain);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_list_free(chain);

  gtk_widget_set_can_default(c.okButton, TRUE);
  gtk_window_set_default(window, c.okButton);

  g_signal_connect_swapped(c.okButton, "clicked",
                           G_CALLBACK(+[](CSettingsDlg* dlg) { dlg->OnOK(); }), this);
  g_signal_connect_swapped(c.cancelButton, "clicked",
                           G_CALLBACK(+[](CSettingsDlg* dlg) { dlg->OnCancel(); }), this);
  g_signal_connect_swapped(c.companionButton, "clicked",
                           G_CALLBACK(+[](CSettingsDlg* dlg) { dlg->OnEditWithCompanion(); }),
                           this);
  g_signal_connect_swapped(c.browseButton, "clicked",
                           G_CALLBACK(+[](CSettingsDlg* dlg) { dlg->OnBrowseMusic(); }), this);
  g_signal_connect_swapped(c.picturesButton, "clicked",
                           G_CALLBACK(+[](CSettingsDlg* dlg) { dlg->OnBrowsePictures(); }), this);
  // The close box ends the dialog like Cancel; the window itself lives on until destruction.
  g_signal_connect(c.window.get(), "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<CSettingsDlg*>(self)->OnCancel();
                     return TRUE;
                   }),
                   this);
  g_signal_connect(c.window.get(), "key-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
                     if (event->keyval != GDK_KEY_Escape) return FALSE;
                     static_cast<CSettingsDlg*>(self)->OnCancel();
                     return TRUE;
                   }),
                   this);
}

CSettingsDlg::~CSettingsDlg() = default;

int CSettingsDlg::DoModal() {
  Controls& c = *controls_;
  result_ = 0;
  (void)OnInitDialog();
  gtk_widget_show_all(c.window.get());
  // Without a window manager, presenting is what gives the dialog the keyboard focus.
  gtk_window_present(GTK_WINDOW(c.window.get()));
  gtk_widget_grab_focus(c.styleCombo);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  c.loop = loop;
  auto onSignal = +[](gpointer self) -> gboolean {
    static_cast<CSettingsDlg*>(self)->OnCancel();
    return G_SOURCE_CONTINUE;
  };
  guint term = g_unix_signal_add(SIGTERM, onSignal, this);
  guint interrupt = g_unix_signal_add(SIGINT, onSignal, this);
  gulong mapped = 0;
  if (c.shownHook) {
    mapped = g_signal_connect_swapped(c.window.get(), "map-event",
                                      G_CALLBACK(+[](CSettingsDlg* dlg) -> gboolean {
                                        g_idle_add(
                                            +[](gpointer self) -> gboolean {
                                              auto* d = static_cast<CSettingsDlg*>(self);
                                              if (d->controls_->shownHook)
                                                d->controls_->shownHook();
                                              return G_SOURCE_REMOVE;
                                            },
                                            dlg);
                                        return FALSE;
                                      }),
                                      this);
  }
  if (result_ == 0) g_main_loop_run(loop);
  if (mapped) g_signal_handler_disconnect(c.window.get(), mapped);
  g_source_remove(term);
  g_source_remove(interrupt);
  c.loop = nullptr;
  g_main_loop_unref(loop);
  return result_;
}

void CSettingsDlg::SetShownHook(std::function<void()> hook) {
  controls_->shownHook = std::move(hook);
}

void CSettingsDlg::EndDialog(int result) {
  result_ = result;
  gtk_widget_hide(controls_->window.get());
  if (controls_->loop) g_main_loop_quit(controls_->loop);
}

bool CSettingsDlg::OnInitDialog() {
  Controls& c = *controls_;
  companionDir = settings::CompanionFolder();
  std::error_code ec;
  bool companionThere = !companionDir.empty() && std::filesystem::exists(companionDir, ec);
  gtk_widget_set_visible(c.companionButton, companionThere);

  gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(c.speedCombo));
  gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(c.styleCombo));
  gtk_entry_set_text(EntryOf(c.speedCombo), "");
  gtk_entry_set_text(EntryOf(c.styleCombo), "");
  for (const char* name : kSpeedNames)
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(c.speedCombo), name);
  for (const char* name : kStyleNames)
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(c.styleCombo), name);
  // An empty source means the Pictures folder to the show; the hint says so without storing it.
  const std::string defaultPictures = settings::DefaultPicturesFolder();
  gtk_entry_set_placeholder_text(GTK_ENTRY(c.picturesEdit),
                                 platform::ToUtf8(defaultPictures).c_str());

  settings::MakerKey maker = settings::OpenMakerKey();
  if (!maker.key) {
    // The values an empty key reads as, the user's Pictures folder and its subfolders: what the
    // show uses without settings, and what "Do it!" then stores.
    ShowField(c.textEdit, c.text, "");
    ShowField(c.musicEdit, c.music, "");
    ShowField(c.picturesEdit, c.pictures, defaultPictures);
    SetMuted(false);
    SetIncludeSubfolders(true);
    SelectSpeed(0);
    SelectStyle(0);
    return true;
  }
  const platform::RegKey& key = *maker.key;
  ShowField(c.textEdit, c.text, settings::ReadText(key, "SSTX"));
  ShowField(c.musicEdit, c.music, settings::ReadText(key, "SSMF"));
  ShowField(c.picturesEdit, c.pictures, settings::ReadText(key, "SSVC"));
  // The reader saturates, so a number too large for 32 bits still counts as not 0 and as out of
  // each list's range.
  SetMuted(settings::ReadLeadingNumber(settings::ReadText(key, "SSMT")) != 0);
  SetIncludeSubfolders(
      settings::ReadLeadingNumber(settings::ReadText(key, settings::kSubfoldersValue)) != 0);
  uint32_t speed = settings::ReadLeadingNumber(settings::ReadText(key, "SSSP"));
  if (speed >= uint32_t(kSpeedCount)) speed = 1;
  SelectSpeed(int(speed));
  uint32_t style = settings::ReadLeadingNumber(settings::ReadText(key, "SSST"));
  if (style >= uint32_t(kStyleCount)) style = 0;
  SelectStyle(int(style));
  return true;
}

void CSettingsDlg::OnOK() {
  Controls& c = *controls_;
  settings::MakerKey maker = settings::OpenMakerKey();
  // No companion application on this system creates the key; the first "Do it!" does.
  if (!maker.key)
    platform::Log("dialog: creating the settings in %s",
                  platform::RegistryFilePath(RegRoot::CurrentUser).c_str());
  std::pair<const char*, std::string> values[] = {
      {"SSTX", FieldValue(c.textEdit, c.text)},
      {"SSMF", FieldValue(c.musicEdit, c.music)},
      {"SSMT", Muted() ? "1" : "0"},
      {"SSSP", std::to_string(SpeedSelection())},
      {"SSST", std::to_string(StyleSelection())},
      {"SSVC", FieldValue(c.picturesEdit, c.pictures)},
      {settings::kSubfoldersValue, IncludeSubfolders() ? "1" : "0"},
  };
  for (const auto& [name, text] : values) {
    if (!platform::RegSetString(maker.root, settings::kMakerKey, name, text))
      platform::Log("dialog: cannot store %s in %s", name,
                    platform::RegistryFilePath(maker.root).c_str());
  }
  EndDialog(IDOK);
}

void CSettingsDlg::OnCancel() { EndDialog(IDCANCEL); }

void CSettingsDlg::OnEditWithCompanion() {
  std::string ini = companionDir + "/plorket.ini";
  if (!platform::WritePrivateProfileString("Last", "Saver", "current", ini))
    platform::Log("dialog: cannot write %s", ini.c_str());
  EndDialog(IDOK);
  std::string program = companionDir + "/plorket.exe";
  if (!platform::ShellOpen(program)) platform::Log("dialog: cannot start %s", program.c_str());
}

void CSettingsDlg::OnBrowseMusic() {
  std::optional<std::string> chosen = chooser_ ? chooser_() : RunChooser(ChooserKind::Music);
  if (chosen) ShowField(controls_->musicEdit, controls_->music, *chosen);
}

void CSettingsDlg::OnBrowsePictures() {
  std::optional<std::string> chosen =
      folderChooser_ ? folderChooser_() : RunChooser(ChooserKind::Folder);
  if (chosen) ShowField(controls_->picturesEdit, controls_->pictures, *chosen);
}

std::optional<std::string> CSettingsDlg::RunChooser(ChooserKind kind) {
  Controls& c = *controls_;
  GtkWindow* parent = GTK_WINDOW(c.window.get());
  GtkWidget* chooser =
      kind == ChooserKind::Music
          ? dialog::NewMusicChooser(parent, FieldValue(c.musicEdit, c.music))
          : dialog::NewFolderChooser(parent, FieldValue(c.picturesEdit, c.pictures));
  std::unique_ptr<GtkWidget, WidgetDestroyer> owner(chooser);
  if (c.chooserShownHook) {
    g_signal_connect_swapped(chooser, "map-event", G_CALLBACK(+[](CSettingsDlg* dlg) -> gboolean {
                               g_idle_add(
                                   +[](gpointer self) -> gboolean {
                                     auto* d = static_cast<CSettingsDlg*>(self);
                                     if (d->controls_->chooser && d->controls_->chooserShownHook)
                                       d->controls_->chooserShownHook();
                                     return G_SOURCE_REMOVE;
                                   },
                                   dlg);
                               return FALSE;
                             }),
                             this);
  }
  c.chooser = chooser;
  std::optional<std::string> chosen = dialog::RunChooser(chooser);
  c.chooser = nullptr;
  return chosen;
}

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
