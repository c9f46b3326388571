// SQL dumps: the literal and identifier rules as tables of cases, and whole dumps of an awkward
// table loaded back by the engines' own shells and compared cell by cell.
#include "core/Busy.h"
#include "data/SQLiteConnection.h"
#include "dbmanager/SQLDump.h"
#include "support/FileContents.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// The fixture table, made by the sqlite3 shell: quotes, backslashes, line breaks, NULL, a BLOB
// holding 0x00 and 0xFF, booleans, 0.1, 1e300 and -0.0, dates, and awkward column names.
const char* const SQLDumpFixtureSQL =
    "CREATE TABLE odd (id INTEGER, t TEXT, b BLOB, flag BOOLEAN, f DOUBLE, d DATE, "
    "\"1st name\" TEXT, \"q\"\"uote\" TEXT);"
    "INSERT INTO odd VALUES (1, 'it''s \"x\" \\ back' || char(10) || 'line' || char(13), X'00FF41', 1, 0.1,"
    " '2024-02-29', 'Ann', 'a');"
    "INSERT INTO odd VALUES (2, NULL, X'', 0, 1e300, '1999-12-31', NULL, NULL);"
    "INSERT INTO odd VALUES (3, 'tab' || char(9) || '$$', NULL, NULL, -0.0, NULL, 'Bob', 'z');";

// Every cell in a form that compares across engines: numbers by value, BLOBs by their hex.
const char* const SQLDumpCompareSQL =
    "SELECT id, quote(t), hex(b), b IS NULL, flag, printf('%.17g', f), d, \"1st name\", \"q\"\"uote\" "
    "FROM odd ORDER BY id";

// Builds the fixture table with the sqlite3 shell, so the source does not depend on the code being
// tested, and then opens the file as Db for the exporter.
class SQLDumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
        Source = Dir.Path("source.db");
        RunTool("sqlite3 " + Source + " \"" + Escape(SQLDumpFixtureSQL) + "\"");
        Db.ConnectionString = Source;
        Db.Connect();
    }
    void TearDown() override { Db.Disconnect(); }
    // Puts a backslash before the four characters a shell still interprets inside double quotes,
    // so $$ becomes \$\$. Unescaped, the shell would replace $$ with its process number and end
    // the argument at the first quoted column name.
    static std::string Escape(const std::string& sql) {
        std::string out;
        for (char c : sql) {
            if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
            out += c;
        }
        return out;
    }
    // Dumps the table in one dialect under the given file name, so a test can keep two dumps side
    // by side. Export returns the number of tables written, here 1.
    std::string Dump(const std::string& dialect, const std::string& name) {
        TSQLExporter exporter;
        exporter.Connection = &Db;
        exporter.Settings.ApplyDialect(dialect);
        exporter.TableNames.Add("odd");
        const std::string file = Dir.Path(name);
        EXPECT_EQ(exporter.Export(file), 1);
        return file;
    }
    TScratchFolder Dir{"sql-dump"};
    std::string Source;
    TSQLiteConnection Db{nullptr};
};

TEST_F(SQLDumpTest, SQLiteDumpLoadsIntoTheSameCells) {
    const std::string file = Dump("SQLite", "odd.sql");
    const std::string target = Dir.Path("target.db");
    RunTool("sqlite3 " + target + " < " + file);
    const std::string expected = RunTool("sqlite3 " + Source + " \"" + Escape(SQLDumpCompareSQL) + "\"");
    // Guards the comparison that follows: if the query failed on both files, the two outputs could
    // be equal without holding a single cell.
    ASSERT_NE(expected.find("1e+300"), std::string::npos) << expected;
    EXPECT_EQ(RunTool("sqlite3 " + target + " \"" + Escape(SQLDumpCompareSQL) + "\""), expected);
    EXPECT_NE(RunTool("sqlite3 " + target + " \"SELECT hex(b) FROM odd WHERE id=1\"").find("00FF41"),
              std::string::npos);
}

TEST_F(SQLDumpTest, CommaDecimalLocaleWritesTheSameBytes) {
    const std::string plain = FileText(Dump("PostgreSQL", "c.sql"));
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied into a string because a later setlocale call may overwrite the text the pointer
    // refers to.
    const std::string saved = old ? old : "C";
    // The locale's name is spelt differently between systems, so both forms are tried. A failed
    // call leaves the locale as it was, so the skip has nothing to restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "no German locale";
    const std::string german = FileText(Dump("PostgreSQL", "de.sql"));
    // Restored before the checks, so that a failing one cannot leave the German locale to later
    // tests.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(german, plain);
    EXPECT_NE(plain.find("0.1"), std::string::npos);
    EXPECT_NE(plain.find("-0"), std::string::npos);
}

TEST(SQLDumpWriterTest, LiteralsAndIdentifiers) {
    struct Case {
        const char* what;
        TDumpTextEscaping escaping;
        TDumpIdentQuoting quoting;
        std::string input;
        std::string expected;
        bool ident;
    };
    // The third case passes its length, 6, because a string built from the bare literal would stop
    // at the zero byte. An E prefix appears only when something was escaped: "plain" stays
    // 'plain'. Bare identifiers replace a leading digit and other unsuitable characters by
    // underscores, so "1st name" becomes _st_name.
    const std::vector<Case> cases = {
        {"repeat quote", teRepeatQuote, iqDoubleQuotes, "it's", "'it''s'", false},
        {"no quote, unchanged", teRepeatQuote, iqDoubleQuotes, "a\\b", "'a\\b'", false},
        {"backslash escapes", teBackslash, iqDoubleQuotes, std::string("a\n\t'\\\0", 6), "'a\\n\\t\\'\\\\\\0'", false},
        {"E only when escaped", teEStringBackslash, iqDoubleQuotes, "plain", "'plain'", false},
        {"E when escaped", teEStringBackslash, iqDoubleQuotes, "a\rb", "E'a\\rb'", false},
        {"none", teNone, iqDoubleQuotes, "it's", "'it's'", false},
        {"double quote doubled", teRepeatQuote, iqDoubleQuotes, "q\"uote", "\"q\"\"uote\"", true},
        {"bracket closed twice", teRepeatQuote, iqBrackets, "a]b", "[a]]b]", true},
        {"back tick doubled", teRepeatQuote, iqBackTicks, "a`b", "`a``b`", true},
        {"bare: digit and blank", teRepeatQuote, iqNone, "1st name", "_st_name", true},
        {"bare: keeps letters digits underscores", teRepeatQuote, iqNone, "a_1B", "a_1B", true},
    };
    for (const Case& c : cases) {
        TSQLDumpSettings s;
        s.TextEscaping = c.escaping;
        s.IdentQuoting = c.quoting;
        const TSQLDumpWriter w(s);
        // Each case exercises one of the two methods; the setting that belongs to the other has no
        // bearing on it.
        EXPECT_EQ(c.ident ? w.Ident(c.input) : w.TextLiteral(c.input), c.expected) << c.what;
    }
}

TEST(SQLDumpWriterTest, BinaryEncodingsAndFloats) {
    const unsigned char bytes[] = {0x00, 0xFF, 0x41};
    struct Case {
        TDumpBinaryEncoding encoding;
        std::string expected;
    };
    // Inside an E string the backslash is itself escaped, so the dump holds two before x or before
    // each octal group. Octal takes three digits a byte: 0xFF is 377 and 0x41 is 101.
    const std::vector<Case> cases = {
        {beXHex, "X'00FF41'"},
        {beEStringHex, "E'\\\\x00FF41'"},
        {beEStringOctal, "E'\\\\000\\\\377\\\\101'"},
        {be0xHex, "0x00FF41"},
    };
    for (const Case& c : cases) {
        TSQLDumpSettings s;
        s.BinaryEncoding = c.encoding;
        EXPECT_EQ(TSQLDumpWriter(s).BinaryLiteral(bytes, 3), c.expected);
    }
    // The text carries no more digits than needed: 0.1 is not written as 0.10000000000000001,
    // while a third takes sixteen digits. The sign of -0.0 is kept.
    EXPECT_EQ(DumpFloatText(0.1), "0.1");
    EXPECT_EQ(DumpFloatText(1e300), "1e+300");
    EXPECT_EQ(DumpFloatText(-0.0), "-0");
    EXPECT_EQ(DumpFloatText(1.0 / 3), "0.3333333333333333");
}

// One settings object passes through several presets in turn, so that a value surviving from the
// previous step shows which fields a dialect leaves alone.
TEST(SQLDumpWriterTest, PresetsSetTheirRowOnly) {
    TSQLDumpSettings s;
    s.BinaryEncoding = be0xHex;
    s.ApplyDialect("SQLite");
    EXPECT_EQ(s.BinaryEncoding, be0xHex);  // left as it is
    EXPECT_EQ(s.TrueValue, "1");
    EXPECT_EQ(s.NumericType, "NUMERIC");
    s.MultiRow = true;
    s.TextQuoting = tqDollar;
    s.ApplyDialect("ANSI");
    EXPECT_FALSE(s.MultiRow);
    // The ANSI preset resets MultiRow but not the quoting; the Oracle preset below does set it
    // back to single quotes.
    EXPECT_EQ(s.TextQuoting, tqDollar);
    s.ApplyDialect("Oracle");
    EXPECT_EQ(s.IdentCase, icUpperCase);
    EXPECT_EQ(s.TrueValue, "'Y'");
    EXPECT_EQ(s.TextQuoting, tqSingleQuotes);
    s.ApplyDialect("PostgreSQL");
    s.RowStatement = rsInsertNew;
    // The same row statement is worded by dialect: PostgreSQL's head is a plain INSERT, while
    // SQLite states the rule in the head itself as OR IGNORE.
    EXPECT_EQ(TSQLDumpWriter(s).InsertHead("t"), "INSERT INTO \"t\" VALUES ");
    s.ApplyDialect("SQLite");
    EXPECT_EQ(TSQLDumpWriter(s).InsertHead("t"), "INSERT OR IGNORE INTO \"t\" VALUES ");
    s.MaxLength = "abc";
    // MaxLength is text as typed; one that is no number falls back to 10000.
    EXPECT_EQ(s.MaxStatementLength(), 10000);
}

TEST_F(SQLDumpTest, StatementShapes) {
    Db.Execute("CREATE TABLE empty5 (a INTEGER, b TEXT, c TEXT, d TEXT, e TEXT)");
    Db.Execute("CREATE TABLE four (a INTEGER, b TEXT, c TEXT, d TEXT)");
    TSQLExporter exporter;
    exporter.Connection = &Db;
    exporter.Settings.ApplyDialect("SQLite");
    exporter.Settings.EmptyTables = true;
    exporter.TableNames.Add("empty5");
    exporter.TableNames.Add("four");
    ASSERT_EQ(exporter.Export(Dir.Path("shapes.sql")), 2);
    const std::string text = FileText(Dir.Path("shapes.sql"));
    // Five columns are written one to a line, four stay on a single line. EmptyTables adds the
    // DELETE after each CREATE, and without rows no INSERT follows.
    EXPECT_EQ(text,
              "DROP TABLE IF EXISTS \"empty5\";\r\n"
              "CREATE TABLE \"empty5\" (\"a\" INTEGER, \r\n\"b\" TEXT, \r\n\"c\" TEXT, \r\n\"d\" TEXT, \r\n\"e\" TEXT);\r\n"
              "DELETE FROM \"empty5\";\r\n"
              "DROP TABLE IF EXISTS \"four\";\r\n"
              "CREATE TABLE \"four\" (\"a\" INTEGER, \"b\" TEXT, \"c\" TEXT, \"d\" TEXT);\r\n"
              "DELETE FROM \"four\";\r\n");
    // A bound smaller than one row still writes every row, one per statement.
    exporter.Settings.MultiRow = true;
    exporter.Settings.CreateTables = false;
    exporter.Settings.EmptyTables = false;
    exporter.Settings.MaxLength = "10";
    // The exporter is used again with its changed settings, so the earlier names must go or their
    // tables would be dumped too.
    exporter.TableNames.Clear();
    exporter.TableNames.Add("odd");
    exporter.Export(Dir.Path("small.sql"));
    const std::string small = FileText(Dir.Path("small.sql"));
    size_t count = 0;
    // The step past each match keeps find from returning the same position for ever.
    for (size_t p = 0; (p = small.find("INSERT INTO", p)) != std::string::npos; ++p) ++count;
    EXPECT_EQ(count, 3u);
    exporter.Settings.MaxLength = "10000";
    exporter.Export(Dir.Path("big.sql"));
    const std::string big = FileText(Dir.Path("big.sql"));
    // First and last match coincide, so all three rows share one INSERT. Two failed searches would
    // be equal as well, which the check for the BLOB below rules out.
    EXPECT_EQ(big.find("INSERT INTO"), big.rfind("INSERT INTO"));
    EXPECT_NE(big.find("X'00FF41'"), std::string::npos);
}

}  // namespace
}  // namespace tarvik
