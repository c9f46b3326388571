#include "drawing/MapView.h"

namespace tarvik {

TARVIK_REGISTER_CLASS(TMapView, TProjectObject) {
    c.Property("Name", &TMapView::GetName, &TMapView::SetName);
}
TARVIK_REGISTER_CLASS(TMapViews, TProjectObjects) {}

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
