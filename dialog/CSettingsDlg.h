#pragma once
// The settings dialog of settings mode. It shows the stored banner text, music file, mute switch,
// speed, style, picture folder and subfolder switch of the maker's key, and how long pictures
// stay, their order, the smallest picture and the captions, stores them there on "Do it!", and
// can hand over to the companion application. Without a key it shows the defaults
// and "Do it!" creates the key in the current user's root: nothing else on this system would.
// Texts the user did not edit are stored back byte for byte, even when they are not UTF-8.
//
// The dialog is built on GTK 3; this header keeps the toolkit out of its includers. The toolkit
// must be started (dialog::InitToolkit) before a dialog is constructed. Besides the modal run,
// the handlers and small accessors of the controls' state are public, so that tests can drive
// the dialog without clicks.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class RegKey;
}

// The companion application's folder: empty from program start until OnInitDialog looks it up.
extern std::string companionDir;

class CSettingsDlg {
 public:
  static constexpr int IDOK = 1;
  static constexpr int IDCANCEL = 2;

  // Asks the user for a music file or a folder: the chosen path's bytes, or null when cancelled.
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
  // Stores the values in the key that opens (creating it in the user's root when none does),
  // then ends the dialog with IDOK.
  void OnOK();
  // Ends the dialog with IDCANCEL; nothing is stored.
  void OnCancel();
  // Writes the companion's INI entry, ends the dialog with IDOK without storing the fields and
  // starts the companion.
  void OnEditWithCompanion();
  // Asks for a music file; a confirmed choice replaces the music field.
  void OnBrowseMusic();
  // Asks for the pictures folder; a confirmed choice replaces the pictures field.
  void OnBrowsePictures();

  // Replace the toolkit's choosers.
  void SetFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
  void SetFolderChooser(FileChooser chooser) { folderChooser_ = std::move(chooser); }

  // Called once a toolkit chooser is on the screen, from its event loop; while it is, the
  // accessors below read it and CloseChooser ends it as Cancel would.
  void SetChooserShownHook(std::function<void()> hook);
  std::string ChooserFolder() const;
  std::vector<std::string> ChooserFilterNames() const;
  // Whether the chooser's filter at index shows a file of this name.
  bool ChooserFilterAccepts(size_t index, const std::string& name) const;
  void CloseChooser();
  // Chooses path (a file, or a folder in the folder chooser) and confirms, as "Open" does.
  void ConfirmChooser(const std::string& path);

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
  // The pictures field as shown (UTF-8) and the subfolder switch.
  std::string PictureSource() const;
  void SetPictureSource(const std::string& path);
  bool IncludeSubfolders() const;
  void SetIncludeSubfolders(bool include);

  // The drop-down lists: their items and the current selection (-1 for none).
  std::vector<std::string> SpeedItems() const;
  std::vector<std::string> StyleItems() const;
  std::vector<std::string> OrderItems() const;
  int SpeedSelection() const;
  int StyleSelection() const;
  int OrderSelection() const;
  void SelectSpeed(int index);
  void SelectStyle(int index);
  void SelectOrder(int index);
  // Seconds a picture stays, the smallest picture side in pixels (0 for all), and the caption
  // flags (1 date taken, 2 folder name, 4 file name, 8 description).
  int HoldSeconds() const;
  void SetHoldSeconds(int seconds);
  int SmallestPicture() const;
  void SetSmallestPicture(int pixels);
  int Captions() const;
  void SetCaptions(int flags);
  // The text scale in percent, 0 for "From the display"; a size the list lacks is added to it.
  std::vector<std::string> TextScaleItems() const;
  int TextScale() const;
  void SetTextScale(int percent);

  // Called once the dialog is on the screen during DoModal, from its event loop.
  void SetShownHook(std::function<void()> hook);
  // The controls that take the keyboard focus, by their ids (DialogControls.h), in tab order; needs
  // the dialog shown.
  std::vector<int> TabOrder() const;
  // Every shown control in window pixels: its id (0 for static texts) and its text for static
  // texts; the last entry (id -1) is the whole dialog. textWidth is what its widest text (a
  // list's longest item) needs in the dialog's font, textRoom what the control gives it.
  struct ControlBox {
    int id;
    std::string text;
    int x, y, width, height;
    int textWidth = 0, textRoom = 0;
  };
  std::vector<ControlBox> Layout() const;

  struct Controls;  // The toolkit's widgets; defined where the toolkit is included.

 private:
  void ConnectSignals();
  void FillLists();
  void ShowDefaults(const std::string& defaultPictures);
  void ShowStored(const platform::RegKey& key);
  // The rows the template did not have, as "name", text pairs: only those the user changed.
  std::vector<std::pair<const char*, std::string>> ChangedNewRows() const;
  void EndDialog(int result);
  enum class ChooserKind { Music, Folder };
  std::optional<std::string> RunChooser(ChooserKind kind);

  std::unique_ptr<Controls> controls_;
  FileChooser chooser_;
  FileChooser folderChooser_;
  int result_ = 0;
};
