// Commands on a whole project: export of entities to exchange files (and the plain coordinate
// list) and re-running the stored imports of every feature class.
#include "project/Project.h"

#include "core/Busy.h"
#include "core/ProgressTimer.h"
#include "core/StructureExport.h"
#include "core/TextStreams.h"
#include "core/USFormat.h"
#include "drawing/MapView.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "features/MapTableParams.h"
#include "geometry/WKB.h"
#include "platform/os/Registry.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "features/ExchangeFiles.h"
#include "project/MapInterface.h"
#include "project/OlderStores.h"
#include "project/ProjectList.h"
#include "project/ScheduledImports.h"
#include "storage/Storage.h"
#include "symbology/Style.h"

#include <filesystem>
#include <fstream>
#include <memory>

namespace tarvik {

namespace {
constexpr const char* ExportSettingsKey = "\\Software\\Tarvik GIS\\4";
// The six entries stand in the same order as ExportExtensions, and ExportDlg limits the index to
// 6; a format added or moved here needs the same change in both places.
constexpr const char* ExportFilter =
    "ESRI shape files (*.shp)|*.shp|Google Earth KML (*.kml)|*.kml|Google Earth compressed KMZ (*.kmz)|*.kmz|"
    "GPS Exchange files (*.gpx)|*.gpx|AutoCad DXF files (*.dxf)|*.dxf|Simple coordinate list (*.xyz)|*.xyz";
// The extension of each filter, by its 1-based index.
constexpr const char* ExportExtensions[] = {".shp", ".kml", ".kmz", ".gpx", ".dxf", ".xyz"};
int32_t LastExportFilter = 1;
}  // namespace

// Checks rights and content, asks for a file, then hands the iterator to the writer chosen by the
// extension. The chosen filter is remembered before the export runs, so it is kept even when the
// export fails.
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
    // An index outside 1 to 6 would read past ExportExtensions below, so it falls back to 1, the
    // shape files. Index 4 reads element 3, ".gpx".
    const int32_t index = params.FilterIndex >= 1 && params.FilterIndex <= 6 ? params.FilterIndex : 1;
    LastExportFilter = index;
    {
        TRegistry registry;
        if (registry.OpenKey(ExportSettingsKey, true)) registry.WriteInteger("LastExport", index);
    }
    const std::string ext = ExportExtensions[index - 1];
    // The filter decides the extension, not the typed name: "roads.shp" with filter 2 is written
    // as "roads.kml".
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

// Writes one line "X Y Z" per coordinate, with nothing to separate one entity from the next. An
// entity without WKB data writes no line but is still counted.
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
    // The loop owns each entity the iterator returns. Next() is evaluated before reset() frees the
    // previous entity, so that entity still exists while the iterator moves on.
    for (std::unique_ptr<TEntity> entity(It->First()); entity; entity.reset(It->Next())) {
        if (TWKBFeature* wkb = entity->WKB())
            // The coordinate vector may hold spare room beyond the record's count.
            for (int32_t i = 0; i < wkb->CoordinateCount; ++i) {
                const TWKBCoordinate& c = wkb->Coordinates[size_t(i)];
                file << USFloatToStr(c.X) << ' ' << USFloatToStr(c.Y) << ' ' << USFloatToStr(c.Z) << '\n';
            }
        ++count;
        // Abort is looked at only at multiples of 100, so up to 99 more entities may be written
        // after the request; the lines already written stay in the file.
        if (count % 100 == 0) {
            BusyHandler().Chat(Format("Exported %d features...", count));
            if (BusyHandler().Aborted) break;
        }
    }
    if (!file) RaiseLastOSError();
}

// Runs the stored imports of each feature class in a fixed order: shape file, CSV, database. This
// loop looks for an abort between classes, not between the imports of one class.
void TProject::ReimportAll() {
    BusyHandler().Start("Re-importing...");
    TScopeGuard finish([] { BusyHandler().Stop(); });
    for (TGeoFeature* feature : FGeoFeatures->AllGeoFeaturesOfProject()) {
        if (BusyHandler().Aborted) break;
        // The try block covers one class: a failing shape import skips the CSV and database
        // imports of that class, is reported under its path, and the loop goes on with the next
        // class.
        try {
            if (auto* shp = feature->ScheduledShpImport()) shp->Run();
            if (auto* csv = feature->ScheduledCSVImport()) csv->Run();
            if (auto* db = feature->ScheduledImport()) db->Run();
        } catch (const Exception& e) {
            BusyHandler().Error(feature->GetPath() + ": " + e.Message());
        }
    }
}

// ---- indexes and queries ----

void TProject::RegenIndexes() { FGeoFeatures->RegenIndexes(); }

void TProject::RegenQueries() { FGeoFeatures->RegenQueries(); }

// Turns a comma-separated list of parameter names into the parameter objects and passes them to
// the overload below. A name that matches no parameter is dropped without a message.
void TProject::RegenParamQueries(const std::string& Params) {
    std::vector<TObject*> list;
    std::vector<std::string> names;
    for (size_t start = 0;;) {
        const size_t comma = Params.find(',', start);
        // For "Year, Zone" the first pass takes characters 0 to 3 and moves start to 5; the second
        // finds no comma, takes " Zone" and trims it to "Zone".
        names.push_back(Trim(std::string_view(Params).substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // With the parameters in the outer loop and a break on the first matching name, a parameter is
    // listed once even if its name is given twice. The result follows the order of the project's
    // parameters, not that of the text.
    for (int i = 0; i < FUserParameters->Count(); ++i) {
        TMapObject* param = FUserParameters->GetItem(i);
        for (const std::string& name : names)
            if (SameText(name, param->GetName())) {
                list.push_back(param);
                break;
            }
    }
    RegenParamQueries(list);
}

void TProject::RegenParamQueries(const std::vector<TObject*>& Params) { FGeoFeatures->RegenParamQueries(Params); }

// ---- the structure as text ----

void TProject::ExportStructure(const std::string& Path) {
    TTextWriteStream text(Path);
    // The namespace is spelled out because the member of the same name would otherwise hide the
    // free function. The three calls append to one stream, so their order is the order of the
    // text.
    tarvik::ExportStructure(*FViews, text, std::string());
    tarvik::ExportStructure(*FGeoFeatures, text, std::string());
    tarvik::ExportStructure(*FMasterTables, text, std::string());
    text.Flush();
}

void TProject::ExportStructureDlg() {
    if (!FIsOpen) throw EMapError("Project is closed");
    TFileDialogParams params;
    params.Title = "Export structure";
    params.DefaultExt = "txt";
    params.Filter = "Text files (*.txt)|*.txt";
    if (UIServices().SaveDialog(params)) ExportStructure(params.FileName);
}

// ---- compaction of the older stores ----

void TProject::Pack(int32_t BlockSize) {
    if (BlockSize > 0) {
        FIndexBlockSize = BlockSize;
    } else {
        std::string answer = std::to_string(FIndexBlockSize / 1024);
        if (!UIServices().InputQuery("Index block size", "Index block size (KB)", answer)) return;
        // 64-bit arithmetic keeps a large answer from overflowing: 3000000 KB gives 3072000000,
        // which is cut to INT32_MAX. An answer that is no number counts as 0 and ends at 1024,
        // like any other result below 1.
        const int64_t size = int64_t(StrToIntDef(Trim(answer), 0)) * 1024;
        FIndexBlockSize = size < 1 ? 1024 : int32_t(std::min<int64_t>(size, INT32_MAX));
    }
    TProgressTask progress(0, "Compacting...");
    // The project leaves the open list while its stores are rewritten; the reference held here
    // keeps it alive until the end, when it closes unless someone else still holds it.
    Reference();
    TProject* self = this;
    TScopeGuard release([self] { TProject::Release(self); });
    Projects().Remove(this);
    DropPictures();
    FGeoFeatures->PackEntities();
    DropIndex();
    Save();
}

void TProject::QuickPack() {
    if (TOlderStores* stores = OlderStores()) {
        if (stores->Entities) stores->Entities->Pack();
        if (stores->Attributes) stores->Attributes->Pack();
    }
    FGeoFeatures->OptimizeGrid();
    Save();
}

void TProject::Optimize() { FGeoFeatures->OptimizeGrid(); }

void TProject::DropIndex() {
    if (TOlderStores* stores = OlderStores()) stores->Grid.reset();
    const std::filesystem::path index = std::filesystem::path(FLocation).replace_extension(".idx");
    std::error_code error;
    // With an empty location the path would be just ".idx" in the current directory, hence the
    // test. The error_code forms keep a failed delete from throwing.
    if (!FLocation.empty() && std::filesystem::exists(index, error)) std::filesystem::remove(index, error);
    FGeoFeatures->ClearIndexes(false);
}

// Lists each view before its children, at any depth. The lambda takes itself as a parameter
// because it has no name of its own to call.
std::vector<TMapView*> TProject::AllViews() const {
    std::vector<TMapView*> list;
    auto walk = [&list](auto& self, TMapViews* views) -> void {
        if (!views) return;
        for (int i = 0; i < views->Count(); ++i) {
            auto* view = static_cast<TMapView*>(views->GetItem(i));
            list.push_back(view);
            self(self, view->ChildViews());
        }
    };
    walk(walk, FViews);
    return list;
}

std::vector<TNewStyle*> TProject::AllStyles() const {
    std::vector<TNewStyle*> list;
    auto walk = [&list](auto& self, TNewStyles* styles) -> void {
        if (!styles) return;
        for (int i = 0; i < styles->Count(); ++i) {
            auto* style = static_cast<TNewStyle*>(styles->GetItem(i));
            list.push_back(style);
            self(self, style->ChildStyles());
        }
    };
    walk(walk, FNewStyles);
    return list;
}

std::vector<TObject*> TProject::AllParams() const {
    std::vector<TObject*> list;
    for (int i = 0; i < FUserParameters->Count(); ++i) list.push_back(FUserParameters->GetItem(i));
    return list;
}

TGeoFeature* TProject::GPSRouteFeature() const { return FGeoFeatures->GetGeoFeatureById(FGPSRouteFeatureId); }

// The project keeps only the id; a null class is stored as -1.
void TProject::SetGPSRouteFeature(TGeoFeature* Value) { SetGPSRouteFeatureId(Value ? Value->GetId() : -1); }

TGeoFeature* TProject::GPSPositionFeature() const { return FGeoFeatures->GetGeoFeatureById(FGPSPositionFeatureId); }

void TProject::SetGPSPositionFeature(TGeoFeature* Value) { SetGPSPositionFeatureId(Value ? Value->GetId() : -1); }

void TProject::DropPictures() {
    for (TNewStyle* style : AllStyles()) style->DropPictures();
}

}  // namespace tarvik
