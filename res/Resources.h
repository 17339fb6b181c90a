#pragma once
// The program's resources: its string table (the icon and the dialog live beside this file).

namespace res {

constexpr int IDS_PREVIEW_TITLE = 3;
constexpr int IDI_APP_ICON = 128;

// The text of string resource id; empty when there is none.
const char* LoadString(int id);

}  // namespace res
