// The program's information-panel services: a class's stored script runs by its id through the
// program's script runner (errors of the script on the busy display, the script's own message
// in a box, its rows in a result window), a refusal before the run is told to the user, not
// thrown, and the table button's rows open in a result window.
#include "app/InfoServices.h"
#include "core/Busy.h"
#include "data/SQLiteConnection.h"
#include "dbmanager/forms/ManageScriptsForm.h"
#include "dbmanager/forms/SQLResultForm.h"
#include "info/InfoPanelProject.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Counts the runs the runner starts; the base keeps the errors of the last task.
class TCountingBusy : public TBusyHandler {
public:
    using TBusyHandler::Start;
    void Start(const std::string& msg, TMessageType type, bool hourglass) override {
        if (TaskDepth == 0) ++Runs;
        TBusyHandler::Start(msg, type, hourglass);
    }
    int Runs = 0;
};

class InfoServicesTest : public TInfoPanelProjectTest {
protected:
    void SetUp() override {
        TInfoPanelProjectTest::SetUp();
        SetBusyHandler(&FBusy);
    }
    void TearDown() override {
        SetBusyHandler(nullptr);
        TInfoPanelProjectTest::TearDown();
    }
    std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (const auto& p : FUI.Prompts()) texts.push_back(p.Text);
        FUI.ClearPrompts();
        return texts;
    }
    std::string Owner() {
        auto cursor = Db()->GetCursor("SELECT Owner FROM pipe_owner");
        return cursor->Fetch() ? cursor->GetText(0) : std::string("(none)");
    }
    static TSQLResultForm* ResultWindow(const std::string& Caption) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = dynamic_cast<TSQLResultForm*>(w); form && form->windowTitle() == Caption.c_str())
                return form;
        return nullptr;
    }

    TCountingBusy FBusy;
};

TEST_F(InfoServicesTest, ScriptsRunByIdThroughTheRunner) {
    Db()->Execute("UPDATE sqlscripts SET SQL='UPDATE pipe_owner SET Owner=''Ran''', Public=1 WHERE ScriptId=1");
    Db()->Execute("UPDATE sqlscripts SET SQL='UPDATE no_such_table SET a=1', Public=1 WHERE ScriptId=2");
    Db()->Execute("INSERT INTO sqlscripts (ScriptId, Title, SQL, Public) VALUES "
                  "(4, 'Locked', 'SELECT SetScriptVar(''ErrorMessage'', ''Pipe locked''); "
                  "UPDATE no_such_table SET a=1', 1), "
                  "(5, 'Listing', 'SELECT 7 AS seven', 1), (6, 'Empty', '', 1)");
    // With users defined, the logged-in user here is no super user: script 3 is not public.
    Db()->Execute("INSERT INTO users (Name, Password, Inactive, SuperUser) VALUES ('ann', 'pw', 0, 0)");
    Db()->MapUsers.reset();
    InstallInfoPanelServices();
    InstallScriptResultWindow();
    IInfoPanelServices* services = InfoPanelServices();
    ASSERT_NE(services, nullptr);

    struct TCase {
        int64_t Id;
        int Runs;
        std::string BusyError;  // a part of the one error the busy display shows
        std::vector<std::string> Messages;
    };
    const TCase cases[] = {
        {1, 1, "", {}},
        {99, 0, "", {}},                      // no such script: nothing happens
        {6, 0, "", {}},                       // an empty script: nothing happens
        {int64_t(1) << 32 | 1, 0, "", {}},    // beyond the runner's ids: never script 1
        {2, 1, "no_such_table", {}},          // the database's error on the busy display
        {4, 1, "", {"Pipe locked"}},          // the script's own message instead
        {3, 0, "", {"Script Other needs a super user"}},
        {5, 1, "", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Id);
        FBusy.Runs = 0;
        FBusy.Errors.clear();
        EXPECT_NO_THROW(services->RunScript(*Db(), c.Id));
        EXPECT_EQ(FBusy.Runs, c.Runs);
        if (c.BusyError.empty()) {
            EXPECT_TRUE(FBusy.Errors.empty()) << FBusy.Errors.front();
        } else {
            ASSERT_EQ(FBusy.Errors.size(), 1u);
            EXPECT_NE(FBusy.Errors[0].find(c.BusyError), std::string::npos) << FBusy.Errors[0];
        }
        EXPECT_EQ(Messages(), c.Messages);
        EXPECT_EQ(Db()->TransactionDepth, 0);
    }
    EXPECT_EQ(Owner(), "Ran");
    // The rows of a script's last statement open in a result window captioned with its title.
    TSQLResultForm* shown = ResultWindow("Listing");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->CounterLabel->text(), "1 row(s)");
    delete shown;
}

TEST_F(InfoServicesTest, RefusalsBeforeTheRunAreToldAndChangeNothing) {
    Db()->Execute("UPDATE sqlscripts SET SQL='UPDATE pipe_owner SET Owner=''Ran''', Public=1 WHERE ScriptId=1");
    InstallInfoPanelServices();
    IInfoPanelServices* services = InfoPanelServices();
    ASSERT_NE(services, nullptr);

    // Another operation's transaction is neither joined nor committed.
    Db()->Start(true);
    EXPECT_NO_THROW(services->RunScript(*Db(), 1));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Already in transaction"});
    EXPECT_EQ(Db()->TransactionDepth, 1);
    Db()->Rollback();
    EXPECT_EQ(FBusy.Runs, 0);
    EXPECT_EQ(Owner(), "Town");

    // A class kept in another SQLite file lists scripts of its own; they need the project
    // database's script variables and are refused there.
    TSQLiteConnection other(nullptr);
    other.ConnectionString = FFolder + "/other.db";
    other.Connect();
    other.Execute("CREATE TABLE sqlscripts (ScriptId INTEGER PRIMARY KEY, ParentId INTEGER, Title TEXT, SQL TEXT, "
                  "Logged BOOLEAN, Action INTEGER, FileName TEXT, SuperUser BOOLEAN, Public BOOLEAN)");
    other.Execute("CREATE TABLE marks (n INTEGER)");
    other.Execute("INSERT INTO sqlscripts (ScriptId, Title, SQL, Public) VALUES "
                  "(1, 'Mark', 'INSERT INTO marks VALUES (1)', 1)");
    EXPECT_NO_THROW(services->RunScript(other, 1));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Script Mark needs the project database"});
    int64_t marks = -1;
    other.SelectInt64("SELECT COUNT(*) FROM marks", marks);
    EXPECT_EQ(marks, 0);
    EXPECT_EQ(FBusy.Runs, 0);
    other.Disconnect();
}

TEST_F(InfoServicesTest, TableRowsOpenInAResultWindow) {
    InstallInfoPanelServices();
    IInfoPanelServices* services = InfoPanelServices();
    ASSERT_NE(services, nullptr);
    // The table button's rows open in a result window; a failing query is told, not thrown.
    services->ShowSQLResult(*Db(), "SELECT 1 AS one", "Pipes");
    EXPECT_TRUE(Messages().empty());
    TSQLResultForm* shown = ResultWindow("Pipes");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->CounterLabel->text(), "1 row(s)");
    delete shown;
    EXPECT_NO_THROW(services->ShowSQLResult(*Db(), "SELECT * FROM no_such_rows", "Bad"));
    const std::vector<std::string> bad = Messages();
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_NE(bad[0].find("no_such_rows"), std::string::npos) << bad[0];
}

}  // namespace
}  // namespace tarvik
