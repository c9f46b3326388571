#include "layout/FloatingObjects.h"

#include "drawing/MapView.h"
#include "layout/Callouts.h"
#include "platform/rtl/PropertyCopy.h"
#include "project/Project.h"

namespace tarvik {

TARVIK_REGISTER_CLASS(TFloatingObject, TProjectObject) {
    using T = TFloatingObject;
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    c.Property("Name", &TMapObject::GetName, &TMapObject::SetName);
    c.Property("Visible", &T::Visible, &T::SetVisible);
    // Before Content: reading makes the content that the next properties fill.
    c.Property("ContentClass", &T::ContentClass, &T::SetContentClass);
    c.Property("Content", &T::Content, &T::SetContent);
    c.Property("PreviewVisible", &T::PreviewVisible, &T::SetPreviewVisible);
    c.Property("DrawXOffset", &T::DrawXOffset, &T::SetDrawXOffset);
    c.Property("DrawXOffsetType", &T::DrawXOffsetType, &T::SetDrawXOffsetType);
    c.Property("DrawYOffset", &T::DrawYOffset, &T::SetDrawYOffset);
    c.Property("DrawYOffsetType", &T::DrawYOffsetType, &T::SetDrawYOffsetType);
    c.Property("DrawWidth", &T::DrawWidth, &T::SetDrawWidth);
    c.Property("DrawWidthType", &T::DrawWidthType, &T::SetDrawWidthType);
    c.Property("DrawHeight", &T::DrawHeight, &T::SetDrawHeight);
    c.Property("DrawHeightType", &T::DrawHeightType, &T::SetDrawHeightType);
    c.Property("LeftFrame", &T::LeftFrame, &T::SetLeftFrame);
    c.Property("TopFrame", &T::TopFrame, &T::SetTopFrame);
    c.Property("RightFrame", &T::RightFrame, &T::SetRightFrame);
    c.Property("BottomFrame", &T::BottomFrame, &T::SetBottomFrame);
    c.Property("FrameColor", &T::FrameColor, &T::SetFrameColor).Type(ColorTypeInfo());
    c.Property("FrameBkColor", &T::FrameBkColor, &T::SetFrameBkColor).Type(ColorTypeInfo());
    c.Property("FrameUnits", &T::FrameUnits, &T::SetFrameUnits);
    c.Property("FrameThinWidth", &T::FrameThinWidth, &T::SetFrameThinWidth);
    c.Property("FrameThickWidth", &T::FrameThickWidth, &T::SetFrameThickWidth);
    c.Property("FrameSpacing", &T::FrameSpacing, &T::SetFrameSpacing);
    c.Property("FrameRadius", &T::FrameRadius, &T::SetFrameRadius);
    c.Property("MarginWidth", &T::MarginWidth, &T::SetMarginWidth);
}
TARVIK_REGISTER_CLASS(TFloatingObjects, TProjectObjects) {}

namespace {

// Takes Item out of the list List(view) of every view below Views.
template <typename T, typename L>
void ForgetInViews(TMapViews* Views, const T* Item, L List) {
    for (int i = 0; i < Views->Count(); ++i) {
        TMapView* view = Views->GetItem(i);
        List(*view).Remove(Item);
        ForgetInViews(view->ChildViews(), Item, List);
    }
}

// The views go before the layout objects when a project is emptied or destroyed; a list still
// holding a freed object would point nowhere.
template <typename T, typename L>
void ForgetInProjectViews(const T* Item, TProject* Project, L List) {
    if (Project && !Project->Destroying() && Project->Views()) ForgetInViews(Project->Views(), Item, List);
}

}  // namespace

void RemoveFromViews(TFloatingObject* Item) {
    ForgetInProjectViews(Item, Item->Project(), [](TMapView& View) -> TFloatingObjectsList& { return View.FloatingObjects(); });
}

void RemoveFromViews(TCallout* Item) {
    ForgetInProjectViews(Item, Item->Project(), [](TMapView& View) -> TCalloutsList& { return View.Callouts(); });
}

TFloatingObject::~TFloatingObject() { RemoveFromViews(this); }

void TFloatingObject::InitDefaults() {
    TProjectObject::InitDefaults();
    DesignAdd();
}

void TFloatingObject::Assign(TObject* Source) {
    if (!dynamic_cast<TFloatingObject*>(Source)) {
        TProjectObject::Assign(Source);
        return;
    }
    // The content class comes before the content, whose settings are then copied.
    AssignPublishedProperties(*this, *Source, {"Id", "FrameUnits"});
}

void TFloatingObject::SetContentClass(const std::string& Value) {
    if (Value.empty()) return;
    FContent.Create(Value);
    Changed(ClassInfo());
}

void TFloatingObject::SetFrame(int32_t Value) {
    SetLeftFrame(Value);
    SetTopFrame(Value);
    SetRightFrame(Value);
    SetBottomFrame(Value);
}

TFloatingObjects* TFloatingObjects::CreateMain(TProject* Project) {
    return Construct<TFloatingObjects>(Project, ItemClassOf<TFloatingObject>());
}

}  // namespace tarvik
