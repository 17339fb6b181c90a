#pragma once
// Whole-file reading and atomic replacement, shared by the settings store and the INI writer.

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/UniqueFd.h"

namespace platform {

// The folder part of a path: "." when it has none, "/" for a file in the root.
std::string FolderOf(const std::string& path);

// Creates dir and its missing parents; true when it exists as a folder afterwards.
[[nodiscard]] bool MakeDirs(const std::string& dir);

// The file a path ends up at once symbolic links in its last part are followed (relative
// targets from the link's folder): the path itself when it is no link, also when nothing is
// there yet. False for a loop or more than 40 links.
[[nodiscard]] bool ResolveLinks(const std::string& path, std::string& target);

enum class ReadResult { Ok, Missing, Failed };

// Reads a regular file whole. Missing when it does not exist; Failed for anything that is not a
// regular file (a FIFO would block), that cannot be read, or that is larger than maxBytes.
// st, when given, receives the file's status.
ReadResult ReadWholeFile(const std::string& path, std::string& out, size_t maxBytes,
                         struct stat* st = nullptr);

// Replaces path by content so that a crash or a concurrent reader never sees half a file: a
// temporary file beside it is written, flushed and renamed over it, and the folder is flushed.
// A symbolic link is written through: the file it leads to is replaced, in that file's folder,
// and the link stays. The old file's permissions are kept; a new file gets 0644.
[[nodiscard]] bool ReplaceFileAtomically(const std::string& path, std::string_view content);

// Removes the temporary files that ReplaceFileAtomically leaves when its process is killed
// half-way: regular files beside path named path + "." + six letters or digits, last changed
// at least olderThanSeconds ago. Only a caller holding path's own lock may call it, or a
// temporary file of a write in progress elsewhere could go. Returns how many it removed.
int RemoveStaleTemporaries(const std::string& path, int olderThanSeconds);

}  // namespace platform
