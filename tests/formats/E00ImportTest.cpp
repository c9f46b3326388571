// Export-file import: hand-made files at single and double precision (also read by GDAL's
// AVCE00 driver, see fixtures/formats/old/make_e00.py), their INFO tables, and bad files.
#include "data/DBFCursor.h"
#include "features/MapTable.h"
#include "formats/E00Import.h"
#include "formats/ExchangeText.h"
#include "formats/OldFormatsTestSupport.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/Project.h"
#include "support/PlainFileAccess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tarvik {
namespace {

using namespace formats_test;
namespace fs = std::filesystem;

// Each test puts a hand-made export file into the test's folder, runs ImportE00 into the fixture's
// project and then looks at what arrived: feature classes, DBF tables and the project's location.
// What an import makes is named after the file's stem, so lines are looked up as "roads", labels
// as "roads symbols", polygons as "roads polygons" and the arc table as roads_aat.dbf. The later
// tests vary the folder, the order of sections or the locale, or damage the text of roads.e00 and
// expect an EExchangeRead. Those edits search for exact column-aligned text, so changing the
// fixture's layout or line count also changes the line numbers expected here.
class E00ImportTest : public TOldFormatTest {};

// ogrinfo: LINESTRING (0 0,0 10,10 10), LINESTRING (0 0,10 0,10 10); POINT (5 5), POINT (20 20);
// PAL ArcIds (1,-7)
TEST_F(E00ImportTest, ReadsBothPrecisionsAsOgrinfo) {
    for (const char* name : {"roads.e00", "roads3.e00"}) {
        SCOPED_TRACE(name);
        // both imports go into the one project: the second starts it afresh, views included
        const std::string file = Copy(name);
        // The list also names a text file, which must not count as a second export file: the
        // location expected below is that of a single-file import.
        ImportE00(Project, {file, (FDir / "notes.txt").string()});
        const std::string stem = fs::path(file).stem().string();
        // With one export file the project's location is the file's own full path; two files give
        // a Project1.map instead, as the next test shows.
        EXPECT_EQ(Project->Location(), fs::absolute(file).string());

        const auto arcs = View(Class(stem));
        ASSERT_EQ(arcs.size(), 2u);
        EXPECT_EQ(arcs[0].Key, "1");
        // the third vertex of a single-precision arc wraps onto the next line
        ASSERT_EQ(arcs[0].Points.size(), 3u);
        EXPECT_TRUE(Near(arcs[0].Points[1], 0, 10));
        EXPECT_TRUE(Near(arcs[0].Points[2], 10, 10));
        EXPECT_EQ(arcs[1].Key, "7");

        const auto labels = View(Class(stem + " symbols"));
        ASSERT_EQ(labels.size(), 2u);
        EXPECT_EQ(labels[0].Key, "5");
        EXPECT_TRUE(Near(labels[0].Points.at(0), 5, 5));
        // a label without a key takes its running number
        EXPECT_EQ(labels[1].Key, "2");
        EXPECT_TRUE(Near(labels[1].Points.at(0), 20, 20));

        // arc 1 and then arc 7 reversed; the universe polygon is not imported
        const auto polygons = View(Class(stem + " polygons"));
        ASSERT_EQ(polygons.size(), 1u);
        EXPECT_EQ(polygons[0].Key, "2");
        ASSERT_EQ(polygons[0].Parts.size(), 1u);
        const auto& ring = polygons[0].Parts[0];
        // Arc 1 gives (0,0), (0,10), (10,10) and arc 7 reversed gives (10,10), (10,0), (0,0). The
        // joint at (10,10) is stored once and the closing (0,0) stays, so 3 + 3 - 1 = 5 points.
        ASSERT_EQ(ring.size(), 5u);
        // The corners are looked for anywhere in the ring, so neither its starting point nor its
        // direction is fixed by this test.
        for (const TDPoint& p : {TDPoint{0, 0}, TDPoint{0, 10}, TDPoint{10, 10}, TDPoint{10, 0}})
            EXPECT_TRUE(std::any_of(ring.begin(), ring.end(), [&](const TDPoint& q) { return Near(q, p.X, p.Y); }));

        // ROADS.AAT carries ROADS#: the line class's "Attributes"; ROADS.BND has no key
        TMapTable* aat = Class(stem)->DetailTables()->GetByName("Attributes");
        ASSERT_NE(aat, nullptr);
        EXPECT_EQ(aat->IndexFieldNames, "ROADS#");
        EXPECT_EQ(aat->TableName, stem + "_aat.dbf");
        TMapTables* masters = Project->MasterTables();
        // The table without a key is expected last among the master tables; the count is checked
        // first so that an empty list fails the assertion below instead of asking for item -1.
        TMapTable* bnd = masters->Count() ? masters->GetItem(masters->Count() - 1) : nullptr;
        ASSERT_NE(bnd, nullptr);
        EXPECT_EQ(bnd->GetName(), "ROADS_BND");
        EXPECT_EQ(bnd->TableName, stem + "_bnd.dbf");

        TDbfCursor dbf((FDir / (stem + "_aat.dbf")).string(), fmOpenRead);
        const int nameCol = dbf.GetColumnIndex("NAME");
        const int builtCol = dbf.GetColumnIndex("BUILT");
        const int lengthCol = dbf.GetColumnIndex("LENGTH");
        ASSERT_GE(nameCol, 0);
        ASSERT_TRUE(dbf.Fetch());
        EXPECT_EQ(dbf.GetText(nameCol), "Main Street");
        // Arc 1 runs 10 up and 10 across, hence 20.
        EXPECT_DOUBLE_EQ(dbf.GetFloat(lengthCol), 20.0);
        EXPECT_TRUE(dbf.IsNull(builtCol));  // 1999-02-31 is no date
        ASSERT_TRUE(dbf.Fetch());
        EXPECT_EQ(dbf.GetText(nameCol), "High Road");
        EXPECT_FALSE(dbf.IsNull(builtCol));
        EXPECT_FALSE(dbf.Fetch());
    }
}

TEST_F(E00ImportTest, TwoFilesTakeANewLocationAndLeaveExistingTablesAlone) {
    const std::string a = Copy("roads.e00");
    fs::create_directory(FDir / "more");
    const std::string b = (FDir / "more" / "roads3.e00").string();
    fs::copy_file(Fixtures / "old" / "roads3.e00", b);
    // Takes the very name the import would choose for the arc table of roads3.e00, which pushes
    // the import on to roads3_aat_2.dbf.
    const std::string existing = Write("more/roads3_aat.dbf", "not to be overwritten");
    ImportE00(Project, {a, b});
    // The new location lies in the folder of b, not in that of a.
    EXPECT_EQ(Project->Location(), (fs::absolute(FDir / "more") / "Project1.map").string());
    std::ifstream in(existing);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "not to be overwritten");
    EXPECT_TRUE(fs::exists(FDir / "more" / "roads3_aat_2.dbf"));
    EXPECT_EQ(View(Class("roads")).size(), 2u);
    EXPECT_EQ(View(Class("roads3")).size(), 2u);
}

// A folder that takes no new file: the tables go to the temporary folder. The import runs
// under the folder's permissions alone, as the superuser too.
TEST_F(E00ImportTest, ReadOnlyFolderSendsTablesToTheTemporaryFolder) {
    fs::create_directory(FDir / "ro");
    const std::string file = (FDir / "ro" / "roads.e00").string();
    fs::copy_file(Fixtures / "old" / "roads.e00", file);
    // Read and execute let the import list the folder and open the file in it, but not create
    // another.
    fs::permissions(FDir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    {
        // Declared before the plain access, so it runs after that has ended, and also when an
        // assertion leaves the test early. Without write permission the folder could not be
        // emptied afterwards.
        TScopeGuard writable([&] { fs::permissions(FDir / "ro", fs::perms::owner_all); });
        TPlainFileAccess plain;
        ASSERT_TRUE(plain.Held());
        // Proves the precondition: if the folder still took files, the tables would land beside
        // the source and the check of the temporary folder would mean nothing.
        ASSERT_FALSE(std::ofstream(FDir / "ro" / "probe").is_open()) << "the folder still takes files";
        ImportE00(Project, {file});
    }
    TMapTable* aat = Class("roads")->DetailTables()->GetByName("Attributes");
    ASSERT_NE(aat, nullptr);
    EXPECT_EQ(fs::path(aat->DatabaseName()), fs::temp_directory_path());
    std::error_code ec;
    // The name comes from the table itself because a name already taken gets a number added. The
    // error code keeps a failed removal from throwing.
    fs::remove(fs::temp_directory_path() / aat->TableName, ec);
    for (int i = 0; i < Project->MasterTables()->Count(); ++i)
        fs::remove(fs::temp_directory_path() / Project->MasterTables()->GetItem(i)->TableName, ec);
}

TEST_F(E00ImportTest, BadFilesNameFileAndLineAndLeaveNothing) {
    const std::string good = Copy("roads.e00");
    std::ifstream in(good);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Returns the first lines of the file, each with its line end. The count must not exceed the
    // lines present, since a failed find plus one wraps to 0 and the search starts again from the
    // top.
    const auto cut = [&](size_t lines) {
        size_t pos = 0;
        for (size_t i = 0; i < lines; ++i) pos = text.find('\n', pos) + 1;
        return text.substr(0, pos);
    };
    struct Case {
        const char* what;
        std::string content;
        std::string message;
    };
    std::string garbled = text;
    garbled.replace(garbled.find("1.0000000E+01"), 13, "1,0000000E+01");
    std::string shortLab = text;
    // Fourteen characters become three, so an x stands where the label's key 5 was and the rest of
    // the line moves eleven columns to the left.
    shortLab.replace(shortLab.find("         5 5.0"), 14, "  x");
    const Case cases[] = {
        {"compressed", "EXP  1 /DATA/BAD.E00\n" + text.substr(text.find('\n') + 1), "bad.e00 is not a valid E00 file"},
        {"inside an arc", cut(4), "bad.e00, line 4: the file ends inside an arc"},
        {"comma number", garbled, "bad.e00, line 4: invalid Y \"1,0000000E+01\""},
        {"count", [&] { std::string t = text; t.replace(t.find("         3\n"), 10, "        -3"); return t; }(),
         "bad.e00, line 3: vertex count out of range: -3"},
        {"short label line", shortLab, "bad.e00, line 11: invalid label key"},
        {"inside a table", cut(30), "bad.e00, line 30: the file ends inside a record of ROADS.AAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bad = Write("bad.e00", c.content);
        try {
            ImportE00(Project, {bad});
            ADD_FAILURE() << "no error";
        } catch (const EExchangeRead& e) {
            EXPECT_TRUE(Has(e.Message(), c.message)) << e.Message();
        }
        // The cut inside ROADS.AAT is met only after the arcs and labels, so these checks also
        // cover what the import had read before it failed.
        EXPECT_EQ(Class("bad"), nullptr);
        EXPECT_EQ(Class("bad symbols"), nullptr);
        EXPECT_FALSE(fs::exists(FDir / "bad_aat.dbf"));
        EXPECT_EQ(Project->MasterTables()->Count(), 0);
    }
}

// LAB before ARC: the search for a later section starts once more from the top
TEST_F(E00ImportTest, SectionsInAnyOrder) {
    std::ifstream in(Copy("roads.e00"));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t arc = text.find("ARC  2"), lab = text.find("LAB  2"), pal = text.find("PAL  2");
    // Relies on the fixture having ARC, LAB and PAL in that order: the text from LAB up to PAL
    // moves ahead of the arcs, and the rest keeps its place.
    const std::string swapped = text.substr(0, arc) + text.substr(lab, pal - lab) + text.substr(arc, lab - arc) + text.substr(pal);
    ImportE00(Project, {Write("swapped.e00", swapped)});
    EXPECT_EQ(View(Class("swapped")).size(), 2u);
    EXPECT_EQ(View(Class("swapped symbols")).size(), 2u);
    EXPECT_EQ(View(Class("swapped polygons")).size(), 1u);
}

TEST_F(E00ImportTest, CommaLocaleReadsTheSame) {
    TCommaLocale comma;
    // Without an active comma locale the test would pass without proving anything.
    ASSERT_TRUE(comma.Active()) << "install-deps generates de_DE.UTF-8";
    ImportE00(Project, {Copy("roads3.e00")});
    const auto arcs = View(Class("roads3"));
    ASSERT_EQ(arcs.size(), 2u);
    // A reading that followed the locale would stop at the decimal point of 1.0E+01 and give 1
    // instead of 10.
    EXPECT_TRUE(Near(arcs[0].Points.at(2), 10, 10));
}

}  // namespace
}  // namespace tarvik
