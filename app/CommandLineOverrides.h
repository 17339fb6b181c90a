#pragma once
// Settings given on the command line for one run: --folder DIR, --subfolders, --no-subfolders,
// --style N|NAME, --speed N|NAME, --hold SECONDS, --order N|NAME, --min-size PIXELS, --captions
// LIST, --mute. They may stand anywhere among the mode's arguments (/s, /p ID, -root, -window-id
// ID), as
// "--name value" or "--name=value". They win over the store and write nothing.

#include <string>
#include <string_view>
#include <vector>

#include "settings/Overrides.h"

// One option of the table the reader and --help share.
struct OverrideOption {
  const char* name;       // "--hold"
  const char* valueName;  // "SECONDS"; null for a switch without value
  const char* help;       // the --help line's description
  // Takes the value (empty for a switch) into the overrides; false with a one-line reason
  // naming the value when it is not usable.
  bool (*read)(std::string_view value, settings::Overrides& overrides, std::string& error);
};

const std::vector<OverrideOption>& OverrideOptions();

struct OverrideReading {
  std::vector<std::string> rest;  // the arguments that are not overrides, in their order
  settings::Overrides overrides;
  // The overrides as "--name" or "--name=value", in their order; empty when none was given.
  std::vector<std::string> given;
  std::string error;  // set when a value was bad: the line to print
};

// Takes the overrides out of args; later ones win over earlier ones.
OverrideReading ReadOverrides(const std::vector<std::string>& args);

// The --help lines of the overrides.
std::string OverridesUsage();

// The environment variable through which the full-screen saver hands its overrides to the shows
// it starts, one per monitor: the override arguments separated by the unit separator (0x1f).
inline constexpr const char* kOverridesVariable = "NOXEL_OVERRIDES";
std::string JoinOverrideArguments(const std::vector<std::string>& args);
std::vector<std::string> SplitOverrideArguments(std::string_view text);
