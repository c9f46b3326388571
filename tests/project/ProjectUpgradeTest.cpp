/*
 * Drives a project's upgrade from older map versions: the version it ends on, the warnings it
 * shows, the settings it converts, and the move of feature classes into the project database. A
 * typical test puts a version and old-style data on a project, runs the upgrade, then reads back
 * the version, the collections and the prompts recorded in FUI. Temporary imports, free file names
 * and the projection guess are checked the same way. Three pieces of state live outside the
 * project and steer the results: the recorded prompts, the main window handle, whose zero value
 * silences warnings, and the feature class conversion, which the last test replaces and puts back.
 */
#include "crs/CoordSystems.h"
#include "crs/CustomProjection.h"
#include "crs/Projections.h"
#include "drawing/MapView.h"
#include "features/MapTable.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/os/UIServices.h"
#include "project/MapInterface.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "project/ProjectUpgrade.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Display.h"
#include "symbology/GeoQueries.h"
#include "symbology/HatchLibrary.h"
#include "symbology/ShapeLibrary.h"
#include "geometry/PointList.h"

#include "ProjectFolderFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

using ProjectUpgradeTest = TProjectFolderTest;

// Upgrade of maps without stores, step by step: the version it leaves and the one message.
TEST_F(ProjectUpgradeTest, VersionSteps) {
    const std::string tooOld = "This map was created by TarvikGIS ";
    // Ending for maps that stop below 4.0; maps newer than 5.1 get a different ending, spelled out
    // in their rows below.
    const std::string oldTail = ". Many functions will fail with this more recent version of TarvikGIS.\r\n"
                                "Please upgrade this map and all dependent maps by using "
                                "Tools->Maintenance->Upgrade... in the main menu.";
    struct TCase {
        double In;
        // A secondary map's message starts with its location and a line break, so the user can
        // tell which map is meant.
        bool Secondary;
        double Out;
        std::string Message;  // empty: none
    };
    // The message names the version after the upgrade, not the one read: 1.2 and 1.65 both become
    // 2.26 and warn about 2.26. 4.0 is raised to 5.1 without a prompt. 5.101 keeps its value and
    // stays silent, so a version a hair above 5.1 still counts as current, while 5.2 and 5.3 are
    // left alone and warn.
    const TCase cases[] = {
        {1.2, false, 2.26, tooOld + "2.26" + oldTail},
        {1.65, false, 2.26, tooOld + "2.26" + oldTail},
        {2.3, false, 2.3, tooOld + "2.3" + oldTail},
        {3.5, true, 3.5, "C:/maps/sec.map\r\n" + tooOld + "3.5" + oldTail},
        {4.0, false, 5.1, ""},
        {5.1, false, 5.1, ""},
        {5.101, false, 5.101, ""},
        {5.2, false, 5.2,
         tooOld + "5.2. If you save changes to this map, you may lose some settings.\r\n"
                  "Please upgrade to TarvikGIS 5.2 or later to best use this map."},
        {5.3, true, 5.3,
         "C:/maps/sec.map\r\n" + tooOld +
             "5.3. If you save changes to this map, you may lose some settings.\r\n"
             "Please upgrade to TarvikGIS 5.3 or later to best use this map."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.In);
        // Prompts pile up in FUI, so without this the count of exactly one below would include
        // those of earlier rows.
        FUI.ClearPrompts();
        TProject* p = new TProject;
        // Set for primary maps too, which shows that the location in the message depends on the
        // secondary flag and not on a location being present.
        p->SetLocation("C:/maps/sec.map");
        p->SetIsSecondary(c.Secondary);
        p->SetMapVersion(c.In);
        p->Upgrade();
        EXPECT_DOUBLE_EQ(p->MapVersion(), c.Out);
        if (c.Message.empty()) {
            EXPECT_TRUE(FUI.Prompts().empty());
        } else {
            // Must stop here on a mismatch, because the next line reads the first prompt.
            ASSERT_EQ(FUI.Prompts().size(), 1u);
            EXPECT_EQ(FUI.Prompts()[0].Text, c.Message);
        }
        TProject::Release(p);
    }
    // Without a main window the warnings are not shown at all.
    Projects().MainWindowHandle = 0;
    FUI.ClearPrompts();
    TProject* p = new TProject;
    // 5.2 produced a warning in the table above, so an empty list here can be put down to the
    // missing window.
    p->SetMapVersion(5.2);
    p->Upgrade();
    EXPECT_TRUE(FUI.Prompts().empty());
    TProject::Release(p);
}

// Maps between 1.6 and 1.69 lose their own hatches and shapes; before 2.26 queries take the
// kind their stored group values imply.
TEST_F(ProjectUpgradeTest, OlderSettingsAreConverted) {
    Projects().MainWindowHandle = 0;
    // 1.65 lies in the range that drops hatches and shapes, 1.5 just below it; both pass through
    // the query conversion and end at 2.26.
    for (const double version : {1.65, 1.5}) {
        SCOPED_TRACE(version);
        TProject* p = new TProject;
        p->SetMapVersion(version);
        p->Hatches()->Add();
        p->Shapes()->Add();
        TGeoFeature* f = p->GeoFeatures()->New("Roads", TFeatureType::ftLines, false, nullptr);
        ASSERT_NE(f, nullptr);
        // An end value alone marks a range query, and a group name alone marks a group query;
        // neither has its type set here, so the upgrade has to derive it.
        TGeoQuery* ranges = f->GeoQueries()->New("ranges");
        ranges->GroupEndValues()->Add("10");
        TGeoQuery* groups = f->GeoQueries()->New("groups");
        groups->GroupNames()->Add("A");
        // Has no group values to infer from, so the type set explicitly has to survive the
        // upgrade.
        TGeoQuery* plain = f->GeoQueries()->New("plain");
        plain->SetQueryType(TQueryType::qtKey);
        p->Upgrade();
        EXPECT_DOUBLE_EQ(p->MapVersion(), 2.26);
        // For 1.5 the one hatch and one shape added above remain, for 1.65 both counts drop to 0.
        const int kept = version == 1.5 ? 1 : 0;
        EXPECT_EQ(p->Hatches()->Count(), kept);
        EXPECT_EQ(p->Shapes()->Count(), kept);
        EXPECT_EQ(ranges->QueryType(), TQueryType::qtRange);
        EXPECT_EQ(groups->QueryType(), TQueryType::qtGroup);
        EXPECT_EQ(plain->QueryType(), TQueryType::qtKey);
        TProject::Release(p);
    }
}

// Opening runs the upgrade: a 4.0 map comes up as 5.1 without a word, a 5.2 map warns.
TEST_F(ProjectUpgradeTest, OpeningUpgrades) {
    // Writes a map file carrying the given version and returns its path. The version is set after
    // reopening, since opening runs the upgrade and would already have turned 4.0 into 5.1.
    auto saved = [&](const std::string& name, double version) {
        TProject* p = new TProject;
        const std::string path = SaveAndRelease(p, name);
        TProject* again = new TProject;
        EXPECT_TRUE(again->OpenMAP(path));
        again->SetMapVersion(version);
        FUI.AnswerMessage(mrYes);  // saving as a newer version asks first
        again->WriteProjectFile(true);
        TProject::Release(again);
        return path;
    };
    const std::string four = saved("four.map", 4.0), newer = saved("newer.map", 5.2);
    TProjects list;
    list.MainWindowHandle = 1;
    // Drops whatever the two saves prompted, so the checks below see just what opening shows. The
    // 4.0 map is opened first, while the list must still be empty.
    FUI.ClearPrompts();
    TProject* p = list.AddLocation(four, false, "");
    ASSERT_NE(p, nullptr);
    EXPECT_DOUBLE_EQ(p->MapVersion(), 5.1);
    EXPECT_TRUE(FUI.Prompts().empty());
    TProject* q = list.AddLocation(newer, false, "");
    ASSERT_NE(q, nullptr);
    EXPECT_DOUBLE_EQ(q->MapVersion(), 5.2);
    bool warned = false;
    // Looks for the warning by its beginning among the prompts, so other prompts raised while
    // opening do not disturb the test.
    for (const auto& prompt : FUI.Prompts())
        warned |= prompt.Text.rfind("This map was created by TarvikGIS 5.2. If you save", 0) == 0;
    EXPECT_TRUE(warned);
}

// A current map on another spheroid than WGS 84 gets its transformation looked up.
TEST_F(ProjectUpgradeTest, MissingTransformationToWGS84IsLookedUp) {
    Projects().MainWindowHandle = 0;
    TCoordSystems& all = GlobalCoordSystems();
    all.LoadIfEmpty();
    for (const int32_t code : {27700, 32632}) {  // OSGB36 / British National Grid, WGS 84 / UTM 32N
        SCOPED_TRACE(code);
        const TCoordSystem* entry = nullptr;
        // The search ends at the first entry with the code, because the loop condition also tests
        // entry.
        for (int i = 0; i < all.Count() && !entry; ++i)
            if (all.Items(i)->EPSG == code) entry = all.Items(i);
        ASSERT_NE(entry, nullptr);
        TProject* p = new TProject;
        p->SetMapVersion(5.1);
        // The projection object is created by name first, then filled with the catalogue entry's
        // parameters.
        auto made = CreateProjectionByName(p, entry->Projection);
        made->Assign(const_cast<TCoordSystem*>(entry));
        p->SetProjection(made.get());
        // Blanks the method so that the upgrade has something to find. 27700 gets "Geocentric
        // translations"; 32632 is already on WGS 84 and has to stay blank.
        p->Projection()->SetToWGS84MethodName("");
        p->Upgrade();
        EXPECT_EQ(p->Projection()->ToWGS84MethodName(), code == 27700 ? "Geocentric translations" : "");
        TProject::Release(p);
    }
}

// Project1 and Project3 exist, so the gap at 2 is taken rather than 4. The folder comes from the
// path passed in, while its file name "roads.e00" plays no part in the result.
TEST_F(ProjectUpgradeTest, NewLocationTakesTheFirstFreeNumber) {
    std::ofstream(FDir / "Project1.map") << "x";
    std::ofstream(FDir / "Project3.map") << "x";
    EXPECT_EQ(TProject::GetNewLocation((FDir / "roads.e00").string()), (FDir / "Project2.map").string());
}

TEST_F(ProjectUpgradeTest, GuessProjectionOnlyForSmallNonEarthExtents) {
    Projects().MainWindowHandle = 0;
    struct TCase {
        double X, Y;
        bool LatLon;
    };
    // The limit is far wider than real degrees: -399 and 399 still pass as latitude/longitude, 401
    // does not. The last row has a small X and a Y of -500, so one coordinate out of range is
    // enough to refuse.
    for (const TCase& c : {TCase{10, 50, true}, TCase{-399, 399, true}, TCase{401, 50, false}, TCase{10, -500, false}}) {
        SCOPED_TRACE(c.X);
        TProject* p = new TProject;
        p->StartOpenTemp();
        TGeoFeature* f = p->GeoFeatures()->New("Points", TFeatureType::ftSymbol, false, nullptr);
        std::unique_ptr<TEntity> e(f->CreateEntity("1"));
        // The point has to sit in a finished part before Save, as the guess works from the extent
        // of the stored data.
        e->PointList()->BeginPart();
        e->PointList()->PutXY(c.X, c.Y, 0);
        e->PointList()->EndPart();
        e->Save(true, false, false, true);
        p->GuessProjection();
        EXPECT_EQ(p->ProjectionName() == "Latitude/Longitude", c.LatLon) << p->ProjectionName();
        TProject::Release(p);
    }
}

// An import's result: empty classes go, a group of one class gives way to that class, and the
// new view shows every class left.
TEST_F(ProjectUpgradeTest, TemporaryImportEndsWithAViewOfItsClasses) {
    Projects().MainWindowHandle = 0;
    TProject* p = new TProject;
    EXPECT_TRUE(p->StartOpenTemp());
    EXPECT_TRUE(p->Temporary());
    EXPECT_TRUE(p->IsOpening());
    EXPECT_DOUBLE_EQ(p->MapVersion(), 5.1);
    const auto addPoint = [](TGeoFeature* f, double x) {
        std::unique_ptr<TEntity> e(f->CreateEntity("k"));
        e->PointList()->BeginPart();
        e->PointList()->PutXY(x, 1, 0);
        e->PointList()->EndPart();
        e->Save(true, false, false, true);
    };
    TGeoFeatures* top = p->GeoFeatures();
    addPoint(top->New("First", TFeatureType::ftSymbol, false, nullptr), 1);
    TGeoFeature* group = top->NewGroup("Roads", false);
    // The detail table hangs on the group, not on its class, so it has to move over when the group
    // gives way.
    group->DetailTables()->New("Surface");
    TGeoFeature* child = group->ChildFeatures()->New("lines", TFeatureType::ftSymbol, false, nullptr);
    addPoint(child, 2);
    top->New("Empty", TFeatureType::ftSymbol, false, nullptr);
    addPoint(top->New("Last", TFeatureType::ftSymbol, false, nullptr), 3);

    // Four top entries go in: First, Roads, Empty and Last. Empty has no entity and is dropped,
    // and Roads is replaced by its one class, which leaves three in their old order.
    p->EndOpenTemp((FDir / "import.map").string());
    EXPECT_EQ(p->Location(), (FDir / "import.map").string());
    EXPECT_TRUE(p->IsOpen());
    EXPECT_FALSE(p->IsOpening());
    std::string names;
    for (int i = 0; i < top->Count(); ++i) names += top->GetItem(i)->GetName() + " ";
    ASSERT_EQ(top->Count(), 3) << names;
    // Compares pointers: the child object itself moves up into the group's place, taking over the
    // group's name and detail table.
    EXPECT_EQ(top->GetItem(1), child);
    EXPECT_EQ(child->GetName(), "Roads");
    ASSERT_EQ(child->DetailTables()->Count(), 1);
    EXPECT_EQ(child->DetailTables()->GetItem(0)->GetName(), "Surface");
    EXPECT_EQ(top->GetItem(2)->GetName(), "Last");
    ASSERT_EQ(p->Views()->Count(), 1);
    TMapView* view = p->Views()->GetItem(0);
    // The view is named after the file without its extension.
    EXPECT_EQ(view->GetName(), "import");
    ASSERT_EQ(view->Displays()->Count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(view->Displays()->GetItem(i)->GetName(), top->GetItem(i)->GetName());
    TProject::Release(p);
}

// The class conversion belongs to the feature classes; the project's steps refuse without one,
// roll the database back when one fails and leave a saved 5.1 map when all succeed.
TEST_F(ProjectUpgradeTest, ConversionToTheProjectDatabase) {
    Projects().MainWindowHandle = 0;
    // Builds an unsaved version 3 map with two classes. The location is set because the map file
    // and the database, such as works.map and works.db, are made beside each other under that
    // name.
    const auto older = [&](const std::string& name) {
        TProject* p = new TProject;
        p->SetMapVersion(3);
        p->SetLocation((FDir / name).string());
        p->User();
        p->GeoFeatures()->New("A", TFeatureType::ftSymbol, false, nullptr);
        p->GeoFeatures()->New("B", TFeatureType::ftLines, false, nullptr);
        return p;
    };
    TProject* p = older("none.map");
    SetFeatureClassConversion(nullptr);
    EXPECT_THROW(p->UpgradeTarvik4(), EMapError);
    EXPECT_DOUBLE_EQ(p->MapVersion(), 3);
    EXPECT_FALSE(p->Upgrading());
    EXPECT_FALSE(fs::exists(FDir / "none.db")) << "refused before anything was made";
    TProject::Release(p);

    std::vector<std::string> converted;
    TProject* current = nullptr;
    // Writes through the project's own connection, so its table and rows belong to the upgrade's
    // transaction. It finds the project through current, which therefore has to be assigned before
    // UpgradeTarvik4 runs.
    SetFeatureClassConversion([&](TGeoFeature& f) {
        converted.push_back(f.GetName());
        auto* db = dynamic_cast<TTarvikSQLite*>(current->ProjectDB()->SQLConnection());
        db->Execute("CREATE TABLE IF NOT EXISTS converted (name TEXT)");
        db->Execute("INSERT INTO converted VALUES (?)", {f.GetName()});
        // Fails on the second class, after both rows were inserted, so the rollback has real work
        // to undo.
        if (f.GetName() == "B" && current->Location().find("fails") != std::string::npos)
            throw EMapError("cannot convert B");
    });
    current = older("fails.map");
    EXPECT_THROW(current->UpgradeTarvik4(), EMapError);
    EXPECT_EQ(converted, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(current->Upgrading()) << "left set after a failure";
    EXPECT_DOUBLE_EQ(current->MapVersion(), 3);
    auto* db = dynamic_cast<TTarvikSQLite*>(current->ProjectDB()->SQLConnection());
    EXPECT_FALSE(db->TableExists("converted")) << "rolled back";
    EXPECT_FALSE(db->InTransaction());
    TProject::Release(current);

    converted.clear();
    current = older("works.map");
    current->UpgradeTarvik4();
    EXPECT_EQ(converted, (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(current->Upgrading());
    EXPECT_DOUBLE_EQ(current->MapVersion(), 5.1);
    EXPECT_TRUE(fs::exists(FDir / "works.map"));
    EXPECT_TRUE(fs::exists(FDir / "works.db"));
    // Fetched anew, since the earlier pointer came from the project released above.
    db = dynamic_cast<TTarvikSQLite*>(current->ProjectDB()->SQLConnection());
    EXPECT_TRUE(db->TableExists("converted"));
    TProject::Release(current);
    // The conversion is global and the lambda refers to locals of this test, so leaving it
    // installed would let a later upgrade call into variables that no longer exist.
    SetFeatureClassConversion(DefaultFeatureClassConversion());
}

}  // namespace
}  // namespace tarvik
