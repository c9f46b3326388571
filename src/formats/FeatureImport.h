// The one routine every tabular importer ends in: the rows of a cursor become features of one
// feature class of the project database, with the rows of the class's attribute table.
//
// What must stay true: the row writes of one import are one transaction, so a failure leaves
// the class as it was; identifiers reach SQL only quoted by the connection, values only bound.
#pragma once

#include "features/GeoFeature.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

class TDataCursor;

enum class TImportCoordType : uint8_t { ictXY, ictDecDeg, ictDMS, ictDMSFields, ictDMFields };
enum class TOrientationFormat : uint8_t { ofDegrees, ofRadians, ofGrads, ofCycles };
enum class TOrientationType : uint8_t { otCartesian, otSpherical };
enum class TOrientationAxis : uint8_t { oaBaseline, oaTexttop };

// The import settings a feature class keeps per kind of import.
struct TScheduledImport {
    TImportDataFormat DataFormat = TImportDataFormat::idfTabular;
    TImportCoordType CoordType = TImportCoordType::ictXY;
    std::string XField, YField;
    bool XInverted = false, YInverted = false;
    std::string TextField, AngleField;
    TOrientationFormat AngleFormat = TOrientationFormat::ofDegrees;
    TOrientationType AngleType = TOrientationType::otCartesian;
    TOrientationAxis AngleAxis = TOrientationAxis::oaBaseline;
    std::string KeyField, MatchField, MatchField2, FeatureIdField;
    bool DoEmpty = false, DeleteUnmatched = false, DoMatch = false, DoInsert = true;
    std::vector<std::string> SkipColumns;
    // results
    int32_t PointCount = 0, LineCount = 0, PolygonCount = 0;
};

// The stored orientation (degrees, clockwise from east to the text base line) of an angle.
double ImportOrientation(double Angle, TOrientationFormat Format, TOrientationType Type, TOrientationAxis Axis);

// Imports all remaining rows of Cursor into Feature; raises after rolling back.
void ImportFeatures(TGeoFeature& Feature, TScheduledImport& Settings, TDataCursor& Cursor,
                    const std::string& Caption = std::string());

}  // namespace tarvik
