/*
 * Takes connection strings apart, checks the parts, and writes a string again without its
 * password. SplitParts does the cutting and makes no checks; ParseConnectionString adds them, and
 * its two other overloads and ExtractPassword build on that result. HidePassword calls SplitParts
 * directly, so it can also mask a string that the checks refuse, which the error path in Malformed
 * relies on. HidePassword and OptionSecrets share one scanner for password options. No state is
 * kept between calls.
 */
#include "data/ConnectionString.h"

#include "data/DBException.h"

namespace tarvik {

namespace connstr_detail {

// The checks compare with "greater than", so a part of exactly this many bytes still passes.
constexpr size_t MaxPasswordLength = 1000;
constexpr size_t MaxPortLength = 10;
constexpr size_t MaxDatabaseLength = 1000;
constexpr size_t MaxOptionsLength = 10000;

// Splits without judging the result; returns false for a plain path (no "://").
bool SplitParts(std::string_view cs, TConnectionStringParts& p) {
    p = TConnectionStringParts();
    const size_t d = cs.find("://");
    if (d == std::string_view::npos) {
        p.Database = std::string(cs);
        return false;
    }
    p.Scheme = std::string(cs.substr(0, d));
    size_t hostStart = d + 3;
    const size_t at = cs.find('@', hostStart);
    if (at != std::string_view::npos) {
        std::string_view user = cs.substr(hostStart, at - hostStart);
        const size_t slash = user.find('/');
        if (slash != std::string_view::npos) {
            p.Password = std::string(user.substr(slash + 1));
            user = user.substr(0, slash);
        }
        p.User = std::string(user);
        hostStart = at + 1;
    }
    const size_t hostEnd = cs.find('/', hostStart);
    std::string_view host = cs.substr(
        hostStart, hostEnd == std::string_view::npos ? std::string_view::npos : hostEnd - hostStart);
    const size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
        p.Port = std::string(host.substr(colon + 1));
        host = host.substr(0, colon);
    }
    p.Host = std::string(host);
    if (hostEnd != std::string_view::npos) {
        // Options are looked for only behind the "/" that ends the host.
        const size_t q = cs.find('?', hostEnd + 1);
        if (q != std::string_view::npos) {
            p.Database = std::string(cs.substr(hostEnd + 1, q - hostEnd - 1));
            p.Options = std::string(cs.substr(q + 1));
        } else {
            p.Database = std::string(cs.substr(hostEnd + 1));
        }
    }
    return true;
}

// Tells "srv:" from "srv": both leave Port empty, but the first announces a port. The text must
// contain "://", because the start is counted from that position; the caller asks only after
// SplitParts has returned true.
bool HostPartHasColon(std::string_view cs) {
    size_t start = cs.find("://") + 3;
    const size_t at = cs.find('@', start);
    if (at != std::string_view::npos) start = at + 1;
    const size_t end = cs.find('/', start);
    return cs.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)
               .find(':') != std::string_view::npos;
}

// HidePassword makes no checks of its own, so quoting a refused string cannot lead back here.
[[noreturn]] void Malformed(std::string_view cs, const char* reason) {
    throw EDBException(Format("Invalid connection string \"%s\": %s", HidePassword(cs), reason));
}

bool IsSecretName(std::string_view name) {
    // Blanks around the name are dropped first, so " PWD " counts as well.
    const std::string n = Trim(name);
    return SameText(n, "password") || SameText(n, "pwd");
}

// Calls onSecret(valueStart, valueEnd) for each password option of the text.
template <typename F>
void ForEachSecret(std::string_view text, F onSecret) {
    // Options begin after the first "?"; a provider string separates its items with ";".
    const size_t q = text.find('?');
    // Without a "?" the scan starts at 0, as a bare provider string needs.
    size_t itemStart = q == std::string_view::npos ? 0 : q + 1;
    while (itemStart <= text.size()) {
        size_t itemEnd = text.find_first_of("&;", itemStart);
        if (itemEnd == std::string_view::npos) itemEnd = text.size();
        std::string_view item = text.substr(itemStart, itemEnd - itemStart);
        // The first "=" ends the name, so a value may contain further ones. The offsets passed on
        // count from the start of the text, not of the item.
        const size_t eq = item.find('=');
        if (eq != std::string_view::npos && IsSecretName(item.substr(0, eq)))
            onSecret(itemStart + eq + 1, itemEnd);
        itemStart = itemEnd + 1;
    }
}

// Leaves the password out, and writes "@" and "/" even when user or database is empty. Both
// callers come here only after a password was found, so the "@" was already in the string.
std::string Rebuild(const TConnectionStringParts& p) {
    std::string s = p.Scheme + "://" + p.User + "@" + p.Host;
    if (!p.Port.empty()) s += ":" + p.Port;
    s += "/" + p.Database;
    if (!p.Options.empty()) s += "?" + p.Options;
    return s;
}

}  // namespace connstr_detail

TConnectionStringParts ParseConnectionString(std::string_view cs) {
    using namespace connstr_detail;
    TConnectionStringParts p;
    // A plain path returns before the checks, so the length limits do not apply to it.
    if (!SplitParts(cs, p)) return p;
    if (p.Scheme.empty()) Malformed(cs, "the scheme before \"://\" is missing");
    if (p.Password.size() > MaxPasswordLength) Malformed(cs, "the password is too long");
    // A ":" in the host part announces a port, which must then be a real one.
    const bool hasPort = !p.Port.empty() || HostPartHasColon(cs);
    if (hasPort) {
        // An empty port after the ":" fails as well. Length and digits are tested before
        // StrToInt64, which therefore sees one to ten digits: "65535" passes, "65536" and "80a"
        // are refused.
        bool digits = !p.Port.empty() && p.Port.size() <= MaxPortLength;
        for (char c : p.Port) digits = digits && c >= '0' && c <= '9';
        if (!digits || StrToInt64(p.Port) > 65535)
            Malformed(cs, "the port is not a number from 0 to 65535");
    }
    if (p.Database.size() > MaxDatabaseLength && p.Options.empty())
        Malformed(cs, "the database name is too long");
    if (p.Options.size() > MaxOptionsLength) Malformed(cs, "the options are too long");
    return p;
}

void ParseConnectionString(std::string_view cs, std::string& scheme, std::string& user,
                           std::string& password, std::string& host, std::string& port,
                           std::string& database, std::string& options) {
    TConnectionStringParts p = ParseConnectionString(cs);
    scheme = std::move(p.Scheme);
    user = std::move(p.User);
    password = std::move(p.Password);
    host = std::move(p.Host);
    port = std::move(p.Port);
    database = std::move(p.Database);
    options = std::move(p.Options);
}

void ParseConnectionString(std::string_view cs, std::string& scheme, std::string& user,
                           std::string& password, std::string& host, std::string& port,
                           std::string& database, TStrings* options) {
    std::string text;
    ParseConnectionString(cs, scheme, user, password, host, port, database, text);
    // The string has been parsed by now, so a malformed one raises an error even when no list is
    // given.
    if (!options) return;
    options->Clear();
    // Split at "&" only: a value may hold blanks ("Provider=Some Engine").
    size_t start = 0;
    // Empty items are dropped: "a=1&&b=2" gives two lines.
    while (start < text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) options->Add(text.substr(start, end - start));
        start = end + 1;
    }
}

void ExtractPassword(std::string& connectionString, std::string& password) {
    TConnectionStringParts p = ParseConnectionString(connectionString);
    password = p.Password;
    if (password.empty()) return;
    connectionString = connstr_detail::Rebuild(p);
}

// Does not ask for "://", so a path such as "C:\maps" gives "C".
std::string ConnectionScheme(std::string_view connectionString) {
    const size_t colon = connectionString.find(':');
    return colon == std::string_view::npos ? std::string()
                                           : std::string(connectionString.substr(0, colon));
}

std::string HidePassword(std::string_view connectionString) {
    using namespace connstr_detail;
    TConnectionStringParts p;
    std::string s(connectionString);
    if (SplitParts(connectionString, p) && !p.Password.empty()) {
        p.Password.clear();
        s = Rebuild(p);
    }
    std::string out;
    size_t copied = 0;
    // The offsets refer to s, which may already be the rebuilt string. For "a?pwd=x&b=1" the value
    // runs from 6 to 7: "a?pwd=" is copied, "***" added, and the rest from 7 on is appended after
    // the scan.
    ForEachSecret(s, [&](size_t from, size_t to) {
        out.append(s, copied, from - copied);
        out += "***";
        copied = to;
    });
    out.append(s, copied, std::string::npos);
    return out;
}

std::string OptionSecrets(std::string_view connectionString) {
    std::string secrets;
    connstr_detail::ForEachSecret(connectionString, [&](size_t from, size_t to) {
        // The line feed after each value keeps the borders visible: "a" and "bc" do not compare
        // equal to "ab" and "c".
        secrets.append(connectionString.substr(from, to - from));
        secrets += '\n';
    });
    return secrets;
}

std::string FormatSQLErrorMessage(const std::string& dbMessage, const std::string& sql,
                                  const std::string& databaseLine) {
    std::string s = "An SQL error has occurred: " + dbMessage;
    if (!sql.empty()) s += "\r\nThe SQL statement was: " + sql;
    if (!databaseLine.empty()) s += "\r\n" + databaseLine;
    return s;
}

}  // namespace tarvik
