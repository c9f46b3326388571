/*
 * Checks that RenderMustache and TemplateMerge fill placeholders from a live query result, using a
 * database the sqlite3 shell wrote before the driver opens it.
 */
#include "SQLiteTestSupport.h"

#include "data/TemplateMergeSQL.h"

namespace tarvik::sqlite_test {
namespace {

class TemplateMergeSQLTest : public SQLiteFixture {};

TEST_F(TemplateMergeSQLTest, ATemplateReadsTheCellsOfAQueryResult) {
    const std::string file = Scratch.Path("merge.db");
    Shell(file,
          "CREATE TABLE towns (name TEXT, pop INTEGER);"
          "INSERT INTO towns VALUES ('Oslo', 700000), ('Bergen & <Co>', 285000);");
    TSQLiteConnection* c = Open(file);
    auto result = c->GetSQLResult("SELECT name, pop FROM towns ORDER BY pop DESC");
    ASSERT_EQ(result->RowCount, 2);
    TUTF8 out;
    out.Init();
    // Row indexes count from 0, so name[1] is Bergen, unescaped. Name differs in case and name[2]
    // lies past the two rows; both render as nothing.
    RenderMustache("{{name}}: {{pop}}; {{name[1]}}; {{Name}}{{name[2]}}", *result, out);
    EXPECT_EQ(out.AsUTF8(), "Oslo: 700000; Bergen & <Co>; ");

    TBytesStream templ(std::vector<uint8_t>{'{', '{', 'p', 'o', 'p', '[', '1', ']', '}', '}'});
    TBytesStream merged;
    TemplateMerge(*result, ".txt", templ, merged);
    const std::vector<uint8_t> bytes = merged.ToBytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "285000");
}

}  // namespace
}  // namespace tarvik::sqlite_test
