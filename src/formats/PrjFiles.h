// The coordinate-system files (.prj) beside shapefiles: the well-known text other programs
// write there (the ESRI form, or the OGC form with authority codes) read into a system of the
// program's catalogue, and the text written for a feature class's system on export.
//
// What must stay true:
// - a .prj is believed only when it names a system of the catalogue: by its EPSG authority
//   code, else by projection method, parameters, spheroid, prime meridian and unit all
//   agreeing; a text that matches nothing is reported as unknown, never guessed at;
// - a written .prj reads back, here and in other programs, as the system it was written for;
//   a system the catalogue does not hold gets no .prj rather than a wrong one.
#pragma once

#include "crs/Projections.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

class TCoordSystem;
class TCustomProjection;
class TProject;

// One node of well-known text: KEYWORD["quoted", 1.5, CHILD[...], ...]. Values keep their
// order; quoted values lose their quotes.
struct TWktNode {
    std::string Keyword;  // upper case
    std::vector<std::string> Values;
    std::vector<TWktNode> Children;
    // The first child of that keyword (upper case), or null.
    const TWktNode* Child(std::string_view Name) const;
};
// Raises EConvertError for text that is not well-formed.
TWktNode ParseWkt(std::string_view Text);

// The catalogue entry the text describes; null when none fits.
const TCoordSystem* FindWktSystem(std::string_view Text);

// The .prj beside a shapefile (".prj" or ".PRJ"); empty when there is none.
std::string PrjFileOf(const std::string& ShapeFile);

// The kind of coordinates a well-known text describes, by its first keyword (also for a
// system the catalogue does not hold).
enum class TWktKind { wkOther, wkProjected, wkGeographic };
TWktKind WktKindOf(std::string_view Text);

// What the .prj beside ShapeFile says.
struct TPrjSystem {
    bool Present = false;           // the shapefile has a .prj
    const TCoordSystem* Entry = nullptr;  // the catalogue system it names; null when unknown
    TWktKind Kind = TWktKind::wkOther;
    std::string FileName;           // of the .prj
    // The system of the entry made for Project; null without an entry.
    TProjectionPtr<TCustomProjection> Make(TProject* Project) const;
};
TPrjSystem ReadPrjSystem(const std::string& ShapeFile);

// True when the two systems are the same system of the catalogue (or the same object).
bool SameCoordSystem(TCustomProjection* A, TCustomProjection* B);

// The text of a .prj for System; empty when the catalogue does not hold it.
std::string PrjText(const TCustomProjection& System);
// Writes the .prj beside ShapeFile for System; removes a stale one when there is no text to
// write. Answers whether a .prj was written.
bool WritePrjFile(const std::string& ShapeFile, const TCustomProjection* System);

}  // namespace tarvik
