// Data sets over cursors and row sets: the fields a cursor's columns give, the value
// conversions into each field kind and back, the forward-only cursor adapter (the first row
// kept when going back to the first record), the row-set adapter's positioning, calculated
// fields, and lookup.
#include "data/CursorDataset.h"
#include "data/DataSet.h"
#include "data/TestCursors.h"

#include "core/DataCore.h"
#include "platform/rtl/Assert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using testing::BlobValue;
using testing::FloatValue;
using testing::IntValue;
using testing::NullValue;
using testing::TextValue;

// A memory cursor that counts the rows it delivered, as drivers do.
class TCountingCursor : public testing::TMemoryCursor {
public:
    using TMemoryCursor::TMemoryCursor;
    // The count follows CurRow only after a successful fetch, so the call that runs into the end
    // leaves RowCount at the number of rows delivered.
    bool Fetch() override {
        const bool Got = TMemoryCursor::Fetch();
        if (Got) RowCount = CurRow + 1;
        return Got;
    }
    // A rewound cursor has delivered nothing yet, so the count starts over with the rows.
    void Reset() override {
        TMemoryCursor::Reset();
        RowCount = 0;
    }
};

// Columns of every type; the geometry column gives no field.
TCountingCursor* MixedCursor() {
    // The cursor goes to SetCursor, and the data set frees it from then on. The second row holds
    // nulls and a date given as text, so the date column meets both of its forms.
    auto* c = new TCountingCursor(
        {{"id", ctInteger}, {"area", ctFloat}, {"ok", ctBoolean}, {"seen", ctDateTime}, {"shape", ctGeometry},
         {"photo", ctBLOB}, {"name", ctText}, {"code", ctInteger}},
        {{IntValue(1), FloatValue(2.5), IntValue(1), FloatValue(2460000.5), BlobValue("geom"), BlobValue("0123456789"),
          TextValue("Ærø harbour"), IntValue(7)},
         {IntValue(2), NullValue(), IntValue(0), TextValue("2024-02-29"), NullValue(), NullValue(),
          TextValue("0123456789"), IntValue(8)}});
    // Column 6 is name. Its texts are longer than 5 bytes in both rows, so reading them shows the
    // cut.
    c->Columns()[6]->MaxLength = 5;
    return c;
}

// FieldNo is the column's position counted from 1, while the index passed to Fields counts only
// the fields made. The skipped geometry column is the fifth, so photo is Fields(4) but has FieldNo
// 6.
TEST(CursorDataset, FieldsFollowTheColumnTypes) {
    TCursorDataset ds;
    ds.SetCursor(MixedCursor());
    ds.Open();
    struct Case {
        const char* Name;
        TFieldType Type;
        int32_t Size;
        int32_t FieldNo;
    };
    const std::vector<Case> cases = {
        {"id", TFieldType::ftLargeint, 0, 1},  {"area", TFieldType::ftFloat, 0, 2},
        {"ok", TFieldType::ftBoolean, 0, 3},   {"seen", TFieldType::ftDateTime, 0, 4},
        {"photo", TFieldType::ftString, 30, 6}, {"name", TFieldType::ftString, 5, 7},
        {"code", TFieldType::ftLargeint, 0, 8},
    };
    ASSERT_EQ(ds.FieldCount(), int32_t(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        const TDatasetField* f = ds.Fields(int32_t(i));
        EXPECT_EQ(f->FieldName(), cases[i].Name);
        EXPECT_EQ(f->DataType(), cases[i].Type) << cases[i].Name;
        EXPECT_EQ(f->Size(), cases[i].Size) << cases[i].Name;
        EXPECT_EQ(f->FieldNo(), cases[i].FieldNo) << cases[i].Name;
    }
    // NAME finds name, so case is ignored, and SHAPE is missing because its column gave no field.
    // FindField answers nullptr for a missing field, FieldByName throws.
    EXPECT_EQ(ds.FindField("SHAPE"), nullptr);
    EXPECT_EQ(ds.FieldByName("NAME"), ds.Fields(5));
    EXPECT_THROW(ds.FieldByName("nope"), Exception);

    // A text column without a length, or a longer one, is 254 wide.
    for (int32_t length : {0, 300}) {
        TCursorDataset wide;
        auto* c = new TCountingCursor({{"t", ctText}}, {});
        c->Columns()[0]->MaxLength = length;
        wide.SetCursor(c);
        wide.Open();
        EXPECT_EQ(wide.Fields(0)->Size(), 254);
    }
}

// The fields are added by hand before Open, so the index follows the order of the AddDataField
// calls and not that of the columns: Fields(4) is photo and Fields(7) is the second reading of id.
TEST(CursorDataset, ValuesInEveryFieldKind) {
    TCursorDataset ds;
    TCountingCursor* cursor = MixedCursor();
    TLookupLists lists(nullptr);
    TLookupList* codes = lists.NewList("codes");
    TLookupValue* v = codes->Values().Add();
    // Only 7 is in the list. The first row's code is 7 and the second's is 8, so the search is met
    // both with and without a match.
    v->ValueId = 7;
    v->DisplayValue = "seven";
    cursor->Columns()[7]->LookupList = codes;
    cursor->Columns()[7]->LookupListId = 1;
    ds.SetCursor(cursor);
    ds.AddDataField("id", TFieldType::ftLargeint);
    ds.AddDataField("area", TFieldType::ftFloat);
    ds.AddDataField("ok", TFieldType::ftBoolean);
    ds.AddDataField("seen", TFieldType::ftDateTime);
    ds.AddDataField("photo", TFieldType::ftString, 30);
    ds.AddDataField("name", TFieldType::ftString, 5);
    ds.AddDataField("code", TFieldType::ftString, 10);
    // the same integer column read as a text field
    ds.AddDataField("id", TFieldType::ftString, 10);
    ds.Open();
    ASSERT_FALSE(ds.Eof());
    EXPECT_EQ(ds.Fields(0)->AsLargeInt(), 1);
    EXPECT_DOUBLE_EQ(ds.Fields(1)->AsFloat(), 2.5);
    EXPECT_TRUE(ds.Fields(2)->AsBoolean());
    EXPECT_DOUBLE_EQ(ds.Fields(3)->AsDateTime(), JulianDateToDateTime(2460000.5));
    EXPECT_EQ(ds.Fields(4)->AsString(), "Binary data (10 bytes)");
    // Æ and ø take two bytes each in UTF-8, so Ærø is 2 + 1 + 2 = 5 bytes and just fits.
    EXPECT_EQ(ds.Fields(5)->AsString(), "Ærø") << "cut to the field's 5 bytes, not inside a character";
    EXPECT_EQ(ds.Fields(6)->AsString(), "seven") << "a value of the lookup list shows its display text";
    EXPECT_EQ(ds.Fields(7)->AsString(), "1");

    ds.Next();
    ASSERT_FALSE(ds.Eof());
    EXPECT_TRUE(ds.Fields(1)->IsNull());
    EXPECT_TRUE(std::holds_alternative<TDBNull>(ds.Fields(1)->AsVariant()));
    EXPECT_FALSE(ds.Fields(2)->AsBoolean());
    // The text has to give the same date-time as a cell that holds the matching Julian date as a
    // number.
    EXPECT_DOUBLE_EQ(ds.Fields(3)->AsDateTime(), JulianDateToDateTime(ISOTextToJulianDate("2024-02-29")));
    EXPECT_TRUE(ds.Fields(4)->IsNull());
    EXPECT_EQ(ds.Fields(5)->AsString(), "01234");
    EXPECT_EQ(ds.Fields(6)->AsString(), "8") << "a value missing from the list shows the number";

    // A float or text value asked as a Boolean is a kind the adapter does not convert.
    ds.First();
    TDatasetField* asBoolean = ds.AddCalculatedField("flag", TFieldType::ftBoolean);
    // The field is added after Open, so its slot in CalcFields is made here by hand. Resizing to
    // Index + 1 makes back() the slot of this very field.
    ds.CalcFields.resize(size_t(asBoolean->Index()) + 1);
    SetFieldDouble(ds.CalcFields.back(), 1.5);
    try {
        asBoolean->AsBoolean();
        ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(std::string(e.what()), "Implement me (CursorDataset)");
    }
    // First went back to row one of two, so the second Next runs off the end.
    ds.Next();
    ds.Next();
    EXPECT_TRUE(ds.Eof());
}

TEST(CursorDataset, WrittenValuesReachTheRowSetAndReadBackEqual) {
    auto* rows = new TDataSet;
    {
        testing::TMemoryCursor source({{"n", ctInteger}, {"x", ctFloat}, {"t", ctText}, {"d", ctDateTime}, {"b", ctBoolean}},
                                      {{IntValue(1), FloatValue(0), TextValue(""), FloatValue(0), IntValue(0)}});
        rows->FetchRows(source, -1, 0);
    }
    TResultDataset ds;
    ds.SetResultset(rows);
    ds.Open();
    // Julian days begin at noon, so the fraction .25 is six hours past 12:00.
    const double julian = 2451545.25;  // 2000-01-01 18:00
    // 1 << 40 does not fit in 32 bits, so a narrowing step on the way would show.
    ds.FieldByName("n")->SetAsLargeInt(int64_t(1) << 40);
    ds.FieldByName("x")->SetAsFloat(-0.125);
    ds.FieldByName("t")->SetAsString("Straße");
    ds.FieldByName("d")->SetAsDateTime(JulianDateToDateTime(julian));
    ds.FieldByName("b")->SetAsBoolean(true);
    EXPECT_EQ(rows->GetInt64(0, 0), int64_t(1) << 40);
    EXPECT_DOUBLE_EQ(rows->GetFloat(0, 1), -0.125);
    EXPECT_EQ(rows->GetText(0, 2), "Straße");
    // Near 2.45 million a double moves in steps of about 4.7e-10, so converting between the two
    // date forms may lose the last bits. The tolerance of 1e-9 days is under a tenth of a
    // millisecond.
    EXPECT_NEAR(rows->GetFloat(0, 3), julian, 1e-9) << "a date-time field stores the same Julian date";
    EXPECT_EQ(rows->GetInt64(0, 4), 1);
    EXPECT_NEAR(ds.FieldByName("d")->AsDateTime(), JulianDateToDateTime(julian), 1e-9);

    // A double shown in an integer field rounds halves to even.
    for (const auto& [value, shown] : std::vector<std::pair<double, int64_t>>{{2.5, 2}, {3.5, 4}, {-2.5, -2}}) {
        ds.FieldByName("x")->SetAsFloat(value);
        // Each pass adds a further field under the same name, so it is used through its pointer,
        // and back() is the slot just made for it. Rounding halves up would turn 2.5 into 3, where
        // 2 is expected.
        TDatasetField* asInteger = ds.AddCalculatedField("rounded", TFieldType::ftLargeint);
        ds.CalcFields.resize(size_t(asInteger->Index()) + 1);
        CopyFieldValue(*rows->GetValue(0, 1), ds.CalcFields.back(), true);
        EXPECT_EQ(asInteger->AsLargeInt(), shown) << value;
    }
}

TEST(CursorDataset, ForwardOnlyCursorKeepsItsFirstRow) {
    TCursorDataset ds;
    auto* cursor = new TCountingCursor({{"n", ctInteger}}, {{IntValue(10)}, {IntValue(20)}, {IntValue(30)}});
    ds.SetCursor(cursor);
    int calculated = 0;
    // Set before Open, which already fetches and calculates the first row.
    ds.OnCalcFields = [&](TCustomDataset&) { ++calculated; };
    ds.Open();
    EXPECT_EQ(ds.Fields(0)->AsLargeInt(), 10);
    const int fetches = cursor->FetchCount;
    // Going back right after the first row re-delivers it instead of resetting the cursor.
    ds.First();
    EXPECT_EQ(cursor->FetchCount, fetches);
    EXPECT_EQ(ds.Fields(0)->AsLargeInt(), 10);
    std::vector<int64_t> seen;
    // The loop gets 10 from the kept row, without a new fetch. That is why three rows give three
    // calculations although the first was shown twice.
    for (; !ds.Eof(); ds.Next())
        seen.push_back(ds.Fields(0)->AsLargeInt());
    EXPECT_EQ(seen, (std::vector<int64_t>{10, 20, 30}));
    EXPECT_EQ(calculated, 3) << "every row fetched is calculated once";
    // Later, going to the first record rewinds the cursor.
    ds.First();
    EXPECT_EQ(ds.Fields(0)->AsLargeInt(), 10);
    // Another cursor replaces and frees the first; closing frees the cursor.
    ds.SetCursor(new TCountingCursor({{"n", ctInteger}}, {}));
    // The pointer cursor must not be used any more here, as SetCursor freed its object.
    ds.Close();
    EXPECT_EQ(ds.Cursor(), nullptr);
}

TEST(CursorDataset, RowSetPositionsFreely) {
    auto* rows = new TDataSet;
    {
        testing::TMemoryCursor source({{"key", ctText}, {"n", ctInteger}, {"x", ctFloat}},
                                      {{TextValue("a"), IntValue(1), FloatValue(1.5)},
                                       {TextValue("b"), IntValue(2), NullValue()},
                                       {TextValue("c"), IntValue(3), FloatValue(2)}});
        rows->FetchRows(source, -1, 0);
    }
    TResultDataset ds;
    ds.SetResultset(rows);
    TDatasetField* twice = ds.AddCalculatedField("twice", TFieldType::ftLargeint);
    ds.AddDataField("n", TFieldType::ftLargeint);
    // The handler works on whatever row is current. It reads n through a field of the data set,
    // which is why n is added beside twice.
    ds.OnCalcFields = [&](TCustomDataset& d) {
        twice->SetAsLargeInt(2 * d.FieldByName("n")->AsLargeInt());
    };
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 3);
    std::vector<int64_t> forward, back;
    for (ds.First(); !ds.Eof(); ds.Next()) forward.push_back(ds.FieldByName("n")->AsLargeInt());
    // Prior on the first row sets Bof and ends the loop, as Next sets Eof at the other end.
    for (ds.Last(); !ds.Bof(); ds.Prior()) back.push_back(ds.FieldByName("n")->AsLargeInt());
    EXPECT_EQ(forward, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(back, (std::vector<int64_t>{3, 2, 1}));
    // A change of direction steps to the neighbour, not past it.
    ds.First();
    ds.Next();
    ds.Prior();
    EXPECT_EQ(ds.FieldByName("n")->AsLargeInt(), 1);
    // RecNo counts from 1 and CurRow from 0, so record 2 is row 1. The jump also recalculates
    // twice, to 2 * 2 = 4.
    ds.SetRecNo(2);
    EXPECT_EQ(rows->CurRow, 1);
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(twice->AsLargeInt(), 4);

    struct Case {
        TDBVariant Key;
        const char* KeyField;
        const char* ResultField;
        TDBVariant Result;
    };
    // A std::monostate result means that no row matched. Keys are compared across types: 2.0 finds
    // the integer 2. A null key returns before the key field is looked up, so even the unknown
    // name nope raises no error, while any other key with that name throws.
    const std::vector<Case> cases = {
        {std::string("b"), "key", "n", int64_t(2)},
        {int64_t(3), "n", "key", std::string("c")},
        {std::string("3"), "n", "key", std::string("c")},  // text against a number: compared as text
        {2.0, "n", "key", std::string("b")},
        {std::string("z"), "key", "n", std::monostate{}},
        {TDBNull{}, "key", "n", std::monostate{}},  // a null key searches nothing
        {TDBNull{}, "nope", "n", std::monostate{}},
    };
    for (const Case& c : cases) EXPECT_EQ(ds.Lookup(c.KeyField, c.Key, c.ResultField), c.Result) << c.KeyField;
    EXPECT_EQ(rows->CurRow, 1) << "lookup leaves the current row";
    EXPECT_THROW(ds.Lookup("nope", std::string("a"), "n"), Exception);
    // A database null and an empty variant are different things here: the empty one matches
    // itself, but not a null.
    EXPECT_FALSE(TResultDataset::VariantsMatch(TDBNull{}, std::monostate{}));
    EXPECT_TRUE(TResultDataset::VariantsMatch(std::monostate{}, std::monostate{}));
}

}  // namespace
}  // namespace tarvik
