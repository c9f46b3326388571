// The shapefile cursor against files written by ogr2ogr (tests/fixtures/formats, made by
// make-fixtures.sh), damaged copies of them, and files it writes itself read back by ogrinfo.
#include "formats/ShpCursor.h"
#include "formats/FormatsTestSupport.h"
#include "geometry/WKB.h"
#include "platform/rtl/Classes.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

using formats_test::Fixtures;

// Checks TShpCursor in both directions: reading shapefiles row by row, and writing new ones
// through fields, New, geometry, values and Append. The tests turn rows into strings with ReadAll,
// such as "A|Alpha|1000|POINT (1 2)", so that whole files compare as vectors. Tests that damage or
// remove files work on copies in the scratch folder, which leaves the fixtures unchanged. What the
// cursor writes is read back by ogrinfo, by a second cursor or by both, after the writing cursor
// has closed.
class ShpCursorTest : public ::testing::Test {
protected:
    // Copies the fixture's files into the test folder; the .shp path.
    std::string Copy(const std::string& base) {
        // Companion files are optional: one the fixture lacks is skipped. copy_file throws when
        // the target exists, so a base name can be copied only once into a folder that is not
        // emptied in between.
        for (const char* ext : {".shp", ".shx", ".dbf", ".cpg"}) {
            const fs::path from = Fixtures / (base + ext);
            if (fs::exists(from)) fs::copy_file(from, Dir / (base + ext));
        }
        return (Dir / (base + ".shp")).string();
    }
    // Opening for input and output together keeps the old content, where output alone would
    // truncate the file. The bytes replace those at the offset, so a patch inside the file leaves
    // its length as it was.
    static void Patch(const std::string& file, std::streamoff at, const std::vector<unsigned char>& bytes) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(at);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Every row: the attribute texts joined by "|" and the geometry as WKT.
    static std::vector<std::string> ReadAll(TShpCursor& c) {
        std::vector<std::string> rows;
        TWKBFeature f;
        // SHAPE is the last column, so its index is also the number of attribute columns. Without
        // a .dbf it is 0 and a row is the geometry text alone.
        const int shape = c.GetColumnIndex("SHAPE");
        while (c.Fetch()) {
            std::string row;
            for (int i = 0; i < shape; ++i) row += (c.IsNull(i) ? std::string("null") : c.GetText(i)) + "|";
            int32_t len = 0;
            const void* bytes = c.GetBytes(shape, len);
            // One feature object serves all rows. It is cleared first so that a null record, for
            // which GetBytes gives no bytes, prints as EMPTY instead of repeating the shape of the
            // row before.
            f.Clear();
            if (bytes) {
                TBytesStream s(std::vector<uint8_t>(static_cast<const uint8_t*>(bytes),
                                                    static_cast<const uint8_t*>(bytes) + len));
                f.LoadFromShp(s, len);
            }
            rows.push_back(row + (f.CoordinateCount ? Compact(f.GetWKT()) : std::string("EMPTY")));
        }
        return rows;
    }
    static void AddField(TShpCursor& c, const std::string& name, TColumnType type, int32_t width) {
        TDataColumn col(nullptr);
        col.Name = name;
        col.ColumnType = type;
        col.MaxLength = width;
        c.AddParam(col);
    }
    // Our WKT with ogrinfo's spacing: no blank after a comma.
    static std::string Compact(std::string wkt) {
        // "1 1, 2 2" becomes "1 1,2 2". The search resumes at the comma just handled, so a second
        // blank behind it would go too.
        for (size_t at = 0; (at = wkt.find(", ", at)) != std::string::npos;) wkt.erase(at + 1, 1);
        return wkt;
    }
    // Must stay declared before Dir: members are initialised in order of declaration, and Dir
    // takes its path from Scratch.
    TScratchFolder Scratch{"tarvik-shp"};
    fs::path Dir = Scratch.Folder();
};

TEST_F(ShpCursorTest, ReadsWhatOgrWrote) {
    struct Case {
        std::string base;
        std::vector<std::string> columns;
        std::vector<std::string> rows;
    };
    // Dates are read as noon of their day, hence the 12:00:00, and attributes without a value as
    // null. A record without a shape still counts as a row.
    const std::vector<Case> cases = {
        {"mixed",
         {"id", "name", "value", "when", "flag", "SHAPE"},
         {"1|Åland|1.5|2024-02-29 12:00:00|1|POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,2 4,4 4,4 2,2 2))",
          "2|Straße|-2.25|null|0|MULTIPOLYGON (((20 0,30 0,30 5,20 0)),((40 0,50 0,50 5,40 0)))",
          "3|null|null|1999-12-31 12:00:00|null|EMPTY"}},
        {"cities",
         {"code", "name", "pop", "SHAPE"},
         // a multipoint record of one point is kept as a point
         {"A|Alpha|1000|POINT (1 2)", "B|Beta|2000000|POINT (-3.5 4.25)", "C|Gamma|3|MULTIPOINT (5 6,7 8)"}},
        {"lines_z",
         {"name", "SHAPE"},
         {"a|LINESTRING Z (0 0 1,1 1 2,2 0 3)", "b|MULTILINESTRING Z ((0 0 1,0 1 1),(5 5 2,6 6 2))"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.base);
        TShpCursor c((Fixtures / (k.base + ".shp")).string(), fmOpenRead);
        std::vector<std::string> names;
        for (int i = 0; i < c.ColumnCount(); ++i) names.push_back(c.Columns()[i]->Name);
        EXPECT_EQ(names, k.columns);
        EXPECT_EQ(c.Columns()[c.ColumnCount() - 1]->ColumnType, ctGeometry);
        EXPECT_EQ(ReadAll(c), k.rows);
        EXPECT_EQ(c.RowCount, static_cast<int64_t>(k.rows.size()));
        // ReadAll has left the cursor behind the last row, so a second full read gives the same
        // rows only if Reset goes back to before the first.
        c.Reset();
        EXPECT_EQ(ReadAll(c), k.rows) << "after Reset";
        // Rows are numbered from 0, and the jump here goes backwards from the end of the file. The
        // expected value is the text before the first bar, "1" for mixed.
        EXPECT_TRUE(c.FetchRow(0));
        EXPECT_EQ(c.GetText(0), k.rows[0].substr(0, k.rows[0].find('|')));
    }
}

// A .dbf that names no code page (no .cpg, no language driver) is read as UTF-8 when all its
// text is UTF-8 beyond ASCII, as GDAL reads it; else as Windows-1252. GDAL writes the date of
// the year 1 as the number 10101.
TEST_F(ShpCursorTest, UnnamedCodePageAndEarlyDates) {
    for (const char* ext : {".shp", ".shx", ".dbf"})
        fs::copy_file(Fixtures / "exchange" / (std::string("utf8_nocpg") + ext), Dir / (std::string("utf8") + ext));
    const std::string western = Copy("cp1252");
    fs::remove(Dir / "cp1252.cpg");
    // Byte 29 of a .dbf header holds the language driver, and 0 names none. With the .cpg removed
    // as well, only the text itself can tell the encoding.
    Patch((Dir / "cp1252.dbf").string(), 29, {0});
    struct Case {
        std::string shp;
        std::vector<std::string> rows;
    };
    // Both files hold a euro sign, expected here as UTF-8. In Windows-1252 it is the single byte
    // 0x80, which cannot begin a UTF-8 sequence, so the second file fails the UTF-8 test and takes
    // the fallback.
    const Case cases[] = {
        {(Dir / "utf8.shp").string(),
         {"1|T\xC3\xA4nav \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xE2\x82\xAC|0001-01-01|POINT (1 2)",
          "2|plain|2024-02-29|POINT (3 4)"}},
        {western,
         {"1|\xE2\x82\xACuro \xE2\x80\x9Cquoted\xE2\x80\x9D caf\xC3\xA9|POINT (1 2)",
          "2|\xC5\x92uvre \xE2\x80\x93 na\xC3\xAFve|POINT (3 4)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shp);
        TShpCursor cursor(c.shp, fmOpenRead);
        std::vector<std::string> rows = ReadAll(cursor);
        // dates as the day alone
        for (std::string& row : rows)
            if (const size_t at = row.find(" 12:00:00"); at != std::string::npos) row.erase(at, 9);
        EXPECT_EQ(rows, c.rows);
        // Working out the code page from the text is normal reading and must not raise a warning.
        EXPECT_TRUE(cursor.TakeWarnings().empty());
    }
    const std::string info = formats_test::OgrInfo((Dir / "utf8.shp").string());
    EXPECT_NE(info.find("name (String) = T\xC3\xA4nav \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xE2\x82\xAC"), std::string::npos) << info;
    EXPECT_NE(info.find("day (Date) = 0001/01/01"), std::string::npos) << info;
}

TEST_F(ShpCursorTest, ReadsWithoutIndexOrAttributes) {
    const std::string shp = Copy("cities");
    fs::remove(Dir / "cities.shx");
    {
        // The block closes the cursor before the .dbf is deleted below. With the .shx gone, the
        // places of the records can come only from the .shp itself.
        TShpCursor c(shp, fmOpenRead);
        EXPECT_EQ(ReadAll(c).size(), 3u);
    }
    fs::remove(Dir / "cities.dbf");
    TShpCursor c(shp, fmOpenRead);
    // Without a .dbf the geometry is the only column left, and the rows are still counted from the
    // main file.
    ASSERT_EQ(c.ColumnCount(), 1);
    EXPECT_EQ(ReadAll(c), (std::vector<std::string>{"POINT (1 2)", "POINT (-3.5 4.25)", "MULTIPOINT (5 6,7 8)"}));
}

TEST_F(ShpCursorTest, DamagedFilesGiveClearErrors) {
    struct Case {
        std::string what;
        std::function<void(const std::string& shp)> damage;
        std::string message;  // a part of the error text
        bool onOpen;
    };
    // The offsets follow the 100-byte main header. The file code at byte 0 is big-endian, so 0x27
    // 0x05 is 9989; the shape type at byte 32 is little-endian, so 31 goes first. Cutting the file
    // to 60 bytes leaves an incomplete header. These three must fail in the constructor, the
    // others only once rows are read.
    const std::vector<Case> cases = {
        {"file code 9989", [](const std::string& shp) { Patch(shp, 0, {0, 0, 0x27, 0x05}); },
         "is not a valid shape file.\r\nInvalid file id: 9989", true},
        {"multipatch", [](const std::string& shp) { Patch(shp, 32, {31, 0, 0, 0}); }, "Invalid shape type (31)", true},
        {"shorter than its header", [](const std::string& shp) { fs::resize_file(shp, 60); },
         "shorter than its header", true},
        {"truncated .shp", [](const std::string& shp) { fs::resize_file(shp, fs::file_size(shp) - 20); },
         "longer than the rest of the main file", false},
        {".shx past the end",
         [](const std::string& shp) {
             // Index entries are 8 bytes behind a 100-byte header, so this is the offset of the
             // second record. It is big-endian and counts 16-bit words: 0x00100000 is 1,048,576
             // words, or 2 MiB into the file.
             Patch(fs::path(shp).replace_extension(".shx").string(), 100 + 8, {0, 0x10, 0, 0});
         },
         "points past the end of the main file", false},
        {"wrong part count",
         [](const std::string& shp) {
             // first record: header 8, type 4, box 32, then NumParts
             Patch(shp, 100 + 8 + 36, {0xff, 0xff, 0, 0});
         },
         "", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The previous case left a damaged copy of the same name, and Copy cannot overwrite it.
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        const std::string shp = Copy("mixed");
        k.damage(shp);
        try {
            TShpCursor c(shp, fmOpenRead);
            // Reached only when the constructor accepted the file, which is an error for the cases
            // that must fail on opening.
            EXPECT_FALSE(k.onOpen) << "opened";
            ReadAll(c);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            // An empty message is found at position 0 of any text, so the wrong part count only
            // has to raise an Exception, whatever it says.
            EXPECT_NE(std::string(e.Message()).find(k.message), std::string::npos) << e.Message();
        }
    }
    // 9990 is still a shapefile
    const std::string shp = Copy("cities");
    // 0x2706 is 9990, one more than the code refused above, so the two together pin the lowest
    // code accepted.
    Patch(shp, 0, {0, 0, 0x27, 0x06});
    TShpCursor c(shp, fmOpenRead);
    EXPECT_EQ(ReadAll(c).size(), 3u);
}

TEST_F(ShpCursorTest, WritesFilesOgrReads) {
    const std::string shp = (Dir / "roads.shp").string();
    {
        TShpCursor c(shp, fmCreate);
        AddField(c, "name", ctText, 20);
        AddField(c, "n", ctInteger, 5);
        c.New();
        TWKBFeature f;
        auto add = [&](const std::string& wkt, const std::string& name, int n) {
            f.Clear();
            if (!wkt.empty()) f.LoadFromWKT(wkt);
            c.SetGeometry(wkt.empty() ? nullptr : &f);
            auto values = [&] {
                c.SetText(0, name);
                c.SetInteger(1, n);
            };
            // The column n is 5 wide and 123456 needs 6 digits, so setting it throws with the
            // field and the width it needs. After Repack both values are set again, and only then
            // is the row appended, so the row is written once.
            try {
                values();
            } catch (const EDBFOverflow& e) {
                // the field is widened, staying a number, in a rebuilt .dbf of that file
                c.Repack(e.FieldIdx, e.Width);
                values();
            }
            c.Append();
        };
        add("POINT (1 2)", "p1", 1);
        add("LINESTRING (0 0,5 5)", "road", 2);
        add("", "nothing", 3);
        add("POINT (3 4)", "p2", 123456);
        // an outer ring given counter-clockwise, its hole clockwise
        add("POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,2 4,4 4,4 2,2 2))", "field", 5);
        // Closed before ogrinfo opens the files from another process.
        c.Close();
    }
    // Points, lines and polygons cannot share a shapefile, so the name given only serves as a stem
    // for roads_points, roads_lines and roads_polygons.
    EXPECT_FALSE(fs::exists(shp));
    const std::string points = formats_test::OgrInfo((Dir / "roads_points.shp").string());
    EXPECT_NE(points.find("name (String) = p1"), std::string::npos) << points;
    EXPECT_NE(points.find("POINT (3 4)"), std::string::npos) << points;
    EXPECT_NE(points.find("n (Integer64) = 3"), std::string::npos) << "a null record stays in the first file";
    EXPECT_NE(points.find("n (Integer64) = 123456"), std::string::npos) << points;
    // The line end matters: without it "= 1" would also be found in the 123456 of the later row.
    EXPECT_NE(points.find("n (Integer64) = 1\n"), std::string::npos) << "rows before the overflow are kept";
    const std::string lines = formats_test::OgrInfo((Dir / "roads_lines.shp").string());
    EXPECT_NE(lines.find("LINESTRING (0 0,5 5)"), std::string::npos) << lines;
    const std::string polys = formats_test::OgrInfo((Dir / "roads_polygons.shp").string());
    // ogrinfo reports shapefile rings as stored: outer clockwise, hole counter-clockwise
    EXPECT_NE(polys.find("POLYGON ((0 0,0 10,10 10,10 0,0 0),(2 2,4 2,4 4,2 4,2 2))"), std::string::npos)
        << polys;
    // .shx length in words: 50 + 4 per record (three records in the points file)
    std::ifstream shx(Dir / "roads_points.shx", std::ios::binary);
    // The file length stands big-endian in bytes 24 to 27, so the first 28 bytes are enough. The
    // records are p1, the null one and p2, which makes 62 words.
    unsigned char h[28];
    shx.read(reinterpret_cast<char*>(h), 28);
    EXPECT_EQ((h[24] << 24) | (h[25] << 16) | (h[26] << 8) | h[27], 50 + 4 * 3);
}

TEST_F(ShpCursorTest, OnlyNullGeometriesMakeOneFileOfTypeZero) {
    const std::string shp = (Dir / "empty.shp").string();
    {
        TShpCursor c(shp, fmCreate);
        AddField(c, "a", ctInteger, 0);
        c.New();
        for (int i = 0; i < 2; ++i) {
            c.SetGeometry(nullptr);
            c.SetInteger(0, i);
            c.Append();
        }
    }
    // No shape ever decided a type, so the file keeps the plain name without a suffix such as
    // _points.
    TShpCursor c(shp, fmOpenRead);
    EXPECT_EQ(c.ShpHeader.ShapeType, 0);
    EXPECT_EQ(ReadAll(c), (std::vector<std::string>{"0|EMPTY", "1|EMPTY"}));
}

// All records of a file share the header's type: a record lacking the file's Z or M gets zeros
// or no-data values (which read as no M), one needing more turns the records before it into
// the wider type, and a multipoint turns a file of points into one of multipoints.
TEST_F(ShpCursorTest, RecordsShareTheFileType) {
    struct Case {
        std::vector<std::string> written;
        std::string type;  // the header's, as ogrinfo names the layer's geometry
        std::vector<std::string> read;
    };
    // In the fourth case the multipoint turns the stored point into a multipoint of one, then the
    // Z point gives the earlier records a Z of 0. Records of one point still read as points, so
    // row 1 comes back as POINT Z (1 2 0). An empty type skips the ogrinfo check of the header.
    const std::vector<Case> cases = {
        {{"LINESTRING (0 0,1 1)", "LINESTRING Z (0 0 1,1 1 2)"},
         "3D Line String",
         {"1|LINESTRING Z (0 0 0,1 1 0)", "2|LINESTRING Z (0 0 1,1 1 2)"}},
        {{"LINESTRING Z (0 0 1,1 1 2)", "", "LINESTRING (0 0,1 1)"},
         "3D Line String",
         {"1|LINESTRING Z (0 0 1,1 1 2)", "2|EMPTY", "3|LINESTRING Z (0 0 0,1 1 0)"}},
        {{"POINT (4 5)", "POINT M (1 2 3)"}, "", {"1|POINT (4 5)", "2|POINT M (1 2 3)"}},
        {{"POINT (1 2)", "MULTIPOINT (3 4,5 6)", "POINT Z (7 8 9)"},
         "3D Multi Point",
         {"1|POINT Z (1 2 0)", "2|MULTIPOINT Z (3 4 0,5 6 0)", "3|POINT Z (7 8 9)"}},
        {{"POLYGON ZM ((5 5 1 2,6 5 1 2,6 6 1 2,5 5 1 2))", "POLYGON ((0 0,1 0,1 1,0 0))"},
         "3D Measured Polygon",
         {"1|POLYGON ZM ((5 5 1 2,6 5 1 2,6 6 1 2,5 5 1 2))", "2|POLYGON Z ((0 0 0,1 0 0,1 1 0,0 0 0))"}},
    };
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& k = cases[n];
        SCOPED_TRACE(k.written[0]);
        const std::string shp = (Dir / ("t" + std::to_string(n) + ".shp")).string();
        {
            TShpCursor c(shp, fmCreate);
            AddField(c, "n", ctInteger, 3);
            c.New();
            TWKBFeature f;
            int row = 0;
            for (const std::string& wkt : k.written) {
                f.Clear();
                if (!wkt.empty()) f.LoadFromWKT(wkt);
                c.SetGeometry(wkt.empty() ? nullptr : &f);
                // Numbers the rows from 1, which gives the "1|" that starts the expected text.
                c.SetInteger(0, ++row);
                c.Append();
            }
        }
        if (!k.type.empty()) {
            const std::string info = formats_test::OgrInfo(shp, false);
            // The line end makes the type match in full, so a longer name that begins the same
            // does not pass.
            EXPECT_NE(info.find("Geometry: " + k.type + "\n"), std::string::npos) << info;
        }
        TShpCursor c(shp, fmOpenRead);
        EXPECT_EQ(ReadAll(c), k.read);
    }
}

}  // namespace
}  // namespace tarvik
