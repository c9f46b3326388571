// Floating objects: framed boxes a view shows over its map (a legend, a scale bar, a text ...),
// placed relative to the edges or the centre of the drawing surface. The box shows a content
// (layout/MapContent.h) made from the class name in ContentClass. A project keeps all its
// floating objects in one collection; each view keeps the ordered list of those it shows and
// stores it by id.
//
// Placement: each axis has a distance with a placement code and a size with a size code, in
// millimetres of the drawing surface (or pixels, or percent of the surface's extent), and the
// box is kept inside the surface and at least 2 mm long (GetBoundsRect). Dragging and resizing
// re-anchor the box to the nearest side or the centre, so it keeps its place when the surface
// changes size.
//
// Stream form: Id, Name, Visible, ContentClass, Content (the content's own properties),
// PreviewVisible, the four placement and size values with their codes, the four frame codes,
// FrameColor, FrameBkColor, FrameUnits and the frame's widths, radius and margin. ContentClass
// comes before Content, so reading creates the content before filling it.
#pragma once

#include "layout/MapContent.h"
#include "project/ProjectObject.h"

#include "platform/rtl/Types.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

class TMapView;
class TFloatingObject;
class TPage;
class TDrawTarget;
class TCanvas;
struct TDRect;

// An item of a layout object's pop-up menu on the map: a caption, its action or sub-items.
struct TLayoutMenuItem {
    std::string Caption;
    std::function<void()> Action;
    std::vector<TLayoutMenuItem> Items;
    bool Default = false;
    bool Checked = false;
};
using TLayoutMenu = std::vector<TLayoutMenuItem>;
inline TLayoutMenuItem LayoutMenuItem(std::string Caption, std::function<void()> Action, bool Default = false) {
    TLayoutMenuItem item;
    item.Caption = std::move(Caption);
    item.Action = std::move(Action);
    item.Default = Default;
    return item;
}
// Shows a menu at the mouse cursor over the target's surface; installed by the map window.
using TLayoutMenuHook = void (*)(TDrawTarget* Target, const TLayoutMenu& Menu);
void SetLayoutMenuHook(TLayoutMenuHook Hook);
// False when no menu can be shown: the click then belongs to the map's own menu.
bool ShowLayoutMenu(TDrawTarget* Target, const TLayoutMenu& Menu);
// Pen, brush, font and device context of a canvas (none for null), restored when the guard
// goes, also when a content raises.
class TCanvasStateGuard {
public:
    explicit TCanvasStateGuard(TCanvas* Canvas);
    ~TCanvasStateGuard();
    TCanvasStateGuard(const TCanvasStateGuard&) = delete;
    TCanvasStateGuard& operator=(const TCanvasStateGuard&) = delete;

private:
    TCanvas* FCanvas;
    std::unique_ptr<struct TCanvasState> FState;
};

// Draws Content into R (nothing for no content, no canvas or an empty R), clipped to R with
// right and bottom inclusive; the canvas's state is restored also when the content raises.
void DrawLayoutContent(TMapContent* Content, TPage* Page, TDrawTarget* Target, TCanvas* Canvas, const TRect& R);
// Whether (X, Y) lies inside R shrunk by Shrink pixels on every side (right and bottom out).
bool InsideShrunk(const TRect& R, int32_t X, int32_t Y, int32_t Shrink);
// The edge of R within 2 pixels of (X, Y) that a resize takes (0 left, 1 top, 2 right,
// 3 bottom, the first that matches); false when none.
bool ResizeEdgeAt(const TRect& R, int32_t X, int32_t Y, int32_t& SizeMargin);
// Moves edge SizeMargin of R to the pointer, keeping at least MinWidth x MinHeight pixels.
void MoveResizeEdge(TRect& R, int32_t SizeMargin, int32_t X, int32_t Y, int32_t MinWidth, int32_t MinHeight);
// Applies Action to View, or to every view of Project (child views included) for null.
void ForViews(TProject* Project, TMapView* View, const std::function<void(TMapView*)>& Action);
// The floating-object dialog, installed by the dialogs' library; false (cancelled) without it.
using TFloatingObjectPropertiesHook = bool (*)(TFloatingObject* Object);
void SetFloatingObjectPropertiesHook(TFloatingObjectPropertiesHook Hook);

class TFloatingObject : public TProjectObject {
    TARVIK_CLASS(TFloatingObject)
public:
    using TProjectObject::TProjectObject;
    // Leaves every view's list (unless the project itself goes), then frees the content.
    ~TFloatingObject() override;
    void InitDefaults() override;
    // Free leaves every view's list at once.
    void ReleaseReferences() override;
    // From another floating object: everything but FrameUnits, the content by its settings.
    void Assign(TObject* Source) override;

    // The class name of the content, empty for none. Setting a registered content class makes
    // a new content in place of the old; an empty name does nothing; an unknown one raises
    // "Class %s not found" and keeps the content.
    std::string ContentClass() const { return FContent.ClassName(); }
    void SetContentClass(const std::string& Value);
    TMapContent* Content() const { return FContent.Get(); }
    // Copies Value's settings into the content (nothing without one).
    void SetContent(TMapContent* Value) { FContent.AssignSettings(Value); }

    TARVIK_LAYOUT_SETTING(bool, Visible)
    TARVIK_LAYOUT_SETTING(bool, PreviewVisible)
    // Placement code = 100 x unit (mm, pixels, percent) + 10 x reference (near side, far side,
    // centre) + edge (near, far, centre); size code = 10 x unit + kind.
    TARVIK_LAYOUT_SETTING(double, DrawXOffset)
    TARVIK_LAYOUT_SETTING(int32_t, DrawXOffsetType)
    TARVIK_LAYOUT_SETTING(double, DrawYOffset)
    TARVIK_LAYOUT_SETTING(int32_t, DrawYOffsetType)
    TARVIK_LAYOUT_SETTING(double, DrawWidth)
    TARVIK_LAYOUT_SETTING(int32_t, DrawWidthType)
    TARVIK_LAYOUT_SETTING(double, DrawHeight)
    TARVIK_LAYOUT_SETTING(int32_t, DrawHeightType)
    // Frame code of each side, 0 to 4: none, thin, double thin, thin and thick, thick and thin.
    TARVIK_LAYOUT_SETTING(int32_t, LeftFrame)
    TARVIK_LAYOUT_SETTING(int32_t, TopFrame)
    TARVIK_LAYOUT_SETTING(int32_t, RightFrame)
    TARVIK_LAYOUT_SETTING(int32_t, BottomFrame)
    // Sets the four frame codes at once.
    void SetFrame(int32_t Value);
    // The same placement and size values under their second names.
    double XOffset() const { return FDrawXOffset; }
    void SetXOffset(double Value) { SetDrawXOffset(Value); }
    int32_t XOffsetType() const { return FDrawXOffsetType; }
    void SetXOffsetType(int32_t Value) { SetDrawXOffsetType(Value); }
    double YOffset() const { return FDrawYOffset; }
    void SetYOffset(double Value) { SetDrawYOffset(Value); }
    int32_t YOffsetType() const { return FDrawYOffsetType; }
    void SetYOffsetType(int32_t Value) { SetDrawYOffsetType(Value); }
    double Width() const { return FDrawWidth; }
    void SetWidth(double Value) { SetDrawWidth(Value); }
    int32_t WidthType() const { return FDrawWidthType; }
    void SetWidthType(int32_t Value) { SetDrawWidthType(Value); }
    double Height() const { return FDrawHeight; }
    void SetHeight(double Value) { SetDrawHeight(Value); }
    int32_t HeightType() const { return FDrawHeightType; }
    void SetHeightType(int32_t Value) { SetDrawHeightType(Value); }
    TARVIK_LAYOUT_SETTING(TColor, FrameColor)
    // KNoColor: no fill, the map shows through.
    TARVIK_LAYOUT_SETTING(TColor, FrameBkColor)
    // Kept for the property dialog only: the frame's lengths are millimetres.
    TARVIK_LAYOUT_SETTING(TPaperUnits, FrameUnits)
    TARVIK_LAYOUT_SETTING(double, FrameThinWidth)
    TARVIK_LAYOUT_SETTING(double, FrameThickWidth)
    TARVIK_LAYOUT_SETTING(double, FrameSpacing)
    TARVIK_LAYOUT_SETTING(double, FrameRadius)
    TARVIK_LAYOUT_SETTING(double, MarginWidth)

    // Drawn for print preview or print: selects which visibility flag applies. The drawer sets
    // it before it draws or hit-tests.
    bool Preview = false;
    bool IsVisible() const { return Preview ? FPreviewVisible : FVisible; }
    // Sets the flag of the current mode and adds the object to View's list (every view of the
    // project for null) where it is not yet.
    void Show(TMapView* View);
    // Clears the flag of the current mode; with Remove, or when now visible in neither mode,
    // takes the object out of View's list (every view's for null).
    void Hide(TMapView* View, bool Remove);

    // The box in millimetres of the target's surface, and in device pixels (with the target's
    // pixel origin).
    TDRect GetBoundsRect(const TDrawTarget* DrawTarget) const;
    TRect GetPixelRect(const TDrawTarget* DrawTarget) const;
    // Frame and content, when visible; the canvas's state is restored also when the content
    // raises.
    void Draw(TPage* Page, TDrawTarget* DrawTarget, TCanvas* Canvas);
    // Draws frame and background into R and leaves in R the area inside the lines less the
    // margin (empty when frame and margin leave nothing).
    void DrawFrame(TPage* Page, TCanvas* Canvas, TRect& R);
    void DrawContent(TPage* Page, TDrawTarget* DrawTarget, TCanvas* Canvas, const TRect& DrawRect);
    // The dotted sizing frame in inverting mode: drawing it twice leaves the picture as it was.
    void DrawMargins(TDrawTarget* DrawTarget, TCanvas* Canvas);
    // The floating-object dialog; true on OK.
    bool GetProperties();

    // Mouse, in pixels of the map control (the pixel rectangle's space).
    virtual void InitFO();
    virtual bool HandleMouseDown(TDrawTarget* PrimaryMap, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    virtual bool HandleMouseMove(TDrawTarget* PrimaryMap, TShiftState Shift, int32_t X, int32_t Y);
    virtual bool HandleMouseUp(TDrawTarget* PrimaryMap, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    virtual bool StartDrag(TDrawTarget* DrawTarget, int32_t X, int32_t Y);
    virtual void DoDrag(TDrawTarget* DrawTarget, TCanvas* Canvas, int32_t X, int32_t Y);
    virtual void EndDrag() { Dragging = false; }
    virtual bool StartResize(TDrawTarget* DrawTarget, int32_t X, int32_t Y);
    virtual void DoResize(TDrawTarget* DrawTarget, TCanvas* Canvas, int32_t X, int32_t Y);
    virtual void EndResize() { Sizing = false; }
    // The map pop-up menu at (X, Y); false when the object is hidden, the user may not change
    // floating objects or the point is not inside the box.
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
    // Re-expresses the current box as placement codes anchored to the nearest side.
    void AdjustMarginRelations(const TDrawTarget* DrawTarget);

    // Mouse state.
    bool Dragging = false;
    int32_t DragXOffs = 0, DragYOffs = 0;
    bool Sizing = false;
    int32_t SizeMargin = 0;

private:
    TContentSlot FContent{*this};
    bool FVisible = false, FPreviewVisible = false;
    double FDrawXOffset = 0, FDrawYOffset = 0, FDrawWidth = 40.0, FDrawHeight = 40.0;
    int32_t FDrawXOffsetType = 0, FDrawYOffsetType = 0, FDrawWidthType = 0, FDrawHeightType = 0;
    int32_t FLeftFrame = 0, FTopFrame = 0, FRightFrame = 0, FBottomFrame = 0;
    TColor FFrameColor = KColorBlack, FFrameBkColor = KNoColor;
    TPaperUnits FFrameUnits = TPaperUnits::puMM;
    double FFrameThinWidth = 0.1, FFrameThickWidth = 0.4, FFrameSpacing = 0.4, FFrameRadius = 0, FMarginWidth = 1.0;
};

// A project's collection of layout objects of class T (null for an unknown id).
template <typename T>
class TLayoutObjects : public TProjectObjects {
public:
    using TProjectObjects::TProjectObjects;
    T* GetItem(int Index) const { return static_cast<T*>(TProjectObjects::GetItem(Index)); }
    T* Add() { return static_cast<T*>(TProjectObjects::Add()); }
    T* GetById(int32_t Id) const { return static_cast<T*>(TProjectObjects::GetById(Id)); }
};

class TFloatingObjects : public TLayoutObjects<TFloatingObject> {
    TARVIK_CLASS(TFloatingObjects)
public:
    using TLayoutObjects::TLayoutObjects;
    static TFloatingObjects* CreateMain(TProject* Project);
    // Add, the content of that class, a unique name ("Legend 3"), then the content's InitFO.
    TFloatingObject* New(const std::string& ClassName);
    // The first object named Name ignoring case, or null.
    TFloatingObject* GetByName(const std::string& Name) const;

    // ---- in the design tree (LayoutDesign.cpp) ----
    // "New": a new floating object without content named in place under the expanded node.
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
    std::vector<std::string> DesignPopupItems(const std::vector<TObject*>& List);
    void DesignPopupCommand(const std::string& Item);
    // Dropped as children: floating objects of this project move here, those of another are copied.
    using TLayoutObjects::DragAccept;
    bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const override;
    void DragDrop(const std::vector<TObject*>& Source, bool AsChild) override;
};

// The design tree's "Delete" of the selected floating objects: nothing unless the current user
// may change floating objects (as on the map); asks "Delete floating object "Name"?" for one,
// "Delete selected floating objects?" for several, and on Yes frees them. True when freed.
bool DesignDeleteFloatingObjects(const std::vector<TFloatingObject*>& Selected);

// Base, a blank and the smallest n >= 1 that no item of Items is named (ignoring case).
std::string UniqueLayoutName(const TProjectObjects* Items, const std::string& Base);

// Signals a change of a view's list to its view (defined with the views).
void ViewListChanged(TMapView* View);

// The objects one view shows, in drawing order (the last on top). The list holds a reference on
// each object; every insertion and removal tells the view.
template <typename T>
class TViewObjectList {
public:
    explicit TViewObjectList(TMapView* View) : FView(View) {}
    ~TViewObjectList() {
        for (T* item : FItems) item->Release();
    }
    TViewObjectList(const TViewObjectList&) = delete;
    TViewObjectList& operator=(const TViewObjectList&) = delete;
    TMapView* View() const { return FView; }
    TMapView* MapView() const { return FView; }
    int Count() const { return static_cast<int>(FItems.size()); }
    T* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
    T* GetItem(int Index) const { return Items(Index); }
    // Appends Item unless it is in the list already; answers the entry.
    T* Add(T* Item) {
        if (IndexOf(Item) >= 0) return Item;
        Item->Reference();
        FItems.push_back(Item);
        ViewListChanged(FView);
        return Item;
    }
    int IndexOf(const T* Item) const {
        auto at = std::find(FItems.begin(), FItems.end(), Item);
        return at == FItems.end() ? -1 : static_cast<int>(at - FItems.begin());
    }
    void Delete(int Index) {
        T* item = FItems.at(static_cast<size_t>(Index));
        FItems.erase(FItems.begin() + Index);
        ViewListChanged(FView);
        item->Release();
    }
    // Takes Item out of the list wherever it stands.
    void Remove(const T* Item) {
        const int at = IndexOf(Item);
        if (at >= 0) Delete(at);
    }
    // Moves the entry at From to the place To.
    void Move(int From, int To) {
        if (From == To) return;
        T* item = FItems.at(static_cast<size_t>(From));
        FItems.erase(FItems.begin() + From);
        FItems.insert(FItems.begin() + To, item);
        ViewListChanged(FView);
    }
    void Clear() {
        std::vector<T*> items;
        items.swap(FItems);
        if (!items.empty()) ViewListChanged(FView);
        for (T* item : items) item->Release();
    }
    // Takes Item out without giving its reference back: for the object's own destructor.
    void Forget(const T* Item) { FItems.erase(std::remove(FItems.begin(), FItems.end(), Item), FItems.end()); }

private:
    TMapView* FView;
    std::vector<T*> FItems;
};

using TFloatingObjectsList = TViewObjectList<TFloatingObject>;

class TCallout;
// Takes Item out of the lists of every view of its project, child views included (nothing
// while the project itself is destroyed); GiveBack releases the lists' references.
void RemoveFromViews(TFloatingObject* Item, bool GiveBack);
void RemoveFromViews(TCallout* Item, bool GiveBack);

}  // namespace tarvik
