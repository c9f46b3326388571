// The feature index of entities.wkt (areas with holes, lines and points with labels on a
// 1000 x 750 sheet), shared by the drawing tests that draw it.
#pragma once

#include "DrawingTestSupport.h"

#include "geometry/WKB.h"
#include "storage/RTree.h"
#include "symbology/Fill.h"
#include "symbology/Font.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"
#include "symbology/Symbol.h"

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

// The fill of the fixture's areas in the drawing tests.
inline constexpr TColor FixtureAreaColour = RGB(240, 160, 160);

// Elements of the drawing tests' styles: a solid fill, a 3-pixel blue pen, a 7-pixel lime
// circle symbol, a 12-pixel font.
inline void AddFixtureFill(TNewStyle& Style) {
    auto* fill = static_cast<TFill*>(Style.StyleElements()->Add(TStyleElementType::etFill));
    fill->SetFillType(TFillType::ftSolid);
    fill->SetFillColor(FixtureAreaColour);
}
inline void AddFixturePenAndSymbol(TNewStyle& Style) {
    auto* pen = static_cast<TPen*>(Style.StyleElements()->Add(TStyleElementType::etPen));
    pen->SetPenType(TPenType::ptSolid);
    pen->SetOutlineColor(clBlue);
    pen->SetWidth(3);
    pen->SetWidthUnitsName("px");
    auto* symbol = static_cast<TSymbol*>(Style.StyleElements()->Add(TStyleElementType::etSymbol));
    symbol->SetUnits(symbology_test::Pixels());
    symbol->SetLineWidthUnits(symbology_test::Pixels());
    symbol->SetLineWidth(1);
    symbol->SetWidth(7);
    symbol->SetHeight(7);
    symbol->SetFillColor(clLime);
}
inline TFont* AddFixtureFont(TNewStyle& Style) {
    auto* font = static_cast<TFont*>(Style.StyleElements()->Add(TStyleElementType::etFont));
    font->SetUnits(symbology_test::Pixels());
    font->SetHeight(12);
    return font;
}

}  // namespace tarvik::drawing_test
