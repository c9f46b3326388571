/*
 * Holds what the two export option windows show and turns it back into a class's scheduled export
 * settings. Constructing a model copies the stored settings into plain members, the window edits
 * those members, and Export writes them back before it runs the export. Until Export is called,
 * edits stay in the model. Both models get their columns, their SQL text and the project
 * connection from the same helpers, which have a separate way for a class that has no class of its
 * own in the project database. The command functions hand the model to an installed window, or run
 * Export directly when there is none.
 */
#include "formats/ExportOptionsDialogs.h"

#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "formats/CSVImportDialog.h"
#include "formats/FeatureImport.h"
#include "formats/Shp.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "projectdb/TarvikClasses.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace tarvik {

namespace {

void ExportDlgList(const std::vector<std::string>& Items, TStringList& List) {
    List.Clear();
    for (const std::string& s : Items) List.Add(s);
}

// Names are compared without regard to case, so a stored "label" still ticks a column called
// "Label".
bool ExportDlgListed(const TStrings& List, const std::string& Name) {
    for (int i = 0; i < List.Count(); ++i)
        if (SameText(List[i], Name)) return true;
    return false;
}

// The project database's connection of a class that has no class of its own there.
TSQLConnection* ExportDlgProjectConnection(TGeoFeature& Feature) {
    // Null when the class has no project, or the project no project database; the callers check
    // for it.
    TProject* project = Feature.Project();
    TMapDatabase* db = project ? project->ProjectDB() : nullptr;
    return db ? db->SQLConnection() : nullptr;
}

// Without a connection to quote the table name its own way, the name is put in plain double
// quotes, so the text can still be shown.
std::string ExportDlgViewSQL(TGeoFeature& Feature) {
    TFeatureClass* cls = Feature.TarvikClass();
    if (cls) return cls->GetAttributesSQL("*", std::string(), true, true, true);
    TSQLConnection* db = ExportDlgProjectConnection(Feature);
    const std::string table = Feature.AttributeTableName();
    return "SELECT * FROM " + (db ? db->QuoteIdent(table, true) : "\"" + table + "\"");
}

// The columns the export offers and whether each comes from "features"; a class without a
// class of its own in the project database offers its attribute table's columns.
std::vector<std::pair<std::string, bool>> ExportDlgColumns(TGeoFeature& Feature) {
    if (Feature.TarvikClass()) return DbExportColumns(Feature);
    std::vector<std::pair<std::string, bool>> out;
    TSQLConnection* db = ExportDlgProjectConnection(Feature);
    if (!db) return out;
    // The condition is false for all rows, so the query brings back the column descriptions
    // without reading data.
    auto cursor = db->GetCursor("SELECT * FROM " + db->QuoteIdent(Feature.AttributeTableName(), true) + " WHERE 1=0");
    for (int i = 0; i < cursor->ColumnCount(); ++i) {
        const TDataColumn& c = *cursor->Columns()[i];
        // Binary and geometry columns are not offered. The flag is false because these columns
        // come from the attribute table, which also makes them ticked by default in the shapefile
        // options.
        if (c.ColumnType != ctBLOB && c.ColumnType != ctGeometry) out.emplace_back(c.Name, false);
    }
    return out;
}

// The class's detail tables and theirs, depth first, each level indented two more spaces.
void ExportDlgAddDetailTables(TGeoFeature& Feature, TMapTables* Tables, const std::string& Indent,
                              std::vector<std::pair<std::string, int32_t>>& Out) {
    // A null list ends the recursion. A table placed under "Roads" appears as "  Signs", and one
    // below that with four spaces, while the id beside the name stays what the settings store.
    if (!Tables) return;
    for (int i = 0; i < Tables->Count(); ++i) {
        TMapTable* t = Tables->GetItem(i);
        if (!t) continue;
        // A table without a parent is taken as it is. One with a parent must have a key field and
        // be linked to this class; otherwise it is skipped together with the tables below it.
        const bool linked = !t->KeyField().empty() && t->LinkedFeatureId() == Feature.GetId();
        if (t->ParentTable() && !linked) continue;
        Out.emplace_back(Indent + t->GetName(), t->GetId());
        ExportDlgAddDetailTables(Feature, t->DetailTables(), Indent + "  ", Out);
    }
}

// The export's list names the 8-bit code page "ANSI".
std::string ExportDlgEncodingName(TCSVEncoding Value) {
    return Value == TCSVEncoding::enANSI ? std::string("ANSI") : CSVEncodingName(Value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// "Shapefile options"

TShpExportOptionsModel::TShpExportOptionsModel(TGeoFeature& AFeature)
    : Settings(*AFeature.ScheduledShpExport()), Feature(AFeature) {
    Load();
}

// Settings and Feature are references, so the given settings and their class must outlive the
// model.
TShpExportOptionsModel::TShpExportOptionsModel(TScheduledShpExport& ASettings)
    : Settings(ASettings), Feature(*ASettings.Feature()) {
    Load();
}

void TShpExportOptionsModel::Load() {
    FileEdit = Settings.ShapeFile();
    // Appending is offered only for a file that already exists, so a stored Append flag shows as
    // off once the file is gone.
    AppendEnabled = !FileEdit.empty() && std::filesystem::exists(FileEdit);
    Append = AppendEnabled && Settings.Append;
    Fields.clear();
    const TStrings& chosen = *Settings.ShapeFields();
    // A stored choice decides the ticks alone. With none stored, the attribute columns are ticked
    // and those from "features" are not.
    for (const auto& [name, fromFeatures] : ExportDlgColumns(Feature))
        Fields.push_back({name, chosen.Count() > 0 ? ExportDlgListed(chosen, name) : !fromFeatures});
    // The first entry has id 0 and stands for no detail table; it stays selected when the stored
    // id is not in the list.
    DetailTables = {{std::string(), 0}};
    ExportDlgAddDetailTables(Feature, Feature.DetailTables(), std::string(), DetailTables);
    DetailIndex = 0;
    for (size_t i = 0; i < DetailTables.size(); ++i)
        if (DetailTables[i].second != 0 && DetailTables[i].second == Settings.DetailTableId()) DetailIndex = int(i);
}

// Moving from one existing file to another keeps the Append tick; choosing a new file clears it.
void TShpExportOptionsModel::ChooseFile(const std::string& Name) {
    FileEdit = Name;
    AppendEnabled = std::filesystem::exists(Name);
    if (!AppendEnabled) Append = false;
}

std::string TShpExportOptionsModel::ViewSQL() const { return ExportDlgViewSQL(Feature); }

bool TShpExportOptionsModel::Export() {
    // The settings are stored before the file name is checked, so a refused export still keeps the
    // other edits.
    Settings.SetShapeFile(FileEdit);
    TStringList fields;
    ExportDlgList(CheckedNames(Fields), fields);
    Settings.SetShapeFields(&fields);
    // An index outside the list, such as -1 for no selection, stores 0.
    Settings.SetDetailTableId(DetailIndex >= 0 && DetailIndex < int(DetailTables.size()) ? DetailTables[size_t(DetailIndex)].second : 0);
    // The check box counts only while it is offered (the file exists).
    Settings.Append = Append && AppendEnabled;
    if (Trim(FileEdit).empty()) {
        ShowMessage("Please select an output file name for " + Feature.GetName());
        return false;
    }
    // With DontRun set, the result is still true: the options were accepted and stored, and no
    // shapefile is written here.
    if (!DontRun) ExportShapefile(Settings);
    return true;
}

// ---------------------------------------------------------------------------------------------
// "CSV options"

TCSVExportOptionsModel::TCSVExportOptionsModel(TGeoFeature& AFeature) : Feature(AFeature) {
    const TScheduledCSVExport& s = *Feature.ScheduledCSVExport();
    FileEdit = s.CSV();
    FieldDelim = CSVSeparatorName(s.FieldDelim());
    TextDelim = CSVQuoteName(s.TextDelim());
    // A decimal character of zero means none was stored and shows as ".".
    Decimal = std::string(1, s.DecimalChar() ? s.DecimalChar() : '.');
    Encoding = ExportDlgEncodingName(s.Encoding());
    // A class that may hold points and nothing else is not offered the all-coordinates export, and
    // a stored flag for it is dropped.
    AllCoordsEnabled = Feature.GetAllowedTypes() != TFeatureTypes5{TFeatureType5::ft5Points};
    AllCoords = s.AllCoords() && AllCoordsEnabled;
    RebuildFields();
}

// Switching between the two lists keeps ticks by name, ignoring case: with "Label" ticked among
// the coordinate columns, an attribute column "LABEL" comes up ticked. A tick whose name is not in
// the new list is lost.
void TCSVExportOptionsModel::RebuildFields() {
    const TStrings& chosen = *Feature.ScheduledCSVExport()->SelectedFields();
    std::set<std::string> checked;
    for (const TCheckItem& f : Fields)
        if (f.Checked) checked.insert(UpperCase(f.Name));
    // Has to be worked out before Fields is cleared. An empty list means there are no ticks to
    // carry over, so the stored selection is used.
    const bool first = Fields.empty();
    auto isChecked = [&](const std::string& name) {
        return first ? ExportDlgListed(chosen, name) : checked.count(UpperCase(name)) > 0;
    };
    Fields.clear();
    if (AllCoords) {
        for (const char* name : {"FeatureId", "Key1", "Label", "Easting", "Northing", "Altitude", "Measure"})
            Fields.push_back({name, isChecked(name)});
        return;
    }
    for (const auto& [name, fromFeatures] : ExportDlgColumns(Feature)) Fields.push_back({name, isChecked(name)});
}

void TCSVExportOptionsModel::SetAllCoords(bool Value) {
    AllCoords = Value && AllCoordsEnabled;
    RebuildFields();
}

void TCSVExportOptionsModel::ChooseFile(const std::string& Name) {
    FileEdit = Name;
    RebuildFields();
}

std::string TCSVExportOptionsModel::ViewSQL() const { return ExportDlgViewSQL(Feature); }

void TCSVExportOptionsModel::Export() {
    TScheduledCSVExport& s = *Feature.ScheduledCSVExport();
    s.SetCSV(FileEdit);
    s.SetFieldDelim(CSVSeparatorFromName(FieldDelim));
    s.SetTextDelim(CSVQuoteFromName(TextDelim));
    s.SetDecimalChar(CSVDecimalFromName(Decimal));
    s.SetEncoding(CSVEncodingFromName(Encoding));
    s.SetAllCoords(AllCoords && AllCoordsEnabled);
    std::vector<std::string> names = CheckedNames(Fields);
    // A coordinate export needs both of these columns, so they are added even when unticked: with
    // just "Label" ticked, the stored list is Label, Easting, Northing.
    if (s.AllCoords())
        for (const char* required : {"Easting", "Northing"})
            if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, required); }))
                names.push_back(required);
    TStringList list;
    ExportDlgList(names, list);
    s.SetSelectedFields(&list);
    ExportFeatureCSV(Feature);
}

// ---------------------------------------------------------------------------------------------
// the commands

bool ShpExportOptionsDlg(TGeoFeature& Feature) {
    TShpExportOptionsModel model(Feature);
    // Without an installed window the stored settings are exported as they are, and the result is
    // that of Export.
    const auto& dialog = ImportDialogs().ShpExportOptions;
    return dialog ? dialog(model, "Shapefile options") : model.Export();
}

void CSVExportOptionsDlg(TGeoFeature& Feature) {
    TCSVExportOptionsModel model(Feature);
    const auto& dialog = ImportDialogs().CSVExportOptions;
    if (dialog)
        dialog(model);
    else
        model.Export();
}

void InstallShpExportOptionsAsker() {
    NoteInstalled(__func__);
    SetShpExportOptionsAsker([](TScheduledShpExport& Settings, const std::string& Title) {
        TShpExportOptionsModel model(Settings);
        // The asker just collects the options, so accepting the window must not write a file.
        model.DontRun = true;
        const auto& dialog = ImportDialogs().ShpExportOptions;
        return dialog ? dialog(model, Title) : model.Export();
    });
}

}  // namespace tarvik
