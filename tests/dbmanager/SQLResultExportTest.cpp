// What the SQL result window does with its rows: the seven export formats over all and
// selected rows (read back by independent tools), saving to a table with its replace question,
// finding features for "Locate on map", the coordinate pair and the linked thumbnails.
#include "core/Busy.h"
#include "data/SQLTables.h"
#include "data/SQLiteConnection.h"
#include "data/SQTCursor.h"
#include "dbmanager/SQLDialogHooks.h"
#include "dbmanager/SQLResultActions.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "projectdb/MapSelectionHooks.h"
#include "projectdb/TarvikSQLite.h"
#include "support/FileContents.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Gives each test its own database file with five points and a result over them, ordered by id so
// that row index i holds id i + 1. The second name has a comma and both kinds of quotes, to try
// the escaping of each format, and the third point has no longitude.
class ResultExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        Db.ConnectionString = Dir.Path("points.db");
        Db.Connect();
        Db.Execute("CREATE TABLE pts (id INTEGER PRIMARY KEY, name TEXT, Lon REAL, Lat REAL)");
        Db.Execute("INSERT INTO pts VALUES (1, 'one', 5.1, 52.1), (2, 'it''s, \"two\"', 5.2, 52.2), (3, 'three', NULL, "
                   "52.3), (4, 'four', 5.4, 52.4), (5, 'five', 5.5, 52.5)");
        Rows = Db.GetSQLResult("SELECT id, name, Lon, Lat FROM pts ORDER BY id", -1);
        SetUIServices(&Script);
        // The hooks are global to the program, so the set in force is kept here and put back after
        // each test.
        Saved = SQLDialogHooks();
    }
    // A test's hooks capture its local variables, so they are replaced first. The result is
    // released while its connection is still open.
    void TearDown() override {
        SetSQLDialogHooks(Saved);
        SetUIServices(nullptr);
        Rows.reset();
        if (Db.Connected) Db.Disconnect();
    }
    int64_t Count(const std::string& Table) {
        // Starts at -1, so a query that stores nothing cannot pass for an empty table.
        int64_t n = -1;
        Db.SelectInt64("SELECT COUNT(*) FROM \"" + Table + "\"", n);
        return n;
    }

    // Members are destroyed in reverse order, so the folder, declared first, outlives the
    // connection whose file lies in it.
    TScratchFolder Dir{"result-export"};
    TSQLiteConnection Db{nullptr};
    std::unique_ptr<TSQLResult> Rows;
    TScriptedUIServices Script;
    TSQLDialogHooks Saved;
};

// The number of rows and the id of the first row each tool reads back.
struct TReadBack {
    int rows = -1;
    std::string firstId;
};

// Reads an exported file without the code that wrote it, except for the sequential table, which
// goes through TSqtCursor. Each branch reduces its output to "count firstId", and the shared lines
// at the end split that text.
TReadBack ReadBack(int Format, const std::string& File) {
    TReadBack r;
    std::string out;
    switch (Format) {
        case rfCSVUTF8:
        case rfCSVANSI:
            // The format number goes to Python as second argument, where '2' selects the Windows
            // code page; the other CSV is read as UTF-8, with a leading byte order mark dropped if
            // there is one. The heading line is taken off the count. A real CSV parser is used
            // because the second name holds a comma and quotes.
            out = RunTool("python3 -c \"import csv,sys\nr=list(csv.reader(open(sys.argv[1], newline='', "
                          "encoding='cp1252' if sys.argv[2]=='2' else 'utf-8-sig')))\nprint(len(r)-1, r[1][0], "
                          "r[2][1] if len(r)>2 else '')\" '" +
                          File + "' " + std::to_string(Format));
            break;
        case rfHTML: {
            const std::string html = FileText(File);
            // Starts at -1 to leave out the heading row: five data rows give six "<tr>" tags and
            // end at 5.
            int n = -1;
            for (size_t at = 0; (at = html.find("<tr>", at)) != std::string::npos; ++at) ++n;
            const size_t td = html.find("<td>");
            // The first cell's text runs from just behind the four characters of "<td>" to the
            // next tag.
            out = std::to_string(n) + " " + html.substr(td + 4, html.find('<', td + 4) - td - 4);
            break;
        }
        case rfDBF:
            // The first line dbfdump prints holds the field names, so counting starts at line two,
            // whose first column is the first id.
            out = RunTool("dbfdump '" + File + "' | awk 'NR>1{n++} NR==2{f=$1} END{print n, f}'");
            break;
        case rfSQLite:
            // Reads the largest id rather than the first, so the expected value for this format
            // differs from the others.
            out = RunTool("sqlite3 '" + File + "' 'SELECT COUNT(*), MAX(id) FROM pts' | tr '|' ' '");
            break;
        case rfSequential: {
            TSqtCursor sqt(File, fmOpenRead);
            int n = 0;
            std::string first;
            // Only the first fetched row gives the id; the loop runs on to count the rest.
            while (sqt.Fetch())
                if (n++ == 0) first = sqt.GetText(0);
            out = std::to_string(n) + " " + first;
            break;
        }
        case rfShapefile:
            // Counts features, not geometries, so the point without a longitude is included. The
            // id is taken from the first feature only.
            out = RunTool("ogrinfo -ro -al -q '" + File +
                          "' | awk '/^OGRFeature/{n++} /id \\(Integer/ && !f{f=$NF} END{print n, f}'");
            break;
    }
    // If a tool is missing or prints no number, rows stays -1 and cannot equal an expected count.
    std::sscanf(out.c_str(), "%d", &r.rows);
    const size_t space = out.find(' ');
    // The id ends at the next space or line break. With neither, as in the HTML branch, the length
    // is far too large and substr cuts it at the end of the text.
    if (space != std::string::npos) r.firstId = out.substr(space + 1, out.find_first_of(" \n", space + 1) - space - 1);
    return r;
}

// Runs each format twice, over all rows and over two selected ones, and reads every file back.
TEST_F(ResultExportTest, EveryFormatWritesAllRowsOrOnlyTheSelectedOnes) {
    ASSERT_TRUE(HaveTool("dbfdump")) << "shapelib's dbfdump is needed";
    ASSERT_TRUE(HaveTool("ogrinfo"));
    // These are row indexes from zero, not ids: 3 is the row with id 4 and 1 the row with id 2.
    // They are deliberately not ascending, so a first id of "4" shows that the order of the
    // selection is kept.
    const std::vector<int64_t> selected = {3, 1};
    // Indexed by the format value itself. The formats start at 1, so the first slot is a filler.
    const char* exts[] = {"", ".csv", ".csv", ".html", ".dbf", ".db", ".sqt", ".shp"};
    for (int format = rfCSVUTF8; format <= rfShapefile; ++format) {
        for (bool onlySelected : {false, true}) {
            // The format number and an "s" or "a" keep the fourteen files apart; the checks after
            // the loop open two of them, out7a.shp and out6a.sqt, by these names.
            const std::string file =
                Dir.Path("out" + std::to_string(format) + (onlySelected ? "s" : "a") + exts[format]);
            const std::string written = ExportResultFile(*Rows, onlySelected ? &selected : nullptr, format, file);
            EXPECT_EQ(written, file);
            const TReadBack back = ReadBack(format, file);
            EXPECT_EQ(back.rows, onlySelected ? 2 : 5) << written;
            // The SQLite table keeps the key, so its rows come back by key: the largest is read.
            if (format == rfSQLite)
                EXPECT_EQ(back.firstId, onlySelected ? "4" : "5") << written;
            else
                EXPECT_EQ(back.firstId, onlySelected ? "4" : "1") << written;
        }
    }
    // A row without coordinates is a record without geometry.
    EXPECT_NE(RunTool("ogrinfo -ro -al -q '" + Dir.Path("out7a.shp") + "'").find("POINT (5.4 52.4)"), std::string::npos);
    // The SQLite table is named after the result's table; the sequential table's statement after
    // the file.
    TSqtCursor sqt(Dir.Path("out6a.sqt"), fmOpenRead);
    // The 27 characters are exactly the length of the expected text, which ends before the type of
    // the id column.
    EXPECT_EQ(sqt.CreateSQL.substr(0, 27), "CREATE TABLE \"out6a\" (\"id\" ") << sqt.CreateSQL;
}

// CSV and HTML keep an extension the user typed, even a foreign one such as "c.csv" for HTML, and
// get their own only when there is none. The dBase and sequential formats replace a foreign
// extension: "e.csv" becomes "e.dbf". The path returned is the one really written, so callers must
// use it instead of the one they passed.
TEST_F(ResultExportTest, TheFilterNotTheExtensionDecidesTheFormat) {
    struct Case {
        int format;
        std::string name, written;
        bool html;
    };
    for (const Case& k : std::vector<Case>{{rfCSVANSI, "a.txt", "a.txt", false},
                                           {rfCSVUTF8, "b", "b.csv", false},
                                           {rfHTML, "c.csv", "c.csv", true},
                                           {rfHTML, "d", "d.html", true},
                                           {rfDBF, "e.csv", "e.dbf", false},
                                           {rfSequential, "f.txt", "f.sqt", false}}) {
        const std::string written = ExportResultFile(*Rows, nullptr, k.format, Dir.Path(k.name));
        EXPECT_EQ(written, Dir.Path(k.written));
        // Looks at the contents, since the name says nothing sure about the format: "c.csv" must
        // hold an HTML table and "a.txt" must not.
        EXPECT_EQ(FileText(written).find("<table") != std::string::npos, k.html) << k.name;
    }
    // Binary columns have no dBase field; the other columns are written.
    Db.Execute("CREATE TABLE blobs (id INTEGER, b BLOB, g GEOMETRY)");
    // The second row has NULL in both binary columns and must still become a record.
    Db.Execute("INSERT INTO blobs VALUES (1, x'0102', x'0001'), (2, NULL, NULL)");
    auto blobs = Db.GetSQLResult("SELECT id, b, g FROM blobs", -1);
    ExportResultFile(*blobs, nullptr, rfDBF, Dir.Path("blobs.dbf"));
    EXPECT_EQ(ReadBack(rfDBF, Dir.Path("blobs.dbf")).rows, 2);
    EXPECT_NE(RunTool("ogrinfo -ro -al -q '" + Dir.Path("blobs.dbf") + "' 2>&1").find("id (Integer) = 2"), std::string::npos);
    // HTML shows the cells' texts escaped.
    EXPECT_NE(FileText(Dir.Path("d.html")).find("<td>it's, &quot;two&quot;</td>"), std::string::npos);
    // Reads the file the first case left behind, to show that a CSV under a foreign extension is
    // complete.
    EXPECT_EQ(ReadBack(rfCSVANSI, Dir.Path("a.txt")).rows, 5);
}

TEST_F(ResultExportTest, ShapefileGeometryComesFromCoordinatesOrFailsClearly) {
    auto noGeometry = Db.GetSQLResult("SELECT id, name FROM pts", -1);
    try {
        // Uses try and catch because the text of the error matters too: it is what tells the user
        // which columns the query lacks.
        ExportResultFile(*noGeometry, nullptr, rfShapefile, Dir.Path("none.shp"));
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No geometry, coordinates or FeatureId found in result set");
    }
    // The refusal must leave no file behind.
    EXPECT_FALSE(std::filesystem::exists(Dir.Path("none.shp")));
    // Lon and Lat make points.
    auto lonLat = Db.GetSQLResult("SELECT name, Lat, Lon FROM pts WHERE id<3", -1);
    // Lat stands before Lon in this query, while the points read back have the longitude first, so
    // the columns are found by name and not by position.
    ExportResultFile(*lonLat, nullptr, rfShapefile, Dir.Path("lonlat.shp"));
    const std::string info = RunTool("ogrinfo -ro -al -q '" + Dir.Path("lonlat.shp") + "'");
    EXPECT_NE(info.find("POINT (5.1 52.1)"), std::string::npos) << info;
    EXPECT_NE(info.find("POINT (5.2 52.2)"), std::string::npos) << info;
}

// Each save first takes a table name from the scripted answers and calls QueryReplaceTable only if
// that table exists. The hook reads "answer" and "ok" by reference, so the test changes its reply
// between saves by setting those variables.
TEST_F(ResultExportTest, SaveToTableAsksForExistingNamesAndNeverLeavesATransaction) {
    std::vector<std::string> asked;
    replacetable::TDupAction answer = replacetable::TDupAction::dupRename;
    bool ok = false;
    TSQLDialogHooks hooks;
    hooks.QueryReplaceTable = [&](const TStrings& Names, std::string& Name, replacetable::TDupAction& Action) {
        // Records the name asked about and the free name proposed for it. The proposal goes into
        // Name on every call, also when the hook then returns false, so a cancelled question must
        // not act on it.
        asked.push_back(Name + ":" + ProposeTableName(Name, Names));
        Name = ProposeTableName(Name, Names);
        Action = answer;
        return ok;
    };
    SetSQLDialogHooks(hooks);
    // Rows 4 and 0 hold the ids 5 and 1.
    const std::vector<int64_t> selected = {4, 0};
    // Cancelled in the question: nothing made, nothing open.
    Script.AnswerText("pts");
    EXPECT_FALSE(SaveResultToTable(*Rows, &selected));
    EXPECT_FALSE(Db.InTransaction());
    EXPECT_EQ(Count("pts"), 5);
    // A new name.
    ok = true;
    // The blanks around the name are cut before the lookup, so the question is about "pts" and the
    // copy goes to "pts2".
    Script.AnswerText(" pts ");
    EXPECT_TRUE(SaveResultToTable(*Rows, &selected));
    EXPECT_EQ(Count("pts2"), 2);
    std::string ids;
    // The inner query sorts the ids first, so the text does not depend on the order in which the
    // rows were stored.
    Db.SelectText("SELECT group_concat(id) FROM (SELECT id FROM pts2 ORDER BY id)", ids);
    EXPECT_EQ(ids, "1,5");
    // Replacing an existing table whose name needs quotes.
    Db.Execute("CREATE TABLE \"my table\" (x)");
    // The hook still puts "my table2" into Name, but with dupReplace the rows go into the existing
    // "my table".
    answer = replacetable::TDupAction::dupReplace;
    Script.AnswerText("my table");
    EXPECT_TRUE(SaveResultToTable(*Rows, nullptr));
    EXPECT_EQ(Count("my table"), 5);
    // Three questions for four saves so far would be wrong: only the three names typed above were
    // taken, and each led to one question.
    EXPECT_EQ(asked, (std::vector<std::string>{"pts:pts2", "pts:pts2", "my table:my table2"}));
    // An empty name cancels.
    Script.AnswerText("  ");
    EXPECT_FALSE(SaveResultToTable(*Rows, nullptr));
    EXPECT_FALSE(Db.InTransaction());
}

// A busy handler whose user presses Cancel as soon as a row count is shown.
class TCancelAtCount final : public TBusyHandler {
public:
    using TBusyHandler::Chat;
    // The base class handles the message first, then the flag is set, so the copy finds out at its
    // next check. Overriding one overload hides the others of that name, which the using
    // declaration brings back.
    void Chat(const std::string& msg, TMessageType msgType) override {
        TBusyHandler::Chat(msg, msgType);
        Aborted = true;
    }
};

TEST_F(ResultExportTest, CancelledCopiesRollBackAndRemoveTheirFiles) {
    // There must be enough rows for a count to be shown while the copy is still going on, since
    // that message is what triggers the cancel.
    Db.Execute("CREATE TABLE many AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
               "SELECT i FROM n");
    auto many = Db.GetSQLResult("SELECT i FROM many", -1);
    TCancelAtCount busy;
    SetBusyHandler(&busy);
    for (int format : {rfHTML, rfDBF, rfSequential}) {
        // Given without an extension, so the export adds its own, and the check below has to look
        // for the completed name.
        const std::string file = Dir.Path("cancelled" + std::to_string(format));
        EXPECT_THROW(ExportResultFile(*many, nullptr, format, file), EAbort);
        const char* ext = format == rfHTML ? ".html" : format == rfDBF ? ".dbf" : ".sqt";
        EXPECT_FALSE(std::filesystem::exists(file + ext)) << ext;
    }
    Script.AnswerText("copied");
    EXPECT_THROW(SaveResultToTable(*many, nullptr), EAbort);
    EXPECT_FALSE(Db.InTransaction());
    // The table was created inside the transaction, so the rollback takes it away along with its
    // rows.
    EXPECT_FALSE(Db.TableExists("copied"));
    // The copies leave through an exception, yet each busy task that was started must have been
    // closed.
    EXPECT_EQ(busy.TaskDepth, 0);
    // The handler is a local variable, so it has to be unregistered before it goes out of scope.
    SetBusyHandler(nullptr);
}

// Two neighbouring cells are read as longitude then latitude, from left to right. The left
// neighbour is tried first: "52.1" and "5.2" give longitude 52.1 and latitude 5.2. If it does not
// fit, the focused cell becomes the longitude and the right one the latitude, as with "200",
// "5.2", "52". An empty cell, text or zero is no coordinate, and 181 and -181 are out of range
// while -180.5 is accepted.
TEST(ResultCoordinateTest, PairsOfNeighbouringCells) {
    struct Case {
        std::string left, focused, right;
        bool found;
        double lat, lon;
    };
    for (const Case& k : std::vector<Case>{{"52.1", "5.2", "", true, 5.2, 52.1},
                                           {"152.1", "5.2", "52", true, 5.2, 152.1},
                                           {"200", "5.2", "52", true, 52, 5.2},
                                           {"181", "5.2", "-180.5", true, -180.5, 5.2},
                                           {"", "5.2", "0", false, 0, 0},
                                           {"text", "5.2", "text", false, 0, 0},
                                           {"52.1", "0", "5", false, 0, 0},
                                           {"52.1", "-181", "5", false, 0, 0}}) {
        double lat = 0, lon = 0;
        EXPECT_EQ(ResultCoordinatePair(k.left, k.focused, k.right, lat, lon), k.found) << k.left << " " << k.focused;
        // When no pair is found, the output values are left unchecked.
        if (!k.found) continue;
        EXPECT_DOUBLE_EQ(lat, k.lat);
        EXPECT_DOUBLE_EQ(lon, k.lon);
    }
}

// Takes three ways from a row to a feature id: a FeatureId column, a ComponentId looked up in the
// components table, and a function given by the caller. The recorded calls show the project being
// looked up before each selection.
TEST_F(ResultExportTest, LocateGathersFeatureIdsThroughTheHooks) {
    Db.Execute("CREATE TABLE components (ComponentId INTEGER, FeatureId INTEGER)");
    Db.Execute("INSERT INTO components VALUES (10, 100), (11, 110)");
    std::vector<std::string> calls;
    TMapSelectionHooks hooks;
    // A made-up address that only has to be non-null. The hooks pass it on and nothing may
    // dereference it.
    auto* project = reinterpret_cast<TProject*>(0x1);
    hooks.FindProject = [&](TSQLConnection* Connection) {
        calls.push_back(Connection == &Db ? "find" : "find other");
        return project;
    };
    hooks.SelectFeatures = [&](TProject* Project, const std::vector<int64_t>& Ids) {
        std::string s = "select";
        for (int64_t id : Ids) s += " " + std::to_string(id);
        calls.push_back(s);
    };
    const TMapSelectionHooks saved = MapSelectionHooks();
    SetMapSelectionHooks(hooks);
    auto byFeature = Db.GetSQLResult("SELECT id AS FeatureId FROM pts ORDER BY id", -1);
    // Row indexes 4 and 1 hold the ids 5 and 2, which reach the hook in the order of the
    // selection.
    LocateResultRows(*byFeature, {4, 1}, nullptr, nullptr);
    auto byComponent = Db.GetSQLResult("SELECT ComponentId FROM components ORDER BY ComponentId DESC", -1);
    // The query sorts downwards, so row 0 is component 11 with feature 110 and row 1 is component
    // 10 with feature 100.
    LocateResultRows(*byComponent, {0, 1}, nullptr, nullptr);
    auto custom = Db.GetSQLResult("SELECT id FROM pts ORDER BY id", -1);
    // The function is called with the row index: row 2 holds id 3, which becomes 3000.
    LocateResultRows(*custom, {2}, nullptr, [](TSQLResult& R, int Row) { return R.GetInt64(Row, 0) * 1000; });
    // The hook captured this variable by reference, so from here on no project is found, and the
    // last call must end after "find" without selecting.
    project = nullptr;
    LocateResultRows(*byFeature, {0}, nullptr, nullptr);
    // Put back before the variables captured by the hooks go out of scope.
    SetMapSelectionHooks(saved);
    EXPECT_EQ(calls, (std::vector<std::string>{"find", "select 5 2", "find", "select 110 100", "find", "select 3000",
                                               "find"}));
}

TEST(ResultThumbnailTest, ThumbnailsOfTheSelectedFeaturesNewestFirst) {
    TScratchFolder dir{"result-thumbs"};
    TTarvikSQLite db(nullptr);
    db.ConnectionString = dir.Path("project.db");
    db.Connect();
    // The time stamps do not follow the ids, so sorting by PhotoId would give a different order
    // from sorting by time.
    db.Execute("INSERT INTO photographs (PhotoId, TimeStamp) VALUES (1, 40000), (2, 45000), (3, 42000), (4, 46000)");
    db.Execute("INSERT INTO photographs_link (FeatureId, ComponentId, ActionId, PhotoId) VALUES (5, 0, 0, 1), "
               "(7, 0, 0, 2), (5, 0, 0, 3), (6, 0, 0, 4)");
    ASSERT_TRUE(db.HasJpg());
    db.Execute("INSERT INTO thumbnails (PhotoId, Thumbnail) VALUES (1, x'01'), (2, x'02'), (3, x'03'), (4, x'04')");
    // The columns have no type, so SQLite stores the values as inserted: '7' stays text and still
    // has to be taken as a key.
    db.Execute("CREATE TABLE sites (FeatureId, name)");
    db.Execute("INSERT INTO sites VALUES (5, 'a'), (6, 'b'), ('7', 'c'), ('1) OR (1=1', 'd')");
    auto result = db.GetSQLResult("SELECT name, FeatureId FROM sites", -1);
    std::string selection;
    int keyCol = -1;
    // Rows 0, 2 and 3 hold the keys 5, '7' and a text that is no number. Feature 6 in row 1 is not
    // selected, so its photo 4, the newest of all, must not appear.
    auto thumbs = LoadResultThumbnails(*result, {0, 2, 3}, selection, keyCol);
    EXPECT_EQ(keyCol, 1);
    // A key that is no number never reaches the query.
    EXPECT_EQ(selection, "5,7");
    ASSERT_NE(thumbs, nullptr);
    std::vector<int64_t> ids;
    for (int64_t r = 0; r < thumbs->RowCount; ++r) ids.push_back(thumbs->GetInt64(r, 0));
    // Feature 7 has photo 2 (45000) and feature 5 has photos 3 (42000) and 1 (40000), so newest
    // first gives 2, 3, 1 across both features.
    EXPECT_EQ(ids, (std::vector<int64_t>{2, 3, 1}));
    // With no rows selected there is nothing to look up, and the result is null instead of an
    // empty set.
    EXPECT_EQ(LoadResultThumbnails(*result, {}, selection, keyCol), nullptr);
    auto noKey = db.GetSQLResult("SELECT name FROM sites", -1);
    EXPECT_EQ(LoadResultThumbnails(*noKey, {0}, selection, keyCol), nullptr);
    // Without a key column keyCol is set to -1, replacing the 1 found earlier.
    EXPECT_EQ(keyCol, -1);
}

}  // namespace
}  // namespace tarvik
