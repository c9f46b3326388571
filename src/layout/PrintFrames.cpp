#include "layout/PrintFrames.h"

#include "platform/rtl/PropertyCopy.h"

#include <cmath>

namespace tarvik {

TARVIK_REGISTER_CLASS(TPrintFrame, TProjectObject) {
    using T = TPrintFrame;
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    c.Property("Name", &TMapObject::GetName, &TMapObject::SetName);
    c.Property("Alignment", &T::Alignment, &T::SetAlignment);
    c.Property("LeftOffset", &T::LeftOffset, &T::SetLeftOffset);
    c.Property("TopOffset", &T::TopOffset, &T::SetTopOffset);
    c.Property("RightOffset", &T::RightOffset, &T::SetRightOffset);
    c.Property("BottomOffset", &T::BottomOffset, &T::SetBottomOffset);
    c.Property("Width", &T::Width, &T::SetWidth);
    c.Property("Height", &T::Height, &T::SetHeight);
    c.Property("LeftMargin", &T::LeftMargin, &T::SetLeftMargin);
    c.Property("TopMargin", &T::TopMargin, &T::SetTopMargin);
    c.Property("RightMargin", &T::RightMargin, &T::SetRightMargin);
    c.Property("BottomMargin", &T::BottomMargin, &T::SetBottomMargin);
    c.Property("LeftFrame", &T::LeftFrame, &T::SetLeftFrame);
    c.Property("TopFrame", &T::TopFrame, &T::SetTopFrame);
    c.Property("RightFrame", &T::RightFrame, &T::SetRightFrame);
    c.Property("BottomFrame", &T::BottomFrame, &T::SetBottomFrame);
    c.Property("FrameColor", &T::FrameColor, &T::SetFrameColor).Type(ColorTypeInfo());
    c.Property("FrameBkColor", &T::FrameBkColor, &T::SetFrameBkColor).Type(ColorTypeInfo());
    c.Property("ThickWidth", &T::ThickWidth, &T::SetThickWidth);
    c.Property("ThinWidth", &T::ThinWidth, &T::SetThinWidth);
    c.Property("LineSpacing", &T::LineSpacing, &T::SetLineSpacing);
    c.Property("RoundRadius", &T::RoundRadius, &T::SetRoundRadius);
    c.Property("PrimaryMap", &T::PrimaryMap, &T::SetPrimaryMap);
    c.Property("ChildFrames", &T::ChildFrames, &T::SetChildFrames);
    // Before Content: reading makes the content that the next properties fill.
    c.Property("ContentType", &T::ContentType, &T::SetContentType);
    c.Property("Content", &T::Content, &T::SetContent);
}
TARVIK_REGISTER_CLASS(TPrintFrames, TProjectObjects) {}

TPrintFrame::~TPrintFrame() {
    if (FChildFrames) FChildFrames->Free();
}

void TPrintFrame::InitDefaults() {
    TProjectObject::InitDefaults();
    FChildFrames = TPrintFrames::CreateChild(this);
    DesignAdd();
}

TMapObjects* TPrintFrame::ChildObjects() const { return FChildFrames; }

void TPrintFrame::ReleaseReferences() { FChildFrames->Clear(); }

void TPrintFrame::Assign(TObject* Source) {
    if (!dynamic_cast<TPrintFrame*>(Source)) {
        TProjectObject::Assign(Source);
        return;
    }
    // The whole tree of child frames, then the content type before the content's settings.
    AssignPublishedProperties(*this, *Source, {"Id"});
}

void TPrintFrame::SetLength(double& Field, double Value) {
    if (std::fabs(Field - Value) <= 1e-12) return;
    Field = Value;
    Changed(ClassInfo());
}

void TPrintFrame::SetContentType(const std::string& Value) {
    if (Value == ContentType()) return;
    FContent.Clear();
    if (!Value.empty() && Value != "Page frame") FContent.Create(Value);
    Changed(ClassInfo());
}

void TPrintFrame::ClearPrimaryMap() {
    FPrimaryMap = false;
    for (int i = 0; i < FChildFrames->Count(); ++i) FChildFrames->GetItem(i)->ClearPrimaryMap();
}

void TPrintFrame::SetPrimaryMap(bool Value) {
    if (Value) RootFrame()->ClearPrimaryMap();
    FPrimaryMap = Value;
}

void TPrintFrame::SetChildFrames(TPrintFrames* Value) {
    if (Value && Value != FChildFrames) FChildFrames->Assign(Value);
}

TPrintFrame* TPrintFrame::RootFrame() {
    TPrintFrame* frame = this;
    while (auto* up = dynamic_cast<TPrintFrame*>(frame->GetCollection() ? MapParentOf(frame->GetCollection()) : nullptr))
        frame = up;
    return frame;
}

TPrintFrames* TPrintFrames::CreateMain(TProject* Project) {
    return Construct<TPrintFrames>(Project, ItemClassOf<TPrintFrame>());
}

TPrintFrames* TPrintFrames::CreateChild(TPrintFrame* Parent) {
    return Construct<TPrintFrames>(static_cast<TMapObject*>(Parent), ItemClassOf<TPrintFrame>());
}

TPrintFrame* TPrintFrames::Add() {
    TPrintFrame* frame = TLayoutObjects::Add();
    frame->SetName("New frame");
    return frame;
}

}  // namespace tarvik
