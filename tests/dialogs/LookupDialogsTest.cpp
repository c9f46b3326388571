// The custom lookup dialog, the lookup menu and the SQL-columns grid without their windows, on
// the parcels fixture (tests/fixtures/features/parcels.sql).
#include "dialogs/LookupDialogs.h"

#include "data/SQLTables.h"
#include "features/MapTable.h"
#include "features/TableTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarvik {
namespace {

class LookupDialogs : public features_test::TTableProjectTest {
protected:
    void SetUp() override {
        TTableProjectTest::SetUp();
        Table = ParcelTable("Parcels", "parcels", "ParcelId");
    }
    TMapTable* Table = nullptr;
};

TEST_F(LookupDialogs, TypedListSkipsBlankRowsAndAnEmptyListChangesNothing) {
    TMapTableField* field = Table->Fields()->Add("Code", TColumnType::ctText, 0);
    TCustomLookupModel m;
    m.SetField(field);
    EXPECT_EQ(m.Choice, TCustomLookupModel::lcTable);
    EXPECT_EQ(m.SQLText, TCustomLookupModel::DefaultSQL);
    ASSERT_EQ(m.ListRows.size(), 1u);
    // Nothing typed: "List" leaves the field's lookup as it was.
    const TLookupType before = field->StoredLookupType();
    m.ChoiceClicked(TCustomLookupModel::lcList);
    m.Ok();
    EXPECT_EQ(field->StoredLookupType(), before);
    // A typed cell of the last row adds an empty row below; a row emptied again stays.
    const struct {
        size_t Row;
        int Column;
        const char* Text;
        size_t Rows;
    } edits[] = {{0, 0, "A", 2}, {0, 1, "Alpha", 2}, {1, 0, "x", 3}, {1, 0, "", 3}, {2, 0, "B", 4}, {2, 1, "Beta", 4}};
    for (const auto& e : edits) {
        m.CellEdited(e.Row, e.Column, e.Text);
        EXPECT_EQ(m.ListRows.size(), e.Rows) << e.Text;
    }
    EXPECT_EQ(m.ListRows.back(), (std::pair<std::string, std::string>{"", ""}));
    m.Ok();
    EXPECT_EQ(field->StoredLookupType(), TLookupType::ltList);
    ASSERT_EQ(field->LookupListKeys()->Count(), 2);
    EXPECT_EQ((*field->LookupListKeys())[1], "B");
    EXPECT_EQ((*field->LookupListValues())[1], "Beta");
    // Opening it again shows the pairs and one empty row.
    TCustomLookupModel again;
    again.SetField(field);
    EXPECT_EQ(again.Choice, TCustomLookupModel::lcList);
    EXPECT_EQ(again.ListRows.size(), 3u);
}

TEST_F(LookupDialogs, InternalLookupOpensOnTableAndOkMakesItATableLookup) {
    TMapTableField* field = Table->Fields()->Add("Owner", TColumnType::ctText, 0);
    field->SetLookupListId(4);
    field->SetLookupType(TLookupType::ltInternal);
    TCustomLookupModel m;
    m.SetField(field);
    EXPECT_EQ(m.Choice, TCustomLookupModel::lcTable);
    EXPECT_NE(std::find(m.TableNames.begin(), m.TableNames.end(), "owners"), m.TableNames.end());
    m.LookupTableChosen("owners");
    EXPECT_EQ(m.KeyColumns, (std::vector<std::string>{"OwnerName", "Phone"}));
    EXPECT_EQ(m.OrderColumns.front(), "");
    m.Key = "OwnerName";
    m.Result = "Phone";
    m.Ok();
    EXPECT_EQ(field->StoredLookupType(), TLookupType::ltTable);
    EXPECT_EQ(field->LookupTableName(), "owners");
    EXPECT_EQ(field->LookupResult(), "Phone");
    EXPECT_EQ(field->LookupOrder(), "");
}

TEST_F(LookupDialogs, ColumnsGridAddsASettingOnlyForALookupOrALabel) {
    const std::vector<TLookupMenuItem> menu = BuildLookupMenu(ParcelConnection());
    ASSERT_GE(menu.size(), 2u);
    EXPECT_EQ(menu.front().Caption, "<None>");
    EXPECT_EQ(menu.back().Caption, "Custom...");

    std::unique_ptr<TSQLResult> result = Table->GetResultset("SELECT ParcelId, Code, Owner FROM parcels", -1);
    ASSERT_NE(result, nullptr);
    TSQLColumnsModel m;
    m.SetResult(Table, result.get());
    ASSERT_EQ(m.RowCount(), 3);
    EXPECT_EQ(m.Cell(1, 0), "2");
    EXPECT_EQ(m.Cell(1, 1), "Code");
    EXPECT_EQ(m.Cell(1, 2), "TEXT");
    EXPECT_EQ(m.Cell(1, 3), "");
    // "<None>" for a column without a setting changes nothing; a list adds the setting.
    EXPECT_FALSE(m.MenuItemChosen(1, menu.front()));
    EXPECT_EQ(Table->Fields()->Count(), 0);
    const TLookupMenuItem list{TLookupMenuItem::lmList, "Codes", 7, {}};
    EXPECT_TRUE(m.MenuItemChosen(1, list));
    ASSERT_EQ(Table->Fields()->Count(), 1);
    TMapTableField* code = Table->Fields()->GetItem(0);
    EXPECT_EQ(code->FieldName(), "Code");
    EXPECT_EQ(code->StoredLookupType(), TLookupType::ltInternal);
    EXPECT_EQ(code->LookupListId(), 7);
    m.SetDisplayLabel(2, "Owner name");
    ASSERT_EQ(Table->Fields()->Count(), 2);
    EXPECT_EQ(m.Cell(2, 4), "Owner name");
    // A list with child lists is only a submenu.
    TLookupMenuItem parent{TLookupMenuItem::lmList, "Groups", 9, {list}};
    EXPECT_FALSE(m.MenuItemChosen(0, parent));

    // Without a result the rows are the settings: the third row labels the third setting.
    Table->Fields()->Add("Area", TColumnType::ctFloat, 0);
    m.SetResult(Table, nullptr);
    EXPECT_EQ(m.RowCount(), 3);
    EXPECT_FALSE(m.ColumnShown(2));
    EXPECT_TRUE(m.ColumnShown(3));
    m.SetDisplayLabel(2, "Area (m2)");
    EXPECT_EQ(Table->Fields()->GetItem(2)->DisplayLabel(), "Area (m2)");
}

}  // namespace
}  // namespace tarvik
