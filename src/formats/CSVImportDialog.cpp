/*
 * Runs the import of comma-separated text into a feature class. A dialog model is filled from the
 * class's stored schedule, re-reads a preview of the file whenever a reading option changes, and
 * writes its choices back into the schedule just before the import runs. The commands at the end
 * wrap that model for one class or for a list of files, each of which gets a new class. They share
 * one process-wide memory of the last settings, which presets the schedule before the dialog and
 * is updated only after a successful run.
 */
#include "formats/CSVImportDialog.h"

#include "crs/CustomProjection.h"
#include "crs/LatLonProjection.h"
#include "crs/SystemFactors.h"
#include "data/CSVCursor.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/FeatureImport.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"

#include <filesystem>
#include <memory>
#include <utility>

namespace tarvik {

namespace {

// The name comes back unchanged when it is empty or already absolute, or when the feature has no
// project or the project has no location to resolve against.
std::string CSVDlgAbsolute(const TGeoFeature& Feature, const std::string& Name) {
    const TProject* project = Feature.Project();
    if (Name.empty() || !project || project->Location().empty() || std::filesystem::path(Name).is_absolute()) return Name;
    return MakeAbsolutePath(project->Location(), Name);
}

void CSVDlgList(const std::vector<std::string>& Items, TStringList& List) {
    List.Clear();
    for (const std::string& s : Items) List.Add(s);
}

}  // namespace

// Hands over the remembered delimiters, decimal character, orientation and selected fields. The
// file name is not among the fields set here, so callers set it after this call.
void TCSVImportMemory::PresetInto(TScheduledCSVImport& Settings) const {
    Settings.SetFieldDelim(FieldDelim);
    Settings.SetTextDelim(TextDelim);
    Settings.SetDecimalChar(DecimalChar);
    Orientation.PresetInto(Settings);
    TStringList fields;
    CSVDlgList(SelectedFields, fields);
    Settings.SetSelectedFields(&fields);
}

void TCSVImportMemory::TakeFrom(const TScheduledCSVImport& Settings) {
    FieldDelim = Settings.FieldDelim();
    TextDelim = Settings.TextDelim();
    DecimalChar = Settings.DecimalChar();
    Orientation.TakeFrom(Settings);
    SelectedFields.clear();
    for (int i = 0; i < Settings.SelectedFields()->Count(); ++i) SelectedFields.push_back((*Settings.SelectedFields())[i]);
}

// The function-local static lives until the program ends, so every caller works on the same object
// and the settings carry over from one class to the next.
TCSVImportMemory& LastCSVImport() {
    static TCSVImportMemory memory;
    return memory;
}

// The order matters: the coordinate type, the X column and the orientation must be in place before
// UpdateAxes, which reads the first two and may overwrite the third. The delimiters, encoding and
// file name must be set before LoadPreview opens the file with them.
TCSVImportDialogModel::TCSVImportDialogModel(TGeoFeature& AFeature) : TImportActionsModel(AFeature) {
    TScheduledCSVImport& s = *Feature.ScheduledCSVImport();
    FileEdit = s.CSV();
    FieldDelim = CSVSeparatorName(s.FieldDelim());
    TextDelim = CSVQuoteName(s.TextDelim());
    Decimal = std::string(1, s.DecimalChar() ? s.DecimalChar() : '.');
    Encoding = CSVEncodingName(s.Encoding());
    DataFormat = s.DataFormat();
    TProject* project = Feature.Project();
    TCustomProjection* system = project ? project->Projection() : nullptr;
    const bool latLon = dynamic_cast<TLatLonProjection*>(system) != nullptr;
    TCustomProjection* second = project ? project->Projection2() : nullptr;
    auto nameOf = [](TCustomProjection* p) { return p->CoordSysName().empty() ? p->GetName() : p->CoordSysName(); };
    // Projected coordinates are offered in the project's own system, or in its second one when the
    // first is latitude/longitude. A second system that is non-earth or itself latitude/longitude
    // does not count, and the choice is then disabled.
    if (system && !latLon) {
        ProjectedCaption = nameOf(system);
    } else if (latLon && second && !IsNonEarth(second) && !dynamic_cast<TLatLonProjection*>(second)) {
        ProjectedCaption = nameOf(second);
    } else {
        ProjectedEnabled = false;
    }
    CoordType = s.CoordType();
    // A stored projected type cannot stand when no projected system is on offer, so it falls back
    // to decimal degrees.
    if (CoordType == TImportCoordType::ictXY && !ProjectedEnabled) CoordType = TImportCoordType::ictDecDeg;
    XChoice = s.XField();
    YChoice = s.YField();
    // Stored orientation counts only together with a stored X column. Without one, UpdateAxes
    // derives it from the coordinate system.
    if (!s.XField().empty()) {
        WestOriented = s.XInverted();
        SouthOriented = s.YInverted();
    }
    LoadActions(s);
    UpdateAxes();
    LoadPreview();
}

TCustomProjection* TCSVImportDialogModel::AxisSystem() const {
    TProject* project = Feature.Project();
    if (!project) return nullptr;
    if (dynamic_cast<TLatLonProjection*>(project->Projection()) && project->Projection2()) return project->Projection2();
    return project->Projection();
}

// Called after each change of coordinate type or data format, as both the axis texts and the
// visible groups depend on them.
void TCSVImportDialogModel::UpdateAxes() {
    if (CoordType == TImportCoordType::ictXY) {
        if (TCustomProjection* p = AxisSystem()) {
            EastingAxis = "(" + p->GetEastingName() + ", " + p->GetEastingAbbrev() + ")";
            NorthingAxis = "(" + p->GetNorthingName() + ", " + p->GetNorthingAbbrev() + ")";
            // The axis directions are only a default: once an X column is chosen, the orientation
            // is left as it stands, so switching the coordinate type does not undo it.
            if (XChoice.empty()) {
                WestOriented = p->GetEastingOrient() == "West";
                SouthOriented = p->GetNorthingOrient() == "South";
            }
        }
    } else {
        EastingAxis = "(Geodetic longitude, Long)";
        NorthingAxis = "(Geodetic latitude, Lat)";
        if (XChoice.empty()) WestOriented = SouthOriented = false;
    }
    const bool tabular = DataFormat == TImportDataFormat::idfTabular || DataFormat == TImportDataFormat::idfTabularMultiPoint;
    const bool attribsOnly = DataFormat == TImportDataFormat::idfAttribsOnly;
    CoordGroupShown = tabular;
    FieldsGroupShown = !attribsOnly;
    YShown = tabular;
    XCaption = tabular || attribsOnly ? "Easting:" : "Geometry:";
}

// Gives null, not an error, for an empty path or a file that does not exist. Failures while
// opening or scanning leave as exceptions, which LoadPreview turns into PreviewError.
std::unique_ptr<TCSVCursor> TCSVImportDialogModel::OpenPreviewCursor() const {
    const std::string path = CSVDlgAbsolute(Feature, FileEdit);
    if (path.empty() || !std::filesystem::exists(path)) return nullptr;
    TStringList names;
    const TStrings* given = nullptr;
    // Once the names window has been opened its list replaces the stored one, even when empty: the
    // cursor then gets no names at all, although the schedule may still hold some.
    if (ColumnNamesWindow) {
        CSVDlgList(*ColumnNamesWindow, names);
        if (names.Count() > 0) given = &names;
    } else if (Feature.ScheduledCSVImport()->ColumnNames()->Count() > 0) {
        given = Feature.ScheduledCSVImport()->ColumnNames();
    }
    const char quote = CSVQuoteFromName(TextDelim);
    auto cursor = std::make_unique<TCSVCursor>(path, fmOpenRead | fmShareDenyNone, CSVEncodingFromName(Encoding),
                                               CSVSeparatorFromName(FieldDelim), quote, CSVDecimalFromName(Decimal), given);
    if (quote == 0) {
        // The cursor takes 0 for its default quote; no quoting is asked for here.
        cursor->QuoteChar = 0;
        cursor->Reset();
    }
    cursor->ScanFile(1000);
    return cursor;
}

void TCSVImportDialogModel::LoadPreview() {
    PreviewColumns.clear();
    PreviewRows.clear();
    PreviewError.clear();
    // Counts every load, failed ones included, so a change in the number shows that the preview
    // was rebuilt.
    ++PreviewVersion;
    std::vector<std::pair<std::string, bool>> columns;
    try {
        if (std::unique_ptr<TCSVCursor> cursor = OpenPreviewCursor()) {
            for (int i = 0; i < cursor->ColumnCount(); ++i) {
                const TDataColumn& c = *cursor->Columns()[i];
                PreviewColumns.push_back(c.Name);
                columns.emplace_back(c.Name, c.ColumnType == ctInteger);
            }
            // Reads at most 1000 rows, which bounds the memory for a large file. Null values
            // become empty text, so the preview does not tell the two apart.
            while (PreviewRows.size() < 1000 && cursor->Fetch()) {
                std::vector<std::string> row;
                for (int i = 0; i < cursor->ColumnCount(); ++i)
                    row.push_back(cursor->IsNull(i) ? std::string() : cursor->GetText(i));
                PreviewRows.push_back(std::move(row));
            }
        }
    } catch (const Exception& e) {
        // An error halfway through the file would leave a partial preview, so everything read so
        // far is dropped and the column lists are rebuilt from nothing.
        PreviewError = e.Message();
        columns.clear();
        PreviewColumns.clear();
        PreviewRows.clear();
    }
    RebuildColumnLists(columns, true);
}

void TCSVImportDialogModel::SetFieldDelim(const std::string& Name) {
    FieldDelim = Name;
    LoadPreview();
}

void TCSVImportDialogModel::SetTextDelim(const std::string& Name) {
    TextDelim = Name;
    LoadPreview();
}

void TCSVImportDialogModel::SetDecimal(const std::string& Name) {
    Decimal = Name;
    LoadPreview();
}

void TCSVImportDialogModel::SetEncoding(const std::string& Name) {
    Encoding = Name;
    LoadPreview();
}

void TCSVImportDialogModel::ChooseFile(const std::string& Name) {
    FileEdit = Name;
    LoadPreview();
}

void TCSVImportDialogModel::OpenColumnNames() {
    // A second opening keeps the names already edited; copying the stored ones again would lose
    // them.
    if (ColumnNamesWindow) return;
    const TStrings& stored = *Feature.ScheduledCSVImport()->ColumnNames();
    ColumnNamesWindow.emplace();
    for (int i = 0; i < stored.Count(); ++i) ColumnNamesWindow->push_back(stored[i]);
}

void TCSVImportDialogModel::SetColumnNames(const std::vector<std::string>& Names) {
    ColumnNamesWindow = Names;
    LoadPreview();
}

// No new preview is needed here or in SetCoordType: neither value takes part in opening or reading
// the file.
void TCSVImportDialogModel::SetDataFormat(TImportDataFormat Value) {
    DataFormat = Value;
    UpdateAxes();
}

void TCSVImportDialogModel::SetCoordType(TImportCoordType Value) {
    CoordType = Value;
    UpdateAxes();
}

void TCSVImportDialogModel::PickSource(const std::string& Name) {
    TImportActionsModel::PickSource(Name);
    // The first source column picked also becomes the key, but a key that is already set is kept.
    if (Key.empty() && !Name.empty()) Key = Name;
}

bool TCSVImportDialogModel::LeaveSource() {
    LoadPreview();
    if (PreviewError.empty()) return true;
    ShowMessage(PreviewError);
    return false;
}

// Attributes alone can only be matched to existing features, so matching is forced on and
// emptying, deleting and inserting are switched off and locked. For the other formats the action
// flags are taken again from the stored schedule, with SetDoEmpty last, after the flags for
// deleting and inserting.
void TCSVImportDialogModel::LeaveGeometry() {
    if (DataFormat == TImportDataFormat::idfAttribsOnly) {
        DoEmpty = false;
        DoMatch = true;
        DeleteUnmatched = false;
        DoInsert = false;
        EmptyEnabled = DeleteEnabled = InsertEnabled = false;
        MatchEnabled = true;
        return;
    }
    const TScheduledCSVImport& s = *Feature.ScheduledCSVImport();
    EmptyEnabled = InsertEnabled = true;
    DeleteEnabled = MatchEnabled = true;
    DeleteUnmatched = s.DeleteUnmatched();
    DoInsert = s.DoInsert();
    SetDoEmpty(s.DoEmpty());
}

bool TCSVImportDialogModel::Import() {
    // A tabular format needs both columns: with X chosen and Y empty the import is refused. A
    // geometry format hides Y and needs only the X choice, which then names the geometry column.
    if (DataFormat != TImportDataFormat::idfAttribsOnly && (XChoice.empty() || (YShown && YChoice.empty()))) {
        Page = pgGeometry;
        // The window stays on the page where the choice is made.
        ShowMessage(YShown ? "Choose the columns of the Easting and the Northing on the Geometry page"
                           : "Choose the column of the Geometry on the Geometry page");
        return false;
    }
    // A refusal takes back the choices stored for it: the window stays, as it was. The
    // schedule chosen here is the class's only once its import went through.
    ImportIntoClass(Feature, [&] {
        // The import receives only the feature, so the dialog's choices must be in its schedule
        // before it starts.
        StoreSettings();
        ImportFeatureCSV(Feature);
        StoreSchedule();
    });
    return true;
}

void TCSVImportDialogModel::StoreSettings() {
    TScheduledCSVImport& s = *Feature.ScheduledCSVImport();
    s.SetCSV(FileEdit);
    s.SetFieldDelim(CSVSeparatorFromName(FieldDelim));
    s.SetTextDelim(CSVQuoteFromName(TextDelim));
    s.SetDecimalChar(CSVDecimalFromName(Decimal));
    s.SetEncoding(CSVEncodingFromName(Encoding));
    s.SetXField(XChoice);
    s.SetXInverted(WestOriented);
    s.SetYField(YChoice);
    s.SetYInverted(SouthOriented);
    s.SetDataFormat(DataFormat);
    s.SetCoordType(CoordType);
    StoreActions(s);
    // If the names window was never opened, the stored column names stay untouched.
    if (ColumnNamesWindow) {
        TStringList names;
        CSVDlgList(*ColumnNamesWindow, names);
        s.SetColumnNames(&names);
    }
}

// ---------------------------------------------------------------------------------------------
// the commands

namespace {

// With no dialog installed, the import runs directly with the settings the model loaded from the
// schedule.
bool RunCSVImportDialog(TGeoFeature& Feature, const std::string& Title) {
    TCSVImportDialogModel model(Feature);
    const auto& dialog = ImportDialogs().CSVImport;
    return dialog ? dialog(model, Title) : model.Import();
}

}  // namespace

void CSVImportOptionsDlg(TGeoFeature& Feature) {
    ImportIntoClassThroughWindow(Feature, [&] { return RunCSVImportDialog(Feature, Feature.ScheduledCSVImport()->CSV()); });
}

void ImportCSVDlg(TGeoFeature& Feature, const std::string& FileName) {
    ImportIntoClassThroughWindow(Feature, [&] {
        TScheduledCSVImport& s = *Feature.ScheduledCSVImport();
        LastCSVImport().PresetInto(s);
        // Set after the preset and before the dialog, because the model reads the file name from
        // the schedule when it is constructed.
        s.SetCSV(FileName);
        if (!RunCSVImportDialog(Feature, FileName)) return false;
        // Reached only after a completed import, so a cancelled dialog does not change the
        // remembered settings.
        LastCSVImport().TakeFrom(s);
        return true;
    });
}

void ImportCSVCommand(TGeoFeature& Feature) {
    TFileDialogParams params;
    params.Title = "Import features";
    params.Filter = "Comma Separated Values file (*.csv)|*.csv";
    params.DefaultExt = "csv";
    params.FileName = CSVDlgAbsolute(Feature, Feature.ScheduledCSVImport()->CSV());
    if (!UIServices().OpenDialog(params)) return;
    try {
        // Only the abort exception is swallowed; other errors reach the caller.
        ImportCSVDlg(Feature, params.FileName);
    } catch (const EAbort&) {
        // cancelled in the window
    }
}

// Imports each .csv or .txt file into a class of its own and skips other extensions, ignoring
// case. It is all or nothing for the classes: cancelling the third file also deletes those of the
// first two. The remembered settings are not rolled back and also preset each following file.
void ImportCSVFiles(TGeoFeatures& Features, const std::vector<std::string>& Files, TDrawTarget* Target) {
    std::vector<TGeoFeature*> made;
    try {
        for (const std::string& file : Files) {
            const std::string ext = LowerCase(std::filesystem::path(file).extension().string());
            if (ext != ".csv" && ext != ".txt") continue;
            TGeoFeature* f = Features.New("(imported CSV) " + std::filesystem::path(file).stem().string(),
                                          TFeatureTypes5{TFeatureType5::ft5Points}, nullptr);
            if (!f) continue;
            // Recorded before anything else can fail, so that the handler below can delete this
            // class too.
            made.push_back(f);
            TScheduledCSVImport& s = *f->ScheduledCSVImport();
            LastCSVImport().PresetInto(s);
            s.SetCSV(file);
            if (!RunCSVImportDialog(*f, file)) throw EAbort();
            if (s.DataFormat() == TImportDataFormat::idfTabularMultiPoint) {
                // Narrows or widens the initial points-only type to the kinds counted: 3 points,
                // no lines and 2 polygons give 1 | 4 = 5. With nothing counted the type stays as
                // created.
                const uint32_t kinds = (s.PointCount > 0 ? 1u : 0u) | (s.LineCount > 0 ? 2u : 0u) | (s.PolygonCount > 0 ? 4u : 0u);
                if (kinds != 0) f->SetAllowedTypes(TFeatureTypes5::FromMask(kinds));
            }
            LastCSVImport().TakeFrom(s);
        }
    } catch (...) {
        // A cancelled or failed command leaves none of its classes behind.
        for (auto it = made.rbegin(); it != made.rend(); ++it) (*it)->Delete();
        throw;
    }
    ShowImportedClasses(Features, made, Target);
}

}  // namespace tarvik
