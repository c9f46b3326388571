/*
 * Lets automation clients reach the selections and tags of a map surface, and styles, through
 * reference-counted interface objects. A call first passes through Live(), which throws once the
 * project is closed; interface arguments are then turned back into engine pointers through the
 * handle table, the engine does the work and its result is wrapped in turn. The Wrap functions at
 * the end create the wrappers and turn a null engine pointer into a null interface. Selections and
 * tags carry the project given at wrapping and hand it on to the selections and tags they return,
 * while styles take theirs from the engine object.
 */
#include "automation/HandleTable.h"
#include "automation/MapWrapper.h"
#include "automation/Wrappers.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/os/Graphics.h"
#include "project/Project.h"
#include "symbology/Display.h"
#include "symbology/Style.h"

#include <algorithm>

namespace tarvik::automation {

namespace {

// The inherited constructors take a reference on the list, and the inherited destructor gives it
// back. Methods that need the list more than once fetch it from Live() a single time, before they
// look at their arguments, so a closed project is reported ahead of a bad argument.
class TXSelections final : public TXProjectList<ISelections, TSelections> {
public:
    using TXProjectList::TXProjectList;
    const char* InterfaceName() const override { return "ISelections"; }
    TAutoPtr<ISelection> Items(int32_t Idx) override {
        TSelections* list = Live();
        CheckItemIndex(Idx, list->Count());
        return WrapSelection(list->GetItem(Idx), FProject);
    }
    int32_t Count() override { return Live()->Count(); }
    // The class is looked up in the list's own project, or in the project given at wrapping when
    // the list has none. If there is no project or no such class, the result is null and nothing
    // is added; no error is raised.
    TAutoPtr<ISelection> AddFeatureKey(const std::string& Feature, const std::string& Key) override {
        TSelections* list = Live();
        TProject* project = list->Project() ? list->Project() : FProject;
        TGeoFeature* feature = project ? project->GeoFeatures()->GetByName(Feature, false) : nullptr;
        if (!feature) return nullptr;
        return WrapSelection(list->Add(feature, Key), FProject);
    }
    // EntityOf leaves null as null, so the test after it catches a missing argument before the
    // list is touched.
    TAutoPtr<ISelection> AddEntity(IEntity* Entity) override {
        TSelections* list = Live();
        TEntity* entity = EntityOf(Entity);
        if (!entity) throw EAutomationError("No entity was passed");
        return WrapSelection(list->Add(entity), FProject);
    }
    void Clear() override { Live()->Clear(); }
    // Passed straight on: the wrapper neither counts open updates nor closes one when it is
    // destroyed, so the client has to pair this with EndUpdate.
    void BeginUpdate() override { Live()->BeginUpdate(); }
    void EndUpdate() override { Live()->EndUpdate(); }
    // The set belongs to the selection list and is only lent, so the returned wrapper must not
    // free it. Entities2 lends the same set through the other interface.
    TAutoPtr<IEntities> Entities() override { return WrapBorrowedEntities(&Live()->Entities()); }
    // Unlike AddEntity, a null display gives a null result here instead of an error.
    TAutoPtr<ISelection> AddDisplayKey(IDisplay* Display, const std::string& Key) override {
        TSelections* list = Live();
        TDisplay* display = DisplayOf(Display);
        if (!display) return nullptr;
        return WrapSelection(list->Add(display, Key), FProject);
    }
    std::string GetKeyList(const std::string& Feature) override { return Live()->GetKeyList(Feature, "Key", false); }
    // Walks the passed set with its own First and Next, which moves the set's current position, so
    // a client in the middle of a loop over the same set loses its place. A null set is an error,
    // but a member with no engine entity behind it is skipped. No update bracket is opened here; a
    // client adding many entities can put BeginUpdate and EndUpdate around the call.
    void AddEntities(IEntities* Entities) override {
        TSelections* list = Live();
        if (!Entities) throw EAutomationError("No entity set was passed");
        for (auto e = Entities->First(); e; e = Entities->Next()) {
            TEntity* entity = EntityOf(e.Get());
            if (entity) list->Add(entity);
        }
    }
    TAutoPtr<IEntities2> Entities2() override { return WrapBorrowedEntities2(&Live()->Entities()); }
    void RemoveItem(int32_t Item) override {
        TSelections* list = Live();
        CheckItemIndex(Item, list->Count());
        list->Remove(Item);
    }
    void RemoveEntity(IEntity* Entity) override {
        TSelections* list = Live();
        TEntity* entity = EntityOf(Entity);
        if (!entity) throw EAutomationError("No entity was passed");
        list->Delete(entity);
    }
};

class TXSelection final : public TXMapObjectOf<ISelection> {
public:
    // The base takes the reference that keeps the selection alive; FSelection is the same pointer
    // with its full type, as Live() returns only a TMapObject. Each method therefore calls Live()
    // for its check and then works through FSelection.
    TXSelection(TSelection* Selection, TProject* Project)
        : TXMapObjectOf(Selection, false, Project), FSelection(Selection) {}
    const char* InterfaceName() const override { return "ISelection"; }
    TAutoPtr<IEntity> Entity() override {
        Live();
        TEntity* entity = FSelection->Entity();
        if (!entity) return nullptr;
        // The wrapper holds a reference of its own; the selection keeps its one.
        entity->Reference();
        return AdoptEntity(entity);
    }
    TAutoPtr<IDisplay> Display() override {
        Live();
        return WrapDisplay(FSelection->Display());
    }
    TAutoPtr<ISelections> SubSelections() override {
        Live();
        return WrapSelections(FSelection->SubSelections(), FProject);
    }

private:
    TSelection* FSelection;
};

class TXTags final : public TXProjectList<ITags, TTags> {
public:
    using TXProjectList::TXProjectList;
    const char* InterfaceName() const override { return "ITags"; }
    // The handle leads from the interface back to the engine's selection, and the table is told
    // which type and kind to expect. Null is refused first because the handle is read through the
    // pointer.
    TAutoPtr<ITag> AddSelection(ISelection* Selection) override {
        TTags* tags = Live();
        if (!Selection) throw EAutomationError("No selection was passed");
        auto* selection = THandleTable::Global().Lookup<TSelection>(Selection->InternalObject(), "selection");
        return WrapTag(tags->AddSelection(selection), FProject);
    }
    void Clear() override { Live()->Clear(); }
    int32_t Count() override { return Live()->Count(); }
    TAutoPtr<ITag> Items(int32_t Idx) override {
        TTags* tags = Live();
        CheckItemIndex(Idx, tags->Count());
        return WrapTag(tags->GetItem(Idx), FProject);
    }
    // The argument order changes on the way: AddText2(10, 20, "A") becomes AddTag("A", 10, 20).
    TAutoPtr<ITag> AddText2(double X, double Y, const std::string& Text) override {
        return WrapTag(Live()->AddTag(Text, X, Y), FProject);
    }
};

class TXTag final : public TXMapObjectOf<ITag> {
public:
    TXTag(TTag* Tag, TProject* Project) : TXMapObjectOf(Tag, false, Project), FTag(Tag) {}
    const char* InterfaceName() const override { return "ITag"; }
    TAutoPtr<ISelection> Selection() override {
        Live();
        return WrapSelection(FTag->Selection(), FProject);
    }
    double X() override {
        Live();
        return FTag->X();
    }
    double Y() override {
        Live();
        return FTag->Y();
    }
    std::string Text() override {
        Live();
        return FTag->Text();
    }

private:
    TTag* FTag;
};

// Keeps the same rules as TXProjectList, a reference for the wrapper's lifetime and a check for an
// open project on each call, but with members of its own.
class TXStyles final : public TAutoObject<IStyles> {
public:
    explicit TXStyles(TNewStyles* Styles) : FStyles(Styles), FProject(Styles->Project()) { FStyles->Reference(); }
    ~TXStyles() override { FStyles->Release(); }
    const char* InterfaceName() const override { return "IStyles"; }
    int32_t Count() override { return Live()->Count(); }
    TAutoPtr<IStyle> Items(int32_t Idx) override {
        TNewStyles* styles = Live();
        CheckItemIndex(Idx, styles->Count());
        return WrapStyle(styles->GetItem(Idx));
    }
    // Goes through the styles in index order, so of two styles with an equal name the one with the
    // lower index is returned. No match gives null.
    TAutoPtr<IStyle> GetByName(const std::string& Name) override {
        TNewStyles* styles = Live();
        for (int i = 0; i < styles->Count(); ++i)
            if (CompareText(styles->GetItem(i)->GetName(), Name) == 0) return WrapStyle(styles->GetItem(i));
        return nullptr;
    }

private:
    // A list without a project skips the check and stays usable as long as the wrapper holds it.
    TNewStyles* Live() const {
        if (FProject && !ProjectIsOpen(FProject)) throw EAutomationError("The project of the object was closed");
        return FStyles;
    }
    TNewStyles* FStyles;
    TProject* FProject;
};

class TXStyle final : public TXMapObjectOf<IStyle> {
public:
    explicit TXStyle(TNewStyle* Style) : TXMapObjectOf(Style, false), FStyle(Style) {}
    const char* InterfaceName() const override { return "IStyle"; }
    // PaintDevice has to point to a TCanvas in this process, because it arrives untyped and is
    // cast without a check. The rectangle's corners are passed on in the order given.
    void DrawSample(void* PaintDevice, int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, int32_t FeatureType,
                    IMap* Map) override {
        Live();
        if (!PaintDevice) throw EAutomationError("No paint device was passed");
        // The number becomes an enum value below, so it must lie between 0 and Count - 1: -1 fails
        // the first test and Count itself the second.
        if (FeatureType < 0 || static_cast<size_t>(FeatureType) >= TEnumTraits<TFeatureType>::Count)
            throw EAutomationError("Unknown feature type " + std::to_string(FeatureType));
        // The map's draw target lends its drawing settings; without one the sample is drawn
        // on no surface's terms.
        TDrawTarget* target = nullptr;
        // A map's handle stands for its draw target, so the lookup asks for a TDrawTarget under
        // the kind "map".
        if (Map) {
            const int32_t handle = Map->InternalObject();
            target = THandleTable::Global().Lookup<TDrawTarget>(handle, "map");
        }
        TDrawContextOf context(target);
        FStyle->DrawSample(*static_cast<TCanvas*>(PaintDevice), TRect{X0, Y0, X1, Y1},
                           static_cast<TFeatureType>(FeatureType), context);
    }
    int32_t GetRangeColour() override {
        Live();
        return static_cast<int32_t>(FStyle->RangeColor());
    }
    void SetRangeColour(int32_t Value) override {
        Live();
        FStyle->SetRangeColor(static_cast<TColor>(Value));
    }
    TAutoPtr<IStyles> ChildStyles() override {
        Live();
        return WrapStyles(FStyle->ChildStyles());
    }

private:
    TNewStyle* FStyle;
};

}  // namespace

// Makes a new wrapper on each call, so wrapping one list twice gives two interface objects, each
// with its own reference on it. The same holds for the other Wrap functions here.
TAutoPtr<ISelections> WrapSelections(TSelections* Selections, TProject* Project) {
    if (!Selections) return nullptr;
    return TAutoPtr<ISelections>(new TXSelections(Selections, Project));
}

TAutoPtr<ISelection> WrapSelection(TSelection* Selection, TProject* Project) {
    if (!Selection) return nullptr;
    return TAutoPtr<ISelection>(new TXSelection(Selection, Project));
}

TAutoPtr<ITags> WrapTags(TTags* Tags, TProject* Project) {
    if (!Tags) return nullptr;
    return TAutoPtr<ITags>(new TXTags(Tags, Project));
}

TAutoPtr<ITag> WrapTag(TTag* Tag, TProject* Project) {
    if (!Tag) return nullptr;
    return TAutoPtr<ITag>(new TXTag(Tag, Project));
}

TAutoPtr<IStyles> WrapStyles(TNewStyles* Styles) {
    if (!Styles) return nullptr;
    return TAutoPtr<IStyles>(new TXStyles(Styles));
}

TAutoPtr<IStyle> WrapStyle(TNewStyle* Style) {
    if (!Style) return nullptr;
    return TAutoPtr<IStyle>(new TXStyle(Style));
}

// Null passes through, which leaves the choice to the caller: AddDisplayKey answers it with null,
// where another method may throw.
TDisplay* DisplayOf(IMapObject* Value) {
    if (!Value) return nullptr;
    return THandleTable::Global().Lookup<TDisplay>(Value->InternalObject(), "display");
}

TNewStyle* StyleOf(IMapObject* Value) {
    if (!Value) return nullptr;
    return THandleTable::Global().Lookup<TNewStyle>(Value->InternalObject(), "style");
}

}  // namespace tarvik::automation
