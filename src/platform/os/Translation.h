// The translation hook: texts shown to the user pass through the message catalogue of the
// program's text domain (gettext); without a catalogue they come back unchanged.
#pragma once

#include <string>

namespace tarvik {

// Binds the text domain to the folder holding <lang>/LC_MESSAGES/<domain>.mo and makes it
// the current one.
void SetTextDomain(const std::string& domain, const std::string& catalogueDir);
std::string Translate(const std::string& text);
void SetLanguage(const std::string& language);

}  // namespace tarvik
