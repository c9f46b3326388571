// Pictures a user loads by file name reach the program's own readers as the start-up routine
// wires them: an image inset, a callout's picture and a picture symbol, each compared with the
// pixels PIL reads from the same file (tests/fixtures/raster/loader/make-fixtures.sh).
#include "ProgramFixture.h"

#include "dialogs/forms/ElementForms.h"
#include "documents/ShellThumbnails.h"
#include "layout/Callouts.h"
#include "layout/ContentDialogs.h"
#include "layout/FloatingObjects.h"
#include "layout/MapContent.h"
#include "raster/PictureLoader.h"
#include "raster/RasterGraphics.h"
#include "support/FileContents.h"
#include "support/FixturePaths.h"
#include "support/RaisedMessage.h"
#include "support/ReferencePixels.h"
#include "symbology/Style.h"
#include "symbology/Symbol.h"
#include "symbology/SymbolPicture.h"

#include <QString>

#include <memory>
#include <string>

namespace tarvik::program_test {
namespace {

class PictureLoaderTest : public TProgramTest {};

void ExpectPixels(const TSymbolPicture* Picture, const TReferencePixels& Reference, bool Lossy, const char* Where) {
    SCOPED_TRACE(Where);
    ASSERT_NE(Picture, nullptr);
    ASSERT_NE(Picture->Bitmap(), nullptr);
    const TPixelDifference d = ComparePixels(*Picture->Bitmap(), Reference);
    ASSERT_TRUE(d.SameSize) << Picture->Bitmap()->Width() << " x " << Picture->Bitmap()->Height();
    if (Lossy) EXPECT_LT(d.Mean, 1.0);
    else EXPECT_EQ(d.Max, 0) << "mean difference " << d.Mean;
}

TEST_F(PictureLoaderTest, EveryFormatOfTheRegistryLoadsAsInsetCalloutAndSymbol) {
    struct TCase {
        const char* File;
        bool Lossy;
    };
    // The GUI toolkit reads none of the first six here.
    const TCase cases[] = {{"picture.tif", false}, {"picture.tga", false},     {"picture.pcx", false},
                           {"picture.sgi", false}, {"picture.psd", false},     {"picture.ppm", false},
                           {"picture.gif", false}, {"picture.png", false},     {"picture-rle.bmp", false},
                           {"picture-cmyk.jpg", true}};
    TProject* project = Open(CopyDemo("pictures"));
    ASSERT_NE(project, nullptr);
    TNewStyle* style = project->NewStyles()->New("Pictures");
    auto* symbol = static_cast<TSymbol*>(style->StyleElements()->Add(TStyleElementType::etSymbol));
    TCallout* callout = project->Callouts()->Add();
    callout->SetContentClass("TInsetImage");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string file = FixturePath(std::string("raster/loader/") + c.File);
        const TReferencePixels reference = ReadReferencePPM(file + ".pil.ppm");
        ASSERT_FALSE(reference.RGB.empty());

        // An image inset of a floating object, as "Insert image" loads it.
        TFloatingObject* holder = project->FloatingObjects()->New("TInsetImage");
        auto* inset = dynamic_cast<TInsetImage*>(holder->Content());
        ASSERT_NE(inset, nullptr);
        inset->LoadFromFile(file);
        ExpectPixels(inset->Picture(), reference, c.Lossy, "image inset");

        // A callout's picture through its content dialog.
        auto* content = dynamic_cast<TInsetImage*>(callout->Content());
        ASSERT_NE(content, nullptr);
        TInsetImagePropertiesModel model;
        model.SetInsetImage(content);
        model.Load(file);
        model.Apply();
        ExpectPixels(content->Picture(), reference, c.Lossy, "callout picture");

        // A picture symbol through the symbol window.
        TSymbolPropertiesForm form;
        form.SetSymbol(symbol);
        ASSERT_TRUE(form.LoadPicture(QString::fromStdString(file)));
        form.OkClick();
        ExpectPixels(&symbol->Image(), reference, c.Lossy, "symbol picture");
    }
    Projects().CloseAll();
}

TReferencePixels PixelsOf(const TBitmap& Bitmap) {
    TReferencePixels pixels;
    pixels.Width = Bitmap.Width();
    pixels.Height = Bitmap.Height();
    for (int32_t y = 0; y < Bitmap.Height(); ++y)
        for (int32_t x = 0; x < Bitmap.Width(); ++x) {
            const TColor c = Bitmap.Pixel(x, y);
            pixels.RGB.insert(pixels.RGB.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
        }
    return pixels;
}

std::unique_ptr<TBitmap> Drawn(const TBitmap& Picture, int32_t Width, int32_t Height) {
    std::unique_ptr<TBitmap> out = NewBitmap(Width, Height, pf24bit);
    out->Canvas()->StretchDraw(TRect{0, 0, Width, Height}, Picture, TRect{0, 0, Picture.Width(), Picture.Height()},
                               smSmooth);
    out->ReleaseCanvas();
    return out;
}

// A large picture drawn small is decoded (JPEG) or converted (the other readers) at the output's
// scale, and looks as the whole picture drawn at that size; an image inset keeps a run-length
// bitmap as its file and draws it so.
TEST_F(PictureLoaderTest, LargePicturesDrawnSmallAreReadAtTheOutputsScale) {
    constexpr int32_t kWidth = 150, kHeight = 100;  // an eighth of the pictures' 1200 x 800
    TProject* project = Open(CopyDemo("large-pictures"));
    ASSERT_NE(project, nullptr);
    for (const char* name : {"large-rle.bmp", "large.jpg"}) {
        SCOPED_TRACE(name);
        const std::string file = FixturePath(std::string("raster/loader/") + name);
        const std::unique_ptr<TBitmap> whole = ReadPictureFile(file);
        ASSERT_NE(whole, nullptr);
        ASSERT_EQ(whole->Width(), 1200);
        const TReferencePixels expected = PixelsOf(*Drawn(*whole, kWidth, kHeight));

        const std::unique_ptr<TBitmap> reduced = ReadPictureFile(file, kWidth, kHeight);
        ASSERT_NE(reduced, nullptr);
        EXPECT_EQ(reduced->Width(), kWidth);
        EXPECT_EQ(reduced->Height(), kHeight);
        const TPixelDifference d = ComparePixels(*Drawn(*reduced, kWidth, kHeight), expected);
        ASSERT_TRUE(d.SameSize);
        EXPECT_LT(d.Mean, 3.0);

        // Outputs between the reductions get the next larger picture, never a smaller one.
        const std::unique_ptr<TBitmap> between = ReadPictureFile(file, 500, 100);
        ASSERT_NE(between, nullptr);
        EXPECT_GE(between->Width(), 500);
        EXPECT_LT(between->Width(), 1200);
        EXPECT_GE(between->Height(), 100);
    }

    // The inset as "Insert image" loads it, drawn as the page draws it.
    const std::string file = FixturePath("raster/loader/large-rle.bmp");
    // A side the output needs whole stays whole; the other is still reduced.
    const std::unique_ptr<TBitmap> stretched = ReadPictureFile(file, kWidth, 800);
    ASSERT_NE(stretched, nullptr);
    EXPECT_EQ(stretched->Width(), kWidth);
    EXPECT_EQ(stretched->Height(), 800);

    const std::unique_ptr<TBitmap> whole = ReadPictureFile(file);
    ASSERT_NE(whole, nullptr);
    TFloatingObject* holder = project->FloatingObjects()->New("TInsetImage");
    auto* inset = dynamic_cast<TInsetImage*>(holder->Content());
    ASSERT_NE(inset, nullptr);
    inset->LoadFromFile(file);
    ASSERT_NE(inset->Picture(), nullptr);
    EXPECT_EQ(inset->Picture()->GraphicData(), FileBytes(file));
    EXPECT_EQ(inset->GetOrigWidth(), 1200);
    EXPECT_EQ(inset->GetOrigHeight(), 800);
    for (const int32_t scale : {1, 3, 8}) {
        SCOPED_TRACE(scale);
        const int32_t w = 1200 / scale, h = 800 / scale;
        std::unique_ptr<TBitmap> page = NewBitmap(w, h, pf24bit);
        inset->DrawContent(nullptr, nullptr, page->Canvas(), TRect{0, 0, w, h});
        page->ReleaseCanvas();
        const TPixelDifference d = ComparePixels(*page, PixelsOf(*Drawn(*whole, w, h)));
        ASSERT_TRUE(d.SameSize);
        if (scale == 1) EXPECT_EQ(d.Max, 0);
        else EXPECT_LT(d.Mean, 3.0);
    }
    Projects().CloseAll();
}

// A 5.7 KB TIFF of a white page of 27000 x 27000 pixels (2.19 GB at 24 bits; made by libtiff,
// tests/fixtures/raster/loader/make-huge-claim.py) has more pixels than any picture may have:
// the loader refuses it as too large before allocating its pixels, at full size and for a small
// output alike; an image inset (the print preview's picture) says the same, and a document
// thumbnail falls back to the extension tile.
TEST_F(PictureLoaderTest, PictureClaimingMorePixelsThanAnyPictureIsRefused) {
    const std::string file = FixturePath("raster/loader/huge-claim.tif");
    const std::string refused =
        "Cannot load the picture: the TIF/TIFF file holds an image of 27000 x 27000 pixels, too large to load whole "
        "(at most 268435456 pixels, 16384 x 16384 for example). Cut it into smaller pictures.";
    EXPECT_EQ(RaisedMessage<EInvalidGraphic>([&] { ReadPictureFile(file); }), refused);
    EXPECT_EQ(RaisedMessage<EInvalidGraphic>([&] { ReadPictureFile(file, 64, 64); }), refused);

    TProject* project = Open(CopyDemo("huge-claim"));
    ASSERT_NE(project, nullptr);
    TFloatingObject* holder = project->FloatingObjects()->New("TInsetImage");
    auto* inset = dynamic_cast<TInsetImage*>(holder->Content());
    ASSERT_NE(inset, nullptr);
    EXPECT_EQ(RaisedMessage([&] { inset->LoadFromFile(file); }), refused);

    const std::unique_ptr<TBitmap> tile = GetShellThumbnail(file, 64, 64, 32, 32);
    ASSERT_NE(tile, nullptr);
    EXPECT_LE(tile->Width(), 64);
    Projects().CloseAll();
}

}  // namespace
}  // namespace tarvik::program_test
