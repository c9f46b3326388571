// Bulk key rewrites on classes of the project database: new keys from a column of a linked
// table, text replaced in every key, and renumbered copies with their key log.
#include "TableTestSupport.h"

#include "features/Entities.h"

#include <map>

namespace tarvik::features_test {
namespace {

using enum TFeatureType5;

class KeyMaintenanceTest : public TTableProjectTest {
protected:
    // Key -> first point's X of every entity of f (and its child classes with Recurse).
    static std::map<std::string, double> Keys(TGeoFeature* f, bool Recurse = false) {
        std::map<std::string, double> keys;
        TEntityIterator it(f, Recurse);
        for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next()))
            keys[e->GetKey()] = e->PointList()->GetPoint(0).X;
        return keys;
    }
};

TEST(KeyText, Replacement) {
    struct TCase {
        const char *Key, *What, *With;
        TReplaceFlags Flags;
        const char* Expected;
    } cases[] = {
        {"A-1-2", "-", "", rfReplaceAll, "A12"},
        {"A-1-2", "-", "", 0, "A1-2"},
        {"aXbx", "x", "_", rfReplaceAll, "aXb_"},
        {"aXbx", "x", "_", rfReplaceAll | rfIgnoreCase, "a_b_"},
        {"aXbx", "x", "_", rfIgnoreCase, "a_bx"},
        {"abc", "", "z", rfReplaceAll, "abc"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ReplaceKeyText(c.Key, c.What, c.With, c.Flags), c.Expected) << c.Key << " " << c.What;
}

TEST_F(KeyMaintenanceTest, ReplaceKeysWalksDatabaseClassesAndTheirChildren) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    TGeoFeature* minor = NewClass("Minor", {ft5Lines}, roads->ChildFeatures());
    SaveLine(roads, {{1, 0}, {1, 1}}, "A-1-2");
    SaveLine(roads, {{2, 0}, {2, 1}}, "B");
    SaveLine(minor, {{3, 0}, {3, 1}}, "C-3");
    roads->ReplaceKeys("-", "", rfReplaceAll);
    EXPECT_EQ(Keys(roads, true), (std::map<std::string, double>{{"A12", 1}, {"B", 2}, {"C3", 3}}));
    roads->ReplaceKeys("1", "-", 0);
    EXPECT_EQ(Keys(roads), (std::map<std::string, double>{{"A-2", 1}, {"B", 2}}));
}

// A detail table over the project database whose rows name entities of the class.
static TMapTable* RenamesTable(TGeoFeature* Roads, TSQLConnection* Db) {
    Db->Execute("CREATE TABLE renames (OldKey TEXT, Num INTEGER)");
    // A row naming no entity is passed over without a word.
    Db->Execute("INSERT INTO renames VALUES ('R1', 12), ('nobody', 5)");
    TMapTable* renames = Roads->DetailTables()->New("Renames");
    renames->SetTableName("renames");
    renames->SetIndexFieldNames("OldKey");
    return renames;
}

// The class of the project database used to answer that it held none of the table's keys.
TEST_F(KeyMaintenanceTest, ChangeKeysFromATableColumn) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    SaveLine(roads, {{1, 0}, {1, 1}}, "R1");
    SaveLine(roads, {{2, 0}, {2, 1}}, "R2");
    TMapTable* renames = RenamesTable(roads, ProjectConnection());
    roads->ChangeKeys(renames, "Num", "A-", "/x", nullptr);
    EXPECT_EQ(Keys(roads), (std::map<std::string, double>{{"A-12/x", 1}, {"R2", 2}}));
    EXPECT_TRUE(FUI.Prompts().empty());
}

// The database copies the row with its old key; the new one is given to the copy afterwards.
TEST_F(KeyMaintenanceTest, ChangeKeysCopiesIntoAnotherClass) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    TGeoFeature* copies = NewClass("Copies", {ft5Lines});
    SaveLine(roads, {{1, 0}, {1, 1}}, "R1");
    SaveLine(roads, {{2, 0}, {2, 1}}, "R2");
    TMapTable* renames = RenamesTable(roads, ProjectConnection());
    // Into another class: copies under the new keys, the source unchanged.
    roads->ChangeKeys(renames, "Num", "A-", "", copies);
    EXPECT_EQ(Keys(copies), (std::map<std::string, double>{{"A-12", 1}}));
    EXPECT_EQ(Keys(roads), (std::map<std::string, double>{{"R1", 1}, {"R2", 2}}));
}

TEST_F(KeyMaintenanceTest, RenumberKeysInIdOrderWithTheKeyLog) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    TGeoFeature* target = NewClass("Numbered", {ft5Lines});
    SaveLine(roads, {{1, 0}, {1, 1}}, "d");
    SaveLine(roads, {{2, 0}, {2, 1}}, "c");
    const int64_t gone = SaveLine(roads, {{3, 0}, {3, 1}}, "b");
    SaveLine(roads, {{4, 0}, {4, 1}}, "a");
    std::unique_ptr<TEntity>(roads->GetEntity(gone))->Delete(true);
    TSQLConnection* db = ProjectConnection();
    db->Execute("CREATE TABLE notes (Note TEXT)");
    db->Execute("CREATE TABLE keylog (OldKey TEXT, NewKey TEXT)");
    // The first detail table with both columns receives the log.
    TMapTable* notes = target->DetailTables()->New("Notes");
    notes->SetTableName("notes");
    TMapTable* log = target->DetailTables()->New("Key log");
    log->SetTableName("keylog");

    roads->RenumberKeys(target, 100);
    EXPECT_EQ(Keys(target), (std::map<std::string, double>{{"100", 1}, {"101", 2}, {"102", 4}}));
    EXPECT_EQ(Keys(roads).size(), 3u) << "the source stays as it was";
    EXPECT_EQ(Sql("SELECT OldKey || '>' || NewKey FROM keylog ORDER BY rowid;"), "d>100\nc>101\na>102\n");
}

}  // namespace
}  // namespace tarvik::features_test
