// Linked tables in the design window: popup entries, the commands that ask before they act,
// and drag and drop (moved within a feature class, copied across, never below itself).
#include "TableTestSupport.h"

#include "features/GeoFeature.h"

namespace tarvik::features_test {
namespace {

using enum TFeatureType5;

class TableDesignTest : public TTableProjectTest {};

TEST_F(TableDesignTest, PopupEntriesFollowTheSelection) {
    TMapTable* a = Project->MasterTables()->New("A");
    TMapTable* b = Project->MasterTables()->New("B");
    EXPECT_EQ(a->DesignPopupItems({a}),
              (std::vector<std::string>{"Properties", "New/Detail table", "-", "Rename", "Delete", "Duplicate",
                                        "Content/Empty", "Content/Delete orphaned rows"}));
    EXPECT_EQ(a->DesignPopupItems({a, b}), (std::vector<std::string>{"Delete", "Duplicate"}));
    EXPECT_EQ(Project->MasterTables()->DesignPopupItems({}), std::vector<std::string>{"New"});
}

TEST_F(TableDesignTest, DeletingSeveralTablesAsksOnceAndOneNotAtAll) {
    TMapTables* tables = Project->MasterTables();
    TMapTable* a = tables->New("A");
    TMapTable* b = tables->New("B");
    TMapTable* c = tables->New("C");
    a->DesignPopupItems({a, b});
    FUI.AnswerMessage(mrNo);
    a->DesignPopupCommand("Delete");
    EXPECT_EQ(tables->Count(), 3);
    ASSERT_EQ(FUI.Prompts().size(), 1u);
    EXPECT_EQ(FUI.Prompts()[0].Text, "Delete selected tables?");
    FUI.AnswerMessage(mrYes);
    a->DesignPopupCommand("Delete");
    EXPECT_EQ(tables->Count(), 1);
    FUI.ClearPrompts();
    c->DesignPopupItems({c});
    c->DesignPopupCommand("Delete");
    EXPECT_EQ(tables->Count(), 0);
    EXPECT_TRUE(FUI.Prompts().empty());
}

TEST_F(TableDesignTest, EmptyingAsksWithTheTableName) {
    TMapTable* parcels = ParcelTable("Parcels", "parcels", "ParcelId");
    parcels->DesignPopupItems({parcels});
    FUI.AnswerMessage(mrNo);
    parcels->DesignPopupCommand("Content/Empty");
    ASSERT_EQ(FUI.Prompts().size(), 1u);
    EXPECT_EQ(FUI.Prompts()[0].Text, "Empty table Parcels?");
    FUI.AnswerMessage(mrYes);
    parcels->DesignPopupCommand("Content/Empty");
    EXPECT_EQ(sqlite_test::Shell((FDir / "parcels.db").string(), "SELECT Count(*) FROM parcels;"), "0\n");
}

TEST_F(TableDesignTest, DroppedTablesMoveWithinAClassAndAreCopiedAcross) {
    TMapTables* masters = Project->MasterTables();
    TMapTable* a = masters->New("A");
    TMapTable* b = masters->New("B");
    TMapTable* c = masters->New("C");
    TMapTable* below = a->DetailTables()->New("Below");

    // Onto one of its own detail tables, or onto itself: nothing moves.
    below->DragDrop({a}, true);
    a->DragDrop({a}, false);
    EXPECT_EQ(masters->Count(), 3);
    EXPECT_EQ(below->DetailTables()->Count(), 0);

    // A table of the same place moves: as a child to the end of the detail tables, beside
    // into this table's place.
    a->DragDrop({c}, true);
    EXPECT_EQ(c->ParentTable(), a);
    EXPECT_EQ(a->DetailTables()->GetItem(1), c);
    b->DragDrop({c}, false);
    EXPECT_EQ(masters->GetItem(1), c);
    EXPECT_EQ(masters->GetItem(2), b);

    // A table of a feature class is copied, right after the table it was dropped beside.
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    TMapTable* owners = roads->DetailTables()->New("Owners");
    a->DragDrop({owners}, false);
    EXPECT_EQ(roads->DetailTables()->Count(), 1);
    ASSERT_EQ(masters->Count(), 4);
    EXPECT_EQ(masters->GetItem(1)->GetName(), "Owners");

    // A collection takes drops only as children: its owner's ancestor is copied, not moved.
    EXPECT_FALSE(masters->DragAccept({b}, false));
    below->DetailTables()->DragDrop({a});
    EXPECT_EQ(a->GetCollection(), masters);
    ASSERT_EQ(below->DetailTables()->Count(), 1);
    TMapTable* copy = below->DetailTables()->GetItem(0);
    EXPECT_EQ(copy->GetName(), "A");
    ASSERT_EQ(copy->DetailTables()->Count(), 1) << "a snapshot: Below, not the copy itself";
    EXPECT_EQ(copy->DetailTables()->GetItem(0)->DetailTables()->Count(), 0);
}

}  // namespace
}  // namespace tarvik::features_test
