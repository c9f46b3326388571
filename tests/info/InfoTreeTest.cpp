// The information result tree against two project databases whose contents the sqlite3 shell
// added (tests/fixtures/info): the texts and shape of the tree for a selection, expanders only
// where something lies below, expansion, the attribute rows of a class chain, the key lists
// of linked tables, and the statements a large selection costs.
#include "info/InfoTree.h"

#include "data/SQLiteTestSupport.h"
#include "drawing/Selections.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "geometry/LinesCoordList.h"
#include "info/InfoTestFeatures.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "support/FixturePaths.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using enum TFeatureType5;

// One project with its database, and the ids of its features by label.
struct TTestDb {
    TProject* Project = nullptr;
    std::string Name, Folder;
    std::map<std::string, TGeoFeature*> Classes;
    std::map<std::string, int64_t> Ids;
    TTarvikSQLite* Db() const { return Classes.begin()->second->ProjectDatabase(); }
    std::string File() const { return Folder + "/" + Name + ".db"; }
};

// The texts of the items as an outline: children indented by two blanks, "+" before an item
// that can be expanded but is not yet.
void Outline(const TInfoTreeItem& item, int depth, std::string& out) {
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + (item.HasPlaceholder() ? "+" : "") + item.Text + "\n";
    if (item.HasPlaceholder()) return;
    for (const auto& child : item.Children) Outline(*child, depth + 1, out);
}
std::string Outline(const TInfoTree& tree) {
    std::string out;
    for (const auto& item : tree.Items) Outline(*item, 0, out);
    return out;
}

TInfoTreeItem* Find(TInfoTreeItem& item, const std::string& text) {
    if (item.Text == text) return &item;
    for (auto& child : item.Children)
        if (TInfoTreeItem* found = Find(*child, text)) return found;
    return nullptr;
}
TInfoTreeItem* Find(TInfoTree& tree, const std::string& text) {
    for (auto& item : tree.Items)
        if (TInfoTreeItem* found = Find(*item, text)) return found;
    return nullptr;
}

// Counts the statements SQLite runs on a handle and the longest of their texts.
struct TStatementCounter {
    explicit TStatementCounter(sqlite3* handle) : Handle(handle) {
        sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &TStatementCounter::Trace, this);
    }
    ~TStatementCounter() { sqlite3_trace_v2(Handle, 0, nullptr, nullptr); }
    static int Trace(unsigned, void* context, void*, void* text) {
        auto* self = static_cast<TStatementCounter*>(context);
        const char* sql = static_cast<const char*>(text);
        // Triggers report their statements with a leading comment; each statement counts once.
        if (sql && std::strncmp(sql, "--", 2) == 0) return 0;
        ++self->Count;
        self->Longest = std::max(self->Longest, sql ? std::strlen(sql) : size_t{0});
        return 0;
    }
    sqlite3* Handle;
    int Count = 0;
    size_t Longest = 0;
};

class InfoTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUIServices(&FUI);
        A = MakeDb("alpha", {"Pipes", "Roads"}, {"Valve", "Meter"}, {"Inspection"});
        auto* main = A.Classes["Roads"]->ChildFeatures()->New("Main", {ft5Lines}, nullptr);
        A.Classes["Main"] = main;
        A.Classes["Paved"] = main->ChildFeatures()->New("Paved", {ft5Lines}, nullptr);
        A.Classes["Gravel"] = main->ChildFeatures()->New("Gravel", {ft5Lines}, nullptr);
        for (const char* label : {"P1", "P2", "P3"}) Save(A, "Pipes", label);
        for (const char* label : {"R1", "R2"}) Save(A, "Paved", label);
        Save(A, "Gravel", "G1");
        ReadFixture(A, "info-tree-a.sql");

        B = MakeDb("beta", {"Pipes"}, {"Valve"}, {});
        for (const char* label : {"Q1", "Q2"}) Save(B, "Pipes", label);
        ReadFixture(B, "info-tree-b.sql");
    }
    void TearDown() override {
        Selections.clear();
        for (TTestDb* d : {&A, &B})
            if (d->Project) TProject::Release(d->Project);
        SetUIServices(nullptr);
    }

    TTestDb MakeDb(const std::string& name, const std::vector<std::string>& features,
                   const std::vector<std::string>& components, const std::vector<std::string>& actions) {
        TTestDb d;
        d.Name = name;
        d.Folder = (std::filesystem::path(FScratch.Folder()) / name).string();
        std::filesystem::create_directories(d.Folder);
        d.Project = new TProject;
        EXPECT_TRUE(d.Project->New(d.Folder + "/" + name + ".map"));
        for (const std::string& f : features) d.Classes[f] = d.Project->GeoFeatures()->New(f, {ft5Lines}, nullptr);
        TTarvikSQLite* db = d.Db();
        for (const std::string& c : components) db->RootComponentClass->CreateSubClass(c);
        for (const std::string& a : actions) db->RootActionClass->CreateSubClass(a);
        return d;
    }
    void Save(TTestDb& d, const std::string& cls, const std::string& label) {
        d.Ids[label] = SaveLabelledLine(*d.Classes.at(cls), label);
    }
    void ReadFixture(TTestDb& d, const std::string& script) {
        EXPECT_EQ(sqlite_test::Shell(d.File(), ".read '" + FixturePath("info/" + script) + "'\n"), "") << script;
    }
    // A selection list of the project holding the labelled features of one class each.
    TSelections* Select(TTestDb& d, const std::vector<std::pair<std::string, std::string>>& picks) {
        Selections.push_back(std::make_unique<TSelections>(d.Project));
        for (const auto& [cls, label] : picks) Selections.back()->Add(d.Classes.at(cls), d.Ids.at(label));
        return Selections.back().get();
    }
    std::string Id(TTestDb& d, const std::string& label) { return std::to_string(d.Ids.at(label)); }

    TScriptedUIServices FUI;
    TScratchFolder FScratch{"tarvik-info", TScratchFolder::spMemory};
    TTestDb A, B;
    std::vector<std::unique_ptr<TSelections>> Selections;
};

TEST_F(InfoTreeTest, TextsAndShapeFollowTheSelection) {
    struct TCase {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> Picks;
        std::string Outline;
    };
    // Expected outlines name feature ids through placeholders: {P1} is the id of P1.
    const TCase cases[] = {
        // The first item is expanded at once.
        {"one feature: its class and id",
         {{"Pipes", "P1"}},
         "Pipes #{P1}\n  Photographs [1]\n  +Valve [2]\n  Inspection\n"},
        {"one class, two features",
         {{"Pipes", "P1"}, {"Pipes", "P2"}},
         "Pipes [2]\n  Photographs [1]\n  Documents [1]\n  +Meter\n  +Valve [2]\n  Inspection\n"},
        // Classes in the order they were met, the last selection first. R1's component is of a
        // class outside the component tree: the probe sees it, the expansion shows nothing.
        {"a chain of single classes collapses to the class with several",
         {{"Paved", "R1"}, {"Gravel", "G1"}},
         "Main [2]\n  Gravel #{G1}\n  +Paved #{R1}\n  +All components [1]\n"},
        {"two top classes: a root over both, a chain below one collapsed",
         {{"Pipes", "P1"}, {"Pipes", "P3"}, {"Paved", "R2"}},
         "Selected features [3]\n  Roads #{R2}\n    Paved #{R2}\n  +Pipes [2]\n  +All components [4]\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TInfoTree tree;
        tree.Update(Select(A, c.Picks));
        std::string expected = c.Outline;
        for (const char* label : {"P1", "P2", "P3", "R1", "R2", "G1"})
            expected = StringReplaceAll(expected, std::string("{") + label + "}", Id(A, label));
        EXPECT_EQ(Outline(tree), expected);
    }
}

TEST_F(InfoTreeTest, TwoDatabasesGetARootAndAnItemEach) {
    TInfoTree tree;
    // The selections of two projects placed into one tree, as a map showing both does.
    tree.CollectSelection(Select(A, {{"Pipes", "P1"}, {"Pipes", "P2"}}));
    TSelections* second = Select(B, {{"Pipes", "Q1"}, {"Pipes", "Q2"}});
    for (int i = second->Count() - 1; i >= 0; --i) {
        TSelection* s = second->GetItem(i);
        tree.PlaceFeature(s->GeoFeature(), std::to_string(s->FeatureId()), s->LoadedEntity());
        ++tree.SelectedFeatures.Connections.back()->SelectionCount;
    }
    // The same feature through a second selection counts once in the keys.
    tree.PlaceFeature(B.Classes["Pipes"], Id(B, "Q1"), nullptr);
    ASSERT_EQ(tree.SelectedFeatures.Connections.size(), 2u);
    TConnectionNode* beta = tree.SelectedFeatures.Connections[1].get();
    EXPECT_EQ(beta->AllFeatures->Keys.size(), 2u);
    tree.BuildTree();
    EXPECT_EQ(Outline(tree),
              "Selected features [4]\n"
              "  alpha [2]\n"
              "    +Pipes [2]\n"
              "    +All components [4]\n"
              "    +All actions [2]\n"
              "  beta [2]\n"
              "    +Pipes [2]\n");
}

TEST_F(InfoTreeTest, ExpandersOnlyWhereSomethingLiesBelowAndNoDuplicatesOnReexpansion) {
    TInfoTree tree;
    tree.Update(Select(A, {{"Pipes", "P3"}, {"Gravel", "G1"}}));
    // Gravel has nothing below it; the meter of P3 has only a document.
    TInfoTreeItem* gravel = Find(tree, "Gravel #" + Id(A, "G1"));
    ASSERT_NE(gravel, nullptr);
    EXPECT_TRUE(gravel->Children.empty());
    TInfoTreeItem* pipes = Find(tree, "Pipes #" + Id(A, "P3"));
    ASSERT_NE(pipes, nullptr);
    ASSERT_TRUE(pipes->HasPlaceholder());
    for (int round = 0; round < 2; ++round) {
        tree.Expand(pipes);
        std::string out;
        Outline(*pipes, 0, out);
        EXPECT_EQ(out, "Pipes #" + Id(A, "P3") + "\n  +Meter\n") << round;
    }
    TInfoTreeItem* meter = Find(*pipes, "Meter");
    ASSERT_NE(meter, nullptr);
    tree.Expand(meter);
    std::string out;
    Outline(*meter, 0, out);
    EXPECT_EQ(out, "Meter\n  Documents [1]\n");

    // Sub-valves, and the inspection of a meter, lie below components.
    TInfoTree p1;
    p1.Update(Select(A, {{"Pipes", "P1"}, {"Pipes", "P2"}}));
    TInfoTreeItem* valves = Find(p1, "Valve [2]");
    ASSERT_NE(valves, nullptr);
    p1.Expand(valves);
    out.clear();
    Outline(*valves, 0, out);
    EXPECT_EQ(out, "Valve [2]\n  Valve\n");
    TInfoTreeItem* meterOfP2 = Find(p1, "Meter");
    ASSERT_NE(meterOfP2, nullptr);
    p1.Expand(meterOfP2);
    out.clear();
    Outline(*meterOfP2, 0, out);
    EXPECT_EQ(out, "Meter\n  Inspection\n");
}

TEST_F(InfoTreeTest, AttributeRowsOfTheClassChainAndKeysOnce) {
    TInfoTree tree;
    tree.Update(Select(A, {{"Paved", "R1"}, {"Paved", "R2"}}));
    TLayerNode* paved =
        tree.SelectedFeatures.Connections[0]->AllFeatures->SubClasses[0]->SubClasses[0]->SubClasses[0].get();
    ASSERT_EQ(paved->Feature, A.Classes["Paved"]);
    paved->LoadFields();
    EXPECT_EQ(paved->ClassNames, (std::vector<std::string>{"Paved", "Main", "Roads", "Feature"}));
    EXPECT_EQ(paved->MaxRows, 2);
    bool surface = false;
    for (const TClassField& f : paved->ClassFields)
        surface = surface || (f.Column->Name == "Surface" && f.ClassNameIndex == 2);
    EXPECT_TRUE(surface);

    // Keys of a column for linked tables: every record, or the chosen one; through a table name.
    TLayerNode* pipes = nullptr;
    TInfoTree p;
    p.Update(Select(A, {{"Pipes", "P1"}, {"Pipes", "P2"}, {"Pipes", "P1"}}));
    pipes = p.SelectedFeatures.Connections[0]->AllFeatures->SubClasses[0].get();
    EXPECT_EQ(pipes->Keys.size(), 2u);
    std::vector<std::string> keys;
    pipes->GetKeys(keys, "Material");
    EXPECT_EQ(keys, (std::vector<std::string>{"steel-P1", "steel-P2"}));
    pipes->GetKeys(keys, "f_pipes.FeatureId");
    EXPECT_EQ(keys, (std::vector<std::string>{Id(A, "P1"), Id(A, "P2")}));
    pipes->SelectedKey = Id(A, "P2");
    pipes->GetKeys(keys, "Material");
    EXPECT_EQ(keys, (std::vector<std::string>{"steel-P2"}));
    pipes->GetKeys(keys, "NoSuchColumn");
    EXPECT_TRUE(keys.empty());
}

TEST_F(InfoTreeTest, LinkedTablesTakeTheirKeysFromTheRecordsAbove) {
    TGeoFeature* pipes = A.Classes["Pipes"];
    TMapTable* works = pipes->DetailTables()->New("Works");
    works->SetTableName("pipe_works");
    works->SetIndexFieldNames("FeatureId");
    works->SetMasterFields("FeatureId");
    pipes->DetailTables()->New("Hidden one")->Hidden = true;
    TMapTable* crews = works->DetailTables()->New("Crews");
    crews->SetTableName("crews");
    crews->SetIndexFieldNames("WorkCode");
    crews->SetMasterFields("WorkCode");

    TInfoTree tree;
    tree.Update(Select(A, {{"Pipes", "P1"}, {"Pipes", "P2"}}));
    EXPECT_EQ(Outline(tree),
              "Pipes [2]\n  Photographs [1]\n  Documents [1]\n  +Meter\n  +Valve [2]\n  Inspection\n"
              "  Works\n    Crews\n");
    TLayerNode* layer = tree.SelectedFeatures.Connections[0]->AllFeatures->SubClasses[0].get();
    ASSERT_EQ(layer->Tables.size(), 1u);
    TTableNode* worksNode = layer->Tables[0].get();
    TTableNode* crewsNode = worksNode->Tables[0].get();
    EXPECT_EQ(crewsNode->Feature(), pipes);
    ASSERT_NE(worksNode->ClientDataset(), nullptr);
    EXPECT_EQ(worksNode->ClientDataset()->RowCount, 4);

    // Every non-empty work code of the rows, the one with quotes included, and nothing more.
    std::vector<std::string> keys;
    worksNode->GetKeys(keys, "WorkCode");
    EXPECT_EQ(keys, (std::vector<std::string>{"W1", "W2", "x') OR 1=1 --"}));
    ASSERT_NE(crewsNode->ClientDataset(), nullptr);
    EXPECT_EQ(crewsNode->ClientDataset()->RowCount, 3);

    // One-to-many: the row the view stands on. A new current record reloads the rows below.
    works->SetLinkType(TLinkType::ltOneToMany);
    worksNode->CurrentRow = 1;
    worksNode->GetKeys(keys, "WorkCode");
    EXPECT_EQ(keys, (std::vector<std::string>{"W2"}));
    layer->SelectedKey = Id(A, "P2");
    layer->KeyChanged = true;
    EXPECT_EQ(worksNode->ClientDataset()->RowCount, 2);
}

TEST_F(InfoTreeTest, KeysReachStatementsOnlyAsBoundIntegers) {
    // Whatever a key list holds, only integers reach the statement, as one bound parameter.
    EXPECT_EQ(KeyArray({"12", " 7 ", "1) OR 1=1 --", "x", "-3"}), "[12,7,-3]");
    EXPECT_EQ(KeyArray({}), "[]");
    TInfoTree tree;
    tree.Update(Select(A, {{"Pipes", "P1"}}));
    TLayerNode* pipes = tree.SelectedFeatures.Connections[0]->AllFeatures->SubClasses[0].get();
    pipes->AddKey("0) OR 1=1 OR (0");
    pipes->SelectedKey.clear();
    pipes->LoadFields();
    EXPECT_EQ(pipes->MaxRows, 1);
}

TEST_F(InfoTreeTest, LargeSelectionCostsABoundedNumberOfShortStatements) {
    // The statements of gathering, probing and the first expansion, for a selection of P1 and
    // extra ids without rows: a fixed handful, the same for 2 features as for 20,001.
    TGeoFeature* pipes = A.Classes["Pipes"];
    auto statements = [&](int extra, size_t& longest) {
        TSelections* list = Select(A, {});
        list->Entities().Add(pipes, A.Ids["P1"]);
        for (int64_t id = 1; id <= extra; ++id) list->Entities().Add(pipes, 10000000 + id);
        TInfoTree tree;
        tree.Update(list);  // the first run also reads the descriptions of the tables it uses
        TStatementCounter counter(A.Db()->ConnectionH);
        tree.Update(list);
        EXPECT_EQ(Outline(tree),
                  "Pipes [" + std::to_string(extra + 1) + "]\n  Photographs [1]\n  +Valve [2]\n  Inspection\n");
        longest = counter.Longest;
        return counter.Count;
    };
    size_t longestSmall = 0, longestLarge = 0;
    const int small = statements(1, longestSmall);
    const int large = statements(20000, longestLarge);
    EXPECT_EQ(large, small);
    EXPECT_LE(large, 15);
    EXPECT_EQ(longestLarge, longestSmall);
    EXPECT_LT(longestLarge, 1000u);
}

}  // namespace
}  // namespace tarvik
