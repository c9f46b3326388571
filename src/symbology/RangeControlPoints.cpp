#include "symbology/RangeControlPoints.h"

#include "crs/Units.h"
#include "platform/rtl/TypInfo.h"
#include "symbology/StyleElement.h"

#include <cmath>

namespace tarvik {

TARVIK_REGISTER_CLASS(TRangeControlPoint, TProjectObject) {
    c.Property("ColorControl", &TRangeControlPoint::ColorControl, &TRangeControlPoint::SetColorControl);
    c.Property("SizeControl", &TRangeControlPoint::SizeControl, &TRangeControlPoint::SetSizeControl);
    c.Property("RangeColor", &TRangeControlPoint::RangeColor, &TRangeControlPoint::SetRangeColor)
        .Type(ColorTypeInfo());
    c.Property("RangeSize", &TRangeControlPoint::RangeSize, &TRangeControlPoint::SetRangeSize);
}

TARVIK_REGISTER_CLASS(TRangeControlPoints, TProjectObjects) {}

namespace {

// The nearest control points around position I: Lo searching down to 1 (else 0), Hi searching
// up to N - 2 (else N - 1).
template <typename IsControl>
void Neighbours(const TRangeControlPoints& Points, int I, IsControl Control, int& Lo, int& Hi) {
    const int n = Points.Count();
    Lo = 0;
    for (int j = I; j >= 1; --j)
        if (Control(*Points.GetItem(j))) {
            Lo = j;
            break;
        }
    Hi = n - 1;
    for (int j = I; j <= n - 2; ++j)
        if (Control(*Points.GetItem(j))) {
            Hi = j;
            break;
        }
}

uint8_t Channel(TColor C, int Shift) { return static_cast<uint8_t>((C >> Shift) & 0xFF); }

}  // namespace

TRangeControlPoints* TRangeControlPoint::Points() const { return dynamic_cast<TRangeControlPoints*>(GetCollection()); }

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

void TRangeControlPoint::SetRangeSize(double Value) {
    if (Value == FRangeSize && !std::isnan(Value)) return;
    FRangeSize = Value;
    Changed(ClassInfo());
}

TColor TRangeControlPoint::RangeColor() const {
    if (FColorControl) return FRangeColor;
    TRangeControlPoints* points = Points();
    TStyleElement* element = Element();
    if (!points) return element ? element->RangeColor() : FRangeColor;
    int lo, hi;
    Neighbours(*points, GetIndex(), [](const TRangeControlPoint& P) { return P.FColorControl; }, lo, hi);
    const TRangeControlPoint& a = *points->GetItem(lo);
    const TRangeControlPoint& b = *points->GetItem(hi);
    if (lo < hi && a.FColorControl && b.FColorControl) {
        const double f = static_cast<double>(GetIndex() - lo) / (hi - lo);
        TColor result = 0;
        for (int shift : {0, 8, 16}) {
            const double ca = Channel(a.FRangeColor, shift), cb = Channel(b.FRangeColor, shift);
            result |= static_cast<TColor>(std::nearbyint(ca + (cb - ca) * f)) << shift;
        }
        return result;
    }
    if (a.FColorControl) return a.FRangeColor;
    if (b.FColorControl) return b.FRangeColor;
    return element ? element->RangeColor() : 0;
}

double TRangeControlPoint::RangeSize() const {
    if (FSizeControl) return FRangeSize;
    TRangeControlPoints* points = Points();
    TStyleElement* element = Element();
    if (!points) return element ? element->RangeSize() : FRangeSize;
    int lo, hi;
    Neighbours(*points, GetIndex(), [](const TRangeControlPoint& P) { return P.FSizeControl; }, lo, hi);
    const TRangeControlPoint& a = *points->GetItem(lo);
    const TRangeControlPoint& b = *points->GetItem(hi);
    if (lo < hi && a.FSizeControl && b.FSizeControl) {
        const double f = static_cast<double>(GetIndex() - lo) / (hi - lo);
        return a.FRangeSize + (b.FRangeSize - a.FRangeSize) * f;
    }
    if (a.FSizeControl) return a.FRangeSize;
    if (b.FSizeControl) return b.FRangeSize;
    return element ? element->RangeSize() : 0;
}

int32_t TRangeControlPoint::GetRangeSizePixels(int32_t Def, int32_t Min, int32_t Max) const {
    TStyleElement* element = Element();
    TUnit* units = element ? element->RangeUnits() : nullptr;
    if (units && units->UnitType().Contains(utPaper)) return std::min(units->ToPixels(RangeSize(), Def), Max);
    TRangeControlPoints* points = Points();
    if (!points || points->Count() == 0) return Def;
    double smallest = points->GetItem(0)->RangeSize(), largest = smallest;
    for (int i = 1; i < points->Count(); ++i) {
        const TRangeControlPoint& p = *points->GetItem(i);
        if (!p.FSizeControl) continue;
        smallest = std::min(smallest, p.FRangeSize);
        largest = std::max(largest, p.FRangeSize);
    }
    if (!(smallest < largest)) return Def;
    return Min + static_cast<int32_t>(std::nearbyint((RangeSize() - smallest) * (Max - Min) / (largest - smallest)));
}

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
    try {
        const bool keepLastLast = Count() > 1;
        while (Count() < Value) {
            TRangeControlPoint* point = Add();
            if (keepLastLast) point->SetIndex(Count() - 2);
        }
        while (Count() > Value) {
            TRangeControlPoint* drop = GetItem(Count() - 1);
            for (int i = 0; i < Count(); ++i) {
                TRangeControlPoint* p = GetItem(i);
                if (!p->ColorControl() && !p->SizeControl()) {
                    drop = p;
                    break;
                }
            }
            drop->Free();
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

}  // namespace tarvik
