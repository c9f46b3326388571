/*
 * Divides the numeric values of a query into ranges and counts the records that fall in each.
 * LoadValues takes pairs of value and count from a cursor, CalcBreaks derives the bounds by equal
 * counts or equal widths, and the labels and counts follow from those bounds. A bound may be left
 * null, in which case the neighbouring range supplies it, so changing one range can alter the
 * label and content of the next. Values have to arrive in ascending order, because the search for
 * a range only moves forward. LoadFromQuery and SaveToQuery carry the ranges to and from the
 * query's parallel text lists.
 */
#include "symbology/QueryRanges.h"

#include "data/DataCursor.h"
#include "geometry/MathX.h"
#include "platform/rtl/SysUtils.h"
#include "symbology/GeoQueries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace tarvik {

namespace {

// Needed by EqualRanges, where the distance between two 64-bit values can exceed 64 bits.
__extension__ using TWideInt = __int128;

TNumber IntNumber(int64_t Value) {
    TNumber n;
    n.NumType = ntInt;
    n.IntVal = Value;
    return n;
}

TNumber FloatNumber(double Value) {
    TNumber n;
    n.NumType = ntFloat;
    n.FloatVal = Value;
    return n;
}

// The partition of the annealing: run lengths, the first value index of each run, and the sum
// of squares of the run sums (the total stays the same, so the variance follows from it).
class TRunPartition {
public:
    // Starts with runs of equal length and gives the remainder to the last: 10 values in 3 runs
    // become 3, 3 and 4, with starts 0, 3, 6 and 10. There must be at least as many values as
    // runs, or the early runs would be empty.
    TRunPartition(const std::vector<int64_t>& Counts, int N) : FPrefix(Counts.size() + 1, 0), FRuns(size_t(N)) {
        for (size_t i = 0; i < Counts.size(); ++i) FPrefix[i + 1] = FPrefix[i] + Counts[i];
        const int v = int(Counts.size());
        for (int i = 0; i < N; ++i) FRuns[size_t(i)] = i < N - 1 ? v / N : v - (v / N) * (N - 1);
        FStarts.resize(size_t(N) + 1);
        FStarts[0] = 0;
        for (int i = 0; i < N; ++i) FStarts[size_t(i) + 1] = FStarts[size_t(i)] + FRuns[size_t(i)];
        for (int i = 0; i < N; ++i) FSumSquares += Square(Sum(i));
    }
    int N() const { return int(FRuns.size()); }
    int Run(int i) const { return FRuns[size_t(i)]; }
    const std::vector<int>& Runs() const { return FRuns; }
    // Sample variance of the run sums, written as (sum of squares - total² / N) / (N - 1), so at
    // least two runs are needed. Sums of 3, 3 and 4 give (34 - 100/3) / 2, about 0.33.
    double Cost() const {
        const long double total = static_cast<long double>(FPrefix.back());
        return double((FSumSquares - total * total / N()) / (N() - 1));
    }
    // Moves one value from run Source to run Dest; the runs in between shift by one value.
    // Returns the change of the cost. Only the runs from Source to Dest are touched.
    double Move(int Source, int Dest) {
        const long double before = FSumSquares;
        const int lo = std::min(Source, Dest), hi = std::max(Source, Dest);
        for (int i = lo; i <= hi; ++i) FSumSquares -= Square(Sum(i));
        const int shift = Source < Dest ? -1 : 1;
        // Runs stay contiguous, so moving a value means shifting the borders between the two runs.
        // From lengths 3, 3, 4, Move(2, 0) turns the starts 3 and 6 into 4 and 7 and the lengths
        // into 4, 3, 3. Swapping the arguments restores the borders, which is how BalanceRanges
        // takes a step back.
        for (int i = lo + 1; i <= hi; ++i) FStarts[size_t(i)] += shift;
        --FRuns[size_t(Source)];
        ++FRuns[size_t(Dest)];
        for (int i = lo; i <= hi; ++i) FSumSquares += Square(Sum(i));
        return double((FSumSquares - before) / (N() - 1));
    }

private:
    // A difference of two prefix sums, so its cost does not depend on the length of the run.
    int64_t Sum(int i) const { return FPrefix[size_t(FStarts[size_t(i) + 1])] - FPrefix[size_t(FStarts[size_t(i)])]; }
    static long double Square(int64_t v) { return static_cast<long double>(v) * static_cast<long double>(v); }

    std::vector<int64_t> FPrefix;
    std::vector<int> FRuns, FStarts;
    long double FSumSquares = 0;
};

}  // namespace

// Computes the same measure as TRunPartition::Cost, but directly from the mean and without kept
// state. Fewer than two runs give 0, and runs reaching past the counts add nothing.
double RangeSumVariance(const std::vector<int64_t>& Counts, const std::vector<int>& Runs) {
    const int n = int(Runs.size());
    if (n < 2) return 0;
    std::vector<long double> sums;
    size_t at = 0;
    long double total = 0;
    for (int run : Runs) {
        long double s = 0;
        for (int k = 0; k < run && at < Counts.size(); ++k) s += static_cast<long double>(Counts[at++]);
        sums.push_back(s);
        total += s;
    }
    const long double mean = total / n;
    long double squares = 0;
    for (long double s : sums) squares += (s - mean) * (s - mean);
    return double(squares / (n - 1));
}

// Simulated annealing over the borders between runs, aiming at the smallest variance of the run
// sums. The temperature starts at the cost of the even split and halves after each stage. The best
// partition seen is kept apart from the current one, since accepted steps may make things worse.
// Needs N of at least 2; Stats may be null.
std::vector<int> BalanceRanges(const std::vector<int64_t>& Counts, int N, TRangeRandom& Random, TBalanceStats* Stats) {
    TRunPartition partition(Counts, N);
    double running = partition.Cost(), best = running, temperature = running;
    std::vector<int> result = partition.Runs();
    TBalanceStats stats;
    stats.StartCost = running;
    for (int stage = 1; stage <= 50; ++stage) {
        // The last possible stage is run at zero temperature, where a step that raises the cost is
        // refused.
        if (stage == 50) temperature = 0;
        stats.Stages = stage;
        int accepted = 0;
        for (int step = 0; step < N * 1000; ++step) {
            // The first stage makes its full N * 1000 steps; later ones end early after more than
            // N * 10 accepted steps.
            if (stage >= 2 && accepted > N * 10) break;
            ++stats.Steps;
            // Draws of the source (a run that can give a value) and of a different destination
            // share one budget.
            int failures = 0, source = -1, dest = -1;
            // A run of length 1 cannot give a value, or it would become empty. The budget keeps
            // the draws finite when few runs qualify: with N = 4 the step gives up at the fifth
            // miss, counted over both loops.
            while (failures <= N) {
                const int r = Random.Below(N);
                if (partition.Run(r) > 1) {
                    source = r;
                    break;
                }
                ++failures;
            }
            while (source >= 0 && failures <= N) {
                const int r = Random.Below(N);
                if (r != source) {
                    dest = r;
                    break;
                }
                ++failures;
            }
            double change = 0;
            if (dest >= 0) change = partition.Move(source, dest);
            bool accept = change <= 0;
            // A worse step passes more easily while it is small against the temperature: a change
            // equal to the temperature compares exp(-1), about 0.37, with the draw, and one of
            // twice that size about 0.14.
            if (!accept && temperature > 0) accept = std::exp(-change / temperature) > Random.Next();
            if (!accept) {
                // A refused step has a positive change, which only a real move can produce, so
                // source and dest are both valid here.
                partition.Move(dest, source);
                continue;
            }
            ++accepted;
            running += change;
            if (change <= 0 && running < best) {
                // The running cost drifts by rounding; the partition's own cost is exact.
                running = partition.Cost();
                if (running < best) {
                    best = running;
                    result = partition.Runs();
                }
            }
        }
        temperature /= 2;
        // With nothing accepted, a further and cooler stage has little to gain, but the search
        // ends only if it also stands at the best cost.
        if (accepted == 0 && running == best) break;
    }
    stats.BestCost = best;
    if (Stats) *Stats = stats;
    return result;
}

// ---- TQueryRanges ----

bool TQueryRanges::SetRangeCount(int N) {
    // Fewer than two ranges are not allowed. Only one surviving label can change with the count:
    // that of the range which becomes last or stops being last. It is renewed only if it still
    // equals the generated text, which must be tested before the resize. With whole numbers and
    // starts 0, 10 and 20, cutting to two ranges turns "10 to 19" into "10+".
    N = std::max(N, 2);
    const int old = RangeCount();
    if (N == old) return false;
    int noted = -1;
    if (old >= 2) {
        const int index = N < old ? N - 1 : old - 1;
        if (Ranges[size_t(index)].Text == RangeLabel(index)) noted = index;
    }
    Ranges.resize(size_t(N));
    if (noted >= 0) Ranges[size_t(noted)].Text = RangeLabel(noted);
    return true;
}

// Bounds and labels are kept, so new values can be counted into the existing ranges.
void TQueryRanges::ClearValues() {
    Values.clear();
    DuplicateCount = 0;
    IntegerValues = true;
    for (TRange& r : Ranges) r.Count = 0;
}

// Expects Count to be set already: a value that occurs 4 times adds 3 to DuplicateCount. A single
// float turns off whole-number treatment for all values until ClearValues.
void TQueryRanges::AddValue(const TNumber& Value) {
    if (Value.NumType == ntNull) return;
    if (Value.NumType == ntFloat) IntegerValues = false;
    Values.push_back(Value);
    DuplicateCount += Value.Count - 1;
}

// Column 0 holds the value and column 1 how often it occurs. Rows must be sorted by value, since
// position is carried from row to row. Counting happens in the same pass, against the bounds in
// force now. Values loaded earlier are not cleared here.
void TQueryRanges::LoadValues(TDataCursor& Cursor) {
    int position = 0;
    while (Cursor.Fetch()) {
        if (Cursor.IsNull(0)) continue;
        TNumber value = Cursor.GetStorageType(0) == stDouble ? FloatNumber(Cursor.GetFloat(0)) : IntNumber(Cursor.GetInt64(0));
        value.Count = int32_t(Cursor.GetInt64(1));
        AddValue(value);
        const int range = RangeOfValue(value, position);
        if (range >= 0) Ranges[size_t(range)].Count += value.Count;
    }
}

// The range's own start is inclusive. A start borrowed from the end of the previous range is
// exclusive, because that end belongs to the previous range: after an end of 10, the value 10
// fails here and 10.5 passes. With neither, the range is open below.
bool TQueryRanges::LowerPasses(const TNumber& Value, int Index) const {
    const TRange& r = Ranges[size_t(Index)];
    if (r.Min.NumType != ntNull) return CompareNumbers(Value, r.Min) >= 0;
    if (Index > 0 && Ranges[size_t(Index) - 1].Max.NumType != ntNull)
        return CompareNumbers(Value, Ranges[size_t(Index) - 1].Max) > 0;
    return true;
}

// The mirror of LowerPasses: an own end is inclusive, a borrowed one is the next range's start and
// exclusive. With the next start at 20, 19.9 passes and 20 does not.
bool TQueryRanges::UpperPasses(const TNumber& Value, int Index) const {
    const TRange& r = Ranges[size_t(Index)];
    if (r.Max.NumType != ntNull) return CompareNumbers(Value, r.Max) <= 0;
    if (Index + 1 < RangeCount() && Ranges[size_t(Index) + 1].Min.NumType != ntNull)
        return CompareNumbers(Value, Ranges[size_t(Index) + 1].Min) < 0;
    return true;
}

int TQueryRanges::RangeOfValue(const TNumber& Value, int& Position) const {
    if (Value.NumType == ntNull) return -1;
    // Where ranges overlap the first match wins. Position moves only on a match, so a value lying
    // in a gap does not make later values skip a range. Ranges before Position are not tried
    // again; an unsorted caller would have to pass 0 each time.
    for (int i = std::max(Position, 0); i < RangeCount(); ++i) {
        if (LowerPasses(Value, i) && UpperPasses(Value, i)) {
            Position = i;
            return i;
        }
    }
    return -1;
}

void TQueryRanges::CountRanges() {
    for (TRange& r : Ranges) r.Count = 0;
    int position = 0;
    for (const TNumber& v : Values) {
        const int range = RangeOfValue(v, position);
        if (range >= 0) Ranges[size_t(range)].Count += v.Count;
    }
}

// An index outside the ranges gives an empty text, which EditCell relies on when it asks for the
// neighbours of the first and last range.
std::string TQueryRanges::RangeLabel(int Index) const {
    if (Index < 0 || Index >= RangeCount()) return std::string();
    const TRange& r = Ranges[size_t(Index)];
    std::string s, e;
    bool sOwn = false, eOwn = false;
    const TNumber* sNum = nullptr;
    const TNumber* eNum = nullptr;
    if (r.Min.NumType != ntNull) {
        sNum = &r.Min;
        sOwn = true;
    } else if (Index > 0 && Ranges[size_t(Index) - 1].Max.NumType != ntNull) {
        sNum = &Ranges[size_t(Index) - 1].Max;
    }
    if (r.Max.NumType != ntNull) {
        eNum = &r.Max;
        eOwn = true;
    } else if (Index + 1 < RangeCount() && Ranges[size_t(Index) + 1].Min.NumType != ntNull) {
        eNum = &Ranges[size_t(Index) + 1].Min;
    }
    if (sNum) s = NumberToText(*sNum);
    if (eNum) e = NumberToText(*eNum);
    // Among whole numbers a borrowed, exclusive bound can be written as an inclusive one by
    // stepping 1 inwards. Starts at 10 and 20 read "10 to 19"; with fractions among the values
    // they read "10 to <20".
    if (IntegerValues) {
        if (sNum && !sOwn) {
            s = IntToStr(int64_t(std::nearbyint(NumberToFloat(*sNum))) + 1);
            sOwn = true;
        }
        if (eNum && !eOwn) {
            e = IntToStr(int64_t(std::nearbyint(NumberToFloat(*eNum))) - 1);
            eOwn = true;
        }
    }
    std::string label;
    if (!s.empty()) {
        if (!sOwn) label += ">";
        label += s;
        // The plus sign marks an open end, and only on the last range.
        if (Index == RangeCount() - 1 && e.empty()) label += "+";
    }
    // A range holding a single whole number shows it once: starts at 5 and 6 give "5" rather than
    // "5 to 5".
    if (!e.empty() && !SameText(e, s)) {
        if (!label.empty()) label += " to ";
        if (!eOwn)
            label += "<";
        else if (Index == 0)
            label += "\u2264";
        label += e;
    }
    return label;
}

std::vector<std::string> TQueryRanges::CountTexts() const {
    std::vector<std::string> texts(Ranges.size());
    if (Total() <= 0) return texts;
    for (size_t i = 0; i < Ranges.size(); ++i) texts[i] = IntToStr(int64_t(Ranges[i].Count));
    return texts;
}

// The last range gets what is left of 100, so counts of 1, 1 and 1 show 33, 33 and 34. The floor
// at 0 covers the case where the rounded parts already exceed 100. Without records all texts stay
// empty.
std::vector<std::string> TQueryRanges::PercentTexts() const {
    std::vector<std::string> texts(Ranges.size());
    const int64_t total = Total();
    if (total <= 0 || Ranges.empty()) return texts;
    int64_t shown = 0;
    for (size_t i = 0; i + 1 < Ranges.size(); ++i) {
        const int64_t p = int64_t(std::nearbyint(double(Ranges[i].Count) * 100.0 / double(total)));
        shown += p;
        texts[i] = IntToStr(p);
    }
    texts.back() = IntToStr(std::max<int64_t>(100 - shown, 0));
    return texts;
}

void TQueryRanges::EqualCounts(TRangeRandom& Random) {
    const int v = int(Values.size());
    // There cannot be more filled ranges than distinct values, so the count is reduced first;
    // SetRangeCount still keeps at least two.
    if (v < RangeCount()) SetRangeCount(v);
    const int n = RangeCount();
    if (v == 0) return;
    if (v == 1) {
        Ranges[0].Min = Values[0];
        Ranges[0].Count = Values[0].Count;
        return;
    }
    std::vector<int64_t> counts(Values.size());
    for (size_t i = 0; i < Values.size(); ++i) counts[i] = Values[i].Count;
    const std::vector<int> runs = BalanceRanges(counts, n, Random);
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
        // A range starts at the first value of its run. Runs of 3, 3 and 4 take their starts from
        // values 0, 3 and 6, and the lengths add up to the number of values, so the index stays
        // within the list.
        Ranges[size_t(i)].Min = Values[at];
        int64_t sum = 0;
        for (int k = 0; k < runs[size_t(i)]; ++k) sum += Values[at++].Count;
        Ranges[size_t(i)].Count = int32_t(sum);
    }
}

void TQueryRanges::EqualRanges() {
    const int n = RangeCount();
    if (Values.size() < 2 || n < 1) return;
    const TNumber& first = Values.front();
    const TNumber& last = Values.back();
    if (IntegerValues) {
        // The whole 64-bit span: differences and starts are taken in 128 bits.
        const TWideInt lo = first.IntVal, hi = last.IntVal;
        // The width is rounded up so that n ranges reach the highest value: 1 to 10 in 3 ranges
        // gives (9 + 2) / 3 = 3 and starts at 1, 4 and 7, the open last range taking 10 as well.
        // Rounding to RoundBy can bring the width down to 0, so it falls back to RoundBy rounded
        // up, then to 1.
        TWideInt w = (hi - lo + n - 1) / n;
        if (RoundBy != 0) {
            w = TWideInt(std::trunc(RoundToMultiple(static_cast<long double>(w), RoundBy)));
            if (w == 0) w = TWideInt(std::ceil(RoundBy));
            if (w == 0) w = 1;
        }
        if (w <= 0) return;
        const TWideInt top = std::numeric_limits<int64_t>::max();
        for (int i = 0; i < n; ++i) {
            // A rounded width can push later starts beyond the 64-bit range, so they are capped at
            // its top. Clearing Max makes each range end where the next begins.
            Ranges[size_t(i)].Min = IntNumber(int64_t(std::min(lo + TWideInt(i) * w, top)));
            Ranges[size_t(i)].Max = TNumber();
        }
        return;
    }
    const double lo = NumberToFloat(first), hi = NumberToFloat(last);
    double w = (hi - lo) / n;
    // The difference of two very large doubles of opposite sign overflows to infinity; dividing
    // each first keeps it finite. The test below also catches a width that is not a number.
    if (!std::isfinite(w)) w = hi / n - lo / n;
    if (!(w > 0)) return;
    const double stop = lo + n * w - 0.000001;
    double start = lo;
    for (int i = 0; i < n && start < stop; ++i) {
        Ranges[size_t(i)].Min = FloatNumber(start);
        Ranges[size_t(i)].Max = TNumber();
        start += w;
    }
}

void TQueryRanges::CalcBreaks(TRangeRandom& Random) {
    if (Method == TIntervalType::itBalanced) {
        EqualCounts(Random);
        if (Values.empty()) return;
    } else if (Method == TIntervalType::itRegular) {
        EqualRanges();
    }
    // Labels wait until all bounds are set, since each may depend on its neighbours. For itUser,
    // bounds and labels are left as entered and only the counts are renewed.
    if (Method != TIntervalType::itUser)
        for (int i = 0; i < RangeCount(); ++i) Ranges[size_t(i)].Text = RangeLabel(i);
    CountRanges();
}

// Columns 0 and 1 are the start and end of a range, column 2 its label. Editing the row after the
// last adds a range; editing a bound switches the method to itUser, so CalcBreaks will not
// overwrite it.
void TQueryRanges::EditCell(int Index, int Column, const std::string& Text) {
    if (Index < 0) return;
    if (Index >= RangeCount()) SetRangeCount(Index + 1);
    if (Column == 2) {
        Ranges[size_t(Index)].Text = Text;
        return;
    }
    if (Column != 0 && Column != 1) return;
    Method = TIntervalType::itUser;
    // The generated labels are taken before the bound changes, as only then can they show whether
    // a text was generated or typed. A new start can alter the previous range's label and a new
    // end the next one's: with whole numbers, moving the second start from 20 to 25 turns "10 to
    // 19" into "10 to 24", while a typed label stays.
    const std::string own = RangeLabel(Index), prev = RangeLabel(Index - 1), next = RangeLabel(Index + 1);
    const bool ownGenerated = Ranges[size_t(Index)].Text == own;
    const bool prevGenerated = Index > 0 && Ranges[size_t(Index) - 1].Text == prev;
    const bool nextGenerated = Index + 1 < RangeCount() && Ranges[size_t(Index) + 1].Text == next;
    TNumber value = TextToNumber(Text);
    value.Count = 0;
    (Column == 0 ? Ranges[size_t(Index)].Min : Ranges[size_t(Index)].Max) = value;
    if (ownGenerated) Ranges[size_t(Index)].Text = RangeLabel(Index);
    if (Column == 1 && nextGenerated) Ranges[size_t(Index) + 1].Text = RangeLabel(Index + 1);
    if (Column == 0 && prevGenerated) Ranges[size_t(Index) - 1].Text = RangeLabel(Index - 1);
    CountRanges();
}

void TQueryRanges::LoadFromQuery(TGeoQuery& Query) {
    Method = Query.IntervalType();
    RoundBy = Query.GroupRoundBy();
    // For other query types only the method and the rounding are taken over, and the ranges stay
    // as they are.
    if (Query.QueryType() != TQueryType::qtRange) return;
    TStrings& names = *Query.GroupNames();
    TStrings& starts = *Query.GroupValues();
    TStrings& ends = *Query.GroupEndValues();
    // The names decide how many ranges there are, with a minimum of two. Shorter lists are
    // allowed: a missing name becomes empty and a missing bound null.
    SetRangeCount(names.Count());
    for (int i = 0; i < RangeCount(); ++i) {
        TRange& r = Ranges[size_t(i)];
        r.Text = i < names.Count() ? names[i] : std::string();
        r.Min = i < starts.Count() ? TextToNumber(starts[i]) : TNumber();
        r.Max = i < ends.Count() ? TextToNumber(ends[i]) : TNumber();
    }
}

void TQueryRanges::SaveToQuery(TGeoQuery& Query) const {
    Query.SetIntervalType(Method);
    TStringList names, starts, ends;
    // Each range adds one entry to every list, null bounds included, because LoadFromQuery pairs
    // the three lists by index.
    for (const TRange& r : Ranges) {
        names.Add(r.Text);
        starts.Add(NumberToUSText(r.Min));
        ends.Add(NumberToUSText(r.Max));
    }
    Query.SetGroupNames(&names);
    Query.SetGroupValues(&starts);
    Query.SetGroupEndValues(&ends);
}

}  // namespace tarvik
