/*
 * Builds the saver's settings dialog in GTK, runs it modally and moves its values between the
 * widgets and the registry. The constructor creates and connects the widgets but reads no
 * settings; DoModal loads them through OnInitDialog, shows the window and runs a nested main loop.
 * The buttons, the close box, Escape and the termination signals all finish in EndDialog, which
 * records the result and quits that loop. Only OnOK writes the settings back. The window is hidden
 * rather than destroyed, so it lives as long as the dialog object.
 */
#include "dialog/CSettingsDlg.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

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
#include "settings/NumberText.h"
#include "settings/PicturesFolder.h"
#include "settings/SettingsStore.h"

// Set anew by each OnInitDialog and read by OnEditWithCompanion, so the dialog must have been
// initialised before the companion button is used. Empty means that no companion folder is known.
std::string companionDir;

using namespace dialog;
using platform::RegRoot;

// The signal handlers connected here keep the raw this pointer, so the object must stay at its
// address for as long as its window can emit signals.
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
  // Positions and sizes are given in dialog units, and each axis has its own scale to pixels.
  gtk_widget_set_size_request(c.fixed, Px(kDialogWidthUnits, kPixelsPerUnitX),
                              Px(kDialogHeightUnits, kPixelsPerUnitY));
  gtk_container_add(GTK_CONTAINER(window), c.fixed);

  // The template's rows, with the pictures row and the subfolder switch below the lists.
  c.styleCombo = c.Combo(kStyleCombo, 7, 19, 74);
  // The rows share a left edge at unit 7 and a right edge at 178: 104 + 74 here, 146 + 32 for the
  // mute box, 7 + 171 for the text and 128 + 50 for Cancel. Keep to these sums when moving a
  // control.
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
  // The labels come after the controls because each one is handed the widget it belongs to. The
  // underscore marks the letter that works as the keyboard mnemonic, so the letters should stay
  // distinct across labels and buttons.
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
  // The list only borrows the widget pointers, so freeing it afterwards leaves the widgets alone.
  // A control added to the dialog must be added here too, or Tab will not follow its row.
  for (GtkWidget* w : {c.styleCombo, c.speedCombo, c.picturesEdit, c.picturesButton,
                       c.subfoldersCheck, c.musicEdit, c.browseButton, c.muteCheck, c.textEdit,
                       c.companionButton, c.okButton, c.cancelButton})
    chain = g_list_append(chain, w);
  // GTK's own order for a GtkFixed would be guessed from the positions.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_container_set_focus_chain(GTK_CONTAINER(c.fixed), chain);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_list_free(chain);

  // GTK accepts a widget as the window's default only once it can be a default, so this has to
  // come first.
  gtk_widget_set_can_default(c.okButton, TRUE);
  gtk_window_set_default(window, c.okButton);

  // The swapped form passes the dialog as the first argument, which is why the lambda takes no
  // button. The unary plus turns the lambda into the plain function pointer that G_CALLBACK can
  // cast.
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
                     // TRUE stops GTK's default handling, which would destroy the window while
                     // controls_ still owns it.
                     return TRUE;
                   }),
                   this);
  g_signal_connect(c.window.get(), "key-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
                     // A plain GtkWindow does not close on Escape by itself. FALSE passes every
                     // other key on to the entries, the mnemonics and the default button.
                     if (event->keyval != GDK_KEY_Escape) return FALSE;
                     static_cast<CSettingsDlg*>(self)->OnCancel();
                     return TRUE;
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
  // The error_code overload does not throw on a file system error; a folder that cannot be checked
  // counts as absent and the button stays hidden.
  bool companionThere = !companionDir.empty() && std::filesystem::exists(companionDir, ec);
  gtk_widget_set_visible(c.companionButton, companionThere);

  // The lists are filled on every DoModal, so a second run would show each name twice without
  // this. Removing the items leaves the text in the combo's entry, which is therefore cleared
  // separately.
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
  // The comparison is unsigned and also rejects the count itself, one past the last index. The
  // fallbacks differ: a bad speed becomes 1 and a bad style 0, whereas with no key at all both
  // lists start at 0.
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
  // Everything is stored as text: switches as "1" or "0", and the lists as their decimal index, so
  // reordering the names would change what stored settings mean.
  std::pair<const char*, std::string> values[] = {
      {"SSTX", FieldValue(c.textEdit, c.text)},
      {"SSMF", FieldValue(c.musicEdit, c.music)},
      {"SSMT", Muted() ? "1" : "0"},
      {"SSSP", std::to_string(SpeedSelection())},
      {"SSST", std::to_string(StyleSelection())},
      {"SSVC", FieldValue(c.picturesEdit, c.pictures)},
      {settings::kSubfoldersValue, IncludeSubfolders() ? "1" : "0"},
  };
  // Each value is written on its own. A failure is logged and the others are still tried, and the
  // dialog ends with IDOK either way. maker.root names the hive to write to even when the key did
  // not exist.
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
