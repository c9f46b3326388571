// Class breaks, range lookup, labels and counts of range queries, without a project.
#include "symbology/QueryRanges.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace tarvik {
namespace {

TNumber RangeIntValue(int64_t v, int32_t count = 1) {
    TNumber n;
    n.NumType = ntInt;
    n.IntVal = v;
    n.Count = count;
    return n;
}

TNumber RangeFloatValue(double v, int32_t count = 1) {
    TNumber n;
    n.NumType = ntFloat;
    n.FloatVal = v;
    n.Count = count;
    return n;
}

std::vector<std::string> RangeStartTexts(const TQueryRanges& r) {
    std::vector<std::string> out;
    for (const TRange& range : r.Ranges) out.push_back(NumberToText(range.Min));
    return out;
}

std::vector<std::string> RangeLabelTexts(const TQueryRanges& r) {
    std::vector<std::string> out;
    for (int i = 0; i < r.RangeCount(); ++i) out.push_back(r.RangeLabel(i));
    return out;
}

TEST(QueryRangesTest, EqualRangesOverWholeNumbersRoundTheWidth) {
    struct TCase {
        int64_t Lo, Hi;
        double RoundBy;
        std::vector<std::string> Starts;
    };
    const TCase cases[] = {
        {0, 100, 0, {"0", "34", "68"}},
        {0, 100, 10, {"0", "30", "60"}},
        {0, 100, 0.1, {"0", "34", "68"}},
        {0, 10, 10, {"0", "10", "20"}},
        // The whole 64-bit span, not cut to 32 bits.
        {0, int64_t(30000000000), 0, {"0", "10000000000", "20000000000"}},
        {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 0,
         {"-9223372036854775808", "-3074457345618258603", "3074457345618258602"}},
    };
    for (const TCase& c : cases) {
        TQueryRanges r;
        r.SetRangeCount(3);
        r.Method = TIntervalType::itRegular;
        r.RoundBy = c.RoundBy;
        r.AddValue(RangeIntValue(c.Lo));
        r.AddValue(RangeIntValue(c.Hi));
        TRangeRandom random(1);
        r.CalcBreaks(random);
        EXPECT_EQ(RangeStartTexts(r), c.Starts) << c.Lo << ".." << c.Hi << " by " << c.RoundBy;
    }
}

TEST(QueryRangesTest, EqualRangesOverFloatsAndTooFewValues) {
    TQueryRanges r;
    r.SetRangeCount(3);
    r.Method = TIntervalType::itRegular;
    r.AddValue(RangeFloatValue(0.5));
    r.AddValue(RangeFloatValue(30.5));
    TRangeRandom random(1);
    r.CalcBreaks(random);
    EXPECT_EQ(RangeLabelTexts(r), (std::vector<std::string>{"0.5 to <10.5", "10.5 to <20.5", "20.5+"}));

    // One value: the starts stay as they were.
    TQueryRanges one;
    one.SetRangeCount(3);
    one.Method = TIntervalType::itRegular;
    one.Ranges[1].Min = RangeIntValue(7);
    one.AddValue(RangeIntValue(5));
    one.CalcBreaks(random);
    EXPECT_EQ(RangeStartTexts(one), (std::vector<std::string>{"", "7", ""}));
}

TEST(QueryRangesTest, LabelsFollowTheBreaksAndKeepTypedText) {
    TQueryRanges r;
    r.SetRangeCount(3);
    r.EditCell(0, 0, "0");
    r.EditCell(1, 0, "10");
    r.EditCell(2, 0, "20");
    EXPECT_EQ(r.Method, TIntervalType::itUser);
    EXPECT_EQ(RangeLabelTexts(r), (std::vector<std::string>{"0 to \u22649", "10 to 19", "20+"}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.Ranges[size_t(i)].Text, r.RangeLabel(i)) << i;

    // Growing keeps a typed label, and regenerates a generated one (20+ loses its "+").
    TQueryRanges typed = r;
    typed.EditCell(2, 2, "Many");
    typed.SetRangeCount(5);
    EXPECT_EQ(typed.Ranges[2].Text, "Many");
    r.SetRangeCount(5);
    EXPECT_EQ(r.Ranges[2].Text, "20");

    // An end typed in the last row regenerates only that row's label.
    TQueryRanges last;
    last.SetRangeCount(2);
    last.EditCell(0, 0, "0");
    last.EditCell(1, 0, "10");
    last.EditCell(0, 2, "Low");
    last.EditCell(1, 1, "50");
    EXPECT_EQ(last.Ranges[0].Text, "Low");
    EXPECT_EQ(last.Ranges[1].Text, "10 to 50");
    // Text that is no number unsets the value.
    last.EditCell(1, 1, "abc");
    EXPECT_EQ(last.Ranges[1].Max.NumType, ntNull);
}

TEST(QueryRangesTest, ValuesFallIntoRangesAtTheirEdges) {
    TQueryRanges r;
    r.SetRangeCount(3);
    r.Ranges[0].Min = RangeIntValue(0);
    r.Ranges[0].Max = RangeIntValue(10);  // own end: 10 falls in range 0
    r.Ranges[1].Min = RangeIntValue(20);  // no end: 30 (the next start) falls in range 2
    r.Ranges[2].Min = RangeIntValue(30);
    struct TCase {
        int64_t Value;
        int Range;
    };
    for (const TCase& c : {TCase{-1, -1}, TCase{0, 0}, TCase{10, 0}, TCase{15, -1}, TCase{20, 1}, TCase{29, 1},
                           TCase{30, 2}, TCase{1000, 2}}) {
        int position = 0;
        EXPECT_EQ(r.RangeOfValue(RangeIntValue(c.Value), position), c.Range) << c.Value;
        EXPECT_EQ(position, c.Range < 0 ? 0 : c.Range) << c.Value;
    }
    // The position carries: a search from range 2 does not look back.
    int position = 2;
    EXPECT_EQ(r.RangeOfValue(RangeIntValue(5), position), -1);
    EXPECT_EQ(position, 2);
}

TEST(QueryRangesTest, CountsAndPercentagesLeaveNullsOut) {
    TQueryRanges r;
    r.SetRangeCount(3);
    r.Ranges[0].Min = RangeIntValue(1);
    r.Ranges[1].Min = RangeIntValue(2);
    r.Ranges[2].Min = RangeIntValue(3);
    EXPECT_EQ(r.CountTexts(), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(r.PercentTexts(), (std::vector<std::string>{"", "", ""}));
    TNumber null;
    null.Count = 50;
    r.AddValue(null);
    r.AddValue(RangeIntValue(1));
    r.AddValue(RangeIntValue(2));
    r.AddValue(RangeIntValue(3));
    r.CountRanges();
    EXPECT_EQ(r.Total(), 3);
    EXPECT_EQ(r.CountTexts(), (std::vector<std::string>{"1", "1", "1"}));
    EXPECT_EQ(r.PercentTexts(), (std::vector<std::string>{"33", "33", "34"}));
}

TEST(QueryRangesTest, EqualCountsBalancesAndCutsTheNumberOfRanges) {
    // Fewer values than ranges: the count comes down to the values.
    TQueryRanges few;
    few.SetRangeCount(5);
    for (int v : {1, 2, 3}) few.AddValue(RangeIntValue(v, 4));
    TRangeRandom random(7);
    few.CalcBreaks(random);
    EXPECT_EQ(few.RangeCount(), 3);
    EXPECT_EQ(RangeStartTexts(few), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(few.CountTexts(), (std::vector<std::string>{"4", "4", "4"}));

    // A skewed distribution: the annealing finds an even split the plain start misses.
    TQueryRanges skew;
    skew.SetRangeCount(3);
    const std::vector<int32_t> counts = {30, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 30};
    for (size_t i = 0; i < counts.size(); ++i) skew.AddValue(RangeIntValue(int64_t(i), counts[i]));
    skew.CalcBreaks(random);
    int64_t sum = 0;
    for (const TRange& range : skew.Ranges) {
        sum += range.Count;
        EXPECT_GE(range.Count, 29);
        EXPECT_LE(range.Count, 32);
    }
    EXPECT_EQ(sum, 90);
}

TEST(QueryRangesTest, AnnealingNeverEndsAboveItsStartAndRepeatsWithItsSeed) {
    // Heavy values first: the even split of run lengths is far from even counts.
    std::vector<int64_t> counts(500);
    for (size_t i = 0; i < counts.size(); ++i) counts[i] = i < 250 ? 100 + int64_t((i * 7919) % 13) : 1;
    for (int n : {2, 5, 15}) {
        TRangeRandom a(42), b(42);
        TBalanceStats stats;
        const std::vector<int> runs = BalanceRanges(counts, n, a, &stats);
        EXPECT_EQ(runs, BalanceRanges(counts, n, b)) << n;
        ASSERT_EQ(int(runs.size()), n);
        EXPECT_EQ(std::accumulate(runs.begin(), runs.end(), 0), 500);
        for (int run : runs) EXPECT_GE(run, 1);
        // The incrementally kept cost is the cost of the partition returned.
        EXPECT_NEAR(RangeSumVariance(counts, runs), stats.BestCost, 1e-6 * (1 + stats.BestCost));
        EXPECT_LE(stats.BestCost, stats.StartCost);
        EXPECT_LT(stats.BestCost, stats.StartCost / 100) << n;
    }
}

}  // namespace
}  // namespace tarvik
