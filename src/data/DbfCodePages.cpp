/*
 * Turns the language driver byte or the .cpg text of a dBase file into an iconv name, and such a
 * name back into what a writer stores. Numbers from either source go through CodePageName, so a
 * code page number gets one spelling, and LanguageDriverOfCodePage can find a driver by comparing
 * names. An empty string stands for no code page found, and the only shared data is the constant
 * driver table.
 */
#include "data/DbfCodePages.h"

#include <cctype>
#include <string>

namespace tarvik {

namespace {

struct TLanguageDriver {
    uint8_t Id;
    int CodePage;
};

// The published dBase language driver table. 0x57 is "the current ANSI code page": ours is
// Windows-1252.
constexpr TLanguageDriver LanguageDrivers[] = {
    {0x01, 437},   {0x02, 850},   {0x03, 1252},  {0x04, 10000}, {0x08, 865},   {0x09, 437},   {0x0A, 850},
    {0x0B, 437},   {0x0D, 437},   {0x0E, 850},   {0x0F, 437},   {0x10, 850},   {0x11, 437},   {0x12, 850},
    {0x13, 932},   {0x14, 850},   {0x15, 437},   {0x16, 850},   {0x17, 865},   {0x18, 437},   {0x19, 437},
    {0x1A, 850},   {0x1B, 437},   {0x1C, 863},   {0x1D, 850},   {0x1F, 852},   {0x22, 852},   {0x23, 852},
    {0x24, 860},   {0x25, 850},   {0x26, 866},   {0x37, 850},   {0x40, 852},   {0x4D, 936},   {0x4E, 949},
    {0x4F, 950},   {0x50, 874},   {0x57, 1252},  {0x58, 1252},  {0x59, 1252},  {0x64, 852},   {0x65, 866},
    {0x66, 865},   {0x67, 861},   {0x68, 895},   {0x69, 620},   {0x6A, 737},   {0x6B, 857},   {0x6C, 863},
    {0x78, 950},   {0x79, 949},   {0x7A, 936},   {0x7B, 932},   {0x7C, 874},   {0x86, 737},   {0x87, 852},
    {0x88, 857},   {0x96, 10007}, {0x97, 10029}, {0x98, 10006}, {0xC8, 1250},  {0xC9, 1251},  {0xCA, 1254},
    {0xCB, 1253},  {0xCC, 1257},
};

// The iconv name of a Windows, DOS or Macintosh code page number.
std::string CodePageName(int Number) {
    // Numbers listed here have a name of their own; any other is joined to CP without a check, so
    // 866 gives "CP866".
    switch (Number) {
        case 65001: return "UTF-8";
        case 10000: return "MACINTOSH";
        case 10007: return "MAC-CYRILLIC";
        case 10029: return "MAC-CENTRALEUROPE";
        case 20866: return "KOI8-R";
        case 21866: return "KOI8-U";
        default: return "CP" + std::to_string(Number);
    }
}

bool AllDigits(std::string_view S) {
    // Empty text is no number, which keeps it away from the std::stoi calls that rely on this
    // test.
    if (S.empty()) return false;
    for (char C : S)
        if (!std::isdigit(static_cast<unsigned char>(C))) return false;
    return true;
}

// "8859 1", "ISO_8859-15", "88591" ... -> "ISO-8859-N"; empty when Upper is no such name.
std::string IsoName(std::string_view Upper) {
    if (Upper.substr(0, 3) == "ISO") Upper.remove_prefix(3);
    std::string Digits;
    for (char C : Upper) {
        if (C == ' ' || C == '-' || C == '_') continue;
        if (!std::isdigit(static_cast<unsigned char>(C))) return std::string();
        Digits.push_back(C);
    }
    // At least one digit must follow 8859: "ISO_8859-15" leaves 885915 and gives "ISO-8859-15",
    // while a bare "8859" is refused here.
    if (Digits.size() < 5 || Digits.substr(0, 4) != "8859") return std::string();
    return "ISO-8859-" + Digits.substr(4);
}

}  // namespace

std::string CodePageOfLanguageDriver(uint8_t Driver) {
    for (const TLanguageDriver& D : LanguageDrivers)
        if (D.Id == Driver) return CodePageName(D.CodePage);
    return std::string();
}

std::string CodePageOfCpg(std::string_view Text) {
    // The first line, without a byte order mark and surrounding blanks.
    if (Text.substr(0, 3) == "\xEF\xBB\xBF") Text.remove_prefix(3);
    if (const size_t End = Text.find_first_of("\r\n"); End != std::string_view::npos) Text = Text.substr(0, End);
    while (!Text.empty() && std::isspace(static_cast<unsigned char>(Text.front()))) Text.remove_prefix(1);
    while (!Text.empty() && std::isspace(static_cast<unsigned char>(Text.back()))) Text.remove_suffix(1);
    if (Text.empty()) return std::string();
    std::string Upper(Text);
    for (char& C : Upper) C = char(std::toupper(static_cast<unsigned char>(C)));
    if (Upper == "UTF-8" || Upper == "UTF8") return "UTF-8";
    // This must come before the plain number test, which would turn "88591" into "CP88591".
    if (std::string Iso = IsoName(Upper); !Iso.empty()) return Iso;
    // Six digits at most keep std::stoi within an int.
    if (AllDigits(Upper)) return Upper.size() <= 6 ? CodePageName(std::stoi(Upper)) : std::string();
    // WINDOWS stands before WIN, since WIN would match "WINDOWS1251" first and leave "DOWS1251",
    // which is no number.
    for (const char* Prefix : {"ANSI", "OEM", "CP", "WINDOWS-", "WINDOWS", "WIN", "IBM", "LDID/"}) {
        const std::string P = Prefix;
        if (Upper.compare(0, P.size(), P) != 0) continue;
        std::string Rest = Upper.substr(P.size());
        while (!Rest.empty() && (Rest.front() == ' ' || Rest.front() == '_' || Rest.front() == '-')) Rest.erase(0, 1);
        if (Rest.empty() && P == "ANSI") return CodePageName(1252);
        if (Rest.empty() && P == "OEM") return CodePageName(437);
        // Leaving the loop hands the whole name on: "ANSI_X3.4-1968" starts with ANSI but has no
        // plain number after it.
        if (!AllDigits(Rest) || Rest.size() > 6) break;
        // The number is a driver byte in decimal, so "LDID/87" is 0x57 and gives "CP1252"; the
        // range is tested first because the cast would wrap 256 to 0.
        if (P == "LDID/") return std::stoi(Rest) <= 255 ? CodePageOfLanguageDriver(uint8_t(std::stoi(Rest))) : "";
        return CodePageName(std::stoi(Rest));
    }
    // Any other name is taken as iconv knows it ("KOI8-R", "BIG5", "SHIFT_JIS", "GB2312" ...).
    return Upper;
}

uint8_t LanguageDriverOfCodePage(const std::string& CodePage) {
    // The Windows code pages have drivers of their own; the others are declared by .cpg alone.
    for (const TLanguageDriver& D : LanguageDrivers) {
        if (D.Id == 0x57 || D.Id == 0x58 || D.Id == 0x59) continue;
        // The range keeps the DOS pages out: "CP866" gives 0 although the table has it as 0x26,
        // and "CP1252" gives 0x03.
        if (D.CodePage >= 1250 && D.CodePage <= 1258 && CodePageName(D.CodePage) == CodePage) return D.Id;
    }
    return 0;
}

std::string CpgNameOfCodePage(const std::string& CodePage) {
    // AllDigits refuses the empty rest of a bare "CP", which is then returned whole; "CP1251"
    // becomes "1251", which CodePageOfCpg reads back as "CP1251".
    if (CodePage.compare(0, 2, "CP") == 0 && AllDigits(std::string_view(CodePage).substr(2))) return CodePage.substr(2);
    return CodePage;
}

}  // namespace tarvik
