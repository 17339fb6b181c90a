#pragma once
// The settings dialog of settings mode. It shows the stored banner text, music file, mute switch,
// speed and style of the maker's key, stores them there on "Do it!", and can hand over to the
// companion application. The key is only ever opened, never created: without it there is nothing
// to show and nothing is stored.
//
// The dialog is built on GTK 3; this header keeps the toolkit out of its includers. The toolkit
// must be started (dialog::InitToolkit) before a dialog is constructed. Besides the modal run,
// the handlers and small accessors of the controls' state are public, so that tests can drive
// the dialog without clicks.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The companion application's folder: empty from program start until OnInitDialog looks it up.
extern std::string companionDir;

class CSettingsDlg {
 public:
  static constexpr int IDOK = 1;
  static constexpr int IDCANCEL = 2;

  // Asks the user for a music file: the chosen file's full path, or null when cancelled.
  using FileChooser = std::function<std::optional<std::string>()>;

  // Builds the dialog's controls, hidden and empty; there is no parent window.
  CSettingsDlg();
  ~CSettingsDlg();
  CSettingsDlg(const CSettingsDlg&) = delete;
  CSettingsDlg& operator=(const CSettingsDlg&) = delete;

  // Fills the controls (OnInitDialog), shows the dialog modally and returns IDOK or IDCANCEL
  // once it has ended. SIGTERM and SIGINT end it like Cancel.
  int DoModal();

  // Always true.
  bool OnInitDialog();
  // Stores the five values in the key that opens, then ends the dialog with IDOK.
  void OnOK();
  // Ends the dialog with IDCANCEL; nothing is stored.
  void OnCancel();
  // Writes the companion's INI entry, ends the dialog with IDOK without storing the fields and
  // starts the companion.
  void OnEditWithCompanion();
  // Asks for a music file; a confirmed choice replaces the music field.
  void OnBrowseMusic();

  // Replaces the toolkit's file chooser.
  void SetFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }

  // 0 while the dialog has not ended, else IDOK or IDCANCEL.
  int EndResult() const { return result_; }
  std::string Title() const;
  bool CompanionButtonVisible() const;

  std::string Text() const;
  void SetText(const std::string& text);
  std::string MusicFile() const;
  void SetMusicFile(const std::string& path);
  bool Muted() const;
  void SetMuted(bool muted);

  // The two lists: their items, the current selection (-1 for none) and their typed text.
  // Typed text that equals an item selects it; any other text leaves the list without selection.
  std::vector<std::string> SpeedItems() const;
  std::vector<std::string> StyleItems() const;
  int SpeedSelection() const;
  int StyleSelection() const;
  void SelectSpeed(int index);
  void SelectStyle(int index);
  void TypeSpeed(const std::string& text);
  void TypeStyle(const std::string& text);
  std::string SpeedText() const;
  std::string StyleText() const;

  // Called once the dialog is on the screen during DoModal, from its event loop.
  void SetShownHook(std::function<void()> hook);
  // The controls that take the keyboard focus, by their template ids, in tab order; needs the
  // dialog shown.
  std::vector<int> TabOrder() const;
  // Every shown control in window pixels: its template id (0 for static texts) and its text for
  // static texts; the last entry (id -1) is the whole dialog.
  struct ControlBox {
    int id;
    std::string text;
    int x, y, width, height;
  };
  std::vector<ControlBox> Layout() const;

  struct Controls;  // The toolkit's widgets; defined where the toolkit is included.

 private:
  void EndDialog(int result);
  std::optional<std::string> RunFileChooser();

  std::unique_ptr<Controls> controls_;
  FileChooser chooser_;
  int result_ = 0;
};
