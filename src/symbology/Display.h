// The displays of a view, declared as far as the views need them so far: a display is one layer
// of a view showing one feature class or thematic query in a style; displays are ordered within
// their view, and a group display holds child displays. Binding, visibility, drawing, labels and
// hit tests come with the displays themselves.
#pragma once

#include "project/ProjectObject.h"
#include "platform/rtl/Types.h"

#include <cstdint>

namespace tarvik {

class TCustomFeature;
class TDrawTarget;
class TStrings;
class TDisplays;
class TMapView;
class TNewStyle;

class TDisplay : public TProjectObject {
    TARVIK_CLASS(TDisplay)
public:
    using TProjectObject::TProjectObject;
    ~TDisplay() override;
    void InitDefaults() override;

    // The view the display belongs to (taken from its collection).
    TMapView* View() const;
    TDisplays* ChildDisplays() const { return FChildDisplays; }
    TMapObjects* ChildObjects() const override;
    bool IsGroup() const { return FIsGroup; }
    void SetIsGroup(bool Value) { FIsGroup = Value; }
    // The feature class or query shown, and the style; both referenced, not owned.
    TCustomFeature* Feature() const { return FFeature; }
    void SetFeature(TCustomFeature* Value) { FFeature = Value; }
    TNewStyle* NewStyle() const { return FNewStyle; }
    void SetNewStyle(TNewStyle* Value) { FNewStyle = Value; }

    // Drawing forwarders: device point lists passed to the draw-target forms of the display's
    // style; nothing when the display has no style.
    void DrawPolylines(TDrawTarget& DrawTarget, const TPoint* Points, const int32_t* Parts, int32_t PartCount,
                       int32_t Priority);
    void DrawPolygons(TDrawTarget& DrawTarget, const TPoint* Points, const int32_t* Parts, int32_t PartCount);
    void DrawFills(TDrawTarget& DrawTarget, const TPoint* Points, const int32_t* Parts, int32_t PartCount);
    void DrawSymbols(TDrawTarget& DrawTarget, const TPoint* Points, const float* Angles, int32_t PointCount);
    void DrawText(TDrawTarget& DrawTarget, const TPoint* Points, const float* Angles, TStrings& Text,
                  int32_t PointCount, bool LabelText);
    // Hooks around drawing the display's feature; they do nothing.
    void BeginDraw() {}
    void EndDraw() {}

private:
    TDisplays* FChildDisplays = nullptr;
    TCustomFeature* FFeature = nullptr;
    TNewStyle* FNewStyle = nullptr;
    bool FIsGroup = false;
};

class TDisplays : public TProjectObjects {
    TARVIK_CLASS(TDisplays)
public:
    // The displays of a view, or the child displays of a display.
    explicit TDisplays(TMapObject* Parent);
    using TProjectObjects::TProjectObjects;

    TDisplay* GetItem(int Index) const { return static_cast<TDisplay*>(TProjectObjects::GetItem(Index)); }
    TDisplay* Add() { return static_cast<TDisplay*>(TProjectObjects::Add()); }
    // The view whose displays these are: the parent view, or the parent display's view.
    TMapView* View() const;
};

}  // namespace tarvik
