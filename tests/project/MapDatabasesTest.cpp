/*
 * Drives the databases of a project through building URIs, reading ADO connection strings, hiding
 * passwords and logging on, without a real server. The fixture registers a fake connection class
 * under "mysql", so a MySQL database that connects gets a connection which takes one password and
 * records each try. Passwords come from the database itself or from the login handler a test
 * installs, and the messages shown are collected by the scripted UI services. The connection
 * class, the handler and the UI services are shared by the process, so they are set up before the
 * project and put back after it is released.
 */
#include "data/DBException.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "platform/os/Graphics.h"
#include "platform/os/MessagePump.h"
#include "platform/os/UIServices.h"
#include "project/MapDatabases.h"
#include "project/Project.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// A server connection that accepts one password only.
class TFakeServerConnection : public TSQLConnection {
public:
    using TSQLConnection::TSQLConnection;
    // Static because the connections are created by the registered class, out of the tests' reach.
    // The list therefore outlives each connection and has to be cleared in SetUp.
    static inline std::vector<std::string> Attempts;  // the login strings tried
    void Connect() override {
        // Recorded before the password is checked, so that failed attempts count too.
        Attempts.push_back(LoginConnectionString());
        if (Password != "right") throw ESQLException("Access denied for user 'ann' (using password: YES)");
        Connected = true;
    }
    // A fixed result that shows a statement reached the connection: ExecSQL gives 7 when connected
    // and 0 when not.
    int Execute(const std::string&) override { return 7; }
    std::unique_ptr<TSQLCursor> CreateCursor() override { return nullptr; }
    void CheckError(int, const std::string&) override {}
    void CheckError2(int, const std::string&, const std::string&) override {}
    bool TableExists(const std::string&) override { return false; }
    bool ColumnExists(const std::string&, const std::string&) override { return false; }
    bool IndexExists(const std::string&) override { return false; }
};

// The registry is handed the address of this object, so it must live as long as it is registered;
// at namespace scope it does.
const TSQLConnectionClassInfo FakeServerClass{
    "TFakeServerConnection", [](TSQLConnections* pool) -> TSQLConnection* {
        return new TFakeServerConnection(pool);
    }};

class MapDatabasesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept so that TearDown can put back the class registered before, if there was one.
        FPrevMySQL = FindConnectionClass("mysql");
        RegisterConnectionClass("mysql", &FakeServerClass);
        TFakeServerConnection::Attempts.clear();
        SetUIServices(&FUI);
        FProject = new TProject();
        FProject->SetLocation("/maps/town.map");
        FProject->SetIsOpen(true);
    }
    void TearDown() override {
        // The project goes first, while the fake class and the UI services its databases used are
        // still in place.
        TProject::Release(FProject);
        SetDbLoginHandler(nullptr);
        SetUIServices(nullptr);
        // Null means that the name had no class before, so it is removed again and not registered
        // with a null class.
        if (FPrevMySQL)
            RegisterConnectionClass("mysql", FPrevMySQL);
        else
            UnregisterConnectionClass("mysql");
    }
    // Adds a MySQL database with a user name but no password. Each call gives the same server and
    // user, and such databases share a known password, so a test that needs a separate log-on
    // changes the host.
    TMapDatabase* AddServer() {
        TMapDatabase* db = FProject->Databases()->Add();
        db->SetDatabaseEngine(TDatabaseEngine::deMySQL);
        db->SetDatabaseName("Parcels");
        db->SetUserName("ann");
        db->SetHost("dbhost");
        db->SetDatabase("cadastre");
        return db;
    }
    TSQLConnectionClass FPrevMySQL = nullptr;
    TScriptedUIServices FUI;
    TProject* FProject = nullptr;
};

TEST_F(MapDatabasesTest, URIsPerEngine) {
    TMapDatabases& dbs = *FProject->Databases();
    struct Case {
        TDatabaseEngine engine;
        const char* driver;
        const char* user;
        const char* password;
        const char* host;
        const char* database;
        const char* path;
        bool withPwd;
        const char* uri;
    };
    // Oracle names the schema only if it differs from the user, ignoring case: GIS is written, ANN
    // for the user ann is not, and a slash closing the host is not doubled. The path ".db" takes
    // the project's own name, so town.map gives town.db. Without a user name the PostgreSQL URI
    // leaves out the host as well.
    const Case cases[] = {
        {TDatabaseEngine::deMySQL, "", "ann", "pw", "dbhost", "cadastre", "", false,
         "mysql://ann@dbhost/cadastre"},
        {TDatabaseEngine::deMySQL, "", "ann", "pw", "dbhost", "cadastre", "", true,
         "mysql://ann/pw@dbhost/cadastre"},
        {TDatabaseEngine::deOraSQL, "", "ann", "", "orahost", "GIS", "", false,
         "oracle://ann@orahost/?schema=GIS"},
        {TDatabaseEngine::deOraSQL, "", "ann", "", "orahost/", "ANN", "", false,
         "oracle://ann@orahost/"},
        {TDatabaseEngine::deZeos, "mysql", "ann", "", "h", "d", "", false, "mysql://ann@h/d"},
        {TDatabaseEngine::deZeos, "sqlite3", "", "", "", "", "data/extra.db", false,
         "sqlite://data/extra.db"},
        {TDatabaseEngine::deZeos, "sqlite3", "", "", "", "", ".db", false, "sqlite://town.db"},
        {TDatabaseEngine::deAccess, "", "", "", "", "", "../old/parcels.mdb", false,
         "access://../old/parcels.mdb"},
        {TDatabaseEngine::dePgSQL, "", "", "", "h", "d", "", false, "pgsql:///d"},
        {TDatabaseEngine::deDBF, "", "", "", "", "", "", false, "dbf://"},
    };
    // The databases stay in the project in the order of the table, so the checks after the loop
    // use row numbers as indexes. A new row belongs at the end of the table, or those indexes
    // shift.
    for (const Case& c : cases) {
        TMapDatabase* db = dbs.Add();
        db->SetDatabaseEngine(c.engine);
        db->SetDriverName(c.driver);
        db->SetUserName(c.user);
        db->SetPassword(c.password);
        db->SetHost(c.host);
        db->SetDatabase(c.database);
        db->SetRelativePath(c.path);
        EXPECT_EQ(db->GetURI("/maps/town.map", false, c.withPwd), c.uri);
    }
    // The project database with a full path, and the engine a MySQL driver implies.
    EXPECT_EQ(dbs.GetItem(6)->GetURI("", true, false), "sqlite:///maps/town.db");
    // Row 4 was set up as deZeos; its driver name "mysql" changed the engine.
    EXPECT_EQ(dbs.GetItem(4)->DatabaseEngine(), TDatabaseEngine::deMySQL);
    EXPECT_EQ(dbs.GetByURI("access://../old/parcels.mdb"), dbs.GetItem(7));
    EXPECT_EQ(dbs.GetByName("nothing"), nullptr);
    // Marking the database is enough for the project to find it as its own.
    dbs.GetItem(6)->SetIsProjectDB(true);
    EXPECT_EQ(FProject->ProjectDB(), dbs.GetItem(6));
}

TEST_F(MapDatabasesTest, ADOConnectionStrings) {
    TMapDatabase* db = FProject->Databases()->Add();
    db->SetDatabaseEngine(TDatabaseEngine::deADO);
    db->SetUserName("keep");
    db->SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\maps\\parcels.mdb");
    // A Windows path from an older file becomes a POSIX one; user and host stay.
    EXPECT_EQ(db->GetRelativePath(), "C:/maps/parcels.mdb");
    EXPECT_EQ(db->UserName(), "keep");

    // The user name is cleared so that the next strings are read without one left over from
    // before.
    db->SetUserName("");
    db->SetConnectionString("Provider=SQLOLEDB;Data Source=/maps/parcels.mdb;Password=topsecret");
    // Relative to the project's location /maps/town.map, the file is in the same folder and only
    // its name remains. The URI below keeps the other parts of the string but drops the password.
    EXPECT_EQ(db->GetRelativePath(), "parcels.mdb");
    EXPECT_EQ(db->GetURI("/maps/town.map", false, false),
              "ado://parcels.mdb?Provider=SQLOLEDB;Data Source=/maps/parcels.mdb");

    // Here the data source names a server, so it becomes the host, and the file path left by the
    // string before is emptied.
    db->SetConnectionString("Provider=SQLOLEDB;Data Source=srv;User ID=sa;Initial Catalog=gis");
    EXPECT_EQ(db->UserName(), "sa");
    EXPECT_EQ(db->Host(), "srv");
    EXPECT_EQ(db->Database(), "gis");
    EXPECT_EQ(db->GetRelativePath(), "");
}

TEST_F(MapDatabasesTest, PasswordsNeverReachTheSavedProject) {
    TMapDatabase* db = AddServer();
    db->SetPassword("hunter2");
    db->SetConnectionString("Provider=X;Pwd=hunter2;Data Source=srv");
    db->SetAltURIs(nullptr);
    TStringList alt;
    alt.Add("mysql://ann/hunter2@other/cadastre");
    db->SetAltURIs(&alt);
    // While the project is being written, the property getters hide secrets. The properties are
    // read by name here, and the connection string loses just its Pwd part.
    FProject->SetWriting(true);
    EXPECT_EQ(GetStrProp(*db, GetPropInfo(*db, "Password")), "");
    EXPECT_EQ(GetStrProp(*db, GetPropInfo(*db, "ConnectionString")), "Provider=X;Data Source=srv");
    FProject->SetWriting(false);
    // The alternative URIs are without the password even when the project is not being written.
    EXPECT_EQ(db->AltURIs()->Text().find("hunter2"), std::string::npos);
    EXPECT_EQ(db->GetURI("", true, false).find("hunter2"), std::string::npos);
    // Hiding it from the file does not forget it: the password in memory is still there for the
    // next connection.
    EXPECT_EQ(db->GetPassword(), "hunter2");
}

TEST_F(MapDatabasesTest, LogonIsRetriedThreeTimesThenInvalid) {
    TMapDatabase* db = AddServer();
    db->SetLoginPrompt(true);
    std::vector<std::string> answers = {"wrong1", "wrong2", "right"};
    size_t asked = 0;
    std::vector<std::string> servers;
    // The handler holds the answers and the counter by reference, so the later part of this test
    // gives it new answers by assigning to them. It takes one answer for each question, so the
    // list must be as long as the number of questions expected.
    SetDbLoginHandler([&](TDbLoginRequest& r) {
        servers = r.Servers;
        r.Password = answers[asked++];
        return true;
    });
    db->Connect();
    ASSERT_NE(db->SQLConnection(), nullptr);
    EXPECT_EQ(asked, 3u);
    EXPECT_EQ(TFakeServerConnection::Attempts.size(), 3u);
    // The login window is given the server's URI without a password.
    EXPECT_EQ(servers, std::vector<std::string>{"mysql://ann@dbhost/cadastre"});
    // The two failures were shown, without the password tried.
    int shown = 0;
    for (const auto& p : FUI.Prompts())
        if (p.Kind == "exception") {
            ++shown;
            EXPECT_EQ(p.Text.find("wrong"), std::string::npos);
        }
    EXPECT_EQ(shown, 2);
    // The pooled connection shows its string without the password.
    EXPECT_EQ(db->SQLConnection()->ConnectionString.find("right"), std::string::npos);
    EXPECT_EQ(db->ExecSQL("update x set y = 1"), 7);
    db->Disconnect();
    EXPECT_EQ(db->SQLConnection(), nullptr);
    // Without a connection a plain statement does nothing and returns 0, while one with parameters
    // throws.
    EXPECT_EQ(db->ExecSQL("update x set y = 1"), 0);
    EXPECT_THROW(db->ExecSQL("update x set y = ?", TConstArgs{TConstArg(1)}), Exception);

    // A database of the same server and user takes the known password without asking.
    TMapDatabase* same = AddServer();
    same->SetLoginPrompt(true);
    size_t before = asked;
    same->Connect();
    // The handler was not called again: the password "right" came from the first database, which
    // kept it after disconnecting.
    EXPECT_EQ(asked, before);
    EXPECT_NE(same->SQLConnection(), nullptr);

    // Three wrong answers: the database gives up until a setting changes.
    // (Another host: a database of the same server and user would hand its password over.)
    TMapDatabase* other = AddServer();
    other->SetHost("dbhost2");
    other->SetLoginPrompt(true);
    answers = {"a", "b", "c"};
    asked = 0;
    // The third failure is thrown to the caller, whereas the ones before it lead to another
    // question.
    EXPECT_THROW(other->Connect(), ESQLException);
    EXPECT_TRUE(other->Invalid());
    // An invalid database returns from Connect at once, without an exception, which is why the
    // counter stays at 3.
    other->Connect();  // no new attempt
    EXPECT_EQ(asked, 3u);
    other->SetUserName("bob");
    EXPECT_FALSE(other->Invalid());

    // Cancel: no connection and no error.
    TMapDatabase* third = AddServer();
    third->SetHost("dbhost3");
    third->SetLoginPrompt(true);
    // Returning false stands for the user cancelling. Connect then returns normally, so a caller
    // has to check SQLConnection for null.
    SetDbLoginHandler([](TDbLoginRequest&) { return false; });
    third->Connect();
    EXPECT_EQ(third->SQLConnection(), nullptr);
    EXPECT_FALSE(third->Invalid());
}

TEST_F(MapDatabasesTest, WithoutPromptOneAttemptAndAnUnsavedPasswordIsAskedFor) {
    TMapDatabase* db = AddServer();
    db->SetPassword("wrong");
    // With a password set and no prompt wanted there is nobody to ask, so the first failure is
    // final and marks the database invalid.
    EXPECT_THROW(db->Connect(), ESQLException);
    EXPECT_EQ(TFakeServerConnection::Attempts.size(), 1u);
    EXPECT_TRUE(db->Invalid());

    // Read back from a project file: a user name and no password -> a log-on is asked for.
    TMapDatabase* fromFile = AddServer();
    int asked = 0;
    SetDbLoginHandler([&](TDbLoginRequest& r) {
        ++asked;
        r.Password = "right";
        return true;
    });
    // The login prompt was not switched on; a user name without a password is enough to ask. The
    // first database has the same server and user, but its failed password does not spare the
    // question.
    fromFile->Connect();
    EXPECT_EQ(asked, 1);
    EXPECT_NE(fromFile->SQLConnection(), nullptr);
}

TEST_F(MapDatabasesTest, DelayedDisconnect) {
    TMapDatabase* db = AddServer();
    db->SetPassword("right");
    db->Connect();
    ASSERT_NE(db->SQLConnection(), nullptr);
    db->DelayedDisconnect();
    EXPECT_TRUE(db->DisconnectPending());
    db->DelayedDisconnect();  // starts over
    // Runs the waiting timers at once, so the test need not wait for the delay. The cast is
    // unchecked and relies on the headless pump being the one in use.
    static_cast<THeadlessMessagePump&>(MessagePump()).FireTimers();
    EXPECT_EQ(db->SQLConnection(), nullptr);
}

}  // namespace
}  // namespace tarvik
