// The map windows follow what a change committed outside a map did to a class's rows: after an
// import into Cities from the class's popup (the Design window's way, "Empty feature class"
// ticked), every map window of the project shows the new rows without a press of Redraw, and
// the selections and tags of the maps hold no city that went.
#include "ProgramFixture.h"

#include "app/MapPanel.h"
#include "app/MapWindow.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "features/Entity.h"
#include "features/FeatureFileCommands.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/forms/ImportFormParts.h"
#include "formats/forms/ShpImportForms.h"
#include "projectdb/TarvikSQLite.h"
#include "support/OffscreenWindows.h"
#include "support/RunTool.h"
#include "symbology/Display.h"

#include <QCheckBox>
#include <QPushButton>

#include <filesystem>
#include <memory>
#include <string>

namespace tarvik::program_test {
namespace {

namespace fs = std::filesystem;

class MapFollowsCommitsTest : public TProgramCommandsTest {
protected:
    // The display of Feature in the map's view, with its whole tree.
    static TDisplay* DisplayOf(TMapPanel& Map, TGeoFeature* Feature) {
        TMapView* view = Map.StdDrawTarget()->ActiveView();
        for (int i = 0; view && i < view->Displays()->Count(); ++i)
            if (view->Displays()->GetItem(i)->GeoFeature() == Feature) return view->Displays()->GetItem(i);
        return nullptr;
    }
    static int64_t IdOf(TGeoFeature* Feature, const std::string& Label) {
        TEntityIterator it(Feature, false);
        for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next()))
            if (e->GetLabelStr() == Label) return e->GetId();
        return 0;
    }
    // The map's picture once its drawing is done.
    static QImage Drawn(TMapPanel& Map) {
        PumpUntil([&] { return !Map.StdDrawTarget()->Invalidated() && Map.DrawFinished(); }, 20000);
        return Map.PaintBox()->grab().toImage();
    }
};

// Two map windows of the demo show the cities, Apia selected and tagged in both; Design mode
// entered, Cities popup > Import > Shapefile... of five points with "Empty feature class"
// ticked. Back in map mode, each window's picture is the one a fresh redraw of the five points
// gives, and neither selection nor tag list holds Apia.
TEST_F(MapFollowsCommitsTest, AClassPopupImportIsFollowedByEveryMapWindow) {
    if (!HaveTool("ogr2ogr")) GTEST_SKIP() << "ogr2ogr is not installed";
    const std::string mapFile = CopyDemo("follow-import");
    const fs::path folder = fs::path(mapFile).parent_path();
    const std::string shp = FivePointShapefile(folder);
    ASSERT_TRUE(fs::exists(shp));

    TMainForm form;
    CommandList().SetParameters({mapFile});
    form.resize(1000, 700);
    form.show();
    ASSERT_TRUE(PumpUntil([&] { return form.MapWindows().size() == 1; }, 60000));
    TMDIChild* first = form.MapWindows()[0];
    TProject* project = first->Project();
    ASSERT_NE(project, nullptr);
    TGeoFeature* cities = project->GeoFeatures()->GetByName("Cities", true);
    ASSERT_NE(cities, nullptr);
    // A second window of the project, not the active one.
    auto second = std::make_unique<TMDIChild>();
    second->resize(700, 500);
    second->SetProject(project);
    second->Map()->SetActiveView(first->Map()->StdDrawTarget()->ActiveView());
    second->show();
    second->Map()->SetRedrawEnabled(true);
    form.ActivateMap(project);
    const int64_t apia = IdOf(cities, "Apia");
    ASSERT_GT(apia, 0);
    std::vector<TMapPanel*> maps{first->Map(), second->Map()};
    for (TMapPanel* map : maps) {
        TDisplay* display = DisplayOf(*map, cities);
        ASSERT_NE(display, nullptr) << "the demo's view shows the cities";
        TDrawTarget& t = *map->StdDrawTarget();
        TSelection* s = t.Selections().Add(display, apia);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(t.Tags().AddSelection(s), nullptr);
        map->InvalidateMap(false);
        Drawn(*map);
    }

    form.ViewDesignActionExecute();
    {
        TUserAtTheScreen user([&](QWidget* Window) {
            if (ChooseFile(Window, shp)) return true;
            auto* import = dynamic_cast<TImportShpFeaturesForm*>(Window);
            if (!import) return false;
            import->Actions->EmptyCheck->setChecked(true);
            QMetaObject::invokeMethod(import->ImportButton, "click", Qt::QueuedConnection);
            return true;
        });
        ASSERT_TRUE(bool(FeatureFileCommands().ImportShapefile));
        FeatureFileCommands().ImportShapefile(*cities);
    }
    int64_t count = 0;
    cities->ProjectDatabase()->SelectInt64(
        "SELECT count(*) FROM features WHERE FeatureClassId=? AND Deleted IS NULL", count, {cities->FeatureClassId()});
    ASSERT_EQ(count, 5) << "the import emptied the class and brought the five points";
    ASSERT_FALSE(cities->GetWKB(apia));
    form.MapBtnClick();

    // What each map shows by itself, then what a press of Redraw gives.
    std::vector<QImage> followed;
    for (TMapPanel* map : maps) {
        PumpUntil([] { return false; }, 500);
        followed.push_back(Drawn(*map));
    }
    for (size_t i = 0; i < maps.size(); ++i) {
        TDrawTarget& t = *maps[i]->StdDrawTarget();
        EXPECT_FALSE(t.Selections().Entities().Contains(cities, apia)) << "window " << i;
        EXPECT_EQ(t.Selections().Count(), 0) << "window " << i;
        EXPECT_EQ(t.Tags().Count(), 0) << "window " << i;
        maps[i]->InvalidateMap(false);
        EXPECT_TRUE(Drawn(*maps[i]) == followed[i]) << "window " << i << " showed other rows than a redraw";
    }
    second.reset();
}

}  // namespace
}  // namespace tarvik::program_test
