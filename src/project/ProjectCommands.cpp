// Commands on a whole project: export of entities to exchange files (and the plain coordinate
// list) and re-running the stored imports of every feature class.
#include "project/Project.h"

#include "core/Busy.h"
#include "core/USFormat.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/WKB.h"
#include "platform/os/Registry.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/ExchangeFiles.h"
#include "project/ScheduledImports.h"

#include <filesystem>
#include <fstream>
#include <memory>

namespace tarvik {

namespace {
constexpr const char* ExportSettingsKey = "\\Software\\Tarvik GIS\\4";
constexpr const char* ExportFilter =
    "ESRI shape files (*.shp)|*.shp|Google Earth KML (*.kml)|*.kml|Google Earth compressed KMZ (*.kmz)|*.kmz|"
    "GPS Exchange files (*.gpx)|*.gpx|AutoCad DXF files (*.dxf)|*.dxf|Simple coordinate list (*.xyz)|*.xyz";
// The extension of each filter, by its 1-based index.
constexpr const char* ExportExtensions[] = {".shp", ".kml", ".kmz", ".gpx", ".dxf", ".xyz"};
int32_t LastExportFilter = 1;
}  // namespace

void TProject::ExportDlg(TEntityIterator* It) {
    // The project's own "allow export" setting counts as much as the user's rights.
    if (!CapabilitySupported(TCapability::capExport) || !FAllowExport) {
        ShowMessage("The security settings of this map indicates that exports are not allowed for the current user.");
        return;
    }
    if (!It || It->Count() == 0) {
        ShowMessage("Nothing to export");
        return;
    }
    {
        TRegistry registry;
        if (registry.OpenKeyReadOnly(ExportSettingsKey) && registry.ValueExists("LastExport"))
            LastExportFilter = registry.ReadInteger("LastExport");
    }
    TFileDialogParams params;
    params.Title = "Export to exchange file";
    params.Filter = ExportFilter;
    params.DefaultExt = "shp";
    params.FilterIndex = LastExportFilter;
    if (TGeoFeature* first = It->FirstFeatureClass()) params.FileName = first->GetName();
    if (!RunExportFileDialog(params)) return;
    const int32_t index = params.FilterIndex >= 1 && params.FilterIndex <= 6 ? params.FilterIndex : 1;
    LastExportFilter = index;
    {
        TRegistry registry;
        if (registry.OpenKey(ExportSettingsKey, true)) registry.WriteInteger("LastExport", index);
    }
    const std::string ext = ExportExtensions[index - 1];
    const std::string fileName = std::filesystem::path(params.FileName).replace_extension(ext).string();
    if (ext == ".xyz") {
        ExportXYZ(fileName, It);
        return;
    }
    const TEntityExporter* exporter = FindEntityExporter(ext);
    if (!exporter) {
        ShowMessage("Export to \"" + ext + "\" files is not available");
        return;
    }
    (*exporter)(fileName, *It);
}

void TProject::ExportXYZ(const std::string& FileName, TEntityIterator* It) {
    std::ofstream file(FileName, std::ios::binary | std::ios::trunc);
    if (!file) RaiseLastOSError();
    BusyHandler().Start(Format("Exporting XYZ to %s", FileName));
    int32_t count = 0;
    TScopeGuard finish([&] {
        file.close();
        BusyHandler().Done(Format("Exported %d features.", count));
    });
    if (!It) return;
    for (std::unique_ptr<TEntity> entity(It->First()); entity; entity.reset(It->Next())) {
        if (TWKBFeature* wkb = entity->WKB())
            for (const TWKBCoordinate& c : wkb->Coordinates)
                file << USFloatToStr(c.X) << ' ' << USFloatToStr(c.Y) << ' ' << USFloatToStr(c.Z) << '\n';
        ++count;
        if (count % 100 == 0) {
            BusyHandler().Chat(Format("Exported %d features...", count));
            if (BusyHandler().Aborted) break;
        }
    }
    if (!file) RaiseLastOSError();
}

void TProject::ReimportAll() {
    BusyHandler().Start("Re-importing...");
    TScopeGuard finish([] { BusyHandler().Stop(); });
    for (TGeoFeature* feature : FGeoFeatures->AllGeoFeaturesOfProject()) {
        if (BusyHandler().Aborted) break;
        try {
            if (auto* shp = feature->ScheduledShpImport()) shp->Run();
            if (auto* csv = feature->ScheduledCSVImport()) csv->Run();
            if (auto* db = feature->ScheduledImport()) db->Run();
        } catch (const Exception& e) {
            BusyHandler().Error(feature->GetPath() + ": " + e.Message());
        }
    }
}

}  // namespace tarvik
