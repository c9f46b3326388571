/*
 * Carries shapefiles into feature classes by way of dialog models that hold the state of the
 * import windows and work without them too. A model fills itself from the class's stored import
 * settings, reads the chosen .shp, .prj and .dbf to build its choice lists, and on import writes
 * the choices back before the import routine runs. The windows are installed as callbacks, and
 * where none is installed the model's own Import decides. The single-class command stores settings
 * and imports in one go, while the command that makes new classes first asks about each file and
 * then imports them together. If that command is cancelled or fails, its classes are deleted and
 * the project's coordinate system is put back.
 */
#include "formats/ImportDialogs.h"

#include "core/Busy.h"
#include "core/Files.h"
#include "crs/CenterLonProjection.h"
#include "crs/CoordSystems.h"
#include "crs/CustomProjection.h"
#include "crs/LatLonProjection.h"
#include "crs/Projections.h"
#include "crs/SystemFactors.h"
#include "data/DBFCursor.h"
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "drawing/DrawTarget.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/FeatureImport.h"
#include "formats/ImportTransaction.h"
#include "formats/PrjFiles.h"
#include "geometry/CompGeom.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "project/EngineRoutines.h"
#include "drawing/MapView.h"
#include "project/Project.h"
#include "projectdb/TarvikClasses.h"
#include "symbology/Display.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <utility>

namespace tarvik {

namespace {

// The function-local static is made at first use, so dialogs can be installed during start-up
// whatever order other globals are built in. Callbacks that were never set stay empty, which the
// import commands test before calling.
TImportDialogs& InstalledImportDialogs() {
    static TImportDialogs dialogs;
    return dialogs;
}

bool ImportDlgSameName(const std::string& a, const std::string& b) { return SameText(a, b); }

bool ImportDlgHasName(const std::vector<std::string>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return ImportDlgSameName(s, name); });
}

// The choice of a list stays while the list still has it.
std::string ImportDlgKeep(const std::vector<std::string>& list, const std::string& choice) {
    // A choice the new list lacks becomes empty, which is how a column name from the previous file
    // disappears when another file is loaded. The comparison ignores case, and the choice keeps
    // its own spelling rather than the list's.
    return !choice.empty() && ImportDlgHasName(list, choice) ? choice : std::string();
}

std::string ImportDlgProjectFile(const TGeoFeature& Feature) {
    const TProject* project = Feature.Project();
    return project ? project->Location() : std::string();
}

std::string ImportDlgAbsolute(const TGeoFeature& Feature, const std::string& Name) {
    const std::string base = ImportDlgProjectFile(Feature);
    // A name is returned as it is when it is empty, already absolute, or when there is no project
    // location to resolve it against. Callers can therefore pass names from the settings or from a
    // file dialog alike.
    if (Name.empty() || base.empty() || std::filesystem::path(Name).is_absolute()) return Name;
    return MakeAbsolutePath(base, Name);
}

std::string ImportDlgRelative(const TGeoFeature& Feature, const std::string& Name) {
    const std::string base = ImportDlgProjectFile(Feature);
    return base.empty() ? Name : MakeRelativePath(base, Name);
}

// Both spellings of the extension are tried because a case-sensitive file system tells them apart.
// An empty result means that the shapefile has no attribute table, and callers test for that
// before opening a cursor.
std::string ImportDlgDbfName(const std::string& Shp) {
    std::filesystem::path p(Shp);
    for (const char* ext : {".dbf", ".DBF"}) {
        p.replace_extension(ext);
        if (std::filesystem::exists(p)) return p.string();
    }
    return std::string();
}

void ImportDlgList(const std::vector<std::string>& Items, TStringList& List) {
    List.Clear();
    for (const std::string& s : Items) List.Add(s);
}

std::vector<std::string> ImportDlgVector(const TStrings& List) {
    std::vector<std::string> out;
    for (int i = 0; i < List.Count(); ++i) out.push_back(List[i]);
    return out;
}

// The kind of class each kind of shape file needs, as the "does not allow" message names it.
const char* ImportDlgKindWord(int Kind) {
    switch (Kind) {
        case 1: return "points";
        case 2: return "lines";
        default: return "polygons";
    }
}

// Anything but 1 and 2 ends up as polygons, including 0 for an unrecognised shape type. A caller
// that wants another class for 0 has to replace it first, as ImportShapefiles does by passing 1.
TFeatureTypes5 ImportDlgAllowedOf(int Kind) {
    switch (Kind) {
        case 1: return TFeatureTypes5{TFeatureType5::ft5Points};
        case 2: return TFeatureTypes5{TFeatureType5::ft5Lines};
        default: return TFeatureTypes5{TFeatureType5::ft5Polygons};
    }
}

bool ImportDlgAllows(TFeatureTypes5 Allowed, int Kind) {
    switch (Kind) {
        case 1: return Allowed.Contains(TFeatureType5::ft5Points);
        case 2: return Allowed.Contains(TFeatureType5::ft5Lines);
        // Polygons may also go into a raster class. A kind outside 1, 2 and 4 passes, so this
        // check refuses just the shapes it can name.
        case 4: return Allowed.Contains(TFeatureType5::ft5Polygons) || Allowed.Contains(TFeatureType5::ft5Raster);
        default: return true;
    }
}

// The columns a match can use: the "features" table's keys and Key1, then the attribute
// table's keys.
std::vector<std::string> ImportDlgMatchColumns(TGeoFeature& Feature) {
    std::vector<std::string> out;
    TFeatureClass* cls = Feature.TarvikClass();
    if (!cls || !cls->Connection) return out;
    auto add = [&](TSQLTable* table, bool withKey1) {
        if (!table) return;
        // The table has to be analyzed before its columns are walked, as the key and unique flags
        // are read from them. A column found in both tables, compared without case, is listed
        // once, at its place in the "features" table.
        table->AnalyzeTable();
        for (int i = 0; i < table->Columns->Count(); ++i) {
            const TSQLColumn& c = *(*table->Columns)[i];
            if ((c.PrimaryKey || c.Unique || (withKey1 && c.Name == "Key1")) && !ImportDlgHasName(out, c.Name))
                out.push_back(c.Name);
        }
    };
    add(cls->Connection->FindTable("features"), true);
    add(cls->GetAttributeTable(), false);
    return out;
}

}  // namespace

std::vector<std::string> CheckedNames(const std::vector<TCheckItem>& Items) {
    std::vector<std::string> out;
    for (const TCheckItem& i : Items)
        if (i.Checked) out.push_back(i.Name);
    return out;
}

// Replaces the whole set of callbacks at once: a dialog left empty in the new set is no longer
// shown, even if an earlier set had it.
void SetImportDialogs(TImportDialogs Dialogs) { InstalledImportDialogs() = std::move(Dialogs); }
const TImportDialogs& ImportDialogs() { return InstalledImportDialogs(); }

// Maps the shape type codes of the shapefile format to the kinds used here, with the plain, Z and
// M variants of a shape sharing one kind: 3, 13 and 23 all give 2. A null shape file (0) counts as
// points, while an unlisted code gives 0, which callers treat as unknown rather than as a refusal.
int ShapeTypeKind(int32_t ShapeType) {
    switch (ShapeType) {
        case 0: case 1: case 8: case 11: case 18: case 21: case 28: return 1;
        case 3: case 13: case 23: return 2;
        case 5: case 15: case 25: return 4;
        default: return 0;
    }
}

TImportCoordType GuessCoordType(const TShpHeader& Header) {
    // The whole extent must fit the ranges of degrees. X from 4.1 to 7.2 with Y from 50.7 to 53.5
    // gives decimal degrees; a MaxX of 155000 gives XY. Longitudes up to 360 are let through, so
    // data numbered from 0 to 360 also counts as degrees.
    const bool degrees = Header.MinX >= -360 && Header.MaxX <= 360 && Header.MinY >= -90 && Header.MaxY <= 90;
    return degrees ? TImportCoordType::ictDecDeg : TImportCoordType::ictXY;
}

TImportCoordType ShapefileCoordType(const std::string& FileName, const TShpHeader& Header) {
    // The .prj file has the first word, because an extent alone can't prove what the numbers are.
    // The header's extent decides when the .prj names neither a projected nor a geographic system.
    switch (ReadPrjSystem(FileName).Kind) {
        case TWktKind::wkProjected: return TImportCoordType::ictXY;
        case TWktKind::wkGeographic: return TImportCoordType::ictDecDeg;
        case TWktKind::wkOther: break;
    }
    return GuessCoordType(Header);
}

TShpHeader ReadShpHeader(const std::string& FileName) {
    // The header is copied out and the cursor ends with this function, so the file isn't held open
    // while a window is shown or an import runs.
    TShpCursor cursor(FileName, fmOpenRead | fmShareDenyWrite);
    return cursor.ShpHeader;
}

void TOrientationMemory::PresetInto(TScheduledImport& Settings) const {
    Settings.SetAngleFormat(Format);
    Settings.SetAngleType(Type);
    Settings.SetAngleAxis(Axis);
}

void TOrientationMemory::TakeFrom(const TScheduledImport& Settings) {
    Format = Settings.AngleFormat();
    Type = Settings.AngleType();
    Axis = Settings.AngleAxis();
}

// One memory for the whole process: ImportShapefiles updates it after each file's window, and
// later files and classes start from the angle format, type and axis last used.
TOrientationMemory& LastShpOrientation() {
    static TOrientationMemory memory;
    return memory;
}

// ---------------------------------------------------------------------------------------------
// the Actions page

TImportActionsModel::TImportActionsModel(TGeoFeature& AFeature) : Feature(AFeature) {}

std::string TImportActionsModel::AddColumnsCaption() const {
    TFeatureClass* cls = Feature.TarvikClass();
    const std::string table = cls && cls->GetAttributeTable() ? cls->GetAttributeTable()->TableName : Feature.AttributeTableName();
    return "Add columns to " + table + ":";
}

void TImportActionsModel::SetDoEmpty(bool Value) {
    DoEmpty = Value;
    // Emptying the class leaves nothing to match or delete, so both are switched off and locked,
    // and inserting is forced on as the one remaining way to bring features in. Setting the value
    // back to false unlocks the two options but doesn't restore their former values.
    MatchEnabled = DeleteEnabled = !Value;
    if (Value) {
        DoMatch = false;
        DeleteUnmatched = false;
        DoInsert = true;
    }
}

void TImportActionsModel::PickSource(const std::string& Name) {
    Source = Name;
    // Naming a source column implies that the user wants to match. Clearing it leaves the tick
    // alone, and StoreActions then stores no match because the source is empty.
    if (!Name.empty()) DoMatch = true;
}

TScheduleDialogModel TImportActionsModel::ScheduleShown(int32_t NowSeconds) const {
    // Changes pending in this window win over the class's stored schedule. Otherwise a temporary
    // model is loaded from the settings and returned without being kept in Schedule, so merely
    // looking at the schedule leaves StoreSchedule with nothing to write.
    if (Schedule) return *Schedule;
    TScheduleDialogModel shown;
    shown.Load(ClassSettings(), NowSeconds);
    return shown;
}

void TImportActionsModel::StoreSchedule() const {
    if (Schedule) Schedule->Store(ClassSettings());
}

bool TImportActionsModel::KeepScheduleAfterRefusal() {
    // There is something to keep only if a schedule was set up in this window and is switched on.
    // In the other cases the user isn't asked.
    if (!Schedule || !Schedule->Scheduled) return false;
    if (MessageDlg("The import was refused. Keep the schedule set up in this window? Its runs will try the import "
                   "again with the settings of this window.",
                   mtConfirmation, mbYesNo) != mrYes)
        return false;
    // The window's settings are stored along with the schedule, as the scheduled runs work from
    // them and the refused import has taken its own stored copy back.
    StoreSettings();
    StoreSchedule();
    return true;
}

void TImportActionsModel::LoadActions(const TScheduledImport& Settings) {
    Label = Settings.TextField();
    Orientation = Settings.AngleField();
    Unit = Settings.AngleFormat();
    Axis = Settings.AngleAxis();
    Reference = Settings.AngleType();
    DoMatch = Settings.DoMatch();
    DeleteUnmatched = Settings.DeleteUnmatched();
    DoInsert = Settings.DoInsert();
    MatchItems = ImportDlgMatchColumns(Feature);
    Match = ImportDlgKeep(MatchItems, Settings.MatchField());
    Source = Settings.MatchField2();
    // The settings hold an empty field name for automatic ids, while the list shows "<Automatic>".
    // StoreActions turns it back, so the shown text never reaches the settings.
    FeatureId = Settings.FeatureIdField().empty() ? "<Automatic>" : Settings.FeatureIdField();
    Key = Settings.KeyField();
    Attributes.clear();
    // The stored lists serve as provisional items: selected fields come in checked, skipped
    // columns unchecked. RebuildColumnLists reads these ticks when it builds the real lists from a
    // file, so LoadActions has to run before it.
    for (int i = 0; i < Settings.SelectedFields()->Count(); ++i) Attributes.push_back({(*Settings.SelectedFields())[i], true});
    AddColumns.clear();
    for (int i = 0; i < Settings.SkipColumns()->Count(); ++i) AddColumns.push_back({(*Settings.SkipColumns())[i], false});
    // Comes last because a stored "empty first" overrides the match, delete and insert values read
    // above.
    SetDoEmpty(Settings.DoEmpty());
}

// Rebuilds the choice lists for the columns of the current file and carries the user's ticks over
// by name, ignoring case. Each pair holds a column name and whether it is an integer column, which
// is what makes it eligible as a feature id. WithXY also fills the two coordinate lists.
void TImportActionsModel::RebuildColumnLists(const std::vector<std::pair<std::string, bool>>& Columns, bool WithXY) {
    // The ticks have to be collected before the lists are cleared below, since those lists are the
    // only place they are kept.
    std::set<std::string> checked, unchecked;
    for (const TCheckItem& i : Attributes)
        if (i.Checked) checked.insert(UpperCase(i.Name));
    const bool all = AddColumns.size() == 1 && AddColumns[0].Name == "<All>";
    for (const TCheckItem& i : AddColumns)
        if (!i.Checked || all) unchecked.insert(UpperCase(i.Name));
    TFeatureClass* cls = Feature.TarvikClass();
    TSQLTable* table = cls ? cls->GetAttributeTable() : nullptr;
    // HasColumn is asked below, so the table's columns are brought up to date first.
    if (table) table->AnalyzeTable();

    Attributes.clear();
    AddColumns.clear();
    LabelItems.clear();
    OrientationItems.clear();
    SourceItems.clear();
    FeatureIdItems = {"<Automatic>"};
    KeyItems = {""};
    XItems.clear();
    YItems.clear();
    for (const auto& [name, integer] : Columns) {
        const bool on = checked.count(UpperCase(name)) > 0;
        Attributes.push_back({name, on});
        // A new column is offered only for a checked attribute that the class's table lacks. With
        // ROAD and LANES checked and ROAD already in the table, just LANES is listed, ticked
        // unless it was unticked before. A class without an attribute table gets all its checked
        // attributes offered.
        if (on && (!table || !table->HasColumn(name)) && (!all || name != "<All>"))
            AddColumns.push_back({name, unchecked.count(UpperCase(name)) == 0});
        LabelItems.push_back(name);
        OrientationItems.push_back(name);
        SourceItems.push_back(name);
        KeyItems.push_back(name);
        if (integer) FeatureIdItems.push_back(name);
        if (WithXY) {
            XItems.push_back(name);
            YItems.push_back(name);
        }
    }
    // The lists are complete now, so choices that the new file doesn't have can be dropped. A
    // feature id falls back to "<Automatic>" instead of to an empty choice.
    Label = ImportDlgKeep(LabelItems, Label);
    Orientation = ImportDlgKeep(OrientationItems, Orientation);
    Source = ImportDlgKeep(SourceItems, Source);
    Key = ImportDlgKeep(KeyItems, Key);
    if (!ImportDlgHasName(FeatureIdItems, FeatureId)) FeatureId = "<Automatic>";
    if (WithXY) {
        XChoice = ImportDlgKeep(XItems, XChoice);
        YChoice = ImportDlgKeep(YItems, YChoice);
    }
}

void TImportActionsModel::StoreActions(TScheduledImport& Settings) const {
    Settings.SetTextField(Label);
    Settings.SetAngleField(Orientation);
    Settings.SetAngleFormat(Unit);
    Settings.SetAngleAxis(Axis);
    Settings.SetAngleType(Reference);
    Settings.SetDoEmpty(DoEmpty);
    // A match needs a column on both sides. With either missing, the option is stored as off even
    // if it is ticked, but the column names are still stored.
    Settings.SetDoMatch(DoMatch && !Match.empty() && !Source.empty());
    Settings.SetMatchField(Match);
    Settings.SetMatchField2(Source);
    Settings.SetDeleteUnmatched(DeleteUnmatched);
    Settings.SetDoInsert(DoInsert);
    Settings.SetFeatureIdField(FeatureId == "<Automatic>" ? std::string() : FeatureId);
    Settings.SetKeyField(Key);
    TStringList selected;
    ImportDlgList(CheckedNames(Attributes), selected);
    Settings.SetSelectedFields(&selected);
    // The settings record the columns not to add, so the unticked names are the ones stored.
    // LoadActions reads them back as unchecked items.
    std::vector<std::string> skip;
    for (const TCheckItem& i : AddColumns)
        if (!i.Checked) skip.push_back(i.Name);
    TStringList skipList;
    ImportDlgList(skip, skipList);
    Settings.SetSkipColumns(&skipList);
}

// ---------------------------------------------------------------------------------------------
// "Multiple shapefile import"

TMultiShapefilesModel::TMultiShapefilesModel(TGeoFeature& AFeature)
    : Feature(AFeature), BasePath(ImportDlgProjectFile(AFeature)) {}

std::string TMultiShapefilesModel::FullName(const std::string& Listed) const {
    if (BasePath.empty() || std::filesystem::path(Listed).is_absolute()) return Listed;
    return MakeAbsolutePath(BasePath, Listed);
}

void TMultiShapefilesModel::SetFiles(const std::vector<std::string>& Value) {
    // The set sorts the names and removes exact duplicates, so adding a file twice lists it once.
    // Empty names are dropped as well.
    std::set<std::string> sorted(Value.begin(), Value.end());
    sorted.erase(std::string());
    Files.assign(sorted.begin(), sorted.end());
    // A selection beyond the end of the shorter list is cleared before the attributes are worked
    // out again for the new list.
    if (Selected >= static_cast<int>(Files.size())) Selected = -1;
    CheckAttributes();
}

void TMultiShapefilesModel::Add(const std::vector<std::string>& Chosen) {
    std::vector<std::string> all = Files;
    all.insert(all.end(), Chosen.begin(), Chosen.end());
    SetFiles(all);
}

void TMultiShapefilesModel::ClearAll() {
    Selected = -1;
    SetFiles({});
}

void TMultiShapefilesModel::Delete() {
    if (Selected < 0 || Selected >= static_cast<int>(Files.size())) return;
    std::vector<std::string> rest = Files;
    rest.erase(rest.begin() + Selected);
    // Cleared first, because the index would otherwise point at the file that moved into the
    // deleted one's place.
    Selected = -1;
    SetFiles(rest);
}

// Replaces the attribute list with the columns of one file, all ticked, and its caption with that
// file's name. An index out of range or a file without a .dbf leaves both empty. The next
// CheckAttributes brings the combined list back.
void TMultiShapefilesModel::Select(int Index) {
    Selected = Index;
    Attributes.clear();
    AttributesCaption.clear();
    if (Index < 0 || Index >= static_cast<int>(Files.size())) return;
    const std::string dbf = ImportDlgDbfName(FullName(Files[static_cast<size_t>(Index)]));
    if (dbf.empty()) return;
    AttributesCaption = "Attributes in " + std::filesystem::path(dbf).filename().string() + ":";
    TDbfCursor cursor(dbf, fmOpenRead);
    for (int i = 0; i < cursor.ColumnCount(); ++i) Attributes.push_back({cursor.Columns()[i]->Name, true});
}

void TMultiShapefilesModel::Search(const std::string& Root, const std::string& Pattern, bool Always) {
    ShapeRoot = Root;
    ShapeSearch = Pattern;
    AlwaysSearch = Always;
    // With Always, the search result replaces the list, so files that have gone since the last
    // search drop out. Without it, the finds are added to the files already listed.
    std::vector<std::string> all = Always ? std::vector<std::string>{} : Files;
    for (const std::string& f : FindShapefiles(Feature, Root, Pattern)) {
        // FindShapefiles answers relative to the project's folder, which BasePath names.
        all.push_back(BasePath == ImportDlgProjectFile(Feature) ? f
                                                                 : MakeRelativePath(BasePath, ImportDlgAbsolute(Feature, f)));
    }
    SetFiles(all);
}

void TMultiShapefilesModel::Shown() {
    // Repeats the stored search each time the window appears, so the list follows the folder's
    // present contents.
    if (AlwaysSearch && !ShapeRoot.empty()) Search(ShapeRoot, ShapeSearch, true);
}

// Counts in how many attribute tables each column name occurs, and ticks the names found in all of
// them. With three tables, NAME in three and LANES in two, both are listed but only NAME is
// ticked. Returns false if the user aborted; the lists then reflect the files read up to that
// point.
bool TMultiShapefilesModel::CheckAttributes() {
    TBusyHandler& busy = BusyHandler();
    busy.Start("Checking attributes...", mtInfo, false);
    std::map<std::string, int> counts;
    std::vector<std::string> order;
    int files = 0;
    bool complete = true;
    for (const std::string& f : Files) {
        if (busy.Aborted) {
            complete = false;
            break;
        }
        busy.Chat(FormatV("Checking %s...", {f}), mtTransient);
        const std::string dbf = ImportDlgDbfName(FullName(f));
        std::error_code ec;
        // Shapefiles with a missing, empty or unreadable table are left out of the total, so they
        // don't untick a column that all the other files share.
        if (dbf.empty() || std::filesystem::file_size(dbf, ec) == 0 || ec) continue;
        ++files;
        try {
            TDbfCursor cursor(dbf, fmOpenRead);
            for (int i = 0; i < cursor.ColumnCount(); ++i) {
                const std::string& name = cursor.Columns()[i]->Name;
                // The map sorts by name, so a separate list remembers the order of first
                // appearance, which is the order the window shows.
                if (counts[name]++ == 0) order.push_back(name);
            }
        } catch (const Exception& e) {
            busy.Warn(e.Message());
        }
    }
    busy.Stop();
    AttributesCaption = "Checked attributes are common to all shapefiles:";
    Attributes.clear();
    for (const std::string& name : order) Attributes.push_back({name, counts[name] == files});
    return complete;
}

// ---------------------------------------------------------------------------------------------
// "Import shapefile"

TShpImportDialogModel::TShpImportDialogModel(TGeoFeature& AFeature) : TImportActionsModel(AFeature), Multi(AFeature) {
    // The stored settings are loaded before the file, because LoadFile rebuilds the column lists
    // from the ticks and choices LoadActions has put there. The file list is assigned directly
    // rather than through SetFiles, which would run the attribute check over all the files just to
    // open the window.
    TScheduledShpImport& s = *Feature.ScheduledShpImport();
    FileEdit = s.ShapeFile();
    Multi.Files = ImportDlgVector(*s.ShapeFiles());
    Multi.ShapeRoot = s.ShapeRoot();
    Multi.ShapeSearch = s.ShapeSearch().empty() ? "*.shp" : s.ShapeSearch();
    Multi.AlwaysSearch = s.AlwaysSearch();
    Encoding = s.Encoding();
    CoordType = s.CoordType();
    LoadActions(s);
    LoadFile();
}

TShpImportDialogModel::~TShpImportDialogModel() = default;

void TShpImportDialogModel::LoadFile() {
    // What was learned from the previous file is dropped first, as the returns below can leave
    // before new values are found.
    Dbf.reset();
    DeclaredCodePage.clear();
    ReprojectShown = false;
    const std::string name =
        ImportDlgAbsolute(Feature, FileEdit.empty() ? Feature.ScheduledShpImport()->ShapeFile() : FileEdit);
    FileMissing = name.empty() || !std::filesystem::exists(name);
    if (FileMissing) return;
    try {
        // Replaces the coordinate type from the stored settings. That one stays in force only if
        // the file is missing or its header can't be read.
        CoordType = ShapefileCoordType(name, ReadShpHeader(name));
    } catch (const Exception& e) {
        // A damaged file is told at once; the dialog goes on without its attributes.
        ShowMessage(e.Message());
        return;
    }
    TProject* project = Feature.Project();
    // A .prj naming a known system decides: the page offers carrying the coordinates from it
    // when it is not the project's (a project without features takes it as its own instead).
    // Without one, projected coordinates in a lat/lon project need the secondary system.
    const TPrjSystem prj = ReadPrjSystem(name);
    PrjName = prj.Entry ? prj.Entry->Name : std::string();
    ChosenSource.reset();
    // Each newly loaded file starts with reprojection on and without a system chosen in place of
    // its own, so a choice made for one file isn't carried to the next.
    Reproject = true;
    if (prj.Entry) {
        TProjectionPtr<TCustomProjection> system = prj.Make(project);
        ReprojectShown = project && system && !SameCoordSystem(system.get(), project->Projection()) &&
                         !project->GeoFeatures()->IsEmpty() && !IsNonEarth(project->Projection());
    } else {
        ReprojectShown = project && dynamic_cast<TLatLonProjection*>(project->Projection()) &&
                         CoordType == TImportCoordType::ictXY;
    }
    const std::string dbf = ImportDlgDbfName(name);
    if (dbf.empty()) return;
    try {
        Dbf = std::make_unique<TDbfCursor>(dbf, fmOpenRead);
        // The encoding is set before the columns are read below. DeclaredCodePage keeps what the
        // file itself declares, apart from the user's choice.
        Dbf->SetEncoding(Encoding);
        DeclaredCodePage = Dbf->CpgCodePage;
    } catch (const Exception& e) {
        Dbf.reset();
        ShowMessage(e.Message());
        return;
    }
    RebuildFromDbf();
}

void TShpImportDialogModel::RebuildFromDbf() {
    // Without an open table the lists stay as LoadActions filled them, so storing the settings
    // writes the earlier selections back.
    if (!Dbf) return;
    std::vector<std::pair<std::string, bool>> columns;
    for (int i = 0; i < Dbf->ColumnCount(); ++i) {
        const TDataColumn& c = *Dbf->Columns()[i];
        // Columns holding binary data or geometry can't serve as label, key or attribute and are
        // left out of all lists.
        if (c.ColumnType == ctBLOB || c.ColumnType == ctGeometry) continue;
        columns.emplace_back(c.Name, c.ColumnType == ctInteger);
    }
    RebuildColumnLists(columns, false);
}

void TShpImportDialogModel::EditFileName(const std::string& Text) {
    FileEdit = Text;
    // A list that already starts with this name is kept, so confirming the shown name doesn't lose
    // the other files of a multiple import. Any other text replaces the list: with that one file
    // if it exists, or with nothing while a name is half typed.
    if (Multi.Files.empty() || Multi.Files.front() != Text) {
        const std::string full = ImportDlgAbsolute(Feature, Text);
        Multi.Files = !Text.empty() && std::filesystem::exists(full) ? std::vector<std::string>{Text}
                                                                     : std::vector<std::string>{};
    }
    LoadFile();
}

void TShpImportDialogModel::ChooseFile(const std::string& Name) {
    FileEdit = ImportDlgRelative(Feature, Name);
    Multi.Files = {FileEdit};
    LoadFile();
}

void TShpImportDialogModel::MultipleFilesClosed() {
    // The edit field stands for the first file of the list, and LoadFile takes its columns from
    // that one. An emptied list leaves the field as it was.
    if (!Multi.Files.empty()) FileEdit = Multi.Files.front();
    LoadFile();
}

void TShpImportDialogModel::SetEncoding(TDbfEncoding Value) {
    Encoding = Value;
    // Written to the class's settings at once, ahead of StoreSettings. The file is then loaded
    // again so that the table is read with the new encoding.
    Feature.ScheduledShpImport()->SetEncoding(Value);
    LoadFile();
}

std::string TShpImportDialogModel::SecondaryName() const {
    // The order of the tests is the order of precedence: a system picked in this window, the one
    // the .prj names, then the project's secondary system. A system without a coordinate system
    // name is shown by its projection's name.
    if (ChosenSource) return ChosenSource->CoordSysName().empty() ? ChosenSource->GetName() : ChosenSource->CoordSysName();
    if (!PrjName.empty()) return PrjName;
    const TProject* project = Feature.Project();
    const TCustomProjection* p = project ? project->Projection2() : nullptr;
    if (!p) return "Non-earth";
    return p->CoordSysName().empty() ? p->GetName() : p->CoordSysName();
}

// Returns an empty text on success and the message to show on refusal; a null choice changes
// nothing and also returns empty. Where it ends up depends on the file: with a system from the
// .prj the choice holds for this import alone, otherwise it becomes the project's secondary
// system.
std::string TShpImportDialogModel::ChooseSecondary(TCustomProjection* Chosen) {
    if (!Chosen) return std::string();
    TProject* project = Feature.Project();
    if (!PrjName.empty()) {
        // In place of the .prj's system, for this import: any system of the earth will do.
        if (IsNonEarth(Chosen) || !project) {
            const std::string name = Chosen->CoordSysName().empty() ? Chosen->GetName() : Chosen->CoordSysName();
            return "Coordinate system \"" + name + "\" is not a valid coordinate system of the earth";
        }
        // A separate projection of the same kind is made and given the chosen one's values, so the
        // import has its own object to use.
        ChosenSource = CreateProjectionByName(project, Chosen->GetName());
        if (ChosenSource) ChosenSource->Assign(Chosen);
        Reproject = true;
        return std::string();
    }
    // The secondary system has to turn plane coordinates back into degrees, so only projections
    // derived from the center-longitude spheroid class are accepted.
    if (!dynamic_cast<TCenterLonSpheroidProjection*>(Chosen) || !project) {
        const std::string name = Chosen->CoordSysName().empty() ? Chosen->GetName() : Chosen->CoordSysName();
        return "Coordinate system \"" + name + "\" is not a valid projected coordinate system";
    }
    project->SetProjection2(Chosen);
    Reproject = true;
    return std::string();
}

// The result points at the system held by ChosenSource without owning it. Whoever keeps the choice
// beyond this model has to take ChosenSource over too, as ImportShapefiles does.
TShpSourceChoice TShpImportDialogModel::SourceChoice() const {
    TShpSourceChoice choice;
    if (!ReprojectShown) return choice;
    // Projected numbers the user asked to take as they are, also where a .prj says projected.
    if (PrjName.empty()) {
        choice.Reproject = Reproject;
        return choice;
    }
    choice.Reproject = Reproject;
    choice.Source = ChosenSource.get();
    return choice;
}

bool TShpImportDialogModel::Import() {
    TProject* project = Feature.Project();
    // Stops before anything is stored: projected coordinates without a .prj can be reprojected
    // only from a secondary system of the earth. The window is turned to the page where one can be
    // chosen, and false keeps it open.
    if (PrjName.empty() && ReprojectShown && Reproject &&
        (!project || !project->Projection2() || IsNonEarth(project->Projection2()))) {
        ShowMessage("The shapefile contains projected (X,Y) coordinates. Please select a secondary coordinate system "
                    "for reprojection.");
        Page = pgReproject;
        return false;
    }
    // A refusal takes back the choices stored for it: the window stays, as it was. The
    // schedule chosen here is the class's only once its import went through.
    ImportIntoClass(Feature, [&] {
        StoreSettings();
        Dbf.reset();  // the import opens the files itself
        // With NoRun set, the model only stores the choices, and the caller runs the import later
        // with the SourceChoice it collected.
        if (!NoRun) ImportFeatureShapefiles(Feature, SourceChoice());
        StoreSchedule();
    });
    return true;
}

void TShpImportDialogModel::StoreSettings() {
    TScheduledShpImport& s = *Feature.ScheduledShpImport();
    s.SetShapeRoot(Multi.ShapeRoot);
    s.SetShapeSearch(Multi.ShapeSearch);
    s.SetAlwaysSearch(Multi.AlwaysSearch);
    TStringList files;
    ImportDlgList(Multi.Files, files);
    s.SetShapeFiles(&files);
    s.SetEncoding(Encoding);
    // Projected coordinates the user does not want reprojected are taken as they are.
    s.SetCoordType(PrjName.empty() && ReprojectShown && !Reproject ? TImportCoordType::ictDecDeg : CoordType);
    StoreActions(s);
}

// ---------------------------------------------------------------------------------------------
// the commands

namespace {

// One shapefile into a class, after its window (see ImportShapefileDlg); false on Cancel.
bool ShapefileIntoClass(TGeoFeature& Feature, const std::string& FileName) {
    int kind = 0;
    TShpHeader header;
    {
        // The inner scope ends the cursor before the window opens the same file again for its own
        // reading.
        TShpCursor cursor(FileName, fmOpenRead | fmShareDenyWrite);
        header = cursor.ShpHeader;
        kind = ShapeTypeKind(header.ShapeType);
    }
    TFeatureClass* cls = Feature.TarvikClass();
    const TFeatureTypes5 allowed = cls ? cls->AllowedTypes() : Feature.GetAllowedTypes();
    // Checked before the settings are touched or a window is opened, so shapes the class can't
    // hold are refused by name at once. An unknown kind goes on to the import.
    if (kind != 0 && !ImportDlgAllows(allowed, kind))
        throw Exception(FormatV("Feature class %s does not allow " + std::string(ImportDlgKindWord(kind)), {Feature.GetName()}));
    TScheduledShpImport& s = *Feature.ScheduledShpImport();
    // The remembered orientation is only a starting point for a class that has no shapefiles
    // stored yet. A class imported before keeps its own.
    if (s.ShapeFiles()->Count() == 0) LastShpOrientation().PresetInto(s);
    s.SetShapeFile(ImportDlgRelative(Feature, FileName));
    if (ImportDlgDbfName(FileName).empty()) {
        // Without attributes there is nothing to choose: the shapes come in under the stored
        // settings, and the user is told why no window was shown.
        TStringList none;
        s.SetSelectedFields(&none);
        s.SetCoordType(ShapefileCoordType(FileName, header));
        ImportFeatureShapefiles(Feature);
        ShowMessage(FileName + " has no attribute file (.dbf): its shapes were imported with the stored settings");
        return true;
    }
    TShpImportDialogModel model(Feature);
    const auto& dialog = ImportDialogs().ShpImport;
    return dialog ? dialog(model, FileName) : model.Import();
}

}  // namespace

void ImportShapefileDlg(TGeoFeature& Feature, const std::string& FileName) {
    ImportIntoClassThroughWindow(Feature, [&] { return ShapefileIntoClass(Feature, FileName); });
}

void ImportShapefileCommand(TGeoFeature& Feature) {
    TFileDialogParams params;
    params.Title = "Import shapefile";
    params.Filter = "ESRI Shapefiles (*.shp)|*.shp";
    params.DefaultExt = "shp";
    params.FileName = ImportDlgAbsolute(Feature, Feature.ScheduledShpImport()->ShapeFile());
    if (!UIServices().OpenDialog(params)) return;
    try {
        ImportShapefileDlg(Feature, params.FileName);
    } catch (const EAbort&) {
        // cancelled in the window
    }
}

void ShowImportedClasses(TGeoFeatures& Features, const std::vector<TGeoFeature*>& Classes, TDrawTarget* Target) {
    TProject* project = Features.Project();
    TMapView* view = nullptr;
    if (Target)
        view = Target->ActiveView();
    else if (project && project->Views() && project->Views()->Count() > 0)
        view = project->Views()->GetItem(0);
    // Without a view there is nowhere to add the classes, and the import itself stands.
    if (!view || !view->Displays()) return;
    TDRect bounds;
    bool any = false;
    for (TGeoFeature* f : Classes) {
        // The bounds are worked out afresh, since the import has just added features and the
        // rectangle is read below.
        f->RecalcBounds();
        view->Displays()->New(f);
        const TDRect r = f->GetBoundsRect();
        // A class without features has an inverted rectangle. It still gets its display, but would
        // spoil the union of the others, so it is left out of the zoom.
        if (r.Left > r.Right) continue;  // nothing imported
        if (any)
            UnionDRects(bounds, r, bounds);
        else
            bounds = r;
        any = true;
    }
    if (Target && any) Target->ImportZoom(bounds);
}

// Works in two rounds: each .shp file first gets its class and its window, and only when all have
// been confirmed are the files imported. Cancelling the third window therefore also removes the
// first two classes, before any shapes were read into them. Files with another extension are
// skipped.
void ImportShapefiles(TGeoFeatures& Features, const std::vector<std::string>& Files, TDrawTarget* Target) {
    std::vector<TGeoFeature*> made;
    // The classes of a cancelled or failed command go again.
    auto dropMade = [&] {
        // Deletes in the reverse order of creation and then clears the list, so no pointer to a
        // deleted class remains in it.
        for (auto it = made.rbegin(); it != made.rend(); ++it) (*it)->Delete();
        made.clear();
    };
    std::string lastLabel, lastAngle;
    // What each class's window said about the file's coordinate system, with the systems
    // chosen there.
    std::vector<TShpSourceChoice> choices;
    std::vector<TProjectionPtr<TCustomProjection>> chosen;
    // The classes go on failure, and with them the system a file gave the project.
    TProjectSystemKeeper system(Features.Project());
    try {
        for (const std::string& file : Files) {
            if (LowerCase(std::filesystem::path(file).extension().string()) != ".shp") continue;
            TShpHeader header;
            {
                TShpCursor cursor(file, fmOpenRead | fmShareDenyWrite);
                header = cursor.ShpHeader;
            }
            const int kind = ShapeTypeKind(header.ShapeType);
            const std::string name = "(imported shp) " + std::filesystem::path(file).stem().string();
            // An unknown shape type gets a points class here, because ImportDlgAllowedOf would
            // turn 0 into polygons.
            TGeoFeature* f = Features.New(name, ImportDlgAllowedOf(kind == 0 ? 1 : kind), nullptr);
            if (!f) continue;
            made.push_back(f);
            TScheduledShpImport& s = *f->ScheduledShpImport();
            s.SetCoordType(ShapefileCoordType(file, header));
            LastShpOrientation().PresetInto(s);
            s.SetShapeFile(ImportDlgRelative(*f, file));
            TStringList none;
            s.SetSelectedFields(&none);
            if (made.size() > 1) {
                // Files of one command often share their columns, so the label and angle columns
                // of the previous window are offered again. Those the new file lacks are dropped
                // when the model rebuilds its lists.
                s.SetTextField(lastLabel);
                s.SetAngleField(lastAngle);
            }
            TShpImportDialogModel model(*f);
            // Set before the window opens, so that confirming it stores the settings without
            // importing yet.
            model.NoRun = true;
            const auto& dialog = ImportDialogs().ShpImport;
            if (dialog && !dialog(model, file)) throw EAbort();
            // Without a window the model's own checks decide; one that refuses has said why.
            if (!dialog && !model.Import()) throw EAbort();
            // One choice is added for each class in made, or the command is aborted, so the two
            // lists share their index in the second round.
            choices.push_back(model.SourceChoice());
            // The choice just stored points at this system, and the model ends with this pass of
            // the loop. Moving it to chosen keeps it alive until the imports are done.
            if (model.ChosenSource) chosen.push_back(std::move(model.ChosenSource));
            lastLabel = s.TextField();
            lastAngle = s.AngleField();
            LastShpOrientation().TakeFrom(s);
        }
        if (made.empty()) return;
        TBusyHandler& busy = BusyHandler();
        busy.Start("Importing shape files...", mtInfo, true);
        try {
            for (size_t i = 0; i < made.size(); ++i) ImportFeatureShapefiles(*made[i], choices[i]);
        } catch (...) {
            // The busy display is ended on failure too, before the error goes on to the outer
            // handler that removes the classes.
            busy.Stop();
            throw;
        }
        busy.Stop();
    } catch (...) {
        // Cancelled or failed: the command's classes go again, after the windows on them.
        dropMade();
        system.Restore();
        throw;
    }
    ShowImportedClasses(Features, made, Target);
}

}  // namespace tarvik
