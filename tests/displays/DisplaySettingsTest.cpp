// The settings of a display: defaults, the file order, the rules by which a group display passes
// its settings to its members (also while a project is read), inheritance and copying.
#include "symbology/Display.h"

#include "platform/rtl/Classes.h"
#include "platform/rtl/TypInfo.h"
#include "platform/rtl/Variants.h"

#include "DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

using namespace displays_test;
using V = EStyleVisibility;

// Counts the calls of the two project events separately, so a test can tell a report about a
// single display from a report about the whole display list. The handlers are bound to the
// object's address, so it must outlive the bindings.
struct TChangeLog {
    int Single = 0, Several = 0;
    void Display(TObject*, TObject*, TObject*) { ++Single; }
    void Displays(TObject*) { ++Several; }
};

// The stored properties in the order of the project file: the reader resolves the ids only
// after the external flags and the location, and takes DrawAutoText after LabelFieldName.
TEST(DisplaySettings, StoredPropertiesKeepTheFileOrder) {
    std::vector<std::string> names;
    // The names come from the class's own property table, so no display has to be created. The
    // vectors are compared by length and position: an added, missing or moved property fails the
    // test just as a renamed one does.
    for (const TPropInfo* p : TDisplay::StaticClassInfo().Properties()) names.push_back(p->Name);
    const std::vector<std::string> expected{
        "Id", "Name", "IsGroup", "Visibility", "MinScale", "MaxScale", "MaxDensity", "AllowedTypes", "DrawTags",
        "Alpha", "ChildDisplays", "IsExpanded", "IsTagged", "IsExternalFeature", "IsExternalStyle",
        "ExternalProjectLocation", "FeatureId", "QueryId", "NewStyleId", "IsTaggable", "IsSelectable",
        "IsLocateable", "IsEditable", "LocateByKey", "LocateByDistance", "LocateIntersection", "InLegend",
        "MembersInLegend", "LegendDescript", "LegendColumnBreak", "TagDisplayFields", "TagShowFieldName",
        "TagActionDocument", "TagActionModule", "InfoDisplayFields", "LabelFieldName", "DrawAutoText",
        "AutoLabels", "AllowOverlappingLabels", "TightLabels", "OrientedLabels", "LabelInvisibleFeatures",
        "LabelPriority", "SymbolWithLabel", "DuplicateLabels", "DrawAfterLabels", "GPSCaptureMax", "GPSDataMax",
        "ShowPolysForRaster"};
    EXPECT_EQ(names, expected);
}

TEST(DisplaySettings, NewDisplaysStartWithTheDefaults) {
    TDisplayProject H;
    TDisplay* d = H.Displays().Add();
    EXPECT_EQ(d->Visibility(), (TStyleVisibility{V::svPrint, V::svBrowse}));
    EXPECT_DOUBLE_EQ(d->Alpha(), 1.0);
    EXPECT_EQ(d->LabelFieldName(), "Label");
    EXPECT_EQ(d->LabelPriority(), 1);
    EXPECT_EQ(d->LabelIdx(), -1);
    EXPECT_TRUE(d->IsTaggable() && d->IsSelectable() && d->IsLocateable() && d->IsEditable());
    EXPECT_TRUE(d->LocateByKey() && d->InLegend() && d->MembersInLegend() && d->OrientedLabels() && d->AutoLabels());
    EXPECT_FALSE(d->LocateByDistance() || d->LocateIntersection() || d->IsGroup() || d->DrawAfterLabels());
    EXPECT_EQ(d->GetFeatureId(), -1);
    EXPECT_EQ(d->GetQueryId(), -1);
    EXPECT_EQ(d->View(), H.View);
    // The member list carries the view as well, even for a display that is not a group.
    EXPECT_EQ(d->ChildDisplays()->View(), H.View);

    // A display made while the project is read keeps what the file says: no label field.
    H.P->SetLoading(true);
    // The loading flag has to be on when Add runs, because that is when the label default is
    // chosen. The name is checked after the flag is off again, so ending the load must not fill in
    // "Label" either.
    TDisplay* read = H.Displays().Add();
    H.P->SetLoading(false);
    EXPECT_EQ(read->LabelFieldName(), "");
}

// Which settings a group display passes to its members, outside reading and while the project
// is read.
TEST(DisplaySettings, GroupSettingsReachMembersByTheirRule) {
    // One setting with the value given to the group. The value has to differ from what a member
    // starts with, or passed and kept would look alike: LabelPriority uses 5 because new displays
    // start at 1.
    struct TCase {
        const char* Property;
        Variant Value;
        bool PassedOutsideReading;
        bool PassedWhileReading;
    };
    // The rows fall into three blocks: the four Is... switches pass in both modes, InLegend
    // through LabelFieldName pass only outside reading, and MinScale onward never pass. The
    // explicit std::string and int32_t fix the type the Variant holds.
    const std::vector<TCase> cases{
        {"IsTaggable", false, true, true},
        {"IsSelectable", false, true, true},
        {"IsLocateable", false, true, true},
        {"IsEditable", false, true, true},
        {"InLegend", false, true, false},
        {"TagShowFieldName", true, true, false},
        {"TagActionDocument", std::string("docs.File"), true, false},
        {"TagActionModule", std::string("viewer.exe"), true, false},
        {"AutoLabels", false, true, false},
        {"AllowOverlappingLabels", true, true, false},
        {"TightLabels", true, true, false},
        {"OrientedLabels", false, true, false},
        {"LabelInvisibleFeatures", true, true, false},
        {"LabelPriority", int32_t(5), true, false},
        {"SymbolWithLabel", true, true, false},
        {"DuplicateLabels", true, true, false},
        {"DrawAfterLabels", true, true, false},
        {"GPSCaptureMax", int32_t(50), true, false},
        {"GPSDataMax", int32_t(20), true, false},
        {"ShowPolysForRaster", true, true, false},
        {"LabelFieldName", std::string("roads.Name"), true, false},
        {"MinScale", 500.0, false, false},
        {"MaxScale", 9000.0, false, false},
        {"MaxDensity", 3.0, false, false},
        {"Alpha", 0.5, false, false},
        {"LocateByKey", false, false, false},
        {"LocateByDistance", true, false, false},
        {"LocateIntersection", true, false, false},
        {"MembersInLegend", false, false, false},
        {"LegendDescript", std::string("Roads"), false, false},
        {"LegendColumnBreak", true, false, false},
    };
    for (bool reading : {false, true}) {
        for (const TCase& c : cases) {
            // A fresh project for each row and mode keeps one row's setting from reaching the next
            // through the displays.
            TDisplayProject H;
            TDisplay* group = H.Displays().Add();
            group->SetIsGroup(true);
            // Both levels exist before the setting changes. A member added afterwards would take
            // over the group's values on creation, which would hide whether the setter passed them
            // on.
            TDisplay* member = group->ChildDisplays()->Add();
            TDisplay* inner = member->ChildDisplays()->Add();
            member->SetIsGroup(true);
            const TPropInfo& prop = GetPropInfo(*group, c.Property);
            // Values are compared as text, so one loop serves booleans, numbers and strings. The
            // inner display is held to this same start value, which relies on both levels starting
            // alike.
            const std::string before = VarToStr(GetPropValue(*member, prop));
            H.P->SetLoading(reading);
            SetPropValue(*group, prop, c.Value);
            H.P->SetLoading(false);
            // Without this check, a group that ignored the value would still satisfy the rows that
            // expect nothing to be passed.
            ASSERT_EQ(VarToStr(GetPropValue(*group, prop)), VarToStr(c.Value)) << c.Property;
            const bool passed = reading ? c.PassedWhileReading : c.PassedOutsideReading;
            const std::string expected = passed ? VarToStr(c.Value) : before;
            EXPECT_EQ(VarToStr(GetPropValue(*member, prop)), expected) << c.Property << (reading ? " reading" : "");
            EXPECT_EQ(VarToStr(GetPropValue(*inner, prop)), expected) << c.Property << " (second level)";
        }
    }
}

TEST(DisplaySettings, FieldListsAndTheLabelFieldReachMembers) {
    TDisplayProject H;
    TDisplay* group = H.Displays().Add();
    group->SetIsGroup(true);
    TDisplay* member = group->ChildDisplays()->Add();
    TStringList fields;
    fields.SetCommaText("Key,roads.Name");
    group->SetTagDisplayFields(&fields);
    group->SetInfoDisplayFields(&fields);
    EXPECT_EQ(member->TagDisplayFields()->CommaText(), "Key,roads.Name");
    EXPECT_EQ(member->InfoDisplayFields()->CommaText(), "Key,roads.Name");

    // The older label switch takes the first tag field, on the members too, and is never kept.
    group->SetDrawAutoText(true);
    // The tag list is "Key,roads.Name", so its first entry replaces the default "Label".
    EXPECT_EQ(group->LabelFieldName(), "Key");
    EXPECT_EQ(member->LabelFieldName(), "Key");
    EXPECT_FALSE(group->DrawAutoText());
    // This display stands outside the group and is given no tag list here, yet the switch still
    // yields "Key".
    TDisplay* plain = H.Displays().Add();
    plain->SetDrawAutoText(true);
    EXPECT_EQ(plain->LabelFieldName(), "Key");
    // The name is moved away from "Key" first, so the next check shows that switching off leaves
    // the label field alone.
    plain->SetLabelFieldName("Label");
    plain->SetDrawAutoText(false);
    EXPECT_EQ(plain->LabelFieldName(), "Label");
}

// Only real changes are reported; floats closer than 1e-8 are equal.
TEST(DisplaySettings, OnlyRealChangesAreReported) {
    TDisplayProject H;
    TDisplay* d = H.Displays().Add();
    TChangeLog log;
    H.P->OnDisplayChange = TDisplayChangeEvent(&log, &TChangeLog::Display);
    H.P->OnDisplaysChange = TNotifyEvent(&log, &TChangeLog::Displays);
    // These three calls change nothing: the scale moves by less than 1e-8, 1 is already the
    // default priority, and the description is already empty.
    d->SetMinScale(0.5e-8);
    d->SetLabelPriority(1);
    d->SetLegendDescript("");
    EXPECT_EQ(log.Single + log.Several, 0);
    d->SetMinScale(1000);
    EXPECT_EQ(log.Single, 1);
    // A bracket reports once.
    d->BeginUpdate();
    d->SetMaxScale(5000);
    d->SetAlpha(0.3);
    d->EndUpdate();
    EXPECT_EQ(log.Single, 2);
    EXPECT_EQ(log.Several, 0);
    // The log is declared after the project holder and so is destroyed before it. Clearing the
    // events keeps the release of the project from calling into a dead object.
    H.P->OnDisplayChange = {};
    H.P->OnDisplaysChange = {};
}

TEST(DisplaySettings, NewMembersInheritAndCopiesTakeTheirShare) {
    TDisplayProject H;
    TDisplay* group = H.Displays().Add();
    group->SetIsGroup(true);
    group->SetOrientedLabels(false);
    group->SetLabelPriority(5);
    // Alpha does not reach existing members when set on a group, but a member added later starts
    // with it. Inheritance on creation therefore covers more than the passing rule.
    group->SetAlpha(0.4);
    TDisplay* member = group->ChildDisplays()->Add();
    EXPECT_FALSE(member->OrientedLabels());
    EXPECT_EQ(member->LabelPriority(), 5);
    EXPECT_DOUBLE_EQ(member->Alpha(), 0.4);

    // Copying a display copies the density flag but not the density limit, nor the legend
    // column break and the GPS limits.
    TDisplay* source = H.Displays().Add();
    source->SetName("Towns");
    source->SetVisibility({V::svPrint, V::svMaxDens});
    source->SetMaxDensity(4);
    source->SetLegendColumnBreak(true);
    source->SetGPSCaptureMax(30);
    // The smallest scale is the counterpart to the limits above: it does travel with the copy.
    source->SetMinScale(100);
    source->SetIsGroup(true);
    source->ChildDisplays()->Add()->SetName("Inner");
    TDisplay* copy = H.Displays().Add();
    copy->Assign(source);
    EXPECT_EQ(copy->GetName(), "Towns");
    EXPECT_EQ(copy->Visibility(), (TStyleVisibility{V::svPrint, V::svMaxDens}));
    // The copy has the density flag with a limit of 0, a combination that hides nothing until a
    // limit is set.
    EXPECT_DOUBLE_EQ(copy->MaxDensity(), 0);
    EXPECT_DOUBLE_EQ(copy->MinScale(), 100);
    EXPECT_FALSE(copy->LegendColumnBreak());
    EXPECT_EQ(copy->GPSCaptureMax(), 0);
    EXPECT_TRUE(copy->IsGroup());
    // The member check below reads item 0, so the test must stop here if the list is empty.
    ASSERT_EQ(copy->ChildDisplays()->Count(), 1);
    EXPECT_EQ(copy->ChildDisplays()->GetItem(0)->GetName(), "Inner");
    EXPECT_EQ(copy->ChildCount(), 1);
}

}  // namespace
}  // namespace tarvik
