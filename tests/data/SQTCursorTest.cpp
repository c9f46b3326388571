/*
 * Pins down the byte format that TSqtCursor writes and reads, as exact bytes and as round trips
 * through memory and files. A writer has its parameters set up first, then New puts out the
 * header, then each Append adds a row; a reader opens the finished stream or path and calls Fetch
 * until it returns false. RowBytes cuts one row out of such a stream so that the expected strings
 * carry no header. The last tests feed damaged input and expect an exception.
 */
#include "data/SQTCursor.h"

#include "SQLiteTestSupport.h"
#include "TestCursors.h"
#include "core/DataCore.h"
#include "platform/rtl/Assert.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace tarvik {
namespace {


std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", p[i]);
        s += buf;
    }
    return s;
}

// The bytes one row adds to a memory file of the given column count (header and the comma
// text of the names left out).
std::string RowBytes(int columns, const std::vector<TFieldValue>& values) {
    TSqtCursor w;
    w.SetParamCount(columns);
    w.New();
    // New has already written the header, so the row starts here. An offset is kept instead of a
    // pointer because Append may move the stream's memory.
    const int64_t start = w.MemoryStream()->GetSize();
    for (int i = 0; i < columns; ++i) CopyFieldValue(values[size_t(i)], w.Params()[i]->Value, true);
    w.Append();
    const auto* mem = static_cast<const uint8_t*>(w.MemoryStream()->Memory());
    return Hex(mem + start, size_t(w.MemoryStream()->GetSize() - start));
}

TFieldValue Int(int64_t v) {
    TFieldValue f;
    SetFieldInt64(f, v);
    return f;
}
TFieldValue Dbl(double v) {
    TFieldValue f;
    SetFieldDouble(f, v);
    return f;
}
TFieldValue Null() {
    TFieldValue f;
    SetFieldNull(f);
    return f;
}
TFieldValue Text(const std::string& s) {
    TFieldValue f;
    SetFieldBytes(f, s.data(), int32_t(s.size()), true, true);
    return f;
}

// In these cases 1 to 10 are stored as value plus 5 in one byte (7 gives 0C) and 11 to 25 as value
// minus 10 in the high four bits over F (25 gives FF). Larger and negative integers have their
// byte count in the high bits and follow in little-endian order: -129 gives 22 7F FF. A whole
// double shares the integer entry (3.0 gives 08), but 2 to the 63rd is one past the int64 range
// and stays a float. 0.5 fits four bytes exactly, 0.1 needs eight.
TEST(SqtCursor, EncodesEachValueInItsShortestEntry) {
    struct Case {
        TFieldValue Value;
        std::string Bytes;
    };
    const std::vector<Case> cases = {
        {Int(0), "02"},
        {Int(7), "0C"},
        {Int(10), "0F"},
        {Int(11), "1F"},
        {Int(25), "FF"},
        {Int(26), "12 1A"},
        {Int(-1), "12 FF"},
        {Int(300), "22 2C 01"},
        {Int(-129), "22 7F FF"},
        {Int(int64_t(1) << 40), "62 00 00 00 00 00 01"},
        {Int(std::numeric_limits<int64_t>::min()), "82 00 00 00 00 00 00 00 80"},
        {Dbl(3.0), "08"},
        {Dbl(0.5), "43 00 00 00 3F"},
        {Dbl(0.1), "83 9A 99 99 99 99 99 B9 3F"},
        {Dbl(std::ldexp(1.0, 63)), "43 00 00 00 5F"},
        {Text("abc"), "14 03 61 62 63"},
        {Text(""), "04"},
        {Null(), "01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Bytes);
        EXPECT_EQ(RowBytes(1, {c.Value}), c.Bytes);
        // and it reads back as the same value
        TSqtCursor w;
        w.SetParamCount(1);
        w.New();
        CopyFieldValue(c.Value, w.Params()[0]->Value, true);
        w.Append();
        TSqtCursor r(w.MemoryStream());
        ASSERT_TRUE(r.Fetch());
        const TFieldValue& got = r.Columns()[0]->Value;
        if (c.Value.StorageType == stNull) {
            EXPECT_EQ(got.StorageType, stNull);
        } else if (c.Value.StorageType == stInt64) {
            EXPECT_EQ(FieldValueToInt64(got), c.Value.IntVal);
        } else if (c.Value.StorageType == stDouble) {
            // Compared through a conversion, since 3.0 was written as the entry of integer 3 and
            // the bytes no longer tell that it was a double.
            EXPECT_EQ(FieldValueToFloat(got), c.Value.FloatVal);
        } else {
            EXPECT_EQ(FieldValueToText(got, ctText), FieldValueToText(c.Value, ctText));
        }
        EXPECT_FALSE(r.Fetch());
    }
}

// A 00 byte closes a row whose remaining columns are all null, so 7, null, null takes two bytes. A
// null with a value after it still needs its own 01, and a row filled to the last column has no
// closing byte.
TEST(SqtCursor, TrailingNullsEndTheRowEarly) {
    EXPECT_EQ(RowBytes(3, {Int(7), Null(), Null()}), "0C 00");
    EXPECT_EQ(RowBytes(3, {Null(), Int(5), Null()}), "01 0A 00");
    EXPECT_EQ(RowBytes(3, {Int(1), Int(2), Int(3)}), "06 07 08");

    TSqtCursor w;
    w.SetParamCount(3);
    w.New();
    for (const auto& row : std::vector<std::vector<TFieldValue>>{{Int(7), Null(), Null()}, {Int(1), Int(2), Int(3)}}) {
        for (int i = 0; i < 3; ++i) CopyFieldValue(row[size_t(i)], w.Params()[i]->Value, true);
        w.Append();
    }
    EXPECT_EQ(w.RowCount, 2);
    TSqtCursor r(w.MemoryStream());
    ASSERT_TRUE(r.Fetch());
    EXPECT_EQ(r.GetInt64(0), 7);
    // Columns the row never reached stay stUnknown; only an explicit 01 entry reads back as
    // stNull.
    EXPECT_EQ(r.Columns()[1]->Value.StorageType, stUnknown);
    EXPECT_EQ(r.Columns()[2]->Value.StorageType, stUnknown);
    ASSERT_TRUE(r.Fetch());
    EXPECT_EQ(r.GetInt64(2), 3);
    EXPECT_FALSE(r.Fetch());
    EXPECT_EQ(r.RowCount, 2);
}

TEST(SqtCursor, FileRoundTripKeepsNamesAndLongValuesAcrossBufferRefills) {
    TScratchFolder scratch;
    const std::string path = scratch.Path("rows.sqt");
    const std::vector<std::string> names = {"id", "first name", "a,b"};
    // Values long enough that many of them straddle the 64 KiB buffer of the reader.
    auto textOf = [](int row) { return std::string(size_t(1000 + row % 7 * 611), char('a' + row % 26)) + "é"; };
    const int rows = 400;
    {
        // The writer must be gone before the reader opens the same path, so that no rows are still
        // held in its buffer.
        TSqtCursor w(path, fmCreate);
        testing::TMemoryCursor source({{names[0], ctInteger}, {names[1], ctText}, {names[2], ctBLOB}}, {});
        w.AssignParams(source);
        w.New();
        for (int row = 0; row < rows; ++row) {
            w.SetInt64(0, row);
            w.SetText(1, textOf(row));
            // Lengths run from 0 to 299 and start again at row 300, so empty blobs are covered
            // too.
            const std::string blob(size_t(row % 300), char(row));
            w.SetBytes(2, blob.data(), int32_t(blob.size()), true, false);
            w.Append();
        }
    }
    TSqtCursor r(path, fmOpenRead);
    ASSERT_EQ(r.ColumnCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.Columns()[i]->Name, names[size_t(i)]);
    int row = 0;
    while (r.Fetch()) {
        ASSERT_EQ(r.GetInt64(0), row);
        ASSERT_EQ(r.GetText(1), textOf(row)) << row;
        ASSERT_EQ(r.GetBytesString(2), std::string(size_t(row % 300), char(row))) << row;
        ++row;
    }
    // Catches a reader that stops early, which the checks inside the loop would not notice.
    EXPECT_EQ(row, rows);
}

TEST(SqtCursor, RefusesFilesWithoutTheIdentifier) {
    TScratchFolder scratch;
    // One byte short of the twelve-byte header, a full header with a wrong fourth byte, and an
    // empty file. The explicit lengths keep the embedded zero bytes in the strings.
    const std::vector<std::string> contents = {
        std::string("\xC2\xBD\x02\x00\x01\x00\x00\x00\x00\x00\x00", 11),
        std::string("\xC2\xBD\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00", 12),
        std::string(),
    };
    for (size_t i = 0; i < contents.size(); ++i) {
        const std::string path = scratch.Path("bad" + std::to_string(i) + ".sqt");
        std::ofstream(path, std::ios::binary) << contents[i];
        try {
            TSqtCursor r(path, fmOpenRead);
            ADD_FAILURE() << "accepted " << i;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), path + " is not a valid sequential database file");
        }
    }
    EXPECT_THROW(LengthByteCount(-1), EAssertionFailed);
}

TEST(SqtCursor, EntryCutShortIsAReadError) {
    TMemoryStream stream;
    // A full header, then an entry of the text kind (low four bits 4) whose announced content is
    // missing. Fetch has to throw here, as returning false would look like a normal end of rows.
    const uint8_t bytes[] = {0xC2, 0xBD, 0x02, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x05, 'a', 'b'};
    stream.WriteBuffer(bytes, sizeof bytes);
    TSqtCursor r(&stream);
    EXPECT_THROW(r.Fetch(), EReadError);
}

}  // namespace
}  // namespace tarvik
