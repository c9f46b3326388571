// The state of the CSV import window "Import features" apart from the window, the names its
// lists show for separators and encodings, and the commands that show it: one file into one
// class, several files into new classes of a group.
#pragma once

#include "data/CSVCursor.h"
#include "formats/ImportDialogs.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvik {

// The values the last confirmed CSV import used; new imports start from them.
struct TCSVImportMemory {
    char FieldDelim = ',', TextDelim = '"', DecimalChar = '.';
    TOrientationMemory Orientation;
    std::vector<std::string> SelectedFields;
    void PresetInto(TScheduledCSVImport& Settings) const;
    void TakeFrom(const TScheduledCSVImport& Settings);
};
TCSVImportMemory& LastCSVImport();

class TCSVImportDialogModel : public TImportActionsModel {
public:
    enum TPage { pgSource, pgPreview, pgGeometry, pgActions };
    // The Feature setter: loads the class's CSV settings, then the preview.
    explicit TCSVImportDialogModel(TGeoFeature& AFeature);

    // Source.
    std::string FileEdit;
    std::string FieldDelim, TextDelim, Decimal, Encoding;  // as the lists name them
    // The preview: column names and the texts of up to 1000 rows; an error of the last load.
    std::vector<std::string> PreviewColumns;
    std::vector<std::vector<std::string>> PreviewRows;
    std::string PreviewError;
    // Counts the loads of the preview, so a viewer knows when to show it again.
    int PreviewVersion = 0;
    // A cursor over the file as the dialog is set (column types scanned); null without a file.
    std::unique_ptr<TCSVCursor> OpenPreviewCursor() const;
    // "CSV column names": its text once the window was opened.
    std::optional<std::vector<std::string>> ColumnNamesWindow;

    // Geometry.
    TImportDataFormat DataFormat = TImportDataFormat::idfTabular;
    TImportCoordType CoordType = TImportCoordType::ictDecDeg;
    std::string ProjectedCaption = "Projected coordinates";
    bool ProjectedEnabled = true;
    const std::vector<std::string>& EastingItems() const { return XItems; }
    const std::vector<std::string>& NorthingItems() const { return YItems; }
    std::string& Easting() { return XChoice; }
    std::string& Northing() { return YChoice; }
    bool WestOriented = false, SouthOriented = false;
    std::string EastingAxis, NorthingAxis;
    // What the Geometry page shows of its groups and what the X list is called.
    bool CoordGroupShown = true, FieldsGroupShown = true, YShown = true;
    std::string XCaption = "Easting:";

    TPage Page = pgSource;

    // Reloads the preview with the dialog's values (separators, quote, decimal, encoding,
    // column names) and rebuilds the column lists.
    void LoadPreview();
    void SetFieldDelim(const std::string& Name);
    void SetTextDelim(const std::string& Name);
    void SetDecimal(const std::string& Name);
    void SetEncoding(const std::string& Name);
    void ChooseFile(const std::string& Name);
    // "Specify own column names" opens the window; every change of its text reloads.
    void OpenColumnNames();
    void SetColumnNames(const std::vector<std::string>& Names);
    void SetDataFormat(TImportDataFormat Value);
    void SetCoordType(TImportCoordType Value);
    void PickSource(const std::string& Name) override;
    // Leaving pages; false keeps the page (the message was shown).
    bool LeaveSource();
    void LeaveGeometry();
    // Import: false when the dialog stays (Page tells where, and the user was told what is
    // missing); otherwise stores and imports.
    bool Import();

protected:
    TScheduledImport& ClassSettings() const override { return *Feature.ScheduledCSVImport(); }
    void StoreSettings() override;

private:
    void UpdateAxes();
    TCustomProjection* AxisSystem() const;
};

// "Import features" for the class; anything but OK aborts silently. Both leave the project
// and the class as they were when the import is refused (ImportIntoClass).
void CSVImportOptionsDlg(TGeoFeature& Feature);
// Imports one file into Feature after the dialog.
void ImportCSVDlg(TGeoFeature& Feature, const std::string& FileName);
// Imports each ".csv" or ".txt" of Files into a new class of Features.
void ImportCSVFiles(TGeoFeatures& Features, const std::vector<std::string>& Files, TDrawTarget* Target);

}  // namespace tarvik
