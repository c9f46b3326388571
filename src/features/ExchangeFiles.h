// The writers of exchange files that "Export to exchange file" offers and the importers of GIS
// files that the feature classes' "Import" offers, registered by the format libraries above
// the engine (a format without a registered writer or importer says so when chosen).
#pragma once

#include "platform/os/UIServices.h"

#include <functional>
#include <string>
#include <vector>

namespace tarvik {

class TDrawTarget;
class TEntityIterator;
class TGeoFeatures;

// Writes the entities of It to FileName.
using TEntityExporter = std::function<void(const std::string& FileName, TEntityIterator& It)>;
// Ext is lower case with its dot (".shp"); a second registration replaces the first.
void RegisterEntityExporter(const std::string& Ext, TEntityExporter Exporter);
// Null when no writer is registered for Ext.
const TEntityExporter* FindEntityExporter(const std::string& Ext);

// Imports Files (all of one extension) into Into; DrawTarget may be null.
using TFileImportRoutine =
    std::function<void(const std::vector<std::string>& Files, TGeoFeatures& Into, TDrawTarget* DrawTarget)>;
struct TFileImporter {
    // Called once with every chosen file of its extensions, else once per file.
    bool WholeList = false;
    TFileImportRoutine Import;
};
void RegisterFileImporter(const std::string& Ext, TFileImporter Importer);
const TFileImporter* FindFileImporter(const std::string& Ext);
// Removes every registration (tests).
void ClearExchangeFileRegistry();

// The file dialogs of export and import; by default the installed UI services' save and open
// dialogs. A dialog that sets FilterIndex reports the filter the user chose.
using TExchangeFileDialog = std::function<bool(TFileDialogParams& Params)>;
void SetExportFileDialog(TExchangeFileDialog Dialog);
void SetImportFileDialog(TExchangeFileDialog Dialog);
bool RunExportFileDialog(TFileDialogParams& Params);
bool RunImportFileDialog(TFileDialogParams& Params);

}  // namespace tarvik
