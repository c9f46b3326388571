/*
 * Writes names and text as SQL tokens, reads quoted names back into plain ones, and classifies
 * words, characters and number texts. SplitIdentParts is the strict reader of dotted names:
 * QuoteIdent, UnquoteIdent and ParseIdent try it first and fall back to simpler text handling when
 * it returns false. QuoteIdentPart is its counterpart and writes one part back in quoted form.
 * Nothing here changes after it is set up; the shared dialect and the set of reserved words are
 * built on first use.
 */
#include "data/SQLDialect.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <set>

namespace tarvik {

namespace sqldialect_detail {

const char* const DefaultKeywords[] = {"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP"};

// The standard's reserved words; the single letter E is among them, so a column named E is
// always quoted.
const char* const ReservedWords[] = {
    "ABSOLUTE", "ACTION", "ADD", "ALL", "ALLOCATE", "ALTER", "AND", "ANY", "ARE", "AS", "ASC",
    "ASSERTION", "AT", "AUTHORIZATION", "AVG", "BEGIN", "BETWEEN", "BIT", "BIT_LENGTH", "BOTH",
    "BY", "CASCADE", "CASCADED", "CASE", "CAST", "CATALOG", "CHAR", "CHARACTER", "CHAR_LENGTH",
    "CHARACTER_LENGTH", "CHECK", "CLOSE", "COALESCE", "COLLATE", "COLLATION", "COLUMN",
    "COMMIT", "CONNECT", "CONNECTION", "CONSTRAINT", "CONSTRAINTS", "CONTINUE", "CONVERT",
    "CORRESPONDING", "COUNT", "CREATE", "CROSS", "CURRENT", "CURRENT_DATE", "CURRENT_TIME",
    "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR", "DATE", "DAY", "DEALLOCATE", "DEC",
    "DECIMAL", "DECLARE", "DEFAULT", "DEFERRABLE", "DEFERRED", "DELETE", "DESC", "DESCRIBE",
    "DESCRIPTOR", "DIAGNOSTICS", "DISCONNECT", "DISTINCT", "DOMAIN", "DOUBLE", "DROP", "ELSE",
    "END", "E", "EXEC", "ESCAPE", "EXCEPT", "EXCEPTION", "EXECUTE", "EXISTS", "EXTERNAL",
    "EXTRACT", "FALSE", "FETCH", "FIRST", "FLOAT", "FOR", "FOREIGN", "FOUND", "FROM", "FULL",
    "GET", "GLOBAL", "GO", "GOTO", "GRANT", "GROUP", "HAVING", "HOUR", "IDENTITY", "IMMEDIATE",
    "IN", "INDICATOR", "INITIALLY", "INNER", "INPUT", "INSENSITIVE", "INSERT", "INT", "INTEGER",
    "INTERSECT", "INTERVAL", "INTO", "IS", "ISOLATION", "JOIN", "KEY", "LANGUAGE", "LAST",
    "LEADING", "LEFT", "LEVEL", "LIKE", "LOCAL", "LOWER", "MATCH", "MAX", "MIN", "MINUTE",
    "MODULE", "MONTH", "NAMES", "NATIONAL", "NATURAL", "NCHAR", "NEXT", "NO", "NOT", "NULL",
    "NULLIF", "NUMERIC", "OCTET_LENGTH", "OF", "ON", "ONLY", "OPEN", "OPTION", "OR", "ORDER",
    "OUTER", "OUTPUT", "OVERLAPS", "PAD", "PARTIAL", "POSITION", "PRECISION", "PREPARE",
    "PRESERVE", "PRIMARY", "PRIOR", "PRIVILEGES", "PROCEDURE", "PUBLIC", "READ", "REAL",
    "REFERENCES", "RELATIVE", "RESTRICT", "REVOKE", "RIGHT", "ROLLBACK", "ROWS", "SCHEMA",
    "SCROLL", "SECOND", "SECTION", "SELECT", "SESSION", "SESSION_USER", "SET", "SIZE",
    "SMALLINT", "SOME", "SPACE", "SQL", "SQLCODE", "SQLERROR", "SQLSTATE", "SUBSTRING", "SUM",
    "SYSTEM_USER", "TABLE", "TEMPORARY", "THEN", "TIME", "TIMESTAMP", "TIMEZONE_HOUR",
    "TIMEZONE_MINUTE", "TO", "TRAILING", "TRANSACTION", "TRANSLATE", "TRANSLATION", "TRIM",
    "TRUE", "UNION", "UNIQUE", "UNKNOWN", "UPDATE", "UPPER", "USAGE", "USER", "USING", "VALUE",
    "VALUES", "VARCHAR", "VARYING", "VIEW", "WHEN", "WHENEVER", "WHERE", "WITH", "WORK",
    "WRITE", "YEAR", "ZONE"};

// Orders words ignoring letter case, so a set using it finds "select" under its entry "SELECT".
struct TNoCaseLess {
    bool operator()(std::string_view a, std::string_view b) const { return CompareText(a, b) < 0; }
};

bool InList(const char* const* first, const char* const* last, std::string_view word) {
    return std::any_of(first, last, [word](const char* w) { return SameText(w, word); });
}

}  // namespace sqldialect_detail

// A dot in the part stays inside the quotes, so SplitIdentParts reads the result back as one part:
// a"b becomes "a""b", and an empty part becomes "".
std::string QuoteIdentPart(std::string_view part) {
    std::string s = "\"";
    for (char c : part) {
        if (c == '"') s += '"';
        s += c;
    }
    s += '"';
    return s;
}

// On success there is at least one part, since an empty text gives a single empty one; ParseIdent
// relies on that when it takes the last part. On failure parts still holds what was read before
// the bad quote, so a caller must clear it before using it again.
bool SplitIdentParts(std::string_view ident, std::vector<std::string>& parts) {
    parts.clear();
    size_t i = 0;
    const size_t n = ident.size();
    while (true) {
        std::string part;
        if (i < n && ident[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                if (ident[i] == '"') {
                    // Two quotes in a row stand for one quote in the name and do not end the part:
                    // "a""b" reads as a"b.
                    if (i + 1 < n && ident[i + 1] == '"') {
                        part += '"';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                part += ident[i++];
            }
            if (!closed) return false;
            // After a closing quote only a dot or the end may follow, so "a"b is refused.
            if (i < n && ident[i] != '.') return false;
        } else {
            while (i < n && ident[i] != '.') {
                if (ident[i] == '"') return false;
                part += ident[i++];
            }
        }
        parts.push_back(std::move(part));
        // Testing for the end before skipping the dot lets a trailing dot start one more round: t.
        // gives the parts t and an empty one.
        if (i >= n) return true;
        ++i;  // the dot
    }
}

// Only the single quote is changed; other characters, backslashes included, pass as they are.
// O'Neil becomes 'O''Neil' and an empty text becomes ''.
std::string TSQLDialect::QuoteString(std::string_view str) const {
    std::string s = "'";
    for (char c : str) {
        if (c == '\'') s += '\'';
        s += c;
    }
    s += '\'';
    return s;
}

std::string TSQLDialect::QuoteIdent(std::string_view ident) const {
    // An empty name stays empty and does not become a pair of quotes.
    if (ident.empty()) return std::string();
    std::vector<std::string> parts;
    if (!SplitIdentParts(ident, parts)) {
        // Quotes that do not pair up belong to the name itself.
        parts.clear();
        // Here each dot separates and each quote is an ordinary character: a"b.c becomes
        // "a""b"."c".
        size_t start = 0;
        for (size_t dot; (dot = ident.find('.', start)) != std::string_view::npos; start = dot + 1)
            parts.emplace_back(ident.substr(start, dot - start));
        parts.emplace_back(ident.substr(start));
    }
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) s += '.';
        s += QuoteIdentPart(parts[i]);
    }
    return s;
}

// The result can't always be split again the same way, because a dot inside a quoted part looks
// like a separator afterwards: "a.b"."c" gives a.b.c. Code that needs the parts should use
// SplitIdentParts or ParseIdent on the quoted form.
std::string TSQLDialect::UnquoteIdent(std::string_view ident) const {
    const std::string trimmed = Trim(ident);
    std::vector<std::string> parts;
    if (SplitIdentParts(trimmed, parts)) {
        std::string s;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) s += '.';
            s += parts[i];
        }
        return s;
    }
    // For quotes that do not pair up, one quote is dropped at each end and those beside a dot are
    // removed: "a".b" gives a.b. The second empty test matters when the text was a single quote,
    // which the first step has already erased.
    std::string s = trimmed;
    if (!s.empty() && s.front() == '"') s.erase(0, 1);
    if (!s.empty() && s.back() == '"') s.pop_back();
    return StringReplaceAll(StringReplaceAll(StringReplaceAll(s, "\".\"", "."), "\".", "."),
                            ".\"", ".");
}

void TSQLDialect::ParseIdent(std::string_view ident, std::string& tableName,
                             std::string& fieldName) const {
    // Both outputs are cleared before ident is read, so ident must not be a view of either string.
    // A name without a dot leaves tableName empty.
    tableName.clear();
    fieldName.clear();
    std::vector<std::string> parts;
    if (SplitIdentParts(Trim(ident), parts)) {
        fieldName = parts.back();
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            if (i > 0) tableName += '.';
            tableName += parts[i];
        }
        return;
    }
    // Without well-formed parts the last dot decides: a.b"c gives table a and field b"c.
    const std::string name = UnquoteIdent(ident);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        fieldName = name;
    } else {
        tableName = name.substr(0, dot);
        fieldName = name.substr(dot + 1);
    }
}

TSQLDialect& DefaultDialect() {
    static TSQLDialect dialect;
    return dialect;
}

bool IsDefaultKeyword(std::string_view text) {
    using namespace sqldialect_detail;
    return InList(std::begin(DefaultKeywords), std::end(DefaultKeywords), text);
}

bool IsStandardReservedWord(std::string_view token) {
    using namespace sqldialect_detail;
    // The set holds views, not copies, which is sound because the words are string literals that
    // live as long as the program.
    static const std::set<std::string_view, TNoCaseLess> words(std::begin(ReservedWords),
                                                               std::end(ReservedWords));
    return words.count(token) > 0;
}

bool HasIllegalIdentChars(std::string_view token) {
    if (token.empty()) return false;
    if (token[0] >= '0' && token[0] <= '9') return true;
    // Reading bytes as unsigned keeps those from 128 up, such as UTF-8 letters, out of the first
    // test; as negative chars they would count as below "0". A dot is below "0", so a dotted name
    // is reported too.
    for (unsigned char c : token) {
        if (c < '0' || (c >= 58 && c <= 64) || (c >= 91 && c <= 94) || (c >= 123 && c <= 127))
            return true;
    }
    return false;
}

// Checks the form only, not the size: a text that passes may still be too large for an integer
// type. An empty text, a lone "-" and a leading "+" fail.
bool IsWholeNumberText(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    if (i >= text.size()) return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

bool IsNumberText(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    // Moves i past a run of digits and returns its length, so the caller can tell an empty run
    // from a real one.
    auto digits = [&]() {
        const size_t from = i;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
        return i - from;
    };
    if (i < n && text[i] == '-') ++i;
    size_t count = digits();
    if (i < n && text[i] == '.') {
        ++i;
        count += digits();
    }
    // Digits on either side of the point are enough: "5." and ".5" pass, "." and "-" do not.
    if (count == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    // Anything left over fails the text, as the second point in "1.2.3" or a trailing space does.
    return i == n;
}

}  // namespace tarvik
