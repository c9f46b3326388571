// The import and export settings every feature class keeps: import from a database query,
// export to a database table, import of shapefiles, export to a shapefile, import of a CSV file
// and export to a CSV file. Each is a scheduled event owned by its class and stored with it in
// the project file, so a dialog fills it once and the scheduler repeats the same job unattended.
//
// The jobs themselves live in the file-format library above the engine; it installs them
// (SetFeatureFileRoutines) and Run calls them.
//
// What must stay true: a setter that notifies changes the class and project only when the value
// differs (lists compare by their text), so assigning the same settings leaves a project
// unmodified; a new settings object has no schedule and never runs by itself.
#pragma once

#include "data/DBFCursor.h"
#include "data/FieldValues.h"
#include "features/GeoFeature.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Enums.h"
#include "project/ScheduledEvents.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tarvik {

class TMapDatabase;
class TSQL;

TARVIK_ENUM(TImportCoordType, ictXY, ictDecDeg, ictDMS, ictDMSFields, ictDMFields)
TARVIK_ENUM(TOrientationFormat, ofDegrees, ofRadians, ofGrads, ofCycles)
TARVIK_ENUM(TOrientationType, otCartesian, otSpherical)
TARVIK_ENUM(TOrientationAxis, oaBaseline, oaTexttop)
// How the export to a database table writes a feature's geometry: its easting and northing in
// two number columns, well-known binary, or the bytes of a shapefile record.
TARVIK_ENUM(TDbExportFormat, defXY, defWKB, defShape)

// The jobs the settings run, installed by the file-format library (InstallFeatureFileRoutines).
struct TFeatureFileRoutines {
    std::function<void(TGeoFeature& Feature)> ImportFeatureDb;
    std::function<void(TGeoFeature& Feature)> ImportFeatureShapefiles;
    std::function<void(TGeoFeature& Feature)> ExportFeatureShapefile;
    std::function<void(TGeoFeature& Feature)> ExportFeatureDb;
    std::function<void(TGeoFeature& Feature)> ImportFeatureCSV;
    std::function<void(TGeoFeature& Feature)> ExportFeatureCSV;
};
void SetFeatureFileRoutines(TFeatureFileRoutines Routines);
const TFeatureFileRoutines& FeatureFileRoutines();

// The open views of a class's rows (the Design window's feature grid, the class's Features
// page) follow what an import into the class did, from its popup, its window or a scheduled
// run: each view watches while it is open, and after an import that went through every
// watcher is told the class it changed (TellClassImported). An import that was refused or
// cancelled changed nothing and tells no one. Watch answers a ticket for Unwatch.
using TClassRowsWatcher = std::function<void(TGeoFeature& Feature)>;
int WatchClassImports(TClassRowsWatcher Watcher);
void UnwatchClassImports(int Ticket);
void TellClassImported(TGeoFeature& Feature);

// The settings all imports share; the results of the last import (PointCount, LineCount,
// PolygonCount) are written by the import routine.
class TScheduledImport : public TScheduledEvent {
    TARVIK_CLASS(TScheduledImport)
public:
    // CoordType starts as decimal degrees when Owner is a feature class of a latitude/longitude
    // project.
    explicit TScheduledImport(TObject* Owner = nullptr);
    ~TScheduledImport() override;

    TGeoFeature* Feature() const { return FFeature; }
    void SetFeature(TGeoFeature* Value) { FFeature = Value; }

    TImportDataFormat DataFormat() const { return FDataFormat; }
    void SetDataFormat(TImportDataFormat Value) { Update(FDataFormat, Value); }
    TImportCoordType CoordType() const { return FCoordType; }
    void SetCoordType(TImportCoordType Value) { Update(FCoordType, Value); }
    const std::string& XField() const { return FXField; }
    void SetXField(const std::string& Value) { Update(FXField, Value); }
    bool XInverted() const { return FXInverted; }
    void SetXInverted(bool Value) { Update(FXInverted, Value); }
    const std::string& YField() const { return FYField; }
    void SetYField(const std::string& Value) { Update(FYField, Value); }
    bool YInverted() const { return FYInverted; }
    void SetYInverted(bool Value) { Update(FYInverted, Value); }
    const std::string& TextField() const { return FTextField; }
    void SetTextField(const std::string& Value) { Update(FTextField, Value); }
    const std::string& AngleField() const { return FAngleField; }
    void SetAngleField(const std::string& Value) { Update(FAngleField, Value); }
    TOrientationFormat AngleFormat() const { return FAngleFormat; }
    void SetAngleFormat(TOrientationFormat Value) { Update(FAngleFormat, Value); }
    TOrientationType AngleType() const { return FAngleType; }
    void SetAngleType(TOrientationType Value) { Update(FAngleType, Value); }
    TOrientationAxis AngleAxis() const { return FAngleAxis; }
    void SetAngleAxis(TOrientationAxis Value) { Update(FAngleAxis, Value); }
    const std::string& KeyField() const { return FKeyField; }
    void SetKeyField(const std::string& Value) { Update(FKeyField, Value); }
    const std::string& MatchField() const { return FMatchField; }
    void SetMatchField(const std::string& Value) { Update(FMatchField, Value); }
    const std::string& MatchField2() const { return FMatchField2; }
    void SetMatchField2(const std::string& Value) { Update(FMatchField2, Value); }
    const std::string& FeatureIdField() const { return FFeatureIdField; }
    void SetFeatureIdField(const std::string& Value) { Update(FFeatureIdField, Value); }
    bool DoEmpty() const { return FDoEmpty; }
    void SetDoEmpty(bool Value) { Update(FDoEmpty, Value); }
    bool DoMatch() const { return FDoMatch; }
    void SetDoMatch(bool Value) { Update(FDoMatch, Value); }
    bool DeleteUnmatched() const { return FDeleteUnmatched; }
    void SetDeleteUnmatched(bool Value) { Update(FDeleteUnmatched, Value); }
    bool DoInsert() const { return FDoInsert; }
    void SetDoInsert(bool Value) { Update(FDoInsert, Value); }
    TStrings* SelectedFields() const { return FSelectedFields.get(); }
    void SetSelectedFields(TStrings* Value) { UpdateList(*FSelectedFields, Value); }
    TStrings* SkipColumns() const { return FSkipColumns.get(); }
    void SetSkipColumns(TStrings* Value) { UpdateList(*FSkipColumns, Value); }

    // The published settings of Source (not its schedule, owner or class), through the setters.
    void AssignSettings(const TScheduledImport& Source);

    bool Run() override { return true; }

    int32_t PointCount = 0;
    int32_t LineCount = 0;
    int32_t PolygonCount = 0;

protected:
    template <typename T>
    void Update(T& Field, const T& Value) {
        if (Field == Value) return;
        Field = Value;
        OwnerChanged();
    }
    // Lists compare by their text; a null Value is the empty list.
    void UpdateList(TStrings& Field, const TStrings* Value);

private:
    TGeoFeature* FFeature = nullptr;
    TImportDataFormat FDataFormat = TImportDataFormat::idfTabular;
    TImportCoordType FCoordType = TImportCoordType::ictXY;
    std::string FXField;
    bool FXInverted = false;
    std::string FYField;
    bool FYInverted = false;
    std::string FTextField;
    std::string FAngleField;
    TOrientationFormat FAngleFormat = TOrientationFormat::ofDegrees;
    TOrientationType FAngleType = TOrientationType::otCartesian;
    TOrientationAxis FAngleAxis = TOrientationAxis::oaBaseline;
    std::string FKeyField, FMatchField, FMatchField2, FFeatureIdField;
    bool FDoEmpty = true;
    bool FDeleteUnmatched = false;
    bool FDoMatch = false;
    bool FDoInsert = true;
    std::unique_ptr<TStringList> FSelectedFields;
    std::unique_ptr<TStringList> FSkipColumns;
};

// Import of the rows of an SQL query on one of the project's databases.
class TScheduledDbImport : public TScheduledImport {
    TARVIK_CLASS(TScheduledDbImport)
public:
    explicit TScheduledDbImport(TObject* Owner = nullptr);
    ~TScheduledDbImport() override;
    TSQL* SQL() const { return FSQL.get(); }
    // Copies Value into the own query.
    void SetSQL(TSQL* Value);
    bool Run() override;
    // "Scheduled import of <class> from <source>".
    std::string RunDescription() const override;

private:
    std::unique_ptr<TSQL> FSQL;
};

// Export to a table of one of the project's databases (the file-format library's
// ExportFeatureDb).
class TScheduledDbExport : public TScheduledEvent {
    TARVIK_CLASS(TScheduledDbExport)
public:
    explicit TScheduledDbExport(TObject* Owner = nullptr);
    ~TScheduledDbExport() override;
    TGeoFeature* Feature() const { return FFeature; }
    void SetFeature(TGeoFeature* Value) { FFeature = Value; }
    int32_t DatabaseId() const { return FDatabaseId; }
    void SetDatabaseId(int32_t Value);
    const std::string& Table() const { return FTable; }
    void SetTable(const std::string& Value);
    TStrings* ExportFields() const { return FExportFields.get(); }
    void SetExportFields(TStrings* Value);
    // Not streamed: the project file has no place for it. A reopened project has not chosen it
    // (ExportFormatChosen false), and its export then writes in the form of the columns of the
    // table the last export made, or X/Y into a new table.
    TDbExportFormat ExportFormat() const { return FExportFormat; }
    void SetExportFormat(TDbExportFormat Value);
    bool ExportFormatChosen() const { return FExportFormatChosen; }
    // The project's database with DatabaseId; null for an id of 0 or below or none found.
    TMapDatabase* Database() const;
    // Stores the database's Id (null is ignored) without telling anyone.
    void SetDatabase(TMapDatabase* Value);
    bool Run() override;

private:
    TGeoFeature* FFeature = nullptr;
    int32_t FDatabaseId = 0;
    TDbExportFormat FExportFormat = TDbExportFormat::defXY;
    bool FExportFormatChosen = false;
    std::string FTable;
    std::unique_ptr<TStringList> FExportFields;
};

// Import of shapefiles. ShapeFiles are relative to the project's folder or absolute; with
// AlwaysSearch the list is found again under ShapeRoot before each import, so only its first
// entry is kept in the project file.
class TScheduledShpImport : public TScheduledImport {
    TARVIK_CLASS(TScheduledShpImport)
public:
    explicit TScheduledShpImport(TObject* Owner = nullptr);
    ~TScheduledShpImport() override;
    // Plain settings: a change notifies no one.
    const std::string& ShapeRoot() const { return FShapeRoot; }
    void SetShapeRoot(const std::string& Value) { FShapeRoot = Value; }
    const std::string& ShapeSearch() const { return FShapeSearch; }
    void SetShapeSearch(const std::string& Value) { FShapeSearch = Value; }
    bool AlwaysSearch() const { return FAlwaysSearch; }
    void SetAlwaysSearch(bool Value) { FAlwaysSearch = Value; }
    bool CheckPolygons() const { return FCheckPolygons; }
    void SetCheckPolygons(bool Value) { FCheckPolygons = Value; }
    TDbfEncoding Encoding() const { return FEncoding; }
    void SetEncoding(TDbfEncoding Value) { FEncoding = Value; }

    TStrings* ShapeFiles() const { return FShapeFiles.get(); }
    // Compares by comma text and tells the feature class of a change.
    void SetShapeFiles(TStrings* Value);
    // The list as the project file keeps it: cut to its first entry when AlwaysSearch is set.
    TStrings* StoredShapeFiles();
    // The first entry of ShapeFiles, or empty; writing replaces the list by that one entry.
    std::string ShapeFile() const;
    void SetShapeFile(const std::string& Value);
    bool Run() override;
    // "Scheduled import of <class> from <source>".
    std::string RunDescription() const override;

private:
    std::string FShapeRoot;
    std::string FShapeSearch;
    bool FAlwaysSearch = false;
    std::unique_ptr<TStringList> FShapeFiles;
    bool FCheckPolygons = false;
    TDbfEncoding FEncoding = TDbfEncoding::deANSI;
};

// Export of the class to one shapefile (more when it holds several kinds of geometry).
class TScheduledShpExport : public TScheduledEvent {
    TARVIK_CLASS(TScheduledShpExport)
public:
    // Feature is Owner when that is a feature class.
    explicit TScheduledShpExport(TObject* Owner = nullptr);
    ~TScheduledShpExport() override;
    TGeoFeature* Feature() const { return FFeature; }
    void SetFeature(TGeoFeature* Value) { FFeature = Value; }
    const std::string& ShapeFile() const { return FShapeFile; }
    void SetShapeFile(const std::string& Value) { FShapeFile = Value; }
    // Attribute columns written to the .dbf, in the order of the attribute query.
    TStrings* ShapeFields() const { return FShapeFields.get(); }
    void SetShapeFields(TStrings* Value);
    // A detail table whose first linked row is flattened into the .dbf; 0 for none.
    int32_t DetailTableId() const { return FDetailTableId; }
    void SetDetailTableId(int32_t Value) { FDetailTableId = Value; }
    bool Run() override;
    // The export adds its records to ShapeFile instead of replacing it. Not kept in the project
    // file: each run of the options window asks again.
    bool Append = false;

private:
    TGeoFeature* FFeature = nullptr;
    std::string FShapeFile;
    std::unique_ptr<TStringList> FShapeFields;
    int32_t FDetailTableId = 0;
};

// Import of a delimited text file.
class TScheduledCSVImport : public TScheduledImport {
    TARVIK_CLASS(TScheduledCSVImport)
public:
    explicit TScheduledCSVImport(TObject* Owner = nullptr);
    ~TScheduledCSVImport() override;
    const std::string& CSV() const { return FCSV; }
    void SetCSV(const std::string& Value) { FCSV = Value; }
    char FieldDelim() const { return FFieldDelim; }
    void SetFieldDelim(char Value) { FFieldDelim = Value; }
    // 0 for none.
    char TextDelim() const { return FTextDelim; }
    void SetTextDelim(char Value) { FTextDelim = Value; }
    char DecimalChar() const { return FDecimalChar; }
    void SetDecimalChar(char Value) { FDecimalChar = Value; }
    TCSVEncoding Encoding() const { return FEncoding; }
    void SetEncoding(TCSVEncoding Value) { FEncoding = Value; }
    // Names given by the user, one per column, used instead of a header line.
    TStrings* ColumnNames() const { return FColumnNames.get(); }
    void SetColumnNames(TStrings* Value);
    bool Run() override;
    // "Scheduled import of <class> from <source>".
    std::string RunDescription() const override;

private:
    std::string FCSV;
    char FFieldDelim = ',';
    char FTextDelim = '"';
    char FDecimalChar = '.';
    TCSVEncoding FEncoding = TCSVEncoding::enUTF8;
    std::unique_ptr<TStringList> FColumnNames;
};

// Export of the class's attribute rows to a delimited text file: one line per feature, or with
// AllCoords one per vertex.
class TScheduledCSVExport : public TScheduledEvent {
    TARVIK_CLASS(TScheduledCSVExport)
public:
    explicit TScheduledCSVExport(TObject* Owner = nullptr);
    ~TScheduledCSVExport() override;
    TGeoFeature* Feature() const { return FFeature; }
    void SetFeature(TGeoFeature* Value) { FFeature = Value; }
    const std::string& CSV() const { return FCSV; }
    void SetCSV(const std::string& Value) { FCSV = Value; }
    char FieldDelim() const { return FFieldDelim; }
    void SetFieldDelim(char Value) { FFieldDelim = Value; }
    char TextDelim() const { return FTextDelim; }
    void SetTextDelim(char Value) { FTextDelim = Value; }
    char DecimalChar() const { return FDecimalChar; }
    void SetDecimalChar(char Value) { FDecimalChar = Value; }
    TCSVEncoding Encoding() const { return FEncoding; }
    void SetEncoding(TCSVEncoding Value) { FEncoding = Value; }
    bool AllCoords() const { return FAllCoords; }
    void SetAllCoords(bool Value) { FAllCoords = Value; }
    TStrings* SelectedFields() const { return FSelectedFields.get(); }
    void SetSelectedFields(TStrings* Value);
    bool Run() override;

private:
    TGeoFeature* FFeature = nullptr;
    std::string FCSV;
    char FFieldDelim = ',';
    char FTextDelim = '"';
    char FDecimalChar = '.';
    TCSVEncoding FEncoding = TCSVEncoding::enUTF8;
    bool FAllCoords = false;
    std::unique_ptr<TStringList> FSelectedFields;
};

}  // namespace tarvik
