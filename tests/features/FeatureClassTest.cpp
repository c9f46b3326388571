/*
 * Exercises feature classes as a tree that is mirrored in the project database. Tests build
 * classes with NewClass, add rows with SaveLine where they need them, and compare the tree under
 * Top() with m_classes, features and the f_ attribute tables. The rule behind most checks is that
 * a class and its database class change together: renaming, moving or deleting one carries over to
 * the row and the table of the other. Two tests release the project and open its file again, and
 * two count SQL statements to keep the cost of naming a class flat.
 */
#include "data/SQLiteTestSupport.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "geometry/WKB.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapDatabases.h"
#include "project/MapInterface.h"
#include "project/Project.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include "FeatureProjectFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using enum TFeatureType5;
using features_test::TFeatureProjectTest;

class FeatureClassTest : public TFeatureProjectTest {
protected:
    std::string Id(int64_t id) const { return std::to_string(id); }
};

// Open a project, walk its classes, iterate their entities, take bounds and geometry records.
TEST_F(FeatureClassTest, MainRoad) {
    TGeoFeature* utilities = Top()->NewGroup("Utilities", false);
    TGeoFeature* pipes = NewClass("Water pipes", {ft5Lines}, utilities->ChildFeatures());
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    const int64_t pipe = SaveLine(pipes, {{0, 0}, {4, 3}}, "P1");
    SaveLine(pipes, {{-2, 1}, {1, 1}}, "P2");
    const int64_t road = SaveLine(roads, {{10, 10}, {20, 12}}, "R1");
    Project->WriteProjectFile(true);
    const std::string path = MapPath();
    TProject::Release(Project);

    // The feature pointers above belonged to the released project, so utilities, roads and pipes
    // are looked up again in the new tree. The row ids pipe and road stay usable, as they come
    // from the database.
    Project = new TProject;
    ASSERT_TRUE(Project->OpenMAP(path));
    ASSERT_EQ(Top()->Count(), 2);
    utilities = Top()->GetItem(0);
    roads = Top()->GetItem(1);
    EXPECT_EQ(utilities->GetName(), "Utilities");
    EXPECT_TRUE(utilities->GetIsGroup());
    // The arrow, three bytes in UTF-8, separates the levels of a path, so this names the class
    // "Water pipes" inside "Utilities".
    pipes = Top()->GetByName("Utilities\xE2\x86\x92Water pipes", true);
    ASSERT_NE(pipes, nullptr);
    ASSERT_NE(pipes->TarvikClass(), nullptr);
    EXPECT_EQ(pipes->AttributeTableName(), "f_utilities_water_pipes");

    std::vector<std::string> keys;
    TEntityIterator it(utilities, true);
    // First and Next hand over ownership of each entity, and a null pointer ends the walk. The
    // group was given no lines of its own; both keys come from the class below it.
    for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) keys.push_back(e->GetKey());
    EXPECT_EQ(keys, (std::vector<std::string>{"P1", "P2"}));
    EXPECT_EQ(it.Count(), 2);
    // The lines (0,0)-(4,3) and (-2,1)-(1,1) together span x -2 to 4 and y 0 to 3. The road then
    // stretches the bounds of the whole tree to (-2, 0, 20, 12).
    EXPECT_EQ(it.BoundRect(), TDRect(-2, 0, 4, 3));
    EXPECT_EQ(utilities->GetEntityCount(true), 2);
    EXPECT_EQ(roads->GetBoundsRect(), TDRect(10, 10, 20, 12));
    EXPECT_EQ(Top()->BoundsRect(), TDRect(-2, 0, 20, 12));

    // The geometry record by id answers for the class and the classes below it only.
    std::unique_ptr<TWKBFeature> wkb = utilities->GetWKB(pipe);
    ASSERT_NE(wkb, nullptr);
    EXPECT_EQ(wkb->Key1, "P1");
    EXPECT_EQ(wkb->CoordinateCount, 2);
    EXPECT_EQ(utilities->GetWKB(road), nullptr);
    EXPECT_EQ(roads->GetWKB(0), nullptr);
}

TEST_F(FeatureClassTest, KeyStatementsQuoteTheKeyField) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    const int64_t id = SaveLine(roads, {{0, 0}, {1, 1}}, "12");
    // The class has no classes below it, so the IN list of the expected statements holds just this
    // one id.
    const std::string sub = std::to_string(roads->FeatureClassId());
    // The statements on f_roads need a row there with the same FeatureId, and the test adds it by
    // hand, since both the join and the UPDATE below depend on it.
    Sql("INSERT INTO f_roads (FeatureId) VALUES (" + Id(id) + ");");
    Sql("ALTER TABLE f_roads ADD COLUMN Code TEXT; UPDATE f_roads SET Code='C-1';");
    struct TCase {
        std::string KeyField, IdSQL, KeySQL;
    };
    // A FeatureId key is the id itself, so no statement is built for it. A field of features can
    // filter on class and Deleted directly, while a field of f_roads needs the join to reach those
    // columns. In the last case the quote inside the field name is doubled, which keeps the whole
    // text one column name.
    const TCase cases[] = {
        {"", "", ""},
        {"features.FeatureId", "", ""},
        {"Key1",
         R"(SELECT features.FeatureId FROM "features" WHERE "features"."Key1"=? AND features.Deleted IS NULL AND features.FeatureClassId IN ()" + sub + ")",
         R"(SELECT "features"."Key1" FROM "features" WHERE FeatureId=? AND FeatureClassId IN ()" + sub + ")"},
        {"f_roads.Code",
         R"(SELECT features.FeatureId FROM "f_roads" INNER JOIN features USING (FeatureId) WHERE "f_roads"."Code"=? AND features.Deleted IS NULL AND features.FeatureClassId IN ()" + sub + ")",
         R"(SELECT "f_roads"."Code" FROM "f_roads" WHERE FeatureId=?)"},
        {"f_roads.Code\" OR 1=1 --",
         R"(SELECT features.FeatureId FROM "f_roads" INNER JOIN features USING (FeatureId) WHERE "f_roads"."Code"" OR 1=1 --"=? AND features.Deleted IS NULL AND features.FeatureClassId IN ()" + sub + ")",
         R"(SELECT "f_roads"."Code"" OR 1=1 --" FROM "f_roads" WHERE FeatureId=?)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.KeyField);
        EXPECT_EQ(roads->GetIdFromKeySQL(c.KeyField), c.IdSQL);
        EXPECT_EQ(roads->GetKeyFromIdSQL(c.KeyField), c.KeySQL);
    }
    // Without a table prefix the field is looked for in features.
    EXPECT_EQ(roads->GetIdFromKey("Key1", "12"), id);
    EXPECT_EQ(roads->GetIdFromKey("f_roads.Code", "C-1"), id);
    EXPECT_EQ(roads->GetIdFromKey("FeatureId", Id(id)), id);
    // The quoted text is a valid name but not a column of f_roads, so the statement fails and
    // throws rather than matching every row.
    EXPECT_THROW(roads->GetIdFromKey("f_roads.Code\" OR 1=1 --", "x"), Exception);
    // A soft-deleted row is found by neither statement.
    std::unique_ptr<TEntity>(roads->GetEntity(id))->Delete(true);
    EXPECT_EQ(roads->GetIdFromKey("f_roads.Code", "C-1"), 0);
}

TEST_F(FeatureClassTest, CountsAndEmptinessIgnoreDeletedRows) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    EXPECT_TRUE(roads->IsEmpty());
    const int64_t a = SaveLine(roads, {{0, 0}, {1, 1}});
    SaveLine(roads, {{5, 5}, {6, 6}});
    EXPECT_EQ(roads->GetEntityCount(false), 2);
    roads->ProjectDatabase()->SyncRTree();  // what the idle handler does
    // This rectangle meets the line from (0,0) to (1,1) and misses the one from (5,5) to (6,6).
    EXPECT_EQ(roads->GetEntityCount(TDRect(0.5, 0.5, 2, 2), false), 1);
    EXPECT_EQ(roads->GetEntityCount(TDRect(6.5, 6.5, 7, 7), false), 0);
    // The rectangle meets the first line only at (1,1) and the second only at (5,5); a shared
    // corner is enough to count.
    EXPECT_EQ(roads->GetEntityCount(TDRect(1, 1, 5, 5), false), 2);  // edges touch
    EXPECT_EQ(Top()->GetEntityCount(), 2);
    std::unique_ptr<TEntity>(roads->GetEntity(a))->Delete(true);
    roads->ProjectDatabase()->SyncRTree();
    EXPECT_EQ(roads->GetEntityCount(false), 1);
    // The id of the second row was not kept, so the iterator fetches it; it has to pass over the
    // row just deleted.
    TEntityIterator it(roads, false);
    std::unique_ptr<TEntity> left(it.First());
    ASSERT_NE(left, nullptr);
    left->Delete(true);
    roads->ProjectDatabase()->SyncRTree();
    // Only rows flagged deleted are left: no entity, so the class is empty.
    EXPECT_EQ(Sql("SELECT count(*) FROM features;"), "2\n");
    EXPECT_TRUE(roads->IsEmpty());
    EXPECT_EQ(roads->GetEntityCount(false), 0);
}

TEST_F(FeatureClassTest, EmptyVacuumAndDelete) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    TGeoFeature* lanes = NewClass("Lanes", {ft5Lines}, roads->ChildFeatures());
    const int64_t kept = SaveLine(roads, {{0, 0}, {1, 1}});
    const int64_t gone = SaveLine(roads, {{2, 2}, {3, 3}});
    SaveLine(lanes, {{2, 2}, {3, 3}});
    ASSERT_NE(roads->AttributeTable(), nullptr);
    EXPECT_EQ(roads->AttributeTable()->TableName, "f_roads");
    // Attribute rows are added by hand for both roads, so that Vacuum has something to remove from
    // f_roads as well.
    Sql("INSERT INTO f_roads (FeatureId) VALUES (" + Id(kept) + "), (" + Id(gone) + ");");
    std::unique_ptr<TEntity>(roads->GetEntity(gone))->Delete(true);
    // Vacuum takes the flagged row out of both tables. Of the three saved rows, features keeps
    // two: the kept road and the lane.
    roads->Vacuum();
    EXPECT_EQ(Sql("SELECT FeatureId FROM f_roads;"), Id(kept) + "\n");
    EXPECT_EQ(Sql("SELECT count(*) FROM features;"), "2\n");

    // The count of zero in features includes the lane, so emptying a class also empties the
    // classes below it.
    roads->Empty(false);
    EXPECT_EQ(Sql("SELECT count(*) FROM features; SELECT count(*) FROM f_roads;"), "0\n0\n");
    EXPECT_TRUE(roads->IsEmpty());
    EXPECT_EQ(roads->GetBoundsRect(), TDRect());

    // The id is read before Delete because roads must not be used afterwards, and the queries
    // still need it.
    const int32_t classId = roads->FeatureClassId();
    roads->Delete();
    EXPECT_EQ(Top()->Count(), 0);
    // The second condition covers Lanes, which was a child of the deleted class; its table is
    // checked in the next query.
    EXPECT_EQ(Sql("SELECT count(*) FROM m_classes WHERE ClassId=" + std::to_string(classId) +
                  " OR ParentClassId=" + std::to_string(classId) + ";"),
              "0\n");
    EXPECT_EQ(Sql("SELECT count(*) FROM sqlite_master WHERE name IN ('f_roads', 'f_roads_lanes');"), "0\n");
}

TEST_F(FeatureClassTest, NewAvoidsTakenNamesAndLeftoverTables) {
    NewClass("Roads", {ft5Lines});
    // The lower-case name still blocks "Roads (2)", because names are compared without regard to
    // case, so the next class becomes "Roads (3)".
    Top()->Add()->SetName("roads (2)");
    EXPECT_EQ(NewClass("Roads", {ft5Lines})->GetName(), "Roads (3)");
    // A table left behind by a class that no longer exists is not adopted.
    Sql("CREATE TABLE f_rivers (FeatureId INTEGER PRIMARY KEY);");
    // No class is called Rivers, yet the leftover f_rivers table takes the name: class name and
    // table name move on together to "Rivers (2)" and f_rivers_2.
    TGeoFeature* rivers = NewClass("Rivers", {ft5Lines});
    EXPECT_EQ(rivers->GetName(), "Rivers (2)");
    EXPECT_EQ(rivers->TarvikClass()->AttributeTable, "f_rivers_2");
    // A class made from a database class keeps its name.
    TGeoFeature* again = Top()->NewFromDb(rivers->TarvikClass());
    EXPECT_EQ(again->GetName(), "Rivers (2)");
    // Tables are looked up, not looked for in the catalogue: a scan as long as the schema for
    // every new class made an import of thousands of folders quadratic.
    auto* connection = dynamic_cast<TSQLiteConnection*>(Project->ProjectDB()->SQLConnection());
    ASSERT_NE(connection, nullptr);
    // The counter is made after all the setup, so it sees only the statements of the one NewClass
    // call that follows.
    sqlite_test::TStatementCount counter(*connection);
    EXPECT_EQ(NewClass("Lakes", {ft5Lines})->GetName(), "Lakes");
    EXPECT_EQ(counter.CatalogueReads, 0);
}

// The names of a level's classes are counted once and then kept as the level changes: a class
// renamed, deleted or moved to another level leaves its name free at once, and a name given to
// a class by a rename is taken at once.
TEST_F(FeatureClassTest, FreeNamesFollowRenamesDeletionsAndMoves) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    TGeoFeature* rivers = NewClass("Rivers", {ft5Lines});
    TGeoFeature* ponds = NewClass("Ponds", {ft5Lines});
    TGeoFeature* water = Top()->NewGroup("Water", false);
    EXPECT_EQ(NewClass("Roads", {ft5Lines})->GetName(), "Roads (2)");
    roads->SetName("Streets");
    EXPECT_EQ(NewClass("Roads", {ft5Lines})->GetName(), "Roads") << "renamed away";
    // "streets" clashes with the renamed "Streets" despite the case; the new class keeps its own
    // spelling and gets the number.
    EXPECT_EQ(NewClass("streets", {ft5Lines})->GetName(), "streets (2)") << "renamed to";
    rivers->Delete();
    EXPECT_EQ(NewClass("Rivers", {ft5Lines})->GetName(), "Rivers") << "deleted";
    // Names are taken per level, so the move has two effects: "Ponds" becomes free at the top and
    // taken inside Water.
    ponds->SetCollection(water->ChildFeatures());
    EXPECT_EQ(NewClass("Ponds", {ft5Lines})->GetName(), "Ponds") << "moved away";
    EXPECT_EQ(NewClass("PONDS", {ft5Lines}, water->ChildFeatures())->GetName(), "PONDS (2)") << "moved in";
}

// The free name of a class is found with the same few statements however many classes of
// that name there are: not a query for each name taken ("Roads", "Roads (2)", ...).
TEST_F(FeatureClassTest, TheNthClassOfANameCostsNoQueryPerNameTaken) {
    auto* connection = dynamic_cast<TSQLiteConnection*>(Project->ProjectDB()->SQLConnection());
    ASSERT_NE(connection, nullptr);
    int statements[2] = {0, 0};
    int made = 0;
    for (int i = 0; i < 2; ++i) {
        // The first pass fills up to 10 classes and measures the 11th; the second goes on from 11
        // to 40 and measures the 41st.
        while (made < (i ? 40 : 10)) {
            NewClass("Roads", {ft5Lines});
            ++made;
        }
        // A new counter in each pass starts from zero and leaves out the classes made as filling.
        sqlite_test::TStatementCount counter(*connection);
        TGeoFeature* next = NewClass("Roads", {ft5Lines});
        statements[i] = int(counter.Statements);
        // Raised before the checks, so that made is the number of the class just created: the 11th
        // is "Roads (11)" with table f_roads_11, as the first one has no number.
        ++made;
        EXPECT_EQ(next->GetName(), "Roads (" + std::to_string(made) + ")");
        EXPECT_EQ(next->TarvikClass()->AttributeTable, "f_roads_" + std::to_string(made));
    }
    // Compared for equality, not against a limit: one query more per taken name would make the
    // second figure larger by 30.
    EXPECT_EQ(statements[1], statements[0]) << "the 11th class of the name, then the 41st";
}

TEST_F(FeatureClassTest, AttributeTableNames) {
    TGeoFeature* group = Top()->NewGroup("Utilities", false);
    struct TCase {
        std::string Name;
        bool InGroup;
        std::string Table;
    };
    // Names are put in lower case, a run of spaces and signs becomes one underscore (" & " gives
    // "_"), and such runs at either end are dropped. The name of the parent group goes in front,
    // and the UTF-8 bytes of a letter outside ASCII stay as they are.
    const TCase cases[] = {
        {"Roads & Tracks", false, "f_roads_tracks"},
        {"Water pipes", true, "f_utilities_water_pipes"},
        {"--Wells--", false, "f_wells"},
        {"M\xC3\xBChlen", false, "f_m\xC3\xBChlen"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGeoFeatures* where = c.InGroup ? group->ChildFeatures() : Top();
        TGeoFeature* f = NewClass(c.Name, {ft5Lines}, where);
        EXPECT_EQ(f->AttributeTableName(), c.Table);
        // The name looked for is the name the project database makes.
        EXPECT_EQ(f->TarvikClass()->MakeAttributeTableName(), c.Table);
    }
}

TEST_F(FeatureClassTest, CancelledBracketRollsBack) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    // The first bracket is opened on the whole collection and cancelled, the second on the class
    // and ended. The final count of 1 shows that only the second row was kept.
    Top()->BeginUpdate();
    SaveLine(roads, {{0, 0}, {1, 1}});
    Top()->CancelUpdate(false);
    EXPECT_EQ(Sql("SELECT count(*) FROM features;"), "0\n");
    roads->BeginUpdate();
    SaveLine(roads, {{0, 0}, {1, 1}});
    roads->EndUpdate();
    EXPECT_EQ(Sql("SELECT count(*) FROM features;"), "1\n");
}

TEST_F(FeatureClassTest, RenameAndLookups) {
    TGeoFeature* group = Top()->NewGroup("A", false);
    TGeoFeature* b = NewClass("B", {ft5Lines}, group->ChildFeatures());
    TGeoFeature* c = NewClass("C", {ft5Lines}, b->ChildFeatures());
    // Found without regard to case, one level below the top, inside group A.
    EXPECT_EQ(Top()->GetByName("b", true), b);
    EXPECT_EQ(Top()->GetByName("C", true), nullptr);  // two levels down
    // The literals are split because a hex escape runs on as long as hex digits follow: B or C
    // directly after \x92 would be read as part of the escape.
    EXPECT_EQ(Top()->GetByName("A\xE2\x86\x92" "B\xE2\x86\x92" "C", true), c);
    // A path that starts with the separator has nothing before it to name a first level, so
    // nothing is found.
    EXPECT_EQ(Top()->GetByName("\xE2\x86\x92" "B", true), nullptr);
    // Unlike the search by plain name, the one by class id reaches down two levels; with false it
    // stays on the top level.
    EXPECT_EQ(Top()->GetByFeatureClassId(c->FeatureClassId(), true), c);
    EXPECT_EQ(Top()->GetByFeatureClassId(c->FeatureClassId(), false), nullptr);
    EXPECT_EQ(Top()->GetGeoFeatureById(c->GetId()), c);
    b->SetName("Bee");
    EXPECT_EQ(b->TarvikClass()->Name, "Bee");
    EXPECT_EQ(Sql("SELECT ClassName FROM m_classes WHERE ClassId=" + std::to_string(b->FeatureClassId()) + ";"),
              "Bee\n");
    // The table name holds the whole path, so renaming B also renames the table of its child C to
    // f_a_bee_c.
    EXPECT_EQ(Sql("SELECT count(*) FROM sqlite_master WHERE name='f_a_bee_c';"), "1\n");
}

TEST_F(FeatureClassTest, MovingAClassMovesItsDatabaseClass) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    TGeoFeature* lanes = NewClass("Lanes", {ft5Lines}, roads->ChildFeatures());
    ASSERT_EQ(lanes->TarvikClass()->AttributeTable, "f_roads_lanes");
    lanes->SetCollection(Top());
    EXPECT_EQ(lanes->ParentFeature(), nullptr);
    EXPECT_EQ(Top()->Count(), 2);
    // Class 1 is the parent of top-level classes in the database. With Roads gone from the path,
    // f_roads_lanes becomes f_lanes.
    EXPECT_EQ(Sql("SELECT ParentClassId, AttributeTable FROM m_classes WHERE ClassId=" +
                  std::to_string(lanes->FeatureClassId()) + ";"),
              "1|f_lanes\n");
    // The table object of the class has to follow too, or later reads would ask for a table that
    // no longer has that name.
    ASSERT_NE(lanes->AttributeTable(), nullptr);
    EXPECT_EQ(lanes->AttributeTable()->TableName, "f_lanes");
}

TEST_F(FeatureClassTest, MissingDatabaseIsMadeWithOneClassPerFeatureClass) {
    TGeoFeature* group = Top()->NewGroup("Utilities", false);
    NewClass("Pipes", {ft5Lines}, group->ChildFeatures());
    NewClass("Roads", {ft5Lines, ft5Points});
    Project->WriteProjectFile(true);
    TProject::Release(Project);
    // Clears the pointer to the released project until the new one is made, so that nothing uses
    // it if a step in between fails.
    Project = nullptr;
    std::filesystem::remove(DbPath());
    // Not every side file needs to exist: removing a missing path just returns false.
    for (const char* side : {"p.f2d", "p.q2d", "p.db-log"}) std::filesystem::remove(FDir / side);
    // The answer has to be scripted before OpenMAP, which asks the question when it does not find
    // the database.
    FUI.AnswerMessage(mrNo);  // do not look for the database elsewhere
    Project = new TProject;
    ASSERT_TRUE(Project->OpenMAP(MapPath()));
    // Each class is listed with its parent's name. The group gets a class like the others, and the
    // order by id shows that Utilities was made before Pipes, which needs its parent's id.
    EXPECT_EQ(Sql("SELECT c.ClassName, p.ClassName FROM m_classes c JOIN m_classes p ON p.ClassId=c.ParentClassId "
                  "WHERE c.ClassTypeId=1 AND c.ParentClassId IS NOT NULL ORDER BY c.ClassId;"),
              "Utilities|Feature\nPipes|Utilities\nRoads|Feature\n");
    TGeoFeature* roads = Top()->GetByName("Roads", false);
    ASSERT_NE(roads, nullptr);
    // The database was deleted, so the allowed types can only have come from the project file.
    EXPECT_EQ(roads->GetAllowedTypes(), (TFeatureTypes5{ft5Lines, ft5Points}));
    EXPECT_NE(roads->TarvikClass(), nullptr);
}

}  // namespace
}  // namespace tarvik
