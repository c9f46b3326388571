// Queries of classes kept in the project database: the theme row and R-tree made by the first
// entity, counts and removal, queries made for stored themes with their simple styles, and the
// SQL source's connection and bound values. The sqlite3 shell judges what reached the file.
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/GridBlocks.h"
#include "geometry/LinesCoordList.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"
#include "storage/RTree.h"
#include "symbology/GeoQueries.h"
#include "symbology/Pen.h"
#include "symbology/SQLSource.h"
#include "symbology/ShapeLibrary.h"
#include "symbology/Style.h"
#include "symbology/Symbol.h"
#include "symbology/VectorShape.h"

#include "features/FeatureProjectFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using enum TFeatureType5;
using enum TQueryType;

// Fixture for tests that change queries through the object model and then read the same project
// database back with Sql, so an assertion can compare what the objects report with the rows really
// stored.
class QueryThemeTest : public features_test::TFeatureProjectTest {
protected:
    // GetEntity hands over a new object that the caller must free, hence the unique_ptr. Tests
    // often pass the get() of a temporary, which dies at the end of that statement, so a query
    // must take what it needs during the call.
    std::unique_ptr<TEntity> Entity(TGeoFeature* f, int64_t id) { return std::unique_ptr<TEntity>(f->GetEntity(id)); }
    // Gives one line per theme, columns parted by "|" and ended by a newline, lowest ThemeId
    // first. An empty table gives an empty string, which the tests use to show that no theme
    // exists.
    std::string ThemeRows() { return Sql("SELECT ThemeId, ClassId, ParentThemeId, ThemeName FROM m_themes ORDER BY ThemeId;"); }
};

TEST_F(QueryThemeTest, FirstEntityMakesTheThemeRowAndIndexesIt) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    const int64_t a = SaveLine(roads, {{0, 0}, {10, 0}}, "A");
    const int64_t b = SaveLine(roads, {{0, 5}, {10, 5}}, "B");
    TGeoQuery* group = roads->GeoQueries()->New("Class");
    group->SetQueryType(qtGroup);
    TGeoQuery* main = group->ChildQueries()->New("Main");
    // Making queries and nesting them writes nothing to m_themes; the row and the R-tree wait for
    // the first entity.
    EXPECT_EQ(ThemeRows(), "");
    EXPECT_EQ(main->RTree(), nullptr);

    // Adding to the child alone must also give the group a theme, because the child's row stores
    // the group's ThemeId as its parent.
    main->AddEntity(Entity(roads, a).get());
    const int32_t classId = roads->FeatureClassId();
    ASSERT_GT(main->ThemeId(), 0);
    ASSERT_GT(group->ThemeId(), 0);
    ASSERT_NE(main->RTree(), nullptr);
    // The child's theme sits under the parent query's theme.
    EXPECT_EQ(ThemeRows(), std::to_string(group->ThemeId()) + "|" + std::to_string(classId) + "|0|Class\n" +
                               std::to_string(main->ThemeId()) + "|" + std::to_string(classId) + "|" +
                               std::to_string(group->ThemeId()) + "|Main\n");
    // Kept so that the second add can be shown to reuse the theme and not make another.
    const int32_t themeId = main->ThemeId();
    main->AddEntity(Entity(roads, b).get());
    EXPECT_EQ(main->ThemeId(), themeId);
    EXPECT_EQ(main->EntityCount(), 2);
    EXPECT_EQ(main->GetEntityCount(false), 2);
    // The layer behind the theme keeps its own feature count, which has to agree with the two
    // counts the query reports.
    EXPECT_EQ(main->TarvikTheme()->Layer().GetFeatureCount(false), 2);
    EXPECT_TRUE(main->TarvikTheme()->Layer().ContainsFeature(a));
    EXPECT_EQ(ThemeRows().find("Main\n" + std::to_string(themeId)), std::string::npos);  // no second row

    // The group lists its children's entities, not what was added to itself.
    const std::unique_ptr<TEntities> listed = group->GetEntities();
    EXPECT_EQ(listed->Count(), 2);
    EXPECT_TRUE(listed->Contains(roads, a));

    // Renaming follows into the theme row; removal lowers the count down to empty.
    main->SetName("Primary");
    // ThemeName is the last column, so the leading "|" and closing newline make this match the
    // whole name and not just a part of it.
    EXPECT_NE(ThemeRows().find("|Primary\n"), std::string::npos);
    // The entity is loaded afresh here and is not the object that was added, so removal has to
    // find it by its identity and not by its pointer.
    main->RemoveEntity(Entity(roads, a).get());
    EXPECT_EQ(main->EntityCount(), 1);
    EXPECT_FALSE(main->IsEmpty());
    main->RemoveEntity(Entity(roads, b).get());
    EXPECT_EQ(main->EntityCount(), 0);
    EXPECT_TRUE(main->IsEmpty());
    EXPECT_EQ(main->GetEntityCount(false), 0);

    // Deleting the group removes both theme rows.
    group->Delete();
    EXPECT_EQ(ThemeRows(), "");
}

// Saves two queries, adds theme rows while the project is closed, then reopens it to see how rows
// and queries are paired. The order matters: pairing is checked on what opening the project makes
// of the rows.
TEST_F(QueryThemeTest, StoredThemesBecomeQueriesWithSimpleStyles) {
    TGeoFeature* wells = NewClass("Wells", {ft5Points, ft5Lines});
    TGeoQuery* kept = wells->GeoQueries()->New("Deep");
    kept->SetNotes("mine");
    TGeoQuery* renamed = wells->GeoQueries()->New("Old name");
    // No row has id 60 yet. The one inserted later is named "Shallow", so this query can be
    // matched by its id only, and its name is then replaced.
    renamed->SetThemeId(60);
    renamed->SetNotes("known by id");
    // The queries and their notes must be in the project file before the release, or reopening
    // would find only the theme rows.
    Project->WriteProjectFile(true);
    const int32_t classId = wells->FeatureClassId();
    TProject::Release(Project);

    // Three themes written by another program: one matching the query by name, one with the
    // settings block of a layer (point colour 11 22 33, size 4; line colour AA BB CC, size 2),
    // and a sub-theme of it.
    const std::string block = "X'07000000" "00" "112233FF" "0000000000001040" "AABBCCFF" "0000000000000040" "FFFFFFFF'";
    // The block already carries its own X'...' quoting, so it is joined into the statement as a
    // blob literal without further quotes. Row 51 comes before row 52, which names it as parent.
    Sql("INSERT INTO m_themes (ThemeId, ClassId, ParentThemeId, ThemeName, SQLStatement) VALUES (50, " +
        std::to_string(classId) + ", 0, 'Deep', '');"
        "INSERT INTO m_themes (ThemeId, ClassId, ParentThemeId, ThemeName, SQLStatement, AppData) VALUES (51, " +
        std::to_string(classId) + ", 0, 'Yield', '', " + block + ");"
        "INSERT INTO m_themes (ThemeId, ClassId, ParentThemeId, ThemeName, SQLStatement) VALUES (52, " +
        std::to_string(classId) + ", 51, 'High', '');"
        "INSERT INTO m_themes (ThemeId, ClassId, ParentThemeId, ThemeName, SQLStatement) VALUES (60, " +
        std::to_string(classId) + ", 0, 'Shallow', '');");

    Project = new TProject;
    ASSERT_TRUE(Project->OpenMAP(MapPath()));
    // Everything is looked up again from the reopened project, since the earlier pointers belonged
    // to the released one. Four theme rows give three top-level queries, because "High" goes under
    // "Yield".
    TGeoQueries* queries = Top()->GetItem(0)->GeoQueries();
    // Matched by name, matched by id (taking the stored name), and one made for the theme.
    ASSERT_EQ(queries->Count(), 3);
    TGeoQuery* deep = queries->GetItem(0);
    // The notes were never in the theme row, so finding them shows that the saved query was kept
    // and linked to theme 50, not replaced by a new one.
    EXPECT_EQ(deep->Notes(), "mine");
    EXPECT_EQ(deep->ThemeId(), 50);
    EXPECT_NE(deep->RTree(), nullptr);
    EXPECT_EQ(queries->GetItem(1)->GetName(), "Shallow");
    EXPECT_EQ(queries->GetItem(1)->Notes(), "known by id");
    // Theme 50 has no settings block, so the query falls back to the default style of its class.
    EXPECT_EQ(deep->GetDefaultStyleId(), Top()->GetItem(0)->GetDefaultStyleId());
    TGeoQuery* yield = queries->GetByThemeId(51);
    ASSERT_NE(yield, nullptr);
    EXPECT_EQ(yield->GetName(), "Yield");
    EXPECT_TRUE(yield->GetIsGroup());
    // A nested query is found by its path, the names joined with MapPathSeparator.
    TGeoQuery* high = queries->GetByName("Yield" + std::string(MapPathSeparator) + "High", false);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(high->ThemeId(), 52);
    // A sub-theme without its own block takes the class's default style, not the one made for its
    // parent "Yield".
    EXPECT_EQ(high->GetDefaultStyleId(), Top()->GetItem(0)->GetDefaultStyleId());

    TNewStyle* simple = Project->NewStyles()->GetByName("Simple styles");
    ASSERT_NE(simple, nullptr);
    EXPECT_TRUE(simple->Group());
    // The style is named "T" followed by the theme id, so theme 51 gives "T51".
    TNewStyle* style = simple->ChildStyles()->GetByName("T51");
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(yield->GetDefaultStyleId(), style->GetId());
    ASSERT_TRUE(style->HasSymbol());
    TSymbol* symbol = style->Symbol();
    EXPECT_EQ(symbol->SymbolType(), TSymbolType::stShape);
    // The first stored colour byte ends up lowest in the number: 11 22 33 becomes 0x332211, and AA
    // BB CC below becomes 0xCCBBAA.
    EXPECT_EQ(symbol->FillColor(), 0x332211);
    EXPECT_EQ(symbol->LineColor(), 0x332211);
    // Half a pixel is added to the stored size: 4 gives 4.5 here, and the line width 2 gives 2.5.
    EXPECT_DOUBLE_EQ(symbol->Width(), 4.5);
    EXPECT_DOUBLE_EQ(symbol->Height(), 4.5);
    EXPECT_EQ(symbol->UnitsName(), "px");
    EXPECT_EQ(symbol->ShapeId(), DefShapes().GetByName("Circle")->GetId());
    ASSERT_TRUE(style->HasPen());
    TPen* pen = style->Pen();
    EXPECT_EQ(pen->PenType(), TPenType::ptSolid);
    EXPECT_EQ(pen->OutlineColor(), 0xCCBBAA);
    EXPECT_DOUBLE_EQ(pen->Width(), 2.5);
    EXPECT_EQ(pen->WidthUnitsName(), "px");
    // Only theme 51 came with a settings block, so no other theme may leave a style in this group.
    EXPECT_EQ(simple->ChildStyles()->Count(), 1);
}

TEST_F(QueryThemeTest, SQLSourceResolvesItsConnectionAndBindsValues) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    TGeoQuery* q = roads->GeoQueries()->New("Named");
    TSQL* source = q->SQL();
    source->SetSQL("SELECT count(*) FROM m_themes WHERE ThemeName = ?");
    // Without a database id or a connection, the source answers null to all three calls, GetCursor
    // included, even though its SQL is set.
    EXPECT_EQ(source->Database(), nullptr);
    EXPECT_EQ(source->Connection(), nullptr);
    EXPECT_EQ(source->GetCursor(), nullptr);

    TMapDatabase* db = Project->ProjectDB();
    ASSERT_NE(db, nullptr);
    source->SetDatabaseId(db->GetId());
    EXPECT_EQ(source->Database(), db);
    ASSERT_NE(source->Connection(), nullptr);
    TSQLConnection* connection = source->Connection();
    // Cleared by a new id; an explicit connection serves without one.
    source->SetDatabaseId(0);
    EXPECT_EQ(source->Connection(), nullptr);
    source->SetConnection(connection);
    const std::string hostile = "x' OR 1=1; DROP TABLE m_themes; --";
    connection->Execute("INSERT INTO m_themes (ClassId, ParentThemeId, ThemeName) VALUES (0, 0, 'x')");
    struct Case {
        std::string Value;
        int64_t Count;
    };
    // The second value would count the row through OR 1=1 if it were pasted into the statement.
    // Bound to the "?", it is compared as one whole name and matches nothing, so the count is 0.
    for (const Case& c : {Case{"x", 1}, Case{hostile, 0}}) {
        std::unique_ptr<TSQLCursor> cursor = source->GetCursor({TConstArg(c.Value)});
        ASSERT_NE(cursor, nullptr);
        ASSERT_TRUE(cursor->Fetch());
        EXPECT_EQ(cursor->GetInt64(0), c.Count) << c.Value;
    }
    // The table still exists and holds just the one inserted row after both queries have run.
    EXPECT_EQ(Sql("SELECT count(*) FROM m_themes;"), "1\n");
}

TEST_F(QueryThemeTest, OlderStoreResultsLiveInTheQueryGrid) {
    // A class of the older store: below map version 4 no database class is made.
    Project->SetMapVersion(3.5);
    TGeoFeature* old = NewClass("Old roads", {ft5Lines});
    ASSERT_EQ(old->FeatureClassId(), 0);
    TGeoQuery* q = old->GeoQueries()->New("Selected");
    q->SetQueryType(qtSelect);
    // The entities are kept alive past the loop because the membership and removal checks below
    // use them again.
    std::vector<std::unique_ptr<TEntity>> entities;
    for (double y : {0.0, 50.0}) {
        std::unique_ptr<TEntity> e(old->CreateEntity(""));
        // The id is set before the entity is added, since the grid record stores it. The vector's
        // size is 0 and then 1, giving ids 7 and 8.
        e->SetId2(int32_t(entities.size()) + 7);
        auto* list = dynamic_cast<TLinesCoordList*>(e->PointList());
        ASSERT_NE(list, nullptr);
        list->BeginPart();
        list->PutXY(0, y, 0);
        list->PutXY(100, y + 10, 0);
        list->EndPart();
        e->SetLabelStr("L" + std::to_string(int(y)));
        q->AddEntity(e.get());
        entities.push_back(std::move(e));
    }
    // In this store the count and emptiness work without any theme or R-tree.
    EXPECT_EQ(q->RTree(), nullptr);
    EXPECT_EQ(q->ThemeId(), 0);
    EXPECT_EQ(q->EntityCount(), 2);
    EXPECT_FALSE(q->IsEmpty());
    // Each grid record: id, bounds, the length of the rest, then exactly that many bytes; every
    // block of the grid holds whole records.
    ASSERT_TRUE(q->Grid().Root);
    std::vector<int32_t> ids;
    q->Grid().Root->IterateStreams(q->Grid().Root->GridRect(), [&](TGridBlock& Block, bool&) {
        const TGridRecords records = Block.Records();
        size_t pos = 0;
        // A header is read only when it fits entirely in what is left of the block.
        while (pos + TGridBlock::RecordHeaderSize <= records.size()) {
            int32_t id = 0, rest = 0;
            std::memcpy(&id, records.data() + pos, 4);
            // The id takes 4 bytes and the bounds 32, so the length sits at offset 36. It is
            // copied with memcpy because records of varying length need not be aligned.
            std::memcpy(&rest, records.data() + pos + 36, 4);
            ids.push_back(id);
            pos += TGridBlock::RecordHeaderSize + size_t(rest);
        }
        // A cut-off record would leave pos short of the end or carry it past, so equality shows
        // that the block holds whole records.
        EXPECT_EQ(pos, records.size());
    });
    // A line can cross several blocks and be recorded in each, so repeated ids are dropped before
    // comparing. Sorting comes first because unique removes only neighbouring duplicates.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(ids, (std::vector<int32_t>{7, 8}));
    TEntities listed;
    q->AddEntities(listed);
    EXPECT_EQ(listed.Count(), 2);
    EXPECT_TRUE(listed.Contains(old, entities[1]->GetId()));
    q->RemoveEntity(entities[0].get());
    EXPECT_EQ(q->EntityCount(), 1);
    q->RemoveEntity(entities[1].get());
    EXPECT_TRUE(q->IsEmpty());
    // Even with both entities removed the grid may still be there; clearing the index has to drop
    // its root.
    q->ClearIndex(true);
    EXPECT_FALSE(q->Grid().Root);
}

TEST_F(QueryThemeTest, SQLSourceNamesOnlyConnectionsOfItsOwnProject) {
    TGeoQuery* q = NewClass("Roads", {ft5Lines})->GeoQueries()->New("Shared");
    TSQL* source = q->SQL();
    TMapDatabase* own = Project->ProjectDB();
    ASSERT_NE(own, nullptr);
    source->SetDatabase(own);
    EXPECT_EQ(source->DatabaseId(), own->GetId());
    // Passing null does not clear the id; the source goes on naming the earlier database.
    source->SetDatabase(nullptr);
    EXPECT_EQ(source->DatabaseId(), own->GetId());

    // A database of another project that no connection of this project (nor an open project)
    // matches by address: the id stays, but a connection taken before is forgotten.
    const std::filesystem::path otherDir = FDir / "other";
    std::filesystem::create_directories(otherDir);
    auto* other = new TProject;
    ASSERT_TRUE(other->New((otherDir / "q.map").string()));
    TMapDatabase* foreign = other->ProjectDB();
    ASSERT_NE(foreign, nullptr);
    // An explicit connection to the other project is set first, so that the checks below can tell
    // whether SetDatabase drops it.
    source->SetConnection(foreign->SQLConnection());
    // The flag is reset here so that it reflects only the SetDatabase call that follows, which
    // must not mark the query as changed.
    q->SetHasChanged(false);
    source->SetDatabase(foreign);
    EXPECT_FALSE(q->HasChanged());
    EXPECT_EQ(source->DatabaseId(), own->GetId());
    EXPECT_EQ(source->Database(), own);
    // With the foreign connection forgotten, the source resolves one again from the id it kept.
    EXPECT_EQ(source->Connection(), own->SQLConnection());
    // Released last, because foreign and its connection belong to this project.
    TProject::Release(other);
}
TEST_F(QueryThemeTest, DatabaseKeptResultsSurviveReopening) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    const int64_t a = SaveLine(roads, {{0, 0}, {10, 0}}, "A");
    TGeoQuery* q = roads->GeoQueries()->New("Kept");
    q->SetQueryType(qtSelect);
    q->AddEntity(Entity(roads, a).get());
    const int32_t themeId = q->ThemeId();
    Project->WriteProjectFile(true);
    TProject::Release(Project);

    Project = new TProject;
    ASSERT_TRUE(Project->OpenMAP(MapPath()));
    // The old pointer went with the released project, so the query is fetched again by position.
    q = Top()->GetItem(0)->GeoQueries()->GetItem(0);
    EXPECT_EQ(q->ThemeId(), themeId);
    ASSERT_NE(q->RTree(), nullptr);
    // Nothing is added or rebuilt after reopening, so this count has to come from what was stored.
    EXPECT_EQ(q->GetEntityCount(false), 1);
    EXPECT_EQ(q->EntityCount(), 1);
    EXPECT_FALSE(q->IsEmpty());
}

}  // namespace
}  // namespace tarvik
