#pragma once
// The store locations the loader and the dialog share: the maker's key (current user, else local
// machine) and the companion application's folder.

#include <memory>
#include <string>

#include "platform/Registry.h"

namespace settings {

inline constexpr const char* kMakerKey = "Software\\Corvane";
inline constexpr const char* kCompanionKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\plorket.exe";
// 1 scans the folders below the picture folder too; absent reads 0, so older stores keep their
// meaning.
inline constexpr const char* kSubfoldersValue = "SSSF";
// Newer values of both sets (the multi set's names have an "A" in front); absent keeps the
// classic behaviour. Seconds each picture stays, 1..3600; the order (0 listed, 1 shuffled,
// 2 oldest first, 3 newest first); the smallest picture side in pixels (0 all).
inline constexpr const char* kHoldValue = "SSHT";
inline constexpr const char* kOrderValue = "SSOR";
inline constexpr const char* kMinSizeValue = "SSMN";

struct MakerKey {
  platform::RegRoot root = platform::RegRoot::CurrentUser;
  std::unique_ptr<platform::RegKey> key;  // Null when neither root holds the key.
};

// The maker's key of the current user, else of the local machine.
MakerKey OpenMakerKey();

// The value's text up to its first zero; empty when it is missing.
std::string ReadText(const platform::RegKey& key, const char* name);

// The companion's folder from the machine root ("Path"); empty when it is not installed.
std::string CompanionFolder();

}  // namespace settings
