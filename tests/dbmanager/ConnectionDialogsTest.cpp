// The connection editor and the connections list without their windows: what each engine shows,
// "Test" against SQLite, the test's own MariaDB and PostgreSQL servers and an ODBC source
// (libsqliteodbc), a
// server that cannot be reached, an engine without a driver here, and the list's order and
// rules.
#include "data/MariaDBTestServer.h"
#include "data/PostgresTestServer.h"
#include "data/SQLConnection.h"
#include "dbmanager/ConnectionDialogs.h"
#include "features/FeatureProjectFixture.h"
#include "project/ProjectList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace tarvik {
namespace {

using mariadb_test::TMariaDBServer;

class ConnectionDialogsTest : public features_test::TFeatureProjectTest {
protected:
    void SetUp() override {
        TFeatureProjectTest::SetUp();
        RegisterServerDrivers();
    }
    // Test on a copy of Db as the editor runs it: "" for success, else the error.
    std::string TestOf(TMapDatabase* Db) {
        TConnectionEditorModel editor;
        editor.SetDb(Db);
        return editor.Test();
    }
};

TEST_F(ConnectionDialogsTest, EachEngineShowsItsPanelsAndLabel) {
    struct Case {
        int item;
        std::string caption;
        bool host, login, database, connectionString, file;
        std::string label, hint;
    };
    const std::vector<Case> cases = {
        {0, "SQLite", false, false, false, false, true, "Database file:", "hostname[:port]"},
        {1, "Access", false, false, false, false, true, "Database file:", "hostname[:port]"},
        {2, "Oracle", true, true, true, false, false, "Schema:", "hostname[:port][/sid]"},
        {3, "MySQL/MariaDB", true, true, true, false, false, "Database:", "hostname[:port]"},
        {4, "PostgreSQL", true, true, true, false, false, "Schema:", "hostname[:port]"},
        {5, "Microsoft ADO", false, false, false, true, false, "Schema:", "hostname[:port]"},
    };
    TConnectionEditorModel editor;
    editor.SetDb(nullptr);
    EXPECT_EQ(editor.EngineIndex, 0) << "an editor without an engine chooses SQLite";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.caption);
        EXPECT_EQ(ConnectionEngineChoices()[static_cast<size_t>(k.item)].Caption, k.caption);
        editor.ChooseEngine(k.item);
        EXPECT_EQ(editor.EngineIndex, k.item);
        EXPECT_EQ(editor.HostPanel, k.host);
        EXPECT_EQ(editor.LoginPanel, k.login);
        EXPECT_EQ(editor.DatabasePanel, k.database);
        EXPECT_EQ(editor.ConnectionStringPanel, k.connectionString);
        EXPECT_EQ(editor.FilePanel, k.file);
        if (!k.connectionString) {
            EXPECT_EQ(editor.DatabaseLabel, k.label);
        }
        EXPECT_TRUE(editor.HostHintShown);
        EXPECT_EQ(editor.HostText, k.hint);
    }
    // Typing into the hinted field replaces the hint; the hint never reaches the connection.
    editor.ChooseEngine(2);
    editor.SetHost("ignored while the hint shows");
    EXPECT_EQ(editor.Db().Host(), "");
    editor.EnterHost();
    editor.SetHost("orahost:1521/orcl");
    editor.SetPort("abc");
    EXPECT_EQ(editor.Db().Host(), "orahost:1521/orcl");
    EXPECT_EQ(editor.Db().Port(), 0) << "a port that is no number is 0";
    EXPECT_EQ(editor.Db().DatabaseEngine(), TDatabaseEngine::deOraSQL);
}

TEST_F(ConnectionDialogsTest, TestReportsSuccessOrTheConnectionsError) {
    TMapDatabase* sqlite = Project->Databases()->Add();
    sqlite->SetDatabaseEngine(TDatabaseEngine::deZeos);
    sqlite->SetRelativePath((FDir / "other.db").string());
    EXPECT_EQ(TestOf(sqlite), "");

    TMapDatabase* odbc = Project->Databases()->Add();
    odbc->SetDatabaseEngine(TDatabaseEngine::deADO);
    odbc->SetConnectionString("Driver=SQLite3;Database=" + (FDir / "odbc.db").string());
    EXPECT_EQ(TestOf(odbc), "");

    // No driver here: the data layer says so instead of opening a file of that name. Access
    // files are read through ODBC, which has no driver for them on this system.
    TMapDatabase* access = Project->Databases()->Add();
    access->SetDatabaseEngine(TDatabaseEngine::deAccess);
    access->SetRelativePath((FDir / "old.mdb").string());
    EXPECT_NE(TestOf(access).find("is not supported"), std::string::npos) << TestOf(access);
    // PostgreSQL goes to its ODBC driver, which tells that nothing answers there.
    TMapDatabase* pg = Project->Databases()->Add();
    pg->SetDatabaseEngine(TDatabaseEngine::dePgSQL);
    pg->SetConnectionString("socket=" + (FDir / "nowhere").string());
    pg->SetHost("localhost");
    pg->SetDatabase("gis");
    EXPECT_NE(TestOf(pg).find("The database server cannot be reached"), std::string::npos) << TestOf(pg);

    // An unreachable server: the error is told, the settings stay, and a second Test tries again.
    TConnectionEditorModel editor;
    TMapDatabase* down = Project->Databases()->Add();
    down->SetDatabaseEngine(TDatabaseEngine::deMySQL);
    // The options first: a connection string sets host and database of its own.
    down->SetConnectionString("socket=" + (FDir / "no.sock").string());
    down->SetHost("localhost");
    down->SetDatabase("nothing");
    editor.SetDb(down);
    const std::string error = editor.Test();
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(editor.Accept().empty());
    EXPECT_EQ(editor.Db().Host(), "localhost");
    EXPECT_EQ(editor.Db().Database(), "nothing");
    EXPECT_EQ(editor.Test(), error) << "a failed copy is not left marked invalid";
}

TEST_F(ConnectionDialogsTest, TestReachesTheMariaDBServer) {
    TMariaDBServer& server = TMariaDBServer::Shared();
    if (!server.Problem.empty()) GTEST_SKIP() << server.Problem;
    {
        TSQLConnections admin;
        TSQLConnection* root = admin.GetConnection("mysql://root@localhost/mysql?socket=" + server.Socket);
        root->Execute("CREATE DATABASE IF NOT EXISTS conn_test; CREATE USER IF NOT EXISTS 'conn'@'localhost' "
                      "IDENTIFIED BY 'conn-pw'; GRANT ALL ON conn_test.* TO 'conn'@'localhost'");
        admin.CloseAll();
    }
    TConnectionEditorModel editor;
    editor.SetDb(nullptr);
    editor.ChooseEngine(3);
    editor.Db().SetConnectionString("socket=" + server.Socket);
    editor.EnterHost();
    editor.SetHost("localhost");
    editor.SetUserName("conn");
    editor.SetPassword("conn-pw");
    editor.SetDatabase("conn_test");
    EXPECT_EQ(editor.Test(), "");
    const std::vector<std::string> databases = editor.ServerDatabases();
    EXPECT_NE(std::find(databases.begin(), databases.end(), "conn_test"), databases.end());
    editor.SetPassword("wrong");
    EXPECT_NE(editor.Test(), "");
}

// The "PostgreSQL" item: server, port, user, password and the "Schema:" field (the database)
// make the address that connects; a wrong password is told as a refused log-on.
TEST_F(ConnectionDialogsTest, TestReachesThePostgreSQLServer) {
    postgres_test::TPostgresServer& server = postgres_test::TPostgresServer::Shared();
    if (!server.Problem.empty()) GTEST_SKIP() << server.Problem;
    ASSERT_TRUE(server.EnsureRole("conn", "conn-pw", "conn_test"));
    TConnectionEditorModel editor;
    editor.SetDb(nullptr);
    editor.ChooseEngine(4);
    EXPECT_EQ(editor.DatabaseLabel, "Schema:");
    editor.Db().SetConnectionString("socket=" + server.Dir);
    editor.EnterHost();
    editor.SetHost("localhost");
    editor.SetPort(server.Port);
    editor.SetUserName("conn");
    editor.SetPassword("conn-pw");
    editor.SetDatabase("conn_test");
    EXPECT_EQ(editor.Db().GetURI("", false, false),
              std::string("pgsql://conn@localhost:") + server.Port + "/conn_test?socket=" + server.Dir);
    EXPECT_EQ(editor.Test(), "");
    const std::vector<std::string> databases = editor.ServerDatabases();
    EXPECT_NE(std::find(databases.begin(), databases.end(), "conn_test"), databases.end());
    editor.Db().Disconnect();
    editor.SetPassword("wrong");
    EXPECT_NE(editor.Test().find("The server refused the log-on of user \"conn\""), std::string::npos);
}

TEST_F(ConnectionDialogsTest, OKKeepsTheAlternateConnections) {
    TMapDatabase* db = Project->Databases()->Add();
    db->SetDatabaseEngine(TDatabaseEngine::deZeos);
    db->SetRelativePath((FDir / "alt.db").string());
    TStringList alternates;
    alternates.Add("sqlite://" + (FDir / "mirror.db").string());
    db->SetAltURIs(&alternates);
    TConnectionEditorModel editor;
    editor.SetDb(db);
    EXPECT_EQ(editor.Accept(), "");
    editor.Db().Disconnect();
    db->Assign(&editor.Db());
    ASSERT_EQ(db->AltURIs()->Count(), 1);
    EXPECT_EQ((*db->AltURIs())[0], alternates[0]);
}

TEST_F(ConnectionDialogsTest, ListOrderAndWhatMayBeDeleted) {
    TMapDatabase* own = Project->Databases()->Add();
    own->SetDatabaseEngine(TDatabaseEngine::deZeos);
    own->SetRelativePath((FDir / "own.db").string());
    // A second open project with one connection of its own and one the first project has too.
    std::filesystem::create_directories(FDir / "other");
    TProject* other = new TProject;
    ASSERT_TRUE(other->New((FDir / "other" / "q.map").string()));
    TMapDatabase* shared = other->Databases()->Add();
    shared->Assign(own);
    TMapDatabase* foreign = other->Databases()->Add();
    foreign->SetDatabaseEngine(TDatabaseEngine::deZeos);
    foreign->SetRelativePath((FDir / "foreign.db").string());
    Projects().Add(Project);
    Projects().Add(other);

    TConnectionListModel list;
    list.Project = Project;
    list.Database = own;
    list.Fill();
    ASSERT_GE(list.Entries.size(), 3u);
    EXPECT_EQ(list.Entries[0].second, Project->ProjectDB()) << "the project's own connections first";
    EXPECT_EQ(list.Entries[1].second, own);
    EXPECT_EQ(list.Selected, 1);
    EXPECT_EQ(list.Entries.back().second, foreign) << "then other projects' connections not listed yet, once";
    EXPECT_EQ(std::count_if(list.Entries.begin(), list.Entries.end(),
                            [&](const auto& e) { return e.second == shared; }),
              0);

    list.Selected = 0;
    EXPECT_FALSE(list.CanDelete()) << "the project database is never deleted";
    EXPECT_TRUE(list.CanEdit());
    list.Selected = static_cast<int>(list.Entries.size()) - 1;
    EXPECT_EQ(list.DeleteQuestion(), "The selected connection belongs to project " + other->Location() +
                                         ". Do you want to delete it?");
    const size_t before = list.Entries.size();
    list.Delete();
    EXPECT_EQ(list.Entries.size(), before - 1);
    EXPECT_EQ(other->Databases()->Count(), 2) << "its project database and the shared one are left";

    // Connect closes with the entry chosen; opened from the manager it edits instead.
    list.Selected = 1;
    EXPECT_TRUE(list.Connect());
    EXPECT_EQ(list.Database, own);
    EXPECT_EQ(list.DatabaseName, list.Entries[1].first);
    list.MainInvoked = true;
    EXPECT_FALSE(list.Connect());

    // Add: a new connection joins the project, listed and selected.
    EXPECT_FALSE(list.Add([](TMapDatabase&) { return false; }));
    EXPECT_TRUE(list.Add([&](TMapDatabase& Copy) {
        Copy.SetRelativePath((FDir / "added.db").string());
        return true;
    }));
    EXPECT_EQ(list.Entries[static_cast<size_t>(list.Selected)].second->FullPath(), (FDir / "added.db").string());
    EXPECT_EQ(list.Entries[static_cast<size_t>(list.Selected)].second->Project(), Project);

    Projects().Remove(other);
    Projects().Remove(Project);
    TProject::Release(other);
}

}  // namespace
}  // namespace tarvik
