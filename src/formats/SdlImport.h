// The reader of simple drawing files (.sdl): polylines ("L"), point groups ("M") and polygons
// ("P") of comma-separated text, one group per file with the classes "Polylines", "Points"
// and "Polygons" made on demand.
//
// What must stay true: the files give coordinates northing first; unless the data turn out to
// be degrees, X and Y are exchanged afterwards, and only in the classes this import made. A bad
// record (a point the spatial index cannot hold among them) ends the import naming the file and
// line, and the groups of the import are removed.
#pragma once

#include <string>
#include <vector>

namespace tarvik {

class TEntityIterator;
class TGeoFeature;
class TProject;

// Imports the ".sdl" files of Files into Project, made a temporary project first.
// With Made, the files go into Project as it is (its classes and coordinate system kept; a
// project without features takes degrees when the data look like degrees) instead of a new
// temporary project, and Made receives the groups made.
void ImportSDL(TProject* Project, const std::vector<std::string>& Files, std::vector<TGeoFeature*>* Made = nullptr);

// Applies TEntity::Flip with the flags to every entity of Iterator and saves it, under the
// progress "Flipping features..." (stops when the user cancels).
void FlipEntities(TEntityIterator& Iterator, bool FlipX, bool FlipY, bool SwitchXY);

}  // namespace tarvik
