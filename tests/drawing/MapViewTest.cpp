/*
 * Checks a map view's own state: what it streams, which setters have side effects, how nested
 * views are searched, and how the design commands edit the tree. Most tests build views in the
 * fixture's project and read the result through getters. The streaming tests go through bytes
 * instead, either one component in memory or a whole project file that is written, reopened and
 * written again. Change events are counted by counters on the stack, so a test that hooks one into
 * the project or a view must unhook it before its body ends.
 */
#include "drawing/MapView.h"
#include "layout/Callouts.h"
#include "layout/FloatingObjects.h"
#include "layout/PrintFrames.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ComponentStream.h"
#include "project/Project.h"
#include "project/ScheduledEvents.h"
#include "support/FileContents.h"
#include "symbology/Display.h"
#include "symbology/Style.h"

#include "NotifyCounter.h"
#include "features/FeatureProjectFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using drawing_test::TNotifyCounter;
std::vector<uint8_t> ViewStream(TMapView& View) {
    TBytesStream out;
    WriteComponent(out, View);
    return out.ToBytes();
}

// The content of a binary value of a component stream: the bytes after its name, tag and length.
std::vector<uint8_t> BinaryValue(const std::vector<uint8_t>& Stream, const std::string& Name) {
    // A name is stored as one length byte followed by its characters, so "Callouts" is searched as
    // 8 and then the text. The length byte keeps the search from matching the tail of a longer
    // name. The first match wins.
    const std::string key = static_cast<char>(Name.size()) + Name;
    auto at = std::search(Stream.begin(), Stream.end(), key.begin(), key.end());
    // A missing name gives an empty vector, so the callers' size checks fail instead of the code
    // reading past the end.
    if (at == Stream.end()) return {};
    at += static_cast<long>(key.size());
    EXPECT_EQ(*at, 10);  // vaBinary
    int32_t size = 0;
    // The iterator now stands on the tag: the size fills the 4 bytes after it and the content
    // starts at offset 5. The size is copied out because it may lie at an unaligned address, and
    // it is taken in the machine's own byte order.
    std::memcpy(&size, &*(at + 1), 4);
    return std::vector<uint8_t>(at + 5, at + 5 + size);
}

class MapViewTest : public features_test::TFeatureProjectTest {
protected:
    // Reads Project on each call, so it follows along when a test replaces the project by a
    // reopened one.
    TMapViews* Views() const { return Project->Views(); }
};

TEST_F(MapViewTest, NewViewStreamsItsDefaultsAndNoExtras) {
    TMapView* view = Views()->New("Overview");
    // The text form gives one "Name = value" per property, so plain substring searches are enough.
    // Values still at their default are expected in it too.
    const std::string text = ObjectBinaryToText(ViewStream(*view));
    for (const char* expected :
         {"Name = 'Overview'", "ZoomToEntity = False", "DrawParentDisplays = True", "SmartOrdering = True",
          "RefreshInterval = 0", "TransparentBitmap = True", "BgColor = clWhite", "PrintFrameId = -1",
          "GridType = gtNone", "GridTickLength = 5", "GridText = True", "GridStyleId = -1"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // These entries are left out while they have nothing to hold. FloatingObjects and Callouts do
    // appear once the view has some, as the next test shows.
    for (const char* absent : {"FloatingObjects", "Callouts", "ZoomFeatureKey", "GridInterval", "Bitmap.Data",
                               "PrintFrameProjectLocation"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

TEST_F(MapViewTest, FloatingObjectIdsAreSixteenBytesAndMissingOnesAreSkipped) {
    TMapView* view = Views()->New("Overview");
    std::vector<int32_t> ids;
    for (int i = 0; i < 3; ++i) {
        TFloatingObject* obj = Project->FloatingObjects()->Add();
        view->FloatingObjects().Add(obj);
        ids.push_back(obj->GetId());
    }
    // One callout gives the second size checked below: a 4-byte count and one 4-byte id make 8
    // bytes.
    view->Callouts().Add(Project->Callouts()->Add());
    const std::vector<uint8_t> stream = ViewStream(*view);
    const std::vector<uint8_t> extra = BinaryValue(stream, "FloatingObjects");
    // A 4-byte count and three 4-byte ids: 4 + 3 * 4 = 16.
    ASSERT_EQ(extra.size(), 16u);
    int32_t words[4];
    std::memcpy(words, extra.data(), 16);
    EXPECT_EQ(words[0], 3);
    EXPECT_EQ(std::vector<int32_t>(words + 1, words + 4), ids);
    EXPECT_EQ(BinaryValue(stream, "Callouts").size(), 8u);

    // Another project holds only the first and the last of the three.
    TProject* other = new TProject;
    // The ids are forced to the streamed ones because objects are matched by id. Nothing in this
    // project has ids[1], so that entry must drop out without disturbing the order of its
    // neighbours.
    other->FloatingObjects()->Add()->SetId(ids[0]);
    other->FloatingObjects()->Add()->SetId(ids[2]);
    // The copy has to belong to the other project before it is read, since the ids are looked up
    // among that project's objects.
    TMapView* copy = other->Views()->Add();
    TBytesStream in(stream);
    ReadComponent(in, *copy);
    ASSERT_EQ(copy->FloatingObjects().Count(), 2);
    EXPECT_EQ(copy->FloatingObjects().Items(0)->GetId(), ids[0]);
    EXPECT_EQ(copy->FloatingObjects().Items(1)->GetId(), ids[2]);
    // The stream names one callout, but this project has none, so the list stays empty.
    EXPECT_EQ(copy->Callouts().Count(), 0);
    TProject::Release(other);
}

TEST_F(MapViewTest, SettersKeepTheirRules) {
    TMapView* view = Views()->New("Overview");
    TNotifyCounter changes;
    Project->OnViewsChange = MakeMethod(&changes, &TNotifyCounter::Notify);

    // One of the two zoom targets at a time; clearing does not bring the other back.
    view->SetZoomToEntity(true);
    view->SetZoomToSaved(true);
    EXPECT_FALSE(view->ZoomToEntity());
    view->SetZoomToSaved(false);
    EXPECT_FALSE(view->ZoomToEntity());
    view->SetZoomToEntity(true);
    EXPECT_FALSE(view->ZoomToSaved());

    // Grid lengths closer than 1e-8 are the same length.
    view->SetGridInterval(100);
    // Setting the interval to 100 was a real change, so the count starts again from here.
    changes.Count = 0;
    // The interval is off by 1e-9 from the 100 just set, the tick length by 1e-9 from its default
    // 5, and smart ordering is already true. None of the three may notify, and the stored interval
    // must remain exactly 100.
    view->SetGridInterval(100.000000001);
    view->SetGridTickLength(5.000000001);
    view->SetSmartOrdering(true);
    EXPECT_EQ(changes.Count, 0);
    EXPECT_EQ(view->GridInterval(), 100);
    view->SetGridInterval(100.5);
    EXPECT_EQ(changes.Count, 1);

    // The refresh job exists while the interval is not 0, and runs the view's redraw.
    const int registered = RegisteredEventCount();
    view->SetRefreshInterval(30);
    TScheduledRefresh* job = view->ScheduledRefresh();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->Interval(), 30);
    EXPECT_EQ(RegisteredEventCount(), registered + 1);
    view->SetRefreshInterval(60);
    // A new interval other than 0 changes the existing job in place; it is not replaced by another
    // one.
    EXPECT_EQ(view->ScheduledRefresh(), job);
    EXPECT_EQ(job->Interval(), 60);
    TNotifyCounter redraws;
    view->OnRedraw = MakeMethod(&redraws, &TNotifyCounter::Notify);
    EXPECT_TRUE(job->Run());
    EXPECT_EQ(redraws.Count, 1);
    // The view gives up its job here, so the local job pointer must not be used after this line.
    view->SetRefreshInterval(0);
    EXPECT_EQ(view->ScheduledRefresh(), nullptr);
    EXPECT_EQ(RegisteredEventCount(), registered);

    // The grid style by id; an unknown id is no style.
    TNewStyle* style = Project->NewStyles()->New("Grid");
    view->SetGridStyleId(style->GetId());
    EXPECT_EQ(view->GridStyle(), style);
    // A valid style is set first, so this also shows that an unknown id clears the old style. The
    // id reads back as -1, unlike a print frame id, which is kept even when no frame has it.
    view->SetGridStyleId(987654);
    EXPECT_EQ(view->GridStyle(), nullptr);
    EXPECT_EQ(view->GridStyleId(), -1);
    // The counters die with this body; the project's teardown still changes its views.
    Project->OnViewsChange = TNotifyEvent();
    view->OnRedraw = TNotifyEvent();
}

TEST_F(MapViewTest, AssignLeavesOrderingRefreshGridAndLayoutObjects) {
    TMapView* source = Views()->New("Source");
    source->SetGridType(TGridType::gtLL);
    source->SetGridTicks(true);
    source->SetGridInterval(250);
    // Each value set on the source differs from a new view's default, otherwise the checks on the
    // target could not tell copied from left alone. Smart ordering is on by default, so it is
    // turned off here.
    source->SetSmartOrdering(false);
    source->SetRefreshInterval(30);
    source->SetZoomSavedName("Harbour");
    source->SetLimitToSaved(true);
    source->SetBgColor(0x00FF00);
    source->FloatingObjects().Add(Project->FloatingObjects()->Add());
    // Two levels deep, to show that child views are copied recursively and not just the first
    // level.
    source->ChildViews()->New("Detail")->ChildViews()->New("Inset");
    TMapView* target = Views()->New("Target");
    target->Assign(source);
    EXPECT_EQ(target->GetName(), "Source");
    EXPECT_EQ(target->ZoomSavedName(), "Harbour");
    EXPECT_TRUE(target->LimitToSaved());
    EXPECT_EQ(target->BgColor(), 0x00FF00u);
    ASSERT_EQ(target->ChildViews()->Count(), 1);
    EXPECT_EQ(target->ChildViews()->GetItem(0)->ChildViews()->GetItem(0)->GetName(), "Inset");
    // From here on the target must still have the defaults it was created with, although the
    // source differs in each of them.
    EXPECT_EQ(target->GridType(), TGridType::gtNone);
    EXPECT_FALSE(target->GridTicks());
    EXPECT_EQ(target->GridInterval(), 0);
    EXPECT_TRUE(target->SmartOrdering());
    EXPECT_EQ(target->RefreshInterval(), 0);
    EXPECT_EQ(target->FloatingObjects().Count(), 0);
}

TEST_F(MapViewTest, ChildViewCollectionsFindAndReportUpward) {
    TMapView* top = Views()->New("Country");
    TMapView* region = top->ChildViews()->New("Region");
    TMapView* town = region->ChildViews()->New("Town");
    Views()->New("Other");
    EXPECT_EQ(region->ParentView(), top);
    EXPECT_EQ(top->ParentView(), nullptr);

    const std::string arrow(MapPathSeparator);
    struct TCase {
        std::string Name;
        TMapView* Want;
    } cases[] = {
        {"TOWN", town},
        {"Country" + arrow + "Region" + arrow + "Town", town},
        {"region", region},
        {"Nowhere", nullptr},
        {arrow + "Town", nullptr},
    };
    for (const TCase& c : cases) EXPECT_EQ(Views()->GetByName(c.Name), c.Want) << c.Name;
    EXPECT_EQ(Views()->GetById(town->GetId()), town);
    // The search runs downward only: a view's child collection does not find the view's own
    // parent.
    EXPECT_EQ(region->ChildViews()->GetById(top->GetId()), nullptr);
    TStringList names;
    Views()->GetNames(names);
    // Only the collection's direct views are listed; Region and Town are missing.
    EXPECT_EQ(names.CommaText(), "Country,Other");

    // A change two levels down reaches the project's views notification once.
    TNotifyCounter changes;
    Project->OnViewsChange = MakeMethod(&changes, &TNotifyCounter::Notify);
    // The count must be 1, not one for each level the change passes through.
    town->SetBgColor(0);
    EXPECT_EQ(changes.Count, 1);
    changes.Count = 0;
    Views()->New("Third");
    EXPECT_EQ(changes.Count, 1);

    // Deleting by name also reaches nested views, and Region takes its child Town with it.
    Views()->DeleteByName("region");
    EXPECT_EQ(top->ChildViews()->Count(), 0);
    EXPECT_EQ(Views()->GetByName("Town"), nullptr);
    // An unknown id deletes nothing: Country, Other and Third remain.
    Views()->DeleteById(123456);
    EXPECT_EQ(Views()->Count(), 3);
    Project->OnViewsChange = TNotifyEvent();  // the counter dies with this body
}

TEST_F(MapViewTest, DesignCommandsDuplicateDeleteAndDrag) {
    TMapView* first = Views()->New("First");
    TMapView* second = Views()->New("Second");
    TMapView* third = Views()->New("Third");
    second->ChildViews()->New("Child");
    second->Displays()->Add()->SetName("Roads");
    second->SetGridType(TGridType::gtXY);
    second->SetRefreshInterval(60);

    EXPECT_EQ(second->DesignPopupItems({second}),
              (std::vector<std::string>{"Properties", "New/Display", "New/Group", "New/View", "-", "Rename",
                                        "Empty", "Delete", "Duplicate"}));
    second->DesignPopupCommand("Duplicate");
    ASSERT_EQ(Views()->Count(), 4);
    // The duplicate goes directly behind its original: First, Second, copy, Third. Grid and
    // refresh stay at their defaults, as with Assign.
    TMapView* copy = Views()->GetItem(2);
    EXPECT_EQ(copy->GetName(), "Second");
    EXPECT_EQ(copy->ChildViews()->Count(), 1);
    ASSERT_EQ(copy->Displays()->Count(), 1);
    EXPECT_EQ(copy->Displays()->GetItem(0)->GetName(), "Roads");
    EXPECT_EQ(copy->GridType(), TGridType::gtNone);
    EXPECT_EQ(copy->RefreshInterval(), 0);
    EXPECT_EQ(Views()->GetItem(3), third);

    // A view dragged beside the first top-level view takes its place.
    const std::vector<TObject*> dragged{third};
    // The flag tells the two kinds of drop apart: false puts the dragged objects beside this view,
    // true makes them its children.
    EXPECT_TRUE(first->DragAccept(dragged, false));
    first->DragDrop(dragged, false);
    EXPECT_EQ(Views()->GetItem(0), third);
    EXPECT_EQ(Views()->GetItem(1), first);
    // A view cannot become a child of its own descendant.
    TMapView* child = second->ChildViews()->GetItem(0);
    EXPECT_FALSE(child->DragAccept({second}, true));
    EXPECT_TRUE(child->DragAccept({third}, true));
    // A feature class dropped on a view as child becomes its last display.
    TGeoFeature* roads = NewClass("Roads", {TFeatureType5::ft5Lines});
    // An empty display goes in first, so that finding the class at index 1 proves it was appended.
    first->Displays()->Add();
    first->DragDrop({roads}, true);
    ASSERT_EQ(first->Displays()->Count(), 2);
    EXPECT_EQ(first->Displays()->GetItem(1)->Feature(), roads);

    // Deleting asks; the project's last top-level view cannot go.
    FUI.AnswerMessage(mrNo);
    copy->DesignPopupItems({copy});
    copy->DesignPopupCommand("Delete");
    EXPECT_EQ(Views()->Count(), 4);
    FUI.AnswerMessage(mrYes);
    copy->DesignPopupCommand("Delete");
    EXPECT_EQ(Views()->Count(), 3);
    while (Views()->Count() > 1) Views()->GetItem(0)->Free();
    TMapView* last = Views()->GetItem(0);
    last->DesignPopupItems({last});
    last->DesignPopupCommand("Delete");
    EXPECT_EQ(Views()->Count(), 1);
    // Both queued answers were used up by the two earlier deletions; none was queued for the last
    // view.
    EXPECT_TRUE(FUI.ScriptEmpty());
}

TEST_F(MapViewTest, ViewsSurviveTheProjectFile) {
    TNewStyle* gridStyle = Project->NewStyles()->New("Grid lines");
    TFloatingObject* legend = Project->FloatingObjects()->Add();
    legend->SetName("Legend");
    TCallout* note = Project->Callouts()->Add();
    TPrintFrame* frames = Project->PrintFrames()->Add();
    TMapView* view = Views()->New("Overview");
    view->SetGridType(TGridType::gtXY);
    view->SetGridInterval(500);
    view->SetGridStyle(gridStyle);
    view->SetZoomFeatureKey("R7");
    view->SetZoomFeatureId(42);
    view->SetZoomToEntity(true);
    view->SetZoomFeatureScale(25000);
    view->SetRefreshInterval(30);
    view->SetBgColor(0x123456);
    view->SetTransparentBitmap(false);
    TViewBitmap picture;
    picture.SetData({'B', 'M', 1, 2, 3});
    view->SetBitmap(&picture);
    view->SetPrintFrame(frames);
    view->FloatingObjects().Add(legend);
    view->Callouts().Add(note);
    view->Displays()->Add()->SetName("Roads");
    TMapView* child = view->ChildViews()->New("Detail");
    child->SetDrawParentDisplays(false);
    // A frame set that cannot be found now keeps its id in the file.
    TMapView* elsewhere = Views()->New("Elsewhere");
    elsewhere->SetPrintFrameId(777);
    EXPECT_EQ(elsewhere->PrintFrame(), nullptr);
    Project->WriteProjectFile(true);
    // The bytes are kept before the project is released, because the second save overwrites the
    // same file. The release also ends the life of the views, styles and layout objects made
    // above, so view is fetched anew below.
    const std::vector<uint8_t> first = FileBytes(MapPath());
    TProject::Release(Project);

    Project = new TProject;
    ASSERT_TRUE(Project->OpenMAP(MapPath()));
    ASSERT_EQ(Views()->Count(), 2);
    EXPECT_EQ(Views()->GetItem(1)->PrintFrameId(), 777);
    view = Views()->GetItem(0);
    EXPECT_EQ(view->GetName(), "Overview");
    EXPECT_EQ(view->GridType(), TGridType::gtXY);
    EXPECT_EQ(view->GridInterval(), 500);
    ASSERT_NE(view->GridStyle(), nullptr);
    EXPECT_EQ(view->GridStyle()->GetName(), "Grid lines");
    EXPECT_EQ(view->ZoomFeatureKey(), "R7");
    EXPECT_EQ(view->ZoomFeatureId(), 42);
    EXPECT_TRUE(view->ZoomToEntity());
    EXPECT_EQ(view->ZoomFeatureScale(), 25000);
    EXPECT_EQ(view->RefreshInterval(), 30);
    EXPECT_NE(view->ScheduledRefresh(), nullptr);
    EXPECT_EQ(view->BgColor(), 0x123456u);
    EXPECT_FALSE(view->TransparentBitmap());
    EXPECT_FALSE(view->Bitmap()->Transparent());
    // The picture is a local outside the project, so its bytes are still there to compare with
    // after the reopening.
    EXPECT_EQ(view->Bitmap()->Data(), picture.Data());
    ASSERT_NE(view->PrintFrame(), nullptr);
    // The link must lead to the reopened project's own frame object, found again through its id.
    EXPECT_EQ(view->PrintFrame(), Project->PrintFrames()->GetItem(0));
    ASSERT_EQ(view->FloatingObjects().Count(), 1);
    EXPECT_EQ(view->FloatingObjects().Items(0)->GetName(), "Legend");
    EXPECT_EQ(view->Callouts().Count(), 1);
    ASSERT_EQ(view->Displays()->Count(), 1);
    EXPECT_EQ(view->Displays()->GetItem(0)->GetName(), "Roads");
    ASSERT_EQ(view->ChildViews()->Count(), 1);
    EXPECT_FALSE(view->ChildViews()->GetItem(0)->DrawParentDisplays());
    // Loading sets many properties, yet it must not count as an edit.
    EXPECT_FALSE(Project->Modified());

    Project->WriteProjectFile(true);
    const std::vector<uint8_t> second = FileBytes(MapPath());
    // Only the save date may differ between the two files.
    ASSERT_EQ(first.size(), second.size());
    size_t differing = 0;
    // Each comparison adds 0 or 1, so this counts differing bytes. A value lost or altered on
    // loading would show up here or in the size.
    for (size_t i = 0; i < first.size(); ++i) differing += first[i] != second[i];
    EXPECT_LE(differing, 8u);
}

}  // namespace
}  // namespace tarvik
