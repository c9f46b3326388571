#include "TestCursors.h"

#include "data/DataSet.h"
#include "platform/rtl/Assert.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tarvik {
namespace {

using testing::IntValue;
using testing::TextValue;
using testing::TMemoryCursor;

TMemoryCursor Numbered(int rows) {
    std::vector<TFieldValueA> data;
    for (int i = 0; i < rows; ++i)
        data.push_back({IntValue(100 + i), TextValue("row " + std::to_string(i))});
    return TMemoryCursor({{"id", ctInteger}, {"name", ctText}}, std::move(data));
}

TEST(DataSet, FetchLimitsAndOffsets) {
    struct Case {
        int rows, limit, offset;
        int64_t kept;
        int fetches;
    } cases[] = {
        {3, 0, 0, 0, 1},   // one row is read and dropped
        {3, -1, 0, 3, 4},  {3, 2, 0, 2, 3}, {3, -1, 5, 0, 5},
        {250, -1, 0, 250, 251}, {3, -1, 1, 2, 4},
    };
    for (const Case& c : cases) {
        TMemoryCursor cursor = Numbered(c.rows);
        TDataSet set(cursor, c.limit, c.offset);
        EXPECT_EQ(set.RowCount, c.kept);
        EXPECT_EQ(set.ExistRowCount, c.kept);
        EXPECT_EQ(set.Eof, c.kept == 0);
        EXPECT_EQ(cursor.FetchCount, c.fetches);
        EXPECT_EQ(set.ResultData.size(), static_cast<size_t>(c.kept) * 3);
    }
    TMemoryCursor cursor = Numbered(3);
    TDataSet set(cursor, -1, 1);
    EXPECT_EQ(set.GetInt64(0, 0), 101);
    EXPECT_EQ(set.GetText(1, "NAME"), "row 2");
    EXPECT_EQ(set.ColumnCount(), 2);
    EXPECT_EQ(set.ParamCount(), 2);
    EXPECT_THROW(set.GetText(0, "nope"), EDBException);
}

// Rows beyond one block of a fetch, with nulls, integers, doubles, short and long texts and
// bytes, read back as the cursor gave them.
TEST(DataSet, LargeFetchKeepsEveryValueInOrder) {
    std::vector<TFieldValueA> data;
    for (int i = 0; i < 2600; ++i) {
        TFieldValueA row(4);
        row[0].SetInt64(i);
        if (i % 7)
            row[1].SetDouble(i * 0.5);
        else
            row[1].SetNull();
        row[2].SetUTF8(i % 3 ? "long text of row " + std::to_string(i) : std::to_string(i));
        const std::string bytes(static_cast<size_t>(i % 40), char('a' + i % 26));
        row[3].SetBytes(bytes.data(), static_cast<int32_t>(bytes.size()), true, false);
        data.push_back(std::move(row));
    }
    for (const auto& [limit, offset] : std::vector<std::pair<int, int>>{{-1, 0}, {1500, 1023}, {-1, 1100}}) {
        TMemoryCursor cursor({{"id", ctInteger}, {"x", ctFloat}, {"name", ctText}, {"data", ctBLOB}}, data);
        TDataSet set(cursor, limit, offset);
        const int64_t expected = limit < 0 ? 2600 - offset : limit;
        ASSERT_EQ(set.RowCount, expected);
        EXPECT_EQ(set.ResultData.size(), static_cast<size_t>(expected) * 5);
        for (int64_t r = 0; r < expected; r += 97) {
            const TFieldValueA& row = data[static_cast<size_t>(r + offset)];
            EXPECT_EQ(set.GetInt64(r, 0), row[0].IntVal);
            EXPECT_EQ(set.IsNull(r, 1), row[1].StorageType == stNull);
            if (!set.IsNull(r, 1)) {
                EXPECT_EQ(set.GetFloat(r, 1), row[1].FloatVal);
            }
            EXPECT_EQ(set.GetText(r, 2), FieldValueToText(row[2], ctText));
            EXPECT_EQ(set.GetBytesString(r, 3),
                      std::string(static_cast<size_t>((r + offset) % 40), char('a' + (r + offset) % 26)));
        }
    }
}

TEST(DataSet, ChangesAreKeptBesideFetchedValues) {
    TMemoryCursor cursor = Numbered(10);
    TDataSet set(cursor, -1, 0);

    // The same value again is a recorded change but no update.
    set.SetInteger(4, 0, 104);
    EXPECT_EQ(set.ChangeCount(), 1);
    EXPECT_EQ(set.UpdateCount(), 0);
    EXPECT_FALSE(set.Modified());
    EXPECT_EQ(set.Changes(), "");

    set.SetText(4, 1, std::string("four"));
    set.SetText(7, "name", std::string("seven"));
    EXPECT_EQ(set.ChangedData.size(), 2u);
    EXPECT_EQ(set.GetInt64(4, 0), 104);  // unchanged cells read as fetched
    EXPECT_EQ(set.GetText(4, 1), "four");
    EXPECT_TRUE(set.ValueChanged(int64_t{4}, 1));
    EXPECT_FALSE(set.ValueChanged(int64_t{4}, 0));
    EXPECT_EQ(FieldValueToText(set.ChangedData[0][0], ctInteger), "104");  // the key
    EXPECT_EQ(FieldValueToText(set.ResultData[4 * 3 + 1], ctText), "row 4");
    EXPECT_EQ(set.UpdateCount(), 2);
    EXPECT_TRUE(set.Modified());

    set.DeleteRow(2);
    set.DeleteRow(3);
    EXPECT_EQ(set.RowCount, 10);
    EXPECT_TRUE(set.RowDeleted(2));
    EXPECT_EQ(set.Changes(), "2 rows deleted, 2 rows updated");

    // Changed, then deleted: the row counts as deleted, its changes stay readable.
    set.DeleteRow(7);
    EXPECT_TRUE(set.RowDeleted(7));
    EXPECT_FALSE(set.RowChanged(7));
    EXPECT_EQ(set.GetText(7, 1), "seven");
    EXPECT_EQ(set.Changes(), "3 rows deleted, 1 row updated");
    // A deleted row that gets a value is back.
    set.SetText(2, 1, std::string("two"));
    EXPECT_FALSE(set.RowDeleted(2));
    EXPECT_TRUE(set.RowChanged(2));

    set.CancelChanges();
    EXPECT_FALSE(set.RowDeleted(3));
    EXPECT_FALSE(set.Modified());
    EXPECT_EQ(set.ChangeCount(), 0);
    EXPECT_EQ(set.GetText(4, 1), "row 4");
}

TEST(DataSet, InsertedRows) {
    TMemoryCursor cursor = Numbered(10);
    TDataSet set(cursor, -1, 0);
    EXPECT_EQ(set.InsertRow(), 10);
    EXPECT_EQ(set.InsertRow(), 11);
    EXPECT_TRUE(set.RowInserted(11));
    EXPECT_FALSE(set.RowChanged(11));  // nothing set yet
    set.SetText(11, 1, std::string("new"));
    EXPECT_TRUE(set.RowChanged(11));
    EXPECT_EQ(set.Changes(), "2 rows inserted");
    set.DeleteRow(10);
    EXPECT_EQ(set.RowCount, 11);
    EXPECT_EQ(set.GetText(10, 1), "new");
    EXPECT_EQ(set.Changes(), "1 row inserted");
    EXPECT_THROW(set.ValueChanged(int64_t{11}, 0), EAssertionFailed);
    EXPECT_THROW(set.RowChanged(-1), EAssertionFailed);
    set.CurRow = 12;
    EXPECT_EQ(set.GetValue(0), nullptr);
    EXPECT_THROW(set.SetInteger(0, 1), EAssertionFailed);

    // A row with an id that is not there is inserted with it.
    const int64_t row = set.RowWithId(42);
    EXPECT_EQ(row, 11);
    EXPECT_EQ(set.GetInt64(row, 0), 42);
    EXPECT_EQ(set.RowWithId(103), 3);
    EXPECT_EQ(set.Locate(1, std::string("row 5")), 5);
    EXPECT_EQ(set.Locate("id", int64_t{42}), 11);
    EXPECT_EQ(set.Locate(1, std::string("ROW 5")), -1);

    set.CurRow = 11;
    set.CancelChanges();
    EXPECT_EQ(set.RowCount, 10);
    EXPECT_EQ(set.CurRow, 9);
}

TEST(DataSet, MovingAndRefetching) {
    TMemoryCursor cursor = Numbered(3);
    TDataSet set(cursor, -1, 0);
    int fetched = 0;
    struct TCounter {
        int* Count;
        void Fetched(TObject*) { ++*Count; }
    } counter{&fetched};
    set.OnAfterFetch = MakeMethod(&counter, &TCounter::Fetched);
    set.Last();
    set.Next();
    EXPECT_TRUE(set.Eof);
    EXPECT_EQ(set.CurRow, 2);
    EXPECT_TRUE(set.AtBottom());
    set.First();
    EXPECT_FALSE(set.Eof);
    EXPECT_TRUE(set.AtTop());
    set.Prev();
    EXPECT_EQ(set.CurRow, 0);
    set.Next();
    EXPECT_EQ(set.GetText(1), "row 1");  // the typed getters work on the current row

    set.SetText(0, 1, std::string("changed"));
    TMemoryCursor other = Numbered(0);
    set.FetchRows(other, -1, 0);
    EXPECT_EQ(fetched, 1);
    EXPECT_EQ(set.ChangeCount(), 0);
    set.First();
    EXPECT_TRUE(set.Eof);

    set.Clear();
    EXPECT_EQ(set.ColumnCount(), 0);
    EXPECT_EQ(set.ParamCount(), 2);
}

TEST(DataSet, CellsOwnTheirBytes) {
    TMemoryCursor cursor({{"b", ctBLOB}}, {{testing::BlobValue("abc")}});
    TDataSet set(cursor, -1, 0);
    cursor.Rows.clear();  // the source buffers are gone
    EXPECT_EQ(set.GetBytesString(0, 0), "abc");
    datacursors::TBytesStream stream;
    stream.Write("xyz", 3);
    set.SetBytesStream(0, 0, &stream);
    stream.SetSize(0);
    auto copy = set.GetBytesStream(0, 0);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->ToUTF8String(), "xyz");
    set.SetBytesString(0, 0, "");
    EXPECT_TRUE(set.IsNull(0, 0));
    EXPECT_EQ(set.GetBytesStream(0, 0), nullptr);
}

// Fetched bytes live in the rows' arena rather than in a buffer per cell: every cell must read
// as the owning copy a cell used to hold (same kind of bytes, same bytes), outlive the source,
// and compare with a set value of the same bytes as unchanged.
TEST(DataSet, PooledCellsMatchOwningCopies) {
    const std::string big(20000, 'z');  // beyond an ordinary arena chunk's share
    std::vector<TFieldValueA> data;
    for (int i = 0; i < 1500; ++i) {
        TFieldValueA row(3);
        row[0].SetInt64(i);
        const std::string text = i % 5 == 0 ? std::string() : i % 5 == 1 ? big : "text " + std::to_string(i);
        SetFieldText(row[1], text);
        // Referring bytes, as a driver hands out its buffers.
        SetFieldBytes(row[2], row[1].Bytes.data(), static_cast<int32_t>(text.size()), false, false);
        data.push_back(std::move(row));  // the moved buffer keeps its address
    }
    TMemoryCursor cursor({{"id", ctInteger}, {"t", ctText}, {"b", ctBLOB}}, data);
    TDataSet set(cursor, -1, 0);
    cursor.Rows.clear();
    ASSERT_EQ(set.RowCount, 1500);
    for (int64_t r = 0; r < set.RowCount; ++r)
        for (int c = 0; c < 3; ++c) {
            TFieldValue old;
            CopyFieldValue(data[static_cast<size_t>(r)][static_cast<size_t>(c)], old, true);
            const TFieldValue* cell = set.GetValue(r, c);
            ASSERT_EQ(cell->IsText(), old.IsText()) << r << "," << c;
            ASSERT_EQ(cell->IsBinary(), old.IsBinary()) << r << "," << c;
            int32_t la = 0, lb = 0;
            const void* a = GetFieldBytes(*cell, la);
            const void* b = GetFieldBytes(old, lb);
            ASSERT_EQ(la, lb) << r << "," << c;
            if (la > 0) {
                ASSERT_EQ(std::memcmp(a, b, static_cast<size_t>(la)), 0) << r << "," << c;
            }
            ASSERT_EQ(FieldValueToText(*cell, ctText), FieldValueToText(old, ctText));
            EXPECT_FALSE(TDataSet::ValueChanged(cell, &old)) << r << "," << c;
        }
    // The same texts and bytes set again are recorded but change nothing.
    set.SetText(1, 1, big);
    set.SetBytesString(2, 2, "text 2");
    set.SetText(5, 1, std::string());
    EXPECT_EQ(set.UpdateCount(), 0);
    EXPECT_FALSE(set.Modified());
    set.SetText(3, 1, std::string("other"));
    EXPECT_EQ(set.UpdateCount(), 1);
    EXPECT_EQ(set.GetText(3, 1), "other");
    EXPECT_EQ(FieldValueToText(set.ResultData[3 * 4 + 1], ctText), "text 3");
    // A second fetch into the same set replaces the rows and their bytes.
    TMemoryCursor again({{"id", ctInteger}, {"t", ctText}}, {{testing::IntValue(7), testing::TextValue("seven")}});
    set.FetchRows(again, -1, 0);
    ASSERT_EQ(set.RowCount, 1);
    EXPECT_EQ(set.GetText(0, 1), "seven");
    EXPECT_EQ(set.ResultData.size(), 3u);
}

}  // namespace
}  // namespace tarvik
