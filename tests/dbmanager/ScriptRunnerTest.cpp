// Stored scripts run on a project database: what each run leaves in the tables, what the user
// is shown (busy lines, message boxes, result window captions), repeats and their stop, map
// selections, failing commits, and the shapefile and document outputs read back by outside
// tools.
#include "core/Busy.h"
#include "data/MariaDBTestServer.h"
#include "data/MySQLCursor.h"
#include "data/SQLTables.h"
#include "data/SQLiteConnection.h"
#include "dbmanager/ScriptRunner.h"
#include "platform/os/Shell.h"
#include "platform/os/UIServices.h"
#include "projectdb/MapSelectionHooks.h"
#include "projectdb/TarvikSQLite.h"
#include "support/FixturePaths.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Busy lines as the user would read them; stops the run loop when StopAfterCommits is reached.
class TScriptBusy : public TBusyHandler {
public:
    using TBusyHandler::Chat;
    using TBusyHandler::Done;
    using TBusyHandler::Error;
    using TBusyHandler::Start;
    using TBusyHandler::Warn;
    // The line is recorded before the base class acts on it, with a prefix that tells it apart
    // from a Chat line of the same text.
    void Start(const std::string& msg, TMessageType type, bool hourglass) override {
        Lines.push_back("start: " + msg);
        TBusyHandler::Start(msg, type, hourglass);
    }
    void Chat(const std::string& msg, TMessageType type) override {
        Lines.push_back(msg);
        // Commits counts from 1, so the default of -1 is never reached and only a test that sets
        // StopAfterCommits stops a run. The stop is asked for while the commit is being announced,
        // not after it.
        if (msg == "Committing..." && ++Commits == StopAfterCommits) Abort();
        TBusyHandler::Chat(msg, type);
    }
    // The base class is still called, because the tests also read its Errors list.
    void Error(const std::string& msg) override {
        Lines.push_back("error: " + msg);
        TBusyHandler::Error(msg);
    }
    void Warn(const std::string& msg) override {
        Lines.push_back("warning: " + msg);
        TBusyHandler::Warn(msg);
    }
    // Closing texts are kept apart from Lines, so a test can check that a task was closed exactly
    // once.
    void Done(const std::string& msg, TMessageType type, bool stayOpen) override {
        Closings.push_back(msg);
        TBusyHandler::Done(msg, type, stayOpen);
    }
    // Counts lines equal to the whole text, prefix included; a part of a line does not match.
    int Count(const std::string& line) const { return int(std::count(Lines.begin(), Lines.end(), line)); }
    std::vector<std::string> Lines, Closings;
    int Commits = 0;
    int StopAfterCommits = -1;
};

// Sets up a project database with a one-row counter that scripts raise, and replaces the things a
// run would show or open: busy lines, message boxes, result windows and the program that opens
// files. Each of them is recorded, so a test can check both what a run changed and what the user
// saw.
class ScriptRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Db = std::make_unique<TTarvikSQLite>(nullptr);
        Db->ConnectionString = Dir.Path("project.db");
        Db->Connect();
        Db->Execute("CREATE TABLE counter (n INTEGER)");
        Db->Execute("INSERT INTO counter VALUES (0)");
        Db->Execute("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
        // A deferred key is not checked when the row is inserted but at COMMIT, which gives the
        // tests a commit that fails after every statement has succeeded.
        Db->Execute("CREATE TABLE child (pid INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED)");
        // SQLite does not enforce foreign keys unless told to, and ignores this setting inside a
        // transaction, so it is made here, before any run.
        Db->Execute("PRAGMA foreign_keys=ON");
        SetBusyHandler(&Busy);
        SetUIServices(&UI);
        SavedHooks = MapSelectionHooks();
        // The runner hands over ownership of the result. It is kept in Shown, as a real window
        // would keep it, and released in TearDown before the connection closes.
        Runner.OnShowResult = [this](const std::string& Caption, std::unique_ptr<TSQLResult> Result) {
            Windows.push_back(Caption);
            Shown = std::move(Result);
        };
        // Keeps the tests from starting a real program. Returning true tells the caller that the
        // file was opened.
        SetShellOpenHandler([this](const std::string& Name) {
            Opened.push_back(Name);
            return true;
        });
    }
    // The global handlers point to members of this fixture, so each is taken out before the
    // fixture is destroyed.
    void TearDown() override {
        SetShellOpenHandler(nullptr);
        SetMapSelectionHooks(SavedHooks);
        SetUIServices(nullptr);
        SetBusyHandler(nullptr);
        Shown.reset();
        if (Db->Connected) Db->Disconnect();
    }
    // Starts at -1, so a query that stores nothing is not mistaken for a counter of zero.
    int64_t Value(const std::string& SQL) {
        int64_t n = -1;
        Db->SelectInt64(SQL, n);
        return n;
    }
    // The scripted services record every kind of prompt; only the message boxes are of interest
    // here.
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const auto& p : UI.Prompts())
            if (p.Kind == "message") texts.push_back(p.Text);
        return texts;
    }
    // Runs under a fixed title, which the tests expect in busy lines and window captions, and
    // without logging.
    bool Run(const std::string& SQL, int32_t Action = saShowResults, const std::string& FileName = "") {
        return Runner.RunScript(*Db, "My script", SQL, false, Action, FileName);
    }

    // Declared first and so destroyed last, after the connection to the file inside it.
    TScratchFolder Dir{"script-runner"};
    std::unique_ptr<TTarvikSQLite> Db;
    TScriptBusy Busy;
    TScriptedUIServices UI;
    TMapSelectionHooks SavedHooks;
    TScriptRunner Runner;
    std::vector<std::string> Windows, Opened;
    std::unique_ptr<TSQLResult> Shown;
};

// Each case is one script with everything it should leave behind. A failure anywhere takes back
// the updates before it, so the counter ends at 0.
TEST_F(ScriptRunnerTest, OneRunCommitsOrRollsBackAndSaysWhatHappened) {
    struct TCase {
        const char* Name;
        const char* SQL;
        bool Result;
        int64_t Counter;                    // counter.n afterwards: 0 when rolled back
        std::vector<std::string> Windows;   // captions of result windows
        std::vector<std::string> Messages;  // message boxes
        int BusyErrors;
        const char* Closing;  // the busy task's closing text
    };
    // The script variables steer what is shown. ResultName replaces the title as caption, and an
    // empty one still counts as set, giving a window without caption. ResultMessage shows a box in
    // place of the result window. ErrorMessage shows its own text in a box in place of the busy
    // error that a plain failure gives. The closing text with the row total appears only where a
    // window is shown.
    const TCase cases[] = {
        {"update only", "UPDATE counter SET n=n+1; UPDATE counter SET n=n+1", true, 2, {}, {}, 0, ""},
        {"final select, titled", "UPDATE counter SET n=n+1; SELECT n FROM counter", true, 1, {"My script"}, {}, 0,
         "1 rows affected in total.\r\n"},
        {"ResultName", "SELECT SetScriptVar('ResultName', 'Totals'); SELECT n FROM counter", true, 0, {"Totals"}, {}, 0,
         "0 rows affected in total.\r\n"},
        {"empty ResultName", "SELECT SetScriptVar('ResultName', ''); SELECT n FROM counter", true, 0, {""}, {}, 0,
         "0 rows affected in total.\r\n"},
        {"ResultMessage", "UPDATE counter SET n=n+1; SELECT SetScriptVar('ResultMessage', 'All done'); SELECT n FROM counter",
         true, 1, {}, {"All done"}, 0, ""},
        {"ErrorMessage then failure",
         "UPDATE counter SET n=n+1; SELECT SetScriptVar('ErrorMessage', 'No parcels to update'); SELECT * FROM missing",
         false, 0, {}, {"No parcels to update"}, 0, ""},
        {"plain failure", "UPDATE counter SET n=n+1; SELECT * FROM missing", false, 0, {}, {}, 1, ""},
        {"Abort with a message", "UPDATE counter SET n=n+1; SELECT Abort('Stopped by the script')", false, 0, {},
         {"Stopped by the script"}, 0, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The cases share one database and one set of recorders, so everything is reset first.
        // NeedsRedraw is cleared after the update, so only the run itself can set it.
        Db->Execute("UPDATE counter SET n=0");
        Db->NeedsRedraw = false;
        Windows.clear();
        UI.ClearPrompts();
        Busy.Lines.clear();
        Busy.Closings.clear();
        EXPECT_EQ(Run(c.SQL), c.Result);
        EXPECT_EQ(Value("SELECT n FROM counter"), c.Counter);
        EXPECT_EQ(Windows, c.Windows);
        EXPECT_EQ(Messages(), c.Messages);
        EXPECT_EQ(int(Busy.Errors.size()), c.BusyErrors);
        // Has to stop the test on failure, as the next line reads the first element.
        ASSERT_EQ(Busy.Closings.size(), 1u);
        EXPECT_EQ(Busy.Closings[0], c.Closing);
        EXPECT_EQ(Busy.Count("Committed."), c.Result ? 1 : 0);
        // The maps follow what a run committed, and only that.
        EXPECT_EQ(Db->NeedsRedraw, c.Result);
        // Whether it succeeded or failed, a run must leave no transaction open, or the next case
        // would be refused.
        EXPECT_EQ(Db->TransactionDepth, 0);
        EXPECT_EQ(Busy.Lines.front(), "start: Executing script My script...");
    }
}

TEST_F(ScriptRunnerTest, AFailingCommitIsRolledBackAndReportedAsAFailure) {
    // The foreign key is checked only at COMMIT.
    EXPECT_FALSE(Run("INSERT INTO parent VALUES (1); INSERT INTO child VALUES (99)"));
    EXPECT_EQ(Busy.Count("Committed."), 0);
    ASSERT_EQ(Busy.Errors.size(), 1u);
    // The text comes from SQLite and shows that the commit itself was refused, not one of the
    // inserts.
    EXPECT_NE(Busy.Errors[0].find("FOREIGN KEY"), std::string::npos) << Busy.Errors[0];
    EXPECT_EQ(Db->TransactionDepth, 0);
    // This insert was valid by itself, but it shares the transaction with the bad one and goes
    // with it.
    EXPECT_EQ(Value("SELECT count(*) FROM parent"), 0);
    EXPECT_EQ(Value("SELECT count(*) FROM child"), 0);
    // The connection is usable for the next run.
    EXPECT_TRUE(Run("INSERT INTO parent VALUES (1); INSERT INTO child VALUES (1)"));
    // Now the parent exists at commit time, so the same kind of script passes.
    EXPECT_EQ(Value("SELECT count(*) FROM child"), 1);
}

// The variable is compared as text, so only "1" repeats. '01', 'true' and the real number 1.0 all
// look like yes but end after one run.
TEST_F(ScriptRunnerTest, RepeatScriptRunsAgainOnlyForExactlyOne) {
    struct TCase {
        const char* Value;
        int64_t Runs;
    };
    // "1" repeats until the script itself stops at three runs.
    const TCase cases[] = {{"CASE WHEN n<3 THEN '1' ELSE '0' END", 3}, {"'01'", 1}, {"'true'", 1}, {"1.0", 1}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Value);
        Db->Execute("UPDATE counter SET n=0");
        Busy.Lines.clear();
        // The variable is set after the update, so the first case sees the raised counter: n is 1,
        // then 2, each giving '1', and at 3 it gives '0' and the loop ends.
        EXPECT_TRUE(Run(std::string("UPDATE counter SET n=n+1; SELECT SetScriptVar('RepeatScript', ") + c.Value +
                        ") FROM counter"));
        EXPECT_EQ(Value("SELECT n FROM counter"), c.Runs);
        // A repeat is a complete run with its own start line and its own commit, not a loop inside
        // one transaction.
        EXPECT_EQ(Busy.Count("start: Executing script My script..."), c.Runs);
        EXPECT_EQ(Busy.Count("Committed."), c.Runs);
    }
}

TEST_F(ScriptRunnerTest, TheBusyStopEndsARunawayRepeat) {
    // This script asks for a repeat each time and would never end by itself. The stop comes while
    // the third commit is announced; that commit is still carried out, so the counter is 3 and the
    // run counts as a success.
    Busy.StopAfterCommits = 3;
    EXPECT_TRUE(Run("UPDATE counter SET n=n+1; SELECT SetScriptVar('RepeatScript', '1')"));
    EXPECT_EQ(Value("SELECT n FROM counter"), 3);
}

TEST_F(ScriptRunnerTest, SelectedFeaturesGoToTheMapOnceEach) {
    std::vector<std::string> calls;
    TMapSelectionHooks hooks;
    hooks.OnBeginMap = [&](TSQLConnection* C) { calls.push_back(C == Db.get() ? "begin" : "begin?"); };
    // The selecting hook is expected to get no connection, unlike the opening one. A question mark
    // in a recorded call marks the unexpected case, so it shows up in the comparison.
    hooks.OnSelectMap = [&](int64_t Id, TSQLConnection* C) {
        calls.push_back((C ? "select? " : "select ") + std::to_string(Id));
    };
    hooks.OnEndMap = [&] { calls.push_back("end"); };
    SetMapSelectionHooks(hooks);
    // The ids given are 7, 7, 0, 9 and 7. Repeats are dropped across both calls as well as within
    // one, and 0 is no feature, which leaves 7 and 9.
    EXPECT_TRUE(Run("SELECT SelectFeature(7, 7, 0); SELECT SelectFeature(9, 7)", saSilent));
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "select 7", "select 9", "end"}));

    calls.clear();
    // A script that selects nothing must not even begin a map selection, which could clear the one
    // the user has.
    EXPECT_TRUE(Run("UPDATE counter SET n=n+1", saSilent));
    EXPECT_TRUE(calls.empty());
}

TEST_F(ScriptRunnerTest, RefusesToRunInsideATransactionOrOffTheProjectDatabase) {
    // The runner commits or rolls back a transaction of its own, so it may not start inside one
    // that belongs to somebody else.
    Db->Start(true);
    Db->Execute("UPDATE counter SET n=5");
    try {
        Run("UPDATE counter SET n=n+1");
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Already in transaction");
    }
    // The refusal must leave the caller's transaction open and unchanged: its commit afterwards
    // keeps 5, not 6.
    EXPECT_EQ(Db->TransactionDepth, 1);
    Db->Commit();
    EXPECT_EQ(Value("SELECT n FROM counter"), 5);
    // Both refusals come before the busy task starts; this checks the first.
    EXPECT_TRUE(Busy.Lines.empty());

    // A plain SQLite connection is not enough: the runner requires the project database class.
    TSQLiteConnection plain(nullptr);
    plain.ConnectionString = Dir.Path("plain.db");
    plain.Connect();
    try {
        Runner.RunScript(plain, "Tidy", "SELECT 1", false, saShowResults, "");
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Script Tidy needs the project database");
    }
    plain.Disconnect();
}

// A server database may hold a table of scripts too; the lookup by id works there, and the
// run is refused before a transaction opens or a row changes.
TEST_F(ScriptRunnerTest, RunScriptByIdOnAServerDatabaseIsRefusedBeforeAnythingChanges) {
    // The server is shared between tests, and without one this test is skipped instead of failing.
    mariadb_test::TMariaDBServer& server = mariadb_test::TMariaDBServer::Shared();
    if (!server.Problem.empty()) GTEST_SKIP() << server.Problem;
    RegisterMySQLConnectionClass();
    TSQLConnections pool;
    // The first connection opens the existing mysql database, only to create the one that the
    // second connection names.
    TSQLConnection* root = pool.GetConnection("mysql://root@localhost/mysql?socket=" + server.Socket);
    root->Execute("CREATE DATABASE IF NOT EXISTS scripts_test");
    TSQLConnection* db = pool.GetConnection("mysql://root@localhost/scripts_test?socket=" + server.Socket);
    // The server can still hold these tables from an earlier run.
    db->Execute("DROP TABLE IF EXISTS sqlscripts, marks");
    // SQL is a reserved word in MySQL, so the column name needs backticks.
    db->Execute("CREATE TABLE sqlscripts (ScriptId INTEGER PRIMARY KEY, ParentId INTEGER, Ordinal INTEGER, "
                "Title TEXT, `SQL` TEXT, SuperUser BOOLEAN, Public BOOLEAN, Logged BOOLEAN, Action INTEGER, "
                "FileName TEXT)");
    db->Execute("CREATE TABLE marks (n INTEGER) ENGINE=InnoDB");
    // The script is public, so the refusal below cannot come from the check on private scripts.
    db->Execute("INSERT INTO sqlscripts (ScriptId, Title, `SQL`, Public) VALUES "
                "(1, 'Mark', 'INSERT INTO marks VALUES (1)', 1)");
    try {
        RunScriptById(*db, 1);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Script Mark needs the project database");
    }
    // An id that is not in the table is passed over without an error.
    EXPECT_NO_THROW(RunScriptById(*db, 99));
    EXPECT_EQ(db->TransactionDepth, 0);
    // Starts at -1, so the zero below must really come from the table.
    int64_t marks = -1;
    db->SelectInt64("SELECT COUNT(*) FROM marks", marks);
    EXPECT_EQ(marks, 0);
    EXPECT_TRUE(Busy.Lines.empty());
    EXPECT_TRUE(Messages().empty());
    pool.CloseAll();
}

TEST_F(ScriptRunnerTest, ExportWritesAShapefileBesideTheDatabase) {
    if (!HaveTool("ogrinfo")) GTEST_SKIP() << "ogrinfo is not installed";
    const std::string sql = "SELECT 1 AS id, 5.1 AS Lon, 52.1 AS Lat UNION ALL SELECT 2, 5.2, 52.2";
    struct TCase {
        const char* Name;
        const char* SQL;
        const char* FileName;
        bool Written;
    };
    // The first two cases have nothing to write, one for want of a name and one for want of
    // columns. Both still count as successful runs, and their updates are committed.
    const TCase cases[] = {
        {"no file name", sql.c_str(), "", false},
        {"no columns", "UPDATE counter SET n=n+1", "none.shp", false},
        {"relative name", sql.c_str(), "points.shp", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_TRUE(Run(c.SQL, saExportResults, c.FileName));
        // An export takes the place of the result window, also when no file is written.
        EXPECT_TRUE(Windows.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(Dir.Path("none.shp")));
    // The relative name was completed with the folder of the database file, not the working folder
    // of the process.
    const std::string info = RunTool("ogrinfo -so -al '" + Dir.Path("points.shp") + "' 2>&1");
    EXPECT_NE(info.find("Feature Count: 2"), std::string::npos) << info;
    EXPECT_NE(info.find("Geometry: Point"), std::string::npos) << info;
}

TEST_F(ScriptRunnerTest, AnExportErrorAfterTheCommitFailsTheRunButKeepsTheData) {
    // The folder does not exist, so writing the file fails. The export starts only after the
    // commit, which is why the run returns false although the counter stays at 1.
    EXPECT_FALSE(Run("UPDATE counter SET n=n+1; SELECT 1 AS id, 5.1 AS Lon, 52.1 AS Lat", saExportResults,
                     "no-such-folder/points.shp"));
    EXPECT_EQ(Value("SELECT n FROM counter"), 1);
    EXPECT_EQ(Busy.Count("Committed."), 1);
    EXPECT_EQ(Busy.Errors.size(), 1u);
}

TEST_F(ScriptRunnerTest, MergeFillsTheTemplateAndOpensOnlyDocuments) {
    // Template names are relative to the database folder as well, so the template is copied there.
    std::filesystem::copy_file(FixturePath("core/templates/letter.docx"), Dir.Path("letter.docx"));
    {
        std::FILE* f = std::fopen(Dir.Path("run.sh").c_str(), "w");
        // A template that is plain text and has a placeholder, but whose extension marks it as a
        // program.
        std::fputs("echo {{Name}}\n", f);
        std::fclose(f);
    }
    const char* sql = "SELECT 'Ada Lovelace' AS Name, 'London' AS City, 'first' AS Note";
    EXPECT_TRUE(Run(sql, saMergeResults, "letter.docx"));
    ASSERT_EQ(Opened.size(), 1u);
    // The merged text goes into a new file whose name starts with that of the template, so the
    // template can be used again. Finding the prefix at position 0 makes this a test for the start
    // of the name.
    EXPECT_EQ(Opened[0].rfind(Dir.Path("letter_"), 0), 0u) << Opened[0];
    EXPECT_EQ(Opened[0].substr(Opened[0].size() - 5), ".docx");
    // A .docx file is a zip archive with its main text in word/document.xml.
    const std::string xml = RunTool("unzip -p '" + Opened[0] + "' word/document.xml");
    EXPECT_NE(xml.find("Ada Lovelace"), std::string::npos);
    EXPECT_NE(xml.find("London"), std::string::npos);
    EXPECT_EQ(xml.find("{{Name}}"), std::string::npos);

    // A template that would make a program is merged but never handed to the opener.
    EXPECT_TRUE(Run(sql, saMergeResults, "run.sh"));
    // Still the one document from before: the second merge gave a warning in place of an opened
    // file, and the run succeeded all the same.
    EXPECT_EQ(Opened.size(), 1u);
    EXPECT_EQ(Busy.Warnings.size(), 1u);
}

TEST_F(ScriptRunnerTest, RunScriptByIdReadsTheStoredRow) {
    // Action 0 shows the result in a window, as the caption checked below confirms.
    Db->Execute("INSERT INTO sqlscripts (ScriptId, ParentId, Ordinal, Title, SQL, Action) VALUES "
                "(1, 0, 0, 'Count up', 'UPDATE counter SET n=n+1; SELECT n FROM counter', 0), "
                "(2, 0, 1, 'Empty', '', 0)");
    // RunScriptById works through the runner of the whole program, not the one of this fixture, so
    // the window handler is lent to it and put back afterwards.
    TScriptRunner& program = ProgramScriptRunner();
    const auto saved = program.OnShowResult;
    program.OnShowResult = Runner.OnShowResult;
    RunScriptById(*Db, 1);
    // Neither an empty script nor an unknown id raises an error or opens a window.
    RunScriptById(*Db, 2);
    RunScriptById(*Db, 3);
    program.OnShowResult = saved;
    EXPECT_EQ(Value("SELECT n FROM counter"), 1);
    EXPECT_EQ(Windows, std::vector<std::string>{"Count up"});
    EXPECT_EQ(Busy.Count("start: Executing script Count up..."), 1);
}

TEST_F(ScriptRunnerTest, RunScriptByIdKeepsPrivateScriptsForUsersAllowedToRunThem) {
    // The scripts add 1, 10 and 100, so the final counter tells which of them ran: 1 means only
    // the shared one, 11 would mean the private one too.
    Db->Execute("INSERT INTO sqlscripts (ScriptId, ParentId, Ordinal, Title, SQL, Action, Public, SuperUser) VALUES "
                "(1, 0, 0, 'Shared', 'UPDATE counter SET n=n+1', 3, 1, 0), "
                "(2, 0, 1, 'Private', 'UPDATE counter SET n=n+10', 3, 0, 0), "
                "(3, 0, 2, 'Admin', 'UPDATE counter SET n=n+100', 3, 1, 1)");
    // With users defined, the logged-in user here is no super user.
    Db->Execute("INSERT INTO users (Name, Password, Inactive, SuperUser) VALUES ('ann', 'pw', 0, 0)");
    Db->MapUsers.reset();
    RunScriptById(*Db, 1);
    for (const char* title : {"Private", "Admin"}) {
        // A script marked as not public and one marked for super users are refused with the same
        // text, each naming the script's title.
        try {
            RunScriptById(*Db, std::string(title) == "Private" ? 2 : 3);
            ADD_FAILURE() << title;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Script ") + title + " needs a super user");
        }
    }
    EXPECT_EQ(Value("SELECT n FROM counter"), 1);
}

// The update log as the runner feeds it.
class TLoggedDb : public TTarvikSQLite {
public:
    TLoggedDb() : TTarvikSQLite(nullptr) {}
    // Keeps the statement in memory in place of the normal logging, so the test can compare it.
    void LogSQL(const std::string& sql) override { Logged.push_back(sql); }
    std::vector<std::string> Logged;
};

TEST_F(ScriptRunnerTest, LoggedScriptsThatChangedRowsGoToTheUpdateLog) {
    // A second connection to the file the fixture already has open, because the logging has to be
    // watched on the connection that runs the script.
    TLoggedDb db;
    db.ConnectionString = Dir.Path("project.db");
    db.Connect();
    struct TCase {
        const char* SQL;
        bool Logged;
        size_t Entries;
    };
    // An entry needs three things: logging asked for, at least one row changed, and a successful
    // run. The second case matches no row, the third has logging off, and the fourth changes a row
    // but is rolled back.
    const TCase cases[] = {{"UPDATE counter SET n=n+1", true, 1},
                           {"UPDATE counter SET n=n+1 WHERE n<0", true, 0},
                           {"UPDATE counter SET n=n+1", false, 0},
                           {"UPDATE counter SET n=n+1; SELECT * FROM missing", true, 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.SQL);
        db.Logged.clear();
        Runner.RunScript(db, "Log", c.SQL, c.Logged, saSilent, "");
        // Stops the test on a wrong count, since the entry is read by index below.
        ASSERT_EQ(db.Logged.size(), c.Entries);
        if (c.Entries) {
            // The script is logged as one entry with its original text.
            EXPECT_EQ(db.Logged[0], c.SQL);
        }
    }
    db.Disconnect();
}

TEST(MergedDocumentNames, OnlyDocumentsAreOpened) {
    // The extension is compared without regard to case, so ".XLSX" is accepted.
    for (const char* name : {"/d/a_1.docx", "/d/a_1.XLSX", "/d/a.html", "/d/a.txt"}) EXPECT_TRUE(IsMergedDocumentName(name)) << name;
    // Only the extension of the file itself counts: in "/d.docx/a" the dot belongs to the folder,
    // and a name without an extension is not opened.
    for (const char* name : {"/d/a.sh", "/d/a.desktop", "/d/a", "/d.docx/a", "/d/a.exe", "/d/a.py"})
        EXPECT_FALSE(IsMergedDocumentName(name)) << name;
}

}  // namespace
}  // namespace tarvik
