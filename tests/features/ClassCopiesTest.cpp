// Entities copied between feature classes: the kinds a class accepts, the bulk copy of the older
// store with its duplicate question, the similar-tables rule, merging a group, copies and moves
// between database classes of two projects, deleting a selection, and the conversion of an
// older-store project into the project database (read back with the sqlite3 shell).
#include "OlderProjectSupport.h"

#include "crs/CoordSystems.h"
#include "crs/Projections.h"
#include "drawing/Selections.h"
#include "features/ClassCopies.h"
#include "geometry/SymbolCoordList.h"
#include "platform/rtl/Assert.h"
#include "project/MapInterface.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"

#include "support/FixturePaths.h"

#include <cmath>
#include <fstream>
#include <map>

namespace tarvik::features_test {
namespace {

using enum TFeatureType5;

// The fixture works on two stores at once: older projects come from NewOlderProject, and classes
// of the database project from NewClass. Tests read results back through entities, or with the
// sqlite3 shell where the stored rows themselves matter.
class ClassCopiesTest : public TOlderProjectTest {
protected:
    void TearDown() override {
        // Tests install lambdas that capture their local variables by reference. Those locals are
        // gone once the test body returns, so the asker has to be cleared before the base class
        // tears the projects down, or a later question would call into dead stack memory.
        SetDuplicateFeatureAsker(nullptr);
        TOlderProjectTest::TearDown();
    }
    // The keys of a class's entities with the first point's X.
    static std::map<std::string, double> Keys(TGeoFeature* f) {
        // The first point's X works as a fingerprint: tests give each version of an entity its own
        // X, so the map tells which version survived under a key. Entries with equal keys would
        // collapse into one, and an entity without points cannot be read here.
        std::map<std::string, double> keys;
        TEntityIterator it(f, false);
        // The iterator hands out entities the caller must delete. Each reset frees the previous
        // one after the next has been fetched, and a null result ends the walk.
        for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next()))
            keys[e->GetKey()] = e->PointList()->GetPoint(0).X;
        return keys;
    }
};

TEST_F(ClassCopiesTest, AcceptedKinds) {
    TProject* old = NewOlderProject();
    TGeoFeatures* top = old->GeoFeatures();
    TGeoFeature* symbols = top->New("Symbols", TFeatureType::ftSymbol, false, nullptr);
    TGeoFeature* lines = top->New("Lines", TFeatureType::ftLines, false, nullptr);
    TGeoFeature* areas = top->New("Areas", TFeatureType::ftArea, false, nullptr);
    TGeoFeature* pictures = top->New("Pictures", TFeatureType::ftPicture, false, nullptr);
    TGeoFeature* texts = top->New("Texts", TFeatureType::ftText, false, nullptr);
    TGeoFeature* group = top->NewGroup("Group", false);
    // Named like the top-level Lines class on purpose. Copying top-level Lines into the group is
    // therefore decided by this child, while offering this child to its own group resolves to the
    // same class and is refused. Symbols has no namesake in the group and is accepted.
    TGeoFeature* groupLines = group->ChildFeatures()->New("Lines", TFeatureType::ftLines, false, nullptr);
    TGeoFeature* dbLines = NewClass("Roads", {ft5Lines});
    TGeoFeature* dbPoints = NewClass("Wells", {ft5Points});
    TGeoFeature* dbPolygons = NewClass("Parcels", {ft5Polygons});
    // Target is the receiving class. The relation is not symmetric: a symbol class takes lines,
    // but a lines class refuses symbols, so the table holds both directions.
    struct TCase {
        TGeoFeature* Target;
        TGeoFeature* From;
        bool Accepts;
    } cases[] = {
        // the older store: by the kinds the target takes
        {symbols, lines, true},
        {lines, symbols, false},
        {areas, pictures, true},
        {lines, areas, true},
        {areas, lines, false},
        // a group: its child named like the source decides, and never takes the source itself
        {group, lines, true},
        {group, groupLines, false},
        {group, symbols, true},
        // a database class and an older project's class: by the older class's kind
        {dbLines, lines, true},
        {dbLines, symbols, false},
        {dbPoints, texts, true},
        {dbPolygons, areas, true},
        // two database classes: the kinds they share
        {dbPoints, dbLines, false},
        {dbLines, dbLines, true},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.Target->CanAccept(c.From), c.Accepts) << c.Target->GetPath() << " <- " << c.From->GetPath();
    // The accepted kinds are wider than what CanAccept grants between two database classes. Wells
    // lists ft5Lines here, yet the table above has it refuse Roads, because for that pair only the
    // kinds both classes hold count.
    EXPECT_EQ(dbPoints->GetAcceptTypes(), (TFeatureTypes5{ft5Points, ft5Lines, ft5Polygons, ft5Raster}));
    EXPECT_EQ(dbLines->GetAcceptTypes(), (TFeatureTypes5{ft5Lines, ft5Polygons}));
    EXPECT_EQ(dbPolygons->GetAcceptTypes(), (TFeatureTypes5{ft5Polygons, ft5Raster}));
    TDupAction dup = TDupAction::dupAsk;
    files::TUserAction attribs = files::uaAsk, images = files::uaAsk, overwrite = files::uaAsk;
    try {
        // The symbol is created but not saved, so the refusal has to come from its kind and not
        // from anything stored.
        std::unique_ptr<TEntity> e(symbols->CreateEntity("S1"));
        dbLines->CopyEntity(e.get(), dup, attribs, images, overwrite, "", false, false);
        // Reached only when CopyEntity returns normally. Without this line a copy that wrongly
        // succeeded would pass the test unnoticed.
        ADD_FAILURE() << "a lines class took a symbol";
    } catch (const EMapError& e) {
        // The message names the receiving class but the kind of the source, so the expected text
        // takes the kind from the symbols class.
        EXPECT_EQ(e.Message(), "Feature class \"Roads\" cannot accept features of type " + symbols->FeatureTypeStr());
    }
}

TEST_F(ClassCopiesTest, SimilarLinkedTables) {
    struct TCase {
        // The rows fit one rule: the shared count must be more than half of the larger table. 4 of
        // 6 passes, exactly half (3 of 6, 1 of 2) does not. The first row shows that being over
        // half of the smaller side, 3 of 5, is not enough, and the third that the larger side may
        // be the source.
        int Source, Target, Shared;
        bool Similar;
    } cases[] = {{5, 6, 3, false}, {6, 6, 3, false}, {6, 5, 4, true}, {6, 6, 4, true}, {1, 1, 1, true}, {2, 2, 1, false}};
    for (const TCase& c : cases)
        EXPECT_EQ(LinkedTablesSimilar(c.Source, c.Target, c.Shared), c.Similar) << c.Source << " " << c.Target << " " << c.Shared;
}

// The older store asks about each duplicate key; "All" answers the rest of the copy, Cancel ends
// it and is handed back.
TEST_F(ClassCopiesTest, OlderStoreCopyAsksAboutDuplicates) {
    TProject* old = NewOlderProject();
    TGeoFeature* from = old->GeoFeatures()->New("From", TFeatureType::ftLines, false, nullptr);
    TGeoFeature* to = old->GeoFeatures()->New("To", TFeatureType::ftLines, false, nullptr);
    // Source entities have X equal to their key (1, 2, 3). The target's own 2 and 3 lie at 102 and
    // 103, so a replaced entity can be told from a kept one by X alone.
    for (int k = 1; k <= 3; ++k) SaveParts(from, {{{double(k), 0}, {double(k), 9}}}, std::to_string(k));
    for (int k = 2; k <= 3; ++k) SaveParts(to, {{{100.0 + k, 0}, {100.0 + k, 9}}}, std::to_string(k));

    struct TAnswer {
        TDupAction Action;
        bool All;
    };
    std::vector<TAnswer> script;
    std::vector<std::string> asked;
    // The return value settles the current duplicate, while Answer is the standing answer for the
    // rest of the copy and is written only for an "All" reply. Each question is logged first, so
    // its position in the log picks the scripted reply. A question beyond the script makes at()
    // throw, which fails the test.
    SetDuplicateFeatureAsker([&](const std::string& Key, const std::string& Feature, TDupAction& Answer) {
        asked.push_back(Feature + ":" + Key);
        const TAnswer a = script.at(asked.size() - 1);
        if (a.All) Answer = a.Action;
        return a.Action;
    });

    // One scripted reply for two duplicates: key 2 is asked about, and its "All" must also settle
    // key 3. A second question would run past the script.
    script = {{TDupAction::dupReplace, true}};
    TDupAction dup = TDupAction::dupAsk;
    files::TUserAction tables = files::uaAsk, projection = files::uaAsk, images = files::uaAsk, overwrite = files::uaAsk;
    // The third argument chooses between copy (false) and move (true). The answers go in as
    // variables because the copy changes them: dup is checked afterwards.
    to->CopyEntities(from, true, false, dup, tables, projection, images, overwrite);
    EXPECT_EQ(asked, (std::vector<std::string>{"To:2"})) << "asked once";
    EXPECT_EQ(dup, TDupAction::dupReplace);
    // Keys 2 and 3 now have X 2 and 3 where they had 102 and 103, so both were replaced, and key 1
    // was added without a question.
    EXPECT_EQ(Keys(to), (std::map<std::string, double>{{"1", 1}, {"2", 2}, {"3", 3}}));

    TGeoFeature* other = old->GeoFeatures()->New("Other", TFeatureType::ftLines, false, nullptr);
    SaveParts(other, {{{50, 0}, {50, 9}}}, "2");
    // The log's size is also the index into the script, so it must start from zero again for the
    // second scenario.
    asked.clear();
    // All is false, so the asker does not write Answer. The dupCancel found in dup afterwards was
    // put there by the copy itself, which is how a caller learns that it ended early.
    script = {{TDupAction::dupCancel, false}};
    dup = TDupAction::dupAsk;
    other->CopyEntities(from, true, false, dup, tables, projection, images, overwrite);
    EXPECT_EQ(dup, TDupAction::dupCancel);
    // Cancelling does not undo what was done: key 1 was copied before the question and stays. Key
    // 2 keeps its own X of 50, and key 3 was never reached.
    EXPECT_EQ(Keys(other), (std::map<std::string, double>{{"1", 1}, {"2", 50}})) << "stopped at the duplicate";
    EXPECT_EQ(Keys(from).size(), 3u) << "a copy leaves the source";
}

TEST_F(ClassCopiesTest, MergeGroup) {
    TProject* old = NewOlderProject();
    TGeoFeature* mixed = old->GeoFeatures()->NewGroup("Mixed", false);
    mixed->ChildFeatures()->New("A", TFeatureType::ftLines, false, nullptr);
    mixed->ChildFeatures()->New("B", TFeatureType::ftSymbol, false, nullptr);
    // CanMerge answers in advance what MergeGroup enforces by throwing; both are checked, since a
    // caller may skip the question.
    EXPECT_FALSE(mixed->CanMerge());
    try {
        mixed->MergeGroup();
        ADD_FAILURE() << "merged classes of two kinds";
    } catch (const EMapError& e) {
        EXPECT_EQ(e.Message(), "All features in Mixed must be of the same type in order to merge.");
    }
    // A refused merge must leave the group as it was, with both children in place, so the kinds
    // have to be checked before anything is moved.
    EXPECT_TRUE(mixed->GetIsGroup());
    EXPECT_EQ(mixed->ChildFeatures()->Count(), 2);

    TGeoFeature* roads = old->GeoFeatures()->NewGroup("Roads", false);
    TGeoFeature* a = roads->ChildFeatures()->New("Main", TFeatureType::ftLines, false, nullptr);
    TGeoFeature* b = roads->ChildFeatures()->New("Minor", TFeatureType::ftLines, false, nullptr);
    SaveParts(a, {{{1, 0}, {1, 9}}}, "M1");
    SaveParts(b, {{{2, 0}, {2, 9}}}, "N1");
    EXPECT_TRUE(roads->CanMerge());
    // A successful merge turns the group itself into a plain class. Its children disappear and
    // their entities, M1 and N1, are found directly in the former group under unchanged keys.
    roads->MergeGroup();
    EXPECT_FALSE(roads->GetIsGroup());
    EXPECT_EQ(roads->ChildFeatures()->Count(), 0);
    EXPECT_EQ(Keys(roads), (std::map<std::string, double>{{"M1", 1}, {"N1", 2}}));
}

// Between database classes the rows travel through the project database: a copy into another
// project arrives whole, a move into another project is refused.
TEST_F(ClassCopiesTest, DatabaseClassesOfTwoProjects) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    SaveLine(roads, {{0, 0}, {5, 5}}, "R1");
    SaveLine(roads, {{1, 0}, {6, 5}}, "R2");
    auto* second = new TProject;
    // The fixture's list gets the pointer before the first assertion, because a failing ASSERT
    // returns from the test at once and the local pointer would be lost.
    FOlder.push_back(second);
    ASSERT_TRUE(second->New((FDir / "second.map").string()));
    TGeoFeature* target = second->GeoFeatures()->New("Roads", TFeatureTypes5{ft5Lines}, nullptr);
    target->CopyEntities(roads, true, false);
    // The shell opens the database file on its own connection and so sees only committed rows. The
    // count through the class below checks the program's own view of the same copy.
    EXPECT_EQ(sqlite_test::Shell((FDir / "second.db").string(), "SELECT Key1 FROM features ORDER BY Key1;"), "R1\nR2\n");
    EXPECT_EQ(target->GetEntityCount(false), 2);
    try {
        target->CopyEntities(roads, true, true);
        ADD_FAILURE() << "moved between projects";
    } catch (const EAssertionFailed& e) {
        // This refusal is a failed assertion, not the EMapError that an unsuitable kind raises, so
        // code that catches only EMapError would not handle it.
        EXPECT_EQ(std::string(e.what()), "Assertion failure (MapInterface)");
    }
    // The refused move must not have removed anything from the source: both rows are still there,
    // and the moves below depend on them.
    EXPECT_EQ(roads->GetEntityCount(false), 2);

    // Within one project a move takes the rows across, one entity or the whole class.
    TGeoFeature* streets = NewClass("Streets", {ft5Lines});
    std::unique_ptr<TEntity> r1(roads->GetEntity(std::string("R1")));
    ASSERT_NE(r1, nullptr);
    // R1 goes alone first, so the class move that follows has only R2 left to take and must add it
    // beside the row already in Streets.
    r1->MoveTo(streets, false);
    EXPECT_EQ(Keys(streets).size(), 1u);
    streets->CopyEntities(roads, true, true);
    EXPECT_EQ(roads->GetEntityCount(false), 0);
    EXPECT_EQ(streets->GetEntityCount(false), 2);
}

// A copy into a project on another system converts every vertex (as cs2cs does) and computes
// the metrics anew; a line keeps no area.
TEST_F(ClassCopiesTest, CopyIntoAProjectOnAnotherSystemConverts) {
    // Each pair holds the same place in both systems: first is what goes into the source line,
    // second is what the copy should contain.
    std::vector<std::pair<TDPoint, TDPoint>> points;  // longitude/latitude, UTM zone 33N
    {
        std::ifstream in(FixturePath("features/wgs84_utm33.txt"));
        TDPoint ll, utm;
        while (in >> ll.X >> ll.Y >> utm.X >> utm.Y) points.emplace_back(ll, utm);
    }
    // The line needs two points. A fixture file that is absent or unreadable leaves the vector
    // empty, and the test stops here instead of indexing past its end.
    ASSERT_GE(points.size(), 2u);
    Project->SetProjection(Project->WGS84());
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    SaveLine(roads, {points[0].first, points[1].first}, "R1");
    auto* second = new TProject;
    FOlder.push_back(second);
    ASSERT_TRUE(second->New((FDir / "utm.map").string()));
    TProjectionPtr<TCustomProjection> utm;
    {
        TCoordSystems& all = GlobalCoordSystems();
        all.LoadIfEmpty();
        // The loop ends at the first match because utm is then set. The projection is created by
        // its method's name and only then takes over the parameters of the listed system. With no
        // match utm stays null and the assertion below stops the test.
        for (int i = 0; i < all.Count() && !utm; ++i)
            if (all.Items(i)->EPSG == 32633) {
                utm = CreateProjectionByName(second, all.Items(i)->Projection);
                utm->Assign(all.Items(i));
            }
    }
    ASSERT_NE(utm, nullptr);
    second->SetProjection(utm.get());
    TGeoFeature* target = second->GeoFeatures()->New("Roads", TFeatureTypes5{ft5Lines}, nullptr);
    target->CopyEntities(roads, true, false);
    std::unique_ptr<TEntity> e(target->GetEntity(std::string("R1")));
    ASSERT_NE(e, nullptr);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(e->PointList()->GetPoint(i).X, points[size_t(i)].second.X, 0.01) << i;
        EXPECT_NEAR(e->PointList()->GetPoint(i).Y, points[size_t(i)].second.Y, 0.01) << i;
    }
    // The expected length is the plane distance between the two converted points, so it is
    // measured in the target's coordinates and not in the degrees of the source.
    const double length = std::hypot(points[1].second.X - points[0].second.X, points[1].second.Y - points[0].second.Y);
    // The shell separates columns with a bar, and IS NULL gives 1 for a missing area. The row
    // therefore begins with "1|", and the length is parsed from the third character on.
    const std::string row = sqlite_test::Shell((FDir / "utm.db").string(), "SELECT Area IS NULL, Length FROM features;");
    EXPECT_EQ(row.substr(0, 2), "1|");
    EXPECT_NEAR(std::stod(row.substr(2)), length, 0.05);
    utm.reset();
}

TEST_F(ClassCopiesTest, DeleteSelectionsTakesOnlyTheClassesOwn) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    TGeoFeature* rivers = NewClass("Rivers", {ft5Lines});
    const int64_t road = SaveLine(roads, {{0, 0}, {5, 5}}, "R1");
    const int64_t river = SaveLine(rivers, {{1, 0}, {6, 5}}, "V1");
    TSelections selection(Project);
    selection.Add(roads, road);
    selection.Add(rivers, river);
    // The selection holds one item of each class. Roads deletes its own row and also takes that
    // item out of the selection, while the Rivers item and its row stay.
    roads->DeleteSelections(selection);
    ASSERT_EQ(selection.Count(), 1);
    EXPECT_EQ(selection.GetItem(0)->GeoFeature(), rivers);
    EXPECT_EQ(roads->GetEntityCount(false), 0);
    EXPECT_EQ(rivers->GetEntityCount(false), 1);
}

// An older-store project converted into the project database: one row per entity with its key,
// the symbol's angle to two decimals, no length or area for a point, a text's text as label, the
// R-tree filled, and a text class turned into a points class.
TEST_F(ClassCopiesTest, OlderProjectConvertsIntoTheProjectDatabase) {
    TProject* old = NewOlderProject("older");
    TGeoFeature* wells = old->GeoFeatures()->New("Wells", TFeatureType::ftSymbol, false, nullptr);
    TGeoFeature* roads = old->GeoFeatures()->New("Roads", TFeatureType::ftLines, false, nullptr);
    TGeoFeature* names = old->GeoFeatures()->New("Names", TFeatureType::ftText, false, nullptr);
    {
        std::unique_ptr<TEntity> e(wells->CreateEntity("W1"));
        // PointList gives the general list type; the angle can be set only through the symbol
        // list, so a wrong kind of list has to stop the test here.
        auto* list = dynamic_cast<TSymbolCoordList*>(e->PointList());
        ASSERT_NE(list, nullptr);
        list->PutXY(10, 20, 0);
        list->SetAngle(0, 12.3456);
        e->Save(true, false, false, true);
        e->Index();
    }
    // Each line runs 3 across and 4 up, so its length is exactly 5, the value the converted row of
    // R0 is checked against.
    for (int i = 0; i < 12; ++i) SaveParts(roads, {{{double(i), 0}, {double(i) + 3, 4}}}, "R" + std::to_string(i));
    {
        std::unique_ptr<TEntity> e(names->CreateEntity("N1"));
        auto* list = dynamic_cast<TTextCoordList*>(e->PointList());
        ASSERT_NE(list, nullptr);
        list->PutTextXY(5, 5, 0, "Hill");
        e->Save(true, false, false, true);
        e->Index();
    }
    old->UpgradeTarvik4();
    const std::string db = (FDir / "older.db").string();
    EXPECT_EQ(sqlite_test::Shell(db, "SELECT C.ClassName, count(*) FROM features F JOIN m_classes C ON "
                                     "F.FeatureClassId=C.ClassId GROUP BY C.ClassName ORDER BY 1;"),
              "Names|1\nRoads|12\nWells|1\n");
    // Both IS NULL columns print 1, since a point has neither length nor area. The angle 12.3456
    // is stored as 12.35.
    EXPECT_EQ(sqlite_test::Shell(db, "SELECT Key1, Orientation, Length IS NULL, Area IS NULL, Easting, Northing "
                                     "FROM features WHERE Key1 IN ('W1');"),
              "W1|12.35|1|1|10|20\n");
    // Two statements in one call print their rows one after the other: the label row of N1, then
    // the row of R0, whose orientation is 0.
    EXPECT_EQ(sqlite_test::Shell(db, "SELECT Label, Orientation FROM features WHERE Key1='N1'; "
                                     "SELECT Orientation, Length FROM features WHERE Key1='R0';"),
              "Hill|0\n0|5\n");
    // The class pointers obtained before the conversion are still used here. The count is asked
    // both of the class and of its database layer, and the two must agree.
    EXPECT_EQ(roads->GetEntityCount(false), 12);
    EXPECT_EQ(roads->TarvikClass()->Layer().GetFeatureCount(false), 12);
    EXPECT_EQ(names->GetAllowedTypes(), TFeatureTypes5{ft5Points});
    EXPECT_DOUBLE_EQ(old->MapVersion(), 5.1);
}

}  // namespace
}  // namespace tarvik::features_test
