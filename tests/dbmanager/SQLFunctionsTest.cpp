// The SQL function catalogue: its size and order, finding an entry by the word at the cursor,
// and the texts the menus show and insert.
#include "dbmanager/SQLFunctions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

// Entries of one category must stand together: the loop adds a category only when it differs from
// the one added last, so a category split into two runs would be listed twice and fail the
// comparison.
TEST(SQLFunctionsTest, CatalogueHoldsItsEntriesInMenuOrder) {
    const std::vector<TSQLFunction>& all = SQLFunctions();
    ASSERT_EQ(all.size(), 78u);
    std::vector<std::string> categories;
    for (const TSQLFunction& f : all)
        if (categories.empty() || categories.back() != f.Category) categories.push_back(f.Category);
    EXPECT_EQ(categories, (std::vector<std::string>{"Math", "Text", "Date & time", "BLOB", "NULL", "Aggregate",
                                                    "Variables & counters", "GIS", "Information", "Optimization",
                                                    "Automation"}));
    int empty = 0, helpOnly = 0, second = 0;
    for (const TSQLFunction& f : all) {
        // Each test result is added as 0 or 1, so the sums are counts over the whole catalogue and
        // change with any entry added without a description.
        empty += f.Description.empty();
        helpOnly += SQLFunctionHelpOnly(f);
        if (!f.Category2.empty()) {
            ++second;
            EXPECT_EQ(f.Name, "Hex");
            EXPECT_EQ(f.Category2, "Text");
        }
    }
    EXPECT_EQ(empty, 10);
    EXPECT_EQ(helpOnly, 2);
    EXPECT_EQ(second, 1);
}

// Where a word fits several entries, the expected category and arguments tell which of them was
// returned. Hex also has Text as second category, yet its lookup must give BLOB, the main one.
TEST(SQLFunctionsTest, FindTakesTheFirstEntryIgnoringCase) {
    struct Case {
        std::string word, category, arguments;
    };
    const std::vector<Case> cases = {
        {"round", "Math", "(X,Y)"},     {"MAX", "Math", "(X,Y,...)"},   {"min", "Math", "(X,Y,...)"},
        {"hex", "BLOB", "(X)"},         {"getvar", "Variables & counters", "(Name, Default)"},
        {"strftime", "Date & time", "(format, timestring, modifier, modifier, ...)"},
        {"EmptyAll", "Automation", "()"},
    };
    for (const Case& c : cases) {
        const TSQLFunction* f = FindSQLFunction(c.word);
        ASSERT_NE(f, nullptr) << c.word;
        EXPECT_EQ(f->Category, c.category) << c.word;
        EXPECT_EQ(f->Arguments, c.arguments) << c.word;
    }
    // The lookup ignores case, but the entry keeps its own spelling, which is what gets inserted.
    EXPECT_EQ(FindSQLFunction("round")->Name, "Round");
    EXPECT_EQ(FindSQLFunction("nosuch"), nullptr);
    EXPECT_EQ(FindSQLFunction(""), nullptr);
}

TEST(SQLFunctionsTest, MenuTexts) {
    // In a menu caption a single ampersand marks the shortcut letter, so a literal one has to be
    // doubled.
    EXPECT_EQ(SQLFunctionMenuCaption("Date & time"), "Date && time");
    EXPECT_EQ(SQLFunctionMenuCaption("GIS"), "GIS");
    const TSQLFunction& pow = *FindSQLFunction("Pow");
    EXPECT_EQ(SQLFunctionInsertText(pow), "Pow(X,Y)");
    EXPECT_EQ(SQLFunctionHint(pow), "Pow(X,Y): " + pow.Description);
    EXPECT_EQ(SQLFunctionHelpText(pow), "Pow(X,Y)\r\n\r\n" + pow.Description);
    // An entry that only gives help is found by its whole caption, spaces and dots included.
    const TSQLFunction* strings = FindSQLFunction("Get help with time strings...");
    ASSERT_NE(strings, nullptr);
    EXPECT_TRUE(SQLFunctionHelpOnly(*strings));
    EXPECT_NE(strings->Description.find("YYYY-MM-DD HH:MM:SS"), std::string::npos);
    const TSQLFunction& prompt = *FindSQLFunction("PromptUser");
    EXPECT_NE(prompt.Description.find("7 = several choices from an SQL-generated list"), std::string::npos);
    EXPECT_EQ(FindSQLFunction("EmptyAll")->Description, "Empty all features and other user content");
    // AltArguments holds the further argument lists under which the same function can be called.
    EXPECT_EQ(FindSQLFunction("GetWKT")->AltArguments,
              (std::vector<std::string>{"(Geometry)", "(Geometry, Easting, Northing, Altitude, Measure)"}));
}

}  // namespace
}  // namespace tarvik
