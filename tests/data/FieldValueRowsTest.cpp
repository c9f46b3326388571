#include "data/FieldValueRows.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tarvik {
namespace {

// Rows land in small blocks first, then in full ones, and their bytes in growing arena chunks:
// every row and every byte must read back where it was written, whatever block or chunk took it.
TEST(FieldValueRows, RowsAndBytesReadBackAcrossBlocksAndChunks) {
    TFieldValueRows rows;
    rows.Reset(3);
    constexpr size_t n = 3 * TFieldValueRows::BlockRows + 17;
    auto textOf = [](size_t i) { return std::string(i % 97 == 0 ? 9000 + i : i % 23, char('a' + i % 26)); };
    for (size_t i = 0; i < n; ++i) {
        TFieldValue* row = rows.AppendRow();
        row[0].SetInt64(static_cast<int64_t>(i));
        TFieldValue text;
        SetFieldText(text, textOf(i));
        rows.CopyIn(text, row[1]);
        text.SetNull();  // the source goes away: the row keeps its own copy
        if (i % 700 == 0) rows.Cell(i, 2).SetInt64(-static_cast<int64_t>(i));  // the last cell, made on write
    }
    ASSERT_EQ(rows.Rows(), n);
    ASSERT_EQ(rows.size(), n * 3);
    for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(rows.Cell(i, 0).IntVal, static_cast<int64_t>(i)) << i;
        ASSERT_EQ(&rows[i * 3 + 1], &rows.Cell(i, 1)) << i;
        ASSERT_EQ(rows.Cell(i, 1).StorageType, stPooledUTF8) << i;
        ASSERT_EQ(FieldValueToText(rows.Cell(i, 1), ctText), textOf(i)) << i;
        if (i % 700 == 0) {
            ASSERT_EQ(rows.Cell(i, 2).IntVal, -static_cast<int64_t>(i)) << i;
        } else {
            ASSERT_EQ(std::as_const(rows).Cell(i, 2).StorageType, stUnknown) << i;
            ASSERT_EQ(std::as_const(rows)[i * 3 + 2].IntVal, 0) << i;
        }
    }
    rows.ClearLastCells();
    EXPECT_EQ(std::as_const(rows).Cell(700, 2).StorageType, stUnknown);
    EXPECT_EQ(std::as_const(rows).Cell(700, 2).IntVal, 0);
    rows.Reset(2);
    EXPECT_TRUE(rows.empty());
    rows.AppendRow()[0].SetDouble(2.5);
    rows[1].SetInt64(4);
    EXPECT_EQ(rows[0].FloatVal, 2.5);
    EXPECT_EQ(rows.Cell(0, 1).IntVal, 4);
}

}  // namespace
}  // namespace tarvik
