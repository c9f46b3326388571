// Feature rows and the spatial index beside the project database: the values a save writes
// (kinds, grids, NULL rules), revisions, the layer settings block, synchronisation across
// reopening and across processes, rebuilding of an unfinished index file, the nearest-feature
// search in a latitude/longitude project, and an index that agrees with the table after any
// sequence of saves, deletes, rollbacks and kills.
#include "ProjectDbTestSupport.h"

#include "core/Busy.h"
#include "platform/rtl/ScopeGuard.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"
#include "storage/PageFile.h"
#include "support/FileContents.h"
#include "support/KilledCommit.h"

#include <climits>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <iterator>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvik::projectdb_test {
namespace {

using enum TFeatureType5;

// A geometry record from "x y, x y, ..." (a ring is closed by repeating its first point).
std::unique_ptr<TWKBFeature> Shape(int32_t type, const std::vector<std::pair<double, double>>& points,
                                   int64_t id = 0) {
    auto f = std::make_unique<TWKBFeature>();
    f->FeatureType = type;
    f->FeatureId = id;
    for (size_t i = 0; i < points.size(); ++i)
        f->AddCoordinate(points[i].first, points[i].second, 0, 0, i + 1 == points.size() ? wkbGeometryEnd : 0);
    return f;
}

std::set<int64_t> IndexedIds(TLayer& layer) {
    std::set<int64_t> ids;
    const int64_t huge = int64_t(1) << 60;
    layer.RTree().Search(TI64Rect(-huge, -huge, huge, huge),
                         TRSearchProc(
                             [](void* ctx, TRNode* n, bool&, void*) {
                                 for (TREntity* e = n->FirstEntity(); e; e = n->NextEntity())
                                     static_cast<std::set<int64_t>*>(ctx)->insert(e->Id);
                             },
                             &ids),
                         nullptr);
    return ids;
}

std::set<int64_t> LiveIds(TTarvikSQLite& db, int32_t classId) {
    std::set<int64_t> ids;
    for (int64_t id : db.SelectInt64Array(
             "SELECT FeatureId FROM features WHERE Deleted IS NULL AND Geometry IS NOT NULL AND FeatureClassId=?",
             {classId}))
        ids.insert(id);
    return ids;
}

void PatchAppVersion(const std::string& file, int32_t version) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(16);
    f.write(reinterpret_cast<const char*>(&version), 4);
}

class FeatureLayer : public ProjectDbFixture {
protected:
    void SetUp() override {
        ProjectDbFixture::SetUp();
        File = Path("town.db");
        Db = Open(File);
        ASSERT_TRUE(Db->Connected);
        Roads = static_cast<TFeatureClass*>(Db->RootFeatureClass->CreateSubClass("Roads"));
        Wells = static_cast<TFeatureClass*>(Db->RootFeatureClass->CreateSubClass("Wells"));
        RoadsId = Roads->ClassId;
        WellsId = Wells->ClassId;
    }
    // Also after Db was freed (with the classes): the ids are kept apart.
    void Reopen() {
        Db.reset();
        Db = Open(File);
        Roads = Db->RootFeatureClass->FindSubclass(RoadsId);
        Wells = Db->RootFeatureClass->FindSubclass(WellsId);
    }
    std::string F2d() const { return Path("town.f2d"); }

    std::string File;
    std::unique_ptr<TTarvikSQLite> Db;
    TFeatureClass* Roads = nullptr;
    TFeatureClass* Wells = nullptr;
    int32_t RoadsId = 0, WellsId = 0;
};

// The layers of classes and themes keep R-trees on the connection's spatial-index files; a
// connection that is freed lets go of its layers before the files (a sanitizer build sees a
// touch of a freed file).
TEST_F(FeatureLayer, AFreedConnectionFreesItsLayersBeforeTheirIndexFiles) {
    auto f = Shape(1, {{0, 0}, {3, 4}});
    Roads->SaveFeature(*f, false, false, true);
    ASSERT_TRUE(Roads->Layer().ContainsFeature(f->FeatureId));
    auto* theme = dynamic_cast<TTarvikTheme*>(Roads->Themes().New("Wide", "SELECT FeatureId FROM features"));
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme->Layer().GetFeatureCount(false), 0);
    Reopen();
    ASSERT_NE(Roads, nullptr);
    EXPECT_EQ(Roads->Layer().GetFeatureCount(false), 1);
}

TEST_F(FeatureLayer, SavedRowsFollowTheKindGridAndNullRules) {
    Db->SetCoordinateType(ctProjected);  // grid 0.01
    struct TCase {
        const char* Name;
        TFeatureTypes5 Allowed;
        int32_t Type;
        std::vector<std::pair<double, double>> Points;
        bool KeepClosed;
        // Easting|Northing|Orientation|Length|Area|kind of the stored blob (2 point, 3 lines,
        // 4 polygon); a line's tag point lies half-way along it.
        const char* Row;
    };
    const TFeatureTypes5 linesAndPolygons{ft5Lines, ft5Polygons}, pointsOnly{ft5Points}, linesOnly{ft5Lines};
    const TCase cases[] = {
        {"closed line becomes a polygon", linesAndPolygons, 1, {{0, 0}, {10, 0}, {10, 10}, {0, 0}}, false,
         "6.67|3.33||34.14|50|4"},
        {"closed line kept as a line", linesAndPolygons, 1, {{0, 0}, {10, 0}, {10, 10}, {0, 0}}, true,
         "10|7.07||34.14||3"},
        {"polygon in a points-only class", pointsOnly, 2, {{1, 1}, {3, 1}, {3, 3}, {1, 1}}, false, "1|1|0|||2"},
        {"line in a points-only class keeps its first vertex", pointsOnly, 1, {{2, 3}, {6, 7}}, false, "2|3|0|||2"},
        {"point rounds to the grid", pointsOnly, 0, {{1.004, 2.015}}, false, "1|2.02|0|||2"},
        {"point in a lines-only class keeps its first vertex", linesOnly, 0, {{5, 6}}, false, "5|6|0|||2"},
        {"open line", linesAndPolygons, 1, {{0, 0}, {3, 4}}, false, "1.5|2||5||3"},
    };
    for (const TCase& c : cases) {
        Roads->Layer().SetAllowedTypes(c.Allowed);
        auto f = Shape(c.Type, c.Points);
        f->KeepClosedAsLine = c.KeepClosed;
        if (c.Type == 0) f->TagIsFirst();
        Roads->SaveFeature(*f, false, false, true);
        ASSERT_GT(f->FeatureId, 0) << c.Name;
        std::string row = Sql(File, "SELECT Easting, Northing, Orientation, Length, Area, unicode(Geometry)&7 FROM "
                                    "features WHERE FeatureId=" + std::to_string(f->FeatureId) + ";");
        row.erase(row.find_last_not_of('\n') + 1);
        EXPECT_EQ(row, c.Row) << c.Name;
        EXPECT_TRUE(Roads->Layer().ContainsFeature(f->FeatureId)) << c.Name;
        // A point's index entry stands where the row places it: a search there finds it.
        if (row.back() == '2') {
            const auto entry = Roads->Layer().FindFeature(f->FeatureId);
            ASSERT_TRUE(entry) << c.Name;
            const TI64Rect box = entry->GetBoundBox();
            const double accuracy = Roads->Layer().Accuracy;
            const size_t bar = row.find('|');
            EXPECT_NEAR(box.Left * accuracy, std::stod(row.substr(0, bar)), accuracy / 2) << c.Name;
            EXPECT_NEAR(box.Top * accuracy, std::stod(row.substr(bar + 1)), accuracy / 2) << c.Name;
            EXPECT_EQ(box.Right, box.Left) << c.Name;
            EXPECT_EQ(box.Bottom, box.Top) << c.Name;
        }
    }
    // A feature without vertices keeps its label and key, nothing else.
    TWKBFeature empty;
    empty.FeatureType = 1;
    empty.LabelStr = "no shape";
    empty.Key1 = "K-1";
    Roads->SaveFeature(empty, false, false, true);
    EXPECT_EQ(Sql(File, "SELECT quote(Easting), quote(Northing), quote(Altitude), quote(Measure), quote(Geometry), "
                        "Label, Key1, quote(Length) FROM features WHERE FeatureId=" +
                            std::to_string(empty.FeatureId) + ";"),
              "NULL|NULL|NULL|NULL|NULL|no shape|K-1|NULL\n");
}

// What a layer holds (TLayer::Holds) is what stores: a line between opposite corners of the
// largest square held saves (its row's encoding and its index entry both take the step between
// them) and is found at its corners, in a project in degrees, a projected one, and one whose grid
// of 3 cm is coarser than its rows' hundredths; the points just beyond, or no number, are not held.
TEST_F(FeatureLayer, WhatALayerHoldsStores) {
    const struct {
        const char* Name;
        TCoordinateType Type;
        double ProjectedAcc;
    } cases[] = {
        {"degrees", ctSpherical, 0.01},
        {"metres to the centimetre", ctProjected, 0.01},
        {"metres to three centimetres", ctProjected, 0.03},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Db->SetSetting("ProjectedAcc", c.ProjectedAcc);
        Db->SetCoordinateType(c.Type);
        auto* cls = static_cast<TFeatureClass*>(Db->RootFeatureClass->CreateSubClass(c.Name));
        TLayer& layer = cls->Layer();
        // the largest coordinate held, halving the way from one held to one beyond
        double in = 0, out = 1e30;
        ASSERT_FALSE(layer.Holds(out, 0));
        while (std::nextafter(in, out) < out) {
            const double mid = in + (out - in) / 2;
            (layer.Holds(mid, mid) ? in : out) = mid;
        }
        ASSERT_GT(in, 1e8);
        EXPECT_TRUE(layer.Holds(-in, in));
        EXPECT_FALSE(layer.Holds(0, -out));
        EXPECT_FALSE(layer.Holds(std::nan(""), 0));
        auto line = Shape(1, {{-in, -in}, {in, in}});
        ASSERT_NO_THROW(cls->SaveFeature(*line, false, false, true));
        ASSERT_TRUE(layer.ContainsFeature(line->FeatureId));
        const auto entry = layer.FindFeature(line->FeatureId);
        ASSERT_TRUE(entry);
        const TI64Rect box = entry->GetBoundBox();
        EXPECT_NEAR(box.Left * layer.Accuracy, -in, layer.Accuracy);
        EXPECT_NEAR(box.Right * layer.Accuracy, in, layer.Accuracy);
    }
}

TEST_F(FeatureLayer, MultipointKeepsEveryVertexInBothGeometryFormats) {
    Db->SetCoordinateType(ctProjected);
    const TFeatureTypes5 kinds[] = {TFeatureTypes5{ft5Points}, TFeatureTypes5{ft5Points, ft5Lines}};
    for (TGeometryFormat format : {gfDeltaEncoded, gfWKB}) {
        for (TFeatureTypes5 allowed : kinds) {
            SCOPED_TRACE(std::to_string(int(format)) + "/" + std::to_string(allowed.Contains(ft5Lines)));
            Db->GeometryFormat = format;
            Wells->Layer().SetAllowedTypes(allowed);
            TWKBFeature f;
            f.FeatureType = 1;
            f.MultiPoint = true;
            f.AddCoordinate(5, 6, 0, 0, wkbPartEnd);
            f.AddCoordinate(7, 8, 0, 0, wkbPartEnd);
            f.AddCoordinate(5, 6.5, 0, 0, wkbGeometryEnd);
            Wells->SaveFeature(f, false, false, true);
            TFeatureClass* found = nullptr;
            auto back = Db->FindFeature(f.FeatureId, found);
            ASSERT_TRUE(back);
            EXPECT_EQ(found, Wells);
            EXPECT_EQ(back->GetWKT(), "MULTIPOINT (5 6, 7 8, 5 6.5)");
            EXPECT_TRUE(Wells->Layer().ContainsFeature(f.FeatureId));
        }
    }
}

TEST_F(FeatureLayer, OneHundredThousandSavesInOneTransaction) {
    // With and without recording: the values, and the revision of every recorded row.
    for (bool record : {false, true}) {
        TFeatureClass* target = record ? Wells : Roads;
        Db->Start(true);
        for (int i = 0; i < 50000; ++i) {
            auto f = Shape(0, {{10 + i * 1e-5, 50 + (i % 100) * 1e-5}});
            f->TagIsFirst();
            f->LabelStr = i % 2 ? "w" + std::to_string(i) : "";
            f->Orientation = 45;
            target->SaveFeature(*f, false, record, true);
        }
        Db->Commit();
        const std::string id = std::to_string(target->ClassId);
        EXPECT_EQ(Sql(File, "SELECT count(*), count(Label), count(Length), count(Area), sum(Orientation=45), "
                            "round(sum(Easting), 4), count(RevisionId) FROM features WHERE FeatureClassId=" + id + ";"),
                  std::string("50000|25000|0|0|50000|512499.75|") + (record ? "50000" : "0") + "\n");
        if (record) {
            EXPECT_EQ(Sql(File, "SELECT count(*) FROM features f JOIN featurechanges c ON c.RevisionId=f.RevisionId "
                                "AND c.FeatureId=f.FeatureId WHERE f.FeatureClassId=" + id + ";"),
                      "50000\n");
            EXPECT_TRUE(Db->NeedsRSync);
            EXPECT_EQ(Wells->Layer().GetFeatureCount(false), 0);
            EXPECT_TRUE(Db->SyncRTree());
        }
        EXPECT_EQ(target->Layer().GetFeatureCount(false), 50000);
    }
    Reopen();
    EXPECT_EQ(Roads->Layer().GetFeatureCount(false) + Wells->Layer().GetFeatureCount(false), 100000);
}

// A bulk load holds its entries in memory while they are few and in an unnamed file beside the
// index file past that: written in pieces of any size (one record, a few KiB, the usual MiB),
// the index file comes out byte for byte as from entries held in memory alone. Lines, areas and
// points of many sizes, labels on some, about 2 MiB of held entries.
TEST_F(FeatureLayer, HeldEntriesGiveTheSameIndexInMemoryOrInTheirFile) {
    auto indexOf = [this](int32_t heldBytes, const std::string& name) {
        {
            auto db = Open(Path(name + ".db"));
            auto* cls = static_cast<TFeatureClass*>(db->RootFeatureClass->CreateSubClass("Bulk"));
            db->Start(true);
            TLayer& layer = cls->Layer();
            layer.HeldBufferBytes = heldBytes;
            layer.BeginBulkLoad();
            std::mt19937_64 rng(3);
            std::uniform_real_distribution<double> at(0, 1000), step(-2, 2);
            for (int64_t id = 1; id <= 20000; ++id) {
                const int32_t type = int32_t(id % 3);
                const int n = type == 0 ? 1 : 3 + int(rng() % 40);
                std::vector<std::pair<double, double>> points;
                double x = at(rng), y = at(rng);
                for (int i = 0; i < n; ++i, x += step(rng), y += step(rng)) points.emplace_back(x, y);
                if (type == 2) points.push_back(points.front());
                auto f = Shape(type, points, id);
                f->TagIsFirst();
                if (id % 4 == 0) f->LabelStr = std::string(size_t(rng() % 200), 'k');
                layer.InsertFeature(*f, false);
            }
            layer.EndBulkLoad();
            db->Commit();
            EXPECT_EQ(layer.GetFeatureCount(false), 20000);
        }
        std::ifstream in(Path(name + ".f2d"), std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::vector<char> inMemory = indexOf(INT32_MAX, "memory");
    ASSERT_GT(inMemory.size(), size_t(20) * 65536);
    for (int32_t heldBytes : {1, 4096, 1 << 20}) {
        const std::vector<char> viaFile = indexOf(heldBytes, "file" + std::to_string(heldBytes));
        EXPECT_TRUE(viaFile == inMemory) << heldBytes << ": " << viaFile.size() << " bytes against " << inMemory.size();
    }
}

// Held entries that cannot be written (the disk full, here a file size limit) end the load with
// an error that says so, and the rollback leaves the class's index as it was: empty.
TEST_F(FeatureLayer, HeldEntriesThatCannotBeWrittenEndTheLoad) {
    Db->Start(true);
    TLayer& layer = Roads->Layer();
    layer.HeldBufferBytes = 4096;
    layer.BeginBulkLoad();
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    try {
        for (int64_t id = 1; id <= 20000; ++id) {
            auto f = Shape(1, {{double(id), 0}, {double(id) + 0.5, 1}, {double(id) + 1, 0}}, id);
            layer.InsertFeature(*f, false);
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(error.find("Cannot hold the spatial index's new entries in " + Scratch.Dir()), std::string::npos) << error;
    layer.AbandonBulkLoad();
    Db->Rollback();
    EXPECT_EQ(layer.GetFeatureCount(false), 0);
    EXPECT_TRUE(IndexedIds(layer).empty());
}

TEST_F(FeatureLayer, ReopeningSyncsOnlyNewerRevisionsAndRebuildsAnUnfinishedFile) {
    for (int i = 0; i < 20; ++i) {
        auto f = Shape(1, {{double(i), 0}, {double(i), 1}});
        Roads->SaveFeature(*f, false, true, true);
    }
    EXPECT_TRUE(Db->SyncRTree());
    EXPECT_FALSE(Db->SyncRTree());
    Db->AppIdle();
    const int32_t modified = Db->RTreeFile()->ModifyCount;
    Reopen();
    EXPECT_EQ(Roads->Layer().GetFeatureCount(false), 20);
    EXPECT_EQ(Db->RTreeFile()->ModifyCount, modified) << "nothing newer: nothing written";

    // A soft delete and a feature that lost its geometry leave the index at the next sync.
    const std::vector<int64_t> ids = Db->SelectInt64Array("SELECT FeatureId FROM features ORDER BY FeatureId");
    EXPECT_FALSE(Roads->DeleteFeature(ids[0], true, true));
    TWKBFeature shapeless;
    shapeless.FeatureType = 1;
    shapeless.FeatureId = ids[1];
    Roads->SaveFeature(shapeless, true, true, true);
    EXPECT_TRUE(Db->SyncRTree());
    EXPECT_EQ(IndexedIds(Roads->Layer()), LiveIds(*Db, Roads->ClassId));
    EXPECT_EQ(Roads->Layer().GetFeatureCount(false), 18);
    EXPECT_EQ(Roads->FindFeature(ids[0]), nullptr);
    EXPECT_EQ(Roads->FindFeature(ids[1]), nullptr);
    auto back = Roads->FindFeature(ids[2]);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->CoordinateCount, 2);
    EXPECT_DOUBLE_EQ(back->Coordinates[1].Y, 1);
    // An update revives a soft-deleted feature.
    auto revived = Shape(1, {{7, 7}, {8, 8}}, ids[0]);
    Roads->SaveFeature(*revived, true, false, true);
    EXPECT_TRUE(Roads->Layer().ContainsFeature(ids[0]));
    EXPECT_EQ(Sql(File, "SELECT quote(Deleted) FROM features WHERE FeatureId=" + std::to_string(ids[0]) + ";"), "NULL\n");

    // The header of an index left by an interrupted update reads 0: rebuilt from the rows.
    Db.reset();
    PatchAppVersion(F2d(), 0);
    struct TCountingBusy : TBusyHandler {
        std::vector<std::string> Started;
        void Start(const std::string& msg, TMessageType t, bool h) override {
            Started.push_back(msg);
            TBusyHandler::Start(msg, t, h);
        }
    } busy;
    SetBusyHandler(&busy);
    Reopen();
    EXPECT_EQ(IndexedIds(Roads->Layer()), LiveIds(*Db, Roads->ClassId));
    SetBusyHandler(nullptr);
    ASSERT_FALSE(busy.Started.empty());
    EXPECT_EQ(busy.Started.front(), "Creating spatial index...");
}

TEST_F(FeatureLayer, AnotherProcessEditingMakesTheSyncReportARedraw) {
    auto f = Shape(0, {{1, 1}});
    f->TagIsFirst();
    Wells->SaveFeature(*f, false, true, true);
    Db->SyncRTree();
    Db->AppIdle();
    const int32_t wells = Wells->ClassId;
    const int64_t id = f->FeatureId;
    for (bool otherSyncs : {false, true}) {
        const pid_t child = fork();
        if (child == 0) {
            int status = 1;
            try {
                auto other = Open(File);
                auto moved = Shape(0, {{2, 2}}, id);
                moved->TagIsFirst();
                other->RootFeatureClass->FindSubclass(wells)->SaveFeature(*moved, true, true, true);
                if (otherSyncs) other->SyncRTree();
                other.reset();
                status = 0;
            } catch (...) {
            }
            _exit(status);
        }
        int status = -1;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(Db->SyncRTree()) << (otherSyncs ? "the other process synchronised" : "rows to apply");
        EXPECT_FALSE(Db->SyncRTree());
        Db->AppIdle();
    }
}

TEST_F(FeatureLayer, NearestFeatureInALatitudeLongitudeProject) {
    ASSERT_EQ(Db->CoordinateType, ctSpherical);
    auto well = Shape(0, {{10, 50}});
    well->TagIsFirst();
    Wells->SaveFeature(*well, false, false, true);
    double r = 100, x = 0, y = 0, z = 0;
    // 0.0005 degree away on the grid: inside 100 m (0.000898 degree); the distance comes back
    // in metres.
    EXPECT_EQ(Db->RootFeatureClass->Layer().FindNearest(10.0005, 50, 0, r, x, y, z), well->FeatureId);
    EXPECT_NEAR(r, 0.0005 * M_PI / 180 * 6378137, 0.05);
    EXPECT_DOUBLE_EQ(x, 10);
    r = 100;
    EXPECT_EQ(Wells->Layer().FindNearest(10.00095, 50, 0, r, x, y, z), 0);
    r = 110;
    EXPECT_EQ(Wells->Layer().FindNearest(10.00095, 50, 0, r, x, y, z), well->FeatureId);
}

TEST_F(FeatureLayer, SettingsBlockDefaultsAndWritesOnlyChanges) {
    TLayer& layer = Roads->Layer();
    EXPECT_EQ(layer.AllowedTypes(), (TFeatureTypes5{ft5Points, ft5Lines, ft5Polygons}));
    EXPECT_FALSE(layer.Hidden());
    EXPECT_EQ(layer.PointColour().C(), 0xFFFFFFFFu);
    EXPECT_EQ(layer.PointSize(), 5);
    EXPECT_EQ(layer.LineSize(), 1);
    EXPECT_EQ(Sql(File, "SELECT quote(AppData) FROM m_classes WHERE ClassId=" + std::to_string(Roads->ClassId) + ";"),
              "NULL\n");
    layer.SetHidden(true);
    const std::string id = std::to_string(Roads->ClassId);
    EXPECT_EQ(Sql(File, "SELECT hex(AppData) FROM m_classes WHERE ClassId=" + id + ";"),
              "0700000001FFFFFFFF0000000000001440FFFFFFFF000000000000F03FFFFFFFFF\n");
    EXPECT_EQ(layer.AllowedTypes(), (TFeatureTypes5{ft5Points, ft5Lines, ft5Polygons})) << "kept by the new block";
    // Nothing written when nothing changes.
    Db->Execute("CREATE TEMP TRIGGER no_write BEFORE UPDATE ON m_classes BEGIN SELECT RAISE(ABORT, 'written'); END");
    EXPECT_NO_THROW(layer.SetHidden(true));
    EXPECT_NO_THROW(layer.SetLineColour(TRGBA()));
    EXPECT_THROW(layer.SetLineSize(2.5), ESQLException);
    Db->Execute("DROP TRIGGER temp.no_write");
    layer.SetLineSize(2.5);
    layer.SetAllowedTypes(TFeatureTypes5{ft5Lines});
    EXPECT_EQ(Roads->AllowedTypes(), TFeatureTypes5{ft5Lines});
    Reopen();
    EXPECT_EQ(Roads->Layer().LineSize(), 2.5);
    EXPECT_EQ(Roads->Layer().AllowedTypes(), TFeatureTypes5{ft5Lines});
    EXPECT_TRUE(Roads->Layer().Hidden());
    // A longer block: colours and sizes read, kinds and the hidden flag are the defaults.
    Db->Execute("UPDATE m_classes SET AppData=AppData||x'00' WHERE ClassId=" + id);
    Reopen();
    EXPECT_FALSE(Roads->Layer().Hidden());
    EXPECT_EQ(Roads->Layer().LineSize(), 2.5);
}

TEST_F(FeatureLayer, CountsBoundsAndTheRebuildOfOneClass) {
    Db->SetCoordinateType(ctProjected);
    auto* mainRoads = static_cast<TFeatureClass*>(Roads->CreateSubClass("Main"));
    auto a = Shape(1, {{0, 0}, {10, 5}});
    auto b = Shape(1, {{-3, 2}, {4, 20}});
    Roads->SaveFeature(*a, false, false, true);
    mainRoads->SaveFeature(*b, false, false, true);
    EXPECT_EQ(Roads->Layer().GetFeatureCount(false), 1);
    EXPECT_EQ(Roads->Layer().GetFeatureCount(true), 2);
    EXPECT_EQ(Db->RootFeatureClass->Layer().GetFeatureCount(true), 2);
    const TDRect box = Roads->Layer().GetBoundBox(true);
    EXPECT_EQ(std::vector<double>({box.Left, box.Top, box.Right, box.Bottom}), std::vector<double>({-3, 0, 10, 20}));
    const TDRect none = Wells->Layer().GetBoundBox(true);
    EXPECT_EQ(std::vector<double>({none.Left, none.Top, none.Right, none.Bottom}), std::vector<double>({0, 0, 0, 0}));
    // A row without geometry is passed over by the rebuild.
    Db->Execute("INSERT INTO features (FeatureId, FeatureClassId, Easting, Northing) VALUES (999, ?, 1, 1)",
                {Roads->ClassId});
    Roads->Layer().Empty();
    Roads->RegenIndex(true);
    EXPECT_EQ(Roads->Layer().GetFeatureCount(true), 2);
    EXPECT_TRUE(Roads->Layer().ContainsFeature(*a));
}

TEST_F(FeatureLayer, FeaturesFromValuesAndTheHardDeleteOfTheirRows) {
    Db->SetCoordinateType(ctProjected);
    Roads->Layer().SetAllowedTypes(TFeatureTypes5{ft5Lines});
    Roads->InsertFeature(0, 1, {100, 200, 0, 1.5, 2.5, 0, 7}, "from values", false);
    const std::vector<int64_t> ids = Db->SelectInt64Array("SELECT FeatureId FROM features");
    ASSERT_EQ(ids.size(), 1u);
    auto f = Roads->FindFeature(ids[0]);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->CoordinateCount, 2) << "the incomplete group at the end is ignored";
    EXPECT_EQ(std::vector<double>({f->Coordinates[0].X, f->Coordinates[0].Y, f->Coordinates[1].X, f->Coordinates[1].Y}),
              std::vector<double>({100, 200, 150, 250}));
    EXPECT_EQ(f->LabelStr, "from values");
    EXPECT_TRUE(Db->NeedsRSync) << "recorded: the index follows through the revision";

    // The hard delete takes the rows of every table up the tree, the components and links.
    auto* main = static_cast<TFeatureClass*>(Roads->CreateSubClass("Main"));
    auto* pump = Db->RootComponentClass->CreateSubClass("Pump");
    const std::string id = std::to_string(ids[0]);
    Db->Execute("INSERT INTO " + main->AttributeTable + " (FeatureId) VALUES (" + id + ")");
    Db->Execute("INSERT INTO " + Roads->AttributeTable + " (FeatureId) VALUES (" + id + ")");
    Db->Execute("INSERT INTO components (ComponentId, FeatureId, ComponentClassId) VALUES (77, " + id + ", " +
                std::to_string(pump->ClassId) + ")");
    Db->Execute("INSERT INTO " + pump->AttributeTable + " (ComponentId) VALUES (77)");
    Db->Execute("INSERT INTO photographs_link VALUES (" + id + ", 0, 0, 5)");
    Db->Execute("INSERT INTO documents_link VALUES (" + id + ", 0, 0, 6)");
    Db->Execute("INSERT INTO actions_link VALUES (" + id + ", 0, 8)");
    main->DeleteAttributes(ids[0]);
    EXPECT_EQ(Sql(File, "SELECT (SELECT count(*) FROM features) + (SELECT count(*) FROM " + main->AttributeTable +
                            ") + (SELECT count(*) FROM " + Roads->AttributeTable + ") + (SELECT count(*) FROM " +
                            pump->AttributeTable +
                            ") + (SELECT count(*) FROM components) + (SELECT count(*) FROM photographs_link) + "
                            "(SELECT count(*) FROM documents_link) + (SELECT count(*) FROM actions_link);"),
              "0\n");
}

TEST_F(FeatureLayer, ThemesKeepTheirTreesInTheQueryIndex) {
    TSQLTheme* theme = Roads->Themes().New("Long roads", "SELECT FeatureId FROM features WHERE Length>100");
    auto* layer = &dynamic_cast<TTarvikTheme*>(theme)->Layer();
    EXPECT_EQ(layer->RTreeFile, Db->TTreeFile());
    EXPECT_EQ(layer->ClassId, theme->ThemeId);
    auto f = Shape(1, {{0, 0}, {1, 1}}, 42);
    layer->InsertFeature(*f, false);
    EXPECT_TRUE(layer->ContainsFeature(42));
    EXPECT_FALSE(Roads->Layer().ContainsFeature(42));
    Db->TTreeFile()->Commit();
    EXPECT_EQ(layer->GetFeatureCount(true), 1);
    // Emptying the class empties its own layer as well.
    auto road = Shape(1, {{0, 0}, {5, 5}});
    Roads->SaveFeature(*road, false, false, true);
    Roads->Empty();
    EXPECT_EQ(Roads->Layer().GetFeatureCount(false), 0);
}

// The index agrees with the table after any mix of saves, deletes, rollbacks and a kill at a
// random moment: a child process edits until it is killed, the parent reopens and compares.
TEST_F(FeatureLayer, IndexAgreesWithTheTableAfterKills) {
    const int32_t roads = Roads->ClassId, wells = Wells->ClassId;
    Db.reset();
    std::mt19937 rounds(20261214);
    for (int round = 0; round < 8; ++round) {
        const unsigned seed = rounds();
        const pid_t child = fork();
        if (child == 0) {
            try {
                auto db = Open(File);
                std::mt19937 rng(seed);
                TFeatureClass* classes[] = {db->RootFeatureClass->FindSubclass(roads),
                                            db->RootFeatureClass->FindSubclass(wells)};
                auto coordinate = [&] { return double(rng() % 100000) * 1e-4; };
                for (;;) {
                    const bool outer = rng() % 4 == 0;
                    if (outer) db->Start(true);
                    const int steps = outer ? 1 + int(rng() % 20) : 1;
                    for (int s = 0; s < steps; ++s) {
                        TFeatureClass* c = classes[rng() % 2];
                        const std::vector<int64_t> ids =
                            db->SelectInt64Array("SELECT FeatureId FROM features WHERE FeatureClassId=? LIMIT 50",
                                                 {c->ClassId});
                        const bool record = rng() % 2 == 0;
                        const int64_t id = ids.empty() ? 0 : ids[rng() % ids.size()];
                        switch (rng() % 4) {
                            case 0:
                            case 1: {
                                auto f = rng() % 2 ? Shape(0, {{coordinate(), coordinate()}}, id)
                                                   : Shape(1, {{coordinate(), coordinate()}, {coordinate(), coordinate()}}, id);
                                if (f->FeatureType == 0) f->TagIsFirst();
                                if (rng() % 10 == 0) f->CoordinateCount = 0;
                                c->SaveFeature(*f, id > 0, record, true);
                                break;
                            }
                            case 2:
                                if (id > 0) c->DeleteFeature(id, record, true);
                                break;
                            default:
                                if (rng() % 3 == 0) db->SyncRTree();
                                if (rng() % 3 == 0) db->AppIdle();
                        }
                    }
                    if (outer) {
                        if (rng() % 3 == 0)
                            db->Rollback();
                        else
                            db->Commit();
                    }
                }
            } catch (...) {
            }
            _exit(3);
        }
        usleep(useconds_t(20000 + rounds() % 150000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the editing child ended by itself in round " << round;
        Db = Open(File);
        for (int32_t classId : {roads, wells}) {
            TFeatureClass* c = Db->RootFeatureClass->FindSubclass(classId);
            EXPECT_EQ(IndexedIds(c->Layer()), LiveIds(*Db, classId)) << "round " << round << " class " << classId;
        }
        Db.reset();
    }
}


// A line of ten vertices starting at (X, Y).
std::unique_ptr<TWKBFeature> Line(double X, double Y) {
    std::vector<std::pair<double, double>> points;
    for (int v = 0; v < 10; ++v) points.emplace_back(X + v * 0.001, Y + (v % 2) * 0.001);
    return Shape(1, points);
}

// A program killed while it commits a large import leaves the database shorter than its header
// says, with the journal beside it. Opened, it is rolled back to its last commit, features and
// index alike; the same bytes without their journal are refused as a damaged file, unchanged.
TEST_F(FeatureLayer, AKillInsideALargeCommitLeavesTheLastCommitInTableAndIndex) {
    namespace fs = std::filesystem;
    for (int i = 0; i < 50; ++i) Roads->SaveFeature(*Line(i, 0), false, true, true);
    Db->AppIdle();
    const std::set<int64_t> committed = LiveIds(*Db, RoadsId);
    ASSERT_EQ(committed.size(), 50u);
    Db.reset();
    ASSERT_TRUE(KillInsideCommit(File, [&] {
        auto db = Open(File);
        TFeatureClass* roads = db->RootFeatureClass->FindSubclass(RoadsId);
        db->Start(true);
        for (int i = 0; i < 20000; ++i) roads->SaveFeature(*Line(i % 100, 1 + i / 100), false, true, true);
        db->Commit();
    })) << "the child was not caught inside its commit";

    const std::string bare = Path("bare.db");
    fs::copy_file(File, bare);
    const std::vector<uint8_t> bytes = FileBytes(bare);
    try {
        Open(bare);
        ADD_FAILURE() << "a database cut short without its journal was opened";
    } catch (const ESQLException& e) {
        EXPECT_NE(std::string(e.Message()).find("The database " + bare + " is damaged (the file is shorter than its "
                                                "header says, or its page size is invalid); it was not opened"),
                  std::string::npos)
            << e.Message();
    }
    EXPECT_EQ(FileBytes(bare), bytes);

    Reopen();
    EXPECT_FALSE(fs::exists(File + "-journal"));
    EXPECT_EQ(LiveIds(*Db, RoadsId), committed);
    EXPECT_EQ(IndexedIds(Roads->Layer()), committed);
    EXPECT_EQ(Sql(File, "PRAGMA integrity_check;"), "ok\n");
}

// An index file that holds more than its database: written inside a transaction that a kill
// then undid (the index's pages reached the disk, the database's commit never came), or beside
// a database put back from an older copy. Opening finds it ahead of the database, rebuilds it
// from the rows and tells the user once; the next opening finds nothing to tell.
TEST_F(FeatureLayer, AnIndexAheadOfItsDatabaseIsRebuiltAndToldOnce) {
    namespace fs = std::filesystem;
    std::vector<std::string> notices;
    SetNoticeReport([&](const std::string& Text) { notices.push_back(Text); });
    TScopeGuard noReport([] { SetNoticeReport(nullptr); });
    const std::function<void()> aheads[] = {
        // The child indexes twenty roads inside its transaction (as an import does before it
        // commits), commits the index, and dies.
        [&] {
            const pid_t child = fork();
            if (child == 0) {
                auto db = Open(File);
                TFeatureClass* roads = db->RootFeatureClass->FindSubclass(RoadsId);
                db->Start(true);
                for (int i = 0; i < 20; ++i) roads->SaveFeature(*Line(i, 5), false, true, true);
                db->SyncRTree();
                db->RTreeFile()->Commit();
                raise(SIGKILL);
            }
            int status = 0;
            waitpid(child, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status));
        },
        // Twenty roads committed and indexed, then the database as it was before them.
        [&] {
            const std::vector<uint8_t> before = FileBytes(File);
            auto db = Open(File);
            TFeatureClass* roads = db->RootFeatureClass->FindSubclass(RoadsId);
            for (int i = 0; i < 20; ++i) roads->SaveFeature(*Line(i, 6), false, true, true);
            db->SyncRTree();
            db->AppIdle();
            db.reset();
            std::ofstream(File, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(before.data()), std::streamsize(before.size()));
        },
    };
    for (int i = 0; i < 10; ++i) Roads->SaveFeature(*Line(i, 0), false, true, true);
    Db->AppIdle();
    for (const auto& makeAhead : aheads) {
        SCOPED_TRACE(&makeAhead == &aheads[0] ? "undone by a kill" : "put back from a copy");
        const std::set<int64_t> committed = LiveIds(*Db, RoadsId);
        Db.reset();
        makeAhead();
        notices.clear();
        Reopen();
        EXPECT_EQ(IndexedIds(Roads->Layer()), committed);
        Db->ReportIndexRepairs();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], "The spatial index of Roads was damaged and has been rebuilt.");
        // Ids and revisions the undone work had drawn are drawn again: the index takes them.
        Roads->SaveFeature(*Line(50, 50), false, true, true);
        Db->AppIdle();
        notices.clear();
        Reopen();
        Db->ReportIndexRepairs();
        EXPECT_TRUE(notices.empty());
        EXPECT_EQ(IndexedIds(Roads->Layer()), LiveIds(*Db, RoadsId));
    }
}

// An update of the index cut short by a kill leaves the version 0 in its header, and the pages
// it had already written past the count the header gives. Opening rebuilds it from the rows as
// an unfinished file, with no word of damage to the user.
TEST_F(FeatureLayer, AnIndexLeftUnfinishedPastItsHeaderIsRebuiltSilently) {
    for (int i = 0; i < 30; ++i) Roads->SaveFeature(*Line(i, 0), false, true, true);
    Db->SyncRTree();
    Db->AppIdle();
    const std::set<int64_t> committed = LiveIds(*Db, RoadsId);
    Db.reset();
    PatchAppVersion(F2d(), 0);
    std::ofstream(F2d(), std::ios::binary | std::ios::app) << std::string(2 * 65536, '\0');
    std::vector<std::string> notices;
    SetNoticeReport([&](const std::string& Text) { notices.push_back(Text); });
    TScopeGuard noReport([] { SetNoticeReport(nullptr); });
    Reopen();
    EXPECT_EQ(IndexedIds(Roads->Layer()), committed);
    Db->ReportIndexRepairs();
    EXPECT_TRUE(notices.empty()) << notices.front();
}
}  // namespace
}  // namespace tarvik::projectdb_test
