/*
 * Keeps the current text domain in one global and sends look-ups through gettext, so SetTextDomain
 * has to run before Translate returns anything but its input.
 */
#include "platform/os/Translation.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>

namespace tarvik {

namespace translation_detail {
std::string GDomain;
}

void SetTextDomain(const std::string& domain, const std::string& catalogueDir) {
    translation_detail::GDomain = domain;
    if (!catalogueDir.empty()) bindtextdomain(domain.c_str(), catalogueDir.c_str());
    bind_textdomain_codeset(domain.c_str(), "UTF-8");
    textdomain(domain.c_str());
}

std::string Translate(const std::string& text) {
    // gettext answers an empty message id with the catalogue's header entry, so empty text must
    // not reach it.
    if (translation_detail::GDomain.empty() || text.empty()) return text;
    return dgettext(translation_detail::GDomain.c_str(), text.c_str());
}

void SetLanguage(const std::string& language) {
    // gettext reads LANGUAGE first; changing it takes effect for the next look-up.
    setenv("LANGUAGE", language.c_str(), 1);
    std::setlocale(LC_MESSAGES, "");
}

}  // namespace tarvik
