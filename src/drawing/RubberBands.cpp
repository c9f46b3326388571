// Rubber bands over the finished map picture and the callout bubble.
//
// The bands are drawn with an inverting pen only: drawing the same band twice gives back every
// pixel it crossed, which is what lets the map panel move a band without redrawing the map.
// Anything that changes a band therefore erases it first with the old settings.
#include "drawing/DrawTarget.h"

#include "geometry/DevicePointList.h"
#include "geometry/LinesCoordList.h"
#include "crs/CustomProjection.h"
#include "project/Project.h"

#include <algorithm>
#include <cstdlib>

namespace tarvik {

namespace {

// The inverting 1-pixel pen of the bands and a clear brush.
void SetBandPen(TCanvas& Canvas, TZoomBoxStyle Style) {
    Canvas.Pen.Width = 1;
    Canvas.Pen.Mode = pmNot;
    Canvas.Pen.Style = Style == TZoomBoxStyle::zbDot ? psDot : psSolid;
    Canvas.Brush.Style = bsClear;
}

void RestoreBandPen(TCanvas& Canvas) {
    Canvas.Pen.Mode = pmCopy;
    Canvas.Pen.Style = psSolid;
}

}  // namespace

void TDrawTarget::DrawZoomBox() {
    if (!FUpdateCanvas) return;
    const TRect& R = FZoomBox;
    if (FZoomBoxType == TZoomBoxType::zbRectangle && (std::abs(R.Right - R.Left) < 4 || std::abs(R.Bottom - R.Top) < 4))
        return;
    TCanvas& Canvas = *FUpdateCanvas;
    SetBandPen(Canvas, FZoomBoxStyle);
    const int32_t dx = FUpdatePiXOffset, dy = FUpdatePiYOffset;
    if (FZoomBoxType == TZoomBoxType::zbRadius)
        Canvas.Ellipse(TRect{R.Left + dx, R.Top + dy, R.Right + dx, R.Bottom + dy});
    else
        Canvas.Rectangle(TRect{R.Left + dx, R.Top + dy, R.Right + 1 + dx, R.Bottom + 1 + dy});
    RestoreBandPen(Canvas);
}

void TDrawTarget::SetZoomBox(const TRect& R) {
    DrawZoomBox();
    FZoomBox = R;
    DrawZoomBox();
}

void TDrawTarget::SetZoomBoxStyle(TZoomBoxStyle Value) {
    if (Value == FZoomBoxStyle) return;
    DrawZoomBox();
    DrawSelectPoly();
    FZoomBoxStyle = Value;
    DrawZoomBox();
    DrawSelectPoly();
}

void TDrawTarget::SetZoomBoxType(TZoomBoxType Value) {
    if (Value == FZoomBoxType) return;
    DrawZoomBox();
    DrawSelectPoly();
    FZoomBoxType = Value;
    DrawZoomBox();
    DrawSelectPoly();
}

void TDrawTarget::DrawSelectPoly() {
    if (!FUpdateCanvas) return;
    TClippedLinesPointList& List = *FClippedLinesPointList;
    List.Clear();
    List.SetMinDelta(1);
    List.SetClipPointRect(TRect{FPiXOffset, FPiYOffset, FPiXOffset + FPiWidth, FPiYOffset + FPiHeight});
    List.SetClipCoordRect(FVisibleRect);
    List.SetXScaleFactor(FXScaleFactor);
    List.SetYScaleFactor(FYScaleFactor);
    List.ClipPoints(*FSelectPoly);
    if (List.PointCount() == 0) return;
    TCanvas& Canvas = *FUpdateCanvas;
    SetBandPen(Canvas, FZoomBoxStyle);
    Canvas.Polyline(List.Points(), List.PointCount());
    RestoreBandPen(Canvas);
}

void TDrawTarget::ClearSelectPoly() {
    DrawSelectPoly();
    FSelectPoly->Clear();
}

void TDrawTarget::AddSelectPolyPoint(double X, double Y, bool Temp) {
    if (FProject) {
        FSelectPoly->SetProjection(FProject->Projection());
        FSelectPoly->SetAccuracy(FProject->Accuracy());
    }
    DrawSelectPoly();
    // Reopening through AppendPart keeps the knowledge that the last point is the rubber
    // point, so a second temporary point moves it instead of adding another.
    FSelectPoly->AppendPart();
    if (Temp)
        FSelectPoly->PutTempXY(X, Y);
    else
        FSelectPoly->PutXY(X, Y, 0);
    FSelectPoly->SuspendPart();
    DrawSelectPoly();
}

// ---- callout bubble ----

void DrawBubble(TCanvas* Canvas, TPoint Pt, TRect Rect, TColor FrameColor, TColor FrameBkColor,
                int32_t FrameWidth, int32_t Radius) {
    if (!Canvas) return;
    const bool NoFill = FrameBkColor == TColor(-1) || FrameBkColor == clNone;
    const int32_t R = Radius, FW = FrameWidth;
    const int32_t L = Rect.Left, T = Rect.Top, Rt = Rect.Right, B = Rect.Bottom;
    if (NoFill) {
        Canvas->Brush.Style = bsClear;
    } else {
        Canvas->Brush.Style = bsSolid;
        Canvas->Brush.Color = FrameBkColor;
    }
    Canvas->Pen.Mode = pmCopy;
    if (FW < 1) {
        Canvas->Pen.Style = psClear;
    } else {
        Canvas->Pen.Style = psInsideFrame;
        Canvas->Pen.Color = FrameColor;
        Canvas->Pen.Width = FW;
    }
    Canvas->RoundRect(TRect{L, T, Rt + 1, B + 1}, 2 * R, 2 * R);

    const int32_t px = Pt.X, py = Pt.Y;
    if (L <= px && px <= Rt && T <= py && py <= B) return;
    const int32_t m = (T + B) / 2, c = (L + Rt) / 2;
    enum { sLeft, sTop, sRight, sBottom } Side;
    TPoint A{}, Bp{};
    if (px < L) {
        if (py < T) {
            if (T - py < L - px) {
                Side = sLeft;
                A = {L, T + R};
                Bp = {L, std::min(T + 3 * R, B - R)};
            } else {
                Side = sTop;
                A = {std::min(Rt - R, L + 3 * R), T};
                Bp = {L + R, T};
            }
        } else if (py > B) {
            if (py - B < L - px) {
                Side = sLeft;
                A = {L, std::max(B - 3 * R, T + R)};
                Bp = {L, B - R};
            } else {
                Side = sBottom;
                A = {L + R, B};
                Bp = {std::min(L + 3 * R, Rt - R), B};
            }
        } else {
            Side = sLeft;
            A = {L, std::max(m - R, T + R)};
            Bp = {L, std::min(m + R, B - R)};
        }
    } else if (px > Rt) {
        if (py < T) {
            if (T - py < px - Rt) {
                Side = sRight;
                A = {Rt, std::min(T + 3 * R, B - R)};
                Bp = {Rt, T + R};
            } else {
                Side = sTop;
                A = {Rt - R, T};
                Bp = {std::max(Rt - 3 * R, L + R), T};
            }
        } else if (py > B) {
            if (py - B < px - Rt) {
                Side = sRight;
                A = {Rt, B - R};
                Bp = {Rt, std::max(B - 3 * R, T + R)};
            } else {
                Side = sBottom;
                A = {std::max(Rt - 3 * R, L + R), B};
                Bp = {Rt - R, B};
            }
        } else {
            Side = sRight;
            A = {Rt, std::min(m + R, B - R)};
            Bp = {Rt, std::max(m - R, T + R)};
        }
    } else if (py < T) {
        Side = sTop;
        A = {std::min(c + R, Rt - R), T};
        Bp = {std::max(c - R, L + R), T};
    } else {
        Side = sBottom;
        A = {std::max(c - R, L + R), B};
        Bp = {std::min(c + R, Rt - R), B};
    }
    // The inner twins lie just inside the frame line, so the wedge covers it between A and B.
    const int32_t In = FW + 1;
    TPoint Step{};
    switch (Side) {
        case sLeft: Step = {In, 0}; break;
        case sTop: Step = {0, In}; break;
        case sRight: Step = {-In, 0}; break;
        case sBottom: Step = {0, -In}; break;
    }
    const TPoint A2{A.X + Step.X, A.Y + Step.Y}, B2{Bp.X + Step.X, Bp.Y + Step.Y};
    const TPoint Wedge[6] = {Pt, A, A2, B2, Bp, Pt};
    // The wedge is outlined in the background colour with the frame's pen, wiping the frame
    // line between A and B; without a background there is nothing to wipe with.
    const TPenStyle FramePenStyle = Canvas->Pen.Style;
    if (NoFill)
        Canvas->Pen.Style = psClear;
    else
        Canvas->Pen.Color = FrameBkColor;
    Canvas->Polygon(Wedge, 6);
    Canvas->Pen.Style = FramePenStyle;
    Canvas->Pen.Color = FrameColor;
    const TPoint Sides[3] = {A, Pt, Bp};
    Canvas->Polyline(Sides, 3);
}

}  // namespace tarvik
