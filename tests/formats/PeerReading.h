// What an import made beside what an independent reader (GDAL's, ezdxf) reads from the same
// file: tests/fixtures/formats/exchange/peer_compare.py pairs the features by label and
// compares their geometry part by part (vertices within 1e-9 relative, ring counts, areas).
#pragma once

#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "formats/FormatsTestSupport.h"
#include "geometry/WKB.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tarvik::formats_test {

// How a feature is named for the pairing: its label, its key, or both.
using TPeerLabel = std::function<std::string(TEntity& Entity)>;
inline std::string ByLabel(TEntity& E) { return E.GetLabelStr(); }
inline std::string ByKey(TEntity& E) { return E.GetKey(); }

// Lines "label<TAB>WKT" of the features of Feature and of every class below it.
inline std::string FeatureLines(TGeoFeature& Feature, const TPeerLabel& Label, const std::string& Prefix = std::string()) {
    std::string out;
    std::vector<TGeoFeature*> classes = Feature.AllGeoFeatures();
    if (std::find(classes.begin(), classes.end(), &Feature) == classes.end()) classes.insert(classes.begin(), &Feature);
    for (TGeoFeature* f : classes) {
        if (f->GetIsGroup()) continue;
        TEntityIterator it(f, false);
        for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) {
            TWKBFeature* wkb = e->WKB();
            if (!wkb || wkb->CoordinateCount == 0) continue;
            out += Prefix + Label(*e) + "\t" + wkb->GetWKT() + "\n";
        }
    }
    return out;
}

// A number as text that reads back as the same double (std::to_string keeps six decimals:
// a grid of 1e-7 degrees would read as 0).
inline std::string ExactText(double Value) {
    std::ostringstream out;
    out << std::setprecision(17) << Value;
    return out.str();
}

// The disagreements peer_compare.py finds (empty when the readings agree). Args are its
// arguments after the script's name; Lines what FeatureLines gave; Accuracy the grid the
// project stores coordinates on (0 for none).
inline std::string PeerDifferences(const std::string& Args, const std::string& Lines, const std::filesystem::path& Dir,
                                   double Accuracy = 0) {
    const std::filesystem::path ours = Dir / "ours.txt";
    std::ofstream(ours, std::ios::binary) << Lines;
    return Command("/usr/bin/python3 '" + (Fixtures / "exchange" / "peer_compare.py").string() + "' " +
                   (Accuracy > 0 ? "--abs " + ExactText(Accuracy) + " " : std::string()) + Args + " < '" +
                   ours.string() + "' 2>&1");
}

}  // namespace tarvik::formats_test
