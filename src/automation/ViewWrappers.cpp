/*
 * Lets automation clients walk from views to displays and on to the feature class, query and style
 * behind a display. Every method calls Live() before it touches the engine, so a deleted object or
 * closed project ends in an error. Results go back through the Wrap functions, which pass null on,
 * so an absent child list or display reaches the client as null. Interfaces that come in as
 * arguments are resolved to engine objects first and only then used to change anything.
 */
#include "automation/HandleTable.h"
#include "automation/Wrappers.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "project/Project.h"
#include "symbology/Display.h"
#include "symbology/GeoQueries.h"

namespace tarvik::automation {

namespace {

class TXViews final : public TXProjectList<IViews, TMapViews> {
public:
    using TXProjectList::TXProjectList;
    const char* InterfaceName() const override { return "IViews"; }
    TAutoPtr<IView> Items(int32_t Idx) override {
        TMapViews* views = Live();
        CheckItemIndex(Idx, views->Count());
        return WrapView(views->GetItem(Idx));
    }
    int32_t Count() override { return Live()->Count(); }
    TAutoPtr<IView> GetByName(const std::string& Name) override { return WrapView(Live()->GetByName(Name)); }
};

// The base holds the reference and makes the check in Live(); FView is the same object with its
// full type, valid for as long as the base keeps its reference.
class TXView final : public TXMapObjectOf<IView> {
public:
    explicit TXView(TMapView* View) : TXMapObjectOf(View, false), FView(View) {}
    const char* InterfaceName() const override { return "IView"; }
    TAutoPtr<IDisplays> Displays() override {
        Live();
        return WrapDisplays(FView->Displays());
    }
    TAutoPtr<IViews> ChildViews() override {
        Live();
        return WrapViews(FView->ChildViews());
    }
    int32_t Id() override {
        Live();
        return FView->GetId();
    }
    TAutoPtr<IDisplay> GetDisplayByName(const std::string& Name) override {
        Live();
        return WrapDisplay(FView->GetDisplayByName(Name));
    }

private:
    TMapView* FView;
};

class TXDisplays final : public TXProjectList<IDisplays, TDisplays> {
public:
    using TXProjectList::TXProjectList;
    const char* InterfaceName() const override { return "IDisplays"; }
    int32_t Count() override { return Live()->Count(); }
    TAutoPtr<IDisplay> Items(int32_t Idx) override {
        TDisplays* displays = Live();
        CheckItemIndex(Idx, displays->Count());
        return WrapDisplay(displays->GetItem(Idx));
    }
    void ShowAll() override { Live(); }
    void HideAll() override { Live(); }
    TAutoPtr<IDisplay> GetByName(const std::string& Name) override { return WrapDisplay(Live()->GetByName(Name)); }
    // The feature class is resolved before Add, so a missing argument throws without leaving an
    // empty display in the list. The display is assigned its class before it is wrapped. AddQuery
    // keeps the same order.
    TAutoPtr<IDisplay> AddFeature(IFeature* Feature) override {
        TDisplays* displays = Live();
        TGeoFeature* feature = FeatureOf(Feature);
        if (!feature) throw EAutomationError("No feature class was passed");
        TDisplay* display = displays->Add();
        display->Assign(feature);
        return WrapDisplay(display);
    }
    TAutoPtr<IDisplay> AddQuery(IQuery* Query) override {
        TDisplays* displays = Live();
        TGeoQuery* query = QueryOf(Query);
        if (!query) throw EAutomationError("No thematic query was passed");
        TDisplay* display = displays->Add();
        display->Assign(query);
        return WrapDisplay(display);
    }
};

class TXDisplay final : public TXMapObjectOf<IDisplay> {
public:
    explicit TXDisplay(TDisplay* Display) : TXMapObjectOf(Display, false), FDisplay(Display) {}
    const char* InterfaceName() const override { return "IDisplay"; }
    TAutoPtr<IDisplays> ChildDisplays() override {
        Live();
        return WrapDisplays(FDisplay->ChildDisplays());
    }
    TAutoPtr<IView> View() override {
        Live();
        return WrapView(FDisplay->View());
    }
    // Only svBrowse counts. A display with svPrint alone therefore reads as not visible, although
    // SetVisible changes both flags.
    bool GetVisible() override {
        Live();
        return FDisplay->Visibility().Contains(EStyleVisibility::svBrowse);
    }
    // Adds or removes the two flags together and keeps any others as they were. Starting from
    // svPrint alone, true gives svPrint and svBrowse, and false removes svPrint.
    void SetVisible(bool Value) override {
        Live();
        TStyleVisibility both{EStyleVisibility::svPrint, EStyleVisibility::svBrowse};
        FDisplay->SetVisibility(Value ? FDisplay->Visibility() + both : FDisplay->Visibility() - both);
    }
    // A display has one source object, which may be a feature class or a query. The dynamic_cast
    // gives null when it is of another kind, and the client then gets null, not an error; GetQuery
    // works the same way.
    TAutoPtr<IFeature> GetFeature() override {
        Live();
        return WrapFeature(dynamic_cast<TGeoFeature*>(FDisplay->Feature()));
    }
    TAutoPtr<IQuery> GetQuery() override {
        Live();
        return WrapQuery(dynamic_cast<TGeoQuery*>(FDisplay->Feature()));
    }
    void UpdateGroup() override {
        Live();
        FDisplay->UpdateGroup(false);
    }
    TAutoPtr<IStyle> GetStyle() override {
        Live();
        return WrapStyle(FDisplay->NewStyle());
    }
    // StyleOf leaves null as null, so a null Value reaches SetNewStyle as a null pointer and is
    // not refused here.
    void SetStyle(IStyle* Value) override {
        Live();
        FDisplay->SetNewStyle(StyleOf(Value));
    }

private:
    TDisplay* FDisplay;
};

}  // namespace

// Uses the one-argument constructor, so the project checked on later calls is the one the list
// itself names at this moment. WrapDisplays does the same.
TAutoPtr<IViews> WrapViews(TMapViews* Views) {
    if (!Views) return nullptr;
    return TAutoPtr<IViews>(new TXViews(Views));
}

TAutoPtr<IView> WrapView(TMapView* View) {
    if (!View) return nullptr;
    return TAutoPtr<IView>(new TXView(View));
}

TAutoPtr<IDisplays> WrapDisplays(TDisplays* Displays) {
    if (!Displays) return nullptr;
    return TAutoPtr<IDisplays>(new TXDisplays(Displays));
}

TAutoPtr<IDisplay> WrapDisplay(TDisplay* Display) {
    if (!Display) return nullptr;
    return TAutoPtr<IDisplay>(new TXDisplay(Display));
}

// The way back from WrapView: the handle is looked up as a TMapView of kind "view". Null gives
// null, so callers that need a view must test the result.
TMapView* ViewOf(IMapObject* Value) {
    if (!Value) return nullptr;
    return THandleTable::Global().Lookup<TMapView>(Value->InternalObject(), "view");
}

}  // namespace tarvik::automation
