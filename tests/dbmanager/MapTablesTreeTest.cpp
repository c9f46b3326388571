// The database manager's tree without its window: two open projects sharing a database, the
// folder rule for many "x_" tables, hidden databases, a database that cannot connect, and the
// rows of detail tables following their master's selection.
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "data/SQLiteTestSupport.h"
#include "dbmanager/MapTablesTree.h"
#include "features/MapTable.h"
#include "features/TableTestSupport.h"
#include "project/MapDatabases.h"
#include "project/ProjectList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Tables f_01 .. f_NN made by the sqlite3 shell.
void MakeFTables(const std::string& Path, int Count) {
    std::string script;
    for (int i = 1; i <= Count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f_%02d", i);
        script += std::string("CREATE TABLE ") + name + " (id INTEGER);";
    }
    sqlite_test::Shell(Path, script);
}

// Lists direct children only, in tree order, so comparing the result checks the order as well as
// the names. A folder counts as one caption, whatever it holds.
std::vector<std::string> Captions(const TTableTreeNode& Node) {
    std::vector<std::string> list;
    for (const auto& c : Node.Children) list.push_back(c->Caption);
    return list;
}

// Two projects are open at once so that each test can look at one merged tree. Their table counts
// sit on both sides of the folder rule: 31 tables of the same prefix are grouped, 30 are still
// listed singly. Errors are collected in two lists, which lets a test tell an error shown at once
// from one queued for later.
class MapTablesTreeTest : public features_test::TTableProjectTest {
protected:
    void SetUp() override {
        TTableProjectTest::SetUp();
        MakeFTables((FDir / "many.db").string(), 31);
        MakeFTables((FDir / "thirty.db").string(), 30);
        Many = AddDb(Project, "many.db");
        std::filesystem::create_directories(FDir / "other");
        Other = new TProject;
        // A failed ASSERT leaves SetUp at this point; the test body is then skipped, but TearDown
        // still runs.
        ASSERT_TRUE(Other->New((FDir / "other" / "q.map").string()));
        // The second project shares the parcels database and has two of its own, one hidden.
        Other->Databases()->Add()->Assign(Parcels);
        // The path is absolute because the file lies in FDir, while this project is saved one
        // folder deeper, in "other".
        Thirty = AddDb(Other, (FDir / "thirty.db").string());
        Hidden = AddDb(Other, (FDir / "hidden.db").string());
        Hidden->SetShowTables(false);
        // SQLite can create a missing file but not missing folders, and neither of these two is
        // made here, so connecting to this database has to fail.
        Broken = AddDb(Other, (FDir / "missing" / "folder" / "broken.db").string());
        Projects().Add(Project);
        Projects().Add(Other);
        Tree.OnShowException = [this](const std::string& M) { Shown.push_back(M); };
        Tree.OnQueueException = [this](const std::string& M) { Queued.push_back(M); };
    }
    void TearDown() override {
        // Both projects leave the global list before Other is released and before the base class
        // cleans up, so the list holds no pointer to a released project.
        Projects().Remove(Other);
        Projects().Remove(Project);
        TProject::Release(Other);
        TTableProjectTest::TearDown();
    }
    TMapDatabase* AddDb(TProject* P, const std::string& Path) {
        TMapDatabase* db = P->Databases()->Add();
        db->SetDatabaseEngine(TDatabaseEngine::deZeos);
        db->SetRelativePath(Path);
        return db;
    }
    // Matches by object, not by name. For the shared database this finds a node only if the node
    // refers to the first project's Parcels, not to the copy assigned into Other. Info is tested
    // first because letter folders have none. Null means that the database has no top-level node.
    TTableTreeNode* DbNode(TMapDatabase* Db) {
        for (const auto& c : Tree.Root().Children)
            if (c->Info && c->Info->Database == Db) return c.get();
        return nullptr;
    }
    // Counts by caption because a shared database is two objects with one URI, which a search by
    // pointer could not show to be merged. Nodes without a database are left out even if their
    // caption is the same.
    int DbNodes(const std::string& Uri) {
        return static_cast<int>(std::count_if(Tree.Root().Children.begin(), Tree.Root().Children.end(),
                                              [&](const auto& c) { return c->Info && c->Info->Database && c->Caption == Uri; }));
    }

    TMapTablesTree Tree;
    TProject* Other = nullptr;
    // Many belongs to Project, the other three to Other; closing Other must therefore remove
    // Thirty but not Many.
    TMapDatabase *Many = nullptr, *Thirty = nullptr, *Hidden = nullptr, *Broken = nullptr;
    std::vector<std::string> Shown, Queued;
};

TEST_F(MapTablesTreeTest, DatabasesOfAllOpenProjectsOnceAndLinkedTablesFirst) {
    TMapTable* master = ParcelTable("Parcels", "parcels", "ParcelId");
    TMapTable* detail = master->DetailTables()->New("Owners");
    detail->SetDatabaseName("Parcels");
    detail->SetTableName("owners");
    // The result tells whether the selection was lost. Nothing is selected yet, so it is false
    // here; the second update below drops a selected node and returns true.
    EXPECT_FALSE(Tree.Update(Project, Projects()));

    ASSERT_FALSE(Tree.Root().Children.empty());
    TTableTreeNode* linked = Tree.Root().Children[0].get();
    EXPECT_EQ(linked->Caption, "Parcels");
    ASSERT_TRUE(linked->IsLinkedTable());
    ASSERT_EQ(Captions(*linked), std::vector<std::string>{"Owners"});
    TNodeInfo* detailInfo = linked->Children[0]->Info;
    EXPECT_EQ(detailInfo->ParentNode, linked->Info) << "a detail's info hangs below its master's";
    EXPECT_EQ(detailInfo->Collection(), linked->Info->ChildNodes.get());

    std::vector<std::pair<std::string, TMapDatabase*>> uris;
    Projects().GetDatabaseURIs(uris, nullptr, false);
    for (const auto& [uri, db] : uris) {
        SCOPED_TRACE(uri);
        EXPECT_EQ(DbNodes(uri), db == Hidden ? 0 : 1);
    }
    EXPECT_EQ(DbNode(Hidden), nullptr);
    ASSERT_NE(DbNode(Parcels), nullptr);
    EXPECT_EQ(Captions(*DbNode(Parcels)), std::vector<std::string>{TMapTablesTree::NoTablesCaption})
        << "collapsed databases show the placeholder, so that they can open";

    // Rebuilt: the same nodes (and their infos) stay; linked tables are made anew.
    TTableTreeNode* parcelsNode = DbNode(Parcels);
    // The coming update destroys this node, so neither linked nor detailInfo may be read after it.
    // Database nodes survive, which is why parcelsNode can still be compared.
    Tree.Selected = linked;
    EXPECT_TRUE(Tree.Update(Project, Projects())) << "a selected linked table is dropped";
    EXPECT_EQ(Tree.Selected, nullptr);
    EXPECT_EQ(DbNode(Parcels), parcelsNode);
    // A project closed: its own databases go, those still used by another stay.
    Projects().Remove(Other);
    Tree.Update(Project, Projects());
    EXPECT_EQ(DbNode(Thirty), nullptr);
    EXPECT_EQ(DbNode(Parcels), parcelsNode);
    // Put back so that TearDown finds both projects in the list, as in the other tests.
    Projects().Add(Other);
}

TEST_F(MapTablesTreeTest, ManyUnderscoreTablesGoIntoLetterFolders) {
    Tree.Update(nullptr, Projects());
    struct Case {
        TMapDatabase* Db;
        std::vector<std::string> Top;
        // Number of tables expected inside the first child; 0 means that no folder is expected and
        // skips the folder checks.
        size_t InFolder;
    };
    std::vector<std::string> thirtyNames;
    for (int i = 1; i <= 30; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f_%02d", i);
        thirtyNames.push_back(name);
    }
    for (const Case& k : {Case{Many, {"f"}, 31}, Case{Thirty, thirtyNames, 0}}) {
        TTableTreeNode* node = DbNode(k.Db);
        ASSERT_NE(node, nullptr);
        // Expanding is what reads the tables and replaces the placeholder child, so the captions
        // are compared only after it.
        ASSERT_TRUE(Tree.Expanding(*node));
        EXPECT_EQ(Captions(*node), k.Top);
        if (k.InFolder) {
            EXPECT_EQ(node->Children[0]->Info, nullptr) << "a folder has no data object";
            EXPECT_EQ(node->Children[0]->Children.size(), k.InFolder);
        }
    }
    // A table added since appears on the next rebuild of an expanded database, in its folder;
    // a dropped one goes.
    sqlite_test::Shell((FDir / "many.db").string(), "CREATE TABLE f_99 (id INTEGER); DROP TABLE f_01; CREATE TABLE plain (x);");
    TTableTreeNode* many = DbNode(Many);
    TTableTreeNode* folder = many->Children[0].get();
    // Children[1] is f_02, as f_01 comes first. Once f_01 is dropped, f_02 moves to the front, and
    // the same info pointer must be found there.
    TNodeInfo* kept = folder->Children[1]->Info;
    Tree.Update(nullptr, Projects());
    ASSERT_EQ(DbNode(Many), many);
    // One "f_" table went and one came, so 31 - 1 + 1 = 31 remain and the folder stays. "plain"
    // has no underscore and is listed beside it.
    EXPECT_EQ(Captions(*many), (std::vector<std::string>{"f", "plain"}));
    EXPECT_EQ(many->Children[0]->Children.front()->Caption, "f_02");
    EXPECT_EQ(many->Children[0]->Children.back()->Caption, "f_99");
    EXPECT_EQ(many->Children[0]->Children.front()->Info, kept) << "a table still there keeps its node";
    EXPECT_EQ(kept->TableInfo->TableName, "f_02");
    EXPECT_TRUE(Shown.empty());
}

TEST_F(MapTablesTreeTest, ADatabaseThatFailsStaysClosedAndItsErrorFollows) {
    Tree.Update(nullptr, Projects());
    TTableTreeNode* node = DbNode(Broken);
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(Tree.Expanding(*node));
    EXPECT_FALSE(node->Expanded);
    ASSERT_EQ(Queued.size(), 1u) << "queued, raised after the event";
    // The placeholder is still there after the failure, so the node can be opened again for
    // another try.
    EXPECT_EQ(Captions(*node), std::vector<std::string>{TMapTablesTree::NoTablesCaption});
    EXPECT_TRUE(Shown.empty());
}

TEST_F(MapTablesTreeTest, DetailKeysFollowTheMasterSelection) {
    TMapTable* master = ParcelTable("Parcels", "parcels", "ParcelId");
    TMapTable* detail = master->DetailTables()->New("Owners");
    detail->SetDatabaseName("Parcels");
    detail->SetTableName("owners");
    // The link between the levels: the detail shows the rows whose OwnerName is among the values
    // that the master's selected rows hold in Owner.
    detail->SetIndexFieldNames("OwnerName");
    detail->SetMasterFields("Owner");
    // Has no table or link fields of its own; it is here to give the tree a third level.
    TMapTable* deeper = detail->DetailTables()->New("Deeper");
    Tree.Update(Project, Projects());
    TNodeInfo* m = Tree.Root().Children[0]->Info;
    TNodeInfo* d = Tree.Root().Children[0]->Children[0]->Info;
    TNodeInfo* dd = Tree.Root().Children[0]->Children[0]->Children[0]->Info;
    ASSERT_EQ(dd->MapTable, deeper);

    // No value is different from an empty list: it means that the master cannot supply keys at
    // all, either because it has no result or because no row is selected.
    EXPECT_FALSE(m->GetKeys("Owner").has_value()) << "nothing shown yet";
    m->Resultset = master->GetResultset(std::vector<std::string>{});
    ASSERT_NE(m->Resultset, nullptr);
    EXPECT_FALSE(m->GetKeys("Owner").has_value()) << "no row selected";
    // Rows 0 (Ann), 2 (Cid) and 4 (no owner): empty texts are skipped.
    m->SelectedRows = {0, 2, 4};
    ASSERT_EQ(m->Resultset->RowCount, 6);
    EXPECT_EQ(*m->GetKeys("Owner"), (std::vector<std::string>{"Ann", "Cid"}));
    // The keys are Ann and Cid, but owners has a row only for Ann, so one row comes back.
    d->Resultset = detail->GetResultset(*m->GetKeys("Owner"));
    ASSERT_NE(d->Resultset, nullptr);
    EXPECT_EQ(d->Resultset->RowCount, 1) << "only Ann is among the owners";
    d->SelectedRows = {0};
    dd->SelectedRows = {0};
    // Borrowed from the middle level, since any result that is not null is enough to show that it
    // gets cleared.
    dd->Resultset = detail->GetResultset(std::vector<std::string>{});

    m->SelectedRows = {1};
    // Assigning SelectedRows does not touch the levels below; this call drops their results and
    // selections. The master's own result stays, which is why GetKeys can still answer "Bob"
    // afterwards.
    m->SelectionChanged();
    EXPECT_EQ(d->Resultset, nullptr);
    EXPECT_TRUE(d->SelectedRows.empty());
    EXPECT_EQ(dd->Resultset, nullptr) << "down every level";
    EXPECT_TRUE(dd->SelectedRows.empty());
    EXPECT_EQ(*m->GetKeys("Owner"), std::vector<std::string>{"Bob"});
}

}  // namespace
}  // namespace tarvik
