// Shapefile export: a feature class of the project database under its shapefile export
// settings, and any SQL result set. Both write through the shapefile cursor, so a class or
// result holding several kinds of geometry ends as one file per kind ("_points", "_lines",
// "_polygons", "_multipoints").
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/Classes.h"

namespace tarvik {

class TEntityIterator;
class TGeoFeature;
class TSQLResult;

// The shapefile export settings of one feature class.
struct TScheduledShpExport {
    TGeoFeature* Feature = nullptr;
    std::string ShapeFile;
    TStringList ShapeFields;   // attribute columns written to the .dbf, in query order
    int32_t DetailTableId = 0;  // a detail table whose first linked row is flattened into the .dbf
};

// Writes the settings' class, or only the iterator's entities of it, to ShapeFile.
void ExportShapefile(TScheduledShpExport& Settings, TEntityIterator* Iterator = nullptr);
// Writes a result set; its geometry comes from a Geometry column, a FeatureId or ComponentId
// looked up in "features", or X/Y columns (Easting, Lon, Long, Longitude, X / Northing, Lat,
// Latitude, Y).
void ExportResultShapefile(TSQLResult& Result, const std::string& FileName);

}  // namespace tarvik
