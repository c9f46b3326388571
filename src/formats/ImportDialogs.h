// The state of the shapefile import windows apart from the windows: "Import shapefile" (what
// its pages show for a feature class's shapefile settings and what Import stores), "Multiple
// shapefile import", and the commands that show them: one file into one class, several files
// into new classes of a group.
//
// The windows are installed by the forms library (SetImportDialogs); without one a dialog is
// taken as confirmed as loaded, so tools and tests run the same path the windows do.
//
// What must stay true: a command that creates classes and is cancelled, or fails, leaves no
// class of its own behind; a file read to fill a dialog is closed before the import opens it.
#pragma once

#include "crs/Projections.h"
#include "formats/FeatureImport.h"
#include "formats/ScheduleDialog.h"
#include "formats/ShpCursor.h"
#include "project/ScheduledImports.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvik {

class TCustomProjection;
class TDrawTarget;
class TGeoFeatures;
class TShpImportDialogModel;
class TCSVImportDialogModel;
class TMultiShapefilesModel;
class TShpExportOptionsModel;
class TCSVExportOptionsModel;

// A name of a check list and whether it is checked.
struct TCheckItem {
    std::string Name;
    bool Checked = false;
    bool operator==(const TCheckItem&) const = default;
};
std::vector<std::string> CheckedNames(const std::vector<TCheckItem>& Items);

// The kind of feature class a shape type needs (1 points, 2 lines, 4 polygons; 0 unknown).
int ShapeTypeKind(int32_t ShapeType);
// Degrees when the bounds fit longitude -360..360 and latitude -90..90, else projected.
TImportCoordType GuessCoordType(const TShpHeader& Header);
// How the coordinates of the shapefile FileName are read: as the kind of system its .prj
// states (projected or geographic), else by the guess from the header's bounds.
TImportCoordType ShapefileCoordType(const std::string& FileName, const TShpHeader& Header);
// The header of a shapefile; raises as the shapefile cursor does for a damaged one.
TShpHeader ReadShpHeader(const std::string& FileName);

// The orientation settings the last confirmed import used; new imports start from them.
struct TOrientationMemory {
    TOrientationFormat Format = TOrientationFormat::ofRadians;
    TOrientationType Type = TOrientationType::otCartesian;
    TOrientationAxis Axis = TOrientationAxis::oaBaseline;
    void PresetInto(TScheduledImport& Settings) const;
    void TakeFrom(const TScheduledImport& Settings);
};
TOrientationMemory& LastShpOrientation();

// The windows of the file imports and exports; each answers true on OK.
struct TImportDialogs {
    std::function<bool(TShpImportDialogModel& Model, const std::string& Title)> ShpImport;
    std::function<bool(TCSVImportDialogModel& Model, const std::string& Title)> CSVImport;
    std::function<bool(TShpExportOptionsModel& Model, const std::string& Title)> ShpExportOptions;
    std::function<bool(TCSVExportOptionsModel& Model)> CSVExportOptions;
};
void SetImportDialogs(TImportDialogs Dialogs);
const TImportDialogs& ImportDialogs();

// The "Actions" page the shapefile and CSV imports share, and the column lists that follow the
// columns of the file.
class TImportActionsModel {
public:
    explicit TImportActionsModel(TGeoFeature& AFeature);
    virtual ~TImportActionsModel() = default;

    TGeoFeature& Feature;
    // "Select attributes to import:" (shapefiles) or "Select fields to import:" (CSV).
    std::vector<TCheckItem> Attributes;
    // Editable lists: their entries and the text chosen.
    std::vector<std::string> LabelItems, OrientationItems;
    std::string Label, Orientation;
    TOrientationFormat Unit = TOrientationFormat::ofRadians;
    TOrientationAxis Axis = TOrientationAxis::oaBaseline;
    TOrientationType Reference = TOrientationType::otCartesian;

    bool DoEmpty = true, DoMatch = false, DeleteUnmatched = false, DoInsert = true;
    bool EmptyEnabled = true, MatchEnabled = true, DeleteEnabled = true, InsertEnabled = true;
    std::vector<std::string> MatchItems, SourceItems, FeatureIdItems, KeyItems;
    std::string Match, Source, FeatureId = "<Automatic>", Key;
    std::vector<TCheckItem> AddColumns;

    std::string InsertCaption() const { return DoMatch ? "Insert unmatched features" : "Insert features"; }
    std::string AddColumnsCaption() const;
    // "Empty feature class" turns matching and deleting off while it is checked.
    void SetDoEmpty(bool Value);
    // Picking a "with source:" column checks matching.
    virtual void PickSource(const std::string& Name);

    // The choice made in the "Schedule..." window, held by this window: the class's event
    // takes it only when the import succeeds, or when the user keeps it after a refusal, so a
    // cancelled window leaves the class's schedule as it was and no run starts with settings
    // the user has not confirmed.
    std::optional<TScheduleDialogModel> Schedule;
    // What "Schedule..." opens on: the choice made here, else the class's event.
    TScheduleDialogModel ScheduleShown(int32_t NowSeconds) const;
    // After the import of this window was refused: when a schedule was chosen here, asks the
    // user whether to keep it; on yes the window's settings and the schedule are stored, with
    // nothing imported, and the answer is true (the window closes). A schedule is never
    // dropped without the user's word.
    bool KeepScheduleAfterRefusal();

protected:
    // The class's settings this window edits, and storing what the window shows into them.
    virtual TScheduledImport& ClassSettings() const = 0;
    virtual void StoreSettings() = 0;
    // The schedule chosen here into the class's event (nothing when none was chosen).
    void StoreSchedule() const;
    // Loads the Actions page and the orientation controls from Settings.
    void LoadActions(const TScheduledImport& Settings);
    // Rebuilds the lists from the file's columns (name, is integer), keeping each choice and
    // check while its name is still there.
    void RebuildColumnLists(const std::vector<std::pair<std::string, bool>>& Columns, bool WithXY);
    // Stores what the Actions page and the orientation controls show into Settings.
    void StoreActions(TScheduledImport& Settings) const;
    // Easting and northing lists of the CSV import.
    std::vector<std::string> XItems, YItems;
    std::string XChoice, YChoice;
};

// "Multiple shapefile import".
class TMultiShapefilesModel {
public:
    explicit TMultiShapefilesModel(TGeoFeature& AFeature);
    TGeoFeature& Feature;
    std::string BasePath;  // the project's file: listed files are relative to its folder
    std::string ShapeRoot, ShapeSearch = "*.shp";
    bool AlwaysSearch = false;
    std::vector<std::string> Files;  // sorted, without duplicates
    int Selected = -1;
    std::string AttributesCaption;
    std::vector<TCheckItem> Attributes;

    void SetFiles(const std::vector<std::string>& Value);
    void Add(const std::vector<std::string>& Chosen);
    void ClearAll();
    void Delete();
    // Lists the selected file's .dbf columns, all checked.
    void Select(int Index);
    // "Search...": the files matching the pattern under the root, added to the list (or in its
    // place with always-search).
    void Search(const std::string& Root, const std::string& Pattern, bool Always);
    void Shown();
    // The names of every listed .dbf, checked when common to all; false when the user stopped.
    bool CheckAttributes();
    // An absolute name of a listed file.
    std::string FullName(const std::string& Listed) const;
};

// "Import shapefile".
class TShpImportDialogModel : public TImportActionsModel {
public:
    enum TPage { pgSource, pgPreview, pgActions, pgReproject };
    // The Feature setter: loads the class's shapefile settings, then the file.
    explicit TShpImportDialogModel(TGeoFeature& AFeature);
    ~TShpImportDialogModel() override;

    bool NoRun = false;
    std::string FileEdit;
    bool FileMissing = false;  // the edit's text shows red
    TDbfEncoding Encoding = TDbfEncoding::deANSI;
    // The code page the loaded file declares by its .cpg (empty without one): the import reads
    // its text in it whatever Encoding says, so the page shows it in place of the choice.
    std::string DeclaredCodePage;
    TMultiShapefilesModel Multi;
    bool ReprojectShown = false, Reproject = true;
    TImportCoordType CoordType = TImportCoordType::ictXY;
    // The catalogue system the file's .prj names (empty without one, or when it names none),
    // and a system chosen in its place on the Reproject page.
    std::string PrjName;
    TProjectionPtr<TCustomProjection> ChosenSource;
    // The page Import switched to when it stayed.
    TPage Page = pgSource;
    // The .dbf beside the loaded file (none without one); the preview shows it.
    std::unique_ptr<TDbfCursor> Dbf;

    void LoadFile();
    // The name typed by hand.
    void EditFileName(const std::string& Text);
    // "..." chose Name (absolute); stored relative to the project's folder.
    void ChooseFile(const std::string& Name);
    // After the multiple-files dialog: the first listed file is shown and loaded.
    void MultipleFilesClosed();
    void SetEncoding(TDbfEncoding Value);
    // The Reproject page: the system the coordinates are carried from (the one the file's
    // .prj names, else the project's secondary system), and a chosen one; the answer is the
    // message to show (empty when taken).
    std::string SecondaryName() const;
    std::string ChooseSecondary(TCustomProjection* Chosen);
    // How the import is to take the file's coordinate system, as the Reproject page says.
    TShpSourceChoice SourceChoice() const;
    // Import: false when the dialog stays (Page tells where); otherwise the settings are
    // stored and, unless NoRun, imported.
    bool Import();
    // Leaving the Source page: the lists follow the attributes checked there.
    void RebuildFromDbf();

protected:
    TScheduledImport& ClassSettings() const override { return *Feature.ScheduledShpImport(); }
    void StoreSettings() override;
};

// Imports one shapefile into Feature after the dialog. A file without a .dbf is imported with
// the stored settings at once. A refusal leaves the project and the class as they were
// (ImportIntoClass).
void ImportShapefileDlg(TGeoFeature& Feature, const std::string& FileName);
// Imports each ".shp" of Files into a new class of Features; shows them in Target's view and
// zooms to them, or adds them to the project's first view.
void ImportShapefiles(TGeoFeatures& Features, const std::vector<std::string>& Files, TDrawTarget* Target);
// The class's commands: a file chosen, then its window; the export option windows.
void ImportShapefileCommand(TGeoFeature& Feature);
void ImportCSVCommand(TGeoFeature& Feature);
// The classes an import made: displays in the target's active view and a zoom to their bounds,
// or displays in the project's first view.
void ShowImportedClasses(TGeoFeatures& Features, const std::vector<TGeoFeature*>& Classes, TDrawTarget* Target);

}  // namespace tarvik
