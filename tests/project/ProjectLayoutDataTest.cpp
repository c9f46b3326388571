// The page-layout holders, their contents and the reports as the project file needs them: a
// holder makes its content from a class name, the kinds of content and their defaults, the
// rules of each holder for names it cannot use, the one primary map of a frame set, and the
// report tree's lookups.
#include "drawing/MapView.h"
#include "drawing/ZoomStates.h"
#include "features/MapTable.h"
#include "layout/Callouts.h"
#include "layout/FloatingObjects.h"
#include "layout/MapContent.h"
#include "layout/PrintFrames.h"
#include "platform/rtl/TypInfo.h"
#include "project/Project.h"
#include "project/Reports.h"
#include "platform/rtl/ComponentStream.h"
#include "support/FileContents.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace tarvik {
namespace {

class ProjectLayoutDataTest : public ::testing::Test {
protected:
    void TearDown() override { TProject::Release(Project); }
    TProject* Project = new TProject;
};

TEST_F(ProjectLayoutDataTest, HoldersMakeTheirContentByClassName) {
    struct TCase {
        const char* Class;
        const char* BaseName;
        double MinWidth, MinHeight;
    };
    const TCase cases[] = {
        {"TInsetText", "Text", 0, 0},           {"TInsetImage", "Image", 0, 0},
        {"TInsetOLE", "Document", 0, 0},        {"TLegend", "Legend", 0, 0},
        {"TNorthArrow", "North arrow", 5, 15},  {"TScaleBar", "Scale bar", 20, 5},
        {"TLocalityMap", "Locality map", 0, 0}, {"TInsetTable", "Table", 0, 0},
        {"TInsetMap", "Secondary map", 0, 0},   {"TPrimaryMap", "Primary map", 0, 0},
        {"TPluginCanvas", "Plugin canvas", 0, 0}, {"TPageRef", "Page reference", 0, 0},
    };
    ASSERT_EQ(ContentClassNames().size(), std::size(cases));
    TFloatingObject* box = Project->FloatingObjects()->Add();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Class);
        box->SetContentClass(c.Class);
        ASSERT_NE(box->Content(), nullptr);
        EXPECT_EQ(box->ContentClass(), c.Class);
        EXPECT_EQ(box->Content()->BaseName, c.BaseName);
        EXPECT_EQ(box->Content()->GetName(), c.BaseName);
        EXPECT_EQ(box->Content()->MinWidth, c.MinWidth);
        EXPECT_EQ(box->Content()->MinHeight, c.MinHeight);
        EXPECT_EQ(box->Content()->Project(), Project);
    }
}

// A floating object keeps its content when the name is unknown or empty; a callout keeps it when
// the class is the one it has; a print frame frees it first, and "Page frame" means none.
TEST_F(ProjectLayoutDataTest, EachHolderHasItsRuleForNamesItCannotUse) {
    TFloatingObject* box = Project->FloatingObjects()->Add();
    box->SetContentClass("TLegend");
    TMapContent* legend = box->Content();
    EXPECT_THROW(
        try { box->SetContentClass("TNoSuchContent"); } catch (const EClassNotFound& e) {
            EXPECT_EQ(e.Message(), "Class TNoSuchContent not found");
            throw;
        },
        EClassNotFound);
    EXPECT_THROW(box->SetContentClass("TMapView"), EClassNotFound) << "a class that is no content";
    box->SetContentClass("");
    EXPECT_EQ(box->Content(), legend);

    TCallout* note = Project->Callouts()->Add();
    note->SetContentClass("TInsetText");
    auto* text = dynamic_cast<TInsetText*>(note->Content());
    ASSERT_NE(text, nullptr);
    text->SetTextSize(14);
    note->SetContentClass("TInsetText");
    EXPECT_EQ(note->Content(), text);
    EXPECT_EQ(text->TextSize(), 14);

    TPrintFrame* frame = Project->PrintFrames()->Add();
    EXPECT_EQ(frame->GetName(), "New frame");
    frame->SetContentType("TScaleBar");
    EXPECT_THROW(frame->SetContentType("TNoSuchContent"), EClassNotFound);
    EXPECT_EQ(frame->Content(), nullptr);
    frame->SetContentType("TScaleBar");
    frame->SetContentType("Page frame");
    EXPECT_EQ(frame->Content(), nullptr);
    EXPECT_EQ(frame->ContentType(), "");

    // Copying takes the settings into a content of the same class.
    TFloatingObject* copy = Project->FloatingObjects()->Add();
    dynamic_cast<TLegend*>(legend)->SetFontSize(11);
    copy->Assign(box);
    ASSERT_NE(copy->Content(), nullptr);
    EXPECT_NE(copy->Content(), legend);
    EXPECT_EQ(dynamic_cast<TLegend*>(copy->Content())->FontSize(), 11);
}

// "none" stands for a title or scale text switched off: it reads empty, except while the
// project is written, and an empty value is stored as "none".
TEST_F(ProjectLayoutDataTest, AnEmptyTitleIsStoredAsNone) {
    TFloatingObject* box = Project->FloatingObjects()->Add();
    box->SetContentClass("TLegend");
    auto* legend = dynamic_cast<TLegend*>(box->Content());
    EXPECT_EQ(legend->LegendTitle(), "Legend");
    EXPECT_TRUE(legend->DrawTitle());
    legend->SetLegendTitle("");
    EXPECT_EQ(legend->LegendTitle(), "");
    EXPECT_FALSE(legend->DrawTitle());
    Project->SetWriting(true);
    EXPECT_EQ(legend->LegendTitle(), "none");
    Project->SetWriting(false);
    // Blanks around the word switch the title off too, but the text is kept as it is.
    legend->SetLegendTitle(" none ");
    EXPECT_FALSE(legend->DrawTitle());
    EXPECT_EQ(legend->LegendTitle(), " none ");
    legend->SetLegendTitle("Roads");
    EXPECT_TRUE(legend->DrawTitle());
}

// A floating object or callout that goes leaves the lists of the views that show it, child
// views included: a list never points at an object that is gone.
TEST_F(ProjectLayoutDataTest, LayoutObjectsThatGoLeaveTheViews) {
    TMapView* view = Project->Views()->Add();
    TMapView* child = view->ChildViews()->Add();
    TFloatingObject* box = Project->FloatingObjects()->Add();
    TFloatingObject* kept = Project->FloatingObjects()->Add();
    TCallout* note = Project->Callouts()->Add();
    view->FloatingObjects().Add(box);
    view->FloatingObjects().Add(kept);
    child->FloatingObjects().Add(box);
    child->Callouts().Add(note);
    box->Free();
    note->Free();
    ASSERT_EQ(view->FloatingObjects().Count(), 1);
    EXPECT_EQ(view->FloatingObjects().Items(0), kept);
    EXPECT_EQ(child->FloatingObjects().Count(), 0);
    EXPECT_EQ(child->Callouts().Count(), 0);
}

TEST_F(ProjectLayoutDataTest, AFrameSetHasOnePrimaryMap) {
    TPrintFrame* root = Project->PrintFrames()->Add();
    TPrintFrame* left = root->ChildFrames()->Add();
    TPrintFrame* inner = left->ChildFrames()->Add();
    TPrintFrame* right = root->ChildFrames()->Add();
    EXPECT_EQ(inner->RootFrame(), root);
    root->SetPrimaryMap(true);
    inner->SetPrimaryMap(true);
    EXPECT_FALSE(root->PrimaryMap());
    EXPECT_TRUE(inner->PrimaryMap());
    right->SetPrimaryMap(true);
    EXPECT_FALSE(inner->PrimaryMap());
    EXPECT_TRUE(right->PrimaryMap());
    right->SetPrimaryMap(false);
    EXPECT_FALSE(right->PrimaryMap());
}

// Floating objects with their content, a frame set two levels deep and the views' ordered
// lists survive the project stream; the stream reads in Free Pascal's own reader too.
TEST_F(ProjectLayoutDataTest, LayoutObjectsRoundTripThroughTheProjectStream) {
    TFloatingObject* legend = Project->FloatingObjects()->New("TLegend");
    legend->SetDrawXOffsetType(11);
    legend->SetDrawXOffset(5.5);
    legend->SetFrame(3);
    static_cast<TLegend*>(legend->Content())->SetLegendTitle("Roads");
    TFloatingObject* note = Project->FloatingObjects()->New("TInsetText");
    TPrintFrame* root = Project->PrintFrames()->Add();
    root->SetName("Sheet");
    TPrintFrame* title = root->ChildFrames()->Add();
    title->SetName("Title");
    title->SetAlignment(TAlign::alTop);
    title->SetHeight(20);
    TPrintFrame* deep = title->ChildFrames()->Add();
    deep->SetName("Logo");
    deep->SetContentType("TInsetImage");
    deep->SetPrimaryMap(true);
    TMapView* view = Project->Views()->Add();
    view->FloatingObjects().Add(note);
    view->FloatingObjects().Add(legend);
    view->SetPrintFrame(root);
    const std::vector<uint8_t> stream = Project->ProjectStream();

    TProject* copy = new TProject;
    TBytesStream in(stream);
    ReadComponent(in, *copy);
    ASSERT_EQ(copy->FloatingObjects()->Count(), 2);
    TFloatingObject* l = copy->FloatingObjects()->GetItem(0);
    EXPECT_EQ(l->GetName(), "Legend 1");
    EXPECT_EQ(l->DrawXOffsetType(), 11);
    EXPECT_EQ(l->DrawXOffset(), 5.5);
    EXPECT_EQ(l->BottomFrame(), 3);
    ASSERT_NE(dynamic_cast<TLegend*>(l->Content()), nullptr);
    EXPECT_EQ(static_cast<TLegend*>(l->Content())->LegendTitle(), "Roads");
    ASSERT_EQ(copy->PrintFrames()->Count(), 1);
    TPrintFrame* r = copy->PrintFrames()->GetItem(0);
    ASSERT_EQ(r->ChildFrames()->Count(), 1);
    TPrintFrame* t = r->ChildFrames()->GetItem(0);
    EXPECT_EQ(t->Alignment(), TAlign::alTop);
    EXPECT_EQ(t->Height(), 20);
    ASSERT_EQ(t->ChildFrames()->Count(), 1);
    EXPECT_EQ(t->ChildFrames()->GetItem(0)->ContentType(), "TInsetImage");
    EXPECT_TRUE(t->ChildFrames()->GetItem(0)->PrimaryMap());
    ASSERT_EQ(copy->Views()->Count(), 1);
    TMapView* v = copy->Views()->GetItem(0);
    ASSERT_EQ(v->FloatingObjects().Count(), 2);
    EXPECT_EQ(v->FloatingObjects().Items(0)->GetName(), "Text 1");
    EXPECT_EQ(v->FloatingObjects().Items(1), l);
    EXPECT_EQ(v->PrintFrame(), r);
    TProject::Release(copy);

#ifndef TARVIK_FPC_MAPTEXT
    GTEST_SKIP() << "Free Pascal (fpc) is not installed: the stream was not read by ObjectBinaryToText";
#else
    TScratchFolder dir;
    const std::string path = dir.Path("layout.map"), text = dir.Path("layout.txt");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                               static_cast<std::streamsize>(stream.size()));
    const std::string command = std::string(TARVIK_FPC_MAPTEXT) + " '" + path + "' '" + text + "' 2>&1";
    std::FILE* run = ::popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    char buffer[512];
    std::string messages;
    while (std::fgets(buffer, sizeof buffer, run)) messages += buffer;
    ASSERT_EQ(::pclose(run), 0) << messages;
    const std::vector<uint8_t> bytes = FileBytes(text);
    const std::string out(bytes.begin(), bytes.end());
    // Order matters: the content class before the content, the children inside their frame.
    size_t at = 0;
    for (const char* expected :
         {"FloatingObjects = <", "Name = 'Legend 1'", "ContentClass = 'TLegend'", "Content.LegendTitle = 'Roads'",
          "DrawXOffsetType = 11", "PrintFrames = <", "Name = 'Sheet'", "ChildFrames = <", "Name = 'Title'",
          "ChildFrames = <", "Name = 'Logo'", "PrimaryMap = True", "ContentType = 'TInsetImage'", "Views = <",
          "FloatingObjects = {"}) {
        const size_t found = out.find(expected, at);
        ASSERT_NE(found, std::string::npos) << expected << "\n" << out;
        at = found + 1;
    }
#endif
}

// Reports are found depth first through groups; a link stands for the report it names (and
// for nothing when that is gone); a report knows the table it lies under.
TEST_F(ProjectLayoutDataTest, ReportsAreFoundThroughTheTree) {
    TReport* list = Project->Reports()->Add();
    list->SetName("Road list");
    TReport* group = Project->Reports()->Add();
    group->SetIsGroup(true);
    TReport* link = group->ChildReports()->Add();
    link->SetName("Roads again");
    link->SetIsLink(true);
    link->SetLinkedReportId(list->GetId());
    EXPECT_EQ(Project->Reports()->GetById(link->GetId()), link);
    EXPECT_EQ(Project->Reports()->GetByName("ROADS AGAIN"), link);
    EXPECT_EQ(Project->Reports()->GetById(12345), nullptr);
    EXPECT_EQ(link->GetParentTable(), nullptr);
    link->SetLinkedReportId(12345);
    link->Execute("");  // a link to nothing does nothing

    auto* table = static_cast<TMapTable*>(Project->MasterTables()->Add());
    TReport* owned = table->Reports()->Add();
    TReport* nested = owned->ChildReports()->Add();
    EXPECT_EQ(nested->GetParentTable(), table);

    // Only a plain report carries the report data of the file.
    const std::vector<uint8_t> stream = Project->ProjectStream();
    const std::string bytes(stream.begin(), stream.end());
    size_t count = 0;
    for (size_t at = bytes.find("ReportData"); at != std::string::npos; at = bytes.find("ReportData", at + 1)) ++count;
    EXPECT_EQ(count, 3u) << "the road list and the two reports of the table";
}

// A saved location without a view is written with ViewId -1, and one below scale 1 restores
// by its rectangle.
TEST_F(ProjectLayoutDataTest, SavedLocationsNameTheirViewById) {
    TZoomState* state = Project->ZoomStates()->Add();
    EXPECT_EQ(state->ViewId(), -1);
    state->SetViewId(4711);
    EXPECT_EQ(state->View(), nullptr);
    state->SetScale(0.5);
    EXPECT_FALSE(state->UseScale());
    state->SetScale(2);
    EXPECT_TRUE(state->UseScale());
    state->SetVisibleRect(TDRect{10, 20, 30, 60});
    EXPECT_EQ(state->X(), 20);
    EXPECT_EQ(state->Y(), 40);
    EXPECT_EQ(state->Width(), 20);
    EXPECT_EQ(state->Height(), 40);
}

}  // namespace
}  // namespace tarvik
