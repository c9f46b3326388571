// Reading and rewriting SQL text without parsing it: whole-word keyword search outside quotes,
// the word after a position, and narrowing a stored SELECT by an extra condition.
// Positions are 1-based byte positions in UTF-8 text; every character the routines look at
// (blanks, quotes, keywords) is ASCII, so multi-byte characters are never split.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

// Backspace, tab, line feed, carriage return and space; no other character is a blank here.
bool IsSQLBlank(char c);

// Position of the first whole-word, blank-delimited occurrence of Keyword outside quotes and
// comments at or after Start (0 means 1); -1 when there is none or Keyword is empty. Letter
// case is folded for a-z only.
int KeywordPos(std::string_view keyword, std::string_view text, int start = 1);

// The blank-delimited word that begins at or after Start; quoted sections stay whole.
std::string NextToken(int start, std::string_view text);

// The earlier of two positions where 0 or below means "not found".
int FirstPos(int a, int b);

// The SELECT statement with Condition added to the WHERE clause of every UNION branch.
// Only the statement's own clauses count: keywords inside parentheses (subqueries), quotes
// and comments are passed over.
std::string AddWhereCondition(std::string_view sql, std::string_view condition);

// What a byte of a statement belongs to: code, a '...' literal, a "..." name, or a comment
// ("--" to the end of the line, "/* */"). A quote inside a comment opens nothing.
enum class TSQLPlace { spCode, spLiteral, spIdentifier, spComment };
TSQLPlace SQLPlaceAt(std::string_view text, size_t pos);

// Text that more SQL is appended to: a "--" comment at its end is ended by a line break, so
// that what follows stays code. A "/*" comment left open is the caller's to refuse.
std::string CloseLineComment(std::string_view text);

// What a statement does to the list of a database's tables and views, read from its first
// words: CREATE [TEMP] TABLE or VIEW [IF NOT EXISTS] name, DROP TABLE or VIEW [IF EXISTS] name,
// ALTER TABLE name RENAME TO new name. Indexes, triggers and column changes leave the list as it
// is (tcNone), as does any statement that is not DDL; a statement that changes the list in a way
// these words do not tell (CREATE VIRTUAL TABLE makes tables of its own) or that cannot be read
// is tcUnknown. Names come without their quotes; Schema is the one written before the name
// ("temp" for CREATE TEMP), empty when none is.
struct TTableListChange {
    enum TKind : uint8_t { tcNone, tcCreate, tcDrop, tcRename, tcUnknown };
    TKind Kind = tcNone;
    std::string Schema;
    std::string Name;
    std::string NewName;
};
TTableListChange TableListChangeOf(std::string_view statement);

bool Int64ArrayContains(const std::vector<int64_t>& ids, int64_t id);

}  // namespace tarvik
