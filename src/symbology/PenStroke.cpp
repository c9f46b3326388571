/*
 * Turns lines in device pixels into dashed or solid bands, and repeats a vector shape along lines.
 * TPatternStroker works in two steps: Build has StrokePart walk the vertices of a part, where Join
 * shapes the corners and Advance moves both band edges on and cuts them at the pattern's lengths;
 * Paint then draws the finished lists. The walk's state lives in members: FJ and FW say where the
 * pattern stands, FPa and FPb where the two edges stand. ShapeStroke keeps no state and draws
 * straight onto the canvas.
 */
#include "symbology/PenStroke.h"

#include "symbology/VectorShape.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace penstroke_detail {

constexpr double cStrokeEps = 1e-8;

inline TDPoint StrokeAdd(const TDPoint& A, const TDPoint& B) { return TDPoint{A.X + B.X, A.Y + B.Y}; }
inline TDPoint StrokeSub(const TDPoint& A, const TDPoint& B) { return TDPoint{A.X - B.X, A.Y - B.Y}; }
inline TDPoint StrokeMul(const TDPoint& A, double F) { return TDPoint{A.X * F, A.Y * F}; }
inline TDPoint StrokeToD(const TPoint& P) { return TDPoint{double(P.X), double(P.Y)}; }
inline double StrokeLen(const TDPoint& A) { return std::hypot(A.X, A.Y); }
inline double StrokeDist(const TPoint& A, const TPoint& B) { return std::hypot(double(B.X) - A.X, double(B.Y) - A.Y); }
inline double StrokeDot(const TDPoint& A, const TDPoint& B) { return A.X * B.X + A.Y * B.Y; }
inline TDPoint StrokeRounded(const TDPoint& A) { return TDPoint{double(DeviceRound(A.X)), double(DeviceRound(A.Y))}; }
inline void StrokePut(TPointList& L, const TDPoint& P) { L.PutXY(DeviceRound(P.X), DeviceRound(P.Y)); }

// Unit direction and the half-width normal (the direction turned a quarter turn clockwise on
// screen, times R) of the segment from P to Q of length L > 0.
inline TDPoint StrokeDirection(const TPoint& P, const TPoint& Q, double L) {
    return TDPoint{(double(Q.X) - P.X) / L, (double(Q.Y) - P.Y) / L};
}
inline TDPoint StrokeNormal(const TDPoint& Dir, double R) { return TDPoint{-Dir.Y * R, Dir.X * R}; }

}  // namespace penstroke_detail

using namespace penstroke_detail;

// Halfway between two bearings the short way round: bearings just left and right of "up"
// (-10 and 10, or 350 and 10) meet at 0, never at 180, which would turn the shape around.
double MeanBearing(double A, double B) {
    // fmod keeps the sign of B - A, and the two corrections bring D above -180 and up to 180. For
    // 350 and 10, D goes from -340 to 20 and the result is 360: the sum is not wrapped back below
    // 360.
    double D = std::fmod(B - A, 360.0);
    if (D > 180) D -= 360;
    if (D <= -180) D += 360;
    return A + D / 2;
}

double ScreenBearing(const TPoint& P, const TPoint& Q) {
    // Screen Y grows downward, so it is negated to give atan2 a counter-clockwise angle from the
    // right; 90 minus that runs clockwise from up. Results lie above -90 and up to 270, which is
    // straight left.
    return 90.0 - std::atan2(-(double(Q.Y) - P.Y), double(Q.X) - P.X) * 180.0 / M_PI;
}

// ---------------------------------------------------------------------------------------------
// Pattern stroke

TPatternStroker::TPatternStroker() {
    // Dash lists keep every point so that dash polygons close exactly; the gap lists only fill
    // spaces and drop points within a pixel of the previous one.
    for (TPointList* L : {&FA, &FB, &FD}) L->SetMinDelta(0);
    for (TPointList* L : {&FGapA, &FGapB, &FGapD}) L->SetMinDelta(1);
    for (TPointList* L : {&FA, &FB, &FGapA, &FGapB}) L->SetMinPPP(2);
    FD.SetMinPPP(4);
    FGapD.SetMinPPP(4);
}

void TPatternStroker::Draw(TCanvas& Canvas, const TPatternStyle& Style, const TPoint* Points,
                           const int32_t* Parts, int32_t PartCount) {
    Build(Style, Points, Parts, PartCount);
    Paint(Canvas);
}

double TPatternStroker::EntryLength(int32_t Index) const {
    // An entry shorter than a pixel would cut a segment into endless slivers.
    const double V = FStyle.PixWidth * FStyle.Pattern[Index];
    return V > 0 ? std::max(V, 1.0) : std::min(V, -1.0);
}

// FW is the signed rest of the current entry: a dash counts down toward zero, a gap counts up.
// With a single entry the same one starts again, so a band stays in one piece only while that
// entry lasts.
void TPatternStroker::NextEntry() {
    FJ = FJ + 1 < FStyle.PatternCount ? FJ + 1 : 0;
    FW = EntryLength(FJ);
    FInDash = FW > 0;
}

TPatternStroker::TEdges TPatternStroker::Current() {
    if (InDash()) return TEdges{&FA, &FB, &FD};
    if (FStyle.FillSpaces) return TEdges{&FGapA, &FGapB, &FGapD};
    return TEdges{nullptr, nullptr, nullptr};
}

void TPatternStroker::Begin(const TDPoint& Xa, const TDPoint& Xb) {
    const TEdges E = Current();
    if (!E.A) return;
    E.A->BeginPart();
    E.B->BeginPart();
    FStartA = E.A->PointCount();
    FStartB = E.B->PointCount();
    StrokePut(*E.A, Xa);
    StrokePut(*E.B, Xb);
}

void TPatternStroker::PutEdges(const TDPoint& Xa, const TDPoint& Xb) {
    const TEdges E = Current();
    if (!E.A) return;
    StrokePut(*E.A, Xa);
    StrokePut(*E.B, Xb);
}

void TPatternStroker::PutOuter(int32_t Side, const TDPoint& P) {
    const TEdges E = Current();
    if (!E.A) return;
    StrokePut(Side > 0 ? *E.A : *E.B, P);
}

void TPatternStroker::CloseCurrent() {
    const TEdges E = Current();
    if (!E.A) return;
    // A dash or gap of no length (a pattern ending exactly at the end of a line) draws nothing.
    auto Degenerate = [](const TPointList& L, int32_t Start) {
        const TPoint* P = L.Points();
        for (int32_t i = Start + 1; i < L.PointCount(); ++i)
            if (P[i].X != P[Start].X || P[i].Y != P[Start].Y) return false;
        return true;
    };
    if (Degenerate(*E.A, FStartA) && Degenerate(*E.B, FStartB)) {
        E.A->DropPart();
        E.B->DropPart();
        return;
    }
    TPointList& D = *E.D;
    D.BeginPart();
    const TPoint* A = E.A->Points();
    for (int32_t i = FStartA; i < E.A->PointCount(); ++i) D.PutXY(A[i].X, A[i].Y);
    // Ending the part here makes two rings of the edges. The minus edge is still added backward
    // below, so the rings run in opposite directions.
    if (FClosedPart && FStyle.PatternCount == 1) {
        D.EndPart();
        D.BeginPart();
    }
    const TPoint* B = E.B->Points();
    for (int32_t i = E.B->PointCount() - 1; i >= FStartB; --i) D.PutXY(B[i].X, B[i].Y);
    D.EndPart();
    E.A->EndPart();
    E.B->EndPart();
}

// Moves both edges along a straight stretch to Xa and Xb, cutting whenever the entry runs out.
// With width 2 and pattern 3, -2 (entries 6 and -4), a line of 20 pixels is cut at 6, 10, 16 and
// 20; the dash begun at 20 has no length and CloseCurrent drops it. The first call in a part only
// starts the first entry.
void TPatternStroker::Advance(const TDPoint& Xa, const TDPoint& Xb, const TDPoint& Dir) {
    if (FFirst) {
        Begin(Xa, Xb);
        FFirst = false;
    } else {
        double A = StrokeLen(StrokeSub(Xa, FPa));
        if (A > cStrokeEps) {
            while (A >= std::fabs(FW)) {
                const double Step = std::fabs(FW);
                FPa = StrokeAdd(FPa, StrokeMul(Dir, Step));
                FPb = StrokeAdd(FPb, StrokeMul(Dir, Step));
                PutEdges(FPa, FPb);
                CloseCurrent();
                A -= Step;
                NextEntry();
                Begin(FPa, FPb);
            }
            FW = InDash() ? FW - A : FW + A;
        }
        PutEdges(Xa, Xb);
    }
    FPa = Xa;
    FPb = Xb;
}

void TPatternStroker::Join(const TPoint& Pp, const TPoint& V, const TPoint& Q, const TDPoint& Np,
                           const TDPoint& Nn, const TDPoint& PrevDir, double PrevLen) {
    const TDPoint DV = StrokeToD(V);
    const double ThetaP = std::atan2(-(double(V.Y) - Pp.Y), double(V.X) - Pp.X);
    const double Theta = std::atan2(-(double(Q.Y) - V.Y), double(Q.X) - V.X);
    double Delta = Theta - (ThetaP - M_PI);
    if (Delta > 2 * M_PI) Delta -= 2 * M_PI;
    // Delta is the turn plus half a circle, so W is 1 plus the cosine of the turn: 2 straight on,
    // 1 at a right angle, 0 when the line doubles back and M could not be divided by it.
    const double W = 1 - std::cos(Delta);
    if (std::fabs(W) <= cStrokeEps) {
        // The line turns back on itself: the band reaches the turning point on both sides
        // before its edges swap sides, so the dash ends flat across that point.
        Advance(StrokeAdd(DV, Np), StrokeSub(DV, Np), PrevDir);
        Advance(StrokeAdd(DV, Nn), StrokeSub(DV, Nn), PrevDir);
        return;
    }
    const TDPoint M = StrokeRounded(StrokeMul(StrokeAdd(Np, Nn), 1.0 / W));
    // The inner corner is the candidate that projects onto the previous segment.
    const TDPoint Back = StrokeSub(StrokeToD(Pp), DV);
    auto OnPrevious = [&](const TDPoint& C) {
        // D is 0 when C projects onto Pp and PrevLen squared when it projects onto V, so the test
        // accepts what lies between them.
        const double D = StrokeDot(Back, StrokeSub(StrokeToD(Pp), C));
        return D > -cStrokeEps && D < PrevLen * PrevLen + cStrokeEps;
    };
    int32_t S;
    TDPoint C = StrokeAdd(DV, M);
    if (OnPrevious(C)) {
        S = 1;
    } else {
        C = StrokeSub(DV, M);
        // Neither corner projects onto the previous segment, as when that is too short for the
        // width: nothing is put here, and FPa and FPb stay where they were.
        if (!OnPrevious(C)) return;
        S = -1;
    }
    // Points by side: for S = +1 the inner side is +, the outer side -.
    auto Pair = [S](const TDPoint& Inner, const TDPoint& Outer) {
        return S > 0 ? std::pair{Inner, Outer} : std::pair{Outer, Inner};
    };
    // O faces C across the previous segment, Z across the new one. With V at 0,0, FR 2 and a line
    // going right and then down, C is -2,2, O is -2,-2 and Z is 2,2.
    const TDPoint O = StrokeSub(C, StrokeMul(Np, 2.0 * S));
    const TDPoint Z = StrokeSub(C, StrokeMul(Nn, 2.0 * S));
    if (FFirst && FStyle.PatternCount > 1) {
        // The first corner of a closed dashed line: the pattern starts and ends here.
        const auto [Ca, Cb] = Pair(C, O);
        // C and O are where the last segment of the ring will end; StrokePart advances to them
        // after the final vertex, while the walk itself starts at C and Z.
        FCloseA = Ca;
        FCloseB = Cb;
        FHasClosingPair = true;
        const auto [Xa, Xb] = Pair(C, Z);
        Advance(Xa, Xb, PrevDir);
        return;
    }
    {
        const auto [Xa, Xb] = Pair(C, O);
        Advance(Xa, Xb, PrevDir);
    }
    // The outer join: a miter while it is no longer than the full width, else a bevel.
    const int32_t OuterSide = -S;
    TDPoint J1, J2;
    int32_t JoinCount;
    double G;
    // Apart from rounding, M exceeds the full width once the line turns by more than 120 degrees.
    if (StrokeDot(M, M) > double(FStyle.PixWidth) * FStyle.PixWidth) {
        J1 = StrokeSub(DV, StrokeMul(Np, S));
        J2 = StrokeSub(DV, StrokeMul(Nn, S));
        JoinCount = 2;
        G = StrokeLen(StrokeSub(O, J1)) + StrokeLen(StrokeSub(O, J2));
    } else {
        J1 = J2 = StrokeSub(DV, StrokeMul(M, S));
        JoinCount = 1;
        G = StrokeLen(StrokeSub(O, J1));
    }
    G += StrokeLen(StrokeSub(J2, Z));
    const bool Counted = InDash() || FStyle.FillSpaces;
    if (Counted) {
        PutOuter(OuterSide, J1);
        if (JoinCount == 2) PutOuter(OuterSide, J2);
        PutOuter(OuterSide, Z);
        // The inner edge stands still at C while the outer one travels G, so the join is charged
        // at the mean of the two. In the example above the miter corner is 2,-2, G is 4 + 4 = 8
        // and a dash loses 4.
        FW = InDash() ? FW - G / 2 : FW + G / 2;
        // A used-up entry ends at the corner and the next one begins with its full length; the
        // overshoot is not carried over.
        if (InDash() ? FW <= 0 : FW >= 0) {
            CloseCurrent();
            NextEntry();
            const auto [Xa, Xb] = Pair(C, Z);
            Begin(Xa, Xb);
        }
    }
    // The walk goes on from the start of the new segment on both sides.
    const auto [Xa, Xb] = Pair(C, Z);
    FPa = Xa;
    FPb = Xb;
}

void TPatternStroker::StrokePart(const TPoint* P, int32_t N) {
    FJ = 0;
    FW = EntryLength(0);
    FInDash = FW > 0;
    FFirst = true;
    FHasClosingPair = false;
    const TPoint& Last = P[N - 1];
    // With FR 0 this cannot hold, so a one-pixel line is walked as open even when its ends
    // coincide.
    FClosedPart = FR > std::abs(double(P[0].X) - Last.X) && FR > std::abs(double(P[0].Y) - Last.Y);

    TPoint Pp;
    TDPoint Np, PrevDir;
    double PrevLen;
    int32_t I, LastVertex;
    if (!FClosedPart) {
        int32_t K = 1;
        while (K < N - 1 && StrokeDist(P[K], P[0]) <= FR) ++K;
        PrevLen = StrokeDist(P[0], P[K]);
        if (PrevLen <= cStrokeEps) return;
        PrevDir = StrokeDirection(P[0], P[K], PrevLen);
        Np = StrokeNormal(PrevDir, FR);
        const TDPoint P0 = StrokeToD(P[0]);
        Advance(StrokeAdd(P0, Np), StrokeSub(P0, Np), PrevDir);
        Pp = P[0];
        I = K;
        LastVertex = N - 2;
    } else {
        // On a closed line the segment arriving at the end leads into P[0], so its start is sought
        // backward from Last. If only P[0] is left, there is no ring to walk.
        int32_t Q = N - 2;
        while (Q > 0 && StrokeDist(P[Q], Last) <= FR) --Q;
        if (Q <= 0) return;
        PrevLen = StrokeDist(P[Q], Last);
        PrevDir = StrokeDirection(P[Q], Last, PrevLen);
        Np = StrokeNormal(PrevDir, FR);
        Pp = P[Q];
        I = 0;
        LastVertex = Q;
    }
    while (I <= LastVertex) {
        const TPoint& V = P[I];
        int32_t K = I + 1;
        while (K < N - 1 && StrokeDist(P[K], V) <= FR) ++K;
        const double L = StrokeDist(V, P[K]);
        if (L > cStrokeEps) {
            const TDPoint Dir = StrokeDirection(V, P[K], L);
            const TDPoint Nn = StrokeNormal(Dir, FR);
            Join(Pp, V, P[K], Np, Nn, PrevDir, PrevLen);
            Pp = V;
            Np = Nn;
            PrevDir = Dir;
            PrevLen = L;
        }
        I = K;
    }
    if (!FClosedPart) {
        const TDPoint PL = StrokeToD(Last);
        Advance(StrokeAdd(PL, Np), StrokeSub(PL, Np), PrevDir);
    } else if (FStyle.PatternCount > 1) {
        if (FHasClosingPair) Advance(FCloseA, FCloseB, PrevDir);
    } else if (!FFirst) {
        const TEdges E = Current();
        if (E.A && E.A->PointCount() > FStartA && E.B->PointCount() > FStartB)
            Advance(StrokeToD(E.A->Points()[FStartA]), StrokeToD(E.B->Points()[FStartB]), PrevDir);
    }
    // While FFirst is still set no entry was begun, and FStartA and FStartB would belong to an
    // earlier part.
    if (!FFirst) CloseCurrent();
}

void TPatternStroker::Build(const TPatternStyle& Style, const TPoint* Points, const int32_t* Parts,
                            int32_t PartCount) {
    // The copy shares the caller's Pattern array, which has to live until Build returns; Paint
    // does not read it.
    FStyle = Style;
    if (FStyle.PixWidth < 1) FStyle.PixWidth = 1;
    for (TPointList* L : {&FA, &FB, &FD, &FGapA, &FGapB, &FGapD}) L->Clear();
    if (!FStyle.Pattern || FStyle.PatternCount < 1) return;
    FR = FStyle.PixWidth / 2.0;
    // A one-pixel line has both edges on the centre line.
    if (FR <= 0.500001) FR = 0;
    for (int32_t i = 0; i < PartCount; ++i) {
        if (Parts[i] >= 2) StrokePart(Points, Parts[i]);
        Points += std::max<int32_t>(Parts[i], 0);
    }
}

void TPatternStroker::Paint(TCanvas& Canvas) const {
    const TCanvasPen SavedPen = Canvas.Pen;
    const TCanvasBrush SavedBrush = Canvas.Brush;
    const TColor None = TPatternStyle::NoColor;
    const bool Wide = FStyle.PixWidth > 1;
    auto Fill = [&](const TPointList& D, TColor Color) {
        if (D.PartCount() == 0) return;
        Canvas.Pen = TCanvasPen{Color, 1, psSolid, pmCopy};
        Canvas.Brush.Style = bsSolid;
        Canvas.Brush.Color = Color;
        Canvas.PolyPolygon(D.Points(), D.Parts(), D.PartCount());
    };
    auto Outline = [&](const TPointList& A, const TPointList& B, TColor Color) {
        Canvas.Pen = TCanvasPen{Color, FStyle.PixOutWidth, psSolid, pmCopy};
        if (A.PartCount() > 0) Canvas.PolyPolyline(A.Points(), A.Parts(), A.PartCount());
        if (FR > 0 && B.PartCount() > 0) Canvas.PolyPolyline(B.Points(), B.Parts(), B.PartCount());
    };
    if (FStyle.FillSpaces) {
        if (Wide && FStyle.SpaceFillColor != None) Fill(FGapD, FStyle.SpaceFillColor);
        if ((!Wide || FStyle.SpaceFillColor != FStyle.SpaceOutlineColor) && FStyle.SpaceOutlineColor != None)
            Outline(FGapA, FGapB, FStyle.SpaceOutlineColor);
    }
    if (Wide && FStyle.FillColor != None) Fill(FD, FStyle.FillColor);
    // On a wide band an outline in the fill's colour is left out, because Fill's pen already
    // traces the polygon in it. A one-pixel line gets no fill and is drawn by its outline alone.
    if ((!Wide || FStyle.FillColor != FStyle.OutlineColor) && FStyle.OutlineColor != None)
        Outline(FA, FB, FStyle.OutlineColor);
    Canvas.Pen = SavedPen;
    Canvas.Brush = SavedBrush;
}

// ---------------------------------------------------------------------------------------------
// Shapes along lines

void ShapeStroke(TCanvas& Canvas, const TShapeStrokeStyle& Style, const TPoint* Points, const int32_t* Parts,
                 int32_t PartCount) {
    // The negated test also turns away a NaN spacing. A positive spacing is required even when no
    // shapes are interpolated.
    if (!Style.Shape || !(Style.Spacing > 0)) return;
    const double S = Style.Spacing;
    auto Angle = [&](const TPoint& P, const TPoint& Q) { return Style.Rotated ? ScreenBearing(P, Q) : 0.0; };
    auto Place = [&](const TPoint& At, double A) { Style.Shape->Draw(Canvas, At, float(A)); };
    for (int32_t Part = 0; Part < PartCount; ++Part) {
        const int32_t N = Parts[Part];
        const TPoint* P = Points;
        Points += std::max<int32_t>(N, 0);
        if (N < 2) continue;
        // A rotated start shape faces away from the line: on a line to the right, bearing 90
        // becomes 270. With Rotated set, AtVertices alone puts nothing on the first point.
        if (Style.Rotated ? Style.AtStart : Style.AtStart || Style.AtVertices)
            Place(P[0], Style.Rotated ? ScreenBearing(P[0], P[1]) + 180 : 0);
        if (Style.AtVertices || Style.Interpolated) {
            double D = 0, E = 0, PrevAngle = 0;
            for (int32_t K = 1; K < N; ++K) {
                const double SegAngle = Angle(P[K - 1], P[K]);
                if (K >= 2) {
                    if (Style.AtVertices) {
                        Place(P[K - 1], MeanBearing(PrevAngle, SegAngle));
                        D = 0;
                    } else {
                        // D has overshot by one step, so this is the last shape's place relative
                        // to the new segment. With S 10 and a segment of 25, shapes stand at 10
                        // and 20, D stops at 30 and becomes 30 - 25 - 10 = -5, which puts the next
                        // shape 5 pixels in.
                        D = D - E - S;
                    }
                }
                PrevAngle = SegAngle;
                const double L = StrokeDist(P[K - 1], P[K]);
                if (!(L > 0)) {
                    // Walks nothing: the spacing carries over unchanged to the next segment.
                    E = -S;
                    continue;
                }
                const TDPoint U = StrokeDirection(P[K - 1], P[K], L);
                // Where the far end gets its own shape, the last S pixels stay free: 25 pixels at
                // spacing 10 take a shape at 10 but none at 20.
                E = Style.AtVertices || (K == N - 1 && Style.AtEnd) ? L - S : L;
                if (!Style.Interpolated) continue;
                for (;;) {
                    D += S;
                    if (D > E) break;
                    Place(TPoint{DeviceRound(P[K - 1].X + D * U.X), DeviceRound(P[K - 1].Y + D * U.Y)}, SegAngle);
                }
            }
        }
        if (Style.AtEnd || Style.AtVertices) Place(P[N - 1], Angle(P[N - 2], P[N - 1]));
    }
}

}  // namespace tarvik
