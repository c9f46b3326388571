// The shapefile import windows without windows: what they show for a class and a file, what
// Import stores, the coordinate guess and the reprojection page, several files into a group
// (and a cancel halfway), the multiple-files list, always-search, a file without .dbf, and a
// stopped import that must not delete what it did not reach. Fixtures: tests/fixtures/formats/
// imports (make-fixtures.sh).
#include "core/Busy.h"
#include "crs/Projections.h"
#include "data/TestCursors.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "features/FeatureProjectFixture.h"
#include "formats/FeatureImport.h"
#include "formats/FormatsTestSupport.h"
#include "formats/ImportDialogs.h"
#include "symbology/Display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using formats_test::Fixtures;
using formats_test::Has;

const fs::path Imports = Fixtures / "imports";

// Fixture for the import windows: a script installed through Answer takes the place of the
// shapefile window, and the tests read back the stored settings, the prompts and the database
// rows.
class ImportDialogsTest : public features_test::TFeatureProjectTest {
protected:
    // The installed dialogs and the last orientation outlive a single test. Scripts capture locals
    // by reference, so one left installed could be called after those locals are gone, and a
    // remembered orientation would leak into the next test's model.
    void TearDown() override {
        SetImportDialogs({});
        LastShpOrientation() = {};
        TFeatureProjectTest::TearDown();
    }
    // A fixture shapefile (with its siblings) copied beside the project; its new name.
    std::string Copy(const std::string& stem, const fs::path& into = {}) {
        // Without a folder the copy lands beside the project; a given folder is created first, so
        // the search tests can build nested trees.
        const fs::path dir = into.empty() ? FDir : into;
        fs::create_directories(dir);
        // Siblings that do not exist are skipped, which is how "nodbf" arrives without its
        // attribute file. Overwriting lets one test copy the same stem twice.
        for (const char* ext : {".shp", ".shx", ".dbf"})
            if (fs::exists(Imports / (stem + ext)))
                fs::copy_file(Imports / (stem + ext), dir / (stem + ext), fs::copy_options::overwrite_existing);
        return (dir / (stem + ".shp")).string();
    }
    // Counts the rows of this class that are not marked deleted. Sql returns text ending in a
    // newline, and stoll stops reading there.
    int64_t Count(TGeoFeature* f) {
        return std::stoll(Sql("SELECT COUNT(*) FROM features WHERE FeatureClassId=" + std::to_string(f->FeatureClassId()) +
                              " AND Deleted IS NULL;"));
    }
    // Keeps the order in which the prompts came, so back() is the latest message. Other kinds of
    // prompt are left out.
    std::vector<std::string> Messages() {
        std::vector<std::string> out;
        for (const auto& p : FUI.Prompts())
            if (p.Kind == "message") out.push_back(p.Text);
        return out;
    }
    // Every shapefile dialog answers through Script (true: OK).
    void Answer(std::function<bool(TShpImportDialogModel&, const std::string&)> Script) {
        // A fresh set is installed each time, so a second call replaces the earlier script instead
        // of adding to it.
        TImportDialogs d;
        d.ShpImport = std::move(Script);
        SetImportDialogs(std::move(d));
    }
    static const TFeatureTypes5 Points, Lines, Polygons;
};
const TFeatureTypes5 ImportDialogsTest::Points{TFeatureType5::ft5Points};
const TFeatureTypes5 ImportDialogsTest::Lines{TFeatureType5::ft5Lines};
const TFeatureTypes5 ImportDialogsTest::Polygons{TFeatureType5::ft5Polygons};

TEST(CoordinateGuess, BoundsDecideDegreesOrProjected) {
    struct Case {
        double MinX, MinY, MaxX, MaxY;
        TImportCoordType Expected;
    };
    // The limits themselves still count as degrees: -360..360 by -90..90 is ictDecDeg. One bound
    // outside is enough for ictXY, as with MaxX 360.5 or MinY -90.5 while the other three bounds
    // would fit.
    const Case cases[] = {
        {100000, 100000, 300000, 300000, TImportCoordType::ictXY},
        {-10, -10, 40, 40, TImportCoordType::ictDecDeg},
        {-360, -90, 360, 90, TImportCoordType::ictDecDeg},
        {0, 0, 360.5, 10, TImportCoordType::ictXY},
        {0, -90.5, 10, 10, TImportCoordType::ictXY},
    };
    for (const Case& c : cases) {
        TShpHeader h{};
        h.MinX = c.MinX, h.MinY = c.MinY, h.MaxX = c.MaxX, h.MaxY = c.MaxY;
        EXPECT_EQ(GuessCoordType(h), c.Expected) << c.MinX << ".." << c.MaxX;
    }
    // Later tests build on these two results: rivers stands for a projected file and roads for one
    // in degrees.
    EXPECT_EQ(GuessCoordType(ReadShpHeader((Imports / "rivers.shp").string())), TImportCoordType::ictXY);
    EXPECT_EQ(GuessCoordType(ReadShpHeader((Imports / "roads.shp").string())), TImportCoordType::ictDecDeg);
}

TEST_F(ImportDialogsTest, ReprojectPageOnlyForProjectedFileInLatLonProject) {
    TGeoFeature* f = NewClass("rivers", Lines);
    const std::string rivers = Copy("rivers"), roads = Copy("roads");
    // The file is stored before a model is built, because the model takes its starting state from
    // the class's stored import.
    f->ScheduledShpImport()->SetShapeFile(rivers);
    {
        // The file is projected here too, so the hidden page can come only from the project's own
        // projection. A new model is built below, after the projection has changed.
        TShpImportDialogModel m(*f);
        EXPECT_FALSE(m.ReprojectShown) << "a project that is not lat/lon reprojects nothing";
        EXPECT_EQ(m.CoordType, TImportCoordType::ictXY);
    }
    auto ll = CreateProjectionByName(Project, "Latitude/Longitude");
    Project->SetProjection(ll.get());
    TShpImportDialogModel m(*f);
    EXPECT_TRUE(m.ReprojectShown);
    // With NoRun set, Import checks and stores the settings but brings in no features, so the page
    // logic can be tested alone.
    m.NoRun = true;
    // Import refuses while no secondary system is chosen: it returns false, turns to the
    // reprojection page and tells the user why.
    EXPECT_FALSE(m.Import());
    EXPECT_EQ(m.Page, TShpImportDialogModel::pgReproject);
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back(), "The shapefile contains projected (X,Y) coordinates. Please select a secondary "
                                 "coordinate system for reprojection.");
    auto notProjected = CreateProjectionByName(Project, "Latitude/Longitude");
    // ChooseSecondary returns the error text, and an empty string means the choice was accepted.
    // Latitude/Longitude is refused because it is not a projected system.
    EXPECT_TRUE(Has(m.ChooseSecondary(notProjected.get()), "is not a valid projected coordinate system"));
    auto tm = CreateProjectionByName(Project, "Transverse Mercator");
    EXPECT_EQ(m.ChooseSecondary(tm.get()), "");
    // Compares pointers: the project's second projection is the very object chosen, and the Import
    // that failed above now succeeds.
    EXPECT_EQ(Project->Projection2(), tm.get());
    EXPECT_TRUE(m.Import());
    EXPECT_EQ(f->ScheduledShpImport()->CoordType(), TImportCoordType::ictXY);

    // A file that is not a shapefile is told, and the dialog stays usable.
    std::ofstream(FDir / "broken.shp") << "not a shapefile";
    m.EditFileName((FDir / "broken.shp").string());
    EXPECT_TRUE(Has(Messages().back(), "broken.shp")) << Messages().back();
    // An unreadable header gives no coordinates to judge by, so the page that was shown for rivers
    // is hidden again.
    EXPECT_FALSE(m.ReprojectShown);
    m.EditFileName(roads);
    EXPECT_FALSE(m.ReprojectShown) << "a file in degrees needs no reprojection";
    // Picking a file replaces the list, so neither rivers nor the broken file is left in it.
    EXPECT_EQ(m.Multi.Files, std::vector<std::string>{roads});
}

TEST_F(ImportDialogsTest, LoadingTogglesAndStoredSettings) {
    TGeoFeature* f = NewClass("roads", Lines);
    const std::string roads = Copy("roads");
    // A reference into the class's own settings, so the checks after Import see what the model
    // stored there.
    TScheduledShpImport& s = *f->ScheduledShpImport();
    s.SetShapeFile(roads);
    s.SetTextField("name");
    s.SetMatchField("Key1");
    TShpImportDialogModel m(*f);
    EXPECT_FALSE(m.FileMissing);
    // Stops the test here when the list is too short, since the next line indexes it.
    ASSERT_GE(m.MatchItems.size(), 2u);
    EXPECT_EQ(m.MatchItems[0], "FeatureId");
    EXPECT_NE(std::find(m.MatchItems.begin(), m.MatchItems.end(), "Key1"), m.MatchItems.end());
    EXPECT_EQ(m.Match, "Key1");
    // No selected fields are stored yet, so both columns of the file start unchecked.
    EXPECT_EQ(m.Attributes, (std::vector<TCheckItem>{{"name", false}, {"lanes", false}}));
    EXPECT_EQ(m.LabelItems, (std::vector<std::string>{"name", "lanes"}));
    EXPECT_EQ(m.FeatureIdItems, (std::vector<std::string>{"<Automatic>", "lanes"})) << "integer columns only";
    // The leading empty entry is the choice of no key column.
    EXPECT_EQ(m.KeyItems, (std::vector<std::string>{"", "name", "lanes"}));
    EXPECT_EQ(m.Label, "name");

    // "Empty feature class" switches matching and deleting off, and back on.
    EXPECT_TRUE(m.DoEmpty);
    EXPECT_FALSE(m.MatchEnabled);
    m.SetDoEmpty(false);
    EXPECT_TRUE(m.MatchEnabled && m.DeleteEnabled);
    // Both options are switched on first, so that the return to emptying below has something to
    // clear.
    m.DeleteUnmatched = true;
    m.PickSource("name");
    EXPECT_TRUE(m.DoMatch) << "picking a source column checks matching";
    EXPECT_EQ(m.InsertCaption(), "Insert unmatched features");
    m.SetDoEmpty(true);
    EXPECT_FALSE(m.DoMatch || m.DeleteUnmatched);
    // Inserting is forced on, because after emptying each row of the file is a new feature.
    EXPECT_TRUE(m.DoInsert);
    m.SetDoEmpty(false);

    // Checks both columns before the reload, as the list of columns to add is built from the
    // checked attributes.
    m.Attributes[0].Checked = m.Attributes[1].Checked = true;
    m.EditFileName(roads);  // reloading keeps the checks
    ASSERT_EQ(m.AddColumns.size(), 2u);
    // An unchecked entry here stays a selected field but goes into the skip list. So "lanes" is
    // expected in both SelectedFields and SkipColumns below.
    m.AddColumns[1].Checked = false;
    // Picked again because SetDoEmpty(true) above cleared DoMatch, and picking a source column
    // sets it.
    m.PickSource("name");
    m.Key = "name";
    m.Orientation = "lanes";
    m.Unit = TOrientationFormat::ofDegrees;
    m.Axis = TOrientationAxis::oaTexttop;
    m.Reference = TOrientationType::otSpherical;
    m.NoRun = true;
    ASSERT_TRUE(m.Import());
    EXPECT_EQ(s.SelectedFields()->CommaText(), "name,lanes");
    EXPECT_EQ(s.SkipColumns()->CommaText(), "lanes");
    EXPECT_TRUE(s.DoMatch());
    EXPECT_EQ(s.MatchField2(), "name");
    EXPECT_EQ(s.FeatureIdField(), "") << "<Automatic> stores no column";
    EXPECT_EQ(s.KeyField(), "name");
    EXPECT_EQ(s.AngleField(), "lanes");
    EXPECT_EQ(s.AngleFormat(), TOrientationFormat::ofDegrees);
    EXPECT_EQ(s.AngleAxis(), TOrientationAxis::oaTexttop);
    EXPECT_EQ(s.AngleType(), TOrientationType::otSpherical);
    EXPECT_EQ(s.ShapeFiles()->CommaText(), roads);
    EXPECT_EQ(Count(f), 0) << "NoRun only stores";

    // Matching needs both columns.
    TShpImportDialogModel again(*f);
    again.NoRun = true;
    again.Match.clear();
    ASSERT_TRUE(again.Import());
    EXPECT_FALSE(s.DoMatch());
}

// The page shows the code page a .cpg declares (the import reads the text in it whatever the
// choice says), and the choice again for a file without one.
TEST_F(ImportDialogsTest, EncodingShowsTheDeclaredCodePage) {
    TGeoFeature* f = NewClass("roads", Lines);
    const std::string roads = Copy("roads");
    f->ScheduledShpImport()->SetShapeFile(roads);
    const fs::path cpg = fs::path(roads).replace_extension(".cpg");
    // The declarations differ in form on purpose: a trailing newline, a bare number that gains the
    // CP prefix, and a name with a space and CRLF that comes out with a hyphen.
    for (const auto& [text, shown] : std::vector<std::pair<std::string, std::string>>{
             {"UTF-8\n", "UTF-8"}, {"1251", "CP1251"}, {"ISO 8859-5\r\n", "ISO-8859-5"}}) {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete when the model reads it. Binary mode keeps the line endings as written.
        std::ofstream(cpg, std::ios::binary | std::ios::trunc) << text;
        TShpImportDialogModel m(*f);
        EXPECT_EQ(m.DeclaredCodePage, shown) << text;
        EXPECT_EQ(m.Encoding, TDbfEncoding::deANSI) << "the stored choice is kept for files without a .cpg";
    }
    // The copied roads.shp stays; without its .cpg a new model must declare nothing.
    fs::remove(cpg);
    TShpImportDialogModel m(*f);
    EXPECT_EQ(m.DeclaredCodePage, "");
}

TEST_F(ImportDialogsTest, OneFileIntoAClassOfTheWrongKindOrWithoutAttributes) {
    TGeoFeature* points = NewClass("wells", Points);
    // Caught by hand because the text of the exception is checked as well as its type; ADD_FAILURE
    // covers the path where nothing is thrown.
    try {
        ImportShapefileDlg(*points, Copy("parcels"));
        ADD_FAILURE() << "a polygon file came into a class of points";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Feature class wells does not allow polygons");
    }
    EXPECT_EQ(Count(points), 0);

    // Without a .dbf there is nothing to ask: the shapes come in and the user is told.
    Answer([](TShpImportDialogModel&, const std::string&) -> bool {
        ADD_FAILURE() << "no window for a file without attributes";
        return false;
    });
    // The class of points that refused the polygons takes this file, and its three shapes arrive
    // without the script being called.
    ImportShapefileDlg(*points, Copy("nodbf"));
    EXPECT_EQ(Count(points), 3);
    ASSERT_FALSE(Messages().empty());
    EXPECT_TRUE(Has(Messages().back(), "has no attribute file (.dbf)"));

    // With one, the window's answer decides; Cancel aborts silently.
    TGeoFeature* lines = NewClass("roads", Lines);
    Answer([](TShpImportDialogModel&, const std::string&) { return false; });
    // A false answer from the window becomes EAbort, and the count below shows that the import
    // left no features behind.
    EXPECT_THROW(ImportShapefileDlg(*lines, Copy("roads")), EAbort);
    EXPECT_EQ(Count(lines), 0);
    Answer([](TShpImportDialogModel& m, const std::string& title) {
        EXPECT_TRUE(Has(title, "roads.shp"));
        // Attributes start unchecked, so without this the table queried below would not receive
        // name and lanes.
        for (auto& a : m.Attributes) a.Checked = true;
        return m.Import();
    });
    ImportShapefileDlg(*lines, Copy("roads"));
    EXPECT_EQ(Count(lines), 2);
    // Sql separates columns with a bar and ends each row with a newline.
    EXPECT_EQ(Sql("SELECT name, lanes FROM " + lines->AttributeTableName() + " ORDER BY name;"), "A1|2\nB2|1\n");
}

TEST_F(ImportDialogsTest, SeveralFilesIntoAGroup) {
    TGeoFeature* group = NewClass("imports", Points);
    // The group is made from a class of points, yet its children take their allowed types from the
    // files, as the expected table below shows.
    group->SetIsGroup(true);
    TGeoFeatures& into = *group->ChildFeatures();
    const std::vector<std::string> files = {Copy("rivers"), Copy("roads"), Copy("parcels")};
    TMapView* view = Project->Views()->New("Overview");
    TDrawTarget target(Project);
    target.SetActiveView(view);
    // The visible rectangle starts far to the left of the data, with its right edge at -9e6.
    // Reaching 300000 at the end therefore proves that the import moved the view.
    target.SetVisibleRect(TDRect(-1e7, -1e7, -9e6, -9e6));

    // Cancel at the second file: the first class goes again.
    int shown = 0;
    Answer([&](TShpImportDialogModel& m, const std::string&) {
        // For several files each window opens with NoRun on, so OK stores the settings of that
        // file without importing it yet.
        EXPECT_TRUE(m.NoRun);
        // Accepts the first file and cancels the second: shown becomes 1, then 2.
        return ++shown < 2;
    });
    EXPECT_THROW(ImportShapefiles(into, files, &target), EAbort);
    EXPECT_EQ(into.Count(), 0);
    // Counts without the Deleted filter, so rows merely marked as deleted would fail the check
    // too.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM features;"), "0\n");

    std::vector<std::string> labels;
    Answer([&](TShpImportDialogModel& m, const std::string&) {
        // Recorded before the script changes anything, so it shows what each window was opened
        // with. The first has no label; the next two inherit "name" from the one before.
        labels.push_back(m.Label);
        for (auto& a : m.Attributes) a.Checked = true;
        if (m.Label.empty()) m.Label = "name";  // taken over by the next files
        return m.Import();
    });
    ImportShapefiles(into, files, &target);
    ASSERT_EQ(into.Count(), 3);
    struct Expected {
        const char* Name;
        TFeatureTypes5 Allowed;
        TImportCoordType Coords;
    };
    const Expected expected[] = {{"(imported shp) rivers", Lines, TImportCoordType::ictXY},
                                 {"(imported shp) roads", Lines, TImportCoordType::ictDecDeg},
                                 {"(imported shp) parcels", Polygons, TImportCoordType::ictDecDeg}};
    TDRect all;
    for (int i = 0; i < 3; ++i) {
        TGeoFeature* f = into.GetItem(i);
        SCOPED_TRACE(expected[i].Name);
        EXPECT_EQ(f->GetName(), expected[i].Name);
        EXPECT_EQ(f->GetAllowedTypes(), expected[i].Allowed);
        EXPECT_EQ(f->ScheduledShpImport()->CoordType(), expected[i].Coords);
        EXPECT_EQ(Count(f), 2);
        EXPECT_EQ(f->ScheduledShpImport()->TextField(), "name");
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"", "name", "name"}));
    // Each imported class gets one display in the target's active view.
    EXPECT_EQ(view->Displays()->Count(), 3);
    const TDRect& shownRect = target.VisibleRect();
    EXPECT_LE(shownRect.Left, -10);
    EXPECT_GE(shownRect.Right, 300000);
}

TEST_F(ImportDialogsTest, MultipleFilesListAndCommonAttributes) {
    TGeoFeature* f = NewClass("all", Lines);
    TMultiShapefilesModel m(*f);
    const std::string roads = Copy("roads"), rivers = Copy("rivers"), roadpts = Copy("roadpts");
    m.Add({roads, rivers, roads});
    // Given as roads, rivers, roads; the second roads is dropped and the rest is ordered by path.
    EXPECT_EQ(m.Files, (std::vector<std::string>{rivers, roads})) << "sorted without duplicates";
    EXPECT_EQ(m.AttributesCaption, "Checked attributes are common to all shapefiles:");
    // "name" is in both files and so is checked. "width" belongs to rivers alone and "lanes" to
    // roads alone, so they are listed unchecked.
    EXPECT_EQ(m.Attributes, (std::vector<TCheckItem>{{"name", true}, {"width", false}, {"lanes", false}}));
    m.Add({roadpts});
    // After sorting, the list is rivers, roadpts, roads, so index 2 is roads. With a selection the
    // caption speaks of that one file, and Delete below removes it.
    m.Select(2);
    EXPECT_EQ(m.AttributesCaption, "Attributes in roads.dbf:");
    m.Delete();
    EXPECT_EQ(m.Files, (std::vector<std::string>{rivers, roadpts}));

    // The search adds what lies under the root, relative to the project's folder.
    const fs::path root = FDir / "incoming";
    Copy("parcels", root / "sub");
    Copy("roads", root);
    // The last argument turns on always-search. Files in subfolders are found too, and names under
    // the project's folder are stored relative to it.
    m.Search(root.string(), "*.shp", true);
    EXPECT_EQ(m.Files, (std::vector<std::string>{"incoming/roads.shp", "incoming/sub/parcels.shp"}))
        << "always-search replaces the list";
    m.ClearAll();
    EXPECT_TRUE(m.Files.empty());
    m.Shown();
    EXPECT_EQ(m.Files.size(), 2u) << "showing searches again";
}

TEST_F(ImportDialogsTest, AlwaysSearchPicksUpNewFilesAndEmptiesOnce) {
    TGeoFeature* f = NewClass("lines", Lines);
    const fs::path root = FDir / "drop";
    Copy("roads", root);
    TScheduledShpImport& s = *f->ScheduledShpImport();
    // No file list is set: the root, the pattern and the always-search flag are enough for the
    // import to find its files on each run.
    s.SetShapeRoot(root.string());
    s.SetShapeSearch("*.shp");
    s.SetAlwaysSearch(true);
    s.SetDoEmpty(true);
    ImportFeatureShapefiles(*f);
    EXPECT_EQ(Count(f), 2);
    Copy("rivers", root / "later");
    ImportFeatureShapefiles(*f);
    // The second run finds both files, 2 + 2 features. Emptying before each file would leave 2,
    // and not emptying at all would give 6.
    EXPECT_EQ(Count(f), 4) << "the new file is imported, the class emptied once before";
    // The stored setting must survive the run, even though the emptying applies just once to the
    // whole list.
    EXPECT_TRUE(s.DoEmpty());
    EXPECT_EQ(s.ShapeFiles()->Count(), 2);
}

// Matching several files with "Delete unmatched features" keeps what any of them matched: a
// feature is unmatched only when no file has it.
TEST_F(ImportDialogsTest, SeveralFilesDeleteOnlyWhatNoneMatched) {
    // Both kinds are allowed because roads holds lines and roadpts holds points.
    TGeoFeature* f = NewClass("mixed", TFeatureTypes5{TFeatureType5::ft5Points, TFeatureType5::ft5Lines});
    const std::string roads = Copy("roads"), roadpts = Copy("roadpts");
    TScheduledShpImport& s = *f->ScheduledShpImport();
    TStringList fields;
    fields.Add("name");
    s.SetSelectedFields(&fields);
    // The name column fills Key1, which the later runs then match against "name".
    s.SetKeyField("name");
    auto import = [&](const std::vector<std::string>& files, bool match) {
        TStringList list;
        for (const std::string& file : files) list.Add(file);
        s.SetShapeFiles(&list);
        // The first run empties and inserts; the matching runs must leave the existing features in
        // place to have something to compare.
        s.SetDoEmpty(!match);
        s.SetDoMatch(match);
        s.SetMatchField("Key1");
        s.SetMatchField2("name");
        s.SetDeleteUnmatched(match);
        ImportFeatureShapefiles(*f);
        // There is no filter on Deleted here, so a feature dropped as unmatched has to be gone
        // from the table, not just marked.
        return Sql("SELECT Key1 FROM features WHERE FeatureClassId=" + std::to_string(f->FeatureClassId()) +
                   " ORDER BY Key1;");
    };
    EXPECT_EQ(import({roads, roadpts}, false), "A1\nB2\nC3\n");
    EXPECT_EQ(import({roads}, true), "A1\nB2\n") << "C3 is in no file";
    // C3 was deleted by the run before and comes back from roadpts. Deleting after each file
    // separately would leave C3 alone, since roadpts matches neither A1 nor B2.
    EXPECT_EQ(import({roads, roadpts}, true), "A1\nB2\nC3\n") << "each file's features survive the other file";
    EXPECT_TRUE(s.DeleteUnmatched());
}

// A user who stops an import that matches and deletes the unmatched keeps the rows done, and
// no feature is deleted: the rows not reached were never compared.
TEST_F(ImportDialogsTest, StoppedImportDeletesNothing) {
    TGeoFeature* f = NewClass("points", Points);
    using tarvik::testing::FloatValue;
    using tarvik::testing::IntValue;
    using tarvik::testing::TextValue;
    // Keys and positions are the same in each call, k0 to k999, so a second set matches the first
    // completely. Only v differs, which tells updated rows from untouched ones.
    auto rows = [](int value) {
        std::vector<TFieldValueA> out;
        for (int i = 0; i < 1000; ++i)
            out.push_back({TextValue("k" + std::to_string(i)), FloatValue(1 + i), FloatValue(2), IntValue(value)});
        return out;
    };
    class TStoppingCursor : public tarvik::testing::TMemoryCursor {
    public:
        TStoppingCursor(std::vector<TFieldValueA> r, int stopAfter)
            : TMemoryCursor({{"code", ctText}, {"x", ctFloat}, {"y", ctFloat}, {"v", ctInteger}}, std::move(r)),
              FStop(stopAfter) {}
        bool Fetch() override {
            // Zero means no stop. With 250, that many rows are delivered; the next Fetch raises
            // the abort flag and returns false. To the import this looks like the end of the data,
            // so only the flag tells it that rows are missing.
            if (FStop > 0 && FetchCount >= FStop) {
                BusyHandler().Aborted = true;
                return false;
            }
            return TMemoryCursor::Fetch();
        }
        int FStop;
    };
    TScheduledImport s;
    s.SetXField("x");
    s.SetYField("y");
    s.SetKeyField("code");
    TStoppingCursor first(rows(1), 0);
    ImportFeatures(*f, s, first);
    // The rest of the test has no meaning unless all 1000 features are there.
    ASSERT_EQ(Count(f), 1000);

    // Emptying must be off, or the features to be matched would be gone before the first row.
    s.SetDoEmpty(false);
    s.SetDoMatch(true);
    s.SetMatchField("Key1");
    s.SetMatchField2("code");
    s.SetDeleteUnmatched(true);
    TStoppingCursor second(rows(2), 250);
    ImportFeatures(*f, s, second);
    // The flag belongs to the shared busy handler and would otherwise stop whatever runs next.
    BusyHandler().Aborted = false;
    // The 250 rows reached were updated to 2, and the other 750 keep their 1.
    EXPECT_EQ(Sql("SELECT v, COUNT(*) FROM " + f->AttributeTableName() + " GROUP BY v ORDER BY v;"), "1|750\n2|250\n");
    // The same total with and without the filter: nothing was marked deleted, nothing was removed,
    // and no matched row was inserted twice.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM features WHERE Deleted IS NULL;"), "1000\n");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM features;"), "1000\n");
}

}  // namespace
}  // namespace tarvik
