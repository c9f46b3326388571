// GPS exchange files in and out, and geotagged photographs as points. Callers need only
// forward declarations of the engine's classes.
#pragma once

#include <string>
#include <vector>

namespace tarvik {

class TDrawTarget;
class TEntityIterator;
class TGeoFeatures;

// Reads the ".gpx" files among Files (others are skipped) into two classes made by this call,
// "(imported GPX) Tracks" and "(imported GPX) Waypoints", shared by all its files. Each track
// is one lines entity with a part per segment; each waypoint one symbol. A waypoint or track
// linking a ".jpg" picture in the GPX file's folder (or below) gets that photograph stored and
// linked. The classes are shown in DrawTarget's view and zoomed to, or in the project's first
// view. True when at least one feature was imported.
bool ImportGPX(TGeoFeatures& Features, const std::vector<std::string>& Files, TDrawTarget* DrawTarget);

// Stores each ".jpg" of Files that carries an Exif position as a point of the class
// "(imported JPG) Photographs" with the photograph linked; files without a position are
// reported and skipped. Only for projects with a project database. True when at least one file
// had Exif data.
bool ImportJPGs(TGeoFeatures& Features, const std::vector<std::string>& Files, TDrawTarget* DrawTarget);

// Writes the iterator's entities as a GPX 1.1 document, FileName with the extension ".gpx":
// lines and areas as tracks with a segment per part, everything else as waypoints.
void ExportGPX(const std::string& FileName, TEntityIterator& Iterator);

}  // namespace tarvik
