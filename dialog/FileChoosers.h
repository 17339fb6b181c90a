#pragma once
// The dialog's two GTK choosers: a music file and a picture folder. Paths go in and come out as
// the file system's bytes, never converted.

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace dialog {

// Open mode, starting in the folder of currentFile (else the home folder), with a filter per
// group of formats the player plays, "All supported files" selected first and "All files" last.
GtkWidget* NewMusicChooser(GtkWindow* parent, const std::string& currentFile);

// Folder mode, starting in currentFolder (else its parent, else the home folder).
GtkWidget* NewFolderChooser(GtkWindow* parent, const std::string& currentFolder);

// Runs the chooser modally: the chosen path, or null when cancelled. A folder comes back with a
// trailing "/", as the picture source stores it.
std::optional<std::string> RunChooser(GtkWidget* chooser);

}  // namespace dialog
