/*
 * Checks the saved locations of a project and the history of shown positions, which are both lists
 * of the same type. The fixture starts the engine and sets up a project with two views and a
 * target; the tests then add states, with or without a target to take the position from, and read
 * them back by name, id, place or menu command. Names and lookups depend on the view a state is
 * limited to, so the same list is asked for North and for South. A menu command takes no
 * selection, so DesignPopupItems has to name the selected objects before DesignPopupCommand runs.
 */
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/ZoomStates.h"
#include "layout/Page.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

// A project with the views "North" and "South" and a 200 x 100 pixel target over North.
class ZoomStatesTest : public ::testing::Test {
protected:
    // The settings store and the engine come first because the project is created on top of them.
    // The visible rectangle of 400 x 200 has the same 2:1 shape as the 200 x 100 pixels, which
    // makes 2 map units per pixel, and it lies inside North's extent.
    void SetUp() override {
        SetSettingsStore(&FStore);
        StartMapEngine(FStateName);
        Project = new TProject();
        North = Project->Views()->New("North");
        North->SetExtent(TDRect(0, 0, 1000, 500));
        South = Project->Views()->New("South");
        Target = std::make_unique<TDrawTarget>();
        Target->SetPage(&FPage);
        Target->SetPiWidth(200);
        Target->SetPiHeight(100);
        Target->SetProject(Project);
        Target->SetVisibleRect(TDRect(0, 0, 400, 200));
        Saved = Project->ZoomStates();
    }
    // Takes things down in the reverse order: the target goes before the project it points to, and
    // the project before the engine. The UI services are reset because a test may have set a local
    // object, which is already destroyed when this runs.
    void TearDown() override {
        SetUIServices(nullptr);
        Target.reset();
        TProject::Release(Project);
        EndMapEngine();
        TSharedMemory::Unlink(FStateName);
        SetSettingsStore(nullptr);
    }
    // Returns the names List gives for View, in list order, as a vector that a single EXPECT_EQ
    // can compare.
    std::vector<std::string> Names(TZoomStates* List, TMapView* View) {
        TStringList names;
        List->GetNames(names, View);
        std::vector<std::string> r;
        for (int i = 0; i < names.Count(); ++i) r.push_back(names[i]);
        return r;
    }

    // The process id keeps test processes that run at the same time from sharing one engine state;
    // TearDown unlinks it by the same name.
    const std::string FStateName = "TarvikState-zoomstates-" + std::to_string(getpid());
    TMemorySettingsStore FStore;
    TPage FPage;
    TProject* Project = nullptr;
    TMapView *North = nullptr, *South = nullptr;
    std::unique_ptr<TDrawTarget> Target;
    // The project's own list, so tests do not free it, unlike the lists they make with CreateMain.
    TZoomStates* Saved = nullptr;
};

TEST_F(ZoomStatesTest, NewNamesAreUniqueAmongTheLocationsOfTheView) {
    Saved->New("Harbour", nullptr, nullptr);
    Saved->New("Harbour (2)", nullptr, nullptr);
    // The comparison ignores case, so "harbour" and "harbour (2)" both count as taken and the
    // first free number is 3. The new name keeps the case it was asked for in.
    EXPECT_EQ(Saved->New("harbour", nullptr, Target.get())->GetName(), "harbour (3)");

    // A location limited to another view does not count there.
    TZoomStates* list = TZoomStates::CreateMain(Project);
    TZoomState* southern = list->New("Harbour", South, nullptr);
    southern->SetLimitView(true);
    EXPECT_EQ(list->New("Harbour", North, nullptr)->GetName(), "Harbour");
    // The location just made for North is not limited to it, so it counts in South too: "Harbour"
    // is taken there and the new one becomes "Harbour (2)".
    EXPECT_EQ(list->New("Harbour", South, nullptr)->GetName(), "Harbour (2)");
    EXPECT_EQ(Names(list, North), (std::vector<std::string>{"Harbour", "Harbour (2)"}));
    // South sees its own limited location and the two unlimited ones, hence "Harbour" twice.
    EXPECT_EQ(Names(list, South), (std::vector<std::string>{"Harbour", "Harbour", "Harbour (2)"}));
    list->Free();

    // The target's scale, centre and size.
    TZoomState* taken = Saved->New("Quay", North, Target.get());
    const TDRect& v = Target->VisibleRect();
    EXPECT_DOUBLE_EQ(taken->Scale(), Target->Scale());
    EXPECT_DOUBLE_EQ(taken->X(), (v.Left + v.Right) / 2);
    EXPECT_DOUBLE_EQ(taken->Width(), v.Right - v.Left);
    EXPECT_DOUBLE_EQ(taken->Height(), v.Bottom - v.Top);
    EXPECT_EQ(taken->ViewId(), North->GetId());
}

TEST_F(ZoomStatesTest, FullNameNamesTheViewOnlyWhenTheNameIsShared) {
    TZoomState* depot = Saved->New("Depot", North, nullptr);
    depot->SetLimitView(true);
    EXPECT_EQ(depot->FullName(), "Depot");
    // Add and SetName skip the search for a free name that New does, which is how two locations
    // can share one here, differing in case.
    TZoomState* other = Saved->Add();
    other->SetName("DEPOT");
    EXPECT_EQ(depot->FullName(), "Depot (North)");
    // No view was given to this one, so its full name stays bare although the name is shared.
    EXPECT_EQ(other->FullName(), "DEPOT");
}

TEST_F(ZoomStatesTest, LookupsStayOnTheTopLevel) {
    TZoomState* group = Saved->New("Coast", nullptr, nullptr);
    group->SetIsGroup(true);
    TZoomState* inner = group->ChildStates()->New("Lighthouse", nullptr, nullptr);
    TZoomState* limited = Saved->New("Bay", South, nullptr);
    limited->SetLimitView(true);
    EXPECT_EQ(Saved->GetByName("lighthouse", North), nullptr);
    EXPECT_EQ(group->ChildStates()->GetByName("LIGHTHOUSE", North), inner);
    EXPECT_EQ(Saved->GetByName("bay", North), nullptr);
    EXPECT_EQ(Saved->GetByName("bay", South), limited);
    EXPECT_EQ(Saved->GetById(group->GetId()), group);
    EXPECT_EQ(Saved->GetById(inner->GetId()), nullptr);
    // Bay is limited to South, so a delete on behalf of North finds nothing and both top-level
    // states, Coast and Bay, remain.
    Saved->DeleteByName("Bay", North);
    EXPECT_EQ(Saved->Count(), 2);
    Saved->DeleteByName("Bay", South);
    EXPECT_EQ(Saved->Count(), 1);
}

// A position below scale 1 cannot be restored by its scale: it reads and copies as a rectangle.
TEST_F(ZoomStatesTest, UseScaleReadsFalseBelowScaleOne) {
    TZoomState* fine = Saved->New("Fine", North, nullptr);
    fine->SetScale(0.5);
    fine->SetUseScale(true);
    EXPECT_FALSE(fine->UseScale());
    TZoomState* copy = Saved->Add();
    copy->Assign(fine);
    copy->SetScale(2);
    // At scale 2 the low scale can no longer be the reason for false: Assign copied the value
    // UseScale read, not the flag set on the source.
    EXPECT_FALSE(copy->UseScale());
    EXPECT_EQ(copy->View(), North);
    EXPECT_EQ(copy->GetName(), "Fine");
}

TEST_F(ZoomStatesTest, HistoryPushRules) {
    // Without a project, the states it holds report none either. The test owns this list and frees
    // it at the end.
    TZoomStates* history = TZoomStates::CreateMain(nullptr);
    // Two pushes from one position leave one entry.
    TZoomState* first = history->Push(Target.get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(history->Push(Target.get()), first);
    EXPECT_EQ(first->GetName(), "");
    EXPECT_EQ(first->Project(), nullptr);
    // A millimetre further on the map is a new position.
    Target->PanCoordOffset(0.001, 0);
    EXPECT_NE(history->Push(Target.get()), first);
    EXPECT_EQ(history->Count(), 2);

    // Locked: nothing is recorded.
    history->Lock();
    Target->PanCoordOffset(50, 0);
    EXPECT_EQ(history->Push(Target.get()), nullptr);
    EXPECT_EQ(history->Count(), 2);
    history->Unlock();

    // The same position under another view: Push sees a new view, New drops it as equal.
    Target->PanCoordOffset(-50, 0);
    // The pans of 50 and -50 cancel out, so the position matches the newest entry to within
    // rounding and the view is all that differs.
    Target->SetActiveView(South);
    EXPECT_EQ(history->Push(Target.get()), nullptr);
    EXPECT_EQ(history->Count(), 2);

    // 25 positions keep the 20 newest.
    history->Clear();
    Target->SetActiveView(North);
    // No limit may cut a pan short here, as the check below counts on steps of 10 units.
    Target->SetLimitVisibleRect(false);
    for (int i = 0; i < 25; ++i) {
        Target->PanCoordOffset(10, 0);
        history->Push(Target.get());
    }
    ASSERT_EQ(history->Count(), TZoomStates::MaxHistory);
    const double newestX = history->GetItem(19)->X();
    // Pushes 1 to 5 have dropped out: item 0 is push 6 and item 19 is push 25, which lies 19 steps
    // or 190 units further on.
    EXPECT_NEAR(history->GetItem(0)->X(), newestX - 19 * 10, 1e-6);

    TZoomStatePtr popped = history->Pop();
    EXPECT_DOUBLE_EQ(popped->X(), newestX);
    // A popped state is detached from the list, so the pointer can outlive the Free below.
    EXPECT_EQ(popped->GetCollection(), nullptr);
    EXPECT_EQ(history->Count(), 19);
    history->Clear();
    EXPECT_EQ(history->Pop(), nullptr);
    history->Free();
}

TEST_F(ZoomStatesTest, SortOrdersNumbersByValueThenTextsIgnoringCase) {
    for (const char* name : {"b", "10", "A", "2", "c"}) Saved->New(name, nullptr, nullptr);
    Saved->DesignPopupItems({});
    Saved->DesignPopupCommand("Sort");
    // Compared as text, "10" would come before "2", and "A" and "b" would be ordered by case.
    EXPECT_EQ(Names(Saved, nullptr), (std::vector<std::string>{"2", "10", "A", "b", "c"}));
}

TEST_F(ZoomStatesTest, PopupsAndDeleteAsk) {
    TScriptedUIServices ui;
    SetUIServices(&ui);
    TZoomState* group = Saved->New("Coast", nullptr, nullptr);
    group->SetIsGroup(true);
    TZoomState* plain = Saved->New("Quay", nullptr, nullptr);
    EXPECT_EQ(group->DesignPopupItems({group}),
              (std::vector<std::string>{"Properties", "New group...", "Sort", "Rename", "Delete"}));
    EXPECT_EQ(plain->DesignPopupItems({plain}), (std::vector<std::string>{"Properties", "Rename", "Delete"}));
    EXPECT_EQ(plain->DesignPopupItems({plain, group}), (std::vector<std::string>{"Delete"}));
    EXPECT_EQ(Saved->DesignPopupItems({Saved}), (std::vector<std::string>{"New group...", "Sort"}));

    group->DesignPopupCommand("New group...");
    ASSERT_EQ(group->ChildStates()->Count(), 1);
    EXPECT_TRUE(group->ChildStates()->GetItem(0)->IsGroup());

    // No keeps it, Yes deletes it.
    plain->DesignPopupItems({plain});
    // The answer is set before the command, because the question is asked and answered while the
    // command runs.
    ui.AnswerMessage(mrNo);
    plain->DesignPopupCommand("Delete");
    EXPECT_EQ(Saved->Count(), 2);
    ui.AnswerMessage(mrYes);
    plain->DesignPopupCommand("Delete");
    EXPECT_EQ(Saved->Count(), 1);
    ASSERT_EQ(ui.Prompts().size(), 2u);
    EXPECT_EQ(ui.Prompts()[0].Text, "Delete location \"Quay\"?");

    TZoomState* a = Saved->New("A", nullptr, nullptr);
    Saved->New("B", nullptr, nullptr);
    a->DesignPopupItems({a, group});
    ui.AnswerMessage(mrYes);
    a->DesignPopupCommand("Delete");
    // Several selected locations share one question without a name, and the one Yes deletes them
    // all.
    EXPECT_EQ(ui.Prompts().back().Text, "Delete selected locations ?");
    EXPECT_EQ(Names(Saved, nullptr), (std::vector<std::string>{"B"}));
}

TEST_F(ZoomStatesTest, PropertiesGoThroughTheDialogHandler) {
    TZoomState* quay = Saved->New("Quay", nullptr, nullptr);
    std::string caption;
    SetZoomStateDialogHandler([&caption](const std::string& Caption, TZoomState* State) {
        caption = Caption;
        State->SetScaleOnly(true);
        return true;
    });
    // Two selected states open no properties; the result for a single one is what the handler
    // returned.
    EXPECT_FALSE(quay->DesignDblClick({quay, Saved->New("Pier", nullptr, nullptr)}));
    EXPECT_TRUE(quay->DesignDblClick({quay}));
    EXPECT_EQ(caption, "Saved location properties");
    EXPECT_TRUE(quay->ScaleOnly());
    // The handler holds a reference to the local caption, so it must be removed before the test
    // ends. Without a handler a double click answers false.
    SetZoomStateDialogHandler(nullptr);
    EXPECT_FALSE(quay->DesignDblClick({quay}));
}

TEST_F(ZoomStatesTest, DragAndDropMovesWithinAProjectAndCopiesFromAnother) {
    TZoomState* coast = Saved->New("Coast", nullptr, nullptr);
    coast->SetIsGroup(true);
    TZoomState* cape = coast->ChildStates()->New("Cape", nullptr, nullptr);
    cape->SetIsGroup(true);
    TZoomState* quay = Saved->New("Quay", North, nullptr);

    // The second argument tells a drop into the target (true) from a drop beside it (false). A
    // list has no place beside it, so it refuses false.
    EXPECT_TRUE(coast->DragAccept({quay}, true));
    EXPECT_FALSE(cape->DragAccept({coast}, true)) << "a group cannot go into its own member";
    EXPECT_FALSE(quay->DragAccept({quay}, false));
    EXPECT_FALSE(coast->DragAccept({North}, true));
    EXPECT_TRUE(Saved->DragAccept({quay, cape}, true));
    EXPECT_FALSE(Saved->DragAccept({quay}, false));

    coast->DragDrop({quay}, true);
    EXPECT_EQ(Saved->Count(), 1);
    // Quay lands behind Cape as the same object: within a project a drop moves the state rather
    // than copying it.
    EXPECT_EQ(coast->ChildStates()->GetItem(1), quay);
    // Dropped beside a state: into its list at its place.
    quay->DragDrop({cape}, false);
    // Before this drop Coast held Cape, Quay. Cape takes Quay's index 1 and Quay moves up to 0.
    EXPECT_EQ(coast->ChildStates()->GetItem(0), quay);
    EXPECT_EQ(coast->ChildStates()->GetItem(1), cape);

    TProject* other = new TProject();
    other->Views()->New("North");
    other->ZoomStates()->DragDrop({coast}, true);
    ASSERT_EQ(other->ZoomStates()->Count(), 1);
    TZoomState* copied = other->ZoomStates()->GetItem(0);
    EXPECT_EQ(copied->GetName(), "Coast");
    ASSERT_EQ(copied->ChildStates()->Count(), 2);
    EXPECT_EQ(copied->ChildStates()->GetItem(0)->GetName(), "Quay");
    EXPECT_EQ(Saved->Count(), 1) << "the source stays in its project";
    // TearDown releases just the fixture's project, so this one has to go here, while the engine
    // is still running.
    TProject::Release(other);
}

}  // namespace
}  // namespace tarvik
