// Print frames: the layout of a printed page as a tree of rectangles. The root frame is the
// sheet less its margins; each frame carves its children out of its inside area by docking
// them to a side, letting one fill what is left or placing them freely, and may hold a content
// (layout/MapContent.h). A project keeps its frame sets in its PrintFrames collection; a view
// names its frame set by the root's id.
//
// DrawFrame measures and draws the tree on a page in one pass: a frame's offsets, size,
// border and margins give its content area; docked children are carved off that area in
// collection order (each taking its outside size plus one pixel), the content fills what is
// left, client children share that rest and free (alNone) children are placed in the whole
// content area. The rectangles of the last pass stay for FindAt.
//
// Stream form: Id, Name, Alignment, the four offsets, Width, Height, the four margins, the four
// frame codes, FrameColor, FrameBkColor, ThickWidth, ThinWidth, LineSpacing, RoundRadius,
// PrimaryMap, ChildFrames (a nested collection), ContentType, Content.
#pragma once

#include "layout/FloatingObjects.h"
#include "layout/MapContent.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

class TPrintFrames;
class TPrintFrame;

// The print-frame dialog and the print-frames dialog, installed by the dialogs' library.
using TPrintFramePropertiesHook = bool (*)(TPrintFrame* Frame, TDrawTarget* DrawTarget);
using TEditPrintFramesHook = void (*)(TPrintFrame* Root, TPrintFrame* Selected, TDrawTarget* DrawTarget);
void SetPrintFrameDialogHooks(TPrintFramePropertiesHook Properties, TEditPrintFramesHook EditFrames);

// How a frame takes its place in its parent's inside area.
TARVIK_ENUM(TAlign, alNone, alTop, alBottom, alLeft, alRight, alClient)

class TPrintFrame : public TProjectObject {
    TARVIK_CLASS(TPrintFrame)
public:
    using TProjectObject::TProjectObject;
    ~TPrintFrame() override;
    void InitDefaults() override;
    // From another frame: every setting, the whole tree of child frames and the content.
    void Assign(TObject* Source) override;
    TMapObjects* ChildObjects() const override;
    void ReleaseReferences() override;

    // The class name of the content; empty or "Page frame" for none. Naming the class the
    // content already has keeps it; another name frees the content first, so an unknown class
    // ("Class %s not found") leaves the frame without content.
    std::string ContentType() const { return FContent.ClassName(); }
    void SetContentType(const std::string& Value);
    TMapContent* Content() const { return FContent.Get(); }
    void SetContent(TMapContent* Value) { FContent.AssignSettings(Value); }

    TARVIK_LAYOUT_SETTING(TAlign, Alignment)
    // Millimetres between the rectangle the frame is given and its own area, per side.
    double LeftOffset() const { return FLeftOffset; }
    void SetLeftOffset(double Value) { SetLength(FLeftOffset, Value); }
    double TopOffset() const { return FTopOffset; }
    void SetTopOffset(double Value) { SetLength(FTopOffset, Value); }
    double RightOffset() const { return FRightOffset; }
    void SetRightOffset(double Value) { SetLength(FRightOffset, Value); }
    double BottomOffset() const { return FBottomOffset; }
    void SetBottomOffset(double Value) { SetLength(FBottomOffset, Value); }
    // Size in millimetres of the frame's area for alNone to alRight; 0 or less sets no limit.
    double Width() const { return FWidth; }
    void SetWidth(double Value) { SetLength(FWidth, Value); }
    double Height() const { return FHeight; }
    void SetHeight(double Value) { SetLength(FHeight, Value); }
    // Blank millimetres inside the border, per side.
    double LeftMargin() const { return FLeftMargin; }
    void SetLeftMargin(double Value) { SetLength(FLeftMargin, Value); }
    double TopMargin() const { return FTopMargin; }
    void SetTopMargin(double Value) { SetLength(FTopMargin, Value); }
    double RightMargin() const { return FRightMargin; }
    void SetRightMargin(double Value) { SetLength(FRightMargin, Value); }
    double BottomMargin() const { return FBottomMargin; }
    void SetBottomMargin(double Value) { SetLength(FBottomMargin, Value); }
    TARVIK_LAYOUT_SETTING(int32_t, LeftFrame)
    TARVIK_LAYOUT_SETTING(int32_t, TopFrame)
    TARVIK_LAYOUT_SETTING(int32_t, RightFrame)
    TARVIK_LAYOUT_SETTING(int32_t, BottomFrame)
    TARVIK_LAYOUT_SETTING(TColor, FrameColor)
    TARVIK_LAYOUT_SETTING(TColor, FrameBkColor)
    double ThickWidth() const { return FThickWidth; }
    void SetThickWidth(double Value) { SetLength(FThickWidth, Value); }
    double ThinWidth() const { return FThinWidth; }
    void SetThinWidth(double Value) { SetLength(FThinWidth, Value); }
    double LineSpacing() const { return FLineSpacing; }
    void SetLineSpacing(double Value) { SetLength(FLineSpacing, Value); }
    double RoundRadius() const { return FRoundRadius; }
    void SetRoundRadius(double Value) { SetLength(FRoundRadius, Value); }
    // At most one frame of a frame set holds the view's primary map: setting it clears it on
    // the root and every frame below. No change is signalled.
    bool PrimaryMap() const { return FPrimaryMap; }
    void SetPrimaryMap(bool Value);
    TPrintFrames* ChildFrames() const { return FChildFrames; }
    // Copies Value's frames into the frame's own children.
    void SetChildFrames(TPrintFrames* Value);
    // The topmost frame above this one (this one when its parent is no frame).
    TPrintFrame* RootFrame();

    // Set the four offsets, margins or border codes at once.
    void SetOffset(double Value);
    void SetMargin(double Value);
    void SetFrameType(int32_t Value);

    // Measures the frame inside DrawRect, draws border and background, lays out and draws the
    // children and draws the content (not with Calc). PrimaryMap is handed to the contents.
    void DrawFrame(TPage* Page, TDrawTarget* PrimaryMap, TCanvas* Canvas, const TRect& DrawRect, bool Calc);
    // The rectangle the frame was given at the last DrawFrame, and its content area.
    TRect OutsideRect{}, InsideRect{};
    // The innermost frame whose content area holds the point (Right and Bottom outside):
    // null when this frame's does not; else the first answer of the children, last first.
    TPrintFrame* FindAt(int32_t X, int32_t Y);
    // The contents' InvalidateMap, this frame's first, then the children's.
    void InvalidateMap();
    // The print-frame dialog on this frame; true on OK (false without the dialogs' hook).
    bool PropertiesDlg(TDrawTarget* DrawTarget);
    // A right press on a frame without a primary or inset map shows the frame's menu.
    bool HandleMouseDown(TDrawTarget* PrimaryMap, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    bool HandleMouseMove(TDrawTarget*, TShiftState, int32_t, int32_t) { return false; }
    bool HandleMouseUp(TDrawTarget*, TMouseButton, TShiftState, int32_t, int32_t) { return false; }
    // The items of the frame's menu for DrawTarget.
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
    // Under a frame's node its child frames, loaded on first expand.
    void LoadNodes(TTreeNode* Parent) override;
    void LoadItems() override;
    // Print frames are not dragged or resized with the mouse: the start calls answer false,
    // the others pass the call to the children and change nothing.
    bool StartDrag(TPage*, int32_t, int32_t) { return false; }
    bool StartResize(TPage*, int32_t, int32_t) { return false; }
    void DoDrag(TPage* Page, int32_t X, int32_t Y);
    void DoResize(TPage* Page, int32_t X, int32_t Y);
    void EndDrag();
    void EndResize();
    bool Dragging() const { return false; }
    bool Sizing() const { return false; }
    int32_t SizeMargin() const { return -1; }
    int32_t DragXOffs = 0, DragYOffs = 0;

    // Frames dropped in a tree of frames: as children onto a frame without content (not into
    // a frame inside one of them); as siblings, or onto a frame with content, where the parent
    // accepts them, placed at this frame's index. Frames of the same project move, others are
    // copied.
    using TProjectObject::DragAccept;
    bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const override;
    void DragDrop(const std::vector<TObject*>& Source, bool AsChild) override;

private:
    // A change of 1e-12 mm or less is no change.
    void SetLength(double& Field, double Value);
    void ClearPrimaryMap();

    TContentSlot FContent{*this};
    TAlign FAlignment = TAlign::alClient;
    double FLeftOffset = 0, FTopOffset = 0, FRightOffset = 0, FBottomOffset = 0, FWidth = 0, FHeight = 0;
    double FLeftMargin = 0, FTopMargin = 0, FRightMargin = 0, FBottomMargin = 0;
    int32_t FLeftFrame = 0, FTopFrame = 0, FRightFrame = 0, FBottomFrame = 0;
    TColor FFrameColor = KColorBlack, FFrameBkColor = KNoColor;
    double FThickWidth = 0.5, FThinWidth = 0.1, FLineSpacing = 0.3, FRoundRadius = 0;
    bool FPrimaryMap = false;
    TPrintFrames* FChildFrames = nullptr;
};

// The design tree's "Delete" of the selected frames: asks "Delete frame "Name"?" for one and
// "Delete selected frames ?" for several, and on Yes frees them. True when freed.
bool DesignDeletePrintFrames(const std::vector<TPrintFrame*>& Selected);

class TPrintFrames : public TLayoutObjects<TPrintFrame> {
    TARVIK_CLASS(TPrintFrames)
public:
    using TLayoutObjects::TLayoutObjects;
    static TPrintFrames* CreateMain(TProject* Project);
    // The children of a frame.
    static TPrintFrames* CreateChild(TPrintFrame* Parent);
    // A new frame named "New frame".
    TPrintFrame* Add();
    // ---- in the design tree (LayoutDesign.cpp) ----
    // "New": a new frame named in place under the expanded node.
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
    std::vector<std::string> DesignPopupItems(const std::vector<TObject*>& List);
    void DesignPopupCommand(const std::string& Item);
    // Any print frames are taken in at the end, moved within the project, copied from another.
    using TLayoutObjects::DragAccept;
    bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const override;
    void DragDrop(const std::vector<TObject*>& Source, bool AsChild) override;
};

}  // namespace tarvik
