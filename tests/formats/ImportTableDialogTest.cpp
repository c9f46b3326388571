// The table dialogs of the MID and NTF imports as plain logic, and the routines that show them
// through an installed window (here a script).
#include "features/MapTable.h"
#include "formats/ImportTableDialog.h"
#include "formats/OldFormatsTestSupport.h"
#include "project/MapDatabases.h"
#include "project/Project.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using namespace formats_test;

// Fixture for the table dialogs, which run without a window. The window and the connect hook are
// set process-wide and capture locals of a test, so both are cleared after each one.
class ImportTableDialogTest : public TOldFormatTest {
protected:
    void TearDown() override {
        SetImportTableWindow(nullptr);
        TImportTableLogic::SetConnectHook(nullptr);
        TOldFormatTest::TearDown();
    }
};

TEST_F(ImportTableDialogTest, OkCancelAndTheWorkingTable) {
    const int before = Project->MasterTables()->Count();
    struct Case {
        const char* what;
        bool checked;
        std::string table;
        bool closes;
        bool placed;
    };
    // A name of blanks counts as missing, so OK keeps the window open. Unchecked, the window
    // closes but no table is handed over, whatever name was typed.
    const Case cases[] = {
        {"checked without a name", true, "  ", false, false},
        {"checked with a name", true, "rows", true, true},
        {"unchecked", false, "rows", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMapTable* placed = nullptr;
        {
            // Lives in its own block, so its destructor has run before the tables are counted.
            TImportTableLogic logic(TImportTableLogic::TKind::MID, Project);
            logic.ImportChecked = c.checked;
            logic.DatabaseText = "typed db";
            logic.TableName = c.table;
            EXPECT_EQ(logic.Button1Click(), c.closes);
            // The caller owns the table it takes and must Free it; null means nothing was placed.
            placed = logic.TakeTable();
            EXPECT_EQ(placed != nullptr, c.placed);
            if (placed) {
                EXPECT_EQ(placed->TableName, "rows");
                placed->Free();
            }
        }
        // the working table never stays behind
        EXPECT_EQ(Project->MasterTables()->Count(), before);
    }
}

TEST_F(ImportTableDialogTest, CaptionsListsAndConnect) {
    TImportTableLogic mid(TImportTableLogic::TKind::MID, Project);
    TImportTableLogic ntf(TImportTableLogic::TKind::NTF, Project);
    EXPECT_EQ(mid.Caption(), "MID table");
    EXPECT_EQ(ntf.Caption(), "NTF attributes");
    EXPECT_EQ(mid.CheckCaption("x"), "Import data records from .MID file into table:");
    EXPECT_EQ(ntf.CheckCaption("Roads"), "Import attributes of Roads into table:");
    mid.DatabaseText = "elsewhere";
    const auto items = mid.DatabaseItems();
    ASSERT_FALSE(items.empty());
    // Typed text that is not in the list of databases is added at its end.
    EXPECT_EQ(items.back(), "elsewhere");
    EXPECT_TRUE(mid.BrowseBtnClick().empty());  // no connection dialog installed
    TMapDatabase* db = Project->ProjectDB();
    // Stands in for the connection dialog: it is asked for a plain choice, not the manager, and
    // returns the project's own database, whose name Browse passes back.
    TImportTableLogic::SetConnectHook([db](TProject*, TMapDatabase*, bool manager) {
        EXPECT_FALSE(manager);
        return db;
    });
    EXPECT_EQ(mid.BrowseBtnClick(), std::vector<std::string>{db->GetName()});
    mid.TableName = "t";
    ASSERT_TRUE(mid.Button1Click());
    // The deleter frees the table even when the assertion below leaves the test early.
    std::unique_ptr<TMapTable, void (*)(TMapTable*)> placed(mid.TakeTable(), [](TMapTable* t) { t->Free(); });
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->Database(), db);
}

TEST_F(ImportTableDialogTest, DialogRoutinesThroughTheWindow) {
    EXPECT_EQ(MIDTableDlg("a.mid", Project, "", "x"), nullptr);  // no window: no table
    std::vector<std::string> shown;
    // The script receives the logic already filled with the database and table name given to the
    // routine, and its result decides whether a table comes back.
    SetImportTableWindow([&](TImportTableLogic& logic, const std::string& caption) {
        shown.push_back(caption + " " + logic.DatabaseText + " " + logic.TableName);
        if (caption == "cancel") return false;
        logic.TableName = "chosen";
        // Passes on the OK check, so a refused entry would count as a cancel.
        return logic.Button1Click();
    });
    EXPECT_EQ(NTFTableDlg("cancel", Project, "db", ""), nullptr);
    TMapTable* t = MIDTableDlg("a.mid", Project, "db", "x");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->TableName, "chosen");
    t->Free();
    // The table name of the first call was empty, hence the trailing blank.
    EXPECT_EQ(shown, (std::vector<std::string>{"cancel db ", "a.mid db x"}));
}

}  // namespace
}  // namespace tarvik
