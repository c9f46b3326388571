/*
 * Cuts command lines into tokens, keeps the resulting entries, and packs and unpacks the requests
 * passed between two starts of the program. SetCommandLine calls NextCommandLineToken until it
 * yields an empty token, and Value then searches the stored entries. OpenRequest and ZoomRequest
 * build the NUL-separated text that SplitRequest takes apart. ParseStartupScale stands alone and
 * turns typed text into a number.
 */
#include "app/CommandLine.h"

#include "platform/rtl/SysUtils.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace tarvik {

namespace command_line_detail {

// NUL is not a blank: where a token would begin it is neither skipped nor taken, so it yields an
// empty token and ends the text.
bool IsBlank(unsigned char c) { return c >= 1 && c <= 32; }
// A byte that starts a character (not a UTF-8 continuation byte).
bool StartsCharacter(unsigned char c) { return (c & 0xC0) != 0x80; }

}  // namespace command_line_detail

using namespace command_line_detail;

std::string NextCommandLineToken(std::string& Text, size_t Limit) {
    size_t i = 0;
    const size_t n = Text.size();
    for (;;) {
        if (i < n && IsBlank(static_cast<unsigned char>(Text[i])))
            ++i;
        else if (i + 1 < n && Text[i] == '"' && Text[i + 1] == '"')
            i += 2;
        else
            break;
    }
    std::string token;
    size_t chars = 0;
    // A character is taken only while the limit allows it; a continuation byte always
    // follows its start byte.
    auto room = [&](unsigned char c) { return !StartsCharacter(c) || chars < Limit; };
    // The limit counts characters, not bytes, so a two-byte UTF-8 character adds 1 to chars and is
    // not split between tokens.
    auto take = [&](unsigned char c) {
        if (StartsCharacter(c)) ++chars;
        token.push_back(static_cast<char>(c));
    };
    while (i < n && static_cast<unsigned char>(Text[i]) > 32) {
        const unsigned char c = static_cast<unsigned char>(Text[i]);
        if (!room(c)) break;
        // Pieces are joined until a blank outside quotes: a"b c"d gives the one token ab cd.
        if (c != '"') {
            take(c);
            ++i;
            continue;
        }
        ++i;  // the opening quote
        while (i < n && Text[i] != '"') {
            const unsigned char q = static_cast<unsigned char>(Text[i]);
            if (!room(q)) {
                // The rest of the run opens the next token, still quoted.
                Text = "\"" + Text.substr(i);
                return token;
            }
            take(q);
            ++i;
        }
        // A run without a closing quote simply reaches the end of the text.
        if (i < n) ++i;  // the closing quote
    }
    Text.erase(0, i);
    return token;
}

void TCommandList::SetParameters(const std::vector<std::string>& Parameters) {
    FEntries.clear();
    for (const std::string& p : Parameters)
        if (!p.empty()) FEntries.push_back(p);
}

void TCommandList::SetCommandLine(const std::string& CommandLine) {
    FEntries.clear();
    std::string rest = CommandLine;
    bool first = true;
    for (;;) {
        std::string token = NextCommandLineToken(rest);
        if (token.empty()) break;
        // The first token is the program path and is not an entry, so entry 0 is the project.
        if (first)
            first = false;
        else
            FEntries.push_back(std::move(token));
    }
}

std::string TCommandList::Value(const std::string& Name) const {
    for (size_t i = 1; i < FEntries.size(); ++i) {
        const std::string& e = FEntries[i];
        // Splits at the first "=": view=a=b has the name view and the value a=b. Entries without
        // "=" are passed over.
        const size_t eq = e.find('=');
        if (eq == std::string::npos) continue;
        if (SameText(e.substr(0, eq), Name)) return e.substr(eq + 1);
    }
    return {};
}

std::string OpenRequest(const std::vector<std::string>& Parameters) {
    std::string request = "open";
    for (const std::string& p : Parameters) {
        request.push_back('\0');
        // A NUL cannot be in a parameter; dropping it keeps the fields apart.
        for (char c : p)
            if (c) request.push_back(c);
    }
    return request;
}

// The NUL is added as a char, because a literal "zoom\0" would be cut at its NUL when made into a
// string.
std::string ZoomRequest(int32_t Key) { return std::string("zoom") + '\0' + std::to_string(Key); }

std::vector<std::string> SplitRequest(const std::string& Request) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        // Empty fields are kept, and there is at least one field even for an empty request.
        const size_t nul = Request.find('\0', start);
        fields.push_back(Request.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
        if (nul == std::string::npos) break;
        start = nul + 1;
    }
    return fields;
}

double ParseStartupScale(const std::string& Text, char DecimalSeparator) {
    std::string s = Trim(Text);
    if (s.empty()) return 0;
    for (char& c : s)
        if (c == DecimalSeparator) c = '.';
    // Letters other than e and E are refused, which keeps out the "inf" and "nan" that from_chars
    // would accept.
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return 0;
    // from_chars reads "." whatever the C locale says.
    double v = 0;
    // from_chars takes no leading plus, so it is stepped over.
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
    // The whole text must be used up: with "," as separator, 1,000.5 becomes 1.000.5, parsing
    // stops at the second point and the answer is 0.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return 0;
    return v;
}

}  // namespace tarvik
