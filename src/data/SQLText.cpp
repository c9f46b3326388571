#include "data/SQLText.h"

#include "data/DBException.h"

#include <algorithm>

namespace tarvik {

namespace sqltext_detail {

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Tracks what a left-to-right scan is inside of. A section is closed only by the character
// that opened it, so a doubled quote closes and reopens it and leaves the state right.
struct TScanState {
    char Quote = 0;
    bool LineComment = false;
    bool BlockComment = false;
    int Depth = 0;

    bool Outside() const { return Quote == 0 && !LineComment && !BlockComment; }

    // Consumes the character at index i (0-based); returns how many characters it used.
    size_t Step(std::string_view text, size_t i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (Quote != 0) {
            if (c == Quote) Quote = 0;
            return 1;
        }
        if (LineComment) {
            if (c == '\n') LineComment = false;
            return 1;
        }
        if (BlockComment) {
            if (c == '*' && next == '/') {
                BlockComment = false;
                return 2;
            }
            return 1;
        }
        if (c == '\'' || c == '"') {
            Quote = c;
        } else if (c == '-' && next == '-') {
            LineComment = true;
            return 2;
        } else if (c == '/' && next == '*') {
            BlockComment = true;
            return 2;
        } else if (c == '(') {
            ++Depth;
        } else if (c == ')') {
            if (Depth > 0) --Depth;
        }
        return 1;
    }
};

bool MatchesAt(std::string_view keyword, std::string_view text, size_t i) {
    const size_t k = keyword.size();
    if (i + k > text.size()) return false;
    for (size_t j = 0; j < k; ++j)
        if (FoldAscii(text[i + j]) != FoldAscii(keyword[j])) return false;
    if (i > 0 && !IsSQLBlank(text[i - 1])) return false;
    if (i + k < text.size() && !IsSQLBlank(text[i + k])) return false;
    return true;
}

// topLevel: only matches outside every parenthesis opened after Start.
// minPos: matches before this 1-based position are passed over while the state is still kept.
int ScanKeyword(std::string_view keyword, std::string_view text, int start, bool topLevel,
                int minPos = 0) {
    if (keyword.empty()) return -1;
    if (keyword.size() > text.size()) return -1;
    size_t i = start <= 0 ? 0 : static_cast<size_t>(start - 1);
    const size_t last = text.size() - keyword.size();
    TScanState state;
    while (i <= last) {
        if (static_cast<int>(i + 1) >= minPos && state.Outside() &&
            (!topLevel || state.Depth == 0) && text[i] != '\'' &&
            text[i] != '"' && MatchesAt(keyword, text, i))
            return static_cast<int>(i + 1);
        i += state.Step(text, i);
    }
    return -1;
}

// True when appending text to this would land inside a "--" comment.
bool EndsInLineComment(std::string_view text) {
    TScanState state;
    for (size_t i = 0; i < text.size();) i += state.Step(text, i);
    return state.LineComment;
}

// A statement whose quotes, comments or parentheses do not close cannot be narrowed safely.
void CheckBalanced(std::string_view sql) {
    TScanState state;
    bool stray = false;
    for (size_t i = 0; i < sql.size();) {
        if (state.Outside() && sql[i] == ')' && state.Depth == 0) stray = true;
        i += state.Step(sql, i);
    }
    const char* fault = nullptr;
    if (state.Quote != 0)
        fault = "a quoted text or name is not closed";
    else if (state.BlockComment)
        fault = "a comment is not closed";
    else if (state.Depth != 0 || stray)
        fault = "its parentheses do not pair up";
    if (fault) throw EDBException(Format("Invalid SQL statement (%s): %s", fault, sql));
}

std::string CloseLine(std::string_view text) {
    std::string s(text);
    if (EndsInLineComment(text)) s += '\n';
    return s;
}

}  // namespace sqltext_detail

bool IsSQLBlank(char c) { return c == 8 || c == 9 || c == 10 || c == 13 || c == 32; }

int KeywordPos(std::string_view keyword, std::string_view text, int start) {
    return sqltext_detail::ScanKeyword(keyword, text, start, false);
}

std::string NextToken(int start, std::string_view text) {
    const size_t len = text.size();
    size_t i = start <= 0 ? 0 : static_cast<size_t>(start - 1);
    while (i + 1 < len && IsSQLBlank(text[i])) ++i;
    std::string token;
    char quote = 0;
    for (; i < len; ++i) {
        const char c = text[i];
        if (quote == 0 && IsSQLBlank(c)) break;
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        }
        token += c;
    }
    return token;
}

int FirstPos(int a, int b) {
    if (a > 0 && (b <= 0 || a < b)) return a;
    return b;
}

namespace sqltext_detail {

std::string AddWhere(std::string_view sql, std::string_view condition);

}  // namespace sqltext_detail

std::string AddWhereCondition(std::string_view sql, std::string_view condition) {
    sqltext_detail::CheckBalanced(sql);
    return sqltext_detail::AddWhere(sql, condition);
}

std::string sqltext_detail::AddWhere(std::string_view sql, std::string_view condition) {
    const int u = ScanKeyword("UNION", sql, 1, true, 2);
    if (u > 0) {
        std::string left = AddWhere(sql.substr(0, u - 1), condition);
        // The condition now ends the branch: keep it apart from the UNION that follows.
        if (!left.empty() && !IsSQLBlank(left.back())) left += ' ';
        return left + AddWhere(sql.substr(u - 1), condition);
    }

    const int w = ScanKeyword("WHERE", sql, 1, true);
    const int t = FirstPos(FirstPos(ScanKeyword("ORDER BY", sql, 1, true),
                                    ScanKeyword("GROUP BY", sql, 1, true)),
                           ScanKeyword("LIMIT", sql, 1, true));
    const std::string cond(condition);
    if (w <= 0 && t <= 0) return CloseLine(sql) + " WHERE " + cond;
    if (w <= 0)
        return std::string(sql.substr(0, t - 1)) + "WHERE " + cond + " " +
               std::string(sql.substr(t - 1));
    const size_t afterWhere = std::min(static_cast<size_t>(w + 5), sql.size());
    std::string head(sql.substr(0, afterWhere));
    if (t <= 0 || t < w)
        return head + "(" + CloseLine(sql.substr(afterWhere)) + ") AND (" + cond + ")";
    const size_t midEnd = static_cast<size_t>(t - 2);  // drops the blank before T
    std::string_view mid =
        midEnd > afterWhere ? sql.substr(afterWhere, midEnd - afterWhere) : std::string_view();
    return head + "(" + CloseLine(mid) + ") AND (" + cond + ") " + std::string(sql.substr(t - 1));
}

namespace sqltext_detail {

// The words of the head of a DDL statement: keywords and names (quoted in any of SQLite's
// three ways, or bare), "." between the parts of a qualified name; blanks and comments skipped.
class TDDLWords {
public:
    explicit TDDLWords(std::string_view text) : FText(text) {}

    // The next word as written (quotes removed, doubled quotes made single); false at the end
    // or at anything that is neither a word nor a dot. Quoted tells a name from a keyword.
    bool Next(std::string& word, bool& quoted) {
        SkipBlanks();
        word.clear();
        quoted = false;
        if (FAt >= FText.size()) return false;
        const char c = FText[FAt];
        if (c == '.') {
            ++FAt;
            word = ".";
            return true;
        }
        if (c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            quoted = true;
            for (size_t i = FAt + 1; i < FText.size(); ++i) {
                if (FText[i] != close) {
                    word += FText[i];
                    continue;
                }
                // a doubled closing quote stands for itself (not inside brackets)
                if (close != ']' && i + 1 < FText.size() && FText[i + 1] == close) {
                    word += close;
                    ++i;
                    continue;
                }
                FAt = i + 1;
                return true;
            }
            return false;
        }
        size_t i = FAt;
        while (i < FText.size() && IsWordChar(FText[i])) ++i;
        if (i == FAt) return false;
        word.assign(FText.substr(FAt, i - FAt));
        FAt = i;
        return true;
    }

    // The next word when it is the keyword (not a quoted name); otherwise nothing is read.
    bool Keyword(std::string_view keyword) {
        const size_t at = FAt;
        std::string word;
        bool quoted = false;
        if (Next(word, quoted) && !quoted && SameKeyword(word, keyword)) return true;
        FAt = at;
        return false;
    }

    // [schema "."] name; false when the text holds no name there.
    bool QualifiedName(std::string& schema, std::string& name) {
        bool quoted = false;
        if (!Next(name, quoted) || name == ".") return false;
        schema.clear();
        const size_t at = FAt;
        std::string dot;
        if (Next(dot, quoted) && dot == ".") {
            schema = name;
            return Next(name, quoted) && name != ".";
        }
        FAt = at;
        return true;
    }

private:
    static bool IsWordChar(char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == '$' ||
               u >= 0x80;
    }
    static bool SameKeyword(std::string_view word, std::string_view keyword) {
        if (word.size() != keyword.size()) return false;
        for (size_t i = 0; i < word.size(); ++i)
            if (FoldAscii(word[i]) != FoldAscii(keyword[i])) return false;
        return true;
    }
    void SkipBlanks() {
        while (FAt < FText.size()) {
            if (IsSQLBlank(FText[FAt]) || FText[FAt] == '\f' || FText[FAt] == '\v') {
                ++FAt;
            } else if (FText.compare(FAt, 2, "--") == 0) {
                const size_t end = FText.find('\n', FAt);
                FAt = end == std::string_view::npos ? FText.size() : end + 1;
            } else if (FText.compare(FAt, 2, "/*") == 0) {
                const size_t end = FText.find("*/", FAt + 2);
                FAt = end == std::string_view::npos ? FText.size() : end + 2;
            } else {
                break;
            }
        }
    }

    std::string_view FText;
    size_t FAt = 0;
};

}  // namespace sqltext_detail

TTableListChange TableListChangeOf(std::string_view statement) {
    using Change = TTableListChange;
    sqltext_detail::TDDLWords words(statement);
    Change change;
    auto unknown = [] {
        Change c;
        c.Kind = Change::tcUnknown;
        return c;
    };
    if (words.Keyword("CREATE")) {
        const bool temp = words.Keyword("TEMP") || words.Keyword("TEMPORARY");
        if (words.Keyword("UNIQUE") || words.Keyword("INDEX") || words.Keyword("TRIGGER")) return change;
        if (!words.Keyword("TABLE") && !words.Keyword("VIEW")) return unknown();
        if (words.Keyword("IF") && !(words.Keyword("NOT") && words.Keyword("EXISTS"))) return unknown();
        if (!words.QualifiedName(change.Schema, change.Name)) return unknown();
        if (temp && change.Schema.empty()) change.Schema = "temp";
        change.Kind = Change::tcCreate;
        return change;
    }
    if (words.Keyword("DROP")) {
        if (words.Keyword("INDEX") || words.Keyword("TRIGGER")) return change;
        if (!words.Keyword("TABLE") && !words.Keyword("VIEW")) return unknown();
        if (words.Keyword("IF") && !words.Keyword("EXISTS")) return unknown();
        if (!words.QualifiedName(change.Schema, change.Name)) return unknown();
        change.Kind = Change::tcDrop;
        return change;
    }
    if (words.Keyword("ALTER")) {
        if (!words.Keyword("TABLE") || !words.QualifiedName(change.Schema, change.Name)) return unknown();
        // RENAME TO names the table anew; RENAME [COLUMN] a TO b, ADD and DROP change columns.
        if (!words.Keyword("RENAME")) return words.Keyword("ADD") || words.Keyword("DROP") ? Change() : unknown();
        if (!words.Keyword("TO")) return Change();
        bool quoted = false;
        if (!words.Next(change.NewName, quoted) || change.NewName == ".") return unknown();
        // the table's new name ends the statement; RENAME to TO b renames a column named "to"
        std::string more;
        if (words.Next(more, quoted)) return Change();
        change.Kind = Change::tcRename;
        return change;
    }
    return change;
}

bool Int64ArrayContains(const std::vector<int64_t>& ids, int64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::string CloseLineComment(std::string_view text) { return sqltext_detail::CloseLine(text); }

TSQLPlace SQLPlaceAt(std::string_view text, size_t pos) {
    sqltext_detail::TScanState state;
    const size_t end = std::min(pos, text.size());
    for (size_t i = 0; i < end;) i += state.Step(text, i);
    if (state.LineComment || state.BlockComment) return TSQLPlace::spComment;
    if (state.Quote == '\'') return TSQLPlace::spLiteral;
    if (state.Quote == '"') return TSQLPlace::spIdentifier;
    return TSQLPlace::spCode;
}

}  // namespace tarvik
