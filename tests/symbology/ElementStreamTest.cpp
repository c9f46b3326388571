// The settings of fill, symbol and font elements survive the project file's component stream.
#include "SymbologyTestSupport.h"

#include "crs/Units.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ComponentStream.h"
#include "project/Project.h"
#include "symbology/Fill.h"
#include "symbology/Font.h"
#include "symbology/Style.h"
#include "symbology/Symbol.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace tarvik {
namespace {

using namespace symbology_test;

// Writes Style as a binary component stream and returns that stream's text form. Bytes, when
// given, receives the binary itself, so the caller can read back exactly what the text describes.
std::string StreamText(TNewStyle& Style, std::vector<uint8_t>* Bytes = nullptr) {
    TBytesStream out;
    WriteComponent(out, Style);
    if (Bytes) *Bytes = out.ToBytes();
    return ObjectBinaryToText(out.ToBytes());
}

// Fills one element of each kind, streams the style, reads the bytes into a second style and
// compares the two. The elements are added in the order fill, symbol, font, and the checks at the
// end find them by index 0, 1 and 2 in that order.
TEST(ElementStream, FillSymbolAndFontSettingsSurviveTheRoundTrip) {
    TProject project;
    TNewStyle* style = Construct<TNewStyle>(&project);
    TStyleElements& elements = *style->StyleElements();
    TUnit* points = GlobalUnits().GetByAbbrev({utPaper}, "pt");

    auto* fill = static_cast<TFill*>(elements.Add(TStyleElementType::etFill));
    fill->SetFillType(TFillType::ftHatch);
    // The RGB components run from 1 to 15 across the test without repeating, so two colours
    // exchanged on the way would show.
    fill->SetLineColor(RGB(1, 2, 3));
    fill->SetFillColor(RGB(4, 5, 6));
    fill->SetAlpha(0.25);
    fill->SetHatchId(-2);
    fill->SetShapeId(-10);
    fill->SetLineWidth(0.7);
    fill->SetLineWidthUnits(points);
    fill->SetShapeWidth(2.5);
    fill->SetShapeHeight(3.5);
    fill->SetShapeUnits(points);
    fill->SetShapeHSpacing(2);
    fill->SetShapeVSpacing(3);
    fill->SetShapeHOffset(0.5);
    fill->SetHatchUnitSize(4);
    fill->SetHatchUnits(points);

    auto* symbol = static_cast<TSymbol*>(elements.Add(TStyleElementType::etSymbol));
    symbol->SetSymbolType(TSymbolType::stImage);
    symbol->SetLineColor(RGB(7, 8, 9));
    symbol->SetFillColor(static_cast<TColor>(-1));
    symbol->SetShapeId(-2);
    std::ifstream bmp(Fixture("colour-key.bmp"), std::ios::binary);
    // The image is set from the raw bytes of the BMP file, together with the name of the graphic
    // class.
    symbol->Image().SetGraphic("TBitmap", std::vector<uint8_t>(std::istreambuf_iterator<char>(bmp), {}));
    symbol->SetTransparent(false);
    symbol->SetLineWidth(0.3);
    symbol->SetWidth(4);
    symbol->SetHeight(2);
    symbol->SetUnits(points);

    auto* font = static_cast<TFont*>(elements.Add(TStyleElementType::etFont));
    font->SetTypeface("Courier New");
    font->SetHeight(9);
    font->SetUnits(points);
    font->SetBold(true);
    font->SetItalic(true);
    font->SetUnderline(true);
    font->SetColor(RGB(10, 11, 12));
    font->SetBkStyle(TTextBkStyle::tsShadow);
    font->SetBkColor(RGB(13, 14, 15));
    font->SetVAlign(TVAlign::vaBottom);
    font->SetHAlign(THAlign::haRight);
    font->SetVSpacing(1.5);
    font->SetHSpacing(2.5);

    std::vector<uint8_t> bytes;
    const std::string text = StreamText(*style, &bytes);
    // Looks for a few lines in the text itself: enumerations appear by name, units by
    // abbreviation. This fixes the written form, which comparing two streams with each other would
    // not do.
    for (const char* line : {"StyleElement.FillType = ftHatch", "StyleElement.HatchId = -2", "StyleElement.ShapeId = -10",
                             "StyleElement.ShapeUnitsName = 'pt'", "StyleElement.SymbolType = stImage",
                             "StyleElement.Image.Data = {", "StyleElement.Typeface = 'Courier New'",
                             "StyleElement.BkStyle = tsShadow", "StyleElement.HAlign = haRight"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

    TNewStyle* back = Construct<TNewStyle>(&project);
    TBytesStream in(bytes);
    ReadComponent(in, *back, [](const std::string&) { return true; });
    // Streaming the copy again compares every written property at once. A property the writer left
    // out would be missing from both texts, so the checks below ask the objects directly, and also
    // test what ids, unit names and image data resolve to.
    EXPECT_EQ(StreamText(*back), text);
    auto* fillBack = static_cast<TFill*>(back->StyleElements()->GetItem(0));
    EXPECT_EQ(fillBack->Hatch(), fill->Hatch());
    // The very same unit object is expected, found again from the name 'pt'.
    EXPECT_EQ(fillBack->ShapeUnits(), points);
    auto* symbolBack = static_cast<TSymbol*>(back->StyleElements()->GetItem(1));
    // Fatal on null, since the next line dereferences the bitmap.
    ASSERT_NE(symbolBack->Image().Bitmap(), nullptr);
    EXPECT_EQ(symbolBack->Image().Bitmap()->Pixel(4, 4), clBlue);
    EXPECT_FALSE(symbolBack->Transparent());
    auto* fontBack = static_cast<TFont*>(back->StyleElements()->GetItem(2));
    EXPECT_DOUBLE_EQ(fontBack->HSpacing(), 2.5);
    EXPECT_EQ(fontBack->VAlign(), TVAlign::vaBottom);
    // Both styles are freed while the project they were constructed with still exists.
    back->Free();
    style->Free();
}

}  // namespace
}  // namespace tarvik
