/*
 * Reads and writes CSV through TCSVCursor and compares the result with fixed values or with
 * Python's csv module. Reading tests open a file or a string, call Fetch row by row and look at
 * types, nulls, text and line numbers; the fixture files have .expected companions holding the
 * rows wanted. Writing tests take their rows from ExportSource, an in-memory cursor, and check the
 * text produced or read it back. Column types settle while rows are read, and Reset or ScanFile
 * puts a cursor back before its first row.
 */
#include "data/CSVCursor.h"

#include "FileCursorTestSupport.h"
#include "SQLiteTestSupport.h"
#include "TestCursors.h"
#include "core/DataCore.h"
#include "data/DataSet.h"
#include "platform/rtl/Classes.h"
#include "support/FileContents.h"
#include "support/FixturePaths.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>


namespace tarvik {
namespace {

using filecursor_test::CommandOutput;
using filecursor_test::WriteFile;
using testing::FloatValue;
using testing::IntValue;
using testing::NullValue;
using testing::TextValue;
using testing::TMemoryCursor;

const std::string CSVDir = FixturePath("data/csv/");

// Undoes the escapes of the .expected files: \t, \r and \n become control characters, and a
// backslash before anything else gives that character, so two backslashes give one. A backslash at
// the very end has nothing to escape and is kept.
std::string Unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
    }
    return out;
}

// Rows of a .expected file: fields of each line split at tabs.
std::vector<std::vector<std::string>> ReadExpected(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        // An empty line is a row with no fields, which differs from a row with one empty field.
        if (!line.empty()) {
            size_t start = 0;
            for (;;) {
                const size_t tab = line.find('\t', start);
                // After the last tab, tab is npos and tab - start is still a huge number, so
                // substr takes the rest of the line. Escapes are undone only after the cut, so an
                // escaped tab within a value does not split it.
                fields.push_back(Unescape(line.substr(start, tab - start)));
                if (tab == std::string::npos) break;
                start = tab + 1;
            }
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

// The cursor's value of a field in the form Python's reader gives it.
void ExpectField(TCSVCursor& c, int col, const std::string& expected, const std::string& where) {
    const PFieldValue v = c.GetValue(col);
    // The .expected files hold only text, so an empty field and the word NULL both mean null here.
    // A field the row does not have at all may be stUnknown.
    if (expected.empty() || SameText(expected, "NULL")) {
        EXPECT_TRUE(v->StorageType == stNull || v->StorageType == stUnknown) << where;
    } else if (v->StorageType == stInt64) {
        EXPECT_EQ(std::to_string(v->IntVal), expected) << where;
    } else if (v->StorageType == stDouble) {
        // Compared as numbers, because one value can be written in several ways, such as 2.5 and
        // 2.50.
        EXPECT_DOUBLE_EQ(v->FloatVal, std::stod(expected)) << where;
    } else {
        EXPECT_EQ(c.GetText(col), expected) << where;
    }
}

// Tricky files read the same as Python's csv module read them when the fixtures were made.
TEST(CSVCursor, ReadsLikePythonCsv) {
    struct Case {
        const char* file;
        TCSVEncoding encoding;
        char separator;
    };
    const Case cases[] = {
        {"quotes.csv", TCSVEncoding::enUTF8, ','},
        {"newline_lf.csv", TCSVEncoding::enUTF8, ','},
        {"bom_utf8.csv", TCSVEncoding::enANSI, ','},  // the BOM wins over the encoding asked for
        {"semicolon.csv", TCSVEncoding::enUTF8, ';'},
        {"tab.tsv", TCSVEncoding::enUTF8, '\t'},
        {"mixed_endings.csv", TCSVEncoding::enUTF8, ','},
        {"trailing_fields.csv", TCSVEncoding::enUTF8, ','},
        {"no_final_newline.csv", TCSVEncoding::enUTF8, ','},
        {"empty_lines.csv", TCSVEncoding::enUTF8, ','},
        {"empty_lines_crlf.csv", TCSVEncoding::enUTF8, ','},
        {"inner_quotes.csv", TCSVEncoding::enUTF8, ','},
        {"utf16.csv", TCSVEncoding::enUTF8, ','},
        {"ansi.csv", TCSVEncoding::enANSI, ','},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        const auto expected = ReadExpected(CSVDir + k.file + ".expected");
        ASSERT_FALSE(expected.empty());
        TCSVCursor c(CSVDir + k.file, fmOpenRead, k.encoding, k.separator, '"', '.');
        const auto& header = expected[0];
        ASSERT_EQ(c.ColumnCount(), static_cast<int>(header.size()));
        for (int i = 0; i < c.ColumnCount(); ++i) EXPECT_EQ(c.Columns()[i]->Name, header[i]);
        // Row 0 of expected is the header, so data rows count from 1 and the counter ends at
        // expected.size() when none is missing.
        size_t row = 1;
        while (c.Fetch()) {
            ASSERT_LT(row, expected.size()) << "extra row " << row;
            for (int i = 0; i < c.ColumnCount(); ++i) {
                const auto& fields = expected[row];
                // A row shorter than the header counts as if its missing fields were empty, which
                // ExpectField then takes as null.
                const std::string want = i < static_cast<int>(fields.size()) ? fields[i] : "";
                ExpectField(c, i, want, "row " + std::to_string(row) + " col " + std::to_string(i));
            }
            ++row;
        }
        EXPECT_EQ(row, expected.size());
        EXPECT_TRUE(c.Done);
        // Reset starts over with the same header.
        c.Reset();
        EXPECT_EQ(c.ColumnCount(), static_cast<int>(header.size()));
        // A file with nothing but a header has no row to fetch after the Reset either.
        EXPECT_EQ(c.Fetch(), expected.size() > 1);
    }
}

TEST(CSVCursor, QuotesNullsAndNumbers) {
    TScratchFolder dir;
    TStringList names;
    for (const char* n : {"a", "b", "c", "d", "e"}) names.Add(n);
    // The line is written with apostrophes, which are then swapped for the quote under test. With
    // the double quote, the second field becomes "a, ""b""" and has to read as a, "b": the
    // separator stays in the value and each doubled quote counts once.
    for (char q : {'\'', '"'}) {
        std::string line = "1,'a, ''b''',,NULL,2.5\n";
        for (char& ch : line)
            if (ch == '\'') ch = q;
        WriteFile(dir.Path("q.csv"), line);
        // Because names are given, the first line is read as data and not as a header.
        TCSVCursor c(dir.Path("q.csv"), fmOpenRead, TCSVEncoding::enUTF8, ',', q, '.', &names);
        ASSERT_TRUE(c.Fetch());
        EXPECT_EQ(c.GetStorageType(0), stInt64);
        EXPECT_EQ(c.GetInt64(0), 1);
        EXPECT_EQ(c.GetText(1), std::string("a, ") + q + "b" + q);
        EXPECT_TRUE(c.IsNull(2));
        EXPECT_TRUE(c.IsNull(3));
        EXPECT_EQ(c.GetStorageType(4), stDouble);
        EXPECT_EQ(c.GetFloat(4), 2.5);
        EXPECT_FALSE(c.Fetch());
    }
}

// Column v goes from integer to float to text as 1, then 2,5, then x arrive, and the type changes
// when the row that needs it is fetched. Column w is text from its first value on, so the long
// number and -0.5 after it stay text as well.
TEST(CSVCursor, TypesOnlyMoveUp) {
    auto c = TCSVCursor::CreateFromString("v;w\n1;007\n2,5;12345678901234567\nx;-0.5\n");
    // The string was opened with the default separator, under which v;w is a single name. The new
    // characters count from the Reset, which reads the header again.
    c->CommaChar = ';';
    c->DecimalChar = ',';
    c->Reset();
    ASSERT_TRUE(c->Fetch());
    EXPECT_EQ(c->Columns()[0]->ColumnType, TColumnType::ctInteger);
    EXPECT_EQ(c->GetInt64(0), 1);
    EXPECT_EQ(c->GetStorageType(1), stBytesUTF8);  // "007" is a code, not a number
    ASSERT_TRUE(c->Fetch());
    EXPECT_EQ(c->Columns()[0]->ColumnType, TColumnType::ctFloat);
    EXPECT_EQ(c->GetFloat(0), 2.5);
    EXPECT_EQ(c->GetText(1), "12345678901234567");
    ASSERT_TRUE(c->Fetch());
    EXPECT_EQ(c->Columns()[0]->ColumnType, TColumnType::ctText);
    // Only x counts towards the length: 2,5 has three characters but was read while the column was
    // still numeric.
    EXPECT_EQ(c->Columns()[0]->MaxLength, 1);
    EXPECT_EQ(c->GetText(0), "x");
    // a text column keeps numbers as text
    EXPECT_EQ(c->Columns()[1]->ColumnType, TColumnType::ctText);
    EXPECT_EQ(c->GetText(1), "-0.5");
    EXPECT_FALSE(c->Fetch());
}

TEST(CSVCursor, HeaderNamesAndGivenNames) {
    auto c = TCSVCursor::CreateFromString(" Total.Value ,b,,d\n1,2,3,4\n");
    ASSERT_EQ(c->ColumnCount(), 4);
    // Blanks around a header name and the dot within it are removed. A header name left empty
    // becomes Column plus its position counted from 1, so the third is Column3.
    EXPECT_EQ(c->Columns()[0]->Name, "TotalValue");
    EXPECT_EQ(c->Columns()[2]->Name, "Column3");

    TScratchFolder dir;
    WriteFile(dir.Path("g.csv"), "1,2,3,4\n5,6\n");
    TStringList names;
    names.Add(" a ");
    names.Add("b");
    // Zero for the separator, quote and decimal characters leaves the choice to the cursor, which
    // splits this file at commas. The list has two names for four fields, so the others become
    // Col3 and Col4.
    TCSVCursor g(dir.Path("g.csv"), fmOpenRead, TCSVEncoding::enUTF8, 0, 0, 0, &names);
    ASSERT_EQ(g.ColumnCount(), 4);
    EXPECT_EQ(g.Columns()[0]->Name, "a");
    EXPECT_EQ(g.Columns()[2]->Name, "Col3");
    EXPECT_EQ(g.Columns()[3]->Name, "Col4");
    ASSERT_TRUE(g.Fetch());
    EXPECT_EQ(g.GetInt64(0), 1);
    EXPECT_EQ(g.GetInt64(3), 4);
    ASSERT_TRUE(g.Fetch());
    EXPECT_EQ(g.GetStorageType(2), stUnknown);  // missing fields stay unknown
    // ScanFile(0) reads through all rows and returns their number, 2, and afterwards stands before
    // the first row again: CurRow is -1 and the next Fetch gives row one. A limit of 1 stops after
    // one row.
    EXPECT_EQ(g.ScanFile(0), 2);
    EXPECT_EQ(g.CurRow, -1);
    ASSERT_TRUE(g.Fetch());
    EXPECT_EQ(g.GetInt64(0), 1);
    EXPECT_EQ(g.ScanFile(1), 1);
}

TEST(CSVCursor, DamagedAndMissingFiles) {
    EXPECT_ANY_THROW(TCSVCursor("/nonexistent/folder/x.csv", fmOpenRead));
    // An unbalanced quote runs to the end of the data; nothing is lost or read past.
    auto c = TCSVCursor::CreateFromString("a,b\n1,\"open\n2,3\n");
    ASSERT_TRUE(c->Fetch());
    EXPECT_EQ(c->GetText(1), "open\n2,3");
    EXPECT_FALSE(c->Fetch());
    // An empty file has no columns and no rows.
    auto e = TCSVCursor::CreateFromString("");
    EXPECT_EQ(e->ColumnCount(), 0);
    EXPECT_FALSE(e->Fetch());
}

// The line each row begins at, as an editor numbers them (LF, CR LF and a CR alone each end a
// line; a quoted value over two lines takes both), in UTF-8 and in UTF-16 with its BOM; and a
// quoted value left open refused naming the line of its quote, where an import asks for that.
TEST(CSVCursor, RowLinesAndQuotedValuesLeftOpen) {
    struct Case {
        const char* what;
        std::string text;
        std::string read;  // "line:first value" of each row, or the line a refusal names
    };
    const Case cases[] = {
        {"LF", "x,y\n1,2\n3,4\n", "2:1 3:3"},
        {"CR LF", "x,y\r\n1,2\r\n3,4\r\n", "2:1 3:3"},
        {"CR alone, no last line end", "x,y\r1,2\r3,4", "2:1 3:3"},
        {"a quoted value over two lines", "x,y\n1,\"a\nb\"\n3,4\n", "2:1 4:3"},
        {"an empty line between rows", "x,y\n1,2\n\n3,4\n", "2:1 3: 4:3"},
        // A run is looked over once, at its first line; the scan stops inside the first.
        {"runs of empty lines, each line end", "x,y\n1,2\n\n\n\n3,4\r\n\r\n\r\n5,6\r\r\r7,8\n\n\r\n\n",
         "2:1 3: 4: 5: 6:3 7: 8: 9:5 10: 11: 12:7"},
        {"a quote closed before more text on its own line", "x,y\n1,\"a\"b\n5,6\n", "2:1 3:5"},
        {"a quote open at the end of the data", "x,y\n1,2\n3,\"open\n5,6\n", "refused at line 3"},
        {"a quote closed by the next value's quote", "x,y\n1,\"a\n2,\"b\"\n", "refused at line 2"},
        {"a doubled quote at the end of the data", "x,y\n1,2\n\r\n3,\"ab\"\"", "refused at line 4"},
    };
    TScratchFolder dir;
    for (const Case& k : cases) {
        for (const bool utf16 : {false, true}) {
            SCOPED_TRACE(std::string(k.what) + (utf16 ? " (UTF-16)" : ""));
            std::string bytes;
            if (utf16) {
                // FF FE is the little-endian byte order mark. The texts are plain ASCII, so each
                // character in UTF-16 is its own byte followed by a zero byte.
                bytes = "\xFF\xFE";
                for (char ch : k.text) bytes += std::string{ch, '\0'};
            } else {
                bytes = k.text;
            }
            const std::string file = dir.Path("lines.csv");
            WriteFile(file, bytes);
            TCSVCursor c(file, fmOpenRead);
            c.RefuseUnclosedQuotes = true;
            // Before the first row is fetched there is no line to name, and the answer is 0.
            EXPECT_EQ(c.RowLine(), 0);
            std::string read;
            // The scan is inside the try as well, since it can meet the open quote before any
            // Fetch does.
            try {
                // Rows read to settle the types are read again from the first.
                c.ScanFile(3);
                while (c.Fetch()) {
                    // Asking for the line leaves the reading where it was.
                    read += (read.empty() ? "" : " ") + std::to_string(c.RowLine()) + ":" + c.GetText(0);
                    EXPECT_EQ(c.RowLine(), c.RowLine());
                }
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message().find("Cannot read " + file + ": line "), 0U) << e.Message();
                const size_t at = e.Message().find(": line ");
                read = "refused at line " + e.Message().substr(at + 7, e.Message().find(':', at + 7) - at - 7);
                EXPECT_NE(e.Message().find("the quoted value opened there is not closed"), std::string::npos);
            }
            EXPECT_EQ(read, k.read);
        }
    }
}

// A value is put in quotes when it holds the quote character, the separator, a blank or a line
// end, and a quote inside it is doubled: It's becomes 'It''s'. With QuoteChar 0 nothing is quoted,
// not even a value with a comma.
TEST(CSVCursor, QuotingOnWrite) {
    auto c = TCSVCursor::CreateFromString("");
    c->QuoteChar = '\'';
    const std::array<std::pair<const char*, const char*>, 5> cases{{
        {"It's", "'It''s'"}, {"a b", "'a b'"}, {"abc", "abc"}, {"x,y", "'x,y'"}, {"l1\nl2", "'l1\nl2'"},
    }};
    for (const auto& [text, quoted] : cases) EXPECT_EQ(c->CSVQuote(text), quoted) << text;
    c->QuoteChar = 0;
    EXPECT_EQ(c->CSVQuote("a b, 'c'"), "a b, 'c'");
}

TEST(CSVCursor, NameFunctions) {
    EXPECT_EQ(CSVEncodingFromName("ANSI"), TCSVEncoding::enANSI);
    EXPECT_EQ(CSVEncodingFromName("ISO-8859-1"), TCSVEncoding::enANSI);
    EXPECT_EQ(CSVEncodingFromName("UTF-16"), TCSVEncoding::enUTF16);
    // The name utf-8 gives enDefault and not enUTF8, so the text that CSVEncodingName gives for
    // enUTF8, which has to lead back to enUTF8, must be another one.
    EXPECT_EQ(CSVEncodingFromName("utf-8"), TCSVEncoding::enDefault);
    for (TCSVEncoding e : {TCSVEncoding::enANSI, TCSVEncoding::enUTF8, TCSVEncoding::enUTF16})
        EXPECT_EQ(CSVEncodingFromName(CSVEncodingName(e)), e);
    EXPECT_EQ(CSVEncodingName(TCSVEncoding::enDefault), "");
    // Names in angle brackets are matched without regard to case. An empty text gives the default,
    // a comma here, and of any other text the first character counts, so ;x gives a semicolon.
    EXPECT_EQ(CSVSeparatorFromName("<tab>"), '\t');
    EXPECT_EQ(CSVSeparatorFromName(""), ',');
    EXPECT_EQ(CSVSeparatorFromName(";x"), ';');
    EXPECT_EQ(CSVSeparatorName('\t'), "<Tab>");
    EXPECT_EQ(CSVQuoteFromName("<NONE>"), 0);
    EXPECT_EQ(CSVQuoteFromName(""), '"');
    EXPECT_EQ(CSVQuoteName(0), "<None>");
    EXPECT_EQ(CSVQuoteName('\''), "'");
    EXPECT_EQ(CSVDecimalFromName(""), '.');
    EXPECT_EQ(CSVDecimalName(','), ",");
    EXPECT_EQ(CSVLineEndFromName("cr+lf (windows)"), "\r\n");
    EXPECT_EQ(CSVLineEndFromName("LF (Unix)"), "\n");
    // A text that is not one of the known names is taken as the line end itself.
    EXPECT_EQ(CSVLineEndFromName("|"), "|");
    EXPECT_EQ(CSVLineEndName("\r\n"), "CR+LF (Windows)");
    EXPECT_EQ(CSVLineEndName("\n"), "LF (Unix)");
}

// Three rows holding what an export can trip over: a separator and quotes, a line break, a letter
// outside ASCII, a null in two of the columns, and dates with and without a time of day.
TMemoryCursor ExportSource() {
    // Julian days start at noon: the day number alone is 2024-02-29 12:00.
    const double day = EncodeJulianDay(2024, 2, 29);
    // day - 0.5 is midnight and is written as a bare date, while day itself is noon and is written
    // with its time.
    return TMemoryCursor({{"id", TColumnType::ctInteger},
                          {"name", TColumnType::ctText},
                          {"f", TColumnType::ctFloat},
                          {"when", TColumnType::ctDateTime}},
                         {{IntValue(1), TextValue("Smith, \"J\""), FloatValue(2.5), FloatValue(day - 0.5)},
                          {IntValue(2), TextValue("two\nlines"), NullValue(), FloatValue(day)},
                          {IntValue(3), TextValue("Zürich"), FloatValue(-0.125), NullValue()}});
}

TEST(CSVCursor, WritesRowsWithSettings) {
    TScratchFolder dir;
    TMemoryCursor src = ExportSource();
    {
        // The quote character is given as 0, yet the rows checked below are written with double
        // quotes: here 0 means the default, unlike a QuoteChar set to 0 afterwards.
        TCSVCursor w(dir.Path("w.csv"), fmCreate, TCSVEncoding::enUTF8, ';', 0, ',');
        w.HasBOM = false;
        w.LineTerminator = "\n";
        // The settings and the columns copied from src have to be in place before New starts the
        // file. Each row is then filled by SetRow and added by Append.
        w.AssignParams(src);
        w.New();
        while (src.Fetch()) {
            w.SetRow(src, false, 0);
            w.Append();
        }
        EXPECT_EQ(w.RowCount, 3);
    }
    // The file is read only after the block has ended and the writer is destroyed, so nothing is
    // still held back in it.
    const std::string text = FileText(dir.Path("w.csv"));
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "id;name;f;when\n");
    // The decimal comma in 2,5 needs no quotes, as the separator is a semicolon. The name is
    // quoted for its blank and its inner quotes, each of which is doubled.
    EXPECT_NE(text.find("\n1;\"Smith, \"\"J\"\"\";2,5;2024-02-29\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n2;\"two\nlines\";;\"2024-02-29 12:00"), std::string::npos) << text;
    EXPECT_NE(text.find("\n3;Zürich;-0,125;\n"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

// Our export, read back by Python's csv module, gives the values written.
TEST(CSVCursor, ExportReadBackByPython) {
    if (std::system("/usr/bin/python3 -c 'import csv' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is missing (scripts/install-deps installs it)";
    TScratchFolder dir;
    for (TCSVEncoding enc : {TCSVEncoding::enUTF8, TCSVEncoding::enUTF16, TCSVEncoding::enANSI}) {
        SCOPED_TRACE(CSVEncodingName(enc));
        TMemoryCursor src = ExportSource();
        src.ExportCSV(dir.Path("e.csv"), enc);
        // utf-8-sig drops a byte order mark that would otherwise stick to the first column name,
        // and utf-16 takes the byte order from its mark. cp1252 is the Windows code page for
        // Western European text and holds the ü of Zürich.
        const char* pyEnc = enc == TCSVEncoding::enUTF8 ? "utf-8-sig" : enc == TCSVEncoding::enUTF16 ? "utf-16" : "cp1252";
        // With newline='' Python passes line ends on unchanged, so the csv module itself sees the
        // break inside the quoted value. repr prints that break as \n, which keeps each row on one
        // line of the output.
        const std::string cmd = std::string("/usr/bin/python3 -c \"import csv,sys\nfor r in csv.reader(open(sys.argv[1],encoding='") +
                                pyEnc + "',newline='')): print(repr(r))\" '" + dir.Path("e.csv") + "'";
        const std::string out = CommandOutput(cmd);
        EXPECT_EQ(out,
                  "['id', 'name', 'f', 'when']\n"
                  "['1', 'Smith, \"J\"', '2.5', '2024-02-29']\n"
                  "['2', 'two\\nlines', '', '2024-02-29 12:00:00']\n"
                  "['3', 'Zürich', '-0.125', '']\n");
    }
}

TEST(CSVCursor, GetCSVOfCursorAndDataSet) {
    TMemoryCursor src = ExportSource();
    const std::string csv = src.GetCSV();
    // The 18 characters are the header's 14, the CR LF and the first field with its comma.
    EXPECT_EQ(csv.substr(0, 18), "id,name,f,when\r\n1,");
    // GetCSV's text reads back through a string cursor.
    auto back = TCSVCursor::CreateFromString(csv);
    int rows = 0;
    while (back->Fetch()) ++rows;
    // Three rows and not four, as the line break in the second name lies within quotes.
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(back->Columns()[1]->ColumnType, TColumnType::ctText);

    // A fresh source, so that the data set is not filled from a cursor that has been read already.
    TMemoryCursor src2 = ExportSource();
    TDataSet ds(src2, -1, 0);
    ds.Last();  // the export starts at row 0 whatever row is current
    EXPECT_EQ(ds.GetCSV(), csv);
}

}  // namespace
}  // namespace tarvik
