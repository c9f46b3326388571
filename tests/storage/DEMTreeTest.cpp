#include "storage/DEMTree.h"

#include "platform/rtl/Assert.h"

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace tarvik;

namespace {

constexpr double kSample = 1.0 / 7200;

// The longitude and latitude of a point inside sample (x, y), counted from -180 / -90.
double Lon(int64_t x, double f = 0.5) { return (double(x) + f) / 7200 - 180; }
double Lat(int64_t y, double f = 0.5) { return (double(y) + f) / 7200 - 90; }

class DEMTreeTest : public storage_test::TFileTest {
protected:
    DEMTreeTest() : TFileTest("tarvik-dem", "earth.dem") {}

    struct TCall {
        double Lat0, Lon0, Lat1, Lon1;
        int16_t Min, Max;
    };
    struct TCollector {
        std::vector<TCall> Calls;
        void Add(double a, double b, double c, double d, int16_t lo, int16_t hi) { Calls.push_back({a, b, c, d, lo, hi}); }
    };
    static std::vector<TCall> Iterate(TDEMTree& tree) {
        TCollector c;
        tree.IterateLevel(MakeMethod(&c, &TCollector::Add));
        return c.Calls;
    }
    // The stored code of the sample covering a point (32767 when none).
    static int16_t Code(TDEMTree& tree, int64_t x, int64_t y) {
        for (const TCall& call : Iterate(tree))
            if (call.Lon1 - call.Lon0 < 2 * kSample && std::fabs(call.Lon0 - Lon(x, 0)) < kSample / 4 &&
                std::fabs(call.Lat0 - Lat(y, 0)) < kSample / 4)
                return call.Min;
        return TDEMTree::NoSample;
    }
};

// Sample (1440000, 720000) is at longitude 20, latitude 10: the south-west corner of a sample page.
constexpr int64_t X0 = 1440000, Y0 = 720000;

TEST_F(DEMTreeTest, SpotCasesOfSamplesAndLevels) {
    TDEMTree tree(Name, false);
    int32_t level = -1;
    EXPECT_EQ(tree.GetAlt(10, 20, level), 32767);
    EXPECT_EQ(level, 5);
    EXPECT_EQ(tree.GetLevel0Page(10, 20), 0);

    tree.AddSample(10.0, 20.0, 100.0);
    EXPECT_EQ(Code(tree, X0, Y0), 6000);
    EXPECT_EQ(tree.GetAlt(10.0, 20.0, level), 100);
    EXPECT_EQ(level, 0);
    EXPECT_NE(tree.GetLevel0Page(10.0, 20.0), 0);
    // The finest level that knows something, by distance from the sample in samples.
    struct TCase {
        int64_t dx;
        int32_t level;
    } cases[] = {{2, 1}, {10, 2}, {60, 3}, {1000, 4}, {-1800, 4}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.dx);
        EXPECT_EQ(tree.GetAlt(Lat(Y0), Lon(X0 + c.dx), level), 100);
        EXPECT_EQ(level, c.level);
    }
    EXPECT_EQ(tree.GetAlt(Lat(Y0), Lon(X0 + 21600), level), 32767);  // the next 3 degree cell
    EXPECT_EQ(level, 5);

    // One sample keeps its lowest altitude.
    tree.AddSample(10.0, 20.0, 50.0);
    tree.AddSample(10.0, 20.0, 70.0);
    EXPECT_EQ(Code(tree, X0, Y0), 5500);
    tree.Commit();
    EXPECT_EQ(tree.GetAlt(10.0, 20.0), 50);

    for (double alt : {-500.0, 2777.5, 2776.7, std::nan("")}) EXPECT_THROW(tree.AddSample(10, 20, alt), EAssertionFailed);
    for (auto [lat, lon] : {std::pair{0.0, 180.0}, {90.0, 0.0}, {-90.5, 0.0}, {0.0, -181.0}})
        EXPECT_THROW(tree.GetAlt(lat, lon), EAssertionFailed);
    tree.AddSample(-90.0, -180.0, 1.0);
    tree.AddSample(89.9999, 179.9999, 2776.6);
    EXPECT_NEAR(tree.GetAlt(89.9999, 179.9999), 2776.6, 1e-9);
}

TEST_F(DEMTreeTest, NeighboursAcrossPageEdges) {
    TDEMTree tree(Name, true);
    tree.AddSample(Lat(Y0), Lon(X0), 100);       // code 6000, first sample of its page
    tree.AddSample(Lat(Y0), Lon(X0 - 1), 200);   // code 7000, last sample of the page to the west
    tree.AddSample(Lat(Y0 - 1), Lon(X0 - 1), 300);  // code 8000, diagonal across the corner
    tree.Commit();
    EXPECT_NE(tree.GetLevel0Page(Lat(Y0), Lon(X0)), tree.GetLevel0Page(Lat(Y0), Lon(X0 - 1)));
    // A quarter sample west of the centre takes a quarter of the west neighbour.
    EXPECT_DOUBLE_EQ(tree.GetAlt(Lat(Y0), Lon(X0, 0.25)), (6000 * 0.75 + 7000 * 0.25) / 10 - 500);
    // Towards the south-west corner: west, south (missing: counts as the sample) and diagonal.
    const double o = 0.3, p = 0.3;
    const double expected = 6000 * (1 - o) * (1 - p) + 7000 * o * (1 - p) + 6000 * (1 - o) * p + 8000 * o * p;
    EXPECT_NEAR(tree.GetAlt(Lat(Y0, 0.2), Lon(X0, 0.2)), std::nearbyint(expected) / 10 - 500, 1e-9);
}

// Heights at random points equal a brute-force walk over the same samples, in a region that
// straddles 3 degree cells, level pages and sample pages in both directions.
TEST_F(DEMTreeTest, RandomHeightsMatchBruteForce) {
    const int64_t cx = (180 + 21) * 7200, cy = (90 + 12) * 7200;  // a corner of four 3 degree cells
    // The lowest code of each sample; the cells' extremes see every code received.
    std::map<std::pair<int64_t, int64_t>, int16_t> samples;
    std::vector<std::pair<std::pair<int64_t, int64_t>, int16_t>> received;
    std::mt19937 rng(127);
    TDEMTree tree(Name, false);
    for (int i = 0; i < 6000; ++i) {
        const int64_t x = cx - 200 + int64_t(rng() % 400), y = cy - 200 + int64_t(rng() % 400);
        const double alt = double(rng() % 30000) / 10 - 499.5;
        tree.AddSample(Lat(y, 0.3), Lon(x, 0.7), alt);
        const int16_t code = int16_t(std::nearbyint((alt + 500) * 10));
        received.push_back({{x, y}, code});
        auto [it, fresh] = samples.emplace(std::pair{x, y}, code);
        if (!fresh) it->second = std::min(it->second, code);
    }
    tree.Commit();

    // The extremes of the samples in every cell of each size, keyed by the cell's position.
    using TExtremes = std::map<std::pair<int64_t, int64_t>, std::pair<int16_t, int16_t>>;
    std::map<int64_t, TExtremes> bySize;
    for (int64_t size : {21600, 3600, 720, 180, 30, 6})
        for (const auto& [at, code] : received) {
            auto [it, fresh] = bySize[size].emplace(std::pair{at.first / size, at.second / size}, std::pair{code, code});
            if (!fresh) it->second = {std::min(it->second.first, code), std::max(it->second.second, code)};
        }
    auto extremes = [&](int64_t x, int64_t y, int64_t size) -> const std::pair<int16_t, int16_t>* {
        const TExtremes& cells = bySize.at(size);
        const auto it = cells.find({x / size, y / size});
        return it == cells.end() ? nullptr : &it->second;
    };
    auto expected = [&](double lat, double lon, int32_t& level) {
        const double fx = (lon + 180) * 7200, fy = (lat + 90) * 7200;
        const int64_t x = int64_t(std::floor(fx)), y = int64_t(std::floor(fy));
        double value = 32767;
        level = 5;
        // Per level: the cell of the pair, and the area of the page that holds the pair (a page
        // exists where there are samples).
        const int64_t cells[] = {21600, 180, 30, 6}, pages[] = {21600, 21600, 3600, 720};
        for (int k = 0; k < 4; ++k) {
            if (!extremes(x, y, pages[k])) return value;
            if (const auto* e = extremes(x, y, cells[k])) {
                value = (double(e->first) + e->second) / 2;
                level = 4 - k;
            }
        }
        const auto it = samples.find({x, y});
        if (it == samples.end()) return value;
        const double g = it->second;
        auto at = [&](int64_t nx, int64_t ny) {
            const auto n = samples.find({nx, ny});
            return n == samples.end() ? g : double(n->second);
        };
        const double ox = fx - double(x), oy = fy - double(y);
        const int64_t dx = ox < 0.5 ? -1 : 1, dy = oy < 0.5 ? -1 : 1;
        const double o = std::fabs(ox - 0.5), p = std::fabs(oy - 0.5);
        level = 0;
        return std::nearbyint(g * (1 - o) * (1 - p) + at(x + dx, y) * o * (1 - p) + at(x, y + dy) * (1 - o) * p +
                              at(x + dx, y + dy) * o * p);
    };
    int32_t mismatches = 0, sampleAnswers = 0;
    for (int i = 0; i < 3000; ++i) {
        // Half the points on sampled spots, the rest anywhere in and around the region.
        double lat, lon;
        if (i % 2 == 0) {
            auto it = samples.begin();
            std::advance(it, rng() % samples.size());
            lon = Lon(it->first.first, double(rng() % 1000) / 1000);
            lat = Lat(it->first.second, double(rng() % 1000) / 1000);
        } else {
            lon = Lon(cx - 400 + int64_t(rng() % 800), 0.5);
            lat = Lat(cy - 400 + int64_t(rng() % 800), 0.5);
        }
        int32_t level = -1, wantLevel = -1;
        const double want = expected(lat, lon, wantLevel);
        const double got = tree.GetAlt(lat, lon, level);
        sampleAnswers += level == 0;
        if (level != wantLevel || std::fabs(got - (want < 32767 ? want / 10 - 500 : 32767)) > 1e-9) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(sampleAnswers, 1000);
}

TEST_F(DEMTreeTest, InterpolationFillsGapsBetweenMeasuredSamples) {
    TDEMTree tree(Name, false);
    const int64_t x = X0 + 90, y = Y0 + 90;  // inside one sample page
    tree.AddSample(Lat(y), Lon(x - 1), 100);  // 6000 west
    tree.AddSample(Lat(y), Lon(x + 1), 101);  // 6010 east
    tree.AddSample(Lat(y - 1), Lon(x), 100);  // 6000 south
    tree.AddSample(Lat(y + 1), Lon(x), 100);  // 6000 north
    // A gap 12 samples from the others: only the west side has nothing along its row.
    tree.AddSample(Lat(y + 12), Lon(x + 13), 100);
    tree.AddSample(Lat(y + 10), Lon(x + 12), 100);
    tree.AddSample(Lat(y + 14), Lon(x + 12), 100);
    tree.InterpolateLevel0();
    tree.Commit();
    EXPECT_EQ(Code(tree, x, y), -6002);
    EXPECT_EQ(Code(tree, x + 12, y + 12), 32767);  // no measured sample west of it in its row
    int32_t level;
    EXPECT_NEAR(tree.GetAlt(Lat(y), Lon(x), level), 100.2, 1e-9);
    EXPECT_EQ(level, 0);

    // Rebuilt extremes count measured samples only: the 3" cell that holds nothing but
    // interpolated samples stays empty, and a lowered sample narrows its cells.
    const int64_t gx = X0 + 30, gy = Y0 + 30;  // the 3" cell of samples 30..35
    tree.AddSample(Lat(gy + 2), Lon(gx - 1), 100);
    tree.AddSample(Lat(gy + 2), Lon(gx + 6), 100);
    tree.AddSample(Lat(gy - 1), Lon(gx + 2), 100);
    tree.AddSample(Lat(gy + 6), Lon(gx + 2), 100);
    tree.AddSample(10.0, 20.0, 300);
    tree.AddSample(10.0, 20.0, 50);
    tree.InterpolateLevel0();
    EXPECT_LT(Code(tree, gx + 2, gy + 2), 0);
    tree.CalcMinMaxAlts();
    EXPECT_FALSE(tree.Updating());
    EXPECT_EQ(tree.GetAlt(Lat(gy + 3), Lon(gx + 3), level), 100);
    EXPECT_EQ(level, 2);
    // The 3 degree cell: lowest 50 (the lowered sample), highest 101; its old 300 is gone.
    EXPECT_EQ(tree.GetAlt(11.5, 19.0, level), (5500 + 6010) / 2.0 / 10 - 500);
    EXPECT_EQ(level, 4);
}

TEST_F(DEMTreeTest, IterationReportsCellsPagesAndSamples) {
    TDEMTree tree(Name, false);
    tree.AddSample(Lat(Y0), Lon(X0), 100);
    tree.AddSample(Lat(Y0 + 200), Lon(X0), 150);
    tree.Commit();
    const auto calls = Iterate(tree);
    int cells = 0, pages = 0, samples = 0;
    for (const TCall& c : calls) {
        const double size = c.Lon1 - c.Lon0;
        if (size < 2 * kSample) {
            ++samples;
        } else if (c.Min == 0 && c.Max == 0) {
            ++pages;
            EXPECT_NEAR(size, 0.025, 1e-9);
        } else {
            ++cells;
            EXPECT_EQ(c.Min, c.Max);
        }
    }
    EXPECT_EQ(cells, 2);
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(samples, 2);
}

// Page numbers in a damaged tree are checked before they are followed; a link back up the tree
// reads nonsense but stays inside the file.
TEST_F(DEMTreeTest, DamagedTreesEndInOwnExceptions) {
    {
        TDEMTree tree(Name, false);
        tree.AddSample(10.0, 20.0, 100);
        tree.AddSample(10.3, 20.3, 120);
        tree.Commit();
    }
    const auto good = ReadFile(Name);
    auto write = [&](const std::vector<uint8_t>& b) { WriteFile(Name, b); };
    const size_t topCell = 65536 + size_t((200 / 3) * 60 + 100 / 3) * 8;
    for (int32_t link : {9999, -4, 1, 2}) {
        SCOPED_TRACE(link);
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + topCell, &link, 4);
        write(b);
        TDEMTree tree(Name, false);
        try {
            tree.GetAlt(10.0, 20.0);
            tree.GetAlt(10.3, 20.3);
            Iterate(tree);
        } catch (const Exception&) {
        }
    }
    std::mt19937 rng(5);
    for (int i = 0; i < 30; ++i) {
        std::vector<uint8_t> b = good;
        for (int k = 0; k < 20; ++k) b[65536 + rng() % (b.size() - 65536)] = uint8_t(rng());
        write(b);
        TDEMTree tree(Name, false);
        try {
            for (double d = 0; d < 0.4; d += 0.01) tree.GetAlt(10.0 + d, 20.0 + d);
            Iterate(tree);
            tree.CalcMinMaxAlts();
        } catch (const Exception&) {
        }
    }
}

}  // namespace
