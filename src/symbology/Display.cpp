#include "symbology/Display.h"

#include "drawing/MapView.h"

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

TDisplays::TDisplays(TMapObject* Parent) : TProjectObjects(Parent, ItemClassOf<TDisplay>()) {}

TMapView* TDisplays::View() const {
    if (auto* view = dynamic_cast<TMapView*>(Parent())) return view;
    if (auto* display = dynamic_cast<TDisplay*>(Parent())) return display->View();
    return nullptr;
}

}  // namespace tarvik
