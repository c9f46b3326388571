/*
 * Holds the settings of scheduled imports and exports of a feature class (database, shapefile,
 * CSV) and starts their runs. The reading and writing of data is done elsewhere: a Run picks its
 * function from the routines installed with SetFeatureFileRoutines and calls it with the class
 * that owns the settings, so the routines must be installed before the first job with a class
 * falls due. Views that show a class's rows register a watcher and hear through TellClassImported
 * that rows have come in. The routines and the watchers are program-wide and unlocked, so they
 * belong to one thread.
 */
#include "project/ScheduledImports.h"

#include "core/Busy.h"
#include "crs/LatLonProjection.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "project/ProjectObject.h"
#include "symbology/SQLSource.h"

#include <map>
#include <utility>

namespace tarvik {

TARVIK_REGISTER_ENUM(TCSVEncoding, "enDefault", "enANSI", "enUTF8", "enUTF16");
TARVIK_REGISTER_ENUM(TDbfEncoding, "deANSI", "deUTF8");

// These are the same settings that AssignSettings copies; a setting added here needs a line there
// too, or copies of an import lose it.
TARVIK_REGISTER_CLASS(TScheduledImport, TScheduledEvent) {
    using S = TScheduledImport;
    c.Property("DataFormat", &S::DataFormat, &S::SetDataFormat);
    c.Property("CoordType", &S::CoordType, &S::SetCoordType);
    c.Property("XField", &S::XField, &S::SetXField);
    c.Property("XInverted", &S::XInverted, &S::SetXInverted);
    c.Property("YField", &S::YField, &S::SetYField);
    c.Property("YInverted", &S::YInverted, &S::SetYInverted);
    c.Property("AngleField", &S::AngleField, &S::SetAngleField);
    c.Property("AngleFormat", &S::AngleFormat, &S::SetAngleFormat);
    c.Property("AngleType", &S::AngleType, &S::SetAngleType);
    c.Property("AngleAxis", &S::AngleAxis, &S::SetAngleAxis);
    c.Property("TextField", &S::TextField, &S::SetTextField);
    c.Property("KeyField", &S::KeyField, &S::SetKeyField);
    c.Property("MatchField", &S::MatchField, &S::SetMatchField);
    c.Property("MatchField2", &S::MatchField2, &S::SetMatchField2);
    c.Property("FeatureIdField", &S::FeatureIdField, &S::SetFeatureIdField);
    c.Property("DoEmpty", &S::DoEmpty, &S::SetDoEmpty);
    c.Property("DoMatch", &S::DoMatch, &S::SetDoMatch);
    c.Property("DeleteUnmatched", &S::DeleteUnmatched, &S::SetDeleteUnmatched);
    c.Property("DoInsert", &S::DoInsert, &S::SetDoInsert);
    c.Property("SelectedFields", &S::SelectedFields, &S::SetSelectedFields);
    c.Property("SkipColumns", &S::SkipColumns, &S::SetSkipColumns);
}

TARVIK_REGISTER_CLASS(TScheduledDbImport, TScheduledImport) {
    c.Property("SQL", &TScheduledDbImport::SQL, &TScheduledDbImport::SetSQL);
}

TARVIK_REGISTER_CLASS(TScheduledDbExport, TScheduledEvent) {
    using S = TScheduledDbExport;
    c.Property("DatabaseId", &S::DatabaseId, &S::SetDatabaseId);
    c.Property("Table", &S::Table, &S::SetTable);
    c.Property("ExportFields", &S::ExportFields, &S::SetExportFields);
}

TARVIK_REGISTER_CLASS(TScheduledShpImport, TScheduledImport) {
    using S = TScheduledShpImport;
    c.Property("ShapeRoot", &S::ShapeRoot, &S::SetShapeRoot);
    c.Property("ShapeSearch", &S::ShapeSearch, &S::SetShapeSearch);
    c.Property("AlwaysSearch", &S::AlwaysSearch, &S::SetAlwaysSearch);
    // Read through StoredShapeFiles and not a plain getter: with AlwaysSearch on, reading this
    // property shortens the list to its first file.
    c.Property("ShapeFiles", &S::StoredShapeFiles, &S::SetShapeFiles);
    // A second name for the list the base class registers as SelectedFields: both names use the
    // same getter and setter, so there is one list, and a value set under either name replaces it.
    c.Property("ShapeFields", &S::SelectedFields, &S::SetSelectedFields);
    c.Property("Encoding", &S::Encoding, &S::SetEncoding);
}

TARVIK_REGISTER_CLASS(TScheduledShpExport, TScheduledEvent) {
    using S = TScheduledShpExport;
    c.Property("ShapeFile", &S::ShapeFile, &S::SetShapeFile);
    c.Property("ShapeFields", &S::ShapeFields, &S::SetShapeFields);
    c.Property("DetailTableId", &S::DetailTableId, &S::SetDetailTableId);
}

TARVIK_REGISTER_CLASS(TScheduledCSVImport, TScheduledImport) {
    using S = TScheduledCSVImport;
    c.Property("CSV", &S::CSV, &S::SetCSV);
    c.Property("FieldDelim", &S::FieldDelim, &S::SetFieldDelim);
    c.Property("TextDelim", &S::TextDelim, &S::SetTextDelim);
    c.Property("DecimalChar", &S::DecimalChar, &S::SetDecimalChar);
    c.Property("Encoding", &S::Encoding, &S::SetEncoding);
    c.Property("ColumnNames", &S::ColumnNames, &S::SetColumnNames);
}

TARVIK_REGISTER_CLASS(TScheduledCSVExport, TScheduledEvent) {
    using S = TScheduledCSVExport;
    c.Property("CSV", &S::CSV, &S::SetCSV);
    c.Property("FieldDelim", &S::FieldDelim, &S::SetFieldDelim);
    c.Property("TextDelim", &S::TextDelim, &S::SetTextDelim);
    c.Property("DecimalChar", &S::DecimalChar, &S::SetDecimalChar);
    c.Property("Encoding", &S::Encoding, &S::SetEncoding);
    c.Property("AllCoords", &S::AllCoords, &S::SetAllCoords);
    c.Property("SelectedFields", &S::SelectedFields, &S::SetSelectedFields);
}

namespace {

// A local static is built at the first call, so code that runs during static initialization can
// install routines without depending on the order of source files.
TFeatureFileRoutines& InstalledRoutines() {
    static TFeatureFileRoutines routines;
    return routines;
}

// Runs an installed job on the settings' class; a settings object without a class has nothing
// to run.
bool RunFeatureFileRoutine(const std::function<void(TGeoFeature&)>& Routine, TGeoFeature* Feature) {
    // Checked before the routine: settings without a class count as run even where no routines are
    // installed.
    if (!Feature) return true;
    // Thrown and not returned as false, so the failure has words. A timer tick or an open or close
    // event reports it and goes on; RunNamedEvents lets it through to its caller.
    if (!Routine) throw Exception("Feature import and export are not available in this program");
    Routine(*Feature);
    // Reached only when the routine returned normally. The interval check then counts the next
    // wait from the end of the job: with Interval 60, a job started at second 0 that ends at
    // second 20 is next due at second 80. Had it thrown, the start would count and it would be due
    // at second 60.
    return true;
}

// Keyed by ticket. Tickets only grow, so walking the map tells the watchers in the order they
// registered.
std::map<int, TClassRowsWatcher>& RowsWatchers() {
    static std::map<int, TClassRowsWatcher> watchers;
    return watchers;
}


// How a failed scheduled import is named: "Scheduled import of <class> from <source>".
std::string ScheduledImportName(const TGeoFeature* Feature, const std::string& Source) {
    // Without a class the sentence still reads whole: "Scheduled import of a feature class from
    // roads.shp".
    return "Scheduled import of " + (Feature ? Feature->GetName() : std::string("a feature class")) + " from " + Source;
}

// Copies Value (null: the empty list) into List; true when the text changed.
bool CopySettingsList(TStrings& List, const TStrings* Value, bool ByCommaText) {
    static const TStringList empty;
    const TStrings& source = Value ? *Value : empty;
    // A list obtained from a getter, edited in place and handed back to its setter counts as
    // unchanged. To have a change noticed, pass a different list.
    if (&source == &List) return false;
    // Order counts: the same names in another order are a change.
    const bool same = ByCommaText ? List.CommaText() == source.CommaText() : List.Text() == source.Text();
    if (same) return false;
    // Only the contents are copied: the caller keeps its list, and pointers to List handed out
    // earlier stay valid.
    List.Assign(source);
    return true;
}

}  // namespace

// Replaces the whole set; a function left empty in Routines makes the jobs that need it fail with
// the exception above.
void SetFeatureFileRoutines(TFeatureFileRoutines Routines) { InstalledRoutines() = std::move(Routines); }

// The first ticket is 1 and none is given twice, so a late UnwatchClassImports cannot remove
// somebody else's watcher. The watcher stays until its ticket is handed back, so whatever it
// captures must live that long.
int WatchClassImports(TClassRowsWatcher Watcher) {
    static int next = 0;
    RowsWatchers().emplace(++next, std::move(Watcher));
    return next;
}

// An unknown or already removed ticket does nothing.
void UnwatchClassImports(int Ticket) { RowsWatchers().erase(Ticket); }

void TellClassImported(TGeoFeature& Feature) {
    // A copy: a view told may close and stop watching.
    const std::map<int, TClassRowsWatcher> watchers = RowsWatchers();
    // The live map is asked before each call, so a watcher removed by an earlier one is not
    // called. One added meanwhile is not in the copy and hears only of the next import.
    for (const auto& [ticket, watcher] : watchers)
        if (RowsWatchers().count(ticket)) watcher(Feature);
}
// A reference to the installed set itself, so a later SetFeatureFileRoutines shows through it.
const TFeatureFileRoutines& FeatureFileRoutines() { return InstalledRoutines(); }

// ---------------------------------------------------------------------------------------------
// TScheduledImport

TScheduledImport::TScheduledImport(TObject* Owner)
    : TScheduledEvent(Owner),
      FFeature(dynamic_cast<TGeoFeature*>(Owner)),
      FSelectedFields(std::make_unique<TStringList>()),
      FSkipColumns(std::make_unique<TStringList>()) {
    // Asked by name first: reading Projection of a project without one makes one and flags
    // the project, which a new class must not do.
    TProject* project = FFeature ? FFeature->Project() : nullptr;
    // The cast fails for a null or other projection, and the coordinate type then keeps its
    // default. The field is written directly, not through its setter.
    if (project && project->ProjectionName() != "Non-earth" && dynamic_cast<TLatLonProjection*>(project->Projection()))
        FCoordType = TImportCoordType::ictDecDeg;
}

TScheduledImport::~TScheduledImport() = default;

// The owner hears of real changes only, so setting equal text leaves the project unflagged. Null
// empties the list.
void TScheduledImport::UpdateList(TStrings& Field, const TStrings* Value) {
    if (CopySettingsList(Field, Value, false)) OwnerChanged();
}

// Leaves out the schedule (days, time, interval, event name) and what descendants add, such as the
// SQL, the shapefiles or the CSV path; whoever copies a whole job copies those separately.
void TScheduledImport::AssignSettings(const TScheduledImport& Source) {
    SetDataFormat(Source.DataFormat());
    SetCoordType(Source.CoordType());
    SetXField(Source.XField());
    SetXInverted(Source.XInverted());
    SetYField(Source.YField());
    SetYInverted(Source.YInverted());
    SetAngleField(Source.AngleField());
    SetAngleFormat(Source.AngleFormat());
    SetAngleType(Source.AngleType());
    SetAngleAxis(Source.AngleAxis());
    SetTextField(Source.TextField());
    SetKeyField(Source.KeyField());
    SetMatchField(Source.MatchField());
    SetMatchField2(Source.MatchField2());
    SetFeatureIdField(Source.FeatureIdField());
    SetDoEmpty(Source.DoEmpty());
    SetDoMatch(Source.DoMatch());
    SetDeleteUnmatched(Source.DeleteUnmatched());
    SetDoInsert(Source.DoInsert());
    SetSelectedFields(Source.SelectedFields());
    SetSkipColumns(Source.SkipColumns());
}

// ---------------------------------------------------------------------------------------------
// TScheduledDbImport

TScheduledDbImport::TScheduledDbImport(TObject* Owner)
    : TScheduledImport(Owner), FSQL(std::make_unique<TSQL>(dynamic_cast<TProjectObject*>(Owner))) {}

TScheduledDbImport::~TScheduledDbImport() = default;

// Null is ignored here, whereas the list setters take it as an empty list. The object stays the
// same and only takes over Value's contents, so Value remains the caller's.
void TScheduledDbImport::SetSQL(TSQL* Value) {
    if (Value && Value != FSQL.get()) FSQL->Assign(Value);
}

// The routine receives the class alone, so it has to reach these settings through the class.
bool TScheduledDbImport::Run() { return RunFeatureFileRoutine(FeatureFileRoutines().ImportFeatureDb, Feature()); }

std::string TScheduledDbImport::RunDescription() const {
    // Table "ROADS" in database "Assets" gives "ROADS of Assets"; with neither a table nor a
    // database it is just "its query".
    const TMapDatabase* db = FSQL->Database();
    const std::string table = FSQL->SourceTable().empty() ? "its query" : FSQL->SourceTable();
    return ScheduledImportName(Feature(), table + (db ? " of " + db->GetName() : std::string()));
}

// ---------------------------------------------------------------------------------------------
// TScheduledDbExport

TScheduledDbExport::TScheduledDbExport(TObject* Owner)
    : TScheduledEvent(Owner),
      FFeature(dynamic_cast<TGeoFeature*>(Owner)),
      FExportFields(std::make_unique<TStringList>()) {}

TScheduledDbExport::~TScheduledDbExport() = default;

bool TScheduledDbExport::Run() { return RunFeatureFileRoutine(FeatureFileRoutines().ExportFeatureDb, FFeature); }

void TScheduledDbExport::SetExportFormat(TDbExportFormat Value) {
    // Set before the comparison: picking the format already in force still counts as a choice,
    // though nothing is reported as changed.
    FExportFormatChosen = true;
    if (Value == FExportFormat) return;
    FExportFormat = Value;
    OwnerChanged();
}

void TScheduledDbExport::SetDatabaseId(int32_t Value) {
    if (Value == FDatabaseId) return;
    FDatabaseId = Value;
    OwnerChanged();
}

void TScheduledDbExport::SetTable(const std::string& Value) {
    if (Value == FTable) return;
    FTable = Value;
    OwnerChanged();
}

void TScheduledDbExport::SetExportFields(TStrings* Value) {
    if (CopySettingsList(*FExportFields, Value, false)) OwnerChanged();
}

// Looked up by Id at every call instead of keeping a pointer, so a database no longer in the
// project's list gives null. Callers must expect null also without an owner in a project.
TMapDatabase* TScheduledDbExport::Database() const {
    if (FDatabaseId <= 0) return nullptr;
    auto* owner = dynamic_cast<TProjectObject*>(Owner());
    TProject* project = owner ? owner->Project() : nullptr;
    if (!project || !project->Databases()) return nullptr;
    return dynamic_cast<TMapDatabase*>(project->Databases()->GetById(FDatabaseId));
}

void TScheduledDbExport::SetDatabase(TMapDatabase* Value) {
    // Null keeps the earlier choice; SetDatabaseId(0) is what clears it.
    if (Value) FDatabaseId = Value->GetId();
}

// ---------------------------------------------------------------------------------------------
// TScheduledShpImport

TScheduledShpImport::TScheduledShpImport(TObject* Owner)
    : TScheduledImport(Owner), FShapeFiles(std::make_unique<TStringList>()) {}

TScheduledShpImport::~TScheduledShpImport() = default;

void TScheduledShpImport::SetShapeFiles(TStrings* Value) {
    // Without a class the list is still replaced, but nobody is told.
    if (CopySettingsList(*FShapeFiles, Value, true) && Feature()) Feature()->Changed();
}

TStrings* TScheduledShpImport::StoredShapeFiles() {
    // Deletes from the end, so the first file stays: of three files, index 2 goes, then index 1.
    // An empty list stays empty. The cut is made in the live list and is not reported as a change.
    if (FAlwaysSearch)
        while (FShapeFiles->Count() > 1) FShapeFiles->Delete(FShapeFiles->Count() - 1);
    return FShapeFiles.get();
}

std::string TScheduledShpImport::ShapeFile() const {
    return FShapeFiles->Count() > 0 ? FShapeFiles->Strings(0) : std::string();
}

// Replaces the whole list, however many files it held. The local list may die on return because
// SetShapeFiles copies it. An empty Value leaves one empty entry, not an empty list.
void TScheduledShpImport::SetShapeFile(const std::string& Value) {
    TStringList one;
    one.Add(Value);
    SetShapeFiles(&one);
}

bool TScheduledShpImport::Run() { return RunFeatureFileRoutine(FeatureFileRoutines().ImportFeatureShapefiles, Feature()); }

std::string TScheduledShpImport::RunDescription() const {
    // A search before each run names its folder and pattern; the list it made may be long.
    if (FAlwaysSearch && !FShapeRoot.empty())
        return ScheduledImportName(Feature(), FShapeRoot + "/" + (FShapeSearch.empty() ? "*.shp" : FShapeSearch));
    std::string files;
    // The separator goes before each file but the first: "a.shp, b.shp".
    for (int i = 0; i < FShapeFiles->Count(); ++i) files += (i == 0 ? "" : ", ") + FShapeFiles->Strings(i);
    return ScheduledImportName(Feature(), files);
}

// ---------------------------------------------------------------------------------------------
// TScheduledShpExport

TScheduledShpExport::TScheduledShpExport(TObject* Owner)
    : TScheduledEvent(Owner), FFeature(dynamic_cast<TGeoFeature*>(Owner)), FShapeFields(std::make_unique<TStringList>()) {}

TScheduledShpExport::~TScheduledShpExport() = default;

// The result is not used, so unlike SetExportFields this tells the owner nothing.
void TScheduledShpExport::SetShapeFields(TStrings* Value) { CopySettingsList(*FShapeFields, Value, false); }

bool TScheduledShpExport::Run() { return RunFeatureFileRoutine(FeatureFileRoutines().ExportFeatureShapefile, FFeature); }

// ---------------------------------------------------------------------------------------------
// TScheduledCSVImport

TScheduledCSVImport::TScheduledCSVImport(TObject* Owner)
    : TScheduledImport(Owner), FColumnNames(std::make_unique<TStringList>()) {}

TScheduledCSVImport::~TScheduledCSVImport() = default;

void TScheduledCSVImport::SetColumnNames(TStrings* Value) { CopySettingsList(*FColumnNames, Value, false); }

bool TScheduledCSVImport::Run() { return RunFeatureFileRoutine(FeatureFileRoutines().ImportFeatureCSV, Feature()); }

// Names the path just as it is set: "Scheduled import of Trees from trees.csv".
std::string TScheduledCSVImport::RunDescription() const { return ScheduledImportName(Feature(), FCSV); }

// ---------------------------------------------------------------------------------------------
// TScheduledCSVExport

TScheduledCSVExport::TScheduledCSVExport(TObject* Owner)
    : TScheduledEvent(Owner), FFeature(dynamic_cast<TGeoFeature*>(Owner)), FSelectedFields(std::make_unique<TStringList>()) {}

TScheduledCSVExport::~TScheduledCSVExport() = default;

void TScheduledCSVExport::SetSelectedFields(TStrings* Value) { CopySettingsList(*FSelectedFields, Value, false); }

// FFeature is null when the owner is not a feature class; the run then does nothing and still
// returns true.
bool TScheduledCSVExport::Run() { return RunFeatureFileRoutine(FeatureFileRoutines().ExportFeatureCSV, FFeature); }

}  // namespace tarvik
