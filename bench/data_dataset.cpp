// In-memory data set: rows per second of FetchRows from a cursor (4 columns: integer,
// double, short text, longer text), and of reading every cell back through the typed getters.
// The peer is the plain way to hold the same rows: a vector of owned row copies.
#include "data/DataSet.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

constexpr int BenchRows = 200000;

// Hands out generated rows; values refer to the cursor's own buffers as a driver's do.
class TBenchCursor : public TDataCursor {
public:
    explicit TBenchCursor(int rows) : FRows(rows) {
        SetColumnCount(4);
        const char* names[] = {"id", "value", "code", "name"};
        const TColumnType types[] = {ctInteger, ctFloat, ctText, ctText};
        for (int i = 0; i < 4; ++i) {
            Columns()[i]->Name = names[i];
            Columns()[i]->ColumnType = types[i];
        }
        FLong = "a feature name of some length, as real tables hold";
    }
    bool Fetch() override {
        TDataCursor::Fetch();
        if (FPos >= FRows) return false;
        CurRow = FPos++;
        FCode = "C" + std::to_string(CurRow % 1000);
        SetFieldInt64(Columns()[0]->Value, CurRow);
        SetFieldDouble(Columns()[1]->Value, CurRow * 0.25);
        SetFieldBytes(Columns()[2]->Value, FCode.data(), int32_t(FCode.size()), false, true);
        SetFieldBytes(Columns()[3]->Value, FLong.data(), int32_t(FLong.size()), false, true);
        return true;
    }
    void Rewind() { FPos = 0; }

private:
    int64_t FRows;
    int64_t FPos = 0;
    std::string FCode, FLong;
};

void BM_DataSetFetchRows(benchmark::State& state) {
    TBenchCursor cursor(BenchRows);
    TDataSet set;
    for (auto _ : state) {
        cursor.Rewind();
        set.FetchRows(cursor, -1, 0);
        benchmark::DoNotOptimize(set.RowCount);
    }
    state.SetItemsProcessed(state.iterations() * BenchRows);
}
BENCHMARK(BM_DataSetFetchRows)->Unit(benchmark::kMillisecond);

void BM_PeerVectorOfRows(benchmark::State& state) {
    TBenchCursor cursor(BenchRows);
    for (auto _ : state) {
        cursor.Rewind();
        std::vector<TFieldValueA> rows;
        while (cursor.Fetch()) {
            TFieldValueA row(4);
            for (int i = 0; i < 4; ++i) CopyFieldValue(*cursor.GetValue(i), row[size_t(i)], true);
            rows.push_back(std::move(row));
        }
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * BenchRows);
}
BENCHMARK(BM_PeerVectorOfRows)->Unit(benchmark::kMillisecond);

void BM_DataSetTypedGetters(benchmark::State& state) {
    TBenchCursor cursor(BenchRows);
    TDataSet set(cursor, -1, 0);
    for (auto _ : state) {
        int64_t sum = 0;
        double total = 0;
        size_t chars = 0;
        for (int64_t r = 0; r < set.RowCount; ++r) {
            sum += set.GetInt64(r, 0);
            total += set.GetFloat(r, 1);
            int32_t len = 0;
            set.GetBytes(r, 2, len);
            chars += size_t(len);
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(chars);
    }
    state.SetItemsProcessed(state.iterations() * BenchRows);
}
BENCHMARK(BM_DataSetTypedGetters)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
