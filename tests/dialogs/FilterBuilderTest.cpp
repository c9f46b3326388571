// The filter builder without its window: the rows and menus it offers, the edits they make, the
// SQL text of the tree with and without a connection, and the value lists and value commands
// run on the parcels fixture (tests/fixtures/features/parcels.sql) and judged by the sqlite3
// shell.
#include "dialogs/FilterBuilder.h"

#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "features/QueryItems.h"
#include "features/TableTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace tarvik {
namespace {

using features_test::TTableProjectTest;

// Words of a row, joined by "|".
std::string FilterRowWords(const TFilterRow& Row) {
    std::string text;
    for (const TFilterWord& w : Row.Words) text += (text.empty() ? "" : "|") + w.Text;
    return text;
}

// Adds a condition to the group's own list. The values default to empty for operators that need
// one or none, such as is null.
TQueryItem* AddFilterCondition(TQueryItem* Group, const std::string& Field, const std::string& Oper,
                               const std::string& V1 = std::string(), const std::string& V2 = std::string()) {
    TQueryItem* item = Group->QueryGroup()->Add();
    item->SetFieldName(Field);
    item->SetOper(Oper);
    item->SetValue1(V1);
    item->SetValue2(V2);
    return item;
}

TQueryItem* AddFilterGroup(TQueryItem* Group, const std::string& Oper) {
    TQueryItem* item = Group->QueryGroup()->Add();
    item->SetIsGroup(true);
    item->SetGroupOperator(Oper);
    return item;
}

// Columns A (integer), B (text), D (date) and a field with a hostile name (text).
std::unique_ptr<TDataColumns> FilterTestColumns() {
    // The caller owns the list. The model is given a plain pointer to it, so the list has to
    // outlive the model's use of it.
    auto columns = std::make_unique<TDataColumns>(nullptr);
    const std::pair<const char*, TColumnType> defs[] = {{"A", TColumnType::ctInteger},
                                                        {"B", TColumnType::ctText},
                                                        {"D", TColumnType::ctDateTime},
                                                        {"x\"; DROP TABLE t; --", TColumnType::ctText},
                                                        {"Flag", TColumnType::ctBoolean}};
    for (const auto& [name, type] : defs) {
        TDataColumn* c = columns->New();
        c->Name = name;
        c->ColumnType = type;
    }
    return columns;
}

TEST(FilterBuilder, FilterTextOfTreesIsAlwaysQuoted) {
    struct TCase {
        const char* Label;
        std::function<void(TQueryItem*)> Build;
        const char* Text;
    };
    // The group word decides how conditions are joined: all gives AND, any gives OR, none gives
    // NOT around an OR, and not all gives NOT around an AND.
    const TCase cases[] = {
        {"all",
         [](TQueryItem* r) {
             // The column type decides the form of a value: 5 in an integer column stays bare,
             // while x in a text column becomes a quoted pattern with the % added.
             AddFilterCondition(r, "A", "is equal to", "5");
             AddFilterCondition(r, "B", "starts with", "x");
         },
         "(\"A\"=5) AND (\"B\" LIKE 'x%')"},
        {"any with contains", [](TQueryItem* r) {
             r->SetGroupOperator("any");
             AddFilterCondition(r, "B", "contains", "O'Brien");
             AddFilterCondition(r, "A", "is greater than", "2.5");
         },
         "(\"B\" LIKE '%O''Brien%') OR (\"A\">2.5)"},
        {"none", [](TQueryItem* r) {
             r->SetGroupOperator("none");
             AddFilterCondition(r, "A", "is null");
             AddFilterCondition(r, "B", "is not null");
         },
         "NOT ((\"A\" IS NULL) OR (\"B\" IS NOT NULL))"},
        {"not all", [](TQueryItem* r) {
             r->SetGroupOperator("not all");
             AddFilterCondition(r, "A", "is between", "1", "9");
             AddFilterCondition(r, "B", "is not between", "a", "m");
         },
         "NOT ((\"A\" BETWEEN 1 AND 9) AND NOT (\"B\" BETWEEN 'a' AND 'm'))"},
        {"nested any of two is wrapped, of one is not", [](TQueryItem* r) {
             // AND binds more tightly than OR in SQL, so an OR group inside an AND needs its own
             // brackets. The group with one condition has no OR to protect.
             TQueryItem* two = AddFilterGroup(r, "any");
             AddFilterCondition(two, "A", "is equal to", "1");
             AddFilterCondition(two, "A", "is equal to", "2");
             TQueryItem* one = AddFilterGroup(r, "any");
             AddFilterCondition(one, "Flag", "is true");
         },
         "((\"A\"=1) OR (\"A\"=2)) AND (\"Flag\"=1)"},
        {"a value cannot end the literal", [](TQueryItem* r) {
             // A double quote has no meaning inside a single-quoted literal and passes unchanged.
             // The next value is not a number although its column is numeric, so it is quoted
             // whole as text.
             AddFilterCondition(r, "B", "is equal to", "x\"; DROP TABLE t; --");
             AddFilterCondition(r, "A", "is equal to", "1 OR 1=1");
         },
         "(\"B\"='x\"; DROP TABLE t; --') AND (\"A\"='1 OR 1=1')"},
        {"a field name is one identifier", [](TQueryItem* r) {
             AddFilterCondition(r, "x\"; DROP TABLE t; --", "is equal to", "O'Brien");
         },
         "(\"x\"\"; DROP TABLE t; --\"='O''Brien')"},
        {"text column keeps numbers quoted; unknown fields vanish", [](TQueryItem* r) {
             // 12 looks like a number, but B is a text column and the quotes stay. The unknown
             // field between the two others must leave no empty brackets and no second AND.
             AddFilterCondition(r, "B", "is less than", "12");
             AddFilterCondition(r, TQueryItem::UnknownField, "is equal to", "3");
             AddFilterCondition(r, "Flag", "is false");
         },
         "(\"B\"<'12') AND (\"Flag\"<>1)"},
    };
    for (const TCase& c : cases) {
        TFilterBuilderModel model;
        auto columns = FilterTestColumns();
        model.SetColumns(columns.get(), nullptr, std::string());
        std::unique_ptr<TQueryItem> tree(TQueryItem::CreateRoot(nullptr));
        c.Build(tree.get());
        model.SetQuery(tree.get());
        EXPECT_EQ(model.FilterText(), c.Text) << c.Label;
    }
}

TEST(FilterBuilder, NewTreeReadsAsTwoRowsAndGivesNoText) {
    TFilterBuilderModel model;
    // A null query makes the model build a tree of its own: an all group with one condition whose
    // field is still unknown.
    model.SetQuery(nullptr);
    const std::vector<TFilterRow> rows = model.Rows(17);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(FilterRowWords(rows[0]), "\xC2\xBB|Include records where |all| of the following apply:");
    EXPECT_EQ(FilterRowWords(rows[1]), "\xC2\xBB|<unknown>|is equal to|<blank>");
    // Top is 3 plus the row index times the height passed in: 3 + 0 x 17 = 3, then 3 + 1 x 17 =
    // 20.
    EXPECT_EQ(rows[0].Top, 3);
    EXPECT_EQ(rows[1].Top, 20);
    EXPECT_EQ(rows[1].Level, 1);
    EXPECT_EQ(model.FilterText(), "");
    // The operator decides the value words.
    TQueryItem* item = rows[1].Item;
    // The rows are a snapshot that points at the live items. An edit goes through the item, and
    // Rows() has to be called again to show it.
    item->SetOper("is between");
    EXPECT_EQ(FilterRowWords(model.Rows(17)[1]), "\xC2\xBB|<unknown>|is between|<blank>|and|<blank>");
    item->SetOper("is null");
    EXPECT_EQ(FilterRowWords(model.Rows(17)[1]), "\xC2\xBB|<unknown>|is null");
}

TEST(FilterBuilder, MenusFollowTheColumns) {
    TFilterBuilderModel model;
    auto columns = std::make_unique<TDataColumns>(nullptr);
    // 45 fields fill menu columns of 20: 20 + 20 + 5, so the last entry, F44, is at index 4 of the
    // third.
    for (int i = 0; i < 45; ++i) columns->New()->Name = "F" + std::to_string(i);
    columns->GetItem(0)->ColumnType = TColumnType::ctText;
    columns->GetItem(1)->ColumnType = TColumnType::ctBoolean;
    columns->GetItem(2)->ColumnType = TColumnType::ctFloat;
    model.SetColumns(columns.get(), nullptr, std::string());
    model.SetQuery(nullptr);
    const auto menu = model.FieldMenuColumns();
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].size(), 20u);
    EXPECT_EQ(menu[1].size(), 20u);
    EXPECT_EQ(menu[2].size(), 5u);
    EXPECT_EQ(menu[2][4], "F44");

    TQueryItem* item = model.Query()->QueryGroup()->GetItem(0);
    EXPECT_TRUE(model.OperatorMenu(item).empty()) << "no column, no operator menu";
    struct TCase {
        const char* Field;
        size_t Count;
        const char* First;
        const char* Last;
    };
    // The type picks the menu: text begins with a pattern operator, a number with a comparison,
    // and a boolean offers just four entries.
    for (const TCase& c : {TCase{"F0", 12, "starts with", "is not null"}, TCase{"F1", 4, "is true", "is not null"},
                           TCase{"F2", 12, "is equal to", "is not null"}}) {
        item->SetFieldName(c.Field);
        const std::vector<std::string> ops = model.OperatorMenu(item);
        ASSERT_EQ(ops.size(), c.Count) << c.Field;
        EXPECT_EQ(ops.front(), c.First);
        EXPECT_EQ(ops.back(), c.Last);
    }
}

TEST(FilterBuilder, BulletCommandsAddAndDeleteRows) {
    TFilterBuilderModel model;
    model.SetQuery(nullptr);
    TQueryItem* root = model.Query();
    TQueryItem* first = root->QueryGroup()->GetItem(0);
    first->SetFieldName("A");
    // The number is the position in BulletMenu: 0 adds an item, 1 adds a group and 2 deletes.
    // Deleting the root is refused with false, since the tree hangs from it.
    EXPECT_FALSE(model.BulletCommand(root, 2)) << "the root stays";
    EXPECT_EQ(TFilterBuilderModel::BulletMenu(root)[0], "Create a new item inside this group");
    EXPECT_EQ(TFilterBuilderModel::BulletMenu(first)[1], "Create a new group below this item");
    // A group below the first condition, then an item inside the root (at the end).
    ASSERT_TRUE(model.BulletCommand(first, 1));
    ASSERT_TRUE(model.BulletCommand(root, 0));
    std::vector<TFilterRow> rows = model.Rows(10);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(FilterRowWords(rows[1]), "\xC2\xBB|A|is equal to|<blank>");
    EXPECT_EQ(FilterRowWords(rows[2]), "\xC2\xBB|all| of the following apply:");
    EXPECT_EQ(rows[3].Level, 2);
    EXPECT_EQ(rows[4].Level, 1);
    // Deleting the only condition of the group leaves the group row alone.
    ASSERT_TRUE(model.BulletCommand(rows[3].Item, 2));
    rows = model.Rows(10);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[2].Item->IsGroup());
    EXPECT_EQ(rows[3].Top, 33);
}

class FilterBuilderTable : public TTableProjectTest {
protected:
    void SetUp() override {
        // This override replaces the base SetUp, so GoogleTest does not run that one by itself; it
        // has to come first, before the parcels are used.
        TTableProjectTest::SetUp();
        Table = ParcelTable("Parcels", "parcels", "ParcelId");
        Cursor = ParcelConnection()->GetCursor("SELECT * FROM parcels");
        Model.SetColumns(&Cursor->Columns(), ParcelConnection(), "parcels");
        Model.SetQuery(nullptr);
        Item = Model.Query()->QueryGroup()->GetItem(0);
    }
    std::string ShellValue(const std::string& Sql) {
        std::string out = sqlite_test::Shell((FDir / "parcels.db").string(), Sql);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
    TMapTable* Table = nullptr;
    // The model is given a pointer to this cursor's columns. Members are destroyed in reverse
    // order, so declaring the cursor before the model keeps the columns alive until the model is
    // gone.
    std::unique_ptr<TSQLCursor> Cursor;
    TFilterBuilderModel Model;
    TQueryItem* Item = nullptr;
};

TEST_F(FilterBuilderTable, DistinctValuesAndValueCommandsAgreeWithTheShell) {
    bool changed = false;
    EXPECT_TRUE(Model.ValueList(Item, changed).empty());
    EXPECT_FALSE(changed) << "no column: the list is left alone";
    Item->SetFieldName("RoadKey");
    std::vector<std::string> values = Model.ValueList(Item, changed);
    EXPECT_TRUE(changed);
    std::string joined;
    for (const std::string& v : values) joined += v + "\n";
    // The shell prints the NULL row as an empty line, as the list holds it.
    EXPECT_EQ(joined, sqlite_test::Shell((FDir / "parcels.db").string(), "SELECT DISTINCT RoadKey FROM parcels;"));

    Item->SetFieldName("Area");
    using C = TFilterBuilderModel;
    struct TCase {
        C::TValueCommand Command;
        const char* Shell;
    };
    // The median query takes the middle of the sorted values that are not null. With 4 values it
    // reads LIMIT 2 OFFSET 1, the average of the second and third; with 5 it reads LIMIT 1 OFFSET
    // 2, the third alone.
    const TCase cases[] = {
        {C::vcMinimum, "SELECT min(Area) FROM parcels;"},
        {C::vcMaximum, "SELECT max(Area) FROM parcels;"},
        {C::vcMean, "SELECT avg(Area) FROM parcels;"},
        {C::vcMedian,
         "SELECT avg(Area) FROM (SELECT Area FROM parcels WHERE Area IS NOT NULL ORDER BY Area LIMIT 2 - "
         "(SELECT count(Area) FROM parcels) % 2 OFFSET ((SELECT count(Area) FROM parcels) - 1) / 2);"},
    };
    for (const TCase& c : cases) {
        const std::vector<std::string> got = Model.RunValueCommand(Item, c.Command);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_DOUBLE_EQ(std::strtod(got[0].c_str(), nullptr), std::strtod(ShellValue(c.Shell).c_str(), nullptr))
            << c.Shell;
    }
    // An odd count takes the middle value itself.
    ParcelConnection()->Execute("DELETE FROM parcels WHERE ParcelId=16");
    EXPECT_EQ(Model.RunValueCommand(Item, C::vcMedian), std::vector<std::string>{"120.25"});
    // A table that does not answer leaves the list empty.
    Model.SetColumns(&Cursor->Columns(), ParcelConnection(), "no such table");
    // Here changed is true although the list is empty: a failed query clears old values, whereas a
    // missing column leaves them.
    EXPECT_TRUE(Model.ValueList(Item, changed).empty());
    EXPECT_TRUE(changed);
}

TEST_F(FilterBuilderTable, WizardKeepsAHandEditedTextUntilTheUserAgrees) {
    // The wizard works on the fixture's model, so edits made through Item reach it; TreeChanged
    // has to be called after them to bring the text up to date.
    TFilterWizardModel wizard(Model);
    wizard.MapTable = Table;
    wizard.SetFilter("");
    Item->SetFieldName("Owner");
    Item->SetOper("starts with");
    Item->SetValue1("Ann");
    int asked = 0;
    // The callback is the question to the user. It counts the call and, after the comma, returns
    // the answer; true lets the tree replace the text.
    wizard.TreeChanged([&asked] { return ++asked, true; });
    EXPECT_EQ(asked, 0) << "nothing hand-edited yet";
    EXPECT_EQ(wizard.Filter(), "(\"Owner\" LIKE 'Ann%')");
    wizard.TextEdited("Area > 100");
    EXPECT_TRUE(wizard.HandEdited());
    Item->SetValue1("B");
    // The answer is no, so the typed text stays. The refusal is remembered: the next TreeChanged
    // does not ask, although its callback would say yes.
    wizard.TreeChanged([&asked] { return ++asked, false; });
    EXPECT_EQ(wizard.Filter(), "Area > 100");
    wizard.TreeChanged([&asked] { return ++asked, true; });
    EXPECT_EQ(asked, 1) << "asked once until the text is edited again";
    EXPECT_EQ(wizard.Filter(), "Area > 100");
    // The test run uses the text alone, not the table's own filter.
    Table->SetFilter("Area < 0");
    EXPECT_EQ(wizard.TestSQL(), "SELECT * FROM \"parcels\" WHERE Area > 100");
    std::unique_ptr<TSQLResult> rows = Table->GetResultset(wizard.TestSQL(), -1);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->RowCount, 4);
    // A new edit makes the wizard ask again. This time the answer is yes, and the text comes from
    // the tree, where the value has been B since the earlier change.
    wizard.TextEdited("Area > 1");
    wizard.TreeChanged([&asked] { return ++asked, true; });
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(wizard.Filter(), "(\"Owner\" LIKE 'B%')");
    // A caller's text that is not the tree's opens as hand-edited.
    wizard.SetFilter("Code = '7'");
    EXPECT_TRUE(wizard.HandEdited());
}

}  // namespace
}  // namespace tarvik
