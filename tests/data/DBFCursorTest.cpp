/*
 * Checks the DBF cursor from both sides: fixture files and files built byte by byte are read, and
 * files the cursor writes are read back, compared as raw bytes and given to GDAL. A writing case
 * sets the params, calls New, then fills and appends rows; the file is read only after Close or
 * the destructor has finished it. A number too wide for its field raises EDBFOverflow, which names
 * the field and the width that Repack needs before the value is set again. Each case that writes
 * has its own scratch folder.
 */
#include "data/DBFCursor.h"
#include "data/DbfCodePages.h"

#include "FileCursorTestSupport.h"
#include "SQLiteTestSupport.h"
#include "TestCursors.h"
#include "core/DataCore.h"
#include "support/FileContents.h"
#include "support/FixturePaths.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using filecursor_test::CommandOutput;
using filecursor_test::WriteFile;
using testing::FloatValue;
using testing::IntValue;
using testing::NullValue;
using testing::TextValue;
using testing::TMemoryCursor;

const std::string DbfDir = FixturePath("data/dbf/");

// Empty fields are kept, also one after a trailing tab, because nulls are printed as empty text. A
// file that cannot be opened gives no rows, and so a mismatch in the caller.
std::vector<std::vector<std::string>> ReadTabbed(std::istream& in) {
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (;;) {
            const size_t tab = line.find('\t', start);
            // For the last field tab is npos, and tab - start is then a count far past the end,
            // which substr cuts to the rest of the line.
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

// Only the day is printed, padded with zeros to the form of a DBF date: 29 February 2024 gives
// 20240229.
std::string DateDigits(double jd) {
    int y = 0, m = 0, d = 0;
    DecodeJulianDay(jd, y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    return buf;
}

// The cursor's rows in the form expected_from_gdal.py prints GDAL's reading.
std::vector<std::vector<std::string>> ReadAsGdalPrints(TDbfCursor& c) {
    // Reading goes on from the cursor's position, so the cursor must be fresh or reset, or rows
    // would be missing. The column names come first, as row 0.
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> header;
    for (int i = 0; i < c.ColumnCount(); ++i) header.push_back(c.Columns()[i]->Name);
    rows.push_back(header);
    while (c.Fetch()) {
        std::vector<std::string> row;
        for (int i = 0; i < c.ColumnCount(); ++i) {
            const PFieldValue v = c.GetValue(i);
            const TDataColumn& col = *c.Columns()[i];
            if (v->StorageType == stNull) {
                row.emplace_back();
            } else if (col.ColumnType == ctDateTime) {
                row.push_back(DateDigits(v->FloatVal));
            } else if (col.ColumnType == ctFloat) {
                char buf[64];
                // A column that gives no precision is printed with two decimals.
                std::snprintf(buf, sizeof buf, "%.*f", col.Precision > 0 ? col.Precision : 2, v->FloatVal);
                row.emplace_back(buf);
            } else {
                // GDAL drops the leading blanks of character fields too; we keep them
                row.push_back(Trim(c.GetText(i)));
            }
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(DbfCursor, ReadsOgrFilesLikeGdal) {
    for (const auto& [name, enc] : {std::pair{"latin1", TDbfEncoding::deANSI}, std::pair{"utf8", TDbfEncoding::deUTF8}}) {
        SCOPED_TRACE(name);
        std::ifstream in(DbfDir + name + ".expected");
        const auto expected = ReadTabbed(in);
        TDbfCursor c(DbfDir + name + ".dbf", fmOpenRead);
        c.Encoding = enc;
        EXPECT_EQ(c.Version, TXBaseVersion::xBaseIII);
        EXPECT_EQ(c.RowCount, 4);
        ASSERT_EQ(c.ColumnCount(), 6);
        EXPECT_EQ(c.Columns()[0]->ColumnType, ctInteger);
        EXPECT_EQ(c.Columns()[1]->DeclaredType, "CHAR(20)");
        EXPECT_EQ(c.Columns()[1]->MaxLength, 20);
        EXPECT_EQ(c.Columns()[2]->DeclaredType, "NUMERIC(8,2)");
        EXPECT_EQ(c.Columns()[2]->ColumnType, ctFloat);
        EXPECT_EQ(c.Columns()[3]->DeclaredType, "DATETIME");
        EXPECT_EQ(ReadAsGdalPrints(c), expected);
        // direct access by record number
        EXPECT_TRUE(c.FetchRow(1));
        EXPECT_EQ(c.GetInt64(0), 2);
        EXPECT_FALSE(c.FetchRow(1));  // already current: values stay
        EXPECT_EQ(c.GetFloat(2), -3.25);
        // Row numbers run from 0 to RowCount - 1, here 3, so 4 and -1 both lie outside.
        EXPECT_FALSE(c.FetchRow(4));
        EXPECT_FALSE(c.FetchRow(-1));
        c.Reset();
        ASSERT_TRUE(c.Fetch());
        EXPECT_EQ(c.GetInt64(5), 1234567890);
    }
}

// A dBase III file put together byte by byte: fields (name, type, width, decimals) and records.
struct TField {
    const char* Name;
    char Type;
    uint8_t Size;
    uint8_t Dec;
};

// recordCount goes into the header as given and is not checked against records. A record's text
// must be as long as its field widths together; only the flag byte is put in front.
std::string MakeDbf(const std::vector<TField>& fields, const std::vector<std::string>& records,
                    uint32_t recordCount, std::string_view extraHeader = "", uint8_t version = 3) {
    TDbfHeader h{};
    h.VerDBF = version;
    h.RecordCount = recordCount;
    // Header, one descriptor per field, the end mark and whatever follows it: one field and no
    // extra bytes give 32 + 32 + 1 = 65.
    h.FullHdrSize = static_cast<uint16_t>(32 + 32 * fields.size() + 1 + extraHeader.size());
    // Starts at 1 for the flag byte in front of each record.
    uint16_t size = 1;
    for (const TField& f : fields) size = static_cast<uint16_t>(size + f.Size);
    h.RecordSize = size;
    std::string out(reinterpret_cast<const char*>(&h), sizeof h);
    for (const TField& f : fields) {
        TDbfFieldDesc d{};
        std::strncpy(d.FieldName, f.Name, 10);
        d.FieldType = f.Type;
        d.FieldSize = f.Size;
        d.FieldPrecision = f.Dec;
        out.append(reinterpret_cast<const char*>(&d), sizeof d);
    }
    // 0x0D ends the list of descriptors, so a reader has to stop here and not at FullHdrSize.
    out += '\x0D';
    out += extraHeader;
    // The blank is the flag of a record that is not deleted. No end-of-file byte follows the last
    // record; the cases that count back from the end rely on that.
    for (const std::string& r : records) out += " " + r;
    return out;
}

TEST(DbfCursor, FieldDecoding) {
    TScratchFolder dir;
    // extra bytes after the end of the descriptors are not fields
    const std::string bytes = MakeDbf({{"NAME", 'C', 6, 0}, {"NAME", 'N', 5, 2}, {"N", 'N', 4, 0},
                                       {"L", 'L', 1, 0}, {"D", 'D', 8, 0}, {"M", 'M', 10, 0}},
                                      {"Caf\xE9  12.50  -3T20240229          ",
                                       "      -1.5     f        0000000012"},
                                      2, std::string(32, '\0'));
    WriteFile(dir.Path("t.dbf"), bytes);
    TDbfCursor c(dir.Path("t.dbf"), fmOpenRead);
    ASSERT_EQ(c.ColumnCount(), 6);
    EXPECT_EQ(c.Columns()[0]->Name, "NAME");
    EXPECT_EQ(c.Columns()[1]->Name, "NAME2");
    EXPECT_EQ(c.Columns()[5]->ColumnType, ctBLOB);
    ASSERT_TRUE(c.Fetch());
    EXPECT_EQ(c.GetText(0), "Café");  // deANSI: byte = code point
    EXPECT_EQ(c.GetFloat(1), 12.5);
    // The descriptor has no decimals, so the number is held as an integer.
    EXPECT_EQ(c.GetStorageType(2), stInt64);
    EXPECT_EQ(c.GetInt64(2), -3);
    EXPECT_TRUE(c.GetBoolean(3));
    EXPECT_EQ(c.GetJulianDate(4), static_cast<double>(EncodeJulianDay(2024, 2, 29)));
    EXPECT_EQ(c.GetStorageType(5), stUnknown);  // memo: not read
    ASSERT_TRUE(c.Fetch());
    EXPECT_TRUE(c.IsNull(0));
    EXPECT_EQ(c.GetFloat(1), -1.5);
    EXPECT_TRUE(c.IsNull(2));
    EXPECT_FALSE(c.GetBoolean(3));
    EXPECT_TRUE(c.IsNull(4));
    EXPECT_FALSE(c.Fetch());
    EXPECT_TRUE(c.Done);
}

// Writes the lowest bytes of v, the most significant of them first: 5 in 4 bytes gives 00 00 00
// 05. Bits above the given width are dropped.
std::string BigEndian(uint64_t v, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// dBase 7 binary fields: integers with the top bit inverted, doubles ordered as unsigned bytes.
TEST(DbfCursor, ReadsDBase7BinaryFields) {
    TScratchFolder dir;
    const struct {
        const char* name;
        char type;
        uint8_t size;
    } fields[] = {{"COUNT", 'I', 4}, {"VALUE", 'O', 8}, {"LABEL", 'C', 3}};
    TDbfHeader h{};
    h.VerDBF = 4;
    h.RecordCount = 3;
    // A dBase 7 header has 36 more bytes before the descriptors, which are 48 bytes long here, so
    // the size is 32 + 36 + 144 + 1 = 213.
    h.FullHdrSize = 32 + 36 + 48 * 3 + 1;
    h.RecordSize = 1 + 4 + 8 + 3;
    std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
    bytes += std::string(36, '\0');
    for (const auto& f : fields) {
        TDbf7FieldDesc d{};
        std::strncpy(d.FieldName, f.name, 31);
        d.FieldType = f.type;
        d.FieldSize = f.size;
        bytes.append(reinterpret_cast<const char*>(&d), sizeof d);
    }
    bytes += '\x0D';
    // A positive value gets its top bit set, so the leading bytes of 2.5 go from 40 04 to C0 04. A
    // negative one is inverted whole, which clears the top bit and puts larger magnitudes lower.
    auto dbl = [](double v) {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        return v >= 0 ? bits | 0x8000000000000000ull : ~bits;
    };
    // Inverting the top bit makes 5 into 0x80000005 and, in the next record, -1 into 0x7FFFFFFF,
    // so -1 sorts before 5.
    bytes += " " + BigEndian(5u ^ 0x80000000u, 4) + BigEndian(dbl(2.5), 8) + "abc";
    bytes += " " + BigEndian(static_cast<uint32_t>(-1) ^ 0x80000000u, 4) + BigEndian(dbl(-1e10), 8) + "x  ";
    // Zero bytes mean null in both binary fields. They cannot be mistaken for the number 0, which
    // is stored with its top bit set.
    bytes += " " + std::string(12, '\0') + "   ";
    WriteFile(dir.Path("d7.dbf"), bytes);
    TDbfCursor c(dir.Path("d7.dbf"), fmOpenRead);
    EXPECT_EQ(c.Version, TXBaseVersion::xBaseVII);
    ASSERT_EQ(c.ColumnCount(), 3);
    EXPECT_EQ(c.Columns()[0]->Name, "COUNT");
    EXPECT_EQ(c.Columns()[1]->ColumnType, ctFloat);
    ASSERT_TRUE(c.Fetch());
    EXPECT_EQ(c.GetInt64(0), 5);
    EXPECT_EQ(c.GetFloat(1), 2.5);
    EXPECT_EQ(c.GetText(2), "abc");
    ASSERT_TRUE(c.Fetch());
    EXPECT_EQ(c.GetInt64(0), -1);
    EXPECT_EQ(c.GetFloat(1), -1e10);
    EXPECT_EQ(c.GetText(2), "x");
    ASSERT_TRUE(c.Fetch());
    EXPECT_TRUE(c.IsNull(0));
    EXPECT_TRUE(c.IsNull(1));
    EXPECT_TRUE(c.IsNull(2));
    EXPECT_FALSE(c.Fetch());
    // Writing a dBase 7 table is refused.
    TDbfCursor w(dir.Path("new.dbf"), fmCreate);
    w.Version = TXBaseVersion::xBaseVII;
    w.SetParamCount(1);
    EXPECT_ANY_THROW(w.New());
    w.Version = TXBaseVersion::xBaseIII;
}

// A number is never cut to its field: written with the field's decimals when they hold it
// exactly, else in its shortest exact form, and a form wider than the field is an overflow
// that names the width it needs.
TEST(DbfCursor, NumbersAreNeverCut) {
    TScratchFolder dir;
    TDbfCursor w(dir.Path("n.dbf"), fmCreate);
    w.SetParamCount(1);
    w.Params()[0]->Name = "v";
    w.Params()[0]->ColumnType = ctFloat;
    w.Params()[0]->MaxLength = 8;
    w.Params()[0]->Precision = 2;
    w.New();
    w.SetFloat(0, 2.5);
    w.Append();
    try {
        // Two decimals would turn this into 3.14, so the shortest exact form is needed: one digit,
        // the point and 14 decimals, 16 characters for a field of 8.
        w.SetFloat(0, 3.14159265358979);
        ADD_FAILURE() << "no overflow";
    } catch (const EDBFOverflow& e) {
        EXPECT_EQ(e.FieldIdx, 0);
        EXPECT_EQ(e.Width, 16);
        w.Repack(e.FieldIdx, e.Width);
    }
    // Repack only widens the field; the value that failed has to be set again.
    w.SetFloat(0, 3.14159265358979);
    w.Append();
    w.Close();
    EXPECT_EQ(w.DbfFields[0].FieldSize, 16);
    EXPECT_EQ(w.DbfFields[0].FieldPrecision, 2);
    // Both records are 1 + 16 = 17 bytes long, which makes the last 34 bytes of the file. The 13
    // blanks are the first record's flag and the 12 that pad 2.50 to 16, so Repack has moved the
    // older record to the new width too.
    const std::string bytes = FileText(dir.Path("n.dbf"));
    // each record: the flag byte, then the field right-aligned
    EXPECT_EQ(bytes.substr(bytes.size() - 34), std::string(13, ' ') + "2.50 3.14159265358979");
    TDbfCursor r(dir.Path("n.dbf"), fmOpenRead);
    ASSERT_TRUE(r.Fetch());
    ASSERT_TRUE(r.Fetch());
    EXPECT_EQ(r.GetFloat(0), 3.14159265358979);
}

TEST(DbfCursor, DamagedFilesEndInClearErrors) {
    TScratchFolder dir;
    // 65 bytes of header and three records of 5 bytes make 80. The cuts at 20 and 40 fall inside
    // the header and inside the only descriptor.
    const std::string good = MakeDbf({{"A", 'N', 4, 0}}, {"   1", "   2", "   3"}, 3);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case bad[] = {
        {"truncated header", good.substr(0, 20)},
        {"truncated descriptors", good.substr(0, 40)},
        {"not a dBase version", MakeDbf({{"A", 'N', 4, 0}}, {"   1"}, 1, "", 0x41)},
        {"fields wider than the record", [&] {
             std::string b = good;
             b[10] = 2;  // RecordSize 2, field width 4
             return b;
         }()},
        {"zero header size", [&] {
             std::string b = good;
             b[8] = b[9] = 0;
             return b;
         }()},
    };
    for (const Case& k : bad) {
        SCOPED_TRACE(k.what);
        WriteFile(dir.Path("bad.dbf"), k.bytes);
        // The constructor has to refuse the file before any row is asked for, with the same
        // message for every case in the table.
        try {
            TDbfCursor c(dir.Path("bad.dbf"), fmOpenRead);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), dir.Path("bad.dbf") + " is not a valid DBase file");
        }
    }
    // Records missing at the end: the rows that are whole, then the end, with a warning.
    WriteFile(dir.Path("short.dbf"), good.substr(0, good.size() - 3));
    // 77 of the 80 bytes are left: the header, two whole records and 2 bytes of the third. Unlike
    // the files above, this one still has to open.
    TDbfCursor c(dir.Path("short.dbf"), fmOpenRead);
    int rows = 0;
    while (c.Fetch()) ++rows;
    EXPECT_EQ(rows, 2);
    EXPECT_FALSE(c.FetchRow(2));
    // One warning is expected, though the loop and FetchRow both ran into the missing record.
    EXPECT_EQ(c.TakeWarnings(), std::vector<std::string>{dir.Path("short.dbf") +
                                                         " ends after record 2 of the 3 its header lists; the "
                                                         "records after it are missing"});
}

TEST(DbfCursor, WriterLayoutAndOverflowRepack) {
    TScratchFolder dir;
    const std::string path = dir.Path("w.dbf");
    {
        TDbfCursor w(path, fmCreate);
        w.SetParamCount(6);
        const struct {
            const char* name;
            TColumnType type;
            int len, prec;
        } params[] = {{"VERY_LONG_NAME", ctInteger, 5, 0}, {"VERY_LONG_NAME", ctText, 0, 0},
                      {"f", ctFloat, 10, 3}, {"g", ctFloat, 0, 0}, {"d", ctDateTime, 0, 0},
                      {"b", ctBoolean, 0, 0}};
        for (int i = 0; i < 6; ++i) {
            w.Params()[i]->Name = params[i].name;
            w.Params()[i]->ColumnType = params[i].type;
            w.Params()[i]->MaxLength = params[i].len;
            w.Params()[i]->Precision = params[i].prec;
        }
        w.New();
        EXPECT_EQ(w.Params()[0]->Name, "VERY_LONG_");
        // Cut to 10 characters, both names would be VERY_LONG_. The second gives up its last
        // character for the number, so it stays within 10.
        EXPECT_EQ(w.Params()[1]->Name, "VERY_LONG2");
        EXPECT_EQ(w.DbfFields[0].FieldSize, 5);
        // A param without a length gets a default: 254 for text, and 18 with 8 decimals for a
        // float.
        EXPECT_EQ(w.DbfFields[1].FieldSize, 254);
        EXPECT_EQ(w.DbfFields[2].FieldSize, 10);
        EXPECT_EQ(w.DbfFields[2].FieldPrecision, 3);
        EXPECT_EQ(w.DbfFields[3].FieldSize, 18);
        EXPECT_EQ(w.DbfFields[3].FieldPrecision, 8);
        const double day = EncodeJulianDay(2024, 2, 29);
        w.SetRow({1, "Zürich", 3.142, 2.5, TConstArg(FloatValue(day).FloatVal), true});
        w.Append();
        // Five nulls and a false. A logical field that is false holds a value, so GDAL prints F
        // for it below and not an empty text.
        w.SetRow({TConstArg(nullptr), TConstArg(nullptr), TConstArg(nullptr), TConstArg(nullptr),
                  TConstArg(nullptr), false});
        w.Append();
        try {
            w.SetInt64(0, 123456);
            ADD_FAILURE() << "no overflow";
        } catch (const EDBFOverflow& e) {
            EXPECT_EQ(e.FieldIdx, 0);
            EXPECT_STREQ(e.what(), "Numeric overflow writing to DBF field VERY_LONG_, value 123456");
            // a whole number field grows to the 18 digits of 64-bit integers at once
            EXPECT_EQ(e.Width, 18);
            // Two records are in the file by now, so Repack has to rewrite them at the new width
            // before the third is added.
            w.Repack(e.FieldIdx, e.Width);
        }
        // it stays a number field, and the file was replaced whole
        EXPECT_EQ(w.DbfFields[0].FieldType, 'N');
        EXPECT_EQ(w.DbfFields[0].FieldSize, 18);
        // The new version is written beside the old file and then takes its place, so no .new file
        // may be left over.
        EXPECT_FALSE(std::filesystem::exists(path + ".new"));
        w.SetRow({123456, "x", 1.0, 2.0, TConstArg(nullptr), false});
        w.Append();
        w.Close();
    }
    TDbfCursor r(path, fmOpenRead);
    r.Encoding = TDbfEncoding::deUTF8;
    EXPECT_EQ(r.RowCount, 3);
    ASSERT_TRUE(r.Fetch());
    EXPECT_EQ(r.GetText(0), "1");
    EXPECT_EQ(r.GetText(1), "Zürich");
    EXPECT_EQ(r.GetFloat(2), 3.142);
    EXPECT_EQ(DateDigits(r.GetJulianDate(4)), "20240229");
    EXPECT_TRUE(r.GetBoolean(5));
    ASSERT_TRUE(r.Fetch());
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(r.IsNull(i)) << i;
    ASSERT_TRUE(r.Fetch());
    EXPECT_EQ(r.GetText(0), "123456");

    // GDAL reads our file the same (text is UTF-8).
    if (std::system("/usr/bin/python3 -c 'import osgeo.ogr' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-gdal is missing (scripts/install-deps installs it)";
    const std::string cmd = "SHAPE_ENCODING=UTF-8 /usr/bin/python3 '" + DbfDir + "expected_from_gdal.py' '" + path + "' 2>&1";
    const std::string out = CommandOutput(cmd);
    // Numbers show the decimals of their fields: 2.5 in g, which has 8, is printed 2.50000000, and
    // 1.0 in f, which has 3, is 1.000.
    EXPECT_EQ(out,
              "VERY_LONG_\tVERY_LONG2\tf\tg\td\tb\n"
              "1\tZürich\t3.142\t2.50000000\t20240229\tT\n"
              "\t\t\t\t\tF\n"
              "123456\tx\t1.000\t2.00000000\t\tF\n");
}

TEST(DbfCursor, CopiesFromAnotherCursor) {
    TScratchFolder dir;
    TMemoryCursor src({{"id", ctInteger}, {"name", ctText}},
                      {{IntValue(7), TextValue("seven")}, {IntValue(8), NullValue()}});
    {
        TDbfCursor w(dir.Path("c.dbf"), fmCreate);
        // Takes the columns over from src, so it has to come before New, which lays out the fields
        // from the params.
        w.AssignParams(src);
        w.New();
        w.CopyFrom(src);
    }  // the destructor finishes the header
    TDbfCursor r(dir.Path("c.dbf"), fmOpenRead);
    ASSERT_TRUE(r.Fetch());
    EXPECT_EQ(r.GetInt64(0), 7);
    EXPECT_EQ(r.GetText(1), "seven");
    ASSERT_TRUE(r.Fetch());
    EXPECT_TRUE(r.IsNull(1));
    EXPECT_FALSE(r.Fetch());
}

// The code page of a file: named by its .cpg beside it, else by the language driver byte.
TEST(DbfCodePages, NamesOfCpgFilesAndLanguageDrivers) {
    // Case, line ends, prefixes and a missing dash are evened out into one name per code page.
    // LDID/201 names a language driver: 201 is 0xC9, which the next table maps to CP1251 as well.
    const std::pair<const char*, const char*> cpg[] = {
        {"UTF-8", "UTF-8"},         {"utf8\r\n", "UTF-8"},      {"1251", "CP1251"},       {"ANSI 1252", "CP1252"},
        {"ANSI", "CP1252"},         {"88591", "ISO-8859-1"},    {"ISO 8859-2", "ISO-8859-2"}, {"8859_15", "ISO-8859-15"},
        {"CP866", "CP866"},         {"windows-1250", "CP1250"}, {"OEM", "CP437"},         {"65001", "UTF-8"},
        {"KOI8-R", "KOI8-R"},       {"LDID/201", "CP1251"},     {"", ""},
    };
    for (const auto& [text, name] : cpg) EXPECT_EQ(CodePageOfCpg(text), name) << text;
    // Some drivers share a code page, such as 0x03 and 0x57, so the way back has to pick one:
    // CP1252 gives 0x03. A driver that names no page gives an empty text.
    const std::pair<uint8_t, const char*> drivers[] = {
        {0x00, ""}, {0x03, "CP1252"}, {0x57, "CP1252"}, {0x26, "CP866"}, {0x65, "CP866"},
        {0xC9, "CP1251"}, {0x13, "CP932"}, {0x4D, "CP936"}, {0x04, "MACINTOSH"}, {0xFF, ""},
    };
    for (const auto& [driver, name] : drivers) EXPECT_EQ(CodePageOfLanguageDriver(driver), name) << int(driver);
    EXPECT_EQ(LanguageDriverOfCodePage("CP1252"), 0x03);
    EXPECT_EQ(LanguageDriverOfCodePage("CP1251"), 0xC9);
    EXPECT_EQ(LanguageDriverOfCodePage("UTF-8"), 0);
}

// A written file says how its text is written, by a .cpg and, where one names the code page, by
// the language driver byte: GDAL reads it back without being told.
TEST(DbfCursor, DeclaresTheCodePageItWrites) {
    TScratchFolder dir;
    struct Case {
        TDbfEncoding encoding;
        std::string cpg;
        uint8_t driver;
        std::string stored;
    };
    // The euro sign is three bytes in UTF-8 and the single byte 0x80 in code page 1252, so the
    // stored bytes show which one was used.
    const Case cases[] = {{TDbfEncoding::deUTF8, "UTF-8", 0, "\xE2\x82\xACuro"},
                          {TDbfEncoding::deANSI, "1252", 0x03, "\x80uro"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.cpg);
        const std::string path = dir.Path("cp" + k.cpg + ".dbf");
        {
            TDbfCursor w(path, fmCreate);
            w.Encoding = k.encoding;
            w.SetParamCount(1);
            w.Params()[0]->Name = "name";
            w.Params()[0]->ColumnType = ctText;
            w.Params()[0]->MaxLength = 10;
            w.New();
            w.SetText(0, "€uro");
            w.Append();
        }
        const std::string bytes = FileText(path);
        EXPECT_EQ(static_cast<uint8_t>(bytes[29]), k.driver);
        // The only field is 10 wide and ends the only record, so the last 10 bytes of the file are
        // its text and padding.
        EXPECT_EQ(bytes.substr(bytes.size() - 10, k.stored.size()), k.stored);
        EXPECT_EQ(FileText(dir.Path("cp" + k.cpg + ".cpg")), k.cpg);
        // Encoding is not set here, so the reader has to learn the code page from the files
        // themselves.
        TDbfCursor r(path, fmOpenRead);
        ASSERT_TRUE(r.Fetch());
        EXPECT_EQ(r.GetText(0), "€uro");
        EXPECT_NE(CommandOutput("ogrinfo -al -q '" + path + "'").find("name (String) = €uro"), std::string::npos);
    }
}

// Records flagged deleted are no rows; values that are no number, logical or date read as null
// and leave a warning naming file, record and field; alike names stay apart, case ignored.
TEST(DbfCursor, DeletedRecordsAndDamagedValues) {
    TScratchFolder dir;
    const std::string bytes = MakeDbf({{"NAME", 'C', 3, 0}, {"name", 'N', 4, 0}, {"L", 'L', 1, 0}, {"D", 'D', 8, 0}},
                                      {"abc  +5Y20240229", "del   1T20240101", "xyz abcy20230230", "   -3.0n        "},
                                      4);
    std::string file = bytes;
    // the second record flagged deleted
    file[file.size() - 3 * 17] = '*';
    WriteFile(dir.Path("v.dbf"), file);
    TDbfCursor c(dir.Path("v.dbf"), fmOpenRead);
    EXPECT_EQ(c.Columns()[1]->Name, "name2");
    std::vector<std::string> rows;
    while (c.Fetch()) {
        std::string row;
        for (int i = 0; i < c.ColumnCount(); ++i) row += (c.IsNull(i) ? std::string("null") : c.GetText(i)) + "|";
        rows.push_back(row);
    }
    // A date without a time is a whole Julian day, which is noon, hence 12:00:00. Logical values
    // read as 1 and 0, and -3.0 in a field without decimals as -3.
    EXPECT_EQ(rows, (std::vector<std::string>{"abc|5|1|2024-02-29 12:00:00|", "xyz|null|1|null|", "null|-3|0|null|"}));
    // Record 3 is its place in the file, counted from 1 with the deleted record included. The
    // blank name and date of the last record are null too but give no warning, since blank is the
    // normal form of null.
    EXPECT_EQ(c.TakeWarnings(), (std::vector<std::string>{
                                    dir.Path("v.dbf") + ", record 3, field name2: \"abc\" is not a number; read as null",
                                    dir.Path("v.dbf") + ", record 3, field D: \"20230230\" is not a date; read as null"}));
    // FetchRow counts from 0, so row 1 is the second record.
    EXPECT_FALSE(c.FetchRow(1)) << "a deleted record is no row";
}

}  // namespace
}  // namespace tarvik
