#include "layout/Callouts.h"

#include "drawing/DrawTarget.h"
#include "layout/Page.h"
#include "platform/os/Graphics.h"
#include "platform/rtl/PropertyCopy.h"

#include <algorithm>

namespace tarvik {

TARVIK_REGISTER_CLASS(TCallout, TProjectObject) {
    using T = TCallout;
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    c.Property("Name", &TMapObject::GetName, &TMapObject::SetName);
    c.Property("Visible", &T::Visible, &T::SetVisible);
    // Before Content: reading makes the content that the next properties fill.
    c.Property("ContentClass", &T::ContentClass, &T::SetContentClass);
    c.Property("Content", &T::Content, &T::SetContent);
    c.Property("PreviewVisible", &T::PreviewVisible, &T::SetPreviewVisible);
    c.Property("AnchorX", &T::AnchorX, &T::SetAnchorX);
    c.Property("AnchorY", &T::AnchorY, &T::SetAnchorY);
    c.Property("Offset", &T::Offset, &T::SetOffset);
    c.Property("OffsetX", &T::OffsetX, &T::SetOffsetX);
    c.Property("OffsetY", &T::OffsetY, &T::SetOffsetY);
    c.Property("OffsetUnits", &T::OffsetUnits, &T::SetOffsetUnits);
    c.Property("OffsetType", &T::OffsetType, &T::SetOffsetType);
    c.Property("Width", &T::Width, &T::SetWidth);
    c.Property("Height", &T::Height, &T::SetHeight);
    c.Property("SizeUnits", &T::SizeUnits, &T::SetSizeUnits);
    c.Property("Style", &T::Style, &T::SetStyle);
    c.Property("Frame", &T::Frame, &T::SetFrame);
    c.Property("FrameUnits", &T::FrameUnits, &T::SetFrameUnits);
    c.Property("FrameColor", &T::FrameColor, &T::SetFrameColor).Type(ColorTypeInfo());
    c.Property("FrameBkColor", &T::FrameBkColor, &T::SetFrameBkColor).Type(ColorTypeInfo());
    c.Property("FrameThinWidth", &T::FrameThinWidth, &T::SetFrameThinWidth);
    c.Property("FrameThickWidth", &T::FrameThickWidth, &T::SetFrameThickWidth);
    c.Property("FrameSpacing", &T::FrameSpacing, &T::SetFrameSpacing);
    c.Property("FrameRadius", &T::FrameRadius, &T::SetFrameRadius);
    c.Property("MarginWidth", &T::MarginWidth, &T::SetMarginWidth);
    c.Property("TetherWidth", &T::TetherWidth, &T::SetTetherWidth);
}
TARVIK_REGISTER_CLASS(TCallouts, TProjectObjects) {}

TCallout::~TCallout() { RemoveFromViews(this, false); }

void TCallout::InitDefaults() {
    TProjectObject::InitDefaults();
    DesignAdd();
}

void TCallout::Assign(TObject* Source) {
    if (!dynamic_cast<TCallout*>(Source)) {
        TProjectObject::Assign(Source);
        return;
    }
    AssignPublishedProperties(*this, *Source, {"Id", "Style", "Frame", "FrameUnits"});
}

void TCallout::SetContentClass(const std::string& Value) {
    if (FContent.SetClassName(Value, ccrCallout)) Changed(ClassInfo());
}

void TCallout::ReleaseReferences() { RemoveFromViews(this, true); }

void TCallout::Draw(TPage* Page, TDrawTarget* Target, TCanvas* Canvas) {
    const bool preview = Page && (Page->Printing || Page->Previewing());
    if (!(preview ? FPreviewVisible : FVisible) || !Selected || !Target || !Canvas) return;
    const TDrawContext dc = Target->DrawContext();
    const int32_t dx = Target->PiXOffset(), dy = Target->PiYOffset();
    TRect r{PixelRect.Left + dx, PixelRect.Top + dy, PixelRect.Right + dx, PixelRect.Bottom + dy};
    if (IsEmptyRect(r)) return;
    // The speech bubble; the framed box styles with their tethers come with the page layout's
    // frames.
    if (FStyle == 0) {
        TCanvasStateGuard guard(Canvas);
        const int32_t thin = FFrameThinWidth == 0 ? 0 : std::max(1, dc.ToPixels(FFrameUnits, FFrameThinWidth));
        DrawBubble(Canvas, TPoint{PixelPoint.X + dx, PixelPoint.Y + dy}, r, FFrameColor, FFrameBkColor, thin,
                   dc.ToPixels(FFrameUnits, FFrameRadius));
    }
    const int32_t margin = dc.ToPixels(FFrameUnits, FMarginWidth);
    r = TRect{r.Left + margin, r.Top + margin, r.Right - margin, r.Bottom - margin};
    DrawLayoutContent(Content(), Page, Target, Canvas, r);
}

TCallouts* TCallouts::CreateMain(TProject* Project) { return Construct<TCallouts>(Project, ItemClassOf<TCallout>()); }

}  // namespace tarvik
