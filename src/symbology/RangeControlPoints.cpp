/*
 * Computes the effective colour and size of a range point from the control points around it, and
 * brings a collection of points to a requested length. The setters store a value and report it
 * through Changed, while the getters work from the point's index and its collection on each call,
 * so no interpolated value is cached. The collection's parent supplies the fallback values and the
 * units for the pixel conversion. Since position decides the mix, adding, moving or removing a
 * point can change what other points return.
 */
#include "symbology/RangeControlPoints.h"

#include "crs/Units.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/TypInfo.h"
#include "symbology/StyleElement.h"

#include <cmath>

namespace tarvik {

TARVIK_REGISTER_CLASS(TRangeControlPoint, TProjectObject) {
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    c.Property("ColorControl", &TRangeControlPoint::ColorControl, &TRangeControlPoint::SetColorControl);
    c.Property("SizeControl", &TRangeControlPoint::SizeControl, &TRangeControlPoint::SetSizeControl);
    // TColor is only an alias of uint32_t, so the colour type information has to be given
    // explicitly.
    c.Property("RangeColor", &TRangeControlPoint::RangeColor, &TRangeControlPoint::SetRangeColor)
        .Type(ColorTypeInfo());
    c.Property("RangeSize", &TRangeControlPoint::RangeSize, &TRangeControlPoint::SetRangeSize);
}

TARVIK_REGISTER_CLASS(TRangeControlPoints, TProjectObjects) {}

namespace {

// The effective value of point I for one kind of control: its own when it controls, else mixed
// between the nearest control points around it (Lo searching down to 1, else 0; Hi searching up
// to N - 2, else N - 1), else the nearer end's, else Fallback.
template <typename V, typename IsControl, typename Stored, typename Mix>
V EffectiveValue(const TRangeControlPoints& Points, int I, IsControl Control, Stored Value, Mix Between,
                 V Fallback) {
    // Needs at least one point, because items lo and hi are read even when no point controls.
    const int n = Points.Count();
    int lo = 0, hi = n - 1;
    for (int j = I; j >= 1; --j)
        if (Control(*Points.GetItem(j))) {
            lo = j;
            break;
        }
    for (int j = I; j <= n - 2; ++j)
        if (Control(*Points.GetItem(j))) {
            hi = j;
            break;
        }
    const TRangeControlPoint& a = *Points.GetItem(lo);
    const TRangeControlPoint& b = *Points.GetItem(hi);
    // lo < hi also keeps the division from being by zero. With control sizes 2 at index 0 and 10
    // at index 4, point 1 gets the fraction 0.25 and so the size 4.
    if (lo < hi && Control(a) && Control(b))
        return Between(Value(a), Value(b), static_cast<double>(I - lo) / (hi - lo));
    if (Control(a)) return Value(a);
    if (Control(b)) return Value(b);
    return Fallback;
}

uint8_t Channel(TColor C, int Shift) { return static_cast<uint8_t>((C >> Shift) & 0xFF); }

}  // namespace

TRangeControlPoints* TRangeControlPoint::Points() const { return dynamic_cast<TRangeControlPoints*>(GetCollection()); }

// Goes through the collection, so a point without one has no element either.
TStyleElement* TRangeControlPoint::Element() const {
    TRangeControlPoints* points = Points();
    return points ? dynamic_cast<TStyleElement*>(points->Parent()) : nullptr;
}

void TRangeControlPoint::SetColorControl(bool Value) {
    if (Value == FColorControl) return;
    FColorControl = Value;
    Changed(ClassInfo());
}

void TRangeControlPoint::SetSizeControl(bool Value) {
    if (Value == FSizeControl) return;
    FSizeControl = Value;
    Changed(ClassInfo());
}

void TRangeControlPoint::SetRangeColor(TColor Value) {
    if (Value == FRangeColor) return;
    FRangeColor = Value;
    Changed(ClassInfo());
}

// NaN never equals the stored value, so setting it is reported as a change each time.
void TRangeControlPoint::SetRangeSize(double Value) {
    if (Value == FRangeSize && !std::isnan(Value)) return;
    FRangeSize = Value;
    Changed(ClassInfo());
}

// A control point answers from its own field without looking at the others. A point outside a
// collection returns its stored colour even when it does not control; inside a collection whose
// parent is no style element, the fallback is 0.
TColor TRangeControlPoint::RangeColor() const {
    if (FColorControl) return FRangeColor;
    TRangeControlPoints* points = Points();
    TStyleElement* element = Element();
    const TColor own = element ? element->RangeColor() : 0;
    if (!points) return element ? own : FRangeColor;
    return EffectiveValue(
        *points, GetIndex(), [](const TRangeControlPoint& P) { return P.FColorControl; },
        [](const TRangeControlPoint& P) { return P.FRangeColor; },
        [](TColor A, TColor B, double F) {
            // Each of red, green and blue on its own, rounded half to even.
            TColor result = 0;
            for (int shift : {0, 8, 16}) {
                // Mixing the packed number as a whole would carry from one channel into the next.
                // Halfway between 0 and 255 is 127.5, which rounds to 128. Bits above the lowest
                // 24 are not carried into a mixed colour.
                const double ca = Channel(A, shift), cb = Channel(B, shift);
                result |= static_cast<TColor>(std::nearbyint(ca + (cb - ca) * F)) << shift;
            }
            return result;
        },
        own);
}

double TRangeControlPoint::RangeSize() const {
    if (FSizeControl) return FRangeSize;
    TRangeControlPoints* points = Points();
    TStyleElement* element = Element();
    const double own = element ? element->RangeSize() : 0;
    if (!points) return element ? own : FRangeSize;
    return EffectiveValue(
        *points, GetIndex(), [](const TRangeControlPoint& P) { return P.FSizeControl; },
        [](const TRangeControlPoint& P) { return P.FRangeSize; },
        [](double A, double B, double F) { return A + (B - A) * F; }, own);
}

// For sizes from 2 to 10 with Min 4 and Max 20, a point of size 4 gets 4 + 2 * 16 / 8 = 8 pixels.
int32_t TRangeControlPoint::GetRangeSizePixels(int32_t Def, int32_t Min, int32_t Max) const {
    TStyleElement* element = Element();
    TUnit* units = element ? element->RangeUnits() : nullptr;
    if (units && units->UnitType().Contains(utPaper)) return std::min(units->ToPixels(RangeSize(), Def), Max);
    TRangeControlPoints* points = Points();
    if (!points || points->Count() == 0) return Def;
    // The first point counts with its effective size even when it does not control. The other
    // points without size control can be skipped, since their sizes are taken from or lie between
    // control sizes.
    double smallest = points->GetItem(0)->RangeSize(), largest = smallest;
    for (int i = 1; i < points->Count(); ++i) {
        const TRangeControlPoint& p = *points->GetItem(i);
        if (!p.FSizeControl) continue;
        smallest = std::min(smallest, p.FRangeSize);
        largest = std::max(largest, p.FRangeSize);
    }
    // Equal sizes would divide by zero below. The negated test also sends a NaN first size to Def.
    if (!(smallest < largest)) return Def;
    return Min + static_cast<int32_t>(std::nearbyint((RangeSize() - smallest) * (Max - Min) / (largest - smallest)));
}

// Reads the source through its getters, so a point that does not control hands over its
// interpolated values to be stored here. The Id is not copied from another control point.
void TRangeControlPoint::Assign(TObject* Source) {
    auto* source = dynamic_cast<TRangeControlPoint*>(Source);
    if (!source) {
        TProjectObject::Assign(Source);
        return;
    }
    SetColorControl(source->ColorControl());
    SetRangeColor(source->RangeColor());
    SetSizeControl(source->SizeControl());
    SetRangeSize(source->RangeSize());
}

void TRangeControlPoints::SetCount(int Value) {
    if (Value < 0) return;
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    // Taken before anything is added: with two or more points the last one marks the end of the
    // range and has to stay there, while a shorter list simply grows at its end.
    const bool keepLastLast = Count() > 1;
    while (Count() < Value) {
        TRangeControlPoint* point = Add();
        // Growing A, B, C to five puts the first new point at index 2 and the second at index 3,
        // with C behind both.
        if (keepLastLast) point->SetIndex(Count() - 2);
    }
    while (Count() > Value) {
        // The last point goes only when every remaining point controls a colour or a size;
        // otherwise the first one that controls neither is dropped. The search restarts for each
        // removal because the indexes have shifted.
        TRangeControlPoint* drop = GetItem(Count() - 1);
        for (int i = 0; i < Count(); ++i) {
            TRangeControlPoint* p = GetItem(i);
            if (!p->ColorControl() && !p->SizeControl()) {
                drop = p;
                break;
            }
        }
        // The loop relies on Free taking the point out of the collection, as nothing else here
        // lowers Count.
        drop->Free();
    }
    endUpdate.Run();
}

}  // namespace tarvik
