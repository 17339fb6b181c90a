#pragma once
// What a show of one output tells the saver that started it (Wayland): whether its surface has
// the keyboard. The compositor moves the keyboard between the saver's own shows as they map
// (GNOME, Weston), which is no reason to close; the saver alone sees all of them and closes
// when none of its shows has had the keyboard for a short while (docs/wayland.md).
//
// The channel is one end of a socket pair the saver hands its show as a descriptor named by
// NOXEL_SHOW_REPORTS; each report is one byte.

#include <memory>

#include "platform/UniqueFd.h"

namespace saver {

inline constexpr const char* kShowReportsVariable = "NOXEL_SHOW_REPORTS";
inline constexpr char kKeyboardCame = '+';
inline constexpr char kKeyboardLeft = '-';

class ShowReports {
 public:
  // The channel the saver gave this process; null when it gave none (a show started by hand).
  static std::unique_ptr<ShowReports> Inherited();
  explicit ShowReports(platform::UniqueFd channel) : channel_(std::move(channel)) {}

  // Never blocks and never raises SIGPIPE: a saver that went ends this show anyway.
  void Keyboard(bool has) const;

 private:
  platform::UniqueFd channel_;
};

}  // namespace saver
