#include "formats/ExchangeFileRoutines.h"

#include "features/GeoFeature.h"
#include "features/Entities.h"
#include "features/GeoFeatures.h"
#include "formats/CadFormats.h"
#include "formats/FeaImport.h"
#include "formats/FeatureImport.h"
#include "formats/ImportTableDialog.h"
#include "formats/MifImport.h"
#include "formats/GPX.h"
#include "formats/KML.h"
#include "formats/Osm.h"
#include "formats/Shp.h"
#include "formats/ShpCursor.h"
#include "platform/rtl/Classes.h"
#include "features/ExchangeFiles.h"
#include "project/ScheduledImports.h"

#include <filesystem>

namespace tarvik {

namespace {

// Each shapefile becomes a new class of the collection, named after the file, holding every
// column of the file.
void ImportShapefilesInto(const std::vector<std::string>& Files, TGeoFeatures& Into, TDrawTarget*) {
    for (const std::string& file : Files) {
        const std::string name = Into.GetUniqueName(std::filesystem::path(file).stem().string(), false);
        TGeoFeature* feature = Into.New(
            name, TFeatureTypes5{TFeatureType5::ft5Points, TFeatureType5::ft5Lines, TFeatureType5::ft5Polygons}, nullptr);
        if (!feature) continue;
        TScheduledShpImport& settings = *feature->ScheduledShpImport();
        TStringList files, fields;
        files.Add(file);
        {
            TShpCursor cursor(file, fmOpenRead);
            // The last column is the geometry.
            for (int i = 0; i < cursor.ColumnCount() - 1; ++i) fields.Add(cursor.Columns()[i]->Name);
        }
        settings.SetShapeFiles(&files);
        settings.SetSelectedFields(&fields);
        ImportFeatureShapefiles(*feature);
    }
}

}  // namespace

void InstallExchangeFileRoutines() {
    RegisterEntityExporter(".shp", [](const std::string& FileName, TEntityIterator& It) { ExportShapefiles(FileName, It); });
    RegisterFileImporter(".shp", TFileImporter{true, ImportShapefilesInto});
    // KML asks for its options per class, as its own export command does.
    auto KMLExporter = [](const std::string& FileName, TEntityIterator& It) {
        ExportKML(FileName, It, false, true, true, "", "", "", "", 0);
    };
    RegisterEntityExporter(".kml", KMLExporter);
    RegisterEntityExporter(".kmz", KMLExporter);
    auto KMLImporter = [](const std::vector<std::string>& Files, TGeoFeatures& Into, TDrawTarget* DrawTarget) {
        for (const std::string& file : Files) ImportKML(Into, file, DrawTarget);
    };
    RegisterFileImporter(".kml", TFileImporter{false, KMLImporter});
    RegisterFileImporter(".kmz", TFileImporter{false, KMLImporter});
    RegisterFileImporter(".dxf", TFileImporter{false, [](const std::vector<std::string>& Files, TGeoFeatures& Into,
                                                          TDrawTarget* DrawTarget) {
                                                   for (const std::string& file : Files) ImportDXF(&Into, file, DrawTarget);
                                               }});
    // One GPX call for all the chosen files: their tracks and waypoints share two classes.
    RegisterEntityExporter(".gpx", [](const std::string& FileName, TEntityIterator& It) { ExportGPX(FileName, It); });
    RegisterFileImporter(".gpx", TFileImporter{true, [](const std::vector<std::string>& Files, TGeoFeatures& Into,
                                                         TDrawTarget* DrawTarget) { ImportGPX(Into, Files, DrawTarget); }});
    RegisterFileImporter(".jpg", TFileImporter{true, [](const std::vector<std::string>& Files, TGeoFeatures& Into,
                                                         TDrawTarget* DrawTarget) { ImportJPGs(Into, Files, DrawTarget); }});
    RegisterFileImporter(".osm", TFileImporter{false, [](const std::vector<std::string>& Files, TGeoFeatures& Into,
                                                          TDrawTarget*) {
                                                   for (const std::string& file : Files) ImportOSM(Into.Project(), file);
                                               }});
    // The DXF options belong to the project of the classes written.
    RegisterEntityExporter(".dxf", [](const std::string& FileName, TEntityIterator& It) {
        TGeoFeature* first = It.FirstFeatureClass();
        ExportDXFDlg(first ? first->Project() : nullptr, FileName, &It);
    });
    RegisterFileImporter(".dgn", TFileImporter{false, [](const std::vector<std::string>& Files, TGeoFeatures& Into,
                                                          TDrawTarget*) {
                                                   for (const std::string& file : Files) ImportDGN(Into.Project(), file);
                                               }});
    // The interchange and feature files go into the project's classes; the imports that make a
    // temporary project of their own (E00, SDL, NTF) are left to the command that opens one.
    RegisterFileImporter(".mif", TFileImporter{true, [](const std::vector<std::string>& Files, TGeoFeatures& Into,
                                                         TDrawTarget*) {
                                                  TDialogMIFPrompts prompts;
                                                  ImportMIF(Into.Project(), Files, &prompts);
                                              }});
    RegisterFileImporter(".fea", TFileImporter{true, [](const std::vector<std::string>& Files, TGeoFeatures& Into,
                                                         TDrawTarget*) {
                                                  TDialogFEAPrompts prompts;
                                                  ImportFEA(Into.Project(), Files, &prompts);
                                              }});
}

}  // namespace tarvik
