// Regeneration of thematic queries over N point features (100,000 unless TARVIK_BENCH_FEATURES
// says otherwise), in both stores, beside the same classification run as SQL by the sqlite3
// shell (Debian's sqlite3) in the same run (the aim: within 1.5x of the shell). Each side reads
// the rows, classifies them and writes what it would keep into a spatial index:
// - a range query of five ranges over a number column. Ours: the project database's build
//   (result table, use statement, each feature into its range's layer) and the older store's
//   build (the linked table's rows, each entity into its range's grid index). The shell: a table
//   of each feature's range, ordered by the quantity, and each feature's point into an R-tree
//   (SQLite's own), in one transaction;
// - a pie query of three slice fields. Ours: each chart's slice polygons into the slices'
//   layers or grid indexes. The shell: a table of each feature's slices with their start and
//   end angles, and each slice's rectangle (the chart's circle) into an R-tree, in one
//   transaction. The shell does not trace the slices' outlines; we do.
// The shell's tables are temporary: each run makes them anew, as each regeneration does. Most
// of the shell's time goes into its R-tree; the two read-only runs show the rest.
#include "core/BlockFiles.h"
#include "features/Entity.h"
#include "features/EntityAttributes.h"
#include "features/EntityHandles.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "geometry/SymbolCoordList.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"
#include "storage/Storage.h"
#include "symbology/GeoQueries.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

namespace tarvik {
namespace {

int FeatureCount() {
    const char* n = std::getenv("TARVIK_BENCH_FEATURES");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 100000;
}

// One project with a class in the project database ("Towns") and a class of the older store
// ("OldTowns"), the same points and the same rows: lanes (0 to 49) and the slices a, b, c.
struct TBench {
    std::filesystem::path Dir;
    TScriptedUIServices UI;
    TProject* Project = nullptr;
    TGeoFeature* Towns = nullptr;
    TGeoFeature* OldTowns = nullptr;
    TMapTable* OldRows = nullptr;
    std::unique_ptr<TStorage> Store;
    std::string AttributeTable;

    TBench() {
        std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/tarvik-bench-queries-XXXXXX"
                                                                         : "/tmp/tarvik-bench-queries-XXXXXX";
        const char* d = mkdtemp(pattern.data());
        Dir = d ? d : "/tmp";
        SetUIServices(&UI);
        Project = new TProject;
        Project->New((Dir / "bench.map").string());
        Towns = Project->GeoFeatures()->New("Towns", TFeatureTypes5{TFeatureType5::ft5Points}, nullptr);
        TTarvikSQLite& db = *Towns->ProjectDatabase();
        AttributeTable = Towns->AttributeTable()->TableName;
        const std::string attributes = db.QuoteIdent(AttributeTable, true);
        for (const char* column : {"lanes NUMERIC", "a NUMERIC", "b NUMERIC", "c NUMERIC"})
            db.Execute("ALTER TABLE " + attributes + " ADD COLUMN " + column);
        db.Execute("CREATE TABLE old_rows (key TEXT PRIMARY KEY, lanes NUMERIC, a NUMERIC, b NUMERIC, c NUMERIC)");

        OldTowns = Project->GeoFeatures()->Add();
        OldTowns->SetName("OldTowns");
        OldTowns->SetFeatureType(TFeatureType::ftSymbol);
        std::string storeFile = (Dir / "older.sto").string();
        Store = std::make_unique<TStorage>(storeFile, 5.1, blockfiles::fmCreateNew);
        TStorageStream directory(*Store, -1);
        auto attributesOld = std::make_unique<TEntityAttributes>(OldTowns, *Store, 5.1);
        attributesOld->Add("Key", true, true);
        OldTowns->AttachOlderStore(std::make_unique<TEntityHandles>(OldTowns, *Store, 5.1), std::move(attributesOld));
        OldRows = OldTowns->DetailTables()->New("Rows");
        OldRows->SetTableName("old_rows");
        OldRows->SetKeyField("key");
        OldRows->SetIndexFieldNames("key");

        db.Start(true);
        auto insertNew = db.GetCommand("INSERT OR REPLACE INTO " + attributes +
                                       " (FeatureId, lanes, a, b, c) VALUES (?, ?, ?, ?, ?)");
        auto insertOld = db.GetCommand("INSERT INTO old_rows (key, lanes, a, b, c) VALUES (?, ?, ?, ?, ?)");
        const int n = FeatureCount();
        for (int i = 0; i < n; ++i) {
            const std::string key = "T" + IntToStr(int64_t(i));
            const double x = double(i % 1000), y = double(i / 1000);
            const TConstArgs values{int64_t(i % 50), double(1 + i % 7), double(1 + i % 5), double(1 + i % 3)};
            int64_t id = Save(Towns, key, x, y);
            TConstArgs row{id};
            row.insert(row.end(), values.begin(), values.end());
            insertNew->ExecuteParams(row);
            Save(OldTowns, key, x, y);
            row[0] = TConstArg(key);
            insertOld->ExecuteParams(row);
        }
        insertNew.reset();
        insertOld.reset();
        db.Commit();
        Project->Save();
    }
    // The files go with the run (the project itself is left open: the process ends).
    ~TBench() {
        std::error_code ignored;
        if (Dir.string().find("tarvik-bench-queries-") != std::string::npos) std::filesystem::remove_all(Dir, ignored);
    }
    static int64_t Save(TGeoFeature* F, const std::string& Key, double X, double Y) {
        std::unique_ptr<TEntity> e(F->CreateEntity(Key));
        static_cast<TSymbolCoordList*>(e->PointList())->PutSymbolXY(X, Y, 0);
        e->Save(true, false, true, true);
        return e->GetId();
    }
    std::string DbFile() const { return (Dir / "bench.db").string(); }

    TGeoQuery* Query(bool Older, TQueryType Kind, const std::string& Name) {
        TGeoFeature* f = Older ? OldTowns : Towns;
        TGeoQuery* q = f->GeoQueries()->Add();
        q->SetQueryType(Kind);
        q->SetGroupTable(Older ? OldRows : Towns->AttributeTable());
        q->SetName(Name);
        if (Kind == TQueryType::qtRange) {
            q->SetGroupField("lanes");
            for (const char* s : {"0", "10", "20", "30", "40"}) q->GroupValues()->Add(s);
            for (const char* s : {"R0", "R1", "R2", "R3", "R4"}) q->GroupNames()->Add(s);
        } else {
            TStringList slices;
            for (const char* s : {"a", "b", "c"}) slices.Add(s);
            q->SetPieSliceFields(&slices);
            q->SetPieMinSize(0.3);
        }
        return q;
    }
};

TBench& Bench() {
    static TBench bench;
    return bench;
}

void Regenerate(benchmark::State& state, bool Older, TQueryType Kind) {
    TGeoQuery* q = Bench().Query(Older, Kind, (Older ? "Old " : "") + std::string(Kind == TQueryType::qtRange ? "Range" : "Pie"));
    for (auto _ : state) q->Regenerate();
    state.SetItemsProcessed(int64_t(state.iterations()) * FeatureCount());
}

void BM_RangeDatabase(benchmark::State& state) { Regenerate(state, false, TQueryType::qtRange); }
void BM_RangeOlderStore(benchmark::State& state) { Regenerate(state, true, TQueryType::qtRange); }
void BM_PieDatabase(benchmark::State& state) { Regenerate(state, false, TQueryType::qtPie); }
void BM_PieOlderStore(benchmark::State& state) { Regenerate(state, true, TQueryType::qtPie); }
BENCHMARK(BM_RangeDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RangeOlderStore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PieDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PieOlderStore)->Unit(benchmark::kMillisecond)->UseRealTime();

void Shell(benchmark::State& state, const std::string& Sql) {
    const std::string script = (Bench().Dir / "classify.sql").string();
    std::ofstream(script) << Sql;
    const std::string cmd = "sqlite3 '" + Bench().DbFile() + "' < '" + script + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("sqlite3 shell failed");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * FeatureCount());
}

// The shell's range classification: a temporary table of the quantities, then each feature
// with its range, ordered by the quantity (the statement's columns before the range: Columns).
std::string ShellRanges(const std::string& Columns) {
    return "CREATE TEMP TABLE q AS SELECT FeatureId, lanes AS Quantity FROM \"" + Bench().AttributeTable +
           "\";\nCREATE INDEX temp.q_index ON q (Quantity);\nSELECT " + Columns +
           "CASE WHEN q.Quantity < 10 THEN 0 WHEN q.Quantity < 20 THEN 1 WHEN q.Quantity < 30 THEN 2 "
           "WHEN q.Quantity < 40 THEN 3 ELSE 4 END "
           "FROM features f JOIN q USING (FeatureId) WHERE f.Deleted IS NULL ORDER BY q.Quantity;\n";
}

// The classification kept: each feature's range into a table, its point into an R-tree.
void BM_ShellRange(benchmark::State& state) {
    std::string ranges = ShellRanges("f.FeatureId, ");
    ranges.insert(ranges.find("SELECT f.FeatureId"),
                  "CREATE TEMP TABLE ranged (FeatureId INTEGER PRIMARY KEY, Range INTEGER);\nINSERT INTO ranged ");
    Shell(state, "BEGIN;\n" + ranges +
                     "CREATE VIRTUAL TABLE temp.ranged_index USING rtree(Id, MinX, MaxX, MinY, MaxY);\n"
                     "INSERT INTO temp.ranged_index SELECT r.FeatureId, f.Easting, f.Easting, f.Northing, f.Northing "
                     "FROM ranged r JOIN features f USING (FeatureId);\nCOMMIT;\n");
}

// Each feature's three slices with their start and end angles from its row, and each slice's
// rectangle into an R-tree.
void BM_ShellPie(benchmark::State& state) {
    const std::string attributes = "\"" + Bench().AttributeTable + "\"";
    const std::string from = " FROM features f JOIN p USING (FeatureId) WHERE f.Deleted IS NULL AND p.t > 0";
    Shell(state, "BEGIN;\nCREATE TEMP TABLE p AS SELECT FeatureId, a, b, c, a + b + c AS t FROM " + attributes +
                     ";\nCREATE TEMP TABLE slices (Id INTEGER PRIMARY KEY, FeatureId INTEGER, Slice INTEGER, "
                     "Easting REAL, Northing REAL, StartAngle REAL, EndAngle REAL);\n"
                     "INSERT INTO slices (FeatureId, Slice, Easting, Northing, StartAngle, EndAngle) "
                     "SELECT f.FeatureId, 0, f.Easting, f.Northing, 0, 6.283185307179586*p.a/p.t" + from +
                     " UNION ALL SELECT f.FeatureId, 1, f.Easting, f.Northing, 6.283185307179586*p.a/p.t, "
                     "6.283185307179586*(p.a+p.b)/p.t" + from +
                     " UNION ALL SELECT f.FeatureId, 2, f.Easting, f.Northing, 6.283185307179586*(p.a+p.b)/p.t, "
                     "6.283185307179586" + from + ";\n"
                     "CREATE VIRTUAL TABLE temp.slice_index USING rtree(Id, MinX, MaxX, MinY, MaxY);\n"
                     "INSERT INTO temp.slice_index SELECT Id, Easting - 0.3, Easting + 0.3, Northing - 0.3, "
                     "Northing + 0.3 FROM slices;\nCOMMIT;\n");
}

// The shell's reading and classifying alone, nothing kept (its rows to /dev/null): how much of
// the work above is the R-tree.
void BM_ShellRangeReadOnly(benchmark::State& state) {
    Shell(state, ShellRanges("f.FeatureId, f.Easting, f.Northing, f.Geometry, "));
}

void BM_ShellPieAnglesOnly(benchmark::State& state) {
    const std::string attributes = "\"" + Bench().AttributeTable + "\"";
    Shell(state, "CREATE TEMP TABLE p AS SELECT FeatureId, a, b, c FROM " + attributes +
                     ";\nSELECT f.FeatureId, f.Easting, f.Northing, 0, 6.283185307179586*p.a/(p.a+p.b+p.c), "
                     "6.283185307179586*p.a/(p.a+p.b+p.c), 6.283185307179586*(p.a+p.b)/(p.a+p.b+p.c), "
                     "6.283185307179586*(p.a+p.b)/(p.a+p.b+p.c), 6.283185307179586 "
                     "FROM features f JOIN p USING (FeatureId) WHERE f.Deleted IS NULL;\n");
}
BENCHMARK(BM_ShellRange)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShellPie)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShellRangeReadOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShellPieAnglesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
