#include "dialog/CSettingsDlg.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <filesystem>
#include <string_view>
#include <utility>

#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "settings/LoadSettings.h"
#include "settings/NumberText.h"

std::string companionDir;

namespace {

using platform::RegKey;
using platform::RegRoot;

// Template control ids; the widgets carry them as their names.
constexpr int kTextEdit = 1002;
constexpr int kMusicEdit = 1003;
constexpr int kStyleCombo = 1004;
constexpr int kMuteCheck = 1005;
constexpr int kCompanionButton = 1006;
constexpr int kBrowseButton = 1007;
constexpr int kSpeedCombo = 1008;
constexpr int kOkButton = 1;
constexpr int kCancelButton = 2;

// Dialog units of the 8-point template font are about 1.5 by 1.6 pixels. GTK's controls are
// taller and wider than the classic ones, so the units are stretched until no two controls
// overlap while every position keeps its order.
constexpr double kPixelsPerUnitX = 2.0;
constexpr double kPixelsPerUnitY = 2.75;
constexpr int kDialogWidthUnits = 186;
constexpr int kDialogHeightUnits = 130;

constexpr const char* kTitle = "Noxel Screen Saver Settings";
constexpr const char* kSpeedNames[] = {"Fast", "Medium", "Slow"};
constexpr const char* kStyleNames[] = {"Kaleidoscope",  "Tiles",           "Slide Show",
                                       "Random slides", "Bouncing slides", "Tunnel"};
constexpr int kSpeedCount = 3;
constexpr int kStyleCount = 6;

struct MusicFilter {
  const char* description;
  std::vector<const char*> patterns;
};
const MusicFilter kMusicFilters[] = {
    {"All supported files", {"*.mp3", "*.rmi", "*.mid", "*.wav", "*.aif", "*.au", "*.aiff"}},
    {"MPEG Audio Streams (*.mp3)", {"*.mp3"}},
    {"Microsoft Waveform Audio files (*.wav)", {"*.wav"}},
    {"MIDI Sequencer Files(*.mid; *.rmi)", {"*.mid", "*.rmi"}},
};

int Px(int units, double perUnit) { return int(units * perUnit + 0.5); }

// The toolkit wants UTF-8; a stored text that is not UTF-8 is taken as Latin-1 so that every
// byte still shows as a character.
std::string ToDisplay(const std::string& stored) {
  if (g_utf8_validate(stored.data(), gssize(stored.size()), nullptr)) return stored;
  gchar* converted = g_convert(stored.data(), gssize(stored.size()), "UTF-8", "ISO-8859-1", nullptr,
                               nullptr, nullptr);
  if (!converted) return {};
  std::string out = converted;
  g_free(converted);
  return out;
}

// File name matching on this system is case-sensitive, the classic chooser's is not.
std::string CaselessPattern(std::string_view pattern) {
  std::string out;
  for (char c : pattern) {
    if (g_ascii_isalpha(c)) {
      out += '[';
      out += g_ascii_tolower(c);
      out += g_ascii_toupper(c);
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<RegRoot> OpenMakerKeyRoot() {
  if (RegKey::Open(RegRoot::CurrentUser, settings::kMakerKey)) return RegRoot::CurrentUser;
  if (RegKey::Open(RegRoot::LocalMachine, settings::kMakerKey)) return RegRoot::LocalMachine;
  return std::nullopt;
}

std::string ReadText(const RegKey& key, const char* name) {
  return key.QueryString(name).value_or(std::string());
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
  GtkWidget* musicEdit = nullptr;
  GtkWidget* browseButton = nullptr;
  GtkWidget* muteCheck = nullptr;
  GtkWidget* textEdit = nullptr;
  GtkWidget* companionButton = nullptr;
  GtkWidget* okButton = nullptr;
  GtkWidget* cancelButton = nullptr;
  GtkWidget* speedCombo = nullptr;
  GMainLoop* loop = nullptr;  // Set only while DoModal runs.
  std::function<void()> shownHook;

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
    GtkWidget* button = gtk_button_new_with_label(text);
    Place(button, id, x, y, width, height);
    return button;
  }

  void Static(const char* text, int x, int y, int width, int height) {
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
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

  // The template's order, which is also the tab order.
  c.styleCombo = c.Combo(kStyleCombo, 7, 19, 74);
  c.musicEdit = c.Edit(kMusicEdit, 7, 53, 119, 12);
  c.browseButton = c.Button(kBrowseButton, "...", 128, 52, 14, 12);
  // The theme's button padding alone is wider than the template's 14 units.
  CompactButton(c.browseButton);
  c.muteCheck = gtk_check_button_new_with_label("Mute");
  c.Place(c.muteCheck, kMuteCheck, 146, 53, 32, 10);
  c.textEdit = c.Edit(kTextEdit, 7, 87, 171, 12);
  c.companionButton = c.Button(kCompanionButton, "Edit with Noxel", 7, 110, 64, 14);
  c.okButton = c.Button(kOkButton, "Do it!", 74, 110, 50, 14);
  c.cancelButton = c.Button(kCancelButton, "Cancel", 128, 110, 50, 14);
  c.Static("Enter text", 7, 75, 31, 8);
  c.Static("Style", 7, 7, 16, 8);
  c.Static("Music file", 7, 41, 30, 8);
  c.speedCombo = c.Combo(kSpeedCombo, 104, 20, 74);
  c.Static("Speed", 104, 7, 22, 8);

  // The companion button stays hidden until OnInitDialog finds the companion.
  gtk_widget_set_no_show_all(c.companionButton, TRUE);

  GList* chain = nullptr;
  for (GtkWidget* w : {c.styleCombo, c.musicEdit, c.browseButton, c.muteCheck, c.textEdit,
                       c.companionButton, c.okButton, c.cancelButton, c.speedCombo})
    chain = g_list_append(chain, w);
  // The only way in GTK 3 to give a container a tab order other than its geometric one.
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
  // Only the machine root says where the companion lives.
  companionDir.clear();
  if (auto key = RegKey::Open(RegRoot::LocalMachine, settings::kCompanionKey))
    companionDir = ReadText(*key, "Path");
  std::error_code ec;
  bool companionThere = !companionDir.empty() && std::filesystem::exists(companionDir, ec);
  gtk_widget_set_visible(c.companionButton, companionThere);

  gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(c.speedCombo));
  gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(c.styleCombo));
  gtk_entry_set_text(EntryOf(c.speedCombo), "");
  gtk_entry_set_text(EntryOf(c.styleCombo), "");
  SetText("");
  SetMusicFile("");
  SetMuted(false);

  auto key = RegKey::Open(RegRoot::CurrentUser, settings::kMakerKey);
  if (!key) key = RegKey::Open(RegRoot::LocalMachine, settings::kMakerKey);
  if (!key) return true;

  gtk_entry_set_text(GTK_ENTRY(c.textEdit), ToDisplay(ReadText(*key, "SSTX")).c_str());
  gtk_entry_set_text(GTK_ENTRY(c.musicEdit), ToDisplay(ReadText(*key, "SSMF")).c_str());
  // The reader saturates, so a number too large for 32 bits still counts as not 0 and as out of
  // each list's range.
  SetMuted(settings::ReadLeadingNumber(ReadText(*key, "SSMT")) != 0);

  for (const char* name : kSpeedNames)
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(c.speedCombo), name);
  uint32_t speed = settings::ReadLeadingNumber(ReadText(*key, "SSSP"));
  if (speed >= uint32_t(kSpeedCount)) speed = 1;
  SelectSpeed(int(speed));

  for (const char* name : kStyleNames)
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(c.styleCombo), name);
  uint32_t style = settings::ReadLeadingNumber(ReadText(*key, "SSST"));
  if (style >= uint32_t(kStyleCount)) style = 0;
  SelectStyle(int(style));
  return true;
}

void CSettingsDlg::OnOK() {
  if (std::optional<RegRoot> root = OpenMakerKeyRoot()) {
    std::pair<const char*, std::string> values[] = {
        {"SSTX", Text()},
        {"SSMF", MusicFile()},
        {"SSMT", Muted() ? "1" : "0"},
        {"SSSP", std::to_string(SpeedSelection())},
        {"SSST", std::to_string(StyleSelection())},
    };
    for (const auto& [name, text] : values) {
      if (!platform::RegSetString(*root, settings::kMakerKey, name, text))
        platform::Log("dialog: cannot store %s", name);
    }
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
  std::optional<std::string> chosen = chooser_ ? chooser_() : RunFileChooser();
  if (chosen) SetMusicFile(*chosen);
}

std::optional<std::string> CSettingsDlg::RunFileChooser() {
  GtkWidget* chooser = gtk_file_chooser_dialog_new(
      "Open", GTK_WINDOW(controls_->window.get()), GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  std::unique_ptr<GtkWidget, WidgetDestroyer> owner(chooser);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_local_only(files, TRUE);
  GtkFileFilter* first = nullptr;
  for (const MusicFilter& f : kMusicFilters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.description);
    for (const char* pattern : f.patterns)
      gtk_file_filter_add_pattern(filter, CaselessPattern(pattern).c_str());
    gtk_file_chooser_add_filter(files, filter);
    if (!first) first = filter;
  }
  gtk_file_chooser_set_filter(files, first);
  std::optional<std::string> chosen;
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(files)) {
      // The open mode only confirms files that exist.
      chosen = name;
      g_free(name);
    }
  }
  return chosen;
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
  gtk_entry_set_text(GTK_ENTRY(controls_->textEdit), text.c_str());
}
std::string CSettingsDlg::MusicFile() const {
  return gtk_entry_get_text(GTK_ENTRY(controls_->musicEdit));
}
void CSettingsDlg::SetMusicFile(const std::string& path) {
  gtk_entry_set_text(GTK_ENTRY(controls_->musicEdit), ToDisplay(path).c_str());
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
