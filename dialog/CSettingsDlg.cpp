#include "dialog/CSettingsDlg.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <utility>

#include "dialog/DialogControls.h"
#include "dialog/FileChoosers.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "settings/LoadSettings.h"
#include "settings/NumberText.h"
#include "settings/PicturesFolder.h"
#include "settings/SettingsStore.h"
#include "settings/ShowSettings.h"

// Set anew by each OnInitDialog and read by OnEditWithCompanion, so the dialog must have been
// initialised before the companion button is used. Empty means that no companion folder is known.
std::string companionDir;

using namespace dialog;
using platform::RegRoot;

namespace {

// Enter on a closed list presses "Do it!", as it does in every field; GTK would open the list,
// which Space and Alt+Down still do.
gboolean EnterOnAListPressesTheDefault(GtkWindow* window, GdkEventKey* event) {
  guint key = event->keyval;
  if (key != GDK_KEY_Return && key != GDK_KEY_KP_Enter && key != GDK_KEY_ISO_Enter) return FALSE;
  GtkWidget* focus = gtk_window_get_focus(window);
  if (!focus || !gtk_widget_get_ancestor(focus, GTK_TYPE_COMBO_BOX)) return FALSE;
  // Not gtk_window_activate_default: the list's button takes the default action itself.
  GtkWidget* button = gtk_window_get_default_widget(window);
  return button && gtk_widget_activate(button);
}

}  // namespace

CSettingsDlg::CSettingsDlg() : controls_(std::make_unique<Controls>()) {
  BuildLayout(*controls_);
  ConnectSignals();
}

void CSettingsDlg::ConnectSignals() {
  Controls& c = *controls_;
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
  g_signal_connect(
      c.window.get(), "key-press-event",
      G_CALLBACK(+[](GtkWidget* window, GdkEventKey* event, gpointer self) -> gboolean {
        if (event->keyval == GDK_KEY_Escape) {
          static_cast<CSettingsDlg*>(self)->OnCancel();
          return TRUE;
        }
        return EnterOnAListPressesTheDefault(GTK_WINDOW(window), event);
      }),
      this);
}

// Defined here, where Controls is a complete type, as the unique_ptr needs in order to delete it.
CSettingsDlg::~CSettingsDlg() = default;

int CSettingsDlg::DoModal() {
  Controls& c = *controls_;
  // 0 stands for "not ended yet"; EndDialog replaces it with IDOK or IDCANCEL.
  result_ = 0;
  (void)OnInitDialog();
  gtk_widget_show_all(c.window.get());
  // Without a window manager, presenting is what gives the dialog the keyboard focus.
  gtk_window_present(GTK_WINDOW(c.window.get()));
  gtk_widget_grab_focus(c.styleCombo);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  c.loop = loop;
  // GLib calls this from the main loop and not inside the signal itself, so it may use GTK freely.
  // Returning CONTINUE keeps the source installed, so the ids removed after the loop are still
  // valid.
  auto onSignal = +[](gpointer self) -> gboolean {
    static_cast<CSettingsDlg*>(self)->OnCancel();
    return G_SOURCE_CONTINUE;
  };
  guint term = g_unix_signal_add(SIGTERM, onSignal, this);
  guint interrupt = g_unix_signal_add(SIGINT, onSignal, this);
  gulong mapped = 0;
  if (c.shownHook) {
    // The map event only queues the hook as an idle callback, so it runs from the loop once the
    // event has been handled. REMOVE makes it run once for each mapping.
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
  // Quitting a loop that has not started has no effect, so if the dialog was already ended while
  // being shown, running the loop now would block with nothing left to end it.
  if (result_ == 0) g_main_loop_run(loop);
  if (mapped) g_signal_handler_disconnect(c.window.get(), mapped);
  g_source_remove(term);
  g_source_remove(interrupt);
  // Cleared before the reference is dropped, so that a later EndDialog does not quit a freed loop.
  c.loop = nullptr;
  g_main_loop_unref(loop);
  return result_;
}

void CSettingsDlg::SetShownHook(std::function<void()> hook) {
  controls_->shownHook = std::move(hook);
}

// Does not wait for anything: the handler that called it runs to its end before DoModal returns.
// The widgets keep their contents, as the window is only hidden.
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
  FillLists();
  // An empty source means the Pictures folder to the show; the hint says so without storing it.
  const std::string defaultPictures = settings::DefaultPicturesFolder();
  gtk_entry_set_placeholder_text(GTK_ENTRY(c.picturesEdit),
                                 platform::ToUtf8(defaultPictures).c_str());

  settings::MakerKey maker = settings::OpenMakerKey();
  if (maker.key)
    ShowStored(*maker.key);
  else
    ShowDefaults(defaultPictures);
  c.shown = {HoldSeconds(), OrderSelection(), SmallestPicture(), Captions(), TextScale()};
  return true;
}

void CSettingsDlg::FillLists() {
  Controls& c = *controls_;
  auto fill = [](GtkWidget* combo, auto& names) {
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(combo));
    for (const char* name : names)
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), _(name));
  };
  fill(c.speedCombo, kSpeedNames);
  fill(c.styleCombo, kStyleNames);
  fill(c.orderCombo, kOrderNames);
  gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(c.textScaleCombo));
  c.textScales.assign(std::begin(kTextScales), std::end(kTextScales));
  for (int percent : c.textScales)
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(c.textScaleCombo),
                                   TextScaleName(percent).c_str());
}

// The values an empty key reads as, the user's Pictures folder and its subfolders: what the show
// uses without settings, and what "Do it!" then stores.
void CSettingsDlg::ShowDefaults(const std::string& defaultPictures) {
  Controls& c = *controls_;
  ShowField(c.textEdit, c.text, "");
  ShowField(c.musicEdit, c.music, "");
  ShowField(c.picturesEdit, c.pictures, defaultPictures);
  SetMuted(false);
  SetIncludeSubfolders(true);
  SelectSpeed(0);
  SelectStyle(0);
  SetHoldSeconds(kHoldMin);
  SelectOrder(0);
  SetSmallestPicture(0);
  SetCaptions(0);
  SetTextScale(0);
}

namespace {

constexpr const char* kCaptionsValue = "SSCP";
constexpr const char* kTextScaleValue = "SSTS";

// A stored number by its leading digits; outside low..high it shows as fallback. The reader
// saturates, so a number too large for 32 bits is out of every range.
int StoredNumber(const platform::RegKey& key, const char* name, uint32_t low, uint32_t high,
                 int fallback) {
  uint32_t v = settings::ReadLeadingNumber(settings::ReadText(key, name));
  return v >= low && v <= high ? int(v) : fallback;
}

}  // namespace

void CSettingsDlg::ShowStored(const platform::RegKey& key) {
  Controls& c = *controls_;
  ShowField(c.textEdit, c.text, settings::ReadText(key, "SSTX"));
  ShowField(c.musicEdit, c.music, settings::ReadText(key, "SSMF"));
  ShowField(c.picturesEdit, c.pictures, settings::ReadText(key, "SSVC"));
  // A huge mute still counts as not 0.
  SetMuted(settings::ReadLeadingNumber(settings::ReadText(key, "SSMT")) != 0);
  SetIncludeSubfolders(
      settings::ReadLeadingNumber(settings::ReadText(key, settings::kSubfoldersValue)) != 0);
  SelectSpeed(StoredNumber(key, "SSSP", 0, kSpeedCount - 1, 1));
  SelectStyle(StoredNumber(key, "SSST", 0, kStyleCount - 1, 0));
  // Absent and out-of-range values show what the show does: no hold of its own (shown as Slide
  // Show's second), the longest hold for a longer one, the listed order.
  const uint32_t hold = settings::ReadLeadingNumber(settings::ReadText(key, settings::kHoldValue));
  SetHoldSeconds(hold == 0 ? kHoldMin : int(std::min<uint32_t>(hold, kHoldMax)));
  SelectOrder(StoredNumber(key, settings::kOrderValue, 0, kOrderCount - 1, 0));
  const uint32_t minSize =
      settings::ReadLeadingNumber(settings::ReadText(key, settings::kMinSizeValue));
  SetSmallestPicture(int(std::min<uint32_t>(minSize, kMinSizeMax)));
  SetCaptions(int(settings::ReadLeadingNumber(settings::ReadText(key, kCaptionsValue)) &
                  settings::kCaptionFlagsAll));
  SetTextScale(settings::TextScaleSetting(
      settings::ReadLeadingNumber(settings::ReadText(key, kTextScaleValue))));
}

std::vector<std::pair<const char*, std::string>> CSettingsDlg::ChangedNewRows() const {
  const auto& shown = controls_->shown;
  std::vector<std::pair<const char*, std::string>> changed;
  auto add = [&](const char* name, int value, int shownValue) {
    if (value != shownValue) changed.emplace_back(name, std::to_string(value));
  };
  add(settings::kHoldValue, HoldSeconds(), shown.hold);
  add(settings::kOrderValue, OrderSelection(), shown.order);
  add(settings::kMinSizeValue, SmallestPicture(), shown.minSize);
  add(kCaptionsValue, Captions(), shown.captions);
  add(kTextScaleValue, TextScale(), shown.textScale);
  return changed;
}

void CSettingsDlg::OnOK() {
  Controls& c = *controls_;
  settings::MakerKey maker = settings::OpenMakerKey();
  // No companion application on this system creates the key; the first "Do it!" does.
  if (!maker.key)
    platform::Log("dialog: creating the settings in %s",
                  platform::RegistryFilePath(RegRoot::CurrentUser).c_str());
  std::vector<std::pair<const char*, std::string>> values = {
      {"SSTX", FieldValue(c.textEdit, c.text)},
      {"SSMF", FieldValue(c.musicEdit, c.music)},
      {"SSMT", Muted() ? "1" : "0"},
      {"SSSP", std::to_string(SpeedSelection())},
      {"SSST", std::to_string(StyleSelection())},
      {"SSVC", FieldValue(c.picturesEdit, c.pictures)},
      {settings::kSubfoldersValue, IncludeSubfolders() ? "1" : "0"},
  };
  for (auto& row : ChangedNewRows()) values.push_back(std::move(row));
  for (const auto& [name, text] : values) {
    if (!platform::RegSetString(maker.root, settings::kMakerKey, name, text))
      platform::Log("dialog: cannot store %s in %s", name,
                    platform::RegistryFilePath(maker.root).c_str());
  }
  EndDialog(IDOK);
}

void CSettingsDlg::OnCancel() { EndDialog(IDCANCEL); }

// Leaves without storing the fields, so edits made in the dialog are dropped although the result
// is IDOK. A failed ini write is only logged, and the program is started all the same.
void CSettingsDlg::OnEditWithCompanion() {
  std::string ini = companionDir + "/plorket.ini";
  if (!platform::WritePrivateProfileString("Last", "Saver", "current", ini))
    platform::Log("dialog: cannot write %s", ini.c_str());
  // This only hides the window and asks the loop to quit; the program below is still started
  // before DoModal returns.
  EndDialog(IDOK);
  std::string program = companionDir + "/plorket.exe";
  if (!platform::ShellOpen(program)) platform::Log("dialog: cannot start %s", program.c_str());
}

void CSettingsDlg::OnBrowseMusic() {
  // A chooser_ set on the object takes the place of the GTK one. No value means nothing was picked
  // and leaves the field as it was, while an empty string would be shown in it.
  std::optional<std::string> chosen = chooser_ ? chooser_() : RunChooser(ChooserKind::Music);
  if (chosen) ShowField(controls_->musicEdit, controls_->music, *chosen);
}

void CSettingsDlg::OnBrowsePictures() {
  std::optional<std::string> chosen =
      folderChooser_ ? folderChooser_() : RunChooser(ChooserKind::Folder);
  if (chosen) ShowField(controls_->picturesEdit, controls_->pictures, *chosen);
}

// Opens a chooser that starts from the field's current value and blocks until it is closed.
std::optional<std::string> CSettingsDlg::RunChooser(ChooserKind kind) {
  Controls& c = *controls_;
  GtkWindow* parent = GTK_WINDOW(c.window.get());
  GtkWidget* chooser =
      kind == ChooserKind::Music
          ? dialog::NewMusicChooser(parent, FieldValue(c.musicEdit, c.music))
          : dialog::NewFolderChooser(parent, FieldValue(c.picturesEdit, c.pictures));
  // Destroys the chooser when the function returns, after c.chooser has been cleared.
  std::unique_ptr<GtkWidget, WidgetDestroyer> owner(chooser);
  if (c.chooserShownHook) {
    g_signal_connect_swapped(chooser, "map-event", G_CALLBACK(+[](CSettingsDlg* dlg) -> gboolean {
                               g_idle_add(
                                   +[](gpointer self) -> gboolean {
                                     auto* d = static_cast<CSettingsDlg*>(self);
                                     // The idle callback can run after the chooser has closed, so
                                     // it checks that one is still open.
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
  // The qualification is needed: inside the class the plain name finds this member, which takes a
  // ChooserKind.
  std::optional<std::string> chosen = dialog::RunChooser(chooser);
  c.chooser = nullptr;
  return chosen;
}
