// The steps of a style element's colour and size range: one point per range or group member.
// Control points fix a colour or a size; every other point takes its colour and size by linear
// interpolation by position between the nearest control points before and after it, and
// without control points of a kind every point takes the owning element's own value.
#pragma once

#include "project/ProjectObject.h"

#include <cstdint>

namespace tarvik {

using TColor = uint32_t;
class TStyleElement;
class TRangeControlPoints;

class TRangeControlPoint : public TProjectObject {
    TARVIK_CLASS(TRangeControlPoint)
public:
    using TProjectObject::TProjectObject;

    bool ColorControl() const { return FColorControl; }
    void SetColorControl(bool Value);
    bool SizeControl() const { return FSizeControl; }
    void SetSizeControl(bool Value);
    // Effective values: the stored one for a control point, else interpolated. The stream
    // writes these, so a point read back keeps its interpolated value as its own.
    TColor RangeColor() const;
    void SetRangeColor(TColor Value);
    double RangeSize() const;
    void SetRangeSize(double Value);
    // The size in pixels: paper units convert (at most Max); other units spread the sizes of the
    // first point and the size control points linearly over Min..Max (Def when they are equal).
    int32_t GetRangeSizePixels(int32_t Def, int32_t Min, int32_t Max) const;

    void Assign(TObject* Source) override;

    // The element whose range this point is a step of (null for a free point).
    TStyleElement* Element() const;
    TRangeControlPoints* Points() const;

private:
    bool FColorControl = false;
    bool FSizeControl = false;
    TColor FRangeColor = 0;
    double FRangeSize = 0;
};

class TRangeControlPoints : public TProjectObjects {
    TARVIK_CLASS(TRangeControlPoints)
public:
    using TProjectObjects::TProjectObjects;

    TRangeControlPoint* GetItem(int Index) const {
        return static_cast<TRangeControlPoint*>(TProjectObjects::GetItem(Index));
    }
    TRangeControlPoint* Add() { return static_cast<TRangeControlPoint*>(TProjectObjects::Add()); }
    // Resizing keeps the last point last and drops points that control nothing first.
    void SetCount(int Value);
    // Set by editors when the user changed the points; the style then rebuilds its range.
    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }

private:
    bool FModified = false;
};

}  // namespace tarvik
