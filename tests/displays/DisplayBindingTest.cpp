// A display's feature, style and other project: own and external features, coordinate systems
// that convert, styles taken over, copied and cascaded, lazy resolution, and the displays of a
// view read back from a project file.
#include "symbology/Display.h"

#include "platform/rtl/Classes.h"
#include "platform/rtl/ComponentStream.h"
#include "project/ProjectList.h"
#include "support/ScratchFolder.h"
#include "symbology/GeoQueries.h"

#include "DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using namespace displays_test;
using V = EStyleVisibility;
using K = TStyleElementType;

// A project saved at Path with one line class "Rivers" (default style "Blue") and a query on it.
TProject* SavedProject(const std::string& Path, const std::string& Projection) {
    auto* p = new TProject;
    EXPECT_TRUE(p->New(Path));
    p->SetProjectionName(Projection);
    TGeoFeature* rivers = p->GeoFeatures()->New("Rivers", TFeatureTypes5{TFeatureType5::ft5Lines}, nullptr);
    TNewStyle* blue = p->NewStyles()->New("Blue");
    blue->StyleElements()->Add(K::etPen);
    rivers->SetDefaultStyle(blue);
    rivers->GeoQueries()->New("Wide rivers", TFeatureType::ftLines, false);
    p->WriteProjectFile(true);
    return p;
}

// The view's displays as the project file holds them (views are written with the project).
std::vector<uint8_t> ViewStream(TMapView* View) {
    TBytesStream stream;
    TWriter writer(stream);
    writer.WriteRootComponent(*View);
    return stream.ToBytes();
}

// A new view of Project read from Bytes the way a project file is read.
TMapView* ReadView(TProject* Project, const std::vector<uint8_t>& Bytes) {
    TMapView* view = Project->Views()->Add();
    Project->SetModified(false);
    Project->SetReading(true);
    Project->SetLoading(true);
    TBytesStream stream(Bytes);
    TReader reader(stream);
    try {
        reader.ReadRootComponent(*view);
    } catch (...) {
        Project->SetReading(false);
        Project->SetLoading(false);
        throw;
    }
    Project->SetReading(false);
    Project->SetLoading(false);
    return view;
}

struct TOpenProjects {
    std::vector<TProject*> Own;
    ~TOpenProjects() {
        for (TProject* p : Own) {
            Projects().Remove(p);
            TProject::Release(p);
        }
        while (Projects().Count() > 0) Projects().Delete(Projects().Count() - 1);
    }
};

TEST(DisplayBinding, FeaturesOfAnotherProjectMakeTheDisplayExternal) {
    TScratchFolder folder("tarvik-displays");
    TOpenProjects open;
    TProject* other = SavedProject(folder.Path("other.map"), "Mercator");
    open.Own.push_back(other);
    TDisplayProject H;
    H.P->SetLocation(folder.Path("own.map"));
    H.P->SetProjectionName("Latitude/Longitude");
    TGeoFeature* rivers = other->GeoFeatures()->GetByName("Rivers", false);
    TDisplay* d = H.Displays().Add();
    d->SetFeature(rivers);
    EXPECT_TRUE(d->IsExternalFeature());
    EXPECT_EQ(d->ExternalProject(), other);
    EXPECT_EQ(d->GetExternalProjectLocation(), "other.map");
    EXPECT_TRUE(d->MustConvert());
    EXPECT_EQ(d->GetName(), "");
    // The feature's default style of the other project is used as it is, flagged external.
    ASSERT_NE(d->StyleSet(), nullptr);
    EXPECT_EQ(d->StyleSet()->GetName(), "Blue");
    EXPECT_EQ(d->StyleSet()->Project(), other);
    EXPECT_TRUE(d->IsExternalStyle());

    // Back to a class of its own project: not external any more.
    TGeoFeature* lakes = H.NewClass("Lakes", TFeatureType::ftArea);
    d->SetFeature(lakes);
    EXPECT_FALSE(d->IsExternalFeature());
    EXPECT_EQ(d->GetExternalProjectLocation(), "");
    EXPECT_EQ(d->ExternalLocation(), "");
    EXPECT_FALSE(d->MustConvert());

    // The same coordinate system does not convert.
    H.P->SetProjectionName("Mercator");
    TDisplay* same = H.Displays().Add();
    same->SetFeature(rivers);
    EXPECT_TRUE(same->IsExternalFeature());
    EXPECT_FALSE(same->MustConvert());
}

TEST(DisplayBinding, StylesTakenKeptCopiedAndCascaded) {
    TDisplayProject H;
    TGeoFeature* roads = H.NewClass("Roads", TFeatureType::ftLines);
    TNewStyle* red = H.Styles().New("Red");
    roads->SetDefaultStyle(red);
    // "Default" gives way to the feature's default style; another style stays.
    TDisplay* plain = H.Displays().Add();
    plain->SetNewStyle(H.Styles().DefaultStyle());
    plain->SetFeature(roads);
    EXPECT_EQ(plain->StyleSet(), red);
    TNewStyle* green = H.Styles().New("Green");
    TDisplay* kept = H.Displays().Add();
    kept->SetNewStyle(green);
    kept->SetFeature(roads);
    EXPECT_EQ(kept->StyleSet(), green);
    // A display without a style reads the project's "Default".
    EXPECT_EQ(H.Displays().Add()->NewStyle(), H.Styles().DefaultStyle());
    // SetAsDefault makes the style the feature's default style.
    kept->SetNewStyle(H.Styles().New("Yellow"), false, true);
    EXPECT_EQ(roads->GetDefaultStyleId(), kept->StyleSet()->GetId());

    // A style of another project is copied in, or the one of that name reused.
    TDisplayProject other;
    TNewStyle* foreign = other.Styles().New("Sand");
    foreign->StyleElements()->Add(K::etFill);
    plain->SetNewStyle(foreign);
    ASSERT_NE(plain->StyleSet(), foreign);
    EXPECT_EQ(plain->StyleSet()->Project(), H.P);
    EXPECT_EQ(plain->StyleSet()->GetName(), "Sand");
    TNewStyle* copy = plain->StyleSet();
    kept->SetNewStyle(foreign);
    EXPECT_EQ(kept->StyleSet(), copy);

    // A style with five child styles cascaded onto three members: positions 0, 0.5 and 1, unless
    // a member is named like a child style.
    TNewStyle* range = H.Styles().NewGroup("Range");
    for (const char* name : {"c0", "c1", "c2", "c3", "c4"}) range->ChildStyles()->New(name);
    TDisplay* group = H.Displays().Add();
    group->SetIsGroup(true);
    for (const char* name : {"a", "b", "z"}) group->ChildDisplays()->Add()->SetName(name);
    group->SetNewStyle(range, true, false);
    std::vector<std::string> given;
    for (int i = 0; i < 3; ++i) given.push_back(group->ChildDisplays()->GetItem(i)->StyleSet()->GetName());
    EXPECT_EQ(given, (std::vector<std::string>{"c0", "c2", "c4"}));
    group->ChildDisplays()->GetItem(1)->SetName("c3");
    group->SetNewStyle(red, false, false);
    group->SetNewStyle(range, true, false);
    EXPECT_EQ(group->ChildDisplays()->GetItem(1)->StyleSet()->GetName(), "c3");
    // A style without children goes to every member as it is.
    group->SetNewStyle(green, true, false);
    EXPECT_EQ(group->ChildDisplays()->GetItem(2)->StyleSet(), green);
}

// Displays of the own project, a group with members, a query and their settings come back from
// the project file; a value left out of the file reads back as the default.
TEST(DisplayBinding, DisplaysSurviveTheProjectFile) {
    TScratchFolder folder("tarvik-displays");
    const std::string path = folder.Path("own.map");
    std::vector<uint8_t> bytes;
    int32_t styleId = 0;
    {
        TDisplayProject H;
        ASSERT_TRUE(H.P->New(path));
        H.View = H.P->Views()->Add();
        TGeoFeature* roads = H.P->GeoFeatures()->NewGroup("Roads", false);
        H.NewClass("Main", TFeatureType::ftLines, roads->ChildFeatures());
        H.NewClass("Minor", TFeatureType::ftLines, roads->ChildFeatures());
        TGeoFeature* towns = H.NewClass("Towns", TFeatureType::ftSymbol);
        auto* big = static_cast<TGeoQuery*>(towns->GeoQueries()->New("Big towns", TFeatureType::ftSymbol, false));
        TNewStyle* red = H.Styles().New("Red");
        styleId = red->GetId();
        TDisplay* group = H.Displays().New(roads);
        group->SetLabelPriority(7);
        group->ChildDisplays()->GetItem(1)->SetAlpha(0);
        TDisplay* query = H.Displays().New("Big ones", big, red);
        query->SetVisibility({V::svBrowse, V::svMinScale});
        query->SetMinScale(25000);
        query->SetLabelFieldName("");
        TStringList fields;
        fields.SetCommaText("Key,Name");
        query->SetTagDisplayFields(&fields);
        query->SetIsSelectable(false);
        H.P->WriteProjectFile(true);
        bytes = ViewStream(H.View);
    }
    TDisplayProject H;
    ASSERT_TRUE(H.P->OpenMAP(path));
    TMapView* view = ReadView(H.P, bytes);
    TDisplays& list = *view->Displays();
    ASSERT_EQ(list.Count(), 2);
    TDisplay* group = list.GetItem(0);
    EXPECT_TRUE(group->IsGroup());
    EXPECT_EQ(group->Feature(), H.P->GeoFeatures()->GetByName("Roads", false));
    ASSERT_EQ(group->ChildDisplays()->Count(), 2);
    TDisplay* minor = group->ChildDisplays()->GetItem(1);
    EXPECT_EQ(minor->GetName(), "Minor");
    EXPECT_EQ(minor->Feature()->GetName(), "Minor");
    EXPECT_EQ(minor->LabelPriority(), 7);
    EXPECT_EQ(minor->LabelFieldName(), "Label");
    // Zero floats are not written: an alpha of 0 reads back as 1.
    EXPECT_DOUBLE_EQ(minor->Alpha(), 1.0);
    TDisplay* query = list.GetItem(1);
    EXPECT_EQ(query->GetName(), "Big ones");
    ASSERT_NE(query->Feature(), nullptr);
    EXPECT_EQ(query->Feature()->GetName(), "Big towns");
    EXPECT_EQ(query->GeoFeature()->GetName(), "Towns");
    EXPECT_EQ(query->StyleSet()->GetId(), styleId);
    EXPECT_EQ(query->Visibility(), (TStyleVisibility{V::svBrowse, V::svMinScale}));
    EXPECT_DOUBLE_EQ(query->MinScale(), 25000);
    EXPECT_EQ(query->LabelFieldName(), "");
    EXPECT_EQ(query->TagDisplayFields()->CommaText(), "Key,Name");
    EXPECT_FALSE(query->IsSelectable());
    // Reading changed nothing.
    EXPECT_FALSE(H.P->Modified());
}

// A display of a second project with another coordinate system, read while that project is not
// open: the project is opened and the feature and style found on first use, once.
TEST(DisplayBinding, ExternalDisplaysResolveLazilyAfterReading) {
    TScratchFolder folder("tarvik-displays");
    TOpenProjects open;
    const std::string otherPath = folder.Path("sub/other.map");
    std::filesystem::create_directories(folder.Folder() / "sub");
    const std::string ownPath = folder.Path("own.map");
    int32_t riversId = 0;
    std::vector<uint8_t> bytes;
    {
        TProject* other = SavedProject(otherPath, "Mercator");
        riversId = other->GeoFeatures()->GetByName("Rivers", false)->GetId();
        TDisplayProject H;
        ASSERT_TRUE(H.P->New(ownPath));
        H.P->SetProjectionName("Latitude/Longitude");
        H.View = H.P->Views()->Add();
        TDisplay* d = H.Displays().Add();
        d->SetName("Their rivers");
        d->SetFeature(other->GeoFeatures()->GetByName("Rivers", false));
        EXPECT_EQ(d->GetExternalProjectLocation(), "sub/other.map");
        bytes = ViewStream(H.View);
        // The project file keeps its views: without this one, opening it leaves the other
        // project to the view read below.
        H.View->Free();
        H.P->WriteProjectFile(true);
        TProject::Release(other);
    }
    for (bool delayed : {true, false}) {
        TDisplayProject H;
        ASSERT_TRUE(H.P->OpenMAP(ownPath));
        H.P->SetDelayedOpenExternal(delayed);
        TMapView* view = ReadView(H.P, bytes);
        TDisplay* d = view->Displays()->GetItem(0);
        EXPECT_TRUE(d->IsExternalFeature());
        EXPECT_TRUE(d->IsExternalStyle());
        EXPECT_EQ(d->ExternalLocation(), otherPath);
        EXPECT_EQ(Projects().GetByLocation(otherPath) != nullptr, !delayed) << delayed;
        EXPECT_EQ(d->StoredFeature() != nullptr, !delayed);
        EXPECT_EQ(d->GetFeatureId(), riversId);
        TCustomFeature* rivers = d->Feature();
        ASSERT_NE(rivers, nullptr);
        EXPECT_EQ(rivers->GetName(), "Rivers");
        EXPECT_EQ(rivers->Project(), Projects().GetByLocation(otherPath));
        EXPECT_TRUE(d->MustConvert());
        EXPECT_EQ(d->NewStyle()->GetName(), "Blue");
        EXPECT_EQ(d->NewStyle()->Project(), rivers->Project());
        while (Projects().Count() > 0) Projects().Delete(Projects().Count() - 1);
    }
}

// A missing external project is asked for once; the display then stays without feature.
TEST(DisplayBinding, MissingExternalProjectIsNotAskedForAgain) {
    TScratchFolder folder("tarvik-displays");
    TScriptedUIServices ui;
    SetUIServices(&ui);
    TDisplayProject H;
    H.P->SetLocation(folder.Path("own.map"));
    TDisplay* d = H.Displays().Add();
    d->SetIsExternalFeature(true);
    H.P->SetLoading(true);
    H.P->SetDelayedOpenExternal(true);
    d->SetExternalProjectLocation("gone.map");
    d->SetFeatureId(12);
    H.P->SetLoading(false);
    ui.AnswerCancel();
    ui.AnswerMessage(mrNo);
    EXPECT_EQ(d->Feature(), nullptr);
    EXPECT_TRUE(d->ExternalFeatureNotFound());
    EXPECT_TRUE(d->ExternalProjectNotFound());
    const size_t asked = ui.Prompts().size();
    EXPECT_GE(asked, 1u);
    EXPECT_EQ(d->Feature(), nullptr);
    EXPECT_EQ(d->ExternalProject(), nullptr);
    EXPECT_EQ(ui.Prompts().size(), asked);
    EXPECT_EQ(d->GetFeatureId(), 12);
    SetUIServices(nullptr);
    while (Projects().Count() > 0) Projects().Delete(Projects().Count() - 1);
}

}  // namespace
}  // namespace tarvik
