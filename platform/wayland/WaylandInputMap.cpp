#include "platform/wayland/WaylandInputMap.h"

namespace platform {

namespace {
// linux/input-event-codes.h
constexpr uint32_t kBtnLeft = 0x110;
constexpr uint32_t kBtnRight = 0x111;
constexpr uint32_t kBtnMiddle = 0x112;
constexpr uint32_t kBtnSide = 0x113;
constexpr uint32_t kBtnExtra = 0x114;
}  // namespace

int XButtonOfEvdevButton(uint32_t code) {
  switch (code) {
    case kBtnLeft:
      return 1;
    case kBtnMiddle:
      return 2;
    case kBtnRight:
      return 3;
    case kBtnSide:
      return 8;
    case kBtnExtra:
      return 9;
    default:
      return 0;
  }
}

int XButtonOfAxis(uint32_t axis, double value) {
  if (value == 0) return 0;
  if (axis == 0) return value < 0 ? 4 : 5;
  if (axis == 1) return value < 0 ? 6 : 7;
  return 0;
}

}  // namespace platform
