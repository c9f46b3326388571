#include "drawing/MapView.h"

#include "symbology/Display.h"

namespace tarvik {

TARVIK_REGISTER_CLASS(TMapView, TProjectObject) {
    c.Property("Name", &TMapView::GetName, &TMapView::SetName);
    c.Property("Displays", &TMapView::Displays);
}
TARVIK_REGISTER_CLASS(TMapViews, TProjectObjects) {}

TMapView::~TMapView() {
    if (FDisplays) FDisplays->Free();
}

void TMapView::InitDefaults() {
    TProjectObject::InitDefaults();
    FDisplays = Construct<TDisplays>(static_cast<TMapObject*>(this));
}

TMapObjects* TMapView::ChildObjects2() const { return FDisplays; }

TDRect TMapView::GetViewExtent(TDrawTarget*) const { return FExtent; }

void TMapView::Redraw() {
    if (OnRedraw) OnRedraw(this);
}

TMapView* TMapViews::GetByName(const std::string& Name) const {
    return static_cast<TMapView*>(TMapObjects::GetByName(Name));
}

TMapViews* NewProjectViews(TProject* Project) {
    auto* views = Construct<TMapViews>(Project, ItemClassOf<TMapView>());
    return views;
}

}  // namespace tarvik
