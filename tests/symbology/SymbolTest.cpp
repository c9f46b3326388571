#include "SymbologyTestSupport.h"

#include "crs/Units.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ComponentStream.h"
#include "project/Project.h"
#include "support/FileContents.h"
#include "support/FixturePaths.h"
#include "support/ReferencePixels.h"
#include "symbology/DrawContext.h"
#include "symbology/ElementDrawing.h"
#include "symbology/ShapeLibrary.h"
#include "symbology/Style.h"
#include "symbology/Symbol.h"
#include "symbology/VectorShape.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvik {
namespace {

using namespace symbology_test;


class SymbolTest : public ::testing::Test {
protected:
    void SetUp() override { FStyle = Construct<TNewStyle>(&FProject); }
    void TearDown() override { FStyle->Free(); }
    TSymbol* NewSymbol() { return static_cast<TSymbol*>(FStyle->StyleElements()->Add(TStyleElementType::etSymbol)); }
    // A symbol of Width x Height pixels with 1-pixel lines.
    TSymbol* PixelSymbol(double Width, double Height) {
        TSymbol* symbol = NewSymbol();
        symbol->SetUnits(Pixels());
        symbol->SetLineWidthUnits(Pixels());
        symbol->SetLineWidth(1);
        symbol->SetWidth(Width);
        symbol->SetHeight(Height);
        return symbol;
    }
    TSymbol* PictureSymbol(const std::string& ClassName, const std::string& File, bool Transparent) {
        TSymbol* symbol = PixelSymbol(12, 12);
        symbol->SetSymbolType(TSymbolType::stImage);
        symbol->Image().SetGraphic(ClassName, FileBytes(Fixture(File)));
        symbol->SetTransparent(Transparent);
        return symbol;
    }
    void Draw(TSymbol& Symbol, TQtBitmap& Bitmap, TPoint At, float Angle) {
        TDrawContext context;
        context.Canvas = Bitmap.Canvas();
        context.PiHeight = Bitmap.Height();
        Symbol.DrawSymbols(context, std::vector<TPoint>{At}, std::vector<float>{Angle});
    }
    TProject FProject;
    TNewStyle* FStyle = nullptr;
};

TEST_F(SymbolTest, NewSymbolAndRangeSizes) {
    TSymbol* symbol = NewSymbol();
    const bool imperial = ImperialUnits(TStyleElement::DefaultUnits());
    EXPECT_EQ(symbol->ShapeId(), -1);
    ASSERT_NE(symbol->Shape(), nullptr);
    EXPECT_DOUBLE_EQ(symbol->Width(), imperial ? 0.05 : 1.3);
    EXPECT_DOUBLE_EQ(symbol->Height(), imperial ? 0.05 : 1.3);
    EXPECT_EQ(symbol->LineColor(), 0x000000u);
    EXPECT_EQ(symbol->FillColor(), 0xFFFFFFu);
    EXPECT_TRUE(symbol->Transparent());
    EXPECT_TRUE(symbol->Image().Empty());

    const struct {
        double Width, Height, Size, NewWidth, NewHeight;
    } cases[] = {{2, 1, 4, 8, 4}, {3, 0, 4, 4, 4}, {1, 2, 1, 0.5, 1}};
    for (const auto& c : cases) {
        symbol->SetWidth(c.Width);
        symbol->SetHeight(c.Height);
        symbol->SetRangeSize(c.Size);
        EXPECT_DOUBLE_EQ(symbol->Width(), c.NewWidth) << c.Width << "x" << c.Height;
        EXPECT_DOUBLE_EQ(symbol->Height(), c.NewHeight) << c.Width << "x" << c.Height;
    }
}

TEST_F(SymbolTest, ShapeOfAnotherProjectBecomesTheSameNamedShapeOfItsOwn) {
    TProject other;
    TShape* foreign = other.Shapes()->Add();
    foreign->SetName("Beacon");
    TSymbol* first = NewSymbol();
    first->SetShape(foreign);
    ASSERT_NE(first->Shape(), nullptr);
    EXPECT_NE(first->Shape(), foreign);
    EXPECT_EQ(first->Shape()->Project(), &FProject);
    EXPECT_EQ(first->Shape()->GetName(), "Beacon");
    TSymbol* second = NewSymbol();
    TSymbol* source = static_cast<TSymbol*>(Construct<TSymbol>(&other));
    source->SetShape(foreign);
    EXPECT_EQ(source->Shape(), foreign);
    second->Assign(source);
    EXPECT_EQ(second->Shape(), first->Shape()) << "the shape made for the first is taken again";
    source->Free();
    // Built-in shapes belong to no project and are taken as they are.
    TShape* builtIn = ShapeById(nullptr, -2);
    second->SetShape(builtIn);
    EXPECT_EQ(second->Shape(), builtIn);
}

TEST_F(SymbolTest, TurnedShapeAndPicturesMatchGolden) {
    // From the left: triangle 1 turned 30 degrees clockwise (black lines, orange fill); the
    // colour-key bitmap with its magenta left out; the same bitmap opaque; the icon on its white
    // 32 x 32 background, drawn opaque over grey.
    auto bitmap = WhiteBitmap(160, 40);
    TSymbol* shape = PixelSymbol(24, 24);
    shape->SetShapeId(-2);
    shape->SetFillColor(RGB(255, 128, 0));
    Draw(*shape, *bitmap, {20, 20}, 30);
    TSymbol* keyed = PictureSymbol("TBitmap", "colour-key.bmp", true);
    Draw(*keyed, *bitmap, {60, 20}, 30);
    TSymbol* opaque = PictureSymbol("TBitmap", "colour-key.bmp", false);
    Draw(*opaque, *bitmap, {100, 20}, 0);
    TCanvas& canvas = *bitmap->Canvas();
    canvas.Brush = TCanvasBrush{clGray, bsSolid, {}};
    canvas.FillRect(Rect(120, 0, 160, 40));
    TSymbol* icon = PictureSymbol("TIcon", "green-dot.ico", true);
    icon->SetWidth(32);
    icon->SetHeight(32);
    Draw(*icon, *bitmap, {140, 20}, 0);

    EXPECT_EQ(CountColor(*bitmap, clFuchsia, Rect(40, 0, 80, 40)), 0) << "key colour left out";
    EXPECT_EQ(CountColor(*bitmap, clBlue, Rect(40, 0, 80, 40)), 36);
    EXPECT_EQ(CountColor(*bitmap, clRed, Rect(40, 0, 80, 40)), 1);
    EXPECT_EQ(CountColor(*bitmap, clFuchsia, Rect(80, 0, 120, 40)), 144 - 36 - 1) << "opaque: all painted";
    EXPECT_EQ(CountColor(*bitmap, clGray, Rect(124, 4, 156, 36)), 0) << "icon drawn opaque";
    EXPECT_GT(CountColor(*bitmap, clLime, Rect(124, 4, 156, 36)), 60);
    EXPECT_GT(CountColor(*bitmap, RGB(255, 128, 0), Rect(0, 0, 40, 40)), 100);
    ExpectGolden(*bitmap, "symbol-turned-and-pictures.png");
}

TEST_F(SymbolTest, LegendSamples) {
    // In 30-pixel cells: a 2 x 1 circle (limited by the width, about half as high); the
    // colour-key bitmap; the range sample of a 10-pixel square in blue.
    auto bitmap = WhiteBitmap(96, 32);
    TCanvas& canvas = *bitmap->Canvas();
    TSymbol* wide = PixelSymbol(200, 100);
    wide->SetFillColor(clYellow);
    wide->DrawSample(canvas, Bounds(1, 1, 30, 30), {}, nullptr);
    EXPECT_EQ(wide->PixWidth(), 30 - 2 - 2);
    EXPECT_EQ(wide->PixHeight(), 13);
    TSymbol* picture = PictureSymbol("TBitmap", "colour-key.bmp", true);
    picture->DrawSample(canvas, Bounds(33, 1, 30, 30), {}, nullptr);
    TSymbol* ranged = PixelSymbol(10, 10);
    ranged->SetShapeId(-10);
    TRangeControlPoints& points = *ranged->RangeControlPoints();
    points.SetCount(1);
    points.GetItem(0)->SetColorControl(true);
    points.GetItem(0)->SetRangeColor(clBlue);
    ranged->DrawRangeSample(canvas, Bounds(65, 1, 30, 30), TFeatureTypes5{TFeatureType5::ft5Points}, 0);
    EXPECT_GT(CountColor(*bitmap, clBlue, Rect(64, 0, 96, 32)), 50);
    ExpectGolden(*bitmap, "symbol-samples.png");

    // No sample for a symbol of height 0, and no range sample for kinds without points.
    auto blank = WhiteBitmap(32, 32);
    ranged->DrawRangeSample(*blank->Canvas(), Bounds(1, 1, 30, 30), TFeatureTypes5{TFeatureType5::ft5Lines}, 0);
    ranged->SetHeight(0);
    ranged->DrawSample(*blank->Canvas(), Bounds(1, 1, 30, 30), {}, nullptr);
    EXPECT_EQ(CountColor(*blank, clWhite, Rect(0, 0, 32, 32)), 32 * 32);
}

TEST_F(SymbolTest, PictureIsStoredAsClassNameAndGraphicData) {
    TSymbol* symbol = PictureSymbol("TBitmap", "colour-key.bmp", true);
    TBytesStream out;
    symbol->Image().SaveToStream(out);
    const std::vector<uint8_t> bytes = out.ToBytes();
    const std::vector<uint8_t> bmp = FileBytes(Fixture("colour-key.bmp"));
    ASSERT_EQ(bytes.size(), 1 + 7 + 4 + bmp.size());
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 8), "TBitmap");
    EXPECT_EQ(bytes[0], 7);
    EXPECT_EQ(bytes[8] | bytes[9] << 8 | bytes[10] << 16 | bytes[11] << 24, int(bmp.size()));

    // A graphic that cannot be decoded keeps its bytes and draws nothing.
    TSymbolPicture unknown;
    unknown.SetGraphic("TMetafile", {1, 2, 3});
    EXPECT_EQ(unknown.Bitmap(), nullptr);
    TBytesStream kept;
    unknown.SaveToStream(kept);
    EXPECT_EQ(kept.ToBytes(), (std::vector<uint8_t>{9, 'T', 'M', 'e', 't', 'a', 'f', 'i', 'l', 'e', 1, 2, 3}));
    // A count running past the value is an error, not a read past the end.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 40);
    TBytesStream damaged(cut);
    EXPECT_THROW(unknown.LoadFromStream(damaged), EReadError);
}

// Project files store other graphics than bitmaps and icons too; each draws with the pixels its
// reader gives, here against PIL's reading of the same file.
TEST_F(SymbolTest, StoredGraphicsOfThePictureReadersDecode) {
    auto loader = [](const char* Name) { return FixturePath(std::string("raster/loader/") + Name); };
    const std::vector<uint8_t> png = FileBytes(loader("picture.png"));
    const std::vector<uint8_t> jpeg = FileBytes(loader("picture-cmyk.jpg"));
    // A JPEG graphic writes a 32-bit count of its bytes first.
    std::vector<uint8_t> counted{uint8_t(jpeg.size()), uint8_t(jpeg.size() >> 8), 0, 0};
    counted.insert(counted.end(), jpeg.begin(), jpeg.end());
    // An icon whose one image is a PNG file, as large icons are stored.
    std::vector<uint8_t> icon{0, 0, 1, 0, 1, 0, 23, 17, 0, 0, 1, 0, 32, 0};
    for (const uint32_t v : {uint32_t(png.size()), uint32_t(6 + 16)})
        for (int i = 0; i < 4; ++i) icon.push_back(uint8_t(v >> (8 * i)));
    icon.insert(icon.end(), png.begin(), png.end());
    struct TCase {
        const char* ClassName;
        std::vector<uint8_t> Data;
        const char* Reference;
        bool Lossy;
    };
    const TCase cases[] = {{"TBitmap", FileBytes(loader("picture-rle.bmp")), "picture-rle.bmp", false},
                           {"TJPEGImage", counted, "picture-cmyk.jpg", true},
                           {"TPngImage", png, "picture.png", false},
                           {"TGIFImage", FileBytes(loader("picture.gif")), "picture.gif", false},
                           {"TIcon", icon, "picture.png", false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.ClassName);
        TSymbolPicture picture;
        picture.SetGraphic(c.ClassName, c.Data);
        ASSERT_NE(picture.Bitmap(), nullptr);
        const TPixelDifference d =
            ComparePixels(*picture.Bitmap(), ReadReferencePPM(loader(c.Reference) + ".pil.ppm"));
        ASSERT_TRUE(d.SameSize);
        if (c.Lossy) EXPECT_LT(d.Mean, 1.0);
        else EXPECT_EQ(d.Max, 0);
        // The bytes stay as stored.
        EXPECT_EQ(picture.GraphicData(), c.Data);
    }
    // Damaged data of a known kind stays undrawn, its bytes kept.
    std::vector<uint8_t> cut(png.begin(), png.begin() + 60);
    TSymbolPicture damaged;
    damaged.SetGraphic("TPngImage", cut);
    EXPECT_EQ(damaged.Bitmap(), nullptr);
    EXPECT_EQ(damaged.GraphicData(), cut);
}

}  // namespace
}  // namespace tarvik
