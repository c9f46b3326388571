// Feature import into a project database: shapefiles written by ogr2ogr arrive with the
// geometry and attributes ogrinfo reports; matching, inserting and deleting the unmatched;
// a failure rolls the rows back.
#include "core/Busy.h"
#include "data/SQLConnection.h"
#include "data/TestCursors.h"
#include "features/FeatureProjectFixture.h"
#include "formats/FeatureImport.h"
#include "formats/FormatsTestSupport.h"
#include "formats/PeerReading.h"
#include "formats/ShpCursor.h"
#include "geometry/WKB.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using tarvik::testing::IntValue;
using tarvik::testing::NullValue;
using tarvik::testing::TextValue;

using formats_test::Fixtures;

class FeatureImportTest : public features_test::TFeatureProjectTest {
protected:
    // The class's live features as "Key1|Label|WKT" sorted by key.
    std::string Rows(TGeoFeature* f) {
        return Sql("SELECT Key1, COUNT(*) FROM features WHERE FeatureClassId=" + std::to_string(f->FeatureClassId()) +
                   " AND Deleted IS NULL GROUP BY Key1 ORDER BY Key1;");
    }
    std::string Wkt(TGeoFeature* f, const std::string& key) {
        const int64_t id = f->GetIdFromKey("Key1", key);
        auto wkb = f->GetWKB(id);
        if (!wkb) return "none";
        std::string wkt = wkb->GetWKT();
        for (size_t at = 0; (at = wkt.find(", ", at)) != std::string::npos;) wkt.erase(at + 1, 1);
        return wkt;
    }
    void ImportShape(TGeoFeature* f, const std::string& shp, TScheduledImport& s) {
        TShpCursor c(shp, fmOpenRead);
        c.Columns()[c.GetColumnIndex("SHAPE")]->ImportMatch = -1;
        s.SetDataFormat(TImportDataFormat::idfShape);
        s.SetXField("SHAPE");
        ImportFeatures(*f, s, c);
    }
};

TEST_F(FeatureImportTest, ShapefilesArriveAsOgrinfoReportsThem) {
    TGeoFeature* f = NewClass("cities", TFeatureTypes5{TFeatureType5::ft5Points});
    TScheduledImport s;
    s.SetKeyField("code");
    s.SetTextField("name");
    ImportShape(f, (Fixtures / "cities.shp").string(), s);
    EXPECT_EQ(Rows(f), "A|1\nB|1\nC|1\n");
    EXPECT_EQ(Wkt(f, "B"), "POINT (-3.5 4.25)");
    EXPECT_EQ(Wkt(f, "C"), "MULTIPOINT (5 6,7 8)") << "a multipoint keeps its points in a class of points";
    EXPECT_EQ(Sql("SELECT code, name, pop FROM " + f->AttributeTableName() + " ORDER BY code;"),
              "A|Alpha|1000\nB|Beta|2000000\nC|Gamma|3\n");

    TGeoFeature* m = NewClass("mixed", TFeatureTypes5{TFeatureType5::ft5Polygons});
    TScheduledImport ms;
    ms.SetKeyField("id");
    ImportShape(m, (Fixtures / "mixed.shp").string(), ms);
    EXPECT_EQ(Wkt(m, "1"), "POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,2 4,4 4,4 2,2 2))");
    EXPECT_EQ(Wkt(m, "2"), "MULTIPOLYGON (((20 0,30 0,30 5,20 0)),((40 0,50 0,50 5,40 0)))");
    EXPECT_EQ(Sql("SELECT id, name, value, \"when\" IS NULL, flag FROM " + m->AttributeTableName() + " ORDER BY id;"),
              "1|Åland|1.5|0|1\n2|Straße|-2.25|1|0\n3|||0|\n");
}

TEST_F(FeatureImportTest, MatchInsertAndDeleteUnmatched) {
    TGeoFeature* f = NewClass("places", TFeatureTypes5{TFeatureType5::ft5Points});
    auto cursor = [](std::vector<TFieldValueA> rows) {
        return tarvik::testing::TMemoryCursor({{"code", ctText}, {"x", ctFloat}, {"y", ctFloat}, {"pop", ctInteger}},
                                        std::move(rows));
    };
    TScheduledImport s;
    s.SetXField("x");
    s.SetYField("y");
    s.SetKeyField("code");
    s.SetDoEmpty(true);
    auto first = cursor({{TextValue("A"), tarvik::testing::FloatValue(1), tarvik::testing::FloatValue(1), IntValue(10)},
                         {TextValue("B"), tarvik::testing::FloatValue(2), tarvik::testing::FloatValue(2), IntValue(20)},
                         {TextValue("C"), tarvik::testing::FloatValue(0), tarvik::testing::FloatValue(0), IntValue(30)}});
    ImportFeatures(*f, s, first);
    EXPECT_EQ(s.PointCount, 3);
    EXPECT_EQ(Rows(f), "A|1\nB|1\nC|1\n");
    EXPECT_EQ(Wkt(f, "C"), "POINT EMPTY") << "(0, 0) gives a feature without coordinates";
    // soft-deleted rows must survive the deletion of the unmatched
    Sql("UPDATE features SET Deleted=1 WHERE Key1='C';");

    struct Case {
        bool doInsert, deleteUnmatched;
        std::string rows, pops;
    };
    const std::vector<Case> cases = {
        {false, false, "A|1\nB|1\n", "A|11\nB|20\n"},
        {true, false, "A|1\nB|1\nD|1\n", "A|11\nB|20\nD|40\n"},
        {true, true, "A|1\nD|1\n", "A|11\nD|40\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.doInsert) + std::to_string(k.deleteUnmatched));
        Sql("DELETE FROM features WHERE Key1='D'; DELETE FROM " + f->AttributeTableName() +
            " WHERE code='D'; UPDATE " + f->AttributeTableName() + " SET pop=10 WHERE code='A';");
        TScheduledImport m;
        m.AssignSettings(s);
        m.SetDoEmpty(false);
        m.SetDoMatch(true);
        m.SetMatchField("Key1");
        m.SetMatchField2("code");
        m.SetDoInsert(k.doInsert);
        m.SetDeleteUnmatched(k.deleteUnmatched);
        auto second = cursor({{TextValue("A"), tarvik::testing::FloatValue(5), tarvik::testing::FloatValue(6), IntValue(11)},
                              {TextValue("D"), tarvik::testing::FloatValue(7), tarvik::testing::FloatValue(8), IntValue(40)}});
        ImportFeatures(*f, m, second);
        EXPECT_EQ(Rows(f), k.rows);
        EXPECT_EQ(Wkt(f, "A"), "POINT (5 6)");
        EXPECT_EQ(Sql("SELECT code, pop FROM " + f->AttributeTableName() +
                      " WHERE FeatureId IN (SELECT FeatureId FROM features WHERE Deleted IS NULL) ORDER BY code;"),
                  k.pops);
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM features WHERE Deleted=1;"), "1\n");
        if (k.deleteUnmatched) break;
    }
}

TEST_F(FeatureImportTest, FailureLeavesTheClassAsItWas) {
    TGeoFeature* f = NewClass("cities", TFeatureTypes5{TFeatureType5::ft5Points});
    TScheduledImport s;
    s.SetKeyField("code");
    ImportShape(f, (Fixtures / "cities.shp").string(), s);
    const std::string before = Rows(f);
    // the third record cut short: two rows are written before the error
    const fs::path dir = FDir / "damaged";
    fs::create_directories(dir);
    for (const char* ext : {".shp", ".shx", ".dbf"}) fs::copy_file(Fixtures / ("cities" + std::string(ext)), dir / ("cities" + std::string(ext)));
    fs::resize_file(dir / "cities.shp", fs::file_size(dir / "cities.shp") - 8);
    TScheduledImport again;
    again.AssignSettings(s);
    again.SetDoEmpty(true);
    EXPECT_THROW(ImportShape(f, (dir / "cities.shp").string(), again), Exception);
    EXPECT_EQ(Rows(f), before);

    TScheduledImport missing;
    missing.SetXField("nope");
    tarvik::testing::TMemoryCursor empty({{"x", ctFloat}}, {});
    try {
        ImportFeatures(*f, missing, empty);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.Message()).find("Column nope not found"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(Rows(f), before);
}

// Vertex rows grouped by FeatureId, as ogr2ogr writes them: every group becomes a feature with
// the group's own identifier and name (a closed group an area, one row a point), as GDAL's
// reading of the rows groups them.
TEST_F(FeatureImportTest, CSVGroupsAgreeWithGdalsReading) {
    const std::string csv = (FDir / "grouped.csv").string();
    fs::copy_file(Fixtures / "exchange" / "grouped.csv", csv);
    TGeoFeature* f = NewClass("Grouped", {TFeatureType5::ft5Points, TFeatureType5::ft5Lines, TFeatureType5::ft5Polygons});
    TScheduledCSVImport& s = *f->ScheduledCSVImport();
    s.SetCSV(csv);
    s.SetEncoding(TCSVEncoding::enUTF8);
    s.SetDataFormat(TImportDataFormat::idfTabularMultiPoint);
    s.SetCoordType(TImportCoordType::ictXY);
    s.SetXField("X");
    s.SetYField("Y");
    s.SetFeatureIdField("FeatureId");
    s.SetTextField("Name");
    s.SelectedFields()->Add("Name");
    ImportFeatureCSV(*f);
    EXPECT_EQ(s.PointCount, 1);
    EXPECT_EQ(s.LineCount, 2);
    EXPECT_EQ(s.PolygonCount, 1);
    const formats_test::TPeerLabel idAndName = [](TEntity& e) { return std::to_string(e.GetId()) + "|" + e.GetLabelStr(); };
    EXPECT_EQ(formats_test::PeerDifferences("groups '" + csv + "' FeatureId Name", formats_test::FeatureLines(*f, idAndName), FDir, Project->Accuracy()),
              "");

    // A match column the file does not have is told before anything is written.
    s.SetDoEmpty(true);
    s.SetDoMatch(true);
    s.SetMatchField("Key1");
    s.SetMatchField2("Nope");
    try {
        ImportFeatureCSV(*f);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot import " + csv + ": Column Nope not found");
    }
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM features WHERE FeatureClassId=" + std::to_string(f->FeatureClassId()) + ";"), "4\n");
}

TEST_F(FeatureImportTest, DegreeFieldsAndInversion) {
    TGeoFeature* f = NewClass("dms", TFeatureTypes5{TFeatureType5::ft5Points});
    struct Case {
        TImportCoordType type;
        bool xInverted;
        std::string wkt;
    };
    // columns: degrees, minutes, seconds of X, then of Y
    const std::vector<Case> cases = {
        {TImportCoordType::ictDMSFields, false, "POINT (-10.5125 20.25)"},
        {TImportCoordType::ictDMFields, true, "POINT (10.5 20.25)"},
    };
    for (const Case& k : cases) {
        tarvik::testing::TMemoryCursor c({{"k", ctText}, {"xd", ctFloat}, {"xm", ctFloat}, {"xs", ctFloat},
                                          {"yd", ctFloat}, {"ym", ctFloat}, {"ys", ctFloat}},
                                         {{TextValue("p"), tarvik::testing::FloatValue(-10), tarvik::testing::FloatValue(30),
                                           tarvik::testing::FloatValue(45), tarvik::testing::FloatValue(20),
                                           tarvik::testing::FloatValue(15), tarvik::testing::FloatValue(0)}});
        TScheduledImport s;
        s.SetXField("xd");
        s.SetYField("yd");
        s.SetKeyField("k");
        s.SetDoEmpty(true);
        s.SetCoordType(k.type);
        s.SetXInverted(k.xInverted);
        s.SkipColumns()->Add("<All>");
        ImportFeatures(*f, s, c);
        EXPECT_EQ(Wkt(f, "p"), k.wkt);
    }
}

// The index of a class an import fills from empty is packed in one pass; the same rows
// imported into a class that already holds a feature are inserted one by one. Both must hold
// the same entities and answer every window alike; the ids of both runs continue the
// sequence, also interleaved by device, and a normal save after them draws the next id.
class ImportIndexTest : public FeatureImportTest {
protected:
    // The class's index entries by the rank of their id (the order the rows were saved in),
    // as WKT and label; Skip is left out.
    std::map<size_t, std::string> Entries(TGeoFeature* f, int64_t skip = 0) {
        TLayer& layer = f->TarvikClass()->Layer();
        std::map<int64_t, std::string> byId;
        struct TContext {
            std::map<int64_t, std::string>* Out;
            double Accuracy;
        } ctx{&byId, layer.Accuracy};
        layer.RTree().Iterate(TRSearchProc(
                                  [](void* c, TRNode* n, bool&, void*) {
                                      auto* x = static_cast<TContext*>(c);
                                      for (TREntity* r = n->FirstEntity(); r; r = n->NextEntity()) {
                                          r->ReadData();
                                          TWKBFeature wkb;
                                          r->ToWKB(wkb, x->Accuracy);
                                          (*x->Out)[r->Id] = wkb.GetWKT() + " " + r->LabelStr();
                                      }
                                  },
                                  &ctx),
                              nullptr);
        std::map<size_t, std::string> byRank;
        for (auto& [id, text] : byId)
            if (id != skip) byRank[byRank.size()] = text;
        return byRank;
    }
    // The ranks (as above) of the entries whose rectangle meets the window (map units).
    std::set<size_t> Found(TGeoFeature* f, const TDRect& window, int64_t skip = 0) {
        TLayer& layer = f->TarvikClass()->Layer();
        std::vector<int64_t> ids;
        const auto grid = [&](double v) { return RoundHalfEven(v / layer.Accuracy); };
        struct TContext {
            std::vector<int64_t>* Out;
            TI64Rect Window;
        } ctx{&ids, TI64Rect(grid(window.Left), grid(window.Top), grid(window.Right), grid(window.Bottom))};
        layer.RTree().Search(ctx.Window,
                             TRSearchProc(
                                 [](void* c, TRNode* n, bool&, void*) {
                                     auto* x = static_cast<TContext*>(c);
                                     for (TREntity* r = n->FirstEntity(); r; r = n->NextEntity()) {
                                         r->ReadBounds();
                                         const TI64Rect b = r->BoundBox();
                                         if (b.Left <= x->Window.Right && x->Window.Left <= b.Right &&
                                             b.Top <= x->Window.Bottom && x->Window.Top <= b.Bottom)
                                             x->Out->push_back(r->Id);
                                     }
                                 },
                                 &ctx),
                             nullptr);
        std::vector<int64_t> all = Ids(f);
        std::erase(all, skip);
        std::set<size_t> ranks;
        for (int64_t id : ids)
            if (id != skip) ranks.insert(size_t(std::lower_bound(all.begin(), all.end(), id) - all.begin()));
        return ranks;
    }
    static std::vector<std::string> Split(const std::string& lines) {
        std::vector<std::string> out;
        for (size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1)
            out.push_back(lines.substr(at, end - at));
        return out;
    }
    // Scattered labelled points: rows in an order unlike their places. The user cancels
    // when the row after CancelAfter is fetched (never when it is 0).
    class TPoints : public tarvik::testing::TMemoryCursor {
    public:
        TPoints(int count, int cancelAfter)
            : TMemoryCursor({{"code", ctText}, {"x", ctFloat}, {"y", ctFloat}, {"name", ctText}}, {}),
              FCancelAfter(cancelAfter) {
            for (int i = 0; i < count; ++i) {
                const int k = int((int64_t(i) * 7919) % count);
                Rows.push_back({TextValue("p" + std::to_string(i)), tarvik::testing::FloatValue(10 + (k % 150) * 0.01),
                                tarvik::testing::FloatValue(40 + (k / 150) * 0.01),
                                TextValue(i % 3 ? "label " + std::to_string(i) : std::string())});
            }
        }
        bool Fetch() override {
            const bool row = TMemoryCursor::Fetch();
            if (FCancelAfter > 0 && FetchCount > FCancelAfter) BusyHandler().Aborted = true;
            return row;
        }

    private:
        int FCancelAfter;
    };
    static void ImportPoints(TGeoFeature* f, int count, int cancelAfter = 0) {
        TPoints c(count, cancelAfter);
        TScheduledImport s;
        s.SetXField("x");
        s.SetYField("y");
        s.SetKeyField("code");
        s.SetTextField("name");
        s.SetDoEmpty(false);
        ImportFeatures(*f, s, c);
    }
    int64_t SequenceValue() { return std::stoll("0" + Sql("SELECT seq FROM sqlite_sequence WHERE name='id_sequence';")); }
    // The class's ids, ascending.
    std::vector<int64_t> Ids(TGeoFeature* f) {
        std::vector<int64_t> ids;
        for (const std::string& id : Split(Sql("SELECT FeatureId FROM features WHERE FeatureClassId=" +
                                               std::to_string(f->FeatureClassId()) + " ORDER BY FeatureId;")))
            ids.push_back(std::stoll(id));
        return ids;
    }
};

TEST_F(ImportIndexTest, PackedIndexAnswersAsOneByOne) {
    const fs::path countries = Fixtures / "../../../resources/demo/naturalearth_lowres.shp";
    struct Case {
        std::string name;
        TFeatureTypes5 kinds;
        std::vector<TDRect> windows;  // map units
    };
    const std::vector<Case> cases = {
        {"points", TFeatureTypes5{TFeatureType5::ft5Points, TFeatureType5::ft5Lines},
         {{0, 0, 100, 100}, {10.2, 40.2, 10.6, 40.5}, {11.0, 41.0, 11.001, 41.001}, {10.5, 40, 10.5, 60}, {-5, -5, -1, -1}}},
        {"countries", TFeatureTypes5{TFeatureType5::ft5Polygons, TFeatureType5::ft5Lines},
         {{-180, -90, 180, 90}, {5, 45, 15, 55}, {-75, -10, -70, 0}, {100, -45, 160, -10}, {-30, -60, -20, -55}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TGeoFeature* packed = NewClass(k.name + "_packed", k.kinds);
        TGeoFeature* single = NewClass(k.name + "_single", k.kinds);
        // A feature far away makes the second class's tree non-empty before the import.
        const int64_t extra = SaveLine(single, {{-170, -80}, {-169, -79}});
        ASSERT_GT(extra, 0);
        if (k.name == "points") {
            ImportPoints(packed, 12000);
            ImportPoints(single, 12000);
        } else {
            TScheduledImport a, b;
            b.SetDoEmpty(false);
            ImportShape(packed, countries.string(), a);
            ImportShape(single, countries.string(), b);
        }
        const auto entries = Entries(packed);
        ASSERT_GT(entries.size(), k.name == "points" ? 11999u : 176u);
        EXPECT_EQ(entries, Entries(single, extra));
        EXPECT_EQ(packed->TarvikClass()->Layer().RTree().EntityCount(), int32_t(entries.size()));
        packed->TarvikClass()->Layer().RTree().Test();
        for (const TDRect& w : k.windows) {
            SCOPED_TRACE(std::to_string(w.Left) + " " + std::to_string(w.Top));
            EXPECT_EQ(Found(packed, w), Found(single, w, extra));
        }
        EXPECT_EQ(Found(packed, k.windows[0]).size(), entries.size());
        EXPECT_EQ(Found(packed, k.windows.back()).size(), 0u);
    }
}

TEST_F(ImportIndexTest, IdsContinueTheSequence) {
    const TFeatureTypes5 kinds{TFeatureType5::ft5Points, TFeatureType5::ft5Lines};
    // An import that fails after saving rows draws nothing for good.
    TGeoFeature* failing = NewClass("failing", kinds);
    const fs::path dir = FDir / "damaged";
    fs::create_directories(dir);
    for (const char* ext : {".shp", ".shx", ".dbf"}) fs::copy_file(Fixtures / ("cities" + std::string(ext)), dir / ("cities" + std::string(ext)));
    fs::resize_file(dir / "cities.shp", fs::file_size(dir / "cities.shp") - 8);
    int64_t before = SequenceValue();
    TScheduledImport s;
    s.SetDoEmpty(false);
    EXPECT_THROW(ImportShape(failing, (dir / "cities.shp").string(), s), Exception);
    EXPECT_EQ(SequenceValue(), before);
    EXPECT_EQ(failing->TarvikClass()->Layer().RTree().EntityCount(), 0);
    EXPECT_EQ(SaveLine(failing, {{1, 1}, {2, 2}}), before + 1);
    ImportPoints(failing, 3);
    EXPECT_EQ(Ids(failing), (std::vector<int64_t>{before + 1, before + 2, before + 3, before + 4}));
    EXPECT_EQ(SequenceValue(), before + 4);

    struct Case {
        int32_t serverId, maxServerId;
    };
    for (const Case& k : {Case{0, 1}, Case{3, 10}}) {
        SCOPED_TRACE(k.serverId);
        TGeoFeature* f = NewClass("ids" + std::to_string(k.serverId), kinds);
        TTarvikSQLite* db = f->TarvikClass()->Database();
        db->ServerId = k.serverId;
        db->MaxServerId = k.maxServerId;
        before = SequenceValue();
        ImportPoints(f, 500);
        const std::vector<int64_t> ids = Ids(f);
        ASSERT_EQ(ids.size(), 500u);
        // Consecutive sequence values, one per row, right after the ones drawn before.
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(ids[i], (before + 1 + int64_t(i)) * k.maxServerId + k.serverId) << i;
        EXPECT_EQ(SequenceValue(), before + 500);
        EXPECT_EQ(Sql("SELECT MAX(Id) FROM id_sequence;"), std::to_string(before + 500) + "\n");
        // A feature saved afterwards draws the next value.
        if (k.serverId == 0) {
            EXPECT_EQ(SaveLine(f, {{1, 1}, {2, 2}}), before + 501);
        }
    }
}

// A cancelled import keeps the features it saved (as a cancel always has): each one indexed,
// and the sequence standing after the last id drawn.
TEST_F(ImportIndexTest, CancelKeepsWhatWasSavedIndexed) {
    TGeoFeature* f = NewClass("cancelled", TFeatureTypes5{TFeatureType5::ft5Points, TFeatureType5::ft5Lines});
    const int64_t before = SequenceValue();
    ImportPoints(f, 5000, 3000);
    BusyHandler().Aborted = false;
    const std::vector<int64_t> ids = Ids(f);
    ASSERT_EQ(ids.size(), 3000u);
    EXPECT_EQ(ids.front(), before + 1);
    EXPECT_EQ(ids.back(), before + 3000);
    EXPECT_EQ(SequenceValue(), before + 3000);
    TLayer& layer = f->TarvikClass()->Layer();
    EXPECT_EQ(layer.RTree().EntityCount(), 3000);
    EXPECT_EQ(Found(f, TDRect(0, 0, 100, 100)).size(), 3000u);
    for (int64_t id : {ids.front(), ids[1500], ids.back()}) EXPECT_TRUE(layer.ContainsFeature(id)) << id;
    // The rows written in groups end at the stop too (3000 is not a whole number of groups):
    // each row reached has its features row and its attribute row, the two of one source row.
    const std::string cls = std::to_string(f->FeatureClassId());
    EXPECT_EQ(Sql("SELECT COUNT(*), COUNT(DISTINCT a.FeatureId), MIN(f.Key1 = a.code), MAX(f.Key1 = a.code), "
                  "SUM(f.Label IS NOT a.name AND a.name <> '') FROM features f JOIN " + f->AttributeTableName() +
                  " a ON a.FeatureId = f.FeatureId WHERE f.FeatureClassId=" + cls + ";"),
              "3000|3000|1|1|0\n");
    EXPECT_EQ(Sql("SELECT Key1 FROM features WHERE FeatureId=" + std::to_string(ids.back()) +
                  "; SELECT COUNT(*) FROM " + f->AttributeTableName() + ";"),
              "p2999\n3000\n");
    EXPECT_EQ(SaveLine(f, {{1, 1}, {2, 2}}), before + 3001);
}

// What a shapefile import writes, read back with the sqlite3 shell: every column of the
// features rows, the attribute rows, the index entries of each class, the indexes of the
// features table and the integrity check. The pinned text was written by the import as it was
// before its writing got faster; the second import of the points lands on a table already
// holding more rows than the file, the first three on an almost empty one.
TEST_F(ImportIndexTest, ShapefilesWriteTheRowsTheyAlwaysWrote) {
    const fs::path dir = Fixtures / "rows";
    struct Import {
        std::string className, file;
        TFeatureType5 kind;
    };
    const std::vector<Import> imports = {{"points", "points", TFeatureType5::ft5Points},
                                         {"lines", "lines", TFeatureType5::ft5Lines},
                                         {"polygons", "polygons", TFeatureType5::ft5Polygons},
                                         {"points_again", "points", TFeatureType5::ft5Points}};
    std::string rows;
    std::vector<TGeoFeature*> classes;
    for (const Import& i : imports) {
        TGeoFeature* f = NewClass(i.className, TFeatureTypes5{i.kind});
        TScheduledImport s;
        s.SetKeyField("code");
        s.SetTextField("name");
        ImportShape(f, (dir / (i.file + ".shp")).string(), s);
        classes.push_back(f);
    }
    rows += Sql(".mode quote\n"
                "SELECT FeatureId, FeatureClassId, Easting, Northing, Altitude, Measure, Label, Orientation, "
                "hex(Geometry), RevisionId, Key1, Length, Area, Deleted FROM features ORDER BY FeatureId;");
    for (TGeoFeature* f : classes) {
        rows += "-- " + f->GetName() + "\n";
        rows += Sql(".mode quote\nSELECT * FROM " + f->AttributeTableName() + " ORDER BY FeatureId;");
        for (const auto& [rank, entry] : Entries(f)) rows += std::to_string(rank) + " " + entry + "\n";
        f->TarvikClass()->Layer().RTree().Test();
    }
    rows += Sql("SELECT name, sql FROM sqlite_master WHERE tbl_name='features' AND type='index' ORDER BY name;\n"
                "SELECT seq FROM sqlite_sequence WHERE name='id_sequence';\n"
                "PRAGMA integrity_check;");
    std::ifstream in(dir / "import.rows", std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rows, expected);
}

// A shapefile import writes its pages out through a smaller page cache; the project's own
// cache is back once it ends.
TEST_F(ImportIndexTest, ShapefileImportGivesBackThePageCache) {
    TGeoFeature* f = NewClass("lines", TFeatureTypes5{TFeatureType5::ft5Lines});
    TSQLConnection& db = *f->TarvikClass()->Connection;
    int32_t before = 0, after = 0, pageSize = 0;
    ASSERT_TRUE(db.SelectInt("PRAGMA cache_size", before));
    ASSERT_TRUE(db.SelectInt("PRAGMA page_size", pageSize));
    ASSERT_GT(int64_t(before) * pageSize, int64_t(1) << 20) << "a cache the import leaves alone tests nothing";
    TScheduledImport s;
    ImportShape(f, (Fixtures / "rows/lines.shp").string(), s);
    ASSERT_TRUE(db.SelectInt("PRAGMA cache_size", after));
    EXPECT_EQ(after, before);
}

// A shapefile far larger than the import's page cache (its pages go to the file while the
// transaction is still open, the features indexes are built again afterwards) writes the same
// rows as the plain path: the same file imported with matching on a key that matches nothing,
// which saves row by row with every index in place. The file is ogr2ogr's.
TEST_F(ImportIndexTest, LargeShapefileWritesWhatTheRowByRowPathWrites) {
    const fs::path csv = FDir / "big.csv", shp = FDir / "big.shp";
    {
        std::ofstream out(csv);
        out << "code,name,pop,WKT\n";
        for (int i = 0; i < 6000; ++i) {
            const double x = 10 + (i % 80) * 0.1, y = 40 + (i / 80) * 0.1;
            const int n = 8 + i % 33;
            std::string outer, inner;
            for (int v = 0; v <= n; ++v) {
                const double a = 2 * M_PI * (v % n) / n;
                outer += (v ? "," : "") + std::to_string(x + 0.04 * std::cos(a)) + " " + std::to_string(y + 0.04 * std::sin(a));
            }
            for (int v = 0; v <= n / 2; ++v) {
                const double a = -2 * M_PI * (v % (n / 2)) / (n / 2);
                inner += (v ? "," : "") + std::to_string(x + 0.02 * std::cos(a)) + " " + std::to_string(y + 0.02 * std::sin(a));
            }
            out << "c" << i << ',' << (i % 5 ? "name " + std::to_string(i) : std::string()) << ',' << i % 1000
                << ",\"POLYGON ((" << outer << "),(" << inner << "))\"\n";
        }
    }
    formats_test::Command("ogr2ogr -q -f 'ESRI Shapefile' '" + shp.string() + "' '" + csv.string() +
            "' -oo GEOM_POSSIBLE_NAMES=WKT -oo KEEP_GEOM_COLUMNS=NO -oo AUTODETECT_TYPE=YES");
    ASSERT_TRUE(fs::exists(shp)) << "ogr2ogr made no shapefile";

    TGeoFeature* fast = NewClass("fast", TFeatureTypes5{TFeatureType5::ft5Polygons});
    TScheduledImport s;
    s.SetKeyField("code");
    s.SetTextField("name");
    ImportShape(fast, shp.string(), s);
    TGeoFeature* plain = NewClass("plain", TFeatureTypes5{TFeatureType5::ft5Polygons});
    TScheduledImport m;
    m.SetKeyField("code");
    m.SetTextField("name");
    m.SetDoMatch(true);
    m.SetMatchField("Key1");
    m.SetMatchField2("code");
    ImportShape(plain, shp.string(), m);

    // Far more pages than the import keeps in memory, or the test would not take that path.
    EXPECT_GT(std::stoll(Sql("PRAGMA page_count;")) * std::stoll(Sql("PRAGMA page_size;")), int64_t(4) << 20);
    auto rows = [&](TGeoFeature* f) {
        const std::string cls = std::to_string(f->FeatureClassId());
        return Sql(".mode quote\n"
                   "SELECT Easting, Northing, Altitude, Measure, Label, Orientation, hex(Geometry), RevisionId, Key1, "
                   "Length, Area, Deleted FROM features WHERE FeatureClassId=" + cls + " ORDER BY FeatureId;\n"
                   "SELECT a.code, a.name, a.pop FROM " + f->AttributeTableName() +
                   " a JOIN features f ON f.FeatureId=a.FeatureId AND f.Key1=a.code ORDER BY a.FeatureId;");
    };
    const std::string fastRows = rows(fast);
    EXPECT_EQ(std::count(fastRows.begin(), fastRows.end(), '\n'), 12000);
    EXPECT_EQ(fastRows, rows(plain));
    EXPECT_EQ(Entries(fast), Entries(plain));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM features INDEXED BY features_FeatureClassId WHERE FeatureClassId=" +
                  std::to_string(fast->FeatureClassId()) + "; PRAGMA integrity_check;"),
              "6000\nok\n");
}

// An import that writes no labels and no keys keeps those indexes as they were all along; the
// ones it builds again afterwards are the same definitions, holding what the table holds.
TEST_F(FeatureImportTest, IndexesStandWholeAfterAnImportWithoutLabels) {
    const std::string indexes = "SELECT name, sql FROM sqlite_master WHERE tbl_name='features' AND type='index' "
                                "ORDER BY name;";
    const std::string before = Sql(indexes);
    ASSERT_NE(before.find("features_Label"), std::string::npos);
    TGeoFeature* f = NewClass("lines", TFeatureTypes5{TFeatureType5::ft5Lines});
    TScheduledImport s;
    ImportShape(f, (Fixtures / "rows/lines.shp").string(), s);
    EXPECT_EQ(Sql("SELECT COUNT(*), COUNT(Label), COUNT(Key1) FROM features WHERE FeatureClassId=" +
                  std::to_string(f->FeatureClassId()) + ";"),
              "150|0|0\n");
    EXPECT_EQ(Sql(indexes), before);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM features WHERE FeatureClassId=" + std::to_string(f->FeatureClassId()) +
                  "; PRAGMA integrity_check;"),
              "150\nok\n");
}

TEST(ImportOrientation, ConvertsToTheStoredConvention) {
    struct Case {
        double angle;
        TOrientationFormat format;
        TOrientationType type;
        TOrientationAxis axis;
        double stored;
    };
    const std::vector<Case> cases = {
        {30, TOrientationFormat::ofDegrees, TOrientationType::otCartesian, TOrientationAxis::oaBaseline, -30},
        {30, TOrientationFormat::ofDegrees, TOrientationType::otSpherical, TOrientationAxis::oaTexttop, 30},
        {30, TOrientationFormat::ofDegrees, TOrientationType::otCartesian, TOrientationAxis::oaTexttop, 60},
        {30, TOrientationFormat::ofDegrees, TOrientationType::otSpherical, TOrientationAxis::oaBaseline, -60},
        {0.5, TOrientationFormat::ofRadians, TOrientationType::otCartesian, TOrientationAxis::oaBaseline, -28.6479},
        {100, TOrientationFormat::ofGrads, TOrientationType::otSpherical, TOrientationAxis::oaTexttop, 90},
        {0.25, TOrientationFormat::ofCycles, TOrientationType::otSpherical, TOrientationAxis::oaTexttop, 90},
    };
    for (const Case& k : cases) EXPECT_NEAR(ImportOrientation(k.angle, k.format, k.type, k.axis), k.stored, 1e-3);
}

}  // namespace
}  // namespace tarvik
