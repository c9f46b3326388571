// The SQL builder's columns, ticks and statement, its hand-edit mode and what it stores; the
// preview counters; the viewers' texts and the remembered shapefile search.
#include "data/SQLConnection.h"
#include "dbmanager/ContentViewers.h"
#include "dbmanager/SQLBuilder.h"
#include "features/FeatureProjectFixture.h"
#include "project/MapDatabases.h"
#include "symbology/SQLSource.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik {
namespace {

// Checks how ticked columns, a table and a filter become a SELECT statement, and how hand-written
// text takes its place. The model needs its connection and table first; LoadColumns then fills the
// entries, and toggling them rebuilds the text until Override turns this off. Reset returns to
// generated text, and GetValues copies the outcome into a TSQL object. Two tests without the
// fixture cover plain text functions and a search memory that is static and so shared by its
// callers.
class SQLBuilderTest : public features_test::TFeatureProjectTest {
protected:
    void SetUp() override {
        TFeatureProjectTest::SetUp();
        Db = Project->ProjectDB();
        Db->Connect();
        Db->ExecSQL("CREATE TABLE parcels (id INTEGER, name VARCHAR(20), shape GEOMETRY)");
        Builder.Connection = Db->SQLConnection();
        Builder.Table = "parcels";
    }
    std::vector<bool> Ticks() const {
        std::vector<bool> ticks;
        for (const auto& c : Builder.Columns) ticks.push_back(c.Ticked);
        return ticks;
    }
    TMapDatabase* Db = nullptr;
    TSQLBuilderModel Builder;
};

TEST(PreviewCounterTest, CountsLimitsAndPages) {
    struct Case {
        int limit, offset, rows;
        std::string text;
        bool links;
    };
    // A first page below the limit gives a plain count; one that reaches it, as 1000 of 1000 does,
    // may have more behind it and shows the links. With an offset the text is a range, offset to
    // offset + rows: 2000 + 500 gives "Row 2000 to 2500", and the links stay even though the page
    // is short. A limit of -1 sets no bound, so 2500 rows are simply counted.
    for (const Case& k : std::vector<Case>{{1000, 0, 999, "999 row(s)", false},
                                           {1000, 0, 1000, "Limited to 1000 rows", true},
                                           {1000, 1000, 1000, "Row 1000 to 2000", true},
                                           {1000, 2000, 500, "Row 2000 to 2500", true},
                                           {-1, 0, 2500, "2500 row(s)", false}}) {
        const TPreviewCounter counter = PreviewCounter(k.limit, k.offset, k.rows);
        EXPECT_EQ(counter.Text, k.text);
        EXPECT_EQ(counter.LinksShown, k.links) << k.text;
    }
    EXPECT_EQ(PreviewLoad10000Caption(1000), "[Load first 10000]");
    EXPECT_EQ(PreviewLoad10000Caption(2000), "[Load next 10000]");
    EXPECT_EQ(PreviewLoad10000Offset(2000), 0);
    EXPECT_EQ(PreviewLoad10000Offset(11000), 11000);
}

TEST(ContentViewerTextTest, RowLabelsAndTheRememberedSearch) {
    // Reaching the limit proves only that there are this many rows, hence "At least".
    EXPECT_EQ(ContentRowCountText(1000, 1000), "At least 1000 rows");
    EXPECT_EQ(ContentRowCountText(1, 1000), "1 row");
    EXPECT_EQ(ContentRowCountText(12, 1000), "12 rows");
    // The row index counts from 0 and the label from 1, so 2 becomes "Row 3"; -1 means no
    // selection and leaves only the count.
    EXPECT_EQ(ContentSelectionText(2, 10), "Row 3 of 10 rows");
    EXPECT_EQ(ContentSelectionText(-1, 10), "10 rows");

    TShapefileSearchMemory::Confirm("/data/maps", "road*.shp");
    std::string root, pattern;
    // Both strings are empty at this point, so both are filled from the confirmed search.
    TShapefileSearchMemory::Fill(root, pattern);
    EXPECT_EQ(root, "/data/maps");
    EXPECT_EQ(pattern, "road*.shp");
    root = "/elsewhere";
    TShapefileSearchMemory::Fill(root, pattern);
    EXPECT_EQ(root, "/elsewhere") << "a filled edit keeps its text";
}

TEST_F(SQLBuilderTest, TicksAndTheGeneratedStatement) {
    Builder.LoadColumns(nullptr);
    // The star entry plus the table's three columns; there can be more, because a geometry column
    // may add a WKB entry.
    ASSERT_GE(Builder.Columns.size(), 4u);
    EXPECT_EQ(Builder.Columns[0].Text, "*");
    EXPECT_EQ(Builder.Columns[1].Text, "id");
    EXPECT_EQ(Builder.Columns[2].Caption, "name (VARCHAR(20))");
    EXPECT_EQ(Ticks()[0], true) << "\"*\" when the query names no fields";
    Builder.Regenerate();
    // With no filter the condition is 1=1, so the statement has a WHERE clause in either case.
    EXPECT_EQ(Builder.Text, "SELECT *\r\nFROM \"parcels\"\r\nWHERE 1=1");

    Builder.Toggle(1);
    // Toggle rebuilds the text by itself, so no Regenerate is needed before the comparison below.
    Builder.Toggle(2);
    EXPECT_FALSE(Builder.Columns[0].Ticked) << "a column unticks \"*\"";
    EXPECT_EQ(Builder.Text, "SELECT \"id\", \"name\"\r\nFROM \"parcels\"\r\nWHERE 1=1");
    Builder.Filter = "\"id\" > 3";
    // Passing true puts 1=0 in place of the filter: the statement keeps its columns but can return
    // no rows.
    EXPECT_EQ(Builder.Generate(true), "SELECT \"id\", \"name\"\r\nFROM \"parcels\"\r\nWHERE 1=0");
    // Setting Filter does not change Text; it is taken up by the next rebuild.
    Builder.Regenerate();
    EXPECT_EQ(Builder.Text, "SELECT \"id\", \"name\"\r\nFROM \"parcels\"\r\nWHERE \"id\" > 3");

    Builder.Toggle(1);
    Builder.Toggle(2);
    EXPECT_TRUE(Builder.Columns[0].Ticked) << "nothing left ticked ticks \"*\" again";
    Builder.SelectAll();
    EXPECT_FALSE(Builder.Columns[0].Ticked);
    Builder.SelectStar();
    EXPECT_TRUE(Builder.Columns[0].Ticked);
    for (size_t i = 1; i < Builder.Columns.size(); ++i) EXPECT_FALSE(Builder.Columns[i].Ticked);
}

TEST_F(SQLBuilderTest, AWKBEntryStaysTickedBesideTheStar) {
    // A geometry column whose WKB form is an expression of the connection adds an entry.
    Builder.Columns = {{"*", "*", false, true},
                       {"id", "id", false, false},
                       {"AsBinary(\"shape\") AS \"shape_WKB\"", "AsBinary(\"shape\") AS \"shape_WKB\"", true, false}};
    // In the entries above the third value marks the WKB form and the fourth is the tick. The
    // first toggle unticks the star, the second ticks the WKB entry, and the last brings the star
    // back.
    Builder.Toggle(1);
    Builder.Toggle(2);
    Builder.Toggle(0);
    EXPECT_TRUE(Builder.Columns[0].Ticked);
    EXPECT_FALSE(Builder.Columns[1].Ticked) << "\"*\" unticks the ordinary columns";
    EXPECT_TRUE(Builder.Columns[2].Ticked) << "but keeps the WKB entry";
    // Beside another entry the star is qualified with the table name, while alone it is written as
    // a plain "*".
    EXPECT_EQ(Builder.Text, "SELECT \"parcels\".*, AsBinary(\"shape\") AS \"shape_WKB\"\r\nFROM \"parcels\"\r\nWHERE 1=1");
}

TEST_F(SQLBuilderTest, GetValuesOverrideAndReset) {
    TSQL sql(nullptr);
    TSQLBuilderModel empty;
    empty.Connection = Builder.Connection;
    EXPECT_FALSE(empty.GetValues(sql)) << "no table while generating: nothing stored";
    EXPECT_EQ(sql.SQL(), "");
    // In hand-edit mode the text is stored as it stands, so the missing table no longer matters.
    empty.Override();
    empty.Text = "SELECT 42";
    ASSERT_TRUE(empty.GetValues(sql));
    EXPECT_EQ(sql.SQL(), "SELECT 42");
    EXPECT_TRUE(sql.UserChanged());

    TStringList fields;
    fields.Add("name");
    // Given a field list, only the named columns are ticked: "name" is entry 2, and the star stays
    // off.
    Builder.LoadColumns(&fields);
    EXPECT_TRUE(Builder.Columns[2].Ticked);
    EXPECT_FALSE(Builder.Columns[0].Ticked);
    Builder.Regenerate();
    Builder.Override();
    Builder.Text = "SELECT name FROM parcels ORDER BY 1";
    // The tick for id still changes although the text does not; that is why the statement after
    // Reset contains both id and name.
    Builder.Toggle(1);
    EXPECT_EQ(Builder.Text, "SELECT name FROM parcels ORDER BY 1") << "hand-edited text is not regenerated";
    Builder.Reset();
    EXPECT_EQ(Builder.Text, "SELECT \"id\", \"name\"\r\nFROM \"parcels\"\r\nWHERE 1=1");
    // Storing generated text replaces the earlier "SELECT 42" and clears its user-changed mark;
    // the table and the ticked fields are stored along with the statement.
    ASSERT_TRUE(Builder.GetValues(sql));
    EXPECT_FALSE(sql.UserChanged());
    EXPECT_EQ(sql.SourceTable(), "parcels");
    EXPECT_EQ(sql.ResultFields()->CommaText(), "id,name");
    EXPECT_EQ(sql.SQL(), Builder.Text);
}

}  // namespace
}  // namespace tarvik
