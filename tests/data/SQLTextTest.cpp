/*
 * Pins down a small SQL scanner and the statement editing built on such scanning. KeywordPos and
 * NextToken work with 1-based positions, with -1 for a keyword that isn't found, and FirstPos
 * picks the earlier of two positions. AddWhereCondition adds a condition to a finished statement,
 * which means finding where a UNION branch ends and leaving quotes, comments and subqueries alone.
 * The larger tests are tables of input and expected result, compared exactly, spaces included.
 */
#include "data/SQLText.h"

#include "data/DBException.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(SQLText, KeywordPosTable) {
    // A keyword needs white space or an end of the text on both sides: LIMITS doesn't count as
    // LIMIT, nor does WHERE between two brackets. Letter case is ignored, but the keyword's own
    // single space must match, so ORDER and BY two spaces apart aren't found.
    struct Case {
        const char* keyword;
        const char* text;
        // Counts from 1, and 0 works like 1. In "select a from t" the keyword stands at 10, so a
        // search from 11 gives -1.
        int start;
        int expected;
    } cases[] = {
        {"FROM", "SELECT 'a FROM b' FROM t", 1, 19},
        {"where", "SELECT \"the where col\" FROM t", 1, -1},
        {"WHERE", "SELECT * FROM (t)WHERE(x=1)", 1, -1},
        {"WHERE", "WHERE x", 1, 1},
        {"LIMIT", "SELECT * FROM LIMITS", 1, -1},
        {"LIMIT", "SELECT * FROM t LIMIT", 1, 17},
        {"from", "select a from t", 1, 10},
        {"FROM", "select a from t", 11, -1},
        {"FROM", "select a from t", 0, 10},
        {"", "select a", 1, -1},
        {"ORDER BY", "SELECT * FROM t ORDER  BY a", 1, -1},
        {"ORDER BY", "SELECT * FROM t\tORDER BY a", 1, 17},
        {"WHERE", "SELECT 'it''s WHERE' FROM t WHERE a=1", 1, 29},
        {"FROM", "SELECT a -- FROM x\n FROM t", 1, 21},
        {"FROM", "SELECT /* FROM x */ a FROM t", 1, 23},
        {"WHERE", "SELECT \"a'b\" FROM t WHERE x", 1, 21},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeywordPos(c.keyword, c.text, c.start), c.expected)
            << c.keyword << " in " << c.text;
}

TEST(SQLText, NextTokenAndFirstPos) {
    const std::string sql = "SELECT * FROM \"my table\" WHERE x";
    const int from = KeywordPos("FROM", sql);
    // FROM starts at 10, so the search begins at 14, the blank behind it. Leading blanks are
    // skipped and a quoted name comes back whole, quotes and inner space included.
    EXPECT_EQ(NextToken(from + 4, sql), "\"my table\"");
    EXPECT_EQ(NextToken(1, "   abc"), "abc");
    EXPECT_EQ(NextToken(1, "abc "), "abc");
    EXPECT_EQ(NextToken(4, "abc "), "");
    EXPECT_EQ(NextToken(10, "abc"), "");

    // A position of -1 means absent and loses to a real one; 0 counts as a real position.
    EXPECT_EQ(FirstPos(-1, -1), -1);
    EXPECT_EQ(FirstPos(5, 3), 3);
    EXPECT_EQ(FirstPos(5, -1), 5);
    EXPECT_EQ(FirstPos(-1, 7), 7);
    EXPECT_EQ(FirstPos(0, 0), 0);
}

TEST(SQLText, AddWhereConditionTable) {
    // An existing condition is put in brackets before AND is added, or an OR inside it would bind
    // more loosely than the new part. The branch ahead of UNION keeps its trailing space, which
    // explains the double space and the space before a closing bracket in the expected texts.
    struct Case {
        const char* sql;
        const char* expected;
    } cases[] = {
        {"SELECT * FROM t WHERE x=1 ORDER BY y",
         "SELECT * FROM t WHERE (x=1) AND (z>2) ORDER BY y"},
        {"SELECT * FROM t", "SELECT * FROM t WHERE z>2"},
        {"SELECT * FROM t ORDER BY y", "SELECT * FROM t WHERE z>2 ORDER BY y"},
        {"SELECT a, Count(*) FROM t GROUP BY a", "SELECT a, Count(*) FROM t WHERE z>2 GROUP BY a"},
        {"SELECT * FROM t LIMIT 5", "SELECT * FROM t WHERE z>2 LIMIT 5"},
        {"SELECT * FROM t WHERE x=1", "SELECT * FROM t WHERE (x=1) AND (z>2)"},
        {"SELECT * FROM t WHERE x=1 GROUP BY a ORDER BY b",
         "SELECT * FROM t WHERE (x=1) AND (z>2) GROUP BY a ORDER BY b"},
        // Every UNION branch gets the condition.
        {"SELECT a FROM t UNION SELECT a FROM u WHERE b=1",
         "SELECT a FROM t  WHERE z>2 UNION SELECT a FROM u WHERE (b=1) AND (z>2)"},
        {"SELECT a FROM t WHERE c=1 UNION ALL SELECT a FROM u ORDER BY a",
         "SELECT a FROM t WHERE (c=1 ) AND (z>2) UNION ALL SELECT a FROM u WHERE z>2 ORDER BY a"},
        // Keywords in quotes, comments and subqueries belong to something else.
        {"SELECT 'x WHERE y' FROM t", "SELECT 'x WHERE y' FROM t WHERE z>2"},
        {"SELECT \"order by\" FROM t", "SELECT \"order by\" FROM t WHERE z>2"},
        {"SELECT * FROM (SELECT a FROM t WHERE b=1) s",
         "SELECT * FROM (SELECT a FROM t WHERE b=1) s WHERE z>2"},
        {"SELECT * FROM t WHERE a IN (SELECT a FROM u WHERE b=1 ORDER BY a) ORDER BY a",
         "SELECT * FROM t WHERE (a IN (SELECT a FROM u WHERE b=1 ORDER BY a)) AND (z>2) ORDER BY a"},
        {"SELECT * FROM (SELECT a FROM t UNION SELECT a FROM u) s",
         "SELECT * FROM (SELECT a FROM t UNION SELECT a FROM u) s WHERE z>2"},
        {"SELECT * FROM t /* WHERE old */", "SELECT * FROM t /* WHERE old */ WHERE z>2"},
        // A trailing line comment must not swallow what is appended.
        {"SELECT * FROM t -- all rows", "SELECT * FROM t -- all rows\n WHERE z>2"},
        {"SELECT * FROM t WHERE x=1 -- one", "SELECT * FROM t WHERE (x=1 -- one\n) AND (z>2)"},
        {"SELECT * FROM t WHERE x=1 -- one\nORDER BY y",
         "SELECT * FROM t WHERE (x=1 -- one\n) AND (z>2) ORDER BY y"},
        // A statement starting with UNION is one branch.
        {"UNION SELECT a FROM t", "UNION SELECT a FROM t WHERE z>2"},
    };
    for (const Case& c : cases) EXPECT_EQ(AddWhereCondition(c.sql, "z>2"), c.expected) << c.sql;
}

TEST(SQLText, AddWhereConditionKeepsLongStatementsWhole) {
    // Twenty thousand characters inside one literal: a shorter fixed buffer would cut the text or
    // lose the ORDER BY behind it.
    std::string longList(20000, 'x');
    const std::string sql = "SELECT * FROM t WHERE a IN ('" + longList + "') ORDER BY b";
    const std::string result = AddWhereCondition(sql, "c=1");
    EXPECT_EQ(result, "SELECT * FROM t WHERE (a IN ('" + longList + "')) AND (c=1) ORDER BY b");
}

TEST(SQLText, AddWhereConditionRefusesUnclosedStatements) {
    // An open quote, comment or bracket, or a bracket too many, leaves no certain place for the
    // condition, so the call must throw instead of returning a guess.
    for (const char* sql : {"SELECT * FROM t WHERE a='x", "SELECT * FROM \"t WHERE a=1",
                            "SELECT * FROM t /* WHERE a=1", "SELECT * FROM (SELECT a FROM t",
                            "SELECT * FROM t WHERE a=1)"}) {
        try {
            AddWhereCondition(sql, "z>2");
            ADD_FAILURE() << sql;
        } catch (const EDBException& e) {
            EXPECT_NE(e.Message().find("Invalid SQL statement"), std::string::npos) << e.Message();
        }
    }
}

TEST(SQLText, Int64ArrayContains) {
    EXPECT_TRUE(Int64ArrayContains({1, 5, 9}, 5));
    EXPECT_FALSE(Int64ArrayContains({1, 5, 9}, 4));
    EXPECT_FALSE(Int64ArrayContains({}, 0));
}

}  // namespace
}  // namespace tarvik
