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
// ToPix fails for a point outside the projection's domain: lines are drawn only where they
// lie inside it, and a label whose place lies outside is left out.
struct TCurvedGrid {
    double AMin = 0, AMax = 0, BMin = 0, BMax = 0;
    std::function<bool(double A, double B, TPoint& P)> ToPix;
    // Label texts of a parallel (at AMin, B) and of a meridian (at A, BMin).
    std::function<std::string(double A, double B)> ParallelText, MeridianText;
};

// Each line is a run of points along it; a point outside the domain ends the part before it.
class TGridChain {
public:
    explicit TGridChain(TGridBatch& Batch) : FBatch(Batch) {}
    void Add(bool Inside, const TPoint& P) {
        if (Inside) {
            FPoints.push_back(P);
            return;
        }
        End();
    }
    void End() {
        FBatch.Chain(FPoints);
        FPoints.clear();
    }

private:
    TGridBatch& FBatch;
    std::vector<TPoint> FPoints;
};

// The number of steps from From to To by Step, bounded: a grid never walks without end.
int32_t GridStepCount(double From, double To, double Step) {
    const double n = std::floor((To - From) / Step + 1e-9);
    if (!(n >= 0)) return -1;
    return int32_t(std::min(n, 100000.0));
}

void DrawCurvedGrid(TDrawTarget& Target, const TGridSettings& Settings, TGridElements& Elements,
                    const TCurvedGrid& G, bool Sexagesimal) {
    double I = Settings.GridInterval;
    if (I < GridMinInterval) I = GridAutoInterval(G.AMax - G.AMin, G.BMax - G.BMin, Sexagesimal);
    if (!(I >= GridMinInterval)) return;
    {
        // The spacing is measured where the grid has two neighbouring points inside the domain.
        TPoint P0, P1;
        bool measured = false;
        const double mid = (G.AMin + G.AMax) / 2;
        for (double a : {G.AMin, mid, G.AMax}) {
            if (G.ToPix(a, G.BMin, P0) && G.ToPix(a, G.BMin + I, P1)) {
                measured = true;
                break;
            }
        }
        if (measured && GridPixDistance(P0, P1) < GridMinSpacing) return;
    }
    const TDrawContext Context = Target.DrawContext();
    const int32_t th = int32_t(std::lrint(Elements.Font()->GetHeight(TSizeType::stPixels, &Context)));
    const double Step = I / 8;
    TGridBatch Batch(Target, Elements);
    TGridChain Chain(Batch);
    TPoint P;
    const double b0 = GridFloor(G.BMin, I), a0 = GridFloor(G.AMin, I);
    const int32_t nb = GridStepCount(b0, G.BMax + I, I), na = GridStepCount(a0, G.AMax + I, I);
    const int32_t sa = GridStepCount(G.AMin, G.AMax + I, Step), sb = GridStepCount(G.BMin, G.BMax + I, Step);
    for (int32_t j = 0; j <= nb; ++j) {
        const double b = b0 + j * I;
        if (Settings.GridText && G.ToPix(G.AMin, b, P))
            Batch.Label(TPoint{std::max(Target.PiXOffset(), P.X) + th / 2, P.Y + th / 2}, 0, G.ParallelText(G.AMin, b));
        for (int32_t k = 0; k <= sa; ++k) {
            const bool inside = G.ToPix(G.AMin + k * Step, b, P);
            Chain.Add(inside, P);
        }
        Chain.End();
    }
    for (int32_t j = 0; j <= na; ++j) {
        const double a = a0 + j * I;
        if (Settings.GridText && G.ToPix(a, G.BMin, P))
            Batch.Label(TPoint{P.X + th / 2, std::min(P.Y, Target.PiYOffset() + Target.PiHeight()) - th / 2}, 270,
                        G.MeridianText(a, G.BMin));
        for (int32_t k = 0; k <= sb; ++k) {
            const bool inside = G.ToPix(a, G.BMin + k * Step, P);
            Chain.Add(inside, P);
        }
        Chain.End();
    }
    Batch.Flush();
}

// Points spread over the visible rectangle (its edges included) whose transforms give a curved
// grid's extent; those outside the projection's domain do not count.
constexpr int32_t GridProbeSteps = 16;

// The extent of the probes that transform; false when none does.
bool SetCurvedGridExtent(TCurvedGrid& G, const TDRect& V, const std::function<bool(const TDPoint&, TDPoint&)>& Transform) {
    bool any = false;
    for (int32_t i = 0; i <= GridProbeSteps; ++i)
        for (int32_t j = 0; j <= GridProbeSteps; ++j) {
            const TDPoint P{V.Left + (V.Right - V.Left) * i / GridProbeSteps,
                            V.Top + (V.Bottom - V.Top) * j / GridProbeSteps};
            TDPoint AB;
            if (!Transform(P, AB) || !std::isfinite(AB.X) || !std::isfinite(AB.Y)) continue;
            if (!any) {
                G.AMin = G.AMax = AB.X;
                G.BMin = G.BMax = AB.Y;
                any = true;
                continue;
            }
            G.AMin = std::min(G.AMin, AB.X);
            G.AMax = std::max(G.AMax, AB.X);
            G.BMin = std::min(G.BMin, AB.Y);
            G.BMax = std::max(G.BMax, AB.Y);
        }
    return any;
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

// A transform of one point that fails outside the projection's domain: raised as an error by
// the projection, or a result that is no number.
template <class TTransform>
bool GridTransform(TTransform&& Transform, double& X, double& Y) {
    try {
        Transform(X, Y);
    } catch (const Exception&) {
        return false;
    }
    return std::isfinite(X) && std::isfinite(Y);
}

// Pixels of a map point of the surface.
bool GridMapToPix(TDrawTarget& Target, double X, double Y, TPoint& P) {
    const TPoint Q = Target.MapToPix(TDPoint{X, Y});
    P = TPoint{Q.X + Target.PiXOffset(), Q.Y + Target.PiYOffset()};
    return true;
}

// Meridians and parallels of a projected project.
void DrawLatLonOnProjected(TDrawTarget& Target, TProject& Project, const TGridSettings& Settings,
                           TGridElements& Elements) {
    TCustomProjection* Projection = Project.Projection();
    TCurvedGrid G;
    const bool any = SetCurvedGridExtent(G, Target.VisibleRect(), [&](const TDPoint& P, TDPoint& LonLat) {
        double Lon = P.X, Lat = P.Y;
        if (!GridTransform(
                [&](double& X, double& Y) {
                    long double la = 0, lo = 0;
                    Projection->XY2LL(X, Y, la, lo);
                    X = double(lo) / GridDegToRad;
                    Y = double(la) / GridDegToRad;
                },
                Lon, Lat))
            return false;
        LonLat = TDPoint{Lon, Lat};
        return true;
    });
    // No part of the view lies inside the projection's domain: no grid, and no error.
    if (!any) return;
    // The globe ends at the poles and at the antimeridian, whatever the projection would take.
    G.AMin = std::max(G.AMin, -180.0);
    G.AMax = std::min(G.AMax, 180.0);
    G.BMin = std::max(G.BMin, -90.0);
    G.BMax = std::min(G.BMax, 90.0);
    G.ToPix = [&](double Lon, double Lat, TPoint& P) {
        if (Lat < -90 || Lat > 90 || Lon < -180 || Lon > 180) return false;
        double X = Lon, Y = Lat;
        if (!GridTransform([&](double& A, double& B) { Projection->LL2XY(B * GridDegToRad, A * GridDegToRad, A, B); },
                           X, Y))
            return false;
        return GridMapToPix(Target, X, Y, P);
    };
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
    const bool any = SetCurvedGridExtent(G, Target.VisibleRect(), [&](const TDPoint& P, TDPoint& XY) {
        double X = P.X, Y = P.Y;
        if (!GridTransform([&](double& A, double& B) { Second.LL2XY(B * GridDegToRad, A * GridDegToRad, A, B); }, X,
                           Y))
            return false;
        XY = TDPoint{X, Y};
        return true;
    });
    if (!any) return;
    G.ToPix = [&](double X, double Y, TPoint& P) {
        double Lon = X, Lat = Y;
        if (!GridTransform(
                [&](double& A, double& B) {
                    long double la = 0, lo = 0;
                    Second.XY2LL(A, B, la, lo);
                    A = double(lo) / GridDegToRad;
                    B = double(la) / GridDegToRad;
                },
                Lon, Lat))
            return false;
        return GridMapToPix(Target, Lon, Lat, P);
    };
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
