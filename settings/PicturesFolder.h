#pragma once
// Where a user's pictures are when the settings name none, and paths written from the home
// folder ("~/Photos/").

#include <string>
#include <string_view>

namespace settings {

// $HOME, else the password database's entry; empty when neither knows.
std::string HomeFolder();

// "~" and "~/rest" are taken from the home folder; every other path is returned unchanged.
std::string ExpandHome(const std::string& path);

// The XDG_PICTURES_DIR line of a user-dirs.dirs text: "$HOME/Photos" or an absolute path, in
// double quotes with backslash escapes; the last such line wins. Empty when no line gives a
// usable folder, including "$HOME" alone, which is how the file turns a folder off.
std::string ParseUserDirsPictures(std::string_view userDirs, const std::string& home);

// The user's Pictures folder with a trailing "/": XDG_PICTURES_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), else ~/Pictures/.
std::string DefaultPicturesFolder();

}  // namespace settings
