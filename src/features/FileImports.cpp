// The "Import" command of the feature classes: one open dialog for several GIS files, each
// handed to the importer registered for its extension.
#include "features/GeoFeatures.h"

#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "features/ExchangeFiles.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

namespace {
constexpr const char* ImportFilter =
    "GIS files (*.shp;*.kml;*.kmz;*.gpx;*.dxf;*.csv;*.txt;*.jpg;*.osm;*.dgn;*.mif;*.fea;*.e00;*.sdl;*.ntf;*.inp)|"
    "*.shp;*.kml;*.kmz;*.gpx;*.dxf;*.csv;*.txt;*.jpg;*.osm;*.dgn;*.mif;*.fea;*.e00;*.sdl;*.ntf;*.inp|"
    "ESRI shape files (*.shp)|*.shp|Google Earth KML (*.kml)|*.kml|Google Earth compressed KMZ (*.kmz)|*.kmz|"
    "GPS Exchange files (*.gpx)|*.gpx|AutoCad DXF files (*.dxf)|*.dxf|"
    "Comma Separated Values files (*.csv;*.txt)|*.csv;*.txt|Geotagged JPEG images (*.jpg)|*.jpg|"
    "OpenStreetMap XML files (*.osm)|*.osm|DGN design files (*.dgn)|*.dgn|"
    "MapInfo interchange files (*.mif)|*.mif|Feature files (*.fea)|*.fea|"
    "Arc/Info export files (*.e00)|*.e00|SDL drawing files (*.sdl)|*.sdl|"
    "National Transfer Format files (*.ntf)|*.ntf|EPANET network files (*.inp)|*.inp";

// Extensions that one importer reads together.
std::string ImportGroupOf(const std::string& Ext) { return Ext == ".txt" ? ".csv" : Ext; }

// Whether Message names one of Files, by its path or by its name.
bool NamesAFile(const std::string& Message, const std::vector<std::string>& Files) {
    for (const std::string& file : Files) {
        const std::string name = std::filesystem::path(file).filename().string();
        if (Message.find(file) != std::string::npos || (!name.empty() && Message.find(name) != std::string::npos))
            return true;
    }
    return false;
}

// Runs an importer on Files. Its refusal says which files it refused: a reader deep down may
// speak only of what failed ("Point outside the projection's domain"), and the user may have
// chosen many files at once. An abort stays silent, as it came.
void ImportNamingTheFiles(const TFileImporter& Importer, const std::vector<std::string>& Files, TGeoFeatures& Into,
                          TDrawTarget* DrawTarget) {
    try {
        Importer.Import(Files, Into, DrawTarget);
    } catch (const EAbort&) {
        throw;
    } catch (Exception& e) {
        if (!NamesAFile(e.Message(), Files)) {
            std::string names;
            for (const std::string& file : Files) names += (names.empty() ? "" : ", ") + file;
            e.SetMessage("Cannot import " + names + ": " + e.Message());
        }
        throw;
    }
}
}  // namespace

void TGeoFeatures::ImportDlg(TDrawTarget* DrawTarget) {
    TFileDialogParams params;
    params.Title = "Import";
    params.Filter = ImportFilter;
    params.Options = ofAllowMultiSelect;
    if (!RunImportFileDialog(params)) return;
    const std::vector<std::string>& chosen = params.Files.empty() ? std::vector<std::string>{params.FileName} : params.Files;
    // Whole-list importers collect their files in the order their first file was chosen.
    std::vector<std::pair<std::string, std::vector<std::string>>> lists;
    // Files of a kind no importer reads (chosen under "All files"): named once the rest is in.
    std::string unread, unreadKinds;
    for (const std::string& file : chosen) {
        const std::string ext = LowerCase(std::filesystem::path(file).extension().string());
        const TFileImporter* importer = FindFileImporter(ImportGroupOf(ext));
        if (!importer) {
            unread += (unread.empty() ? "" : ", ") + file;
            const std::string kind = ext.empty() ? std::string("files without an extension") : ext + " files";
            if (unreadKinds.find(kind) == std::string::npos) unreadKinds += (unreadKinds.empty() ? "" : " or ") + kind;
            continue;
        }
        if (!importer->WholeList) {
            ImportNamingTheFiles(*importer, {file}, *this, DrawTarget);
            continue;
        }
        const std::string group = ImportGroupOf(ext);
        auto it = lists.begin();
        while (it != lists.end() && it->first != group) ++it;
        if (it == lists.end()) it = lists.insert(lists.end(), {group, {}});
        it->second.push_back(file);
    }
    for (auto& [group, files] : lists)
        if (const TFileImporter* importer = FindFileImporter(group)) ImportNamingTheFiles(*importer, files, *this, DrawTarget);
    if (!unread.empty())
        throw Exception("Cannot import " + unread + ": no importer reads " + unreadKinds +
                        ". File > Import... reads the kinds of file its \"GIS files\" filter lists.");
}

}  // namespace tarvik
