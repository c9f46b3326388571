/*
 * Checks how a data cursor converts stored values into typed results, and typed arguments into
 * parameter values. The reading tests build rows by hand in an in-memory cursor and call Fetch
 * before they touch a cell. The setting tests size the parameter list first, write through the
 * cursor, then look at the storage kind left in the parameter, because the column type decides it
 * as well as the argument. Further tests cover copying rows between cursors, display texts from
 * lookup lists, lengths parsed from declared types and the kinds an argument takes. Each test
 * builds its own cursors, so no state passes between them.
 */
#include "TestCursors.h"

#include "core/DataCore.h"
#include "platform/rtl/Assert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace tarvik {
namespace {

using testing::BlobValue;
using testing::FloatValue;
using testing::IntValue;
using testing::NullValue;
using testing::TColumnDef;
using testing::TextValue;
using testing::TMemoryCursor;

// Every typed getter over every storage kind a cursor hands out: one column per case.
TEST(DataCursor, GettersOverEveryKind) {
    // One column and the result expected from each getter. The name doubles as the column name, so
    // it must stay unique even when case is ignored.
    struct Case {
        const char* name;
        TColumnType type;
        TFieldValue value;
        int32_t asInteger;
        int64_t asInt64;
        double asFloat;
        TNumType numType;
        double julian;
        bool asBoolean;
        const char* text;
        std::string bytes;
        // Position of the alternative held by the returned variant: 1 null, 2 integer, 3 double, 4
        // text, 5 bytes.
        size_t variantIndex;
    };
    const double nan = std::nan("");
    // Positions matter to the checks further down: null must stay first, digits at index 8 and the
    // blob last, so a new case belongs between digits and blob. 4294967297 is 2^32 + 1, so its low
    // 32 bits give 1 as an integer. Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives
    // 4. A whole day number means the midnight that starts the day, so 2451545 reads as Julian
    // date 2451544.5, while the double 2451545.0 is noon. Integer zero stays 0.
    const std::vector<Case> cases = {
        {"null", ctText, NullValue(), 0, 0, 0, ntNull, 0, false, "", "", 1},
        {"big", ctInteger, IntValue(4294967297), 1, 4294967297, 4294967297.0, ntInt, 4294967296.5,
         true, "4294967297", "4294967297", 2},
        {"zero", ctInteger, IntValue(0), 0, 0, 0, ntInt, 0, false, "0", "0", 2},
        {"day", ctDateTime, IntValue(2451545), 2451545, 2451545, 2451545, ntInt, 2451544.5, true,
         "2000-01-01", "2000-01-01", 2},
        {"half", ctFloat, FloatValue(2.5), 2, 2, 2.5, ntFloat, 2.5, true, "2.5", "2.5", 3},
        {"halfup", ctFloat, FloatValue(3.5), 4, 4, 3.5, ntFloat, 3.5, true, "3.5", "3.5", 3},
        {"nan", ctFloat, FloatValue(nan), 0, 0, nan, ntFloat, nan, true, "NAN", "NAN", 3},
        {"when", ctDateTime, FloatValue(2451545.0), 2451545, 2451545, 2451545, ntFloat, 2451545,
         true, "2000-01-01 12:00:00", "2000-01-01 12:00:00", 3},
        {"digits", ctText, TextValue("12abc"), 12, 12, 0, ntNull, 0, true, "12abc", "12abc", 4},
        {"word", ctText, TextValue("abc"), 0, 0, 0, ntNull, 0, false, "abc", "abc", 4},
        {"yes", ctText, TextValue("yes"), 0, 0, 0, ntNull, 0, true, "yes", "yes", 4},
        {"true", ctText, TextValue(" true"), 0, 0, 0, ntNull, 0, true, " true", " true", 4},
        {"no", ctText, TextValue("no"), 0, 0, 0, ntNull, 0, false, "no", "no", 4},
        {"minus", ctText, TextValue("-1"), -1, -1, -1, ntInt, 0, false, "-1", "-1", 4},
        {"float", ctText, TextValue("1.25"), 1, 1, 1.25, ntFloat, 0, true, "1.25", "1.25", 4},
        {"isodate", ctDateTime, TextValue("2000-01-01"), 2000, 2000, 0, ntNull, 2451544.5, false,
         "2000-01-01", "2000-01-01", 4},
        // Byte values read as text end at their first zero byte.
        {"blob", ctBLOB, BlobValue("7\0x"), 7, 7, 7, ntInt, 0, false, "Binary data (3 bytes)",
         std::string("7\0x", 3), 5},
    };
    // Columns and row cells are pushed in step, so a case's index is also its column index.
    std::vector<TColumnDef> columns;
    TFieldValueA row;
    for (const Case& c : cases) {
        columns.push_back({c.name, c.type});
        row.push_back(c.value);
    }
    // The blob keeps its zero byte (a literal would stop there).
    SetFieldBytes(row.back(), "7\0x", 3, true, false);
    TMemoryCursor cursor(columns, {row});
    ASSERT_TRUE(cursor.Fetch());
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const int i = static_cast<int>(k);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cursor.GetInteger(i), c.asInteger);
        // Looks the column up by name while the neighbouring checks use the index, so both ways of
        // addressing a cell are covered.
        EXPECT_EQ(cursor.GetInt64(c.name), c.asInt64);
        // NaN compares unequal to itself, so it needs its own test here and for the Julian date.
        if (std::isnan(c.asFloat))
            EXPECT_TRUE(std::isnan(cursor.GetFloat(i)));
        else
            EXPECT_DOUBLE_EQ(cursor.GetFloat(i), c.asFloat);
        // A text counts as a number only if all of it parses: "-1" is an integer and "1.25" a
        // float, but "12abc" is null here even though GetInteger reads its leading 12.
        EXPECT_EQ(cursor.GetNumber(i).NumType, c.numType);
        if (std::isnan(c.julian))
            EXPECT_TRUE(std::isnan(cursor.GetJulianDate(i)));
        else
            EXPECT_DOUBLE_EQ(cursor.GetJulianDate(i), c.julian);
        EXPECT_EQ(cursor.GetBoolean(i), c.asBoolean);
        if (std::string(c.name) != "nan") {
            EXPECT_EQ(cursor.GetText(i), c.text);
            EXPECT_EQ(cursor.GetBytesString(i), c.bytes);
        }
        EXPECT_EQ(cursor.GetVariant(i).index(), c.variantIndex);
        EXPECT_EQ(cursor.IsNull(i), c.value.StorageType == stNull);
        // Compares only whether the storage is text, not the exact kind.
        EXPECT_EQ(IsTextStorage(cursor.GetStorageType(i)), IsTextStorage(c.value.StorageType));
    }
    // A binary value's variant is a copy of its bytes, indexed from 0.
    const auto bytes = std::get<std::vector<uint8_t>>(cursor.GetVariant("blob"));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'7', 0, 'x'}));
    EXPECT_EQ(cursor.GetColumnSize("blob"), 3);
    // Names ignore case; absent names say which.
    EXPECT_EQ(cursor.GetColumnIndex("NULL"), 0);
    // Written out instead of EXPECT_THROW because the message is checked too; ADD_FAILURE reports
    // the case where nothing is thrown.
    try {
        cursor.GetColumnIndex("x");
        ADD_FAILURE();
    } catch (const EDBException& e) {
        EXPECT_EQ(e.Message(), "Column x not found");
    }
    EXPECT_THROW(cursor.GetParamIndex("p"), EDBException);
    // A copy of the row outlives the row.
    TFieldValueA copy = cursor.GetRow();
    EXPECT_FALSE(cursor.Fetch());
    EXPECT_EQ(FieldValueToText(copy[8], ctText), "12abc");
    EXPECT_EQ(copy[8].StorageType, stBytesUTF8);
}

// The second argument of GetBytesStream chooses between a stream that owns its memory and one that
// only refers to the cell's bytes. A referring stream must not be used after those bytes are gone.
TEST(DataCursor, BytesStreamsOfCells) {
    TMemoryCursor cursor({{"b", ctBLOB}, {"n", ctInteger}}, {{BlobValue("abc"), NullValue()}});
    ASSERT_TRUE(cursor.Fetch());
    auto copy = cursor.GetBytesStream("b", true);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->OwnsMem());
    EXPECT_EQ(copy->ToUTF8String(), "abc");
    auto view = cursor.GetBytesStream(0, false);
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->OwnsMem());
    // A null cell gives no stream at all, even when a copy is asked for, so callers have to test
    // the pointer.
    EXPECT_EQ(cursor.GetBytesStream(1, true), nullptr);
}

TEST(DataCursor, SettersFillParameters) {
    TDataCursor cursor;
    // The parameters must exist before their names and types can be set through the list below.
    cursor.SetParamCount(4);
    TDataColumns& p = cursor.Params();
    p[0]->Name = "i";
    p[0]->ColumnType = ctInteger;
    p[1]->ColumnType = ctUnknown;
    p[2]->ColumnType = ctBoolean;
    p[3]->ColumnType = ctDateTime;

    // A text given to one parameter, the storage kind it should end up in, and how the stored
    // value reads back. An empty text becomes null in the integer, unknown and boolean columns. A
    // text that does not fit the type is kept as text: "12.5" in the integer column. With an
    // unknown type "4" turns into an integer, but "007" stays text, since a number would lose its
    // zeros. The boolean column maps "Yes" to 1 and "n" to 0, and " maybe" is kept trimmed and in
    // upper case.
    struct Case {
        int param;
        const char* text;
        TStorageType kind;
        const char* stored;
    } cases[] = {
        {0, "", stNull, ""},         {0, "12", stInt64, "12"},      {0, "12.5", stBytesUTF8, "12.5"},
        {0, "12a", stBytesUTF8, "12a"}, {1, "007", stBytesUTF8, "007"}, {1, "-3.5", stDouble, "-3.5"},
        {1, "4", stInt64, "4"},      {1, "", stNull, ""},           {2, "Yes", stInt64, "1"},
        {2, "n", stInt64, "0"},      {2, " maybe", stBytesUTF8, "MAYBE"}, {2, "", stNull, ""},
        {3, "2000-01-01", stBytesUTF8, "2000-01-01"},
    };
    // Parameters are reused from case to case, so each SetText also has to replace whatever kind
    // the previous one left.
    for (const Case& c : cases) {
        cursor.SetText(c.param, c.text);
        const TFieldValue& v = p[c.param]->Value;
        EXPECT_EQ(v.StorageType, c.kind) << c.text;
        EXPECT_EQ(FieldValueToText(v, ctUnknown), c.stored) << c.text;
    }

    // A whole number is stored as an integer when the column type is unknown.
    cursor.SetFloat(1, 3.0);
    EXPECT_EQ(p[1]->Value.StorageType, stInt64);
    cursor.SetFloat(1, 3.5);
    EXPECT_EQ(p[1]->Value.StorageType, stDouble);
    // Whole as well, but above the largest 64-bit integer (about 9.22e18), so it has to remain a
    // double.
    cursor.SetFloat(1, 1e19);
    EXPECT_EQ(p[1]->Value.StorageType, stDouble);
    // A Julian date at noon is a whole number but must stay a date, not become a day number.
    cursor.SetJulianDate(3, 2451545.0);
    EXPECT_EQ(p[3]->Value.StorageType, stDouble);
    // Starts from an unknown type again to show that SetJulianDate itself marks the column as a
    // date.
    p[1]->ColumnType = ctUnknown;
    cursor.SetJulianDate(1, 2451544.5);
    EXPECT_EQ(p[1]->ColumnType, ctDateTime);
    cursor.SetBoolean("i", true);
    EXPECT_EQ(p[0]->Value.IntVal, 1);
    // A default-constructed number is null and clears the parameter.
    TNumber n;
    cursor.SetNumber(0, n);
    EXPECT_EQ(p[0]->Value.StorageType, stNull);
    // Empty bytes are stored as null, not as a value of length zero.
    cursor.SetBytesString(0, "", true);
    EXPECT_EQ(p[0]->Value.StorageType, stNull);
    cursor.SetBytesString(0, "xy", true);
    EXPECT_EQ(p[0]->Value.StorageType, stBytes);

    // A whole double set through SetValue travels as an integer, except into a date column.
    TFieldValue noon;
    SetFieldDouble(noon, 2451545.0);
    cursor.SetValue(0, &noon, false);
    EXPECT_EQ(p[0]->Value.StorageType, stInt64);
    cursor.SetValue(3, &noon, false);
    EXPECT_EQ(p[3]->Value.StorageType, stDouble);

    // Arguments go to parameters by position, and nullptr stores null. More arguments than
    // parameters throws, as the five values below do.
    cursor.SetRow({7, "x", true, nullptr});
    EXPECT_EQ(p[0]->Value.IntVal, 7);
    EXPECT_EQ(p[2]->Value.IntVal, 1);
    EXPECT_EQ(p[3]->Value.StorageType, stNull);
    EXPECT_THROW(cursor.SetRow({1, 2, 3, 4, 5}), EListError);

    // Variant arguments by the kind they hold.
    cursor.SetRow({TDBVariant(int64_t(1) << 40), TDBVariant(std::string("v")), TDBVariant(TDBNull{}),
                   TDBVariant(2.5)});
    EXPECT_EQ(p[0]->Value.StorageType, stInt64);
    EXPECT_EQ(p[0]->Value.IntVal, int64_t(1) << 40);
    EXPECT_EQ(FieldValueToText(p[1]->Value, ctUnknown), "v");
    EXPECT_EQ(p[2]->Value.StorageType, stNull);
    EXPECT_EQ(p[3]->Value.StorageType, stDouble);
    // A default-constructed variant holds its first alternative, which is not the same as TDBNull:
    // the latter stores null, while the former fails the assertion, as does a byte vector.
    for (const TDBVariant& bad : {TDBVariant(), TDBVariant(std::vector<uint8_t>{1})}) {
        try {
            cursor.SetRow({bad});
            ADD_FAILURE() << "no assertion";
        } catch (const EAssertionFailed& e) {
            EXPECT_EQ(e.Message(), "Assertion failure (DataCursor)");
        }
    }
}

TEST(DataCursor, SetRowByPositionAndCopyFrom) {
    TMemoryCursor source({{"a", ctInteger}, {"b", ctText}, {"c", ctFloat}},
                         {{IntValue(1), TextValue("one"), FloatValue(1.5)},
                          {IntValue(2), TextValue("two"), NullValue()}});
    TMemoryCursor target;
    // Makes one parameter per source column, which CopyFrom then fills by position for each row.
    target.AssignParams(source);
    EXPECT_EQ(target.ParamCount(), 3);
    EXPECT_GE(target.TempValues.size(), 3u);
    target.New();
    // The source has not been fetched yet; CopyFrom walks its rows itself, and both arrive in the
    // target.
    target.CopyFrom(source);
    ASSERT_EQ(target.Rows.size(), 2u);
    EXPECT_EQ(FieldValueToText(target.Rows[1][1], ctText), "two");
    EXPECT_EQ(target.Rows[1][2].StorageType, stNull);
    // Values are copied: the source rows can go.
    source.Rows.clear();
    EXPECT_EQ(FieldValueToText(target.Rows[0][1], ctText), "one");

    // More columns than parameters: only as many as there are parameters.
    TMemoryCursor wide({{"a", ctInteger}, {"b", ctText}}, {{IntValue(9), TextValue("x")}});
    TDataCursor narrow;
    narrow.SetParamCount(1);
    ASSERT_TRUE(wide.Fetch());
    narrow.SetRow(wide, true, 0);
    EXPECT_EQ(narrow.Params()[0]->Value.IntVal, 9);
}

TEST(DataCursor, DisplayTextThroughLookupLists) {
    TLookupLists lists;
    TLookupList* list = lists.NewList("kinds");
    // The id that LookupListId refers to near the end of this test.
    list->ListId = 5;
    auto add = [&](int64_t id, const char* code, const char* display) {
        TLookupValue* v = list->Values().Add();
        v->ValueId = id;
        v->LookupValue = code;
        v->DisplayValue = display;
    };
    // Two entries can answer the value 3: the first by its id, the second by its code. The integer
    // 4 matches no code, so it finds Road by id, while the text "R" finds it by code.
    add(3, "", "Three by id");
    add(8, "3", "Three by code");
    add(4, "R", "Road");
    TMemoryCursor cursor({{"k", ctInteger}, {"c", ctText}, {"n", ctInteger}},
                         {{IntValue(3), TextValue("R"), IntValue(4)},
                          {IntValue(99), NullValue(), IntValue(4)}});
    for (int i = 0; i < 3; ++i) cursor.Columns()[i]->LookupList = list;
    ASSERT_TRUE(cursor.Fetch());
    EXPECT_EQ(cursor.GetDisplayText(0), "Three by code");  // the code wins over the id
    EXPECT_EQ(cursor.GetDisplayText(1), "Road");
    EXPECT_EQ(cursor.GetDisplayText(2), "Road");
    // In the format $c stands for the code, $v for the display value and $i for the id.
    list->DisplayFormat = "$c - $v";
    EXPECT_EQ(cursor.GetDisplayText(1), "R - Road");
    list->DisplayFormat = "$i: $v";
    EXPECT_EQ(cursor.GetDisplayText(2), "4: Road");
    ASSERT_TRUE(cursor.Fetch());
    // A value found neither by code nor by id shows as itself, and a null shows as empty text.
    EXPECT_EQ(cursor.GetDisplayText(0), "99");
    EXPECT_EQ(cursor.GetDisplayText(1), "");

    TDataColumn* column = cursor.Columns()[2];
    column->LookupListId = 5;
    EXPECT_TRUE(column->HasLookup());
    EXPECT_EQ(column->LookupCount(), 3);
    TFieldValue key, value;
    // The key is matched as in GetDisplayText, and the result still uses the "$i: $v" format set
    // above.
    SetFieldInt64(key, 4);
    EXPECT_TRUE(column->GetLookupValue(&key, value));
    EXPECT_EQ(FieldValueToText(value, ctText), "4: Road");
    SetFieldText(key, "not a number");
    EXPECT_FALSE(column->GetLookupValue(&key, value));
    // A failed lookup resets the output to null, so the "4: Road" of the previous call does not
    // linger.
    EXPECT_EQ(value.StorageType, stNull);
    TStringList values;
    column->GetLookupValues(values);
    EXPECT_EQ(values.Count(), 3);
    // The object slot carries the entry's index cast to a pointer, not an address or the entry's
    // id: Road has index 2 and id 4.
    EXPECT_EQ(reinterpret_cast<intptr_t>(values.Objects(2)), 2);
    // With the id at -1 the column yields no pairs, not even for index 0, although the list still
    // has three values.
    column->LookupListId = -1;
    int64_t id = 0;
    std::string text;
    EXPECT_FALSE(column->GetLookupPair(0, id, text));
}

// The first number in the brackets becomes MaxLength and the second Precision, so NUMERIC(12,3)
// gives 12 and 3. Trailing words are skipped, as in "50 CHAR". An unreadable first part gives 0
// without losing the second, and an unclosed bracket gives 0 for both.
TEST(DataCursor, DeclaredTypes) {
    struct Case {
        const char* type;
        int maxLength;
        int precision;
    } cases[] = {
        {"NUMERIC(12,3)", 12, 3},   {"VARCHAR(50 CHAR)", 50, 0}, {"TEXT", 0, 0},
        {"CHAR(10)", 10, 0},        {"DECIMAL(x,2)", 0, 2},      {"VARCHAR(", 0, 0},
        {"DOUBLE PRECISION(8)", 8, 0},
    };
    for (const Case& c : cases) {
        TDataColumn column(nullptr);
        column.SetDeclaredType(c.type);
        EXPECT_EQ(column.DeclaredType, c.type);
        EXPECT_EQ(column.MaxLength, c.maxLength) << c.type;
        EXPECT_EQ(column.Precision, c.precision) << c.type;
    }
    TDataColumn a(nullptr), b(nullptr);
    a.Name = "x";
    a.DisplayLabel = "";
    a.DeclaredTypeNum = 7;
    SetFieldInt64(a.Value, 3);
    // Assign copies the description of the column, such as its name, but neither the declared type
    // number nor the current value: 7 and 3 do not reach b.
    b.Assign(a);
    EXPECT_EQ(b.Name, "x");
    EXPECT_EQ(b.DeclaredTypeNum, 0);
    EXPECT_EQ(b.Value.StorageType, stUnknown);
    // An empty display label falls back to the name.
    EXPECT_EQ(b.LabelText(), "x");
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// The C++ type of the argument picks the constructor and with it the kind. An unsigned int goes to
// Int64, because its upper half does not fit a signed 32-bit integer, and a single char counts as
// text.
TEST(DataCursor, ArgumentKinds) {
    using K = TConstArg::TKind;
    struct Case {
        TConstArg arg;
        K kind;
    } cases[] = {
        {TConstArg(short{1}), K::Integer},    {TConstArg(7), K::Integer},
        {TConstArg(7u), K::Int64},            {TConstArg(7L), K::Int64},
        {TConstArg(7LL), K::Int64},           {TConstArg(true), K::Boolean},
        {TConstArg('c'), K::Text},            {TConstArg("x"), K::Text},
        {TConstArg(1.5), K::Float},           {TConstArg(1.5f), K::Float},
        {TConstArg(nullptr), K::Pointer},
    };
    for (const Case& c : cases) EXPECT_EQ(c.arg.Kind, c.kind);
    // 4000000000 is above 2147483647 and would turn negative in 32 signed bits.
    EXPECT_EQ(TConstArg(4000000000u).IntVal, 4000000000LL);
}

}  // namespace
}  // namespace tarvik
