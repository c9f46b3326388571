// Finding features on a copy of the demo project: typed values reaching SQL only as quoted or
// checked literals, the locate-features window on a fake clock, the map-selection hooks, and
// the key search.
#include "ClockPump.h"

#include "app/LocateFeaturesForm.h"
#include "app/LocateKeyForms.h"
#include "app/Main.h"
#include "app/MapPanel.h"
#include "app/MapSelection.h"
#include "app/MapWindow.h"
#include "app/SavedLocationForms.h"
#include "app/SelectionForms.h"
#include "crs/CustomProjection.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "dialogs/LocateFeatures.h"
#include "dialogs/SelectionDialogs.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "info/forms/MultiFields.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "platform/os/UIServices.h"
#include "project/EngineRoutines.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "projectdb/MapSelectionHooks.h"
#include "support/ScratchFolder.h"
#include "symbology/Display.h"
#include "dbmanager/forms/SQLPreviewForms.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

class LocateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(TARVIK_DEMO_PROJECT)) << "the build makes it (target tarvik_demo)";
        SetSettingsStore(&FStore);
        StartMapEngine(FStateName);
        SetMessagePump(&FPump);
        SetUIServices(&FUI);
        ForgetSelectionDialogChoices();
        fs::copy(fs::path(TARVIK_DEMO_PROJECT).parent_path(), FFolder, fs::copy_options::recursive);
        FProject = Projects().AddLocation((FFolder / "demo.map").string(), false, std::string());
        ASSERT_NE(FProject, nullptr);
        FForm = std::make_unique<TMainForm>();
        FForm->ActivateProject(FProject);
        FCountries = FProject->GeoFeatures()->GetByName("Countries", false);
        FCities = FProject->GeoFeatures()->GetByName("Cities", false);
        ASSERT_TRUE(FCountries && FCities);
        FConnection = FProject->ProjectDB()->SQLConnection();
        ASSERT_NE(FConnection, nullptr);
    }
    void TearDown() override {
        FForm.reset();
        Projects().CloseAll();
        SetUIServices(&QtUIServices());
        SetMessagePump(nullptr);
        EndMapEngine();
        TSharedMemory::Unlink(FStateName);
        SetSettingsStore(nullptr);
    }
    TMapPanel& Panel(TProject* Project = nullptr) { return *FForm->MapWindowOf(Project ? Project : FProject)->Map(); }
    TDrawTarget& Map(TProject* Project = nullptr) { return *Panel(Project).DrawTarget(); }
    int64_t IdOf(const std::string& Table, const std::string& Name) {
        std::string id;
        FConnection->SelectText("SELECT FeatureId FROM " + Table + " WHERE name = ?", id, {Name});
        return id.empty() ? -1 : std::stoll(id);
    }
    // Items and the bulk set together: a bulk selection has entities without items.
    std::set<int64_t> SelectedIds(TDrawTarget& Target) {
        std::set<int64_t> ids;
        for (int i = 0; i < Target.Selections().Count(); ++i) ids.insert(Target.Selections().GetItem(i)->FeatureId());
        TEntities& set = Target.Selections().Entities();
        for (TEntity* e = set.First(); e; e = set.Next()) {
            TLoadedEntity turn(e);
            ids.insert(e->GetId());
        }
        return ids;
    }
    std::vector<std::string> Column(const std::string& Sql) {
        std::vector<std::string> values;
        auto cursor = FConnection->GetCursor(Sql);
        while (cursor->Fetch()) values.push_back(cursor->GetText(0));
        return values;
    }

    TMemorySettingsStore FStore;
    const std::string FStateName = "TarvikState-locate-" + std::to_string(getpid());
    TClockPump FPump;
    TScriptedUIServices FUI;
    TScratchFolder FScratch{"tarvik-locate"};
    fs::path FFolder = fs::path(FScratch.Dir()) / "demo";
    std::unique_ptr<TMainForm> FForm;
    TProject* FProject = nullptr;
    TGeoFeature* FCountries = nullptr;
    TGeoFeature* FCities = nullptr;
    TSQLConnection* FConnection = nullptr;
};

// Typed values become literals by the column's type; anything a number column cannot take is
// refused with the field's name, and no statement comes out.
TEST_F(LocateTest, TypedValuesReachSQLOnlyAsCheckedLiterals) {
    struct TCase {
        TColumnType Type;
        const char* Value;
        const char* Literal;  // null: refused
    };
    const TCase cases[] = {
        {ctText, "O'Brien", "'O''Brien'"},
        {ctText, "12; DROP TABLE x", "'12; DROP TABLE x'"},
        {ctFloat, "12", "12"},
        {ctFloat, " -3.5e2 ", "-3.5e2"},
        {ctInteger, "12; DROP TABLE x", nullptr},
        {ctFloat, "1,5", nullptr},
        {ctFloat, "", nullptr},
        {ctDateTime, "2020-01-31", "JulianDay('2020-01-31')"},
        {ctDateTime, "x') OR 1=1 --", "JulianDay('x'') OR 1=1 --')"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Value);
        if (c.Literal) {
            EXPECT_EQ(LocateValueLiteral(*FConnection, c.Type, "pop_est", c.Value), c.Literal);
        } else {
            try {
                LocateValueLiteral(*FConnection, c.Type, "pop_est", c.Value);
                ADD_FAILURE() << "accepted";
            } catch (const ELocateValueError& e) {
                EXPECT_NE(e.Message().find("pop_est"), std::string::npos) << e.Message();
            }
        }
    }

    TLocateFeaturesLogic logic;
    ASSERT_TRUE(logic.SetFeatureClass(FCountries, nullptr));
    logic.Rows[0] = {"name", "=", "Germany"};
    logic.Rows[1] = {"pop_est", ">", "1000"};
    const std::string where = logic.WhereText();
    EXPECT_EQ(where, "  \"name\"='Germany' AND\n  \"pop_est\">1000");
    auto rows = FConnection->GetCursor(logic.SearchSQL());
    ASSERT_TRUE(rows->Fetch());
    EXPECT_EQ(rows->GetInt64(0), IdOf("f_countries", "Germany"));
    EXPECT_FALSE(rows->Fetch());
    // A field with an empty value is remembered but adds nothing; a bad number stops the search.
    logic.Rows[1] = {"pop_est", ">", ""};
    EXPECT_EQ(logic.WhereText(), "  \"name\"='Germany'");
    logic.Rows[1] = {"pop_est", ">", "0 OR 1=1"};
    EXPECT_THROW(logic.SearchSQL(), ELocateValueError);
    logic.Rows[1] = {"FeatureId", "=", "5 OR 1=1"};
    EXPECT_THROW(logic.SearchSQL(), ELocateValueError);

    // The whole features table of a project.
    ASSERT_TRUE(logic.SetFeatureClass(nullptr, FProject));
    EXPECT_EQ(logic.FieldNames().front(), "");
    EXPECT_EQ(logic.TableOfField("name"), "");
    EXPECT_EQ(logic.SearchSQL(), "SELECT * FROM features");
    logic.Rows[0] = {"FeatureId", "<=", " 3"};
    EXPECT_EQ(logic.SearchSQL(), "SELECT * FROM features\nWHERE   features.FeatureId<=3");
}

// A class's fields come from features, then its attribute table; the value list holds distinct
// values starting with the text, under the rows above, as the database itself answers.
TEST_F(LocateTest, ValueListsMatchTheDatabase) {
    TLocateFeaturesLogic logic;
    ASSERT_TRUE(logic.SetFeatureClass(FCountries, nullptr));
    const auto& names = logic.FieldNames();
    ASSERT_GT(names.size(), 3u);
    EXPECT_EQ(names[0], "");
    EXPECT_EQ(names[1], "FeatureId");
    EXPECT_NE(std::find(names.begin(), names.end(), "continent"), names.end());
    EXPECT_EQ(logic.TableOfField("continent"), "f_countries");
    EXPECT_EQ(logic.TableOfField("Label"), "features");
    logic.Rows[0] = {"name", "=", ""};
    EXPECT_EQ(logic.FillValueList(0, "Ge"),
              Column("SELECT DISTINCT name FROM f_countries WHERE name LIKE 'Ge%' ORDER BY name"));
    EXPECT_EQ(logic.FillValueList(0, "").size(), 100u);
    logic.Rows[0] = {"continent", "=", "Africa"};
    logic.Rows[1] = {"name", "=", ""};
    EXPECT_EQ(logic.FillValueList(1, "S"),
              Column("SELECT DISTINCT name FROM f_countries WHERE name LIKE 'S%' AND continent = 'Africa' ORDER BY name"));
    // Quotes in typed text stay inside the literal.
    EXPECT_TRUE(logic.FillValueList(1, "x' OR 'a'='a").empty());
}

TEST_F(LocateTest, AttributeSearchTextsAreQuotedOrChecked) {
    struct TCase {
        TColumnType Type;
        const char* Search;
        const char* Text;  // null: refused
    };
    const TCase cases[] = {
        {ctText, "Ma*", "like 'Ma%'"},
        {ctText, "Main", "='Main'"},
        {ctText, "O'Brien", "='O''Brien'"},
        {ctText, "like 'Ge%'", "like 'Ge%'"},
        {ctText, "like x' OR 1=1 --", "like 'x'' OR 1=1 --'"},
        {ctText, "<> 'Fiji'", "<>'Fiji'"},
        {ctFloat, "12", "=12"},
        {ctFloat, "=12", "=12"},
        {ctFloat, ">= 5", ">=5"},
        {ctFloat, "12; DROP TABLE x", nullptr},
        {ctFloat, "> 1 OR 1=1", nullptr},
        {ctDateTime, "2020-01-01", "=JulianDay('2020-01-01')"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Search);
        if (c.Text) {
            EXPECT_EQ(AttributeSearchText(*FConnection, c.Type, "pop_est", c.Search), c.Text);
        } else {
            try {
                AttributeSearchText(*FConnection, c.Type, "pop_est", c.Search);
                ADD_FAILURE() << "accepted";
            } catch (const ELocateValueError& e) {
                EXPECT_NE(e.Message().find("pop_est"), std::string::npos);
            }
        }
    }
    EXPECT_EQ(AttributeSelectCondition(*FConnection, ctText, "name", "Ma*"), "\"name\" like 'Ma%'");
}

// Attribute select remembers class, table and field; the condition selects what SQL selects.
TEST_F(LocateTest, AttributeSelectSelectsWhatTheConditionNames) {
    TAttributeSelectLogic logic;
    logic.SetProject(FProject);
    EXPECT_EQ(logic.Feature(), nullptr);
    logic.SetFeature(FCountries);
    ASSERT_GE(logic.Tables.size(), 2u);
    EXPECT_EQ(logic.Tables[0].Name, "features");
    EXPECT_EQ(logic.Tables[1].Name, "f_countries");
    logic.SetTableIndex(1);
    logic.Field = "continent";
    logic.SearchText = "Europe";
    logic.Accept();
    EXPECT_EQ(logic.Text(), "\"continent\" ='Europe'");
    TDrawTarget& map = Map();
    ASSERT_TRUE(map.Selections().AttributeSelect(logic.Table(), logic.Text(), TSelectionOperator::soNew));
    std::set<int64_t> expected;
    for (const std::string& id : Column("SELECT FeatureId FROM f_countries WHERE continent = 'Europe'"))
        expected.insert(std::stoll(id));
    EXPECT_EQ(SelectedIds(map), expected);

    // The same class again: the table and field come back.
    TAttributeSelectLogic again;
    again.SetProject(FProject);
    EXPECT_EQ(again.Feature(), FCountries);
    EXPECT_EQ(again.TableIndex(), 1);
    EXPECT_EQ(again.Field, "continent");
    again.SearchText = "Europe' OR '1'='1";
    again.Accept();
    EXPECT_EQ(again.Text(), "\"continent\" ='Europe'' OR ''1''=''1'");
}

// Typing in a value waits 500 ms, then lists the distinct values that start with the text; a
// search with one result selects, tags and zooms at once; grid rows select their features.
TEST_F(LocateTest, LocateFeaturesWindowOnAFakeClock) {
    TLocateFeaturesForm* form = FForm->LocateFeatures();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(LocateFeaturesForm(), form);
    form->SetProject(FProject);
    form->show();
    QApplication::processEvents();
    ASSERT_EQ(form->TreeView1->topLevelItemCount(), 1);
    QTreeWidgetItem* root = form->TreeView1->topLevelItem(0);
    EXPECT_EQ(root->text(0), "demo.map");
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(0)->text(0), "Cities");
    for (QTreeWidgetItem* row : {root, root->child(0), root->child(1)}) EXPECT_FALSE(row->icon(0).isNull());
    form->TreeView1->setCurrentItem(root->child(1));
    ASSERT_EQ(form->Logic().FeatureClass(), FCountries);
    EXPECT_FALSE(form->Ops[0]->isVisible());
    form->FieldNames[0]->setCurrentText("name");
    EXPECT_TRUE(form->FieldValues[0]->isVisible());
    EXPECT_TRUE(form->FieldNames[1]->isVisible());

    const TDRect before = Map().VisibleRect();
    form->FieldValues[0]->SetText("Ge");
    QKeyEvent arrow(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(form->FieldValues[0], &arrow);
    EXPECT_FALSE(form->Timer1()->Enabled());
    QKeyEvent letter(QEvent::KeyRelease, Qt::Key_E, Qt::NoModifier, "e");
    QApplication::sendEvent(form->FieldValues[0], &letter);
    FPump.Advance(499);
    EXPECT_TRUE(form->FieldValues[0]->Items().empty());
    FPump.Advance(1);
    EXPECT_EQ(form->FieldValues[0]->Items(),
              Column("SELECT DISTINCT name FROM f_countries WHERE name LIKE 'Ge%' ORDER BY name"));
    EXPECT_EQ(form->PreviewForm->RowCount(), 0);

    form->FieldValues[0]->SetText("Germany");
    QApplication::sendEvent(form->FieldValues[0], &letter);
    FPump.Advance(500);
    ASSERT_EQ(form->PreviewForm->RowCount(), 1);
    const int64_t germany = IdOf("f_countries", "Germany");
    EXPECT_EQ(SelectedIds(Map()), std::set<int64_t>{germany});
    EXPECT_GT(Map().Tags().Count(), 0);
    EXPECT_NE(Map().VisibleRect(), before);
    ASSERT_EQ(FCountries->LastSearch()->Count(), 1);

    // A value a number field cannot take: the message names the field and nothing runs.
    form->FieldNames[1]->setCurrentText("pop_est");
    form->FieldValues[1]->SetText("1 OR 1=1");
    QApplication::sendEvent(form->FieldValues[1], &letter);
    FPump.Advance(500);
    EXPECT_TRUE(form->MessageLabel->isVisibleTo(form));
    EXPECT_NE(form->MessageLabel->text().toStdString().find("pop_est"), std::string::npos);
    EXPECT_EQ(form->PreviewForm->RowCount(), 1);

    // Several rows chosen in the grid are selected and tagged together.
    form->FieldNames[1]->setCurrentText("");
    form->FieldValues[0]->SetText("");
    form->FieldNames[0]->setCurrentText("continent");
    form->FieldValues[0]->SetText("Europe");
    form->RunSearch();
    ASSERT_GT(form->PreviewForm->RowCount(), 3);
    form->PreviewForm->Grid->setSelectionMode(QAbstractItemView::MultiSelection);
    form->PreviewForm->Grid->clearSelection();
    for (int r = 0; r < 3; ++r) form->PreviewForm->Grid->selectRow(r);
    EXPECT_EQ(Map().Selections().Count(), 3);
    EXPECT_GE(Map().Tags().Count(), 3);

    // Choosing the class again restores the criteria and runs them at once.
    form->TreeView1->setCurrentItem(root->child(0));
    form->TreeView1->setCurrentItem(root->child(1));
    EXPECT_EQ(form->FieldNames[0]->currentText(), "continent");
    EXPECT_EQ(form->FieldValues[0]->Text(), "Europe");
    EXPECT_GT(form->PreviewForm->RowCount(), 3);
    // Emptying the first field forgets the class's criteria; nothing runs until the next change.
    const int rows = form->PreviewForm->RowCount();
    form->FieldNames[0]->setCurrentText("");
    EXPECT_EQ(FCountries->LastSearch()->Count(), 0);
    EXPECT_FALSE(form->Ops[0]->isVisibleTo(form));
    EXPECT_FALSE(form->FieldNames[1]->isVisibleTo(form));
    EXPECT_EQ(form->PreviewForm->RowCount(), rows);
    form->hide();
}

// A run by feature id selects and tags in the map of the connection's project and zooms there;
// deleted features are passed over.
TEST_F(LocateTest, HookRunsSelectInTheirProjectsMapAndSkipDeletedFeatures) {
    const int64_t germany = IdOf("f_countries", "Germany"), france = IdOf("f_countries", "France");
    FConnection->Execute("UPDATE features SET Deleted = 1 WHERE FeatureId = " + std::to_string(france));
    const TDRect before = Map().VisibleRect();
    MapBegin(FConnection);
    MapSelect(germany, FConnection);
    MapSelect(france, nullptr);
    MapSelect(99999999, nullptr);
    MapEnd();
    EXPECT_EQ(SelectedIds(Map()), std::set<int64_t>{germany});
    EXPECT_GT(Map().Tags().Count(), 0);
    EXPECT_NE(Map().VisibleRect(), before);

    // Another project's connection: its own window takes the features; this one keeps its own.
    TProject* robinson = Projects().AddLocation((FFolder / "demo-robinson.map").string(), false, std::string());
    ASSERT_NE(robinson, nullptr);
    FForm->ActivateProject(FProject);
    TSQLConnection* other = robinson->ProjectDB()->SQLConnection();
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other, FConnection);
    std::string spain;
    other->SelectText("SELECT FeatureId FROM f_countries WHERE name = 'Spain'", spain);
    MapBegin(other);
    MapSelect(std::stoll(spain), other);
    MapEnd();
    EXPECT_EQ(SelectedIds(Map(robinson)), std::set<int64_t>{std::stoll(spain)});
    EXPECT_EQ(SelectedIds(Map()), std::set<int64_t>{germany});
    EXPECT_EQ(FForm->MapSelection().FindProject(other), robinson);
    EXPECT_EQ(FForm->MapSelection().FindProject(FConnection), FProject);
}

TEST_F(LocateTest, SelectFeaturesKeepsTheSelectionWhenNoIdIsFound) {
    const int64_t germany = IdOf("f_countries", "Germany"), chile = IdOf("f_countries", "Chile");
    MapSelectionHooks().SelectFeatures(FProject, {germany});
    ASSERT_EQ(SelectedIds(Map()), std::set<int64_t>{germany});
    FConnection->Execute("UPDATE features SET Deleted = 1 WHERE FeatureId = " + std::to_string(chile));
    MapSelectionHooks().SelectFeatures(FProject, {chile, 99999999});
    EXPECT_EQ(SelectedIds(Map()), std::set<int64_t>{germany});
    const int64_t brazil = IdOf("f_countries", "Brazil");
    MapSelectionHooks().SelectFeatures(FProject, {chile, brazil});
    EXPECT_EQ(SelectedIds(Map()), std::set<int64_t>{brazil});
}

// The numbers are a northing and an easting; given the wrong way round they are still found
// when only the exchanged pair lies in the map. A test changes nothing.
TEST_F(LocateTest, GotoFindsExchangedCoordinatesAndATestChangesNothing) {
    TDrawTarget& map = Map();
    const TDRect before = map.VisibleRect();
    EXPECT_TRUE(MapGoto(150, 45, true));
    EXPECT_FALSE(MapGoto(500, 500, true));
    EXPECT_EQ(map.VisibleRect(), before);
    EXPECT_EQ(map.Tags().Count(), 0);
    EXPECT_TRUE(MapGoto(150, 45, false));
    ASSERT_EQ(map.Tags().Count(), 1);
    const TDRect after = map.VisibleRect();
    EXPECT_NEAR((after.Left + after.Right) / 2, 150, 1e-6);
    EXPECT_NEAR((after.Top + after.Bottom) / 2, 45, 1e-6);
    EXPECT_NEAR(map.Scale(), 5000, 1e-6);
}

// Containment offers "Contained by" only for polygon classes, forces it when the selection has
// none, and never takes back a class of another project; buffers must be numbers.
TEST_F(LocateTest, ContainmentChoicesAndBuffers) {
    TContainmentLogic logic;
    logic.SetProject(FProject, true);
    logic.SetFeatures({FCities});
    EXPECT_FALSE(logic.ContainedByEnabled());
    logic.ContainedByChecked = true;
    EXPECT_FALSE(logic.ContainedBy());
    logic.SetFeatures({FCities, FCountries});
    EXPECT_EQ(logic.FeatureText(), "Cities,Countries");
    EXPECT_TRUE(logic.ContainedBy());
    logic.Accept();

    TContainmentLogic forced;
    forced.ContainedByChecked = false;
    forced.SetProject(FProject, false);
    EXPECT_EQ(forced.Features().size(), 2u);
    EXPECT_TRUE(forced.PolySelectVisible());

    TProject* robinson = Projects().AddLocation((FFolder / "demo-robinson.map").string(), false, std::string());
    ASSERT_NE(robinson, nullptr);
    TContainmentLogic other;
    other.SetProject(robinson, true);
    EXPECT_TRUE(other.Features().empty());

    for (const char* bad : {"abc", "5 km", "1,5"}) EXPECT_THROW(SelectionBuffer(bad), EConvertError) << bad;
    EXPECT_EQ(SelectionBuffer(""), 0);
    EXPECT_EQ(SelectionBuffer(" 250.5 "), 250.5);

    // Both dialogs name the unit the buffer is read in: in latitude/longitude a ground length,
    // whatever angle unit the coordinates have.
    for (const auto& [units, abbrev] : {std::pair<const char*, const char*>{"Degrees", "m"},
                                        {"Meters", "m"}, {"Kilometers", "km"}}) {
        SCOPED_TRACE(units);
        FProject->Projection()->SetUnitsName(units);
        TProximitySelectForm proximity;
        proximity.SetProject(FProject);
        EXPECT_EQ(proximity.UnitsLabel->text(), abbrev);
        TContainmentSelectForm containment;
        containment.SetProject(FProject);
        EXPECT_EQ(containment.UnitsLabel->text(), abbrev);
    }
}

// The zoom-to-scale dialog shows the whole scale and the position in the project's display
// format; a number it cannot read changes nothing.
TEST_F(LocateTest, ZoomToScaleShowsTheWholeScaleAndReadsThePosition) {
    double scale = 2500.7, x = 24.75, y = 59.43;
    const auto answer = [](const char* X, const char* Scale) {
        return [X, Scale](TZoomScaleForm& form) {
            EXPECT_EQ(form.ScaleEdit->currentText(), "2500");
            EXPECT_EQ(form.ScaleEdit->count(), 50);
            if (X) form.XEdit->setText(X);
            form.ScaleEdit->setEditText(Scale);
            return int(QDialog::Accepted);
        };
    };
    EXPECT_THROW(ZoomScaleDlg(FProject, scale, x, y, answer("east", "5000")), EConvertError);
    EXPECT_THROW(ZoomScaleDlg(FProject, scale, x, y, answer("24.75", "1:5000")), EConvertError);
    EXPECT_EQ(scale, 2500.7);
    EXPECT_EQ(x, 24.75);
    // The position shown comes back as it was; the first axis edited moves one coordinate.
    ASSERT_TRUE(ZoomScaleDlg(FProject, scale, x, y, answer(nullptr, "5000")));
    EXPECT_EQ(scale, 5000);
    EXPECT_NEAR(x, 24.75, 1e-4);
    EXPECT_NEAR(y, 59.43, 1e-4);
    scale = 2500.7;
    ASSERT_TRUE(ZoomScaleDlg(FProject, scale, x, y, answer("26.5", "5000")));
    EXPECT_TRUE(std::abs(x - 26.5) < 1e-9 || std::abs(y - 26.5) < 1e-9) << x << " " << y;
    EXPECT_FALSE(ZoomScaleDlg(FProject, scale, x, y, [](TZoomScaleForm&) { return int(QDialog::Rejected); }));
}

// Key searches through the views of the demo: a prefix, a mask, no scope.
TEST_F(LocateTest, KeySearchListsAndMapsTheCheckedFeatures) {
    TLocateKeyForm form;
    form.SetView(Panel().StdDrawTarget()->ActiveView());
    form.SetDrawTarget(&Map());
    form.SetViews(FProject->Views());
    ASSERT_GT(form.TreeView1->topLevelItemCount(), 0);
    form.TreeView1->setCurrentItem(nullptr);
    EXPECT_FALSE(form.LocateClick());
    ASSERT_FALSE(FUI.Prompts().empty());

    form.TreeView1->setCurrentItem(form.TreeView1->topLevelItem(0));
    ASSERT_NE(form.View(), nullptr);
    std::vector<std::string> keys;
    int checked = 0;
    // Views, displays and listed features carry the design pictures of their kind.
    EXPECT_FALSE(form.TreeView1->topLevelItem(0)->icon(0).isNull());
    form.ShowResults = [&](TSearchResultsForm& results) {
        if (results.ListView1->topLevelItemCount() > 0) {
            EXPECT_FALSE(results.ListView1->topLevelItem(0)->icon(0).isNull());
        }
        keys.clear();
        checked = 0;
        for (const TFoundFeature& row : results.Pages().Rows) {
            keys.push_back(row.Key);
            checked += row.Checked;
        }
        return results.MapClick() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    // A text without wildcards is a key prefix; with them a mask over the whole key.
    const std::pair<const char*, const char*> cases[] = {{"ge*", "ge%"}, {"A", "A%"}, {"a?o", "a_o"}};
    for (const auto& [text, like] : cases) {
        SCOPED_TRACE(text);
        Map().Selections().Clear();
        form.ComboBox1->setEditText(text);
        const std::vector<std::string> expected =
            Column(std::string("SELECT Key1 FROM features WHERE Deleted IS NULL AND Key1 LIKE '") + like +
                   "' ORDER BY Key1 COLLATE NOCASE, FeatureId");
        ASSERT_FALSE(expected.empty());
        const bool few = expected.size() <= 5;
        EXPECT_EQ(form.LocateClick(), few);
        EXPECT_EQ(keys, expected);
        EXPECT_EQ(checked, few ? static_cast<int>(keys.size()) : 0);
        EXPECT_EQ(Map().Selections().Count(), few ? static_cast<int>(keys.size()) : 0);
    }
    EXPECT_EQ(KeySearchHistory().NewestFirst().front(), "a?o");

    // Labels: searched once the list is shown; a mask or the whole label ignoring case.
    for (const auto& [text, expected] : std::vector<std::pair<const char*, std::vector<std::string>>>{
             {"fr?nce", {"France"}}, {"[gh]er*", {"Germany"}}, {"germany", {"Germany"}}, {"Ger", {}}}) {
        SCOPED_TRACE(text);
        TLabelSearchResultsForm labels;
        labels.SetDrawTarget(&Map());
        labels.SetSearchText(text);
        labels.SetView(form.View());
        EXPECT_TRUE(labels.Pages().Rows.empty());
        labels.show();
        FPump.Advance(50);
        std::vector<std::string> found;
        for (const TFoundFeature& row : labels.Pages().Rows) found.push_back(row.Text);
        EXPECT_EQ(found, expected);
        EXPECT_EQ(labels.windowTitle(), "Search results");
        labels.hide();
    }
}

// "Stop" ends a running label search as Escape does (the rest is not searched, nothing is
// mapped); once the search has ended the same button maps.
TEST_F(LocateTest, LabelSearchStopsOnStop) {
    Map().Selections().Clear();
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        TLabelSearchResultsForm labels;
        labels.SetDrawTarget(&Map());
        labels.SetSearchText("*");
        labels.SetView(Panel().StdDrawTarget()->ActiveView());
        std::vector<QString> captions;
        FPump.OnProcessMessages = [&] {
            if (!labels.Searching()) return;
            captions.push_back(labels.Button2->text());
            if (stop) labels.Button2->click();
        };
        labels.show();
        FPump.Advance(50);
        FPump.OnProcessMessages = nullptr;
        ASSERT_FALSE(captions.empty());
        EXPECT_EQ(captions.front(), "Stop");
        EXPECT_TRUE(labels.isVisible());
        EXPECT_EQ(Map().Selections().Count(), 0);
        if (!stop) {
            EXPECT_EQ(labels.Pages().Rows.size(), 100u);
            EXPECT_TRUE(labels.Pages().NextVisible());
            ASSERT_EQ(labels.Button2->text(), "Map");
            labels.ListView1->topLevelItem(0)->setCheckState(0, Qt::Checked);
            labels.Button2->click();
            EXPECT_FALSE(labels.isVisible());
            EXPECT_EQ(Map().Selections().Count(), 1);
            Map().Selections().Clear();
            Map().Tags().Clear();
            continue;
        }
        EXPECT_LT(labels.Pages().Rows.size(), 100u);
        EXPECT_FALSE(labels.Pages().NextVisible());
        EXPECT_EQ(labels.windowTitle(), "Search results");
        EXPECT_FALSE(labels.Searching());
        labels.hide();
    }
}

// The selections by attribute, distance and containment name what GDAL and Shapely find in the
// shapefiles the demo was made from (tests/fixtures/app/selection_peer.py).
TEST_F(LocateTest, SelectionsEqualThePeerOnTheDemoShapefiles) {
    if (std::system("/usr/bin/python3 -c 'import shapely, osgeo' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-shapely and python3-gdal are not installed";
    const auto peer = [](const std::string& Args) {
        const std::string command = std::string("/usr/bin/python3 '") + TARVIK_FIXTURES + "/app/selection_peer.py' '" +
                                    TARVIK_FIXTURES + "/../../resources/demo' " + Args;
        std::vector<std::string> names;
        if (FILE* out = popen(command.c_str(), "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, out)) {
                std::string name(line);
                while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
                names.push_back(name);
            }
            pclose(out);
        }
        return names;
    };
    const auto selectedNames = [&](const std::string& Table) {
        std::vector<std::string> names;
        for (int64_t id : SelectedIds(Map())) {
            std::string name;
            FConnection->SelectText("SELECT name FROM " + Table + " WHERE FeatureId = ?", name, {id});
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    TSelections& selections = Map().Selections();

    selections.Clear();
    selections.Add(FCountries, IdOf("f_countries", "Brazil"));
    selections.Add(FCountries, IdOf("f_countries", "France"));
    ASSERT_TRUE(selections.ContainmentSelect({FCities}, 0, false, false, false, 0, TContainedByMode::cbAll,
                                             TSelectionOperator::soNew));
    const std::vector<std::string> within = peer("within Brazil France");
    ASSERT_GT(within.size(), 3u);
    EXPECT_EQ(selectedNames("f_cities"), within);

    // Near the equator, where a degree of longitude is as long as one of latitude, and away from
    // it (north and south), where it is much shorter: Paris with 300 km takes in Luxembourg and
    // Germany, which lie east at 253 and 288 km.
    const std::pair<const char*, const char*> near[] = {
        {"Kampala", "400000"}, {"Kampala", "900000"},  {"Libreville", "400000"}, {"Libreville", "900000"},
        {"Paris", "300000"},   {"Helsinki", "400000"}, {"Oslo", "500000"},       {"Montevideo", "400000"}};
    for (const auto& [city, distance] : near) {
        SCOPED_TRACE(std::string(city) + " " + distance);
        selections.Clear();
        selections.Add(FCities, IdOf("f_cities", city));
        ASSERT_TRUE(selections.ProximitySelect({FCountries}, SelectionBuffer(distance), false, false,
                                               TSelectionOperator::soNew));
        EXPECT_EQ(selectedNames("f_countries"), peer("near " + std::string(city) + " " + distance));
    }

    TAttributeSelectLogic logic;
    logic.SetFeature(FCountries);
    logic.SetTableIndex(1);
    logic.Field = "continent";
    logic.SearchText = "South America";
    logic.Accept();
    ASSERT_TRUE(selections.AttributeSelect(logic.Table(), logic.Text(), TSelectionOperator::soNew));
    EXPECT_EQ(selectedNames("f_countries"), peer("attribute continent 'South America'"));
}

}  // namespace
}  // namespace tarvik
