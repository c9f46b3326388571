// The exports that write WGS 84 (KML, KMZ, GPX) from a project whose system does not reach
// every feature: a UTM zone 32N project holding Oslo, Bergen and French Guiana (60 degrees
// west of the zone's meridian), and two squares drawn in the zone's plane coordinates where
// no place on the earth lies. Every feature that converts is written and read back by
// ogrinfo; the others are left out and named.
#include "core/Busy.h"
#include "crs/CoordSystems.h"
#include "crs/CustomProjection.h"
#include "features/Entities.h"
#include "features/FeatureProjectFixture.h"
#include "formats/FormatsTestSupport.h"
#include "formats/GPX.h"
#include "formats/KML.h"
#include "formats/PrjFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

namespace tarvik {
namespace {

using formats_test::Has;

class WGS84ExportTest : public features_test::TFeatureProjectTest {
protected:
    void SetUp() override {
        TFeatureProjectTest::SetUp();
        TPrjSystem utm;
        utm.Entry = GlobalCoordSystems().GetByName("WGS 84 / UTM zone 32N");
        ASSERT_NE(utm.Entry, nullptr);
        auto system = utm.Make(Project);
        Project->SetProjection(system.get());
        KMLExportAnswers().OpenAfterExport = false;
        SetKMLExportDialog(nullptr);
        Places = NewClass("Places", {TFeatureType5::ft5Polygons});
        // Squares of a tenth of a degree, their corners converted into the project's system.
        for (const auto& [name, lon, lat] : {std::tuple{"Oslo", 10.7, 59.9}, std::tuple{"Cayenne", -52.3, 4.9},
                                             std::tuple{"Bergen", 5.3, 60.4}, std::tuple{"Kourou", -52.6, 5.2}}) {
            std::unique_ptr<TEntity> e(Places->CreateEntity2(TFeatureType5::ft5Polygons));
            TCoordList* l = e->PointList();
            l->BeginPart();
            for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {0.1, 0.0}, {0.1, 0.1}, {0.0, 0.1}}) {
                double x = 0, y = 0;
                Project->Projection()->FromWGS84(lat + dy, lon + dx, x, y);
                l->PutXY(x, y, 0);
            }
            l->EndPart();
            e->SetLabelStr(name);
            e->Save(true, false, false, true);
            Ids[name] = e->GetId();
        }
        // Squares of 10 km 25,000 km east and west of the zone's meridian: the zone's
        // projection reaches no further than about 16,700 km.
        for (const auto& [name, x, y] : {std::tuple{"Far east", 25e6, 1e6}, std::tuple{"Far west", -25e6, 2e6}}) {
            std::unique_ptr<TEntity> e(Places->CreateEntity2(TFeatureType5::ft5Polygons));
            TCoordList* l = e->PointList();
            l->BeginPart();
            for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {1e4, 0.0}, {1e4, 1e4}, {0.0, 1e4}})
                l->PutXY(x + dx, y + dy, 0);
            l->EndPart();
            e->SetLabelStr(name);
            e->Save(true, false, false, true);
            Ids[name] = e->GetId();
        }
    }
    TGeoFeature* Places = nullptr;
    std::map<std::string, int64_t> Ids;
};

TEST_F(WGS84ExportTest, FeaturesTheSystemCannotConvertAreLeftOutAndNamed) {
    // The two far squares lie outside what the zone's inverse reaches.
    for (const char* name : {"Far east", "Far west"}) {
        std::unique_ptr<TEntity> e(Places->GetEntity(Ids[name]));
        double lat = 0, lon = 0;
        const TDPoint p = e->PointList()->GetPoint(0);
        EXPECT_THROW(Project->Projection()->ToWGS84(p.X, p.Y, lat, lon), Exception) << name;
    }
    const struct {
        const char* File;
        std::function<void(const std::string&, TEntityIterator&)> Export;
        const char* Written;  // what ogrinfo reads of the written file, in order
    } cases[] = {
        {"places.kml", [](const std::string& f, TEntityIterator& it) { ExportKML(f, it, true, false, false, "", "", "", "", 1); },
         "Oslo,Cayenne,Bergen,Kourou"},
        {"places.kmz", [](const std::string& f, TEntityIterator& it) { ExportKML(f, it, true, false, false, "", "", "", "", 1); },
         "Oslo,Cayenne,Bergen,Kourou"},
        {"places.gpx", [](const std::string& f, TEntityIterator& it) { ExportGPX(f, it); }, "Oslo,Cayenne,Bergen,Kourou"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        BusyHandler().Errors.clear();
        const std::string path = (FDir / c.File).string();
        TEntityIterator it(Places, true);
        c.Export(path, it);
        ASSERT_EQ(BusyHandler().Errors.size(), 1u);
        EXPECT_EQ(BusyHandler().Errors[0],
                  path + ": 2 features were not written: a point of theirs lies outside what the project's coordinate "
                         "system converts to WGS 84: Far east (id " + std::to_string(Ids["Far east"]) + "), Far west (id " +
                      std::to_string(Ids["Far west"]) + ")");
        const std::string ogr = formats_test::Command("ogrinfo -al -q '" + path + "' | grep -E '^  (Name|name) ' | sed 's/.* = //' | paste -sd,");
        EXPECT_EQ(ogr, std::string(c.Written) + "\n");
        // Oslo's and Cayenne's squares arrive where they were (corners at 10.7 E, 59.9 N and
        // 52.3 W, 4.9 N, within the millimetres of the way through UTM).
        const std::string all = formats_test::OgrInfo(path);
        EXPECT_TRUE(Has(all, "10.70000") && Has(all, "59.9")) << all;
        EXPECT_TRUE(Has(all, "-52.30000") && Has(all, "4.9")) << all;
    }
}

}  // namespace
}  // namespace tarvik
