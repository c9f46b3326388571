// The query collection: look-ups by id, name and path, emptying and deletion over a tree, the
// design popup per map version, and dropping queries onto a collection.
#include "core/ProgressTimer.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "features/MapTableParams.h"
#include "project/Project.h"
#include "symbology/GeoQueries.h"

#include "features/FeatureProjectFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using enum TFeatureType5;
using enum TQueryType;

class QueryCollectionTest : public features_test::TFeatureProjectTest {
protected:
    // Roads: "Class" (a group query with "Main"→"Paved" below it) and "Speed".
    void MakeTree() {
        Roads = NewClass("Roads", {ft5Lines});
        Class = Roads->GeoQueries()->New("Class");
        Class->SetQueryType(qtGroup);
        Main = Class->ChildQueries()->New("Main");
        Main->SetQueryType(qtQueries);
        Paved = Main->ChildQueries()->New("Paved");
        Speed = Roads->GeoQueries()->New("Speed");
    }
    static std::string Path(std::initializer_list<const char*> Names) {
        std::string path;
        for (const char* n : Names) path += (path.empty() ? "" : std::string(MapPathSeparator)) + n;
        return path;
    }
    TGeoFeature* Roads = nullptr;
    TGeoQuery *Class = nullptr, *Main = nullptr, *Paved = nullptr, *Speed = nullptr;
};

TEST_F(QueryCollectionTest, LookupsByNamePathAndId) {
    MakeTree();
    TGeoQueries* q = Roads->GeoQueries();
    struct Case {
        std::string Name;
        bool Recurse;
        TGeoQuery* Expected;
    };
    const std::vector<Case> cases = {
        {"speed", false, Speed},
        {"MAIN", false, nullptr},
        {"MAIN", true, Main},
        {"paved", true, Paved},
        {Path({"Class", "Main"}), false, Main},
        {Path({"class", "main", "PAVED"}), false, Paved},
        {std::string(MapPathSeparator) + "Main", true, nullptr},
        {Path({"Speed", "Main"}), false, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(q->GetByName(c.Name, c.Recurse), c.Expected) << c.Name << " " << c.Recurse;
    // A query that bears the whole text as its name wins over the path.
    TGeoQuery* odd = q->New(Path({"Class", "Main"}));
    EXPECT_EQ(q->GetByName(Path({"Class", "Main"}), false), odd);
    EXPECT_EQ(q->GetById(Paved->GetId()), Paved);
    EXPECT_EQ(Top()->GetGeoQueryById(Paved->GetId()), Paved);
    EXPECT_EQ(q->GetById(-5), nullptr);
    // The design window sorts top queries by name and keeps generated children in place.
    EXPECT_GT(Speed->Compare(Class), 0);
    TGeoQuery* alpha = Class->ChildQueries()->New("Alpha");
    EXPECT_GT(alpha->Compare(Main), 0);
    Paved->SetThemeId(41);
    EXPECT_EQ(q->GetByThemeId(41), Paved);
    EXPECT_EQ(q->GetByThemeId(42), nullptr);
}

TEST_F(QueryCollectionTest, DeleteEmptyRemovesEveryEmptyQuery) {
    MakeTree();
    EXPECT_TRUE(Roads->GeoQueries()->DeleteEmpty());
    EXPECT_EQ(Roads->GeoQueries()->Count(), 0);
    EXPECT_FALSE(Roads->GeoQueries()->DeleteEmpty());
}

TEST_F(QueryCollectionTest, DeleteEmptyKeepsAGroupWithAFilledChild) {
    MakeTree();
    Paved->SetEntityCount(3);
    EXPECT_TRUE(Roads->GeoQueries()->DeleteEmpty());
    ASSERT_EQ(Roads->GeoQueries()->Count(), 1);
    EXPECT_EQ(Roads->GeoQueries()->GetItem(0), Class);
    EXPECT_EQ(Class->ChildCount(), 2);
    EXPECT_FALSE(Class->IsEmpty());
}

TEST_F(QueryCollectionTest, PopupOffersTheKindsOfTheMapVersion) {
    MakeTree();
    TGeoFeature* wells = NewClass("Wells", {ft5Points});
    struct Case {
        double Version;
        TGeoFeature* Feature;
        std::vector<std::string> Items;
    };
    const std::vector<Case> cases = {
        {5.1, Roads, {"New/Thematic query", "New/Group of queries", "-", "Regenerate"}},
        {3.5, Roads,
         {"New/Select query", "New/Range query", "New/Group query", "-New/Pie query", "-New/Bar query",
          "New/Group of queries", "-", "Regenerate"}},
        {3.5, wells,
         {"New/Select query", "New/Range query", "New/Group query", "New/Pie query", "New/Bar query",
          "New/Group of queries", "-", "Regenerate"}},
    };
    for (const Case& c : cases) {
        Project->SetMapVersion(c.Version);
        EXPECT_EQ(c.Feature->GeoQueries()->DesignPopupItems(), c.Items) << c.Version << c.Feature->GetName();
    }
    Project->SetMapVersion(5.1);
    TGeoQuery* made = Roads->GeoQueries()->DesignPopupCommand("New/Group of queries");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->QueryType(), qtQueries);
    EXPECT_TRUE(made->GetIsGroup());
    EXPECT_EQ(Roads->GeoQueries()->DesignPopupCommand("Regenerate"), nullptr);
    EXPECT_GT(Speed->RegenTime(), 0);
}

TEST_F(QueryCollectionTest, DroppedQueriesMoveWithinTheirClassAndAreCopiedFromAnother) {
    MakeTree();
    TGeoFeature* rivers = NewClass("Rivers", {ft5Lines});
    TGeoQuery* wide = rivers->GeoQueries()->New("Wide");
    wide->SetGroupField("Width");
    TGeoQueries* target = Roads->GeoQueries();
    EXPECT_FALSE(target->DragAccept({wide}, false));
    EXPECT_FALSE(target->DragAccept({Speed}, true));
    ASSERT_TRUE(target->DragAccept({wide, Paved}, true));
    target->DragDrop({wide, Paved}, true);
    // Paved lay below this collection: it moved up. Wide came from another class: a copy.
    EXPECT_EQ(Main->ChildQueries()->Count(), 0);
    EXPECT_EQ(target->GetByName("Paved", false), Paved);
    TGeoQuery* copy = target->GetByName("Wide", false);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, wide);
    EXPECT_EQ(copy->GroupField(), "Width");
    EXPECT_EQ(copy->GetGeoFeature(), Roads);
    EXPECT_EQ(rivers->GeoQueries()->Count(), 1);
}

TEST_F(QueryCollectionTest, ParameterChangesRebuildTheQueriesOfTheLevel) {
    MakeTree();
    // Both queries read a table that uses the changed parameter.
    TMapTableParam* zone = Project->UserParameters()->Add();
    Roads->AttributeTable()->ProjParams().push_back(zone);
    Class->SetGroupTable(Roads->AttributeTable());
    Speed->SetGroupTable(Roads->AttributeTable());
    Class->SetRegenTime(1);
    Speed->SetRegenTime(1);
    const std::vector<TObject*> params{zone};
    Roads->GeoQueries()->RegenParams(&params);
    EXPECT_GT(Class->RegenTime(), 1);
    EXPECT_GT(Speed->RegenTime(), 1);
    EXPECT_FALSE(ProgressTimer().Started());
}

// The feature class regenerates its queries through the query code: every query of the class for
// an empty change list, and a query that fails is reported while the next one still runs.
TEST_F(QueryCollectionTest, TheClassRegeneratesItsQueries) {
    MakeTree();
    Class->SetRegenTime(1);
    Speed->SetRegenTime(1);
    Roads->RegenQueries("");
    EXPECT_GT(Class->RegenTime(), 1);
    EXPECT_GT(Speed->RegenTime(), 1);
    EXPECT_EQ(Roads->GeoQueries()->GetEntityCount(), 0);
}

}  // namespace
}  // namespace tarvik
