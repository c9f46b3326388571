#include "symbology/Display.h"

#include "drawing/MapView.h"
#include "symbology/Style.h"

namespace tarvik {

TARVIK_REGISTER_CLASS(TDisplay, TProjectObject) {
    c.Property("Name", &TDisplay::GetName, &TDisplay::SetName);
    c.Property("ChildDisplays", &TDisplay::ChildDisplays);
}
TARVIK_REGISTER_CLASS(TDisplays, TProjectObjects) {}

TDisplay::~TDisplay() {
    if (FChildDisplays) FChildDisplays->Free();
}

void TDisplay::InitDefaults() {
    TProjectObject::InitDefaults();
    FChildDisplays = Construct<TDisplays>(static_cast<TMapObject*>(this));
}

TMapView* TDisplay::View() const {
    auto* displays = dynamic_cast<TDisplays*>(GetCollection());
    return displays ? displays->View() : nullptr;
}

TMapObjects* TDisplay::ChildObjects() const { return FChildDisplays; }

void TDisplay::DrawPolylines(TDrawTarget& DrawTarget, const TPoint* Points, const int32_t* Parts,
                             int32_t PartCount, int32_t Priority) {
    if (FNewStyle) FNewStyle->DrawPolylines(DrawTarget, Points, Parts, PartCount, Priority);
}

void TDisplay::DrawPolygons(TDrawTarget& DrawTarget, const TPoint* Points, const int32_t* Parts, int32_t PartCount) {
    if (FNewStyle) FNewStyle->DrawPolygons(DrawTarget, Points, Parts, PartCount);
}

void TDisplay::DrawFills(TDrawTarget& DrawTarget, const TPoint* Points, const int32_t* Parts, int32_t PartCount) {
    if (FNewStyle) FNewStyle->DrawFills(DrawTarget, Points, Parts, PartCount);
}

void TDisplay::DrawSymbols(TDrawTarget& DrawTarget, const TPoint* Points, const float* Angles, int32_t PointCount) {
    if (FNewStyle) FNewStyle->DrawSymbols(DrawTarget, Points, Angles, PointCount);
}

void TDisplay::DrawText(TDrawTarget& DrawTarget, const TPoint* Points, const float* Angles, TStrings& Text,
                        int32_t PointCount, bool LabelText) {
    if (FNewStyle) FNewStyle->DrawText(DrawTarget, Points, Angles, Text, PointCount, LabelText);
}

TDisplays::TDisplays(TMapObject* Parent) : TProjectObjects(Parent, ItemClassOf<TDisplay>()) {}

TMapView* TDisplays::View() const {
    if (auto* view = dynamic_cast<TMapView*>(Parent())) return view;
    if (auto* display = dynamic_cast<TDisplay*>(Parent())) return display->View();
    return nullptr;
}

}  // namespace tarvik
