// Transfer-format import: hand-made records (joined logical records, the section's scale and
// origin, points with names, lines, polygons from chains, a complex polygon with an island,
// attributes into per-class tables) and the messages of bad records.
#include "features/MapTable.h"
#include "formats/ExchangeText.h"
#include "formats/NtfImport.h"
#include "formats/OldFormatsTestSupport.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/MapDatabases.h"
#include "project/Project.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace formats_test;

// A record at its fixed columns: Fields are (1-based position, text) pairs.
std::string Rec(const std::vector<std::pair<size_t, std::string>>& Fields) {
    // Pos counts from 1, as record columns do, so position 3 lands at index 2. Gaps are filled
    // with spaces. A text longer than its column runs on into the next field, whose own text then
    // overwrites the overlap, so the pairs must come in ascending order and fit their widths.
    std::string r;
    for (const auto& [pos, text] : Fields) {
        if (r.size() < pos - 1) r.resize(pos - 1, ' ');
        r.replace(pos - 1, text.size(), text);
    }
    // The closing "0%" marks a record with no continuation line, so a joined record has to be
    // written by hand, as Sample does for the name record.
    return r + "0%\n";
}

// The six-digit fields must agree with the coordinate width 00006 in the section record of Sample.
// The pair (10000, 0) becomes "010000000000 ", thirteen characters that still leave room for the
// terminator in the buffer. A negative or longer value would break the columns.
std::string Geometry(const std::string& id, const std::vector<std::pair<int, int>>& xy) {
    char count[8];
    std::snprintf(count, sizeof count, "%04d", int(xy.size()));
    std::string coords;
    for (auto [x, y] : xy) {
        char c[16];
        std::snprintf(c, sizeof c, "%06d%06d ", x, y);
        coords += c;
    }
    return Rec({{1, "21"}, {3, id}, {9, "2"}, {10, count}, {14, coords}});
}

// Answers each table request with a new table in the project's own database, named from the class,
// and logs the request so that a test can check which classes asked and in what order.
class TScriptedNTFPrompts : public INTFImportPrompts {
public:
    std::vector<std::string> Asked;
    TMapTable* NTFTableDlg(const std::string& ClassName, TProject* P, const std::string& Db, const std::string& Name) override {
        Asked.push_back(ClassName + " [" + Db + "] [" + Name + "]");
        TMapTable* t = P->MasterTables()->Add();
        t->SetDatabase(P->ProjectDB());
        t->TableName = "ntf_" + ClassName;
        return t;
    }
};

class NtfImportTest : public TOldFormatTest {
protected:
    TScriptedNTFPrompts Prompts;

    std::string Sample() const {
        std::string s;
        s += Rec({{1, "01"}, {3, "GENERIC"}});
        s += Rec({{1, "05"}, {3, "0001"}, {37, "Wells\\"}});
        // width 6, multiplier 1 (a scale of 0.001), origin (1000, 2000)
        s += Rec({{1, "07"}, {3, "SECTION1"}, {15, "00006"}, {21, "         1"}, {37, "      1000"}, {47, "      2000"}});
        // These two records declare the value codes that attribute records may use. "A*" is text
        // of open length, ended by a backslash; "R5,1" takes five digits with one decimal.
        s += Rec({{1, "40"}, {3, "NM"}, {8, "A*"}, {13, "NAME\\"}});
        s += Rec({{1, "40"}, {3, "HT"}, {8, "R5,1"}, {13, "HEIGHT\\"}});
        // a name record of two lines: "1%" then "0%"
        s += "11000001000105Wel1%\n";
        // The pieces "Wel" and "l1" join to "Well1", the five characters announced by the "05" in
        // the first line.
        s += "00l10%\n";
        // 450 is in tenths of a degree: the test expects the label at 45.
        s += Rec({{1, "12"}, {3, "0001"}, {7, "010"}, {10, "1"}, {11, "450"}});
        s += Rec({{1, "15"}, {3, "000001"}, {11, "000000"}, {17, "0001"}});
        s += Geometry("000001", {{123456, 500}});
        // The backslash ends the text value, so HT starts right after it, and 00123 is read as
        // 12.3.
        s += Rec({{1, "14"}, {3, "000001"}, {9, "NMWell one\\HT00123"}});
        // the outer square from three lines, the island from one
        const struct {
            // Joined end to end, the first three lines give 2 + 3 + 2 points, two of them shared
            // joints, so the outer ring has five points with its closing one.
            const char* id;
            std::vector<std::pair<int, int>> xy;
        } lines[] = {{"000010", {{0, 0}, {10000, 0}}},
                     {"000011", {{10000, 0}, {10000, 10000}, {0, 10000}}},
                     {"000012", {{0, 10000}, {0, 0}}},
                     {"000020", {{2000, 2000}, {2000, 4000}, {4000, 4000}, {4000, 2000}, {2000, 2000}}}};
        for (const auto& l : lines) {
            // No record of the sample describes the code 9999; the lines are expected in the class
            // "Links".
            s += Rec({{1, "23"}, {3, l.id}, {17, "9999"}});
            s += Geometry(l.id, l.xy);
        }
        s += Rec({{1, "31"}, {3, "000012"}});
        // After the count, each entry is six digits of a geometry id and one more digit: "0000101"
        // names geometry 10, "0000111" geometry 11.
        s += Rec({{1, "24"}, {3, "000012"}, {9, "0003"}, {13, "0000101000011100001210"}});
        s += Rec({{1, "31"}, {3, "000013"}});
        s += Rec({{1, "24"}, {3, "000013"}, {9, "0001"}, {13, "0000201"}});
        // Here an entry is a polygon id with its sign: 12 with plus is the outer square, 13 with
        // minus the island.
        s += Rec({{1, "33"}, {3, "000099"}, {9, "0002"}, {13, "000012+000013-"}});
        s += Rec({{1, "34"}, {3, "000001"}, {9, "0001"}, {13, "33000099"}});
        // The id 99 is that of the complex polygon, so these attributes belong to it and not to
        // its member polygons.
        s += Rec({{1, "14"}, {3, "000099"}, {9, "NMLake park\\"}});
        s += "\n";
        return s;
    }
};

TEST_F(NtfImportTest, SampleFile) {
    const std::string file = Write("sample.ntf", Sample());
    ImportNTF(Project, file, &Prompts);
    EXPECT_EQ(Project->Location(), std::filesystem::absolute(file).string());
    // Only classes with attribute records ask for a table, in the order of those records; the
    // lines have none, so "Links" is absent.
    EXPECT_EQ(Prompts.Asked, (std::vector<std::string>{"Wells [] []", "Polygons [] []"}));

    TGeoFeature* wells = Class("Wells");
    ASSERT_NE(wells, nullptr);
    EXPECT_EQ(wells->GetFeatureType(), TFeatureType::ftSymbol);
    const auto w = View(wells);
    ASSERT_EQ(w.size(), 1u);
    // Leading zeros of the id are dropped: 000001 becomes the key "1", the same value the
    // attribute row carries in Id.
    EXPECT_EQ(w[0].Key, "1");
    EXPECT_EQ(w[0].Label, "Well1");
    // 123456 and 500 at 0.001, from the origin (1000, 2000)
    EXPECT_TRUE(Near(w[0].Points.at(0), 1123.456, 2000.5, 1e-6));
    EXPECT_NEAR(w[0].FirstAngle, 45, 1e-6);

    EXPECT_EQ(View(Class("Links")).size(), 4u);
    const auto polygons = View(Class("Polygons"));
    // polygons 12 and 13 went into the complex polygon 99
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons[0].Key, "99");
    ASSERT_EQ(polygons[0].Parts.size(), 2u);
    EXPECT_EQ(polygons[0].Parts[0].size(), 5u);
    EXPECT_EQ(polygons[0].Parts[1].size(), 5u);
    // The island's corners are 2000 and 4000 at 0.001 from the origin, so 1002 or 1004 by 2002 or
    // 2004. Any corner is accepted, which leaves the ring free to start anywhere.
    EXPECT_TRUE(Near(polygons[0].Parts[1][0], 1002, 2002, 1e-6) || Near(polygons[0].Parts[1][0], 1004, 2002, 1e-6) ||
                Near(polygons[0].Parts[1][0], 1002, 2004, 1e-6) || Near(polygons[0].Parts[1][0], 1004, 2004, 1e-6));

    TMapTable* table = wells->DetailTables()->GetByName("Attributes");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->IndexFieldNames, "Id");
    EXPECT_EQ(table->Fields()->GetByName("NM")->DisplayLabel(), "NAME");
    EXPECT_EQ(Sql("SELECT Id, NM, HT FROM \"ntf_Wells\";"), "1|Well one|12.3\n");
    EXPECT_EQ(Sql("SELECT Id, NM FROM \"ntf_Polygons\";"), "99|Lake park\n");
}

TEST_F(NtfImportTest, CommaLocaleReadsTheSame) {
    TCommaLocale comma;
    ASSERT_TRUE(comma.Active());
    // Null prompts are allowed: the geometry is still imported. The scaled coordinates must not
    // depend on the decimal separator of the locale.
    ImportNTF(Project, Write("sample.ntf", Sample()), nullptr);
    const auto w = View(Class("Wells"));
    ASSERT_EQ(w.size(), 1u);
    EXPECT_TRUE(Near(w[0].Points.at(0), 1123.456, 2000.5, 1e-6));
}

TEST_F(NtfImportTest, BadRecordsStopWithTheirMessage) {
    const std::string good = Sample();
    // Changes the first occurrence only. A missing text is reported with EXPECT, since ASSERT
    // cannot return from a lambda that yields a value. Replacements keep the length of the
    // original so that later columns stay in place.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {replaced("NMWell one\\HT00123", "NMWell one\\XX00123"),
         "Error reading NTF on line 11: ValType \"XX\" not found in attribute description table"},
        {replaced("000012+000013-", "000012+000014-"), "Error reading NTF at line 24: polygon 14 not found"},
        {replaced("000012+000013-", "000012+000013*"), "Error reading NTF at line 24: unexpected sign for polygon 13"},
        {replaced("0000101000011100001210", "0000101000011100005510"), "Error reading NTF on line 21: Geometry 55 not found"},
        {replaced("12345600050", "12a45600050"), "bad.ntf, line 10: invalid coordinate \"12a456\""},
        {replaced("0002000000", "0009000000"), "bad.ntf, line 13: geometry record shorter than its 9 coordinates"},
        // a chain before any line or polygon: the classes are made, the line is missing
        {Rec({{1, "24"}, {3, "000012"}, {9, "0001"}, {13, "0000101"}}), "Error reading NTF on line 1: Geometry 10 not found"},
    };
    for (const Case& c : cases) {
        // A new project for each case keeps one failure from hiding behind what an earlier case
        // left.
        FreshProject();
        try {
            ImportNTF(Project, Write("bad.ntf", c.text), &Prompts);
            ADD_FAILURE() << c.message;
        } catch (const EExchangeRead& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // The records before the bad one have been read by then, so these checks show that a
        // failed import leaves none of its classes behind.
        EXPECT_EQ(Class("Wells"), nullptr) << c.message;
        EXPECT_EQ(Class("Links"), nullptr) << c.message;
        EXPECT_EQ(Class("Polygons"), nullptr) << c.message;
    }
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// The attribute tables a user places in a SQLite file through the dialog's "Browse..." (the
// connections window adds the connection to the project).
class TDatabaseNTFPrompts : public INTFImportPrompts {
public:
    std::string File;
    TMapTable* NTFTableDlg(const std::string& ClassName, TProject* P, const std::string&, const std::string&) override {
        // The first request creates the connection and later ones reuse it, so the tables of Wells
        // and Polygons end up in one file.
        if (!FDatabase) {
            FDatabase = P->Databases()->Add();
            FDatabase->SetDatabaseEngine(TDatabaseEngine::deZeos);
            FDatabase->SetRelativePath(File);
        }
        TMapTable* t = P->MasterTables()->Add();
        t->SetDatabase(FDatabase);
        t->TableName = "ntf_" + ClassName;
        return t;
    }

private:
    // Belongs to the project of the first request, so one prompts object serves a single project.
    TMapDatabase* FDatabase = nullptr;
};

// A file imported by the Import command lands in a new project, which has no project database:
// its attributes go to the database the user names in the dialog.
TEST_F(NtfImportTest, AttributesOfANewProjectGoToTheChosenDatabase) {
    const std::string file = Write("sample.ntf", Sample());
    const std::string attributes = (FDir / "attributes.db").string();
    TDatabaseNTFPrompts prompts;
    prompts.File = attributes;
    auto* fresh = new TProject;
    // Releases the project even when the ASSERT below leaves the test early.
    TScopeGuard release([fresh] { TProject::Release(fresh); });
    ImportNTF(fresh, file, &prompts);
    ASSERT_NE(fresh->GeoFeatures()->GetByName("Wells", true), nullptr);
    // The project is still open here, so the rows must already be committed for a separate shell
    // to see them.
    EXPECT_EQ(sqlite_test::Shell(attributes, "SELECT Id, NM, HT FROM \"ntf_Wells\";"), "1|Well one|12.3\n");
    EXPECT_EQ(sqlite_test::Shell(attributes, "SELECT Id, NM FROM \"ntf_Polygons\";"), "99|Lake park\n");
}

}  // namespace
}  // namespace tarvik
