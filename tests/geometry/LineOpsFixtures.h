// Reading the fixtures of the line and area operations (made by make_line_ops_fixtures.py):
// blocks of "case N" followed by tagged lines, and building lines and areas from them.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/AreaCoordList.h"
#include "geometry/LinesCoordList.h"
#include "support/FixturePaths.h"

namespace tarvik::line_ops_fixtures {

using TRing = std::vector<TDPoint>;

// One "case N" block of a fixture file. The tag of a line picks the container its data goes to,
// and a tag the block lacks leaves no map entry, so Points.at or Values.at throws for it.
struct TCase {
    int Number = 0;
    std::map<std::string, std::vector<TDPoint>> Points;  // "L", "K": count then x y pairs
    std::vector<TRing> Rings;                            // "P"
    std::map<std::string, double> Values;                // every other tag
};

// Reads whitespace-separated tokens, so line breaks carry no meaning. A tagged line must follow a
// "case" line, since its data goes into Cases.back().
inline std::vector<TCase> Read(const std::string& Name) {
    std::ifstream In(FixturePath("geometry/") + Name);
    // EXPECT does not stop the read: a file that fails to open yields an empty vector, so callers
    // should check the size.
    EXPECT_TRUE(In) << Name;
    std::vector<TCase> Cases;
    std::string Tag;
    auto ReadPts = [&](std::vector<TDPoint>& Pts) {
        int N = 0;
        In >> N;
        Pts.resize(size_t(N));
        for (TDPoint& P : Pts) In >> P.X >> P.Y;
    };
    while (In >> Tag) {
        if (Tag == "case") {
            Cases.emplace_back();
            In >> Cases.back().Number;
        } else if (Tag == "L" || Tag == "K") {
            ReadPts(Cases.back().Points[Tag]);
        } else if (Tag == "P") {
            int N = 0;
            In >> N;
            // N counts rings, and each ring then brings its own point count.
            Cases.back().Rings.resize(size_t(N));
            for (TRing& R : Cases.back().Rings) ReadPts(R);
        } else {
            // Takes exactly one number; a new tag with more values needs its own branch, or the
            // second number would be read as a tag.
            In >> Cases.back().Values[Tag];
        }
    }
    return Cases;
}

inline std::unique_ptr<TLinesCoordList> MakeLine(const std::vector<std::vector<TDPoint>>& Parts, double Accuracy = 1e-9) {
    auto L = std::make_unique<TLinesCoordList>(nullptr, Accuracy);
    for (const auto& P : Parts) {
        L->BeginPart();
        for (const TDPoint& V : P) L->PutPoint(V, 0);
        L->EndPart();
    }
    return L;
}

inline std::unique_ptr<TAreaCoordList> MakeArea(const std::vector<TRing>& Rings, double Accuracy = 1e-9) {
    auto A = std::make_unique<TAreaCoordList>(nullptr, Accuracy);
    for (const TRing& R : Rings) {
        A->BeginPart();
        for (const TDPoint& V : R) A->PutPoint(V, 0);
        A->EndPart();
    }
    // Runs once, after the last ring is in.
    A->CheckIslands();
    return A;
}

}  // namespace tarvik::line_ops_fixtures
