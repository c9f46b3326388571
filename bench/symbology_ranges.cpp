// Class breaks of range queries: "Equal counts" (the annealing) over 100k features holding
// 10,000 distinct values, into 5 and 15 classes, beside QGIS's quantile and Jenks classification
// of the same values (bench/compare/breaks_qgis.py, python3-qgis); and "Equal ranges".
// Output: one line per class count with milliseconds, steps and the variance of the range
// counts before and after. Then the "Ranges" page of the thematic query dialog shown over a
// class of 100k features (TARVIK_BENCH_FEATURES), the result built and the values counted.
#include "dialogs/ThematicQueryDialog.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "geometry/WKB.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/GeoQueries.h"
#include "symbology/QueryRanges.h"

#include "ProjectBench.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace tarvik;

namespace {

// Times the computation of class breaks, then the query dialog's page that shows them. The program
// makes one skewed set of counts and uses it in three forms: as a plain vector for BalanceRanges,
// as counted values for CalcBreaks, and as a text file for the QGIS script, so the times on one
// output line belong to the same data. The page test comes last and shares only the number of
// distinct values: it fills a project of its own in a scratch folder and draws its own amounts.
double RangesBenchMs(const std::chrono::steady_clock::time_point& Start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
}

// The best of three showings of the "Ranges" page of a range query over Features lines whose
// quantity takes Distinct values.
double RangesPageMs(int Features, int Distinct) {
    // The services object is a local of this function, so the pointer set here is replaced with
    // nullptr before the function returns.
    TScriptedUIServices ui;
    SetUIServices(&ui);
    const std::filesystem::path dir = tarvik_bench::MakeScratchFolder("ranges");
    TProject* project = new TProject;
    project->New((dir / "ranges.map").string());
    TGeoFeature* lines = project->GeoFeatures()->New("Lines", TFeatureTypes5{TFeatureType5::ft5Lines}, nullptr);
    TTarvikSQLite& db = *lines->ProjectDatabase();
    const std::string table = db.QuoteIdent(lines->AttributeTable()->TableName, true);
    // The column has to be there before the inserts below name it and before the query takes it as
    // its group field.
    db.Execute("ALTER TABLE " + table + " ADD COLUMN amount NUMERIC");
    // A fixed seed, so coordinates and amounts are the same in each run of the program.
    std::mt19937_64 rng(11);
    TWKBFeature feature;
    // Start and Commit bracket the whole loop, so SQLite does not have to commit each feature and
    // attribute row as a transaction of its own.
    db.Start(true);
    for (int i = 0; i < Features; ++i) {
        const double x = double(rng() % 100000) / 100, y = double(rng() % 100000) / 100;
        // The one record is used for each feature, so it is cleared first and its type set again
        // before the new vertices go in.
        feature.Clear();
        feature.FeatureType = 1;
        feature.AddCoordinate(x, y, 0, 0, 0);
        feature.AddCoordinate(x + 1, y + 2, 0, 0, wkbGeometryEnd);
        lines->TarvikClass()->SaveFeature(feature, false, false, true);
        // Comes after SaveFeature because the row is keyed by the FeatureId of the record just
        // saved. Amounts run from 0 to Distinct - 1; with 100,000 features and 10,000 values that
        // is about ten features to a value.
        db.Execute("INSERT OR REPLACE INTO " + table + " (FeatureId, amount) VALUES (?, ?)",
                   {feature.FeatureId, int64_t(rng() % uint64_t(Distinct))});
    }
    db.Commit();
    TGeoQuery* query = lines->GeoQueries()->Add();
    query->SetName("Amounts");
    query->SetQueryType(TQueryType::qtRange);
    query->SetGroupTable(lines->AttributeTable());
    query->SetGroupField("amount");
    TThematicQueryModel model;
    // The query is fully set up before the model takes it, and the group fields are loaded before
    // the first ShowRanges.
    model.SetQuery(query);
    model.LoadGroupFields();
    double best = 1e300;
    size_t values = 0;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const std::string error = model.ShowRanges();
        best = std::min(best, RangesBenchMs(start));
        // An error is reported but does not stop the runs, so a time printed after such a message
        // is not that of a good showing.
        if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
        values = model.Ranges.Values.size();
    }
    std::printf("Ranges page over %d features: %.1f ms (%zu distinct values, %lld counted)\n", Features, best, values,
                static_cast<long long>(model.Ranges.Total()));
    // The model lets go first, then the project that owns the query is released, and the folder
    // holding its files is removed last.
    model.Cancel();
    TProject::Release(project);
    SetUIServices(nullptr);
    std::filesystem::remove_all(dir);
    return best;
}

}  // namespace

int main() {
    // 10,000 distinct values with skewed counts (a lognormal spread), 100k features in all.
    const int distinct = 10000, features = 100000;
    std::mt19937_64 gen(20261215);
    std::lognormal_distribution<double> spread(0.0, 1.0);
    std::vector<double> weight(distinct);
    double total = 0;
    for (double& w : weight) total += (w = spread(gen));
    std::vector<int64_t> counts(distinct);
    int64_t placed = 0;
    // Each value gets one feature, then its share of the remaining 90,000 cut down to a whole
    // number, so no count is zero. A weight that is 0.0002 of the total gives 1 + 18 = 19.
    for (int i = 0; i < distinct; ++i) placed += counts[size_t(i)] = 1 + int64_t(weight[size_t(i)] / total * (features - distinct));
    // The cuts leave the sum somewhat short; the first value takes the difference, which brings
    // the sum to exactly 100,000.
    counts[0] += features - placed;

    const std::filesystem::path file = std::filesystem::temp_directory_path() / "tarvik_bench_breaks.txt";
    {
        // The stream lives in a block of its own so that it is closed, and its last lines flushed,
        // before the script reads the file.
        std::ofstream out(file);
        // One line per feature, not per value: a value with count 19 is written 19 times. The
        // values are i * 3, as in the TQueryRanges below.
        for (int i = 0; i < distinct; ++i)
            for (int64_t k = 0; k < counts[size_t(i)]; ++k) out << i * 3 << '\n';
    }
    const char* source = std::getenv("TARVIK_SOURCE_DIR");
    const std::string script = std::string(source ? source : TARVIK_SOURCE_DIR) + "/bench/compare/breaks_qgis.py";

    for (int n : {5, 15}) {
        double best = 1e300;
        TBalanceStats stats;
        for (int run = 0; run < 3; ++run) {
            TRangeRandom random(uint64_t(run + 1));
            const auto start = std::chrono::steady_clock::now();
            BalanceRanges(counts, n, random, &stats);
            best = std::min(best, RangesBenchMs(start));
        }
        TQueryRanges ranges;
        ranges.SetRangeCount(n);
        ranges.Method = TIntervalType::itRegular;
        for (int i = 0; i < distinct; ++i) {
            TNumber v;
            v.NumType = ntInt;
            v.IntVal = i * 3;
            v.Count = int32_t(counts[size_t(i)]);
            ranges.AddValue(v);
        }
        TRangeRandom random(9);
        const auto start = std::chrono::steady_clock::now();
        ranges.CalcBreaks(random);
        const double regular = RangesBenchMs(start);
        // -1 marks a missing result. It also replaces a partly read one, so without QGIS the line
        // shows -1000 ms and ratios of -1.
        double quantile = -1, jenks = -1;
        int sample = 0;
        const std::string command = "/usr/bin/python3 " + script + " " + file.string() + " " + std::to_string(n) + " 2>/dev/null";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            if (std::fscanf(pipe, "%lf %lf %d", &quantile, &jenks, &sample) != 3) quantile = jenks = -1;
            pclose(pipe);
        }
        // The script's figures are in seconds and best is in milliseconds, hence the factor 1000.
        // A ratio under 1 means ours was faster: 2 ms against 0.004 s gives 0.50.
        std::printf("classes %2d: equal counts %.2f ms (%lld steps, %d stages, variance %.0f -> %.0f); equal ranges %.3f ms; "
                    "QGIS quantile %.2f ms, Jenks %.2f ms (sample %d); ratio to quantile %.2f, to Jenks %.2f\n",
                    n, best, static_cast<long long>(stats.Steps), stats.Stages, stats.StartCost, stats.BestCost, regular,
                    quantile * 1000, jenks * 1000, sample, quantile > 0 ? best / (quantile * 1000) : -1,
                    jenks > 0 ? best / (jenks * 1000) : -1);
    }
    std::filesystem::remove(file);
    RangesPageMs(tarvik_bench::FeatureCount(100000), distinct);
    return 0;
}
