// The map's place, its tags and its selection as KML for a globe viewer: written to a new file
// in the user's private folder and handed to the desktop's program for ".kml" files. The texts
// are built line by line by plain functions, so tests compare them exactly.
#pragma once

#include "geometry/CompGeom.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

class TCustomProjection;
class TDrawTarget;

extern const char* const GlobeKMLNoLatLonMessage;

// One tag as placemark: its text (lines separated by CR LF) and point in map coordinates.
struct TGlobeTag {
    std::string Text;
    double X = 0, Y = 0;
};

// A number in the general form with up to 15 significant digits and "." whatever the locale.
std::string GlobeKMLNumber(double Value);
// Ampersand, less-than, greater-than and the double quote as entities.
std::string GlobeKMLEscape(const std::string& Text);

// The lines of the current-location file for Visible (map coordinates) in Projection.
std::vector<std::string> GlobeLocationLines(TCustomProjection& Projection, const TDRect& Visible, int32_t Count);
// The lines of the placemarks file for the tags.
std::vector<std::string> GlobeTagLines(TCustomProjection& Projection, const TDRect& Visible,
                                       const std::vector<TGlobeTag>& Tags, int32_t Count);

// Writes the lines (UTF-8, CR LF after each) to a new "tarvik*.kml" file in the user's private
// folder and returns its name.
std::string WriteGlobeKML(const std::vector<std::string>& Lines);
// A new empty "tarvik*.kml" file there, made exclusively.
std::string NewGlobeKMLFile();

// The commands of the map window's "In Google Earth" menu on a map's standard target. A
// coordinate system without latitude and longitude shows the message and writes nothing.
// The counters of the file names start at 1 for the run.
void GECurrentLocation(TDrawTarget& Target);
void GETags(TDrawTarget& Target);
// Nothing with an empty selection.
void GESelection(TDrawTarget& Target);
int32_t& LocationFileCount();
int32_t& TagFileCount();

}  // namespace tarvik
