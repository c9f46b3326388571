// A linked table's links to a view and a display. The table keeps only their ids (a deleted view
// or display is never held); they are resolved here, among the project's views, where views and
// displays are known.
#include "features/MapTable.h"

#include "drawing/MapView.h"
#include "project/Project.h"
#include "symbology/Display.h"

namespace tarvik {

TMapView* TMapTable::LinkedView() const {
    if (FLinkedViewId <= 0 || !Project() || !Project()->Views()) return nullptr;
    return Project()->Views()->GetById(FLinkedViewId);
}

void TMapTable::SetLinkedView(TMapView* Value) { FLinkedViewId = Value ? Value->GetId() : -1; }

TDisplay* TMapTable::LinkedDisplay() const {
    if (FLinkedDisplayId <= 0 || !Project() || !Project()->Views()) return nullptr;
    TMapViews* views = Project()->Views();
    for (int i = 0; i < views->Count(); ++i)
        if (TDisplay* display = views->GetItem(i)->GetDisplayById(FLinkedDisplayId)) return display;
    return nullptr;
}

void TMapTable::SetLinkedDisplay(TDisplay* Value) {
    if (!Value) {
        FLinkedDisplayId = -1;
        return;
    }
    SetLinkedView(Value->View());
    SetLinkedFeature(Value->GeoFeature());
    FLinkedDisplayId = Value->GetId();
}

void TMapTable::AssignLinkedViewAndDisplay(TMapTable& Source) {
    TMapViews* views = Project() ? Project()->Views() : nullptr;
    TMapView* view = Source.LinkedView();
    SetLinkedView(view && views ? views->GetByName(view->GetName()) : nullptr);
    TDisplay* display = Source.LinkedDisplay();
    TMapView* own = LinkedView();
    TDisplay* ownDisplay = display && own ? own->GetDisplayByName(display->GetName()) : nullptr;
    FLinkedDisplayId = ownDisplay ? ownDisplay->GetId() : -1;
}

}  // namespace tarvik
