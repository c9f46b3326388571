// The commands of a feature class that ask before they import or export (a file and the import
// window, or the export options). They live in the file-format library above the engine, which
// installs them; the class's popup offers them once installed.
#pragma once

#include <functional>

namespace tarvik {

class TGeoFeature;

struct TFeatureFileCommands {
    std::function<void(TGeoFeature& Feature)> ImportShapefile;
    std::function<void(TGeoFeature& Feature)> ImportCSV;
    std::function<void(TGeoFeature& Feature)> ExportShapefile;
    std::function<void(TGeoFeature& Feature)> ExportCSV;
};
void SetFeatureFileCommands(TFeatureFileCommands Commands);
const TFeatureFileCommands& FeatureFileCommands();

}  // namespace tarvik
