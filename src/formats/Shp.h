// Shapefile export: a feature class of the project database under its shapefile export
// settings, and any SQL result set. Both write through the shapefile cursor, so a class or
// result holding several kinds of geometry ends as one file per kind ("_points", "_lines",
// "_polygons"; multipoints go with the points).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/rtl/Classes.h"
#include "project/ScheduledImports.h"

namespace tarvik {

class TEntityIterator;
class TGeoFeature;
class TSQLResult;

// Adds the records of the shapefile From to the shapefile Into (headers, index and .dbf
// completed). Both must hold the same shape type and the same .dbf fields; otherwise raises a
// message naming the mismatch and Into is left as it was.
void AppendShapefile(const std::string& Into, const std::string& From);
// Writes the settings' class, or only the iterator's entities of it, to ShapeFile (added to it
// with Append).
void ExportShapefile(TScheduledShpExport& Settings, TEntityIterator* Iterator = nullptr);
// The class's stored shapefile export (its ScheduledShpExport), without iterator.
void ExportFeatureShapefile(TGeoFeature& Feature);
// Asks the shapefile options of one class before a selection export (the options dialog in the
// program): fills Settings and answers false on Cancel. Without one the settings are taken as
// made (geometry only, into the file names below).
using TShpExportOptionsAsker = std::function<bool(TScheduledShpExport& Settings, const std::string& Title)>;
void SetShpExportOptionsAsker(TShpExportOptionsAsker Asker);
// Writes each feature class of the iterator to its own shapefile: the first to FileName, the
// others to FileName's folder + the class's name + FileName's extension. A cancelled options
// question ends the command before anything is written.
void ExportShapefiles(const std::string& FileName, TEntityIterator& Iterator);
// Writes a result set; its geometry comes from a Geometry column, a FeatureId or ComponentId
// looked up in "features", or X/Y columns (Easting, Lon, Long, Longitude, X / Northing, Lat,
// Latitude, Y).
void ExportResultShapefile(TSQLResult& Result, const std::string& FileName);

}  // namespace tarvik
