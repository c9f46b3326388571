// The state of the export option windows "Shapefile options" and "CSV options" apart from the
// windows: what they show for a class's export settings and what Export stores and runs.
#pragma once

#include "formats/ImportDialogs.h"

#include <string>
#include <utility>
#include <vector>

namespace tarvik {

class TShpExportOptionsModel {
public:
    // The Feature setter edits the class's own settings; the Settings setter the given ones.
    explicit TShpExportOptionsModel(TGeoFeature& Feature);
    explicit TShpExportOptionsModel(TScheduledShpExport& ASettings);

    TScheduledShpExport& Settings;
    TGeoFeature& Feature;
    bool DontRun = false;
    std::string FileEdit;
    bool AppendEnabled = false, Append = false;
    std::vector<TCheckItem> Fields;
    // "Export detail table:": indented names and their table ids (0 for the empty entry).
    std::vector<std::pair<std::string, int32_t>> DetailTables;
    int DetailIndex = 0;

    // "..." chose Name.
    void ChooseFile(const std::string& Name);
    // The statement "view" shows.
    std::string ViewSQL() const;
    // Export: false when the dialog stays (the message was shown).
    bool Export();

private:
    void Load();
};

class TCSVExportOptionsModel {
public:
    explicit TCSVExportOptionsModel(TGeoFeature& AFeature);

    TGeoFeature& Feature;
    std::string FileEdit;
    std::string FieldDelim, TextDelim, Decimal, Encoding;  // as the lists name them
    bool AllCoordsEnabled = true, AllCoords = false;
    std::vector<TCheckItem> Fields;

    // The radio buttons and a chosen file rebuild the field list.
    void SetAllCoords(bool Value);
    void ChooseFile(const std::string& Name);
    void RebuildFields();
    std::string ViewSQL() const;
    // Stores the settings and exports.
    void Export();
};

// "Shapefile options" for the class's own export settings; true when it exported.
bool ShpExportOptionsDlg(TGeoFeature& Feature);
// "CSV options" for the class; returns when the window closes.
void CSVExportOptionsDlg(TGeoFeature& Feature);
// Makes the selection export ask its options per class through "Shapefile options".
void InstallShpExportOptionsAsker();

}  // namespace tarvik
