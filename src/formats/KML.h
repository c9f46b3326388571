// KML and KMZ files in and out. The import and export commands call these two routines; the
// header stays free of the engine's classes so that callers need only forward declarations.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarvik {

class TDrawTarget;
class TEntityIterator;
class TGeoFeature;
class TGeoFeatures;

// Reads a ".kml" file, or the KML document of a ".kmz" archive, into a new group of classes
// "(imported KML) <file name>": folders become nested classes, placemarks entities labelled
// with their names. With a draw target the group is shown in its active view and zoomed to;
// without one it is shown in the project's first view. True when at least one placemark was
// read.
bool ImportKML(TGeoFeatures& Features, const std::string& FileName, TDrawTarget* DrawTarget);

// The options of one KML export; the options dialog changes them per feature class.
struct TKMLExportOptions {
    bool Identifiable = false;        // one placemark per entity, else one per class
    bool HoverHighlight = true;       // highlight style and style map (identifiable only)
    std::string AttributeFields;      // balloon fields, each in double quotes, joined by ","
    std::string AttributesTable;
    std::string LabelField, LabelTable;
    int LabelSource = 0;              // 0 key, 1 label text, 2 LabelField of LabelTable
};

// The options dialog's last answers, kept for the rest of the program's run.
struct TKMLExportAnswers {
    bool OpenAfterExport = true;      // open the written file with the desktop's viewer
    bool SinglePlacemark = false;
    int LabelChoice = 1;              // 0 none, 1 label text, 2 a field of a table
    std::string LabelTable, LabelField, AttributesTable;
    bool HoverHighlight = true;
};
TKMLExportAnswers& KMLExportAnswers();

// The tables the options dialog offers for a class: for a class of the project database
// "features", then the attribute tables of its ancestors from the top down and its own; then
// its linked tables. DefaultIndex is the class's own attribute table (-1 outside the project
// database). Group marks the entries that are groups of tables and cannot be chosen.
struct TKMLTableChoices {
    std::vector<std::string> Names;
    std::vector<bool> Group;
    int DefaultIndex = -1;
};
TKMLTableChoices KMLTableChoices(TGeoFeature& Feature);
// The field names of the table of that name among the choices; empty for none or a group.
std::vector<std::string> KMLTableFields(TGeoFeature& Feature, const std::string& Table);

// Asks the options for one class; false when the user cancelled. The options dialog installs
// itself here; without a dialog the options stay as given.
using TKMLExportDialog = std::function<bool(TGeoFeature& Feature, TKMLExportOptions& Options)>;
void SetKMLExportDialog(TKMLExportDialog Dialog);

// Writes the iterator's entities as a KML 2.2 document (a ".kmz" archive holding "doc.kml"
// when FileName ends so). With ShowDialog the options are asked for each class; a cancel ends
// the export, leaving a ".kml" as far as written and no ".kmz". False when cancelled.
bool ExportKML(const std::string& FileName, TEntityIterator& Iterator, bool Identifiable, bool ShowDialog,
               bool HoverHighlight, const std::string& AttributeFields, const std::string& AttributesTable,
               const std::string& LabelField, const std::string& LabelTable, int LabelSource);

}  // namespace tarvik
