// Stroking of lines that the canvas cannot do by itself: a band of a given pixel width built as
// polygons, cut into dashes and gaps by a dash pattern, with mitred or bevelled joins and flat
// ends (cased roads, railways, dashed bands), and a vector shape repeated along lines.
//
// What must stay true:
// - every part of the input is stroked on its own and the pattern starts afresh for it;
// - a dash polygon is its + edge forward and its - edge backward, so polygons close exactly;
//   a continuous band of a closed line is an outer and an inner ring (a hole under the
//   winding rule);
// - all parts go into one set of lists, painted with one poly-polygon and one or two
//   poly-polylines per colour, never per dash;
// - the lists live as long as the stroker and only grow, so a warm stroker allocates nothing
//   per vertex or per call;
// - every dash and gap is at least one pixel long, so no pattern can make the walk endless.
#pragma once

#include "geometry/CompGeom.h"
#include "geometry/DevicePointList.h"
#include "platform/os/Graphics.h"

#include <cstdint>
#include <vector>

namespace tarvik {

class TShape;

// What a pattern stroke draws with; colours of TPatternStyle::NoColor are not drawn.
struct TPatternStyle {
    static constexpr TColor NoColor = 0xFFFFFFFF;
    int32_t PixWidth = 1;
    int32_t PixOutWidth = 1;
    // Lengths in pixel widths: positive a dash, negative a gap; at least one entry.
    const double* Pattern = nullptr;
    int32_t PatternCount = 0;
    bool FillSpaces = false;
    TColor OutlineColor = 0;
    TColor FillColor = 0;
    TColor SpaceOutlineColor = 0xFFFFFF;
    TColor SpaceFillColor = 0xFFFFFF;
};

class TPatternStroker {
public:
    TPatternStroker();
    TPatternStroker(const TPatternStroker&) = delete;
    TPatternStroker& operator=(const TPatternStroker&) = delete;

    // Builds the dash (and gap) lists of all parts, then paints them on Canvas.
    void Draw(TCanvas& Canvas, const TPatternStyle& Style, const TPoint* Points, const int32_t* Parts,
              int32_t PartCount);
    // Builds the lists only (they stay readable until the next call).
    void Build(const TPatternStyle& Style, const TPoint* Points, const int32_t* Parts, int32_t PartCount);
    void Paint(TCanvas& Canvas) const;

    // The dashes' edges on the + and - sides and their polygons; the same for the gaps (filled
    // only with FillSpaces).
    const TPointList& DashEdgesPlus() const { return FA; }
    const TPointList& DashEdgesMinus() const { return FB; }
    const TPointList& DashPolygons() const { return FD; }
    const TPointList& GapEdgesPlus() const { return FGapA; }
    const TPointList& GapEdgesMinus() const { return FGapB; }
    const TPointList& GapPolygons() const { return FGapD; }

private:
    struct TEdges {
        TPointList* A;
        TPointList* B;
        TPointList* D;
    };
    // The lists of the current dash, or of the current gap with FillSpaces; A null otherwise.
    TEdges Current();
    // The kind of the current entry (w alone cannot tell once a join has used a dash up).
    bool InDash() const { return FInDash; }
    double EntryLength(int32_t Index) const;
    void NextEntry();
    void Begin(const TDPoint& Xa, const TDPoint& Xb);
    void PutEdges(const TDPoint& Xa, const TDPoint& Xb);
    void PutOuter(int32_t Side, const TDPoint& P);
    void CloseCurrent();
    void Advance(const TDPoint& Xa, const TDPoint& Xb, const TDPoint& Dir);
    void StrokePart(const TPoint* P, int32_t N);
    // The join at V between the segment from Pp (normal Np, direction PrevDir, length PrevLen)
    // and the segment to Q (normal Nn).
    void Join(const TPoint& Pp, const TPoint& V, const TPoint& Q, const TDPoint& Np, const TDPoint& Nn,
              const TDPoint& PrevDir, double PrevLen);

    TPatternStyle FStyle;
    TPointList FA, FB, FD, FGapA, FGapB, FGapD;
    // Cutting state of the part being stroked.
    double FR = 0;
    int32_t FJ = 0;
    double FW = 0;
    bool FInDash = true;
    bool FFirst = true;
    bool FClosedPart = false;
    TDPoint FPa, FPb;
    int32_t FStartA = 0, FStartB = 0;
    bool FHasClosingPair = false;
    TDPoint FCloseA, FCloseB;
};

// What a shape stroke places: the prepared shape (pixel box set), the distance between
// interpolated shapes in pixels, and where shapes go.
struct TShapeStrokeStyle {
    TShape* Shape = nullptr;
    double Spacing = 0;
    bool AtStart = false;
    bool AtVertices = false;
    bool AtEnd = false;
    bool Rotated = false;
    bool Interpolated = true;
};

// Draws the shape at the ends, the vertices and every Spacing pixels along each part; the
// spacing runs on across vertices that get no shape of their own.
void ShapeStroke(TCanvas& Canvas, const TShapeStrokeStyle& Style, const TPoint* Points, const int32_t* Parts,
                 int32_t PartCount);

// The bearing in degrees of the direction from P to Q on screen: 0 up, 90 to the right.
double ScreenBearing(const TPoint& P, const TPoint& Q);
// The bearing halfway between A and B the short way round.
double MeanBearing(double A, double B);

}  // namespace tarvik
