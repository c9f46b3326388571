// Template merge: tags, errors, and .docx/.xlsx templates made by python3-docx and
// python3-openpyxl (tests/fixtures/core/templates/make-templates.py), read back by them.
#include "core/Mustache.h"

#include "TempFolderTest.h"
#include "support/FixturePaths.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace tarvik;

namespace mustache_test {

const std::string kTemplates = FixturePath("core/templates/");

// Row source held in plain vectors. GetText and ColumnName index without a check, so the caller
// has to stay within RowCount and ColumnCount.
class TRows : public TTemplateRows {
public:
    std::vector<std::string> Columns;
    std::vector<std::vector<std::string>> Rows;
    int64_t RowCount() override { return int64_t(Rows.size()); }
    int ColumnCount() override { return int(Columns.size()); }
    std::string ColumnName(int column) override { return Columns[size_t(column)]; }
    std::string GetText(int64_t row, int column) override { return Rows[size_t(row)][size_t(column)]; }
};

// With a single row, index 0 is the only one that yields text; the tag tests use index 1 as the
// row that does not exist.
TRows Oslo() {
    TRows r;
    r.Columns = {"City"};
    r.Rows = {{"Oslo"}};
    return r;
}

// Rows whose texts need escaping in XML and are not Latin-1.
TRows Awkward() {
    TRows r;
    r.Columns = {"Name", "City", "Note"};
    r.Rows = {{"\xC3\x98rsted & S\xC3\xB8nner <AS>", "\"Oslo\" '\xC3\x98st'", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xE4\xB8\x96\xE7\x95\x8C & <b>bold</b>"},
              {"\xE1\xBC\x88\xCE\xB8\xE1\xBF\x86\xCE\xBD\xCE\xB1\xCE\xB9 \"quoted\"", "Z\xC3\xBCrich", "a<b>c&d"}};
    return r;
}

std::string Render(const std::string& templ, TTemplateRows& rows) {
    TUTF8 out;
    out.Init();
    RenderMustache(templ, rows, out);
    return out.AsUTF8();
}

// Returns the message raised while merging, so the tests can compare its wording and position
// exactly.
std::string RenderError(const std::string& templ) {
    TRows rows = Oslo();
    return RaisedMessage([&] { Render(templ, rows); });
}

// One archive entry with its content unpacked. Method is kept as well, so a test can tell whether
// an entry was recompressed in a different way.
struct TEntry {
    std::string Name;
    int Method;
    std::vector<Byte> Data;
};

std::vector<TEntry> ReadZip(const std::string& path) {
    int error = 0;
    // ZIP_CHECKCONS makes libzip refuse an archive whose directory and local headers disagree, so
    // opening the file is itself a check of the merged result.
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_NE(z, nullptr) << path;
    std::vector<TEntry> entries;
    // EXPECT_NE records the failure but goes on, so a null archive has to stop here with no
    // entries.
    if (!z) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        // st.size is the unpacked size, so the buffer is exactly as long as the read below must
        // return.
        TEntry e{st.name, st.comp_method, std::vector<Byte>(st.size)};
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        EXPECT_EQ(zip_fread(f, e.Data.data(), st.size), zip_int64_t(st.size));  // checks the CRC too
        zip_fclose(f);
        entries.push_back(std::move(e));
    }
    zip_close(z);
    return entries;
}

// A missing entry gives an empty string, so a search for expected text in it fails in the caller.
std::string TextOf(const std::vector<TEntry>& entries, const std::string& name) {
    for (const TEntry& e : entries)
        if (e.Name == name) return std::string(e.Data.begin(), e.Data.end());
    return std::string();
}

// The document's text as the library that made the template reads it.
std::string ReadBack(const std::string& path) {
    // Joining the error output to the normal output puts a script failure into the returned text,
    // where the comparison shows it.
    const std::string cmd = "/usr/bin/python3 '" + kTemplates + "make-templates.py' text '" + path + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // If the command could not be started, the loop above is skipped and the result is empty.
    if (p) ::pclose(p);
    return out;
}

class TemplateMergeTest : public core_test::TTempFolderTest {
protected:
    TemplateMergeTest() : TTempFolderTest("tarvik-mustache", "template.txt") {}
};

}  // namespace mustache_test

using namespace mustache_test;

// A space before the row index is accepted and a row past the end gives nothing. Names must match
// exactly: "city", " City " and the empty name find no column and vanish without an error. Braces
// that do not open a tag are copied, also a single one at the very end.
TEST(Mustache, TagsAndTheirResults) {
    TRows rows = Oslo();
    struct Case {
        const char* templ;
        const char* result;
    } cases[] = {
        {"To {{City}}:", "To Oslo:"},
        {"{{City[0]}}|{{City[ 0]}}|{{City[1]}}", "Oslo|Oslo|"},
        {"{{city}}{{ City }}{{}}", ""},
        {"{ x } y }} {", "{ x } y }} {"},
        {"a{{City}}b{", "aOslob{"},
        {"{{City}}{{City}}", "OsloOslo"},
        {"<p>{{City}}&amp;</p>", "<p>Oslo&amp;</p>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Render(c.templ, rows), c.result) << c.templ;
    // Text templates insert cell text as it is.
    TRows awkward = Awkward();
    EXPECT_EQ(Render("{{Note[1]}}", awkward), "a<b>c&d");
}

// Positions count from zero: in "xyz {{City" the tag opens at 4. The array errors expect the tag's
// start plus the four letters of the name, 2 + 4 = 6 in the first case and 0 + 4 = 4 in the next
// two, so the opening braces are not counted.
TEST(Mustache, TagErrorsNameTheirPosition) {
    EXPECT_EQ(RenderError("ab{{City[x]}}"), "Mustache tag array specifier starting at position 6 is not a positive integer");
    EXPECT_EQ(RenderError("{{City[-1]}}"), "Mustache tag array specifier starting at position 4 is not a positive integer");
    EXPECT_EQ(RenderError("{{City[2}}"), "Mustache tag array specifier starting at position 4 is not terminated");
    EXPECT_EQ(RenderError("xyz {{City"), "Mustache tag starting at position 4 is not terminated");
}

TEST_F(TemplateMergeTest, TextTemplatesGetFreshNamesAndNeverOverwrite) {
    TRows rows = Oslo();
    const std::string templ = Make("Hello {{City}}\n", "Letter.txt");
    std::set<std::string> names;
    for (int i = 0; i < 5; ++i) {
        // An empty name asks the merge to choose one and hand it back through this argument.
        std::string out;
        TemplateMerge(rows, templ, out);
        EXPECT_EQ(out.substr(0, Dir.size() + 8), Dir + "/Letter_");
        // "/Letter_" takes 8 characters, the part that varies 6 and ".txt" 4.
        EXPECT_EQ(out.size(), Dir.size() + 8 + 6 + 4);
        EXPECT_EQ(ReadAll(out), "Hello Oslo\n");
        names.insert(out);
    }
    // A set drops duplicates, so five entries mean five different names.
    EXPECT_EQ(names.size(), 5u);
    // A given name is replaced whole.
    std::string given = Make("old content that is longer", "given.txt");
    TemplateMerge(rows, templ, given);
    EXPECT_EQ(ReadAll(given), "Hello Oslo\n");
    // A tag error leaves no file behind.
    const std::string bad = Make("{{City", "Bad.txt");
    std::string none;
    EXPECT_THROW(TemplateMerge(rows, bad, none), Exception);
    // The name is not handed back when the merge fails.
    EXPECT_TRUE(none.empty());
    // The five merges, the template, the replaced file and the bad template: nothing else.
    EXPECT_EQ(std::system(("test $(ls '" + Dir + "' | wc -l) -eq 8").c_str()), 0);
}

TEST_F(TemplateMergeTest, DocxTemplateKeepsItsEntriesAndEscapesText) {
    TRows rows = Awkward();
    // Upper-case extension: still a document template.
    const std::string templ = Path("LETTER.DOCX");
    // The merged file is placed beside its template, as the text test shows, so the fixture is
    // copied first and its own folder stays unchanged.
    ASSERT_EQ(std::system(("cp '" + kTemplates + "letter.docx' '" + templ + "'").c_str()), 0);
    std::string out;
    TemplateMerge(rows, templ, out);
    EXPECT_EQ(out.substr(out.size() - 5), ".DOCX");

    const std::vector<TEntry> before = ReadZip(templ);
    const std::vector<TEntry> after = ReadZip(out);
    // Has to be an ASSERT, since the loop below uses one index for both lists.
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].Name, before[i].Name);
        // The one entry the merge rewrites; the others must keep their order, bytes and
        // compression method.
        if (before[i].Name == "word/document.xml") continue;
        EXPECT_EQ(after[i].Data, before[i].Data) << before[i].Name;
        EXPECT_EQ(after[i].Method, before[i].Method) << before[i].Name;
    }
    int storedMedia = 0;
    // rfind with position 0 tests for a prefix. The count makes sure that the template really has
    // an entry stored without compression, so the method comparison above covers that case too.
    for (const TEntry& e : after) storedMedia += e.Name.rfind("word/media/", 0) == 0 && e.Method == ZIP_CM_STORE;
    EXPECT_EQ(storedMedia, 1);
    const std::string xml = TextOf(after, "word/document.xml");
    // Only the markup characters are replaced; the UTF-8 bytes of the letters go in unchanged.
    EXPECT_NE(xml.find("\xC3\x98rsted &amp; S\xC3\xB8nner &lt;AS&gt;"), std::string::npos);
    EXPECT_NE(xml.find("a&lt;b&gt;c&amp;d"), std::string::npos);
    // An empty text would pass this check as well; the two searches above rule that out.
    EXPECT_EQ(xml.find("{{"), std::string::npos);

    // The reader undoes the XML escaping, so the cell texts appear here as they are in the rows.
    // The loose braces of the template come through as text.
    const std::string expected =
        "Dear \xC3\x98rsted & S\xC3\xB8nner <AS>,\n"
        "City: \"Oslo\" '\xC3\x98st' / second row: \xE1\xBC\x88\xCE\xB8\xE1\xBF\x86\xCE\xBD\xCE\xB1\xCE\xB9 \"quoted\" Z\xC3\xBCrich\n"
        "Note: \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xE4\xB8\x96\xE7\x95\x8C & <b>bold</b> end\n"
        "\xC3\x98rsted & S\xC3\xB8nner <AS>\n"
        "a<b>c&d\n"
        "{ single } and }} braces\n"
        "\"Oslo\" '\xC3\x98st'\n";
    EXPECT_EQ(ReadBack(out), expected);
}

TEST_F(TemplateMergeTest, XlsxTemplateFromMemory) {
    TRows rows = Awkward();
    std::vector<Byte> bytes;
    {
        const std::string data = ReadAll(kTemplates + "table.xlsx");
        bytes.assign(data.begin(), data.end());
    }
    TBytesStream templ(bytes);
    TBytesStream merged;
    // This overload works between streams and has no file name to go by, so the extension is
    // passed in to select the kind of template; its case does not matter.
    TemplateMerge(rows, ".Xlsx", templ, merged);
    const std::string out = Path("merged.xlsx");
    {
        const std::vector<Byte> m = merged.ToBytes();
        // Both the zip reader and the script take a path, so the merged bytes are written to a
        // file first.
        std::FILE* f = std::fopen(out.c_str(), "wb");
        std::fwrite(m.data(), 1, m.size(), f);
        std::fclose(f);
    }
    // A workbook can keep its cell texts in this shared table, and here the inserted text is found
    // there, escaped.
    const std::string xml = TextOf(ReadZip(out), "xl/sharedStrings.xml");
    EXPECT_NE(xml.find("&lt;b&gt;bold&lt;/b&gt;"), std::string::npos);
    const std::string expected =
        "\xC3\x98rsted & S\xC3\xB8nner <AS>\n\"Oslo\" '\xC3\x98st'\n"
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xE4\xB8\x96\xE7\x95\x8C & <b>bold</b>\n"
        "\xE1\xBC\x88\xCE\xB8\xE1\xBF\x86\xCE\xBD\xCE\xB1\xCE\xB9 \"quoted\"\nZ\xC3\xBCrich\na<b>c&d\n42\n";
    EXPECT_EQ(ReadBack(out), expected);

    // Not an archive: the zip library's error.
    TBytesStream junk(std::vector<uint8_t>{'n', 'o', 't', ' ', 'z', 'i', 'p'});
    TBytesStream sink;
    EXPECT_THROW(TemplateMerge(rows, ".xlsx", junk, sink), Exception);
}

TEST(Mustache, StoredStreamIsAWindow) {
    TBytesStream base(std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    base.SetPosition(3);
    // The window begins where the base stands, at 3, and covers base offsets 3 to 6. Its own
    // positions run from 0.
    TStoredStream s(base, 4);
    EXPECT_EQ(s.GetSize(), 4);
    EXPECT_EQ(s.Seek(0, TSeekOrigin::soCurrent), 0);
    Byte b = 0;
    s.ReadBuffer(&b, 1);
    EXPECT_EQ(b, 3);
    // One before the end is window position 3, which is base offset 3 + 3 = 6.
    EXPECT_EQ(s.Seek(-1, TSeekOrigin::soEnd), 3);
    s.ReadBuffer(&b, 1);
    EXPECT_EQ(b, 6);
    EXPECT_EQ(s.Seek(1, TSeekOrigin::soBeginning), 1);
    EXPECT_EQ(s.Seek(2, TSeekOrigin::soCurrent), 3);
    const Byte w = 99;
    s.WriteBuffer(&w, 1);
    // The write at window position 3 goes through to the base at offset 6.
    EXPECT_EQ(base.Bytes()[6], 99);
}
