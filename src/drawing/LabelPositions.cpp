// Candidate positions of point, symbol and area labels. Scores rise with distance from the
// preferred position (0 best); the list keeps the order of generation until the placement
// sorts it. Every candidate lies inside the collection's bounds.
#include "drawing/MapLabel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvik {

namespace {

// The nine positions around a point, in the order tried, with the alignment that selects each
// for a fixed label.
struct TPointPosition {
    // haLeft puts the text's left edge on the point, so the label stands to the right of it;
    // haRight is the mirror case.
    THAlign HAlign;
    TVAlign VAlign;  // vaBaseline stands for vaBaseline and vaBottom
    double Score;
};
// The row index ties this table to the switch and to the Turned array in GeneratePointCandidates,
// so a change of order here must be made in both of them too.
constexpr TPointPosition PointPositions[9] = {
    {THAlign::haCenter, TVAlign::vaCenter, 0},    {THAlign::haCenter, TVAlign::vaBaseline, 0.02},
    {THAlign::haCenter, TVAlign::vaTop, 0.03},    {THAlign::haLeft, TVAlign::vaBaseline, 0.04},
    {THAlign::haLeft, TVAlign::vaCenter, 0.05},   {THAlign::haLeft, TVAlign::vaTop, 0.06},
    {THAlign::haRight, TVAlign::vaBaseline, 0.07}, {THAlign::haRight, TVAlign::vaCenter, 0.08},
    {THAlign::haRight, TVAlign::vaTop, 0.09},
};

// The table has no row for vaBottom, so it is folded into vaBaseline first; an alignment pair then
// matches at most one row.
bool Selects(const TPointPosition& P, THAlign H, TVAlign V) {
    if (V == TVAlign::vaBottom) V = TVAlign::vaBaseline;
    return P.HAlign == H && P.VAlign == V;
}

TPoint RoundPoint(double X, double Y) { return TPoint{DeviceRound(X), DeviceRound(Y)}; }

}  // namespace

void TLabelSite::GenerateCandidates() {
    if (FText.empty()) return;
    // A site rectangle without width counts as a point at its Left and Top.
    if (FSiteRect.Left < FSiteRect.Right)
        GenerateSymbolCandidates();
    else
        GeneratePointCandidates();
}

void TLabelSite::GeneratePointCandidates() {
    const int32_t W = FTextWidth, H = FTextHeight;
    const int32_t X = FSiteRect.Left, Y = FSiteRect.Top;
    if (FOrientation == 0) {
        // The spacing moves only the three centred positions, 0 to 2; those to the left and right
        // start at the point's own x and ignore it.
        const int32_t S = DeviceRound(H * FVSpacing);
        for (int32_t i = 0; i < 9; ++i) {
            const TPointPosition& P = PointPositions[i];
            if (FFixed && !Selects(P, FHAlign, FVAlign)) continue;
            TRect R{};
            switch (i) {
                // With W 40, H 10, S 2 and the point at (100, 100), position 1 spans 80 to 120
                // across and 88 to 98 down, a gap of 2 above the point; position 3 spans 100 to
                // 140 and 90 to 100.
                case 0: R.Left = X - W / 2; R.Top = Y - H / 2 + S; break;
                case 1: R.Left = X - W / 2; R.Top = Y - S - H; break;
                case 2: R.Left = X - W / 2; R.Top = Y + S; break;
                case 3: R.Left = X; R.Top = Y - H; break;
                case 4: R.Left = X; R.Top = Y - H / 2; break;
                case 5: R.Left = X; R.Top = Y; break;
                case 6: R.Left = X - W; R.Top = Y - H; break;
                case 7: R.Left = X - W; R.Top = Y - H / 2; break;
                default: R.Left = X - W; R.Top = Y; break;
            }
            R.Right = R.Left + W;
            R.Bottom = R.Top + H;
            if (FCandidates.InsideBounds(R)) FCandidates.AddRect(R, P.Score);
            // A fixed label has only its one matching row: if that box was out of bounds, it ends
            // with no candidate instead of trying another place.
            if (FFixed) return;
        }
        return;
    }
    // Turned text: d runs along the text, n from its middle toward its bottom (y down).
    const double T = double(FOrientation) * M_PI / 180.0;
    // At 90 degrees d is (0, 1) and n is (-1, 0): the text runs down the surface and its bottom
    // faces left.
    const double DX = std::cos(T), DY = std::sin(T), NX = -std::sin(T), NY = std::cos(T);
    const double w = W / 2, h = H / 2;
    // Per position: the offsets along n of the centre line and the baseline, and the span
    // along d.
    struct TTurned {
        double CentreN, BaseN, From, To;
    };
    // Rows follow the order of PointPositions. For a label above the point the centre line lies at
    // -h and the baseline passes through the point itself. The vertical spacing is not applied to
    // turned text.
    const TTurned Turned[9] = {
        {0, h, -w, w},       {-h, 0, -w, w},       {h, double(H), -w, w},
        {-h, 0, 0, double(W)}, {0, h, 0, double(W)}, {h, double(H), 0, double(W)},
        {-h, 0, -double(W), 0}, {0, h, -double(W), 0}, {h, double(H), -double(W), 0},
    };
    // Half the text height, rounded up and projected on each axis. Widening the centre line's
    // extent by it gives the box round the turned text: H 11 at 90 degrees gives WX 6 and WY 0.
    const int32_t WX = std::abs(DeviceRound(NX * ((H + 1) / 2)));
    const int32_t WY = std::abs(DeviceRound(NY * ((H + 1) / 2)));
    for (int32_t i = 0; i < 9; ++i) {
        const TPointPosition& P = PointPositions[i];
        if (FFixed && !Selects(P, FHAlign, FVAlign)) continue;
        const TTurned& U = Turned[i];
        auto At = [&](double N, double D) { return RoundPoint(X + NX * N + DX * D, Y + NY * N + DY * D); };
        const TPoint C0 = At(U.CentreN, U.From), C1 = At(U.CentreN, U.To);
        const TPoint B0 = At(U.BaseN, U.From), B1 = At(U.BaseN, U.To);
        const TRect Box{std::min(C0.X, C1.X) - WX, std::min(C0.Y, C1.Y) - WY,
                        std::max(C0.X, C1.X) + WX, std::max(C0.Y, C1.Y) + WY};
        if (FCandidates.InsideBounds(Box))
            FCandidates.AddLine(TILine(B0.X, B0.Y, B1.X, B1.Y), TILine(C0.X, C0.Y, C1.X, C1.Y), H,
                                WX, WY, P.Score);
        if (FFixed) return;
    }
}

void TLabelSite::GenerateSymbolCandidates() {
    const int32_t W = FTextWidth, H = FTextHeight;
    const int32_t L = FSiteRect.Left, T = FSiteRect.Top, R = FSiteRect.Right, B = FSiteRect.Bottom;
    const int32_t CX = (L + R) / 2, M = (T + B) / 2;
    // The gaps have floors, so text keeps a distance from the symbol even with zero spacing: H 60
    // with a horizontal spacing of 0.05 gives max(5, 2, 3) = 5.
    const int32_t GH = std::max({H / 12, 2, DeviceRound(H * FHSpacing)});
    const int32_t GV = std::max(1, DeviceRound(H * FVSpacing));
    // Middle is the bottom edge of vertically centred text, hence the Middle - H below: T 100, B
    // 120 and H 10 give 115, a box from 105 to 115.
    const int32_t Centred = (L + R - W) / 2, Middle = (T + B + H) / 2;
    // Left edge and top edge of each position, in the order tried.
    const TPoint Corners[12] = {
        {R + GH, M - H},      {R + GH, Middle - H}, {R + GH, M},         {CX, T - GV - H},
        {Centred, T - GV - H}, {CX, B + GV},        {L - GH - W, M - H}, {L - GH - W, Middle - H},
        {CX - W, T - GV - H}, {L - GH - W, M},      {CX - W, B + GV},    {Centred, B + GV},
    };
    // A fixed label gets the first corner or nothing, whatever its alignment, because the loop
    // returns after one pass.
    for (int32_t i = 0; i < 12; ++i) {
        const TRect Box{Corners[i].X, Corners[i].Y, Corners[i].X + W, Corners[i].Y + H};
        if (FCandidates.InsideBounds(Box)) FCandidates.AddRect(Box, 0.005 * i);
        if (FFixed) return;
    }
}

// A fixed label is placed as a point label at the centroid. Otherwise the outline is turned into a
// mask whose cells are one text height wide and high, and text is tried along its rows, scored by
// how deep inside it lies.
void TAreaSite::GenerateCandidates() {
    if (FText.empty()) return;
    const int32_t W = FTextWidth, H = FTextHeight;
    if (FFixed) {
        const int32_t CX = FCentroid.X, CY = FCentroid.Y;
        // The empty rectangle hands the centroid to GeneratePointCandidates, which reads only Left
        // and Top.
        FSiteRect = TRect{CX, CY, CX, CY};
        TRect& I = FInfluenceRect;
        switch (FHAlign) {
            case THAlign::haLeft: I.Left = CX; I.Right = CX + W + 1; break;
            case THAlign::haCenter: I.Left = CX - (W + 1) / 2; I.Right = I.Left + W + 1; break;
            case THAlign::haRight: I.Left = CX - W - 1; I.Right = CX; break;
        }
        switch (FVAlign) {
            case TVAlign::vaTop: I.Top = CY; I.Bottom = CY + H + 1; break;
            case TVAlign::vaCenter: I.Top = CY - (H + 1) / 2; I.Bottom = I.Top + H + 1; break;
            default: I.Top = CY - H - 1; I.Bottom = CY; break;
        }
        GeneratePointCandidates();
        return;
    }
    // The outline is needed only here; it goes whatever happens below.
    std::unique_ptr<TWrappedAreaPointList> Outline = std::move(FPointList);
    // The outline has been moved out of the site, so a repeated call ends here unless a new one
    // was set.
    if (!Outline || Outline->PointCount() < 3) return;
    const TRect OB = Outline->BoundsRect();
    // Outline coordinates count text heights; multiplying by H brings them back to the units of
    // the candidates.
    FInfluenceRect = TRect{OB.Left * H, OB.Top * H, OB.Right * H, OB.Bottom * H};
    if (!FTight) {
        FInfluenceRect.Left -= W / 3;
        FInfluenceRect.Right += W / 3;
        FInfluenceRect.Top -= H / 2;
        FInfluenceRect.Bottom += H / 2;
    }
    const std::unique_ptr<TMaskBitmap> Bitmap = Outline->GetBitmap(1, !FTight, true);
    if (!Bitmap) return;
    const int32_t Cols = Bitmap->Width(), Rows = Bitmap->Height();
    if (Cols <= 0 || Rows <= 0) return;
    // Depth of every inside cell: its distance, in cells, to the nearer end of its vertical run.
    std::vector<int32_t> Depth(size_t(Cols) * size_t(Rows), 0);
    auto D = [&](int32_t C, int32_t R) -> int32_t& { return Depth[size_t(R) * size_t(Cols) + size_t(C)]; };
    for (int32_t C = 0; C < Cols; ++C) {
        int32_t R = 0;
        while (R < Rows) {
            if (Bitmap->Pixel(C, R) == 0) {
                ++R;
                continue;
            }
            const int32_t A = R;
            while (R + 1 < Rows && Bitmap->Pixel(C, R + 1) != 0) ++R;
            const int32_t B = R;
            // A run of five cells gets 1, 2, 3, 2, 1. Outside cells keep 0, so the depth also
            // serves as the inside test below.
            for (int32_t K = A; K <= B; ++K) D(C, K) = std::min(K - A + 1, B - K + 1);
            ++R;
        }
    }
    // Text that need not be tight may overhang each end of a run by a third of its width.
    const int32_t E = FTight ? 0 : W / 3;
    // Tall masks are sampled at about ten rows: 30 rows give a step of 3.
    const int32_t Step = std::max(1, (Rows + 4) / 10);
    const int32_t OutlineX = H * OB.Left;
    std::vector<TAreaCandidate*> Made;
    for (int32_t Row = 0; Row < Rows; Row += Step) {
        int32_t C = 0;
        while (C < Cols) {
            if (D(C, Row) == 0) {
                ++C;
                continue;
            }
            const int32_t C0 = C;
            while (C + 1 < Cols && D(C + 1, Row) != 0) ++C;
            const int32_t C1 = C++;
            // With H 10, W 60 and E 20 a run needs more than 40 units, so at least five cells. For
            // H 0 and a W that is not negative, this also skips before the divisions by H in Take.
            if (W - E >= (C1 - C0 + 1) * H) continue;
            const int32_t X0 = H * (OB.Left + C0), X1 = H * (OB.Left + C1 + 1);
            const int32_t Top = H * (OB.Top + Row);
            // The floor of 1 matters: a stride of 0 would keep the two loops below from ending.
            const int32_t T = std::max({W / 3, (X1 - X0) / 8, 1});
            const int32_t Mid = (X0 + X1 - W) / 2;
            auto Take = [&](int32_t Left) {
                const TRect Box{Left, Top, Left + W, Top + H};
                if (!FCandidates.InsideBounds(Box)) return;
                auto Cand = std::make_unique<TAreaCandidate>();
                Cand->SetRect(Box);
                const int32_t Cx = (Box.Left + Box.Right) / 2;
                Cand->FHDist = std::min(Cx - X0, X1 - Cx);
                // Overhanging text can reach past the mask, so the columns are clamped to it. With
                // H 10, OutlineX 100 and a box from 125 to 185, columns 2 to 9 are averaged.
                const int32_t From = std::max(0, (Box.Left - OutlineX) / H);
                const int32_t To = std::min(Cols - 1, (Box.Right + H / 2 - OutlineX) / H);
                int64_t Sum = 0;
                for (int32_t K = From; K <= To; ++K) Sum += D(K, Row);
                Cand->FVDist = To >= From ? H * int32_t(Sum / (To - From + 1)) : 0;
                // The list takes ownership; Made only borrows pointers, so no candidate may be
                // removed before the scores are set.
                Made.push_back(static_cast<TAreaCandidate*>(FCandidates.Add(std::move(Cand))));
            };
            for (int32_t Left = Mid; Left + W <= X1 + E; Left += T) Take(Left);
            // Starting one stride left of the middle keeps the middle position from being added
            // twice.
            for (int32_t Left = Mid - T; Left >= X0 - E; Left -= T) Take(Left);
        }
    }
    if (Made.size() < 2) {
        for (TAreaCandidate* C : Made) C->FScore = 0;
        return;
    }
    int32_t HLo = std::numeric_limits<int32_t>::max(), HHi = std::numeric_limits<int32_t>::min();
    int32_t VLo = HLo, VHi = HHi;
    for (TAreaCandidate* C : Made) {
        HLo = std::min(HLo, C->FHDist);
        HHi = std::max(HHi, C->FHDist);
        VLo = std::min(VLo, C->FVDist);
        VHi = std::max(VHi, C->FVDist);
    }
    // The factor 20 limits each part to 0.05. When both distances vary, the score runs from 0, for
    // a candidate best in both, to 0.1 for one worst in both.
    const double HSpan = 20.0 * (HHi - HLo), VSpan = 20.0 * (VHi - VLo);
    for (TAreaCandidate* C : Made) {
        const double HPart = HSpan >= 1 ? (C->FHDist - HLo) / HSpan : 0;
        const double VPart = VSpan >= 1 ? (C->FVDist - VLo) / VSpan : 0;
        if (HSpan >= 1 && VSpan >= 1)
            C->FScore = 0.1 - HPart - VPart;
        else if (HSpan >= 1 || VSpan >= 1)
            C->FScore = 0.5 - HPart - VPart;
        else
            C->FScore = 0;
    }
}

}  // namespace tarvik
