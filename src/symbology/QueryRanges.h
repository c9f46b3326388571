// The ranges of a range query while its dialog edits them: the distinct values of the quantity
// with the number of features holding each, the ranges (start, end, label, count), the class
// breaks computed from the values ("Equal counts" by simulated annealing, "Equal ranges" by
// equal widths), the labels generated from the breaks, and the counts and percentages per range.
//
// What must stay true:
// - Values are ascending and distinct; a NULL quantity is never among them (it belongs to no
//   range, so it is neither counted nor shown);
// - every range's Count is the sum of the counts of the values RangeOfValue files into it,
//   after every change of breaks or values (CountRanges);
// - once ranges are needed there are at least 2.
#pragma once

#include "core/MapConst.h"
#include "data/FieldValues.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tarvik {

class TDataCursor;
class TGeoQuery;

// Uniform random numbers of the annealing; seeded so that a run can be repeated.
class TRangeRandom {
public:
    explicit TRangeRandom(uint64_t Seed) : FEngine(Seed) {}
    // In [0, 1).
    double Next() { return std::uniform_real_distribution<double>(0.0, 1.0)(FEngine); }
    // In [0, N).
    int Below(int N) { return std::uniform_int_distribution<int>(0, N - 1)(FEngine); }

private:
    std::mt19937_64 FEngine;
};

// What the annealing did, for the benchmark and the tests.
struct TBalanceStats {
    double StartCost = 0, BestCost = 0;
    int64_t Steps = 0;
    int Stages = 0;
};

// Run lengths (each at least 1, summing to Counts.size()) of N consecutive runs of Counts whose
// sums are as even as the annealing finds; the cost is the sample variance of the run sums.
// Needs 2 <= N <= Counts.size().
std::vector<int> BalanceRanges(const std::vector<int64_t>& Counts, int N, TRangeRandom& Random,
                               TBalanceStats* Stats = nullptr);
// The sample variance (divisor N - 1) of the run sums.
double RangeSumVariance(const std::vector<int64_t>& Counts, const std::vector<int>& Runs);

class TQueryRanges {
public:
    TRanges Ranges;
    TNumberList Values;  // distinct, ascending; Count is the features holding the value
    int64_t DuplicateCount = 0;
    bool IntegerValues = true;
    TIntervalType Method = TIntervalType::itBalanced;
    double RoundBy = 0;

    int RangeCount() const { return int(Ranges.size()); }
    // N below 2 becomes 2. The surviving last range keeps a generated label generated (it loses
    // its "+" when ranges come behind it); a typed one stays. False when nothing changed.
    bool SetRangeCount(int N);

    // ---- values ----
    void ClearValues();
    // One row of "Quantity, Count(*)": NULL quantities are left out.
    void AddValue(const TNumber& Value);
    // Reads every row of a cursor of two columns (quantity, count), in order.
    void LoadValues(TDataCursor& Cursor);
    // RangeDuplicateCount + the number of distinct values: the features counted.
    int64_t Total() const { return int64_t(Values.size()) + DuplicateCount; }

    // ---- lookup, counting, labels ----
    // The first range from Position upward that holds Value (stored back in Position); -1 when
    // none does (Position unchanged).
    int RangeOfValue(const TNumber& Value, int& Position) const;
    void CountRanges();
    std::string RangeLabel(int Index) const;
    // "#" and "%" texts of each range; empty when nothing was counted.
    std::vector<std::string> CountTexts() const;
    std::vector<std::string> PercentTexts() const;

    // ---- breaks ----
    // New breaks by Method (see the definition); may cut the number of ranges to the number
    // of values under "Equal counts".
    void CalcBreaks(TRangeRandom& Random);
    // A typed start (Column 0), end (1) or label (2) of range Index, growing the ranges to it.
    void EditCell(int Index, int Column, const std::string& Text);

    // ---- the query ----
    // Method and round-by from the query; for a range query also the ranges of its group lists.
    void LoadFromQuery(TGeoQuery& Query);
    // IntervalType and one line per range of GroupNames, GroupValues and GroupEndValues.
    void SaveToQuery(TGeoQuery& Query) const;

private:
    bool LowerPasses(const TNumber& Value, int Index) const;
    bool UpperPasses(const TNumber& Value, int Index) const;
    void EqualCounts(TRangeRandom& Random);
    void EqualRanges();
};

}  // namespace tarvik
