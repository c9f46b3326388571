// OpenStreetMap XML extracts into the project database. Callers need only forward declarations.
#pragma once

#include <string>

namespace tarvik {

class TProject;

// Reads an ".osm" file: nodes, ways and multipolygon relations become points, lines and polygons
// sorted into classes by their tags (a category class such as "Highways" with a child class per
// value), labelled by name and reference, with every tag kept in the features table's OSMClass
// and OSMTags columns and copied into attribute columns named like tag keys. Nodes and ways are
// parked while the file streams by (nodes in memory up to 128 MB, ways up to 64 MB, the rest in
// temporary tables), so memory stays bounded however large the file. One transaction: an error rolls everything
// back; an abort keeps what was read.
void ImportOSM(TProject* Project, const std::string& FileName);

}  // namespace tarvik
