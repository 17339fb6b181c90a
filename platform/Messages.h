#pragma once
// Window messages and the constants that travel with them. The numbers are the classic ones so
// that message tables read as expected; only the messages the system uses exist.

#include <cstdint>

namespace platform {

using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;

constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ERASEBKGND = 0x0014;  // wParam: the DC* to erase with
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_NCDESTROY = 0x0082;
constexpr uint32_t WM_NCACTIVATE = 0x0086;
constexpr uint32_t WM_KEYDOWN = 0x0100;     // wParam: X keysym
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;  // a key pressed with Alt held; wParam: X keysym
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_TIMER = 0x0113;      // wParam: timer id
constexpr uint32_t WM_MOUSEMOVE = 0x0200;  // lParam: client x in the low 16 bits, y in the high
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
// Posted to a window inside another program's window when that window changed size; lParam:
// the new width in the low 16 bits, the height in the high 16 bits.
constexpr uint32_t WM_HOSTSIZE = 0x0401;
constexpr uint32_t WM_APP = 0x8000;
// Application messages below WM_APP (such as 2038) are posted and dispatched like any other.

constexpr uint32_t WA_INACTIVE = 0;
constexpr WParam SC_CLOSE = 0xF060;
constexpr WParam SC_SCREENSAVE = 0xF140;
constexpr uint32_t kKeysymF4 = 0xFFC1;

// Window styles understood by Wnd::CreateEx.
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_EX_TOPMOST = 0x00000008;

// Flags of Wnd::RedrawWindow.
constexpr uint32_t RDW_INVALIDATE = 0x0001;
constexpr uint32_t RDW_INTERNALPAINT = 0x0002;
constexpr uint32_t RDW_ERASE = 0x0004;
constexpr uint32_t RDW_NOERASE = 0x0020;
constexpr uint32_t RDW_UPDATENOW = 0x0100;
constexpr uint32_t RDW_ERASENOW = 0x0200;

}  // namespace platform
