// The windows between the user and the databases, as the program's start-up wiring shows them:
// the login of a project database that has users, the log-on of a server database whose
// password is not saved, the waiting window while another program holds the project
// database's write lock, and the choice of values when two keys' rows of a linked table merge. The databases are changed by independent programs (sqlite3's and
// mariadb's shells) as another user would change them.
#include "ProgramFixture.h"

#include "app/CommonDialogs.h"
#include "data/MariaDBTestServer.h"
#include "data/PostgresTestServer.h"
#include "dbmanager/forms/ConnectionForms.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "features/TableDatasets.h"
#include "platform/os/SecretStore.h"
#include "project/MapDatabases.h"
#include "project/ScheduledImports.h"
#include "projectdb/ProjectDbServices.h"
#include "projectdb/TarvikSQLite.h"
#include "projectdb/forms/DbBusy.h"
#include "projectdb/forms/TarvikLogin.h"
#include "support/FileContents.h"
#include "support/OffscreenWindows.h"
#include "support/RunTool.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tarvik::program_test {
namespace {

namespace fs = std::filesystem;

class DatabaseWindowsTest : public TProgramTest {
protected:
    static std::string DatabaseOf(const std::string& Map) { return fs::path(Map).replace_extension(".db").string(); }
    // The connection of Project's own database, null while it is not connected.
    static TTarvikSQLite* Connection(TProject& Project) {
        TMapDatabase* db = Project.ProjectDB();
        return db ? dynamic_cast<TTarvikSQLite*>(db->SQLConnection()) : nullptr;
    }
    // What a user does in the log-on window: types Password and logs on; the user name shown
    // goes to UserShown.
    static std::function<bool(QWidget*)> TypesPassword(std::string Password, std::string& UserShown) {
        return [Password = std::move(Password), &UserShown](QWidget* Window) {
            auto* logon = dynamic_cast<TDbLoginForm*>(Window);
            if (!logon) return false;
            UserShown = logon->UserEdit->text().toStdString();
            logon->PasswordEdit->setText(QString::fromStdString(Password));
            QMetaObject::invokeMethod(ButtonNamed(logon, "Login"), "click", Qt::QueuedConnection);
            return true;
        };
    }
    // The names (second column) of the rows of a linked table, in the table's order.
    static std::vector<std::string> RowNames(TMapTable& Table) {
        std::vector<std::string> names;
        TTableDataset* rows = Table.GetAllRecords();
        if (!rows) return {"(no rows)"};
        for (rows->First(); !rows->Eof(); rows->Next()) names.push_back(rows->GetText(1));
        return names;
    }
};

// A wrong password keeps the login window up with "Incorrect password"; the right one opens the
// project with that user logged in.
TEST_F(DatabaseWindowsTest, ProjectDatabaseWithUsersOpensThroughTheLoginWindow) {
    const std::string map = CopyDemo("users");
    ASSERT_EQ(RunTool("sqlite3 '" + DatabaseOf(map) +
                      "' \"INSERT INTO users (Name, Password) VALUES ('anna', 'a1'), ('bob', 'b2');\" && echo ok"),
              "ok\n");
    std::vector<std::string> offered;
    int attempts = 0;
    TUserAtTheScreen user([&](QWidget* Window) {
        auto* login = dynamic_cast<TTarvikLoginForm*>(Window);
        if (!login) return false;
        offered.clear();
        for (int i = 0; i < login->UserCombo->count(); ++i) offered.push_back(login->UserCombo->itemText(i).toStdString());
        login->UserCombo->setCurrentIndex(login->UserCombo->findText("bob"));
        login->PasswordEdit->setText(++attempts == 1 ? "wrong" : "b2");
        QMetaObject::invokeMethod(login->Button1, "click", Qt::QueuedConnection);
        return true;
    });
    TProject* project = Open(map);
    ASSERT_NE(project, nullptr);
    EXPECT_TRUE(project->IsOpen());
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(user.Messages, std::vector<std::string>{"Incorrect password"});
    EXPECT_EQ(offered, (std::vector<std::string>{"anna", "bob"}));
    ASSERT_NE(Connection(*project), nullptr);
    EXPECT_EQ(Connection(*project)->UserName, "bob");
}

// A MariaDB table linked with a user whose password is not kept ("Prompt for user name and
// password"): after the project is opened again, reading the table asks for the password in the
// log-on window, and the rows come.
TEST_F(DatabaseWindowsTest, LinkedServerTableAsksForItsPasswordAfterReopening) {
    using mariadb_test::TMariaDBServer;
    TMariaDBServer& server = TMariaDBServer::Shared();
    if (!server.Problem.empty()) GTEST_SKIP() << server.Problem;
    ASSERT_EQ(RunTool("mariadb --no-defaults --socket='" + server.Socket +
                      "' -u root -e \"CREATE DATABASE IF NOT EXISTS wiring_test; CREATE USER IF NOT EXISTS "
                      "'mapper'@'localhost' IDENTIFIED BY 'map-pw'; GRANT ALL ON wiring_test.* TO 'mapper'@'localhost'; "
                      "DROP TABLE IF EXISTS wiring_test.owners; CREATE TABLE wiring_test.owners (id INTEGER PRIMARY KEY, "
                      "name VARCHAR(40)); INSERT INTO wiring_test.owners VALUES (1, 'Ann'), (2, 'Bob');\" && echo ok"),
              "ok\n");
    const std::string map = CopyDemo("linked");
    TProject* project = Open(map);
    ASSERT_NE(project, nullptr);
    TMapDatabase* db = project->Databases()->Add();
    db->SetDatabaseEngine(TDatabaseEngine::deMySQL);
    db->SetDatabaseName("Owners database");
    db->SetHost("localhost");
    db->SetConnectionString("socket=" + server.Socket);
    db->SetDatabase("wiring_test");
    db->SetUserName("mapper");
    db->SetPassword("map-pw");
    // "Prompt for user name and password": the password is not kept.
    db->SetLoginPrompt(true);
    TMapTable* owners = project->MasterTables()->Add();
    owners->SetName("Owners");
    owners->SetDatabase(db);
    owners->SetTableName("owners");
    ASSERT_NE(owners->GetAllRecords(), nullptr) << "the password typed in this session connects";
    SaveAndClose(project);
    EXPECT_EQ(FileText(map).find("map-pw"), std::string::npos) << "the password is not saved with the project";

    std::string userShown;
    bool passwordOpen = false;
    TUserAtTheScreen user([&](QWidget* Window) {
        auto* logon = dynamic_cast<TDbLoginForm*>(Window);
        if (!logon) return false;
        userShown = logon->UserEdit->text().toStdString();
        passwordOpen = logon->PasswordEdit->isEnabled();
        logon->PasswordEdit->setText("map-pw");
        QMetaObject::invokeMethod(ButtonNamed(logon, "Login"), "click", Qt::QueuedConnection);
        return true;
    });
    project = Open(map);
    ASSERT_NE(project, nullptr);
    owners = project->MasterTables()->GetByName("Owners");
    ASSERT_NE(owners, nullptr);
    EXPECT_EQ(RowNames(*owners), (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(userShown, "mapper");
    EXPECT_TRUE(passwordOpen);
}

// The same with a PostgreSQL table reached through its ODBC driver: the password is asked in the
// log-on window after reopening, the rows come, and a row deleted through the table is gone for
// psql too.
TEST_F(DatabaseWindowsTest, LinkedPostgreSQLTableAsksForItsPasswordAndTakesAnEdit) {
    using postgres_test::TPostgresServer;
    TPostgresServer& server = TPostgresServer::Shared();
    if (!server.Problem.empty()) GTEST_SKIP() << server.Problem;
    ASSERT_TRUE(server.EnsureRole("mapper", "map-pw", "wiring_test"));
    ASSERT_EQ(server.Psql("-q -c 'DROP TABLE IF EXISTS owners' -c 'CREATE TABLE owners (id INTEGER PRIMARY KEY, "
                          "name VARCHAR(40))' -c \"INSERT INTO owners VALUES (1, 'Ann'), (2, 'Bob'), (3, 'Cy')\" "
                          "-c 'ALTER TABLE owners OWNER TO mapper' && echo ok",
                          "wiring_test"),
              "ok\n");
    const std::string map = CopyDemo("linked-pg");
    TProject* project = Open(map);
    ASSERT_NE(project, nullptr);
    TMapDatabase* db = project->Databases()->Add();
    db->SetDatabaseEngine(TDatabaseEngine::dePgSQL);
    db->SetDatabaseName("Owners on PostgreSQL");
    db->SetHost("localhost");
    db->SetConnectionString("socket=" + server.Dir);
    db->SetDatabase("wiring_test");
    db->SetUserName("mapper");
    db->SetPassword("map-pw");
    db->SetLoginPrompt(true);
    TMapTable* owners = project->MasterTables()->Add();
    owners->SetName("Owners");
    owners->SetDatabase(db);
    owners->SetTableName("owners");
    owners->SetIndexFieldNames("id");
    ASSERT_NE(owners->GetAllRecords(), nullptr) << "the password typed in this session connects";
    SaveAndClose(project);
    EXPECT_EQ(FileText(map).find("map-pw"), std::string::npos) << "the password is not saved with the project";
    EXPECT_NE(FileText(map).find("wiring_test"), std::string::npos);

    std::string userShown;
    TUserAtTheScreen user(TypesPassword("map-pw", userShown));
    project = Open(map);
    ASSERT_NE(project, nullptr);
    owners = project->MasterTables()->GetByName("Owners");
    ASSERT_NE(owners, nullptr);
    EXPECT_EQ(RowNames(*owners), (std::vector<std::string>{"Ann", "Bob", "Cy"}));
    EXPECT_EQ(userShown, "mapper");
    EXPECT_EQ(owners->DeleteKeyRows("2"), 1);
    EXPECT_EQ(server.Psql("-At -c 'SELECT string_agg(name, $$,$$ ORDER BY id) FROM owners'", "wiring_test"), "Ann,Cy\n");
}

// A MariaDB table linked with a user whose password the program keeps: the project file holds
// no password, the password file under the user's configuration folder (no secret service runs
// here) only the user can read; the project reopens, reads the table and runs the cities'
// scheduled export into the server without a log-on window. With "Prompt for user name and
// password" ticked the kept password is forgotten, and the log-on window asks again.
TEST_F(DatabaseWindowsTest, KeptServerPasswordReopensAndRunsTheScheduledExportWithoutAsking) {
    using mariadb_test::TMariaDBServer;
    TMariaDBServer& server = TMariaDBServer::Shared();
    if (!server.Problem.empty()) GTEST_SKIP() << server.Problem;
    const std::string mariadb = "mariadb --no-defaults --socket='" + server.Socket + "' -u root -N -e ";
    ASSERT_EQ(RunTool(mariadb + "\"CREATE DATABASE IF NOT EXISTS kept_test; CREATE USER IF NOT EXISTS "
                                "'keeper'@'localhost' IDENTIFIED BY 'kept-pw'; GRANT ALL ON kept_test.* TO "
                                "'keeper'@'localhost'; DROP TABLE IF EXISTS kept_test.owners, kept_test.cities_out; "
                                "CREATE TABLE kept_test.owners (id INTEGER PRIMARY KEY, name VARCHAR(40)); INSERT "
                                "INTO kept_test.owners VALUES (1, 'Ann'), (2, 'Bob');\" && echo ok"),
              "ok\n");
    const std::string passwords = TSecretFile::DefaultFileName();
    fs::remove(passwords);
    const std::string map = CopyDemo("kept");
    TProject* project = Open(map);
    ASSERT_NE(project, nullptr);
    TMapDatabase* db = project->Databases()->Add();
    db->SetDatabaseEngine(TDatabaseEngine::deMySQL);
    db->SetDatabaseName("Kept server");
    db->SetHost("localhost");
    db->SetConnectionString("socket=" + server.Socket);
    db->SetDatabase("kept_test");
    db->SetUserName("keeper");
    db->SetPassword("kept-pw");
    TMapTable* owners = project->MasterTables()->Add();
    owners->SetName("Owners");
    owners->SetDatabase(db);
    owners->SetTableName("owners");
    TGeoFeature* cities = project->GeoFeatures()->GetByName("Cities", true);
    ASSERT_NE(cities, nullptr);
    cities->ScheduledDbExport()->SetDatabase(db);
    cities->ScheduledDbExport()->SetTable("cities_out");
    SaveAndClose(project);
    EXPECT_EQ(FileText(map).find("kept-pw"), std::string::npos) << "the project file holds no password";
    ASSERT_TRUE(fs::exists(passwords));
    EXPECT_EQ(fs::status(passwords).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(FileText(passwords).find("kept-pw"), std::string::npos);

    int logons = 0;
    {
        TUserAtTheScreen user([&](QWidget* Window) {
            if (!dynamic_cast<TDbLoginForm*>(Window)) return false;
            ++logons;
            QMetaObject::invokeMethod(Window, "reject", Qt::QueuedConnection);
            return true;
        });
        project = Open(map);
        ASSERT_NE(project, nullptr);
        owners = project->MasterTables()->GetByName("Owners");
        ASSERT_NE(owners, nullptr);
        EXPECT_EQ(RowNames(*owners), (std::vector<std::string>{"Ann", "Bob"}));
        // The scheduled export reconnects on its own.
        db = project->Databases()->GetItem(project->Databases()->Count() - 1);
        db->Disconnect();
        cities = project->GeoFeatures()->GetByName("Cities", true);
        ASSERT_TRUE(cities->ScheduledDbExport()->Run());
        EXPECT_EQ(logons, 0);
        EXPECT_EQ(RunTool(mariadb + "'SELECT count(*) FROM kept_test.cities_out'"),
                  std::to_string(cities->GetEntityCount(true)) + "\n");

        // "Prompt for user name and password" ticked: the kept password goes.
        db->SetLoginPrompt(true);
        SaveAndClose(project);
    }
    EXPECT_EQ(FileText(passwords).find("kept-pw"), std::string::npos);
    std::string userShown;
    TUserAtTheScreen user(TypesPassword("kept-pw", userShown));
    project = Open(map);
    ASSERT_NE(project, nullptr);
    owners = project->MasterTables()->GetByName("Owners");
    ASSERT_NE(owners, nullptr);
    ASSERT_NE(owners->GetAllRecords(), nullptr);
    EXPECT_EQ(userShown, "keeper");
}

// A kept server password leaves the secret store (as the program installs it: the password file
// here, where no secret service runs) as soon as its connection stops logging on with it: the
// user changes the host in the "Connection properties" window, or the user, the database or
// the port, ticks "Prompt for user name and password", or deletes the connection in "Database
// connections". Cancelling the window, renaming the connection and closing the project keep
// it; in the project opened again the first such change forgets it too.
TEST_F(DatabaseWindowsTest, KeptServerPasswordGoesWhenItsConnectionStopsUsingIt) {
    const std::string passwords = TSecretFile::DefaultFileName();
    fs::remove(passwords);
    const std::string map = CopyDemo("forget");
    TProject* project = Open(map);
    ASSERT_NE(project, nullptr);
    const auto isKept = [&](const std::string& Name) {
        return FileText(passwords).find("pw-" + Name) != std::string::npos;
    };
    // A MariaDB connection that logs on by itself, its password kept by a save. Nothing listens
    // on the loopback addresses it names: a test of the connection fails at once.
    const auto keptConnection = [&](const std::string& Name) {
        TMapDatabase* db = project->Databases()->Add();
        db->SetDatabaseEngine(TDatabaseEngine::deMySQL);
        db->SetDatabaseName(Name);
        db->SetHost("127.0.0.2");
        db->SetDatabase("db_" + Name);
        db->SetUserName("keeper");
        db->SetPassword("pw-" + Name);
        EXPECT_TRUE(project->Save());
        EXPECT_TRUE(isKept(Name)) << Name;
        return db;
    };

    TMapDatabase* edited = keptConnection("window");
    for (const bool ok : {false, true}) {
        TUserAtTheScreen user([ok](QWidget* Window) {
            auto* form = dynamic_cast<TDbConnectionPropertiesForm*>(Window);
            if (!form) return false;
            form->HostNameEdit->selectAll();
            form->HostNameEdit->insert("127.0.0.3");
            QMetaObject::invokeMethod(ok ? form->OKButton : form->CancelButton, "click", Qt::QueuedConnection);
            return true;
        });
        edited->EditConnectionDlg(TRect());
        EXPECT_EQ(edited->Host(), ok ? "127.0.0.3" : "127.0.0.2");
        EXPECT_EQ(isKept("window"), !ok) << (ok ? "OK" : "Cancel");
    }

    const struct {
        const char* Name;
        std::function<void(TMapDatabase&)> Change;
        bool Kept;
    } changes[] = {
        {"user", [](TMapDatabase& Db) { Db.SetUserName("other"); }, false},
        {"database", [](TMapDatabase& Db) { Db.SetDatabase("db_other"); }, false},
        {"port", [](TMapDatabase& Db) { Db.SetPort(3307); }, false},
        {"prompt", [](TMapDatabase& Db) { Db.SetLoginPrompt(true); }, false},
        {"renamed", [](TMapDatabase& Db) { Db.SetDatabaseName("renamed again"); }, true},
    };
    for (const auto& c : changes) {
        TMapDatabase* db = keptConnection(c.Name);
        c.Change(*db);
        EXPECT_EQ(isKept(c.Name), c.Kept) << c.Name;
    }

    keptConnection("deleted");
    {
        TUserAtTheScreen user([](QWidget* Window) {
            auto* form = dynamic_cast<TDatabaseConnectForm*>(Window);
            if (!form) return false;
            for (int i = 0; i < form->List->count(); ++i)
                if (form->List->item(i)->text().contains("db_deleted")) form->List->setCurrentRow(i);
            QMetaObject::invokeMethod(form->DeleteButton, "click", Qt::QueuedConnection);
            QMetaObject::invokeMethod(form->CancelButton, "click", Qt::QueuedConnection);
            return true;
        });
        DatabaseConnectionsDlg(project, nullptr, true);
    }
    EXPECT_EQ(project->Databases()->GetByName("deleted"), nullptr);
    EXPECT_FALSE(isKept("deleted"));

    Projects().CloseAll();
    EXPECT_TRUE(isKept("renamed")) << "closing the project forgets nothing";
    project = Open(map);
    ASSERT_NE(project, nullptr);
    TMapDatabase* renamed = project->Databases()->GetByName("renamed again");
    ASSERT_NE(renamed, nullptr);
    renamed->SetHost("127.0.0.4");
    EXPECT_FALSE(isKept("renamed"));
}

// sqlite3's shell holds the write lock of the project database for seven seconds from the moment
// the program starts its write: the write waits, showing the waiting window from the fifth retry
// on, and goes on once the lock is released; the window goes about a second later.
TEST_F(DatabaseWindowsTest, WaitingWindowShowsWhileAnotherProgramHoldsTheWriteLock) {
    const std::string map = CopyDemo("busy");
    TProject* project = Open(map);
    ASSERT_NE(project, nullptr);
    TTarvikSQLite* db = Connection(*project);
    ASSERT_NE(db, nullptr);
    // The seven seconds count from the write's start ("go"), not from the lock's: on a busy
    // machine the test may see the lock late.
    const std::string locked = FScratch.Path("locked"), go = FScratch.Path("go");
    std::FILE* holder = ::popen(("(echo 'BEGIN IMMEDIATE;'; echo \".shell touch '" + locked +
                                 "'\"; i=0; while [ ! -e '" + go + "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); "
                                 "done; sleep 7; echo 'COMMIT;') | sqlite3 '" + DatabaseOf(map) + "'")
                                    .c_str(),
                                "r");
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(locked); }, 5000)) << "sqlite3 took no lock";
    std::ofstream(go).put('\n');
    db->Execute("CREATE TABLE busy_probe (x INTEGER)");
    ::pclose(holder);
    EXPECT_TRUE(db->TableExists("busy_probe"));
    auto* window = dynamic_cast<TDbBusyForm*>(DbBusyWindow(db->FileName));
    ASSERT_NE(window, nullptr) << "no waiting window was made";
    EXPECT_TRUE(window->isVisible());
    const QString caption = window->windowTitle();
    ASSERT_TRUE(caption.startsWith("Waiting for database...")) << caption.toStdString();
    EXPECT_GE(caption.mid(23).toInt(), 5) << caption.toStdString();
    EXPECT_TRUE(PumpUntil([&] { return !window->isVisible(); }, 3000)) << "the window stayed after the wait";
}

// Two keys' rows whose owners differ: the "Record conflicts" window shows the key column and
// the keys, and the two owners to choose from. Cancel leaves both rows; choosing the second
// owner and OK leaves one row under the new key with that owner.
TEST_F(DatabaseWindowsTest, MergingTwoKeysAsksInTheRecordConflictsWindow) {
    const std::string map = CopyDemo("merge");
    ASSERT_EQ(RunTool("sqlite3 '" + DatabaseOf(map) +
                      "' \"CREATE TABLE owners (Id INTEGER PRIMARY KEY, ParcelKey TEXT, Owner TEXT, Phone TEXT); "
                      "INSERT INTO owners (ParcelKey, Owner, Phone) VALUES ('P1', 'Ann', '555-1'), "
                      "('P2', 'Ann & Lee', '555-1');\" && echo ok"),
              "ok\n");
    TProject* project = Open(map);
    ASSERT_NE(project, nullptr);
    TMapTable* owners = project->MasterTables()->New("Owners");
    owners->SetTableName("owners");
    owners->SetIndexFieldNames("ParcelKey");

    std::vector<std::string> indexShown, valuesShown;
    bool choose = false;
    TUserAtTheScreen user([&](QWidget* Window) {
        auto* form = dynamic_cast<TRecordConflictsForm*>(Window);
        if (!form) return false;
        indexShown.clear();
        for (QLabel* label : form->GroupBox1->findChildren<QLabel*>()) indexShown.push_back(label->text().toStdString());
        valuesShown.clear();
        for (QLabel* label : form->GroupBox2->findChildren<QLabel*>()) valuesShown.push_back(label->text().toStdString());
        for (const auto& [first, second] : form->ValueButtons) {
            valuesShown.push_back(first->toolTip().toStdString() + (first->isChecked() ? " (checked)" : ""));
            valuesShown.push_back(second->toolTip().toStdString() + (second->isChecked() ? " (checked)" : ""));
        }
        if (choose && !form->ValueButtons.empty())
            QMetaObject::invokeMethod(form->ValueButtons[0].second, "click", Qt::QueuedConnection);
        QMetaObject::invokeMethod(choose ? form->OKButton : form->CancelButton, "click", Qt::QueuedConnection);
        return true;
    });
    const std::string db = DatabaseOf(map);
    const std::string rows = "SELECT Id, ParcelKey, Owner, Phone FROM owners;";
    EXPECT_FALSE(owners->MergeRecords("P1", "P2", "P1"));
    EXPECT_EQ(RunTool("sqlite3 '" + db + "' '" + rows + "'"), "1|P1|Ann|555-1\n2|P2|Ann & Lee|555-1\n");
    EXPECT_EQ(indexShown, (std::vector<std::string>{"Column", "Key P1", "Key P2", "New key", "ParcelKey", "P1", "P2", "P1"}));
    EXPECT_EQ(valuesShown,
              (std::vector<std::string>{"Column", "Key P1", "Key P2", "Owner", "Ann (checked)", "Ann & Lee"}));

    choose = true;
    EXPECT_TRUE(owners->MergeRecords("P1", "P2", "P1"));
    EXPECT_EQ(RunTool("sqlite3 '" + db + "' '" + rows + "'"), "1|P1|Ann & Lee|555-1\n");
}

}  // namespace
}  // namespace tarvik::program_test
