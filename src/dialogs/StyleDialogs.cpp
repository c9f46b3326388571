/*
 * Carries out the commands of the style, group style and range point dialogs on objects it points
 * to but does not own. The style list is a cache of element pointers with captions, rebuilt after
 * additions, removals and moves, and the item numbers passed in are positions in that cache. Group
 * styles and range points share the random colour scheme, applied to child styles in one case and
 * to control points in the other. The single point dialog instead collects its choices in its own
 * fields and writes them to the point in Ok.
 */
#include "dialogs/StyleDialogs.h"

#include "core/USFormat.h"
#include "crs/Units.h"
#include "features/CustomFeatures.h"
#include "platform/os/Graphics.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "symbology/RangeControlPoints.h"
#include "symbology/Style.h"
#include "symbology/Symbol.h"

#include <map>

namespace tarvik {

// ---- style dialog ----

void TStyleDialogLogic::SetStyle(TNewStyle* Style) {
    FStyle = Style;
    Name = Style ? Style->GetName() : std::string();
    Refill();
}

// Numbers run per caption over both lists: an inherited pen followed by an own pen and an own fill
// gives "Inherited Pen 1", "Pen 2" and "Fill 1". Without a style the list stays empty.
void TStyleDialogLogic::Refill() {
    FItems.clear();
    if (!FStyle) return;
    std::map<std::string, int> Counters;
    auto AddItem = [&](TStyleElement* Element, bool Inherited) {
        const std::string Kind = Element->DesignCaption();
        const int Number = ++Counters[Kind];
        FItems.push_back({Element, (Inherited ? "Inherited " : "") + Kind + " " + std::to_string(Number)});
    };
    for (TStyleElement* Element : FStyle->InheritedElements()) AddItem(Element, true);
    for (TStyleElement* Element : FStyle->Elements()) AddItem(Element, false);
}

// Gives null for a position outside the list, such as -1, which turns Edit, Duplicate, Remove and
// Drop into no-ops on the elements.
TStyleElement* TStyleDialogLogic::ElementAt(int Item) const {
    return Item >= 0 && Item < static_cast<int>(FItems.size()) ? FItems[static_cast<size_t>(Item)].Element : nullptr;
}

// Needs a style to be set. The list is refilled whatever the outcome of the element's dialog, and
// the result is null when the style made no element.
TStyleElement* TStyleDialogLogic::Add(TStyleElementType Kind) {
    TStyleElement* Element = FStyle->StyleElements()->Add(Kind);
    if (Element) Element->PropertiesDlg();
    Refill();
    return Element;
}

void TStyleDialogLogic::Edit(int Item) {
    if (TStyleElement* Element = ElementAt(Item)) Element->PropertiesDlg();
}

void TStyleDialogLogic::Duplicate(int Item) {
    if (TStyleElement* Element = ElementAt(Item)) Element->Duplicate();
    Refill();
}

void TStyleDialogLogic::Remove(int Item) {
    if (TStyleElement* Element = ElementAt(Item)) Element->Delete();
    // The list still holds the pointer of the deleted element, so it has to be rebuilt before any
    // item is used again.
    Refill();
}

bool TStyleDialogLogic::CanDrop(int Item, int Target) const { return ElementAt(Item) && ElementAt(Target); }

void TStyleDialogLogic::Drop(int Item, int Target) {
    if (!CanDrop(Item, Target)) return;
    TStyleElement* Dragged = ElementAt(Item);
    // The position comes from the target element, not from its list row, because inherited
    // elements shift the rows of the style's own ones.
    Dragged->SetIndex(ElementAt(Target)->GetIndex());
    FStyle->Changed(Dragged->ClassInfo());
    Refill();
}

void TStyleDialogLogic::Ok() {
    FStyle->SetName(Trim(Name));
    FStyle->UpdateRange();
}

// ---- group styles ----

void TGroupStylesLogic::SetStyle(TNewStyle* Style) { FStyle = Style; }

void TGroupStylesLogic::SetFeature(TCustomFeature* Feature) {
    FeatureType = Feature->GetFeatureType();
    SetStyle(Feature->DefaultStyle());
}

// The group style itself takes one row, so three children give four rows; without a style there
// are none.
int TGroupStylesLogic::RowCount() const { return FStyle ? FStyle->ChildStyles()->Count() + 1 : 0; }

TNewStyle* TGroupStylesLogic::StyleAt(int Row) const {
    if (!FStyle || Row < 0 || Row >= RowCount()) return nullptr;
    return Row == 0 ? FStyle : FStyle->ChildStyles()->GetItem(Row - 1);
}

void TGroupStylesLogic::ApplyScheme(const TColourScheme& Scheme) {
    // Only the children are coloured. Row 0 is left out, and a style without children is left
    // alone.
    const int N = RowCount() - 1;
    if (N < 1) return;
    std::vector<int32_t> Red, Green, Blue;
    RandomDistantColours(Red, Green, Blue, N, Scheme.Lower, Scheme.Upper);
    for (int k = 0; k < N; ++k)
        FStyle->ChildStyles()->GetItem(k)->SetRangeColor(RGB(static_cast<uint8_t>(Red[size_t(k)]),
                                                             static_cast<uint8_t>(Green[size_t(k)]),
                                                             static_cast<uint8_t>(Blue[size_t(k)])));
}

// ---- range control points ----

void TRangeControlPointsLogic::SetStyleElement(TStyleElement* Element) {
    FElement = Element;
    IntervalText = std::to_string(Count());
}

int TRangeControlPointsLogic::Count() const { return FElement ? FElement->RangeControlPoints()->Count() : 0; }

TRangeControlPoint* TRangeControlPointsLogic::Point(int Row) const {
    return Row >= 0 && Row < Count() ? FElement->RangeControlPoints()->GetItem(Row) : nullptr;
}

// Only a symbol of the image type answers false; other elements, and no element at all, count as
// enabled. ApplyScheme therefore checks the count first.
bool TRangeControlPointsLogic::RandomEnabled() const {
    auto* Symbol = dynamic_cast<TSymbol*>(FElement);
    return !(Symbol && Symbol->SymbolType() == TSymbolType::stImage);
}

bool TRangeControlPointsLogic::Fixes(int Row) const {
    TRangeControlPoint* P = Point(Row);
    return P && (P->ColorControl() || P->SizeControl());
}

// Zero is accepted, negative numbers are not. An unchanged count does not set the Modified flag,
// and the text is always rewritten from the real count: "abc" with four points shows "4" again.
void TRangeControlPointsLogic::CommitIntervals(const std::string& Text) {
    int32_t N = 0;
    if (FElement && TryStrToInt(Trim(Text), N) && N >= 0) {
        TRangeControlPoints& Points = *FElement->RangeControlPoints();
        if (N != Points.Count()) {
            Points.SetCount(N);
            Points.SetModified(true);
        }
    }
    IntervalText = std::to_string(Count());
}

void TRangeControlPointsLogic::ApplyScheme(const TColourScheme& Scheme) {
    const int N = Count();
    if (N < 1 || !RandomEnabled()) return;
    std::vector<int32_t> Red, Green, Blue;
    RandomDistantColours(Red, Green, Blue, N, Scheme.Lower, Scheme.Upper);
    for (int i = 0; i < N; ++i) {
        TRangeControlPoint* P = Point(i);
        P->SetRangeColor(RGB(static_cast<uint8_t>(Red[size_t(i)]), static_cast<uint8_t>(Green[size_t(i)]),
                             static_cast<uint8_t>(Blue[size_t(i)])));
        // A range colour counts as fixed only with colour control on, so every point recoloured
        // here also reports true from Fixes.
        P->SetColorControl(true);
    }
    // Marked like any other edit, so an element dialog's OK passes the new colours on.
    FElement->RangeControlPoints()->SetModified(true);
}

void TRangeControlPointsLogic::PointEdited() {
    if (FElement) FElement->RangeControlPoints()->SetModified(true);
}

// ---- one point ----

void TRangeControlPointLogic::SetControlPoint(TRangeControlPoint* Point) {
    // Point must not be null. An element without a range unit, or no element, disables the size
    // but leaves SizeTicked as the point has it.
    FPoint = Point;
    TStyleElement* Element = Point->Element();
    TUnit* Unit = Element ? Element->RangeUnits() : nullptr;
    SizeEnabled = Unit != nullptr;
    UnitText = Unit ? Unit->Abbrev : std::string();
    Colour = Point->RangeColor();
    FSizeText = FloatToStr(Point->RangeSize());
    ColourTicked = Point->ColorControl();
    SizeTicked = Point->SizeControl();
}

void TRangeControlPointLogic::TypeSize(const std::string& Text) {
    // Kept exactly as typed, even when it is not yet a number; it is parsed in Ok.
    FSizeText = Text;
    SizeTicked = true;
}

void TRangeControlPointLogic::PickedColour(TColor Value) {
    Colour = Value;
    ColourTicked = true;
}

void TRangeControlPointLogic::Ok() {
    double Size = 0;
    // A ticked size counts only while the element has a unit. Otherwise the text is not parsed,
    // and size control is switched off below.
    const bool UseSize = SizeTicked && SizeEnabled;
    // This check has to stay ahead of the setters, since a throw between them would leave the
    // point partly changed.
    if (UseSize && !TryStrToFloatAny(Trim(FSizeText), Size))
        throw EConvertError("Size: '" + FSizeText + "' is not a valid floating point value");
    FPoint->SetColorControl(ColourTicked);
    // With the tick removed only the control is switched off; the point's stored colour is not
    // overwritten, and the same goes for the size below.
    if (ColourTicked) FPoint->SetRangeColor(Colour);
    FPoint->SetSizeControl(UseSize);
    if (UseSize) FPoint->SetRangeSize(Size);
}

}  // namespace tarvik
