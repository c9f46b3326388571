// Distant colours: every colour in its band, the small sets, the passes that only ever raise
// the least distance, and the bands no colour fits.
#include "symbology/RandomColours.h"

#include "platform/rtl/Random.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvik {
namespace {

// Checks the colour generator from outside: a fixed seed makes the random draws repeatable, the
// calls fill three parallel channel vectors, and each colour is then measured by its channel mean.
// The stepwise TDistantColourSpread, Draw followed by repeated Pass calls, is compared with the
// one-call RandomDistantColours, which must end at the same colours. The mean here is an integer
// division, so a sum of 257 still counts as 85.
int32_t Mean(int32_t R, int32_t G, int32_t B) { return (R + G + B) / 3; }

TEST(RandomColours, EveryColourLiesInItsBand) {
    RandSeed(20261215);
    for (const TColourScheme& Scheme : {SoftTones, DarkTones, HighContrast, RangeHighContrast}) {
        std::vector<int32_t> R, G, B;
        RandomDistantColours(R, G, B, 12, Scheme.Lower, Scheme.Upper);
        ASSERT_EQ(R.size(), 12u);
        ASSERT_EQ(B.size(), 12u);
        for (size_t I = 0; I < R.size(); ++I) {
            EXPECT_GE(Mean(R[I], G[I], B[I]), Scheme.Lower) << Scheme.Name;
            EXPECT_LE(Mean(R[I], G[I], B[I]), Scheme.Upper) << Scheme.Name;
        }
        // The twelve colours just made serve as the ones to keep away from, and the single answer
        // must still obey the band.
        const TColor One = RandomDistantColour(R, G, B, Scheme.Lower, Scheme.Upper);
        EXPECT_GE(Mean(GetRValue(One), GetGValue(One), GetBValue(One)), Scheme.Lower);
        EXPECT_LE(Mean(GetRValue(One), GetGValue(One), GetBValue(One)), Scheme.Upper);
    }
    // "Dark tones" over many seeds: channel means 10 to 85 only.
    for (uint32_t Seed = 1; Seed <= 20; ++Seed) {
        RandSeed(Seed);
        std::vector<int32_t> R, G, B;
        RandomDistantColours(R, G, B, 5, DarkTones.Lower, DarkTones.Upper);
        for (size_t I = 0; I < R.size(); ++I) {
            EXPECT_GE(Mean(R[I], G[I], B[I]), 10);
            EXPECT_LE(Mean(R[I], G[I], B[I]), 85);
        }
    }
}

TEST(RandomColours, NoneOrOneColour) {
    RandSeed(7);
    std::vector<int32_t> R{1, 2}, G{3, 4}, B{5, 6};
    RandomDistantColours(R, G, B, 0, 10, 85);
    EXPECT_EQ(R, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(B, (std::vector<int32_t>{5, 6}));
    // The vectors still hold two old entries here; asking for one colour replaces them instead of
    // appending, so the size becomes 1.
    RandomDistantColours(R, G, B, 1, 10, 85);
    ASSERT_EQ(R.size(), 1u);
    EXPECT_GE(Mean(R[0], G[0], B[0]), 10);
    EXPECT_LE(Mean(R[0], G[0], B[0]), 85);
    // A single colour forms no pair, so ClosestPair reports 1e300 as its distance.
    EXPECT_EQ(ClosestPair(R, G, B).Distance, 1e300);

    // With no colours to keep away from, the first colour drawn is the answer.
    RandSeed(99);
    const TColor First = RandomDistantColour({}, {}, {}, 0, 255);
    RandSeed(99);
    std::vector<int32_t> R1, G1, B1;
    TDistantColourSpread Spread(R1, G1, B1, 0, 255);
    Spread.Draw(1);
    EXPECT_EQ(First, RGB(uint8_t(R1[0]), uint8_t(G1[0]), uint8_t(B1[0])));
}

TEST(RandomColours, PassesNeverLowerTheLeastDistance) {
    RandSeed(12345);
    std::vector<int32_t> R, G, B;
    TDistantColourSpread Spread(R, G, B, 80, 160);
    Spread.Draw(9);
    double Least = ClosestPair(R, G, B).Distance;
    EXPECT_EQ(Spread.Best(), Least);
    int Passes = 0;
    // Pass must return true exactly when the least distance rose. The last pass returns false and
    // is counted too, so more than one pass means at least one of them improved the colours.
    for (bool Improved = true; Improved; ++Passes) {
        Improved = Spread.Pass();
        const double Now = ClosestPair(R, G, B).Distance;
        EXPECT_GE(Now, Least);
        EXPECT_EQ(Now > Least, Improved);
        Least = Now;
        // Stops the test if the passes never settle.
        ASSERT_LT(Passes, 10000);
    }
    EXPECT_GT(Passes, 1);
    // The routine itself ends the same way from the same seed.
    RandSeed(12345);
    std::vector<int32_t> R2, G2, B2;
    RandomDistantColours(R2, G2, B2, 9, 80, 160);
    EXPECT_EQ(R2, R);
    EXPECT_EQ(G2, G);
}

TEST(RandomColours, BandsNoColourFitsAreErrors) {
    std::vector<int32_t> R, G, B;
    // The first band is upside down, the second starts above 255, the highest possible mean, and
    // the third ends below 0.
    for (auto Band : {std::pair{200, 100}, std::pair{256, 300}, std::pair{-20, -1}}) {
        EXPECT_THROW(RandomDistantColours(R, G, B, 3, Band.first, Band.second), EConvertError);
        EXPECT_THROW(RandomDistantColour(R, G, B, Band.first, Band.second), EConvertError);
    }
    EXPECT_TRUE(R.empty());
}

}  // namespace
}  // namespace tarvik
