#include "drawing/ZoomStates.h"

#include "drawing/MapView.h"
#include "platform/rtl/PropertyCopy.h"
#include "project/Project.h"

namespace tarvik {

TARVIK_REGISTER_CLASS(TZoomState, TProjectObject) {
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    c.Property("Name", &TMapObject::GetName, &TMapObject::SetName);
    c.Property("ViewId", &TZoomState::ViewId, &TZoomState::SetViewId);
    c.Property("LimitView", &TZoomState::LimitView, &TZoomState::SetLimitView);
    c.Property("Scale", &TZoomState::Scale, &TZoomState::SetScale);
    c.Property("Width", &TZoomState::Width, &TZoomState::SetWidth);
    c.Property("Height", &TZoomState::Height, &TZoomState::SetHeight);
    c.Property("X", &TZoomState::X, &TZoomState::SetX);
    c.Property("Y", &TZoomState::Y, &TZoomState::SetY);
    c.Property("UseScale", &TZoomState::UseScale, &TZoomState::SetUseScale);
    c.Property("ScaleOnly", &TZoomState::ScaleOnly, &TZoomState::SetScaleOnly);
    c.Property("IsGroup", &TZoomState::IsGroup, &TZoomState::SetIsGroup);
    c.Property("ChildStates", &TZoomState::ChildStates, &TZoomState::SetChildStates);
}
TARVIK_REGISTER_CLASS(TZoomStates, TProjectObjects) {}

// ---- TZoomState -----------------------------------------------------------------------------

TZoomState::~TZoomState() {
    if (FChildStates) FChildStates->Free();
    SetView(nullptr);
}

void TZoomState::InitDefaults() {
    TProjectObject::InitDefaults();
    FChildStates = TZoomStates::CreateChild(this);
    FUseScale = true;
    DesignAdd();
}

TMapObjects* TZoomState::ChildObjects() const { return FChildStates; }

void TZoomState::ReleaseReferences() {
    FChildStates->Clear();
    SetView(nullptr);
}

void TZoomState::Assign(TObject* Source) {
    if (!dynamic_cast<TZoomState*>(Source)) {
        TProjectObject::Assign(Source);
        return;
    }
    // The view of the same id in this state's project; UseScale as read; copies of the members.
    AssignPublishedProperties(*this, *Source, {"Id"});
}

void TZoomState::SetView(TMapView* Value) {
    if (Value == FView) return;
    if (Value) Value->Reference();
    if (TMapView* old = FView) {
        FView = nullptr;
        old->Release();
    }
    FView = Value;
}

int32_t TZoomState::ViewId() const { return FView ? FView->GetId() : -1; }

void TZoomState::SetViewId(int32_t Value) {
    SetView(Project() && Value != -1 ? Project()->Views()->GetById(Value) : nullptr);
}

void TZoomState::SetChildStates(TZoomStates* Value) {
    if (Value && Value != FChildStates) FChildStates->Assign(Value);
}

TDRect TZoomState::VisibleRect() const {
    TDRect r;
    r.Left = FX - FWidth / 2;
    r.Top = FY - FHeight / 2;
    r.Right = r.Left + FWidth;
    r.Bottom = r.Top + FHeight;
    return r;
}

void TZoomState::SetVisibleRect(const TDRect& Value) {
    FX = (Value.Left + Value.Right) / 2;
    FY = (Value.Top + Value.Bottom) / 2;
    FWidth = Value.Right - Value.Left;
    FHeight = Value.Bottom - Value.Top;
}

// ---- TZoomStates ----------------------------------------------------------------------------

TZoomStates* TZoomStates::CreateMain(TProject* Project) {
    return Construct<TZoomStates>(Project, ItemClassOf<TZoomState>());
}

TZoomStates* TZoomStates::CreateChild(TZoomState* Parent) {
    return Construct<TZoomStates>(static_cast<TMapObject*>(Parent), ItemClassOf<TZoomState>());
}

// ---- TZoomHistory ---------------------------------------------------------------------------

void TZoomHistory::Push(const TZoomStateRecord& State) {
    if (Locked()) return;
    FItems.push_back(State);
    while (static_cast<int>(FItems.size()) > MaxCount) FItems.pop_front();
}

bool TZoomHistory::Pop(TZoomStateRecord& State) {
    if (FItems.empty()) return false;
    State = FItems.back();
    FItems.pop_back();
    return true;
}

}  // namespace tarvik
