// The one routine every tabular importer ends in: the rows of a cursor become features of one
// feature class of the project database, with the rows of the class's attribute table.
//
// What must stay true: the row writes of one import are one transaction, so a failure leaves
// the class as it was; identifiers reach SQL only quoted by the connection, values only bound.
#pragma once

#include "features/GeoFeature.h"
#include "project/ScheduledImports.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

class TCustomProjection;
class TDataCursor;
class TSQLConnection;

// The stored orientation (degrees, clockwise from east to the text base line) of an angle.
double ImportOrientation(double Angle, TOrientationFormat Format, TOrientationType Type, TOrientationAxis Axis);

// Imports all remaining rows of Cursor into Feature; raises after rolling back. With a
// SourceSystem, the geometries of the geometry formats are in that system and are carried
// into the project's (in place of the conversions CoordType asks for).
void ImportFeatures(TGeoFeature& Feature, TScheduledImport& Settings, TDataCursor& Cursor,
                    const std::string& Caption = std::string(), TCustomProjection* SourceSystem = nullptr);

// Runs Import, an import into Feature (from its popup, its window or its schedule), inside the
// guard of every import (ImportKeepingProject): a refusal leaves the project as it was, and
// with it the class's stored import settings (the file and the fields a window chose, which it
// stores before the import runs). An import stopped by the user (EAbort) keeps what it did and
// the settings it ran with; a window cancelled after it showed the refusal of an import it ran
// leaves nothing of itself, as the refusal.
void ImportIntoClass(TGeoFeature& Feature, const std::function<void()>& Import);
// A class's import command with its window: Window sets the class's settings, shows the window
// and answers whether it was confirmed. Inside ImportIntoClass; on Cancel (false) the class's
// settings and schedule are given back as they were and EAbort is raised.
void ImportIntoClassThroughWindow(TGeoFeature& Feature, const std::function<bool()>& Window);

// The class's stored import and export jobs (its ScheduledImport, ScheduledShpImport,
// ScheduledCSVImport, ScheduledShpExport and ScheduledCSVExport settings), as the scheduler and
// the dialogs run them.
void ImportFeatureDb(TGeoFeature& Feature);
// How a shapefile import takes the coordinate system its .prj names (see PrjFiles.h): by
// default the coordinates are carried from that system into the project's, or the project
// takes it when it holds no features yet. The import dialog may name another source system
// (Source) or ask for the coordinates as they are (Reproject false) for one run. A .prj that
// states a projected or geographic system decides how the numbers are read over the stored
// CoordType; projected numbers that a latitude/longitude project has no secondary system for
// refuse the import. A failed import leaves the project's system as it was.
struct TShpSourceChoice {
    bool Reproject = true;
    TCustomProjection* Source = nullptr;
};
void ImportFeatureShapefiles(TGeoFeature& Feature, const TShpSourceChoice& Choice = TShpSourceChoice());
// The shapefiles matching Pattern ("*.shp" when empty) under Root, sub-folders first, relative
// to the project's folder, sorted without duplicates.
std::vector<std::string> FindShapefiles(const TGeoFeature& Feature, const std::string& Root, const std::string& Pattern);
// What the import says when the .prj beside ShapeFile describes coordinates of another kind
// (projected or geographic) than CoordType takes them as: the .prj's kind is the one they are
// read as. Empty when it agrees or there is no .prj.
std::string PrjDisagreement(const std::string& ShapeFile, TImportCoordType CoordType);
void ImportFeatureCSV(TGeoFeature& Feature);
void ExportFeatureCSV(TGeoFeature& Feature);
// Writes the class's features into the table of its ScheduledDbExport settings on the database
// they name (DatabaseId): the table is created when missing; the geometry goes as columns "X"
// and "Y", as well-known binary in "Geometry" or as a shapefile record in "Shape"
// (ExportFormat); the chosen attribute columns follow. One transaction: a value or column that
// does not fit the table raises naming the column, and nothing is written.
void ExportFeatureDb(TGeoFeature& Feature);
// The attribute columns an export offers: the class's attribute query without BLOB columns,
// and whether each comes from the "features" table.
std::vector<std::pair<std::string, bool>> DbExportColumns(TGeoFeature& Feature);
// The form an export of Settings writes in when Table of Db exists: the chosen one, or, when
// none was chosen since the project was read (the project file keeps none), the form of the
// table's geometry columns ("Geometry", "Shape"; X/Y otherwise).
TDbExportFormat DbExportFormatFor(const TScheduledDbExport& Settings, TSQLConnection& Db, const std::string& Table);

// Lets the settings' Run reach the routines of this library; the program and tools call it
// once at start.
void InstallFeatureFileRoutines();

}  // namespace tarvik
