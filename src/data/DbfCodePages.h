// The code page a dBase file declares for its text: the name in a ".cpg" file beside it (as
// shapefiles carry one), or else the language driver byte of its header. Both give an iconv
// name for TCodePage; the ANSI code page is Windows-1252.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvik {

// The code page of a language driver byte; empty for 0 (none declared) and unknown bytes.
std::string CodePageOfLanguageDriver(uint8_t Driver);
// The code page named by the first line of a .cpg file ("UTF-8", "1251", "ANSI 1252", "88591",
// "ISO-8859-2", "CP866", "KOI8-R" ...); empty when the text names none.
std::string CodePageOfCpg(std::string_view Text);
// The language driver byte a writer puts in the header for a code page; 0 when none names it
// (UTF-8 has none: its .cpg says it).
uint8_t LanguageDriverOfCodePage(const std::string& CodePage);
// The name a writer puts into a .cpg file for a code page.
std::string CpgNameOfCodePage(const std::string& CodePage);

}  // namespace tarvik
