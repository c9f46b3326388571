// The coordinate-system and datum dialogs on the offscreen platform: what they show, what they
// write back, and that Cancel leaves everything as it was.
#include "crs/CoordSystems.h"
#include "crs/CylindricalProjections.h"
#include "crs/LatLonProjection.h"
#include "crs/TransformationMethods.h"
#include "crs/forms/CoordSysForms.h"
#include "crs/forms/DatumForms.h"
#include "crs/forms/TransformationEditor.h"
#include "platform/os/Registry.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"
#include "support/OffscreenWindows.h"
#include "support/RaisedMessage.h"
#include "support/ScratchFolder.h"
#include "platform/rtl/ScopeGuard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace tarvik {
namespace {

// Gives each test its own in-memory settings and scripted user interface, so that no dialog reads
// or writes the real settings. Both are members of the fixture and are handed over by address, so
// TearDown must take them back before they are destroyed.
class CrsForms : public ::testing::Test {
protected:
    void SetUp() override {
        SetSettingsStore(&Store);
        SetUIServices(&UI);
        // The last choice lives outside the fixture; without clearing it, a browser would start on
        // the system an earlier test chose.
        LastCoordSys().clear();
    }
    void TearDown() override {
        SetSettingsStore(nullptr);
        SetUIServices(nullptr);
        // Tests install hooks whose lambdas may capture their local variables by reference. A hook
        // left in place would outlive those variables and also affect the next test.
        SetProjectBoundsHook(nullptr);
        SetChangeProjectionHook(nullptr);
    }
    // Returns the catalogue's own entry rather than a copy, so tests can pass its address on as
    // the result of ChooseEntry.
    const TCoordSystem& Entry(const std::string& name) {
        const TCoordSystem* e = GlobalCoordSystems().GetByName(name);
        EXPECT_NE(e, nullptr) << name;
        return *e;
    }
    // Gives an empty string when the key cannot be opened, which is how a test sees that no choice
    // was ever stored.
    std::string ReadLastCS() {
        TRegistry reg;
        return reg.OpenKeyReadOnly("\\Software\\Tarvik GIS") ? reg.ReadString("LastCS") : "";
    }
    TMemorySettingsStore Store;
    TScriptedUIServices UI;
};

// Looks at direct children only and compares the first column; gives null when no child has the
// name.
QTreeWidgetItem* FindNode(QTreeWidgetItem* parent, const QString& name) {
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == name) return parent->child(i);
    return nullptr;
}

TEST_F(CrsForms, CatalogueBrowserChoosesAndFilters) {
    TSelectCoordSystemForm form;
    QTreeWidgetItem* all = form.AreaTree->topLevelItem(0);
    ASSERT_EQ(all->text(0), "All");
    EXPECT_TRUE(all->isExpanded());
    EXPECT_EQ(form.AreaTree->currentItem(), all);
    ASSERT_EQ(all->childCount(), 11);
    // Without a setting the last choice is "WGS 84", selected where the area lists it.
    QTreeWidgetItem* world = FindNode(all, "World");
    // Changing the current area refills the list, and the last choice is then selected in it
    // without a click.
    form.AreaTree->setCurrentItem(world);
    ASSERT_FALSE(form.SystemList->selectedItems().isEmpty());
    EXPECT_EQ(form.SystemList->selectedItems().front()->text(), "WGS 84");
    EXPECT_TRUE(form.SelectButton->isEnabled());
    EXPECT_TRUE(form.DetailButton->isEnabled());

    // Areas open on demand: the placeholder gives way to the sub-areas.
    QTreeWidgetItem* europe = FindNode(all, "Europe");
    ASSERT_EQ(europe->childCount(), 1);
    EXPECT_EQ(europe->child(0)->text(0), "No sub-areas");
    europe->setExpanded(true);
    EXPECT_GT(europe->childCount(), 10);
    EXPECT_EQ(FindNode(europe, "No sub-areas"), nullptr);

    // Filtering by name within the area.
    form.AreaTree->setCurrentItem(all);
    // The filter ignores case: the lower-case text finds names spelled "UTM zone 31N".
    form.FilterEdit->setText("utm zone 31n");
    ASSERT_GT(form.SystemList->count(), 3);
    for (int i = 0; i < form.SystemList->count(); ++i)
        EXPECT_TRUE(form.SystemList->item(i)->text().contains("UTM zone 31N")) << form.SystemList->item(i)->text().toStdString();
    // The last choice, "WGS 84", does not pass the filter, so nothing is selected and there is
    // nothing to accept.
    EXPECT_FALSE(form.SelectButton->isEnabled());
    const auto found = form.SystemList->findItems("ED50 / UTM zone 31N", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    found.front()->setSelected(true);
    form.SystemList->setCurrentItem(found.front());
    // The handler is called directly because the form is not running as a modal dialog; result()
    // still tells how it would have closed.
    form.SelectClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    ASSERT_NE(form.CoordSystem, nullptr);
    EXPECT_EQ(form.CoordSystem->Name, "ED50 / UTM zone 31N");
    // The choice is kept twice, in the settings and in LastCoordSys(), and both must name the same
    // system.
    EXPECT_EQ(ReadLastCS(), "ED50 / UTM zone 31N");
    EXPECT_EQ(LastCoordSys(), "ED50 / UTM zone 31N");

    // The next browser starts on that choice.
    TSelectCoordSystemForm again;
    again.FilterEdit->setText("ED50 / UTM");
    ASSERT_FALSE(again.SystemList->selectedItems().isEmpty());
    EXPECT_EQ(again.SystemList->selectedItems().front()->text(), "ED50 / UTM zone 31N");
}

TEST_F(CrsForms, CancelChangesNothing) {
    TProject project;
    TCustomProjection* before = project.Projection();
    // ChooseCoordSystem does not return until its dialog closes, so the answer has to be arranged
    // before the call.
    WhenModal([](QWidget* w) {
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    });
    EXPECT_EQ(ChooseCoordSystem(&project), nullptr);
    EXPECT_EQ(project.Projection(), before);
    EXPECT_EQ(ReadLastCS(), "");
    // Not even the settings key may appear; an empty LastCS alone would not tell a missing key
    // from an empty value.
    EXPECT_FALSE(Store.KeyExists("Software/Tarvik GIS"));

    // The same seam with a choice gives a system of the entry for the project.
    WhenModal([](QWidget* w) {
        // The callback receives a plain widget, so it acts only if the widget is the browser.
        auto* d = dynamic_cast<TSelectCoordSystemForm*>(w);
        if (!d) return;
        d->FilterEdit->setText("OSGB36 / British National Grid");
        d->SystemList->setCurrentRow(0);
        d->SystemList->item(0)->setSelected(true);
        d->SelectClick();
    });
    auto chosen = ChooseCoordSystem(&project);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->CoordSysName(), "OSGB36 / British National Grid");
    EXPECT_EQ(chosen->Project(), &project);
    // Choosing only builds a system that knows its project. The project keeps its old one until
    // the caller passes the new one to SetProjection.
    EXPECT_EQ(project.Projection(), before);
}

// The program's own bounds check: an empty project takes either kind of system, the demo's
// countries in latitude/longitude refuse a projected one, and the same countries in Robinson
// metres refuse a latitude/longitude one.
TEST_F(CrsForms, ProgramChecksTheChoiceAgainstTheProjectsFeatures) {
    // This installs the real check in place of the stub hooks other tests use; TearDown removes it
    // again.
    InstallProjectBoundsCheck();
    const std::string projected = "You selected a projected coordinate system, but the project contains features "
                                  "with coordinates that are lat/long";
    const std::string geographic = "You selected a geographic coordinate system, but the project contains features "
                                   "with coordinates that are not lat/long";
    TScratchFolder dir("tarvik-crs-bounds");
    std::vector<TProject*> opened;
    // Releases the projects on every way out, including the early return of a failed ASSERT.
    // Locals are destroyed in reverse order, so the guard runs while the list and the scratch
    // folder still exist.
    TScopeGuard close([&] {
        for (TProject* p : opened) TProject::Release(p);
    });
    // Copies each file with exactly this stem, so the map arrives with its companion files and the
    // demo folder itself is not opened. "demo" does not match "demo-robinson", because the whole
    // stem is compared.
    auto openDemo = [&](const std::string& stem) {
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(TARVIK_DEMO_PROJECT).parent_path()))
            if (entry.is_regular_file() && entry.path().stem() == stem)
                std::filesystem::copy_file(entry.path(), dir.Folder() / entry.path().filename());
        // The project enters the list before it is opened, so the guard releases it even if
        // opening fails.
        opened.push_back(new TProject);
        EXPECT_TRUE(opened.back()->OpenMAP(dir.Path(stem + ".map"))) << stem;
        return opened.back();
    };
    TProject* demo = openDemo("demo");
    TProject* robinson = openDemo("demo-robinson");
    TProject empty;
    auto wgs = MakeSystemFromEntry(&empty, Entry("WGS 84"));
    empty.SetProjection(wgs.get());

    TDRect bounds;
    // Without features there are no bounds to judge by, which is why the empty project accepts
    // both kinds of system below.
    EXPECT_FALSE(ProjectFeatureBounds(empty, bounds));
    ASSERT_TRUE(ProjectFeatureBounds(*demo, bounds));
    EXPECT_GE(bounds.Left, -180);
    EXPECT_LE(bounds.Right, 180);
    // A width between 300 and 361 fits countries around the world in degrees. The Robinson copy is
    // more than a million units wide, which cannot be degrees.
    EXPECT_LT(bounds.Right - bounds.Left, 361);
    EXPECT_GT(bounds.Right - bounds.Left, 300);
    ASSERT_TRUE(ProjectFeatureBounds(*robinson, bounds));
    EXPECT_GT(bounds.Right - bounds.Left, 1e6);

    // Rows for the same project build on each other: an accepted system stays and is the starting
    // point of the next row. The empty project, for example, goes to UTM zone 31N first and then
    // back to WGS 84.
    const struct {
        TProject* project;
        const char* system;
        std::string error;  // kNothingRaised: the system becomes the project's
    } cases[] = {
        {&empty, "WGS 84 / UTM zone 31N", kNothingRaised},
        {&empty, "WGS 84", kNothingRaised},
        {demo, "ED50 / UTM zone 31N", projected},
        {demo, "WGS 84 / UTM zone 32N", projected},
        {demo, "ED50", kNothingRaised},
        {robinson, "WGS 84", geographic},
        {robinson, "WGS 84 / UTM zone 31N", kNothingRaised},
    };
    for (const auto& c : cases) {
        TCoordinateSystemForm form;
        form.SetProjection(c.project->Projection());
        // The name is copied before the attempt, because an accepted choice replaces the project's
        // system.
        const std::string before = c.project->Projection()->CoordSysName();
        EXPECT_EQ(RaisedMessage([&] { form.SelectMain(Entry(c.system)); }), c.error) << c.system;
        EXPECT_EQ(c.project->Projection()->CoordSysName(), c.error == kNothingRaised ? c.system : before)
            << c.system;
    }
}

TEST_F(CrsForms, OverviewSelectsMainAndCompanion) {
    TProject project;
    auto utm = MakeSystemFromEntry(&project, Entry("WGS 84 / UTM zone 31N"));
    project.SetProjection(utm.get());
    TCoordinateSystemForm form;
    form.SetProjection(project.Projection());
    EXPECT_EQ(form.Main.Values[0]->text(), "WGS 84 / UTM zone 31N");
    EXPECT_EQ(form.Main.Values[1]->text(), "Transverse Mercator");
    EXPECT_EQ(form.Main.Values[3]->text(), "Meter");
    EXPECT_EQ(form.Main.Values[10]->text(), QString::fromUtf8("0\xC2\xB0"));
    // isHidden() is used rather than isVisible(): the form is never shown, so isVisible() would be
    // false for every widget, while isHidden() tells whether the form itself hid this one.
    EXPECT_TRUE(form.CompanionBox->isHidden());
    EXPECT_FALSE(form.UseProjectedCheck->isEnabled());

    // A method without a class is refused by name.
    TCoordSystem cassini;
    cassini.Name = "Cassini grid";
    cassini.Projection = "Cassini-Soldner";
    EXPECT_EQ(RaisedMessage([&] { form.SelectMain(cassini); }), "Projection method \"Cassini-Soldner\" not found");

    // The kind of system must suit the project's coordinates.
    TDRect bounds(400000, 4000000, 500000, 5000000);
    // The lambda reads the local bounds by reference, so assigning new bounds further down changes
    // what the hook reports without installing it again. It has to be removed before the variable
    // goes out of scope.
    SetProjectBoundsHook([&](TProject&, TDRect& b) {
        b = bounds;
        return true;
    });
    EXPECT_EQ(RaisedMessage([&] { form.SelectMain(Entry("WGS 84")); }),
              "You selected a geographic coordinate system, but the project contains features with "
              "coordinates that are not lat/long");
    // From -10 to 30 and from -20 to 40 fits within degrees of longitude and latitude, so a
    // projected system is refused; the earlier bounds in the hundred thousands and millions do not
    // fit.
    bounds = TDRect(-10, -20, 30, 40);
    EXPECT_EQ(RaisedMessage([&] { form.SelectMain(Entry("ED50 / UTM zone 31N")); }),
              "You selected a projected coordinate system, but the project contains features with "
              "coordinates that are lat/long");
    // None of the three refused choices, the unknown method included, may leave the project half
    // changed.
    EXPECT_EQ(project.Projection()->CoordSysName(), "WGS 84 / UTM zone 31N");
    SetProjectBoundsHook(nullptr);

    // From UTM to WGS 84: the UTM system stays as the projected companion.
    TCustomProjection* old = project.Projection();
    form.SelectMain(Entry("WGS 84"));
    EXPECT_EQ(project.Projection()->CoordSysName(), "WGS 84");
    EXPECT_EQ(project.Projection2(), old);
    EXPECT_FALSE(form.CompanionBox->isHidden());
    EXPECT_EQ(form.Companion.Values[0]->text(), "WGS 84 / UTM zone 31N");
    EXPECT_TRUE(form.UseProjectedCheck->isEnabled());

    // A companion must be projected.
    form.SelectCompanion(Entry("ED50"));
    // An unsuitable companion is reported through a prompt and the call returns normally, whereas
    // SelectMain raises an exception. The test therefore looks at the recorded prompts.
    ASSERT_FALSE(UI.Prompts().empty());
    EXPECT_EQ(UI.Prompts().back().Text, "Coordinate system \"ED50\" is not a valid projected coordinate system");
    EXPECT_EQ(project.Projection2(), old);
    form.SelectCompanion(Entry("ED50 / UTM zone 31N"));
    EXPECT_EQ(project.Projection2()->CoordSysName(), "ED50 / UTM zone 31N");

    form.UseProjectedCheck->setChecked(true);
    form.PickMeridianCheck->setChecked(false);
    // Closing is what carries the two ticks into the project.
    form.CloseClick();
    EXPECT_TRUE(project.UseProjection2());
    EXPECT_FALSE(project.PickMeridian());

    // Without a converter "Convert" changes nothing.
    form.ConvertMain(Entry("ED50 / UTM zone 31N"));
    EXPECT_EQ(project.Projection()->CoordSysName(), "WGS 84");
    // With one, the project's system is converted and shown.
    SetChangeProjectionHook([](TProject& p, TCustomProjection& s) {
        p.SetProjection(&s);
        return true;
    });
    form.ConvertMain(Entry("ED50 / UTM zone 31N"));
    EXPECT_EQ(project.Projection()->CoordSysName(), "ED50 / UTM zone 31N");
    EXPECT_EQ(form.Main.Values[0]->text(), "ED50 / UTM zone 31N");

    // Editing the companion of a geographic system sets the companion again.
    form.SelectMain(Entry("WGS 84"));
    ASSERT_NE(project.Projection2(), nullptr);
    TCoordSysPropertiesForm edit;
    edit.SetProjection(project.Projection2());
    // Without this flag the editor would treat the system as the project's main one, and Set would
    // replace WGS 84 instead of the companion.
    edit.SetEditsCompanion(true);
    edit.NameEdit->setText("Edited companion");
    edit.SetClick();
    EXPECT_EQ(project.Projection()->CoordSysName(), "WGS 84");
    EXPECT_EQ(project.Projection2()->CoordSysName(), "Edited companion");
}

// A latitude/longitude project without a companion yet: the overview shows the companion
// section with empty fields, where "Select..." chooses the first one and "Edit..." has nothing
// to edit. The system chosen becomes the project's second system; distances are measured on
// its plane once "Use projected coordinate system for measurements" is ticked, not before.
TEST_F(CrsForms, OverviewOffersTheFirstCompanionOfALatLonProject) {
    TProject project;
    auto wgs84 = MakeSystemFromEntry(&project, Entry("WGS 84"));
    project.SetProjection(wgs84.get());
    ASSERT_EQ(project.Projection2(), nullptr);
    TCoordinateSystemForm form;
    form.SetProjection(project.Projection());
    // The null companion is passed on explicitly: for a latitude/longitude system the form then
    // shows an empty section instead of hiding it.
    form.SetProjection2(project.Projection2());
    EXPECT_FALSE(form.CompanionBox->isHidden());
    for (QLabel* value : form.Companion.Values) EXPECT_EQ(value->text(), "");
    EXPECT_TRUE(form.Select2Button->isEnabled());
    EXPECT_FALSE(form.Edit2Button->isEnabled());
    EXPECT_TRUE(form.UseProjectedCheck->isEnabled());
    // A local central meridian needs a projected system to apply to, so this box stays disabled
    // until a companion is chosen.
    EXPECT_FALSE(form.PickMeridianCheck->isEnabled());

    // ChooseEntry takes the place of the browser dialog, so a click on a select button gets its
    // entry at once, without a modal window.
    form.ChooseEntry = [this] { return &Entry("WGS 84 / UTM zone 32N"); };
    form.Select2Button->click();
    ASSERT_NE(project.Projection2(), nullptr);
    EXPECT_EQ(project.Projection2()->CoordSysName(), "WGS 84 / UTM zone 32N");
    EXPECT_EQ(form.Companion.Values[0]->text(), "WGS 84 / UTM zone 32N");
    EXPECT_EQ(form.Companion.Values[1]->text(), "Transverse Mercator");
    EXPECT_TRUE(form.Edit2Button->isEnabled());
    EXPECT_TRUE(form.PickMeridianCheck->isEnabled());

    // Left unticked, distances are still measured on the earth: here on the sphere of the
    // equatorial radius, acos(sin 50 sin 50.3 + cos 50 cos 50.3 cos 0.5) * 6378137 = 48860.0121 m.
    form.PickMeridianCheck->setChecked(false);
    form.CloseButton->click();
    EXPECT_FALSE(project.UseProjection2());
    EXPECT_FALSE(project.PickMeridian());
    // The sphere and the plane differ by 48878.9091 - 48860.0121 = 18.897 m here, far more than
    // the tolerance of 0.002, so each check shows clearly which way of measuring was used.
    EXPECT_NEAR(project.Projection()->GetDistance(10.0, 50.0, 10.5, 50.3, true), 48860.0121, 0.002);

    form.UseProjectedCheck->setChecked(true);
    // Close can be clicked again on the same form object, and each click carries the current ticks
    // over.
    form.CloseButton->click();
    EXPECT_TRUE(project.UseProjection2());
    // printf "10 50\n10.5 50.3\n" | cs2cs -f %.4f +proj=longlat +datum=WGS84 +to +proj=utm +zone=32
    // +datum=WGS84 gives (571666.4475, 5539109.8153) and (606827.9548, 5573062.9619): 48878.9091 m
    // apart on the plane (geod +ellps=WGS84 -I: 48893.622 m on the ellipsoid).
    EXPECT_NEAR(project.Projection()->GetDistance(10.0, 50.0, 10.5, 50.3, true), 48878.9091, 0.002);

    // Unticked again, the measures go back to the earth while the companion still gives the
    // projected coordinates, as after reopening the project.
    form.UseProjectedCheck->setChecked(false);
    form.CloseButton->click();
    EXPECT_NEAR(project.Projection()->GetDistance(10.0, 50.0, 10.5, 50.3, true), 48860.0121, 0.002);
    double easting = 0, northing = 0;
    // The arguments are longitude, then latitude, and the results come back as easting, then
    // northing.
    project.Projection()->GetDisplayCoordinate(10.0, 50.0, easting, northing, TCoordDisplayFormat::csXY);
    EXPECT_NEAR(easting, 571666.4475, 0.001);
    EXPECT_NEAR(northing, 5539109.8153, 0.001);

    // Another latitude/longitude main system shows no companion, and the project keeps none
    // that a tick would measure in unseen.
    form.ChooseEntry = [this] { return &Entry("WGS 72"); };
    form.SelectButton->click();
    for (QLabel* value : form.Companion.Values) EXPECT_EQ(value->text(), "");
    EXPECT_EQ(project.Projection2(), nullptr);
    form.UseProjectedCheck->setChecked(true);
    form.CloseButton->click();
    EXPECT_NE(project.Projection()->GetDistance(10.0, 50.0, 10.5, 50.3, true), 48878.9091);
}

// A saved latitude/longitude project measuring in its companion on a local central meridian.
// A "Select..." the user cancels, of the main system or of the companion, and one refused,
// change nothing: the project stays unchanged (nothing to save) through the Close. Another latitude/longitude main
// system drops the companion, and its ticks go with it: "Use projected..." and "Pick
// appropriate local central meridian" are cleared in the window and in the project, which
// measures on the earth again.
TEST_F(CrsForms, OverviewCancelOrRefusalChangesNothingAndTheCompanionTakesItsTicks) {
    TScratchFolder scratch{"crs-forms-companion-ticks", TScratchFolder::spMemory};
    auto* project = new TProject;
    // The project is allocated with new and given back through Release, so the guard is needed for
    // the early returns of the ASSERT lines.
    const TScopeGuard release([project] { TProject::Release(project); });
    ASSERT_TRUE(project->New((scratch.Folder() / "p.map").string()));
    GlobalCoordSystems().LoadIfEmpty();
    {
        // The two local holders end with this block. What follows relies on the project keeping
        // both systems by itself.
        auto wgs84 = MakeSystemFromEntry(project, Entry("WGS 84"));
        project->SetProjection(wgs84.get());
        auto utm = MakeSystemFromEntry(project, Entry("WGS 84 / UTM zone 32N"));
        project->SetProjection2(utm.get());
    }
    // Both ticks are set before saving, so they belong to the saved state and any later Modified()
    // comes from the form.
    project->SetUseProjection2(true);
    project->SetPickMeridian(true);
    ASSERT_TRUE(project->Save());
    ASSERT_FALSE(project->Modified());

    TCoordinateSystemForm form;
    form.SetProjection(project->Projection());
    form.SetProjection2(project->Projection2());
    EXPECT_TRUE(form.UseProjectedCheck->isChecked());
    EXPECT_TRUE(form.PickMeridianCheck->isChecked());
    EXPECT_TRUE(form.PickMeridianCheck->isEnabled());

    // A null entry stands for a browser the user cancelled. Both select buttons ask the same
    // function, so one stub serves the loop.
    form.ChooseEntry = [] { return static_cast<const TCoordSystem*>(nullptr); };
    for (QPushButton* select : {form.SelectButton, form.Select2Button}) {
        select->click();
        EXPECT_FALSE(project->Modified());
    }
    // Refused choices change nothing either: a projected main system for features in
    // latitude and longitude, a companion that is not projected.
    SetProjectBoundsHook([](TProject&, TDRect& Bounds) {
        Bounds = TDRect(-10, -20, 30, 40);
        return true;
    });
    // Earlier prompts are dropped so that the count below is exact: one for each refused choice.
    UI.ClearPrompts();
    form.ChooseEntry = [this] { return &Entry("WGS 84 / UTM zone 33N"); };
    form.SelectButton->click();
    form.ChooseEntry = [this] { return &Entry("ED50"); };
    form.Select2Button->click();
    // Clicked through its button, the refused main system also ends as a prompt, while a direct
    // call of SelectMain lets the exception through.
    EXPECT_EQ(UI.Prompts().size(), 2u);
    EXPECT_FALSE(project->Modified());
    SetProjectBoundsHook(nullptr);
    // Close hands over the ticks even when nobody touched them; writing equal values must not mark
    // the project as modified.
    form.CloseButton->click();
    EXPECT_FALSE(project->Modified());
    EXPECT_EQ(project->Projection()->CoordSysName(), "WGS 84");
    ASSERT_NE(project->Projection2(), nullptr);
    EXPECT_EQ(project->Projection2()->CoordSysName(), "WGS 84 / UTM zone 32N");
    EXPECT_TRUE(project->UseProjection2());
    EXPECT_TRUE(project->PickMeridian());

    form.ChooseEntry = [this] { return &Entry("WGS 72"); };
    form.SelectButton->click();
    EXPECT_EQ(project->Projection()->CoordSysName(), "WGS 72");
    EXPECT_EQ(project->Projection2(), nullptr);
    for (QLabel* value : form.Companion.Values) EXPECT_EQ(value->text(), "");
    EXPECT_FALSE(form.UseProjectedCheck->isChecked());
    EXPECT_FALSE(form.PickMeridianCheck->isChecked());
    EXPECT_FALSE(form.PickMeridianCheck->isEnabled());
    // The project loses its ticks as soon as the system is chosen, before Close. The Close below
    // must not bring them back from the window.
    EXPECT_FALSE(project->UseProjection2());
    EXPECT_FALSE(project->PickMeridian());
    form.CloseButton->click();
    EXPECT_FALSE(project->UseProjection2());
    EXPECT_FALSE(project->PickMeridian());
    EXPECT_TRUE(project->Modified());
}

TEST_F(CrsForms, CatalogueEntryIsShownReadOnly) {
    TCoordinateSystemForm form;
    // An entry is shown without any project behind it, so the controls that would change one are
    // hidden.
    form.SetCoordSystem(&Entry("OSGB36 / British National Grid"));
    EXPECT_EQ(form.Main.Values[1]->text(), "Transverse Mercator");
    EXPECT_EQ(form.Main.Values[8]->text(), "east");
    EXPECT_TRUE(form.SelectButton->isHidden());
    EXPECT_TRUE(form.ConvertButton->isHidden());
    EXPECT_TRUE(form.EditButton->isHidden());
    EXPECT_TRUE(form.CompanionBox->isHidden());
}

TEST_F(CrsForms, PropertiesEditorChecksTheAxes) {
    TProject project;
    auto utm = MakeSystemFromEntry(&project, Entry("WGS 84 / UTM zone 31N"));
    project.SetProjection(utm.get());
    TCoordSysPropertiesForm form;
    form.SetProjection(project.Projection());
    // The editor works on its own copy, so fields can be changed and refused without touching the
    // project until Set succeeds.
    ASSERT_NE(form.Projection(), project.Projection());
    EXPECT_EQ(form.NameEdit->text(), "WGS 84 / UTM zone 31N");
    EXPECT_EQ(form.MethodList->count(), 32);
    EXPECT_EQ(form.MethodList->currentText(), "Transverse Mercator");
    EXPECT_EQ(form.UnitList->currentText(), "Meters");
    // Nothing has been changed yet, so there is nothing to set.
    EXPECT_FALSE(form.SetButton->isEnabled());

    form.Axis1OrientList->setCurrentText("East");
    form.Axis2OrientList->setCurrentText("East");
    // Orientations are compared before directions. A refusal leaves the form open with its texts,
    // so the test corrects one field and tries again.
    EXPECT_EQ(RaisedMessage([&] { form.SetClick(); }), "Axis orientations may not be the same");
    EXPECT_EQ(project.Projection()->CoordSysName(), "WGS 84 / UTM zone 31N");
    form.Axis2OrientList->setCurrentText("North");
    form.Axis1DirectionEdit->setText("90");
    // Both axes now point to 90, although East and North differ; changing the second to 0 makes
    // the pair acceptable.
    form.Axis2DirectionEdit->setText("90");
    EXPECT_EQ(RaisedMessage([&] { form.SetClick(); }), "Axis directions may not be the same");
    form.Axis2DirectionEdit->setText("0");
    form.NameEdit->setText("My grid");
    form.SetClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(project.Projection()->CoordSysName(), "My grid");
    EXPECT_EQ(project.Projection()->Axis1Direction(), 90);

    // Another datum: the name follows when it was the datum's name.
    TCoordSysPropertiesForm second;
    second.SetProjection(project.Projection());
    // The project's system is called "My grid", so the name is first made equal to the datum's; a
    // name of the user's own would not meet the rule tested here.
    second.NameEdit->setText(second.DatumEdit->text());
    second.DatumChosen("European Datum 1950");
    EXPECT_EQ(second.NameEdit->text(), "European Datum 1950");
    // SpheroidName is reached through the derived class, hence the cast. The spheroid has to
    // follow the datum: European Datum 1950 brings International 1924.
    EXPECT_EQ(dynamic_cast<TSpheroidProjection*>(second.Projection())->SpheroidName(), "International 1924");
    EXPECT_TRUE(second.SetButton->isEnabled());
    // Another method: a new working copy with the form's datum and axes.
    second.MethodList->setCurrentText("Mercator");
    // The test runs the handler itself after changing the list's text.
    second.MethodChosen();
    EXPECT_EQ(second.Projection()->GetName(), "Mercator");
    EXPECT_EQ(second.Projection()->DatumName(), "European Datum 1950");
    // Set was not clicked in this second form, so the project still has the method it had before.
    EXPECT_EQ(project.Projection()->GetName(), "Transverse Mercator");
}

TEST_F(CrsForms, ParameterEditorFollowsDependentParameters) {
    auto tm = MakeSystemFromEntry(nullptr, Entry("WGS 84 / UTM zone 31N"));
    TProjectionParametersForm form;
    form.SetProjection(tm.get());
    ASSERT_EQ(form.Rows.size(), 7u);
    EXPECT_EQ(form.Rows[3].Check->text(), "False easting:");
    EXPECT_EQ(form.Rows[3].Edit->text(), "500000");
    EXPECT_EQ(form.Rows[3].Edit->width(), 120);
    EXPECT_TRUE(form.Rows[3].Check->isChecked());
    // The text is remembered before the edit, because the form rewrites this row itself when the
    // false easting changes.
    const QString origin = form.Rows[6].Edit->text();
    form.Rows[3].Edit->setText("400000");
    // In Qt, setText does not emit textEdited, so the test calls the typing handler for row 3
    // directly.
    form.Typed(3);
    EXPECT_TRUE(form.Changed);
    // The value is read back by property name from the system passed in. It is already there
    // before OK, so this editor writes directly to the system and not to a copy.
    EXPECT_EQ(GetFloatProp(*tm, *FindPropInfo(*tm, "FalseEasting")), 400000);
    // The false origin moved with the false easting at once.
    EXPECT_NE(form.Rows[6].Edit->text(), origin);
    form.OKClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(CrsForms, ToWGS84EditorRebuildsItsPanel) {
    auto bng = MakeSystemFromEntry(nullptr, Entry("OSGB36 / British National Grid"));
    TToWGS84TransformationPropertiesForm form;
    form.SetProjection(bng.get());
    EXPECT_EQ(form.MethodList->currentText(), "Geocentric translations");
    ASSERT_EQ(form.Panel->Count(), 3);
    EXPECT_EQ(form.Panel->Edit(0)->text(), "375");
    EXPECT_EQ(form.Panel->Label(2)->text(), "Z-axis translation:");
    form.MethodList->setCurrentText("Position Vector 7-param. transformation");
    form.MethodChosen();
    ASSERT_EQ(form.Panel->Count(), 7);
    EXPECT_EQ(bng->ToWGS84MethodName(), "Position Vector 7-param. transformation");
    // Changing the method keeps the values the two methods share: the three translations 375, -111
    // and 431 stay in front, and the four added parameters start at 0.
    EXPECT_EQ(bng->ToWGS84Values(), (std::vector<double>{375, -111, 431, 0, 0, 0, 0}));
    form.Panel->Edit(6)->setText("2.5");
    // Qt emits textEdited only for typing, not for setText, so the test sends the signal itself to
    // make the panel notice the edit.
    emit form.Panel->Edit(6)->textEdited("2.5");
    form.OKClick();
    EXPECT_EQ(bng->ToWGS84Values()[6], 2.5);
    // A text that is no number is refused.
    form.Panel->Edit(0)->setText("abc");
    emit form.Panel->Edit(0)->textEdited("abc");
    // The text is checked when OK is pressed, and the exception keeps the form from being
    // accepted. The same form is then used to choose another method.
    EXPECT_THROW(form.OKClick(), Exception);
    form.MethodList->setCurrentText("No transformation");
    form.MethodChosen();
    EXPECT_EQ(form.Panel->Count(), 0);
    EXPECT_TRUE(form.ParametersLabel->isHidden());
}

TEST_F(CrsForms, DatumListSelectsByExactName) {
    TDatumSelectForm form;
    form.Datum = "WGS 84";
    // The form is never really shown, so the handler that fills the list and selects the preset
    // datum is called directly.
    form.FormShow();
    ASSERT_NE(form.DatumList->currentItem(), nullptr);
    EXPECT_EQ(form.DatumList->currentItem()->text(), "WGS 84");
    EXPECT_TRUE(form.SelectButton->isEnabled());
    // The row is looked up by name, so the test does not depend on where the datum stands in the
    // list.
    form.DatumList->setCurrentRow(form.DatumList->row(
        form.DatumList->findItems("European Datum 1950", Qt::MatchExactly).front()));
    form.SelectClick();
    EXPECT_EQ(form.Datum, "European Datum 1950");
    EXPECT_EQ(form.result(), QDialog::Accepted);

    TDatumSelectForm other;
    // Only the case differs from the catalogue's "WGS 84", and that is enough for no row to be
    // selected, which leaves both buttons disabled.
    other.Datum = "wgs 84";
    other.FormShow();
    EXPECT_TRUE(other.DatumList->selectedItems().isEmpty());
    EXPECT_FALSE(other.DetailButton->isEnabled());
    EXPECT_FALSE(other.SelectButton->isEnabled());
}

TEST_F(CrsForms, DatumEditsGoToTheCustomRows) {
    TDatum* wgs = GlobalDatums().GetByName("WGS 84");
    TSpheroid* wgsSpheroid = GlobalSpheroids().GetByName("WGS 84");
    // The last row of each table is the one reserved for the user's own values. Edits of a
    // catalogue datum are diverted there, so the catalogue rows keep their published figures.
    TDatum* custom = GlobalDatums().Items(GlobalDatums().Count() - 1);
    TSpheroid* customSpheroid = GlobalSpheroids().Items(GlobalSpheroids().Count() - 1);
    TDatumPropertiesForm form;
    form.SetDatum(wgs);
    EXPECT_EQ(form.SpheroidList->currentText(), "WGS 84");
    EXPECT_EQ(form.SemiMajorEdit->text(), "6378137");
    // WGS 84 is given by its semi-major axis and inverse flattening, so the semi-minor field stays
    // empty.
    EXPECT_EQ(form.SemiMinorEdit->text(), "");
    form.PrimeMeridianEdit->setText("Greenwich");
    // Here setText alone is enough to start the edit: the form switches to the custom datum and
    // spheroid during this call, without a handler being called by hand.
    form.SemiMajorEdit->setText("6378000");
    EXPECT_EQ(wgsSpheroid->SemiMajor, 6378137.0L);
    EXPECT_EQ(wgs->Spheroid, "WGS 84");
    EXPECT_EQ(form.Datum(), custom);
    EXPECT_EQ(form.NameEdit->text(), "Custom datum");
    EXPECT_EQ(custom->Spheroid, "Custom spheroid");
    EXPECT_EQ(customSpheroid->SemiMajor, 6378000.0L);
    // Only the axis was typed. The inverse flattening has to be carried over from WGS 84, or the
    // custom spheroid would have the new size but a wrong shape.
    EXPECT_NEAR(static_cast<double>(customSpheroid->InverseFlattening), 298.257223563, 1e-9);
    EXPECT_EQ(form.SpheroidList->currentText(), "Custom spheroid");

    // Another spheroid for a catalogue datum: the custom datum takes it.
    TDatum* ed50 = GlobalDatums().GetByName("European Datum 1950");
    TDatumPropertiesForm second;
    second.SetDatum(ed50);
    second.SpheroidList->setCurrentText("GRS 1980");
    EXPECT_EQ(ed50->Spheroid, "International 1924");
    // The custom row is global and still names "Custom spheroid" from the first form; the new
    // choice overwrites it while the catalogue's ED50 row stays as it was.
    EXPECT_EQ(custom->Spheroid, "GRS 1980");
    // 6378137 is the semi-major axis of GRS 1980, so the field shows the newly chosen spheroid and
    // no longer International 1924.
    EXPECT_EQ(second.SemiMajorEdit->text(), "6378137");
}

TEST_F(CrsForms, TransformationDetailsAndChoice) {
    TDatumTransformation row;
    row.FromCoordSys = "A";
    row.ToCoordSys = "WGS 84";
    row.AreaOfUse = "Somewhere";
    TDatumTransformationPropertiesForm form;
    form.SetTransformation(&row);
    // The row has no method yet, so nothing is selected in the list and there are no parameters to
    // show.
    EXPECT_EQ(form.MethodList->currentIndex(), -1);
    EXPECT_TRUE(form.Panel->isHidden());
    form.MethodList->setCurrentText("Geocentric translations");
    form.MethodChosen();
    ASSERT_EQ(form.Panel->Count(), 3);
    EXPECT_EQ(form.Panel->Label(0)->text(), "X-axis translation:");
    EXPECT_EQ(form.Panel->Edit(1)->text(), "0");
    // Choosing a method writes to the row at once, before OK: it gets the method's name and three
    // values, which start at 0.
    EXPECT_EQ(row.ParameterValues()->Count(), 3);
    EXPECT_EQ(row.Method, "Geocentric translations");
    form.Panel->Edit(1)->setText("12.5");
    emit form.Panel->Edit(1)->textEdited("12.5");
    form.OKClick();
    EXPECT_EQ(row.ParameterValues()->Get(1), 12.5);

    TDatumTransformation other;
    other.AreaOfUse = "Elsewhere";
    TDatumTransformationsForm choice;
    // The form works with pointers to these rows and Selected() hands the same pointers back, so
    // the rows must live as long as the form is used.
    choice.SetChoices("coordinate system \"A\" to \"WGS 84\":", {&row, &other});
    EXPECT_EQ(choice.Selected(), nullptr);
    choice.OKButton->click();
    // Zero is the result a dialog starts with. OK without a chosen row must not accept, since the
    // caller would then get a null transformation.
    EXPECT_EQ(choice.result(), 0);
    choice.AreaList->setCurrentRow(1);
    EXPECT_EQ(choice.Selected(), &other);
    // The list keeps the order of the choices, so list row 0 stands for the first transformation
    // and row 1 for the second.
    EXPECT_EQ(choice.AreaList->item(0)->text(), "Somewhere");
}

}  // namespace
}  // namespace tarvik
