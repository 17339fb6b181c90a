#pragma once
// Translated user-facing texts (gettext, text domain "noxel"). The English text is the message
// id: without a catalogue for the user's language it comes back unchanged.

#include <libintl.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace res {

inline constexpr const char* kTextDomain = "noxel";

// Binds the text domain to its catalogues and takes the user's language (LC_MESSAGES and
// LANGUAGE) for messages only, so that numbers and sorting keep the C rules. Safe to call again.
void InitTranslations();

// text (already translated) with each "%s" replaced by the next of values, in order: for messages
// built from values that are not C strings, so that the whole sentence is one message.
std::string Substitute(const char* text, std::initializer_list<std::string_view> values);

}  // namespace res

// The user's language for a message id.
inline const char* _(const char* msgid) { return dgettext(res::kTextDomain, msgid); }
// Marks a message id for extraction where it is defined; _() translates it where it is used.
#define N_(text) text
