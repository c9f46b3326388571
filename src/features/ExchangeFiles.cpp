/*
 * Keeps one process-wide table of exporters and importers keyed by extension, plus two optional
 * dialog overrides. Format libraries fill it through the Register functions, and callers look up
 * an entry before running it. Keys are compared exactly, so ".SHP" misses an entry stored as
 * ".shp".
 */
#include "features/ExchangeFiles.h"

#include <map>
#include <utility>

namespace tarvik {

namespace {
struct TExchangeRegistry {
    std::map<std::string, TEntityExporter> Exporters;
    std::map<std::string, TFileImporter> Importers;
    TExchangeFileDialog ExportDialog;
    TExchangeFileDialog ImportDialog;
};
// Built on first call, so a registration made during static initialization finds the maps ready.
TExchangeRegistry& ExchangeRegistry() {
    static TExchangeRegistry registry;
    return registry;
}
}  // namespace

void RegisterEntityExporter(const std::string& Ext, TEntityExporter Exporter) {
    ExchangeRegistry().Exporters[Ext] = std::move(Exporter);
}

// An entry holding an empty function counts as unregistered. The pointer refers into the map: it
// survives other registrations but not ClearExchangeFileRegistry.
const TEntityExporter* FindEntityExporter(const std::string& Ext) {
    auto& list = ExchangeRegistry().Exporters;
    auto it = list.find(Ext);
    return it == list.end() || !it->second ? nullptr : &it->second;
}

void RegisterFileImporter(const std::string& Ext, TFileImporter Importer) {
    ExchangeRegistry().Importers[Ext] = std::move(Importer);
}

const TFileImporter* FindFileImporter(const std::string& Ext) {
    auto& list = ExchangeRegistry().Importers;
    auto it = list.find(Ext);
    return it == list.end() || !it->second.Import ? nullptr : &it->second;
}

// The dialog overrides stay installed.
void ClearExchangeFileRegistry() {
    ExchangeRegistry().Exporters.clear();
    ExchangeRegistry().Importers.clear();
}

void SetExportFileDialog(TExchangeFileDialog Dialog) { ExchangeRegistry().ExportDialog = std::move(Dialog); }
void SetImportFileDialog(TExchangeFileDialog Dialog) { ExchangeRegistry().ImportDialog = std::move(Dialog); }

// An empty override falls through to the UI services, so setting an empty dialog restores the
// default.
bool RunExportFileDialog(TFileDialogParams& Params) {
    if (auto& dialog = ExchangeRegistry().ExportDialog) return dialog(Params);
    return UIServices().SaveDialog(Params);
}

bool RunImportFileDialog(TFileDialogParams& Params) {
    if (auto& dialog = ExchangeRegistry().ImportDialog) return dialog(Params);
    return UIServices().OpenDialog(Params);
}

}  // namespace tarvik
