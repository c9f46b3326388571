// What drawing a style needs of the surface it draws on: the canvas, the map scale, whether it
// is a printout, and the conversions of lengths between device pixels, paper and the ground. The
// draw target of a map view makes one for each drawing call (TDrawTarget::DrawContext); a
// legend, a print preview or a style picker can fill one in itself and draw styles without a
// view. A plain value: copying it is cheap, and it refers to nothing but the canvas.
//
// What must stay true (the draw target keeps it when it makes one):
// - XScaleFactor and YScaleFactor are device pixels per map unit, 0 while the surface has no
//   map rectangle; Scale is 1 : Scale on paper, 0 while unknown;
// - PaperFactor is device pixels per millimetre of paper (a screen: 1 / ScreenPixelSize),
//   PreviewFactor the magnification of a print preview (1 elsewhere), UnitFactor metres per
//   map unit, each for the horizontal [0] and the vertical [1] axis.
// A missing context (a null pointer where one is taken) means "not drawn on any surface": every
// style element counts as visible and sizes are taken at screen size.
#pragma once

#include "core/MapConst.h"
#include "geometry/CompGeom.h"

#include <cstdint>

namespace tarvik {

// Millimetres per typographic point (1/72 inch): the one conversion of point sizes.
constexpr double MmPerPoint = 25.4 / 72.0;

class TCanvas;
class TUnit;

// Rounds half to even into the 32-bit range; not-a-number counts as too large.
int32_t RoundPixels(double V);

class TDrawContext {
public:
    // A screen without a map: no canvas, no scale, screen pixels for paper lengths.
    TDrawContext();

    TCanvas* Canvas = nullptr;
    // A printout or its preview (the elements' print switch applies, else the browse switch),
    // and whether it is a draft (their draft switch, else the normal one).
    bool Printing = false;
    bool Draft = false;
    double Scale = 0;
    double XScaleFactor = 0, YScaleFactor = 0;
    // The drawing area in device pixels and the map rectangle it shows.
    int32_t PiWidth = 0, PiHeight = 0;
    TDRect VisibleRect;
    double PaperFactor[2] = {0, 0};
    double PreviewFactor[2] = {1, 1};
    double UnitFactor[2] = {1, 1};

    // The drawing area in millimetres of paper.
    double MmWidth() const;
    double MmHeight() const;

    // ---- lengths in a unit (the plain forms are the Y forms) ----
    // Pixel unit: device pixels (scaled by the preview factor towards pixels), but on a page (a
    // printout or its preview) a screen pixel's length on paper, ScreenPixelSize millimetres, so
    // that a symbol or line sized in pixels prints at the size the screen shows it; paper unit:
    // millimetres on paper; any other unit: a ground length through the projection. Pixel
    // results of paper and ground lengths are at least 1.
    int32_t ToPixelsX(const TUnit& Units, double Number) const { return ToPixelsAxis(0, Units, Number); }
    int32_t ToPixelsY(const TUnit& Units, double Number) const { return ToPixelsAxis(1, Units, Number); }
    int32_t ToPixels(const TUnit& Units, double Number) const { return ToPixelsY(Units, Number); }
    double FromPixelsX(const TUnit& Units, int32_t Number) const { return FromPixelsAxis(0, Units, Number); }
    double FromPixelsY(const TUnit& Units, int32_t Number) const { return FromPixelsAxis(1, Units, Number); }
    double FromPixels(const TUnit& Units, int32_t Number) const { return FromPixelsY(Units, Number); }
    double ToMapX(const TUnit& Units, double Number) const { return ToMapAxis(0, Units, Number); }
    double ToMapY(const TUnit& Units, double Number) const { return ToMapAxis(1, Units, Number); }
    double ToMap(const TUnit& Units, double Number) const { return ToMapY(Units, Number); }
    double FromMapX(const TUnit& Units, double Number) const { return FromMapAxis(0, Units, Number); }
    double FromMapY(const TUnit& Units, double Number) const { return FromMapAxis(1, Units, Number); }
    double FromMap(const TUnit& Units, double Number) const { return FromMapY(Units, Number); }
    // Metres; 0 while the drawing area or the scale factor is not set.
    double ToProjX(const TUnit& Units, double Number) const { return ToProjAxis(0, Units, Number); }
    double ToProjY(const TUnit& Units, double Number) const { return ToProjAxis(1, Units, Number); }
    double ToProj(const TUnit& Units, double Number) const { return ToProjY(Units, Number); }

    // ---- paper lengths: millimetres, inches, points (25.4 / 72 mm), device pixels; no minimum
    // of 1; an unknown unit gives 0 ----
    int32_t ToPixelsX(TPaperUnits Units, double Number) const { return PaperToPixelsAxis(0, Units, Number); }
    int32_t ToPixelsY(TPaperUnits Units, double Number) const { return PaperToPixelsAxis(1, Units, Number); }
    int32_t ToPixels(TPaperUnits Units, double Number) const { return ToPixelsY(Units, Number); }
    double FromPixelsX(TPaperUnits Units, int32_t Number) const { return PaperFromPixelsAxis(0, Units, Number); }
    double FromPixelsY(TPaperUnits Units, int32_t Number) const { return PaperFromPixelsAxis(1, Units, Number); }
    double FromPixels(TPaperUnits Units, int32_t Number) const { return FromPixelsY(Units, Number); }

private:
    double ScaleFactor(int Axis) const { return Axis == 0 ? XScaleFactor : YScaleFactor; }
    // Device pixels per pixel-unit length; Preview: with the preview's magnification.
    double PixelUnitPixels(int Axis, bool Preview) const;
    int32_t ToPixelsAxis(int Axis, const TUnit& Units, double Number) const;
    double FromPixelsAxis(int Axis, const TUnit& Units, int32_t Number) const;
    double ToMapAxis(int Axis, const TUnit& Units, double Number) const;
    double FromMapAxis(int Axis, const TUnit& Units, double Number) const;
    double ToProjAxis(int Axis, const TUnit& Units, double Number) const;
    int32_t PaperToPixelsAxis(int Axis, TPaperUnits Units, double Number) const;
    double PaperFromPixelsAxis(int Axis, TPaperUnits Units, int32_t Number) const;
};

}  // namespace tarvik
