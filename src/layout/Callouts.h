// Callouts: boxes with a content tied to an anchor point of the map, as a speech bubble or a
// framed box with a tether. A project keeps its callouts in one collection; each view keeps the
// ordered list of those it shows and stores it by id.
//
// Here they hold their settings, read and written with the project; placement around the
// anchor, drawing, dragging and their dialog belong to the page layout's drawing.
//
// Stream form: Id, Name, Visible, ContentClass, Content, PreviewVisible, AnchorX, AnchorY,
// Offset, OffsetX, OffsetY, OffsetUnits, OffsetType, Width, Height, SizeUnits, Style, Frame,
// FrameUnits, FrameColor, FrameBkColor, FrameThinWidth, FrameThickWidth, FrameSpacing,
// FrameRadius, MarginWidth, TetherWidth.
#pragma once

#include "layout/FloatingObjects.h"
#include "layout/MapContent.h"

#include <cstdint>
#include <string>

namespace tarvik {

class TCallout : public TProjectObject {
    TARVIK_CLASS(TCallout)
public:
    using TProjectObject::TProjectObject;
    // Leaves every view's list (unless the project itself goes), then frees the content.
    ~TCallout() override;
    void InitDefaults() override;
    // Free leaves every view's list at once.
    void ReleaseReferences() override;
    // From another callout: everything but Style, Frame and FrameUnits.
    void Assign(TObject* Source) override;

    // As for floating objects, except that naming the class the content already has keeps it.
    std::string ContentClass() const { return FContent.ClassName(); }
    void SetContentClass(const std::string& Value);
    TMapContent* Content() const { return FContent.Get(); }
    void SetContent(TMapContent* Value) { FContent.AssignSettings(Value); }

    TARVIK_LAYOUT_SETTING(bool, Visible)
    TARVIK_LAYOUT_SETTING(bool, PreviewVisible)
    // The anchor, in map coordinates of the project.
    TARVIK_LAYOUT_SETTING(double, AnchorX)
    TARVIK_LAYOUT_SETTING(double, AnchorY)
    // Distance between anchor and box for the automatic positions, in OffsetUnits.
    TARVIK_LAYOUT_SETTING(double, Offset)
    // For OffsetType 9: the box's top left corner relative to the anchor, in OffsetUnits.
    TARVIK_LAYOUT_SETTING(double, OffsetX)
    TARVIK_LAYOUT_SETTING(double, OffsetY)
    TARVIK_LAYOUT_SETTING(TPaperUnits, OffsetUnits)
    // 0 automatic, 1 to 8 one fixed position around the anchor, 9 placed by the user.
    TARVIK_LAYOUT_SETTING(int32_t, OffsetType)
    TARVIK_LAYOUT_SETTING(double, Width)
    TARVIK_LAYOUT_SETTING(double, Height)
    TARVIK_LAYOUT_SETTING(TPaperUnits, SizeUnits)
    // 0 speech bubble, 1 tethered box, 2 arrow-tethered box.
    TARVIK_LAYOUT_SETTING(int32_t, Style)
    TARVIK_LAYOUT_SETTING(int32_t, Frame)
    TARVIK_LAYOUT_SETTING(TPaperUnits, FrameUnits)
    TARVIK_LAYOUT_SETTING(TColor, FrameColor)
    TARVIK_LAYOUT_SETTING(TColor, FrameBkColor)
    TARVIK_LAYOUT_SETTING(double, FrameThinWidth)
    TARVIK_LAYOUT_SETTING(double, FrameThickWidth)
    TARVIK_LAYOUT_SETTING(double, FrameSpacing)
    TARVIK_LAYOUT_SETTING(double, FrameRadius)
    TARVIK_LAYOUT_SETTING(double, MarginWidth)
    TARVIK_LAYOUT_SETTING(double, TetherWidth)

    // When visible and placed (Selected): the frame at PixelRect moved by the target's pixel
    // offsets, pointing at PixelPoint, then the content inside the margin, clipped to it.
    void Draw(TPage* Page, TDrawTarget* Target, TCanvas* Canvas);

    // Written by the placement of the map's callouts on every drawing: whether a box was chosen,
    // the anchor and the box in pixels of the drawing area.
    bool Selected = false;
    TPoint PixelPoint{};
    TRect PixelRect{};

private:
    TContentSlot FContent{*this};
    bool FVisible = false, FPreviewVisible = false;
    double FAnchorX = 0, FAnchorY = 0, FOffset = 10.0, FOffsetX = 0, FOffsetY = 0, FWidth = 40.0, FHeight = 40.0;
    TPaperUnits FOffsetUnits = TPaperUnits::puMM, FSizeUnits = TPaperUnits::puMM, FFrameUnits = TPaperUnits::puMM;
    int32_t FOffsetType = 0, FStyle = 0, FFrame = 0;
    // A pale yellow, relative to the palette.
    TColor FFrameColor = KColorBlack, FFrameBkColor = 0x02D0FFFF;
    double FFrameThinWidth = 0.1, FFrameThickWidth = 0.4, FFrameSpacing = 0.4, FFrameRadius = 5.0,
           FMarginWidth = 4.0, FTetherWidth = 0.4;
};

class TCallouts : public TLayoutObjects<TCallout> {
    TARVIK_CLASS(TCallouts)
public:
    using TLayoutObjects::TLayoutObjects;
    static TCallouts* CreateMain(TProject* Project);
};

using TCalloutsList = TViewObjectList<TCallout>;

}  // namespace tarvik
