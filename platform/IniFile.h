#pragma once
// The private profile (INI) writer: "[section]" lines followed by "key=value" lines. Section and
// key names match ASCII case-insensitively, as the classic writer matches them.

#include <string>

namespace platform {

// Sets key in section to value in the file at path, creating the file or the section as needed
// and replacing the key's value where it exists; every other line is kept byte for byte. The new
// file replaces the old one atomically (a temporary file next to it, then a rename), so a reader
// never sees half a file. False when the file cannot be read or replaced.
[[nodiscard]] bool WritePrivateProfileString(const std::string& section, const std::string& key,
                                             const std::string& value, const std::string& path);

}  // namespace platform
