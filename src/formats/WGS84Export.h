// What the exports that write WGS 84 coordinates (KML, KMZ, GPX) share: which features
// convert, a list of those skipped because a point of theirs lies outside what the project's
// system reaches, and an output file that does not stay behind half-written when the export
// fails.
#pragma once

#include "geometry/CompGeom.h"

#include <string>
#include <utility>
#include <vector>

namespace tarvik {

class TCoordList;
class TCustomProjection;
class TEntity;

// Whether every point of List, and Extra when given, converts from Projection into WGS 84 (a
// real latitude and longitude); a null Projection writes coordinates as they are.
bool ConvertsToWGS84(TCustomProjection* Projection, TCoordList& List, const TDPoint* Extra = nullptr);

// The features an export skipped, by name (label, else key) and id.
class TSkippedFeatures {
public:
    void Add(TEntity& Entity);
    int Count() const { return int(FNames.size()); }
    // "FileName: N features were not written: a point of theirs lies outside what the project's
    // coordinate system converts to WGS 84: a (id 1), b (id 2), ...", the first MaxNamed named.
    std::string Message(const std::string& FileName) const;
    // Says Message in a task of its own (Task its text) when any feature was skipped.
    void Report(const std::string& FileName, const std::string& Task) const;

    static constexpr int MaxNamed = 20;

private:
    std::vector<std::string> FNames;
};

// The file an export writes: removed again when the export ends by an error, so that no file
// stays that looks complete and is not. Keep marks the export's end.
class TExportFile {
public:
    explicit TExportFile(std::string FileName) : FFileName(std::move(FileName)) {}
    ~TExportFile();
    TExportFile(const TExportFile&) = delete;
    TExportFile& operator=(const TExportFile&) = delete;
    void Keep() { FKeep = true; }

private:
    std::string FFileName;
    bool FKeep = false;
};

}  // namespace tarvik
