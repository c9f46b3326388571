// Both routines improve a random start by passes of 100 tries and stop after the first pass
// that raised the least distance nowhere. The least distance only ever grows and cannot exceed
// 3 x 255², so the passes end; drawing a colour in a band ends because the band is checked to
// hold colours before the first draw.
#include "symbology/RandomColours.h"

#include "platform/rtl/Random.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>

namespace tarvik {

namespace randomcolours_detail {

struct TRGB {
    int32_t R, G, B;
};

void CheckBand(int32_t Lower, int32_t Upper) {
    if (Lower > Upper || Upper < 0 || Lower > 255)
        throw EConvertError(Format("No colour has a channel mean from %d to %d", Lower, Upper));
}

TRGB DrawInBand(int32_t Lower, int32_t Upper) {
    for (;;) {
        const TRGB C{Random(256), Random(256), Random(256)};
        const int32_t Mean = (C.R + C.G + C.B) / 3;
        if (Mean >= Lower && Mean <= Upper) return C;
    }
}

double Distance(const TRGB& A, const TRGB& B) {
    const double DR = A.R - B.R, DG = A.G - B.G, DB = A.B - B.B;
    return DR * DR + DG * DG + DB * DB;
}

}  // namespace randomcolours_detail

TClosestPair ClosestPair(const std::vector<int32_t>& Red, const std::vector<int32_t>& Green,
                         const std::vector<int32_t>& Blue) {
    using namespace randomcolours_detail;
    TClosestPair Result;
    const int32_t N = static_cast<int32_t>(Red.size());
    for (int32_t I = 0; I < N; ++I)
        for (int32_t J = I + 1; J < N; ++J) {
            const double D = Distance({Red[I], Green[I], Blue[I]}, {Red[J], Green[J], Blue[J]});
            if (D < Result.Distance) Result = {D, I, J};
        }
    return Result;
}

TDistantColourSpread::TDistantColourSpread(std::vector<int32_t>& Red, std::vector<int32_t>& Green,
                                           std::vector<int32_t>& Blue, int32_t Lower, int32_t Upper)
    : FRed(Red), FGreen(Green), FBlue(Blue), FLower(Lower), FUpper(Upper) {
    randomcolours_detail::CheckBand(Lower, Upper);
}

void TDistantColourSpread::Draw(int32_t N) {
    using namespace randomcolours_detail;
    FRed.resize(N);
    FGreen.resize(N);
    FBlue.resize(N);
    for (int32_t K = 0; K < N; ++K) {
        const TRGB C = DrawInBand(FLower, FUpper);
        FRed[K] = C.R;
        FGreen[K] = C.G;
        FBlue[K] = C.B;
    }
    FClosest = ClosestPair(FRed, FGreen, FBlue);
    FBest = FClosest.Distance;
}

bool TDistantColourSpread::Pass() {
    using namespace randomcolours_detail;
    // With fewer than two colours there is no pair to move apart.
    if (FClosest.P < 0) return false;
    bool Improved = false;
    for (int Try = 0; Try < 100; ++Try) {
        const int32_t K = RandomReal() < 0.5 ? FClosest.P : FClosest.Q;
        const TRGB Old{FRed[K], FGreen[K], FBlue[K]};
        const TRGB C = DrawInBand(FLower, FUpper);
        FRed[K] = C.R;
        FGreen[K] = C.G;
        FBlue[K] = C.B;
        // The pair just measured is the one the next try moves, kept change or not.
        FClosest = ClosestPair(FRed, FGreen, FBlue);
        if (FClosest.Distance > FBest) {
            FBest = FClosest.Distance;
            Improved = true;
        } else {
            FRed[K] = Old.R;
            FGreen[K] = Old.G;
            FBlue[K] = Old.B;
        }
    }
    return Improved;
}

void RandomDistantColours(std::vector<int32_t>& Red, std::vector<int32_t>& Green, std::vector<int32_t>& Blue,
                          int32_t N, int32_t Lower, int32_t Upper) {
    if (N < 1) return;
    TDistantColourSpread Spread(Red, Green, Blue, Lower, Upper);
    Spread.Draw(N);
    while (Spread.Pass()) {
    }
}

TColor RandomDistantColour(const std::vector<int32_t>& Red, const std::vector<int32_t>& Green,
                           const std::vector<int32_t>& Blue, int32_t Lower, int32_t Upper) {
    using namespace randomcolours_detail;
    CheckBand(Lower, Upper);
    const size_t Count = Red.size();
    auto Nearest = [&](const TRGB& C) {
        double Least = 1e300;
        for (size_t I = 0; I < Count; ++I) Least = std::min(Least, Distance(C, {Red[I], Green[I], Blue[I]}));
        return Least;
    };
    TRGB Candidate = DrawInBand(Lower, Upper);
    double Best = Nearest(Candidate);
    bool Improved = true;
    while (Improved) {
        Improved = false;
        for (int Try = 0; Try < 100; ++Try) {
            const TRGB Next = DrawInBand(Lower, Upper);
            const double D = Nearest(Next);
            if (D > Best) {
                Best = D;
                Candidate = Next;
                Improved = true;
            }
        }
    }
    return TColor(Candidate.R) | TColor(Candidate.G) << 8 | TColor(Candidate.B) << 16;
}

}  // namespace tarvik
