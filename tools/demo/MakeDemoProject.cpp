// Makes the demo project the program starts on: a new project with its own project database
// and two feature classes, "Countries" and "Cities", imported from the Natural Earth
// shapefiles of resources/demo through the program's own shapefile import.
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/FeatureImport.h"
#include "formats/ShpCursor.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"

#include <exception>
#include <filesystem>
#include <iostream>

namespace {

namespace fs = std::filesystem;

void ImportShapefile(tarvik::TProject& project, const std::string& name, tarvik::TFeatureType5 kind,
                     const fs::path& shp, const std::string& keyField, const std::string& labelField) {
    tarvik::TGeoFeature* feature =
        project.GeoFeatures()->New(name, tarvik::TFeatureTypes5{kind}, nullptr);
    tarvik::TShpCursor cursor(shp.string(), tarvik::fmOpenRead);
    cursor.Columns()[cursor.GetColumnIndex("SHAPE")]->ImportMatch = -1;
    tarvik::TScheduledImport settings;
    settings.SetDataFormat(tarvik::TImportDataFormat::idfShape);
    settings.SetXField("SHAPE");
    settings.SetKeyField(keyField);
    settings.SetTextField(labelField);
    tarvik::ImportFeatures(*feature, settings, cursor);
}

bool MakeDemoProject(const fs::path& path, const fs::path& data) {
    tarvik::TScriptedUIServices quiet;  // nobody to answer: every question gets its safe answer
    tarvik::SetUIServices(&quiet);
    auto* project = new tarvik::TProject;
    bool ok = false;
    try {
        ok = project->New(path.string());
        if (ok) {
            project->SetDescription("Demo project of Tarvik GIS: Natural Earth countries and populated places");
            // The Natural Earth files are in WGS 84 longitude and latitude.
            project->SetProjectionName("Latitude/Longitude");
            ImportShapefile(*project, "Countries", tarvik::TFeatureType5::ft5Polygons,
                            data / "naturalearth_lowres.shp", "iso_a3", "name");
            ImportShapefile(*project, "Cities", tarvik::TFeatureType5::ft5Points, data / "naturalearth_cities.shp",
                            "", "name");
            ok = project->Save();
        }
    } catch (...) {
        tarvik::TProject::Release(project);
        tarvik::SetUIServices(nullptr);
        throw;
    }
    tarvik::TProject::Release(project);
    tarvik::SetUIServices(nullptr);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "Usage: tarvik-make-demo DEMO.map [DATA_FOLDER]\n";
        return 2;
    }
    const fs::path path = fs::absolute(argv[1]);
    const fs::path data = argc == 3 ? fs::path(argv[2]) : fs::path(TARVIK_DEMO_DATA);
    if (fs::exists(path)) return 0;  // made once; the build removes an outdated one first
    try {
        fs::create_directories(path.parent_path());
        if (!MakeDemoProject(path, data)) {
            std::cerr << "tarvik-make-demo: the project could not be saved at " << path.string() << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "tarvik-make-demo: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
