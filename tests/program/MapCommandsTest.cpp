// The map window's commands on features as a user meets them through the program's start-up
// wiring: a selection turned by the transform dialog and the turn undone, the keys of a class
// renumbered (read back by sqlite3), a tag action naming an executable script, plug-in modules
// told of selection changes and captured features, the attribute entry after a capture, and a
// network file opened by the import, and the status bar given back after a copy of the map.
#include "ProgramFixture.h"

#include "app/CommonDialogs.h"
#include "crs/forms/CoordSysForms.h"
#include "app/FeatureCommandForms.h"
#include "app/ImageSettingsForms.h"
#include "app/MapPanel.h"
#include "app/MapTransforms.h"
#include "app/MapWindow.h"
#include "app/NavigationBars.h"
#include "info/forms/InputScreen.h"
#include "core/BusyGUI.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "features/Entity.h"
#include "features/ExchangeFiles.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/ImportDialogs.h"
#include "formats/forms/ImportFormParts.h"
#include "formats/forms/ShpImportForms.h"
#include "geometry/PointList.h"
#include "layout/Page.h"
#include "platform/gui/Application.h"
#include "platform/gui/QtCanvas.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/UIServices.h"
#include "project/PluginModules.h"
#include "project/Users.h"
#include "projectdb/DataEntry.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "storage/RTree.h"
#include "support/FileContents.h"
#include "support/OffscreenWindows.h"
#include "support/RunTool.h"
#include "symbology/Display.h"
#include "symbology/Fill.h"
#include "symbology/GeoQueries.h"
#include "symbology/Style.h"
#include "symbology/Symbol.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tarvik::program_test {
namespace {

namespace fs = std::filesystem;

class MapCommandsTest : public TProgramTest {
protected:
    void TearDown() override {
        delete FWindow;
        FWindow = nullptr;
        TProgramTest::TearDown();
    }
    // A copy of the demo opened in a map window, with a view over the world showing the
    // countries and the cities, the cities' display named "Cities".
    TProject* OpenInWindow(const std::string& Name) {
        FMapFile = CopyDemo(Name);
        TProject* p = Open(FMapFile);
        if (!p) return nullptr;
        TMapView* view = p->Views()->Add();
        view->SetName("Commands");
        view->SetExtent(TDRect(-180, -90, 180, 90));
        TNewStyle* land = p->NewStyles()->New("Land");
        static_cast<TFill*>(land->StyleElements()->Add(TStyleElementType::etFill))->SetFillType(TFillType::ftSolid);
        FCountries = view->Displays()->New("Countries", p->GeoFeatures()->GetByName("Countries", true), land);
        TNewStyle* town = p->NewStyles()->New("Town");
        static_cast<TSymbol*>(town->StyleElements()->Add(TStyleElementType::etSymbol))->SetWidth(5);
        FCities = view->Displays()->New("Cities", p->GeoFeatures()->GetByName("Cities", true), town);
        view->SetIndex(0);
        FWindow = new TMDIChild();
        FWindow->resize(900, 600);
        FWindow->SetProject(p);
        FWindow->Map()->SetActiveView(view);
        FWindow->show();
        FWindow->Map()->SetRedrawEnabled(true);
        PumpUntil([&] { return !FWindow->Map()->StdDrawTarget()->Invalidated(); }, 5000);
        return p;
    }
    TDrawTarget& Target() { return *FWindow->Map()->StdDrawTarget(); }
    // The city of that label, selected alone.
    TEntity* SelectCity(const std::string& Label) {
        TGeoFeature* cities = FCities->GeoFeature();
        TEntityIterator it(cities, false);
        int64_t id = 0;
        for (std::unique_ptr<TEntity> e(it.First()); e && id == 0; e.reset(it.Next()))
            if (e->GetLabelStr() == Label) id = e->GetId();
        if (id == 0) return nullptr;
        Target().Selections().Clear();
        return Target().Selections().Add(FCities, id)->Entity();
    }
    static TDPoint StoredPoint(TGeoFeature* Feature, int64_t Id) {
        std::unique_ptr<TEntity> e(Feature->GetEntity(Id));
        return e->PointList()->GetPoint(0);
    }
    // Picks the line of the program's pick list that reads Line.
    static bool PickLine(QWidget* Window, const std::string& Line) {
        auto* pick = dynamic_cast<TPickListForm*>(Window);
        if (!pick) return false;
        const QList<QListWidgetItem*> found = pick->ListBox->findItems(QString::fromStdString(Line), Qt::MatchExactly);
        if (found.isEmpty()) return false;
        pick->ListBox->setCurrentItem(found.first());
        QMetaObject::invokeMethod(pick, "accept", Qt::QueuedConnection);
        return true;
    }

    std::string FMapFile;
    TMDIChild* FWindow = nullptr;
    TDisplay* FCities = nullptr;
    TDisplay* FCountries = nullptr;
};

// The query of that name among Queries and the queries below them.
TGeoQuery* FindQuery(TGeoQueries* Queries, const std::string& Name) {
    for (int i = 0; Queries && i < Queries->Count(); ++i) {
        TGeoQuery* q = Queries->GetItem(i);
        if (q->GetName() == Name) return q;
        if (TGeoQuery* below = FindQuery(q->ChildQueries(), Name)) return below;
    }
    return nullptr;
}

// Tools > Transform > Rotate... turns the selected city by 90 degrees about a point; Undo puts
// it back.
TEST_F(MapCommandsTest, RotatingTheSelectionAboutAPointAndUndoingIt) {
    TProject* p = OpenInWindow("rotate");
    ASSERT_NE(p, nullptr);
    TEntity* paris = SelectCity("Paris");
    ASSERT_NE(paris, nullptr);
    const int64_t id = paris->GetId();
    TGeoFeature* cities = paris->Feature();
    const TDPoint before = StoredPoint(cities, id);
    const TDPoint centre{0, 40};
    TUserAtTheScreen user([&](QWidget* Window) {
        auto* form = dynamic_cast<TTransformForm*>(Window);
        if (!form) return false;
        EXPECT_TRUE(form->SelectionButton->isChecked());
        form->AngleEdit->setText("90");
        form->CenterXEdit->setText("0");
        form->CenterYEdit->setText("40");
        QMetaObject::invokeMethod(form, "accept", Qt::QueuedConnection);
        return true;
    });
    TEditBarForm* bar = FWindow->NavBar()->EditBar;
    ASSERT_NE(bar, nullptr);
    bar->show();
    QAction* rotate = FWindow->MenuItem("RotateItem");
    ASSERT_NE(rotate, nullptr);
    rotate->trigger();
    // A quarter turn counter-clockwise about (0, 40): (x, y) goes to (-(y - 40), x + 40).
    const TDPoint turned = StoredPoint(cities, id);
    EXPECT_NEAR(turned.X, -(before.Y - centre.Y), 1e-6);
    EXPECT_NEAR(turned.Y, before.X + centre.Y, 1e-6);
    EXPECT_EQ(FWindow->Map()->Editing().UndoCaption(), "Undo Rotate selection");
    // The capture bar, open through the edit, shows the whole new caption, not behind its
    // overflow arrow.
    QToolButton* undo = bar->Button("UndoBtn");
    ASSERT_NE(undo, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return undo->text() == "Undo Rotate selection"; }));
    EXPECT_TRUE(PumpUntil([&] { return undo->isVisible(); }, 1000)) << "the Undo button went behind the bar's overflow";
    bar->close();

    FWindow->Map()->UndoClick();
    const TDPoint back = StoredPoint(cities, id);
    EXPECT_NEAR(back.X, before.X, 1e-9);
    EXPECT_NEAR(back.Y, before.Y, 1e-9);
}

// A vertex of Lima and one of Apia moved, then the Cities' Shapefile Import window run on a file
// of five points with "Empty feature class" ticked: neither move can be undone any more. Undo
// refuses Apia's by its name instead of writing Apia back without its attribute row into the
// emptied class, the caption then names no step (Lima's is passed over), and the project stays
// the imported one, rows and picture.
TEST_F(MapCommandsTest, UndoAfterAnImportThatEmptiedTheClassBringsNothingBack) {
    if (!HaveTool("ogr2ogr")) GTEST_SKIP() << "ogr2ogr is not installed";
    TProject* p = OpenInWindow("undo-import");
    ASSERT_NE(p, nullptr);
    const fs::path folder = fs::path(FMapFile).parent_path();
    const std::string shp = FivePointShapefile(folder);
    ASSERT_TRUE(fs::exists(shp));

    // A vertex of Lima moved, then one of Apia: two undo steps.
    TMapPanel& map = *FWindow->Map();
    TGeoFeature* cities = FCities->GeoFeature();
    int64_t apiaId = 0;
    for (const char* name : {"Lima", "Apia"}) {
        TEntity* city = SelectCity(name);
        ASSERT_NE(city, nullptr) << name;
        apiaId = city->GetId();
        const TDPoint at = StoredPoint(cities, apiaId);
        map.SetClickMode(TClickMode::cmEdit);
        map.Editing().SetEditEntity(city);
        ASSERT_TRUE(map.Editing().BeginMoveNode(at)) << name;
        map.Editing().MoveNodeTo(TDPoint{at.X + 2, at.Y + 2});
        map.Editing().EndMoveNode();
        ASSERT_EQ(map.Editing().UndoCaption(), "Undo Move vertex");
        map.Editing().SetEditEntity(nullptr);
        map.SetClickMode(TClickMode::cmTag);
        Target().Selections().Clear();
    }
    ASSERT_EQ(map.Editing().UndoEvents().Count(), 2);

    TUserAtTheScreen user([](QWidget* Window) {
        auto* form = dynamic_cast<TImportShpFeaturesForm*>(Window);
        if (!form) return false;
        form->Actions->EmptyCheck->setChecked(true);
        QMetaObject::invokeMethod(form->ImportButton, "click", Qt::QueuedConnection);
        return true;
    });
    ImportShapefileDlg(*cities, shp);
    TTarvikSQLite* db = cities->ProjectDatabase();
    ASSERT_NE(db, nullptr);
    const int64_t classId = cities->FeatureClassId();
    // What the store holds of the class: its live rows and its attribute rows, by id.
    const auto stored = [&] {
        std::string rows, names;
        db->SelectText("SELECT group_concat(FeatureId) FROM (SELECT FeatureId FROM features WHERE FeatureClassId=? AND "
                       "Deleted IS NULL ORDER BY FeatureId)",
                       rows, {classId});
        db->SelectText("SELECT group_concat(FeatureId || ':' || name) FROM (SELECT * FROM f_cities ORDER BY FeatureId)",
                       names);
        return rows + " / " + names;
    };
    int64_t count = 0;
    db->SelectInt64("SELECT count(*) FROM features WHERE FeatureClassId=? AND Deleted IS NULL", count, {classId});
    ASSERT_EQ(count, 5) << "the import emptied the class and brought the five points";
    const std::string imported = stored();
    map.InvalidateMap(false);
    PumpUntil([&] { return !Target().Invalidated() && map.DrawFinished(); }, 10000);
    const QImage importedPicture = map.PaintBox()->grab().toImage();

    // Asked at once, the undo of Apia's move is refused by its name; the caption then passes
    // over Lima's move, and there is nothing to undo.
    try {
        map.Editing().Undo();
        ADD_FAILURE() << "the move was undone into the emptied class";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Move vertex"), std::string::npos) << e.what();
    }
    EXPECT_EQ(map.Editing().UndoEvents().Count(), 1);
    EXPECT_EQ(map.Editing().UndoCaption(), "");
    EXPECT_FALSE(map.Editing().Undo());
    EXPECT_EQ(stored(), imported);
    EXPECT_FALSE(cities->GetWKB(apiaId)) << "Apia came back";
    map.InvalidateMap(false);
    PumpUntil([&] { return !Target().Invalidated() && map.DrawFinished(); }, 10000);
    EXPECT_TRUE(map.PaintBox()->grab().toImage() == importedPicture) << "the map shows more than the import left";
}

// A moved feature stays in the thematic layer that showed it: the continents' group query
// files Australia again at its new place, after a move of the selection and of the whole class
// (the demo's map shows the countries through that query).
TEST_F(MapCommandsTest, MovedFeaturesStayInTheirThematicLayers) {
    TProject* p = OpenInWindow("move-layers");
    ASSERT_NE(p, nullptr);
    TGeoFeature* countries = FCountries->GeoFeature();
    int64_t id = 0;
    {
        std::unique_ptr<TEntity> australia(countries->GetEntity(std::string("AUS")));
        ASSERT_TRUE(australia);
        id = australia->GetId();
    }
    auto filed = [&] {
        TGeoQuery* oceania = FindQuery(countries->GeoQueries(), "Oceania");
        return oceania && oceania->RTree() && oceania->RTree()->Contains(id);
    };
    ASSERT_TRUE(filed());
    // Every country selected: the map window draws the moved selection from the class's index.
    Target().Selections().Clear();
    std::vector<int64_t> all;
    {
        TEntityIterator it(countries, false);
        for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) all.push_back(e->GetId());
    }
    for (int64_t each : all) Target().Selections().Add(FCountries, each);
    TTransformSettings move;
    move.DX = 5;
    EXPECT_EQ(TransformSelection(FWindow->Map()->Editing(), Target(), *p, move), int(all.size()));
    EXPECT_TRUE(filed()) << "the moved selection dropped out of its layer";
    EXPECT_GT(TransformFeatureClass(FWindow->Map()->Editing(), *countries, move), 1);
    EXPECT_TRUE(filed()) << "the moved class dropped out of its layer";
    FWindow->Map()->UndoClick();
    FWindow->Map()->UndoClick();
    EXPECT_TRUE(filed());
}

// Tools > Feature keys > Renumber keys... copies the cities into another class numbered from
// 100 in their order; the project database holds the new keys.
TEST_F(MapCommandsTest, RenumberingTheKeysOfAClass) {
    TProject* p = OpenInWindow("renumber");
    ASSERT_NE(p, nullptr);
    TGeoFeature* numbered = p->GeoFeatures()->New("Numbered cities", TFeatureTypes5{TFeatureType5::ft5Points}, nullptr);
    ASSERT_NE(numbered, nullptr);
    TUserAtTheScreen user([&](QWidget* Window) {
        if (PickLine(Window, "Cities")) return true;
        auto* form = dynamic_cast<TRenumberKeysForm*>(Window);
        if (!form) return false;
        form->TargetBox->setCurrentIndex(form->TargetBox->findText("Numbered cities"));
        form->StartSpin->setValue(100);
        QMetaObject::invokeMethod(form, "accept", Qt::QueuedConnection);
        return true;
    });
    FWindow->MenuItem("RenumberKeysItem")->trigger();
    ASSERT_TRUE(p->Save());
    const std::string db = fs::path(FMapFile).replace_extension(".db").string();
    const std::string classId = std::to_string(numbered->TarvikClass()->ClassId);
    EXPECT_EQ(RunTool("sqlite3 '" + db + "' \"SELECT Key1 FROM features WHERE FeatureClassId=" + classId +
                      " ORDER BY FeatureId LIMIT 3\""),
              "100\n101\n102\n");
    EXPECT_EQ(RunTool("sqlite3 '" + db + "' \"SELECT COUNT(*), MAX(CAST(Key1 AS INTEGER)) FROM features WHERE FeatureClassId=" +
                      classId + "\""),
              "243|342\n");
}

// Tools > "Projection round-trip test..." with a system that cannot take the whole world (UTM
// zone 33N on the demo) reports the coordinates outside its domain, counted and named by
// feature, beside the round-trip errors of the others, instead of stopping at the first.
TEST_F(MapCommandsTest, ProjectionTestReportsTheCoordinatesOutsideTheDomain) {
    TProject* p = OpenInWindow("roundtrip");
    ASSERT_NE(p, nullptr);
    TUserAtTheScreen user([](QWidget* Window) {
        auto* browser = dynamic_cast<TSelectCoordSystemForm*>(Window);
        if (!browser) return false;
        browser->FilterEdit->setText("WGS 84 / UTM zone 33N");
        const QList<QListWidgetItem*> found = browser->SystemList->findItems("WGS 84 / UTM zone 33N", Qt::MatchExactly);
        if (found.isEmpty()) {
            QMetaObject::invokeMethod(browser, "reject", Qt::QueuedConnection);
            return true;
        }
        browser->SystemList->setCurrentItem(found.front());
        found.front()->setSelected(true);
        QMetaObject::invokeMethod(browser, [browser] { browser->SelectClick(); }, Qt::QueuedConnection);
        return true;
    });
    FWindow->MenuItem("TestProjectionItem")->trigger();
    ASSERT_EQ(user.Messages.size(), 1u);
    const std::string report = user.Messages.front();
    std::vector<std::string> lines;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 7u) << report;
    int64_t checked = 0, outside = 0, features = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "Coordinates checked: %" SCNd64, &checked), 1) << report;
    EXPECT_EQ(lines[1].rfind("Ave longitude error: ", 0), 0u) << report;
    const auto domain = std::find_if(lines.begin(), lines.end(), [](const std::string& L) {
        return L.rfind("Outside the projection's domain: ", 0) == 0;
    });
    ASSERT_NE(domain, lines.end()) << report;
    ASSERT_EQ(std::sscanf(domain->c_str(), "Outside the projection's domain: %" SCNd64 " coordinates of %" SCNd64,
                          &outside, &features),
              2)
        << *domain;
    EXPECT_GT(outside, 0);
    EXPECT_LT(outside, checked) << "the coordinates near the zone came back";
    // The features named, each with its count, as many as the report shows, and the rest counted.
    const std::vector<std::string> named(domain + 1, lines.end());
    ASSERT_FALSE(named.empty());
    int64_t listed = 0;
    for (const std::string& line : named) {
        if (line.rfind("and ", 0) == 0) {
            EXPECT_EQ(line, "and " + std::to_string(features - listed) + " more features");
            continue;
        }
        ++listed;
        EXPECT_TRUE(line.rfind("Countries ", 0) == 0 || line.rfind("Cities ", 0) == 0) << line;
        EXPECT_NE(line.find(" outside, first at "), std::string::npos) << line;
    }
    EXPECT_EQ(listed, std::min<int64_t>(features, 20));
    EXPECT_NE(report.find("Countries Fiji (id 1): "), std::string::npos) << "Fiji lies across the antimeridian";
}

// Tools > Transform > "Copy transformed into another class..." copies the cities, offered first
// as a city is selected, shifted 10 east and mirrored north to south into another class and
// keeps them.
TEST_F(MapCommandsTest, CopyingAClassTransformedIntoAnother) {
    TProject* p = OpenInWindow("copied");
    ASSERT_NE(p, nullptr);
    TGeoFeature* cities = FCities->GeoFeature();
    TGeoFeature* copies = p->GeoFeatures()->New("Shifted cities", TFeatureTypes5{TFeatureType5::ft5Points}, nullptr);
    ASSERT_NE(copies, nullptr);
    TEntity* paris = SelectCity("Paris");
    ASSERT_NE(paris, nullptr);
    const TDPoint was = StoredPoint(cities, paris->GetId());
    std::vector<std::string> messages;
    std::string offered;
    TUserAtTheScreen user([&](QWidget* Window) {
        if (auto* box = qobject_cast<QMessageBox*>(Window)) {
            messages.push_back(box->text().toStdString());
            QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
            return true;
        }
        auto* form = dynamic_cast<TTransformCopyForm*>(Window);
        if (!form) return false;
        offered = form->FromBox->currentText().toStdString();
        form->CEdit->setText("10");
        form->EEdit->setText("-1");
        form->IntoBox->setCurrentIndex(form->IntoBox->findText("Shifted cities"));
        QMetaObject::invokeMethod(form, "accept", Qt::QueuedConnection);
        return true;
    });
    FWindow->MenuItem("TransformCopyItem")->trigger();
    EXPECT_EQ(offered, "Cities");
    EXPECT_TRUE(messages.empty()) << "nothing deleted, nothing asked";
    EXPECT_EQ(copies->GetEntityCount(true), cities->GetEntityCount(true));
    EXPECT_EQ(cities->GetEntityCount(true), 243) << "the originals stay";
    const TDPoint still = StoredPoint(cities, paris->GetId());
    EXPECT_EQ(still.X, was.X);
    EXPECT_EQ(still.Y, was.Y);
    bool found = false;
    TEntityIterator it(copies, false);
    for (std::unique_ptr<TEntity> e(it.First()); e && !found; e.reset(it.Next()))
        if (e->GetLabelStr() == "Paris") {
            found = true;
            EXPECT_NEAR(e->PointList()->GetPoint(0).X, was.X + 10, 1e-9);
            EXPECT_NEAR(e->PointList()->GetPoint(0).Y, -was.Y, 1e-9);
        }
    EXPECT_TRUE(found) << "the copy of Paris keeps its label";
}

// The key commands offer the class of the selected feature first in their pick list: taken
// with "Select" as it stands, it is the class the command works on. Without a selection the
// first line is offered.
TEST_F(MapCommandsTest, KeyCommandsOfferTheSelectedFeaturesClassFirst) {
    TProject* p = OpenInWindow("offered");
    ASSERT_NE(p, nullptr);
    for (const bool selected : {true, false}) {
        SCOPED_TRACE(selected ? "a city selected" : "nothing selected");
        Target().Selections().Clear();
        if (selected) {
            ASSERT_NE(SelectCity("Paris"), nullptr);
        }
        std::string offered, asked;
        int offeredRow = -1;
        TUserAtTheScreen user([&](QWidget* Window) {
            if (auto* pick = dynamic_cast<TPickListForm*>(Window)) {
                if (QListWidgetItem* current = pick->ListBox->currentItem()) offered = current->text().toStdString();
                offeredRow = pick->ListBox->currentRow();
                QMetaObject::invokeMethod(pick->OkBtn, "click", Qt::QueuedConnection);
                return true;
            }
            auto* form = dynamic_cast<TRenumberKeysForm*>(Window);
            if (!form) return false;
            asked = form->windowTitle().toStdString();
            QMetaObject::invokeMethod(form, "reject", Qt::QueuedConnection);
            return true;
        });
        FWindow->MenuItem("RenumberKeysItem")->trigger();
        if (selected) {
            EXPECT_EQ(offered, "Cities");
            EXPECT_EQ(asked, "Renumber keys - Cities");
        } else {
            EXPECT_EQ(offeredRow, 0);
        }
        EXPECT_FALSE(asked.empty()) << "the command went on with the offered class";
    }
}

// A tag action naming an executable script runs it with the key as its only argument once the
// user said Yes, and not after No.
TEST_F(MapCommandsTest, TagActionRunsAnExecutableScriptAfterYesOnly) {
    TProject* p = OpenInWindow("tag");
    ASSERT_NE(p, nullptr);
    const fs::path folder = fs::path(FMapFile).parent_path();
    const fs::path script = folder / "show-city";
    const fs::path out = folder / "show-city.out";
    {
        std::ofstream s(script);
        s << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << out.string() << "'\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    // The key is set for the test: the demo's cities have none.
    TEntity* rome = SelectCity("Rome");
    ASSERT_NE(rome, nullptr);
    rome->SetKey("ROM 1; ls");
    rome->Save(true, true, true, true);

    {
        TUserAtTheScreen user([&](QWidget* Window) {
            if (PickLine(Window, "Cities")) return true;
            auto* form = dynamic_cast<TTagActionForm*>(Window);
            if (!form) return false;
            form->ActionEdit->setText("show-city");
            QMetaObject::invokeMethod(form, "accept", Qt::QueuedConnection);
            return true;
        });
        FWindow->MenuItem("TagActionItem")->trigger();
    }
    EXPECT_EQ(FCities->TagActionModule(), "show-city");

    bool answerYes = false;
    std::vector<std::string> questions;
    TUserAtTheScreen answer([&](QWidget* Window) {
        auto* box = qobject_cast<QMessageBox*>(Window);
        if (!box) return false;
        questions.push_back(box->text().toStdString());
        box->button(answerYes ? QMessageBox::Yes : QMessageBox::No)->click();
        return true;
    });
    EXPECT_TRUE(FWindow->RunTagAction());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find(script.string()), std::string::npos) << questions[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(out)) << "ran after No";

    answerYes = true;
    EXPECT_TRUE(FWindow->RunTagAction());
    EXPECT_EQ(questions.size(), 2u);
    for (int i = 0; i < 500 && (!fs::exists(out) || fs::file_size(out) == 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(FileText(out.string()), "1|ROM 1; ls|");
}

// A plug-in module of the project hears of every selection change and every captured feature,
// with the window's automation map; activated by name it gets the same map.
TEST_F(MapCommandsTest, PluginModulesAreToldOfSelectionChangesAndCaptures) {
    TProject* p = OpenInWindow("plugins");
    ASSERT_NE(p, nullptr);
    p->Plugins()->Add("notifyplugin.Watcher");
    p->LoadModules();
    TMapModule* watcher = p->Modules()->GetByName("notifyplugin.Watcher");
    ASSERT_NE(watcher, nullptr) << "the test plug-in did not load";
    auto count = reinterpret_cast<int (*)()>(GetProcAddress(watcher->Handle(), "TestNotifyCount"));
    auto notifyMap = reinterpret_cast<void* (*)()>(GetProcAddress(watcher->Handle(), "TestNotifyMap"));
    auto entryMap = reinterpret_cast<void* (*)()>(GetProcAddress(watcher->Handle(), "TestEntryMap"));
    ASSERT_TRUE(count && notifyMap && entryMap);

    const int start = count();
    ASSERT_NE(SelectCity("Paris"), nullptr);
    EXPECT_GT(count(), start) << "selection change";
    EXPECT_EQ(notifyMap(), FWindow->AutomationMap());

    // A point captured into the cities: the store and the selection of the new feature.
    TMapPanel* map = FWindow->Map();
    TCapabilities rights;
    rights.Include(TCapability::capAddGeo);
    rights.Include(TCapability::capEditGeo);
    p->User()->SetCapabilities(rights);
    map->SetCaptureFeature(FCities->GeoFeature());
    map->SetClickMode(TClickMode::cmCapturePoint);
    const int beforeCapture = count();
    const TPoint at = map->MapToPix(TDPoint{10, 10});
    const QPoint pixel(at.X, at.Y);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        SendTo(map->PaintBox(), QMouseEvent(type, QPointF(pixel), map->PaintBox()->mapToGlobal(QPointF(pixel)),
                                            Qt::LeftButton,
                                            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                            Qt::NoModifier));
    EXPECT_GE(count(), beforeCapture + 2) << "capture and the new selection";

    EXPECT_TRUE(map->ActivateModule("notifyplugin.Watcher"));
    EXPECT_EQ(entryMap(), FWindow->AutomationMap());
    EXPECT_FALSE(map->ActivateModule("no such module"));
}

// After a capture the new feature's attributes are entered on the "Input" page, in place of
// the feature picked before: the demo's cities have no page designed for them, so the page
// shows the columns of their attribute table, and a name typed there is stored. A user who has
// the "Info" page open sees the new feature there instead.
TEST_F(MapCommandsTest, ACapturedFeatureOpensTheEntryScreen) {
    TProject* p = OpenInWindow("entry");
    ASSERT_NE(p, nullptr);
    TMapPanel* map = FWindow->Map();
    TCapabilities rights;
    rights.Include(TCapability::capAddGeo);
    rights.Include(TCapability::capInputTab);
    p->User()->SetCapabilities(rights);
    TUserAtTheScreen user([](QWidget*) { return false; });
    map->SetCaptureFeature(FCities->GeoFeature());
    const auto capture = [&](double X, double Y) {
        map->SetClickMode(TClickMode::cmCapturePoint);
        const TPoint at = map->MapToPix(TDPoint{X, Y});
        const QPoint pixel(at.X, at.Y);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            SendTo(map->PaintBox(), QMouseEvent(type, QPointF(pixel), map->PaintBox()->mapToGlobal(QPointF(pixel)),
                                                Qt::LeftButton,
                                                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                Qt::NoModifier));
    };
    ASSERT_NE(SelectCity("Paris"), nullptr);
    EXPECT_FALSE(FWindow->TabsOpen());
    capture(10, 10);
    EXPECT_TRUE(FWindow->TabsOpen());
    EXPECT_EQ(FWindow->PageControl()->currentIndex(), 7);
    ASSERT_EQ(Target().Selections().Count(), 1);
    const int64_t id = Target().Selections().GetItem(0)->Entity()->GetId();
    TInputScreenForm* input = FWindow->InputScreen();
    EXPECT_EQ(input->FeatureId(), id);
    EXPECT_EQ(input->FeatureLabel()->text().toStdString(), "Cities " + std::to_string(id));
    ASSERT_EQ(input->Page().Fields().size(), 1u);
    EXPECT_EQ(input->Page().Fields()[0].Attribute->Heading(), "name");
    input->SetFocusedField(0);
    ASSERT_NE(input->Editor(), nullptr);
    for (const QChar c : QString("New Town"))
        SendTo(input->Editor(), QKeyEvent(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c)));
    ASSERT_TRUE(input->NextBtn()->isEnabled());
    input->NextBtn()->click();
    EXPECT_TRUE(user.Messages.empty()) << user.Messages.front();
    const std::string db = fs::path(FMapFile).replace_extension(".db").string();
    EXPECT_EQ(RunTool("sqlite3 '" + db + "' \"SELECT name FROM f_cities WHERE FeatureId=" + std::to_string(id) + "\""),
              "New Town\n");

    FWindow->PageControl()->setCurrentIndex(3);
    capture(20, 10);
    EXPECT_EQ(FWindow->PageControl()->currentIndex(), 3);
}

// The notices the program's log holds that tell of a new feature the map does not draw.
std::vector<std::string> LeftOutNotices() {
    std::vector<std::string> found;
    if (auto* log = dynamic_cast<TBusyGUI*>(&BusyHandler()))
        for (const std::string& line : log->Lines())
            if (line.rfind("The new feature of ", 0) == 0) found.push_back(line);
    return found;
}

// A feature drawn where the map's only display of its class is a thematic query's: the demo's
// countries through the groups of the continents, which name no layer for a country without a
// continent, and the cities through a select query of Paris. The new country goes where a
// build of the query files it, under "NULL", and stays there through a save and a reopening;
// the new city is not Paris, so the map does not draw it, and the user is told so once.
TEST_F(MapCommandsTest, ACapturedFeatureIsDrawnOrTheUserIsToldWhyNot) {
    TProject* p = OpenInWindow("grouped");
    ASSERT_NE(p, nullptr);
    TMapPanel* map = FWindow->Map();
    TGeoFeature* countries = FCountries->GeoFeature();
    TGeoFeature* cities = FCities->GeoFeature();
    TGeoQuery* continents = FindQuery(countries->GeoQueries(), "Continents");
    ASSERT_NE(continents, nullptr);
    ASSERT_TRUE(continents->UnmatchedLayer().empty() && continents->NullLayer().empty());
    TGeoQuery* paris = cities->GeoQueries()->Add();
    paris->SetQueryType(TQueryType::qtSelect);
    paris->SetGroupTable(cities->AttributeTable());
    paris->SetGroupFilter("name='Paris'");
    paris->SetName("Paris");
    paris->Regenerate();
    ASSERT_EQ(paris->GetEntityCount(false), 1);
    TMapView* parisOnly = p->Views()->Add();
    parisOnly->SetName("Paris only");
    parisOnly->SetExtent(TDRect(-180, -90, 180, 90));
    parisOnly->Displays()->New("Paris", paris, FCities->NewStyle());
    const TCapabilities granted = p->User()->Capabilities();
    TCapabilities rights;
    rights.Include(TCapability::capAddGeo);
    p->User()->SetCapabilities(rights);
    const auto click = [&](const TDPoint& At, QEvent::Type Last) {
        const TPoint pixel = map->MapToPix(At);
        const QPoint at(pixel.X, pixel.Y);
        std::vector<QEvent::Type> types{QEvent::MouseButtonPress, QEvent::MouseButtonRelease};
        if (Last != QEvent::None) types.push_back(Last);
        for (QEvent::Type type : types)
            SendTo(map->PaintBox(), QMouseEvent(type, QPointF(at), map->PaintBox()->mapToGlobal(QPointF(at)),
                                                Qt::LeftButton,
                                                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                                                Qt::NoModifier));
    };
    const auto captured = [&]() -> TEntity* {
        return Target().Selections().Count() == 1 ? Target().Selections().GetItem(0)->Entity() : nullptr;
    };

    // A country in open sea, drawn by the world view through its groups.
    map->SetActiveView(p->Views()->GetByName("World (WGS 84)"));
    map->SetCaptureFeature(countries);
    map->SetClickMode(TClickMode::cmCapture);
    const std::vector<TDPoint> corners{{-150, -40}, {-140, -40}, {-140, -35}, {-150, -35}};
    for (size_t i = 0; i < corners.size(); ++i)
        click(corners[i], i + 1 < corners.size() ? QEvent::None : QEvent::MouseButtonDblClick);
    map->SetClickMode(TClickMode::cmTag);
    TEntity* country = captured();
    ASSERT_TRUE(country && country->Feature() == countries && country->GetId() > 0);
    const int64_t countryId = country->GetId();
    EXPECT_EQ(map->ActiveView()->DisplayLeavingOut(*country), nullptr);
    TGeoQuery* none = continents->ChildQueries()->GetByName("NULL", false);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetEntityCount(false), 1);
    EXPECT_TRUE(LeftOutNotices().empty());

    // A city away from Paris, in a view that draws only Paris.
    map->SetActiveView(parisOnly);
    map->SetCaptureFeature(cities);
    map->SetClickMode(TClickMode::cmCapturePoint);
    click(TDPoint{-150, -20}, QEvent::None);
    map->SetClickMode(TClickMode::cmTag);
    TEntity* city = captured();
    ASSERT_TRUE(city && city->Feature() == cities && city->GetId() > 0);
    EXPECT_EQ(map->ActiveView()->DisplayLeavingOut(*city), parisOnly->Displays()->GetItem(0));
    EXPECT_EQ(LeftOutNotices(), std::vector<std::string>{
                                    "The new feature of \"Cities\" is saved, but the map does not draw it: the "
                                    "display \"Paris\" draws only the features of the query \"Paris\", and the "
                                    "query does not take it."});

    // The country is still drawn once the project is saved and opened again.
    map->SetActiveView(p->Views()->GetByName("World (WGS 84)"));
    delete FWindow;
    FWindow = nullptr;
    p->User()->SetCapabilities(granted);
    SaveAndClose(p);
    TProject* again = Open(FMapFile);
    ASSERT_NE(again, nullptr);
    std::unique_ptr<TEntity> stored(again->GeoFeatures()->GetByName("Countries", true)->GetEntity(countryId));
    ASSERT_NE(stored, nullptr);
    TMapView* world = again->Views()->GetByName("World (WGS 84)");
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->DisplayLeavingOut(*stored), nullptr);
}

// Select > Invert selection deselects the city tagged by a click on the map, and the city's
// tag goes with its selection, also after Redraw; a free text on the map is no feature's tag
// and stays. The cities selected in its place get no tags (there are hundreds).
TEST_F(MapCommandsTest, InvertingTheSelectionRemovesTheTagOfTheFeatureItDeselects) {
    TProject* p = OpenInWindow("invert");
    ASSERT_NE(p, nullptr);
    TMapPanel* map = FWindow->Map();
    TEntity* rome = SelectCity("Rome");
    ASSERT_NE(rome, nullptr);
    const TDPoint at = rome->PointList()->GetPoint(0);
    Target().Selections().Clear();
    map->SetClickMode(TClickMode::cmTag);
    const TPoint pixel = map->MapToPix(at);
    const QPoint click(pixel.X, pixel.Y);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        SendTo(map->PaintBox(), QMouseEvent(type, QPointF(click), map->PaintBox()->mapToGlobal(QPointF(click)),
                                            Qt::LeftButton,
                                            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                            Qt::NoModifier));
    TTags& tags = Target().Tags();
    ASSERT_EQ(tags.Count(), 1);
    TEntity* tagged = tags.GetItem(0)->Selection()->Entity();
    ASSERT_NE(tagged, nullptr);
    const int64_t taggedId = tagged->GetId();
    TGeoFeature* taggedClass = tagged->Feature();
    tags.AddTag("A note", 0, 0);

    FWindow->MenuItem("Invertselection1")->trigger();
    EXPECT_FALSE(Target().Selections().Entities().Contains(taggedClass, taggedId));
    EXPECT_GT(Target().Selections().Entities().Count(), 100);
    FWindow->MenuItem("RedrawItem")->trigger();
    PumpUntil([&] { return !Target().Invalidated(); }, 5000);
    ASSERT_EQ(tags.Count(), 1) << "only the free text";
    EXPECT_EQ(tags.GetItem(0)->Selection(), nullptr);
    EXPECT_EQ(tags.GetItem(0)->Text(), "A note");
}

// A network file chosen in the import dialog opens as a project of its own beside the one it
// was chosen from, whose classes and location stay as they were. (The dialog hands each chosen
// file to the importer registered for its extension.)
TEST_F(MapCommandsTest, ANetworkFileOpensAsAProjectOfItsOwn) {
    TProject* p = OpenInWindow("network");
    ASSERT_NE(p, nullptr);
    const int classes = p->GeoFeatures()->Count();
    const fs::path inp = fs::path(FMapFile).parent_path() / "mains.inp";
    std::ofstream(inp) << "[TITLE]\nMains\n[END]\n";
    const TFileImporter* importer = FindFileImporter(".inp");
    ASSERT_NE(importer, nullptr);
    const int before = Projects().Count();
    importer->Import({inp.string()}, *p->GeoFeatures(), FWindow->Map()->DrawTarget());
    ASSERT_EQ(Projects().Count(), before + 1);
    TProject* network = Projects().GetProject(before);
    EXPECT_TRUE(network->IsOpen());
    EXPECT_EQ(network->Location(), inp.string());
    EXPECT_EQ(p->GeoFeatures()->Count(), classes);
    EXPECT_EQ(p->Location(), FMapFile);
}

// Copying the map to the clipboard shows its stage in the status bar while it draws; once the
// copy is on the clipboard the status bar reads what it read before.
TEST_F(MapCommandsTest, PictureCopiesGiveTheStatusBarBackWhenDone) {
    ASSERT_TRUE(OpenInWindow("copies"));
    // The bitmap's size dialog is answered with what it proposes.
    TUserAtTheScreen user([](QWidget* Window) {
        if (!dynamic_cast<TBitmapSettingsForm*>(Window)) return false;
        QMetaObject::invokeMethod(Window, "accept", Qt::QueuedConnection);
        return true;
    });
    struct Case {
        const char* Action;
        const char* Format;  // what the clipboard then holds
    };
    for (const Case& c : {Case{"Copyasmetafile1", "image/svg+xml"}, Case{"Copyasbitmap1", "application/x-qt-image"}}) {
        QApplication::clipboard()->clear();
        Application()->SetHint("Ready");
        auto* action = FWindow->findChild<QAction*>(QLatin1String(c.Action));
        ASSERT_NE(action, nullptr) << c.Action;
        action->trigger();
        const QMimeData* copied = QApplication::clipboard()->mimeData();
        ASSERT_NE(copied, nullptr) << c.Action;
        EXPECT_TRUE(copied->hasFormat(QLatin1String(c.Format))) << c.Action;
        EXPECT_EQ(Application()->Hint(), "Ready") << c.Action;
    }
    Application()->SetHint("");
}

}  // namespace
}  // namespace tarvik::program_test
