// The coordinate-system window as the program installs it: "Convert..." reprojects the
// project's features into the chosen system.
#include "crs/CoordSystems.h"
#include "crs/forms/CoordSysForms.h"
#include "crs/forms/ProjectCoordSysDialog.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/PointList.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <memory>
#include <string>

namespace tarvik {
namespace {

// One point at 15 degrees east, 52 north is saved in WGS 84, converted through the window and read
// back. 15 degrees is the central meridian of UTM zone 33, so the easting must equal the zone's
// false easting of 500000 m.
TEST(ProjectCoordSysDialog, ConvertReprojectsTheProject) {
    TScriptedUIServices ui;
    SetUIServices(&ui);
    TScratchFolder scratch{"bulk-edits-coordsys", TScratchFolder::spMemory};
    auto* project = new TProject;
    ASSERT_TRUE(project->New((scratch.Folder() / "p.map").string()));
    GlobalCoordSystems().LoadIfEmpty();
    auto wgs84 = MakeSystemFromEntry(project, *GlobalCoordSystems().GetByName("WGS 84"));
    project->SetProjection(wgs84.get());
    TGeoFeature* wells = project->GeoFeatures()->New("Wells", TFeatureTypes5{TFeatureType5::ft5Points}, nullptr);
    int64_t id = 0;
    {
        std::unique_ptr<TEntity> e(wells->CreateEntity(std::string()));
        e->PointList()->PutXY(15, 52, 0);
        e->Save(true, false, false, true);
        id = e->GetId();
    }
    InstallProjectCoordSysDialog();
    {
        TCoordinateSystemForm form;
        form.SetProjection(project->Projection());
        const TCoordSystem* utm = GlobalCoordSystems().GetByName("WGS 84 / UTM zone 33N");
        ASSERT_NE(utm, nullptr);
        form.ConvertMain(*utm);
        EXPECT_EQ(form.Main.Values[0]->text(), "WGS 84 / UTM zone 33N");
    }
    EXPECT_EQ(project->Projection()->CoordSysName(), "WGS 84 / UTM zone 33N");
    // Fetched anew by its id, as the object that saved the point ended with its block; this reads
    // what the layer now holds.
    std::unique_ptr<TEntity> e(wells->GetEntity(id));
    // cs2cs +proj=longlat +datum=WGS84 +to +proj=utm +zone=33 +datum=WGS84: 500000.000 5761038.213
    EXPECT_NEAR(e->PointList()->GetPoint(0).X, 500000.0, 0.02);
    EXPECT_NEAR(e->PointList()->GetPoint(0).Y, 5761038.213, 0.02);
    // The entity and the coordinate system were both made from the project's objects, so they are
    // let go before the project is released.
    e.reset();
    wgs84.reset();
    SetChangeProjectionHook(nullptr);
    SetCoordSysDialog(nullptr);
    TProject::Release(project);
    // ui is a local of this test, so the pointer registered at the start is withdrawn before it
    // goes out of scope.
    SetUIServices(nullptr);
}

}  // namespace
}  // namespace tarvik
