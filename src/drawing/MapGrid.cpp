#include "drawing/MapGrid.h"

#include "crs/CenterLonProjection.h"
#include "crs/CustomProjection.h"
#include "crs/DMS.h"
#include "crs/LatLonProjection.h"
#include "crs/Projections.h"
#include "drawing/DrawTarget.h"
#include "platform/rtl/Classes.h"
#include "project/Project.h"
#include "symbology/Font.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace tarvik {

namespace {

constexpr double GridMinInterval = 1e-8;
// Grid lines closer than this many pixels are not drawn at all.
constexpr double GridMinSpacing = 10;
constexpr double GridDegToRad = std::numbers::pi / 180;

// The first multiple of I at or above V (or at or below it), tolerant of the rounding noise of
// the division so that a rectangle edge on a grid line keeps that line.
double GridCeil(double V, double I) { return std::ceil(V / I - 1e-9) * I; }
double GridFloor(double V, double I) { return std::floor(V / I + 1e-9) * I; }

double GridPixDistance(const TPoint& A, const TPoint& B) { return std::hypot(double(A.X) - B.X, double(A.Y) - B.Y); }

// The grid's pen and font for one draw: the grid style's elements, referenced, or elements made
// for the draw; released however the draw ends. The font is set to top-left alignment while it
// draws the grid and put back afterwards.
class TGridElements {
public:
    explicit TGridElements(TNewStyle* Style) {
        if (Style)
            for (TStyleElement* e : Style->Elements()) {
                if (!FPen) FPen = dynamic_cast<TPen*>(e);
                if (!FFont) FFont = dynamic_cast<TFont*>(e);
            }
        if (FPen) {
            FPen->Reference();
        } else {
            FPen = Construct<TPen>();
            FPen->SetPenType(TPenType::ptSolid);
            FPen->SetWidth(0.2);
            FPen->SetWidthUnitsName("mm");
            FOwnPen = true;
        }
        if (FFont) {
            FFont->Reference();
        } else {
            FFont = Construct<TFont>();
            FFont->SetHeight(3);
            FFont->SetUnitsName("mm");
            FOwnFont = true;
        }
        FSavedVAlign = FFont->VAlign();
        FSavedHAlign = FFont->HAlign();
        FFont->SetVAlign(TVAlign::vaTop);
        FFont->SetHAlign(THAlign::haLeft);
    }
    ~TGridElements() {
        FFont->SetVAlign(FSavedVAlign);
        FFont->SetHAlign(FSavedHAlign);
        if (FOwnPen) FPen->Free(); else FPen->Release();
        if (FOwnFont) FFont->Free(); else FFont->Release();
    }
    TGridElements(const TGridElements&) = delete;
    TGridElements& operator=(const TGridElements&) = delete;

    TPen* Pen() const { return FPen; }
    TFont* Font() const { return FFont; }

private:
    TPen* FPen = nullptr;
    TFont* FFont = nullptr;
    bool FOwnPen = false, FOwnFont = false;
    TVAlign FSavedVAlign{};
    THAlign FSavedHAlign{};
};

// Lines and labels gathered over one grid and drawn in one call each.
class TGridBatch {
public:
    TGridBatch(TDrawTarget& Target, TGridElements& Elements) : FTarget(Target), FElements(Elements) {}

    void Line(TPoint A, TPoint B) {
        FPoints.push_back(A);
        FPoints.push_back(B);
        FParts.push_back(2);
    }
    // A chain of segments: one part.
    void Chain(const std::vector<TPoint>& Points) {
        if (Points.size() < 2) return;
        FPoints.insert(FPoints.end(), Points.begin(), Points.end());
        FParts.push_back(int32_t(Points.size()));
    }
    void Label(TPoint P, float Angle, std::string Text) {
        FLabelPoints.push_back(P);
        FAngles.push_back(Angle);
        FTexts.Add(std::move(Text));
    }
    void Flush() {
        if (!FParts.empty())
            FElements.Pen()->DrawPolylines(FTarget.DrawContext(), FPoints.data(), FParts.data(),
                                           int32_t(FParts.size()));
        if (!FLabelPoints.empty())
            FElements.Font()->DrawText(FTarget.DrawContext(), FLabelPoints.data(), FAngles.data(), FTexts,
                                       int32_t(FLabelPoints.size()), false);
    }

private:
    TDrawTarget& FTarget;
    TGridElements& FElements;
    std::vector<TPoint> FPoints;
    std::vector<int32_t> FParts;
    std::vector<TPoint> FLabelPoints;
    std::vector<float> FAngles;
    TStringList FTexts;
};

bool GridIsDMFormat(TCoordDisplayFormat F) { return F == TCoordDisplayFormat::csDM || F == TCoordDisplayFormat::csDMS; }

void DrawStraightGrid(TDrawTarget& Target, TProject& Project, const TGridSettings& Settings, TGridElements& Elements) {
    const TDRect V = Target.VisibleRect();
    const bool LL = Settings.GridType == TGridType::gtLL;
    double I = Settings.GridInterval;
    if (I < GridMinInterval)
        I = GridAutoInterval(V.Right - V.Left, V.Bottom - V.Top, LL && GridIsDMFormat(Project.CoordDisplayFormat()));
    if (!(I >= GridMinInterval)) return;
    const double y0 = GridCeil(V.Top, I), x0 = GridCeil(V.Left, I);
    const TPoint Offset{Target.PiXOffset(), Target.PiYOffset()};
    auto Pix = [&](double X, double Y) {
        const TPoint P = Target.MapToPix(TDPoint{X, Y});
        return TPoint{P.X + Offset.X, P.Y + Offset.Y};
    };
    if (GridPixDistance(Pix(V.Left, y0), Pix(V.Left, y0 + I)) < GridMinSpacing) return;

    TCoordDisplayFormat Format = TCoordDisplayFormat::csXY;
    if (LL) {
        Format = Project.CoordDisplayFormat();
        if (Format == TCoordDisplayFormat::csXY) Format = TCoordDisplayFormat::csDD;
    }
    TCustomProjection* Projection = Project.Projection();
    const int32_t Decimals = Project.Decimals();
    const TDrawContext Context = Target.DrawContext();
    const int32_t th = int32_t(std::lrint(Elements.Font()->GetHeight(TSizeType::stPixels, &Context)));
    const int32_t tick = Context.ToPixelsY(TPaperUnits::puMM, Settings.GridTickLength);
    const int32_t half = tick / 2;
    TGridBatch Batch(Target, Elements);

    for (double y = y0; y < V.Bottom; y += I) {
        const TPoint P = Pix(V.Left, y);
        if (Settings.GridText) {
            std::string Text;
            Projection->GetDisplayCoordinateV(V.Left, y, Text, Format, Decimals);
            Batch.Label(TPoint{P.X + th / 4, P.Y + th / 4}, 0, Text);
        }
        const TPoint R = Pix(V.Right, y);
        if (!Settings.GridTicks) {
            Batch.Line(P, R);
            continue;
        }
        Batch.Line(P, TPoint{P.X + tick, P.Y});
        for (double x = x0; x < V.Right; x += I) {
            const TPoint Q = Pix(x, y);
            Batch.Line(TPoint{Q.X - half, P.Y}, TPoint{Q.X + half, P.Y});
        }
        Batch.Line(TPoint{R.X - tick, P.Y}, R);
    }
    for (double x = x0; x < V.Right; x += I) {
        const TPoint P = Pix(x, V.Top);
        if (Settings.GridText) {
            std::string Text;
            Projection->GetDisplayCoordinateH(x, y0, Text, Format, Decimals);
            Batch.Label(TPoint{P.X + th / 4, P.Y - th / 4}, 270, Text);
        }
        const TPoint T = Pix(x, V.Bottom);
        if (!Settings.GridTicks) {
            Batch.Line(P, T);
            continue;
        }
        Batch.Line(P, TPoint{P.X, P.Y - tick});
        for (double y = y0; y < V.Bottom; y += I) {
            const TPoint Q = Pix(x, y);
            Batch.Line(TPoint{P.X, Q.Y - half}, TPoint{P.X, Q.Y + half});
        }
        Batch.Line(T, TPoint{T.X, T.Y + tick});
    }
    Batch.Flush();
}

// One curved grid: A runs along the parallels (longitude or easting), B along the meridians.
struct TCurvedGrid {
    double AMin = 0, AMax = 0, BMin = 0, BMax = 0;
    std::function<TPoint(double A, double B)> ToPix;
    // Label texts of a parallel (at AMin, B) and of a meridian (at A, BMin).
    std::function<std::string(double A, double B)> ParallelText, MeridianText;
};

void DrawCurvedGrid(TDrawTarget& Target, const TGridSettings& Settings, TGridElements& Elements,
                    const TCurvedGrid& G, bool Sexagesimal) {
    double I = Settings.GridInterval;
    if (I < GridMinInterval) I = GridAutoInterval(G.AMax - G.AMin, G.BMax - G.BMin, Sexagesimal);
    if (!(I >= GridMinInterval)) return;
    if (GridPixDistance(G.ToPix(G.AMin, G.BMin), G.ToPix(G.AMin, G.BMin + I)) < GridMinSpacing) return;
    const TDrawContext Context = Target.DrawContext();
    const int32_t th = int32_t(std::lrint(Elements.Font()->GetHeight(TSizeType::stPixels, &Context)));
    const double Step = I / 8;
    TGridBatch Batch(Target, Elements);
    std::vector<TPoint> Chain;
    for (double b = GridFloor(G.BMin, I); b < G.BMax + I; b += I) {
        if (Settings.GridText) {
            const TPoint P = G.ToPix(G.AMin, b);
            Batch.Label(TPoint{std::max(Target.PiXOffset(), P.X) + th / 2, P.Y + th / 2}, 0, G.ParallelText(G.AMin, b));
        }
        Chain.clear();
        for (double a = G.AMin; a < G.AMax + I; a += Step) Chain.push_back(G.ToPix(a, b));
        Batch.Chain(Chain);
    }
    for (double a = GridFloor(G.AMin, I); a < G.AMax + I; a += I) {
        if (Settings.GridText) {
            const TPoint P = G.ToPix(a, G.BMin);
            Batch.Label(TPoint{P.X + th / 2, std::min(P.Y, Target.PiYOffset() + Target.PiHeight()) - th / 2}, 270,
                        G.MeridianText(a, G.BMin));
        }
        Chain.clear();
        for (double b = G.BMin; b < G.BMax + I; b += Step) Chain.push_back(G.ToPix(a, b));
        Batch.Chain(Chain);
    }
    Batch.Flush();
}

// The six points whose transforms give a curved grid's extent: the corners, then the middles
// of the lower and upper edges.
std::vector<TDPoint> GridExtentProbes(const TDRect& V) {
    const double mx = (V.Left + V.Right) / 2;
    return {{V.Left, V.Top}, {V.Right, V.Top}, {V.Left, V.Bottom}, {V.Right, V.Bottom}, {mx, V.Top}, {mx, V.Bottom}};
}

// Extent from probe results: A from the corners (first four), B from all six.
void SetCurvedGridExtent(TCurvedGrid& G, const std::vector<TDPoint>& AB) {
    G.AMin = G.AMax = AB[0].X;
    G.BMin = G.BMax = AB[0].Y;
    for (size_t i = 0; i < AB.size(); ++i) {
        if (i < 4) {
            G.AMin = std::min(G.AMin, AB[i].X);
            G.AMax = std::max(G.AMax, AB[i].X);
        }
        G.BMin = std::min(G.BMin, AB[i].Y);
        G.BMax = std::max(G.BMax, AB[i].Y);
    }
}

std::string GridLatLonText(TProject& Project, double Degrees, bool Latitude) {
    switch (Project.CoordDisplayFormat()) {
        case TCoordDisplayFormat::csDM:
            return Latitude ? LatToDMStr(Project.DecimalsMin(), Degrees) : LonToDMStr(Project.DecimalsMin(), Degrees);
        case TCoordDisplayFormat::csDMS:
            return Latitude ? LatToDMSStr(Project.DecimalsSec(), Degrees) : LonToDMSStr(Project.DecimalsSec(), Degrees);
        default:
            return Latitude ? LatToDegStr(Project.DecimalsLL(), Degrees) : LonToDegStr(Project.DecimalsLL(), Degrees);
    }
}

// A point in degrees (X longitude, Y latitude) projected with the project's projection, in
// pixels of the surface.
TPoint LatLonToPix(TDrawTarget& Target, TCustomProjection& Projection, const TDPoint& P) {
    double X = 0, Y = 0;
    Projection.LL2XY(P.Y * GridDegToRad, P.X * GridDegToRad, X, Y);
    const TPoint Pix = Target.MapToPix(TDPoint{X, Y});
    return TPoint{Pix.X + Target.PiXOffset(), Pix.Y + Target.PiYOffset()};
}

// A point in the second system's coordinates, in pixels of a latitude/longitude surface.
TPoint ProjectedToPix(TDrawTarget& Target, TCustomProjection& Second, const TDPoint& P) {
    long double Lat = 0, Lon = 0;
    Second.XY2LL(P.X, P.Y, Lat, Lon);
    const TPoint Pix = Target.MapToPix(TDPoint{double(Lon) / GridDegToRad, double(Lat) / GridDegToRad});
    return TPoint{Pix.X + Target.PiXOffset(), Pix.Y + Target.PiYOffset()};
}

// Meridians and parallels of a projected project.
void DrawLatLonOnProjected(TDrawTarget& Target, TProject& Project, const TGridSettings& Settings,
                           TGridElements& Elements) {
    TCustomProjection* Projection = Project.Projection();
    TCurvedGrid G;
    std::vector<TDPoint> AB;
    for (const TDPoint& P : GridExtentProbes(Target.VisibleRect())) {
        long double Lat = 0, Lon = 0;
        Projection->XY2LL(P.X, P.Y, Lat, Lon);
        AB.push_back(TDPoint{double(Lon) / GridDegToRad, double(Lat) / GridDegToRad});
    }
    SetCurvedGridExtent(G, AB);
    G.ToPix = [&](double Lon, double Lat) { return LatLonToPix(Target, *Projection, TDPoint{Lon, Lat}); };
    G.ParallelText = [&](double, double Lat) { return GridLatLonText(Project, Lat, true); };
    G.MeridianText = [&](double Lon, double) { return GridLatLonText(Project, Lon, false); };
    DrawCurvedGrid(Target, Settings, Elements, G, GridIsDMFormat(Project.CoordDisplayFormat()));
}

// The second system's eastings and northings over a latitude/longitude project.
void DrawProjectedOnLatLon(TDrawTarget& Target, TProject& Project, TCustomProjection& Second,
                           const TGridSettings& Settings, TGridElements& Elements) {
    auto* CenterLon = dynamic_cast<TCenterLonSpheroidProjection*>(&Second);
    if (CenterLon) CenterLon->LockCenterLon();
    struct TUnlock {
        TCenterLonSpheroidProjection* P;
        ~TUnlock() {
            if (P) P->UnlockCenterLon();
        }
    } Unlock{CenterLon};
    TCurvedGrid G;
    std::vector<TDPoint> AB;
    for (const TDPoint& P : GridExtentProbes(Target.VisibleRect())) {
        double X = 0, Y = 0;
        Second.LL2XY(P.Y * GridDegToRad, P.X * GridDegToRad, X, Y);
        AB.push_back(TDPoint{X, Y});
    }
    SetCurvedGridExtent(G, AB);
    G.ToPix = [&](double X, double Y) { return ProjectedToPix(Target, Second, TDPoint{X, Y}); };
    const int32_t Decimals = Project.Decimals();
    G.ParallelText = [&](double X, double Y) {
        std::string Text;
        Second.GetDisplayCoordinateV(X, Y, Text, TCoordDisplayFormat::csXY, Decimals);
        return Text;
    };
    G.MeridianText = [&](double X, double Y) {
        std::string Text;
        Second.GetDisplayCoordinateH(X, Y, Text, TCoordDisplayFormat::csXY, Decimals);
        return Text;
    };
    DrawCurvedGrid(Target, Settings, Elements, G, GridIsDMFormat(Project.CoordDisplayFormat()));
}

}  // namespace

double GridAutoInterval(double W, double H, bool Sexagesimal) {
    const double S = std::max(W, H);
    if (!std::isfinite(S) || S <= 0) return 0;
    const double D = S / 8;
    double I = D;
    const double Base = Sexagesimal ? 60 : 10;
    // Each step is coarser; once the step passes twice D the rounding gives 0 and ends the walk.
    for (int E = -5; E < 400; ++E) {
        const double Step = std::pow(Base, E);
        const double C = std::nearbyint(D / Step) * Step;
        if (C > 0) I = C;
        if (C == 0 || S / I <= 6 || S / I >= 10) break;
    }
    return I;
}

void DrawGrid(TDrawTarget& DrawTarget, const TGridSettings& Settings) {
    TProject* Project = DrawTarget.Project();
    if (!Project || !DrawTarget.Canvas() || Settings.GridType == TGridType::gtNone) return;
    TCustomProjection* Projection = Project->Projection();
    if (!Projection || dynamic_cast<TNonEarthProjection*>(Projection)) {
        // A non-earth project has only its own coordinates.
        if (Settings.GridType != TGridType::gtXY || !Projection) return;
        TGridElements Elements(Settings.GridStyle);
        DrawStraightGrid(DrawTarget, *Project, Settings, Elements);
        return;
    }
    const bool LatLon = dynamic_cast<TLatLonProjection*>(Projection) != nullptr;
    if (Settings.GridType == TGridType::gtXY && LatLon) {
        TCustomProjection* Second = Project->Projection2();
        if (!Second || dynamic_cast<TNonEarthProjection*>(Second)) return;
        TGridElements Elements(Settings.GridStyle);
        DrawProjectedOnLatLon(DrawTarget, *Project, *Second, Settings, Elements);
        return;
    }
    TGridElements Elements(Settings.GridStyle);
    if (Settings.GridType == TGridType::gtLL && !LatLon)
        DrawLatLonOnProjected(DrawTarget, *Project, Settings, Elements);
    else
        DrawStraightGrid(DrawTarget, *Project, Settings, Elements);
}

}  // namespace tarvik
