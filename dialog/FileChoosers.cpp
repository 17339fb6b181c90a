#include "dialog/FileChoosers.h"

#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "res/Translate.h"
#include "settings/PicturesFolder.h"

namespace dialog {

namespace {

struct Filter {
  const char* description;
  std::vector<const char*> patterns;
};

// Every format the media graph plays with the packages tools/install-deps.sh installs.
// The descriptions are translated where they are shown; the patterns in them stay as they are.
const Filter kMusicFilters[] = {
    {N_("All supported files"),
     {"*.mp3", "*.rmi", "*.mid", "*.midi", "*.wav", "*.aif", "*.au", "*.aiff", "*.snd", "*.ogg",
      "*.oga", "*.opus", "*.flac", "*.m4a", "*.aac", "*.mka", "*.mkv", "*.webm", "*.mp4"}},
    {N_("MPEG Audio Streams (*.mp3)"), {"*.mp3"}},
    {N_("Microsoft Waveform Audio files (*.wav)"), {"*.wav"}},
    {N_("MIDI Sequencer Files(*.mid; *.rmi)"), {"*.mid", "*.midi", "*.rmi"}},
    {N_("AIFF and AU files (*.aif; *.aiff; *.au)"), {"*.aif", "*.aiff", "*.au", "*.snd"}},
    {N_("Ogg Vorbis and Opus (*.ogg; *.oga; *.opus)"), {"*.ogg", "*.oga", "*.opus"}},
    {N_("FLAC (*.flac)"), {"*.flac"}},
    {N_("AAC and MPEG-4 audio (*.m4a; *.aac)"), {"*.m4a", "*.aac"}},
    {N_("Sound of videos (*.mkv; *.mka; *.webm; *.mp4)"), {"*.mkv", "*.mka", "*.webm", "*.mp4"}},
    {N_("All files"), {"*"}},
};

// File name matching on this system is case-sensitive; camera and player files are often
// named in capitals.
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

bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ParentOf(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  size_t slash = trimmed.rfind('/');
  if (slash == trimmed.npos) return {};
  return slash == 0 ? "/" : trimmed.substr(0, slash);
}

void StartIn(GtkWidget* chooser, const std::string& folder) {
  std::string start = IsFolder(folder) ? folder : settings::HomeFolder();
  // The chooser takes file names in the file system's encoding, which is the bytes themselves.
  if (!start.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
}

}  // namespace

GtkWidget* NewMusicChooser(GtkWindow* parent, const std::string& currentFile) {
  GtkWidget* chooser =
      gtk_file_chooser_dialog_new(_("Open"), parent, GTK_FILE_CHOOSER_ACTION_OPEN, _("_Cancel"),
                                  GTK_RESPONSE_CANCEL, _("_Open"), GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_local_only(files, TRUE);
  GtkFileFilter* first = nullptr;
  for (const Filter& f : kMusicFilters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, _(f.description));
    for (const char* pattern : f.patterns)
      gtk_file_filter_add_pattern(filter, CaselessPattern(pattern).c_str());
    gtk_file_chooser_add_filter(files, filter);
    if (!first) first = filter;
  }
  gtk_file_chooser_set_filter(files, first);
  StartIn(chooser, ParentOf(settings::ExpandHome(currentFile)));
  return chooser;
}

GtkWidget* NewFolderChooser(GtkWindow* parent, const std::string& currentFolder) {
  GtkWidget* chooser = gtk_file_chooser_dialog_new(
      _("Choose the pictures folder"), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, _("_Cancel"),
      GTK_RESPONSE_CANCEL, _("_Select"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  std::string folder = settings::ExpandHome(currentFolder);
  StartIn(chooser, IsFolder(folder) ? folder : ParentOf(folder));
  return chooser;
}

std::optional<std::string> RunChooser(GtkWidget* chooser) {
  std::optional<std::string> chosen;
  if (gtk_dialog_run(GTK_DIALOG(chooser)) != GTK_RESPONSE_ACCEPT) return chosen;
  gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
  if (!name) return chosen;
  chosen = name;
  g_free(name);
  if (gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)) ==
          GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER &&
      chosen->back() != '/')
    *chosen += '/';
  return chosen;
}

}  // namespace dialog
