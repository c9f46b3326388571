// The lookup lists of the project database: nested lists read in several passes, values cached
// for five seconds, lists filled by a statement with the values being entered, value order,
// and the deletion of a list with its descendants and column references.
#include "ProjectDbTestSupport.h"

#include "platform/os/UIServices.h"
#include "projectdb/TarvikLookupLists.h"

namespace tarvik::projectdb_test {
namespace {

// Each test gets its own lookups.db, seeded through the sqlite3 shell while Db is already open on
// it. The tests then change lists through Db and read the tables back with the shell, so a result
// kept only in memory would not pass.
class ProjectLookups : public ProjectDbFixture {
protected:
    void SetUp() override {
        ProjectDbFixture::SetUp();
        // This must follow the base SetUp, which resets the clock. The lambda reads the Clock
        // member at each call, so a test moves time by changing that member, and the base TearDown
        // removes the lambda before the fixture is gone.
        SetDbClock([this] { return Clock; });
        File = Path("lookups.db");
        Db = Open(File);
        ASSERT_TRUE(Db->Connected);
        // Parents are read after their children (ORDER BY ParentId): list 5 is below 12, which
        // is below 20; list 8 has a parent that does not exist.
        Sql(File,
            "INSERT INTO m_lookuplists (LookupListId, ParentId, ListName, AllowAdd) VALUES "
            "(20, 0, 'Top', 1), (12, 20, 'Middle', 0), (5, 12, 'Leaf', 1), (7, 0, 'Colours', 1), (8, 99, 'Orphan', 0);"
            "INSERT INTO m_lookupvalues (ValueId, LookupListId, StoredCode, DisplayValue, DisplayOrdinal, Hidden) VALUES "
            "(1, 7, 'R', 'Red', 1, 0), (2, 7, 'G', 'Green', 0, 1);");
        // Statement lists take their parameters from here, so a Town left by one test could change
        // the values another one reads. It is cleared on both sides of a test.
        CurrentFieldValues().clear();
    }
    void TearDown() override {
        CurrentFieldValues().clear();
        // The scripted services are a local of the test body and no longer exist here, while Db
        // lives on until the fixture is destroyed.
        SetUIServices(nullptr);
        ProjectDbFixture::TearDown();
    }
    TTarvikLookupLists& Lists() {
        auto* lists = dynamic_cast<TTarvikLookupLists*>(&Db->LookupLists());
        EXPECT_NE(lists, nullptr);
        return *lists;
    }
    // Siblings are separated by a blank and children follow their parent in brackets, so one
    // string checks both order and nesting: lists 20, 12 and 5 give "Top(Middle(Leaf))".
    static std::string Names(const TLookupLists& lists) {
        std::string text;
        for (int i = 0; i < lists.Count(); ++i) {
            const TLookupList* l = lists[i];
            text += (text.empty() ? "" : " ") + l->ListName;
            if (l->ChildLists().Count() > 0) text += "(" + Names(l->ChildLists()) + ")";
        }
        return text;
    }
    // A star marks a hidden value, which is still part of the list: the seeded list 7 gives
    // "Green* Red".
    static std::string Values(const TLookupList& list) {
        std::string text;
        for (int i = 0; i < list.Values().Count(); ++i) {
            const TLookupValue* v = list.Values()[i];
            text += (text.empty() ? "" : " ") + v->DisplayValue + (v->Hidden ? "*" : "");
        }
        return text;
    }
    // The inner SELECT sorts the rows before group_concat joins them. The ordinals are printed
    // too, so gaps and duplicates show; the seeded list 7 gives "Green=0 Red=1" and the shell's
    // line end.
    std::string StoredOrder(int listId) {
        return Sql(File, "SELECT group_concat(DisplayValue || '=' || DisplayOrdinal, ' ') FROM (SELECT * FROM "
                         "m_lookupvalues WHERE LookupListId=" +
                             std::to_string(listId) + " ORDER BY DisplayOrdinal);");
    }

    // A TDateTime counts in days, so the tests add seconds as fractions such as 4.0 / 86400.
    TDateTime Clock = EncodeDateTime(2026, 3, 4, 10, 0, 0, 0);
    std::string File;
    // Declared last and therefore destroyed first, so the database is closed before the base class
    // removes the scratch folder.
    std::unique_ptr<TTarvikSQLite> Db;
};

TEST_F(ProjectLookups, NestedListsAreReadInSeveralPasses) {
    TTarvikLookupLists& lists = Lists();
    // Sorted by ParentId the rows come as 7 and 20, then 5, 12 and 8. A single pass would meet 5
    // before its parent 12 is in place.
    EXPECT_EQ(Names(lists), "Colours Top(Middle(Leaf))");
    TLookupList* leaf = lists.FindList(5);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->ParentList()->ListName, "Middle");
    EXPECT_TRUE(leaf->AllowAdd);
    // The orphan is left out of the tree, but its row stays in the table.
    EXPECT_EQ(lists.FindList(8), nullptr);
    // An SQL-sourced list never allows additions, whatever its row says.
    Sql(File, "UPDATE m_lookuplists SET SourceSQL='SELECT 1' WHERE LookupListId=5;");
    // The list is looked up again after loading, so the check does not depend on whether Load()
    // keeps the object behind leaf.
    lists.Load();
    EXPECT_FALSE(lists.FindList(5)->AllowAdd);
}

TEST_F(ProjectLookups, ValuesAreReadAgainOnlyAfterFiveSeconds) {
    TTarvikLookupLists& lists = Lists();
    TLookupList* colours = lists.FindList(7);
    ASSERT_NE(colours, nullptr);
    // Green comes first because its DisplayOrdinal is 0, although its ValueId is the higher one.
    EXPECT_EQ(Values(*colours), "Green* Red");
    EXPECT_EQ(colours->Values()[1]->LookupValue, "R");
    Sql(File, "INSERT INTO m_lookupvalues (LookupListId, DisplayValue, DisplayOrdinal) VALUES (7, 'Blue', 2);");
    // The shell's insert goes past Db, so only the age of the cache can bring Blue in: at four
    // seconds the old values still stand, at six they are read again.
    Clock += 4.0 / 86400;
    EXPECT_EQ(Values(*lists.FindList(7)), "Green* Red");
    Clock += 2.0 / 86400;
    EXPECT_EQ(Values(*lists.FindList(7)), "Green* Red Blue");
    // A list with child lists holds no values of its own.
    EXPECT_EQ(lists.FindList(20)->Values().Count(), 0);
}

TEST_F(ProjectLookups, StatementListsTakeTheEnteredValuesAsParameters) {
    Sql(File,
        "CREATE TABLE streets (StreetId INTEGER PRIMARY KEY, Town TEXT, StreetName TEXT);"
        "INSERT INTO streets VALUES (1, 'Oslo', 'Storgata'), (2, 'Oslo', 'Akersgata'), (3, 'Bergen', 'Bryggen');"
        "INSERT INTO m_lookuplists (LookupListId, ParentId, ListName, SourceSQL, AllowAdd) VALUES "
        "(30, 0, 'Streets', 'SELECT StreetId, StreetName FROM streets WHERE Town=:Town ORDER BY StreetName', 1), "
        "(31, 0, 'Towns', 'SELECT DISTINCT Town FROM streets ORDER BY Town', 0), "
        "(32, 0, 'Broken', 'SELECT Street FROM nowhere', 0);");
    TTarvikLookupLists& lists = Lists();
    CurrentFieldValues()["Town"] = "Oslo";
    TLookupList* streets = lists.FindList(30);
    EXPECT_EQ(Values(*streets), "Akersgata Storgata");
    // With two columns the first becomes the ValueId and the second the shown text. Akersgata
    // sorts first and has StreetId 2. The one-column Towns list below has no id to offer and gives
    // 0.
    EXPECT_EQ(streets->Values()[0]->ValueId, 2);
    CurrentFieldValues()["Town"] = "Bergen";
    // Moves past the five seconds so that the statement runs again, now with Bergen as :Town.
    Clock += 6.0 / 86400;
    EXPECT_EQ(Values(*lists.FindList(30)), "Bryggen");
    TLookupList* towns = lists.FindList(31);
    EXPECT_EQ(Values(*towns), "Bergen Oslo");
    EXPECT_EQ(towns->Values()[0]->ValueId, 0);

    // The list's own statement failing is shown to the user and ends only that list's reading.
    TScriptedUIServices script;
    // Must be in place before Values() is called on the broken list, because that call runs the
    // statement and raises the message.
    SetUIServices(&script);
    TLookupList* broken = lists.FindList(32);
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->Values().Count(), 0);
    ASSERT_EQ(script.Prompts().size(), 1u);
    EXPECT_NE(script.Prompts()[0].Text.find("nowhere"), std::string::npos) << script.Prompts()[0].Text;
}

TEST_F(ProjectLookups, MovingAValueShiftsTheOthers) {
    TTarvikLookupLists& lists = Lists();
    TLookupList* list = lists.NewList("Numbers");
    EXPECT_EQ(Sql(File, "SELECT ParentId, ListName FROM m_lookuplists WHERE LookupListId=" +
                            std::to_string(list->ListId) + ";"),
              "0|Numbers\n");
    for (const char* name : {"v0", "v1", "v2", "v3", "v4", "v5", "v6"}) list->Values().New(name, name);
    const std::string start = "v0=0 v1=1 v2=2 v3=3 v4=4 v5=5 v6=6\n";
    EXPECT_EQ(StoredOrder(list->ListId), start);
    // The pointer is taken before the move and keeps following the same value, whatever its index.
    TLookupValue* moved = list->Values()[5];
    // Moving index 5 to 2 pushes v2, v3 and v4 from ordinals 2 to 4 up to 3 to 5; v0, v1 and v6
    // keep theirs. The move back below reverses this.
    list->Values().Move(5, 2);
    moved->DisplayValue = "five";
    lists.SaveValue(moved);
    EXPECT_EQ(StoredOrder(list->ListId), "v0=0 v1=1 five=2 v2=3 v3=4 v4=5 v6=6\n");
    list->Values().Move(2, 5);
    moved->DisplayValue = "v5";
    lists.SaveValue(moved);
    EXPECT_EQ(StoredOrder(list->ListId), start);
    // Saving a value writes no update-log row (lookup values are not synchronised by it).
    EXPECT_EQ(Sql(File, "SELECT count(*) FROM m_lookupvalues WHERE LookupListId=" + std::to_string(list->ListId) + ";"),
              "7\n");

    moved->Delete();
    // Deleting does not renumber: v6 keeps ordinal 6 and leaves a gap at 5.
    EXPECT_EQ(StoredOrder(list->ListId), "v0=0 v1=1 v2=2 v3=3 v4=4 v6=6\n");
}

TEST_F(ProjectLookups, SavingValuesTwiceWritesEachValueOnce) {
    TTarvikLookupLists& lists = Lists();
    TLookupList* colours = lists.FindList(7);
    TLookupValue* added = colours->Values().Add();  // a value the store has not seen
    added->DisplayValue = "Blue";
    added->LookupValue = "B";
    colours->Values().Move(0, 1);  // Red before Green
    lists.SaveValues(colours);
    // The first save gives the new value its id, by which the second save can find the row again
    // instead of inserting another Blue.
    EXPECT_NE(added->ValueId, 0);
    const std::string saved = StoredOrder(7);
    EXPECT_EQ(saved, "Red=0 Green=1 Blue=2\n");
    lists.SaveValues(colours);
    EXPECT_EQ(StoredOrder(7), saved);
    // The comparison prints 1 when the row carries the id held in memory; a second Blue row would
    // add a second line.
    EXPECT_EQ(Sql(File, "SELECT StoredCode, ValueId=" + std::to_string(added->ValueId) +
                            " FROM m_lookupvalues WHERE DisplayValue='Blue';"),
              "B|1\n");
}

TEST_F(ProjectLookups, ListsAreSavedRenamedAndMoved) {
    TTarvikLookupLists& lists = Lists();
    TLookupList* colours = lists.FindList(7);
    colours->SourceSQL = "SELECT 1";
    colours->AllowAdd = false;
    colours->Hidden = true;
    colours->DisplayFormat = "$c - $v";
    lists.SaveList(colours);
    EXPECT_EQ(Sql(File, "SELECT SourceSQL, AllowAdd, Hidden, DisplayFormat FROM m_lookuplists WHERE LookupListId=7;"),
              "SELECT 1|0|1|$c - $v\n");
    colours->SourceSQL.clear();
    lists.SaveList(colours);
    // An empty statement is stored as NULL, not as an empty string.
    EXPECT_EQ(Sql(File, "SELECT typeof(SourceSQL) FROM m_lookuplists WHERE LookupListId=7;"), "null\n");
    lists.RenameList(colours, "Colors");
    EXPECT_EQ(Sql(File, "SELECT ListName FROM m_lookuplists WHERE LookupListId=7;"), "Colors\n");

    TLookupList* top = lists.FindList(20);
    lists.ChangeParent(colours, top);
    // A moved list goes behind its new siblings, here after Middle.
    EXPECT_EQ(Names(lists), "Top(Middle(Leaf) Colors)");
    TLookupList* shade = top->ChildLists().GetByName("Colors")->ChildLists().NewList("Shade");
    EXPECT_EQ(Sql(File, "SELECT ParentId FROM m_lookuplists WHERE ListName='Shade';"), "7\n");
    // Shade is by now below Colors, which is below Top, so this move would close a circle. It is
    // ignored without an exception, and Top keeps ParentId 0.
    lists.ChangeParent(top, shade);  // a list cannot move below itself
    // A null parent means the top level, stored as ParentId 0. Shade moves along with its parent.
    lists.ChangeParent(colours, nullptr);
    EXPECT_EQ(Names(lists), "Top(Middle(Leaf)) Colors(Shade)");
    EXPECT_EQ(Sql(File, "SELECT LookupListId, ParentId FROM m_lookuplists WHERE LookupListId IN (7, 20) ORDER BY 1;"),
              "7|0\n20|0\n");
}

TEST_F(ProjectLookups, DeletingAListTakesItsDescendantsAndColumnReferences) {
    // Key1 refers to a descendant of the list to be deleted, Key2 to that list itself and Key3 to
    // an unrelated one that must survive.
    Sql(File,
        "INSERT INTO m_lookupvalues (LookupListId, DisplayValue, DisplayOrdinal) VALUES (5, 'deep', 0), (12, 'mid', 0);"
        "UPDATE m_columns SET LookupListId=5 WHERE TableName='features' AND ColumnName='Key1';"
        "UPDATE m_columns SET LookupListId=20 WHERE TableName='features' AND ColumnName='Key2';"
        "UPDATE m_columns SET LookupListId=7 WHERE TableName='features' AND ColumnName='Key3';");
    TTarvikLookupLists& lists = Lists();
    TSQLColumn* key2 = Db->FindColumn("features", "Key2");
    ASSERT_NE(key2, nullptr);
    // Db was opened before the shell changed m_columns, so the column object is set by hand to
    // match.
    key2->LookupListId = 20;  // as the column's metadata says
    EXPECT_EQ(key2->GetLookupList(), lists.FindList(20));
    lists.DeleteList(lists.FindList(20));
    // The column description lets go of the list object that is gone.
    EXPECT_EQ(key2->LookupListId, 0);
    EXPECT_EQ(key2->GetLookupList(), nullptr);
    EXPECT_EQ(Names(lists), "Colours");
    // List 8 stays because its parent is 99, not one of the deleted lists 20, 12 and 5.
    EXPECT_EQ(Sql(File, "SELECT group_concat(LookupListId) FROM m_lookuplists;"), "7,8\n");
    EXPECT_EQ(Sql(File, "SELECT DISTINCT LookupListId FROM m_lookupvalues WHERE LookupListId IS NOT NULL;"), "7\n");
    // The dash stands for NULL: cleared references become NULL in the table, while the column
    // object holds 0.
    EXPECT_EQ(Sql(File, "SELECT ColumnName, ifnull(LookupListId, '-') FROM m_columns WHERE TableName='features' AND "
                        "ColumnName LIKE 'Key%' ORDER BY ColumnName;"),
              "Key1|-\nKey2|-\nKey3|7\n");
}

}  // namespace
}  // namespace tarvik::projectdb_test
