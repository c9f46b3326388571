/*
 * Checks the text rules of the SQL dialect: quoting strings and names, splitting names, and
 * recognising keywords and numbers. The functions take a text and return a text or a yes or no, so
 * no connection is needed, and most tests run through a table of inputs and exact results. Several
 * inputs try to break out of their quotes, because the results are put into SQL statements.
 */
#include "data/SQLDialect.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(SQLDialect, QuoteStringAlwaysEscapes) {
    const TSQLDialect& d = DefaultDialect();
    // The outer quotes are added every time and each inner one is doubled: a single ' gives four,
    // two around it and two for itself. Bytes outside ASCII pass through unchanged.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", "''"},
        {"abc", "'abc'"},
        {"O'Brien", "'O''Brien'"},
        // Text that merely looks quoted is a value like any other.
        {"'x'", "'''x'''"},
        {"'x'); DROP TABLE t; --'", "'''x''); DROP TABLE t; --'''"},
        {"'", "''''"},
        {"\xC3\xA4'\xC3\xB6", "'\xC3\xA4''\xC3\xB6'"},
    };
    for (const Case& c : cases) EXPECT_EQ(d.QuoteString(c.in), c.out) << c.in;
}

TEST(SQLDialect, QuoteAndUnquoteIdent) {
    const TSQLDialect& d = DefaultDialect();
    // A dot separates parts only outside quotes, and a name that is already quoted properly comes
    // out as it went in. Unquoting loses that difference: "my.table" as one name becomes my.table,
    // which would be quoted as two parts the next time.
    struct Case {
        const char* in;
        const char* quoted;
        const char* unquoted;
    } cases[] = {
        {"", "", ""},
        {"name", "\"name\"", "name"},
        {"db.table", "\"db\".\"table\"", "db.table"},
        {"\"db\".\"table\"", "\"db\".\"table\"", "db.table"},
        {"\"my.table\"", "\"my.table\"", "my.table"},
        {"a\"b", "\"a\"\"b\"", "a\"b"},
        {"\"a\"\"b\"", "\"a\"\"b\"", "a\"b"},
        // Quotes that do not pair up are part of the name and get doubled.
        {"\"x\" ; DROP TABLE t; \"", "\"\"\"x\"\" ; DROP TABLE t; \"\"\"", "x\" ; DROP TABLE t; "},
        {"\"a\".b", "\"a\".\"b\"", "a.b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d.QuoteIdent(c.in), c.quoted) << c.in;
        EXPECT_EQ(d.UnquoteIdent(c.in), c.unquoted) << c.in;
    }
    EXPECT_EQ(d.UnquoteIdent("  \"t\"  "), "t");
}

TEST(SQLDialect, ParseIdent) {
    const TSQLDialect& d = DefaultDialect();
    // The split is at the last dot outside quotes; a name without one leaves the table empty.
    struct Case {
        const char* in;
        const char* table;
        const char* field;
    } cases[] = {
        {"\"db\".\"t\".\"c\"", "db.t", "c"},
        {"t.c", "t", "c"},
        {"c", "", "c"},
        {"\"my.t\".\"c\"", "my.t", "c"},
    };
    for (const Case& c : cases) {
        std::string table, field;
        d.ParseIdent(c.in, table, field);
        EXPECT_EQ(table, c.table) << c.in;
        EXPECT_EQ(field, c.field) << c.in;
    }
}

TEST(SQLDialect, KeywordsAndIllegalCharacters) {
    EXPECT_TRUE(IsStandardReservedWord("select"));
    EXPECT_TRUE(IsStandardReservedWord("E"));
    EXPECT_TRUE(IsStandardReservedWord("Current_Timestamp"));
    EXPECT_FALSE(IsStandardReservedWord("name"));
    EXPECT_TRUE(IsDefaultKeyword("current_date"));
    // This list is separate from the reserved words and does not take every date function.
    EXPECT_FALSE(IsDefaultKeyword("NOW"));

    for (const char* bad : {"2nd", "my-col", "a$b", "a b", "x:y", "a[1]", "a{b"})
        EXPECT_TRUE(HasIllegalIdentChars(bad)) << bad;
    // An empty text has no illegal character, so callers must test for emptiness themselves.
    for (const char* good : {"_x", "Name1", "\xC3\x84\xC3\x96", "", "a`b"})
        EXPECT_FALSE(HasIllegalIdentChars(good)) << good;
}

TEST(SQLDialect, NumberTexts) {
    for (const char* s : {"12", "-12", "0"}) EXPECT_TRUE(IsWholeNumberText(s)) << s;
    // The whole text has to match, with a minus as the only sign allowed: "1 OR 1=1" starts with a
    // digit and is still refused.
    for (const char* s : {"", "-", "12a", "1.0", " 1", "+1", "1 OR 1=1"})
        EXPECT_FALSE(IsWholeNumberText(s)) << s;
    // Digits may be missing on one side of the point but not on both, and an exponent needs digits
    // of its own, so "5." passes while "." and "1e+" fail.
    for (const char* s : {"1.5", "-1.5", ".5", "5.", "1e5", "1.5E-3", "12"})
        EXPECT_TRUE(IsNumberText(s)) << s;
    for (const char* s : {"", ".", "1,5", "1e", "1.5x", "- 1", "1e+"})
        EXPECT_FALSE(IsNumberText(s)) << s;
}

}  // namespace
}  // namespace tarvik
