// The demo's countries and cities in a project of UTM zone 32N, exported to KML and GPX by the
// program's "Export to exchange file": every feature is written, those 30 to 60 degrees from
// the zone's meridian (Ukraine, Iceland, Brazil, India) included, and comes back where the
// shapefile has it. The classes hold what such a project can hold of the demo: every country
// and city within a quarter turn of the meridian (81 W to 99 E), chosen by ogr2ogr, imported
// as the demo's own projected map is made, less the four that reach the equator 80 to 90
// degrees off (Colombia, Ecuador, Bogota and Quito), where the transverse Mercator refuses a
// point as PROJ's does.
#include "ProgramFixture.h"

#include "app/BusyForm.h"
#include "crs/CoordSystems.h"
#include "features/Entities.h"
#include "features/ExchangeFiles.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/FeatureImport.h"
#include "formats/PrjFiles.h"
#include "formats/ShpCursor.h"
#include "formats/forms/KMLExportForm.h"
#include "project/ScheduledImports.h"
#include "support/RunTool.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tarvik::program_test {
namespace {

namespace fs = std::filesystem;

class DemoExportFromUTMTest : public TProgramTest {
protected:
    void TearDown() override {
        SetExportFileDialog(nullptr);
        TProgramTest::TearDown();
    }
    // The features of the demo's Layer wholly within Lon0 to Lon1, less those outside zone
    // 32N's domain, as ogr2ogr writes them.
    std::string DemoPart(const std::string& Layer, double Lon0, double Lon1) {
        const std::string demo = std::string(TARVIK_FIXTURES) + "/../../resources/demo/" + Layer + ".shp";
        const std::string part = FScratch.Path(Layer + ".shp");
        const std::string sql = "SELECT name, geometry FROM " + Layer + " WHERE ST_MinX(geometry) > " +
                                std::to_string(Lon0) + " AND ST_MaxX(geometry) < " + std::to_string(Lon1) +
                                " AND name NOT IN ('Colombia', 'Ecuador', 'Bogota', 'Quito')";
        EXPECT_EQ(RunTool("ogr2ogr -dialect SQLite -sql \"" + sql + "\" '" + part + "' '" + demo + "' 2>&1 && echo ok"),
                  "ok\n");
        return part;
    }
    // Imports the shapefile's features, in degrees, into a new class of Project, as the demo's
    // projected map is made.
    static TGeoFeature* Import(TProject& Project, const std::string& Name, TFeatureType5 Kind, const std::string& Shp) {
        TGeoFeature* feature = Project.GeoFeatures()->New(Name, TFeatureTypes5{Kind}, nullptr);
        TShpCursor cursor(Shp, fmOpenRead);
        cursor.Columns()[cursor.GetColumnIndex("SHAPE")]->ImportMatch = -1;
        TScheduledImport settings;
        settings.SetDataFormat(TImportDataFormat::idfShape);
        settings.SetCoordType(TImportCoordType::ictDecDeg);
        settings.SetXField("SHAPE");
        settings.SetTextField("name");
        ImportFeatures(*feature, settings, cursor);
        return feature;
    }
    // What ogrinfo reads of File: the names of its features, in order, and the first
    // coordinates of the one named Name.
    static std::vector<std::string> Names(const std::string& File) {
        std::istringstream lines(
            RunTool("ogrinfo -al -q '" + File + "' | grep -E '^  (Name|name) \\(' | sed 's/.* = //'"));
        std::vector<std::string> names;
        for (std::string line; std::getline(lines, line);) names.push_back(line);
        return names;
    }
    static std::pair<double, double> FirstPoint(const std::string& File, const std::string& Name) {
        const std::string wkt = RunTool("ogrinfo -al -q '" + File + "' | grep -A8 -E '^  (Name|name) \\(.* = " + Name +
                                        "$' | grep -m1 -E '^  [A-Z]+.* \\(\\('");
        size_t at = wkt.find("((");
        if (at == std::string::npos) return {NAN, NAN};
        while (wkt[at] == '(') ++at;
        char* end = nullptr;
        const double lon = std::strtod(wkt.c_str() + at, &end);
        return {lon, std::strtod(end, nullptr)};
    }
};

TEST_F(DemoExportFromUTMTest, EveryFeatureIsWrittenToKMLAndGPX) {
    const std::string countriesShp = DemoPart("naturalearth_lowres", -81, 99);
    const std::string citiesShp = DemoPart("naturalearth_cities", -81, 99);
    const std::string map = FScratch.Path("utm32.map");
    {
        auto* made = new TProject;
        ASSERT_TRUE(made->New(map));
        TPrjSystem utm;
        utm.Entry = GlobalCoordSystems().GetByName("WGS 84 / UTM zone 32N");
        ASSERT_NE(utm.Entry, nullptr);
        made->SetProjection(utm.Make(made).get());
        Import(*made, "Countries", TFeatureType5::ft5Polygons, countriesShp);
        Import(*made, "Cities", TFeatureType5::ft5Points, citiesShp);
        ASSERT_TRUE(made->Save());
        TProject::Release(made);
    }
    TProject* project = Open(map);
    ASSERT_NE(project, nullptr);
    TGeoFeature* countries = project->GeoFeatures()->GetByName("Countries", false);
    TGeoFeature* cities = project->GeoFeatures()->GetByName("Cities", false);
    ASSERT_TRUE(countries && cities);
    const int held = countries->GetEntityCount(true) + cities->GetEntityCount(true);
    ASSERT_GT(countries->GetEntityCount(true), 100);

    // The user keeps the KML window's answers (but does not open the file) and reads the final
    // report of the export, if one comes.
    std::vector<std::string> reports;
    TUserAtTheScreen user([&](QWidget* Window) {
        if (auto* kml = dynamic_cast<TKMLExportForm*>(Window)) {
            kml->OpenCheck->setChecked(false);
            QMetaObject::invokeMethod(kml->OKButton, "click", Qt::QueuedConnection);
            return true;
        }
        auto* busy = dynamic_cast<TBusyForm*>(Window);
        if (!busy || busy->AbortBtn->text() != "OK") return false;
        reports.push_back(busy->ChatterBox->toPlainText().toStdString());
        QMetaObject::invokeMethod(busy->AbortBtn, "click", Qt::QueuedConnection);
        return true;
    });
    // Filters 2 and 4 of the file window: KML and GPX.
    for (const auto& [filter, file] :
         {std::pair{2, FScratch.Path("demo.kml")}, std::pair{4, FScratch.Path("demo.gpx")}}) {
        SCOPED_TRACE(file);
        SetExportFileDialog([&, filter = filter, file = file](TFileDialogParams& Params) {
            Params.FilterIndex = filter;
            Params.FileName = file;
            return true;
        });
        reports.clear();
        TEntityIterator classes(std::vector<TGeoFeature*>{countries, cities});
        project->ExportDlg(&classes);
        for (const std::string& report : reports)
            EXPECT_EQ(report.find("were not written"), std::string::npos) << report;
        const std::vector<std::string> names = Names(file);
        EXPECT_EQ(int(names.size()), held);
        for (const char* name : {"Ukraine", "Iceland", "Brazil", "India", "Norway"})
            EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
        // Iceland's outline starts where the shapefile's does.
        const auto [lon, lat] = FirstPoint(file, "Iceland");
        const auto [lon0, lat0] = FirstPoint(countriesShp, "Iceland");
        EXPECT_NEAR(lon, lon0, 1e-6);
        EXPECT_NEAR(lat, lat0, 1e-6);
    }
}

}  // namespace
}  // namespace tarvik::program_test
