// The database manager's table commands on SQLite and on MariaDB (a server of the test
// program's own on a Unix socket): each opens the right dialog on the right table, empties and
// drops only after the question, and quotes odd table names; the menu's enabling; scripts and
// lookup lists dragged onto databases.
#include "data/MariaDBTestServer.h"
#include "data/MySQLCursor.h"
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "dbmanager/MapTablesCommands.h"
#include "dbmanager/MapTablesTree.h"
#include "features/TableTestSupport.h"
#include "platform/os/UIServices.h"
#include "project/MapDatabases.h"
#include "project/ProjectList.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

using mariadb_test::TMariaDBServer;

// Runs the table commands against real databases on both engines, with each dialog replaced by a
// function that writes to Log. SetUp creates the tables, builds a small tree by hand and connects
// the callbacks. A test points the commands at a node with On(), runs them, and compares Log, tree
// and tables. Answer and Editor are read when a dialog is called, so a test can change them
// between commands. The menu rules and the drops of scripts and lists are tested without this
// fixture.
struct TCommandEngine {
    const char* Name;
};

class MapTablesCommandsTest : public ::testing::TestWithParam<TCommandEngine> {
protected:
    void SetUp() override {
        SetUIServices(&UI);
        if (std::string(GetParam().Name) == "sqlite") {
            Connection = "sqlite://" + Scratch.Path("commands.db");
        } else {
            RegisterMySQLConnectionClass();
            TMariaDBServer& server = TMariaDBServer::Shared();
            // The skip leaves Db null, which is why TearDown tests it before dropping tables.
            if (!server.Problem.empty()) GTEST_SKIP() << server.Problem;
            static bool prepared = false;
            // The server is shared by the whole test program, so the database is created once and
            // later tests reuse it.
            if (!prepared) {
                // The administrative connection opens the built-in mysql database, since
                // manager_test may not exist yet and could not be connected to.
                TSQLConnections admin;
                admin.GetConnection("mysql://root@localhost/mysql?socket=" + server.Socket)
                    ->Execute("CREATE DATABASE IF NOT EXISTS manager_test");
                admin.CloseAll();
                prepared = true;
            }
            Connection = "mysql://root@localhost/manager_test?socket=" + server.Socket;
        }
        Db = Pool.GetConnection(Connection);
        ASSERT_NE(Db, nullptr);
        // The MariaDB database outlives a test, so tables left by an aborted run are removed
        // first. On a new SQLite file none of them exists, and the drop has to accept that.
        for (const char* t : {"trees", "odd\"name", "trees2"}) Db->DropTable(t, true);
        Db->Execute("CREATE TABLE trees (id INTEGER PRIMARY KEY, species VARCHAR(40))");
        Db->Execute("INSERT INTO trees VALUES (1, 'oak'), (2, 'ash')");
        // The name contains a double quote, so a command that puts it into SQL unquoted would
        // fail. QuoteIdent is asked on the connection because the engines quote differently.
        Db->Execute("CREATE TABLE " + Db->QuoteIdent("odd\"name", true) + " (id INTEGER)");
        Db->Execute("INSERT INTO " + Db->QuoteIdent("odd\"name", true) + " VALUES (1)");
        // The tables were made by plain SQL, so cached descriptions are discarded before Find
        // looks for them below.
        Db->InvalidateTables();
        // A database node holding the two tables, as the tree shows them.
        TNodeInfo* dbInfo = Tree.Nodes().Add();
        // This node's info has no TableInfo, which marks it as something other than a table.
        DbNode = Tree.Root().Add("db", dbInfo);
        for (const char* t : {"trees", "odd\"name"}) {
            TNodeInfo* info = Tree.Nodes().Add();
            info->TableInfo = Db->Tables().Find(t);
            ASSERT_NE(info->TableInfo, nullptr) << t;
            DbNode->Add(t, info);
        }
        Commands = std::make_unique<TMapTablesCommands>(Tree);
        Commands->Connection = Db;
        Commands->OnUpdate = [this] { Log.push_back("update"); };
        Commands->OnSelectTable = [this](TSQLTable* T) { Log.push_back("select " + T->TableName); };
        Commands->OnReloadNode = [this] { Log.push_back("reload"); };
        TMapTablesDialogs& d = Commands->Dialogs;
        d.Confirm = [this](const std::string& Text) {
            Log.push_back("ask " + Text);
            return Answer;
        };
        d.TableEditor = [this](TRestructureLogic& L) {
            // The log line joins caption and table name, and adds "copying" for a duplicate, so
            // one string tells which command opened the editor and on what.
            Log.push_back("editor " + L.Caption + " " + L.Table.TableName + (L.Table.Copying ? " copying" : ""));
            // With no Editor set the result is false, which stands for Cancel.
            return Editor ? Editor(L) : false;
        };
        d.CSVImport = [this](TSQLTable* T, TSQLConnection* C) {
            Log.push_back(std::string("csv ") + (T ? T->TableName : "-") + (C == Db ? " db" : " ?"));
            return false;
        };
        d.DBFImport = [this](TSQLTable* T, TSQLConnection* C) {
            // Unlike the CSV line, this one tells a null connection ("none") from a wrong one
            // ("?"), because a null is expected when a table is selected.
            Log.push_back(std::string("dbf ") + (T ? T->TableName : "-") + (C == Db ? " db" : C ? " ?" : " none"));
            return false;
        };
        d.ImportRows = [this](TSQLConnection& C, TSQLTable* T) {
            Log.push_back(std::string("rows ") + (T ? T->TableName : "-") + (&C == Db ? " db" : " ?"));
            // The returned name stands for the table that received the rows; the command then
            // reports an update and selects that table.
            return std::string("trees");
        };
        d.ImportTables = [this](const std::string& Dest) {
            Log.push_back("import tables " + std::string(Dest == Db->ConnectionString ? "db" : Dest));
            return std::string();
        };
        d.ExportTables = [this](const std::string& Source, const std::string& Table) {
            Log.push_back("export tables " + std::string(Source == Db->ConnectionString ? "db " : "? ") + Table);
            return false;
        };
        d.SQLExport = [this](TSQLConnection* C, const std::string& Table) {
            Log.push_back("dump " + Table + (C == Db ? " db" : " ?"));
        };
    }
    void TearDown() override {
        if (Db) {
            // The tests create, rename and drop tables, so the cache is discarded before the
            // cleanup.
            Db->InvalidateTables();
            for (const char* t : {"trees", "odd\"name", "trees2"}) Db->DropTable(t, true);
        }
        // Commands holds the raw Db pointer, so it is released before the pool closes that
        // connection.
        Commands.reset();
        Pool.CloseAll();
        SetUIServices(nullptr);
    }
    // Sets node and table together, as a selection in the tree would. It has to be called again
    // after a drop, which clears Node.
    void On(const std::string& Table) {
        Commands->Node = DbNode->FindChild(Table);
        Commands->SQLTable = Commands->Node->Info->TableInfo;
    }
    int64_t Rows(const std::string& Table) {
        // Starts at -1 so that a query that delivers nothing cannot pass for an empty table.
        int64_t n = -1;
        Db->SelectInt64("SELECT count(*) FROM " + Db->QuoteIdent(Table, true), n);
        return n;
    }

    TScriptedUIServices UI;
    TScratchFolder Scratch{"manager-commands"};
    TSQLConnections Pool;
    std::string Connection;
    TSQLConnection* Db = nullptr;
    TMapTablesTree Tree;
    TTableTreeNode* DbNode = nullptr;
    std::unique_ptr<TMapTablesCommands> Commands;
    std::vector<std::string> Log;
    bool Answer = false;
    std::function<bool(TRestructureLogic&)> Editor;
};

TEST_P(MapTablesCommandsTest, EmptyAndDropAskFirstAndQuoteTheName) {
    for (const std::string table : {"trees", "odd\"name"}) {
        SCOPED_TRACE(table);
        Log.clear();
        On(table);
        Answer = false;
        Commands->EmptyTable();
        EXPECT_GT(Rows(table), 0) << "No keeps the rows";
        Answer = true;
        Commands->EmptyTable();
        EXPECT_EQ(Rows(table), 0);
        Commands->DropTable();
        // The refused attempt leaves just its question; the accepted one adds a reload. Dropping
        // logs no reload, as the command takes the node out itself.
        EXPECT_EQ(Log, (std::vector<std::string>{"ask " + EmptyTableQuestion(table), "ask " + EmptyTableQuestion(table),
                                                 "reload", "ask " + DropTableQuestion(table)}));
        EXPECT_FALSE(Db->TableExists(table));
        EXPECT_EQ(DbNode->FindChild(table), nullptr) << "its node goes with it";
        // A Node left set would point to the node that was just removed from the tree.
        EXPECT_EQ(Commands->Node, nullptr);
    }
    // The inner quote is not doubled: this is text for the user, not SQL.
    EXPECT_EQ(EmptyTableQuestion("a\"b"), "Empty table \"a\"b\"?");
}

TEST_P(MapTablesCommandsTest, TableEditorCommands) {
    On("trees");
    // Alter: the editor on the table itself; OK renames the node to the table's new name.
    Editor = [](TRestructureLogic&) { return true; };
    Commands->AlterTable();
    EXPECT_EQ(Log, (std::vector<std::string>{"editor Restructure table trees", "reload"}));
    // Duplicate: a copy of the table's description; cancel leaves no description behind.
    Log.clear();
    // Taken before the duplicate, so that a description left behind by the cancelled editor would
    // show as one more table.
    const int before = Db->Tables().Count();
    Editor = nullptr;
    Commands->DuplicateTable();
    EXPECT_EQ(Log, std::vector<std::string>{"editor Restructure table trees copying"});
    EXPECT_EQ(Db->Tables().Count(), before);
    Log.clear();
    // Plays a user who types a new name and presses OK: name the copy, build its SQL, run it.
    Editor = [](TRestructureLogic& L) {
        L.SetTableName("trees2");
        L.GetCreateSQL();
        L.Execute();
        return true;
    };
    Commands->DuplicateTable();
    EXPECT_TRUE(Db->TableExists("trees2"));
    ASSERT_NE(DbNode->FindChild("trees2"), nullptr) << "a node beside the original";
    EXPECT_EQ(Log.back(), "select trees2");
    // Create: "Create table" on the node's connection; cancel leaves nothing.
    Log.clear();
    Editor = nullptr;
    Commands->CreateTable();
    // The new table has no name yet, hence the blank at the end of the line.
    EXPECT_EQ(Log, std::vector<std::string>{"editor Create table "});
    // The one extra table is trees2 from the duplicate above; the cancelled creation adds none.
    EXPECT_EQ(Db->Tables().Count(), before + 1);
    // Renaming in place: the trimmed text names the table and its node.
    On("odd\"name");
    Commands->Rename("  renamed  ");
    EXPECT_TRUE(Db->TableExists("renamed"));
    EXPECT_FALSE(Db->TableExists("odd\"name"));
    EXPECT_NE(DbNode->FindChild("renamed"), nullptr);
    // TearDown does not know this name, so on the shared MariaDB server the table would stay
    // behind.
    Db->DropTable("renamed", true);
}

TEST_P(MapTablesCommandsTest, ImportAndExportEntriesOpenTheirDialogs) {
    On("trees");
    Commands->ImportCSV();
    Commands->ImportDBF();
    Commands->ImportSQL();
    Commands->ImportTables();
    Commands->ExportSQL();
    Commands->ExportDatabase();
    // Just the row import is followed by "update" and "select", because its dialog returned a
    // table name; the others returned false or an empty string.
    EXPECT_EQ(Log, (std::vector<std::string>{"csv trees db", "dbf trees none", "rows trees db", "update", "select trees",
                                             "import tables db", "dump trees db", "export tables db trees"}));
    // On the database node: no table, the database's connection (none here: a hand-made node).
    Log.clear();
    Commands->Node = DbNode;
    Commands->SQLTable = nullptr;
    Commands->ImportCSV();
    Commands->ExportSQL();
    // ImportCSV logs nothing here, as this node offers no connection. ExportSQL still runs on the
    // connection of the commands, with an empty table name for the whole database, hence the two
    // blanks.
    EXPECT_EQ(Log, std::vector<std::string>{"dump  db"});
    // Maintenance on a database that is no project database says so.
    UI.ClearPrompts();
    // Caught by hand so that the message can be compared; a Purge that returns normally is
    // reported as a failure.
    try {
        Commands->Purge();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Purging works only on a project database.");
    }
}

// The engine name becomes the suffix of each test name, where gtest accepts letters, digits and
// underscores but no blanks or hyphens.
INSTANTIATE_TEST_SUITE_P(Engines, MapTablesCommandsTest,
                         ::testing::Values(TCommandEngine{"sqlite"}, TCommandEngine{"mariadb"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(MapTablesMenu, EnablingFollowsTheNode) {
    TNodes nodes;
    TNodeInfo* table = nodes.Add();
    // The pointer does not lead to a table, so SQLPopupStateFor may test it for null but must not
    // follow it.
    table->TableInfo = reinterpret_cast<TSQLTable*>(&nodes);  // only its presence counts
    TNodeInfo* database = nodes.Add();
    TNodeInfo* linked = nodes.Add();
    struct Case {
        const char* Name;
        const TNodeInfo* Info;
        bool HasConnection;
        bool Create, Table, Rest;
    };
    // A linked node can create tables without a connection, while a missing node disables
    // everything even with one: the node decides before the connection does.
    for (const Case& k : {Case{"table", table, true, true, true, true}, Case{"database", database, true, true, false, true},
                          Case{"linked", linked, false, true, false, true},
                          Case{"folder or empty space", nullptr, true, false, false, false}}) {
        const TSQLPopupState s = SQLPopupStateFor(k.Info, k.HasConnection);
        EXPECT_EQ(s.CreateTable, k.Create) << k.Name;
        EXPECT_EQ(s.TableCommands, k.Table) << k.Name;
        EXPECT_EQ(s.Rest, k.Rest) << k.Name;
    }
    // At 1200 the tree gets a quarter, 300. At 2400 a quarter would be 600, but the result is 400,
    // so growth is held back on wide windows.
    EXPECT_EQ(ManagerTreeWidth(1200), 300);
    EXPECT_EQ(ManagerTreeWidth(2400), 400);
}

// Scripts and lookup lists dragged from one project database onto another.
class MapTablesDropTest : public features_test::TTableProjectTest {};

TEST_F(MapTablesDropTest, OnlyADatabaseNodeTakesAScriptOrList) {
    std::filesystem::create_directories(FDir / "other");
    TProject* other = new TProject;
    ASSERT_TRUE(other->New((FDir / "other" / "q.map").string()));
    Projects().Add(Project);
    Projects().Add(other);
    TSQLConnection* source = ProjectConnection();
    source->Execute("INSERT INTO sqlscripts (ScriptId, ParentId, Ordinal, Title, SQL) VALUES (41, 0, 0, 'Count', 'SELECT 1')");
    source->Execute("INSERT INTO m_lookuplists (LookupListId, ParentId, ListName) VALUES (31, 0, 'Land use')");
    source->Execute("INSERT INTO m_lookupvalues (LookupListId, DisplayValue, DisplayOrdinal) VALUES (31, 'Wood', 1)");

    TMapTablesTree tree;
    // The parcel table has to exist before Update builds the tree, as it supplies the linked table
    // node searched for below.
    ParcelTable("Parcels", "parcels", "ParcelId");
    tree.Update(Project, Projects());
    TTableTreeNode *target = nullptr, *linked = nullptr;
    for (const auto& c : tree.Root().Children) {
        if (c->IsLinkedTable()) linked = c.get();
        if (c->Info && c->Info->Database == other->ProjectDB()) target = c.get();
    }
    ASSERT_NE(target, nullptr);
    ASSERT_NE(linked, nullptr);
    // The folder lies inside the right database but has no info of its own, so the drop must be
    // refused rather than passed up to the parent.
    TTableTreeNode* folder = target->Add("f", nullptr);
    auto count = [&](const std::string& Sql) {
        // Connects before each count, so the result does not depend on whether a drop left the
        // project database open.
        other->ProjectDB()->Connect();
        int64_t n = -1;
        other->ProjectDB()->SQLConnection()->SelectInt64(Sql, n);
        return n;
    };
    // A new project may already contain scripts or lists, so later counts are compared with these
    // and not with zero.
    const int64_t scripts = count("SELECT count(*) FROM sqlscripts");
    const int64_t lists = count("SELECT count(*) FROM m_lookuplists");
    // The cast gives the three entries one common type; with a bare nullptr the list would not
    // compile.
    for (TTableTreeNode* nowhere : {linked, folder, static_cast<TTableTreeNode*>(nullptr)}) {
        EXPECT_FALSE(DropOnTreeNode(nowhere, TManagerDragKind::dkScript, *source, 41));
        EXPECT_FALSE(DropOnTreeNode(nowhere, TManagerDragKind::dkLookupList, *source, 31));
    }
    EXPECT_EQ(count("SELECT count(*) FROM sqlscripts"), scripts);
    EXPECT_TRUE(DropOnTreeNode(target, TManagerDragKind::dkScript, *source, 41));
    EXPECT_EQ(count("SELECT count(*) FROM sqlscripts WHERE Title='Count'"), 1);
    // Set to true on purpose: if it were false already, the check after the drop would pass
    // without the drop having cleared it.
    other->ProjectDB()->SQLConnection()->LookupsValid = true;
    EXPECT_TRUE(DropOnTreeNode(target, TManagerDragKind::dkLookupList, *source, 31));
    EXPECT_EQ(count("SELECT count(*) FROM m_lookuplists"), lists + 1);
    EXPECT_EQ(count("SELECT count(*) FROM m_lookupvalues WHERE DisplayValue='Wood'"), 1);
    EXPECT_FALSE(other->ProjectDB()->SQLConnection()->LookupsValid) << "the target's lists are read again";

    // Both projects leave the shared list before the test ends, and "other" does so before its
    // release, so that the list keeps no pointer to a freed project.
    Projects().Remove(other);
    Projects().Remove(Project);
    TProject::Release(other);
}

}  // namespace
}  // namespace tarvik
