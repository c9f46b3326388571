// The quoting rules of SQL text shared by every connection: strings in single quotes,
// identifiers in double quotes with a dotted name quoted part by part, and the keyword lists
// that decide when a name needs quotes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

class TSQLDialect {
public:
    virtual ~TSQLDialect() = default;

    // Always a safe literal: every "'" is doubled and the whole wrapped in "'", also when the
    // text already looks quoted (such text comes from users and files, not from our code).
    virtual std::string QuoteString(std::string_view str) const;
    // Each dotted part in double quotes with embedded double quotes doubled. A name that is
    // already a well-formed quoted name comes back unchanged; any other text is quoted.
    virtual std::string QuoteIdent(std::string_view ident) const;
    // The name without its quotes: parts joined by "." with doubled quotes made single.
    virtual std::string UnquoteIdent(std::string_view ident) const;
    // Splits a possibly quoted dotted name at its last part: "db"."t"."c" gives db.t and c.
    virtual void ParseIdent(std::string_view ident, std::string& tableName,
                            std::string& fieldName) const;
};

// The one dialect every connection points to.
TSQLDialect& DefaultDialect();

// The parts of a dotted name, each unquoted; quoted parts may hold dots and doubled quotes.
// Returns false when the quotes of the name do not pair up.
bool SplitIdentParts(std::string_view ident, std::vector<std::string>& parts);
// One part of a name in double quotes, its own quotes doubled.
std::string QuoteIdentPart(std::string_view part);

// CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP.
bool IsDefaultKeyword(std::string_view text);
// The standard reserved words (ignoring letter case).
bool IsStandardReservedWord(std::string_view token);
// True for a token that must be quoted because of its characters: a leading digit, or a
// character below "0", one of ":" to "@", "[" to "^" or "{" to DEL.
bool HasIllegalIdentChars(std::string_view token);

// Whole text is an optional "-" and digits.
bool IsWholeNumberText(std::string_view text);
// Whole text is a number with "." as decimal separator and an optional exponent.
bool IsNumberText(std::string_view text);

}  // namespace tarvik
