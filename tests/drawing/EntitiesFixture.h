// The feature index of entities.wkt (areas with holes, lines and points with labels on a
// 1000 x 750 sheet), shared by the drawing tests that draw it.
#pragma once

#include "DrawingTestSupport.h"

#include "geometry/WKB.h"
#include "storage/RTree.h"

#include <fstream>
#include <sstream>
#include <string>

namespace tarvik::drawing_test {

// Inserts the fixture's features into Tree in the index grid of Accuracy.
inline void LoadEntitiesFixture(TRTree& Tree, double Accuracy) {
    std::ifstream in(DrawingFixture("entities.wkt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string id, label, wkt;
        std::getline(row, id, '\t');
        std::getline(row, label, '\t');
        std::getline(row, wkt);
        TWKBFeature wkb;
        wkb.LoadFromWKT(wkt);
        wkb.FeatureId = std::stoll(id);
        wkb.LabelStr = label;
        // The park is turned: its label candidate carries the turn.
        if (wkb.FeatureId == 2) wkb.Orientation = 30;
        wkb.TagIsCentroid();
        TREntity e;
        e.FromWKB(wkb, Accuracy);
        Tree.Insert(e);
    }
}

}  // namespace tarvik::drawing_test
