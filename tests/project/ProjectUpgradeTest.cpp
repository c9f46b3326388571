#include "drawing/MapView.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/os/UIServices.h"
#include "project/MapInterface.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "project/ProjectUpgrade.h"
#include "symbology/Display.h"
#include "symbology/GeoQueries.h"
#include "symbology/HatchLibrary.h"
#include "symbology/ShapeLibrary.h"
#include "geometry/PointList.h"

#include "ProjectFolderFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

using ProjectUpgradeTest = TProjectFolderTest;

// Upgrade of maps without stores, step by step: the version it leaves and the one message.
TEST_F(ProjectUpgradeTest, VersionSteps) {
    const std::string tooOld = "This map was created by TarvikGIS ";
    const std::string oldTail = ". Many functions will fail with this more recent version of TarvikGIS.\r\n"
                                "Please upgrade this map and all dependent maps by using "
                                "Tools->Maintenance->Upgrade... in the main menu.";
    struct TCase {
        double In;
        bool Secondary;
        double Out;
        std::string Message;  // empty: none
    };
    const TCase cases[] = {
        {1.2, false, 2.26, tooOld + "2.26" + oldTail},
        {1.65, false, 2.26, tooOld + "2.26" + oldTail},
        {2.3, false, 2.3, tooOld + "2.3" + oldTail},
        {3.5, true, 3.5, "C:/maps/sec.map\r\n" + tooOld + "3.5" + oldTail},
        {4.0, false, 5.1, ""},
        {5.1, false, 5.1, ""},
        {5.101, false, 5.101, ""},
        {5.2, false, 5.2,
         tooOld + "5.2. If you save changes to this map, you may lose some settings.\r\n"
                  "Please upgrade to TarvikGIS 5.2 or later to best use this map."},
        {5.3, true, 5.3,
         "C:/maps/sec.map\r\n" + tooOld +
             "5.3. If you save changes to this map, you may lose some settings.\r\n"
             "Please upgrade to TarvikGIS 5.3 or later to best use this map."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.In);
        FUI.ClearPrompts();
        TProject* p = new TProject;
        p->SetLocation("C:/maps/sec.map");
        p->SetIsSecondary(c.Secondary);
        p->SetMapVersion(c.In);
        p->Upgrade();
        EXPECT_DOUBLE_EQ(p->MapVersion(), c.Out);
        if (c.Message.empty()) {
            EXPECT_TRUE(FUI.Prompts().empty());
        } else {
            ASSERT_EQ(FUI.Prompts().size(), 1u);
            EXPECT_EQ(FUI.Prompts()[0].Text, c.Message);
        }
        TProject::Release(p);
    }
    // Without a main window the warnings are not shown at all.
    Projects().MainWindowHandle = 0;
    FUI.ClearPrompts();
    TProject* p = new TProject;
    p->SetMapVersion(5.2);
    p->Upgrade();
    EXPECT_TRUE(FUI.Prompts().empty());
    TProject::Release(p);
}

// Maps between 1.6 and 1.69 lose their own hatches and shapes; before 2.26 queries take the
// kind their stored group values imply.
TEST_F(ProjectUpgradeTest, OlderSettingsAreConverted) {
    Projects().MainWindowHandle = 0;
    for (const double version : {1.65, 1.5}) {
        SCOPED_TRACE(version);
        TProject* p = new TProject;
        p->SetMapVersion(version);
        p->Hatches()->Add();
        p->Shapes()->Add();
        TGeoFeature* f = p->GeoFeatures()->New("Roads", TFeatureType::ftLines, false, nullptr);
        ASSERT_NE(f, nullptr);
        TGeoQuery* ranges = f->GeoQueries()->New("ranges");
        ranges->GroupEndValues()->Add("10");
        TGeoQuery* groups = f->GeoQueries()->New("groups");
        groups->GroupNames()->Add("A");
        TGeoQuery* plain = f->GeoQueries()->New("plain");
        plain->SetQueryType(TQueryType::qtKey);
        p->Upgrade();
        EXPECT_DOUBLE_EQ(p->MapVersion(), 2.26);
        const int kept = version == 1.5 ? 1 : 0;
        EXPECT_EQ(p->Hatches()->Count(), kept);
        EXPECT_EQ(p->Shapes()->Count(), kept);
        EXPECT_EQ(ranges->QueryType(), TQueryType::qtRange);
        EXPECT_EQ(groups->QueryType(), TQueryType::qtGroup);
        EXPECT_EQ(plain->QueryType(), TQueryType::qtKey);
        TProject::Release(p);
    }
}

// Opening runs the upgrade: a 4.0 map comes up as 5.1 without a word, a 5.2 map warns.
TEST_F(ProjectUpgradeTest, OpeningUpgrades) {
    auto saved = [&](const std::string& name, double version) {
        TProject* p = new TProject;
        const std::string path = SaveAndRelease(p, name);
        TProject* again = new TProject;
        EXPECT_TRUE(again->OpenMAP(path));
        again->SetMapVersion(version);
        FUI.AnswerMessage(mrYes);  // saving as a newer version asks first
        again->WriteProjectFile(true);
        TProject::Release(again);
        return path;
    };
    const std::string four = saved("four.map", 4.0), newer = saved("newer.map", 5.2);
    TProjects list;
    list.MainWindowHandle = 1;
    FUI.ClearPrompts();
    TProject* p = list.AddLocation(four, false, "");
    ASSERT_NE(p, nullptr);
    EXPECT_DOUBLE_EQ(p->MapVersion(), 5.1);
    EXPECT_TRUE(FUI.Prompts().empty());
    TProject* q = list.AddLocation(newer, false, "");
    ASSERT_NE(q, nullptr);
    EXPECT_DOUBLE_EQ(q->MapVersion(), 5.2);
    bool warned = false;
    for (const auto& prompt : FUI.Prompts())
        warned |= prompt.Text.rfind("This map was created by TarvikGIS 5.2. If you save", 0) == 0;
    EXPECT_TRUE(warned);
}

TEST_F(ProjectUpgradeTest, NewLocationTakesTheFirstFreeNumber) {
    std::ofstream(FDir / "Project1.map") << "x";
    std::ofstream(FDir / "Project3.map") << "x";
    EXPECT_EQ(TProject::GetNewLocation((FDir / "roads.e00").string()), (FDir / "Project2.map").string());
}

TEST_F(ProjectUpgradeTest, GuessProjectionOnlyForSmallNonEarthExtents) {
    Projects().MainWindowHandle = 0;
    struct TCase {
        double X, Y;
        bool LatLon;
    };
    for (const TCase& c : {TCase{10, 50, true}, TCase{-399, 399, true}, TCase{401, 50, false}, TCase{10, -500, false}}) {
        SCOPED_TRACE(c.X);
        TProject* p = new TProject;
        p->StartOpenTemp();
        TGeoFeature* f = p->GeoFeatures()->New("Points", TFeatureType::ftSymbol, false, nullptr);
        std::unique_ptr<TEntity> e(f->CreateEntity("1"));
        e->PointList()->BeginPart();
        e->PointList()->PutXY(c.X, c.Y, 0);
        e->PointList()->EndPart();
        e->Save(true, false, false, true);
        p->GuessProjection();
        EXPECT_EQ(p->ProjectionName() == "Latitude/Longitude", c.LatLon) << p->ProjectionName();
        TProject::Release(p);
    }
}

// The class conversion is someone else's; the project steps refuse without one and roll the
// database back when one fails.
TEST_F(ProjectUpgradeTest, ConversionNeedsTheClassConversion) {
    Projects().MainWindowHandle = 0;
    TProject* p = new TProject;
    p->SetMapVersion(3);
    p->SetLocation((FDir / "old.map").string());
    SetFeatureClassConversion(nullptr);
    EXPECT_THROW(p->UpgradeTarvik4(), EMapError);
    EXPECT_DOUBLE_EQ(p->MapVersion(), 3);
    EXPECT_FALSE(p->Upgrading());
    TProject::Release(p);
}

}  // namespace
}  // namespace tarvik
