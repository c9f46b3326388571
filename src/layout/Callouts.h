// Callouts: boxes with a content tied to an anchor point of the map, as a speech bubble or a
// framed box with a tether. A project keeps its callouts in one collection; each view keeps the
// ordered list of those it shows and stores it by id.
//
// The draw target places the callouts of its view around their anchors on every drawing
// (PixelPoint, PixelRect, Selected) and then draws them; a drag works on the placement of the
// last drawing and switches the callout to a user-placed box (OffsetType 9). Mouse positions are
// pixels of the draw target without its pixel origin, the space of PixelRect and PixelPoint.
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
#include <vector>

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
    // From another callout: every setting and the content, so a copy looks the same.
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

    // Drawn for print preview or print: selects which visibility flag applies.
    bool Preview = false;
    bool IsVisible() const { return Preview ? FPreviewVisible : FVisible; }
    // As for floating objects: the flag of the current mode and View's list (every view's for
    // null).
    void Show(TMapView* View);
    void Hide(TMapView* View, bool Remove);

    // When visible and placed (Selected): the frame at PixelRect moved by the target's pixel
    // offsets, pointing at PixelPoint, then the content inside the margin, clipped to it; the
    // canvas's state is restored also when the content raises.
    void Draw(TPage* Page, TDrawTarget* Target, TCanvas* Canvas);
    // The bubble, or the border with its tether; leaves in R the area for the content.
    void DrawFrame(TPage* Page, TDrawTarget* Target, TCanvas* Canvas, TRect& R);
    void DrawContent(TPage* Page, TDrawTarget* Target, TCanvas* Canvas, const TRect& DrawRect);
    // The dotted sizing outline and the circle round the anchor in inverting mode (only while
    // the target shows sizing frames): drawing it twice leaves the picture as it was.
    void DrawMargins(TDrawTarget* Target, TCanvas* Canvas);
    // The callout dialog; true on OK (false without the dialogs' library).
    bool GetProperties();

    // A press inside the placed box goes to the content (relative to the box's top left).
    virtual bool HandleMouseDown(TDrawTarget* PrimaryMap, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    virtual bool HandleMouseMove(TDrawTarget* PrimaryMap, TShiftState Shift, int32_t X, int32_t Y);
    virtual bool HandleMouseUp(TDrawTarget* PrimaryMap, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    // Inside the box less 2 pixels drags the box; within 5 pixels of the anchor on both axes
    // drags the anchor (both may start at once; the box wins when moving).
    virtual bool StartDrag(TDrawTarget* DrawTarget, int32_t X, int32_t Y);
    virtual void DoDrag(TDrawTarget* DrawTarget, TCanvas* Canvas, int32_t X, int32_t Y);
    virtual void EndDrag() { FDragBox = FDragAnchor = false; }
    virtual bool StartResize(TDrawTarget* DrawTarget, int32_t X, int32_t Y);
    virtual void DoResize(TDrawTarget* DrawTarget, TCanvas* Canvas, int32_t X, int32_t Y);
    virtual void EndResize() { Sizing = false; }
    // The map pop-up menu at (X, Y); false when the press is not on this callout.
    virtual bool Popup(TDrawTarget* DrawTarget, int32_t X, int32_t Y);
    // The content's GetContent; false without content.
    virtual bool GetContent();
    // The items of the map pop-up menu for DrawTarget.
    TLayoutMenu PopupMenuItems(TDrawTarget* DrawTarget);

    // ---- in the design tree (LayoutDesign.cpp) ----
    TTreeNode* MakeNode(TTreeNode* Parent) override;
    TListItem* MakeItem() override;
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
    bool DesignDblClick(const std::vector<TObject*>& List) override;
    void DesignDelete(const std::vector<TObject*>& List) override;
    // The popup's commands for the selected List, and the command of one of them.
    std::vector<std::string> DesignPopupItems(const std::vector<TObject*>& List);
    void DesignPopupCommand(const std::string& Item);

    // Written by the placement of the map's callouts on every drawing: whether a box was chosen,
    // the anchor and the box in pixels of the drawing area.
    bool Selected = false;
    TPoint PixelPoint{};
    TRect PixelRect{};
    // Mouse state.
    bool Dragging() const { return FDragBox || FDragAnchor; }
    bool DraggingBox() const { return FDragBox; }
    bool DraggingAnchor() const { return FDragAnchor; }
    int32_t DragXOffs = 0, DragYOffs = 0;
    bool Sizing = false;
    int32_t SizeMargin = 0;

private:
    // The user placed the box: its offset from the anchor in millimetres.
    void StoreUserOffset(TDrawTarget* Target);

    TContentSlot FContent{*this};
    bool FDragBox = false, FDragAnchor = false;
    bool FVisible = false, FPreviewVisible = false;
    double FAnchorX = 0, FAnchorY = 0, FOffset = 10.0, FOffsetX = 0, FOffsetY = 0, FWidth = 40.0, FHeight = 40.0;
    TPaperUnits FOffsetUnits = TPaperUnits::puMM, FSizeUnits = TPaperUnits::puMM, FFrameUnits = TPaperUnits::puMM;
    int32_t FOffsetType = 0, FStyle = 0, FFrame = 0;
    // A pale yellow, relative to the palette.
    TColor FFrameColor = KColorBlack, FFrameBkColor = 0x02D0FFFF;
    double FFrameThinWidth = 0.1, FFrameThickWidth = 0.4, FFrameSpacing = 0.4, FFrameRadius = 5.0, FMarginWidth = 4.0,
           FTetherWidth = 0.4;
};

class TCallouts : public TLayoutObjects<TCallout> {
    TARVIK_CLASS(TCallouts)
public:
    using TLayoutObjects::TLayoutObjects;
    static TCallouts* CreateMain(TProject* Project);
    // Add, the content of that class, a unique name ("Text 2", "Call-out 1" without content).
    TCallout* New(const std::string& ClassName);
    // The first callout named Name ignoring case, or null.
    TCallout* GetByName(const std::string& Name) const;

    // ---- in the design tree (LayoutDesign.cpp) ----
    // "New": a new callout without content named in place under the expanded node.
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
    std::vector<std::string> DesignPopupItems(const std::vector<TObject*>& List);
    void DesignPopupCommand(const std::string& Item);
    // Dropped as children: callouts of this project move here, those of another are copied.
    using TLayoutObjects::DragAccept;
    bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const override;
    void DragDrop(const std::vector<TObject*>& Source, bool AsChild) override;
};

using TCalloutsList = TViewObjectList<TCallout>;

// The callout dialog, installed by the dialogs' library.
using TCalloutPropertiesHook = bool (*)(TCallout* Callout);
void SetCalloutPropertiesHook(TCalloutPropertiesHook Hook);

// The design tree's "Delete" of the selected callouts: asks "Delete call-out "Name"?" for one,
// "Delete selected call-outs?" for several, and on Yes frees them. True when freed.
bool DesignDeleteCallouts(const std::vector<TCallout*>& Selected);

// Where the tether of a framed box Box leaves it towards Anchor (both in one pixel space):
// a side's middle, or Radius from a corner on the side facing the anchor more; the anchor
// itself when it lies inside the box.
TPoint CalloutTetherPoint(const TRect& Box, TPoint Anchor, int32_t Radius);
// The arrow-tethered box: the line from the box ends 2 x Tether short of Anchor, and the head
// is a triangle with its tip at Anchor and its side corners 4 x Tether from it.
struct TCalloutArrow {
    TPoint LineEnd;
    TPoint Head[3];
};
TCalloutArrow CalloutArrow(TPoint From, TPoint Anchor, int32_t Tether);

}  // namespace tarvik
