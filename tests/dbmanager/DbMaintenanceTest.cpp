// The database manager's maintenance: purge with its review (nothing kept before "Commit"),
// emptying, vacuum, the scheduled-scripts list, and a table of 25,000 rows to CSV read back by
// Python's csv module. (The folder of documents needs pictures: the window tests import it.)
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "data/SQLiteTestSupport.h"
#include "dbmanager/MapTablesCommands.h"
#include "dbmanager/MapTablesTree.h"
#include "features/TableTestSupport.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "projectdb/TarvikSQLite.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Runs the maintenance commands against real SQLite databases and judges them by what is left: row
// counts, recorded prompts, the size of the file on disk. Callbacks take the place of the dialogs,
// so a test picks the answer and sees whether it was asked. A purge searches and deletes inside a
// transaction, hands its findings to the review callback and commits or rolls back on the result;
// the tests then check that no transaction stays open. Count() and Messages() turn the outcome
// into text that can be compared directly.
class DbMaintenanceTest : public features_test::TTableProjectTest {
protected:
    TTarvikSQLite& Db() { return *static_cast<TTarvikSQLite*>(ProjectConnection()); }
    // The argument is the text after FROM, so a WHERE clause may follow the table name. The answer
    // keeps its line end, hence "1\n" in the comparisons. The parameter hides the inherited Sql
    // method, so the call needs this->.
    std::string Count(const std::string& Sql) { return this->Sql("SELECT count(*) FROM " + Sql + ";"); }
    std::vector<std::string> Messages() {
        std::vector<std::string> list;
        for (const auto& p : FUI.Prompts())
            if (p.Kind == "message") list.push_back(p.Text);
        return list;
    }
};

TEST_F(DbMaintenanceTest, PurgeKeepsNothingUnlessCommitted) {
    // Nothing to find: rolled back, and the outcome names what else ran.
    struct Case {
        TPurgeDbChoices Choices;
        std::string Text;
    };
    TPurgeDbChoices both;
    both.IntegrityCheck = both.Vacuum = true;
    TPurgeDbChoices deletes;
    deletes.DeleteFeatures = deletes.DeleteOrphanedComponents = true;
    // The second case asks for no deletion at all, yet its outcome still starts with the line
    // about records; the other results follow in the order check, vacuum.
    for (const Case& k : {Case{deletes, "No records were found to delete."},
                          Case{both, "No records were found to delete.\r\nIntegrity check succeeded.\r\nDatabase vacuumed."}}) {
        FUI.ClearPrompts();
        bool reviewed = false;
        // The callback would approve the purge if it were called, so a review without findings
        // shows up through the flag.
        PurgeDatabase(Db(), k.Choices, [&](const TStrings&) { return reviewed = true; });
        EXPECT_FALSE(reviewed);
        EXPECT_EQ(Messages(), std::vector<std::string>{k.Text});
        EXPECT_FALSE(Db().InTransaction());
    }

    TGeoFeature* wells = NewClass("Wells", {TFeatureType5::ft5Lines});
    const int64_t id = SaveLine(wells, {{0, 0}, {1, 1}});
    // Setting the flag directly leaves the row in the table, which gives the purge exactly one
    // feature to find.
    Db().Execute("UPDATE features SET Deleted=1 WHERE FeatureId=" + std::to_string(id));
    // Findings are reviewed inside the transaction; "Rollback" keeps the feature.
    std::vector<std::string> seen;
    PurgeDatabase(Db(), deletes, [&](const TStrings& Report) {
        for (int i = 0; i < Report.Count(); ++i) seen.push_back(Report[i]);
        return false;
    });
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(seen[0].find("flagged for deletion"), std::string::npos) << seen[0];
    // The review returned false, so the deletion was undone and the row is back.
    EXPECT_EQ(Count("features"), "1\n");
    EXPECT_FALSE(Db().InTransaction());
    // The rollback left the same finding in place, so the identical purge now runs with approval
    // and the count drops from 1 to 0.
    PurgeDatabase(Db(), deletes, [](const TStrings&) { return true; });
    EXPECT_EQ(Count("features"), "0\n");
    EXPECT_FALSE(Db().InTransaction());
}

TEST_F(DbMaintenanceTest, EmptyVacuumAndTheCommandsOnAProjectDatabase) {
    TGeoFeature* wells = NewClass("Wells", {TFeatureType5::ft5Lines});
    SaveLine(wells, {{0, 0}, {1, 1}});
    SaveLine(wells, {{0, 0}, {2, 2}});
    TMapTablesTree tree;
    TMapTablesCommands commands(tree);
    commands.Connection = &Db();
    std::vector<std::string> log;
    // Returning true stands for OK and lets the command go on with the choices set here; the purge
    // callback below returns false, which ends that command after its dialog.
    commands.Dialogs.EmptyOptions = [&](TEmptyDbChoices& C) {
        log.push_back("empty options");
        C.DeleteFeatures = true;
        return true;
    };
    // Comparing addresses proves that the dialog gets the very connection the commands were given,
    // not a second one to the same file.
    commands.Dialogs.ScheduledScripts = [&](TTarvikSQLite& D) { log.push_back(&D == &Db() ? "scheduled" : "?"); };
    commands.Dialogs.PurgeOptions = [&](TPurgeDbChoices&) {
        log.push_back("purge options");
        return false;
    };
    commands.EmptyDb();
    commands.Purge();
    commands.ScheduledScripts();
    EXPECT_EQ(log, (std::vector<std::string>{"empty options", "purge options", "scheduled"}));
    EXPECT_EQ(Count("features"), "0\n");
    EXPECT_EQ(FUI.ScreenCursor(), crDefault) << "the hourglass ends";

    // Vacuum gives the space of deleted rows back.
    TSQLConnection* parcels = ParcelConnection();
    // 40 random bytes become 80 hex digits, so 20,000 rows hold at least 1.6 million characters
    // and the file grows well beyond its other contents.
    parcels->Execute("CREATE TABLE filler AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                     "SELECT i, hex(randomblob(40)) AS pad FROM n");
    parcels->Execute("DELETE FROM filler");
    // The size is taken after the DELETE, because SQLite by default keeps freed pages in the file;
    // the later drop is then the work of the vacuum alone.
    const auto before = std::filesystem::file_size(FDir / "parcels.db");
    commands.Connection = parcels;
    commands.Vacuum();
    EXPECT_LT(std::filesystem::file_size(FDir / "parcels.db"), before / 2);
    EXPECT_EQ(FUI.ScreenCursor(), crDefault);
}

TEST_F(DbMaintenanceTest, ATableToCSVWithProgressReadBackByPython) {
    TSQLConnection* db = ParcelConnection();
    db->Execute("CREATE TABLE big AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25000) "
                "SELECT i AS id, 'row ' || i AS label, i * 0.5 AS half FROM n");
    // Row 2 gets a comma, a double quote and a line feed in one cell, the characters that force
    // quoting in CSV.
    db->Execute("UPDATE big SET label='a,\"b' || char(10) || 'c' WHERE id=2");
    const std::string file = (FDir / "big.csv").string();
    EXPECT_EQ(ExportTableCSV(*db, "big", file), 25000);
    std::vector<std::string> progress;
    for (const auto& line : Busy.Lines)
        if (line.find("Exported") != std::string::npos) progress.push_back(line);
    // Progress comes at each 10,000 rows, so 25,000 rows give two lines and the last 5,000 give
    // none.
    EXPECT_EQ(progress, (std::vector<std::string>{"chat Exported 10000 rows", "chat Exported 20000 rows"}));
    EXPECT_EQ(Busy.Lines.front(), "start Exporting to " + file + "...");
    // The encoding utf-8-sig drops a leading BOM, and newline='' leaves line ends inside quotes to
    // the csv module. Record 0 is the header, so r[2] is the row with id 2 and the length is
    // 25,000 + 1.
    const std::string read =
        RunTool("python3 -c \"import csv,sys; r=list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8-sig'))); "
                "print(len(r)); print(r[0]); print(r[2]); print(r[-1])\" " + file);
    EXPECT_EQ(read, "25001\n['id', 'label', 'half']\n['2', 'a,\"b\\nc', '1']\n['25000', 'row 25000', '12500']\n");

    // Through the menu: the table's name, the save dialog's file; cancel writes nothing.
    TMapTablesTree tree;
    TMapTablesCommands commands(tree);
    commands.Connection = db;
    commands.SQLTable = db->Tables().Find("big");
    ASSERT_NE(commands.SQLTable, nullptr);
    commands.Dialogs.ExportCSVFile = [] { return std::string(); };
    // The direct export above left this file behind; without removing it the check for a cancelled
    // export could not pass.
    std::filesystem::remove(file);
    commands.ExportCSV();
    EXPECT_FALSE(std::filesystem::exists(file));
    // The answer has to be queued before the command runs, since the real AskExportCSVFile asks
    // for the name during the call.
    FUI.AnswerText(file);
    commands.Dialogs.ExportCSVFile = AskExportCSVFile;
    commands.ExportCSV();
    EXPECT_TRUE(std::filesystem::exists(file));
    ASSERT_FALSE(FUI.Prompts().empty());
    EXPECT_EQ(FUI.Prompts().back().Kind, "save");
    EXPECT_EQ(FUI.Prompts().back().Caption, "Export CSV");
}

}  // namespace
}  // namespace tarvik
