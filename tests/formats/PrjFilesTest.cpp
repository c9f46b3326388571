// The coordinate systems of shapefiles: the .prj GDAL writes (ESRI well-known text) read into
// the catalogue's system, the coordinates carried into the project's system (or the system
// taken by a project without features) as GDAL carries them, and the .prj written on export
// read back by GDAL as the same system.
#include "core/Busy.h"
#include "crs/CoordSystems.h"
#include "crs/CustomProjection.h"
#include "features/FeatureProjectFixture.h"
#include "formats/FormatsTestSupport.h"
#include "formats/ImportDialogs.h"
#include "formats/PeerReading.h"
#include "formats/PrjFiles.h"
#include "formats/Shp.h"
#include "project/Project.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using formats_test::Fixtures;

struct TPrjCase {
    const char* base;  // shapefile in fixtures/formats/exchange, made by ogr2ogr -t_srs EPSG:<code>
    int32_t epsg;
};
const TPrjCase PrjCases[] = {{"sites_2154", 2154}, {"harbour_32633", 32633}, {"farms_3301", 3301}, {"tiles_3857", 3857}};

class PrjFilesTest : public features_test::TFeatureProjectTest {
protected:
    std::string Shp(const char* base) const { return (Fixtures / "exchange" / (std::string(base) + ".shp")).string(); }
    // The file imported as one class labelled by its "name" column, as the import command
    // does it (its window taken as confirmed).
    TGeoFeature* Import(const std::string& shp) {
        TGeoFeature* f = NewClass(fs::path(shp).stem().string(),
                                  {TFeatureType5::ft5Points, TFeatureType5::ft5Lines, TFeatureType5::ft5Polygons});
        TScheduledShpImport& s = *f->ScheduledShpImport();
        s.SetTextField("name");
        s.SelectedFields()->Add("name");
        ImportShapefileDlg(*f, shp);
        return f;
    }
};

TEST_F(PrjFilesTest, GdalsPrjNamesTheSystemOfTheCatalogue) {
    for (const TPrjCase& c : PrjCases) {
        SCOPED_TRACE(c.base);
        const TPrjSystem prj = ReadPrjSystem(Shp(c.base));
        ASSERT_TRUE(prj.Present);
        ASSERT_NE(prj.Entry, nullptr);
        EXPECT_EQ(prj.Entry->EPSG, c.epsg) << prj.Entry->Name;
    }
    // No .prj, and one that names nothing the catalogue holds.
    EXPECT_FALSE(ReadPrjSystem((Fixtures / "mixed.shp").string()).Present);
    EXPECT_EQ(FindWktSystem("PROJCS[\"x\",GEOGCS[\"y\",DATUM[\"z\",SPHEROID[\"s\",6378000,300]],PRIMEM[\"Greenwich\",0],"
                            "UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
                            "PARAMETER[\"Central_Meridian\",15],UNIT[\"Meter\",1]]"),
              nullptr);
    EXPECT_EQ(FindWktSystem("PROJCS[\"broken\""), nullptr);
    EXPECT_THROW(ParseWkt("GEOGCS[\"a\",,]"), EConvertError);
}

// A .prj is matched through the catalogue's keys: reading one, by its authority code or by its
// figures, loads no catalogue of systems, and finds the same entry every time.
TEST_F(PrjFilesTest, ReadingAPrjLoadsNoCatalogue) {
    GlobalCoordSystems().Clear();
    for (const TPrjCase& c : PrjCases) {
        SCOPED_TRACE(c.base);
        const TCoordSystem* entry = ReadPrjSystem(Shp(c.base)).Entry;
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->EPSG, c.epsg);
        EXPECT_EQ(ReadPrjSystem(Shp(c.base)).Entry, entry);
    }
    // The geographic system of the demo's Natural Earth files, and one by its code.
    const TCoordSystem* wgs84 = FindWktSystem(
        "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],PRIMEM[\"Greenwich\","
        "0.0],UNIT[\"Degree\",0.0174532925199433]]");
    ASSERT_NE(wgs84, nullptr);
    EXPECT_EQ(wgs84->EPSG, 4326);
    const TCoordSystem* byCode = FindWktSystem(
        "GEOGCS[\"any\",DATUM[\"x\",SPHEROID[\"y\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\","
        "0.0174532925199433],AUTHORITY[\"EPSG\",\"4258\"]]");
    ASSERT_NE(byCode, nullptr);
    EXPECT_EQ(byCode->Name, "ETRS89");
    EXPECT_EQ(GlobalCoordSystems().Count(), 0);
}

// Into a project in latitude/longitude that holds features already: carried into degrees as
// GDAL carries them to EPSG:4326; the export writes the project's system in the .prj.
TEST_F(PrjFilesTest, CoordinatesCarriedIntoTheProjectsSystem) {
    Project->SetProjection(Project->WGS84());
    TGeoFeature* own = NewClass("Own", {TFeatureType5::ft5Lines});
    SaveLine(own, {{10, 50}, {11, 51}});
    for (const TPrjCase& c : PrjCases) {
        SCOPED_TRACE(c.base);
        const std::string shp = Shp(c.base);
        TGeoFeature* f = Import(shp);
        EXPECT_EQ(formats_test::PeerDifferences("ogr '" + shp + "' name 4326", formats_test::FeatureLines(*f, formats_test::ByLabel), FDir, Project->Accuracy()),
                  "");
        TScheduledShpExport out;
        out.SetFeature(f);
        out.SetShapeFile((FDir / (std::string(c.base) + "_out.shp")).string());
        out.ShapeFields()->Add("name");
        ExportShapefile(out);
        const std::string prj = (FDir / (std::string(c.base) + "_out.prj")).string();
        ASSERT_TRUE(fs::exists(prj));
        EXPECT_EQ(formats_test::PeerDifferences("srs '" + prj + "' 4326", "", FDir, Project->Accuracy()), "");
        EXPECT_EQ(formats_test::PeerDifferences("ogr '" + out.ShapeFile() + "' name", formats_test::FeatureLines(*f, formats_test::ByLabel), FDir, Project->Accuracy()),
                  "");
    }
}

// Into a new project without features (in its flat non-earth system): the project takes the
// file's system, and says so with both names; the coordinates stay as they are, and an export writes a .prj GDAL reads as that
// system. The same file again, into the project that now has features, changes nothing and says
// nothing of it.
TEST_F(PrjFilesTest, AProjectWithoutFeaturesTakesTheFilesSystem) {
    for (const TPrjCase& c : PrjCases) {
        SCOPED_TRACE(c.base);
        TProject::Release(Project);
        Project = new TProject;
        ASSERT_TRUE(Project->New((FDir / (std::string(c.base) + ".map")).string()));
        const std::string shp = Shp(c.base);
        TGeoFeature* f = Import(shp);
        const TCoordSystem* entry = ReadPrjSystem(shp).Entry;
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(Project->Projection()->CoordSysName(), entry->Name);
        const std::string taken = "The project held no features, so it now uses the coordinate system of " + shp +
                                  ", " + entry->Name + ", in place of Non-earth.";
        EXPECT_EQ(std::count(BusyHandler().Warnings.begin(), BusyHandler().Warnings.end(), taken), 1);
        Import(shp);
        EXPECT_EQ(Project->Projection()->CoordSysName(), entry->Name);
        for (const std::string& said : BusyHandler().Warnings)
            EXPECT_EQ(said.find("so it now uses the coordinate system"), std::string::npos) << said;
        EXPECT_EQ(formats_test::PeerDifferences("ogr '" + shp + "' name", formats_test::FeatureLines(*f, formats_test::ByLabel), FDir, Project->Accuracy()), "");
        TScheduledShpExport out;
        out.SetFeature(f);
        out.SetShapeFile((FDir / (std::string(c.base) + "_again.shp")).string());
        ExportShapefile(out);
        const std::string prj = (FDir / (std::string(c.base) + "_again.prj")).string();
        EXPECT_EQ(formats_test::PeerDifferences("srs '" + prj + "' " + std::to_string(c.epsg), "", FDir, Project->Accuracy()), "");
        EXPECT_EQ(ReadPrjSystem(out.ShapeFile()).Entry, entry) << "our own .prj reads back as the system written";
    }
}

// The window shows the .prj's system as the one the coordinates come from; unticking it takes
// them as they are, and a system chosen there takes the .prj's place.
TEST_F(PrjFilesTest, ReprojectPageShowsThePrjsSystem) {
    Project->SetProjection(Project->WGS84());
    TGeoFeature* own = NewClass("Own", {TFeatureType5::ft5Lines});
    SaveLine(own, {{10, 50}, {11, 51}});
    const std::string shp = Shp("harbour_32633");
    TGeoFeature* f = NewClass("harbour", {TFeatureType5::ft5Lines});
    f->ScheduledShpImport()->SetShapeFile(shp);
    f->ScheduledShpImport()->SetTextField("name");
    f->ScheduledShpImport()->SelectedFields()->Add("name");
    {
        TShpImportDialogModel m(*f);
        ASSERT_TRUE(m.ReprojectShown);
        EXPECT_EQ(m.SecondaryName(), ReadPrjSystem(shp).Entry->Name);
        m.Reproject = false;
        ASSERT_TRUE(m.Import());
    }
    EXPECT_EQ(formats_test::PeerDifferences("ogr '" + shp + "' name", formats_test::FeatureLines(*f, formats_test::ByLabel), FDir, Project->Accuracy()), "");
    TShpImportDialogModel m(*f);
    const TCoordSystem* other = GlobalCoordSystems().GetByName("ETRS89 / UTM zone 33N");
    ASSERT_NE(other, nullptr);
    TPrjSystem chosen;
    chosen.Entry = other;
    auto system = chosen.Make(Project);
    EXPECT_EQ(m.ChooseSecondary(system.get()), "");
    EXPECT_EQ(m.SecondaryName(), "ETRS89 / UTM zone 33N");
    EXPECT_NE(m.SourceChoice().Source, nullptr);
    EXPECT_TRUE(m.SourceChoice().Reproject);
}

}  // namespace
}  // namespace tarvik
