// Floating objects: framed boxes a view shows over its map (a legend, a scale bar, a text ...),
// placed relative to the edges or the centre of the drawing surface. The box shows a content
// (layout/MapContent.h) made from the class name in ContentClass. A project keeps all its
// floating objects in one collection; each view keeps the ordered list of those it shows and
// stores it by id.
//
// Here they hold their settings, read and written with the project; placement, drawing, mouse
// handling and their dialogs belong to the page layout's drawing.
//
// Stream form: Id, Name, Visible, ContentClass, Content (the content's own properties),
// PreviewVisible, the four placement and size values with their codes, the four frame codes,
// FrameColor, FrameBkColor, FrameUnits and the frame's widths, radius and margin. ContentClass
// comes before Content, so reading creates the content before filling it.
#pragma once

#include "layout/MapContent.h"
#include "project/ProjectObject.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

class TMapView;

class TFloatingObject : public TProjectObject {
    TARVIK_CLASS(TFloatingObject)
public:
    using TProjectObject::TProjectObject;
    // Leaves every view's list (unless the project itself goes), then frees the content.
    ~TFloatingObject() override;
    void InitDefaults() override;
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
};

// The objects one view shows, in order; borrowed from the project's collection, never owned.
template <typename T>
class TViewObjectList {
public:
    explicit TViewObjectList(TMapView* View) : FView(View) {}
    TMapView* View() const { return FView; }
    int Count() const { return static_cast<int>(FItems.size()); }
    T* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
    void Add(T* Item) { FItems.push_back(Item); }
    int IndexOf(const T* Item) const {
        auto at = std::find(FItems.begin(), FItems.end(), Item);
        return at == FItems.end() ? -1 : static_cast<int>(at - FItems.begin());
    }
    void Delete(int Index) { FItems.erase(FItems.begin() + Index); }
    // Takes Item out of the list wherever it stands.
    void Remove(const T* Item) { FItems.erase(std::remove(FItems.begin(), FItems.end(), Item), FItems.end()); }
    void Clear() { FItems.clear(); }

private:
    TMapView* FView;
    std::vector<T*> FItems;
};

using TFloatingObjectsList = TViewObjectList<TFloatingObject>;

class TCallout;
// Takes Item out of the lists of every view of its project, child views included (nothing
// while the project itself is destroyed).
void RemoveFromViews(TFloatingObject* Item);
void RemoveFromViews(TCallout* Item);

}  // namespace tarvik
