// The class trees of the project database: attribute-table names, structural changes that keep
// tables, class rows and data-entry rows in step (all or nothing), hostile names, the SQL over
// an instance's rows, entity deletion, stored themes and ordered rows.
#include "ProjectDbTestSupport.h"

#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"

namespace tarvik::projectdb_test {
namespace {

// Each test works on a database file of its own and checks a change from two sides: the class
// objects in memory and, through Sql, the file as another reader finds it. When a test replaces Db
// by opening the file again, Root and the class pointers taken before still belong to the previous
// connection's tree, so the test must fetch its classes again from the new Db.
class ClassTree : public ProjectDbFixture {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests use Db and Root
    // without checking them again.
    void SetUp() override {
        ProjectDbFixture::SetUp();
        File = Path("classes.db");
        Db = Open(File);
        ASSERT_TRUE(Db->Connected);
        Root = Db->RootFeatureClass;
        ASSERT_NE(Root, nullptr);
    }
    // Tables and class rows as the sqlite3 shell sees them.
    std::string Tables() {
        // In GLOB the underscore is an ordinary character, so the pattern takes f_roads but not
        // features; with LIKE it would match any character. The inner query sorts the names before
        // they are joined. With no such table group_concat gives NULL, which prints as an empty
        // line, so "no tables" reads as a lone newline.
        return Sql(File, "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type='table' AND "
                         "name GLOB '[fca]_*' ORDER BY name);");
    }
    std::string ClassRows() {
        // The root classes hold ids 1 to 3, so the first class a test makes gets id 4. Unlike
        // Tables, this prints nothing at all when there are no rows.
        return Sql(File, "SELECT ClassId, ParentClassId, ClassName, AttributeTable FROM m_classes WHERE ClassId>3 "
                         "ORDER BY ClassId;");
    }
    // A statement of the class tree fails from here on: a temporary trigger aborts the change.
    void FailOn(const std::string& when) {
        // The text in when supplies the event, the table and an optional WHEN condition. Being
        // temporary, the trigger belongs to this connection and never enters the file, so a dump
        // taken after this call doesn't show it. ABORT undoes only the statement that fired it and
        // leaves an open transaction standing; what earlier statements did must be rolled back by
        // the class code, and that is what the tests check.
        Db->Execute("CREATE TEMP TRIGGER fail_here " + when + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    // The trigger has a fixed name, so it must be dropped before FailOn can be used again on the
    // same connection, and before the same change is tried a second time.
    void StopFailing() { Db->Execute("DROP TRIGGER temp.fail_here"); }

    std::string File;
    std::unique_ptr<TTarvikSQLite> Db;
    // Borrowed from the tree of the connection opened in SetUp; it is not updated when a test
    // opens the file again.
    TFeatureClass* Root = nullptr;
};

TEST_F(ClassTree, AttributeTableNamesFollowThePath) {
    TSQLClass* roads = Root->CreateSubClass("Roads");
    struct TCase {
        TSQLClass* Parent;
        const char* Name;
        const char* Table;
    };
    // A name is lowered, each run of spaces and punctuation becomes one underscore, and nothing is
    // left for such a run at the end. "Main (old)" below Roads gives f_, then roads_, then
    // main_old. Letters outside ASCII stay as they are.
    const TCase cases[] = {
        {Root, "Water Pipes", "f_water_pipes"},
        {roads, "Main (old)", "f_roads_main_old"},
        {Root, "a--b", "f_a_b"},
        {Root, "Gate!", "f_gate"},
        {Root, "Vær og vind", "f_vær_og_vind"},
    };
    for (const TCase& c : cases) EXPECT_EQ(c.Parent->MakeAttributeTableName(c.Name, c.Parent), c.Table) << c.Name;
    // Without arguments the method names the class's own table, which for the root is the base
    // table without the f_ prefix. The empty path and empty filter also belong to the root alone:
    // it stands for every feature, so there is nothing to narrow.
    EXPECT_EQ(Root->MakeAttributeTableName(), "features");
    EXPECT_EQ(Root->Path(), "");
    EXPECT_EQ(Root->GetSubFilter(), "");
    // A root class can't be duplicated, and the answer is a null pointer, not an exception;
    // callers have to check for it.
    EXPECT_EQ(Root->Duplicate("x", nullptr), nullptr);
    TSQLClass* main = roads->CreateSubClass("Main (old)");
    EXPECT_EQ(main->AttributeTable, "f_roads_main_old");
    EXPECT_EQ(main->Path(), "Roads->Main (old)");
    EXPECT_EQ(main->MakePhotoAttributeTableName(), "f_roads_main_old_photos");
    // A free name is found while the table of the asked-for one exists.
    EXPECT_EQ(Root->Subclasses().New("Roads")->Name, "Roads (2)");
    // Find on the list compares the case of the name, while FindSubClass on the class ignores it.
    EXPECT_EQ(Root->Subclasses().Find("roads"), nullptr);
    EXPECT_EQ(Root->FindSubClass("ROADS"), roads);
    // The class "Roads (2)" made through New has no table here: New alone doesn't create one,
    // whereas CreateSubClass does.
    EXPECT_EQ(Tables(), "f_roads f_roads_main_old\n");
}

// A class is made only below a class the database holds: below one whose row is gone (an
// object left over by a failed rollback) its freed id would become the new class's own
// parent. Nothing of the refused class stays.
TEST_F(ClassTree, AClassIsMadeOnlyBelowAClassTheDatabaseHolds) {
    // The row and the table are removed with plain SQL, so the object stays in the tree with an id
    // the database no longer knows.
    TSQLClass* highways = Root->CreateSubClass("Highways");
    Db->Execute("DELETE FROM m_classes WHERE ClassId=" + std::to_string(highways->ClassId));
    Db->Execute("DROP TABLE f_highways");
    EXPECT_THROW(highways->CreateSubClass("pedestrian"), Exception);
    // The refused class must not stay in the list in memory either, or the tree would show a class
    // without a row.
    EXPECT_EQ(highways->Subclasses().Count(), 0);
    EXPECT_EQ(ClassRows(), "");
    EXPECT_EQ(Tables(), "\n");
}

TEST_F(ClassTree, ClassesComeBackInOrderAfterReopening) {
    TSQLClass* b = Root->CreateSubClass("B");
    Root->CreateSubClass("A");
    b->CreateSubClass("Inner");
    // The ordinals put B before A, so a tree loaded in order of name would fail the checks below.
    Db->Execute("UPDATE m_classes SET Ordinal=1 WHERE ClassName='B'");
    Db->Execute("UPDATE m_classes SET Ordinal=2 WHERE ClassName='A'");
    Db = Open(File);
    TSQLClasses& subs = Db->RootFeatureClass->Subclasses();
    ASSERT_EQ(subs.Count(), 2);
    EXPECT_EQ(subs.GetItem(0)->Name, "B");
    EXPECT_EQ(subs.GetItem(1)->Name, "A");
    ASSERT_EQ(subs.GetItem(0)->Subclasses().Count(), 1);
    EXPECT_EQ(subs.GetItem(0)->Subclasses().GetItem(0)->AttributeTable, "f_b_inner");
    // A class read from the file must be rebuilt as the type of its branch at every depth, since
    // callers cast the classes below this root to TFeatureClass.
    EXPECT_NE(dynamic_cast<TFeatureClass*>(subs.GetItem(0)->Subclasses().GetItem(0)), nullptr);
}

TEST_F(ClassTree, ApplicationDataAndAttributeNamesFollowTheTree) {
    TSQLClass* roads = Root->CreateSubClass("Roads");
    roads->AppData = std::make_unique<datacursors::TBytesStream>();
    roads->AppData->Write("\x01\x02\x03", 3);
    // Setting AppData changes only the object; SaveAppData writes it to the class's row, from
    // where it is read after the file is opened again.
    roads->SaveAppData();
    TSQLClass* main = roads->CreateSubClass("Main");  // takes a copy of its parent's data
    ASSERT_NE(main->AppData, nullptr);
    EXPECT_EQ(main->AppData->GetSize(), 3);
    roads->GetAttributeTable()->AddColumn("Surface", "TEXT");
    main->GetAttributeTable()->AddColumn("Lanes", "INTEGER");
    TStringList names;
    // The columns come from the base table down to the class itself, so Surface of Roads stands
    // before Lanes of Main. FeatureId is in all three tables but is listed once when the names
    // carry no table.
    main->GetAttributeNames(names, false, 0);
    EXPECT_EQ(names.DelimitedText(), "FeatureId,FeatureClassId,Easting,Northing,Altitude,Measure,Label,Orientation,"
                                     "Geometry,Length,Area,Deleted,RevisionId,Key1,Key2,Key3,Surface,Lanes");
    names.Clear();
    // With table names asked for and only primary keys wanted, the shared key appears once for
    // each table on the path, because the three names are now different.
    main->GetAttributeNames(names, true, ixPrimary);
    EXPECT_EQ(names.DelimitedText(), "features.FeatureId,f_roads.FeatureId,f_roads_main.FeatureId");
    // With false the call only looks for the photo table and returns null if there is none; with
    // true it creates the table. The new table starts with nothing but its key.
    EXPECT_EQ(main->GetPhotoAttributeTable(false), nullptr);
    ASSERT_NE(main->GetPhotoAttributeTable(true), nullptr);
    EXPECT_EQ(Sql(File, "SELECT sql FROM sqlite_master WHERE name='f_roads_main_photos';"),
              "CREATE TABLE \"f_roads_main_photos\" (\"PhotoId\" INTEGER PRIMARY KEY)\n");
    Db = Open(File);
    // The search starts at the root, ignores case and goes below the first level, which is how it
    // reaches Main under Roads.
    TSQLClass* again = Db->RootFeatureClass->FindSubClass("main");
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->AppData, nullptr);
    EXPECT_EQ(again->AppData->GetSize(), 3);
    std::vector<std::string> walked;
    // The comma expression records the name and then returns whether to go on. The walk begins
    // with the class it is called on, and the false returned at Roads keeps it from reaching Main.
    Db->RootFeatureClass->ForEachClass([&](TSQLClass* c) { return walked.push_back(c->Name), c->Name != "Roads"; });
    EXPECT_EQ(walked, (std::vector<std::string>{"Feature", "Roads"}));
    // A class whose table went missing is still deleted.
    Db->Execute("DROP TABLE f_roads_main");
    again->Delete();
    EXPECT_EQ(Sql(File, "SELECT count(*) FROM m_classes WHERE ClassName='Main';"), "0\n");
}

// A new class takes a copy of its parent's settings the size of what they hold (the 33 bytes of
// a class's settings), not a stream's growth block of 8 KB: an import of thousands of folders
// makes as many copies. The copy is the parent's bytes, read from its start.
TEST_F(ClassTree, AClassCopiesItsParentsSettingsAtTheirSize) {
    TSQLClass* roads = Root->CreateSubClass("Roads");
    std::string settings;
    // The bytes run from A to Z and then from A to G, 33 in all. Neighbouring bytes differ, so a
    // copy that starts at the wrong place or stops early can't equal the original.
    for (int i = 0; i < 33; ++i) settings += char('A' + i % 26);
    roads->AppData = std::make_unique<datacursors::TBytesStream>();
    roads->AppData->Write(settings.data(), int64_t(settings.size()));
    roads->SaveAppData();
    TSQLClass* main = roads->CreateSubClass("Main");
    ASSERT_NE(main->AppData, nullptr);
    EXPECT_EQ(main->AppData->GetSize(), 33);
    EXPECT_EQ(main->AppData->Capacity(), 33);
    // Writing the settings moved the parent's stream forward. The copy has to hold the bytes from
    // the start and stand at the start itself, ready to be read.
    EXPECT_EQ(main->AppData->Position(), 0);
    EXPECT_EQ(main->AppData->ToUTF8String(), settings);
    // Its own copy: the parent's settings change alone.
    static_cast<char*>(roads->AppData->Memory())[0] = 'z';
    EXPECT_EQ(main->AppData->ToUTF8String(), settings);
}

// Renaming Roads to Streets has to rename the table of each class below it as well, because every
// table name contains the whole path. Main would move from f_roads_main to f_streets_main, the
// name that "Streets Main" directly below the root already has.
TEST_F(ClassTree, RenameRenamesTheTablesOfAllDescendantsAtOnce) {
    TSQLClass* roads = Root->CreateSubClass("Roads");
    TSQLClass* main = roads->CreateSubClass("Main");
    main->CreateSubClass("Lanes");
    Root->CreateSubClass("Streets Main");  // its table is the one Main would get below
    Db->Execute("ALTER TABLE f_roads_main ADD COLUMN Width REAL");
    // A row of column information, to show that m_columns follows the table to its new name.
    Db->Execute("INSERT INTO m_columns (TableName, ColumnNumber, ColumnName) VALUES ('f_roads_main', 1, 'Width')");

    // Comparing the dump of the whole file finds a leftover in any table, not only in those the
    // test thinks of.
    const std::string dump = Sql(File, ".dump");
    // f_streets_main exists: the second rename fails after the first one ran.
    EXPECT_THROW(roads->Rename("Streets"), ESQLException);
    EXPECT_EQ(Sql(File, ".dump"), dump);
    // The objects must fall back together with the file. If they kept the new names, later
    // statements would go to tables that don't exist.
    EXPECT_EQ(roads->Name, "Roads");
    EXPECT_EQ(main->AttributeTable, "f_roads_main");

    Db->Execute("DROP TABLE f_streets_main");
    // The table was dropped with plain SQL, so its class object is told that it has none. After
    // that neither the tables of the file nor the objects hold the name f_streets_main, and the
    // same rename can succeed.
    Root->Subclasses().GetItem(1)->AttributeTable.clear();
    roads->Rename("Streets");
    EXPECT_EQ(Tables(), "f_streets f_streets_main f_streets_main_lanes\n");
    // The row of "Streets Main" is left out because it still carries the name of the dropped
    // table.
    EXPECT_EQ(Sql(File, "SELECT ClassName, AttributeTable FROM m_classes WHERE ClassId>3 AND ClassName<>'Streets Main' "
                        "ORDER BY ClassId;"),
              "Streets|f_streets\nMain|f_streets_main\nLanes|f_streets_main_lanes\n");
    EXPECT_EQ(Sql(File, "SELECT TableName FROM m_columns WHERE ColumnName='Width';"), "f_streets_main\n");
    EXPECT_EQ(main->AttributeTable, "f_streets_main");
}

// A class reads its rows from the table named after it: that table, and an entity table, is
// renamed only with its class. A rename of the table alone, in place or through a restructure,
// is refused before anything changes; other tables rename as before.
TEST_F(ClassTree, ATableOfAClassIsRenamedOnlyWithItsClass) {
    Root->CreateSubClass("Roads");
    Db->Execute("CREATE TABLE notes (id INTEGER PRIMARY KEY)");
    // The table notes was made with plain SQL, so the list of tables is made to read the file
    // again before Find is asked for it.
    Db->InvalidateTables();
    const std::string roads = "The table %s holds the attributes of the class Roads and takes its name from the "
                              "class. To rename the table, rename the class in the design window.";
    struct TCase {
        const char* Table;
        bool Restructure;
        std::string Refusal;  // empty: the table is renamed
    };
    // The order matters for the last two cases: the first renames notes to notes2, and the second
    // takes that result and renames it to notes22.
    const TCase cases[] = {
        {"f_roads", false, Format(roads, "f_roads")},
        {"f_roads", true, Format(roads, "f_roads")},
        {"features", false, "The table features holds every feature of the project and keeps its name."},
        {"components", true, "The table components holds every component of the project and keeps its name."},
        {"notes", false, ""},
        {"notes2", true, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Table);
        const std::string before = Sql(File, "SELECT group_concat(name, ' ') FROM sqlite_master WHERE type='table';");
        TSQLTable* table = Db->Tables().Find(c.Table);
        ASSERT_NE(table, nullptr);
        const std::string renamed = std::string(c.Table) + "2";
        try {
            // The two ways to a new name are tested apart: a restructure, which sets NewTableName
            // between BeginAlter and DoAlter, and the direct Rename.
            if (c.Restructure) {
                table->BeginAlter();
                table->NewTableName = renamed;
                table->DoAlter();
            } else {
                table->Rename(renamed);
            }
            // Reached only when nothing was thrown, so a case that expects a refusal fails here.
            // In the same way a refusal of notes fails in the handler below, where its message is
            // compared with an empty text.
            EXPECT_EQ(c.Refusal, "") << "renamed";
        } catch (const EInvalidOperation& e) {
            EXPECT_EQ(e.what(), c.Refusal);
        }
        // After a successful rename the old name is gone, so the checks for an unchanged database
        // apply only to refused cases.
        if (c.Refusal.empty()) continue;
        EXPECT_EQ(Sql(File, "SELECT group_concat(name, ' ') FROM sqlite_master WHERE type='table';"), before);
        // The same object must still be found under the old name; a refusal may not replace or
        // drop it, since callers can hold the pointer.
        EXPECT_EQ(Db->Tables().Find(c.Table), table);
    }
    EXPECT_EQ(Sql(File, "SELECT count(*) FROM sqlite_master WHERE name='notes22';"), "1\n");
    EXPECT_EQ(ClassRows(), "4|1|Roads|f_roads\n");
}

TEST_F(ClassTree, ChangeParentMovesTablesAndRowsOrNothing) {
    TSQLClass* roads = Root->CreateSubClass("Roads");
    TSQLClass* rivers = Root->CreateSubClass("Rivers");
    TSQLClass* bridges = roads->CreateSubClass("Bridges");
    bridges->CreateSubClass("Old");

    // The failure is placed at Old, which lies below the class being moved, to show that trouble
    // in a descendant also undoes what was done for Bridges.
    FailOn("BEFORE UPDATE OF AttributeTable ON m_classes WHEN NEW.ClassName='Old'");
    const std::string dump = Sql(File, ".dump");
    EXPECT_THROW(bridges->ChangeParent(rivers), ESQLException);
    StopFailing();
    EXPECT_EQ(Sql(File, ".dump"), dump);
    // Both lists of children and the parent pointer are checked, because a half-finished move
    // could leave Bridges in two lists or in none.
    EXPECT_EQ(bridges->ParentClass, roads);
    EXPECT_EQ(roads->Subclasses().Count(), 1);
    EXPECT_EQ(rivers->Subclasses().Count(), 0);

    bridges->ChangeParent(rivers);
    EXPECT_EQ(Tables(), "f_rivers f_rivers_bridges f_rivers_bridges_old f_roads\n");
    EXPECT_EQ(Sql(File, "SELECT ParentClassId, AttributeTable FROM m_classes WHERE ClassName IN ('Bridges','Old') "
                        "ORDER BY ClassId;"),
              std::to_string(rivers->ClassId) + "|f_rivers_bridges\n" + std::to_string(bridges->ClassId) +
                  "|f_rivers_bridges_old\n");
    EXPECT_EQ(bridges->ParentClass, rivers);
    // Within one class type the object itself moves and pointers to it stay valid. A move to
    // another type makes a duplicate instead, as ComponentsBecomeActionsWithTheirRowsAndLinks
    // shows.
    EXPECT_EQ(rivers->Subclasses().GetItem(0), bridges);
    // Bridges is now below Rivers, so this move would close a circle and cut both off from the
    // root.
    EXPECT_THROW(rivers->ChangeParent(bridges), EInvalidOperation);
}

TEST_F(ClassTree, DeleteRemovesTablesAndRowsOrNothing) {
    TSQLClass* roads = Root->CreateSubClass("Roads");
    TSQLClass* main = roads->CreateSubClass("Main");
    Root->CreateSubClass("Rivers");
    Db->Execute("INSERT INTO f_roads_main (FeatureId) VALUES (1)");
    // Main and Roads own these two rows. The row after them belongs to the root class and only
    // names Main as its component class, so deleting must clear references in both directions.
    Db->Execute("INSERT INTO m_dataentry (ClassId, Profile, Ordinal) VALUES (" + std::to_string(main->ClassId) +
                ", 1, 0), (" + std::to_string(roads->ClassId) + ", 1, 0)");
    Db->Execute("INSERT INTO m_dataentry (ClassId, ComponentClassId) VALUES (1, " + std::to_string(main->ClassId) + ")");

    FailOn("BEFORE DELETE ON m_classes WHEN OLD.ClassName='Roads'");
    const std::string dump = Sql(File, ".dump");
    EXPECT_THROW(roads->Delete(), ESQLException);
    StopFailing();
    EXPECT_EQ(Sql(File, ".dump"), dump);
    ASSERT_EQ(Root->Subclasses().Count(), 2);
    // After the failed deletion the same object must still be in the list, not a new one read from
    // the file.
    EXPECT_EQ(roads->Subclasses().GetItem(0), main);

    roads->Delete();
    EXPECT_EQ(Tables(), "f_rivers\n");
    EXPECT_EQ(Sql(File, "SELECT count(*) FROM m_dataentry;"), "0\n");
    // Roads had id 4 and Main id 5, so Rivers keeps 6; the ids of remaining classes don't shift.
    EXPECT_EQ(ClassRows(), "6|1|Rivers|f_rivers\n");
    ASSERT_EQ(Root->Subclasses().Count(), 1);
    EXPECT_EQ(Root->Subclasses().GetItem(0)->Name, "Rivers");
    EXPECT_THROW(Root->Delete(), EInvalidOperation);
}

TEST_F(ClassTree, DuplicateCopiesColumnsAndDataEntryOrNothing) {
    TSQLClass* roads = Root->CreateSubClass("Roads");
    roads->CreateSubClass("Lanes");
    TSQLTable* table = roads->GetAttributeTable();
    // Saving the column information gives each column a row and an id in m_columns. The data-entry
    // row below needs that id to refer to Surface.
    Db->SaveColumnInfo(*table->AddColumn("Surface", "TEXT"), true);
    Db->SaveColumnInfo(*table->AddColumn("Width", "REAL"), true);
    int32_t surfaceId = 0;
    Db->SelectInt("SELECT ColumnId FROM m_columns WHERE TableName='f_roads' AND ColumnName='Surface'", surfaceId);
    ASSERT_GT(surfaceId, 0);
    Db->Execute("INSERT INTO m_dataentry (ClassId, Profile, Grouping, Ordinal, Heading, ColumnId, Required) VALUES (" +
                std::to_string(roads->ClassId) + ", 1, 2, 3, 'Surface', " + std::to_string(surfaceId) + ", 1)");
    Db->Execute("INSERT INTO f_roads (FeatureId, Surface) VALUES (1, 'gravel')");

    // The condition leaves the original's f_roads_lanes alone and refuses only the row for the
    // copy's Lanes. The failure thus falls on a subclass, and the copy of Roads itself must vanish
    // too.
    FailOn("BEFORE INSERT ON m_classes WHEN NEW.ClassName='Lanes' AND NEW.AttributeTable<>'f_roads_lanes'");
    const std::string dump = Sql(File, ".dump");
    EXPECT_THROW(roads->Duplicate(std::string(), nullptr), ESQLException);
    StopFailing();
    EXPECT_EQ(Sql(File, ".dump"), dump);
    EXPECT_EQ(Root->Subclasses().Count(), 1);

    // An empty name asks for a default one made from the original's, here "Roads (copy)", and the
    // table name then follows the usual rule: f_roads_copy.
    TSQLClass* copy = roads->Duplicate(std::string(), nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Name, "Roads (copy)");
    EXPECT_EQ(copy->AttributeTable, "f_roads_copy");
    EXPECT_EQ(Tables(), "f_roads f_roads_copy f_roads_copy_lanes f_roads_lanes\n");
    EXPECT_EQ(Sql(File, "SELECT name, type FROM pragma_table_info('f_roads_copy');"),
              "FeatureId|INTEGER\nSurface|TEXT\nWidth|REAL\n");
    EXPECT_EQ(Sql(File, "SELECT count(*) FROM f_roads_copy;"), "0\n");  // rows are not copied
    // The copy's data entry refers to the same-named column of the copy's own table.
    EXPECT_EQ(Sql(File, "SELECT D.Profile, D.Grouping, D.Ordinal, D.Heading, D.Required, C.TableName, C.ColumnName "
                        "FROM m_dataentry D JOIN m_columns C USING (ColumnId) WHERE D.ClassId=" +
                            std::to_string(copy->ClassId) + ";"),
              "1|2|3|Surface|1|f_roads_copy|Surface\n");
    ASSERT_EQ(copy->Subclasses().Count(), 1);
    EXPECT_EQ(copy->Subclasses().GetItem(0)->AttributeTable, "f_roads_copy_lanes");
    // A second copy does not share the first one's table; a table no class owns is adopted.
    TSQLClass* second = roads->Duplicate(std::string(), nullptr);
    // The name "Roads (copy)" is taken by now, so a number is added, and the table name takes it
    // over: "(copy) (2)" becomes copy_2.
    EXPECT_EQ(second->Name, "Roads (copy) (2)");
    EXPECT_EQ(second->AttributeTable, "f_roads_copy_2");
    Db->Execute("CREATE TABLE f_rivers (FeatureId INTEGER PRIMARY KEY, Depth REAL)");
    EXPECT_EQ(Root->CreateSubClass("Rivers")->AttributeTable, "f_rivers");
}

TEST_F(ClassTree, HostileNamesNeverReachSQLAsCode) {
    // The double quote would end a quoted identifier, the semicolon would start a second
    // statement, and the two dashes would hide what follows. In the table name all of these fall
    // away, leaving only the words joined by underscores.
    const std::string hostile = "x\"; DROP TABLE features; --";
    TSQLClass* c = Root->CreateSubClass(hostile);
    EXPECT_EQ(c->AttributeTable, "f_x_drop_table_features");
    c->GetAttributeTable()->AddColumn("Name", "TEXT");
    // This adds a single quote and a bracket, which would end a string literal and a list of
    // values, so both kinds of quoting are tried.
    c->Rename(hostile + "'); DELETE FROM m_classes; --");
    TSQLClass* copy = c->Duplicate(std::string(), nullptr);
    copy->Rename(hostile);
    // A session variable is put in where the statement says $v. The name read back further down
    // must equal the whole hostile text, so nothing of it may be lost or run on the way.
    Db->SessionVars["v"] = hostile;
    Db->ExecuteLogged("UPDATE m_classes SET ClassName='$v' WHERE ClassId=" + std::to_string(copy->ClassId), "m_classes", 0);
    copy->Themes().New(hostile, "SELECT 1")->Rename(hostile + "2");
    c->Delete();
    EXPECT_TRUE(Db->TableExists("features"));
    // Three root classes and the copy remain. Had the DELETE inside the name run, the count would
    // be lower.
    EXPECT_EQ(Sql(File, "SELECT count(*) FROM m_classes;"), "4\n");
    std::string name;
    Db->SelectText("SELECT ClassName FROM m_classes WHERE ClassId=?", name, {copy->ClassId});
    EXPECT_EQ(name, hostile);
    Db->SelectText("SELECT ThemeName FROM m_themes", name);
    EXPECT_EQ(name, hostile + "2");
    EXPECT_EQ(Sql(File, "PRAGMA integrity_check;"), "ok\n");
}

TEST_F(ClassTree, FiltersAndTheSQLOverAnInstancesRows) {
    TSQLClass* roads = Root->CreateSubClass("Roads");
    TSQLClass* main = roads->CreateSubClass("Main");
    TSQLClass* side = roads->CreateSubClass("Side");
    main->GetAttributeTable()->AddColumn("Lanes", "INTEGER");
    roads->GetAttributeTable()->AddColumn("Surface", "TEXT");
    const std::string r = std::to_string(roads->ClassId), m = std::to_string(main->ClassId),
                      s = std::to_string(side->ClassId);
    // The filter begins with the class's own id and goes on with those of its descendants. A class
    // without subclasses gets a plain comparison with one id, and the root gets no condition,
    // because every feature belongs to it.
    EXPECT_EQ(roads->GetSubFilter(), r + "," + m + "," + s);
    EXPECT_EQ(roads->GetSubFilter2(), "FeatureClassId IN (" + r + "," + m + "," + s + ")");
    EXPECT_EQ(static_cast<TFeatureClass*>(main)->GetSubWHERE(), "WHERE FeatureClassId=" + m);
    EXPECT_EQ(Root->GetSubWHERE(), "");

    const std::string sql = main->GetAttributesSQL(std::string(), "Lanes>1", true, false, true);
    // An empty list of columns asks for all: the key, then the class's own columns, its parent's,
    // and last those of the base table. The joins start from features and are LEFT JOINs, so a
    // feature without a row in f_roads_main is still found. The brackets keep an OR inside the
    // caller's filter from reaching past the class condition.
    EXPECT_EQ(sql, "SELECT \"features\".\"FeatureId\", \"f_roads_main\".\"Lanes\", \"f_roads\".\"Surface\", "
                   "\"features\".\"FeatureClassId\", \"features\".\"Easting\", \"features\".\"Northing\", "
                   "\"features\".\"Altitude\", \"features\".\"Measure\", \"features\".\"Label\", "
                   "\"features\".\"Orientation\", \"features\".\"Geometry\", \"features\".\"Length\", "
                   "\"features\".\"Area\", \"features\".\"Deleted\", \"features\".\"RevisionId\", \"features\".\"Key1\", "
                   "\"features\".\"Key2\", \"features\".\"Key3\" FROM \"features\" LEFT JOIN \"f_roads\" USING "
                   "(\"FeatureId\") LEFT JOIN \"f_roads_main\" USING (\"FeatureId\") WHERE FeatureClassId=" +
                       m + " AND (\nLanes>1)");
    // Feature 1 belongs to Main and feature 2 to Side. Only feature 1 can come back, and its
    // Surface must arrive through the join with the parent's table.
    Db->Execute("INSERT INTO features (FeatureId, FeatureClassId, Label) VALUES (1, " + m + ", 'A1'), (2, " + s + ", 'B')");
    Db->Execute("INSERT INTO f_roads VALUES (1, 'asphalt'), (2, 'gravel')");
    Db->Execute("INSERT INTO f_roads_main VALUES (1, 4)");
    auto rows = main->GetAttributes("Lanes>1", true);
    ASSERT_TRUE(rows->Fetch());
    EXPECT_EQ(rows->GetText("Surface"), "asphalt");
    EXPECT_FALSE(rows->Fetch());
    // With these flags off, the query starts at the class's own table and joins upwards, and no
    // class condition is added.
    EXPECT_EQ(main->GetAttributesSQL("\"f_roads\".\"Surface\"", std::string(), false, false, false),
              "SELECT \"f_roads\".\"Surface\" FROM \"f_roads_main\" NATURAL LEFT JOIN \"f_roads\" NATURAL LEFT JOIN "
              "\"features\"");
    // A component class asking for a feature column joins the features table once.
    TSQLClass* pumps = Db->RootComponentClass->CreateSubClass("Pumps");
    EXPECT_EQ(pumps->GetAttributesSQL("\"features\".\"Label\", \"c_pumps\".\"ComponentId\"", std::string(), true,
                                      false, true),
              "SELECT \"features\".\"Label\", \"c_pumps\".\"ComponentId\" FROM \"components\" LEFT JOIN \"c_pumps\" "
              "USING (\"ComponentId\") LEFT JOIN features USING (FeatureId) WHERE ComponentClassId=" +
                  std::to_string(pumps->ClassId));
    // The long form isn't compared as text here; it is enough that the database accepts it.
    EXPECT_NO_THROW(Db->GetCursor(pumps->GetAttributesSQL(std::string(), std::string(), true, true, true)));
}

TEST_F(ClassTree, DeletingAComponentRemovesEveryRowOfItAndLogsEach) {
    // The setting is stored before the file is opened again, so the connection used from here on
    // has it from its start.
    Db->SetSetting("ServerId", 2);
    Db = Open(File);
    TSQLClass* pumps = Db->RootComponentClass->CreateSubClass("Pumps");
    TSQLClass* big = pumps->CreateSubClass("Big");
    for (int id : {5, 6, 7}) {
        Db->Execute("INSERT INTO components (ComponentId, ComponentClassId) VALUES (?, ?)", {id, big->ClassId});
        Db->Execute("INSERT INTO c_pumps (ComponentId) VALUES (?)", {id});
        Db->Execute("INSERT INTO c_pumps_big (ComponentId) VALUES (?)", {id});
    }
    static_cast<TComponentClass*>(big)->DeleteEntity(5);
    // The three counts are joined into one text, so 222 means that two of the three rows are left
    // in each table.
    EXPECT_EQ(Sql(File, "SELECT (SELECT count(*) FROM components) || (SELECT count(*) FROM c_pumps) || (SELECT "
                        "count(*) FROM c_pumps_big);"),
              "222\n");
    // The log has one entry for each table on the path, the base table first and the class's own
    // table last.
    EXPECT_EQ(Sql(Path("classes.db-log"), "SELECT TableName, TableRowId FROM updatelog ORDER BY RevisionId;"),
              "components|5\nc_pumps|5\nc_pumps_big|5\n");
    // Several ids go all or none.
    TStringList ids;
    // The ids 6 and 7 are valid and stand before the x. Both components must still be there
    // afterwards, so a bad entry at the end may not leave the earlier ones deleted.
    ids.SetDelimitedText("6,7,x");
    EXPECT_THROW(static_cast<TComponentClass*>(big)->DeleteEntities(ids), EConvertError);
    EXPECT_EQ(Sql(File, "SELECT count(*) FROM components;"), "2\n");
    ids.SetDelimitedText("6,7");
    static_cast<TComponentClass*>(big)->DeleteEntities(ids);
    EXPECT_EQ(Sql(File, "SELECT count(*) FROM components;"), "0\n");
}

TEST_F(ClassTree, ComponentsBecomeActionsWithTheirRowsAndLinks) {
    TSQLClass* pumps = Db->RootComponentClass->CreateSubClass("Pumps");
    TSQLClass* big = pumps->CreateSubClass("Big");
    pumps->GetAttributeTable()->AddColumn("Power", "REAL");
    big->GetAttributeTable()->AddColumn("Stages", "INTEGER");
    // Component 6 is a Big below component 5, a plain pump. This gives the copy a parent link to
    // translate and a row in the table of a subclass.
    Db->Execute("INSERT INTO components (ComponentId, FeatureId, ParentComponentId, ComponentClassId, Barcode) VALUES "
                "(5, 100, 0, ?, 'B5'), (6, 100, 5, ?, 'B6')",
                {pumps->ClassId, big->ClassId});
    Db->Execute("INSERT INTO c_pumps VALUES (5, 1.5), (6, 3)");
    Db->Execute("INSERT INTO c_pumps_big VALUES (6, 4)");
    Db->Execute("INSERT INTO photographs_link VALUES (100, 6, 0, 77)");

    pumps->ChangeParent(Db->RootActionClass);  // another class type: a duplicate is made there
    TSQLClass* target = Db->RootActionClass->Subclasses().Find("Pumps");
    ASSERT_NE(target, nullptr);
    // The source class stays where it was. Until CopyAttributes runs, the class below the actions
    // has the structure but none of the instances.
    EXPECT_EQ(pumps->ParentClass, Db->RootComponentClass);
    TSQLClass* targetBig = target->Subclasses().Find("Big");
    ASSERT_NE(targetBig, nullptr);
    pumps->CopyAttributes(target);

    const std::string t = std::to_string(target->ClassId), b = std::to_string(targetBig->ClassId);
    // The actions get new ids: component 5 becomes action 1 and 6 becomes 2. The parent link is
    // translated too, so action 2 names action 1 and not the old id 5.
    EXPECT_EQ(Sql(File, "SELECT ActionId, FeatureId, ParentActionId, ActionClassId FROM actions ORDER BY ActionId;"),
              "1|100|0|" + t + "\n2|100|1|" + b + "\n");
    EXPECT_EQ(Sql(File, "SELECT * FROM a_pumps ORDER BY ActionId;"), "1|1.5\n2|3.0\n");
    EXPECT_EQ(Sql(File, "SELECT * FROM a_pumps_big;"), "2|4\n");
    EXPECT_EQ(Sql(File, "SELECT FeatureId, ComponentId, ActionId FROM actions_link ORDER BY ActionId;"),
              "100|0|1\n100|0|2\n");
    // The photograph of component 6 gets a second link for action 2, with the component set to 0;
    // the link of the component itself isn't touched.
    EXPECT_EQ(Sql(File, "SELECT FeatureId, ComponentId, ActionId, PhotoId FROM photographs_link WHERE ActionId>0;"),
              "100|0|2|77\n");
    // The helper table used during the copy must be gone, or it would stay in the project.
    EXPECT_FALSE(Db->TableExists("_temp_copyinstances"));
    EXPECT_EQ(Sql(File, "SELECT count(*) FROM components;"), "2\n");  // the source keeps its rows
}

TEST_F(ClassTree, EmptyingAndCapture) {
    auto* roads = static_cast<TFeatureClass*>(Root->CreateSubClass("Roads"));
    auto* main = static_cast<TFeatureClass*>(roads->CreateSubClass("Main"));
    // Feature 1 belongs to Roads and feature 2 to the root class. Both are linked to photograph 9,
    // so emptying Roads must remove only the link of feature 1.
    Db->Execute("INSERT INTO features (FeatureId, FeatureClassId) VALUES (1, ?), (2, 1)", {roads->ClassId});
    Db->Execute("INSERT INTO f_roads (FeatureId) VALUES (1)");
    Db->Execute("INSERT INTO photographs_link VALUES (1, 0, 0, 9), (2, 0, 0, 9)");
    roads->Empty();
    EXPECT_EQ(Sql(File, "SELECT (SELECT group_concat(FeatureId) FROM features) || '|' || (SELECT count(*) FROM "
                        "f_roads) || '|' || (SELECT group_concat(FeatureId) FROM photographs_link);"),
              "2|0|2\n");
    EXPECT_TRUE(main->CanCapture());
    // The types are set on Roads, but the question is put to Main: a subclass can't capture what
    // its parent doesn't allow.
    roads->SetAllowedTypes(TFeatureTypes5());
    EXPECT_FALSE(main->CanCapture());
    struct TQueryOwner {
        std::string Changes;
        void Regen(const std::string& c) { Changes += c; }
    } owner;
    // The callback keeps the address of owner, so it may be called only while this local object
    // lives.
    main->DoRegenQueries = TRegenQueriesCallback(&owner, &TQueryOwner::Regen);
    main->RegenQueries("moved");
    EXPECT_EQ(owner.Changes, "moved");
    EXPECT_TRUE(Db->NeedsRedraw);
}

TEST_F(ClassTree, ThemesComeBackInOrder) {
    TSQLClass* roads = Root->CreateSubClass("Roads");
    EXPECT_EQ(roads->Themes().Count(), 0);
    // The callback returns false but is never called for an empty list, so the walk counts as
    // completed and returns true.
    EXPECT_TRUE(roads->ForEachTheme([](TSQLTheme*) { return false; }));
    TSQLTheme* wide = roads->Themes().New("Wide", "SELECT FeatureId FROM f_roads");
    roads->Themes().New("Busy", "SELECT 2");
    wide->SubThemes().New("Very wide", "SELECT 3");
    Db->Execute("UPDATE m_themes SET Ordinal=1 WHERE ThemeName='Wide'");
    Db->Execute("UPDATE m_themes SET Ordinal=2, AppData=x'0102' WHERE ThemeName='Busy'");
    Db = Open(File);
    TSQLClass* again = Db->RootFeatureClass->Subclasses().GetItem(0);
    TSQLThemes& themes = again->Themes();
    // "Very wide" is stored in the same table but belongs to its parent theme, so it isn't counted
    // at the top level.
    ASSERT_EQ(themes.Count(), 2);
    EXPECT_EQ(themes.GetItem(0)->ThemeName, "Wide");
    EXPECT_EQ(themes.GetItem(1)->ThemeName, "Busy");
    ASSERT_NE(themes.GetItem(1)->AppData, nullptr);
    EXPECT_EQ(themes.GetItem(1)->AppData->GetSize(), 2);
    ASSERT_EQ(themes.GetItem(0)->SubThemes().Count(), 1);
    TSQLTheme* inner = themes.GetItem(0)->SubThemes().GetItem(0);
    EXPECT_EQ(inner->ThemeName, "Very wide");
    // The search by id also looks inside the subthemes.
    EXPECT_EQ(themes.FindTheme(inner->ThemeId), inner);
    std::vector<std::string> walked;
    again->ForEachTheme([&](TSQLTheme* t) { return walked.push_back(t->ThemeName), true; });
    // The subthemes of a theme come before its next neighbour, so "Very wide" stands ahead of
    // Busy.
    EXPECT_EQ(walked, (std::vector<std::string>{"Wide", "Very wide", "Busy"}));
    // Renaming to the same name issues no statement: it works even where writing is refused.
    FailOn("BEFORE UPDATE ON m_themes");
    EXPECT_NO_THROW(inner->Rename("Very wide"));
    EXPECT_THROW(inner->Rename("Broad"), ESQLException);
    // The name in memory may change only once the statement has succeeded; otherwise the object
    // and its row would disagree.
    EXPECT_EQ(inner->ThemeName, "Very wide");
    StopFailing();
    // Deleting a theme keeps the rows of its subthemes.
    themes.GetItem(0)->Delete();
    EXPECT_EQ(themes.Count(), 1);
    EXPECT_EQ(Sql(File, "SELECT ThemeName FROM m_themes ORDER BY ThemeId;"), "Busy\nVery wide\n");
}

TEST_F(ClassTree, OrderedRowsMoveAndDelete) {
    TSQLClass* roads = Root->CreateSubClass("Roads");
    // The table has no key column of its own, so rowid identifies a row in the checks below.
    Db->Execute("CREATE TABLE rows_of_class (ClassId INTEGER, Ordinal INTEGER, Profile INTEGER DEFAULT 1)");
    TSQLCollection rows(roads, nullptr, "rows_of_class", 1);
    TSQLObject* first = rows.New();
    rows.New();
    rows.New();
    rows.Move(0, 2);
    // The row moved from 0 to 2 takes ordinal 2, and the two it passed each move down by one: row
    // 2 goes from 1 to 0 and row 3 from 2 to 1.
    EXPECT_EQ(Sql(File, "SELECT rowid, Ordinal FROM rows_of_class ORDER BY rowid;"), "1|2\n2|0\n3|1\n");
    EXPECT_EQ(rows.GetItem(2), first);
    rows.GetItem(0)->Delete();
    // Item 0 was row 2. Deleting it closes the gap, so the ordinals again run from 0 without
    // holes: row 3 has 0 and row 1 has 1.
    EXPECT_EQ(Sql(File, "SELECT rowid, Ordinal FROM rows_of_class ORDER BY rowid;"), "1|1\n3|0\n");
    EXPECT_EQ(rows.Count(), 2);
}

}  // namespace
}  // namespace tarvik::projectdb_test
