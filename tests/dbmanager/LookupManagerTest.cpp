// The lookup list manager without its page: display formats, duplicate codes, moves in the
// tree, deleting a branch, sorting and pasting that keep ids and codes, SQL lists, and copying a
// list between two database files (read back by the sqlite3 shell).
#include "data/LookupLists.h"
#include "data/SQLiteTestSupport.h"
#include "dbmanager/LookupManager.h"
#include "platform/os/UIServices.h"
#include "projectdb/TarvikSQLite.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Drives the lookup list logic on a scratch project database and compares the stored rows with
// what the logic shows. SetUp seeds lists, values and a referencing column by plain SQL, then
// loads the lists and creates Logic on that database. Questions go to scripted UI services, which
// hand out prepared answers and record each prompt. The last test works without Logic and copies
// lists straight between two open databases.
class LookupManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        File = Dir.Path("lookups.db");
        Db = OpenDb(File);
        // The tree is Farm (2) over Crops (3) over Winter (5), with Land use (1) and Owners (9) at
        // the top level. Three levels let the tests reach a grandchild.
        Db->Execute("INSERT INTO m_lookuplists (LookupListId, ParentId, ListName, AllowAdd, Hidden, SourceSQL, "
                    "DisplayFormat) VALUES (1, 0, 'Land use', 1, 0, '', '$v ($c)'), (2, 0, 'Farm', 0, 0, '', ''), "
                    "(3, 2, 'Crops', 0, 1, '', ''), (5, 3, 'Winter', 0, 0, '', ''), (9, 0, 'Owners', 0, 0, 'SELECT 1, ''me''', '')");
        // Grass has an empty code and Meadow a code equal to its text. Both are shown without a
        // code, so "$v ($c)" gives "Wood (W)" but plain "Grass" and "Meadow".
        Db->Execute("INSERT INTO m_lookupvalues (ValueId, LookupListId, StoredCode, DisplayValue, DisplayOrdinal, "
                    "Hidden) VALUES (10, 1, 'W', 'Wood', 0, 0), (11, 1, 'A', 'Arable', 1, 0), (12, 1, '', 'Grass', 2, 1), "
                    "(13, 1, 'Meadow', 'Meadow', 3, 0), (30, 3, 'WH', 'Wheat', 0, 0)");
        Db->Execute("CREATE TABLE fields (id INTEGER PRIMARY KEY, use INTEGER)");
        // The reference points to Crops, not to Farm, so deleting Farm has to look for references
        // to its descendants too.
        Db->Execute("INSERT INTO m_columns (TableName, ColumnNumber, ColumnName, LookupListId, \"Exists\") "
                    "VALUES ('fields', 1, 'use', 3, 1)");
        // The rows went in behind the back of the list objects, so loading has to follow the
        // inserts; List() searches what was loaded.
        Db->LookupLists().Load();
        SetUIServices(&Script);
        Logic = std::make_unique<TManageLookupsLogic>(Db.get());
    }
    void TearDown() override {
        // Logic goes while the scripted services are still installed. The global pointer is
        // cleared next, because Script dies with the fixture.
        Logic.reset();
        SetUIServices(nullptr);
    }
    // Connecting to a new file also provides the m_ tables: the callers insert into them with no
    // CREATE TABLE of their own.
    static std::unique_ptr<TTarvikSQLite> OpenDb(const std::string& Name) {
        auto db = std::make_unique<TTarvikSQLite>(nullptr);
        db->ConnectionString = Name;
        db->Connect();
        return db;
    }
    // Reads through a connection of its own, so a change still held in an open transaction would
    // not show up.
    std::string Shell(const std::string& Sql) { return sqlite_test::Shell(File, Sql); }
    TLookupList* List(int Id) { return Db->LookupLists().FindList(Id); }

    TScratchFolder Dir{"lookup-manager"};
    std::string File;
    std::unique_ptr<TTarvikSQLite> Db;
    TScriptedUIServices Script;
    std::unique_ptr<TManageLookupsLogic> Logic;
};

TEST_F(LookupManagerTest, DisplayFormats) {
    Logic->LoadValues(List(1));
    EXPECT_EQ(Logic->ValueLines, (std::vector<std::string>{"Wood (W)", "Arable (A)", "Grass", "Meadow"}));
    struct Case {
        const char* format;
        bool valid;
        std::vector<std::string> lines;
    } cases[] = {
        {"$i: $v", true, {"10: Wood", "11: Arable", "12: Grass", "13: Meadow"}},
        {"$c - $v", true, {"W - Wood", "A - Arable", "Grass", "Meadow"}},
        {"code", false, {"W - Wood", "A - Arable", "Grass", "Meadow"}},  // not stored
        {"", true, {"Wood", "Arable", "Grass", "Meadow"}},
    };
    // The cases build on each other. "code" is invalid, so StoreFormat keeps the format of the
    // case before it and the lines stay "W - Wood" and so on.
    for (const Case& c : cases) {
        Logic->EditFormat(c.format);
        EXPECT_EQ(TManageLookupsLogic::FormatValid(c.format), c.valid);
        EXPECT_EQ(Logic->FormatChecked, c.valid && *c.format) << c.format;
        Logic->StoreFormat();
        EXPECT_EQ(Logic->ValueLines, c.lines) << c.format;
    }
    // The last case stored an empty format, so ticking the box has to supply one. It is also
    // written at once, as the query below runs without a StoreFormat.
    Logic->CheckFormat(true);
    EXPECT_EQ(Logic->FormatText, "$c - $v");
    EXPECT_EQ(Shell("SELECT DisplayFormat FROM m_lookuplists WHERE LookupListId=1;"), "$c - $v\n");
}

TEST_F(LookupManagerTest, DuplicateCodesAreRefusedEmptyCodesNever) {
    Logic->LoadValues(List(1));
    // The blanks around W are ignored in the comparison; otherwise " W " would pass as a new code
    // beside Wood's W.
    Logic->EditItem("Woodland", " W ", false);
    EXPECT_FALSE(Logic->AddValue());
    EXPECT_EQ(Script.Prompts().back().Text, "Lookup list alread has an item (Wood) with code W");
    Logic->EditItem("Heath", "", false);
    EXPECT_TRUE(Logic->AddValue());
    Logic->EditItem("Scrub", "", false);
    EXPECT_TRUE(Logic->AddValue());
    EXPECT_EQ(Shell("SELECT group_concat(DisplayValue) FROM m_lookupvalues WHERE LookupListId=1 AND StoredCode='';"),
              "Grass,Heath,Scrub\n");
    // Positions count from zero: the four seeded values take 0 to 3, Heath 4 and Scrub 5, so the
    // value added last is the selected one.
    EXPECT_EQ(Logic->SelectedValues, std::vector<int>{5});
}

TEST_F(LookupManagerTest, DropsOntoDescendantsAreIgnored) {
    Logic->LoadLists();
    // Winter is a grandchild of Farm, so the check has to climb more than one parent. Accepting
    // the drop would close a loop and cut the branch off from the root.
    EXPECT_FALSE(Logic->DropOnto(List(2), List(5)));
    EXPECT_FALSE(Logic->DropOnto(List(2), List(2)));
    EXPECT_EQ(Shell("SELECT ParentId FROM m_lookuplists WHERE LookupListId=2;"), "0\n");
    EXPECT_TRUE(Logic->DropOnto(List(5), List(1)));
    EXPECT_EQ(Shell("SELECT ParentId FROM m_lookuplists WHERE LookupListId=5;"), "1\n");
}

TEST_F(LookupManagerTest, DeletingABranchAsksOnceAndNamesReferencingTables) {
    // The answers are used in order: Yes to deleting the list, No to deleting the references.
    Script.AnswerMessage(mrYes);
    Script.AnswerMessage(mrNo);
    EXPECT_FALSE(Logic->DeleteList(List(2)));
    EXPECT_EQ(Script.Prompts()[1].Text, "The following tables contain references to this lookup list: fields."
                                        "\r\nDelete references and continue to delete list?");
    // Although the first answer was Yes, all five lists are still there: the question about
    // references comes before anything is removed.
    EXPECT_EQ(Shell("SELECT count(*) FROM m_lookuplists;"), "5\n");
    Script.AnswerMessage(mrYes);
    Script.AnswerMessage(mrYes);
    EXPECT_TRUE(Logic->DeleteList(List(2)));
    // Prompts pile up over both calls. Entries 0 and 1 belong to the refused attempt, so the
    // second attempt starts at 2.
    EXPECT_EQ(Script.Prompts()[2].Text, "Delete list Farm?");
    EXPECT_EQ(Script.Prompts().size(), 4u);  // one question for the whole branch, one for the references
    EXPECT_EQ(Shell("SELECT group_concat(LookupListId) FROM m_lookuplists;"), "1,9\n");
    EXPECT_EQ(Shell("SELECT count(*) FROM m_lookupvalues WHERE LookupListId IN (2,3,5);"), "0\n");
    // The column's row in m_columns stays; just its link to the list is cleared.
    EXPECT_EQ(Shell("SELECT ifnull(LookupListId, 'null') FROM m_columns WHERE TableName='fields';"), "null\n");
}

TEST_F(LookupManagerTest, SortAndPasteKeepIdsAndCodes) {
    Logic->LoadValues(List(1));
    Logic->SortValues();
    // Each item is id, code and ordinal run together: "121" is id 12 with an empty code at
    // position 1, and "10W3" is id 10, code W, position 3.
    EXPECT_EQ(Shell("SELECT group_concat(ValueId || StoredCode || DisplayOrdinal, ' ') FROM (SELECT * FROM m_lookupvalues "
                    "WHERE LookupListId=1 ORDER BY DisplayOrdinal);"),
              "11A0 121 13Meadow2 10W3\n");
    // Lines are matched to existing values by their text, so Wood and Arable keep ids 10 and 11
    // and their codes, while Marsh becomes a new value.
    Logic->PasteValues("Wood\r\nMarsh\r\nArable\r\n");
    // The id of Marsh is not fixed in advance, so its text is printed instead. LIMIT 3 confines
    // the check to the pasted lines; what becomes of the others is not tested here.
    EXPECT_EQ(Shell("SELECT group_concat(CASE WHEN ValueId IN (10, 11) THEN ValueId || StoredCode ELSE DisplayValue END, "
                    "' ') FROM (SELECT * FROM m_lookupvalues WHERE LookupListId=1 ORDER BY DisplayOrdinal LIMIT 3);"),
              "10W Marsh 11A\n");
    Logic->SelectValues({0});
    Logic->MoveValue(-1);  // the first stays
    EXPECT_EQ(Logic->SelectedValues, std::vector<int>{0});
    Logic->MoveValue(1);
    EXPECT_EQ(Logic->ValueLines[1], "Wood (W)");
}

TEST_F(LookupManagerTest, SqlListsAndListCommands) {
    Logic->LoadValues(List(9));
    EXPECT_EQ(Logic->ListType, ltSQL);
    ASSERT_NE(Logic->SQLValues, nullptr);
    EXPECT_EQ(Logic->SQLValues->RowCount, 1);
    // UNION keeps both rows because they differ, which gives the two rows expected after the test
    // run.
    Logic->EditSQL("SELECT 1, 'a' UNION SELECT 2, 'b'");
    EXPECT_TRUE(Logic->TestEnabled);
    Logic->TestSQL();
    EXPECT_EQ(Logic->SQLValues->RowCount, 2);
    EXPECT_EQ(Shell("SELECT SourceSQL FROM m_lookuplists WHERE LookupListId=9;"), "SELECT 1, 'a' UNION SELECT 2, 'b'\n");
    Logic->SetListType(ltValues);
    // ifnull lets the cleared query be stored either as NULL or as an empty string.
    EXPECT_EQ(Shell("SELECT ifnull(SourceSQL, '') FROM m_lookuplists WHERE LookupListId=9;"), "\n");

    TLookupList* copy = Logic->DuplicateList(List(1));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->ListName, "Land use (copy)");
    // List 9 was loaded until now, so duplicating also brings up the copy. Its lines lack the
    // codes that the format of Land use would add.
    EXPECT_EQ(Logic->ValueLines, (std::vector<std::string>{"Wood", "Arable", "Grass", "Meadow"}));
    TLookupList* sub = Logic->NewList(List(9));
    EXPECT_EQ(Shell("SELECT ParentId || ListName FROM m_lookuplists WHERE LookupListId=" + std::to_string(sub->ListId) +
                    ";"),
              "9New list\n");
}

TEST_F(LookupManagerTest, CopyBetweenDatabasesKeepsCodesSqlAndFormats) {
    const std::string other = Dir.Path("other.db");
    auto target = OpenDb(other);
    // The high id 50 makes it visible that a copy gets a new id in the target: keeping the
    // source's id 1 would fail the comparison below.
    target->Execute("INSERT INTO m_lookuplists (LookupListId, ParentId, ListName) VALUES (50, 0, 'Existing')");
    const int64_t id = CopyLookupList(*Db, *target, 1);
    EXPECT_GT(id, 50);
    EXPECT_EQ(sqlite_test::Shell(other, "SELECT group_concat(ListName || '|' || ParentId || '|' || ifnull(DisplayFormat, ''), "
                                        "' ') FROM (SELECT * FROM m_lookuplists WHERE LookupListId<>50 ORDER BY LookupListId);"),
              "Land use|0|$v ($c)\n");
    EXPECT_EQ(sqlite_test::Shell(other, "SELECT group_concat(ifnull(StoredCode, '') || DisplayValue || Hidden, ' ') FROM (SELECT * FROM "
                                        "m_lookupvalues WHERE LookupListId=" + std::to_string(id) + " ORDER BY DisplayOrdinal);"),
              "WWood0 AArable0 Grass1 MeadowMeadow0\n");
    // The copy can be found among the target's lists without an explicit Load by the caller.
    EXPECT_NE(target->LookupLists().FindList(static_cast<int32_t>(id)), nullptr);
    // Copying Farm takes its descendants along, parents first. Crops gets branch + 1, and Winter
    // must point to that new id, not to the old 3.
    const int64_t branch = CopyLookupList(*Db, *target, 2);
    EXPECT_EQ(sqlite_test::Shell(other, "SELECT group_concat(ListName || '<' || ParentId, ' ') FROM (SELECT * FROM "
                                        "m_lookuplists WHERE LookupListId>=" + std::to_string(branch) + " ORDER BY 1);"),
              "Farm<0 Crops<" + std::to_string(branch) + " Winter<" + std::to_string(branch + 1) + "\n");
    EXPECT_EQ(sqlite_test::Shell(other, "SELECT StoredCode || Hidden FROM m_lookupvalues WHERE LookupListId=" +
                                        std::to_string(branch + 1) + ";"),
              "WH0\n");
    // An id that does not exist in the source gives 0 instead of an exception.
    EXPECT_EQ(CopyLookupList(*Db, *target, 777), 0);
    target->Execute("INSERT INTO m_lookuplists (LookupListId, ParentId, ListName, SourceSQL) VALUES (60, 0, 'q', 'SELECT 2')");
    // Copies in the other direction and expects the query text itself, not the rows it would
    // return.
    const int64_t sql = CopyLookupList(*target, *Db, 60);
    EXPECT_EQ(Shell("SELECT SourceSQL FROM m_lookuplists WHERE LookupListId=" + std::to_string(sql) + ";"), "SELECT 2\n");
}

}  // namespace
}  // namespace tarvik
